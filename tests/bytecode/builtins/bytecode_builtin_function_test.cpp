/*
 * Checks the function tables of bytecode_builtin_function. opCreators maps an opcode function name
 * to a creator that takes an argument count, opFunctionAliases renames a function to one of those
 * names, and buildinCreators holds creators that make builtin function objects. A creator returns
 * an object only for the counts it accepts, and a null pointer otherwise. findOpFunction resolves
 * a name directly or through one alias, and findBuiltinFunction searches the builtins. Expected
 * counts, kinds, opcodes and order sensitivity are kept in local row tables here and compared with
 * what each created object reports.
 */
#include "bytecode/builtins/bytecode_builtin_function.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_opcodes.h"
#include "support/log_capture.h"

using kav::OpType;
using Kinds = std::vector<OpType>;

namespace {

// Short names keep the kind lists in the row tables readable: B for bytes, N for numbers, L for
// booleans.
constexpr OpType B = OpType::Bytes;
constexpr OpType N = OpType::Number;
constexpr OpType L = OpType::Bool;
// The largest count a creator can be asked for; rows must refuse it unless their function takes a
// variable count.
constexpr uint32_t kHugeCount = std::numeric_limits<uint32_t>::max();

std::string twoHexDigits(uint16_t value) {
    char text[8];
    // Formats as lower-case hex with at least two digits, the form getOpcodeHex returns: 0xa6
    // becomes "a6" and 0x7e becomes "7e". Eight bytes hold any 16-bit value in four digits plus
    // the terminator.
    std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(value));
    return text;
}

// ----- the opcode functions -------------------------------------------------------------------

struct OpRow {
    const char* name;
    const char* opcodeName;
    // Numeric opcode value; it must match both the enum value and, as two hex digits,
    // getOpcodeHex.
    uint16_t value;
    // The only count the creator accepts, and the count getExpectedArgCount reports.
    uint32_t args;
    // Whether operand order matters, as isArgOrderSensitive reports: Sub and Div are sensitive,
    // Add and Mul are not.
    bool orderSensitive;
    uint32_t results;
    // Kinds of each operand and each result in order; their lengths equal args and results.
    Kinds operands;
    Kinds resultKinds;
};

// Built once, on the first call; there is one row per opcode function, and the row count must
// equal the size of opCreators.
const std::vector<OpRow>& opRows() {
    static const std::vector<OpRow> rows = {
        {"Rmd160", "OP_RIPEMD160", 0xa6, 1, false, 1, {B}, {B}},
        {"Sha1", "OP_SHA1", 0xa7, 1, false, 1, {B}, {B}},
        {"Sha256", "OP_SHA256", 0xa8, 1, false, 1, {B}, {B}},
        {"Hash160", "OP_HASH160", 0xa9, 1, false, 1, {B}, {B}},
        {"Hash256", "OP_HASH256", 0xaa, 1, false, 1, {B}, {B}},
        {"PartialHash", "OP_PARTIAL_HASH", 0xbb, 3, true, 1, {B, B, B}, {B}},
        {"CheckSig", "OP_CHECKSIG", 0xac, 2, true, 1, {B, B}, {L}},
        {"CheckSigVerify", "OP_CHECKSIGVERIFY", 0xad, 2, true, 0, {B, B}, {}},
        {"MultiSig", "OP_CHECKMULTISIG", 0xae, 2, true, 1, {B, B}, {L}},
        {"MultiSigVerify", "OP_CHECKMULTISIGVERIFY", 0xaf, 2, true, 0, {B, B}, {}},
        {"Inc", "OP_1ADD", 0x8b, 1, false, 1, {N}, {N}},
        {"Dec", "OP_1SUB", 0x8c, 1, false, 1, {N}, {N}},
        {"Neg", "OP_NEGATE", 0x8f, 1, false, 1, {N}, {N}},
        {"Abs", "OP_ABS", 0x90, 1, false, 1, {N}, {N}},
        {"Not", "OP_NOT", 0x91, 1, false, 1, {N}, {L}},
        {"ZeroNotEqual", "OP_0NOTEQUAL", 0x92, 1, false, 1, {N}, {L}},
        {"Add", "OP_ADD", 0x93, 2, false, 1, {N, N}, {N}},
        {"Sub", "OP_SUB", 0x94, 2, true, 1, {N, N}, {N}},
        {"Mul", "OP_MUL", 0x95, 2, false, 1, {N, N}, {N}},
        {"Div", "OP_DIV", 0x96, 2, true, 1, {N, N}, {N}},
        {"Mod", "OP_MOD", 0x97, 2, true, 1, {N, N}, {N}},
        {"Lshift", "OP_LSHIFT", 0x98, 2, true, 1, {N, N}, {N}},
        {"Rshift", "OP_RSHIFT", 0x99, 2, true, 1, {N, N}, {N}},
        {"Equal", "OP_EQUAL", 0x87, 2, false, 1, {B, B}, {L}},
        {"EqualVerify", "OP_EQUALVERIFY", 0x88, 2, false, 0, {B, B}, {}},
        {"NumEqual", "OP_NUMEQUAL", 0x9c, 2, false, 1, {N, N}, {L}},
        {"NumEqualVerify", "OP_NUMEQUALVERIFY", 0x9d, 2, false, 0, {N, N}, {}},
        {"NumNotEqual", "OP_NUMNOTEQUAL", 0x9e, 2, false, 1, {N, N}, {L}},
        {"LessThan", "OP_LESSTHAN", 0x9f, 2, true, 1, {N, N}, {L}},
        {"GreaterThan", "OP_GREATERTHAN", 0xa0, 2, true, 1, {N, N}, {L}},
        {"LessOrEqual", "OP_LESSTHANOREQUAL", 0xa1, 2, true, 1, {N, N}, {L}},
        {"GreaterOrEqual", "OP_GREATERTHANOREQUAL", 0xa2, 2, true, 1, {N, N}, {L}},
        {"Min", "OP_MIN", 0xa3, 2, false, 1, {N, N}, {N}},
        {"Max", "OP_MAX", 0xa4, 2, false, 1, {N, N}, {N}},
        {"Within", "OP_WITHIN", 0xa5, 3, true, 1, {N, N, N}, {L}},
        {"Cat", "OP_CAT", 0x7e, 2, true, 1, {B, B}, {B}},
        {"Split", "OP_SPLIT", 0x7f, 2, true, 2, {B, N}, {B, B}},
        {"NumToBin", "OP_NUM2BIN", 0x80, 2, true, 1, {N, N}, {B}},
        {"BinToNum", "OP_BIN2NUM", 0x81, 1, false, 1, {B}, {N}},
        {"Size", "OP_SIZE", 0x82, 1, false, 1, {B}, {N}},
        {"And", "OP_BOOLAND", 0x9a, 2, false, 1, {L, L}, {L}},
        {"Or", "OP_BOOLOR", 0x9b, 2, false, 1, {L, L}, {L}},
    };
    return rows;
}

// Linear search by name; a name without a row throws std::logic_error, which fails the calling
// test instead of letting it compare against nothing.
const OpRow& opRow(const std::string& name) {
    for (const auto& row : opRows()) {
        if (name == row.name) return row;
    }
    throw std::logic_error("no test row " + name);
}

// Everything an opcode-function object exposes, against one row.
void expectMatchesRow(const kav::OpFunction& fn, const OpRow& row) {
    EXPECT_EQ(fn.getExpectedArgCount(), row.args);
    EXPECT_EQ(fn.getReturnCount(), row.results);
    EXPECT_EQ(fn.isArgOrderSensitive(), row.orderSensitive);
    EXPECT_EQ(static_cast<uint16_t>(fn.getOpcodeEnum()), row.value);
    // The opcode name comes from the shared opcode-to-string map, so the enum and that map must
    // agree.
    EXPECT_EQ(kav::OpcodeMapper::g_opcodeToString.at(fn.getOpcodeEnum()), row.opcodeName);
    EXPECT_EQ(fn.getOpcodeHex(), twoHexDigits(row.value));
    EXPECT_EQ(fn.getInputTypes(), row.operands);
    EXPECT_EQ(fn.getReturnTypes(), row.resultKinds);
    EXPECT_TRUE(fn.validateArgCount(row.args));
    // Counts one either side of the accepted count must be refused; every row takes at least one
    // argument, so args - 1 does not wrap.
    EXPECT_FALSE(fn.validateArgCount(row.args + 1));
    EXPECT_FALSE(fn.validateArgCount(row.args - 1));
}

TEST(OpFunctionTableTest, EveryRowGivesItsCountsKindsFlagAndOpcodeForItsCountOnly) {
    // Equal sizes plus a creator found for each row mean the table and the rows cover the same
    // names.
    ASSERT_EQ(kav::opCreators.size(), opRows().size());
    for (const auto& row : opRows()) {
        SCOPED_TRACE(row.name);
        const auto creator = kav::opCreators.find(row.name);
        ASSERT_NE(creator, kav::opCreators.end());

        const auto fn = creator->second(row.args);
        ASSERT_NE(fn, nullptr);
        expectMatchesRow(*fn, row);

        // Each row accepts exactly one count: Within, taking 3, must refuse 0, 2, 4, 5 and
        // kHugeCount. The skip keeps a probe equal to the accepted count from being expected to
        // fail.
        for (const uint32_t other : {0u, row.args - 1, row.args + 1, row.args + 2, kHugeCount}) {
            if (other == row.args) continue;
            EXPECT_EQ(creator->second(other), nullptr) << "count " << other;
        }
    }
}

TEST(OpFunctionTableTest, NoTwoRowsShareAnOpcode) {
    std::set<uint16_t> seen;
    for (const auto& [name, creator] : kav::opCreators) {
        // Each entry is created with its row's count, so a creator without a row throws through
        // opRow.
        const auto fn = creator(opRow(name).args);
        ASSERT_NE(fn, nullptr) << name;
        EXPECT_TRUE(seen.insert(static_cast<uint16_t>(fn->getOpcodeEnum())).second) << name;
    }
    // Forty-two distinct opcodes for 42 creators means every opcode function owns its own opcode.
    EXPECT_EQ(seen.size(), 42u);
}

TEST(OpFunctionTableTest, OpcodeTextsOfThreeRows) {
    EXPECT_EQ(kav::opCreators.at("PartialHash")(3)->getOpcodeHex(), "bb");
    EXPECT_EQ(kav::opCreators.at("Cat")(2)->getOpcodeHex(), "7e");
    EXPECT_EQ(kav::opCreators.at("Split")(2)->getOpcodeHex(), "7f");
    // MultiSig takes two arguments, so asking for three gives a null pointer.
    EXPECT_EQ(kav::opCreators.at("MultiSig")(3), nullptr);
    EXPECT_TRUE(kav::opCreators.at("Cat")(2)->validateArgCount(2));
    EXPECT_FALSE(kav::opCreators.at("Cat")(2)->validateArgCount(1));
}

// ----- aliases -------------------------------------------------------------------------------

struct AliasRow {
    const char* alias;
    const char* target;
};

// Each alias names a function in opCreators; Require, for example, becomes EqualVerify, which
// takes two byte strings and returns nothing.
const AliasRow kAliases[] = {
    {"Ripemd160", "Rmd160"}, {"Sha256hash", "Sha256"}, {"Increment", "Inc"},     {"Decrement", "Dec"},
    {"Negate", "Neg"},       {"Absolute", "Abs"},      {"Addition", "Add"},      {"Subtract", "Sub"},
    {"Multiply", "Mul"},     {"Divide", "Div"},        {"Modulo", "Mod"},        {"Leftshift", "Lshift"},
    {"Rightshift", "Rshift"}, {"Require", "EqualVerify"},
};

TEST(OpFunctionAliasTest, EveryAliasResolvesToItsTargetRowForTheTargetCountOnly) {
    ASSERT_EQ(kav::opFunctionAliases.size(), std::size(kAliases));
    for (const auto& alias : kAliases) {
        SCOPED_TRACE(alias.alias);
        const auto entry = kav::opFunctionAliases.find(alias.alias);
        ASSERT_NE(entry, kav::opFunctionAliases.end());
        EXPECT_EQ(entry->second, alias.target);

        const OpRow& row = opRow(alias.target);
        // findOpFunction follows the alias and then asks the target's creator, so the result must
        // match the target's row entirely.
        const auto fn = kav::findOpFunction(alias.alias, row.args);
        ASSERT_NE(fn, nullptr);
        expectMatchesRow(*fn, row);

        // The alias inherits the target's single accepted count, and every other count gives null.
        for (const uint32_t other : {0u, row.args - 1, row.args + 1, kHugeCount}) {
            if (other == row.args) continue;
            EXPECT_EQ(kav::findOpFunction(alias.alias, other), nullptr) << "count " << other;
        }
    }
}

TEST(OpFunctionAliasTest, AliasesAreFollowedOnceAndNeverShadowAFunctionName) {
    // Together these three checks require that one alias hop lands on a function: no alias hides a
    // function name, every target exists, and no target is itself an alias.
    for (const auto& [alias, target] : kav::opFunctionAliases) {
        EXPECT_EQ(kav::opCreators.count(alias), 0u) << alias;
        EXPECT_EQ(kav::opCreators.count(target), 1u) << alias;
        EXPECT_EQ(kav::opFunctionAliases.count(target), 0u) << target;
    }
}

TEST(OpFunctionAliasTest, NamesAreCaseSensitive) {
    struct Case {
        const char* name;
        uint32_t argc;
    };
    // Lookups are exact: lower case, all capitals, a changed capital, a trailing space and the
    // empty name all miss, among both the opcode functions and the builtins.
    const Case unknown[] = {{"sha256", 1}, {"SHA256", 1}, {"Sha256Hash", 1}, {"require", 2},
                            {"add", 2},    {"ripemd160", 1}, {"", 0},        {"Sha256 ", 1}};
    for (const auto& c : unknown) {
        EXPECT_EQ(kav::findOpFunction(c.name, c.argc), nullptr) << c.name;
        EXPECT_EQ(kav::findBuiltinFunction(c.name, c.argc), nullptr) << c.name;
    }
    ASSERT_NE(kav::findOpFunction("Sha256hash", 1), nullptr);
    EXPECT_EQ(kav::findOpFunction("Sha256hash", 1)->getOpcodeEnum(), kav::BytOpcode::OP_SHA256);
    EXPECT_EQ(kav::findOpFunction("Ripemd160", 1)->getOpcodeEnum(), kav::BytOpcode::OP_RIPEMD160);
}

// ----- the builtins --------------------------------------------------------------------------

struct BuiltinCase {
    const char* name;
    uint32_t argc;
    // Whether the creator returns an object for argc; refused rows leave the remaining fields zero
    // and empty, and those fields are not read.
    bool accepted;
    uint32_t expectedArgs;
    uint32_t results;
    Kinds operands;
    Kinds resultKinds;
};

const std::vector<BuiltinCase>& builtinCases() {
    // The cases probe each builtin at and around its accepted counts. Range accepts one to three
    // numbers, and Delete accepts any positive count with no kinds. Keep accepts a count whose
    // input and result kind lists both grow with it, for example 64 bytes in and 64 out.
    static const std::vector<BuiltinCase> cases = {
        {"SetAlt", 0, false, 0, 0, {}, {}},
        {"SetAlt", 1, true, 1, 0, {}, {}},
        {"SetAlt", 2, false, 0, 0, {}, {}},
        {"SetMain", 0, false, 0, 0, {}, {}},
        {"SetMain", 1, true, 1, 0, {}, {}},
        {"SetMain", 2, false, 0, 0, {}, {}},
        {"Clone", 0, true, 0, 1, {}, {B}},
        {"Clone", 1, false, 0, 0, {}, {}},
        {"Range", 0, false, 0, 0, {}, {}},
        {"Range", 1, true, 1, 1, {N}, {B}},
        {"Range", 2, true, 2, 1, {N, N}, {B}},
        {"Range", 3, true, 3, 1, {N, N, N}, {B}},
        {"Range", 4, false, 0, 0, {}, {}},
        {"Slice", 1, false, 0, 0, {}, {}},
        {"Slice", 2, true, 2, 1, {N, N}, {B}},
        {"Slice", 3, false, 0, 0, {}, {}},
        {"Delete", 0, false, 0, 0, {}, {}},
        {"Delete", 1, true, 1, 0, {}, {}},
        {"Delete", 5, true, 5, 0, {}, {}},
        {"Delete", 1000, true, 1000, 0, {}, {}},
        {"Push", 0, false, 0, 0, {}, {}},
        {"Push", 1, true, 1, 1, {B}, {B}},
        {"Push", 2, false, 0, 0, {}, {}},
        {"Pop", 0, false, 0, 0, {}, {}},
        {"Pop", 1, true, 1, 0, {B}, {}},
        {"Pop", 2, false, 0, 0, {}, {}},
        {"Move", 0, false, 0, 0, {}, {}},
        {"Move", 1, true, 1, 1, {B}, {B}},
        {"Move", 2, false, 0, 0, {}, {}},
        {"Keep", 0, false, 0, 0, {}, {}},
        {"Keep", 1, true, 1, 1, {B}, {B}},
        {"Keep", 3, true, 3, 3, {B, B, B}, {B, B, B}},
        {"Keep", 64, true, 64, 64, Kinds(64, B), Kinds(64, B)},
    };
    return cases;
}

TEST(BuiltinTableTest, EveryRowAcceptsItsCountsWithTheirResultCountsAndKinds) {
    std::set<std::string> covered;
    for (const auto& c : builtinCases()) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.argc));
        const auto creator = kav::buildinCreators.find(c.name);
        ASSERT_NE(creator, kav::buildinCreators.end());
        // Recording the names lets the final check require at least one case for every builtin in
        // the table.
        covered.insert(c.name);

        const auto fn = creator->second(c.argc);
        if (!c.accepted) {
            EXPECT_EQ(fn, nullptr);
            continue;
        }
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn->getExpectedArgCount(), c.expectedArgs);
        EXPECT_EQ(fn->getReturnCount(), c.results);
        EXPECT_EQ(fn->getInputTypes(), c.operands);
        EXPECT_EQ(fn->getReturnTypes(), c.resultKinds);
        EXPECT_TRUE(fn->validateArgCount(c.expectedArgs));
        EXPECT_FALSE(fn->validateArgCount(c.expectedArgs + 1));
        // For Clone, which expects zero, expectedArgs - 1 wraps to 4294967295 as a uint32_t, and
        // that count must be refused too.
        EXPECT_FALSE(fn->validateArgCount(c.expectedArgs - 1));
        // Every accepted builtin reports order sensitivity, unlike many of the opcode functions.
        EXPECT_TRUE(fn->isArgOrderSensitive());
    }
    EXPECT_EQ(covered.size(), kav::buildinCreators.size());
}

TEST(BuiltinTableTest, OnlyDeleteAndKeepAcceptFourArgumentsOrMore) {
    // Four is above every fixed count in builtinCases, so only the variable-count builtins, Delete
    // and Keep, can accept it.
    for (const auto& [name, creator] : kav::buildinCreators) {
        if (name == "Delete" || name == "Keep") {
            ASSERT_NE(creator(4), nullptr) << name;
            EXPECT_EQ(creator(4)->getExpectedArgCount(), 4u) << name;
            continue;
        }
        EXPECT_EQ(creator(4), nullptr) << name;
        // Refusal of the largest count is checked only for the fixed-count builtins; Keep, whose
        // kind lists grow with its count, is only made at 4.
        EXPECT_EQ(creator(kHugeCount), nullptr) << name;
    }
    // Delete's object carries no kind lists, so even the largest count is cheap to make.
    const auto widest = kav::buildinCreators.at("Delete")(kHugeCount);
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(widest->getExpectedArgCount(), kHugeCount);
    EXPECT_EQ(widest->getReturnCount(), 0u);
}

// Which class each row makes, and the count each object and its expansion carry.
TEST(BuiltinTableTest, EachRowMakesItsOwnClassCarryingTheCreatorsCount) {
    struct Case {
        const char* name;
        uint32_t argc;
        std::function<bool(const kav::BuiltinFunction&)> check;
    };
    // Each check casts to the row's concrete class and reads its public count fields, including
    // the count stored in the expansion the object carries.
    const Case cases[] = {
        {"SetAlt", 1,
         [](const kav::BuiltinFunction& f) {
             auto* p = dynamic_cast<const kav::SetAltFunction*>(&f);
             return p && p->expansion.argCount == 1;
         }},
        {"SetMain", 1,
         [](const kav::BuiltinFunction& f) {
             auto* p = dynamic_cast<const kav::SetMainFunction*>(&f);
             return p && p->expansion.argCount == 1;
         }},
        {"Clone", 0,
         [](const kav::BuiltinFunction& f) {
             auto* p = dynamic_cast<const kav::CloneFunction*>(&f);
             return p && p->expansion.argCount == 0;
         }},
        {"Range", 2,
         [](const kav::BuiltinFunction& f) {
             auto* p = dynamic_cast<const kav::RangeFunction*>(&f);
             return p && p->expectedArgCount == 2 && p->returnCount == 1 && p->expansion.argCount == 2;
         }},
        {"Slice", 2,
         [](const kav::BuiltinFunction& f) {
             auto* p = dynamic_cast<const kav::SliceFunction*>(&f);
             return p && p->expansion.argCount == 2;
         }},
        {"Delete", 4,
         [](const kav::BuiltinFunction& f) {
             auto* p = dynamic_cast<const kav::DeleteFunction*>(&f);
             return p && p->expectedArgCount == 4 && p->returnCount == 0 && p->expansion.argCount == 4;
         }},
        {"Push", 1,
         [](const kav::BuiltinFunction& f) {
             auto* p = dynamic_cast<const kav::PushFunction*>(&f);
             return p && p->expansion.argCount == 1;
         }},
        {"Pop", 1,
         [](const kav::BuiltinFunction& f) {
             auto* p = dynamic_cast<const kav::PopFunction*>(&f);
             return p && p->expansion.argCount == 1;
         }},
        {"Move", 1,
         [](const kav::BuiltinFunction& f) {
             auto* p = dynamic_cast<const kav::MoveFunction*>(&f);
             return p && p->expansion.argCount == 1;
         }},
        {"Keep", 2,
         [](const kav::BuiltinFunction& f) {
             auto* p = dynamic_cast<const kav::KeepFunction*>(&f);
             return p && p->expectedArgCount == 2 && p->returnCount == 2 && p->expansion.argCount == 2;
         }},
    };
    // There is one case per table row, so a new builtin needs its own class check here.
    ASSERT_EQ(std::size(cases), kav::buildinCreators.size());
    for (const auto& c : cases) {
        const auto fn = kav::buildinCreators.at(c.name)(c.argc);
        ASSERT_NE(fn, nullptr) << c.name;
        EXPECT_TRUE(c.check(*fn)) << c.name;
    }
    // The classes differ: an object of one row is not an object of another.
    EXPECT_EQ(dynamic_cast<const kav::SetMainFunction*>(kav::buildinCreators.at("SetAlt")(1).get()), nullptr);
    EXPECT_EQ(dynamic_cast<const kav::KeepFunction*>(kav::buildinCreators.at("Delete")(1).get()), nullptr);
}

// A stand-in expansion that reports what the function object hands it.
struct Received {
    std::string selfName;
    std::vector<std::string> argNames;
    // A raw pointer, kept only to compare identity with the caller's scope.
    const kav::Scope* scope = nullptr;
    // The use_count seen inside the call, while the expansion's by-value parameter holds its own
    // reference.
    long scopeUses = 0;
};

struct RecordingExpansion {
    // Shared, so the const call operator can write through it and the test can still read what it
    // recorded, wherever the function object keeps its expansion.
    std::shared_ptr<Received> into;
    std::string operator()(const kav::StackElement& self, const std::vector<kav::StackElement>& args,
                           std::shared_ptr<kav::Scope> scope) const {
        into->selfName = self.getName();
        into->argNames.clear();
        for (const auto& a : args) into->argNames.push_back(a.getName());
        into->scope = scope.get();
        into->scopeUses = scope.use_count();
        // Returns a fixed text, so the test can see that the function object hands the expansion's
        // result back unchanged.
        return "7c6b";
    }
};

TEST(BuiltinTemplateTest, BothTemplatesHandTheirExpansionTheCallAndAHeldScope) {
    auto scope = std::make_shared<kav::Scope>();
    const kav::StackElement self("recv", "", "");
    const std::vector<kav::StackElement> args = {kav::StackElement("a", "", ""), kav::StackElement("b", "", "")};

    auto fixedSeen = std::make_shared<Received>();
    // The template arguments fix the expected count at 2 and the return count at 1, as the checks
    // below confirm; the two kind lists are passed to the constructor.
    const kav::BuiltinFunctionTemplate<2, RecordingExpansion, 1> fixed(RecordingExpansion{fixedSeen}, {B}, {N, N});
    const kav::BuiltinFunction& fixedBase = fixed;
    // Called through the base class reference, so the virtual getOpcodeHex must reach the
    // expansion.
    EXPECT_EQ(fixedBase.getOpcodeHex(self, args, scope), "7c6b");
    EXPECT_EQ(fixedSeen->selfName, "recv");
    EXPECT_EQ(fixedSeen->argNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fixedSeen->scope, scope.get());
    EXPECT_GE(fixedSeen->scopeUses, 2);  // the expansion holds its own reference while it runs
    // The count is back to one after the call, so the function object keeps no reference to the
    // scope.
    EXPECT_EQ(scope.use_count(), 1);
    EXPECT_EQ(fixed.getExpectedArgCount(), 2u);
    EXPECT_EQ(fixed.getReturnCount(), 1u);

    auto variableSeen = std::make_shared<Received>();
    // Here the count of 7 and the return count of 3 are constructor arguments instead of template
    // arguments.
    const kav::VariableArgBuiltinFunction<RecordingExpansion> variable(7, RecordingExpansion{variableSeen}, 3, {B},
                                                                       {N});
    const kav::BuiltinFunction& variableBase = variable;
    // An empty self, no arguments and a null scope reach the expansion as they are.
    EXPECT_EQ(variableBase.getOpcodeHex(kav::StackElement("", "", ""), {}, nullptr), "7c6b");
    EXPECT_EQ(variableSeen->selfName, "");
    EXPECT_TRUE(variableSeen->argNames.empty());
    EXPECT_EQ(variableSeen->scope, nullptr);
    EXPECT_EQ(variable.getExpectedArgCount(), 7u);
    EXPECT_EQ(variable.getReturnCount(), 3u);
    EXPECT_TRUE(variable.validateArgCount(7));
    EXPECT_FALSE(variable.validateArgCount(3));
}

// ----- the tables together -------------------------------------------------------------------

TEST(LibraryTablesTest, SizesAndTheConsumingBuiltins) {
    // 42 + 14 + 10 = 66, the total the next test expects.
    EXPECT_EQ(kav::opCreators.size(), 42u);
    EXPECT_EQ(kav::opFunctionAliases.size(), 14u);
    EXPECT_EQ(kav::buildinCreators.size(), 10u);
    // Copied into a set so the comparison ignores the container's order and type.
    EXPECT_EQ(std::set<std::string>(kav::consumeFunSet.begin(), kav::consumeFunSet.end()),
              (std::set<std::string>{"Move", "Slice"}));
    const std::set<std::string> builtinNames = {"SetAlt", "SetMain", "Clone", "Range", "Slice",
                                                "Delete", "Push",    "Pop",   "Move",  "Keep"};
    std::set<std::string> names;
    for (const auto& entry : kav::buildinCreators) names.insert(entry.first);
    EXPECT_EQ(names, builtinNames);
}

TEST(LibraryTablesTest, NoNameIsInTwoTables) {
    std::set<std::string> all;
    size_t total = 0;
    for (const auto& entry : kav::opCreators) all.insert(entry.first), ++total;
    for (const auto& entry : kav::opFunctionAliases) all.insert(entry.first), ++total;
    for (const auto& entry : kav::buildinCreators) all.insert(entry.first), ++total;
    // A name in two tables would be inserted twice but kept once, leaving the set smaller than 66.
    EXPECT_EQ(all.size(), total);
    EXPECT_EQ(total, 66u);
}

TEST(LibraryTablesTest, EveryLookupMakesAFreshObject) {
    for (const auto& row : opRows()) {
        const auto first = kav::opCreators.at(row.name)(row.args);
        const auto second = kav::opCreators.at(row.name)(row.args);
        ASSERT_NE(first, nullptr) << row.name;
        EXPECT_NE(first.get(), second.get()) << row.name;
        // A use count of one shows the table keeps no copy of what it hands out.
        EXPECT_EQ(first.use_count(), 1) << row.name;
    }
    for (const auto& alias : kAliases) {
        const uint32_t argc = opRow(alias.target).args;
        // Two calls through the same alias must also give distinct objects.
        EXPECT_NE(kav::findOpFunction(alias.alias, argc).get(), kav::findOpFunction(alias.alias, argc).get())
            << alias.alias;
    }
    for (const auto& c : builtinCases()) {
        if (!c.accepted) continue;
        const auto first = kav::buildinCreators.at(c.name)(c.argc);
        const auto second = kav::buildinCreators.at(c.name)(c.argc);
        EXPECT_NE(first.get(), second.get()) << c.name;
        EXPECT_EQ(first.use_count(), 1) << c.name;
    }
}

// Whether a call yields a value, asked the way pre-analysis asks: opcode function (directly or by
// alias) first, then builtin.
bool yieldsValue(const std::string& name, uint32_t argc) {
    if (const auto op = kav::findOpFunction(name, argc)) return op->getReturnCount() > 0;
    if (const auto builtin = kav::findBuiltinFunction(name, argc)) return builtin->getReturnCount() > 0;
    // A name that is found nowhere, or only at a refused count, counts as yielding nothing.
    return false;
}

TEST(LibraryTablesTest, LookupOrderDecidesWhetherACallYieldsAValue) {
    struct Case {
        const char* name;
        uint32_t argc;
        bool yields;
    };
    // Traces: Require with 2 resolves to EqualVerify, which returns nothing. Add with 3 is
    // refused, and no builtin is named Add. Within with 2 misses its count of 3. Push with 1 finds
    // no opcode function and falls through to the builtin, which returns one value.
    const Case cases[] = {
        {"Add", 2, true},      {"Push", 1, true},     {"Move", 1, true},    {"Clone", 0, true},
        {"Range", 2, true},    {"Slice", 2, true},    {"Keep", 2, true},    {"Split", 2, true},
        {"Add", 3, false},     {"Require", 2, false}, {"Pop", 1, false},    {"SetAlt", 1, false},
        {"SetMain", 1, false}, {"Delete", 1, false},  {"Slice", 3, false},  {"EqualVerify", 2, false},
        {"Nothing", 1, false}, {"Keep", 0, false},    {"Clone", 1, false},  {"Within", 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(yieldsValue(c.name, c.argc), c.yields) << c.name << " with " << c.argc;
    }
    // A function name whose count is refused is not found among the builtins either.
    EXPECT_EQ(kav::findOpFunction("Add", 3), nullptr);
    EXPECT_EQ(kav::findBuiltinFunction("Add", 3), nullptr);
    // Builtin names are no opcode functions.
    EXPECT_EQ(kav::findOpFunction("Slice", 2), nullptr);
    ASSERT_NE(kav::findBuiltinFunction("Slice", 2), nullptr);
}

TEST(LibraryTablesTest, CreatorsNeitherLogNorThrow) {
    // Capturing at DEBUG means any log line at all would change the text.
    testsupport::LogCapture log(LogLevel::DEBUG);
    const std::string before = log.text();
    // Counts 0 to 6 cover both accepted and refused counts for every table entry, aliases
    // included.
    for (uint32_t argc = 0; argc <= 6; ++argc) {
        for (const auto& entry : kav::opCreators) EXPECT_NO_THROW(entry.second(argc));
        for (const auto& entry : kav::buildinCreators) EXPECT_NO_THROW(entry.second(argc));
        for (const auto& entry : kav::opFunctionAliases) EXPECT_NO_THROW(kav::findOpFunction(entry.first, argc));
    }
    EXPECT_EQ(log.text(), before);
}

TEST(LibraryLogTest, LibraryLinesNameTheLibraryHeader) {
    testsupport::LogCapture log(LogLevel::INFO);
    // This line is below the INFO level the capture was given, so it yields no entry.
    LIBRARY_LOG_DEBUG("dropped below the level");
    // The arguments are joined with no separator, so the text pieces must carry their own spaces
    // to give the message checked below.
    LIBRARY_LOG_ERROR("Delete() function argument count mismatch: expected ", 2, " arguments, got ", 3,
                      " arguments");
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, "ERROR");
    EXPECT_EQ(entries[0].message, "Delete() function argument count mismatch: expected 2 arguments, got 3 arguments");
    // rfind from position 0 checks that the source starts with the header's file name and a colon.
    EXPECT_EQ(entries[0].source.rfind("bytecode_builtin_function.h:", 0), 0u) << entries[0].source;
}

}  // namespace
