// The scope inspector: the function and scope of a pc (a scope here includes its end pc), the scope
// chain, the description the console prints, and the variables visible at a pc.

#include "debugger/inspect/scope_inspector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/cli/record_builder.h"

using inspecttest::at;
using inspecttest::parameter;
using inspecttest::RecordBuilder;
using inspecttest::variable;
using qel_debug::ScopeInspector;
using qel_debug::ScopeType;
using qel_debug::VariableDebugInfo;

namespace {

// The root [0, 0], main's function scope [0, 20) and a block [0, 8); main is defined at a.ct:3:1.
RecordBuilder mainWithBlock() {
    RecordBuilder r;
    r.function("main", 0, 20, {parameter("x", "int", 3, 1), parameter("a", "int", 3, 0)},
               {variable("y", "int", 9, 0), variable("z", "int", 10, 0)}, at(3, 1, "a.ct"));
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr);
    const auto mainScope = r.scope("main", ScopeType::Function, 0, 20, root,
                                   {parameter("x", "int", 3, 1), parameter("a", "int", 3, 0)});
    // The block redeclares x and declares w twice; y lived in a block that is already closed.
    r.scope("block", ScopeType::Block, 0, 8, mainScope,
            {variable("x", "hex", 4, 0), variable("w", "int", 5, 0), variable("w", "bool", 6, 0)});
    // A scope of size 0 without a name, outside every function.
    r.scope("", ScopeType::Block, 30, 30, root);
    return r;
}

std::string describe(const std::vector<VariableDebugInfo>& variables) {
    std::string out;
    for (const auto& v : variables) {
        if (!out.empty()) out += ' ';
        out += v.name + ":" + v.type;
    }
    return out;
}

}  // namespace

TEST(ScopeInspector, DescribesTheFunctionAndInnermostScopeOfAPc) {
    struct Case {
        uint32_t pc;
        std::string description;
        std::string chain;  // scope names, innermost first
    };
    const Case cases[] = {
        // The root's empty range holds pc 0 and, with size 0, is the innermost there.
        {0, "函数: main (a.ct:3:1) / 作用域: global (global)", "global"},
        {5, "函数: main (a.ct:3:1) / 作用域: block (block)", "block main global"},
        // The block also holds its end pc.
        {8, "函数: main (a.ct:3:1) / 作用域: block (block)", "block main global"},
        {9, "函数: main (a.ct:3:1) / 作用域: main (function)", "main global"},
        // The function scope holds pc 20, the function itself does not.
        {20, "全局作用域 / 作用域: main (function)", "main global"},
        // An unnamed scope adds nothing to the description.
        {30, "全局作用域", "(unnamed) global"},
        {99, "全局作用域", ""},
    };
    const RecordBuilder r = mainWithBlock();
    ScopeInspector inspector(r.info);
    for (const auto& c : cases) {
        SCOPED_TRACE("pc " + std::to_string(c.pc));
        EXPECT_EQ(inspector.getScopeDescription(c.pc), c.description);
        std::string chain;
        for (const auto& scope : inspector.getScopeChain(c.pc)) {
            chain += (chain.empty() ? "" : " ") + (scope->name.empty() ? "(unnamed)" : scope->name);
        }
        EXPECT_EQ(chain, c.chain);
        EXPECT_EQ(inspector.findScopeAtPC(c.pc), inspector.getCurrentScope(c.pc));
    }
    // The record's own query leaves the end out.
    EXPECT_EQ(r.info->getScopeAtPC(8)->name, "main");
    EXPECT_EQ(inspector.getCurrentScope(8)->name, "block");
}

TEST(ScopeInspector, FunctionAtAPcIsTheRecordsHalfOpenQuery) {
    const RecordBuilder r = mainWithBlock();
    ScopeInspector inspector(r.info);
    ASSERT_NE(inspector.getCurrentFunction(19), nullptr);
    EXPECT_EQ(inspector.getCurrentFunction(19)->name, "main");
    EXPECT_EQ(inspector.findFunctionAtPC(0), inspector.getCurrentFunction(0));
    EXPECT_EQ(inspector.getCurrentFunction(20), nullptr);
}

TEST(ScopeInspector, TiesGoToTheEarliestRegisteredScope) {
    RecordBuilder r;
    r.scope("first", ScopeType::Loop, 4, 6, nullptr);
    r.scope("second", ScopeType::Conditional, 4, 6, nullptr);
    r.scope("wider", ScopeType::Block, 0, 10, nullptr);
    ScopeInspector inspector(r.info);
    EXPECT_EQ(inspector.getScopeDescription(5), "全局作用域 / 作用域: first (loop)");
    EXPECT_EQ(inspector.getScopeDescription(7), "全局作用域 / 作用域: wider (block)");
}

// A function body's block covers exactly its function's scope, end pc included; being nested in it,
// the body is the innermost scope there, also when it was registered first.
TEST(ScopeInspector, EqualRangesGoToTheNestedScope) {
    for (const bool bodyFirst : {false, true}) {
        SCOPED_TRACE(bodyFirst);
        RecordBuilder r;
        r.function("main", 0, 6, {parameter("a", "int", 2, 0)}, {variable("t", "int", 3, 0)}, at(2, 1, "a.ct"));
        const auto fn = std::make_shared<qel_debug::ScopeDebugInfo>();
        fn->name = "main";
        fn->type = ScopeType::Function;
        fn->endPC = 6;
        fn->variables = {parameter("a", "int", 2, 0)};
        const auto body = r.scope("block", ScopeType::Block, 0, 6, fn, {variable("t", "int", 3, 0)});
        if (bodyFirst) {
            r.info->scopes.push_back(fn);
        } else {
            r.info->scopes.insert(r.info->scopes.begin(), fn);
        }
        ScopeInspector inspector(r.info);
        for (const uint32_t pc : {0u, 3u, 6u}) EXPECT_EQ(inspector.getCurrentScope(pc), body) << pc;
        EXPECT_EQ(inspector.getScopeDescription(3), "函数: main (a.ct:2:1) / 作用域: block (block)");
        EXPECT_EQ(inspector.getScopeDescription(6), "全局作用域 / 作用域: block (block)");  // the function's end
        EXPECT_EQ(describe(inspector.getLocalVariables(3)), "t:int");
        EXPECT_EQ(describe(inspector.getVisibleVariables(3)), "t:int a:int");
    }
}

TEST(ScopeInspector, VisibleVariablesHideOuterNamesAndKeepClosedBlockLocals) {
    const RecordBuilder r = mainWithBlock();
    ScopeInspector inspector(r.info);
    // The block's x hides the parameter x; y from a closed block comes from the function's record.
    EXPECT_EQ(describe(inspector.getVisibleVariables(5)), "x:hex w:int a:int y:int z:int");
    EXPECT_EQ(describe(inspector.getLocalVariables(5)), "x:hex w:int");
    EXPECT_EQ(describe(inspector.getVisibleVariables(9)), "x:int a:int y:int z:int");
    EXPECT_EQ(describe(inspector.getLocalVariables(9)), "x:int a:int");
    EXPECT_TRUE(inspector.isVariableVisible("x", 5));
    EXPECT_TRUE(inspector.isVariableVisible("y", 5));
    EXPECT_FALSE(inspector.isVariableVisible("q", 5));
    EXPECT_FALSE(inspector.isVariableVisible("x", 99));
    EXPECT_TRUE(inspector.getVisibleVariables(99).empty());
    EXPECT_TRUE(inspector.getLocalVariables(99).empty());
}

// A local that a branch's scope declares is visible only while that branch holds the pc; one that no
// scope records still comes from the function's record.
TEST(ScopeInspector, BranchLocalsAreVisibleOnlyInTheirBranch) {
    RecordBuilder r;
    r.function("f", 0, 30, {parameter("a", "int", 2, 0)},
               {variable("t", "int", 4, 0), variable("e", "int", 6, 0), variable("loose", "int", 8, 0)});
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr);
    const auto function = r.scope("f", ScopeType::Function, 0, 30, root, {parameter("a", "int", 2, 0)});
    const auto body = r.scope("block", ScopeType::Block, 0, 30, function);
    r.scope("block", ScopeType::Block, 5, 10, body, {variable("t", "int", 4, 0)});
    r.scope("block", ScopeType::Block, 10, 15, body, {variable("e", "int", 6, 0)});
    ScopeInspector inspector(r.info);
    EXPECT_EQ(describe(inspector.getVisibleVariables(7)), "t:int a:int loose:int");
    EXPECT_EQ(describe(inspector.getVisibleVariables(12)), "e:int a:int loose:int");
    EXPECT_EQ(describe(inspector.getVisibleVariables(20)), "a:int loose:int");
    EXPECT_FALSE(inspector.isVariableVisible("t", 12));
}

TEST(ScopeInspector, CollectingSkipsNamesAlreadyListed) {
    const RecordBuilder r = mainWithBlock();
    ScopeInspector inspector(r.info);
    std::vector<VariableDebugInfo> list = {variable("w", "string", 1)};
    inspector.collectVariablesFromScope(inspector.getCurrentScope(5), list);
    EXPECT_EQ(describe(list), "w:string x:hex");
    inspector.collectVariablesFromScope(nullptr, list);
    EXPECT_EQ(describe(list), "w:string x:hex");
}

TEST(ScopeInspector, WithoutARecordEverythingIsGlobal) {
    ScopeInspector inspector(nullptr);
    EXPECT_EQ(inspector.getScopeDescription(0), "全局作用域");
    EXPECT_EQ(inspector.getCurrentScope(0), nullptr);
    EXPECT_EQ(inspector.getCurrentFunction(0), nullptr);
    EXPECT_TRUE(inspector.getScopeChain(0).empty());
    EXPECT_TRUE(inspector.getVisibleVariables(0).empty());
}
