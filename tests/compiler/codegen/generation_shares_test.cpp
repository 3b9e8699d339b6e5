// A contract with many public functions is generated in shares on several threads. The joined script,
// templates and member records must be those of one thread doing it all, and anything a share would
// report (an error, a warning, a passed bound, a value left on the alternate stack) must come out as
// the whole run alone says it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/codegen/ast_to_bytecode_converter.h"
#include "compiler/codegen/codegen_harness.h"
#include "diagnostics/error_manager.h"

namespace codegentest {
namespace {

// One public function of each shape; "#" stands for the function's number.
const char* const kShapes[] = {
    "    def pick#(a: int, b: int, want: int):\n"
    "        v: int = _pick(a, b)\n"
    "        Return NumEqual(v, want)\n",

    "    def loop#(a: int, lo: int):\n"
    "        s: auto = 0\n"
    "        for i in Range(4):\n"
    "            if i == 2:\n"
    "                s = s + a.Clone()\n"
    "            s = s + i\n"
    "        Delete(a)\n"
    "        Return s > lo\n",

    "    def point#(p: P, q: P, hi: int):\n"
    "        w: auto = _sum(p)\n"
    "        w = w + q.x * q.y\n"
    "        Return w < hi\n",

    "    def vals#(vs: int[4], k: int, want: int):\n"
    "        t: int = vs[0] + vs[3]\n"
    "        u: int = vs[1] * vs[2]\n"
    "        NumEqualVerify(u, k)\n"
    "        Return NumEqual(t, want)\n",

    "    def claim#(secret: hex, sig: sig, key: pubkey):\n"
    "        Require(Sha256(secret), self.digest)\n"
    "        Require(Hash160(key.Clone()), self.owner)\n"
    "        Return CheckSig(sig, key)\n",

    "    def both#(a: int, b: int, want: int):\n"
    "        {x, y} = _both(a, b)\n"
    "        Return NumEqual(x - y, want)\n",

    "    def branch#(a: int, flag: bool, want: int):\n"
    "        r: auto = 0\n"
    "        if flag:\n"
    "            r = a + 1\n"
    "        else:\n"
    "            r = a * 2\n"
    "        Return NumEqual(r, want)\n",

    "    def split#(data: hex, want: hex):\n"
    "        {head, tail} = Split(data, 2)\n"
    "        Return Equal(Cat(tail, head), want)\n",
};

// Public functions in the shapes authors write, one after another: helpers returning per branch and
// keeping values, loops with a guard, struct and array parameters, members, a value set in each
// branch. `count` functions in all, the i-th of shape i % 8, and `extraFunction` before the one
// numbered `extraAt` (after the last when it is `count`).
std::string manyFunctions(size_t count, const std::string& extraFunction = "", size_t extraAt = 0) {
    std::string source =
        "Contract Many:\n"
        "    def __init__(owner: hex20, digest: sha256):\n"
        "        self.owner = owner\n"
        "        self.digest = digest\n"
        "\n"
        "    Struct P:\n"
        "        x: int\n"
        "        y: int\n"
        "\n"
        "    def _pick(a: int, b: int) -> int:\n"
        "        if a.Clone() > b.Clone():\n"
        "            Delete(b)\n"
        "            return a\n"
        "        else:\n"
        "            Delete(a)\n"
        "            return b\n"
        "\n"
        "    def _both(a: int, b: int):\n"
        "        if a.Clone() > 3:\n"
        "            Keep(b, a)\n"
        "        else:\n"
        "            Keep(a, b)\n"
        "\n"
        "    def _sum(p: P) -> int:\n"
        "        t: int = p.x + p.y\n"
        "        return t\n"
        "\n";
    for (size_t i = 0; i <= count; ++i) {
        if (!extraFunction.empty() && i == extraAt) source += extraFunction + "\n";
        if (i == count) break;
        std::string function = kShapes[i % (sizeof kShapes / sizeof kShapes[0])];
        function.replace(function.find('#'), 1, std::to_string(i));
        source += function;
        source += "\n";
    }
    return source;
}

struct Conversion {
    BytecodeResult script;
    std::vector<std::string> memberUses;  // name and position of each member's first read, sorted
    std::unordered_map<std::string, unsigned> selfLengths;
    std::vector<std::string> diagnostics;  // severity, message and position of each record
    std::string failure;                   // what convert threw
    size_t shares = 0;
};

Conversion convertWith(const std::string& source, unsigned threads, const GenerationBounds& bounds = {}) {
    resetCodegenState();
    ParsedSource parsed(source);
    Conversion result;
    if (!parsed.ast) {
        ADD_FAILURE() << "the source does not parse";
        return result;
    }
    ASTToBytecodeConverter converter("");
    converter.recordDebugInfo = false;
    converter.generationThreads = threads;
    converter.bounds = bounds;
    try {
        result.script = converter.convert(*parsed.ast, false);
    } catch (const std::exception& e) {
        result.failure = e.what();
    }
    for (const auto& [name, use] : converter.memberPlaceholderUses) {
        result.memberUses.push_back(name + "@" + std::to_string(use.at.line) + ":" + std::to_string(use.at.column) +
                                    "/" + use.arrayMember);
    }
    std::sort(result.memberUses.begin(), result.memberUses.end());
    result.selfLengths = converter.selfPlaceholderLengths;
    for (const ErrorInfo& info : ErrorManager::getInstance().getRecords()) {
        result.diagnostics.push_back(std::to_string(static_cast<int>(info.severity)) + " " + info.message + " @" +
                                     std::to_string(info.location.line) + ":" +
                                     std::to_string(info.location.column));
    }
    result.shares = converter.sharesGenerated;
    return result;
}

void expectSame(const Conversion& alone, const Conversion& shared) {
    EXPECT_EQ(alone.failure, shared.failure);
    EXPECT_EQ(alone.script.first, shared.script.first);
    EXPECT_EQ(alone.script.second, shared.script.second);
    EXPECT_EQ(alone.memberUses, shared.memberUses);
    EXPECT_EQ(alone.selfLengths, shared.selfLengths);
    EXPECT_EQ(alone.diagnostics, shared.diagnostics);
}

TEST(GenerationShares, JoinedSharesGiveTheScriptOfOneThread) {
    const std::string source = manyFunctions(131);
    const Conversion alone = convertWith(source, 1);
    ASSERT_EQ(alone.failure, "");
    ASSERT_EQ(alone.shares, 1u);
    EXPECT_EQ(alone.script.second.size(), 131u);
    EXPECT_FALSE(alone.memberUses.empty());
    // Share boundaries fall between different shapes with each count.
    for (unsigned threads : {2u, 3u, 4u}) {
        SCOPED_TRACE(threads);
        const Conversion shared = convertWith(source, threads);
        EXPECT_EQ(shared.shares, threads);
        expectSame(alone, shared);
    }
}

TEST(GenerationShares, TooFewFunctionsStayOnOneThread) {
    const Conversion few = convertWith(manyFunctions(40), 4);
    EXPECT_EQ(few.failure, "");
    EXPECT_EQ(few.shares, 1u);
}

// A share that reports anything is done again by the whole run: each report comes once, in its order,
// as one thread says it.
TEST(GenerationShares, ReportsComeFromTheWholeRunOnce) {
    struct Case {
        std::string what;
        std::string function;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"an error code generation finds late in the contract",
         "    def broken(ps: P[3], i: int, v: int):\n"
         "        ps[i].x = v\n"
         "        Return ps[0].y > 1\n",
         true},
        {"a value the last function leaves on the alternate stack",
         "    def aside(a: int, b: int):\n"
         "        SetAlt(a)\n"
         "        Return b > 1\n",
         false},
    };
    for (const auto& [what, function, refused] : cases) {
        SCOPED_TRACE(what);
        const std::string source = manyFunctions(100, function, 100);
        const Conversion alone = convertWith(source, 1);
        const Conversion shared = convertWith(source, 4);
        EXPECT_EQ(alone.shares, 1u);
        EXPECT_EQ(shared.shares, 1u);
        EXPECT_EQ(alone.failure.empty(), !refused);
        EXPECT_EQ(std::count_if(alone.diagnostics.begin(), alone.diagnostics.end(),
                                [](const std::string& d) { return d.find("run-time index") != std::string::npos; }),
                  refused ? 1 : 0);
        expectSame(alone, shared);
    }
}

TEST(GenerationShares, TheWholeScriptsBoundsHoldAcrossShares) {
    const std::string source = manyFunctions(128);
    const Conversion unbounded = convertWith(source, 1);
    ASSERT_EQ(unbounded.failure, "");
    // Each share stays under the bound; together they pass it.
    GenerationBounds bounds;
    bounds.scriptBytes = 0;
    for (const auto& instruction : unbounded.script.first) bounds.scriptBytes += instruction.size() / 2;
    bounds.scriptBytes = bounds.scriptBytes * 2 / 3;
    const Conversion alone = convertWith(source, 1, bounds);
    const Conversion shared = convertWith(source, 4, bounds);
    EXPECT_NE(alone.failure, "");
    EXPECT_EQ(shared.shares, 1u);
    expectSame(alone, shared);
}

}  // namespace
}  // namespace codegentest
