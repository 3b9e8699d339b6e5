// The log file as the compiler writes it: exact lines of the entry point, silent runs, and working
// folders where the log cannot be written.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "support/run_binary.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::RunOptions;
using testsupport::runCompiler;
using testsupport::TempDir;

namespace {

// This path is relative to the working folder the compiler runs in, which each test creates fresh.
const std::string kLogPath = "log/ostrel_compiler.log";

// std::getline drops each line feed, so a text ending in '\n' gives no trailing empty element,
// while an empty line inside the text gives "".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One whole log line with a source group; the lines are short, so a regex is fine here.
const std::regex kLineShape(
    R"(\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})\] \[([^\]]+)\] \[(DEBUG|INFO|WARNING|ERROR|CRITICAL)\] )"
    R"(\[([^\]:]+):(\d+)\] (.*))");

// One expected line of a log or of standard error, given by level and message.
struct Entry {
    std::string level;
    std::string message;  // a trailing '*' accepts any rest
};

bool matches(const Entry& expected, const std::string& level, const std::string& message) {
    // The levels must agree exactly; with a trailing '*', only the part before it is compared, as
    // a prefix, so 'Filesystem error: *' accepts any message that starts with 'Filesystem error:
    // '.
    if (expected.level != level) return false;
    const std::string& m = expected.message;
    if (!m.empty() && m.back() == '*') return message.compare(0, m.size() - 1, m, 0, m.size() - 1) == 0;
    return message == m;
}

// index lets a test look at the line right after an entry-point line, even one the shape rejects.
struct MainLine {
    std::string level;
    std::string message;
    size_t index;  // position among all lines of the file
};

// The lines that the entry point wrote, in file order.
std::vector<MainLine> entryPointLines(const std::vector<std::string>& lines) {
    std::vector<MainLine> found;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Groups are 1 the time stamp, 2 the bracket the tests compare as the thread, 3 the level,
        // 4 the source file, 5 its line and 6 the message; lines that do not match the whole
        // shape, such as the empty line after the start message, are skipped.
        std::smatch m;
        if (std::regex_match(lines[i], m, kLineShape) && m[4] == "main.cpp") found.push_back({m[3], m[6], i});
    }
    return found;
}

// Line number of the one line of main.cpp that contains `snippet`.
int sourceLineOf(const std::string& snippet) {
    // Reads main.cpp from the source tree, so the expected line numbers follow its current text.
    const auto lines = splitLines(readFile(std::string(OSTREL_SOURCE_DIR) + "/main.cpp"));
    int found = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(snippet) != std::string::npos) {
            // A second match counts as a failure: the snippet must name exactly one line.
            EXPECT_EQ(found, 0) << "snippet is not unique in main.cpp: " << snippet;
            // Lines count from 1; found stays 0 when nothing matches, and the EXPECT_NE below
            // records that.
            found = static_cast<int>(i) + 1;
        }
    }
    EXPECT_NE(found, 0) << snippet;
    return found;
}

std::string exampleSource() { return readFile(std::string(OSTREL_SOURCE_DIR) + "/examples/p2pkh.ct"); }

// fs::canonical resolves symbolic links and relative parts, giving the form in which the working
// directory is compared.
std::string canonicalDir(const TempDir& dir) { return fs::canonical(dir.path()).string(); }

}  // namespace

// With no level option, a missing input logs only its two ERROR lines and no start line, and the
// run ends with status 255 and one line on standard error.
TEST(LogFile, MissingInputWritesExactlyTwoErrorLines) {
    TempDir dir;
    const auto r = runCompiler(dir.path(), {"nope.ct"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: cannot open 'nope.ct': No such file or directory\n");

    // The log must end with a line feed, so splitLines loses nothing at the end.
    const std::string log = readFile(dir.file(kLogPath));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    const auto lines = splitLines(log);
    ASSERT_EQ(lines.size(), 2u) << log;

    const std::string messages[] = {"File does not exist: nope.ct", "Current working directory: " + canonicalDir(dir)};
    // The logged line numbers must be those of the two LOG_ERROR calls in main.cpp.
    const int sourceLines[] = {sourceLineOf("LOG_ERROR(\"File does not exist: \""),
                               sourceLineOf("LOG_ERROR(\"Current working directory: \"")};
    std::string threads[2];
    for (size_t i = 0; i < 2; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, kLineShape)) << lines[i];
        EXPECT_EQ(m[3], "ERROR") << lines[i];
        EXPECT_EQ(m[4], "main.cpp") << lines[i];
        EXPECT_EQ(std::stoi(m[5]), sourceLines[i]) << lines[i];
        EXPECT_EQ(m[6], messages[i]) << lines[i];
        threads[i] = m[2];
    }
    // Both lines must carry the same second-bracket field.
    EXPECT_EQ(threads[0], threads[1]) << "one thread writes both";
}

// Level none, in any spelling or argument form, and debugger mode both leave the log file created
// but empty, whatever the run's outcome.
TEST(LogFile, SilencedRunsWriteNoLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"level none, missing input", {"-l", "none", "nope.ct"}, 255},
        {"level none, empty input", {"--log-level", "NONE", "empty.ct"}, 0},
        {"level none, a compilation", {"log", "none", "counter.ct"}, -1},
        {"debugger mode, missing input", {"--debug", "nope.ct"}, 255},
        {"debugger mode, empty input", {"empty.ct", "--debug"}, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("empty.ct", "");
        dir.write("counter.ct", exampleSource());
        const auto r = runCompiler(dir.path(), c.args);
        // A status of -1 lets a compilation end either way, but only 0 or 1 is accepted.
        if (c.status >= 0) {
            EXPECT_EQ(r.status, c.status) << c.name;
        } else {
            EXPECT_TRUE(r.status == 0 || r.status == 1) << c.name << ": status " << r.status;
        }
        ASSERT_TRUE(dir.exists(kLogPath)) << c.name << ": the log file is still opened";
        EXPECT_EQ(dir.read(kLogPath), "") << c.name;
    }
}

// Checks the entry point's lines in file order: the start line comes first, and the config line
// appears only at debug level.
TEST(LogFile, EntryPointMessagesInOrder) {
    const std::string source = exampleSource();
    const std::string size = std::to_string(source.size());
    const Entry start{"INFO", "start ostrel_compiler "};
    const Entry config{"DEBUG", "ConfigManager initialized with three-layer architecture"};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(const TempDir&)> setup;
        bool asNobody;
        int status;  // -1: decided by the pipeline, and then the tail is checked against the status
        std::vector<Entry> expected;
    };
    const Case cases[] = {
        {"missing input at info",
         {"-l", "info", "nope.ct"},
         nullptr,
         false,
         255,
         {start, {"ERROR", "File does not exist: nope.ct"}, {"ERROR", "Current working directory: <cwd>"}}},
        {"missing input at debug",
         {"nope.ct", "-l", "DEBUG"},
         nullptr,
         false,
         255,
         {start, config, {"ERROR", "File does not exist: nope.ct"}, {"ERROR", "Current working directory: <cwd>"}}},
        {"a folder as input",
         {"-l", "info", "dir.ct"},
         [](const TempDir& d) { fs::create_directory(d.file("dir.ct")); },
         false,
         255,
         {start, {"ERROR", "Not a valid file: dir.ct"}}},
        {"empty input",
         {"--log-level", "debug", "empty.ct"},
         [](const TempDir& d) { d.write("empty.ct", ""); },
         false,
         0,
         {start, config, {"WARNING", "File is empty: empty.ct"}}},
        {"a path the file system refuses to test",
         {"log", "info", "locked/x.ct"},
         [](const TempDir& d) {
             // The folder gets mode 0, so testing a path inside it fails and the entry point logs
             // the 'Filesystem error: ' line.
             d.write("locked/x.ct", "Contract C:\n");
             chmod(d.file("locked").c_str(), 0);
         },
         true,
         255,
         {start, {"ERROR", "Filesystem error: *"}}},
        {"an unreadable input",
         {"-l", "info", "secret.ct"},
         [](const TempDir& d) {
             // 'Contract C:\n' is 12 bytes, the logged file size, which is written before the
             // failed open is reported.
             d.write("secret.ct", "Contract C:\n");
             // Mode 0 still lets the size be read, but the file cannot be opened.
             chmod(d.file("secret.ct").c_str(), 0);
         },
         true,
         255,
         {start,
          {"INFO", "File size: 12 bytes"},
          {"ERROR", "Failed to open file: secret.ct"},
          {"ERROR", "Possible reasons: insufficient permissions or file in use"}}},
        {"a compilation at info",
         {"-l", "info", "counter.ct"},
         [&](const TempDir& d) { d.write("counter.ct", source); },
         false,
         -1,
         {start, {"INFO", "File size: " + size + " bytes"}, {"INFO", "Successfully read file: " + size + " bytes"}}},
        {"a compilation at debug",
         {"-l", "debug", "counter.ct"},
         [&](const TempDir& d) { d.write("counter.ct", source); },
         false,
         -1,
         {start,
          config,
          {"INFO", "File size: " + size + " bytes"},
          {"INFO", "Successfully read file: " + size + " bytes"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.setup) c.setup(dir);
        RunOptions options;
        // The cases that drop permissions with chmod set asNobody.
        options.asNobody = c.asNobody;
        const auto r = runCompiler(dir.path(), c.args, options);
        // 'locked' exists in only one case; elsewhere the error is ignored, and in that case
        // owner_all lets the folder and its file be removed.
        std::error_code ignored;  // let the folder be removed afterwards
        fs::permissions(dir.file("locked"), fs::perms::owner_all, ignored);
        if (c.status >= 0) {
            EXPECT_EQ(r.status, c.status) << c.name;
        }

        const auto lines = splitLines(dir.read(kLogPath));
        const auto found = entryPointLines(lines);
        std::vector<Entry> expected = c.expected;
        // For a compilation, the entry point's last line depends on the status: success adds the
        // completion line, and status 1 adds the exception line only when more lines than listed
        // were written.
        if (c.status < 0) {
            // The outcome belongs to the passes; the entry point's last word must agree with the status.
            if (r.status == 0) {
                expected.push_back({"INFO", "Compilation completed successfully"});
            } else {
                ASSERT_EQ(r.status, 1) << c.name;
                if (found.size() > expected.size()) expected.push_back({"ERROR", "Compilation failed with exception: *"});
            }
        }
        // '<cwd>' is five characters and is replaced by the canonical folder.
        for (Entry& e : expected) {
            const auto at = e.message.find("<cwd>");
            if (at != std::string::npos) e.message.replace(at, 5, canonicalDir(dir));
        }

        // shown lists the lines actually found, and is printed when the count differs.
        std::string shown;
        for (const auto& f : found) shown += "[" + f.level + "] " + f.message + "\n";
        ASSERT_EQ(found.size(), expected.size()) << c.name << "\n" << shown;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(matches(expected[i], found[i].level, found[i].message))
                << c.name << ": line " << i << " is [" << found[i].level << "] " << found[i].message;
        }
        // The start message ends with its own line break: an empty line follows it.
        ASSERT_LT(found[0].index + 1, lines.size()) << c.name;
        EXPECT_EQ(lines[found[0].index + 1], "") << c.name;
    }
}

// A log that cannot be opened adds only its own lines to standard error, ahead of what a clean
// folder prints; the status and standard output do not change.
TEST(LogFile, UnwritableLogFolderDoesNotChangeTheRun) {
    const std::string source = exampleSource();
    const std::string failedOpen = "Failed to open log file: " + kLogPath;
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> setup;
        bool asNobody;
        std::vector<std::string> stderrLines;  // a trailing '*' accepts any rest
        bool compiles;  // also compare a compilation with a clean folder (its result file must be writable)
    };
    const Case cases[] = {
        {"a regular file named log",
         [](const TempDir& d) { d.write("log", "not a folder\n"); },
         false,
         {failedOpen},
         true},
        {"a folder in place of the log file",
         [](const TempDir& d) { fs::create_directories(d.file(kLogPath)); },
         false,
         {failedOpen},
         true},
        {"a read-only log folder",
         [](const TempDir& d) {
             fs::create_directory(d.file("log"));
             // Mode 0555 leaves the folder readable but not writable.
             chmod(d.file("log").c_str(), 0555);
         },
         true,
         {failedOpen},
         true},
        {"a read-only working folder",
         [](const TempDir& d) { chmod(d.path().c_str(), 0555); },
         true,
         {"Failed to create log directory: *", "Failed to create log directory for: " + kLogPath, failedOpen},
         false},
    };
    // Inputs whose clean-folder result is known carry it; counter.ct gives -1 and is run in a
    // clean folder first.
    struct Input {
        std::string name;
        int status;  // -1: as in a clean folder
        std::string err = "";  // what a clean folder prints, when the status is given
    };
    // A read-only working folder cannot hold the log folder either, so three lines appear, and the
    // compilation input is left out because its result file cannot be written there.
    for (const Case& c : cases) {
        std::vector<Input> inputs = {{"nope.ct", 255, "error: cannot open 'nope.ct': No such file or directory\n"},
                                     {"empty.ct", 0}};
        if (c.compiles) inputs.push_back({"counter.ct", -1});
        for (const Input& input : inputs) {
            const std::string label = std::string(c.name) + ", " + input.name;
            RunOptions options;
            options.asNobody = c.asNobody;
            std::string expectedOut;
            std::string cleanErr = input.err;
            int status = input.status;
            // A clean folder holding only counter.ct gives the status, standard output and
            // standard error that the broken folder must reproduce.
            if (status < 0) {
                TempDir clean;
                clean.write("counter.ct", source);
                const auto r = runCompiler(clean.path(), {input.name}, options);
                status = r.status;
                expectedOut = r.out;
                cleanErr = r.err;
            }

            TempDir dir;
            dir.write("empty.ct", "");
            dir.write("counter.ct", source);
            // The setup runs after the inputs are written, because some setups make the folder
            // read-only.
            c.setup(dir);
            const auto r = runCompiler(dir.path(), {input.name}, options);
            EXPECT_EQ(r.status, status) << label;
            EXPECT_EQ(r.out, expectedOut) << label;

            ASSERT_GE(r.err.size(), cleanErr.size()) << label << ":\n" << r.err;
            // The clean-folder text must be the tail of standard error, so the log lines come
            // first.
            ASSERT_EQ(r.err.substr(r.err.size() - cleanErr.size()), cleanErr) << label;
            const auto lines = splitLines(r.err.substr(0, r.err.size() - cleanErr.size()));
            ASSERT_EQ(lines.size(), c.stderrLines.size()) << label << ":\n" << r.err;
            for (size_t i = 0; i < lines.size(); ++i) {
                // With empty levels on both sides, matches reduces to the message rule, '*'
                // included.
                EXPECT_TRUE(matches({"", c.stderrLines[i]}, "", lines[i])) << label << ": " << lines[i];
            }
        }
    }
}
