// The entry point, run as a process: input checks, statuses and log lines.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "support/run_binary.h"

using testsupport::RunOptions;
using testsupport::runCompiler;
using testsupport::TempDir;

namespace {

// Returns "" when the log file is absent, so a run that never created the log folder compares the
// same as one that logged nothing.
std::string logOf(const TempDir& dir) { return dir.exists("log/ostrel_compiler.log") ? dir.read("log/ostrel_compiler.log") : ""; }

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

// A missing input ends with status 255 and an empty standard output. It logs an ERROR line tagged
// with main.cpp and the working directory, and leaves no missing.json.
TEST(EntryPoint, MissingInputFile) {
    TempDir dir;
    const auto r = runCompiler(dir.path(), {"missing.ct"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    const std::string log = logOf(dir);
    EXPECT_TRUE(contains(log, "[ERROR] [main.cpp:")) << log;
    EXPECT_TRUE(contains(log, "File does not exist: missing.ct\n")) << log;
    EXPECT_TRUE(contains(log, "Current working directory: ")) << log;
    EXPECT_FALSE(dir.exists("missing.json"));
}

// In debugger mode the missing-file line is not logged, though the status is still 255.
TEST(EntryPoint, MissingInputFileInDebuggerModeLogsNothing) {
    TempDir dir;
    const auto r = runCompiler(dir.path(), {"--debug", "missing.ct"});
    EXPECT_EQ(r.status, 255);
    EXPECT_FALSE(contains(logOf(dir), "File does not exist"));
}

TEST(EntryPoint, DirectoryAsInput) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.ct"));
    const auto r = runCompiler(dir.path(), {"folder.ct"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(contains(logOf(dir), "Not a valid file: folder.ct\n"));
}

TEST(EntryPoint, UnreadableInput) {
    TempDir dir;
    dir.write("secret.ct", "Contract C:\n");
    // Mode 0 clears every permission bit, so only a user other than root is refused.
    chmod(dir.file("secret.ct").c_str(), 0);
    RunOptions options;
    options.asNobody = true;  // root would read it anyway
    const auto r = runCompiler(dir.path(), {"secret.ct"}, options);
    EXPECT_EQ(r.status, 255);
    const std::string log = logOf(dir);
    EXPECT_TRUE(contains(log, "Failed to open file: secret.ct\n")) << log;
    EXPECT_TRUE(contains(log, "Possible reasons: insufficient permissions or file in use\n")) << log;
}

// An input that cannot be used is one line on standard error, in debugger mode and at every log level
// too, beside the log lines above; the status stays 255 and nothing is written.
TEST(EntryPoint, UnusableInputIsSaidOnStandardError) {
    // prepare builds the input inside the run's own folder; asNobody marks the cases that must run
    // unprivileged, because root ignores permission bits.
    struct Case {
        const char* what;
        const char* input;
        std::function<void(const TempDir&)> prepare;
        std::string err;
        bool asNobody = false;
    };
    // 300 characters plus ".ct" exceed the 255-byte name limit of common Linux file systems, which
    // gives "File name too long".
    const std::string longName = std::string(300, 'n') + ".ct";
    // Each message quotes the input as given, followed by the system's error text; a pipe instead
    // gets the wording "not a regular file".
    const Case cases[] = {
        {"missing", "nosuch.ct", [](const TempDir&) {}, "error: cannot open 'nosuch.ct': No such file or directory\n"},
        {"missing folder on the way", "no/such.ct", [](const TempDir&) {},
         "error: cannot open 'no/such.ct': No such file or directory\n"},
        {"a file on the way", "plain.txt/c.ct", [](const TempDir& dir) { dir.write("plain.txt", "x"); },
         "error: cannot open 'plain.txt/c.ct': Not a directory\n"},
        {"a dangling link", "link.ct",
         [](const TempDir& dir) { std::filesystem::create_symlink(dir.file("gone.ct"), dir.file("link.ct")); },
         "error: cannot open 'link.ct': No such file or directory\n"},
        {"a folder", "folder.ct", [](const TempDir& dir) { std::filesystem::create_directory(dir.file("folder.ct")); },
         "error: cannot open 'folder.ct': Is a directory\n"},
        {"a pipe", "pipe.ct", [](const TempDir& dir) { mkfifo(dir.file("pipe.ct").c_str(), 0644); },
         "error: cannot open 'pipe.ct': not a regular file\n"},
        {"a name too long", longName.c_str(), [](const TempDir&) {},
         "error: cannot open '" + longName + "': File name too long\n"},
        {"unreadable", "secret.ct",
         [](const TempDir& dir) {
             dir.write("secret.ct", "Contract C:\n");
             chmod(dir.file("secret.ct").c_str(), 0);
         },
         "error: cannot open 'secret.ct': Permission denied\n", true},
        {"in a folder that cannot be searched", "closed/c.ct",
         [](const TempDir& dir) {
             dir.write("closed/c.ct", "Contract C:\n");
             // With no search permission on the folder, c.ct inside it cannot be looked up, so
             // opening it fails with permission denied.
             chmod(dir.file("closed").c_str(), 0);
         },
         "error: cannot open 'closed/c.ct': Permission denied\n", true},
    };
    const std::vector<std::vector<std::string>> modes = {{}, {"--debug"}, {"-d"}, {"-l", "none"}, {"-l", "debug"}};
    struct Run {
        const Case* row;
        const std::vector<std::string>* mode;
        std::unique_ptr<TempDir> dir;
        testsupport::RunResult result;
    };
    std::vector<Run> runs;
    // Every reason in both modes; the first also with debug information and at the log's two ends.
    for (const Case& c : cases) {
        // The first case runs in all five modes and every other case in the first two only: the
        // nine cases make 5 + 8 × 2 = 21 runs.
        const size_t modeCount = &c == &cases[0] ? modes.size() : 2;
        // The TempDir is held by pointer, so the Run can move while the vector grows without
        // moving the folder object itself.
        for (size_t m = 0; m < modeCount; ++m) runs.push_back({&c, &modes[m], std::make_unique<TempDir>(), {}});
    }
    const auto perform = [](Run& run) {
        run.row->prepare(*run.dir);
        std::vector<std::string> args = *run.mode;
        args.push_back(run.row->input);
        RunOptions options;
        options.asNobody = run.row->asNobody;  // root reads and searches whatever the permissions say
        run.result = runCompiler(run.dir->path(), args, options);
        // Runs after every case; where no "closed" folder exists, the chmod fails and its result
        // is ignored.
        chmod(run.dir->file("closed").c_str(), 0755);  // so that the folder can be removed
    };
    // A run as another user execs a copy of the compiler made just before; a copy being written while
    // another run forks could not be executed, so those runs go one at a time.
    testsupport::runConcurrently(runs.size(), [&](size_t i) {
        if (!runs[i].row->asNobody) perform(runs[i]);
    });
    // This second, sequential pass runs only the rows skipped by the concurrent pass above.
    for (Run& run : runs) {
        if (run.row->asNobody) perform(run);
    }
    for (const Run& run : runs) {
        std::string shown = run.row->what;
        for (const auto& option : *run.mode) shown += " " + option;
        SCOPED_TRACE(shown);
        if (run.row->asNobody && run.result.status == 126) continue;  // no unprivileged user to run as here
        EXPECT_EQ(run.result.status, 255);
        EXPECT_EQ(run.result.err, run.row->err);
        EXPECT_EQ(run.result.out, "");
        // Scans the whole folder, so no .json or .debug file may appear under any name.
        for (const auto& entry : std::filesystem::directory_iterator(run.dir->path())) {
            EXPECT_NE(entry.path().extension(), ".json") << entry.path();
            EXPECT_NE(entry.path().extension(), ".debug") << entry.path();
        }
    }
}

// A file that holds fewer bytes than its size says (a kernel attribute file reports a whole page).
TEST(EntryPoint, InputShorterThanItsSizeIsSaidOnStandardError) {
    const std::string attribute = "/sys/kernel/uevent_seqnum";
    std::error_code failed;
    // Skips unless the file exists as a regular file whose reported size is larger than what can
    // be read from it.
    if (!std::filesystem::is_regular_file(attribute, failed) || std::filesystem::file_size(attribute, failed) <=
                                                                    testsupport::readFile(attribute).size()) {
        GTEST_SKIP() << "no kernel attribute file larger in size than in content here";
    }
    TempDir dir;
    // The link gives the attribute file a .ct name, so it passes the extension check and reaches
    // the read.
    std::filesystem::create_symlink(attribute, dir.file("short.ct"));
    // Normal mode and debugger mode both report the short read on standard error with status 255;
    // the log line is checked once, after both runs.
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--debug"}}) {
        std::vector<std::string> args = mode;
        args.push_back("short.ct");
        const auto r = runCompiler(dir.path(), args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "error: cannot read 'short.ct': it holds fewer bytes than its size says\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(contains(logOf(dir), "Failed to read file content: short.ct\n"));
}

// An empty file ends with status 0 and a WARNING line. The missing "Successfully read file" line
// and the absent empty.json show that processing stops before any pass runs.
TEST(EntryPoint, EmptyInputEndsWithZeroAndRunsNoPass) {
    TempDir dir;
    dir.write("empty.ct", "");
    const auto r = runCompiler(dir.path(), {"-l", "debug", "empty.ct"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string log = logOf(dir);
    EXPECT_TRUE(contains(log, "[WARNING] [main.cpp:")) << log;
    EXPECT_TRUE(contains(log, "File is empty: empty.ct\n")) << log;
    EXPECT_FALSE(contains(log, "Successfully read file")) << log;
    EXPECT_FALSE(dir.exists("empty.json"));
}

// Uses the bare word "log" with an upper-case level. The expected 12 bytes are the 11 characters
// of "Contract C:" plus the newline; the status is not checked.
TEST(EntryPoint, StartUpLogLinesAtDebugLevel) {
    TempDir dir;
    dir.write("c.ct", "Contract C:\n");
    const auto r = runCompiler(dir.path(), {"log", "DEBUG", "c.ct"});
    const std::string log = logOf(dir);
    EXPECT_TRUE(contains(log, "] start ostrel_compiler \n\n")) << log;
    EXPECT_TRUE(contains(log, "] ConfigManager initialized with three-layer architecture\n")) << log;
    EXPECT_TRUE(contains(log, "] File size: 12 bytes\n")) << log;
    EXPECT_TRUE(contains(log, "] Successfully read file: 12 bytes\n")) << log;
    (void)r;
}

// The level none silences even the ERROR line for a missing input, while the status stays 255.
TEST(EntryPoint, LogLevelNoneSilencesEvenErrors) {
    TempDir dir;
    const auto r = runCompiler(dir.path(), {"-l", "none", "missing.ct"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(logOf(dir), "");
}
