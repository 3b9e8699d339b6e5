// Tables saved at block entry share their slots and records with the current table until one side
// changes them. Whatever the change, the other side must not see it.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/scope.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"

using kav::CompoundTypeInfo;
using kav::Scope;
using kav::StackElement;
using kav::SymbolTable;
using testsupport::slotNames;
using Names = std::vector<std::string>;

namespace {

const Names kProbe = {"a", "b", "c", "arr", "arr[0x00]", "arr[0x51]", "s", "s.x", "t.x", "r", "p", "z", "new"};

// Everything a table shows, as one text, so that a difference prints readably.
std::string describe(const SymbolTable& t) {
    std::ostringstream out;
    const auto list = [&](const char* title, const Names& names) {
        out << title << ":";
        for (const auto& n : names) out << " '" << n << "'";
        out << "\n";
    };
    list("main", slotNames(*t.mainStack));
    list("fixed", slotNames(*t.fixedStack));
    out << "bytes: " << t.mainStack->getCombinedStackSize() << " " << t.fixedStack->getCombinedStackSize() << "\n";
    for (size_t d = 0; d < t.mainStack->size(); ++d) {
        const StackElement& e = std::as_const(*t.mainStack).at(d);
        out << "  slot " << d << " " << e.getName() << "/" << e.getType() << "/" << e.getData() << "\n";
    }
    list("new", t.newSymbols);
    list("keep", t.keepSymbols);
    out << "bind:";
    for (const auto& [alias, target] : t.bindSymbols) out << " " << alias << "->" << target;
    out << "\nrecords:\n";
    for (const auto& [name, info] : t.symbols) {
        out << "  " << name << " element=" << info.element.getName() << " init=" << info.initialized
            << " array=" << info.isArray << "(" << info.arrayInfo.name << "," << info.arrayInfo.elements.size() << ")"
            << " compound=" << info.isCompound << "(" << info.compoundInfo.name << "," << info.compoundInfo.splitted << ")\n";
    }
    // The look-ups, through the indexes, must agree with the contents listed above.
    SymbolTable probe(t);
    probe.bindSymbols = t.bindSymbols;
    for (const auto& name : kProbe) {
        const auto pos = probe.getPos(name, false);
        const auto fixed = t.getFixed(name);
        out << name << ": pos=" << (pos ? std::to_string(*pos) : "-") << " exists=" << t.symbolExists(name)
            << " init=" << t.isSymbolInitialized(name) << " array=" << t.isArraySymbol(name)
            << " compound=" << t.isCompoundTypeSymbol(name) << " label=" << t.getArrayElementLabel(name, 1)
            << " fixed=" << (fixed ? fixed->getData() : "-") << "\n";
    }
    return out.str();
}

// A function body's state: slots, records of every kind, a fixed value, a kept name and an alias.
void fill(Scope& s) {
    s.defineSymbol("a", "int", "");
    s.push("a", "int", "");
    s.defineSymbol("b", "bytes", "");
    s.push("b", "bytes", "0102");
    s.defineArray("arr", "int", 2, true);
    s.push(s.getArrayElementLabel("arr", 0), "int", "");
    s.push(s.getArrayElementLabel("arr", 1), "int", "");
    CompoundTypeInfo compound;
    compound.name = "s";
    s.defineCompoundType(compound);
    s.defineSymbol("s.x", "int", "");
    s.push("s.x", "int", "");
    // Two records of one name: the first is an array, the last is not.
    s.current.symbols.emplace_back("r", kav::SymbolInfo{});
    s.current.symbols.back().second.isArray = true;
    s.current.symbols.emplace_back("r", kav::SymbolInfo{});
    s.setFixed(StackElement("c", "int", "7"));
    s.current.keepSymbols.push_back("b");
    s.current.bindSymbols.emplace_back("p", "a");
}

struct Change {
    const char* what;
    std::function<void(SymbolTable&)> apply;
};

const std::vector<Change> kChanges = {
    {"push", [](SymbolTable& t) { t.push(StackElement("z", "int", "99")); }},
    {"pop", [](SymbolTable& t) { t.pop(); }},
    {"dropAt deep", [](SymbolTable& t) { t.dropAt(4); }},
    {"roll", [](SymbolTable& t) { t.roll(3); }},
    {"pick", [](SymbolTable& t) { t.pick(4); }},
    {"slot renamed", [](SymbolTable& t) { t.mainStack->renameAtPosition(4, "z"); }},
    {"name written through a reference", [](SymbolTable& t) { t.mainStack->at(3).name = {'z'}; }},
    {"type written through a reference", [](SymbolTable& t) { t.mainStack->at(4).type = {'x'}; }},
    // Same length: the budget charged for the slot stays what it was.
    {"data written through a reference", [](SymbolTable& t) { t.mainStack->at(3).data = {'0', '3', '0', '4'}; }},
    {"setAlt and back", [](SymbolTable& t) { t.setAlt("b"); t.push(StackElement("z", "", "")); t.setMain("b"); }},
    {"fixed replaced", [](SymbolTable& t) { t.setFixed(StackElement("c", "int", "8")); }},
    {"fixed removed", [](SymbolTable& t) { t.removeFixed("c"); }},
    {"symbol defined", [](SymbolTable& t) { t.defineSymbol("new", "int", ""); }},
    {"symbol marked", [](SymbolTable& t) { t.markSymbolInitialized("a"); t.markSymbolInitialized("r"); }},
    {"compound split", [](SymbolTable& t) { t.markCompoundTypeSplitted("s"); }},
    {"symbol removed", [](SymbolTable& t) { t.removeSymbol("r"); t.removeSymbol("a"); }},
    {"symbol renamed", [](SymbolTable& t) { t.renameSymbolEntry("a", "z"); }},
    {"array renamed", [](SymbolTable& t) { t.renameArraySymbol("arr", "z"); }},
    {"compound renamed", [](SymbolTable& t) { t.renameCompoundSymbol("s", "t"); t.renameEntriesByPrefix("s.", "t."); }},
    {"record written through the field", [](SymbolTable& t) { t.symbols[0].second.initialized = true; }},
    {"record appended through the field", [](SymbolTable& t) { t.symbols.emplace_back("b", kav::SymbolInfo{}); }},
    {"record erased through the field", [](SymbolTable& t) { t.symbols.erase(t.symbols.begin()); }},
    {"lists changed", [](SymbolTable& t) {
         t.newSymbols.push_back("z");
         t.keepSymbols.clear();
         t.bindSymbols.emplace_back("a", "b");
     }},
};

class ScopeSharingTest : public testsupport::SharedAltStackTest {};

}  // namespace

// A change inside the block is gone after exitScope, shows in the table exitScope hands back, and
// never reaches the saved table while the block runs.
TEST_F(ScopeSharingTest, BlockChangesVanishOnExitScope) {
    for (const auto& change : kChanges) {
        Scope s;
        fill(s);
        s.enterScope();
        const std::string before = describe(s.current);
        change.apply(s.current);
        const std::string during = describe(s.current);
        EXPECT_NE(during, before) << change.what << ": the change must show";
        EXPECT_EQ(describe(s.symtabScopes.back()), before) << change.what;
        const SymbolTable left = s.exitScope();
        EXPECT_EQ(describe(s.current), before) << change.what;
        EXPECT_EQ(describe(left), during) << change.what;
    }
}

// Changing the saved table (or a copy) leaves the current one as it was.
TEST_F(ScopeSharingTest, SavedTableChangesDoNotLeakIntoTheCurrentOne) {
    for (const auto& change : kChanges) {
        Scope s;
        fill(s);
        s.enterScope();
        const std::string before = describe(s.current);
        change.apply(s.symtabScopes.back());
        EXPECT_EQ(describe(s.current), before) << change.what;
        SymbolTable copy(s.current);
        change.apply(copy);
        EXPECT_EQ(describe(s.current), before) << change.what;
        change.apply(s.current);
        EXPECT_EQ(describe(copy), describe(s.current)) << change.what;
    }
}

TEST_F(ScopeSharingTest, PopScopeStackKeepsTheCurrentState) {
    for (const auto& change : kChanges) {
        Scope s;
        fill(s);
        s.enterScope();
        change.apply(s.current);
        const std::string during = describe(s.current);
        ASSERT_TRUE(s.popScopeStack());
        EXPECT_EQ(describe(s.current), during) << change.what;
        EXPECT_TRUE(s.symtabScopes.empty());
    }
}

// Nested blocks restore level by level: each exitScope gives back exactly the table its block saved,
// whatever the deeper blocks changed.
TEST_F(ScopeSharingTest, NestedBlocksRestoreLevelByLevel) {
    Scope s;
    fill(s);
    std::vector<std::string> levels;
    for (size_t i = 0; i < kChanges.size(); ++i) {
        s.enterScope();
        levels.push_back(describe(s.symtabScopes.back()));
        for (int k = 0; k < 5; ++k) s.push("level" + std::to_string(i), "int", "");
        kChanges[i].apply(s.current);
    }
    for (size_t i = kChanges.size(); i-- > 0;) {
        s.exitScope();
        EXPECT_EQ(describe(s.current), levels[i]) << "level " << i;
    }
}

TEST_F(ScopeSharingTest, AlternateStackStaysSharedAcrossSaveAndRestore) {
    Scope s;
    fill(s);
    s.current.altSizeSnapshots.push_back(5);
    s.enterScope();
    s.setAlt("s.x");
    (*s.current.altStack)->push(StackElement("inner", "", ""));
    const SymbolTable left = s.exitScope();
    EXPECT_EQ(slotNames(**s.current.altStack), (Names{"s.x", "inner"}));
    EXPECT_EQ(left.altStack, s.current.altStack);
    EXPECT_EQ(s.symtabScopes.size(), 0u);
    EXPECT_EQ(s.current.altStack->get(), SymbolTable::s_sharedAltStackPtr.get());
    EXPECT_EQ(s.current.altSizeSnapshots.size(), 1u);
    EXPECT_EQ(s.getPos("s.x", true), 1);
    EXPECT_EQ(s.getPos("s.x", false), 0);  // restored on the main stack
}

// First and last records of a repeated name, and alias chains, resolve the same way in the saved
// table, in the block and after the restore.
TEST_F(ScopeSharingTest, RepeatedNamesAndAliasesResolveAsBefore) {
    Scope s;
    fill(s);
    s.current.bindSymbols.emplace_back("a", "b");  // p -> a -> b
    EXPECT_TRUE(s.isArraySymbol("r"));           // the first record of "r"
    EXPECT_TRUE(s.getArrayInfo("r").has_value());
    EXPECT_FALSE(s.isSymbolInitialized("r"));  // the last one
    EXPECT_EQ(s.getPos("p", false), 3);        // resolves to b
    StackElement viaAlias("p", "", "");
    EXPECT_EQ(s.getPos(viaAlias, false), 3);
    EXPECT_EQ(viaAlias.getName(), "b");

    s.enterScope();
    s.markSymbolInitialized("r");
    s.current.removeSymbol("r");  // removes the first, the array
    EXPECT_FALSE(s.isArraySymbol("r"));
    EXPECT_TRUE(s.isSymbolInitialized("r"));
    s.current.removeBindSymbol("a");
    EXPECT_EQ(s.getPos("p", false), 4);  // now only p -> a
    s.exitScope();

    EXPECT_TRUE(s.isArraySymbol("r"));
    EXPECT_FALSE(s.isSymbolInitialized("r"));
    EXPECT_EQ(s.getPos("p", false), 3);
}
