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
};

// One declaration as the scopes and the function record both hold it: its name and position.
using DeclarationKey = std::tuple<std::string, uint32_t, uint32_t>;
inline DeclarationKey declarationKey(const VariableDebugInfo& variable) {
    return {variable.name, variable.declLine, variable.declColumn};
}

// Where one name's value lies at a point of the code, as code generation put it there.
struct VariablePlace {
    // Pieces: a value cut into slots (an eight-byte array, an inline record) that lie in order from
    // `position` up, the first piece deepest; it is their bytes joined.
    enum class Kind : uint8_t { Gone, Slot, Constant, Pieces };
    Kind kind = Kind::Gone;  // Gone: moved, deleted, used up, or not on the main stack
    // A slot's place, or the deepest piece's, counted from the bottom of the modelled main stack.
    uint32_t position = 0;
    // A compile-time constant without a slot: its push as code generation writes it ("0x55",
    // "0x021234"), or a member placeholder ("<self.owner>").
    std::string constant;
    uint32_t pieces = 0;  // how many slots the pieces take

    static VariablePlace gone() { return VariablePlace{}; }
    static VariablePlace slot(uint32_t position) { return VariablePlace{Kind::Slot, position, {}}; }
    static VariablePlace holding(std::string constant) { return VariablePlace{Kind::Constant, 0, std::move(constant)}; }
    static VariablePlace cut(uint32_t position, uint32_t pieces) {
        return VariablePlace{Kind::Pieces, position, {}, pieces};
    }
    bool operator==(const VariablePlace& other) const {
        return kind == other.kind && position == other.position && constant == other.constant &&
               pieces == other.pieces;
    }
    bool operator!=(const VariablePlace& other) const { return !(*this == other); }
};

// One declaration: its scope's index in DebugInfo::scopes and its index among that scope's variables.
struct DeclarationRef {
    uint32_t scope = 0;
    uint32_t variable = 0;
    bool operator==(const DeclarationRef& other) const { return scope == other.scope && variable == other.variable; }
    bool operator<(const DeclarationRef& other) const {
        return scope != other.scope ? scope < other.scope : variable < other.variable;
    }
};

// Where the names of one function copy lie before the instruction at `pc`: what changed against the
// record this one is based on, so that a name that stays where it was costs nothing. A slot that went
// from below a name moves the name down with it: the removed positions say that for every name above
// them at once. The first record of a copy (at its entry) is based on none.
struct PlaceRecord {
    uint32_t pc = 0;
    // The line of the statement that begins here; 0 at the other points (an entry, the end of a block,
    // a meeting point, a call's return). Statements that emit nothing begin at the pc of the next one.
    uint32_t line = 0;
    int32_t base = -1;   // an earlier record, in DebugInfo::placeRecords
    int32_t outer = -1;  // at an inlined copy's entry: its caller's record at the call
    uint32_t height = 0;  // slots on the modelled main stack
    // Positions of the base record's stack whose slots are gone here, ascending: the slots above each
    // lie one lower. Applied before the changes.
    std::vector<uint32_t> removed;
    std::vector<std::pair<DeclarationRef, VariablePlace>> changes;
    // What the back-end passes folded into the instruction before which this record stands when they
    // removed the instruction it stood before: the effects of the removed instructions, applied in
    // order to the top of the stack the record describes. 'd' drops the top slot, 's' swaps the two top
    // slots, 'r' replaces the top slot by a new value.
    std::string after;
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
    // Of a private function's copy whose parameter values do not lie in the order they are asked (the
    // last on top): each value's depth from the top at the copy's entry, a struct's leaves in the order
    // of its fields, leaving out the bound ones below. Empty when they lie in that order, or when some
    // lie neither on the stack nor in a constant. A depth no value takes holds a value of the caller.
    std::vector<uint32_t> parameterDepths;
    // Of a private function's copy: the values, numbered as they are asked, that its call binds to a
    // compile-time constant. Nothing is pushed for them: the copy's code never reads them from the stack.
    std::vector<uint32_t> boundParameters;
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
    // Of an inlined copy's function scope: where a run of that copy alone takes its values, as
    // FunctionDebugInfo says it of the record's copy, but every depth given, also when they lie in the
    // order asked. Without parametersPlaced nothing is known of them.
    bool parametersPlaced = false;
    std::vector<uint32_t> parameterDepths;
    std::vector<uint32_t> boundParameters;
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
    // Ascending pc; records of one pc in the order they were made, the last one standing there.
    std::vector<PlaceRecord> placeRecords;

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
    // The last place record at or before pc (-1 for none): the one that holds there, since every
    // branch, meeting point and call begins with a record of its own. Where several records stand at
    // pc (statements that emit nothing), the last of those that begin a statement on `line`, if any:
    // a stop on a line shows the names as they were before it.
    int32_t getPlaceRecordAt(uint32_t pc, uint32_t line = 0) const;
    // Where each declaration lies by the record: the removals and changes along its base chain from its
    // entry on, then the record's own `after` effects. `height` (may be null) receives the slot count.
    std::map<DeclarationRef, VariablePlace> resolvePlaces(int32_t record, uint32_t* height = nullptr) const;
    // The first record of the copy the record belongs to (the end of its base chain).
    int32_t getEntryRecord(int32_t record) const;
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

    // The debug-information file. toJson throws when a text is not valid UTF-8; save, fromJson and
    // load never throw (false and an empty pointer on failure), except that they let an exhausted
    // memory through to the run, which reports it.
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
