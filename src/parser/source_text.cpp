/*
 * Rebuilds the source spelling of an expression tree by recursion. `of` starts one empty string,
 * and `append` checks the node's kind, then appends its text. It calls itself for sub-expressions,
 * `appendList` for arguments and elements, and `appendOperand` for each side of an operator. Every
 * level writes into that one shared string, so no partial strings are built and joined.
 */
#include "parser/source_text.h"

#include <memory>
#include <string>
#include <vector>

namespace source_text {

namespace {

void append(const ExprNode* expression, std::string& out);

// Puts ", " only between items, so an empty list leaves the caller's brackets empty: "_f()".
void appendList(const std::vector<std::unique_ptr<ExprNode>>& items, std::string& out) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        append(items[i].get(), out);
    }
}

// Brackets every operator operand regardless of precedence, so "a + b * c" is printed "a + (b *
// c)".
void appendOperand(const ExprNode* operand, std::string& out) {
    // A negative literal (folding makes them) is bracketed too, so that "-" before it reads as the operator.
    const auto* literal = nodeAs<LiteralNode>(operand);
    // The emptiness test comes first so that value[0] is only read when a first character exists.
    const bool negative = literal != nullptr && !literal->value.empty() && literal->value[0] == '-';
    // Example: with op "-" and a right literal "-3", the output is "a - (-3)" rather than "a -
    // -3".
    const bool nested = nodeAs<OpNode>(operand) != nullptr || negative;
    if (nested) out += '(';
    append(operand, out);
    if (nested) out += ')';
}

// Node kinds not tested below add nothing to the output.
void append(const ExprNode* expression, std::string& out) {
    // A missing child leaves its place empty, e.g. "xs[]" when the index is null.
    if (expression == nullptr) return;
    if (const auto* literal = nodeAs<LiteralNode>(expression)) {
        // Only string literals get quotes; numbers and other kinds appear as their stored text.
        if (literal->kind == kav::BytecodeType::String) {
            out += '"' + literal->value + '"';
        } else {
            out += literal->value;
        }
    } else if (const auto* identifier = nodeAs<IdentifierNode>(expression)) {
        out += identifier->name;
    } else if (const auto* field = nodeAs<FieldAccessNode>(expression)) {
        append(field->object.get(), out);
        out += '.' + field->field;
    } else if (const auto* index = nodeAs<IndexAccessNode>(expression)) {
        append(index->base.get(), out);
        out += '[';
        append(index->index.get(), out);
        out += ']';
    } else if (const auto* call = nodeAs<CallNode>(expression)) {
        out += call->name + '(';
        appendList(call->arguments, out);
        out += ')';
    } else if (const auto* method = nodeAs<MethodCallNode>(expression)) {
        append(method->object.get(), out);
        out += '.' + method->method + '(';
        appendList(method->arguments, out);
        out += ')';
    } else if (const auto* op = nodeAs<OpNode>(expression)) {
        // With no left operand the operator is a prefix and is written flush against its operand:
        // "-x", "-(a + b)". With a left operand it is written with a space on each side: "p.x +
        // 1".
        if (op->left) {
            appendOperand(op->left.get(), out);
            out += ' ' + op->op + ' ';
        } else {
            out += op->op;
        }
        appendOperand(op->right.get(), out);
    } else if (const auto* braces = nodeAs<BraceExprNode>(expression)) {
        out += '{';
        appendList(braces->elements, out);
        out += '}';
    } else if (const auto* array = nodeAs<ArrayDefNode>(expression)) {
        out += '[';
        appendList(array->elements, out);
        out += ']';
    }
}

}  // namespace

std::string of(const ExprNode& expression) {
    std::string out;
    append(&expression, out);
    return out;
}

}  // namespace source_text
