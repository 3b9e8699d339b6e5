/*
 * Checks three builtins that are looked up by name and argument count. Clone returns hex text that
 * copies a named main-stack slot to the top, while Move and Keep return empty text. Each test
 * builds a fresh Scope through the fixture and calls getOpcodeHex. It then checks the returned
 * text, how BytecodeGenerator splits that text into instructions, what NameStackMachine leaves
 * after replaying the text over the slot names, and what LogCapture recorded. Both stacks of the
 * scope are checked afterwards to show that no call, even a failing one, changes them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "bytecode/script/bytecode_generator.h"
#include "support/error_of.h"
#include "support/log_capture.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"

using kav::Scope;
using kav::StackElement;
using testsupport::errorOf;
using testsupport::altOf;
using testsupport::mainOf;
using testsupport::slotNames;
using Names = std::vector<std::string>;
using Args = std::vector<StackElement>;

namespace {


// Builds an element whose first and third fields both hold the given name and whose second field
// is empty; the tests pass such elements as receivers and arguments that the builtins look up by
// name.
StackElement named(const std::string& name) { return StackElement(name, "", name); }

// An element with all three fields empty, passed as the receiver where a call has none.
const StackElement kNoReceiver("", "", "");

// Throws logic_error when no builtin is registered for this name and count, so a missing
// registration fails the test with a readable message instead of a null dereference.
std::shared_ptr<kav::BuiltinFunction> builtin(const std::string& name, uint32_t argc) {
    auto fn = kav::findBuiltinFunction(name, argc);
    if (!fn) throw std::logic_error("no builtin " + name + " for " + std::to_string(argc) + " arguments");
    return fn;
}

// Runs the zero-argument Clone on the named receiver; only the failure test below passes a wrong
// count, so args defaults to empty here.
std::string clone(const std::shared_ptr<Scope>& scope, const std::string& receiver, const Args& args = {}) {
    return builtin("Clone", 0)->getOpcodeHex(named(receiver), args, scope);
}

// The instructions the buffer makes of one emitted text, each followed by a blank.
std::string emitted(const std::string& text) {
    // A fresh generator per call, so the result holds only the instructions of this one text.
    kav::BytecodeGenerator generator;
    generator.emit(text);
    return generator.subStr();
}

class CloneMoveKeepTest : public testsupport::SharedAltStackTest {
protected:
    // gtest constructs a new fixture for each test, so every test starts from an empty Scope.
    std::shared_ptr<Scope> scope = std::make_shared<Scope>();

    // Slots "v0" (bottom) to "v<count-1>" (top) on the main stack, "a0" on the alternate stack.
    void fill(int count) {
        for (int i = 0; i < count; ++i) scope->push("v" + std::to_string(i), "int", "");
        (*scope->current.altStack)->push(StackElement("a0", "int", ""));
    }
};

// ----- Clone --------------------------------------------------------------------------------------

TEST_F(CloneMoveKeepTest, CloneCopiesTheReceiverToTheTopByTheShortestPick) {
    // Depth counts from the top, with 0 as the top slot: depths 0 and 1 get a one-byte text,
    // depths 2 to 16 split into two instructions, and depth 17 needs a longer first instruction,
    // as the instructions column shows.
    struct Case {
        int64_t depth;
        std::string text;
        std::string instructions;
    };
    const Case cases[] = {
        {0, "76", "76 "},
        {1, "78", "78 "},
        {2, "0x5279", "52 79 "},
        {16, "0x6079", "60 79 "},
        {17, "0x011179", "0111 79 "},
    };
    // Eighteen slots, v0 to v17, so that depth 17 reaches the bottom slot v0.
    fill(18);
    const Names before = mainOf(*scope);
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        // Maps a depth to a name counted from the top: with 18 slots, depth 0 is before[17] = v17
        // and depth 17 is before[0] = v0.
        const std::string receiver = before[before.size() - 1 - static_cast<size_t>(c.depth)];
        const std::string text = clone(scope, receiver);
        // The multi-byte texts carry a 0x prefix, while the one-byte texts for depths 0 and 1 do
        // not.
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(emitted(text), c.instructions);

        // The script must leave exactly one more copy of the receiver on top and nothing else.
        testsupport::NameStackMachine machine(before, altOf(*scope));
        // The machine works on its own copies of the names, so this check holds whether or not the
        // model changed.
        machine.run(text);
        Names expected = before;
        expected.push_back(receiver);
        EXPECT_EQ(machine.main, expected);
        EXPECT_EQ(machine.alt, Names{"a0"});

        // The copy enters the model only through code generation's result placeholder.
        EXPECT_EQ(mainOf(*scope), before);
        EXPECT_EQ(altOf(*scope), Names{"a0"});
    }
}

TEST_F(CloneMoveKeepTest, CloneFindsTheShallowestSlotAndFollowsAliases) {
    // Bottom to top the stack is x y x z, so the nearer x sits at depth 1 and gives the one-byte
    // text, not the deeper x at depth 3.
    scope->push("x", "int", "");
    scope->push("y", "int", "");
    scope->push("x", "int", "");
    scope->push("z", "int", "");
    EXPECT_EQ(clone(scope, "x"), "78");

    // Binding alias to y makes Clone resolve alias to y, which sits at depth 2.
    scope->current.bindSymbols.emplace_back("alias", "y");
    EXPECT_EQ(clone(scope, "alias"), "0x5279");
}

TEST_F(CloneMoveKeepTest, CloneFailuresComeInOrderCountScopeLookup) {
    fill(2);
    // Each row fails one check, and rows that could fail several show which check runs first:
    // count, then scope, then lookup.
    struct Case {
        const char* what;
        Args args;
        bool withScope;
        std::string receiver;
        bool invalidArgument;
        std::string message;
    };
    const Case cases[] = {
        // A wrong count wins over a missing scope and a missing receiver.
        {"one argument", {named("v0")}, false, "nowhere", true,
         "Clone() function argument count mismatch: expected 0 arguments, got 1 arguments"},
        {"two arguments", {named("v0"), named("v1")}, true, "v1", true,
         "Clone() function argument count mismatch: expected 0 arguments, got 2 arguments"},
        // A missing scope wins over a missing receiver.
        {"no scope", {}, false, "nowhere", false,
         "Clone() function execution failed: stack pointer is null, cannot perform stack operations"},
        {"only on the alternate stack", {}, true, "a0", false,
         "Clone() function execution failed: cannot find object 'a0' in stack"},
        {"found nowhere", {}, true, "nowhere", false,
         "Clone() function execution failed: cannot find object 'nowhere' in stack"},
    };
    // Clone searches only the main stack, so a0, held on the alternate stack, is reported as not
    // found exactly like a name held nowhere.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture per row makes entries.front() this row's first line; errorOf runs the
        // builtin a second time, and its line comes later.
        testsupport::LogCapture log;
        const auto fn = builtin("Clone", 0);
        // A null scope lets the scope check fire; rows with withScope set use the fixture scope
        // holding v0 and v1.
        const std::shared_ptr<Scope> given = c.withScope ? scope : nullptr;
        const auto call = [&] { fn->getOpcodeHex(named(c.receiver), c.args, given); };
        if (c.invalidArgument) {
            EXPECT_THROW(call(), std::invalid_argument);
        } else {
            EXPECT_THROW(call(), std::runtime_error);
        }
        // For Clone the thrown text and the logged ERROR text are the same full message, unlike
        // Keep below, whose thrown text leaves out the counts.
        EXPECT_EQ(errorOf(call), c.message);
        const auto entries = log.entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front().level, "ERROR");
        EXPECT_EQ(entries.front().message, c.message);
        // rfind from position 0 tests a prefix: the logged source must begin with the header's
        // file name and a colon.
        EXPECT_EQ(entries.front().source.rfind("bytecode_builtin_function.h:", 0), 0u) << entries.front().source;
        // Even a failing call leaves both stacks exactly as fill made them.
        EXPECT_EQ(mainOf(*scope), (Names{"v0", "v1"}));
        EXPECT_EQ(altOf(*scope), Names{"a0"});
    }
}

TEST_F(CloneMoveKeepTest, CloneLogsNothingOnSuccess) {
    fill(3);
    testsupport::LogCapture log;
    // v0 sits under v1 and v2 at depth 2, giving the same text as the depth 2 row above.
    EXPECT_EQ(clone(scope, "v0"), "0x5279");
    EXPECT_TRUE(log.entries().empty()) << log.text();
}

// ----- Move ----------------------------------------------------------------------------------------

TEST_F(CloneMoveKeepTest, MoveEmitsNoScriptWhateverItIsGiven) {
    fill(2);
    struct Case {
        const char* what;
        StackElement self;
        Args args;
        bool withScope;
    };
    // Move is looked up for one argument, yet no row throws: it returns empty text for a receiver,
    // a null scope, an unknown name or three arguments alike.
    const Case cases[] = {
        {"plain call", kNoReceiver, {named("v1")}, true},
        {"method call", named("v0"), {named("v1")}, true},
        {"unknown name, no scope", named("nowhere"), {}, false},
        {"extra arguments", kNoReceiver, {named("v0"), named("v1"), named("x")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        const std::string text = builtin("Move", 1)->getOpcodeHex(c.self, c.args, c.withScope ? scope : nullptr);
        EXPECT_EQ(text, "");
        EXPECT_EQ(emitted(text), " ");  // one empty instruction: no script bytes
        EXPECT_EQ(log.messages("DEBUG"),
                  Names{"move() function called - zero-cost abstraction, no bytecode generated"});
        // The debug line is the only entry, so even the extra-arguments row logs no error.
        EXPECT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(mainOf(*scope), (Names{"v0", "v1"}));
        EXPECT_EQ(altOf(*scope), Names{"a0"});
    }
}

// ----- Keep ----------------------------------------------------------------------------------------

TEST_F(CloneMoveKeepTest, KeepEmitsNoScriptForItsOwnCountAndRefusesAnyOther) {
    fill(3);
    struct Case {
        // created is the count Keep was looked up with; given is the count actually passed.
        uint32_t created;
        size_t given;
        std::string logged;  // the one line Keep writes
        bool fails;
    };
    const Case cases[] = {
        {1, 1, "Keep() function called with 1 arguments - zero-cost abstraction, no bytecode generated", false},
        {3, 3, "Keep() function called with 3 arguments - zero-cost abstraction, no bytecode generated", false},
        {3, 2, "Keep() function argument count mismatch: expected 3 arguments, got 2 arguments", true},
        {3, 4, "Keep() function argument count mismatch: expected 3 arguments, got 4 arguments", true},
        {2, 0, "Keep() function argument count mismatch: expected 2 arguments, got 0 arguments", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.created) + " made, " + std::to_string(c.given) + " given");
        testsupport::LogCapture log;
        Args args;
        // Arguments cycle through v0, v1 and v2, so the four-argument row repeats v0; only the
        // count decides the outcome.
        for (size_t i = 0; i < c.given; ++i) args.push_back(named("v" + std::to_string(i % 3)));
        const auto fn = builtin("Keep", c.created);
        if (c.fails) {
            // The thrown text is only the short mismatch message; the counts appear only in the
            // logged line.
            EXPECT_THROW(fn->getOpcodeHex(kNoReceiver, args, scope), std::invalid_argument);
            EXPECT_EQ(errorOf([&] { fn->getOpcodeHex(kNoReceiver, args, scope); }),
                      "Keep() function argument count mismatch");
            const auto entries = log.entries();
            // There are two entries because the builtin runs twice, once under EXPECT_THROW and
            // once in errorOf; only the first is checked.
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].level, "ERROR");
            EXPECT_EQ(entries[0].message, c.logged);
        } else {
            // A matching count succeeds even with a null scope.
            EXPECT_EQ(fn->getOpcodeHex(kNoReceiver, args, nullptr), "");
            const auto entries = log.entries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].level, "DEBUG");
            EXPECT_EQ(entries[0].message, c.logged);
        }
        EXPECT_EQ(mainOf(*scope), (Names{"v0", "v1", "v2"}));
        EXPECT_EQ(altOf(*scope), Names{"a0"});
    }
}

}  // namespace
