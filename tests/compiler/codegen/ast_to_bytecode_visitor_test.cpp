// Code generator state: construction and the three position helpers.

#include <gtest/gtest.h>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "support/shared_alt_stack.h"

namespace {

// Adds nothing to the shared harness fixture; each test below builds its own generator and
// visitor.
class ASTToBytecodeVisitorTest : public codegentest::CodegenTest {};

// A value pushed through a separate symbol table before the visitor exists is visible to the
// visitor afterwards, so the alternate stack is one object shared across tables, not a fresh stack
// per table.
TEST_F(ASTToBytecodeVisitorTest, StartsWithAnEmptyModelOverTheSharedAlternateStack) {
    kav::SymbolTable other;
    (*other.altStack)->push(kav::StackElement("kept", "", "kept"));

    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    ASSERT_TRUE(visitor.scope);
    EXPECT_TRUE(visitor.scope->empty());
    EXPECT_TRUE(visitor.scope->symtabScopes.empty());
    // The main stack starts empty but capped at one million entries.
    EXPECT_EQ(visitor.scope->current.mainStack->getMaxStackSize(), 1000000u);
    // The alternate stack is the process-wide one, contents included.
    ASSERT_EQ((*visitor.scope->current.altStack)->size(), 1u);
    EXPECT_EQ((*visitor.scope->current.altStack)->top().getName(), "kept");
    EXPECT_EQ(visitor.sourceFilePath, "");
    EXPECT_FALSE(visitor.debugInfoGenerator);
    EXPECT_EQ(visitor.lastReturn, nullptr);
    EXPECT_EQ(visitor.currentReturn, nullptr);
    EXPECT_FALSE(generator.debugCallback);

    // The path argument is stored as given.
    ASTToBytecodeVisitor withPath(generator, "/src/main.ct");
    EXPECT_EQ(withPath.sourceFilePath, "/src/main.ct");
}

// Without hasSourceLocation the location comes from the node's own line and column with an empty
// file; once set, all four fields come from sourceLocation instead.
TEST_F(ASTToBytecodeVisitorTest, NodeLocationPrefersThePositionOfOrigin) {
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "/src/main.ct");

    IdentifierNode expanded("x", 12, 5);
    const SourceLocation plain = visitor.getNodeLocation(expanded);
    EXPECT_EQ(plain.file, "");
    EXPECT_EQ(plain.line, 12);
    EXPECT_EQ(plain.column, 5);
    // Length is 1 here for the one-character name "x".
    EXPECT_EQ(plain.length, 1);

    IdentifierNode stamped("x", 12, 5);
    stamped.hasSourceLocation = true;
    stamped.sourceLocation = SourceLocation("lib/tools.ct", 3, 7, 4);
    const SourceLocation origin = visitor.getNodeLocation(stamped);
    EXPECT_EQ(origin.file, "lib/tools.ct");
    EXPECT_EQ(origin.line, 3);
    EXPECT_EQ(origin.column, 7);
    EXPECT_EQ(origin.length, 4);
}

// For a stamped node the end equals the start (3:7 to 3:7) and the file comes from the stamp; for
// a plain node the file falls back to the visitor's path and the end stays 0:0. A non-empty file
// argument overrides either.
TEST_F(ASTToBytecodeVisitorTest, DebugLocationEndsWhereItStartsOnlyForAPositionOfOrigin) {
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "/src/main.ct");

    IdentifierNode stamped("x", 12, 5);
    stamped.hasSourceLocation = true;
    stamped.sourceLocation = SourceLocation("lib/tools.ct", 3, 7, 1);
    qel_debug::SourceLocation location = visitor.extractDebugLocation(stamped, "");
    EXPECT_EQ(location.file, "lib/tools.ct");
    EXPECT_EQ(location.line, 3u);
    EXPECT_EQ(location.column, 7u);
    EXPECT_EQ(location.endLine, 3u);
    EXPECT_EQ(location.endColumn, 7u);
    EXPECT_EQ(visitor.extractDebugLocation(stamped, "given.ct").file, "given.ct");

    IdentifierNode expanded("x", 12, 5);
    location = visitor.extractDebugLocation(expanded, "");
    EXPECT_EQ(location.file, "/src/main.ct");
    EXPECT_EQ(location.line, 12u);
    EXPECT_EQ(location.column, 5u);
    EXPECT_EQ(location.endLine, 0u);
    EXPECT_EQ(location.endColumn, 0u);
    EXPECT_EQ(visitor.extractDebugLocation(expanded, "given.ct").file, "given.ct");
}

TEST_F(ASTToBytecodeVisitorTest, TheGeneratorCarriesTheLastNodesLocation) {
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    IdentifierNode expanded("x", 8, 2);
    visitor.setCurrentLocationForGenerator(expanded);
    EXPECT_EQ(generator.currentLocation.file, "");
    EXPECT_EQ(generator.currentLocation.line, 8u);
    EXPECT_EQ(generator.currentLocation.column, 2u);

    unsigned seen = 0;
    generator.debugCallback = [&](uint32_t, const std::string&, const std::string&,
                                  const qel_debug::SourceLocation& where) { seen = where.line; };
    generator.emit("51");
    EXPECT_EQ(seen, 8u);
}

}  // namespace

// Diagnostics speak the source's words: every name the model gives a value is written back as the
// source spells it, and everything else in the text is left alone.
TEST(SourceWords, ModelNamesInATextReadAsTheSourceWritesThem) {
    // Each case pairs a model-side text with the wording a diagnostic should show.
    struct Case {
        const char* text;
        const char* words;
    };
    // Bracketed hex indices become decimal as recorded (0x51 to 1, 0x0111 to 17), while malformed
    // or unclosed brackets and bare literals stay. Closed angle brackets are stripped, @ suffixes
    // vanish, and placeholder names become "a computed value".
    const Case cases[] = {
        {"array element 'xs[0x51]' not found in stack", "array element 'xs[1]' not found in stack"},
        {"ps[0x00].q[0x52].y", "ps[0].q[2].y"},
        {"a[0x0111] and a[0x4f]", "a[17] and a[-1]"},
        {"a[0x60]", "a[16]"},
        {"a[k] a[0x01] a[0x] a[0x5", "a[k] a[0x01] a[0x] a[0x5"},
        {"Cannot assign to rvalue  at line 6, column 9: <self.m>", "Cannot assign to rvalue  at line 6, column 9: self.m"},
        {"'<self.values3>' and <self", "'self.values3' and <self"},
        {"x@1 and p@.x and p@2.y[0x51]", "x and p.x and p.y[1]"},
        {"cannot assign '/CompilerPlaceholder_12/' to 'r'", "cannot assign 'a computed value' to 'r'"},
        {"the literal 0x57 stays as written", "the literal 0x57 stays as written"},
        {"", ""},
    };
    // SCOPED_TRACE labels any failure with the input text, so one broken case does not hide the
    // others.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(inSourceWords(c.text), c.words);
    }
}

// A node's own identifier wins over the model name ("k", not "0x57"); with a null node the model
// name is rewritten through the same rules as inSourceWords.
TEST(SourceWords, AnExpressionIsNamedByItsOwnWordsElseByItsModelName) {
    IdentifierNode name("k", 3, 4);
    EXPECT_EQ(sourceWordsOf(&name, "0x57"), "k");
    EXPECT_EQ(sourceWordsOf(nullptr, "xs[0x51]"), "xs[1]");
    EXPECT_EQ(sourceWordsOf(nullptr, "/CompilerPlaceholder_3/"), "a computed value");
}
