/*
 * Name-stack machine rules and tree builders for tests of operators and calls. addValueRules
 * registers one handler per computing opcode, and valueMachine wraps it around the given main and
 * alternate stacks. A test replays emitted instructions on that machine and hands the final stack
 * and the generator's model to expectAgrees. The builders make owning expression trees to feed the
 * generator, with fixed source positions so diagnostics point somewhere.
 */
#pragma once
// Name-stack machine rules for the opcodes that compute, and tree builders, for tests of operators
// and calls. A computed slot is named by its opcode and its operands, deepest first ("SUB(a,b)" for
// a - b), so a replay shows which values an instruction consumed and in which order.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/script/compiler_placeholder.h"
#include "parser/ast.h"
#include "support/name_stack_machine.h"

namespace codegentest {

// Each handler pops top first, so the top slot becomes the last operand. With a under b, OP_SUB
// leaves "SUB(a,b)".
inline void addValueRules(testsupport::NameStackMachine& machine) {
    using testsupport::NameStackMachine;
    // The helpers capture the machine by reference only while registering; each handler keeps its
    // own copy of the name, because it runs long after this function returns.
    const auto unary = [&](uint8_t opcode, const std::string& name) {
        machine.on(opcode, [name](NameStackMachine& m) {
            const std::string a = m.popMain(name.c_str());
            m.main.push_back(name + "(" + a + ")");
        });
    };
    // The VERIFY forms pass false: both operands are consumed and nothing is pushed. Whether they
    // would fail is not modelled, so the replay just goes on.
    const auto binary = [&](uint8_t opcode, const std::string& name, bool leavesResult = true) {
        machine.on(opcode, [name, leavesResult](NameStackMachine& m) {
            const std::string b = m.popMain(name.c_str());
            const std::string a = m.popMain(name.c_str());
            if (leavesResult) m.main.push_back(name + "(" + a + "," + b + ")");
        });
    };
    // Operands keep stack order, so OP_WITHIN over x, min, max gives "WITHIN(x,min,max)".
    const auto ternary = [&](uint8_t opcode, const std::string& name) {
        machine.on(opcode, [name](NameStackMachine& m) {
            const std::string c = m.popMain(name.c_str());
            const std::string b = m.popMain(name.c_str());
            const std::string a = m.popMain(name.c_str());
            m.main.push_back(name + "(" + a + "," + b + "," + c + ")");
        });
    };
    unary(0x8b, "1ADD");
    unary(0x8c, "1SUB");
    unary(0x8f, "NEGATE");
    unary(0x91, "NOT");
    unary(0xa6, "RIPEMD160");
    unary(0xa8, "SHA256");
    unary(0xa9, "HASH160");
    binary(0x93, "ADD");
    binary(0x94, "SUB");
    binary(0x95, "MUL");
    binary(0x96, "DIV");
    binary(0x87, "EQUAL");
    binary(0x9c, "NUMEQUAL");
    binary(0x9f, "LESSTHAN");
    binary(0xa0, "GREATERTHAN");
    binary(0xa1, "LESSTHANOREQUAL");
    binary(0xa2, "GREATERTHANOREQUAL");
    binary(0x7e, "CAT");
    binary(0xac, "CHECKSIG");
    binary(0x88, "EQUALVERIFY", false);
    binary(0x9d, "NUMEQUALVERIFY", false);
    binary(0xad, "CHECKSIGVERIFY", false);
    ternary(0xa5, "WITHIN");
    ternary(0xbb, "PARTIAL_HASH");
    // OP_SIZE leaves its operand where it is.
    machine.on(0x82, [](NameStackMachine& m) {
        // needMain only checks that one slot exists; the operand stays and its size goes above it.
        m.needMain(1, "OP_SIZE");
        m.main.push_back("SIZE(" + m.main.back() + ")");
    });
    // The cut position stays a name here, unlike number-only rules, so a computed position still
    // replays. LEFT goes under RIGHT.
    machine.on(0x7f, [](NameStackMachine& m) {
        const std::string n = m.popMain("OP_SPLIT");
        const std::string x = m.popMain("OP_SPLIT");
        m.main.push_back("LEFT(" + x + "," + n + ")");
        m.main.push_back("RIGHT(" + x + "," + n + ")");
    });
    // With a1 a2 b1 b2 (top last), a1 is taken first, then a2, and both are pushed back over b1
    // b2, which gives b1 b2 a1 a2.
    machine.on(0x72, [](NameStackMachine& m) {
        const std::string a = m.takeMain(3, "OP_2SWAP");
        const std::string b = m.takeMain(2, "OP_2SWAP");
        m.main.push_back(a);
        m.main.push_back(b);
    });
    // The same idea over six slots: the deepest pair is lifted out and put on top, keeping its
    // order.
    machine.on(0x71, [](NameStackMachine& m) {
        const std::string a = m.takeMain(5, "OP_2ROT");
        const std::string b = m.takeMain(4, "OP_2ROT");
        m.main.push_back(a);
        m.main.push_back(b);
    });
}

// A machine over the given slots (bottom first) that knows the computing opcodes.
inline testsupport::NameStackMachine valueMachine(std::vector<std::string> mainStack,
                                                  std::vector<std::string> altStack = {}) {
    testsupport::NameStackMachine machine(std::move(mainStack), std::move(altStack));
    addValueRules(machine);
    return machine;
}

// The replayed stack agrees with the model: the same length, and the same name wherever the model
// names a value; a result slot of the model stands for whatever the script computed there.
inline void expectAgrees(const std::vector<std::string>& replayed, const std::vector<std::string>& model) {
    // ASSERT ends the function on a size mismatch, so the loop below never reads past either
    // stack.
    ASSERT_EQ(replayed.size(), model.size()) << "replayed and modelled stacks differ in size";
    for (size_t i = 0; i < model.size(); ++i) {
        // The model does not know what a result slot holds, so any replayed name is accepted
        // there.
        if (kav::CompilerPlaceholder::isPlaceholder(model[i])) continue;
        EXPECT_EQ(replayed[i], model[i]) << "slot " << i << " from the bottom";
    }
}

// ---- tree builders ----

using Exprs = std::vector<std::unique_ptr<ExprNode>>;

// The default position 4:9 only gives diagnostics a place to point to.
inline std::unique_ptr<ExprNode> id(const std::string& name, int32_t line = 4, int32_t column = 9) {
    return std::make_unique<IdentifierNode>(name, line, column);
}

inline std::unique_ptr<ExprNode> num(const std::string& value, int32_t line = 4, int32_t column = 9) {
    return std::make_unique<LiteralNode>(kav::BytecodeType::Number, value, line, column);
}

inline std::unique_ptr<ExprNode> str(const std::string& value) {
    return std::make_unique<LiteralNode>(kav::BytecodeType::String, value, 4, 9);
}

inline std::unique_ptr<ExprNode> binaryOp(const std::string& op, std::unique_ptr<ExprNode> left,
                                          std::unique_ptr<ExprNode> right, int32_t line = 4, int32_t column = 11) {
    return std::make_unique<OpNode>(op, std::move(left), std::move(right), line, column);
}

inline std::unique_ptr<ExprNode> negate(std::unique_ptr<ExprNode> operand) {
    // A null left operand marks the unary minus.
    return std::make_unique<OpNode>("-", nullptr, std::move(operand), 4, 9);
}

template <typename... Args>
Exprs exprs(Args... arguments) {
    Exprs list;
    (list.push_back(std::move(arguments)), ...);
    return list;
}

// Calls default to 5:7, a different position from operands at 4:9, so their diagnostics can be
// told apart.
inline std::unique_ptr<ExprNode> call(const std::string& name, Exprs arguments, int32_t line = 5, int32_t column = 7) {
    return std::make_unique<CallNode>(name, std::move(arguments), line, column);
}

inline std::unique_ptr<ExprNode> method(std::unique_ptr<ExprNode> object, const std::string& name, Exprs arguments = {},
                                        int32_t line = 5, int32_t column = 7) {
    return std::make_unique<MethodCallNode>(std::move(object), name, std::move(arguments), line, column);
}

}  // namespace codegentest
