#pragma once
// Recorder that code generation feeds while it emits script: the contract name, functions and block
// scopes entered and left, variable declarations and every emitted instruction. It fills one
// DebugInfo record and does nothing else (no log, no file).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "debugger/info/debug_info.h"
#include "support/journaled_map.h"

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

    // What a variable of the current function holds without a stack slot, as code generation reports it
    // where script and model agree (a statement begins, a block or an if ends): nothing when a slot
    // holds it; else the push of the compile-time constant it holds, or empty when it holds nothing any
    // more. The slotless stretches of the record come from these reports; a variable holds what was
    // last reported for it, until it goes out of scope.
    void onVariableHolds(const std::string& name, const std::optional<std::string>& withoutSlot, uint32_t pc);
    // A name of the current function was given a value, read or dropped: what it holds is to be reported
    // again.
    void onVariableTouched(const std::string& name);
    // The current function's names declared or touched since they were last taken, each once, in the
    // order first seen. Those of an enclosing function wait until it is current again.
    std::vector<std::string> takeTouchedNames();
    // The current function's variables that hold no slot now.
    std::vector<std::string> slotlessNames() const;
    // The two branches of an if: the other branch starts, at pc, from what the variables held when the
    // first one started.
    void onBranchStart();
    void onOtherBranchStart(uint32_t pc);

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
    // The scope on top of scopeStack ends at endPC: its variables go out of scope there.
    void closeTopScope(uint32_t endPC);
    // The open stretch of the declaration ends at pc and goes into the record.
    void endStretch(const DeclarationKey& declaration, uint32_t pc);

    std::string sourceFile;
    std::shared_ptr<DebugInfo> debugInfo;
    std::vector<std::shared_ptr<ScopeDebugInfo>> scopeStack;
    std::string currentFunctionName;
    FunctionDebugInfo* currentFunction = nullptr;  // into debugInfo->functions, whose nodes never move
    std::vector<std::string> functionNameStack;    // the functions enclosing an inlined one
    SourceLocation statementLocation;              // the statement open in the current function
    std::vector<SourceLocation> statementStack;    // those of the functions enclosing an inlined one
    bool recording = true;

    // Functions entered and not left: an inlined one is a frame above its caller's.
    size_t frame = 0;
    uint32_t nextSequence = 0;
    // The declaration each name stands for in the open scopes, the innermost last, with its frame.
    struct Visible {
        DeclarationKey declaration;
        size_t frame = 0;
    };
    std::unordered_map<std::string, std::vector<Visible>> visibleNames;
    // The stretches still open, journaled so that an else-branch can start from where its if did.
    struct OpenStretch {
        uint32_t startPC = 0;
        std::string constant;
        size_t frame = 0;
    };
    qel::JournaledMap<DeclarationKey, OpenStretch> openStretches;
    std::vector<size_t> branchMarks;  // the journal's mark at each open if's first branch
    std::vector<std::vector<std::string>> touchedNames;  // by frame
};

}  // namespace qel_debug
