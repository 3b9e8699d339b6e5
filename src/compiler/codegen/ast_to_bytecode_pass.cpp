#include "compiler/codegen/ast_to_bytecode_pass.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/codegen/ast_to_bytecode_converter.h"
#include "debugger/info/debug_info_generator.h"
#include "debugger/info/debug_info_pass_utils.h"
#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "parser/ast.h"

namespace {

const char* const kInternalHint = "This is an internal compiler error. Please report this issue";

bool readFlag(const PassContext& context, const std::string& key, bool* present = nullptr) {
    const bool found = context.contains<bool>(key);
    if (present != nullptr) *present = found;
    if (!found) return false;
    const auto value = context.get<bool>(key);
    return value ? *value : false;
}

std::string readText(const PassContext& context, const std::string& key) {
    if (!context.contains<std::string>(key)) return "";
    const auto value = context.get<std::string>(key);
    return value ? *value : "";
}

nlohmann::ordered_json unlockObject(const std::unordered_map<std::string, std::string>& unlocks) {
    std::vector<std::pair<std::string, std::string>> sorted(unlocks.begin(), unlocks.end());
    std::sort(sorted.begin(), sorted.end());
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // The names are unique and already in order: append them, skipping the ordered map's search for
    // an existing key, which is linear in the keys held and made this quadratic in the functions.
    auto& members = static_cast<nlohmann::ordered_json::object_t::Container&>(
        object.get_ref<nlohmann::ordered_json::object_t&>());
    members.reserve(sorted.size());
    for (auto& [name, text] : sorted) members.emplace_back(std::move(name), std::move(text));
    return object;
}

// The record is stored as the recorder holds it (the back-end passes renumber it in place) and saved
// once here; a failed save only warns, the compilation goes on.
void storeDebugInfo(PassContext& context, const ASTToBytecodeConverter& converter) {
    if (!converter.debugInfoGenerator) {
        LOG_WARNING("调试信息生成器未初始化");
        return;
    }
    const std::shared_ptr<qel_debug::DebugInfo> info = converter.debugInfoGenerator->getDebugInfo();
    context.set("debug_info", info);

    std::string path = readText(context, "debug_output_file");
    // The pipeline always names the file; a context built without it gets the pipeline's default.
    if (path.empty()) path = qel_debug::defaultDebugOutputFile(readText(context, "code_file_name"));
    // An earlier pass may have reported an error (a lexical one, say): nothing of this run is written then.
    if (!qel_debug::debugOutputAllowed()) return;
    if (!info->save(path)) {
        LOG_WARNING("调试信息保存失败: ", path);
        return;
    }
    qel_debug::noteDebugOutputWritten(context, path);
    LOG_INFO("调试信息已保存到: ", path);
    LOG_INFO("调试信息统计:");
    LOG_INFO("  函数数量: ", info->functions.size());
    LOG_INFO("  变量数量: ", info->variables.size());
    LOG_INFO("  指令数量: ", info->instructions.size());
}

}  // namespace

// Library functions become private functions of the contract and come first, so every call in the
// contract finds them already registered.
void mergeLibraryMembers(ContractNode& contract) {
    if (contract.libraries.empty()) return;
    std::vector<std::unique_ptr<ASTNode>> members;
    size_t moved = 0;
    for (auto& library : contract.libraries) {
        if (!library) continue;
        for (auto& member : library->members) {
            if (auto* function = dynamic_cast<FunctionNode*>(member.get())) function->fromLibrary = true;
            members.push_back(std::move(member));
            ++moved;
        }
    }
    for (auto& member : contract.members) members.push_back(std::move(member));
    contract.members = std::move(members);
    contract.libraries.clear();
    LOG_DEBUG("ASTToBytecodePass::execute - Merged ", moved, " library member(s) into contract '", contract.name, "'");
}

void ASTToBytecodePass::execute(PassContext& context) {
    LOG_DEBUG("ASTToBytecodePass::execute - Start execution");
    ErrorManager& errors = ErrorManager::getInstance();

    if (!context.contains<ContractNode>("ast")) {
        LOG_ERROR("ASTToBytecodePass::execute - AST data not found");
        errors.internalError("AST data not found", SourceLocation("", 0, 0, 1),
                             "Ensure ParserPass completed successfully before bytecode generation");
        return;
    }
    const std::shared_ptr<ContractNode> ast = context.get<ContractNode>("ast");
    if (!ast) {
        LOG_ERROR("ASTToBytecodePass::execute - AST data is empty");
        errors.internalError("AST data is empty", SourceLocation("", 0, 0, 1),
                             "Ensure ParserPass produced a valid contract AST");
        return;
    }

    mergeLibraryMembers(*ast);
    LOG_DEBUG("ASTToBytecodePass::execute - Starting AST to bytecode conversion");

    bool flagPresent = false;
    const bool allowSubscopeAltstack = readFlag(context, "allow_subscope_altstack", &flagPresent);
    if (flagPresent) {
        LOG_DEBUG("ASTToBytecodePass::execute - Allow subscope altstack: ", allowSubscopeAltstack ? "true" : "false");
    }
    const std::string sourceFilePath = readText(context, "source_file_path");
    const bool enableDebug = readFlag(context, "enable_debug");

    try {
        ASTToBytecodeConverter converter(sourceFilePath);
        // The record is stored only with debug information on; without it, nothing would read it.
        converter.recordDebugInfo = enableDebug;
        // Only tests lower them; a compilation keeps the defaults.
        if (context.contains<GenerationBounds>("generation_bounds")) {
            converter.bounds = *context.get<GenerationBounds>("generation_bounds");
        }
        BytecodeResult result = converter.convert(*ast, allowSubscopeAltstack);

        if (result.first.empty()) {
            LOG_WARNING("Generated bytecode is empty");
            // An error already said why there is no code (an empty source, text a literal swallowed).
            if (errors.getErrorCount() == 0) {
                errors.semanticError("generated bytecode is empty", SourceLocation("", 0, 0, 1),
                                     "Add at least one public function path that emits locking script bytecode");
            }
            return;
        }

        // The converter is done with its results: they move into the context rather than being copied.
        using Json = nlohmann::ordered_json;
        auto unlock = std::make_shared<Json>(unlockObject(result.second));
        context.set(kBytecodeKey, std::make_shared<BytecodeResult>(std::move(result)));
        context.set("abi", std::make_shared<Json>(std::move(converter.abi)));
        context.set("unlock", std::move(unlock));
        context.set("constructorParams", std::make_shared<Json>(std::move(converter.constructorParams)));
        context.set("structs", std::make_shared<Json>(std::move(converter.structs)));
        context.set("all_functions", std::make_shared<Json>(std::move(converter.allFunctions)));
        context.set("self_placeholder_lengths",
                    std::make_shared<std::unordered_map<std::string, unsigned>>(converter.selfPlaceholderLengths));
        context.set(kMemberPlaceholderUsesKey,
                    std::make_shared<MemberPlaceholderUses>(std::move(converter.memberPlaceholderUses)));
        LOG_DEBUG("ASTToBytecodePass::execute - Stored ABI data in PassContext");

        if (enableDebug) storeDebugInfo(context, converter);
    } catch (const std::bad_alloc&) {
        // Said once, where the run ends.
        throw;
    } catch (const std::exception& e) {
        LOG_ERROR("ASTToBytecodePass::execute - Exception occurred during bytecode generation: ", e.what());
        // A failure that was reported already is not an internal error as well.
        if (errors.getErrorCount() == 0) {
            errors.internalError(std::string("bytecode generation failed: ") + e.what(), SourceLocation("", 0, 0, 1),
                                 kInternalHint);
        }
    } catch (...) {
        LOG_ERROR("ASTToBytecodePass::execute - Unknown exception occurred during bytecode generation");
        if (errors.getErrorCount() == 0) {
            errors.internalError("unknown bytecode generation failure", SourceLocation("", 0, 0, 1), kInternalHint);
        }
    }
    LOG_DEBUG("ASTToBytecodePass::execute - Execution completed");
}
