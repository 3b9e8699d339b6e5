// Field access and index access: the references they leave, the few instructions they emit (record
// splits, run-time struct-array depths) replayed on the name-stack machine against the model, and
// the texts of their errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/prepared_function.h"
#include "compiler/codegen/scripted_nodes.h"
#include "compiler/codegen/symbolic_replay.h"
#include "support/error_of.h"
#include "support/log_capture.h"
#include "support/name_stack_machine.h"

using codegentest::CodegenTest;
using codegentest::compileSource;
using codegentest::joined;
using codegentest::pendingInstructions;
using codegentest::PreparedFunction;
using codegentest::ScriptedExpr;
using codegentest::spaced;
using codegentest::teachArithmetic;
using codegentest::teachSplit;
using codegentest::unlockSlots;
using testsupport::errorOf;
using testsupport::mainOf;
using testsupport::NameStackMachine;

namespace {

using Names = std::vector<std::string>;

// Replays an access at a run-time index and the OP_PICK after it on `start`, the index's slot `index`
// (or, where empty, a slot pushed on top) holding `value`: an index outside `elements` fails at the
// check; one inside leaves `element` on top. Gives what lies below it, or nothing where the check failed.
std::optional<Names> pickedAt(Names start, const std::string& index, int value, int elements,
                              const std::vector<std::string>& emitted, const std::string& element) {
    if (index.empty()) {
        start.push_back(NameStackMachine::numberSlot(value));
    } else {
        *std::find(start.begin(), start.end(), index) = NameStackMachine::numberSlot(value);
    }
    NameStackMachine machine(start);
    teachArithmetic(machine);
    if (value < 0 || value >= elements) {
        EXPECT_EQ(errorOf([&] { machine.run(joined(emitted) + "79"); }), "OP_VERIFY failed");
        return std::nullopt;
    }
    machine.run(joined(emitted) + "79");
    if (machine.main.empty()) {
        ADD_FAILURE() << "the pick left nothing";
        return std::nullopt;
    }
    EXPECT_EQ(machine.main.back(), element);
    machine.main.pop_back();
    return machine.main;
}

// "Aaa" sorts before "Box" in the struct table: a lookup by field name across all structs would
// find its fields first.
const char* const kStructs =
    "Contract C:\n"
    "    Struct Point:\n"
    "        x: int\n"
    "        y: hex\n"
    "    Struct Inner:\n"
    "        a: int\n"
    "    Struct Other:\n"
    "        k: int\n"
    "    Struct Aaa:\n"
    "        n: Inner\n"
    "        w: Inner\n"
    "    Struct Box:\n"
    "        n: Other\n"
    "        p: Point\n"
    "        c: {k: hex20, m: hex4}\n"
    "        v: uint64[2]\n"
    "        h: hex[2]\n"
    "    Struct Seg:\n"
    "        p: Point\n"
    "        q: int\n";

std::string source(const std::string& parameters, const std::vector<std::string>& statements) {
    return codegentest::functionSource(kStructs, parameters, statements);
}

std::unique_ptr<ExprNode> pushing(ASTToBytecodeVisitor& visitor, const std::string& name, int line = 0,
                                  int column = 0) {
    return std::make_unique<ScriptedExpr>([&visitor, name] { visitor.scope->push(name, "", name); }, line, column);
}
std::unique_ptr<ExprNode> nothing(int line = 0, int column = 0) {
    return std::make_unique<ScriptedExpr>([] {}, line, column);
}
std::unique_ptr<ExprNode> identifier(const std::string& name) { return std::make_unique<IdentifierNode>(name, 1, 1); }

// The one error recorded, its hint and its position.
void expectOneError(const std::string& message, const std::string& hint, int line, int column) {
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, ErrorCategory::Semantic);
    EXPECT_EQ(records[0].message, message);
    EXPECT_EQ(records[0].suggestion, hint);
    EXPECT_EQ(records[0].location.line, line);
    EXPECT_EQ(records[0].location.column, column);
}

// A machine for replaying a compiled f from its unlocking template's slots, one of them replaced
// by a number where `index` names it (a run-time index). Values add up to names ("(a+b)") and the
// numbers of a computed depth to numbers; the record b.c and the uint64 arrays u and b.v are cut
// into their slots.
NameStackMachine replayMachine(const codegentest::CompileResult& result, std::pair<const char*, int64_t> index) {
    Names before = unlockSlots(result);
    if (index.first != nullptr) {
        *std::find(before.begin(), before.end(), index.first) = NameStackMachine::numberSlot(index.second);
    }
    NameStackMachine machine(before);
    teachArithmetic(machine);
    codegentest::teachSymbolicValues(machine);
    teachSplit(machine, {{"b.c", {{"b.c.k", 20}, {"b.c.m", 4}}},
                         {"u", {{"u[0x00]", 8}, {"u[0x51]", 8}}},
                         {"b.v", {{"b.v[0x00]", 8}, {"b.v[0x51]", 8}}}});
    return machine;
}

// An access that emits nothing: generated on its own in f over the parameters, it leaves a
// reference named and typed as given on top of the parameters' slots, and reports nothing.
struct ReferenceCase {
    const char* parameters;
    const char* expression;
    const char* name;
    const char* type;
};

void expectReferences(const std::vector<ReferenceCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        codegentest::resetCodegenState();
        PreparedFunction f(source(c.parameters, {c.expression}));
        const Names before = mainOf(*f.visitor.scope);
        f.expression(0).accept(f.visitor);
        EXPECT_TRUE(pendingInstructions(f.generator).empty());
        ASSERT_FALSE(f.visitor.scope->empty());
        const kav::StackElement top = f.visitor.scope->top();
        EXPECT_EQ(top.getName(), c.name);
        EXPECT_EQ(top.getType(), c.type);
        EXPECT_EQ(top.getData(), c.name);
        f.visitor.scope->pop();
        EXPECT_EQ(mainOf(*f.visitor.scope), before);
        // A builtin member is also kept in the fixed area.
        if (std::string(c.type) == "builtin_member") {
            EXPECT_TRUE(f.visitor.scope->getFixed(c.name));
        }
        EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
    }
}

class AccessTest : public CodegenTest {};

// ---------------------------------------------------------------------------------------------
// Field access

// An ordinary field emits nothing: the reference names the field's slot, typed like it.
TEST_F(AccessTest, FieldsAreReferencesToTheirSlots) {
    expectReferences({
        {"p: Point", "p.x", "p.x", "int"},
        {"p: Point", "p.y", "p.y", "hex"},
        {"b: Box", "b.p.y", "b.p.y", "hex"},
        // The nested value's type comes from the object's own struct, not from Aaa's field n.
        {"b: Box", "b.n", "b.n", "Other"},
        {"b: Box", "b.n.k", "b.n.k", "int"},
        {"b: Box", "b.v", "b.v", "uint64[2]"},
        {"b: Box", "b.c", "b.c", "__compound__"},
        // An array field has no slot of its own, only its record.
        {"b: Box", "b.h", "b.h", "hex[2]"},
        {"ps: Point[2]", "ps[1].y", "ps[0x51].y", "hex"},
        {"ss: Seg[2]", "ss[0].p.y", "ss[0x00].p.y", "hex"},
    });
}

TEST_F(AccessTest, MembersOfBuiltinStructsArePendingPushesAlsoKeptInTheFixedArea) {
    struct Case {
        const char* expression;
        const char* text;
    };
    const Case cases[] = {
        {"BVM.locktime", "0x52ba"},
        {"BVM.outputsHash", "0x57ba"},
        {"self.owner", "<self.owner>"},
        {"self.cfg.key", "<self.cfg.key>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        PreparedFunction f(source("n: int", {c.expression}));
        f.expression(0).accept(f.visitor);
        EXPECT_TRUE(pendingInstructions(f.generator).empty());
        EXPECT_EQ(f.visitor.scope->top().getName(), c.text);
        EXPECT_EQ(f.visitor.scope->top().getType(), "builtin_member");
        const auto fixed = f.visitor.scope->getFixed(c.text);
        ASSERT_TRUE(fixed);
        EXPECT_EQ(fixed->getData(), c.text);
        EXPECT_EQ(f.visitor.scope->size(), 2u);
    }
    PreparedFunction f(source("n: int", {"BVM.nope"}));
    EXPECT_EQ(errorOf([&] { f.expression(0).accept(f.visitor); }), "BVM has no member 'nope'");
}

// The first field read of an inline record cuts its byte string into one slot per field.
TEST_F(AccessTest, CompoundRecordsSplitOnFirstAccess) {
    struct Case {
        const char* name;
        std::vector<kav::CompoundFieldInfo> fields;
        Names above;  // slots above the record
        const char* field;
        const char* type;
        const char* script;
        Names after;  // the model under the reference
    };
    const auto hex = [](const char* name, uint32_t size) {
        return kav::CompoundFieldInfo(name, "hex" + std::to_string(size), size, false, 0);
    };
    const Case cases[] = {
        {"three fields at depth 2", {hex("a", 2), hex("b", 3), hex("d", 1)}, {"y", "z"}, "b", "hex3", "7b 52 7f 53 7f",
         {"w", "y", "z", "c.a", "c.b", "c.d"}},
        {"on top", {hex("a", 20), hex("b", 4)}, {}, "a", "hex20", "0114 7f", {"w", "c.a", "c.b"}},
        {"one field is not cut", {hex("a", 20)}, {"y"}, "a", "hex20", "7c", {"w", "y", "c.a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codegentest::resetCodegenState();
        kav::BytecodeGenerator generator;
        ASTToBytecodeVisitor visitor(generator, "");
        kav::CompoundTypeInfo record;
        record.name = "c";
        record.fields = c.fields;
        ASSERT_TRUE(visitor.scope->defineCompoundType(record));
        Names before = {"w", "c"};
        before.insert(before.end(), c.above.begin(), c.above.end());
        for (const auto& name : before) visitor.scope->push(name, "", name);

        FieldAccessNode access(identifier("c"), c.field, 3, 4);
        visitor.visitFieldAccess(access);
        const auto emitted = pendingInstructions(generator);
        EXPECT_EQ(spaced(emitted), c.script);
        EXPECT_EQ(visitor.scope->top().getName(), std::string("c.") + c.field);
        EXPECT_EQ(visitor.scope->top().getType(), c.type);
        EXPECT_TRUE(visitor.scope->isCompoundTypeSplitted("c"));
        visitor.scope->pop();
        EXPECT_EQ(mainOf(*visitor.scope), c.after);

        std::vector<std::pair<std::string, int64_t>> pieces;
        for (const auto& field : c.fields) pieces.emplace_back("c." + field.name, field.byteSize);
        NameStackMachine machine(before);
        teachSplit(machine, {{"c", pieces}});
        machine.run(joined(emitted));
        if (c.fields.size() == 1) {
            std::replace(machine.main.begin(), machine.main.end(), std::string("c"), std::string("c.a"));
        }
        EXPECT_EQ(machine.main, c.after);

        // A second read finds the field slots.
        FieldAccessNode again(identifier("c"), "a", 3, 4);
        visitor.visitFieldAccess(again);
        EXPECT_EQ(spaced(pendingInstructions(generator)), c.script);
        EXPECT_EQ(visitor.scope->top().getName(), "c.a");
    }
}

TEST_F(AccessTest, CompoundFieldOfAStructParameter) {
    PreparedFunction f(source("b: Box, n: int", {"b.c.m"}));
    f.expression(0).accept(f.visitor);
    EXPECT_EQ(spaced(pendingInstructions(f.generator)), "54 7a 0114 7f");
    EXPECT_EQ(f.visitor.scope->top().getName(), "b.c.m");
    EXPECT_EQ(f.visitor.scope->top().getType(), "hex4");
}

TEST_F(AccessTest, CompoundFieldErrors) {
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    kav::CompoundTypeInfo record;
    record.name = "c";
    record.fields = {kav::CompoundFieldInfo("a", "hex2", 2, false, 0),
                     kav::CompoundFieldInfo("b", "hex3", 3, false, 0)};
    ASSERT_TRUE(visitor.scope->defineCompoundType(record));
    visitor.scope->push("w", "", "w");

    // Declared, but its byte string is not on the main stack: nothing to cut, and never another slot.
    // Both errors end generation, so no consumer takes an unrelated value in the field's place.
    FieldAccessNode unplaced(identifier("c"), "a", 6, 9);
    EXPECT_EQ(errorOf([&] { visitor.visitFieldAccess(unplaced); }), "Field 'a' not found in compound type 'c'");
    EXPECT_TRUE(pendingInstructions(generator).empty());
    EXPECT_EQ(mainOf(*visitor.scope), Names{"w"});
    expectOneError("Field 'a' not found in compound type 'c'", "Check the field name", 6, 9);

    ErrorManager::getInstance().clear();
    visitor.scope->push("c", "", "c");
    FieldAccessNode missing(identifier("c"), "zz", 7, 2);
    EXPECT_EQ(errorOf([&] { visitor.visitFieldAccess(missing); }), "Field 'zz' not found in compound type 'c'");
    EXPECT_EQ(spaced(pendingInstructions(generator)), "52 7f");
    EXPECT_EQ(mainOf(*visitor.scope), (Names{"w", "c.a", "c.b"}));
    expectOneError("Field 'zz' not found in compound type 'c'", "Check the field name", 7, 2);
}

// Errors of field access: reported once at the node's position, and each stops generation, since
// the access leaves no value for its consumer.
TEST_F(AccessTest, FieldAccessErrors) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ExprNode>(ASTToBytecodeVisitor&)> object;
        const char* field;
        const char* message;
        const char* hint;
        bool prefixedLog;  // the ERROR line names the position before the message
    };
    const Case cases[] = {
        {"struct type name", [](auto&) { return identifier("Point"); }, "x", "cannot access member 'x' on type 'Point'",
         "You need an instance of the struct, not the type name itself", true},
        // The object is named as the source writes it, never by the model's push or computed name.
        {"literal", [](auto&) { return std::make_unique<LiteralNode>(kav::BytecodeType::Number, "5", 12, 3); }, "x",
         "cannot access field 'x' on expression '5'", "Only struct types support field access", true},
        {"computed value",
         [](auto& v) { return pushing(v, kav::CompilerPlaceholder().toString()); }, "x",
         "cannot access field 'x' on expression 'a computed value'", "Only struct types support field access", true},
        {"no value", [](auto&) { return nothing(); }, "x", "failed to evaluate base expression for field access 'x'",
         "Check the base expression before the dot operator", true},
        {"unknown field", [](auto&) { return identifier("p"); }, "zz", "field 'zz' not found in struct 'p'",
         "Check if the field name is correct and the struct is properly defined", false},
        // Aaa has a struct field w; Box has none, so b.w is no field at all.
        {"field of another struct", [](auto&) { return identifier("b"); }, "w", "field 'w' not found in struct 'b'",
         "Check if the field name is correct and the struct is properly defined", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codegentest::resetCodegenState();
        kav::BytecodeGenerator generator;
        ASTToBytecodeVisitor visitor(generator, "");
        {
            PreparedFunction f(source("p: Point, b: Box", {"1"}));
            visitor.structs = f.visitor.structs;
        }
        ErrorManager::getInstance().clear();
        if (std::string(c.name) != "no value") {
            visitor.expandStructParameter("p", "Point", visitor.structs);
            visitor.expandStructParameter("b", "Box", visitor.structs);
        }
        const Names before = mainOf(*visitor.scope);
        testsupport::LogCapture log;
        FieldAccessNode access(c.object(visitor), c.field, 12, 7);
        const std::string thrown = errorOf([&] { visitor.visitFieldAccess(access); });
        EXPECT_EQ(thrown, c.message);
        expectOneError(c.message, c.hint, 12, 7);
        EXPECT_EQ(mainOf(*visitor.scope), before);
        EXPECT_TRUE(pendingInstructions(generator).empty());
        const auto logged = log.messages("ERROR");
        const std::string expected =
            c.prefixedLog ? "Semantic error at line 12, column 7 - " + std::string(c.message) : std::string(c.message);
        EXPECT_NE(std::find(logged.begin(), logged.end(), expected), logged.end()) << log.text();
    }
}

TEST_F(AccessTest, FieldsInTheFixedAreaOrOnlyDeclared) {
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    {
        PreparedFunction f(source("n: int", {"1"}));
        visitor.structs = f.visitor.structs;
    }
    kav::Scope& scope = *visitor.scope;
    scope.setFixed(kav::StackElement("q.x", "int", "0x55"));
    scope.setFixed(kav::StackElement("q.y", "hex", ""));
    // A struct variable declared without value: records of the variable and its slots, no slots.
    scope.defineSymbol("r", "Point", "");
    scope.defineSymbol("r.x", "", "");

    struct Case {
        const char* object;
        const char* field;
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {"q", "x", "0x55", "int"},  // the constant itself
        {"q", "y", "q.y", "hex"},
        {"r", "x", "r.x", "int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.object) + "." + c.field);
        FieldAccessNode access(identifier(c.object), c.field, 1, 1);
        visitor.visitFieldAccess(access);
        EXPECT_EQ(scope.top().getName(), c.name);
        EXPECT_EQ(scope.top().getType(), c.type);
        scope.pop();
        EXPECT_TRUE(scope.empty());
    }
    EXPECT_TRUE(pendingInstructions(generator).empty());
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
}

// ---------------------------------------------------------------------------------------------
// Index access

TEST_F(AccessTest, ConstantIndexesNameElementSlots) {
    expectReferences({
        {"a: int[3]", "a[1]", "a[0x51]", "int"},
        {"a: int[20]", "a[16]", "a[0x60]", "int"},
        {"a: int[20]", "a[17]", "a[0x0111]", "int"},
        {"b: Box", "b.h[1]", "b.h[0x51]", "hex"},
        {"ps: Point[2]", "ps[1]", "ps[0x51]", "Point"},
        {"n: int", "self.values[2]", "<self.values2>", "builtin_member"},
        {"n: int", "self.values[17]", "<self.values17>", "builtin_member"},
    });
}

TEST_F(AccessTest, ElementsOfConstantArraysComeFromTheFixedArea) {
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    visitor.scope->defineArray("k", "int", 2, true);
    visitor.scope->setFixed(kav::StackElement("k[0x00]", "int", "0x55"));
    visitor.scope->setFixed(kav::StackElement("k[0x51]", "int", "k[0x51]"));
    const std::pair<const char*, const char*> cases[] = {{"0", "0x55"}, {"1", "k[0x51]"}};
    for (const auto& [index, name] : cases) {
        IndexAccessNode access(identifier("k"), std::make_unique<LiteralNode>(kav::BytecodeType::Number, index, 1, 3),
                               1, 2);
        visitor.visitIndexAccess(access);
        EXPECT_EQ(visitor.scope->top().getName(), name);
        EXPECT_EQ(visitor.scope->top().getType(), "int");
        visitor.scope->pop();
    }
    EXPECT_TRUE(pendingInstructions(generator).empty());
}

// Every error of index access is reported and stops generation.
TEST_F(AccessTest, IndexAccessErrors) {
    struct Case {
        const char* name;
        const char* parameters;
        std::function<std::unique_ptr<ExprNode>(ASTToBytecodeVisitor&)> base;
        std::function<std::unique_ptr<ExprNode>(ASTToBytecodeVisitor&)> index;
        const char* message;
        const char* hint;
        int line, column;  // where it is reported
    };
    const char* const boundsHint = "Check array bounds and initialization";
    const char* const scriptHint = "Index access is only supported on array-like variables, not on script expressions";
    const auto number = [](const char* value) {
        return [value](auto&) { return std::make_unique<LiteralNode>(kav::BytecodeType::Number, value, 8, 8); };
    };
    const auto name = [](const char* n) { return [n](auto&) { return identifier(n); }; };
    const auto selfMember = [](auto&) {
        return std::make_unique<FieldAccessNode>(identifier("self"), "values", 8, 3);
    };
    const Case cases[] = {
        {"past the end", "a: int[3], i: int", name("a"), number("3"), "index '3' of array 'a' is 3, outside its 3 elements",
         boundsHint, 5, 6},
        {"run-time index into basic elements", "a: int[3], i: int", name("a"), name("i"),
         "element 'a[i]' of an array of int cannot be chosen by a value known only when the script runs",
         "Index it with a number, a loop variable or a name holding a constant", 5, 6},
        {"no array", "a: int[3], i: int", name("i"), number("0"), "non-array variable 'i' not found for index access",
         "Check if the variable is properly declared and in scope", 5, 6},
        {"member array by run-time index", "a: int[3], i: int", selfMember, name("i"),
         "index access not supported on generated script element: self.values", scriptHint, 5, 6},
        {"transaction field", "a: int[3], i: int",
         [](auto&) { return std::make_unique<FieldAccessNode>(identifier("BVM"), "version", 8, 3); }, number("0"),
         "index access not supported on generated script element: BVM.version", scriptHint, 5, 6},
        {"literal", "a: int[3], i: int", number("1"), number("0"),
         "index access not supported on generated script element: 1", scriptHint, 5, 6},
        {"computed value", "a: int[3], i: int",
         [](auto& v) { return pushing(v, kav::CompilerPlaceholder().toString()); }, number("0"),
         "index access not supported on placeholder element",
         "Index access requires a concrete variable or array, not a placeholder", 5, 6},
        {"run-time index not on the stack", "ps: Point[2]", name("ps"), name("k"),
         "unable to find element 'k' position on the stack", "Check if the variable is properly declared and in scope",
         5, 6},
        {"no base", "", [](auto&) { return nothing(9, 4); }, number("0"),
         "failed to evaluate base expression for index access",
         "Check the base expression syntax and ensure it evaluates to a valid value", 9, 4},
        {"no index", "", [](auto& v) { return pushing(v, "a"); }, [](auto&) { return nothing(9, 11); },
         "failed to evaluate index expression for index access",
         "Check the index expression syntax and ensure it evaluates to a valid value", 9, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codegentest::resetCodegenState();
        PreparedFunction f(source(c.parameters, {"1"}));
        ErrorManager::getInstance().clear();
        testsupport::LogCapture log;
        IndexAccessNode access(c.base(f.visitor), c.index(f.visitor), 5, 6);
        EXPECT_EQ(errorOf([&] { f.visitor.visitIndexAccess(access); }), c.message);
        expectOneError(c.message, c.hint, c.line, c.column);
        const auto logged = log.messages("ERROR");
        EXPECT_NE(std::find(logged.begin(), logged.end(), std::string(c.message)), logged.end());
    }
}

// ps[i] checks 0 <= i < N, then computes on the stack the depth of element i's first slot; a field
// adds its offset inside the element. Replayed with each index value and followed by OP_PICK, the
// script must reach the slot the model names; any index outside the array must stop it at the
// check, before a depth that could reach another value (the other parameters) is computed.
TEST_F(AccessTest, RunTimeIndexIntoStructArrays) {
    struct Case {
        const char* name;
        const char* parameters;
        const char* expression;
        int elements;
        const char* indexScript;  // what index access emits
        const char* fieldScript;  // what the field access adds
        const char* slot;         // the relative slot reached
    };
    const Case cases[] = {
        // Two slots per element, element 0's first slot at depth 7 with i on top.
        {"first field", "ps: Point[3], w: int, i: int", "ps[i].x", 3, "76 00 53 a5 69 52 95 8f 56 93", "", ".x"},
        {"second field", "ps: Point[3], w: int, i: int", "ps[i].y", 3, "76 00 53 a5 69 52 95 8f 56 93", "51 94",
         ".y"},
        // The index lies at depth 2 and is brought up first.
        {"index below other values", "ps: Point[2], i: int, a: int, b: int", "ps[i].y", 2,
         "7b 76 00 52 a5 69 52 95 8f 55 93", "51 94", ".y"},
        // Three slots per element; the nested struct's field lies at offset 1.
        {"nested struct field", "ss: Seg[3], i: int", "ss[i].p.y", 3, "76 00 53 a5 69 53 95 8f 58 93", "51 94",
         ".p.y"},
        {"after a nested struct", "ss: Seg[3], i: int", "ss[i].q", 3, "76 00 53 a5 69 53 95 8f 58 93", "52 94",
         ".q"},
        // One element: only index 0 passes, checked with OP_NOT. Seventeen: the bound is pushed as 0x11.
        {"one element", "ps: Point[1], w: int, i: int", "ps[i].y", 1, "76 91 69 52 95 8f 52 93", "51 94", ".y"},
        {"seventeen elements", "ps: Point[17], i: int", "ps[i].x", 17, "76 00 0111 a5 69 52 95 8f 0121 93", "",
         ".x"},
    };
    for (const auto& c : cases) {
        for (int value = -2; value < c.elements + 2; ++value) {
            SCOPED_TRACE(std::string(c.name) + ", index " + std::to_string(value));
            codegentest::resetCodegenState();
            PreparedFunction f(source(c.parameters, {c.expression}));
            const Names before = mainOf(*f.visitor.scope);
            auto& field = f.expression(0);
            const std::string expression = c.expression;
            const std::string array = expression.substr(0, expression.find('['));

            field.accept(f.visitor);
            const auto emitted = pendingInstructions(f.generator);
            const std::string expected =
                std::string(c.indexScript) + (std::string(c.fieldScript).empty() ? "" : " ") + c.fieldScript;
            EXPECT_EQ(spaced(emitted), expected);

            // The model: the index is gone, the reference stands for the depth on top.
            const std::string reference = std::string(c.expression);
            EXPECT_EQ(f.visitor.scope->top().getName(), reference);
            f.visitor.scope->pop();
            Names withoutIndex = before;
            withoutIndex.erase(std::find(withoutIndex.begin(), withoutIndex.end(), "i"));
            EXPECT_EQ(mainOf(*f.visitor.scope), withoutIndex);
            EXPECT_TRUE(f.visitor.isStructArrayFieldSubfield(reference));

            // The script, with the index's value in its slot, leaves the depth that OP_PICK reads.
            const auto below = pickedAt(before, "i", value, c.elements, emitted,
                                        array + "[" + kav::numberToScriptHex(value) + "]" + c.slot);
            if (below) {
                EXPECT_EQ(*below, withoutIndex);
            }
        }
    }
}

// A field of an element chosen by a constant index is a slot of its own: once that slot is gone, a
// clone of it is an error, never an OP_PICK that would take whatever lies on top as its depth. Only
// an element chosen at run time leaves a depth for the pick.
TEST_F(AccessTest, AFieldOfAConstantElementIsNeverPickedWithoutItsDepth) {
    const char* const gone[] = {"ps[0].y.Clone()", "ps[1].x.Clone()"};
    for (const char* clone : gone) {
        SCOPED_TRACE(clone);
        codegentest::resetCodegenState();
        PreparedFunction f(source("ps: Point[2], w: int", {clone}));
        const std::string slot = std::string(clone).find("[0]") != std::string::npos ? "ps[0x00].y" : "ps[0x51].x";
        f.visitor.scope->dropAt(static_cast<int32_t>(*f.visitor.scope->getPos(slot, false)));
        const std::string shown = std::string(clone).substr(0, 7);
        EXPECT_EQ(errorOf([&] { f.expression(0).accept(f.visitor); }),
                  "cannot clone '" + shown + "': its value is no longer on the stack");
        const auto script = pendingInstructions(f.generator);
        EXPECT_EQ(std::find(script.begin(), script.end(), "79"), script.end()) << spaced(script);
    }
    PreparedFunction f(source("ps: Point[2], i: int", {"1"}));
    EXPECT_TRUE(f.visitor.isRunTimeElementField("ps[i].y"));
    EXPECT_FALSE(f.visitor.isRunTimeElementField("ps[0x51].y"));
    EXPECT_FALSE(f.visitor.isRunTimeElementField("ps[i]"));
    EXPECT_FALSE(f.visitor.isRunTimeElementField("i"));
}

// An index computed by an expression stays where it was left, on top, and is used like a variable.
TEST_F(AccessTest, ComputedRunTimeIndexIsKeptOnTop) {
    PreparedFunction f(source("ps: Point[2], w: int", {"1"}));
    const Names before = mainOf(*f.visitor.scope);
    const std::string computed = kav::CompilerPlaceholder().toString();
    auto index = std::make_unique<ScriptedExpr>([&] { f.visitor.scope->push(computed, "int", "93"); });
    auto element = std::make_unique<IndexAccessNode>(identifier("ps"), std::move(index), 1, 1);
    FieldAccessNode field(std::move(element), "y", 1, 1);
    field.accept(f.visitor);
    const auto emitted = pendingInstructions(f.generator);
    EXPECT_EQ(spaced(emitted), "76 00 52 a5 69 52 95 8f 54 93 51 94");
    EXPECT_EQ(f.visitor.scope->top().getName(), "ps[" + computed + "].y");
    f.visitor.scope->pop();
    EXPECT_EQ(mainOf(*f.visitor.scope), before);

    for (int value = -1; value < 3; ++value) {
        SCOPED_TRACE(value);
        pickedAt(before, "", value, 2, emitted, "ps[" + kav::numberToScriptHex(value) + "].y");  // index computed
    }
}

// Once a slot of the array has gone, the depth arithmetic would reach some other value.
TEST_F(AccessTest, RunTimeIndexNeedsTheWholeArrayInPlace) {
    struct Case {
        const char* name;
        std::function<void(kav::Scope&)> disturb;
    };
    const auto depthOf = [](kav::Scope& s, const char* slot) { return static_cast<int32_t>(*s.getPos(slot, false)); };
    const Case cases[] = {
        {"a slot consumed", [&](kav::Scope& s) { s.dropAt(depthOf(s, "ps[0x51].x")); }},
        {"the first slot consumed", [&](kav::Scope& s) { s.dropAt(depthOf(s, "ps[0x00].x")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codegentest::resetCodegenState();
        PreparedFunction f(source("ps: Point[2], i: int", {"ps[i].y"}));
        c.disturb(*f.visitor.scope);
        const std::string message =
            "struct array 'ps' is no longer contiguous on the stack; a run-time index cannot address it";
        EXPECT_EQ(errorOf([&] { f.expression(0).accept(f.visitor); }), message);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, message);
        // Nothing of the depth arithmetic is emitted.
        const std::string script = spaced(pendingInstructions(f.generator));
        EXPECT_EQ(script.find("95"), std::string::npos) << script;
    }
}

// Every slot still there but out of order (a field moved to the top, an element written again): the
// slots come up in order, element 0 deepest, the index goes back on top, and the depth reaches the
// element the index names; an index outside still fails at the check.
TEST_F(AccessTest, RunTimeIndexBringsAnArrayOutOfOrderBackInOrder) {
    const char* const moved[] = {"ps[0x00].y", "ps[0x51].x", "ps[0x00].x"};
    for (const char* slot : moved) {
        for (int value = -2; value < 4; ++value) {
            SCOPED_TRACE(std::string(slot) + ", index " + std::to_string(value));
            codegentest::resetCodegenState();
            PreparedFunction f(source("ps: Point[2], w: int, i: int", {"ps[i].y"}));
            kav::Scope& scope = *f.visitor.scope;
            scope.roll(static_cast<int32_t>(*scope.getPos(slot, false)));
            scope.roll(static_cast<int32_t>(*scope.getPos("i", false)));
            const Names before = mainOf(scope);
            f.expression(0).accept(f.visitor);
            EXPECT_EQ(ErrorManager::getInstance().getRecords().size(), 0u);
            const auto emitted = pendingInstructions(f.generator);
            EXPECT_EQ(scope.top().getName(), "ps[i].y");
            scope.pop();
            const Names after = mainOf(scope);
            EXPECT_EQ(Names(after.end() - 4, after.end()),
                      (Names{"ps[0x00].x", "ps[0x00].y", "ps[0x51].x", "ps[0x51].y"}));

            const auto below = pickedAt(before, "i", value, 2, emitted, "ps[" + kav::numberToScriptHex(value) + "].y");
            if (below) {
                EXPECT_EQ(*below, after);
            }
        }
    }
}

TEST_F(AccessTest, StructArrayQueries) {
    PreparedFunction f(source("ps: Point[2], ss: Seg[2], a: int[2], i: int", {"1"}));
    ASTToBytecodeVisitor& v = f.visitor;
    const std::pair<const char*, bool> subfields[] = {
        {"ps[0x51].x", true}, {"ps[i].y", true},    {"ss[0x00].p.y", true}, {"ss[i].q", true},
        {"ps[0x51]", false},  {"ps.x", false},      {"a[0x00]", false},     {"ps[0x51].zz", false},
        {"ss[0x00].p", false}, {"ps[0x51]x", false}, {"n[0x00].x", false},
    };
    for (const auto& [name, expected] : subfields) EXPECT_EQ(v.isStructArrayFieldSubfield(name), expected) << name;

    ASTToBytecodeVisitor::StructArrayInfo info;
    ASSERT_TRUE(v.ensureStructArrayInfo("ss", info, SourceLocation("", 1, 1, 1)));
    EXPECT_EQ(info.elementType, "Seg");
    EXPECT_EQ(info.elementSlotCount, 3);
    // ss[0x00].p.x lies at depth 8; one less for the index that will stand on top.
    EXPECT_EQ(info.basePosition, 7);
    EXPECT_EQ(info.slotOffsets.size(), 3u);
    EXPECT_EQ(info.slotOffsets.at(".p.x"), 0);
    EXPECT_EQ(info.slotOffsets.at(".p.y"), 1);
    EXPECT_EQ(info.slotOffsets.at(".q"), 2);

    ASTToBytecodeVisitor::StructArrayInfo none;
    EXPECT_FALSE(v.ensureStructArrayInfo("a", none, SourceLocation("", 1, 1, 1)));
    EXPECT_FALSE(v.ensureStructArrayInfo("i", none, SourceLocation("", 1, 1, 1)));
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());

    v.scope->dropAt(static_cast<int32_t>(*v.scope->getPos("ps[0x00].x", false)));
    EXPECT_FALSE(v.ensureStructArrayInfo("ps", none, SourceLocation("", 4, 2, 1)));
    expectOneError("base position not found for 'ps[0].x'", "Ensure struct array is expanded on stack", 4, 2);

    // A struct without fields has no slots to address.
    ErrorManager::getInstance().clear();
    v.structs["Empty"] = {};
    v.scope->defineArray("es", "Empty", 2, true);
    EXPECT_FALSE(v.ensureStructArrayInfo("es", none, SourceLocation("", 5, 3, 1)));
    expectOneError("struct 'Empty' flatten failed", "Check struct definition", 5, 3);
    EXPECT_FALSE(v.isStructArrayFieldSubfield("es[0x00].x"));
}

// Through the whole pass: what an expression statement of an access compiles to, replayed from the
// unlocking script's slots.
TEST_F(AccessTest, AccessInExpressionStatementsEndToEnd) {
    struct Case {
        const char* parameters;
        const char* statement;
        const char* script;
        Names after;
    };
    const Case cases[] = {
        {"p: Point, n: int", "p.x", "7b 75", {"p.y", "n"}},
        {"p: Point, n: int", "p.y", "7c 75", {"p.x", "n"}},
        {"a: int[3]", "a[0]", "7b 75", {"a[0x51]", "a[0x52]"}},
        {"ps: Point[2]", "ps[1].x", "7c 75", {"ps[0x00].x", "ps[0x00].y", "ps[0x51].y"}},
        {"b: Box", "b.c.k", "53 7a 0114 7f 7c 75",
         {"b.n.k", "b.p.x", "b.p.y", "b.v", "b.h[0x00]", "b.h[0x51]", "b.c.m"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        const auto result = compileSource(source(c.parameters, {c.statement}));
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        ASSERT_TRUE(result.stored) << result.stderrText;
        EXPECT_EQ(result.script(), c.script);
        NameStackMachine machine(unlockSlots(result));
        teachSplit(machine, {{"b.c", {{"b.c.k", 20}, {"b.c.m", 4}}}});
        machine.run(joined(result.instructions));
        EXPECT_EQ(machine.main, c.after);
    }
}

}  // namespace

namespace {

// Accesses as operands and arguments: the script, replayed from the unlocking script's slots (a
// run-time index given a value), ends with the values the statements left, computed from the right slots.
TEST_F(AccessTest, AccessesAsOperandsAndArguments) {
    struct Case {
        const char* parameters;
        std::vector<std::string> statements;
        const char* script;
        std::pair<const char*, int64_t> index;  // a parameter replaced by a number in the replay, if any
        Names after;
    };
    const Case cases[] = {
        {"ps: Point[3], i: int", {"ps[i].y.Clone()"}, "76 00 53 a5 69 52 95 8f 55 93 51 94 79", {"i", 2},
         {"ps[0x00].x", "ps[0x00].y", "ps[0x51].x", "ps[0x51].y", "ps[0x52].x", "ps[0x52].y", "ps[0x52].y"}},
        {"ps: Point[3], i: int", {"ps[i].x.Clone()"}, "76 00 53 a5 69 52 95 8f 55 93 79", {"i", 0},
         {"ps[0x00].x", "ps[0x00].y", "ps[0x51].x", "ps[0x51].y", "ps[0x52].x", "ps[0x52].y", "ps[0x00].x"}},
        {"p: Point, a: int[2]", {"p.x + p.y", "Add(a[0], a[1])"}, "53 7a 53 7a 93 75 93", {nullptr, 0},
         {"(a[0x00]+a[0x51])"}},
        {"b: Box, u: uint64[2]", {"Sha256(b.c.k)", "u[1] + 1", "b.v[1].Clone()"},
         "54 7a 0114 7f 7c a8 7b 58 7f 8b 75 55 7a 58 7f 76", {nullptr, 0},
         {"b.n.k", "b.p.x", "b.p.y", "b.h[0x00]", "b.h[0x51]", "b.c.m", "sha256(b.c.k)", "u[0x00]", "b.v[0x00]",
          "b.v[0x51]", "b.v[0x51]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements.front());
        const auto result = compileSource(source(c.parameters, c.statements));
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        ASSERT_TRUE(result.stored) << result.stderrText;
        EXPECT_EQ(result.script(), c.script);

        NameStackMachine machine = replayMachine(result, c.index);
        machine.run(joined(result.instructions));
        EXPECT_EQ(machine.main, c.after);
    }
}

}  // namespace

namespace {

// Accesses read by declarations, written by assignments and returned: the value the script returns,
// replayed from the unlocking script's slots, is the one the source names.
TEST_F(AccessTest, AccessesWithDeclarationsAssignmentsAndReturns) {
    struct Case {
        const char* parameters;
        std::vector<std::string> statements;
        std::pair<const char*, int64_t> index;  // a parameter replaced by a number in the replay, if any
        const char* returned;
    };
    const Case cases[] = {
        {"p: Point, n: int", {"Return p.x"}, {nullptr, 0}, "p.x"},
        {"p: Point, n: int", {"Return p.y"}, {nullptr, 0}, "p.y"},
        {"a: int[3], n: int", {"Return a[1] + 1"}, {nullptr, 0}, "(a[0x51]+1)"},
        {"p: Point, a: int[3], n: int", {"s: auto = a[1] + 1", "p.x = n", "Return p.x + s"}, {nullptr, 0},
         "(n+(a[0x51]+1))"},
        {"a: int[3], n: int", {"a[0] = n", "Return a[0] + a[2]"}, {nullptr, 0}, "(n+a[0x52])"},
        {"ps: Point[2], n: int", {"x: auto = ps[1].y", "Return x"}, {nullptr, 0}, "ps[0x51].y"},
        {"ps: Point[3], i: int", {"v: auto = ps[i].y.Clone()", "Return v"}, {"i", 1}, "ps[0x51].y"},
        {"ss: Seg[2], i: int", {"v: auto = ss[i].p.y.Clone()", "Return v"}, {"i", 0}, "ss[0x00].p.y"},
        {"b: Box, u: uint64[2]", {"w: auto = u[1]", "Return b.v[0] + w"}, {nullptr, 0}, "(b.v[0x00]+u[0x51])"},
        {"b: Box", {"Return b.c.m"}, {nullptr, 0}, "b.c.m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements.back());
        const auto result = compileSource(source(c.parameters, c.statements));
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        ASSERT_TRUE(result.stored) << result.stderrText;

        NameStackMachine machine = replayMachine(result, c.index);
        std::string returned = "<no return>";
        machine.on(0x6a, [&returned](NameStackMachine& m) {
            if (returned == "<no return>") returned = m.main.empty() ? "<empty>" : m.main.back();
        });
        machine.run(joined(result.instructions));
        EXPECT_EQ(returned, c.returned) << result.script();
    }
}

}  // namespace

namespace {

// A field of a struct-array element chosen by a run-time index leaves the field's computed depth on
// top, not the field: every consumer but .Clone() refuses it once, at the value, instead of binding,
// returning, dropping, adding, hashing, keeping or pushing that depth, or failing to find the field.
TEST_F(AccessTest, RunTimeElementsAreOnlyConsumedByClone) {
    struct Case {
        const char* parameters;
        std::vector<std::string> statements;
        const char* shown;  // the element as the message names it
        int column;         // of the field name (of the method for a receiver), on the first statement's line
    };
    const Case cases[] = {
        {"ps: Point[3], i: int", {"v: auto = ps[i].x", "Return v"}, "ps[i].x", 25},
        {"ps: Point[3], i: int", {"v: hex = ps[i].y", "Return v"}, "ps[i].y", 24},
        {"ps: Point[3], i: int", {"v = ps[i].y", "Return v"}, "ps[i].y", 19},
        {"ps: Point[3], i: int, v: hex", {"v = ps[i].y", "Return v"}, "ps[i].y", 19},
        {"ps: Point[3], i: int", {"Return ps[i].y"}, "ps[i].y", 22},
        {"ps: Point[3], i: int", {"ps[i].y"}, "ps[i].y", 15},
        {"ps: Point[3], i: int, n: int", {"Return n + ps[i].x"}, "ps[i].x", 26},
        {"ps: Point[3], i: int, n: int", {"Return ps[i].x - n"}, "ps[i].x", 22},
        {"ss: Seg[2], i: int", {"w: auto = ss[i].p.y", "Return w"}, "ss[i].p.y", 27},
        // A computed index is quoted as written.
        {"ps: Point[3], i: int", {"v: auto = ps[i - 1].x", "Return v"}, "ps[i - 1].x", 29},
        {"ps: Point[3], i: int", {"v: auto = Move(ps[i.Clone()].x)", "Return v + i"}, "ps[i.Clone()].x", 19},
        // Arguments and receivers of what would take the value itself.
        {"ps: Point[3], i: int, h: hex", {"Return Equal(Sha256(ps[i].y), h)"}, "ps[i].y", 35},
        {"ps: Point[3], i: int, n: int", {"Return NumEqual(ps[i].x, n)"}, "ps[i].x", 31},
        {"ps: Point[3], i: int, n: int", {"Return NumEqual(Size(ps[i].y), n)"}, "ps[i].y", 36},
        {"ps: Point[3], i: int, n: int", {"Return NumEqual(ps[i].x.Move(), n)"}, "ps[i].x", 33},
        {"ps: Point[3], i: int, h: hex", {"Return Equal(ps[i].y.Slice(0, 1), h)"}, "ps[i].y", 28},
        {"ps: Point[3], i: int, n: int", {"Keep(ps[i].x)", "Return n"}, "ps[i].x", 20},
        {"ps: Point[3], i: int, n: int", {"SetAlt(ps[i].x)", "Return n"}, "ps[i].x", 22},
        // Push would take the name for the value.
        {"ps: Point[3], i: int, n: int", {"Push(ps[i].x)", "Return n"}, "ps[i].x", 20},
        {"ps: Point[3], i: int, h: hex", {"q: Point = {ps[i].x, h}", "Return q.y"}, "ps[i].x", 27},
        {"ps: Point[3], i: int", {"Return ps[ps[i].x].x.Clone()"}, "ps[i].x", 25},
        {"ss: Seg[2], i: int, h: hex", {"Return Equal(Sha256(ss[i].p.y), h)"}, "ss[i].p.y", 37},
        {"ps: Point[3], i: int, h: hex", {"Return Equal(Sha256(ps[i + 1].y), h)"}, "ps[i + 1].y", 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements.front());
        const auto result = compileSource(source(c.parameters, c.statements));
        const std::string message = std::string("cannot bind run-time element '") + c.shown + "' directly; use " +
                                    c.shown + ".Clone() to copy it";
        EXPECT_EQ(result.errors(), Names{message}) << result.stderrText;
        EXPECT_FALSE(result.stored);
        for (const auto& diagnostic : result.diagnostics) {
            if (diagnostic.message != message) continue;
            EXPECT_EQ(diagnostic.hint, "A struct-array element reached through a run-time index can only be copied with .Clone()");
            EXPECT_EQ(diagnostic.line, 22);
            EXPECT_EQ(diagnostic.column, c.column);
        }
    }
}

// A field access that finds nothing to read is the only diagnostic: no consumer goes on with an
// unrelated value and reports a second error about it.
TEST_F(AccessTest, AFailedFieldAccessIsReportedOnce) {
    struct Case {
        const char* statement;
        const char* message;
    };
    const Case cases[] = {
        {"Return Sha256(n).x", "cannot access field 'x' on expression 'Sha256(n)'"},
        {"Sha256(n).x", "cannot access field 'x' on expression 'Sha256(n)'"},
        {"v: auto = Sha256(n).x", "cannot access field 'x' on expression 'Sha256(n)'"},
        {"Return b.c.z", "Field 'z' not found in compound type 'b.c'"},
        {"Return n + b.c.z", "Field 'z' not found in compound type 'b.c'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        const auto result = compileSource(source("b: Box, n: int", {c.statement}));
        EXPECT_EQ(result.errors(), Names{c.message}) << result.stderrText;
        EXPECT_FALSE(result.stored);
    }
}

}  // namespace

namespace {

// An index whose number is known while compiling (arithmetic over loop variables and constants) names
// its element as a literal index does, in reads, writes and fields of struct-array elements: the value
// returned, replayed from the unlocking script's slots, is computed from the elements the source names.
TEST_F(AccessTest, ComputedConstantIndexesNameTheirElements) {
    struct Case {
        const char* parameters;
        std::vector<std::string> statements;
        const char* returned;
    };
    const Case cases[] = {
        {"a: int[4], n: int", {"for i in Range(2):", "    n = n - a[i * 2 + 1]", "Return n"}, "((n-a[0x51])-a[0x53])"},
        {"a: int[3], n: int", {"k: auto = 3", "Return a[k - 1] * a[k - 3]"}, "(a[0x52]*a[0x00])"},
        {"a: int[3], n: int", {"m: int = 0", "m = 2", "a[m - 1] = n", "Return a[m / 2]"}, "n"},
        {"a: int[3], n: int", {"for i in Range(2):", "    a[i + 1] = a[i]", "Return a[2] - n"}, "(a[0x00]-n)"},
        {"ps: Point[3], n: int", {"for i in Range(2):", "    n = n + ps[i + 1].x", "Return n"},
         "((n+ps[0x51].x)+ps[0x52].x)"},
        {"ps: Point[3], n: int", {"k: int = 0", "k = 1", "ps[k + 1].x = n", "Return ps[k * 2].x"}, "n"},
        {"ss: Seg[2], n: int", {"for i in Range(2):", "    n = n + ss[1 - i].q", "Return n"},
         "((n+ss[0x51].q)+ss[0x00].q)"},
        {"b: Box, n: int", {"for i in Range(2):", "    n = n + b.v[1 - i]", "Return n"}, "((b.v[0x51]+n)+b.v[0x00])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements.back());
        const auto result = compileSource(source(c.parameters, c.statements));
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        ASSERT_TRUE(result.stored) << result.stderrText;

        NameStackMachine machine = replayMachine(result, {nullptr, 0});
        // Differences and products of values named by their slots.
        for (const auto& [opcode, sign] : {std::pair<int, const char*>{0x94, "-"}, {0x95, "*"}}) {
            machine.on(static_cast<uint8_t>(opcode), [sign = std::string(sign)](NameStackMachine& m) {
                const std::string b = m.popMain(sign.c_str());
                const std::string a = m.popMain(sign.c_str());
                m.main.push_back("(" + a + sign + b + ")");
            });
        }
        std::string returned = "<no return>";
        machine.on(0x6a, [&returned](NameStackMachine& m) {
            if (returned == "<no return>") returned = m.main.empty() ? "<empty>" : m.main.back();
        });
        machine.run(joined(result.instructions));
        EXPECT_EQ(returned, c.returned) << result.script();
    }
}

// The checks only code generation can make (an array field, which the ownership analysis does not
// track by element): an index computed outside the array, or beyond 64 bits, is one error at the access.
TEST_F(AccessTest, ComputedIndexesOutsideTheArray) {
    struct Case {
        const char* parameters;
        std::vector<std::string> statements;
        const char* message;
        int column;
    };
    const Case cases[] = {
        {"b: Box, n: int", {"for i in Range(3):", "    n = n + b.h[i]", "Return n"},
         "index 'i' of array 'b.h' is 2, outside its 2 elements", 21},
        {"b: Box, n: int", {"for i in Range(2):", "    n = n + b.h[i - 1]", "Return n"},
         "index 'i - 1' of array 'b.h' is -1, outside its 2 elements", 21},
        {"b: Box, n: int", {"k: int = 0", "k = 2", "b.h[k] = n", "Return 1"},
         "index 'k' of array 'b.h' is 2, outside its 2 elements", 9},
        {"b: Box, n: int", {"for i in Range(2):", "    n = n + b.h[i * 9223372036854775807 * 2]", "Return n"},
         "index '(i * 9223372036854775807) * 2' of array 'b.h' lies outside the signed 64-bit range", 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements.at(c.statements.size() - 2));
        const auto result = compileSource(source(c.parameters, c.statements));
        EXPECT_EQ(result.errors(), Names{c.message}) << result.stderrText;
        EXPECT_FALSE(result.stored);
        for (const auto& diagnostic : result.diagnostics) {
            if (diagnostic.message != c.message) continue;
            EXPECT_EQ(diagnostic.hint, "Check array bounds and initialization");
            EXPECT_EQ(diagnostic.column, c.column);
        }
    }
}

}  // namespace
