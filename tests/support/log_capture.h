#pragma once
// Points the process logger at a private file for the lifetime of the object, so a test can read
// back exactly the lines written meanwhile, whole or split into level, source and message.

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "diagnostics/logger.h"
#include "support/run_binary.h"

namespace testsupport {

// One written line: "[time] [thread] [LEVEL] [file:line] message".
struct LogEntry {
    std::string level;    // "DEBUG", "INFO", ...
    std::string source;   // "file.cpp:123"; empty when the line named no file
    std::string message;  // everything after the bracketed groups; continuation lines joined by "\n"
};

class LogCapture {
public:
    explicit LogCapture(LogLevel level = LogLevel::DEBUG) : previous(Logger::GetInstance().GetCurrentLevel()) {
        Logger::GetInstance().Initialize(level, dir.file("capture.log"), false, 524288000u, 20u, 2147483648u, 1000u,
                                         false);
    }
    ~LogCapture() {
        Logger::GetInstance().Shutdown();
        Logger::GetInstance().SetLogLevel(previous);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written so far (the file is flushed after every line).
    std::string text() const { return readFile(dir.file("capture.log")); }

    size_t count(const std::string& needle) const {
        const std::string all = text();
        size_t n = 0;
        for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) ++n;
        return n;
    }

    std::vector<LogEntry> entries() const {
        std::vector<LogEntry> out;
        const std::string all = text();
        size_t begin = 0;
        while (begin < all.size()) {
            size_t end = all.find('\n', begin);
            if (end == std::string::npos) end = all.size();
            const std::string line = all.substr(begin, end - begin);
            begin = end + 1;
            LogEntry entry;
            if (parseLine(line, entry)) {
                out.push_back(entry);
            } else if (!out.empty()) {
                out.back().message += "\n" + line;  // a message that itself held a line break
            }
        }
        return out;
    }

    // Messages only, optionally of one level.
    std::vector<std::string> messages(const std::string& level = "") const {
        std::vector<std::string> out;
        for (const auto& entry : entries()) {
            if (level.empty() || entry.level == level) out.push_back(entry.message);
        }
        return out;
    }

private:
    // Reads one bracketed group "[...] " at `at`; false when the text does not start one.
    static bool group(const std::string& line, size_t& at, std::string& content) {
        if (at >= line.size() || line[at] != '[') return false;
        const size_t close = line.find("] ", at);
        if (close == std::string::npos) return false;
        content = line.substr(at + 1, close - at - 1);
        at = close + 2;
        return true;
    }

    static bool parseLine(const std::string& line, LogEntry& entry) {
        size_t at = 0;
        std::string time, thread, level;
        if (!group(line, at, time) || !group(line, at, thread) || !group(line, at, level)) return false;
        static const char* const levels[] = {"DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"};
        if (std::find(std::begin(levels), std::end(levels), level) == std::end(levels)) return false;
        entry.level = level;
        const size_t sourceStart = at;
        std::string source;
        // The file group is "[name:line] "; a message that merely starts with "[" keeps its bracket.
        if (group(line, at, source) && source.find(':') != std::string::npos) {
            entry.source = source;
        } else {
            at = sourceStart;
        }
        entry.message = line.substr(at);
        return true;
    }

    TempDir dir;
    LogLevel previous;
};

}  // namespace testsupport
