#pragma once
// Test-only tree nodes whose visit by the code generator runs a given action instead of a visitor
// slot, so a test can put the generator's model (and script) into any state before a construct under
// test runs, e.g. a block whose statements left values behind. Every other visitor, the tree walker
// included, meets a node with nothing below it: an empty statement, a literal.

#include <functional>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "parser/ast.h"

namespace codegentest {

class ScriptedStmt : public StmtNode {
public:
    explicit ScriptedStmt(std::function<void()> action, int32_t line = 0, int32_t column = 0)
        : StmtNode(line, column), action(std::move(action)) {}
    void accept(ASTVisitor& visitor) override {
        if (dynamic_cast<ASTToBytecodeVisitor*>(&visitor) != nullptr) {
            action();
        } else {
            visitor.visit(leaf);
        }
    }

    std::function<void()> action;
    ExprStmtNode leaf{nullptr};
};

class ScriptedExpr : public ExprNode {
public:
    explicit ScriptedExpr(std::function<void()> action, int32_t line = 0, int32_t column = 0)
        : ExprNode(line, column), action(std::move(action)) {}
    void accept(ASTVisitor& visitor) override {
        if (dynamic_cast<ASTToBytecodeVisitor*>(&visitor) != nullptr) {
            action();
        } else {
            visitor.visit(leaf);
        }
    }

    std::function<void()> action;
    LiteralNode leaf{kav::BytecodeType::Number, "0", 0, 0};
};

// Instruction texts of a generator's list joined without separators, as the test machine reads them.
inline std::string joined(const std::vector<std::string>& instructions) {
    std::string text;
    for (const auto& instruction : instructions) text += instruction;
    return text;
}

// The same with one blank between instructions, for readable expectations ("6d 75").
inline std::string spaced(const std::vector<std::string>& instructions) {
    std::string text;
    for (const auto& instruction : instructions) {
        if (!text.empty()) text += ' ';
        text += instruction;
    }
    return text;
}

// The instructions of the statement being generated (the generator's current-statement list).
inline std::vector<std::string> pendingInstructions(const kav::BytecodeGenerator& generator) {
    std::vector<std::string> out;
    const std::string text = generator.subStr();
    size_t start = 0;
    for (size_t blank = text.find(' '); blank != std::string::npos; blank = text.find(' ', start)) {
        out.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    return out;
}

// Everything emitted so far: the statements already merged into the whole script, then the pending ones.
inline std::vector<std::string> emitted(const kav::BytecodeGenerator& generator) {
    std::vector<std::string> all = generator.instructions().first;
    const std::vector<std::string> pending = pendingInstructions(generator);
    all.insert(all.end(), pending.begin(), pending.end());
    return all;
}

}  // namespace codegentest
