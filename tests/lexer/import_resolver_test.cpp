// Import expansion: recognising import lines, the expanded text and its line map, the search for the
// standard library, and every failure, said at the import as written.

#include "lexer/import_resolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>
#include <regex>

#include "config/config_manager.h"
#include "diagnostics/logger.h"
#include "lexer/import_test_support.h"

using namespace importtest;
using testsupport::TempDir;

namespace {

// Every test starts with no QEL_STDLIB_PATH, an empty configuration and a quiet log.
class ImportResolverTest : public ::testing::Test {
protected:
    // Runs after the noEnv member has already cleared QEL_STDLIB_PATH; it silences the log and
    // points ConfigManager at a user file that does not exist, so no test inherits another's
    // settings.
    void SetUp() override {
        Logger::GetInstance().SetLogLevel(LogLevel::NONE);
        useConfig(std::nullopt);
    }
    // Drops whatever configuration the test loaded before the log level is put back; noEnv
    // restores the environment only later, when the fixture's members are destroyed.
    void TearDown() override {
        useConfig(std::nullopt);
        Logger::GetInstance().SetLogLevel(LogLevel::WARNING);
    }

    // Loads a configuration holding `content`; nothing means no user file at all.
    void useConfig(const std::optional<std::string>& content) {
        // The file is removed before any write, so an empty optional really leaves no file, even
        // if an earlier call in the same test wrote one.
        const std::string path = configDir.file("user_preferences.json");
        std::filesystem::remove(path);
        if (content) configDir.write("user_preferences.json", *content);
        // ConfigManager is a process-wide singleton, so it is initialised again on every call;
        // otherwise it would keep the settings read from the previous content.
        ConfigManager::getInstance().initialize(path);
    }

    static std::string readText(const std::string& path) { return testsupport::readFile(path); }

    // Unsets QEL_STDLIB_PATH for the whole test and puts back any value it had when the fixture is
    // destroyed; cases that need the variable stack their own EnvGuard on top.
    EnvGuard noEnv{"QEL_STDLIB_PATH", std::nullopt};
    // Folder holding the user_preferences.json that useConfig writes and removes.
    TempDir configDir;
};

// Plain copy of one source-map entry, so whole maps can be written out as literal lists and
// compared field by field.
struct Entry {
    std::string file;
    int line;
    bool synthetic;
};

// e.file is converted with str() so the name compares as a std::string against the expected text.
std::vector<Entry> entriesOf(const SourceMap& map) {
    std::vector<Entry> out;
    for (const auto& e : map.entries) out.push_back({e.file.str(), e.line, e.synthetic});
    return out;
}

// The size is asserted first, so a map of the wrong length stops this helper before the loop
// indexes past either vector; each mismatch names its entry index.
void expectEntries(const SourceMap& map, const std::vector<Entry>& expected) {
    const auto actual = entriesOf(map);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].file, expected[i].file) << "entry " << i;
        EXPECT_EQ(actual[i].line, expected[i].line) << "entry " << i;
        EXPECT_EQ(actual[i].synthetic, expected[i].synthetic) << "entry " << i;
    }
}

const Entry kMarker{"", 0, true};

// Counts line feeds only; that equals the number of output lines when every line ends in one and
// no lone carriage return ends a line.
size_t countLines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

// Each case pairs a line with the spec it should give, or none: a lower-case import keyword, at
// least one whitespace byte after it, then either a non-empty quoted spec or a bare name starting
// with a letter or underscore, and nothing but whitespace after that.
TEST(ImportLine, RecognisedExactlyAsAWholeLine) {
    struct Case {
        std::string line;
        std::optional<std::string> spec;
    };
    const Case cases[] = {
        {"import \"./util\"", "./util"},
        {"import util", "util"},
        {"  \timport   crypto.hash  ", "crypto.hash"},
        {"import \"util.ct\"", "util.ct"},
        {"import \"a b\"", "a b"},
        {"import \"a\\\"", "a\\"},
        {"import _x9.y.", "_x9.y."},
        {"import x\r", "x"},
        {"import \"x\"\r", "x"},
        {"\vimport\fx\v", "x"},
        {"import\tx", "x"},
        {"import \"a\"b", std::nullopt},
        {"import \"\"", std::nullopt},
        {"import \"a", std::nullopt},
        {"import \"a\" # note", std::nullopt},
        {"import x # note", std::nullopt},
        {"import \"a\"  \"b\"", std::nullopt},
        {"import x y", std::nullopt},
        {"import x-y", std::nullopt},
        {"import 9x", std::nullopt},
        {"import .x", std::nullopt},
        {"Import x", std::nullopt},
        {"IMPORT x", std::nullopt},
        {"importx", std::nullopt},
        {"import\"x\"", std::nullopt},
        {"import", std::nullopt},
        {"import ", std::nullopt},
        {"#import x", std::nullopt},
        {"x import y", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"import \xc3\xa9", std::nullopt},
        {"\xa0import x", std::nullopt},
        {std::string("import x\0", 9), std::nullopt},
        // Long lines are scanned, not matched by a backtracking engine.
        {std::string(60000, ' ') + "import" + std::string(60000, '\t') + "x" + std::string(60000, ' '), "x"},
        {"import " + std::string(70000, 'n'), std::string(70000, 'n')},
        {"import \"" + std::string(70000, '.') + "\"", std::string(70000, '.')},
        {std::string(70000, ' ') + "import", std::nullopt},
        {"import " + std::string(70000, 'n') + "-", std::nullopt},
        {"import \"" + std::string(70000, 'q'), std::nullopt},
    };
    // Lines here run to 190000 bytes, so the message shows only the first 40 bytes and the size.
    for (const auto& c : cases) {
        const auto spec = matchImportLine(c.line);
        EXPECT_EQ(spec, c.spec) << "line '" << c.line.substr(0, 40) << "' of " << c.line.size() << " bytes";
    }
}

// On short lines the regular expression is safe to run, so it serves as the reference.
TEST(ImportLine, AgreesWithThePatternOnShortLines) {
    // Same grammar as a regular expression: group 1 holds a quoted spec, group 2 a bare one;
    // regex_match must cover the whole line.
    const std::regex pattern("^\\s*import\\s+(?:\"([^\"]+)\"|([A-Za-z_][A-Za-z0-9_.]*))\\s*$");
    // Quotes appear three times and r twice among the 22 bytes, so random tails hit quote pairs
    // and keyword spellings more often.
    const std::string alphabet = " \t\r\v\"\"\"imporrtx_.9/#-\\";
    // Each line starts at a point near the keyword or spec, because random bytes alone would
    // almost never spell import.
    const std::vector<std::string> prefixes = {"", "import", "import ", " import\t", "import \"", "import x"};
    // A fixed seed makes the 20000 lines the same on every run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string line = prefixes[random() % prefixes.size()];
        // Between zero and seven random bytes are appended to the prefix.
        const size_t extra = random() % 8;
        for (size_t k = 0; k < extra; ++k) line += alphabet[random() % alphabet.size()];
        std::smatch m;
        std::optional<std::string> expected;
        // A quoted match fills group 1; otherwise the bare name of group 2 is the spec, and no
        // match leaves the expectation empty.
        if (std::regex_match(line, m, pattern)) expected = m[1].matched ? m[1].str() : m[2].str();
        ASSERT_EQ(matchImportLine(line), expected) << "line '" << line << "'";
    }
}

// main.ct's second line imports ./util; the import line itself leaves no text, a begin marker
// naming the spec as written and the resolved path stands in its place, and the map has one entry
// per output line, so main's third line keeps number 3.
TEST_F(ImportResolverTest, MainImportingATwoLineFile) {
    const std::string dir = fixtureDir("two_line");
    const std::string mainPath = dir + "/main.ct";
    const std::string util = dir + "/util.ct";
    ImportResolver resolver;
    const ExpandedSource out = resolver.resolveWithMap(readText(mainPath), mainPath);
    EXPECT_EQ(out.code, withDir("Contract C:\n"
                                "# --- begin import ./util (<D>/util.ct) ---\n"
                                "u1\n"
                                "u2\n"
                                "# --- end import ./util ---\n"
                                "    x\n",
                                dir));
    expectEntries(out.sourceMap, {{mainPath, 1, false}, kMarker, {util, 1, false}, {util, 2, false}, kMarker,
                                  {mainPath, 3, false}});
    // One entry per file read, keyed by its name: the main file and util.ct.
    ASSERT_EQ(out.fileContents.size(), 2u);
    EXPECT_EQ(*out.fileContents.at(mainPath), readText(mainPath));
    EXPECT_EQ(*out.fileContents.at(util), "u1\nu2\n");

    // Given a shared main text, the expansion keeps a share of it instead of a copy.
    const auto shared = std::make_shared<const std::string>(readText(mainPath));
    const ExpandedSource again = ImportResolver().resolveWithMap(shared, mainPath);
    EXPECT_EQ(again.fileContents.at(mainPath), shared);
    EXPECT_EQ(again.code, out.code);
    // The same resolver is used again, and resolve gives the code of resolveWithMap without the
    // map.
    EXPECT_EQ(resolver.resolve(readText(mainPath), mainPath), out.code);
}

// The main file keeps the name it was given; imported files are named by their real path.
TEST_F(ImportResolverTest, MainFileNamesAsPassed) {
    // The main file's name in the map is the source path exactly as passed, relative or with ./,
    // and an empty path becomes <main>; util.ct is always named by its canonical path.
    const std::string dir = fixtureDir("two_line");
    const std::string parent = std::filesystem::path(dir).parent_path().string();
    const std::string text = readText(dir + "/main.ct");
    struct Case {
        std::string cwd;
        std::string sourcePath;
        std::string mainName;
    };
    const Case cases[] = {
        {parent, "two_line/main.ct", "two_line/main.ct"},
        {dir, "main.ct", "main.ct"},
        {dir, "./main.ct", "./main.ct"},
        {dir, "", "<main>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourcePath);
        // Relative source paths are read against this working folder; the guard restores the
        // previous one at the end of each iteration.
        CwdGuard cwd(c.cwd);
        const ExpandedSource out = ImportResolver().resolveWithMap(text, c.sourcePath);
        expectEntries(out.sourceMap, {{c.mainName, 1, false}, kMarker, {dir + "/util.ct", 1, false},
                                      {dir + "/util.ct", 2, false}, kMarker, {c.mainName, 3, false}});
        EXPECT_EQ(out.fileContents.count(c.mainName), 1u);
    }
}

// main imports ./a and ./b and both import ./c; at its second import c gets only a begin and end
// marker with no lines between, and c.ct is still counted once among the four files read.
TEST_F(ImportResolverTest, DiamondImportIsExpandedOnce) {
    const std::string dir = fixtureDir("diamond");
    const std::string mainPath = dir + "/main.ct";
    const ExpandedSource out = ImportResolver().resolveWithMap(readText(mainPath), mainPath);
    EXPECT_EQ(out.code, withDir("# --- begin import ./a (<D>/a.ct) ---\n"
                                "a1\n"
                                "# --- begin import ./c (<D>/c.ct) ---\n"
                                "c1\n"
                                "# --- end import ./c ---\n"
                                "# --- end import ./a ---\n"
                                "# --- begin import ./b (<D>/b.ct) ---\n"
                                "# --- begin import ./c (<D>/c.ct) ---\n"
                                "# --- end import ./c ---\n"
                                "b2\n"
                                "# --- end import ./b ---\n"
                                "main3\n",
                                dir));
    // b.ct's second line keeps its number although its first line was an import.
    expectEntries(out.sourceMap, {kMarker, {dir + "/a.ct", 1, false}, kMarker, {dir + "/c.ct", 1, false}, kMarker,
                                  kMarker, kMarker, kMarker, kMarker, {dir + "/b.ct", 2, false}, kMarker,
                                  {mainPath, 3, false}});
    EXPECT_EQ(out.fileContents.size(), 4u);
}

// The copy is used because a symbolic link is made inside it; the three appended imports reach
// lib/util.ct by absolute path, through the link, and with ./ and // in the path.
TEST_F(ImportResolverTest, OneFileReachedByDifferentSpellingsIsExpandedOnce) {
    TempDir temp;
    const std::string dir = copyFixture("two_spellings", temp);
    std::filesystem::create_directory_symlink(dir + "/lib", dir + "/link");
    // After the fixture's own import lines, the main text gains three spellings of the same file;
    // all five resolve to <D>/lib/util.ct, so only the first is expanded and the rest get empty
    // marker pairs.
    const std::string mainText = readText(dir + "/main.ct") + "import \"" + dir + "/lib/util.ct\"\n" +
                                 "import \"./link/util\"\n" + "import \"" + temp.path() + "/./lib//util\"\n";
    const std::string mainPath = dir + "/main.ct";
    const ExpandedSource out = ImportResolver().resolveWithMap(mainText, mainPath);
    EXPECT_EQ(out.code, withDir("# --- begin import ./lib/util (<D>/lib/util.ct) ---\n"
                                "shared\n"
                                "# --- end import ./lib/util ---\n"
                                "# --- begin import lib/../lib/util.ct (<D>/lib/util.ct) ---\n"
                                "# --- end import lib/../lib/util.ct ---\n"
                                "end\n"
                                "# --- begin import <D>/lib/util.ct (<D>/lib/util.ct) ---\n"
                                "# --- end import <D>/lib/util.ct ---\n"
                                "# --- begin import ./link/util (<D>/lib/util.ct) ---\n"
                                "# --- end import ./link/util ---\n"
                                "# --- begin import " + temp.path() + "/./lib//util (<D>/lib/util.ct) ---\n"
                                "# --- end import " + temp.path() + "/./lib//util ---\n",
                                dir));
    // Each line feed of the output has exactly one map entry.
    EXPECT_EQ(out.sourceMap.entries.size(), countLines(out.code));
}

// Each case feeds main text to a fresh resolver: copied lines keep their own line endings, while
// markers and a last line that lacked one end in a line feed.
TEST_F(ImportResolverTest, LinesAreCopiedAsTheyStand) {
    TempDir temp;
    temp.write("util.ct", "u1");
    temp.write("mixed.ct", "m1\rm2\r\n\rm4");
    // marked.ct starts with the bytes EF BB BF before an import line, so the case below checks
    // they are dropped in an imported file too.
    temp.write("marked.ct", "\xEF\xBB\xBFimport \"./util\"\nk1");
    // The resolver names imported files by canonical path, so the expected names are built from
    // the canonical folder rather than temp.path().
    const std::string dir = std::filesystem::canonical(temp.path()).string();
    const std::string mainPath = dir + "/main.ct";
    struct Case {
        const char* name;
        std::string text;
        std::string code;
        std::vector<Entry> entries;
    };
    const std::string util = dir + "/util.ct";
    const std::string mixed = dir + "/mixed.ct";
    const Case cases[] = {
        {"empty text", "", "", {}},
        {"no final line feed", "a\nb", "a\nb\n", {{mainPath, 1, false}, {mainPath, 2, false}}},
        {"empty lines count", "\n\nc\n", "\n\nc\n", {{mainPath, 1, false}, {mainPath, 2, false}, {mainPath, 3, false}}},
        {"trailing comment makes an ordinary line", "import \"./util\" # why\n", "import \"./util\" # why\n",
         {{mainPath, 1, false}}},
        {"capital letter", "Import \"./util\"\n", "Import \"./util\"\n", {{mainPath, 1, false}}},
        {"carriage returns stay on copied lines; an import line may end in one",
         "a\r\nimport \"./util\"\r\nb\r\n",
         withDir("a\r\n# --- begin import ./util (<D>/util.ct) ---\nu1\n# --- end import ./util ---\nb\r\n", dir),
         {{mainPath, 1, false}, kMarker, {util, 1, false}, kMarker, {mainPath, 3, false}}},
        // A lone carriage return ends a line for the map exactly as it does for the lexer.
        {"lone carriage returns end lines, before and after an import",
         "Contract A:\r\r\r\nimport \"./util\"\rb\rc",
         withDir("Contract A:\r\r\r\n# --- begin import ./util (<D>/util.ct) ---\nu1\n"
                 "# --- end import ./util ---\nb\rc\n",
                 dir),
         {{mainPath, 1, false}, {mainPath, 2, false}, {mainPath, 3, false}, kMarker, {util, 1, false}, kMarker,
          {mainPath, 5, false}, {mainPath, 6, false}}},
        {"an imported file's own line breaks are kept and counted", "import \"./mixed\"\n",
         withDir("# --- begin import ./mixed (<D>/mixed.ct) ---\nm1\rm2\r\n\rm4\n# --- end import ./mixed ---\n", dir),
         {kMarker, {mixed, 1, false}, {mixed, 2, false}, {mixed, 3, false}, {mixed, 4, false}, kMarker}},
        {"indented import, imported file without final line feed", "  import \"./util\"",
         withDir("# --- begin import ./util (<D>/util.ct) ---\nu1\n# --- end import ./util ---\n", dir),
         {kMarker, {util, 1, false}, kMarker}},
        // An editor's byte order mark before a file's first line is no text of it, in an imported file
        // too; anywhere else it stays.
        {"byte order marks before first lines", "\xEF\xBB\xBF" "Contract A:\nimport \"./marked\"\n\xEF\xBB\xBF" "b\n",
         withDir("Contract A:\n# --- begin import ./marked (<D>/marked.ct) ---\n"
                 "# --- begin import ./util (<D>/util.ct) ---\nu1\n# --- end import ./util ---\nk1\n"
                 "# --- end import ./marked ---\n\xEF\xBB\xBF" "b\n",
                 dir),
         {{mainPath, 1, false}, kMarker, kMarker, {util, 1, false}, kMarker, {dir + "/marked.ct", 2, false}, kMarker,
          {mainPath, 3, false}}},
        {"a long ordinary line", std::string(100000, 'z') + "\n", std::string(100000, 'z') + "\n",
         {{mainPath, 1, false}}},
        {"a long import line", std::string(50000, ' ') + "import" + std::string(50000, ' ') + "\"./util\"" +
                                   std::string(50000, ' ') + "\n",
         withDir("# --- begin import ./util (<D>/util.ct) ---\nu1\n# --- end import ./util ---\n", dir),
         {kMarker, {util, 1, false}, kMarker}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExpandedSource out = ImportResolver().resolveWithMap(c.text, mainPath);
        EXPECT_EQ(out.code, c.code);
        expectEntries(out.sourceMap, c.entries);
    }
}

TEST_F(ImportResolverTest, QuotedSpecWithoutSlashIsAModule) {
    const std::string dir = fixtureDir("quoted_specs");
    EnvGuard env("QEL_STDLIB_PATH", dir + "/libroot");
    const std::string mainPath = dir + "/main.ct";
    const ExpandedSource out = ImportResolver().resolveWithMap(readText(mainPath), mainPath);
    EXPECT_EQ(out.code, withDir("# --- begin import ./util (<D>/util.ct) ---\n"
                                "beside\n"
                                "# --- end import ./util ---\n"
                                "# --- begin import util.ct (<D>/libroot/util/ct.ct) ---\n"
                                "from_module\n"
                                "# --- end import util.ct ---\n",
                                dir));
}

namespace {

// What an import failure says: its position (file, line, the spec's column), the text and the note.
struct Failed {
    // Full message of the failure, prefixed by file, line and the column where the spec starts.
    std::string what;
    // Length of the spec as written, quotes included; a bare name m gives 1.
    int width = 0;
    std::string note;
};

// ImportError is caught first so its position and note are kept; any other exception, or none,
// yields a message that no expected text equals, with width 0.
Failed failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ImportError& e) {
        return {e.what(), e.where().length, e.note()};
    } catch (const std::exception& e) {
        return {std::string("not an import error: ") + e.what(), 0, ""};
    }
    return {"<no exception>", 0, ""};
}

}  // namespace

TEST_F(ImportResolverTest, FailuresAreSaidAtTheImportAsWritten) {
    TempDir temp;
    // Canonical, since the expected messages carry the resolved folder.
    const std::string generated = std::filesystem::canonical(temp.path()).string();
    // A folder and a named pipe whose names end in .ct, so opening them as sources must fail with
    // their own messages.
    std::filesystem::create_directory(generated + "/folder.ct");
    mkfifo((generated + "/pipe.ct").c_str(), 0644);
    temp.write("user_preferences.json", "{}");
    // 300 bytes as one path component; with "./" and two quotes the spec is 304 wide.
    const std::string tooLong(300, 'y');
    temp.write("nest.ct", "import \"./" + tooLong + "\"\n");
    std::string upward;
    // 1500 "../" steps are 4500 bytes; with x and two quotes the spec is 4503 wide.
    for (int i = 0; i < 1500; ++i) upward += "../";

    struct Case {
        const char* name;
        std::string dir;        // folder of the main file
        std::string mainText;   // empty: main.ct of the folder
        std::string sourcePath; // <D> for the folder; empty: <D>/main.ct
        std::optional<std::string> env;
        std::optional<std::string> config;
        std::string expected;   // <D> for the folder, <P> for the source path as passed
        int width;              // of the spec as written, quotes included
        std::string note;       // <D> and <P> as above
    };
    const std::string roots = fixtureDir("module_roots");
    // Widths follow the spec as written: "./nope" is 6 bytes plus two quotes, 8; the NUL case
    // starts at column 10 after tab, space, import and space, and "./a\0b" is 5 bytes, 7 with
    // quotes.
    const Case cases[] = {
        {"missing file", fixtureDir("missing_file"), "", "", std::nullopt, std::nullopt,
         "<P>:2:12: import: cannot open file './nope': no such file './nope.ct'", 8, ""},
        {"missing file two levels down", fixtureDir("nested_missing"), "", "", std::nullopt, std::nullopt,
         "<D>/a.ct:2:8: import: cannot open file './gone': no such file './gone.ct'", 8, "Imported from <P>:3"},
        {"cycle", fixtureDir("cycle"), "", "", std::nullopt, std::nullopt,
         "<D>/b.ct:1:8: import: circular import detected: './a' -> './b' -> './a'", 5,
         "Imported from <P>:2"},
        {"file importing itself", fixtureDir("self_import"), "", "", std::nullopt, std::nullopt,
         "<D>/a.ct:1:8: import: circular import detected: './a' -> './a'", 5, "Imported from <P>:1"},
        // The main file is where every chain begins: an import of it closes a circle, whatever its spelling.
        {"main file importing itself", fixtureDir("imports_main"), "", "", std::nullopt, std::nullopt,
         "<P>:1:8: import: circular import detected: './main' (the main file)", 8, ""},
        {"main file importing itself by its full path", fixtureDir("imports_main"),
         "m1\nimport \"" + fixtureDir("imports_main") + "/main.ct\"\n", "", std::nullopt, std::nullopt,
         "<P>:2:8: import: circular import detected: '<D>/main.ct' (the main file)",
         static_cast<int>(fixtureDir("imports_main").size()) + 10, ""},
        {"imported file importing the main file", fixtureDir("imports_main"), "import \"./back\"\n", "",
         std::nullopt, std::nullopt,
         "<D>/back.ct:2:8: import: circular import detected: './back' -> './main' (the main file)",
         8, "Imported from <P>:1"},
        {"missing module", roots, "", "", roots + "/emptylib", std::nullopt,
         "<P>:1:8: import: module 'crypto.hash' not found: the standard library has no 'crypto/hash.ct'", 11,
         "The standard library is read from <D>/emptylib"},
        {"folder as a file", generated, "x\nimport \"./folder.ct\"\n", "", std::nullopt, std::nullopt,
         "<P>:2:8: import: cannot open file './folder.ct': it is a folder", 13, ""},
        {"pipe as a file", generated, "import \"./pipe\"\n", "", std::nullopt, std::nullopt,
         "<P>:1:8: import: cannot open file './pipe': it is not a regular file", 8, ""},
        {"name too long for the file system", generated, "import \"./" + tooLong + "\"\n", "", std::nullopt,
         std::nullopt, "<P>:1:8: import: cannot open file './" + tooLong + "': its name is too long for the file system",
         304, ""},
        {"name too long one level down", generated, "\nimport \"./nest\"\n", "", std::nullopt, std::nullopt,
         "<D>/nest.ct:1:8: import: cannot open file './" + tooLong + "': its name is too long for the file system",
         304, "Imported from <P>:2"},
        // Normalised, the path would be "/x.ct"; the message keeps every "../" written.
        {"a path too long before it is normalised", generated, "import \"" + upward + "x\"\n", "", std::nullopt,
         std::nullopt, "<P>:1:8: import: cannot open file '" + upward + "x': its name is too long for the file system",
         4503, ""},
        // Read up to the NUL, the name would be another file's.
        {"a NUL byte in the name", generated, std::string("\t import \"./a\0b\"\n", 17), "", std::nullopt,
         std::nullopt, "<P>:1:10: import: cannot open file './a\\0b': its name holds a NUL byte", 7, ""},
        {"a part of the path that is a file", generated, "import \"./nest.ct/x\"\n", "", std::nullopt,
         std::nullopt, "<P>:1:8: import: cannot open file './nest.ct/x': a part of its path is not a folder", 13, ""},
        {"no source path", generated, "import \"/nonexistent/x\"\n", "<none>", std::nullopt, std::nullopt,
         "<main>:1:8: import: cannot open file '/nonexistent/x': no such file '/nonexistent/x.ct'", 16, ""},
        {"stdlib setting that is a number", generated, "import m\n", "", std::nullopt,
         std::string(R"({"paths": {"stdlib": 5}})"),
         "<P>:1:8: [json.exception.type_error.302] paths.stdlib in user_preferences.json: "
         "type must be string, but is number",
         1, ""},
        {"stdlib setting that is an object", generated, "\nimport m\n", "", std::nullopt,
         std::string(R"({"paths": {"stdlib": {"dir": "x"}}})"),
         "<P>:2:8: [json.exception.type_error.302] paths.stdlib in user_preferences.json: "
         "type must be string, but is object",
         1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<EnvGuard> env;
        if (c.env) env.emplace("QEL_STDLIB_PATH", *c.env);
        useConfig(c.config);
        const std::string sourcePath = c.sourcePath == "<none>" ? "" : c.dir + "/main.ct";
        // Cases without their own text read main.ct of their folder.
        const std::string text = c.mainText.empty() ? readText(c.dir + "/main.ct") : c.mainText;
        // The search resumes after each inserted path, so a folder or source path containing <D>
        // or <P> is not replaced again; with an empty source path <P> simply disappears.
        const auto expand = [&](const std::string& pattern) {
            std::string out = withDir(pattern, c.dir);
            for (size_t at = out.find("<P>"); at != std::string::npos; at = out.find("<P>", at + sourcePath.size())) {
                out.replace(at, 3, sourcePath);
            }
            return out;
        };
        // The failure is read with its note naming the main file's import that led to it, not the
        // file directly above the failing one.
        const Failed failed = failureOf([&] { ImportResolver().resolveWithMap(text, sourcePath); });
        EXPECT_EQ(failed.what, expand(c.expected));
        EXPECT_EQ(failed.width, c.width);
        EXPECT_EQ(failed.note, expand(c.note));
    }
}

// A standard library found beside the test binary or in the install folder would satisfy the
// search, so the test is skipped when one exists.
TEST_F(ImportResolverTest, NoStandardLibraryAnywhere) {
    const auto foreign = foreignStdlibRoots("/proc/self/exe");
    if (!foreign.empty()) GTEST_SKIP() << "a standard library is installed at " << foreign.front();
    // An empty working folder, so no stdlib folder can be found there either.
    TempDir cwd;
    CwdGuard inside(cwd.path());
    const std::string message =
        "import: cannot locate stdlib root (set QEL_STDLIB_PATH or paths.stdlib in user_preferences.json)";
    EXPECT_EQ(errorOf([] { ImportResolver().findStdlibRoot(); }), message);
    const std::string mainPath = fixtureDir("no_stdlib") + "/main.ct";
    // During expansion the same message is prefixed with the position of the import that needed
    // the library.
    EXPECT_EQ(errorOf([&] { ImportResolver().resolveWithMap(readText(mainPath), mainPath); }),
              mainPath + ":1:8: " + message);
    // Settings that name nothing, or nothing usable, are passed over.
    for (const char* config : {R"({"paths": {"stdlib": ""}})", R"({"paths": {"stdlib": null}})",
                               R"({"paths": {"stdlib": "/nonexistent/lib"}})", R"({"paths": "x"})"}) {
        SCOPED_TRACE(config);
        useConfig(std::string(config));
        // The environment names a folder that does not exist, so it is passed over as well.
        EnvGuard env("QEL_STDLIB_PATH", std::string("/nonexistent/env"));
        EXPECT_EQ(errorOf([] { ImportResolver().findStdlibRoot(); }), message);
    }
}

// Roots are tried in order: QEL_STDLIB_PATH, then paths.stdlib, then stdlib in the working folder;
// relative values are joined to the working folder without being made canonical.
TEST_F(ImportResolverTest, StandardLibraryRootOrder) {
    const std::string roots = fixtureDir("module_roots");
    TempDir cwd;
    // The working folder is canonical here because the expected roots are built from it.
    const std::string cwdPath = std::filesystem::canonical(cwd.path()).string();
    cwd.write("stdlib/crypto/hash.ct", "from_working_folder\n");
    cwd.write("rel/crypto/hash.ct", "from_relative_env\n");
    CwdGuard inside(cwdPath);
    // Foreign roots are searched before the working folder, so only the last case depends on there
    // being none.
    const bool foreign = !foreignStdlibRoots("/proc/self/exe").empty();

    struct Case {
        const char* name;
        std::optional<std::string> env;
        std::optional<std::string> config;
        std::string root;  // what the search returns
        bool needsNoForeignRoot;
    };
    const std::string configured = R"({"paths": {"stdlib": ")" + roots + R"(/cfglib"}})";
    const Case cases[] = {
        {"environment wins over the setting", roots + "/envlib", configured, roots + "/envlib", false},
        {"empty environment is passed over", std::string(""), configured, roots + "/cfglib", false},
        {"environment naming nothing is passed over", std::string("/nonexistent/lib"), configured, roots + "/cfglib",
         false},
        {"relative environment is made absolute, not canonical", std::string("rel/../rel"), configured,
         cwdPath + "/rel/../rel", false},
        {"relative setting is made absolute", std::nullopt, std::string(R"({"paths": {"stdlib": "rel"}})"),
         cwdPath + "/rel", false},
        {"a setting wins over the working folder", std::nullopt, configured, roots + "/cfglib", false},
        {"environment wins over a broken setting", roots + "/envlib", std::string(R"({"paths": {"stdlib": 1}})"),
         roots + "/envlib", false},
        {"working folder last", std::nullopt, std::nullopt, cwdPath + "/stdlib", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped when a foreign root would win over the working folder.
        if (c.needsNoForeignRoot && foreign) continue;
        std::optional<EnvGuard> env;
        if (c.env) env.emplace("QEL_STDLIB_PATH", *c.env);
        useConfig(c.config);
        EXPECT_EQ(ImportResolver().findStdlibRoot(), c.root);
    }

    // And the module is read from the root that won.
    EnvGuard env("QEL_STDLIB_PATH", roots + "/envlib");
    useConfig(configured);
    const ExpandedSource out = ImportResolver().resolveWithMap("import crypto.hash\n", "main.ct");
    EXPECT_EQ(out.code, withDir("# --- begin import crypto.hash (<D>/envlib/crypto/hash.ct) ---\n"
                                "from_env\n"
                                "# --- end import crypto.hash ---\n",
                                roots));
}

// Each nested file is a level of the expansion; the levels live on the heap, not the call stack.
TEST_F(ImportResolverTest, LongImportChains) {
    TempDir temp;
    const std::string dir = std::filesystem::canonical(temp.path()).string();
    const int depth = 5000;
    for (int i = 0; i < depth; ++i) {
        temp.write("f" + std::to_string(i) + ".ct",
                   "line of " + std::to_string(i) + "\nimport \"./f" + std::to_string(i + 1) + "\"\n");
    }
    temp.write("f" + std::to_string(depth) + ".ct", "bottom\n");
    const ExpandedSource out = ImportResolver().resolveWithMap("import \"./f0\"\n", dir + "/main.ct");
    // Each of the 5000 chained files gives a begin marker, its line and an end marker, plus three
    // for the last file: 15003 entries.
    EXPECT_EQ(out.sourceMap.entries.size(), static_cast<size_t>(3 * depth + 3));
    // Begin markers and first lines alternate, so begin marker of the last file is entry 10000 and
    // its line bottom is entry 10001.
    EXPECT_EQ(out.sourceMap.entries[2 * depth + 1].file, dir + "/f" + std::to_string(depth) + ".ct");
    // The main file plus f0 to f5000 are 5002 files read.
    EXPECT_EQ(out.fileContents.size(), static_cast<size_t>(depth + 2));

    // A failure at the bottom is said at the import that failed, with the main file's import that
    // leads there.
    std::filesystem::remove(dir + "/f" + std::to_string(depth) + ".ct");
    const Failed failed = failureOf([&] { ImportResolver().resolveWithMap("import \"./f0\"\n", dir + "/main.ct"); });
    const std::string last = std::to_string(depth);
    EXPECT_EQ(failed.what, dir + "/f" + std::to_string(depth - 1) + ".ct:2:8: import: cannot open file './f" + last +
                               "': no such file './f" + last + ".ct'");
    EXPECT_EQ(failed.note, "Imported from " + dir + "/main.ct:1");
}
