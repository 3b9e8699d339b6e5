#pragma once
// Points the process logger at a private file for the lifetime of the object, so a test can read
// back exactly the lines written meanwhile.

#include <string>

#include "diagnostics/logger.h"
#include "support/run_binary.h"

namespace testsupport {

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

private:
    TempDir dir;
    LogLevel previous;
};

}  // namespace testsupport
