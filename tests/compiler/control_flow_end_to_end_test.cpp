// Declarations, conditionals, assignment, loops and returns through the built compiler: a contract that
// uses them all compiles to a result file; each of their errors gives its report on standard error
// and no result file.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "compiler/compiler_fixture.h"
#include "support/run_binary.h"

namespace {

using codegentest::compileFixture;
using codegentest::expectFixtureFails;

TEST(ControlFlowEndToEnd, ALoopAndAConditionalCompileToAResultFile) {
    testsupport::TempDir dir;
    const auto r = compileFixture(dir, "control_flow_compiles");
    ASSERT_EQ(r.status, 0) << r.err;
    // The loop variable's second binding raises the assignment's warning.
    EXPECT_EQ(r.err, dir.read("expected.stderr"));
    EXPECT_EQ(r.out, "Compilation completed with 1 warning(s)\n");
    ASSERT_TRUE(dir.exists("main.json"));
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    // total = amount + bonus: OP_ROT OP_ROT OP_ADD; the loop adds 0 and 1; vip comes up with OP_SWAP;
    // then OP_IF, Return total, OP_ELSE, Return 0, the padding after the last OP_RETURN, OP_ENDIF.
    EXPECT_EQ(result["lock"]["hex"], "7b7b9300935193" "7c63" "6a" "67" "006a" "32" + std::string(100, 'f') + "68");
    EXPECT_EQ(result["unlock"]["unlock"], "<amount><bonus><vip>");
}

TEST(ControlFlowEndToEnd, ErrorsGoldenStandardError) {
    for (const char* fixture :
         {"control_flow_missing_else", "control_flow_stack_imbalance", "control_flow_branch_divergent",
          "control_flow_unreachable", "control_flow_self_assignment", "control_flow_loop_limit",
          "control_flow_run_time_condition",
          // A variable declared with a literal whose computed value was consumed (straight, after a loop,
          // after branches that drop it, in a helper, over the alternate stack) is not read back as the literal.
          "consumed_literal_variable", "consumed_literal_loop", "consumed_literal_in_branches",
          "consumed_literal_in_helper"}) {
        expectFixtureFails(fixture);
    }
}

}  // namespace
