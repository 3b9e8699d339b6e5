// How deep a source may nest, through the built compiler: structs that contain themselves, structs
// nested past the limit, chains of private helpers and the deepest source the parser accepts each
// end in a result or in their one error, never in a crash. The compiler runs on a stack of its own
// size, so these hold whatever the test environment's stack is (sanitized builds included).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/deep_sources.h"
#include "support/run_binary.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

RunResult compile(const TempDir& dir, const std::string& source, const std::vector<std::string>& options = {}) {
    dir.write("main.ct", source);
    std::vector<std::string> args = options;
    args.push_back("main.ct");
    testsupport::RunOptions run;
    run.env = {"QEL_STDLIB_PATH="};
    return testsupport::runCompiler(dir.path(), args, run);
}

std::string containsItself(const std::string& name, int line) {
    return "main.ct:" + std::to_string(line) + ":12: \x1b[31merror: struct '" + name + "' contains itself\x1b[0m\n";
}

// A struct that contains itself has no layout: the name checks report it and nothing after them
// walks its fields, in whichever position the struct stands.
TEST(NestingLimitsEndToEnd, StructsThatContainThemselvesGiveTheirErrorOnly) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> errors;  // the lines that begin each expected error, in order
    };
    const Case cases[] = {
        {"a parameter of the struct",
         "Contract C:\n    Struct S:\n        s: S\n        v: int\n    def f(p: S, x: int):\n        Return p.v\n",
         {containsItself("S", 2)}},
        {"an array parameter of the struct",
         "Contract C:\n    Struct S:\n        s: S\n        v: int\n    def f(ps: S[2], x: int):\n"
         "        Return ps[1].v\n",
         {containsItself("S", 2)}},
        {"an array of the struct inside itself",
         "Contract C:\n    Struct S:\n        items: S[3]\n        v: int\n    def f(ps: S[2], i: int):\n"
         "        Return ps[i].items[0].v\n",
         {containsItself("S", 2)}},
        {"two structs through an array field",
         "Contract C:\n    Struct A:\n        bs: B[2]\n    Struct B:\n        a: A\n        v: int\n"
         "    def f(ps: A[2], q: B, x: int):\n        NumEqualVerify(q.v, x)\n        Return ps[0].bs[1].v\n",
         {containsItself("A", 2), containsItself("B", 4)}},
        {"three structs in a circle",
         "Contract C:\n    Struct A:\n        b: B\n    Struct B:\n        c: C[2]\n    Struct C:\n        a: A\n"
         "        w: int\n    def f(cs: C[3]):\n        Return cs[2].w\n",
         {containsItself("A", 2), containsItself("B", 4), containsItself("C", 6)}},
        {"a local array of the struct",
         "Contract C:\n    Struct S:\n        s: S[2]\n        v: int\n    def f(x: int, y: int):\n"
         "        ys: S[2] = [x, y]\n        Return ys[0].v\n",
         {containsItself("S", 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const RunResult r = compile(dir, c.source);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(count(r.err, "error: "), c.errors.size()) << r.err;
        size_t from = 0;
        for (const std::string& error : c.errors) {
            const size_t at = r.err.find(error, from);
            ASSERT_NE(at, std::string::npos) << error << "\n" << r.err;
            from = at + error.size();
        }
        EXPECT_NE(r.err.find("Errors: " + std::to_string(c.errors.size()) + "\n"), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("main.json"));
    }
}

// S0 holds S1, ..., the last holds an int: `levels` levels of struct.
std::string structChain(size_t levels) {
    std::string source = "Contract C:\n";
    for (size_t i = 0; i < levels; ++i) {
        source += "    Struct S" + std::to_string(i) + ":\n";
        source += i + 1 < levels ? "        a: S" + std::to_string(i + 1) + "\n" : "        v: int\n";
    }
    return source + "    def f(p: S0, x: int):\n        Return x\n";
}

TEST(NestingLimitsEndToEnd, StructsNestUpToTheLimit) {
    {
        SCOPED_TRACE("1000 levels");
        TempDir dir;
        const RunResult r = compile(dir, structChain(1000));
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
        ASSERT_TRUE(dir.exists("main.json"));
        // One unlocking placeholder for the one leaf, 1000 names deep.
        std::string leaf = "p";
        for (int i = 1; i < 1000; ++i) leaf += ".a";
        const auto result = nlohmann::json::parse(dir.read("main.json"));
        EXPECT_EQ(result["unlock"]["f"], "<" + leaf + ".v><x>");
    }
    {
        SCOPED_TRACE("1001 levels");
        TempDir dir;
        const RunResult r = compile(dir, structChain(1001));
        EXPECT_EQ(r.status, 1);
        // Only the struct where the chain passes the limit is reported, not every struct above it.
        EXPECT_EQ(count(r.err, "error: "), 1u) << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find("main.ct:2:12: \x1b[31merror: struct 'S0' nested too deeply\x1b[0m\n"), std::string::npos)
            << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find("note: A struct can hold structs at most 1000 levels deep"), std::string::npos);
        EXPECT_FALSE(dir.exists("main.json"));
    }
}

TEST(NestingLimitsEndToEnd, AChainOfHelpersIsInlinedUpToTheLimit) {
    {
        SCOPED_TRACE("400 helpers");
        TempDir dir;
        const RunResult r = compile(dir, testsupport::helperChain(400));
        ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
        EXPECT_EQ(r.err, "");
        const auto result = nlohmann::json::parse(dir.read("main.json"));
        // Every body is generated once, in place: 400 additions of 1 to x, then the Return.
        const std::string lock = result["lock"]["asm"];
        std::string additions;
        for (int i = 0; i < 400; ++i) additions += "OP_1ADD ";
        EXPECT_EQ(lock.rfind(additions + "OP_RETURN ", 0), 0u) << lock.substr(0, 100);
        EXPECT_EQ(count(lock, " ") + 1, 402u) << "nothing but the additions, OP_RETURN and the padding";
    }
    {
        SCOPED_TRACE("1200 helpers");
        TempDir dir;
        const RunResult r = compile(dir, testsupport::helperChain(1200));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count(r.err, "error: "), 1u) << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find("\x1b[31merror: private function calls nested too deeply\x1b[0m\n"), std::string::npos)
            << r.err.substr(0, 2000);
        EXPECT_FALSE(dir.exists("main.json"));
    }
}

// _h0 calls _h1, ..., each as its only statement, and the last returns: a call of _h0 ends the script.
// Whether it does is asked of a branch that calls it, which follows the whole chain.
std::string endingHelperChain(size_t helpers) {
    std::string source = "Contract C:\n";
    for (size_t i = 0; i < helpers; ++i) {
        source += "    def _h" + std::to_string(i) + "(x: int):\n";
        source += i + 1 < helpers ? "        _h" + std::to_string(i + 1) + "(x)\n" : "        Return x == 1\n";
    }
    return source +
           "\n    def main(a: int, c: int):\n        if c > 0:\n            _h0(a)\n        else:\n"
           "            NumEqualVerify(1, 1)\n        Return a == 4\n";
}

TEST(NestingLimitsEndToEnd, AChainOfHelpersThatEndTheScriptIsFollowedUpToTheLimit) {
    {
        SCOPED_TRACE("300 helpers");
        TempDir dir;
        const RunResult r = compile(dir, endingHelperChain(300));
        ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
        EXPECT_EQ(r.err, "");
        // The then-branch runs the innermost helper's Return; the code after the if reads a again.
        const std::string lock = nlohmann::json::parse(dir.read("main.json"))["lock"]["asm"];
        EXPECT_EQ(lock.rfind("OP_0 OP_GREATERTHAN OP_IF OP_1 OP_EQUAL OP_RETURN ", 0), 0u) << lock.substr(0, 200);
        EXPECT_NE(lock.find(" OP_ELSE OP_1 OP_1 OP_NUMEQUALVERIFY OP_ENDIF OP_4 OP_EQUAL OP_RETURN "), std::string::npos)
            << lock.substr(0, 200);
    }
    {
        SCOPED_TRACE("2100 helpers");
        TempDir dir;
        const RunResult r = compile(dir, endingHelperChain(2100));
        EXPECT_EQ(r.status, 1);
        // Reported once, where the chain passes the limit; the read after the if is no second error.
        EXPECT_EQ(count(r.err, "error: "), 1u) << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find("main.ct:4001:9: \x1b[31merror: private function calls nested too deeply\x1b[0m\n"
                             "            _h2000(x)\n"),
                  std::string::npos)
            << r.err.substr(0, 2000);
        EXPECT_FALSE(dir.exists("main.json"));
    }
}

// Helpers that each nest as deep as one source may, one inside the other: within the parser's limit
// at every step, past the generator's once inlined.
TEST(NestingLimitsEndToEnd, DeepHelpersInsideDeepCodeStopAtTheLimit) {
    const auto nestedSum = [](const std::string& inner) {
        return std::string(900, '(') + inner + [] {
            std::string tail;
            for (int i = 0; i < 900; ++i) tail += " + 1)";
            return tail;
        }();
    };
    const std::string source = "Contract C:\n"
                               "    def _h2(a: int) -> int:\n        b: int = a + 1\n        return b\n"
                               "    def _h1(a: int) -> int:\n        b: auto = " + nestedSum("_h2(a)") +
                               "\n        return b\n"
                               "    def _h0(a: int) -> int:\n        b: auto = " + nestedSum("_h1(a)") +
                               "\n        return b\n"
                               "    def main(x: int):\n        y: auto = " + nestedSum("_h0(x)") +
                               "\n        Return y\n";
    TempDir dir;
    const RunResult r = compile(dir, source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.err, "error: "), 1u) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("error: private function calls nested too deeply"), std::string::npos) << r.err.substr(0, 2000);
}

// The deepest source the parser takes goes through every stage: analysis, folding, generation, the
// debug record and the tree printed into the debug log.
TEST(NestingLimitsEndToEnd, TheDeepestSourceCompilesWithDebugOutput) {
    const int levels = 990;
    std::string body;
    std::string indent = "        ";
    for (int i = 0; i < levels; ++i) {
        body += indent + "for i" + std::to_string(i) + " in Range(1):\n";
        indent += " ";
    }
    body += indent + "t = t + 1\n";
    const std::string source = "Contract C:\n    def main(x: int, y: int):\n        t: auto = x\n" + body +
                               "        NumEqualVerify(t, y)\n";
    TempDir dir;
    const RunResult r = compile(dir, source, {"-d", "-l", "debug"});
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err, "");
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    EXPECT_EQ(result["lock"]["asm"], "OP_SWAP OP_1ADD OP_SWAP OP_NUMEQUALVERIFY");
    EXPECT_TRUE(dir.exists("main.debug"));
    EXPECT_NE(testsupport::readFile(dir.file("log/ostrel_compiler.log")).find("ForNode"), std::string::npos);
}

}  // namespace
