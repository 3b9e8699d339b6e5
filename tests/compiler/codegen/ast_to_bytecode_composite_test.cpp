// Composite values: the leaf assignment table (each script replayed on the name-stack machine against
// the model), struct declarations with and without a brace list, brace lists and array literals
// assigned, first bindings that hand a value's slots, records and registrations to a new name, and
// the errors of each form with their exact texts and positions.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/analysis/collect_symbols_visitor.h"
#include "compiler/codegen/scripted_nodes.h"
#include "compiler/codegen/symbolic_replay.h"
#include "support/error_of.h"
#include "support/name_stack_machine.h"

using codegentest::CodegenTest;
using codegentest::CompiledCase;
using codegentest::compileSource;
using codegentest::expectCompiledAndReplayed;
using codegentest::joined;
using codegentest::pendingInstructions;
using codegentest::ScriptedExpr;
using codegentest::spaced;
using codegentest::structsOf;
using testsupport::errorOf;
using testsupport::mainOf;
using testsupport::NameStackMachine;

namespace {

using Names = std::vector<std::string>;

// The contract shared by every compiled case. Point flattens to two int slots (x, y); Seg flattens
// to three (p.x, p.y, q) because its Point field is written out flat; W holds an int and a
// uint64[2] field, which stays one slot with a whole-array registration of two eight-byte
// elements.
const char* const kStructs =
    "Contract C:\n"
    "    Struct Point:\n"
    "        x: int\n"
    "        y: int\n"
    "    Struct Seg:\n"
    "        p: Point\n"
    "        q: int\n"
    "    Struct W:\n"
    "        n: int\n"
    "        v: uint64[2]\n";
constexpr int kFirstStatementLine = 12;
// Hint shared by both rows that read a part set aside with SetAlt; only the message and the column
// differ between them.
const char* const kSetAsideHint =
    "SetAlt set it aside; until SetMain brings it back it cannot be read, cloned, moved, written or set aside again";

// Builds the whole program text. It hands kStructs, the parameter list and the statements to
// codegentest::functionSource, so every case compiles against the same struct definitions and the
// same first statement line.
std::string source(const std::string& parameters, const std::vector<std::string>& statements) {
    return codegentest::functionSource(kStructs, parameters, statements);
}

// Adds nothing to CodegenTest; the tests below rely on its per-test setup, and some of them still
// reset or clear the error records themselves.
class CompositeTest : public CodegenTest {};

// ---------------------------------------------------------------------------------------------
// One leaf

enum class Value { Constant, Result, Y, Itself, FixedName };

// The slot p.x receives a value. The machine names a computed value "NEW"; after the replay it holds,
// where the model has p.x, the value the script put there.
TEST_F(CompositeTest, LeafAssignmentTable) {
    // One row of the leaf table. It gives the main stack before the call, the kind of value
    // assigned, the script that must be emitted (bytes joined by spaces), the main stack
    // afterwards, the fixed-area data p.x must end with, and the name the replayed stack must show
    // where the model shows p.x.
    struct Case {
        const char* name;
        Names before;  // bottom first
        Value value;
        const char* script;
        Names after;
        const char* fixedData;  // p.x in the fixed area afterwards, or null
        const char* inScript;   // what the script holds where the model has p.x
    };
    // Each row fixes where p.x sits and what is assigned. For example, "constant, slot at 3"
    // starts from {p.x, a, b, c}: the old p.x is removed from under three slots, the constant goes
    // to the fixed area, and {a, b, c} remain. Rows without a p.x slot on the stack leave inScript
    // empty, because the renaming loop below never meets p.x.
    const Case cases[] = {
        {"constant, no slot", {"a"}, Value::Constant, "", {"a"}, "0x55", ""},
        {"constant, slot on top", {"a", "p.x"}, Value::Constant, "75", {"a"}, "0x55", ""},
        {"constant, slot at 1", {"p.x", "a"}, Value::Constant, "77", {"a"}, "0x55", ""},
        {"constant, slot at 3", {"p.x", "a", "b", "c"}, Value::Constant, "53 7a 75", {"a", "b", "c"}, "0x55", ""},
        {"computed, no slot: the result becomes the slot", {"a"}, Value::Result, "b0", {"a", "p.x"}, nullptr, "NEW"},
        {"computed, slot on top lies under the result", {"a", "p.x"}, Value::Result, "b0 77", {"a", "p.x"}, nullptr,
         "NEW"},
        {"computed, slot at 1", {"p.x", "a"}, Value::Result, "b0 7b 75", {"a", "p.x"}, nullptr, "NEW"},
        {"computed, slot at 2", {"p.x", "a", "b"}, Value::Result, "b0 53 7a 75", {"a", "b", "p.x"}, nullptr, "NEW"},
        {"variable, no slot: its slot is renamed", {"y", "a"}, Value::Y, "", {"p.x", "a"}, nullptr, "y"},
        // A copy written in place would walk past the slots above p.x: it comes up instead, and the old
        // value leaves from under it.
        {"variable on top, slot at 1: a copy, without a shortcut", {"p.x", "y"}, Value::Y, "76 7b 75",
         {"y", "p.x"}, nullptr, "y"},
        {"variable at 1, slot at 3", {"p.x", "a", "y", "b"}, Value::Y, "78 54 7a 75", {"a", "y", "b", "p.x"}, nullptr,
         "y"},
        {"variable at 3, slot at 1", {"y", "a", "p.x", "b"}, Value::Y, "6b 75 78 6c", {"y", "a", "p.x", "b"}, nullptr,
         "y"},
        {"the slot itself", {"a", "p.x"}, Value::Itself, "", {"a", "p.x"}, nullptr, "p.x"},
        // A name's compile-time value is written like the constant it is: the slot goes, the value is known.
        {"a name in the fixed area, slot on top", {"a", "p.x"}, Value::FixedName, "75", {"a"}, "0x57", ""},
        {"a name in the fixed area, no slot", {"a"}, Value::FixedName, "", {"a"}, "0x57", ""},
    };
    // Each row builds a fresh generator and visitor, so no script or scope state carries over from
    // the previous row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // Pushes every name as its own slot, bottom first, so c.before[0] is the deepest slot and
        // the last entry is the top.
        for (const auto& slot : c.before) v.scope->push(slot, "int", slot);
        // The record for p.x must exist before the call, which marks it initialized; its type and
        // value are left empty.
        v.scope->defineSymbol("p.x", "", "");
        // Gives the name k the fixed data 0x57. The FixedName rows assign k, and the assignment
        // must copy that data to p.x instead of emitting anything.
        v.scope->setFixed(kav::StackElement("k", "num", "0x57"));
        // Placeholder only; every enumerator of Value overwrites it in the switch below.
        kav::StackElement value("", "", "");
        switch (c.value) {
            case Value::Constant:
                value = kav::StackElement("0x55", "num", "0x55");
                break;
            case Value::Result:
                // The computed rows start the script with b0, which the replay machine is taught
                // below to treat as pushing NEW. The expected scripts of these rows therefore all
                // begin with b0.
                gen.emit("b0");
                // A compiler placeholder name is not a slot on the scope. That is what separates
                // these rows from the variable rows: the value is taken to be the result just
                // produced, and in the "no slot" row it becomes p.x on the stack.
                value = kav::StackElement("/CompilerPlaceholder_9/", "int", "93");
                break;
            case Value::Y:
                // Names y as the value. The Y rows place y on the stack at different depths; the
                // call must locate that slot and either rename it or copy it over p.x.
                value = kav::StackElement("y", "", "y");
                break;
            case Value::Itself:
                // Assigning p.x to itself: the "the slot itself" row expects no script and an
                // unchanged stack.
                value = kav::StackElement("p.x", "int", "p.x");
                break;
            case Value::FixedName:
                value = kav::StackElement("k", "", "k");
                break;
        }
        // The node supplies only a position; its children are null because
        // applyLeafFieldAssignment receives the target and value directly.
        const AssignNode node(nullptr, nullptr, 6, 9);
        v.applyLeafFieldAssignment("p.x", "int", value, node);

        // Only the instructions emitted by this row are compared, joined by spaces to match the
        // row's script text.
        const Names script = pendingInstructions(gen);
        EXPECT_EQ(spaced(script), c.script);
        EXPECT_EQ(mainOf(*v.scope), c.after);
        // The fixed area must hold p.x exactly when the row names fixed data. For the constant
        // rows and the fixed-name rows the data must also match, such as 0x57 copied from k.
        const auto fixed = v.scope->getFixed("p.x");
        EXPECT_EQ(fixed.has_value(), c.fixedData != nullptr);
        if (fixed && c.fixedData) {
            EXPECT_EQ(fixed->getData(), c.fixedData);
        }
        // Every path through the table, even one that emits nothing, must leave p.x initialized
        // and record no error.
        EXPECT_TRUE(v.scope->isSymbolInitialized("p.x"));
        EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());

        // The machine starts from the same names the scope was built from and then runs the
        // emitted script on them.
        NameStackMachine machine(c.before);
        // Mirrors the b0 emitted in the computed rows, so the replay has a NEW value where the
        // visitor has its placeholder result.
        machine.on(0xb0, [](NameStackMachine& m) { m.main.push_back("NEW"); });
        machine.run(joined(script));
        // Builds the model stack and swaps p.x for what the script should actually hold there. For
        // example, "computed, slot at 1" gives the model {a, p.x}, which becomes {a, NEW}. The
        // machine must end with that after dropping the old p.x from under a.
        Names replayed = mainOf(*v.scope);
        for (auto& slot : replayed) {
            if (slot == "p.x") slot = c.inScript;
        }
        EXPECT_EQ(machine.main, replayed);
    }
}

// Side effects of a leaf assignment that the table does not check: the block's list of new names,
// whole-array registrations, and the fixed area when a stack value takes over.
TEST_F(CompositeTest, LeafAssignmentBookkeeping) {
    {
        SCOPED_TRACE("a renamed slot that the block pushed is the block's to drop under its new name");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.scope->push("y", "int", "y");
        v.applyLeafFieldAssignment("p.x", "int", kav::StackElement("y", "", "y"), AssignNode(nullptr, nullptr));
        // y was pushed inside the current block and became p.x, so the block must list p.x. Its
        // clean-up then drops the slot by the name it now has.
        EXPECT_EQ(v.scope->current.newSymbols, Names{"p.x"});
    }
    {
        SCOPED_TRACE("a uint64[N] slot is a whole array after its assignment");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.scope->push("u", "uint64[3]", "u");
        v.applyLeafFieldAssignment("w.v", "uint64[3]", kav::StackElement("u", "", "u"), AssignNode(nullptr, nullptr));
        // The registration follows the target's type uint64[3]: three elements of eight bytes
        // each. The renamed slot u is now the only slot, under the name w.v.
        EXPECT_EQ(v.getWholeArrayInfo("w.v"), (std::pair<unsigned, unsigned>{3, 8}));
        EXPECT_EQ(mainOf(*v.scope), Names{"w.v"});
    }
    {
        SCOPED_TRACE("a computed value over a slot held in the fixed area: the stack slot wins");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // Starts with p.x held only as fixed data, with no stack slot.
        v.scope->setFixed(kav::StackElement("p.x", "num", "0x51"));
        v.scope->push("/CompilerPlaceholder_3/", "int", "93");
        // Pops the placeholder so the value is no longer on the scope, as after a computation. The
        // call must put it back as p.x and drop the stale fixed entry, so the name is not held in
        // two places.
        const auto value = v.scope->pop();
        v.applyLeafFieldAssignment("p.x", "int", *value, AssignNode(nullptr, nullptr));
        EXPECT_FALSE(v.scope->getFixed("p.x"));
        EXPECT_EQ(mainOf(*v.scope), Names{"p.x"});
    }
}

// A variable whose value is nowhere is an error: kept, the slot's old value would stand for the new
// one; named in the fixed area, the variable's later value would show through the slot.
TEST_F(CompositeTest, AValueFoundNowhereIsAnError) {
    // Each row places a different stack around p.x; in both, the value ghost is neither a slot nor
    // fixed data.
    struct Case {
        const char* name;
        Names before;
    };
    const Case cases[] = {{"the slot on the stack", {"p.x"}}, {"the slot not on the stack", {"a"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears state left by the earlier row, so the record count below starts from zero and
        // exactly one record is expected.
        codegentest::resetCodegenState();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        for (const auto& slot : c.before) v.scope->push(slot, "int", slot);
        AssignNode node(std::make_unique<IdentifierNode>("p", 7, 9), std::make_unique<IdentifierNode>("q", 7, 13));
        const std::string message = "cannot assign 'ghost' to 'p.x': value not found on the main stack";
        EXPECT_EQ(
            errorOf([&] { v.applyLeafFieldAssignment("p.x", "int", kav::StackElement("ghost", "", "ghost"), node); }),
            message);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].category, ErrorCategory::Semantic);
        EXPECT_EQ(records[0].message, message);
        EXPECT_EQ(records[0].suggestion, "Assign a value that is on the main stack or a compile-time constant");
        // A plain assignment has no position of its own: its target's stands in.
        EXPECT_EQ(records[0].location.line, 7);
        EXPECT_EQ(records[0].location.column, 9);
        // A failed assignment changes nothing: the stack is as before, p.x gets no fixed data, and
        // no script is emitted.
        EXPECT_EQ(mainOf(*v.scope), c.before);
        EXPECT_FALSE(v.scope->getFixed("p.x"));
        EXPECT_EQ(gen.subStr(), "");
    }
}

// ---------------------------------------------------------------------------------------------
// Struct declarations

TEST_F(CompositeTest, StructDeclarationsWithABraceListReplayed) {
    // Each CompiledCase names parameters, statements, the expected script and the symbolic value
    // the replay returns. In "variables hand their slots over in entry order", p = {c, a} makes
    // a's slot p.y, so Return p.y returns a.
    const CompiledCase cases[] = {
        {"constants", "a: int", {"p: Point = {1, 2}", "Return p.x + p.y"}, "53 6a", "0x53"},
        {"a variable, then a sum computed from the slots as the script has them", "a: int, b: int, c: int",
         {"p: Point = {a, b + c}", "Return p.x + p.y"}, "93 7c 7c 93 6a", "(a+(b+c))"},
        {"variables hand their slots over in entry order", "a: int, b: int, c: int",
         {"p: Point = {c, a}", "Return p.y"}, "7b 6a", "a"},
        {"nested structs written out flat", "a: int, b: int",
         {"s: Seg = {1, b, 3}", "Return s.p.y + s.q"}, "53 93 6a", "(b+0x53)"},
        {"a uint64 array field stays one slot and is cut when indexed", "n: int, u: uint64[2]",
         {"w: W = {n, u}", "Return w.v[1]"}, "58 7f 6a", "u[8:]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compiles the row's program and hands the result, the expected script and the expected
        // returned value to the shared check.
        expectCompiledAndReplayed(compileSource(source(c.parameters, c.statements)), c.script, c.returned);
    }
}

// Drives the visitor directly on declaration nodes to inspect what a declaration records, whether
// anything was pushed, and whether anything was emitted.
TEST_F(CompositeTest, StructDeclarationsRecordSlotsAndRegistrations) {
    // Takes the struct table from a trivial program, so the visitor knows Point, Seg and W without
    // compiling a declaration first.
    const StructTable structs = structsOf(source("a: int", {"1"}));
    {
        SCOPED_TRACE("without a value: the variable and one record per slot, no slot on the stack");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // Without this copy the visitor would not know W and could not flatten it into w.n and
        // w.v.
        v.structs = structs;
        VarDeclNode declaration("w", "W", 4, 9, nullptr);
        v.visit(declaration);
        // A declaration without a value records the variable and one record per flattened field
        // but initializes nothing. The uint64[2] field still gets its registration of two
        // eight-byte elements.
        for (const char* name : {"w", "w.n", "w.v"}) EXPECT_TRUE(v.scope->symbolExists(name)) << name;
        EXPECT_FALSE(v.scope->isSymbolInitialized("w"));
        EXPECT_EQ(v.getWholeArrayInfo("w.v"), (std::pair<unsigned, unsigned>{2, 8}));
        EXPECT_TRUE(v.scope->empty());
        EXPECT_EQ(gen.subStr(), "");
    }
    {
        SCOPED_TRACE("a uint64 array variable: a registration, no record, no script");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // uint64[4] is not a struct type. The declaration only registers four eight-byte elements
        // under a, creates no symbol record for a, and emits nothing.
        VarDeclNode declaration("a", "uint64[4]", 4, 9, nullptr);
        v.visit(declaration);
        EXPECT_EQ(v.getWholeArrayInfo("a"), (std::pair<unsigned, unsigned>{4, 8}));
        EXPECT_FALSE(v.scope->symbolExists("a"));
        EXPECT_TRUE(v.scope->empty());
        EXPECT_EQ(gen.subStr(), "");
    }
    {
        SCOPED_TRACE("a brace list: records for the slots, constants in the fixed area, the variable bound");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.structs = structs;
        std::vector<std::unique_ptr<ExprNode>> entries;
        // Two literals inside a brace list at 4:18. Constants need no slot, so the declaration
        // should neither push nor emit.
        entries.push_back(std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 4, 19));
        entries.push_back(std::make_unique<LiteralNode>(kav::BytecodeType::Number, "2", 4, 22));
        VarDeclNode declaration("p", "Point", 4, 9, std::make_unique<BraceExprNode>(std::move(entries), 4, 18));
        v.visit(declaration);
        EXPECT_TRUE(v.scope->isSymbolInitialized("p"));
        for (const char* slot : {"p.x", "p.y"}) {
            EXPECT_TRUE(v.scope->symbolExists(slot)) << slot;
            EXPECT_TRUE(v.scope->isSymbolInitialized(slot)) << slot;
        }
        // Both constants are held in the fixed area under the field names, so the stack stays
        // empty even though p and both of its fields are initialized.
        EXPECT_EQ(v.scope->getFixed("p.x")->getData(), "0x51");
        EXPECT_EQ(v.scope->getFixed("p.y")->getData(), "0x52");
        EXPECT_TRUE(v.scope->empty());
        EXPECT_EQ(gen.subStr(), "");
    }
}

// Errors of declarations and assignments with brace lists and array literals end code generation.
// A plain assignment reports at its target's position.
TEST_F(CompositeTest, ErrorsOfBraceListsAndArrayLiterals) {
    // An error row gives the parameters, the statements, and the one error message, hint and
    // column it must produce. The error must come from the last statement.
    struct Case {
        const char* name;
        const char* parameters;
        std::vector<std::string> statements;
        const char* message;
        const char* hint;
        int column;
    };
    // Rows that leave no value use CheckSigVerify as an entry. In the struct-array row, two Point
    // elements need 2 × 2 = 4 values, and one entry producing nothing leaves 3, as the message
    // states.
    const Case cases[] = {
        {"a brace declaration of the wrong length", "a: int", {"p: Point = {1, 2, 3}"},
         "brace initializer count mismatch for struct 'Point': expected 2 value(s) (flattened fields) but got 3",
         "Provide exactly one initializer per struct field in flattened declaration order", 9},
        {"a nested list in a brace declaration", "a: int", {"p: Point = {{1}, 2}"},
         "a nested brace list or array literal cannot be assigned to one slot of 'p'",
         "Write nested struct fields and array elements out flat, in slot order", 9},
        {"a brace declaration entry that leaves no value", "s: sig, k: pubkey", {"p: Point = {CheckSigVerify(s, k), 1}"},
         "not enough elements on stack while initializing struct 'Point' (expected 2 values)",
         "Ensure brace values count matches struct fields", 9},
        {"a brace list for an unknown name", "a: int", {"q = {1, 2}"},
         "cannot assign brace initializer to undefined variable 'q'", "Declare the variable before brace assignment",
         9},
        {"a brace list for a name without a type", "a: int", {"h = Sha256(a)", "h = {1}"},
         "variable 'h' has no declared type in symbol table; cannot use brace initializer",
         "Ensure variable is declared with a type", 9},
        {"a brace list for a number", "a: int", {"n: int = a + 1", "n = {1}"},
         "brace initializer is only valid for struct types; variable 'n' has type 'int' which is not a defined Struct",
         "Use a variable declared with a Struct type name", 9},
        {"a brace list of the wrong length", "p: Point", {"p = {1}"},
         "brace initializer for struct 'Point' expects 2 value(s) (flattened fields), got 1",
         "Match brace element count to flattened struct fields", 9},
        {"a nested list assigned", "p: Point", {"p = {{1}, 2}"},
         "a nested brace list or array literal cannot be assigned to one slot of 'p'",
         "Write nested struct fields and array elements out flat, in slot order", 9},
        {"a brace entry that leaves no value", "p: Point, s: sig, k: pubkey", {"p = {CheckSigVerify(s, k), 1}"},
         "not enough elements in brace expression to assign to struct fields",
         "Ensure brace values count matches struct fields", 9},
        {"an array literal of the wrong length", "a: int[3]", {"a = [1, 2]"},
         "array initialization list size mismatch: expected 3 elements, got 2 for array 'a'",
         "Initializer list size must match array size", 9},
        {"an array literal for a whole array", "u: uint64[2]", {"u = [1, 2]"},
         "an array literal cannot be assigned to 'u': an array of eight-byte numbers is one value of its elements' "
         "bytes, which an array literal does not build",
         "Give it a whole array of its type, or write its elements one by one (u[0] = ...)", 9},
        {"an array literal for a whole array field", "w: W, a: uint64, b: uint64", {"w.v = [a, b]"},
         "an array literal cannot be assigned to 'w.v': an array of eight-byte numbers is one value of its "
         "elements' bytes, which an array literal does not build",
         "Give it a whole array of its type, or write its elements one by one (w.v[0] = ...)", 9},
        {"an array literal for a number", "n: int", {"n = [1]"},
         "cannot assign array definition to non-array variable 'n'", "Left-hand side must be an array type", 9},
        {"an array literal for an unknown name", "n: int", {"q = [1]"},
         "cannot assign array definition to undefined variable 'q'", "Variable must be declared as array type first",
         9},
        {"an array literal entry that leaves no value", "a: int[2], s: sig, k: pubkey",
         {"a = [CheckSigVerify(s, k), 1]"}, "not enough initializer values for array a, expected 2, got 0",
         "Ensure all array elements are provided", 9},
        {"a struct array element that is no brace list", "ps: Point[2], a: int", {"ps = [a, {1, 2}]"},
         "struct array element [0] must be a brace expression '{...}' matching the struct fields",
         "Each struct array element must use brace initializer", 9},
        {"a struct array element of the wrong length", "ps: Point[2]", {"ps = [{1, 2}, {3}]"},
         "struct array element [1] has 1 value(s) but struct 'Point' requires 2 flattened field(s)",
         "Match brace element count to flattened struct fields", 9},
        {"a struct array entry that leaves no value", "ps: Point[2], s: sig, k: pubkey",
         {"ps = [{1, 2}, {3, CheckSigVerify(s, k)}]"},
         "not enough values on stack for struct array 'ps' (expected 4, got 3)",
         "Ensure all struct fields are provided", 9},
    };
    // Each row compiles a fresh program; the program must report exactly its one error and store
    // nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(source(c.parameters, c.statements));
        EXPECT_EQ(result.errors(), Names{c.message}) << result.stderrText;
        for (const auto& d : result.diagnostics) {
            // Only error-severity diagnostics are checked, so warnings raised on the way do not
            // fail the row.
            if (d.severity != ErrorSeverity::Error) continue;
            EXPECT_EQ(d.hint, c.hint);
            EXPECT_EQ(d.file, "main.ct");
            EXPECT_EQ(d.line, kFirstStatementLine + static_cast<int>(c.statements.size()) - 1);
            EXPECT_EQ(d.column, c.column);
        }
        // Any of these errors ends code generation, so nothing is stored.
        EXPECT_FALSE(result.stored);
    }
}

// Cases that source text cannot produce and that are therefore built as nodes by hand: a struct
// with no fields, and records missing for a struct's fields or a struct array's element fields.
TEST_F(CompositeTest, ErrorsOnlyTheVisitorReaches) {
    // Makes n identical literal nodes at 4:20, only so that a brace list or an element has entries
    // to count.
    const auto entries = [](size_t n) {
        std::vector<std::unique_ptr<ExprNode>> out;
        for (size_t i = 0; i < n; ++i) out.push_back(std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 4, 20));
        return out;
    };
    {
        SCOPED_TRACE("a struct without slots cannot take a brace list");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // A struct with no fields, whose flattening yields nothing, both when declared with a
        // brace list and when assigned one.
        v.structs["Empty"] = {};
        VarDeclNode declaration("e", "Empty", 4, 9, std::make_unique<BraceExprNode>(entries(0), 4, 18));
        const std::string message = "failed to flatten struct 'Empty' for brace initialization of 'e'";
        EXPECT_EQ(errorOf([&] { v.visit(declaration); }), message);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].suggestion, "Check struct definition and nested field types");
        EXPECT_EQ(records[0].location.line, 4);
        // Reuses the same visitor with no clear between the two calls, so only the second message
        // is compared and the record count is not.
        v.scope->defineSymbol("f", "Empty", "");
        AssignNode assignment(std::make_unique<IdentifierNode>("f", 5, 9),
                              std::make_unique<BraceExprNode>(entries(0), 5, 13));
        EXPECT_EQ(errorOf([&] { v.visit(assignment); }), "failed to flatten struct 'Empty' for brace assignment of 'f'");
    }
    {
        SCOPED_TRACE("every slot needs its record");
        // Clears the records left by the earlier block so that exactly one record is expected
        // here.
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.structs = structsOf(source("a: int", {"1"}));
        // Defines p but neither p.x nor p.y. The first field of Point lacks its record, which the
        // message names, and p must stay uninitialized.
        v.scope->defineSymbol("p", "Point", "");
        AssignNode assignment(std::make_unique<IdentifierNode>("p", 5, 9),
                              std::make_unique<BraceExprNode>(entries(2), 5, 13));
        const std::string message = "struct field 'p.x' is not defined; cannot assign brace initializer to 'p'";
        EXPECT_EQ(errorOf([&] { v.visit(assignment); }), message);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].suggestion, "Declare the struct variable or ensure all fields exist");
        EXPECT_EQ(records[0].location.line, 5);
        EXPECT_EQ(records[0].location.column, 9);
        EXPECT_FALSE(v.scope->isSymbolInitialized("p"));
    }
    {
        SCOPED_TRACE("a struct array element without its records");
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.structs = structsOf(source("a: int", {"1"}));
        // An array of one Point with no records for its element fields; the error names the first
        // missing one, ps[0].x.
        v.scope->defineArray("ps", "Point", 1, true);
        std::vector<std::unique_ptr<ExprNode>> elements;
        elements.push_back(std::make_unique<BraceExprNode>(entries(2), 5, 14));
        AssignNode assignment(std::make_unique<IdentifierNode>("ps", 5, 9),
                              std::make_unique<ArrayDefNode>(std::move(elements)));
        EXPECT_EQ(errorOf([&] { v.visit(assignment); }),
                  "struct array field 'ps[0].x' is not defined; cannot assign array literal to 'ps'");
        // Checks the last record, since this block does not count the records.
        EXPECT_EQ(ErrorManager::getInstance().getRecords().back().suggestion,
                  "Declare the struct array or ensure all fields exist");
    }
}

// ---------------------------------------------------------------------------------------------
// Brace lists and array literals assigned

TEST_F(CompositeTest, BraceListsAndArrayLiteralsAssignedReplayed) {
    // Assignments of brace lists and array literals over slots that are on the stack, not on it,
    // or partly both. In "a struct array literal", ps = [{1, a}, {b + 1, 4}] is written as four
    // slots, ps[0].x through ps[1].y.
    const CompiledCase cases[] = {
        {"constants over slots on the stack: each old value removed", "a: int, p: Point",
         {"p = {1, 2}", "Return p.x + p.y"}, "77 75 53 6a", "0x53"},
        {"variables over slots not on the stack: renamed, no script", "a: int, b: int",
         {"p: Point", "p = {a, b}", "Return p.x + p.y"}, "7c 7c 93 6a", "(a+b)"},
        {"a computed entry over a slot on the stack, then a constant", "p: Point, a: int, b: int",
         {"p = {a + b, 5}", "Return p.x + p.y"}, "93 7b 75 77 55 93 6a", "((a+b)+0x55)"},
        {"a rebinding that reads the struct itself", "c: Point, n: int",
         {"c = {c.x + 1, c.y}", "Return c.x + c.y"}, "7b 8b 7b 93 6a", "((c.x+1)+c.y)"},
        {"a variable copied over a slot that stays on the stack", "p: Point, a: int",
         {"p = {a, 7}", "Return p.x + p.y"}, "76 53 7a 75 7b 75 57 93 6a", "(a+0x57)"},
        {"an array literal of constants over element slots", "a: int[3], b: int",
         {"a = [1, 2, 3]", "Return a[0] + a[2]"}, "53 7a 75 7b 75 77 54 6a", "0x54"},
        {"a computed element over its slot", "a: int[2], b: int, c: int",
         {"a = [b + c, 4]", "Return a[0] + a[1]"}, "93 7b 75 77 54 93 6a", "((b+c)+0x54)"},
        {"a struct array literal", "ps: Point[2], a: int, b: int",
         {"ps = [{1, a}, {b + 1, 4}]", "Return ps[0].y + ps[1].x"},
         "55 7a 75 78 55 7a 75 7c 8b 54 7a 75 53 7a 75 7c 7c 93 6a", "(a+(b+1))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(source(c.parameters, c.statements));
        // None of these rows may warn of an invalid rebinding, including rows that overwrite a
        // parameter's old values with constants.
        for (const auto& warning : result.warnings()) {
            EXPECT_EQ(warning.find("Invalid rebinding"), std::string::npos) << warning;
        }
        expectCompiledAndReplayed(result, c.script, c.returned);
    }
}

// A list whose later entries read slots that earlier entries write: every entry reads the value from
// before the list, and the slots end where the model has them (the replay returns what the source
// names). A pure permutation costs only the rolls that reorder the values.
TEST_F(CompositeTest, ListsReadingWrittenSlotsReplayed) {
    // In "two fields swapped", p = {p.y, p.x} followed by Return p.x returns the old p.y. Each
    // entry reads the value from before the list, even though the first entry has already written
    // p.x.
    const CompiledCase cases[] = {
        {"two fields swapped", "p: Point", {"p = {p.y, p.x}", "Return p.x"}, "7c 7c 6a", "p.y"},
        {"a constant, then the old field", "p: Point", {"p = {7, p.x}", "Return p.y"}, "75 6a", "p.x"},
        {"a computed entry, then the field it overwrote", "p: Point", {"p = {p.y + 1, p.x}", "Return p.x + p.y"},
         "8b 7c 93 6a", "((p.y+1)+p.x)"},
        {"three elements rotated", "a: int[3]", {"a = [a[1], a[2], a[0]]", "Return a[0]"}, "7b 7b 6a", "a[0x51]"},
        {"a nested struct rotated", "s: Seg", {"s = {s.q, s.p.x, s.p.y}", "Return s.p.y + s.q"}, "7b 7b 7c 7c 93 6a",
         "(s.p.x+s.p.y)"},
        {"a variable, then the old field", "p: Point, a: int", {"p = {a, p.x}", "Return p.y"}, "77 7c 78 7c 6a",
         "p.x"},
        {"a struct-array element from another", "ps: Point[2]", {"ps[1] = ps[0]", "Return ps[1].y"},
         "6b 75 78 6c 75 78 6a", "ps[0x00].y"},
        {"a brace list to a nested field", "s: Seg, a: int, b: int", {"s.p = {b, a}", "Return s.p.x"},
         "76 55 7a 75 52 79 55 7a 75 7c 6a", "b"},
    };
    // Same check as the other replay tables: the expected script, then the replayed value of the
    // returned expression.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectCompiledAndReplayed(compileSource(source(c.parameters, c.statements)), c.script, c.returned);
    }
}

// Parts of a composite refuse what they cannot take, each with its own report at the assignment.
TEST_F(CompositeTest, ErrorsOfPartsOfACompositeAssigned) {
    // The column defaults to 9 and the category to Semantic; only the rows that differ set them,
    // such as the Type rows and the rows reported at columns 17 and 14.
    struct Case {
        const char* name;
        const char* parameters;
        std::vector<std::string> statements;
        const char* message;
        const char* hint;
        int column = 9;
        ErrorCategory category = ErrorCategory::Semantic;
    };
    const Case cases[] = {
        {"a brace list to a number field", "p: Point, a: int, b: int", {"p.x = {a, b}"},
         "brace initializer is only valid for struct types; variable 'p.x' has type 'int' which is not a defined "
         "Struct",
         "Use a variable declared with a Struct type name"},
        {"an array literal to a struct element", "ps: Point[1], a: int, b: int", {"ps[0] = [a, b]"},
         "cannot assign array definition to non-array variable 'ps[0]'", "Left-hand side must be an array type"},
        {"a brace list of the wrong length to a nested struct", "s: Seg, a: int", {"s.p = {a}"},
         "brace initializer for struct 'Point' expects 2 value(s) (flattened fields), got 1",
         "Match brace element count to flattened struct fields"},
        {"a whole value to an element past the end", "ps: Point[2], a: int",
         {"q: Point = {a, 1}", "ps[3] = q"}, "index '3' of array 'ps' is 3, outside its 2 elements",
         "Check array bounds and initialization"},
        {"an element past the end", "ps: Point[1], a: int, b: int", {"ps[1] = {a, b}"},
         "index '1' of array 'ps' is 1, outside its 1 elements", "Check array bounds and initialization"},
        {"a struct of another type", "ps: Point[1], s: Seg", {"ps[0] = s"},
         "cannot assign 's' of type 'Seg' to 'ps[0]' of type 'Point'", "Assign a value of the same type", 9,
         ErrorCategory::Type},
        {"a single number", "ps: Point[1], a: int", {"ps[0] = a"},
         "cannot assign a single value to 'ps[0]' of type 'Point'",
         "Assign a variable of the same type, a brace list or an array literal"},
        {"a computed value", "ps: Point[1], a: int", {"ps[0] = a + 1"},
         "cannot assign a single value to 'ps[0]' of type 'Point'",
         "Assign a variable of the same type, a brace list or an array literal"},
        // A part set aside is said to be so, at the value that holds it.
        {"a leaf of the value on the alternate stack", "ps: Point[1], q: Point", {"SetAlt(q.y)", "ps[0] = q"},
         "'q.y' is on the alternate stack: bring it back with SetMain(q.y) before using it", kSetAsideHint, 17},
        {"an old field on the alternate stack read after its slot is written", "p: Point, a: int",
         {"SetAlt(p.x)", "p = {a, p.x}"}, "'p.x' is on the alternate stack: bring it back with SetMain(p.x) before using it",
         kSetAsideHint},
        {"a struct of another type to a struct variable", "p: Point, s: Seg", {"p = s"},
         "cannot assign 's' of type 'Seg' to 'p' of type 'Point'", "Assign a value of the same type", 9,
         ErrorCategory::Type},
        {"a single number to a struct variable", "p: Point, a: int", {"p = a"},
         "cannot assign a single value to 'p' of type 'Point'",
         "Assign a variable of the same type, a brace list or an array literal"},
        {"a struct itself", "p: Point", {"p = p"}, "Self-assignment of variable 'p' at line 12, column 9",
         "Self-assignment is not allowed"},
        {"a struct with a consumed part to a struct variable", "p: Point, q: Point", {"Delete(q.x)", "p = q"},
         "cannot assign 'q' to 'p': its part 'q.x' has been consumed",
         "Give the part a value again before the whole is assigned"},
        {"a struct with a consumed part to an element", "ps: Point[1], q: Point", {"Delete(q.y)", "ps[0] = q"},
         "cannot assign 'q' to 'ps[0]': its part 'q.y' has been consumed",
         "Give the part a value again before the whole is assigned"},
        {"a struct-array element chosen at run time to a struct variable", "p: Point, ps: Point[2], i: int",
         {"p = ps[i]"}, "cannot assign the struct-array element 'ps[i]' as a whole: its index is known only when the "
         "script runs", "Use a constant index, or assign its fields one by one with .Clone()"},
        {"a brace list to a contract member", "a: int, b: int", {"self.m = {a, b}"},
         "Cannot assign to rvalue  at line 12, column 9: self.m", "Left-hand side of assignment must be a variable",
         14},
    };
    // Unlike the brace-list error table, this loop also checks the category, so the Type rows must
    // not be reported as Semantic.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(source(c.parameters, c.statements));
        EXPECT_EQ(result.errors(), Names{c.message}) << result.stderrText;
        for (const auto& d : result.diagnostics) {
            if (d.severity != ErrorSeverity::Error) continue;
            EXPECT_EQ(d.hint, c.hint);
            EXPECT_EQ(d.category, c.category);
            EXPECT_EQ(d.line, kFirstStatementLine + static_cast<int>(c.statements.size()) - 1);
            EXPECT_EQ(d.column, c.column);
        }
        EXPECT_FALSE(result.stored);
    }
}

// Inside a branch the block's list of new names holds exactly what its clean-up finds: a field's old
// slot dropped from just under the top leaves it, and a struct that takes over a parameter's slots
// is listed by those slots, not by its own name, which names no slot.
TEST_F(CompositeTest, ABranchCleanUpFindsEveryNameItLists) {
    // Each row branches on c: the if branch declares a struct and rewrites its slots, and the else
    // branch leaves them alone. Compiling cleanly shows that the branch's clean-up found every
    // name the block listed.
    struct Case {
        const char* name;
        const char* parameters;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"a field slot dropped from depth one", "a: int, b: int, c: int, e: int",
         {"if c:", "    p: Point = {a + 1, b + 1}", "    p = {5, p.y}", "    NumEqualVerify(p.y, 3)",
          "    NumEqualVerify(p.x, 5)", "else:", "    NumEqualVerify(a, b)", "Return e"}},
        {"a struct taking over a parameter", "q: Point, a: int, c: int, e: int",
         {"if c:", "    p: Point", "    p.x = a + 1", "    p = q", "    NumEqualVerify(p.x, 5)",
          "    NumEqualVerify(p.y, 3)", "else:", "    NumEqualVerify(q.x, a)", "    NumEqualVerify(q.y, 1)",
          "Return e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(source(c.parameters, c.statements));
        // Stops the row if nothing was stored, since the warnings below would then say nothing.
        ASSERT_TRUE(result.stored) << result.stderrText;
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        // Any warning that a location cannot be found means a name on the block's list named no
        // slot at clean-up.
        for (const auto& warning : result.warnings()) {
            EXPECT_EQ(warning.find("cannot find location"), std::string::npos) << warning;
        }
    }
}

// A struct or array bound again to a list must read itself in it; given a whole value of its type it
// drops its old one, as a plain variable given another's value does.
TEST_F(CompositeTest, RebindingsOfStructsAndArrays) {
    struct Case {
        const char* name;
        std::vector<std::string> statements;
        Names warnings;
    };
    // Fixed tail of the invalid-rebinding warning. A row forms the full text by putting the
    // variable's name in front of it, as in "Invalid rebinding: variable 'p" + invalid.
    const std::string invalid = "' is being rebound without consuming its previous value. In rebinding semantics, the "
                                "right-hand side should reference the variable being rebound.";
    // Rows bound twice from unrelated values must warn. Rows that read their own old values, or
    // whose old values were constants or already consumed, must not.
    const Case cases[] = {
        {"a struct bound twice", {"p: Point", "p = {a, b}", "p = {1, 2}", "Return p.x"},
         {"Invalid rebinding: variable 'p" + invalid}},
        {"a struct bound again from its own fields", {"p: Point", "p = {a, b}", "p = {p.x + 1, p.y}", "Return p.x"},
         {}},
        {"an array bound twice", {"xs: int[2]", "xs = [a, b]", "xs = [1, 2]", "Return xs[0]"},
         {"Invalid rebinding: variable 'xs" + invalid}},
        {"an array bound again from its own elements", {"xs: int[2]", "xs = [a, b]", "xs = [xs[0] + 1, 5]", "Return xs[0]"},
         {}},
        // Only a value still on the stack is lost: constants and consumed values are not.
        {"a struct holding constants bound to a brace list", {"p: Point", "p = {1, 2}", "p = {a, b}", "Return p.x"},
         {}},
        {"a struct holding stack values given a whole struct", {"p: Point", "p = {a, b}", "p = q", "Return p.x"}, {}},
        {"a struct holding constants given a whole struct", {"p: Point", "p = {1, 2}", "p = q", "Return p.x"}, {}},
        {"a consumed struct given a whole struct", {"p: Point = {a, b}", "Delete(p)", "p = q", "Return p.x"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row shares a, b and q: Point as parameters, so q is the whole struct assigned in
        // the later rows.
        const auto result = compileSource(source("a: int, b: int, q: Point", c.statements));
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        // Only warnings that mention rebinding are compared, so other warnings do not affect the
        // rows.
        Names rebindings;
        for (const auto& warning : result.warnings()) {
            if (warning.find("rebinding") != std::string::npos) rebindings.push_back(warning);
        }
        EXPECT_EQ(rebindings, c.warnings);
        for (const auto& d : result.diagnostics) {
            if (d.message.find("rebinding") == std::string::npos) continue;
            // A rebinding warning belongs to the third statement, line kFirstStatementLine + 2 =
            // 14, at the target's column 9.
            EXPECT_EQ(d.line, kFirstStatementLine + 2);
            EXPECT_EQ(d.column, 9);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Identity transfer

TEST_F(CompositeTest, IdentityTransferMovesSlotsRecordsAndRegistrations) {
    // Each row sets up the value named y over a slot a and calls transferCompositeIdentity("y",
    // "z"). It then checks the result, the stack, which records exist and which are gone, and the
    // complete whole-array registry.
    struct Case {
        const char* name;
        std::function<void(ASTToBytecodeVisitor&)> before;
        bool result;
        Names after;
        std::vector<const char*> records;     // present afterwards
        std::vector<const char*> noRecords;   // absent afterwards
        std::map<std::string, std::pair<unsigned, unsigned>> registry;
    };
    // The struct row moves y.n and y.v to z.n and z.v in place above a, moves the records, and
    // re-keys the registration from y.v to z.v with the same two eight-byte elements.
    const Case cases[] = {
        {"a struct: its slots, its record and its whole-array fields",
         [](ASTToBytecodeVisitor& v) {
             v.scope->defineSymbol("y", "W", "");
             for (const char* slot : {"y.n", "y.v"}) {
                 v.scope->defineSymbol(slot, "", "");
                 v.scope->push(slot, "", slot);
             }
             v.registerWholeArrayElement("y.v", 2, 8);
         },
         true, {"a", "z.n", "z.v"}, {"z", "z.n", "z.v"}, {"y", "y.n", "y.v"}, {{"z.v", {2, 8}}}},
        {"an array: the record, its element slots and element records",
         [](ASTToBytecodeVisitor& v) {
             v.scope->defineArray("y", "int", 2, true);
             for (const char* slot : {"y[0x00]", "y[0x51]"}) {
                 v.scope->defineSymbol(slot, "int", "");
                 v.scope->push(slot, "int", slot);
             }
         },
         true, {"a", "z[0x00]", "z[0x51]"}, {"z", "z[0x00]", "z[0x51]"}, {"y", "y[0x00]", "y[0x51]"}, {}},
        {"an array of structs: the slots of every element",
         [](ASTToBytecodeVisitor& v) {
             v.scope->defineArray("y", "W", 2, true);
             for (const char* slot : {"y[0x00].n", "y[0x00].v", "y[0x51].n", "y[0x51].v"}) {
                 v.scope->defineSymbol(slot, "", "");
                 v.scope->push(slot, "", slot);
             }
             // Only the second element's v field is registered; the registry must show just that
             // entry, re-keyed under z.
             v.registerWholeArrayElement("y[0x51].v", 2, 8);
         },
         true, {"a", "z[0x00].n", "z[0x00].v", "z[0x51].n", "z[0x51].v"}, {"z", "z[0x00].n", "z[0x51].v"},
         {"y", "y[0x00].n"}, {{"z[0x51].v", {2, 8}}}},
        {"a whole array held under its name without a record",
         [](ASTToBytecodeVisitor& v) {
             v.scope->push("y", "uint64[3]", "y");
             // A whole array with no record is recognized by its registration alone; the
             // registration moves to z and neither name gets a record.
             v.registerWholeArrayElement("y", 3, 8);
         },
         true, {"a", "z"}, {}, {"y", "z"}, {{"z", {3, 8}}}},
        {"an inline record",
         [](ASTToBytecodeVisitor& v) {
             kav::CompoundTypeInfo record;
             record.name = "y";
             v.scope->defineCompoundType(record);
             v.scope->push("y", "", "y");
         },
         true, {"a", "z"}, {"z"}, {"y"}, {}},
        {"a plain variable", [](ASTToBytecodeVisitor& v) {
             v.scope->defineSymbol("y", "int", "");
             v.scope->push("y", "int", "y");
         },
         true, {"a", "z"}, {"z"}, {"y"}, {}},
        {"a slot without a record or registration is not a composite value",
         [](ASTToBytecodeVisitor& v) { v.scope->push("y", "int", "y"); }, false, {"a", "y"}, {}, {"z"}, {}},
        {"a registration under the new name stays as it was",
         [](ASTToBytecodeVisitor& v) {
             v.scope->defineSymbol("y", "W", "");
             v.registerWholeArrayElement("y.v", 2, 8);
             // z.v is already registered with five elements. The transfer keeps that entry, drops
             // y.v's, and adds nothing.
             v.registerWholeArrayElement("z.v", 5, 8);
         },
         true, {"a"}, {"z"}, {"y"}, {{"z.v", {5, 8}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // Pushes a first, under every row's own slots, to show that the transfer leaves unrelated
        // slots below it untouched.
        v.scope->push("a", "int", "a");
        c.before(v);
        EXPECT_EQ(v.transferCompositeIdentity("y", "z"), c.result);
        EXPECT_EQ(mainOf(*v.scope), c.after);
        for (const char* name : c.records) EXPECT_TRUE(v.scope->symbolExists(name)) << name;
        for (const char* name : c.noRecords) EXPECT_FALSE(v.scope->symbolExists(name)) << name;
        EXPECT_EQ(v.wholeArrayElements, c.registry);
        // A transfer is pure bookkeeping and must never emit script.
        EXPECT_EQ(gen.subStr(), "");
    }

    // Degenerate calls: the same name on both sides, or an empty source or target, return false
    // and leave y's slot and record as they were.
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    v.scope->defineSymbol("y", "int", "");
    v.scope->push("y", "int", "y");
    EXPECT_FALSE(v.transferCompositeIdentity("y", "y"));
    EXPECT_FALSE(v.transferCompositeIdentity("", "z"));
    EXPECT_FALSE(v.transferCompositeIdentity("y", ""));
    EXPECT_EQ(mainOf(*v.scope), Names{"y"});
    EXPECT_TRUE(v.scope->symbolExists("y"));
}

// A first binding from a variable hands over the whole value; a target that already had slots loses
// them first, in the script too, so no name ever has two slots.
TEST_F(CompositeTest, FirstBindingFromAVariableReplayed) {
    // In "a struct over a struct with slots", the parameter z already had slots; the script drops
    // them before y's slots take z's name. In the new-name rows the script holds only the return.
    const CompiledCase cases[] = {
        {"a struct to a new name", "y: Point", {"z = y", "Return z.y"}, "6a", "y.y"},
        {"a struct over a struct with slots: the old slots dropped", "y: Point, z: Point", {"z = y", "Return z.x"},
         "75 75 7c 6a", "y.x"},
        {"an array to a new name", "y: int[2], a: int", {"z = y", "Return z[0]"}, "7b 6a", "y[0x00]"},
        {"an array of structs to a new name", "ps: Point[2], a: int", {"qs = ps", "Return qs[1].x"}, "7b 6a",
         "ps[0x51].x"},
        {"a whole array to a new name, then indexed", "u: uint64[2]", {"w = u", "Return w[1]"}, "58 7f 6a", "u[8:]"},
        {"a struct with a whole-array field", "y: W, a: int", {"z = y", "Return z.v[0]"}, "7c 58 7f 7c 6a",
         "y.v[:8]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectCompiledAndReplayed(compileSource(source(c.parameters, c.statements)), c.script, c.returned);
    }
}

// A struct variable takes a whole struct of its type whatever it held: the value's slots take the
// leaves' names where they lie, and only old values still on the stack are dropped.
TEST_F(CompositeTest, WholeStructToAStructVariableReplayed) {
    // In "over a field consumed", Delete(p.x) leaves only p.y on the stack, so only that old value
    // is dropped before y's slots are renamed to p.x and p.y.
    const CompiledCase cases[] = {
        {"over constants: no script", "y: Point", {"p: Point = {0, 0}", "p = y", "Return p.x"}, "7c 6a", "y.x"},
        {"over stack values: the old values dropped", "a: int, b: int, y: Point",
         {"p: Point = {a, b}", "p = y", "Return p.y"}, "7b 75 7b 75 6a", "y.y"},
        {"after the old value was consumed", "a: int, b: int, y: Point",
         {"p: Point = {a, b}", "Delete(p)", "p = y", "Return p.x"}, "7b 75 7b 75 7c 6a", "y.x"},
        {"a parameter given another", "p: Point, y: Point", {"p = y", "Return p.x + p.y"}, "7b 75 7b 75 7c 7c 93 6a", "(y.x+y.y)"},
        {"over a field consumed", "a: int, b: int, y: Point",
         {"p: Point = {a, b}", "Delete(p.x)", "p = y", "Return p.x"}, "53 7a 75 7b 75 7c 6a", "y.x"},
        {"a nested struct", "s: Seg, t: Seg", {"s = t", "Return s.p.y + s.q"}, "53 7a 75 53 7a 75 53 7a 75 7c 7c 93 6a", "(t.p.y+t.q)"},
        {"a struct with a whole-array field, over constants", "y: W",
         {"z: W = {0, 0x00000000000000000000000000000000}", "z = y", "Return z.v[1]"}, "58 7f 6a", "y.v[8:]"},
    };
    // Same shared check as the other replay tables: the expected script, then the replayed value
    // of the returned expression.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectCompiledAndReplayed(compileSource(source(c.parameters, c.statements)), c.script, c.returned);
    }
}

}  // namespace
