#pragma once
// Drives the debugger console in-process over a line stream: a simulator and a breakpoint manager
// over a hand-built program and debug record, the console's input fed from a text, its output
// captured whole, so a session compares against a golden transcript byte for byte.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/cli/cli_debugger.h"
#include "debugger/core/engine_fixture.h"
#include "support/run_binary.h"

namespace consoletest {

using qel_debug::BreakpointManager;
using qel_debug::BVMSimulator;
using qel_debug::CLIDebugger;
using qel_debug::DebugInfo;
using qel_debug::StackState;
using qel_debug::VMState;

// The source of the vault contract of engine_fixture.h, line for line (11 lines).
inline const char* vaultSource() {
    return "contract Vault:\n"
           "\n"
           "    public function unlock(x: int, y: int):\n"
           "        s: int = _sum(x, y)\n"
           "        require(s == 10)\n"
           "        true\n"
           "\n"
           "\n"
           "    private function _sum(a: int, b: int):\n"
           "        r: int = a + b\n"
           "        return r\n";
}

class Console {
public:
    // `language` 1 is English. The source text, when given, is written to a temporary file and
    // loaded as the start-up does; the record keeps its own (relative) file name.
    Console(std::shared_ptr<BVMSimulator> vm, std::shared_ptr<DebugInfo> info, int language,
            const std::string& source = "")
        : vm(std::move(vm)), info(std::move(info)) {
        manager = this->vm->breakpointManager ? this->vm->breakpointManager
                                              : std::make_shared<BreakpointManager>(this->info);
        this->vm->breakpointManager = manager;
        console = std::make_unique<CLIDebugger>(this->vm, manager, this->info, in, out);
        console->language = language;
        if (!source.empty()) console->loadSourceFile(dir.write("source.ct", source));
    }

    // Runs the read-eval loop over the lines and returns everything it printed since the last call.
    std::string session(const std::string& lines) {
        feed(lines);
        console->replLoop();
        return take();
    }

    // The whole console run: banner, source loading, hint and loop.
    std::string runAll(const std::string& lines) {
        feed(lines);
        console->run();
        return take();
    }

    std::string take() {
        std::string text = out.str();
        out.str("");
        return text;
    }

    testsupport::TempDir dir;
    std::shared_ptr<BVMSimulator> vm;
    std::shared_ptr<DebugInfo> info;
    std::shared_ptr<BreakpointManager> manager;
    std::istringstream in;
    std::ostringstream out;
    std::unique_ptr<CLIDebugger> console;

private:
    void feed(const std::string& lines) {
        in.clear();
        in.str(lines);
        console->running = true;
    }
};

// The vault contract with x = 3, y = 7 and the range of unlock, as the start-up sets it up when
// unlock is chosen.
inline std::unique_ptr<Console> vaultConsole(int language, std::vector<int64_t> initial = {3, 7}) {
    auto info = enginetest::vaultDebugInfo();
    auto vm = enginetest::machine(enginetest::vaultProgram(), info, initial, 7);
    return std::make_unique<Console>(vm, info, language, vaultSource());
}

// Splits a transcript into lines, so a failed comparison names the first line that differs.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string l; std::getline(stream, l);) lines.push_back(l);
    if (!text.empty() && text.back() != '\n') lines.push_back("<no line end>");
    return lines;
}

}  // namespace consoletest
