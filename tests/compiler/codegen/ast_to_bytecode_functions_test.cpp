// Function definitions: parameter slots and unlocking templates of public functions, private and
// library functions kept for inlining, the final return, and scripts replayed from the templates.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/codegen/ast_to_bytecode_pass.h"
#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "support/log_capture.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"

using codegentest::CodegenTest;
using codegentest::compileSource;
using codegentest::parseSource;
using testsupport::altOf;
using testsupport::mainOf;
using testsupport::NameStackMachine;

namespace {

using Names = std::vector<std::string>;

// Walks the contract's members in order and returns the first one that is a function with this
// name, or null when none matches; members of other kinds fail the dynamic_cast and are skipped.
FunctionNode* functionNamed(ContractNode& contract, const std::string& name) {
    for (auto& member : contract.members) {
        auto* function = dynamic_cast<FunctionNode*>(member.get());
        if (function != nullptr && function->name == name) return function;
    }
    return nullptr;
}

// The fixture adds nothing of its own: each test builds its own generator and visitor, or compiles
// source through the whole pass.
class FunctionsTest : public CodegenTest {};

// The model a public function starts its body from is what its unlocking script leaves.
TEST_F(FunctionsTest, ParametersBecomeSlotsInUnlockingOrder) {
    struct Case {
        const char* signature;
        const char* unlock;
        // Listed bottom first, so for f(a: int, b: sig) the slot a sits at depth 1 and b at depth
        // 0, the top.
        Names slots;  // bottom first
    };
    const Case cases[] = {
        {"f()", "", {}},
        {"f(a: int)", "<a>", {"a"}},
        {"f(a: int, b: sig)", "<a><b>", {"a", "b"}},
        {"f(s: sig, k: pubkey, n: int, h: hex20)", "<s><k><n><h>", {"s", "k", "n", "h"}},
        // A type that names nothing known is taken as a basic type.
        {"f(x: Unknown, y: bool)", "<x><y>", {"x", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        const auto ast = parseSource(std::string("Contract C:\n    def ") + c.signature + ":\n        1\n");
        ASSERT_TRUE(ast);
        FunctionNode* function = functionNamed(*ast, "f");
        ASSERT_NE(function, nullptr);
        // Without a body the visitor lays out only the parameter slots, so the model it ends with
        // is the one the body would start from.
        function->body.reset();  // the slots as the body would find them

        kav::BytecodeGenerator generator;
        ASTToBytecodeVisitor visitor(generator, "");
        visitor.visit(*function);
        EXPECT_EQ(mainOf(*visitor.scope), c.slots);
        for (size_t i = 0; i < c.slots.size(); ++i) {
            const auto depth = visitor.scope->getPos(c.slots[i], false);
            ASSERT_TRUE(depth);
            // Depth counts from the top: with three slots, the first (i = 0) is at depth 3 - 1 - 0
            // = 2.
            EXPECT_EQ(*depth, static_cast<int64_t>(c.slots.size() - 1 - i));
            EXPECT_TRUE(visitor.scope->symbolExists(c.slots[i]));
            // A parameter slot carries its type and its own name as data.
            EXPECT_EQ(visitor.scope->stacktop(static_cast<int32_t>(*depth)).getData(), c.slots[i]);
        }
        // Only the unlocking template is recorded: one <name> per parameter in declaration order,
        // and an empty string when there are none.
        const auto [instructions, unlocks] = generator.instructions();
        EXPECT_TRUE(instructions.empty());
        ASSERT_EQ(unlocks.count("f"), 1u);
        EXPECT_EQ(unlocks.at("f"), c.unlock);
    }
}

TEST_F(FunctionsTest, ParameterSlotsKeepTheirDeclaredTypes) {
    const auto ast = parseSource("Contract C:\n    def f(a: int, b: sig):\n        1\n");
    ASSERT_TRUE(ast);
    FunctionNode* function = functionNamed(*ast, "f");
    function->body.reset();
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    visitor.visit(*function);
    // stacktop(1) is the slot below the top, the first parameter a; stacktop(0) is b.
    EXPECT_EQ(visitor.scope->stacktop(1).getType(), "int");
    EXPECT_EQ(visitor.scope->stacktop(0).getType(), "sig");
}

// Each public function starts from a fresh table; only the alternate stack carries over.
TEST_F(FunctionsTest, EveryPublicFunctionStartsFromAFreshMainStack) {
    const auto ast = parseSource(
        "Contract C:\n"
        "    def f(a: int):\n"
        "        1\n"
        "    def g(b: int):\n"
        "        1\n");
    ASSERT_TRUE(ast);
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    functionNamed(*ast, "f")->body.reset();
    functionNamed(*ast, "g")->body.reset();
    visitor.visit(*functionNamed(*ast, "f"));
    // A stray main-stack slot, a parked alternate-stack item and an extra scope are left behind,
    // so the visit of g shows which of them it discards.
    visitor.scope->push("stray", "", "stray");
    (*visitor.scope->current.altStack)->push(kav::StackElement("parked", "", "parked"));
    visitor.scope->enterScope();
    visitor.visit(*functionNamed(*ast, "g"));
    EXPECT_EQ(mainOf(*visitor.scope), Names{"b"});
    EXPECT_EQ(altOf(*visitor.scope), Names{"parked"});
    // The scope entered above is gone too, along with f's parameter symbol.
    EXPECT_TRUE(visitor.scope->symtabScopes.empty());
    EXPECT_FALSE(visitor.scope->symbolExists("a"));
}

TEST_F(FunctionsTest, PrivateAndLibraryFunctionsAreOnlyRemembered) {
    testsupport::LogCapture log;
    const auto ast = parseSource(
        "Library Tools:\n"
        "    def twice(x: int):\n"
        "        x\n"
        "Contract C:\n"
        "    def _helper(a: int):\n"
        "        a\n"
        "    def _helper(b: int):\n"
        "        b\n"
        "    def run(c: int):\n"
        "        c\n");
    ASSERT_TRUE(ast);
    // The library's functions are merged among the contract's members before the visit, and the
    // expectations below find twice at index 0 and the second _helper at index 2.
    mergeLibraryMembers(*ast);
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    visitor.visit(*ast);

    // The map is keyed by name, so three private definitions give two entries.
    ASSERT_EQ(visitor.privateFunctions.size(), 2u);
    EXPECT_EQ(visitor.privateFunctions.at("twice"), ast->members[0].get());
    // The later definition is the one calls after it inline.
    EXPECT_EQ(visitor.privateFunctions.at("_helper"), ast->members[2].get());
    const auto [instructions, unlocks] = generator.instructions();
    EXPECT_EQ(unlocks.size(), 1u);
    EXPECT_EQ(unlocks.count("run"), 1u);
    // Only the public function run emits code; the private and library bodies add nothing until
    // they are inlined.
    EXPECT_EQ(instructions, Names{"75"});
    EXPECT_EQ(log.count("Private function detected: twice (from library)\n"), 1u);
    EXPECT_EQ(log.count("Private function detected: _helper\n"), 2u);
    // The end-of-visit log line is written only for functions that are generated, never for ones
    // merely remembered.
    EXPECT_EQ(log.count("Visiting function node end. name: _helper"), 0u);
    EXPECT_EQ(log.count("Visiting function node end. name: run"), 1u);
}

TEST_F(FunctionsTest, TheFinalReturnIsTheTextuallyLastOne) {
    const auto ast = parseSource(
        "Contract C:\n"
        "    def f(a: int):\n"
        "        if a == 1:\n"
        "            Return 1\n"
        "        else:\n"
        "            for i in Range(0, 2):\n"
        "                return a\n"
        "            Return 2\n"
        "    def g(a: int):\n"
        "        a\n");
    ASSERT_TRUE(ast);
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");

    // Returns are collected in textual order, descending into if/else branches and loop bodies, so
    // the last one collected is the final return.
    std::vector<ReturnNode*> returns;
    visitor.findAllReturnNodes(functionNamed(*ast, "f")->body.get(), returns);
    // The three are Return 1, the loop's return a, and Return 2 in the else block.
    ASSERT_EQ(returns.size(), 3u);
    auto* conditional = dynamic_cast<IfNode*>(functionNamed(*ast, "f")->body->statements[0].get());
    ASSERT_NE(conditional, nullptr);
    auto* elseBlock = dynamic_cast<BlockNode*>(conditional->elseBranch.get());
    ASSERT_NE(elseBlock, nullptr);
    EXPECT_EQ(returns.back(), elseBlock->statements[1].get());
    EXPECT_TRUE(returns[1]->isReturnValue);  // the lowercase one inside the loop

    returns.clear();
    visitor.findAllReturnNodes(functionNamed(*ast, "g")->body.get(), returns);
    EXPECT_TRUE(returns.empty());
    // A null body adds nothing and does not throw.
    visitor.findAllReturnNodes(nullptr, returns);
    EXPECT_TRUE(returns.empty());
}

// ---- through the pass ----

TEST_F(FunctionsTest, PublicFunctionsFollowOneAnotherAndTheirTemplatesAreSortedByName) {
    const auto result = compileSource(
        "Contract C:\n"
        "    def b(x: int, y: int):\n"
        "        x\n"
        "    def _skip(z: int):\n"
        "        z\n"
        "    def B(p: int, q: int, r: int):\n"
        "        p\n"
        "        r\n"
        "    def a():\n"
        "        7\n");
    ASSERT_TRUE(result.stored) << result.stderrText;
    EXPECT_TRUE(result.errors().empty());
    // b drops x (depth 1); B drops p (depth 2), then r (on top); a emits nothing.
    EXPECT_EQ(result.script(), "7c 75 7b 75 75");
    // Template keys come out in byte order, so uppercase B precedes a and b whatever the order of
    // definition.
    EXPECT_EQ(result.unlock.dump(), R"({"B":"<p><q><r>","a":"","b":"<x><y>"})");
    // The ABI lists the public functions in source order: b, B, then a; _skip is absent.
    EXPECT_EQ(result.abi.size(), 3u);
    EXPECT_EQ(result.abi[0]["name"], "b");
    EXPECT_EQ(result.abi[1]["name"], "B");

    // Replayed from what each unlocking template pushes.
    NameStackMachine first({"x", "y"});
    first.run("7c75");
    EXPECT_EQ(first.main, Names{"y"});
    NameStackMachine second({"p", "q", "r"});
    // From p, q, r the three opcodes remove p and then r, leaving q.
    second.run("7b7575");
    EXPECT_EQ(second.main, Names{"q"});
}

// Neither the library function, nor _own, nor __init__ yields a public script, so the pass stores
// nothing and reports exactly one error.
TEST_F(FunctionsTest, OnlyPrivateFunctionsGiveTheEmptyScriptError) {
    const auto result = compileSource(
        "Library L:\n"
        "    def shared(x: int):\n"
        "        x\n"
        "Contract C:\n"
        "    def _own(y: int):\n"
        "        y\n"
        "    def __init__(o: hex20):\n"
        "        self.o = o\n");
    EXPECT_FALSE(result.stored);
    EXPECT_EQ(result.errors(), std::vector<std::string>{"generated bytecode is empty"});
}

}  // namespace
