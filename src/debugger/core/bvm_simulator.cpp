#include "debugger/core/bvm_simulator.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "debugger/cli/expression_evaluator.h"
#include "debugger/cli/scope_inspector.h"
#include "debugger/cli/variable_inspector.h"
#include "debugger/core/breakpoint_manager.h"

namespace qel_debug {

namespace {

// Values of `stepMode` (0 is no step).
constexpr int32_t kStepIn = 1;
constexpr int32_t kStepOver = 2;
constexpr int32_t kStepOut = 3;

}  // namespace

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
    : instructions(instructions), debugInfo(std::move(debugInfo)) {
    if (!this->debugInfo) return;
    functionIndex = FunctionIndex(*this->debugInfo);
    createInspectors();
    if (this->instructions.empty()) return;
    const FunctionDebugInfo* entry = functionIndex.at(0);
    if (entry && entry->startPC == 0) pushCallFrame(entry->name, returnPCFor(*entry));
}

// The evaluator reads variables and scopes through the two inspectors, so they come first.
void BVMSimulator::createInspectors() {
    variableInspector = std::make_shared<VariableInspector>(debugInfo);
    scopeInspector = std::make_shared<ScopeInspector>(debugInfo);
    expressionEvaluator = std::make_shared<ExpressionEvaluator>(variableInspector, scopeInspector);
}

void BVMSimulator::setInitialStacks(const StackState& main, const StackState& alt) {
    initialMainStack = main;
    mainStack = main;
    initialAltStack = alt;
    altStack = alt;
}

void BVMSimulator::setExecutionRange(uint32_t start, uint32_t end) {
    const size_t size = instructions.size();
    if (start >= size) throw std::runtime_error("执行范围起始位置超出字节码范围");
    if (end > size) throw std::runtime_error("执行范围结束位置超出字节码范围");
    if (start >= end) throw std::runtime_error("执行范围起始位置必须小于结束位置");
    hasExecutionRange = true;
    executionRangeStart = start;
    executionRangeEnd = end;
    pc = start;
}

void BVMSimulator::clearExecutionRange() {
    hasExecutionRange = false;
    executionRangeStart = 0;
    executionRangeEnd = 0;
}

void BVMSimulator::setTransactionData(const TransactionData& data) { transactionData = data; }

bool BVMSimulator::loadTransactionFromFile(const std::string& path) {
    std::ifstream file(path);
    if (!file.is_open()) return false;
    std::string joined;
    std::string line;
    while (std::getline(file, line)) joined += line;
    return loadTransactionFromHex(joined);
}

bool BVMSimulator::loadTransactionFromHex(const std::string& text) {
    std::string hex = text;
    hex.erase(std::remove_if(hex.begin(), hex.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
              hex.end());
    // No raw transaction format is defined; transaction fields come from the console's own file.
    return false;
}

void BVMSimulator::enableVariableInspection(bool enable) {
    if (enable && debugInfo && !variableInspector) createInspectors();
}

uint32_t BVMSimulator::executionEnd() const {
    return hasExecutionRange ? executionRangeEnd : static_cast<uint32_t>(instructions.size());
}

uint32_t BVMSimulator::lineAt(uint32_t at) const { return debugInfo ? debugInfo->getSourceLocation(at).line : 0; }

uint32_t BVMSimulator::returnPCFor(const FunctionDebugInfo& function) const {
    const auto size = static_cast<uint32_t>(instructions.size());
    return function.endPC != 0 && function.endPC < size ? function.endPC : size;
}

void BVMSimulator::reset() {
    pc = hasExecutionRange ? executionRangeStart : 0;
    instructionsExecuted = 0;
    state = VMState::Ready;
    stepMode = 0;
    errorMessage.clear();
    breakpointLineSkip = false;
    breakpointStopLine = 0;
    mainStack = initialMainStack;
    altStack = initialAltStack;
    callFrames.clear();
    conditionStack.clear();
    maxStackDepth = 0;
    maxCallDepth = 0;
    if (!debugInfo || pc >= instructions.size()) return;
    const FunctionDebugInfo* entry = functionIndex.at(pc);
    if (entry && entry->startPC == pc) {
        pushCallFrame(entry->name, hasExecutionRange ? executionRangeEnd : returnPCFor(*entry));
    }
}

void BVMSimulator::start() {
    reset();
    state = VMState::Running;
    fireEvent(VMEvent::Started, "VM started");
}

bool BVMSimulator::parseInstruction(const std::string& text, std::string& opcode, std::string& operand) {
    if (text.empty()) return false;

    static const std::pair<const char*, size_t> pushes[] = {
        {"OP_PUSHDATA1", 2}, {"OP_PUSHDATA2", 4}, {"OP_PUSHDATA4", 8}};
    auto stripBlanks = [](const std::string& rest, size_t from) {
        while (from < rest.size() && (rest[from] == ' ' || rest[from] == '\t')) ++from;
        return rest.substr(from);
    };
    for (const auto& [prefix, digits] : pushes) {
        const std::string name = prefix;
        if (text.compare(0, name.size(), name) != 0) continue;
        opcode = name;
        const std::string rest = text.substr(name.size());
        if (!rest.empty() && std::isspace(static_cast<unsigned char>(rest[0]))) {
            operand = stripBlanks(rest, 0);
        } else if (rest.size() < digits) {
            operand.clear();
        } else {
            operand = stripBlanks(rest, digits);
        }
        return true;
    }

    const bool bareHex = text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (bareHex) {
        opcode = "OP_PUSHDATA1";
        operand = text;
    } else {
        opcode = text;
        operand.clear();
    }
    return true;
}

bool BVMSimulator::executeInstruction() {
    if ((hasExecutionRange && pc >= executionRangeEnd && callFrames.size() <= 1) || pc >= instructions.size()) {
        state = VMState::Finished;
        return false;
    }
    const std::string& text = instructions[pc];
    std::string opcode;
    std::string operand;
    try {
        if (!parseInstruction(text, opcode, operand)) {
            setError("Failed to parse instruction: " + text);
            return false;
        }
        executeOpcode(opcode, operand);

        ++instructionsExecuted;
        maxStackDepth = std::max(maxStackDepth, static_cast<uint32_t>(mainStack.elements.size()));
        maxCallDepth = std::max(maxCallDepth, static_cast<uint32_t>(callFrames.size()));
        if (!callFrames.empty()) ++callFrames.back().instructionCount;

        // The pc as the opcode left it: OP_RETURN moves it back to a caller.
        const uint32_t old = pc;
        pc = old + 1;

        if (debugInfo) {
            if (pc < instructions.size()) {
                const FunctionDebugInfo* entered = functionIndex.at(pc);
                if (entered && entered->startPC == pc) {
                    const bool alreadyIn = std::any_of(callFrames.begin(), callFrames.end(), [&](const CallFrame& frame) {
                        return frame.functionName == entered->name && frame.startPC == pc;
                    });
                    if (!alreadyIn) pushCallFrame(entered->name, returnPCFor(*entered));
                }
            }
            if (!callFrames.empty()) {
                const FunctionDebugInfo* left = functionIndex.at(old);
                if (left && left->endPC != 0 && pc >= left->endPC && callFrames.back().functionName == left->name &&
                    callFrames.back().startPC == left->startPC) {
                    popCallFrame();
                }
            }
        }

        fireEvent(VMEvent::InstructionExecuted, opcode);
        return true;
    } catch (const std::exception& e) {
        setError(std::string("Execution error: ") + e.what());
        return false;
    }
}

void BVMSimulator::addBreakpoint(uint32_t breakpointPC) {
    if (!hasBreakpoint(breakpointPC)) pcBreakpoints.push_back(breakpointPC);
}

void BVMSimulator::removeBreakpoint(uint32_t breakpointPC) {
    pcBreakpoints.erase(std::remove(pcBreakpoints.begin(), pcBreakpoints.end(), breakpointPC), pcBreakpoints.end());
}

bool BVMSimulator::hasBreakpoint(uint32_t breakpointPC) const {
    return std::find(pcBreakpoints.begin(), pcBreakpoints.end(), breakpointPC) != pcBreakpoints.end();
}

void BVMSimulator::clearBreakpoints() { pcBreakpoints.clear(); }

bool BVMSimulator::shouldBreakAtPC(uint32_t breakpointPC) const {
    if (hasBreakpoint(breakpointPC)) return true;
    return breakpointManager && breakpointManager->shouldBreakAtPC(breakpointPC, *this);
}

SourceLocation BVMSimulator::getCurrentLocation() const {
    return debugInfo ? debugInfo->getSourceLocation(pc) : SourceLocation{};
}

std::string BVMSimulator::getCurrentInstruction() const {
    return pc < instructions.size() ? instructions[pc] : std::string();
}

CallFrame* BVMSimulator::getCurrentFrame() { return callFrames.empty() ? nullptr : &callFrames.back(); }

ExecutionStatistics BVMSimulator::getStatistics() const {
    ExecutionStatistics statistics;
    statistics.totalInstructions = static_cast<uint32_t>(instructions.size());
    statistics.instructionsExecuted = instructionsExecuted;
    statistics.maxStackDepth = maxStackDepth;
    statistics.maxCallDepth = maxCallDepth;
    return statistics;
}

// ---- run and step control ----------------------------------------------------------------------

void BVMSimulator::pause() {
    if (state != VMState::Running) return;
    state = VMState::Paused;
    fireEvent(VMEvent::Paused, "VM paused");
}

void BVMSimulator::resume() {
    if (state == VMState::Paused) run();
}

void BVMSimulator::run() {
    if (state != VMState::Running && state != VMState::Paused) start();
    state = VMState::Running;
    fireEvent(VMEvent::Resumed, "VM resumed");

    while (state == VMState::Running) {
        if (pc >= executionEnd()) break;
        bool testBreakpoint = true;
        if (breakpointLineSkip) {
            // Resuming from a breakpoint: the rest of its source line runs without stopping.
            if (lineAt(pc) != breakpointStopLine) {
                breakpointLineSkip = false;
            } else {
                testBreakpoint = false;
            }
        }
        if (testBreakpoint && shouldBreakAtPC(pc)) {
            state = VMState::Paused;
            breakpointLineSkip = true;
            breakpointStopLine = getCurrentLocation().line;
            fireEvent(VMEvent::BreakpointHit, "Breakpoint hit at PC " + std::to_string(pc));
            return;
        }
        if (!executeInstruction()) return;
    }
    if (state == VMState::Running) {
        state = VMState::Finished;
        fireEvent(VMEvent::Finished, "VM finished execution");
    }
}

void BVMSimulator::beginStep(int32_t mode, bool recordLine) {
    stepMode = mode;
    if (recordLine) stepStartLine = lineAt(pc);
    stepStartDepth = static_cast<uint32_t>(callFrames.size());
    if (state != VMState::Running && state != VMState::Paused) start();
    state = VMState::Stepping;
}

void BVMSimulator::stopStep(VMEvent event, const std::string& text) {
    state = VMState::Paused;
    stepMode = 0;
    fireEvent(event, text);
}

void BVMSimulator::finishStep() {
    state = VMState::Finished;
    stepMode = 0;
    fireEvent(VMEvent::Finished, "程序执行完成");
}

bool BVMSimulator::stopStepOnNewLine(int32_t mode, const std::string& completed) {
    // The breakpoints are tested after every instruction of the step, before the stop rule is asked
    // (a matching test counts a hit).
    const bool hit = shouldBreakAtPC(pc);
    if (!stepRuleHolds(mode)) return false;
    if (hit) {
        stopStep(VMEvent::BreakpointHit, "命中断点");
    } else {
        stopStep(VMEvent::StepCompleted, completed);
    }
    return true;
}

void BVMSimulator::stepIn() {
    beginStep(kStepIn, true);
    while (true) {
        // Only the list end counts here; executeInstruction reports the range end itself.
        if (pc >= instructions.size()) {
            if (state == VMState::Stepping) finishStep();
            return;
        }
        if (!executeInstruction()) return;
        if (stopStepOnNewLine(kStepIn, "单步进入（逐行）完成")) return;
        if (state != VMState::Stepping) return;
    }
}

void BVMSimulator::stepOver() {
    beginStep(kStepOver, true);
    do {
        if (pc >= instructions.size()) break;
        if (!executeInstruction()) break;
        // Inside a deeper call nothing is tested, breakpoints included.
        if (callFrames.size() > stepStartDepth) continue;
        if (stopStepOnNewLine(kStepOver, "单步跳过完成")) break;
    } while (state == VMState::Stepping);
    if (pc >= executionEnd() && state == VMState::Stepping) finishStep();
}

void BVMSimulator::stepOut() {
    beginStep(kStepOut, false);
    const uint32_t end = executionEnd();
    while (state == VMState::Stepping) {
        if (pc >= end) break;
        if (!executeInstruction()) return;
        if (stepRuleHolds(kStepOut)) {
            stopStep(VMEvent::StepCompleted, "Step out completed");
            return;
        }
        if (shouldBreakAtPC(pc)) {
            stopStep(VMEvent::BreakpointHit, "Breakpoint hit");
            return;
        }
    }
    if (state == VMState::Stepping) finishStep();
}

bool BVMSimulator::shouldStopForStep() const { return stepRuleHolds(stepMode); }

bool BVMSimulator::stepRuleHolds(int32_t mode) const {
    const auto depth = static_cast<uint32_t>(callFrames.size());
    switch (mode) {
        case kStepIn: return lineAt(pc) != stepStartLine;
        case kStepOver: return depth <= stepStartDepth && lineAt(pc) != stepStartLine;
        case kStepOut: return depth < stepStartDepth;
        default: return false;
    }
}

// ---- internals ---------------------------------------------------------------------------------

void BVMSimulator::fireEvent(VMEvent event, const std::string& text) {
    if (eventCallback) eventCallback(event, text);
}

void BVMSimulator::setError(const std::string& text) {
    errorMessage = text;
    state = VMState::Error;
    fireEvent(VMEvent::Error, text);
}

void BVMSimulator::pushCallFrame(const std::string& functionName, uint32_t returnPC) {
    CallFrame frame;
    frame.functionName = functionName;
    frame.returnPC = returnPC;
    const auto stackSize = static_cast<uint32_t>(mainStack.elements.size());
    frame.stackBase = stackSize;
    frame.entryStackDepth = stackSize;
    frame.startPC = pc;
    if (debugInfo) {
        frame.location = debugInfo->getSourceLocation(pc);
        const auto found = debugInfo->functions.find(functionName);
        if (found != debugInfo->functions.end()) frame.scope = found->second.scope;
    }
    callFrames.push_back(std::move(frame));
}

void BVMSimulator::popCallFrame() {
    if (callFrames.empty()) return;
    pc = callFrames.back().returnPC;
    callFrames.pop_back();
}

}  // namespace qel_debug
