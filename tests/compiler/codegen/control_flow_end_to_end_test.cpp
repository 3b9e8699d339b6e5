// Declarations, conditionals, assignment, loops and returns through the built compiler: a contract that
// uses them all compiles to a result file; each of their errors gives its report on standard error
// and no result file.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "compiler/codegen/compiler_fixture.h"
#include "support/run_binary.h"

namespace {

using codegentest::compileFixture;
using codegentest::expectFixtureFails;

TEST(ControlFlowEndToEnd, ALoopAndAConditionalCompileToAResultFile) {
    testsupport::TempDir dir;
    const auto r = compileFixture(dir, "control_flow_compiles");
    ASSERT_EQ(r.status, 0) << r.err;
    // Binding the loop variable to each value is the loop's own doing: no warning.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(dir.exists("main.json"));
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    // total = amount + bonus: OP_ROT OP_ROT OP_ADD; the loop adds 0 and 1; vip comes up with OP_SWAP;
    // then OP_IF, Return total, OP_ELSE, Return 0, the padding after the last OP_RETURN, OP_ENDIF.
    EXPECT_EQ(result["lock"]["hex"], "7b7b9300935193" "7c63" "6a" "67" "006a" "32" + std::string(100, 'f') + "68");
    EXPECT_EQ(result["unlock"]["unlock"], "<amount><bonus><vip>");
}

// The assembly text of the push of a positive number above 16: its minimal little-endian bytes.
std::string pushOf(int number) {
    static const char* const digits = "0123456789abcdef";
    std::string text;
    int last = 0;
    for (; number > 0; number >>= 8) {
        last = number & 0xff;
        text += digits[last >> 4];
        text += digits[last & 0xf];
    }
    return (last & 0x80) != 0 ? text + "00" : text;
}

// A long loop prints nothing about binding its variable, and a warning its body deserves is printed
// once for its position, not once per value.
TEST(ControlFlowEndToEnd, ALoopWarnsOnlyAboutItsBodyOncePerPosition) {
    testsupport::TempDir dir;
    dir.write("main.ct",
              "Contract C:\n"
              "    def main(x: int, y: int):\n"
              "        total: auto = x\n"
              "        t: auto = y\n"
              "        for j in Range(1000):\n"
              "            total = total + j\n"
              "            t = 5\n"
              "        NumEqualVerify(total, t)\n");
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    const auto r = testsupport::runCompiler(dir.path(), {"main.ct"}, options);
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.out, "Compilation completed with 2 warning(s)\n");
    EXPECT_EQ(r.err,
              "main.ct:7:17: \x1b[33mwarning: assigning a generated script element to variable may not be "
              "meaningful. Element: 5\x1b[0m\n"
              "                t = 5\n"
              "                    ^\n"
              "\n"
              "main.ct:7:13: \x1b[33mwarning: Invalid rebinding: variable 't' is being rebound without consuming its "
              "previous value. In rebinding semantics, the right-hand side should reference the variable being "
              "rebound.\x1b[0m\n"
              "                t = 5\n"
              "                ^\n"
              "\n");
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    // total (x) comes up and gets 0 added; t (y) goes for the constant 5 at the first assignment; then
    // the other 999 values of j are added and the sum is compared with 5.
    const std::string lock = result["lock"]["asm"];
    std::string expected = "OP_SWAP OP_0 OP_ADD OP_NIP";
    for (int j = 1; j < 1000; ++j) expected += (j <= 16 ? " OP_" + std::to_string(j) : " " + pushOf(j)) + " OP_ADD";
    EXPECT_EQ(lock, expected + " OP_5 OP_NUMEQUALVERIFY");
}

// Contracts whose locks the fixture runner checks (tests/fixtures/random_contracts) compile with no
// word of the compiler's own records: a deeper-indented block writing outer names says nothing; a struct
// given braces each turn with a decided if reading one field gets only the rebinding warning its source
// deserves, and no position-less warning about its clean-up.
TEST(ControlFlowEndToEnd, BlocksEndWithoutTalkingAboutTheirCleanUp) {
    struct Case {
        const char* stem;
        std::string err;
    };
    const Case cases[] = {
        {"nested_block_writes_outer_names", ""},
        {"nested_block_in_helper_writes_element", ""},
        {"struct_braces_each_turn_decided_if",
         "main.ct:11:13: \x1b[33mwarning: Invalid rebinding: variable 'c' is being rebound without consuming its "
         "previous value. In rebinding semantics, the right-hand side should reference the variable being "
         "rebound.\x1b[0m\n"
         "                c = {k.Clone(), 5}\n"
         "                ^\n"
         "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        testsupport::TempDir dir;
        dir.write("main.ct", testsupport::readFile(testsupport::fixturePath(std::string("random_contracts/") + c.stem + ".ct")));
        testsupport::RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        const auto r = testsupport::runCompiler(dir.path(), {"main.ct"}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(dir.exists("main.json"));
    }
}

TEST(ControlFlowEndToEnd, ErrorsGoldenStandardError) {
    for (const char* fixture :
         {"control_flow_missing_else", "control_flow_stack_imbalance", "control_flow_branch_divergent",
          "control_flow_unreachable", "control_flow_self_assignment", "control_flow_loop_limit",
          "control_flow_run_time_condition",
          // A variable declared with a literal whose computed value was consumed (straight, after a loop,
          // after branches that drop it, in a helper, over the alternate stack) is not read back as the literal.
          "consumed_literal_variable", "consumed_literal_loop", "consumed_literal_in_branches",
          "consumed_literal_in_helper",
          // A helper that returns a value on one path of its if only, and one that returns a value its
          // condition moved: one error each, at the helper's if and at the return.
          "helper_result_on_one_path", "helper_returns_moved_value",
          // A field moved by the condition and written again on one path only: consumed after the if.
          "control_flow_part_set_on_one_path",
          // After an import, a message quoting an if's position gives its line in the file, as the
          // position printed before the message does.
          "control_flow_missing_else_after_import", "whole_value_cut_after_import"}) {
        expectFixtureFails(fixture);
    }
}


// An if on data whose one path writes an element far below the top: where the paths meet, the other
// path moves that element up as the writing one did, not every slot above it, so the lock is as long
// at every width (the depths of 300 and 3 000 take as many bytes).
TEST(ControlFlowEndToEnd, AnIfWritingAnElementMakesTheSameLockAtEveryWidth) {
    struct Shape {
        const char* name;
        const char* body;
        size_t maxBytes;  // a roll of the whole width would take three bytes per slot
    };
    const Shape shapes[] = {
        {"then-branch writes",
         "        if x.Clone() > 1:\n"
         "            a[2] = v.Clone()\n"
         "        else:\n"
         "            s = s + 2\n",
         300},
        {"else-branch writes",
         "        if x.Clone() > 1:\n"
         "            s = s + 2\n"
         "        else:\n"
         "            a[2] = v.Clone()\n",
         300},
        {"nested if writes",
         "        if x.Clone() > 1:\n"
         "            if x.Clone() > 5:\n"
         "                a[2] = v.Clone()\n"
         "            else:\n"
         "                a[3] = v.Clone()\n"
         "        else:\n"
         "            s = s + 2\n",
         300},
        {"loop of ifs writes",
         "        for i in Range(12):\n"
         "            if x.Clone() > i:\n"
         "                a[2] = v.Clone()\n"
         "            else:\n"
         "                s = s + 2\n",
         300},
        // The elements written in earlier turns lie above the name the other path moves up: both
        // paths end with the name below the turn's element, so none of them is rolled again (448 bytes
        // when the else-branch rolled every earlier turn's element over the name).
        {"loop of ifs writes the turn's element",
         "        for i in Range(12):\n"
         "            if x.Clone() > i:\n"
         "                a[i] = v.Clone()\n"
         "            else:\n"
         "                s = s + 2\n",
         340},
    };
    for (const Shape& shape : shapes) {
        std::string locks[2];
        const int widths[2] = {300, 3000};
        for (int w = 0; w < 2; ++w) {
            testsupport::TempDir dir;
            dir.write("main.ct", "Contract W:\n"
                                 "    def f(a: int[" + std::to_string(widths[w]) + "], x: int, v: int, want: int):\n"
                                 "        s: auto = 0\n" +
                                     std::string(shape.body) +
                                     "        Delete(v)\n"
                                     "        Delete(x)\n"
                                     "        NumEqualVerify(a[2].Clone() + a[3].Clone() + s, want)\n"
                                     "        Delete(a)\n"
                                     "        Return 1\n");
            testsupport::RunOptions options;
            options.env = {"QEL_STDLIB_PATH="};
            const auto r = testsupport::runCompiler(dir.path(), {"main.ct"}, options);
            ASSERT_EQ(r.status, 0) << shape.name << ": " << r.err.substr(0, 2000);
            locks[w] = nlohmann::json::parse(dir.read("main.json"))["lock"]["hex"];
        }
        EXPECT_EQ(locks[0].size(), locks[1].size()) << shape.name;
        EXPECT_LT(locks[1].size() / 2, shape.maxBytes) << shape.name;
    }
}


// An if on data whose branch moves a name into an element (`xs[0] = w`) costs what the same if with
// `w.Clone()` costs, at every width: the moved value comes up as a clone would, and the element's old
// value leaves from under it, instead of the copy walking down past every slot above the element.
TEST(ControlFlowEndToEnd, AnIfMovingANameIntoAnElementCostsAsTheClonedFormAtEveryWidth) {
    struct Shape {
        const char* name;
        // @W is the width, @L the last index, @M a middle one; @V the value written (`w`, or `w.Clone()`).
        // A shape without @V deletes an element on one path instead: it checks the width alone.
        const char* source;
        bool flat;  // false where the source itself drops the whole array (a helper's parameter)
    };
    const Shape shapes[] = {
        {"then-branch writes",
         "    def f(xs: int[@W], kd: int, w: int, t: int):\n"
         "        if kd > 0:\n"
         "            xs[0] = @V\n"
         "        else:\n"
         "            Delete(w)\n"
         "        NumEqualVerify(xs[0].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"else-branch writes",
         "    def f(xs: int[@W], kd: int, w: int, t: int):\n"
         "        if kd > 0:\n"
         "            Delete(w)\n"
         "        else:\n"
         "            xs[0] = @V\n"
         "        NumEqualVerify(xs[0].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"nested if writes",
         "    def f(xs: int[@W], kd: int, w: int, t: int):\n"
         "        if kd.Clone() > 0:\n"
         "            if kd > 5:\n"
         "                xs[0] = @V\n"
         "            else:\n"
         "                Delete(w)\n"
         "        else:\n"
         "            Delete(kd)\n"
         "            Delete(w)\n"
         "        NumEqualVerify(xs[0].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"the last element",
         "    def f(xs: int[@W], kd: int, w: int, t: int):\n"
         "        if kd > 0:\n"
         "            xs[@L] = @V\n"
         "        else:\n"
         "            Delete(w)\n"
         "        NumEqualVerify(xs[@L].Clone() + xs[0].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"a middle element",
         "    def f(xs: int[@W], kd: int, w: int, t: int):\n"
         "        if kd > 0:\n"
         "            xs[@M] = @V\n"
         "        else:\n"
         "            Delete(w)\n"
         "        NumEqualVerify(xs[@M].Clone() + xs[0].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"both branches write",
         "    def f(xs: int[@W], kd: int, w: int, v: int, t: int):\n"
         "        if kd > 0:\n"
         "            xs[0] = @V\n"
         "            Delete(v)\n"
         "        else:\n"
         "            xs[0] = v\n"
         "            Delete(w)\n"
         "        NumEqualVerify(xs[0].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"the else-branch deletes an element the then-branch keeps",
         "    def f(xs: int[@W], kd: int, w: int, t: int):\n"
         "        if kd > 0:\n"
         "            NumEqualVerify(w, 1)\n"
         "        else:\n"
         "            Delete(w)\n"
         "            Delete(xs[0])\n"
         "        NumEqualVerify(xs[1].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"the then-branch deletes an element the else-branch keeps",
         "    def f(xs: int[@W], kd: int, w: int, t: int):\n"
         "        if kd > 0:\n"
         "            Delete(w)\n"
         "            Delete(xs[0])\n"
         "        else:\n"
         "            NumEqualVerify(w, 1)\n"
         "        NumEqualVerify(xs[1].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"the else-branch deletes a middle element",
         "    def f(xs: int[@W], kd: int, w: int, t: int):\n"
         "        if kd > 0:\n"
         "            NumEqualVerify(w, 1)\n"
         "        else:\n"
         "            Delete(w)\n"
         "            Delete(xs[@M])\n"
         "        NumEqualVerify(xs[0].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"the else-branch of a nested if deletes an element",
         "    def f(xs: int[@W], kd: int, w: int, t: int):\n"
         "        if kd.Clone() > 0:\n"
         "            if kd > 5:\n"
         "                NumEqualVerify(w, 1)\n"
         "            else:\n"
         "                Delete(w)\n"
         "                Delete(xs[0])\n"
         "        else:\n"
         "            Delete(kd)\n"
         "            Delete(w)\n"
         "        NumEqualVerify(xs[1].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"a struct's array field",
         "    Struct S:\n"
         "        xs: int[@W]\n"
         "        z: int\n"
         "\n"
         "    def f(s: S, kd: int, w: int, t: int):\n"
         "        if kd > 0:\n"
         "            s.xs[0] = @V\n"
         "        else:\n"
         "            Delete(w)\n"
         "        NumEqualVerify(s.xs[0].Clone() + s.z.Clone(), t)\n"
         "        Return 1\n",
         true},
        {"an if the compiler decides, the value below the array",
         "    def f(w: int, xs: int[@W], t: int):\n"
         "        k: int = 3\n"
         "        if k > 0:\n"
         "            xs[@L] = @V\n"
         "        NumEqualVerify(xs[@L].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"no if",
         "    def f(xs: int[@W], kd: int, w: int, t: int):\n"
         "        xs[0] = @V\n"
         "        Delete(kd)\n"
         "        NumEqualVerify(xs[0].Clone(), t)\n"
         "        Return 1\n",
         true},
        {"a helper",
         "    Struct S:\n"
         "        xs: int[@W]\n"
         "        z: int\n"
         "\n"
         "    def _g(s: S, kd: int, w: int) -> int:\n"
         "        if kd > 0:\n"
         "            s.xs[@L] = @V\n"
         "        else:\n"
         "            Delete(w)\n"
         "        r: auto = s.xs[@L].Clone() + s.xs[0].Clone()\n"
         "        Delete(s)\n"
         "        return r\n"
         "\n"
         "    def f(t: int, s: S, kd: int, w: int):\n"
         "        r: auto = _g(s, kd, w)\n"
         "        Return NumEqual(r, t)\n",
         false},
    };
    const auto lockBytes = [](const std::string& shape, int width, const char* value) -> size_t {
        std::string source = shape;
        const std::pair<std::string, std::string> fills[] = {{"@W", std::to_string(width)},
                                                             {"@L", std::to_string(width - 1)},
                                                             {"@M", std::to_string(width / 2)},
                                                             {"@V", value}};
        for (const auto& [mark, text] : fills) {
            for (size_t at = source.find(mark); at != std::string::npos; at = source.find(mark, at)) {
                source.replace(at, mark.size(), text);
            }
        }
        testsupport::TempDir dir;
        dir.write("main.ct", "Contract W:\n" + source);
        testsupport::RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        const auto r = testsupport::runCompiler(dir.path(), {"main.ct"}, options);
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
        if (r.status != 0) return 0;
        return nlohmann::json::parse(dir.read("main.json"))["lock"]["hex"].get<std::string>().size() / 2;
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const int widths[] = {2, 40, 400};
        size_t moved[3] = {};
        for (int w = 0; w < 3; ++w) {
            moved[w] = lockBytes(shape.source, widths[w], "w");
            EXPECT_EQ(moved[w], lockBytes(shape.source, widths[w], "w.Clone()")) << "width " << widths[w];
        }
        // A depth of 400 takes one byte more to push than one of 40; a walk takes three per slot.
        if (shape.flat) {
            EXPECT_LE(moved[2], moved[0] + 8);
            EXPECT_LE(moved[1], moved[0] + 8);
        }
    }
}

}  // namespace
