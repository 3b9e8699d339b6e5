// The room the compiler's stack and its heap get under a limit on the address space: a long function,
// compiled, with -d and in a debugging session, and a contract of many public functions, under limits
// from where they fit up to where the whole 256 MiB stack is made and beyond. A higher limit leaves
// the heap at least the room a lower one left it, so every limit of the table compiles and gives the
// result of a run without a limit.
// Runs the compiler built without the sanitizers (their shadow memory takes more address space than
// any of these limits).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_binary.h"

namespace {

constexpr uint64_t kBytesPerKiB = 1024;

// One public function of about `lines` lines updating and checking one value, as the benchmark's
// one-function contract.
std::string oneLongFunction(size_t lines) {
    std::string source =
        "Contract Long:\n    def main(a: int, b: int, sig: sig, key: pubkey):\n        x: int = a + b\n";
    for (size_t count = 3, k = 0; count < lines; count += 2, ++k) {
        source += "        x = x + " + std::to_string(k % 7 + 1) + "\n";
        source += "        NumEqualVerify(x.Clone() - " + std::to_string(k % 5) + ", " + std::to_string(k % 11) + ")\n";
    }
    return source + "        NumEqualVerify(x, 0)\n        Return CheckSig(sig, key)\n";
}

std::string manyPublicFunctions(size_t count) {
    std::string source = "Contract Many:\n";
    for (size_t n = 0; n < count; ++n) {
        source += "    def f" + std::to_string(n) + "(x: int, y: int):\n        Return x + y > " + std::to_string(n % 50 + 1) + "\n";
    }
    return source;
}

struct RoomMode {
    const char* name;
    std::vector<std::string> args;
    const char* answers;
    std::vector<std::string> files;  // written by the run, compared with the run without a limit
};

// A file of the run as it compares between runs: the result file without the time it was written.
std::string comparable(const std::string& name, const std::string& text) {
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) return text;
    nlohmann::ordered_json result = nlohmann::ordered_json::parse(text, nullptr, false);
    if (result.is_discarded() || !result.contains("metadata") || !result.contains("lock")) return "(no result) " + text;
    result["metadata"].erase("build_timestamp");
    return result.dump(1);
}

struct RoomRun {
    testsupport::RunResult result;
    std::vector<std::string> files;
};

RoomRun runWithLimit(const std::string& source, const RoomMode& mode, uint64_t limitKiB) {
    testsupport::TempDir dir;
    dir.write("main.ct", source);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    options.stdinText = mode.answers;
    options.binary = OSTREL_UNSANITIZED_COMPILER_BIN;
    options.addressSpaceLimit = limitKiB * kBytesPerKiB;
    RoomRun run;
    run.result = testsupport::runCompiler(dir.path(), mode.args, options);
    for (const std::string& name : mode.files) {
        run.files.push_back(dir.exists(name) ? comparable(name, dir.read(name)) : "(missing)");
    }
    return run;
}

}  // namespace

TEST(EntryPointAddressSpace, AHigherLimitCompilesWhatALowerOneDoes) {
    // 10 000 lines take about 17 MiB of heap, 40 MiB with -d and 95 MiB in a session. The 256 MiB stack
    // used to be made from about 270000 KiB on and leave the heap the rest: 280000 to 350000 ran out of
    // memory where 270000 compiled. From about 620000 KiB the heap's first 512 MiB are also kept up
    // front; from about 2 GiB the stack is 256 MiB.
    const std::vector<uint64_t> limits = {150000, 270000, 280000, 300000, 350000, 400000, 600000, 700000, 3000000};
    const RoomMode modes[] = {
        {"compiling", {"main.ct"}, "", {"main.json"}},
        {"compiling with -d", {"-d", "main.ct"}, "", {"main.json", "main.debug"}},
        // Pushes a = -1 and b = 0, which pass the first checks, and runs the script.
        {"debugging", {"--debug", "main.ct"}, "en\n1\n-1\n\n\n\nrun\nquit\n", {}},
    };
    struct Row {
        const char* name;
        std::string source;
        std::vector<size_t> modes;
    };
    // Without a limit the many functions are generated in shares on several threads; under one, on
    // the compiler's own thread alone.
    const Row rows[] = {
        {"one function of 10 000 lines", oneLongFunction(10000), {0, 1, 2}},
        {"200 public functions", manyPublicFunctions(200), {0}},
    };

    // Per row and mode, the run without a limit first, then one per limit.
    struct Run {
        size_t row;
        size_t mode;
        uint64_t limitKiB;
        RoomRun run;
    };
    std::vector<Run> runs;
    for (size_t r = 0; r < std::size(rows); ++r) {
        for (size_t m : rows[r].modes) {
            runs.push_back({r, m, 0, {}});
            for (uint64_t limit : limits) runs.push_back({r, m, limit, {}});
        }
    }
    testsupport::runConcurrently(runs.size(), [&](size_t i) {
        runs[i].run = runWithLimit(rows[runs[i].row].source, modes[runs[i].mode], runs[i].limitKiB);
    });

    for (size_t at = 0; at < runs.size(); at += limits.size() + 1) {
        const RoomMode& mode = modes[runs[at].mode];
        SCOPED_TRACE(std::string(rows[runs[at].row].name) + ", " + mode.name);
        const testsupport::RunResult& whole = runs[at].run.result;
        ASSERT_EQ(whole.status, 0) << whole.err.substr(0, 2000);
        ASSERT_EQ(whole.err, "");
        for (const std::string& file : runs[at].run.files) ASSERT_GT(file.size(), 1000u);
        if (mode.answers[0] != '\0') {
            // The session simulated the script up to the check that the values pushed fail.
            ASSERT_NE(whole.out.find("OP_VERIFY failed"), std::string::npos) << whole.out.substr(0, 2000);
        }
        for (size_t k = 1; k <= limits.size(); ++k) {
            const Run& limited = runs[at + k];
            SCOPED_TRACE("ulimit -v " + std::to_string(limited.limitKiB));
            EXPECT_EQ(limited.run.result.status, 0) << limited.run.result.err.substr(0, 2000);
            EXPECT_EQ(limited.run.result.err, "");
            EXPECT_EQ(limited.run.result.out, whole.out);
            EXPECT_TRUE(limited.run.files == runs[at].run.files) << "a file of the run differs from the run without a limit";
        }
    }
}
