#pragma once
// Debug information of one compiled contract: which source position, function, scope and variables
// stand behind each instruction (pc) of the final instruction list, with the queries the debugger
// asks, the renumbering the back-end passes need and the debug-information file.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/source_location.h"

namespace qel_debug {

enum class ScopeType : int32_t { Global = 0, Contract = 1, Function = 2, Block = 3, Loop = 4, Conditional = 5 };

// "global", "contract", ... ; "unknown" for a value outside the enumeration.
std::string scopeTypeToString(ScopeType type);
// The exact lower-case texts map back; every other text is a block.
ScopeType stringToScopeType(const std::string& text);

struct VariableDebugInfo {
    std::string name;
    std::string type;       // as written in the source; "__compound__" for an inline record type
    std::string scopeName;  // innermost scope at the declaration; empty when none was open
    uint32_t declLine = 0;
    uint32_t declColumn = 0;
    bool isStackVar = true;
    int32_t stackOffset = -1;  // depth from the top of the main stack when declared; -1 for none
    bool isParameter = false;
    // Where the declaration stands among the declarations and the ends of slotless stretches the
    // recorder saw, in the order it saw them: a variable's slot lies above the slots of those before it.
    // 0 when not recorded (every variable then ranks by declaration order).
    uint32_t sequence = 0;
};

// One declaration as the scopes and the function record both hold it: its name and position.
using DeclarationKey = std::tuple<std::string, uint32_t, uint32_t>;
inline DeclarationKey declarationKey(const VariableDebugInfo& variable) {
    return {variable.name, variable.declLine, variable.declColumn};
}

// A stretch of code over which one declaration holds no stack slot: the variable takes none there, and
// its value is a compile-time constant, or nothing once it was used up.
struct SlotlessStretch {
    uint32_t startPC = 0;
    uint32_t endPC = 0;  // one past; the variable got a slot (or went out of scope) here
    // The push that gives the constant, as code generation wrote it ("0x55", "0x021234"), or a member
    // placeholder ("<self.owner>"); empty when the variable holds nothing.
    std::string constant;
    // When the stretch ended, in the order of VariableDebugInfo::sequence: the rank of the slot the
    // variable took then.
    uint32_t sequence = 0;
};

struct InstructionDebugInfo {
    uint32_t pc = 0;
    SourceLocation location;
    std::string opcode;   // after the back-end passes: the whole final instruction text
    std::string operand;  // emptied by the back-end passes
    std::vector<std::string> affectedVars;
};

struct ScopeDebugInfo;

struct FunctionDebugInfo {
    std::string name;
    SourceLocation location;
    uint32_t startPC = 0;
    uint32_t endPC = 0;  // one past the code; 0 while the function is open
    std::vector<VariableDebugInfo> parameters;
    std::vector<VariableDebugInfo> localVars;
    std::shared_ptr<ScopeDebugInfo> scope;  // not written to the file; restored on reading
    bool isPublic = false;
};

struct ScopeDebugInfo {
    ScopeDebugInfo() = default;
    ScopeDebugInfo(const ScopeDebugInfo&) = default;
    ScopeDebugInfo(ScopeDebugInfo&&) = default;
    ScopeDebugInfo& operator=(const ScopeDebugInfo&) = default;
    ScopeDebugInfo& operator=(ScopeDebugInfo&&) = default;
    // Lets go of the parent chain one link at a time: a chain as long as a file may describe would
    // otherwise be freed by one nested destructor call per link.
    ~ScopeDebugInfo();

    std::string name;
    ScopeType type = ScopeType::Block;
    SourceLocation location;
    uint32_t startPC = 0;
    uint32_t endPC = 0;  // one past the scope; 0 while open (the root keeps 0)
    std::vector<VariableDebugInfo> variables;
    // The function scope of an inlined copy: the position of the call that the copy stands for.
    // Line 0 for every other scope.
    SourceLocation callLocation;
    std::shared_ptr<ScopeDebugInfo> parent;
    // Filled only by reading a file. Weak, so that parent and child never keep each other alive;
    // the record's scope list owns every scope.
    std::vector<std::weak_ptr<ScopeDebugInfo>> children;

    void addVariable(const VariableDebugInfo& variable);
    // Own variables first, in declaration order, then up the parent chain.
    const VariableDebugInfo* findVariable(const std::string& name) const;
    // True when `outer` stands on this scope's parent chain.
    bool isNestedIn(const ScopeDebugInfo& outer) const;
};

// One stretch of code generated for a function: a public function's code, or one inlined copy of a
// private one. A private function inlined several times has one copy per call, while the record
// keeps one function entry (its last copy).
struct FunctionCopy {
    const FunctionDebugInfo* function = nullptr;  // into the record's functions
    uint32_t startPC = 0;
    uint32_t endPC = 0;
    std::shared_ptr<ScopeDebugInfo> scope;  // the copy's function scope; null when the record has none
};

// The lines of one block of the source: a function from its definition line to its last line, a
// branch of an if, a loop's body. A breakpoint on a line without code does not leave its block.
struct BlockLines {
    std::string file;
    uint32_t firstLine = 0;
    uint32_t lastLine = 0;
};

// Entry of an old-to-new table for an instruction that a change removed.
constexpr uint32_t kRemovedPC = 0xFFFFFFFFu;

class DebugInfo {
public:
    std::string sourceFile;
    std::string contractName;
    std::string version;
    std::map<uint32_t, SourceLocation> pcToSource;
    std::map<uint32_t, std::vector<uint32_t>> lineToPC;  // each list ascending, without duplicates
    std::map<uint32_t, InstructionDebugInfo> instructions;
    std::map<std::string, FunctionDebugInfo> functions;  // byte-wise name order
    std::vector<std::shared_ptr<ScopeDebugInfo>> scopes;  // registration order
    std::shared_ptr<ScopeDebugInfo> globalScope;
    std::map<std::string, VariableDebugInfo> variables;
    std::vector<BlockLines> blockLines;  // in the order recorded
    // The stretches of each declaration in ascending pc order; those of one declaration never overlap.
    std::map<DeclarationKey, std::vector<SlotlessStretch>> slotless;

    // Registration; a record of an existing name or pc replaces the earlier one.
    void addScope(const std::shared_ptr<ScopeDebugInfo>& scope);
    void addFunction(const FunctionDebugInfo& function);
    void addVariable(const VariableDebugInfo& variable);
    void addInstruction(const InstructionDebugInfo& instruction);
    void addInstruction(uint32_t pc, const std::string& opcode, const std::string& operand,
                        const SourceLocation& location);
    // Maps pc to location and keeps lineToPC in step; a location with line 0 is ignored.
    void addSourceMapping(uint32_t pc, const SourceLocation& location);
    // A block without lines (firstLine 0, or lastLine before firstLine) is ignored.
    void addBlockLines(const BlockLines& block);
    // An empty stretch (endPC not after startPC) is ignored.
    void addSlotlessStretch(const DeclarationKey& declaration, const SlotlessStretch& stretch);
    // Rebuilds lineToPC from pcToSource, leaving out line 0.
    void buildLineToPC();

    // Exact lookups: no search for a nearby pc or line.
    SourceLocation getSourceLocation(uint32_t pc) const;
    std::vector<uint32_t> getPCsForLine(uint32_t line) const;
    // The pcs of the line, else of the nearest line within maxDistance (the later line first on a
    // tie); never a line above 10000 or line 0.
    std::vector<uint32_t> findNearestValidLine(uint32_t line, uint32_t maxDistance) const;
    // First function in name order whose range [startPC, endPC) holds pc.
    const FunctionDebugInfo* getFunctionAtPC(uint32_t pc) const;
    // Smallest scope whose range [startPC, endPC) holds pc, or [startPC, endPC] when endIncluded.
    // On a tie a scope nested in the other wins (a function body's block covers exactly its
    // function's scope); otherwise the earliest registered.
    std::shared_ptr<ScopeDebugInfo> getScopeAtPC(uint32_t pc, bool endIncluded = false) const;
    // Variables of the innermost scope at pc, then of each enclosing scope up to the root.
    std::vector<VariableDebugInfo> getVariablesInScope(uint32_t pc) const;
    const VariableDebugInfo* getVariableInfo(const std::string& name) const;
    // The stretch of the declaration that holds pc, or null.
    const SlotlessStretch* getSlotlessAt(const DeclarationKey& declaration, uint32_t pc) const;
    // The last stretch of the declaration that ended at or before pc, or null.
    const SlotlessStretch* getSlotlessEndedBy(const DeclarationKey& declaration, uint32_t pc) const;
    // Every copy that holds code, read from the function scopes (one per copy); a function without
    // such a scope stands for itself. Ordered by start pc, an enclosing copy before the copies it
    // encloses.
    std::vector<FunctionCopy> getFunctionCopies() const;
    // The innermost of those copies whose code holds pc (the last of them in that order, the one a
    // run through the code enters last); a copy without a function when none does.
    FunctionCopy getFunctionCopyAtPC(uint32_t pc) const;
    // Whether a location's file is the source file itself rather than an imported one; a location
    // without a file counts as the source file.
    bool isSourceFile(const std::string& file) const;
    // getPCsForLine and findNearestValidLine over the instructions of the source file only.
    std::vector<uint32_t> getSourcePCsForLine(uint32_t line) const;
    std::vector<uint32_t> findNearestValidSourceLine(uint32_t line, uint32_t maxDistance) const;
    // As findNearestValidSourceLine, but only lines of the block that holds the line (the innermost
    // of blockLines in the source file; outside every block, lines outside every block) count, so a
    // breakpoint never moves into another branch or function. Without blocks of the source file (a
    // record from an older file), findNearestValidSourceLine.
    std::vector<uint32_t> findNearestSourceLineInBlock(uint32_t line, uint32_t maxDistance) const;
    // A source file, no mapping to line 0 and no function with an empty range.
    bool validate() const;

    // Renumbers every pc through an old-to-new table (one entry per old instruction: its new index,
    // or kRemovedPC when removed) into a list of newCount instructions.
    void remapPCs(const std::vector<uint32_t>& oldToNew, uint32_t newCount);
    // Takes over the final instruction texts; records past the end of the list are dropped.
    void syncInstructionOpcodes(const std::vector<std::string>& instructionList);

    // The debug-information file. toJson throws when a text is not valid UTF-8; save and fromJson
    // never throw (false and an empty pointer on failure).
    std::string toJson() const;
    bool save(const std::string& path) const;
    static std::shared_ptr<DebugInfo> fromJson(const std::string& text);
    static std::shared_ptr<DebugInfo> load(const std::string& path);
};

// getFunctionAtPC of a record whose functions no longer change, by binary search instead of a scan
// of every function: the same answer for every pc, overlapping and nested ranges included. It
// points into the record's functions, so it is rebuilt whenever they change.
class FunctionIndex {
public:
    FunctionIndex() = default;
    explicit FunctionIndex(const DebugInfo& info);
    const FunctionDebugInfo* at(uint32_t pc) const;

private:
    // From each start pc up to the next one, the function found there (null for none).
    std::vector<std::pair<uint32_t, const FunctionDebugInfo*>> segments;
};

}  // namespace qel_debug
