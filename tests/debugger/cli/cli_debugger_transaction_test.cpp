// settxfile and showtx: the "KEY:VALUE" transaction file with every warning and error, files that are
// not regular files, the record the simulator keeps, and the number reader.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iomanip>
#include <string>
#include <vector>

#include "debugger/cli/console_fixture.h"
#include "debugger/cli/transaction_file.h"

using namespace consoletest;

namespace {

// A two-instruction program with an empty record and no source, which is enough for the
// transaction commands and the bytecode view.
std::unique_ptr<Console> txConsole(int language) {
    auto info = std::make_shared<DebugInfo>();
    auto vm = std::make_shared<BVMSimulator>(std::vector<std::string>{"OP_1", "OP_2"}, info);
    return std::make_unique<Console>(vm, info, language);
}

// 64 hex digits make 32 bytes, the size the hash warnings expect.
const std::string k32Bytes = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Runs the function in a child process that has given up root, so that file permissions hold; the
// child's result comes back through a pipe.
std::string withoutRoot(const std::function<std::string()>& body) {
    // A process that is not root already meets file permissions, so the body runs in place.
    if (geteuid() != 0) return body();
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // The group is dropped before the user, since after setuid the process could no longer
        // change its group. Any failure exits with 2, which the parent turns into "child failed".
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const std::string text = body();
        const ssize_t written = write(fds[1], text.data(), text.size());
        // A short write exits with 3, so a partial result is never taken as the answer.
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    // The parent closes its write end so that read sees end of file once the child exits.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    // Reads until end of file, appending each chunk, since the text may arrive in several pieces.
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that was killed or exited non-zero yields "child failed", which cannot match any
    // expected transcript.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return text;
}

}  // namespace

TEST(ConsoleTransaction, WithoutAFileNameTheUsageIsShown) {
    auto en = txConsole(1);
    // Without a path the usage lists the file format and every supported key, and no file is read.
    EXPECT_EQ(en->session("settxfile\n"),
              "(qel-debug) Usage: settxfile <filename>\n"
              "Example: settxfile transaction.txt\n"
              "File format: key-value pairs, each line KEY:VALUE, # for inline comments.\n"
              "Supported keys: version, locktime, inputCount, outputCount, inputsHash, unlockingInput, outputsHash\n"
              "(qel-debug) ");
    auto zh = txConsole(0);
    EXPECT_EQ(zh->session("settxfile\n"),
              "(qel-debug) 用法: settxfile <文件名>\n"
              "示例: settxfile transaction.txt\n"
              "文件格式为键值对，每行 KEY:VALUE，# 为行内注释。\n"
              "支持的键: version, locktime, inputCount, outputCount, inputsHash, unlockingInput, outputsHash\n"
              "(qel-debug) ");
}

TEST(ConsoleTransaction, NothingLoadedYet) {
    auto en = txConsole(1);
    EXPECT_EQ(en->session("showtx\n"),
              "(qel-debug) No transaction data loaded.\n"
              "Use 'settxfile <filename>' to load transaction data.\n"
              "(qel-debug) ");
    auto zh = txConsole(0);
    // An extra argument to showtx is ignored; the Chinese notice has no full stops.
    EXPECT_EQ(zh->session("showtx x\n"), "(qel-debug) 未加载交易数据\n使用 'settxfile <文件名>' 加载交易数据\n(qel-debug) ");
}

TEST(ConsoleTransaction, AOneKeyFileKeepsTheStartValuesOfTheOthers) {
    auto c = txConsole(1);
    // The file has a single line with no line end, which still counts.
    const std::string path = c->dir.write("tx.txt", "version: 2");
    // The word after the path is ignored. showtx prints each 32-bit field as eight hex digits, low
    // byte first: version 2 becomes 02000000. Unset fields keep their start values: locktime 0,
    // both counts 1 and empty byte fields.
    EXPECT_EQ(c->session("settxfile " + path + " ignored\nshowtx\n"),
              "(qel-debug) Transaction data loaded.\n"
              "Use 'showtx' to view transaction details.\n"
              "(qel-debug) \n"
              "version: 02000000\n"
              "locktime: 00000000\n"
              "inputCount: 01000000\n"
              "outputCount: 01000000\n"
              "inputsHash: \n"
              "unlockingInput: \n"
              "outputsHash: \n"
              "(qel-debug) ");
    ASSERT_TRUE(c->vm->transactionData.has_value());
    EXPECT_TRUE(c->vm->transactionData->inputsHash.empty());  // not the 32 zero bytes of the defaults
}

TEST(ConsoleTransaction, EveryWarningOfAFileThatStillLoads) {
    // Trace by line number. Keys ignore case (2, 14), a space before the colon is allowed (14),
    // and "#" starts a comment (1, 4, 15). Numbers take 0x or 0X and drop trailing words (2, 4, 5,
    // 13). Blank lines, including "\r", are skipped (3, 6). Odd hex digits get a leading zero (7:
    // 0abc). Byte fields other than 32 bytes warn, except unlockingInput (9). An empty key (10), a
    // missing colon (11) and a comment that swallows the colon (15) are invalid.
    const std::string file = "# transaction for the vault\n"  // 1
                             "VERSION: 0x10\n"                  // 2
                             "\n"                               // 3
                             "locktime: 0x12345678 # height\n"  // 4
                             "inputCount: 3 inputs\n"           // 5
                             "   \t \r\n"                       // 6
                             "inputsHash: 0xABC\n"              // 7
                             "outputsHash: 0102\n"              // 8
                             "unlockingInput: 00\n"             // 9
                             ": 5\n"                            // 10
                             "no colon here\n"                  // 11
                             "Foo: 1\n"                         // 12
                             "outputCount: 0X2\n"               // 13
                             "OutputsHash : " +
                             k32Bytes +
                             "\n"                    // 14
                             "  key#: with a comment\n";  // 15
    auto en = txConsole(1);
    const std::string path = en->dir.write("tx.txt", file);
    // Every warning is printed in line order before the loaded message, and the file still loads.
    EXPECT_EQ(en->session("settxfile " + path + "\nshowtx\n"),
              "(qel-debug) Warning: line 7 inputsHash is usually 32 bytes\n"
              "Warning: line 8 outputsHash is usually 32 bytes\n"
              "Warning: line 10 has invalid format, ignored\n"
              "Warning: line 11 has invalid format, ignored\n"
              "Warning: line 12 unknown key 'foo', ignored\n"
              "Warning: line 15 has invalid format, ignored\n"
              "Transaction data loaded.\n"
              "Use 'showtx' to view transaction details.\n"
              "(qel-debug) \n"
              "version: 10000000\n"
              "locktime: 78563412\n"
              "inputCount: 03000000\n"
              "outputCount: 02000000\n"
              "inputsHash: 0abc\n"
              "unlockingInput: 00\n"
              "outputsHash: " +
                  k32Bytes +
                  "\n"
                  "(qel-debug) ");

    auto zh = txConsole(0);
    const std::string zhPath = zh->dir.write("tx.txt", file);
    // The Chinese run prints the same warnings for the same lines.
    EXPECT_EQ(zh->session("settxfile " + zhPath + "\n"),
              "(qel-debug) 警告: 第 7 行 inputsHash 通常为 32 字节\n"
              "警告: 第 8 行 outputsHash 通常为 32 字节\n"
              "警告: 第 10 行格式无效，已忽略\n"
              "警告: 第 11 行格式无效，已忽略\n"
              "警告: 第 12 行未知键 'foo'，已忽略\n"
              "警告: 第 15 行格式无效，已忽略\n"
              "交易数据已加载\n"
              "使用 'showtx' 查看交易详情\n"
              "(qel-debug) ");
    ASSERT_TRUE(zh->vm->transactionData.has_value());
    // The count written with an upper-case 0X prefix is read as 2.
    EXPECT_EQ(zh->vm->transactionData->outputCount, 2u);
}

TEST(ConsoleTransaction, EmptyHashesDrawNoWarningAndTheLastLineOfAKeyWins) {
    auto c = txConsole(1);
    // A later empty inputsHash replaces the earlier 32 bytes and draws no size warning. Of the two
    // version lines, the later one wins.
    const std::string path = c->dir.write("tx.txt",
                                          "inputsHash: " + k32Bytes + "\ninputsHash:\nversion: 7\nversion: 8\n"
                                          "unlockingInput: 0x1 2 3\n");
    EXPECT_EQ(c->session("settxfile " + path + "\n"),
              "(qel-debug) Transaction data loaded.\nUse 'showtx' to view transaction details.\n(qel-debug) ");
    const auto& tx = *c->vm->transactionData;
    EXPECT_TRUE(tx.inputsHash.empty());
    EXPECT_EQ(tx.version, 8u);
    // "0x1 2 3" drops its prefix and blanks, leaving the digits 123, which are padded to 0123.
    EXPECT_EQ(tx.unlockingInput, (std::vector<uint8_t>{0x01, 0x23}));  // blanks ignored, odd count padded
}

TEST(ConsoleTransaction, ABadNumberAbandonsTheWholeFile) {
    struct Case {
        std::string line;
        std::string english;
        std::string chinese;
    };
    const Case cases[] = {
        {"outputCount: 4294967296", "Error: line 3 has invalid outputCount value",
         "错误: 第 3 行 outputCount 值无效"},
        {"version:", "Error: line 3 has invalid version value", "错误: 第 3 行 version 值无效"},
        {"version: -1", "Error: line 3 has invalid version value", "错误: 第 3 行 version 值无效"},
        {"LOCKTIME: soon", "Error: line 3 has invalid locktime value", "错误: 第 3 行 locktime 值无效"},
        {"inputcount: 99999999999999999999999", "Error: line 3 has invalid inputCount value",
         "错误: 第 3 行 inputCount 值无效"},
        {"inputCount: 0x100000000", "Error: line 3 has invalid inputCount value",
         "错误: 第 3 行 inputCount 值无效"},
    };
    for (int language : {1, 0}) {
        for (const auto& k : cases) {
            auto c = txConsole(language);
            const std::string good = c->dir.write("good.txt", "version: 5\n");
            // The bad file sets version 9 before its error and has an unknown key after it.
            // Neither shows: no warning for Foo appears, and showtx still prints version 5 from
            // good.txt. The error thus stops reading and keeps the earlier record whole.
            const std::string bad = c->dir.write("bad.txt", "version: 9\nlocktime: 1\n" + k.line + "\nFoo: 1\n");
            c->session("settxfile " + good + "\n");
            EXPECT_EQ(c->session("settxfile " + bad + "\nshowtx\n"),
                      "(qel-debug) " + (language == 1 ? k.english : k.chinese) +
                          "\n"
                          "(qel-debug) \n"
                          "version: 05000000\n"
                          "locktime: 00000000\n"
                          "inputCount: 01000000\n"
                          "outputCount: 01000000\n"
                          "inputsHash: \n"
                          "unlockingInput: \n"
                          "outputsHash: \n"
                          "(qel-debug) ")
                << k.line;
        }
    }
    // Without an earlier record nothing is loaded at all.
    auto fresh = txConsole(1);
    const std::string bad = fresh->dir.write("bad.txt", "version: x\n");
    fresh->session("settxfile " + bad + "\n");
    EXPECT_FALSE(fresh->vm->transactionData.has_value());
}

TEST(ConsoleTransaction, OnlyARegularFileIsRead) {
    auto c = txConsole(1);
    const std::string folder = c->dir.path();
    const std::string missing = c->dir.file("missing.txt");
    const std::string fifo = c->dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A missing path, a folder, a fifo and two device files are all refused with the same open
    // error, and nothing is loaded.
    for (const std::string& path : {missing, folder, fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        EXPECT_EQ(c->session("settxfile " + path + "\n"),
                  "(qel-debug) Error: failed to open file '" + path + "'\n(qel-debug) ")
            << path;
    }
    EXPECT_FALSE(c->vm->transactionData.has_value());

    c->console->language = 0;
    EXPECT_EQ(c->session("settxfile " + folder + "\n"), "(qel-debug) 错误: 无法打开文件 '" + folder + "'\n(qel-debug) ");

    // An empty file is a valid file with no keys.
    const std::string empty = c->dir.write("empty.txt", "");
    // An empty regular file loads as a record with only start values.
    EXPECT_EQ(c->session("settxfile " + empty + "\n"),
              "(qel-debug) 交易数据已加载\n使用 'showtx' 查看交易详情\n(qel-debug) ");
}

TEST(ConsoleTransaction, AnUnreadableFileIsRefused) {
    testsupport::TempDir dir;
    const std::string path = dir.write("secret.txt", "version: 2\n");
    const std::string open = dir.write("open.txt", "version: 3\n");
    // Mode 0 takes every permission away; root ignores permissions, which is why the session runs
    // through withoutRoot.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    // The console is built inside the body, so the files are opened under the lowered identity
    // when not running as root.
    const std::string output = withoutRoot([&path, &open] {
        auto c = txConsole(1);
        return c->session("settxfile " + path + "\nsettxfile " + open + "\n");
    });
    // The readable neighbour loads, so the refusal is the permission's doing.
    EXPECT_EQ(output, "(qel-debug) Error: failed to open file '" + path +
                          "'\n(qel-debug) Transaction data loaded.\nUse 'showtx' to view transaction details.\n"
                          "(qel-debug) ");
}

TEST(ConsoleTransaction, ShowTxLeavesTheStreamFormattingAlone) {
    auto c = txConsole(1);
    const std::string path = c->dir.write("tx.txt", "version: 0xa\ninputsHash: 0001\n");
    c->session("settxfile " + path + "\n");
    c->take();
    // The stream is set to decimal with a space fill before the views run.
    c->out << std::dec << std::setfill(' ');
    const auto flags = c->out.flags();
    // showtx prints zero-filled hex (0a000000), and the bytecode view that follows prints its
    // padded columns. Afterwards the flags and fill must be as they were before.
    EXPECT_EQ(c->session("showtx\nbytecode\n"),
              "(qel-debug) \n"
              "version: 0a000000\n"
              "locktime: 00000000\n"
              "inputCount: 01000000\n"
              "outputCount: 01000000\n"
              "inputsHash: 0001\n"
              "unlockingInput: \n"
              "outputsHash: \n"
              "(qel-debug) \n"
              "Bytecode list (total 2, current PC = 0):\n"
              "Format: PC | Source line | Instruction\n" +
                  std::string(60, '-') +
                  "\n"
                  "=>    0 |   -  | OP_1\n"
                  "      1 |   -  | OP_2\n"
                  "(qel-debug) ");
    EXPECT_EQ(c->out.flags(), flags);
    EXPECT_EQ(c->out.fill(), ' ');
    c->out << 26;
    // A plain integer written afterwards comes out in decimal with no padding.
    EXPECT_EQ(c->take(), "26");
}

TEST(ConsoleTransaction, NumbersAreDecimalOrHexadecimalWithTrailingCharactersIgnored) {
    struct Row {
        const char* text;
        bool ok;
        uint32_t value;
    };
    // Leading white space and a plus sign are accepted, and trailing characters after the digits
    // are ignored. 0x or 0X means hex, while a leading 0 alone stays decimal (010 is 10). "-0"
    // passes but "-1" fails. Values above 4294967295 fail. On failure the value keeps its old 77.
    const Row rows[] = {
        {"12abc", true, 12},        {"0x1fz", true, 31},        {" 7 ", true, 7},
        {"0X10", true, 16},         {"+5", true, 5},            {"-0", true, 0},
        {"4294967295", true, 0xFFFFFFFFu}, {"0xffffffff", true, 0xFFFFFFFFu}, {"010", true, 10},
        {"", false, 77},            {" \t ", false, 77},        {"x", false, 77},
        {"-1", false, 77},          {"4294967296", false, 77},  {"0x100000000", false, 77},
        {"18446744073709551616", false, 77},
    };
    for (const auto& r : rows) {
        uint32_t value = 77;
        EXPECT_EQ(CLIDebugger::parseUint32(r.text, value), r.ok) << r.text;
        EXPECT_EQ(value, r.value) << r.text;
    }
}

TEST(ConsoleTransaction, TheRegularFileReaderSplitsLines) {
    testsupport::TempDir dir;
    std::vector<std::string> lines{"old"};
    // "\r\n" loses both characters, but a last line ending in a lone "\r" keeps it ("three\r"). An
    // empty line in the middle stays as an empty entry.
    EXPECT_TRUE(qel_debug::readRegularFileLines(dir.write("a.txt", "one\r\ntwo\n\nthree\r"), lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three\r"}));
    EXPECT_TRUE(qel_debug::readRegularFileLines(dir.write("b.txt", "x\n"), lines));
    // A successful read replaces the earlier lines rather than appending to them.
    EXPECT_EQ(lines, std::vector<std::string>{"x"});
    EXPECT_FALSE(qel_debug::readRegularFileLines(dir.path(), lines));
    // An empty path is refused like a folder.
    EXPECT_FALSE(qel_debug::readRegularFileLines("", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"x"});  // untouched on failure
}
