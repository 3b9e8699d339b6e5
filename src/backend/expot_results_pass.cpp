#include "backend/expot_results_pass.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/script_decoder.h"
#include "config/config_manager.h"
#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "driver/bytecode_result.h"
#include "support/qel_files.h"
#include "support/qel_strings.h"

namespace {

using Bytecode = BytecodeResult;
using Json = nlohmann::ordered_json;

const char* const kDefaultFileName = "clean_script.json";

SourceLocation noPosition() { return SourceLocation("", 0, 0, 1); }

// Null, or an object or array without elements; scalars always count as present.
bool isEmptyValue(const Json& value) { return value.is_null() || (value.is_structured() && value.empty()); }

Json metadataFor(const std::string& sourceName) {
    ConfigManager& config = ConfigManager::getInstance();
    if (config.isInitialized()) return config.generateMetadata(sourceName);

    std::string version = "1.0.0";
    try {
        version = config.getCompilerVersion();
    } catch (const std::exception& e) {
        LOG_DEBUG("Failed to get compiler version from ConfigManager: ", e.what());
    }
    LOG_WARNING("ConfigManager not initialized, using basic metadata with version: ", version);
    Json metadata = Json::object();
    metadata["compiler_version"] = version;
    metadata["generated_time"] = static_cast<int64_t>(std::time(nullptr));
    metadata["source_file"] = sourceName;
    return metadata;
}

// A value of the result file copied from the pass context, with the texts of its log lines.
struct CopiedValue {
    const char* resultKey;
    const char* contextKey;
    const char* notAdded;     // WARNING prefix, followed by one of the two reasons
    const char* nullReason;
    const char* emptyReason;
    const char* added;        // INFO when copied
};

const CopiedValue kAbi = {"abi", "abi", "ABI data not added: ", "null ABI pointer", "empty ABI object",
                          "ABI data added to result JSON"};
const CopiedValue kAfterLock[] = {
    {"unlock", "unlock", "Unlock data not added: ", "null unlock pointer", "empty unlock object",
     "Unlock data added to result JSON"},
    {"constructorParams", "constructorParams", "ConstructorParams data not added: ", "null constructorParams pointer",
     "empty constructorParams object", "ConstructorParams data added to result JSON"},
    {"functions", "all_functions", "All functions data not added: ", "null functions pointer",
     "empty functions object", "All functions data added to result JSON"},
};

// The text value.dump(2) gives for a value standing `indent` blanks deep, written straight into `out`:
// the result file holds megabytes of texts, and the library escapes each of their bytes one by one.
void appendPretty(std::string& out, const Json& value, size_t indent) {
    switch (value.type()) {
        case Json::value_t::object:
        case Json::value_t::array: {
            const bool object = value.is_object();
            if (value.empty()) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? "{\n" : "[\n";
            bool first = true;
            for (auto member = value.begin(); member != value.end(); ++member) {
                if (!first) out += ",\n";
                first = false;
                out.append(indent + 2, ' ');
                if (object) {
                    qel::strings::appendJsonText(out, member.key());
                    out += ": ";
                }
                appendPretty(out, member.value(), indent + 2);
            }
            out += '\n';
            out.append(indent, ' ');
            out += object ? '}' : ']';
            return;
        }
        case Json::value_t::string:
            qel::strings::appendJsonText(out, value.get_ref<const std::string&>());
            return;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::number_integer:
            out += std::to_string(value.get<int64_t>());
            return;
        case Json::value_t::number_unsigned:
            out += std::to_string(value.get<uint64_t>());
            return;
        default:
            out += value.dump(-1, ' ', false, Json::error_handler_t::strict);
            return;
    }
}

// The members of the result file in their order. The large values stay where the pass context
// keeps them: the file is written from them, never from a copy.
class ResultMembers {
public:
    void add(const char* key, const Json& value) { members.emplace_back(key, &value); }
    void addShared(const char* key, std::shared_ptr<const Json> value) {
        add(key, *value);
        held.push_back(std::move(value));
    }

    // The text result.dump(2) would give for an object holding the members in this order (throws for
    // a text that is not UTF-8, as that does).
    std::string text() const {
        std::string out = "{";
        for (size_t i = 0; i < members.size(); ++i) {
            out += i == 0 ? "\n  \"" : ",\n  \"";
            out += members[i].first;
            out += "\": ";
            appendPretty(out, *members[i].second, 2);
        }
        out += members.empty() ? "}" : "\n}";
        return out;
    }

private:
    std::vector<std::pair<const char*, const Json*>> members;
    std::vector<std::shared_ptr<const Json>> held;
};

// Takes the value when it is there and not empty; otherwise says why not. A missing key throws.
void copyValue(ResultMembers& result, const PassContext& context, const CopiedValue& value) {
    const auto found = context.get<Json>(value.contextKey);
    if (!found) {
        LOG_WARNING(value.notAdded, value.nullReason);
    } else if (isEmptyValue(*found)) {
        LOG_WARNING(value.notAdded, value.emptyReason);
    } else {
        result.addShared(value.resultKey, found);
        LOG_INFO(value.added);
    }
}

// A failed write must fail the run: the user would otherwise keep an old or no result file unawares.
void reportUnwritten(const std::string& path) {
    ErrorManager::getInstance().reportError(ErrorSeverity::Error, ErrorCategory::IO,
                                            "cannot write result file '" + path + "'", noPosition(), "");
}

}  // namespace

void ExportResultsPass::execute(PassContext& context) {
    ErrorManager& errors = ErrorManager::getInstance();
    if (errors.getErrorCount() > 0) {
        LOG_INFO("ExportResultsPass::execute - Skipped due to previous compilation errors");
        return;
    }
    if (!context.contains<Bytecode>(kBytecodeKey)) {
        LOG_ERROR("ExportResultsPass::execute - Can't find bytcode data in PassContext");
        errors.internalError("bytecode data not found during export", noPosition(),
                             "Ensure bytecode generation completed before exporting results");
        return;
    }
    const auto bytecode = context.get<Bytecode>(kBytecodeKey);
    if (!bytecode || bytecode->first.empty()) {
        LOG_ERROR("ExportResultsPass::execute - bytcode data is empty");
        errors.internalError("bytecode data is empty during export", noPosition(),
                             "Ensure the contract emits locking script bytecode");
        return;
    }

    std::string path = kDefaultFileName;
    try {
        const auto name = context.get<std::string>("code_file_name");
        if (name && !name->empty()) path = *name + ".json";
        const std::string script = kav::scriptText(bytecode->first);

        ResultMembers result;
        const Json metadata = metadataFor(name ? *name : "unknown");
        result.add("metadata", metadata);

        const auto structs = context.get<Json>("structs");
        if (structs && !isEmptyValue(*structs)) {
            result.addShared("structs", structs);
            LOG_INFO("Struct definitions added to result JSON");
        }

        copyValue(result, context, kAbi);

        std::string assembly;
        try {
            assembly = kav::script_decoder::hex_to_asm(script);
        } catch (const std::exception& e) {
            LOG_WARNING("Failed to convert hex to asm: ", e.what());
            assembly.clear();
        }
        Json lock = Json::object();
        lock["asm"] = std::move(assembly);
        lock["hex"] = script;
        result.add("lock", lock);

        for (const CopiedValue& value : kAfterLock) copyValue(result, context, value);

        // The whole text exists before the file is touched, so a value that cannot be serialised
        // (a text that is not UTF-8) leaves an earlier result file as it was.
        const std::string text = result.text();

        const qel::files::WriteOutcome outcome = qel::files::writeWholeFile(path, text);
        if (outcome != qel::files::WriteOutcome::Written) {
            if (outcome == qel::files::WriteOutcome::NotOpened) {
                LOG_ERROR("Failed to open ", path, " for writing");
            } else {
                LOG_ERROR("Failed to write ", path);
            }
            reportUnwritten(path);
            return;
        }
        LOG_INFO("Clean script saved to ", path);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::out_of_range& e) {
        LOG_ERROR("ExportResultsPass::execute - Out of range error during bytecode generation: ", e.what(),
                  " - This may be due to accessing uninitialized map entries");
        reportUnwritten(path);
    } catch (const std::exception& e) {
        LOG_ERROR("ExportResultsPass::execute - An exception occurred during bytecode generation: ", e.what());
        reportUnwritten(path);
    } catch (...) {
        LOG_ERROR("ExportResultsPass::execute - An unknown exception occurred during bytecode generation");
        reportUnwritten(path);
    }
}
