#pragma once
// The debugger's interactive console: reads one command line at a time, dispatches it through a
// table of command words, drives the simulator and the breakpoint table, shows stacks, variables,
// code and transaction fields, and reports what the simulator tells it through its event callback.
// Texts come in Chinese (language 0, the default) or English (1). Input and output are streams
// (standard input and output unless a test gives its own), each printed line flushed.

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "debugger/core/breakpoint_manager.h"
#include "debugger/core/bvm_simulator.h"
#include "debugger/info/debug_info.h"

namespace qel_debug {

class VariableInspector;
class ScopeInspector;
class ExpressionEvaluator;
struct VariableValue;

class CLIDebugger {
public:
    using CommandHandler = std::function<void(const std::vector<std::string>&)>;
    using CommandMap = std::map<std::string, CommandHandler>;

    enum class StackSelection : int32_t { MainOnly = 0, AltOnly = 1, BothStacks = 2 };
    enum class StackViewMode : int32_t { FullView = 0, NearView = 1, RangeView = 2 };

    // What the stack view shows. Positions count from the bottom of a stack (0 = bottom).
    struct StackViewOptions {
        StackSelection stacks = StackSelection::BothStacks;
        StackViewMode mode = StackViewMode::FullView;
        uint32_t nearHeight = 0;
        uint32_t nearContext = 0;
        uint32_t rangeA = 0;
        uint32_t rangeB = 0;
    };

    // Installs the console's event handler as the simulator's callback, replacing any earlier one.
    // The simulator and the breakpoint manager must be given (std::invalid_argument otherwise); the
    // debug record may be null, which the views treat as a record without source positions.
    CLIDebugger(std::shared_ptr<BVMSimulator> simulator, std::shared_ptr<BreakpointManager> breakpointManager,
                std::shared_ptr<DebugInfo> debugInfo, std::istream& input = std::cin, std::ostream& output = std::cout);
    // Takes the event handler out of the simulator, which may outlive the console.
    ~CLIDebugger();
    CLIDebugger(const CLIDebugger&) = delete;
    CLIDebugger& operator=(const CLIDebugger&) = delete;

    // Banner, source loading, hint, then the read-eval loop until quit or end of input.
    void run();
    void replLoop();
    // One trimmed line; an empty text, and the loop stopped, at end of input.
    std::string readCommand();
    void handleCommand(const std::string& line);
    // Words separated by white space; no quoting.
    static std::vector<std::string> parseArgs(const std::string& text);
    CommandMap buildCommandMap();

    bool loadSourceFile(const std::string& path);
    // Replaces the source lines with the file's; false, and nothing changed, when it cannot be read.
    bool readSourceLines(const std::string& path);
    bool setSourceFile(const std::string& path);
    // The lines of the source file around `line` with "=> " on it.
    void showSourceContext(uint32_t line, uint32_t context);
    // The same in the file a location names: the source file or an imported one.
    void showSourceContext(const std::string& file, uint32_t line, uint32_t context);

    // Console commands.
    void cmdHelp(const std::vector<std::string>& args);
    void cmdQuit(const std::vector<std::string>& args);
    void cmdClear(const std::vector<std::string>& args);
    void cmdLanguage(const std::vector<std::string>& args);
    void cmdList(const std::vector<std::string>& args);
    // The language a typed code names, compared lower-cased: 1 for "en" and "english", 0 for "zh",
    // "cn", "zh-cn" and "chinese", nothing for any other code. The start-up's prompt reads it too.
    static std::optional<int32_t> languageOfCode(const std::string& code);

    // Execution and breakpoint commands.
    void cmdRun(const std::vector<std::string>& args);
    void cmdReset(const std::vector<std::string>& args);
    void cmdContinue(const std::vector<std::string>& args);
    void cmdStepIn(const std::vector<std::string>& args);
    void cmdStepOver(const std::vector<std::string>& args);
    void cmdStepOut(const std::vector<std::string>& args);
    void cmdPause(const std::vector<std::string>& args);
    void cmdBreak(const std::vector<std::string>& args);
    void cmdDelete(const std::vector<std::string>& args);
    void cmdDisable(const std::vector<std::string>& args);
    void cmdEnable(const std::vector<std::string>& args);

    // Views.
    void cmdStack(const std::vector<std::string>& args);
    void showStackState(const StackViewOptions& options);
    void showStackState();
    void cmdInfo(const std::vector<std::string>& args);
    void cmdLocals(const std::vector<std::string>& args);
    void showVariables(const std::vector<VariableValue>& variables, const std::string& title);
    void cmdPrint(const std::vector<std::string>& args);
    void cmdBytecode(const std::vector<std::string>& args);
    // contextSize 0 lists the whole program (or the whole execution range).
    void showBytecode(uint32_t contextSize);
    void showCallStack();
    void cmdBacktrace(const std::vector<std::string>& args);
    void showBreakpoints();
    void cmdInfoBreakpoints(const std::vector<std::string>& args);
    void showCurrentLocation();
    // True when the whole text is one decimal number; the low 32 bits are kept.
    static bool parseSizeT(const std::string& text, uint32_t& out);

    // Transaction data.
    void cmdSetTxFile(const std::vector<std::string>& args);
    void cmdShowTx(const std::vector<std::string>& args);
    // Decimal, or hexadecimal after "0x"; trailing characters are ignored; 2^32 or more fails.
    static bool parseUint32(const std::string& text, uint32_t& out);
    // The four bytes, least significant first, as eight lowercase hex digits (no line end).
    void printUint32AsHexBytes(uint32_t value);
    void printHexBytes(const std::vector<uint8_t>& bytes);

    std::shared_ptr<BVMSimulator> simulator;
    std::shared_ptr<BreakpointManager> breakpointManager;
    std::shared_ptr<DebugInfo> debugInfo;
    std::string prompt = "(qel-debug) ";
    std::string sourceFile;
    std::vector<std::string> sourceLines;
    bool running = true;
    bool showLocationOnStop = true;
    int32_t language = 0;  // 0 Chinese, 1 English
    std::vector<std::string> commandHistory;
    uint32_t historyIndex = 0;

private:
    void onSimulatorEvent(VMEvent event, const std::string& text);
    // Says that the program has finished when it has (true), for the step commands and the views of
    // the current place (call stack, source, scope, variables).
    bool reportFinished();
    void showLinesAround(const std::vector<std::string>& lines, uint32_t line, uint32_t context);
    // Whether a location's file is the source being debugged (always, without a record).
    bool isSourceFile(const std::string& file) const;
    // An imported file's name as shown: relative to the working folder when it lies below it.
    std::string displayFile(const std::string& file) const;
    // A location as shown: its text, with the file as displayFile gives it.
    std::string describeLocation(SourceLocation location) const;
    // Picks the text of the current language.
    const char* say(const char* chinese, const char* english) const;
    // Writes a text and a line end, then flushes.
    void line(const std::string& text);
    // The simulator's inspectors; stand-ins over the console's record when the simulator has none.
    VariableInspector& variables();
    ScopeInspector& scopes();
    ExpressionEvaluator& evaluator();
    void makeStandInInspectors();
    std::string sourceFileName() const;
    // The handler of delete, disable and enable: usage, id parsing, the manager call and its texts.
    void editBreakpoint(const std::vector<std::string>& args, const char* usageChinese, const char* usageEnglish,
                        bool (BreakpointManager::*operation)(uint32_t), const char* doneChinese,
                        const char* doneEnglish);
    void showStack(const StackState& stack, const char* titleChinese, const char* titleEnglish,
                   const StackViewOptions& options);

    std::istream& input;
    std::ostream& output;
    std::shared_ptr<VariableInspector> standInVariables;
    std::shared_ptr<ScopeInspector> standInScopes;
    std::shared_ptr<ExpressionEvaluator> standInEvaluator;
    std::map<std::string, std::vector<std::string>> importedLines;  // by file, empty when unreadable
    mutable std::map<std::string, bool> sourceFileAnswers;           // isSourceFile by file
};

}  // namespace qel_debug
