/*
 * These tests exercise SymbolTable's list of named records: defining plain, array and compound
 * records, setting and reading their flags, forming element labels and finding them on the main
 * stack, parsing "name[index]" text, and renaming single records or whole name prefixes. Each test
 * builds a fresh table. Many tests also edit symbols, newSymbols, mainStack or bindSymbols
 * directly to reach states that the define calls refuse, such as repeated names. Results are
 * flattened into name lists by the helpers below and compared with expected lists, captured log
 * lines, or slotNames of the stacks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "symbols/symtab.h"
#include "support/log_capture.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"

using kav::ArrayInfo;
using kav::CompoundFieldInfo;
using kav::CompoundTypeInfo;
using kav::StackElement;
using kav::SymbolInfo;
using kav::SymbolTable;
using testsupport::slotNames;
using Names = std::vector<std::string>;

namespace {

// Pushes one int slot per name in the given order, so the first name ends up deepest. The position
// tests count from the top, so with {"a", "b"} slot "b" is at position 0.
void fillMain(SymbolTable& table, const Names& bottomFirst) {
    for (const auto& name : bottomFirst) table.push(StackElement(name, "int", ""));
}

// Lists record keys in table order. It also checks that each record's element name matches its
// key, so a rename that moves only one of the two fails in whichever test called this.
Names recordNames(const SymbolTable& table) {
    Names names;
    for (const auto& entry : table.symbols) {
        names.push_back(entry.first);
        // The record's element always carries the record's name.
        EXPECT_EQ(entry.second.element.getName(), entry.first);
    }
    return names;
}

Names labelsOf(const ArrayInfo& info) {
    Names labels;
    for (const auto& element : info.elements) labels.push_back(element.label);
    return labels;
}

// Takes the first fieldCount of two fixed fields; the `i < 2` bound caps larger counts at two.
// compound("x", 0) gives a type with no fields, which is still a valid definition.
CompoundTypeInfo compound(const std::string& name, size_t fieldCount = 2) {
    CompoundTypeInfo info;
    info.name = name;
    // Field values follow the member order that the later checks read: name, type, byteSize,
    // isArray, arraySize.
    const CompoundFieldInfo all[] = {{"owner", "hex20", 20, false, 0}, {"amounts", "uint64[3]", 24, true, 3}};
    for (size_t i = 0; i < fieldCount && i < 2; ++i) info.fields.push_back(all[i]);
    return info;
}

// A record added directly, to build lists with repeated names that the define operations refuse.
void addRecord(SymbolTable& table, const std::string& name, bool isArray, bool isCompound, const std::string& tag) {
    SymbolInfo info;
    info.element = StackElement(name, tag, "");
    info.isArray = isArray;
    info.isCompound = isCompound;
    // The array part gets one element at index and position 0, so array lookups and label queries
    // have something to return for a hand-built record.
    if (isArray) {
        info.arrayInfo.name = name;
        info.arrayInfo.elementType = tag;
        info.arrayInfo.size = 1;
        info.arrayInfo.elements.emplace_back(name, tag, 0, 0);
    }
    if (isCompound) info.compoundInfo.name = name;
    // Appended without any duplicate check, so records keep the order of the addRecord calls. The
    // lookup-direction tests depend on that order.
    table.symbols.emplace_back(name, info);
}

// An empty subclass, so every test in this suite runs with the SharedAltStackTest setup and
// teardown.
class SymbolRecords : public testsupport::SharedAltStackTest {};

}  // namespace

// ----- defining -------------------------------------------------------------------------------

TEST_F(SymbolRecords, DefineSymbolMakesOneRecordAndRefusesRepeats) {
    // defineSymbol stores the name, type and data unchanged, with kind 1 and every flag and part
    // empty.
    SymbolTable t;
    EXPECT_TRUE(t.defineSymbol("x", "int", "\x07"));
    ASSERT_EQ(t.symbols.size(), 1u);
    const SymbolInfo& r = t.symbols[0].second;
    EXPECT_EQ(t.symbols[0].first, "x");
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.element.getName(), "x");
    EXPECT_EQ(r.element.getType(), "int");
    EXPECT_EQ(r.element.getData(), "\x07");
    EXPECT_FALSE(r.isArray);
    EXPECT_FALSE(r.isCompound);
    EXPECT_FALSE(r.initialized);
    EXPECT_TRUE(r.arrayInfo.elements.empty());
    EXPECT_TRUE(r.compoundInfo.fields.empty());
    // Declaring touches neither the stacks nor the name lists.
    EXPECT_TRUE(t.mainStack->empty());
    EXPECT_TRUE(t.newSymbols.empty());

    // Setting the flag first shows that the refused repeats below also leave the initialized flag,
    // type and data of the existing record alone.
    t.markSymbolInitialized("x");
    // An existing name of any kind blocks all three define calls, and each returns false instead
    // of replacing the record.
    EXPECT_FALSE(t.defineSymbol("x", "bool", "other"));
    EXPECT_FALSE(t.defineArray("x", "int", 2, true));
    EXPECT_FALSE(t.defineCompoundType(compound("x")));
    ASSERT_EQ(t.symbols.size(), 1u);
    EXPECT_EQ(t.symbols[0].second.element.getType(), "int");
    EXPECT_EQ(t.symbols[0].second.element.getData(), "\x07");
    EXPECT_TRUE(t.isSymbolInitialized("x"));

    // Name comparison is case-sensitive, and a new record goes after the existing ones.
    EXPECT_TRUE(t.defineSymbol("X", "int", ""));  // case matters
    EXPECT_EQ(recordNames(t), (Names{"x", "X"}));
}

TEST_F(SymbolRecords, DefineArrayMakesOneElementRecordPerIndex) {
    SymbolTable t;
    // An array record's element type is the element type plus "[]". Each element keeps its index
    // as its position, and each label is formed from the array name.
    EXPECT_TRUE(t.defineArray("a", "int", 3, true));
    ASSERT_EQ(t.symbols.size(), 1u);
    const SymbolInfo& r = t.symbols[0].second;
    EXPECT_TRUE(r.isArray);
    EXPECT_FALSE(r.isCompound);
    EXPECT_EQ(r.element.getType(), "int[]");
    EXPECT_EQ(r.element.getData(), "");
    EXPECT_EQ(r.arrayInfo.name, "a");
    EXPECT_EQ(r.arrayInfo.elementType, "int");
    EXPECT_EQ(r.arrayInfo.size, 3u);
    EXPECT_TRUE(r.arrayInfo.flag);
    EXPECT_EQ(labelsOf(r.arrayInfo), (Names{"a[0x00]", "a[0x51]", "a[0x52]"}));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.arrayInfo.elements[i].index, i);
        EXPECT_EQ(r.arrayInfo.elements[i].position, i);
        EXPECT_EQ(r.arrayInfo.elements[i].arrayName, "a");
        EXPECT_EQ(r.arrayInfo.elements[i].elementType, "int");
    }
    EXPECT_TRUE(t.isArraySymbol("a"));

    // A size of zero is accepted and gives an empty element list. The final bool is stored in flag
    // exactly as passed.
    EXPECT_TRUE(t.defineArray("e", "hex", 0, false));
    EXPECT_TRUE(t.getArrayInfo("e")->elements.empty());
    EXPECT_FALSE(t.getArrayInfo("e")->flag);

    // Eighteen elements reach indexes 16 and 17, where the label's width changes; the expected
    // values match the label table further down.
    EXPECT_TRUE(t.defineArray("long", "int", 18, true));
    const auto labels = labelsOf(*t.getArrayInfo("long"));
    EXPECT_EQ(labels[16], "long[0x60]");
    EXPECT_EQ(labels[17], "long[0x0111]");
}

TEST_F(SymbolRecords, DefineCompoundTypeCopiesTheFieldsAndLogs) {
    SymbolTable t;
    testsupport::LogCapture log;
    CompoundTypeInfo info = compound("c");
    info.fromParameter = true;
    info.splitted = true;
    EXPECT_TRUE(t.defineCompoundType(info));
    t.defineSymbol("plain", "int", "");
    EXPECT_FALSE(t.defineCompoundType(compound("c", 1)));
    EXPECT_FALSE(t.defineCompoundType(compound("plain", 0)));
    EXPECT_TRUE(t.defineCompoundType(compound("empty", 0)));

    const auto entries = log.entries();
    // Exactly one entry per call: a DEBUG line for each success and a WARNING for each refusal.
    // The plain defineSymbol between them logs nothing.
    ASSERT_EQ(entries.size(), 4u) << log.text();
    const std::pair<std::string, std::string> expected[] = {
        {"DEBUG", "Defined compound type: c with 2 fields"},
        {"WARNING", "Compound type symbol already exists: c"},
        {"WARNING", "Compound type symbol already exists: plain"},
        {"DEBUG", "Defined compound type: empty with 0 fields"},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].level, expected[i].first) << i;
        EXPECT_EQ(entries[i].message, expected[i].second) << i;
        // rfind at position 0 works as a prefix test, so each entry's source must start with the
        // file name followed by a colon.
        EXPECT_EQ(entries[i].source.rfind("symtab.cpp:", 0), 0u) << entries[i].source;
    }

    const SymbolInfo& r = t.symbols[0].second;
    EXPECT_TRUE(r.isCompound);
    EXPECT_FALSE(r.isArray);
    EXPECT_EQ(r.element.getType(), "__compound__");
    EXPECT_EQ(r.element.getData(), "");
    EXPECT_EQ(r.compoundInfo.name, "c");
    EXPECT_TRUE(r.compoundInfo.fromParameter);
    EXPECT_TRUE(r.compoundInfo.splitted);
    ASSERT_EQ(r.compoundInfo.fields.size(), 2u);
    EXPECT_EQ(r.compoundInfo.fields[1].name, "amounts");
    EXPECT_EQ(r.compoundInfo.fields[1].type, "uint64[3]");
    EXPECT_EQ(r.compoundInfo.fields[1].byteSize, 24u);
    EXPECT_TRUE(r.compoundInfo.fields[1].isArray);
    EXPECT_EQ(r.compoundInfo.fields[1].arraySize, 3u);
    EXPECT_EQ(recordNames(t), (Names{"c", "plain", "empty"}));
}

TEST_F(SymbolRecords, DebugLinesAreNotWrittenAboveDebugLevel) {
    SymbolTable t;
    // The capture's level is WARNING. The DEBUG lines from the successful define and from the
    // split mark (whose text is checked in PlainSymbolFlags) must be dropped, leaving only the
    // refusal.
    testsupport::LogCapture log(LogLevel::WARNING);
    EXPECT_TRUE(t.defineCompoundType(compound("c")));
    t.markCompoundTypeSplitted("c");
    EXPECT_FALSE(t.defineCompoundType(compound("c")));
    EXPECT_EQ(log.messages(), Names{"Compound type symbol already exists: c"});
}

// ----- flags and lookups ----------------------------------------------------------------------

TEST_F(SymbolRecords, PlainSymbolFlags) {
    SymbolTable t;
    testsupport::LogCapture log;
    t.defineSymbol("x", "int", "");
    EXPECT_FALSE(t.isSymbolInitialized("x"));
    t.markSymbolInitialized("x");
    EXPECT_TRUE(t.isSymbolInitialized("x"));
    // The compound and array queries return something testable as a bool, and it is false or empty
    // for a plain record.
    EXPECT_FALSE(t.getCompoundTypeInfo("x"));
    EXPECT_FALSE(t.isCompoundTypeSymbol("x"));
    EXPECT_FALSE(t.isCompoundTypeSplitted("x"));
    // Marking a plain record as split is a no-op; the flag in its unused compound part stays
    // false.
    t.markCompoundTypeSplitted("x");
    EXPECT_FALSE(t.symbols[0].second.compoundInfo.splitted);
    EXPECT_FALSE(t.isArraySymbol("x"));
    EXPECT_FALSE(t.getArrayInfo("x"));
    EXPECT_EQ(t.findArrayInfo("x"), nullptr);

    // Names without records.
    EXPECT_FALSE(t.symbolExists("nope"));
    EXPECT_FALSE(t.isSymbolInitialized("nope"));
    t.markSymbolInitialized("nope");
    t.markCompoundTypeSplitted("nope");
    t.removeSymbol("nope");
    EXPECT_EQ(recordNames(t), Names{"x"});
    EXPECT_EQ(log.text(), "");

    t.defineCompoundType(compound("c"));
    EXPECT_FALSE(t.isCompoundTypeSplitted("c"));
    t.markCompoundTypeSplitted("c");
    EXPECT_TRUE(t.isCompoundTypeSplitted("c"));
    EXPECT_TRUE(t.getCompoundTypeInfo("c")->splitted);
    EXPECT_EQ(log.messages("DEBUG").back(), "Marked compound type as splitted: c");
}

// The lookups do not all search in the same direction. isArraySymbol and removeSymbol act on the
// first record with the name. The initialized and compound queries and marks act on the last one.
// getArrayInfo and findArrayInfo return the first record whose array part is set.
TEST_F(SymbolRecords, LookupDirectionsWithRepeatedNames) {
    // Three records named "n": an array, a compound record, a plain one (in that order).
    SymbolTable t;
    addRecord(t, "n", true, false, "first");
    addRecord(t, "n", false, true, "second");
    addRecord(t, "n", false, false, "third");

    EXPECT_TRUE(t.symbolExists("n"));
    EXPECT_TRUE(t.isArraySymbol("n"));               // first record
    EXPECT_FALSE(t.isCompoundTypeSymbol("n"));       // last record
    EXPECT_FALSE(t.getCompoundTypeInfo("n"));        // last is not compound, though an earlier one is
    ASSERT_TRUE(t.getArrayInfo("n"));
    EXPECT_EQ(t.getArrayInfo("n")->elementType, "first");
    // The same record read in place, without a copy of its element list.
    ASSERT_NE(t.findArrayInfo("n"), nullptr);
    EXPECT_EQ(t.findArrayInfo("n")->elementType, "first");
    // findArrayInfo returns the address of the record's own arrayInfo, not a copy.
    EXPECT_EQ(t.findArrayInfo("n"), &t.symbols[0].second.arrayInfo);

    // With records [array, compound, plain], only the last (plain) record gets the flag, and the
    // query reads that same record back.
    t.markSymbolInitialized("n");
    EXPECT_FALSE(t.symbols[0].second.initialized);
    EXPECT_FALSE(t.symbols[1].second.initialized);
    EXPECT_TRUE(t.symbols[2].second.initialized);
    EXPECT_TRUE(t.isSymbolInitialized("n"));

    t.markCompoundTypeSplitted("n");  // last is plain: nothing
    EXPECT_FALSE(t.symbols[1].second.compoundInfo.splitted);

    // removeSymbol takes the first only.
    t.removeSymbol("n");
    ASSERT_EQ(t.symbols.size(), 2u);
    EXPECT_EQ(t.symbols[0].second.element.getType(), "second");
    // After removal the first record is the compound one, and no array record remains, so all
    // three array lookups come up empty.
    EXPECT_FALSE(t.isArraySymbol("n"));
    EXPECT_FALSE(t.getArrayInfo("n"));
    EXPECT_EQ(t.findArrayInfo("n"), nullptr);
    EXPECT_TRUE(t.isSymbolInitialized("n")) << "the flag is on the plain record, which is still last";

    // Order compound last: the compound queries now see it.
    SymbolTable u;
    addRecord(u, "m", false, false, "plain");
    addRecord(u, "m", true, false, "arr");
    addRecord(u, "m", false, true, "comp");
    // Here the order is [plain, array, compound]. isArraySymbol looks only at the first record,
    // but getArrayInfo skips ahead to the array record. The compound record is last, so the
    // compound query and split mark now reach it.
    EXPECT_FALSE(u.isArraySymbol("m"));  // first record is plain
    ASSERT_TRUE(u.getArrayInfo("m"));    // but the first array record is found
    EXPECT_EQ(u.getArrayElementLabel("m", 0), "m[0x00]");
    EXPECT_TRUE(u.isCompoundTypeSymbol("m"));
    u.markCompoundTypeSplitted("m");
    EXPECT_TRUE(u.symbols[2].second.compoundInfo.splitted);
    EXPECT_TRUE(u.isCompoundTypeSplitted("m"));
}

TEST_F(SymbolRecords, QueriesHandOutCopies) {
    SymbolTable t;
    t.defineArray("a", "int", 2, true);
    t.defineCompoundType(compound("c"));
    t.defineSymbol("x", "int", "1");

    auto array = t.getArrayInfo("a");
    array->name = "changed";
    array->elements.clear();
    auto info = t.getCompoundTypeInfo("c");
    info->fields.clear();
    info->splitted = true;
    auto all = t.getCurrentScopeSymbols();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].element.getName(), "a");
    EXPECT_EQ(all[1].element.getName(), "c");
    EXPECT_EQ(all[2].element.getName(), "x");
    EXPECT_TRUE(all[0].isArray);
    EXPECT_TRUE(all[1].isCompound);
    all[2].initialized = true;
    all[2].element.name = {'y'};

    EXPECT_EQ(t.getArrayInfo("a")->name, "a");
    EXPECT_EQ(t.getArrayInfo("a")->elements.size(), 2u);
    EXPECT_EQ(t.getCompoundTypeInfo("c")->fields.size(), 2u);
    EXPECT_FALSE(t.isCompoundTypeSplitted("c"));
    EXPECT_FALSE(t.isSymbolInitialized("x"));
    EXPECT_EQ(recordNames(t), (Names{"a", "c", "x"}));

    // A fresh table has no records, so the scope listing is empty.
    EXPECT_TRUE(SymbolTable().getCurrentScopeSymbols().empty());
}

// ----- element labels and positions -----------------------------------------------------------

TEST_F(SymbolRecords, ElementLabelTable) {
    SymbolTable t;
    t.defineArray("a", "int", 3, true);
    t.defineSymbol("p", "int", "");
    // An array whose stored name has drifted from its record's (only possible by direct edits):
    // out-of-range labels are formed from the stored name.
    t.defineArray("d", "int", 1, true);
    // Changing only the stored array name leaves the record key and element labels as "d". Labels
    // read from an element keep "d", while labels formed anew use "drift".
    t.symbols.back().second.arrayInfo.name = "drift";

    struct Case {
        std::string name;
        uint32_t index;
        std::string label;
    };
    // The label is the element's stored label when the index is inside an array's element list,
    // and is formed from the name otherwise. For example, ("a", 5) past a's size of 3 gives
    // "a[0x55]". The unknown name "z" and the plain record "p" still get labels. Only ("d", 1),
    // which is out of range, picks up the drifted name.
    const Case cases[] = {
        {"a", 0, "a[0x00]"},
        {"a", 2, "a[0x52]"},
        {"a", 5, "a[0x55]"},
        {"a", 16, "a[0x60]"},
        {"a", 17, "a[0x0111]"},
        {"a", 100, "a[0x0164]"},
        {"a", 128, "a[0x028000]"},
        {"a", 4294967295u, "a[0x05ffffffff00]"},
        {"z", 5, "z[0x55]"},
        {"p", 0, "p[0x00]"},
        {"d", 0, "d[0x00]"},
        {"d", 1, "drift[0x51]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.getArrayElementLabel(c.name, c.index), c.label) << c.name << " " << c.index;
    }
}

TEST_F(SymbolRecords, ElementPositionFindsTheLabelledSlot) {
    SymbolTable t;
    t.defineArray("a", "int", 3, true);
    fillMain(t, {"a[0x00]", "other", "a[0x52]", "a[0x51]"});
    // The stack, bottom first, is a[0x00], other, a[0x52], a[0x51]. Counting from the top gives
    // a[0x51]=0, a[0x52]=1, other=2 and a[0x00]=3, so index 1 maps to position 0 and index 0 to
    // position 3.
    EXPECT_EQ(t.getArrayElementPos("a", 1), 0);
    EXPECT_EQ(t.getArrayElementPos("a", 2), 1);
    EXPECT_EQ(t.getArrayElementPos("a", 0), 3);
    // Index 7 has no slot and "b" has no record or slot, so both return nullopt.
    EXPECT_EQ(t.getArrayElementPos("a", 7), std::nullopt);
    EXPECT_EQ(t.getArrayElementPos("b", 0), std::nullopt);
    // Aliases apply to the label as to any name.
    t.bindSymbols = {{"b[0x00]", "other"}};
    EXPECT_EQ(t.getArrayElementPos("b", 0), 2);
}

TEST_F(SymbolRecords, ParseArrayAccessTable) {
    struct Case {
        std::string text;
        std::string name;
        std::optional<uint32_t> index;
    };
    // The name is the text before the first '[', provided a ']' comes after it; otherwise the
    // whole text is the name with no index. The index skips leading whitespace and an optional
    // sign, reads digits up to the first non-digit ("12abc" gives 12, "0x51" gives 0), and gives
    // nullopt when there are no digits. Values wrap to 32 bits up to 18446744073709551615
    // (4294967298 gives 2, -1 gives 4294967295); anything larger gives nullopt.
    const Case cases[] = {
        {"arr[12]", "arr", 12u},
        {"arr[x]", "arr", std::nullopt},
        {"arr", "arr", std::nullopt},
        {"arr[0x51]", "arr", 0u},
        {"arr[]", "arr", std::nullopt},
        {"arr[  7]", "arr", 7u},
        {"arr[\t\n9]", "arr", 9u},
        {"arr[7 ]", "arr", 7u},
        {"arr[12abc]", "arr", 12u},
        {"arr[+3]", "arr", 3u},
        {"arr[ x1]", "arr", std::nullopt},
        {"a[1][2]", "a", 1u},
        {"[3]", "", 3u},
        {"arr[5", "arr[5", std::nullopt},
        {"arr]5[", "arr]5[", std::nullopt},
        {"x]y[4]", "x]y", 4u},
        {"arr[4294967295]", "arr", 4294967295u},
        {"arr[4294967296]", "arr", 0u},
        {"arr[4294967298]", "arr", 2u},
        {"arr[18446744073709551615]", "arr", 4294967295u},
        {"arr[18446744073709551616]", "arr", std::nullopt},
        {"arr[99999999999999999999999999]", "arr", std::nullopt},
        {"arr[-1]", "arr", 4294967295u},
    };
    SymbolTable t;
    for (const auto& c : cases) {
        const auto [name, index] = t.parseArrayAccess(c.text);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
}

// ----- renames --------------------------------------------------------------------------------

TEST_F(SymbolRecords, SingleRenameTable) {
    // Each row runs one rename on a freshly built table. mainAfter is bottom first, and newSymbols
    // is compared before and after. The rows show four rules. Records already holding the new name
    // are erased before the old name is checked, even when the rename fails. Only the first record
    // and the deepest matching slot are renamed. Every listed new name equal to the old one is
    // replaced, and the new name is appended when none was listed. Equal names change nothing.
    enum Form { Plain, Compound, Array };
    struct Case {
        const char* what;
        std::function<void(SymbolTable&)> setup;
        Form form;
        std::string oldName, newName;
        bool result;
        Names recordsAfter;
        Names mainAfter;  // bottom first
        Names newSymbolsAfter;
    };
    // fillMain records each pushed name in newSymbols as well, so these rows start with newSymbols
    // equal to {x, y, x}.
    const auto plainXYZ = [](SymbolTable& t) {
        t.defineSymbol("x", "int", "");
        t.defineSymbol("y", "int", "");
        t.defineSymbol("z", "int", "");
        fillMain(t, {"x", "y", "x"});
    };
    // In the first row, x becomes y: the old y record is erased and x is renamed in place at the
    // front. Only the deepest slot x is renamed. All listed x entries become y, giving {y, y, y}.
    const Case cases[] = {
        {"plain: deepest slot, target records erased", plainXYZ, Plain, "x", "y", true, {"y", "z"}, {"y", "y", "x"},
         {"y", "y", "y"}},
        {"plain: new name appended when the old one is not listed",
         [](SymbolTable& t) {
             t.defineSymbol("x", "int", "");
             t.mainStack->push(StackElement("x", "", ""));
             t.newSymbols = {"q"};
         },
         Plain, "x", "w", true, {"w"}, {"w"}, {"q", "w"}},
        {"plain: slot missing is no error",
         [](SymbolTable& t) { t.defineSymbol("x", "int", ""); }, Plain, "x", "w", true, {"w"}, {}, {"w"}},
        {"plain: missing old name still erases the target", plainXYZ, Plain, "v", "y", false, {"x", "z"},
         {"x", "y", "x"}, {"x", "y", "x"}},
        {"plain: first of two records",
         [](SymbolTable& t) {
             addRecord(t, "x", false, false, "one");
             addRecord(t, "x", false, false, "two");
         },
         Plain, "x", "k", true, {"k", "x"}, {}, {"k"}},
        {"plain rename accepts a compound record",
         [](SymbolTable& t) {
             t.defineCompoundType(compound("c"));
             fillMain(t, {"c"});
         },
         Plain, "c", "d", true, {"d"}, {"d"}, {"d"}},
        {"compound",
         [](SymbolTable& t) {
             t.defineCompoundType(compound("c"));
             t.defineSymbol("d", "int", "");
             fillMain(t, {"c", "c.owner"});
         },
         Compound, "c", "d", true, {"d"}, {"d", "c.owner"}, {"d", "c.owner"}},
        {"compound rename of a plain symbol",
         [](SymbolTable& t) {
             t.defineSymbol("p", "int", "");
             t.defineSymbol("q", "int", "");
             fillMain(t, {"p"});
         },
         Compound, "p", "q", false, {"p"}, {"p"}, {"p"}},
        {"array: element slots follow, a slot named like the array does not",
         [](SymbolTable& t) {
             t.defineArray("a", "int", 2, true);
             fillMain(t, {"a[0x51]", "a", "a[0x00]"});
         },
         Array, "a", "b", true, {"b"}, {"b[0x51]", "a", "b[0x00]"}, {"a[0x51]", "b", "a[0x00]"}},
        {"array: listed name replaced",
         [](SymbolTable& t) {
             t.defineArray("a", "int", 1, true);
             t.newSymbols = {"a", "other", "a"};
         },
         Array, "a", "b", true, {"b"}, {}, {"b", "other", "b"}},
        {"array rename of a plain symbol",
         [](SymbolTable& t) {
             t.defineSymbol("p", "int", "");
             t.defineArray("q", "int", 1, true);
         },
         Array, "p", "q", false, {"p"}, {}, {}},
        {"equal names change nothing (plain)", plainXYZ, Plain, "x", "x", true, {"x", "y", "z"}, {"x", "y", "x"},
         {"x", "y", "x"}},
        {"equal names change nothing (unknown)", plainXYZ, Plain, "v", "v", false, {"x", "y", "z"}, {"x", "y", "x"},
         {"x", "y", "x"}},
        {"equal names change nothing (compound of a plain)", plainXYZ, Compound, "y", "y", false, {"x", "y", "z"},
         {"x", "y", "x"}, {"x", "y", "x"}},
        {"equal names change nothing (array)",
         [](SymbolTable& t) {
             t.defineArray("a", "int", 1, true);
             fillMain(t, {"a[0x00]"});
         },
         Array, "a", "a", true, {"a"}, {"a[0x00]"}, {"a[0x00]"}},
    };
    for (const auto& c : cases) {
        SymbolTable t;
        c.setup(t);
        const auto keepBefore = t.keepSymbols;
        bool result = false;
        switch (c.form) {
            case Plain: result = t.renameSymbolEntry(c.oldName, c.newName); break;
            case Compound: result = t.renameCompoundSymbol(c.oldName, c.newName); break;
            case Array: result = t.renameArraySymbol(c.oldName, c.newName); break;
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(recordNames(t), c.recordsAfter) << c.what;
        EXPECT_EQ(slotNames(*t.mainStack), c.mainAfter) << c.what;
        EXPECT_EQ(t.newSymbols, c.newSymbolsAfter) << c.what;
        // No rename touches keepSymbols.
        EXPECT_EQ(t.keepSymbols, keepBefore) << c.what;
    }
}

TEST_F(SymbolRecords, RenamesMoveTheRecordParts) {
    SymbolTable t;
    t.defineArray("a", "int", 2, true);
    t.defineCompoundType(compound("c"));
    t.defineArray("arr", "hex", 3, true);
    t.markSymbolInitialized("arr");

    // A plain rename keeps the array part's old names.
    ASSERT_TRUE(t.renameSymbolEntry("a", "a2"));
    ArrayInfo kept = t.symbols[0].second.arrayInfo;
    EXPECT_EQ(kept.name, "a");
    EXPECT_EQ(labelsOf(kept), (Names{"a[0x00]", "a[0x51]"}));
    EXPECT_FALSE(t.getArrayInfo("a"));
    EXPECT_TRUE(t.getArrayInfo("a2"));

    // A compound rename also renames the compound part, keeping its fields and the "__compound__"
    // element type.
    ASSERT_TRUE(t.renameCompoundSymbol("c", "d"));
    ASSERT_TRUE(t.getCompoundTypeInfo("d"));
    EXPECT_EQ(t.getCompoundTypeInfo("d")->name, "d");
    EXPECT_EQ(t.getCompoundTypeInfo("d")->fields.size(), 2u);
    EXPECT_EQ(t.symbols[1].second.element.getType(), "__compound__");

    // An array rename rebuilds the part's name, labels and each element's array name. It keeps the
    // element type, size, positions, the "hex[]" element type and the initialized flag.
    ASSERT_TRUE(t.renameArraySymbol("arr", "b"));
    const auto info = t.getArrayInfo("b");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "b");
    EXPECT_EQ(info->elementType, "hex");
    EXPECT_EQ(info->size, 3u);
    EXPECT_EQ(labelsOf(*info), (Names{"b[0x00]", "b[0x51]", "b[0x52]"}));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(info->elements[i].arrayName, "b");
        EXPECT_EQ(info->elements[i].elementType, "hex");
        EXPECT_EQ(info->elements[i].position, i);
    }
    EXPECT_EQ(t.symbols[2].second.element.getType(), "hex[]");
    EXPECT_TRUE(t.isSymbolInitialized("b"));
    EXPECT_EQ(t.getArrayElementLabel("b", 2), "b[0x52]");
}

TEST_F(SymbolRecords, RenameEntriesByPrefixCarriesSlotsRecordsAndNewNames) {
    SymbolTable t;
    t.defineSymbol("p.x", "int", "");
    t.defineArray("p.y", "int", 2, true);
    t.defineCompoundType(compound("p.c"));
    t.defineSymbol("q.z", "int", "");
    t.defineSymbol("top.p.x", "int", "");
    t.defineSymbol("p", "int", "");
    fillMain(t, {"p.x", "top.p.x", "p.y[0x00]", "p.y[0x51]", "p.x", "p"});
    t.newSymbols.push_back("p.gone");
    t.keepSymbols = {"p.x"};
    t.bindSymbols = {{"p.x", "p.y"}};
    (*t.altStack)->push(StackElement("p.alt", "", ""));
    t.setFixed(StackElement("p.fixed", "", ""));

    // Only names that start with "p." are changed, so "top.p.x" and the bare "p" stay. Records
    // already under "q." (here q.z) are erased first, which is why q.z is missing from the record
    // list below.
    t.renameEntriesByPrefix("p.", "q.");

    EXPECT_EQ(slotNames(*t.mainStack), (Names{"q.x", "top.p.x", "q.y[0x00]", "q.y[0x51]", "q.x", "p"}));
    EXPECT_EQ(recordNames(t), (Names{"q.x", "q.y", "q.c", "top.p.x", "p"}));
    const auto array = t.getArrayInfo("q.y");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->name, "q.y");
    // The prefix rename gives the array part its new name and labels, but leaves the element type
    // as "int[]".
    EXPECT_EQ(labelsOf(*array), (Names{"q.y[0x00]", "q.y[0x51]"}));
    EXPECT_EQ(t.symbols[1].second.element.getType(), "int[]");
    ASSERT_TRUE(t.getCompoundTypeInfo("q.c"));
    EXPECT_EQ(t.getCompoundTypeInfo("q.c")->name, "q.c");
    // Every newSymbols entry under the old prefix is renamed, including "p.gone", which has no
    // record or slot.
    EXPECT_EQ(t.newSymbols, (Names{"q.x", "top.p.x", "q.y[0x00]", "q.y[0x51]", "q.x", "p", "q.gone"}));

    // Left alone.
    EXPECT_EQ(t.keepSymbols, Names{"p.x"});
    EXPECT_EQ(t.bindSymbols, (std::vector<std::pair<std::string, std::string>>{{"p.x", "p.y"}}));
    EXPECT_EQ(slotNames(**t.altStack), Names{"p.alt"});
    EXPECT_EQ(slotNames(*t.fixedStack), Names{"p.fixed"});
}

TEST_F(SymbolRecords, RenameEntriesByPrefixDoesNothingForEqualOrEmptyPrefixes) {
    // Equal prefixes, or an empty old prefix, make the call return before anything changes. Even
    // the q.x record survives the "" to "q." case.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"p.", "p."}, {"", "q."}}) {
        SymbolTable t;
        t.defineSymbol("p.x", "int", "");
        t.defineSymbol("q.x", "int", "");
        fillMain(t, {"p.x", "q.x"});
        t.renameEntriesByPrefix(from, to);
        EXPECT_EQ(recordNames(t), (Names{"p.x", "q.x"})) << from << "->" << to;
        EXPECT_EQ(slotNames(*t.mainStack), (Names{"p.x", "q.x"})) << from << "->" << to;
        EXPECT_EQ(t.newSymbols, (Names{"p.x", "q.x"})) << from << "->" << to;
    }
}

TEST_F(SymbolRecords, RenameEntriesByPrefixWithoutMatchesStillClearsTheNewPrefix) {
    SymbolTable t;
    t.defineSymbol("q.a", "int", "");
    t.defineSymbol("qq", "int", "");
    t.defineSymbol("r", "int", "");
    // Nothing starts with "p.", yet both "q.a" and "qq" start with the new prefix "q" and are
    // erased, leaving only "r".
    t.renameEntriesByPrefix("p.", "q");
    EXPECT_EQ(recordNames(t), Names{"r"});
    EXPECT_TRUE(t.newSymbols.empty());
}

TEST_F(SymbolRecords, RenamesWorkWithoutAMainStack) {
    SymbolTable t;
    t.defineSymbol("x", "int", "");
    t.defineArray("a", "int", 1, true);
    t.defineCompoundType(compound("c"));
    // With mainStack null, renames only skip the slot step. The prefix rename still matches the
    // whole name "b" and turns it into "e".
    t.mainStack.reset();
    EXPECT_TRUE(t.renameSymbolEntry("x", "y"));
    EXPECT_TRUE(t.renameArraySymbol("a", "b"));
    EXPECT_TRUE(t.renameCompoundSymbol("c", "d"));
    t.renameEntriesByPrefix("b", "e");
    EXPECT_EQ(recordNames(t), (Names{"y", "e", "d"}));
}
