// Declarations: libraries, the contract, functions, the constructor, structs and type texts.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lexer/frontend_fixture.h"
#include "parser/parser.h"
#include "parser/tree_text.h"

using frontendtest::contains;
using frontendtest::lexTokens;
using frontendtest::TreeText;

namespace {

// reports() and logText() come from the FrontEndTest fixture and hold what the parser reported and
// logged. Tests that parse several sources clear ErrorManager between them.
class DeclarationParserTest : public frontendtest::FrontEndTest {
protected:
    std::shared_ptr<ContractNode> contract(const std::string& source) {
        // Lexes the whole source and parses it as one file, returning the contract root.
        Parser parser(lexTokens(source));
        return parser.parseContract();
    }
    // Returns the message of a std::runtime_error thrown while parsing, or an empty string if
    // parsing succeeds. Other exception types escape and fail the test.
    std::string thrownBy(const std::string& source) {
        try {
            contract(source);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
};

}  // namespace

TEST_F(DeclarationParserTest, EachDeclarationForm) {
    struct Case {
        const char* name;
        std::string source;
        std::string tree;
    };
    // The expected tree texts also pin down accepted forms: dotted library names, comments between
    // declarations, trailing commas, and a struct field list with no comma between entries. A
    // leading-zero size like [02] reads as 2. A duplicate field name is kept rather than refused.
    const Case cases[] = {
        {"two libraries then the contract, in source order",
         "Library A:\n    def f(x: int) -> int:\n        Return x\n\nLibrary B.c.d:\n    Struct P:\n        x: int\n"
         "    def _g():\n        return 1\n# between\nContract C:\n    def h():\n        Return 2\n",
         "(contract C (library A (def f(x:int) -> int (block (Return x)))) (library B.c.d (struct P x:int) (def _g() "
         "(block (return 1)))) (def h() (block (Return 2))))"},
        {"constructor with a trailing comma, function and struct members in order",
         "Contract C:\n    Struct S:\n        a: int\n    def __init__(a: int, b: hex20[2],):\n        x = a\n"
         "    def f(a: int[], b: sig):\n        Return a\n",
         "(contract C (struct S a:int) (init(a:int b:hex20[2]) (block (= x a))) (def f(a:int[] b:sig) (block (Return "
         "a))))"},
        {"constructor without parameters", "Contract C:\n    def __init__():\n        x = 1\n",
         "(contract C (init() (block (= x 1))))"},
        {"return types",
         "Contract C:\n    def a() -> {int, hex20[2]}:\n        Return 1\n    def b() -> {}:\n        Return 1\n"
         "    def c() -> int[4]:\n        Return 1\n    def d() -> bytes[]:\n        Return 1\n"
         "    def e() -> {int[]}:\n        Return 1\n",
         "(contract C (def a() -> {int, hex20[2]} (block (Return 1))) (def b() -> {} (block (Return 1))) (def c() -> "
         "int[4] (block (Return 1))) (def d() -> bytes[] (block (Return 1))) (def e() -> {int[]} (block (Return 1))))"},
        {"struct field shapes",
         "Contract C:\n    Struct S:\n        v: uint64[4]\n\n        h: hex20[4]\n        n: uint64\n"
         "        rec: {a: hex32, n: uint64[02]}\n        w: {a: hex1 b: hex2,}\n        a: int\n        a: int\n",
         "(contract C (struct S v:uint64[4]/8 h:hex20[4]/0 n:uint64 rec:__compound__{a:hex32:32:plain:0 "
         "n:uint64[2]:16:array:2} w:__compound__{a:hex1:1:plain:0 b:hex2:2:plain:0} a:int a:int))"},
        {"blank lines and comments around members",
         "\n# header\n\nContract C:\n\n    def f():\n        Return 1\n\n    # gap\n    def g():\n        Return 2\n\n",
         "(contract C (def f() (block (Return 1))) (def g() (block (Return 2))))"},
    };
    // Every case must parse without throwing, because contract() is not wrapped here.
    for (const Case& c : cases) {
        EXPECT_EQ(TreeText::of(contract(c.source).get()), c.tree) << c.name;
    }
    // None of the well-formed cases may report anything.
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(contains(logText(), "create A Library\n"));
    EXPECT_TRUE(contains(logText(), "create B.c.d Library\n"));
    EXPECT_TRUE(contains(logText(), "create C Contract\n"));
    EXPECT_TRUE(contains(logText(), "defining f fun\n"));
    // The constructor's parameter b is logged in the constructor wording only, never in the plain
    // function-parameter form.
    EXPECT_FALSE(contains(logText(), "Added parameter: b (hex20[2])\n"));
    EXPECT_TRUE(contains(logText(), "Added constructor parameter: b (hex20[2])\n"));
    EXPECT_TRUE(contains(logText(), "Added parameter: a (int[])\n"));
    // Log entries carry a debug tag naming the parser source file, which is matched up to the
    // colon so that the line number is free.
    EXPECT_TRUE(contains(logText(), "[DEBUG] [parser_declarations.cpp:")) << logText();
}

TEST_F(DeclarationParserTest, PositionsAndFlags) {
    auto root = contract(
        "Library lib.x:\n    def _h():\n        Return 1\nContract  C:\n    def __init__():\n        x = 1\n"
        "    Struct   S:\n        a: int\n    def _f():\n        Return 1\n");
    EXPECT_EQ(std::make_pair(root->line, root->column), std::make_pair(4, 11));
    ASSERT_EQ(root->libraries.size(), 1u);
    EXPECT_EQ(root->libraries[0]->name, "lib.x");
    // "Library " is 8 characters long, so the name lib.x starts at column 9.
    EXPECT_EQ(std::make_pair(root->libraries[0]->line, root->libraries[0]->column), std::make_pair(1, 9));
    auto* libraryFunction = dynamic_cast<FunctionNode*>(root->libraries[0]->members[0].get());
    ASSERT_NE(libraryFunction, nullptr);
    // A function declared inside a library still has fromLibrary false after parsing.
    EXPECT_FALSE(libraryFunction->fromLibrary);
    EXPECT_EQ(libraryFunction->name, "_h");
    ASSERT_EQ(root->members.size(), 3u);
    auto* constructor = dynamic_cast<ConstructorNode*>(root->members[0].get());
    ASSERT_NE(constructor, nullptr);
    // The constructor gets no source position and stays at 0, 0.
    EXPECT_EQ(std::make_pair(constructor->line, constructor->column), std::make_pair(0, 0));
    EXPECT_EQ(constructor->name, "__init__");
    auto* structure = dynamic_cast<StructDefNode*>(root->members[1].get());
    ASSERT_NE(structure, nullptr);
    // "    Struct   S" puts the name S at column 14: four spaces, six letters and three spaces
    // come before it.
    EXPECT_EQ(std::make_pair(structure->line, structure->column), std::make_pair(7, 14));
    auto* function = dynamic_cast<FunctionNode*>(root->members[2].get());
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(std::make_pair(function->line, function->column), std::make_pair(9, 9));
    EXPECT_EQ(function->name, "_f");
    EXPECT_FALSE(function->fromLibrary);
}

// Sources with no tokens other than blank lines and comments return a placeholder root at 1, 1 and
// one report, instead of throwing.
TEST_F(DeclarationParserTest, EmptySourceIsReportedAndNotThrown) {
    for (const char* source : {"", "\n\n", "# only a comment\n\n   # and another\n", "# no line break"}) {
        // Reports accumulate in the shared ErrorManager, so each source starts from a cleared one
        // to keep the count at exactly one.
        ErrorManager::getInstance().clear();
        std::shared_ptr<ContractNode> root;
        EXPECT_NO_THROW(root = contract(source)) << source;
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->name, "EmptyContract");
        EXPECT_EQ(std::make_pair(root->line, root->column), std::make_pair(1, 1));
        EXPECT_TRUE(root->members.empty());
        EXPECT_TRUE(root->libraries.empty());
        ASSERT_EQ(reports().size(), 1u) << source;
        EXPECT_EQ(reports()[0].message, "empty source file");
        EXPECT_EQ(reports()[0].suggestion, "Add a contract definition to the file");
        EXPECT_EQ(reports()[0].location.line, 1);
        EXPECT_EQ(reports()[0].location.column, 1);
    }
    EXPECT_TRUE(contains(logText(), "Syntax error at line 1, column 1 - empty source file\n"));
}

TEST_F(DeclarationParserTest, MalformedDeclarations) {
    // This hint accompanies every expected-token failure in the cases below.
    const std::string consumeHint = "Check the syntax around this location";
    struct Case {
        const char* name;
        std::string source;
        std::string message;
        std::string hint;
        int line, column;
        std::string thrown;  // "" when it equals the message
        bool logged;
    };
    // A shared colon and body line are appended to each def, so the only fault in each case is the
    // one named.
    const std::string body = ":\n        Return 1\n";
    // Each case throws the report message unless thrown is set. Only the compound-field case has a
    // different thrown text and no syntax-error log line.
    const Case cases[] = {
        {"a struct at the top level", "Struct S:\n    a: int\nContract C:\n    def f()" + body,
         "Expected 'Contract'! at line 1, column 1. Expected token: TOKEN_CONTRACT, but found: TOKEN_STRUCT ('Struct')",
         consumeHint, 1, 1, "", true},
        {"a second contract", "Contract C:\n    def f()" + body + "Contract D:\n    def g()" + body,
         "unexpected token after contract definition: 'Contract'",
         "A source file may contain libraries followed by one contract; remove trailing tokens", 4, 1, "", true},
        {"a statement among the members", "Contract C:\n    x = 1\n", "expected function or struct declaration, got 'x'",
         "Use 'def' to define a function or 'Struct' to define a structure", 2, 5, "", true},
        {"constructor with a return type", "Contract C:\n    def __init__() -> int" + body,
         "Expected ':' after constructor definition! at line 2, column 20. Expected token: TOKEN_COLON, but found: "
         "TOKEN_ARROW ('->')",
         consumeHint, 2, 20, "", true},
        {"missing comma between parameters", "Contract C:\n    def f(a: int b: int)" + body,
         "Expected ',' between parameters at line 2, column 18. Expected token: TOKEN_COMMA, but found: "
         "TOKEN_IDENTIFIER ('b')",
         consumeHint, 2, 18, "", true},
        {"parameter without type", "Contract C:\n    def f(a)" + body,
         "Expected ':' after parameter name - type is required at line 2, column 12. Expected token: TOKEN_COLON, but "
         "found: TOKEN_RPAREN (')')",
         consumeHint, 2, 12, "", true},
        {"function without colon", "Contract C:\n    def f()\n        Return 1\n",
         "Expected ':' after contract definition! at line 2, column 12. Expected token: TOKEN_COLON, but found: "
         "TOKEN_NEWLINE ('\\n')",
         consumeHint, 2, 12, "", true},
        {"trailing comma in a type list", "Contract C:\n    def f() -> {int,}" + body,
         "Expected type in brace type list at line 2, column 21. Expected token: TOKEN_TYPE, but found: TOKEN_RBRACE "
         "('}')",
         consumeHint, 2, 21, "", true},
        {"struct array without size", "Contract C:\n    Struct S:\n        a: int[]\n",
         "Expect array size at line 3, column 16. Expected token: TOKEN_NUMBER, but found: TOKEN_RBRACKET (']')",
         consumeHint, 3, 16, "", true},
        {"unsupported struct compound field", "Contract C:\n    Struct S:\n        r: {a: hex, b: hex20}\n",
         "Unsupported compound type field type: hex", "Only hex<N> and uint64[N] are supported", 3, 16,
         "Unsupported compound field type", false},
        {"missing contract name", "Contract:\n    def f()" + body,
         "Expected contract name! at line 1, column 9. Expected token: TOKEN_IDENTIFIER, but found: TOKEN_COLON (':')",
         consumeHint, 1, 9, "", true},
    };
    for (const Case& c : cases) {
        ErrorManager::getInstance().clear();
        // Each case must throw a std::runtime_error, or thrownBy returns an empty string and the
        // comparison fails.
        EXPECT_EQ(thrownBy(c.source), c.thrown.empty() ? c.message : c.thrown) << c.name;
        // Exactly one report is expected, so a fault must not also trigger follow-on reports.
        ASSERT_EQ(reports().size(), 1u) << c.name;
        EXPECT_EQ(reports()[0].category, ErrorCategory::Syntax) << c.name;
        EXPECT_EQ(reports()[0].message, c.message) << c.name;
        EXPECT_EQ(reports()[0].suggestion, c.hint) << c.name;
        EXPECT_EQ(reports()[0].location.line, c.line) << c.name;
        EXPECT_EQ(reports()[0].location.column, c.column) << c.name;
        const std::string logLine = "Syntax error at line " + std::to_string(c.line) + ", column " +
                                    std::to_string(c.column) + " - " + c.message + "\n";
        // The log line is built from the same line, column and message as the report, so its
        // presence checks all three at once.
        EXPECT_EQ(contains(logText(), logLine), c.logged) << c.name;
    }
}

TEST_F(DeclarationParserTest, LibraryErrorsLetParsingGoOn) {
    // The entry-point error is reported at main, the library then stops at "(", and the top level
    // fails on that token.
    EXPECT_EQ(thrownBy("Library a.b:\n    def main():\n        Return 1\nContract C:\n    def f():\n        Return 1\n"),
              "Expected 'Contract'! at line 2, column 13. Expected token: TOKEN_CONTRACT, but found: TOKEN_LPAREN "
              "('(')");
    // Two reports come from the library and the third from the thrown top-level failure.
    ASSERT_EQ(reports().size(), 3u);
    EXPECT_EQ(reports()[0].message, "library 'a.b' must not define '__init__' or 'main'");
    EXPECT_EQ(reports()[0].suggestion, "Move constructors and entry points into the user Contract");
    EXPECT_EQ(std::make_pair(reports()[0].location.line, reports()[0].location.column), std::make_pair(2, 9));
    EXPECT_EQ(reports()[1].message, "expected 'def' or 'Struct' inside Library 'a.b', got '('");
    EXPECT_EQ(reports()[1].suggestion, "Library blocks may only contain free functions and structs");
    EXPECT_EQ(std::make_pair(reports()[1].location.line, reports()[1].location.column), std::make_pair(2, 13));

    // Anything else inside a library ends the library where it stands.
    ErrorManager::getInstance().clear();
    EXPECT_EQ(thrownBy("Library L:\n    x = 1\nContract C:\n    def f():\n        Return 1\n"),
              "Expected 'Contract'! at line 2, column 5. Expected token: TOKEN_CONTRACT, but found: TOKEN_IDENTIFIER "
              "('x')");
    // One library report plus the thrown top-level failure gives 2.
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].message, "expected 'def' or 'Struct' inside Library 'L', got 'x'");
}

// A size no value can have is refused at the size, naming the limit: an array's elements are values
// of their own on the stack, uint64[N] is one value of N 8-byte elements, a hex width is a byte count.
TEST_F(DeclarationParserTest, SizesPastTheirLimitsFailAtTheSize) {
    // 31 250 elements is the largest array accepted for values that each take their own stack
    // entry.
    const std::string stack = "is too large: at most 31250 elements fit on the stack";
    // 536 870 911 times 8 bytes is 4 294 967 288, which fits within 4 294 967 295. One more
    // element gives 4 294 967 296, which does not.
    const std::string bytes = "is too large for uint64: at most 536870911 elements fit in one value of 4294967295 bytes";
    // 4 294 967 296 is one past the largest 32-bit count, 4 294 967 295.
    const std::string hexWidth = "hex width 4294967296 is too large: at most 4294967295 bytes";
    struct Case {
        const char* source;
        std::string message;
        int line;
        int column;
    };
    // The column points at the first digit of the size. In "        v: int[" the bracket is at
    // column 15, so the digits start at 16.
    const Case cases[] = {
        {"Contract C:\n    Struct S:\n        v: int[4294967296]\n", "array size 4294967296 " + stack, 3, 16},
        {"Contract C:\n    Struct S:\n        v: int[31251]\n", "array size 31251 " + stack, 3, 16},
        {"Contract C:\n    Struct S:\n        v: uint64[536870912]\n", "array size 536870912 " + bytes, 3, 19},
        {"Contract C:\n    Struct S:\n        r: {n: uint64[4294967296]}\n", "array size 4294967296 " + bytes, 3, 23},
        {"Contract C:\n    Struct S:\n        r: {n: uint64[600000000]}\n", "array size 600000000 " + bytes, 3, 23},
        {"Contract C:\n    Struct S:\n        r: {a: hex4294967297}\n",
         "hex width 4294967297 is too large: at most 4294967295 bytes", 3, 16},
        {"Contract C:\n    def f(xs: int[99999999999]):\n        Return 1\n", "array size 99999999999 " + stack, 2, 19},
        {"Contract C:\n    def f(u: uint64[99999999999]):\n        Return 1\n", "array size 99999999999 " + bytes, 2,
         21},
        {"Contract C:\n    def __init__(xs: int[31251]):\n        x = 1\n", "array size 31251 " + stack, 2, 26},
        {"Contract C:\n    def f() -> int[31251]:\n        Return 1\n", "array size 31251 " + stack, 2, 20},
        // A hexN width past 32 bits, as a parameter, a member, a field and a return type.
        {"Contract C:\n    def f(h: hex4294967296):\n        Return 1\n", hexWidth, 2, 14},
        {"Contract C:\n    def __init__(h: hex4294967296):\n        self.h = h\n", hexWidth, 2, 21},
        {"Contract C:\n    Struct S:\n        h: hex4294967296\n", hexWidth, 3, 12},
        {"Contract C:\n    def f() -> hex4294967296:\n        Return 1\n", hexWidth, 2, 16},
    };
    // Each source names itself in the trace because all cases share this loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ErrorManager::getInstance().clear();
        // Sizes wider than 32 bits, such as 99999999999, are reported with all their digits and
        // not truncated.
        EXPECT_EQ(thrownBy(c.source), c.message);
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].message, c.message);
        EXPECT_EQ(std::make_pair(reports()[0].location.line, reports()[0].location.column),
                  std::make_pair(c.line, c.column));
    }
    // The largest sizes that fit are kept exactly.
    ErrorManager::getInstance().clear();
    // The largest sizes that pass, one below each refused case, must be accepted without any
    // report.
    auto root = contract("Contract C:\n    Struct S:\n        v: uint64[536870911]\n        w: int[31250]\n");
    auto* structure = dynamic_cast<StructDefNode*>(root->members[0].get());
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(structure->fields[0].second.arraySize, 536870911u);
    // A uint64 element is 8 bytes, which is what the byte limit above is computed from.
    EXPECT_EQ(structure->fields[0].second.elementSize, 8u);
    EXPECT_EQ(structure->fields[1].second.arraySize, 31250u);
    EXPECT_TRUE(reports().empty());
}
