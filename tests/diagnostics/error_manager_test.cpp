// The diagnostics manager: exact bytes of printed reports, position resolution through the
// line map, message rewriting, the two stops and the closing summary.

#include "diagnostics/error_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Colour sequences expected around the severity label and around the note; each begins with the
// escape byte and ends with 'm', which is the shape withoutColours relies on.
const std::string kRed = "\x1b[31m";
const std::string kYellow = "\x1b[33m";
const std::string kCyan = "\x1b[36m";
const std::string kMagenta = "\x1b[35m";
const std::string kReset = "\x1b[0m";

ErrorManager& em() { return ErrorManager::getInstance(); }

// Caret lines are four blanks of indent plus column − 1 more: column 11 gives 4 + 10 = 14 blanks
// before the '^'.
std::string blanks(size_t n) { return std::string(n, ' '); }

// The expected text with every colour sequence taken out: what the same report prints with colours off.
std::string withoutColours(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape byte starts a colour sequence: jump to its closing 'm', and the loop's ++i
        // then steps past it, so no byte of the sequence reaches the output.
        if (text[i] == '\x1b') {
            i = text.find('m', i);
            continue;
        }
        out += text[i];
    }
    return out;
}

// One-line source shared by the output-format tests; the '!' stands at column 11.
const std::string kDemoFile = "demo.ct";
// Counting from 1, 'value' fills columns 1 to 5 and ' = 1 ' fills columns 6 to 10, so '!' is
// column 11.
const std::string kDemoLine = "value = 1 ! 2";
const SourceLocation kAtBang(kDemoFile, 1, 11, 1);

void resetManager(bool colours, bool context) {
    em().clear();
    em().setUseColors(colours);
    em().setShowContext(context);
}

// Captures everything written to std::cerr while a test runs; restores the stream and the switches after.
class ErrorManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetManager(true, true);
        // The old buffer is kept so TearDown can put it back: captured is destroyed with the
        // fixture, and std::cerr must not keep writing into it afterwards.
        saved = std::cerr.rdbuf(captured.rdbuf());
    }
    void TearDown() override {
        std::cerr.rdbuf(saved);
        resetManager(true, true);
    }
    // Returns everything printed since the previous take and empties the buffer, so each
    // expectation sees only the reports made after the last call.
    std::string take() {
        std::string text = captured.str();
        captured.str("");
        return text;
    }

    std::ostringstream captured;
    std::streambuf* saved = nullptr;
};

// Death tests run in a child process whose standard error gtest reads directly: no capture here.
class ErrorManagerDeathTest : public ::testing::Test {
protected:
    void TearDown() override { resetManager(true, true); }
};

}  // namespace

// Each severity has one layout: an uncoloured 'file:line:column: ' prefix, the coloured 'severity:
// message', a reset, the excerpt, the suggestion as a 'note:' in the same colour, then an empty
// line.
TEST_F(ErrorManagerTest, PrintsEachSeverityWithAndWithoutColours) {
    // The excerpt for kAtBang is four blanks and the line, then 14 blanks (4 + 11 − 1) and one
    // caret for length 1.
    const std::string excerpt = "    " + kDemoLine + "\n" + blanks(14) + "^\n";
    struct Case {
        const char* name;
        std::function<void()> report;
        std::string coloured;  // exact bytes with colours on
    };
    // In the warning case, column 1 with length 5 gives four blanks and then five carets under
    // 'value'; an empty suggestion prints no note line.
    const Case cases[] = {
        {"error with suggestion",
         [] { em().lexicalError("unexpected character '!'", kAtBang, "Use Not(...) for logical negation"); },
         "demo.ct:1:11: " + kRed + "error: unexpected character '!'" + kReset + "\n" + excerpt + kRed +
             "note: Use Not(...) for logical negation" + kReset + "\n\n"},
        {"error without suggestion", [] { em().semanticError("name 'value' is already defined", kAtBang, ""); },
         "demo.ct:1:11: " + kRed + "error: name 'value' is already defined" + kReset + "\n" + excerpt + "\n"},
        {"warning", [] { em().warning("variable 'value' is never used", SourceLocation(kDemoFile, 1, 1, 5)); },
         "demo.ct:1:1: " + kYellow + "warning: variable 'value' is never used" + kReset + "\n    " + kDemoLine +
             "\n" + blanks(4) + "^^^^^\n\n"},
        {"note", [] { em().note("operator used here", kAtBang); },
         "demo.ct:1:11: " + kCyan + "note: operator used here" + kReset + "\n" + excerpt + "\n"},
        {"severity outside the table: no colour, still the reset",
         [] {
             // A severity cast from 9 has no label or colour: the label reads 'unknown' and no
             // colour opens, yet kReset still follows both the message and the note.
             em().reportError(static_cast<ErrorSeverity>(9), ErrorCategory::Syntax, "odd report", kAtBang, "a hint");
         },
         "demo.ct:1:11: unknown: odd report" + kReset + "\n" + excerpt + "note: a hint" + kReset + "\n\n"},
    };
    for (const Case& c : cases) {
        for (const bool colours : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (colours ? ", colours on" : ", colours off"));
            resetManager(colours, true);
            em().setSourceContent(kDemoFile, kDemoLine + "\n");
            c.report();
            const std::string printed = take();
            EXPECT_EQ(printed, colours ? c.coloured : withoutColours(c.coloured));
            if (!colours) {
                EXPECT_EQ(printed.find('\x1b'), std::string::npos);
            }
        }
    }
}

// A fatal report prints like an error in its own colour, then the closing line, and exits with
// status 1 inside internalError, so 'still running' never appears.
TEST_F(ErrorManagerDeathTest, FatalReportPrintsInFullThenStops) {
    // The earlier warning shows that no summary follows the stop.
    const std::string coloured = kYellow + "warning: w" + kReset + "\n\n" + "demo.ct:1:11: " + kMagenta +
                                 "fatal error: bytecode generation failed: boom" + kReset + "\n    " + kDemoLine +
                                 "\n" + blanks(14) + "^\n" + kMagenta +
                                 "note: This is an internal compiler error. Please report this issue" + kReset +
                                 "\n\nFatal error encountered, compilation terminated.\n";
    for (const bool colours : {true, false}) {
        SCOPED_TRACE(colours ? "colours on" : "colours off");
        // A warning at SourceLocation() shows as a bare 'warning: w' line with no prefix or
        // excerpt, and the child's whole standard error must equal the expected text.
        EXPECT_EXIT(
            {
                resetManager(colours, true);
                em().setSourceContent(kDemoFile, kDemoLine + "\n");
                em().warning("w", SourceLocation());
                em().internalError("bytecode generation failed: boom", kAtBang,
                                   "This is an internal compiler error. Please report this issue");
                std::cerr << "still running\n";
            },
            ::testing::ExitedWithCode(1),
            ::testing::Eq(colours ? coloured : withoutColours(coloured)));
    }
}

TEST_F(ErrorManagerTest, PositionRules) {
    const std::string mainText = "import \"lib\"\nbeta\nthird\n";
    // A main file importing one library file; the expansion framed the library with two marker lines.
    const std::vector<SourceMapEntry> importMap = {
        {"", 0, true}, {"/abs/lib.ct", 1, false}, {"", 0, true}, {"main.ct", 2, false},
        {"main.ct", 3, false}, {"/abs/lib.ct", 0, false}, {"", 5, false},
    };
    // Many imported files recorded after the main one, so that no hash order can pick the main file by luck.
    std::vector<std::pair<std::string, std::string>> manyFiles = {{"main.ct", mainText}, {"/abs/lib.ct", "gamma\n"}};
    for (int i = 0; i < 40; ++i) manyFiles.push_back({"/abs/more" + std::to_string(i) + ".ct", "other\n"});
    const std::vector<std::pair<std::string, std::string>> simple = {{"main.ct", "alpha\nbeta\n"}};

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> texts;  // recorded in this order
        std::vector<SourceMapEntry> map;
        SourceLocation location;
        std::string expected;
    };
    const Case cases[] = {
        {"file and line 0: name only, no excerpt", simple, {}, {"main.ct", 0, 4, 1}, "main.ct: error: m\n\n"},
        {"column 0: line in the prefix, excerpt without carets", simple, {}, {"main.ct", 2, 0, 1},
         "main.ct:2: error: m\n    beta\n\n"},
        {"no file and line 0: no prefix, no excerpt", simple, {}, {"", 0, 3, 1}, "error: m\n\n"},
        {"no file and nothing recorded: no prefix even with a line", {}, {}, {"", 2, 3, 1}, "error: m\n\n"},
        {"no file and no map: shown in the main file", simple, {}, {"", 2, 3, 1},
         "main.ct:2:3: error: m\n    beta\n" + blanks(6) + "^\n\n"},
        {"length 0 prints one caret", simple, {}, {"main.ct", 1, 2, 0},
         "main.ct:1:2: error: m\n    alpha\n" + blanks(5) + "^\n\n"},
        {"negative length prints one caret", simple, {}, {"main.ct", 1, 2, -4},
         "main.ct:1:2: error: m\n    alpha\n" + blanks(5) + "^\n\n"},
        {"length 3 prints three carets", simple, {}, {"main.ct", 1, 2, 3},
         "main.ct:1:2: error: m\n    alpha\n" + blanks(5) + "^^^\n\n"},
        {"one line past the end: empty excerpt line and carets", simple, {}, {"main.ct", 3, 1, 1},
         "main.ct:3:1: error: m\n    \n    ^\n\n"},
        {"one line past the end of a text without final line feed", {{"main.ct", "alpha\nbeta"}}, {},
         {"main.ct", 3, 1, 1}, "main.ct:3:1: error: m\n    \n    ^\n\n"},
        {"last line of a text without final line feed", {{"main.ct", "alpha\nbeta"}}, {}, {"main.ct", 2, 2, 1},
         "main.ct:2:2: error: m\n    beta\n" + blanks(5) + "^\n\n"},
        {"two lines past the end: no excerpt", simple, {}, {"main.ct", 4, 1, 1}, "main.ct:4:1: error: m\n\n"},
        {"two lines past the end of a text without final line feed", {{"main.ct", "alpha\nbeta"}}, {},
         {"main.ct", 4, 1, 1}, "main.ct:4:1: error: m\n\n"},
        {"empty text: line 1 is one past the end", {{"main.ct", ""}}, {}, {"main.ct", 1, 1, 1},
         "main.ct:1:1: error: m\n    \n    ^\n\n"},
        {"column beyond the line still gets its caret line", simple, {}, {"main.ct", 1, 9, 1},
         "main.ct:1:9: error: m\n    alpha\n" + blanks(12) + "^\n\n"},
        {"a tab counts as one column", {{"main.ct", "\tx = 1\n"}}, {}, {"main.ct", 1, 2, 1},
         "main.ct:1:2: error: m\n    \tx = 1\n" + blanks(5) + "^\n\n"},
        // Lines end where the lexer ends them: "\r\n" and a lone "\r" are line breaks, never part of a line.
        {"carriage return and line feed end the line", {{"main.ct", "alpha\r\nbeta\r\n"}}, {}, {"main.ct", 1, 1, 1},
         "main.ct:1:1: error: m\n    alpha\n    ^\n\n"},
        {"a lone carriage return ends a line", {{"main.ct", "alpha\rbeta\r\rgamma"}}, {}, {"main.ct", 2, 1, 1},
         "main.ct:2:1: error: m\n    beta\n    ^\n\n"},
        {"an empty line between two carriage returns", {{"main.ct", "alpha\rbeta\r\rgamma"}}, {}, {"main.ct", 3, 1, 1},
         "main.ct:3:1: error: m\n    \n    ^\n\n"},
        {"the line after a run of breaks", {{"main.ct", "alpha\rbeta\r\r\ngamma"}}, {}, {"main.ct", 4, 2, 1},
         "main.ct:4:2: error: m\n    gamma\n" + blanks(5) + "^\n\n"},
        {"one past the last line after a final lone carriage return", {{"main.ct", "alpha\r"}}, {},
         {"main.ct", 2, 1, 1}, "main.ct:2:1: error: m\n    \n    ^\n\n"},
        {"named file without recorded text: prefix, no excerpt", simple, {}, {"other.ct", 1, 2, 1},
         "other.ct:1:2: error: m\n\n"},
        {"no file resolves into the imported file", manyFiles, importMap, {"", 2, 2, 1},
         "/abs/lib.ct:1:2: error: m\n    gamma\n" + blanks(5) + "^\n\n"},
        {"no file resolves into the main file's own line", manyFiles, importMap, {"", 4, 1, 2},
         "main.ct:2:1: error: m\n    beta\n    ^^\n\n"},
        {"a named file is never mapped", manyFiles, importMap, {"main.ct", 2, 1, 1},
         "main.ct:2:1: error: m\n    beta\n    ^\n\n"},
        {"marker line falls back to the main file and the expanded line", manyFiles, importMap, {"", 1, 5, 1},
         "main.ct:1:5: error: m\n    import \"lib\"\n" + blanks(8) + "^\n\n"},
        {"end marker line falls back to the main file", manyFiles, importMap, {"", 3, 1, 1},
         "main.ct:3:1: error: m\n    third\n    ^\n\n"},
        {"entry with line 0 falls back to the main file", manyFiles, importMap, {"", 6, 1, 1},
         "main.ct:6:1: error: m\n\n"},
        {"entry without file falls back to the main file", manyFiles, importMap, {"", 7, 1, 1},
         "main.ct:7:1: error: m\n\n"},
        {"line past the map falls back to the main file", manyFiles, importMap, {"", 8, 1, 1},
         "main.ct:8:1: error: m\n\n"},
        {"no file and line 0 with a map: no prefix", manyFiles, importMap, {"", 0, 1, 1}, "error: m\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetManager(false, true);
        for (const auto& text : c.texts) em().setSourceContent(text.first, text.second);
        // Most cases install an empty map; a position without a file is then shown in the main
        // file at its own line.
        SourceMap map;
        map.entries = c.map;
        em().setSourceMap(map);
        // An empty suggestion prints no 'note:' line, so every expected text ends with the
        // excerpt, if any, and one empty line.
        em().syntaxError("m", c.location, "");
        EXPECT_EQ(take(), c.expected);
    }
}

// With context off, the excerpt and carets are left out, but the prefix, message and note stay,
// each on its own line.
TEST_F(ErrorManagerTest, ContextOffPrintsNoExcerpt) {
    resetManager(false, false);
    em().setSourceContent(kDemoFile, kDemoLine + "\n");
    em().lexicalError("unexpected character '!'", kAtBang, "a hint");
    EXPECT_EQ(take(), "demo.ct:1:11: error: unexpected character '!'\nnote: a hint\n\n");
}

// Excerpts come from lines split once per text: later reports, in any order, and a text recorded
// again under the same name must still show the right line.
TEST_F(ErrorManagerTest, ExcerptsFollowTheTextRecordedLast) {
    resetManager(false, true);
    std::string big;
    // Odd lines end in '\n' and even ones in '\r\n', so each break appears 1500 times; no excerpt
    // may carry either break.
    for (int i = 1; i <= 3000; ++i) big += "line" + std::to_string(i) + (i % 2 ? "\n" : "\r\n");
    em().setSourceContent("main.ct", big);
    // The lines are asked out of order, far apart and at both ends; 3001 is one past the end and
    // is shown as an empty excerpt line still followed by its caret.
    for (const int line : {2999, 7, 3000, 1, 1500, 3001}) {
        SCOPED_TRACE(line);
        em().warning("w", SourceLocation("main.ct", line, 1, 1));
        const std::string excerpt = line <= 3000 ? "line" + std::to_string(line) : "";
        EXPECT_EQ(take(), "main.ct:" + std::to_string(line) + ":1: warning: w\n    " + excerpt + "\n    ^\n\n");
    }
    em().warning("w", SourceLocation("main.ct", 3002, 1, 1));
    EXPECT_EQ(take(), "main.ct:3002:1: warning: w\n\n");

    // Recording under the same name replaces the text, so the lines split from the 3000-line text
    // must no longer be used.
    em().setSourceContent("main.ct", "first\nsecond\n");
    em().warning("w", SourceLocation("main.ct", 2, 1, 1));
    EXPECT_EQ(take(), "main.ct:2:1: warning: w\n    second\n    ^\n\n");
    em().warning("w", SourceLocation("main.ct", 4, 1, 1));
    EXPECT_EQ(take(), "main.ct:4:1: warning: w\n\n");
}

// resolveMessageLocation rewrites each plain-text 'line L, column C' that quotes the reported
// position so that it uses the resolved line; the cases pin down when it leaves the text alone.
TEST_F(ErrorManagerTest, RewritesTheQuotedPosition) {
    const SourceLocation reported("", 4, 7, 1);
    const SourceLocation resolved("/abs/lib.ct", 2, 7, 1);
    struct Case {
        const char* name;
        SourceLocation reported;
        SourceLocation resolved;
        std::string message;
        std::string expected;
    };
    const Case cases[] = {
        {"quoted once", reported, resolved, "Expected X at line 4, column 7", "Expected X at line 2, column 7"},
        {"quoted twice", reported, resolved, "line 4, column 7 and line 4, column 7",
         "line 2, column 7 and line 2, column 7"},
        {"a different line is left alone", reported, resolved, "at line 3, column 7", "at line 3, column 7"},
        {"a different column is left alone", reported, resolved, "at line 4, column 8", "at line 4, column 8"},
        {"a line without its column is left alone", reported, resolved, "at line 4", "at line 4"},
        {"plain text search ignores what follows", reported, resolved, "at line 4, column 70",
         "at line 2, column 70"},
        {"reported line 0 is never rewritten", {"", 0, 7, 1}, resolved, "at line 0, column 7", "at line 0, column 7"},
        {"same line is never rewritten", {"", 2, 7, 1}, {"f", 2, 9, 1}, "at line 2, column 7", "at line 2, column 7"},
        {"replacement containing the search text", {"", 1, 1, 1}, {"f", 11, 1, 1},
         "line 1, column 1; line 1, column 1", "line 11, column 1; line 11, column 1"},
        {"negative numbers", {"", 4, -1, 1}, {"f", 2, -1, 1}, "line 4, column -1", "line 2, column -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(em().resolveMessageLocation(c.message, c.reported, c.resolved), c.expected);
    }
}

// A report at an expanded position shows the file, line and text it came from, and any position
// quoted in the message follows it.
TEST_F(ErrorManagerTest, ImportedFileIsShownWithItsOwnPathLineAndText) {
    const std::string libPath = "/project/lib/helpers.ct";
    const std::string libText = "Library Helpers:\n    def check(a: int):\n        b = a ! 1\n";
    em().setSourceContent("main.ct", "import \"lib/helpers\"\nContract C:\n");
    // The map an expansion of main.ct makes: its import line became the library between two markers.
    SourceMap map;
    map.entries = {{"", 0, true},          {libPath, 1, false},   {libPath, 2, false}, {libPath, 3, false},
                   {"", 0, true},          {"main.ct", 2, false}};
    em().setSourceMap(map);
    em().setSourceContent(libPath, libText);
    em().setUseColors(false);

    em().lexicalError("unexpected character '!'", SourceLocation("", 4, 15, 1),
                      "Use Not(...) for logical negation");
    EXPECT_EQ(take(), libPath + ":3:15: error: unexpected character '!'\n" + blanks(12) + "b = a ! 1\n" + blanks(18) +
                          "^\nnote: Use Not(...) for logical negation\n\n");

    em().syntaxError("Expected TOKEN_INDENT but got TOKEN_NEWLINE at line 3, column 23", SourceLocation("", 3, 23, 1),
                     "Check the syntax around this location");
    EXPECT_EQ(take(), libPath + ":2:23: error: Expected TOKEN_INDENT but got TOKEN_NEWLINE at line 2, column 23\n" +
                          "        def check(a: int):\n" + blanks(26) +
                          "^\nnote: Check the syntax around this location\n\n");

    em().syntaxError("Expected TOKEN_INDENT at line 6, column 12", SourceLocation("", 6, 12, 1), "");
    EXPECT_EQ(take(), "main.ct:2:12: error: Expected TOKEN_INDENT at line 2, column 12\n    Contract C:\n" +
                          blanks(15) + "^\n\n");
}

// Each helper records one report with its own severity and category, the message and suggestion as
// passed, an empty code, no details and the location unchanged; warning and note record Syntax.
TEST_F(ErrorManagerTest, RecordsAndCountsEachReport) {
    struct Case {
        const char* name;
        std::function<void(const SourceLocation&)> report;
        ErrorSeverity severity;
        ErrorCategory category;
        std::string suggestion;
    };
    const Case cases[] = {
        {"lexicalError", [](const SourceLocation& l) { em().lexicalError("m", l, "s"); }, ErrorSeverity::Error,
         ErrorCategory::Lexical, "s"},
        {"syntaxError", [](const SourceLocation& l) { em().syntaxError("m", l, "s"); }, ErrorSeverity::Error,
         ErrorCategory::Syntax, "s"},
        {"semanticError", [](const SourceLocation& l) { em().semanticError("m", l, "s"); }, ErrorSeverity::Error,
         ErrorCategory::Semantic, "s"},
        {"typeError", [](const SourceLocation& l) { em().typeError("m", l, "s"); }, ErrorSeverity::Error,
         ErrorCategory::Type, "s"},
        {"warning", [](const SourceLocation& l) { em().warning("m", l); }, ErrorSeverity::Warning,
         ErrorCategory::Syntax, ""},
        {"note", [](const SourceLocation& l) { em().note("m", l); }, ErrorSeverity::Note, ErrorCategory::Syntax, ""},
    };
    const SourceLocation location("f.ct", 3, 4, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetManager(false, true);
        c.report(location);
        ASSERT_EQ(em().getRecords().size(), 1u);
        const ErrorInfo& r = em().getRecords()[0];
        EXPECT_EQ(r.severity, c.severity);
        EXPECT_EQ(r.category, c.category);
        EXPECT_EQ(r.message, "m");
        EXPECT_EQ(r.suggestion, c.suggestion);
        EXPECT_EQ(r.code, "");
        EXPECT_TRUE(r.details.empty());
        EXPECT_EQ(r.location.file, "f.ct");
        EXPECT_EQ(r.location.line, 3);
        EXPECT_EQ(r.location.column, 4);
        EXPECT_EQ(r.location.length, 2);
        // Only an Error severity raises the error count and only a Warning raises the warning
        // count; a note raises neither.
        EXPECT_EQ(em().getErrorCount(), c.severity == ErrorSeverity::Error ? 1 : 0);
        EXPECT_EQ(em().getWarningCount(), c.severity == ErrorSeverity::Warning ? 1 : 0);
    }
}

// Nineteen errors stay below the limit, so nothing stops; the warning and note do not count toward
// it and are still printed and recorded.
TEST_F(ErrorManagerTest, NineteenErrorsThenWarningAndNoteCarryOn) {
    resetManager(false, false);
    // A default SourceLocation has no file and no line, so with no text recorded each report is a
    // bare 'error: eN' line followed by an empty line.
    for (int i = 1; i <= 19; ++i) em().syntaxError("e" + std::to_string(i), SourceLocation(), "");
    em().warning("w", SourceLocation());
    em().note("n", SourceLocation());
    std::string expected;
    for (int i = 1; i <= 19; ++i) expected += "error: e" + std::to_string(i) + "\n\n";
    EXPECT_EQ(take(), expected + "warning: w\n\nnote: n\n\n");
    EXPECT_EQ(em().getErrorCount(), 19);
    EXPECT_EQ(em().getWarningCount(), 1);
    EXPECT_EQ(em().getRecords().size(), 21u);
}

// The twentieth error prints in full, then the limit line follows, and the process exits with
// status 1 before printAllErrors can add its summary.
TEST_F(ErrorManagerDeathTest, TwentiethErrorStopsWithTheLimitLine) {
    std::string nineteen;
    for (int i = 1; i <= 19; ++i) nineteen += "error: e" + std::to_string(i) + "\n\n";
    const std::string limit = "Too many errors (20), stopping compilation.\n";
    // Both children share this setup: the warning and note between the nineteenth and twentieth
    // errors must not count toward the limit.
    const auto reportNineteen = [] {
        resetManager(false, false);
        for (int i = 1; i <= 19; ++i) em().syntaxError("e" + std::to_string(i), SourceLocation(), "");
        em().warning("w", SourceLocation());
        em().note("n", SourceLocation());
    };
    EXPECT_EXIT(
        {
            reportNineteen();
            em().typeError("e20", SourceLocation(), "");
            em().printAllErrors();
        },
        ::testing::ExitedWithCode(1), ::testing::Eq(nineteen + "warning: w\n\nnote: n\n\nerror: e20\n\n" + limit));
    // A fatal 20th error gets the limit line, not the fatal line.
    EXPECT_EXIT(
        {
            reportNineteen();
            em().internalError("f20", SourceLocation(), "");
            em().printAllErrors();
        },
        ::testing::ExitedWithCode(1),
        ::testing::Eq(nineteen + "warning: w\n\nnote: n\n\nfatal error: f20\n\n" + limit));
}

// Held reports are counted as they come and printed, in order, only at the outermost release, less
// those withdrawn, which are forgotten and no longer counted; a report made outside a hold prints at once.
TEST_F(ErrorManagerTest, HeldReportsPrintAtReleaseLessThoseWithdrawn) {
    // Colours and context are off, so each report prints as its label and message followed by an
    // empty line.
    resetManager(false, false);
    em().warning("before", SourceLocation());
    EXPECT_EQ(take(), "warning: before\n\n");
    em().hold();
    em().hold();
    em().syntaxError("e1", SourceLocation(), "");
    em().warning("w1", SourceLocation());
    em().typeError("e2", SourceLocation(), "");
    em().note("n1", SourceLocation());
    EXPECT_EQ(take(), "");
    // Counts grow as reports arrive, held or not: e1 and e2 make 2 errors, and 'before' and w1
    // make 2 warnings.
    EXPECT_EQ(em().getErrorCount(), 2);
    EXPECT_EQ(em().getWarningCount(), 2);
    // This predicate would withdraw every report, yet e1 and n1 still print at the outer release:
    // an inner release applies no predicate.
    em().release([](size_t, const ErrorInfo&) { return true; });  // an inner release prints nothing
    EXPECT_EQ(take(), "");
    std::vector<size_t> asked;
    // The predicate gets each held report's index among all records, with 'before' at 0, and
    // returns true to withdraw that report.
    em().release([&asked](size_t index, const ErrorInfo& report) {
        asked.push_back(index);
        return report.message == "w1" || report.message == "e2";
    });
    EXPECT_EQ(asked, (std::vector<size_t>{1, 2, 3, 4}));
    EXPECT_EQ(take(), "error: e1\n\nnote: n1\n\n");
    // Withdrawing e2 and w1 lowers the counts to 1 error (e1) and 1 warning ('before').
    EXPECT_EQ(em().getErrorCount(), 1);
    EXPECT_EQ(em().getWarningCount(), 1);
    ASSERT_EQ(em().getRecords().size(), 3u);
    EXPECT_EQ(em().getRecords()[1].message, "e1");
    EXPECT_EQ(em().getRecords()[2].message, "n1");
    // No longer held: a report prints at once, and a release without a hold does nothing.
    em().warning("after", SourceLocation());
    // A release with no hold open and no predicate changes nothing: the warning has already
    // printed.
    em().release();
    EXPECT_EQ(take(), "warning: after\n\n");
    EXPECT_EQ(em().getRecords().size(), 4u);
}

// Reaching the limit while a hold is open prints the nineteen held errors in order first, then e20
// and the limit line, then exits with status 1.
TEST_F(ErrorManagerDeathTest, TheErrorLimitPrintsWhatIsHeldFirst) {
    std::string nineteen;
    for (int i = 1; i <= 19; ++i) nineteen += "error: e" + std::to_string(i) + "\n\n";
    EXPECT_EXIT(
        {
            resetManager(false, false);
            em().hold();
            for (int i = 1; i <= 19; ++i) em().syntaxError("e" + std::to_string(i), SourceLocation(), "");
            em().typeError("e20", SourceLocation(), "");
        },
        ::testing::ExitedWithCode(1),
        ::testing::Eq(nineteen + "error: e20\n\nToo many errors (20), stopping compilation.\n"));
}

// printAllErrors prints only the summary, never the reports; with no records it prints nothing,
// and a note alone still gives a summary with both counts at 0.
TEST_F(ErrorManagerTest, SummaryTexts) {
    const std::string header = "\n=== Compilation Summary ===\n";
    struct Case {
        const char* name;
        std::function<void()> reports;
        std::string expected;
    };
    const Case cases[] = {
        {"no records: nothing at all", [] {}, ""},
        {"warnings only",
         [] {
             em().warning("w1", SourceLocation());
             em().warning("w2", SourceLocation());
         },
         header + "Errors: 0\nWarnings: 2\nCompilation completed successfully.\n"},
        {"a note only", [] { em().note("n", SourceLocation()); },
         header + "Errors: 0\nWarnings: 0\nCompilation completed successfully.\n"},
        {"errors and a warning",
         [] {
             em().syntaxError("e1", SourceLocation(), "");
             em().warning("w", SourceLocation());
             em().typeError("e2", SourceLocation(), "");
         },
         header + "Errors: 2\nWarnings: 1\nCompilation failed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetManager(true, true);
        c.reports();
        // Discards the reports printed as they were made, leaving only what printAllErrors adds.
        take();
        em().printAllErrors();
        EXPECT_EQ(take(), c.expected);
        // A second call prints the same summary again, so the first call consumes nothing.
        em().printAllErrors();  // the reports themselves are never printed again
        EXPECT_EQ(take(), c.expected);
    }
}

// Running out of memory is said without taking memory: the composed text is what reporting the error
// with no position and printing the summary print, after whatever came before, with colours or
// without; it records nothing, and a buffer too small holds a cut, ended text.
TEST_F(ErrorManagerTest, UnrecordedErrorReadsAsReportedAndSummarised) {
    struct Case {
        const char* name;
        bool colours;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"first report", true, [] {}},
        {"without colours", false, [] {}},
        {"after a warning and an error", true,
         [] {
             em().warning("w", SourceLocation());
             em().syntaxError("e", kAtBang, "");
         }},
    };
    const char* message = "out of memory: compiling this contract needs more memory than the system gives";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetManager(c.colours, true);
        em().setSourceContent(kDemoFile, kDemoLine + "\n");
        c.before();
        take();
        char text[512];
        // The returned length excludes the terminating '\0', which text[length] must hold.
        const size_t length = em().composeUnrecordedError(message, text, sizeof text);
        const std::string composed(text, length);
        EXPECT_EQ(text[length], '\0');
        EXPECT_EQ(take(), "");
        // The record count is taken after composing, and the real report below must add exactly
        // one, so composing added none.
        const size_t records = em().getRecords().size();

        // Reporting the same message as an Internal error with no position, then printing the
        // summary, must give exactly the composed bytes, counts included: after the third case's
        // warning and error the summary reads Errors: 2, Warnings: 1.
        em().reportError(ErrorSeverity::Error, ErrorCategory::Internal, message, SourceLocation(), "");
        em().printAllErrors();
        EXPECT_EQ(composed, take());
        EXPECT_EQ(records + 1, em().getRecords().size());
    }

    resetManager(false, false);
    char small[16];
    // A 16-byte buffer takes 15 characters and the terminator, so the returned length is 15 and
    // the text is cut mid-word.
    EXPECT_EQ(em().composeUnrecordedError(message, small, sizeof small), sizeof small - 1);
    EXPECT_EQ(std::string(small), "error: out of m");
    EXPECT_EQ(em().composeUnrecordedError(message, small, 0), 0u);
}

// clear drops the records, counts, recorded texts and map, while the colour and context switches
// keep their last values.
TEST_F(ErrorManagerTest, ClearForgetsEverythingButTheSwitches) {
    em().setUseColors(false);
    em().setShowContext(false);
    em().setSourceContent("first.ct", "one\n");
    SourceMap map;
    map.entries = {{"first.ct", 1, false}};
    em().setSourceMap(map);
    em().syntaxError("e", SourceLocation(), "");
    em().warning("w", SourceLocation());
    em().clear();
    take();
    EXPECT_EQ(em().getErrorCount(), 0);
    EXPECT_EQ(em().getWarningCount(), 0);
    EXPECT_TRUE(em().getRecords().empty());

    // No text, no map: a position without file gets no prefix; colours and context stay off.
    em().semanticError("after clear", SourceLocation("", 1, 1, 1), "");
    EXPECT_EQ(take(), "error: after clear\n\n");

    // The next file recorded is the new main file.
    em().setSourceContent("second.ct", "two\n");
    em().setSourceContent("third.ct", "three\n");
    em().setShowContext(true);
    em().semanticError("m", SourceLocation("", 1, 2, 1), "");
    EXPECT_EQ(take(), "second.ct:1:2: error: m\n    two\n     ^\n\n");
}

// Values cast in from -1 and 7 read 'unknown', and a severity cast from 4 has an empty colour
// code.
TEST_F(ErrorManagerTest, SeverityAndCategoryTexts) {
    EXPECT_EQ(em().getSeverityString(ErrorSeverity::Fatal), "fatal error");
    EXPECT_EQ(em().getSeverityString(static_cast<ErrorSeverity>(-1)), "unknown");
    EXPECT_EQ(em().getCategoryString(ErrorCategory::IO), "io");
    EXPECT_EQ(em().getCategoryString(ErrorCategory::Linker), "linker");
    EXPECT_EQ(em().getCategoryString(static_cast<ErrorCategory>(7)), "unknown");
    EXPECT_EQ(em().getColorCode(static_cast<ErrorSeverity>(4)), "");
}
