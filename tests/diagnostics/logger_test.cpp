// The logger in process: line format, level filter, shorthands, and the log file's rotation,
// measurement schedule and clean-up, driven with small limits in temporary folders.

#include "diagnostics/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/run_binary.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

constexpr uint32_t kNoLimit = 0;

// Formats the calling thread's id the way the stream operator prints it. Patterns built from it
// only match lines formatted on this same thread. The concurrent test uses a generic bracket group
// instead.
std::string threadIdText() {
    std::ostringstream s;
    s << std::this_thread::get_id();
    return s.str();
}

// The date-time and thread groups; log lines here are short, so a regex over one line is fine.
const std::string kTimeGroup = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )";

// Puts a backslash before each ECMAScript special character, so literal text such as a thread id,
// "[raw] body" or "c.cpp:3" is matched as itself. For example, "c.cpp:3" becomes "c\.cpp:3".
std::string regexEscape(const std::string& text) {
    static const std::string special = R"(\^$.|?*+()[]{})";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// Builds the 12-digit local stamp YYYYMMDDhhmm that backup names carry. Seconds are dropped, so
// two calls within one minute give the same string. That is why rotation tests accept the stamp
// taken either just before or just after the crossing write.
std::string stampAt(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
    return buf;
}

// Whole seconds of the system clock, truncated by to_time_t; used only as input to stampAt.
std::time_t nowSeconds() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

// Creates (or resizes) a regular file of exactly `size` bytes; large sizes stay sparse.
void makeFile(const std::string& path, uint64_t size) {
    { std::ofstream touch(path, std::ios::binary | std::ios::app); }
    // Opening in append mode creates a missing file without truncating an existing one.
    // resize_file then extends it with zero bytes or cuts it to the exact size.
    fs::resize_file(path, size);
}

uint64_t sizeOf(const std::string& path) { return fs::file_size(path); }

// Lists bare entry names, including folders and links, sorted so comparisons with sorted expected
// vectors do not depend on directory iteration order.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// getline strips each '\n' but keeps a last line that has none; an empty text gives an empty
// vector.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every test configures the one logger itself and hands it back closed, with its start-up settings.
class LoggerTest : public ::testing::Test {
protected:
    // Shutdown closes the file first. Initialize then restores INFO, no file, console echo on and
    // interval 100, so the next test starts from the same state.
    void TearDown() override {
        Logger& logger = Logger::GetInstance();
        logger.Shutdown();
        logger.Initialize(LogLevel::INFO, "", true, 0, 0, 0, 100, false);
    }

    // Wraps Initialize with console echo off, so output goes only to the file. The argument order
    // is level, path, echo, maxFile, maxBackups, maxTotal, interval, cleanupAtStart. The default
    // DEBUG threshold lets every line through.
    static void configure(const std::string& path, uint32_t maxFile, uint32_t maxBackups, uint32_t maxTotal,
                          uint32_t interval, bool cleanupAtStart = false, LogLevel level = LogLevel::DEBUG) {
        Logger::GetInstance().Initialize(level, path, false, maxFile, maxBackups, maxTotal, interval,
                                         cleanupAtStart);
    }

    // A raw line is the message alone, so the file grows by exactly `bytes`.
    static void writeRaw(size_t bytes) {
        // Raw with newline writes the message plus '\n', so bytes-1 characters make exactly
        // `bytes` bytes: writeRaw(100) adds 99 'x' and a line break. Callers always pass at least
        // 1.
        Logger::GetInstance().Log_base(LogLevel::ERROR, std::string(bytes - 1, 'x'), "", 0, true, true);
    }

    // The nearly-empty flag survives Initialize; two lines on a small file with interval 1 leave it clear
    // (line 0 sets it, line 1 is measured and clears it).
    static void clearNearlyEmptyFlag(const TempDir& dir) {
        // Uses a subfolder so the scratch log and its backups never share a folder with the file
        // under test.
        fs::create_directories(dir.file("scratch"));
        // A total limit of UINT32_MAX lets the measurement run on both lines without deleting
        // anything.
        configure(dir.file("scratch/scratch.log"), kNoLimit, 20, UINT32_MAX, 1);
        writeRaw(2);
        writeRaw(2);
        Logger::GetInstance().Shutdown();
    }
};

// ---------------------------------------------------------------------------------------------------------
// Line format

TEST_F(LoggerTest, LineFormat) {
    // Non-raw lines start with a time and thread group that vary between runs, so only the tail is
    // given and the whole line is regex-matched. Raw lines carry no prefix and are compared
    // exactly.
    struct Case {
        const char* name;
        LogLevel level;
        std::string source;
        int32_t line;
        bool raw;
        bool newline;
        std::string message;
        std::string expectedAfterThread;  // for non-raw lines: everything after the thread group
        std::string expectedRaw;          // for raw lines: the whole line
    };
    // Sources lose their folders up to the last '/' or '\', whichever comes later: "a\b/c.cpp" and
    // "a/b\c.cpp" both print c.cpp. Levels outside the named range, and NONE, print UNKNOWN.
    const Case cases[] = {
        {"forward slashes keep the base name", LogLevel::ERROR, "src/diagnostics/main.cpp", 12, false, true, "hello",
         "[ERROR] [main.cpp:12] hello\n", ""},
        {"backslashes keep the base name", LogLevel::DEBUG, "C:\\work\\src\\file.cpp", 0, false, true, "m",
         "[DEBUG] [file.cpp:0] m\n", ""},
        {"last separator of either kind wins", LogLevel::INFO, "a\\b/c.cpp", 3, false, true, "m",
         "[INFO] [c.cpp:3] m\n", ""},
        {"last separator of either kind wins (2)", LogLevel::INFO, "a/b\\c.cpp", 4, false, true, "m",
         "[INFO] [c.cpp:4] m\n", ""},
        {"name without directories prints whole", LogLevel::CRITICAL, "plain.cpp", -3, false, true, "m",
         "[CRITICAL] [plain.cpp:-3] m\n", ""},
        {"empty source drops the fourth group", LogLevel::WARNING, "", 99, false, true, "just text",
         "[WARNING] just text\n", ""},
        {"empty message keeps the prefix", LogLevel::ERROR, "x.cpp", 1, false, true, "", "[ERROR] [x.cpp:1] \n", ""},
        {"no newline", LogLevel::ERROR, "x.cpp", 1, false, false, "tail", "[ERROR] [x.cpp:1] tail", ""},
        {"level above the table is UNKNOWN", static_cast<LogLevel>(7), "x.cpp", 1, false, true, "m",
         "[UNKNOWN] [x.cpp:1] m\n", ""},
        {"negative level is UNKNOWN", static_cast<LogLevel>(-1), "", 0, false, true, "m", "[UNKNOWN] m\n", ""},
        {"NONE has no printed name", LogLevel::NONE, "", 0, false, true, "m", "[UNKNOWN] m\n", ""},
        {"raw with newline is the message and a line break", LogLevel::ERROR, "x.cpp", 5, true, true, "[raw] body",
         "", "[raw] body\n"},
        {"raw without newline is the message alone", LogLevel::DEBUG, "x.cpp", 5, true, false, "part", "", "part"},
    };
    // FormatLine runs on this thread, so the expected thread group is this thread's own id,
    // escaped.
    const std::string prefix = kTimeGroup + R"(\[)" + regexEscape(threadIdText()) + R"(\] )";
    for (const Case& c : cases) {
        // FormatLine is static and needs no open file, so this test runs on the logger as TearDown
        // left it.
        const std::string line = Logger::FormatLine(c.level, c.message, c.source, c.line, c.raw, c.newline);
        if (c.raw) {
            EXPECT_EQ(line, c.expectedRaw) << c.name;
        } else {
            EXPECT_TRUE(std::regex_match(line, std::regex(prefix + regexEscape(c.expectedAfterThread))))
                << c.name << ": " << line;
        }
    }
}

TEST_F(LoggerTest, TimestampIsTheLocalTimeWithMilliseconds) {
    using namespace std::chrono;
    // Twenty attempts with a 3 ms pause each sample several different millisecond values rather
    // than a single one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Both bounds are truncated to milliseconds like the stamp itself, so a correct stamp
        // satisfies before <= stamped <= after.
        const auto before = time_point_cast<milliseconds>(system_clock::now());
        const std::string line = Logger::FormatLine(LogLevel::INFO, "t", "", 0, false, false);
        const auto after = time_point_cast<milliseconds>(system_clock::now());

        std::tm parts{};
        int millis = -1;
        // All seven numbers must be read from the leading bracket; the assertion fails on a short
        // parse instead of comparing a partial time.
        ASSERT_EQ(std::sscanf(line.c_str(), "[%d-%d-%d %d:%d:%d.%d]", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                              &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis),
                  7)
            << line;
        ASSERT_TRUE(std::regex_match(line, std::regex(kTimeGroup + R"(\[[^\]]+\] \[INFO\] t)"))) << line;
        // The stamp prints the real year and a month from 1. tm wants years since 1900 and months
        // from 0, and tm_isdst -1 lets mktime decide daylight saving for a local time.
        parts.tm_year -= 1900;
        parts.tm_mon -= 1;
        parts.tm_isdst = -1;
        const auto stamped = system_clock::from_time_t(std::mktime(&parts)) + milliseconds(millis);
        EXPECT_LE(before, stamped) << line;
        EXPECT_LE(stamped, after) << line;
        std::this_thread::sleep_for(milliseconds(3));  // walk through different millisecond values
    }
}

// ---------------------------------------------------------------------------------------------------------
// Level filter and shorthands

TEST_F(LoggerTest, ThresholdDropsLowerLevels) {
    TempDir dir;
    const LogLevel levels[] = {LogLevel::DEBUG, LogLevel::INFO, LogLevel::WARNING, LogLevel::ERROR,
                               LogLevel::CRITICAL};
    const LogLevel thresholds[] = {LogLevel::DEBUG, LogLevel::INFO,     LogLevel::WARNING,
                                   LogLevel::ERROR, LogLevel::CRITICAL, LogLevel::NONE};
    for (LogLevel threshold : thresholds) {
        // One file per threshold, named by the level's integer value, so earlier loops leave
        // nothing in the file being read.
        const std::string path = dir.file("t" + std::to_string(static_cast<int>(threshold)) + ".log");
        // Zero file and total limits and no backups: nothing rotates or is measured, and only the
        // filter decides which lines appear.
        configure(path, kNoLimit, 0, kNoLimit, 100, false, threshold);
        Logger& logger = Logger::GetInstance();
        // The variadic Log joins "lvl" and the level number with no separator, giving messages
        // such as "lvl3".
        for (LogLevel level : levels) logger.Log(level, "f.cpp", 1, false, true, "lvl", static_cast<int>(level));
        logger.Shutdown();

        std::string expected;
        for (LogLevel level : levels) {
            // The expectation relies on LogLevel values being ordered by severity, with NONE above
            // CRITICAL so that a NONE threshold expects an empty file.
            if (level >= threshold) expected += "lvl" + std::to_string(static_cast<int>(level)) + "\n";
        }
        std::string got;
        // The message is the last space-separated word of each line, which strips the time,
        // thread, level and source groups.
        for (const std::string& line : splitLines(readFile(path))) got += line.substr(line.rfind(' ') + 1) + "\n";
        EXPECT_EQ(got, expected) << "threshold " << static_cast<int>(threshold);
    }
}

// Counts how often it is streamed, through a pointer, because operator<< receives it as const.
struct FormatProbe {
    int* formatted;
};
std::ostream& operator<<(std::ostream& out, const FormatProbe& probe) {
    ++*probe.formatted;
    return out << "probe";
}

// With a WARNING threshold, the DEBUG and INFO shorthands and a direct INFO Log must return before
// streaming their arguments, so the probe count stays 0.
TEST_F(LoggerTest, ShorthandsTestTheLevelBeforeFormatting) {
    TempDir dir;
    configure(dir.file("s.log"), kNoLimit, 0, kNoLimit, 100, false, LogLevel::WARNING);
    int formatted = 0;
    const FormatProbe probe{&formatted};
    LOG_DEBUG(probe);
    LOG_INFO(probe);
    Logger::GetInstance().Log(LogLevel::INFO, "f.cpp", 1, false, true, probe);
    EXPECT_EQ(formatted, 0) << "a dropped message is never formatted";
    LOG_WARNING(probe);
    EXPECT_EQ(formatted, 1);
    // Raising the threshold to NONE drops even CRITICAL without formatting, and GetCurrentLevel
    // reports the new value.
    Logger::GetInstance().SetLogLevel(LogLevel::NONE);
    LOG_CRITICAL(probe);
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(Logger::GetInstance().GetCurrentLevel(), LogLevel::NONE);
}

TEST_F(LoggerTest, ShorthandsPassTheCallersFileAndLineAndJoinTheValues) {
    TempDir dir;
    configure(dir.file("s.log"), kNoLimit, 0, kNoLimit, 100);
    const std::string text = "x";
    // clang-format off
    const int debugLine = __LINE__; LOG_DEBUG("a", 1, ' ', 2.5, text, 'c', -7L);
    const int infoLine = __LINE__; LOG_INFO("info");
    const int warningLine = __LINE__; LOG_WARNING("warning");
    const int errorLine = __LINE__; LOG_ERROR("Syntax error at line ", 3, ", column ", 14, " - ", "oops");
    const int criticalLine = __LINE__; LOG_CRITICAL("critical");
    // clang-format on
    Logger::GetInstance().Shutdown();

    // The DEBUG message shows values joined with no separator: "a", 1, ' ', 2.5, text, 'c', -7L
    // stream as "a1 2.5xc-7".
    const struct {
        const char* level;
        int line;
        const char* message;
    } expected[] = {
        {"DEBUG", debugLine, "a1 2.5xc-7"},
        {"INFO", infoLine, "info"},
        {"WARNING", warningLine, "warning"},
        {"ERROR", errorLine, "Syntax error at line 3, column 14 - oops"},
        {"CRITICAL", criticalLine, "critical"},
    };
    // Lines arrive in call order, and the DEBUG line is kept because configure's default threshold
    // is DEBUG.
    const auto lines = splitLines(readFile(dir.file("s.log")));
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        // The source group is the base name of this file and the macro's line, so the shorthands
        // pass __FILE__ and __LINE__ of the caller.
        const std::string pattern = kTimeGroup + R"(\[)" + regexEscape(threadIdText()) + R"(\] \[)" +
                                    expected[i].level + R"(\] \[logger_test\.cpp:)" +
                                    std::to_string(expected[i].line) + R"(\] )" + regexEscape(expected[i].message);
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(pattern))) << lines[i];
    }
}

TEST_F(LoggerTest, ConsoleEchoWithoutAFile) {
    Logger& logger = Logger::GetInstance();
    logger.Shutdown();
    // An empty path with echo on: no file is opened and lines go to stdout only.
    logger.Initialize(LogLevel::WARNING, "", true, 0, 0, 0, 100, false);
    testing::internal::CaptureStdout();
    // The WARNING macro sits on the next line, hence the +1.
    const int line = __LINE__ + 1;
    LOG_WARNING("to the console");
    LOG_INFO("below the threshold");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string pattern = kTimeGroup + R"(\[)" + regexEscape(threadIdText()) +
                                R"(\] \[WARNING\] \[logger_test\.cpp:)" + std::to_string(line) +
                                R"(\] to the console\n)";
    // regex_match over the whole capture means exactly one line was printed; the INFO line below
    // the threshold produced nothing.
    EXPECT_TRUE(std::regex_match(out, std::regex(pattern))) << out;
}

TEST_F(LoggerTest, ConsoleEchoAndFileGetTheSameLine) {
    TempDir dir;
    // Echo on and a file path: both receive the line.
    Logger::GetInstance().Initialize(LogLevel::INFO, dir.file("e.log"), true, 0, 0, 0, 100, false);
    testing::internal::CaptureStdout();
    LOG_ERROR("both");
    const std::string out = testing::internal::GetCapturedStdout();
    Logger::GetInstance().Shutdown();
    EXPECT_NE(out.find("] both\n"), std::string::npos);
    // The file holds byte for byte what stdout received, so both outputs share one formatted line.
    EXPECT_EQ(readFile(dir.file("e.log")), out);
}

// ---------------------------------------------------------------------------------------------------------
// Initialize, Shutdown and the open file

TEST_F(LoggerTest, InitializeOpensForAppendingAndCreatesTheDirectories) {
    TempDir dir;
    // None of a/b/c exists yet; Initialize must create all three folders before opening the file.
    const std::string path = dir.file("a/b/c/run.log");
    configure(path, kNoLimit, 0, kNoLimit, 100);
    LOG_ERROR("first");
    Logger::GetInstance().Shutdown();
    // Logged between Shutdown and the next Initialize, this line is expected nowhere: the file
    // holds only two lines.
    LOG_ERROR("while closed");
    // A second Initialize on the same path appends, so "first" survives as the first line.
    configure(path, kNoLimit, 0, kNoLimit, 100);  // the debugger's re-initialisation
    LOG_ERROR("second");
    Logger::GetInstance().Shutdown();

    const auto lines = splitLines(readFile(path));
    ASSERT_EQ(lines.size(), 2u) << readFile(path);
    EXPECT_NE(lines[0].find("] first"), std::string::npos);
    EXPECT_NE(lines[1].find("] second"), std::string::npos);
}

TEST_F(LoggerTest, InitializeWithAnEmptyNameKeepsTheOpenFile) {
    TempDir dir;
    configure(dir.file("keep.log"), kNoLimit, 0, kNoLimit, 100);
    LOG_INFO("one");
    // An empty file name keeps the open file but still applies the new ERROR threshold, so "two"
    // is the second line and the WARNING line is missing.
    Logger::GetInstance().Initialize(LogLevel::ERROR, "", false, 0, 0, 0, 100, false);
    LOG_WARNING("dropped by the new threshold");
    LOG_ERROR("two");
    Logger::GetInstance().Shutdown();
    const auto lines = splitLines(readFile(dir.file("keep.log")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("[ERROR]"), std::string::npos);
    EXPECT_NE(lines[1].find("] two"), std::string::npos);
}

TEST_F(LoggerTest, UnusableLogFolderIsReportedAndLinesAreLost) {
    TempDir dir;
    // A regular file where a log folder is expected makes both paths below unusable.
    dir.write("plain", "not a folder");
    struct Case {
        const char* name;
        std::string path;
        bool directoryFails;
    };
    const Case cases[] = {
        // The parent exists (as a file), so only the open fails.
        {"parent is a regular file", dir.file("plain/run.log"), false},
        // The parent cannot be made below a regular file.
        {"parent cannot be created", dir.file("plain/sub/run.log"), true},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // Small limits with interval 1: writeRaw(500) would cross the size limit and trigger a
        // measurement. The expected stderr shows neither adds a message when no file is open.
        configure(c.path, 100, 20, 1000, 1);
        LOG_ERROR("lost");
        writeRaw(500);
        const std::string err = testing::internal::GetCapturedStderr();
        const auto lines = splitLines(err);
        std::vector<std::string> expected;
        if (c.directoryFails) {
            ASSERT_GE(lines.size(), 1u) << c.name;
            // The text after this prefix comes from the system and is not fixed, so it is copied
            // into the expected list as it was printed.
            EXPECT_EQ(lines[0].rfind("Failed to create log directory: ", 0), 0u) << c.name << ": " << err;
            expected.push_back(lines[0]);
            expected.push_back("Failed to create log directory for: " + c.path);
        }
        expected.push_back("Failed to open log file: " + c.path);
        EXPECT_EQ(lines, expected) << c.name << ": " << err;
    }
    // Neither failed attempt may touch the file that stood in the way.
    EXPECT_EQ(readFile(dir.file("plain")), "not a folder");
}

// ---------------------------------------------------------------------------------------------------------
// Rotation

TEST_F(LoggerTest, RotationMovesTheFileAsideAfterTheLineThatCrossesTheLimit) {
    // A backup name is the log's stem, '_', the stamp, then the log's extension, or ".log" when it
    // has none. The cases show "a.b.txt" keeps "a.b" as its stem and ".hidden" is treated as a
    // stem with no extension.
    struct Case {
        const char* logName;
        const char* backupStem;  // the backup name is <backupStem>_<stamp>.<backupExt>
        const char* backupExt;
    };
    const Case cases[] = {
        {"ostrel_compiler.log", "ostrel_compiler", "log"},
        {"trace", "trace", "log"},
        {"a.b.txt", "a.b", "txt"},
        {".hidden", ".hidden", "log"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file(c.logName);
        configure(path, 300, 20, kNoLimit, 100);
        writeRaw(100);
        writeRaw(100);
        writeRaw(100);
        // Rotation needs the size to be strictly above maxFile after a line: three 100-byte lines
        // reach 300 and stay.
        EXPECT_EQ(sizeOf(path), 300u) << c.logName << ": reaching the limit exactly does not rotate";
        const std::string before = stampAt(nowSeconds());
        // This line makes 400 > 300. The file is renamed after the line is written, so the backup
        // holds 400 bytes and the next line starts a new file.
        writeRaw(100);
        const std::string after = stampAt(nowSeconds());
        writeRaw(50);
        Logger::GetInstance().Shutdown();

        const auto names = namesIn(dir.path());
        ASSERT_EQ(names.size(), 2u) << c.logName;
        // The sorted listing holds the live log and one backup; whichever name is not the log is
        // the backup.
        const std::string& backup = names[0] == c.logName ? names[1] : names[0];
        const std::string prefix = std::string(c.backupStem) + "_";
        const std::string suffix = std::string(".") + c.backupExt;
        // The 12 is the stamp length, YYYYMMDDhhmm.
        ASSERT_EQ(backup.size(), prefix.size() + 12 + suffix.size()) << backup;
        EXPECT_EQ(backup.substr(0, prefix.size()), prefix) << backup;
        EXPECT_EQ(backup.substr(prefix.size() + 12), suffix) << backup;
        const std::string stamp = backup.substr(prefix.size(), 12);
        EXPECT_TRUE(stamp == before || stamp == after) << backup << " made between " << before << " and " << after;
        EXPECT_EQ(sizeOf(dir.file(backup)), 400u) << "the crossing line moves aside with the file";
        EXPECT_EQ(sizeOf(path), 50u) << "a new log file takes the next line";
    }
}

TEST_F(LoggerTest, RotationNeverReplacesAnExistingBackupAndRetriesOnEveryLine) {
    TempDir dir;
    const std::string path = dir.file("ostrel_compiler.log");
    // Names taken for this minute and the next, so the rotation cannot happen while they exist.
    const std::time_t now = nowSeconds();
    // Taking this minute's and the next minute's names keeps the target taken for as long as the
    // test takes.
    const std::vector<std::string> blockers = {dir.file("ostrel_compiler_" + stampAt(now) + ".log"),
                                               dir.file("ostrel_compiler_" + stampAt(now + 60) + ".log")};
    for (const auto& b : blockers) dir.write(fs::path(b).filename().string(), "earlier backup\n");

    configure(path, 250, 20, kNoLimit, 100);
    testing::internal::CaptureStderr();
    writeRaw(100);
    writeRaw(100);
    // 300 > 250, so a rename is tried, finds the name taken and leaves the file in place.
    writeRaw(100);  // crosses the limit: the name is taken
    EXPECT_EQ(sizeOf(path), 300u);
    // The file is still above the limit, so the rename is tried again after this line and refused
    // again.
    writeRaw(100);  // retried and refused again
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a refused rename writes no message";
    EXPECT_EQ(sizeOf(path), 400u);
    for (const auto& b : blockers) EXPECT_EQ(readFile(b), "earlier backup\n");

    for (const auto& b : blockers) fs::remove(b);
    const std::string before = stampAt(nowSeconds());
    // At 500 bytes the file crosses again, and with the blockers gone the rename succeeds.
    writeRaw(100);  // the next line finds the name free
    const std::string after = stampAt(nowSeconds());
    Logger::GetInstance().Shutdown();

    // No line follows the rotation, so the reopened log is empty.
    EXPECT_EQ(sizeOf(path), 0u);
    const auto names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string backup = names[0] == "ostrel_compiler.log" ? names[1] : names[0];
    EXPECT_TRUE(backup == "ostrel_compiler_" + before + ".log" || backup == "ostrel_compiler_" + after + ".log")
        << backup;
    EXPECT_EQ(sizeOf(dir.file(backup)), 500u);
}

TEST_F(LoggerTest, TwoRotationsInOneMinuteKeepTheFirstBackup) {
    // Done early in a minute, so that both crossings share it; a tick in between is retried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::tm local{};
        const std::time_t now = nowSeconds();
        localtime_r(&now, &local);
        // From second 55 on, the wait of 61 - tm_sec seconds lands at second 1 of the next minute,
        // leaving room for both crossings.
        if (local.tm_sec >= 55) std::this_thread::sleep_for(std::chrono::seconds(61 - local.tm_sec));

        TempDir dir;
        const std::string path = dir.file("ostrel_compiler.log");
        configure(path, 250, 20, kNoLimit, 100);
        const std::string before = stampAt(nowSeconds());
        writeRaw(100);
        writeRaw(100);
        // 300 > 250: the first backup takes this minute's stamp.
        writeRaw(100);  // first rotation
        writeRaw(80);
        writeRaw(80);
        // The fresh file reaches 80 + 80 + 100 = 260 > 250. Its rename would need the same stamp,
        // which is taken, so the file stays.
        writeRaw(100);  // second crossing: 260 bytes
        const std::string after = stampAt(nowSeconds());
        Logger::GetInstance().Shutdown();
        // If a minute tick fell between the two crossings, the backups get different stamps; the
        // case is retried instead of checked.
        if (before != after) continue;

        const std::string backup = dir.file("ostrel_compiler_" + before + ".log");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"ostrel_compiler.log",
                                                                  "ostrel_compiler_" + before + ".log"}));
        EXPECT_EQ(sizeOf(backup), 300u) << "the first backup is never overwritten";
        EXPECT_EQ(sizeOf(path), 260u) << "the log stays above the limit until the minute changes";
        return;
    }
    FAIL() << "the minute changed during every attempt";
}

TEST_F(LoggerTest, WithoutBackupsRotationTruncatesAndCleanUpRemovesOldBackups) {
    TempDir dir;
    const std::string path = dir.file("ostrel_compiler.log");
    dir.write("ostrel_compiler_202001010000.log", std::string(100, 'o'));
    dir.write("ostrel_compiler_202001010001.log", std::string(100, 'o'));
    configure(path, 250, 0, 150, 1000);
    // 100 + 100 + the 100-byte log = 300 > 150, and with zero backups allowed both old ones are
    // deleted.
    writeRaw(100);  // line 0 is measured: 300 bytes in all, above 150
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ostrel_compiler.log"});
    writeRaw(100);
    // 300 > 250 with no backups allowed: the file is emptied rather than renamed, taking the
    // crossing line with it.
    writeRaw(100);  // crosses: the file is emptied, the line with it
    EXPECT_EQ(sizeOf(path), 0u);
    writeRaw(40);
    Logger::GetInstance().Shutdown();
    EXPECT_EQ(sizeOf(path), 40u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ostrel_compiler.log"});
}

TEST_F(LoggerTest, LogFolderRemovedBeforeARotationLosesLinesWithoutCrashing) {
    TempDir dir;
    const std::string path = dir.file("sub/run.log");
    // Interval 1 measures on every line, so measurement also runs against the missing folder.
    configure(path, 150, 20, 100000, 1);
    writeRaw(100);
    fs::remove_all(dir.file("sub"));
    testing::internal::CaptureStderr();
    // 200 > 150 crosses. With the folder gone, both the rename and the reopen fail, and the
    // following lines have no file to go to.
    writeRaw(100);  // crosses: the rename and the reopen fail
    writeRaw(100);
    writeRaw(100);
    // Only one message is expected, although two more lines follow with no open file.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open log file: " + path + "\n");
    // A rotation does not recreate the folder; only Initialize creates directories.
    EXPECT_FALSE(fs::exists(dir.file("sub")));

    configure(path, 150, 20, 100000, 1);  // a new Initialize brings the file back
    writeRaw(10);
    Logger::GetInstance().Shutdown();
    EXPECT_EQ(sizeOf(path), 10u);
}

// ---------------------------------------------------------------------------------------------------------
// When the total is measured

TEST_F(LoggerTest, MeasurementSchedule) {
    // A measurement is seen through a "backup" stamped in 2000 that alone exceeds the total limit:
    // every measurement deletes it (oldest first), and it is put back before each line.
    constexpr uint32_t kTotal = 512 * 1024;
    // One MiB, above the 512 KiB total on its own, so any measurement deletes this stamp-2000 file
    // as the oldest backup.
    constexpr uint64_t kSentinel = 1024 * 1024;
    // `measured` lists the line indexes after which the sentinel was gone.
    struct Case {
        const char* name;
        uint32_t interval;
        uint32_t maxFile;
        uint32_t maxTotal;
        uint64_t prefill;  // bytes in the log before Initialize
        size_t lineBytes;
        int lines;
        std::set<int> measured;
    };
    const Case cases[] = {
        {"every 5th line, and the line after a nearly-empty multiple of 10", 5, 0, kTotal, 0, 10, 22,
         {0, 1, 5, 10, 11, 15, 20, 21}},
        {"interval 1 measures every line", 1, 0, kTotal, 0, 10, 5, {0, 1, 2, 3, 4}},
        {"interval 0 leaves only the nearly-empty triggers", 0, 0, kTotal, 0, 10, 22, {1, 11, 21}},
        {"a file above 1023 bytes never triggers the next line", 4, 0, kTotal, 2000, 10, 21, {0, 4, 8, 12, 16, 20}},
        {"1023 bytes still counts as nearly empty", 7, 0, kTotal, 1013, 10, 3, {0, 1}},
        {"1024 bytes does not", 7, 0, kTotal, 1014, 10, 3, {0}},
        {"a rotation measures, and the fresh file after it triggers the next line", 0, 1050, kTotal, 0, 100, 15,
         {1, 10, 11}},
        {"no total limit, no measurement", 1, 0, kNoLimit, 0, 10, 12, {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        clearNearlyEmptyFlag(dir);
        const std::string path = dir.file("ostrel_compiler.log");
        const std::string sentinel = dir.file("ostrel_compiler_200001010000.log");
        // Prefill happens before Initialize, and the file is appended to: 1013 + 10 = 1023 still
        // counts as nearly empty, while 1014 + 10 = 1024 does not.
        if (c.prefill) makeFile(path, c.prefill);
        // With a backup count of 1000, only the total limit can delete, so the sentinel is the
        // only file a measurement removes.
        configure(path, c.maxFile, 1000, c.maxTotal, c.interval);
        std::set<int> measured;
        for (int n = 0; n < c.lines; ++n) {
            // The sentinel is put back before each line, so each deletion marks a measurement on
            // that single line.
            if (!fs::exists(sentinel)) makeFile(sentinel, kSentinel);
            writeRaw(c.lineBytes);
            if (!fs::exists(sentinel)) measured.insert(n);
        }
        Logger::GetInstance().Shutdown();
        EXPECT_EQ(measured, c.measured) << c.name;
    }
}

TEST_F(LoggerTest, InitializeRestartsTheLineCount) {
    TempDir dir;
    const std::string path = dir.file("count.log");
    const std::string sentinel = dir.file("count_200001010000.log");
    // At 5000 bytes the log is never nearly empty, so only the interval of 1000 can trigger a
    // measurement.
    makeFile(path, 5000);  // never nearly empty: only the interval measures
    configure(path, kNoLimit, 20, 1000, 1000);
    // The measurement finds no backups; the live log alone above 1000 is never deleted.
    writeRaw(10);  // line 0: measured
    for (int i = 0; i < 5; ++i) writeRaw(10);
    makeFile(sentinel, 2000);
    configure(path, kNoLimit, 20, 1000, 1000);
    // Initialize without clean-up at start measures nothing by itself.
    EXPECT_TRUE(fs::exists(sentinel));
    // The count restarted at 0, so this line is measured, even though the interval of 1000 was not
    // reached.
    writeRaw(10);  // line 0 again
    Logger::GetInstance().Shutdown();
    EXPECT_FALSE(fs::exists(sentinel));
    // 5000 prefilled plus seven 10-byte lines: 5070.
    EXPECT_EQ(sizeOf(path), 5070u) << "re-initialising appends";
}

// ---------------------------------------------------------------------------------------------------------
// Clean-up

struct FileSpec {
    std::string name;
    uint64_t size;
};

TEST_F(LoggerTest, CleanUpDeletesTheOldestBackupsUntilBothLimitsHold) {
    // The 64-bit constant keeps 3 * kGiB / 2 from overflowing.
    constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
    struct Case {
        const char* name;
        uint64_t logSize;  // after the one measured line (which is 1 byte)
        std::vector<FileSpec> backups;
        uint32_t maxTotal;
        uint32_t maxBackups;
        std::vector<std::string> remaining;  // backups left, sorted
    };
    // Builds backup names of the form the cleanup recognises.
    auto b = [](const std::string& stamp) { return "ostrel_compiler_" + stamp + ".log"; };
    // First case: 11 + 4 × 300 = 1211 > 1000, so the oldest stamp goes and 911 fits. Third: 450 +
    // 600 = 1050 starts the clean-up; after the total fits at 950, it goes on to three backups.
    // Fourth: exactly 1000 is not above. Fifth: too many backups with the total under the limit
    // deletes nothing. Last: 4.5 GiB + 1 needs two deletions to fit under 2 GiB.
    const Case cases[] = {
        {"oldest first until the total fits",
         11,
         {{b("202401010002"), 300}, {b("202401010000"), 300}, {b("202401010003"), 300}, {b("202401010001"), 300}},
         1000,
         20,
         {b("202401010001"), b("202401010002"), b("202401010003")}},
        {"23:59 on 31 December goes before 00:00 on 1 January",
         1,
         {{b("202401010000"), 600}, {b("202312312359"), 600}},
         1000,
         20,
         {b("202401010000")}},
        {"once started, the count limit holds too",
         450,
         {{b("202401010000"), 100},
          {b("202401010001"), 100},
          {b("202401010002"), 100},
          {b("202401010003"), 100},
          {b("202401010004"), 100},
          {b("202401010005"), 100}},
         1000,
         3,
         {b("202401010003"), b("202401010004"), b("202401010005")}},
        {"a total of exactly the limit starts nothing", 1, {{b("202401010000"), 499}, {b("202401010001"), 500}},
         1000, 0, {b("202401010000"), b("202401010001")}},
        {"too many backups alone start nothing",
         1,
         {{b("202401010000"), 10}, {b("202401010001"), 10}, {b("202401010002"), 10}},
         1000,
         1,
         {b("202401010000"), b("202401010001"), b("202401010002")}},
        {"a live log above the limit takes every backup but itself",
         5000,
         {{b("202401010000"), 10}, {b("202401010001"), 10}},
         1000,
         20,
         {}},
        {"no backups: the live log stays", 5000, {}, 1000, 20, {}},
        {"totals above 4 GiB are summed in 64 bits",
         1,
         {{b("202401010000"), 3 * kGiB / 2}, {b("202401010001"), 3 * kGiB / 2}, {b("202401010002"), 3 * kGiB / 2}},
         2147483648u,
         20,
         {b("202401010002")}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("ostrel_compiler.log");
        // One byte short, so the single measured line brings the log to logSize; every case gives
        // a logSize of at least 1.
        makeFile(path, c.logSize - 1);
        for (const FileSpec& f : c.backups) makeFile(dir.file(f.name), f.size);
        configure(path, kNoLimit, c.maxBackups, c.maxTotal, 1000);
        writeRaw(1);  // line 0 is measured
        Logger::GetInstance().Shutdown();

        std::vector<std::string> expected = c.remaining;
        expected.push_back("ostrel_compiler.log");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(dir.path()), expected) << c.name;
        // Even a live log above the whole limit keeps its size; only backups are deleted.
        EXPECT_EQ(sizeOf(path), c.logSize) << c.name << ": the live log is never touched";
    }
}

TEST_F(LoggerTest, OnlyWholeNameBackupsOfRegularFilesAreListed) {
    struct Case {
        const char* logName;
        std::vector<std::string> backups;  // deleted by a clean-up that keeps none
        std::vector<std::string> others;   // regular files that are not backups
    };
    // Only stem, '_', exactly 12 digits, then the extension exactly, are listed. The cases cover
    // 11 or 13 digits, a letter among the digits, case differences, a trailing space, a doubled
    // '_' and other stems. '+' in "a+b" is taken literally, and "x.tar.gz" splits into stem
    // "x.tar" and extension ".gz".
    const Case cases[] = {
        {"ostrel_compiler.log",
         {"ostrel_compiler_202403051407.log"},
         {"ostrel_compiler_20240305140.log", "ostrel_compiler_2024030514071.log",
          "ostrel_compiler_202403051407.log.old", "ostrel_compiler_202403051407.LOG",
          "ostrel_compiler_2024030514a7.log", "ostrel_compiler_202403051407xlog", "ostrel_compiler-202403051407.log",
          "other_202403051407.log", "xostrel_compiler_202403051407.log", "ostrel_compiler_202403051407.log ",
          "ostrel_compiler_" + std::string(200, '1') + ".log", "ostrel_compiler__202403051407.log"}},
        {"trace", {"trace_202401010000.log"}, {"trace_202401010000", "trace_202401010000.txt"}},
        {"a+b.log", {"a+b_202401010000.log"}, {"aab_202401010000.log", "a+b_202401010000xlog"}},
        {"x.tar.gz", {"x.tar_202401010000.gz"}, {"x_202401010000.tar.gz", "x.tar_202401010000.tar.gz"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& name : c.backups) dir.write(name, "b");
        for (const auto& name : c.others) dir.write(name, "o");
        const std::string stem = fs::path(c.logName).stem().string();
        // Mirrors the naming rule: the log's extension, or ".log" when it has none.
        const std::string ext = fs::path(c.logName).has_extension() ? fs::path(c.logName).extension().string() : ".log";
        // Entries with backup names that are not regular files.
        fs::create_directory(dir.file(stem + "_202403051408" + ext));
        // A link to a missing file has nothing regular behind it, so it stays unlisted.
        fs::create_symlink(dir.file("missing"), dir.file(stem + "_202403051410" + ext));
        // A link counts by what it points to: it is listed, and removing it leaves the target.
        dir.write("target", "t");
        fs::create_symlink(dir.file("target"), dir.file(stem + "_202403051409" + ext));

        // No backups allowed and a 1-byte total: the 2-byte line is measured, the total is above
        // the limit, and every listed backup is deleted.
        configure(dir.file(c.logName), kNoLimit, 0, 1, 1000);
        writeRaw(2);  // measured: above a total of 1 byte, and no backup may stay
        Logger::GetInstance().Shutdown();

        std::vector<std::string> expected = c.others;
        expected.push_back(c.logName);
        expected.push_back("target");
        expected.push_back(stem + "_202403051408" + ext);
        expected.push_back(stem + "_202403051410" + ext);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(dir.path()), expected) << c.logName;
    }
}

TEST_F(LoggerTest, CleanUpAtStartLooksAtTheLogAndItsTwoNewestBackups) {
    struct Case {
        const char* name;
        uint64_t logSize;
        std::vector<uint64_t> backupSizes;  // oldest first
        uint32_t maxTotal;
        uint32_t maxBackups;
        bool cleanupAtStart;
        size_t backupsLeft;  // the newest ones stay
    };
    // Clean-up at start sums the log and its two newest backups and runs when that sum is above
    // seven tenths of the total. In the first case, 300 + 200 + 250 = 750 > 700; the clean-up then
    // drops the oldest 500 to reach 750 ≤ 1000. Seven tenths of 2 GiB is 1503238553.6, truncated
    // to 1503238553. In the empty-log case, 0 + 200 + 300 = 500 starts nothing, although the three
    // newest backups would sum to 701.
    const Case cases[] = {
        {"log and two newest above seven tenths", 300, {500, 200, 250}, 1000, 20, true, 2},
        {"the oldest backup is not looked at", 300, {500, 100, 250}, 1000, 20, true, 3},
        {"exactly seven tenths is not above", 300, {5000, 200, 200}, 1000, 20, true, 3},
        {"one byte above seven tenths", 301, {5000, 200, 200}, 1000, 20, true, 2},
        {"with 2 GiB the bound is 1503238553", 503238553, {1000, 500000000, 500000000}, 2147483648u, 1, true, 3},
        {"with 2 GiB one byte more starts it", 503238554, {1000, 500000000, 500000000}, 2147483648u, 1, true, 1},
        {"an empty log is one of the three files", 0, {5000, 201, 200, 300}, 1000, 20, true, 4},
        {"not requested", 300, {500, 200, 250}, 1000, 20, false, 3},
        {"no total limit", 300, {500, 200, 250}, 0, 20, true, 3},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("ostrel_compiler.log");
        makeFile(path, c.logSize);
        std::vector<std::string> backups;
        for (size_t i = 0; i < c.backupSizes.size(); ++i) {
            // A single-digit index keeps the stamps 12 digits long and sorts them oldest first;
            // this holds for up to ten backups.
            backups.push_back("ostrel_compiler_20240101000" + std::to_string(i) + ".log");
            makeFile(dir.file(backups.back()), c.backupSizes[i]);
        }
        configure(path, kNoLimit, c.maxBackups, c.maxTotal, 1000, c.cleanupAtStart);
        // No line is written, so any deletion comes from Initialize's start check.
        Logger::GetInstance().Shutdown();

        // The newest backupsLeft names are the last ones in creation order.
        std::vector<std::string> expected(backups.end() - static_cast<std::ptrdiff_t>(c.backupsLeft), backups.end());
        expected.push_back("ostrel_compiler.log");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(dir.path()), expected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Concurrent callers

TEST_F(LoggerTest, ConcurrentLinesArriveWholeAndCounted) {
    TempDir dir;
    const std::string path = dir.file("threads.log");
    // No limits: rotation and measurement stay out of the way, and only interleaving is tested.
    configure(path, kNoLimit, 0, kNoLimit, 100);
    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) LOG_INFO("thread ", t, " line ", i);
        });
    }
    for (auto& th : threads) th.join();
    Logger::GetInstance().Shutdown();

    const auto lines = splitLines(readFile(path));
    // Exactly 1000 lines: none lost, none split across two lines.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // The thread group is matched generically, because the lines come from four different threads.
    const std::regex shape(kTimeGroup + R"(\[[^\]]+\] \[INFO\] \[logger_test\.cpp:\d+\] thread (\d) line (\d+))");
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        const int t = std::stoi(m[1]);
        // Each thread's line numbers must appear as 0, 1, 2, … with no gap or swap, even when they
        // are interleaved with other threads' lines.
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << "each thread's lines keep their order";
    }
}

}  // namespace
