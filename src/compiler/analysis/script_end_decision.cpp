#include "compiler/analysis/script_end_decision.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "compiler/analysis/constant_folder.h"
#include "compiler/analysis/if_decision.h"
#include "parser/ast_walk.h"
#include "support/set_while.h"
#include "support/stack_room.h"

namespace {

// The names a statement declares or writes anywhere inside it (a field's or element's whole name too).
void namesWritten(const StmtNode& statement, std::vector<std::string>& names) {
    ast_walk::forEachNodeWhere(&statement, [&](const ASTNode& node) {
        if (const auto* declaration = nodeAs<VarDeclNode>(&node)) names.push_back(declaration->name);
        if (const auto* array = nodeAs<ArrayDeclNode>(&node)) names.push_back(array->name);
        if (const auto* unpack = nodeAs<DestructureAssignNode>(&node)) {
            names.insert(names.end(), unpack->targets.begin(), unpack->targets.end());
        }
        if (const auto* loop = nodeAs<ForNode>(&node)) names.push_back(loop->target);
        if (const auto* assignment = nodeAs<AssignNode>(&node)) {
            ast_walk::forEachNodeWhere(static_cast<const ASTNode*>(assignment->target.get()), [&](const ASTNode& part) {
                if (const auto* name = nodeAs<IdentifierNode>(&part)) names.push_back(name->name);
                return true;
            });
        }
        return true;
    });
}

}  // namespace

ScriptEndDecision::ScriptEndDecision(DepthCheck check) : depthCheck(std::move(check)) {}

void ScriptEndDecision::addHelper(const FunctionNode& function) {
    helpers[function.name] = &function;
    answers.clear();
}

void ScriptEndDecision::addHelpersOf(const ContractNode& contract) {
    for (const auto& member : contract.members) {
        const auto* function = dynamic_cast<const FunctionNode*>(member.get());
        if (function != nullptr && function->isPrivate()) addHelper(*function);
    }
}

bool ScriptEndDecision::endsScript(const StmtNode* statement) const {
    // A question asked while another is answered (through a callback) works on a copy of its own.
    if (askedNow) {
        std::vector<int64_t> run = currentRun != nullptr ? *currentRun : std::vector<int64_t>();
        return endsScriptIn(statement, run);
    }
    const qel::SetWhile<bool> asking(askedNow, true);
    if (currentRun != nullptr) {
        runAsked.assign(currentRun->begin(), currentRun->end());
    } else {
        runAsked.clear();
    }
    return endsScriptIn(statement, runAsked);
}

bool ScriptEndDecision::endsScriptIn(const StmtNode* statement, std::vector<int64_t>& run) const {
    if (statement == nullptr) return false;
    if (const auto* ret = nodeAs<ReturnNode>(statement)) return !ret->isReturnValue;
    if (const auto* block = nodeAs<BlockNode>(statement)) {
        if (block->statements.empty()) return false;
        // In a helper examined for a call, the statements before the last may bind names the last decides
        // on. Outside, the asker values names as they stand where it asks: one an earlier statement of the
        // block writes holds another value at a call after it, and is not valued.
        const size_t writtenMark = writtenBefore.size();
        for (size_t i = 0; i + 1 < block->statements.size(); ++i) {
            if (!block->statements[i]) continue;
            if (known.empty()) {
                noteWritten(*block->statements[i]);
            } else {
                learn(*block->statements[i]);
            }
        }
        bool ends = false;
        try {
            ends = endsScriptIn(block->statements.back().get(), run);
        } catch (...) {
            writtenBefore.resize(writtenMark);
            throw;
        }
        writtenBefore.resize(writtenMark);
        return ends;
    }
    if (callsHelperThatEndsScript(*statement)) return true;
    if (const auto* conditional = nodeAs<IfNode>(statement)) {
        // A decided if is its kept branch and nothing else.
        IfRun decided = currentRun != nullptr ? IfDecision::recorded(*conditional, run) : IfRun::OnData;
        // The helper's own analysis saw its parameters as values of the script; the call may decide it.
        if (decided == IfRun::OnData && !known.empty() && conditional->condition) {
            decided = IfDecision::decide(conditional->condition.get(),
                                         [this](const ExprNode& leaf) { return knownValue(leaf); });
        }
        if (decided != IfRun::OnData) return endsScriptIn(IfDecision::kept(*conditional, decided), run);
        if (conditional->elseBranch == nullptr) return false;
        // Each branch starts from the names as they were before the if.
        const auto before = known.empty() ? std::map<std::string, long long>() : known.back();
        const bool thenEnds = endsScriptIn(conditional->thenBranch.get(), run);
        if (!known.empty()) known.back() = before;
        const bool ends = thenEnds && endsScriptIn(conditional->elseBranch.get(), run);
        if (!known.empty()) known.back() = before;
        return ends;
    }
    // Unrolled, a loop whose body ends the script ends it in its first iteration.
    if (const auto* loop = nodeAs<ForNode>(statement)) {
        if (loop->iterationValues.empty()) return false;
        // Arithmetic over the loop's variable is the script's: the name holds no number here.
        if (!known.empty()) known.back().erase(loop->target);
        run.push_back(loop->iterationValues.front());
        const bool ends = endsScriptIn(loop->body.get(), run);
        run.pop_back();
        return ends;
    }
    return false;
}

std::optional<long long> ScriptEndDecision::knownValue(const ExprNode& value) const {
    if (known.empty()) return std::nullopt;
    return ConstantFolder::evaluateLeaves(&value, [this](const ExprNode& leaf) -> std::optional<long long> {
        const auto* name = nodeAs<IdentifierNode>(&leaf);
        if (name == nullptr) return std::nullopt;
        const auto found = known.back().find(name->name);
        if (found == known.back().end()) return std::nullopt;
        return found->second;
    });
}

void ScriptEndDecision::learn(const StmtNode& statement) const {
    auto& names = known.back();
    const auto bind = [&](const std::string& name, const ExprNode* value) {
        const std::optional<long long> number = value != nullptr ? knownValue(*value) : std::nullopt;
        if (number) {
            names[name] = *number;
        } else {
            names.erase(name);
        }
    };
    if (const auto* declaration = nodeAs<VarDeclNode>(&statement)) {
        bind(declaration->name, declaration->initializer.get());
        return;
    }
    if (const auto* assignment = nodeAs<AssignNode>(&statement)) {
        if (const auto* target = nodeAs<IdentifierNode>(assignment->target.get())) {
            bind(target->name, assignment->value.get());
            return;
        }
    }
    // Any other statement: a name it declares or gives a value anywhere inside holds no number known here.
    std::vector<std::string> written;
    namesWritten(statement, written);
    for (const std::string& name : written) names.erase(name);
}

const std::optional<long long>* ScriptEndDecision::writtenValue(const std::string& name) const {
    for (auto it = writtenBefore.rbegin(); it != writtenBefore.rend(); ++it) {
        if (it->first == name) return &it->second;
    }
    return nullptr;
}

std::optional<long long> ScriptEndDecision::valueWhereAsked(const ExprNode& value) const {
    if (!argumentValue) return std::nullopt;
    if (const auto* name = nodeAs<IdentifierNode>(&value)) {
        if (const auto* written = writtenValue(name->name)) return *written;
        return argumentValue(value);
    }
    // The asker values what the statement reads as it stands where it asks: not what mentions a name
    // written on the way to the call.
    const bool mentionsWritten = ast_walk::anyNode(static_cast<const ASTNode*>(&value), [this](const ASTNode& part) {
        const auto* name = nodeAs<IdentifierNode>(&part);
        return name != nullptr && writtenValue(name->name) != nullptr;
    });
    return mentionsWritten ? std::nullopt : argumentValue(value);
}

void ScriptEndDecision::noteWritten(const StmtNode& statement) const {
    // A name bound to a value known there keeps it for the statements after; any other write forgets it.
    const ExprNode* value = nullptr;
    std::string bound;
    if (const auto* declaration = nodeAs<VarDeclNode>(&statement)) {
        bound = declaration->name;
        value = declaration->initializer.get();
    } else if (const auto* assignment = nodeAs<AssignNode>(&statement)) {
        if (const auto* target = nodeAs<IdentifierNode>(assignment->target.get())) {
            bound = target->name;
            value = assignment->value.get();
        }
    }
    if (!bound.empty()) {
        writtenBefore.emplace_back(bound, value != nullptr ? valueWhereAsked(*value) : std::nullopt);
        return;
    }
    std::vector<std::string> names;
    namesWritten(statement, names);
    for (std::string& name : names) writtenBefore.emplace_back(std::move(name), std::nullopt);
}

std::vector<std::optional<long long>> ScriptEndDecision::argumentValues(const FunctionNode& helper,
                                                                        const ExprNode& call) const {
    std::vector<std::optional<long long>> values(helper.parameters.size());
    // A method call's receiver stands before its arguments: none of them is followed.
    const auto* plain = nodeAs<CallNode>(&call);
    if (plain == nullptr) return values;
    for (size_t i = 0; i < values.size() && i < plain->arguments.size(); ++i) {
        const ExprNode* argument = plain->arguments[i].get();
        if (argument == nullptr) continue;
        // Inside a helper under examination an argument is valued by the names known there; at the
        // statement asked about, by the asker.
        if (!known.empty()) {
            values[i] = knownValue(*argument);
        } else {
            values[i] = valueWhereAsked(*argument);
        }
    }
    return values;
}

const FunctionNode* ScriptEndDecision::helperCalled(const std::string& name, size_t argumentCount,
                                                    bool hasReceiver) const {
    // Most calls name no helper: that answer needs no look-up of the library functions.
    const auto found = helpers.find(name);
    if (found == helpers.end()) return nullptr;
    const auto argc = static_cast<uint32_t>(argumentCount);
    if (name == "Size" || kav::findOpFunction(name, argc)) return nullptr;
    if (name == "Move" ? (hasReceiver ? argumentCount == 0 : argumentCount == 1)
                       : kav::findBuiltinFunction(name, argc) != nullptr) {
        return nullptr;
    }
    return found->second;
}

bool ScriptEndDecision::helperEndsScript(const FunctionNode* helper, const ExprNode& call) const {
    if (helper == nullptr || !helper->body) return false;
    auto key = std::make_pair(helper, argumentValues(*helper, call));
    const auto answered = answers.find(key);
    if (answered != answers.end()) return answered->second;
    if (std::find(examining.begin(), examining.end(), helper) != examining.end()) {
        ++cyclesMet;
        return false;
    }
    // The examination follows calls into their helpers as inlining would, so it stops where inlining
    // would: at a chain of calls beyond the limit.
    if (depthCheck) {
        depthCheck(call, examining.size());
    } else if (examining.size() >= kMaxExaminedHelpers || stack_room::runningLow()) {
        throw TooDeep(call);
    }
    const size_t cyclesBefore = cyclesMet;
    std::map<std::string, long long> parameters;
    for (size_t i = 0; i < key.second.size(); ++i) {
        if (key.second[i]) parameters[helper->parameters[i].name] = *key.second[i];
    }
    examining.push_back(helper);
    known.push_back(std::move(parameters));
    bool ends = false;
    try {
        // The helper's own loops are the only ones around its statements.
        std::vector<int64_t> run;
        ends = endsScriptIn(helper->body.get(), run);
    } catch (...) {
        examining.pop_back();
        known.pop_back();
        throw;
    }
    examining.pop_back();
    known.pop_back();
    // A "no" that met a helper already under examination may depend on where the examination began
    // (such a cycle is refused when it is generated); every other answer is final.
    if (ends || cyclesMet == cyclesBefore) answers.emplace(std::move(key), ends);
    return ends;
}

bool ScriptEndDecision::callsHelperThatEndsScript(const StmtNode& statement) const {
    // Without helpers no call reaches one: nothing to walk.
    if (helpers.empty()) return false;
    // A loop's range is never generated; branch and loop bodies are statements of their own.
    if (nodeAs<ForNode>(&statement) != nullptr) return false;
    bool found = false;
    ast_walk::forEachChild(statement, [&](const ASTNode& child) {
        if (found || exprOf(&child) == nullptr) return;
        found = ast_walk::anyNode(&child, [&](const ASTNode& node) {
            if (const auto* call = nodeAs<CallNode>(&node)) {
                return helperEndsScript(helperCalled(call->name, call->arguments.size(), false), *call);
            }
            if (const auto* method = nodeAs<MethodCallNode>(&node)) {
                return helperEndsScript(helperCalled(method->method, method->arguments.size(), true), *method);
            }
            return false;
        });
    });
    return found;
}
