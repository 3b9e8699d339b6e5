#include "debugger/core/bvm_simulator.h"

#include <cerrno>
#include <cstdlib>

namespace qel_debug {

std::optional<int64_t> parseInteger(const std::string& text) {
    if (text.empty()) return 0;
    auto hexPrefixAt = [&text](size_t at) {
        return text.size() >= at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
    };
    int base = 10;
    if (text.size() > 1 &&
        (hexPrefixAt(0) || (text.size() >= 3 && (text[0] == '+' || text[0] == '-') && hexPrefixAt(1)))) {
        base = 16;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, base);
    if (end == text.c_str() || errno == ERANGE) return std::nullopt;
    return static_cast<int64_t>(value);
}

std::string integerToString(int64_t value) { return std::to_string(value); }

BVMSimulator::BVMSimulator(const std::vector<std::string>& instructions, std::shared_ptr<DebugInfo> debugInfo)
    : instructions(instructions), debugInfo(std::move(debugInfo)) {}

void BVMSimulator::setInitialStacks(const StackState& main, const StackState& alt) {
    initialMainStack = main;
    mainStack = main;
    initialAltStack = alt;
    altStack = alt;
}

void BVMSimulator::setTransactionData(const TransactionData& data) { transactionData = data; }

void BVMSimulator::fireEvent(VMEvent event, const std::string& text) {
    if (eventCallback) eventCallback(event, text);
}

void BVMSimulator::popCallFrame() {
    if (callFrames.empty()) return;
    pc = callFrames.back().returnPC;
    callFrames.pop_back();
}

}  // namespace qel_debug
