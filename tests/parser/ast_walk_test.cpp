// The syntax-tree walker: each node kind's children in order, absent children left out, one table
// row per visitor slot (so a new kind fails here until the walker knows it), an unknown kind
// refused, and whole-tree walks that do not recurse.

#include "parser/ast_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "parser/ast_source.h"

namespace {

using Exprs = std::vector<std::unique_ptr<ExprNode>>;

// Names the visitor slot a node dispatches to. When ASTVisitor gains a slot this class no longer
// compiles until it gets the slot too, and kSlots then demands a row in the table below.
class SlotName final : public ASTVisitor {
public:
    // Must equal the number of visit overrides below, which is 22; the first test checks that the
    // table yields this many distinct slot names.
    static constexpr size_t kSlots = 22;
    // Stays empty when accept reaches no visit method, as happens for the library row, which has
    // no slot of its own.
    std::string name;

    void visit(ContractNode&) override { name = "ContractNode"; }
    void visit(FunctionNode&) override { name = "FunctionNode"; }
    void visit(ConstructorNode&) override { name = "ConstructorNode"; }
    void visit(StructDefNode&) override { name = "StructDefNode"; }
    void visit(BlockNode&) override { name = "BlockNode"; }
    void visit(IfNode&) override { name = "IfNode"; }
    void visit(ForNode&) override { name = "ForNode"; }
    void visit(AssignNode&) override { name = "AssignNode"; }
    void visit(ExprStmtNode&) override { name = "ExprStmtNode"; }
    void visit(ReturnNode&) override { name = "ReturnNode"; }
    void visit(VarDeclNode&) override { name = "VarDeclNode"; }
    void visit(ArrayDeclNode&) override { name = "ArrayDeclNode"; }
    void visit(ArrayDefNode&) override { name = "ArrayDefNode"; }
    void visit(LiteralNode&) override { name = "LiteralNode"; }
    void visit(IdentifierNode&) override { name = "IdentifierNode"; }
    void visit(CallNode&) override { name = "CallNode"; }
    void visit(MethodCallNode&) override { name = "MethodCallNode"; }
    void visit(OpNode&) override { name = "OpNode"; }
    void visit(FieldAccessNode&) override { name = "FieldAccessNode"; }
    void visit(IndexAccessNode&) override { name = "IndexAccessNode"; }
    void visit(BraceExprNode&) override { name = "BraceExprNode"; }
    void visit(DestructureAssignNode&) override { name = "DestructureAssignNode"; }
};

// A fresh SlotName is used on each call, so an empty result means the node dispatched to no slot
// at all, not that an earlier name was left over.
std::string slotOf(ASTNode& node) {
    SlotName slot;
    node.accept(slot);
    return slot.name;
}

// A node built for the table, with the children the walker must list, in order.
struct Row {
    std::unique_ptr<ASTNode> node;
    // Every child the walker must return, expression or not, in the exact order childrenOf has to
    // produce them.
    std::vector<ASTNode*> children;
    std::vector<ASTNode*> expressionSlots;  // the children held as plain expressions
};

// Hands out distinct leaves and remembers them as expected children.
class Builder {
public:
    // Addresses of every leaf handed out since the last row(), in creation order. A row's expected
    // order is therefore the order in which the builder calls run.
    std::vector<ASTNode*> expected;
    // Only the leaves made by expr(); statements, blocks and array literals go into expected
    // alone.
    std::vector<ASTNode*> expectedSlots;

    // Each expression leaf is a separate IdentifierNode object, so pointer comparison tells them
    // apart even though all are named "e".
    std::unique_ptr<ExprNode> expr() {
        std::unique_ptr<ExprNode> node = keep(std::make_unique<IdentifierNode>("e", 1, 1));
        expectedSlots.push_back(node.get());
        return node;
    }
    // An expression statement with a null expression, so as a leaf it adds no grandchildren to the
    // expected list.
    std::unique_ptr<StmtNode> stmt() { return keep(std::make_unique<ExprStmtNode>(nullptr)); }
    std::unique_ptr<BlockNode> block() { return keep(std::make_unique<BlockNode>()); }
    // Recorded as a child but not as an expression slot, so an array declaration's initializer
    // must appear in childrenOf and must not be handed out by forEachExpressionSlot.
    std::unique_ptr<ArrayDefNode> array() { return keep(std::make_unique<ArrayDefNode>(Exprs{})); }
    Exprs exprs(int count) {
        Exprs list;
        for (int i = 0; i < count; ++i) list.push_back(expr());
        return list;
    }
    template <typename T>
    std::unique_ptr<T> keep(std::unique_ptr<T> node) {
        expected.push_back(node.get());
        return node;
    }
    Row row(std::unique_ptr<ASTNode> node) {
        // Copies both lists into the row and then clears them, so each row sees only the leaves
        // created for its own node.
        Row r{std::move(node), expected, expectedSlots};
        expected.clear();
        expectedSlots.clear();
        return r;
    }
};

// Builds one node of each kind with every optional child filled in. Ownership of each leaf moves
// into its parent, while the row keeps only raw pointers for comparison.
std::vector<Row> everyKindWithEveryChild() {
    Builder b;
    std::vector<Row> rows;

    auto contract = std::make_unique<ContractNode>("C", 1, 1);
    // A contract's expected children are its libraries and then its members, in push order: L, M,
    // f, S.
    contract->libraries.push_back(b.keep(std::make_unique<LibraryNode>("L", 1, 1)));
    contract->libraries.push_back(b.keep(std::make_unique<LibraryNode>("M", 1, 1)));
    contract->members.push_back(b.keep(std::make_unique<FunctionNode>("f", 1, 1)));
    contract->members.push_back(b.keep(std::make_unique<StructDefNode>(
        "S", std::vector<std::pair<std::string, StructFieldType>>{}, 1, 1)));
    rows.push_back(b.row(std::move(contract)));

    auto function = std::make_unique<FunctionNode>("f", 1, 1);
    function->body = b.block();
    rows.push_back(b.row(std::move(function)));

    // Constructor parameters are plain data, not nodes, so the block is this row's only expected
    // child.
    rows.push_back(b.row(std::make_unique<ConstructorNode>(std::vector<ParameterInfo>{{"a", "int"}}, b.block())));
    // A struct field is plain data too, so this row expects no children at all.
    rows.push_back(b.row(std::make_unique<StructDefNode>(
        "S", std::vector<std::pair<std::string, StructFieldType>>{{"x", StructFieldType{}}}, 1, 1)));

    auto block = std::make_unique<BlockNode>();
    for (int i = 0; i < 3; ++i) block->statements.push_back(b.stmt());
    rows.push_back(b.row(std::move(block)));

    auto branch = std::make_unique<IfNode>(1, 1);
    // Filled in the order condition, then, else, which is the order the walker must list them.
    branch->condition = b.expr();
    branch->thenBranch = b.block();
    branch->elseBranch = b.block();
    rows.push_back(b.row(std::move(branch)));

    auto loop = std::make_unique<ForNode>(1, 1);
    loop->iterable = b.expr();
    loop->body = b.block();
    rows.push_back(b.row(std::move(loop)));

    {
        // The target and value are created in separate statements because the evaluation order of
        // arguments within one call is unspecified. Two b.expr() calls in the same constructor
        // call could record them in either order.
        auto target = b.expr();
        auto value = b.expr();
        rows.push_back(b.row(std::make_unique<AssignNode>(std::move(target), std::move(value), 1, 1)));
    }
    rows.push_back(b.row(std::make_unique<ExprStmtNode>(b.expr())));
    rows.push_back(b.row(std::make_unique<ReturnNode>(b.expr(), 1, 1, false)));
    rows.push_back(b.row(std::make_unique<VarDeclNode>("v", "int", 1, 1, b.expr())));
    {
        // The size is created before the initializer, so size must come first among the array
        // declaration's children.
        auto size = b.expr();
        auto initializer = b.array();
        rows.push_back(
            b.row(std::make_unique<ArrayDeclNode>("a", "int", 1, 1, std::move(size), std::move(initializer))));
    }
    rows.push_back(b.row(std::make_unique<ArrayDefNode>(b.exprs(3))));
    // The literal and identifier rows are leaves and expect an empty child list.
    rows.push_back(b.row(std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 1, 1)));
    rows.push_back(b.row(std::make_unique<IdentifierNode>("x", 1, 1)));
    // The callee is a name string, so only the two argument leaves are expected.
    rows.push_back(b.row(std::make_unique<CallNode>("f", b.exprs(2), 1, 1)));
    {
        // The object comes before the arguments. The name "m" is text and not a child.
        auto object = b.expr();
        auto arguments = b.exprs(2);
        rows.push_back(b.row(std::make_unique<MethodCallNode>(std::move(object), "m", std::move(arguments), 1, 1)));
    }
    {
        auto left = b.expr();
        auto right = b.expr();
        rows.push_back(b.row(std::make_unique<OpNode>("+", std::move(left), std::move(right), 1, 1)));
    }
    rows.push_back(b.row(std::make_unique<FieldAccessNode>(b.expr(), "x", 1, 1)));
    {
        auto base = b.expr();
        auto index = b.expr();
        rows.push_back(b.row(std::make_unique<IndexAccessNode>(std::move(base), std::move(index), 1, 1)));
    }
    rows.push_back(b.row(std::make_unique<BraceExprNode>(b.exprs(2), 1, 1)));
    // The target names are strings, so only the assigned value is a child.
    rows.push_back(b.row(std::make_unique<DestructureAssignNode>(std::vector<std::string>{"a", "b"}, b.expr(), 1, 1)));

    // The library goes last and has no visitor slot, so slotOf returns an empty name for it. Its
    // members are expected in push order.
    auto library = std::make_unique<LibraryNode>("L", 1, 1);
    library->members.push_back(b.keep(std::make_unique<FunctionNode>("g", 1, 1)));
    library->members.push_back(b.keep(std::make_unique<StructDefNode>(
        "T", std::vector<std::pair<std::string, StructFieldType>>{}, 1, 1)));
    rows.push_back(b.row(std::move(library)));
    return rows;
}

// A kind the walker has never heard of.
class UnknownNode : public ExprNode {
public:
    // Dispatches to no slot, so the walker cannot classify it and every entry point must throw
    // std::logic_error rather than treat it as childless.
    void accept(ASTVisitor&) override {}
};

}  // namespace

TEST(AstWalk, EveryKindListsItsChildrenInOrder) {
    std::set<std::string> slots;
    for (Row& row : everyKindWithEveryChild()) {
        const std::string slot = slotOf(*row.node);
        // The library row gets its label only for the trace. It is not counted among the slots.
        const std::string name = slot.empty() ? "LibraryNode" : slot;
        SCOPED_TRACE(name);
        if (!slot.empty()) slots.insert(slot);
        // The vectors are compared by pointer identity, so both the set of children and their
        // order must match exactly.
        EXPECT_EQ(ast_walk::childrenOf(*row.node), row.children);
    }
    // One row per visitor slot, plus the library, which has none.
    EXPECT_EQ(slots.size(), SlotName::kSlots);
}

// Null children, whether in single slots or inside lists, must not be returned. Only the count is
// compared here.
TEST(AstWalk, AbsentChildrenAreLeftOut) {
    struct Case {
        const char* name;
        std::unique_ptr<ASTNode> node;
        size_t children;
    };
    // The else branch is left null, so only the condition and the then-branch count, which gives
    // 2.
    auto branch = std::make_unique<IfNode>(1, 1);
    branch->condition = std::make_unique<IdentifierNode>("c", 1, 1);
    branch->thenBranch = std::make_unique<BlockNode>();
    auto call = std::make_unique<CallNode>("f", Exprs{}, 1, 1);
    call->arguments.push_back(nullptr);  // a hole in a list is skipped as well
    Case cases[] = {
        {"function without body", std::make_unique<FunctionNode>("f", 1, 1), 0},
        {"if without else", std::move(branch), 2},
        {"for without iterable and body", std::make_unique<ForNode>(1, 1), 0},
        {"unary minus", std::make_unique<OpNode>("-", nullptr, std::make_unique<IdentifierNode>("x", 1, 1), 1, 1), 1},
        {"declaration without initializer", std::make_unique<VarDeclNode>("v", "int", 1, 1, nullptr), 0},
        {"array declaration without size or literal",
         std::make_unique<ArrayDeclNode>("a", "int", 1, 1, nullptr, nullptr), 0},
        {"return without expression", std::make_unique<ReturnNode>(nullptr, 1, 1, true), 0},
        {"call with a null argument", std::move(call), 0},
        {"empty brace list", std::make_unique<BraceExprNode>(Exprs{}, 1, 1), 0},
    };
    // Each case names itself on failure, because the cases share one loop.
    for (Case& c : cases) EXPECT_EQ(ast_walk::childrenOf(*c.node).size(), c.children) << c.name;
}

// The unknown kind sits below a known ExprStmtNode in most checks, so a walk has to reach it as a
// child and throw there, rather than skip it.
TEST(AstWalk, AnUnknownKindIsRefusedNeverSkipped) {
    UnknownNode unknown;
    EXPECT_THROW(ast_walk::childrenOf(unknown), std::logic_error);

    auto statement = std::make_unique<ExprStmtNode>(std::make_unique<UnknownNode>());
    EXPECT_THROW(ast_walk::forEachNode(statement.get(), [](ASTNode&) {}), std::logic_error);
    // Applying even an empty source map walks the tree and so hits the unknown node.
    EXPECT_THROW(ast_source::applySourceMap(statement.get(), SourceMap{}), std::logic_error);
    EXPECT_THROW(ast_walk::forEachExpressionSlot(unknown, [](std::unique_ptr<ExprNode>&) {}), std::logic_error);
    EXPECT_THROW(ast_walk::forEachNodeWhere(statement.get(), [](ASTNode&) { return true; }), std::logic_error);
    EXPECT_THROW(ast_walk::anyNode(statement.get(), [](ASTNode&) { return false; }), std::logic_error);
    const ASTNode* readOnly = statement.get();
    // The const overload of anyNode must refuse the unknown kind just as the mutable one does.
    EXPECT_THROW(ast_walk::anyNode(readOnly, [](const ASTNode&) { return false; }), std::logic_error);
}

// Every expression slot is replaced by a fresh literal, and then childrenOf must return the
// replacements in the same positions as the originals.
TEST(AstWalk, EveryKindHandsOverItsExpressionSlotsForReplacement) {
    for (Row& row : everyKindWithEveryChild()) {
        const std::string slot = slotOf(*row.node);
        SCOPED_TRACE(slot.empty() ? "LibraryNode" : slot);
        std::vector<ASTNode*> handed;
        // A copy of the expected children, updated as replacements happen, so the final comparison
        // expects the new nodes.
        std::vector<ASTNode*> children = row.children;
        ast_walk::forEachExpressionSlot(*row.node, [&](std::unique_ptr<ExprNode>& child) {
            // Recorded before the slot is overwritten, so handed holds the original leaves and can
            // be compared with expressionSlots.
            handed.push_back(child.get());
            // Replaced through the slot, the new node is the child from then on.
            auto replacement = std::make_unique<LiteralNode>(kav::BytecodeType::Number, "7", 1, 1);
            // This must run before the move on the next line. After the move, replacement is null
            // and child already points at the new node.
            std::replace(children.begin(), children.end(), static_cast<ASTNode*>(child.get()),
                         static_cast<ASTNode*>(replacement.get()));
            child = std::move(replacement);
        });
        EXPECT_EQ(handed, row.expressionSlots);
        // Non-expression children, such as blocks and the array literal, keep their original
        // pointers in this comparison.
        EXPECT_EQ(ast_walk::childrenOf(*row.node), children);
    }
}

namespace {

// Identifiers are labelled by name, operators by operator text, and everything else by slot name.
// slotOf needs a non-const node, and SlotName only writes its own string.
std::string walkLabel(const ASTNode& node) {
    if (const auto* identifier = dynamic_cast<const IdentifierNode*>(&node)) return identifier->name;
    if (const auto* op = dynamic_cast<const OpNode*>(&node)) return op->op;
    return slotOf(const_cast<ASTNode&>(node));
}

// if c: Return a + -b, else: g(d)
std::unique_ptr<StmtNode> walkSample() {
    // A binary plus whose right operand is a unary minus with a null left side, so the minus
    // contributes only b to the walk.
    auto sum = std::make_unique<OpNode>(
        "+", std::make_unique<IdentifierNode>("a", 1, 1),
        std::make_unique<OpNode>("-", nullptr, std::make_unique<IdentifierNode>("b", 1, 1), 1, 1), 1, 1);
    auto thenBranch = std::make_unique<BlockNode>();
    thenBranch->statements.push_back(std::make_unique<ReturnNode>(std::move(sum), 1, 1, true));
    Exprs arguments;
    arguments.push_back(std::make_unique<IdentifierNode>("d", 1, 1));
    auto branch = std::make_unique<IfNode>(1, 1);
    branch->condition = std::make_unique<IdentifierNode>("c", 1, 1);
    branch->thenBranch = std::move(thenBranch);
    branch->elseBranch = std::make_unique<ExprStmtNode>(std::make_unique<CallNode>("g", std::move(arguments), 1, 1));
    return branch;
}

}  // namespace

TEST(AstWalk, AWalkLeavesOutWhatIsBelowARefusedNode) {
    struct Case {
        const char* name;
        const char* refused;  // the label of the nodes whose children are left out
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"nothing refused", "",
         {"IfNode", "c", "BlockNode", "ReturnNode", "+", "a", "-", "b", "ExprStmtNode", "CallNode", "d"}},
        {"operators", "+", {"IfNode", "c", "BlockNode", "ReturnNode", "+", "ExprStmtNode", "CallNode", "d"}},
        {"blocks", "BlockNode", {"IfNode", "c", "BlockNode", "ExprStmtNode", "CallNode", "d"}},
        {"the root", "IfNode", {"IfNode"}},
    };
    // Pre-order over this tree gives 11 nodes: IfNode, c, BlockNode, ReturnNode, +, a, -, b,
    // ExprStmtNode, CallNode, d.
    const std::unique_ptr<StmtNode> tree = walkSample();
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        // A false return keeps the node in the walk but drops its children. For example, refusing
        // "+" removes a, - and b while the else branch still runs.
        ast_walk::forEachNodeWhere(tree.get(), [&](ASTNode& node) {
            seen.push_back(walkLabel(node));
            // No label is empty, so the case with "" refuses nothing and sees all 11 nodes.
            return seen.back() != c.refused;
        });
        EXPECT_EQ(seen, c.seen) << c.name;
    }
}

TEST(AstWalk, AnySearchEndsAtTheFirstNodeFound) {
    struct Case {
        const char* wanted;
        bool found;
        size_t asked;  // nodes asked about, the one found included
    };
    // The asked counts follow the 11-node pre-order. The root is asked first, b is the 8th node, d
    // is the 11th, and a missing "z" asks all 11.
    const Case cases[] = {{"IfNode", true, 1}, {"b", true, 8}, {"d", true, 11}, {"z", false, 11}};
    const std::unique_ptr<StmtNode> tree = walkSample();
    for (const Case& c : cases) {
        size_t asked = 0;
        const bool found = ast_walk::anyNode(tree.get(), [&](ASTNode& node) {
            ++asked;
            return walkLabel(node) == c.wanted;
        });
        EXPECT_EQ(found, c.found) << c.wanted;
        EXPECT_EQ(asked, c.asked) << c.wanted;

        // The read-only form walks alike.
        const StmtNode* readOnly = tree.get();
        asked = 0;
        EXPECT_EQ(ast_walk::anyNode(readOnly,
                                    [&](const ASTNode& node) {
                                        ++asked;
                                        return walkLabel(node) == c.wanted;
                                    }),
                  c.found);
        EXPECT_EQ(asked, c.asked) << c.wanted;
    }
    // A null root returns false without calling the predicate, even though this predicate would
    // accept any node.
    EXPECT_FALSE(ast_walk::anyNode(static_cast<ASTNode*>(nullptr), [](ASTNode&) { return true; }));
}

TEST(AstWalk, WholeTreeParentsFirstInSourceOrderWithoutRecursion) {
    // (a + b) * -c, then a chain of 200 000 unary minus signs, far deeper than any call stack allows.
    auto product = std::make_unique<OpNode>(
        "*",
        std::make_unique<OpNode>("+", std::make_unique<IdentifierNode>("a", 1, 1),
                                 std::make_unique<IdentifierNode>("b", 1, 1), 1, 1),
        std::make_unique<OpNode>("-", nullptr, std::make_unique<IdentifierNode>("c", 1, 1), 1, 1), 1, 1);
    std::vector<std::string> order;
    // Expects parent before children and left before right. The unary minus's null left side adds
    // nothing between "-" and "c".
    ast_walk::forEachNode(product.get(), [&order](ASTNode& node) {
        auto* op = dynamic_cast<OpNode*>(&node);
        // The cast is valid here because this tree holds only operators and identifiers.
        order.push_back(op ? op->op : static_cast<IdentifierNode&>(node).name);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"*", "+", "a", "b", "-", "c"}));

    std::unique_ptr<ExprNode> deep = std::make_unique<IdentifierNode>("x", 1, 1);
    // Each pass wraps the previous tree as the right operand of a new unary minus, so the chain
    // ends up 200 000 operators over one identifier.
    for (int i = 0; i < 200000; ++i) deep = std::make_unique<OpNode>("-", nullptr, std::move(deep), 1, 1);
    size_t count = 0;
    ast_walk::forEachNode(deep.get(), [&count](ASTNode&) { ++count; });
    // 200 000 operators plus the identifier at the bottom make 200 001 nodes.
    EXPECT_EQ(count, 200001u);
    // A null root visits nothing, so the count stays at 200 001.
    ast_walk::forEachNode(nullptr, [&count](ASTNode&) { ++count; });
    EXPECT_EQ(count, 200001u);
    // Destroying that chain would recurse as deep; unlink it from the bottom first.
    while (auto* op = dynamic_cast<OpNode*>(deep.get())) {
        // The top operator's operand is moved out first, so the old top is destroyed with a null
        // right side and frees only itself. Each step destroys one node, with no recursive chain.
        std::unique_ptr<ExprNode> next = std::move(op->right);
        deep = std::move(next);
    }
}

TEST(AstWalk, VisitChildrenHandsEachChildToTheVisitor) {
    // The method name is text, so the object and the single literal argument are the only
    // children.
    auto call = std::make_unique<MethodCallNode>(std::make_unique<IdentifierNode>("o", 1, 1), "m", Exprs{}, 1, 1);
    call->arguments.push_back(std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 1, 1));
    // Overrides every slot, as SlotName does, but records only literals and identifiers, which are
    // the kinds of this call's children.
    class Recorder final : public ASTVisitor {
    public:
        std::vector<std::string> seen;
        void visit(ContractNode&) override {}
        void visit(FunctionNode&) override {}
        void visit(ConstructorNode&) override {}
        void visit(StructDefNode&) override {}
        void visit(BlockNode&) override {}
        void visit(IfNode&) override {}
        void visit(ForNode&) override {}
        void visit(AssignNode&) override {}
        void visit(ExprStmtNode&) override {}
        void visit(ReturnNode&) override {}
        void visit(VarDeclNode&) override {}
        void visit(ArrayDeclNode&) override {}
        void visit(ArrayDefNode&) override {}
        void visit(LiteralNode& n) override { seen.push_back("literal " + n.value); }
        void visit(IdentifierNode& n) override { seen.push_back("name " + n.name); }
        void visit(CallNode&) override {}
        void visit(MethodCallNode&) override {}
        void visit(OpNode&) override {}
        void visit(FieldAccessNode&) override {}
        void visit(IndexAccessNode&) override {}
        void visit(BraceExprNode&) override {}
        void visit(DestructureAssignNode&) override {}
    } recorder;
    ast_walk::visitChildren(*call, recorder);
    // visitChildren dispatches each child to the visitor's slot in walker order: the object first,
    // then the arguments.
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"name o", "literal 1"}));
}
