// The declaration layer of the parser and its entry point: libraries, the contract, functions,
// the constructor, structs and type annotations.

#include <stdexcept>

#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "parser/parser.h"

namespace {

// True only for an identifier token whose text equals name. A keyword spelled the same way never
// matches, because the token type is checked first.
bool isNamed(const Token& token, const char* name) { return token.type == TOKEN_IDENTIFIER && token.lexeme == name; }

}  // namespace

// Reads zero or more Library blocks, then one Contract header and its indented body, then allows
// only blank lines before the end of input. The library list is attached to the contract only
// after the body and the trailing-token check are done.
std::shared_ptr<ContractNode> Parser::parseContract() {
    skipNewlines();
    if (isAtEnd()) {
        // Reported but not thrown: the later passes still run over an empty contract.
        LOG_ERROR("Syntax error at line 1, column 1 - empty source file");
        ErrorManager::getInstance().syntaxError("empty source file", SourceLocation("", 1, 1, 1),
                                                "Add a contract definition to the file");
        auto empty = std::make_shared<ContractNode>("EmptyContract", 1, 1);
        stampNode(*empty);
        return empty;
    }

    std::vector<std::unique_ptr<LibraryNode>> libraries;
    // Libraries must all come before the Contract keyword. A Library written after the contract
    // body is reported as a trailing token.
    while (check(TOKEN_LIBRARY)) {
        libraries.push_back(parseLibrary());
        skipNewlines();
    }

    consume(TOKEN_CONTRACT, "Expected 'Contract'!");
    const Token name = consume(TOKEN_IDENTIFIER, "Expected contract name!");
    auto contract = std::make_shared<ContractNode>(name.lexeme, name.line, name.column);
    stampNode(*contract);
    LOG_DEBUG("create ", name.lexeme, " Contract");

    consume(TOKEN_COLON, "Expected ':' after contract definition!");
    skipNewlines();
    consume(TOKEN_INDENT, "Expected 'indent'!");

    // The lexer closes every indentation level before the end of input, so the body's dedent is
    // always there: the loop ends only on it.
    while (!check(TOKEN_DEDENT)) {
        if (match(TOKEN_NEWLINE)) continue;
        if (check(TOKEN_DEF)) {
            // The token after "def" picks the parser. Only an identifier spelled "__init__" makes
            // a constructor, and parseConstructor itself steps over both "def" and that name.
            if (isNamed(peekNext(), "__init__")) {
                contract->members.push_back(parseConstructor());
            } else {
                contract->members.push_back(parseFunction());
            }
            // back() is the member pushed just above, so each function, constructor or struct is
            // stamped once, right after it is added.
            stampMember(contract->members.back().get());
        } else if (check(TOKEN_STRUCT)) {
            contract->members.push_back(parseStruct());
            stampMember(contract->members.back().get());
        } else {
            // The token is not consumed on this path; the message quotes its text as written.
            const Token& offending = cursorToken();
            failLogged(offending, "expected function or struct declaration, got '" + offending.lexeme + "'",
                       "Use 'def' to define a function or 'Struct' to define a structure");
        }
    }

    advance();  // the body's dedent
    skipNewlines();
    // A second Contract, or any token left after the body's dedent and blank lines, lands here.
    if (!isAtEnd()) {
        const Token& offending = cursorToken();
        failLogged(offending, "unexpected token after contract definition: '" + offending.lexeme + "'",
                   "A source file may contain libraries followed by one contract; remove trailing tokens");
    }
    contract->libraries = std::move(libraries);
    return contract;
}

// Called on "Library"; functions and structs are called on "def" and "Struct" likewise.
std::unique_ptr<LibraryNode> Parser::parseLibrary() {
    // Steps over "Library". A dotted name is joined back into one string: the tokens a . b . c
    // give "a.b.c". The node takes the position of the first part.
    advance();
    const Token first = consume(TOKEN_IDENTIFIER, "Expected library name!");
    std::string name = first.lexeme;
    while (check(TOKEN_DOT)) {
        advance();
        name += "." + consume(TOKEN_IDENTIFIER, "Expected identifier after '.' in library name!").lexeme;
    }
    auto library = std::make_unique<LibraryNode>(name, first.line, first.column);
    stampNode(*library);
    LOG_DEBUG("create ", name, " Library");

    consume(TOKEN_COLON, "Expected ':' after library name!");
    skipNewlines();
    consume(TOKEN_INDENT, "Expected 'indent' after library header!");

    ErrorManager& errors = ErrorManager::getInstance();
    // The loop has two ways out. On the block's dedent it consumes the dedent and returns. On any
    // other unexpected token it returns without consuming it, so the caller meets that token next.
    for (;;) {
        skipNewlines();
        const Token token = current();
        if (token.type == TOKEN_DEDENT) {
            advance();
            return library;
        }
        if (token.type == TOKEN_DEF) {
            const Token member = peekNext();
            // Only these two names are rejected. Any other function name is parsed in full by
            // parseFunction.
            if (isNamed(member, "__init__") || isNamed(member, "main")) {
                // Reported, then stepped over; the member loop goes on after the name.
                errors.syntaxError("library '" + name + "' must not define '__init__' or 'main'",
                                   SourceLocation("", member.line, member.column, 1),
                                   "Move constructors and entry points into the user Contract");
                advance();
                advance();
                continue;
            }
            library->members.push_back(parseFunction());
            stampMember(library->members.back().get());
        } else if (token.type == TOKEN_STRUCT) {
            library->members.push_back(parseStruct());
            stampMember(library->members.back().get());
        } else {
            // The offending token stays unread. parseContract then expects either another Library
            // or the Contract keyword at that token.
            reportSyntax("expected 'def' or 'Struct' inside Library '" + name + "', got '" + token.lexeme + "'",
                         SourceLocation("", token.line, token.column, 1),
                         "Library blocks may only contain free functions and structs");
            return library;
        }
    }
}

// Returns "" when no "[" follows, "[N]" with N as written for a numeric size, and "[]" for empty
// brackets. For example, "[4]" gives "[4]". sizeToken is filled only in the numeric case;
// otherwise the caller's token keeps its default value.
std::string Parser::parseArraySuffix(const std::string& elementType, const std::string& sizeMessage,
                                     const std::string& emptyMessage, Token* sizeToken) {
    if (!check(TOKEN_LBRACKET)) return "";
    advance();
    if (check(TOKEN_NUMBER)) {
        // Called with the element type for its checks on the size token; its return value is not
        // used here.
        arraySize(current(), elementType);
        // The size token is copied before advance() moves the cursor past it.
        if (sizeToken != nullptr) *sizeToken = current();
        const std::string size = current().lexeme;
        advance();
        consume(TOKEN_RBRACKET, sizeMessage);
        return "[" + size + "]";
    }
    consume(TOKEN_RBRACKET, emptyMessage);
    return "[]";
}

std::unique_ptr<FunctionNode> Parser::parseFunction() {
    // Steps over "def". The name, "(", parameters, ")", an optional "-> type" and ":" must follow,
    // then a block on the next line.
    advance();
    const Token name = consume(TOKEN_IDENTIFIER, "Expected function name!");
    auto function = std::make_unique<FunctionNode>(name.lexeme, name.line, name.column);
    LOG_DEBUG("defining ", name.lexeme, " fun");
    consume(TOKEN_LPAREN, "Expected '(' after function name!");

    while (!check(TOKEN_RPAREN)) {
        const Token parameter = consume(TOKEN_IDENTIFIER, "Expected parameter name");
        consume(TOKEN_COLON, "Expected ':' after parameter name - type is required");
        std::string type = typeWord("Expected parameter type after ':'").lexeme;
        // A default token. Its line and column become the parameter's size position, so a
        // parameter without a numeric array size keeps the default position.
        Token size;
        type += parseArraySuffix(type, "Expected ']' after array size in array type",
                                 "Expected ']' after '[' in array type", &size);
        function->parameters.push_back({parameter.lexeme, type, size.line, size.column});
        LOG_DEBUG("Added parameter: ", parameter.lexeme, " (", type, ")");
        // A comma is demanded only when ")" does not follow. The comma is then consumed before the
        // loop test, so a trailing comma as in "(a: uint64,)" is accepted.
        if (!check(TOKEN_RPAREN)) consume(TOKEN_COMMA, "Expected ',' between parameters");
    }
    advance();  // ")", the only way out of the loop

    // The return type is optional; without "->" the function keeps whatever returnType
    // FunctionNode starts with.
    if (check(TOKEN_ARROW)) {
        advance();
        function->returnType = parseReturnType();
    }
    consume(TOKEN_COLON, "Expected ':' after contract definition!");
    function->body = parseBlock();
    return function;
}

// Called on "def" followed by the name __init__.
std::unique_ptr<ConstructorNode> Parser::parseConstructor() {
    // Steps over "def" and "__init__". The node stores no name, and no "->" return type is read,
    // so an arrow after ")" fails the ':' check.
    advance();
    advance();
    consume(TOKEN_LPAREN, "Expected '(' after constructor name!");

    std::vector<ParameterInfo> parameters;
    while (!check(TOKEN_RPAREN)) {
        const Token parameter = consume(TOKEN_IDENTIFIER, "Expected parameter name");
        consume(TOKEN_COLON, "Expected ':' after parameter name - type is required");
        std::string type = typeWord("Expected parameter type").lexeme;
        Token size;
        type += parseArraySuffix(type, "Expected ']' after array size in array type",
                                 "Expected ']' after '[' in array type", &size);
        parameters.push_back({parameter.lexeme, type, size.line, size.column});
        LOG_DEBUG("Added constructor parameter: ", parameter.lexeme, " (", type, ")");
        if (!check(TOKEN_COMMA)) break;
        advance();
    }
    consume(TOKEN_RPAREN, "Expected ')' after parameters!");
    consume(TOKEN_COLON, "Expected ':' after constructor definition!");
    std::unique_ptr<BlockNode> body = parseBlock();
    return std::make_unique<ConstructorNode>(std::move(parameters), std::move(body));
}

std::string Parser::parseReturnType() {
    // A return type is either a brace list such as "{uint64, uint64[2]}" or one type word with an
    // optional array suffix. No size token is asked for, so the size's position is not kept.
    if (check(TOKEN_LBRACE)) return parseBraceTypeList();
    std::string type = typeWord("Expected return type").lexeme;
    type += parseArraySuffix(type, "Expected ']' after array size in return array type",
                             "Expected ']' after '[' in return array type");
    return type;
}

// Called on "{".
std::string Parser::parseBraceTypeList() {
    // Rebuilds the list as text. "{ uint64[2] , uint64 }" becomes "{uint64[2], uint64}", and "{}"
    // stays "{}". After a comma another type word is required, so a trailing comma fails.
    advance();
    std::string text = "{";
    if (!check(TOKEN_RBRACE)) {
        for (;;) {
            const std::string element = typeWord("Expected type in brace type list").lexeme;
            text += element;
            text += parseArraySuffix(element, "Expected ']' after array size in array type",
                                     "Expected ']' after '[' in array type");
            if (!check(TOKEN_COMMA)) break;
            advance();
            text += ", ";
        }
    }
    consume(TOKEN_RBRACE, "Expected '}' after type list");
    return text + "}";
}

std::unique_ptr<StructDefNode> Parser::parseStruct() {
    // Steps over "Struct". The ':' must be followed directly by a line end and an indent. Each
    // field is "name: type" on its own line, and blank lines between fields are skipped.
    advance();
    const Token name = consume(TOKEN_IDENTIFIER, "Expect struct name");
    consume(TOKEN_COLON, "Expect ':' after struct name");
    consume(TOKEN_NEWLINE, "Expect newline after ':'");
    consume(TOKEN_INDENT, "Expect indented block for struct fields");

    // Fields never take a dedent, and the lexer closes the block before the end of input: the loop
    // ends only on the block's dedent.
    std::vector<std::pair<std::string, StructFieldType>> fields;
    for (;;) {
        skipNewlines();
        if (check(TOKEN_DEDENT)) break;
        const Token field = consume(TOKEN_IDENTIFIER, "Expect field name");
        consume(TOKEN_COLON, "Expect ':' after field name");
        fields.emplace_back(field.lexeme, parseStructFieldType());
        // The last field also needs its line end before the dedent.
        consume(TOKEN_NEWLINE, "Expect newline after field definition");
    }
    advance();  // the dedent
    // The node is not stamped here; the calling loop stamps it as a member.
    return std::make_unique<StructDefNode>(name.lexeme, std::move(fields), name.line, name.column);
}

// Two shapes are read. A compound "{a: hexN, b: uint64[N]}" sets baseType to "__compound__" and
// fills compoundFields. Otherwise a type word with an optional "[N]" is read; for N the size and
// its position are kept.
StructFieldType Parser::parseStructFieldType() {
    StructFieldType result;
    if (check(TOKEN_LBRACE)) {
        advance();
        result.baseType = "__compound__";
        result.isCompound = true;
        // A field not followed by another or by "}" fails, so the loop ends only at "}".
        while (!check(TOKEN_RBRACE)) {
            const Token field = consume(TOKEN_IDENTIFIER, "Expected field name in compound type");
            consume(TOKEN_COLON, "Expected ':' after field name");
            const Token type = consume(TOKEN_TYPE, "Expected type after ':' in compound type field");
            const std::string& word = type.lexeme;
            // A hex type needs at least one character after "hex", so "hex" alone falls to the
            // unsupported branch. Its width comes from hexWidth on the whole token.
            if (word.size() > 3 && word.compare(0, 3, "hex") == 0) {
                result.compoundFields.emplace_back(field.lexeme, word, hexWidth(type), false, 0);
            } else if (word == "uint64" && check(TOKEN_LBRACKET)) {
                advance();
                const uint32_t count = arraySize(consume(TOKEN_NUMBER, "Expected array size in uint64[N]"), word);
                // Eight bytes per word: uint64[3] gives 24 bytes, and the type text is rebuilt
                // from the converted count as "uint64[3]".
                const uint32_t byteSize = 8 * count;
                consume(TOKEN_RBRACKET, "Expected ']' after array size");
                result.compoundFields.emplace_back(field.lexeme, "uint64[" + std::to_string(count) + "]", byteSize,
                                                   true, count);
            } else {
                reportSyntax("Unsupported compound type field type: " + word,
                             SourceLocation("", type.line, type.column, 1), "Only hex<N> and uint64[N] are supported");
                throw std::runtime_error("Unsupported compound field type");
            }
            // The comma is stepped over when present, so it is optional between fields and after
            // the last one.
            if (check(TOKEN_COMMA)) advance();
        }
        advance();  // "}"
        return result;
    }

    result.baseType = typeWord("Expect field type").lexeme;
    if (check(TOKEN_LBRACKET)) {
        advance();
        const Token size = consume(TOKEN_NUMBER, "Expect array size");
        result.arraySize = arraySize(size, result.baseType);
        result.sizeLine = size.line;
        result.sizeColumn = size.column;
        consume(TOKEN_RBRACKET, "Expect ']' after array size");
        result.isArray = true;
        // elementSize is 8 for uint64 arrays and 0 for arrays of any other base type.
        result.elementSize = result.baseType == "uint64" ? 8 : 0;
    }
    return result;
}
