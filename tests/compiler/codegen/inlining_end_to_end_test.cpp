// Inlined helpers through the built compiler: library and private helpers leave no code of their own
// and are generated where they are called; a helper circle, a wrong argument count and a call whose
// inlined script passes its bound give their reports on standard error and no result file, each once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/codegen/compiler_fixture.h"
#include "support/run_binary.h"

namespace {

using codegentest::compileFixture;
using codegentest::expectFixtureFails;

TEST(InliningEndToEnd, HelpersAreGeneratedWhereTheyAreCalled) {
    testsupport::TempDir dir;
    const auto r = compileFixture(dir, "inlined_helpers");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(dir.exists("main.json"));
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    // release: sig and owner come up (OP_3 OP_ROLL twice) for the library helper's check; the private
    // helper hashes the preimage (OP_SWAP OP_SHA256) and returns the hash, which is compared with the
    // digest.
    // refund: the library helper again, over the two parameters in the other order.
    EXPECT_EQ(result["lock"]["hex"], "537a537aad" "7ca87c88" "7cad");
    EXPECT_EQ(result["lock"]["asm"],
              "OP_3 OP_ROLL OP_3 OP_ROLL OP_CHECKSIGVERIFY OP_SWAP OP_SHA256 OP_SWAP OP_EQUALVERIFY "
              "OP_SWAP OP_CHECKSIGVERIFY");
    EXPECT_EQ(result["unlock"], nlohmann::json({{"release", "<sig><owner><preimage><digest>"}, {"refund", "<owner><sig>"}}));
    ASSERT_EQ(result["abi"].size(), 2u);
    ASSERT_EQ(result["functions"].size(), 4u);
    EXPECT_EQ(result["functions"][0]["name"], "ownerSigned");
    EXPECT_EQ(result["functions"][0]["type"], "private");
    EXPECT_EQ(result["functions"][1]["name"], "_hashOf");
    EXPECT_EQ(result["functions"][1]["type"], "private");
}

TEST(InliningEndToEnd, RefusedHelperCallsGoldenStandardError) {
    // Two names bound to a helper that keeps one value: the unpack error, never a caller's slot. One
    // name for two values (a helper's, a split's): the opposite error, never the last value alone.
    // Literals and arrays as helper arguments: one error per argument, at it, in the source's words.
    for (const char* fixture : {"recursive_helper", "helper_count_mismatch", "helper_results_too_few",
                                "helper_results_too_many", "helper_literal_arguments", "helper_array_parameter"}) {
        expectFixtureFails(fixture);
    }
}

// A chain of helpers that each call the next in both branches doubles the script it inlines at every
// step: past the bound the call is refused at its position, once, with no result file. The bound is on
// the script one call inlines: the same chain with a smaller push, just under it, compiles, and so does
// the chain's leaf called in a loop, each call under the bound and more than it in all.
TEST(InliningEndToEnd, ScriptOneCallInlinesIsBounded) {
    const std::string fixture = "compiler/inlined_script_too_large/";
    const std::string source = testsupport::readFile(testsupport::fixturePath(fixture + "main.ct"));
    std::string push = "0x";
    for (int i = 0; i < 7000; ++i) push += "5a";
    const auto payload = source.find(push);
    ASSERT_NE(payload, std::string::npos);
    const std::string leaf = "    def _leaf(x: hex) -> hex:\n        r: auto = Cat(x, " + push + ")\n        return r\n";
    ASSERT_NE(source.find(leaf), std::string::npos);

    // The chain as it stands; with 16 pushes of 5 000 bytes instead, close to the bound and within it;
    // its leaf 20 times in a loop, 7 000 bytes per call and 140 000 in all.
    std::string smaller = source;
    smaller.replace(payload, push.size(), "0x" + std::string(10000, 'b'));
    const std::string repeated = "Contract Repeated:\n" + leaf +
                                 "\n    def check(a: hex, b: hex):\n        acc: auto = a\n"
                                 "        for i in Range(20):\n            acc = _leaf(acc)\n"
                                 "        EqualVerify(acc, b)\n";
    const std::string sources[] = {source, smaller, repeated};
    testsupport::TempDir dirs[3];
    testsupport::RunResult results[3];
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    testsupport::runConcurrently(3, [&](size_t i) {
        dirs[i].write("main.ct", sources[i]);
        results[i] = testsupport::runCompiler(dirs[i].path(), {"main.ct"}, options);
    });
    const auto lockBytes = [](const testsupport::TempDir& dir) {
        return nlohmann::json::parse(dir.read("main.json"))["lock"]["hex"].get<std::string>().size() / 2;
    };

    EXPECT_EQ(results[0].status, 1);
    EXPECT_EQ(results[0].out, "");
    EXPECT_EQ(results[0].err, testsupport::readFile(testsupport::fixturePath(fixture + "expected.stderr")));
    EXPECT_FALSE(dirs[0].exists("main.json"));

    ASSERT_EQ(results[1].status, 0) << results[1].err;
    EXPECT_GT(lockBytes(dirs[1]), 80000u);
    EXPECT_LE(lockBytes(dirs[1]), 100000u);

    ASSERT_EQ(results[2].status, 0) << results[2].err;
    EXPECT_GT(lockBytes(dirs[2]), 140000u);
}

// A helper under the bound on one call's script, called in every turn of a loop, adds its script once per
// turn: the whole script is bounded too, and the loop's statement is refused in the turn that passes it,
// within the time and memory of a small compilation, with debug information as without. With fewer
// turns the same loop compiles.
TEST(InliningEndToEnd, WholeScriptIsBounded) {
    const std::string fixture = "compiler/script_too_large/";
    const std::string source = testsupport::readFile(testsupport::fixturePath(fixture + "main.ct"));
    const std::string loop = "for i in Range(20):";
    const auto at = source.find(loop);
    ASSERT_NE(at, std::string::npos);
    std::string fewer = source;
    fewer.replace(at, loop.size(), "for i in Range(2):");
    const std::vector<std::string> options[] = {{}, {"-d"}, {}};
    const std::string sources[] = {source, source, fewer};
    testsupport::TempDir dirs[3];
    testsupport::RunResult results[3];
    testsupport::RunOptions run;
    run.env = {"QEL_STDLIB_PATH="};
    testsupport::runConcurrently(3, [&](size_t i) {
        dirs[i].write("main.ct", sources[i]);
        std::vector<std::string> args = options[i];
        args.push_back("main.ct");
        results[i] = testsupport::runCompiler(dirs[i].path(), args, run);
    });
    const std::string expected = testsupport::readFile(testsupport::fixturePath(fixture + "expected.stderr"));
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "without debug information" : "with debug information");
        EXPECT_EQ(results[i].status, 1);
        EXPECT_EQ(results[i].out, "");
        EXPECT_EQ(results[i].err, expected);
        EXPECT_FALSE(dirs[i].exists("main.json"));
        EXPECT_FALSE(dirs[i].exists("main.debug"));
    }
    ASSERT_EQ(results[2].status, 0) << results[2].err;
    const auto lock = nlohmann::json::parse(dirs[2].read("main.json"))["lock"]["hex"].get<std::string>();
    EXPECT_GT(lock.size() / 2, 160000u);
}

// A call with two results never stands for one value: bound to one name, field or element it is the
// unpack error; as an operand, a condition, an argument (a builtin's, a helper's, a key list's), a list
// entry or the value Return gives, an error at the call. No result file either way.
TEST(InliningEndToEnd, TwoResultsWhereOneValueIsTakenGoldenStandardError) {
    for (const char* fixture : {"two_results_bound_to_one_name", "two_results_as_one_value"}) {
        SCOPED_TRACE(fixture);
        expectFixtureFails(fixture);
    }
}

}  // namespace
