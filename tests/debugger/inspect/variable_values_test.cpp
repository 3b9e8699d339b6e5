// One stack element read as a value of a declared source type: raw text, display text, and which
// type texts count as basic, fixed-array or compound.

#include <gtest/gtest.h>

#include <string>

#include "debugger/cli/record_builder.h"
#include "debugger/inspect/variable_inspector.h"

// Its own namespace: other test files compiled in the same unit mean other types by some of these names.
namespace variable_values_test {

using qel_debug::StackElement;
using qel_debug::StackState;
using qel_debug::VariableInspector;
using qel_debug::VariableValue;

namespace {

// Reads the case's hex digits into an element through fromHexLiteral, so an empty text gives an
// element with no bytes.
StackElement hex(const std::string& text) { return StackElement::fromHexLiteral(text); }

// Joins times copies of unit and gives an empty string for zero; the 20-byte cases are built with
// it.
std::string repeat(const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// After the single byte 14, these forty digits make the 21-byte element that the address case
// reads as a pubkey hash, and the same digits appear after "pubkeyhash:0x" in its expected texts.
const std::string kHash = "00112233445566778899aabbccddeeff01234567";  // 20 bytes

}  // namespace

// Each case is checked four ways on one element: extractRawValue turns bytes into raw text,
// formatValue and parseBasicType must both turn that raw text into the same display text, and
// readStackValue must give the same raw and display texts together with a stack position.
TEST(VariableValues, ReadOneElementPerSourceType) {
    struct Case {
        const char* what;
        std::string type;
        std::string bytes;
        std::string raw;
        std::string display;
        int32_t position;  // read at depth 0
    };
    // Numbers are little-endian, with the sign in the top bit of the last byte: 2c01 is 0x012c =
    // 300, 81 is -1 and ff is -127, while nine bytes have no value and read as 0. A flag is true
    // only for a non-zero number, so 80 (negative zero) is false. Basic hex words keep bare digits
    // as raw text and add 0x only for display. Hex20, pubkey, sig, structs, arrays and unknown
    // words already carry 0x in raw text, and hexa keeps bare digits, yet all of these read with
    // position -1.
    const Case cases[] = {
        {"small number", "int", "05", "5", "5", 0},
        {"negative number", "int", "81", "-1", "-1", 0},
        {"empty element is zero", "int", "", "0", "0", 0},
        {"nine bytes have no number", "int", "010000000000000000", "0", "0", 0},
        {"number word", "number", "2c01", "300", "300", 0},
        {"Number word", "Number", "ff", "-127", "-127", 0},
        {"eight-byte number", "int", "ffffffffffffff7f", "9223372036854775807", "9223372036854775807", 0},
        {"true flag", "bool", "01", "1", "true", 0},
        {"zero flag", "bool", "00", "0", "false", 0},
        {"empty flag", "bool", "", "0", "false", 0},
        {"any non-zero number is true", "bool", "02", "1", "true", 0},
        {"negative zero is false", "Boolean", "80", "0", "false", 0},
        {"nine-byte flag is false", "boolean", "010000000000000000", "0", "false", 0},
        {"text", "string", "616263", "abc", "\"abc\"", 0},
        {"empty text", "String", "", "", "\"\"", 0},
        {"pubkey hash address", "address", "14" + kHash, "pubkeyhash:0x" + kHash, "\"pubkeyhash:0x" + kHash + "\"",
         0},
        {"20-byte address is text", "Address", repeat("61", 20), repeat("a", 20), "\"" + repeat("a", 20) + "\"", 0},
        {"21 bytes without 0x14 are text", "address", "15" + repeat("62", 20), "\x15" + repeat("b", 20),
         "\"\x15" + repeat("b", 20) + "\"", 0},
        {"hex", "hex", "0aff", "0aff", "0x0aff", 0},
        {"sized hex", "hex20", "0aff", "0aff", "0x0aff", 0},
        {"empty hex", "hex", "", "", "0x", 0},
        {"Hex word", "Hex", "0aff", "0aff", "0x0aff", 0},
        {"Hex20 is not basic", "Hex20", "0aff", "0x0aff", "0x0aff", -1},
        {"hexa reads as hex but is not basic", "hexa", "0aff", "0aff", "0x0aff", -1},
        {"pubkey", "pubkey", "0aff", "0x0aff", "0x0aff", -1},
        {"sig", "sig", "0aff", "0x0aff", "0x0aff", -1},
        {"struct", "Ballot", "0aff", "0x0aff", "0x0aff", -1},
        {"fixed array", "int[3]", "0aff", "0x0aff", "0x0aff", -1},
        {"short unknown type", "ab", "0aff", "0x0aff", "0x0aff", -1},
        {"empty element of a struct", "Ballot", "", "0x", "0x", -1},
    };
    // Every inspector here is built from nullptr and is given its element, type text or stack in
    // each call.
    VariableInspector inspector(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inspector.extractRawValue(hex(c.bytes), c.type), c.raw);
        EXPECT_EQ(inspector.formatValue(c.raw, c.type), c.display);
        EXPECT_EQ(inspector.parseBasicType(c.raw, c.type), c.display);

        StackState stack;
        // A 99 element sits under the case element, so a read that counted depth from the bottom
        // would see 99 instead of the case bytes.
        stack.push(hex("99"));
        stack.push(hex(c.bytes));
        // Depth 0 is the top element; the type text decides whether the value reports position 0
        // for basic types or -1.
        const auto value = inspector.readStackValue(0, "v", c.type, stack);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->name, "v");
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->rawValue, c.raw);
        EXPECT_EQ(value->value, c.display);
        EXPECT_EQ(value->stackPosition, c.position);
        EXPECT_TRUE(value->available);
        // A value read from one element with these types carries no members and no array elements.
        EXPECT_TRUE(value->members.empty());
        EXPECT_TRUE(value->arrayElements.empty());
    }
}

// A compile-time constant held without a slot is given as the push that gives it: it reads as the
// element that push leaves, with no depth; what is no single push (a member placeholder) is shown as
// written.
TEST(VariableValues, AConstantReadsAsTheElementItsPushLeaves) {
    struct Case {
        const char* what;
        std::string type;
        std::string push;
        std::string display;
    };
    // Each push text is the hex of one script push: 00 gives 0, 51 through 60 give 1 through 16,
    // and 4f gives -1. A small first byte is the count of bytes that follow, so 0164 is 0x64 = 100
    // and 02ff7f is 0x7fff = 32767. The opcodes 4c, 4d and 4e carry one, two or four little-endian
    // length bytes (4d0200 is length 2). Either prefix case is accepted and digits are shown in
    // lower case. A count that does not match the bytes, two pushes, missing or bad digits, or
    // another opcode leave the text as written.
    const Case cases[] = {
        {"OP_0", "int", "0x00", "0"},
        {"OP_5", "int", "0x55", "5"},
        {"OP_16", "int", "0x60", "16"},
        {"OP_1NEGATE", "int", "0x4f", "-1"},
        {"a direct push", "int", "0x0164", "100"},
        {"two bytes", "int", "0x02ff7f", "32767"},
        {"a flag", "bool", "0x51", "true"},
        {"false", "bool", "0x00", "false"},
        {"hex", "hex", "0x021234", "0x1234"},
        {"hex of another case", "hex", "0X02ABCD", "0xabcd"},
        {"PUSHDATA1", "hex", "0x4c021234", "0x1234"},
        {"PUSHDATA2", "hex", "0x4d0200abcd", "0xabcd"},
        {"PUSHDATA4", "hex", "0x4e01000000ff", "0xff"},
        {"text", "string", "0x026869", "\"hi\""},
        {"a whole value of another type", "auto", "0x0201ff", "0x01ff"},
        {"a member placeholder", "hex20", "<self.owner>", "<self.owner>"},
        {"a push one byte short", "hex", "0x03abcd", "0x03abcd"},
        {"a push with a byte more", "hex", "0x01abcd", "0x01abcd"},
        {"two pushes", "int", "0x5152", "0x5152"},
        {"no digits", "int", "0x", "0x"},
        {"not hexadecimal", "int", "0x5g", "0x5g"},
        {"an opcode", "int", "0x93", "0x93"},
    };
    // readConstant returns a value, not an optional, so every case, even one shown as written,
    // counts as available.
    VariableInspector inspector(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VariableValue value = inspector.readConstant("k", c.type, c.push);
        EXPECT_EQ(value.name, "k");
        EXPECT_EQ(value.type, c.type);
        EXPECT_EQ(value.value, c.display);
        // A constant has no place on the stack, so the position is -1 in every case.
        EXPECT_EQ(value.stackPosition, -1);
        EXPECT_TRUE(value.available);
    }
}

// formatValue works on raw text alone. A bool shows true for raw true (and for 1, as above), so
// yes is false. An empty int text shows 0 while 007 keeps its zeros, and an unknown or empty type
// passes the text through. hexanything gets 0x like hex, but pubkey text that already has 0x is
// not prefixed again. String quotes go around inner quotes without escaping them.
TEST(VariableValues, DisplayTextOfRawTexts) {
    struct Case {
        std::string raw;
        std::string type;
        std::string display;
    };
    const Case cases[] = {
        {"true", "bool", "true"},
        {"yes", "bool", "false"},
        {"", "int", "0"},
        {"007", "number", "007"},
        {"xyz", "ab", "xyz"},
        {"xyz", "", "xyz"},
        {"0aff", "hexanything", "0x0aff"},
        {"0x0aff", "pubkey", "0x0aff"},
        {"say \"hi\"", "string", "\"say \"hi\"\""},
        // Only an unprintable text that looks like a pubkey hash is left unquoted.
        {"pubkeyhash:0x\x01", "address", "pubkeyhash:0x\x01"},
        {"pubkeyhash:0x", "address", "\"pubkeyhash:0x\""},
        {"pubkeyhash:0xab", "Address", "\"pubkeyhash:0xab\""},
        {"wallet\x01", "address", "\"wallet\x01\""},
    };
    VariableInspector inspector(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.raw);
        EXPECT_EQ(inspector.formatValue(c.raw, c.type), c.display);
    }
}

// Basic words are matched exactly and with case, so INT and Hex20 do not count. hex is basic when
// followed by nothing or by decimal digits only (hex0 and hex256 included), but not hex2a or
// hex-1. Each basic word must also be reported as not compound.
TEST(VariableValues, BasicTypeWords) {
    const std::string basic[] = {"int",     "number", "Number", "bool", "boolean", "Boolean", "string",
                                 "String",  "address", "Address", "hex", "Hex",    "hex0",    "hex20",
                                 "hex256"};
    const std::string notBasic[] = {"", "hexa", "Hex20", "hex2a", "hex-1", "INT", "pubkey", "sig", "sha256",
                                    "int[3]", "Ballot", "he"};
    VariableInspector inspector(nullptr);
    for (const auto& type : basic) {
        EXPECT_TRUE(inspector.isBasicType(type)) << type;
        EXPECT_FALSE(inspector.isCompoundType(type)) << type;
    }
    for (const auto& type : notBasic) EXPECT_FALSE(inspector.isBasicType(type)) << type;
}

TEST(VariableValues, FixedArrayTypeTexts) {
    struct Case {
        std::string type;
        bool isArray;
        std::string base;
        uint32_t count;
    };
    // An array type is a non-empty base, one bracketed unsigned decimal count from 0 to
    // 4294967295, and the closing bracket as the last character. A leading blank or plus sign in
    // the count is accepted. A trailing blank, minus sign, hex count, nested brackets, missing
    // count, NUL before the bracket or a value above 32 bits is not.
    const Case cases[] = {
        {"int[3]", true, "int", 3},
        {"int[0]", true, "int", 0},
        {"hex20[2]", true, "hex20", 2},
        {"int[ 3]", true, "int", 3},
        {"int[+3]", true, "int", 3},
        {"int[4294967295]", true, "int", 4294967295u},
        {"Ballot[2]", true, "Ballot", 2},
        {"int[]", false, "", 0},
        {"[3]", false, "", 0},
        {"int[3]x", false, "", 0},
        {"int[2][3]", false, "", 0},
        {"int[3 ]", false, "", 0},
        {"int[-1]", false, "", 0},
        {"int[4294967296]", false, "", 0},
        {"int[99999999999999999999]", false, "", 0},
        {"int[x]", false, "", 0},
        {"int[0x3]", false, "", 0},
        {"int[ ]", false, "", 0},
        {"int", false, "", 0},
        {"int]3[", false, "", 0},
        {std::string("int[3\0]", 7), false, "", 0},
    };
    VariableInspector inspector(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(inspector.isArrayType(c.type), c.isArray);
        const auto parsed = inspector.parseArrayTypeName(c.type);
        // The assertion stops this case when presence disagrees, so base and count are compared
        // only for texts that parsed.
        ASSERT_EQ(parsed.has_value(), c.isArray);
        if (parsed) {
            EXPECT_EQ(parsed->first, c.base);
            EXPECT_EQ(parsed->second, c.count);
        }
        // Every type text that is neither basic nor an array is compound.
        EXPECT_EQ(inspector.isCompoundType(c.type), !c.isArray && !inspector.isBasicType(c.type));
        // parseArrayType with a one-byte element yields a value exactly for the texts that parse
        // as arrays.
        EXPECT_EQ(inspector.parseArrayType("v", c.type, hex("01")).has_value(), c.isArray);
    }
}

// An array value is the whole element in hex with 0x, in both raw and display text, at position
// -1. parseCompoundType given a basic word formats the element like that word, so 05 as int shows
// 5.
TEST(VariableValues, ArrayAndCompoundValuesAreTheWholeElement) {
    VariableInspector inspector(nullptr);
    const auto array = inspector.parseArrayType("votes", "int[3]", hex("010203"));
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->value, "0x010203");
    EXPECT_EQ(array->rawValue, "0x010203");
    EXPECT_EQ(array->stackPosition, -1);
    EXPECT_TRUE(array->available);

    const auto compound = inspector.parseCompoundType("b", "int", hex("05"));
    ASSERT_TRUE(compound.has_value());
    EXPECT_EQ(compound->value, "5");
    EXPECT_EQ(compound->stackPosition, -1);
}

TEST(VariableValues, ReadingADepthOutsideTheStackGivesNothing) {
    VariableInspector inspector(nullptr);
    // The stack holds 0a below 0b, so depth 0 reads 0b = 11 and depth 1 reads 0a = 10.
    const StackState stack = inspecttest::stackOf({"0a", "0b"});
    // A negative depth, a depth equal to the size and any depth on an empty stack give no value
    // rather than throwing.
    EXPECT_FALSE(inspector.readStackValue(-1, "v", "int", stack).has_value());
    EXPECT_FALSE(inspector.readStackValue(2, "v", "int", stack).has_value());
    EXPECT_FALSE(inspector.readStackValue(0, "v", "int", StackState{}).has_value());
    EXPECT_EQ(inspector.readStackValue(0, "v", "int", stack)->value, "11");
    const auto deeper = inspector.readStackValue(1, "v", "int", stack);
    EXPECT_EQ(deeper->value, "10");
    // The reported position is the depth that was read.
    EXPECT_EQ(deeper->stackPosition, 1);
}

}  // namespace variable_values_test
