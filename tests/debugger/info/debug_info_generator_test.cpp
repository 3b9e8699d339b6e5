// The recorder driven the way code generation drives it: hooks around functions, blocks and
// declarations, and every instruction arriving through the instruction buffer's callback.

#include "debugger/info/debug_info_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "debugger/info/debug_info.h"

// Its own namespace: other test files compiled in the same unit mean other types by some of these names.
namespace debug_info_generator_test {

using qel_debug::DebugInfo;
using qel_debug::DebugInfoGenerator;
using qel_debug::FunctionDebugInfo;
using qel_debug::PlaceRecord;
using qel_debug::ScopeType;
using qel_debug::SourceLocation;
using qel_debug::VariableDebugInfo;
using qel_debug::VariablePlace;
using PCs = std::vector<uint32_t>;
using Names = std::vector<std::string>;

namespace {

// A node with its position of origin: end = start.
SourceLocation at(uint32_t line, uint32_t column, const std::string& file = "vote.ct") {
    return SourceLocation{file, line, column, line, column};
}

Names names(const std::vector<VariableDebugInfo>& variables) {
    Names out;
    for (const auto& v : variables) out.push_back(v.name);
    return out;
}

// Code generation in miniature: an instruction buffer whose callback feeds the recorder, and
// statements emitted at a position and appended to the whole script.
class Codegen {
public:
    explicit Codegen(const std::string& path = "vote.ct") : recorder(path) {
        buffer.debugCallback = [this](uint32_t pc, const std::string& opcode, const std::string& operand,
                                      const SourceLocation& location) {
            recorder.onEmitInstruction(pc, opcode, operand, location);
        };
    }

    // The index the next emitted instruction will have.
    uint32_t nextPC() const {
        const std::string pending = buffer.subStr();
        return static_cast<uint32_t>(buffer.instructions().first.size() +
                                     std::count(pending.begin(), pending.end(), ' '));
    }

    void statement(const SourceLocation& location, const std::string& script) {
        buffer.currentLocation = location;
        buffer.emit(script);
        buffer.mergeSubOverall();
    }

    void enterFunction(const std::string& name, const SourceLocation& location, const Names& params) {
        const bool isPublic = !name.empty() && name[0] != '_';
        recorder.onEnterFunction(name, isPublic, location, nextPC());
        const auto n = static_cast<int32_t>(params.size());
        for (int32_t i = 0; i < n; ++i) recorder.onVariableDecl(params[i], "int", location, true, n - 1 - i, true);
    }

    std::vector<std::string> script() const { return buffer.instructions().first; }

    kav::BytecodeGenerator buffer;
    DebugInfoGenerator recorder;
};

}  // namespace

TEST(DebugInfoGenerator, StartsWithTheRootScope) {
    DebugInfoGenerator recorder("dir/vote.ct");
    const DebugInfo& info = *recorder.getDebugInfo();
    EXPECT_EQ(recorder.getSourceFile(), "dir/vote.ct");
    EXPECT_EQ(info.sourceFile, "dir/vote.ct");
    EXPECT_EQ(info.version, "1.0");
    ASSERT_EQ(info.scopes.size(), 1u);
    EXPECT_EQ(info.globalScope, info.scopes[0]);
    EXPECT_EQ(info.scopes[0]->name, "global");
    EXPECT_EQ(info.scopes[0]->type, ScopeType::Global);
    EXPECT_EQ(info.scopes[0]->parent, nullptr);
    ASSERT_EQ(recorder.getScopeStack().size(), 1u);
    EXPECT_TRUE(recorder.getCurrentFunctionName().empty());
    EXPECT_EQ(recorder.getCurrentFunction(), nullptr);

    recorder.setContractName("Vote");
    EXPECT_EQ(info.contractName, "Vote");
}

// A contract with a public function that declares in a nested block and calls a private helper
// twice; the second call is inlined inside the block.
TEST(DebugInfoGenerator, ContractWithAnInlinedHelper) {
    Codegen cg;
    DebugInfoGenerator& r = cg.recorder;
    r.setContractName("Vote");

    cg.enterFunction("main", at(3, 5), {"a", "b", "c"});
    r.onEnterScope("block", at(3, 20), cg.nextPC());
    cg.statement(at(4, 9), "76a9");  // d: hex20 = ...
    r.onVariableDecl("d", "hex20", at(4, 9), true, 0, false);

    // First inline instance of _check(x).
    cg.enterFunction("_check", at(10, 5), {"x"});
    r.onEnterScope("block", at(10, 20), cg.nextPC());
    EXPECT_EQ(r.getCurrentFunctionName(), "_check");
    cg.statement(at(11, 9), "87");
    r.onVariableDecl("ok", "bool", at(11, 9), true, 0, false);
    cg.statement(at(12, 9), "69");
    r.onExitScope(cg.nextPC());
    r.onExitFunction(cg.nextPC());
    EXPECT_EQ(r.getCurrentFunctionName(), "main");
    ASSERT_NE(r.getCurrentFunction(), nullptr);
    EXPECT_EQ(r.getCurrentFunction()->name, "main");

    r.onEnterScope("block", at(5, 13), cg.nextPC());
    cg.statement(at(6, 13), "5193");
    r.onVariableDecl("d", "int", at(6, 13), true, 0, false);  // shadows the outer d
    // Second inline instance, inside the nested block.
    cg.enterFunction("_check", at(10, 5), {"x"});
    r.onEnterScope("block", at(10, 20), cg.nextPC());
    cg.statement(at(11, 9), "87");
    r.onVariableDecl("ok", "bool", at(11, 9), true, 0, false);
    cg.statement(at(12, 9), "69");
    r.onExitScope(cg.nextPC());
    r.onExitFunction(cg.nextPC());
    cg.statement(at(0, 0), "75");  // clean-up with no position
    r.onExitScope(cg.nextPC());

    r.onVariableDecl("e", "__compound__", at(8, 9), false, -1, false);
    cg.statement(at(8, 9), "6d");
    r.onExitScope(cg.nextPC());
    r.onExitFunction(cg.nextPC());

    const DebugInfo& info = *r.getDebugInfo();
    const auto script = cg.script();
    ASSERT_EQ(script, (std::vector<std::string>{"76", "a9", "87", "69", "51", "93", "87", "69", "75", "6d"}));

    // One instruction record per emitted instruction, with its text and position.
    ASSERT_EQ(info.instructions.size(), script.size());
    for (const auto& [pc, instruction] : info.instructions) {
        EXPECT_EQ(instruction.pc, pc);
        EXPECT_EQ(instruction.opcode, script[pc]);
        EXPECT_TRUE(instruction.operand.empty());
    }
    EXPECT_EQ(info.getPCsForLine(4), PCs({0, 1}));
    EXPECT_EQ(info.getPCsForLine(11), PCs({2, 6}));
    EXPECT_EQ(info.getPCsForLine(12), PCs({3, 7}));
    EXPECT_EQ(info.getSourceLocation(8).line, 0u);  // the clean-up has a record but no position
    EXPECT_EQ(info.instructions.at(8).opcode, "75");

    // Functions: main whole; _check only as its second instance.
    ASSERT_EQ(info.functions.size(), 2u);
    const FunctionDebugInfo& main = info.functions.at("main");
    EXPECT_TRUE(main.isPublic);
    EXPECT_EQ(main.startPC, 0u);
    EXPECT_EQ(main.endPC, 10u);
    EXPECT_EQ(names(main.parameters), (Names{"a", "b", "c"}));
    EXPECT_EQ(names(main.localVars), (Names{"d", "d", "e"}));
    const FunctionDebugInfo& check = info.functions.at("_check");
    EXPECT_FALSE(check.isPublic);
    EXPECT_EQ(check.startPC, 6u);
    EXPECT_EQ(check.endPC, 8u);
    EXPECT_EQ(names(check.parameters), Names{"x"});
    EXPECT_EQ(names(check.localVars), Names{"ok"});
    EXPECT_EQ(info.getFunctionAtPC(3)->name, "main");   // the first instance is no longer a record
    EXPECT_EQ(info.getFunctionAtPC(7)->name, "_check");  // name order puts it before main

    // Parameters: offsets from the top, position of the definition.
    const std::vector<int32_t> offsets = {2, 1, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(main.parameters[i].stackOffset, offsets[i]);
        EXPECT_TRUE(main.parameters[i].isParameter);
        EXPECT_EQ(main.parameters[i].declLine, 3u);
        EXPECT_EQ(main.parameters[i].declColumn, 5u);
        EXPECT_EQ(main.parameters[i].scopeName, "main");
    }
    EXPECT_FALSE(main.localVars[2].isStackVar);
    EXPECT_EQ(main.localVars[2].stackOffset, -1);
    EXPECT_EQ(main.localVars[2].type, "__compound__");

    // Scopes in registration order with their parents and ranges.
    struct ScopeRow {
        const char* name;
        ScopeType type;
        uint32_t start;
        uint32_t end;
        int parent;
        Names variables;
    };
    const ScopeRow rows[] = {
        {"global", ScopeType::Global, 0, 0, -1, {}},
        {"main", ScopeType::Function, 0, 10, 0, {"a", "b", "c"}},
        {"block", ScopeType::Block, 0, 10, 1, {"d", "e"}},
        {"_check", ScopeType::Function, 2, 4, 2, {"x"}},
        {"block", ScopeType::Block, 2, 4, 3, {"ok"}},
        {"block", ScopeType::Block, 4, 9, 2, {"d"}},
        {"_check", ScopeType::Function, 6, 8, 5, {"x"}},
        {"block", ScopeType::Block, 6, 8, 6, {"ok"}},
    };
    ASSERT_EQ(info.scopes.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const auto& s = *info.scopes[i];
        EXPECT_EQ(s.name, rows[i].name);
        EXPECT_EQ(s.type, rows[i].type);
        EXPECT_EQ(s.startPC, rows[i].start);
        EXPECT_EQ(s.endPC, rows[i].end);
        EXPECT_EQ(s.parent, rows[i].parent < 0 ? nullptr : info.scopes[rows[i].parent]);
        EXPECT_EQ(names(s.variables), rows[i].variables);
        EXPECT_TRUE(s.children.empty());
    }
    EXPECT_EQ(main.scope, info.scopes[1]);
    EXPECT_EQ(check.scope, info.scopes[6]);
    EXPECT_EQ(info.scopes[5]->variables[0].scopeName, "block");

    // The by-name map keeps the last declaration of each name.
    EXPECT_EQ(info.getVariableInfo("d")->type, "int");
    EXPECT_EQ(info.getVariableInfo("x")->declLine, 10u);

    // Variables visible by pc, innermost first, shadowing included. A function scope and its body
    // block cover the same pcs; the body, nested in the function's scope, counts as the innermost.
    EXPECT_EQ(names(info.getVariablesInScope(7)), (Names{"ok", "x", "d", "d", "e", "a", "b", "c"}));
    EXPECT_EQ(names(info.getVariablesInScope(5)), (Names{"d", "d", "e", "a", "b", "c"}));
    EXPECT_EQ(names(info.getVariablesInScope(9)), (Names{"d", "e", "a", "b", "c"}));

    // Only the root is left open, still [0, 0): it holds no pc.
    ASSERT_EQ(r.getScopeStack().size(), 1u);
    EXPECT_EQ(r.getScopeStack()[0], info.globalScope);
    EXPECT_EQ(r.getCurrentFunction(), nullptr);
    EXPECT_TRUE(r.getCurrentFunctionName().empty());
    EXPECT_TRUE(info.validate());

    // The record goes through the file unchanged.
    const auto back = DebugInfo::fromJson(info.toJson());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->toJson(), info.toJson());
    EXPECT_EQ(back->functions.at("_check").scope, back->scopes[6]);
}

// An inlined copy records the statement that calls it, in the function that encloses the copy: the
// caller's statement is kept across the copy, a copy inside a copy is called by the outer copy's
// statement, and a public function has no call.
TEST(DebugInfoGenerator, InlinedCopiesRecordTheStatementThatCallsThem) {
    DebugInfoGenerator r("a.ct");
    r.onEnterFunction("main", true, at(1, 5), 0);
    r.onStatement(at(2, 9));
    r.onEnterFunction("_outer", false, at(10, 5), 0);  // from the caller's first pc on
    r.onStatement(at(11, 9));
    r.onStatement(at(12, 9));
    r.onEnterFunction("_inner", false, at(20, 5), 1);
    r.onStatement(at(21, 9));
    r.onExitFunction(2);
    r.onExitFunction(3);
    r.onEnterFunction("_inner", false, at(20, 5), 3);  // a second call in the same statement of main
    r.onExitFunction(4);
    r.onStatement(at(3, 9));
    r.onEnterFunction("_inner", false, at(20, 5), 4);
    r.onExitFunction(5);
    r.onExitFunction(6);
    r.onEnterFunction("other", true, at(30, 5), 6);
    r.onExitFunction(7);
    // Nothing is recorded while recording is off.
    r.setRecording(false);
    r.onStatement(at(40, 9));
    r.setRecording(true);
    r.onEnterFunction("last", true, at(41, 5), 7);
    r.onEnterFunction("_inner", false, at(20, 5), 7);  // before any statement of its caller
    r.onExitFunction(8);
    r.onExitFunction(8);

    std::vector<std::string> calls;
    for (const auto& scope : r.getDebugInfo()->scopes) {
        if (scope->type != ScopeType::Function) {
            EXPECT_EQ(scope->callLocation.line, 0u) << scope->name;
            continue;
        }
        calls.push_back(scope->name + " " +
                        (scope->callLocation.line == 0 ? "-" : scope->callLocation.toString()));
    }
    EXPECT_EQ(calls, (Names{"main -", "_outer vote.ct:2:9", "_inner vote.ct:12:9", "_inner vote.ct:2:9",
                            "_inner vote.ct:3:9", "other -", "last -", "_inner -"}));
}

// The depths a helper's copy finds its parameter values at are kept when they are not the top values in
// the order they are asked in (another order, or values of the caller between them); the function record
// has those of its last copy.
TEST(DebugInfoGenerator, ParameterDepthsOfACopyOnlyWhereTheyAreNotTheOrderAsked) {
    struct Case {
        PCs depths;    // of each value asked, from the top
        PCs kept;
    };
    const Case cases[] = {
        {{2, 1, 0}, {}},            // the last asked on top
        {{0, 2, 1}, {0, 2, 1}},     // a struct's fields brought up in another order
        {{4, 0, 1, 2, 3}, {4, 0, 1, 2, 3}},
        {{1, 1}, {}},               // not one value per depth
        {{3, 0}, {3, 0}},           // a struct read where it lies, below two values of the caller
        {{5, 4, 0}, {5, 4, 0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        DebugInfoGenerator r("a.ct");
        r.onEnterFunction("main", true, at(1, 5), 0);
        r.onEnterFunction("_h", false, at(10, 5), 0);
        r.onParameterDepths({0, 1});  // an earlier copy: replaced by the next
        r.onExitFunction(1);
        r.onEnterFunction("_h", false, at(10, 5), 1);
        r.onParameterDepths(c.depths);
        r.onExitFunction(2);
        r.onExitFunction(2);
        EXPECT_EQ(r.getDebugInfo()->functions.at("_h").parameterDepths, c.kept);
        EXPECT_TRUE(r.getDebugInfo()->functions.at("main").parameterDepths.empty());
    }
}

// The values a copy's call binds to constants are kept whatever the depths of the others; the record
// has those of its last copy.
TEST(DebugInfoGenerator, BoundValuesOfTheLastCopy) {
    struct Case {
        PCs depths;
        PCs bound;
        PCs keptDepths;
    };
    const Case cases[] = {
        {{0}, {1}, {}},             // _scale(a, k): k bound, a alone on top
        {{0, 1}, {1}, {0, 1}},      // a struct's field bound, the other values in another order
        {{3}, {0}, {3}},            // the other value below three of the caller's, the bound one still named
        {{}, {0, 1}, {}},           // every value bound
    };
    for (const Case& c : cases) {
        DebugInfoGenerator r("a.ct");
        r.onEnterFunction("main", true, at(1, 5), 0);
        r.onEnterFunction("_h", false, at(10, 5), 0);
        r.onParameterDepths({0}, {0, 1, 2});  // an earlier copy: replaced by the next
        r.onExitFunction(1);
        r.onEnterFunction("_h", false, at(10, 5), 1);
        r.onParameterDepths(c.depths, c.bound);
        r.onExitFunction(2);
        r.onExitFunction(2);
        EXPECT_EQ(r.getDebugInfo()->functions.at("_h").boundParameters, c.bound);
        EXPECT_EQ(r.getDebugInfo()->functions.at("_h").parameterDepths, c.keptDepths);
        EXPECT_TRUE(r.getDebugInfo()->functions.at("main").boundParameters.empty());
    }
}

// A copy that emits nothing (its call decided everything) does not take the record from an earlier
// copy that emits code: a helper chosen from the list runs that code, with that call's bindings.
TEST(DebugInfoGenerator, TheRecordKeepsTheLastCopyThatEmitsCode) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> copies;  // the start and end of each copy
        uint32_t startPC;
        uint32_t endPC;
        PCs bound;  // of the copy kept: each copy binds its own number
        size_t locals;
    };
    const Case cases[] = {
        {"the last copy emits nothing", {{0, 2}, {2, 2}}, 0, 2, {0}, 1},
        {"the last copy emits code", {{0, 2}, {2, 3}}, 2, 3, {1}, 2},
        {"only the middle copy emits code", {{0, 0}, {0, 2}, {2, 2}}, 0, 2, {1}, 2},
        {"no copy emits code", {{0, 0}, {0, 0}}, 0, 0, {1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebugInfoGenerator r("a.ct");
        r.onEnterFunction("main", true, at(1, 5), 0);
        for (uint32_t i = 0; i < c.copies.size(); ++i) {
            r.onEnterFunction("_h", false, at(10, 5), c.copies[i].first);
            r.onParameterDepths({0}, {i});
            for (uint32_t local = 0; local <= i % 2; ++local) {
                r.onVariableDecl("v" + std::to_string(local), "int", at(11 + local, 9), true, 0, false);
            }
            r.onExitFunction(c.copies[i].second);
        }
        r.onExitFunction(3);
        const qel_debug::FunctionDebugInfo& h = r.getDebugInfo()->functions.at("_h");
        EXPECT_EQ(h.startPC, c.startPC);
        EXPECT_EQ(h.endPC, c.endPC);
        EXPECT_EQ(h.boundParameters, c.bound);
        EXPECT_EQ(h.localVars.size(), c.locals);
        ASSERT_NE(h.scope, nullptr);
        EXPECT_EQ(h.scope->startPC, c.startPC);
        EXPECT_EQ(r.getCurrentFunction(), nullptr);
    }
}

TEST(DebugInfoGenerator, FunctionsThatEmitNothingHaveEmptyRanges) {
    Codegen cg;
    DebugInfoGenerator& r = cg.recorder;
    cg.statement(at(1, 1), "51");
    for (const char* name : {"first", "second"}) {
        cg.enterFunction(name, at(2, 5), {});
        r.onEnterScope("block", at(2, 15), cg.nextPC());
        r.onExitScope(cg.nextPC());
        r.onExitFunction(cg.nextPC());
    }
    const DebugInfo& info = *r.getDebugInfo();
    for (const auto& [name, f] : info.functions) EXPECT_EQ(f.startPC, f.endPC) << name;
    for (const auto& s : info.scopes) EXPECT_EQ(s->startPC, s->name == "global" ? 0u : 1u);
    for (const auto& s : info.scopes) EXPECT_EQ(s->endPC, s->startPC) << s->name;
    EXPECT_FALSE(info.validate());
    EXPECT_EQ(info.getFunctionAtPC(1), nullptr);
    EXPECT_EQ(info.getScopeAtPC(0), nullptr);
}

TEST(DebugInfoGenerator, FunctionPositionStaysAtItsStartUntilAnInstructionReplacesIt) {
    Codegen cg;
    DebugInfoGenerator& r = cg.recorder;

    cg.enterFunction("kept", at(2, 5), {});
    cg.statement(at(0, 0), "76");  // no position: the function's stays
    r.onExitFunction(cg.nextPC());
    cg.enterFunction("replaced", at(5, 5), {});
    cg.statement(at(6, 9), "75");
    r.onExitFunction(cg.nextPC());
    cg.enterFunction("nowhere", at(0, 0, ""), {});  // no position: nothing mapped
    r.onExitFunction(cg.nextPC());

    const DebugInfo& info = *r.getDebugInfo();
    EXPECT_EQ(info.getSourceLocation(0).toString(), "vote.ct:2:5");
    EXPECT_EQ(info.getPCsForLine(2), PCs({0}));
    EXPECT_EQ(info.getSourceLocation(1).toString(), "vote.ct:6:9");
    EXPECT_TRUE(info.getPCsForLine(5).empty());
    EXPECT_EQ(info.getPCsForLine(6), PCs({1}));
    EXPECT_EQ(info.pcToSource.count(2), 0u);
    EXPECT_EQ(info.instructions.at(0).location.line, 0u);  // the record keeps its own empty position
}

TEST(DebugInfoGenerator, SameNameInTwoFunctions) {
    Codegen cg;
    DebugInfoGenerator& r = cg.recorder;
    for (const char* fn : {"alpha", "beta"}) {
        cg.enterFunction(fn, at(1, 1), {});
        r.onEnterScope("block", at(1, 9), cg.nextPC());
        cg.statement(at(2, 5), "51");
        r.onVariableDecl("x", fn, at(2, 5), true, 0, false);
        r.onExitScope(cg.nextPC());
        r.onExitFunction(cg.nextPC());
    }
    const DebugInfo& info = *r.getDebugInfo();
    EXPECT_EQ(info.getVariableInfo("x")->type, "beta");
    EXPECT_EQ(names(info.functions.at("alpha").localVars), Names{"x"});
    EXPECT_EQ(names(info.functions.at("beta").localVars), Names{"x"});
    EXPECT_EQ(info.scopes[2]->variables.at(0).type, "alpha");
    EXPECT_EQ(info.scopes[4]->variables.at(0).type, "beta");
}

TEST(DebugInfoGenerator, UnbalancedCallsAreTolerated) {
    DebugInfoGenerator r("a.ct");
    const DebugInfo& info = *r.getDebugInfo();

    // A function exit with no function open pops the root and restores nothing.
    r.onExitFunction(4);
    EXPECT_TRUE(r.getScopeStack().empty());
    EXPECT_EQ(info.globalScope->endPC, 0u);
    r.onExitScope(7);  // nothing open: nothing happens
    EXPECT_EQ(info.globalScope->endPC, 0u);

    // A declaration with no scope and no function open is only registered by name.
    r.onVariableDecl("loose", "int", at(1, 1), true, 0, false);
    ASSERT_NE(info.getVariableInfo("loose"), nullptr);
    EXPECT_TRUE(info.getVariableInfo("loose")->scopeName.empty());
    EXPECT_TRUE(info.globalScope->variables.empty());

    // A function entered with no scope open gets a scope without parent.
    r.onEnterFunction("f", true, at(2, 1), 0);
    EXPECT_EQ(info.functions.at("f").scope->parent, nullptr);
    r.onVariableDecl("p", "int", at(2, 1), true, 0, true);
    EXPECT_EQ(names(info.functions.at("f").parameters), Names{"p"});
    r.onExitFunction(3);
    EXPECT_EQ(info.functions.at("f").endPC, 3u);
    EXPECT_EQ(info.functions.at("f").scope->endPC, 3u);

    // A declaration outside every function goes into no function's lists.
    DebugInfoGenerator outside("a.ct");
    outside.onVariableDecl("g", "int", at(1, 1), true, 0, false);
    EXPECT_EQ(outside.getDebugInfo()->globalScope->variables.size(), 1u);
    EXPECT_EQ(outside.getDebugInfo()->globalScope->variables[0].scopeName, "global");
    EXPECT_TRUE(outside.getDebugInfo()->functions.empty());
}

TEST(DebugInfoGenerator, ReturnToACallerWhoseRecordIsGone) {
    // The caller's name is restored even when no record of it exists any more; declarations then
    // go into no function's lists.
    DebugInfoGenerator r("a.ct");
    r.onEnterFunction("main", true, at(1, 1), 0);
    r.onEnterFunction("_f", false, at(5, 1), 0);
    r.getDebugInfo()->functions.erase("main");
    r.onExitFunction(0);
    EXPECT_EQ(r.getCurrentFunctionName(), "main");
    EXPECT_EQ(r.getCurrentFunction(), nullptr);
    r.onVariableDecl("v", "int", at(2, 1), true, 0, false);
    EXPECT_TRUE(r.getDebugInfo()->functions.at("_f").localVars.empty());
}

// Code generation's model as a test sets it: the slots' names (bottom first), what a name holds where a
// test says so (a constant, a bound name's place), the names bound to other values. A name's place is
// otherwise its slot nearest the top, or a leaf's. Every question the recorder asks is counted, so a
// test sees which names were asked.
struct Model {
    Names stack;
    std::map<std::string, VariablePlace> held;
    Names bound;
    Names asked;
    DebugInfoGenerator::Model get() {
        DebugInfoGenerator::Model model;
        model.slots.assign(stack.begin(), stack.end());
        model.bound = bound;
        model.placeOf = [this](const std::string& name) {
            asked.push_back(name);
            const auto found = held.find(name);
            if (found != held.end()) return found->second;
            for (size_t position = stack.size(); position-- > 0;) {
                const std::string& slot = stack[position];
                if (slot.substr(0, slot.find_first_of(".[")) == name) {
                    return VariablePlace::slot(static_cast<uint32_t>(position));
                }
            }
            return VariablePlace::gone();
        };
        return model;
    }
};

// A record's changes as "scope.variable=place" texts: "_" for gone, a position, the constant, or the
// deepest piece's position and the number of pieces.
Names changesOf(const PlaceRecord& record) {
    Names out;
    for (const auto& [declaration, place] : record.changes) {
        std::string text = std::to_string(declaration.scope) + "." + std::to_string(declaration.variable) + "=";
        switch (place.kind) {
            case VariablePlace::Kind::Gone: text += "_"; break;
            case VariablePlace::Kind::Slot: text += std::to_string(place.position); break;
            case VariablePlace::Kind::Constant: text += place.constant; break;
            case VariablePlace::Kind::Pieces:
                text += std::to_string(place.position) + "+" + std::to_string(place.pieces);
                break;
        }
        out.push_back(text);
    }
    return out;
}

// Each record says what changed since the copy's last one: the first all of its names, a later one
// only those that moved or hold something else, none at all when nothing changed and the last record
// made already says so (unless it begins a statement on another line). A name is asked when it is
// declared, touched, or when a slot of its name came or went; a slot that stayed in its order needs no
// question. A slot that goes from below names carries them down with it: a removed position, not a change
// of each. A scope's end takes its declarations out of the copy's names.
TEST(DebugInfoGenerator, PlaceRecordsSayWhatChanged) {
    DebugInfoGenerator r("a.ct");
    const auto& records = r.getDebugInfo()->placeRecords;
    Model m;
    r.onEnterFunction("f", true, at(2, 5), 0);  // scope 1
    r.onVariableDecl("a", "int", at(2, 5), true, 0, true);
    r.onEnterScope("block", at(3, 9), 0);  // scope 2
    r.onVariableDecl("x", "int", at(3, 9), true, 0, false);
    m.stack = {"a"};
    m.held = {{"x", VariablePlace::holding("0x00")}};
    r.onPlaces(0, m.get(), 4);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].base, -1);
    EXPECT_EQ(records[0].outer, -1);
    EXPECT_EQ(records[0].line, 4u);
    EXPECT_EQ(records[0].height, 1u);
    EXPECT_EQ(changesOf(records[0]), (Names{"1.0=0", "2.0=0x00"}));
    EXPECT_EQ(m.asked, (Names{"a", "x"}));  // the new names

    m.asked.clear();
    r.onPlaces(0, m.get());     // nothing new
    r.onPlaces(0, m.get(), 4);  // nor on the same line
    EXPECT_EQ(records.size(), 1u);
    EXPECT_TRUE(m.asked.empty());
    r.onPlaces(0, m.get(), 5);  // a statement of its own
    m.stack = {"a", "/CompilerPlaceholder_1/"};
    r.onPlaces(3, m.get());  // another height
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[1].changes.empty());
    EXPECT_EQ(records[2].base, 1);
    EXPECT_EQ(records[2].height, 2u);

    // y declared on top; then a rolled up from below the others: its old place is removed, which takes
    // the names above one lower, and a is a change.
    r.onVariableDecl("y", "int", at(6, 9), true, 0, false);
    m.stack = {"a", "/CompilerPlaceholder_1/", "y"};
    r.onPlaces(4, m.get(), 7);
    EXPECT_EQ(changesOf(records[3]), Names{"2.1=2"});
    m.stack = {"/CompilerPlaceholder_1/", "y", "a"};
    r.onPlaces(5, m.get(), 8);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[4].removed, (PCs{0}));
    EXPECT_EQ(changesOf(records[4]), Names{"1.0=2"});
    uint32_t height = 0;
    const auto places = r.getDebugInfo()->resolvePlaces(4, &height);
    EXPECT_EQ(height, 3u);
    EXPECT_EQ(places.at({2, 1}), VariablePlace::slot(1));
    EXPECT_EQ(places.at({1, 0}), VariablePlace::slot(2));
    EXPECT_EQ(places.at({2, 0}), VariablePlace::holding("0x00"));

    // A constant is asked again once touched; the one that is not keeps what it had, unasked.
    m.asked.clear();
    m.held["x"] = VariablePlace::holding("0x55");
    r.onNameTouched("x");
    r.onNameTouched("nobody");
    r.onPlaces(6, m.get(), 9);
    EXPECT_EQ(m.asked, Names{"x"});
    EXPECT_EQ(changesOf(records[5]), Names{"2.0=0x55"});
    // A slot that goes without a trace is asked for: used up. Its position is the one removed, which
    // carries a down. The name beside it is asked again too (pieces of a cut value may lie in order
    // now), and stays where it was.
    m.asked.clear();
    m.stack = {"/CompilerPlaceholder_1/", "a"};
    r.onPlaces(7, m.get(), 10);
    EXPECT_EQ(m.asked, (Names{"a", "y"}));
    EXPECT_EQ(records[6].removed, (PCs{1}));
    EXPECT_EQ(changesOf(records[6]), Names{"2.1=_"});
    EXPECT_EQ(r.getDebugInfo()->resolvePlaces(6).at({1, 0}), VariablePlace::slot(1));

    // The block's end takes x and y out of the copy's names.
    r.onExitScope(12);
    m.asked.clear();
    r.onNameTouched("x");
    m.stack = {"x", "a"};  // a slot named like a name no longer in scope is no one's
    r.onPlaces(12, m.get());
    EXPECT_TRUE(m.asked.empty());
    EXPECT_EQ(records.size(), 7u);  // nothing changed for a
    r.onExitFunction(12);
    const size_t count = records.size();
    r.onPlaces(12, m.get());  // outside every function: nothing
    EXPECT_EQ(records.size(), count);
}

// A value cut into pieces lies where they lie in order: a slot going from below carries them down
// unasked, and asked again they are said again, the journal not knowing where the removals put them.
TEST(DebugInfoGenerator, PiecesMoveWithTheSlotsBelowThem) {
    DebugInfoGenerator r("a.ct");
    const auto& records = r.getDebugInfo()->placeRecords;
    Model m;
    r.onEnterFunction("f", true, at(2, 5), 0);  // scope 1
    r.onVariableDecl("w", "int", at(2, 5), true, 1, true);
    r.onVariableDecl("u", "uint64[2]", at(2, 5), true, 0, true);
    m.stack = {"w", "u[0]", "u[1]"};
    m.held = {{"u", VariablePlace::cut(1, 2)}};
    r.onPlaces(0, m.get(), 3);
    EXPECT_EQ(changesOf(records.back()), (Names{"1.0=0", "1.1=1+2"}));

    m.stack = {"u[0]", "u[1]"};  // w used up
    m.held = {{"u", VariablePlace::cut(0, 2)}, {"w", VariablePlace::gone()}};
    m.asked.clear();
    r.onPlaces(2, m.get(), 4);
    EXPECT_EQ(m.asked, Names{"w"});
    EXPECT_EQ(records.back().removed, PCs{0});
    EXPECT_EQ(r.getDebugInfo()->resolvePlaces(static_cast<int32_t>(records.size() - 1)).at({1, 1}),
              VariablePlace::cut(0, 2));

    for (const uint32_t line : {5u, 6u}) {
        r.onNameTouched("u");
        r.onPlaces(3, m.get(), line);
        EXPECT_EQ(changesOf(records.back()), Names{"1.1=0+2"}) << line;
    }
}

// A declaration run again in the same block (destructuring in each turn of an unrolled loop) is the
// same variable: one entry in the scope and the function, and each turn's record says where it lies
// then. The same name at another position is another variable.
TEST(DebugInfoGenerator, ADeclarationRunAgainIsTheSameVariable) {
    DebugInfoGenerator r("a.ct");
    const auto& info = *r.getDebugInfo();
    Model m;
    r.onEnterFunction("f", true, at(2, 5), 0);  // scope 1
    r.onVariableDecl("h", "hex", at(2, 5), true, 0, true);
    r.onEnterScope("block", at(3, 9), 0);  // scope 2
    for (const char* turn : {"1", "2"}) {
        SCOPED_TRACE(turn);
        r.onVariableDecl("l", "auto", at(4, 13), true, 1, false);
        r.onVariableDecl("r", "auto", at(4, 13), true, 0, false);
        m.stack = {"h", "l", "r"};
        r.onPlaces(turn[0] == '1' ? 3 : 9, m.get(), 5);
        EXPECT_EQ(changesOf(info.placeRecords.back()), (turn[0] == '1' ? Names{"1.0=0", "2.0=1", "2.1=2"}
                                                                       : Names{"2.0=1", "2.1=2"}));
        m.stack = {"h"};  // the turn uses both up
        r.onPlaces(turn[0] == '1' ? 7 : 13, m.get(), 6);
    }
    EXPECT_EQ(names(info.scopes[2]->variables), (Names{"l", "r"}));
    EXPECT_EQ(names(info.functions.at("f").localVars), (Names{"l", "r"}));
    r.onVariableDecl("l", "auto", at(7, 9), true, 0, false);
    EXPECT_EQ(names(info.scopes[2]->variables), (Names{"l", "r", "l"}));
}

// A slot that takes another name where it lies (a name bound to another's slot without code) moves no
// one: the new name has it, the old is asked. A name whose copy on top goes lies at the copy below.
TEST(DebugInfoGenerator, SlotsRenamedInPlaceAndCopiesThatGo) {
    DebugInfoGenerator r("a.ct");
    const auto& records = r.getDebugInfo()->placeRecords;
    Model m;
    r.onEnterFunction("f", true, at(2, 5), 0);  // scope 1
    r.onVariableDecl("a", "int", at(2, 5), true, 0, true);
    r.onVariableDecl("b", "int", at(2, 5), true, 0, true);
    r.onVariableDecl("c", "int", at(2, 5), true, 0, true);
    m.stack = {"a", "b", "c"};
    r.onPlaces(0, m.get());
    r.onEnterScope("block", at(3, 9), 0);  // scope 2
    r.onVariableDecl("n", "int", at(3, 9), true, 0, false);
    m.stack = {"a", "n", "c"};
    m.asked.clear();
    r.onPlaces(0, m.get(), 4);
    EXPECT_EQ(m.asked, (Names{"b", "n"}));
    EXPECT_TRUE(records.back().removed.empty());
    EXPECT_EQ(changesOf(records.back()), (Names{"1.1=_", "2.0=1"}));

    // A copy of a on top, then gone again: a lies at its own slot.
    m.stack = {"a", "n", "c", "a"};
    r.onPlaces(2, m.get(), 5);
    EXPECT_EQ(changesOf(records.back()), Names{"1.0=3"});
    m.stack = {"a", "n", "c"};
    m.held["a"] = VariablePlace::slot(0);
    m.asked.clear();
    r.onPlaces(3, m.get(), 6);
    EXPECT_EQ(m.asked, (Names{"a", "c"}));  // c lay beside the copy that went
    EXPECT_EQ(records.back().removed, (PCs{3}));
    EXPECT_EQ(changesOf(records.back()), Names{"1.0=0"});
    const auto places = r.getDebugInfo()->resolvePlaces(static_cast<int32_t>(records.size()) - 1);
    EXPECT_EQ(places.at({1, 0}), VariablePlace::slot(0));
    EXPECT_EQ(places.at({1, 2}), VariablePlace::slot(2));
    EXPECT_EQ(places.at({2, 0}), VariablePlace::slot(1));
    // n's slot takes a's name where it lies: a lies there now, above its old slot.
    m.stack = {"a", "a", "c"};
    m.held.erase("a");
    r.onNameTouched("a");
    r.onPlaces(3, m.get(), 7);
    EXPECT_EQ(changesOf(records.back()), (Names{"1.0=1", "2.0=_"}));
    r.onExitScope(4);
    r.onExitFunction(4);
}

// A struct's or an array's leaves are its slots: it lies where the one nearest the top does. A name
// bound to another value (a helper's parameter) is asked each time, and once more when it is no longer
// bound.
TEST(DebugInfoGenerator, LeavesAndBoundNames) {
    DebugInfoGenerator r("a.ct");
    const auto& records = r.getDebugInfo()->placeRecords;
    Model m;
    r.onEnterFunction("_g", false, at(2, 5), 0);  // scope 1
    r.onVariableDecl("p", "P", at(2, 5), true, 0, true);
    r.onVariableDecl("k", "int", at(2, 5), true, 0, true);
    m.stack = {"p.x", "xs[0x00]", "p.y", "q.x"};
    m.bound = {"k"};
    m.held = {{"k", VariablePlace::holding("0x54")}};
    r.onPlaces(0, m.get());
    EXPECT_EQ(changesOf(records[0]), (Names{"1.0=2", "1.1=0x54"}));
    m.asked.clear();
    r.onPlaces(1, m.get(), 3);
    EXPECT_EQ(m.asked, Names{"k"});
    // k takes its own slot: asked once more, then found by its name.
    m.bound.clear();
    m.stack.push_back("k");
    m.held["k"] = VariablePlace::slot(4);
    m.asked.clear();
    r.onPlaces(2, m.get(), 4);
    EXPECT_EQ(m.asked, Names{"k"});
    EXPECT_EQ(changesOf(records.back()), Names{"1.1=4"});
    m.asked.clear();
    r.onPlaces(3, m.get(), 5);
    EXPECT_TRUE(m.asked.empty());
    r.onExitFunction(4);
}

// A branch's records are based on the record its if began from, an if inside a branch on the branch's
// own, and after an else the records go on from the branch that ran last in the code. What the first
// branch changed is asked again where the branches meet, and so is what was touched before the branch
// at the other branch's start.
TEST(DebugInfoGenerator, EachBranchIsBasedOnTheRecordItsIfBeganFrom) {
    DebugInfoGenerator r("a.ct");
    const auto& records = r.getDebugInfo()->placeRecords;
    Model m;
    r.onEnterFunction("_h", false, at(2, 5), 0);
    r.onVariableDecl("p", "int", at(2, 5), true, 0, true);
    r.onVariableDecl("c", "int", at(2, 5), true, 0, true);
    m.stack = {"p"};
    m.held = {{"c", VariablePlace::holding("0x51")}};
    r.onPlaces(0, m.get());  // #0
    r.onNameTouched("p");    // the condition uses p up
    m.stack = {};
    r.onBranchStart();
    r.onPlaces(2, m.get(), 3);  // #1: p gone
    r.onBranchStart();
    m.held["p"] = VariablePlace::holding("0x52");
    r.onNameTouched("p");
    r.onPlaces(3, m.get(), 4);  // #2
    r.onOtherBranchStart();
    r.onPlaces(5, m.get(), 6);  // #3: based on #1, where p is gone; nothing asked
    m.held["c"] = VariablePlace::holding("0x53");
    r.onNameTouched("c");
    r.onPlaces(6, m.get(), 7);  // #4
    r.onBranchesMeet();
    m.asked.clear();
    r.onPlaces(7, m.get());  // #5: p and c asked where the inner branches meet
    EXPECT_EQ(m.asked, (Names{"p", "c"}));
    r.onOtherBranchStart();
    m.asked.clear();
    m.held.erase("p");
    r.onPlaces(8, m.get(), 9);  // #6: based on #0; p, touched by the condition, is asked
    EXPECT_EQ(m.asked, Names{"p"});
    r.onBranchesMeet();
    m.asked.clear();
    r.onPlaces(9, m.get(), 10);  // #7
    EXPECT_EQ(m.asked, (Names{"p", "c"}));
    r.onExitFunction(10);
    ASSERT_EQ(records.size(), 8u);
    const std::vector<int32_t> bases = {-1, 0, 1, 1, 3, 4, 0, 6};
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].base, bases[i]) << i;
    EXPECT_EQ(changesOf(records[1]), Names{"1.0=_"});
    EXPECT_EQ(changesOf(records[2]), Names{"1.0=0x52"});
    EXPECT_TRUE(records[3].changes.empty());
    EXPECT_EQ(changesOf(records[4]), Names{"1.1=0x53"});
    EXPECT_EQ(changesOf(records[5]), Names{"1.0=0x52"});
    EXPECT_EQ(changesOf(records[6]), Names{"1.0=_"});
}

// The caller may say how many slots from the bottom are those of its previous call: the records are
// the same as without the hint, which counts only where the copy's last slots are that call's (not
// after the other branch of an if took back the slots its if began from).
TEST(DebugInfoGenerator, SlotsSaidUnchangedGiveTheSameRecords) {
    std::vector<PlaceRecord> made[2];
    for (const bool hinted : {false, true}) {
        DebugInfoGenerator r("a.ct");
        Model m;
        Names previous;
        const auto place = [&](uint32_t pc, uint32_t line) {
            DebugInfoGenerator::Model model = m.get();
            size_t same = 0;
            while (same < previous.size() && same < m.stack.size() && previous[same] == m.stack[same]) ++same;
            model.unchangedBelow = hinted ? same : 0;
            r.onPlaces(pc, model, line);
            previous = m.stack;
        };
        r.onEnterFunction("f", true, at(2, 5), 0);
        for (const char* name : {"a", "b", "c", "x"}) r.onVariableDecl(name, "int", at(2, 5), true, 0, true);
        m.stack = {"a", "b", "c"};
        place(0, 3);
        m.stack = {"a", "b", "c", "x"};
        place(1, 4);
        r.onBranchStart();
        m.stack = {"a", "b", "x"};
        place(2, 5);
        r.onOtherBranchStart();  // the copy's slots are those of pc 1 again, not those just said
        place(3, 6);
        m.stack = {"a", "x"};
        place(4, 7);
        r.onBranchesMeet();
        place(5, 0);
        r.onExitFunction(6);
        made[hinted ? 1 : 0] = r.getDebugInfo()->placeRecords;
    }
    ASSERT_EQ(made[0].size(), made[1].size());
    ASSERT_GE(made[0].size(), 5u);
    for (size_t i = 0; i < made[0].size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[1][i].base, made[0][i].base);
        EXPECT_EQ(made[1][i].height, made[0][i].height);
        EXPECT_EQ(made[1][i].removed, made[0][i].removed);
        EXPECT_EQ(changesOf(made[1][i]), changesOf(made[0][i]));
    }
}

// Inside an inlined copy its own names are recorded, never its caller's though they are the same; its
// first record names the caller's record at the call, and the caller goes on from its own.
TEST(DebugInfoGenerator, AnInlinedCopyRecordsOnlyItsOwnNames) {
    DebugInfoGenerator r("a.ct");
    const auto& records = r.getDebugInfo()->placeRecords;
    Model m;
    r.onEnterFunction("f", true, at(6, 5), 0);
    r.onEnterScope("block", at(7, 9), 0);
    r.onVariableDecl("x", "int", at(7, 9), false, -1, false);
    m.held = {{"x", VariablePlace::holding("0x51")}};
    r.onPlaces(0, m.get(), 8);  // #0
    r.onEnterFunction("_g", false, at(2, 5), 1);
    r.onVariableDecl("x", "int", at(2, 5), true, 0, true);
    m.stack = {"x"};
    m.held.clear();
    m.asked.clear();
    r.onPlaces(1, m.get());  // #1: the copy's entry
    EXPECT_EQ(m.asked, Names{"x"});
    r.onPlaces(2, m.get(), 3);  // #2
    r.onExitFunction(4);
    r.onPlaces(4, m.get());  // #3: the caller's x has a slot now
    r.onExitScope(5);
    r.onExitFunction(5);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].base, -1);
    EXPECT_EQ(records[1].outer, 0);
    EXPECT_EQ(changesOf(records[1]), Names{"3.0=0"});  // _g's function scope is the fourth
    EXPECT_EQ(records[2].base, 1);
    EXPECT_EQ(records[3].base, 0);
    EXPECT_EQ(records[3].outer, -1);
    EXPECT_EQ(changesOf(records[3]), Names{"2.0=0"});
}

// A record nobody keeps takes none of it, and code generation is not asked.
TEST(DebugInfoGenerator, NothingIsRecordedWhileNotRecording) {
    DebugInfoGenerator r("a.ct");
    r.setRecording(false);
    Model m;
    r.onEnterFunction("f", true, at(2, 5), 0);
    r.onVariableDecl("x", "int", at(3, 9), false, -1, false);
    r.onNameTouched("x");
    r.onPlaces(0, m.get(), 3);
    r.onBranchStart();
    r.onOtherBranchStart();
    r.onBranchesMeet();
    r.onExitFunction(4);
    EXPECT_TRUE(m.asked.empty());
    EXPECT_TRUE(r.getDebugInfo()->placeRecords.empty());
}

// After code generation the back-end passes renumber; the recorded pcs then index the final list.
TEST(DebugInfoGenerator, RecordFollowsTheBackEndChanges) {
    Codegen cg;
    DebugInfoGenerator& r = cg.recorder;
    cg.enterFunction("main", at(1, 5), {"sig"});
    r.onEnterScope("block", at(1, 20), cg.nextPC());
    cg.statement(at(2, 9), "76");
    cg.statement(at(3, 9), "75");  // 76 75: removed by the peephole pass
    cg.statement(at(4, 9), "ac");
    cg.statement(at(5, 9), "6a");
    r.onExitScope(cg.nextPC());
    r.onExitFunction(cg.nextPC());
    const std::shared_ptr<DebugInfo> info = r.getDebugInfo();

    std::vector<std::string> list = {"ac", "6a"};
    info->remapPCs({0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1}, 2);
    info->syncInstructionOpcodes(list);
    list = {"ac", "6a", "3dffff"};
    info->remapPCs({0, 1}, 3);
    info->syncInstructionOpcodes(list);

    for (const auto& [pc, instruction] : info->instructions) {
        ASSERT_LT(pc, list.size());
        EXPECT_EQ(instruction.opcode, list[pc]);
    }
    EXPECT_EQ(info->getSourceLocation(0).line, 4u);
    EXPECT_EQ(info->getSourceLocation(1).line, 5u);
    EXPECT_EQ(info->getSourceLocation(2).line, 0u);
    EXPECT_EQ(info->functions.at("main").startPC, 0u);
    EXPECT_EQ(info->functions.at("main").endPC, 2u);
    EXPECT_TRUE(info->getPCsForLine(2).empty());
}

}  // namespace debug_info_generator_test
