// Stamping tree nodes with their file and line of origin.

#include "parser/ast_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lexer/frontend_fixture.h"
#include "parser/parser.h"
#include "parser/tree_text.h"

using frontendtest::lexTokens;
using frontendtest::TreeText;

namespace {

// Every node of a tree, found by following each kind's children.
class AllNodes : public ASTVisitor {
public:
    // Nodes in preorder: each node is pushed before its children are walked. The second test
    // depends on this fixed order to pair the nodes of two trees by index.
    std::vector<ASTNode*> nodes;

    // Null children, such as a missing else branch, initializer or left operand, are skipped.
    // Otherwise the node is recorded and then dispatched through accept, so the matching visit
    // override pushes its children in turn.
    void add(ASTNode* node) {
        if (node == nullptr) return;
        nodes.push_back(node);
        node->accept(*this);
    }
    // Adds each owned child of a list in order, through add, so null entries are skipped as well.
    template <typename T>
    void addAll(std::vector<std::unique_ptr<T>>& list) {
        for (auto& n : list) add(n.get());
    }

    // Libraries are pushed and walked directly rather than through add, because a library's accept
    // reaches no visit overload and its members would otherwise never be found.
    void visit(ContractNode& n) override {
        for (auto& library : n.libraries) {
            nodes.push_back(library.get());
            addAll(library->members);
        }
        addAll(n.members);
    }
    // Only the body is followed, so parameters and the return type, which are not child nodes
    // here, do not appear in the list.
    void visit(FunctionNode& n) override { add(n.body.get()); }
    void visit(ConstructorNode& n) override { add(n.body.get()); }
    // A struct definition is recorded, but its fields are type descriptions rather than nodes, so
    // there is nothing to descend into.
    void visit(StructDefNode&) override {}
    void visit(BlockNode& n) override { addAll(n.statements); }
    void visit(IfNode& n) override {
        add(n.condition.get());
        add(n.thenBranch.get());
        add(n.elseBranch.get());
    }
    void visit(ForNode& n) override {
        add(n.iterable.get());
        add(n.body.get());
    }
    void visit(AssignNode& n) override {
        add(n.target.get());
        add(n.value.get());
    }
    void visit(ExprStmtNode& n) override { add(n.expression.get()); }
    void visit(ReturnNode& n) override { add(n.expression.get()); }
    void visit(VarDeclNode& n) override { add(n.initializer.get()); }
    void visit(ArrayDeclNode& n) override {
        add(n.size.get());
        add(n.initializer.get());
    }
    void visit(ArrayDefNode& n) override { addAll(n.elements); }
    // Literals and identifiers are leaves.
    void visit(LiteralNode&) override {}
    void visit(IdentifierNode&) override {}
    // The callee is a plain name, so only the argument expressions are followed.
    void visit(CallNode& n) override { addAll(n.arguments); }
    void visit(MethodCallNode& n) override {
        add(n.object.get());
        addAll(n.arguments);
    }
    void visit(OpNode& n) override {
        add(n.left.get());
        add(n.right.get());
    }
    void visit(FieldAccessNode& n) override { add(n.object.get()); }
    void visit(IndexAccessNode& n) override {
        add(n.base.get());
        add(n.index.get());
    }
    void visit(BraceExprNode& n) override { addAll(n.elements); }
    // The targets are plain names, so the assigned value is the only child.
    void visit(DestructureAssignNode& n) override { add(n.value.get()); }
};

// Shares the front-end fixture that provides lexTokens for the parsers below.
class SourceStampTest : public frontendtest::FrontEndTest {};

// An import-expanded text: the library's six lines come from /abs/lib.ct (its first line being
// expanded line 2), the contract from main.ct, whose first line was the import line itself.
const std::string kExpanded =
    "# --- begin import ./lib (/abs/lib.ct) ---\n"
    "Library L:\n"
    "    Struct S:\n"
    "        a: int\n"
    "    def g(x: int) -> int:\n"
    "        y: int[2] = [x, -x]\n"
    "        Return f(y[0].z, {x}, (x + 1).w, o.m(x))\n"
    "# --- end import ./lib ---\n"
    "Contract C:\n"
    "    def __init__(k: pubkey):\n"
    "        self.k = k\n"
    "    def f():\n"
    "        if a:\n"
    "            for i in Range(0, 2):\n"
    "                {p, q} = split(i)\n"
    "        else:\n"
    "            v: int\n"
    "            t = 1\n"
    "            g(1)\n"
    "        n: {h: hex20} = 0x00\n"
    "        Return 1\n";

SourceMap expandedMap() {
    SourceMap map;
    map.entries.push_back({"", 0, true});
    for (int line = 1; line <= 6; ++line) map.entries.push_back({"/abs/lib.ct", line, false});
    map.entries.push_back({"", 0, true});
    for (int line = 2; line <= 14; ++line) map.entries.push_back({"main.ct", line, false});
    return map;
}

}  // namespace

// Parses first and stamps afterwards, with a separate pass over the finished tree.
TEST_F(SourceStampTest, EveryPositionedNodeGetsItsFileAndLine) {
    Parser parser(lexTokens(kExpanded));
    auto root = parser.parseContract();
    ast_source::applySourceMap(root.get(), expandedMap());

    AllNodes all;
    all.add(root.get());
    // Guards against a walk that silently stops early, which would make the per-node checks pass
    // vacuously.
    ASSERT_GT(all.nodes.size(), 40u);
    size_t positioned = 0;
    for (ASTNode* node : all.nodes) {
        const std::string what = TreeText::of(node);
        // The stamp leaves the location's length at its default of 1 for every node.
        EXPECT_EQ(node->sourceLocation.length, 1) << what;
        // A node built without a position cannot be mapped, so it must stay unstamped with an
        // all-default location.
        if (node->line == 0) {
            // Blocks, expression statements, the constructor, name = value and array literals.
            EXPECT_FALSE(node->hasSourceLocation) << what;
            EXPECT_EQ(node->sourceLocation.file, "") << what;
            EXPECT_EQ(node->sourceLocation.line, 0) << what;
            EXPECT_EQ(node->sourceLocation.column, 0) << what;
            continue;
        }
        ++positioned;
        const bool fromLibrary = node->line <= 7;
        EXPECT_TRUE(node->hasSourceLocation) << what;
        EXPECT_EQ(node->sourceLocation.file, fromLibrary ? "/abs/lib.ct" : "main.ct") << what;
        EXPECT_EQ(node->sourceLocation.line, fromLibrary ? node->line - 1 : node->line - 7) << what;
        // Only the file and line are translated; the column passes through unchanged.
        EXPECT_EQ(node->sourceLocation.column, node->column) << what;
    }
    EXPECT_GT(positioned, 30u);

    // A few by hand.
    auto* library = root->libraries[0].get();
    EXPECT_EQ(library->sourceLocation.file, "/abs/lib.ct");
    EXPECT_EQ(library->sourceLocation.line, 1);
    // "Library L:" puts the name at column 9, which shows the library node is positioned at its
    // name, not at the keyword.
    EXPECT_EQ(library->sourceLocation.column, 9);
    EXPECT_EQ(root->sourceLocation.file, "main.ct");
    EXPECT_EQ(root->sourceLocation.line, 2);
    EXPECT_EQ(root->line, 9);  // the expanded position itself is left alone
    auto* constructor = dynamic_cast<ConstructorNode*>(root->members[0].get());
    ASSERT_NE(constructor, nullptr);
    // The constructor is built without a position, so it is never stamped, while its body's
    // statements still can be.
    EXPECT_FALSE(constructor->hasSourceLocation);
    auto* assign = dynamic_cast<AssignNode*>(constructor->body->statements[0].get());
    ASSERT_NE(assign, nullptr);
    EXPECT_TRUE(assign->hasSourceLocation);  // a place assignment stands at its first name
    EXPECT_EQ(assign->sourceLocation.line, 4);
}

// Both routes must produce identical trees and identical stamps. One stamps the finished tree; the
// other hands the map to the parser so each node is stamped as it is built.
TEST_F(SourceStampTest, AParserGivenTheMapStampsAsItGoes) {
    const SourceMap map = expandedMap();
    Parser later(lexTokens(kExpanded));
    auto walked = later.parseContract();
    ast_source::applySourceMap(walked.get(), map);
    // The parser keeps only a pointer to the map, so the map must stay alive at least as long as
    // this parse.
    Parser onTheWay(lexTokens(kExpanded), &map);
    auto stamped = onTheWay.parseContract();

    AllNodes a;
    a.add(walked.get());
    AllNodes b;
    b.add(stamped.get());
    // Equal node counts let the two preorder lists be compared position by position.
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    for (size_t i = 0; i < a.nodes.size(); ++i) {
        const std::string what = TreeText::of(a.nodes[i]);
        EXPECT_EQ(TreeText::of(b.nodes[i]), what);
        EXPECT_EQ(b.nodes[i]->hasSourceLocation, a.nodes[i]->hasSourceLocation) << what;
        EXPECT_EQ(b.nodes[i]->sourceLocation.file, a.nodes[i]->sourceLocation.file) << what;
        EXPECT_EQ(b.nodes[i]->sourceLocation.line, a.nodes[i]->sourceLocation.line) << what;
        EXPECT_EQ(b.nodes[i]->sourceLocation.column, a.nodes[i]->sourceLocation.column) << what;
        EXPECT_EQ(b.nodes[i]->sourceLocation.length, a.nodes[i]->sourceLocation.length) << what;
    }
    // The root and the library, which the walk pushes directly, are stamped on the way as well.
    EXPECT_TRUE(stamped->hasSourceLocation);
    EXPECT_TRUE(stamped->libraries[0]->hasSourceLocation);

    // The empty source's root too.
    SourceMap mainOnly;
    mainOnly.entries = {{"main.ct", 1, false}};
    // A source holding only a line break still yields a root, and that root is mapped through the
    // single entry.
    Parser empty(lexTokens("\n"), &mainOnly);
    auto root = empty.parseContract();
    EXPECT_TRUE(root->hasSourceLocation);
    EXPECT_EQ(root->sourceLocation.file, "main.ct");
}

TEST_F(SourceStampTest, MarkerLinesLinesBeyondTheMapAndLineZero) {
    struct Case {
        const char* name;
        int line;
    };
    const SourceMap map = expandedMap();
    for (const Case& c : {Case{"begin marker", 1}, Case{"end marker", 8}, Case{"beyond the map", 22},
                          Case{"no position", 0}, Case{"negative", -3}}) {
        IdentifierNode node("x", c.line, 5);
        // A stale stamp is set beforehand, so the checks show that applySourceMap overwrites it
        // rather than leaving it in place.
        node.sourceLocation = SourceLocation("stale.ct", 99, 99, 7);
        node.hasSourceLocation = true;
        ast_source::applySourceMap(&node, map);
        EXPECT_FALSE(node.hasSourceLocation) << c.name;
        EXPECT_EQ(node.sourceLocation.file, "") << c.name;
        // Without an origin, the location falls back to the expanded line and column with no file,
        // and the flag stays false.
        EXPECT_EQ(node.sourceLocation.line, c.line) << c.name;
        EXPECT_EQ(node.sourceLocation.column, 5) << c.name;
        EXPECT_EQ(node.sourceLocation.length, 1) << c.name;
        EXPECT_EQ(node.line, c.line) << c.name;
    }

    // Entries without a file or line count as no origin.
    SourceMap odd;
    odd.entries = {{"", 3, false}, {"f.ct", 0, false}};
    for (int line : {1, 2}) {
        IdentifierNode node("x", line, 1);
        ast_source::applySourceMap(&node, odd);
        EXPECT_FALSE(node.hasSourceLocation) << line;
        EXPECT_EQ(node.sourceLocation.file, "") << line;
    }

    // A null root is accepted and nothing happens.
    ast_source::applySourceMap(nullptr, map);  // ignored
    IdentifierNode unmapped("x", 1, 1);
    // With an empty map, every line is beyond the map.
    ast_source::applySourceMap(&unmapped, SourceMap{});
    EXPECT_FALSE(unmapped.hasSourceLocation);
}

// A message quoting a node's position names the line its author sees: in the file once stamped.
TEST_F(SourceStampTest, PositionTextNamesTheLineInTheFile) {
    const SourceMap map = expandedMap();
    struct Case {
        const char* name;
        int line;      // in the expanded text
        int expected;  // as quoted
    };
    for (const Case& c : {Case{"an imported line", 2, 1}, Case{"a main line after an import", 9, 2},
                          Case{"a marker line", 1, 1}, Case{"beyond the map", 22, 22}}) {
        IdentifierNode node("x", c.line, 7);
        ast_source::applySourceMap(&node, map);
        const int expected = c.expected;
        EXPECT_EQ(ast_source::lineInFile(node), expected) << c.name;
        EXPECT_EQ(ast_source::positionText(node), "line " + std::to_string(expected) + ", column 7") << c.name;
    }
    // A node never passed to applySourceMap is quoted from its own line and column.
    IdentifierNode unstamped("x", 9, 3);
    EXPECT_EQ(ast_source::positionText(unstamped), "line 9, column 3");
}
