#include "debugger/core/bvm_simulator.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>

#include "debugger/inspect/expression_evaluator.h"
#include "debugger/inspect/scope_inspector.h"
#include "debugger/inspect/variable_inspector.h"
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
    functionCopies = this->debugInfo->getFunctionCopies();
    createInspectors();
    if (this->instructions.empty()) return;
    enterFunctionsAt(0);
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
    // The frames follow the pc: those entered for the code at pc 0 belong to another function.
    enterStartFrames();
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

std::string BVMSimulator::fileAt(uint32_t at) const { return debugInfo ? debugInfo->getSourceLocation(at).file : ""; }

bool BVMSimulator::onLine(uint32_t at, uint32_t line, const std::string& file) const {
    const SourceLocation location = debugInfo ? debugInfo->getSourceLocation(at) : SourceLocation{};
    // An imported file's line 4 is not the source file's line 4; a side without a file is any file.
    return location.line == line && (file.empty() || location.file.empty() || location.file == file);
}

std::pair<std::vector<FunctionCopy>::const_iterator, std::vector<FunctionCopy>::const_iterator>
BVMSimulator::copiesStartingAt(uint32_t at) const {
    return std::equal_range(functionCopies.begin(), functionCopies.end(), FunctionCopy{nullptr, at, 0, nullptr},
                            [](const FunctionCopy& a, const FunctionCopy& b) { return a.startPC < b.startPC; });
}

void BVMSimulator::enterFunctionsAt(uint32_t at) {
    const auto [first, last] = copiesStartingAt(at);
    // The copies are ordered enclosing first, so the innermost frame ends on top.
    for (auto copy = first; copy != last; ++copy) {
        const std::string& name = copy->function->name;
        const bool alreadyIn = std::any_of(callFrames.begin(), callFrames.end(), [&](const CallFrame& frame) {
            return frame.functionName == name && frame.startPC == at;
        });
        if (alreadyIn) continue;
        const auto size = static_cast<uint32_t>(instructions.size());
        pushCallFrame(name, std::min(copy->endPC, size));
        if (copy->scope) {
            callFrames.back().scope = copy->scope;
            callFrames.back().callLocation = copy->scope->callLocation;
        }
    }
}

void BVMSimulator::leaveFunctionsAt(uint32_t at) {
    while (!callFrames.empty()) {
        const CallFrame& top = callFrames.back();
        // Only a frame entered for a copy is left here, once the pc is past that copy's code.
        const auto [first, last] = copiesStartingAt(top.startPC);
        const bool leaving = std::any_of(first, last, [&](const FunctionCopy& copy) {
            return copy.function->name == top.functionName && (at < copy.startPC || at >= copy.endPC);
        });
        if (!leaving) return;
        callFrames.pop_back();
    }
}

void BVMSimulator::reset() {
    pc = hasExecutionRange ? executionRangeStart : 0;
    instructionsExecuted = 0;
    state = VMState::Ready;
    stepMode = 0;
    errorMessage.clear();
    breakpointVisits.clear();
    callerHit = CallerStatement{};
    callerStop = CallerStatement{};
    mainStack = initialMainStack;
    altStack = initialAltStack;
    conditionStack.clear();
    if (variableInspector) variableInspector->clearFailure();
    maxStackDepth = 0;
    maxCallDepth = 0;
    enterStartFrames();
}

void BVMSimulator::enterStartFrames() {
    callFrames.clear();
    if (!debugInfo || pc >= instructions.size()) return;
    enterFunctionsAt(pc);
    // A helper chosen on its own runs without the code around it: a caller whose copy holds the
    // chosen one never runs, so the chosen copy's frame is the outermost.
    if (hasExecutionRange) {
        const auto chosen = std::find_if(callFrames.begin(), callFrames.end(), [&](const CallFrame& frame) {
            return frame.returnPC == executionRangeEnd;
        });
        if (chosen != callFrames.end()) callFrames.erase(callFrames.begin(), chosen);
    }
    // The frame a chosen function begins with returns at the end of its range.
    if (hasExecutionRange && !callFrames.empty()) callFrames.front().returnPC = executionRangeEnd;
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
    const bool finishedBefore = state == VMState::Finished;
    // What a failing check takes off the stack, so that the variable views read the names where it
    // found them.
    const size_t heightBefore = mainStack.elements.size();
    std::vector<StackElement> checked;
    try {
        if (!parseInstruction(text, opcode, operand)) {
            setError("Failed to parse instruction: " + text);
            return false;
        }
        if (variableInspector) {
            const bool pair = opcode == "OP_EQUALVERIFY" || opcode == "OP_NUMEQUALVERIFY";
            const size_t operands = pair ? 2 : opcode == "OP_VERIFY" ? 1 : 0;
            if (operands <= heightBefore) checked.assign(mainStack.elements.end() - operands, mainStack.elements.end());
        }
        executeOpcode(opcode, operand);
        const bool endedRun = !finishedBefore && state == VMState::Finished;  // OP_RETURN

        ++instructionsExecuted;
        maxStackDepth = std::max(maxStackDepth, static_cast<uint32_t>(mainStack.elements.size()));
        maxCallDepth = std::max(maxCallDepth, static_cast<uint32_t>(callFrames.size()));
        if (!callFrames.empty()) ++callFrames.back().instructionCount;

        ++pc;
        // Frames follow the code: those whose copy the pc has left end, those whose copy starts
        // here begin. Code past the end of what runs (the next function after the chosen one) is
        // never entered, and an instruction that ended the run leaves the frames where it ran.
        if (debugInfo && !endedRun) {
            leaveFunctionsAt(pc);
            if (pc < executionEnd()) enterFunctionsAt(pc);
        }

        fireEvent(VMEvent::InstructionExecuted, opcode);
        return true;
    } catch (const std::bad_alloc&) {
        // Not a failure of the script: the session cannot go on, and ends.
        throw;
    } catch (const std::exception& e) {
        if (variableInspector) {
            std::optional<StackState> found;
            // An instruction that failed before taking anything left the stack as it found it.
            if (mainStack.elements.size() == heightBefore) {
                found = mainStack;
            } else if (!checked.empty() && mainStack.elements.size() + checked.size() == heightBefore) {
                found = mainStack;
                for (auto& element : checked) found->push(std::move(element));
            }
            variableInspector->setFailure(pc, std::move(found));
        }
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
    if (!isCurrentlyExecuting()) return false;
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

SourceLocation BVMSimulator::getFrameLocation(size_t index) const {
    if (index >= callFrames.size()) return SourceLocation{};
    // The innermost frame stands where execution stands; where it began may be a line of a helper
    // that was inlined at its first pc and has returned since.
    if (index + 1 == callFrames.size()) return getCurrentLocation();
    // A caller stands at the call of the frame above it.
    if (callFrames[index + 1].callLocation.line != 0) return callFrames[index + 1].callLocation;
    return callFrames[index].location;
}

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
    callerStop = CallerStatement{};
    fireEvent(VMEvent::Resumed, "VM resumed");

    while (state == VMState::Running) {
        if (pc >= executionEnd()) break;
        if (breakpointDue()) {
            state = VMState::Paused;
            holdBreakpointLine();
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

bool BVMSimulator::breakpointDue() {
    // The rest of the line of a breakpoint stop belongs to that visit: it is neither stopped at nor
    // counted again. A helper called from that line is part of the visit too: its own lines are
    // tested (a stop there is a visit inside the first), and the line's code after the call still
    // belongs to the first visit. Code of a branch that is not taken does not run: it neither stops
    // nor ends a visit.
    callerHit = CallerStatement{};
    if (!isCurrentlyExecuting()) return false;
    const CallerStatement caller = callerStatementHere();
    while (!breakpointVisits.empty()) {
        BreakpointVisit& visit = breakpointVisits.back();
        const bool inVisitFrame = inFrameCopy(visit.depth, visit.frameStart);
        if (inVisitFrame && caller.depth == visit.depth && caller.line == visit.line) {
            // The caller's line begins again (the next turn), or this is the stop's own statement.
            if (visit.statement == pc) return false;
            breakpointVisits.pop_back();
            continue;
        }
        if (inVisitFrame && onLine(pc, visit.line, visit.file)) {
            const bool begins = callFrames.size() == visit.depth && statementBeginsAt(visit.line, visit.file);
            // The statement a stop before the first one runs into is that stop's own.
            if (begins && visit.statement == UINT32_MAX) visit.statement = pc;
            if (!begins || visit.statement == pc) return false;
            breakpointVisits.pop_back();
            continue;
        }
        // A helper called from the visit's line belongs to the visit; one called from a line nested
        // in it (a branch of the if on that line) ended it.
        if (inVisitFrame && callFrames.size() > visit.depth) {
            const uint32_t callLine = callFrames[visit.depth].callLocation.line;
            if (callLine == 0 || callLine == visit.line) break;
        }
        breakpointVisits.pop_back();
    }
    if (shouldBreakAtPC(pc)) return true;
    if (caller.depth != 0 && breakpointManager && breakpointManager->shouldBreakAtStatement(caller.line, *this)) {
        callerHit = caller;
        return true;
    }
    return false;
}

void BVMSimulator::holdBreakpointLine() {
    if (callerHit.depth != 0) {
        // The visit is the caller's statement; the helper it calls belongs to it.
        const uint32_t depth = callerHit.depth;
        while (!breakpointVisits.empty() && breakpointVisits.back().depth >= depth) breakpointVisits.pop_back();
        breakpointVisits.push_back(
            BreakpointVisit{callerHit.line, callerHit.file, depth, callFrames[depth - 1].startPC, pc});
        callerStop = callerHit;
        callerHit = CallerStatement{};
        return;
    }
    callerStop = CallerStatement{};
    const auto depth = static_cast<uint32_t>(callFrames.size());
    // A stop at the depth of an earlier visit, or above it, ends that visit.
    while (!breakpointVisits.empty() && breakpointVisits.back().depth >= depth) breakpointVisits.pop_back();
    const SourceLocation here = getCurrentLocation();
    const uint32_t frameStart = innermostFrameStart();
    breakpointVisits.push_back(
        BreakpointVisit{here.line, here.file, depth, frameStart, statementOf(here.line, here.file)});
}

void BVMSimulator::beginStep(int32_t mode, bool recordLine) {
    stepMode = mode;
    if (recordLine) {
        stepStartLine = lineAt(pc);
        stepStartFile = fileAt(pc);
    }
    stepStartDepth = static_cast<uint32_t>(callFrames.size());
    stepStartFrame = innermostFrameStart();
    stepStartStatement = recordLine ? statementOf(stepStartLine, stepStartFile) : UINT32_MAX;
    // Stopped at a caller's statement whose turn runs only the helper it calls: a step over passes
    // that turn of the caller's line.
    if (mode == kStepOver && recordLine && callerStop.depth != 0 && callerStop.depth <= callFrames.size()) {
        stepStartLine = callerStop.line;
        stepStartFile = callerStop.file;
        stepStartDepth = callerStop.depth;
        stepStartFrame = callFrames[callerStop.depth - 1].startPC;
        stepStartStatement = pc;
    }
    callerStop = CallerStatement{};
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
    const bool hit = breakpointDue();
    if (!stepRuleHolds(mode)) return false;
    if (hit) {
        holdBreakpointLine();
        stopStep(VMEvent::BreakpointHit, "命中断点");
    } else {
        stopStep(VMEvent::StepCompleted, completed);
    }
    return true;
}

bool BVMSimulator::advanceStep() {
    if (pc >= executionEnd()) {
        if (state == VMState::Stepping) finishStep();
        return false;
    }
    return executeInstruction() && !stepReachedEnd();
}

bool BVMSimulator::stepReachedEnd() {
    // OP_RETURN finished the program, or an instruction failed: nothing more runs.
    if (state != VMState::Stepping) return true;
    // Past the end of the chosen function (or of the script) nothing runs, and nothing stops there.
    if (pc >= executionEnd()) {
        finishStep();
        return true;
    }
    return false;
}

void BVMSimulator::stepIn() {
    beginStep(kStepIn, true);
    while (advanceStep()) {
        // A branch that is being skipped is walked through, never stopped in.
        if (!isCurrentlyExecuting()) continue;
        if (stopStepOnNewLine(kStepIn, "单步进入（逐行）完成")) return;
    }
}

void BVMSimulator::stepOver() {
    beginStep(kStepOver, true);
    while (advanceStep()) {
        // Inside a deeper call nothing is tested, breakpoints included; nor inside a skipped branch.
        // Where the step's line begins again with the helper it calls (the next turn of a loop), the
        // step stops there.
        if (!isCurrentlyExecuting()) continue;
        if (callFrames.size() > stepStartDepth) {
            if (!nextTurnOfStepLine()) continue;
            const CallerStatement turn = callerStatementHere();
            if (breakpointDue()) {
                holdBreakpointLine();
                stopStep(VMEvent::BreakpointHit, "命中断点");
            } else {
                callerStop = turn;
                stopStep(VMEvent::StepCompleted, "单步跳过完成");
            }
            return;
        }
        if (stopStepOnNewLine(kStepOver, "单步跳过完成")) return;
    }
}

void BVMSimulator::stepOut() {
    beginStep(kStepOut, false);
    bool leftFrame = false;
    while (advanceStep()) {
        // Once out of the frame, the step ends at the first instruction that is not skipped.
        leftFrame = leftFrame || stepRuleHolds(kStepOut);
        if (!isCurrentlyExecuting()) continue;
        // Where the step ends on a breakpoint's line, that stop is the breakpoint's visit, as for the
        // other steps: it counts once and a continue from there goes on.
        const bool hit = breakpointDue();
        if (leftFrame && !hit) {
            stopStep(VMEvent::StepCompleted, "Step out completed");
            return;
        }
        if (hit) {
            holdBreakpointLine();
            stopStep(VMEvent::BreakpointHit, "Breakpoint hit");
            return;
        }
    }
}

uint32_t BVMSimulator::innermostFrameStart() const { return callFrames.empty() ? 0 : callFrames.back().startPC; }

bool BVMSimulator::inFrameCopy(uint32_t depth, uint32_t frameStart) const {
    return callFrames.size() >= depth && (depth == 0 || callFrames[depth - 1].startPC == frameStart);
}

bool BVMSimulator::onStepStartLine() const {
    // The same helper called again from the next line runs the same line in a copy of its own: that
    // is a new line to a step.
    const bool startFrame = inFrameCopy(stepStartDepth, stepStartFrame);
    if (!startFrame || !onLine(pc, stepStartLine, stepStartFile)) return false;
    // The next turn of an unrolled loop begins the line again.
    return stepStartStatement == UINT32_MAX || callFrames.size() != stepStartDepth || pc == stepStartStatement ||
           !statementBeginsAt(stepStartLine, stepStartFile);
}

uint32_t BVMSimulator::statementOf(uint32_t line, const std::string& file) const {
    if (!debugInfo || line == 0) return UINT32_MAX;
    const auto& records = debugInfo->placeRecords;
    const uint32_t frameStart = innermostFrameStart();
    auto at = std::upper_bound(records.begin(), records.end(), pc,
                               [](uint32_t value, const PlaceRecord& record) { return value < record.pc; });
    while (at != records.begin()) {
        --at;
        if (at->pc < frameStart) break;
        if (at->line == 0) continue;
        // A helper's copy inlined in this frame, called from the line, has statements of its own.
        // The records at its first pc before the copy's entry record are the caller's statement's.
        // Its last statement may stand at its end, the pc the caller goes on at.
        uint32_t nested = nestedCopyStart(at->pc, frameStart);
        if (nested == UINT32_MAX) nested = copyEndingWith(records, at, frameStart);
        if (nested != UINT32_MAX) {
            auto entry = std::lower_bound(records.begin(), at, nested,
                                          [](const PlaceRecord& record, uint32_t value) { return record.pc < value; });
            while (entry != at && entry->pc == nested && entry->base >= 0) ++entry;
            if (entry->pc != nested || entry->base < 0) {
                at = entry;
                continue;
            }
        }
        if (at->line == line && onLine(at->pc, line, file)) return at->pc;
        // An earlier line began since (the if before the line in this turn of a loop): the pc comes
        // before the line's statement, as what closes that if does. A later line is a statement nested
        // in this one (a branch of an if that closes at its own line).
        if (at->line < line) break;
    }
    return UINT32_MAX;
}

uint32_t BVMSimulator::nestedCopyStart(uint32_t at, uint32_t frameStart) const {
    auto copy = std::upper_bound(functionCopies.begin(), functionCopies.end(), at,
                                 [](uint32_t value, const FunctionCopy& c) { return value < c.startPC; });
    while (copy != functionCopies.begin()) {
        --copy;
        if (copy->startPC <= frameStart) break;
        if (copy->endPC > at) return copy->startPC;
    }
    return UINT32_MAX;
}

uint32_t BVMSimulator::copyEndingWith(const std::vector<PlaceRecord>& records,
                                      std::vector<PlaceRecord>::const_iterator record, uint32_t frameStart) const {
    // The outermost copy inside the frame that ends where the record stands: of those begun after the
    // frame and by the record's pc, the first to begin.
    uint32_t start = UINT32_MAX;
    auto copy = std::upper_bound(functionCopies.begin(), functionCopies.end(), record->pc,
                                 [](uint32_t value, const FunctionCopy& c) { return value < c.startPC; });
    while (copy != functionCopies.begin()) {
        --copy;
        if (copy->startPC <= frameStart) break;
        if (copy->endPC == record->pc) start = copy->startPC;
    }
    if (start == UINT32_MAX) return UINT32_MAX;
    // The record is the copy's when its base chain reaches an entry without leaving the copy's pcs; the
    // caller's records there are based on the caller's from before the call.
    const PlaceRecord* at = &*record;
    while (at->base >= 0) {
        const PlaceRecord& base = records[static_cast<size_t>(at->base)];
        if (base.pc < start) return UINT32_MAX;
        at = &base;
    }
    return at->pc >= start ? start : UINT32_MAX;
}

bool BVMSimulator::statementBeginsAt(uint32_t line, const std::string& file) const {
    if (!debugInfo) return false;
    const auto& records = debugInfo->placeRecords;
    auto at = std::lower_bound(records.begin(), records.end(), pc,
                               [](const PlaceRecord& record, uint32_t value) { return record.pc < value; });
    for (; at != records.end() && at->pc == pc; ++at) {
        if (at->line == line && onLine(pc, line, file)) return true;
    }
    return false;
}

CallerStatement BVMSimulator::callerStatementHere() const {
    if (!debugInfo || callFrames.size() < 2 || callFrames.back().startPC != pc) return {};
    // The frames that begin here stand on their caller's.
    size_t caller = callFrames.size();
    while (caller > 0 && callFrames[caller - 1].startPC == pc) --caller;
    if (caller == 0) return {};
    const auto& records = debugInfo->placeRecords;
    auto at = std::lower_bound(records.begin(), records.end(), pc,
                               [](const PlaceRecord& record, uint32_t value) { return record.pc < value; });
    // The first copy entered here names its caller's record at the call.
    for (; at != records.end() && at->pc == pc && (at->base >= 0 || at->outer < 0); ++at) {}
    if (at == records.end() || at->pc != pc || static_cast<size_t>(at->outer) >= records.size()) return {};
    // The statement's own record, where the call's record at the same pc follows it.
    auto call = static_cast<size_t>(at->outer);
    const auto earlierHere = [&](int32_t base) {
        return base >= 0 && static_cast<size_t>(base) < call && records[static_cast<size_t>(base)].pc == pc;
    };
    while (records[call].line == 0 && earlierHere(records[call].base)) call = static_cast<size_t>(records[call].base);
    const PlaceRecord& statement = records[call];
    const CallFrame& frame = callFrames[caller - 1];
    const std::string file = frame.scope ? frame.scope->location.file : std::string();
    if (statement.pc != pc || statement.line == 0 || !debugInfo->isSourceFile(file)) return {};
    // Code of the line that follows in this statement (after the call) is the line's own: the line
    // stops there, not here.
    const auto pcs = debugInfo->lineToPC.find(statement.line);
    if (pcs != debugInfo->lineToPC.end()) {
        auto own = std::lower_bound(pcs->second.begin(), pcs->second.end(), pc);
        while (own != pcs->second.end() && !debugInfo->isSourceFile(fileAt(*own))) ++own;
        if (own != pcs->second.end()) {
            const auto next = std::find_if(at, records.end(), [&](const PlaceRecord& record) {
                return record.pc > *own || (record.pc > pc && record.line == statement.line);
            });
            if (next == records.end() || next->pc > *own) return {};
        }
    }
    return CallerStatement{static_cast<uint32_t>(caller), statement.line, file};
}

bool BVMSimulator::nextTurnOfStepLine() const {
    const CallerStatement turn = callerStatementHere();
    const bool sameFile = turn.file.empty() || stepStartFile.empty() || turn.file == stepStartFile;
    return turn.depth != 0 && turn.depth == stepStartDepth && turn.line == stepStartLine && sameFile &&
           inFrameCopy(stepStartDepth, stepStartFrame) && pc != stepStartStatement;
}

bool BVMSimulator::shouldStopForStep() const { return stepRuleHolds(stepMode); }

bool BVMSimulator::stepRuleHolds(int32_t mode) const {
    const auto depth = static_cast<uint32_t>(callFrames.size());
    switch (mode) {
        case kStepIn: return !onStepStartLine();
        case kStepOver: return depth <= stepStartDepth && !onStepStartLine();
        // Out of the frame also where the next call at its depth begins right where it returns
        // (`_dbl(_dbl(x))`, two calls in a row): the frame the step began in is gone.
        case kStepOut: return depth < stepStartDepth || !inFrameCopy(stepStartDepth, stepStartFrame);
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
