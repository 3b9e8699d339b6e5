#include "compiler/analysis/refused_statements.h"

#include <iterator>
#include <utility>

#include "parser/ast_walk.h"

namespace {

// The name an assignment writes (a part of): p for p.x = v and xs[0] = v.
const IdentifierNode* writtenName(const AssignNode& assignment) {
    return nodeAs<IdentifierNode>(ast_walk::accessRoot(assignment.target.get()));
}

// The names a statement (with the statements inside it) gives a value: those it declares or writes.
void addBoundNames(const StmtNode& statement, std::set<std::string>& names) {
    ast_walk::forEachNodeWhere(&statement, [&names](const ASTNode& node) {
        if (const auto* declaration = nodeAs<VarDeclNode>(&node)) names.insert(declaration->name);
        if (const auto* declaration = nodeAs<ArrayDeclNode>(&node)) names.insert(declaration->name);
        if (const auto* loop = nodeAs<ForNode>(&node)) names.insert(loop->target);
        if (const auto* destructure = nodeAs<DestructureAssignNode>(&node)) {
            names.insert(destructure->targets.begin(), destructure->targets.end());
        }
        if (const auto* assignment = nodeAs<AssignNode>(&node)) {
            if (const IdentifierNode* name = writtenName(*assignment)) names.insert(name->name);
        }
        // Expressions hold no statements.
        return exprOf(&node) == nullptr;
    });
}

// The names a statement reads: every name it holds but the one an assignment writes (an index in
// the target is read).
void addReadNames(const StmtNode& statement, std::set<std::string>& names) {
    std::set<const ASTNode*> written;
    // Parents come first: an assignment is met before its target.
    ast_walk::forEachNodeWhere(&statement, [&names, &written](const ASTNode& node) {
        if (const auto* assignment = nodeAs<AssignNode>(&node)) written.insert(writtenName(*assignment));
        const auto* identifier = nodeAs<IdentifierNode>(&node);
        if (identifier != nullptr && written.count(identifier) == 0) names.insert(identifier->name);
        return true;
    });
}

}  // namespace

RefusedStatements::RefusedStatements(const ContractNode& contract, const std::vector<ErrorInfo>& reports)
    : withdrawn(reports.size(), false) {
    const auto isError = [](const ErrorInfo& report) {
        return report.severity == ErrorSeverity::Error || report.severity == ErrorSeverity::Fatal;
    };
    bool anyError = false;
    for (const ErrorInfo& report : reports) {
        anyError = anyError || isError(report);
        // Only the statements holding a report matter; the others are not kept.
        asked.insert(shown(report.location));
        // A lexical error stands where no node does (the lexer dropped the text): it refuses its line.
        if (report.category == ErrorCategory::Lexical) {
            const Position at = shown(report.location);
            askedLines.emplace(std::get<0>(at), std::get<1>(at));
        }
    }
    if (!anyError) return;

    const auto collect = [this](const std::vector<std::unique_ptr<ASTNode>>& members) {
        for (const auto& member : members) {
            const auto* function = dynamic_cast<const FunctionNode*>(member.get());
            // The constructor's body gives no code and is not analysed.
            if (function != nullptr && dynamic_cast<const ConstructorNode*>(function) == nullptr) {
                index(*function, functions.size());
            }
        }
    };
    for (const auto& library : contract.libraries) {
        if (library) collect(library->members);
    }
    collect(contract.members);

    // In the order reported: a refusal makes what follows from it a follow-on.
    for (size_t i = 0; i < reports.size(); ++i) {
        if (!isError(reports[i])) continue;
        const Position at = shown(reports[i].location);
        // A lexical error is printed before anything is held: it refuses, and is never withdrawn.
        const bool follows = followsFromRefusal(at);
        if (reports[i].category == ErrorCategory::Lexical) {
            refuseLine(at);
            if (reports[i].message == kUnterminatedString) refuseRest(at);
        } else {
            withdrawn[i] = follows;
        }
    }
    for (size_t i = 0; i < reports.size(); ++i) {
        if (!isError(reports[i])) withdrawn[i] = warningWithdrawn(reports[i]);
    }
}

bool RefusedStatements::withdraws(size_t index) const { return index < withdrawn.size() && withdrawn[index]; }

ErrorInfo RefusedStatements::unusedVariableWarning(const std::string& name, const SourceLocation& location) {
    ErrorInfo info;
    info.severity = ErrorSeverity::Warning;
    info.category = ErrorCategory::Syntax;
    info.code = kUnusedVariableCode;
    info.message = "Variable '" + name + "' declared but not used";
    info.location = location;
    info.details.push_back(name);
    return info;
}

RefusedStatements::Position RefusedStatements::shown(const SourceLocation& location) {
    const SourceLocation resolved = ErrorManager::getInstance().resolveLocation(location);
    return Position(resolved.file, resolved.line, resolved.column);
}

void RefusedStatements::addPositions(const ASTNode& node, std::vector<Position>& out) {
    // Diagnostics give a node's position in its file, or in the expanded text. A node made without a
    // position has none to match.
    if (node.hasSourceLocation && node.sourceLocation.line > 0) out.push_back(shown(node.sourceLocation));
    if (node.line > 0) out.push_back(shown(SourceLocation("", node.line, node.column, 1)));
}

void RefusedStatements::index(const FunctionNode& function, size_t at) {
    functions.push_back(Function{&function, {}, {}, false});
    std::vector<Position> positions;
    addPositions(function, positions);
    for (const Position& header : positions) {
        headerAt.emplace(header, at);
        headerLine.emplace(std::make_pair(std::get<0>(header), std::get<1>(header)), at);
    }
    // Parents come before their children, so the innermost statement holding a position is the last
    // one recorded there. A block stands for its statements: an error is never the block's own.
    std::vector<std::pair<const ASTNode*, const StmtNode*>> pending;
    if (function.body) pending.emplace_back(function.body.get(), nullptr);
    while (!pending.empty()) {
        const auto [node, enclosing] = pending.back();
        pending.pop_back();
        const auto* statement = stmtOf(node);
        const StmtNode* own = statement != nullptr && nodeAs<BlockNode>(statement) == nullptr ? statement : enclosing;
        if (own != nullptr && nodeAs<BlockNode>(node) == nullptr) {
            positions.clear();
            addPositions(*node, positions);
            for (const Position& position : positions) {
                if (asked.count(position) != 0) statementAt[position] = {at, own};
                const std::pair<std::string, int> line(std::get<0>(position), std::get<1>(position));
                // The outermost statement that begins on the line: the one the line's text is.
                if (askedLines.count(line) != 0) statementOnLine.emplace(line, std::make_pair(at, own));
            }
        }
        ast_walk::forEachChild(*node, [&pending, own](const ASTNode& child) { pending.emplace_back(&child, own); });
    }
}

bool RefusedStatements::followsFromRefusal(const Position& at) {
    const auto found = statementAt.find(at);
    if (found == statementAt.end()) {
        // An error on a header (a parameter's type, a parameter that does not fit) refuses the
        // parameters.
        auto header = headerAt.find(at);
        size_t owner = 0;
        if (header != headerAt.end()) {
            owner = header->second;
        } else {
            const auto line = headerLine.find({std::get<0>(at), std::get<1>(at)});
            if (line == headerLine.end()) return false;
            owner = line->second;
        }
        Function& function = functions[owner];
        function.headerRefused = true;
        for (const ParameterInfo& parameter : function.node->parameters) {
            function.mentioned.insert(parameter.name);
            function.unbound.insert(parameter.name);
        }
        return false;
    }
    const auto [owner, statement] = found->second;
    if (refused.count(statement) != 0) return true;
    Function& function = functions[owner];
    std::set<std::string> reads;
    addReadNames(*statement, reads);
    bool follows = false;
    for (const std::string& name : reads) follows = follows || function.unbound.count(name) != 0;
    refuse(*statement, function);
    return follows;
}

void RefusedStatements::refuseLine(const Position& at) {
    const auto found = statementOnLine.find({std::get<0>(at), std::get<1>(at)});
    if (found == statementOnLine.end()) return;
    const auto [owner, statement] = found->second;
    Function& function = functions[owner];
    if (refused.count(statement) == 0) refuse(*statement, function);
    // Part of its text never reached the parser: what it did to the names it reads (consumed an
    // element, moved a field) is not what the author wrote, so a later error about them follows from it.
    addReadNames(*statement, function.unbound);
}

void RefusedStatements::refuseRest(const Position& at) {
    // The function the literal begins in: the last whose header comes before it in its file.
    const auto after = headerLine.upper_bound({std::get<0>(at), std::get<1>(at)});
    if (after == headerLine.begin()) return;
    const auto owner = std::prev(after);
    if (owner->first.first != std::get<0>(at)) return;
    Function& function = functions[owner->second];
    for (const ParameterInfo& parameter : function.node->parameters) function.mentioned.insert(parameter.name);
    if (function.node->body) addBoundNames(*function.node->body, function.mentioned);
}

void RefusedStatements::refuse(const StmtNode& statement, Function& function) {
    refused.insert(&statement);
    addBoundNames(statement, function.unbound);
    addBoundNames(statement, function.mentioned);
    addReadNames(statement, function.mentioned);
    std::vector<Position> positions;
    ast_walk::forEachNodeWhere(&statement, [this, &positions](const ASTNode& node) {
        positions.clear();
        addPositions(node, positions);
        refusedPositions.insert(positions.begin(), positions.end());
        return true;
    });
}

bool RefusedStatements::warningWithdrawn(const ErrorInfo& report) const {
    if (report.severity != ErrorSeverity::Warning) return false;
    const Position at = shown(report.location);
    if (refusedPositions.count(at) != 0) return true;
    if (report.code != kUnusedVariableCode || report.details.empty()) return false;
    // Declared by a statement, or a parameter declared at the header.
    size_t owner = 0;
    if (const auto statement = statementAt.find(at); statement != statementAt.end()) {
        owner = statement->second.first;
    } else if (const auto header = headerAt.find(at); header != headerAt.end()) {
        owner = header->second;
    } else {
        return false;
    }
    return functions[owner].mentioned.count(report.details.front()) != 0;
}
