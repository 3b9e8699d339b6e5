// The locks of the example contracts (and of the construct contracts) replayed on the project's own
// simulator, the way the debugger runs them: the contract is compiled with debug information, each
// member placeholder of the lock is filled with a real value of the byte length its name carries, the
// unlocking data is pushed in the order of the function's unlocking template, and execution is
// restricted to the public function's instruction range as the debug record gives it. Valid data must
// finish without error with a true element on top; one wrong value must fail.
//
// Signatures: the simulator's OP_CHECKSIG and OP_CHECKSIGVERIFY take any signature and key (they pop
// both and succeed), so a wrong signature cannot fail there. Rows marked "stand-in" replace every
// OP_CHECKSIG with OP_EQUAL and every OP_CHECKSIGVERIFY with OP_EQUALVERIFY (one instruction for one,
// so the ranges stay), and model "a valid signature by key K" as the bytes of K: there the equality
// stands in for the signature check, and a signature by the wrong key fails. OP_CHECKMULTISIG(VERIFY)
// is judged the chain's way with the same model of a signature (acceptance/multisig_stand_in.h).

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acceptance/acceptance_support.h"
#include "acceptance/multisig_stand_in.h"
#include "debugger/core/bvm_simulator.h"
#include "debugger/core/debugger_core.h"
#include "debugger/stacks/stack_state.h"
#include "debugger/info/debug_info.h"

namespace {

using qel_debug::BVMSimulator;
using qel_debug::StackState;
using qel_debug::VMState;

// ---- values ----------------------------------------------------------------------------------

std::string hexOf(const std::vector<uint8_t>& bytes) { return qel_debug::StackElement(bytes).toHexString(); }
std::vector<uint8_t> bytesOf(const std::string& hex) { return qel_debug::StackElement::fromHexLiteral(hex).bytes; }

// A script number, as the unlocking data carries an int.
std::string num(int64_t value) { return hexOf(qel_debug::serializeScriptNum(value)); }

// A uint64 member: 8 bytes, least significant first.
std::string u64(uint64_t value) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return hexOf(bytes);
}

// A 33-byte compressed public key made of one repeated byte.
std::string key(uint8_t fill) { return "02" + hexOf(std::vector<uint8_t>(32, fill)); }

// A signature of the usual length; the simulator never reads it.
const std::string kSignature = "3044" + std::string(136, '5') + "41";

std::string digest(const EVP_MD* md, const std::string& hex) {
    const std::vector<uint8_t> data = bytesOf(hex);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) return "";
    return hexOf(std::vector<uint8_t>(out, out + length));
}
std::string sha256(const std::string& hex) { return digest(EVP_sha256(), hex); }
std::string hash160(const std::string& hex) { return digest(EVP_ripemd160(), sha256(hex)); }

// True as the script's truth tests read it: any byte other than 0, except a last byte of 80.
bool isTrue(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0 && !(i + 1 == bytes.size() && bytes[i] == 0x80)) return true;
    }
    return false;
}

// The push of `hex` as one instruction text of the lock.
std::string pushOf(const std::string& hex) {
    const size_t size = hex.size() / 2;
    const std::string length = hexOf({static_cast<uint8_t>(size)});
    if (size >= 1 && size <= 75) return length + hex;
    return "4c" + length + hex;  // up to 255 bytes
}

// ---- a compiled contract ---------------------------------------------------------------------

struct Contract {
    nlohmann::json result;
    std::shared_ptr<qel_debug::DebugInfo> debug;
};

// Compiles `file` of `folder` with -d; the result file and the debug file of that run.
Contract compileWithDebug(const std::string& folder, const std::string& file) {
    testsupport::TempDir dir;
    const auto compiled = acceptance::compileIn(dir, folder, file, {"-d"});
    EXPECT_EQ(compiled.run.status, 0) << compiled.run.err;
    Contract contract;
    if (!compiled.wroteResult) return contract;
    contract.result = nlohmann::json::parse(compiled.resultText);
    contract.debug = qel_debug::DebugInfo::load(dir.file(std::filesystem::path(file).stem().string() + ".debug"));
    EXPECT_TRUE(contract.debug) << "no debug file";
    return contract;
}

// ---- one spend -------------------------------------------------------------------------------

enum class Verdict { Accepts, EndsFalse, Fails };

using Unlocking = std::map<std::string, std::string>;  // slot of the unlocking template -> bytes (hex)

const char* const kVerifyFailed = "OP_VERIFY failed: value is false or zero";

struct Spend {
    std::string what;
    std::string function;
    Unlocking unlocking;
    Verdict verdict = Verdict::Accepts;
    std::string failure;  // the simulator's error text, for Fails
    bool standIn = false;
    std::optional<qel_debug::TransactionData> transaction;
    std::string top;  // when not empty, the top element the run must leave

    // Signature checks by the stand-in (see the top of the file).
    Spend& withStandIn() {
        standIn = true;
        return *this;
    }
    Spend& atLocktime(uint32_t locktime) {
        qel_debug::TransactionData data;
        data.locktime = locktime;
        transaction = data;
        return *this;
    }
    Spend& leaving(const std::string& hex) {
        top = hex;
        return *this;
    }
};

Spend makeSpend(const std::string& what, const std::string& function, const Unlocking& unlocking, Verdict verdict,
            const std::string& failure = "") {
    Spend made;
    made.what = what;
    made.function = function;
    made.unlocking = unlocking;
    made.verdict = verdict;
    made.failure = failure;
    return made;
}
// Finishes without error with a true element on top.
Spend accepts(const std::string& what, const std::string& function, const Unlocking& unlocking) {
    return makeSpend(what, function, unlocking, Verdict::Accepts);
}
// Finishes without error, but with a false element on top.
Spend endsFalse(const std::string& what, const std::string& function, const Unlocking& unlocking) {
    return makeSpend(what, function, unlocking, Verdict::EndsFalse);
}
// Stops with the simulator's error (a failed OP_VERIFY unless said otherwise).
Spend fails(const std::string& what, const std::string& function, const Unlocking& unlocking,
            const std::string& failure = kVerifyFailed) {
    return makeSpend(what, function, unlocking, Verdict::Fails, failure);
}

using Members = std::map<std::string, std::string>;  // member name -> bytes (hex)

// The names of an unlocking template "<a><b.x><c[0x51]>", in push order.
std::vector<std::string> slotsOf(const std::string& unlockTemplate) {
    std::vector<std::string> slots;
    for (size_t open = unlockTemplate.find('<'); open != std::string::npos; open = unlockTemplate.find('<', open)) {
        const size_t close = unlockTemplate.find('>', open);
        if (close == std::string::npos) break;
        slots.push_back(unlockTemplate.substr(open + 1, close - open - 1));
        open = close;
    }
    return slots;
}

// The lock's text with every "<self.NAME<length>>" replaced by the push of the member's value, whose
// byte length must be the one the name carries.
std::string filledLock(const std::string& lock, const Members& members) {
    std::string out;
    size_t at = 0;
    for (size_t open = lock.find('<'); open != std::string::npos; open = lock.find('<', at)) {
        out += lock.substr(at, open - at);
        const size_t close = lock.find('>', open);
        const std::string name = lock.substr(open + 1, close - open - 1);
        EXPECT_EQ(name.compare(0, 5, "self."), 0) << name;
        size_t digits = name.size();
        while (digits > 5 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
        const std::string member = name.substr(5, digits - 5);
        const auto value = members.find(member);
        if (value == members.end()) {
            ADD_FAILURE() << "no value for member " << member;
            return "";
        }
        EXPECT_LT(digits, name.size()) << name << " carries no byte length";
        if (digits < name.size()) {
            EXPECT_EQ(std::to_string(value->second.size() / 2), name.substr(digits)) << name;
        }
        out += pushOf(value->second);
        at = close + 1;
    }
    return out + lock.substr(at);
}

struct Outcome {
    VMState state = VMState::Ready;
    std::string error;
    std::vector<std::vector<uint8_t>> stack;  // bottom first
};

Outcome replay(const Contract& contract, const Members& members, const Spend& spend) {
    Outcome outcome;
    const std::string lock = contract.result["lock"]["hex"].get<std::string>();
    std::vector<std::string> program = qel_debug::DebuggerCore::hexToInstructions(filledLock(lock, members));
    // Each placeholder is one instruction, and so is the push that fills it: the debug record's
    // pcs still point at the same instructions.
    EXPECT_EQ(program.size(), qel_debug::DebuggerCore::hexToInstructions(lock).size());
    if (spend.standIn) {
        for (auto& instruction : program) {
            if (instruction == "OP_CHECKSIG") instruction = "OP_EQUAL";
            if (instruction == "OP_CHECKSIGVERIFY") instruction = "OP_EQUALVERIFY";
        }
    }

    const auto function = contract.debug->functions.find(spend.function);
    if (function == contract.debug->functions.end() || !function->second.isPublic) {
        ADD_FAILURE() << "no public function " << spend.function << " in the debug record";
        return outcome;
    }
    // As the debugger's start-up does: an end past the list (the last function's record counts its
    // clean-up, which is never appended) is the list's end.
    const auto size = static_cast<uint32_t>(program.size());
    const uint32_t start = function->second.startPC;
    const uint32_t end = function->second.endPC == 0 || function->second.endPC > size ? size : function->second.endPC;

    StackState main;
    const std::vector<std::string> slots = slotsOf(contract.result["unlock"][spend.function].get<std::string>());
    for (const auto& slot : slots) {
        const auto value = spend.unlocking.find(slot);
        if (value == spend.unlocking.end()) {
            ADD_FAILURE() << "no unlocking value for " << slot;
            return outcome;
        }
        main.pushBytes(bytesOf(value->second));
    }
    EXPECT_EQ(spend.unlocking.size(), slots.size()) << "values for slots the template does not have";

    BVMSimulator vm(program, contract.debug);
    vm.setExecutionRange(start, end);
    vm.setInitialStacks(main, StackState());
    if (spend.transaction) vm.setTransactionData(*spend.transaction);
    if (spend.standIn) {
        acceptance::runWithMultiSigStandIn(vm);
    } else {
        vm.run();
    }
    outcome.state = vm.state;
    outcome.error = vm.errorMessage;
    for (const auto& element : vm.mainStack.elements) outcome.stack.push_back(element.bytes);
    return outcome;
}

void expectVerdict(const Contract& contract, const Members& members, const Spend& spend) {
    SCOPED_TRACE(spend.function + ": " + spend.what);
    const Outcome outcome = replay(contract, members, spend);
    switch (spend.verdict) {
        case Verdict::Accepts:
        case Verdict::EndsFalse:
            EXPECT_EQ(outcome.state, VMState::Finished) << outcome.error;
            EXPECT_EQ(outcome.error, "");
            ASSERT_FALSE(outcome.stack.empty());
            EXPECT_EQ(isTrue(outcome.stack.back()), spend.verdict == Verdict::Accepts) << hexOf(outcome.stack.back());
            if (!spend.top.empty()) {
                EXPECT_EQ(hexOf(outcome.stack.back()), spend.top);
            }
            break;
        case Verdict::Fails:
            EXPECT_EQ(outcome.state, VMState::Error);
            EXPECT_EQ(outcome.error, "Execution error: " + spend.failure);
            break;
    }
}

struct ExampleCase {
    std::string stem;
    Members members;
    std::vector<Spend> spends;
};

void replayAll(const std::string& folder, const std::string& file, const ExampleCase& c) {
    const Contract contract = compileWithDebug(folder, file);
    ASSERT_TRUE(contract.debug);
    for (const auto& s : c.spends) expectVerdict(contract, c.members, s);
}

// Every example contract and every public function of it, with valid data and with one wrong value.
TEST(AcceptanceReplay, ExampleContracts) {
    const std::string owner = key(0x11), other = key(0x22);
    const std::string buyer = key(0xb1), seller = key(0x5e), arbiter = key(0xa7);
    const std::string secret = "73656372657420707265696d616765";  // "secret preimage"
    const std::string code = "7265636f76657279";                  // "recovery"
    const std::string sig = kSignature;
    const std::vector<ExampleCase> cases = {
        {"p2pkh",
         {{"pubKeyHash", hash160(owner)}},
         {
             accepts("the key behind the hash", "unlock", {{"sig", sig}, {"pubKey", owner}}),
             fails("a wrong public key", "unlock", {{"sig", sig}, {"pubKey", other}}),
             accepts("signed by the key", "unlock", {{"sig", owner}, {"pubKey", owner}}).withStandIn(),
             endsFalse("signed by another key", "unlock", {{"sig", other}, {"pubKey", owner}}).withStandIn(),
         }},
        {"hash_time_lock",
         {{"hashLock", sha256(secret)}, {"receiver", buyer}, {"sender", seller}, {"deadline", u64(500000)}},
         {
             accepts("the secret", "claim", {{"secret", secret}, {"sig", sig}}),
             fails("a wrong preimage", "claim", {{"secret", code}, {"sig", sig}}),
             endsFalse("signed by the sender", "claim", {{"secret", secret}, {"sig", seller}}).withStandIn(),
             accepts("after the deadline", "refund", {{"sig", sig}}).atLocktime(500001),
             accepts("at the deadline", "refund", {{"sig", seller}}).withStandIn().atLocktime(500000),
             fails("before the deadline", "refund", {{"sig", sig}}).atLocktime(499999),
             endsFalse("signed by the receiver", "refund", {{"sig", buyer}}).withStandIn().atLocktime(500001),
         }},
        {"escrow",
         {{"buyer", buyer}, {"seller", seller}, {"arbiter", arbiter}},
         {
             accepts("buyer and seller", "release", {{"buyerSig", sig}, {"sellerSig", sig}}),
             accepts("buyer and seller", "release", {{"buyerSig", buyer}, {"sellerSig", seller}}).withStandIn(),
             fails("the arbiter signs for the buyer", "release", {{"buyerSig", arbiter}, {"sellerSig", seller}})
                 .withStandIn(),
             accepts("seller and arbiter", "arbitrate",
                     {{"partySig", seller}, {"arbiterSig", arbiter}, {"toSeller", num(1)}})
                 .withStandIn(),
             accepts("buyer and arbiter", "arbitrate",
                     {{"partySig", buyer}, {"arbiterSig", arbiter}, {"toSeller", num(0)}})
                 .withStandIn(),
             fails("the buyer where the seller must sign", "arbitrate",
                   {{"partySig", buyer}, {"arbiterSig", arbiter}, {"toSeller", num(1)}})
                 .withStandIn(),
             // == compares bytes: a non-minimal 1 is not 1, so the buyer's branch runs.
             fails("the seller with toSeller pushed as 0100", "arbitrate",
                   {{"partySig", seller}, {"arbiterSig", arbiter}, {"toSeller", "0100"}})
                 .withStandIn(),
             endsFalse("the seller signs for the arbiter", "arbitrate",
                       {{"partySig", buyer}, {"arbiterSig", seller}, {"toSeller", num(0)}})
                 .withStandIn(),
         }},
        {"limit_order",
         {{"minPrice", u64(100)}, {"seller", seller}},
         {
             accepts("a price above the minimum", "fill",
                     {{"quote.price", num(120)}, {"quote.amount", num(5)}, {"sig", seller}})
                 .withStandIn(),
             accepts("the minimum price", "fill", {{"quote.price", num(100)}, {"quote.amount", num(1)}, {"sig", sig}}),
             fails("a price below the minimum", "fill",
                   {{"quote.price", num(99)}, {"quote.amount", num(5)}, {"sig", sig}}),
             fails("no amount", "fill", {{"quote.price", num(120)}, {"quote.amount", num(0)}, {"sig", sig}}),
             endsFalse("signed by the buyer", "fill",
                       {{"quote.price", num(120)}, {"quote.amount", num(5)}, {"sig", buyer}})
                 .withStandIn(),
         }},
        {"payroll",
         {{"budget", u64(1000)}, {"treasurer", owner}},
         {
             accepts("salaries that use the whole budget", "pay",
                     {{"salaries[0x00]", num(300)}, {"salaries[0x51]", num(300)}, {"salaries[0x52]", num(400)},
                      {"sig", owner}})
                 .withStandIn(),
             fails("salaries one above the budget", "pay",
                   {{"salaries[0x00]", num(300)}, {"salaries[0x51]", num(300)}, {"salaries[0x52]", num(401)},
                    {"sig", sig}}),
             endsFalse("signed by someone else", "pay",
                       {{"salaries[0x00]", num(1)}, {"salaries[0x51]", num(2)}, {"salaries[0x52]", num(3)},
                        {"sig", other}})
                 .withStandIn(),
         }},
        {"vault",
         {{"ownerHash", hash160(owner)}, {"coSigner", arbiter}, {"recoveryHash", sha256(code)}},
         {
             accepts("owner with co-signer", "spend", {{"sig", owner}, {"key", owner}, {"coSig", arbiter}})
                 .withStandIn(),
             fails("a key that is not the owner's", "spend", {{"sig", other}, {"key", other}, {"coSig", arbiter}})
                 .withStandIn(),
             endsFalse("the owner co-signs for himself", "spend", {{"sig", owner}, {"key", owner}, {"coSig", owner}})
                 .withStandIn(),
             accepts("the recovery code", "recover", {{"code", code}, {"sig", owner}, {"key", owner}}).withStandIn(),
             fails("a wrong recovery code", "recover", {{"code", secret}, {"sig", sig}, {"key", owner}}),
         }},
        {"treasury",
         {{"first", buyer}, {"second", seller}, {"third", arbiter}},
         {
             accepts("any two signatures", "release", {{"sigA", sig}, {"sigB", sig}}),
             accepts("the first and the second trustee", "release", {{"sigA", buyer}, {"sigB", seller}}).withStandIn(),
             accepts("the first and the third trustee", "release", {{"sigA", buyer}, {"sigB", arbiter}})
                 .withStandIn(),
             accepts("the second and the third trustee", "release", {{"sigA", seller}, {"sigB", arbiter}})
                 .withStandIn(),
             endsFalse("two trustees out of the keys' order", "release", {{"sigA", arbiter}, {"sigB", buyer}})
                 .withStandIn(),
             endsFalse("one trustee twice", "release", {{"sigA", seller}, {"sigB", seller}}).withStandIn(),
             endsFalse("a signature by someone else", "release", {{"sigA", buyer}, {"sigB", other}}).withStandIn(),
         }},
    };
    // Every example is replayed.
    std::vector<std::string> examples, replayed;
    for (const auto& entry : std::filesystem::directory_iterator(acceptance::sourcePath("examples"))) {
        if (entry.path().extension() == ".ct") examples.push_back(entry.path().stem().string());
    }
    for (const auto& c : cases) replayed.push_back(c.stem);
    std::sort(examples.begin(), examples.end());
    std::sort(replayed.begin(), replayed.end());
    EXPECT_EQ(replayed, examples);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        // The replayed lock is the one of the golden result file.
        testsupport::TempDir dir;
        const auto compiled = acceptance::compileIn(dir, acceptance::sourcePath("examples"), c.stem + ".ct");
        const auto golden =
            nlohmann::json::parse(testsupport::readFile(acceptance::sourcePath("examples/" + c.stem + ".json")));
        ASSERT_TRUE(compiled.wroteResult);
        EXPECT_EQ(nlohmann::json::parse(compiled.resultText)["lock"], golden["lock"]);
        replayAll(acceptance::sourcePath("examples"), c.stem + ".ct", c);
    }
}

// Compile-time values that meet stack values: a variable declared with a literal and given computed
// values, compile-time values among a helper's returned list, a nested if in a branch after a
// declaration, and a branch that ends the script through a nested if. Each lock gives the verdict its
// source gives, for data that must pass and data that must not (z = 9 in helper_result_list_constant
// compared an unrelated parameter once).
TEST(AcceptanceReplay, CompileTimeValuesMeetStackValues) {
    const std::vector<ExampleCase> cases = {
        {"literal_variable_given_stack_value",
         {},
         {
             endsFalse("5 + 2 is no longer 5", "add", {{"x", num(2)}}),
             fails("5 + 3 is not 7", "add", {{"x", num(3)}}),
             accepts("10 + 20 + 5 below 50", "sum",
                     {{"xs[0x00]", num(10)}, {"xs[0x51]", num(20)}, {"xs[0x52]", num(5)}}),
             endsFalse("30 + 30 + 30 is not below 50", "sum",
                       {{"xs[0x00]", num(30)}, {"xs[0x51]", num(30)}, {"xs[0x52]", num(30)}}),
             fails("above 100", "sum", {{"xs[0x00]", num(50)}, {"xs[0x51]", num(50)}, {"xs[0x52]", num(1)}}),
             accepts("then: 5 + 5", "branch", {{"x", num(5)}, {"c", num(1)}}),
             endsFalse("then: 5 + 4", "branch", {{"x", num(4)}, {"c", num(1)}}),
             accepts("else: 5 * 2", "branch", {{"x", num(2)}, {"c", num(0)}}),
             endsFalse("else: 5 * 5", "branch", {{"x", num(5)}, {"c", num(0)}}),
             accepts("5 + 4 in the helper", "helper", {{"x", num(4)}, {"y", num(1)}}),
             endsFalse("5 + 5 in the helper", "helper", {{"x", num(5)}, {"y", num(1)}}),
             fails("5 + 1 is not above 6", "helper", {{"x", num(1)}, {"y", num(1)}}),
             accepts("5 + 3 back from the alternate stack", "parked", {{"x", num(3)}}),
             endsFalse("5 + 2 back from the alternate stack", "parked", {{"x", num(2)}}),
         }},
        {"helper_result_list_constant",
         {},
         {
             endsFalse("u is 7, whatever z holds", "f", {{"x", num(1)}, {"z", num(9)}}),
             endsFalse("u is 7, whatever x holds", "f", {{"x", num(8)}, {"z", num(7)}}),
         }},
        {"helper_results_in_list_order",
         {},
         {
             accepts("the constant deepest", "first", {{"x", num(9)}, {"z", num(7)}}),
             endsFalse("z is not the constant", "first", {{"x", num(9)}, {"z", num(10)}}),
             fails("x + 1 is not 10", "first", {{"x", num(8)}, {"z", num(7)}}),
             accepts("the constant on top", "last", {{"x", num(2)}, {"z", num(3)}}),
             endsFalse("z is not x + 1", "last", {{"x", num(2)}, {"z", num(7)}}),
             accepts("results passed on in the other order", "nested", {{"x", num(4)}, {"z", num(8)}}),
             endsFalse("z is the constant, not 2x", "nested", {{"x", num(4)}, {"z", num(3)}}),
         }},
        {"nested_if_after_declaration",
         {},
         {
             accepts("both ifs taken", "f", {{"c", num(1)}, {"d", num(1)}, {"a", num(5)}}),
             accepts("inner else", "f", {{"c", num(1)}, {"d", num(0)}, {"a", num(6)}}),
             accepts("outer else", "f", {{"c", num(0)}, {"d", num(2)}, {"a", num(4)}}),
             endsFalse("a + d is 7", "f", {{"c", num(1)}, {"d", num(2)}, {"a", num(5)}}),
         }},
        {"nested_ifs_in_else_branch",
         {},
         {
             accepts("then", "f", {{"c", num(1)}, {"d", num(1)}, {"e", num(1)}, {"a", num(3)}}),
             accepts("else, then, then: w is 7", "f", {{"c", num(0)}, {"d", num(1)}, {"e", num(1)}, {"a", num(3)}}),
             fails("else, then, then: w is 9", "f", {{"c", num(0)}, {"d", num(1)}, {"e", num(1)}, {"a", num(4)}}),
             accepts("else, then, else", "f", {{"c", num(0)}, {"d", num(2)}, {"e", num(0)}, {"a", num(3)}}),
             accepts("else, else: v is 6", "f", {{"c", num(0)}, {"d", num(0)}, {"e", num(2)}, {"a", num(3)}}),
             endsFalse("else, else: the sum is 4", "f", {{"c", num(0)}, {"d", num(0)}, {"e", num(1)}, {"a", num(3)}}),
         }},
        {"branch_ends_in_nested_if",
         {},
         {
             accepts("then, then", "f", {{"x", num(9)}, {"y", num(9)}, {"z", num(1)}, {"c", num(1)}, {"d", num(1)}}),
             accepts("then, else", "f", {{"x", num(9)}, {"y", num(9)}, {"z", num(2)}, {"c", num(1)}, {"d", num(0)}}),
             endsFalse("then, then: z is not 1", "f",
                       {{"x", num(5)}, {"y", num(5)}, {"z", num(2)}, {"c", num(1)}, {"d", num(1)}}),
             accepts("else: k is still 5", "f", {{"x", num(5)}, {"y", num(9)}, {"z", num(3)}, {"c", num(0)}, {"d", num(1)}}),
             endsFalse("else: k is not y", "f", {{"x", num(9)}, {"y", num(9)}, {"z", num(3)}, {"c", num(0)}, {"d", num(1)}}),
             fails("else: z is not 3", "f", {{"x", num(5)}, {"y", num(5)}, {"z", num(4)}, {"c", num(0)}, {"d", num(1)}}),
             accepts("then: k is still 5", "g", {{"x", num(5)}, {"y", num(9)}, {"z", num(3)}, {"c", num(1)}, {"d", num(1)}}),
             endsFalse("then: k is not y", "g", {{"x", num(9)}, {"y", num(9)}, {"z", num(3)}, {"c", num(1)}, {"d", num(1)}}),
             accepts("else, else", "g", {{"x", num(9)}, {"y", num(9)}, {"z", num(2)}, {"c", num(0)}, {"d", num(0)}}),
             endsFalse("else, then: z is not 1", "g",
                       {{"x", num(5)}, {"y", num(5)}, {"z", num(3)}, {"c", num(0)}, {"d", num(2)}}),
         }},
        {"nested_if_after_size",
         {},
         {
             accepts("two bytes", "f", {{"c", num(1)}, {"d", num(1)}, {"a", "aabb"}}),
             accepts("outer else", "f", {{"c", num(0)}, {"d", num(1)}, {"a", "aabb"}}),
             fails("three bytes", "f", {{"c", num(1)}, {"d", num(1)}, {"a", "aabbcc"}}),
             endsFalse("other bytes", "f", {{"c", num(1)}, {"d", num(1)}, {"a", "aacc"}}),
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        replayAll(acceptance::sourcePath("tests/fixtures/compiler/" + c.stem), "main.ct", c);
    }
}

// The construct contracts compute what their source says: the value each leaves on top.
TEST(AcceptanceReplay, ConstructContracts) {
    const std::string keyA = key(0x0a);
    const std::string secret = "abcdef";
    const std::vector<ExampleCase> cases = {
        {"members",
         {{"owner", hash160(keyA)}, {"digest", sha256(secret)}, {"limit", u64(50)}, {"flag", "01"}},
         {
             accepts("all three checks hold", "check", {{"key", keyA}, {"secret", secret}, {"amount", num(50)}})
                 .leaving("01"),
             fails("an amount above the limit", "check", {{"key", keyA}, {"secret", secret}, {"amount", num(51)}}),
         }},
        {"public_functions",
         {},
         {
             accepts("a + b", "first", {{"a", num(20)}, {"b", num(22)}}).leaving(num(42)),
             accepts("c * 2", "second", {{"c", num(-21)}}).leaving(num(-42)),
         }},
        {"private_function",
         {},
         {
             accepts("both pairs double", "check", {{"a", num(3)}, {"b", num(6)}, {"c", num(-4)}, {"d", num(-8)}})
                 .leaving(num(1)),
             fails("the second pair does not", "check", {{"a", num(3)}, {"b", num(6)}, {"c", num(4)}, {"d", num(9)}}),
         }},
        {"library_import", {}, {accepts("the square", "area", {{"side", num(12)}}).leaving(num(144))}},
        {"if_else",
         {},
         {
             accepts("then: high + 1", "pick", {{"flag", num(1)}, {"low", num(10)}, {"high", num(20)}}).leaving(num(21)),
             accepts("else: low - 1", "pick", {{"flag", num(0)}, {"low", num(10)}, {"high", num(20)}}).leaving(num(9)),
         }},
        {"for_range", {}, {accepts("base + 1 + 3 + 5", "total", {{"base", num(100)}}).leaving(num(109))}},
        {"struct_parameter",
         {},
         {accepts("(9 - 2) + (10 - 4)", "measure",
                  {{"seg.start.x", num(2)}, {"seg.start.y", num(4)}, {"seg.end.x", num(9)}, {"seg.end.y", num(10)}})
              .leaving(num(13))}},
        {"struct_value",
         {},
         {accepts("(3 + 4) * 5", "move", {{"a", num(3)}, {"b", num(5)}, {"dx", num(4)}}).leaving(num(35))}},
        {"array_parameter",
         {},
         {accepts("30 - 10 - 5", "middle",
                  {{"values[0x00]", num(10)}, {"values[0x51]", num(30)}, {"values[0x52]", num(5)}})
              .leaving(num(15))}},
        {"array_literal",
         {},
         {accepts("1 + (20 + 300) + 7", "sum", {{"a", num(1)}, {"b", num(20)}, {"c", num(300)}}).leaving(num(328))}},
        {"destructuring", {}, {accepts("halves swapped", "swap", {{"x", "aabbccdd"}}).leaving("ccddaabb")}},
        {"operators",
         {},
         {
             accepts("(6 * 3) / 2 != -5", "calc", {{"a", num(2)}, {"b", num(5)}, {"c", num(6)}, {"d", num(5)}})
                 .leaving(num(1)),
             endsFalse("(6 * 3) / 2 == -(-9)", "calc", {{"a", num(2)}, {"b", num(5)}, {"c", num(6)}, {"d", num(-9)}}),
             fails("a + 1 not below b - 1", "calc", {{"a", num(3)}, {"b", num(5)}, {"c", num(6)}, {"d", num(5)}}),
         }},
        {"builtins",
         {},
         {
             accepts("four bytes starting aabb", "run", {{"data", "aabb0102"}, {"n", num(7)}}).leaving(num(7)),
             fails("three bytes", "run", {{"data", "aabb01"}, {"n", num(7)}}),
         }},
        {"bvm_fields",
         {},
         {
             accepts("version 1 and one input, one output", "check", {{"minVersion", num(1)}}).leaving(num(1)),
             fails("version 2 required", "check", {{"minVersion", num(2)}}),
         }},
        {"literals",
         {},
         {
             accepts("the three literals", "check", {{"text", "6869"}, {"bytes", "0102ff"}, {"number", num(1000)}})
                 .leaving(num(1)),
             fails("another text", "check", {{"text", "6868"}, {"bytes", "0102ff"}, {"number", num(1000)}}),
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        replayAll(acceptance::sourcePath("tests/fixtures/acceptance/" + c.stem), "main.ct", c);
    }
}

}  // namespace
