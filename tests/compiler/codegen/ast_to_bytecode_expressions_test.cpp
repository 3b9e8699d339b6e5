// Literals and identifiers: the operand element each leaves, literal encodings at their boundaries,
// literal errors, and how a name is resolved.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "support/error_of.h"
#include "support/log_capture.h"

using codegentest::CodegenTest;
using codegentest::compileSource;
using kav::BytecodeType;

namespace {

struct Element {
    std::string name, type, data;
    bool operator==(const Element& other) const {
        return name == other.name && type == other.type && data == other.data;
    }
};

std::ostream& operator<<(std::ostream& out, const Element& e) {
    return out << "(" << e.name << ", " << e.type << ", " << e.data << ")";
}

class ExpressionsTest : public CodegenTest {
protected:
    ExpressionsTest() : visitor(generator, "") {}

    Element top() const {
        const kav::StackElement& e = visitor.scope->top();
        return {e.getName(), e.getType(), e.getData()};
    }
    // The element a literal leaves; the literal emits nothing.
    Element literal(BytecodeType kind, const std::string& value) {
        LiteralNode node(kind, value, 2, 5);
        const size_t before = visitor.scope->size();
        visitor.visitLiteral(node);
        EXPECT_EQ(visitor.scope->size(), before + 1) << value;
        EXPECT_EQ(generator.subStr(), "") << value;
        return top();
    }

    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor;
};

Element pending(const std::string& text, const std::string& type) { return {text, type, text}; }

TEST_F(ExpressionsTest, NumbersBecomeTheirShortestPush) {
    struct Case {
        const char* value;
        const char* text;
    };
    const Case cases[] = {
        {"0", "0x00"},        {"-1", "0x4f"},         {"1", "0x51"},
        {"16", "0x60"},       {"17", "0x0111"},       {"-2", "0x0182"},
        {"127", "0x017f"},    {"128", "0x028000"},    {"-128", "0x028080"},
        {"255", "0x02ff00"},  {"32767", "0x02ff7f"},  {"32768", "0x03008000"},
        {"9223372036854775807", "0x08ffffffffffffff7f"},
        {"-9223372036854775807", "0x08ffffffffffffffff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(literal(BytecodeType::Number, c.value), pending(c.text, "num")) << c.value;
    }
}

TEST_F(ExpressionsTest, StringsArePushedAsTheirBytes) {
    struct Case {
        std::string value;
        std::string text;
    };
    const std::string a75(75, 'a'), a76(76, 'a'), a255(255, 'a'), a256(256, 'a');
    const auto hexOf = [](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += "61";
        return out;
    };
    const Case cases[] = {
        {"abc", "0x03616263"},
        {"", "0x00"},
        {a75, "0x4b" + hexOf(75)},
        {a76, "0x4c4c" + hexOf(76)},
        {a255, "0x4cff" + hexOf(255)},
        {a256, "0x4d0001" + hexOf(256)},
        // Control characters are written as the source spells them; a backslash passes as it is.
        {"a\tb", "0x04615c7462"},
        {std::string("n\0l", 3), "0x046e5c306c"},
        {"\r\n", "0x045c725c6e"},
        {"a\\tb", "0x04615c7462"},
        {"\xc3\xa9", "0x02c3a9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(literal(BytecodeType::String, c.value), pending(c.text, "string")) << c.value;
    }
}

TEST_F(ExpressionsTest, HexKeepsItsDigitsAndIsAlwaysTypedHex) {
    const std::string key = "02" + std::string(64, 'a');  // 33 bytes: reads as a public key
    const std::string b75(150, 'b'), b76(152, 'b');
    struct Case {
        std::string value;
        std::string text;
    };
    const Case cases[] = {
        {"0xABCD", "0x02ABCD"},
        {"0xab", "0x01ab"},
        {"0x" + key, "0x21" + key},
        {"0x" + b75, "0x4b" + b75},
        {"0x" + b76, "0x4c4c" + b76},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(literal(BytecodeType::Hex, c.value), pending(c.text, "hex")) << c.value;
    }
}

TEST_F(ExpressionsTest, AddressesPushTheirPublicKeyHash) {
    EXPECT_EQ(literal(BytecodeType::Address, "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa"),
              pending("0x1462e907b15cbf27d5425399ebf6f0fb50ebb88f18", "address"));
}

TEST_F(ExpressionsTest, HexLiteralsAreClassifiedForValidation) {
    struct Case {
        BytecodeType kind;
        std::string value;
        BytecodeType inferred;
    };
    const std::string key = "0x02" + std::string(64, '1');
    const std::string hash32 = "0x" + std::string(64, '3');
    const std::string hash20 = "0x" + std::string(40, '4');
    const std::string der = "0x3006020101020101";
    const Case cases[] = {
        {BytecodeType::Hex, key, BytecodeType::PubKey},
        {BytecodeType::Hex, hash32, BytecodeType::Sha256},
        {BytecodeType::Hex, hash20, BytecodeType::Ripemd160},
        {BytecodeType::Hex, der, BytecodeType::Signature},
        {BytecodeType::Hex, "0xabcd", BytecodeType::Hex},
        {BytecodeType::Number, "5", BytecodeType::Number},
        {BytecodeType::String, "x", BytecodeType::String},
        {BytecodeType::Address, "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", BytecodeType::Address},
    };
    for (const auto& c : cases) {
        LiteralNode node(c.kind, c.value, 1, 1);
        EXPECT_EQ(visitor.inferLiteralType(node), c.inferred) << c.value;
    }
}

// A literal that fails its check is a type error at the literal, and generation stops.
TEST_F(ExpressionsTest, LiteralsThatFailTheirCheckStopGeneration) {
    struct Case {
        BytecodeType kind;
        std::string value;
        std::string message;
        std::string hint;
    };
    const std::string hexHint = "Type requirement: Hexadecimal data - Variable length, 100MB policy limit";
    const Case cases[] = {
        {BytecodeType::Number, "9223372036854775808", "integer literal out of range: '9223372036854775808'",
         "Use an integer literal that fits in the compiler's supported numeric range"},
        {BytecodeType::Number, "99999999999999999999999", "integer literal out of range: '99999999999999999999999'",
         "Use an integer literal that fits in the compiler's supported numeric range"},
        {BytecodeType::Hex, "0xabc",
         "Literal validation - Data format does not meet the requirements for Hexadecimal data - Variable length, "
         "100MB policy limit",
         hexHint},
        {BytecodeType::Hex, "0xzz",
         "Literal validation - Data format does not meet the requirements for Hexadecimal data - Variable length, "
         "100MB policy limit",
         hexHint},
        // The checksum is checked: one changed character makes the address unusable.
        {BytecodeType::Address, "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb", "Invalid P2PKH address format",
         "Type requirement: Bitcoin address - Variable length string format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ErrorManager::getInstance().clear();
        testsupport::LogCapture log;
        LiteralNode node(c.kind, c.value, 4, 13);
        EXPECT_EQ(testsupport::errorOf([&] { visitor.visitLiteral(node); }), c.message);
        EXPECT_TRUE(visitor.scope->empty());
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].category, ErrorCategory::Type);
        EXPECT_EQ(records[0].message, c.message);
        EXPECT_EQ(records[0].suggestion, c.hint);
        EXPECT_EQ(records[0].location.line, 4);
        EXPECT_EQ(records[0].location.column, 13);
        // The log keeps the validator's own words, also when it had no complaint.
        const auto logged = log.messages("ERROR");
        const std::string logLine =
            c.kind == BytecodeType::Address ? c.message + " - Validation passed" : c.message;
        EXPECT_NE(std::find(logged.begin(), logged.end(), logLine), logged.end());
    }
}

TEST_F(ExpressionsTest, AFailedCheckLogsTheTypesRequirement) {
    testsupport::LogCapture log;
    LiteralNode node(BytecodeType::Hex, "0xabc", 1, 1);
    EXPECT_THROW(visitor.visitLiteral(node), std::runtime_error);
    const auto errors = log.messages("ERROR");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[1], "Type requirement: Hexadecimal data - Variable length, 100MB policy limit");
    EXPECT_EQ(errors[2], "Expected size range: 0 - 104857600 bytes");
}

// Through the whole pass: the error stops generation, and since it was reported, no internal error follows.
TEST_F(ExpressionsTest, AnOutOfRangeNumberEndsCompilationWithOneError) {
    testsupport::LogCapture log;
    const auto result = compileSource(
        "Contract C:\n"
        "    def f(a: int):\n"
        "        a\n"
        "        9223372036854775808\n");
    EXPECT_FALSE(result.stored);
    ASSERT_EQ(result.diagnostics.size(), 1u);
    const auto& error = result.diagnostics[0];
    EXPECT_EQ(error.message, "integer literal out of range: '9223372036854775808'");
    EXPECT_EQ(error.category, ErrorCategory::Type);
    EXPECT_EQ(error.file, "main.ct");
    EXPECT_EQ(error.line, 4);
    EXPECT_EQ(error.column, 9);
    EXPECT_EQ(log.count("ASTToBytecodePass::execute - Exception occurred during bytecode generation: integer literal "
                        "out of range: '9223372036854775808'"),
              1u);
}

// ---- identifiers ----

TEST_F(ExpressionsTest, NamesResolveToReferencesConstantsOrMembers) {
    struct Case {
        const char* name;
        Element expected;
    };
    visitor.scope->push("a", "int", "a");
    visitor.scope->push("b", "int", "b");
    visitor.scope->setFixed(kav::StackElement("k", "num", "0x55"));
    visitor.scope->setFixed(kav::StackElement("e", "hex", ""));
    visitor.scope->setFixed(kav::StackElement("same", "num", "same"));
    (*visitor.scope->current.altStack)->push(kav::StackElement("parked", "", "parked"));
    visitor.scope->current.bindSymbols.emplace_back("owner", "<self.owner>");
    visitor.scope->current.bindSymbols.emplace_back("v", "b");
    const Case cases[] = {
        {"a", {"a", "", "a"}},  // a reference, whatever the slot's type
        {"b", {"b", "", "b"}},
        {"k", {"0x55", "num", "0x55"}},
        {"e", {"e", "hex", "e"}},
        {"same", {"same", "num", "same"}},
        {"owner", {"<self.owner>", "builtin_member", "<self.owner>"}},
        {"v", {"v", "", "v"}},  // bound to b, which its consumer finds through the binding
        {"parked", {"parked", "", "parked"}},
        {"nowhere", {"nowhere", "", "nowhere"}},
    };
    for (const auto& c : cases) {
        IdentifierNode node(c.name, 3, 4);
        visitor.visitIdentifier(node);
        EXPECT_EQ(top(), c.expected) << c.name;
        visitor.scope->pop();
    }
    EXPECT_EQ(generator.subStr(), "");
    // `self` alone is no value: only its members are, read through it.
    IdentifierNode self("self", 3, 4);
    EXPECT_EQ(testsupport::errorOf([&] { visitor.visitIdentifier(self); }),
              "'self' is not one value: use one of the contract's members (self.x)");
}

// A value known at compile time is read as that value, as often as it is read, and never moves a slot:
// a parameter bound to a constant's push, a fixed value, a slot written with the constant it holds. A
// slot whose value is not that constant (one of a helper's body meeting a caller's constant of the same
// name) is the name's value.
TEST_F(ExpressionsTest, NamesWithValuesKnownAtCompileTimeReadAsTheValue) {
    struct Case {
        const char* name;
        Element expected;
    };
    visitor.scope->push("a", "int", "a");
    visitor.scope->push("held", "int", "0x55");  // a slot written with 5, kept on the stack
    visitor.scope->push("other", "int", "other");
    visitor.scope->setFixed(kav::StackElement("held", "num", "0x55"));
    visitor.scope->setFixed(kav::StackElement("other", "num", "0x56"));
    visitor.scope->setFixed(kav::StackElement("s.x", "num", "0x57"));
    visitor.scope->current.bindSymbols.emplace_back("w", "0x0111");   // a parameter given 17
    visitor.scope->current.bindSymbols.emplace_back("p.x", "s.x");    // a field of a struct argument
    const Case cases[] = {
        {"held", {"0x55", "num", "0x55"}},
        {"other", {"other", "", "other"}},
        {"w", {"0x0111", "", "0x0111"}},
        {"a", {"a", "", "a"}},
    };
    for (int round = 0; round < 2; ++round) {  // reading twice finds the same
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            IdentifierNode node(c.name, 3, 4);
            visitor.visitIdentifier(node);
            EXPECT_EQ(top(), c.expected);
            visitor.scope->pop();
        }
    }
    const auto field = visitor.knownValue("p.x");
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->getData(), "0x57");
    EXPECT_EQ(generator.subStr(), "");
    EXPECT_EQ(visitor.scope->size(), 3u);

    // Written, the name forgets its value under its own name and the slot it reaches.
    visitor.forgetKnownValue("held");
    visitor.forgetKnownValue("p.x");
    EXPECT_FALSE(visitor.knownValue("held"));
    EXPECT_FALSE(visitor.scope->getFixed("s.x"));
    // The target of an assignment names its slot, even a parameter bound to a value.
    IdentifierNode target("w", 5, 1);
    visitor.assignmentTarget = &target;
    visitor.visitIdentifier(target);
    visitor.assignmentTarget = nullptr;
    EXPECT_EQ(top(), (Element{"w", "", "w"}));
}

// A constant written into a slot that stays on the stack: the slot takes the constant's data, and the
// constant is known under the slot's name.
TEST_F(ExpressionsTest, ASlotHoldingAConstantIsKnownByIt) {
    visitor.scope->push("p.x", "int", "p.x");
    visitor.holdConstantInTopSlot(kav::StackElement("0x4f", "num", "0x4f"), false);
    EXPECT_EQ(top(), (Element{"p.x", "int", "0x4f"}));
    const auto known = visitor.knownValue("p.x");
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->getData(), "0x4f");
    EXPECT_EQ(known->getType(), "num");
}

TEST_F(ExpressionsTest, LeavesSetTheGeneratorsLocation) {
    IdentifierNode name("x", 7, 3);
    visitor.visitIdentifier(name);
    EXPECT_EQ(generator.currentLocation.line, 7u);
    LiteralNode number(BytecodeType::Number, "1", 9, 11);
    visitor.visitLiteral(number);
    EXPECT_EQ(generator.currentLocation.line, 9u);
    EXPECT_EQ(generator.currentLocation.column, 11u);
}

TEST_F(ExpressionsTest, IdentifierNamesOfExpressions) {
    IdentifierNode name("x", 1, 1);
    LiteralNode number(BytecodeType::Number, "1", 1, 1);
    EXPECT_EQ(visitor.extractIdentifierName(&name), std::optional<std::string>("x"));
    EXPECT_EQ(visitor.extractIdentifierName(&number), std::nullopt);
    EXPECT_EQ(visitor.extractIdentifierName(nullptr), std::nullopt);
}

}  // namespace
