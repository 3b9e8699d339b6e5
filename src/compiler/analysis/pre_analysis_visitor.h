#pragma once
// Ownership and move-semantics analysis of a contract, run after the name checks and before
// constant folding and code generation: every stack value is moved once, consumed once, or
// reassigned before it is used again. It also writes the unrolled values of every `for` loop.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/analysis/script_end_decision.h"
#include "compiler/analysis/single_value_check.h"
#include "diagnostics/error_manager.h"
#include "parser/ast.h"
#include "support/journaled_map.h"

enum class VariableState : int32_t {
    Available = 0,  // declared or reassigned, not used since
    Used = 1,       // moved off the stack once; a second use is an error
    Consumed = 2,   // consumed; any later use is an error
};

enum class VariableKind : int32_t {
    ContractMember = 0,
    LiteralValue = 1,
    StackVariable = 2,  // the only kind whose uses are checked
    BuiltinObject = 3,
};

struct VariableInfo {
    std::string name;
    std::string type;  // "T[]" for arrays, "auto" for assigned names, "int" for loop variables
    VariableKind kind = VariableKind::StackVariable;
    VariableState state = VariableState::Available;
    SourceLocation declaredAt;
    SourceLocation lastUse{"", 0, 0, 1};
    // Array elements: the count and the indexes consumed so far. Keeping only the consumed
    // indexes lets a declared size cost nothing until elements are actually consumed.
    uint32_t elementCount = 0;
    // False for an array whose size is known only later (tracked with a stand-in count).
    bool elementCountKnown = true;
    std::set<uint32_t> consumedElements;
    uint32_t elementStackSize = 1;
    // Keyed by the path below the variable: "b.c" for a.b.c, "[1].y" for ps[1].y, "a[0]" for r.a[0].
    std::map<std::string, VariableState> fieldStates;
    // What a part without an entry of its own (or of an enclosing part) holds: the state the value was
    // last moved or consumed with as a whole, Available since it was last written whole.
    VariableState wholeMove = VariableState::Available;
    // Parts written with a compile-time value, by path, with that value (`compileTimeKey`): read as it
    // any number of times, never moved.
    std::map<std::string, std::string> knownParts;
    // Of those, the parts that may have a slot all the same (written in a branch of an if on data, they
    // get one where the branches meet): a value assigned there is copied in, as into any slot. Another
    // part holding a constant has none: a value assigned to it moves there.
    std::set<std::string> slottedParts;
    // Parts read as a copy into slots another value already had (`q.x = p.x`, `xs = [ys[0], 1]`): moved
    // for the ownership rules (a clone is refused as for a moved part), but still there to be read.
    std::set<std::string> copiedParts;
    // Read without being moved (cloned, read field by field or element by element): a use for the
    // unused-variable warning only.
    bool read = false;
    bool inAltstack = false;
    // Left on the alternate stack by an earlier public function.
    bool carried = false;
    // The value it holds was read on a path that then ended the script: still there for the path
    // that goes on, but not unused.
    bool usedOnEndedPath = false;
    // For a compile-time variable, the value it holds (`compileTimeKey`).
    std::string knownValue;
    // Held a constant until a Delete took it away: tracked as a moved stack value since, with no slot, so
    // a loop's next turn binds its number as a constant again.
    bool constantDeleted = false;
    // Written whole in the function analysed: a helper's parameter given a value of its own holds
    // nothing of the caller's any more.
    bool ownValue = false;
    // Declared without a value and not written whole since: it has no slot, and a part of it has one
    // only once written.
    bool unset = false;
    // Declared in a branch of an if that has ended: only its parts holding the same constant on every
    // path that goes on are still there to be read.
    bool branchLocal = false;
    // A helper's local holding a value computed from its parameters (parameter, part read), which still
    // hold their caller's values, and constants only: where a call binds those to constants it holds a
    // constant too, read any number of times, so reading it again is a fault of the calls that bind one
    // of them to a stack value. Empty for every other value.
    std::set<std::pair<std::string, std::string>> fromParameters;
    // Of such a local, its value written over those parameters and constants (`parameterValueKey`), and
    // the parameters it reads, apart from those deciding the ifs around its write: two paths of an if on
    // data that leave it the same value leave it the same constant at a call binding them to constants.
    std::string valueOverParameters;
    std::set<std::pair<std::string, std::string>> parametersRead;
    // The same for a part given such a value by a brace or list of the whole (`p = {p.y, p.x}`,
    // `c = {lv, c.v}` for an `lv` moved out of `c.m`), by path.
    std::map<std::string, std::set<std::pair<std::string, std::string>>> partsFromParameters;
    // In a helper: the value is left by one branch only of an if its calls may decide (`keptOnePathAt` its
    // line), the parameters behind the condition listed here; a call passing data for one of them leaves
    // nothing to read on the other path.
    std::set<std::pair<std::string, std::string>> keptOnePathBy;
    int32_t keptOnePathAt = 0;
    // Of a helper's parameter, the parts a Delete took away: nothing of the call's value is left there,
    // a constant included, so a read of one is wrong at every call.
    std::set<std::string> deletedParts;
    // Parts a Delete took away (the whole value at ""), each with the parts inside it given a value since:
    // the rest holds nothing to read, though code generation may keep its slots where the Delete found them.
    std::map<std::string, std::set<std::string>> takenByDelete;
    // The same for a field of a struct, by path: the parameters deciding that if, and its line.
    std::map<std::string, std::pair<std::set<std::pair<std::string, std::string>>, int32_t>> partsKeptOnePath;
    // When the slot holding its value was made (`PreAnalysisVisitor::slotClock`): 0 for what was there
    // before, the clock of the declaration that computed it, that of the slot it took over.
    uint64_t slotBorn = 0;

    bool isArray() const { return elementCount > 0; }
    bool elementAvailable(uint32_t index) const { return index < elementCount && consumedElements.count(index) == 0; }
    // The state that counts for a field path: its own entry, else the variable's state.
    VariableState fieldState(const std::string& path) const {
        const auto field = fieldStates.find(path);
        return field != fieldStates.end() ? field->second : state;
    }
    // A missing or available path becomes used; a used or consumed one stays as it is.
    void markFieldUsed(const std::string& path) {
        const auto field = fieldStates.emplace(path, VariableState::Used).first;
        if (field->second == VariableState::Available) field->second = VariableState::Used;
    }
    // The state that holds for a part's value: its own entry, else that of the nearest part enclosing
    // it ("b" for "b.c", "[0]" for "[0].g"), else `wholeMove`.
    VariableState partState(const std::string& path) const;
    // The entry partState finds before it falls back on `wholeMove`; none where no entry holds.
    std::optional<VariableState> enclosingPartState(const std::string& path) const;
    // Every part inside `path` that is still available counts as moved with it; no copy of it or of a
    // part around or inside it is still there.
    void moveInnerParts(const std::string& path);
    void forgetCopies(const std::string& path);
    // A read of the part: moved for the ownership rules; with `copy`, what of it was there stays.
    void readAway(const std::string& path, bool copy);
    // A part moved for the ownership rules whose value a copy left in place.
    bool copiedStill(const std::string& path) const;
    // Whether the part ("" for the variable itself) holds a value in a slot of its own, which a value
    // assigned to it is copied into: not moved away, and written since a declaration without a value.
    bool holdsSlot(const std::string& path) const;
    // Neither the part nor one around or inside it was read, written or moved since the value came:
    // a helper's parameter still holds its call's value there.
    bool untouched(const std::string& path) const;
    // Declared without a value and the part ("" for the variable itself) given none since: a read of it is
    // refused where code generation meets it, the cause said there; it moves nothing.
    bool noValue(const std::string& path) const;
    // Whether the part ("" for the whole) lies in what a Delete took away and was not given a value since.
    bool takenByDeleteStill(const std::string& path) const;
    // A Delete of the part; a write of it, which gives back what a Delete took there.
    void takeByDelete(const std::string& path);
    void giveBackTaken(const std::string& path);
};

class PreAnalysisVisitor : public ASTVisitor {
public:
    // Kept as a journal: an if takes back what its then-branch changed before the else-branch runs and
    // reads what each branch changed, instead of copying the table, which grows with the names of a
    // function. A record is changed in place through `findMutable`, which keeps what it held.
    using VariableTable = qel::JournaledMap<std::string, VariableInfo>;
    using VariableChanges = std::map<std::string, VariableTable::Change>;
    // The table as it stood at one point of an if (before it, or at the end of one of its branches), read
    // without a copy: a name the if changed holds what the first layer that has it says; every other
    // name holds what the table holds, the same at every point of the if.
    class TableView {
    public:
        struct Layer {
            const VariableChanges* changes;
            bool after;  // what the name holds after the changes; else what it held before them
        };
        TableView(const VariableTable& table, std::vector<Layer> layers);
        const VariableInfo* find(const std::string& name) const;
        size_t count(const std::string& name) const { return find(name) != nullptr ? 1 : 0; }
        // The names the if changed, in name order: only these may differ from the table.
        const std::vector<std::string>& changedNames() const { return names; }

    private:
        const VariableTable& table;
        std::vector<Layer> layers;
        std::vector<std::string> names;
    };

    // More iterations than this in one loop is an error rather than an unbounded unrolling.
    static constexpr uint64_t kMaxLoopIterations = 10000;
    // The most leaves of one struct or array value that the rules follow one by one.
    static constexpr size_t kLeafLimit = 4096;

    PreAnalysisVisitor();
    ~PreAnalysisVisitor() override = default;

    // Walks the tree and reports every violation; true when no error was reported.
    bool analyze(ASTNode& root);

    void visit(ContractNode& node) override;
    void visit(FunctionNode& node) override;
    void visit(ConstructorNode& node) override;
    void visit(StructDefNode& node) override;
    void visit(BlockNode& node) override;
    void visit(IfNode& node) override;
    void visit(ForNode& node) override;
    void visit(AssignNode& node) override;
    void visit(ExprStmtNode& node) override;
    void visit(ReturnNode& node) override;
    void visit(VarDeclNode& node) override;
    void visit(ArrayDeclNode& node) override;
    void visit(ArrayDefNode& node) override;
    void visit(LiteralNode& node) override;
    void visit(IdentifierNode& node) override;
    void visit(CallNode& node) override;
    void visit(MethodCallNode& node) override;
    void visit(OpNode& node) override;
    void visit(FieldAccessNode& node) override;
    void visit(IndexAccessNode& node) override;
    void visit(BraceExprNode& node) override;
    void visit(DestructureAssignNode& node) override;

    // Variable table.
    VariableKind classifyVariable(const std::string& name, const ExprNode* initializer) const;
    static bool isContractMember(const std::string& name);
    static bool isBuiltinObject(const std::string& name);
    const VariableInfo* findVariable(const std::string& name) const;
    // Whether a declaration at `location` is the one at `before` met again by the next run of a loop body.
    bool metAgainInLoop(const SourceLocation& before, const SourceLocation& location) const;
    void declareVariable(const std::string& name, const std::string& type, const SourceLocation& location,
                         const ExprNode* initializer);
    void declareArrayVariable(const std::string& name, const std::string& elementType, const SourceLocation& location,
                              uint32_t elementCount, uint32_t elementStackSize);

    // State changes of whole variables, field paths and array elements.
    void useVariable(const std::string& name, const SourceLocation& location);
    void consumeVariable(const std::string& name, const SourceLocation& location);
    void reassignVariable(const std::string& name, const SourceLocation& location);
    void checkOwnershipViolation(const std::string& name, const SourceLocation& location);
    void useField(const std::string& name, const std::string& path, const SourceLocation& location);
    void consumeField(const std::string& name, const std::string& path, const SourceLocation& location);
    void checkFieldOwnershipViolation(const std::string& name, const std::string& path,
                                      const SourceLocation& location);
    // A read of an element; `constant`: of one holding a constant, which moves nothing.
    void useArrayElement(const std::string& name, uint32_t index, const SourceLocation& location,
                         bool constant = false);
    void consumeArrayElement(const std::string& name, uint32_t index, const SourceLocation& location);
    bool isArrayElementAvailable(const std::string& name, uint32_t index) const;

    // Helpers over expressions and types.
    std::optional<uint64_t> calculateIndexValue(const ExprNode* index) const;
    // The number an expression has while compiling: a number literal, the loop variable of the iteration
    // analysed, a variable holding a compile-time number, and arithmetic over them as folding computes it.
    std::optional<int64_t> compileTimeNumber(const ExprNode* expression) const;
    // The element a constant index of the array selects. An index computed while compiling (anything but
    // a number literal) that falls outside the array is reported at the access (`outside` set).
    struct ElementLookup {
        std::optional<uint32_t> element;
        bool outside = false;
    };
    ElementLookup constantElement(const std::string& array, const IndexAccessNode& access);
    // True (after reporting it once for the position) when a constant index lies outside the array:
    // "index '<as written>' of array '<a>' is <value>, outside its <n> elements".
    bool indexOutside(const std::string& array, const std::string& indexText, int64_t value,
                      const SourceLocation& location);
    // Reports that error once for the position; `elements` is the array's size where it is known.
    void reportIndexOutside(const std::string& array, const std::string& indexText, int64_t value,
                            std::optional<uint64_t> elements, const SourceLocation& location);
    // The same for an element whose array is a part (r.ps[-1]) or a variable, its index known while
    // compiling; false when the index is not known or lies inside.
    bool elementIndexOutside(const IndexAccessNode& element, const SourceLocation& location);
    uint32_t calculateElementStackSize(const std::string& type) const;
    static std::pair<std::string, std::string> getFieldPathFromExpr(const ExprNode* expression);
    static std::string getVariableFromExpr(const ExprNode* expression);
    static std::optional<int64_t> evaluateIntegerConstant(const ExprNode* expression);
    static std::optional<std::pair<std::string, uint32_t>> parseFixedArrayType(const std::string& type);
    static bool isConstantValue(const ExprNode* expression);

    // Branches.
    // A name declared in a branch of an if that has ended, as the table last held it; `kept` when that
    // record stayed in the table after the if before (a then-branch's name), which is what a loop body
    // meeting the declaration again, an assignment and the unused-variable warning go by.
    struct OutOfScope {
        VariableInfo info;
        bool kept = false;
    };
    // Kept as a journal, so that an if takes back a branch's changes instead of copying the table,
    // which grows with the ifs of a function.
    using OutOfScopeTable = qel::JournaledMap<std::string, OutOfScope>;
    using OutOfScopeChanges = std::map<std::string, OutOfScopeTable::Change>;
    // After an if: the names its branches declared belong to them. A compile-time value that every path
    // going on leaves the same stays readable, and so do such parts of a struct or array (the variable
    // marked `branchLocal`); every other name is out of scope.
    // Past an if one of whose branches ends the script, the other branch's name goes on when it took
    // over a slot made before the if (`freshAfter`: the clock then); such a name of an if whose branches
    // meet, or of a decided if, does not. An array's name is left as it stands.
    // `outMark`: the out-of-scope table's mark at the if, whose names changed since are looked at too.
    void endBranchScopes(const TableView& snapshot, const std::vector<const TableView*>& going,
                         const std::vector<const TableView*>& branches, std::optional<uint64_t> freshAfter,
                         size_t outMark);
    // The slot a declaration's value stands in: that of the variable it reads (or moves), or a new one.
    uint64_t slotBornOf(const ExprNode* value);
    // A then-branch's name written again after its if takes up the record it had (the table kept it
    // before); false when there is none.
    bool restoreKeptName(const std::string& name);
    // Move(v) or Move(p.x) of a value already moved away.
    void checkMoveOfMovedValue(const std::string& name, const std::string& path, const SourceLocation& location);
    // Reports a read of a name declared in a branch of an if that has ended; true when it did.
    bool reportOutOfScope(const std::string& name, const SourceLocation& location);
    // A receiver of .Clone() that no table knows: out of its branch, or not declared at all.
    void reportUnknownReceiver(const std::string& name, const SourceLocation& location);
    // "Undeclared variable: 'x'" (or array), unless the name was declared in a branch of an ended if.
    void reportUndeclared(const char* what, const std::string& name, const SourceLocation& location);
    const OutOfScopeTable& getOutOfScope() const { return outOfScope; }
    // What the table changed since `mark`, those changes taken back.
    VariableChanges takeVariableChanges(size_t mark);
    // Writes a branch's records of the names it changed over the table, which holds those before the if.
    void adoptBranch(const TableView& branch);
    void mergeBranchStates(const TableView& thenTable, const TableView& elseTable);
    // The branch this run of the if takes while compiling, written into the if (`IfNode::runs`); for a
    // decided run the names its condition reads count as read (a constant moves nothing).
    IfRun decideIf(IfNode& node);
    // In a helper, an if its calls may decide: the parameters (with the part read) behind its condition,
    // which reads only them, values computed from them alone and constants; none for any other condition.
    std::optional<std::set<std::pair<std::string, std::string>>> parametersDeciding(const ExprNode* condition) const;
    // After such an if on data: a single value moved before it that one branch gives a value again is as
    // that branch left it. Each call runs one branch, and code generation, which inlines it,
    // refuses a call whose kept path or whose if on data leaves no value to read.
    void keepValuesOfOnePath(const TableView& snapshot, const TableView& thenTable, const TableView& elseTable,
                             const std::set<std::pair<std::string, std::string>>& deciding, int32_t line);
    // The fields of a struct that one branch only gives a value again, each kept as that branch left it.
    void keepFieldsOfOnePath(const std::string& name, const VariableInfo& before, const VariableInfo& inThen,
                             const VariableInfo& inElse, const std::set<std::pair<std::string, std::string>>& deciding,
                             int32_t line);
    // A read of a value kept on one path only: a fault of the calls passing data for the condition. A
    // read of a field (`path`) meets the fields kept so at it, inside it or around it; a whole read, all.
    void noteOnePathRead(const std::string& name, const SourceLocation& location, const std::string& path = "");
    // A lowercase return names single values (`return x`, `return {a, b}`); anything else is reported
    // here, before what it names is read.
    bool lowercaseReturnTakesNames(const ReturnNode& node);
    // The size written beside an array literal, when it is a constant: one past what the stack holds,
    // or not the literal's length, is reported here.
    std::optional<uint32_t> writtenArraySize(const ArrayDeclNode& node);
    // The variables from before the if that a branch moved or wrote: those dead after it, and those a
    // branch gave a value that code after it may read (`IfNode::deadAfterBranches`, `liveAfterBranches`;
    // a decided run notes only the latter).
    void noteValuesAfterBranches(IfNode& node, const TableView& snapshot, const TableView& thenTable,
                                 const TableView& elseTable, bool decided);
    // The state after an if one of whose branches always ends the script: the other branch's, in which
    // a value that the ending branch read counts as used for the unused-variable warning.
    void goOnFromBranch(const TableView& goingTable, const TableView& endingTable);

    // Warnings.
    void checkUnusedVariables();
    void checkUnusedFunctionResult(const ExprNode* expression, const SourceLocation& location);
    static bool hasReturnValue(const std::string& name, uint32_t argumentCount);
    bool isConsumingOperation(const std::string& name) const { return consumingOperations.count(name) > 0; }

    // Tree rules.
    void analyzeExpression(ExprNode* expression);
    void analyzeConditionalExpression(ExprNode* condition);
    void analyzeExpressionForValueReturn(ExprNode* expression);
    // False (after reporting it) for an alternate-stack operation where it is not allowed.
    bool checkAltstackOperationAllowed(const std::string& name, const SourceLocation& location);
    // Names a SetAlt set aside where it was refused (analysed as usual), since the last public function.
    std::unordered_set<std::string> setAsideWhereRefused;
    static bool isAltstackOperation(const std::string& name) { return name == "SetAlt" || name == "SetMain"; }
    bool isInSubscope() const { return inIfElseBlock || inPrivateFunction; }
    static bool isPrivateFunction(const std::string& name) { return !name.empty() && name[0] == '_'; }
    void validateRangeCall(CallNode& call);

    void reportError(const std::string& message, const SourceLocation& location, const std::string& hint = "");
    void reportWarning(const std::string& message, const SourceLocation& location);
    void reportWarning(const ErrorInfo& warning);
    static SourceLocation getNodeLocation(const ASTNode& node);

    const VariableTable& getVariables() const { return variables; }

    // Calls of private and library functions. A helper's body is analysed once, its parameters taken as
    // stack values; what it does with them is checked at each call against what the argument is there.
    // A reading that is wrong only for a value on the stack (a parameter or a part of one moved and read
    // again), with the parameter's part it concerns.
    struct ParameterFault {
        std::string parameter;
        std::string path;
        std::string message;
        SourceLocation location;
    };
    // How one argument of a helper's call is bound to its parameter.
    struct ArgumentBinding {
        enum class Kind {
            Stack,      // a stack value of the caller (a variable, a part of one, a computed value)
            Constant,   // a compile-time value or a member: each read of the parameter pushes it
            Parameter,  // a part of the calling helper's own parameter: bound at that helper's calls
        };
        Kind kind = Kind::Stack;
        std::string parameter;  // the callee's
        std::string root;       // the caller's variable; empty for a computed value
        std::string path;       // the part of `root` the argument names
        SourceLocation location;
        // Paths below the argument's part: those holding a compile-time value, those moved away
        // before the call, and (for a parameter) those the calling helper wrote itself ("" for all).
        std::set<std::string> constants;
        std::set<std::string> moved;
        std::set<std::string> written;
    };
    struct HelperCall {
        const FunctionNode* callee = nullptr;
        const FunctionNode* caller = nullptr;  // the helper the call stands in; null in a public function
        std::vector<ArgumentBinding> arguments;
    };
    struct HelperSummary {
        std::vector<ParameterFault> faults;
        // Parts of each parameter the body reads as the caller left them (before writing them).
        std::map<std::string, std::set<std::string>> reads;
    };

    // A public function declaring a name (a parameter, a local) that an earlier public function left on
    // the alternate stack, with its "redeclared" error: code generation gives it where it meets that
    // function, so that what the earlier functions do with the value set aside is told first.
    struct SetAsideRedeclaration {
        std::string message;
        SourceLocation location;
    };
    // Read by the converter after analyze; the flag is set before it.
    std::map<const FunctionNode*, SetAsideRedeclaration> setAsideRedeclarations;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    bool allowSubscopeAltstack = false;

private:
    // The expression when it is a literal of kind Number, else nullptr.
    static const LiteralNode* numberLiteral(const ExprNode* expression);
    VariableInfo* findMutable(const std::string& name);
    // The stack variable whose ownership an access tracks; nullptr for members, builtin objects and
    // non-stack variables (logged as "<untracked> (no ownership check): <shown>") and for undeclared
    // names (reported).
    VariableInfo* trackedStackVariable(const std::string& name, const SourceLocation& location, const char* untracked,
                                       const std::string& shown);
    // The declared array an element access names; nullptr after reporting an undeclared name or a
    // variable that is no array.
    VariableInfo* trackedArray(const std::string& name, const SourceLocation& location);
    // Whether an assignment may write its value into slots the target already has on the stack: code
    // generation then copies each value a part read gives (the part keeps its value), where a new name
    // takes the value's own slot.
    bool assignsIntoSlots(const AssignNode& node) const;
    // The value of such an assignment, or the operand of Size: a part read, or one as an entry of a list,
    // is read as a copy.
    void analyzeCopiedValue(ExprNode* value);
    // The value written into the part `path` of `root` (a list entry by entry, a struct or array leaf by
    // leaf): a part holding a constant, or moved away, has no slot to copy into, so it takes the value's
    // own slot and moves it.
    void analyzeValueInto(ExprNode* value, const std::string& root, const std::string& path);
    // Whether a value written into the part takes a copy in the part's own slot.
    static bool takesCopy(const VariableInfo& info, const std::string& path);
    // The leaves of a struct or array part (as paths below it: ".x", "[1]") that take no copy; nothing
    // for a value of more leaves than are followed.
    std::optional<std::vector<std::string>> leavesWithoutSlot(const VariableInfo& info,
                                                               const std::string& path) const;
    // The leaves of a part read as a copy (below it, by those paths) that moved instead.
    void moveSourceLeaves(ExprNode* value, const std::vector<std::string>& suffixes);
    // The variables read by the index expressions of an assignment target that names no variable.
    void analyzeTargetIndexes(ExprNode* target);
    // True when code generation keeps the value assigned to a variable as a compile-time value: one that
    // holds a constant (`constantOf`).
    bool staysCompileTime(const ExprNode* value) const;
    // A compile-time variable given a value that lives on the stack is tracked like any other from here on.
    void trackOnStack(const std::string& name);
    // The name and part path a Delete's argument takes away; empty where it names no tracked part.
    std::pair<std::string, std::string> deletedPartOf(ExprNode* argument) const;
    void forgetDeletedConstants(const std::vector<std::unique_ptr<ExprNode>>& arguments);
    void forgetDeletedParameters(const std::vector<std::unique_ptr<ExprNode>>& arguments);
    // What a compile-time value is, so that two branches can be seen to leave the same one: a number by
    // its value, any other value by its kind and text; empty when it is not compile-time.
    std::string compileTimeKey(const ExprNode* value) const;
    // The key of a number, and the number a key names (none for a key of any other value).
    static std::string numberKey(int64_t value);
    static std::optional<int64_t> numberOfKey(const std::string& key);
    // An operator over number literals only, which folding turns into a literal.
    static bool foldsToNumber(const ExprNode* value);
    // A stack variable given a compile-time value is that value from here on: read any number of times,
    // never consumed, until it is given a stack value again.
    void holdCompileTime(const std::string& name, const ExprNode* value);
    // A part of a variable named with constant indexes only: the root and the path below it.
    struct PartPath {
        std::string root;
        std::string path;
        std::vector<ExprNode*> indexes;  // the index expressions met on the way, outermost first
        const ExprNode* firstAccess = nullptr;  // the access applied to the variable itself
    };
    std::optional<PartPath> constantPartOf(ExprNode* expression) const;
    // Whether `value` is a brace list of the struct `name`'s own fields, each in its place.
    bool bracesOwnFields(const std::string& name, const ExprNode* value) const;
    // For a brace or a whole struct given to a struct of `type` in a helper: the fields whose values are
    // computed from the helper's parameters (and constants), with those parameters' parts.
    std::map<std::string, std::set<std::pair<std::string, std::string>>> fieldsFromParameters(
        const std::string& type, const ExprNode* value) const;
    // Whether the part starts from an element outside its array: reported at `at` when so.
    bool elementOutside(const PartPath& part, const SourceLocation& at);
    // A part with a constant index below a tracked struct or array: moved as that part alone.
    bool tracksIndexedPart(const std::optional<PartPath>& part) const;
    // A part as the source writes it: "p.x", "xs[0].g".
    static std::string partText(const std::string& root, const std::string& path);
    // A read of a part named with constant indexes below a struct or array variable: the ownership
    // checks of the accesses it is made of, and the part itself moved (unless it holds a constant).
    void readPart(const PartPath& part, ExprNode& access);
    // A write of a part: it holds a new value, a constant when `value` is one (entries of a list or
    // array literal written into the parts they fill).
    void writePart(const std::string& root, const std::string& path, const ExprNode* value);
    // The same in two steps, for a write whose variable changes in between: the constants the value
    // writes (part path, constant), read from the tables as they stand, then the write itself.
    std::vector<std::pair<std::string, std::string>> constantsWritten(const VariableInfo& info, const std::string& path,
                                                                      const ExprNode* value) const;
    void applyWrite(const std::string& root, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& constants);
    // A struct or array every leaf of which has been written since it was moved is whole again.
    void becomeWholeAgain(VariableInfo& info) const;
    // The same for each part around `path` (a nested struct, an array field, an element) that was
    // moved or deleted whole: once every leaf of it is written again, it is whole again.
    void partsAroundWholeAgain(VariableInfo& info, const std::string& path) const;
    // Before `path` is moved, consumed or written: a part around it that a copy left in place is kept
    // leaf by leaf, so that the leaves beside `path` are still there afterwards.
    void keepCopiedSiblings(VariableInfo& info, const std::string& path) const;
    // The type of a whole struct or array value (`s`, `o.c`, `ps[1]`): what a name bound to it with
    // `auto` is; empty for any other value.
    std::string wholeValueType(const ExprNode* value) const;
    // The parts of a whole struct or array value (`s`, `o.c`, `ps[1]`) that hold constants, each under
    // its place in the part `path` the value is written to: they move with the value.
    std::vector<std::pair<std::string, std::string>> constantsCarried(const std::string& path,
                                                                      const ExprNode* value) const;
    // The one rule of what holds a constant, in a public function and in a helper alike: a literal; a
    // name, field or element holding a constant; arithmetic or a comparison over such values (not over
    // the variable of a loop being unrolled, which the script computes). Its key (`compileTimeKey`);
    // empty when the script computes the value.
    std::string constantOf(const ExprNode* value) const;
    // The part of `path` each of `count` list entries fills: its leaves in order (`leaves` set), or one
    // field or element each; empty when neither matches the count.
    std::vector<std::string> entryPaths(const VariableInfo& info, const std::string& path, size_t count,
                                        bool& leaves) const;
    // The type text of a part of the variable ("P", "int[2]", "int"); empty when unknown.
    std::string partType(const VariableInfo& info, const std::string& path) const;
    // The leaf paths of a value of the type below `path`, in the order a list literal fills them.
    void leafPathsOf(const std::string& type, const std::string& path, std::vector<std::string>& out, size_t limit,
                     int depth = 0) const;
    // .Clone() of a name, a field path or a constant part: refused when its value was moved away.
    void checkCloneReceiver(ExprNode& receiver);
    // A part chosen by a run-time index (`ps[k].x`, `r.ps[k].x`) may be the part of any element: the read
    // is refused, in the words of the constant read (copied with .Clone() when `clone`), where one of
    // those parts was deleted or consumed, naming the first. True when refused.
    bool refuseRunTimeReadOfConsumedPart(ExprNode& access, bool clone);
    // Whether an operand of the expression has no number while compiling: the script computes it.
    bool readsRunTimeValue(const ExprNode* expression) const;
    // What each argument of a Delete names is taken away from its variable.
    void noteTakenByDelete(const std::vector<std::unique_ptr<ExprNode>>& arguments);
    // The consumption of each argument of a consuming operation.
    void consumeArguments(const std::vector<std::unique_ptr<ExprNode>>& arguments);
    // MultiSig and MultiSigVerify take lists: each entry of an array literal is moved into the call, and
    // so is every element of an array passed whole. Members and compile-time values are not consumed.
    void consumeListArgument(ExprNode& argument);
    // A whole struct where one value is taken (an entry of MultiSig's lists): reported at the value;
    // false for anything else.
    bool refuseWholeStruct(ExprNode& value);
    // The same for a whole struct or array as a condition or an operand of its operators (recursively):
    // each is reported; true when one was.
    bool refuseWholeOperand(ExprNode* value);
    // The values of a loop header that was accepted; none when it was rejected (reported here).
    std::optional<std::vector<int64_t>> loopValues(ForNode& node);
    // The sizes of the constructor's array parameters, the contract's members.
    void checkMemberSizes(const ConstructorNode& constructor);
    // An array of `count` structs of `elementType` written at (line, column) of the expanded text:
    // refused there when all its fields cannot fit on the stack.
    void checkStructArraySize(const std::string& elementType, uint32_t count, int32_t line, int32_t column);
    // Whether every path through the statement ends the script, as code generation decides it: the
    // code after it never runs. A chain of helpers too deep to examine is reported (once) and
    // answered true.
    bool alwaysEndsScript(const StmtNode* statement);
    // The statements from `first` on follow one that ends the script: refused as unreachable, once.
    // `said`: an error that the statement before them ends the script was given already.
    void refuseUnreachable(const std::vector<std::unique_ptr<StmtNode>>& statements, size_t first, bool said = false);
    // A call of a private or library function is inlined, its parameters bound to the caller's
    // values: an argument written as a literal, or an array for an array parameter, is reported at
    // the argument.
    void checkInlinedCallArguments(const CallNode& node);
    // A struct parameter takes a struct of its type; any other parameter one value, never a whole
    // struct or array.
    void checkArgumentType(const ExprNode& argument, const ParameterInfo& parameter);

    // Parts moved away and read again: "Field 'p.x' has been consumed and cannot be used again", or
    // "Array element 'xs[0]' has been consumed". In a helper, a part of a parameter is a fault of the
    // parameter, reported at the calls that bind it to a stack value.
    void reportMovedPart(const std::string& root, const std::string& path, const SourceLocation& location);
    static std::string movedPartMessage(const VariableInfo& info, const std::string& root, const std::string& path);
    // Whether a read of the part finds a value moved away since it was last written.
    static bool partMovedAway(const VariableInfo& info, const std::string& path);
    // The helper analysed when `name` is one of its parameters holding the caller's value; else null.
    const FunctionNode* helperOfParameter(const std::string& name) const;
    void addParameterFault(const std::string& parameter, const std::string& path, const std::string& message,
                           const SourceLocation& location);
    // The parameters (with the part read) a value of the helper analysed is computed from, every other
    // operand a constant; none when it reads anything else, a whole struct or array, or the variable of
    // a loop being unrolled in arithmetic.
    std::optional<std::set<std::pair<std::string, std::string>>> parametersBehind(const ExprNode* value) const;
    // The value as an expression over the helper's parameters and constants, the same text for the same
    // value at every call; empty where `parametersBehind` finds none.
    std::string parameterValueKey(const ExprNode* value) const;
    // A fault of `name`: reported here, or, for a helper's parameter still holding its caller's value (or
    // a local computed from such parameters alone), at the calls that bind one to a stack value.
    void reportOrDeferToCalls(const std::string& name, const std::string& path, const std::string& message,
                              const SourceLocation& location);
    // A read of a part of a helper's parameter that the body has not written: the caller must still
    // hold it at the call.
    void noteParameterRead(const std::string& name, const std::string& path);
    // Records how a call of a helper binds its arguments, before they are analysed.
    void recordHelperCall(const CallNode& node);
    // After every function: the reads of each helper checked against the arguments of its calls, and
    // the faults of its parameters reported where a call binds them to stack values.
    void checkHelperCalls();
    const std::set<std::string>& parameterReads(const FunctionNode* helper, const std::string& parameter,
                                                size_t depth);
    bool boundToStack(const FunctionNode* helper, const std::string& parameter, const std::string& path,
                      size_t depth);

    VariableTable variables;
    OutOfScopeTable outOfScope;
    // Holds the tables' marks of an if open while it lives: the variable table keeps its changes only
    // then. When the last one closes, nothing is taken back
    // any more and the journals forget their changes.
    class OpenMark {
    public:
        explicit OpenMark(PreAnalysisVisitor& visitor) : visitor(visitor) {
            if (visitor.openMarks++ == 0) visitor.variables.keepChanges(true);
        }
        ~OpenMark() {
            if (--visitor.openMarks > 0) return;
            visitor.variables.keepChanges(false);
            visitor.outOfScope.forgetChanges();
        }
        OpenMark(const OpenMark&) = delete;
        OpenMark& operator=(const OpenMark&) = delete;

    private:
        PreAnalysisVisitor& visitor;
    };
    size_t openMarks = 0;
    // The names a branch changed since `mark`, its changes taken back.
    OutOfScopeChanges takeOutOfScopeChanges(size_t mark);
    // After an if: each name a branch changed holds what the followed branch left, else what the other
    // left (no longer kept in the table).
    void mergeOutOfScope(const OutOfScopeChanges& followed, const OutOfScopeChanges& other);
    uint64_t slotClock = 0;  // counts the declarations that make a slot of their own
    std::map<const FunctionNode*, HelperSummary> helperSummaries;
    std::vector<HelperCall> helperCalls;
    const FunctionNode* currentHelper = nullptr;
    // The public function analysed, not one inlined from a library; null in a helper.
    const FunctionNode* currentPublic = nullptr;
    // For a name declared again that an earlier public function left on the alternate stack, in a public
    // function: records the error for code generation and gives true; the new declaration takes the name.
    bool leaveRedeclarationToGeneration(const VariableInfo& existing, const std::string& message,
                                        const SourceLocation& location);
    // Calls with several results where one value is taken, refused function by function.
    std::optional<SingleValueCheck> singleValues;
    // Answers of checkHelperCalls, by helper, parameter (and path); an entry under way counts as empty.
    std::multimap<const FunctionNode*, size_t> callsOf;    // by callee
    std::multimap<const FunctionNode*, size_t> callsFrom;  // by the helper they stand in
    std::map<std::pair<const FunctionNode*, std::string>, std::set<std::string>> readsMemo;
    std::map<std::tuple<const FunctionNode*, std::string, std::string>, bool> stackMemo;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> structFields;  // (field, type text)
    std::set<std::string> consumingOperations;
    bool hasErrors = false;
    // The value read next is given back by a lowercase return.
    bool givingBack = false;
    // The part read next is copied, not moved (`analyzeCopiedValue`).
    bool copyRead = false;
    // Accesses inside a run-time read whose whole was checked already: only the whole is judged.
    std::unordered_set<const ExprNode*> runTimeReadsInside;
    // Every error reported, a repeated one included: a check that runs only when the ones before it
    // found nothing counts these.
    size_t errorReports = 0;
    bool inIfElseBlock = false;
    // In a helper, the parameters whose values decide every if around the statement analysed: a name
    // given a value there holds a constant only where its call binds them to constants too. None inside
    // a branch of an if on data that no call decides.
    std::optional<std::set<std::pair<std::string, std::string>>> branchDeciders =
        std::set<std::pair<std::string, std::string>>{};
    bool inPrivateFunction = false;
    bool inLibraryFunction = false;
    // The table holds what the last private function left: its names are the helper's own.
    bool tableOfHelper = false;
    std::string currentFunction;
    std::map<std::string, int64_t> loopConstants;  // loop variable -> value of the iteration analysed
    // The values of the loops around the statement analysed in its function, outermost first: the run
    // of an if that its decision is written for.
    std::vector<int64_t> loopRun;
    // How many loop bodies enclose the statement analysed.
    int loopBodyDepth = 0;
    // The product of the turn counts of the loops around the statement analysed in its own function.
    uint64_t loopTurns = 1;
    std::set<std::string> deferredOwnershipParams;  // parameters of the private or library function analysed
    std::set<std::tuple<std::string, int, int, std::string>> givenWarnings;  // file, line, column, text
    // Knows every private and library function of the contract being analysed.
    ScriptEndDecision scriptEnds;
    bool helperChainTooDeep = false;
    // The loop just analysed ended the script in a turn before its last (refused there).
    bool loopEndedScript = false;
    // The last answer of alwaysEndsScript came from a chain too deep to follow, not from the code.
    bool endsScriptUnknown = false;
    std::set<std::tuple<std::string, int, int, std::string>> givenErrors;    // the same for errors
    std::set<std::tuple<std::string, int, int>> outsideAccesses;  // positions already reported outside their array
};
