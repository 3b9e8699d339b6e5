// The console core driven over a line stream: banner, prompt, end of input, help in both languages,
// unknown commands, history, lang, list, clear and the reports of simulator events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/cli/console_fixture.h"

using namespace consoletest;
using testsupport::fixturePath;
using testsupport::readFile;

namespace {

// A one-instruction program whose pc 0 lies on line 3 of a 20-line source.
std::unique_ptr<Console> listConsole(int language, bool withSource = true) {
    auto info = std::make_shared<DebugInfo>();
    info->sourceFile = "list.ct";
    info->addSourceMapping(0, {"list.ct", 3, 1, 3, 1});
    auto vm = std::make_shared<BVMSimulator>(std::vector<std::string>{"OP_1"}, info);
    std::string source;
    // Each source line reads "line N", the text that numbered() puts after the bar. Twenty lines
    // put the end of the file within reach of the list windows tested below.
    for (int i = 1; i <= 20; ++i) source += "line " + std::to_string(i) + "\n";
    // With withSource false the console gets empty text, which list reports as "(source not
    // loaded)" in the test further down.
    return std::make_unique<Console>(vm, info, language, withSource ? source : "");
}

std::string numbered(int first, int last, int marked) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        std::string number = std::to_string(i);
        text += (i == marked ? "=> " : "   ") + std::string(4 - number.size(), ' ') + number + " | line " + number +
                "\n";
    }
    return text;
}

}  // namespace

TEST(ConsoleCore, BannerSourceHintAndQuitInBothLanguages) {
    auto zh = vaultConsole(0);
    // Language 0 gives the Chinese texts. The banner's load line names the record's source file.
    // The exit text follows the prompt on the same line because the typed input is not echoed.
    EXPECT_EQ(zh->runAll("quit\n"),
              "=====================================\n"
              "  OSTREL_Compiler Debugger v1.0\n"
              "=====================================\n"
              "加载: vault.ct\n"
              "输入 'help' 查看可用命令。\n"
              "\n"
              "(qel-debug) 退出调试器。\n");
    // Quitting clears running, which is what stops runAll from reading further lines.
    EXPECT_FALSE(zh->console->running);

    auto en = vaultConsole(1);
    // Spaces around the word are trimmed before it is matched against the quit words.
    EXPECT_EQ(en->runAll("  exit  \n"),
              "=====================================\n"
              "  OSTREL_Compiler Debugger v1.0\n"
              "=====================================\n"
              "Load: vault.ct\n"
              "Type 'help' to see available commands.\n"
              "\n"
              "(qel-debug) Exit debugger.\n");
}

TEST(ConsoleCore, NoLoadLineWithoutASourceFileAndEndOfInputEndsTheLoop) {
    auto info = std::make_shared<DebugInfo>();
    auto vm = std::make_shared<BVMSimulator>(std::vector<std::string>{}, info);
    // Built without source text, from a record whose sourceFile is empty, so the banner has no
    // load line.
    Console c(vm, info, 1);
    // Blank lines only prompt again; end of input stops the loop after one more prompt.
    EXPECT_EQ(c.runAll("\n   \n\t\n"),
              "=====================================\n"
              "  OSTREL_Compiler Debugger v1.0\n"
              "=====================================\n"
              "Type 'help' to see available commands.\n"
              "\n"
              "(qel-debug) (qel-debug) (qel-debug) (qel-debug) ");
    EXPECT_FALSE(c.console->running);
    // Blank and white-space-only lines are not stored in the history.
    EXPECT_TRUE(c.console->commandHistory.empty());
}

TEST(ConsoleCore, QuitWordsInAnyCaseEndTheLoopAndLaterLinesAreNotRead) {
    // The quit words are matched without regard to case. The "help" line after each is never read,
    // so its output is absent and the history holds only the word as typed.
    for (const char* word : {"quit", "Quit", "QUIT", "q", "exit", "EXIT"}) {
        auto c = vaultConsole(1);
        EXPECT_EQ(c->session(std::string(word) + "\nhelp\n"), "(qel-debug) Exit debugger.\n") << word;
        EXPECT_EQ(c->console->commandHistory, std::vector<std::string>{word});
    }
}

TEST(ConsoleCore, HelpListsTheCommandsInTheCurrentLanguage) {
    auto c = vaultConsole(0);
    // Help output is compared in full against the fixture text for each language.
    EXPECT_EQ(c->session("help\n"), "(qel-debug) " + readFile(fixturePath("console/help.zh.txt")) + "(qel-debug) ");
    // The language is switched by writing the field directly; the next command already uses it. "H
    // extra words" shows that the alias is lower-cased and extra words are dropped.
    c->console->language = 1;
    EXPECT_EQ(c->session("H extra words\n"),
              "(qel-debug) " + readFile(fixturePath("console/help.en.txt")) + "(qel-debug) ");
}

TEST(ConsoleCore, UnknownCommandsNameTheLowerCasedWord) {
    auto c = vaultConsole(1);
    // Only the first word is named, lower-cased; its arguments are dropped from the message.
    EXPECT_EQ(c->session("Foo Bar\nSTACKS\n"),
              "(qel-debug) Unknown command: foo\n"
              "Type 'help' to see available commands.\n"
              "(qel-debug) Unknown command: stacks\n"
              "Type 'help' to see available commands.\n"
              "(qel-debug) ");
    c->console->language = 0;
    EXPECT_EQ(c->session("xyz 1 2\n"),
              "(qel-debug) 未知命令: xyz\n"
              "输入 'help' 查看可用命令。\n"
              "(qel-debug) ");
}

TEST(ConsoleCore, ArgumentsAreSplitAtWhiteSpaceWithoutQuoting) {
    // Splitting happens at spaces, tabs and line ends alike. Quote characters stay inside the
    // words, and white space alone gives no words.
    EXPECT_EQ(CLIDebugger::parseArgs("  \"my  func\"\tx \n"), (std::vector<std::string>{"\"my", "func\"", "x"}));
    EXPECT_TRUE(CLIDebugger::parseArgs(" \t ").empty());

    // The quoted name reaches break as two words; the first is taken as the function name.
    auto c = vaultConsole(1);
    // The command word in capitals is still recognised as break.
    EXPECT_EQ(c->session("BREAK \"my func\"\n"),
              "(qel-debug) Cannot set function breakpoint: function '\"my' does not exist.\n(qel-debug) ");
}

TEST(ConsoleCore, HistoryKeepsTheLast100NonEmptyLines) {
    auto c = vaultConsole(1);
    std::string input;
    // Each pass adds one command and one blank line: 101 commands, with none of the blanks stored.
    // The 101st command pushes out nosuch1, leaving nosuch2 to nosuch101.
    for (int i = 1; i <= 101; ++i) input += "nosuch" + std::to_string(i) + "\n\n";
    c->session(input);
    const auto& history = c->console->commandHistory;
    ASSERT_EQ(history.size(), 100u);
    EXPECT_EQ(history.front(), "nosuch2");
    EXPECT_EQ(history.back(), "nosuch101");
    // The index sits one past the last entry, here equal to the size of 100.
    EXPECT_EQ(c->console->historyIndex, 100u);

    // Lines are stored trimmed, with the command word as typed.
    c->session("  Lang   EN \t\n");
    // Only the ends are trimmed; the inner run of spaces and the capital L stay.
    EXPECT_EQ(c->console->commandHistory.back(), "Lang   EN");
}

TEST(ConsoleCore, LangShowsAndSwitchesTheLanguage) {
    auto c = vaultConsole(0);
    // Trace: a bare lang shows the current language with usage, and "fr" is refused. "EN"
    // switches, so later texts are English. "Klingon" is refused in English. "language zh-CN",
    // "cn" and "Chinese" each switch to Chinese, "english" switches back, and "ZH" ends in
    // Chinese. Each message is printed in the language in force after the command.
    EXPECT_EQ(c->session("lang\nlang fr\nlang EN\nlang\nlang Klingon\nlanguage zh-CN\nlang cn\nlang Chinese\n"
                         "lang english\nlang ZH\n"),
              "(qel-debug) 当前 CLI 语言: 中文\n"
              "用法: lang zh|en\n"
              "(qel-debug) 不支持的语言代码: fr\n"
              "请使用 'zh' 或 'en'。\n"
              "(qel-debug) CLI language switched to English.\n"
              "(qel-debug) Current CLI language: English\n"
              "Usage: lang zh|en\n"
              "(qel-debug) Unsupported language code: Klingon\n"
              "Use 'zh' or 'en'.\n"
              "(qel-debug) CLI 语言已切换为中文。\n"
              "(qel-debug) CLI 语言已切换为中文。\n"
              "(qel-debug) CLI 语言已切换为中文。\n"
              "(qel-debug) CLI language switched to English.\n"
              "(qel-debug) CLI 语言已切换为中文。\n"
              "(qel-debug) ");
    // The last command, "lang ZH", leaves Chinese (0) in force.
    EXPECT_EQ(c->console->language, 0);
}

TEST(ConsoleCore, ListShowsTenLinesAroundTheCurrentOrGivenLine) {
    struct Case {
        const char* input;
        std::string expected;
    };
    const Case cases[] = {
        {"list\n", numbered(1, 13, 3)},
        {"l 5x\n", numbered(1, 15, 5)},
        {"list 15\n", numbered(5, 20, 15)},
        {"list 0\n", numbered(1, 10, 0)},
        {"list 100\n", ""},
        {"list 30\n", numbered(20, 20, 30)},
        {"list 31\n", ""},
        {"list 25\n", numbered(15, 20, 25)},
        {"list abc\n", "Invalid line number: abc\n"},
        {"list -1\n", "Invalid line number: -1\n"},
        {"list 4294967296\n", "Invalid line number: 4294967296\n"},
        {"list 4294967295\n", ""},
    };
    auto c = listConsole(1);
    for (const auto& k : cases) {
        EXPECT_EQ(c->session(k.input), "(qel-debug) " + k.expected + "(qel-debug) ") << k.input;
    }
    c->console->language = 0;
    // The Chinese refusal also names the whole argument as typed.
    EXPECT_EQ(c->session("list x1\n"), "(qel-debug) 无效的行号: x1\n(qel-debug) ");
}

TEST(ConsoleCore, ListWithoutSourceSaysSo) {
    auto en = listConsole(1, false);
    // The bare command and the numbered form both answer with the same notice.
    EXPECT_EQ(en->session("list\nlist 3\n"), "(qel-debug) (source not loaded)\n(qel-debug) (source not loaded)\n(qel-debug) ");
    auto zh = listConsole(0, false);
    EXPECT_EQ(zh->session("l\n"), "(qel-debug) (源码未加载)\n(qel-debug) ");
}

TEST(ConsoleCore, SourceLoadingKeepsTheOldLinesWhenAFileCannotBeRead) {
    auto c = listConsole(1);
    testsupport::TempDir dir;
    // A path that does not exist is refused without touching the lines already held.
    EXPECT_FALSE(c->console->loadSourceFile(dir.file("missing.ct")));
    EXPECT_FALSE(c->console->readSourceLines(dir.path()));  // a folder is not a source file
    // The twenty lines given at construction survive both failures.
    EXPECT_EQ(c->console->sourceLines.size(), 20u);
    // The console was built from text, not a file, and neither failed load recorded a name.
    EXPECT_TRUE(c->console->sourceFile.empty());

    // Line ends "\n" and "\r\n" are both taken off; a last line without line end counts.
    EXPECT_TRUE(c->console->setSourceFile(dir.write("crlf.ct", "a\r\nb\n\nc")));
    EXPECT_EQ(c->console->sourceLines, (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(c->console->sourceFile, dir.file("crlf.ct"));
}

TEST(ConsoleCore, ClearPrintsFiftyLineFeeds) {
    auto c = vaultConsole(1);
    // Clear writes exactly fifty line feeds and nothing else.
    EXPECT_EQ(c->session("clear\n"), "(qel-debug) " + std::string(50, '\n') + "(qel-debug) ");
}

TEST(ConsoleCore, FinishAndErrorEventsInBothLanguages) {
    // Without initial values OP_2DUP fails on the first instruction.
    auto fails = vaultConsole(1, {});
    // handleCommand is called directly, so no prompt is printed; take() returns what was written.
    fails->console->handleCommand("run");
    EXPECT_EQ(fails->take(),
              "Start execution...\n\nError: Execution error: Stack underflow: cannot pop from empty stack\n");
    fails->console->language = 0;
    // Running again after an error announces the restart; "r" is the alias of run.
    fails->console->handleCommand("r");
    EXPECT_EQ(fails->take(),
              "VM 上次执行出错，重新开始执行...\n\n错误: Execution error: Stack underflow: cannot pop from empty stack\n");

    auto runs = vaultConsole(0);
    runs->console->handleCommand("run");
    // After a clean finish, a second run in English prints the plain start text, not the restart
    // text used after an error.
    EXPECT_EQ(runs->take(), "开始执行...\n\n程序执行完成。\n");
    runs->console->language = 1;
    runs->console->handleCommand("run");
    EXPECT_EQ(runs->take(), "Start execution...\n\nProgram execution finished.\n");
}

TEST(ConsoleCore, TheConsoleOwnsTheSimulatorsCallbackWhileItLives) {
    auto info = enginetest::vaultDebugInfo();
    auto vm = enginetest::machine(enginetest::vaultProgram(), info, {3, 7}, 7);
    bool earlier = false;
    // A handler set before the console exists is replaced while the console lives, so earlier
    // stays false.
    vm->eventCallback = [&earlier](qel_debug::VMEvent, const std::string&) { earlier = true; };
    {
        Console c(vm, info, 1);
        // Running the simulator directly still sends its finished event to the console's output.
        vm->run();
        EXPECT_FALSE(earlier);
        EXPECT_EQ(c.take(), "\nProgram execution finished.\n");
    }
    EXPECT_FALSE(vm->eventCallback);  // no handler left pointing at the destroyed console
    // Running after the console is gone must reach no handler at all.
    vm->run();

    // A null simulator or a null breakpoint manager is refused at construction with
    // invalid_argument.
    EXPECT_THROW(CLIDebugger(nullptr, std::make_shared<BreakpointManager>(info), info), std::invalid_argument);
    EXPECT_THROW(CLIDebugger(vm, nullptr, info), std::invalid_argument);
}
