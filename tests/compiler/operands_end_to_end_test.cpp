// Operands through the built compiler: operators whose right operand cuts a record or a whole array
// still combine the right values, and operands that cannot be used are reported once, exactly.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

testsupport::RunResult compileFixture(const testsupport::TempDir& dir, const std::string& fixture) {
    fs::copy(testsupport::fixturePath("compiler/" + fixture), dir.path(), fs::copy_options::recursive);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    return testsupport::runCompiler(dir.path(), {"main.ct"}, options);
}

TEST(OperandsEndToEnd, RightOperandsCutAboveThePlacedLeftOne) {
    testsupport::TempDir dir;
    const auto r = compileFixture(dir, "operators_after_split");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    EXPECT_EQ(result["unlock"]["f"], "<b.c><b.v><n>");
    // b.c comes up over n and is cut; n is rolled back over b.c.m and goes under it for the
    // subtraction. The same again for the difference and b.v[1].
    const std::string expected =
        "OP_ROT 14 OP_SPLIT OP_ROT OP_SWAP OP_SUB OP_ROT OP_8 OP_SPLIT OP_ROT OP_SWAP OP_SUB OP_RETURN ";
    const std::string script = result["lock"]["asm"];
    EXPECT_EQ(script.substr(0, expected.size()), expected);
}

TEST(OperandsEndToEnd, OperandsThatCannotBeUsedGoldenStandardError) {
    for (const char* fixture : {"run_time_element_declaration", "run_time_element_assignment",
                                "run_time_element_return", "field_access_on_computed_value",
                                "operand_consumed_twice"}) {
        SCOPED_TRACE(fixture);
        testsupport::TempDir dir;
        const auto r = compileFixture(dir, fixture);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, dir.read("expected.stderr"));
        EXPECT_FALSE(dir.exists("main.json"));
    }
}

}  // namespace
