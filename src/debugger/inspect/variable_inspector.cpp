#include "debugger/inspect/variable_inspector.h"

#include <algorithm>
#include <optional>
#include <set>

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

// The declarations of the scopes that hold the pc: a variable declared in a branch is there only
// while that branch runs. None when the function copy has no scope to tell.
std::optional<std::set<DeclarationKey>> declarationsInScopeAt(const DebugInfo& info, const FunctionCopy& copy,
                                                              uint32_t pc) {
    if (!copy.scope) return std::nullopt;
    std::set<DeclarationKey> keys;
    for (const auto& variable : info.getVariablesInScope(pc)) keys.insert(declarationKey(variable));
    return keys;
}

// The variables of the function taken to be on top of the stack at this line and pc: at the first
// instruction of the function's copy that holds the pc (startPC), its parameters, which no code has
// touched yet; elsewhere the locals in scope declared before the line (all of those when the pc has
// no line).
std::vector<VariableDebugInfo> collectProjectedVariables(const FunctionDebugInfo& function, uint32_t line,
                                                         uint32_t pc, uint32_t startPC,
                                                         const std::set<DeclarationKey>* inScope) {
    if (pc == startPC) return function.parameters;
    std::vector<VariableDebugInfo> taken;
    for (const auto& local : function.localVars) {
        if (inScope != nullptr && inScope->count(declarationKey(local)) == 0) continue;
        if (line == 0 || local.declLine < line) taken.push_back(local);
    }
    return taken;
}

// Depth of entry i of a projected list of n variables: the last one is the top element.
int32_t projectedDepth(size_t n, size_t i) { return static_cast<int32_t>(n - 1 - i); }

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

namespace {

// What reading a variable needs to know of the pc; worked out once for a whole table.
struct PcView {
    const FunctionDebugInfo* function = nullptr;
    uint32_t line = 0;
    std::vector<VariableDebugInfo> projected;
};

PcView viewAt(const DebugInfo& info, uint32_t pc) {
    PcView view;
    // The copy that holds the pc, as the call frames name it: a helper inlined several times is
    // found at each of its copies, not only at the one the function record keeps.
    const FunctionCopy copy = info.getFunctionCopyAtPC(pc);
    view.function = copy.function;
    if (view.function) {
        view.line = info.getSourceLocation(pc).line;
        const auto inScope = declarationsInScopeAt(info, copy, pc);
        view.projected =
            collectProjectedVariables(*view.function, view.line, pc, copy.startPC, inScope ? &*inScope : nullptr);
    }
    return view;
}

std::optional<VariableValue> readVariableAt(const VariableInspector& inspector, const PcView& view,
                                            const std::string& name, const StackState& stack) {
    const DebugInfo& info = *inspector.debugInfo;
    const VariableDebugInfo* record = nullptr;
    if (const FunctionDebugInfo* function = view.function) {
        const auto& projected = view.projected;
        if (!projected.empty() && stack.elements.size() >= projected.size()) {
            for (size_t i = 0; i < projected.size(); ++i) {
                if (projected[i].name != name) continue;
                return inspector.readStackValue(projectedDepth(projected.size(), i), name, projected[i].type, stack);
            }
        }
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
    return readVariableAt(*this, viewAt(*debugInfo, pc), name, stack);
}

std::vector<VariableValue> VariableInspector::getLocalVariables(const StackState& stack, uint32_t pc) const {
    std::vector<VariableValue> out;
    if (!debugInfo) return out;
    const PcView view = viewAt(*debugInfo, pc);
    const auto& projected = view.projected;
    if (!projected.empty()) {
        const bool fits = stack.elements.size() >= projected.size();
        for (size_t i = 0; i < projected.size(); ++i) {
            const auto& variable = projected[i];
            if (!fits) {
                out.push_back(makeUnavailableValue(variable.name, variable.type));
                continue;
            }
            if (auto value = readStackValue(projectedDepth(projected.size(), i), variable.name, variable.type, stack)) {
                out.push_back(std::move(*value));
            }
        }
        return out;
    }
    const auto scope = debugInfo->getScopeAtPC(pc);
    if (!scope) return out;
    for (const auto& variable : scope->variables) {
        if (auto value = readVariableAt(*this, view, variable.name, stack)) out.push_back(std::move(*value));
    }
    return out;
}

std::vector<VariableValue> VariableInspector::getAllVariables(const StackState& stack, uint32_t pc) const {
    std::vector<VariableValue> out;
    if (!debugInfo) return out;
    const PcView view = viewAt(*debugInfo, pc);
    const auto visible = debugInfo->getVariablesInScope(pc);
    if (!visible.empty()) {
        for (const auto& variable : visible) {
            if (auto value = readVariableAt(*this, view, variable.name, stack)) out.push_back(std::move(*value));
        }
        return out;
    }
    for (const auto& [name, record] : debugInfo->variables) {
        if (auto value = readVariableAt(*this, view, name, stack)) out.push_back(std::move(*value));
    }
    return out;
}

}  // namespace qel_debug
