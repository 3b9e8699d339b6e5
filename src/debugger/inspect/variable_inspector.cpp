#include "debugger/inspect/variable_inspector.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/script_decoder.h"
#include "support/qel_strings.h"

namespace qel_debug {

namespace {

using qel::strings::startsWith;
using qel::type_name::parseFixedArrayType;

bool isNumberType(const std::string& type) { return type == "int" || type == "number" || type == "Number"; }

bool isBoolType(const std::string& type) { return type == "bool" || type == "boolean" || type == "Boolean"; }

bool isStringType(const std::string& type) { return type == "string" || type == "String"; }

bool isAddressType(const std::string& type) { return type == "address" || type == "Address"; }

const std::string kPubkeyHashPrefix = "pubkeyhash:0x";

VariableValue makeUnavailableValue(const std::string& name, const std::string& type) {
    VariableValue value;
    value.name = name;
    value.type = type;
    value.value = "<unavailable>";
    value.stackPosition = -1;
    value.available = false;
    return value;
}

// The declarations of the scopes that hold the pc (`visible`), each as the copy that holds the pc
// recorded it: a variable declared in a branch is there only while that branch runs. None when the
// function copy has no scope to tell.
std::optional<std::map<DeclarationKey, VariableDebugInfo>> declarationsInScope(
    const FunctionCopy& copy, const std::vector<VariableDebugInfo>& visible) {
    if (!copy.scope) return std::nullopt;
    std::map<DeclarationKey, VariableDebugInfo> declarations;
    for (const auto& variable : visible) declarations.emplace(declarationKey(variable), variable);
    return declarations;
}

// The variables of the function taken to be on top of the stack at this line and pc: at the first
// instruction of the function's copy that holds the pc (startPC), its parameters, which no code has
// touched yet; elsewhere the locals in scope declared before the line (all of those when the pc has
// no line), below them a helper's parameters, which stay its own names all through its body.
std::vector<VariableDebugInfo> collectProjectedVariables(
    const FunctionDebugInfo& function, uint32_t line, uint32_t pc, uint32_t startPC,
    const std::map<DeclarationKey, VariableDebugInfo>* inScope) {
    std::vector<VariableDebugInfo> taken;
    // The copy's own record of a declaration: its place among the copy's declarations and pushes.
    const auto take = [&](const VariableDebugInfo& variable) {
        if (inScope == nullptr) {
            taken.push_back(variable);
            return;
        }
        const auto found = inScope->find(declarationKey(variable));
        if (found != inScope->end()) taken.push_back(found->second);
    };
    if (pc == startPC || !function.isPublic) {
        for (const auto& parameter : function.parameters) take(parameter);
        if (pc == startPC) return taken;
    }
    for (const auto& local : function.localVars) {
        if (line == 0 || local.declLine < line) take(local);
    }
    return taken;
}

// A push as code generation writes it ("0x55", "0x021234"): the bytes it puts on the stack, or
// nothing when it is no single push.
std::optional<std::vector<uint8_t>> pushedBytes(const std::string& push) {
    std::string hex = push;
    if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.erase(0, 2);
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> script;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = kav::hexDigitValue(hex[i]);
        const int low = kav::hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        script.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    const auto instruction =
        kav::script_decoder::decode_instruction(script.data(), static_cast<uint32_t>(script.size()));
    if (!instruction.valid || instruction.size != script.size()) return std::nullopt;
    const uint8_t opcode = script[0];
    if (opcode <= 0x4e) return instruction.data;  // OP_0 and the pushes of data
    if (opcode == 0x4f) return std::vector<uint8_t>{0x81};
    if (opcode >= 0x51 && opcode <= 0x60) return std::vector<uint8_t>{static_cast<uint8_t>(opcode - 0x50)};
    return std::nullopt;
}

}  // namespace

VariableInspector::VariableInspector(std::shared_ptr<DebugInfo> debugInfo) : debugInfo(std::move(debugInfo)) {}

bool VariableInspector::isBasicType(const std::string& type) const {
    static const std::vector<std::string> basicTypes = {"int",    "number", "Number",  "bool", "boolean", "Boolean",
                                                        "string", "String", "address", "Address", "hex",  "Hex"};
    for (const auto& basic : basicTypes) {
        if (type == basic) return true;
    }
    if (type.size() <= 3 || !startsWith(type, "hex")) return false;
    for (size_t i = 3; i < type.size(); ++i) {
        if (type[i] < '0' || type[i] > '9') return false;
    }
    return true;
}

bool VariableInspector::isArrayType(const std::string& type) const { return parseFixedArrayType(type).has_value(); }

bool VariableInspector::isCompoundType(const std::string& type) const {
    return !isBasicType(type) && !isArrayType(type);
}

std::optional<std::pair<std::string, uint32_t>> VariableInspector::parseArrayTypeName(const std::string& type) const {
    return parseFixedArrayType(type);
}

std::string VariableInspector::extractRawValue(const StackElement& element, const std::string& type) const {
    if (isNumberType(type)) {
        const auto number = element.toInt();
        return number ? std::to_string(*number) : "0";
    }
    if (isBoolType(type)) {
        const auto number = element.toInt();
        return number && *number != 0 ? "1" : "0";
    }
    const std::string asText(element.bytes.begin(), element.bytes.end());
    if (isStringType(type)) return asText;
    if (isAddressType(type)) {
        if (element.bytes.size() == 21 && element.bytes[0] == 0x14) {
            const StackElement hash(std::vector<uint8_t>(element.bytes.begin() + 1, element.bytes.end()));
            return kPubkeyHashPrefix + hash.toHexString(false);
        }
        return asText;
    }
    if (type == "Hex" || startsWith(type, "hex")) return element.toHexString(false);
    return element.toHexString(true);
}

std::string VariableInspector::formatValue(const std::string& rawValue, const std::string& type) const {
    if (type.size() < 3) return rawValue;
    if (isNumberType(type)) return rawValue.empty() ? "0" : rawValue;
    if (isBoolType(type)) return rawValue == "1" || rawValue == "true" ? "true" : "false";
    if (isStringType(type)) return "\"" + rawValue + "\"";
    if (isAddressType(type)) {
        bool printable = true;
        for (unsigned char c : rawValue) {
            if (c < 0x20 || c > 0x7e) printable = false;
        }
        if (!printable && rawValue.size() > 12 && startsWith(rawValue, kPubkeyHashPrefix)) return rawValue;
        return "\"" + rawValue + "\"";
    }
    if (type == "Hex" || startsWith(type, "hex")) return "0x" + rawValue;
    return rawValue;
}

std::string VariableInspector::parseBasicType(const std::string& rawValue, const std::string& type) const {
    return formatValue(rawValue, type);
}

VariableValue VariableInspector::buildValue(const std::string& name, const std::string& type,
                                            const StackElement& element) const {
    VariableValue value;
    value.name = name;
    value.type = type;
    value.rawValue = extractRawValue(element, type);
    value.value = formatValue(value.rawValue, type);
    value.available = true;
    return value;
}

std::optional<VariableValue> VariableInspector::parseArrayType(const std::string& name, const std::string& type,
                                                               const StackElement& element) const {
    if (!isArrayType(type)) return std::nullopt;
    VariableValue value = buildValue(name, type, element);
    value.stackPosition = -1;
    return value;
}

std::optional<VariableValue> VariableInspector::parseCompoundType(const std::string& name, const std::string& type,
                                                                  const StackElement& element) const {
    VariableValue value = buildValue(name, type, element);
    value.stackPosition = -1;
    return value;
}

std::optional<VariableValue> VariableInspector::readStackValue(int32_t depth, const std::string& name,
                                                               const std::string& type,
                                                               const StackState& stack) const {
    if (depth < 0 || static_cast<size_t>(depth) >= stack.elements.size()) return std::nullopt;
    const StackElement element = stack.peek(static_cast<uint64_t>(depth));
    // Structs and arrays are one stack element, read whole; only basic values carry their depth.
    if (auto array = parseArrayType(name, type, element)) return array;
    if (!isBasicType(type)) return parseCompoundType(name, type, element);
    VariableValue value = buildValue(name, type, element);
    value.stackPosition = depth;
    return value;
}

VariableValue VariableInspector::readConstant(const std::string& name, const std::string& type,
                                             const std::string& push) const {
    const auto bytes = pushedBytes(push);
    if (!bytes) {
        // A member placeholder: its value is known only once the contract is deployed.
        VariableValue value;
        value.name = name;
        value.type = type;
        value.value = push;
        value.rawValue = push;
        value.available = true;
        return value;
    }
    const StackElement element(*bytes);
    if (isArrayType(type) || !isBasicType(type)) {
        VariableValue whole = buildValue(name, type, element);
        whole.stackPosition = -1;
        return whole;
    }
    return buildValue(name, type, element);
}

namespace {

// One variable of the projection at a pc: a slot at its depth, or what it holds without one.
struct Projected {
    VariableDebugInfo variable;
    const SlotlessStretch* slotless = nullptr;
    int32_t depth = -1;  // among the slots; -1 without one
};

// What reading a variable needs to know of the pc; worked out once for a whole table.
struct PcView {
    const FunctionDebugInfo* function = nullptr;
    uint32_t line = 0;
    std::vector<VariableDebugInfo> visible;  // the scopes' variables, innermost first
    std::unordered_map<std::string, size_t> visibleByName;  // the innermost of each name
    std::vector<Projected> projected;
    std::unordered_map<std::string, size_t> projectedByName;  // the first of each name
    size_t slots = 0;  // how many of the projected variables hold a slot
};

// Where a variable's slot ranks among the slots at pc: above everything declared or given a slot before
// it took its own, at its declaration or where its last slotless stretch before pc ended.
uint32_t slotRank(const DebugInfo& info, const VariableDebugInfo& variable, uint32_t pc) {
    uint32_t rank = variable.sequence;
    if (const SlotlessStretch* pushed = info.getSlotlessEndedBy(declarationKey(variable), pc)) {
        rank = std::max(rank, pushed->sequence);
    }
    return rank;
}

PcView viewAt(const DebugInfo& info, uint32_t pc) {
    PcView view;
    view.visible = info.getVariablesInScope(pc);
    for (size_t i = 0; i < view.visible.size(); ++i) view.visibleByName.emplace(view.visible[i].name, i);
    // The copy that holds the pc, as the call frames name it: a helper inlined several times is
    // found at each of its copies, not only at the one the function record keeps.
    const FunctionCopy copy = info.getFunctionCopyAtPC(pc);
    view.function = copy.function;
    if (!view.function) return view;
    view.line = info.getSourceLocation(pc).line;
    const auto inScope = declarationsInScope(copy, view.visible);
    const auto variables =
        collectProjectedVariables(*view.function, view.line, pc, copy.startPC, inScope ? &*inScope : nullptr);
    // A variable without a slot takes none; the slots lie in the order the variables took them, the last
    // on top.
    std::vector<std::pair<uint32_t, size_t>> ranks;
    for (const auto& variable : variables) {
        Projected entry;
        entry.variable = variable;
        entry.slotless = info.getSlotlessAt(declarationKey(variable), pc);
        if (!entry.slotless) ranks.emplace_back(slotRank(info, variable, pc), view.projected.size());
        view.projectedByName.emplace(variable.name, view.projected.size());
        view.projected.push_back(std::move(entry));
    }
    std::stable_sort(ranks.begin(), ranks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    view.slots = ranks.size();
    for (size_t i = 0; i < ranks.size(); ++i) {
        view.projected[ranks[i].second].depth = static_cast<int32_t>(ranks.size() - 1 - i);
    }
    return view;
}

// What a variable holds without a slot: its constant, or nothing.
VariableValue readSlotless(const VariableInspector& inspector, const VariableDebugInfo& variable,
                           const SlotlessStretch& stretch) {
    if (stretch.constant.empty()) return makeUnavailableValue(variable.name, variable.type);
    return inspector.readConstant(variable.name, variable.type, stretch.constant);
}

// The projected variable's value: what it holds without a slot, or its slot when the stack holds every
// projected slot.
std::optional<VariableValue> readProjected(const VariableInspector& inspector, const PcView& view,
                                           const Projected& entry, const StackState& stack) {
    const VariableDebugInfo& variable = entry.variable;
    if (entry.slotless) return readSlotless(inspector, variable, *entry.slotless);
    if (stack.elements.size() < view.slots) return std::nullopt;
    return inspector.readStackValue(entry.depth, variable.name, variable.type, stack);
}

std::optional<VariableValue> readVariableAt(const VariableInspector& inspector, const PcView& view,
                                            const std::string& name, const StackState& stack, uint32_t pc) {
    const DebugInfo& info = *inspector.debugInfo;
    if (const auto projected = view.projectedByName.find(name); projected != view.projectedByName.end()) {
        if (auto value = readProjected(inspector, view, view.projected[projected->second], stack)) return value;
    }
    // A name in scope that holds no slot here shows what it holds, whichever function declared it. Any
    // other name in scope that is not projected has no place to be read from: in a helper's body its
    // caller's variables lie somewhere below the helper's own.
    if (const auto visible = view.visibleByName.find(name); visible != view.visibleByName.end()) {
        const VariableDebugInfo& variable = view.visible[visible->second];
        if (const SlotlessStretch* slotless = info.getSlotlessAt(declarationKey(variable), pc)) {
            return readSlotless(inspector, variable, *slotless);
        }
        if (view.function) return makeUnavailableValue(name, variable.type);
    }
    const VariableDebugInfo* record = nullptr;
    if (const FunctionDebugInfo* function = view.function) {
        // A variable of this function that is not projected has no derivable place.
        for (const auto& local : function->localVars) {
            if (local.name == name) return makeUnavailableValue(name, local.type);
        }
        for (const auto& parameter : function->parameters) {
            if (parameter.name == name) return makeUnavailableValue(name, parameter.type);
        }
        record = info.getVariableInfo(name);
        if (!record) return std::nullopt;
        if (record->isParameter) {
            // Another function's parameter is gone once a local of this function is visible.
            uint32_t firstLocalLine = 0;
            for (const auto& local : function->localVars) {
                firstLocalLine = firstLocalLine == 0 ? local.declLine : std::min(firstLocalLine, local.declLine);
            }
            if (firstLocalLine != 0 && firstLocalLine < view.line) return makeUnavailableValue(name, record->type);
        }
    } else {
        record = info.getVariableInfo(name);
        if (!record) return std::nullopt;
    }
    if (record->isStackVar && record->stackOffset >= 0) {
        return inspector.readStackValue(record->stackOffset, name, record->type, stack);
    }
    return makeUnavailableValue(name, record->type);
}

}  // namespace

std::optional<VariableValue> VariableInspector::readVariable(const std::string& name, const StackState& stack,
                                                             uint32_t pc) const {
    if (!debugInfo) return std::nullopt;
    return readVariableAt(*this, viewAt(*debugInfo, pc), name, stack, pc);
}

std::vector<VariableValue> VariableInspector::getLocalVariables(const StackState& stack, uint32_t pc) const {
    std::vector<VariableValue> out;
    if (!debugInfo) return out;
    const PcView view = viewAt(*debugInfo, pc);
    if (!view.projected.empty()) {
        for (const auto& entry : view.projected) {
            if (auto value = readProjected(*this, view, entry, stack)) {
                out.push_back(std::move(*value));
            } else {
                out.push_back(makeUnavailableValue(entry.variable.name, entry.variable.type));
            }
        }
        return out;
    }
    const auto scope = debugInfo->getScopeAtPC(pc);
    if (!scope) return out;
    for (const auto& variable : scope->variables) {
        if (auto value = readVariableAt(*this, view, variable.name, stack, pc)) out.push_back(std::move(*value));
    }
    return out;
}

std::vector<VariableValue> VariableInspector::getAllVariables(const StackState& stack, uint32_t pc) const {
    std::vector<VariableValue> out;
    if (!debugInfo) return out;
    const PcView view = viewAt(*debugInfo, pc);
    if (!view.visible.empty()) {
        // Reads go by name, so a name of several scopes (a helper's parameter named like its caller's
        // variable) is one variable, the innermost.
        for (size_t i = 0; i < view.visible.size(); ++i) {
            const std::string& name = view.visible[i].name;
            if (view.visibleByName.at(name) != i) continue;
            if (auto value = readVariableAt(*this, view, name, stack, pc)) out.push_back(std::move(*value));
        }
        return out;
    }
    for (const auto& [name, record] : debugInfo->variables) {
        if (auto value = readVariableAt(*this, view, name, stack, pc)) out.push_back(std::move(*value));
    }
    return out;
}

}  // namespace qel_debug
