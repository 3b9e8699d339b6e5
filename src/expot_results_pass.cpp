/*
 * Writes the compilation result as JSON, but only when no earlier error was reported. It reads the
 * locking script under "bytcode" and the JSON entries structs, abi, unlock, constructorParams and
 * all_functions from the context. It builds an ordered object of metadata, optional structs and
 * abi, the lock with asm and hex, then optional unlock, constructorParams and functions. The file
 * is <code_file_name>.json, or clean_script.json when the name is empty. Any exception or failed
 * write is reported as an IO error, so the run fails.
 */
#include "expot_results_pass.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bytecode/script_decoder.h"
#include "config/config_manager.h"
#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"

namespace {

using Bytecode = std::pair<std::vector<std::string>, std::unordered_map<std::string, std::string>>;
using Json = nlohmann::ordered_json;

// This name is used when code_file_name is empty. It is also the path named in the report when an
// exception occurs before the name is read.
const char* const kDefaultFileName = "clean_script.json";

// Used for export errors, which belong to no position in the source, so the file name is empty.
SourceLocation noPosition() { return SourceLocation("", 0, 0, 1); }

// Null, or an object or array without elements; scalars always count as present.
bool isEmptyValue(const Json& value) { return value.is_null() || (value.is_structured() && value.empty()); }

// The instruction texts in order, without empty texts and "#" annotations.
std::string scriptText(const std::vector<std::string>& code) {
    // Reserves the total length of all texts, which is an upper bound once annotations are
    // skipped. For example, {"76a9", "#note", "", "88ac"} gives "76a988ac".
    size_t size = 0;
    for (const auto& text : code) size += text.size();
    std::string script;
    script.reserve(size);
    for (const auto& text : code) {
        if (!text.empty() && text[0] != '#') script += text;
    }
    return script;
}

Json metadataFor(const std::string& sourceName) {
    ConfigManager& config = ConfigManager::getInstance();
    // An initialised configuration supplies the full metadata. The fallback below holds only the
    // version, a Unix timestamp in seconds and the source name.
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

// A failed write must fail the run: the user would otherwise keep an old or no result file unawares.
void reportUnwritten(const std::string& path) {
    ErrorManager::getInstance().reportError(ErrorSeverity::Error, ErrorCategory::IO,
                                            "cannot write result file '" + path + "'", noPosition(), "");
}

}  // namespace

void ExportResultsPass::execute(PassContext& context) {
    ErrorManager& errors = ErrorManager::getInstance();
    // Any earlier error skips the export completely, so nothing is written and any existing result
    // file is left unchanged.
    if (errors.getErrorCount() > 0) {
        LOG_INFO("ExportResultsPass::execute - Skipped due to previous compilation errors");
        return;
    }
    // The type must be exactly the pair that code generation stored, or this lookup misses even
    // when the key is present.
    if (!context.contains<Bytecode>("bytcode")) {
        LOG_ERROR("ExportResultsPass::execute - Can't find bytcode data in PassContext");
        errors.internalError("bytecode data not found during export", noPosition(),
                             "Ensure bytecode generation completed before exporting results");
        return;
    }
    const auto bytecode = context.get<Bytecode>("bytcode");
    // A stored null pointer and an empty instruction list are treated alike, since either would
    // give an empty lock script.
    if (!bytecode || bytecode->first.empty()) {
        LOG_ERROR("ExportResultsPass::execute - bytcode data is empty");
        errors.internalError("bytecode data is empty during export", noPosition(),
                             "Ensure the contract emits locking script bytecode");
        return;
    }

    std::string path = kDefaultFileName;
    try {
        // get throws if code_file_name was never stored. The exception is caught at the end of
        // this method and reported as an unwritten file under the default path.
        const auto name = context.get<std::string>("code_file_name");
        if (name && !name->empty()) path = *name + ".json";
        const std::string script = scriptText(bytecode->first);

        Json result = Json::object();
        // A null stored name shows as "unknown" in the metadata, and the default file name is
        // kept.
        result["metadata"] = metadataFor(name ? *name : "unknown");

        // As with the other JSON entries below, a key that is missing from the context throws and
        // ends the export. The null and empty checks only cover a value that was stored.
        const auto structs = context.get<Json>("structs");
        if (structs && !isEmptyValue(*structs)) {
            result["structs"] = *structs;
            LOG_INFO("Struct definitions added to result JSON");
        }

        const auto abi = context.get<Json>("abi");
        if (!abi) {
            LOG_WARNING("ABI data not added: ", "null ABI pointer");
        } else if (isEmptyValue(*abi)) {
            LOG_WARNING("ABI data not added: ", "empty ABI object");
        } else {
            result["abi"] = *abi;
            LOG_INFO("ABI data added to result JSON");
        }

        std::string assembly;
        try {
            // A decoding failure leaves "asm" empty, but the hex is still written, so the result
            // file is still produced.
            assembly = kav::script_decoder::hex_to_asm(script);
        } catch (const std::exception& e) {
            LOG_WARNING("Failed to convert hex to asm: ", e.what());
            assembly.clear();
        }
        Json lock = Json::object();
        lock["asm"] = std::move(assembly);
        lock["hex"] = script;
        result["lock"] = std::move(lock);

        const auto unlock = context.get<Json>("unlock");
        if (!unlock) {
            LOG_WARNING("Unlock data not added: ", "null unlock pointer");
        } else if (isEmptyValue(*unlock)) {
            LOG_WARNING("Unlock data not added: ", "empty unlock object");
        } else {
            result["unlock"] = *unlock;
            LOG_INFO("Unlock data added to result JSON");
        }

        const auto constructorParams = context.get<Json>("constructorParams");
        if (!constructorParams) {
            LOG_WARNING("ConstructorParams data not added: ", "null constructorParams pointer");
        } else if (isEmptyValue(*constructorParams)) {
            LOG_WARNING("ConstructorParams data not added: ", "empty constructorParams object");
        } else {
            result["constructorParams"] = *constructorParams;
            LOG_INFO("ConstructorParams data added to result JSON");
        }

        const auto functions = context.get<Json>("all_functions");
        if (!functions) {
            LOG_WARNING("All functions data not added: ", "null functions pointer");
        } else if (isEmptyValue(*functions)) {
            LOG_WARNING("All functions data not added: ", "empty functions object");
        } else {
            result["functions"] = *functions;
            LOG_INFO("All functions data added to result JSON");
        }

        // The whole text exists before the file is touched, so a value that cannot be serialised
        // (a text that is not UTF-8) leaves an earlier result file as it was.
        const std::string text = result.dump(2, ' ', false, Json::error_handler_t::strict);

        // Binary mode writes the text byte for byte, and trunc replaces any earlier content.
        std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!file.is_open()) {
            LOG_ERROR("Failed to open ", path, " for writing");
            reportUnwritten(path);
            return;
        }
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        file.close();
        // Checking after close also catches a failure during the final flush, not just in write.
        if (file.fail()) {
            LOG_ERROR("Failed to write ", path);
            std::error_code ignored;
            std::filesystem::remove(path, ignored);  // a cut-off result is worse than none
            reportUnwritten(path);
            return;
        }
        LOG_INFO("Clean script saved to ", path);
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
