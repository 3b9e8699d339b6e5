#pragma once
// Whether a statement always ends the script. The ownership analysis (what the code after an if may
// still read) and code generation (which branch the script goes on from, which statement can never
// run) ask this one decision, so that they never disagree about a path.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/ast.h"

class ScriptEndDecision {
public:
    // Examining the helpers a call reaches went deeper than kMaxExaminedHelpers, or than the stack
    // holds (only without a depth check of the caller's own). `call` is where the chain passed the limit.
    class TooDeep : public std::runtime_error {
    public:
        explicit TooDeep(const ExprNode& call)
            : std::runtime_error("private function calls nested too deeply"), call(call) {}
        const ExprNode& call;
    };

    // Called before the body of the helper that `call` names is examined, with the number of helper
    // bodies under examination around it; it may throw to stop a chain that goes too deep.
    using DepthCheck = std::function<void(const ExprNode& call, size_t examining)>;

    // Without a check of its own, a chain of helpers deeper than this throws TooDeep.
    static constexpr size_t kMaxExaminedHelpers = 2000;

    explicit ScriptEndDecision(DepthCheck check = {});

    // The number an argument of a call has while compiling where the statement is asked about (none:
    // a value of the script). With it, a helper's if over a parameter the call binds to a constant, or
    // over a local bound from such parameters, is its kept branch at that call, as inlining takes it.
    using ArgumentValue = std::function<std::optional<long long>(const ExprNode& argument)>;
    void decideCallsWith(ArgumentValue value) {
        argumentValue = std::move(value);
        answers.clear();
    }

    // A private or library function that calls may name. One recorded before under the same name is
    // replaced, and every answer given so far is forgotten.
    void addHelper(const FunctionNode& function);
    // Forgets every answer about helpers: the branches written into their ifs have changed (the
    // analysis has run one more of them; before, its ifs counted as running on data).
    void forgetAnswers() { answers.clear(); }
    // Every private and library function among the contract's members, in their order.
    void addHelpersOf(const ContractNode& contract);

    // The values of the loops around the statements asked about, outermost first, as the asker unrolls
    // them: with them a decided if (`IfNode::runs`) is its kept branch. Without, every if is taken as
    // running on data. The vector must outlive the questions.
    void followLoopRun(const std::vector<int64_t>* run) { currentRun = run; }

    // True when every path through the statement ends the script: an uppercase Return; a block whose
    // last statement does; an if/else whose two branches both do, or a decided if whose kept branch
    // does (in a helper, also one its call decides); a loop whose body does in its first iteration; or a statement that always evaluates a call
    // of a helper whose body always ends it. False for a null statement.
    bool endsScript(const StmtNode* statement) const;
    // The last of those cases alone: an expression the statement evaluates each time it runs holds a
    // call of a helper whose body always ends the script.
    bool callsHelperThatEndsScript(const StmtNode& statement) const;

    // The helper a call names, as calls are dispatched: opcode functions and builtins come first; none
    // when the call names no recorded helper.
    const FunctionNode* helperCalled(const std::string& name, size_t argumentCount, bool hasReceiver) const;

private:
    // `run`: the loop values around the statement within the function that holds it.
    bool endsScriptIn(const StmtNode* statement, std::vector<int64_t>& run) const;
    bool helperEndsScript(const FunctionNode* helper, const ExprNode& call) const;
    // The numbers the arguments of `call` give the helper's parameters, in order.
    std::vector<std::optional<long long>> argumentValues(const FunctionNode& helper, const ExprNode& call) const;
    // Inside a helper examined for a call: what a statement before the one asked about leaves its names.
    void learn(const StmtNode& statement) const;
    std::optional<long long> knownValue(const ExprNode& value) const;
    // Outside a helper: the number a value has at the call examined, as the asker values it where it
    // asks, but for the names written on the way there.
    std::optional<long long> valueWhereAsked(const ExprNode& value) const;
    void noteWritten(const StmtNode& statement) const;
    const std::optional<long long>* writtenValue(const std::string& name) const;

    DepthCheck depthCheck;
    // Asked of nearly every call of every statement: found by hash.
    std::unordered_map<std::string, const FunctionNode*> helpers;
    // Helpers whose bodies are being examined; a helper that reaches itself again does not count (its
    // call is refused as recursive where it is generated).
    mutable std::vector<const FunctionNode*> examining;
    // For each helper under examination, the names of its own that hold a number at the call examined:
    // parameters bound to constants, then locals bound from them.
    mutable std::vector<std::map<std::string, long long>> known;
    ArgumentValue argumentValue;
    // Outside any helper under examination: the names the statements before the one examined write, in
    // the blocks around it within the statement asked about, with the number each then holds, if known.
    mutable std::vector<std::pair<std::string, std::optional<long long>>> writtenBefore;
    // Final answers by helper and the numbers its call binds.
    mutable std::map<std::pair<const FunctionNode*, std::vector<std::optional<long long>>>, bool> answers;
    mutable size_t cyclesMet = 0;
    const std::vector<int64_t>* currentRun = nullptr;
    // The loop values an answer works on, kept between questions so that asking allocates nothing.
    mutable std::vector<int64_t> runAsked;
    mutable bool askedNow = false;
};
