/*
 * Runs the compiler pipeline for the debugger with debug output directed to a per-call temporary
 * file, then reads that record back and deletes it. compileSource picks the file name, and
 * compileSourceWith runs the passes under a guard that removes the file on every exit.
 * collectResult checks the shared error count, takes the script, turns its hex into instruction
 * texts and builds the JSON artifact. Exceptions become a failed CompileResult with a message,
 * except std::bad_alloc, which is rethrown at each level.
 */
#include "debugger/core/debugger_core.h"

#include <filesystem>
#include <new>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/script_decoder.h"
#include "diagnostics/error_manager.h"
#include "driver/bytecode_result.h"
#include "driver/help.h"
#include "pipeline/pipeline.h"
#include "support/qel_files.h"

namespace qel_debug {

namespace {

namespace fs = std::filesystem;

using Bytecode = BytecodeResult;
using OrderedJson = nlohmann::ordered_json;

// Removes the temporary debug file however compileSource is left, so no stale record outlives a
// failed compilation and is read back by the next one. The path is made up front: on the way out
// after memory ran out, making it could fail again, and a destructor that throws ends the process.
class TemporaryFileGuard {
public:
    // The path is built here, so the destructor only removes and never allocates.
    explicit TemporaryFileGuard(const std::string& name) : path(name) {}
    ~TemporaryFileGuard() {
        // The error_code overload keeps the destructor from throwing. A file that is already gone
        // is no failure.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    // Not copyable, so only one guard ever removes the file.
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

private:
    const fs::path path;
};

bool isEmptyValue(const OrderedJson& value) {
    // Only null, {} and [] count as empty. Strings and numbers never do, even "" or 0.
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

bool isPushData(const std::string& token) {
    return token == "OP_PUSHDATA1" || token == "OP_PUSHDATA2" || token == "OP_PUSHDATA4";
}

}  // namespace

std::string DebuggerCore::temporaryDebugFile(const std::string& sourcePath) {
    // Sessions of one contract started side by side in one folder must not read, overwrite or remove
    // each other's record.
    return qel::files::uniqueTemporaryName(fs::path(sourcePath).stem().string() + ".debug");
}

DebuggerCore::CompileResult DebuggerCore::compileSource(const std::string& sourcePath, const std::string& sourceCode,
                                                        bool allowSubscopeAltstack) {
    CompileResult result;
    // The name is made inside the try, so a failure to make it also becomes an error result.
    try {
        return compileSourceWith(sourcePath, sourceCode, allowSubscopeAltstack, temporaryDebugFile(sourcePath));
    } catch (const std::bad_alloc&) {
        // Not a failed compilation: the session cannot go on, and the entry point says so.
        throw;
    } catch (const std::exception& e) {
        result.error = std::string("编译异常: ") + e.what();
    }
    return result;
}

DebuggerCore::CompileResult DebuggerCore::compileSourceWith(const std::string& sourcePath,
                                                            const std::string& sourceCode, bool allowSubscopeAltstack,
                                                            const std::string& debugFile) {
    CompileResult result;
    try {
        // A file left at that name must not pass for this compilation's record.
        fs::remove(debugFile);
        // Created after the removal, so the guard's removal runs on every way out of the try, even
        // after collectResult has already deleted the file.
        TemporaryFileGuard guard(debugFile);

        CommandLineOptions options;
        options.inputFile = sourcePath;
        options.allowSubscopeAltstack = allowSubscopeAltstack;
        // Debug output is forced on and sent to debugFile, where collectResult looks for it.
        options.enableDebug = true;
        options.debugOutputFile = debugFile;
        PassContext context;
        seedPassContext(context, options, sourceCode);

        PassManager manager;
        registerPipelinePasses(manager);
        manager.run(context);

        collectResult(context, sourcePath, debugFile, result);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        result.error = std::string("编译异常: ") + e.what();
    }
    return result;
}

void DebuggerCore::collectResult(PassContext& context, const std::string& sourcePath, const std::string& debugFile,
                                 CompileResult& result) {
    // Any error counted by the shared ErrorManager fails the result before the script is looked
    // at.
    if (ErrorManager::getInstance().getErrorCount() > 0) {
        result.error = "编译失败，请查看错误信息";
        return;
    }

    const auto bytecode = context.contains<Bytecode>(kBytecodeKey) ? context.get<Bytecode>(kBytecodeKey) : nullptr;
    // An empty script counts as a failure, the same as a missing one.
    if (!bytecode || bytecode->first.empty()) {
        result.error = "编译失败: 未生成字节码";
        return;
    }

    result.hex = kav::scriptText(bytecode->first);
    // A hex text that cannot be decoded leaves the instructions empty without clearing success.
    result.instructions = hexToInstructions(result.hex);

    // A missing file, or one that DebugInfo::load cannot read, falls back to an empty record
    // naming the source. This fs::remove throws on failure.
    if (fs::exists(debugFile)) {
        result.debugInfo = DebugInfo::load(debugFile);
        fs::remove(debugFile);
    }
    if (!result.debugInfo) {
        result.debugInfo = std::make_shared<DebugInfo>();
        result.debugInfo->sourceFile = sourcePath;
    }

    nlohmann::json artifact = nlohmann::json::object();
    // The ordered values become plain nlohmann::json, which keeps members sorted by key.
    if (const auto abi = context.get<OrderedJson>("abi")) artifact["abi"] = nlohmann::json(*abi);
    if (const auto functions = context.get<OrderedJson>("all_functions")) {
        artifact["functions"] = nlohmann::json(*functions);
    }
    const auto structs = context.get<OrderedJson>("structs");
    if (structs && !isEmptyValue(*structs)) artifact["structs"] = nlohmann::json(*structs);
    artifact["lock"] = nlohmann::json{{"hex", result.hex}};
    result.artifact = std::move(artifact);

    // Set last, so any throw above leaves success false.
    result.success = true;
}

std::vector<std::string> DebuggerCore::hexToInstructions(const std::string& hex) {
    try {
        // Any decoding exception except std::bad_alloc gives an empty list.
        return instructionsFromAssembly(kav::script_decoder::hex_to_asm(hex));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> DebuggerCore::instructionsFromAssembly(const std::string& assembly) {
    std::istringstream in(assembly);
    std::vector<std::string> tokens;
    // Tokens are split on white space.
    for (std::string token; in >> token;) tokens.push_back(std::move(token));

    std::vector<std::string> instructions;
    instructions.reserve(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Tokens "OP_PUSHDATA1", "abcd", "OP_ADD" become "OP_PUSHDATA1 abcd" and "OP_ADD". A push
        // with no following token, or one followed by an opcode name, stands alone.
        if (isPushData(tokens[i]) && i + 1 < tokens.size() && tokens[i + 1].compare(0, 3, "OP_") != 0) {
            instructions.push_back(tokens[i] + " " + tokens[i + 1]);
            // Skips the data token just joined.
            ++i;
        } else {
            instructions.push_back(tokens[i]);
        }
    }
    return instructions;
}

bool DebuggerCore::validateDebugInfo(const std::shared_ptr<DebugInfo>& debugInfo, const std::string&) {
    // A null pointer gives false, and the text argument is ignored.
    return debugInfo && debugInfo->validate();
}

}  // namespace qel_debug
