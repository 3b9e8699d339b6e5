#pragma once
// The library of callables a contract names without declaring them: opcode functions (one opcode
// each), their aliases and the builtin functions (a stretch of script computed from the stack
// model). Code generation and pre-analysis resolve calls through the tables at the end of this
// header.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bytecode/builtins/builtin_structs.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/bytecode_opcodes.h"
#include "bytecode/script/op_stack.h"
#include "symbols/scope.h"
#include "diagnostics/logger.h"

// Log lines of the library name this header as their source, wherever an expansion is defined,
// so a reader of the log finds every library line under one file name.
#define LIBRARY_LOG_AT(lvl, ...)                                                                              \
    do {                                                                                                      \
        Logger& library_logger_ = Logger::GetInstance();                                                     \
        if (static_cast<int32_t>(lvl) >= static_cast<int32_t>(library_logger_.GetCurrentLevel()))           \
            library_logger_.Log(lvl, "bytecode_builtin_function.h", __LINE__, false, true, __VA_ARGS__);    \
    } while (0)

#define LIBRARY_LOG_DEBUG(...) LIBRARY_LOG_AT(LogLevel::DEBUG, __VA_ARGS__)
#define LIBRARY_LOG_INFO(...) LIBRARY_LOG_AT(LogLevel::INFO, __VA_ARGS__)
#define LIBRARY_LOG_WARNING(...) LIBRARY_LOG_AT(LogLevel::WARNING, __VA_ARGS__)
#define LIBRARY_LOG_ERROR(...) LIBRARY_LOG_AT(LogLevel::ERROR, __VA_ARGS__)

namespace kav {

// Kind of an operand or a result.
enum class OpType : int32_t {
    Bytes = 0,
    Number = 1,
    Bool = 2,
};

// ================================================================================================
// The class tree
// ================================================================================================

// Every callable of the library. Objects are made per call by a creator and never changed.
class BytecodeFunction {
public:
    virtual ~BytecodeFunction();
    virtual uint32_t getExpectedArgCount() const = 0;
    // True exactly for the expected count.
    virtual bool validateArgCount(uint32_t n) const;
    virtual uint32_t getReturnCount() const = 0;
    virtual std::vector<OpType> getReturnTypes() const = 0;
    virtual std::vector<OpType> getInputTypes() const = 0;
    virtual bool isArgOrderSensitive() const;
};

// A callable that compiles to exactly one opcode.
class OpFunction : public BytecodeFunction {
public:
    virtual BytOpcode getOpcodeEnum() const = 0;
    // The opcode as two lowercase hex digits.
    virtual std::string getOpcodeHex() const;
};

// A callable that expands one call into script text. `self` is the receiver of a method call (all
// fields empty for a plain call); the expansion may read and change the scope's stack model.
class BuiltinFunction : public BytecodeFunction {
public:
    virtual std::string getOpcodeHex(const StackElement& self, const std::vector<StackElement>& args,
                                     std::shared_ptr<Scope> scope) const = 0;
};

// One opcode function: the opcode and the three counts are constants of the class; only the kind
// lists are stored.
template <BytOpcode opcode, uint32_t argCount, bool argOrderSensitive, uint32_t returnCount>
class OpFunctionTemplate final : public OpFunction {
public:
    OpFunctionTemplate(std::vector<OpType> resultKinds, std::vector<OpType> operandKinds)
        : returnTypes(std::move(resultKinds)), inputTypes(std::move(operandKinds)) {}

    uint32_t getExpectedArgCount() const override { return argCount; }
    uint32_t getReturnCount() const override { return returnCount; }
    std::vector<OpType> getReturnTypes() const override { return returnTypes; }
    std::vector<OpType> getInputTypes() const override { return inputTypes; }
    bool isArgOrderSensitive() const override { return argOrderSensitive; }
    BytOpcode getOpcodeEnum() const override { return opcode; }

    const std::vector<OpType> returnTypes;
    const std::vector<OpType> inputTypes;
};

// A builtin whose argument and result counts never vary.
template <uint32_t argCount, typename Expansion, uint32_t returnCount>
class BuiltinFunctionTemplate final : public BuiltinFunction {
public:
    BuiltinFunctionTemplate(Expansion expansionFn, std::vector<OpType> resultKinds, std::vector<OpType> operandKinds)
        : expansion(std::move(expansionFn)), returnTypes(std::move(resultKinds)), inputTypes(std::move(operandKinds)) {}

    uint32_t getExpectedArgCount() const override { return argCount; }
    uint32_t getReturnCount() const override { return returnCount; }
    std::vector<OpType> getReturnTypes() const override { return returnTypes; }
    std::vector<OpType> getInputTypes() const override { return inputTypes; }
    std::string getOpcodeHex(const StackElement& self, const std::vector<StackElement>& args,
                             std::shared_ptr<Scope> scope) const override {
        return expansion(self, args, std::move(scope));
    }

    const Expansion expansion;
    const std::vector<OpType> returnTypes;
    const std::vector<OpType> inputTypes;
};

// A builtin whose counts the creator fixes for each call.
template <typename Expansion>
class VariableArgBuiltinFunction final : public BuiltinFunction {
public:
    VariableArgBuiltinFunction(uint32_t argCount, Expansion expansionFn, uint32_t resultCount,
                               std::vector<OpType> resultKinds, std::vector<OpType> operandKinds)
        : expectedArgCount(argCount),
          expansion(std::move(expansionFn)),
          returnCount(resultCount),
          returnTypes(std::move(resultKinds)),
          inputTypes(std::move(operandKinds)) {}

    uint32_t getExpectedArgCount() const override { return expectedArgCount; }
    uint32_t getReturnCount() const override { return returnCount; }
    std::vector<OpType> getReturnTypes() const override { return returnTypes; }
    std::vector<OpType> getInputTypes() const override { return inputTypes; }
    std::string getOpcodeHex(const StackElement& self, const std::vector<StackElement>& args,
                             std::shared_ptr<Scope> scope) const override {
        return expansion(self, args, std::move(scope));
    }

    const uint32_t expectedArgCount;
    const Expansion expansion;
    const uint32_t returnCount;
    const std::vector<OpType> returnTypes;
    const std::vector<OpType> inputTypes;
};

// ================================================================================================
// The builtins: one expansion type each, so each builtin is a class of its own
// ================================================================================================

// What every expansion carries: the argument count its creator was given. Expansions that check
// their arguments compare the number they receive with it.
class BuiltinExpansion {
public:
    explicit BuiltinExpansion(uint32_t creatorArgCount) : argCount(creatorArgCount) {}
    uint32_t argCount;
};

// Moves a variable from the main stack to the top of the alternate stack; reads the model only.
class SetAltExpansion : public BuiltinExpansion {
public:
    using BuiltinExpansion::BuiltinExpansion;
    std::string operator()(const StackElement& self, const std::vector<StackElement>& args,
                           std::shared_ptr<Scope> scope) const;
    // The script for the variable `name` found at main-stack depth `depth`; refuses a negative depth.
    static std::string scriptForDepth(const std::string& name, int64_t depth);
};

// Moves a variable from the alternate stack to the top of the main stack; reads the model only.
class SetMainExpansion : public BuiltinExpansion {
public:
    using BuiltinExpansion::BuiltinExpansion;
    std::string operator()(const StackElement& self, const std::vector<StackElement>& args,
                           std::shared_ptr<Scope> scope) const;
    // The script for the variable `name` found at alternate-stack depth `depth`; refuses a negative depth.
    static std::string scriptForDepth(const std::string& name, int64_t depth);
};

// Copies the receiver to the top of the main stack.
class CloneExpansion : public BuiltinExpansion {
public:
    using BuiltinExpansion::BuiltinExpansion;
    std::string operator()(const StackElement& self, const std::vector<StackElement>& args,
                           std::shared_ptr<Scope> scope) const;
};

// Transfer of ownership: no script; code generation changes the model.
class MoveExpansion : public BuiltinExpansion {
public:
    using BuiltinExpansion::BuiltinExpansion;
    std::string operator()(const StackElement& self, const std::vector<StackElement>& args,
                           std::shared_ptr<Scope> scope) const;
};

// Keeps variables alive: no script. Code generation handles Keep calls itself.
class KeepExpansion : public BuiltinExpansion {
public:
    using BuiltinExpansion::BuiltinExpansion;
    std::string operator()(const StackElement& self, const std::vector<StackElement>& args,
                           std::shared_ptr<Scope> scope) const;
};

// Pushes a "range_iter" value recording start, stop and step, in the script and in the model.
class RangeExpansion : public BuiltinExpansion {
public:
    using BuiltinExpansion::BuiltinExpansion;
    std::string operator()(const StackElement& self, const std::vector<StackElement>& args,
                           std::shared_ptr<Scope> scope) const;
};

// Reads an integer literal's push text: "0x"/"0X" followed by exactly the shortest push of one
// number, as number literals arrive. False for anything else (a variable's name, an operator's
// opcode, a longer or non-minimal push), so Range and Slice never emit a value they misread.
bool readIntegerLiteral(const std::string& text, int64_t& value);

// Cuts the receiver by start and length with OP_SPLIT; the caller consumes the receiver.
class SliceExpansion : public BuiltinExpansion {
public:
    using BuiltinExpansion::BuiltinExpansion;
    std::string operator()(const StackElement& self, const std::vector<StackElement>& args,
                           std::shared_ptr<Scope> scope) const;
};

// Pushes a value known at compile time; refuses variables that live on a stack.
class PushExpansion : public BuiltinExpansion {
public:
    using BuiltinExpansion::BuiltinExpansion;
    std::string operator()(const StackElement& self, const std::vector<StackElement>& args,
                           std::shared_ptr<Scope> scope) const;
};

// Forgets a variable and its fields in the model and the records, without script.
class PopExpansion : public BuiltinExpansion {
public:
    using BuiltinExpansion::BuiltinExpansion;
    std::string operator()(const StackElement& self, const std::vector<StackElement>& args,
                           std::shared_ptr<Scope> scope) const;
};

// One main-stack target of a Delete call; `position` follows the drops of the batch.
struct DeleteTarget {
    std::string name;
    int64_t position = 0;
    int64_t slotCount = 1;
};

// Removes variables (a struct stands for its fields) from the model and the records, and returns
// the script that drops the same slots.
class DeleteExpansion : public BuiltinExpansion {
public:
    using BuiltinExpansion::BuiltinExpansion;
    std::string operator()(const StackElement& self, const std::vector<StackElement>& args,
                           std::shared_ptr<Scope> scope) const;

    // Slots the main-stack variable `name` occupies, read from its type text; 1 when it is not on
    // the main stack or its type says nothing.
    static int64_t getVariableStackCount(const std::string& name, Scope& scope);
    // The slot count a type text claims, at least 1.
    static int64_t stackCountOfType(const std::string& typeText);
    // Drops the variable at `depth` of the alternate stack, passing the slots above it through the
    // main stack and back; returns the script.
    static std::string deleteFromAltStack(const std::string& name, int64_t depth, Scope& scope);
    // The text with every "0x" taken out.
    static std::string removeHexPrefixes(const std::string& text);
};

using SetAltFunction = BuiltinFunctionTemplate<1, SetAltExpansion, 0>;
using SetMainFunction = BuiltinFunctionTemplate<1, SetMainExpansion, 0>;
using CloneFunction = BuiltinFunctionTemplate<0, CloneExpansion, 1>;
using RangeFunction = VariableArgBuiltinFunction<RangeExpansion>;
using SliceFunction = BuiltinFunctionTemplate<2, SliceExpansion, 1>;
using DeleteFunction = VariableArgBuiltinFunction<DeleteExpansion>;
using PushFunction = BuiltinFunctionTemplate<1, PushExpansion, 1>;
using PopFunction = BuiltinFunctionTemplate<1, PopExpansion, 0>;
using MoveFunction = BuiltinFunctionTemplate<1, MoveExpansion, 1>;
using KeepFunction = VariableArgBuiltinFunction<KeepExpansion>;

// ================================================================================================
// Creators
// ================================================================================================

// A creator takes the argument count of one call and makes a fresh object, or gives an empty
// pointer for a count it does not accept. It never logs and never throws of its own.
using OpFunctionCreator = std::shared_ptr<OpFunction> (*)(uint32_t argc);
using BuiltinFunctionCreator = std::shared_ptr<BuiltinFunction> (*)(uint32_t argc);

// A list of kinds fixed at compile time, so an opcode row states its kinds next to its counts.
template <OpType... kinds>
struct OpKinds {
    static constexpr size_t count = sizeof...(kinds);
    static std::vector<OpType> list() { return std::vector<OpType>{kinds...}; }
};

// The creator of one opcode-function row.
template <BytOpcode opcode, uint32_t argCount, bool argOrderSensitive, uint32_t returnCount, typename Operands,
          typename Results>
std::shared_ptr<OpFunction> createOpFunction(uint32_t argc) {
    static_assert(Operands::count == argCount, "one operand kind per argument");
    static_assert(Results::count == returnCount, "one result kind per result");
    if (argc != argCount) return nullptr;
    return std::make_shared<OpFunctionTemplate<opcode, argCount, argOrderSensitive, returnCount>>(Results::list(),
                                                                                                 Operands::list());
}

// ================================================================================================
// The tables, built once at start-up in bytecode_builtin_function.cpp
// ================================================================================================

extern const std::unordered_map<std::string, BuiltinFunctionCreator> buildinCreators;
// Builtins whose receiver a method call consumes.
extern const std::unordered_set<std::string> consumeFunSet;
extern const std::unordered_map<std::string, OpFunctionCreator> opCreators;
// Second names of opcode functions; every target is a name of opCreators.
extern const std::unordered_map<std::string, std::string> opFunctionAliases;

// The opcode function of a call: the name's own row, or else the row its alias names (followed
// once). A name that has a row of its own but refuses the count is no opcode-function call; it
// does not fall back to an alias.
std::shared_ptr<OpFunction> findOpFunction(const std::string& name, uint32_t argc);

// The builtin of a call, asked only after findOpFunction gave nothing.
std::shared_ptr<BuiltinFunction> findBuiltinFunction(const std::string& name, uint32_t argc);

}  // namespace kav
