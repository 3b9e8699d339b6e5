// Execution and breakpoint commands as whole console sessions over the vault contract (unlock with
// _sum inlined at pcs 1 and 2; x = 3, y = 7), one golden transcript per language.

#include <gtest/gtest.h>

#include <string>

#include "debugger/cli/console_fixture.h"

using namespace consoletest;

namespace {

// The source excerpts that follow a stop (five lines of context around the stop's line).
const std::string kAroundLine4 =
    "      1 | contract Vault:\n"
    "      2 | \n"
    "      3 |     public function unlock(x: int, y: int):\n"
    "=>    4 |         s: int = _sum(x, y)\n"
    "      5 |         require(s == 10)\n"
    "      6 |         true\n"
    "      7 | \n"
    "      8 | \n"
    "      9 |     private function _sum(a: int, b: int):\n";
const std::string kAroundLine5 =
    "      1 | contract Vault:\n"
    "      2 | \n"
    "      3 |     public function unlock(x: int, y: int):\n"
    "      4 |         s: int = _sum(x, y)\n"
    "=>    5 |         require(s == 10)\n"
    "      6 |         true\n"
    "      7 | \n"
    "      8 | \n"
    "      9 |     private function _sum(a: int, b: int):\n"
    "     10 |         r: int = a + b\n";
const std::string kAroundLine6 =
    "      1 | contract Vault:\n"
    "      2 | \n"
    "      3 |     public function unlock(x: int, y: int):\n"
    "      4 |         s: int = _sum(x, y)\n"
    "      5 |         require(s == 10)\n"
    "=>    6 |         true\n"
    "      7 | \n"
    "      8 | \n"
    "      9 |     private function _sum(a: int, b: int):\n"
    "     10 |         r: int = a + b\n"
    "     11 |         return r\n";
const std::string kAroundLine10 =
    "      5 |         require(s == 10)\n"
    "      6 |         true\n"
    "      7 | \n"
    "      8 | \n"
    "      9 |     private function _sum(a: int, b: int):\n"
    "=>   10 |         r: int = a + b\n"
    "     11 |         return r\n";

// One scripted session run twice, once per language; english and chinese are the complete expected
// transcripts, prompts included.
struct Session {
    const char* what;
    // Initial main stack, bottom first: {3, 7} lists as [0] 0x03 and [1] 0x07.
    std::vector<int64_t> initial;
    std::string input;
    std::string english;
    std::string chinese;
};

// Language 1 gives the English console and 0 the Chinese one; each gets its own fresh console, so
// breakpoints, hit counts and machine state never carry from one transcript into the other.
void expectSession(const Session& s) {
    auto en = vaultConsole(1, s.initial);
    // Each transcript ends with a bare prompt, the one printed after the last command has been
    // read.
    EXPECT_EQ(en->session(s.input), s.english) << s.what << " (English)";
    auto zh = vaultConsole(0, s.initial);
    EXPECT_EQ(zh->session(s.input), s.chinese) << s.what << " (Chinese)";
}

}  // namespace

TEST(ConsoleCommands, RunStopsAtABreakpointContinuesAndRestarts) {
    // The "Breakpoint hit at PC" lines, the instruction labels and the source windows are
    // identical in both transcripts; only the console's own messages follow the language.
    expectSession({
        "run, continue, steps after the end that only say so, run again and continue with run",
        {3, 7},
        "pause\ncontinue\nbreak 5\nrun\nstack\nbt\ncontinue\nstep\nnext\nfinish\ncontinue\nrun\nrun\ninfo breakpoints\n",
        // English
        "(qel-debug) VM is not running, cannot pause.\n"
        "(qel-debug) VM is not paused, cannot continue.\n"
        "(qel-debug) Breakpoint 1 set at vault.ct:5\n"
        "(qel-debug) Start execution...\n"
        "\nBreakpoint hit at PC 3\n"
        "\nCurrent location: vault.ct:5:9\n"
        "PC: 3\n"
        "指令: OP_10\n" +
            kAroundLine5 +
            "(qel-debug) \n"
            "Main stack (top to bottom):\n"
            "  [2] 0x0a\n"
            "  [1] 0x07\n"
            "  [0] 0x03\n"
            "\n"
            "Alt stack (top to bottom):\n"
            "  (empty)\n"
            "(qel-debug) \n"
            "Call stack (1 frames):\n"
            "  #0 unlock at vault.ct:5:9\n"  // where the stop stands
            "(qel-debug) Continue execution...\n"
            "\nProgram execution finished.\n"
            "(qel-debug) \nProgram execution finished.\n"
            "(qel-debug) \nProgram execution finished.\n"
            "(qel-debug) \nProgram execution finished.\n"
            "(qel-debug) VM is not paused, cannot continue.\n"
            "(qel-debug) Start execution...\n"
            "\nBreakpoint hit at PC 3\n"
            "\nCurrent location: vault.ct:5:9\n"
            "PC: 3\n"
            "指令: OP_10\n" +
            kAroundLine5 +
            "(qel-debug) Continue execution...\n"
            "\nProgram execution finished.\n"
            "(qel-debug) \n"
            "Breakpoints (1):\n"
            "  [1] 行断点: vault.ct:5 - enabled (命中 2 次)\n"
            "(qel-debug) ",
        // Chinese
        "(qel-debug) VM未运行，无法暂停。\n"
        "(qel-debug) VM未暂停，无法继续。\n"
        "(qel-debug) 断点 1 设置在 vault.ct:5\n"
        "(qel-debug) 开始执行...\n"
        "\nBreakpoint hit at PC 3\n"
        "\n当前位置: vault.ct:5:9\n"
        "PC: 3\n"
        "指令: OP_10\n" +
            kAroundLine5 +
            "(qel-debug) \n"
            "主栈 (从顶到底):\n"
            "  [2] 0x0a\n"
            "  [1] 0x07\n"
            "  [0] 0x03\n"
            "\n"
            "副栈 (从顶到底):\n"
            "  (空)\n"
            "(qel-debug) \n"
            "调用栈 (1 层):\n"
            "  #0 unlock at vault.ct:5:9\n"
            "(qel-debug) 继续执行...\n"
            "\n程序执行完成。\n"
            "(qel-debug) \n程序执行完成。\n"
            "(qel-debug) \n程序执行完成。\n"
            "(qel-debug) \n程序执行完成。\n"
            "(qel-debug) VM未暂停，无法继续。\n"
            "(qel-debug) 开始执行...\n"
            "\nBreakpoint hit at PC 3\n"
            "\n当前位置: vault.ct:5:9\n"
            "PC: 3\n"
            "指令: OP_10\n" +
            kAroundLine5 +
            "(qel-debug) 继续执行...\n"
            "\n程序执行完成。\n"
            "(qel-debug) \n"
            "断点 (1 个):\n"
            "  [1] 行断点: vault.ct:5 - enabled (命中 2 次)\n"
            "(qel-debug) ",
    });
}

TEST(ConsoleCommands, StepNextAndFinishFollowLinesAndFrames) {
    // 'stack main' prints only the main stack, without the alt-stack section that plain 'stack'
    // adds in the previous session.
    expectSession({
        "step into the inlined function, step out, step over to the end (never past it), reset",
        {3, 7},
        "step\nbt\nfinish\nnext\nnext\nnext\nstep\nreset\nbt\nstack main\n",
        // English
        "(qel-debug) Step in...\n"
        "\n单步进入（逐行）完成\n"
        "\nCurrent location: vault.ct:10:9\n"
        "PC: 1\n"
        "指令: OP_ADD\n" +
            kAroundLine10 +
            "(qel-debug) \n"
            "Call stack (2 frames):\n"
            "  #0 unlock at vault.ct:4:9\n"
            "  #1 _sum at vault.ct:10:9\n"
            "(qel-debug) Step out...\n"
            "\nStep out completed\n"
            "\nCurrent location: vault.ct:5:9\n"
            "PC: 3\n"
            "指令: OP_10\n" +
            kAroundLine5 +
            "(qel-debug) Step over...\n"
            "\n单步跳过完成\n"
            "\nCurrent location: vault.ct:6:9\n"
            "PC: 5\n"
            "指令: OP_2DROP\n" +
            kAroundLine6 +
            "(qel-debug) Step over...\n"
            "\nProgram execution finished.\n"
            "(qel-debug) \nProgram execution finished.\n"
            "(qel-debug) \nProgram execution finished.\n"
            "(qel-debug) Reset VM state...\n"
            "VM has been reset to the initial state.\n"
            "Use 'run' or 'step' to start execution.\n"
            "(qel-debug) \n"
            "Call stack (1 frames):\n"
            "  #0 unlock at vault.ct:4:9\n"
            "(qel-debug) \n"
            "Main stack (top to bottom):\n"
            "  [1] 0x07\n"
            "  [0] 0x03\n"
            "(qel-debug) ",
        // Chinese
        "(qel-debug) 单步进入...\n"
        "\n单步进入（逐行）完成\n"
        "\n当前位置: vault.ct:10:9\n"
        "PC: 1\n"
        "指令: OP_ADD\n" +
            kAroundLine10 +
            "(qel-debug) \n"
            "调用栈 (2 层):\n"
            "  #0 unlock at vault.ct:4:9\n"
            "  #1 _sum at vault.ct:10:9\n"
            "(qel-debug) 跳出函数...\n"
            "\nStep out completed\n"
            "\n当前位置: vault.ct:5:9\n"
            "PC: 3\n"
            "指令: OP_10\n" +
            kAroundLine5 +
            "(qel-debug) 单步跳过...\n"
            "\n单步跳过完成\n"
            "\n当前位置: vault.ct:6:9\n"
            "PC: 5\n"
            "指令: OP_2DROP\n" +
            kAroundLine6 +
            "(qel-debug) 单步跳过...\n"
            "\n程序执行完成。\n"
            "(qel-debug) \n程序执行完成。\n"
            "(qel-debug) \n程序执行完成。\n"
            "(qel-debug) 重置虚拟机状态...\n"
            "虚拟机已重置到初始状态。\n"
            "使用 'run' 或 'step' 开始执行。\n"
            "(qel-debug) \n"
            "调用栈 (1 层):\n"
            "  #0 unlock at vault.ct:4:9\n"
            "(qel-debug) \n"
            "主栈 (从顶到底):\n"
            "  [1] 0x07\n"
            "  [0] 0x03\n"
            "(qel-debug) ",
    });
}

// A function breakpoint stops at the function's first instruction: unlock at PC 0 and the inlined
// _sum at PC 1, each hit once. The short forms b, c and i bp act like break, continue and info
// breakpoints.
TEST(ConsoleCommands, FunctionBreakpointsStopAtTheFunctionsFirstInstruction) {
    expectSession({
        "function breakpoints on the public and the inlined function",
        {3, 7},
        "break _sum\nb unlock\nrun\nc\nc\ni bp\n",
        // English
        "(qel-debug) Function breakpoint 1 set at function: _sum\n"
        "(qel-debug) Function breakpoint 2 set at function: unlock\n"
        "(qel-debug) Start execution...\n"
        "\nBreakpoint hit at PC 0\n"
        "\nCurrent location: vault.ct:4:9\n"
        "PC: 0\n"
        "指令: OP_2DUP\n" +
            kAroundLine4 +
            "(qel-debug) Continue execution...\n"
            "\nBreakpoint hit at PC 1\n"
            "\nCurrent location: vault.ct:10:9\n"
            "PC: 1\n"
            "指令: OP_ADD\n" +
            kAroundLine10 +
            "(qel-debug) Continue execution...\n"
            "\nProgram execution finished.\n"
            "(qel-debug) \n"
            "Breakpoints (2):\n"
            "  [1] 函数断点: _sum - enabled (命中 1 次)\n"
            "  [2] 函数断点: unlock - enabled (命中 1 次)\n"
            "(qel-debug) ",
        // Chinese
        "(qel-debug) 函数断点 1 设置在函数: _sum\n"
        "(qel-debug) 函数断点 2 设置在函数: unlock\n"
        "(qel-debug) 开始执行...\n"
        "\nBreakpoint hit at PC 0\n"
        "\n当前位置: vault.ct:4:9\n"
        "PC: 0\n"
        "指令: OP_2DUP\n" +
            kAroundLine4 +
            "(qel-debug) 继续执行...\n"
            "\nBreakpoint hit at PC 1\n"
            "\n当前位置: vault.ct:10:9\n"
            "PC: 1\n"
            "指令: OP_ADD\n" +
            kAroundLine10 +
            "(qel-debug) 继续执行...\n"
            "\n程序执行完成。\n"
            "(qel-debug) \n"
            "断点 (2 个):\n"
            "  [1] 函数断点: _sum - enabled (命中 1 次)\n"
            "  [2] 函数断点: unlock - enabled (命中 1 次)\n"
            "(qel-debug) ",
    });
}

TEST(ConsoleCommands, BreakDeleteDisableAndEnableEditTheTable) {
    expectSession({
        "usage lines, bad ids, nearest lines, functions, a disabled breakpoint kept disabled",
        {3, 7},
        "break\ndelete\ndisable\nenable\ndelete x\ndisable 99\nenable 99\nbreak 5\nbreak 7\nbreak 1\nbreak 0\n"
        "break 10x\nbreak 8\nbreak _sum\nbreak nosuch\nbreak 4294967296\ndisable 2\nbreak 4\ninfo bp\n"
        "delete 3\nd 3\nenable 2x\ninfo breakpoints\n",
        // English
        "(qel-debug) Usage: break <line> or break <function_name>\n"
        "(qel-debug) Usage: delete <breakpoint_id>\n"
        "(qel-debug) Usage: disable <breakpoint_id>\n"
        "(qel-debug) Usage: enable <breakpoint_id>\n"
        "(qel-debug) Invalid breakpoint ID: x\n"
        "(qel-debug) Breakpoint 99 does not exist.\n"
        "(qel-debug) Breakpoint 99 does not exist.\n"
        "(qel-debug) Breakpoint 1 set at vault.ct:5\n"
        "(qel-debug) Breakpoint 2 set at vault.ct:6 (nearest executable line for 7)\n"
        "(qel-debug) Cannot set breakpoint at vault.ct:1 (line has no executable bytecode).\n"
        "(qel-debug) Cannot set breakpoint at vault.ct:0 (line has no executable bytecode).\n"
        "(qel-debug) Breakpoint 3 set at vault.ct:10\n"
        "(qel-debug) Breakpoint 4 set at vault.ct:10 (nearest executable line for 8)\n"
        "(qel-debug) Function breakpoint 5 set at function: _sum\n"
        "(qel-debug) Cannot set function breakpoint: function 'nosuch' does not exist.\n"
        "(qel-debug) Cannot set function breakpoint: function '4294967296' does not exist.\n"
        "(qel-debug) Breakpoint 2 disabled.\n"
        "(qel-debug) Breakpoint 6 set at vault.ct:4\n"
        "(qel-debug) \n"
        "Breakpoints (6):\n"
        "  [1] 行断点: vault.ct:5 - enabled (命中 0 次)\n"
        "  [2] 行断点: vault.ct:6 - disabled (命中 0 次)\n"
        "  [3] 行断点: vault.ct:10 - enabled (命中 0 次)\n"
        "  [4] 行断点: vault.ct:10 - enabled (命中 0 次)\n"
        "  [5] 函数断点: _sum - enabled (命中 0 次)\n"
        "  [6] 行断点: vault.ct:4 - enabled (命中 0 次)\n"
        "(qel-debug) Breakpoint 3 deleted.\n"
        "(qel-debug) Breakpoint 3 does not exist.\n"
        "(qel-debug) Breakpoint 2 enabled.\n"
        "(qel-debug) \n"
        "Breakpoints (5):\n"
        "  [1] 行断点: vault.ct:5 - enabled (命中 0 次)\n"
        "  [2] 行断点: vault.ct:6 - enabled (命中 0 次)\n"
        "  [4] 行断点: vault.ct:10 - enabled (命中 0 次)\n"
        "  [5] 函数断点: _sum - enabled (命中 0 次)\n"
        "  [6] 行断点: vault.ct:4 - enabled (命中 0 次)\n"
        "(qel-debug) ",
        // Chinese
        "(qel-debug) 用法: break <行号> 或 break <函数名>\n"
        "(qel-debug) 用法: delete <断点ID>\n"
        "(qel-debug) 用法: disable <断点ID>\n"
        "(qel-debug) 用法: enable <断点ID>\n"
        "(qel-debug) 无效的断点ID: x\n"
        "(qel-debug) 断点 99 不存在。\n"
        "(qel-debug) 断点 99 不存在。\n"
        "(qel-debug) 断点 1 设置在 vault.ct:5\n"
        "(qel-debug) 断点 2 设置在 vault.ct:6（7 的最近可执行行）\n"
        "(qel-debug) 无法在 vault.ct:1 设置断点（该行没有可执行字节码）。\n"
        "(qel-debug) 无法在 vault.ct:0 设置断点（该行没有可执行字节码）。\n"
        "(qel-debug) 断点 3 设置在 vault.ct:10\n"
        "(qel-debug) 断点 4 设置在 vault.ct:10（8 的最近可执行行）\n"
        "(qel-debug) 函数断点 5 设置在函数: _sum\n"
        "(qel-debug) 无法设置函数断点：函数 'nosuch' 不存在。\n"
        "(qel-debug) 无法设置函数断点：函数 '4294967296' 不存在。\n"
        "(qel-debug) 断点 2 已禁用。\n"
        "(qel-debug) 断点 6 设置在 vault.ct:4\n"
        "(qel-debug) \n"
        "断点 (6 个):\n"
        "  [1] 行断点: vault.ct:5 - enabled (命中 0 次)\n"
        "  [2] 行断点: vault.ct:6 - disabled (命中 0 次)\n"
        "  [3] 行断点: vault.ct:10 - enabled (命中 0 次)\n"
        "  [4] 行断点: vault.ct:10 - enabled (命中 0 次)\n"
        "  [5] 函数断点: _sum - enabled (命中 0 次)\n"
        "  [6] 行断点: vault.ct:4 - enabled (命中 0 次)\n"
        "(qel-debug) 断点 3 已删除。\n"
        "(qel-debug) 断点 3 不存在。\n"
        "(qel-debug) 断点 2 已启用。\n"
        "(qel-debug) \n"
        "断点 (5 个):\n"
        "  [1] 行断点: vault.ct:5 - enabled (命中 0 次)\n"
        "  [2] 行断点: vault.ct:6 - enabled (命中 0 次)\n"
        "  [4] 行断点: vault.ct:10 - enabled (命中 0 次)\n"
        "  [5] 函数断点: _sum - enabled (命中 0 次)\n"
        "  [6] 行断点: vault.ct:4 - enabled (命中 0 次)\n"
        "(qel-debug) ",
    });
}

// With an empty stack, OP_2DUP at PC 0 fails at once. After the error, step, next and finish
// report the machine not ready and continue reports it not paused; run announces a restart from
// the beginning and fails the same way, and after reset step runs into the same error.
TEST(ConsoleCommands, AFailedRunIsReportedAndRestartedFromTheBeginning) {
    // The execution error text is identical in both transcripts; only its "Error:" prefix is
    // translated.
    const std::string error = "Execution error: Stack underflow: cannot pop from empty stack";
    expectSession({
        "OP_2DUP on an empty stack",
        {},
        "run\nstep\nnext\nfinish\ncontinue\nrun\nreset\nstep\n",
        // English
        "(qel-debug) Start execution...\n"
        "\nError: " +
            error +
            "\n"
            "(qel-debug) VM is not ready, cannot step.\n"
            "(qel-debug) VM is not ready, cannot step.\n"
            "(qel-debug) VM is not ready, cannot step out.\n"
            "(qel-debug) VM is not paused, cannot continue.\n"
            "(qel-debug) VM encountered an error last time, restart execution...\n"
            "\nError: " +
            error +
            "\n"
            "(qel-debug) Reset VM state...\n"
            "VM has been reset to the initial state.\n"
            "Use 'run' or 'step' to start execution.\n"
            "(qel-debug) Step in...\n"
            "\nError: " +
            error + "\n(qel-debug) ",
        // Chinese
        "(qel-debug) 开始执行...\n"
        "\n错误: " +
            error +
            "\n"
            "(qel-debug) VM未就绪，无法单步执行。\n"
            "(qel-debug) VM未就绪，无法单步执行。\n"
            "(qel-debug) VM未就绪，无法跳出函数。\n"
            "(qel-debug) VM未暂停，无法继续。\n"
            "(qel-debug) VM 上次执行出错，重新开始执行...\n"
            "\n错误: " +
            error +
            "\n"
            "(qel-debug) 重置虚拟机状态...\n"
            "虚拟机已重置到初始状态。\n"
            "使用 'run' 或 'step' 开始执行。\n"
            "(qel-debug) 单步进入...\n"
            "\n错误: " +
            error + "\n(qel-debug) ",
    });
}

TEST(ConsoleCommands, BreakpointsSurviveResetAndRun) {
    auto c = vaultConsole(1);
    c->session("break 6\nrun\nreset\n");
    EXPECT_EQ(c->vm->state, VMState::Ready);
    EXPECT_EQ(c->vm->pc, 0u);
    c->take();
    c->session("run\n");
    EXPECT_EQ(c->vm->state, VMState::Paused);
    EXPECT_EQ(c->vm->pc, 5u);
    EXPECT_EQ(c->manager->getBreakpoint(1)->hitCount, 2u);
}

// With nullptr as the second argument of both the simulator and the console, no source line or
// function resolves to bytecode: the line breakpoint shows an empty file name, and step, having no
// line to stop at, runs to the end.
TEST(ConsoleCommands, WithoutADebugRecordLinesCannotBeSetAndStepsRunToTheEnd) {
    auto vm = std::make_shared<BVMSimulator>(enginetest::vaultProgram(), nullptr);
    // Main stack 3 and 7 with an empty StackState for the alt stack, so unlock can run through.
    vm->setInitialStacks(enginetest::numbers({3, 7}), StackState());
    Console c(vm, nullptr, 1);
    // After the run PC is 7, one past the last of the seven instructions; bytecode 1 lists only PC
    // 6, with a dash for its missing source line.
    EXPECT_EQ(c.session("break 5\nbreak unlock\nstep\nbytecode 1\n"),
              "(qel-debug) Cannot set breakpoint at :5 (line has no executable bytecode).\n"
              "(qel-debug) Cannot set function breakpoint: function 'unlock' does not exist.\n"
              "(qel-debug) Step in...\n"
              "\nProgram execution finished.\n"
              "(qel-debug) \n"
              "Bytecode list (total 7, current PC = 7):\n"
              "Format: PC | Source line | Instruction\n"
              "------------------------------------------------------------\n"
              "      6 |   -  | OP_1\n"
              "(qel-debug) ");
}

// The console never finds the machine running or stepping between commands; forced into those states
// the two commands take their other branch.
TEST(ConsoleCommands, PauseWhileRunningAndRunWhileStepping) {
    // Each pass uses a fresh console, English (1) first, then Chinese (0).
    for (int language : {1, 0}) {
        auto c = vaultConsole(language);
        c->vm->start();
        EXPECT_EQ(c->session("pause\n"),
                  std::string("(qel-debug) ") + (language == 1 ? "Pause execution..." : "暂停执行...") +
                      "\n\nVM paused\n" + (language == 1 ? "\nCurrent location: " : "\n当前位置: ") +
                      "vault.ct:4:9\nPC: 0\n指令: OP_2DUP\n" + kAroundLine4 + "(qel-debug) ");
        EXPECT_EQ(c->vm->state, VMState::Paused);

        // Set by hand; from Stepping, run takes its continue branch instead of starting a new
        // execution.
        c->vm->state = VMState::Stepping;
        // Only the continue header is printed, with no stop, finish or error report after it, and
        // the prompt returns at once.
        EXPECT_EQ(c->session("run\n"), std::string("(qel-debug) ") +
                                           (language == 1 ? "Continue execution..." : "继续执行...") +
                                           "\n(qel-debug) ");
        EXPECT_EQ(c->vm->pc, 0u);  // resume only continues from Paused
    }
}
