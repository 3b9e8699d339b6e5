// The variable states of the ownership analysis: use, consume and reassign sequences on whole
// variables, field paths and array elements, the kinds that are never checked, the merge after an
// `if`, the warnings and the entry point.

#include "compiler/analysis/pre_analysis_visitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lexer/frontend_fixture.h"

using frontendtest::contains;

namespace {

// Fixture for the ownership tests. It inherits reports() and logText() from FrontEndTest and adds
// helpers that drive one visitor through short step strings. Every test below makes its own
// PreAnalysisVisitor, so no table state passes from one test to the next.
class PreAnalysisStateTest : public frontendtest::FrontEndTest {
protected:
    // Builds a location with an empty file name and the given line and column. The tests compare
    // only the line and the column of what is reported.
    static SourceLocation at(int line, int column = 1) { return SourceLocation("", line, column, 1); }

    // Runs one step on x: "U" use, "C" consume, "R" reassign, "Uf:p"/"Cf:p" use/consume field p,
    // "Ue:i"/"Ce:i" use/consume element i. Step k is reported at line k + 1.
    void run(PreAnalysisVisitor& v, const std::vector<std::string>& steps) {
        int line = 2;
        for (const std::string& step : steps) {
            // op is the text before the first ':', or the whole step when there is none. For
            // "Cf:b.c", op is "Cf" and arg is "b.c".
            const std::string op = step.substr(0, step.find(':'));
            // A step with no colon gets an empty arg. "Uf:" also gets an empty arg, which is how
            // the table passes an empty field path.
            const std::string arg = step.find(':') == std::string::npos ? "" : step.substr(step.find(':') + 1);
            // The line advances for every step, including one that reports an error. Each expected
            // message therefore lines up with its step's position.
            const SourceLocation where = at(line++);
            // The element steps parse arg with std::stoul. A non-numeric index in a table would
            // throw, not fail through the else branch.
            if (op == "U") v.useVariable("x", where);
            else if (op == "C") v.consumeVariable("x", where);
            else if (op == "R") v.reassignVariable("x", where);
            else if (op == "Uf") v.useField("x", arg, where);
            else if (op == "Cf") v.consumeField("x", arg, where);
            else if (op == "Ue") v.useArrayElement("x", static_cast<uint32_t>(std::stoul(arg)), where);
            else if (op == "Ce") v.consumeArrayElement("x", static_cast<uint32_t>(std::stoul(arg)), where);
            else FAIL() << "unknown step " << step;
        }
    }

    // Copies the messages of everything the ErrorManager recorded, in order. Tests can then check
    // that the visitor's own errors list and the shared record agree.
    std::vector<std::string> reportedMessages() const {
        std::vector<std::string> out;
        for (const auto& r : reports()) out.push_back(r.message);
        return out;
    }
};

// Throws rather than returning some default state, so a variable missing from the table fails the
// test loudly.
VariableState stateOf(const PreAnalysisVisitor& v, const std::string& name) {
    const VariableInfo* info = v.findVariable(name);
    if (info == nullptr) throw std::runtime_error("no variable " + name);
    return info->state;
}

}  // namespace

// Whole-variable cases: a plain use moves a stack variable, and a reassignment makes it available
// again. Field paths are tracked apart from the variable's own state.
TEST_F(PreAnalysisStateTest, TransitionTableOfWholeVariables) {
    // Reported when a variable already in the Used state is read or moved again.
    const std::string twice = "variable 'x' is consumed more than once (move semantics violation)";
    // Reported for any access to a variable in the Consumed state. For {"C", "U", "U"}: C makes it
    // Consumed. The first U reports this message and leaves the state Used. The second U then
    // reports twice.
    const std::string consumed = "Variable 'x' has been consumed and cannot be used again";
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> errors;
        VariableState state;
    };
    // On field paths, a consumed prefix covers longer paths: consuming b makes b.c unusable. A
    // consumed b.c leaves b usable. A whole variable that is used or consumed makes every field
    // unusable. Field steps never change the variable's own state, which stays Available unless a
    // whole-variable step changes it.
    const Case cases[] = {
        {"fresh", {}, {}, VariableState::Available},
        {"use", {"U"}, {}, VariableState::Used},
        {"use twice", {"U", "U"}, {twice}, VariableState::Used},
        {"consume then use: state reads Used", {"C", "U"}, {consumed}, VariableState::Used},
        {"consume, use, use", {"C", "U", "U"}, {consumed, twice}, VariableState::Used},
        {"use then consume", {"U", "C"}, {}, VariableState::Consumed},
        {"consume twice", {"C", "C"}, {consumed}, VariableState::Consumed},
        {"use, reassign, use", {"U", "R", "U"}, {}, VariableState::Used},
        {"consume, reassign, use", {"C", "R", "U"}, {}, VariableState::Used},
        {"consume, reassign, consume", {"C", "R", "C"}, {}, VariableState::Consumed},
        {"reassign fresh", {"R"}, {}, VariableState::Available},
        {"use field twice: the first read moved it",
         {"Uf:b", "Uf:b"},
         {"Field 'x.b' has been consumed and cannot be used again"},
         VariableState::Available},
        {"consume field then use it",
         {"Cf:b", "Uf:b"},
         {"Field 'x.b' has been consumed and cannot be used again"},
         VariableState::Available},
        {"consume field twice",
         {"Cf:b", "Cf:b"},
         {"Field 'x.b' has been consumed and cannot be used again"},
         VariableState::Available},
        {"consumed path b takes b.c with it",
         {"Cf:b", "Uf:b.c", "Cf:b.c"},
         {"Field 'x.b.c' has been consumed and cannot be used again"},
         VariableState::Available},
        {"consumed b.c leaves b alone", {"Cf:b.c", "Uf:b"}, {}, VariableState::Available},
        {"whole variable consumed, then a field",
         {"C", "Uf:b"},
         {"Field 'x.b' has been consumed and cannot be used again"},
         VariableState::Consumed},
        {"whole variable used, then a field",
         {"U", "Uf:b"},
         {"Field 'x.b' has been consumed and cannot be used again"},
         VariableState::Used},
        {"empty field path is the variable", {"Uf:", "Uf:"}, {twice}, VariableState::Used},
        {"field then whole variable", {"Cf:b", "U"}, {}, VariableState::Used},
    };
    // ErrorManager is a process-wide instance, so it is cleared before each case. Otherwise
    // reports from earlier cases would appear in reportedMessages().
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorManager::getInstance().clear();
        PreAnalysisVisitor v;
        // With no initializer, x is classified as a stack variable, the only kind whose state is
        // checked.
        v.declareVariable("x", "int", at(1), nullptr);
        run(v, c.steps);
        // Each case must leave the same messages, in the same order, in the visitor's list and in
        // the shared report record.
        EXPECT_EQ(v.errors, c.errors);
        EXPECT_EQ(reportedMessages(), c.errors);
        EXPECT_EQ(stateOf(v, "x"), c.state);
    }
}

// Element cases: reading an element never moves it. Consuming an element twice, using one after it
// was consumed, and any index at or past the element count are reported.
TEST_F(PreAnalysisStateTest, TransitionTableOfArrayElements) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> errors;
        VariableState state;
    };
    // In "all three consumed", the array turns Consumed only when its last element is consumed,
    // here in the order 0, 2, 1. Before that its state stays Available.
    const Case cases[] = {
        {"use an element twice", {"Ue:1", "Ue:1"}, {}, VariableState::Used},
        {"consume an element twice", {"Ce:1", "Ce:1"}, {"Array element 'x[1]' already consumed"},
         VariableState::Available},
        {"use after consume", {"Ce:1", "Ue:1"}, {"Array element 'x[1]' has been consumed"}, VariableState::Available},
        {"index past the end", {"Ue:7"}, {"index '7' of array 'x' is 7, outside its 3 elements"}, VariableState::Available},
        {"consume past the end", {"Ce:3"}, {"index '3' of array 'x' is 3, outside its 3 elements"}, VariableState::Available},
        {"all three consumed", {"Ce:0", "Ce:2", "Ce:1"}, {}, VariableState::Consumed},
        {"use one, consume all", {"Ue:0", "Ce:0", "Ce:1", "Ce:2"}, {}, VariableState::Consumed},
        {"whole array used twice",
         {"U", "U"},
         {"variable 'x' is consumed more than once (move semantics violation)"},
         VariableState::Used},
        // Reassignment resets the array's own state, not its element flags.
        {"reassign keeps consumed elements", {"Ce:0", "R", "Ue:0"}, {"Array element 'x[0]' has been consumed"},
         VariableState::Available},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorManager::getInstance().clear();
        PreAnalysisVisitor v;
        // The declared element count is 3, as the bounds messages in the table show.
        v.declareArrayVariable("x", "int", at(1), 3, 1);
        run(v, c.steps);
        // The array table checks the visitor's errors and the final state only, not the shared
        // report record.
        EXPECT_EQ(v.errors, c.errors);
        EXPECT_EQ(stateOf(v, "x"), c.state);
    }
}

// Element operations on a name that is not an array report one kind of error, and on an undeclared
// name another. The availability query is then checked for in-range, consumed, out-of-range,
// unknown and plain-variable names.
TEST_F(PreAnalysisStateTest, ArrayQueriesAndMisuse) {
    PreAnalysisVisitor v;
    v.declareArrayVariable("a", "int", at(1), 3, 1);
    v.declareVariable("s", "int", at(2), nullptr);
    v.useArrayElement("s", 0, at(3));
    v.consumeArrayElement("s", 0, at(4));
    v.useArrayElement("q", 0, at(5));
    v.consumeArrayElement("q", 0, at(6));
    // One message per call, in call order: two for the plain variable s, then two for the
    // undeclared name q.
    EXPECT_EQ(v.errors, (std::vector<std::string>{"Variable 's' is not an array", "Variable 's' is not an array",
                                                   "Undeclared array: 'q'", "Undeclared array: 'q'"}));
    v.consumeArrayElement("a", 2, at(7));
    EXPECT_TRUE(v.isArrayElementAvailable("a", 0));
    EXPECT_FALSE(v.isArrayElementAvailable("a", 2));
    // Index 3 of a 3-element array is past the end, so it answers false rather than reporting.
    EXPECT_FALSE(v.isArrayElementAvailable("a", 3));
    EXPECT_FALSE(v.isArrayElementAvailable("q", 0));
    EXPECT_TRUE(v.isArrayElementAvailable("s", 99));  // a plain variable answers for itself
    v.consumeVariable("s", at(8));
    // The index is ignored for a plain variable: once s is consumed, any index answers false.
    EXPECT_FALSE(v.isArrayElementAvailable("s", 0));
    // The element type given at declaration is stored with an "[]" suffix. The array still counts
    // as a stack variable.
    EXPECT_EQ(v.findVariable("a")->type, "int[]");
    EXPECT_EQ(v.findVariable("a")->kind, VariableKind::StackVariable);
}

// Kinds come from the name first, then from the initializer. Names starting with "self." or
// "BVM.", with something after the dot, are members or builtins. The bare "self" and "BVM" are
// builtins, with or without angle brackets. Other names are literal values only when the
// initializer is a literal.
TEST_F(PreAnalysisStateTest, KindsAndNameRules) {
    PreAnalysisVisitor v;
    const LiteralNode literal(kav::BytecodeType::Number, "5", 1, 1);
    const IdentifierNode other("y", 1, 1);
    struct Case {
        const char* name;
        const ExprNode* initializer;
        VariableKind kind;
    };
    // "<self.x" lacks its closing bracket and "self." has nothing after the dot, so both fall back
    // to StackVariable. An identifier initializer such as y does not make a literal value.
    const Case cases[] = {
        {"self.x", nullptr, VariableKind::ContractMember},
        {"<self.x>", nullptr, VariableKind::ContractMember},
        {"self.x", &literal, VariableKind::ContractMember},
        {"BVM", nullptr, VariableKind::BuiltinObject},
        {"self", nullptr, VariableKind::BuiltinObject},
        {"<self>", &literal, VariableKind::BuiltinObject},
        {"BVM.version", nullptr, VariableKind::BuiltinObject},
        {"self.", nullptr, VariableKind::StackVariable},  // too short to be a member
        {"BVM.", nullptr, VariableKind::StackVariable},
        {"<self.>", nullptr, VariableKind::StackVariable},
        {"<self.x", nullptr, VariableKind::StackVariable},
        {"x", &literal, VariableKind::LiteralValue},
        {"x", &other, VariableKind::StackVariable},
        {"x", nullptr, VariableKind::StackVariable},
    };
    // classifyVariable depends only on the name and the initializer. The visitor's table is still
    // empty here.
    for (const Case& c : cases) {
        EXPECT_EQ(v.classifyVariable(c.name, c.initializer), c.kind) << c.name;
    }

    // Only stack variables are ever checked; members and builtins need no declaration.
    v.declareVariable("lit", "int", at(1), &literal);
    v.declareVariable("self.owner", "pubkey", at(2), nullptr);
    // Three rounds, so every use and consume would be repeated. A checked variable would report
    // twice or consumed errors. Undeclared member names such as "<self.amount>" and
    // "self.undeclared" report nothing either.
    for (int i = 0; i < 3; ++i) {
        v.useVariable("lit", at(3));
        v.consumeVariable("lit", at(3));
        v.useVariable("self.owner", at(3));
        v.consumeVariable("<self.amount>", at(3));
        v.useVariable("BVM", at(3));
        v.useField("self", "owner", at(3));
        v.consumeField("BVM", "version", at(3));
        v.reassignVariable("self.undeclared", at(3));
    }
    EXPECT_TRUE(v.errors.empty());
    // Neither unchecked variable changes state, though both were used and consumed repeatedly.
    EXPECT_EQ(stateOf(v, "lit"), VariableState::Available);
    EXPECT_EQ(stateOf(v, "self.owner"), VariableState::Available);
    EXPECT_EQ(v.findVariable("lit")->kind, VariableKind::LiteralValue);
}

// Each of the five operations on an undeclared name reports the same message. A redeclaration is
// reported whether either declaration is plain or an array, with its own wording for the array
// form.
TEST_F(PreAnalysisStateTest, UndeclaredAndRedeclaredNames) {
    PreAnalysisVisitor v;
    v.useVariable("u", at(1));
    v.consumeVariable("u", at(2));
    v.reassignVariable("u", at(3));
    v.useField("u", "f", at(4));
    v.consumeField("u", "f", at(5));
    v.declareVariable("x", "int", at(6), nullptr);
    v.declareVariable("x", "hex", at(7), nullptr);
    v.declareArrayVariable("x", "int", at(8), 2, 1);
    v.declareArrayVariable("a", "int", at(9), 2, 1);
    v.declareVariable("a", "int", at(10), nullptr);
    const std::vector<std::string> expected = {
        "Undeclared variable: 'u'", "Undeclared variable: 'u'", "Undeclared variable: 'u'",
        "Undeclared variable: 'u'", "Undeclared variable: 'u'", "Variable 'x' redeclared",
        "Array variable 'x' redeclared", "Variable 'a' redeclared"};
    EXPECT_EQ(v.errors, expected);
    // Reports carry the location of the failing call: the redeclarations at 7, 8 and 10, not the
    // first declarations at 6 and 9, which succeeded.
    const int lines[] = {1, 2, 3, 4, 5, 7, 8, 10};
    // ASSERT rather than EXPECT, so the loop below never indexes past the end of reports().
    ASSERT_EQ(reports().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reports()[i].location.line, lines[i]);
        EXPECT_EQ(reports()[i].category, ErrorCategory::Semantic);
        EXPECT_EQ(reports()[i].suggestion, "");
    }
    // A redeclaration changes nothing.
    EXPECT_EQ(v.findVariable("x")->type, "int");
    // The first declaration of x stays in place: its type, its plain kind and its declaration line
    // at 6.
    EXPECT_FALSE(v.findVariable("x")->isArray());
    EXPECT_EQ(v.findVariable("x")->declaredAt.line, 6);
    // Each error is also written to the log with a "Pre-analysis error:" prefix.
    EXPECT_TRUE(contains(logText(), "Pre-analysis error: Undeclared variable: 'u'"));
}

TEST_F(PreAnalysisStateTest, LastUseFollowsStackVariables) {
    PreAnalysisVisitor v;
    v.declareVariable("x", "int", at(1), nullptr);
    EXPECT_EQ(v.findVariable("x")->lastUse.line, 0);
    v.useVariable("x", at(4, 7));
    EXPECT_EQ(v.findVariable("x")->lastUse.line, 4);
    EXPECT_EQ(v.findVariable("x")->lastUse.column, 7);
    v.useVariable("x", at(5));  // the error leaves the last use where it was
    EXPECT_EQ(v.findVariable("x")->lastUse.line, 4);
    v.consumeVariable("x", at(6));
    EXPECT_EQ(v.findVariable("x")->lastUse.line, 6);
    v.reassignVariable("x", at(8));
    EXPECT_EQ(v.findVariable("x")->lastUse.line, 8);
}

// A mark is taken on the table before the then-branch. takeVariableChanges returns what changed
// since the mark and puts the table back as it was. The else-branch then starts from the same
// base, and mergeBranchStates combines the two branches.
TEST_F(PreAnalysisStateTest, MergeOfTwoBranches) {
    PreAnalysisVisitor v;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) v.declareVariable(name, "int", at(1), nullptr);
    const LiteralNode literal(kav::BytecodeType::Number, "1", 1, 1);
    v.declareVariable("lit", "int", at(1), &literal);
    // Taken after every declaration, so all of a through f and lit belong to the base table that
    // both branches start from.
    const size_t mark = v.getVariables().mark();

    // then: consume a, use b, consume field e.p, declare t
    v.consumeVariable("a", at(10));
    v.useVariable("b", at(11));
    v.consumeField("e", "p", at(12));
    v.useField("f", "q", at(13));
    v.declareVariable("t", "int", at(14), nullptr);
    const auto thenChanges = v.takeVariableChanges(mark);

    // else, from the table before the then-branch: use a, consume c, use d, use field e.r, consume f.q,
    // declare only-else z
    EXPECT_EQ(stateOf(v, "a"), VariableState::Available);
    // Together with the check above, this shows that taking the changes undid both the consume of
    // a and the declaration of t.
    EXPECT_EQ(v.findVariable("t"), nullptr);
    v.useVariable("a", at(20));
    v.consumeVariable("c", at(21));
    v.useVariable("d", at(22));
    v.useField("e", "r", at(23));
    v.consumeField("f", "q", at(24));
    v.declareVariable("z", "int", at(25), nullptr);
    const auto elseChanges = v.takeVariableChanges(mark);

    using View = PreAnalysisVisitor::TableView;
    // The first view is built over the then-changes and the second over the else-changes. Each
    // view lists both change sets, with the flags swapped.
    v.mergeBranchStates(View(v.getVariables(), {{&thenChanges, true}, {&elseChanges, false}}),
                        View(v.getVariables(), {{&elseChanges, true}, {&thenChanges, false}}));
    EXPECT_EQ(stateOf(v, "a"), VariableState::Consumed);
    EXPECT_EQ(v.findVariable("a")->lastUse.line, 10);
    EXPECT_EQ(stateOf(v, "b"), VariableState::Used);
    EXPECT_EQ(v.findVariable("b")->lastUse.line, 11);
    EXPECT_EQ(stateOf(v, "c"), VariableState::Consumed);
    EXPECT_EQ(v.findVariable("c")->lastUse.line, 21);
    EXPECT_EQ(stateOf(v, "d"), VariableState::Used);
    EXPECT_EQ(v.findVariable("d")->lastUse.line, 22);
    // A variable declared only in the then-branch survives the merge, while z, declared only in
    // the else-branch, is dropped with a log line.
    EXPECT_NE(v.findVariable("t"), nullptr);
    EXPECT_EQ(v.findVariable("z"), nullptr);
    EXPECT_EQ(stateOf(v, "lit"), VariableState::Available);
    const auto& e = v.findVariable("e")->fieldStates;
    EXPECT_EQ(e.at("p"), VariableState::Consumed);
    // Moved on one path and still there on the other: the merge drops it, so it is gone after the if.
    EXPECT_EQ(e.at("r"), VariableState::Consumed);
    // f.q was read in the then-branch and consumed in the else-branch, so the merge keeps
    // Consumed.
    EXPECT_EQ(v.findVariable("f")->fieldStates.at("q"), VariableState::Consumed);
    EXPECT_TRUE(contains(logText(), "Variable 'z' only exists in else branch, not adding to merged state"));
    EXPECT_TRUE(contains(logText(), "Variable 'a' consumed in at least one branch, marking as consumed"));
    EXPECT_TRUE(contains(logText(), "Field 'e.p' consumed in at least one branch, marking as consumed"));
}

// The then-branch records field x of s, while the else-branch consumes s as a whole and has no
// entry for x. The merge reads the missing entry as s's own state, Consumed, so s.x ends up
// Consumed.
TEST_F(PreAnalysisStateTest, MergeCountsAMissingPathWithItsVariableState) {
    PreAnalysisVisitor v;
    v.declareVariable("s", "P", at(1), nullptr);
    const size_t mark = v.getVariables().mark();
    v.useField("s", "x", at(2));
    const auto thenChanges = v.takeVariableChanges(mark);
    v.consumeVariable("s", at(3));
    const auto elseChanges = v.takeVariableChanges(mark);
    using View = PreAnalysisVisitor::TableView;
    v.mergeBranchStates(View(v.getVariables(), {{&thenChanges, true}, {&elseChanges, false}}),
                        View(v.getVariables(), {{&elseChanges, true}, {&thenChanges, false}}));
    EXPECT_EQ(stateOf(v, "s"), VariableState::Consumed);
    EXPECT_EQ(v.findVariable("s")->fieldStates.at("x"), VariableState::Consumed);
}

// Warnings come out in byte order of the names, so the uppercase "Alpha" sorts before "arr2". They
// exclude the literal lit and anything used whole, by a field or by an element. A struct whose
// field is only written still counts as unused.
TEST_F(PreAnalysisStateTest, UnusedVariableWarningsInNameOrder) {
    PreAnalysisVisitor v;
    const LiteralNode literal(kav::BytecodeType::Number, "1", 1, 1);
    v.declareVariable("zeta", "int", at(1, 3), nullptr);
    v.declareVariable("Alpha", "int", at(2, 3), nullptr);
    v.declareVariable("used", "int", at(3), nullptr);
    v.declareVariable("lit", "int", at(4), &literal);
    v.declareVariable("s", "P", at(5, 9), nullptr);
    v.declareArrayVariable("arr", "int", at(6), 2, 1);
    v.declareArrayVariable("arr2", "int", at(7), 2, 1);
    v.useVariable("used", at(8));
    v.consumeField("s", "x", at(8));  // only a field, but the struct is used
    v.useArrayElement("arr", 1, at(8));
    v.declareVariable("t", "P", at(9, 9), nullptr);
    v.useField("t", "y", at(10));  // read field by field: used
    v.declareVariable("w", "P", at(11, 9), nullptr);
    v.declareVariable("z", "P", at(12, 9), nullptr);
    // An assignment whose target is the field w.x and whose value is the literal 1. Passing it to
    // v.visit runs the visitor's own assignment handling.
    AssignNode written(std::make_unique<FieldAccessNode>(std::make_unique<IdentifierNode>("w", 13, 9), "x", 13, 10),
                             std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 13, 15), 13, 9);
    v.visit(written);  // only written, never read
    v.checkUnusedVariables();
    const std::vector<std::string> expected = {
        "Variable 'Alpha' declared but not used", "Variable 'arr2' declared but not used",
        "Variable 'w' declared but not used", "Variable 'z' declared but not used",
        "Variable 'zeta' declared but not used"};
    EXPECT_EQ(v.warnings, expected);
    ASSERT_EQ(reports().size(), 5u);
    EXPECT_EQ(reports()[0].severity, ErrorSeverity::Warning);
    EXPECT_EQ(reports()[0].location.line, 2);
    EXPECT_EQ(reports()[2].location.line, 11);
    EXPECT_EQ(reports()[2].location.column, 9);
    // The warnings are counted as warnings only; they add no errors.
    EXPECT_EQ(ErrorManager::getInstance().getWarningCount(), 5);
    EXPECT_EQ(ErrorManager::getInstance().getErrorCount(), 0);
    EXPECT_TRUE(contains(logText(), "Pre-analysis warning: Variable 'zeta' declared but not used"));
}

// Whether a result goes unused depends on the call's name, its argument count, and whether it is a
// plain call or a method call. A warning comes only when that name and count return a value.
TEST_F(PreAnalysisStateTest, UnusedResultsAskTheLibrary) {
    // Builds n identical identifier arguments; only the count matters to the check.
    auto args = [](size_t n) {
        std::vector<std::unique_ptr<ExprNode>> list;
        for (size_t i = 0; i < n; ++i) list.push_back(std::make_unique<IdentifierNode>("a", 1, 1));
        return list;
    };
    struct Case {
        const char* name;
        size_t count;
        bool method;
        const char* warning;  // "" for none
    };
    const Case cases[] = {
        {"Sha256", 1, false, "Function 'Sha256' returns a value but the result is not used"},
        {"Sha256", 2, false, ""},  // a count the opcode refuses
        {"Add", 2, false, "Function 'Add' returns a value but the result is not used"},
        {"Require", 2, false, ""},  // an alias of a verifying opcode: no result
        {"CheckSigVerify", 2, false, ""},
        {"Range", 2, false, "Function 'Range' returns a value but the result is not used"},
        {"Range", 4, false, ""},
        {"_helper", 1, false, ""},  // the contract's own functions are never found
        {"Keep", 1, false, ""},  // its values stay for the block's end or the caller
        {"Keep", 3, false, ""},
        {"Clone", 0, true, "Method 'Clone' returns a value but the result is not used"},
        {"Sha256", 0, true, ""},
        {"Clone", 1, true, ""},
    };
    for (const Case& c : cases) {
        // The trace shows both the name and the count, since several names repeat with different
        // counts.
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.count));
        ErrorManager::getInstance().clear();
        PreAnalysisVisitor v;
        std::unique_ptr<ExprNode> expression;
        if (c.method) {
            expression = std::make_unique<MethodCallNode>(std::make_unique<IdentifierNode>("x", 1, 1), c.name,
                                                          args(c.count), 3, 5);
        } else {
            expression = std::make_unique<CallNode>(c.name, args(c.count), 3, 5);
        }
        v.checkUnusedFunctionResult(expression.get(), at(3, 5));
        // An empty warning string means no warning is expected for the case.
        if (*c.warning) {
            EXPECT_EQ(v.warnings, std::vector<std::string>{c.warning});
            ASSERT_EQ(reports().size(), 1u);
            EXPECT_EQ(reports()[0].location.column, 5);
        } else {
            EXPECT_TRUE(v.warnings.empty());
            EXPECT_TRUE(reports().empty());
        }
    }
    // An expression that is no call never warns.
    PreAnalysisVisitor v;
    const IdentifierNode plain("x", 1, 1);
    v.checkUnusedFunctionResult(&plain, at(1));
    EXPECT_TRUE(v.warnings.empty());
}

// Number literals parse to an unsigned index. Leading spaces and a plus sign are accepted, and
// digits stop at the first non-digit ("7xyz" gives 7). Any minus sign is refused, even "-0".
// Values up to 9223372036854775807 are kept whole; anything larger, text without digits, empty
// text and Hex literals give nullopt.
TEST_F(PreAnalysisStateTest, IndexValues) {
    PreAnalysisVisitor v;
    struct Case {
        kav::BytecodeType kind;
        const char* text;
        std::optional<uint64_t> value;
    };
    const Case cases[] = {
        {kav::BytecodeType::Number, "3", 3u},
        {kav::BytecodeType::Number, "  12", 12u},
        {kav::BytecodeType::Number, "7xyz", 7u},
        {kav::BytecodeType::Number, "+4", 4u},
        {kav::BytecodeType::Number, "-3", std::nullopt},  // an index has no sign
        {kav::BytecodeType::Number, "-0", std::nullopt},
        // The whole value, so that one outside the array is refused showing it, never wrapped.
        {kav::BytecodeType::Number, "4294967297", 4294967297u},
        {kav::BytecodeType::Number, "9223372036854775807", 9223372036854775807u},
        {kav::BytecodeType::Number, "9223372036854775808", std::nullopt},  // past what a script number holds
        {kav::BytecodeType::Number, "18446744073709551615", std::nullopt},
        {kav::BytecodeType::Number, "18446744073709551616", std::nullopt},
        {kav::BytecodeType::Number, "abc", std::nullopt},
        {kav::BytecodeType::Number, "", std::nullopt},
        {kav::BytecodeType::Hex, "3", std::nullopt},
    };
    // One visitor serves every case, so the log collects the parse failures of all of them.
    for (const Case& c : cases) {
        const LiteralNode literal(c.kind, c.text, 1, 1);
        EXPECT_EQ(v.calculateIndexValue(&literal), c.value) << c.text;
    }
    const IdentifierNode name("i", 1, 1);
    // An identifier index is not evaluated here; it gives nullopt and a log line, as does nullptr.
    EXPECT_EQ(v.calculateIndexValue(&name), std::nullopt);
    EXPECT_EQ(v.calculateIndexValue(nullptr), std::nullopt);
    EXPECT_TRUE(contains(logText(), "Failed to parse index literal: abc"));
    EXPECT_TRUE(contains(logText(), "Non-literal index expressions not yet supported"));
}

// evaluateIntegerConstant reads signed Number literals up to INT64_MAX and applies nested unary
// minus. It gives nullopt for an overflowing literal, even under a minus, for binary operators,
// and for Hex literals.
TEST_F(PreAnalysisStateTest, IntegerConstantsAndFixedArrayTypes) {
    auto number = [](const char* text) { return std::make_unique<LiteralNode>(kav::BytecodeType::Number, text, 1, 1); };
    // A "-" OpNode with a null left operand is the unary form that evaluateIntegerConstant
    // negates.
    auto negate = [](std::unique_ptr<ExprNode> e) {
        return std::make_unique<OpNode>("-", nullptr, std::move(e), 1, 1);
    };
    EXPECT_EQ(PreAnalysisVisitor::evaluateIntegerConstant(number("42").get()), 42);
    EXPECT_EQ(PreAnalysisVisitor::evaluateIntegerConstant(number(" 7 ").get()), 7);
    EXPECT_EQ(PreAnalysisVisitor::evaluateIntegerConstant(number("9223372036854775807").get()), INT64_MAX);
    EXPECT_EQ(PreAnalysisVisitor::evaluateIntegerConstant(number("9223372036854775808").get()), std::nullopt);
    EXPECT_EQ(PreAnalysisVisitor::evaluateIntegerConstant(number("x").get()), std::nullopt);
    EXPECT_EQ(PreAnalysisVisitor::evaluateIntegerConstant(negate(number("2")).get()), -2);
    // Each minus flips the sign: -(-2) gives 2.
    EXPECT_EQ(PreAnalysisVisitor::evaluateIntegerConstant(negate(negate(number("2"))).get()), 2);
    EXPECT_EQ(PreAnalysisVisitor::evaluateIntegerConstant(negate(number("9223372036854775808")).get()),
              std::nullopt);
    auto sum = std::make_unique<OpNode>("+", number("1"), number("2"), 1, 1);
    EXPECT_EQ(PreAnalysisVisitor::evaluateIntegerConstant(sum.get()), std::nullopt);  // not folded yet
    const LiteralNode hex(kav::BytecodeType::Hex, "5", 1, 1);
    EXPECT_EQ(PreAnalysisVisitor::evaluateIntegerConstant(&hex), std::nullopt);

    using Parsed = std::optional<std::pair<std::string, uint32_t>>;
    // parseFixedArrayType splits "name[count]" into the base name and a count that must fit in
    // uint32_t: 4294967295 is accepted and 4294967296 refused.
    EXPECT_EQ(PreAnalysisVisitor::parseFixedArrayType("int[3]"), Parsed(std::make_pair(std::string("int"), 3u)));
    EXPECT_EQ(PreAnalysisVisitor::parseFixedArrayType("Point[4294967295]"),
              Parsed(std::make_pair(std::string("Point"), 4294967295u)));
    // Read as code generation reads parameter types: the count as std::stoull reads it.
    EXPECT_EQ(PreAnalysisVisitor::parseFixedArrayType("int[ 3]"), Parsed(std::make_pair(std::string("int"), 3u)));
    // Refused: an empty count, a missing base name, no brackets, text after the bracket, a second
    // dimension, an overflowing or negative count, a trailing space inside the brackets, and a
    // missing closing bracket.
    for (const char* bad : {"int[]", "[3]", "int", "int[3]x", "int[3][2]", "int[4294967296]", "int[-1]", "int[3 ]",
                            "int[3"}) {
        EXPECT_EQ(PreAnalysisVisitor::parseFixedArrayType(bad), std::nullopt) << bad;
    }
}

// getFieldPathFromExpr walks field accesses down to the root identifier. For a.b.c it returns the
// root "a" and the path "b.c" joined with dots. A bare identifier gives an empty path.
TEST_F(PreAnalysisStateTest, FieldPathsAndRootNames) {
    auto a = std::make_unique<IdentifierNode>("a", 1, 1);
    auto ab = std::make_unique<FieldAccessNode>(std::move(a), "b", 1, 1);
    auto abc = std::make_unique<FieldAccessNode>(std::move(ab), "c", 1, 1);
    EXPECT_EQ(PreAnalysisVisitor::getFieldPathFromExpr(abc.get()), std::make_pair(std::string("a"), std::string("b.c")));
    EXPECT_EQ(PreAnalysisVisitor::getVariableFromExpr(abc.get()), "a");
    const IdentifierNode x("x", 1, 1);
    EXPECT_EQ(PreAnalysisVisitor::getFieldPathFromExpr(&x), std::make_pair(std::string("x"), std::string()));

    std::vector<std::unique_ptr<ExprNode>> none;
    auto call = std::make_unique<CallNode>("f", std::move(none), 1, 1);
    auto callField = std::make_unique<FieldAccessNode>(std::move(call), "x", 1, 1);
    // When the root is not an identifier, here a call, both parts come back empty, and
    // getVariableFromExpr gives an empty name.
    EXPECT_EQ(PreAnalysisVisitor::getFieldPathFromExpr(callField.get()), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(PreAnalysisVisitor::getVariableFromExpr(callField.get()), "");
    EXPECT_EQ(PreAnalysisVisitor::getFieldPathFromExpr(nullptr), std::make_pair(std::string(), std::string()));
}

// Basic types and arrays of them take one stack item each. An unknown type also counts as one and
// is logged.
TEST_F(PreAnalysisStateTest, ElementStackSizeOfBasicTypes) {
    PreAnalysisVisitor v;
    EXPECT_EQ(v.calculateElementStackSize("int"), 1u);
    EXPECT_EQ(v.calculateElementStackSize("bool[]"), 1u);
    EXPECT_EQ(v.calculateElementStackSize("Missing"), 1u);
    EXPECT_TRUE(contains(logText(), "Unknown type 'Missing', defaulting to 1 stack level"));
}

namespace {

// Builds a struct definition in which each field's type has only its baseType set.
std::unique_ptr<StructDefNode> structOf(const std::string& name,
                                        std::vector<std::pair<std::string, std::string>> fields) {
    std::vector<std::pair<std::string, StructFieldType>> typed;
    for (auto& [field, type] : fields) {
        StructFieldType t;
        t.baseType = type;
        typed.emplace_back(field, t);
    }
    return std::make_unique<StructDefNode>(name, std::move(typed), 1, 1);
}

}  // namespace

// A struct counts the items of its fields; one that contains itself (the name checks report it)
// counts the reference to itself as one item, and a chain of any length is summed without deep
// recursion.
TEST_F(PreAnalysisStateTest, ElementStackSizeOfStructsAlwaysEnds) {
    PreAnalysisVisitor v;
    std::vector<std::unique_ptr<StructDefNode>> defs;
    defs.push_back(structOf("Point", {{"x", "int"}, {"y", "int"}}));
    defs.push_back(structOf("Pair", {{"a", "Point"}, {"b", "Point"}, {"w", "bool"}}));
    defs.push_back(structOf("Self", {{"next", "Self"}, {"v", "int"}}));
    defs.push_back(structOf("A", {{"b", "B"}, {"v", "int"}}));
    defs.push_back(structOf("B", {{"a", "A"}, {"w", "int"}, {"z", "hex"}}));
    const size_t chain = 20000;
    for (size_t i = 0; i < chain; ++i) {
        defs.push_back(structOf("C" + std::to_string(i), {{"c", i + 1 < chain ? "C" + std::to_string(i + 1) : "int"},
                                                          {"k", "int"}}));
    }
    // Visiting each definition records it in v. All of them are recorded before the first size
    // query, so forward references such as Pair to Point and A to B resolve.
    for (auto& def : defs) v.visit(*def);
    EXPECT_EQ(v.calculateElementStackSize("Point"), 2u);
    // Pair holds two Points at 2 items each, plus one bool: 2 + 2 + 1 = 5. An array of Pair counts
    // one element, also 5.
    EXPECT_EQ(v.calculateElementStackSize("Pair"), 5u);
    EXPECT_EQ(v.calculateElementStackSize("Pair[]"), 5u);
    // next refers back to Self while Self is being counted, so it counts 1, plus v: 2.
    EXPECT_EQ(v.calculateElementStackSize("Self"), 2u);
    EXPECT_EQ(v.calculateElementStackSize("A"), 4u);  // b: B = a (A again: 1) + w + z
    EXPECT_EQ(v.calculateElementStackSize("B"), 4u);  // a: A = b (B again: 1) + v, then w and z
    // Each of the 20000 links adds its k, and the last link's c is an int: 20000 + 1.
    EXPECT_EQ(v.calculateElementStackSize("C0"), chain + 1);
}

namespace {

// A node whose accept throws, to make a failure happen in the middle of the walk.
class ThrowingNode : public ASTNode {
public:
    void accept(ASTVisitor&) override { throw std::runtime_error("walk failed"); }
};

}  // namespace

TEST_F(PreAnalysisStateTest, AnExceptionDuringTheWalkIsOneError) {
    PreAnalysisVisitor v;
    // A warning left over from before the call, to show that analyze does not keep it.
    v.warnings.push_back("stale");
    ThrowingNode node;
    // analyze catches the exception and returns false instead of letting it escape.
    EXPECT_FALSE(v.analyze(node));
    EXPECT_EQ(v.errors, std::vector<std::string>{"Exception occurred during analysis: walk failed"});
    EXPECT_TRUE(v.warnings.empty());
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].location.line, 0);
    EXPECT_EQ(reports()[0].location.file, "");
}
