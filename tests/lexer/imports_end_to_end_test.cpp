// Imports through the built compiler: the expanded text in the log, failures on standard error with
// status 1, and the order in which the standard-library root is searched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "lexer/import_test_support.h"
#include "support/run_binary.h"

using namespace importtest;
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

// Runs with QEL_STDLIB_PATH empty unless a value is given, whatever the test's own environment holds.
testsupport::RunResult run(const TempDir& dir, const std::vector<std::string>& args,
                           const std::string& stdlibEnv = "", const std::string& binary = "") {
    RunOptions options;
    options.env = {"QEL_STDLIB_PATH=" + stdlibEnv};
    options.binary = binary;
    return runCompiler(dir.path(), args, options);
}

}  // namespace

TEST(ImportsEndToEnd, ExpandedTextInTheDebugLog) {
    struct Case {
        const char* fixture;
        const char* expanded;  // <D> stands for the folder the run works in
    };
    // Each fixture is a whole contract, so the run goes through the parser and ends cleanly.
    const Case cases[] = {
        {"contract_two_line",
         "Contract C:\n"
         "# --- begin import ./util (<D>/util.ct) ---\n"
         "    def _twice(x: int) -> int:\n"
         "        Return x + 1\n"
         "# --- end import ./util ---\n"
         "    def f(x: int):\n"
         "        Return _twice(x)\n"},
        {"contract_diamond",
         "# --- begin import ./a (<D>/a.ct) ---\n"
         "Library A:\n"
         "    def a1():\n"
         "        Return 1\n"
         "# --- begin import ./c (<D>/c.ct) ---\n"
         "Library C:\n"
         "    def c1():\n"
         "        Return 1\n"
         "# --- end import ./c ---\n"
         "# --- end import ./a ---\n"
         "# --- begin import ./b (<D>/b.ct) ---\n"
         "# --- begin import ./c (<D>/c.ct) ---\n"
         "# --- end import ./c ---\n"
         "Library B:\n"
         "    def b2():\n"
         "        Return 2\n"
         "# --- end import ./b ---\n"
         "Contract C:\n"
         "    def f():\n"
         "        Return 1\n"},
        {"contract_two_spellings",
         "# --- begin import ./lib/util (<D>/lib/util.ct) ---\n"
         "Library Shared:\n"
         "    def s():\n"
         "        Return 1\n"
         "# --- end import ./lib/util ---\n"
         "# --- begin import lib/../lib/util.ct (<D>/lib/util.ct) ---\n"
         "# --- end import lib/../lib/util.ct ---\n"
         "Contract C:\n"
         "    def f():\n"
         "        Return s()\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        const std::string root = copyFixture(c.fixture, dir);
        const auto r = run(dir, {"-l", "debug", "main.ct"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(dir.exists("main.json"));
        const std::string log = logOf(dir);
        EXPECT_TRUE(contains(log, "[DEBUG] [lexer_pass.cpp:")) << log;
        EXPECT_TRUE(contains(log, "] import-expanded source:\n" + withDir(c.expanded, root) + "\n")) << log;
        // The comment-free copy is made from the main file alone.
        EXPECT_TRUE(contains(log, "] clean_source:\n" + dir.read("main.ct") + "\n")) << log;
    }
}

TEST(ImportsEndToEnd, CommentFreeCopyAndQuietLevels) {
    // The import line with a comment behind it is ordinary text: it reaches the parser, which refuses it.
    const std::string refused = "main.ct:5:1: \x1b[31merror: unexpected token after contract definition: 'import'";
    TempDir dir;
    dir.write("main.ct",
              "Contract C:  # the contract\n# about f\n    def f():\n        Return 1\nimport \"./u\" # not an import\n");
    const auto debug = run(dir, {"-l", "debug", "main.ct"});
    EXPECT_EQ(debug.status, 1);
    EXPECT_TRUE(contains(debug.err, refused)) << debug.err;
    const std::string log = logOf(dir);
    EXPECT_TRUE(contains(log, "] clean_source:\nContract C:  \n    def f():\n        Return 1\nimport \"./u\" \n\n"))
        << log;
    EXPECT_TRUE(contains(log, "] import-expanded source:\n" + dir.read("main.ct") + "\n")) << log;

    TempDir quiet;
    quiet.write("main.ct", dir.read("main.ct"));
    const auto r = run(quiet, {"-l", "info", "main.ct"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, refused)) << r.err;
    EXPECT_FALSE(contains(logOf(quiet), "import-expanded source")) << logOf(quiet);
    EXPECT_FALSE(contains(logOf(quiet), "clean_source")) << logOf(quiet);
}

TEST(ImportsEndToEnd, FailedImportsEndTheRunWithStatusOne) {
    const bool foreignRoot = !foreignStdlibRoots(OSTREL_COMPILER_BIN).empty();
    const std::string malformed =
        "import: expected one module name (crypto.hash) or one quoted file path (\"./lib/util\") after 'import'";
    struct Case {
        const char* name;
        const char* fixture;  // nullptr: only the generated main.ct below
        std::string mainText; // replaces main.ct when not empty
        std::string env;      // QEL_STDLIB_PATH, <D> for the work folder
        bool needsNoForeignRoot;
        std::string at;       // file:line:column of the import as written, <D> for the work folder
        std::string message;  // <D> for the work folder
    };
    const Case cases[] = {
        {"missing file", "missing_file", "", "", false, "main.ct:2:12",
         "import: cannot open file './nope': no such file './nope.ct'"},
        {"missing file two levels down", "nested_missing", "", "", false, "<D>/a.ct:2:8",
         "import: cannot open file './gone': no such file './gone.ct'"},
        {"cycle", "cycle", "", "", false, "<D>/b.ct:1:8",
         "import: circular import detected: './a' -> './b' -> './a'"},
        {"file importing itself", "self_import", "", "", false, "<D>/a.ct:1:8",
         "import: circular import detected: './a' -> './a'"},
        {"missing module", "module_roots", "", "<D>/emptylib", false, "main.ct:1:8",
         "import: module 'crypto.hash' not found: the standard library has no 'crypto/hash.ct'"},
        {"no standard library", "no_stdlib", "", "", true, "main.ct:1:8",
         "import: cannot locate stdlib root (set QEL_STDLIB_PATH or paths.stdlib in user_preferences.json)"},
        {"stdlib setting that is not a text", "bad_stdlib_setting", "", "", false, "main.ct:1:8",
         "[json.exception.type_error.302] paths.stdlib in user_preferences.json: type must be string, but is number"},
        {"folder in place of a file", nullptr, "Contract C:\nimport \"./sub\"\n", "", false, "main.ct:2:8",
         "import: cannot open file './sub': it is a folder"},
        {"long import line", "module_roots",
         std::string(40000, ' ') + "import" + std::string(40000, '\t') + "mod" + std::string(40000, ' ') + "\n",
         "<D>/emptylib", false, "main.ct:1:80007",
         "import: module 'mod' not found: the standard library has no 'mod.ct'"},
        // A name the file system refuses to look at is an import error naming the import and why.
        {"long module name", "module_roots", "import " + std::string(40000, 'm') + "\n", "<D>/emptylib", false,
         "main.ct:1:8",
         "import: cannot open module '" + std::string(40000, 'm') + "': its name is too long for the file system"},
        {"long file name", nullptr, "Contract C:\nimport \"./" + std::string(300, 'y') + "\"\n", "", false,
         "main.ct:2:8",
         "import: cannot open file './" + std::string(300, 'y') + "': its name is too long for the file system"},
        {"a file where a folder is", nullptr, "Contract C:\nimport \"./main.ct/x\"\n", "", false, "main.ct:2:8",
         "import: cannot open file './main.ct/x': a part of its path is not a folder"},
        // A line that begins as an import does but imports nothing it can name is refused as an import,
        // not later as a contract that does not begin.
        {"an empty quoted name", nullptr, "import \"\"\nContract C:\n", "", false, "main.ct:1:8", malformed},
        {"a path without quotes", nullptr, "import crypto/hash\nContract C:\n", "", false, "main.ct:1:8", malformed},
        {"words after the import", nullptr, "import \"./sub\" extra\nContract C:\n", "", false, "main.ct:1:8",
         malformed},
        {"a quote never closed", nullptr, "import \"./sub\nContract C:\n", "", false, "main.ct:1:8", malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNoForeignRoot && foreignRoot) continue;
        TempDir dir;
        const std::string root = c.fixture ? copyFixture(c.fixture, dir) : std::filesystem::canonical(dir.path()).string();
        if (!c.mainText.empty()) dir.write("main.ct", c.mainText);
        std::filesystem::create_directory(dir.file("sub.ct"));
        const std::string at = withDir(c.at, root);
        // Printed as reached from the working folder; the log keeps the full path.
        const std::string shownAt = c.at.rfind("<D>/", 0) == 0 ? c.at.substr(4) : at;
        const std::string message = withDir(c.message, root);
        const auto r = run(dir, {"main.ct"}, withDir(c.env, root));
        EXPECT_EQ(r.status, 1) << r.err.substr(0, 500);
        EXPECT_EQ(r.out, "");
        // One error, at the import, with its source line; the standard error names no absolute path of
        // the file that could not be read.
        EXPECT_EQ(r.err.rfind(shownAt + ": \x1b[31merror: " + message + "\x1b[0m\n", 0), 0u) << r.err.substr(0, 500);
        EXPECT_TRUE(contains(r.err, "Errors: 1\nWarnings: 0\nCompilation failed.")) << r.err.substr(0, 500);
        const std::string log = logOf(dir);
        EXPECT_TRUE(contains(log, "[ERROR] [main.cpp:")) << log.substr(0, 500);
        EXPECT_TRUE(contains(log, "] Compilation failed with exception: " + at + ": " + message + "\n"))
            << log.substr(0, 500);
        EXPECT_FALSE(dir.exists("main.json"));
    }
}

// A circle of imports is one error at the import that closes it, the main file taking part like any
// other: each folder holds main.ct, the files it imports and the exact standard error.
TEST(ImportsEndToEnd, CircularImportsGoldenStandardError) {
    for (const char* fixture : {"golden_main_imports_itself", "golden_circle_through_main",
                                "golden_circle_among_imports"}) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        copyFixture(fixture, dir);
        const auto r = run(dir, {"main.ct"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, dir.read("expected.stderr"));
        EXPECT_FALSE(dir.exists("main.json"));
    }
}

TEST(ImportsEndToEnd, EnvironmentWinsOverTheSetting) {
    struct Case {
        const char* name;
        std::string env;  // <D> for the work folder
        const char* from;
    };
    const Case cases[] = {
        {"absolute environment", "<D>/envlib", "envlib"},
        {"relative environment", "envlib", "envlib"},
        {"empty environment", "", "cfglib"},
        {"environment naming nothing", "<D>/nothing/here", "cfglib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string root = copyFixture("module_roots", dir);  // its settings name cfglib
        // Whole programs, so that the run ends cleanly: each root's module is a library of its own.
        const std::string contract = "Contract C:\n    def f():\n        Return which()\n";
        dir.write("main.ct", "import crypto.hash\n" + contract);
        dir.write("envlib/crypto/hash.ct", "Library FromEnv:\n    def which():\n        Return 1\n");
        dir.write("cfglib/crypto/hash.ct", "Library FromConfig:\n    def which():\n        Return 2\n");
        const auto r = run(dir, {"-l", "debug", "main.ct"}, withDir(c.env, root));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(dir.exists("main.json"));
        const std::string file = root + "/" + c.from + "/crypto/hash.ct";
        const std::string expanded = "# --- begin import crypto.hash (" + file + ") ---\n" +
                                     testsupport::readFile(file) + "# --- end import crypto.hash ---\n" + contract;
        EXPECT_TRUE(contains(logOf(dir), "] import-expanded source:\n" + expanded + "\n")) << logOf(dir);
    }
}

// A copy of the compiler placed in <T>/a/bin looks in <T>/a/share/qel/stdlib, <T>/a/bin/stdlib,
// <T>/a/stdlib and <T>/stdlib, in this order, before the working folder.
TEST(ImportsEndToEnd, StandardLibraryBesideTheExecutable) {
    TempDir tree;
    const std::string top = std::filesystem::canonical(tree.path()).string();
    const std::string binary = top + "/a/bin/ostrel_compiler";
    std::filesystem::create_directories(top + "/a/bin");
    std::filesystem::copy_file(OSTREL_COMPILER_BIN, binary);
    const std::vector<std::string> roots = {top + "/a/share/qel/stdlib", top + "/a/bin/stdlib", top + "/a/stdlib",
                                            top + "/stdlib"};
    // Each candidate holds a library that says where it lies, so every run is a whole program.
    const auto library = [](const std::string& from) {
        return "# from " + from + "\nLibrary M:\n    def m():\n        Return 1\n";
    };
    for (const auto& root : roots) tree.write(root.substr(top.size() + 1) + "/m.ct", library(root));

    TempDir work;
    const std::string contract = "Contract C:\n    def f():\n        Return m()\n";
    work.write("main.ct", "import m\n" + contract);
    work.write("stdlib/m.ct", library("the working folder"));
    const std::string workRoot = std::filesystem::canonical(work.path()).string();
    const bool installed = std::filesystem::exists("/usr/local/share/qel/stdlib");

    const auto expectRoot = [&](const std::string& root, const std::string& env) {
        const auto r = run(work, {"-l", "debug", "main.ct"}, env, binary);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(work.exists("main.json"));
        const std::string expanded = "# --- begin import m (" + root + "/m.ct) ---\n" +
                                     testsupport::readFile(root + "/m.ct") + "# --- end import m ---\n" + contract;
        EXPECT_TRUE(contains(logOf(work), "] import-expanded source:\n" + expanded + "\n")) << root;
        std::filesystem::remove_all(work.file("log"));
        std::filesystem::remove(work.file("main.json"));
    };

    expectRoot(workRoot + "/stdlib", workRoot + "/stdlib");  // the environment comes before all of them
    for (const auto& root : roots) {
        SCOPED_TRACE(root);
        expectRoot(root, "");
        std::filesystem::remove_all(root);
    }
    if (!installed) expectRoot(workRoot + "/stdlib", "");
}

TEST(ImportsEndToEnd, ImportThroughAFolderThatCannotBeSearched) {
    TempDir dir;
    dir.write("main.ct", "Contract C:\nimport \"./locked/inner/m\"\n");
    dir.write("locked/inner/m.ct", "Library L:\n");
    chmod(dir.file("locked").c_str(), 0);
    RunOptions options;
    options.asNobody = true;  // root would search it anyway
    options.env = {"QEL_STDLIB_PATH="};
    const auto r = runCompiler(dir.path(), {"main.ct"}, options);
    chmod(dir.file("locked").c_str(), 0755);  // so that the folder can be removed
    EXPECT_EQ(r.status, 1);
    const std::string message = "import: cannot open file './locked/inner/m': permission denied";
    EXPECT_TRUE(contains(r.err, "main.ct:2:8: \x1b[31merror: " + message + "\x1b[0m\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "filesystem error")) << r.err;
    EXPECT_TRUE(contains(logOf(dir), "] Compilation failed with exception: main.ct:2:8: " + message + "\n"))
        << logOf(dir);
}

TEST(ImportsEndToEnd, UnreadableImportedFile) {
    TempDir dir;
    dir.write("main.ct", "Contract C:\nimport \"./secret\"\n");
    dir.write("secret.ct", "hidden\n");
    chmod(dir.file("secret.ct").c_str(), 0);
    RunOptions options;
    options.asNobody = true;  // root would read it anyway
    options.env = {"QEL_STDLIB_PATH="};
    const auto r = runCompiler(dir.path(), {"main.ct"}, options);
    EXPECT_EQ(r.status, 1);
    const std::string message = "import: cannot open file './secret': permission denied";
    EXPECT_TRUE(contains(r.err, "main.ct:2:8: \x1b[31merror: " + message + "\x1b[0m\n")) << r.err;
    EXPECT_TRUE(contains(logOf(dir), "] Compilation failed with exception: main.ct:2:8: " + message + "\n"))
        << logOf(dir);
}
