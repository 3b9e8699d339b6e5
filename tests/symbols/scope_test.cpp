/*
 * Tests kav::Scope, which works on a current SymbolTable and saves copies of it in symtabScopes as
 * blocks are entered. Block tests enter and leave blocks to show that the main and fixed stacks,
 * symbol records and name lists are saved and restored, while the process-wide alternate stack and
 * the snapshot queues are left alone. Forwarding tests check that stack accessors, pick, roll and
 * drop, moves to and from the alternate stack, fixed-area lookups, renames and symbol operations
 * act on the current table with their error texts. Every test runs between clears of the shared
 * alternate stack, because it outlives each Scope, and some capture the log to check the exact
 * debug lines.
 */
#include "symbols/scope.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "support/log_capture.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"
#include "support/error_of.h"

using kav::Scope;
using kav::StackElement;
using kav::SymbolTable;
using testsupport::altOf;
using testsupport::mainOf;
using testsupport::slotNames;
using Names = std::vector<std::string>;

namespace {

using testsupport::errorOf;

// Lists the current table's fixed area by slot name, next to mainOf and altOf.
Names fixedOf(const Scope& s) { return slotNames(*s.current.fixedStack); }

// The base clears the shared alternate stack before and after each test, so pushes left by one
// test cannot show in the next.
class ScopeTest : public testsupport::SharedAltStackTest {};

}  // namespace

// ----- block save and restore -----------------------------------------------------------------

TEST_F(ScopeTest, NestedEnterExitRestoresMainAndFixedButNotTheAlternateStack) {
    // Collects what Scope logs during the test; the exact lines are checked at the end.
    testsupport::LogCapture log;
    Scope s;
    s.push("a", "int", "");
    s.setFixed(StackElement("f", "int", "1"));
    s.defineSymbol("a", "int", "");
    // Set directly on the table, to show that the kept names come back after both exits.
    s.current.keepSymbols = {"k"};

    s.enterScope();
    s.push("b", "int", "");
    s.setFixed(StackElement("g", "int", "2"));
    s.defineSymbol("b", "int", "");
    // setAlt by name moves every slot above a and then a itself: from main [a, b], b goes first,
    // then a, so main ends empty.
    s.setAlt("a");  // moves b, then a
    EXPECT_EQ(altOf(s), (Names{"b", "a"}));

    s.enterScope();
    // enterScope clears newSymbols before saving, so the inner block starts with none.
    EXPECT_TRUE(s.current.newSymbols.empty());
    s.push("c", "int", "");
    s.removeFixed("f");
    (*s.current.altStack)->push(StackElement("inner", "", ""));
    EXPECT_EQ(s.current.newSymbols, Names{"c"});

    // exitScope returns the table of the block being left and reinstalls the saved one.
    const SymbolTable inner = s.exitScope();
    EXPECT_EQ(slotNames(*inner.mainStack), Names{"c"});
    EXPECT_EQ(slotNames(*inner.fixedStack), Names{"g"});
    EXPECT_EQ(inner.newSymbols, Names{"c"});
    // Each table points at the same shared pointer, so a restore never swaps the alternate stack.
    EXPECT_EQ(inner.altStack, &SymbolTable::s_sharedAltStackPtr);
    EXPECT_TRUE(inner.altStackSnapshots.empty());
    // Back to the state at the second enterScope (its newSymbols were cleared before saving).
    EXPECT_TRUE(mainOf(s).empty());
    // f is back because it was removed only in the inner table; g stays because it was set before
    // the second enterScope.
    EXPECT_EQ(fixedOf(s), (Names{"f", "g"}));
    EXPECT_TRUE(s.current.newSymbols.empty());
    EXPECT_TRUE(s.symbolExists("b"));

    s.exitScope();
    EXPECT_EQ(mainOf(s), Names{"a"});
    EXPECT_EQ(fixedOf(s), Names{"f"});
    EXPECT_TRUE(s.current.newSymbols.empty());
    EXPECT_TRUE(s.symbolExists("a"));
    // b's record was made inside the first block, so the outer restore drops it.
    EXPECT_FALSE(s.symbolExists("b"));
    EXPECT_EQ(s.current.keepSymbols, Names{"k"});
    EXPECT_TRUE(s.symtabScopes.empty());
    // Every push to the alternate stack made inside the blocks is still there.
    EXPECT_EQ(altOf(s), (Names{"b", "a", "inner"}));

    // An enter logs the count after saving and an exit the count after restoring, giving 1, 2,
    // then 1, 0.
    EXPECT_EQ(log.messages(), (Names{"Enter scope, symtabScopes size:1", "Enter scope, symtabScopes size:2",
                                     "Exit scope, symtabScopes size:1", "Exit scope, symtabScopes size:0"}));
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.level, "DEBUG");
        // rfind at position 0 checks that the source begins with "scope.cpp:".
        EXPECT_EQ(entry.source.rfind("scope.cpp:", 0), 0u) << entry.source;
    }
}

TEST_F(ScopeTest, EnterScopeForgetsTheNewNamesBeforeSaving) {
    Scope s;
    s.push("a", "int", "");
    s.current.keepSymbols = {"k"};
    s.enterScope();
    EXPECT_TRUE(s.current.newSymbols.empty());
    ASSERT_EQ(s.symtabScopes.size(), 1u);
    // The saved table has no new names either, because they are cleared before the save.
    EXPECT_TRUE(s.symtabScopes.back().newSymbols.empty());
    EXPECT_EQ(s.symtabScopes.back().keepSymbols, Names{"k"});
    // The saved table owns its own copies of the stacks.
    EXPECT_NE(s.symtabScopes.back().mainStack, s.current.mainStack);
    // Popping in the block leaves the saved table's "a" where it was.
    s.pop();
    EXPECT_EQ(slotNames(*s.symtabScopes.back().mainStack), Names{"a"});
}

TEST_F(ScopeTest, ExitScopeWithNothingSavedLeavesAFreshTable) {
    testsupport::LogCapture log;
    Scope s;
    s.push("a", "int", "");
    s.setFixed(StackElement("f", "", ""));
    s.defineSymbol("a", "int", "");
    s.current.bindSymbols = {{"p", "a"}};
    s.current.mainSizeSnapshots = {32};
    (*s.current.altStack)->push(StackElement("alt", "", ""));

    // With nothing saved, exitScope still returns the current contents and then gives the scope an
    // empty table.
    const SymbolTable left = s.exitScope();
    EXPECT_EQ(slotNames(*left.mainStack), Names{"a"});
    EXPECT_EQ(slotNames(*left.fixedStack), Names{"f"});
    EXPECT_EQ(left.symbols.size(), 1u);
    // The returned table carries no size snapshots; the 32 stays with the scope, as checked below.
    EXPECT_TRUE(left.mainSizeSnapshots.empty());

    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(fixedOf(s).empty());
    EXPECT_TRUE(s.current.symbols.empty());
    EXPECT_TRUE(s.current.bindSymbols.empty());
    EXPECT_TRUE(s.current.newSymbols.empty());
    // The snapshot queues outlive the reset, and so does the shared alternate stack.
    EXPECT_EQ(s.current.mainSizeSnapshots, std::deque<uint32_t>{32});
    EXPECT_EQ(altOf(s), Names{"alt"});
    EXPECT_EQ(log.messages(), Names{"Exit scope, symtabScopes size:0"});
}

TEST_F(ScopeTest, PopScopeStackKeepsTheCurrentState) {
    testsupport::LogCapture log;
    Scope s;
    s.push("a", "int", "");
    // With nothing saved it returns false, changes nothing and logs the failure line.
    EXPECT_FALSE(s.popScopeStack());
    EXPECT_EQ(mainOf(s), Names{"a"});
    EXPECT_EQ(s.current.newSymbols, Names{"a"});

    s.enterScope();
    s.push("b", "int", "");
    // Unlike exitScope, this drops the saved table but keeps the block's state, so b stays on the
    // main stack.
    EXPECT_TRUE(s.popScopeStack());
    EXPECT_TRUE(s.symtabScopes.empty());
    EXPECT_EQ(mainOf(s), (Names{"a", "b"}));
    // Only b is listed because enterScope cleared the names pushed before it.
    EXPECT_EQ(s.current.newSymbols, Names{"b"});

    EXPECT_EQ(log.messages(), (Names{"Pop scope stack failed: stack is empty", "Enter scope, symtabScopes size:1",
                                     "Pop scope stack, symtabScopes size:0"}));
}

TEST_F(ScopeTest, SnapshotQueuesSurviveExitAndClean) {
    testsupport::LogCapture log;
    Scope s;
    s.current.altStackSnapshots.push_back({StackElement("x", "", "")});
    s.current.altSizeSnapshots.push_back(32);
    s.current.mainSizeSnapshots.push_back(64);
    s.enterScope();
    s.push("a", "int", "");
    // The queues filled before enterScope come through exitScope unchanged: block exits do not
    // roll them back.
    s.exitScope();
    ASSERT_EQ(s.current.altStackSnapshots.size(), 1u);
    EXPECT_EQ(s.current.altSizeSnapshots, std::deque<uint32_t>{32});
    EXPECT_EQ(s.current.mainSizeSnapshots, std::deque<uint32_t>{64});

    s.enterScope();
    s.enterScope();
    s.push("b", "int", "");
    (*s.current.altStack)->push(StackElement("alt", "", ""));
    const size_t linesBefore = log.entries().size();
    // clean drops every saved table and empties the current stacks and names without logging, yet
    // keeps the snapshot queues checked below and the shared alternate stack.
    s.clean();
    EXPECT_EQ(log.entries().size(), linesBefore) << "clean logs nothing";
    EXPECT_TRUE(s.symtabScopes.empty());
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(s.current.newSymbols.empty());
    EXPECT_EQ(s.current.altStackSnapshots.size(), 1u);
    EXPECT_EQ(s.current.mainSizeSnapshots, std::deque<uint32_t>{64});
    EXPECT_EQ(altOf(s), Names{"alt"});
}

// ----- forwarding -----------------------------------------------------------------------------

TEST_F(ScopeTest, MainStackAccessors) {
    Scope s;
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.getMaxStackSize(), 1000000u);
    s.push("a", "int", "\x01");
    s.push(StackElement("b", "bool", ""));
    StackElement moved("c", "hex", "\xab\xcd");
    s.push(std::move(moved));
    s.push(std::vector<uint8_t>{'d'});
    EXPECT_EQ(s.current.newSymbols, (Names{"a", "b", "c", "d"}));
    EXPECT_EQ(s.size(), 4u);
    EXPECT_FALSE(s.empty());
    // Expected 131: four slots at 32 each, plus data bytes 1 + 0 + 2 + 0 from a, b, c and d.
    EXPECT_EQ(s.getCombinedStackSize(), 4u * 32 + 3);
    EXPECT_EQ(s.top().getName(), "d");
    EXPECT_EQ(s.top().getType(), "");
    EXPECT_EQ(s.back().getName(), "d");
    EXPECT_EQ(s.front().getName(), "a");
    // Depths count down from the top, so depth 1 is c and depth 3, with four slots, is the bottom
    // slot a.
    EXPECT_EQ(s.stacktop(1).getName(), "c");
    EXPECT_EQ(s.at(3).getName(), "a");
    const Scope& cs = s;
    EXPECT_EQ(cs.stacktop(2).getName(), "b");
    EXPECT_EQ(cs.at(0).getName(), "d");

    // References reach the slots themselves.
    s.top().type = {'t'};
    EXPECT_EQ(s.current.mainStack->at(0).getType(), "t");

    // Depths 0 and 3 are the top and the bottom, so d and a trade places.
    s.swap(0, 3);
    EXPECT_EQ(mainOf(s), (Names{"d", "b", "c", "a"}));
    s.erase(1);  // no depth check of its own, and newSymbols stays
    EXPECT_EQ(mainOf(s), (Names{"d", "b", "a"}));
    EXPECT_EQ(s.current.newSymbols, (Names{"a", "b", "c", "d"}));

    // pop returns the top slot and drops its name from newSymbols, so "a" goes and b, c, d remain.
    const auto popped = s.pop();
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->getName(), "a");
    EXPECT_EQ(s.current.newSymbols, (Names{"b", "c", "d"}));

    // After the pop two slots are left, d and b, so depth 2 for at and swap is already out of
    // range.
    EXPECT_EQ(errorOf([&] { s.stacktop(-1); }), "Invalid argument - index should be >= STACK_TOP_POS.");
    EXPECT_EQ(errorOf([&] { s.at(2); }), "Invalid argument - index out of range.");
    EXPECT_EQ(errorOf([&] { s.erase(5); }), "Invalid argument - index out of range.");
    EXPECT_EQ(errorOf([&] { s.swap(0, 2); }), "Invalid argument - indices out of range.");
}

TEST_F(ScopeTest, PickRollDropForwardWithTheirChecks) {
    Scope s;
    // dropAt on an empty stack throws before changing anything.
    EXPECT_EQ(errorOf([&] { s.dropAt(0); }), "Stack operation error (dropAt): insufficient stack elements");
    s.push("a", "int", "");
    s.push("b", "int", "");
    s.push("c", "int", "");
    // pick(2) copies the slot at depth 2, a, to the top of [a, b, c].
    s.pick(2);
    EXPECT_EQ(mainOf(s), (Names{"a", "b", "c", "a"}));
    // roll(2) moves rather than copies: from [a, b, c, a], depth 2 is b, which goes to the top.
    s.roll(2);
    EXPECT_EQ(mainOf(s), (Names{"a", "c", "a", "b"}));
    // Depth 3 of four slots is the bottom, the first a.
    s.dropAt(3);
    EXPECT_EQ(mainOf(s), (Names{"c", "a", "b"}));
    // With three slots, depth 3 is below the bottom and -1 is negative; both throw and leave the
    // stack as it was.
    EXPECT_EQ(errorOf([&] { s.roll(3); }), "Stack operation error (ROLL): invalid offset");
    EXPECT_EQ(errorOf([&] { s.pick(-1); }), "Stack operation error (PICK): invalid offset");
    EXPECT_EQ(mainOf(s), (Names{"c", "a", "b"}));
}

TEST_F(ScopeTest, EmptyMainStackAccessorsFailClearly) {
    Scope s;
    EXPECT_THROW(s.top(), std::runtime_error);
    EXPECT_EQ(errorOf([&] { s.top(); }), "Scope::top() error: main stack is empty");
    EXPECT_EQ(errorOf([&] { s.front(); }), "Scope::front() error: main stack is empty");
    EXPECT_EQ(errorOf([&] { s.back(); }), "Scope::back() error: main stack is empty");
    EXPECT_FALSE(s.pop());
    EXPECT_TRUE(s.empty());
}

TEST_F(ScopeTest, GetPosByNameKeepsTheStringByElementMayRename) {
    Scope s;
    s.push("arg", "int", "");
    s.push("other", "int", "");
    s.current.bindSymbols = {{"param", "arg"}};
    const std::string name = "param";
    // "param" resolves through its alias to arg at depth 1; the string overload leaves the name as
    // it was given.
    EXPECT_EQ(s.getPos(name, false), 1);
    EXPECT_EQ(name, "param");
    StackElement element("param", "int", "");
    EXPECT_EQ(s.getPos(element, false), 1);
    EXPECT_EQ(element.getName(), "arg");
    // true searches the alternate stack, which holds no arg, so nothing is found.
    EXPECT_EQ(s.getPos(std::string("arg"), true), std::nullopt);
}

TEST_F(ScopeTest, SetAltAndSetMainByName) {
    Scope s;
    for (const char* n : {"a", "b", "c"}) s.push(n, "int", "");
    // b is at depth 1, so c and then b move to the alternate stack; newSymbols does not follow
    // moves made by name.
    EXPECT_EQ(s.setAlt("b"), 1);
    EXPECT_EQ(mainOf(s), Names{"a"});
    EXPECT_EQ(altOf(s), (Names{"c", "b"}));
    EXPECT_EQ(s.current.newSymbols, (Names{"a", "b", "c"}));
    // c is at depth 1 of [c, b], so b and then c come back, and the main stack is in its first
    // order again.
    EXPECT_EQ(s.setMain("c"), 1);
    EXPECT_EQ(mainOf(s), (Names{"a", "b", "c"}));
    EXPECT_TRUE(altOf(s).empty());
}

TEST_F(ScopeTest, SetAltByPositionMovesOnlyTheNamedSlot) {
    struct Case {
        std::string name;
        int32_t depth;
        Names mainAfter;
    };
    const Case cases[] = {
        {"d", 0, {"a", "b", "c"}},
        {"c", 1, {"a", "b", "d"}},
        {"b", 2, {"a", "c", "d"}},
        {"a", 3, {"b", "c", "d"}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, since the fixture clears only around the whole test.
        testsupport::clearSharedAltStack();
        Scope s;
        for (const char* n : {"a", "b", "c", "d"}) s.push(n, "int", "");
        (*s.current.altStack)->push(StackElement("z", "", ""));
        // With the position flag only the named slot leaves, even from the middle: from [a, b, c,
        // d], b at depth 2 leaves [a, c, d]. newSymbols follows the main stack here.
        EXPECT_EQ(s.setAlt(c.name, true), c.depth) << c.name;
        EXPECT_EQ(mainOf(s), c.mainAfter) << c.name;
        EXPECT_EQ(altOf(s), (Names{"z", c.name})) << c.name;
        EXPECT_EQ(s.current.newSymbols, c.mainAfter) << c.name;

        // The same move as script: bring it to the top, then over to the alternate stack.
        testsupport::NameStackMachine machine({"a", "b", "c", "d"}, {"z"});
        // The machine replays the script on names only, and its stacks must equal the Scope's for
        // each case.
        machine.run(kav::rollToTopHex(c.depth) + "6b");
        EXPECT_EQ(machine.main, c.mainAfter) << c.name;
        EXPECT_EQ(machine.alt, altOf(s)) << c.name;
    }
}

TEST_F(ScopeTest, SetAltByPositionRefusesANameNotOnTheMainStack) {
    Scope s;
    s.push("a", "int", "");
    (*s.current.altStack)->push(StackElement("x", "", ""));
    // x is only on the alternate stack, so the call throws and nothing moves.
    EXPECT_THROW(s.setAlt("x", true), std::runtime_error);
    EXPECT_EQ(errorOf([&] { s.setAlt("x", true); }), "Scope::setAlt() error: cannot find 'x' on the main stack");
    EXPECT_EQ(mainOf(s), Names{"a"});
    EXPECT_EQ(altOf(s), Names{"x"});
    EXPECT_EQ(s.current.newSymbols, Names{"a"});
}

TEST_F(ScopeTest, FixedAreaAndRenames) {
    Scope s;
    s.setFixed(StackElement("k", "int", "1"));
    auto fixed = s.getFixed("k");
    ASSERT_TRUE(fixed);
    // getFixed returns a copy: editing it leaves the stored value at "1".
    fixed->data = {'9'};
    EXPECT_EQ(s.getFixed("k")->getData(), "1");
    s.removeFixed("k");
    EXPECT_FALSE(s.getFixed("k"));

    s.push("x", "int", "");
    s.push("y", "int", "");
    s.push("x", "int", "");
    EXPECT_TRUE(s.rename("x", "w"));  // the deepest one
    EXPECT_EQ(mainOf(s), (Names{"w", "y", "x"}));
    EXPECT_FALSE(s.rename("absent", "v"));
    EXPECT_TRUE(s.renameAtPosition(1, "v"));
    EXPECT_EQ(mainOf(s), (Names{"w", "v", "x"}));
    // Three slots allow depths 0 to 2; out-of-range depths return false rather than throwing.
    EXPECT_FALSE(s.renameAtPosition(3, "v"));
    EXPECT_FALSE(s.renameAtPosition(-1, "v"));
    // Renaming slots leaves the name list alone.
    EXPECT_EQ(s.current.newSymbols, (Names{"x", "y", "x"}));

    // Without a main stack the renames return false, while size throws.
    s.current.mainStack.reset();
    EXPECT_FALSE(s.rename("w", "u"));
    EXPECT_FALSE(s.renameAtPosition(0, "u"));
    EXPECT_THROW(s.size(), std::runtime_error);
}

TEST_F(ScopeTest, StatusTextsForward) {
    Scope s;
    s.push("m", "int", "");
    std::string text = "old", stackText = "head", expectedStack = "head";
    // text is replaced by the new and kept names, while stackText gets the same listing appended
    // that current.stackStatus appends.
    s.symbolStatus(text, stackText);
    s.current.stackStatus(expectedStack);
    EXPECT_EQ(text, "\nnew symbol:m \nkeep symbol:");
    EXPECT_EQ(stackText, expectedStack);
    std::string viaScope;
    s.stackStatus(viaScope);
    EXPECT_EQ("head" + viaScope, expectedStack);
}

TEST_F(ScopeTest, SymbolOperationsActOnTheCurrentTable) {
    Scope s;
    EXPECT_TRUE(s.defineSymbol("x", "int", "5"));
    // A second definition of the same name is refused and returns false.
    EXPECT_FALSE(s.defineSymbol("x", "int", "5"));
    EXPECT_TRUE(s.symbolExists("x"));
    EXPECT_TRUE(s.current.symbolExists("x"));
    s.markSymbolInitialized("x");
    EXPECT_TRUE(s.isSymbolInitialized("x"));

    EXPECT_TRUE(s.defineArray("a", "int", 2, true));
    EXPECT_TRUE(s.isArraySymbol("a"));
    ASSERT_TRUE(s.getArrayInfo("a"));
    EXPECT_EQ(s.getArrayInfo("a")->size, 2u);
    EXPECT_EQ(s.getArrayElementLabel("a", 1), "a[0x51]");
    s.push(s.getArrayElementLabel("a", 0), "int", "");
    s.push(s.getArrayElementLabel("a", 1), "int", "");
    // Element 0 lies at depth 1, under element 1.
    EXPECT_EQ(s.getArrayElementPos("a", 0), 1);

    kav::CompoundTypeInfo info;
    info.name = "c";
    info.fields.emplace_back("owner", "hex20", 20, false, 0);
    EXPECT_TRUE(s.defineCompoundType(info));
    EXPECT_TRUE(s.isCompoundTypeSymbol("c"));
    EXPECT_EQ(s.getCompoundTypeInfo("c")->fields.size(), 1u);
    EXPECT_FALSE(s.isCompoundTypeSplitted("c"));
    s.markCompoundTypeSplitted("c");
    EXPECT_TRUE(s.isCompoundTypeSplitted("c"));

    EXPECT_TRUE(s.renameSymbolEntry("x", "y"));
    EXPECT_TRUE(s.renameArraySymbol("a", "b"));
    EXPECT_TRUE(s.renameCompoundSymbol("c", "d"));
    // A plain symbol is not a compound, so this rename returns false.
    EXPECT_FALSE(s.renameCompoundSymbol("y", "z"));
    // Renaming the array renames its element slots as well.
    EXPECT_EQ(mainOf(s), (Names{"b[0x00]", "b[0x51]"}));
    s.defineSymbol("b.f", "int", "");
    // Every entry starting with "b" changes, the slots and "b.f" alike; the compound, already
    // renamed to d, is untouched.
    s.renameEntriesByPrefix("b", "e");
    EXPECT_EQ(mainOf(s), (Names{"e[0x00]", "e[0x51]"}));
    EXPECT_TRUE(s.symbolExists("e.f"));
    EXPECT_TRUE(s.isArraySymbol("e"));
    EXPECT_TRUE(s.isCompoundTypeSymbol("d"));
    EXPECT_TRUE(s.isSymbolInitialized("y"));  // the flag moved with the record
}
