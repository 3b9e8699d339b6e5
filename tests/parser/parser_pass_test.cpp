// LexerPass tokenizing and ParserPass over a pass context: what they read, store and stamp.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "lexer/frontend_fixture.h"
#include "lexer/lexer.h"
#include "support/source_map.h"
#include "parser/lexer_pass.h"
#include "parser/ast.h"
#include "parser/tree_text.h"

using frontendtest::contains;
using frontendtest::lexTokens;

namespace {

// lib/tools.ct has to exist on disk because main's import is resolved from main's path. Main's own
// text reaches the lexer through the source_code key. dir, reports() and logText() come from the
// base fixture.
class ParserPassTest : public frontendtest::FrontEndTest {
protected:
    // Writes main.ct (importing lib/tools.ct) and runs both passes over it.
    PassContext runBoth(const std::string& mainText, const std::string& libText, bool parse = true) {
        dir.write("main.ct", mainText);
        dir.write("lib/tools.ct", libText);
        PassContext context;
        context.set("source_code", std::make_shared<std::string>(mainText));
        // The path is passed as given, not made canonical. Main's tokens and nodes are expected to
        // carry it unchanged, while the library's carry its canonical path.
        context.set("source_file_path", std::make_shared<std::string>(dir.file("main.ct")));
        LexerPass().execute(context);
        // With parse false the run stops after the lexer, so a test can look at the tokens before
        // the parser takes them out of the context.
        if (parse) ParserPass().execute(context);
        return context;
    }
    // Imported positions name the import's resolved real path, so comparisons with the library
    // must use the canonical form.
    std::string libPath() const { return std::filesystem::canonical(dir.file("lib/tools.ct")).string(); }
};

const std::string kMain =
    "import \"./lib/tools\"\n"
    "Contract C:\n"
    "    def f(a: int):\n"
    "        Return twice(a)\n";
const std::string kLib =
    "# tools\n"
    "Library Tools:\n"
    "    def twice(x: int) -> int:\n"
    "        Return x + x\n";

}  // namespace

TEST(ParserPassNames, NameAndDependency) {
    ParserPass pass;
    EXPECT_EQ(pass.getName(), "ParserPass");
    EXPECT_EQ(pass.getDependencies(), std::vector<std::string>{"LexerPass"});
}

TEST_F(ParserPassTest, TokensFromAnImportedFileCarryThatFileAndLine) {
    PassContext context = runBoth(kMain, kLib, false);
    ASSERT_TRUE(context.contains<std::vector<Token>>("tokens"));
    const auto tokens = context.get<std::vector<Token>>("tokens");
    ASSERT_FALSE(tokens->empty());
    EXPECT_EQ(tokens->back().type, TOKEN_EOF);
    bool sawTwice = false;
    bool sawMainF = false;
    for (const Token& t : *tokens) {
        if (t.type == TOKEN_IDENTIFIER && t.lexeme == "twice" && t.line == 4) {
            sawTwice = true;
            EXPECT_TRUE(t.hasOrigin());
            EXPECT_EQ(t.originFileName(), libPath());
            EXPECT_EQ(t.originLine, 3);
            EXPECT_EQ(t.originColumn(), 9);
        }
        if (t.type == TOKEN_IDENTIFIER && t.lexeme == "f") {
            sawMainF = true;
            EXPECT_EQ(t.originFileName(), dir.file("main.ct"));
            EXPECT_EQ(t.originLine, 3);
        }
    }
    EXPECT_TRUE(sawTwice);
    EXPECT_TRUE(sawMainF);

    // The parser lets go of them: only this test still holds the list.
    ParserPass().execute(context);
    // The parser removes "tokens" from the context. A use count of 1 shows this local pointer is
    // the only owner left.
    EXPECT_FALSE(context.contains<std::vector<Token>>("tokens"));
    EXPECT_TRUE(context.contains<ContractNode>("ast"));
    EXPECT_EQ(tokens.use_count(), 1);
}

TEST_F(ParserPassTest, StoresTheStampedTree) {
    PassContext context = runBoth(kMain, kLib);
    ASSERT_TRUE(context.contains<ContractNode>("ast"));
    const auto ast = context.get<ContractNode>("ast");
    EXPECT_EQ(frontendtest::TreeText::of(ast.get()),
              "(contract C (library Tools (def twice(x:int) -> int (block (Return (+ x x))))) (def f(a:int) (block "
              "(Return (call twice a)))))");

    // The library hangs off the contract's libraries list, apart from members, so members[0] below
    // is f and not twice.
    auto* twice = dynamic_cast<FunctionNode*>(ast->libraries[0]->members[0].get());
    ASSERT_NE(twice, nullptr);
    EXPECT_TRUE(twice->hasSourceLocation);
    EXPECT_EQ(twice->sourceLocation.file, libPath());
    EXPECT_EQ(twice->sourceLocation.line, 3);
    EXPECT_EQ(twice->sourceLocation.column, 9);
    // A node keeps both positions: line is the expanded line (4), and sourceLocation is the line
    // in the file it came from (3).
    EXPECT_EQ(twice->line, 4);

    auto* f = dynamic_cast<FunctionNode*>(ast->members[0].get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->sourceLocation.file, dir.file("main.ct"));
    EXPECT_EQ(f->sourceLocation.line, 3);
    EXPECT_FALSE(f->body->hasSourceLocation);  // blocks carry no position
    auto* ret = dynamic_cast<ReturnNode*>(f->body->statements[0].get());
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->sourceLocation.line, 4);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ParserPassTest, WithoutALineMapTheTreeStaysUnstamped) {
    PassContext context;
    // The tokens are set directly with no source_map key, so the parser has no map to stamp
    // positions from.
    context.set("tokens", lexTokens("Contract C:\n    def f():\n        Return 1\n"));
    ParserPass().execute(context);
    const auto ast = context.get<ContractNode>("ast");
    EXPECT_FALSE(ast->hasSourceLocation);
    EXPECT_EQ(ast->sourceLocation.line, 0);
    EXPECT_FALSE(ast->members[0]->hasSourceLocation);
    EXPECT_TRUE(reports().empty());
}

TEST_F(ParserPassTest, MissingTokensAndSyntaxErrorsLeaveThePass) {
    PassContext empty;
    try {
        ParserPass().execute(empty);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Data not found for key: tokens with specified type");
    }

    PassContext broken;
    broken.set("tokens", lexTokens("Contract C:\n    def f(:\n        Return 1\n"));
    // A syntax error throws, stores no tree, and leaves exactly one report.
    EXPECT_THROW(ParserPass().execute(broken), std::runtime_error);
    EXPECT_FALSE(broken.contains<ContractNode>("ast"));
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(ParserPassTest, EmptySourceStillStoresATree) {
    PassContext context;
    context.set("tokens", lexTokens("# nothing yet\n"));
    ParserPass().execute(context);
    // A source holding only a comment still produces a tree, named EmptyContract, alongside its
    // single report.
    EXPECT_EQ(context.get<ContractNode>("ast")->name, "EmptyContract");
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].message, "empty source file");
}

TEST_F(ParserPassTest, TheTreeIsDumpedOnlyAtDebug) {
    runBoth(kMain, kLib);
    // The dump goes straight from the contract to f: the library parsed from tools.ct does not
    // appear in it.
    EXPECT_TRUE(contains(logText(), "\nContractNode:C\n FunctionNode:f(a:int)\n  BlockNode {\n")) << logText();

    Logger::GetInstance().SetLogLevel(LogLevel::INFO);
    // The log size is taken first so that only text written by the second run is searched.
    const size_t before = logText().size();
    runBoth(kMain, kLib);
    EXPECT_FALSE(contains(logText().substr(before), "ContractNode:")) << logText().substr(before);
}
