#pragma once
// Recorder that code generation feeds while it emits script: the contract name, functions and block
// scopes entered and left, variable declarations and every emitted instruction. It fills one
// DebugInfo record and does nothing else (no log, no file).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
    // The scope closed last, as an index into the record's scope list; -1 before any.
    int32_t lastClosedScope() const { return lastClosed; }
    // Code emitted after a scope closed that still runs within it (the closing code an else-branch
    // gets once the then-branch's end is known) ends it later.
    void extendScope(int32_t index, uint32_t endPC);

    void onVariableDecl(const std::string& name, const std::string& type, const SourceLocation& location,
                        bool isStackVar, int32_t stackOffset, bool isParameter);
    // At an inlined copy's entry: the depth from the top of each parameter value on the stack, in the
    // order the values are asked (a struct's leaves in the order of its fields), and the numbers of
    // the values the call binds to constants, which take no slot. The depths are kept only when they
    // are the top values in another order than asked.
    void onParameterDepths(const std::vector<uint32_t>& depths, const std::vector<uint32_t>& bound = {});

    // What code generation's model holds where it and the script agree.
    using PlaceOf = std::function<VariablePlace(const std::string& name)>;
    struct Model {
        // The names of the main stack's slots, the bottom first; a struct's or an array's leaves are
        // named below its name ("p.x", "xs[0x00]"). Read before placeOf is first asked, so they may view
        // the model's own texts.
        std::vector<std::string_view> slots;
        // How many slots from the bottom are those of the model given to the call before this one, when
        // the caller knows (0 when it does not): they need not be compared again.
        size_t unchangedBelow = 0;
        // Keeps the texts `slots` views alive and unchanged for as long as it is held, so that a record
        // may keep viewing them, and two views of one text are one name without reading it. Without it
        // the names are copied.
        std::shared_ptr<const void> keep;
        // The current copy's names that stand for another slot or value now (a helper's parameters bound
        // to their arguments), by their own names: their places are asked each time.
        std::vector<std::string> bound;
        // Where one name lies: its slot, its constant, or nothing.
        PlaceOf placeOf;
    };
    // Where the current function copy's names lie before the instruction at pc, at a point where model
    // and script agree (a copy's entry, each statement, each end of a block and of its closing code,
    // where the branches of an if meet, a call's return); `line` is the statement that begins here (0 at
    // the other points). The model's slots are matched with those of the copy's last record by their
    // names: a slot that went is a removed position, which carries every name above it; `placeOf` is
    // asked only of the names that may lie elsewhere now (written, declared, bound, or with a slot of
    // their name that came or went). Makes a place record of what changed since the copy's last one
    // (none when nothing did, that one is the last record made and it stands for the same line). Costs
    // what changed on the stack, not how many names there are.
    void onPlaces(uint32_t pc, const Model& model, uint32_t line = 0);
    // A name of the current copy may hold another constant now (a write, a read that uses it up).
    void onNameTouched(const std::string& name);
    // The two branches of an if: the other branch starts from the places that held when the first one
    // started; where they meet, a name either branch changed is asked again.
    void onBranchStart();
    void onOtherBranchStart();
    void onBranchesMeet();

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
    // The scope on top of scopeStack ends: its variables go out of scope.
    void closeTopScope();

    std::string sourceFile;
    std::shared_ptr<DebugInfo> debugInfo;
    std::vector<std::shared_ptr<ScopeDebugInfo>> scopeStack;
    std::string currentFunctionName;
    FunctionDebugInfo* currentFunction = nullptr;  // into debugInfo->functions, whose nodes never move
    std::vector<std::string> functionNameStack;    // the functions enclosing an inlined one
    // Per open function: the record of an earlier instance of its name that emits code, which an
    // instance emitting nothing gives back at its end.
    std::vector<std::optional<FunctionDebugInfo>> replacedRecords;
    SourceLocation statementLocation;              // the statement open in the current function
    std::vector<SourceLocation> statementStack;    // those of the functions enclosing an inlined one
    bool recording = true;
    uint64_t placesCalls = 0;  // onPlaces calls so far

    // The open scopes' indexes in the record's scope list, in the order of scopeStack.
    std::vector<uint32_t> scopeIndexes;
    int32_t lastClosed = -1;
    // One per function copy entered and not left, an inlined one above its caller's.
    struct Frame {
        // The copy's declarations in its open scopes, in declaration order, with their names.
        std::vector<std::pair<DeclarationRef, std::string>> visible;
        // The innermost visible declaration of each name, the ones it hides below it.
        std::unordered_map<std::string, std::vector<DeclarationRef>> byName;
        // What each holds by the copy's last record, journaled so that an else-branch can start from
        // where its if did. Only whether a name has a slot counts here: where it lies is found among the
        // slots' names.
        qel::JournaledMap<DeclarationRef, VariablePlace> places;
        // The slots' names at the copy's last record, the bottom first, viewing texts `lastKeep` keeps.
        std::vector<std::string_view> lastSlots;
        std::shared_ptr<const void> lastKeep;
        // The number of the onPlaces call that set them, or 0 when they were set otherwise.
        uint64_t lastSlotsCall = 0;
        // Those to be asked at the next record.
        std::set<DeclarationRef> touched;
        std::vector<std::string> bound;  // as at the last record
        int32_t latest = -1;  // the copy's last record
        int32_t outer = -1;   // the caller's last record at the call
        // An open if's first branch: the journal's mark, the copy's last record, its slots and what was
        // touched before the branch.
        struct Branch {
            size_t placesMark = 0;
            int32_t latest = -1;
            std::vector<std::string_view> lastSlots;
            std::shared_ptr<const void> lastKeep;
            std::set<DeclarationRef> touched;
        };
        std::vector<Branch> branches;
        // An open if's other branch: its journal mark and what the first branch changed.
        struct Meeting {
            size_t placesMark = 0;
            std::set<DeclarationRef> changed;
        };
        std::vector<Meeting> meetings;
    };
    std::vector<Frame> frames;
    // The declaration's name, as its scope holds it.
    const std::string& nameOf(const DeclarationRef& declaration) const;
    // The current frame's declaration of the variable a slot name belongs to, or none.
    const DeclarationRef* declarationOf(const Frame& frame, std::string_view slot) const;
};

}  // namespace qel_debug
