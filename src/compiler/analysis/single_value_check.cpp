#include "compiler/analysis/single_value_check.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "parser/ast_walk.h"

namespace {

// The length of the list the helper's lowercase returns give (the longest, should they differ).
size_t returnedCount(const FunctionNode& helper) {
    size_t count = 0;
    ast_walk::forEachNodeWhere(static_cast<const ASTNode*>(helper.body.get()), [&](const ASTNode& node) {
        if (const auto* ret = nodeAs<ReturnNode>(&node)) {
            if (ret->isReturnValue && ret->expression) {
                const auto* list = nodeAs<BraceExprNode>(ret->expression.get());
                count = std::max(count, list != nullptr ? list->elements.size() : size_t{1});
            }
            return false;
        }
        // Only statements hold returns.
        return exprOf(&node) == nullptr;
    });
    return count;
}

// The number of results every call of the helper gives, when its body alone says so: each of its
// lowercase returns lists the same number of distinct names, and nothing in it keeps or sets aside a
// value (Keep adds a result, a name set aside is none). A helper whose returns differ gives at each call
// what the branch its constants keep lists, which only code generation knows.
std::optional<size_t> certainCount(const FunctionNode& helper) {
    std::optional<size_t> count;
    bool certain = true;
    ast_walk::forEachNodeWhere(static_cast<const ASTNode*>(helper.body.get()), [&](const ASTNode& node) {
        if (!certain) return false;
        if (const auto* call = nodeAs<CallNode>(&node)) {
            if (call->name == "Keep" || call->name == "SetAlt" || call->name == "SetMain") certain = false;
            return true;
        }
        const auto* ret = nodeAs<ReturnNode>(&node);
        if (ret == nullptr || !ret->isReturnValue || !ret->expression) return true;
        std::vector<const ExprNode*> entries;
        if (const auto* list = nodeAs<BraceExprNode>(ret->expression.get())) {
            for (const auto& element : list->elements) entries.push_back(element.get());
        } else {
            entries.push_back(ret->expression.get());
        }
        std::set<std::string> names;
        for (const ExprNode* entry : entries) {
            const auto* name = nodeAs<IdentifierNode>(entry);
            if (name == nullptr || !names.insert(name->name).second) certain = false;
        }
        if (count && *count != entries.size()) certain = false;
        count = entries.size();
        return true;
    });
    if (!certain || !count || *count == 0) return std::nullopt;
    return count;
}

// The results of a library function (an opcode's or a builtin's), when the name and count name one.
std::optional<size_t> libraryResults(const std::string& name, size_t argumentCount) {
    const auto argc = static_cast<uint32_t>(argumentCount);
    if (const auto function = kav::findOpFunction(name, argc)) return function->getReturnCount();
    if (const auto function = kav::findBuiltinFunction(name, argc)) return function->getReturnCount();
    return std::nullopt;
}

std::string calleeName(const ExprNode& call) {
    const auto* plain = nodeAs<CallNode>(&call);
    return plain != nullptr ? plain->name : "";
}

// "{a, b}" for two names, "{a, b, c}" for three, ...
std::string namesFor(size_t count) {
    std::string names = "{";
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) names += ", ";
        names += i < 26 ? std::string(1, static_cast<char>('a' + i)) : "v" + std::to_string(i);
    }
    return names + "}";
}

}  // namespace

SingleValueCheck::SingleValueCheck(const ContractNode& contract) {
    for (const auto& member : contract.members) {
        const auto* function = dynamic_cast<const FunctionNode*>(member.get());
        if (function == nullptr || !function->isPrivate() || !function->body) continue;
        helperResults[function->name] = returnedCount(*function);
        if (const auto count = certainCount(*function)) {
            certainResults[function->name] = {function->parameters.size(), *count};
        }
    }
}

bool SingleValueCheck::unpackCountWrong(const DestructureAssignNode& destructure) const {
    // A library function's count is certain here, and so is a helper's whose returns all list as many
    // names; any other helper's is what code generation finds.
    const auto* call = nodeAs<CallNode>(destructure.value.get());
    if (call == nullptr) return false;
    if (helperResults.count(call->name) != 0) {
        const auto certain = certainResults.find(call->name);
        if (certain == certainResults.end() || certain->second.first != call->arguments.size()) return false;
        return certain->second.second != destructure.targets.size();
    }
    const auto count = libraryResults(call->name, call->arguments.size());
    return count && *count != destructure.targets.size();
}

size_t SingleValueCheck::resultsOf(const ExprNode& expression) const {
    // A method call takes one receiver and gives one value (Clone, Move); any other is refused as such.
    const auto* plain = nodeAs<CallNode>(&expression);
    if (plain == nullptr) return 1;
    if (const auto helper = helperResults.find(plain->name); helper != helperResults.end()) return helper->second;
    return libraryResults(plain->name, plain->arguments.size()).value_or(1);
}

void SingleValueCheck::check(const FunctionNode& function, const Report& report) const {
    if (!function.body) return;
    // Where a call's several values are all taken, and where one name takes the one value.
    std::unordered_set<const ASTNode*> allTaken;
    std::unordered_set<const ASTNode*> boundToOne;
    ast_walk::forEachNodeWhere(static_cast<const ASTNode*>(function.body.get()), [&](const ASTNode& node) {
        if (const auto* destructure = nodeAs<DestructureAssignNode>(&node)) {
            allTaken.insert(destructure->value.get());
        } else if (const auto* statement = nodeAs<ExprStmtNode>(&node)) {
            allTaken.insert(statement->expression.get());
        } else if (const auto* declaration = nodeAs<VarDeclNode>(&node)) {
            boundToOne.insert(declaration->initializer.get());
        } else if (const auto* assignment = nodeAs<AssignNode>(&node)) {
            boundToOne.insert(assignment->value.get());
        }
        const auto* expression = exprOf(&node);
        if (expression == nullptr || allTaken.count(&node) != 0) return true;
        const size_t results = resultsOf(*expression);
        if (results <= 1) return true;
        const std::string name = calleeName(*expression);
        const std::string hint = "Take its values with as many names: " + namesFor(results) + " = " + name + "(...)";
        if (boundToOne.count(&node) != 0) {
            report("too many values to unpack (expected 1, got " + std::to_string(results) + ")", node, hint);
        } else {
            report("call of '" + name + "' gives " + std::to_string(results) + " values where one is expected", node,
                   hint);
        }
        return true;
    });
}
