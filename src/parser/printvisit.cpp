/*
 * Walks the syntax tree and writes an indented text dump to the log at DEBUG level. The member
 * indent is the only nesting state: at() sets it for one child and restores it afterwards, and
 * nodes with labelled parts set it by hand for their headings. Output is gathered in pending and
 * written once per finished line. Nothing is gathered when the logger's level is above DEBUG.
 */
#include "parser/printvisit.h"

#include "diagnostics/logger.h"

// The parser bounds how deep a tree can be, so the printer may recurse.

PrintVisitor::~PrintVisitor() {
    // Every node's output ends its line; a piece left over is written as it stands.
    if (!pending.empty()) Logger::GetInstance().Log(LogLevel::DEBUG, "", 0, true, false, pending);
}

// Pieces are collected and each finished line goes to the log as one raw write: a deep tree has
// lines of thousands of blanks, and one flushed write per blank made its dump crawl.
void PrintVisitor::write(const std::string& text, bool newline) {
    Logger& logger = Logger::GetInstance();
    // Below DEBUG visibility nothing is appended to pending, so the destructor has nothing to
    // write either.
    if (static_cast<int32_t>(LogLevel::DEBUG) < static_cast<int32_t>(logger.GetCurrentLevel())) return;
    pending += text;
    if (!newline) return;
    logger.Log(LogLevel::DEBUG, "", 0, true, true, pending);
    pending.clear();
}

void PrintVisitor::printIndent() {
    // One blank per level: indent 3 writes three spaces before the line's text.
    if (indent > 0) write(std::string(static_cast<size_t>(indent), ' '), false);
}

// Null children print nothing. Restoring indent means a child that changes it without restoring
// cannot shift its later siblings.
void PrintVisitor::at(int32_t level, ASTNode* child) {
    if (child == nullptr) return;
    const int32_t saved = indent;
    indent = level;
    child->accept(*this);
    indent = saved;
}

void PrintVisitor::visit(ContractNode& node) {
    printIndent();
    write("ContractNode:" + node.name, true);
    // Only members are printed; the contract's libraries are not.
    for (auto& member : node.members) at(indent + 1, member.get());
}

void PrintVisitor::printFunction(const std::string& header, FunctionNode& node) {
    printIndent();
    // Parameters print as name:type, separated by ", ". The return type is not printed.
    std::string text = header + node.name + "(";
    for (size_t i = 0; i < node.parameters.size(); ++i) {
        if (i > 0) text += ", ";
        text += node.parameters[i].name + ":" + node.parameters[i].type;
    }
    write(text + ")", true);
    at(indent + 1, node.body.get());
}

void PrintVisitor::visit(FunctionNode& node) { printFunction("FunctionNode:", node); }

void PrintVisitor::visit(ConstructorNode& node) { printFunction("ConstructorNode:", node); }

void PrintVisitor::visit(StructDefNode& node) {
    printIndent();
    write("StructDefNode: " + node.name, true);
    const int32_t saved = indent;
    // Each field line is one level deeper than the header, set by hand since fields are not nodes.
    for (auto& [name, type] : node.fields) {
        indent = saved + 1;
        printIndent();
        write("Field: " + name + " : " + type.getTypeString(), true);
    }
    indent = saved;
}

void PrintVisitor::visit(BlockNode& node) {
    printIndent();
    write("BlockNode {", true);
    for (auto& statement : node.statements) at(indent + 1, statement.get());
    printIndent();
    write("}", true);
}

void PrintVisitor::visit(IfNode& node) {
    const int32_t base = indent;
    printIndent();
    write("IfNode:", true);
    // Headings sit at base+1 and their subtrees at base+2. indent is set back to base at the end.
    indent = base + 1;
    printIndent();
    write("Condition:", true);
    at(base + 2, node.condition.get());
    printIndent();
    write("ThenBranch:", true);
    at(base + 2, node.thenBranch.get());
    if (node.elseBranch) {
        printIndent();
        write("ElseBranch:", true);
        at(base + 2, node.elseBranch.get());
    }
    indent = base;
}

void PrintVisitor::visit(ForNode& node) {
    const int32_t base = indent;
    printIndent();
    write("ForNode: target=" + node.target, true);
    indent = base + 1;
    printIndent();
    write("Iterable:", true);
    at(base + 2, node.iterable.get());
    printIndent();
    write("Body:", true);
    at(base + 2, node.body.get());
    indent = base;
}

void PrintVisitor::visit(AssignNode& node) {
    // The target's own indentation follows on the header's line; " = " then opens the next line.
    printIndent();
    write("AssignNode: ", false);
    at(indent, node.target.get());
    write(" = ", false);
    at(indent + 1, node.value.get());
}

void PrintVisitor::visit(ExprStmtNode& node) {
    printIndent();
    write("ExprStmtNode:", true);
    at(indent + 1, node.expression.get());
}

void PrintVisitor::visit(ReturnNode& node) {
    printIndent();
    write("ReturnNode:", true);
    if (node.expression) {
        at(indent + 1, node.expression.get());
    } else {
        printIndent();
        write("(null)", true);
    }
}

void PrintVisitor::visit(VarDeclNode& node) {
    printIndent();
    write("VarDeclNode: " + node.name + ":" + node.type, false);
    if (node.initializer) {
        // A VarDeclNode with an initializer ends its header line with " = ", and the value follows
        // one level deeper. Without one, the empty write just ends the line.
        write(" = ", true);
        at(indent + 1, node.initializer.get());
    } else {
        write("", true);
    }
}

void PrintVisitor::visit(ArrayDeclNode& node) {
    printIndent();
    write("ArrayDeclNode: " + node.name, false);
    // The header always ends with "[]", whatever the size. A size, when present, follows as its
    // own unindented " [size=" line.
    write(" : " + node.elementType + "[]", true);
    if (node.size) {
        write(" [size=", true);
        at(indent + 1, node.size.get());
        write("]", true);
    }
    if (node.initializer) {
        write(" = ", true);
        at(indent + 1, node.initializer.get());
    }
}

void PrintVisitor::visit(ArrayDefNode& node) {
    printIndent();
    write("ArrayDefNode: [", false);
    for (size_t i = 0; i < node.elements.size(); ++i) {
        // Each ", " separator ends a line, so every element after the first starts a new line.
        if (i > 0) write(", ", true);
        at(indent + 1, node.elements[i].get());
    }
    write("]", true);
}

void PrintVisitor::visit(LiteralNode& node) {
    printIndent();
    write("LiteralNode: ", false);
    // Kinds other than the four named print as "Other".
    const char* kind = "Other";
    switch (node.kind) {
        case kav::BytecodeType::Number: kind = "Number"; break;
        case kav::BytecodeType::String: kind = "String"; break;
        case kav::BytecodeType::Boolean: kind = "Boolean"; break;
        case kav::BytecodeType::Hex: kind = "Hex"; break;
        default: break;
    }
    write(kind, false);
    write(" = " + node.value, true);
}

void PrintVisitor::visit(IdentifierNode& node) {
    printIndent();
    write("IdentifierNode: " + node.name, true);
}

void PrintVisitor::visit(CallNode& node) {
    printIndent();
    write("CallNode: " + node.name + "(", true);
    for (auto& argument : node.arguments) at(indent + 1, argument.get());
    printIndent();
    write(")", true);
}

void PrintVisitor::visit(MethodCallNode& node) {
    const int32_t base = indent;
    printIndent();
    write("MethodCallNode: " + node.method + "(", true);
    indent = base + 1;
    printIndent();
    write("Object:", true);
    at(base + 2, node.object.get());
    // The "Arguments:" heading is left out when there are none.
    if (!node.arguments.empty()) {
        printIndent();
        write("Arguments:", true);
        for (auto& argument : node.arguments) at(base + 2, argument.get());
    }
    indent = base;
    printIndent();
    write(")", true);
}

void PrintVisitor::visit(OpNode& node) {
    const int32_t base = indent;
    printIndent();
    write("OpNode: " + node.op, true);
    indent = base + 1;
    // Each side gets its heading only when present.
    if (node.left) {
        printIndent();
        write("LHS:", true);
        at(base + 2, node.left.get());
    }
    if (node.right) {
        printIndent();
        write("RHS:", true);
        at(base + 2, node.right.get());
    }
    indent = base;
}

void PrintVisitor::visit(FieldAccessNode& node) {
    printIndent();
    write("FieldAccessNode: " + node.field, true);
    at(indent + 1, node.object.get());
}

void PrintVisitor::visit(IndexAccessNode& node) {
    const int32_t base = indent;
    printIndent();
    write("IndexAccessNode: ", true);
    indent = base + 1;
    printIndent();
    write("Base: ", true);
    at(base + 2, node.base.get());
    printIndent();
    write("Index: ", true);
    at(base + 2, node.index.get());
    indent = base;
}

void PrintVisitor::visit(BraceExprNode& node) {
    printIndent();
    write("BraceExprNode: {", false);
    for (size_t i = 0; i < node.elements.size(); ++i) {
        if (i > 0) write(", ", true);
        at(indent + 1, node.elements[i].get());
    }
    write("}", true);
}

void PrintVisitor::visit(DestructureAssignNode& node) {
    printIndent();
    write("DestructureAssignNode: {", false);
    for (size_t i = 0; i < node.targets.size(); ++i) {
        if (i > 0) write(", ", true);
        // Target names share lines with the separators. For targets a and b the lines are
        // "DestructureAssignNode: {a, " and then "b} = ", followed by the value one level deeper.
        write(node.targets[i], false);
    }
    write("} = ", true);
    at(indent + 1, node.value.get());
}
