// Code generator state: construction and the three position helpers.

#include <gtest/gtest.h>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "support/shared_alt_stack.h"

namespace {

class ASTToBytecodeVisitorTest : public codegentest::CodegenTest {};

TEST_F(ASTToBytecodeVisitorTest, StartsWithAnEmptyModelOverTheSharedAlternateStack) {
    kav::SymbolTable other;
    (*other.altStack)->push(kav::StackElement("kept", "", "kept"));

    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    ASSERT_TRUE(visitor.scope);
    EXPECT_TRUE(visitor.scope->empty());
    EXPECT_TRUE(visitor.scope->symtabScopes.empty());
    EXPECT_EQ(visitor.scope->current.mainStack->getMaxStackSize(), 1000000u);
    // The alternate stack is the process-wide one, contents included.
    ASSERT_EQ((*visitor.scope->current.altStack)->size(), 1u);
    EXPECT_EQ((*visitor.scope->current.altStack)->top().getName(), "kept");
    EXPECT_EQ(visitor.sourceFilePath, "");
    EXPECT_FALSE(visitor.debugInfoGenerator);
    EXPECT_EQ(visitor.lastReturn, nullptr);
    EXPECT_EQ(visitor.currentReturn, nullptr);
    EXPECT_FALSE(generator.debugCallback);

    ASTToBytecodeVisitor withPath(generator, "/src/main.ct");
    EXPECT_EQ(withPath.sourceFilePath, "/src/main.ct");
}

TEST_F(ASTToBytecodeVisitorTest, NodeLocationPrefersThePositionOfOrigin) {
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "/src/main.ct");

    IdentifierNode expanded("x", 12, 5);
    const SourceLocation plain = visitor.getNodeLocation(expanded);
    EXPECT_EQ(plain.file, "");
    EXPECT_EQ(plain.line, 12);
    EXPECT_EQ(plain.column, 5);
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
