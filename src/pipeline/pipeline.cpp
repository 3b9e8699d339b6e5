/*
 * Registers the compiler's passes with a PassManager and fills the PassContext that they read.
 * Both seedPassContext overloads end in the shared-pointer one, which stores each option under a
 * string key as a shared_ptr made by `share`. A key renamed here no longer matches what readers
 * look up. discardOutputsOfFailedRun deletes only the debug file that the context records as
 * written by this run.
 */
#include "pipeline/pipeline.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "compiler/codegen/ast_to_bytecode_pass.h"
#include "backend/bytecode_finalize_pass.h"
#include "backend/bytecode_peephole_pass.h"
#include "debugger/info/debug_info_pass_utils.h"
#include "backend/expot_results_pass.h"
#include "diagnostics/logger.h"
#include "parser/lexer_pass.h"

namespace {

// Moves the value into a new shared_ptr, the form context.set receives for every key here.
template <typename T>
std::shared_ptr<T> share(T value) {
    return std::make_shared<T>(std::move(value));
}

}  // namespace

void registerPipelinePasses(PassManager& manager) {
    manager.registerPass("LexerPass", [] { return std::make_unique<LexerPass>(); });
    manager.registerPass("ParserPass", [] { return std::make_unique<ParserPass>(); });
    manager.registerPass("ASTToBytecodePass", [] { return std::make_unique<ASTToBytecodePass>(); });
    manager.registerPass("BytecodePeepholePass", [] { return std::make_unique<BytecodePeepholePass>(); });
    manager.registerPass("BytecodeFinalizePass", [] { return std::make_unique<BytecodeFinalizePass>(); });
    manager.registerPass("ExportResultsPass", [] { return std::make_unique<ExportResultsPass>(); });
    // This list repeats the names above; a pass added above but not here is enabled only by its
    // registration.
    for (const char* name : {"LexerPass", "ParserPass", "ASTToBytecodePass", "BytecodePeepholePass",
                             "BytecodeFinalizePass", "ExportResultsPass"}) {
        manager.enablePass(name, true);
    }
}

void seedPassContext(PassContext& context, const CommandLineOptions& options, const std::string& source) {
    // Copies the text once into a shared string and defers to the overload below, so both entry
    // points store the same keys.
    seedPassContext(context, options, std::make_shared<const std::string>(source));
}

void seedPassContext(PassContext& context, const CommandLineOptions& options,
                     std::shared_ptr<const std::string> source) {
    // stem drops the folders and the last extension: "src/main.ct" gives "main".
    const std::string stem = std::filesystem::path(options.inputFile).stem().string();
    context.set("code_file_name", share(stem));
    context.set("source_file_path", share(options.inputFile));
    // The passes only read the text.
    context.set("source_code", std::const_pointer_cast<std::string>(std::move(source)));
    context.set("allow_subscope_altstack", share(options.allowSubscopeAltstack));
    context.set("enable_debug", share(options.enableDebug));
    // An explicit path is stored whether or not debugging is on; with neither set, the key stays
    // unset.
    if (!options.debugOutputFile.empty()) {
        context.set("debug_output_file", share(options.debugOutputFile));
    } else if (options.enableDebug) {
        // The back-end passes re-save only to this key, so the default file must be named here too;
        // otherwise it would keep the numbering from before the passes changed the script.
        context.set("debug_output_file", share(qel_debug::defaultDebugOutputFile(stem)));
    }
}

void discardOutputsOfFailedRun(const PassContext& context) {
    const std::string written = qel_debug::debugOutputWritten(context);
    // An empty name means this run recorded no debug file, so there is nothing of its own to
    // remove.
    if (written.empty()) return;
    std::error_code failure;
    // remove returns false both when the file is already gone and on an error; only a set error
    // code produces a warning.
    if (std::filesystem::remove(written, failure)) {
        LOG_INFO("Debug information file of the failed compilation removed: ", written);
    } else if (failure) {
        LOG_WARNING("Debug information file of the failed compilation not removed: ", written, ": ", failure.message());
    }
}
