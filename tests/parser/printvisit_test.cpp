// The tree printer's raw DEBUG dump, piece by piece, and its silence above DEBUG.

#include "parser/printvisit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "lexer/frontend_fixture.h"
#include "parser/parser.h"
#include "parser/tree_text.h"

using frontendtest::lexTokens;

namespace {

// The printer writes through the logger, so a dump is whatever the log gained while accept ran.
// Measuring by offset keeps earlier log text out of each result.
class PrintVisitorTest : public frontendtest::FrontEndTest {
protected:
    // The dump of a parsed source, as the log holds it.
    std::string dumpOf(const std::string& source) {
        // The parser is used directly, without the passes, so these dumps exercise the printer
        // alone.
        Parser parser(lexTokens(source));
        auto root = parser.parseContract();
        return dump(*root);
    }
    std::string dump(ASTNode& node) {
        const size_t before = logText().size();
        PrintVisitor printer;
        node.accept(printer);
        return logText().substr(before);
    }
};

std::unique_ptr<ExprNode> id(const char* name) { return std::make_unique<IdentifierNode>(name, 1, 1); }

}  // namespace

// Each level of nesting adds one space. The declaration line ends in " = " with its initializer on
// the following lines, and each operand sits one level below its LHS: or RHS: header.
TEST_F(PrintVisitorTest, TheTwelveLineExample) {
    EXPECT_EQ(dumpOf("Contract C:\n    def f(a: int):\n        x: int = a + 1\n        Return x\n"),
              "ContractNode:C\n"
              " FunctionNode:f(a:int)\n"
              "  BlockNode {\n"
              "   VarDeclNode: x:int = \n"
              "    OpNode: +\n"
              "     LHS:\n"
              "      IdentifierNode: a\n"
              "     RHS:\n"
              "      LiteralNode: Number = 1\n"
              "   ReturnNode:\n"
              "    IdentifierNode: x\n"
              "  }\n");
}

// The same fixture is used by the end-to-end dump test, so the two tests pin one expected text.
TEST_F(PrintVisitorTest, EveryNodeKindAsTheFixtureShowsIt) {
    const std::string dir = std::string(OSTREL_FIXTURES_DIR) + "/frontend/dump/";
    EXPECT_EQ(dumpOf(testsupport::readFile(dir + "main.ct")), testsupport::readFile(dir + "expected.dump"));
}

TEST_F(PrintVisitorTest, PiecesTheParserNeverMakes) {
    struct Case {
        const char* name;
        std::unique_ptr<ASTNode> node;
        std::string dump;
    };
    // A null expression is printed as "(null)" at the return's own indentation, both inside a
    // block and at the top level.
    auto returnWithout = std::make_unique<ReturnNode>(nullptr, 1, 1, false);
    auto block = std::make_unique<BlockNode>();
    block->statements.push_back(std::make_unique<ReturnNode>(nullptr, 1, 1, true));
    auto method = std::make_unique<MethodCallNode>(id("x"), "Clone", std::vector<std::unique_ptr<ExprNode>>{}, 1, 1);
    auto function = std::make_unique<FunctionNode>("f", 1, 1);
    auto contract = std::make_unique<ContractNode>("Empty", 1, 1);
    contract->libraries.push_back(std::make_unique<LibraryNode>("L", 1, 1));
    Case cases[] = {
        {"return without expression at its own indentation", std::move(block),
         "BlockNode {\n ReturnNode:\n (null)\n}\n"},
        {"top-level return without expression", std::move(returnWithout), "ReturnNode:\n(null)\n"},
        {"boolean kind", std::make_unique<LiteralNode>(kav::BytecodeType::Boolean, "1", 1, 1),
         "LiteralNode: Boolean = 1\n"},
        {"any other kind", std::make_unique<LiteralNode>(kav::BytecodeType::Sha256, "ab", 1, 1),
         "LiteralNode: Other = ab\n"},
        {"method call without arguments", std::move(method), "MethodCallNode: Clone(\n Object:\n  IdentifierNode: x\n)\n"},
        {"function without parameters or body", std::move(function), "FunctionNode:f()\n"},
        {"libraries are never printed", std::move(contract), "ContractNode:Empty\n"},
        {"empty brace list", std::make_unique<BraceExprNode>(std::vector<std::unique_ptr<ExprNode>>{}, 1, 1),
         "BraceExprNode: {}\n"},
        {"declaration without initializer", std::make_unique<VarDeclNode>("v", "hex20", 1, 1, nullptr),
         "VarDeclNode: v:hex20\n"},
        {"empty destructuring", std::make_unique<DestructureAssignNode>(std::vector<std::string>{}, id("v"), 1, 1),
         "DestructureAssignNode: {} = \n IdentifierNode: v\n"},
    };
    // Each node is dumped separately by log offset, so no case sees another's output.
    for (Case& c : cases) EXPECT_EQ(dump(*c.node), c.dump) << c.name;
}

TEST_F(PrintVisitorTest, RawLinesWithoutPrefixesOnTheConsoleAndInTheFile) {
    // The third argument set to true echoes log lines to standard output, where they are captured.
    // The second Initialize call below sets it back to false.
    Logger::GetInstance().Initialize(LogLevel::DEBUG, "", true, 0, 0, 0, 0, false);
    testing::internal::CaptureStdout();
    // With a null left operand the OpNode prints only its RHS branch.
    auto node = std::make_unique<ExprStmtNode>(std::make_unique<OpNode>("-", nullptr, id("y"), 1, 1));
    PrintVisitor printer;
    node->accept(printer);
    const std::string out = testing::internal::GetCapturedStdout();
    Logger::GetInstance().Initialize(LogLevel::DEBUG, "", false, 0, 0, 0, 0, false);
    EXPECT_EQ(out, "ExprStmtNode:\n OpNode: -\n  RHS:\n   IdentifierNode: y\n");
    // A find result of 0 means the log begins with these exact lines, so no prefix is written in
    // front of dump lines in the file either.
    EXPECT_EQ(logText().find("ExprStmtNode:\n OpNode: -\n  RHS:\n   IdentifierNode: y\n"), 0u);
}

TEST_F(PrintVisitorTest, EachLineIsOneWrite) {
    // The console echo flushes once per log write; count the flushes.
    class CountingBuffer : public std::stringbuf {
    public:
        // The number of sync calls made on the buffer, which is one per flush.
        int flushes = 0;

    protected:
        int sync() override {
            ++flushes;
            return std::stringbuf::sync();
        }
    } counted;
    // The 200 additions make a left-leaning chain of 200 OpNodes. The destructuring line that
    // follows adds a call, a list and a brace list, so long and varied output is all counted.
    std::string source = "Contract C:\n    def f(a: int):\n        x = a";
    for (int i = 0; i < 200; ++i) source += " + " + std::to_string(i);
    Parser parser(lexTokens(source + "\n        {p, q} = g(a, [1, 2], {a})\n"));
    auto root = parser.parseContract();
    Logger::GetInstance().Initialize(LogLevel::DEBUG, "", true, 0, 0, 0, 0, false);
    // Standard output is redirected into the counting buffer and restored before any assertion, so
    // test output goes to the real console.
    std::streambuf* saved = std::cout.rdbuf(&counted);
    {
        // The printer lives in its own scope, so anything it writes when destroyed still lands in
        // the counted buffer.
        PrintVisitor printer;
        root->accept(printer);
    }
    std::cout.rdbuf(saved);
    Logger::GetInstance().Initialize(LogLevel::DEBUG, "", false, 0, 0, 0, 0, false);
    const std::string out = counted.str();
    // One flush per newline means every line reached the console as its own write.
    EXPECT_EQ(counted.flushes, std::count(out.begin(), out.end(), '\n'));
    const std::string head =
        "ContractNode:C\n FunctionNode:f(a:int)\n  BlockNode {\n   AssignNode:    IdentifierNode: x\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    // The deepest operand of the left-leaning sum stands 2 + 2 * 200 levels in.
    EXPECT_NE(out.find("\n" + std::string(404, ' ') + "IdentifierNode: a\n"), std::string::npos);
    // The output ends with the function block's closing brace, two levels in.
    EXPECT_EQ(out.substr(out.size() - 4), "  }\n");
}

TEST_F(PrintVisitorTest, NothingAboveDebug) {
    Logger::GetInstance().SetLogLevel(LogLevel::INFO);
    // At INFO the printer adds nothing to the log.
    EXPECT_EQ(dumpOf("Contract C:\n    def f():\n        Return 1\n"), "");
}
