// The front end through the built compiler: golden standard error per fixture, the tree dump at
// DEBUG, deep nesting, and the example contracts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace fs = std::filesystem;
using testsupport::RunOptions;
using testsupport::runCompiler;
using testsupport::TempDir;

namespace {

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

std::string logOf(const TempDir& dir) {
    return dir.exists("log/ostrel_compiler.log") ? dir.read("log/ostrel_compiler.log") : "";
}

// Copies tests/fixtures/frontend/<name> into the folder and returns the folder's real path.
std::string copyFrontEndFixture(const std::string& name, const TempDir& dir) {
    fs::copy(testsupport::fixturePath("frontend/" + name), dir.path(), fs::copy_options::recursive);
    return fs::canonical(dir.path()).string();
}

std::string withRunDir(std::string text, const std::string& dir) {
    for (size_t at = text.find("<D>"); at != std::string::npos; at = text.find("<D>", at + dir.size())) {
        text.replace(at, 3, dir);
    }
    return text;
}

testsupport::RunResult run(const TempDir& dir, const std::vector<std::string>& args) {
    RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    return runCompiler(dir.path(), args, options);
}

}  // namespace

TEST(FrontEndEndToEnd, GoldenStandardError) {
    struct Case {
        const char* fixture;
        int status;
        const char* thrown;  // the exception that ended the run, as the log records it ("" for none)
    };
    const Case cases[] = {
        // Lexical errors are all reported and the parse goes on to the end; a line one refuses gives no
        // other error.
        {"lexical_errors", 1, ""},
        {"lexical_error_one_per_statement", 1, ""},
        {"lexical_error_names_read_later", 1, ""},
        {"missing_paren", 1,
         "Expected ')' after expression. at line 3, column 19. Expected token: TOKEN_RPAREN, but found: "
         "TOKEN_NEWLINE ('\\n')"},
        // Printed at the imported file's own line; the thrown text keeps the expanded position.
        {"import_syntax_error", 1,
         "Expected ')' after expression. at line 5, column 22. Expected token: TOKEN_RPAREN, but found: "
         "TOKEN_NEWLINE ('\\n')"},
        {"empty_source", 1, ""},
        {"else_if", 1, "'else if' is not accepted"},
        // An import that cannot be read is an error at the import as written, with its reason.
        {"import_missing_nested", 1,
         "<D>/lib/checks.ct:4:12: import: cannot open file './gone': no such file './gone.ct'"},
        {"import_folder", 1, "main.ct:3:12: import: cannot open file './sub': it is a folder"},
        // A cycle of imports is told by the imports as written, whatever folders they resolve in.
        {"import_cycle", 1,
         "<D>/lib/numbers.ct:1:8: import: circular import detected: './lib/checks' -> './numbers' -> '../lib/checks'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        const std::string root = copyFrontEndFixture(c.fixture, dir);
        const std::string expected = withRunDir(dir.read("expected.stderr"), root);
        const auto r = run(dir, {"main.ct"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected);
        EXPECT_FALSE(dir.exists("main.json"));
        const std::string log = logOf(dir);
        if (*c.thrown) {
            EXPECT_TRUE(contains(log, "] Compilation failed with exception: " + withRunDir(c.thrown, root) + "\n"))
                << log;
        } else {
            EXPECT_FALSE(contains(log, "Compilation failed with exception")) << log;
        }
    }
}

TEST(FrontEndEndToEnd, ContractWithLibrariesRunsToTheEnd) {
    TempDir dir;
    copyFrontEndFixture("libraries", dir);
    const auto r = run(dir, {"main.ct"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(dir.exists("main.json"));
}

TEST(FrontEndEndToEnd, TreeDumpAtDebug) {
    TempDir dir;
    copyFrontEndFixture("dump", dir);
    // The fixture shows every node kind the printer knows, not a valid contract: the analyses
    // after the parser report on it, which is fine here as long as the run ends normally.
    const auto r = run(dir, {"-l", "debug", "main.ct"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Compilation failed."), std::string::npos) << r.err;
    const std::string log = logOf(dir);
    const std::string dump = dir.read("expected.dump");
    const size_t at = log.find("\n" + dump);
    ASSERT_NE(at, std::string::npos) << log;
    // The dump stands as whole lines between ordinary log lines.
    const size_t after = at + 1 + dump.size();
    EXPECT_TRUE(after == log.size() || log[after] == '[') << log.substr(after, 200);
    EXPECT_EQ(log.find("ContractNode:"), at + 1);  // written once

    TempDir quiet;
    copyFrontEndFixture("dump", quiet);
    EXPECT_EQ(run(quiet, {"-l", "info", "main.ct"}).status, 1);
    EXPECT_FALSE(contains(logOf(quiet), "ContractNode:"));
}

TEST(FrontEndEndToEnd, DeepNestingIsASyntaxErrorNotACrash) {
    struct Case {
        const char* name;
        std::string body;  // the function body, after its header
    };
    std::string blocks;
    for (int level = 1; level <= 1200; ++level) blocks += std::string(static_cast<size_t>(8 + level), ' ') + "x = 1\n";
    const Case cases[] = {
        {"parentheses", "        x = " + std::string(100000, '(') + "1\n"},
        {"minus signs", "        x = " + std::string(100000, '-') + "1\n"},
        {"a long sum", "        x = 1" + [] {
             std::string s;
             for (int i = 0; i < 50000; ++i) s += " + 1";
             return s;
         }() + "\n"},
        {"nested blocks", "        x = 1\n" + blocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("main.ct", "Contract C:\n    def f():\n" + c.body);
        const auto r = run(dir, {"main.ct"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "\x1b[31merror: expression nested too deeply\x1b[0m\n")) << r.err.substr(0, 300);
        EXPECT_TRUE(contains(r.err, "Compilation failed.\n"));
        EXPECT_TRUE(contains(logOf(dir), "] Compilation failed with exception: expression nested too deeply\n"));
    }
}

TEST(FrontEndEndToEnd, ExampleContractsCompileCleanly) {
    const std::string examples = std::string(OSTREL_SOURCE_DIR) + "/examples";
    int count = 0;
    for (const auto& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() != ".ct") continue;
        ++count;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        TempDir dir;
        fs::copy(examples, dir.path(), fs::copy_options::recursive);
        fs::remove(dir.file(entry.path().stem().string() + ".json"));
        const auto r = run(dir, {"-l", "debug", name});
        // Warnings are allowed (an unrolled loop warns about binding its variable); errors are not.
        // The exact output of each example is the acceptance suite's golden run.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(contains(r.err, "error")) << r.err;
        EXPECT_TRUE(r.out.empty() || contains(r.out, "Compilation completed with ")) << r.out;
        EXPECT_TRUE(dir.exists(entry.path().stem().string() + ".json"));
        EXPECT_TRUE(contains(logOf(dir), "\nContractNode:")) << name;
    }
    EXPECT_GE(count, 3);
}
