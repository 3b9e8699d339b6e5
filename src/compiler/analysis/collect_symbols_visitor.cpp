/*
 * Checks a contract's declarations: function and struct names must be unique, variables must not
 * share a struct's name, and struct layouts must be neither cyclic nor too deep. checkUniqueness
 * clears the visitor's state and walks the contract, so the visit methods fill functionNames,
 * structNames, structs and structDefinitions. It then runs the containment check before the
 * nesting check, which needs a table without cycles. Structs failing either check are erased from
 * structs and listed in structsWithoutLayout. Each error goes to the logger and to the
 * ErrorManager singleton, and the walk carries on.
 */
#include "compiler/analysis/collect_symbols_visitor.h"

#include <algorithm>
#include <unordered_map>

#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "parser/ast_walk.h"
#include "support/stack_room.h"

namespace {

void reportAt(const std::string& message, int line, int column, const std::string& hint) {
    LOG_ERROR("Semantic error at line ", line, ", column ", column, " - ", message);
    // The location has an empty file name and a length of 1.
    ErrorManager::getInstance().semanticError(message, SourceLocation("", line, column, 1), hint);
}

// Structs that contain themselves, directly or through other structs and arrays of them: the members
// of a strongly connected component of the "has a field of type" graph with more than one struct, or
// with an edge onto itself. Iterative, so a long chain of structs cannot exhaust the call stack.
std::vector<std::string> selfContainingStructs(const StructTable& structs) {
    // Each struct gets an index in the table's iteration order; indexOf maps a name back to its
    // index.
    std::vector<std::string> names;
    std::unordered_map<std::string, size_t> indexOf;
    for (const auto& entry : structs) {
        indexOf.emplace(entry.first, names.size());
        names.push_back(entry.first);
    }
    std::vector<std::vector<size_t>> edges(names.size());
    std::vector<bool> selfEdge(names.size(), false);
    for (size_t i = 0; i < names.size(); ++i) {
        for (const auto& field : structs.at(names[i])) {
            // Compound fields and fields whose base type is not a struct in the table add no edge.
            if (field.second.isCompound) continue;
            const auto target = indexOf.find(field.second.baseType);
            if (target == indexOf.end()) continue;
            edges[i].push_back(target->second);
            if (target->second == i) selfEdge[i] = true;
        }
    }

    // Tarjan's strongly connected components: order is a node's discovery number, low the smallest
    // discovery number reachable among nodes still on the stack.
    constexpr size_t kUnvisited = static_cast<size_t>(-1);
    std::vector<size_t> order(names.size(), kUnvisited), low(names.size(), 0);
    std::vector<bool> onStack(names.size(), false);
    std::vector<size_t> stack;
    std::vector<bool> inCycle(names.size(), false);
    size_t counter = 0;
    for (size_t root = 0; root < names.size(); ++root) {
        if (order[root] != kUnvisited) continue;
        std::vector<std::pair<size_t, size_t>> frames = {{root, 0}};  // node, next edge
        order[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!frames.empty()) {
            // node and next are bound again on each pass; after frames.push_back they may dangle,
            // so nothing between the push and continue may use them.
            auto& [node, next] = frames.back();
            if (next < edges[node].size()) {
                const size_t to = edges[node][next++];
                if (order[to] == kUnvisited) {
                    order[to] = low[to] = counter++;
                    stack.push_back(to);
                    onStack[to] = true;
                    frames.push_back({to, 0});
                } else if (onStack[to]) {
                    // An edge to a node still on the stack closes a cycle and lowers low; edges to
                    // finished components are ignored.
                    low[node] = std::min(low[node], order[to]);
                }
                continue;
            }
            if (low[node] == order[node]) {
                std::vector<size_t> component;
                size_t member = kUnvisited;
                do {
                    member = stack.back();
                    stack.pop_back();
                    onStack[member] = false;
                    component.push_back(member);
                } while (member != node);
                // A lone struct counts only with an edge onto itself: A holding an A is cyclic,
                // and A holding B while B holds A puts both in a component of two.
                for (size_t m : component) inCycle[m] = component.size() > 1 || selfEdge[m];
            }
            // The index is copied before the frame is popped, since node refers into that frame;
            // the parent then takes the child's low.
            const size_t finished = node;
            frames.pop_back();
            if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[finished]);
        }
    }

    std::vector<std::string> out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (inCycle[i]) out.push_back(names[i]);
    }
    return out;
}

}  // namespace

void CollectSymbolsVisitor::checkUniqueness(ContractNode& contract) {
    LOG_INFO("Starting uniqueness check for contract '", contract.name, "' - functions and structs");
    // Cleared on each call, so checking a second contract starts from empty tables.
    functionNames.clear();
    structNames.clear();
    structs.clear();
    structsWithoutLayout.clear();
    structDefinitions.clear();
    contractName = contract.name;

    visit(contract);
    checkStructContainment();
    checkStructNesting();

    LOG_INFO("Uniqueness check completed for contract '", contract.name, "' - functions: ", functionNames.size(),
             ", structs: ", structNames.size());
}

// A struct that contains itself has no finite layout: it is reported at its definition and left out of
// the table, so no later stage can recurse on it.
void CollectSymbolsVisitor::checkStructContainment() {
    const std::vector<std::string> cyclic = selfContainingStructs(structs);
    if (cyclic.empty()) return;
    std::vector<const StructDefinition*> reported;
    // structDefinitions gets an entry whenever structs does, so at() finds every name; sorting by
    // order reports in the order the structs first appeared.
    for (const auto& name : cyclic) reported.push_back(&structDefinitions.at(name));
    std::sort(reported.begin(), reported.end(),
              [](const StructDefinition* a, const StructDefinition* b) { return a->order < b->order; });
    for (const StructDefinition* definition : reported) {
        reportAt("struct '" + definition->name + "' contains itself", definition->line, definition->column,
                 "A struct cannot contain itself, directly or through other structs or arrays of structs");
    }
    for (const auto& name : cyclic) {
        // Once erased, later checks and stages no longer see the struct as having a layout.
        structs.erase(name);
        structsWithoutLayout.push_back(name);
    }
}

// Levels of struct inside struct, the struct itself included; the table holds no cycle by now.
// Computed on an explicit stack, so a chain of any length is measured without deep recursion. A
// struct deeper than the limit is left out of the table like one that contains itself; only the
// innermost such structs are reported (those whose own fields are within the limit), so a long
// chain gives one error, not one per struct.
void CollectSymbolsVisitor::checkStructNesting() {
    std::unordered_map<std::string, size_t> depthOf;
    // Fields naming a struct erased as cyclic now count as plain fields.
    const auto fieldStruct = [&](const StructFieldType& field) -> const std::string* {
        if (field.isCompound || structs.find(field.baseType) == structs.end()) return nullptr;
        return &field.baseType;
    };
    for (const auto& entry : structs) {
        if (depthOf.count(entry.first) != 0) continue;
        // The name pointers refer to map keys or field base types in structs, which nothing erases
        // during this walk.
        std::vector<std::pair<const std::string*, size_t>> frames = {{&entry.first, 0}};  // struct, next field
        while (!frames.empty()) {
            auto& [name, next] = frames.back();
            const auto& fields = structs.at(*name);
            if (next < fields.size()) {
                const std::string* inner = fieldStruct(fields[next++].second);
                // Descends only into structs without a depth yet; with no cycles left, each inner
                // struct is finished before its container sums up.
                if (inner != nullptr && depthOf.count(*inner) == 0) frames.emplace_back(inner, 0);
                continue;
            }
            size_t deepest = 0;
            for (const auto& field : fields) {
                // A struct's depth is 1 plus its deepest inner struct's: when A holds B and B
                // holds C, which holds no struct, C is 1, B is 2 and A is 3.
                if (const std::string* inner = fieldStruct(field.second)) deepest = std::max(deepest, depthOf.at(*inner));
            }
            depthOf.emplace(*name, deepest + 1);
            frames.pop_back();
        }
    }

    std::vector<const StructDefinition*> reported;
    std::vector<std::string> tooDeep;
    // Fewer levels where the stack would not hold the walks of that many.
    const size_t maxNesting = std::min(kMaxStructNesting, stack_room::levelsThatFit());
    for (const auto& [name, depth] : depthOf) {
        if (depth <= maxNesting) continue;
        tooDeep.push_back(name);
        // With a limit of 2 and A holding B, B holding C, C holding D, A (4) and B (3) are both
        // too deep, but only B is reported.
        if (depth == maxNesting + 1) reported.push_back(&structDefinitions.at(name));
    }
    std::sort(reported.begin(), reported.end(),
              [](const StructDefinition* a, const StructDefinition* b) { return a->order < b->order; });
    for (const StructDefinition* definition : reported) {
        reportAt("struct '" + definition->name + "' nested too deeply", definition->line, definition->column,
                 "A struct can hold structs at most " + std::to_string(maxNesting) + " levels deep");
    }
    for (const auto& name : tooDeep) {
        structs.erase(name);
        structsWithoutLayout.push_back(name);
    }
}

void CollectSymbolsVisitor::checkFunctionUniqueness(const std::string& name, int line, int column) {
    // A duplicate is reported and not added again; the constructor is checked as "__init__", so a
    // function of that name clashes with it.
    if (functionNames.count(name) != 0) {
        reportAt("redefinition of function '" + name + "'", line, column,
                 "Function names must be unique within a contract. Use a different name or remove the duplicate "
                 "definition");
        return;
    }
    functionNames.insert(name);
    LOG_DEBUG("Function '", name, "' uniqueness check passed");
}

void CollectSymbolsVisitor::checkStructUniqueness(const std::string& name, int line, int column) {
    if (structNames.count(name) != 0) {
        reportAt("redefinition of struct '" + name + "'", line, column,
                 "Struct names must be unique within a contract. Use a different name or remove the duplicate "
                 "definition");
        return;
    }
    structNames.insert(name);
    LOG_DEBUG("Struct '", name, "' uniqueness check passed");
}

void CollectSymbolsVisitor::checkVariableStructConflict(const std::string& name, int line, int column) {
    // Only struct names met earlier in the walk count, since structNames grows during the same
    // visit.
    if (structNames.count(name) != 0) {
        reportAt("variable name '" + name + "' conflicts with struct name", line, column,
                 "Variable names cannot be identical to struct names. Use a different variable name");
        return;
    }
    LOG_DEBUG("Variable '", name, "' has no conflict with struct names");
}

std::string CollectSymbolsVisitor::extractVariableName(ExprNode* target) {
    ExprNode* node = target;
    while (auto* access = nodeAs<FieldAccessNode>(node)) node = access->object.get();
    if (auto* identifier = nodeAs<IdentifierNode>(node)) return identifier->name;
    return "";
}

void CollectSymbolsVisitor::visit(ContractNode& node) {
    for (auto& member : node.members) {
        // Null members are skipped.
        if (member) member->accept(*this);
    }
}

void CollectSymbolsVisitor::visit(FunctionNode& node) {
    LOG_DEBUG("Checking function: ", node.name);
    checkFunctionUniqueness(node.name, node.line, node.column);
    if (node.body) {
        LOG_DEBUG("Checking variables in function body: ", node.name);
        node.body->accept(*this);
    }
}

void CollectSymbolsVisitor::visit(ConstructorNode& node) {
    LOG_DEBUG("Checking constructor: __init__");
    checkFunctionUniqueness("__init__", node.line, node.column);
    if (node.body) {
        LOG_DEBUG("Checking variables in constructor body");
        node.body->accept(*this);
    }
}

void CollectSymbolsVisitor::visit(StructDefNode& node) {
    LOG_DEBUG("Checking struct: ", node.name);
    checkStructUniqueness(node.name, node.line, node.column);
    structs[node.name] = node.fields;
    // The layout kept is the later definition's, and so is the position a containment error points at.
    auto& definition = structDefinitions[node.name];
    // operator[] has already inserted the entry, so the first struct gets order 1 and the next new
    // one 2; a redefinition keeps its original order.
    if (definition.name.empty()) definition.order = structDefinitions.size();
    definition.name = node.name;
    definition.line = node.line;
    definition.column = node.column;
    LOG_DEBUG("Struct '", node.name, "' saved with ", node.fields.size(), " fields");
}

void CollectSymbolsVisitor::visit(BlockNode& node) {
    LOG_DEBUG("Checking variables in block");
    ast_walk::visitChildren(node, *this);
}

void CollectSymbolsVisitor::visit(IfNode& node) {
    LOG_DEBUG("Checking if statement");
    ast_walk::visitChildren(node, *this);
}

void CollectSymbolsVisitor::visit(ForNode& node) {
    LOG_DEBUG("Checking for loop with target: ", node.target);
    // A loop without a named target is not checked.
    if (!node.target.empty()) checkVariableStructConflict(node.target, node.targetLine, node.targetColumn);
    ast_walk::visitChildren(node, *this);
}

void CollectSymbolsVisitor::visit(AssignNode& node) {
    LOG_DEBUG("Checking assignment statement");
    const std::string name = extractVariableName(node.target.get());
    if (!name.empty()) {
        // A plain "name = value" has no position of its own: the report points at its target.
        const ASTNode& at = node.line > 0 || !node.target ? static_cast<const ASTNode&>(node) : *node.target;
        checkVariableStructConflict(name, at.line, at.column);
    }
    // Only the value is walked further; the target was handled above.
    if (node.value) node.value->accept(*this);
}

void CollectSymbolsVisitor::visit(ExprStmtNode& node) {
    LOG_DEBUG("Checking expression statement");
    if (node.expression) node.expression->accept(*this);
}

void CollectSymbolsVisitor::visit(ReturnNode& node) {
    LOG_DEBUG("Checking return statement");
    if (node.expression) node.expression->accept(*this);
}

void CollectSymbolsVisitor::visit(VarDeclNode& node) {
    LOG_DEBUG("Checking variable declaration: ", node.name);
    checkVariableStructConflict(node.name, node.line, node.column);
    if (node.initializer) node.initializer->accept(*this);
}

// These node kinds end the walk: nothing below them is visited or checked.
void CollectSymbolsVisitor::visit(ArrayDeclNode&) {}
void CollectSymbolsVisitor::visit(ArrayDefNode&) {}
void CollectSymbolsVisitor::visit(LiteralNode&) {}
void CollectSymbolsVisitor::visit(IdentifierNode&) {}
void CollectSymbolsVisitor::visit(CallNode&) {}
void CollectSymbolsVisitor::visit(MethodCallNode&) {}
void CollectSymbolsVisitor::visit(OpNode&) {}
void CollectSymbolsVisitor::visit(FieldAccessNode&) {}
void CollectSymbolsVisitor::visit(IndexAccessNode&) {}
void CollectSymbolsVisitor::visit(BraceExprNode&) {}
void CollectSymbolsVisitor::visit(DestructureAssignNode&) {}
