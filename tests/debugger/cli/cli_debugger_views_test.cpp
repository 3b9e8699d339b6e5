// The console's views as golden transcripts: stack with its options, info, locals, print, the
// bytecode window, the call stack, the breakpoint list and the current location.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/cli/console_fixture.h"
#include "debugger/cli/record_builder.h"

using namespace consoletest;
using inspecttest::parameter;
using inspecttest::RecordBuilder;
using inspecttest::stackOf;
using inspecttest::variable;
using qel_debug::ScopeType;

namespace {

// One command line and its expected output for expectCases.
struct Case {
    const char* input;
    std::string expected;  // without the prompts
};

// Runs each case as its own one-line session.
void expectCases(Console& c, const std::vector<Case>& cases) {
    for (const auto& k : cases) {
        // Each case runs as its own session, so its output is framed by the prompt before and
        // after it.
        EXPECT_EQ(c.session(std::string(k.input) + "\n"), "(qel-debug) " + k.expected + "(qel-debug) ") << k.input;
    }
}

// Main stack, bottom first: 01, 0203, (no bytes), 04, 05; alternate stack: aa.
std::unique_ptr<Console> stackConsole(int language) {
    auto info = std::make_shared<DebugInfo>();
    auto vm = std::make_shared<BVMSimulator>(std::vector<std::string>{"OP_NOP"}, info);
    // stackOf takes hex text per element; the empty string is an element with no bytes, shown as
    // "0x".
    vm->setInitialStacks(stackOf({"01", "0203", "", "04", "05"}), stackOf({"aa"}));
    return std::make_unique<Console>(vm, info, language);
}

// Positions count from the bottom at 0 but are printed from the top down, so the top element 05 is
// [4].
const std::string kMainFull =
    "\nMain stack (top to bottom):\n"
    "  [4] 0x05\n"
    "  [3] 0x04\n"
    "  [2] 0x\n"
    "  [1] 0x0203\n"
    "  [0] 0x01\n";
const std::string kAltFull =
    "\nAlt stack (top to bottom):\n"
    "  [0] 0xaa\n";

// The vote contract: function vote over [0, 6) with parameters voter (hex20) and weight (int) and
// locals total (line 4), approvedByCommittee and memo (line 5); a block scope over [1, 6) holds the
// locals. pcs: 0 line 3, 1-2 line 4, 3 line 5, 4-5 line 6; pcs 6 and 7 lie outside every function.
std::unique_ptr<Console> voteConsole(int language) {
    RecordBuilder r;
    const std::vector<qel_debug::VariableDebugInfo> params = {parameter("voter", "hex20", 3, 1),
                                                              parameter("weight", "int", 3, 0)};
    const std::vector<qel_debug::VariableDebugInfo> locals = {variable("total", "int", 4, 0),
                                                              variable("approvedByCommittee", "bool", 5, 0),
                                                              variable("memo", "string", 5, -1)};
    r.function("vote", 0, 6, params, locals, inspecttest::at(3));
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr);
    const auto function = r.scope("vote", ScopeType::Function, 0, 6, root, params);
    r.scope("body", ScopeType::Block, 1, 6, function, locals);
    r.lines(0, 0, 3);
    r.lines(1, 2, 4);
    r.lines(3, 3, 5);
    r.lines(4, 5, 6);
    // Instruction records exist only for pcs 0 and 4. showCurrentLocation prints an instruction
    // line only at those pcs.
    r.info->addInstruction(0, "OP_PUSHDATA1", "0a0b", inspecttest::at(3));
    r.info->addInstruction(4, "OP_DROP", "", inspecttest::at(6));
    // Eight instructions: pcs 0 to 5 lie in vote, and the two OP_NOPs at 6 and 7 lie outside it.
    const std::vector<std::string> program = {"0a0b", "OP_5",  "OP_7", "OP_1",
                                              "OP_DROP", "OP_DROP", "OP_NOP", "OP_NOP"};
    auto vm = std::make_shared<BVMSimulator>(program, r.info);
    return std::make_unique<Console>(vm, r.info, language, "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\n");
}

// Places the simulator at a pc with a main stack, as a stop there would leave it.
void pauseAt(Console& c, uint32_t pc, const qel_debug::StackState& stack) {
    // The fields are written directly rather than reached by stepping.
    c.vm->pc = pc;
    c.vm->mainStack = stack;
    c.vm->state = VMState::Paused;
}

}  // namespace

TEST(ConsoleViews, StackOptionsChooseStacksAndPositions) {
    auto c = stackConsole(1);
    // With no selector both stacks show; selectors ignore case, and the last one wins ("alt main"
    // gives main). --near H C shows H - C through H + C, so "3 1" gives 4, 3 and 2. --range is
    // inclusive and either bound may come first. Option words are matched exactly, so "--NEAR" is
    // unknown. Numbers must be wholly decimal. A range that meets no element says so.
    expectCases(*c, {
        {"stack", kMainFull + kAltFull},
        {"info stack", kMainFull + kAltFull},
        {"stack both", kMainFull + kAltFull},
        {"stack main", kMainFull},
        {"stack ALT", kAltFull},
        {"stack altstack", kAltFull},
        {"stack alt main", kMainFull},
        {"stack MAIN --near 1", kMainFull},
        {"stack main --near 3 1", "\nMain stack (top to bottom):\n  [4] 0x05\n  [3] 0x04\n  [2] 0x\n"},
        {"stack main --near 0 0", "\nMain stack (top to bottom):\n  [0] 0x01\n"},
        {"stack main --near 4 +0", "\nMain stack (top to bottom):\n  [4] 0x05\n"},
        {"stack main --range 3:1", "\nMain stack (top to bottom):\n  [3] 0x04\n  [2] 0x\n  [1] 0x0203\n"},
        {"stack main --range 1:3", "\nMain stack (top to bottom):\n  [3] 0x04\n  [2] 0x\n  [1] 0x0203\n"},
        {"stack -r 0:0", "\nMain stack (top to bottom):\n  [0] 0x01\n\nAlt stack (top to bottom):\n  [0] 0xaa\n"},
        {"stack main --range 7:9", "\nMain stack (top to bottom):\n  (no elements in range)\n"},
        {"stack --range 1:3 alt", "\nAlt stack (top to bottom):\n  (no elements in range)\n"},
        // A later option replaces an earlier one.
        {"stack --near 0 0 --range 4:4 main", "\nMain stack (top to bottom):\n  [4] 0x05\n"},
        {"stack main --near 1 x", "Unknown stack argument: x\nHint: type 'help' to see how to use stack arguments\n"},
        {"stack --NEAR 1", "Unknown stack argument: --NEAR\nHint: type 'help' to see how to use stack arguments\n"},
        {"stack --near", "Usage: stack --near <H> [C]\n"},
        {"stack --near 0x10", "Invalid --near argument: 0x10\n"},
        {"stack --near 3x", "Invalid --near argument: 3x\n"},
        {"stack --range", "Usage: stack --range <A:B>\n"},
        {"stack -r", "Usage: stack --range <A:B>\n"},
        {"stack --range 5", "Invalid --range argument: 5\n"},
        {"stack --range :5", "Invalid --range argument: :5\n"},
        {"stack --range 5:", "Invalid --range argument: 5:\n"},
        {"stack --range 1:x", "Invalid --range argument: 1:x\n"},
        {"stack --range 1:2:3", "Invalid --range argument: 1:2:3\n"},
        {"stack --range 1 :3", "Invalid --range argument: 1\n"},
    });

    // An empty alternate stack prints "(empty)" instead of rows.
    c->vm->altStack = StackState();
    expectCases(*c, {{"stack alt", "\nAlt stack (top to bottom):\n  (empty)\n"}});
}

TEST(ConsoleViews, StackTextsInChinese) {
    auto c = stackConsole(0);
    expectCases(*c, {
        {"stack",
         "\n主栈 (从顶到底):\n  [4] 0x05\n  [3] 0x04\n  [2] 0x\n  [1] 0x0203\n  [0] 0x01\n"
         "\n副栈 (从顶到底):\n  [0] 0xaa\n"},
        {"stack main --range 7:9", "\n主栈 (从顶到底):\n  (范围内无元素)\n"},
        {"stack x", "未知 stack 参数: x\n提示: 输入 'help' 查看 stack 参数用法\n"},
        {"stack --near", "用法: stack --near <H> [C]\n"},
        {"stack --near y", "无效的 --near 参数: y\n"},
        {"stack --range", "用法: stack --range <A:B>\n"},
        {"stack --range 1-2", "无效的 --range 参数: 1-2\n"},
    });
    c->vm->mainStack = StackState();
    // An empty main stack prints "(空)" in Chinese.
    expectCases(*c, {{"stack main", "\n主栈 (从顶到底):\n  (空)\n"}});
}

TEST(ConsoleViews, InfoChoosesAViewByItsTypeWord) {
    auto en = voteConsole(1);
    pauseAt(*en, 4, stackOf({"0a0b", "05", "07", "01", "6869"}));
    // At pc 4 the block scope holds. The locals read 7, true and "hi" from the stack, while the
    // parameters are unavailable. The type word ignores case and takes aliases (i, BP, vars);
    // extra words are dropped. The name column widens to approvedByCommittee, 19 characters.
    expectCases(*en, {
        {"info", "Usage: info <type>\nTypes: breakpoints, stack, variables, scope\n"},
        {"info foo", "Unknown info type: foo\n"},
        {"i Foo bar", "Unknown info type: foo\n"},
        {"info BP", "\nBreakpoints (0):\n  (none)\n"},
        {"info scope", "Current scope: 函数: vote (vote.ct:3:1) / 作用域: body (block)\n"},
        {"info Variables",
         "\nAll variables (5):\n"
         "  Name                 Type        Value\n"
         "  -------------------  ----------  ------------------------------\n"
         "  total                int         7\n"
         "  approvedByCommittee  bool        true\n"
         "  memo                 string      \"hi\"\n"
         "  voter                hex20       <unavailable>\n"
         "  weight               int         <unavailable>\n"},
        {"info vars extra",
         "\nAll variables (5):\n"
         "  Name                 Type        Value\n"
         "  -------------------  ----------  ------------------------------\n"
         "  total                int         7\n"
         "  approvedByCommittee  bool        true\n"
         "  memo                 string      \"hi\"\n"
         "  voter                hex20       <unavailable>\n"
         "  weight               int         <unavailable>\n"},
    });

    auto zh = voteConsole(0);
    pauseAt(*zh, 4, stackOf({"0a0b", "05", "07", "01", "6869"}));
    // 名称 takes 6 bytes in UTF-8, so its 19-byte column leaves 13 spaces, plus the two-space gap;
    // 类型 in its 10-byte column leaves 4 plus 2.
    expectCases(*zh, {
        {"info", "用法: info <类型>\n类型: breakpoints, stack, variables, scope\n"},
        {"info Foo", "未知的信息类型: foo\n"},
        {"info breakpoints", "\n断点 (0 个):\n  (无)\n"},
        {"info scope", "当前作用域: 函数: vote (vote.ct:3:1) / 作用域: body (block)\n"},
        {"info variables",
         "\n所有变量 (5 个):\n"
         "  名称" + std::string(13 + 2, ' ') + "类型" + std::string(4 + 2, ' ') + "值\n"  // widths count bytes
         "  -------------------  ----------  ------------------------------\n"
         "  total                int         7\n"
         "  approvedByCommittee  bool        true\n"
         "  memo                 string      \"hi\"\n"
         "  voter                hex20       <unavailable>\n"
         "  weight               int         <unavailable>\n"},
    });
    // Pc 7 lies outside every function, so the scope line names the global scope.
    pauseAt(*zh, 7, stackOf({"0a0b", "01"}));
    expectCases(*zh, {{"info scope", "当前作用域: 全局作用域\n"}});
}

TEST(ConsoleViews, LocalsShowTheProjectedVariablesOrFallBackToAll) {
    auto en = voteConsole(1);
    // At pc 0 only the function scope holds, since the block starts at pc 1, so the parameters are
    // shown. The name column keeps a width of at least 10 though "weight" is shorter.
    pauseAt(*en, 0, stackOf({"0a0b", "05"}));
    expectCases(*en, {{"locals",
                       "\nLocal variables (2):\n"
                       "  Name        Type        Value\n"
                       "  ----------  ----------  ------------------------------\n"
                       "  voter       hex20       0x0a0b\n"
                       "  weight      int         5\n"}});
    // At pc 1 the block's three locals are listed, and none has a value yet.
    pauseAt(*en, 1, stackOf({"0a0b", "05", "07"}));
    expectCases(*en, {{"locals",
                       "\nLocal variables (3):\n"
                       "  Name                 Type        Value\n"
                       "  -------------------  ----------  ------------------------------\n"
                       "  total                int         <unavailable>\n"
                       "  approvedByCommittee  bool        <unavailable>\n"
                       "  memo                 string      <unavailable>\n"}});
    pauseAt(*en, 4, stackOf({"0a0b", "05", "07", "01", "6869"}));
    expectCases(*en, {{"locals ignored words",
                       "\nLocal variables (3):\n"
                       "  Name                 Type        Value\n"
                       "  -------------------  ----------  ------------------------------\n"
                       "  total                int         7\n"
                       "  approvedByCommittee  bool        true\n"
                       "  memo                 string      \"hi\"\n"}});
    // Outside every function and scope no local is known: every variable by name, same title.
    pauseAt(*en, 7, stackOf({"0a0b", "01"}));
    // The fallback list is sorted by name, unlike the record order used inside the function.
    expectCases(*en, {{"locals",
                       "\nLocal variables (5):\n"
                       "  Name                 Type        Value\n"
                       "  -------------------  ----------  ------------------------------\n"
                       "  approvedByCommittee  bool        true\n"
                       "  memo                 string      <unavailable>\n"
                       "  total                int         1\n"
                       "  voter                hex20       0x0a0b\n"
                       "  weight               int         1\n"}});

    auto zh = voteConsole(0);
    pauseAt(*zh, 0, stackOf({"0a0b", "05"}));
    expectCases(*zh, {{"locals",
                       "\n局部变量 (2 个):\n"
                       "  名称" + std::string(4 + 2, ' ') + "类型" + std::string(4 + 2, ' ') + "值\n"
                       "  ----------  ----------  ------------------------------\n"
                       "  voter       hex20       0x0a0b\n"
                       "  weight      int         5\n"}});
}

TEST(ConsoleViews, PrintEvaluatesTheJoinedWords) {
    auto en = voteConsole(1);
    pauseAt(*en, 4, stackOf({"0a0b", "05", "07", "01", "6869"}));
    // Words are joined with single spaces ("1 +  2" is echoed as "1 + 2"), and the result is
    // printed with its type. stack[i] counts from the top here: stack[4] is the bottom 0a0b,
    // unlike the stack view's labels. An unknown name, an unavailable variable, division by zero
    // and an index past the stack are reported as evaluation failures.
    expectCases(*en, {
        {"print", "Usage: print <variable_name> or print <expression>\n"},
        {"print 1 +  2", "1 + 2 = 3 (int)\n"},
        {"p total * 2", "total * 2 = 14 (int)\n"},
        {"print memo", "memo = \"hi\" (string)\n"},
        {"print approvedByCommittee", "approvedByCommittee = true (bool)\n"},
        {"print stack.top", "stack.top = 0x6869 (bytes)\n"},
        {"print stack[4]", "stack[4] = 0x0a0b (bytes)\n"},
        {"print x", "Evaluation failed: 变量 'x' 未找到\n"},
        {"print voter", "Evaluation failed: 变量 'voter' 无效\n"},
        {"print 7 / 0", "Evaluation failed: 除以零\n"},
        {"print stack[9]", "Evaluation failed: 索引越界: 9\n"},
    });
    auto zh = voteConsole(0);
    pauseAt(*zh, 4, stackOf({"0a0b", "05", "07", "01", "6869"}));
    expectCases(*zh, {
        {"print", "用法: print <变量名> 或 print <表达式>\n"},
        {"print x", "求值失败: 变量 'x' 未找到\n"},
        {"print 1 < 2", "1 < 2 = true (bool)\n"},
    });
}

TEST(ConsoleViews, ViewsWithoutInspectorsStillAnswer) {
    // A simulator built without a record has no inspectors; the console answers from stand-ins.
    auto vm = std::make_shared<BVMSimulator>(std::vector<std::string>{"OP_1"}, nullptr);
    vm->mainStack = stackOf({"0100"});
    Console c(vm, nullptr, 1);
    // With no record, locals and variables are empty lists, and the call stack has no frames.
    // Expressions over the stack and the bytecode view still work.
    expectCases(c, {
        {"locals", "\nLocal variables (0):\n  (none)\n"},
        {"info variables", "\nAll variables (0):\n  (none)\n"},
        {"info scope", "Current scope: 全局作用域\n"},
        {"print stack.top == 256", "stack.top == 256 = true (bool)\n"},
        {"print stack[0] == 256", "stack[0] == 256 = 0x0100 (bytes)\n"},
        {"print 256 == stack[0]", "256 == stack[0] = true (bool)\n"},
        {"print x", "Evaluation failed: 变量 'x' 未找到\n"},
        {"bt", "\nCall stack (0 frames):\n  (empty)\n"},  // frames come from a record
        {"bytecode", "\nBytecode list (total 1, current PC = 0):\nFormat: PC | Source line | Instruction\n" +
                         std::string(60, '-') + "\n=>    0 |   -  | OP_1\n"},
    });
    // With no record the location has an empty file with line and column 0, and no source is
    // shown.
    c.console->showCurrentLocation();
    EXPECT_EQ(c.take(), "\nCurrent location: :0:0\nPC: 0\n(source not loaded)\n");
}

TEST(ConsoleViews, BytecodeWindowsWithAndWithoutARange) {
    auto info = std::make_shared<DebugInfo>();
    info->sourceFile = "big.ct";
    // Only pcs 12 and 14 have source lines; 1234 checks that the column holds four digits.
    info->addSourceMapping(12, {"big.ct", 7, 1, 7, 1});
    info->addSourceMapping(14, {"big.ct", 1234, 1, 1234, 1});
    std::vector<std::string> program;
    for (int i = 0; i < 100; ++i) program.push_back("OP_" + std::to_string(i % 16 + 1));
    auto vm = std::make_shared<BVMSimulator>(program, info);
    Console en(vm, info, 1);

    // Expected bytecode row: a marker, the pc right-aligned in four columns, then the source-line
    // column, either "  -  | " when unmapped or the padded line number.
    auto row = [&program](uint32_t pc, uint32_t current, const std::string& line = "  -  | ") {
        const std::string number = std::to_string(pc);
        return (pc == current ? "=> " : "   ") + std::string(4 - number.size(), ' ') + number + " | " + line +
               program[pc] + "\n";
    };
    const std::string rule = "Format: PC | Source line | Instruction\n" + std::string(60, '-') + "\n";

    // At pc 3, "bytecode 5" shows max(0, 3 - 5) to 3 + 5, that is pcs 0 to 8. "5x" reads as 5. No
    // argument, 0 and -1 all show every pc. Words and values too large to read are refused with
    // the usage.
    vm->pc = 3;
    std::string window = "\nBytecode list (total 100, current PC = 3):\n" + rule;
    for (uint32_t pc = 0; pc <= 8; ++pc) window += row(pc, 3);
    std::string whole = "\nBytecode list (total 100, current PC = 3):\n" + rule;
    for (uint32_t pc = 0; pc < 100; ++pc) whole += row(pc, 3, pc == 12 ? "   7 | " : pc == 14 ? "1234 | " : "  -  | ");
    expectCases(en, {
        {"bytecode 5", window},
        {"bc 5x", window},
        {"bytecode", whole},
        {"bytecode 0", whole},
        {"bytecode -1", whole},  // the sign wraps to the largest context
        {"bytecode abc", "Invalid argument: abc\nUsage: bytecode [context_size]\n"},
        {"bytecode 99999999999999999999", "Invalid argument: 99999999999999999999\nUsage: bytecode [context_size]\n"},
    });

    // Inside a range the rows are clamped to [10, 20), and the title counts the rows shown: pc 15
    // with context 2 gives 13 to 17, a total of 5. A context of 16 would reach below pc 0 and
    // still starts at 10.
    vm->setExecutionRange(10, 20);
    vm->pc = 15;
    std::string ranged = "\nBytecode list (function range total 5, current PC = 15):\n" + rule;
    for (uint32_t pc = 13; pc <= 17; ++pc) ranged += row(pc, 15, pc == 14 ? "1234 | " : "  -  | ");
    std::string fullRange = "\nBytecode list (function range total 10, current PC = 15):\n" + rule;
    for (uint32_t pc = 10; pc < 20; ++pc) {
        fullRange += row(pc, 15, pc == 12 ? "   7 | " : pc == 14 ? "1234 | " : "  -  | ");
    }
    expectCases(en, {
        {"bytecode 2", ranged},
        {"bytecode", fullRange},
        {"bytecode 15", fullRange},  // the context reaches below the range start: the range start holds
        {"bytecode 16", fullRange},
    });

    vm->pc = 12;
    // A second console over the same simulator and record, in Chinese. With context 1 at pc 12,
    // three rows are shown, and the title gives 3.
    Console zh(vm, info, 0);
    expectCases(zh, {
        {"bytecode 1",
         "\n字节码列表 (函数范围共 3 条，当前PC = 12):\n格式: PC | 源码行号 | 指令\n" + std::string(60, '-') +
             "\n     11 |   -  | OP_12\n=>   12 |    7 | OP_13\n     13 |   -  | OP_14\n"},
        {"bytecode x", "无效的参数: x\n用法: bytecode [上下文条数]\n"},
    });
    // Without the range the title again counts the whole program, 100, while the rows stay the
    // same three.
    vm->clearExecutionRange();
    expectCases(zh, {{"bc 1",
                      "\n字节码列表 (共 100 条，当前PC = 12):\n格式: PC | 源码行号 | 指令\n" + std::string(60, '-') +
                          "\n     11 |   -  | OP_12\n=>   12 |    7 | OP_13\n     13 |   -  | OP_14\n"}});

    auto empty = std::make_shared<BVMSimulator>(std::vector<std::string>{}, info);
    Console none(empty, info, 1);
    // An empty program gives the same notice with or without a context.
    expectCases(none, {{"bytecode", "\n(当前无字节码)\n"}, {"bytecode 3", "\n(当前无字节码)\n"}});
}

TEST(ConsoleViews, CallStackBreakpointsAndLocationAfterTheProgramEnds) {
    auto c = vaultConsole(1);
    c->session("break 5\nbreak 10\nrun\nc\nc\n");
    c->take();
    // After the end the pc names no place of the program: the call stack says so.
    EXPECT_EQ(c->session("bt\ninfo breakpoints\ndisable 1\ninfo bp\n"),
              "(qel-debug) \n"
              "Program execution finished.\n"
              "(qel-debug) \n"
              "Breakpoints (2):\n"
              "  [1] 行断点: vault.ct:5 - enabled (命中 1 次)\n"
              "  [2] 行断点: vault.ct:10 - enabled (命中 1 次)\n"
              "(qel-debug) Breakpoint 1 disabled.\n"
              "(qel-debug) \n"
              "Breakpoints (2):\n"
              "  [1] 行断点: vault.ct:5 - disabled (命中 1 次)\n"
              "  [2] 行断点: vault.ct:10 - enabled (命中 1 次)\n"
              "(qel-debug) ");
    c->console->language = 0;
    EXPECT_EQ(c->session("backtrace ignored\n"), "(qel-debug) \n程序执行完成。\n(qel-debug) ");

    // A pending breakpoint shows its state text.
    c->manager->addLineBreakpoint("vault.ct", 6);
    c->info->addSourceMapping(5, {"vault.ct", 8, 9, 8, 9});
    c->info->addSourceMapping(6, {"vault.ct", 8, 9, 8, 9});
    c->manager->resolveBreakpoints();
    c->console->showBreakpoints();
    EXPECT_EQ(c->take(),
              "\n断点 (3 个):\n"
              "  [1] 行断点: vault.ct:5 - disabled (命中 1 次)\n"
              "  [2] 行断点: vault.ct:10 - enabled (命中 1 次)\n"
              "  [3] 行断点: vault.ct:6 - pending (命中 0 次)\n");
}

// Once the run has ended the pc lies past the chosen function (on the first pc of the next one, or
// past the script): the views of the current place say that the program has finished instead of
// naming a place; the views of the stacks, the code and the breakpoints still show them.
TEST(ConsoleViews, ViewsOfTheCurrentPlaceSayThatTheRunHasEnded) {
    const char* const placeViews[] = {"bt", "backtrace", "list", "l", "info scope", "info variables",
                                      "info vars", "locals", "print s", "print 1 + 2"};
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language);
        auto c = vaultConsole(language);
        c->session("run\n");
        // Asserted, because every expectation below assumes the run has finished.
        ASSERT_EQ(c->vm->state, VMState::Finished);
        const std::string finished = language == 1 ? "\nProgram execution finished.\n" : "\n程序执行完成。\n";
        // Each view of the current place answers only with the finished text.
        for (const char* view : placeViews) expectCases(*c, {{view, finished}});
        expectCases(*c, {
            {"print", language == 1 ? "Usage: print <variable_name> or print <expression>\n"
                                    : "用法: print <变量名> 或 print <表达式>\n"},
            {"list 10", std::string("      1 | contract Vault:\n      2 | \n      3 |     public function unlock(x: int, y: int):\n"
                                    "      4 |         s: int = _sum(x, y)\n      5 |         require(s == 10)\n"
                                    "      6 |         true\n      7 | \n      8 | \n"
                                    "      9 |     private function _sum(a: int, b: int):\n"
                                    "=>   10 |         r: int = a + b\n     11 |         return r\n")},
            {"stack main", language == 1 ? "\nMain stack (top to bottom):\n  [0] 0x01\n"
                                         : "\n主栈 (从顶到底):\n  [0] 0x01\n"},
            {"info bp", language == 1 ? "\nBreakpoints (0):\n  (none)\n" : "\n断点 (0 个):\n  (无)\n"},
        });
        // reset goes back to the start of the function: its views again.
        c->session("reset\n");
        // After reset the call stack again has one frame, at unlock.
        expectCases(*c, {{"bt", language == 1 ? "\nCall stack (1 frames):\n  #0 unlock at vault.ct:4:9\n"
                                              : "\n调用栈 (1 层):\n  #0 unlock at vault.ct:4:9\n"}});
    }
}

// A position recorded without an end (a node without a position of origin) shows its start alone,
// in the call stack as in the current location.
TEST(ConsoleViews, APositionWithoutAnEndShowsItsStartAlone) {
    auto c = vaultConsole(1);
    // End line and column 0 mark a position with no end.
    c->info->addSourceMapping(0, {"vault.ct", 4, 9, 0, 0});
    expectCases(*c, {{"bt", "\nCall stack (1 frames):\n  #0 unlock at vault.ct:4:9\n"}});
    c->console->showCurrentLocation();
    const std::string shown = c->take();
    // Only the text before "PC:" is compared, so the source lines shown do not matter here.
    EXPECT_EQ(shown.substr(0, shown.find("PC:")), "\nCurrent location: vault.ct:4:9\n");
}

TEST(ConsoleViews, CurrentLocationShowsTheInstructionRecordWithItsOperand) {
    auto c = voteConsole(1);
    pauseAt(*c, 0, stackOf({}));
    c->console->showCurrentLocation();
    EXPECT_EQ(c->take(),
              "\nCurrent location: vote.ct:3:1\n"
              "PC: 0\n"
              "指令: OP_PUSHDATA1 0a0b\n"
              "      1 | line 1\n"
              "      2 | line 2\n"
              "=>    3 | line 3\n"
              "      4 | line 4\n"
              "      5 | line 5\n"
              "      6 | line 6\n");
    // No instruction record at pc 1: no instruction line.
    pauseAt(*c, 1, stackOf({}));
    c->console->language = 0;
    c->console->showCurrentLocation();
    EXPECT_EQ(c->take(),
              "\n当前位置: vote.ct:4:1\n"
              "PC: 1\n"
              "      1 | line 1\n"
              "      2 | line 2\n"
              "      3 | line 3\n"
              "=>    4 | line 4\n"
              "      5 | line 5\n"
              "      6 | line 6\n");
}

TEST(ConsoleViews, NumbersOfTheStackViewMustBeWhollyDecimal) {
    struct Row {
        const char* text;
        bool ok;
        uint32_t value;
    };
    // The text must be decimal digits to its end: leading spaces and a plus sign pass, but
    // trailing spaces, letters, 0x and a lone minus fail. "-1" is stored as 0xFFFFFFFF and
    // 4294967296 as 0, while 18446744073709551616 fails. On failure the value keeps 77.
    const Row rows[] = {
        {"12", true, 12},       {"+3", true, 3},         {" 4", true, 4},       {"-1", true, 0xFFFFFFFFu},
        {"4294967296", true, 0}, {"0", true, 0},         {"12 ", false, 77},    {"3x", false, 77},
        {"0x10", false, 77},    {"", false, 77},         {"-", false, 77},      {"18446744073709551616", false, 77},
    };
    for (const auto& r : rows) {
        uint32_t value = 77;
        EXPECT_EQ(CLIDebugger::parseSizeT(r.text, value), r.ok) << r.text;
        EXPECT_EQ(value, r.value) << r.text;
    }
}
