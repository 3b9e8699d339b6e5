#include "compiler/codegen/compiler_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace codegentest {

testsupport::RunResult compileFixture(const testsupport::TempDir& dir, const std::string& fixture) {
    fs::copy(testsupport::fixturePath("compiler/" + fixture), dir.path(), fs::copy_options::recursive);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    return testsupport::runCompiler(dir.path(), {"main.ct"}, options);
}

void expectFixtureFails(const std::string& fixture, int status) {
    SCOPED_TRACE(fixture);
    testsupport::TempDir dir;
    const auto r = compileFixture(dir, fixture);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, dir.read("expected.stderr"));
    EXPECT_FALSE(dir.exists("main.json"));
}

}  // namespace codegentest
