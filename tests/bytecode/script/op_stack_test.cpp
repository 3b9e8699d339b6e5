/*
 * Exercises the script number codec, stack elements and the budgeted compile-time stack through
 * tables of cases and small scenarios. CScriptNum writes integers as little-endian magnitude bytes
 * with the sign in the top bit. It decodes them under a byte limit and an optional minimality
 * check. OpStack charges each element 32 units plus its data length against its root's budget, and
 * stacks made by makeChildStack read and charge that same root counter. Access methods count depth
 * from the top. The change trackers lowestChange and lowestChangeSinceRecord report positions
 * counted from the bottom, and each is reset by its own forget call.
 */
#include "bytecode/script/op_stack.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>
#include "support/error_of.h"

using kav::CScriptNum;
using kav::OpStack;
using kav::StackElement;

namespace {

using Bytes = std::vector<uint8_t>;

// kMax and -kMax fit in eight bytes, but kMin has no positive counterpart and needs a ninth byte,
// so the tables use it as a value that serializes yet cannot be decoded.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

using testsupport::errorOf;

// Elements built here have an empty type; with the default empty data each costs exactly the base
// charge of 32 on an OpStack, which the budget arithmetic in later tests counts on.
StackElement named(const std::string& name, const std::string& data = "") { return StackElement(name, "", data); }

// Reads through the const stacktop, so collecting names hands out no writable reference and, as
// the lowestChange test shows, marks no slot as changed.
std::vector<std::string> namesTopFirst(const OpStack& s) {
    std::vector<std::string> names;
    for (size_t i = 0; i < s.size(); ++i) names.push_back(s.stacktop(static_cast<int32_t>(i)).getName());
    return names;
}

}  // namespace

// ----- script numbers -------------------------------------------------------------------------

TEST(CScriptNum, SerializeTable) {
    struct Case {
        int64_t value;
        Bytes bytes;
    };
    // The magnitude goes out least significant byte first, and a top byte that already has bit
    // 0x80 set gets an extra 0x00 or 0x80 byte for the sign: 128 is 0x80 0x00 and -128 is 0x80
    // 0x80. Zero is no bytes at all.
    const Case cases[] = {
        {0, {}},
        {1, {0x01}},
        {-1, {0x81}},
        {16, {0x10}},
        {127, {0x7f}},
        {-127, {0xff}},
        {128, {0x80, 0x00}},
        {-128, {0x80, 0x80}},
        {255, {0xff, 0x00}},
        {-255, {0xff, 0x80}},
        {256, {0x00, 0x01}},
        {-256, {0x00, 0x81}},
        {32767, {0xff, 0x7f}},
        {-32767, {0xff, 0xff}},
        {32768, {0x00, 0x80, 0x00}},
        {-32768, {0x00, 0x80, 0x80}},
        {1000000, {0x40, 0x42, 0x0f}},
        {kMax, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
        {-kMax, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {kMin, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80}},
    };
    for (const auto& c : cases) EXPECT_EQ(CScriptNum::Serialize(c.value), c.bytes) << c.value;
}

TEST(CScriptNum, DecodeTable) {
    struct Case {
        Bytes bytes;
        int64_t value;
        bool minimal;
    };
    // Minimality rejects only a last byte of 0x00 whose preceding byte lacks bit 0x80: {0x01,0x00}
    // is refused because 0x01 leaves room for the sign, while {0xff,0x00} needs the extra byte and
    // passes. Longer zero runs such as {0x05,0,0,0,0,0,0,0} fail the same way.
    const Case cases[] = {
        {{}, 0, true},
        {{0x81}, -1, true},
        {{0x80}, 0, true},  // negative zero: a single byte always passes
        {{0x00}, 0, true},
        {{0x01, 0x00}, 1, false},
        {{0xff, 0x00}, 255, true},
        {{0x01, 0x80}, -1, true},  // only a trailing 0x00 is tested
        {{0x7f}, 127, true},
        {{0xff}, -127, true},
        {{0x80, 0x00}, 128, true},
        {{0x80, 0x80}, -128, true},
        {{0x00, 0x01}, 256, true},
        {{0x00, 0x81}, -256, true},
        {{0xff, 0x7f}, 32767, true},
        {{0xff, 0xff}, -32767, true},
        {{0x00, 0x80, 0x00}, 32768, true},
        {{0x00, 0x80, 0x80}, -32768, true},
        {{0x00, 0x00, 0x00}, 0, false},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, kMax, true},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, -kMax, true},
        {{0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CScriptNum::IsMinimallyEncoded(c.bytes), c.minimal);
        // Without the minimality check the value is the same whether the default limit or an
        // explicit 8 is given, so the default admits every eight-byte row here.
        EXPECT_EQ(CScriptNum(c.bytes, false).value, c.value);
        EXPECT_EQ(CScriptNum(c.bytes, false, 8).value, c.value);
        if (c.minimal) {
            EXPECT_EQ(CScriptNum(c.bytes, true).value, c.value);
        } else {
            // errorOf yields the thrown message, or "<no exception>" when the call returns
            // normally, as the zero-limit case further down relies on.
            EXPECT_EQ(errorOf([&] { CScriptNum(c.bytes, true); }), "Script number is not minimally encoded");
        }
    }
}

TEST(CScriptNum, RoundTripForEveryEncodingOfAtMostEightBytes) {
    // kMin + 1 equals -kMax; kMin itself is left out because its encoding takes nine bytes.
    const int64_t values[] = {0,      1,       -1,      127,         -127,        128,  -128, 255,
                              -255,   256,     -256,    32767,       -32767,      32768, -32768,
                              8388608, -8388608, 1LL << 40, -(1LL << 40), kMax,      -kMax, kMin + 1};
    for (int64_t v : values) {
        const Bytes bytes = CScriptNum::Serialize(v);
        // ASSERT ends the test at the first encoding longer than eight bytes, before it is decoded
        // with the default limit.
        ASSERT_LE(bytes.size(), 8u) << v;
        EXPECT_TRUE(CScriptNum::IsMinimallyEncoded(bytes)) << v;
        EXPECT_EQ(CScriptNum(bytes, true).value, v);
    }
}

TEST(CScriptNum, SizeLimitComesBeforeMinimality) {
    const Bytes fiveNonMinimal = {0x01, 0x00, 0x00, 0x00, 0x00};
    // The five bytes are both too long for a limit of 4 and non-minimal. Both calls report
    // overflow, so the length is checked first whether or not minimality is required.
    EXPECT_EQ(errorOf([&] { CScriptNum(fiveNonMinimal, true, 4); }), "Script number overflow");
    EXPECT_EQ(errorOf([&] { CScriptNum(fiveNonMinimal, false, 4); }), "Script number overflow");
    // Exactly four bytes at a limit of 4 decode: 0x01 0x02 0x03 0x04 read little-endian is
    // 0x04030201.
    EXPECT_EQ(CScriptNum({0x01, 0x02, 0x03, 0x04}, true, 4).value, 0x04030201);
    // A limit of zero still admits the empty encoding of zero, while a single byte already
    // overflows.
    EXPECT_EQ(errorOf([&] { CScriptNum({}, true, 0); }), "<no exception>");
    EXPECT_EQ(errorOf([&] { CScriptNum({0x01}, true, 0); }), "Script number overflow");
}

TEST(CScriptNum, MoreThanEightBytesIsOverflowNeverUndefined) {
    // Nine and more bytes, including the nine-byte form of the most negative value and huge limits.
    const Bytes cases[] = {
        CScriptNum::Serialize(kMin),
        Bytes(9, 0xff),
        Bytes(9, 0x00),
        {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        Bytes(64, 0x7f),
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        // A caller's limit of 1000 does not lift the eight-byte ceiling: every longer input
        // overflows with either minimality setting.
        EXPECT_EQ(errorOf([&] { CScriptNum(bytes, false); }), "Script number overflow");
        EXPECT_EQ(errorOf([&] { CScriptNum(bytes, true); }), "Script number overflow");
        EXPECT_EQ(errorOf([&] { CScriptNum(bytes, false, 1000); }), "Script number overflow");
    }
}

// Catching by the library's own type and then reading what() through a std::runtime_error
// reference proves both the derivation and that the message reaches the base.
TEST(CScriptNum, ErrorsHaveTheirOwnTypeDerivedFromRuntimeError) {
    try {
        CScriptNum({0x01, 0x00}, true);
        FAIL() << "no exception";
    } catch (const kav::script_num_error& e) {
        const std::runtime_error& base = e;
        EXPECT_STREQ(base.what(), "Script number is not minimally encoded");
    }
}

// ----- stack elements -------------------------------------------------------------------------

TEST(StackElement, NumberConstructor) {
    struct Case {
        int64_t n;
        std::string data;
    };
    // Each number becomes the element's data in CScriptNum form, so 128 is the two bytes 0x80 0x00
    // and 0 is empty, while name and type stay empty.
    const Case cases[] = {{0, ""}, {-1, "\x81"}, {128, std::string("\x80\x00", 2)}, {17, "\x11"}};
    for (const auto& c : cases) {
        const StackElement e(c.n);
        EXPECT_EQ(e.getData(), c.data) << c.n;
        EXPECT_TRUE(e.name.empty());
        EXPECT_TRUE(e.type.empty());
    }
}

TEST(StackElement, EmptyTextsEqualNumberZeroAndNulBytesSurvive) {
    // Three empty strings give the same element as the number 0, because 0 serializes to no bytes.
    const StackElement a("", "", "");
    const StackElement b(int64_t{0});
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.data, b.data);

    // Strings built with an explicit length keep the inner NUL, so the sizes checked below show
    // that no field is cut at a zero byte; the type "a\0bt" is four bytes.
    const std::string withNul("a\0b", 3);
    const StackElement e(withNul, withNul + "t", withNul + "d");
    EXPECT_EQ(e.getName(), withNul);
    EXPECT_EQ(e.getType().size(), 4u);
    EXPECT_EQ(e.getData(), withNul + "d");
}

TEST(StackElement, CopiesAreDeep) {
    // name, type and data are public members that can be edited in place; the test edits the copy
    // and the assigned element and checks that the original keeps its own contents.
    StackElement original("x", "int", "\x05");
    StackElement copy = original;
    copy.name.push_back('y');
    copy.data[0] = 0x06;
    EXPECT_EQ(original.getName(), "x");
    EXPECT_EQ(original.getData(), "\x05");
    StackElement assigned("z", "", "");
    assigned = original;
    assigned.type.clear();
    EXPECT_EQ(original.getType(), "int");
}

// ----- compile-time stack ---------------------------------------------------------------------

TEST(OpStack, BudgetTakesExactlyTheMaximumAndRefusesOneMore) {
    OpStack s(1000000);
    // 31250 elements of 32 units each reach 1 000 000 exactly, so the limit is inclusive.
    for (int i = 0; i < 31250; ++i) s.push(named("e"));
    EXPECT_EQ(s.getCombinedStackSize(), 1000000u);
    // The refused push leaves both the element count and the counter where they were.
    EXPECT_EQ(errorOf([&] { s.push(named("last")); }), "Stack operation would exceed maximum stack size");
    EXPECT_EQ(s.size(), 31250u);
    EXPECT_EQ(s.getCombinedStackSize(), 1000000u);
    EXPECT_EQ(s.stacktop(0).getName(), "e");
}

TEST(OpStack, LargestSingleElementFits) {
    struct Case {
        size_t dataLength;
        bool fits;
    };
    // An element costs 32 plus its data, so 999 968 data bytes fill the budget exactly and one
    // byte more is refused; the name "big" and type "hex" add nothing.
    const Case cases[] = {{1000000 - 32, true}, {1000000 - 31, false}};
    for (const auto& c : cases) {
        OpStack s(1000000);
        const StackElement big("big", "hex", std::string(c.dataLength, 'x'));
        if (c.fits) {
            s.push(big);
            EXPECT_EQ(s.getCombinedStackSize(), 1000000u);
        } else {
            std::string log = "before";
            // A refused push leaves the caller's log text untouched, as well as the stack and its
            // counter.
            EXPECT_THROW(s.push(big, &log), kav::stack_overflow_error);
            EXPECT_EQ(log, "before");
            EXPECT_EQ(s.size(), 0u);
            EXPECT_EQ(s.getCombinedStackSize(), 0u);
        }
    }
}

TEST(OpStack, OverflowErrorIsAnOverflowError) {
    // A budget of 10 is below the base charge of 32, so the very first push throws, and it can be
    // caught as std::overflow_error.
    OpStack s(10);
    try {
        s.push(named("a"));
        FAIL() << "no exception";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "Stack operation would exceed maximum stack size");
    }
}

TEST(OpStack, InsertFailsWithoutChangingAnything) {
    OpStack s(64);
    s.push(named("a"));
    // b with one data byte costs 33 on top of a's 32, one unit past 64, so the order and the
    // counter must stay as they were.
    EXPECT_THROW(s.insert(1, named("b", "x")), kav::stack_overflow_error);
    EXPECT_EQ(namesTopFirst(s), std::vector<std::string>{"a"});
    EXPECT_EQ(s.getCombinedStackSize(), 32u);
}

TEST(OpStack, CountersTrackPushPopEraseClear) {
    OpStack s(1000000);
    s.push(named("a", "12345"));  // 37
    s.push(int64_t{1000});        // 34
    s.push(true);                 // 33
    s.push(false);                // 32
    // A std::string and a byte vector both become the element's name, not its data, so each costs
    // only the base 32.
    s.push(std::string("name"));  // 32
    s.push(Bytes{'v', 'e', 'c'}); // 32
    EXPECT_EQ(s.getCombinedStackSize(), 37u + 34 + 33 + 32 + 32 + 32);
    EXPECT_EQ(s.stacktop(0).getName(), "vec");
    EXPECT_EQ(s.stacktop(1).getName(), "name");
    // false is pushed as empty data and true as 0x01, like the numbers 0 and 1; 1000 is 0xe8 0x03,
    // two data bytes, hence 34.
    EXPECT_EQ(s.stacktop(2).getData(), "");
    EXPECT_EQ(s.stacktop(3).getData(), "\x01");
    EXPECT_EQ(s.stacktop(4).getData(), "\xe8\x03");
    // erase(4) removes the element at depth 4, the number 1000 of cost 34.
    s.erase(4);
    EXPECT_EQ(s.getCombinedStackSize(), 37u + 33 + 32 + 32 + 32);
    s.pop();
    EXPECT_EQ(s.getCombinedStackSize(), 37u + 33 + 32 + 32);
    s.clear();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.getCombinedStackSize(), 0u);
}

// A string literal would convert to bool by a standard conversion, so the test checks that it
// lands as a name and that the int 5 lands as the number 5.
TEST(OpStack, StringLiteralAndIntegerPushesKeepTheirMeaning) {
    OpStack s(1000000);
    s.push("label");  // a name, not a flag
    s.push(5);        // a number, not a flag
    EXPECT_EQ(s.stacktop(1).getName(), "label");
    EXPECT_EQ(s.stacktop(0).getData(), "\x05");
}

TEST(OpStack, ReleaseNeverWrapsBelowZero) {
    OpStack s(1000000);
    s.push(named("a", "xyz"));
    s.setCombinedStackSize(10);  // counter no longer matches the elements
    // Popping releases the element's own cost, 32 plus 3, from a counter of 10; the result clamps
    // at zero instead of wrapping.
    s.pop();
    EXPECT_EQ(s.getCombinedStackSize(), 0u);
    s.decreaseCombinedStackSize(5);
    EXPECT_EQ(s.getCombinedStackSize(), 0u);
    s.increaseCombinedStackSize(100);
    // Releasing the largest uint64_t from a counter of 100 also clamps to zero.
    s.decreaseCombinedStackSize(std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(s.getCombinedStackSize(), 0u);

    s.push(named("b"));
    s.push(named("c"));
    s.setCombinedStackSize(40);
    // clear clamps too when the counter, 40, is below the 64 its two elements cost.
    s.clear();
    EXPECT_EQ(s.getCombinedStackSize(), 0u);
}

TEST(OpStack, IncreaseAndCheckUseTheRootLimitWithoutWrapping) {
    OpStack s(100);
    // A total equal to the limit is accepted, and one unit more is refused with the counter left
    // at 100.
    s.increaseCombinedStackSize(100);
    EXPECT_EQ(s.getCombinedStackSize(), 100u);
    EXPECT_THROW(s.increaseCombinedStackSize(1), kav::stack_overflow_error);
    EXPECT_EQ(s.getCombinedStackSize(), 100u);

    OpStack wide(std::numeric_limits<uint32_t>::max());
    wide.setCombinedStackSize(10);
    // A 32-bit sum would wrap to 9 and pass the test.
    EXPECT_THROW(wide.checkStackLimit(std::numeric_limits<uint32_t>::max()), kav::stack_overflow_error);
    EXPECT_THROW(wide.increaseCombinedStackSize(std::numeric_limits<uint32_t>::max()), kav::stack_overflow_error);
    EXPECT_EQ(wide.getCombinedStackSize(), 10u);
    // 10 plus max minus 10 equals the limit exactly, so the check passes.
    EXPECT_NO_THROW(wide.checkStackLimit(std::numeric_limits<uint32_t>::max() - 10u));
}

TEST(OpStack, PositionErrors) {
    // stacktop, erase and at count depth from the top, 0 being the top, and insert accepts 0
    // through size inclusive; negative indexes and indexes past the end give different messages.
    OpStack s(1000000);
    s.push(named("a"));
    s.push(named("b"));
    struct Case {
        const char* what;
        std::function<void()> action;
        const char* message;
    };
    const Case cases[] = {
        {"stacktop -1", [&] { s.stacktop(-1); }, "Invalid argument - index should be >= STACK_TOP_POS."},
        {"stacktop size", [&] { s.stacktop(2); }, "Invalid argument - index out of range."},
        {"erase size", [&] { s.erase(2); }, "Invalid argument - index out of range."},
        {"erase -1", [&] { s.erase(-1); }, "Invalid argument - index should be >= STACK_TOP_POS."},
        {"at size", [&] { s.at(2); }, "Invalid argument - index out of range."},
        {"at huge", [&] { s.at(std::numeric_limits<uint64_t>::max()); }, "Invalid argument - index out of range."},
        {"const at", [&] { static_cast<const OpStack&>(s).at(1ULL << 40); }, "Invalid argument - index out of range."},
        {"insert -1", [&] { s.insert(-1, named("x")); }, "Invalid argument - position should be >= STACK_TOP_POS."},
        {"insert size+1", [&] { s.insert(3, named("x")); }, "Invalid argument - position out of range."},
        {"swap -1", [&] { s.swap(-1, 0); }, "Invalid argument - indices out of range."},
        {"swap size", [&] { s.swap(0, 2); }, "Invalid argument - indices out of range."},
    };
    for (const auto& c : cases) {
        // Each failed call must leave the order b over a and the counter of 64 untouched.
        EXPECT_EQ(errorOf(c.action), c.message) << c.what;
        EXPECT_EQ(namesTopFirst(s), (std::vector<std::string>{"b", "a"})) << c.what;
        EXPECT_EQ(s.getCombinedStackSize(), 64u) << c.what;
    }
    // These position errors are std::invalid_argument.
    EXPECT_THROW(s.stacktop(5), std::invalid_argument);
    EXPECT_THROW(s.insert(-1, named("x")), std::invalid_argument);
}

TEST(OpStack, AddressingFromTheTop) {
    OpStack s(1000000);
    s.push(named("bottom"));
    s.push(named("middle"));
    s.push(named("top"));
    // top and back both give the newest element, front the oldest, and at(2) on three elements the
    // bottom.
    EXPECT_EQ(s.top().getName(), "top");
    EXPECT_EQ(s.back().getName(), "top");
    EXPECT_EQ(s.front().getName(), "bottom");
    EXPECT_EQ(s.at(2).getName(), "bottom");
    s.erase(1);
    EXPECT_EQ(namesTopFirst(s), (std::vector<std::string>{"top", "bottom"}));
    // insert(k) puts the element at depth k, so insert(size) adds below the bottom and insert(0)
    // on top.
    s.insert(2, named("new-bottom"));
    s.insert(0, named("new-top"));
    s.insert(1, named("second"));
    EXPECT_EQ(namesTopFirst(s), (std::vector<std::string>{"new-top", "second", "top", "bottom", "new-bottom"}));
    s.swap(0, 4);
    EXPECT_EQ(namesTopFirst(s), (std::vector<std::string>{"new-bottom", "second", "top", "bottom", "new-top"}));
    const uint32_t before = s.getCombinedStackSize();
    // Swapping a slot with itself keeps both the order and the counter.
    s.swap(2, 2);
    EXPECT_EQ(s.getCombinedStackSize(), before);
    EXPECT_EQ(s.stacktop(2).getName(), "top");
}

TEST(OpStack, PopLeniencyAndLog) {
    OpStack s(1000000);
    std::string log;
    // Popping an empty stack does nothing, and it writes nothing to the log either.
    s.pop(&log);
    EXPECT_EQ(log, "");
    EXPECT_EQ(s.getCombinedStackSize(), 0u);

    s.push(named("a"));
    s.push(named("b"));
    // A pop that removes an element appends the status taken after the removal, so b is no longer
    // listed.
    s.pop(&log);
    std::string expected;
    s.stackStatus(expected);
    EXPECT_EQ(log, expected);
    EXPECT_NE(log.find("0: \"a\"-\"\" | "), std::string::npos);
    EXPECT_EQ(log.find("\"b\""), std::string::npos);
}

TEST(OpStack, Renames) {
    OpStack s(1000000);
    s.push(named("a"));
    s.push(named("a"));
    // rename changes the lowest slot that has the name, here the bottom of the two a's, while
    // renameTopToBottom changes the highest.
    EXPECT_TRUE(s.rename("a", "lower"));
    EXPECT_EQ(namesTopFirst(s), (std::vector<std::string>{"a", "lower"}));
    EXPECT_TRUE(s.renameTopToBottom("lower", "x"));
    s.push(named("lower"));
    EXPECT_TRUE(s.renameTopToBottom("a", "upper"));
    EXPECT_EQ(namesTopFirst(s), (std::vector<std::string>{"lower", "upper", "x"}));
    EXPECT_FALSE(s.rename("missing", "y"));
    EXPECT_FALSE(s.renameTopToBottom("missing", "y"));
    // renameAtPosition takes a depth and returns false for a negative or out-of-range one instead
    // of throwing.
    EXPECT_FALSE(s.renameAtPosition(-1, "y"));
    EXPECT_FALSE(s.renameAtPosition(3, "y"));
    EXPECT_TRUE(s.renameAtPosition(2, "z"));
    EXPECT_EQ(namesTopFirst(s), (std::vector<std::string>{"lower", "upper", "z"}));
    // Names compare byte for byte, NUL bytes included.
    s.push(named(std::string("n\0a", 3)));
    EXPECT_FALSE(s.rename("n", "w"));
    EXPECT_TRUE(s.rename(std::string("n\0a", 3), "w"));
}

TEST(OpStack, EqualityComparesNamesOnly) {
    OpStack a(1000000), b(1000000);
    a.push(StackElement("x", "int", "\x01"));
    b.push(StackElement("x", "hex", "\x02\x03"));
    // Names are compared slot by slot, and types and data are ignored.
    EXPECT_TRUE(a == b);
    b.push(named("y"));
    EXPECT_FALSE(a == b);
    a.push(named("z"));
    // Equal sizes are not enough: the second slots are z and y.
    EXPECT_FALSE(a == b);
}

// Two stacks copied from one another: every place where their slots differ is visited, a place only
// one of them has with null for the other, and the slots they still share are not.
TEST(OpStack, SlotsThatMayDifferBetweenCopies) {
    OpStack base(1000000);
    // stacktop(1000) on these 1100 elements is position 99 from the bottom.
    for (int i = 0; i < 1100; ++i) base.push(named("v" + std::to_string(i)));
    OpStack other = base.makeRootStackCopy();
    other.stacktop(1000).name.assign({'r'});  // renamed in place (place 99 from the bottom)
    other.pop();                              // v1099 gone
    other.push(named("w"));                   // and another slot in its place
    other.push(named("extra"));               // one more than the base
    std::vector<std::pair<std::string, std::string>> seen;
    // The test expects the pairs ordered by position from the bottom, with null for the side that
    // lacks the slot.
    base.forEachSlotThatMayDiffer(other, [&](const StackElement* mine, const StackElement* theirs) {
        seen.emplace_back(mine != nullptr ? mine->getName() : "-", theirs != nullptr ? theirs->getName() : "-");
    });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"v99", "r"}, {"v1099", "w"}, {"-", "extra"}}));
    // A stack against itself, or against an untouched copy, has nothing to visit.
    size_t visits = 0;
    base.forEachSlotThatMayDiffer(base.makeRootStackCopy(), [&](const StackElement*, const StackElement*) { ++visits; });
    EXPECT_EQ(visits, 0u);
}

TEST(OpStack, StackStatusFormat) {
    OpStack s(1000000);
    std::string out = "prefix;";
    // The status begins with the stack object's address as an ostream prints it, then lists
    // elements from depth 0 down as index, quoted name and quoted type, each ended by " | ".
    s.stackStatus(out);
    std::ostringstream address;
    address << static_cast<const void*>(&s);
    // The ASSERT ties the expected text to a platform that prints pointers with a 0x prefix.
    ASSERT_EQ(address.str().substr(0, 2), "0x");
    EXPECT_EQ(out, "prefix;" + address.str() + " | ");

    s.push(StackElement("a", "int", ""));
    s.push(StackElement("b", "hex", ""));
    std::string twice;
    s.stackStatus(twice);
    // stackStatus appends to the string it is given, so two calls produce the text twice.
    s.stackStatus(twice);
    const std::string one = address.str() + " | 0: \"b\"-\"hex\" | 1: \"a\"-\"int\" | ";
    EXPECT_EQ(twice, one + one);
}

TEST(OpStack, MoveTopBetweenStacks) {
    OpStack a(1000000), b(1000000);
    // Without force, a move between unrelated stacks throws even when the source is empty; with
    // force, an empty source is a no-op.
    EXPECT_EQ(errorOf([&] { b.moveTopToStack(a, false); }),
              "Method moveTopToStack is allowed only for relations parent-child.");
    b.moveTopToStack(a, true);  // empty source: nothing happens
    EXPECT_EQ(b.size(), 0u);

    a.push(named("v", "1234"));
    b.moveTopToStack(a, true);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.getCombinedStackSize(), 0u);
    // 36 is 32 plus the four data bytes, released from a and charged to b.
    EXPECT_EQ(b.getCombinedStackSize(), 36u);
    EXPECT_EQ(b.top().getName(), "v");
    EXPECT_EQ(b.top().getData(), "1234");
}

TEST(OpStack, FailedMoveBetweenRootsKeepsTheElementOnTheSource) {
    OpStack source(1000000), full(40);
    full.push(named("f"));
    source.push(named("v", "1234"));
    // full has 32 of its 40 units in use, so the 36-unit element cannot be charged, and it stays
    // on source.
    EXPECT_THROW(full.moveTopToStack(source, true), kav::stack_overflow_error);
    EXPECT_EQ(source.size(), 1u);
    EXPECT_EQ(source.getCombinedStackSize(), 0u);  // the release happened before the failed charge
    EXPECT_EQ(full.size(), 1u);
    EXPECT_EQ(full.getCombinedStackSize(), 32u);
}

TEST(OpStack, ChildStacksShareTheRootBudget) {
    OpStack root(100);
    OpStack child = root.makeChildStack();
    std::shared_ptr<OpStack> grandChild = child.makeChildStackPtr();
    // Children report a maximum of 0 and read the root's counter, so a push on any of them counts
    // against root's 100.
    EXPECT_EQ(child.getMaxStackSize(), 0u);
    EXPECT_EQ(grandChild->getMaxStackSize(), 0u);

    child.push(named("c"));
    grandChild->push(named("g"));
    EXPECT_EQ(root.getCombinedStackSize(), 64u);
    EXPECT_EQ(child.getCombinedStackSize(), 64u);
    EXPECT_EQ(grandChild->getCombinedStackSize(), 64u);
    EXPECT_NO_THROW(child.checkStackLimit(1u << 30));
    // 37 more units on top of 64 would pass 100, so the push is refused and the shared counter
    // stays at 64.
    EXPECT_THROW(grandChild->push(named("over", "12345")), kav::stack_overflow_error);
    EXPECT_EQ(root.getCombinedStackSize(), 64u);

    // Parent and child may move without force; a move within one family never runs out of budget.
    root.push(named("r", "1234"));
    EXPECT_EQ(root.getCombinedStackSize(), 100u);
    // The budget is full at 100, yet moves between parent and child succeed and the shared counter
    // stays at 100.
    child.moveTopToStack(root, false);
    EXPECT_EQ(namesTopFirst(child), (std::vector<std::string>{"r", "c"}));
    EXPECT_EQ(root.getCombinedStackSize(), 100u);
    root.moveTopToStack(child, false);
    EXPECT_EQ(root.top().getName(), "r");
    // A grandparent and its grandchild are not a direct parent-child pair, so a move without force
    // is refused.
    EXPECT_EQ(errorOf([&] { root.moveTopToStack(*grandChild, false); }),
              "Method moveTopToStack is allowed only for relations parent-child.");

    // Only a stack without a parent can be copied as a root.
    EXPECT_EQ(errorOf([&] { child.makeRootStackCopy(); }),
              "Parent stack must be null if you are creating stack copy.");
}

TEST(OpStack, RootCopyIsIndependent) {
    OpStack s(500);
    s.push(named("a", "x"));
    // The copy takes the counter as it stands, 77 here, rather than the 33 its element costs.
    s.setCombinedStackSize(77);
    OpStack copy = s.makeRootStackCopy();
    EXPECT_EQ(copy.getMaxStackSize(), 500u);
    EXPECT_EQ(copy.getCombinedStackSize(), 77u);
    EXPECT_TRUE(copy == s);
    copy.push(named("b"));
    // Pushing on the copy and renaming its slot leave the original's slot, size and counter alone.
    copy.stacktop(1).name.assign({'q'});
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(s.top().getName(), "a");
    EXPECT_EQ(s.getCombinedStackSize(), 77u);
}

// A struct array's slots are taken to lie where they were while the stack reports no change at or
// below them: every way a slot can go, move or be renamed must lower the reported position.
TEST(OpStack, LowestChangeReportsEveryChangeBelowTheTop) {
    const auto fresh = [] {
        OpStack s(1000000);
        for (const char* name : {"a", "b", "c", "d", "e"}) s.push(named(name));
        // forgetChanges after the pushes makes every fresh stack start with no recorded change.
        s.forgetChanges();
        return s;
    };
    // Positions from the bottom: a 0, b 1, c 2, d 3, e 4.
    OpStack s = fresh();
    EXPECT_EQ(s.lowestChange(), OpStack::kNoChange);
    const OpStack copy(s);
    EXPECT_EQ(copy.lowestChange(), 0u) << "a copy counts every slot as changed";
    s.push(named("f"));
    EXPECT_EQ(s.lowestChange(), OpStack::kNoChange) << "a push changes no slot below it";
    std::as_const(s).stacktop(3);
    std::as_const(s).findFromTop("b");
    EXPECT_EQ(s.lowestChange(), OpStack::kNoChange) << "reading changes nothing";
    // Popping f from position 5 reports 5.
    s.pop();
    EXPECT_EQ(s.lowestChange(), 5u);

    struct Change {
        std::string what;
        std::function<void(OpStack&)> make;
        size_t lowest;
    };
    // Positions count from the bottom. erase and swap at depth 2 touch c at 2. Inserting at depth
    // 2 puts x at 3, above c, which does not move. Non-const stacktop and at count as changes
    // because the caller may write through the reference.
    const std::vector<Change> changes = {
        {"erase", [](OpStack& t) { t.erase(2); }, 2},
        {"insert below d", [](OpStack& t) { t.insert(2, named("x")); }, 3},
        {"swap", [](OpStack& t) { t.swap(0, 2); }, 2},
        {"rename", [](OpStack& t) { t.rename("c", "x"); }, 2},
        {"rename from the top", [](OpStack& t) { t.renameTopToBottom("c", "x"); }, 2},
        {"rename at a depth", [](OpStack& t) { t.renameAtPosition(2, "x"); }, 2},
        {"reference handed out", [](OpStack& t) { t.stacktop(2); }, 2},
        {"reference by depth", [](OpStack& t) { t.at(2); }, 2},
    };
    for (const auto& [what, change, lowest] : changes) {
        OpStack t = fresh();
        change(t);
        EXPECT_EQ(t.lowestChange(), lowest) << what;
        // A writable reference to the bottom slot then lowers the mark to 0, the lower of the two
        // changes.
        t.stacktop(static_cast<int32_t>(t.size() - 1));
        EXPECT_EQ(t.lowestChange(), 0u) << what << ": the lowest of two changes";
    }
    OpStack cleared = fresh();
    cleared.forgetChanges();
    // clear reports 0 even right after forgetChanges.
    cleared.clear();
    EXPECT_EQ(cleared.lowestChange(), 0u);

    OpStack assigned = fresh();
    const OpStack other = fresh();
    assigned = other;
    EXPECT_EQ(assigned.lowestChange(), 0u) << "assigned slots count as changed";
}

// The debug records read again only the slots from the lowest change since the last record, and take
// a slot's name from its cached lasting copy: every change below the top must lower the position, kept
// apart from the other client's, and a cached copy must never outlive a rename.
TEST(OpStack, ChangesSinceRecordAndRecordedNamesFollowEveryRename) {
    // Each slot's recordedName.text is pointed at this outside string, so a reset to null is
    // visible after a rename.
    const std::string kept = "cached";
    // Indexed (from 64 slots): the stack knows which slots it lent out; below that it cannot.
    const auto fresh = [&kept](size_t count) {
        OpStack s(100000000);
        for (size_t i = 0; i < count; ++i) s.push(named("s" + std::to_string(i)));
        // Both trackers are cleared first, so the const at() calls that set the cached names start
        // from no change.
        s.forgetChangesSinceRecord();
        s.forgetChanges();
        // at() on a const stack gives a const element, yet recordedName.text can still be assigned
        // through it.
        for (size_t i = 0; i < count; ++i) std::as_const(s).at(i).recordedName.text = &kept;
        return s;
    };
    OpStack s = fresh(100);
    EXPECT_EQ(s.lowestChangeSinceRecord(), OpStack::kNoChange);
    s.forgetChanges();
    // erase at depth 40 among 100 slots removes position 59 from the bottom.
    s.erase(40);
    EXPECT_EQ(s.lowestChangeSinceRecord(), 59u);
    s.forgetChanges();
    EXPECT_EQ(s.lowestChangeSinceRecord(), 59u) << "forgetting the other client's changes keeps these";
    s.forgetChangesSinceRecord();
    EXPECT_EQ(s.lowestChangeSinceRecord(), OpStack::kNoChange);
    EXPECT_EQ(s.lowestChange(), OpStack::kNoChange) << "and the other way round";

    struct Rename {
        std::string what;
        std::function<const StackElement&(OpStack&)> make;
    };
    // Every case changes depth 3, which is s96 at position 96; the rename by name reaches the same
    // slot through its name s96.
    const std::vector<Rename> renames = {
        {"renamed at a depth",
         [](OpStack& t) -> const StackElement& { t.renameAtPosition(3, "x"); return std::as_const(t).at(3); }},
        {"renamed by name",
         [](OpStack& t) -> const StackElement& { t.rename("s96", "x"); return std::as_const(t).at(3); }},
        {"handed out by reference", [](OpStack& t) -> const StackElement& { return t.stacktop(3); }},
    };
    for (const auto& [what, make] : renames) {
        OpStack t = fresh(100);
        const StackElement& element = make(t);
        // The rename, or the writable reference, must clear the slot's cached name pointer.
        EXPECT_EQ(element.recordedName.text, nullptr) << what;
        EXPECT_EQ(t.lowestChangeSinceRecord(), 96u) << what;
        // A reference still out when the record is made may rename its slot after it.
        t.forgetChangesSinceRecord();
        // Only while a reference is still lent does forgetting keep position 96 reported.
        if (what == "handed out by reference") {
            EXPECT_EQ(t.lowestChangeSinceRecord(), 96u) << what;
        }
    }
    // Ten slots is below the 64 from which lent slots are indexed, so after forgetting the stack
    // still reports 0.
    OpStack small = fresh(10);
    small.forgetChangesSinceRecord();
    EXPECT_EQ(small.lowestChangeSinceRecord(), 0u) << "a small stack keeps no note of what it lent";

    // A copy of an element, and a copy of a stack, start over.
    const StackElement copied = std::as_const(s).at(0);
    EXPECT_EQ(copied.recordedName.text, nullptr);
    EXPECT_EQ(std::as_const(s).at(0).recordedName.text, &kept);
    const OpStack copy(s);
    EXPECT_EQ(copy.lowestChangeSinceRecord(), 0u);
    OpStack assigned = fresh(100);
    assigned = s;
    EXPECT_EQ(assigned.lowestChangeSinceRecord(), 0u);
}
