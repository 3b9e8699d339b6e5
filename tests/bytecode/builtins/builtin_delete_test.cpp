/*
 * Checks the Delete builtin and its DeleteExpansion helpers. Delete takes one or more names,
 * removes their slots from the main or alternate stack along with their records, and returns hex
 * text with no 0x prefix. Most tests build a scope from name lists and call Delete through
 * findBuiltinFunction. They compare the text and the remaining stacks with a table, then replay
 * the text with NameStackMachine over the starting names to show that text and model agree.
 * Further tests pin the log lines, the entry errors, the slot count read from a type text, and the
 * prefix stripping of the joined text.
 */
#include "bytecode/builtins/bytecode_builtin_function.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/error_of.h"
#include "support/log_capture.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"

using kav::DeleteExpansion;
using kav::Scope;
using kav::StackElement;
using testsupport::altOf;
using testsupport::mainOf;
using testsupport::slotNames;
using Names = std::vector<std::string>;

namespace {

using testsupport::errorOf;


// A scope whose stacks hold the given names (bottom first), each with a record unless it is a
// spare slot of a wider variable ("x#1"). `types` gives some slots a type text.
std::shared_ptr<Scope> makeScope(const Names& mainNames, const Names& altNames,
                                 const std::map<std::string, std::string>& types = {}) {
    auto scope = std::make_shared<Scope>();
    auto typeOf = [&](const std::string& name) {
        const auto it = types.find(name);
        return it == types.end() ? std::string("int") : it->second;
    };
    for (const auto& name : mainNames) {
        scope->push(name, typeOf(name), "");
        // Spare slots carry no record, so only the variable's own name can be looked up; its type
        // text decides how many slots Delete takes.
        if (name.find('#') == std::string::npos) scope->defineSymbol(name, typeOf(name), "");
    }
    for (const auto& name : altNames) {
        (*scope->current.altStack)->push(StackElement(name, typeOf(name), ""));
        if (name.find('#') == std::string::npos) scope->defineSymbol(name, typeOf(name), "");
    }
    return scope;
}

// Calls the Delete registered for as many arguments as names given, with an empty receiver; each
// argument element carries only its name.
std::string callDelete(const std::shared_ptr<Scope>& scope, const Names& args) {
    const auto fn = kav::findBuiltinFunction("Delete", static_cast<uint32_t>(args.size()));
    if (!fn) throw std::logic_error("no Delete object");
    std::vector<StackElement> elements;
    for (const auto& name : args) elements.emplace_back(name, "", "");
    return fn->getOpcodeHex(StackElement("", "", ""), elements, scope);
}

// Runs the emitted script over the stacks as they were and checks that the model now holds the
// same names in the same order.
void expectReplayAgrees(const Names& mainBefore, const Names& altBefore, const std::string& script,
                        const Scope& scope) {
    testsupport::NameStackMachine machine(mainBefore, altBefore);
    machine.run(script);
    EXPECT_EQ(machine.main, mainOf(scope)) << "script " << script;
    EXPECT_EQ(machine.alt, altOf(scope)) << "script " << script;
}

// Keeps the order of names and drops every occurrence of any name in gone, which gives the
// expected stack after a deletion.
Names without(const Names& names, const Names& gone) {
    Names out;
    for (const auto& name : names) {
        if (std::find(gone.begin(), gone.end(), name) == gone.end()) out.push_back(name);
    }
    return out;
}

// numbered("n", 3) gives n0, n1, n2; the tables use such runs to push a target down to a chosen
// depth.
Names numbered(const std::string& stem, int count) {
    Names out;
    for (int i = 0; i < count; ++i) out.push_back(stem + std::to_string(i));
    return out;
}

Names concat(Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Has no members of its own; the alternate-stack handling comes from the base fixture.
class DeleteTest : public testsupport::SharedAltStackTest {};

// ----- one variable ------------------------------------------------------------------------------

struct SingleCase {
    // Each row holds the stacks bottom first, optional type texts, the one name deleted, the exact
    // returned text, and both stacks afterwards.
    const char* what;
    Names main;
    Names alt;
    std::map<std::string, std::string> types;
    std::string target;
    std::string script;
    Names mainAfter;
    Names altAfter;
};

// Built once as a function-local static. In the multi-slot rows, x's type text sets how many slots
// go, but never more than the named slot and those above it: a count of 2 at depth 0 drops one
// slot, and the largest int64 count at depth 1 drops two.
const std::vector<SingleCase>& singleCases() {
    static const std::vector<SingleCase> cases = {
        {"top", {"a", "b", "x"}, {}, {}, "x", "75", {"a", "b"}, {}},
        {"depth 1", {"a", "x", "b"}, {}, {}, "x", "77", {"a", "b"}, {}},
        {"depth 2", {"x", "a", "b"}, {}, {}, "x", "7b75", {"a", "b"}, {}},
        {"depth 3", {"w", "x", "a", "b", "c"}, {}, {}, "x", "537a75", {"w", "a", "b", "c"}, {}},
        {"depth 17", concat({"w", "x"}, numbered("n", 17)), {}, {}, "x", "01117a75",
         concat({"w"}, numbered("n", 17)), {}},
        {"depth 16 still a one-byte push", concat({"x"}, numbered("n", 16)), {}, {}, "x", "607a75",
         numbered("n", 16), {}},
        {"two slots at depth 4", {"w", "x", "x#1", "a", "b", "c"}, {}, {{"x", "Struct fields=2"}}, "x",
         "547a75537a75", {"w", "a", "b", "c"}, {}},
        {"two slots at depth 1", {"w", "x", "x#1"}, {}, {{"x", "Struct fields=2"}}, "x", "7c7575", {"w"}, {}},
        {"three slots from an array type", {"v", "x", "x#1", "x#2", "a", "b"}, {}, {{"x", "Array size:3"}}, "x",
         "547a75537a757b75", {"v", "a", "b"}, {}},
        {"two slots guessed for a bare x[]", {"v", "x", "x#1", "a"}, {}, {{"x", "int[]"}}, "x", "7b757c75", {"v", "a"}, {}},
        // The claimed slots beyond the named one's depth are not the variable's: the slots below
        // it stay.
        {"two slots claimed at the top", {"w", "x"}, {}, {{"x", "Struct fields=2"}}, "x", "75", {"w"}, {}},
        {"an absurd count at depth 1", {"w", "x", "x#1"}, {}, {{"x", "Struct fields=9223372036854775807"}}, "x",
         "7c7575", {"w"}, {}},
        {"alt top", {"a"}, {"q", "x"}, {}, "x", "6c75", {"a"}, {"q"}},
        {"alt depth 2", {"a"}, {"x", "y", "z"}, {}, "x", "6c6c6c756b6b", {"a"}, {"y", "z"}},
        {"main wins over alt", {"x", "a"}, {"x"}, {}, "x", "77", {"a"}, {"x"}},
        {"nowhere", {"a", "b"}, {"c"}, {}, "y", "", {"a", "b"}, {"c"}},
    };
    return cases;
}

TEST_F(DeleteTest, SingleVariableScriptsReplayToTheModel) {
    for (const auto& c : singleCases()) {
        SCOPED_TRACE(c.what);
        // The alternate stack is shared between scopes here, so it is emptied before each row
        // builds its scope; otherwise the previous row's names would remain.
        testsupport::clearSharedAltStack();
        auto scope = makeScope(c.main, c.alt, c.types);
        const std::string script = callDelete(scope, {c.target});
        EXPECT_EQ(script, c.script);
        // Delete strips every 0x prefix from its joined text, even for multi-byte pushes such as
        // the depth 17 row.
        EXPECT_EQ(script.find("0x"), std::string::npos);
        EXPECT_EQ(mainOf(*scope), c.mainAfter);
        EXPECT_EQ(altOf(*scope), c.altAfter);
        expectReplayAgrees(c.main, c.alt, script, *scope);
        // An empty text means the target was found nowhere, so there is no removed record to
        // check.
        if (!script.empty()) {
            EXPECT_FALSE(scope->symbolExists(c.target));
        }
        // Every other record stays.
        for (const auto& name : concat(c.main, c.alt)) {
            if (name != c.target && name.find('#') == std::string::npos) {
                EXPECT_TRUE(scope->symbolExists(name)) << name;
            }
        }
    }
}

TEST_F(DeleteTest, SingleVariableLogLines) {
    testsupport::LogCapture log;
    // x is at depth 1 on the main stack, and y is one below the alternate top, so deleting y moves
    // q to the main stack and back around the drop, as the log lines show.
    auto scope = makeScope({"a", "x", "b"}, {"p", "y", "q"});
    EXPECT_EQ(callDelete(scope, {"x"}), "77");
    EXPECT_EQ(callDelete(scope, {"y"}), "6c6c756b");
    EXPECT_EQ(callDelete(scope, {"zz"}), "");

    const Names expected = {
        "Delete single parameter 'x' expanded to 1 variables: x",
        "Actually removed variable 'x' from main stack position 1 ",
        "Removed variable 'x' from symbol table",
        "Delete single parameter 'y' expanded to 1 variables: y",
        "Delete() function: variable 'y' found in alt stack at position 1",
        "Actually moved temp element from alt stack to main stack",
        "Actually moved and deleted target variable 'y' from alt stack",
        "Actually moved temp element back to alt stack",
        "Removed variable 'y' from symbol table",
        "Generated bytecode and executed deletion for variable 'y' from alt stack position 1, moved 1 temp elements",
        "Delete single parameter 'zz' expanded to 1 variables: zz",
        "Delete() function: variable 'zz' not found in main or alt stack, skipping",
    };
    // The exact ordered list: each call opens with its expansion line, and the missing name gets a
    // skip line instead of any deletion lines.
    EXPECT_EQ(log.messages(), expected);
    for (const auto& entry : log.entries()) {
        // Every source must start with the builtin header's name.
        EXPECT_EQ(entry.source.rfind("bytecode_builtin_function", 0), 0u) << entry.source;
    }
    // Only the alternate-stack find and the skip are INFO; every other line above has another
    // level.
    const auto infos = log.messages("INFO");
    EXPECT_EQ(infos, (Names{"Delete() function: variable 'y' found in alt stack at position 1",
                            "Delete() function: variable 'zz' not found in main or alt stack, skipping"}));
}

TEST_F(DeleteTest, MultiSlotAndRollLogLines) {
    testsupport::LogCapture log;
    // x has a two-field type, so x and x#1 both go: x at position 3 is rolled up and dropped, then
    // x#1, now at 2, likewise; afterwards w sits at position 2 under a and v.
    auto scope = makeScope({"w", "x", "x#1", "a", "v"}, {}, {{"x", "Struct fields=2"}});
    EXPECT_EQ(callDelete(scope, {"x"}), "537a757b75");
    EXPECT_EQ(callDelete(scope, {"w"}), "7b75");
    const Names expected = {
        "Delete single parameter 'x' expanded to 1 variables: x",
        "Actually rolled element 0 of variable 'x' from position 3 to stack top",
        "Actually removed element 0 of variable 'x' from main stack",
        "Actually rolled element 1 of variable 'x' from position 2 to stack top",
        "Actually removed element 1 of variable 'x' from main stack",
        "Removed variable 'x' from symbol table",
        "Delete single parameter 'w' expanded to 1 variables: w",
        "Actually rolled and removed variable 'w' from main stack position 2",
        "Removed variable 'w' from symbol table",
    };
    EXPECT_EQ(log.messages(), expected);
    EXPECT_EQ(mainOf(*scope), (Names{"a", "v"}));
}

TEST_F(DeleteTest, AltStackTopLogLinesAndUntouchedMainStack) {
    testsupport::LogCapture log;
    auto scope = makeScope({"m"}, {"x"});
    const Names newBefore = scope->current.newSymbols;
    EXPECT_EQ(callDelete(scope, {"x"}), "6c75");
    // Deleting from the alternate top must leave newSymbols as it was.
    EXPECT_EQ(scope->current.newSymbols, newBefore);
    EXPECT_EQ(log.messages("DEBUG"),
              (Names{"Delete single parameter 'x' expanded to 1 variables: x",
                     "Actually moved and deleted variable 'x' from alt stack top",
                     "Removed variable 'x' from symbol table",
                     "Generated bytecode and executed deletion for variable 'x' from alt stack top"}));
}

TEST_F(DeleteTest, OneFieldStructDeletesTheFieldWherever) {
    auto scope = makeScope({"a", "s.f"}, {});
    // s exists only as a record with a compound type; its single field is the slot that goes,
    // whether that field is on the main top or one below the alternate top.
    scope->defineSymbol("s", "__compound__", "");
    EXPECT_EQ(callDelete(scope, {"s"}), "75");
    EXPECT_FALSE(scope->symbolExists("s.f"));
    EXPECT_TRUE(scope->symbolExists("s"));  // only the deleted names' records go

    testsupport::clearSharedAltStack();
    auto onAlt = makeScope({"a"}, {"t.f", "b"});
    EXPECT_EQ(callDelete(onAlt, {"t"}), "6c6c756b");
    EXPECT_EQ(altOf(*onAlt), Names{"b"});
    EXPECT_EQ(mainOf(*onAlt), Names{"a"});
}

TEST_F(DeleteTest, EntryChecks) {
    testsupport::LogCapture log;
    // Delete registered for two arguments but given one throws invalid_argument with the short
    // message, while the log line carries both counts.
    const auto two = kav::findBuiltinFunction("Delete", 2);
    ASSERT_NE(two, nullptr);
    auto scope = makeScope({"a"}, {});
    try {
        two->getOpcodeHex(StackElement("", "", ""), {StackElement("a", "", "")}, scope);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Delete() function argument count mismatch");
    }
    EXPECT_EQ(mainOf(*scope), Names{"a"});

    const auto one = kav::findBuiltinFunction("Delete", 1);
    // With the count right, a null scope throws runtime_error, and the earlier scope lost nothing.
    try {
        one->getOpcodeHex(StackElement("", "", ""), {StackElement("a", "", "")}, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Delete() function execution failed: stack pointer is null");
    }
    EXPECT_EQ(log.messages("ERROR"),
              (Names{"Delete() function argument count mismatch: expected 2 arguments, got 1 arguments",
                     "Delete() function execution failed: stack pointer is null"}));
    // No Delete is registered for zero arguments, so the lookup returns null.
    EXPECT_EQ(kav::findBuiltinFunction("Delete", 0), nullptr);
}

TEST_F(DeleteTest, MissingMainStackPassesTheLookupErrorThrough) {
    auto scope = makeScope({}, {});
    // With the main stack reset, the position lookup throws, and Delete passes that message out
    // unchanged.
    scope->current.mainStack.reset();
    EXPECT_EQ(errorOf([&] { callDelete(scope, {"x"}); }),
              "SymbolTable::getPos() error: Main stack pointer is null. Cannot find position for element: x");
}

TEST_F(DeleteTest, DirectAltStackDeletionWithoutAnAlternateStackIsRefused) {
    Scope scope;
    // Called directly with no alternate stack, the helper refuses with its own message.
    scope.current.altStack = nullptr;
    EXPECT_EQ(errorOf([&] { DeleteExpansion::deleteFromAltStack("x", 0, scope); }),
              "Delete() function execution failed: alternate stack pointer is null");
}

// ----- several variables ---------------------------------------------------------------------------

struct BatchCase {
    const char* what;
    Names main;
    Names alt;
    Names args;
    std::string script;
    // Lists real slot names, with struct fields spelled out, and is checked against both stacks
    // and the records.
    Names deleted;  // names gone from the stacks and the records
};

const std::vector<BatchCase>& batchCases() {
    // Two targets on top go in one pair drop whatever the argument order. A target at depth 1
    // under a kept slot is nipped first. A deeper partner is rolled up to pair with the top
    // target. Alternate-stack targets are removed before any main-stack ones, and missing names
    // add nothing.
    static const std::vector<BatchCase> cases = {
        {"pair on top", {"w", "b", "a"}, {}, {"a", "b"}, "6d", {"a", "b"}},
        {"pair on top, other order", {"w", "b", "a"}, {}, {"b", "a"}, "6d", {"a", "b"}},
        {"nip, then the deeper one", {"w", "b", "u", "a", "t"}, {}, {"a", "b"}, "777b75", {"a", "b"}},
        {"partner at depth 4", {"w", "b", "u", "v", "x", "a"}, {}, {"a", "b"}, "547a6d", {"a", "b"}},
        {"partner, then a single", {"c", "u", "v", "b", "t", "a"}, {}, {"a", "b", "c"}, "7b6d537a75",
         {"a", "b", "c"}},
        {"two singles in call order", {"b", "u", "a", "x", "y", "z"}, {}, {"a", "b"}, "537a75547a75", {"a", "b"}},
        {"pair, then the last one on top", {"c", "b", "a"}, {}, {"a", "b", "c"}, "6d75", {"a", "b", "c"}},
        {"struct fields at 0, 2, 1", {"w", "s.b", "s.c", "s.a"}, {}, {"s"}, "6d75", {"s.a", "s.b", "s.c"}},
        {"struct fields at 0 and 3: no partner", {"s.b", "u", "v", "s.a"}, {}, {"s"}, "757b75", {"s.a", "s.b"}},
        {"struct fields all on the alt stack", {"m"}, {"s.b", "s.a"}, {"s"}, "6c756c75", {"s.a", "s.b"}},
        {"struct fields on both stacks", {"w", "s.a", "u"}, {"s.b", "k"}, {"s"}, "6c6c756b77", {"s.a", "s.b"}},
        {"arguments all on the alt stack", {"m"}, {"a", "k", "b"}, {"a", "b"}, "6c6c6c756b6b6c75", {"a", "b"}},
        {"alt piece first, then the main ones", {"w", "b", "u", "v"}, {"a", "k"}, {"b", "a"}, "6c6c756b7b75",
         {"a", "b"}},
        {"arguments all missing", {"m"}, {"k"}, {"p", "q"}, "", {}},
        {"one missing among them", {"w", "a"}, {}, {"p", "a"}, "75", {"a"}},
        {"a struct among arguments", {"s.a", "x", "s.b", "t"}, {}, {"s", "x"}, "777777", {"s.a", "s.b", "x"}},
    };
    return cases;
}

// The struct rows define the struct's fields in alphabetical order, whatever their depths.
std::shared_ptr<Scope> makeBatchScope(const BatchCase& c) {
    // Defining the fields sorted, before any slot is pushed, makes the record order differ from
    // stack order: a stack s.b s.c s.a is declared as s.a, s.b, s.c.
    Names fieldsFirst;
    for (const auto& name : concat(c.main, c.alt)) {
        if (name.rfind("s.", 0) == 0) fieldsFirst.push_back(name);
    }
    std::sort(fieldsFirst.begin(), fieldsFirst.end());
    auto scope = std::make_shared<Scope>();
    for (const auto& field : fieldsFirst) scope->defineSymbol(field, "int", "");
    for (const auto& name : c.main) {
        scope->push(name, "int", "");
        scope->defineSymbol(name, "int", "");
    }
    for (const auto& name : c.alt) {
        (*scope->current.altStack)->push(StackElement(name, "int", ""));
        scope->defineSymbol(name, "int", "");
    }
    return scope;
}

TEST_F(DeleteTest, BatchScriptsReplayToTheModel) {
    for (const auto& c : batchCases()) {
        SCOPED_TRACE(c.what);
        testsupport::clearSharedAltStack();
        auto scope = makeBatchScope(c);
        const std::string script = callDelete(scope, c.args);
        EXPECT_EQ(script, c.script);
        // Expected stacks come from without(), so the slots that stay must also keep their order.
        EXPECT_EQ(mainOf(*scope), without(c.main, c.deleted));
        EXPECT_EQ(altOf(*scope), without(c.alt, c.deleted));
        expectReplayAgrees(c.main, c.alt, script, *scope);
        for (const auto& name : concat(c.main, c.alt)) {
            const bool gone = std::find(c.deleted.begin(), c.deleted.end(), name) != c.deleted.end();
            EXPECT_EQ(scope->symbolExists(name), !gone) << name;
        }
    }
}

TEST_F(DeleteTest, StructBatchLogLines) {
    testsupport::LogCapture log;
    BatchCase c{"", {"w", "s.b", "u", "s.c", "s.a"}, {"s.d"}, {"s"}, "", {}};
    auto scope = makeBatchScope(c);
    // Fields: s.a at 0, s.b at 3, s.c at 1, s.d on the alt stack, s.e nowhere.
    scope->defineSymbol("s.e", "int", "");
    // s.d leaves the alternate top first and s.e is only logged. Then s.a at 0 and s.c at 1 go in
    // one pair drop, which leaves s.b at position 1 to be nipped.
    EXPECT_EQ(callDelete(scope, {"s"}), "6c756d77");
    EXPECT_EQ(log.messages(),
              (Names{"Delete single parameter 's' expanded to 5 variables: s.a, s.b, s.c, s.d, s.e",
                     "Processing struct deletion with 5 fields",
                     "Delete() function: struct field 's.d' found in alt stack at position 0",
                     "Actually moved and deleted variable 's.d' from alt stack top",
                     "Removed variable 's.d' from symbol table",
                     "Generated bytecode and executed deletion for variable 's.d' from alt stack top",
                     "Delete() function: struct field 's.e' not found in main or alt stack",
                     "Applied OP_2DROP optimization for struct fields at positions 0 and 1",
                     "Applied OP_NIP optimization for struct field at position 1"}));
    EXPECT_EQ(mainOf(*scope), (Names{"w", "u"}));
}

TEST_F(DeleteTest, StructBatchNipAndDeepestFirst) {
    testsupport::LogCapture log;
    BatchCase c{"", {"s.a", "u", "s.b", "t"}, {}, {"s"}, "", {}};
    auto scope = makeBatchScope(c);
    // s.b at 1 below a value that stays: nip, then s.a (now at 2) alone.
    EXPECT_EQ(callDelete(scope, {"s"}), "777b75");
    expectReplayAgrees(c.main, {}, "777b75", *scope);
    const auto debug = log.messages("DEBUG");
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Applied OP_NIP optimization for struct field at position 1"),
              debug.end());
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Applied single delete for struct field 's.a' at position 2"),
              debug.end());
}

TEST_F(DeleteTest, ArgumentBatchLogLines) {
    testsupport::LogCapture log;
    const Names mainBefore = {"c", "u", "v", "b", "t", "a", "n", "m"};
    auto scope = makeScope(mainBefore, {"k", "d"});
    // m at 0, b at 4 and c at 7 on the main stack; d on top of the alternate stack.
    const std::string script = callDelete(scope, {"m", "b", "zz", "d", "c"});
    // d leaves the alternate top first. Then m at 0 pairs with b rolled up from 4, and c, at 7
    // before, is at 5 once those two are gone and is deleted alone. zz only yields a not-found
    // line, logged ahead of everything else.
    EXPECT_EQ(script, "6c75547a6d557a75");
    expectReplayAgrees(mainBefore, {"k", "d"}, script, *scope);
    EXPECT_EQ(log.messages(),
              (Names{"Delete() function: variable 'zz' not found in main or alt stack",
                     "Delete() function: variable 'd' found in alt stack at position 0",
                     "Actually moved and deleted variable 'd' from alt stack top",
                     "Removed variable 'd' from symbol table",
                     "Generated bytecode and executed deletion for variable 'd' from alt stack top",
                     "Applied OP_2DROP optimization with partner at position 4",
                     "Applied single delete for variable 'c' at position 5"}));
    EXPECT_EQ(log.messages("INFO"), Names{"Delete() function: variable 'd' found in alt stack at position 0"});

    // Left: u v t a n.
    EXPECT_EQ(callDelete(scope, {"n", "a"}), "6d");
    EXPECT_EQ(callDelete(scope, {"v", "zz"}), "77");
    EXPECT_EQ(mainOf(*scope), (Names{"u", "t"}));
    const auto debug = log.messages("DEBUG");
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Applied OP_2DROP optimization for positions 0 and 1"),
              debug.end());
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Applied OP_NIP optimization for position 1"), debug.end());
}

TEST_F(DeleteTest, ArgumentBatchWithNothingOnTheMainStackSaysSo) {
    {
        testsupport::LogCapture log;
        // Only the alternate-stack target exists and p is missing, so the argument batch closes
        // with its INFO line and applies no pair or nip step.
        auto scope = makeScope({"m"}, {"a"});
        EXPECT_EQ(callDelete(scope, {"a", "p"}), "6c75");
        const auto infos = log.messages("INFO");
        ASSERT_FALSE(infos.empty());
        EXPECT_EQ(infos.back(), "Delete() function: no variables found in stack, no operation performed");
        EXPECT_EQ(log.count("Applied"), 0u);
    }
    // The struct batch has no such line.
    testsupport::clearSharedAltStack();
    testsupport::LogCapture log;
    // A struct whose fields all sit on the alternate stack has each field removed there, and this
    // path logs neither line.
    auto scope = makeScope({"m"}, {"s.a", "s.b"});
    EXPECT_EQ(callDelete(scope, {"s"}), "6c6c756b6c75");
    EXPECT_EQ(log.count("no variables found"), 0u);
    EXPECT_EQ(log.count("Applied"), 0u);
}

// ----- names given more than once ----------------------------------------------------------------

TEST_F(DeleteTest, RepeatedNamesAreDeletedOnce) {
    struct Case {
        const char* what;
        Names main;
        Names args;
        std::string script;
        Names mainAfter;
    };
    // Each slot goes once however often it is named, directly, through its struct, or both: a
    // named three times beside b still gives one pair drop.
    const std::vector<Case> cases = {
        {"a twice on top", {"w", "a"}, {"a", "a"}, "75", {"w"}},
        {"a twice at depth 2", {"a", "u", "v"}, {"a", "a"}, "7b75", {"u", "v"}},
        {"a three times beside b", {"w", "b", "a"}, {"a", "b", "a"}, "6d", {"w"}},
        {"a struct and its own field", {"w", "s.b", "u", "s.a", "t"}, {"s", "s.a"}, "777b75", {"w", "u", "t"}},
        {"a field before its struct", {"w", "s.b", "s.a"}, {"s.b", "s"}, "6d", {"w"}},
        {"the struct twice", {"w", "s.a", "u", "s.b"}, {"s", "s"}, "7b6d", {"w", "u"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::clearSharedAltStack();
        auto scope = makeScope(c.main, {});
        const std::string script = callDelete(scope, c.args);
        EXPECT_EQ(script, c.script);
        EXPECT_EQ(mainOf(*scope), c.mainAfter);
        expectReplayAgrees(c.main, {}, script, *scope);
    }
}

TEST_F(DeleteTest, RepeatedRecordsOfOneFieldAreOneTarget) {
    auto scope = makeScope({"w", "s.a", "s.b"}, {});
    // The record list does not forbid repeats; a second record of s.a must not drop w.
    kav::SymbolInfo again;
    again.element = StackElement("s.a", "int", "");
    scope->current.symbols.emplace_back("s.a", again);
    testsupport::LogCapture log;
    // Two records of s.a still expand to two distinct names, so one pair drop takes s.a and s.b
    // and w stays.
    EXPECT_EQ(callDelete(scope, {"s"}), "6d");
    EXPECT_EQ(mainOf(*scope), Names{"w"});
    EXPECT_EQ(log.count("expanded to 2 variables: s.a, s.b"), 1u);

    // With a single distinct field left, it is a single deletion.
    testsupport::clearSharedAltStack();
    auto lone = makeScope({"w", "t.a"}, {});
    lone->current.symbols.emplace_back("t.a", again);
    EXPECT_EQ(callDelete(lone, {"t"}), "75");
    EXPECT_EQ(mainOf(*lone), Names{"w"});
}

TEST_F(DeleteTest, AnAliasOfAnotherTargetDropsNothingElse) {
    auto scope = makeScope({"a", "u", "v"}, {});
    // p is bound to a, so both arguments resolve to the slot at depth 2, which is rolled and
    // dropped once while u and v stay.
    scope->current.bindSymbols.emplace_back("p", "a");
    const std::string script = callDelete(scope, {"p", "a"});
    EXPECT_EQ(script, "7b75");
    EXPECT_EQ(mainOf(*scope), (Names{"u", "v"}));
    expectReplayAgrees({"a", "u", "v"}, {}, script, *scope);
    // The slot is gone, so is the record of the name it was found under.
    EXPECT_FALSE(scope->symbolExists("a"));
    EXPECT_TRUE(scope->symbolExists("u"));
}

// Random stacks and random target lists, repeats and structs included: whatever the order, the
// script and the model must agree, every target must go and nothing else.
TEST_F(DeleteTest, RandomBatchesDropExactlyTheirTargets) {
    // A fixed seed keeps all 400 rounds identical on every run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(20240519);
    for (int round = 0; round < 400; ++round) {
        testsupport::clearSharedAltStack();
        const int mainCount = 1 + static_cast<int>(rng() % 24);
        const int altCount = static_cast<int>(rng() % 5);
        Names mainNames;
        Names altNames;
        // Some slots are fields of the struct "s", declared in their own order.
        Names fields;
        for (int i = 0; i < mainCount; ++i) {
            // Roughly one main slot in four and one alternate slot in three become fields of s.
            const bool field = rng() % 4 == 0;
            mainNames.push_back(field ? "s.m" + std::to_string(i) : "m" + std::to_string(i));
            if (field) fields.push_back(mainNames.back());
        }
        for (int i = 0; i < altCount; ++i) {
            const bool field = rng() % 3 == 0;
            altNames.push_back(field ? "s.k" + std::to_string(i) : "k" + std::to_string(i));
            if (field) fields.push_back(altNames.back());
        }
        // Shuffling before the fields are defined makes the struct's declared order unrelated to
        // stack order.
        std::shuffle(fields.begin(), fields.end(), rng);
        auto scope = std::make_shared<Scope>();
        for (const auto& f : fields) scope->defineSymbol(f, "int", "");
        for (const auto& n : mainNames) {
            scope->push(n, "int", "");
            scope->defineSymbol(n, "int", "");
        }
        for (const auto& n : altNames) {
            (*scope->current.altStack)->push(StackElement(n, "int", ""));
            scope->defineSymbol(n, "int", "");
        }

        const Names everything = concat(mainNames, altNames);
        Names args;
        const int argCount = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < argCount; ++i) {
            // The two extra pick values stand for the struct name and a name held nowhere; repeats
            // are allowed.
            const unsigned pick = rng() % (everything.size() + 2);
            if (pick == everything.size()) {
                args.push_back("s");
            } else if (pick == everything.size() + 1) {
                args.push_back("missing");
            } else {
                args.push_back(everything[pick]);
            }
        }
        Names deleted;
        for (const auto& a : args) {
            // s expands to its fields only when it has some; otherwise s, like missing, lands in
            // deleted but matches no slot, so without() and the record check ignore it.
            if (a == "s" && !fields.empty()) {
                deleted.insert(deleted.end(), fields.begin(), fields.end());
            } else {
                deleted.push_back(a);
            }
        }

        SCOPED_TRACE("round " + std::to_string(round));
        const std::string script = callDelete(scope, args);
        EXPECT_EQ(script.find("0x"), std::string::npos);
        EXPECT_EQ(mainOf(*scope), without(mainNames, deleted));
        EXPECT_EQ(altOf(*scope), without(altNames, deleted));
        expectReplayAgrees(mainNames, altNames, script, *scope);
        for (const auto& name : everything) {
            const bool gone = std::find(deleted.begin(), deleted.end(), name) != deleted.end();
            EXPECT_EQ(scope->symbolExists(name), !gone) << name;
        }
    }
}

// ----- slot counts -----------------------------------------------------------------------------------

TEST_F(DeleteTest, SlotCountsFromTypeTexts) {
    // Each type text is checked twice, directly and through x at depth 1; getVariableStackCount
    // returns the count unclamped, so even the int64 maximum row comes back whole.
    struct Case {
        std::string type;
        int64_t count;
    };
    // A struct text without a readable number counts colons and commas: more than two colons or at
    // least two commas give their sum capped at 8, otherwise 2, so a:1 to e:5 gives 9 capped to 8
    // and a,b gives 2. A matched number below 1 gives 1, a line break before it blocks the match,
    // and one past the int64 maximum fails to read and falls back to counting.
    const std::vector<Case> cases = {
        {"Struct fields=3", 3},
        {"struct{a:int,b:int}", 2},
        {"MyStruct a:x,b:y,c:z", 5},
        {"x[]", 2},
        {"Array size:0", 1},
        {"int", 1},
        {"", 1},
        {"Struct fieldCount:12", 12},
        {"struct field=4", 4},
        {"Struct x fields:3 fields:9", 3},
        {"struct fields=abc, fields:6", 6},
        {"struct fieldCountX=5 field=7", 7},
        {"fields=4 Struct", 2},
        {"Struct\nfields=3", 2},
        {"Struct\rfields=3", 2},
        {"Struct\nstruct fields=3", 3},
        {"Struct a:1,b:2,c:3,d:4,e:5", 8},
        {"Struct a:1,b:2,c:3", 5},
        {"Struct a,b", 2},
        {"Struct a,b,c,d", 3},
        {"Struct a:b", 2},
        {"Struct fields=00", 1},
        {"Struct fields=9223372036854775807", 9223372036854775807},
        {"Struct fields=9223372036854775808", 2},
        {"Struct fields=99999999999999999999 a:b,c:d,e:f", 5},
        {"Struct a array size=5", 2},
        {"array length=7", 7},
        {"Array sizes=3", 2},
        {"int[] Array size=4", 4},
        {"int[3]", 1},
        {"Array\r size=3", 2},
        {"Array size=99999999999999999999", 2},
        {"structure field:4", 4},
        {"Structfields=6", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeleteExpansion::stackCountOfType(c.type), c.count) << '"' << c.type << '"';
        auto scope = makeScope({"x", "y"}, {}, {{"x", c.type}});
        EXPECT_EQ(DeleteExpansion::getVariableStackCount("x", *scope), c.count) << '"' << c.type << '"';
    }
}

TEST_F(DeleteTest, SlotCountOfNamesOffTheMainStack) {
    // A name found only on the alternate stack counts 1 even with a three-field type, as do an
    // unknown name and an empty type.
    auto scope = makeScope({"a"}, {"x"}, {{"x", "Struct fields=3"}, {"a", ""}});
    EXPECT_EQ(DeleteExpansion::getVariableStackCount("x", *scope), 1);
    EXPECT_EQ(DeleteExpansion::getVariableStackCount("nobody", *scope), 1);
    EXPECT_EQ(DeleteExpansion::getVariableStackCount("a", *scope), 1);
}

TEST_F(DeleteTest, SlotCountFailureIsLoggedAndCountsOne) {
    testsupport::LogCapture log;
    Scope scope;
    // Resetting the main stack makes the lookup throw; the count catches it, logs a WARNING
    // quoting the lookup error, and assumes 1.
    scope.current.mainStack.reset();
    EXPECT_EQ(DeleteExpansion::getVariableStackCount("x", scope), 1);
    EXPECT_EQ(log.messages("WARNING"),
              Names{"Failed to get type info for variable 'x': SymbolTable::getPos() error: Main stack pointer is "
                    "null. Cannot find position for element: x, assuming 1 stack position"});
}

// The count the two patterns give, computed with the regex engine itself on short texts.
int64_t regexCount(const std::string& type) {
    // Returns false when the digits overflow int64; the group holds only ASCII digits, so no other
    // stoll failure arises.
    auto read = [](const std::smatch& m, int64_t& out) {
        try {
            out = std::stoll(m[1].str());
            return true;
        } catch (const std::out_of_range&) {
            return false;
        }
    };
    std::smatch m;
    int64_t v = 0;
    // Struct is tested before Array, so a text naming both counts as a struct: "Struct a array
    // size=5" gives 2.
    if (type.find("Struct") != std::string::npos || type.find("struct") != std::string::npos) {
        // The lazy .*? reaches the first keyword followed by : or =; in this grammar . matches no
        // line break, so the keyword must share a line with the struct word.
        static const std::regex structPattern("(?:Struct|struct).*?(?:fieldCount|fields?)[:=](\\d+)");
        // When the first match's number overflows, the count falls back to separators rather than
        // trying a later match.
        if (std::regex_search(type, m, structPattern) && read(m, v)) return v >= 1 ? v : 1;
        const int64_t c = std::count(type.begin(), type.end(), ':');
        const int64_t n = std::count(type.begin(), type.end(), ',');
        // Worked case: "MyStruct a:x,b:y,c:z" has 3 colons and 2 commas, so it counts 5.
        return (c > 2 || n >= 2) ? std::min<int64_t>(c + n, 8) : 2;
    }
    // A bare [] also marks an array, while int[3] carries none of the three marks and counts 1.
    if (type.find("Array") != std::string::npos || type.find("array") != std::string::npos ||
        type.find("[]") != std::string::npos) {
        static const std::regex arrayPattern("(?:Array|array).*?(?:size|length)[:=](\\d+)");
        if (std::regex_search(type, m, arrayPattern) && read(m, v)) return v >= 1 ? v : 1;
        return 2;
    }
    return 1;
}

TEST_F(DeleteTest, SlotCountScannerAgreesWithThePatternsOnShortTexts) {
    // The pieces include split keywords, separators, line breaks, an overflowing number and a NUL
    // byte, so random joins hit partial and multi-line matches.
    const std::vector<std::string> pieces = {
        "Struct", "struct", "Array", "array", "field", "fields", "fieldCount", "size", "length", "s",  "C",
        ":",      "=",      "0",     "7",     "12",    "99999999999999999999",  ",",    " ",      "\n", "\r",
        "[]",     "[",      "x",     "Str",   "uct",   std::string(1, '\0'),    "\t",
    };
    std::mt19937 rng(7);
    // 20000 random texts of up to 11 pieces must each give the same count as the regex version.
    for (int round = 0; round < 20000; ++round) {
        std::string type;
        const int count = static_cast<int>(rng() % 12);
        for (int i = 0; i < count; ++i) type += pieces[rng() % pieces.size()];
        ASSERT_EQ(DeleteExpansion::stackCountOfType(type), regexCount(type)) << '"' << type << '"';
    }
}

TEST_F(DeleteTest, SlotCountOfAVeryLongTypeText) {
    // Long texts check that the number is still found far from the keyword. Many lines ending in a
    // bare fields=3 give 2, since no struct word shares that line, and a 300000-digit number
    // overflows and gives 2.
    const std::string filler(400000, 'a');
    EXPECT_EQ(DeleteExpansion::stackCountOfType("Struct " + filler + " fields=5"), 5);
    EXPECT_EQ(DeleteExpansion::stackCountOfType("Array " + filler + " size:6"), 6);
    EXPECT_EQ(DeleteExpansion::stackCountOfType("struct " + filler), 2);
    std::string manyLines;
    for (int i = 0; i < 100000; ++i) manyLines += "Struct field\n";
    EXPECT_EQ(DeleteExpansion::stackCountOfType(manyLines + "fields=3"), 2);
    EXPECT_EQ(DeleteExpansion::stackCountOfType(manyLines + "Struct fields=3"), 3);
    std::string digits(300000, '9');
    EXPECT_EQ(DeleteExpansion::stackCountOfType("Struct fields=" + digits), 2);
}

// ----- the joined text ----------------------------------------------------------------------------

TEST_F(DeleteTest, RemoveHexPrefixes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Only lowercase 0x is cut, wherever it occurs, each search resuming at the cut point: 000x
    // loses its trailing pair and keeps 00.
    const std::vector<Case> cases = {
        {"", ""},
        {"0x537a75", "537a75"},
        {"7b0x537a750x01117a75", "7b537a7501117a75"},
        {"0x0x", ""},
        {"00xx", "0x"},  // the search goes on after the cut, never back across it
        {"0X12", "0X12"},
        {"x0", "x0"},
        {"0", "0"},
        {"000x", "00"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeleteExpansion::removeHexPrefixes(c.in), c.out) << c.in;
}

}  // namespace
