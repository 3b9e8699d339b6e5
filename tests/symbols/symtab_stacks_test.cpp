/*
 * Tests the symbol table's three stacks against name-only models. Each table gets its own main and
 * fixed stacks, while altStack points at the static s_sharedAltStackPtr, so every table works on
 * one alternate stack and table-driven cases clear it before each case. A slot costs 32 plus its
 * data bytes in a stack's combined size, and each stack has its own budget of 1000000. Name moves,
 * picks, rolls and drops are also replayed as script through NameStackMachine, and the resulting
 * names must match the table's.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "symbols/symtab.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"
#include "support/error_of.h"

using kav::OpStack;
using kav::StackElement;
using kav::SymbolTable;
using testsupport::NameStackMachine;
using testsupport::slotNames;
using Names = std::vector<std::string>;

namespace {

using testsupport::errorOf;

// Data is empty, so each slot costs exactly 32 in a stack's combined size.
StackElement slot(const std::string& name, const std::string& data = "") { return StackElement(name, "int", data); }

// Pushes straight onto the given stack, so newSymbols is untouched. The last name ends up on top.
void fill(OpStack& stack, const Names& bottomFirst) {
    for (const auto& name : bottomFirst) stack.push(slot(name));
}

// Slots pushed through the table, so they are also recorded in newSymbols.
void fillMain(SymbolTable& table, const Names& bottomFirst) {
    for (const auto& name : bottomFirst) table.push(slot(name));
}

// altStack is a pointer to the shared shared_ptr, so two dereferences reach the stack itself.
OpStack& alt(SymbolTable& table) { return **table.altStack; }

uint64_t costOf(const Names& names) { return names.size() * 32u; }

// Everything a failed operation must leave as it was.
struct State {
    Names main, alt, fixed, newSymbols;
    uint32_t mainSize = 0, altSize = 0, fixedSize = 0;
};

State stateOf(SymbolTable& table) {
    return {slotNames(*table.mainStack),
            slotNames(alt(table)),
            slotNames(*table.fixedStack),
            table.newSymbols,
            table.mainStack->getCombinedStackSize(),
            alt(table).getCombinedStackSize(),
            table.fixedStack->getCombinedStackSize()};
}

void expectSameState(const State& a, const State& b, const std::string& what) {
    EXPECT_EQ(a.main, b.main) << what;
    EXPECT_EQ(a.alt, b.alt) << what;
    EXPECT_EQ(a.fixed, b.fixed) << what;
    EXPECT_EQ(a.newSymbols, b.newSymbols) << what;
    EXPECT_EQ(a.mainSize, b.mainSize) << what;
    EXPECT_EQ(a.altSize, b.altSize) << what;
    EXPECT_EQ(a.fixedSize, b.fixedSize) << what;
}

class SymbolTableStacks : public testsupport::SharedAltStackTest {};

}  // namespace

// ----- construction ---------------------------------------------------------------------------

TEST_F(SymbolTableStacks, NewTablesOwnTheirStacksAndShareTheAlternateStack) {
    SymbolTable a;
    SymbolTable b;
    ASSERT_TRUE(a.mainStack && a.fixedStack && b.mainStack && b.fixedStack);
    EXPECT_NE(a.mainStack, b.mainStack);
    EXPECT_NE(a.fixedStack, b.fixedStack);
    EXPECT_NE(a.mainStack, a.fixedStack);
    EXPECT_EQ(a.altStack, &SymbolTable::s_sharedAltStackPtr);
    EXPECT_EQ(b.altStack, &SymbolTable::s_sharedAltStackPtr);
    ASSERT_TRUE(*a.altStack);
    // The three stacks are distinct objects, and each is created empty with a budget of 1000000.
    for (OpStack* s : {a.mainStack.get(), a.fixedStack.get(), a.altStack->get()}) {
        EXPECT_EQ(s->getMaxStackSize(), 1000000u);
        EXPECT_TRUE(s->empty());
    }
    EXPECT_TRUE(a.newSymbols.empty() && a.keepSymbols.empty() && a.bindSymbols.empty() && a.symbols.empty());
    EXPECT_TRUE(a.altStackSnapshots.empty() && a.altSizeSnapshots.empty() && a.mainSizeSnapshots.empty());

    a.setAlt(std::string("nothing"));  // empty main stack: moves nothing
    alt(a).push(slot("shared"));
    // The slot pushed through a's alternate stack is visible from b, because both point at the
    // same static pointer.
    EXPECT_EQ(slotNames(alt(b)), Names{"shared"});
}

TEST_F(SymbolTableStacks, SharedAlternateStackIsRecreatedWhenMissing) {
    // The shared stack is saved here and restored at the end, because this test resets it on
    // purpose.
    const auto saved = SymbolTable::s_sharedAltStackPtr;
    // Form 0 constructs a table, form 1 copy-constructs one, and form 2 copy-assigns one. Each
    // must recreate the shared stack when the static pointer is empty.
    for (int form = 0; form < 3; ++form) {
        SymbolTable source;
        SymbolTable::s_sharedAltStackPtr.reset();
        if (form == 0) {
            SymbolTable fresh;
        } else if (form == 1) {
            SymbolTable copy(source);
        } else {
            SymbolTable target;
            // Constructing target recreated the stack, so it is reset again and only the
            // assignment can bring it back.
            SymbolTable::s_sharedAltStackPtr.reset();
            target = source;
        }
        ASSERT_TRUE(SymbolTable::s_sharedAltStackPtr) << form;
        EXPECT_EQ(SymbolTable::s_sharedAltStackPtr->getMaxStackSize(), 1000000u) << form;
    }
    SymbolTable::s_sharedAltStackPtr = saved;
}

// ----- push and pop ---------------------------------------------------------------------------

TEST_F(SymbolTableStacks, PushRecordsTheNameAndPopForgetsTheLastEntry) {
    SymbolTable t;
    // Covers all three push overloads: a StackElement, three strings, and three byte vectors.
    t.push(StackElement("a", "int", "\x05"));
    t.push(std::string("b"), std::string("bool"), std::string("\x01"));
    t.push(std::vector<uint8_t>{'a'}, std::vector<uint8_t>{'h'}, std::vector<uint8_t>{0x00, 0x07});
    t.newSymbols.push_back("tail");
    EXPECT_EQ(slotNames(*t.mainStack), (Names{"a", "b", "a"}));
    EXPECT_EQ(t.newSymbols, (Names{"a", "b", "a", "tail"}));
    // Worked cost: three slots at 32 each, plus data of 1, 1 and 2 bytes, gives 100.
    EXPECT_EQ(t.mainStack->getCombinedStackSize(), 32u * 3 + 1 + 1 + 2);
    EXPECT_EQ(t.mainStack->at(1).getType(), "bool");
    // at(0) is the top slot, which is the one pushed last.
    EXPECT_EQ(t.mainStack->at(0).data, (std::vector<uint8_t>{0x00, 0x07}));

    // The later of the two "a" entries goes; "tail" after it moves down.
    const auto top = t.pop();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->getName(), "a");
    EXPECT_EQ(top->data, (std::vector<uint8_t>{0x00, 0x07}));
    EXPECT_EQ(t.newSymbols, (Names{"a", "b", "tail"}));
    EXPECT_EQ(slotNames(*t.mainStack), (Names{"a", "b"}));
    EXPECT_EQ(t.mainStack->getCombinedStackSize(), 32u * 2 + 2);

    // A slot whose name is not listed: only the stack changes.
    t.mainStack->push(slot("unlisted"));
    ASSERT_TRUE(t.pop());
    EXPECT_EQ(t.newSymbols, (Names{"a", "b", "tail"}));
    EXPECT_EQ(slotNames(*t.mainStack), (Names{"a", "b"}));
}

TEST_F(SymbolTableStacks, PopOnAnEmptyMainStackReturnsNothingAndChangesNothing) {
    SymbolTable t;
    t.newSymbols = {"x", "y"};
    alt(t).push(slot("kept"));
    const State before = stateOf(t);
    std::string log = "untouched";
    // The log pointer is left unwritten when there is nothing to pop.
    EXPECT_FALSE(t.pop(&log).has_value());
    EXPECT_EQ(log, "untouched");
    expectSameState(stateOf(t), before, "pop on empty");
}

TEST_F(SymbolTableStacks, GetElementAtOffsetCopiesOrFails) {
    SymbolTable t;
    fillMain(t, {"a", "b"});
    // Offsets count from the top, so offset 1 on {a, b} is a. The result is a copy, which is why
    // renaming it leaves the stack alone.
    StackElement copy = t.getElementAtOffset(1);
    EXPECT_EQ(copy.getName(), "a");
    copy.name = {'z'};
    EXPECT_EQ(t.mainStack->at(1).getName(), "a");
    EXPECT_EQ(errorOf([&] { t.getElementAtOffset(2); }), "Invalid argument - index out of range.");
    // Negative offsets and offsets at or past the size fail with the same message.
    EXPECT_EQ(errorOf([&] { t.getElementAtOffset(-1); }), "Invalid argument - index out of range.");
}

// ----- positions ------------------------------------------------------------------------------

TEST_F(SymbolTableStacks, GetPosTable) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // depth counts from the top of the chosen stack, with 0 for the top. nameAfter is what the
    // element overload leaves in the element after applying the aliases.
    struct Case {
        const char* what;
        Names main;  // bottom first
        Names alt;
        Pairs aliases;
        std::string query;
        bool alternate;
        std::optional<int64_t> depth;
        std::string nameAfter;  // the element's name after the lookup
    };
    const Case cases[] = {
        {"top of main", {"a", "b", "c"}, {}, {}, "c", false, 0, "c"},
        {"bottom of main", {"a", "b", "c"}, {}, {}, "a", false, 2, "a"},
        {"absent name", {"a", "b"}, {}, {}, "q", false, std::nullopt, "q"},
        {"empty main stack", {}, {"a"}, {}, "a", false, std::nullopt, "a"},
        {"duplicates: the shallower wins", {"d", "x", "d", "y"}, {}, {}, "d", false, 1, "d"},
        {"on the alternate stack", {"a"}, {"v", "w"}, {}, "v", true, 1, "v"},
        {"main-only name not on the alternate stack", {"a"}, {"v"}, {}, "a", true, std::nullopt, "a"},
        {"empty alternate stack", {"a"}, {}, {}, "a", true, std::nullopt, "a"},
        {"alias", {"arg", "other"}, {}, {{"param", "arg"}}, "param", false, 1, "arg"},
        {"aliases chain in list order", {"a", "b", "p"}, {}, {{"p", "a"}, {"a", "b"}}, "p", false, 1, "b"},
        {"reversed pairs do not chain", {"a", "b", "p"}, {}, {{"a", "b"}, {"p", "a"}}, "p", false, 2, "a"},
        {"alias to an absent slot", {"p"}, {}, {{"p", "gone"}}, "p", false, std::nullopt, "gone"},
        {"alias applies on the alternate stack", {}, {"t"}, {{"s", "t"}}, "s", true, 0, "t"},
        {"case matters", {"A"}, {}, {}, "a", false, std::nullopt, "a"},
    };
    for (const auto& c : cases) {
        // The alternate stack is shared by every table, so it is emptied before each case;
        // otherwise earlier cases' slots would remain on it.
        testsupport::clearSharedAltStack();
        SymbolTable t;
        fillMain(t, c.main);
        fill(alt(t), c.alt);
        t.bindSymbols = c.aliases;
        const State before = stateOf(t);

        // Passed by reference, the element takes the name the aliases rewrite it to, while its
        // type stays as given.
        StackElement element(c.query, "ty", "da");
        EXPECT_EQ(t.getPos(element, c.alternate), c.depth) << c.what;
        EXPECT_EQ(element.getName(), c.nameAfter) << c.what;
        EXPECT_EQ(element.getType(), "ty") << c.what;

        // The string overload must find the same depth without changing its argument.
        const std::string name = c.query;
        EXPECT_EQ(t.getPos(name, c.alternate), c.depth) << c.what;
        EXPECT_EQ(name, c.query) << c.what;
        expectSameState(stateOf(t), before, c.what);
        EXPECT_EQ(t.bindSymbols, c.aliases) << c.what;
    }
}

TEST_F(SymbolTableStacks, GetPosOnAMissingStackNamesTheRewrittenElement) {
    SymbolTable t;
    t.bindSymbols = {{"p", "q"}};
    t.mainStack.reset();
    EXPECT_EQ(errorOf([&] { t.getPos(std::string("p"), false); }),
              "SymbolTable::getPos() error: Main stack pointer is null. Cannot find position for element: q");
    EXPECT_THROW(t.getPos(std::string("p"), false), std::runtime_error);

    std::shared_ptr<OpStack> none;
    SymbolTable u;
    // altStack points at an empty shared_ptr, so only look-ups on the alternate stack fail. The
    // main-stack look-up below just finds nothing.
    u.altStack = &none;
    EXPECT_EQ(errorOf([&] { u.getPos(std::string("x"), true); }),
              "SymbolTable::getPos() error: Alternative stack pointer is null. Cannot find position for element: x");
    EXPECT_EQ(u.getPos(std::string("x"), false), std::nullopt);
}

// ----- moves between the stacks ---------------------------------------------------------------

TEST_F(SymbolTableStacks, MovesByNameTable) {
    // result is the depth of the name on the source stack, or the source's size when the name is
    // absent. Worked example: alternate {z, v, y, x} has v at depth 2, so setMain moves x, y and v
    // in that order.
    struct Case {
        const char* what;
        bool toAlt;  // setAlt, else setMain
        Names main, alt;
        std::string name;
        int32_t result;
        Names mainAfter, altAfter;
    };
    const Case cases[] = {
        // Alternate stack from the top x, y, v, z is {z, v, y, x} bottom first.
        {"setMain of a buried name", false, {"m"}, {"z", "v", "y", "x"}, "v", 2, {"m", "x", "y", "v"}, {"z"}},
        {"setMain of an absent name moves everything", false, {"m"}, {"z", "v", "y", "x"}, "w", 4,
         {"m", "x", "y", "v", "z"}, {}},
        {"setMain of the top", false, {"m"}, {"z", "v"}, "v", 0, {"m", "v"}, {"z"}},
        {"setMain from an empty alternate stack", false, {"m"}, {}, "v", 0, {"m"}, {}},
        {"setMain stops at the shallowest duplicate", false, {}, {"d", "e", "d"}, "d", 0, {"d"}, {"d", "e"}},
        {"setAlt of the top", true, {"a", "b"}, {"q"}, "b", 0, {"a"}, {"q", "b"}},
        {"setAlt of a buried name", true, {"a", "b", "c", "d"}, {"q"}, "b", 2, {"a"}, {"q", "d", "c", "b"}},
        {"setAlt of an absent name moves everything", true, {"a", "b"}, {}, "zz", 2, {}, {"b", "a"}},
        {"setAlt from an empty main stack", true, {}, {"q"}, "a", 0, {}, {"q"}},
    };
    for (const auto& c : cases) {
        testsupport::clearSharedAltStack();
        SymbolTable t;
        fillMain(t, c.main);
        fill(alt(t), c.alt);
        const Names newBefore = t.newSymbols;

        const int32_t result = c.toAlt ? t.setAlt(c.name) : t.setMain(c.name);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(slotNames(*t.mainStack), c.mainAfter) << c.what;
        EXPECT_EQ(slotNames(alt(t)), c.altAfter) << c.what;
        // Moving slots between stacks never adds to or removes from newSymbols.
        EXPECT_EQ(t.newSymbols, newBefore) << c.what;
        EXPECT_EQ(t.mainStack->getCombinedStackSize(), costOf(c.mainAfter)) << c.what;
        EXPECT_EQ(alt(t).getCombinedStackSize(), costOf(c.altAfter)) << c.what;

        // The moves are result + 1 single-slot transfers (or all of them when the name is absent):
        // replaying them as script gives the same two stacks.
        const size_t sourceSize = c.toAlt ? c.main.size() : c.alt.size();
        // A found name moves result + 1 slots. An absent name has result equal to the source size,
        // and min caps it there; an empty source gives min(0, 1) = 0.
        const size_t moves = std::min(sourceSize, static_cast<size_t>(result) + 1);
        std::string script;
        // Each single-slot transfer is one script code, with a different code for each direction.
        for (size_t i = 0; i < moves; ++i) script += c.toAlt ? "6b" : "6c";
        NameStackMachine machine(c.main, c.alt);
        machine.run(script);
        EXPECT_EQ(machine.main, c.mainAfter) << c.what;
        EXPECT_EQ(machine.alt, c.altAfter) << c.what;
    }
}

TEST_F(SymbolTableStacks, MovesByCountTable) {
    struct Case {
        bool toAlt;
        int32_t count;
        Names mainAfter, altAfter;
    };
    // Starting from main {a, b, c} and alternate {x, y}.
    const Case cases[] = {
        {true, 0, {"a", "b", "c"}, {"x", "y"}},
        {true, -3, {"a", "b", "c"}, {"x", "y"}},
        {true, 2, {"a"}, {"x", "y", "c", "b"}},
        {true, 9, {}, {"x", "y", "c", "b", "a"}},
        {false, 1, {"a", "b", "c", "y"}, {"x"}},
        {false, 5, {"a", "b", "c", "y", "x"}, {}},
        {false, -1, {"a", "b", "c"}, {"x", "y"}},
    };
    for (const auto& c : cases) {
        testsupport::clearSharedAltStack();
        SymbolTable t;
        fillMain(t, {"a", "b", "c"});
        fill(alt(t), {"x", "y"});
        if (c.toAlt) {
            // This passes an int32_t, so it picks the count overload rather than the by-name one.
            t.setAlt(c.count);
        } else {
            t.setMain(c.count);
        }
        const std::string what = std::string(c.toAlt ? "setAlt(" : "setMain(") + std::to_string(c.count) + ")";
        EXPECT_EQ(slotNames(*t.mainStack), c.mainAfter) << what;
        EXPECT_EQ(slotNames(alt(t)), c.altAfter) << what;
        EXPECT_EQ(t.newSymbols, (Names{"a", "b", "c"})) << what;
    }
}

// ----- fixed area -----------------------------------------------------------------------------

TEST_F(SymbolTableStacks, FixedAreaReplacesTheDeepestAndReadsTheShallowest) {
    SymbolTable t;
    // setFixed writes only the fixed stack; the main stack and newSymbols stay empty.
    t.setFixed(StackElement("k", "int", "1"));
    t.setFixed(StackElement("j", "int", "2"));
    EXPECT_EQ(slotNames(*t.fixedStack), (Names{"k", "j"}));
    EXPECT_TRUE(t.mainStack->empty());
    EXPECT_TRUE(t.newSymbols.empty());

    // Replacing "k" erases it and puts the new value on top.
    t.setFixed(StackElement("k", "int", "3"));
    EXPECT_EQ(slotNames(*t.fixedStack), (Names{"j", "k"}));
    ASSERT_TRUE(t.getFixed("k"));
    EXPECT_EQ(t.getFixed("k")->getData(), "3");
    // Two slots, each costing 32 plus one data byte.
    EXPECT_EQ(t.fixedStack->getCombinedStackSize(), 2u * 33);

    // With duplicates (only possible by pushing directly) setFixed drops the deepest one, while
    // getFixed and removeFixed use the shallowest.
    t.fixedStack->push(StackElement("k", "int", "4"));
    EXPECT_EQ(t.getFixed("k")->getData(), "4");
    // Trace: the fixed stack is {j, k3, k4}. setFixed drops the deepest k (k3) and pushes k5 on
    // top, giving {j, k4, k5}.
    t.setFixed(StackElement("k", "int", "5"));
    EXPECT_EQ(slotNames(*t.fixedStack), (Names{"j", "k", "k"}));
    EXPECT_EQ(t.fixedStack->at(1).getData(), "4");
    EXPECT_EQ(t.fixedStack->at(0).getData(), "5");
    // Removes the shallowest k, which is k5, leaving k4.
    t.removeFixed("k");
    EXPECT_EQ(slotNames(*t.fixedStack), (Names{"j", "k"}));
    EXPECT_EQ(t.getFixed("k")->getData(), "4");

    // A copy is handed out.
    auto copy = t.getFixed("j");
    // getFixed hands out a copy, so changing it leaves the stored slot as it was.
    copy->data = {'x'};
    EXPECT_EQ(t.getFixed("j")->getData(), "2");

    EXPECT_FALSE(t.getFixed("absent"));
    t.removeFixed("absent");
    EXPECT_EQ(slotNames(*t.fixedStack), (Names{"j", "k"}));
}

TEST_F(SymbolTableStacks, MissingFixedAreaReadsAsEmptyAndIsCreatedOnSet) {
    SymbolTable t;
    t.fixedStack.reset();
    EXPECT_FALSE(t.getFixed("k"));
    // Neither reading nor removing creates the missing fixed stack; only setFixed does, with the
    // usual budget.
    t.removeFixed("k");
    EXPECT_FALSE(t.fixedStack);
    t.setFixed(StackElement("k", "int", "1"));
    ASSERT_TRUE(t.fixedStack);
    EXPECT_EQ(t.fixedStack->getMaxStackSize(), 1000000u);
    EXPECT_EQ(slotNames(*t.fixedStack), Names{"k"});
}

// ----- aliases --------------------------------------------------------------------------------

TEST_F(SymbolTableStacks, RemoveBindSymbolDropsEveryPairOfTheAlias) {
    SymbolTable t;
    t.bindSymbols = {{"p", "a"}, {"q", "b"}, {"p", "c"}, {"r", "p"}};
    // Every pair whose alias is p goes. {r, p}, which has p only as its target, stays.
    t.removeBindSymbol("p");
    EXPECT_EQ(t.bindSymbols, (std::vector<std::pair<std::string, std::string>>{{"q", "b"}, {"r", "p"}}));
    t.removeBindSymbol("zz");
    EXPECT_EQ(t.bindSymbols.size(), 2u);
    t.clearBindSymbols();
    EXPECT_TRUE(t.bindSymbols.empty());
}

// A saved table keeps the aliases it was copied with while the current one drops some; a look-up
// after a removal finds what the remaining pairs, in list order, make of the name; the change count
// tells every change and no copy apart from its original.
TEST_F(SymbolTableStacks, AliasesOfACopyStayWhenTheOriginalDropsSome) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    SymbolTable t;
    // Depths from the top: q.ps[0x00].y 0, q.x 1, c 2, b 3, a 4.
    fillMain(t, {"a", "b", "c", "q.x", "q.ps[0x00].y"});
    t.bindSymbols = {{"p", "a"}, {"a", "b"}, {"r.x", "q.x"}, {"r.ps[0x00].y", "q.ps[0x00].y"}, {"p", "c"}};
    const uint64_t first = t.bindSymbols.changeCount();
    SymbolTable saved(t);
    EXPECT_EQ(saved.bindSymbols.changeCount(), first);
    // Pairs are applied in list order to the current name: {p, a} gives a, {a, b} then gives b,
    // and {p, c} no longer matches, so the result is b at depth 3.
    EXPECT_EQ(t.getPos(std::string("p"), false), 3);  // p -> a -> b: the second pair of p comes after a's
    t.removeBindSymbol("a");
    EXPECT_NE(t.bindSymbols.changeCount(), first);
    // With a's pairs gone, {p, c} still does not match a, so p resolves to a at depth 4.
    EXPECT_EQ(t.getPos(std::string("p"), false), 4);  // p -> a, which no pair rewrites now
    EXPECT_EQ(saved.getPos(std::string("p"), false), 3);
    // The copy kept its own pairs, and its change count stays at the value copied from the
    // original.
    EXPECT_EQ(saved.bindSymbols.changeCount(), first);
    EXPECT_EQ(saved.bindSymbols, (Pairs{{"p", "a"}, {"a", "b"}, {"r.x", "q.x"}, {"r.ps[0x00].y", "q.ps[0x00].y"},
                                        {"p", "c"}}));
    Pairs prefixed;
    // Visits pairs whose alias starts with "r.", in alias order, so r.ps... comes before r.x.
    // Returning false lets the walk go on to the next pair.
    t.bindSymbols.forEachWithPrefix("r.", [&](const auto& pair) {
        prefixed.push_back(pair);
        return false;
    });
    EXPECT_EQ(prefixed, (Pairs{{"r.ps[0x00].y", "q.ps[0x00].y"}, {"r.x", "q.x"}}));
    // r.ps[0x00].y is rewritten to q.ps[0x00].y, which is the top slot.
    EXPECT_EQ(t.getPos(std::string("r.ps[0x00].y"), false), 0);
    const uint64_t beforeMove = t.bindSymbols.changeCount();
    kav::AliasPairs moved = std::move(t.bindSymbols);
    EXPECT_EQ(moved.changeCount(), beforeMove);
    // A move keeps the count with the destination and leaves the source with a different one.
    EXPECT_NE(t.bindSymbols.changeCount(), beforeMove);
}

// ----- depth-checked operations ---------------------------------------------------------------

TEST_F(SymbolTableStacks, PickRollDropTable) {
    enum Op { Pick, Roll, Drop };
    struct Case {
        Op op;
        Names main;
        int32_t depth;
        Names after;        // when it succeeds
        std::string error;  // when it fails
    };
    // pick copies the slot at the given depth to the top, roll moves it to the top, and dropAt
    // removes it. Depth counts from the top. Emptiness is checked before the offset, so dropAt(-1)
    // on an empty stack reports insufficient elements.
    const Case cases[] = {
        {Pick, {"a", "b", "c"}, 0, {"a", "b", "c", "c"}, ""},
        {Pick, {"a", "b", "c"}, 2, {"a", "b", "c", "a"}, ""},
        {Roll, {"a", "b", "c"}, 0, {"a", "b", "c"}, ""},
        {Roll, {"a", "b", "c"}, 1, {"a", "c", "b"}, ""},
        {Roll, {"a", "b", "c", "d"}, 3, {"b", "c", "d", "a"}, ""},
        {Drop, {"a", "b", "c"}, 0, {"a", "b"}, ""},
        {Drop, {"a", "b", "c"}, 1, {"a", "c"}, ""},
        {Drop, {"a", "b", "c"}, 2, {"b", "c"}, ""},
        {Pick, {}, 0, {}, "Stack operation error (PICK): insufficient stack elements"},
        {Roll, {}, 0, {}, "Stack operation error (ROLL): insufficient stack elements"},
        {Drop, {}, 0, {}, "Stack operation error (dropAt): insufficient stack elements"},
        {Drop, {}, -1, {}, "Stack operation error (dropAt): insufficient stack elements"},
        {Pick, {"a", "b"}, 2, {}, "Stack operation error (PICK): invalid offset"},
        {Roll, {"a", "b"}, 2, {}, "Stack operation error (ROLL): invalid offset"},
        {Drop, {"a", "b"}, 2, {}, "Stack operation error (dropAt): invalid offset"},
        {Pick, {"a", "b"}, -1, {}, "Stack operation error (PICK): invalid offset"},
        {Roll, {"a", "b"}, -5, {}, "Stack operation error (ROLL): invalid offset"},
        {Drop, {"a", "b"}, -1, {}, "Stack operation error (dropAt): invalid offset"},
    };
    const char* opNames[] = {"pick", "roll", "dropAt"};
    for (const auto& c : cases) {
        SymbolTable t;
        fillMain(t, c.main);
        // An extra name not on the stack shows that none of these operations touches newSymbols;
        // pick in particular does not record the copied name.
        t.newSymbols.push_back("extra");
        const State before = stateOf(t);
        const std::string what = std::string(opNames[c.op]) + "(" + std::to_string(c.depth) + ") on " +
                                 std::to_string(c.main.size()) + " slots";
        auto run = [&] {
            if (c.op == Pick) t.pick(c.depth);
            if (c.op == Roll) t.roll(c.depth);
            if (c.op == Drop) t.dropAt(c.depth);
        };
        if (!c.error.empty()) {
            EXPECT_THROW(run(), std::invalid_argument) << what;
            EXPECT_EQ(errorOf(run), c.error) << what;
            // A failed operation throws invalid_argument and leaves stacks, sizes and newSymbols
            // exactly as before.
            expectSameState(stateOf(t), before, what);
            continue;
        }
        run();
        EXPECT_EQ(slotNames(*t.mainStack), c.after) << what;
        EXPECT_EQ(t.newSymbols, before.newSymbols) << what;
        EXPECT_EQ(t.mainStack->getCombinedStackSize(), costOf(c.after)) << what;

        // The model agrees with the script the helpers emit for the same operation.
        const std::string script = c.op == Pick   ? kav::numberToScriptHex(c.depth) + "79"
                                   : c.op == Roll ? kav::rollToTopHex(c.depth)
                                                  : kav::rollDropHex(c.depth);
        NameStackMachine machine(c.main);
        machine.run(script);
        EXPECT_EQ(machine.main, c.after) << what << " script " << script;
    }
}

TEST_F(SymbolTableStacks, PerformStackOperationUsesTheGivenName) {
    SymbolTable t;
    // The given name appears only in the error messages. The boolean chooses roll when true and
    // pick when false, as the steps below show.
    EXPECT_EQ(errorOf([&] { t.performStackOperation(0, true, "MYOP"); }),
              "Stack operation error (MYOP): insufficient stack elements");
    fillMain(t, {"a", "b"});
    EXPECT_EQ(errorOf([&] { t.performStackOperation(3, false, "MYOP"); }), "Stack operation error (MYOP): invalid offset");
    t.performStackOperation(0, true, "X");
    EXPECT_EQ(slotNames(*t.mainStack), (Names{"a", "b"}));
    t.performStackOperation(0, false, "X");
    EXPECT_EQ(slotNames(*t.mainStack), (Names{"a", "b", "b"}));
    // On {a, b, b}, rolling depth 2 brings a to the top: {b, b, a}.
    t.performStackOperation(2, true, "X");
    EXPECT_EQ(slotNames(*t.mainStack), (Names{"b", "b", "a"}));
    t.performStackOperation(1, false, "X");
    EXPECT_EQ(slotNames(*t.mainStack), (Names{"b", "b", "a", "b"}));
}

TEST_F(SymbolTableStacks, PickKeepsTypeAndDataOfTheCopiedSlot) {
    SymbolTable t;
    t.push(StackElement("v", "hex", "\xaa\xbb"));
    t.push(StackElement("w", "int", ""));
    t.pick(1);
    EXPECT_EQ(t.mainStack->at(0).getType(), "hex");
    EXPECT_EQ(t.mainStack->at(0).getData(), "\xaa\xbb");
    // Three slots at 32 each, plus two data bytes in v and two in its copy.
    EXPECT_EQ(t.mainStack->getCombinedStackSize(), 32u * 3 + 4);
    t.roll(2);
    EXPECT_EQ(slotNames(*t.mainStack), (Names{"w", "v", "v"}));
    // roll only reorders slots, so the combined size is the same.
    EXPECT_EQ(t.mainStack->getCombinedStackSize(), 32u * 3 + 4);
}

// ----- copying --------------------------------------------------------------------------------

TEST_F(SymbolTableStacks, CopyConstructorCopiesStacksListsAndRecordsButNotSnapshots) {
    SymbolTable source;
    source.push(StackElement("a", "int", "12"));
    source.push(StackElement("b", "int", ""));
    source.setFixed(StackElement("f", "int", "777"));
    source.keepSymbols = {"k"};
    source.bindSymbols = {{"p", "a"}};
    source.symbols.push_back({"a", kav::SymbolInfo{}});
    source.altStackSnapshots.push_back({slot("snap")});
    source.altSizeSnapshots.push_back(7);
    source.mainSizeSnapshots.push_back(8);
    alt(source).push(slot("shared"));
    // A recorded size that does not match the slots: the copy counts its own slots.
    source.mainStack->setCombinedStackSize(5);

    SymbolTable copy(source);
    EXPECT_NE(copy.mainStack, source.mainStack);
    EXPECT_NE(copy.fixedStack, source.fixedStack);
    EXPECT_EQ(copy.altStack, &SymbolTable::s_sharedAltStackPtr);
    EXPECT_EQ(slotNames(*copy.mainStack), (Names{"a", "b"}));
    EXPECT_EQ(copy.mainStack->at(1).getData(), "12");
    // Two slots at 32 each, plus "12"'s two bytes, whatever size the source had recorded.
    EXPECT_EQ(copy.mainStack->getCombinedStackSize(), 32u * 2 + 2);
    EXPECT_EQ(copy.mainStack->getMaxStackSize(), 1000000u);
    EXPECT_EQ(slotNames(*copy.fixedStack), Names{"f"});
    // One slot at 32, plus three data bytes.
    EXPECT_EQ(copy.fixedStack->getCombinedStackSize(), 35u);
    EXPECT_EQ(copy.newSymbols, (Names{"a", "b"}));
    EXPECT_EQ(copy.keepSymbols, Names{"k"});
    EXPECT_EQ(copy.bindSymbols, source.bindSymbols);
    ASSERT_EQ(copy.symbols.size(), 1u);
    EXPECT_EQ(copy.symbols[0].first, "a");
    EXPECT_TRUE(copy.altStackSnapshots.empty());
    EXPECT_TRUE(copy.altSizeSnapshots.empty());
    EXPECT_TRUE(copy.mainSizeSnapshots.empty());

    // The copy is independent, except for the shared alternate stack.
    copy.pop();
    copy.setFixed(StackElement("g", "", ""));
    EXPECT_EQ(slotNames(*source.mainStack), (Names{"a", "b"}));
    EXPECT_EQ(slotNames(*source.fixedStack), Names{"f"});
    EXPECT_EQ(source.newSymbols, (Names{"a", "b"}));
    // After the pop, the copy's main stack is {a}. Moving a goes onto the shared stack, so source
    // sees it while source's own main stack stays {a, b}.
    copy.setAlt(std::string("a"));
    EXPECT_EQ(slotNames(alt(source)), (Names{"shared", "a"}));
    EXPECT_EQ(slotNames(*source.mainStack), (Names{"a", "b"}));
}

TEST_F(SymbolTableStacks, AssignmentReplacesStacksAndListsButKeepsSnapshotsAndAltPointer) {
    SymbolTable source;
    fillMain(source, {"x", "y", "z"});
    source.setFixed(StackElement("f", "", "ab"));
    source.keepSymbols = {"k1", "k2"};
    source.bindSymbols = {{"p", "x"}};
    source.symbols.push_back({"x", kav::SymbolInfo{}});
    source.altStackSnapshots.push_back({slot("source-snap")});

    SymbolTable target;
    fillMain(target, {"old"});
    target.setFixed(StackElement("oldfixed", "", ""));
    target.altStackSnapshots.push_back({slot("s1"), slot("s2")});
    target.altSizeSnapshots = {64};
    target.mainSizeSnapshots = {96, 32};
    std::shared_ptr<OpStack> elsewhere = std::make_shared<OpStack>(10u);
    target.altStack = &elsewhere;

    target = source;
    EXPECT_NE(target.mainStack, source.mainStack);
    EXPECT_EQ(slotNames(*target.mainStack), (Names{"x", "y", "z"}));
    EXPECT_EQ(target.mainStack->getCombinedStackSize(), 96u);
    EXPECT_EQ(slotNames(*target.fixedStack), Names{"f"});
    // 32 for the slot plus the two bytes of "ab".
    EXPECT_EQ(target.fixedStack->getCombinedStackSize(), 34u);
    EXPECT_EQ(target.newSymbols, (Names{"x", "y", "z"}));
    EXPECT_EQ(target.keepSymbols, (Names{"k1", "k2"}));
    EXPECT_EQ(target.bindSymbols, source.bindSymbols);
    EXPECT_EQ(target.symbols.size(), 1u);
    // Assignment keeps the target's own altStack pointer and its three snapshot lists, instead of
    // taking them from the source.
    EXPECT_EQ(target.altStack, &elsewhere);
    ASSERT_EQ(target.altStackSnapshots.size(), 1u);
    EXPECT_EQ(target.altStackSnapshots[0].size(), 2u);
    EXPECT_EQ(target.altSizeSnapshots, std::deque<uint32_t>{64});
    EXPECT_EQ(target.mainSizeSnapshots, (std::deque<uint32_t>{96, 32}));

    target.pop();
    EXPECT_EQ(slotNames(*source.mainStack), (Names{"x", "y", "z"}));
}

TEST_F(SymbolTableStacks, SelfAssignmentChangesNothing) {
    SymbolTable t;
    fillMain(t, {"a", "b"});
    t.mainSizeSnapshots = {1};
    const auto mainBefore = t.mainStack;
    const State before = stateOf(t);
    SymbolTable& same = t;
    t = same;
    // The same main stack object is kept, not replaced by a copy.
    EXPECT_EQ(t.mainStack, mainBefore);
    expectSameState(stateOf(t), before, "self-assignment");
    EXPECT_EQ(t.mainSizeSnapshots, std::deque<uint32_t>{1});
}

TEST_F(SymbolTableStacks, MissingStacksAreCopiedAsMissing) {
    SymbolTable source;
    source.mainStack.reset();
    source.fixedStack.reset();
    SymbolTable copy(source);
    EXPECT_FALSE(copy.mainStack);
    EXPECT_FALSE(copy.fixedStack);
    SymbolTable target;
    target = source;
    EXPECT_FALSE(target.mainStack);
    EXPECT_FALSE(target.fixedStack);
    // Operations that need the lost stack fail clearly instead of dereferencing nothing.
    EXPECT_FALSE(target.pop());
    EXPECT_THROW(target.push(slot("a")), std::runtime_error);
    EXPECT_THROW(target.roll(0), std::runtime_error);
    EXPECT_THROW(target.setAlt(std::string("a")), std::runtime_error);
}

// ----- budgets --------------------------------------------------------------------------------

TEST_F(SymbolTableStacks, EachStackHasItsOwnBudget) {
    // 999968 data bytes plus the slot's 32 make exactly 1000000.
    const std::string fullData(1000000 - 32, 'x');  // exactly fills one budget
    SymbolTable t;
    t.push(StackElement("big", "", fullData));
    EXPECT_EQ(t.mainStack->getCombinedStackSize(), 1000000u);
    t.setFixed(StackElement("bigfixed", "", fullData));
    alt(t).push(StackElement("bigalt", "", fullData));
    EXPECT_EQ(t.fixedStack->getCombinedStackSize(), 1000000u);
    EXPECT_EQ(alt(t).getCombinedStackSize(), 1000000u);

    // One more slot of no data no longer fits anywhere.
    EXPECT_THROW(t.push(slot("one")), kav::stack_overflow_error);
    EXPECT_EQ(errorOf([&] { t.push(slot("one")); }), "Stack operation would exceed maximum stack size");
    EXPECT_EQ(slotNames(*t.mainStack), Names{"big"});
    // The name was recorded before the push failed.
    EXPECT_EQ(t.newSymbols, (Names{"big", "one", "one"}));
    EXPECT_THROW(t.setFixed(slot("f2")), kav::stack_overflow_error);
    // pick would add a second 1000000-cost slot, so it overflows and leaves the stack unchanged.
    EXPECT_THROW(t.pick(0), kav::stack_overflow_error);
    EXPECT_EQ(slotNames(*t.mainStack), Names{"big"});
    // roll frees the slot before it lands again, so it still fits.
    t.roll(0);
    EXPECT_EQ(t.mainStack->getCombinedStackSize(), 1000000u);
}

TEST_F(SymbolTableStacks, AlmostFullBudgetStillTakesTheLastFittingSlot) {
    SymbolTable t;
    // 999936 data bytes plus 32 leaves exactly 32 free, room for one data-less slot.
    t.push(StackElement("a", "", std::string(1000000 - 64, 'x')));
    t.push(slot("fits"));  // exactly reaches the maximum
    EXPECT_EQ(t.mainStack->getCombinedStackSize(), 1000000u);
    EXPECT_THROW(t.push(slot("over")), kav::stack_overflow_error);
    // The pop frees 32, so the next data-less slot fits again.
    t.pop();
    t.push(slot("again"));
    EXPECT_EQ(slotNames(*t.mainStack), (Names{"a", "again"}));
}

TEST_F(SymbolTableStacks, MoveIntoAFullAlternateStackOverflows) {
    SymbolTable t;
    alt(t).push(StackElement("bigalt", "", std::string(1000000 - 32, 'x')));
    fillMain(t, {"a", "b"});
    // The alternate stack already holds exactly 1000000, so moving a 32-cost slot onto it
    // overflows. The alternate stack is left as it was.
    EXPECT_THROW(t.setAlt(std::string("a")), kav::stack_overflow_error);
    EXPECT_EQ(slotNames(alt(t)), Names{"bigalt"});
}

// ----- dumps ----------------------------------------------------------------------------------

TEST_F(SymbolTableStacks, SymbolStatusReplacesTheText) {
    struct Case {
        Names newSymbols, keepSymbols;
        std::string expected;
    };
    // The text is replaced, not appended to. Each name is followed by a space, and duplicates
    // print as many times as they are listed.
    const Case cases[] = {
        {{}, {}, "\nnew symbol:\nkeep symbol:"},
        {{"a", "b"}, {"c"}, "\nnew symbol:a b \nkeep symbol:c "},
        {{}, {"k", "k"}, "\nnew symbol:\nkeep symbol:k k "},
    };
    for (const auto& c : cases) {
        SymbolTable t;
        t.newSymbols = c.newSymbols;
        t.keepSymbols = c.keepSymbols;
        std::string text = "previous";
        t.symbolStatus(text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(SymbolTableStacks, StackStatusAppendsAllThreeStacks) {
    SymbolTable t;
    fillMain(t, {"m1", "m2"});
    alt(t).push(StackElement("a1", "bool", ""));
    t.setFixed(StackElement("f1", "hex", "00"));
    std::string mainLine, altLine, fixedLine;
    t.mainStack->stackStatus(mainLine);
    alt(t).stackStatus(altLine);
    t.fixedStack->stackStatus(fixedLine);
    const std::string dump = "\nstack:" + mainLine + "\naltStack:" + altLine + "\nfixedStack:" + fixedLine;
    // The main stack lists its slots from the top, numbered from 0, as name and type in quotes
    // separated by " | ".
    EXPECT_NE(mainLine.find("0: \"m2\"-\"int\" | 1: \"m1\"-\"int\" | "), std::string::npos) << mainLine;

    std::string stackText = "head";
    t.stackStatus(stackText);
    // stackStatus appends each stack's own dump, under its heading, in the order main, alternate,
    // fixed.
    EXPECT_EQ(stackText, "head" + dump);

    std::string text = "old";
    std::string second = "s";
    // The two-argument form replaces the first text with the symbol lists and appends the stack
    // dump to the second.
    t.symbolStatus(text, second);
    EXPECT_EQ(text, "\nnew symbol:m1 m2 \nkeep symbol:");
    EXPECT_EQ(second, "s" + dump);
}
