/*
 * Runs an interactive debugging console over a simulator. run prints a banner, loads the main
 * source's lines when the debug record names a file, then reads commands line by line until quit
 * or end of input. Each line is split on blanks, and its lowercased first word is looked up in a
 * table mapping every alias to a handler. Handlers check the simulator's state before asking it to
 * run, step, pause or reset. The simulator reports stops through a callback the constructor
 * installs and the destructor removes. Messages come in two languages, and imported files are read
 * and cached when first listed.
 */
#include "debugger/cli/cli_debugger.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "debugger/cli/cli_debugger_text.h"
#include "debugger/inspect/expression_evaluator.h"
#include "debugger/inspect/scope_inspector.h"
#include "debugger/cli/transaction_file.h"
#include "debugger/inspect/variable_inspector.h"
#include "support/file_names.h"
#include "support/qel_strings.h"

namespace qel_debug {

using qel::strings::isBlank;
using qel::strings::trimBlanks;

namespace {

// History keeps the 100 most recent non-empty commands; the 101st drops the oldest.
constexpr size_t kHistoryLimit = 100;

}  // namespace

// Throws when the simulator or the breakpoint manager is null, since commands dereference both
// without checking. debugInfo may be null, and each use of it here tests it first.
CLIDebugger::CLIDebugger(std::shared_ptr<BVMSimulator> simulator, std::shared_ptr<BreakpointManager> breakpointManager,
                         std::shared_ptr<DebugInfo> debugInfo, std::istream& input, std::ostream& output)
    : simulator(std::move(simulator)),
      breakpointManager(std::move(breakpointManager)),
      debugInfo(std::move(debugInfo)),
      input(input),
      output(output) {
    if (!this->simulator || !this->breakpointManager) {
        throw std::invalid_argument("the debugger console needs a simulator and a breakpoint manager");
    }
    // The callback captures this, so the simulator must not call it once the console is gone.
    this->simulator->eventCallback = [this](VMEvent event, const std::string& text) { onSimulatorEvent(event, text); };
}

// Cleared so that a simulator kept alive by another shared owner never calls into a destroyed
// console.
CLIDebugger::~CLIDebugger() { simulator->eventCallback = nullptr; }

// Language 1 selects English; 0 and any other value select Chinese.
const char* CLIDebugger::say(const char* chinese, const char* english) const {
    return language == 1 ? english : chinese;
}

// Flushes after each line so that messages printed from simulator events appear before the next
// prompt waits for input.
void CLIDebugger::line(const std::string& text) {
    output << text << '\n';
    output.flush();
}

// Empty when there is no debug record. In that case run loads no source and line breakpoints are
// set against an empty file name.
std::string CLIDebugger::sourceFileName() const { return debugInfo ? debugInfo->sourceFile : std::string(); }

// ---- loop ----

void CLIDebugger::run() {
    line("=====================================");
    line("  OSTREL_Compiler Debugger v1.0");
    line("=====================================");
    const std::string file = sourceFileName();
    if (!file.empty()) {
        line(say("加载: ", "Load: ") + file);
        // The result is ignored. On failure sourceLines keeps what it held, and if that is
        // nothing, listings of the main file print the not-loaded notice.
        readSourceLines(file);
    }
    line(say("输入 'help' 查看可用命令。", "Type 'help' to see available commands."));
    line("");
    replLoop();
}

void CLIDebugger::replLoop() {
    // Ends when running turns false, which quit does and readCommand does at end of input. Blank
    // lines are skipped without entering history.
    while (running) {
        output << prompt;
        output.flush();
        const std::string command = readCommand();
        if (command.empty()) continue;
        commandHistory.push_back(command);
        if (commandHistory.size() > kHistoryLimit) commandHistory.erase(commandHistory.begin());
        // Points one past the newest entry, for example 3 after three commands, and never exceeds
        // 100 because of the trim above.
        historyIndex = static_cast<uint32_t>(commandHistory.size());
        handleCommand(command);
    }
}

std::string CLIDebugger::readCommand() {
    std::string text;
    // End of input or a failed stream ends the loop; the empty result keeps replLoop from
    // dispatching anything.
    if (!std::getline(input, text)) {
        running = false;
        return std::string();
    }
    return trimBlanks(text);
}

// Splits on runs of blanks with no quoting or escapes: "  b   12 " gives ["b", "12"], and a text
// of only blanks gives no words.
std::vector<std::string> CLIDebugger::parseArgs(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isBlank(text[at])) ++at;
        const size_t begin = at;
        while (at < text.size() && !isBlank(text[at])) ++at;
        if (at > begin) words.emplace_back(text, begin, at - begin);
    }
    return words;
}

void CLIDebugger::handleCommand(const std::string& commandLine) {
    // The first word names the command; the words after it are its arguments.
    std::vector<std::string> args = parseArgs(commandLine);
    // Only the command word is lowercased; arguments such as function names and file paths keep
    // their case.
    const std::string word = args.empty() ? std::string() : qel::strings::toLower(args.front());
    if (!args.empty()) args.erase(args.begin());

    // Rebuilt for each command. The handlers capture this, and an unknown word falls through to
    // the message below.
    const CommandMap commands = buildCommandMap();
    const auto found = commands.find(word);
    if (found == commands.end()) {
        line(say("未知命令: ", "Unknown command: ") + word);
        line(say("输入 'help' 查看可用命令。", "Type 'help' to see available commands."));
        return;
    }
    found->second(args);
}

CLIDebugger::CommandMap CLIDebugger::buildCommandMap() {
    CommandMap commands;
    // Registers each alias with a copy of the same handler; if a word were added twice, emplace
    // would keep the first handler.
    auto add = [&commands](std::initializer_list<const char*> words, const CommandHandler& handler) {
        for (const char* word : words) commands.emplace(word, handler);
    };
    using Args = std::vector<std::string>;
    add({"run", "r"}, [this](const Args& a) { cmdRun(a); });
    add({"reset"}, [this](const Args& a) { cmdReset(a); });
    add({"continue", "c"}, [this](const Args& a) { cmdContinue(a); });
    add({"step", "s"}, [this](const Args& a) { cmdStepIn(a); });
    add({"next", "n"}, [this](const Args& a) { cmdStepOver(a); });
    add({"finish", "f"}, [this](const Args& a) { cmdStepOut(a); });
    add({"pause"}, [this](const Args& a) { cmdPause(a); });
    add({"break", "b"}, [this](const Args& a) { cmdBreak(a); });
    add({"delete", "d"}, [this](const Args& a) { cmdDelete(a); });
    add({"disable"}, [this](const Args& a) { cmdDisable(a); });
    add({"enable"}, [this](const Args& a) { cmdEnable(a); });
    add({"info", "i"}, [this](const Args& a) { cmdInfo(a); });
    add({"list", "l"}, [this](const Args& a) { cmdList(a); });
    add({"print", "p"}, [this](const Args& a) { cmdPrint(a); });
    add({"locals"}, [this](const Args& a) { cmdLocals(a); });
    add({"stack"}, [this](const Args& a) { cmdStack(a); });
    add({"backtrace", "bt"}, [this](const Args&) { showCallStack(); });
    add({"bytecode", "bc"}, [this](const Args& a) { cmdBytecode(a); });
    add({"help", "h"}, [this](const Args& a) { cmdHelp(a); });
    add({"quit", "q", "exit"}, [this](const Args& a) { cmdQuit(a); });
    add({"clear"}, [this](const Args& a) { cmdClear(a); });
    add({"lang", "language"}, [this](const Args& a) { cmdLanguage(a); });
    add({"settxfile"}, [this](const Args& a) { cmdSetTxFile(a); });
    add({"showtx"}, [this](const Args& a) { cmdShowTx(a); });
    return commands;
}

// ---- events ----

void CLIDebugger::onSimulatorEvent(VMEvent event, const std::string& text) {
    // Only the three stop events print the simulator's text, followed by the current location when
    // showLocationOnStop is set. Start, resume and per-instruction events print nothing, so
    // running does not flood the console.
    switch (event) {
        case VMEvent::Paused:
        case VMEvent::StepCompleted:
        case VMEvent::BreakpointHit:
            line("\n" + text);
            if (showLocationOnStop) showCurrentLocation();
            break;
        case VMEvent::Finished: line(say("\n程序执行完成。", "\nProgram execution finished.")); break;
        case VMEvent::Error: line(say("\n错误: ", "\nError: ") + text); break;
        case VMEvent::Started:
        case VMEvent::Resumed:
        case VMEvent::InstructionExecuted: break;
    }
}

// ---- source ----

bool CLIDebugger::loadSourceFile(const std::string& path) { return readSourceLines(path); }

// Reads into a local vector and swaps it in only on success, so a failed read keeps the lines
// loaded before.
bool CLIDebugger::readSourceLines(const std::string& path) {
    std::vector<std::string> lines;
    if (!readRegularFileLines(path, lines)) return false;
    sourceLines.swap(lines);
    return true;
}

// The path is stored even when reading fails.
bool CLIDebugger::setSourceFile(const std::string& path) {
    sourceFile = path;
    return readSourceLines(path);
}

void CLIDebugger::showSourceContext(uint32_t lineNumber, uint32_t context) {
    showLinesAround(sourceLines, lineNumber, context);
}

void CLIDebugger::showSourceContext(const std::string& file, uint32_t lineNumber, uint32_t context) {
    // The main source is listed from sourceLines; any other file is looked up in importedLines.
    if (isSourceFile(file)) {
        showSourceContext(lineNumber, context);
        return;
    }
    // An imported file is read when a location first points into it.
    auto known = importedLines.find(file);
    // A file that cannot be read is cached as empty. It is tried once, and afterwards it shows the
    // not-loaded notice without another read.
    if (known == importedLines.end()) {
        std::vector<std::string> lines;
        if (!readRegularFileLines(file, lines)) lines.clear();
        known = importedLines.emplace(file, std::move(lines)).first;
    }
    showLinesAround(known->second, lineNumber, context);
}

void CLIDebugger::showLinesAround(const std::vector<std::string>& lines, uint32_t lineNumber, uint32_t context) {
    if (lines.empty()) {
        line(say("(源码未加载)", "(source not loaded)"));
        return;
    }
    const uint64_t first = context < lineNumber ? uint64_t{lineNumber} - context : 1;
    const uint64_t last = std::min<uint64_t>(uint64_t{lineNumber} + context, lines.size());
    for (uint64_t i = first; i <= last; ++i) {
        // Rows are 1-based, hence lines[i - 1]; the current line gets the "=> " marker and numbers
        // are padded to width 4.
        line(std::string(i == lineNumber ? "=> " : "   ") + consoletext::padLeft(std::to_string(i), 4) + " | " +
             lines[i - 1]);
    }
}

bool CLIDebugger::isSourceFile(const std::string& file) const {
    // Without a debug record every file counts as the main source.
    if (!debugInfo) return true;
    // The listing asks once per row; an imported file's answer needs the file system.
    const auto known = sourceFileAnswers.find(file);
    // Answers are cached per file name, so each name asks the record at most once.
    if (known != sourceFileAnswers.end()) return known->second;
    return sourceFileAnswers.emplace(file, debugInfo->isSourceFile(file)).first->second;
}

std::string CLIDebugger::displayFile(const std::string& file) const {
    if (isSourceFile(file)) return file;
    // An imported file is recorded with its full path.
    return pathFromWorkingFolder(file);
}

// Takes the location by value so that its file can be rewritten for display without touching the
// caller's copy.
std::string CLIDebugger::describeLocation(SourceLocation location) const {
    location.file = displayFile(location.file);
    return location.toString();
}

// ---- console commands ----

void CLIDebugger::cmdHelp(const std::vector<std::string>&) {
    // The Chinese and English tables are printed row for row, so a row added to one needs its
    // counterpart at the same place in the other.
    static const char* const chinese[] = {
        "\n可用命令:\n",
        "执行控制:",
        "  run, r              - 开始/重新开始执行",
        "  reset               - 重置虚拟机到初始状态",
        "  continue, c         - 继续执行",
        "  step, s             - 单步进入",
        "  next, n             - 单步跳过",
        "  finish, f           - 跳出函数",
        "  pause               - 暂停执行",
        "",
        "断点管理:",
        "  break, b <行号>     - 在指定行设置断点",
        "  break, b <函数名>   - 在函数入口设置断点",
        "  delete, d <ID>      - 删除断点",
        "  disable <ID>        - 禁用断点",
        "  enable <ID>         - 启用断点",
        "  info breakpoints    - 显示所有断点",
        "",
        "查看信息:",
        "  list, l [行号]      - 显示源码",
        "  stack [参数]        - 显示栈状态",
        "  backtrace, bt       - 显示调用栈",
        "  bytecode, bc [N]    - 显示字节码（可选上下文条数）",
        "",
        "交易数据管理:",
        "  settxfile <文件>    - 从文件加载交易数据",
        "  showtx              - 显示当前交易数据",
        "",
        "其他:",
        "  help, h             - 显示此帮助",
        "  quit, q             - 退出调试器",
        "  clear               - 清屏",
        "  lang [zh|en]        - 切换 CLI 语言",
        "",
        "stack 参数:",
        "  stack                     - 显示主栈/副栈（默认十六进制，全量）",
        "  stack main|alt|both       - 选择显示主栈/副栈/两者",
        "  stack --near <H> [C]      - 显示指定高度 H 附近的数据（H=0 为栈底；可选 C 为上下文条数，默认 5）",
        "  stack --range <A:B>       - 显示高度范围 [A,B]（含端点；A/B 都是高度，0 为栈底）",
    };
    static const char* const english[] = {
        "\nAvailable commands:\n",
        "Execution control:",
        "  run, r              - Start/restart execution",
        "  reset               - Reset VM to initial state",
        "  continue, c         - Continue execution",
        "  step, s             - Step in",
        "  next, n             - Step over",
        "  finish, f           - Step out",
        "  pause               - Pause execution",
        "",
        "Breakpoint management:",
        "  break, b <line>     - Set breakpoint at line",
        "  break, b <func>     - Set breakpoint at function entry",
        "  delete, d <ID>      - Delete breakpoint",
        "  disable <ID>        - Disable breakpoint",
        "  enable <ID>         - Enable breakpoint",
        "  info breakpoints    - Show all breakpoints",
        "",
        "Inspect information:",
        "  list, l [line]      - Show source",
        "  stack [args]        - Show stack state",
        "  backtrace, bt       - Show call stack",
        "  bytecode, bc [N]    - Show bytecode (optional context)",
        "",
        "Transaction data:",
        "  settxfile <file>    - Load transaction data from file",
        "  showtx              - Show current transaction data",
        "",
        "Other:",
        "  help, h             - Show this help",
        "  quit, q             - Exit debugger",
        "  clear               - Clear screen",
        "  lang [zh|en]        - Switch CLI language",
        "",
        "stack arguments:",
        "  stack                     - Show main/alt stacks (hex, full)",
        "  stack main|alt|both       - Select stacks to show",
        "  stack --near <H> [C]      - Show data near height H (H=0 bottom; C is context, default 5)",
        "  stack --range <A:B>       - Show height range [A,B] (inclusive; 0 is bottom)",
    };
    // sizeof compares only the pointer counts, so this catches a missing row but not rows out of
    // order.
    static_assert(sizeof chinese == sizeof english, "both help texts have the same rows");
    for (const char* row : language == 1 ? english : chinese) line(row);
}

void CLIDebugger::cmdQuit(const std::vector<std::string>&) {
    line(say("退出调试器。", "Exit debugger."));
    running = false;
}

void CLIDebugger::cmdClear(const std::vector<std::string>&) {
    // Scrolls by printing 50 newlines; no terminal control sequence is sent.
    for (int i = 0; i < 50; ++i) {
        output << '\n';
        output.flush();
    }
}

void CLIDebugger::cmdLanguage(const std::vector<std::string>& args) {
    if (args.empty()) {
        line(say("当前 CLI 语言: 中文", "Current CLI language: English"));
        line(say("用法: lang zh|en", "Usage: lang zh|en"));
        return;
    }
    // languageOfCode returns nullopt for an unknown code. Comparing nullopt with 1 or 0 gives
    // false, so such a code reaches the last branch.
    const std::optional<int32_t> chosen = languageOfCode(args[0]);
    if (chosen == 1) {
        language = 1;
        line("CLI language switched to English.");
    } else if (chosen == 0) {
        language = 0;
        line("CLI 语言已切换为中文。");
    } else {
        line(say("不支持的语言代码: ", "Unsupported language code: ") + args[0]);
        line(say("请使用 'zh' 或 'en'。", "Use 'zh' or 'en'."));
    }
}

// Case-insensitive: "EN" and "English" give 1; "zh", "cn", "zh-cn" and "chinese" give 0.
std::optional<int32_t> CLIDebugger::languageOfCode(const std::string& code) {
    const std::string lower = qel::strings::toLower(code);
    if (lower == "en" || lower == "english") return 1;
    if (lower == "zh" || lower == "cn" || lower == "zh-cn" || lower == "chinese") return 0;
    return std::nullopt;
}

void CLIDebugger::cmdList(const std::vector<std::string>& args) {
    if (args.empty()) {
        // With no argument the listing follows the simulator's current location, in whatever file
        // it points to. After the program ends, it prints the finish notice instead.
        if (reportFinished()) return;
        const SourceLocation location = simulator->getCurrentLocation();
        showSourceContext(location.file, location.line, 10);
        return;
    }
    uint32_t lineNumber = 0;
    // Refused when no number can be read from the argument.
    if (!consoletext::leadingNumber(args[0], lineNumber)) {
        line(say("无效的行号: ", "Invalid line number: ") + args[0]);
        return;
    }
    // A numbered listing always shows the main source, even while stopped in an imported file.
    showSourceContext(lineNumber, 10);
}

// ---- execution commands ----

void CLIDebugger::cmdRun(const std::vector<std::string>&) {
    // Paused or Stepping means a run is under way, so run resumes it. Any other state, Error and
    // Finished included, starts over with start and then run.
    if (simulator->state == VMState::Paused || simulator->state == VMState::Stepping) {
        line(say("继续执行...", "Continue execution..."));
        simulator->resume();
        return;
    }
    if (simulator->state == VMState::Error) {
        line(say("VM 上次执行出错，重新开始执行...", "VM encountered an error last time, restart execution..."));
    } else {
        line(say("开始执行...", "Start execution..."));
    }
    simulator->start();
    simulator->run();
}

void CLIDebugger::cmdReset(const std::vector<std::string>&) {
    line(say("重置虚拟机状态...", "Reset VM state..."));
    simulator->reset();
    line(say("虚拟机已重置到初始状态。", "VM has been reset to the initial state."));
    line(say("使用 'run' 或 'step' 开始执行。", "Use 'run' or 'step' to start execution."));
}

void CLIDebugger::cmdContinue(const std::vector<std::string>&) {
    // Unlike run, continue accepts only Paused; a Stepping simulator is refused.
    if (simulator->state != VMState::Paused) {
        line(say("VM未暂停，无法继续。", "VM is not paused, cannot continue."));
        return;
    }
    line(say("继续执行...", "Continue execution..."));
    simulator->resume();
}

void CLIDebugger::cmdStepIn(const std::vector<std::string>&) {
    // Finished is checked first, so a step after the end prints the finish notice rather than the
    // not-ready one.
    if (reportFinished()) return;
    if (simulator->state != VMState::Ready && simulator->state != VMState::Paused) {
        line(say("VM未就绪，无法单步执行。", "VM is not ready, cannot step."));
        return;
    }
    line(say("单步进入...", "Step in..."));
    simulator->stepIn();
}

void CLIDebugger::cmdStepOver(const std::vector<std::string>&) {
    if (reportFinished()) return;
    if (simulator->state != VMState::Ready && simulator->state != VMState::Paused) {
        line(say("VM未就绪，无法单步执行。", "VM is not ready, cannot step."));
        return;
    }
    line(say("单步跳过...", "Step over..."));
    simulator->stepOver();
}

void CLIDebugger::cmdStepOut(const std::vector<std::string>&) {
    if (reportFinished()) return;
    if (simulator->state != VMState::Ready && simulator->state != VMState::Paused) {
        line(say("VM未就绪，无法跳出函数。", "VM is not ready, cannot step out."));
        return;
    }
    line(say("跳出函数...", "Step out..."));
    simulator->stepOut();
}

bool CLIDebugger::reportFinished() {
    // Returns true only after printing the notice, so callers simply return.
    if (simulator->state != VMState::Finished) return false;
    // The end of the program stays the end: a step runs nothing more (run starts over), and the pc
    // past the end names no place of the program (it may be the first pc of the next function).
    line(say("\n程序执行完成。", "\nProgram execution finished."));
    return true;
}

void CLIDebugger::cmdPause(const std::vector<std::string>&) {
    // Only a Running simulator can be paused.
    if (simulator->state != VMState::Running) {
        line(say("VM未运行，无法暂停。", "VM is not running, cannot pause."));
        return;
    }
    line(say("暂停执行...", "Pause execution..."));
    simulator->pause();
}

// ---- breakpoint commands ----

void CLIDebugger::cmdBreak(const std::vector<std::string>& args) {
    if (args.empty()) {
        line(say("用法: break <行号> 或 break <函数名>", "Usage: break <line> or break <function_name>"));
        return;
    }
    const std::string file = sourceFileName();
    uint32_t requested = 0;
    // An argument with no readable number is taken as a function name; the manager returns id 0
    // when it refuses the name.
    if (!consoletext::leadingNumber(args[0], requested)) {
        const std::string& name = args[0];
        const uint32_t id = breakpointManager->addFunctionBreakpoint(name);
        if (id != 0) {
            line(say("函数断点 ", "Function breakpoint ") + std::to_string(id) +
                 say(" 设置在函数: ", " set at function: ") + name);
        } else {
            line(say("无法设置函数断点：函数 '", "Cannot set function breakpoint: function '") + name +
                 say("' 不存在。", "' does not exist."));
        }
        return;
    }

    // placed starts as the requested line and changes only when the fallback below succeeds.
    uint32_t placed = requested;
    uint32_t id = breakpointManager->addLineBreakpoint(file, requested);
    // Id 0 means the manager refused the line; the fallback needs the debug record.
    if (id == 0 && debugInfo) {
        // Only within the line's own block: never into another branch or function.
        const std::vector<uint32_t> pcs = debugInfo->findNearestSourceLineInBlock(requested, 2);
        if (!pcs.empty()) {
            // Only the first pc returned is used. Its line is tried only when it differs from the
            // requested one and is not 0.
            const uint32_t nearest = debugInfo->getSourceLocation(pcs.front()).line;
            if (nearest != requested && nearest != 0) {
                id = breakpointManager->addLineBreakpoint(file, nearest);
                if (id != 0) placed = nearest;
            }
        }
    }
    if (id == 0) {
        line(say("无法在 ", "Cannot set breakpoint at ") + file + ":" + std::to_string(requested) +
             say(" 设置断点（该行没有可执行字节码）。", " (line has no executable bytecode)."));
        return;
    }
    // Reached only after a breakpoint was actually added.
    breakpointManager->resolveBreakpoints();
    std::string text = say("断点 ", "Breakpoint ") + std::to_string(id) + say(" 设置在 ", " set at ") + file + ":" +
                       std::to_string(placed);
    if (placed != requested) {
        text += language == 1 ? " (nearest executable line for " + std::to_string(requested) + ")"
                              : "（" + std::to_string(requested) + " 的最近可执行行）";
    }
    line(text);
}

// Shared by delete, disable and enable. It reads an id from the first argument and applies the
// given BreakpointManager member to it; a false return is reported as an unknown id.
void CLIDebugger::editBreakpoint(const std::vector<std::string>& args, const char* usageChinese,
                                 const char* usageEnglish, bool (BreakpointManager::*operation)(uint32_t),
                                 const char* doneChinese, const char* doneEnglish) {
    if (args.empty()) {
        line(say(usageChinese, usageEnglish));
        return;
    }
    uint32_t id = 0;
    if (!consoletext::leadingNumber(args[0], id)) {
        line(say("无效的断点ID: ", "Invalid breakpoint ID: ") + args[0]);
        return;
    }
    // Calls the member function through the pointer, on the manager object.
    if (!((*breakpointManager).*operation)(id)) {
        line(say("断点 ", "Breakpoint ") + std::to_string(id) + say(" 不存在。", " does not exist."));
        return;
    }
    line(say("断点 ", "Breakpoint ") + std::to_string(id) + say(doneChinese, doneEnglish));
}

void CLIDebugger::cmdDelete(const std::vector<std::string>& args) {
    editBreakpoint(args, "用法: delete <断点ID>", "Usage: delete <breakpoint_id>", &BreakpointManager::removeBreakpoint,
                   " 已删除。", " deleted.");
}

void CLIDebugger::cmdDisable(const std::vector<std::string>& args) {
    editBreakpoint(args, "用法: disable <断点ID>", "Usage: disable <breakpoint_id>",
                   &BreakpointManager::disableBreakpoint, " 已禁用。", " disabled.");
}

void CLIDebugger::cmdEnable(const std::vector<std::string>& args) {
    editBreakpoint(args, "用法: enable <断点ID>", "Usage: enable <breakpoint_id>", &BreakpointManager::enableBreakpoint,
                   " 已启用。", " enabled.");
}

// ---- inspectors ----

// The debugger always gives the simulator a record, so it has its inspectors; without them the
// views use stand-ins over the console's record, which find no variables but still evaluate
// literals and stack elements.
void CLIDebugger::makeStandInInspectors() {
    // Built once on first need and reused by later calls.
    if (standInEvaluator) return;
    const auto record = debugInfo ? debugInfo : std::make_shared<DebugInfo>();
    standInVariables = std::make_shared<VariableInspector>(record);
    standInScopes = std::make_shared<ScopeInspector>(record);
    standInEvaluator = std::make_shared<ExpressionEvaluator>(standInVariables, standInScopes);
}

VariableInspector& CLIDebugger::variables() {
    if (simulator->variableInspector) return *simulator->variableInspector;
    makeStandInInspectors();
    return *standInVariables;
}

ScopeInspector& CLIDebugger::scopes() {
    if (simulator->scopeInspector) return *simulator->scopeInspector;
    makeStandInInspectors();
    return *standInScopes;
}

ExpressionEvaluator& CLIDebugger::evaluator() {
    if (simulator->expressionEvaluator) return *simulator->expressionEvaluator;
    makeStandInInspectors();
    return *standInEvaluator;
}

}  // namespace qel_debug
