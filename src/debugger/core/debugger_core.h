#pragma once
// Compilation for the debugger: the six passes once more with debug information forced on, the debug
// record read back from a temporary file, and the script as the simulator's instruction texts.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugger/info/debug_info.h"
#include "driver/pass_manager.h"

namespace qel_debug {

class DebuggerCore {
public:
    struct CompileResult {
        bool success = false;
        std::string error;  // empty on success
        std::string hex;    // the script text, member placeholders included
        std::vector<std::string> instructions;  // the simulator's program; the index is the pc
        std::shared_ptr<DebugInfo> debugInfo;
        nlohmann::json artifact;  // "abi", "functions", "lock" {"hex"}, "structs"
    };

    // Every failure is a result with success false and its text in error, except running out of
    // memory, which ends the session: std::bad_alloc goes on to the caller.
    static CompileResult compileSource(const std::string& sourcePath, const std::string& sourceCode,
                                       bool allowSubscopeAltstack);
    // The same with the record written to the temporary file named (removed before and after).
    static CompileResult compileSourceWith(const std::string& sourcePath, const std::string& sourceCode,
                                           bool allowSubscopeAltstack, const std::string& debugFile);

    // The script text split into instruction texts ("OP_PUSHDATAn" joined with its data); empty when
    // the text cannot be decoded (std::bad_alloc goes on).
    static std::vector<std::string> hexToInstructions(const std::string& hex);
    // The same from assembly text: one instruction per token, "OP_PUSHDATAn" taking the token after it
    // unless that is an opcode name.
    static std::vector<std::string> instructionsFromAssembly(const std::string& assembly);

    static bool validateDebugInfo(const std::shared_ptr<DebugInfo>& debugInfo, const std::string& unused);

    // What compileSource does once the passes have run: check for errors, take the script, read the
    // debug record back from debugFile (and delete it) and build the artifact. Throws what the context
    // and the file system throw; compileSource turns that into its "编译异常: " failure, save
    // std::bad_alloc.
    static void collectResult(PassContext& context, const std::string& sourcePath, const std::string& debugFile,
                              CompileResult& result);

    // A new name in the working directory for each call: "<stem>.debug.<process>-<count>-<random>.tmp".
    static std::string temporaryDebugFile(const std::string& sourcePath);
};

}  // namespace qel_debug
