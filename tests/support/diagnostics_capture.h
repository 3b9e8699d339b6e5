#pragma once
// Captures what the error manager prints to standard error, with colours off, for the lifetime of
// the object; the manager starts and ends empty, and colours are back on afterwards.

#include <iostream>
#include <sstream>
#include <string>

#include "diagnostics/error_manager.h"

namespace testsupport {

class DiagnosticsCapture {
public:
    DiagnosticsCapture() {
        ErrorManager::getInstance().clear();
        ErrorManager::getInstance().setUseColors(false);
        saved = std::cerr.rdbuf(captured.rdbuf());
    }
    ~DiagnosticsCapture() {
        std::cerr.rdbuf(saved);
        ErrorManager::getInstance().clear();
        ErrorManager::getInstance().setUseColors(true);
    }
    DiagnosticsCapture(const DiagnosticsCapture&) = delete;
    DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;

    std::string text() const { return captured.str(); }
    // Forgets what was printed so far.
    void clear() { captured.str(""); }

private:
    std::ostringstream captured;
    std::streambuf* saved = nullptr;
};

}  // namespace testsupport
