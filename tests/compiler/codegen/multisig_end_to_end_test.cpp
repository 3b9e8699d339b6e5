// MultiSig and MultiSigVerify through the built compiler: the lock lays out the dummy, the signatures
// with their count and the keys with their count; member keys keep their placeholders in order; every
// other shape of argument is refused with the form that is expected, and the ownership analysis moves
// what the call takes. (Locks that run with accepting and refusing data are the multisig_* fixtures of
// the random-contract suite.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/codegen/compiler_fixture.h"
#include "support/run_binary.h"

namespace {

// Pairs one compiler run with the assembly of its lock; the refusal test relies on lock staying
// empty when the compiler wrote no main.json.
struct Compiled {
    testsupport::RunResult run;
    std::string lock;  // assembly of the lock, when one was written
};

// Writes the source into a fresh temporary directory and compiles it there with the library path
// variable set empty, as the other end-to-end tests here do. The directory is local to this call,
// so everything the tests check later is copied into the returned Compiled: exit status, output
// streams and the lock's assembly.
Compiled compileMultiSigSource(const std::string& source) {
    testsupport::TempDir dir;
    dir.write("main.ct", source);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    Compiled compiled;
    compiled.run = testsupport::runCompiler(dir.path(), {"main.ct"}, options);
    // On a refused compile there is no result file, so lock is left as the empty string rather
    // than parsed.
    if (dir.exists("main.json")) {
        compiled.lock = nlohmann::json::parse(dir.read("main.json"))["lock"]["asm"].get<std::string>();
    }
    return compiled;
}

const std::string kMembers =
    "Contract C:\n"
    "    Struct P:\n        x: int\n        y: int\n"
    "    def __init__(k1: hex33, k2: hex33, k3: hex33, ks: hex33[2]):\n"
    "        self.k1 = k1\n        self.k2 = k2\n        self.k3 = k3\n        self.ks = ks\n\n";

// Compiles every case at once, then compares each lock's assembly up to its first OP_RETURN with
// the expected layout: the dummy OP_0, the signatures and their count, the keys and their count,
// then the check opcode.
TEST(MultiSigEndToEnd, LaysOutTheDummyTheSignaturesAndTheKeysWithTheirCounts) {
    struct Case {
        const char* what;
        const char* function;  // after the members
        const char* lock;      // up to the script's end
    };
    const Case cases[] = {
        // s1 s2 k1 k2 k3 on the stack: each value rolled up in turn above the dummy.
        {"parameters, 2 of 3",
         "    def f(s1: sig, s2: sig, k1: pubkey, k2: pubkey, k3: pubkey):\n"
         "        Return MultiSig([s1, s2], [k1, k2, k3])\n",
         "OP_0 OP_5 OP_ROLL OP_5 OP_ROLL OP_2 OP_6 OP_ROLL OP_6 OP_ROLL OP_6 OP_ROLL OP_3 OP_CHECKMULTISIG OP_RETURN"},
        // Two of the three keys vanished once; each member now keeps its placeholder, in order.
        {"member keys",
         "    def f(s1: sig, s2: sig):\n        Return MultiSig([s1, s2], [self.k1, self.k2, self.k3])\n",
         "OP_0 OP_ROT OP_ROT OP_2 <self.k133> <self.k233> <self.k333> OP_3 OP_CHECKMULTISIG OP_RETURN"},
        {"members in another order, beside a parameter",
         "    def f(s: sig, k: pubkey):\n        MultiSigVerify([s], [self.k3, k, self.k1])\n        Return 1\n",
         "OP_0 OP_ROT OP_1 <self.k333> OP_4 OP_ROLL <self.k133> OP_3 OP_CHECKMULTISIGVERIFY OP_1 OP_RETURN"},
        {"array parameters whole",
         "    def f(ss: sig[2], ks: pubkey[2]):\n        MultiSigVerify(ss, ks)\n        Return 1\n",
         "OP_0 OP_4 OP_ROLL OP_4 OP_ROLL OP_2 OP_5 OP_ROLL OP_5 OP_ROLL OP_2 OP_CHECKMULTISIGVERIFY OP_1 OP_RETURN"},
        {"elements in an order of their own",
         "    def f(ss: sig[2], ks: pubkey[2]):\n        Return MultiSig([ss[1], ss[0]], [ks[0], ks[1]])\n",
         "OP_0 OP_3 OP_ROLL OP_4 OP_ROLL OP_2 OP_5 OP_ROLL OP_5 OP_ROLL OP_2 OP_CHECKMULTISIG OP_RETURN"},
        {"computed entries", "    def f(s: sig, k: pubkey):\n        Return MultiSig([s], [k.Clone(), Cat(k, 0x01)])\n",
         "OP_0 OP_ROT OP_1 OP_3 OP_PICK OP_4 OP_ROLL 01 OP_CAT OP_2 OP_CHECKMULTISIG OP_RETURN"},
    };
    // Each worker writes only the slot of its own index, so the threads share no result.
    std::vector<Compiled> results(std::size(cases));
    testsupport::runConcurrently(std::size(cases),
                                 [&](size_t i) { results[i] = compileMultiSigSource(kMembers + cases[i].function); });
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(results[i].run.status, 0) << results[i].run.err;
        const std::string& lock = results[i].lock;
        // 10 is the length of " OP_RETURN", so the prefix ends just after that opcode and whatever
        // the script holds beyond it is ignored.
        EXPECT_EQ(lock.substr(0, lock.find(" OP_RETURN") + 10), cases[i].lock);
    }
}

// Every shape here must be refused with exit status 1, nothing on standard output, no lock, the
// expected first error line and exactly one error in the summary.
TEST(MultiSigEndToEnd, RefusesEveryOtherShapeNamingTheExpectedForm) {
    // Middle of every shape error. A full line is the position, the colour code, "error: '", the
    // call's name, this text, the reason and the reset code. For example: main.ct:12:16, then
    // 'MultiSig, then this text, then "got 3 arguments".
    const std::string expected =
        "' takes the signatures, then the public keys, each as an array literal ([s1, s2]) or an array parameter "
        "or variable: ";
    struct Case {
        const char* what;
        const char* function;  // after the members
        // The column names the call or the argument the error concerns. In "        Return
        // MultiSig([a], k)", eight spaces and "Return " take 15 characters, so MultiSig starts at
        // column 16. "MultiSig(" and "[a], " take 14 more, so k is at column 30.
        std::string firstLine;
    };
    const Case cases[] = {
        {"one flat list of values", "    def f(a: sig, b: pubkey):\n        Return MultiSig(a, b, self.k1)\n",
         "main.ct:12:16: \x1b[31merror: 'MultiSig" + expected + "got 3 arguments\x1b[0m"},
        {"one argument", "    def f(a: sig):\n        MultiSigVerify([a])\n        Return 1\n",
         "main.ct:12:9: \x1b[31merror: 'MultiSigVerify" + expected + "got 1 argument\x1b[0m"},
        {"keys that are no array", "    def f(a: sig, k: pubkey):\n        Return MultiSig([a], k)\n",
         "main.ct:12:30: \x1b[31merror: 'MultiSig" + expected + "the public keys 'k' are not an array\x1b[0m"},
        {"signatures computed at run time",
         "    def f(a: hex, b: hex, k: pubkey):\n        Return MultiSig(Cat(a, b), [k])\n",
         "main.ct:12:25: \x1b[31merror: 'MultiSig" + expected + "the signatures 'Cat(a, b)' are not an array\x1b[0m"},
        {"an empty array", "    def f(k: pubkey):\n        Return MultiSig([], [k])\n",
         "main.ct:12:25: \x1b[31merror: 'MultiSig" + expected + "the signatures are an empty array\x1b[0m"},
        {"a nested list", "    def f(a: sig, k: pubkey, j: pubkey):\n        Return MultiSig([a], [[k, j]])\n",
         "main.ct:12:31: \x1b[31merror: 'MultiSig" + expected +
             "entry 1 of the public keys, '[k, j]', is a list, where each entry is one value\x1b[0m"},
        {"more signatures than keys", "    def f(a: sig, b: sig, k: pubkey):\n        Return MultiSig([a, b], [k])\n",
         "main.ct:12:16: \x1b[31merror: 'MultiSig" + expected +
             "2 signatures for 1 key, so no spend could ever pass\x1b[0m"},
        {"an array of structs", "    def f(a: sig, ps: P[2]):\n        Return MultiSig([a], ps)\n",
         "main.ct:12:30: \x1b[31merror: 'MultiSig" + expected +
             "the public keys 'ps' are an array of structs, where each entry is one value\x1b[0m"},
        {"a uint64 array", "    def f(a: sig, u: uint64[2]):\n        Return MultiSig([a], u)\n",
         "main.ct:12:30: \x1b[31merror: 'MultiSig" + expected +
             "the public keys 'u' are a uint64 array, which the script holds as one value\x1b[0m"},
        {"an array member", "    def f(a: sig):\n        Return MultiSig([a], self.ks)\n",
         "main.ct:12:35: \x1b[31merror: 'MultiSig" + expected +
             "the public keys 'self.ks' are a member, which the lock cannot read as a list; list the members one by "
             "one ([self.k1, self.k2])\x1b[0m"},
        {"a method call", "    def f(a: sig, k: pubkey):\n        Return a.MultiSig([k])\n",
         "main.ct:12:18: \x1b[31merror: 'MultiSig" + expected + "it is called as a method\x1b[0m"},
        {"an entry that leaves no value",
         "    def f(a: sig, b: pubkey, k: pubkey):\n        Return MultiSig([CheckSigVerify(a, b)], [k])\n",
         "main.ct:12:26: \x1b[31merror: 'MultiSig" + expected +
             "entry 1 of the signatures, 'CheckSigVerify(a, b)', leaves no value\x1b[0m"},
        // The call moves what it takes: an element of an array passed whole, an entry, the array again.
        {"an element read after its array went whole",
         "    def f(ss: sig[2], ks: pubkey[2]):\n        MultiSigVerify(ss, ks)\n        Return Size(ss[0]) > 0\n",
         "main.ct:13:21: \x1b[31merror: Array element 'ss[0]' has been consumed\x1b[0m"},
        {"an element read after it was an entry",
         "    def f(ss: sig[2], k: pubkey, j: pubkey):\n        MultiSigVerify([ss[1], ss[0]], [k, j])\n"
         "        Return Size(ss[1]) > 0\n",
         "main.ct:13:21: \x1b[31merror: Array element 'ss[1]' has been consumed\x1b[0m"},
        {"an entry read again",
         "    def f(s: sig, k: pubkey):\n        MultiSigVerify([s], [k])\n        Return Size(k) > 0\n",
         "main.ct:13:21: \x1b[31merror: Variable 'k' has been consumed and cannot be used again\x1b[0m"},
        {"one key twice in a list",
         "    def f(s: sig, k: pubkey):\n        MultiSigVerify([s], [k, k])\n        Return 1\n",
         "main.ct:12:33: \x1b[31merror: Variable 'k' has been consumed and cannot be used again\x1b[0m"},
        {"a key moved before",
         "    def f(s: sig, k: pubkey, j: pubkey):\n        x: auto = k\n"
         "        MultiSigVerify([s], [k, j])\n        Return x\n",
         "main.ct:13:30: \x1b[31merror: variable 'k' is consumed more than once (move semantics violation)\x1b[0m"},
        {"an array passed twice",
         "    def f(ss: sig[2], ks: pubkey[2]):\n        MultiSigVerify(ss, ks)\n        Return MultiSig(ss, [self.k1, "
         "self.k2])\n",
         "main.ct:13:25: \x1b[31merror: Variable 'ss' has been consumed and cannot be used again\x1b[0m"},
    };
    // Same concurrent compile as the layout test; each case still gets its own temporary
    // directory.
    std::vector<Compiled> results(std::size(cases));
    testsupport::runConcurrently(std::size(cases),
                                 [&](size_t i) { results[i] = compileMultiSigSource(kMembers + cases[i].function); });
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Compiled& compiled = results[i];
        EXPECT_EQ(compiled.run.status, 1);
        EXPECT_EQ(compiled.run.out, "");
        EXPECT_EQ(compiled.lock, "");
        const std::string& err = compiled.run.err;
        // Warnings about names the refused call never used may come first; the error is the only one.
        EXPECT_NE(err.find(cases[i].firstLine + "\n"), std::string::npos) << err;
        // Together with the check above, this confirms the expected error is the only one
        // reported.
        EXPECT_NE(err.find("Errors: 1\n"), std::string::npos) << err;
    }
}

// The whole standard error of one refused multisig fixture, compared with its golden file by the
// shared fixture helper.
TEST(MultiSigEndToEnd, RefusalGoldenStandardError) { codegentest::expectFixtureFails("multisig_refused"); }

}  // namespace
