#pragma once
// Shared set-up for front-end unit tests: fresh diagnostics (no colours, no excerpts) and a
// private DEBUG log file whose text the tests can read back.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "support/run_binary.h"

namespace frontendtest {

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorManager& errors = ErrorManager::getInstance();
        errors.clear();
        errors.setUseColors(false);
        errors.setShowContext(false);
        Logger::GetInstance().Initialize(LogLevel::DEBUG, logPath(), false, 0, 0, 0, 0, false);
        savedCerr = std::cerr.rdbuf(capturedCerr.rdbuf());
    }

    void TearDown() override {
        std::cerr.rdbuf(savedCerr);
        Logger::GetInstance().Shutdown();
        Logger::GetInstance().SetLogLevel(LogLevel::NONE);
        ErrorManager::getInstance().clear();
    }

    std::string logPath() const { return dir.file("frontend.log"); }
    std::string logText() const { return dir.exists("frontend.log") ? dir.read("frontend.log") : ""; }
    // What the diagnostics printed to standard error since SetUp.
    std::string stderrText() const { return capturedCerr.str(); }
    const std::vector<ErrorInfo>& reports() const { return ErrorManager::getInstance().getRecords(); }

    testsupport::TempDir dir;
    std::ostringstream capturedCerr;
    std::streambuf* savedCerr = nullptr;
};

inline bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace frontendtest
