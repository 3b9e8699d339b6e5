// Random contracts of one public function, each compiled in this process (front end, code generation,
// peephole and finalize passes, as the compiler runs them) and its lock run on the project's simulator
// with the inputs of a spend; the verdict and the value the lock leaves must be those the reference
// evaluator gives for the source. A compile error on a contract the generator holds valid is a failure
// too. The hand-written sources of tests/fixtures/random_contracts go through the same lock runner with
// the verdicts written beside them.
//
// Environment: OSTREL_RANDOM_CONTRACTS (how many, default 300), OSTREL_RANDOM_SEED (default 20240601),
// OSTREL_RANDOM_FIRST (index of the first contract, to rerun one), OSTREL_RANDOM_FAMILIES ("all", or a
// comma list of family names, "-name" turning one off), OSTREL_RANDOM_KEEP_GOING=1 (report every
// failure instead of stopping after a few), OSTREL_RANDOM_REPORT (a file the full reports are appended
// to, for long runs), OSTREL_RANDOM_SHRINK=1 (also report each failing contract cut down to the
// statements its failure needs; a cut-down contract may break a rule the original kept, so read it
// before taking it as the fault).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "acceptance/acceptance_support.h"
#include "acceptance/multisig_stand_in.h"
#include "acceptance/random_contract.h"
#include "acceptance/shape_search.h"
#include "backend/bytecode_finalize_pass.h"
#include "backend/bytecode_peephole_pass.h"
#include "compiler/codegen/ast_to_bytecode_converter.h"
#include "compiler/codegen/codegen_harness.h"
#include "debugger/core/bvm_simulator.h"
#include "debugger/core/debugger_core.h"
#include "debugger/stacks/stack_state.h"
#include "diagnostics/logger.h"

namespace {

using randomcontract::Bytes;
using randomcontract::Families;
using randomcontract::Generated;
using randomcontract::Inputs;
using randomcontract::Verdict;
using StmtPtrs = std::vector<randomcontract::StmtPtr>;

// ---- construct families ----
// Families whose contracts the compiler gets wrong today are off in the default run; each flag says
// which fault keeps it off. Turn one on once its fault is fixed (OSTREL_RANDOM_FAMILIES=all runs them
// all meanwhile).
constexpr bool kSelfReferencingLists = true;
constexpr bool kWholeValueToPart = true;
constexpr bool kHelperCompileTimeResults = true;
constexpr bool kNestedIfAfterDeclaration = true;
constexpr bool kCloneOfCompileTimeValues = true;
constexpr bool kElementWriteAfterMove = true;
constexpr bool kFieldWriteAfterRename = true;
constexpr bool kCompileTimeFieldWrite = true;
constexpr bool kRenameInBranch = true;
constexpr bool kVariableIntoPart = true;
constexpr bool kBranchWriteOfMovedVariable = true;
constexpr bool kFieldCloneAfterWholeMove = true;
constexpr bool kBranchWriteInPlace = true;
constexpr bool kUseAfterMove = true;
constexpr bool kUseAfterMoveOfLiteralLocal = true;
constexpr bool kLiteralLocalRewriteAfterMove = true;
constexpr bool kEndingHelpers = true;
constexpr bool kReadAfterEndingBranch = true;
constexpr bool kDestructureWrongCount = true;
constexpr bool kCompileTimeHelperArguments = true;
constexpr bool kKnownFieldsReadOften = true;
constexpr bool kStackVariableGivenConstant = true;
constexpr bool kMultiSig = true;
constexpr bool kComputedIndexes = true;
constexpr bool kFoldedArithmeticEdges = true;
constexpr bool kFieldsMovedThenCloned = true;
constexpr bool kBranchSetVariables = true;
constexpr bool kHelperResultsPerBranch = true;
constexpr bool kPartsSetInBranches = true;
constexpr bool kNestedInnerElseWrites = true;
constexpr bool kPartsConsumedBeforeIf = true;
constexpr bool kDecidedIfs = true;
constexpr bool kHelperParametersNamedLikeCallerVariables = true;
constexpr bool kWholeStructAssignment = true;
constexpr bool kPartsInDecidedIfs = true;
constexpr bool kDeletedPartsWrittenInBranches = true;
constexpr bool kElementsPassedWholeThenBraces = true;
constexpr bool kHelperConstantDecides = true;
constexpr bool kTwoResultsAsOneValue = true;
constexpr bool kHelperStructParameterWrites = true;
constexpr bool kTypedHelperResults = true;
constexpr bool kConstantFieldsMoveWithStructs = true;
constexpr bool kConstantsBoundFromParts = true;

Families defaultFamilies() {
    Families f;
    f.selfReferencingLists = kSelfReferencingLists;
    f.wholeValueToPart = kWholeValueToPart;
    f.helperCompileTimeResults = kHelperCompileTimeResults;
    f.nestedIfAfterDeclaration = kNestedIfAfterDeclaration;
    f.cloneOfCompileTimeValues = kCloneOfCompileTimeValues;
    f.elementWriteAfterMove = kElementWriteAfterMove;
    f.fieldWriteAfterRename = kFieldWriteAfterRename;
    f.compileTimeFieldWrite = kCompileTimeFieldWrite;
    f.renameInBranch = kRenameInBranch;
    f.branchWriteInPlace = kBranchWriteInPlace;
    f.variableIntoPart = kVariableIntoPart;
    f.fieldCloneAfterWholeMove = kFieldCloneAfterWholeMove;
    f.branchWriteOfMovedVariable = kBranchWriteOfMovedVariable;
    f.useAfterMove = kUseAfterMove;
    f.useAfterMoveOfLiteralLocal = kUseAfterMoveOfLiteralLocal;
    f.literalLocalRewriteAfterMove = kLiteralLocalRewriteAfterMove;
    f.endingHelpers = kEndingHelpers;
    f.readAfterEndingBranch = kReadAfterEndingBranch;
    f.destructureWrongCount = kDestructureWrongCount;
    f.compileTimeHelperArguments = kCompileTimeHelperArguments;
    f.knownFieldsReadOften = kKnownFieldsReadOften;
    f.stackVariableGivenConstant = kStackVariableGivenConstant;
    f.multiSig = kMultiSig;
    f.computedIndexes = kComputedIndexes;
    f.foldedArithmeticEdges = kFoldedArithmeticEdges;
    f.fieldsMovedThenCloned = kFieldsMovedThenCloned;
    f.branchSetVariables = kBranchSetVariables;
    f.helperResultsPerBranch = kHelperResultsPerBranch;
    f.partsSetInBranches = kPartsSetInBranches;
    f.nestedInnerElseWrites = kNestedInnerElseWrites;
    f.partsConsumedBeforeIf = kPartsConsumedBeforeIf;
    f.decidedIfs = kDecidedIfs;
    f.helperParametersNamedLikeCallerVariables = kHelperParametersNamedLikeCallerVariables;
    f.wholeStructAssignment = kWholeStructAssignment;
    f.partsInDecidedIfs = kPartsInDecidedIfs;
    f.deletedPartsWrittenInBranches = kDeletedPartsWrittenInBranches;
    f.elementsPassedWholeThenBraces = kElementsPassedWholeThenBraces;
    f.helperConstantDecides = kHelperConstantDecides;
    f.twoResultsAsOneValue = kTwoResultsAsOneValue;
    f.helperStructParameterWrites = kHelperStructParameterWrites;
    f.typedHelperResults = kTypedHelperResults;
    f.constantFieldsMoveWithStructs = kConstantFieldsMoveWithStructs;
    f.constantsBoundFromParts = kConstantsBoundFromParts;
    return f;
}

const std::vector<std::pair<std::string, bool Families::*>>& familyNames() {
    static const std::vector<std::pair<std::string, bool Families::*>> names = {
        {"bytes", &Families::bytes},
        {"branches", &Families::branches},
        {"nestedBranches", &Families::nestedBranches},
        {"nestedIfAfterDeclaration", &Families::nestedIfAfterDeclaration},
        {"loops", &Families::loops},
        {"literalLocals", &Families::literalLocals},
        {"helpers", &Families::helpers},
        {"helperPairs", &Families::helperPairs},
        {"helperCompileTimeResults", &Families::helperCompileTimeResults},
        {"structs", &Families::structs},
        {"nestedStructs", &Families::nestedStructs},
        {"arrays", &Families::arrays},
        {"structArrays", &Families::structArrays},
        {"selfReferencingLists", &Families::selfReferencingLists},
        {"wholeValueToPart", &Families::wholeValueToPart},
        {"cloneOfCompileTimeValues", &Families::cloneOfCompileTimeValues},
        {"elementWriteAfterMove", &Families::elementWriteAfterMove},
        {"fieldWriteAfterRename", &Families::fieldWriteAfterRename},
        {"compileTimeFieldWrite", &Families::compileTimeFieldWrite},
        {"renameInBranch", &Families::renameInBranch},
        {"branchWriteInPlace", &Families::branchWriteInPlace},
        {"variableIntoPart", &Families::variableIntoPart},
        {"fieldCloneAfterWholeMove", &Families::fieldCloneAfterWholeMove},
        {"branchWriteOfMovedVariable", &Families::branchWriteOfMovedVariable},
        {"useAfterMove", &Families::useAfterMove},
        {"useAfterMoveOfLiteralLocal", &Families::useAfterMoveOfLiteralLocal},
        {"literalLocalRewriteAfterMove", &Families::literalLocalRewriteAfterMove},
        {"endingHelpers", &Families::endingHelpers},
        {"readAfterEndingBranch", &Families::readAfterEndingBranch},
        {"destructureWrongCount", &Families::destructureWrongCount},
        {"compileTimeHelperArguments", &Families::compileTimeHelperArguments},
        {"knownFieldsReadOften", &Families::knownFieldsReadOften},
        {"stackVariableGivenConstant", &Families::stackVariableGivenConstant},
        {"multiSig", &Families::multiSig},
        {"computedIndexes", &Families::computedIndexes},
        {"foldedArithmeticEdges", &Families::foldedArithmeticEdges},
        {"fieldsMovedThenCloned", &Families::fieldsMovedThenCloned},
        {"branchSetVariables", &Families::branchSetVariables},
        {"helperResultsPerBranch", &Families::helperResultsPerBranch},
        {"partsSetInBranches", &Families::partsSetInBranches},
        {"nestedInnerElseWrites", &Families::nestedInnerElseWrites},
        {"partsConsumedBeforeIf", &Families::partsConsumedBeforeIf},
        {"decidedIfs", &Families::decidedIfs},
        {"helperParametersNamedLikeCallerVariables", &Families::helperParametersNamedLikeCallerVariables},
        {"wholeStructAssignment", &Families::wholeStructAssignment},
        {"partsInDecidedIfs", &Families::partsInDecidedIfs},
        {"deletedPartsWrittenInBranches", &Families::deletedPartsWrittenInBranches},
        {"elementsPassedWholeThenBraces", &Families::elementsPassedWholeThenBraces},
        {"helperConstantDecides", &Families::helperConstantDecides},
        {"twoResultsAsOneValue", &Families::twoResultsAsOneValue},
        {"helperStructParameterWrites", &Families::helperStructParameterWrites},
        {"typedHelperResults", &Families::typedHelperResults},
        {"constantFieldsMoveWithStructs", &Families::constantFieldsMoveWithStructs},
        {"constantsBoundFromParts", &Families::constantsBoundFromParts},
    };
    return names;
}

Families familiesFromEnvironment() {
    Families f = defaultFamilies();
    const char* text = std::getenv("OSTREL_RANDOM_FAMILIES");
    if (!text) return f;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item == "all") {
            for (const auto& [name, member] : familyNames()) f.*member = true;
            continue;
        }
        const bool on = item.empty() || item[0] != '-';
        const std::string name = on ? item : item.substr(1);
        bool known = false;
        for (const auto& [family, member] : familyNames()) {
            if (family == name) {
                f.*member = on;
                known = true;
            }
        }
        if (!known) ADD_FAILURE() << "unknown family " << name;
    }
    return f;
}

uint64_t environmentNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Thousands of compilations: the log stays quiet meanwhile (it also costs most of the time).
class QuietLog {
public:
    QuietLog() : previous(Logger::GetInstance().GetCurrentLevel()) { Logger::GetInstance().SetLogLevel(LogLevel::NONE); }
    ~QuietLog() { Logger::GetInstance().SetLogLevel(previous); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    LogLevel previous;
};

// ---- the lock --------------------------------------------------------------------------------

struct Lock {
    std::string errors;  // the compiler's errors, empty when it produced a lock
    std::vector<std::string> program;
    std::vector<std::string> slots;  // unlocking template of f, bottom first
    std::string text;                // the lock as instructions
};

Lock compileLock(const std::string& source) {
    Lock lock;
    codegentest::CompileResult result = codegentest::compileSource(source);
    for (const auto& e : result.errors()) lock.errors += e + "\n";
    if (!result.frontEndFailure.empty()) lock.errors += result.frontEndFailure + "\n";
    if (!result.stored && lock.errors.empty()) lock.errors = "no lock stored\n";
    if (!lock.errors.empty()) return lock;
    BytecodePeepholePass().execute(result.context);
    BytecodeFinalizePass().execute(result.context);
    const auto bytecode = result.context.get<BytecodeResult>("bytcode");
    std::string hex;
    for (const auto& instruction : bytecode->first) hex += instruction;
    lock.program = qel_debug::DebuggerCore::hexToInstructions(hex);
    for (const auto& i : lock.program) lock.text += (lock.text.empty() ? "" : " ") + i;
    lock.slots = codegentest::unlockSlots(result, "f");
    return lock;
}

// True for a member placeholder instruction of the lock ("<self.k133>").
bool isMemberPlaceholder(const std::string& instruction) {
    return instruction.size() > 7 && instruction.compare(0, 6, "<self.") == 0 && instruction.back() == '>';
}

// The value given for the member a placeholder stands for: "<self.k133>" is self.k1 with its byte length
// 33 appended, so the longest given member that leaves only digits wins.
const Bytes* memberValue(const std::string& instruction, const std::map<std::string, Bytes>& bySlot) {
    const Bytes* found = nullptr;
    size_t longest = 0;
    for (auto it = bySlot.lower_bound("self."); it != bySlot.end() && it->first.compare(0, 5, "self.") == 0; ++it) {
        const std::string& member = it->first;
        if (instruction.compare(1, member.size(), member) != 0 || member.size() + 2 > instruction.size()) continue;
        const std::string length = instruction.substr(member.size() + 1, instruction.size() - member.size() - 2);
        const bool digits = !length.empty() && std::all_of(length.begin(), length.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
        if (digits && member.size() > longest) {
            found = &it->second;
            longest = member.size();
        }
    }
    return found;
}

// Runs the lock with the slots' values pushed and each member placeholder filled from its value
// ("self.k1"); multi-signature checks are judged by the tests' stand-in.
Verdict runLock(const Lock& lock, const std::map<std::string, Bytes>& bySlot) {
    qel_debug::StackState main;
    for (const auto& slot : lock.slots) {
        const auto value = bySlot.find(slot);
        main.pushBytes(value == bySlot.end() ? Bytes{} : value->second);
    }
    std::vector<std::string> program = lock.program;
    for (auto& instruction : program) {
        const Bytes* value = isMemberPlaceholder(instruction) ? memberValue(instruction, bySlot) : nullptr;
        if (value != nullptr) instruction = value->empty() ? "OP_0" : randomcontract::hexText(*value);
    }
    qel_debug::BVMSimulator vm(program, nullptr);
    vm.setInitialStacks(main, qel_debug::StackState());
    acceptance::runWithMultiSigStandIn(vm);
    Verdict verdict;
    if (vm.state != qel_debug::VMState::Finished) {
        verdict.stopped = true;
        verdict.why = vm.errorMessage.empty() ? "did not finish" : vm.errorMessage;
    } else if (vm.mainStack.elements.empty()) {
        verdict.stopped = true;
        verdict.why = "empty stack";
    } else {
        verdict.top = vm.mainStack.elements.back().bytes;
        verdict.accepted = randomcontract::truthy(verdict.top);
    }
    return verdict;
}

// The same verdict; and when both finish, the same value on top.
bool agree(const Verdict& a, const Verdict& b) {
    if (a.accepted != b.accepted) return false;
    if (a.stopped || b.stopped) return true;
    return a.top == b.top;
}

// ---- random contracts ------------------------------------------------------------------------

// What a run that ends the process (a fatal compiler error) prints about the contract it was on.
std::string gInProgress;
void printInProgress() {
    if (!gInProgress.empty()) std::fprintf(stderr, "\n%s\n", gInProgress.c_str());
}

std::map<std::string, Bytes> bySlot(const randomcontract::Function& f, const Inputs& inputs) {
    std::map<std::string, Bytes> out;
    for (const auto& [name, t] : f.params) {
        for (const auto& leaf : randomcontract::leavesOf(name, t)) out[leaf.slot] = inputs.at(leaf.source);
    }
    return out;
}

// Empty when the lock agrees with the evaluator on every spend; else the report.
std::string checkContract(const Generated& g, const std::string& where) {
    const std::string source = randomcontract::printProgram(g.program);
    gInProgress = where + " ended the process while compiling:\n" + source;
    const Lock lock = compileLock(source);
    gInProgress.clear();
    std::ostringstream report;
    report << where << "\n--- source\n" << source;
    if (!g.program.mustBeRefused.empty()) {
        if (!lock.errors.empty()) {
            if (lock.errors.find(g.program.refusedWith) != std::string::npos) return "";
            report << "--- refused, but not with \"" << g.program.refusedWith << "\":\n" << lock.errors;
            return report.str();
        }
        report << "--- compiled although " << g.program.mustBeRefused << "\n--- lock: " << lock.text << "\n";
        return report.str();
    }
    if (!lock.errors.empty()) {
        report << "--- the compiler refused it:\n" << lock.errors;
        return report.str();
    }
    std::vector<std::string> expected;
    for (const auto& [name, t] : g.program.main.params) {
        for (const auto& leaf : randomcontract::leavesOf(name, t)) expected.push_back(leaf.slot);
    }
    if (lock.slots != expected) {
        report << "--- unlocking template differs from the parameters:";
        for (const auto& s : lock.slots) report << " <" << s << ">";
        report << "\n";
        return report.str();
    }
    std::vector<Inputs> spends = {g.base};
    spends.insert(spends.end(), g.others.begin(), g.others.end());
    bool failed = false;
    for (const auto& inputs : spends) {
        const Verdict expectedVerdict = randomcontract::evaluate(g.program, inputs);
        // A number beyond 64 bits: the test interpreter wraps where the chain computes exactly.
        if (expectedVerdict.beyond64) continue;
        const Verdict actual = runLock(lock, bySlot(g.program.main, inputs));
        if (agree(expectedVerdict, actual)) continue;
        failed = true;
        report << "--- inputs: " << randomcontract::printInputs(inputs) << "\n"
               << "    source: " << expectedVerdict.text() << "\n"
               << "    lock:   " << actual.text() << "\n";
    }
    if (!failed) return "";
    report << "--- lock: " << lock.text << "\n";
    return report.str();
}

// ---- shrinking, for long runs -----------------------------------------------------------------

StmtPtrs deepCopy(const StmtPtrs& body);

randomcontract::StmtPtr deepCopy(const randomcontract::StmtPtr& s) {
    auto copy = std::make_shared<randomcontract::Stmt>(*s);
    copy->thenBody = deepCopy(s->thenBody);
    copy->elseBody = deepCopy(s->elseBody);
    copy->body = deepCopy(s->body);
    return copy;
}

StmtPtrs deepCopy(const StmtPtrs& body) {
    StmtPtrs out;
    for (const auto& s : body) out.push_back(deepCopy(s));
    return out;
}

// Every statement list of a program, helpers' included.
void bodiesOf(StmtPtrs& body, std::vector<StmtPtrs*>& out) {
    out.push_back(&body);
    for (auto& s : body) {
        bodiesOf(s->thenBody, out);
        bodiesOf(s->elseBody, out);
        bodiesOf(s->body, out);
    }
}

// How one spend fails: the compiler's first error, or a disagreement; empty when it does not.
std::string failureOf(const randomcontract::Program& program, const Inputs& inputs) {
    const Lock lock = compileLock(randomcontract::printProgram(program));
    if (!program.mustBeRefused.empty()) {
        if (lock.errors.empty()) return "compiled";
        return lock.errors.find(program.refusedWith) == std::string::npos ? "refused otherwise" : "";
    }
    if (!lock.errors.empty()) return "refused: " + lock.errors.substr(0, lock.errors.find('\n'));
    try {
        const Verdict expected = randomcontract::evaluate(program, inputs);
        if (expected.beyond64) return "";
        const Verdict actual = runLock(lock, bySlot(program.main, inputs));
        if (agree(expected, actual)) return "";
        return "verdict";
    } catch (const std::exception&) {
        return "";  // a statement the program needs was removed
    }
}

// Removes statements one at a time while the same failure remains.
Generated shrink(Generated g, const Inputs& inputs) {
    const std::string failure = failureOf(g.program, inputs);
    if (failure.empty()) return g;
    for (bool progress = true; progress;) {
        progress = false;
        randomcontract::Program trial = g.program;
        trial.main.body = deepCopy(g.program.main.body);
        for (auto& h : trial.helpers) h.body = deepCopy(h.body);
        std::vector<StmtPtrs*> bodies;
        bodiesOf(trial.main.body, bodies);
        for (auto& h : trial.helpers) bodiesOf(h.body, bodies);
        for (auto* body : bodies) {
            for (size_t i = 0; i < body->size() && !progress; ++i) {
                const auto removed = (*body)[i];
                body->erase(body->begin() + static_cast<long>(i));
                if (failureOf(trial, inputs) == failure) {
                    g.program = trial;
                    progress = true;
                } else {
                    body->insert(body->begin() + static_cast<long>(i), removed);
                }
            }
            if (progress) break;
        }
    }
    g.base = inputs;
    g.others.clear();
    return g;
}

TEST(RandomContracts, LocksGiveTheVerdictsOfTheirSources) {
    static const bool registered = [] { return std::atexit(printInProgress) == 0; }();
    ASSERT_TRUE(registered);
    const QuietLog quiet;
    const uint64_t seed = environmentNumber("OSTREL_RANDOM_SEED", 20240601);
    const uint64_t count = environmentNumber("OSTREL_RANDOM_CONTRACTS", 300);
    const uint64_t first = environmentNumber("OSTREL_RANDOM_FIRST", 0);
    const bool keepGoing = environmentNumber("OSTREL_RANDOM_KEEP_GOING", 0) != 0;
    const bool shrinking = environmentNumber("OSTREL_RANDOM_SHRINK", 0) != 0;
    const Families families = familiesFromEnvironment();
    const char* reportPath = std::getenv("OSTREL_RANDOM_REPORT");
    const std::string reportFile = reportPath ? reportPath : "";
    int failures = 0;
    for (uint64_t index = first; index < first + count; ++index) {
        const Generated g = randomcontract::generate(seed * 7919 + index, families);
        const std::string where = "random contract " + std::to_string(index) + " (OSTREL_RANDOM_SEED=" +
                                  std::to_string(seed) + " OSTREL_RANDOM_FIRST=" + std::to_string(index) +
                                  " OSTREL_RANDOM_CONTRACTS=1)";
        std::string report = checkContract(g, where);
        if (report.empty()) continue;
        if (shrinking) {
            // The first spend that fails, and the program cut down while it still fails so.
            std::vector<Inputs> spends = {g.base};
            spends.insert(spends.end(), g.others.begin(), g.others.end());
            for (const auto& inputs : spends) {
                if (failureOf(g.program, inputs).empty()) continue;
                const Generated small = shrink(g, inputs);
                report += "--- shrunk:\n" + checkContract(small, where);
                break;
            }
        }
        if (!reportFile.empty()) {
            std::ofstream(reportFile, std::ios::app) << report << "=====\n";
            ADD_FAILURE() << where;
        } else {
            ADD_FAILURE() << report;
        }
        if (++failures >= 3 && !keepGoing) break;
    }
    codegentest::resetCodegenState();
}

// The evaluator itself, on hand-made programs whose verdicts are plain.
TEST(RandomContracts, TheEvaluatorFollowsTheLanguage) {
    using namespace randomcontract;
    const Types& T = Types::get();
    auto read = [](const std::string& root, const std::string& field = "") {
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Kind::Read;
        e->path.root = root;
        if (!field.empty()) {
            Step s;
            s.isField = true;
            s.field = field;
            e->path.steps.push_back(s);
        }
        return e;
    };
    auto op = [](const std::string& o, ExprPtr l, ExprPtr r) {
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Kind::Binary;
        e->op = o;
        e->args = {l, r};
        return e;
    };
    auto literal = [](int64_t n) {
        auto e = std::make_shared<Expr>();
        e->number = n;
        return e;
    };
    // p = {p.y, p.x}; Return p.x * 10 + p.y: the list reads the old values.
    Program swap;
    swap.structs = {T.P};
    swap.main.name = "f";
    swap.main.params = {{"p", T.P}};
    auto assign = std::make_shared<Stmt>();
    assign->kind = Stmt::Kind::Assign;
    assign->target.root = "p";
    assign->value = std::make_shared<Expr>();
    assign->value->kind = Expr::Kind::List;
    assign->value->args = {read("p", "y"), read("p", "x")};
    auto ret = std::make_shared<Stmt>();
    ret->kind = Stmt::Kind::Return;
    ret->value = op("+", op("*", read("p", "x"), literal(10)), read("p", "y"));
    swap.main.body = {assign, ret};
    EXPECT_EQ(printProgram(swap),
              "Contract Random:\n    Struct P:\n        x: int\n        y: int\n\n    def f(p: P):\n"
              "        p = {p.y, p.x}\n        Return (p.x * 10) + p.y\n");
    const Verdict v = evaluate(swap, {{"p.x", encodeNumber(1)}, {"p.y", encodeNumber(2)}});
    EXPECT_TRUE(v.accepted);
    EXPECT_EQ(v.top, encodeNumber(21));

    // Division by zero stops the script; a verify that fails refuses.
    Program divide;
    divide.main.name = "f";
    divide.main.params = {{"a", T.integer}, {"b", T.integer}};
    auto check = std::make_shared<Stmt>();
    check->kind = Stmt::Kind::Verify;
    check->function = "NumEqualVerify";
    check->left = op("/", read("a"), read("b"));
    check->right = literal(-3);
    auto one = std::make_shared<Stmt>();
    one->kind = Stmt::Kind::Return;
    one->value = literal(1);
    divide.main.body = {check, one};
    EXPECT_TRUE(evaluate(divide, {{"a", encodeNumber(-7)}, {"b", encodeNumber(2)}}).accepted);  // truncates
    EXPECT_TRUE(evaluate(divide, {{"a", encodeNumber(7)}, {"b", encodeNumber(0)}}).stopped);
    EXPECT_TRUE(evaluate(divide, {{"a", encodeNumber(6)}, {"b", encodeNumber(2)}}).stopped);
    // if d: x = 5 else: x = 2 - 9; Return x + x: the branch taken gives x its constant.
    Program given;
    given.main.name = "f";
    given.main.params = {{"x", T.integer}, {"d", T.integer}};
    auto giving = [&](ExprPtr value) {
        auto s = std::make_shared<Stmt>();
        s->kind = Stmt::Kind::Assign;
        s->target.root = "x";
        s->value = value;
        return s;
    };
    auto branches = std::make_shared<Stmt>();
    branches->kind = Stmt::Kind::If;
    branches->condition = read("d");
    branches->thenBody = {giving(literal(5))};
    branches->elseBody = {giving(op("-", literal(2), literal(9)))};
    auto doubled = std::make_shared<Stmt>();
    doubled->kind = Stmt::Kind::Return;
    doubled->value = op("+", read("x"), read("x"));
    given.main.body = {branches, doubled};
    EXPECT_EQ(printProgram(given),
              "Contract Random:\n\n    def f(x: int, d: int):\n        if d:\n            x = 5\n        else:\n"
              "            x = 2 - 9\n        Return x + x\n");
    EXPECT_EQ(evaluate(given, {{"x", encodeNumber(1)}, {"d", encodeNumber(1)}}).top, encodeNumber(10));
    EXPECT_EQ(evaluate(given, {{"x", encodeNumber(1)}, {"d", encodeNumber(0)}}).top, encodeNumber(-14));

    EXPECT_EQ(encodeNumber(-1), Bytes{0x81});
    EXPECT_EQ(encodeNumber(128), (Bytes{0x80, 0x00}));
    EXPECT_EQ(encodeNumber(-255), (Bytes{0xff, 0x80}));
}

// The first programs with every default family on, with their printed sources: made once per process
// and grown as a check asks for more, since each family's coverage check reads them.
struct Sample {
    Generated generated;
    std::string source;
};
const std::vector<Sample>& samples(uint64_t count) {
    static std::vector<Sample> made;
    const Families all;
    while (made.size() < count) {
        Generated g = randomcontract::generate(made.size(), all);
        std::string source = randomcontract::printProgram(g.program);
        made.push_back({std::move(g), std::move(source)});
    }
    return made;
}

// The generator only writes programs its evaluator can run, holes filled so the base spend passes
// every verify, and it reaches each family it is given.
TEST(RandomContracts, TheGeneratorCoversItsFamilies) {
    std::map<std::string, int> seen;
    int accepted = 0;
    int wrongCounts = 0;
    const auto& programs = samples(250);
    for (uint64_t i = 0; i < 250; ++i) {
        const Generated& g = programs[i].generated;
        const std::string& source = programs[i].source;
        // Holes are filled from the base spend, so it mostly passes (a verify in a loop or in a helper
        // called twice may not).
        if (randomcontract::evaluate(g.program, g.base).accepted) ++accepted;
        // "  _e": a statement that calls a helper ending the script.
        for (const char* marker : {"if ", "for ", "return {", "= _h", "Struct Q", "ps[", ".Clone()", "Split(",
                                   "Sha256(", "Size(", "Within(", "p = {p.", "}\n", "  _e"}) {
            if (source.find(marker) != std::string::npos) ++seen[marker];
        }
        // A destructuring's wrong count, not one value taken from a call with two.
        if (g.program.refusedWith.find("values to unpack") != std::string::npos &&
            g.program.mustBeRefused.rfind("a destructuring takes ", 0) == 0) {
            ++wrongCounts;
        }
        if (g.program.mustBeRefused.find(" is read again after it was read into ") != std::string::npos) {
            ++seen[g.program.refusedWith.rfind("Array element", 0) == 0 ? "element read again" : "field read again"];
        }
    }
    for (const char* marker : {"if ", "for ", "return {", "= _h", "Struct Q", "ps[", ".Clone()", "Split(", "Sha256(",
                               "Size(", "Within(", "  _e"}) {
        EXPECT_GT(seen[marker], 5) << marker;
    }
    EXPECT_GT(wrongCounts, 5);
    EXPECT_GT(seen["field read again"], 3);
    EXPECT_GT(seen["element read again"], 3);
    EXPECT_GT(accepted, 120);
}

// Names whose values are known while compiling stand where names stand: as helper arguments (a local
// declared with a literal, the loop variable of an unrolled body), and, written into a field or element
// inside a branch, read twice in one expression. The generator writes each often.
TEST(RandomContracts, TheGeneratorPutsCompileTimeNamesWhereNamesStand) {
    const std::regex loopArgument(R"(_h\d+\([^)\n]*\bi\d+\b)");
    const std::regex literalLocal(R"(\b(v\d+|t\d+): (int|auto) = \d+\n)");
    const std::regex readTwice(R"(([a-z]\w*(\.\w+|\[\d\])+) = -?\d+\n\s+NumEqualVerify\(\(\1 \* \d\) [+-] \1, )");
    int loops = 0, locals = 0, twice = 0;
    const auto& programs = samples(400);
    for (uint64_t i = 0; i < 400; ++i) {
        const std::string& source = programs[i].source;
        if (randomcontract::holdsShape(source, loopArgument)) ++loops;
        if (randomcontract::holdsShape(source, readTwice)) ++twice;
        for (std::sregex_iterator it(source.begin(), source.end(), literalLocal), end; it != end; ++it) {
            const std::regex asArgument("_h\\d+\\([^)\\n]*\\b" + (*it)[1].str() + "\\b");
            if (randomcontract::holdsShape(source, asArgument)) {
                ++locals;
                break;
            }
        }
    }
    EXPECT_GT(loops, 5);
    EXPECT_GT(locals, 5);
    EXPECT_GT(twice, 5);
}

// The number a constant's text stands for: a literal, a parenthesised negative one, or one operator over
// two such; none for a name.
std::optional<int64_t> numberOfConstant(const std::string& text) {
    static const std::regex operand(R"(\(?(-?\d+)\)?)");
    static const std::regex arithmetic(R"(\(?(-?\d+)\)? ([-+*]) \(?(-?\d+)\)?)");
    std::smatch m;
    if (std::regex_match(text, m, operand)) return std::stoll(m[1].str());
    if (!std::regex_match(text, m, arithmetic)) return std::nullopt;
    const int64_t a = std::stoll(m[1].str()), b = std::stoll(m[3].str());
    return m[2].str() == "+" ? a + b : m[2].str() == "-" ? a - b : a * b;
}

// Int parameters and stack locals given a constant are read as it: twice in one expression at once, by
// value to a helper; in branches the same constant (in the same words or others), different ones, one
// branch only, or beside a branch that ends the script; and read twice after different constants, which
// must be refused. The generator writes each shape often.
TEST(RandomContracts, TheGeneratorGivesStackVariablesConstants) {
    const std::string twice = R"(\s+NumEqualVerify\((\(\1 \* \d\) [+-] \1|M(in|ax)\(\1, \(\1 \+ \d\)\)|\(\1 \+ \1\) \+ ))";
    // A parameter given a constant outside any branch, then read twice.
    const std::regex atTop(R"(\n        ([a-d]) = [^\n]+\n)" + twice);
    // Both branches start by giving one variable a constant.
    const std::regex inBoth(R"(\n( +)if [^\n]*:\n\1    (\w+) = ([^\n]+)\n(\1    [^\n]*\n)*?\1else:\n\1    \2 = ([^\n]+)\n)");
    // Only the then-branch does.
    const std::regex thenOnly(
        R"(\n( +)if [^\n]*:\n\1    (\w+) = [^\n]+\n\1    NumEqualVerify\([^\n]*\n(\1    [^\n]*\n)*?\1else:\n\1    (?!\2 = ))");
    // A constant read, then the variable passed to a helper as its value.
    const std::regex byValue(R"(\n +(\w+) = [^\n]+)" + std::string(R"(\n +NumEqualVerify\([^\n]+\n +[^\n]*_h\d+\(([^)\n]*, )?\1[,)])"));
    // A constant read in a branch that then ends the script.
    const std::regex beforeEnding(R"(\n( +)(\w+) = [^\n]+\n\1NumEqualVerify\([^\n]+\n(\1[^\n]*\n)*?\1Return )");
    std::map<std::string, int> seen;
    const auto& programs = samples(600);
    for (uint64_t i = 0; i < 600; ++i) {
        const Generated& g = programs[i].generated;
        const std::string& source = programs[i].source;
        if (randomcontract::holdsShape(source, atTop)) ++seen["at top"];
        std::smatch both;
        for (auto it = source.cbegin(); std::regex_search(it, source.cend(), both, inBoth); it = both[0].second) {
            const auto first = numberOfConstant(both[3].str()), second = numberOfConstant(both[5].str());
            if (!first || !second) continue;
            ++seen[*first == *second ? "same in both" : "different in both"];
            if (*first == *second && both[3].str() != both[5].str()) ++seen["same in other words"];
        }
        if (randomcontract::holdsShape(source, thenOnly)) ++seen["then only"];
        if (randomcontract::holdsShape(source, byValue)) ++seen["by value"];
        if (randomcontract::holdsShape(source, beforeEnding)) ++seen["before ending"];
        if (g.program.refusedWith.find("is consumed more than once") != std::string::npos) ++seen["read twice refused"];
    }
    for (const char* shape : {"at top", "same in both", "different in both", "then only", "by value", "before ending"}) {
        EXPECT_GT(seen[shape], 10) << shape;
    }
    EXPECT_GT(seen["same in other words"], 2);
    EXPECT_GT(seen["read twice refused"], 2);
    std::string counts;
    for (const auto& [shape, count] : seen) counts += shape + ": " + std::to_string(count) + "; ";
    RecordProperty("shapes", counts);
}

// The entries of a MultiSig list argument as the source writes it: an array literal's, or the declared
// size of an array parameter passed whole.
size_t listLength(const std::string& argument, const std::string& source) {
    if (argument.empty() || argument[0] != '[') {
        std::smatch declared;
        const std::regex size("\\b" + argument + R"(: (sig|pubkey)\[(\d)\])");
        return std::regex_search(source, declared, size) ? std::stoul(declared[2].str()) : 0;
    }
    size_t entries = 1;
    int depth = 0;
    for (char c : argument) {
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (c == ',' && depth == 1) ++entries;
    }
    return entries;
}

// MultiSig calls 1-of-1 to 3-of-3, as a statement, a declaration and the final value, over array literals
// of parameters or of elements and over array parameters; spends that sign in key order pass, and spends
// that sign out of order or with no key are among the others and refused.
TEST(RandomContracts, TheGeneratorWritesMultiSigChecks) {
    const std::regex call(R"(MultiSig(Verify)?\((\[[^\n]*?\]|\w+), (\[[^\n]*?\]|\w+)\))");
    std::map<std::string, int> seen;
    const auto& programs = samples(400);
    for (uint64_t i = 0; i < 400; ++i) {
        const Generated& g = programs[i].generated;
        const std::string& source = programs[i].source;
        if (source.find("MultiSig") == std::string::npos) continue;
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
            const std::string sigs = (*it)[2].str(), keys = (*it)[3].str();
            ++seen[std::to_string(listLength(sigs, source)) + " of " + std::to_string(listLength(keys, source))];
            for (const std::string& list : {sigs, keys}) {
                const bool literal = list[0] == '[';
                ++seen[!literal ? "array whole" : list.find('[', 1) != std::string::npos ? "elements" : "parameters"];
            }
        }
        if (source.find("    MultiSigVerify(") != std::string::npos) ++seen["verify"];
        if (randomcontract::holdsShape(source, std::regex(R"(ok\d: auto = MultiSig\()"))) ++seen["declared"];
        if (source.find("Return MultiSig(") != std::string::npos) ++seen["returned"];
        const bool baseAccepts = randomcontract::evaluate(g.program, g.base).accepted;
        if (baseAccepts) ++seen["base accepted"];
        for (const auto& other : g.others) {
            if (baseAccepts && !randomcontract::evaluate(g.program, other).accepted) ++seen["other refused"];
        }
        ++seen["programs"];
    }
    for (const char* shape : {"1 of 1", "1 of 2", "1 of 3", "2 of 2", "2 of 3", "3 of 3"}) {
        EXPECT_GT(seen[shape], 3) << shape;
    }
    for (const char* shape : {"array whole", "elements", "parameters", "verify", "declared", "returned"}) {
        EXPECT_GT(seen[shape], 10) << shape;
    }
    EXPECT_GT(seen["base accepted"], seen["programs"] / 2);
    EXPECT_GT(seen["other refused"], seen["programs"]);
    EXPECT_EQ(seen["0 of 1"] + seen["2 of 1"] + seen["3 of 2"], 0);
    std::string counts;
    for (const auto& [shape, count] : seen) counts += shape + ": " + std::to_string(count) + "; ";
    RecordProperty("shapes", counts);
}

// Elements chosen by indexes computed while compiling: arithmetic over one loop variable, over two
// nested ones, and over a constant local; read into an accumulator and written in place, of int arrays
// and fields of struct-array elements; and programs the compiler must refuse: an index past the end,
// an element read again after a computed index moved it. The generator writes each often.
TEST(RandomContracts, TheGeneratorComputesIndexes) {
    // An index holding an operator: "ws[(r3 * 2) + c4]", "ps[1 - i2].x".
    const std::regex computed(R"(\b(\w+)\[([^\]\n]*[-+*/][^\]\n]*)\])");
    const std::regex nested(R"(\n( +)for (r\d+) in Range\([^\n]*\n\1    for (c\d+) in Range\([^\n]*\n\1        [^\n]*\[[^\]\n]*\b\2\b[^\]\n]*\b\3\b[^\]\n]*\]|\[[^\]\n]*\b\3\b[^\]\n]*\b\2\b[^\]\n]*\])");
    const std::regex overConstant(R"(\n +(k\d+): (auto|int) = \d+\n(.*\n)*.*\[[^\]\n]*\b\1\b [-+*/][^\]\n]*\])");
    const std::regex givenTwice(R"(\n +(k\d+): (auto|int) = \d+\n +\1 = \d+\n)");
    const std::regex written(R"(\n +\w+\[[^\]\n]*[-+*/][^\]\n]*\](\.\w+)? = )");
    const std::regex fieldOfElement(R"(\w+\[[^\]\n]*[-+*/][^\]\n]*\]\.[xy]\b)");
    std::map<std::string, int> seen;
    const auto& programs = samples(400);
    for (uint64_t i = 0; i < 400; ++i) {
        const Generated& g = programs[i].generated;
        const std::string& source = programs[i].source;
        bool any = false;
        for (std::sregex_iterator it(source.begin(), source.end(), computed), end; it != end; ++it) {
            // A computed index, not a negative literal written in brackets.
            if ((*it)[2].str().find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) any = true;
        }
        if (!any) continue;
        ++seen["computed"];
        if (randomcontract::holdsShape(source, nested)) ++seen["nested loops"];
        if (randomcontract::holdsShape(source, overConstant)) ++seen["over a constant"];
        if (randomcontract::holdsShape(source, givenTwice)) ++seen["constant given twice"];
        if (randomcontract::holdsShape(source, written)) ++seen["written"];
        if (randomcontract::holdsShape(source, fieldOfElement)) ++seen["field of an element"];
        if (g.program.refusedWith.find("elements") != std::string::npos) ++seen["outside refused"];
        if (g.program.refusedWith.find("' has been consumed") != std::string::npos) ++seen["read again refused"];
        if (g.program.mustBeRefused.empty() && randomcontract::evaluate(g.program, g.base).accepted) ++seen["accepted"];
    }
    std::string counts;
    for (const auto& [shape, count] : seen) counts += shape + ": " + std::to_string(count) + "; ";
    RecordProperty("shapes", counts);
    EXPECT_GT(seen["computed"], 60) << counts;
    for (const char* shape : {"nested loops", "over a constant", "constant given twice", "written", "field of an element",
                              "accepted"}) {
        EXPECT_GT(seen[shape], 5) << shape << " (" << counts << ")";
    }
    EXPECT_GT(seen["outside refused"], 2) << counts;
    EXPECT_GT(seen["read again refused"], 2) << counts;
}

// Literal arithmetic near +-2^63: 19-digit literals under operators, as a constant local's value, as both
// sides of a comparison, beside a stack value the script adds; every exact value stays within 64 bits,
// and the evaluator marks a spend whose numbers leave them.
TEST(RandomContracts, TheGeneratorWritesArithmeticAtThe64BitEdges) {
    const std::string big = R"(\(?-?\d{10,19}\)?)";
    const std::regex overBig(big + R"( [-+*/] )" + R"(\(?-?\d+\)?|\(?-?\d+\)? [-+*/] )" + big);
    const std::regex constantLocal(R"(\n +(e\d+): auto = [^\n]*\d{10}[^\n]*\n)");
    const std::regex comparison(R"(\d{10}[^\n]*\) (<|>|<=|>=|==|!=) \()");
    const std::regex product(R"(\d{10} \* \d|\d \* \(?-?\d{10})");
    std::map<std::string, int> seen;
    const auto& programs = samples(400);
    for (uint64_t i = 0; i < 400; ++i) {
        const Generated& g = programs[i].generated;
        const std::string& source = programs[i].source;
        if (!randomcontract::holdsShape(source, overBig)) continue;
        ++seen["edge arithmetic"];
        if (randomcontract::holdsShape(source, constantLocal)) ++seen["constant local"];
        if (randomcontract::holdsShape(source, comparison)) ++seen["comparison"];
        if (randomcontract::holdsShape(source, product)) ++seen["product"];
        const Verdict verdict = randomcontract::evaluate(g.program, g.base);
        EXPECT_FALSE(verdict.beyond64) << source;
        if (verdict.accepted) ++seen["accepted"];
        if (verdict.largest > (1ULL << 62)) ++seen["beyond 2^62"];
    }
    std::string counts;
    for (const auto& [shape, count] : seen) counts += shape + ": " + std::to_string(count) + "; ";
    RecordProperty("shapes", counts);
    EXPECT_GT(seen["edge arithmetic"], 60) << counts;
    for (const char* shape : {"constant local", "comparison", "product", "accepted", "beyond 2^62"}) {
        EXPECT_GT(seen[shape], 5) << shape << " (" << counts << ")";
    }

    // The evaluator computes exactly: a sum beyond 64 bits is marked, not wrapped into a verdict.
    using namespace randomcontract;
    Program over;
    over.main.name = "f";
    over.main.params = {{"a", Types::get().integer}};
    auto sum = std::make_shared<Expr>();
    sum->kind = Expr::Kind::Binary;
    sum->op = "+";
    sum->args = {std::make_shared<Expr>(), std::make_shared<Expr>()};
    sum->args[0]->kind = Expr::Kind::Read;
    sum->args[0]->path.root = "a";
    sum->args[1]->number = std::numeric_limits<int64_t>::max() - 5;
    auto ret = std::make_shared<Stmt>();
    ret->kind = Stmt::Kind::Return;
    ret->value = sum;
    over.main.body = {ret};
    EXPECT_FALSE(evaluate(over, {{"a", encodeNumber(5)}}).beyond64);
    EXPECT_EQ(evaluate(over, {{"a", encodeNumber(5)}}).top, encodeNumber(std::numeric_limits<int64_t>::max()));
    EXPECT_TRUE(evaluate(over, {{"a", encodeNumber(6)}}).beyond64);
    const Verdict low = evaluate(over, {{"a", encodeNumber(-(std::numeric_limits<int64_t>::max() - 4))}});
    EXPECT_FALSE(low.beyond64);
    EXPECT_EQ(low.top, encodeNumber(-1));
}

// A field, element or element field moved away and then cloned, which the compiler must refuse: the
// part read into a new name, passed to a helper, summed in a loop, moved in one branch, moved with its
// whole struct, or moved earlier in the program; and a helper cloning its parameter after using it.
// The generator writes each way often.
TEST(RandomContracts, TheGeneratorClonesMovedParts) {
    std::map<std::string, int> seen;
    const std::string consumed = "' has been consumed and cannot be cloned";
    const std::regex summed(R"(for (i\d+) in Range\(\d\):\n\s+(m\d+) = \2 \+ \w+\[\1\])");
    const auto& programs = samples(800);
    for (uint64_t i = 0; i < 800; ++i) {
        const Generated& g = programs[i].generated;
        const std::string& refused = g.program.refusedWith;
        if (refused == "variable 'v" + consumed) {
            ++seen["helper parameter"];
            continue;
        }
        if (refused.rfind("Field '", 0) != 0 || refused.find(consumed) == std::string::npos) continue;
        const std::string& source = programs[i].source;
        const std::string part = refused.substr(7, refused.find(consumed) - 7);
        ASSERT_NE(source.find(part + ".Clone()"), std::string::npos) << source;
        if (source.find(": auto = " + part + "\n") != std::string::npos) {
            ++seen["read into a name"];
        } else if (source.find("_mi(" + part + ")") != std::string::npos) {
            ++seen["passed to a helper"];
        } else if (source.find("_mp(" + part.substr(0, part.find('.')) + ")") != std::string::npos) {
            ++seen["moved whole"];
        } else if (randomcontract::holdsShape(source, summed)) {
            ++seen["summed in a loop"];
        } else if (source.find(":\n            NumEqualVerify(" + part + ", ") != std::string::npos) {
            ++seen["moved in one branch"];
        } else {
            ++seen["moved before"];
        }
        if (part.find('[') != std::string::npos) ++seen["an element or element field"];
        if (part.find('.') != std::string::npos) ++seen["a field"];
    }
    for (const char* way : {"read into a name", "passed to a helper", "moved whole", "summed in a loop",
                            "moved in one branch", "moved before", "helper parameter",
                            "an element or element field", "a field"}) {
        EXPECT_GT(seen[way], 5) << way;
    }
    std::string counts;
    for (const auto& [way, count] : seen) counts += way + ": " + std::to_string(count) + "; ";
    RecordProperty("ways", counts);
}

// Counts, over many generated programs, how many hold each shape; every shape must be written often.
std::map<std::string, int> shapesSeen(const std::vector<std::pair<std::string, std::regex>>& shapes, uint64_t count) {
    std::map<std::string, int> seen;
    const auto& programs = samples(count);
    for (uint64_t i = 0; i < count; ++i) {
        const std::string& source = programs[i].source;
        for (const auto& [shape, pattern] : shapes) {
            if (randomcontract::holdsShape(source, pattern)) ++seen[shape];
        }
    }
    return seen;
}

// Locals given values by the branches of an if and read after it: every start (a literal, a folded
// constant, a stack value) and every shape (both branches, one, nested ifs, an unrolled loop, beside a
// branch that ends the script).
TEST(RandomContracts, TheGeneratorSetsVariablesInBranches) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"literal start", std::regex(R"(\bbv\d+: int = -?\d+\n)")},
        {"constant start", std::regex(R"(\bbv\d+: auto = \d+ [+*] \d+\n)")},
        {"stack start", std::regex(R"(\bbv\d+: auto = [^\n]*\.Clone\(\))")},
        {"both branches", std::regex(R"(\n( +)if [^\n]*:\n\1    (bv\d+) = [^\n]+\n\1else:\n\1    \2 = )")},
        {"one branch", std::regex(R"(\n( +)if [^\n]*:\n\1    (bv\d+ = [^\n]+\n\1else:\n\1    NumEqualVerify\(1, 1\)|NumEqualVerify\(1, 1\)\n\1else:\n\1    bv\d+ = ))")},
        {"nested", std::regex(R"(\n( +)(if [^\n]*|else):\n\1    if [^\n]*:\n\1        bv\d+ = )")},
        {"in a loop", std::regex(R"(for bj\d+ in Range\(\d\):\n( +)if [^\n]*:\n\1    bv\d+ = )")},
        {"guard in a loop", std::regex(R"(for bj\d+ in Range\(\d\):\n( +)if [^\n]*:\n\1    Return )")},
        {"beside an ending branch", std::regex(R"(Return [^\n]*\n( +)else:\n\1    bv\d+ = |bv\d+ = [^\n]*\n( +)else:\n\2    Return )")},
        {"read after", std::regex(R"(NumEqualVerify\(bv\d+ \+ \d+, )")},
    };
    const auto seen = shapesSeen(shapes, 300);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
}

// Helpers whose branches return different values, with fresh locals (stack values or constants) as
// arguments.
TEST(RandomContracts, TheGeneratorReturnsValuesPerBranch) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"two parameters", std::regex(R"(return ba\d+\n( +)else:\n\1    return bb\d+\n)")},
        {"a parameter or a local", std::regex(R"(return br\d+\n)")},
        {"nested branches", std::regex(R"(\n( +)if bb\d+\.Clone\(\) [^\n]*:\n\1    return bb\d+\n\1else:\n\1    return ba\d+)")},
        {"a constant", std::regex(R"(bk\d+: auto = \d+\n( +)return bk\d+\n)")},
        {"a pair in another order", std::regex(R"(by\d+: auto = bb\d+\.Clone\(\)[^\n]*\n( +)bx\d+: auto = [^\n]*\n\1return \{bx\d+, by\d+\})")},
        {"beside an ending path", std::regex(R"(Return [^\n]*\n( +)else:\n\1    return bb\d+|return bb\d+\n( +)else:\n\2    Return )")},
        {"a constant argument", std::regex(R"(bw\d+: auto = \d+\n)")},
        {"destructured", std::regex(R"(\{bu\d+, bu\d+\} = _bh\d+\()")},
    };
    const auto seen = shapesSeen(shapes, 300);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
}

// Fields and elements of locals given values in the branches of an if (constants and stack values, an
// element chosen by a loop variable, beside a branch that ends the script) and read after it.
TEST(RandomContracts, TheGeneratorSetsPartsInBranches) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"a field", std::regex(R"(\n +bs\d+\.[xy] = )")},
        {"an element", std::regex(R"(\n +bz\d+\[[01]\] = )")},
        {"an element by a loop variable", std::regex(R"(\n +bz\d+\[bj\d+\] = )")},
        {"a constant", std::regex(R"(\n +(bs\d+\.[xy]|bz\d+\[[01]\]) = -?\d+\n)")},
        {"both branches", std::regex(R"(\n( +)if [^\n]*:\n\1    (bs|bz)\d+[^\n]*\n(\1    [^\n]*\n)?\1else:\n\1    (bs|bz)\d+)")},
        {"beside an ending branch", std::regex(R"(Return [^\n]*\n( +)else:\n\1    (bs|bz)\d+)")},
        {"read after", std::regex(R"(NumEqualVerify\(\((bs\d+\.x|bz\d+\[0\]) \* 100\) \+ )")},
    };
    const auto seen = shapesSeen(shapes, 300);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
}

// Writes only the innermost of two or three nested ifs makes, on an inner else path and on an inner
// then path, to a local, a field and an element, each read after the outer if.
TEST(RandomContracts, TheGeneratorWritesInNestedInnerBranches) {
    const std::string write = R"((nv\d+|ns\d+\.[xy]|nz\d+\[[01]\]) = )";
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"inner else", std::regex(R"(\n( +)(if [^\n]*|else):\n\1    if [^\n]*:\n(\1        [^\n]*\n)+\1    else:\n\1        )" + write)},
        {"inner then", std::regex(R"(\n( +)(if [^\n]*|else):\n\1    if [^\n]*:\n\1        )" + write)},
        {"three deep", std::regex(R"(\n( +)(if [^\n]*|else):\n\1    (if [^\n]*|else):\n\1        if [^\n]*:\n)")},
        {"a local", std::regex(R"(\n +nv\d+ = )")},
        {"a field", std::regex(R"(\n +ns\d+\.[xy] = )")},
        {"an element", std::regex(R"(\n +nz\d+\[[01]\] = )")},
        {"read after", std::regex(R"(NumEqualVerify\((nv\d+|ns\d+\.[xy]|nz\d+\[[01]\]) \+ \d+, )")},
    };
    const auto seen = shapesSeen(shapes, 300);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
}

// Struct locals given whole structs: every start (constants, stack values, a whole struct, values read
// away), every source (a parameter, a local, a brace list of another struct's fields) and every shape
// (outside an if, both branches, one, beside a branch that ends the script, an unrolled loop, a helper).
TEST(RandomContracts, TheGeneratorAssignsWholeStructs) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"constant start", std::regex(R"(\bwt\d+: P = \{-?\d+, -?\d+\}\n)")},
        {"stack start", std::regex(R"(\bwt\d+: P = \{[^\n]*\.Clone\(\))")},
        {"a whole struct start", std::regex(R"(\bwt\d+: auto = w[pl]\d+\n)")},
        {"values read away", std::regex(R"(NumEqualVerify\((wt\d+\.[xy]|wt\d+\.x \+ wt\d+\.y), )")},
        {"a parameter", std::regex(R"(\n +wt\d+ = wp\d+\n)")},
        {"a local", std::regex(R"(\n +wt\d+ = wl\d+\n)")},
        {"a brace list of fields", std::regex(R"(\n +wt\d+ = \{w[pl]\d+\.[xy], w[pl]\d+\.[xy]\}\n)")},
        {"both branches", std::regex(R"(\n( +)if [^\n]*:\n\1    (wt\d+) = [^\n]+\n\1else:\n\1    \2 = )")},
        {"one branch", std::regex(R"(\n( +)if [^\n]*:\n\1    (wt\d+ = [^\n]+\n\1else:\n\1    NumEqualVerify\(1, 1\)|NumEqualVerify\(1, 1\)\n\1else:\n\1    wt\d+ = ))")},
        {"beside an ending branch", std::regex(R"(Return [^\n]*\n( +)else:\n\1    wt\d+ = |wt\d+ = [^\n]*\n( +)else:\n\2    Return )")},
        {"in a loop", std::regex(R"(for wj\d+ in Range\(2\):\n( +)if [^\n]*:\n\1    wt\d+ = wq\d+\[wj\d+\]\n)")},
        {"in a helper", std::regex(R"(def _wh\d+\(wha\d+: P, whb\d+: P, whc\d+: int\):)")},
        {"read after", std::regex(R"(NumEqualVerify\(\(wt\d+\.x \* 100\) \+ wt\d+\.y, )")},
    };
    const auto seen = shapesSeen(shapes, 300);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
}

// Helper parameters named like the caller's locals: arguments under another parameter's name, cloned
// ones read after the call, parameters given new values (a local's, in branches, on one path), a clamp,
// parameters passed on to a nested helper under each other's names.
TEST(RandomContracts, TheGeneratorNamesParametersLikeCallerVariables) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"another parameter's argument", std::regex(R"(\n    def (_pn\d+)\((pn\d+[abc]): int[\s\S]*= \1\((?!\2[,.])pn)")},
        {"cloned and read after", std::regex(R"(= _pn\d+\([^\n]*(pn\d+[abc])\.Clone\(\)[^\n]*\n +NumEqualVerify\([^\n]*\b\1\b)")},
        {"given a local", std::regex(R"(\n +(pn\d+[abc]) = pl\d+\n)")},
        {"given a local and returned", std::regex(R"(\n( +)(pn\d+[abc]) = pl\d+\n(\1[^\n]*\n)?\1return \2\n)")},
        {"given in a branch", std::regex(R"(\n( +)if [^\n]*:\n\1    (pl\d+: auto = [^\n]*\n\1    )?pn\d+[abc] = )")},
        {"given on one path", std::regex(R"(pn\d+[abc] = [^\n]+\n( +)else:\n\1    NumEqualVerify\(1, 1\)|NumEqualVerify\(1, 1\)\n( +)else:\n\2    (pl\d+: auto = [^\n]*\n\2    )?pn\d+[abc] = )")},
        {"a clamp", std::regex(R"(if (pr\d+)\.Clone\(\) [<>] (pn\d+[abc])\.Clone\(\):\n( +)\1 = \2\n)")},
        {"passed on", std::regex(R"(= _pi\d+\(pn\d+[abc], pn\d+[abc]\) \+ )")},
    };
    const auto seen = shapesSeen(shapes, 300);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
}

// Ifs decided while compiling: by literal arithmetic, a local, an element, a field or an element of an
// array of literals holding a constant, the loop variable; nested and without else; a constant given in
// the kept branch and read several times; a value the other branch would move read after the if; a
// helper's kept branch returning a pair in either order, a constant among them, a single constant; a
// kept branch ending the script inside a branch decided at run time.
TEST(RandomContracts, TheGeneratorDecidesIfsWhileCompiling) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"literal arithmetic", std::regex(R"(\n +if \(\d+ [+*] \d+\) [^\n]*:\n)")},
        {"a local", std::regex(R"(\n +if dq\d+[^\n]*:\n)")},
        {"a local written twice", std::regex(R"(\n( +)dq\d+ = -?\d+\n\1if dq\d+)")},
        {"an element", std::regex(R"(\n +if dz\d+\[1\][^\n]*:\n)")},
        {"a field", std::regex(R"(\n +if ds\d+\.y[^\n]*:\n)")},
        {"an element of literals", std::regex(R"(\n +if dc\d+\[\d\][^\n]*:\n)")},
        {"the loop variable", std::regex(R"(\n +if dj\d+ [^\n]*:\n)")},
        {"nested", std::regex(R"(\n( +)if [^\n]*:\n(\1    dq\d+[^\n]*\n)*\1    if (dq\d+|\(\d+ [+*])[^\n]*:\n)")},
        {"without else", std::regex(R"(\n( +)if [^\n]*:\n\1    dk\d+ = [^\n]*\n\1(?!else)\S)")},
        {"a constant read several times", std::regex(R"(NumEqualVerify\(\(dk\d+ \* \d\) \+ dk\d+, )")},
        {"the other branch's value read after",
         std::regex(R"(NumEqualVerify\(\((dz\d+\[[02]\]|dm\d+|dn\d+|ds\d+\.x) \* 100\) \+ (dz\d+\[1\]|ds\d+\.y|dc\d+\[\d\]), )")},
        {"a never-taken branch in a loop", std::regex(R"(if dj\d+ > \d+:\n( +)NumEqualVerify\(dm\d+, )")},
        {"a pair declared in another order", std::regex(R"(dy\d+: auto = [^\n]*\n( +)(dc\d+[^\n]*\n\1)?dx\d+: auto = )")},
        {"a constant in the list", std::regex(R"(return \{(dc\d+, d[xy]\d+|d[xy]\d+, dc\d+)\})")},
        {"a single constant", std::regex(R"(dx\d+: auto = \d+\n( +)return dx\d+\n)")},
        {"a local given its value before the return", std::regex(R"(\n +return dr\d+\n)")},
        {"ending inside a run-time branch", std::regex(R"(\n +Return dg\d+ == \d+\n)")},
    };
    const auto seen = shapesSeen(shapes, 300);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
}

// Parts moved before an if (by the condition, into a name, with the whole struct into a helper, with
// Move, by a loop variable's index) and given values on every path; and, as programs the compiler must
// refuse, on one path only.
TEST(RandomContracts, TheGeneratorConsumesPartsBeforeIfs) {
    const std::string part = R"((cs\d+\.[xy]|cz\d+\[[01]\]|cq\d+\.(p\.[xy]|z)|cr\d+\.(a\[[01]\]|b)))";
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"by the condition", std::regex(R"(\n +if )" + part + R"( [^\n]*:\n)")},
        {"into a name", std::regex(R"(cm\d+: auto = )" + part + "\n")},
        {"with Move", std::regex(R"(cm\d+: auto = Move\()" + part + R"(\)\n)")},
        {"struct into a helper", std::regex(R"(cm\d+: auto = _cp\d+\(cs\d+\)\n)")},
        {"by a loop variable", std::regex(R"(\n +if cz\d+\[cj\d+\] [^\n]*:\n)")},
        {"a field's element", std::regex(R"(\n +cr\d+\.a\[[01]\] = )")},
        {"a nested struct's field", std::regex(R"(\n +cq\d+\.p\.[xy] = )")},
        {"read after", std::regex(R"(NumEqualVerify\()" + part + R"( \+ \d+, )")},
    };
    const auto seen = shapesSeen(shapes, 300);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
    int refused = 0;
    const auto& programs = samples(300);
    for (uint64_t i = 0; i < 300; ++i) {
        if (programs[i].generated.program.mustBeRefused.find("given a value on one path") !=
            std::string::npos) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 5);
}

// Fields, elements, element fields and whole structs written in the kept branch of an if decided while
// compiling: then kept without else, else kept, nested decided ifs, inside a branch decided at run time,
// a different branch kept in different turns of an unrolled loop (with and without else); the part moved
// first (Move, read into a name, Delete of a field or of the struct), written through a helper, from
// another struct or a brace list; read after, or passed whole to a helper; an element of a uint64[N]
// array read in a decided if in an unrolled loop.
TEST(RandomContracts, TheGeneratorWritesPartsInDecidedIfs) {
    const std::string decided = R"(if (\(?-?\d+|dq\d+)[^\n]*:)";
    const std::string target = R"((fs|fp|fz|fx|fe)\d+)";
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"then kept without else",
         std::regex(R"(\n( +))" + decided + R"(\n(\1    [^\n]*\n)*?\1    )" + target + R"([^\n]* = [^\n]*\n(\1    [^\n]*\n)*\1(?!else:)\S)")},
        {"a field", std::regex(R"(\n +(fs|fp)\d+\.[xy] = )")},
        {"an element", std::regex(R"(\n +(fz|fx)\d+\[\d\] = )")},
        {"an element's field", std::regex(R"(\n +fe\d+\[\d\]\.[xy] = )")},
        {"a whole struct from another", std::regex(R"(\n +(fs\d+|fp\d+|fe\d+\[\d\]) = (fq|fl)\d+\n)")},
        {"a brace list", std::regex(R"(\n +(fs\d+|fp\d+|fe\d+\[\d\]) = \{)")},
        {"turns keep different branches",
         std::regex(R"(for (fj\d+) in Range\([^\n]*\):\n( +)if \1 [^\n]*:\n\2    (fz|fx|fe)\d+\[\1\][^\n]*\n\2else:\n\2    (fz|fx|fe)\d+\[\1\])")},
        {"a turn without else", std::regex(R"(for (fj\d+) in Range\([^\n]*\):\n( +)if \1 [^\n]*:\n\2    (fz|fx|fe)\d+\[\1\][^\n]*\n(?!\2else))")},
        {"in a run-time branch", std::regex(R"(\n( +)(if \w+(\.\w+|\[\d\])*\.Clone\(\)[^\n]*|else):\n(\1    dq\d+[^\n]*\n)*\1    )" +
                                            decided + R"(\n\1        )" + target)},
        {"nested decided", std::regex(R"(\n( +))" + decided + R"(\n(\1    dq\d+[^\n]*\n)*\1    )" + decided +
                                      R"(\n(\1        [^\n]*\n)*?\1        )" + target + R"([^\n]* = )")},
        {"moved with Move", std::regex(R"(fm\d+: auto = Move\()" + target)},
        {"read into a name", std::regex(R"(fm\d+: auto = )" + target + R"([.\[])")},
        {"Delete, then the leaf", std::regex(R"(Delete\(()" + target + R"((\.[xy]|\[\d\])+)\)\n([^\n]*\n){0,6} +\1 = fv\d+\n)")},
        {"Delete, then the whole struct",
         std::regex(R"(Delete\((fs\d+|fp\d+|fe\d+\[\d\])(\.[xy])?\)\n([^\n]*\n){0,8} +\1 = \{)")},
        {"through a helper", std::regex(R"(= _fi\d+\(()" + target + R"(|fm\d+))")},
        {"passed whole after", std::regex(R"(fr\d+: auto = _fw\d+\((fs\d+|fp\d+|fe\d+\[\d\])\)\n)")},
        {"a uint64 element in a loop", std::regex(R"(for (fj\d+) in Range\(\d\):\n( +)if \1 == \d:\n\2    ft\d+ = fo\d+\[\1\]\n)")},
        {"uint64 sizes", std::regex(R"(fk\d+ = fk\d+ \+ Size\(fo\d+\[fj\d+\]\))")},
        {"read after", std::regex(R"(NumEqualVerify\(\(*)" + target + R"([.\[])")},
    };
    auto seen = shapesSeen(shapes, 300);
    // A literal comparison that is false keeps the else, which writes the part.
    const std::regex literalTest(R"(\n( +)if (-?\d+) (<|>|<=|>=|==|!=) \(?(-?\d+)\)?:\n(\1    [^\n]*\n)+\1else:\n\1    )" + target +
                                 R"([^\n]* = )");
    const auto& programs = samples(300);
    for (uint64_t i = 0; i < 300; ++i) {
        const std::string& source = programs[i].source;
        for (std::sregex_iterator it(source.begin(), source.end(), literalTest), end; it != end; ++it) {
            const int64_t a = std::stoll((*it)[2].str()), b = std::stoll((*it)[4].str());
            const std::string op = (*it)[3].str();
            const bool holds = op == "<" ? a < b : op == ">" ? a > b : op == "<=" ? a <= b : op == ">=" ? a >= b
                             : op == "==" ? a == b : a != b;
            if (!holds) {
                ++seen["else kept"];
                break;
            }
        }
    }
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
    EXPECT_GT(seen["else kept"], 5);
}

// A leaf removed by Delete and written again on every path of an if decided at run time, and a
// struct-array element whose field Delete removed given brace values there.
TEST(RandomContracts, TheGeneratorWritesDeletedPartsInBranches) {
    const std::string ahead = R"(\)\n( +(Delete\([^\n]*|fv\d+: auto = [^\n]*)\n){0,2}( +)if [^\n]*\.Clone\(\)[^\n]*:\n)";
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"the leaf on both paths", std::regex(R"(Delete\(((fs|fp|fz|fx|fe)\d+(\.[xy]|\[\d\])+))" + ahead +
                                              R"((\6    [^\n]*\n)*?(\6    \1 = [^\n]*\n\6else:|\6else:\n\6    \1 = ))")},
        {"an element's braces on both paths", std::regex(R"(Delete\((fe\d+\[\d\])\.[xy])" + ahead +
                                                         R"((\4    [^\n]*\n)*?(\4    \1 = \{[^\n]*\n\4else:|\4else:\n\4    \1 = \{))")},
    };
    const auto seen = shapesSeen(shapes, 800);
    EXPECT_GT(seen.count("the leaf on both paths") ? seen.at("the leaf on both paths") : 0, 5);
    EXPECT_GT(seen.count("an element's braces on both paths") ? seen.at("an element's braces on both paths") : 0, 3);
}

// A struct-array element passed whole to a helper and given brace values again: on both paths of a
// run-time if, in one branch with the call, beside a branch that ends the script; the helper's value in
// the first or the second entry; the fields read after, or the element passed whole again.
TEST(RandomContracts, TheGeneratorGivesElementsBracesAfterPassingThemWhole) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"both paths", std::regex(R"((et\d+): auto = _es\d+\((ep\d+\[\d\])\)\n( +)if [^\n]*:\n\3    \2 = \{[^\n]*\n\3else:\n\3    \2 = \{)")},
        {"one branch with the call",
         std::regex(R"(\n( +)if [^\n]*:\n\1    et\d+: auto = _es\d+\((ep\d+\[\d\])\)\n\1    \2 = \{[^\n]*\n\1else:\n\1    NumEqualVerify\(1, 1\)|NumEqualVerify\(1, 1\)\n( +)else:\n\3    et\d+: auto = _es\d+\()")},
        {"beside an ending branch", std::regex(R"(Return [^\n]*\n( +)else:\n\1    ep\d+\[\d\] = \{|ep\d+\[\d\] = \{[^\n]*\n( +)else:\n\2    Return )")},
        {"the value first", std::regex(R"(ep\d+\[\d\] = \{\(?et\d+)")},
        {"the value second", std::regex(R"(ep\d+\[\d\] = \{[^,\n]*, \(?et\d+)")},
        {"fields read after", std::regex(R"(NumEqualVerify\(\(\(\(ep\d+\[\d\]\.x \* 10\) \+ ep\d+\[\d\]\.y\) \* 10\) \+ ep\d+\[\d\]\.x, )")},
        {"passed whole again", std::regex(R"(er\d+: auto = _es\d+\(ep\d+\[\d\]\)\n)")},
    };
    const auto seen = shapesSeen(shapes, 300);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
}

// A helper whose if tests one of its parameters, with and without else (a comparison, or the parameter
// alone; a branch that declares a local): called with a name holding a constant (declared so, or given it
// after another literal), with a loop variable (beside an element or the accumulator), and with a run-time
// value.
TEST(RandomContracts, TheGeneratorDecidesHelperIfsByConstantArguments) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"with else", std::regex(R"(def _hc\d+\([^\n]*\):\n +hr\d+: auto = [^\n]*\n( +)if [^\n]*:\n(\1    [^\n]*\n)+\1else:)")},
        {"without else", std::regex(R"(def _hc\d+\([^\n]*\):\n +hr\d+: auto = [^\n]*\n( +)if [^\n]*:\n(\1    [^\n]*\n)+\1return )")},
        {"the parameter alone", std::regex(R"(\n +if hk\d+:\n)")},
        {"a local of the branch", std::regex(R"(\n +hm\d+: auto = )")},
        {"a name holding a constant", std::regex(R"((hn\d+): (auto|int) = -?\d+\n([^\n]*\n){0,3} +hu\d+: auto = _hc\d+\([^\n]*\b\1\b)")},
        {"a constant given after another", std::regex(R"((hn\d+): (auto|int) = -?\d+\n +\1 = -?\d+\n)")},
        {"a loop variable", std::regex(R"(_hc\d+\((h[xz]\d+\[hj\d+\], hj\d+|hj\d+, h[xz]\d+\[hj\d+\])\))")},
        {"a loop variable beside the accumulator", std::regex(R"((ht\d+) = _hc\d+\((\1, hj\d+|hj\d+, \1)\))")},
        {"a run-time value", std::regex(R"(_hc\d+\((hv\d+, hd\d+|hd\d+, hv\d+)\))")},
    };
    const auto seen = shapesSeen(shapes, 300);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 5) << shape;
}

// A helper's struct parameter given braces (from its other parameters, literals, its own fields), a
// whole struct, braces after a Delete of one field, of both or of the whole, or after a field was read
// away; in an if on data writing it in both branches or in one, in an if without else decided by the
// constant the call passes, across an unrolled loop; a field written again after. Called with a struct
// parameter of f, an element of a struct array or a local, twice, and the caller's struct given braces
// again after the call.
TEST(RandomContracts, TheGeneratorWritesHelperStructParameters) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"braces", std::regex(R"(\n( +)(sp\d+) = \{)")},
        {"its own fields", std::regex(R"((sp\d+) = \{[^\n]*\1\.[xy][^\n]*\n)")},
        {"a whole struct", std::regex(R"((sp\d+) = su\d+\n)")},
        {"after a Delete of a field", std::regex(R"(Delete\((sp\d+)\.[xy]\)\n +(if [^\n]*:\n +)?\1 = )")},
        {"after a Delete of both", std::regex(R"(Delete\((sp\d+)\.x\)\n +Delete\(\1\.y\)\n)")},
        {"after a Delete of the whole", std::regex(R"(Delete\((sp\d+)\)\n)")},
        {"after a field read away", std::regex(R"(st\d+: auto = (sp\d+)\.[xy]\n)")},
        {"both branches on data", std::regex(R"(\n( +)if sm\d+ [^\n]*:\n\1    (sp\d+) = \{[^\n]*\n\1else:\n\1    \2 = \{)")},
        {"one branch on data", std::regex(R"(\n( +)else:\n\1    Delete\(sa\d+\)|\n( +)if sm\d+ [^\n]*:\n\2    (Delete|NumEqualVerify))")},
        {"decided without else", std::regex(R"(\n( +)if sm\d+ [^\n]*:\n\1    (sp\d+) = \{[^\n]*\n\1(sp\d+\.[xy] = |sr\d+))")},
        {"in a loop", std::regex(R"(for sj\d+ in Range\(\d\):\n +(sp\d+) = \{\1\.y, )")},
        {"a field written after", std::regex(R"((sp\d+)\.([xy]) = \1\.\2 [+*] )")},
        {"a parameter of f", std::regex(R"(_sw\d+\([^\n]*\bsq\d+\b)")},
        {"an element", std::regex(R"(_sw\d+\([^\n]*\bsz\d+\[\d\])")},
        {"a local", std::regex(R"(_sw\d+\([^\n]*\bsl\d+\b)")},
        {"called twice", std::regex(R"((_sw\d+)\([^\n]*\n([^\n]*\n)*[^\n]*\1\()")},
        {"braces again after the call", std::regex(R"(sv\d+: auto = _sw\d+\([^\n]*\n +(sq|sl)\d+ = \{)")},
        {"a run-time decider", std::regex(R"(_sw\d+\([^\n]*\bsd\d+\b)")},
    };
    const auto seen = shapesSeen(shapes, 600);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 3) << shape;
}

// A helper declaring `-> int` that keeps a parameter, or a local holding one, changed in an if decided by
// a constant argument (without else) or on data (with else); its result taken by a declaration typed
// int, or typed hex in a program that must be refused with the declaration's type error.
TEST(RandomContracts, TheGeneratorTypesHelperResults) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"a parameter kept", std::regex(R"(def _ty\d+\([^\n]*\) -> int:\n +return tx\d+\n)")},
        {"a local kept", std::regex(R"(def _ty\d+\([^\n]*\) -> int:\n +tr\d+: auto = tx\d+\n +return )")},
        {"decided without else", std::regex(R"(\n( +)if tm\d+ [^\n]*:\n\1    tr\d+ = [^\n]*\n\1return )")},
        {"with else", std::regex(R"(\n( +)if tm\d+ [^\n]*:\n\1    tr\d+ = [^\n]*\n\1else:)")},
        {"a parameter of f passed", std::regex(R"(def f\([^\n]*\btv\d+: int)")},
        {"typed int", std::regex(R"(tb\d+: int = _ty\d+\()")},
        {"typed hex", std::regex(R"(tb\d+: hex = _ty\d+\()")},
    };
    const auto seen = shapesSeen(shapes, 600);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 3) << shape;
    int typedHex = 0;
    const auto& programs = samples(600);
    for (const auto& sample : programs) {
        if (sample.source.find(": hex = _ty") == std::string::npos) continue;
        ++typedHex;
        EXPECT_EQ(sample.generated.program.refusedWith,
                  "type mismatch in variable declaration: expected 'hex' but got 'int'");
    }
    EXPECT_GT(typedHex, 3);
}

// A field or element holding a constant (of a struct, a nested struct, an int array, a struct array
// parameter given the constant), the whole value taken by `auto` or assigned to a struct that held
// other values, or the nested struct taken alone; an if on it true or false, with or without else; or
// the struct passed to a helper whose if tests the field.
TEST(RandomContracts, TheGeneratorMovesConstantsWithTheirStructs) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"a struct by auto", std::regex(R"(cs\d+: P = [^\n]*\n +cc\d+: auto = cs\d+\n)")},
        {"a struct assigned", std::regex(R"(cc\d+: P = [^\n]*\n +(cc\d+) = cs\d+\n)")},
        {"a nested struct", std::regex(R"(cs\d+: Q = [^\n]*\n +cc\d+: auto = cs\d+\n)")},
        {"the nested struct alone", std::regex(R"(cc\d+: auto = cs\d+\.p\n)")},
        {"an int array", std::regex(R"(cs\d+: int\[2\] = [^\n]*\n +cc\d+(: auto)? = cs\d+\n)")},
        {"a struct array", std::regex(R"((cs\d+)\[\d\]\.[xy] = [^\n]*\n +cc\d+: auto = \1\n)")},
        {"without else", std::regex(R"(\n( +)if cc\d+[^\n]*:\n\1    cf\d+ = [^\n]*\n\1NumEqualVerify)")},
        {"with else", std::regex(R"(\n( +)if cc\d+[^\n]*:\n\1    cf\d+ = [^\n]*\n\1else:)")},
        {"in a helper", std::regex(R"(def _cf\d+\(cp\d+: P\):\n +cf\d+: auto = -?\d+\n +if cp\d+\.[xy])")},
    };
    const auto seen = shapesSeen(shapes, 600);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 3) << shape;
}

// A name bound from an element or field holding a constant (a list entry, a part written with one, one
// given the same constant on both paths of an if on data), from a comparison or arithmetic over it, or
// given it after a literal of its own, and a second name over the first; an if on it with and without
// else; in a helper, a name bound from a parameter its calls bind to constants, with and without else.
TEST(RandomContracts, TheGeneratorBindsNamesFromConstantParts) {
    const std::vector<std::pair<std::string, std::regex>> shapes = {
        {"an element of a literal", std::regex(R"((gp\d+): int\[2\] = \[\(?-?\d+\)?, [^\n]*\n( +gt\d+: \w+ = \d+\n)? +gt\d+(: \w+)? = [^\n]*\1\[0\])")},
        {"an element written", std::regex(R"((gp\d+)\[0\] = -?\d+\n +gt\d+)")},
        {"a field of braces", std::regex(R"((gp\d+): P = \{\(?-?\d+\)?, [^\n]*\n( +gt\d+: \w+ = \d+\n)? +gt\d+(: \w+)? = [^\n]*\1\.x)")},
        {"a field written", std::regex(R"((gp\d+)\.x = -?\d+\n +gt\d+)")},
        {"the same on both paths", std::regex(R"(else:\n +(gp\d+)(\[0\]|\.x) = -?\d+\n +gt\d+)")},
        {"a comparison", std::regex(R"(gt\d+: auto = gp\d+(\[0\]|\.x) (==|!=|<|>=) )")},
        {"arithmetic", std::regex(R"(gt\d+: auto = \(gp\d+(\[0\]|\.x) \* \d\))")},
        {"given after a literal", std::regex(R"((gt\d+): (int|auto) = \d+\n +\1 = gp\d+)")},
        {"a second name", std::regex(R"(gu\d+(: auto)? = [^\n]*gt\d+ \+ gp\d+)")},
        {"without else", std::regex(R"(\n( +)if gt\d+[^\n]*:\n\1    (gf\d+) = \2 \+ gt\d+\n\1NumEqualVerify)")},
        {"with else", std::regex(R"(\n( +)if g[tu]\d+[^\n]*:\n\1    gf\d+ = [^\n]*\n\1else:)")},
        {"in a helper without else",
         std::regex(R"(\n( +)if gt\d+ >= [^\n]*:\n\1    (gr\d+) = [^\n]*\n\1\2 = \2 \+ \(gt\d+ \* gt\d+\))")},
        {"in a helper with else", std::regex(R"(\n( +)if gt\d+ >= [^\n]*:\n\1    gr\d+ = [^\n]*\n\1else:)")},
        {"a helper called twice", std::regex(R"((_gb\d+)\([^\n]*\n([^\n]*\n)*[^\n]*\1\()")},
    };
    const auto seen = shapesSeen(shapes, 250);
    for (const auto& [shape, pattern] : shapes) EXPECT_GT(seen.count(shape) ? seen.at(shape) : 0, 3) << shape;
}

// One value taken from a call with two (Split, a helper returning two values), in every place, each
// program refused with the message for its place and the callee's name; the source holds the call there.
TEST(RandomContracts, TheGeneratorTakesOneValueOfTwo) {
    const std::string call = R"((Split|_\w+)\()";
    const std::map<std::string, std::regex> places = {
        {"by a declaration", std::regex(R"(\n +ou\d+: auto = )" + call)},
        {"by an assignment", std::regex(R"(\n +ou\d+ = )" + call)},
        {"by a field", std::regex(R"(\n +op\d+\.[xy] = )" + call)},
        {"by an element", std::regex(R"(\n +os\d+\[\d\] = )" + call)},
        {"as an operand", std::regex(call + R"([^()\n]*\) (==|!=|\+|\*|<) )")},
        {"as an if's condition", std::regex(R"(\n +if )" + call)},
        {"as a builtin's argument", std::regex(R"((Sha256|Cat|Size|NumEqual|Min|Max)\()" + call)},
        {"as a helper's argument", std::regex(R"(_oh\d+\()" + call)},
        {"in a key list", std::regex(R"(MultiSig(Verify)?\(\[og\d+\], \[Split\()")},
        {"as an array literal's entry", std::regex(R"(: (hex|int)\[2\] = \[([^\n]*, )?)" + call)},
        {"as Return's value", std::regex(R"(\n +Return )" + call + R"([^()\n]*\)\n)")},
    };
    const std::string prefix = "the two values of ";
    std::map<std::string, int> seen;
    const auto& programs = samples(800);
    for (uint64_t i = 0; i < 800; ++i) {
        const randomcontract::Program& program = programs[i].generated.program;
        if (program.mustBeRefused.rfind(prefix, 0) != 0) continue;
        const std::string& source = programs[i].source;
        const std::string callee = program.mustBeRefused.substr(prefix.size(), program.mustBeRefused.find(' ', prefix.size()) - prefix.size());
        const std::string place = program.mustBeRefused.substr(program.mustBeRefused.find(" one value ") + 11);
        ASSERT_TRUE(places.count(place)) << place;
        EXPECT_TRUE(std::regex_search(source, places.at(place))) << place << "\n" << source;
        EXPECT_NE(source.find(callee + "("), std::string::npos) << source;
        const bool bound = place.rfind("by ", 0) == 0;
        EXPECT_EQ(program.refusedWith, bound ? "too many values to unpack (expected 1, got 2)"
                                             : "call of '" + callee + "' gives 2 values where one is expected");
        ++seen[place];
        ++seen[callee == "Split" ? "Split" : "a helper"];
        ++seen[bound ? "bound" : "one expected"];
    }
    for (const auto& [place, pattern] : places) EXPECT_GT(seen[place], 1) << place;
    for (const char* kind : {"Split", "a helper", "bound", "one expected"}) EXPECT_GT(seen[kind], 10) << kind;
}

// ---- fixtures --------------------------------------------------------------------------------

// Fixtures whose locks are wrong (or that are refused) today, with the fault; each one passes once its
// fault is fixed and must then leave this list.
const std::map<std::string, std::string>& knownFaults() {
    static const std::map<std::string, std::string> faults = {};
    return faults;
}

// One line of a ".spends" file: "accept a=5 p.x=0x01", "refuse ...", or "error <text>" when the compiler
// must refuse the source with an error containing the text. A member's value is given by its path
// ("self.k1=0x02aa"): it fills the member's placeholder in the lock.
struct SpendLine {
    std::string verdict;
    std::map<std::string, Bytes> bySlot;
    std::string errorText;
};

Bytes valueOf(const std::string& text) {
    if (text.rfind("0x", 0) == 0) {
        Bytes out;
        for (size_t i = 2; i + 1 < text.size(); i += 2) {
            out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        }
        return out;
    }
    return randomcontract::encodeNumber(std::stoll(text));
}

std::vector<SpendLine> readSpends(const std::string& path) {
    std::vector<SpendLine> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        SpendLine spend;
        words >> spend.verdict;
        if (spend.verdict == "error") {
            std::getline(words, spend.errorText);
            spend.errorText.erase(0, spend.errorText.find_first_not_of(' '));
        } else {
            std::string pair;
            while (words >> pair) {
                const size_t eq = pair.find('=');
                spend.bySlot[pair.substr(0, eq)] = valueOf(pair.substr(eq + 1));
            }
        }
        out.push_back(spend);
    }
    return out;
}

// Empty when the lock gives every verdict of the spends file; else what differs.
std::string checkFixture(const std::string& stem) {
    const std::string folder = acceptance::sourcePath("tests/fixtures/random_contracts/");
    std::ifstream in(folder + stem + ".ct");
    std::stringstream source;
    source << in.rdbuf();
    const std::vector<SpendLine> spends = readSpends(folder + stem + ".spends");
    if (spends.empty()) return "no spends for " + stem;
    const Lock lock = compileLock(source.str());
    std::ostringstream report;
    for (const auto& spend : spends) {
        if (spend.verdict == "error") {
            if (lock.errors.find(spend.errorText) == std::string::npos) {
                report << "expected an error with \"" << spend.errorText << "\", got: "
                       << (lock.errors.empty() ? "a lock: " + lock.text : lock.errors) << "\n";
            }
            continue;
        }
        if (!lock.errors.empty()) {
            report << "refused: " << lock.errors;
            break;
        }
        for (const auto& slot : lock.slots) {
            if (!spend.bySlot.count(slot)) report << "no value for <" << slot << ">\n";
        }
        for (const auto& instruction : lock.program) {
            if (isMemberPlaceholder(instruction) && memberValue(instruction, spend.bySlot) == nullptr) {
                report << "no value for the member of " << instruction << "\n";
            }
        }
        const Verdict actual = runLock(lock, spend.bySlot);
        if (actual.accepted != (spend.verdict == "accept")) {
            std::string inputs;
            for (const auto& [slot, bytes] : spend.bySlot) inputs += " " + slot + "=0x" + randomcontract::hexText(bytes);
            report << "must " << spend.verdict << inputs << "; the lock " << actual.text() << "\n";
        }
    }
    if (report.str().empty()) return "";
    return report.str() + "--- source\n" + source.str() + "--- lock: " + lock.text + "\n";
}

std::vector<std::string> fixtureStems() {
    std::vector<std::string> stems;
    for (const auto& entry :
         std::filesystem::directory_iterator(acceptance::sourcePath("tests/fixtures/random_contracts"))) {
        if (entry.path().extension() == ".ct") stems.push_back(entry.path().stem().string());
    }
    std::sort(stems.begin(), stems.end());
    return stems;
}

class RandomContractFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(RandomContractFixture, LockGivesTheWrittenVerdicts) {
    const QuietLog quiet;
    const std::string report = checkFixture(GetParam());
    codegentest::resetCodegenState();
    const auto known = knownFaults().find(GetParam());
    if (known != knownFaults().end()) {
        if (!report.empty()) GTEST_SKIP() << "known fault: " << known->second << "\n" << report;
        FAIL() << GetParam() << " passes now: remove it from knownFaults()";
    }
    EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(Sources, RandomContractFixture, ::testing::ValuesIn(fixtureStems()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
