/*
 * Runs the built compiler on a fixture folder and checks compilations that must fail.
 * compileFixture copies the fixture into a temporary folder, adds arguments from an optional
 * `options` file and then main.ct, and runs the compiler there. expectFixturesFail compiles every
 * fixture concurrently, each in its own folder, then checks them one by one.
 */
#include "compiler/codegen/compiler_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace codegentest {

testsupport::RunResult compileFixture(const testsupport::TempDir& dir, const std::string& fixture) {
    fs::copy(testsupport::fixturePath("compiler/" + fixture), dir.path(), fs::copy_options::recursive);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    std::vector<std::string> arguments;
    if (dir.exists("options")) {
        std::istringstream words(dir.read("options"));
        // Words are split on whitespace only, so `-a  -b\n` gives two arguments and quotes are not
        // honoured.
        for (std::string word; words >> word;) arguments.push_back(word);
    }
    // The source file always comes last, after any listed options.
    arguments.push_back("main.ct");
    return testsupport::runCompiler(dir.path(), arguments, options);
}

namespace {

void expectFailed(const testsupport::TempDir& dir, const testsupport::RunResult& r, const std::string& fixture,
                  int status) {
    SCOPED_TRACE(fixture);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, dir.read("expected.stderr"));
    EXPECT_FALSE(dir.exists("main.json"));
}

}  // namespace

void expectFixtureFails(const std::string& fixture, int status) {
    testsupport::TempDir dir;
    expectFailed(dir, compileFixture(dir, fixture), fixture, status);
}

void expectFixturesFail(const std::vector<std::pair<std::string, int>>& fixtures) {
    // Each folder is created by its own worker and stays alive until its result has been checked.
    std::vector<std::unique_ptr<testsupport::TempDir>> dirs(fixtures.size());
    std::vector<testsupport::RunResult> results(fixtures.size());
    testsupport::runConcurrently(fixtures.size(), [&](size_t i) {
        dirs[i] = std::make_unique<testsupport::TempDir>();
        results[i] = compileFixture(*dirs[i], fixtures[i].first);
    });
    // Checks run only after every compilation has finished, in the order the fixtures were given.
    for (size_t i = 0; i < fixtures.size(); ++i) expectFailed(*dirs[i], results[i], fixtures[i].first, fixtures[i].second);
}

}  // namespace codegentest
