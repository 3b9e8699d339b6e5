// The console's read-only views: stacks, variables, printed expressions, the bytecode window, the call
// stack, the breakpoint list and the current location after a stop.

#include <algorithm>

#include "debugger/cli/cli_debugger.h"
#include "debugger/cli/cli_debugger_text.h"
#include "debugger/inspect/expression_evaluator.h"
#include "debugger/inspect/scope_inspector.h"
#include "debugger/inspect/variable_inspector.h"
#include "support/qel_strings.h"

namespace qel_debug {

using qel::strings::toLower;
using consoletext::padLeft;
using consoletext::padRight;

// Succeeds only when the digits use up the whole text, so "12x" fails even though the reader stops
// after "12".
bool CLIDebugger::parseSizeT(const std::string& text, uint32_t& out) {
    size_t used = 0;
    const auto value = qel::strings::readUnsigned(text, 10, &used);
    if (!value || used != text.size()) return false;
    out = static_cast<uint32_t>(*value);
    return true;
}

// ---- stacks ----

void CLIDebugger::cmdStack(const std::vector<std::string>& args) {
    // Each word updates the same options, so later words override earlier ones: "main alt" ends as
    // AltOnly, and a later --range or --near replaces the mode an earlier one set.
    StackViewOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const std::string lower = toLower(word);
        // Stack names are matched without regard to case, but the flags (--range, -r, --near) must
        // be typed exactly.
        if (lower == "main") {
            options.stacks = StackSelection::MainOnly;
        } else if (lower == "alt" || lower == "altstack") {
            options.stacks = StackSelection::AltOnly;
        } else if (lower == "both") {
            options.stacks = StackSelection::BothStacks;
        } else if (word == "--range" || word == "-r") {
            if (i + 1 >= args.size()) {
                line(say("用法: stack --range <A:B>", "Usage: stack --range <A:B>"));
                return;
            }
            const std::string& value = args[++i];
            // Both sides of the colon must be non-empty decimal numbers; their order does not
            // matter, because showStack takes the smaller as the low end ("9:3" shows positions 3
            // to 9).
            const size_t colon = value.find(':');
            uint32_t a = 0;
            uint32_t b = 0;
            if (colon == std::string::npos || colon == 0 || colon + 1 >= value.size() ||
                !parseSizeT(value.substr(0, colon), a) || !parseSizeT(value.substr(colon + 1), b)) {
                line(say("无效的 --range 参数: ", "Invalid --range argument: ") + value);
                return;
            }
            options.mode = StackViewMode::RangeView;
            options.rangeA = a;
            options.rangeB = b;
        } else if (word == "--near") {
            if (i + 1 >= args.size()) {
                line(say("用法: stack --near <H> [C]", "Usage: stack --near <H> [C]"));
                return;
            }
            uint32_t height = 0;
            if (!parseSizeT(args[i + 1], height)) {
                line(say("无效的 --near 参数: ", "Invalid --near argument: ") + args[i + 1]);
                return;
            }
            ++i;
            // The context count is optional: the next word is consumed only if it parses as a
            // number, so in "--near 4 main" the word "main" is still read as a stack selection.
            uint32_t context = 5;
            if (i + 1 < args.size() && parseSizeT(args[i + 1], context)) ++i;
            options.mode = StackViewMode::NearView;
            options.nearHeight = height;
            options.nearContext = context;
        } else {
            line(say("未知 stack 参数: ", "Unknown stack argument: ") + word);
            line(say("提示: 输入 'help' 查看 stack 参数用法", "Hint: type 'help' to see how to use stack arguments"));
            return;
        }
    }
    showStackState(options);
}

// Default options show both stacks in full.
void CLIDebugger::showStackState() { showStackState(StackViewOptions()); }

void CLIDebugger::showStackState(const StackViewOptions& options) {
    // BothStacks and MainOnly print the main stack; BothStacks and AltOnly print the alt stack;
    // main is always printed first.
    if (options.stacks != StackSelection::AltOnly) showStack(simulator->mainStack, "主栈", "Main stack", options);
    if (options.stacks != StackSelection::MainOnly) showStack(simulator->altStack, "副栈", "Alt stack", options);
}

void CLIDebugger::showStack(const StackState& stack, const char* titleChinese, const char* titleEnglish,
                            const StackViewOptions& options) {
    line("");
    line(std::string(say(titleChinese, titleEnglish)) + say(" (从顶到底):", " (top to bottom):"));
    const size_t count = stack.elements.size();
    if (count == 0) {
        line(say("  (空)", "  (empty)"));
        return;
    }
    // Only RangeView uses these bounds, but they are computed for every mode.
    const uint64_t low = std::min(options.rangeA, options.rangeB);
    const uint64_t high = std::max(options.rangeA, options.rangeB);
    bool shown = false;
    for (size_t depth = 0; depth < count; ++depth) {
        // Rows are printed top first, but each is labelled by its position from the bottom: with 4
        // elements, depth 0 is position 3 and depth 3 is position 0.
        const uint64_t position = count - 1 - depth;
        bool show = true;
        if (options.mode == StackViewMode::NearView) {
            // Keeps positions from H-C to H+C, clamped at 0. The sum is done in 64 bits so it
            // cannot wrap, and the second test avoids an unsigned underflow when C >= H. For
            // example, H=10, C=5 shows 5..15, and H=2, C=5 shows 0..7.
            show = position <= uint64_t{options.nearHeight} + options.nearContext &&
                   (options.nearContext >= options.nearHeight || position >= options.nearHeight - options.nearContext);
        } else if (options.mode == StackViewMode::RangeView) {
            show = position >= low && position <= high;
        }
        if (!show) continue;
        shown = true;
        line("  [" + std::to_string(position) + "] " + stack.peek(depth).toHexString(true));
    }
    // Printed only when the stack has elements but the chosen window excludes all of them.
    if (!shown) line(say("  (范围内无元素)", "  (no elements in range)"));
}

// ---- info, variables, print ----

void CLIDebugger::cmdInfo(const std::vector<std::string>& args) {
    if (args.empty()) {
        line(say("用法: info <类型>", "Usage: info <type>"));
        line(say("类型: breakpoints, stack, variables, scope", "Types: breakpoints, stack, variables, scope"));
        return;
    }
    const std::string type = toLower(args[0]);
    if (type == "breakpoints" || type == "bp") {
        showBreakpoints();
    } else if (type == "stack") {
        showStackState();
    } else if (type == "variables" || type == "vars") {
        if (reportFinished()) return;
        showVariables(variables().getAllVariables(simulator->mainStack, simulator->pc),
                      say("所有变量", "All variables"));
    } else if (type == "scope") {
        if (reportFinished()) return;
        line(say("当前作用域: ", "Current scope: ") + scopes().getScopeDescription(simulator->pc));
    } else {
        line(say("未知的信息类型: ", "Unknown info type: ") + type);
    }
}

void CLIDebugger::cmdLocals(const std::vector<std::string>&) {
    if (reportFinished()) return;
    std::vector<VariableValue> list = variables().getLocalVariables(simulator->mainStack, simulator->pc);
    // When the pc has no locals, every variable is listed under the "Local variables" title
    // instead.
    if (list.empty()) list = variables().getAllVariables(simulator->mainStack, simulator->pc);
    showVariables(list, say("局部变量", "Local variables"));
}

void CLIDebugger::showVariables(const std::vector<VariableValue>& list, const std::string& title) {
    line("");
    line(title + " (" + std::to_string(list.size()) + say(" 个):", "):"));
    if (list.empty()) {
        line(say("  (无)", "  (none)"));
        return;
    }
    // Columns are at least 10 characters wide and grow to the longest name or type, so every row
    // lines up under the header.
    size_t nameWidth = 10;
    size_t typeWidth = 10;
    for (const auto& v : list) {
        nameWidth = std::max(nameWidth, v.name.size());
        typeWidth = std::max(typeWidth, v.type.size());
    }
    line("  " + padRight(say("名称", "Name"), nameWidth) + "  " + padRight(say("类型", "Type"), typeWidth) +
         say("  值", "  Value"));
    line("  " + std::string(nameWidth, '-') + "  " + std::string(typeWidth, '-') + "  " + std::string(30, '-'));
    for (const auto& v : list) {
        line("  " + padRight(v.name, nameWidth) + "  " + padRight(v.type, typeWidth) + "  " + v.value);
    }
}

void CLIDebugger::cmdPrint(const std::vector<std::string>& args) {
    if (args.empty()) {
        line(say("用法: print <变量名> 或 print <表达式>", "Usage: print <variable_name> or print <expression>"));
        return;
    }
    if (reportFinished()) return;
    std::string expression = args[0];
    // Arguments are rejoined with single spaces, so the evaluator sees "a  +  b" as "a + b".
    for (size_t i = 1; i < args.size(); ++i) expression += " " + args[i];
    const EvaluationResult result = evaluator().evaluate(expression, simulator->mainStack, simulator->pc);
    if (result.success) {
        line(expression + " = " + result.value + " (" + result.type + ")");
    } else {
        line(say("求值失败: ", "Evaluation failed: ") + result.errorMessage);
    }
}

// ---- bytecode ----

void CLIDebugger::cmdBytecode(const std::vector<std::string>& args) {
    if (args.empty()) {
        // With no argument the context is 0, which lists every instruction, or the whole execution
        // range when one is set.
        showBytecode(0);
        return;
    }
    const std::string& word = args[0];
    const auto value = qel::strings::readUnsigned(word, 10);
    if (!value) {
        line(say("无效的参数: ", "Invalid argument: ") + word);
        line(say("用法: bytecode [上下文条数]", "Usage: bytecode [context_size]"));
        return;
    }
    showBytecode(static_cast<uint32_t>(*value));
}

void CLIDebugger::showBytecode(uint32_t contextSize) {
    const uint64_t count = simulator->instructions.size();
    const uint64_t pc = simulator->pc;
    const uint64_t context = contextSize;
    if (count == 0) {
        line("");
        line("(当前无字节码)");
        return;
    }
    uint64_t first = 0;
    uint64_t last = count;  // one past the window
    if (simulator->hasExecutionRange) {
        // Both ends are clamped to the instruction count; if the end falls before the start, the
        // window is empty and no rows are printed.
        first = std::min<uint64_t>(simulator->executionRangeStart, count);
        last = std::min<uint64_t>(simulator->executionRangeEnd, count);
        if (last < first) first = last;
        if (context > 0) {
            // Context can only narrow the range, never widen it. The start moves back only when
            // context <= pc, to avoid unsigned underflow. For example, pc 10 with context 3 in
            // range [0,50) shows 7..13.
            if (context <= pc) first = std::max(first, pc - context);
            last = std::min({count, pc + context + 1, last});
        }
        // This count is the size of the window actually shown, which is smaller than the
        // function's range when a context is given.
        const uint64_t total = last >= first ? last - first : 0;
        line("");
        line(say("字节码列表 (函数范围共 ", "Bytecode list (function range total ") + std::to_string(total) +
             say(" 条，当前PC = ", ", current PC = ") + std::to_string(pc) + "):");
    } else {
        if (context > 0) {
            // Outside a range the window is pc±context, clamped to the list: pc 2 with context 5
            // shows 0..7.
            first = pc > context ? pc - context : 0;
            last = std::min(count, pc + context + 1);
        }
        line("");
        line(say("字节码列表 (共 ", "Bytecode list (total ") + std::to_string(count) +
             say(" 条，当前PC = ", ", current PC = ") + std::to_string(pc) + "):");
    }
    line(say("格式: PC | 源码行号 | 指令", "Format: PC | Source line | Instruction"));
    line(std::string(60, '-'));
    for (uint64_t at = first; at < last; ++at) {
        // The current pc is marked with "=> "; every other row is padded to the same width.
        std::string row = at == pc ? "=> " : "   ";
        row += padLeft(std::to_string(at), 4) + " | ";
        const SourceLocation location =
            debugInfo ? debugInfo->getSourceLocation(static_cast<uint32_t>(at)) : SourceLocation{};
        if (location.line == 0) {
            row += "  -  | ";
        } else if (isSourceFile(location.file)) {
            row += padLeft(std::to_string(location.line), 4) + " | ";
        } else {
            // A line of an imported file names its file.
            row += displayFile(location.file) + ":" + std::to_string(location.line) + " | ";
        }
        row += simulator->instructions[at];
        line(row);
    }
}

// ---- call stack, breakpoints, location ----

void CLIDebugger::showCallStack() {
    if (reportFinished()) return;
    const auto& frames = simulator->callFrames;
    line("");
    line(say("调用栈 (", "Call stack (") + std::to_string(frames.size()) + say(" 层):", " frames):"));
    if (frames.empty()) {
        line(say("  (空)", "  (empty)"));
        return;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        // Frames are numbered by their index in callFrames, and that same index asks the simulator
        // for the frame's location.
        line("  #" + std::to_string(i) + " " + frames[i].functionName + " at " +
             describeLocation(simulator->getFrameLocation(i)));
    }
}

void CLIDebugger::cmdBacktrace(const std::vector<std::string>&) { showCallStack(); }

void CLIDebugger::showBreakpoints() {
    // Each entry prints its id, description, state name and hit count in the order the manager
    // returns them.
    const auto all = breakpointManager->getAllBreakpoints();
    line("");
    line(say("断点 (", "Breakpoints (") + std::to_string(all.size()) + say(" 个):", "):"));
    if (all.empty()) {
        line(say("  (无)", "  (none)"));
        return;
    }
    for (const auto& breakpoint : all) {
        line("  [" + std::to_string(breakpoint->id) + "] " + breakpoint->getDescription() + " - " +
             breakpointStateToString(breakpoint->state) + " (命中 " + std::to_string(breakpoint->hitCount) + " 次)");
    }
}

void CLIDebugger::cmdInfoBreakpoints(const std::vector<std::string>&) { showBreakpoints(); }

void CLIDebugger::showCurrentLocation() {
    const SourceLocation location = simulator->getCurrentLocation();
    const uint32_t pc = simulator->pc;
    line("");
    line(say("当前位置: ", "Current location: ") + describeLocation(location));
    line("PC: " + std::to_string(pc));
    // The pc is checked against the instruction list first, because after the run finishes it can
    // point past the end. The opcode text comes from the debug record, not from the instruction
    // list.
    if (debugInfo && pc < simulator->instructions.size()) {
        const auto record = debugInfo->instructions.find(pc);
        if (record != debugInfo->instructions.end()) {
            std::string text = "指令: " + record->second.opcode;
            if (!record->second.operand.empty()) text += " " + record->second.operand;
            line(text);
        }
    }
    // Shows five lines of source context around the stopped line.
    showSourceContext(location.file, location.line, 5);
}

}  // namespace qel_debug
