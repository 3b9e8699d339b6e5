// LexerPass over a hand-made pass context: what it reads and what it stores.

#include "parser/lexer_pass.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_manager.h"
#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "lexer/import_test_support.h"
#include "support/source_map.h"

using namespace importtest;

namespace {

// Only the keys given are set: a nullopt source or path leaves that key out of the context, which
// is how the missing-key cases below are built. Each value is stored as a fresh shared string.
PassContext contextWith(const std::optional<std::string>& source, const std::optional<std::string>& path) {
    PassContext context;
    if (source) context.set("source_code", std::make_shared<std::string>(*source));
    if (path) context.set("source_file_path", std::make_shared<std::string>(*path));
    return context;
}

}  // namespace

TEST(LexerPass, NameAndNoDependencies) {
    LexerPass pass;
    EXPECT_EQ(pass.getName(), "LexerPass");
    EXPECT_TRUE(pass.getDependencies().empty());
}

TEST(LexerPass, StoresTheLineMapOfTheExpansion) {
    // Turns logging off for the rest of the test so the pass writes no log output.
    Logger::GetInstance().SetLogLevel(LogLevel::NONE);
    const std::string dir = fixtureDir("two_line");
    const std::string mainPath = dir + "/main.ct";
    struct Case {
        std::string path;
        std::string mainName;
    };
    // The real path makes main's entries name that path. The empty path makes them name "<main>"
    // instead, while imported entries still carry util.ct's full path.
    const Case cases[] = {{mainPath, mainPath}, {"", "<main>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mainName);
        CwdGuard cwd(dir);  // an empty path resolves imports against the working folder
        PassContext context = contextWith(testsupport::readFile(mainPath), c.path);
        LexerPass().execute(context);
        ASSERT_TRUE(context.contains<SourceMap>("source_map"));
        const auto map = context.get<SourceMap>("source_map");
        ASSERT_EQ(map->entries.size(), 6u);
        const std::vector<std::pair<std::string, int>> expected = {
            {c.mainName, 1}, {"", 0}, {dir + "/util.ct", 1}, {dir + "/util.ct", 2}, {"", 0}, {c.mainName, 3}};
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(map->entries[i].file, expected[i].first) << i;
            EXPECT_EQ(map->entries[i].line, expected[i].second) << i;
            // An entry is synthetic exactly when it names no file, so the empty names in the table
            // double as the synthetic check.
            EXPECT_EQ(map->entries[i].synthetic, expected[i].first.empty()) << i;
        }
    }
}

TEST(LexerPass, MissingKeysAndFailedImportsLeaveThePass) {
    Logger::GetInstance().SetLogLevel(LogLevel::NONE);
    const std::string dir = fixtureDir("missing_file");
    const std::string text = testsupport::readFile(dir + "/main.ct");
    struct Case {
        const char* name;
        std::optional<std::string> source;
        std::optional<std::string> path;
        std::string error;
    };
    // Every case ends the pass with an error whose text errorOf returns. A missing key gives the
    // context's lookup message. The unreadable import gives file:line:column followed by the
    // import's reason.
    const Case cases[] = {
        {"no source path", text, std::nullopt, "Data not found for key: source_file_path with specified type"},
        {"no source text", std::nullopt, dir + "/main.ct", "Data not found for key: source_code with specified type"},
        {"failed import", text, dir + "/main.ct",
         dir + "/main.ct:2:12: import: cannot open file './nope': no such file './nope.ct'"},
    };
    ErrorManager& errors = ErrorManager::getInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Records are cleared before each case, so the count after the loop sees only the last
        // case, the failed import.
        errors.clear();
        PassContext context = contextWith(c.source, c.path);
        EXPECT_EQ(errorOf([&] { LexerPass().execute(context); }), c.error);
        // Whatever the failure, the pass stores no line map.
        EXPECT_FALSE(context.contains<SourceMap>("source_map"));
    }
    // The failed import is also an error diagnostic at the spec as written.
    ASSERT_EQ(errors.getRecords().size(), 1u);
    const ErrorInfo& reported = errors.getRecords().front();
    EXPECT_EQ(reported.message, "import: cannot open file './nope': no such file './nope.ct'");
    EXPECT_EQ(reported.location.file, dir + "/main.ct");
    EXPECT_EQ(reported.location.line, 2);
    EXPECT_EQ(reported.location.column, 12);
    // Eight characters is the length of './nope' written with its two quote marks.
    EXPECT_EQ(reported.location.length, 8);
    // The error manager is a singleton, so its records are cleared here to keep them out of later
    // tests.
    errors.clear();
}
