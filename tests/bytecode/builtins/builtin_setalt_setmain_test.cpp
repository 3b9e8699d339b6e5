/*
 * Tests the SetAlt and SetMain builtins, which return a script that moves a named variable between
 * the main and alternate stacks but leave the scope's model untouched. Each case builds a scope
 * with known slots, expands the builtin and checks the exact script. It also checks, through
 * stateOf, that the model did not change. The script is then replayed on a NameStackMachine that
 * tracks slot names, and the result is compared with the model after the update code generation
 * applies itself. Further tests cover repeated names, aliases, ignored extra arguments, logged
 * failures, negative depths and missing stacks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "symbols/scope.h"
#include "support/error_of.h"
#include "support/log_capture.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"

using kav::Scope;
using kav::StackElement;
using testsupport::errorOf;
using testsupport::NameStackMachine;
using testsupport::altOf;
using testsupport::mainOf;
using testsupport::slotNames;
using Names = std::vector<std::string>;

namespace {


// Everything of the model an expansion must leave as it found it.
struct ModelState {
    // Slot names per stack, bottom first with the top last. Alongside them are the combined byte
    // sizes and the counts of symbol records and aliases, so any slot pushed, symbol recorded,
    // alias added or size changed fails the comparison.
    Names main, alt, fixed, newSymbols;
    uint32_t mainBytes = 0, altBytes = 0;
    size_t records = 0, aliases = 0;

    bool operator==(const ModelState& o) const {
        return main == o.main && alt == o.alt && fixed == o.fixed && newSymbols == o.newSymbols &&
               mainBytes == o.mainBytes && altBytes == o.altBytes && records == o.records && aliases == o.aliases;
    }
};

ModelState stateOf(const Scope& s) {
    ModelState state;
    state.main = mainOf(s);
    state.alt = altOf(s);
    state.fixed = slotNames(*s.current.fixedStack);
    state.newSymbols = s.current.newSymbols;
    state.mainBytes = s.current.mainStack->getCombinedStackSize();
    // The alternate stack is reached through one more indirection than the main one, because the
    // scope holds a handle to it.
    state.altBytes = (*s.current.altStack)->getCombinedStackSize();
    state.records = s.current.symbols.size();
    state.aliases = s.current.bindSymbols.size();
    return state;
}

// An identifier argument as code generation hands it over: the variable's name only.
StackElement argument(const std::string& name) { return StackElement(name, "", ""); }

// Calls the builtin the way code generation does: found by name with one argument, no receiver.
std::string expand(const char* builtin, const std::vector<StackElement>& args, std::shared_ptr<Scope> scope,
                   const StackElement& receiver = StackElement("", "", "")) {
    // Every lookup asks for the one-argument form, even where a test passes two arguments or none,
    // so the builtin's own checks decide those cases.
    const auto function = kav::findBuiltinFunction(builtin, 1);
    if (!function) throw std::logic_error(std::string("no builtin ") + builtin);
    return function->getOpcodeHex(receiver, args, std::move(scope));
}

// Produces prefix0 up to prefix(count-1) in push order; numbered("m", 4) gives m0 to m3 with m3 on
// top.
Names numbered(const std::string& prefix, int64_t count) {
    Names names;
    for (int64_t i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

std::shared_ptr<Scope> scopeWith(const Names& main, const Names& alt) {
    auto scope = std::make_shared<Scope>();
    for (const auto& name : main) scope->push(name, "int", "");
    for (const auto& name : alt) (*scope->current.altStack)->push(StackElement(name, "int", ""));
    return scope;
}

// Removes the occurrence nearest the top, the one a move takes, by scanning back from the end. An
// absent name leaves the list unchanged.
Names without(Names names, const std::string& name) {
    for (auto it = names.end(); it != names.begin();) {
        --it;
        if (*it == name) {
            names.erase(it);
            break;
        }
    }
    return names;
}

// Appending models a push onto the top.
Names with(Names names, const std::string& name) {
    names.push_back(name);
    return names;
}

// Builds the long SetMain scripts; repeat("7c6b", 2) is 7c6b7c6b.
std::string repeat(const std::string& text, int64_t count) {
    std::string out;
    for (int64_t i = 0; i < count; ++i) out += text;
    return out;
}

class SetAltSetMainTest : public testsupport::SharedAltStackTest {};

}  // namespace

// ----- scripts at each depth, replayed ------------------------------------------------------------

TEST_F(SetAltSetMainTest, SetAltBringsTheVariableFromAnyMainDepthToTheAlternateTop) {
    struct Case {
        int64_t depth;
        std::string script;
    };
    // The depth picks how the variable is raised: nothing at 0, 7c at 1, 7b at 2, and from 3 on
    // the depth pushed as a number followed by 7a. Depths 3 and 16 use single-byte number opcodes,
    // while 17 and 100 use a one-byte data push of 0x11 and 0x64. Every form ends with 6b, which
    // moves the top slot to the alternate stack.
    const Case cases[] = {
        {0, "6b"},         {1, "7c6b"},         {2, "7b6b"},          {3, "0x537a6b"},
        {16, "0x607a6b"},  {17, "0x01117a6b"},  {100, "0x01647a6b"},
    };
    for (const auto& c : cases) {
        // Cleared per case so the alternate stack holds only this case's a0 and a1 when the script
        // is replayed.
        testsupport::clearSharedAltStack();
        // Slots below the variable too, so a roll that reaches one too deep shows.
        const Names main = numbered("m", c.depth + 3);
        // Depth counts from the top, so the variable sits at index size-1-depth, with two slots
        // under it.
        const std::string variable = main[main.size() - 1 - static_cast<size_t>(c.depth)];
        auto scope = scopeWith(main, {"a0", "a1"});
        const ModelState before = stateOf(*scope);

        const std::string script = expand("SetAlt", {argument(variable)}, scope);
        EXPECT_EQ(script, c.script) << "depth " << c.depth;
        EXPECT_EQ(stateOf(*scope), before) << "depth " << c.depth;
        // A second expansion gives the same script, since the first one moved nothing in the
        // model.
        EXPECT_EQ(expand("SetAlt", {argument(variable)}, scope), script) << "depth " << c.depth;

        NameStackMachine machine(before.main, before.alt);
        machine.run(script);
        EXPECT_EQ(machine.main, without(before.main, variable)) << "depth " << c.depth;
        EXPECT_EQ(machine.alt, with(before.alt, variable)) << "depth " << c.depth;

        // The change code generation then makes to the model lands on the same stacks.
        scope->setAlt(variable, true);
        EXPECT_EQ(mainOf(*scope), machine.main) << "depth " << c.depth;
        EXPECT_EQ(altOf(*scope), machine.alt) << "depth " << c.depth;
    }
}

TEST_F(SetAltSetMainTest, SetMainBringsTheVariableFromAnyAlternateDepthToTheMainTop) {
    struct Case {
        int64_t depth;
        std::string script;
    };
    // SetMain pops depth plus one slots, then, depth times, swaps the variable under the top and
    // returns that top to the alternate stack. At depth 1 that is 6c6c then 7c6b, and no form
    // pushes a number, so none carries a 0x prefix.
    const Case cases[] = {
        {0, "6c"},
        {1, "6c6c7c6b"},
        {2, "6c6c6c7c6b7c6b"},
        {3, "6c6c6c6c7c6b7c6b7c6b"},
        {16, repeat("6c", 17) + repeat("7c6b", 16)},
        {17, repeat("6c", 18) + repeat("7c6b", 17)},
        {100, repeat("6c", 101) + repeat("7c6b", 100)},
    };
    for (const auto& c : cases) {
        testsupport::clearSharedAltStack();
        const Names alt = numbered("a", c.depth + 3);
        const std::string variable = alt[alt.size() - 1 - static_cast<size_t>(c.depth)];
        auto scope = scopeWith({"m0", "m1"}, alt);
        const ModelState before = stateOf(*scope);

        const std::string script = expand("SetMain", {argument(variable)}, scope);
        EXPECT_EQ(script, c.script) << "depth " << c.depth;
        EXPECT_EQ(script.find("0x"), std::string::npos) << "depth " << c.depth;
        EXPECT_EQ(stateOf(*scope), before) << "depth " << c.depth;
        EXPECT_EQ(expand("SetMain", {argument(variable)}, scope), script) << "depth " << c.depth;

        NameStackMachine machine(before.main, before.alt);
        machine.run(script);
        EXPECT_EQ(machine.main, with(before.main, variable)) << "depth " << c.depth;
        EXPECT_EQ(machine.alt, without(before.alt, variable)) << "depth " << c.depth;

        // Code generation takes the slot out of the alternate stack and pushes it on the main one.
        kav::OpStack& altStack = **scope->current.altStack;
        // at and erase count from the top, the same depth the script used, so the model moves the
        // slot the script moved.
        const StackElement moved = altStack.at(static_cast<uint64_t>(c.depth));
        altStack.erase(static_cast<int32_t>(c.depth));
        scope->current.mainStack->push(moved);
        EXPECT_EQ(mainOf(*scope), machine.main) << "depth " << c.depth;
        EXPECT_EQ(altOf(*scope), machine.alt) << "depth " << c.depth;
    }
}

// Each main slot in turn goes to the alternate stack and back; it ends on the main top, and the
// alternate stack is again u, v, w.
TEST_F(SetAltSetMainTest, ARoundTripRestoresBothStacks) {
    const Names main = {"p", "q", "r", "s", "t"};
    const Names alt = {"u", "v", "w"};
    for (const auto& variable : main) {
        testsupport::clearSharedAltStack();
        auto scope = scopeWith(main, alt);
        NameStackMachine machine(main, alt);
        machine.run(expand("SetAlt", {argument(variable)}, scope));
        // The model must be updated between the two expansions, because SetMain looks only on the
        // alternate stack and would otherwise fail to find the variable.
        scope->setAlt(variable, true);
        machine.run(expand("SetMain", {argument(variable)}, scope));
        EXPECT_EQ(machine.main, with(without(main, variable), variable)) << variable;
        EXPECT_EQ(machine.alt, alt) << variable;
    }
}

// ----- which slot is meant ------------------------------------------------------------------------

TEST_F(SetAltSetMainTest, TheShallowestSlotOfARepeatedNameMoves) {
    // Both stacks hold x twice, and the top-most x is at depth 1 in each. That gives 7c6b for
    // SetAlt and 6c6c7c6b for SetMain, not the deeper forms.
    auto scope = scopeWith({"x", "y", "x", "z"}, {"x", "w", "x", "v"});
    EXPECT_EQ(expand("SetAlt", {argument("x")}, scope), "7c6b");
    EXPECT_EQ(expand("SetMain", {argument("x")}, scope), "6c6c7c6b");
}

// Only the first argument counts. x at depth 2 gives 7b6b, and p at depth 1 gives the depth-1
// SetMain form, whatever the receiver or the second name.
TEST_F(SetAltSetMainTest, ReceiverAndFurtherArgumentsAreNotLookedAt) {
    auto scope = scopeWith({"x", "y", "z"}, {"p", "q"});
    const std::vector<StackElement> args = {argument("x"), argument("not-anywhere")};
    EXPECT_EQ(expand("SetAlt", args, scope, argument("z")), "7b6b");
    const std::vector<StackElement> altArgs = {argument("p"), argument("not-anywhere")};
    EXPECT_EQ(expand("SetMain", altArgs, scope, argument("q")), "6c6c7c6b");
}

TEST_F(SetAltSetMainTest, AnAliasFindsItsTargetWithoutRenamingTheCallersArgument) {
    auto scope = scopeWith({"x", "y"}, {"p", "q", "r"});
    // alias resolves to x at depth 1 of the main stack, and altAlias to p at depth 2 of the
    // alternate stack. That gives the depth-1 SetAlt script and the depth-2 SetMain script.
    scope->current.bindSymbols = {{"alias", "x"}, {"altAlias", "p"}};
    const ModelState before = stateOf(*scope);

    const std::vector<StackElement> args = {argument("alias")};
    EXPECT_EQ(expand("SetAlt", args, scope), "7c6b");
    // The caller's element still carries the alias afterwards; the resolved target is not written
    // back into it.
    EXPECT_EQ(args.front().getName(), "alias");

    const std::vector<StackElement> altArgs = {argument("altAlias")};
    EXPECT_EQ(expand("SetMain", altArgs, scope), "6c6c6c7c6b7c6b");
    EXPECT_EQ(altArgs.front().getName(), "altAlias");

    // Neither expansion adds, removes or rebinds anything, aliases included.
    EXPECT_EQ(stateOf(*scope), before);
    EXPECT_EQ(scope->current.bindSymbols,
              (std::vector<std::pair<std::string, std::string>>{{"alias", "x"}, {"altAlias", "p"}}));
}

// ----- failures -------------------------------------------------------------------------------------

TEST_F(SetAltSetMainTest, FailuresAreLoggedThenThrownAndChangeNothing) {
    struct Case {
        const char* what;
        const char* builtin;
        std::vector<StackElement> args;
        bool nullScope;
        std::string logged;
        std::string thrown;
    };
    // A variable on the wrong stack is not found: SetAlt searches the main side and SetMain the
    // alternate side. For an alias, the message quotes the name the argument carried.
    const Case cases[] = {
        {"SetAlt without argument", "SetAlt", {}, false,
         "SetAlt function execution failed: no arguments provided, expected 1 argument",
         "SetAlt function execution failed: no arguments provided, expected 1 argument"},
        {"SetMain without argument", "SetMain", {}, false,
         "SetMain function execution failed: no arguments provided, expected 1 argument",
         "SetMain function execution failed: no arguments provided, expected 1 argument"},
        {"SetAlt of a variable on the alternate stack only", "SetAlt", {argument("p")}, false,
         "SetAlt function execution failed: cannot find variable 'p' in symbol table",
         "SetAlt function execution failed: cannot find variable 'p' in symbol table"},
        {"SetMain of a variable on the main stack only", "SetMain", {argument("x")}, false,
         "SetMain function execution failed: cannot find variable 'x' in alternate stack symbol table",
         "SetMain function execution failed: cannot find variable 'x' in alternate stack symbol table"},
        {"SetAlt quotes the alias the argument carried", "SetAlt", {argument("ghost")}, false,
         "SetAlt function execution failed: cannot find variable 'ghost' in symbol table",
         "SetAlt function execution failed: cannot find variable 'ghost' in symbol table"},
        {"SetMain quotes the alias the argument carried", "SetMain", {argument("ghost")}, false,
         "SetMain function execution failed: cannot find variable 'ghost' in alternate stack symbol table",
         "SetMain function execution failed: cannot find variable 'ghost' in alternate stack symbol table"},
        {"SetAlt without a scope", "SetAlt", {argument("x")}, true,
         "SetAlt function execution failed: scope pointer is null",
         "SetAlt function execution failed: scope pointer is null"},
        {"SetMain without a scope", "SetMain", {argument("p")}, true,
         "SetMain function execution failed: scope pointer is null",
         "SetMain function execution failed: scope pointer is null"},
    };
    for (const auto& c : cases) {
        testsupport::clearSharedAltStack();
        auto scope = scopeWith({"x", "y"}, {"p", "q"});
        // ghost is bound to a name on neither stack, so its lookup fails even though the alias
        // itself exists.
        scope->current.bindSymbols = {{"ghost", "nowhere"}};
        const ModelState before = stateOf(*scope);
        const std::shared_ptr<Scope> handed = c.nullScope ? nullptr : scope;

        testsupport::LogCapture log;
        EXPECT_THROW(expand(c.builtin, c.args, handed), std::runtime_error) << c.what;
        EXPECT_EQ(errorOf([&] { expand(c.builtin, c.args, handed); }), c.thrown) << c.what;
        const auto entries = log.entries();
        // Two entries because the builtin runs twice, logging once per call before it throws. Each
        // source begins with the header's file name and a colon.
        ASSERT_EQ(entries.size(), 2u) << c.what << "\n" << log.text();
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.level, "ERROR") << c.what;
            EXPECT_EQ(entry.message, c.logged) << c.what;
            EXPECT_EQ(entry.source.rfind("bytecode_builtin_function.h:", 0), 0u) << entry.source;
        }
        // A failure leaves the model exactly as it was, including when the scope handed over was
        // null.
        EXPECT_EQ(stateOf(*scope), before) << c.what;
    }
}

TEST_F(SetAltSetMainTest, ANegativeDepthIsRefusedByBoth) {
    struct Case {
        // The static scriptForDepth of each builtin is called directly with a name and a depth, so
        // a negative depth can be passed.
        std::function<std::string(const std::string&, int64_t)> script;
        int64_t depth;
        std::string logged;
        std::string thrown;
    };
    // The logged text carries the variable and its position, while the thrown text carries only
    // the reason. The INT64_MIN case shows the position is printed in full.
    const Case cases[] = {
        {&kav::SetAltExpansion::scriptForDepth, -1,
         "SetAlt function execution failed: variable 'v' has invalid stack position (position=-1)",
         "SetAlt function execution failed: invalid stack position"},
        {&kav::SetMainExpansion::scriptForDepth, -1,
         "SetMain function execution failed: variable 'v' has invalid stack position (position=-1)",
         "SetMain function execution failed: invalid stack position"},
        {&kav::SetMainExpansion::scriptForDepth, std::numeric_limits<int64_t>::min(),
         "SetMain function execution failed: variable 'v' has invalid stack position (position=-9223372036854775808)",
         "SetMain function execution failed: invalid stack position"},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        EXPECT_THROW(c.script("v", c.depth), std::runtime_error) << c.logged;
        // One ERROR line, because the log is read before errorOf runs the function a second time.
        EXPECT_EQ(log.messages("ERROR"), Names{c.logged});
        EXPECT_EQ(errorOf([&] { c.script("v", c.depth); }), c.thrown);
    }
    // Depth 0 is the top, not a refusal.
    EXPECT_EQ(kav::SetAltExpansion::scriptForDepth("v", 0), "6b");
    EXPECT_EQ(kav::SetMainExpansion::scriptForDepth("v", 0), "6c");
}

// With a stack handle gone, the symbol table's own error comes through without the builtin's
// prefix.
TEST_F(SetAltSetMainTest, AMissingStackFailsInTheLookupUnchanged) {
    auto scope = scopeWith({"x"}, {"p"});
    scope->current.mainStack.reset();
    EXPECT_EQ(errorOf([&] { expand("SetAlt", {argument("x")}, scope); }),
              "SymbolTable::getPos() error: Main stack pointer is null. Cannot find position for element: x");

    auto other = scopeWith({"x"}, {"p"});
    other->current.altStack = nullptr;
    EXPECT_EQ(errorOf([&] { expand("SetMain", {argument("p")}, other); }),
              "SymbolTable::getPos() error: Alternative stack pointer is null. Cannot find position for element: p");
}
