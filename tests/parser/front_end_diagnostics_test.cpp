// Every lexical and syntax diagnostic the front end can print, each triggered by a small source
// through the built compiler and checked byte for byte on standard error, colours included.
//
// Not in the table, because no source can reach them (a lexer-made token list closes every block
// before its end): "Unexpected end of input", "Unexpected end of input when peeking next token" and
// the parser's internal m_pos error. The parser's unit tests cover them on hand-made token lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

using testsupport::RunOptions;
using testsupport::runCompiler;
using testsupport::TempDir;

namespace {

// One expected diagnostic: its position, its message and its note text.
struct Report {
    // A 1-based line in main.ct. It is used both in the printed position and to pick the source
    // line echoed below it.
    int line;
    // A 1-based column counted from the start of the line, indentation included, so a statement
    // written by inBody starts at column 9.
    int column;
    std::string message;
    std::string hint;
    // The number of carets. It is 1 for most rows, the word's byte count for rejected identifiers,
    // and the span from else to if in the else-if rows.
    int length = 1;
};

struct Case {
    // Passed to SCOPED_TRACE, so a failing check names its row.
    const char* name;
    // Written verbatim to main.ct and read back by lineOf to echo the reported lines.
    std::string source;
    // Listed in print order; standard error has to begin with exactly these.
    std::vector<Report> reports;
};

// The note shared by every failed expectation built through expected().
const std::string kCheckSyntax = "Check the syntax around this location";
// The note for identifiers the lexer rejects, shared by the 12ab row and the non-ASCII row.
const std::string kIdentifierHint =
    "Identifiers must start with a letter or underscore, followed by letters, digits, or underscores";

// A failed expectation: "<what> at line L, column C. Expected token: E, but found: F ('lexeme')".
Report expected(int line, int column, const std::string& what, const std::string& kind, const std::string& found,
                const std::string& lexeme) {
    std::string text = what + " at line " + std::to_string(line) + ", column " + std::to_string(column) +
                       ". Expected token: " + kind + ", but found: " + found;
    // An empty lexeme drops the parenthesised tail, so the message ends at the found token's kind.
    if (!lexeme.empty()) text += " ('" + lexeme + "')";
    // Returns a report with the default length of one caret.
    return {line, column, text, kCheckSyntax};
}

// A function body: a contract with one function whose block holds these lines (from line 3).
std::string inBody(const std::string& lines) { return "Contract C:\n    def f(a: int):\n" + lines; }
// A contract whose body holds these lines (from line 2).
std::string inContract(const std::string& lines) { return "Contract C:\n" + lines; }

std::string lineOf(const std::string& source, int number) {
    size_t begin = 0;
    for (int i = 1; i < number; ++i) {
        // Each pass moves begin just past one more newline. Running out of newlines before the
        // requested line yields "".
        begin = source.find('\n', begin);
        if (begin == std::string::npos) return "";
        ++begin;
    }
    const size_t end = source.find('\n', begin);
    // The last line of a source with no final newline is taken to the end of the string.
    return source.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Rebuilds the compiler's standard error for these reports. Each report gets a red "main.ct:L:C:
// error:" line, the source line indented four spaces, a caret line, and a red note followed by a
// blank line. The summary comes last.
std::string printed(const std::string& source, const std::vector<Report>& reports) {
    // ANSI escape sequences: red opens the error and note texts and reset closes them, so the
    // comparison covers the colours too.
    const std::string red = "\x1b[31m";
    const std::string reset = "\x1b[0m";
    std::string out;
    for (const Report& r : reports) {
        // A column of 0 or less is left out of the position and gets no caret line.
        const std::string column = r.column > 0 ? ":" + std::to_string(r.column) : "";
        out += "main.ct:" + std::to_string(r.line) + column + ": " + red + "error: " + r.message + reset + "\n";
        // The echoed line is printed after four spaces whatever its own indentation.
        out += "    " + lineOf(source, r.line) + "\n";
        if (r.column > 0) {
            // The echoed text starts after four spaces, so column C sits at offset C + 3. For
            // column 1 that is four spaces, then length carets.
            out += std::string(static_cast<size_t>(r.column) + 3, ' ') +
                   std::string(static_cast<size_t>(r.length), '^') + "\n";
        }
        // The note ends with an extra newline, giving the blank line that separates reports.
        out += red + "note: " + r.hint + reset + "\n\n";
    }
    // The summary counts only the listed reports and zero warnings; runTable compares only the
    // part before it.
    return out + "\n=== Compilation Summary ===\nErrors: " + std::to_string(reports.size()) +
           "\nWarnings: 0\nCompilation failed.\n";
}

// In inBody("        Return a ..."), Return fills columns 9 to 14 and a is at 16, so the offending
// word in the first three rows starts at 18.
std::vector<Case> lexicalCases() {
    // The rejected words are underlined whole: 12ab takes 4 carets, and the two bytes above 127
    // take 2, so length counts bytes. In "        x = 1 \"abc" the quote is at column 15. Ten
    // spaces before the last Return put it at column 11, which matches neither the body's 8 nor
    // the if block's 12.
    return {
        {"a lone '!'", inBody("        Return a !\n"),
         {{3, 18, "unexpected character '!'",
           "Use the Not(...) built-in for logical negation, or use '!=' for inequality"}}},
        {"a word that is no identifier", inBody("        Return a 12ab\n"),
         {{3, 18, "invalid identifier '12ab'", kIdentifierHint, 4}}},
        {"a word with a byte above 127", inBody("        Return a \xc3\xa9\n"),
         {{3, 18, "invalid identifier '\xc3\xa9'",
           "Identifiers cannot contain non-ASCII characters. Use ASCII letters, digits, and underscores only", 2}}},
        // At its opening quote, whatever lines the literal took in after it.
        {"a string literal never closed", inBody("        x = 1 \"abc"),
         {{3, 15, "unterminated string literal", "Add closing quote (\") to terminate the string"}}},
        {"a dedent to no open level",
         inBody("        if a:\n            Return 1\n          Return 2\n"),
         {{5, 11, "inconsistent dedent level. Expected indentation to match a previous level, got 10 spaces",
           "Check your indentation levels and ensure they match previous indentation"}}},
    };
}

// Syntax errors reported without a throw: the parse goes on.
std::vector<Case> reportedCases() {
    // Positions: a source of only blank lines and comments is reported at 1:1. In "        x ="
    // the line end is at 12. In "        x = f(1)." it is at 18. In "    def main():", main is at
    // 9 and its "(" at 13. A library's stray x is at 2:5. Each library row then also fails the
    // top-level expectation of Contract at the same token.
    return {
        {"nothing but blank lines and comments", "\n# nothing here\n",
         {{1, 1, "empty source file", "Add a contract definition to the file"}}},
        {"no expression after '='", inBody("        x =\n"),
         {{3, 12, "unexpected token '\\n' in expression", "Check the expression syntax"}}},
        {"no name after the dot that follows a call", inBody("        x = f(1).\n"),
         {{3, 18, "expected identifier after '.'", "Add an identifier after the dot operator"}}},
        // The library's member loop goes on after the name, meets "(" and gives up; the top level
        // then expects the contract.
        {"a library defining main",
         "Library L:\n    def main():\n        Return 1\nContract C:\n    def f():\n        Return 1\n",
         {{2, 9, "library 'L' must not define '__init__' or 'main'",
           "Move constructors and entry points into the user Contract"},
          {2, 13, "expected 'def' or 'Struct' inside Library 'L', got '('",
           "Library blocks may only contain free functions and structs"},
          expected(2, 13, "Expected 'Contract'!", "TOKEN_CONTRACT", "TOKEN_LPAREN", "(")}},
        {"a library holding a statement", "Library L:\n    x = 1\nContract C:\n",
         {{2, 5, "expected 'def' or 'Struct' inside Library 'L', got 'x'",
           "Library blocks may only contain free functions and structs"},
          expected(2, 5, "Expected 'Contract'!", "TOKEN_CONTRACT", "TOKEN_IDENTIFIER", "x")}},
    };
}

// Shared by both else-if rows. With one space, "else if" is 7 carets; with the two spaces of the
// nested row, "else  if" is 8.
constexpr const char* kElseIf =
    "'else if' is not accepted: write 'else:' and put the 'if' on the next line, indented one level deeper";
// The note printed under kElseIf in both rows.
constexpr const char* kElseIfHint =
    "The nested if is a statement of the else block, with its own branches inside that block";

// Syntax errors found without consume, reported and thrown.
std::vector<Case> thrownCases() {
    // The statement is one level, so the thousandth minus sign is one too many.
    std::string deep = "        x = ";
    // "        x = " fills columns 1 to 12, so the 1001 signs sit at 13 to 1013, and the reported
    // column 1012 = 12 + 1000 is the thousandth sign.
    for (int i = 0; i < 1001; ++i) deep += "-";
    // Columns: the contract member x is at 2:5, and the second Contract at 4:1. In "        r: {a:
    // ...}", { is at 12, the field name at 13 and its type at 16, with uint64's [ at 22 and x at
    // 23. With int, the report lands on the } at 19. In "n: uint64[x]", x is at 19. In "v: int[3]
    // = 5", 5 is at 21. In "for i, j", i is at 13.
    return {
        {"a contract member that is no function or struct", inContract("    x = 1\n"),
         {{2, 5, "expected function or struct declaration, got 'x'",
           "Use 'def' to define a function or 'Struct' to define a structure"}}},
        {"a second contract", "Contract C:\n    def f():\n        Return 1\nContract D:\n",
         {{4, 1, "unexpected token after contract definition: 'Contract'",
           "A source file may contain libraries followed by one contract; remove trailing tokens"}}},
        {"a struct's compound field of an unsupported type", inContract("    Struct S:\n        r: {a: hex}\n"),
         {{3, 16, "Unsupported compound type field type: hex", "Only hex<N> and uint64[N] are supported"}}},
        // A chained condition is told what to write instead, wherever the if stands.
        {"else if", inBody("        if a:\n            Return 1\n        else if a:\n            Return 2\n"),
         {{5, 9, kElseIf, kElseIfHint, 7}}},
        {"else if inside an else",
         inBody("        if a:\n            Return 1\n        else:\n            if b:\n"
                "                Return 2\n            else  if a:\n                Return 3\n"),
         {{8, 13, kElseIf, kElseIfHint, 8}}},
        {"a compound declaration field without a name", inBody("        r: {5: hex20}\n"),
         {{3, 13, "Expected field name in compound type", "Compound type syntax: {field1:type1, field2:type2}"}}},
        {"a compound declaration field without a type", inBody("        r: {a: 5}\n"),
         {{3, 16, "Expected type after ':' in compound type field", "Supported types: hex<N>, uint64[N]"}}},
        {"a compound declaration uint64 field without its size", inBody("        r: {a: uint64[x]}\n"),
         {{3, 23, "Expected array size in uint64[N]", "Use syntax like: uint64[3]"}}},
        {"a compound declaration field of an unsupported type", inBody("        r: {a: int}\n"),
         {{3, 19, "Unsupported compound type field type: int", "Only hex<N> and uint64[N] are supported"}}},
        {"a uint64 declaration without its size", inBody("        n: uint64[x]\n"),
         {{3, 19, "Expect array size number after '[' for uint64 array-like declaration",
           "Use syntax like 'amount: uint64[6]'"}}},
        {"an array initialised without brackets", inBody("        v: int[3] = 5\n"),
         {{3, 21, "Array initialization must use [...] syntax", "Use square brackets for array literals"}}},
        {"two loop targets", inBody("        for i, j in Range(0, 3):\n            Return i\n"),
         {{3, 13, "Multiple loop targets are not supported yet",
           "Use a single identifier on the left side of the for clause"}}},
        {"an expression nested too deeply", inBody(deep + "1\n"),
         {{3, 1012, "expression nested too deeply",
           "Split the code into smaller functions or intermediate variables to reduce nesting"}}},
    };
}

// Every failed expectation of consume, one source per call site.
std::vector<Case> consumeCases() {
    // The kind name of a line end, the most common expected or found token in these rows.
    const std::string nl = "TOKEN_NEWLINE";
    // Columns: in "        x = (1 + 2", ( is at 13, 2 at 18 and the line end at 19. In "        if
    // a: Return 1", : is at 13 and Return at 15. In "Contract C", the line end is at 11. In "
    // def f", def is at 5 and f at 9. In "Library L", the line end is at 10.
    return {
        // Expressions.
        {"')' after a parenthesised expression", inBody("        x = (1 + 2\n"),
         {expected(3, 19, "Expected ')' after expression.", "TOKEN_RPAREN", nl, "\\n")}},
        {"')' after method arguments", inBody("        x = o.m(1 2)\n"),
         {expected(3, 19, "Expected ')' after method arguments.", "TOKEN_RPAREN", "TOKEN_NUMBER", "2")}},
        {"']' after an index", inBody("        x = a[1 2]\n"),
         {expected(3, 17, "Expected ']' after array index", "TOKEN_RBRACKET", "TOKEN_NUMBER", "2")}},
        {"')' after call arguments", inBody("        x = f(1 2)\n"),
         {expected(3, 17, "Expected ')' after function arguments.", "TOKEN_RPAREN", "TOKEN_NUMBER", "2")}},
        {"a name after '.'", inBody("        x = a.5\n"),
         {expected(3, 15, "Expect property name after '.'", "TOKEN_IDENTIFIER", "TOKEN_NUMBER", "5")}},
        {"']' closing an array literal", inBody("        x = [1 2]\n"),
         {expected(3, 16, "Expected ']' at end of array literal", "TOKEN_RBRACKET", "TOKEN_NUMBER", "2")}},
        {"'}' closing a brace list", inBody("        x = {a b}\n"),
         {expected(3, 16, "Expected '}' after brace expression elements", "TOKEN_RBRACE", "TOKEN_IDENTIFIER", "b")}},
        // Statements.
        {"the line end after an assignment", inBody("        x = 1 2\n"),
         {expected(3, 15, "Expect newline after assignment", nl, "TOKEN_NUMBER", "2")}},
        {"the line end after a place assignment", inBody("        a[0] = 1 2\n"),
         {expected(3, 18, "Expect newline after assignment", nl, "TOKEN_NUMBER", "2")}},
        {"the line end before a block", inBody("        if a: Return 1\n"),
         {expected(3, 15, "Expected newline before block start!", nl, "TOKEN_RETURN", "Return")}},
        {"the indent of a block", inBody("        if a:\n        Return 1\n"),
         {expected(4, 9, "Expected an indent to start a block.", "TOKEN_INDENT", "TOKEN_RETURN", "Return")}},
        {"the line end after a statement", inBody("        1 2\n"),
         {expected(3, 11, "Expect newline after statement", nl, "TOKEN_NUMBER", "2")}},
        {"the line end after an expression", inBody("        x: 5\n"),
         {expected(3, 10, "Expect newline after expression", nl, "TOKEN_COLON", ":")}},
        {"']' after a uint64 size", inBody("        n: uint64[3 4]\n"),
         {expected(3, 21, "Expected ']' after uint64 size", "TOKEN_RBRACKET", "TOKEN_NUMBER", "4")}},
        {"the line end after a declaration", inBody("        v: int = 1 2\n"),
         {expected(3, 20, "Expect newline after variable declaration", nl, "TOKEN_NUMBER", "2")}},
        {"']' after an array size", inBody("        v: int[3 4]\n"),
         {expected(3, 18, "Expected ']' after array size", "TOKEN_RBRACKET", "TOKEN_NUMBER", "4")}},
        {"the line end after an array declaration", inBody("        v: int[3] = [1] 2\n"),
         {expected(3, 25, "Expect newline after array declaration", nl, "TOKEN_NUMBER", "2")}},
        {"':' after a compound declaration field", inBody("        r: {a hex20}\n"),
         {expected(3, 15, "Expected ':' after field name", "TOKEN_COLON", "TOKEN_IDENTIFIER", "hex20")}},
        {"']' after a compound declaration uint64 size", inBody("        r: {a: uint64[3 4]}\n"),
         {expected(3, 25, "Expected ']' after array size", "TOKEN_RBRACKET", "TOKEN_NUMBER", "4")}},
        {"the line end after a compound declaration", inBody("        r: {a: hex20} 5\n"),
         {expected(3, 23, "Expect newline after compound type declaration", nl, "TOKEN_NUMBER", "5")}},
        {"':' after an if condition", inBody("        if a\n            Return 1\n"),
         {expected(3, 13, "Expected ':' after if condition.", "TOKEN_COLON", nl, "\\n")}},
        {"':' after else", inBody("        if a:\n            Return 1\n        else a:\n            Return 2\n"),
         {expected(5, 14, "Expected ':' after if condition.", "TOKEN_COLON", "TOKEN_IDENTIFIER", "a")}},
        {"a loop target", inBody("        for 5 in x:\n            Return 1\n"),
         {expected(3, 13, "Expected loop target identifier after 'for'", "TOKEN_IDENTIFIER", "TOKEN_NUMBER", "5")}},
        {"'in' after the loop target", inBody("        for i of x:\n            Return 1\n"),
         {expected(3, 15, "Expected 'in' in for statement", "TOKEN_IN", "TOKEN_IDENTIFIER", "of")}},
        {"':' after a for clause", inBody("        for i in x\n            Return 1\n"),
         {expected(3, 19, "Expected ':' after for clause", "TOKEN_COLON", nl, "\\n")}},
        {"a name in a destructuring", inBody("        {5} = f()\n"),
         {expected(3, 10, "Expected identifier in destructure assignment", "TOKEN_IDENTIFIER", "TOKEN_NUMBER",
                   "5")}},
        {"'}' after destructuring targets", inBody("        {p q} = f()\n"),
         {expected(3, 12, "Expected '}' after target list", "TOKEN_RBRACE", "TOKEN_IDENTIFIER", "q")}},
        {"'=' in a destructuring", inBody("        {p, q} f()\n"),
         {expected(3, 16, "Expected '=' in destructure assignment", "TOKEN_ASSIGN", "TOKEN_IDENTIFIER", "f")}},
        // The contract and libraries.
        {"the contract keyword", "Struct S:\n",
         {expected(1, 1, "Expected 'Contract'!", "TOKEN_CONTRACT", "TOKEN_STRUCT", "Struct")}},
        {"the contract's name", "Contract 5:\n",
         {expected(1, 10, "Expected contract name!", "TOKEN_IDENTIFIER", "TOKEN_NUMBER", "5")}},
        {"':' after the contract's name", "Contract C\n    def f():\n        Return 1\n",
         {expected(1, 11, "Expected ':' after contract definition!", "TOKEN_COLON", nl, "\\n")}},
        {"the contract's indent", "Contract C:\ndef f():\n",
         {expected(2, 1, "Expected 'indent'!", "TOKEN_INDENT", "TOKEN_DEF", "def")}},
        {"a library's name", "Library 5:\n",
         {expected(1, 9, "Expected library name!", "TOKEN_IDENTIFIER", "TOKEN_NUMBER", "5")}},
        {"a name after a dot of a library name", "Library a.5:\n",
         {expected(1, 11, "Expected identifier after '.' in library name!", "TOKEN_IDENTIFIER", "TOKEN_NUMBER",
                   "5")}},
        {"':' after a library's name", "Library L\n",
         {expected(1, 10, "Expected ':' after library name!", "TOKEN_COLON", nl, "\\n")}},
        {"a library's indent", "Library L:\nContract C:\n",
         {expected(2, 1, "Expected 'indent' after library header!", "TOKEN_INDENT", "TOKEN_CONTRACT", "Contract")}},
        // Functions and the constructor.
        {"a function's name", inContract("    def 5():\n"),
         {expected(2, 9, "Expected function name!", "TOKEN_IDENTIFIER", "TOKEN_NUMBER", "5")}},
        {"'(' after a function's name", inContract("    def f:\n"),
         {expected(2, 10, "Expected '(' after function name!", "TOKEN_LPAREN", "TOKEN_COLON", ":")}},
        {"a parameter's name", inContract("    def f(5):\n"),
         {expected(2, 11, "Expected parameter name", "TOKEN_IDENTIFIER", "TOKEN_NUMBER", "5")}},
        {"':' after a parameter's name", inContract("    def f(a):\n"),
         {expected(2, 12, "Expected ':' after parameter name - type is required", "TOKEN_COLON", "TOKEN_RPAREN",
                   ")")}},
        {"a parameter's type", inContract("    def f(a: 5):\n"),
         {expected(2, 14, "Expected parameter type after ':'", "TOKEN_TYPE", "TOKEN_NUMBER", "5")}},
        {"']' after a parameter's array size", inContract("    def f(a: int[3 x]):\n"),
         {expected(2, 20, "Expected ']' after array size in array type", "TOKEN_RBRACKET", "TOKEN_IDENTIFIER",
                   "x")}},
        {"']' after a parameter's '['", inContract("    def f(a: int[x]):\n"),
         {expected(2, 18, "Expected ']' after '[' in array type", "TOKEN_RBRACKET", "TOKEN_IDENTIFIER", "x")}},
        {"',' between parameters", inContract("    def f(a: int b: int):\n"),
         {expected(2, 18, "Expected ',' between parameters", "TOKEN_COMMA", "TOKEN_IDENTIFIER", "b")}},
        {"':' after a function's header", inContract("    def f() x\n"),
         {expected(2, 13, "Expected ':' after contract definition!", "TOKEN_COLON", "TOKEN_IDENTIFIER", "x")}},
        {"'(' after __init__", inContract("    def __init__:\n"),
         {expected(2, 17, "Expected '(' after constructor name!", "TOKEN_LPAREN", "TOKEN_COLON", ":")}},
        {"a constructor parameter's name", inContract("    def __init__(5):\n"),
         {expected(2, 18, "Expected parameter name", "TOKEN_IDENTIFIER", "TOKEN_NUMBER", "5")}},
        {"':' after a constructor parameter's name", inContract("    def __init__(a):\n"),
         {expected(2, 19, "Expected ':' after parameter name - type is required", "TOKEN_COLON", "TOKEN_RPAREN",
                   ")")}},
        {"a constructor parameter's type", inContract("    def __init__(a: 5):\n"),
         {expected(2, 21, "Expected parameter type", "TOKEN_TYPE", "TOKEN_NUMBER", "5")}},
        {"']' after a constructor parameter's array size", inContract("    def __init__(a: int[3 x]):\n"),
         {expected(2, 27, "Expected ']' after array size in array type", "TOKEN_RBRACKET", "TOKEN_IDENTIFIER",
                   "x")}},
        {"')' after constructor parameters", inContract("    def __init__(a: int b: int):\n"),
         {expected(2, 25, "Expected ')' after parameters!", "TOKEN_RPAREN", "TOKEN_IDENTIFIER", "b")}},
        {"':' after the constructor's header", inContract("    def __init__() -> int:\n"),
         {expected(2, 20, "Expected ':' after constructor definition!", "TOKEN_COLON", "TOKEN_ARROW", "->")}},
        {"a return type", inContract("    def f() -> 5:\n"),
         {expected(2, 16, "Expected return type", "TOKEN_TYPE", "TOKEN_NUMBER", "5")}},
        {"']' after a return type's array size", inContract("    def f() -> int[3 x]:\n"),
         {expected(2, 22, "Expected ']' after array size in return array type", "TOKEN_RBRACKET",
                   "TOKEN_IDENTIFIER", "x")}},
        {"']' after a return type's '['", inContract("    def f() -> int[x]:\n"),
         {expected(2, 20, "Expected ']' after '[' in return array type", "TOKEN_RBRACKET", "TOKEN_IDENTIFIER",
                   "x")}},
        {"a type in a brace type list", inContract("    def f() -> {5}:\n"),
         {expected(2, 17, "Expected type in brace type list", "TOKEN_TYPE", "TOKEN_NUMBER", "5")}},
        {"']' after a brace type list's array size", inContract("    def f() -> {int[3 x]}:\n"),
         {expected(2, 23, "Expected ']' after array size in array type", "TOKEN_RBRACKET", "TOKEN_IDENTIFIER",
                   "x")}},
        {"'}' after a brace type list", inContract("    def f() -> {int hex}:\n"),
         {expected(2, 21, "Expected '}' after type list", "TOKEN_RBRACE", "TOKEN_IDENTIFIER", "hex")}},
        // Structs.
        {"a struct's name", inContract("    Struct 5:\n"),
         {expected(2, 12, "Expect struct name", "TOKEN_IDENTIFIER", "TOKEN_NUMBER", "5")}},
        {"':' after a struct's name", inContract("    Struct S\n        a: int\n"),
         {expected(2, 13, "Expect ':' after struct name", "TOKEN_COLON", nl, "\\n")}},
        {"the line end after a struct's header", inContract("    Struct S: x\n"),
         {expected(2, 15, "Expect newline after ':'", nl, "TOKEN_TYPE", "x")}},
        {"a struct's indent", inContract("    Struct S:\n    def f():\n"),
         {expected(3, 5, "Expect indented block for struct fields", "TOKEN_INDENT", "TOKEN_DEF", "def")}},
        {"a struct field's name", inContract("    Struct S:\n        5: int\n"),
         {expected(3, 9, "Expect field name", "TOKEN_IDENTIFIER", "TOKEN_NUMBER", "5")}},
        {"':' after a struct field's name", inContract("    Struct S:\n        a int\n"),
         {expected(3, 11, "Expect ':' after field name", "TOKEN_COLON", "TOKEN_IDENTIFIER", "int")}},
        {"the line end after a struct field", inContract("    Struct S:\n        a: int 5\n"),
         {expected(3, 16, "Expect newline after field definition", nl, "TOKEN_NUMBER", "5")}},
        {"a struct compound field's name", inContract("    Struct S:\n        r: {5: hex20}\n"),
         {expected(3, 13, "Expected field name in compound type", "TOKEN_IDENTIFIER", "TOKEN_NUMBER", "5")}},
        {"':' after a struct compound field's name", inContract("    Struct S:\n        r: {a hex20}\n"),
         {expected(3, 15, "Expected ':' after field name", "TOKEN_COLON", "TOKEN_IDENTIFIER", "hex20")}},
        {"a struct compound field's type", inContract("    Struct S:\n        r: {a: 5}\n"),
         {expected(3, 16, "Expected type after ':' in compound type field", "TOKEN_TYPE", "TOKEN_NUMBER", "5")}},
        {"a struct compound uint64 field's size", inContract("    Struct S:\n        r: {a: uint64[x]}\n"),
         {expected(3, 23, "Expected array size in uint64[N]", "TOKEN_NUMBER", "TOKEN_IDENTIFIER", "x")}},
        {"']' after a struct compound uint64 field's size", inContract("    Struct S:\n        r: {a: uint64[3 4]}\n"),
         {expected(3, 25, "Expected ']' after array size", "TOKEN_RBRACKET", "TOKEN_NUMBER", "4")}},
        {"a struct field's type", inContract("    Struct S:\n        a: 5\n"),
         {expected(3, 12, "Expect field type", "TOKEN_TYPE", "TOKEN_NUMBER", "5")}},
        {"a struct field's array size", inContract("    Struct S:\n        a: int[x]\n"),
         {expected(3, 16, "Expect array size", "TOKEN_NUMBER", "TOKEN_IDENTIFIER", "x")}},
        {"']' after a struct field's array size", inContract("    Struct S:\n        a: int[3 4]\n"),
         {expected(3, 18, "Expect ']' after array size", "TOKEN_RBRACKET", "TOKEN_NUMBER", "4")}},
    };
}

// Runs the compiler once per row on a single-file project, then checks exit status, standard
// output and the start and end of standard error.
void runTable(const std::vector<Case>& cases) {
    RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    // The rows run the compiler a few at a time; their checks follow in the table's order.
    std::vector<testsupport::RunResult> results(cases.size());
    // Each task uses its own TempDir and fills only results[i], so rows share no files and the
    // loop below reads them in table order.
    testsupport::runConcurrently(cases.size(), [&](size_t i) {
        TempDir dir;
        dir.write("main.ct", cases[i].source);
        // main.ct is the only argument, matching the "main.ct:" prefix that printed() builds.
        results[i] = runCompiler(dir.path(), {"main.ct"}, options);
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto& r = results[i];
        SCOPED_TRACE(c.name);
        // A diagnosed source exits with status 1 and prints nothing on standard output.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The front end's reports come first, byte for byte; the analyses that run after the parser
        // may add reports of their own on these deliberately broken sources before the summary.
        const std::string full = printed(c.source, c.reports);
        // find gives the offset of the newline before the summary, so front holds every report
        // with its trailing blank line.
        const std::string front = full.substr(0, full.find("\n=== Compilation Summary ==="));
        // substr clamps when err is shorter than front, so a short output fails the equality
        // instead of throwing.
        EXPECT_EQ(r.err.substr(0, front.size()), front);
        const std::string last = "Compilation failed.\n";
        // Only the closing line is compared, so the summary's Errors count may be larger than the
        // table's report count.
        EXPECT_TRUE(r.err.size() >= last.size() && r.err.compare(r.err.size() - last.size(), last.size(), last) == 0)
            << r.err;
    }
}

}  // namespace

// Each table runs as one test, with its rows told apart by SCOPED_TRACE.
TEST(FrontEndDiagnostics, LexicalErrors) { runTable(lexicalCases()); }

TEST(FrontEndDiagnostics, SyntaxErrorsThatLetTheParseGoOn) { runTable(reportedCases()); }

// These rows each print one report, because the parse stops at the throw.
TEST(FrontEndDiagnostics, SyntaxErrorsFoundWithoutConsume) { runTable(thrownCases()); }

// Every row here is built with expected(), one row per consume call site.
TEST(FrontEndDiagnostics, EveryFailedExpectation) { runTable(consumeCases()); }
