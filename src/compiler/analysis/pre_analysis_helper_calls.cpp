// Calls of private and library functions in the ownership analysis. A helper is inlined at every
// call, its parameters bound to the caller's values, but its body is analysed once, with each
// parameter taken as a stack value. Whether a reading of a parameter is wrong depends on the call: a
// parameter read twice is wrong when the argument is a stack value and right when it is a constant
// the script pushes at each read; a field the body reads is missing when the caller moved it away
// before the call. The body records both, and the calls are checked once every function is analysed
// (a helper may be defined after its callers).

#include <algorithm>
#include <optional>

#include "compiler/analysis/pre_analysis_visitor.h"
#include "diagnostics/logger.h"
#include "support/part_paths.h"
#include "support/stack_room.h"

namespace {

using qel::part_path::isAtOrInside;
using qel::part_path::join;

// The path below `outer` that `path` names, when it lies inside it.
std::optional<std::string> below(const std::string& path, const std::string& outer) {
    if (!isAtOrInside(path, outer)) return std::nullopt;
    std::string rest = path.substr(outer.size());
    if (!rest.empty() && rest[0] == '.') rest.erase(0, 1);
    return rest;
}

// Whether a set of parts holds `path` or a part enclosing it.
bool covers(const std::set<std::string>& parts, const std::string& path) {
    return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) { return isAtOrInside(path, part); });
}

// The moved part that a read of `path` meets: `path` itself, a part enclosing it or one inside it.
const std::string* movedPartMet(const std::set<std::string>& moved, const std::string& path) {
    for (const std::string& part : moved) {
        if (isAtOrInside(path, part) || isAtOrInside(part, path)) return &part;
    }
    return nullptr;
}

// Deeper than any chain of helpers code generation inlines: nothing is looked for past it, nor where
// the stack runs low (generation, which takes more of it per helper, stops the chain before that).
constexpr size_t kMaxChain = 4096;

}  // namespace

const FunctionNode* PreAnalysisVisitor::helperOfParameter(const std::string& name) const {
    if (currentHelper == nullptr || deferredOwnershipParams.count(name) == 0) return nullptr;
    const VariableInfo* info = findVariable(name);
    return info != nullptr && !info->ownValue ? currentHelper : nullptr;
}

void PreAnalysisVisitor::reportOrDeferToCalls(const std::string& name, const std::string& path,
                                              const std::string& message, const SourceLocation& location) {
    if (helperOfParameter(name) != nullptr) {
        const auto& deleted = findVariable(name)->deletedParts;
        const bool gone = std::any_of(deleted.begin(), deleted.end(),
                                      [&](const std::string& part) { return isAtOrInside(path, part); });
        if (!gone) {
            addParameterFault(name, path, message, location);
            return;
        }
    }
    const VariableInfo* info = currentHelper != nullptr ? findVariable(name) : nullptr;
    if (info != nullptr && !path.empty()) {
        // A part given a value computed from the parameters: wrong only where a call binds one to the stack.
        const auto part = info->partsFromParameters.find(path);
        if (part != info->partsFromParameters.end()) {
            for (const auto& [parameter, source] : part->second) addParameterFault(parameter, source, message, location);
            return;
        }
    }
    if (info != nullptr && !info->fromParameters.empty()) {
        // Wrong only where one of the parameters it is computed from holds a stack value.
        for (const auto& [parameter, part] : info->fromParameters) addParameterFault(parameter, part, message, location);
        return;
    }
    reportError(message, location);
}

std::optional<std::set<std::pair<std::string, std::string>>> PreAnalysisVisitor::parametersBehind(
    const ExprNode* value) const {
    if (currentHelper == nullptr || value == nullptr) return std::nullopt;
    std::set<std::pair<std::string, std::string>> found;
    bool other = false;
    const auto visit = [&](const ExprNode* expression, bool inArithmetic, const auto& self) -> void {
        if (other || expression == nullptr) return;
        if (const auto* op = nodeAs<OpNode>(expression)) {
            if (!op->right) {
                other = true;
                return;
            }
            self(op->left.get(), true, self);
            self(op->right.get(), true, self);
            return;
        }
        if (nodeAs<LiteralNode>(expression) != nullptr) return;
        if (const auto* identifier = nodeAs<IdentifierNode>(expression)) {
            const std::string& name = identifier->name;
            const VariableInfo* info = findVariable(name);
            if (inArithmetic && loopConstants.count(name) != 0) {
                other = true;
            } else if (info != nullptr && info->kind == VariableKind::LiteralValue) {
                return;
            } else if (info != nullptr && helperOfParameter(name) != nullptr && !info->isArray() &&
                       structFields.count(info->type) == 0) {
                found.emplace(name, "");
            } else if (info != nullptr && info->kind == VariableKind::StackVariable && !info->fromParameters.empty()) {
                found.insert(info->fromParameters.begin(), info->fromParameters.end());
            } else {
                other = true;
            }
            return;
        }
        if (!constantOf(expression).empty()) return;
        auto [root, path] = getFieldPathFromExpr(const_cast<ExprNode*>(expression));
        if (root.empty()) {
            if (const auto part = constantPartOf(const_cast<ExprNode*>(expression))) {
                root = part->root;
                path = part->path;
            }
        }
        const VariableInfo* info = root.empty() ? nullptr : findVariable(root);
        // A field a brace or a whole copy gave a value computed from the parameters (`p = {p.y, p.x}`).
        if (info != nullptr && !path.empty() && helperOfParameter(root) == nullptr) {
            const auto given = info->partsFromParameters.find(path);
            if (given != info->partsFromParameters.end()) {
                found.insert(given->second.begin(), given->second.end());
                return;
            }
        }
        // A part that is one value (a field of a struct parameter, an element): a whole struct or array
        // is several.
        if (info == nullptr || path.empty() || helperOfParameter(root) == nullptr ||
            !wholeValueType(expression).empty()) {
            other = true;
            return;
        }
        found.emplace(root, path);
    };
    visit(value, false, visit);
    if (other || found.empty()) return std::nullopt;
    return found;
}

std::string PreAnalysisVisitor::parameterValueKey(const ExprNode* value) const {
    if (!parametersBehind(value)) return "";
    bool unknown = false;
    const auto key = [&](const ExprNode* expression, const auto& self) -> std::string {
        if (unknown || expression == nullptr) return "";
        if (const auto* op = nodeAs<OpNode>(expression)) {
            return "(" + self(op->left.get(), self) + " " + op->op + " " + self(op->right.get(), self) + ")";
        }
        std::string constant = constantOf(expression);
        if (!constant.empty()) return "const " + constant;
        if (const auto* identifier = nodeAs<IdentifierNode>(expression)) {
            const VariableInfo* info = findVariable(identifier->name);
            if (info != nullptr && helperOfParameter(identifier->name) != nullptr) return "param " + identifier->name;
            if (info != nullptr && !info->valueOverParameters.empty()) return info->valueOverParameters;
            unknown = true;
            return "";
        }
        // A part of a parameter that nothing in the body touched yet still holds its call's value.
        const auto part = constantPartOf(const_cast<ExprNode*>(expression));
        const VariableInfo* info = part ? findVariable(part->root) : nullptr;
        if (info != nullptr && helperOfParameter(part->root) != nullptr && info->untouched(part->path)) {
            return "param " + partText(part->root, part->path);
        }
        // A field given a value of its own: what it holds is not written down.
        unknown = true;
        return "";
    };
    std::string text = key(value, key);
    return unknown ? "" : text;
}

void PreAnalysisVisitor::addParameterFault(const std::string& parameter, const std::string& path,
                                           const std::string& message, const SourceLocation& location) {
    LOG_DEBUG("Parameter fault, reported at the calls binding a stack value: ", message);
    helperSummaries[currentHelper].faults.push_back(ParameterFault{parameter, path, message, location});
}

void PreAnalysisVisitor::noteParameterRead(const std::string& name, const std::string& path) {
    if (path.empty() || helperOfParameter(name) == nullptr) return;
    const VariableInfo* info = findVariable(name);
    if (info->kind != VariableKind::StackVariable || info->wholeMove != VariableState::Available) return;
    // A part written in the body, or one inside it, is the body's own.
    for (const auto& entry : info->fieldStates) {
        if (isAtOrInside(path, entry.first) || isAtOrInside(entry.first, path)) return;
    }
    for (const auto& entry : info->knownParts) {
        if (isAtOrInside(path, entry.first) || isAtOrInside(entry.first, path)) return;
    }
    helperSummaries[currentHelper].reads[name].insert(path);
}

void PreAnalysisVisitor::recordHelperCall(const CallNode& node) {
    const FunctionNode* callee = scriptEnds.helperCalled(node.name, node.arguments.size(), false);
    if (callee == nullptr) return;
    HelperCall call;
    call.callee = callee;
    call.caller = currentHelper;
    const size_t count = std::min(node.arguments.size(), callee->parameters.size());
    for (size_t i = 0; i < count; ++i) {
        ExprNode* argument = node.arguments[i].get();
        if (argument == nullptr) continue;
        ArgumentBinding binding;
        binding.parameter = callee->parameters[i].name;
        binding.location = getNodeLocation(*argument);
        // A value known while compiling is pushed at each read of its parameter.
        if (!constantOf(argument).empty() || nodeAs<LiteralNode>(argument) != nullptr) {
            binding.kind = ArgumentBinding::Kind::Constant;
            call.arguments.push_back(std::move(binding));
            continue;
        }
        auto [root, path] = getFieldPathFromExpr(argument);
        if (root.empty()) {
            if (const auto part = constantPartOf(argument)) {
                root = part->root;
                path = part->path;
            }
        }
        if (!root.empty()) {
            const VariableInfo* info = findVariable(root);
            // An undeclared name is reported where it is read.
            if (info == nullptr) continue;
            binding.root = root;
            binding.path = path;
            if (isContractMember(root) || isBuiltinObject(root) || info->kind != VariableKind::StackVariable ||
                info->knownParts.count(path) != 0) {
                binding.kind = ArgumentBinding::Kind::Constant;
            } else if (helperOfParameter(root) != nullptr) {
                binding.kind = ArgumentBinding::Kind::Parameter;
            }
            for (const auto& [part, constant] : info->knownParts) {
                if (const auto inner = below(part, path)) binding.constants.insert(*inner);
            }
            for (const auto& [part, state] : info->fieldStates) {
                const auto inner = below(part, path);
                if (!inner || inner->empty()) continue;
                if (state != VariableState::Available && info->knownParts.count(part) == 0 && !info->copiedStill(part)) {
                    binding.moved.insert(*inner);
                } else if (state == VariableState::Available) {
                    binding.written.insert(*inner);
                }
            }
            // A part written as a whole, around the argument's part, is the calling helper's own.
            for (const auto& [part, state] : info->fieldStates) {
                if (state == VariableState::Available && !part.empty() && isAtOrInside(path, part)) {
                    binding.written.insert("");
                }
            }
            binding.written.insert(binding.constants.begin(), binding.constants.end());
        }
        call.arguments.push_back(std::move(binding));
    }
    helperCalls.push_back(std::move(call));
}

const std::set<std::string>& PreAnalysisVisitor::parameterReads(const FunctionNode* helper,
                                                                const std::string& parameter, size_t depth) {
    const auto key = std::make_pair(helper, parameter);
    const auto known = readsMemo.find(key);
    // An answer under way (a helper reaching itself, refused where it is generated) adds nothing.
    if (known != readsMemo.end() || depth > kMaxChain || stack_room::runningLow()) return readsMemo[key];
    std::set<std::string> reads;
    const auto summary = helperSummaries.find(helper);
    if (summary != helperSummaries.end()) {
        const auto own = summary->second.reads.find(parameter);
        if (own != summary->second.reads.end()) reads = own->second;
    }
    readsMemo[key];
    // The parameter passed on to another helper: what that one reads, unless this body wrote it first.
    const auto calls = callsFrom.equal_range(helper);
    for (auto it = calls.first; it != calls.second; ++it) {
        const HelperCall& call = helperCalls[it->second];
        for (const ArgumentBinding& argument : call.arguments) {
            if (argument.kind != ArgumentBinding::Kind::Parameter || argument.root != parameter) continue;
            for (const std::string& read : parameterReads(call.callee, argument.parameter, depth + 1)) {
                if (covers(argument.written, read)) continue;
                if (const std::string* moved = movedPartMet(argument.moved, read)) {
                    const VariableInfo shape;
                    helperSummaries[helper].faults.push_back(
                        ParameterFault{parameter, join(argument.path, *moved),
                                       movedPartMessage(shape, parameter, join(argument.path, *moved)),
                                       argument.location});
                    continue;
                }
                reads.insert(join(argument.path, read));
            }
        }
    }
    return readsMemo[key] = std::move(reads);
}

bool PreAnalysisVisitor::boundToStack(const FunctionNode* helper, const std::string& parameter,
                                      const std::string& path, size_t depth) {
    const auto key = std::make_tuple(helper, parameter, path);
    const auto known = stackMemo.find(key);
    if (known != stackMemo.end()) return known->second;
    if (depth > kMaxChain || stack_room::runningLow()) return false;
    stackMemo[key] = false;
    bool stack = false;
    const auto calls = callsOf.equal_range(helper);
    for (auto it = calls.first; it != calls.second && !stack; ++it) {
        const HelperCall& call = helperCalls[it->second];
        for (const ArgumentBinding& argument : call.arguments) {
            if (argument.parameter != parameter || argument.kind == ArgumentBinding::Kind::Constant) continue;
            if (argument.kind == ArgumentBinding::Kind::Stack || covers(argument.written, path)) {
                stack = argument.root.empty() || !covers(argument.constants, path);
            } else {
                stack = boundToStack(call.caller, argument.root, join(argument.path, path), depth + 1);
            }
            if (stack) break;
        }
    }
    return stackMemo[key] = stack;
}

void PreAnalysisVisitor::checkHelperCalls() {
    callsOf.clear();
    callsFrom.clear();
    readsMemo.clear();
    stackMemo.clear();
    for (size_t i = 0; i < helperCalls.size(); ++i) {
        callsOf.emplace(helperCalls[i].callee, i);
        if (helperCalls[i].caller != nullptr) callsFrom.emplace(helperCalls[i].caller, i);
    }

    // Every helper's reads first: passing a parameter on after moving a part of it adds a fault.
    for (const auto& [helper, summary] : std::map<const FunctionNode*, HelperSummary>(helperSummaries)) {
        for (const auto& entry : summary.reads) parameterReads(helper, entry.first, 0);
    }
    for (const HelperCall& call : helperCalls) {
        for (const ArgumentBinding& argument : call.arguments) parameterReads(call.callee, argument.parameter, 0);
    }

    // A part the callee reads that the caller moved away before the call is missing there.
    for (const HelperCall& call : helperCalls) {
        for (const ArgumentBinding& argument : call.arguments) {
            if (argument.kind != ArgumentBinding::Kind::Stack || argument.root.empty()) continue;
            const VariableInfo shape;
            for (const std::string& read : parameterReads(call.callee, argument.parameter, 0)) {
                if (covers(argument.constants, read)) continue;
                if (const std::string* moved = movedPartMet(argument.moved, read)) {
                    reportError(movedPartMessage(shape, argument.root, join(argument.path, *moved)),
                                argument.location);
                }
            }
        }
    }

    for (const auto& [helper, summary] : helperSummaries) {
        for (const ParameterFault& fault : summary.faults) {
            if (boundToStack(helper, fault.parameter, fault.path, 0)) reportError(fault.message, fault.location);
        }
    }
}
