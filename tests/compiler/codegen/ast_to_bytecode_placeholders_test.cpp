// Member placeholder lengths: the type-text helpers, the lengths collected from the constructor and
// the length suffix written into the placeholders Push emits.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "support/qel_strings.h"
#include "support/error_of.h"
#include "support/log_capture.h"

using codegentest::CodegenTest;

namespace {

struct ArrayCase {
    const char* text;
    std::optional<std::pair<std::string, uint32_t>> expected;
};

// The table pins down parseFixedArrayType: an element type, then one final bracket pair holding a
// decimal count that fits 32 bits. For example, "int[4294967295]" gives {"int", 4294967295}, while
// "int[4294967296]" is refused. A leading blank or sign inside the brackets is accepted, so "int[
// 7]" and "int[+7]" give 7, but "int[3 ]" is refused. "int[-0]" gives 0, while "int[-1]" and
// "int[0x10]" are refused.
TEST(ParseFixedArrayType, AcceptsOnlyOneTrailingPairOfBracketsWithA32BitCount) {
    using P = std::pair<std::string, uint32_t>;
    const ArrayCase cases[] = {
        {"int[3]", P{"int", 3}},
        {"uint64[0]", P{"uint64", 0}},
        {"Point[2]", P{"Point", 2}},
        {"int[4294967295]", P{"int", 4294967295u}},
        {"int[ 7]", P{"int", 7}},   // the conversion skips leading blanks
        {"int[+7]", P{"int", 7}},   // and takes a sign
        {"int[007]", P{"int", 7}},
        {"int[-0]", P{"int", 0}},
        {"[3]", std::nullopt},
        {"int[]", std::nullopt},
        {"int[3][4]", std::nullopt},
        {"int[3]x", std::nullopt},
        {"int[x]", std::nullopt},
        {"int[3 ]", std::nullopt},  // the whole text between the brackets must be read
        {"int[0x10]", std::nullopt},
        {"int[4294967296]", std::nullopt},
        {"int[-1]", std::nullopt},
        {"int[99999999999999999999999]", std::nullopt},
        {"int[3", std::nullopt},
        {"int", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Streaming the text names the failing row, since the loop itself has no SCOPED_TRACE.
        EXPECT_EQ(qel::type_name::parseFixedArrayType(c.text), c.expected) << c.text;
    }
}

// One type text and the byte length fixedByteLengthFromType must give, or nullopt when the type
// has no fixed size.
struct LengthCase {
    const char* type;
    std::optional<unsigned> expected;
};

// Arrays are sized as count times element size: "uint64[4]" is 4×8=32 and "hex20[3]" is 3×20=60.
// "uint64[536870911]" is 536870911×8=4294967288 and still fits, but one more element reaches
// 4294967296 and gives nullopt. The same holds for "hex2[2147483648]". Arrays of bool, int, hex or
// sha256 have no size, "hex0" has none, and "Uint64" shows the names are case-sensitive.
TEST(FixedByteLengthFromType, FixedSizesOfTypeTexts) {
    const LengthCase cases[] = {
        {"uint64", 8u},        {"bool", 1u},          {"boolean", 1u},     {"ripemd160", 20u},
        {"pubkeyhash", 20u},   {"sha1", 20u},         {"address", 20u},    {"sha256", 32u},
        {"privkey", 32u},      {"hex32", 32u},        {"hex20", 20u},      {"hex1", 1u},
        {"hex020", 20u},       {"uint64[4]", 32u},    {"hex20[3]", 60u},   {"uint64[0]", 0u},
        {"hex", std::nullopt}, {"hex0", std::nullopt}, {"hex00", std::nullopt}, {"hexa", std::nullopt},
        {"hex2x", std::nullopt}, {"int", std::nullopt}, {"pubkey", std::nullopt}, {"sig", std::nullopt},
        {"string", std::nullopt}, {"Point", std::nullopt}, {"bool[2]", std::nullopt}, {"int[3]", std::nullopt},
        {"hex[3]", std::nullopt}, {"sha256[2]", std::nullopt}, {"Uint64", std::nullopt},
        // Lengths that do not fit 32 bits have no fixed size instead of a wrapped one.
        {"hex4294967295", 4294967295u}, {"hex4294967296", std::nullopt}, {"uint64[536870912]", std::nullopt},
        {"uint64[536870911]", 4294967288u}, {"hex2[2147483648]", std::nullopt},
        {"hex99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        // The method is static, so no visitor or generator is built for this table.
        EXPECT_EQ(ASTToBytecodeVisitor::fixedByteLengthFromType(c.type), c.expected) << c.type;
    }
}

// The constructor's member assignments, collected from a parsed contract.
class SelfPlaceholderLengthsTest : public CodegenTest {
protected:
    // Runs collectSelfPlaceholderLengths on a fresh visitor and returns its map. On a parse
    // failure it records a failed expectation and returns an empty map, so the caller's comparison
    // fails instead of dereferencing a null tree.
    std::unordered_map<std::string, unsigned> collect(const std::string& source) {
        const auto ast = codegentest::parseSource(source);
        EXPECT_TRUE(ast) << source;
        if (!ast) return {};
        kav::BytecodeGenerator generator;
        ASTToBytecodeVisitor visitor(generator, "");
        visitor.collectSelfPlaceholderLengths(*ast);
        return visitor.selfPlaceholderLengths;
    }
};

// Only members assigned from parameters of fixed size are kept: owner hex20 gives 20, h sha256
// gives 32, flags uint64[4] gives 4×8=32, and the nested target self.cfg.key takes cfg's 20. key
// (pubkey) and n (int) have no fixed size, so they are absent. Each registration is logged once.
TEST_F(SelfPlaceholderLengthsTest, MembersAssignedFromFixedSizeParameters) {
    testsupport::LogCapture log;
    const auto lengths = collect(
        "Contract C:\n"
        "    def __init__(owner: hex20, key: pubkey, n: int, h: sha256, flags: uint64[4], cfg: hex20):\n"
        "        self.owner = owner\n"
        "        self.key = key\n"
        "        self.n = n\n"
        "        self.h = h\n"
        "        self.flags = flags\n"
        "        self.cfg.key = cfg\n");
    const std::unordered_map<std::string, unsigned> expected = {
        {"self.owner", 20}, {"self.h", 32}, {"self.flags", 32}, {"self.cfg.key", 20}};
    EXPECT_EQ(lengths, expected);
    EXPECT_EQ(log.count("Registered self placeholder length: self.owner -> 20 bytes"), 1u);
    EXPECT_EQ(log.count("Registered self placeholder length: self.cfg.key -> 20 bytes"), 1u);
}

// Assignments inside both if branches and a for body are collected: a, b and c. A right side that
// is a call, a literal, another member or an unknown name registers nothing. Neither does a local
// declaration or a Verify that uses a parameter.
TEST_F(SelfPlaceholderLengthsTest, OnlyPlainParameterNamesInBlocksBranchesAndLoopsCount) {
    const auto lengths = collect(
        "Contract C:\n"
        "    def __init__(a: hex1, b: hex2, c: hex3, d: hex4, e: hex5, f: hex6):\n"
        "        if a == 1:\n"
        "            self.a = a\n"
        "        else:\n"
        "            self.b = b\n"
        "        for i in Range(0, 2):\n"
        "            self.c = c\n"
        "        self.d = Sha256(d)\n"
        "        self.e = 0x0102\n"
        "        self.f = self.e\n"
        "        x: int = e\n"
        "        Verify(f)\n"
        "        self.g = other\n");
    const std::unordered_map<std::string, unsigned> expected = {{"self.a", 1}, {"self.b", 2}, {"self.c", 3}};
    EXPECT_EQ(lengths, expected);
}

TEST_F(SelfPlaceholderLengthsTest, TheLastAssignmentWinsAndTheConstructorMayComeLast) {
    // The constructor is found even though another function comes first. The two assignments to
    // self.owner leave the later one, so b gives 32.
    const auto lengths = collect(
        "Contract C:\n"
        "    def f(x: int):\n"
        "        Verify(x)\n"
        "    def __init__(a: hex20, b: hex32, a: sha1):\n"
        "        self.owner = a\n"
        "        self.owner = b\n"
        "        self.other = a\n");
    // The later parameter "a" replaces the earlier one in the parameter table.
    const std::unordered_map<std::string, unsigned> expected = {{"self.owner", 32}, {"self.other", 20}};
    EXPECT_EQ(lengths, expected);
}

// ---- the Push suffix ----

class AppendSelfPlaceholderLengthsTest : public CodegenTest {
protected:
    // Each case starts from three preset member lengths. self.h20 is a member whose own name ends
    // in digits. The node sits at 4:9, the place the error records are expected to carry.
    AppendSelfPlaceholderLengthsTest() : visitor(generator, "") {
        visitor.selfPlaceholderLengths = {{"self.owner", 20}, {"self.h20", 20}, {"self.cfg.key", 33}};
    }
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor;
    IdentifierNode node{"x", 4, 9};
};

TEST_F(AppendSelfPlaceholderLengthsTest, WritesEachMembersLengthIntoItsPlaceholder) {
    struct Case {
        const char* script;
        const char* expected;
    };
    // Text outside angle brackets is copied unchanged, so the 51 and 87 between placeholders
    // survive. A suffix is added only to a closed <self.…> placeholder whose name has a registered
    // length.
    const Case cases[] = {
        {"<self.owner>", "<self.owner20>"},
        {"<self.owner20>", "<self.owner20>"},     // already carries its length
        {"<self.owner020>", "<self.owner020>"},   // the digits read as the same number
        {"<self.h20>", "<self.h20>"},             // the member's own name ends in its length
        {"<self.cfg.key>", "<self.cfg.key33>"},
        {"51<self.owner>87<self.cfg.key>", "51<self.owner20>87<self.cfg.key33>"},
        {"<owner>", "<owner>"},                   // not a member placeholder
        {"<self>", "<self>"},
        {"<selfowner>", "<selfowner>"},
        {"76a9<self.owner", "76a9<self.owner"},   // no closing bracket: the rest is copied
        {"ab>cd", "ab>cd"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visitor.appendSelfPlaceholderLengths(c.script, node), c.expected) << c.script;
    }
    // Accepted placeholders, and those left alone, must not record any error.
    EXPECT_EQ(ErrorManager::getInstance().getErrorCount(), 0);
}

// A placeholder is refused in each of these cases: its member has no registered length, its digits
// name another length, it is only a prefix of a registered name, or its digits overflow. The call
// then throws, records one Semantic error at the node's 4:9, and logs the thrown text as an ERROR.
TEST_F(AppendSelfPlaceholderLengthsTest, MembersWithoutAKnownLengthAreRefused) {
    struct Case {
        const char* script;
        const char* name;
    };
    const Case cases[] = {
        {"<self.key>", "self.key"},
        {"<self.owner21>", "self.owner21"},  // carries a different length
        {"<self.cfg>", "self.cfg"},
        {"<self.owner20000000000000000000000>", "self.owner20000000000000000000000"},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        // The records would otherwise pile up across iterations, and records[0] would belong to
        // the first case.
        ErrorManager::getInstance().clear();
        const std::string expectedThrow = std::string("Push placeholder missing fixed byte length: <") + c.name + ">";
        EXPECT_EQ(testsupport::errorOf([&] { visitor.appendSelfPlaceholderLengths(c.script, node); }), expectedThrow);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u) << c.script;
        EXPECT_EQ(records[0].category, ErrorCategory::Semantic);
        EXPECT_EQ(records[0].message, std::string("placeholder '<") + c.name +
                                          ">' appears in Push() but has no fixed byte length declaration");
        EXPECT_EQ(records[0].suggestion,
                  "Declare the constructor source parameter with a fixed-size type such as hex20 before using "
                  "Push(self.x)");
        EXPECT_EQ(records[0].location.line, 4);
        EXPECT_EQ(records[0].location.column, 9);
        EXPECT_EQ(log.messages("ERROR"), std::vector<std::string>{expectedThrow});
    }
}

// The Push builtin emits the member placeholder as it stands; code generation adds the length.
TEST_F(AppendSelfPlaceholderLengthsTest, SuffixesWhatThePushBuiltinEmits) {
    // A Push builtin of one argument is taken from the creator registry. Its hex output still
    // holds <self.owner> bare, and only appendSelfPlaceholderLengths turns that into
    // <self.owner20>. The unknown member then throws with the same message as the direct calls
    // above.
    auto scope = std::make_shared<kav::Scope>();
    auto push = kav::buildinCreators.at("Push")(1);
    ASSERT_TRUE(push);
    const kav::StackElement none("", "", "");
    const std::string known = push->getOpcodeHex(none, {kav::StackElement("<self.owner>", "", "<self.owner>")}, scope);
    EXPECT_EQ(visitor.appendSelfPlaceholderLengths(known, node), "<self.owner20>");

    const std::string unknown =
        push->getOpcodeHex(none, {kav::StackElement("<self.key>", "builtin_member", "<self.key>")}, scope);
    EXPECT_EQ(testsupport::errorOf([&] { visitor.appendSelfPlaceholderLengths(unknown, node); }),
              "Push placeholder missing fixed byte length: <self.key>");
}

// A member is what the constructor names: another name after `self.` is refused as no member, and
// `self` or `BVM` standing for one value is refused at the use, never emitted as a placeholder nothing
// fills. Members named by the constructor, in a helper too, and parts of an array member compile.
TEST(MembersOfTheContract, OnlyTheConstructorsMembersAreValues) {
    struct Case {
        const char* body;
        const char* error;  // empty when the contract compiles
        int column;
    };
    const Case cases[] = {
        {"        Return a == self.ownr\n", "the contract has no member 'ownr'", 26},
        {"        x: auto = Push(self.missing)\n        Return x == a\n", "the contract has no member 'missing'",
         29},
        {"        Return _h(a, self)\n", "'self' is not one value: use one of the contract's members (self.x)", 22},
        {"        Return self == a\n", "'self' is not one value: use one of the contract's members (self.x)", 16},
        {"        x: auto = Push(self)\n        Return x == a\n",
         "'self' is not one value: use one of the contract's members (self.x)", 24},
        {"        Return BVM == n\n", "'BVM' is not one value: use one of its members (BVM.locktime)", 16},
        {"        NumEqualVerify(n, self.limit)\n        Return a == self.owner\n", "", 0},
        {"        x: auto = Push(self.owner)\n        Return _h(x, a)\n", "", 0},
        {"        NumEqualVerify(BVM.locktime, self.limit)\n        Return _h(a, self.owner)\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The constructor names owner, limit and keys as members. _h lets a member be passed to a
        // helper of two hex20 values.
        const auto result = codegentest::compileSource(
            "Contract C:\n    def __init__(owner: hex20, limit: uint64, keys: hex20[2]):\n"
            "        self.owner = owner\n        self.limit = limit\n        self.keys = keys\n"
            "    def _h(x: hex20, y: hex20):\n        Return x == y\n"
            "    def f(a: hex20, n: uint64):\n" +
            std::string(c.body));
        codegentest::expectStoredOrOneError(result, c.error, 9, c.column);
    }
}

}  // namespace
