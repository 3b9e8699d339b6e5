#pragma once
// A public function of a parsed contract whose parameters the code generator has laid out, with the
// body kept aside, so that a test can generate the body's expressions one at a time against that
// model. Also rules that teach the name-stack machine the opcodes field and index access emit.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/analysis/collect_symbols_visitor.h"
#include "support/name_stack_machine.h"

namespace codegentest {

// A function of a parsed contract and a fresh code generator that knows the contract's structs; the
// function is not generated yet.
class ParsedFunction {
public:
    explicit ParsedFunction(const std::string& source, const std::string& name = "f")
        : ast(parseSource(source)), visitor(generator, "") {
        if (!ast) throw std::runtime_error("source does not parse");
        CollectSymbolsVisitor names;
        names.checkUniqueness(*ast);
        visitor.structs = names.getStructs();
        for (auto& member : ast->members) {
            auto* candidate = dynamic_cast<FunctionNode*>(member.get());
            if (candidate != nullptr && candidate->name == name) function = candidate;
        }
        if (function == nullptr) throw std::runtime_error("no function " + name);
    }

    std::shared_ptr<ContractNode> ast;
    FunctionNode* function = nullptr;
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor;
};

class PreparedFunction : public ParsedFunction {
public:
    explicit PreparedFunction(const std::string& source, const std::string& name = "f")
        : ParsedFunction(source, name) {
        body = std::move(function->body);
        visitor.visit(*function);
    }

    // The expression of the body's i-th statement.
    ExprNode& expression(size_t i) {
        auto* statement = dynamic_cast<ExprStmtNode*>(body->statements.at(i).get());
        if (statement == nullptr || !statement->expression) throw std::runtime_error("not an expression statement");
        return *statement->expression;
    }

    std::string unlock() const {
        const auto unlocks = generator.instructions().second;
        const auto entry = unlocks.find(function->name);
        return entry == unlocks.end() ? std::string("<none>") : entry->second;
    }

    std::unique_ptr<BlockNode> body;
};

// OP_SPLIT over slot names: each value named in `pieces` is cut, front first, into the listed slots;
// the remainder is "<value>~rest" until the last piece. The byte count pushed before each split must
// be the size listed for the piece it cuts off.
inline void teachSplit(testsupport::NameStackMachine& machine,
                       std::map<std::string, std::vector<std::pair<std::string, int64_t>>> pieces) {
    auto taken = std::make_shared<std::map<std::string, size_t>>();
    machine.on(0x7f, [pieces, taken](testsupport::NameStackMachine& m) {
        const int64_t bytes = m.popNumber("OP_SPLIT");
        std::string value = m.popMain("OP_SPLIT");
        const size_t rest = value.rfind("~rest");
        if (rest != std::string::npos) value.erase(rest);
        const auto entry = pieces.find(value);
        if (entry == pieces.end()) throw testsupport::NameStackError("OP_SPLIT of unexpected slot " + value);
        size_t& next = (*taken)[value];
        if (next + 1 >= entry->second.size()) throw testsupport::NameStackError("too many splits of " + value);
        if (entry->second[next].second != bytes) {
            throw testsupport::NameStackError("OP_SPLIT of " + value + " at a wrong size");
        }
        m.main.push_back(entry->second[next].first);
        ++next;
        m.main.push_back(next + 1 == entry->second.size() ? entry->second[next].first : value + "~rest");
    });
}

// The bound check of a run-time index over number slots: OP_WITHIN (OP_NOT for an array of one
// element), then OP_VERIFY, which stops the replay as the script would stop. OP_NOT of any other
// value stays a name, "NOT(x)".
inline void teachBoundCheck(testsupport::NameStackMachine& machine) {
    using testsupport::NameStackMachine;
    machine.on(0x91, [](NameStackMachine& m) {
        const std::string x = m.popMain("OP_NOT");
        if (x.compare(0, 2, "0x") != 0) {
            m.main.push_back("NOT(" + x + ")");
            return;
        }
        m.main.push_back(NameStackMachine::numberSlot(kav::scriptHexToNumber(x) == 0 ? 1 : 0));
    });
    machine.on(0xa5, [](NameStackMachine& m) {
        const int64_t max = m.popNumber("OP_WITHIN");
        const int64_t min = m.popNumber("OP_WITHIN");
        const int64_t x = m.popNumber("OP_WITHIN");
        m.main.push_back(NameStackMachine::numberSlot(min <= x && x < max ? 1 : 0));
    });
    machine.on(0x69, [](NameStackMachine& m) {
        if (m.popNumber("OP_VERIFY") == 0) throw testsupport::NameStackError("OP_VERIFY failed");
    });
}

// Arithmetic over number slots, enough to replay a computed depth and its bound check.
inline void teachArithmetic(testsupport::NameStackMachine& machine) {
    using testsupport::NameStackMachine;
    machine.on(0x8f, [](NameStackMachine& m) {
        m.main.push_back(NameStackMachine::numberSlot(-m.popNumber("OP_NEGATE")));
    });
    const auto binary = [](const char* name, int64_t (*op)(int64_t, int64_t)) {
        return [name, op](NameStackMachine& m) {
            const int64_t b = m.popNumber(name);
            const int64_t a = m.popNumber(name);
            m.main.push_back(NameStackMachine::numberSlot(op(a, b)));
        };
    };
    machine.on(0x93, binary("OP_ADD", [](int64_t a, int64_t b) { return a + b; }));
    machine.on(0x94, binary("OP_SUB", [](int64_t a, int64_t b) { return a - b; }));
    machine.on(0x95, binary("OP_MUL", [](int64_t a, int64_t b) { return a * b; }));
    teachBoundCheck(machine);
}

}  // namespace codegentest
