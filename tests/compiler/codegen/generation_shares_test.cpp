// A contract with many public functions is generated in shares on several threads. The joined script,
// templates and member records must be those of one thread doing it all, and anything a share would
// report (an error, a warning, a passed bound, a value left on the alternate stack) must come out as
// the whole run alone says it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/codegen/ast_to_bytecode_converter.h"
#include "compiler/codegen/codegen_harness.h"
#include "diagnostics/error_manager.h"
#include "support/run_binary.h"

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
    std::string resultParts;  // the ABI, constructor parameters, structs and functions of the result file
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
    result.resultParts = converter.abi.dump() + converter.constructorParams.dump() + converter.structs.dump() +
                         converter.allFunctions.dump();
    return result;
}

void expectSame(const Conversion& alone, const Conversion& shared) {
    EXPECT_EQ(alone.failure, shared.failure);
    EXPECT_EQ(alone.script.first, shared.script.first);
    EXPECT_EQ(alone.script.second, shared.script.second);
    EXPECT_EQ(alone.memberUses, shared.memberUses);
    EXPECT_EQ(alone.selfLengths, shared.selfLengths);
    EXPECT_EQ(alone.diagnostics, shared.diagnostics);
    EXPECT_EQ(alone.resultParts, shared.resultParts);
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

// Functions that use the same local names for values of other kinds: a uint64 array cut for a copy of its
// element and then bound whole, a value held whole or cut on one path, an array of single values, a
// struct, a name holding a constant on one path, a cut inline record, a copy of a cut array. Each function
// must compile as it would first in its contract, so a share starting at any of them makes the bytes one
// thread makes. "#" stands for the function's number.
const char* const kNamesHead =
    "Contract Names:\n"
    "    Struct P:\n"
    "        x: int\n"
    "        y: int\n"
    "\n"
    "    Struct R:\n"
    "        c: {a: hex2, b: hex3}\n"
    "        n: int\n"
    "\n";

const char* const kCutThenWhole =
    "    def whole#(u: uint64[2], w: hex):\n"
    "        d: auto = u[0].Clone()\n"
    "        Delete(d)\n"
    "        s: auto = u\n"
    "        Return Equal(s, w)\n";

const char* const kWholeOnOnePath =
    "    def paths#(u: uint64[2], v: uint64[2], c: int, h: hex, w: hex):\n"
    "        x: auto = 0\n"
    "        d: auto = u[0].Clone()\n"
    "        Delete(d)\n"
    "        u[0] = h\n"
    "        if c > 0:\n"
    "            x = u\n"
    "            Delete(v)\n"
    "        else:\n"
    "            x = v\n"
    "            Delete(u)\n"
    "        Return Equal(x, w)\n";

const char* const kSingleValues =
    "    def items#(a: int, b: int, want: int):\n"
    "        s: int[2] = [a, b]\n"
    "        d: auto = s[1].Clone()\n"
    "        x: auto = s\n"
    "        Return NumEqual(x[0] + d, want)\n";

const char* const kStruct =
    "    def point#(a: int, b: int, want: int):\n"
    "        s: P = {a, b}\n"
    "        x: auto = s\n"
    "        Return NumEqual(x.x * x.y, want)\n";

const char* const kConstant =
    "    def known#(a: int, want: int):\n"
    "        s: auto = 5\n"
    "        x: auto = 2\n"
    "        if a.Clone() > 2:\n"
    "            s = a.Clone() + s\n"
    "        else:\n"
    "            s = a.Clone() - s\n"
    "        d: auto = x + 1\n"
    "        Return NumEqual(s + a + d, want)\n";

const char* const kCutRecord =
    "    def record#(r: R, w: hex):\n"
    "        d: auto = r.c.b.Clone()\n"
    "        Delete(d)\n"
    "        s: auto = r.c\n"
    "        x: auto = s\n"
    "        EqualVerify(x, w)\n"
    "        Return NumEqual(r.n, 7)\n";

const char* const kCopyOfCut =
    "    def copy#(u: uint64[2], y: int, w: hex):\n"
    "        u[1] = y\n"
    "        s: auto = u.Clone()\n"
    "        x: auto = s\n"
    "        Delete(u)\n"
    "        Return x[1] == w\n";

std::string joined(const std::vector<std::string>& instructions) {
    std::string hex;
    for (const std::string& instruction : instructions) hex += instruction;
    return hex;
}

// `count` functions: the i-th of shapes[i % shapes.size()], numbered i.
std::string namesContract(const std::vector<const char*>& shapes, size_t count) {
    std::string source = kNamesHead;
    for (size_t i = 0; i < count; ++i) {
        std::string function = shapes[i % shapes.size()];
        function.replace(function.find('#'), 1, std::to_string(i));
        source += function;
    }
    return source;
}

TEST(GenerationShares, LocalNamesOfEarlierFunctionsChangeNoShare) {
    struct Case {
        std::string what;
        std::vector<const char*> shapes;
        size_t count;
    };
    const std::vector<Case> cases = {
        {"two functions binding a cut array whole to the same name", {kCutThenWhole}, 2},
        {"64 functions setting an array whole on one path", {kWholeOnOnePath}, 64},
        {"96 functions binding a cut array whole", {kCutThenWhole}, 96},
        {"a name that is a whole array, then items, a struct, a constant, a cut record, a copy",
         {kCutThenWhole, kSingleValues, kWholeOnOnePath, kStruct, kConstant, kCutRecord, kCopyOfCut},
         280},
        {"a name that is a constant, then a cut array, then a struct",
         {kConstant, kCopyOfCut, kStruct, kCutThenWhole, kCutRecord},
         96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = namesContract(c.shapes, c.count);
        const Conversion alone = convertWith(source, 1);
        ASSERT_EQ(alone.failure, "");
        ASSERT_TRUE(alone.diagnostics.empty()) << alone.diagnostics.front();
        EXPECT_EQ(alone.script.second.size(), c.count);
        for (unsigned threads : {2u, 8u}) {
            SCOPED_TRACE(threads);
            const Conversion shared = convertWith(source, threads);
            EXPECT_EQ(shared.shares, std::min<size_t>(threads, c.count / 32 >= 2 ? c.count / 32 : 1));
            expectSame(alone, shared);
        }
    }
}

// A function's code is the same first in its contract, alone, and after functions that used its local
// names for other kinds of values: the script of the contract ends with that of the function alone.
TEST(GenerationShares, FunctionCompilesAsItsContractsFirstAfterAnyOther) {
    const std::vector<const char*> shapes = {kCutThenWhole, kWholeOnOnePath, kSingleValues, kStruct,
                                             kConstant,     kCutRecord,      kCopyOfCut};
    for (size_t last = 0; last < shapes.size(); ++last) {
        SCOPED_TRACE(shapes[last]);
        const Conversion alone = convertWith(namesContract({shapes[last]}, 1), 1);
        ASSERT_EQ(alone.failure, "");
        ASSERT_FALSE(alone.script.first.empty());
        std::vector<const char*> others;
        for (size_t i = 0; i < shapes.size(); ++i) {
            if (i != last) others.push_back(shapes[i]);
        }
        // Each other shape once, then twice round, then the function itself.
        std::vector<const char*> order = others;
        order.insert(order.end(), others.rbegin(), others.rend());
        order.push_back(shapes[last]);
        const Conversion after = convertWith(namesContract(order, order.size()), 1);
        ASSERT_EQ(after.failure, "");
        EXPECT_TRUE(after.diagnostics.empty()) << after.diagnostics.front();
        const std::string own = joined(alone.script.first);
        const std::string all = joined(after.script.first);
        ASSERT_GE(all.size(), own.size());
        EXPECT_EQ(all.substr(all.size() - own.size()), own);
        // The function first, before the others: the contract's script begins with its code.
        std::vector<const char*> first = {shapes[last]};
        first.insert(first.end(), others.begin(), others.end());
        const Conversion before = convertWith(namesContract(first, first.size()), 1);
        ASSERT_EQ(before.failure, "");
        EXPECT_EQ(joined(before.script.first).substr(0, own.size()), own);
    }
}

// Every lock fixture of one public function, with a copy of the function after it: the copy meets each
// name of the function as used before, and compiles to the same code.
TEST(GenerationShares, EveryFixtureFunctionCompilesTheSameAfterItsCopy) {
    // A function that leaves values on the alternate stack hands them on: its copy's parameters of the
    // same names are declared twice.
    const std::vector<std::string> handsOn = {"delete_set_aside_values"};
    const std::regex publicFunction("^    def [a-z][A-Za-z0-9_]*\\(");
    const std::regex member("^    [^ ]");
    size_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::fixturePath("random_contracts"))) {
        if (entry.path().extension() != ".ct") continue;
        const std::string stem = entry.path().stem().string();
        std::vector<std::string> lines;
        {
            std::istringstream text(testsupport::readFile(entry.path().string()));
            for (std::string line; std::getline(text, line);) lines.push_back(line);
        }
        std::vector<size_t> starts;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (std::regex_search(lines[i], publicFunction)) starts.push_back(i);
        }
        if (starts.size() != 1) continue;
        size_t end = starts[0] + 1;
        while (end < lines.size() && !std::regex_search(lines[end], member)) ++end;
        size_t last = end;
        while (last > starts[0] && lines[last - 1].find_first_not_of(' ') == std::string::npos) --last;
        std::string source;
        std::string doubled;
        for (size_t i = 0; i < lines.size(); ++i) {
            source += lines[i] + "\n";
            doubled += lines[i] + "\n";
            if (i + 1 != last) continue;
            doubled += std::regex_replace(lines[starts[0]], std::regex("def ([a-z][A-Za-z0-9_]*)\\("), "def $1Copy(") + "\n";
            for (size_t j = starts[0] + 1; j < last; ++j) doubled += lines[j] + "\n";
        }
        SCOPED_TRACE(stem + "\n" + doubled);
        const Conversion alone = convertWith(source, 1);
        if (!alone.failure.empty()) continue;
        const Conversion twice = convertWith(doubled, 1);
        if (std::find(handsOn.begin(), handsOn.end(), stem) != handsOn.end()) {
            EXPECT_NE(twice.failure, "");
            continue;
        }
        ASSERT_EQ(twice.failure, "");
        const std::string own = joined(alone.script.first);
        const std::string all = joined(twice.script.first);
        ASSERT_GE(all.size(), own.size() * 2);
        EXPECT_EQ(all.substr(0, own.size()), own);
        EXPECT_EQ(all.substr(all.size() - own.size()), own);
        ++compared;
    }
    EXPECT_GT(compared, 300u);
}

}  // namespace
}  // namespace codegentest
