#pragma once
// Recorder that code generation feeds while it emits script: the contract name, functions and block
// scopes entered and left, variable declarations and every emitted instruction. It fills one
// DebugInfo record and does nothing else (no log, no file).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debugger/info/debug_info.h"

namespace qel_debug {

class DebugInfoGenerator {
public:
    // Starts a record for the source path with version "1.0" and the root scope "global" open.
    explicit DebugInfoGenerator(const std::string& sourcePath);

    // With recording off every hook below returns at once and the record stays as it was made: for
    // a compilation whose record nobody reads, which otherwise runs exactly as one that keeps it.
    void setRecording(bool on) { recording = on; }
    bool isRecording() const { return recording; }

    void setContractName(const std::string& name);

    // A public function, or one inlined instance of a private function (which then encloses the
    // calling function until onExitFunction). An instance records the statement open in the function
    // that encloses it as its call.
    void onEnterFunction(const std::string& name, bool isPublic, const SourceLocation& location, uint32_t startPC);
    void onExitFunction(uint32_t endPC);

    // A statement of the current function begins.
    void onStatement(const SourceLocation& location);

    // The lines of one block of the source (a function with its definition line, a branch, a loop body).
    void onBlockLines(const std::string& file, uint32_t firstLine, uint32_t lastLine);

    void onEnterScope(const std::string& name, const SourceLocation& location, uint32_t startPC);
    void onExitScope(uint32_t endPC);

    void onVariableDecl(const std::string& name, const std::string& type, const SourceLocation& location,
                        bool isStackVar, int32_t stackOffset, bool isParameter);

    // Matches kav::BytecodeGenerator's per-instruction callback.
    void onEmitInstruction(uint32_t pc, const std::string& opcode, const std::string& operand,
                           const SourceLocation& location);

    const std::shared_ptr<DebugInfo>& getDebugInfo() const { return debugInfo; }
    const std::string& getSourceFile() const { return sourceFile; }
    const std::string& getCurrentFunctionName() const { return currentFunctionName; }
    const FunctionDebugInfo* getCurrentFunction() const { return currentFunction; }
    // Open scopes, the root first and the innermost last.
    const std::vector<std::shared_ptr<ScopeDebugInfo>>& getScopeStack() const { return scopeStack; }

private:
    std::shared_ptr<ScopeDebugInfo> topScope() const;
    // A new scope inside the innermost open one, recorded and opened.
    std::shared_ptr<ScopeDebugInfo> openScope(const std::string& name, ScopeType type, const SourceLocation& location,
                                              uint32_t startPC);

    std::string sourceFile;
    std::shared_ptr<DebugInfo> debugInfo;
    std::vector<std::shared_ptr<ScopeDebugInfo>> scopeStack;
    std::string currentFunctionName;
    FunctionDebugInfo* currentFunction = nullptr;  // into debugInfo->functions, whose nodes never move
    std::vector<std::string> functionNameStack;    // the functions enclosing an inlined one
    SourceLocation statementLocation;              // the statement open in the current function
    std::vector<SourceLocation> statementStack;    // those of the functions enclosing an inlined one
    bool recording = true;
};

}  // namespace qel_debug
