// Running out of memory as the process starts: a contract of three lines compiled, with -d and in a
// debugging session, under every limit on the address space from the lowest at which the program
// gets past the dynamic loader up through the compilation. Below that limit the loader or the kernel
// refuses the program before any of its code runs; from it on, each run ends in the out-of-memory
// words of its mode and status 1, with no file of the run left, or compiles as without a limit.
// Runs the compiler built without the sanitizers (theirs never throws std::bad_alloc).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace {

constexpr uint64_t kKiB = 1024;

const char* const kThreeLines =
    "Contract Tiny:\n"
    "    def check(a: int, b: int):\n"
    "        NumEqualVerify(a, b)\n";

struct StartUpMode {
    const char* name;
    std::vector<std::string> args;
    const char* answers;
    std::string outOfMemory;  // standard error when memory runs out, whole
};

struct StartUpRun {
    testsupport::RunResult result;
    std::vector<std::string> left;  // the folder's entries afterwards, in name order
};

StartUpRun runUnder(const StartUpMode& mode, uint64_t limitKiB) {
    testsupport::TempDir dir;
    dir.write("main.ct", kThreeLines);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    options.stdinText = mode.answers;
    options.binary = OSTREL_UNSANITIZED_COMPILER_BIN;
    options.addressSpaceLimit = limitKiB * kKiB;
    StartUpRun run;
    run.result = testsupport::runCompiler(dir.path(), mode.args, options);
    run.left = dir.namesEndingWith("");
    return run;
}

// Refused before main: the kernel could not map the program (execve fails, or the process is killed
// with SIGSEGV after it could no longer fail), or the dynamic loader could not load its libraries.
bool refusedBeforeStart(const testsupport::RunResult& r) {
    return r.status == 127 || (r.status == 128 + SIGSEGV && r.out.empty() && r.err.empty());
}

}  // namespace

TEST(EntryPointOutOfMemory, EveryLimitFromStartUpOnEndsInTheWordsOrCompiles) {
    const std::string compilerWords =
        "\x1b[31merror: out of memory: compiling this contract needs more memory than the system gives\x1b[0m\n\n\n"
        "=== Compilation Summary ===\nErrors: 1\nWarnings: 0\nCompilation failed.\n";
    const StartUpMode modes[] = {
        {"compiling", {"main.ct"}, "", compilerWords},
        {"compiling with -d", {"-d", "main.ct"}, "", compilerWords},
        {"debugging", {"--debug", "main.ct"}, "en\n1\n5\n5\nrun\nquit\n", "调试器错误: 内存不足\n"},
    };

    // The lowest limit at which the program gets past the loader, to a page: it fails at 1 MiB and
    // compiles at 64 MiB, and no limit between fails in the loader once one passed it.
    uint64_t refused = 1024;
    uint64_t started = 64 * 1024;
    ASSERT_TRUE(refusedBeforeStart(runUnder(modes[0], refused).result));
    ASSERT_EQ(runUnder(modes[0], started).result.status, 0);
    while (started - refused > 4) {
        const uint64_t middle = refused + (started - refused) / 2;
        (refusedBeforeStart(runUnder(modes[0], middle).result) ? refused : started) = middle;
    }

    // From there, limits 32 KiB apart over 2.5 MiB: the start-up (the loader's libraries, the static
    // initialisers, the command line, the log), the compilation, and the same again with the
    // memory kept for the way out taken (it is taken only where it fits).
    constexpr uint64_t kStepKiB = 32;
    constexpr size_t kLimits = 80;
    const size_t modeCount = std::size(modes);
    std::vector<StartUpRun> unlimited(modeCount);
    std::vector<StartUpRun> runs(modeCount * kLimits);
    testsupport::runConcurrently(modeCount + runs.size(), [&](size_t i) {
        if (i < modeCount) {
            unlimited[i] = runUnder(modes[i], 0);
        } else {
            const size_t row = i - modeCount;
            runs[row] = runUnder(modes[row / kLimits], started + (row % kLimits) * kStepKiB);
        }
    });

    for (size_t m = 0; m < modeCount; ++m) {
        const StartUpMode& mode = modes[m];
        SCOPED_TRACE(mode.name);
        const StartUpRun& whole = unlimited[m];
        ASSERT_EQ(whole.result.status, 0) << whole.result.err;
        ASSERT_EQ(whole.result.err, "");
        size_t ranOut = 0;
        size_t compiled = 0;
        for (size_t k = 0; k < kLimits; ++k) {
            const uint64_t limit = started + k * kStepKiB;
            const StartUpRun& run = runs[m * kLimits + k];
            const auto& r = run.result;
            SCOPED_TRACE("ulimit -v " + std::to_string(limit));
            if (r.status == 0) {
                ++compiled;
                EXPECT_EQ(r.out, whole.result.out);
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(run.left, whole.left);
                continue;
            }
            ++ranOut;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, mode.outOfMemory);
            // A session says what it said up to there, and no more.
            EXPECT_EQ(r.out, whole.result.out.substr(0, r.out.size()));
            // No result, debug or temporary file: at most the log folder, made before memory ran out.
            std::vector<std::string> left = run.left;
            if (!left.empty() && left.front() == "log") left.erase(left.begin());
            EXPECT_EQ(left, std::vector<std::string>{"main.ct"});
        }
        // The first limit past the loader is too little to compile, and the last is enough.
        EXPECT_EQ(runs[m * kLimits].result.status, 1);
        EXPECT_EQ(runs[m * kLimits + kLimits - 1].result.status, 0);
        EXPECT_GT(ranOut, 0u);
        EXPECT_GT(compiled, 0u);
    }
}
