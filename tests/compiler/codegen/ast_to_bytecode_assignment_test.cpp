// Assignment: the placement table (value and target at several depths, each script replayed on the
// name-stack machine against the model), first bindings and rebindings with their warnings, the
// errors and where they point, and the order in which target and value are generated.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/scripted_nodes.h"
#include "compiler/codegen/symbolic_replay.h"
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

// Result is a computed value that emits b0 and leaves a slot. Literal is the constant 5. Y is the
// variable y.
enum class Value { Result, Literal, Y };

class AssignmentTest : public CodegenTest {};

// x (already bound, so every case is a rebinding) receives a value. The machine names a computed
// value "NEW"; after the replay it holds, where the model has x, the value the script put there.
TEST_F(AssignmentTest, PlacementTable) {
    struct Case {
        const char* name;
        Names before;  // bottom first
        Value value;
        const char* script;  // after the value's own "b0" for a computed value
        Names after;
        bool xFixed;  // x lives in the fixed area afterwards
    };
    // Example: in the row for a computed value with x having no slot, the only code is b0, and the
    // result slot is renamed x. In the constant rows, the old slot of x is dropped and x moves to
    // the fixed area. In the row for variable y with x having no slot, y's slot is renamed x and
    // no code is emitted.
    const Case cases[] = {
        {"computed, x on top: the old x lies under the result", {"a", "x"}, Value::Result, "77", {"a", "x"}, false},
        {"computed, x at depth 2", {"x", "a", "b"}, Value::Result, "53 7a 75", {"a", "b", "x"}, false},
        {"computed, x at depth 1", {"x", "a"}, Value::Result, "7b 75", {"a", "x"}, false},
        {"computed, x with no slot: the result becomes x", {"a", "b"}, Value::Result, "", {"a", "b", "x"}, false},
        {"constant, x on top", {"a", "x"}, Value::Literal, "75", {"a"}, true},
        {"constant, x at depth 1", {"x", "a"}, Value::Literal, "77", {"a"}, true},
        {"constant, x at depth 3", {"x", "a", "b", "c"}, Value::Literal, "53 7a 75", {"a", "b", "c"}, true},
        {"constant, x with no slot", {"a"}, Value::Literal, "", {"a"}, true},
        {"variable, x with no slot: y's slot is renamed", {"y", "a"}, Value::Y, "", {"x", "a"}, false},
        {"variable y at 2, x on top", {"y", "a", "x"}, Value::Y, "75 78", {"y", "a", "x"}, false},
        {"variable y at 3, x at 1", {"y", "a", "x", "b"}, Value::Y, "6b 75 78 6c", {"y", "a", "x", "b"}, false},
        {"variable y on top, x at 1", {"x", "y"}, Value::Y, "77 76", {"x", "y"}, false},
        // Deeper, a copy written in place would walk past every slot above x: the copy comes up and the
        // old x leaves from under it.
        {"variable y on top, x at 2", {"x", "a", "y"}, Value::Y, "76 53 7a 75", {"a", "y", "x"}, false},
        {"variable y at 1, x at 3", {"x", "a", "y", "b"}, Value::Y, "78 54 7a 75", {"a", "y", "b", "x"}, false},
        {"variable y at 5, x at 2", {"y", "a", "b", "x", "c", "d"}, Value::Y, "55 79 53 7a 75",
         {"y", "a", "b", "c", "d", "x"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        for (const auto& slot : c.before) v.scope->push(slot, "int", slot);
        // x gets a record and is marked initialised, so every row here is a rebinding rather than
        // a first binding.
        v.scope->defineSymbol("x", "int", "");
        v.scope->markSymbolInitialized("x");
        // x also holds an older compile-time value, with or without a slot (a method call on a
        // compile-time receiver leaves both); the assignment replaces it too.
        v.scope->setFixed(kav::StackElement("x", "num", "0x53"));

        std::unique_ptr<ExprNode> value;
        // For a constant, inScript stays empty. That does no harm, because afterwards x has no
        // slot that the replay could look up.
        std::string inScript;  // what the machine holds where the model has x
        switch (c.value) {
            case Value::Result:
                value = std::make_unique<ScriptedExpr>([&v] {
                    v.generator.emit("b0");
                    v.scope->push("/CompilerPlaceholder_9/", "int", "93");
                });
                inScript = "NEW";
                break;
            case Value::Literal:
                value = std::make_unique<LiteralNode>(kav::BytecodeType::Number, "5", 6, 13);
                break;
            case Value::Y:
                value = std::make_unique<IdentifierNode>("y", 6, 13);
                inScript = "y";
                break;
        }
        // This two-argument form gives the assignment itself no position; the warnings test below
        // relies on that.
        AssignNode assignment(std::make_unique<IdentifierNode>("x", 6, 9), std::move(value));
        v.visit(assignment);

        Names script = pendingInstructions(gen);
        if (c.value == Value::Result) {
            ASSERT_FALSE(script.empty());
            EXPECT_EQ(script.front(), "b0");
        }
        // Joins b0 with the row's script, adding a space only when both are present. For example,
        // the row with x at depth 1 expects "b0 7b 75", while the row with x having no slot
        // expects just "b0".
        const std::string expected = std::string(c.value == Value::Result ? "b0" : "") +
                                     (c.value == Value::Result && *c.script ? " " : "") + c.script;
        EXPECT_EQ(spaced(script), expected);
        EXPECT_EQ(mainOf(*v.scope), c.after);
        const auto fixed = v.scope->getFixed("x");
        if (c.xFixed) {
            ASSERT_TRUE(fixed);
            // The constant 5 replaces the older value 0x53 with 0x55, still typed num.
            EXPECT_EQ(fixed->getData(), "0x55");
            EXPECT_EQ(fixed->getType(), "num");
        } else {
            // A slot replaces the compile-time value: once the slot is consumed, nothing may read the
            // old value back.
            EXPECT_FALSE(fixed) << fixed->getData();
        }

        // The machine starts from the same bottom-first stack as the model. Opcode b0 pushes NEW,
        // matching the computed value's emitted byte.
        NameStackMachine machine(c.before);
        machine.on(0xb0, [](NameStackMachine& m) { m.main.push_back("NEW"); });
        machine.run(joined(script));
        Names replayed = mainOf(*v.scope);
        // Maps the model's x to the name the machine gives that value. The two stacks must then
        // agree slot for slot.
        for (auto& slot : replayed) {
            if (slot == "x") slot = inScript;
        }
        EXPECT_EQ(machine.main, replayed);
    }
}

// A struct field or array element slot is assigned like a variable, and no record is touched.
TEST_F(AssignmentTest, ASlotTargetFollowsTheSameTable) {
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    for (const char* slot : {"p.f", "a", "b"}) v.scope->push(slot, "int", slot);
    // The target script pushes the field slot p.f, which is already at depth 2. The value is
    // computed, so the expected code matches the table's row for a computed value with x at depth
    // 2.
    AssignNode assignment(std::make_unique<ScriptedExpr>([&v] { v.scope->push("p.f", "int", "p.f"); }, 6, 9),
                          std::make_unique<ScriptedExpr>([&v] {
                              v.generator.emit("b0");
                              v.scope->push("/CompilerPlaceholder_1/", "int", "93");
                          }),
                          6, 9);
    v.visit(assignment);
    EXPECT_EQ(spaced(pendingInstructions(gen)), "b0 53 7a 75");
    EXPECT_EQ(mainOf(*v.scope), (Names{"a", "b", "p.f"}));
    // No symbol record for p.f is created, because slot targets use only the stack and never the
    // symbol table.
    EXPECT_FALSE(v.scope->symbolExists("p.f"));
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
}

TEST_F(AssignmentTest, FirstBindingsRebindingsAndTheirWarnings) {
    struct Case {
        const char* name;
        std::function<void(ASTToBytecodeVisitor&)> before;
        std::function<std::unique_ptr<ExprNode>()> value;
        Names warnings;
        bool recordAfter;
        const char* recordType;
    };
    const auto literal = [] { return std::make_unique<LiteralNode>(kav::BytecodeType::Number, "5", 6, 13); };
    // The first row declares x by assignment, so its record takes the literal's type, num. The
    // second row keeps the declared type int. The third row adds the rebinding warning, because
    // the value does not read x.
    const Case cases[] = {
        {"a new name is declared by its first assignment", [](auto&) {}, literal,
         {"assigning a generated script element to variable may not be meaningful. Element: 5"}, true, "num"},
        {"a declared name is bound for the first time",
         [](ASTToBytecodeVisitor& v) { v.scope->defineSymbol("x", "int", ""); }, literal,
         {"assigning a generated script element to variable may not be meaningful. Element: 5"}, true, "int"},
        {"a bound name rebound without reading itself",
         [](ASTToBytecodeVisitor& v) {
             v.scope->defineSymbol("x", "int", "");
             v.scope->markSymbolInitialized("x");
         },
         literal,
         {"assigning a generated script element to variable may not be meaningful. Element: 5",
          "Invalid rebinding: variable 'x' is being rebound without consuming its previous value. In rebinding "
          "semantics, the right-hand side should reference the variable being rebound."},
         true, "int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        c.before(v);
        AssignNode assignment(std::make_unique<IdentifierNode>("x", 6, 9), c.value());
        v.visit(assignment);
        EXPECT_EQ(v.scope->symbolExists("x"), c.recordAfter);
        EXPECT_TRUE(v.scope->isSymbolInitialized("x"));
        ASSERT_TRUE(v.scope->getFixed("x"));
        EXPECT_EQ(v.scope->getFixed("x")->getData(), "0x55");
        Names warnings;
        for (const auto& record : ErrorManager::getInstance().getRecords()) {
            EXPECT_EQ(record.severity, ErrorSeverity::Warning);
            warnings.push_back(record.message);
            // The plain assignment has no position: its target's or value's stands in for it.
            EXPECT_EQ(record.location.line, 6);
            EXPECT_NE(record.location.column, 0);
        }
        EXPECT_EQ(warnings, c.warnings);
        // Exactly one symbol, x, must be in the current scope. This shows that a first assignment
        // adds no duplicate record.
        const auto records = v.scope->current.getCurrentScopeSymbols();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.back().element.getType(), c.recordType);
    }
}

// checkExpressionContainsVariable must find x through operands, call and method arguments,
// receivers, field bases, index bases and indices, and entries of brace and array lists.
TEST_F(AssignmentTest, MentionTest) {
    const auto id = [](const char* n) { return std::make_unique<IdentifierNode>(n, 1, 1); };
    // The fold expression moves each argument into the vector in order, so nodes that can only be
    // moved can still form an argument list.
    const auto list = [](auto... parts) {
        std::vector<std::unique_ptr<ExprNode>> out;
        (out.push_back(std::move(parts)), ...);
        return out;
    };
    struct Case {
        const char* name;
        std::unique_ptr<ExprNode> expression;
        bool mentions;
    };
    std::vector<Case> cases;
    cases.push_back({"the name itself", id("x"), true});
    // xx must not match, which shows the search compares whole names rather than prefixes.
    cases.push_back({"another name", id("xx"), false});
    cases.push_back({"a literal", std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 1, 1), false});
    cases.push_back({"an operand", std::make_unique<OpNode>("+", id("a"), id("x"), 1, 1), true});
    // Unary minus has a null left operand, so the search must skip the missing side without
    // failing.
    cases.push_back({"unary minus", std::make_unique<OpNode>("-", nullptr, id("x"), 1, 1), true});
    cases.push_back({"a call argument", std::make_unique<CallNode>("F", list(id("a"), id("x")), 1, 1), true});
    cases.push_back({"a call without it", std::make_unique<CallNode>("F", list(id("a")), 1, 1), false});
    cases.push_back({"a method receiver", std::make_unique<MethodCallNode>(id("x"), "Clone", list(), 1, 1), true});
    cases.push_back({"a method argument", std::make_unique<MethodCallNode>(id("a"), "Cat", list(id("x")), 1, 1), true});
    cases.push_back({"a field of it", std::make_unique<FieldAccessNode>(id("x"), "f", 1, 1), true});
    cases.push_back({"an index base", std::make_unique<IndexAccessNode>(id("x"), id("i"), 1, 1), true});
    cases.push_back({"an index", std::make_unique<IndexAccessNode>(id("a"), id("x"), 1, 1), true});
    cases.push_back({"a brace entry", std::make_unique<BraceExprNode>(list(id("a"), id("x")), 1, 1), true});
    cases.push_back({"an array literal entry", std::make_unique<ArrayDefNode>(list(id("x"))), true});
    cases.push_back({"a brace list without it", std::make_unique<BraceExprNode>(list(id("a")), 1, 1), false});
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    for (const auto& c : cases) {
        EXPECT_EQ(v.checkExpressionContainsVariable(*c.expression, "x"), c.mentions) << c.name;
    }
}

TEST_F(AssignmentTest, ErrorsAndWhereTheyPoint) {
    struct Case {
        const char* name;
        std::function<void(ASTToBytecodeVisitor&)> before;
        std::function<std::unique_ptr<AssignNode>(ASTToBytecodeVisitor&)> assignment;
        const char* message;
        const char* hint;
        int line;
        int column;
    };
    // Builds an assignment with no position of its own. Each error then points at the target or
    // the value, as the expected line and column in each row show.
    const auto plain = [](std::unique_ptr<ExprNode> target, std::unique_ptr<ExprNode> value) {
        return std::make_unique<AssignNode>(std::move(target), std::move(value));
    };
    const Case cases[] = {
        {"x = x", [](ASTToBytecodeVisitor& v) {
             v.scope->push("x", "int", "x");
             v.scope->defineSymbol("x", "int", "");
             v.scope->markSymbolInitialized("x");
         },
         [&](auto&) {
             return plain(std::make_unique<IdentifierNode>("x", 6, 9), std::make_unique<IdentifierNode>("x", 6, 13));
         },
         "Self-assignment of variable 'x' at line 6, column 9", "Self-assignment is not allowed", 6, 9},
        {"a member is no variable", [](auto&) {},
         [&](ASTToBytecodeVisitor& v) {
             // The target pushes a member placeholder with an empty type. The expected message
             // quotes the node's column, 9, but the recorded location is the target's column, 14.
             return std::make_unique<AssignNode>(
                 std::make_unique<ScriptedExpr>([&v] { v.scope->push("<self.m>", "", "<self.m>"); }, 6, 14),
                 std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 6, 18), 6, 9);
         },
         "Cannot assign to rvalue  at line 6, column 9: self.m", "Left-hand side of assignment must be a variable", 6,
         14},
        {"a compound record takes no constant",
         [](ASTToBytecodeVisitor& v) {
             kav::CompoundTypeInfo record;
             record.name = "r";
             v.scope->defineCompoundType(record);
         },
         [&](auto&) {
             return plain(std::make_unique<IdentifierNode>("r", 6, 9),
                          std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 6, 13));
         },
         "compound type variable 'r' cannot be assigned a constant directly",
         "Assign compound type fields individually via field access (e.g. var.field = ...)", 6, 9},
        {"a value that leaves nothing", [](auto&) {},
         [&](auto&) {
             return plain(std::make_unique<IdentifierNode>("x", 6, 9), std::make_unique<ScriptedExpr>([] {}, 6, 13));
         },
         "No processing results for right-hand side expression at line 6, column 13",
         "Check the expression syntax and operands", 6, 13},
        {"a target that leaves nothing", [](auto&) {},
         [&](auto&) {
             return plain(std::make_unique<ScriptedExpr>([] {}, 6, 9),
                          std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 6, 13));
         },
         "No processing results for left-hand side expression at line 6, column 9",
         "Check the expression syntax and operands", 6, 9},
        {"a struct-array element picked at run time",
         [](ASTToBytecodeVisitor& v) {
             // P has no fields here. Only the run-time index on ps matters for these two cases.
             v.structs["P"] = {};
             v.scope->defineArray("ps", "P", 2, true);
             // i has a slot, so the index is known only at run time. That is what refuses the
             // assignment.
             v.scope->push("i", "int", "i");
         },
         [&](auto&) {
             auto element = std::make_unique<IndexAccessNode>(std::make_unique<IdentifierNode>("ps", 6, 9),
                                                              std::make_unique<IdentifierNode>("i", 6, 12), 6, 11);
             return std::make_unique<AssignNode>(std::make_unique<FieldAccessNode>(std::move(element), "x", 6, 14),
                                                 std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 6, 18),
                                                 6, 9);
         },
         "assignment to a struct-array element with a run-time index is not supported",
         "Use a constant index for the element to assign", 6, 9},
        {"a whole struct-array element picked at run time",
         [](ASTToBytecodeVisitor& v) {
             v.structs["P"] = {};
             v.scope->defineArray("ps", "P", 2, true);
             v.scope->push("i", "int", "i");
             v.scope->push("q", "int", "q");
         },
         [&](auto&) {
             return std::make_unique<AssignNode>(
                 std::make_unique<IndexAccessNode>(std::make_unique<IdentifierNode>("ps", 6, 9),
                                                   std::make_unique<IdentifierNode>("i", 6, 12), 6, 11),
                 std::make_unique<IdentifierNode>("q", 6, 17), 6, 9);
         },
         "assignment to a struct-array element with a run-time index is not supported",
         "Use a constant index for the element to assign", 6, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        c.before(v);
        auto assignment = c.assignment(v);
        // These errors are thrown and also recorded. The last record must carry the Semantic
        // category and the position given in the row.
        EXPECT_EQ(testsupport::errorOf([&] { v.visit(*assignment); }), c.message);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_FALSE(records.empty());
        const auto& error = records.back();
        EXPECT_EQ(error.severity, ErrorSeverity::Error);
        EXPECT_EQ(error.category, ErrorCategory::Semantic);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.suggestion, c.hint);
        EXPECT_EQ(error.location.line, c.line);
        EXPECT_EQ(error.location.column, c.column);
    }
}

TEST_F(AssignmentTest, TheTargetIsGeneratedBeforeTheValue) {
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    v.scope->push("w", "int", "w");
    std::vector<std::string> order;
    // The target emits code before the value is generated. This fixes the order of the two in the
    // output.
    AssignNode assignment(std::make_unique<ScriptedExpr>(
                              [&] {
                                  order.push_back("target");
                                  // A target that emits code, as splitting a whole value does.
                                  v.generator.emit("b1");
                                  v.scope->push("w", "", "w");
                              },
                              6, 9),
                          std::make_unique<ScriptedExpr>([&] {
                              order.push_back("value");
                              v.generator.emit("b0");
                              v.scope->push("/CompilerPlaceholder_0/", "int", "93");
                          }),
                          6, 9);
    v.visit(assignment);
    EXPECT_EQ(order, (Names{"target", "value"}));
    // The value's b0 comes after the target's b1. The result then takes w's place, leaving a
    // single w on the stack.
    EXPECT_EQ(spaced(pendingInstructions(gen)), "b1 b0 77");
    EXPECT_EQ(mainOf(*v.scope), Names{"w"});
}

TEST_F(AssignmentTest, AssignmentsInAFunction) {
    struct Case {
        const char* name;
        const char* body;
        const char* script;
        const char* error;
        int line;
        int column;
    };
    const Case cases[] = {
        {"a new name takes a constant; a parameter then takes it over", "        z = 5\n        b = z\n        Return b\n",
         "7b 75 55 6a", "", 0, 0},
        {"x = a + b with x on top: the sum lands over the old x, which a nip removes",
         "        x: int = b + 1\n        x = a + c\n        Return x\n", "7b 8b 53 7a 53 7a 93 77 6a", "", 0, 0},
        {"x = d + 1 with x at depth 2", "        x: int = a + 1\n        y: int = b + 1\n        z: int = c + 1\n"
         "        x = d + 1\n        Return x\n",
         "53 7a 8b 53 7a 8b 53 7a 8b 53 7a 8b 53 7a 75 6a", "", 0, 0},
        {"x = x points at its target", "        a = a\n        Return b\n", "",
         "Self-assignment of variable 'a' at line 3, column 9", 3, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            compileSource(std::string("Contract C:\n    def f(a: int, b: int, c: int, d: int):\n") + c.body);
        // An empty error string marks a row that must compile cleanly and produce the given
        // script.
        if (*c.error == '\0') {
            EXPECT_TRUE(result.errors().empty()) << result.stderrText;
            EXPECT_EQ(result.script(), c.script);
            continue;
        }
        ASSERT_EQ(result.errors(), Names{c.error});
        for (const auto& d : result.diagnostics) {
            if (d.severity != ErrorSeverity::Error) continue;
            EXPECT_EQ(d.file, "main.ct");
            EXPECT_EQ(d.line, c.line);
            EXPECT_EQ(d.column, c.column);
        }
    }
}

// A variable that holds a value of its own and is then given another variable's: its old value is
// dropped, it stands for the new one, and its block's clean-up has nothing left to look for.
TEST_F(AssignmentTest, AVariableGivenAnothersValueDropsItsOwn) {
    // Each body gives best its own value and then rebinds it from another variable, once or twice.
    const char* const bodies[] = {
        "        best: auto = b + 1\n        best = a\n        Return best + c\n",
        "        best: int = 0\n        best = b\n        best = a\n        Return best + c\n",
        "        best: auto = b + 1\n        best = c\n        best = a\n        Return best\n",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        const auto result = compileSource(std::string("Contract C:\n    def f(a: int, b: int, c: int):\n") + body);
        ASSERT_TRUE(result.errors().empty()) << result.stderrText;
        // No warnings are allowed. Each rebinding here takes another variable's value, and best's
        // old value is dropped without complaint.
        EXPECT_EQ(result.warnings(), Names{});
        const codegentest::Replay replay = codegentest::replayFunction(result);
        // The first two bodies return best + c, which replays to (a+c). The third returns best
        // alone, which replays to a.
        EXPECT_TRUE(replay.returned == "(a+c)" || replay.returned == "a") << result.script();
    }
}

}  // namespace
