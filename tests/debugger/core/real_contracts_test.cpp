// Debugging contracts the project really compiles: the debug compilation's script, record and files,
// then the simulator, the breakpoints and the inspectors over them, set up as the debugger start-up
// does for one chosen public function.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bytecode/script/script_decoder.h"
#include "debugger/inspect/expression_evaluator.h"
#include "debugger/inspect/scope_inspector.h"
#include "debugger/inspect/variable_inspector.h"
#include "debugger/core/debugger_core.h"
#include "debugger/core/engine_fixture.h"
#include "diagnostics/error_manager.h"
#include "lexer/import_test_support.h"
#include "support/run_binary.h"

using qel_debug::BreakpointManager;
using qel_debug::BVMSimulator;
using qel_debug::DebuggerCore;
using qel_debug::StackElement;
using qel_debug::StackState;
using qel_debug::VMEvent;
using qel_debug::VMState;

namespace {

namespace fs = std::filesystem;

std::string contract(const std::string& name) {
    return testsupport::readFile(testsupport::fixturePath("debugger/contracts/" + name));
}

// The digest of the text abc, the secret of the gate contract.
const char* const kDigestOfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

StackElement number(int64_t value) { return StackElement(value); }
StackElement hex(const std::string& text) { return StackElement::fromHexLiteral(text); }

StackState stackOf(const std::vector<StackElement>& bottomFirst) {
    StackState stack;
    for (const auto& element : bottomFirst) stack.push(element);
    return stack;
}

// The unlocking data of the gate's open(p: Point, secret: hex, digest: sha256): p's fields x and y,
// then the secret and the digest, the digest on top.
StackState gateData(int64_t x, int64_t y, const std::string& digest = kDigestOfAbc) {
    return stackOf({number(x), number(y), hex("616263"), hex(digest)});
}

// Each test compiles in its own working folder, with an empty diagnostics record before and after.
class RealContract : public ::testing::Test {
protected:
    RealContract() : cwd(dir.path()) { ErrorManager::getInstance().clear(); }
    ~RealContract() override { ErrorManager::getInstance().clear(); }

    // Writes the source as main.ct and compiles it for debugging, as the debugger start-up does.
    DebuggerCore::CompileResult compile(const std::string& source) {
        dir.write("main.ct", source);
        auto result = DebuggerCore::compileSource("main.ct", source, false);
        EXPECT_TRUE(result.success) << result.error;
        return result;
    }

    // A simulator restricted to one function's range with its unlocking data as the initial stack and
    // a breakpoint manager over the same record.
    static std::shared_ptr<BVMSimulator> debugFunction(const DebuggerCore::CompileResult& compiled,
                                                       const std::string& function, const StackState& data) {
        auto vm = std::make_shared<BVMSimulator>(compiled.instructions, compiled.debugInfo);
        vm->breakpointManager = std::make_shared<BreakpointManager>(compiled.debugInfo);
        const auto& record = compiled.debugInfo->functions.at(function);
        const uint32_t end = std::min<uint32_t>(record.endPC, static_cast<uint32_t>(compiled.instructions.size()));
        vm->setExecutionRange(record.startPC, end);
        vm->setInitialStacks(data, StackState());
        return vm;
    }

    static uint32_t lineOf(const BVMSimulator& vm) { return vm.getCurrentLocation().line; }

    testsupport::TempDir dir;
    importtest::CwdGuard cwd;
};

std::vector<std::string> frameNames(const BVMSimulator& vm) {
    std::vector<std::string> names;
    for (const auto& frame : vm.callFrames) names.push_back(frame.functionName);
    return names;
}

std::string topHex(const BVMSimulator& vm) {
    return vm.mainStack.elements.empty() ? "<empty stack>" : vm.mainStack.peek(0).toHexString(false);
}

// "name=value" for each entry, as the console's variable table lists them.
std::string describe(const std::vector<qel_debug::VariableValue>& values) {
    std::string out;
    for (const auto& v : values) {
        if (!out.empty()) out += ' ';
        out += v.name + "=" + v.value;
    }
    return out;
}

std::string print(const BVMSimulator& vm, const std::string& expression) {
    const auto result = vm.expressionEvaluator->evaluate(expression, vm.mainStack, vm.pc);
    return result.success ? result.value + " (" + result.type + ")" : "failed: " + result.errorMessage;
}

}  // namespace

// The script text is the result file's, the record's pcs index the final instruction list one to one,
// and neither the temporary record nor anything else is left behind but the result file.
TEST_F(RealContract, CompilationMatchesTheResultFileAndTheFinalInstructionList) {
    const std::string examples = std::string(OSTREL_SOURCE_DIR) + "/examples/";
    struct Case {
        const char* stem;
        std::string source;
    };
    const Case cases[] = {
        {"gate", contract("gate.ct")},
        {"meta", contract("meta.ct")},
        {"twice", contract("twice.ct")},
        {"p2pkh", testsupport::readFile(examples + "p2pkh.ct")},
        {"hash_time_lock", testsupport::readFile(examples + "hash_time_lock.ct")},
        {"escrow", testsupport::readFile(examples + "escrow.ct")},  // imports ./lib/signatures
        {"inlined_helpers", testsupport::readFile(testsupport::fixturePath("compiler/inlined_helpers/main.ct"))},
        {"control_flow", testsupport::readFile(testsupport::fixturePath("compiler/control_flow_compiles/main.ct"))},
        {"composite", testsupport::readFile(testsupport::fixturePath("compiler/composite_compiles/main.ct"))},
    };
    fs::copy(examples + "lib", dir.file("lib"), fs::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const std::string path = std::string(c.stem) + ".ct";
        dir.write(path, c.source);
        const auto result = DebuggerCore::compileSource(path, c.source, false);
        ASSERT_TRUE(result.success) << result.error;
        EXPECT_EQ(dir.namesEndingWith(".tmp"), std::vector<std::string>{});  // no temporary file of any name
        ASSERT_TRUE(dir.exists(std::string(c.stem) + ".json"));
        const auto resultFile = nlohmann::json::parse(dir.read(std::string(c.stem) + ".json"));
        EXPECT_EQ(result.hex, resultFile.at("lock").at("hex").get<std::string>());
        EXPECT_EQ(result.artifact.at("lock").at("hex"), result.hex);
        EXPECT_EQ(result.instructions, DebuggerCore::hexToInstructions(result.hex));

        ASSERT_TRUE(result.debugInfo);
        const auto& info = *result.debugInfo;
        EXPECT_EQ(info.sourceFile, path);
        EXPECT_FALSE(info.functions.empty());
        const auto count = static_cast<uint32_t>(result.instructions.size());
        ASSERT_GT(count, 0u);
        for (const auto& [pc, location] : info.pcToSource) {
            EXPECT_LT(pc, count);
            EXPECT_NE(location.line, 0u) << pc;
        }
        for (const auto& [line, pcs] : info.lineToPC) {
            for (const uint32_t pc : pcs) {
                EXPECT_LT(pc, count);
                EXPECT_EQ(info.getSourceLocation(pc).line, line) << pc;
            }
        }
        for (const auto& [name, function] : info.functions) {
            EXPECT_LE(function.startPC, function.endPC) << name;
            EXPECT_LE(function.endPC, count) << name;
        }
        for (const auto& scope : info.scopes) EXPECT_LE(scope->endPC, count) << scope->name;

        // Each instruction's record holds its final text, which decodes to the simulator's instruction
        // at the same pc; only the padding pushed after the last OP_RETURN has no record.
        const auto lastReturn = std::find(result.instructions.rbegin(), result.instructions.rend(), "OP_RETURN");
        for (uint32_t pc = 0; pc < count; ++pc) {
            const auto record = info.instructions.find(pc);
            if (record == info.instructions.end()) {
                ASSERT_NE(lastReturn, result.instructions.rend()) << pc;
                EXPECT_EQ(pc, static_cast<uint32_t>(result.instructions.rend() - lastReturn)) << "padding pc";
                continue;
            }
            EXPECT_EQ(record->second.pc, pc);
            EXPECT_EQ(kav::script_decoder::hex_to_asm(record->second.opcode), result.instructions[pc]) << pc;
        }
    }
}

// The finalize pass fails after code generation and the peephole pass have saved the record: the
// compilation fails as a whole, and the temporary record is gone all the same.
TEST_F(RealContract, APassFailingAfterTheRecordWasSavedStillRemovesIt) {
    const std::string source = contract("unsized_member.ct");
    dir.write("main.ct", source);
    const auto result = DebuggerCore::compileSource("main.ct", source, false);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "编译失败，请查看错误信息");
    EXPECT_FALSE(result.debugInfo);
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message,
              "placeholder '<self.owner>' appears before OP_RETURN but has no fixed byte length declaration");
    EXPECT_EQ(dir.namesEndingWith(".tmp"), std::vector<std::string>{});  // no temporary file of any name
    EXPECT_FALSE(dir.exists("main.json"));
}

// open's checks in source order: the coordinates (line 15), the locktime read with OP_PUSH_META
// (line 16), then the digest decides the top that the script returns (line 18).
TEST_F(RealContract, UnlockingDataFinishesOrFailsAtTheRejectingCheck) {
    const auto compiled = compile(contract("gate.ct"));
    struct Case {
        const char* what;
        int64_t x, y;
        std::string digest;
        int64_t locktime;  // -1: no transaction data loaded
        uint32_t failingLine;  // 0: the script finishes
        std::string top;
    };
    const Case cases[] = {
        {"valid data", 4, 6, kDigestOfAbc, 500, 0, "01"},
        {"locktime exactly 100", 7, 3, kDigestOfAbc, 100, 0, "01"},
        {"another secret's digest", 4, 6, std::string(64, '0'), 500, 0, ""},
        {"coordinates adding up to 9", 4, 5, kDigestOfAbc, 500, 15, ""},
        {"locktime 99", 4, 6, kDigestOfAbc, 99, 16, ""},
        {"no transaction data: locktime 0", 4, 6, kDigestOfAbc, -1, 16, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto vm = debugFunction(compiled, "open", gateData(c.x, c.y, c.digest));
        if (c.locktime >= 0) {
            qel_debug::TransactionData data;
            data.locktime = static_cast<uint32_t>(c.locktime);
            vm->setTransactionData(data);
        }
        enginetest::EventLog log(*vm, false);
        vm->run();
        ASSERT_FALSE(log.events.empty());
        if (c.failingLine == 0) {
            EXPECT_EQ(vm->state, VMState::Finished) << vm->errorMessage;
            EXPECT_EQ(vm->instructions[vm->pc - 1], "OP_RETURN");
            ASSERT_EQ(vm->mainStack.elements.size(), 1u);
            EXPECT_EQ(topHex(*vm), c.top);
            EXPECT_EQ(log.events.back().text, "程序执行完成");
            continue;
        }
        // Stopped on the line's last instruction, the verification that rejected the data.
        EXPECT_EQ(vm->state, VMState::Error);
        EXPECT_EQ(vm->errorMessage, "Execution error: OP_VERIFY failed: value is false or zero");
        EXPECT_EQ(lineOf(*vm), c.failingLine);
        EXPECT_EQ(vm->pc, compiled.debugInfo->getPCsForLine(c.failingLine).back());
        EXPECT_EQ(vm->instructions[vm->pc], "OP_NUMEQUALVERIFY");
        EXPECT_EQ(log.events.back().event, VMEvent::Error);
        EXPECT_EQ(log.events.back().pc, vm->pc);
    }
}

// Every field OP_PUSH_META reads comes from the loaded transaction data, 4 bytes little-endian for
// the numbers; without data the defaults apply and the version check fails.
TEST_F(RealContract, TransactionFieldsReachTheScript) {
    const auto compiled = compile(contract("meta.ct"));
    const std::string outputs = "11" + std::string(62, '2');
    const auto vm = debugFunction(compiled, "check", stackOf({hex(outputs)}));
    vm->run();
    EXPECT_EQ(vm->state, VMState::Error);
    EXPECT_EQ(lineOf(*vm), 4u);

    qel_debug::TransactionData data;
    data.version = 2;
    data.inputCount = 3;
    data.outputsHash = hex(outputs).bytes;
    vm->setTransactionData(data);
    vm->start();
    ASSERT_TRUE(vm->executeInstruction());  // the field number
    ASSERT_TRUE(vm->executeInstruction());  // OP_PUSH_META
    EXPECT_EQ(vm->instructions[vm->pc - 1], "OP_PUSH_META");
    EXPECT_EQ(topHex(*vm), "02000000");
    vm->run();
    EXPECT_EQ(vm->state, VMState::Finished) << vm->errorMessage;
    EXPECT_EQ(topHex(*vm), "01");

    data.inputCount = 1;
    vm->setTransactionData(data);
    vm->run();
    EXPECT_EQ(vm->state, VMState::Error);
    EXPECT_EQ(lineOf(*vm), 5u);
}

// open calls _double on line 14: the call gets its own frame, next passes over it, step enters it,
// finish leaves it, and a breakpoint on the helper stops at its first instruction.
TEST_F(RealContract, PrivateFunctionCall) {
    const auto compiled = compile(contract("gate.ct"));
    const auto& helper = compiled.debugInfo->functions.at("_double");
    EXPECT_FALSE(helper.isPublic);
    const auto vm = debugFunction(compiled, "open", gateData(4, 6));
    qel_debug::TransactionData data;
    data.locktime = 500;
    vm->setTransactionData(data);

    vm->run();
    EXPECT_EQ(vm->state, VMState::Finished) << vm->errorMessage;
    EXPECT_EQ(vm->maxCallDepth, 2u);

    // To the call line, then over the call: the helper's frame came and went.
    ASSERT_NE(vm->breakpointManager->addLineBreakpoint("main.ct", 14), 0u);
    enginetest::EventLog log(*vm, false);
    vm->run();
    ASSERT_EQ(vm->state, VMState::Paused);
    EXPECT_EQ(lineOf(*vm), 14u);
    EXPECT_EQ(frameNames(*vm), std::vector<std::string>{"open"});
    vm->stepOver();
    EXPECT_EQ(vm->state, VMState::Paused);
    EXPECT_EQ(lineOf(*vm), 15u);
    EXPECT_EQ(vm->pc, helper.endPC);
    EXPECT_EQ(frameNames(*vm), std::vector<std::string>{"open"});
    EXPECT_EQ(log.events.back().text, "单步跳过完成");
    EXPECT_EQ(topHex(*vm), "14");  // scaled = 20

    // Again to the call line, then into the helper and out of it.
    vm->run();  // from the pause: no further breakpoint on the way to the end
    EXPECT_EQ(vm->state, VMState::Finished);
    vm->run();  // starts over
    ASSERT_EQ(vm->state, VMState::Paused);
    EXPECT_EQ(lineOf(*vm), 14u);
    vm->stepIn();
    EXPECT_EQ(vm->state, VMState::Paused);
    EXPECT_EQ(vm->pc, helper.startPC);
    EXPECT_EQ(lineOf(*vm), 9u);
    EXPECT_EQ(frameNames(*vm), (std::vector<std::string>{"open", "_double"}));
    EXPECT_EQ(log.events.back().text, "单步进入（逐行）完成");
    vm->stepOut();
    EXPECT_EQ(vm->state, VMState::Paused);
    EXPECT_EQ(log.events.back().text, "Step out completed");
    EXPECT_EQ(vm->pc, helper.endPC);
    EXPECT_EQ(frameNames(*vm), std::vector<std::string>{"open"});

    // A breakpoint on the helper's name stops the run before its first instruction.
    vm->breakpointManager->removeAllBreakpoints();
    const uint32_t id = vm->breakpointManager->addFunctionBreakpoint("_double");
    ASSERT_NE(id, 0u);
    vm->reset();
    log.take();
    vm->run();
    ASSERT_EQ(vm->state, VMState::Paused);
    EXPECT_EQ(vm->pc, helper.startPC);
    EXPECT_EQ(log.events.back().text, "Breakpoint hit at PC " + std::to_string(helper.startPC));
    EXPECT_EQ(log.events.back().depth, 2u);
    EXPECT_EQ(vm->breakpointManager->getBreakpoint(id)->hitCount, 1u);
    vm->run();
    EXPECT_EQ(vm->state, VMState::Finished);
}

// A helper called twice is inlined twice: one function scope, with its body's block, per instance;
// the function record is the second instance's, so only there does a breakpoint on the name stop.
TEST_F(RealContract, EveryInlinedInstanceHasItsOwnFunctionScope) {
    const auto compiled = compile(contract("twice.ct"));
    const auto& info = *compiled.debugInfo;
    std::vector<std::shared_ptr<qel_debug::ScopeDebugInfo>> instances;
    for (const auto& scope : info.scopes) {
        if (scope->type == qel_debug::ScopeType::Function && scope->name == "_double") instances.push_back(scope);
    }
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_LT(instances[0]->endPC, instances[1]->startPC);
    for (const auto& instance : instances) {
        EXPECT_LT(instance->startPC, instance->endPC);
        ASSERT_TRUE(instance->parent);
        EXPECT_EQ(instance->parent->parent, info.functions.at("total").scope);  // inside total's body
        ASSERT_EQ(instance->variables.size(), 1u);
        EXPECT_EQ(instance->variables[0].name, "v");
        // The body's block covers the same pcs and, nested in the function scope, is the innermost.
        const auto body = info.getScopeAtPC(instance->startPC);
        ASSERT_TRUE(body);
        EXPECT_EQ(body->parent, instance);
        ASSERT_EQ(body->variables.size(), 1u);
        EXPECT_EQ(body->variables[0].name, "twice");
    }
    const auto& helper = info.functions.at("_double");
    EXPECT_EQ(helper.startPC, instances[1]->startPC);
    EXPECT_EQ(helper.scope, instances[1]);

    // The function breakpoint stops at every copy, and each copy is a frame of the helper; the
    // caller's frame stands at the statement of the call, the views name the helper.
    const auto vm = debugFunction(compiled, "total", stackOf({number(2), number(3)}));
    ASSERT_NE(vm->breakpointManager->addFunctionBreakpoint("_double"), 0u);
    const std::string arguments[] = {"02", "03"};  // a, then b
    const std::string locals[] = {"v=2", "v=3"};
    const uint32_t callLines[] = {8, 9};
    const std::string description = "函数: _double (" + info.functions.at("_double").location.toString() + ")";
    for (size_t i = 0; i < instances.size(); ++i) {
        vm->run();
        ASSERT_EQ(vm->state, VMState::Paused) << i;
        EXPECT_EQ(vm->pc, instances[i]->startPC);
        EXPECT_EQ(topHex(*vm), arguments[i]);
        ASSERT_EQ(vm->callFrames.size(), 2u);
        EXPECT_EQ(vm->callFrames[0].functionName, "total");
        EXPECT_EQ(vm->callFrames[1].functionName, "_double");
        EXPECT_EQ(vm->callFrames[1].scope, instances[i]);
        EXPECT_EQ(vm->getFrameLocation(0).toString(), "main.ct:" + std::to_string(callLines[i]) + ":9");
        EXPECT_EQ(vm->getFrameLocation(1).line, 4u);
        EXPECT_EQ(describe(vm->variableInspector->getLocalVariables(vm->mainStack, vm->pc)), locals[i]) << i;
        EXPECT_EQ(print(*vm, "v"), locals[i].substr(2) + " (int)") << i;
        EXPECT_EQ(vm->scopeInspector->getScopeDescription(vm->pc), description + " / 作用域: block (block)") << i;
        // One instruction further the frame is still the helper's.
        ASSERT_TRUE(vm->executeInstruction());
        ASSERT_LT(vm->pc, instances[i]->endPC);
        EXPECT_EQ(vm->callFrames.back().functionName, "_double");
        EXPECT_EQ(vm->scopeInspector->getCurrentFunction(vm->pc), &info.functions.at("_double")) << i;
    }
    vm->run();
    EXPECT_EQ(vm->state, VMState::Finished) << vm->errorMessage;
    EXPECT_TRUE(vm->mainStack.elements.empty());
}

// A public function whose first instruction is its helper's: both frames begin at the range start,
// the run still covers the whole range, and the public function's frame stands at the call.
TEST_F(RealContract, HelperStartingWithItsCaller) {
    const auto compiled = compile(
        "Contract Grow:\n"
        "    def _grow(x: int):\n"
        "        y: auto = x + 1\n"
        "        return y\n"
        "\n"
        "    def helper(x: int):\n"
        "        Return _grow(x) == 9\n");
    const auto& info = *compiled.debugInfo;
    const auto& grow = info.functions.at("_grow");
    const auto& helper = info.functions.at("helper");
    ASSERT_EQ(grow.startPC, helper.startPC);
    ASSERT_LT(grow.endPC, helper.endPC);

    for (const int64_t x : {8, 7}) {
        const auto vm = debugFunction(compiled, "helper", stackOf({number(x)}));
        vm->reset();
        ASSERT_EQ(frameNames(*vm), (std::vector<std::string>{"helper", "_grow"}));
        EXPECT_EQ(vm->callFrames[0].returnPC, vm->executionRangeEnd);  // the helper's frame keeps its own end
        EXPECT_EQ(vm->callFrames[1].returnPC, grow.endPC);
        EXPECT_EQ(vm->getFrameLocation(0).toString(), "main.ct:7:9");
        EXPECT_EQ(vm->getFrameLocation(1).line, 3u);
        EXPECT_EQ(vm->scopeInspector->getCurrentFunction(vm->pc), &grow);
        EXPECT_EQ(describe(vm->variableInspector->getLocalVariables(vm->mainStack, vm->pc)),
                  "x=" + std::to_string(x));

        vm->run();
        EXPECT_EQ(vm->state, VMState::Finished) << vm->errorMessage;
        EXPECT_EQ(vm->instructions[vm->pc - 1], "OP_RETURN");  // past the helper's end, up to the Return
        EXPECT_EQ(topHex(*vm), x == 8 ? "01" : "") << x;
    }
}

// A member stands in the script as its placeholder until it is filled in; the simulator cannot run it.
TEST_F(RealContract, MemberPlaceholderStopsTheSimulation) {
    const auto compiled = compile(testsupport::readFile(std::string(OSTREL_SOURCE_DIR) + "/examples/p2pkh.ct"));
    const auto vm = debugFunction(compiled, "unlock", stackOf({hex("30440220"), hex("02" + std::string(64, 'a'))}));
    vm->run();
    EXPECT_EQ(vm->state, VMState::Error);
    EXPECT_EQ(vm->instructions[vm->pc], "<self.pubKeyHash20>");
    EXPECT_EQ(vm->errorMessage, "Execution error: Unknown opcode: <self.pubKeyHash20>");
    EXPECT_EQ(lineOf(*vm), 8u);
    EXPECT_EQ(vm->mainStack.elements.size(), 3u);  // the signature, the key and its HASH160
}

// What the inspector shows at a stop is what the script holds there: open(4, 6, ...) keeps sum and,
// after the call, scaled on top of the stack, and the helper's parameter is its copy of sum.
TEST_F(RealContract, VariablesShowWhatTheScriptHolds) {
    const auto compiled = compile(contract("gate.ct"));
    const auto vm = debugFunction(compiled, "open", gateData(4, 6));
    ASSERT_TRUE(vm->variableInspector && vm->expressionEvaluator && vm->scopeInspector);
    const auto& inspector = *vm->variableInspector;

    // The call line: sum = 4 + 6 is the top element.
    ASSERT_NE(vm->breakpointManager->addLineBreakpoint("main.ct", 14), 0u);
    vm->run();
    ASSERT_EQ(lineOf(*vm), 14u);
    EXPECT_EQ(vm->mainStack.peek(0).toInt(), 10);
    EXPECT_EQ(describe(inspector.getLocalVariables(vm->mainStack, vm->pc)), "sum=10");
    EXPECT_EQ(print(*vm, "sum"), "10 (int)");
    EXPECT_EQ(print(*vm, "sum * 2 + 1"), "21 (int)");
    EXPECT_EQ(print(*vm, "scaled"), "failed: 变量 'scaled' 无效");  // declared on this line, not yet there

    // The helper's first instruction: v is the copy of sum on top.
    vm->stepIn();
    ASSERT_EQ(frameNames(*vm), (std::vector<std::string>{"open", "_double"}));
    EXPECT_EQ(describe(inspector.getLocalVariables(vm->mainStack, vm->pc)), "v=10");
    EXPECT_EQ(print(*vm, "v"), "10 (int)");
    EXPECT_EQ(print(*vm, "v == stack[0]"), "true (bool)");
    const auto& helper = compiled.debugInfo->functions.at("_double");
    EXPECT_EQ(vm->scopeInspector->getScopeDescription(vm->pc),
              "函数: _double (" + helper.location.toString() + ") / 作用域: block (block)");

    // Back after the call: scaled = 20 on top of sum = 10.
    vm->stepOut();
    ASSERT_EQ(lineOf(*vm), 15u);
    EXPECT_EQ(vm->mainStack.peek(0).toInt(), 20);
    EXPECT_EQ(vm->mainStack.peek(1).toInt(), 10);
    // scaled is declared auto, so its bytes are shown as they are.
    EXPECT_EQ(describe(inspector.getLocalVariables(vm->mainStack, vm->pc)), "sum=10 scaled=0x14");
    // All variables: the body's own first, then the parameters: p's fields went into sum, secret and
    // digest still lie below it.
    EXPECT_EQ(describe(inspector.getAllVariables(vm->mainStack, vm->pc)),
              "sum=10 scaled=0x14 p=<unavailable> secret=0x616263 "
              "digest=0xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(vm->mainStack.peek(2).toHexString(true), "0xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(vm->mainStack.peek(3).toHexString(true), "0x616263");
    EXPECT_EQ(print(*vm, "scaled"), "0x14 (auto)");
    EXPECT_EQ(print(*vm, "scaled - sum"), "10 (int)");
    const std::string scope = vm->scopeInspector->getScopeDescription(vm->pc);
    EXPECT_EQ(scope.substr(scope.find(" / ")), " / 作用域: block (block)");
}
