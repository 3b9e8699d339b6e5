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
        const uint32_t last = statement(branch);
        if (last < first) return first - 1;
        blocks.push_back(qel_debug::BlockLines{file, first, last});
        return last;
    }

    // The statement's last line; the blocks inside it are recorded.
    uint32_t statement(const StmtNode& statement) {
        if (const auto* nested = nodeAs<BlockNode>(&statement)) {
            // A list of statements; one standing as a statement (an indented stretch) is a part of the
            // block around it.
            uint32_t last = 0;
            for (const auto& inner : nested->statements) {
                if (inner) last = std::max(last, this->statement(*inner));
            }
            return last;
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
        const std::string file = function->hasSourceLocation ? function->sourceLocation.file.str() : sourceFilePath;
        BlockLineWalk walk(blocks, file);
        // The body's own lines are the function's, from the definition line on.
        const uint32_t last = std::max(head, walk.statement(*function->body));
        blocks.push_back(qel_debug::BlockLines{file, head, last});
    }
    return blocks;
}
