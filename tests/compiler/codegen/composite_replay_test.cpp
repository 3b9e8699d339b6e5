// Composite assignments run on the project's simulator: each contract is compiled by the built compiler
// and its lock is run with unlocking data that its source accepts and with data that it refuses. Every
// function ends with `Return <value> == <number>`, so a lock that computes anything other than what the
// source says accepts the wrong data or refuses the right data.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugger/core/bvm_simulator.h"
#include "debugger/core/debugger_core.h"
#include "debugger/stacks/stack_state.h"
#include "support/run_binary.h"

namespace {

const char* const kStructs =
    "Contract C:\n"
    "    Struct P:\n"
    "        x: int\n"
    "        y: int\n"
    "    Struct T:\n"
    "        a: int\n"
    "        b: int\n"
    "        c: int\n"
    "    Struct Q:\n"
    "        p: P\n"
    "        z: int\n"
    "    Struct R:\n"
    "        a: int[2]\n"
    "        b: int\n";

// A contract with the structs above and one public function f.
std::string contract(const std::string& parameters, const std::vector<std::string>& statements,
                     const std::string& helpers = "") {
    std::string text = std::string(kStructs) + helpers + "    def f(" + parameters + "):\n";
    for (const auto& statement : statements) text += "        " + statement + "\n";
    return text;
}

struct Lock {
    bool compiled = false;
    std::string err;
    std::string assembly;  // up to and with the last OP_RETURN, without the padding behind it
    std::string hex;
    size_t slots = 0;  // parameter slots of f's unlocking template
};

Lock compile(const std::string& source) {
    testsupport::TempDir dir;
    dir.write("main.ct", source);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    const auto run = testsupport::runCompiler(dir.path(), {"main.ct"}, options);
    Lock lock;
    lock.err = run.err;
    if (run.status != 0 || !dir.exists("main.json")) return lock;
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    lock.compiled = true;
    lock.hex = result["lock"]["hex"].get<std::string>();
    const std::string assembly = result["lock"]["asm"].get<std::string>();
    lock.assembly = assembly.substr(0, assembly.rfind("OP_RETURN") + 9);
    const std::string unlock = result["unlock"]["f"].get<std::string>();
    for (char c : unlock) lock.slots += c == '<' ? 1 : 0;
    return lock;
}

bool isTrue(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0 && !(i + 1 == bytes.size() && bytes[i] == 0x80)) return true;
    }
    return false;
}

// Runs the lock with the values pushed in the order of f's unlocking template: true when it finishes
// with a true element on top, false when with a false one; an execution error fails the test.
bool accepts(const Lock& lock, const std::vector<int64_t>& values) {
    EXPECT_EQ(values.size(), lock.slots) << "unlocking values for a template of another length";
    qel_debug::StackState main;
    for (const int64_t value : values) main.pushBytes(qel_debug::serializeScriptNum(value));
    qel_debug::BVMSimulator vm(qel_debug::DebuggerCore::hexToInstructions(lock.hex), nullptr);
    vm.setInitialStacks(main, qel_debug::StackState());
    vm.run();
    EXPECT_EQ(vm.state, qel_debug::VMState::Finished) << vm.errorMessage << "\n" << lock.assembly;
    if (vm.mainStack.elements.empty()) {
        ADD_FAILURE() << "empty stack at the end\n" << lock.assembly;
        return false;
    }
    return isTrue(vm.mainStack.elements.back().bytes);
}

struct Case {
    const char* name;
    const char* parameters;
    std::vector<std::string> statements;
    std::vector<std::vector<int64_t>> accepted;  // unlocking values, in template order
    std::vector<std::vector<int64_t>> refused;
    const char* helpers = "";
};

void expectVerdicts(const Case& c) {
    SCOPED_TRACE(c.name);
    const Lock lock = compile(contract(c.parameters, c.statements, c.helpers));
    ASSERT_TRUE(lock.compiled) << lock.err;
    for (const auto& values : c.accepted) EXPECT_TRUE(accepts(lock, values)) << lock.assembly;
    for (const auto& values : c.refused) EXPECT_FALSE(accepts(lock, values)) << lock.assembly;
}

// Every entry of a list reads the target as it was before the list, whatever the order of the entries;
// the data refused is what a lock reading the new values would accept.
TEST(CompositeReplay, EntriesReadTheValuesFromBeforeTheList) {
    const Case cases[] = {
        {"a swap", "p: P", {"p = {p.y, p.x}", "Return p.y == 1"}, {{1, 2}, {1, 7}}, {{2, 1}, {7, 1}}},
        {"a constant, then the old field", "p: P", {"p = {7, p.x}", "Return p.y == 3"}, {{3, 9}}, {{9, 3}, {7, 7}}},
        {"three fields rotated left", "t: T", {"t = {t.b, t.c, t.a}", "Return t.a * 10000 + t.b * 100 + t.c == 20301"},
         {{1, 2, 3}}, {{3, 2, 1}, {2, 3, 1}}},
        {"three fields rotated right", "t: T", {"t = {t.c, t.a, t.b}", "Return t.a * 10000 + t.b * 100 + t.c == 30102"},
         {{1, 2, 3}}, {{3, 2, 1}, {2, 3, 1}}},
        {"three fields reversed", "t: T", {"t = {t.c, t.b, t.a}", "Return t.a * 10000 + t.b * 100 + t.c == 30201"},
         {{1, 2, 3}}, {{3, 2, 1}}},
        {"two of three swapped", "t: T", {"t = {t.a, t.c, t.b}", "Return t.a * 10000 + t.b * 100 + t.c == 10302"},
         {{1, 2, 3}}, {{1, 3, 2}}},
        {"a computed entry, then the field it overwrote", "p: P",
         {"p = {p.y + 1, p.x}", "Return p.x * 100 + p.y == 2110"}, {{10, 20}}, {{20, 10}, {11, 20}}},
        {"computed, constant and moved entries", "t: T",
         {"t = {t.c + t.b, 9, t.a}", "Return t.a * 10000 + t.b * 100 + t.c == 50901"},
         {{1, 2, 3}}, {{3, 2, 1}}},
        {"a variable, then the field it overwrote", "p: P, a: int",
         {"p = {a, p.x}", "Return p.x * 100 + p.y == 510"}, {{10, 20, 5}}, {{5, 20, 10}}},
        {"a copy of a field and the field itself", "p: P",
         {"p = {p.x.Clone(), p.x}", "Return p.x * 100 + p.y == 1010"}, {{10, 20}}, {{20, 10}}},
        {"two elements swapped", "xs: int[2]", {"xs = [xs[1], xs[0]]", "Return xs[0] * 100 + xs[1] == 201"},
         {{1, 2}}, {{2, 1}}},
        {"elements moved around a constant", "xs: int[3]",
         {"xs = [xs[2], 5, xs[0]]", "Return xs[0] * 10000 + xs[1] * 100 + xs[2] == 30501"}, {{1, 2, 3}},
         {{3, 2, 1}, {2, 1, 3}}},
        {"a variable, an old element and a computed one", "xs: int[3], a: int",
         {"xs = [a, xs[0], xs[1] + 1]", "Return xs[0] * 10000 + xs[1] * 100 + xs[2] == 90103"}, {{1, 2, 3, 9}},
         {{9, 2, 3, 1}}},
        {"fields crossing between struct-array elements", "ps: P[2]",
         {"ps = [{ps[1].x, ps[0].y}, {ps[0].x, ps[1].y}]", "Return ps[0].x * 1000 + ps[1].x == 3001"},
         {{1, 2, 3, 4}}, {{3, 2, 1, 4}}},
        {"a nested struct swapped in place", "q: Q",
         {"q.p = {q.p.y, q.p.x}", "Return q.p.x * 100 + q.p.y + q.z == 210"}, {{1, 2, 9}}, {{2, 1, 9}}},
        {"a struct-array element swapped in place", "ps: P[2]",
         {"ps[0] = {ps[0].y, ps[0].x}", "Return ps[0].x * 1000 + ps[0].y + ps[1].x * 10 == 2031"}, {{1, 2, 3, 4}},
         {{2, 1, 3, 4}}},
        {"a local struct swapped", "a: int, b: int",
         {"p: P = {a, b}", "p = {p.y, p.x}", "Return p.x * 100 + p.y == 201"}, {{1, 2}}, {{2, 1}}},
        {"three times in a loop", "p: P",
         {"for i in Range(3):", "    p = {p.y, p.x + 1}", "Return p.x * 100 + p.y == 2112"}, {{10, 20}},
         {{20, 10}, {11, 21}}},
        {"in one branch of an if", "p: P, c: int",
         {"if c == 1:", "    p = {p.y, p.x}", "else:", "    p = {p.x, p.y}", "Return p.x * 100 + p.y == 2010"},
         {{10, 20, 1}, {20, 10, 0}}, {{10, 20, 0}, {20, 10, 1}}},
        {"a different rotation in each branch", "t: T, c: int",
         {"if c == 1:", "    t = {t.b, t.c, t.a}", "else:", "    t = {t.c, t.a, t.b}",
          "Return t.a * 10000 + t.b * 100 + t.c == 20301"},
         {{1, 2, 3, 1}, {3, 1, 2, 0}}, {{1, 2, 3, 0}, {2, 3, 1, 1}}},
        {"a computed field in each branch stays after the if", "p: P, a: int, b: int, c: int",
         {"if c == 1:", "    p = {a + b, p.y}", "else:", "    p = {a * b, p.y}", "Return p.x * 100 + p.y == 709"},
         {{1, 9, 3, 4, 1}, {1, 9, 7, 1, 0}}, {{1, 9, 3, 4, 0}, {1, 9, 7, 1, 1}}},
        {"an array swapped in a branch", "xs: int[2], c: int",
         {"if c == 1:", "    xs = [xs[1], xs[0]]", "else:", "    xs = [xs[0], xs[1]]",
          "Return xs[0] * 100 + xs[1] == 201"},
         {{1, 2, 1}, {2, 1, 0}}, {{1, 2, 0}, {2, 1, 1}}},
        {"a later entry's Size keeps its argument above a computed entry", "p: P, w: int",
         {"p = {p.y + 1, Min(p.x, Size(w))}", "Return p.x * 10 + p.y == 52"}, {{3, 4, 258}, {9, 4, 300}},
         {{3, 4, 70000}, {1, 4, 258}}},
        {"an element after a Size between computed elements", "xs: int[3], w: int",
         {"xs = [xs[2] * 2, Size(w), xs[0] + xs[1]]", "Return xs[0] * 100 + xs[1] * 10 + xs[2] == 823"},
         {{1, 2, 4, 258}}, {{1, 2, 4, 70000}, {2, 1, 3, 258}}},
        {"inside an inlined helper", "s: Q",
         {"_g(s)"}, {{1, 2, 9}}, {{2, 1, 9}},
         "    def _g(q: Q):\n"
         "        q.p = {q.p.y, q.p.x}\n"
         "        Return q.p.x * 100 + q.p.y + q.z == 210\n"},
    };
    for (const auto& c : cases) expectVerdicts(c);
}

// A whole value, a brace list or an array literal assigned to a part of a composite writes every
// leaf of that part, and only those; the data refused is what a lock keeping the old values accepts.
TEST(CompositeReplay, PartsOfACompositeTakeTheWholeValue) {
    const Case cases[] = {
        {"a struct variable to a struct-array element", "ps: P[1], q: P",
         {"ps[0] = q", "Return ps[0].x * 100 + ps[0].y == 304"}, {{1, 2, 3, 4}}, {{3, 4, 1, 2}}},
        {"a brace list to a struct-array element", "ps: P[1], a: int, b: int",
         {"ps[0] = {a, b}", "Return ps[0].x * 100 + ps[0].y == 304"}, {{1, 2, 3, 4}}, {{3, 4, 1, 2}}},
        {"a brace list to a nested field", "q: Q, a: int, b: int",
         {"q.p = {a, b}", "Return q.p.x * 100 + q.p.y + q.z == 313"}, {{1, 2, 9, 3, 4}}, {{3, 4, 9, 1, 2}}},
        {"a brace list to a nested field of a struct-array element", "qs: Q[2], a: int, b: int",
         {"qs[1].p = {a, b}", "Return qs[1].p.x * 100 + qs[1].p.y + qs[0].p.x * 10000 + qs[1].z * 1000000 == 7010304"},
         {{1, 2, 9, 5, 6, 7, 3, 4}}, {{1, 2, 9, 3, 4, 7, 5, 6}}},
        {"an array literal to an array field", "r: R, c: int, d: int",
         {"r.a = [c, d]", "Return r.a[0] * 100 + r.a[1] + r.b == 313"}, {{1, 2, 9, 3, 4}}, {{3, 4, 9, 1, 2}}},
        {"an array variable to an array field", "r: R, s: int[2]",
         {"r.a = s", "Return r.a[0] * 100 + r.a[1] + r.b == 313"}, {{1, 2, 9, 3, 4}}, {{3, 4, 9, 1, 2}}},
        {"one struct-array element to another", "ps: P[2]",
         {"ps[1] = ps[0]", "Return ps[1].x * 100 + ps[1].y + ps[0].x * 10000 == 10102"}, {{1, 2, 3, 4}},
         {{3, 4, 1, 2}}},
        {"elements of an array declared without values", "a: int, b: int, c: int, d: int",
         {"ps: P[2]", "ps[0] = {a, b}", "ps[1] = {c, d}",
          "Return ps[0].x * 1000 + ps[0].y * 100 + ps[1].x * 10 + ps[1].y == 1234"},
         {{1, 2, 3, 4}}, {{4, 3, 2, 1}}},
        {"a nested field in a branch", "q: Q, a: int, b: int, c: int",
         {"if c == 1:", "    q.p = {a, b}", "else:", "    q.p = {b, a}", "Return q.p.x * 100 + q.p.y == 304"},
         {{1, 2, 9, 3, 4, 1}, {1, 2, 9, 4, 3, 0}}, {{1, 2, 9, 3, 4, 0}, {3, 4, 9, 1, 2, 1}}},
        {"a nested field of an inlined helper's parameter", "s: Q, a: int, b: int",
         {"_g(s, a, b)"}, {{1, 2, 9, 3, 4}}, {{3, 4, 9, 1, 2}},
         "    def _g(q: Q, a: int, b: int):\n"
         "        q.p = {a, b}\n"
         "        Return q.p.x * 100 + q.p.y + q.z == 313\n"},
    };
    for (const auto& c : cases) expectVerdicts(c);
}

// A field or element written again after its value moved away, and one that held a compile-time value,
// takes the new value; a copy of a compile-time value is that value. The data refused is what a lock
// reading the old value (or another slot) would accept.
TEST(CompositeReplay, PartsWrittenAgainAndCompileTimeValues) {
    const Case cases[] = {
        {"an element written after its value was moved", "xs: int[2], a: int",
         {"NumEqualVerify(xs[0], 3)", "xs[0] = a + 1", "Return xs[0] * 10 + xs[1] == 59"}, {{3, 9, 4}},
         {{3, 9, 3}, {3, 8, 4}}},
        {"a field written after it was handed to another variable", "p: P, a: int, b: int",
         {"NumEqualVerify(a, 1)", "a = p.y", "p.y = b + 1", "Return (p.y * 10 + a) * 10 + p.x == 372"},
         {{2, 7, 1, 2}}, {{2, 7, 1, 3}, {2, 8, 1, 2}, {3, 7, 1, 2}}},
        {"a whole struct written after one of its fields was handed away", "p: P, a: int, b: int",
         {"NumEqualVerify(a, 1)", "a = p.y", "p = {b.Clone() + 1, b}", "Return (p.x * 10 + p.y) * 10 + a == 437"},
         {{9, 7, 1, 3}}, {{9, 7, 1, 4}, {9, 6, 1, 3}}},
        {"a field holding a compile-time value", "a: int, b: int",
         {"s: P = {1, a}", "s.x = b + 1", "Return s.x * 10 + s.y == 45"}, {{5, 3}}, {{5, 4}, {6, 3}}},
        {"an element holding a compile-time value", "a: int, b: int",
         {"ys: int[2] = [4, a]", "ys[0] = b * 2", "Return ys[0] * 10 + ys[1] == 65"}, {{5, 3}}, {{5, 4}, {6, 3}}},
        {"a copy of a variable that folding made a constant", "a: int",
         {"t: auto = 3 * 4", "v: auto = t.Clone()", "Return v + t + a == 25"}, {{1}}, {{2}, {0}}},
        {"a copy of a field holding a compile-time value", "a: int",
         {"s: P = {3, a}", "v: auto = s.x.Clone()", "Return v * 10 + s.x + s.y == 40"}, {{7}}, {{6}, {3}}},
    };
    for (const auto& c : cases) expectVerdicts(c);
}

// Lists that read only slots not yet written, and a list building another variable, keep plain locks:
// no value is parked for an entry.
TEST(CompositeReplay, ListsReadingNoWrittenSlotKeepTheirLocks) {
    struct Locked {
        Case replay;
        const char* assembly;
    };
    const Locked cases[] = {
        {{"a computed entry reading its own field", "p: P", {"p = {p.x + 1, p.y}", "Return p.x * 100 + p.y == 1120"},
          {{10, 20}}, {{20, 10}}},
         "OP_SWAP OP_1ADD 64 OP_MUL OP_SWAP OP_ADD 6004 OP_EQUAL OP_RETURN"},
        {{"a field not yet written, then a variable", "p: P, c: int",
          {"p = {p.y, c}", "Return p.x * 100 + p.y == 2003"}, {{10, 20, 3}}, {{20, 10, 3}}},
         // Each copy comes up and the old field leaves from under it, rather than walking down to it.
         "OP_OVER OP_3 OP_ROLL OP_DROP OP_OVER OP_3 OP_ROLL OP_DROP OP_SWAP 64 OP_MUL OP_SWAP OP_ADD d307 OP_EQUAL "
         "OP_RETURN"},
        {{"another variable built from swapped fields", "p: P",
          {"q: P = {p.y, p.x}", "Return q.x * 100 + q.y == 2010"}, {{10, 20}}, {{20, 10}}},
         "64 OP_MUL OP_SWAP OP_ADD da07 OP_EQUAL OP_RETURN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replay.name);
        const Lock lock = compile(contract(c.replay.parameters, c.replay.statements));
        ASSERT_TRUE(lock.compiled) << lock.err;
        EXPECT_EQ(lock.assembly, c.assembly);
        expectVerdicts(c.replay);
    }
}

}  // namespace
