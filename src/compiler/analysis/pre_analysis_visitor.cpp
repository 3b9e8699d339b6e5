// The variable table of the ownership analysis: declarations, uses, consumptions and
// reassignments of variables, field paths and array elements, the merge after an `if`, the
// warnings, and the entry point. Which tree node calls what is in pre_analysis_visitor_rules.cpp.

#include "compiler/analysis/pre_analysis_visitor.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "compiler/analysis/constant_folder.h"
#include "diagnostics/logger.h"
#include "parser/source_text.h"
#include "support/qel_strings.h"

using qel::strings::startsWith;

PreAnalysisVisitor::PreAnalysisVisitor() : consumingOperations{"Hash160", "CheckSig", "Sha256", "Ripemd160"} {}

// ---------------------------------------------------------------------------------------------
// Reporting

// A loop body is analysed once per value, but an error or a warning about it is about one place in
// the source: each text is given once per position.
void PreAnalysisVisitor::reportError(const std::string& message, const SourceLocation& location,
                                     const std::string& hint) {
    hasErrors = true;
    if (!givenErrors.emplace(location.file, location.line, location.column, message).second) return;
    errors.push_back(message);
    ErrorManager::getInstance().semanticError(message, location, hint);
    LOG_ERROR("Pre-analysis error: ", message);
}

void PreAnalysisVisitor::reportWarning(const std::string& message, const SourceLocation& location) {
    if (!givenWarnings.emplace(location.file, location.line, location.column, message).second) return;
    warnings.push_back(message);
    ErrorManager::getInstance().warning(message, location);
    LOG_WARNING("Pre-analysis warning: ", message);
}

SourceLocation PreAnalysisVisitor::getNodeLocation(const ASTNode& node) {
    if (node.hasSourceLocation) return node.sourceLocation;
    return SourceLocation("", node.line, node.column, 1);
}

// ---------------------------------------------------------------------------------------------
// Entry

bool PreAnalysisVisitor::analyze(ASTNode& root) {
    hasErrors = false;
    errors.clear();
    warnings.clear();
    givenWarnings.clear();
    givenErrors.clear();
    outsideAccesses.clear();
    variables.clear();
    try {
        root.accept(*this);
        checkUnusedVariables();
    } catch (const std::exception& e) {
        reportError(std::string("Exception occurred during analysis: ") + e.what(), SourceLocation("", 0, 0, 1));
        hasErrors = true;
    }
    return !hasErrors;
}

// ---------------------------------------------------------------------------------------------
// Declarations

bool PreAnalysisVisitor::isContractMember(const std::string& name) {
    if (name.size() > 5 && startsWith(name, "self.")) return true;
    return name.size() > 7 && startsWith(name, "<self.") && name.back() == '>';
}

bool PreAnalysisVisitor::isBuiltinObject(const std::string& name) {
    if (name == "BVM" || name == "self" || name == "<self>") return true;
    return name.size() > 4 && startsWith(name, "BVM.");
}

const LiteralNode* PreAnalysisVisitor::numberLiteral(const ExprNode* expression) {
    const auto* literal = nodeAs<LiteralNode>(expression);
    return literal != nullptr && literal->kind == kav::BytecodeType::Number ? literal : nullptr;
}

VariableKind PreAnalysisVisitor::classifyVariable(const std::string& name, const ExprNode* initializer) const {
    if (isContractMember(name)) return VariableKind::ContractMember;
    if (isBuiltinObject(name)) return VariableKind::BuiltinObject;
    // Folding makes a literal of arithmetic over literals before code generation sees the declaration.
    if (dynamic_cast<const LiteralNode*>(initializer) != nullptr || foldsToNumber(initializer)) {
        return VariableKind::LiteralValue;
    }
    return VariableKind::StackVariable;
}

const VariableInfo* PreAnalysisVisitor::findVariable(const std::string& name) const {
    const auto it = variables.find(name);
    return it == variables.end() ? nullptr : &it->second;
}

VariableInfo* PreAnalysisVisitor::findMutable(const std::string& name) {
    const auto it = variables.find(name);
    return it == variables.end() ? nullptr : &it->second;
}

VariableInfo* PreAnalysisVisitor::trackedStackVariable(const std::string& name, const SourceLocation& location,
                                                       const char* untracked, const std::string& shown) {
    if (isContractMember(name) || isBuiltinObject(name)) {
        LOG_DEBUG(untracked, " (no ownership check): ", shown);
        return nullptr;
    }
    VariableInfo* info = findMutable(name);
    if (info == nullptr) {
        reportError("Undeclared variable: '" + name + "'", location);
        return nullptr;
    }
    if (info->kind != VariableKind::StackVariable) {
        LOG_DEBUG(untracked, " (no ownership check): ", shown);
        return nullptr;
    }
    return info;
}

void PreAnalysisVisitor::declareVariable(const std::string& name, const std::string& type,
                                         const SourceLocation& location, const ExprNode* initializer) {
    if (variables.count(name) > 0) {
        reportError("Variable '" + name + "' redeclared", location);
        return;
    }
    VariableInfo info;
    info.name = name;
    info.type = type;
    info.kind = classifyVariable(name, initializer);
    if (info.kind == VariableKind::LiteralValue) info.knownValue = compileTimeKey(initializer);
    info.declaredAt = location;
    LOG_DEBUG("Declared variable: ", name, " type: ", type, " source: ", static_cast<int32_t>(info.kind));
    variables.emplace(name, std::move(info));
}

void PreAnalysisVisitor::declareArrayVariable(const std::string& name, const std::string& elementType,
                                              const SourceLocation& location, uint32_t elementCount,
                                              uint32_t elementStackSize) {
    if (variables.count(name) > 0) {
        reportError("Array variable '" + name + "' redeclared", location);
        return;
    }
    VariableInfo info;
    info.name = name;
    info.type = elementType + "[]";
    info.kind = VariableKind::StackVariable;
    info.declaredAt = location;
    info.elementCount = elementCount;
    info.elementStackSize = elementStackSize;
    LOG_DEBUG("Declared array variable: ", name, " element type: ", elementType, " elements: ", elementCount,
              " element stack size: ", elementStackSize);
    variables.emplace(name, std::move(info));
}

// ---------------------------------------------------------------------------------------------
// Whole variables

void PreAnalysisVisitor::checkOwnershipViolation(const std::string& name, const SourceLocation& location) {
    const VariableInfo* info = findVariable(name);
    if (info != nullptr && info->kind == VariableKind::StackVariable && info->state == VariableState::Consumed) {
        reportError("Variable '" + name + "' has been consumed and cannot be used again", location);
    }
}

void PreAnalysisVisitor::useVariable(const std::string& name, const SourceLocation& location) {
    const bool exempt = isContractMember(name) || isBuiltinObject(name);
    if (!exempt && deferredOwnershipParams.count(name) > 0) {
        LOG_DEBUG("Using deferred-ownership param (skip move-once check): ", name);
        return;
    }
    VariableInfo* info = trackedStackVariable(name, location, "Using non-stack variable", name);
    if (info == nullptr) return;
    checkOwnershipViolation(name, location);
    if (info->state == VariableState::Used) {
        reportError("variable '" + name + "' is consumed more than once (move semantics violation)", location);
        return;
    }
    info->state = VariableState::Used;
    info->lastUse = location;
    LOG_DEBUG("Using stack variable: ", name);
}

void PreAnalysisVisitor::consumeVariable(const std::string& name, const SourceLocation& location) {
    VariableInfo* info = trackedStackVariable(name, location, "Consuming non-stack variable", name);
    if (info == nullptr) return;
    checkOwnershipViolation(name, location);
    info->state = VariableState::Consumed;
    info->lastUse = location;
    LOG_DEBUG("Consuming stack variable: ", name);
}

void PreAnalysisVisitor::reassignVariable(const std::string& name, const SourceLocation& location) {
    VariableInfo* info = trackedStackVariable(name, location, "Reassigning non-stack variable", name);
    if (info == nullptr) return;
    info->state = VariableState::Available;
    info->usedOnEndedPath = false;
    info->lastUse = location;
    LOG_DEBUG("Reassigning stack variable: ", name, " (previous state reset, variable now available for use)");
}

bool PreAnalysisVisitor::staysCompileTime(const ExprNode* value) const {
    if (dynamic_cast<const LiteralNode*>(value) != nullptr) return true;
    if (const auto* identifier = dynamic_cast<const IdentifierNode*>(value)) {
        const VariableInfo* info = findVariable(identifier->name);
        return info != nullptr && info->kind == VariableKind::LiteralValue;
    }
    return foldsToNumber(value);
}

bool PreAnalysisVisitor::foldsToNumber(const ExprNode* value) {
    // Only operators over number literals fold; one over a variable is computed by the script.
    const auto overNumbers = [](const ExprNode* expression, const auto& self) -> bool {
        if (numberLiteral(expression) != nullptr) return true;
        const auto* op = dynamic_cast<const OpNode*>(expression);
        return op != nullptr && op->right && self(op->right.get(), self) && (!op->left || self(op->left.get(), self));
    };
    return dynamic_cast<const OpNode*>(value) != nullptr && overNumbers(value, overNumbers);
}

std::optional<long long> PreAnalysisVisitor::foldedNumber(const ExprNode* expression) {
    if (const LiteralNode* literal = numberLiteral(expression)) return ConstantFolder::literalAsInt(*literal);
    const auto* op = dynamic_cast<const OpNode*>(expression);
    if (op == nullptr || !op->right) return std::nullopt;
    const auto right = foldedNumber(op->right.get());
    if (!right) return std::nullopt;
    if (!op->left) return ConstantFolder::unaryValue(op->op, *right);
    const auto left = foldedNumber(op->left.get());
    return left ? ConstantFolder::binaryValue(op->op, *left, *right) : std::nullopt;
}

std::string PreAnalysisVisitor::compileTimeKey(const ExprNode* value) const {
    if (!staysCompileTime(value)) return "";
    // Folding turns `2 + 3` into the 5 another branch may write: the same value.
    if (const auto number = foldedNumber(value)) return "number " + std::to_string(*number);
    if (const auto* literal = dynamic_cast<const LiteralNode*>(value)) {
        return "literal " + std::to_string(static_cast<int>(literal->kind)) + " " + literal->value;
    }
    if (const auto* identifier = dynamic_cast<const IdentifierNode*>(value)) {
        const VariableInfo* info = findVariable(identifier->name);
        return info != nullptr ? info->knownValue : "";
    }
    // Arithmetic over number literals: the same text folds to the same number.
    return "expression " + source_text::of(*value);
}

void PreAnalysisVisitor::holdCompileTime(const std::string& name, const ExprNode* value) {
    VariableInfo* info = findMutable(name);
    if (info == nullptr || isContractMember(name) || isBuiltinObject(name) || info->isArray()) return;
    if (info->kind != VariableKind::StackVariable && info->kind != VariableKind::LiteralValue) return;
    info->kind = VariableKind::LiteralValue;
    info->knownValue = compileTimeKey(value);
    info->state = VariableState::Available;
    info->fieldStates.clear();
    LOG_DEBUG("Variable given a compile-time value, read as that value from here on: ", name);
}

void PreAnalysisVisitor::trackOnStack(const std::string& name) {
    VariableInfo* info = findMutable(name);
    if (info == nullptr || info->kind != VariableKind::LiteralValue) return;
    info->kind = VariableKind::StackVariable;
    LOG_DEBUG("Compile-time variable now holds a stack value, tracked from here on: ", name);
}

// ---------------------------------------------------------------------------------------------
// Field paths

void PreAnalysisVisitor::checkFieldOwnershipViolation(const std::string& name, const std::string& path,
                                                      const SourceLocation& location) {
    const VariableInfo* info = findVariable(name);
    if (info == nullptr || info->kind != VariableKind::StackVariable) return;
    if (info->fieldState(path) == VariableState::Consumed) {
        reportError("Field '" + name + "." + path + "' has been consumed and cannot be used again", location);
    }
}

void PreAnalysisVisitor::useField(const std::string& name, const std::string& path, const SourceLocation& location) {
    if (path.empty()) {
        useVariable(name, location);
        return;
    }
    VariableInfo* info = trackedStackVariable(name, location, "Using non-stack field", name + "." + path);
    if (info == nullptr) return;
    checkFieldOwnershipViolation(name, path, location);
    info->markFieldUsed(path);
    info->lastUse = location;
    LOG_DEBUG("Using field: ", name, ".", path);
}

void PreAnalysisVisitor::consumeField(const std::string& name, const std::string& path,
                                      const SourceLocation& location) {
    if (path.empty()) {
        consumeVariable(name, location);
        return;
    }
    VariableInfo* info = trackedStackVariable(name, location, "Consuming non-stack field", name + "." + path);
    if (info == nullptr) return;
    checkFieldOwnershipViolation(name, path, location);
    info->fieldStates[path] = VariableState::Consumed;
    info->lastUse = location;
    LOG_DEBUG("Consuming field: ", name, ".", path);
}

// ---------------------------------------------------------------------------------------------
// Array elements

VariableInfo* PreAnalysisVisitor::trackedArray(const std::string& name, const SourceLocation& location) {
    VariableInfo* info = findMutable(name);
    if (info == nullptr) {
        reportError("Undeclared array: '" + name + "'", location);
        return nullptr;
    }
    if (!info->isArray()) {
        reportError("Variable '" + name + "' is not an array", location);
        return nullptr;
    }
    return info;
}

void PreAnalysisVisitor::useArrayElement(const std::string& name, uint32_t index, const SourceLocation& location) {
    VariableInfo* info = trackedArray(name, location);
    if (info == nullptr) return;
    if (!info->elementAvailable(index)) {
        reportError("Array element '" + name + "[" + std::to_string(index) + "]' has been consumed", location);
        return;
    }
    if (info->state == VariableState::Available) info->state = VariableState::Used;
    info->lastUse = location;
    LOG_DEBUG("Using array element: ", name, "[", index, "]");
}

void PreAnalysisVisitor::consumeArrayElement(const std::string& name, uint32_t index,
                                             const SourceLocation& location) {
    VariableInfo* info = trackedArray(name, location);
    if (info == nullptr) return;
    if (!info->elementAvailable(index)) {
        reportError("Array element '" + name + "[" + std::to_string(index) + "]' already consumed", location);
        return;
    }
    info->consumedElements.insert(index);
    if (info->consumedElements.size() == info->elementCount) info->state = VariableState::Consumed;
    info->lastUse = location;
    LOG_DEBUG("Consuming array element: ", name, "[", index, "]");
}

bool PreAnalysisVisitor::isArrayElementAvailable(const std::string& name, uint32_t index) const {
    const VariableInfo* info = findVariable(name);
    if (info == nullptr) return false;
    if (!info->isArray()) return info->state != VariableState::Consumed;
    return info->elementAvailable(index);
}

// ---------------------------------------------------------------------------------------------
// Expressions and types

std::optional<uint32_t> PreAnalysisVisitor::calculateIndexValue(const ExprNode* index) const {
    if (index == nullptr) return std::nullopt;
    if (const LiteralNode* literal = numberLiteral(index)) {
        const auto read = qel::strings::readDecimalPrefix(literal->value);
        if (!read || read->negative) {
            LOG_WARNING("Failed to parse index literal: ", literal->value);
            return std::nullopt;
        }
        return static_cast<uint32_t>(read->magnitude);
    }
    if (const auto* identifier = dynamic_cast<const IdentifierNode*>(index)) {
        const auto constant = loopConstants.find(identifier->name);
        if (constant != loopConstants.end() && constant->second >= 0) return static_cast<uint32_t>(constant->second);
    }
    LOG_WARNING("Non-literal index expressions not yet supported");
    return std::nullopt;
}

std::optional<int64_t> PreAnalysisVisitor::compileTimeNumber(const ExprNode* expression) const {
    if (const LiteralNode* literal = numberLiteral(expression)) return ConstantFolder::literalAsInt(*literal);
    if (const auto* identifier = dynamic_cast<const IdentifierNode*>(expression)) {
        const auto constant = loopConstants.find(identifier->name);
        if (constant != loopConstants.end()) return constant->second;
        const VariableInfo* info = findVariable(identifier->name);
        static const std::string numberKey = "number ";
        if (info == nullptr || info->kind != VariableKind::LiteralValue || !startsWith(info->knownValue, numberKey)) {
            return std::nullopt;
        }
        return qel::strings::readSigned(info->knownValue.substr(numberKey.size()), 10);
    }
    const auto* op = dynamic_cast<const OpNode*>(expression);
    if (op == nullptr || !op->right) return std::nullopt;
    const auto right = compileTimeNumber(op->right.get());
    if (!right) return std::nullopt;
    if (!op->left) return ConstantFolder::unaryValue(op->op, *right);
    const auto left = compileTimeNumber(op->left.get());
    return left ? ConstantFolder::binaryValue(op->op, *left, *right) : std::nullopt;
}

PreAnalysisVisitor::ElementLookup PreAnalysisVisitor::constantElement(const std::string& array,
                                                                      const IndexAccessNode& access) {
    const ExprNode* index = access.index.get();
    // A literal index is read as it always was; an out-of-range one is the element check's concern.
    if (index == nullptr || numberLiteral(index) != nullptr) return {calculateIndexValue(index), false};
    const auto value = compileTimeNumber(index);
    if (!value) return {calculateIndexValue(index), false};
    const VariableInfo* info = findVariable(array);
    const bool known = info != nullptr && info->isArray() && info->elementCountKnown;
    if (*value < 0 || (known && static_cast<uint64_t>(*value) >= info->elementCount) ||
        static_cast<uint64_t>(*value) > std::numeric_limits<uint32_t>::max()) {
        // One error for the access, however many of a loop's values fall outside.
        if (!outsideAccesses.insert(&access).second) return {std::nullopt, true};
        const std::string outside =
            known ? "outside its " + std::to_string(info->elementCount) + " elements" : std::string("outside the array");
        reportError("index '" + source_text::of(*index) + "' of array '" + array + "' is " + std::to_string(*value) +
                        ", " + outside,
                    getNodeLocation(access), "Check array bounds and initialization");
        return {std::nullopt, true};
    }
    return {static_cast<uint32_t>(*value), false};
}

// Stack items of one value of the type: 1 for a plain type, the sum over the fields for a struct,
// the element's for "T[]". Walked on an explicit stack, each struct summed once per question: a long
// chain of structs cannot exhaust the call stack, fields that share a struct type are not walked
// once per path, and a struct that contains itself (reported by the name checks) counts its
// reference to itself as 1 instead of recursing.
uint32_t PreAnalysisVisitor::calculateElementStackSize(const std::string& type) const {
    struct Frame {
        std::string name;
        size_t next = 0;     // the field to add next
        uint32_t total = 0;  // of the fields before it, counted in 32 bits
    };
    std::unordered_map<std::string, uint32_t> sizes;
    std::set<std::string> open;
    // The size of a plain, unknown, summed or open type; the name of a struct still to be summed.
    const auto sizeOf = [&](std::string text, std::string& pending) -> std::optional<uint32_t> {
        while (text.size() > 2 && text.compare(text.size() - 2, 2, "[]") == 0) text.resize(text.size() - 2);
        if (text == "int" || text == "string" || text == "hex" || text == "bool") return 1;
        if (structFields.count(text) == 0) {
            LOG_WARNING("Unknown type '", text, "', defaulting to 1 stack level");
            return 1;
        }
        const auto known = sizes.find(text);
        if (known != sizes.end()) return known->second;
        if (open.count(text) != 0) return 1;
        pending = std::move(text);
        return std::nullopt;
    };

    std::string pending;
    if (const auto size = sizeOf(type, pending)) return *size;
    std::vector<Frame> frames(1);
    frames.back().name = pending;
    open.insert(pending);
    while (true) {
        Frame& frame = frames.back();
        const auto& fields = structFields.at(frame.name);
        if (frame.next < fields.size()) {
            if (const auto size = sizeOf(fields[frame.next].second, pending)) {
                frame.total += *size;
                ++frame.next;
            } else {
                open.insert(pending);
                frames.push_back(Frame{pending});
            }
            continue;
        }
        const uint32_t size = frame.total;
        LOG_DEBUG("Calculated stack size for struct ", frame.name, ": ", size, " stack levels");
        open.erase(frame.name);
        sizes.emplace(frame.name, size);
        frames.pop_back();
        if (frames.empty()) return size;
        frames.back().total += size;
        ++frames.back().next;
    }
}

std::pair<std::string, std::string> PreAnalysisVisitor::getFieldPathFromExpr(const ExprNode* expression) {
    std::vector<const std::string*> fields;  // innermost last
    while (const auto* access = nodeAs<FieldAccessNode>(expression)) {
        fields.push_back(&access->field);
        expression = access->object.get();
    }
    const auto* identifier = nodeAs<IdentifierNode>(expression);
    if (identifier == nullptr) return {"", ""};
    std::string path;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (!path.empty()) path += '.';
        path += **it;
    }
    return {identifier->name, path};
}

std::string PreAnalysisVisitor::getVariableFromExpr(const ExprNode* expression) {
    while (const auto* access = nodeAs<FieldAccessNode>(expression)) expression = access->object.get();
    const auto* identifier = nodeAs<IdentifierNode>(expression);
    return identifier != nullptr ? identifier->name : "";
}

std::optional<int64_t> PreAnalysisVisitor::evaluateIntegerConstant(const ExprNode* expression) {
    if (const LiteralNode* literal = numberLiteral(expression)) {
        return qel::strings::readSigned(literal->value, 10);
    }
    const auto* op = dynamic_cast<const OpNode*>(expression);
    if (op != nullptr && op->op == "-" && op->left == nullptr && op->right != nullptr) {
        const auto operand = evaluateIntegerConstant(op->right.get());
        // The negation of the smallest value does not exist.
        if (!operand || *operand == std::numeric_limits<int64_t>::min()) return std::nullopt;
        return -*operand;
    }
    return std::nullopt;
}

// The same reading as code generation's, so both agree on which parameters are arrays.
std::optional<std::pair<std::string, uint32_t>> PreAnalysisVisitor::parseFixedArrayType(const std::string& type) {
    return qel::type_name::parseFixedArrayType(type);
}

bool PreAnalysisVisitor::isConstantValue(const ExprNode* expression) {
    return dynamic_cast<const LiteralNode*>(expression) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Branches

void PreAnalysisVisitor::mergeBranchStates(const VariableTable& thenTable, const VariableTable& elseTable) {
    variables = thenTable;
    for (const auto& [name, elseInfo] : elseTable) {
        if (thenTable.count(name) == 0) {
            LOG_DEBUG("Variable '", name, "' only exists in else branch, not adding to merged state");
        }
    }
    for (auto& [name, merged] : variables) {
        const auto other = elseTable.find(name);
        // A compile-time variable that only the else branch gave a stack value is tracked after the if.
        if (merged.kind == VariableKind::LiteralValue && other != elseTable.end() &&
            other->second.kind == VariableKind::StackVariable) {
            merged = other->second;
            continue;
        }
        if (merged.kind != VariableKind::StackVariable) continue;
        if (other == elseTable.end()) continue;
        const VariableInfo& thenInfo = thenTable.at(name);
        const VariableInfo& elseInfo = other->second;

        if (thenInfo.state == VariableState::Consumed || elseInfo.state == VariableState::Consumed) {
            merged.state = VariableState::Consumed;
            merged.lastUse = thenInfo.state == VariableState::Consumed ? thenInfo.lastUse : elseInfo.lastUse;
            LOG_DEBUG("Variable '", name, "' consumed in at least one branch, marking as consumed for stack consistency");
        } else if (thenInfo.state == VariableState::Used || elseInfo.state == VariableState::Used) {
            merged.state = VariableState::Used;
            merged.lastUse = thenInfo.state == VariableState::Used ? thenInfo.lastUse : elseInfo.lastUse;
        }

        // Each path in either branch; a branch without an entry counts with its variable's state.
        std::set<std::string> paths;
        for (const auto& field : thenInfo.fieldStates) paths.insert(field.first);
        for (const auto& field : elseInfo.fieldStates) paths.insert(field.first);
        for (const std::string& path : paths) {
            const VariableState thenState = thenInfo.fieldState(path);
            const VariableState elseState = elseInfo.fieldState(path);
            if (thenState == VariableState::Consumed || elseState == VariableState::Consumed) {
                merged.fieldStates[path] = VariableState::Consumed;
                LOG_DEBUG("Field '", name, ".", path, "' consumed in at least one branch, marking as consumed");
            } else if (thenState == VariableState::Used || elseState == VariableState::Used) {
                merged.markFieldUsed(path);
            }
        }
    }
    for (auto& [name, merged] : variables) {
        const auto other = elseTable.find(name);
        if (other != elseTable.end() && other->second.usedOnEndedPath) merged.usedOnEndedPath = true;
    }
}

void PreAnalysisVisitor::goOnFromBranch(const VariableTable& goingTable, const VariableTable& endingTable) {
    variables = goingTable;
    for (auto& [name, info] : variables) {
        const auto ended = endingTable.find(name);
        if (ended == endingTable.end()) continue;
        if (ended->second.usedOnEndedPath ||
            (ended->second.state != VariableState::Available && info.state == VariableState::Available)) {
            info.usedOnEndedPath = true;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Warnings

void PreAnalysisVisitor::checkUnusedVariables() {
    for (const auto& [name, info] : variables) {
        if (info.kind == VariableKind::StackVariable && info.state == VariableState::Available &&
            !info.usedOnEndedPath) {
            reportWarning("Variable '" + name + "' declared but not used", info.declaredAt);
        }
    }
}

bool PreAnalysisVisitor::hasReturnValue(const std::string& name, uint32_t argumentCount) {
    if (const auto function = kav::findOpFunction(name, argumentCount)) {
        if (function->getReturnCount() != 0) return true;
    }
    const auto builtin = kav::findBuiltinFunction(name, argumentCount);
    return builtin != nullptr && builtin->getReturnCount() != 0;
}

void PreAnalysisVisitor::checkUnusedFunctionResult(const ExprNode* expression, const SourceLocation& location) {
    if (const auto* call = dynamic_cast<const CallNode*>(expression)) {
        if (hasReturnValue(call->name, static_cast<uint32_t>(call->arguments.size()))) {
            reportWarning("Function '" + call->name + "' returns a value but the result is not used", location);
            LOG_DEBUG("Unused function result warning for: ", call->name);
        }
    } else if (const auto* method = dynamic_cast<const MethodCallNode*>(expression)) {
        if (hasReturnValue(method->method, static_cast<uint32_t>(method->arguments.size()))) {
            reportWarning("Method '" + method->method + "' returns a value but the result is not used", location);
            LOG_DEBUG("Unused method result warning for: ", method->method);
        }
    }
}
