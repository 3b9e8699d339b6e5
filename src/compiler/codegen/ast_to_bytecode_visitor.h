#pragma once
// The code generator: walks the analysed contract once, emits script instruction texts into the
// converter's instruction buffer and models both script stacks in a kav::Scope, so that every value
// is addressed by its depth. Its operations are split over several source files, one per construct
// of the language (ast_to_bytecode_*.cpp).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "symbols/scope.h"
#include "compiler/codegen/generation_bounds.h"
#include "compiler/analysis/collect_symbols_visitor.h"
#include "compiler/analysis/constant_folder.h"
#include "compiler/analysis/pre_analysis_visitor.h"
#include "compiler/analysis/script_end_decision.h"
#include "debugger/info/debug_info.h"
#include "debugger/info/debug_info_generator.h"
#include "diagnostics/error_manager.h"
#include "driver/bytecode_result.h"
#include "parser/ast.h"
#include "support/set_while.h"
#include "support/journaled_map.h"

// Generation went deeper than ASTToBytecodeVisitor::kMaxGenerationDepth. Reported once where it
// happened; the calls and statements around it pass it on without reporting it again.
class GenerationDepthError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ASTToBytecodeVisitor : public ASTVisitor {
public:
    // One array of structs as run-time indexing sees it.
    struct StructArrayInfo {
        long long elementSlotCount = 0;  // leaf slots per element
        long long basePosition = -1;     // depth of element 0's first slot, minus 1 for the index on top
        std::unordered_map<std::string, long long> slotOffsets;  // relative slot name to its place
        std::string elementType;
    };

    ASTToBytecodeVisitor(kav::BytecodeGenerator& generator, const std::string& sourceFilePath);
    ~ASTToBytecodeVisitor() override;
    ASTToBytecodeVisitor(const ASTToBytecodeVisitor&) = delete;
    ASTToBytecodeVisitor& operator=(const ASTToBytecodeVisitor&) = delete;

    // ---- the visitor slots ----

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

    // ---- positions (ast_to_bytecode_visitor.cpp) ----

    // The node's position of origin, else its position in the import-expanded text with no file.
    SourceLocation getNodeLocation(const ASTNode& node) const;
    // A warning, given once per position and text: a statement that loops unroll or helpers inline
    // runs many times but is one place in the source. `logged` is the log line (the message when empty).
    void warnOnce(const std::string& message, const SourceLocation& location, const std::string& logged = "");
    qel_debug::SourceLocation extractDebugLocation(const ASTNode& node, const std::string& fileName) const;
    // Every instruction emitted from now on carries this node's position.
    void setCurrentLocationForGenerator(const ASTNode& node);

    // ---- member placeholder lengths (ast_to_bytecode_placeholders.cpp) ----

    void collectSelfPlaceholderLengths(const ContractNode& contract);
    void collectSelfPlaceholderLengthsFromStmt(const StmtNode* statement,
                                               const std::unordered_map<std::string, std::string>& parameterTypes);
    // "self" followed by ".field" per field access, or nothing.
    std::optional<std::string> extractSelfPath(const ExprNode* expression) const;
    static std::optional<unsigned> fixedByteLengthFromType(const std::string& type);
    // Writes each member's byte length into its placeholder name; throws for a member without one.
    std::string appendSelfPlaceholderLengths(const std::string& script, const ASTNode& node) const;

    // ---- function definitions (ast_to_bytecode_functions.cpp) ----

    void findAllReturnNodes(const StmtNode* statement, std::vector<ReturnNode*>& returns) const;
    // Empties the model and every record the functions before kept by name; the alternate stack and
    // what the contract as a whole keeps (its helpers, its members, the script's bounds) stay.
    void startPublicFunction();

    // ---- calls (ast_to_bytecode_calls.cpp) ----

    void visitCall(CallNode& node);
    void visitMethodCall(MethodCallNode& node);
    // The receiver of a method call, evaluated. `fresh` tells a value the receiver's expression has just
    // computed (x.Clone(), a + b), which lies on top of the stack and nothing else owns: a clone of it is
    // the value itself; it is taken off the model as every receiver is.
    std::optional<kav::StackElement> processMethodCallObject(const MethodCallNode& node, bool& fresh);
    void processGenericFunctionCall(const std::string& name, const std::vector<std::unique_ptr<ExprNode>>& arguments,
                                    ExprNode& node, std::optional<kav::StackElement> receiver);
    // MultiSig and MultiSigVerify (ast_to_bytecode_multisig.cpp): the signatures and the keys, each an
    // array literal or an array variable, in the opcode's layout; any other shape is refused.
    void generateMultiSig(const std::string& name, const std::vector<std::unique_ptr<ExprNode>>& arguments,
                          ExprNode& node, bool methodCall);
    // Marks the arguments' slots as kept; one that is on neither stack is reported at `location`, named
    // as its expression in `nodes` writes it.
    void keep(const std::vector<kav::StackElement>& arguments, const SourceLocation& location,
              const std::vector<std::unique_ptr<ExprNode>>* nodes = nullptr);

    // ---- argument evaluation and placement (ast_to_bytecode_calls.cpp, ast_to_bytecode_inlining.cpp) ----

    std::vector<kav::StackElement> processArguments(const std::vector<std::unique_ptr<ExprNode>>& arguments,
                                                    int expectedCount, const std::string& name);
    // An argument that takes a part an earlier argument of the same call names (`Cat(r.c.b, r.c)`, a
    // struct passed whole to a helper after its field) uses that value twice: said at the argument, as
    // when the part was moved by a statement before.
    void refuseArgumentTakingEarlier(const std::vector<std::string>& earlier, const ExprNode& argument,
                                     bool toHelper);
    // With the argument expressions (`nodes`), an argument that cannot be placed is reported at its
    // own position, in the source's words.
    void adjustStackToMatch(const std::vector<kav::StackElement>& arguments,
                            const std::vector<std::unique_ptr<ExprNode>>* nodes = nullptr);
    void processArgsToTop(const std::vector<kav::StackElement>& arguments,
                          const std::vector<ParameterInfo>& parameters,
                          const std::vector<std::unique_ptr<ExprNode>>* nodes = nullptr,
                          const FunctionNode* function = nullptr);

    // ---- private function inlining (ast_to_bytecode_inlining.cpp) ----

    void privateFunctionResolution(FunctionNode& function, const std::vector<kav::StackElement>& arguments);
    // A struct parameter's parts that are more than the name of one slot: an eight-byte-number array
    // or an inline record its argument holds whole is cut under the parameter's names when the body
    // reads an element or a field, as the argument's would be; one cut already has its pieces bound
    // one by one. `pairs` holds the parameters' aliases, each part to its argument's slot.
    void bindPartsHeldWhole(std::vector<std::pair<std::string, std::string>>& pairs);
    void cleanupFunctionParameters(const FunctionNode& function);
    void cleanupBasicParameter(const std::string& name);
    void cleanupStructParameter(const std::string& name, const std::string& structType);
    void leaveStructParameter(const std::string& name, const std::string& structType);
    // A call of a private function whose body is being inlined around it would be inlined without end.
    void refuseRecursiveInlining(const FunctionNode& function, const ExprNode& call) const;
    // True when the statement, wherever it runs, calls a private or library function whose body
    // always ends the script (an expression it always evaluates holds such a call).
    bool statementCallsHelperThatEndsScript(const StmtNode& statement) const;

    // ---- loops (ast_to_bytecode_loops_returns.cpp) ----

    // Binds the loop variable to the next value when it is a constant without a slot; false (and
    // nothing changed) in every other state.
    bool rebindLoopConstant(const ForNode& loop, int64_t value);

    // ---- statements and blocks (ast_to_bytecode_statements.cpp) ----

    void executeStatements(const std::vector<std::unique_ptr<StmtNode>>& statements);
    // Where a diagnostic about the statement points: its own position, or for a statement that has
    // none (a plain assignment, an expression statement, a block) that of its target or content.
    SourceLocation statementLocation(const StmtNode& statement) const;
    // The position of the first code a statement generates (a loop's is its body's first statement's);
    // none when it has no position or generates nothing.
    std::optional<qel_debug::SourceLocation> leadingPosition(const StmtNode& statement) const;
    // The position of the statement that runs last in a statement (a block's last statement, a loop
    // body's last one); an if is its own. None when nothing in it has a position.
    std::optional<qel_debug::SourceLocation> trailingPosition(const StmtNode& statement) const;
    // Script only, for the few places whose model moves differ from the script's (see the paired
    // operations below for everything else): bring the element at `depth` to the top, moving or
    // copying it; the caller updates the model.
    void emitRoll(long long depth);
    void emitPick(long long depth);
    // Replace the element at depth `target` with a copy of the one at depth `value` (they differ),
    // which stays where it is; the caller updates the model.
    void emitCopyOver(long long target, long long value);
    // Remove the element at `depth` from the script: OP_DROP, OP_NIP, or a roll and OP_DROP; the
    // caller updates the model.
    void emitDropAt(long long depth);

    // Tells the debug recorder where the current function's names lie here, where script and model
    // agree; `line` is that of the statement beginning here (0 elsewhere). Nothing is asked of the
    // model when no record is kept.
    void recordPlaces(uint32_t line = 0);
    // The name (or the variable a field or element path belongs to) may hold another value than its
    // slot or constant now: the next record asks where it lies.
    void touchName(const std::string& name);
    // After Delete: a name, field or element it took away holds nothing, a constant neither.
    void forgetDeletedConstants(const std::vector<std::unique_ptr<ExprNode>>& arguments);
    // Where a name lies in the model: its slot (counted from the bottom of the main stack), its
    // compile-time constant, or gone (moved, used up, on the alternate stack, different per branch).
    // A struct or an array lies where its leaf nearest the top does.
    qel_debug::VariablePlace placeOf(const std::string& name);

    // ---- script and model in step (ast_to_bytecode_statements.cpp) ----
    // Each of these emits its instructions and applies their effect to the modelled main stack at
    // once; code generation moves values through them, so script and model cannot drift apart.
    // Depths count from the top (0 is the top).

    // Emits a push of `pushText` and models `slot` on top.
    void pushValue(const std::string& pushText, kav::StackElement slot);
    // emitRoll: the slot at `depth` moves to the top.
    void rollToTop(long long depth);
    // emitPick: a copy of the slot at `depth` goes on top, under the same name.
    void pickToTop(long long depth);
    // OP_SWAP: the two top slots change places.
    void swapTop();
    // OP_DROP: the top slot is gone.
    void dropTop();
    // emitDropAt: the slot at `depth` is gone, those above it keep their order. With `forgetName`
    // its name also leaves the record of names the block pushed; without it the record is left to
    // its owner (a slot the block did not push itself).
    void dropValueAt(long long depth, bool forgetName = true);
    // The slot at `target` takes a copy of the one at `value` (they differ), which stays: in place
    // where that is shortest, otherwise the copy goes on top and the slot's entry moves up with it.
    void copyIntoSlot(long long target, long long value);
    // A new value the script holds on top, which the model does not, replaces the slot at `depth`:
    // the script drops the old value under it, and the slot's entry moves up to stand for the new one
    // under the name it had.
    void replaceSlotWithTop(long long depth);
    // An opcode, or an operator's script, that takes `pops` values off the top and leaves
    // `results` there (first deepest).
    void applyOpcode(kav::BytOpcode opcode, size_t pops, const std::vector<kav::StackElement>& results);
    void applyScript(const std::string& script, size_t pops, const std::vector<kav::StackElement>& results);

    // ---- conditionals (ast_to_bytecode_conditionals.cpp) ----

    bool blockContainsReturn(const StmtNode* statement) const;
    // True when the script always ends within the statement: an uppercase Return as the last
    // statement, an if/else whose two branches both end it, or a call of a helper whose body ends it.
    bool statementEndsScript(const StmtNode* statement) const;

    // ---- operators (ast_to_bytecode_operators.cpp) ----

    void visitOperator(OpNode& node);
    // The number an operator has while compiling when all its operands are constants (names, fields and
    // elements holding numbers, a helper's parameter bound to one), as the ownership analysis computes
    // it; none when any operand is the script's, is the variable of a loop being unrolled, or the
    // arithmetic leaves 64 bits.
    std::optional<int64_t> foldedOperator(const OpNode& node);
    // The variables of the loops being unrolled, each with the depth of the inlined body it belongs to.
    std::vector<std::pair<size_t, std::string>> unrolledLoopVariables;

    // ---- literals and identifiers (ast_to_bytecode_expressions.cpp) ----

    void visitLiteral(LiteralNode& node);
    kav::BytecodeType inferLiteralType(const LiteralNode& node) const;
    void reportTypeError(const std::string& context, kav::BytecodeType type, const std::string& value) const;
    void visitIdentifier(IdentifierNode& node);
    // The value a parameter of an inlined body is bound to when its argument had no slot: a member
    // placeholder ("<self.owner>") or a compile-time value's push ("0x57").
    std::optional<std::string> boundValue(const std::string& name) const;
    // The value known at compile time that a name (a variable, a field or element path, a parameter)
    // stands for, as a pending push with its type: the value its parameter is bound to, or its
    // fixed-area entry. A slot of that name counts as holding the value only when it was written with
    // it (holdConstantInTopSlot); any other slot of the name is its value.
    std::optional<kav::StackElement> knownValue(const std::string& name) const;
    // The number an expression has while compiling: a number literal, a name whose known value is a
    // number's push (a loop variable, a constant), and arithmetic over them as folding computes it.
    // `overflow` is set when that arithmetic leaves the signed 64-bit range.
    std::optional<int64_t> compileTimeNumber(const ExprNode* expression, bool& overflow) const;
    // The number a name's known value is, when that value is a number's push.
    std::optional<int64_t> knownNumber(const std::string& name) const;
    // The name's slot or value is written: its compile-time value, under its own name and under the
    // slot name it reaches through an alias, is forgotten.
    void forgetKnownValue(const std::string& name);
    // The slot on top was just written with the constant `value` and stays on the stack (a branch's
    // write of an outer slot): it keeps that value's data and the value is known at compile time, so
    // reads in the branch take the constant and leave the slot for the branches to meet on.
    void holdConstantInTopSlot(const kav::StackElement& value, bool takeType);
    std::optional<std::string> extractIdentifierName(const ExprNode* expression) const;

    // ---- declarations (ast_to_bytecode_declarations.cpp) ----

    void validateDeclaredType(const std::string& context, const std::string& declaredType,
                              const kav::StackElement& value, const ASTNode& node, bool isArrayType) const;
    bool isTypeCompatible(const std::string& declaredType, const kav::StackElement& value, bool isArrayType) const;

    // ---- assignment (ast_to_bytecode_assignment.cpp) ----

    void validateRebinding(const std::string& name, const AssignNode& node);
    bool checkExpressionContainsVariable(const ExprNode& expression, const std::string& name) const;

    // ---- destructuring (ast_to_bytecode_destructure.cpp) ----

    void visitDestructureAssign(DestructureAssignNode& node);

    // ---- composite assignment (ast_to_bytecode_composite.cpp) ----

    void applyLeafFieldAssignment(const std::string& slot, const std::string& slotType, const kav::StackElement& value,
                                  const ASTNode& node);
    bool tryHandleStructBraceAssignment(const AssignNode& node, const std::string& name, const BraceExprNode& braces);
    bool tryHandleArrayDefAssignment(const AssignNode& node, std::string name, ArrayDefNode& arrayDef);
    bool transferCompositeIdentity(const std::string& from, const std::string& to);
    // Writes entries[i] into slots[i], every entry reading the slots as they were before the list;
    // `missing` reports (and throws for) entry i leaving no value.
    // Generates one entry of a list; nothing when it is absent or left no value.
    std::optional<kav::StackElement> generateEntry(ExprNode* entry);
    void placeListEntries(const AssignNode& node, const std::vector<std::pair<std::string, std::string>>& slots,
                          const std::vector<ExprNode*>& entries, const std::function<void(size_t)>& missing);
    // A brace list or array literal assigned to a part of a composite (q.p = {a, b}, ps[0] = {a, b},
    // r.a = [c, d]); `target` is the part's reference.
    void assignListToPart(const AssignNode& node, const kav::StackElement& target);
    // A whole struct or array value assigned to a part of a composite (ps[0] = q), leaf by leaf.
    void assignWholeValueToPart(const AssignNode& node, const kav::StackElement& target,
                                const kav::StackElement& value);
    // A whole struct or array value assigned to a variable of its type (best = a), leaf by leaf: the
    // value's slots become the variable's, whatever it held. False when the variable is no such value.
    bool assignWholeValueToVariable(const AssignNode& node, const std::string& name, const kav::StackElement& value);
    // `x: auto = a` for a struct or array a: x takes a's type and its leaves. False for any other value.
    bool declareWholeValue(const VarDeclNode& node, const kav::StackElement& value);
    // The value's leaves move into the variable's slots (`slots`, named below `name`); a constant leaf
    // is written as a constant.
    void moveLeavesInto(const std::string& name, const std::vector<std::pair<std::string, std::string>>& slots,
                        const std::string& valueName, const ASTNode& node);
    // Every leaf of the whole value `value` must have something to give the slot of `target` below it
    // (a stack value or a compile-time one); one that was consumed, lies on the alternate stack or
    // belongs to an element chosen at run time is reported at `location`, and generation ends.
    void requireLeaves(const SourceLocation& location, const ExprNode* valueNode, const ExprNode* targetNode,
                       const std::string& value, const std::string& target,
                       const std::vector<std::pair<std::string, std::string>>& slots);
    // Whether the variable, or a leaf of it, still holds a value on the main or alternate stack.
    bool holdsStackValue(const std::string& name);
    // The leaf slots of a struct or array value of `type` named `path`; none for any other type.
    // `existing`: the slots are already on the stack (a Delete lists them), so they need no room.
    std::vector<std::pair<std::string, std::string>> compositeSlots(const std::string& type, const std::string& path,
                                                                    bool existing = false);
    // A record for each leaf that has none, as a declared struct or array has them.
    void defineLeafRecords(const std::vector<std::pair<std::string, std::string>>& slots);

    // ---- whole-array element registry (ast_to_bytecode_whole_arrays.cpp) ----

    bool isWholeArrayElement(const std::string& name) const;
    std::optional<std::pair<unsigned, unsigned>> getWholeArrayInfo(const std::string& name) const;
    void registerWholeArrayElement(const std::string& name, unsigned count, unsigned elementByteSize);
    void unregisterWholeArrayElement(const std::string& name);
    void splitWholeArrayElement(const std::string& name);
    // `to` takes over the slot of `from` (reached under the name `held`): a uint64 array or an inline
    // record held whole stays one under the new name, to be cut when an element or field is read.
    void takeOverHeldWhole(const std::string& from, const std::string& held, const std::string& to);
    // A uint64 array or an inline record cut before and used whole here: its pieces are joined again
    // with OP_CAT into one slot of its name on top, and it is whole again. False, with nothing done,
    // when it is not such a value or a piece of it is no longer on the main stack.
    bool joinCutValue(const std::string& name);
    // A whole value bound or assigned leaf by leaf whose leaf was cut keeps it cut: each such leaf of
    // `slots` (named below `target`) gives way to one slot per piece, and `cut` lists the pair (the
    // target's leaf, the value's leaf). Leaves not cut, or with a piece gone, stay as they are.
    std::vector<std::pair<std::string, std::string>> cutLeavesApart(
        const std::string& value, const std::string& target,
        const std::vector<std::pair<std::string, std::string>>& slots,
        std::vector<std::pair<std::string, std::string>>& cut);
    // The target's leaf is cut as the value's leaf is: its old whole slot goes, and its record names
    // the pieces (the elements of a uint64 array, the fields of an inline record).
    void dropWholeLeaf(const std::string& target);
    void recordCutLeaf(const std::string& target, const std::string& source);
    // `name` becomes an inline record of `record`'s fields, held whole or cut into them, whatever it was.
    void defineRecordNamed(const std::string& name, kav::CompoundTypeInfo record, bool cut);
    // `name` becomes a uint64 array of `count` elements, cut into them, unless it is an array already.
    void defineCutArray(const std::string& name, unsigned count);
    // The pieces a uint64 array or an inline record was cut into, first piece first, when it has no
    // slot of its own and every piece lies on the main stack or holds a constant; none otherwise.
    std::vector<std::string> cutPiecesOnStack(const std::string& name);
    // The constant a piece given one holds, where it has no slot of its own.
    std::optional<kav::StackElement> constantPiece(const std::string& piece) const;
    // A piece comes up on top: its slot rolled up, or its constant pushed into a slot of its name.
    void bringPieceUp(const std::string& piece, const std::string& type);
    // A cut value copied with .Clone(): copies of its pieces joined on top into one value, marked
    // joined; the value keeps its pieces. False, with nothing done, when `name` holds no such value.
    bool cloneCutValue(const std::string& name);
    // The slots a part of a struct (a uint64 array field, an inline record field) takes when the cut
    // value `value` is stored whole into it, first piece first; none when the value is no cut value of
    // the part's shape.
    std::vector<kav::StackElement> piecesForPart(const std::string& part, const std::string& value);
    // `part = value` for such a cut value: the part's old value goes and copies of the value's pieces
    // become its pieces, so its elements or fields read as the value's. False, with nothing done,
    // when piecesForPart gives none.
    bool storeCutValueInPart(const std::string& part, const std::string& value);
    // The old value of a name or part goes: its whole slot, or the pieces it was cut into.
    void dropOldValueOf(const std::string& name);
    // A name cut into pieces takes a new value whole: its pieces go, all but the slot of `value` (a
    // piece given back to the name, `x = x[0]`). `above` values the model does not hold lie on them.
    void dropCutPiecesOf(const std::string& name, const std::string& value, long long above);
    // Copies of `pieces` picked on top under the names of `slots`, first piece first.
    void pickCopiesOfPieces(const std::vector<std::string>& pieces, const std::vector<kav::StackElement>& slots);
    // `name = value.Clone()` (or its declaration) for a cut value: the name takes copies of the pieces,
    // kept apart, so its elements or fields read as the value's. False, with nothing done, when the
    // value is no .Clone() of a cut value.
    bool bindCopyOfCutValue(const std::string& name, const ExprNode& value);
    // The copy made by .Clone() of an inline record (held whole, or cut and copied from its pieces) is
    // a record of the same fields.
    void recordCopyOfInlineRecord(const kav::StackElement& source, const std::string& copy);
    // `slot`, a leaf that just took the value of `valueName`, holds that inline record whole.
    void holdInlineRecordWhole(const std::string& slot, const std::string& valueName);
    // A value joined from pieces is never cut again: a piece written after the cut may have any size,
    // so cutting the joined bytes by the declared sizes could give other pieces. Its slot carries
    // kJoinedData as data, through renames and moves; copies of it are marked the same.
    static constexpr const char* kJoinedData = "~joined";
    // A piece cut by the declared sizes and not written since carries kCutPieceData: joined again from
    // such pieces only, a value cut again gives the same pieces. A write of a slot (a copy into it, a
    // result put in its place) leaves kWrittenData, or kJoinedData for a joined value.
    static constexpr const char* kCutPieceData = "~piece";
    static constexpr const char* kWrittenData = "~written";
    // The data a slot written with a copy of `value` (the value's own slot data) carries.
    static const char* writtenSlotData(const std::string& value) {
        return value == kJoinedData ? kJoinedData : kWrittenData;
    }
    // Delete of a cut value leaves its pieces where they lie (the script drops nothing); they carry
    // kDeletedPieceType as type, so that the views read the value as deleted.
    static constexpr const char* kDeletedPieceType = "~deleted";
    void markDeletedPieces(const std::string& path);
    // A name the source used up whose bytes the script leaves where they lie (sized by Size, copied
    // into a part): its slot's type gets kUsedUpPrefix in front, so that the views read it as used up,
    // until the name is given a value again.
    static constexpr const char* kUsedUpPrefix = "~used:";
    void markUsedUp(const ExprNode& source, const std::string& slot);
    void clearUsedUp(const std::string& name);
    static bool isUsedUpSlot(const kav::StackElement& slot);
    // No slot holds kJoinedData until a first join: the checks for it stay free until then.
    bool joinedAnyValue = false;
    bool holdsJoinedValue(const std::string& name);
    // The slot at this depth was written with `value`'s data: a copy of a joined value is joined too,
    // anything else a written slot (no piece left as it was cut).
    void markWritten(long long depth, const std::string& value);
    void refuseCutOfJoined(const std::string& name, const SourceLocation& location);
    // The expression that a declaration or an assignment to a plain name binds, and the base of the
    // index or field access being generated: a cut value there keeps its pieces.
    const ExprNode* cutValueKeptAt = nullptr;
    // The arguments of the Delete or Keep being generated, which keep cut values as they are too.
    const std::vector<std::unique_ptr<ExprNode>>* cutValuesKeptIn = nullptr;
    bool keepsCutValue(const ExprNode& node) const;

    // ---- array declarations and literals (ast_to_bytecode_arrays.cpp) ----

    void visitArrayDecl(ArrayDeclNode& node);
    void visitArrayDef(ArrayDefNode& node);
    void visitBraceExpr(BraceExprNode& node);

    // ---- field and index access (ast_to_bytecode_access.cpp) ----

    void visitFieldAccess(FieldAccessNode& node);
    // Cuts the inline record `objectName` into one slot per field, if it is still one byte string on
    // the main stack.
    void cutInlineRecord(const std::string& objectName);
    bool isStructArrayFieldSubfield(const std::string& name) const;
    // A field of a struct-array element whose index is known only at run time: the reference stands
    // for the depth computed on top of the stack.
    bool isRunTimeElementField(const std::string& name) const;
    // A field of a struct-array element chosen by a run-time index stands for the depth computed on
    // top, not for a slot: only .Clone() can consume it. Any other consumer reports it and throws.
    void refuseRunTimeElement(const std::string& name, const ASTNode& value) const;
    // A value the model finds no slot for on the main stack, refused by its cause where it has one: a
    // field of an element chosen at run time, a value set aside, a whole struct or array. Returns when
    // none applies, for the caller's own message.
    void refuseMissingValue(const std::string& name, const ASTNode* at);
    // The first piece of a value cut into pieces that is on no stack and holds no constant (moved
    // away); none when `name` has a slot of its own or is no such value.
    std::optional<std::string> consumedPieceOf(const std::string& name);
    // `target = value` where a piece of the cut value was moved away: the part is named.
    void refuseConsumedPiece(const std::string& value, const std::string& target, const SourceLocation& location);
    // The type a name's own slot carries (a whole uint64 array's); "" without a slot.
    std::string slotTypeOf(const std::string& name) const;
    // A uint64 array (of type `type`) given one of another size, or its copy: a type mismatch.
    void refuseUint64ArrayOfOtherSize(const std::string& type, const std::string& shownTarget, const ExprNode& value,
                                      const SourceLocation& location);
    // A name (a part of one) whose declaration gave it no value, read where no path gave it one.
    void refuseDeclaredWithoutValue(const std::string& name, const SourceLocation& location);
    // Delete of a struct-array element, or of a part of one, chosen by a run-time index: refused.
    void refuseRunTimeDelete(const std::string& name, const ExprNode& value) const;
    // A whole struct or array used where one value is taken (an operand, an argument of an opcode or
    // builtin): refused as such, at the value.
    void refuseWholeComposite(const std::string& name, const ExprNode* value) const;
    // Whether the path lies in a struct-array element chosen by a run-time index whose depth lies on
    // top of the stack, not yet turned into the depth of one of its slots.
    bool runTimeElementDepthOnTop(const std::string& path) const;
    // Turns the element's depth on top into the depth of the slot the path names, which then stands
    // for it; false when the path names no slot of the element.
    bool referToRunTimeElementSlot(const std::string& path, const SourceLocation& position);
    // A name (or a part of a whole struct or array) that SetAlt set aside is not on the main stack
    // until SetMain brings it back: a use of it there is refused as such, at the value.
    void refuseSetAside(const std::string& name, const ExprNode* value);
    void refuseSetAside(const std::string& name, const SourceLocation& location);
    // SetMain of what is not on the alternate stack (never set aside, or taken off it by Delete).
    [[noreturn]] void refuseNotSetAside(const std::string& name, const SourceLocation& location);
    // Whether `path` is an element of an array of single values (not of structs) that `argument` indexes
    // by a constant: one slot, found or not by its label.
    bool isSingleValueElement(const ExprNode& argument, const std::string& path) const;
    // The refusal's text and hint when `name` is set aside so; nothing otherwise.
    std::optional<std::pair<std::string, std::string>> setAsideRefusal(const std::string& name);
    bool ensureStructArrayInfo(const std::string& arrayName, StructArrayInfo& info, const SourceLocation& location);
    void visitIndexAccess(IndexAccessNode& node);
    // Struct arrays a run-time index found with every slot in place, element 0 deepest: the stack
    // they lie on and the positions from its bottom of their deepest and highest slots. One stays
    // known while its stack reports no change at or below its highest slot, so an index in each turn
    // of a loop does not look at every slot of a wide array again. A helper's parameter array is found
    // through the aliases in force, so it stays known only while they do not change.
    struct StructArrayInPlace {
        const kav::OpStack* stack = nullptr;
        size_t lowest = 0;
        size_t highest = 0;
        uint64_t aliases = 0;
    };
    std::map<std::string, StructArrayInPlace> structArraysInPlace;
    bool structArrayKnownInPlace(const std::string& arrayName, const std::string& firstSlot, const std::string& lastSlot);
    void noteStructArrayInPlace(const std::string& arrayName, int64_t firstDepth, size_t slotCount);

    // ---- parameter flattening (ast_to_bytecode_parameters.cpp) ----

    std::vector<std::pair<std::string, std::string>> getStructFieldsExpanded(const std::string& structType,
                                                                             const std::string& prefix,
                                                                             const StructTable& structTable);
    void expandStructParameter(const std::string& name, const std::string& structType, const StructTable& structTable);
    void expandArrayParameter(const std::string& name, const std::string& type, const StructTable& structTable,
                              const SourceLocation& location);

    // ---- state ----

    kav::BytecodeGenerator& generator;
    std::shared_ptr<kav::Scope> scope;
    std::vector<int> statementPath;
    StructTable structs;
    std::map<std::string, FunctionNode*> privateFunctions;
    std::unordered_map<std::string, unsigned> selfPlaceholderLengths;
    // The members the constructor names ("self.owner" for `self.owner = owner`), whatever their type.
    std::set<std::string> selfMembers;
    // Whether the constructor was read: a function generated alone knows no members to check.
    bool membersKnown = false;
    // Names declared without a value (`x: int`, `xs: int[3]`, `p: P`): a read that finds no slot of
    // theirs says so.
    std::set<std::string> declaredWithoutValue;
    // The `self` of the member access being generated: `self` anywhere else is no value.
    const ExprNode* memberBase = nullptr;
    MemberPlaceholderUses memberPlaceholderUses;
    std::map<std::string, std::pair<unsigned, unsigned>> wholeArrayElements;
    ReturnNode* lastReturn = nullptr;
    ReturnNode* currentReturn = nullptr;
    std::string currentReturnType;
    // The debug recorder; null exactly when no source path was given. Every hook tests it.
    std::shared_ptr<qel_debug::DebugInfoGenerator> debugInfoGenerator;
    std::string sourceFilePath;
    // Compile-time values that the two branches of an if left different; reading one is an error
    // until the name is bound again.
    qel::JournaledMap<std::string, qel::Present> branchDivergentValues;
    // The target of the assignment being generated: a field or element of it whose value was moved
    // away still names its slot there, to receive the new value.
    const ExprNode* assignmentTarget = nullptr;
    // The names of values dead after the if whose branch block is about to be generated; the block
    // takes them on entry and drops their slots at its end.
    const std::vector<std::string>* pendingBranchDrops = nullptr;
    // The same for the names of outer variables the branch may give a slot that code after the if
    // reads: the block keeps those slots.
    const std::vector<std::string>* pendingBranchKeeps = nullptr;
    // Set with pendingBranchKeeps when the other branch goes on too: the two paths meet after the if.
    bool pendingBranchMeets = false;
    // Set when the block about to be generated is the kept branch of a decided if (see BlockNode).
    bool pendingDecidedBlock = false;
    // Set when the block about to be generated stands as a statement (a line indented deeper than the
    // one before): it drops nothing at its end, its names are the enclosing block's.
    bool pendingPlainBlock = false;
    // The slots (with their leaves) that a Delete removed, records and all: they are still parts of
    // their values, which may take a whole value again.
    std::unordered_set<std::string> deletedSlots;
    // The slots of fields and elements from before the if that its branches write: the branch block
    // keeps them, and where the paths meet gives a constant among them a slot at its end.
    const std::vector<std::string>* pendingBranchParts = nullptr;
    // What each branch moves to the top at its end, in this order, where the paths meet: the names from
    // before the if that a branch gives a whole value, then the written parts. So both paths leave them
    // alike, and an if in a loop does not pile the parts of earlier turns above a name it moves up.
    const std::vector<std::string>* pendingBranchRaised = nullptr;
    // Where both branches go on: a uint64 array or an inline record held whole on one path and cut on
    // the other is cut, or joined again, at the end of the else path, so that both leave it alike.
    // A value that cannot be joined again (a part of it moved away on the else path) is noted in
    // cutOnOnePath with the if's line: a later read of a part of it is refused with that cause. One
    // joined from pieces on the else path is never cut there: that is refused at the if.
    void meetWholeValues(const kav::SymbolTable& thenFinal,
                         const std::map<std::string, std::pair<unsigned, unsigned>>& wholeInThen,
                         const kav::SymbolRecords::CompoundMark& recordsBeforeIf, int ifLine,
                         const SourceLocation& ifLocation);
    std::map<std::string, int> cutOnOnePath;
    // Cut before an if for a branch that reads a part of it, which moved a part away: its other parts are
    // read as usual after the if, but not the value whole (`whole` asks for such a read).
    std::map<std::string, int> partGoneOnOnePath;
    void refuseCutOnOnePath(const std::string& name, const ExprNode* value, const SourceLocation& location,
                            bool whole = false);
    // Where the branches meet: a slot holding a value joined from pieces (or a piece written) on the
    // then path holds one after the if, whichever path ran, so it is never cut again by the declared
    // sizes (nor joined into a value that would be).
    void markJoinedOnEitherPath(const kav::SymbolTable& thenFinal);
    // A uint64 array or an inline record held whole that a branch of an if (one or both) reads an element
    // or field of, and code after the if may read, is cut before the if: both paths then leave it in the
    // same slots. Gives the values it cut.
    std::vector<std::string> cutWholeValuesBranchesRead(IfNode& node);
    // The slot path of a field or element that an assignment target names with constant indexes
    // (loop variables by the values given), as written; none for anything else.
    std::optional<std::string> partSlotName(const ExprNode* target, const std::map<std::string, int64_t>& loopValues);
    // The slot path an expression names: a variable, or a field or element with constant indexes.
    std::optional<std::string> namedSlot(const ExprNode* expression);
    // Of the part paths the branches of an if write, those of values from before the if.
    std::vector<std::string> partsHeldAcrossIf(const std::vector<std::string>& written);
    // At a branch's end: a helper's parameter (or a part of one) `name` still standing for the caller's
    // slot gives that slot (and a constant it holds) its own name, as a write of it does. False when the
    // name is no such alias.
    bool takeOwnName(const std::string& name);
    // Calls `visit` with every assignment and destructuring in the statement, through nested branches
    // and, once per value (which `loopValues` holds meanwhile), unrolled loops.
    using WriteVisit = std::function<void(const StmtNode&, const std::map<std::string, int64_t>&)>;
    static void forEachWrite(const StmtNode* statement, std::map<std::string, int64_t>& loopValues,
                             const WriteVisit& visit);
    // The slot names of the fields and elements the assignments in the statement write.
    void collectWrittenParts(const StmtNode* statement, std::map<std::string, int64_t>& loopValues,
                             std::vector<std::string>& parts);
    // Where the statement last writes each slot it writes (a variable, a destructuring target, or a field
    // or element as partSlotName names it).
    std::map<std::string, qel_debug::SourceLocation> givingAssignments(const StmtNode& statement);
    // The names a block's own statements declare (not those of blocks nested in it): its declarations,
    // and the names it destructures into that hold nothing yet.
    std::set<std::string> namesDeclaredIn(const BlockNode& block);
    // The names of the struct and array variables the assignments in the statement write whole
    // (best = a, best = {x, y}).
    void collectWholeWrites(const StmtNode* statement, std::set<std::string>& names);
    // The names of outer variables the if's branches give values that code after it reads, with the
    // leaf slots of each struct or array among them that a branch writes whole (`written`, as
    // collectWholeWrites finds them in both branches).
    std::vector<std::string> liveAfterBranchesWithLeaves(const IfNode& node, const std::set<std::string>& written);
    // Set while the branch block of an if whose other branch ends the script is about to be generated:
    // the script goes on from this branch alone, so the names it gives outer slots outlive it.
    bool pendingBranchKeepsNames = false;
    bool blockKeepsNames = false;
    // Where the closing code of the block about to be generated stands (the drops of what it leaves):
    // the if's position for a branch, the call's for an inlined helper's body. The block takes it on
    // entry; without one the closing code goes on at the position of the block's last code.
    std::optional<qel_debug::SourceLocation> pendingBlockEndPosition;
    // The position of the statement after the one being generated in its list; none for the last.
    std::optional<qel_debug::SourceLocation> nextStatementPosition;
    // The block being generated, and the body of the public function being generated.
    const BlockNode* currentBlock = nullptr;
    const StmtNode* publicBody = nullptr;
    // A slot that a declaration or assignment in a nested block (a branch, a helper's body) takes over
    // from outside it becomes that block's own name, dropped at its end unless kept.
    void claimForBlock(const std::string& name);
    // How many branches of ifs enclose the code being generated.
    int branchDepth = 0;
    // Whether a compile-time value written to the slot at `depth` must stay on the stack: inside a
    // branch, a slot from outside it is where the other branch has its value after the if too.
    bool keepsSlotForBranch(long long depth);
    // Where both branches go on and the else-branch left the then-branch's slots in another order,
    // rolls them into that order.
    void orderLikeThenBranch(const kav::SymbolTable& thenFinal);
    // Where both branches go on: a slot that only one branch holds is made gone on both paths. Returns
    // the names to drop once the branches meet.
    std::vector<std::string> balanceBranchSlots(const kav::SymbolTable& thenFinal);
    // In a helper, where the branches keep other values or the same in other orders: both paths' kept
    // values become the call's result slots by their place in the order.
    void keepResultsInOneOrder(kav::SymbolTable& thenFinal);
    // Whether every slot of the stack has a name and no two the same. Asked where the paths of each if
    // meet: a stack that shares its slots with the one asked before costs only what differs from it.
    bool slotNamesDistinct(const kav::OpStack& stack);
    // Whether two stacks hold slots of the same names in the same order; reads only where they may differ.
    static bool slotNamesAlike(const kav::OpStack& a, const kav::OpStack& b);
    std::optional<kav::OpStack> distinctNamesStack;  // the stack asked last, sharing its slots
    bool distinctNamesAnswer = false;

    // One entry per private function whose body is being generated in place, innermost last.
    struct InlineFrame {
        const FunctionNode* function = nullptr;
        // The aliases of the caller, in force again when the call is done.
        kav::AliasPairs callerBindings;
        // Kept names recorded before the body ran; those after it are the body's.
        size_t keepBase = 0;
        // The first result slot number the body's own values take: a kept result slot from before (an
        // argument the caller computed, given on through a parameter) is no fresh result of the call.
        long long firstResultId = 0;
        // Slots (argument or local) that the body kept: its results, never dropped with the parameters.
        std::vector<std::string> keptSlots;
        // How many branches of ifs enclosed the call: a `return` inside more is in a branch of the body.
        int branchDepth = 0;
        // The slots a `return` inside a branch of the body leaves its values in, by their place in the
        // list it returns: every path puts its own value in the same slot, the call's result.
        std::vector<std::string> branchResults;
        // The ifs of the body that this call decided by the constants it passes.
        std::map<const IfNode*, IfRun> decidedIfs;
        // Struct parameters bound where their arguments lie: what the body leaves of them stays there.
        std::vector<std::string> leftInPlace;
    };
    // The struct arguments processArgsToTop left where they lie, for the call being inlined.
    std::vector<std::string> argumentsLeftInPlace;
    // Names of slots a helper left behind where they lie: no name of the source reaches them.
    size_t slotsLeftBehind = 0;
    // A plain parameter of the helper being inlined whose name still stands for its argument.
    bool isBoundHelperParameter(const std::string& name) const;
    // The declared type of such a parameter: what its value is inside the body, whatever its argument's
    // slot says; "" for any other name.
    std::string boundParameterType(const std::string& name) const;
    // The declared type of a struct parameter of the helper being inlined that has no record of its
    // own yet (its slots still stand for its argument's, or a Delete removed them); "" otherwise.
    std::string boundStructParameterType(const std::string& name) const;
    // The leaves of such a parameter when `path` lies in one, whether or not its argument still holds
    // them; empty otherwise.
    std::unordered_set<std::string> parameterLeavesOf(const std::string& path);
    // The type of the value a slot path names (`slotPathType`), and what it is as one value
    // (`wholeCompositeKind`), a helper's struct parameter with no record of its own taken at its
    // declared type.
    std::string pathTypeOf(const std::string& path) const;
    std::string compositeKindOf(const std::string& name) const;
    // Drops what is left of such a parameter's argument and ends its binding, so that the value the
    // parameter is given next becomes its own.
    void takeOwnValueOfParameter(const std::string& name, const std::string& valueName);
    std::vector<InlineFrame> inlineFrames;
    // Where a `return` inside a branch of a helper's body leaves the value of its `position`-th name.
    std::string branchResultSlot(size_t position);
    // For each if in a helper's body, its parameters that no code after the if reads (in the body);
    // computed once per helper.
    std::unordered_map<const FunctionNode*, std::unordered_map<const IfNode*, std::vector<std::string>>>
        parametersDeadAfterIf;
    const std::vector<std::string>& helperParametersDeadAfter(const IfNode& node);
    // Which statements always end the script, over the private functions recorded so far; the
    // ownership analysis asks the same decision.
    ScriptEndDecision scriptEnds;
    // The values of the loops unrolled around the statement generated, outermost first, in its own
    // function (inside a helper's body, the helper's loops only): the run of an if whose branch the
    // ownership analysis decided for it (`IfNode::runs`).
    std::vector<int64_t> loopRun;
    // An if whose run the analysis decided: its kept branch alone, as plain statements.
    void generateDecidedIf(IfNode& node, IfRun run);
    // The code generated last always ends the script: set where a statement list ends with a statement
    // that ends it, as generated (an if that a call decided included), by an if whose branches both end
    // it and by a call whose inlined body ends it. What follows it is unreachable, and a branch that
    // ends it gives the code after its if nothing.
    bool scriptEnded = false;
    // The values the model knows for a condition's names, fields and elements while compiling.
    ConstantFolder::LeafValue modelledLeaf();
    // The lowercase `return` that lists a helper's results: the last statement of its body, looking
    // through a block and the kept branch of a decided if that ends it; null when there is none.
    const ReturnNode* finalReturnOf(const FunctionNode& function) const;

    // Generation recurses once per statement list and compound expression, and inlining continues
    // into the helper's body. One source nests at most 1000 levels (the parser's limit), so only a
    // chain of private function calls can go deeper than this; past it, generation stops with an
    // error instead of exhausting the stack.
    static constexpr size_t kMaxGenerationDepth = 2000;
    // The script one call of a private function inlines, the calls in its body included, takes at most
    // this many bytes. A chain of helpers that each call the next more than once multiplies the code
    // at every step; this stops it long before the time and memory it would take, and far above the
    // code of any one call a lock needs.
    static constexpr uint64_t kMaxInlinedBytes = 100000;
    // The call of a private function in code that is not itself inlined, while its inlining is under
    // way, and the script's bytes when it began.
    const ExprNode* inliningCall = nullptr;
    std::string inliningFunction;
    uint64_t inliningFrom = 0;
    // Refuses that call, at its position, once the script it inlined passes kMaxInlinedBytes.
    void checkInlinedSize();
    // The whole script is bounded as one call's is: a helper under the call's bound, called in every
    // turn of a loop, would otherwise grow it without end; and so are the statements generated.
    GenerationBounds bounds;
    uint64_t generatedStatements = 0;
    // When set, only the public functions numbered `first` to before `last`, in the contract's order,
    // are generated (one share of the contract on its own thread); the others are passed over, while
    // private functions are taken in wherever they stand, as they are for a whole run.
    struct PublicShare {
        size_t first = 0;
        size_t last = 0;
    };
    std::optional<PublicShare> onlyPublicFunctions;
    // Set when a public function of the share ended with a value on the alternate stack: the next one
    // would start with it there, which a share that begins there does not know.
    bool leftValueOnAlternateStack = false;
    // Public functions declaring a name an earlier one left on the alternate stack, found by the analysis:
    // the error is given when the function is reached, after those of the functions before it.
    std::map<const FunctionNode*, PreAnalysisVisitor::SetAsideRedeclaration> setAsideRedeclarations;
    // The statement of the function's own code (not of an inlined body) being generated: where the
    // whole script's bounds are reported.
    const StmtNode* ownStatement = nullptr;
    // Refuses the own statement once the statements generated pass the bound.
    void countGeneratedStatement();
    // Refuses the own statement once the script passes the bound.
    void checkScriptSize();
    // Reports the limit at `location` and throws GenerationDepthError.
    [[noreturn]] static void failNestedTooDeeply(const SourceLocation& location);
    // One level of generation for as long as it lives; `at` (may be null) is where an error points.
    class GenerationLevel {
    public:
        GenerationLevel(ASTToBytecodeVisitor& visitor, const ASTNode* at);
        ~GenerationLevel() { --visitor.generationDepth; }
        GenerationLevel(const GenerationLevel&) = delete;
        GenerationLevel& operator=(const GenerationLevel&) = delete;

    private:
        ASTToBytecodeVisitor& visitor;
    };

private:
    // Set when the constructor put its per-instruction callback into the buffer.
    bool installedDebugCallback = false;
    // Set by the last library call generated when it left no value (CheckSigVerify, SetAlt, ...):
    // such a call cannot stand as an operand or an argument.
    bool lastCallLeftNoValue = false;
    // The helper (and the name its final return lists) when that name stood on the alternate stack and
    // the call kept no value: a value taken from the call says so instead of finding nothing.
    std::pair<std::string, std::string> lastHelperValueSetAside;
    // How many values the last call generated left for its caller: an opcode function's or a
    // builtin's results, the values an inlined helper kept. A destructuring takes exactly these.
    size_t lastCallResultCount = 0;
    // Expressions whose every value is taken (a destructuring's value, an expression statement), and
    // those one name takes (a declaration's or an assignment's value): a helper's call that keeps
    // several values stands for one value nowhere else.
    std::unordered_set<const ExprNode*> valuesTakenWhole;
    std::unordered_set<const ExprNode*> valueBoundToOneName;
    // How many statements of blocks are being generated, one inside another: a call generated outside
    // any has no statement to say where its values go.
    size_t statementsOpen = 0;
    void refuseSeveralValuesAsOne(const ExprNode& call, const std::string& name);
    // True when the expression just generated is a call that left no value (refused at once when it
    // is a helper's whose final return lists a value on the alternate stack).
    bool leftNoValue(const ExprNode& expression) const;
    // The value the expression just generated, taken off the model; nothing when it was a call that
    // left none (the top slot then belongs to someone else) or the model is empty.
    std::optional<kav::StackElement> takeValueOf(const ExprNode& expression);
    // Generates the entries of a brace list or array literal one at a time and hands each entry's
    // operand element (none when it left no value) to `place` before the next entry is generated,
    // so no entry ever counts an earlier entry's reference or pending push as a stack slot. Stops
    // early when `place` returns false.
    void generateEntriesInPlace(const std::vector<std::unique_ptr<ExprNode>>& entries,
                                const std::function<bool(size_t, std::optional<kav::StackElement>)>& place);
    // Generates a brace list or array literal that stands as a plain expression.
    void generateListEntries(const std::vector<std::unique_ptr<ExprNode>>& entries);
    // True when an entry of a list reads a slot that an earlier entry of the same list writes
    // (entries[i] goes to slots[i]).
    bool listReadsWrittenSlot(const std::vector<std::pair<std::string, std::string>>& slots,
                              const std::vector<ExprNode*>& entries);
    // placeListEntries for such a list: every entry is generated first, then all slots take their
    // values at once.
    void assignEntriesTogether(const AssignNode& node, const std::vector<std::pair<std::string, std::string>>& slots,
                               const std::vector<ExprNode*>& entries, const std::function<void(size_t)>& missing);
    // Removes the slot at `modelDepth` from the model and its value, `scriptDepth` deep, from the
    // script (deeper than in the model when new values already lie on top of the script stack).
    void dropSlotAt(long long modelDepth, long long scriptDepth);
    // Instructions emitted so far: the whole script plus the statement being generated.
    uint32_t currentPc() const;
    // Drops what an expression statement left (a pending push costs nothing, a reference loses its
    // slot, a result is dropped).
    void discardOperand(const ExprNode& expression);
    // Product of the iteration counts of the loops being unrolled around the current statement.
    uint64_t enclosingLoopIterations = 1;
    // Set by a loop for the assignment that binds its variable to the next value: the compiler's
    // own rebinding, about which nothing is to be said. Read and cleared by that assignment.
    bool bindingLoopVariable = false;
    size_t generationDepth = 0;
    // Warnings given so far, by file, line, column and text.
    std::set<std::tuple<std::string, int, int, std::string>> givenWarnings;
    // The leaf paths of a struct or array, by its name and type, for the debug records: asked after
    // every statement that touches it, and an array of many thousand elements is costly to spell out.
    struct PlaceLeaves {
        std::unordered_set<std::string> paths;
        std::string last;  // the last leaf in declaration order, whose constant stands for the whole
        // Under the aliases of `aliasesAt` (a helper's parameter): the leaves bound to another name,
        // and the slot names they stand for.
        uint64_t aliasesAt = 0;
        bool aliasesKnown = false;
        std::unordered_set<std::string> aliased;
        std::unordered_set<std::string> targets;
    };
    std::unordered_map<std::string, PlaceLeaves> placeLeaves;
    // At the meeting of an if's branches: the slots one branch moved away, which the other holds and it
    // holds a stand-in for. A name with such a slot holds neither branch's value there.
    const std::vector<std::string>* standInSlots = nullptr;
    // The roots of the aliases in force, under the aliases of `boundRootsAt`: asked of every record.
    std::vector<std::string> boundRoots;
    uint64_t boundRootsAt = 0;
    bool boundRootsKnown = false;
    // The main stack the last debug record read, and its slots' names (the bottom first): the next
    // record reads again only the slots that stack changed since. The names view lasting copies, one per
    // text, which the debug records keep as long as they view them.
    const kav::OpStack* placesOf = nullptr;
    std::vector<std::string_view> placesSlots;
    std::shared_ptr<std::unordered_set<std::string>> placesNames;
};

// What an entry of the modelled stack (or an operand an expression handed on) stands for, told by
// its name alone:
// - PendingPush: script text ("0x05", "<self.owner>") not emitted yet; placing it emits the push,
//   forgetting it costs nothing.
// - ResultSlot: a value an expression computed, already on the script stack under a compiler name.
// - VariableReference: a name whose own slot, or compile-time value, is found by that name.
enum class ModelEntry { PendingPush, ResultSlot, VariableReference };
ModelEntry classifyEntry(const std::string& name);
// The id of a result slot's compiler name: ids grow with each value computed, so a slot whose id is
// at least the counter read before an expression was computed by that expression. -1 for any other name.
long long resultSlotId(const std::string& name);

// A contract member's placeholder: its path between angle brackets ("<self.owner>").
bool isMemberPlaceholder(const std::string& name);

// A node's position in the import-expanded text (no file, length 1); the ErrorManager maps it back
// to the file and line of origin.
SourceLocation expandedLocation(const ASTNode& node);

// The text with every name of the model in it as the source writes it: an element's index push
// ("xs[0x51]") as its number (xs[1]), a member's placeholder ("<self.owner>") as self.owner, a slot
// renamed while a helper's body runs ("x@1") as x, a computed value ("/CompilerPlaceholder_3/") as
// "a computed value". Diagnostics speak the source's words.
std::string inSourceWords(const std::string& text);

// What an expression reads as in the source; for an expression with no words of its own, the model's
// name for its value in source words.
std::string sourceWordsOf(const ExprNode* expression, const std::string& modelName);

// Reports a semantic error (in source words), logs it at ERROR and throws it as std::runtime_error:
// code generation cannot go on consistently after it.
[[noreturn]] void failSemantic(const std::string& message, const SourceLocation& location, const std::string& hint);

// The compound field a slot path names below a root value of a struct type, or null.
const StructFieldType* findCompoundTypeFieldInPath(const std::string& path, const std::string& rootType,
                                                   const std::string& rootName, const StructTable& structTable);

// True for a call (CallNode or MethodCallNode) other than Move, which yields its argument like a
// bare name: such a call leaves values of its own on the stack.
bool callLeavesOwnValues(const ExprNode* expression);

// True for the calls generateMultiSig handles.
bool isMultiSigCall(const std::string& name);

// True for a brace list or an array literal.
bool isNestedList(const ExprNode* entry);

// Each entry of a brace list or array literal fills one slot of `name`; a list inside it would leave
// several values where one is taken, so it is refused (reported and thrown).
void refuseNestedLists(const std::vector<std::unique_ptr<ExprNode>>& entries, const std::string& name,
                       const SourceLocation& location);
