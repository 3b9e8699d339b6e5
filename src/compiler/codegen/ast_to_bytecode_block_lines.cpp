#include "compiler/codegen/ast_to_bytecode_block_lines.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "parser/ast_walk.h"

namespace {

uint32_t lineOf(const ASTNode& node) {
    const int32_t line = node.hasSourceLocation ? node.sourceLocation.line : node.line;
    return line > 0 ? static_cast<uint32_t>(line) : 0;
}

// Walks one function's statements, recording every block inside them and answering each part's last
// line.
class BlockLineWalk {
public:
    BlockLineWalk(std::vector<qel_debug::BlockLines>& blocks, std::string file)
        : blocks(blocks), file(std::move(file)) {}

    // The block's statements, from `first` (the line after its head) on; the block's last line, or
    // first - 1 when nothing in it has a position.
    uint32_t block(const StmtNode& branch, uint32_t first) {
        uint32_t last = 0;
        if (const auto* statements = nodeAs<BlockNode>(&branch)) {
            for (const auto& statement : statements->statements) {
                if (statement) last = std::max(last, this->statement(*statement));
            }
        } else {
            last = statement(branch);
        }
        if (last < first) return first - 1;
        blocks.push_back(qel_debug::BlockLines{file, first, last});
        return last;
    }

    // The statement's last line; the blocks inside it are recorded.
    uint32_t statement(const StmtNode& statement) {
        if (nodeAs<BlockNode>(&statement) != nullptr) {
            // A block standing as a statement.
            const uint32_t first = firstLine(&statement);
            return first == 0 ? 0 : block(statement, first);
        }
        if (const auto* branches = nodeAs<IfNode>(&statement)) {
            const uint32_t head = std::max(lineOf(statement), lastLine(branches->condition.get()));
            uint32_t last = head;
            if (branches->thenBranch) last = std::max(last, block(*branches->thenBranch, head + 1));
            if (branches->elseBranch) last = std::max(last, block(*branches->elseBranch, last + 1));
            return last;
        }
        if (const auto* loop = nodeAs<ForNode>(&statement)) {
            const uint32_t head = std::max(lineOf(statement), lastLine(loop->iterable.get()));
            return loop->body ? std::max(head, block(*loop->body, head + 1)) : head;
        }
        return lastLine(&statement);
    }

private:
    // The last line of a part that holds no statement.
    static uint32_t lastLine(const ASTNode* node) {
        uint32_t last = 0;
        ast_walk::forEachNodeWhere(node, [&](const ASTNode& part) {
            last = std::max(last, lineOf(part));
            return true;
        });
        return last;
    }

    // The first line anything in a part stands on; 0 when nothing has a position.
    static uint32_t firstLine(const ASTNode* node) {
        uint32_t first = 0;
        ast_walk::forEachNodeWhere(node, [&](const ASTNode& part) {
            const uint32_t line = lineOf(part);
            if (line != 0 && (first == 0 || line < first)) first = line;
            return true;
        });
        return first;
    }

    std::vector<qel_debug::BlockLines>& blocks;
    std::string file;
};

}  // namespace

std::vector<qel_debug::BlockLines> collectBlockLines(const ContractNode& contract, const std::string& sourceFilePath) {
    std::vector<qel_debug::BlockLines> blocks;
    for (const auto& member : contract.members) {
        const auto* function = dynamic_cast<const FunctionNode*>(member.get());
        if (function == nullptr || !function->body) continue;
        const uint32_t head = lineOf(*function);
        if (head == 0) continue;
        BlockLineWalk walk(blocks, function->hasSourceLocation ? function->sourceLocation.file.str() : sourceFilePath);
        // The body's own lines are the function's, from the definition line on.
        uint32_t last = head;
        for (const auto& statement : function->body->statements) {
            if (statement) last = std::max(last, walk.statement(*statement));
        }
        blocks.push_back(qel_debug::BlockLines{
            function->hasSourceLocation ? function->sourceLocation.file.str() : sourceFilePath, head, last});
    }
    return blocks;
}
