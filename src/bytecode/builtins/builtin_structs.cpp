#include "bytecode/builtins/builtin_structs.h"

#include <stdexcept>
#include <utility>

namespace kav {

Base::~Base() = default;

std::string BVM::toString() const { return "BVM"; }

bool BVM::isConsistent(const std::string& name) const { return name == "BVM"; }

std::string BVM::getOpcodeHex(const std::string& member) const {
    // The chain numbers its transaction fields; the code is pushed before OP_PUSH_META.
    static const std::unordered_map<std::string, int32_t> memberMap = {
        {"version", 1},    {"locktime", 2},       {"inputCount", 3},  {"outputCount", 4},
        {"inputsHash", 5}, {"unlockingInput", 6}, {"outputsHash", 7},
    };
    const auto row = memberMap.find(member);
    if (row == memberMap.end()) throw std::runtime_error("BVM member not found");
    return numberToScriptHex(row->second) + opcodeToHex(BytOpcode::OP_PUSH_META);
}

Self::Self(std::string base) : baseName(std::move(base)) {}

std::string Self::toString() const { return "self"; }

bool Self::isConsistent(const std::string& name) const { return name == "self" || name == "<self>"; }

std::string Self::getOpcodeHex(const std::string& member) const {
    if (baseName.empty()) return "<" + member + ">";
    // A closed placeholder gains the member inside its brackets; an open one is closed here.
    if (baseName.back() == '>') return baseName.substr(0, baseName.size() - 1) + "." + member + ">";
    return baseName + "." + member + ">";
}

}  // namespace kav
