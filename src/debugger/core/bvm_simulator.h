#pragma once
// The debugger's script machine: two stacks, the open IF branches, the program counter and the
// transaction fields, with one handler per opcode. It helps a person step through a contract; it is
// not a validating interpreter (signatures are never checked, OP_RETURN ends the run).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "debugger/stacks/stack_state.h"
#include "debugger/info/debug_info.h"

namespace qel_debug {

class DebugInfo;
struct ScopeDebugInfo;
class BreakpointManager;
class VariableInspector;
class ScopeInspector;
class ExpressionEvaluator;

enum class VMState : int32_t { Ready = 0, Running = 1, Paused = 2, Stepping = 3, Finished = 4, Error = 5 };

enum class VMEvent : int32_t {
    Started = 0,
    Paused = 1,
    Resumed = 2,
    StepCompleted = 3,
    BreakpointHit = 4,
    Finished = 5,
    Error = 6,
    InstructionExecuted = 7,
};

// One entered source function.
struct CallFrame {
    std::string functionName;
    uint32_t returnPC = 0;
    SourceLocation location;
    uint32_t stackBase = 0;
    uint32_t entryStackDepth = 0;
    uint32_t startPC = 0;
    uint32_t instructionCount = 0;
    std::shared_ptr<ScopeDebugInfo> scope;
    SourceLocation callLocation;  // an inlined copy's frame: the position of its call; line 0 otherwise
};

// A statement of a caller that begins where the helper it calls begins: in this turn of a loop its
// line has no code of its own, only the helper's. Depth 0 when no such statement begins at the pc.
struct CallerStatement {
    uint32_t depth = 0;  // the caller's frame, counted from 1
    uint32_t line = 0;
    std::string file;
};

// A breakpoint stop whose source line execution has not left yet.
struct BreakpointVisit {
    uint32_t line = 0;
    std::string file;  // empty for any file
    uint32_t depth = 0;  // call frames at the stop
    // The innermost frame's copy at the stop: a later call of the same helper from the next line is
    // another copy at the same depth, and a visit of its own.
    uint32_t frameStart = 0;
    // The pc where the statement of the line that the stop is in begins (UINT32_MAX before the first
    // one, at an OP_ELSE standing at the statement after an if): the same line begun again (the next
    // turn of an unrolled loop) is a visit of its own.
    uint32_t statement = UINT32_MAX;
};

// The fields of the spent transaction that OP_PUSH_META answers from.
struct TransactionData {
    uint32_t version = 1;
    uint32_t locktime = 0;
    uint32_t inputCount = 1;
    uint32_t outputCount = 1;
    std::vector<uint8_t> inputsHash;
    std::vector<uint8_t> unlockingInput;
    std::vector<uint8_t> outputsHash;
};

struct ExecutionStatistics {
    uint32_t totalInstructions = 0;
    uint32_t instructionsExecuted = 0;
    uint32_t maxStackDepth = 0;
    uint32_t maxCallDepth = 0;
};

// Text to integer as the small-number opcode names use it: base 16 after "0x", else base 10,
// reading stops at the first non-digit; no digit or out of range gives no value.
std::optional<int64_t> parseInteger(const std::string& text);
std::string integerToString(int64_t value);

class BVMSimulator {
public:
    using EventCallback = std::function<void(VMEvent, const std::string&)>;
    using UnaryFunction = std::function<int64_t(int64_t)>;
    using BinaryFunction = std::function<int64_t(int64_t, int64_t)>;
    using BinaryCheck = std::function<void(int64_t, int64_t)>;  // throws to refuse the operands
    using BinaryPredicate = std::function<bool(int64_t, int64_t)>;

    // With debug information, also creates the inspectors and enters the function that starts at pc 0.
    BVMSimulator(const std::vector<std::string>& instructions, std::shared_ptr<DebugInfo> debugInfo);

    // Set-up.
    void setInitialStacks(const StackState& main, const StackState& alt);
    // Restricts execution to [start, end) and moves the pc to start; throws on bad bounds.
    void setExecutionRange(uint32_t start, uint32_t end);
    void clearExecutionRange();
    void setTransactionData(const TransactionData& data);
    // No hexadecimal transaction format is defined: both read their input and answer false.
    bool loadTransactionFromFile(const std::string& path);
    bool loadTransactionFromHex(const std::string& text);
    void enableVariableInspection(bool enable);

    // Execution control. reset() and start() go back to the start of the range with the initial
    // stacks; run() stops before an instruction with a breakpoint; the steps stop after an
    // instruction, by source line (stepIn, stepOver) or call depth (stepOut).
    void reset();
    void start();
    void run();
    void pause();
    void resume();
    void stepIn();
    void stepOver();
    void stepOut();
    // Executes the instruction at the pc; false when nothing ran or an error was reported. Running out
    // of memory is no error of the script: std::bad_alloc goes on to the caller.
    bool executeInstruction();

    // The simulator's own pc breakpoints; the breakpoint manager's are asked after them.
    void addBreakpoint(uint32_t breakpointPC);
    void removeBreakpoint(uint32_t breakpointPC);
    bool hasBreakpoint(uint32_t breakpointPC) const;
    void clearBreakpoints();
    // Never inside a branch that is being skipped.
    bool shouldBreakAtPC(uint32_t breakpointPC) const;

    // Queries.
    SourceLocation getCurrentLocation() const;
    std::string getCurrentInstruction() const;
    CallFrame* getCurrentFrame();
    // Where the frame at that index (0 the outermost) stands: a caller at the call of the frame above
    // it, the innermost frame at the current location.
    SourceLocation getFrameLocation(size_t index) const;
    // The function copies whose code starts at the pc, the enclosing one first.
    std::pair<std::vector<FunctionCopy>::const_iterator, std::vector<FunctionCopy>::const_iterator> copiesStartingAt(
        uint32_t at) const;
    ExecutionStatistics getStatistics() const;
    bool shouldStopForStep() const;

    // An empty text gives false. Bare hexadecimal is a push; "OP_PUSHDATAn" takes the data after a
    // blank, or after its length digits.
    static bool parseInstruction(const std::string& text, std::string& opcode, std::string& operand);

    // Performs one opcode; every failure is a thrown std::runtime_error.
    void executeOpcode(const std::string& opcode, const std::string& operand);
    // False while any open IF branch is not taken.
    bool isCurrentlyExecuting() const;

    // Stack, flow and splice handlers.
    void op_push(const std::string& operand);
    void op_dup();
    void op_drop();
    void op_swap();
    void op_2drop();
    void op_2dup();
    void op_3dup();
    void op_over();
    void op_2over();
    void op_rot();
    void op_2rot();
    void op_2swap();
    void op_depth();
    void op_nip();
    void op_tuck();
    void op_ifdup();
    void op_pick(const std::string& operand);
    void op_roll(const std::string& operand);
    void op_toaltstack();
    void op_fromaltstack();
    void op_if();
    void op_notif();
    void op_else();
    void op_endif();
    void op_verify();
    void op_return();
    void op_cat();
    void op_split();
    void op_num2bin();
    void op_bin2num();
    void op_size();

    // Numeric frame: pop the operands, read them as numbers, check, apply, push the result.
    void applyUnaryNumericOp(const std::string& name, const UnaryFunction& function);
    void applyBinaryNumericOp(const std::string& name, const std::string& errorText, const BinaryCheck& check,
                              const BinaryFunction& function);
    void applyBinaryNumericOp(const std::string& name, const BinaryCheck& check, const BinaryFunction& function);
    void applyBinaryNumericOp(const std::string& name, const BinaryFunction& function);
    void applyBinaryNumericPredicate(const std::string& name, const BinaryPredicate& predicate);

    // Numeric, bitwise, digest and chain handlers.
    void op_add();
    void op_sub();
    void op_mul();
    void op_div();
    void op_mod();
    void op_neg();
    void op_abs();
    void op_inc();
    void op_dec();
    void op_lshift();
    void op_rshift();
    void op_min();
    void op_max();
    void op_numequal();
    void op_numnotequal();
    void op_lessthan();
    void op_greaterthan();
    void op_lessthanorequal();
    void op_greaterthanorequal();
    void op_within();
    void op_not();
    void op_0notequal();
    void op_and();
    void op_or();
    void op_bitand();
    void op_bitor();
    void op_bitxor();
    void op_invert();
    void op_equal();
    void op_ripemd160();
    void op_sha1();
    void op_sha256();
    void op_hash160();
    void op_hash256();
    void op_checksig(bool verify);
    void op_checkmultisig(bool verify);
    void op_push_meta();
    void op_partial_hash();

    void fireEvent(VMEvent event, const std::string& text);
    void setError(const std::string& text);
    // Enters a frame at the current pc.
    void pushCallFrame(const std::string& functionName, uint32_t returnPC);
    // Leaves the innermost frame: the pc moves to its return pc.
    void popCallFrame();

    std::vector<std::string> instructions;
    std::shared_ptr<DebugInfo> debugInfo;
    std::vector<FunctionCopy> functionCopies;  // every copy of every function, by start pc
    VMState state = VMState::Ready;
    uint32_t pc = 0;
    uint32_t instructionsExecuted = 0;
    StackState mainStack;
    StackState altStack;
    StackState initialMainStack;
    StackState initialAltStack;
    std::vector<CallFrame> callFrames;
    std::vector<uint32_t> pcBreakpoints;
    std::shared_ptr<BreakpointManager> breakpointManager;
    EventCallback eventCallback;
    int32_t stepMode = 0;
    std::shared_ptr<VariableInspector> variableInspector;
    std::shared_ptr<ScopeInspector> scopeInspector;
    std::shared_ptr<ExpressionEvaluator> expressionEvaluator;
    uint32_t stepStartLine = 0;
    std::string stepStartFile;  // the file of stepStartLine; empty for any
    uint32_t stepStartDepth = 0;
    uint32_t stepStartFrame = 0;  // the start pc of the innermost frame's copy where the step began
    uint32_t stepStartStatement = UINT32_MAX;  // the statement of the step's line it began in
    std::vector<bool> conditionStack;
    std::string errorMessage;
    uint32_t maxStackDepth = 0;
    uint32_t maxCallDepth = 0;
    std::optional<TransactionData> transactionData;
    bool hasExecutionRange = false;
    uint32_t executionRangeStart = 0;
    uint32_t executionRangeEnd = 0;
    // The breakpoint stops whose line execution has not left yet, the outermost first: each later
    // one stopped inside a call made from the line of the one before.
    std::vector<BreakpointVisit> breakpointVisits;
    // The last breakpoint test stopped for a caller's statement rather than for the pc's own line.
    CallerStatement callerHit;
    // The stop stands at that caller's statement: a step over from it steps over the caller's line.
    CallerStatement callerStop;

private:
    void createInspectors();
    // End of execution: the range end when a range is set, else the size of the list.
    uint32_t executionEnd() const;
    // Source line of a pc; 0 without debug information or mapping.
    uint32_t lineAt(uint32_t at) const;
    std::string fileAt(uint32_t at) const;
    // Whether the pc stands on that line of that file (of any file when either side has none).
    bool onLine(uint32_t at, uint32_t line, const std::string& file) const;
    // Enters a frame for each copy that starts at the pc and has none yet.
    void enterFunctionsAt(uint32_t at);
    // Replaces the frames by those of the code that starts at the pc: the start of the range.
    void enterStartFrames();
    // Leaves the innermost frames whose copy's code no longer holds the pc.
    void leaveFunctionsAt(uint32_t at);
    // The breakpoint test of the pc, run and steps alike: false on the rest of the line of a
    // breakpoint stop (which stays one visit, counted once), until the pc leaves that line at the
    // stop's call depth or above (a helper called from the line is part of the visit).
    bool breakpointDue();
    // A breakpoint stop at the pc: the rest of its line is passed over when execution goes on.
    void holdBreakpointLine();
    void beginStep(int32_t mode, bool recordLine);
    void stopStep(VMEvent event, const std::string& text);
    // The stop rule of a step of that mode at the pc; the steps pass their own mode, since start()
    // clears `stepMode` when a step begins a fresh run.
    bool stepRuleHolds(int32_t mode) const;
    bool onStepStartLine() const;
    // The start pc of the innermost call frame's copy (0 outside every call).
    uint32_t innermostFrameStart() const;
    // Whether the run is still inside the copy that was innermost at `depth` frames, starting at `frameStart`.
    bool inFrameCopy(uint32_t depth, uint32_t frameStart) const;
    // The pc of the statement of `line` that the pc belongs to, begun at or before it in the innermost
    // frame's copy; UINT32_MAX when none, or when that statement begins after the pc.
    uint32_t statementOf(uint32_t line, const std::string& file) const;
    // The start of a copy inlined in the innermost frame's copy (which starts at `frameStart`) that
    // holds the pc `at`; UINT32_MAX when none does.
    uint32_t nestedCopyStart(uint32_t at, uint32_t frameStart) const;
    // The first pc of the copy inlined in the frame that ends at the record's pc, when the record is
    // one of that copy's (its last statement, emitting nothing); UINT32_MAX otherwise.
    uint32_t copyEndingWith(const std::vector<PlaceRecord>& records, std::vector<PlaceRecord>::const_iterator record,
                            uint32_t frameStart) const;
    // Whether a statement of `line` begins at the pc.
    bool statementBeginsAt(uint32_t line, const std::string& file) const;
    // The caller's statement that begins at the pc, where the frames above it begin, when its line has
    // no code of its own before its next statement of that line.
    CallerStatement callerStatementHere() const;
    // A step over from the caller's statement that began where it stopped: another turn of that line
    // begins here in the same caller's copy.
    bool nextTurnOfStepLine() const;
    // After an instruction of a line step: once the step's rule holds (the pc has left the step's
    // line), stops there (at a breakpoint as a hit, else with `completed`) and returns true.
    bool stopStepOnNewLine(int32_t mode, const std::string& completed);
    void finishStep();
    // After an instruction of a step: true when the run has ended (OP_RETURN, an error, or the pc
    // past the end of the range or the script, which finishes the step); nothing may run or stop
    // after that.
    bool stepReachedEnd();
    // Runs the next instruction of a step; false once the step is over (its end, an error, OP_RETURN).
    bool advanceStep();
};

}  // namespace qel_debug
