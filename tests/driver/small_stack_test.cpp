// The depth bounds under every stack the environment may set: the deepest chain of helpers, a chain
// of 200 and a bracketed expression 998 levels deep, compiled, with -d and in a debugging session,
// under stack limits of 1, 4 and 8 MiB and address-space limits from none down to where only a small
// stack of the compiler's own, or none, can be made. Each run ends in its result (the one it has
// without limits), in a documented depth error or in the out-of-memory words, never in a crash.
// Runs the compiler built without the sanitizers (their shadow memory takes more address space than
// any of these limits).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/deep_sources.h"
#include "support/run_binary.h"

namespace {

constexpr uint64_t kKiB = 1024;

std::string bracketedSum(size_t levels) {
    std::string sum(levels, '(');
    sum += "x";
    for (size_t i = 0; i < levels; ++i) sum += " + 1)";
    return "Contract C:\n    def main(x: int):\n        y: auto = " + sum + "\n        Return y\n";
}

struct SmallStackSource {
    SmallStackSource(const char* name, std::string text) : name(name), text(std::move(text)) {}
    const char* name;
    std::string text;
};

struct SmallStackMode {
    const char* name;
    std::vector<std::string> args;
    const char* answers;
};

struct SmallStackLimits {
    uint64_t stackKiB;
    uint64_t addressSpaceKiB;  // 0: none
};

testsupport::RunResult runWithin(const SmallStackSource& source, const SmallStackMode& mode,
                                 const SmallStackLimits& limits) {
    testsupport::TempDir dir;
    dir.write("main.ct", source.text);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    options.stdinText = mode.answers;
    options.binary = OSTREL_UNSANITIZED_COMPILER_BIN;
    options.stackLimit = limits.stackKiB * kKiB;
    options.addressSpaceLimit = limits.addressSpaceKiB * kKiB;
    return testsupport::runCompiler(dir.path(), mode.args, options);
}

bool hasText(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// One error, and one of the documented ones.
bool endsInADocumentedError(const testsupport::RunResult& r, bool debugging) {
    if (r.status != 1) return false;
    if (debugging && r.err == "调试器错误: 内存不足\n") return true;
    const bool depth = hasText(r.err, "error: private function calls nested too deeply") ||
                       hasText(r.err, "error: expression nested too deeply");
    const bool memory = hasText(r.err, "error: out of memory: compiling this contract needs more memory than the system gives");
    return (depth || memory) && (debugging || hasText(r.err, "Errors: 1\n"));
}

}  // namespace

TEST(EntryPointSmallStack, EveryStackAndAddressSpaceLimitEndsInTheResultOrADocumentedError) {
    // 200000 KiB is too little for a 256 MiB stack; 40000 KiB leaves room for a few MiB of stack and
    // the smaller sources; 12000 KiB for next to nothing past the start-up. Without a limit on the
    // address space the stack set changes nothing; the deepest chain, which takes seconds to compile or
    // to run out of memory, is run only where it crashed before.
    // Where the stack's share of the room is no larger than the stack set (8 MiB: below about 75000
    // KiB), the main thread's stack runs the compiler; at 14000 to 24000 KiB that stack used to grow
    // into address space the heap had taken.
    const std::vector<SmallStackLimits> everyLimit = {
        {1024, 0},      {4096, 0},      {8192, 0},     {1024, 200000}, {4096, 200000}, {8192, 200000},
        {1024, 40000},  {4096, 40000},  {1024, 12000}, {4096, 12000},  {4096, 18000},  {8192, 18000},
    };
    struct Row {
        SmallStackSource source;
        std::vector<SmallStackLimits> limits;
        bool compilesWithin200000;  // on the smaller stack of its own
    };
    const Row rows[] = {
        {{"990 helpers", testsupport::helperChain(990)},
         {{4096, 200000}, {4096, 14000}, {4096, 24000}, {8192, 14000}, {8192, 20000}, {8192, 24000}},
         false},
        {{"200 helpers", testsupport::helperChain(200)}, everyLimit, true},
        {{"998 brackets", bracketedSum(998)}, everyLimit, true},
    };
    const SmallStackMode modes[] = {
        {"compiling", {"main.ct"}, ""},
        {"compiling with -d", {"-d", "main.ct"}, ""},
        {"debugging", {"--debug", "main.ct"}, "en\n1\n5\nrun\nquit\n"},
    };
    const size_t modeCount = std::size(modes);

    // Each row's runs in one list, mode by mode, each mode's run without limits last.
    struct Run {
        size_t row;
        size_t mode;
        SmallStackLimits limits;
        testsupport::RunResult result;
    };
    std::vector<Run> runs;
    for (size_t r = 0; r < std::size(rows); ++r) {
        for (size_t m = 0; m < modeCount; ++m) {
            for (const SmallStackLimits& limits : rows[r].limits) runs.push_back({r, m, limits, {}});
            runs.push_back({r, m, {0, 0}, {}});
        }
    }
    testsupport::runConcurrently(runs.size(), [&](size_t i) {
        runs[i].result = runWithin(rows[runs[i].row].source, modes[runs[i].mode], runs[i].limits);
    });

    size_t at = 0;
    for (const Row& row : rows) {
        for (size_t m = 0; m < modeCount; ++m) {
            SCOPED_TRACE(std::string(row.source.name) + ", " + modes[m].name);
            const testsupport::RunResult& whole = runs[at + row.limits.size()].result;
            ASSERT_EQ(whole.status, 0) << whole.err.substr(0, 2000);
            ASSERT_EQ(whole.err, "");
            for (const SmallStackLimits& limit : row.limits) {
                const testsupport::RunResult& r = runs[at++].result;
                const bool noAddressLimit = limit.addressSpaceKiB == 0;
                SCOPED_TRACE("ulimit -s " + std::to_string(limit.stackKiB) + ", ulimit -v " +
                             (noAddressLimit ? std::string("unlimited") : std::to_string(limit.addressSpaceKiB)));
                // Where the address space holds the compiler's stack, or a smaller one that holds the
                // source, the stack the environment sets changes nothing.
                if (noAddressLimit || (row.compilesWithin200000 && limit.addressSpaceKiB == 200000)) {
                    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
                }
                if (r.status == 0) {
                    EXPECT_EQ(r.out, whole.out);
                    EXPECT_EQ(r.err, "");
                    continue;
                }
                EXPECT_TRUE(endsInADocumentedError(r, m == 2)) << "status " << r.status << "\n" << r.err.substr(0, 2000);
                if (m == 2) {
                    EXPECT_EQ(r.out, whole.out.substr(0, r.out.size()));
                }
            }
            ++at;  // the run without limits
        }
    }
}
