#pragma once
// The two library tables code generation reads outside the call path: binary operators to the
// opcode text that computes them, and the builtin structs (`BVM`, `self`) that turn a member name
// into script text.
// Both tables are defined with the other library tables in bytecode_builtin_function.cpp, where
// they take their place in the start-up order.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/bytecode_opcodes.h"

namespace kav {

// A builtin struct: a name that code generation resolves members of without any declaration.
class Base {
public:
    virtual ~Base();
    virtual std::string toString() const = 0;
    // Whether the name denotes this kind of struct.
    virtual bool isConsistent(const std::string& name) const = 0;
    // The script text of one member.
    virtual std::string getOpcodeHex(const std::string& member) const = 0;
};

// Transaction fields of the target chain, read with OP_PUSH_META and the field's code.
class BVM final : public Base {
public:
    std::string toString() const override;
    bool isConsistent(const std::string& name) const override;
    // Throws std::runtime_error "BVM member not found" for a name it does not know.
    std::string getOpcodeHex(const std::string& member) const override;
};

// Contract members: each becomes a placeholder "<self.x>" that is filled in after compilation.
class Self final : public Base {
public:
    explicit Self(std::string base);
    std::string toString() const override;
    bool isConsistent(const std::string& name) const override;
    std::string getOpcodeHex(const std::string& member) const override;

    // The name the struct was reached under ("<self>" from code generation).
    const std::string baseName;
};

using BuiltinStructCreator = std::shared_ptr<Base> (*)(std::string baseName);

// The opcodes of one operator, computed at every call.
template <BytOpcode... opcodes>
std::string operatorText() {
    std::string text;
    ((text += opcodeToHex(opcodes)), ...);
    return text;
}

extern const std::unordered_map<std::string, BuiltinStructCreator> g_builtinStructMap;

// Binary operators only; there is no unary row and no "%".
extern const std::unordered_map<std::string, std::function<std::string()>> g_operatorMap;

}  // namespace kav
