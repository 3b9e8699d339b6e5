/*
 * Tests the Range builtin's expansion. Each accepted call takes one to three integer literals and
 * returns a script that pushes the text range:start:stop:step. It also pushes a matching
 * range_iter value onto the scope's main stack, named with a fixed prefix and a counter that rises
 * by one per success. The helpers build literal arguments as code generation does, write the
 * expected push by hand, and read the counter back out of a name. Each test takes a baseline
 * through rangeOfThree and compares counter steps, not absolute values. Refusals are driven
 * through RangeExpansion directly, so the count it was made for can differ from the arguments
 * given.
 */
#include "bytecode/builtins/bytecode_builtin_function.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/error_of.h"
#include "support/log_capture.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"

using testsupport::errorOf;
using testsupport::NameStackMachine;
using Names = std::vector<std::string>;
using Args = std::vector<kav::StackElement>;

namespace {

// Range is called as a plain function, so the receiver it gets has an empty name, type and data.
const kav::StackElement kNoReceiver("", "", "");
const std::string kPrefix = "__range_iter_";

// A number literal as code generation hands it over: name and data are both its push text.
kav::StackElement literal(int64_t value) {
    const std::string push = kav::numberToScriptHex(value);
    return kav::StackElement(push, "num", push);
}

// Looks the builtin up by name and argument count. A missing entry throws std::logic_error, which
// the runtime_error expectations below do not accept, so a failed lookup cannot pass for a
// refusal.
std::shared_ptr<kav::BuiltinFunction> range(size_t argc) {
    auto function = kav::findBuiltinFunction("Range", static_cast<uint32_t>(argc));
    if (!function) throw std::logic_error("no Range builtin for " + std::to_string(argc) + " arguments");
    return function;
}

// The push of a short text written out by hand: one length byte, then the characters' codes.
std::string pushOfText(const std::string& text) {
    // Lower-case digits, because the builtin's scripts are compared as exact strings.
    static const char digits[] = "0123456789abcdef";
    std::string out = "0x";
    // Each byte becomes two hex digits, high nibble first. For the 11-character text range:0:3:1
    // the length byte is written 0b.
    const auto hex = [&](unsigned char byte) {
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    };
    // One byte is enough for the length of every text used here; the longest case text has 67
    // characters.
    hex(static_cast<unsigned char>(text.size()));
    for (const char c : text) hex(static_cast<unsigned char>(c));
    return out;
}

// The counter behind a range value's name; the counter is never reset, so tests compare steps.
uint64_t counterOf(const std::string& name) {
    // rfind at position 0 matches only names that start with the prefix, and a bare prefix is
    // refused, so stoull always has something after the prefix to read.
    if (name.rfind(kPrefix, 0) != 0 || name.size() == kPrefix.size()) {
        throw std::logic_error("not a range value: '" + name + "'");
    }
    return std::stoull(name.substr(kPrefix.size()));
}

Names mainNames(const std::shared_ptr<kav::Scope>& scope) { return testsupport::slotNames(*scope->current.mainStack); }

// Two slots lie under the result, so the tests can see that a range value lands on top of existing
// slots and that a refusal leaves both in place.
std::shared_ptr<kav::Scope> scopeWithTwoSlots() {
    auto scope = std::make_shared<kav::Scope>();
    scope->push("a", "", "a");
    scope->push("b", "", "b");
    return scope;
}

// One successful Range(3); its name carries the counter.
std::string rangeOfThree() {
    auto scope = std::make_shared<kav::Scope>();
    // A fresh scope each time, so only the counter, not any model state, carries over between
    // probes.
    range(1)->getOpcodeHex(kNoReceiver, {literal(3)}, scope);
    return scope->top().getName();
}

class RangeTest : public testsupport::SharedAltStackTest {};

}  // namespace

TEST_F(RangeTest, FirstWorkedExample) {
    auto scope = std::make_shared<kav::Scope>();
    // The data text shows the defaults of start 0 and step 1. The script is that text's push as
    // pushOfText writes it, the same check the next test runs per case.
    EXPECT_EQ(range(1)->getOpcodeHex(kNoReceiver, {literal(3)}, scope), "0x0b72616e67653a303a333a31");
    ASSERT_EQ(scope->size(), 1u);
    EXPECT_EQ(scope->top().getType(), "range_iter");
    EXPECT_EQ(scope->top().getData(), "range:0:3:1");
    const std::string first = scope->top().getName();

    // Same range again: same script, the next name.
    EXPECT_EQ(range(1)->getOpcodeHex(kNoReceiver, {literal(3)}, scope), "0x0b72616e67653a303a333a31");
    // The second call does not replace the first value: both stay on the model, and the newer name
    // is one counter step later.
    ASSERT_EQ(scope->size(), 2u);
    EXPECT_EQ(counterOf(scope->top().getName()), counterOf(first) + 1);
}

// One, two and three arguments. Each call pushes one range value on the model and one push in
// the script, in the same place; the name is recorded as new and the counter rises by one.
TEST_F(RangeTest, PushesOneRangeValuePerCall) {
    const int64_t big = INT64_MAX;
    struct Case {
        const char* shows;
        Args args;
        std::string text;
    };
    // These cases show that start is never compared with stop, a zero or negative stop is
    // accepted, and signs pass through unchanged. A literal whose data is empty is read from its
    // name, as 0x53 is read as 3 here. An upper-case 0X0111 reads as 17.
    const Case cases[] = {
        {"one argument is the stop", {literal(3)}, "range:0:3:1"},
        {"an empty range is accepted", {literal(0)}, "range:0:0:1"},
        {"two arguments are start and stop", {literal(2), literal(10)}, "range:2:10:1"},
        {"start above stop is not compared", {literal(5), literal(2)}, "range:5:2:1"},
        {"three arguments add the step", {literal(2), literal(10), literal(2)}, "range:2:10:2"},
        {"negative stop and step", {literal(5), literal(-1), literal(-2)}, "range:5:-1:-2"},
        {"data pushes above 16", {literal(-300), literal(70000), literal(17)}, "range:-300:70000:17"},
        {"the widest bounds a script number holds", {literal(-big), literal(big), literal(-big)},
         "range:-9223372036854775807:9223372036854775807:-9223372036854775807"},
        {"a literal without data is read through its name", {kav::StackElement("0x53", "num", "")}, "range:0:3:1"},
        {"an upper-case literal", {kav::StackElement("0X0111", "num", "0X0111"), literal(20)}, "range:17:20:1"},
    };
    // The baseline probe itself uses one step, so the first case expects baseline plus one.
    uint64_t previous = counterOf(rangeOfThree());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        auto scope = scopeWithTwoSlots();
        const Names before = mainNames(scope);

        // range() is resolved for exactly as many arguments as the case gives, so the count check
        // always passes here.
        const std::string script = range(c.args.size())->getOpcodeHex(kNoReceiver, c.args, scope);
        EXPECT_EQ(script, pushOfText(c.text));

        const kav::StackElement& top = scope->top();
        EXPECT_EQ(top.getType(), "range_iter");
        EXPECT_EQ(top.getData(), c.text);
        EXPECT_EQ(counterOf(top.getName()), previous + 1);
        previous = counterOf(top.getName());
        // The new name is recorded last among newSymbols, after the two set-up slots a and b.
        ASSERT_FALSE(scope->current.newSymbols.empty());
        EXPECT_EQ(scope->current.newSymbols.back(), top.getName());

        // The script pushes exactly one slot on top of what was there, as the model does.
        Names modelled = before;
        modelled.push_back(top.getName());
        EXPECT_EQ(mainNames(scope), modelled);
        // The whole script is one push, and the machine names a pushed slot by its push text. So
        // the replayed top is the script string while the model's top is the range name; only the
        // count and positions of slots are compared.
        NameStackMachine machine(before);
        machine.run(script);
        Names replayed = before;
        replayed.push_back(script);
        EXPECT_EQ(machine.main, replayed);
    }
}

TEST_F(RangeTest, ZeroStepIsRefusedAndLeavesTheCounter) {
    // The baseline comes from outside the block so the log capture below only sees the refused
    // calls.
    const uint64_t before = counterOf(rangeOfThree());
    {
        testsupport::LogCapture capture;
        auto scope = scopeWithTwoSlots();
        const Names slots = mainNames(scope);
        const auto call = [&] { range(3)->getOpcodeHex(kNoReceiver, {literal(1), literal(5), literal(0)}, scope); };
        // The call runs twice, once in EXPECT_THROW and once in errorOf, so two identical ERROR
        // lines are expected below.
        EXPECT_THROW(call(), std::runtime_error);
        EXPECT_EQ(errorOf(call), "Range() step argument must not be zero");
        EXPECT_EQ(mainNames(scope), slots);
        EXPECT_EQ(capture.messages("ERROR"), Names(2, "Range() step argument must not be zero"));
    }
    // A refused call must not consume a counter value: the next success is exactly one step after
    // the baseline probe.
    EXPECT_EQ(counterOf(rangeOfThree()), before + 1);
}

// Every refusal: the texts, which ones are logged, and that none moves the counter or the model.
TEST_F(RangeTest, Refusals) {
    const kav::StackElement variable("n", "", "n");
    const kav::StackElement nameOnly("n", "", "");
    const kav::StackElement empty("", "", "");
    // Data 93 has no 0x prefix, so it is not read as a literal push whatever the element's type
    // says.
    const kav::StackElement operatorResult("/CompilerPlaceholder_4/", "int", "93");
    const kav::StackElement smallest("", "", "0x09000000000000000080");  // the 9-byte push of INT64_MIN
    struct Case {
        const char* shows;
        uint32_t capturedCount;
        Args args;
        bool nullScope;
        std::string thrown;
        std::string logged;  // empty: thrown without a log line
        bool invalidArgument;
    };
    const std::string mismatch = "Range() function argument count mismatch";
    // Count mismatches throw std::invalid_argument and log. A null scope logs and throws
    // runtime_error, and it is checked first, so it wins even when the count is also wrong.
    // Argument refusals throw without logging; they check start, stop and step in order, name the
    // first bad one, and come before the zero-step check.
    const Case cases[] = {
        {"no scope", 1, {literal(3)}, true, "Range() function execution failed: scope pointer is null",
         "Range() function execution failed: scope pointer is null", false},
        {"no scope is checked before the count", 2, {literal(3)}, true,
         "Range() function execution failed: scope pointer is null",
         "Range() function execution failed: scope pointer is null", false},
        {"fewer arguments than the call was made for", 2, {literal(3)}, false, mismatch,
         "Range() function argument count mismatch: expected 2 arguments, got 1 arguments", true},
        {"more arguments than the call was made for", 1, {literal(1), literal(2), literal(3)}, false, mismatch,
         "Range() function argument count mismatch: expected 1 arguments, got 3 arguments", true},
        {"an empty stop", 1, {empty}, false,
         "Range() 'stop' argument is empty; only integer literals are supported", "", false},
        {"an empty step", 3, {literal(1), literal(2), empty}, false,
         "Range() 'step' argument is empty; only integer literals are supported", "", false},
        {"a variable as the only argument", 1, {variable}, false,
         "Range() 'stop' argument must be an integer literal", "", false},
        {"a name without data is no literal", 1, {nameOnly}, false,
         "Range() 'stop' argument must be an integer literal", "", false},
        {"an operator result as start", 2, {operatorResult, literal(4)}, false,
         "Range() 'start' argument must be an integer literal", "", false},
        {"a variable as stop of two", 2, {literal(1), variable}, false,
         "Range() 'stop' argument must be an integer literal", "", false},
        {"a variable as step", 3, {literal(1), literal(9), variable}, false,
         "Range() 'step' argument must be an integer literal", "", false},
        {"the first bad argument is named", 3, {variable, empty, variable}, false,
         "Range() 'start' argument must be an integer literal", "", false},
        {"a non-minimal push", 1, {kav::StackElement("0x0100", "hex", "0x0100")}, false,
         "Range() 'stop' argument must be an integer literal", "", false},
        {"a bound no script number holds", 1, {smallest}, false,
         "Range() 'stop' argument must be an integer literal", "", false},
        {"a bad argument before a zero step", 3, {literal(1), variable, literal(0)}, false,
         "Range() 'stop' argument must be an integer literal", "", false},
    };
    const uint64_t before = counterOf(rangeOfThree());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        testsupport::LogCapture capture;
        std::shared_ptr<kav::Scope> scope = c.nullScope ? nullptr : scopeWithTwoSlots();
        const Names slots = scope ? mainNames(scope) : Names();
        // Built directly for capturedCount, the count the call was resolved for, so a count
        // mismatch can be provoked with any argument list.
        const kav::RangeExpansion expansion(c.capturedCount);
        const auto call = [&] { expansion(kNoReceiver, c.args, scope); };
        if (c.invalidArgument) {
            EXPECT_THROW(call(), std::invalid_argument);
        } else {
            EXPECT_THROW(call(), std::runtime_error);
        }
        EXPECT_EQ(errorOf(call), c.thrown);
        if (scope) {
            EXPECT_EQ(mainNames(scope), slots);
            // scopeWithTwoSlots records a and b as new symbols, so after a refusal newSymbols must
            // still hold exactly those two names.
            EXPECT_EQ(scope->current.newSymbols, slots);
        }
        const auto entries = capture.entries();
        if (c.logged.empty()) {
            // The streamed message is evaluated only when the expectation fails, so front() is
            // read only on a non-empty list.
            EXPECT_TRUE(entries.empty()) << entries.front().message;
        } else {
            // Two entries, one per call, and the source must begin with the builtin's file name.
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries.front().level, "ERROR");
            EXPECT_EQ(entries.front().message, c.logged);
            EXPECT_EQ(entries.front().source.rfind("bytecode_builtin_function", 0), 0u) << entries.front().source;
        }
    }
    EXPECT_EQ(counterOf(rangeOfThree()), before + 1) << "no refusal raised the counter";
}
