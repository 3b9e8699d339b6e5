/*
 * Tests the Slice builtin. Given a receiver on the main stack and two integer literals, start and
 * length, it returns a script that raises the receiver to the top and cuts out the requested
 * bytes, leaving the model for its caller to update. ByteStackMachine extends the name-stack
 * replay with a split handler that tracks real bytes. Each worked script is run over a known byte
 * string, and the kept bytes are compared with a substring. Further tests pin down how literal
 * arguments are read, what is refused before any script exists, the failure texts and their order,
 * and the forms readIntegerLiteral accepts.
 */
#include "bytecode/builtins/bytecode_builtin_function.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/error_of.h"
#include "support/log_capture.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"

using testsupport::errorOf;
using testsupport::NameStackError;
using testsupport::NameStackMachine;
using Names = std::vector<std::string>;

namespace {

// Stands for a call without a receiver; FailureTexts shows Slice then fails to find an object
// named ''.
const kav::StackElement kNoReceiver("", "", "");

// A number literal as code generation hands it over: name and data are both its push text.
kav::StackElement literal(int64_t value) {
    const std::string push = kav::numberToScriptHex(value);
    return kav::StackElement(push, "num", push);
}

// Resolved for two arguments, so the count check passes whenever a test gives start and length.
std::shared_ptr<kav::BuiltinFunction> slice() {
    auto function = kav::findBuiltinFunction("Slice", 2);
    if (!function) throw std::logic_error("no Slice builtin for two arguments");
    return function;
}

// 130 distinct bytes, long enough for every offset the cases use; any wrong cut shows.
std::string receiverBytes() {
    std::string bytes;
    // Byte i has value i, and the furthest cut used, start 100 plus length 20, ends at offset 120.
    for (int i = 0; i < 130; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// The name-stack machine plus OP_SPLIT over real bytes: every slot that holds bytes has them in
// `values`; the two halves of a split get fresh names.
class ByteStackMachine {
public:
    explicit ByteStackMachine(Names mainStack) : machine(std::move(mainStack)) {
        // The offset is popped first because it was pushed last. The slot below it must be one
        // whose bytes are known, such as x or an earlier half.
        machine.on(0x7f, [this](NameStackMachine& m) {
            const int64_t at = m.popNumber("OP_SPLIT");
            const std::string slot = m.popMain("OP_SPLIT");
            const auto found = values.find(slot);
            if (found == values.end()) throw NameStackError("OP_SPLIT on '" + slot + "', which holds no bytes");
            const std::string bytes = found->second;
            // Offsets from 0 up to the length are valid, so a split at the very end gives an empty
            // tail. Anything outside that range stops the run instead of producing a wrong cut.
            if (at < 0 || static_cast<uint64_t>(at) > bytes.size()) {
                throw NameStackError("OP_SPLIT at " + std::to_string(at) + " of " + std::to_string(bytes.size()) +
                                     " bytes");
            }
            // The counter keeps each split's halves unique, so a second split of a tail never
            // overwrites the first split's entries.
            const std::string split = "split" + std::to_string(++splits);
            values[split + ".head"] = bytes.substr(0, static_cast<size_t>(at));
            values[split + ".tail"] = bytes.substr(static_cast<size_t>(at));
            m.main.push_back(split + ".head");
            m.main.push_back(split + ".tail");
        });
    }
    // The split handler captures this, so a copy would keep writing splits into the original's
    // values.
    ByteStackMachine(const ByteStackMachine&) = delete;
    ByteStackMachine& operator=(const ByteStackMachine&) = delete;

    NameStackMachine machine;
    std::map<std::string, std::string> values;

private:
    int splits = 0;
};

// A scope whose main stack holds "under", the receiver "x" and `depth` slots above it.
std::shared_ptr<kav::Scope> scopeWithReceiverAt(int64_t depth) {
    auto scope = std::make_shared<kav::Scope>();
    scope->push("under", "", "under");
    scope->push("x", "hex", "x");
    // The slots above carry no data and no bytes, so a script that splits one of them fails the
    // replay.
    for (int64_t i = 0; i < depth; ++i) scope->push("above" + std::to_string(i), "", "");
    return scope;
}

Names mainNames(const std::shared_ptr<kav::Scope>& scope) { return testsupport::slotNames(*scope->current.mainStack); }

class SliceTest : public testsupport::SharedAltStackTest {};

}  // namespace

// Every worked example, replayed: the script cuts a concrete byte string and leaves exactly the
// promised bytes where the model, after the caller consumes x and pushes the result, has the result.
TEST_F(SliceTest, WorkedExamplesKeepThePromisedBytes) {
    struct Case {
        const char* shows;
        int64_t start, length, depth;
        std::string script;
        size_t keptFrom;
        size_t keptCount;  // npos: to the end
    };
    const size_t toEnd = std::string::npos;
    // A script raises x if needed, pushes start, splits, and keeps the tail with 77. It then
    // pushes length, splits, and drops the tail with 75. Start 0 or -1 skips the first cut and
    // length -1 the second. For start 2, length 3, the first split leaves bytes 2 onward and the
    // second keeps their first 3, bytes 2 to 4. Depth 5 pushes 5 before the roll.
    const Case cases[] = {
        {"start 0 keeps the first length bytes", 0, 4, 0, "547f75", 0, 4},
        {"start -1 is start 0", -1, 4, 0, "547f75", 0, 4},
        {"length -1 keeps everything from the start", 2, -1, 0, "527f77", 2, toEnd},
        {"start and length keep the middle", 2, 3, 0, "527f77537f75", 2, 3},
        {"numbers above 16 become data pushes", 100, 20, 0, "01647f7701147f75", 100, 20},
        {"receiver at depth 1 is swapped up", 2, 3, 1, "7c527f77537f75", 2, 3},
        {"receiver at depth 5 is rolled up", 2, 3, 5, "0x557a527f77537f75", 2, 3},
        {"start 0 and length 0 keep nothing", 0, 0, 0, "007f75", 0, 0},
        {"receiver at depth 2 is rotated up", 5, -1, 2, "7b557f77", 5, toEnd},
        {"a tail from offset 17 needs a data push", 17, -1, 0, "01117f77", 17, toEnd},
    };
    const std::string receiver = receiverBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        auto scope = scopeWithReceiverAt(c.depth);
        const Names before = mainNames(scope);

        const std::string script = slice()->getOpcodeHex(kav::StackElement("x", "hex", "x"),
                                                         {literal(c.start), literal(c.length)}, scope);
        EXPECT_EQ(script, c.script);
        EXPECT_EQ(mainNames(scope), before) << "the expansion leaves the model to its caller";

        // The replay starts from the model before the call, and only x holds bytes.
        ByteStackMachine run(before);
        run.values["x"] = receiver;
        run.machine.run(script);

        // What the caller does next: x is consumed, one result slot is pushed.
        scope->roll(static_cast<int32_t>(*scope->getPos("x", false)));
        scope->pop();
        scope->push("/result/", "", "");
        const Names after = mainNames(scope);

        ASSERT_EQ(run.machine.main.size(), after.size());
        // Below the top, both sides must match slot for slot. The machine's top is a split half
        // named by the handler, while the model's is /result/, so only the top's bytes are
        // checked.
        EXPECT_EQ(Names(run.machine.main.begin(), run.machine.main.end() - 1), Names(after.begin(), after.end() - 1));
        const auto kept = run.values.find(run.machine.main.back());
        ASSERT_NE(kept, run.values.end()) << "the top slot holds no cut bytes";
        EXPECT_EQ(kept->second, receiver.substr(c.keptFrom, c.keptCount));
    }
}

// Literal pushes in any letter case and whatever the element's name: only the data counts, and
// the script is lower case.
TEST_F(SliceTest, ReadsOnlyTheDataOfLiteralArguments) {
    struct Case {
        const char* shows;
        kav::StackElement start, length;
        std::string script;
    };
    // Only the data field is read: in the first case the names differ from the data, and in the
    // second an upper-case prefix and digits are accepted while the script comes out lower case.
    // -2 is passed to the split as it is, not treated as a boundary. INT64_MAX is pushed in eight
    // bytes, and no second cut follows because length is -1.
    const Case cases[] = {
        {"names play no part", kav::StackElement("n", "", "0x52"), kav::StackElement("m", "", "0x53"),
         "527f77537f75"},
        {"upper-case prefix and digits", kav::StackElement("0X0164", "num", "0X0164"),
         kav::StackElement("0x0114", "num", "0X0114"), "01647f7701147f75"},
        {"a negative start other than -1 is no boundary", literal(-2), literal(3), "01827f77537f75"},
        {"the largest number a script number holds", literal(INT64_MAX), literal(-1),
         "08ffffffffffffff7f7f77"},
    };
    for (const auto& c : cases) {
        auto scope = scopeWithReceiverAt(0);
        EXPECT_EQ(slice()->getOpcodeHex(kav::StackElement("x", "", ""), {c.start, c.length}, scope), c.script)
            << c.shows;
    }
}

// Anything but an integer literal is refused before a script exists: a variable's name or an
// operator's opcode read as a number would otherwise be cut into the lock.
TEST_F(SliceTest, RefusesArgumentsThatAreNoIntegerLiterals) {
    // Every case gets the same text, thrown as runtime_error and logged once per call.
    const std::string refusal = "Slice() function: start and length must be integer literals";
    struct Case {
        const char* shows;
        kav::StackElement start, length;
    };
    // Each case breaks one rule of a literal. The data must be present, begin with 0x, have an
    // even number of hex digits, and be exactly one shortest push of at most eight bytes.
    const Case cases[] = {
        {"a variable as start", kav::StackElement("n", "", "n"), literal(3)},
        {"a variable as length", literal(2), kav::StackElement("n", "", "n")},
        {"an operator result", literal(2), kav::StackElement("/CompilerPlaceholder_7/", "int", "93")},
        {"an operator result that is itself hex digits", kav::StackElement("/CompilerPlaceholder_8/", "int", "52"),
         literal(3)},
        {"no data, even with a literal name", kav::StackElement("0x52", "num", ""), literal(3)},
        {"empty length", literal(0), kav::StackElement("", "", "")},
        {"a bare prefix", kav::StackElement("0x", "", "0x"), literal(3)},
        {"an odd number of digits", kav::StackElement("0x5", "", "0x5"), literal(3)},
        {"not hex after the prefix", kav::StackElement("0x5g", "", "0x5g"), literal(3)},
        {"a non-minimal zero", literal(2), kav::StackElement("0x0100", "hex", "0x0100")},
        {"a longer push form than needed", kav::StackElement("0x4c0164", "", "0x4c0164"), literal(3)},
        {"two pushes", kav::StackElement("0x5253", "", "0x5253"), literal(3)},
        {"more bytes than a script number holds", literal(2),
         kav::StackElement("", "", "0x09010101010101010101")},
        {"a non-push byte", kav::StackElement("0xab", "", "0xab"), literal(3)},
        {"both boundary-looking variables", kav::StackElement("zero", "", "zero"), kav::StackElement("m1", "", "m1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        testsupport::LogCapture capture;
        auto scope = scopeWithReceiverAt(1);
        const Names before = mainNames(scope);
        const auto call = [&] { slice()->getOpcodeHex(kav::StackElement("x", "", ""), {c.start, c.length}, scope); };
        EXPECT_THROW(call(), std::runtime_error);
        EXPECT_EQ(errorOf(call), refusal);
        // A refused call leaves the main stack as before, with x still one slot down.
        EXPECT_EQ(mainNames(scope), before);
        const auto errors = capture.messages("ERROR");
        EXPECT_EQ(errors, Names(2, refusal));
    }
}

TEST_F(SliceTest, RefusesBothBoundaryValuesAsUnsupportedMode) {
    const std::string text = "Slice() function: unsupported mode - both parameters cannot be boundary values";
    // Start 0 or -1 together with length -1 would skip both cuts. Both pairs are refused with
    // std::invalid_argument and logged once per call.
    for (const int64_t start : {0, -1}) {
        testsupport::LogCapture capture;
        auto scope = scopeWithReceiverAt(0);
        const auto call = [&] { slice()->getOpcodeHex(kav::StackElement("x", "", ""), {literal(start), literal(-1)}, scope); };
        EXPECT_THROW(call(), std::invalid_argument) << start;
        EXPECT_EQ(errorOf(call), text) << start;
        EXPECT_EQ(capture.messages("ERROR"), Names(2, text)) << start;
    }
}

TEST_F(SliceTest, FailureTexts) {
    struct Case {
        const char* shows;
        uint32_t capturedCount;
        kav::StackElement receiver;
        std::vector<kav::StackElement> args;
        bool nullScope;
        bool receiverOnAltStack;
        std::string text;
        bool invalidArgument;
    };
    const kav::StackElement x("x", "", "");
    // The count is checked first, even before the scope, and throws std::invalid_argument; the
    // other failures throw runtime_error. The receiver is searched for on the main stack only, so
    // an x moved by setAlt is not found, and an empty receiver is quoted as ''.
    const Case cases[] = {
        {"one argument", 2, x, {literal(1)}, false, false,
         "Slice() function argument count mismatch: expected 2 arguments, got 1 arguments", true},
        {"three arguments", 2, x, {literal(1), literal(2), literal(3)}, false, false,
         "Slice() function argument count mismatch: expected 2 arguments, got 3 arguments", true},
        {"the count is checked before the scope", 2, x, {}, true, false,
         "Slice() function argument count mismatch: expected 2 arguments, got 0 arguments", true},
        {"no scope", 2, x, {literal(1), literal(2)}, true, false,
         "Slice() function execution failed: stack pointer is null, cannot perform stack operations", false},
        {"receiver not on the stack", 2, kav::StackElement("y", "", ""), {literal(1), literal(2)}, false, false,
         "Slice() function execution failed: cannot find object 'y' in stack", false},
        {"receiver held on the alternate stack", 2, x, {literal(1), literal(2)}, false, true,
         "Slice() function execution failed: cannot find object 'x' in stack", false},
        {"a plain call has no receiver", 2, kNoReceiver, {literal(1), literal(2)}, false, false,
         "Slice() function execution failed: cannot find object '' in stack", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        testsupport::clearSharedAltStack();
        testsupport::LogCapture capture;
        std::shared_ptr<kav::Scope> scope;
        if (!c.nullScope) {
            scope = scopeWithReceiverAt(0);
            if (c.receiverOnAltStack) scope->setAlt("x");
        }
        // Built directly for capturedCount, so the count the call was resolved for can differ from
        // the arguments given.
        const kav::SliceExpansion expansion(c.capturedCount);
        const auto call = [&] { expansion(c.receiver, c.args, scope); };
        if (c.invalidArgument) {
            EXPECT_THROW(call(), std::invalid_argument);
        } else {
            EXPECT_THROW(call(), std::runtime_error);
        }
        EXPECT_EQ(errorOf(call), c.text);
        const auto entries = capture.entries();
        // At least one entry, the first being the ERROR line with the thrown text, logged from the
        // builtin's source file.
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front().level, "ERROR");
        EXPECT_EQ(entries.front().message, c.text);
        EXPECT_EQ(entries.front().source.rfind("bytecode_builtin_function", 0), 0u) << entries.front().source;
    }
}

TEST(ReadIntegerLiteral, AcceptsExactlyTheShortestPushOfANumber) {
    // The values sit at the points where the encoding changes: 16 and 17, 127, 128 and -128 around
    // the sign bit of one byte, and the widest values eight bytes hold.
    for (const int64_t n : {int64_t{0}, int64_t{-1}, int64_t{1}, int64_t{16}, int64_t{17}, int64_t{-2}, int64_t{127},
                            int64_t{128}, int64_t{-128}, int64_t{32767}, INT64_MAX, -INT64_MAX}) {
        // Preset so that a successful read that failed to store the value would show.
        int64_t value = 12345;
        EXPECT_TRUE(kav::readIntegerLiteral(kav::numberToScriptHex(n), value)) << n;
        EXPECT_EQ(value, n);
    }
    // None of these is the shortest push of one number: missing prefix, bare or odd digits,
    // non-minimal forms, two pushes, a non-push byte, a plain name, or nine bytes.
    for (const std::string text : {"", "0x", "52", "0x5", "0x0100", "0x020100", "0x4c0111", "0x5252", "0xab", "n",
                                   "0x09ffffffffffffffff80"}) {
        int64_t value = 12345;
        EXPECT_FALSE(kav::readIntegerLiteral(text, value)) << text;
        // A refused text leaves the output untouched.
        EXPECT_EQ(value, 12345) << text;
    }
}
