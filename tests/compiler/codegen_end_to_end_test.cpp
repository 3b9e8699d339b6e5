// Code generation and its analyses through the built compiler: golden standard error per fixture.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

TEST(CodegenEndToEnd, GoldenStandardError) {
    struct Case {
        const char* fixture;  // folder under tests/fixtures/compiler with main.ct and expected.stderr
        int status;
    };
    const Case cases[] = {
        {"name_checks", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        testsupport::TempDir dir;
        fs::copy(testsupport::fixturePath(std::string("compiler/") + c.fixture), dir.path(),
                 fs::copy_options::recursive);
        testsupport::RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        const auto r = testsupport::runCompiler(dir.path(), {"main.ct"}, options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, dir.read("expected.stderr"));
        EXPECT_FALSE(dir.exists("main.json"));
    }
}

}  // namespace
