/*
 * Checks the Push and Pop builtins against a Scope that models a main and an alternate stack. Each
 * test seeds slots and symbol records through the fixture, calls a builtin's getOpcodeHex with an
 * empty receiver, and compares the returned text, the generator's reading of it, the captured log
 * and the stacks and records afterwards. Push turns one fixed-area element into push text, leaves
 * the model as it was, and refuses names that hold a slot. Pop returns empty text and instead
 * removes the slots of a variable, or of each record named with the struct name and a dot.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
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


// Keeps the order getCurrentScopeSymbols yields, so tests can check both which records survive a
// Pop and in what order.
Names recordNames(const Scope& s) {
    Names out;
    for (const auto& record : s.current.getCurrentScopeSymbols()) out.push_back(record.element.getName());
    return out;
}

// An argument as code generation hands over a variable: its name, no type, its name as data.
StackElement stackVariable(const std::string& name) { return StackElement(name, "", name); }

// Empty name, type and data, used as the receiver argument of every builtin call in this file.
const StackElement kNoReceiver("", "", "");

// Throws logic_error when the lookup finds nothing, so a missing builtin ends the test instead of
// dereferencing a null pointer.
std::shared_ptr<kav::BuiltinFunction> builtin(const std::string& name) {
    auto fn = kav::findBuiltinFunction(name, 1);
    if (!fn) throw std::logic_error("no builtin " + name);
    return fn;
}

// The argument is passed as given, so a case can choose the element's type and data freely.
std::string push(const std::shared_ptr<Scope>& scope, const StackElement& arg) {
    return builtin("Push")->getOpcodeHex(kNoReceiver, {arg}, scope);
}

// The name is wrapped the way code generation hands over a variable; every pop() call below
// expects empty text, so its effect is judged on the scope.
std::string pop(const std::shared_ptr<Scope>& scope, const std::string& name) {
    return builtin("Pop")->getOpcodeHex(kNoReceiver, {stackVariable(name)}, scope);
}

// The instructions the buffer makes of one emitted text, each followed by a blank.
std::string emitted(const std::string& text) {
    // A fresh generator per call, so earlier emissions never leak into subStr; this is how
    // "0x51ba" can read as "51 ba " while "0x55" reads as "55 ".
    kav::BytecodeGenerator generator;
    generator.emit(text);
    return generator.subStr();
}

// Cases that replace scope within one test call clearSharedAltStack first, as the per-case Pop
// table does.
class PushPopTest : public testsupport::SharedAltStackTest {
protected:
    std::shared_ptr<Scope> scope = std::make_shared<Scope>();

    // Each name as a slot and as a symbol record, bottom first.
    void onMain(const Names& names) {
        for (const auto& name : names) {
            // Both steps are needed: push gives the slot that Push and Pop look up, and
            // defineSymbol gives the record that Pop walks for struct fields and removes.
            scope->push(name, "int", "");
            scope->defineSymbol(name, "int", "");
        }
    }
    void onAlt(const Names& names) {
        // The slots go straight onto the stack altStack points to, so unlike onMain they never
        // reach newSymbols; the struct test relies on this.
        for (const auto& name : names) {
            (*scope->current.altStack)->push(StackElement(name, "int", ""));
            scope->defineSymbol(name, "int", "");
        }
    }
};

// ----- Push: results -------------------------------------------------------------------------------

TEST_F(PushPopTest, PushTextForEveryElementForm) {
    struct Case {
        const char* what;
        StackElement arg;
        std::string text;          // what the expansion returns
        std::string instructions;  // what the buffer makes of it
    };
    // 76 is 0x4c, which is why the expected text of that case begins 4c4c before the 152 hex
    // digits of hex76.
    const std::string bytes76(76, '\xaa');
    std::string hex76;
    for (int i = 0; i < 76; ++i) hex76 += "aa";
    // Read off the rows: hex data with a 0x or 0X prefix is returned unchanged and the buffer
    // drops the prefix; a prefix before non-hex text is stripped, so "0xzz" gives "zz" and a bare
    // "0x" gives empty text; a builtin_member returns its data, not its name; placeholders pass
    // through; other data is hex-encoded behind a length byte, so "abc" gives 03 then 616263, and
    // empty data gives 00.
    const Case cases[] = {
        {"number literal 5", {"0x55", "num", "0x55"}, "0x55", "55 "},
        {"number literal 0", {"0x00", "num", "0x00"}, "0x00", "00 "},
        {"number literal -1", {"0x4f", "num", "0x4f"}, "0x4f", "4f "},
        {"number literal 100", {"0x0164", "num", "0x0164"}, "0x0164", "0164 "},
        {"string literal", {"0x03616263", "string", "0x03616263"}, "0x03616263", "03616263 "},
        {"hex literal, capital prefix", {"0X02beef", "hex", "0X02beef"}, "0X02beef", "02beef "},
        {"BVM member", {"0x51ba", "builtin_member", "0x51ba"}, "0x51ba", "51 ba "},
        {"builtin member: data wins over a script name", {"0x51", "builtin_member", "0x57ba"}, "0x57ba", "57 ba "},
        {"builtin member with an ordinary name", {"version", "builtin_member", "0x51ba"}, "0x51ba", "51 ba "},
        {"member placeholder", {"<self.pk>", "builtin_member", "<self.pk>"}, "<self.pk>", "<self.pk> "},
        {"placeholder of a parameter without a type", {"<self.x>", "", "<self.x>"}, "<self.x>", "<self.x> "},
        {"prefix before text that is no hex", {"0xzz", "", "0xzz"}, "zz", "zz "},
        {"bare prefix", {"0x", "", "0x"}, "", " "},
        {"ordinary name, empty data", {"blank", "hex", ""}, "00", "00 "},
        {"two data bytes", {"pair", "hex", std::string("\x01\x02", 2)}, "020102", "020102 "},
        {"three data bytes", {"abc", "string", "abc"}, "03616263", "03616263 "},
        {"data with a NUL byte", {"nul", "hex", std::string("\x00\x01", 2)}, "020001", "020001 "},
        {"fixed value named by its data", {"hello", "string", "hello"}, "0568656c6c6f", "0568656c6c6f "},
        {"76 data bytes take a one-byte length", {"big", "hex", bytes76}, "4c4c" + hex76, "4c4c" + hex76 + " "},
    };
    // One slot on each stack, with names no case uses, so the checks after each call show Push
    // neither adds nor removes a slot.
    onMain({"m"});
    onAlt({"a"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture per case, so each case sees just its own single DEBUG message.
        testsupport::LogCapture log;
        const std::string text = push(scope, c.arg);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(emitted(text), c.instructions);
        EXPECT_EQ(log.messages(), Names{"Push() function: generated push opcode for argument '" + c.arg.getName() + "'"});
        EXPECT_EQ(log.messages("DEBUG").size(), 1u);
        // Push leaves the model to code generation.
        EXPECT_EQ(mainOf(*scope), Names{"m"});
        EXPECT_EQ(altOf(*scope), Names{"a"});
    }
}

// Replays each Push text on a name-level stack machine that starts with x; each number literal
// must add one slot named by the literal, on top, in call order.
TEST_F(PushPopTest, PushedLiteralsReplayAsOneSlotEach) {
    const Names literals = {"0x00", "0x4f", "0x60", "0x0111", "0x0164"};
    testsupport::NameStackMachine machine({"x"});
    for (const auto& literal : literals) machine.run(push(scope, StackElement(literal, "num", literal)));
    Names expected = {"x"};
    expected.insert(expected.end(), literals.begin(), literals.end());
    EXPECT_EQ(machine.main, expected);
}

// ----- Push: refusals and failures -------------------------------------------------------------------

TEST_F(PushPopTest, PushRefusesVariablesThatLiveOnAStack) {
    // Bottom first, so positions count from the top: on main m2 is 0, m1 is 1, both is 2 and x is
    // 3; on alt a1 is 0, y is 1 and both is 2.
    onMain({"x", "both", "m1", "m2"});
    onAlt({"both", "y", "a1"});
    struct Case {
        std::string name;
        std::string logged;
        std::string thrown;
    };
    // The logged text carries the position and the thrown text does not.
    const Case cases[] = {
        {"x",
         "Push() function execution failed: variable 'x' is already on main stack at position 3. Push can only be used "
         "on fixed area data.",
         "Push() function execution failed: variable 'x' is already on main stack. Push can only be used on fixed "
         "area data."},
        {"m2",
         "Push() function execution failed: variable 'm2' is already on main stack at position 0. Push can only be used "
         "on fixed area data.",
         "Push() function execution failed: variable 'm2' is already on main stack. Push can only be used on fixed "
         "area data."},
        {"y",
         "Push() function execution failed: variable 'y' is already on alt stack at position 1. Push can only be used "
         "on fixed area data.",
         "Push() function execution failed: variable 'y' is already on alt stack. Push can only be used on fixed area "
         "data."},
        // On both stacks: the main stack is reported.
        {"both",
         "Push() function execution failed: variable 'both' is already on main stack at position 2. Push can only be "
         "used on fixed area data.",
         "Push() function execution failed: variable 'both' is already on main stack. Push can only be used on fixed "
         "area data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        // Even an element that would pass as a member is refused while its name sits on a stack.
        for (const StackElement& arg : {stackVariable(c.name), StackElement(c.name, "builtin_member", "0x51ba")}) {
            // Each argument is pushed twice, once per check, and each attempt logs one ERROR, so
            // two arguments give the four entries counted below.
            EXPECT_THROW(push(scope, arg), std::runtime_error);
            EXPECT_EQ(errorOf([&] { push(scope, arg); }), c.thrown);
        }
        const auto entries = log.entries();
        ASSERT_EQ(entries.size(), 4u);
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.level, "ERROR");
            EXPECT_EQ(entry.message, c.logged);
        }
        // A refused Push changes neither stack.
        EXPECT_EQ(mainOf(*scope), (Names{"x", "both", "m1", "m2"}));
        EXPECT_EQ(altOf(*scope), (Names{"both", "y", "a1"}));
    }
}

// Argument count is checked before the scope, so two arguments with a null scope still give the
// count message as invalid_argument, while one argument with a null scope gives a runtime_error
// about the stack pointer.
TEST_F(PushPopTest, CountAndScopeFailuresComeFirstForPushAndPop) {
    onMain({"x"});
    struct Case {
        const char* what;
        const char* builtinName;
        Args args;
        bool withScope;
        bool invalidArgument;
        std::string message;
    };
    const Case cases[] = {
        {"Push, no argument", "Push", {}, true, true,
         "Push() function argument count mismatch: expected 1 argument, got 0 arguments"},
        {"Push, two arguments and no scope", "Push", {stackVariable("x"), stackVariable("x")}, false, true,
         "Push() function argument count mismatch: expected 1 argument, got 2 arguments"},
        {"Push, no scope for a stack variable", "Push", {stackVariable("x")}, false, false,
         "Push() function execution failed: stack pointer is null, cannot perform stack operations"},
        {"Pop, no argument", "Pop", {}, true, true,
         "Pop() function argument count mismatch: expected 1 argument, got 0 arguments"},
        {"Pop, two arguments and no scope", "Pop", {stackVariable("x"), stackVariable("x")}, false, true,
         "Pop() function argument count mismatch: expected 1 argument, got 2 arguments"},
        {"Pop, no scope", "Pop", {stackVariable("x")}, false, false,
         "Pop() function execution failed: stack pointer is null, cannot perform stack operations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        const auto fn = builtin(c.builtinName);
        // The fixture's scope is still inspected afterwards, to show that no case changed it.
        const std::shared_ptr<Scope> given = c.withScope ? scope : nullptr;
        const auto call = [&] { fn->getOpcodeHex(kNoReceiver, c.args, given); };
        if (c.invalidArgument) {
            EXPECT_THROW(call(), std::invalid_argument);
        } else {
            EXPECT_THROW(call(), std::runtime_error);
        }
        EXPECT_EQ(errorOf(call), c.message);
        const auto entries = log.entries();
        // call runs twice, through EXPECT_THROW and errorOf, hence two entries, of which the first
        // is inspected.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].level, "ERROR");
        EXPECT_EQ(entries[0].message, c.message);
        // rfind from position 0 is a prefix test: the entry must come from
        // bytecode_builtin_function.h, whatever follows the colon.
        EXPECT_EQ(entries[0].source.rfind("bytecode_builtin_function.h:", 0), 0u) << entries[0].source;
        EXPECT_EQ(mainOf(*scope), Names{"x"});
        EXPECT_EQ(recordNames(*scope), Names{"x"});
    }
}

// With mainStack null, Push of a plain number literal still asks SymbolTable::getPos for a
// position, and that error reaches the caller with its own text, no Push wrapper and nothing
// logged.
TEST_F(PushPopTest, PushPassesStackErrorsThroughUnwrapped) {
    scope->current.mainStack = nullptr;
    testsupport::LogCapture log;
    EXPECT_EQ(errorOf([&] { push(scope, StackElement("0x55", "num", "0x55")); }),
              "SymbolTable::getPos() error: Main stack pointer is null. Cannot find position for element: 0x55");
    EXPECT_TRUE(log.entries().empty()) << log.text();
}

// ----- Pop ---------------------------------------------------------------------------------------------

TEST_F(PushPopTest, PopOfAStructRemovesExactlyItsFieldsFromBothStacks) {
    // "s" has no slot of its own: its value lives in its split fields.
    kav::CompoundTypeInfo compound;
    compound.name = "s";
    // Registering the type adds a record named s, which is why s heads the record list after Pop.
    scope->defineCompoundType(compound);
    // From the top, main is q 0, s_x 1, s.inner.x 2, sum 3, s.a 4, p 5, and alt is u 0, t 1, s.b
    // 2, r 3; sum and s_x start with s but not with "s.", so they must survive.
    onMain({"p", "s.a", "sum", "s.inner.x", "s_x", "q"});
    onAlt({"r", "s.b", "t", "u"});
    scope->defineSymbol("ss.a", "int", "");  // a record, no slot: begins with "s" but not with "s."
    // Copied before Pop; it holds the main-stack names alone because onAlt bypasses scope->push.
    const Names newBefore = scope->current.newSymbols;

    testsupport::LogCapture log;
    // Fields go in record order, s.a then s.inner.x then s.b, before s itself is tried; s.a is at
    // 4 on the untouched stack, and s.inner.x stays at 2 once s.a is gone because s.a lay below
    // it.
    EXPECT_EQ(pop(scope, "s"), "");

    EXPECT_EQ(mainOf(*scope), (Names{"p", "sum", "s_x", "q"}));
    EXPECT_EQ(altOf(*scope), (Names{"r", "t", "u"}));
    // Records of removed fields go; s stays because its own target found no slot, and ss.a stays
    // as it lacks the "s." prefix.
    EXPECT_EQ(recordNames(*scope), (Names{"s", "p", "sum", "s_x", "q", "r", "t", "u", "ss.a"}));
    // Pop also drops the removed names from newSymbols.
    EXPECT_EQ(scope->current.newSymbols, (Names{"p", "sum", "s_x", "q"}));
    EXPECT_EQ(newBefore, (Names{"p", "s.a", "sum", "s.inner.x", "s_x", "q"}));
    EXPECT_EQ(log.messages(), (Names{
                                  "Pop() function: removed variable 's.a' from main stack at position 4 "
                                  "(compiler-level only, no bytecode generated)",
                                  "Pop() function: removed variable 's.inner.x' from main stack at position 2 "
                                  "(compiler-level only, no bytecode generated)",
                                  "Pop() function: removed variable 's.b' from alt stack at position 2 "
                                  "(compiler-level only, no bytecode generated)",
                                  "Pop() function: target 's' not found on main or alt stack, skip",
                              }));
    // The skip for s is DEBUG, not WARNING, because fields were removed; the ghost test shows the
    // other outcome.
    for (const auto& entry : log.entries()) EXPECT_EQ(entry.level, "DEBUG");
}

TEST_F(PushPopTest, PopOfAVariableLeavesEveryOtherSlotInOrder) {
    struct Case {
        const char* what;
        Names main;
        Names alt;
        std::string target;
        Names mainAfter;
        Names altAfter;
        std::string logged;
    };
    // Positions count from the top: x at the bottom of x b c d is 3, x in k x y z is 2, and with x
    // on both stacks the main slot, at 1 under m, is removed while the alternate x stays.
    const Case cases[] = {
        {"main stack, top", {"a", "b", "x"}, {"k"}, "x", {"a", "b"}, {"k"},
         "Pop() function: removed variable 'x' from main stack at position 0 (compiler-level only, no bytecode "
         "generated)"},
        {"main stack, depth 3", {"x", "b", "c", "d"}, {"k"}, "x", {"b", "c", "d"}, {"k"},
         "Pop() function: removed variable 'x' from main stack at position 3 (compiler-level only, no bytecode "
         "generated)"},
        {"alternate stack, depth 2", {"m"}, {"k", "x", "y", "z"}, "x", {"m"}, {"k", "y", "z"},
         "Pop() function: removed variable 'x' from alt stack at position 2 (compiler-level only, no bytecode "
         "generated)"},
        {"alternate stack, top", {"m"}, {"k", "x"}, "x", {"m"}, {"k"},
         "Pop() function: removed variable 'x' from alt stack at position 0 (compiler-level only, no bytecode "
         "generated)"},
        {"on both stacks: the main stack's slot goes", {"x", "m"}, {"x", "k"}, "x", {"m"}, {"x", "k"},
         "Pop() function: removed variable 'x' from main stack at position 1 (compiler-level only, no bytecode "
         "generated)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without clearing, slots of the previous case would stay on the shared alternate stack
        // under the new scope.
        testsupport::clearSharedAltStack();
        scope = std::make_shared<Scope>();
        onMain(c.main);
        onAlt(c.alt);
        const uint32_t altBytesBefore = (*scope->current.altStack)->getCombinedStackSize();
        const size_t recordsBefore = recordNames(*scope).size();

        testsupport::LogCapture log;
        EXPECT_EQ(pop(scope, c.target), "");
        EXPECT_EQ(mainOf(*scope), c.mainAfter);
        EXPECT_EQ(altOf(*scope), c.altAfter);
        EXPECT_EQ(log.messages(), Names{c.logged});
        // One record goes and the name no longer resolves as a symbol.
        EXPECT_EQ(recordNames(*scope).size(), recordsBefore - 1);
        EXPECT_FALSE(scope->symbolExists(c.target));
        // The slots put back on the alternate stack are charged again, the removed one is not.
        const uint32_t removedCost = c.altAfter.size() < c.alt.size() ? 32u : 0u;
        EXPECT_EQ((*scope->current.altStack)->getCombinedStackSize(), altBytesBefore - removedCost);
    }
}

// ghost has no record of its own and its fields have no slot; Pop still tries each field and then
// the name, logs a DEBUG skip for each, and ends with a WARNING because nothing was removed.
TEST_F(PushPopTest, PopOfANameFoundNowhereSkipsEachTargetAndWarns) {
    onMain({"sum"});
    onAlt({"k"});
    scope->defineSymbol("ghost.a", "int", "");
    scope->defineSymbol("ghost.b", "int", "");
    testsupport::LogCapture log;
    EXPECT_EQ(pop(scope, "ghost"), "");
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 4u);
    const std::pair<std::string, std::string> expected[] = {
        {"DEBUG", "Pop() function: target 'ghost.a' not found on main or alt stack, skip"},
        {"DEBUG", "Pop() function: target 'ghost.b' not found on main or alt stack, skip"},
        {"DEBUG", "Pop() function: target 'ghost' not found on main or alt stack, skip"},
        {"WARNING", "Pop() function: variable 'ghost' not found in main or alt stack (including struct fields)"},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].level, expected[i].first);
        EXPECT_EQ(entries[i].message, expected[i].second);
    }
    EXPECT_EQ(mainOf(*scope), Names{"sum"});
    EXPECT_EQ(altOf(*scope), Names{"k"});
    // Records of unfound fields are left in place.
    EXPECT_EQ(recordNames(*scope), (Names{"sum", "k", "ghost.a", "ghost.b"}));
}

// Two records of one field name drive two removals, each taking the topmost slot of that name.
TEST_F(PushPopTest, PopCollectsAFieldOncePerRecord) {
    // The second s.a definition adds no record, since three log lines means just two s.a targets:
    // this one and the twin below.
    onMain({"s.a", "m", "s.a"});
    // A second record of the same field name (definitions refuse it; records can still carry it).
    kav::SymbolInfo twin;
    twin.element = StackElement("s.a", "int", "");
    // Appended directly to symbols, bypassing defineSymbol.
    scope->current.symbols.emplace_back("s.a", twin);
    testsupport::LogCapture log;
    // Main is s.a m s.a from the bottom: the first removal finds the top s.a at 0, leaving s.a m,
    // where the other s.a sits at 1.
    EXPECT_EQ(pop(scope, "s"), "");
    EXPECT_EQ(mainOf(*scope), Names{"m"});
    // Both s.a records are gone; s has no record here, yet it is still tried and skipped, and no
    // warning follows since slots were removed.
    EXPECT_EQ(recordNames(*scope), Names{"m"});
    EXPECT_EQ(log.messages(), (Names{
                                  "Pop() function: removed variable 's.a' from main stack at position 0 "
                                  "(compiler-level only, no bytecode generated)",
                                  "Pop() function: removed variable 's.a' from main stack at position 1 "
                                  "(compiler-level only, no bytecode generated)",
                                  "Pop() function: target 's' not found on main or alt stack, skip",
                              }));
}

}  // namespace
