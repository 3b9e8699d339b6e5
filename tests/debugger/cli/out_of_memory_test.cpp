// Running out of memory, through a compiler built without the sanitizers (theirs never throws
// std::bad_alloc) under a limit on its address space, in a fresh folder. A debugging session that runs
// out while it compiles, while it reads its debug record back or while the script runs ends with one
// line and status 1 and leaves no file of its own behind; a compilation with -d keeps its own error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

const std::string kLanguagePrompt = "选择 CLI 语言 / Select CLI language [zh/en] (默认 default: zh): ";
const std::string kOutOfMemory = "调试器错误: 内存不足\n";

struct Case {
    const char* name;
    const char* contract;  // below tests/fixtures/debugger/out_of_memory
    std::vector<std::string> args;
    const char* answers;
    uint64_t limitMiB;
    std::string outEnd;  // how standard output ends; with nothing before it unless `more` is set
    bool more;
    std::string err;
    std::vector<std::string> left;  // the folder's entries afterwards, in name order
};

std::vector<std::string> entriesOf(const testsupport::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(DebuggerOutOfMemory, EndsTheSessionWithOneLine) {
    // A session starts within about 12 MiB; the debug compilation of sums.ct takes about 75 MiB, and
    // reading its record back more than 240 MiB: the limits lie well between. (Below 256 MiB the
    // compiler's own thread, with its 256 MiB stack, cannot be made, and the main thread runs it.) Each
    // row ends within a second or two.
    const Case cases[] = {
        {"while compiling", "sums.ct", {"--debug", "main.ct"}, "en\n1\n5\n6\nrun\nquit\n", 40, kLanguagePrompt, false,
         kOutOfMemory, {"log", "main.ct"}},
        // The passes are through (the result file is written), the temporary record is not left.
        {"while loading the debug record", "sums.ct", {"--debug", "main.ct"}, "en\n1\n5\n6\nrun\nquit\n", 160,
         kLanguagePrompt, false, kOutOfMemory, {"log", "main.ct", "main.json"}},
        {"while running", "doubling.ct", {"--debug", "main.ct"}, "en\n1\n0x5a\nrun\nquit\n", 160,
         "(qel-debug) Start execution...\n", true, kOutOfMemory, {"log", "main.ct", "main.json"}},
        {"while stepping out", "doubling.ct", {"--debug", "main.ct"}, "zh\n1\n0x5a\nfinish\nquit\n", 160,
         "(qel-debug) 跳出函数...\n", true, kOutOfMemory, {"log", "main.ct", "main.json"}},
        // A compilation with -d: its one error as a compilation reports it, and no result or debug file.
        {"compiling with -d", "sums.ct", {"-d", "main.ct"}, "", 40, "", false,
         "\x1b[31merror: out of memory: compiling this contract needs more memory than the system gives\x1b[0m\n\n\n"
         "=== Compilation Summary ===\nErrors: 1\nWarnings: 0\nCompilation failed.\n",
         {"log", "main.ct"}},
    };
    const size_t count = std::size(cases);
    std::vector<testsupport::RunResult> results(count);
    std::vector<std::vector<std::string>> left(count);
    testsupport::runConcurrently(count, [&](size_t i) {
        const Case& c = cases[i];
        testsupport::TempDir dir;
        fs::copy_file(testsupport::fixturePath(std::string("debugger/out_of_memory/") + c.contract), dir.file("main.ct"));
        testsupport::RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        options.stdinText = c.answers;
        options.binary = OSTREL_UNSANITIZED_COMPILER_BIN;
        options.addressSpaceLimit = c.limitMiB * kMiB;
        results[i] = testsupport::runCompiler(dir.path(), c.args, options);
        left[i] = entriesOf(dir);
    });
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const auto& r = results[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        if (c.more) {
            ASSERT_GE(r.out.size(), c.outEnd.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - c.outEnd.size()), c.outEnd) << r.out;
        } else {
            EXPECT_EQ(r.out, c.outEnd);
        }
        EXPECT_EQ(left[i], c.left);
    }
}
