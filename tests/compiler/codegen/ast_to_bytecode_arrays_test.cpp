// Array declarations: which elements become slots and which constants go to the fixed area, entries
// placed one at a time (a computed entry reads its operands where the script has them), variables
// handing their slots over, struct arrays, the reported errors, and sizes no model could hold. Scripts
// through the compiler are replayed from the unlocking slots to the value they return.

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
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
using codegentest::ScriptedExpr;
using codegentest::spaced;
using codegentest::structsOf;
using testsupport::errorOf;
using testsupport::mainOf;

namespace {

using Names = std::vector<std::string>;

const char* const kStructs =
    "Contract C:\n"
    "    Struct Point:\n"
    "        x: int\n"
    "        y: int\n"
    "    Struct Seg:\n"
    "        p: Point\n"
    "        q: int\n";

std::string source(const std::string& parameters, const std::vector<std::string>& statements) {
    return codegentest::functionSource(kStructs, parameters, statements);
}

std::unique_ptr<ExprNode> number(const char* text) {
    return std::make_unique<LiteralNode>(kav::BytecodeType::Number, text, 3, 18);
}

// The node takes ownership of the element list. Callers move their vectors in and must not use
// them afterwards.
std::unique_ptr<ArrayDefNode> literalOf(std::vector<std::unique_ptr<ExprNode>> elements) {
    return std::make_unique<ArrayDefNode>(std::move(elements));
}

class ArraysTest : public CodegenTest {};

// Through the compiler: the declaration emits nothing of its own; what the entries computed is placed
// so that the returned value is the one the source names.
TEST_F(ArraysTest, DeclarationsReplayedToTheReturnedValue) {
    // Each row gives a name, the parameters, the statements, the expected script as spaced bytes,
    // and the expression the replay must return. In the first row, only the one element that is
    // read reaches the script. The returned value 0x52 is the form in which the fixed area holds
    // the literal 2, matching how 1 is held as 0x51 in the record test below.
    const CompiledCase cases[] = {
        {"constants live in the fixed area", "a: int", {"xs: int[3] = [1, 2, 3]", "Return xs[1]"}, "52 6a", "0x52"},
        {"a computed element keeps its slot, a constant is pushed where it is read", "a: int",
         {"xs: int[2] = [a + 1, 5]", "Return xs[0] + xs[1]"}, "8b 55 93 6a", "((a+1)+0x55)"},
        {"variables hand their slots over", "a: int, b: int", {"xs: int[2] = [b, a]", "Return xs[1]"}, "7c 6a", "a"},
        {"a variable entry is placed before the sum after it is computed", "a: int, b: int, c: int",
         {"xs: int[2] = [a, b + c]", "Return xs[0] + xs[1]"}, "93 7c 7c 93 6a", "(a+(b+c))"},
        {"a constant entry before a sum", "a: int, b: int",
         {"xs: int[2] = [7, a + b]", "Return xs[0] + xs[1]"}, "93 57 7c 93 6a", "(0x57+(a+b))"},
        {"a written size the initialiser matches", "a: int",
         {"xs: int[2] = [a, 2]", "Return xs[1] + xs[0]"}, "52 7c 93 6a", "(0x52+a)"},
        {"a struct array: constants, a variable and a computed field", "a: int, b: int",
         {"ps: Point[2] = [{1, a}, {b + 1, 4}]", "Return ps[0].y + ps[1].x"}, "8b 7c 7c 93 6a", "(a+(b+1))"},
        {"a struct array field read back as a constant", "a: int",
         {"ps: Point[2] = [{1, 2}, {3, a}]", "Return ps[1].x + ps[1].y"}, "53 7c 93 6a", "(0x53+a)"},
        {"an array declared with a size takes its values from a later literal", "a: int, b: int",
         {"xs: int[2]", "xs = [b, 3]", "Return xs[0] + xs[1]"}, "53 93 6a", "(b+0x53)"},
    };
    // SCOPED_TRACE puts the row's name into every failure. expectCompiledAndReplayed compiles the
    // source, compares the script, and replays it to check the returned expression.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectCompiledAndReplayed(compileSource(source(c.parameters, c.statements)), c.script, c.returned);
    }
}

// A list that stands as a plain expression leaves one element per entry for its consumer; an entry
// that is only a name or a constant does not shift the operands of the entries after it.
TEST_F(ArraysTest, ListsStandingAsPlainExpressions) {
    // The after field is the main stack that the replay holds once the script has run, bottom
    // first.
    struct Case {
        const char* name;
        const char* parameters;
        std::vector<std::string> statements;
        const char* script;
        const char* returned;
        Names after;
    };
    // In the first row, the statement form drops every entry, so only d is left to return. In the
    // second row, the brace list is returned whole: both entries stay, with the computed b+c on
    // top.
    const Case cases[] = {
        {"an array literal statement drops every entry", "a: int, b: int, c: int, d: int",
         {"[a, b + c, 5]", "Return d"}, "7b 7b 93 75 7c 75 6a", "d", {"d"}},
        {"a brace list returned: its last entry on top", "a: int, b: int, c: int", {"Return {a, b + c}"}, "93 6a",
         "(b+c)", {"a", "(b+c)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto replay =
            expectCompiledAndReplayed(compileSource(source(c.parameters, c.statements)), c.script, c.returned);
        // Beyond the returned value, the whole main stack must match. This shows how many entries
        // the list left for its consumer.
        EXPECT_EQ(replay.main, c.after);
    }

    // In the model: the entries in source order, the constant and the name only where the consumer
    // takes them, the computed value on the script's top.
    kav::BytecodeGenerator gen;
    // This is a bare visitor with no compiled source. The model's main stack starts empty, and the
    // test seeds it by hand.
    ASTToBytecodeVisitor v(gen, "");
    // Seeds the slots a and b, with b on top. The computed entry relies on b being at depth 0.
    for (const char* slot : {"a", "b"}) v.scope->push(slot, "int", slot);
    std::vector<std::unique_ptr<ExprNode>> entries;
    entries.push_back(std::make_unique<IdentifierNode>("a", 3, 10));
    entries.push_back(number("5"));
    // The third entry stands in for a computed value. It checks that neither the name a nor the
    // constant 5 was pushed ahead of it, then consumes b and leaves a result slot with data 93.
    entries.push_back(std::make_unique<ScriptedExpr>([&v] {
        // Reads b at the depth the script has it.
        EXPECT_EQ(v.scope->getPos("b", false), 0);
        v.scope->pop();
        v.generator.emit("b0");
        v.scope->push("/CompilerPlaceholder_0/", "int", "93");
    }));
    BraceExprNode braces(std::move(entries), 3, 9);
    v.visit(braces);
    // After the computed entry has run, the name and the constant are laid out in source order
    // beneath its result. The first a is the original slot, and 5 appears as 0x55.
    EXPECT_EQ(mainOf(*v.scope), (Names{"a", "a", "0x55", "/CompilerPlaceholder_0/"}));
}

TEST_F(ArraysTest, RecordsSlotsAndFixedValuesOfADeclaration) {
    // Builds the struct table from a real source, so Point and Seg resolve as the parser defines
    // them.
    const StructTable structs = structsOf(source("a: int", {"1"}));
    {
        SCOPED_TRACE("a size alone: the array and its element records, nothing else");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // Seeds an unrelated slot, so the test can check afterwards that declaring by size alone
        // leaves the main stack as it was.
        v.scope->push("z", "int", "z");
        // The arguments are the name, element type, line, column, size expression and initialiser.
        // Here there is a size of 3 and no initialiser.
        ArrayDeclNode declaration("a", "int", 3, 9, number("3"), nullptr);
        v.visit(declaration);
        const auto info = v.scope->getArrayInfo("a");
        ASSERT_TRUE(info);
        EXPECT_EQ(info->size, 3u);
        EXPECT_EQ(info->elementType, "int");
        // Element labels spell the index the way constants are spelled: index 0 becomes a[0x00],
        // index 1 becomes a[0x51], index 2 becomes a[0x52]. The next check shows that no label
        // exists for index 3.
        for (const char* label : {"a[0x00]", "a[0x51]", "a[0x52]"}) EXPECT_TRUE(v.scope->symbolExists(label)) << label;
        EXPECT_FALSE(v.scope->symbolExists("a[0x53]"));
        EXPECT_EQ(mainOf(*v.scope), Names{"z"});
        EXPECT_EQ(gen.subStr(), "");
        EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
    }
    {
        SCOPED_TRACE("constants: the fixed area under the labels, with the values' own type");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        std::vector<std::unique_ptr<ExprNode>> elements;
        elements.push_back(number("1"));
        elements.push_back(number("17"));
        // The written size is 5, but the initialiser holds 2 elements. The recorded size that
        // follows is 2, the literal's count.
        ArrayDeclNode declaration("a", "int", 3, 9, number("5"), literalOf(std::move(elements)));
        v.visit(declaration);
        EXPECT_EQ(v.scope->getArrayInfo("a")->size, 2u);
        const auto first = v.scope->getFixed("a[0x00]");
        const auto second = v.scope->getFixed("a[0x51]");
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->getData(), "0x51");
        // The constant keeps the literal's type, num, rather than the declared element type int.
        // The struct case below types its constants by field instead.
        EXPECT_EQ(first->getType(), "num");
        EXPECT_EQ(second->getData(), "0x0111");
        EXPECT_TRUE(v.scope->empty());
        EXPECT_EQ(gen.subStr(), "");
    }
    {
        SCOPED_TRACE("a computed element and a variable: slots under the labels, in place");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // Seeds v and w with w on top. Marking w as new in the current block lets the test follow
        // how that block's list of symbols to drop is updated.
        for (const char* slot : {"v", "w"}) v.scope->push(slot, "int", slot);
        v.scope->current.newSymbols = {"w"};
        std::vector<std::unique_ptr<ExprNode>> elements;
        elements.push_back(std::make_unique<ScriptedExpr>([&v] {
            v.generator.emit("b0");
            v.scope->push("/CompilerPlaceholder_7/", "int", "93");
        }));
        elements.push_back(std::make_unique<IdentifierNode>("w", 3, 20));
        elements.push_back(number("4"));
        ArrayDeclNode declaration("a", "int", 3, 9, nullptr, literalOf(std::move(elements)));
        v.visit(declaration);
        // Expected result: w's slot is renamed a[0x51] in place, and the computed result sits on
        // top as a[0x00]. The constant 4 takes no slot; it goes to the fixed area as a[0x52].
        EXPECT_EQ(mainOf(*v.scope), (Names{"v", "a[0x51]", "a[0x00]"}));
        EXPECT_EQ(v.scope->top().getType(), "int");
        EXPECT_EQ(v.scope->getFixed("a[0x52]")->getData(), "0x54");
        // The slot w's block pushed is that block's to drop under its new name.
        EXPECT_EQ(v.scope->current.newSymbols, (Names{"a[0x51]", "a[0x00]"}));
        // Renaming slots emits nothing, so the only pending instruction is the computed entry's
        // own b0.
        EXPECT_EQ(spaced(codegentest::pendingInstructions(gen)), "b0");
    }
    {
        SCOPED_TRACE("a struct array: one record per leaf of each element");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.structs = structs;
        // A Seg has three leaves: p.x, p.y and q. Two elements therefore give six records, five of
        // which are checked below.
        ArrayDeclNode declaration("ss", "Seg", 3, 9, number("2"), nullptr);
        v.visit(declaration);
        EXPECT_EQ(v.scope->getArrayInfo("ss")->elementType, "Seg");
        for (const char* slot : {"ss[0x00].p.x", "ss[0x00].p.y", "ss[0x00].q", "ss[0x51].p.x", "ss[0x51].q"}) {
            EXPECT_TRUE(v.scope->symbolExists(slot)) << slot;
        }
        // Declaring by size pushes no slots, even for structs. Records are made, but the stack
        // stays empty.
        EXPECT_TRUE(v.scope->empty());
    }
    {
        SCOPED_TRACE("struct array constants: under the field slots, typed by the field");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.structs = structs;
        std::vector<std::unique_ptr<ExprNode>> elements;
        const char* const values[2][2] = {{"1", "2"}, {"3", "4"}};
        // Builds two brace elements, {1, 2} and {3, 4}. Each value must land under the slot of the
        // field it stands for, in declaration order.
        for (const auto& pair : values) {
            std::vector<std::unique_ptr<ExprNode>> parts;
            parts.push_back(number(pair[0]));
            parts.push_back(number(pair[1]));
            elements.push_back(std::make_unique<BraceExprNode>(std::move(parts), 3, 20));
        }
        ArrayDeclNode declaration("ps", "Point", 3, 9, nullptr, literalOf(std::move(elements)));
        v.visit(declaration);
        const std::pair<const char*, const char*> expected[] = {
            {"ps[0x00].x", "0x51"}, {"ps[0x00].y", "0x52"}, {"ps[0x51].x", "0x53"}, {"ps[0x51].y", "0x54"}};
        for (const auto& [slot, data] : expected) {
            const auto fixed = v.scope->getFixed(slot);
            ASSERT_TRUE(fixed) << slot;
            EXPECT_EQ(fixed->getData(), data);
            // Unlike the plain int array above, constants inside a struct element take the field's
            // type, int, not the literal's type, num.
            EXPECT_EQ(fixed->getType(), "int");
        }
        EXPECT_TRUE(v.scope->empty());
    }
}

// Errors of an array declaration are reported and end the declaration only: code generation goes on
// with the next statement, so every such error of a function is reported.
TEST_F(ArraysTest, ErrorsAreReportedAndGenerationGoesOn) {
    // Six faulty declarations are followed by a valid return. One error must be reported for each
    // fault, which shows that generation continued after each failure.
    const auto result = compileSource(source(
        "a: int, n: int, b: int, c: int",
        {"xs: int[n]", "ys: int[-1]", "ws: int[a + 1]", "ps: Point[1] = [b]", "qs: Point[1] = [{1}]",
         "rs: int[1] = [[1]]", "Return c"}));
    // These messages must appear in statement order, one per declaration, from xs to rs.
    const Names expected = {
        "array size must be a compile-time constant for array 'xs'",
        "array size must not be negative for array 'ys'",
        "array size must be a compile-time constant for array 'ws'",
        "struct array element [0] must be a brace expression '{...}' matching the struct fields",
        "struct array element [0] has 1 value(s) but struct 'Point' has 2 field(s)",
        "a nested brace list or array literal cannot initialize one element of array 'rs'",
    };
    EXPECT_EQ(result.errors(), expected) << result.stderrText;
    const char* const hints[] = {
        "Use a numeric literal for array size",
        "Use a non-negative numeric literal for array size",
        "Use a numeric literal for array size",
        "Each struct array element must use brace initializer",
        "Give one value per field of the struct, in declaration order",
        "Write each element as one value",
    };
    size_t i = 0;
    for (const auto& d : result.diagnostics) {
        if (d.severity != ErrorSeverity::Error) continue;
        ASSERT_LT(i, std::size(hints));
        EXPECT_EQ(d.hint, hints[i]) << d.message;
        EXPECT_EQ(d.file, "main.ct");
        EXPECT_EQ(d.line, static_cast<int>(i) + 9) << d.message;
        EXPECT_EQ(d.column, 9);
        ++i;
    }
}

// A variable that is not on the main stack has no slot to hand over; the element never becomes a slot
// the script does not hold.
// A value set aside on the alternate stack is said to be so; one that is nowhere is not found.
TEST_F(ArraysTest, AVariableOffTheMainStackCannotBecomeAnElement) {
    // Each row holds the preceding statement, the array entry, the expected message and the
    // expected hint. The first row sets a aside with SetAlt. The second row declares v without a
    // value, so v has no slot on the main stack.
    const char* const bodies[][4] = {
        {"SetAlt(a)", "a", "'a' is on the alternate stack: bring it back with SetMain(a) before using it",
         "SetAlt set it aside; until SetMain brings it back it cannot be read, cloned, moved, written or set aside "
         "again"},
        {"v: int", "v", "cannot assign 'v' to 'xs[0]': value not found on the main stack",
         "Initialize the element from a value on the main stack or from a constant"},
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body[0]);
        const auto result =
            compileSource(source("a: int, b: int", {body[0], std::string("xs: int[1] = [") + body[1] + "]", "Return b"}));
        EXPECT_EQ(result.errors(), Names{body[2]}) << result.stderrText;
        for (const auto& d : result.diagnostics) {
            if (d.severity != ErrorSeverity::Error) continue;
            EXPECT_EQ(d.hint, body[3]);
            EXPECT_EQ(d.line, 10);
        }
    }
}

TEST_F(ArraysTest, ErrorsOnlyTheVisitorReaches) {
    struct Case {
        const char* name;
        // The factory receives the visitor, so a scripted size expression can push onto that same
        // visitor's scope.
        std::function<std::unique_ptr<ArrayDeclNode>(ASTToBytecodeVisitor&)> declaration;
        const char* message;
        const char* hint;
    };
    const Case cases[] = {
        {"neither size nor initialiser",
         [](auto&) { return std::make_unique<ArrayDeclNode>("a", "int", 3, 9, nullptr, nullptr); },
         "array 'a' must have either size or initializer", "Specify array size or provide initializer"},
        {"a size expression that leaves nothing",
         [](auto&) {
             // An empty script leaves no result, which is how the size expression fails to
             // evaluate in this case.
             return std::make_unique<ArrayDeclNode>("a", "int", 3, 9, std::make_unique<ScriptedExpr>([] {}), nullptr);
         },
         "failed to evaluate array size expression for array 'a'", "Check the array size expression"},
        {"a member placeholder is no size",
         [](ASTToBytecodeVisitor& v) {
             // The member placeholder carries the builtin_member type. It counts as a size that is
             // not a compile-time constant, as a real self.n reference would.
             return std::make_unique<ArrayDeclNode>(
                 "a", "int", 3, 9,
                 std::make_unique<ScriptedExpr>([&v] { v.scope->push("<self.n>", "builtin_member", "<self.n>"); }),
                 nullptr);
         },
         "array size must be a compile-time constant for array 'a'", "Use a numeric literal for array size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        auto declaration = c.declaration(v);
        // errorOf must report that nothing was thrown. These errors are recorded and end only the
        // declaration, which is what lets the compiler continue as in the earlier test.
        EXPECT_EQ(errorOf([&] { v.visit(*declaration); }), "<no exception>");
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.message);
        EXPECT_EQ(records[0].suggestion, c.hint);
        EXPECT_EQ(records[0].location.line, 3);
        EXPECT_EQ(records[0].location.column, 9);
        // A failed declaration leaves no array symbol and no stack slot behind.
        EXPECT_FALSE(v.scope->isArraySymbol("a"));
        EXPECT_TRUE(v.scope->empty());
    }

    // A second declaration of a name is refused before its initialiser is generated.
    ErrorManager::getInstance().clear();
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    // The first declaration succeeds with size 2. Its records must survive the rejected second
    // declaration.
    ArrayDeclNode first("a", "int", 3, 9, number("2"), nullptr);
    v.visit(first);
    bool generated = false;
    std::vector<std::unique_ptr<ExprNode>> elements;
    // The flag shows whether the second declaration's initialiser was generated. It must stay
    // false, because the duplicate name is refused first.
    elements.push_back(std::make_unique<ScriptedExpr>([&] { generated = true; }));
    ArrayDeclNode second("a", "int", 4, 9, nullptr, literalOf(std::move(elements)));
    v.visit(second);
    EXPECT_FALSE(generated);
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "array 'a' is already defined");
    EXPECT_EQ(records[0].suggestion, "Use a different array name");
    EXPECT_EQ(records[0].location.line, 4);
    EXPECT_EQ(v.scope->getArrayInfo("a")->size, 2u);
}

// Every element is a value of its own on the stack: a size past what the stack holds is refused at the
// size, naming the limit, before a record is made per element.
TEST_F(ArraysTest, SizesTooLargeForTheModelFailAtOnce) {
    // The added method makes the text a full contract. structsOf only needs its struct table.
    StructTable structs = structsOf(std::string(kStructs) + "    def f(a: int):\n        1\n");
    structs["Empty"] = {};
    // A struct no source can declare any more, as a second line of defence behind the parser's limits.
    StructFieldType all;
    all.baseType = "Point";
    all.isArray = true;
    all.arraySize = 4000000000u;
    structs["Huge"] = {{"n", StructFieldType()}, {"all", all}};
    // n is inserted with a default field type, so its base type is set to int afterwards through
    // the table.
    structs["Huge"][0].second.baseType = "int";
    struct Case {
        const char* name;
        const char* elementType;
        const char* size;
        const char* message;
    };
    // Each message names the limit for the element type. For int, the limit is 31250. For Point it
    // is 31250 / 2 = 15625, because a Point has two leaves. Empty still counts each element as one
    // value, giving 31250. For Huge, a single element needs 1 + 8000000000 values, so 0 fit. The
    // 4294967296 row shows the full size is reported, not a value cut to 32 bits.
    const Case cases[] = {
        {"a hundred million numbers", "int", "100000000",
         "array size 100000000 is too large: at most 31250 elements fit on the stack"},
        {"more elements than 32 bits count", "int", "4294967296",
         "array size 4294967296 is too large: at most 31250 elements fit on the stack"},
        {"one past the limit", "int", "31251", "array size 31251 is too large: at most 31250 elements fit on the stack"},
        {"two billion structs", "Point", "2000000000",
         "array size 2000000000 is too large: at most 15625 elements of 'Point' fit on the stack"},
        {"a struct without fields, many times", "Empty", "4000000000",
         "array size 4000000000 is too large: at most 31250 elements of 'Empty' fit on the stack"},
        {"a struct whose one field is huge", "Huge", "1",
         "array size 1 is too large: at most 0 elements of 'Huge' fit on the stack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.structs = structs;
        ArrayDeclNode declaration("a", c.elementType, 3, 9, number(c.size), nullptr);
        v.visit(declaration);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.message);
        EXPECT_EQ(records[0].suggestion, "Each element is a value of its own, and the stack holds at most 31250 values");
        // No symbol is recorded at all, which shows the size is refused before any per-element
        // record is made.
        EXPECT_EQ(v.scope->current.symbols.size(), 0u);
    }
    // A struct variable of such a type fails as soon as its slots are listed.
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    v.structs = structs;
    VarDeclNode declaration("h", "Huge", 3, 9, nullptr);
    // A plain variable of type Huge fails while its slots are listed. This failure is thrown
    // rather than recorded, and at most one slot record may remain.
    EXPECT_EQ(errorOf([&] { v.visit(declaration); }), "Stack operation would exceed maximum stack size");
    EXPECT_LE(v.scope->current.symbols.size(), 1u);

    // A large array that fits is declared in full.
    kav::BytecodeGenerator fitting;
    ASTToBytecodeVisitor w(fitting, "");
    // 20000 is below the 31250 limit, so every element must get its label, up to index 19999.
    ArrayDeclNode large("a", "int", 3, 9, number("20000"), nullptr);
    w.visit(large);
    EXPECT_EQ(w.scope->getArrayInfo("a")->size, 20000u);
    EXPECT_TRUE(w.scope->symbolExists(w.scope->getArrayElementLabel("a", 19999)));
}

}  // namespace
