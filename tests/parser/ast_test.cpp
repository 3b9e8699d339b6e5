// Node classes: dispatch, default positions and locations, absent children, struct field type text.

#include "parser/ast.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Records the name of the overload each accept reaches.
class DispatchRecorder : public ASTVisitor {
public:
    // One name per accept call, in call order.
    std::vector<std::string> seen;
    void visit(ContractNode&) override { seen.push_back("Contract"); }
    void visit(FunctionNode&) override { seen.push_back("Function"); }
    void visit(ConstructorNode&) override { seen.push_back("Constructor"); }
    void visit(StructDefNode&) override { seen.push_back("StructDef"); }
    void visit(BlockNode&) override { seen.push_back("Block"); }
    void visit(IfNode&) override { seen.push_back("If"); }
    void visit(ForNode&) override { seen.push_back("For"); }
    void visit(AssignNode&) override { seen.push_back("Assign"); }
    void visit(ExprStmtNode&) override { seen.push_back("ExprStmt"); }
    void visit(ReturnNode&) override { seen.push_back("Return"); }
    void visit(VarDeclNode&) override { seen.push_back("VarDecl"); }
    void visit(ArrayDeclNode&) override { seen.push_back("ArrayDecl"); }
    void visit(ArrayDefNode&) override { seen.push_back("ArrayDef"); }
    void visit(LiteralNode&) override { seen.push_back("Literal"); }
    void visit(IdentifierNode&) override { seen.push_back("Identifier"); }
    void visit(CallNode&) override { seen.push_back("Call"); }
    void visit(MethodCallNode&) override { seen.push_back("MethodCall"); }
    void visit(OpNode&) override { seen.push_back("Op"); }
    void visit(FieldAccessNode&) override { seen.push_back("FieldAccess"); }
    void visit(IndexAccessNode&) override { seen.push_back("IndexAccess"); }
    void visit(BraceExprNode&) override { seen.push_back("BraceExpr"); }
    void visit(DestructureAssignNode&) override { seen.push_back("DestructureAssign"); }
};

std::unique_ptr<ExprNode> id(const char* name) { return std::make_unique<IdentifierNode>(name, 1, 1); }

}  // namespace

// Each of the 22 node kinds is visited once. Because the recorder's overrides never recurse, the
// children passed to Assign, Op or IndexAccess add no entries of their own.
TEST(SyntaxTree, EachNodeReachesItsOwnVisitAndNeverItsChildren) {
    std::vector<std::unique_ptr<ASTNode>> nodes;
    nodes.push_back(std::make_unique<ContractNode>("C", 1, 1));
    nodes.push_back(std::make_unique<FunctionNode>("f", 1, 1));
    // A constructor takes no name or position, only parameters and a body.
    nodes.push_back(std::make_unique<ConstructorNode>(std::vector<ParameterInfo>{}, std::make_unique<BlockNode>()));
    nodes.push_back(std::make_unique<StructDefNode>("S", std::vector<std::pair<std::string, StructFieldType>>{}, 1, 1));
    nodes.push_back(std::make_unique<BlockNode>());
    nodes.push_back(std::make_unique<IfNode>(1, 1));
    nodes.push_back(std::make_unique<ForNode>(1, 1));
    nodes.push_back(std::make_unique<AssignNode>(id("a"), id("b")));
    nodes.push_back(std::make_unique<ExprStmtNode>(id("a")));
    nodes.push_back(std::make_unique<ReturnNode>(id("a"), 1, 1, false));
    nodes.push_back(std::make_unique<VarDeclNode>("v", "int", 1, 1, nullptr));
    nodes.push_back(std::make_unique<ArrayDeclNode>("a", "int", 1, 1, nullptr, nullptr));
    nodes.push_back(std::make_unique<ArrayDefNode>(std::vector<std::unique_ptr<ExprNode>>{}));
    nodes.push_back(std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 1, 1));
    nodes.push_back(id("x"));
    nodes.push_back(std::make_unique<CallNode>("f", std::vector<std::unique_ptr<ExprNode>>{}, 1, 1));
    nodes.push_back(std::make_unique<MethodCallNode>(id("o"), "m", std::vector<std::unique_ptr<ExprNode>>{}, 1, 1));
    // A null left operand is how a unary minus is built; the operator itself does not require both
    // sides.
    nodes.push_back(std::make_unique<OpNode>("-", nullptr, id("x"), 1, 1));
    nodes.push_back(std::make_unique<FieldAccessNode>(id("o"), "f", 1, 1));
    nodes.push_back(std::make_unique<IndexAccessNode>(id("a"), id("i"), 1, 1));
    nodes.push_back(std::make_unique<BraceExprNode>(std::vector<std::unique_ptr<ExprNode>>{}, 1, 1));
    nodes.push_back(std::make_unique<DestructureAssignNode>(std::vector<std::string>{"a"}, id("v"), 1, 1));
    const std::vector<std::string> expected = {
        "Contract",  "Function",   "Constructor", "StructDef", "Block",       "If",          "For",   "Assign",
        "ExprStmt",  "Return",     "VarDecl",     "ArrayDecl", "ArrayDef",    "Literal",     "Identifier",
        "Call",      "MethodCall", "Op",          "FieldAccess", "IndexAccess", "BraceExpr", "DestructureAssign"};
    DispatchRecorder recorder;
    for (auto& node : nodes) node->accept(recorder);
    EXPECT_EQ(recorder.seen, expected);

    // A library is merged into the contract before any visitor runs: it dispatches nowhere.
    LibraryNode library("L", 1, 1);
    library.members.push_back(std::make_unique<FunctionNode>("g", 2, 1));
    DispatchRecorder quiet;
    library.accept(quiet);
    EXPECT_TRUE(quiet.seen.empty());
}

TEST(SyntaxTree, DefaultsAtConstruction) {
    struct Case {
        const char* name;
        std::unique_ptr<ASTNode> node;
        int line, column;
    };
    Case cases[] = {
        {"block", std::make_unique<BlockNode>(), 0, 0},
        {"expression statement", std::make_unique<ExprStmtNode>(id("a")), 0, 0},
        {"constructor", std::make_unique<ConstructorNode>(std::vector<ParameterInfo>{}, nullptr), 0, 0},
        {"array literal", std::make_unique<ArrayDefNode>(std::vector<std::unique_ptr<ExprNode>>{}), 0, 0},
        {"assignment without position", std::make_unique<AssignNode>(id("a"), id("b")), 0, 0},
        {"assignment with position", std::make_unique<AssignNode>(id("a"), id("b"), 4, 2), 4, 2},
        {"literal", std::make_unique<LiteralNode>(kav::BytecodeType::Hex, "0x01", 7, 9), 7, 9},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.node->line, c.line) << c.name;
        EXPECT_EQ(c.node->column, c.column) << c.name;
        EXPECT_EQ(c.node->sourceLocation.file, "") << c.name;
        EXPECT_EQ(c.node->sourceLocation.line, 0) << c.name;
        EXPECT_EQ(c.node->sourceLocation.column, 0) << c.name;
        EXPECT_EQ(c.node->sourceLocation.length, 1) << c.name;
        EXPECT_FALSE(c.node->hasSourceLocation) << c.name;
    }

    // The constructor fixes its own name and leaves the return type empty.
    ConstructorNode constructor({{"a", "int"}}, std::make_unique<BlockNode>());
    EXPECT_EQ(constructor.name, "__init__");
    EXPECT_EQ(constructor.returnType, "");
    EXPECT_FALSE(constructor.fromLibrary);
    ASSERT_EQ(constructor.parameters.size(), 1u);
    EXPECT_NE(constructor.body, nullptr);

    // A new loop defaults its target type to int and has no iterable until the parser fills one
    // in.
    ForNode loop(3, 5);
    EXPECT_EQ(loop.targetType, "int");
    EXPECT_FALSE(loop.hasIterationValues);
    EXPECT_TRUE(loop.iterationValues.empty());
    EXPECT_EQ(loop.iterable, nullptr);

    // The flag stays false even when the call is named Range.
    CallNode call("Range", {}, 1, 1);
    EXPECT_FALSE(call.isRange);  // only the parser decides
}

TEST(SyntaxTree, LeavesCopyAndOwnersOnlyMove) {
    static_assert(std::is_copy_constructible_v<LiteralNode>);
    static_assert(std::is_copy_constructible_v<IdentifierNode>);
    // Nodes that own children through unique pointers cannot be copied, while leaf nodes can.
    static_assert(!std::is_copy_constructible_v<OpNode>);
    static_assert(!std::is_copy_constructible_v<IfNode>);
    static_assert(std::is_base_of_v<FunctionNode, ConstructorNode>);
    static_assert(std::is_base_of_v<StmtNode, DestructureAssignNode>);
    static_assert(std::is_base_of_v<ExprNode, ArrayDefNode>);
    IdentifierNode original("x", 2, 3);
    IdentifierNode copy = original;
    EXPECT_EQ(copy.name, "x");
    EXPECT_EQ(copy.column, 3);

    // Absent children are skipped on destruction; present ones go with their parent.
    auto tree = std::make_unique<IfNode>(1, 1);
    // The left operand of this OpNode is null, so destruction must skip absent children while
    // freeing the present ones with the parent.
    tree->condition = std::make_unique<OpNode>("-", nullptr, id("x"), 1, 1);
    tree->thenBranch = std::make_unique<BlockNode>();
    tree.reset();  // the sanitizer build checks that nothing leaks or is freed twice
}

TEST(SyntaxTree, StructFieldTypeText) {
    struct Case {
        StructFieldType type;
        std::string text;
    };
    StructFieldType plain;
    plain.baseType = "uint64";
    StructFieldType array;
    array.baseType = "hex20";
    array.isArray = true;
    array.arraySize = 4;
    StructFieldType compound;
    compound.baseType = "ignored";
    // With both flags set, the compound marker text is produced and the base type and size are
    // ignored.
    compound.isArray = true;  // compound wins over array
    compound.arraySize = 2;
    compound.isCompound = true;
    StructFieldType large = array;
    // The largest 32-bit unsigned size is printed in full, with no wrap or sign.
    large.arraySize = 4294967295u;
    const Case cases[] = {
        {plain, "uint64"}, {array, "hex20[4]"}, {compound, "__compound__"}, {large, "hex20[4294967295]"}};
    for (const Case& c : cases) EXPECT_EQ(c.type.getTypeString(), c.text);

    // The constructor's arguments land in the fields in the order name, type, byte size, array
    // flag and array size.
    const kav::CompoundFieldInfo field("n", "uint64[3]", 24, true, 3);
    EXPECT_EQ(field.name, "n");
    EXPECT_EQ(field.type, "uint64[3]");
    EXPECT_EQ(field.byteSize, 24u);
    EXPECT_TRUE(field.isArray);
    EXPECT_EQ(field.arraySize, 3u);
}
