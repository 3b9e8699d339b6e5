/*
 * Renders a syntax tree as one line of text so parser tests can compare whole trees as strings,
 * and lexes a source into the token vector a Parser takes. `TreeText::of` makes a fresh visitor
 * for each node, lets the node accept it and returns the text the visit left in `out`. Each visit
 * builds its text from its fields and calls `of` again on every child, so nesting in the tree
 * becomes nesting of parentheses. Private helpers format parameter lists, compound-field lists and
 * node lists. A null child renders as "_".
 */
#pragma once
// A compact one-line rendering of a syntax tree for table-driven parser tests, and small helpers
// that lex a text and hand its tokens to a parser.

#include <memory>
#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "parser/ast.h"
#include "parser/parser.h"

namespace frontendtest {

// Expressions in prefix form: (+ a b), (- x), (call f a), (mcall obj m a), (. obj f), ([] base i),
// [elements], {elements}; string literals quoted, addresses as addr:..., an empty name as <>.
// Statements: (block ...), (if c then else), (for i iterable body), (= target value), (expr e),
// (Return e), (return e), (var name:type [init]), (array name:T size|_ init|_), (destructure {a b} v).
class TreeText : public ASTVisitor {
public:
    // Absent children such as an unsized array's size or a missing initializer print "_", as in
    // "(array a:int _ _)".
    static std::string of(ASTNode* node) {
        if (node == nullptr) return "_";
        TreeText t;
        node->accept(t);
        return t.out;
    }

    // Every library, with its members, is printed before the contract's own members.
    void visit(ContractNode& n) override {
        out = "(contract " + n.name;
        for (auto& library : n.libraries) {
            out += " (library " + library->name;
            for (auto& member : library->members) out += " " + of(member.get());
            out += ")";
        }
        for (auto& member : n.members) out += " " + of(member.get());
        out += ")";
    }
    void visit(FunctionNode& n) override { out = "(def " + n.name + signature(n) + " " + of(n.body.get()) + ")"; }
    void visit(ConstructorNode& n) override { out = "(init" + signature(n) + " " + of(n.body.get()) + ")"; }
    // Array fields add "/elementSize"; compound fields append their field list straight after the
    // type.
    void visit(StructDefNode& n) override {
        out = "(struct " + n.name;
        for (auto& [name, type] : n.fields) {
            out += " " + name + ":" + type.getTypeString();
            if (type.isArray) out += "/" + std::to_string(type.elementSize);
            if (type.isCompound) out += compound(type.compoundFields);
        }
        out += ")";
    }
    void visit(BlockNode& n) override {
        out = "(block";
        for (auto& s : n.statements) out += " " + of(s.get());
        out += ")";
    }
    // The else branch appears only when present, so an if without else has two parts after "if".
    void visit(IfNode& n) override {
        out = "(if " + of(n.condition.get()) + " " + of(n.thenBranch.get());
        if (n.elseBranch) out += " " + of(n.elseBranch.get());
        out += ")";
    }
    void visit(ForNode& n) override {
        out = "(for " + n.target + " " + of(n.iterable.get()) + " " + of(n.body.get()) + ")";
    }
    void visit(AssignNode& n) override { out = "(= " + of(n.target.get()) + " " + of(n.value.get()) + ")"; }
    void visit(ExprStmtNode& n) override { out = "(expr " + of(n.expression.get()) + ")"; }
    // `isReturnValue` selects lower-case "return", otherwise "Return"; both take one expression.
    void visit(ReturnNode& n) override {
        out = std::string(n.isReturnValue ? "(return " : "(Return ") + of(n.expression.get()) + ")";
    }
    // The compound list follows the type with no space, giving forms like "r:__compound__{...}".
    void visit(VarDeclNode& n) override {
        out = "(var " + n.name + ":" + n.type;
        if (n.isCompound) out += compound(n.compoundFields);
        if (n.initializer) out += " " + of(n.initializer.get());
        out += ")";
    }
    void visit(ArrayDeclNode& n) override {
        out = "(array " + n.name + ":" + n.elementType + " " + of(n.size.get()) + " " + of(n.initializer.get()) + ")";
    }
    void visit(ArrayDefNode& n) override { out = "[" + list(n.elements) + "]"; }
    // Numbers print bare, strings quoted, hex and addresses tagged; any other kind gets a "?"
    // prefix.
    void visit(LiteralNode& n) override {
        switch (n.kind) {
            case kav::BytecodeType::String: out = "\"" + n.value + "\""; break;
            case kav::BytecodeType::Address: out = "addr:" + n.value; break;
            case kav::BytecodeType::Hex: out = "hex:" + n.value; break;
            case kav::BytecodeType::Number: out = n.value; break;
            default: out = "?" + n.value; break;
        }
    }
    void visit(IdentifierNode& n) override { out = n.name.empty() ? "<>" : n.name; }
    void visit(CallNode& n) override { out = "(call " + n.name + prefixed(n.arguments) + ")"; }
    void visit(MethodCallNode& n) override {
        out = "(mcall " + of(n.object.get()) + " " + n.method + prefixed(n.arguments) + ")";
    }
    // A unary operator has no left child, so "-x" prints "(- x)" with one operand.
    void visit(OpNode& n) override {
        out = "(" + n.op + (n.left ? " " + of(n.left.get()) : "") + " " + of(n.right.get()) + ")";
    }
    void visit(FieldAccessNode& n) override { out = "(. " + of(n.object.get()) + " " + n.field + ")"; }
    void visit(IndexAccessNode& n) override { out = "([] " + of(n.base.get()) + " " + of(n.index.get()) + ")"; }
    void visit(BraceExprNode& n) override { out = "{" + list(n.elements) + "}"; }
    void visit(DestructureAssignNode& n) override {
        out = "(destructure {";
        // A space goes before every target except the first, so two targets print "{a b}".
        for (size_t i = 0; i < n.targets.size(); ++i) out += (i ? " " : "") + n.targets[i];
        out += "} " + of(n.value.get()) + ")";
    }

private:
    // Parameters print as name:type separated by spaces; " -> type" is added only for a non-empty
    // return type.
    static std::string signature(const FunctionNode& n) {
        std::string s = "(";
        for (size_t i = 0; i < n.parameters.size(); ++i) {
            s += (i ? " " : "") + n.parameters[i].name + ":" + n.parameters[i].type;
        }
        s += ")";
        if (!n.returnType.empty()) s += " -> " + n.returnType;
        return s;
    }
    // Each field prints as name:type:byteSize:array|plain:arraySize, so `uint64[3]` gives
    // "b:uint64[3]:24:array:3".
    static std::string compound(const std::vector<kav::CompoundFieldInfo>& fields) {
        std::string s = "{";
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto& f = fields[i];
            s += (i ? " " : "") + f.name + ":" + f.type + ":" + std::to_string(f.byteSize) + ":" +
                 (f.isArray ? "array" : "plain") + ":" + std::to_string(f.arraySize);
        }
        return s + "}";
    }
    template <typename T>
    static std::string list(std::vector<std::unique_ptr<T>>& nodes) {
        std::string s;
        for (size_t i = 0; i < nodes.size(); ++i) s += (i ? " " : "") + of(nodes[i].get());
        return s;
    }
    template <typename T>
    static std::string prefixed(std::vector<std::unique_ptr<T>>& nodes) {
        std::string s;
        for (auto& node : nodes) s += " " + of(node.get());
        return s;
    }

    std::string out;
};

// Lexes under an empty file name with a null third argument, and shares the resulting tokens with
// the Parser that takes them.
inline std::shared_ptr<std::vector<Token>> lexTokens(const std::string& source) {
    Lexer lexer(source, "", nullptr);
    return std::make_shared<std::vector<Token>>(lexer.tokenize());
}

}  // namespace frontendtest
