// Variable declarations: where the value ends up (fixed area, renamed slot, result slot), the script an
// aliased value needs (replayed on the name-stack machine), the type checks and their messages, inline
// compound records, array types, and what the debug recorder is told.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/scripted_nodes.h"
#include "debugger/info/debug_info_generator.h"
#include "support/error_of.h"
#include "support/name_stack_machine.h"

using codegentest::CodegenTest;
using codegentest::compileSource;
using codegentest::joined;
using codegentest::pendingInstructions;
using codegentest::ScriptedExpr;
using codegentest::spaced;
using testsupport::mainOf;
using testsupport::NameStackMachine;

namespace {

using Names = std::vector<std::string>;
using MakeValue = std::function<std::unique_ptr<ExprNode>(ASTToBytecodeVisitor&)>;

// Builds a number literal node. In the tables, 5 is kept as the fixed value 0x55, 1 as 0x51 and 7
// as 0x57, and no script is emitted for any of them.
std::unique_ptr<ExprNode> number(const char* text) {
    return std::make_unique<LiteralNode>(kav::BytecodeType::Number, text, 4, 18);
}
// Builds a hex literal node. The stored form differs from the source text: in the first table,
// 0xABCD ends up in the fixed area as 0x02ABCD.
std::unique_ptr<ExprNode> hexLiteral(const char* text) {
    return std::make_unique<LiteralNode>(kav::BytecodeType::Hex, text, 4, 18);
}
// Builds an identifier read. It reaches a slot, an alias or nothing, depending on what the case
// put in the visitor's scope first.
std::unique_ptr<ExprNode> name(const char* text) { return std::make_unique<IdentifierNode>(text, 4, 18); }

// Each test makes its own generator and visitor. ErrorManager is a process-wide instance, so it is
// the only state carried between cases, which is why the looped error tests clear it per case.
class DeclarationsTest : public CodegenTest {};

// The model starts as a, b, c (c on top) and the declaration of x runs. The script, replayed from the
// same start, must leave the value where the model says x now is.
TEST_F(DeclarationsTest, WhereTheValueEndsUp) {
    // One row of the placement table: the initialiser builder, the pending script expected, the
    // model's main stack afterward, and where the debug recorder should place x.
    struct Case {
        const char* name;
        const char* type;
        MakeValue value;
        const char* script;
        Names mainAfter;
        std::optional<std::string> fixedData;  // x in the fixed area
        const char* valueInScript;             // what the replayed script holds where the model has x
        // Stack offset counted from the top, or -1 when x holds a fixed value. The test also
        // expects isStackVar to be true exactly when this is 0 or more.
        int32_t debugOffset;
    };
    // The model starts as a, b, c with c on top. So offset 0 is the top slot: in the renamed-b
    // case, the expected main stack a, x, c gives offset 1.
    const Case cases[] = {
        {"a literal becomes a compile-time value", "int", [](auto&) { return number("5"); }, "", {"a", "b", "c"},
         "0x55", "", -1},
        {"a hex literal likewise", "hex", [](auto&) { return hexLiteral("0xABCD"); }, "", {"a", "b", "c"}, "0x02ABCD",
         "", -1},
        {"a computed value keeps its slot under the new name", "int",
         [](ASTToBytecodeVisitor& v) -> std::unique_ptr<ExprNode> {
             // An expression whose visit emits 5a and pushes a compiler-named result slot. The
             // declaration must rename that slot to x, so the main stack grows by one and 5a is
             // the whole script.
             return std::make_unique<ScriptedExpr>([&v] {
                 v.generator.emit("0x5a");
                 v.scope->push("/CompilerPlaceholder_4/", "int", "93");
             });
         },
         "5a", {"a", "b", "c", "x"}, std::nullopt, "0x5a", 0},
        {"a variable's slot is renamed in place", "auto", [](auto&) { return name("b"); }, "", {"a", "x", "c"},
         std::nullopt, "b", 1},
        {"a variable reached through an alias is rolled up and taken over", "auto",
         [](ASTToBytecodeVisitor& v) {
             // Binds p as an alias of a, two below the top, before the read is built. Reading p
             // must then roll a up with the single instruction 7b, leaving b, c, x.
             v.scope->current.bindSymbols.emplace_back("p", "a");
             return name("p");
         },
         "7b", {"b", "c", "x"}, std::nullopt, "a", 0},
        {"an alias of the top slot needs no roll", "auto",
         [](ASTToBytecodeVisitor& v) {
             // Here the alias points at c, already on top. The case expects no script, and c's
             // slot simply takes the name x.
             v.scope->current.bindSymbols.emplace_back("p", "c");
             return name("p");
         },
         "", {"a", "b", "x"}, std::nullopt, "c", 0},
        {"a flag from the push of 1", "bool", [](auto&) { return number("1"); }, "", {"a", "b", "c"}, "0x51", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh generator and visitor per case keep one case's pushes and emitted bytes out of
        // the next. The debug recorder is attached so the declaration can be checked as a recorded
        // variable.
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.debugInfoGenerator = std::make_shared<qel_debug::DebugInfoGenerator>("main.ct");
        // Seeds the model with a, b, c, the same start the name-stack machine is given below. If
        // the two starts differed, the replay comparison would test nothing.
        for (const char* slot : {"a", "b", "c"}) v.scope->push(slot, "int", slot);
        // The value is built after seeding, so a builder that adds an alias binding works on the
        // scope that already holds the slots.
        VarDeclNode declaration("x", c.type, 4, 9, c.value(v));
        v.visit(declaration);

        // Reads the instructions emitted but not yet flushed. For the literal and top-alias cases
        // this is empty and spaces to "".
        const Names script = pendingInstructions(gen);
        EXPECT_EQ(spaced(script), c.script);
        EXPECT_EQ(mainOf(*v.scope), c.mainAfter);
        // Only literal initialisers produce a fixed x. Presence is compared first, so the data and
        // name are read only when both sides have a value.
        const auto fixed = v.scope->getFixed("x");
        EXPECT_EQ(fixed.has_value(), c.fixedData.has_value());
        if (fixed && c.fixedData) {
            EXPECT_EQ(fixed->getData(), *c.fixedData);
            EXPECT_EQ(fixed->getName(), "x");
        }
        // Every case defines x yet leaves it uninitialised, even when a slot was renamed to it.
        // The compound test below differs: there a variable source marks the record initialised.
        EXPECT_TRUE(v.scope->symbolExists("x"));
        EXPECT_FALSE(v.scope->isSymbolInitialized("x"));

        // Replays the script from the same start and swaps x in the model for the value the script
        // must hold there. In the a-alias case, the model b, c, x becomes the expectation b, c, a.
        NameStackMachine machine({"a", "b", "c"});
        machine.run(joined(script));
        Names expected = mainOf(*v.scope);
        for (auto& slot : expected) {
            if (slot == "x") slot = c.valueInScript;
        }
        EXPECT_EQ(machine.main, expected);

        const auto& variables = v.debugInfoGenerator->getDebugInfo()->variables;
        ASSERT_EQ(variables.count("x"), 1u);
        EXPECT_EQ(variables.at("x").stackOffset, c.debugOffset);
        EXPECT_EQ(variables.at("x").isStackVar, c.debugOffset >= 0);
        EXPECT_EQ(variables.at("x").type, c.type);
        EXPECT_EQ(variables.at("x").declLine, 4u);
        EXPECT_FALSE(variables.at("x").isParameter);
    }
}

TEST_F(DeclarationsTest, TypeMismatchesAreTypeErrorsAtTheDeclaration) {
    // The hint shared by every mismatch whose value type is known. A plain variable, whose type is
    // not known when compiling, gets the hint to declare it auto instead.
    const char* matching = "Ensure the expression value matches the declared type";
    struct Case {
        const char* name;
        const char* type;
        MakeValue value;
        const char* message;
        const char* hint;
    };
    const Case cases[] = {
        {"a plain variable has no type of its own", "int", [](auto&) { return name("b"); },
         "type mismatch in variable declaration: expected 'int' but the value's type is not known when compiling",
         "Declare the variable 'auto' to take the value as it is"},
        {"only 0 and 1 pass as flags", "bool", [](auto&) { return number("2"); },
         "type mismatch in variable declaration: expected 'bool' but got 'num'", matching},
        {"a hex literal is no public key", "pubkey",
         [](auto&) { return hexLiteral("0x02aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899"); },
         "type mismatch in variable declaration: expected 'pubkey' but got 'hex'", matching},
        {"a number is no string", "string", [](auto&) { return number("7"); },
         "type mismatch in variable declaration: expected 'string' but got 'num'", matching},
        // The empty byte string is written as a string; only `auto` takes it as bytes.
        {"the empty string is no hex", "hex",
         [](auto&) { return std::make_unique<LiteralNode>(kav::BytecodeType::String, "", 4, 18); },
         "type mismatch in variable declaration: expected 'hex' but got 'string'", matching},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the singleton so that the size check of 1 counts only this row's error.
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        for (const char* slot : {"a", "b"}) v.scope->push(slot, "int", slot);
        VarDeclNode declaration("x", c.type, 4, 9, c.value(v));
        // errorOf runs the visit and yields the message of the failure. The record read next must
        // carry the same text, so the raised error and the recorded one agree.
        EXPECT_EQ(testsupport::errorOf([&] { v.visit(declaration); }), c.message);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].category, ErrorCategory::Type);
        EXPECT_EQ(records[0].message, c.message);
        EXPECT_EQ(records[0].suggestion, c.hint);
        EXPECT_EQ(records[0].location.line, 4);
        EXPECT_EQ(records[0].location.column, 9);
        EXPECT_FALSE(v.scope->getFixed("x"));
        EXPECT_EQ(gen.subStr(), "");
    }
}

// Calls isTypeCompatible directly on hand-built stack elements. One visitor serves all rows, so
// the rows assume the answer depends only on the arguments.
TEST_F(DeclarationsTest, TypeCompatibility) {
    struct Case {
        const char* declared;
        const char* valueName;
        const char* valueType;
        const char* valueData;
        bool isArray;
        bool compatible;
    };
    // Columns: declared type; the value's name, type and data; the array flag; the expected
    // answer. An empty declaration or auto takes anything, but AUTO does not. Other types match
    // case-insensitively, as INT with Number and Point with point. bool takes data 0x00 and 0x51
    // but not 0x52, nor 0x51 typed hex.
    const Case cases[] = {
        {"", "v", "anything", "v", false, true},
        {"auto", "v", "", "v", false, true},
        {"AUTO", "v", "", "v", false, false},  // only the exact word
        {"int[3]", "v", "", "v", true, true},
        {"{f: int}", "v", "", "v", false, true},
        {"int", "<self.m>", "", "<self.m>", false, true},
        {"int", "p", "builtin_member", "<self.m>", false, true},
        {"int", "0x55", "num", "0x55", false, true},
        {"INT", "v", "Number", "v", false, true},
        {"uint64", "v", "int", "v", false, true},
        {"int", "v", "bool", "v", false, false},
        {"int", "v", "", "v", false, false},
        {"bool", "0x00", "num", "0x00", false, true},
        {"bool", "v", "int", "0x51", false, true},
        {"boolean", "v", "bool", "v", false, true},
        {"bool", "0x52", "num", "0x52", false, false},
        {"bool", "0x51", "hex", "0x51", false, false},
        {"hex", "v", "sha256", "v", false, true},
        {"hex20", "v", "ripemd160", "v", false, true},
        {"hex32", "v", "pubkeyhash", "v", false, true},
        {"hex", "v", "int", "v", false, false},
        {"pubkey", "v", "hex", "v", false, false},
        {"sig", "v", "sig", "v", false, true},
        {"string", "v", "string", "v", false, true},
        {"string", "v", "hex", "v", false, false},
        {"address", "v", "address", "v", false, true},
        {"address", "v", "hex", "v", false, false},
        {"Point", "v", "point", "v", false, true},  // equal once lower-cased
    };
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    for (const auto& c : cases) {
        // Name, type and data are separate arguments, and some rows set them apart: the
        // builtin_member row names p while its data is <self.m>.
        const kav::StackElement value(c.valueName, c.valueType, c.valueData);
        // The streamed declared type, value name and value type identify a failing row in the test
        // output.
        EXPECT_EQ(v.isTypeCompatible(c.declared, value, c.isArray), c.compatible)
            << c.declared << " <- " << c.valueName << " : " << c.valueType;
    }
}

// Declarations without a value. A scalar gets a symbol record only, while a non-uint64 array gets
// no symbol at all; both still reach the debug recorder with offset -1.
TEST_F(DeclarationsTest, WithoutValueOnlyARecordExists) {
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    v.debugInfoGenerator = std::make_shared<qel_debug::DebugInfoGenerator>("main.ct");
    VarDeclNode plain("x", "int", 4, 9, nullptr);
    v.visit(plain);
    // An array type other than uint64 has no record of its own.
    VarDeclNode array("xs", "int[3]", 5, 9, nullptr);
    v.visit(array);
    EXPECT_TRUE(v.scope->symbolExists("x"));
    EXPECT_FALSE(v.scope->symbolExists("xs"));
    // Neither declaration pushes a slot, emits script, or adds whole-array elements.
    EXPECT_TRUE(v.scope->empty());
    EXPECT_FALSE(v.scope->getFixed("x"));
    EXPECT_EQ(gen.subStr(), "");
    EXPECT_TRUE(v.wholeArrayElements.empty());
    const auto& variables = v.debugInfoGenerator->getDebugInfo()->variables;
    // Exactly two entries: the array that is absent from the scope is still recorded for the
    // debugger.
    ASSERT_EQ(variables.size(), 2u);
    EXPECT_EQ(variables.at("x").stackOffset, -1);
    EXPECT_EQ(variables.at("xs").stackOffset, -1);
}

TEST_F(DeclarationsTest, ASecondDeclarationWarnsAndStillBinds) {
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    VarDeclNode first("x", "int", 4, 9, number("5"));
    VarDeclNode second("x", "int", 5, 9, number("7"));
    v.visit(first);
    v.visit(second);
    // Only the warning is recorded, so the first declaration reported nothing.
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, ErrorSeverity::Warning);
    EXPECT_EQ(records[0].message, "variable 'x' already defined, redefinition ignored");
    EXPECT_EQ(records[0].location.line, 5);
    ASSERT_TRUE(v.scope->getFixed("x"));
    EXPECT_EQ(v.scope->getFixed("x")->getData(), "0x57");
}

// Inline compound records are declarations typed __compound__ with isCompound set and a field
// list. The value decides whether a slot is renamed, a result slot is taken, or nothing is pushed.
TEST_F(DeclarationsTest, InlineCompoundRecords) {
    // Builds such a node with one 20-byte hex20 field named f. Every block uses this shape, so
    // only the initialiser varies.
    const auto compound = [](const char* variable, std::unique_ptr<ExprNode> value) {
        auto node = std::make_unique<VarDeclNode>(variable, "__compound__", 4, 9, std::move(value));
        node->isCompound = true;
        kav::CompoundFieldInfo field;
        field.name = "f";
        field.type = "hex20";
        field.byteSize = 20;
        node->compoundFields.push_back(field);
        return node;
    };

    {
        SCOPED_TRACE("from a variable: its slot takes the name, the record is initialised");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // Pushes y between a and b, so the rename is checked in the middle of the stack rather
        // than on top.
        for (const char* slot : {"a", "y", "b"}) v.scope->push(slot, "", slot);
        auto node = compound("r", name("y"));
        v.visit(*node);
        // Renaming y in place gives a, r, b without script. Unlike a scalar declaration from a
        // variable, the record here is marked initialised.
        EXPECT_EQ(mainOf(*v.scope), (Names{"a", "r", "b"}));
        EXPECT_TRUE(v.scope->isCompoundTypeSymbol("r"));
        EXPECT_TRUE(v.scope->isSymbolInitialized("r"));
        const auto record = v.scope->getCompoundTypeInfo("r");
        ASSERT_TRUE(record);
        ASSERT_EQ(record->fields.size(), 1u);
        EXPECT_EQ(record->fields[0].name, "f");
        // A record declared locally comes from no parameter and is not split into fields.
        EXPECT_FALSE(record->fromParameter);
        EXPECT_FALSE(record->splitted);
        EXPECT_EQ(gen.subStr(), "");
    }
    {
        SCOPED_TRACE("from a computed value: the result slot takes the name");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // This initialiser only pushes a slot, with empty type and data. The declaration must take
        // that slot as r but leave r uninitialised.
        auto node = compound("r", std::make_unique<ScriptedExpr>([&v] {
            v.scope->push("/CompilerPlaceholder_2/", "", "");
        }));
        v.visit(*node);
        EXPECT_EQ(mainOf(*v.scope), Names{"r"});
        EXPECT_FALSE(v.scope->isSymbolInitialized("r"));
    }
    {
        SCOPED_TRACE("without a value: the record alone");
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // With no value, only the compound symbol is registered and the stack stays empty.
        auto node = compound("r", nullptr);
        v.visit(*node);
        EXPECT_TRUE(v.scope->isCompoundTypeSymbol("r"));
        EXPECT_TRUE(v.scope->empty());
    }
    const auto failing = [&](const char* title, std::function<void(ASTToBytecodeVisitor&)> before,
                             std::unique_ptr<ExprNode> value, const std::string& message, const std::string& hint) {
        SCOPED_TRACE(title);
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        before(v);
        auto node = compound("r", std::move(value));
        EXPECT_EQ(testsupport::errorOf([&] { v.visit(*node); }), message);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].category, ErrorCategory::Semantic);
        EXPECT_EQ(records[0].suggestion, hint);
        EXPECT_EQ(records[0].location.line, 4);
    };
    // A hex constant is refused even though the record's one field is hex.
    failing("a constant", [](auto&) {}, hexLiteral("0x00"),
            "compound type variable 'r' cannot be initialized with a constant or non-compound value",
            "Initialize from another compound variable of the same shape, or assign fields individually after "
            "declaration");
    // An identifier with no slot on the stack is refused with the same message as a constant.
    failing("a name on no stack", [](auto&) {}, name("ghost"),
            "compound type variable 'r' cannot be initialized with a constant or non-compound value",
            "Initialize from another compound variable of the same shape, or assign fields individually after "
            "declaration");
    // Predefining r as an int makes the compound definition itself fail, without any initialiser.
    failing("a name already taken", [](ASTToBytecodeVisitor& v) { v.scope->defineSymbol("r", "int", ""); }, nullptr,
            "Failed to define compound type variable 'r'", "Variable may already be defined");
}

TEST_F(DeclarationsTest, AnInitialiserThatLeavesNothingIsAnError) {
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    VarDeclNode declaration("x", "int", 4, 9, std::make_unique<ScriptedExpr>([] {}));
    EXPECT_EQ(testsupport::errorOf([&] { v.visit(declaration); }),
              "No processing results for initialization expression at line 4, column 9");
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].suggestion, "Check the initialization expression syntax");
}

// Through the whole compiler: a declared constant costs nothing until it is used.
TEST_F(DeclarationsTest, DeclaredValuesInAFunction) {
    // Whole-compiler rows: each body runs inside f(a, b), and its script is compared. A constant
    // emits nothing until Return pushes it, so x: int = 5 gives 55 then 6a, the bytes of the fixed
    // value in the first table.
    struct Case {
        const char* name;
        const char* body;
        const char* script;
    };
    const Case cases[] = {
        {"a constant is pushed where it is returned", "        x: int = 5\n        Return x\n", "55 6a"},
        {"a renamed parameter is returned from its slot", "        y: auto = a\n        Return y\n", "7c 6a"},
        {"a string constant", "        s: string = \"abc\"\n        Return s\n", "03616263 6a"},
        {"a sum keeps the slot the operator left", "        x: int = a + b\n        Return x\n", "93 6a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bodies are already indented for the def, so plain concatenation yields valid source.
        const auto result = compileSource(std::string("Contract C:\n    def f(a: int, b: int):\n") + c.body);
        // stderrText is streamed so that a failed compile shows the compiler's output.
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        EXPECT_EQ(result.script(), c.script);
    }
}

}  // namespace

// A name bound to a slot the block pushed takes over that slot for the block's clean-up too: no
// warning about the old name, and a value left unused is dropped under its new name.
TEST(DeclarationRenames, TheBlockDropsTheSlotUnderItsNewName) {
    // Each then-branch computes x from b + 1 and hands it to another name. Binding with auto and
    // plain assignment must both yield the same script, so both rename the same slot.
    struct Case {
        const char* name;
        const char* thenBranch;
        const char* script;
    };
    const Case cases[] = {
        {"used in the branch", "            x: auto = b + 1\n            y: auto = x\n            NumEqualVerify(y, 3)\n",
         "7c 51 87 63 8b 53 9d 67 52 9d 68 51 6a"},
        {"assigned and used", "            x: auto = b + 1\n            z = x\n            NumEqualVerify(z, 3)\n",
         "7c 51 87 63 8b 53 9d 67 52 9d 68 51 6a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The else branch checks b against 2 so both branches do work, and f returns 1 after the
        // if.
        const auto result = codegentest::compileSource(std::string("Contract T:\n    def f(a: int, b: int):\n"
                                                                   "        if a == 1:\n") +
                                                       c.thenBranch +
                                                       "        else:\n            NumEqualVerify(b, 2)\n"
                                                       "        Return 1\n");
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        // No warnings are allowed: the slot that moved to a new name is not reported as unused
        // under its old one.
        EXPECT_TRUE(result.warnings().empty()) << result.stderrText;
        EXPECT_EQ(result.script(), c.script);
    }
}

// Values a branch leaves are dropped at its end under the names they carry then; the names do not
// outlive the branch, so the enclosing block does not look for them again.
TEST(DeclarationRenames, LeftoversOfBothBranchesAreDroppedOnce) {
    // Expects one warning, for y alone: x handed its slot to y, and no warning is expected for c.
    const auto result = codegentest::compileSource(
        "Contract T:\n    def f(a: int, b: int):\n        if a == 1:\n            x: auto = b + 1\n"
        "            y: auto = x\n        else:\n            c: auto = b + 2\n        Return 1\n");
    EXPECT_TRUE(result.errors().empty()) << result.stderrText;
    EXPECT_EQ(result.warnings(), (std::vector<std::string>{"Variable 'y' declared but not used"})) << result.stderrText;
    // then: b + 1, dropped as y; else: b + 2, dropped as c.
    EXPECT_EQ(result.script(), "7c 51 87 63 8b 75 67 52 93 75 68 51 6a");
}

// A name declared without a value and read before any path gives it one is refused at the read,
// saying so, whatever reads it (an operator, a call, an index) and whatever it is (a value, a struct's
// field, an array's element, a uint64 array, a wide hex); given a value first, it compiles.
TEST(DeclaredWithoutValue, AReadBeforeAnyValueSaysSo) {
    struct Case {
        const char* body;
        const char* error;  // empty when the contract compiles
        int line;
        int column;
    };
    const Case cases[] = {
        {"        x: int\n        Return x == b\n",
         "'x' has no value here: it was declared without one, and no path before this read gives it one", 10, 16},
        {"        x: hex\n        y: auto = Cat(x, a)\n        Return y == b\n",
         "'x' has no value here: it was declared without one, and no path before this read gives it one", 10, 23},
        {"        p: P\n        Return p.x == b\n",
         "'p.x' has no value here: 'p' was declared without one, and no path before this read gives it one", 10, 18},
        {"        xs: int[2]\n        xs[0] = a\n        Return xs[1] == b\n",
         "'xs[1]' has no value here: 'xs' was declared without one, and no path before this read gives it one", 11,
         16},
        {"        u: uint64[4]\n        Return u[3] == b\n",
         "'u' has no value here: it was declared without one, and no path before this read gives it one", 10, 16},
        // ... bound to a new name, cloned, set aside, or as an index.
        {"        x: int\n        y: auto = x\n        Return y == b\n",
         "'x' has no value here: it was declared without one, and no path before this read gives it one", 10, 19},
        {"        x: int\n        y: auto = x.Clone()\n        Return y == b\n",
         "'x' has no value here: it was declared without one, and no path before this read gives it one", 10, 19},
        {"        x: int\n        SetAlt(x)\n        SetMain(x)\n        Return x == b\n",
         "'x' has no value here: it was declared without one, and no path before this read gives it one", 10, 16},
        {"        x: int\n        Keep(x)\n        Return a == b\n",
         "'x' has no value here: it was declared without one, and no path before this read gives it one", 10, 14},
        {"        k: int\n        Return qs[k].x.Clone() == b\n",
         "'k' has no value here: it was declared without one, and no path before this read gives it one", 10, 19},
        {"        x: int\n        if b > 0:\n            x = a + 1\n        else:\n            x = a - 1\n"
         "        Return x == 3\n",
         "", 0, 0},
        {"        p: P\n        p.x = a\n        p.y = b\n        Return p.x == p.y\n", "", 0, 0},
        {"        xs: int[2]\n        xs[0] = a\n        xs[1] = b\n        Return xs[0] == xs[1]\n", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The contract gives a struct P with int fields x and y, a one-line helper _h, and f(a, b,
        // qs: P[2]). Bodies can therefore read fields, array elements and an index into qs.
        const auto result = compileSource("Contract C:\n    Struct P:\n        x: int\n        y: int\n\n"
                                          "    def _h(v: int):\n        return v\n"
                                          "    def f(a: int, b: int, qs: P[2]):\n" +
                                          std::string(c.body));
        // One helper checks both kinds of row: those that give a value on every path before the
        // read, and those refused at the read.
        codegentest::expectStoredOrOneError(result, c.error, c.line, c.column);
    }
}
