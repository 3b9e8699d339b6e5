// The entry point, run as a process: input checks, statuses and log lines.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/run_binary.h"

using testsupport::RunOptions;
using testsupport::runCompiler;
using testsupport::TempDir;

namespace {

std::string logOf(const TempDir& dir) { return dir.exists("log/ostrel_compiler.log") ? dir.read("log/ostrel_compiler.log") : ""; }

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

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
    chmod(dir.file("secret.ct").c_str(), 0);
    RunOptions options;
    options.asNobody = true;  // root would read it anyway
    const auto r = runCompiler(dir.path(), {"secret.ct"}, options);
    EXPECT_EQ(r.status, 255);
    const std::string log = logOf(dir);
    EXPECT_TRUE(contains(log, "Failed to open file: secret.ct\n")) << log;
    EXPECT_TRUE(contains(log, "Possible reasons: insufficient permissions or file in use\n")) << log;
}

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

TEST(EntryPoint, LogLevelNoneSilencesEvenErrors) {
    TempDir dir;
    const auto r = runCompiler(dir.path(), {"-l", "none", "missing.ct"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(logOf(dir), "");
}
