// The variable table of the ownership analysis: declarations, uses, consumptions and
// reassignments of variables, field paths and array elements, the merge after an `if`, the
// warnings, and the entry point. Which tree node calls what is in pre_analysis_visitor_rules.cpp.

#include "compiler/analysis/pre_analysis_visitor.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "compiler/analysis/constant_folder.h"
#include "compiler/analysis/refused_statements.h"
#include "diagnostics/logger.h"
#include "parser/ast_walk.h"
#include "parser/source_text.h"
#include "support/part_paths.h"
#include "support/qel_strings.h"

using qel::part_path::isInside;
using qel::strings::startsWith;

PreAnalysisVisitor::PreAnalysisVisitor() : consumingOperations{"Hash160", "CheckSig", "Sha256", "Ripemd160"} {}

namespace {

const std::string& keyOf(const std::string& key) { return key; }
template <typename Value>
const std::string& keyOf(const std::pair<const std::string, Value>& entry) {
    return entry.first;
}

// Removes the entries of the parts inside `path`.
template <typename Map>
void eraseInside(Map& map, const std::string& path) {
    for (auto it = path.empty() ? map.begin() : map.lower_bound(path); it != map.end();) {
        const std::string& key = keyOf(*it);
        if (!path.empty() && key.compare(0, path.size(), path) != 0) break;
        it = isInside(key, path) ? map.erase(it) : std::next(it);
    }
}

VariableState worse(VariableState a, VariableState b) {
    return static_cast<int32_t>(a) > static_cast<int32_t>(b) ? a : b;
}

}  // namespace

std::optional<VariableState> VariableInfo::enclosingPartState(const std::string& path) const {
    std::string at = path;
    while (!at.empty()) {
        const auto entry = fieldStates.find(at);
        if (entry != fieldStates.end()) return entry->second;
        const size_t cut = at.find_last_of(".[");
        if (cut == std::string::npos || cut == 0) break;
        at.resize(cut);
    }
    return std::nullopt;
}

VariableState VariableInfo::partState(const std::string& path) const {
    return enclosingPartState(path).value_or(wholeMove);
}

bool VariableInfo::copiedStill(const std::string& path) const {
    // The state that holds for the part comes from its own entry or the nearest one around it.
    std::string at = path;
    while (!at.empty()) {
        const auto entry = fieldStates.find(at);
        if (entry != fieldStates.end()) return entry->second == VariableState::Used && copiedParts.count(at) > 0;
        const size_t cut = at.find_last_of(".[");
        if (cut == std::string::npos || cut == 0) break;
        at.resize(cut);
    }
    return false;
}

bool VariableInfo::holdsSlot(const std::string& path) const {
    if (path.empty()) return !unset && state == VariableState::Available && wholeMove == VariableState::Available;
    if (copiedStill(path)) return true;
    if (!unset) return partState(path) == VariableState::Available;
    // Declared without a value: only a part written since holds one.
    return enclosingPartState(path) == VariableState::Available;
}

bool VariableInfo::untouched(const std::string& path) const {
    if (wholeMove != VariableState::Available || knownParts.count(path) != 0) return false;
    return std::none_of(fieldStates.begin(), fieldStates.end(), [&](const auto& entry) {
        return qel::part_path::isAtOrInside(path, entry.first) || qel::part_path::isAtOrInside(entry.first, path);
    });
}

bool VariableInfo::noValue(const std::string& path) const {
    if (!unset) return false;
    if (path.empty()) return state == VariableState::Available && wholeMove == VariableState::Available;
    return knownParts.count(path) == 0 && !enclosingPartState(path) && wholeMove == VariableState::Available;
}

namespace {

// The part, then each part around it, "" last: "[0].x", "[0]", "".
std::vector<std::string> partsAround(const std::string& path) {
    std::vector<std::string> around{path};
    for (std::string at = path; !at.empty();) {
        const size_t cut = at.find_last_of(".[");
        at.resize(cut == std::string::npos ? 0 : cut);
        around.push_back(at);
    }
    return around;
}

}  // namespace

bool VariableInfo::takenByDeleteStill(const std::string& path) const {
    if (takenByDelete.empty()) return false;
    const std::vector<std::string> around = partsAround(path);
    for (size_t i = 0; i < around.size(); ++i) {
        const auto taken = takenByDelete.find(around[i]);
        if (taken == takenByDelete.end()) continue;
        bool givenBack = false;
        for (size_t j = 0; j <= i && !givenBack; ++j) givenBack = taken->second.count(around[j]) != 0;
        if (!givenBack) return true;
    }
    return false;
}

void VariableInfo::takeByDelete(const std::string& path) {
    eraseInside(takenByDelete, path);
    takenByDelete[path].clear();
}

void VariableInfo::giveBackTaken(const std::string& path) {
    if (takenByDelete.empty()) return;
    takenByDelete.erase(path);
    eraseInside(takenByDelete, path);
    const std::vector<std::string> around = partsAround(path);
    for (size_t i = 1; i < around.size(); ++i) {
        const auto taken = takenByDelete.find(around[i]);
        if (taken != takenByDelete.end()) taken->second.insert(path);
    }
}

void VariableInfo::forgetCopies(const std::string& path) {
    for (auto it = copiedParts.begin(); it != copiedParts.end();) {
        const bool related = path.empty() || *it == path || isInside(*it, path) || isInside(path, *it);
        it = related ? copiedParts.erase(it) : std::next(it);
    }
}

void VariableInfo::readAway(const std::string& path, bool copy) {
    std::vector<std::string> there;
    if (copy) {
        if (partState(path) == VariableState::Available || copiedStill(path)) there.push_back(path);
        for (auto it = fieldStates.lower_bound(path); it != fieldStates.end(); ++it) {
            if (it->first.compare(0, path.size(), path) != 0) break;
            if (isInside(it->first, path) && (it->second == VariableState::Available || copiedStill(it->first))) {
                there.push_back(it->first);
            }
        }
    }
    markFieldUsed(path);
    moveInnerParts(path);
    copiedParts.insert(there.begin(), there.end());
}

void VariableInfo::moveInnerParts(const std::string& path) {
    forgetCopies(path);
    for (auto it = path.empty() ? fieldStates.begin() : fieldStates.lower_bound(path); it != fieldStates.end(); ++it) {
        if (!path.empty() && it->first.compare(0, path.size(), path) != 0) break;
        if (isInside(it->first, path) && it->second == VariableState::Available) it->second = VariableState::Used;
    }
}

// ---------------------------------------------------------------------------------------------
// Reporting

// A loop body is analysed once per value, but an error or a warning about it is about one place in
// the source: each text is given once per position.
void PreAnalysisVisitor::reportError(const std::string& message, const SourceLocation& location,
                                     const std::string& hint) {
    hasErrors = true;
    ++errorReports;
    if (!givenErrors.emplace(location.file, location.line, location.column, message).second) return;
    errors.push_back(message);
    ErrorManager::getInstance().semanticError(message, location, hint);
    LOG_ERROR("Pre-analysis error: ", message);
}

void PreAnalysisVisitor::reportWarning(const std::string& message, const SourceLocation& location) {
    reportWarning(ErrorInfo{ErrorSeverity::Warning, ErrorCategory::Syntax, "", message, location, "", {}});
}

void PreAnalysisVisitor::reportWarning(const ErrorInfo& warning) {
    const SourceLocation& location = warning.location;
    if (!givenWarnings.emplace(location.file, location.line, location.column, warning.message).second) return;
    warnings.push_back(warning.message);
    ErrorManager::getInstance().reportError(warning);
    LOG_WARNING("Pre-analysis warning: ", warning.message);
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
    setAsideRedeclarations.clear();
    variables.clear();
    // Outside every if nothing is taken back: the table's changes are kept only while one is open.
    openMarks = 0;
    variables.keepChanges(false);
    try {
        root.accept(*this);
        checkUnusedVariables();
    } catch (const std::bad_alloc&) {
        throw;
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
    // A literal, a name, field or element holding a constant, or arithmetic over them: code generation
    // keeps the value while compiling, with no slot.
    if (nodeAs<LiteralNode>(initializer) != nullptr || staysCompileTime(initializer)) {
        return VariableKind::LiteralValue;
    }
    return VariableKind::StackVariable;
}

const VariableInfo* PreAnalysisVisitor::findVariable(const std::string& name) const {
    const auto it = variables.find(name);
    return it == variables.end() ? nullptr : &it->second;
}

VariableInfo* PreAnalysisVisitor::findMutable(const std::string& name) { return variables.edit(name); }

VariableInfo* PreAnalysisVisitor::trackedStackVariable(const std::string& name, const SourceLocation& location,
                                                       const char* untracked, const std::string& shown) {
    if (isContractMember(name) || isBuiltinObject(name)) {
        LOG_DEBUG(untracked, " (no ownership check): ", shown);
        return nullptr;
    }
    VariableInfo* info = findMutable(name);
    if (info == nullptr) {
        reportUndeclared("variable", name, location);
        return nullptr;
    }
    if (info->kind != VariableKind::StackVariable) {
        LOG_DEBUG(untracked, " (no ownership check): ", shown);
        return nullptr;
    }
    return info;
}

bool PreAnalysisVisitor::metAgainInLoop(const SourceLocation& before, const SourceLocation& location) const {
    return loopBodyDepth > 0 && before.file == location.file && before.line == location.line &&
           before.column == location.column;
}

void PreAnalysisVisitor::declareVariable(const std::string& name, const std::string& type,
                                         const SourceLocation& location, const ExprNode* initializer) {
    // The next iteration of an unrolled loop meets the declaration again: the body is what cannot
    // declare. The name starts afresh, so the reads of this iteration are not reported too.
    const auto declaredInLoop = [&]() {
        reportError("variable '" + name + "' is declared in the body of a for loop, which cannot declare variables",
                    location, "Declare it before the loop and assign it in the body");
    };
    if (const auto existing = variables.find(name); existing != variables.end()) {
        const bool again = metAgainInLoop(existing->second.declaredAt, location);
        // A name a branch declared is gone after its if: declaring it again there is a new variable.
        if (!again && !existing->second.branchLocal) {
            const std::string message = "Variable '" + name + "' redeclared";
            if (!leaveRedeclarationToGeneration(existing->second, message, location)) {
                reportError(message, location);
                return;
            }
        }
        if (again) declaredInLoop();
        variables.erase(name);
    } else if (const auto out = outOfScope.find(name); out != outOfScope.end()) {
        if (out->second.kept && metAgainInLoop(out->second.info.declaredAt, location)) declaredInLoop();
        outOfScope.erase(name);
    }
    VariableInfo info;
    info.name = name;
    info.type = type;
    info.kind = classifyVariable(name, initializer);
    if (info.kind == VariableKind::LiteralValue) info.knownValue = compileTimeKey(initializer);
    info.declaredAt = location;
    LOG_DEBUG("Declared variable: ", name, " type: ", type, " source: ", static_cast<int32_t>(info.kind));
    variables.insert(name, std::move(info));
}

bool PreAnalysisVisitor::leaveRedeclarationToGeneration(const VariableInfo& existing, const std::string& message,
                                                       const SourceLocation& location) {
    // Reported now, it would stop the compilation before code generation tells a read of the value
    // while it was set aside, the cause; and the value would stay taken for the next functions' names.
    if (!existing.carried || !existing.inAltstack || currentPublic == nullptr) return false;
    setAsideRedeclarations.emplace(currentPublic, SetAsideRedeclaration{message, location});
    return true;
}

void PreAnalysisVisitor::declareArrayVariable(const std::string& name, const std::string& elementType,
                                              const SourceLocation& location, uint32_t elementCount,
                                              uint32_t elementStackSize) {
    if (const auto existing = variables.find(name); existing != variables.end()) {
        // A name a branch declared is gone after its if, unless a loop body meets the declaration again.
        if (!existing->second.branchLocal || metAgainInLoop(existing->second.declaredAt, location)) {
            const std::string message = "Array variable '" + name + "' redeclared";
            if (!leaveRedeclarationToGeneration(existing->second, message, location)) {
                reportError(message, location);
                return;
            }
        }
        variables.erase(name);
    } else if (const auto out = outOfScope.find(name); out != outOfScope.end()) {
        if (out->second.kept && metAgainInLoop(out->second.info.declaredAt, location)) {
            reportError("Array variable '" + name + "' redeclared", location);
            return;
        }
        outOfScope.erase(name);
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
    variables.insert(name, std::move(info));
}

// ---------------------------------------------------------------------------------------------
// Whole variables

void PreAnalysisVisitor::checkOwnershipViolation(const std::string& name, const SourceLocation& location) {
    const VariableInfo* info = findVariable(name);
    if (info == nullptr || info->kind != VariableKind::StackVariable || info->state != VariableState::Consumed) return;
    const std::string message = "Variable '" + name + "' has been consumed and cannot be used again";
    if (!info->fromParameters.empty()) {
        reportOrDeferToCalls(name, "", message, location);
    } else {
        reportError(message, location);
    }
}

void PreAnalysisVisitor::useVariable(const std::string& name, const SourceLocation& location) {
    const bool exempt = isContractMember(name) || isBuiltinObject(name);
    if (!exempt) noteOnePathRead(name, location);
    if (!exempt && deferredOwnershipParams.count(name) > 0) {
        LOG_DEBUG("Using deferred-ownership param (skip move-once check): ", name);
        // Moved all the same: a later clone of it has nothing to copy, and a second use is wrong for
        // every call that passes a stack value (reported there), or always once it holds its own.
        if (VariableInfo* info = findMutable(name)) {
            // An array an element of which was read is moved in part: used whole, as a second move.
            const bool elementRead = info->isArray() && info->state != VariableState::Available;
            if (info->kind == VariableKind::StackVariable &&
                (info->wholeMove != VariableState::Available || elementRead)) {
                const std::string message =
                    info->wholeMove == VariableState::Consumed
                        ? "Variable '" + name + "' has been consumed and cannot be used again"
                        : "variable '" + name + "' is consumed more than once (move semantics violation)";
                reportOrDeferToCalls(name, "", message, location);
            }
            info->wholeMove = worse(info->wholeMove, VariableState::Used);
            info->moveInnerParts("");
        }
        return;
    }
    VariableInfo* info = trackedStackVariable(name, location, "Using non-stack variable", name);
    if (info == nullptr) return;
    if (info->noValue("")) {
        // Each read of it is refused for what it lacks, in every turn of a loop alike, never as a
        // second move of a value it never had.
        info->read = true;
        return;
    }
    checkOwnershipViolation(name, location);
    if (info->state == VariableState::Used) {
        reportOrDeferToCalls(name, "", "variable '" + name + "' is consumed more than once (move semantics violation)",
                             location);
        return;
    }
    info->state = VariableState::Used;
    info->wholeMove = worse(info->wholeMove, VariableState::Used);
    info->moveInnerParts("");
    info->lastUse = location;
    LOG_DEBUG("Using stack variable: ", name);
}

void PreAnalysisVisitor::consumeVariable(const std::string& name, const SourceLocation& location) {
    VariableInfo* info = trackedStackVariable(name, location, "Consuming non-stack variable", name);
    if (info == nullptr) return;
    if (info->noValue("")) {
        info->read = true;
        return;
    }
    noteOnePathRead(name, location);
    checkOwnershipViolation(name, location);
    info->state = VariableState::Consumed;
    info->wholeMove = VariableState::Consumed;
    info->moveInnerParts("");
    info->lastUse = location;
    LOG_DEBUG("Consuming stack variable: ", name);
}

void PreAnalysisVisitor::reassignVariable(const std::string& name, const SourceLocation& location) {
    VariableInfo* info = trackedStackVariable(name, location, "Reassigning non-stack variable", name);
    if (info == nullptr) return;
    info->state = VariableState::Available;
    info->usedOnEndedPath = false;
    info->ownValue = true;
    info->unset = false;
    info->branchLocal = false;
    info->constantDeleted = false;
    info->keptOnePathBy.clear();
    info->partsKeptOnePath.clear();
    info->deletedParts.clear();
    info->takenByDelete.clear();
    info->fromParameters.clear();
    info->valueOverParameters.clear();
    info->parametersRead.clear();
    info->copiedParts.clear();
    // Written whole, every part holds a new value.
    info->wholeMove = VariableState::Available;
    info->fieldStates.clear();
    info->knownParts.clear();
    info->slottedParts.clear();
    info->lastUse = location;
    LOG_DEBUG("Reassigning stack variable: ", name, " (previous state reset, variable now available for use)");
}

bool PreAnalysisVisitor::staysCompileTime(const ExprNode* value) const { return !constantOf(value).empty(); }

bool PreAnalysisVisitor::foldsToNumber(const ExprNode* value) {
    // Only operators over number literals fold; one over a variable is computed by the script.
    const auto overNumbers = [](const ExprNode* expression, const auto& self) -> bool {
        if (numberLiteral(expression) != nullptr) return true;
        const auto* op = nodeAs<OpNode>(expression);
        return op != nullptr && op->right && self(op->right.get(), self) && (!op->left || self(op->left.get(), self));
    };
    return nodeAs<OpNode>(value) != nullptr && overNumbers(value, overNumbers);
}

namespace {
const std::string kNumberKeyPrefix = "number ";
}  // namespace

std::string PreAnalysisVisitor::numberKey(int64_t value) { return kNumberKeyPrefix + std::to_string(value); }

std::optional<int64_t> PreAnalysisVisitor::numberOfKey(const std::string& key) {
    if (!startsWith(key, kNumberKeyPrefix)) return std::nullopt;
    return qel::strings::readSigned(key.substr(kNumberKeyPrefix.size()), 10);
}

std::string PreAnalysisVisitor::compileTimeKey(const ExprNode* value) const { return constantOf(value); }

void PreAnalysisVisitor::holdCompileTime(const std::string& name, const ExprNode* value) {
    VariableInfo* info = findMutable(name);
    if (info == nullptr || isContractMember(name) || isBuiltinObject(name) || info->isArray()) return;
    if (info->kind != VariableKind::StackVariable && info->kind != VariableKind::LiteralValue) return;
    info->kind = VariableKind::LiteralValue;
    info->knownValue = compileTimeKey(value);
    info->keptOnePathBy.clear();
    info->partsKeptOnePath.clear();
    info->deletedParts.clear();
    info->takenByDelete.clear();
    info->fromParameters.clear();
    info->valueOverParameters.clear();
    info->parametersRead.clear();
    info->state = VariableState::Available;
    info->wholeMove = VariableState::Available;
    info->fieldStates.clear();
    info->knownParts.clear();
    info->slottedParts.clear();
    info->copiedParts.clear();
    LOG_DEBUG("Variable given a compile-time value, read as that value from here on: ", name);
}

void PreAnalysisVisitor::trackOnStack(const std::string& name) {
    VariableInfo* info = findMutable(name);
    if (info == nullptr || info->kind != VariableKind::LiteralValue) return;
    info->kind = VariableKind::StackVariable;
    LOG_DEBUG("Compile-time variable now holds a stack value, tracked from here on: ", name);
}

// A deleted name, field or element holds nothing, not even the constant it held: reading it after the
// Delete is the consumed error, as for a stack value.
std::pair<std::string, std::string> PreAnalysisVisitor::deletedPartOf(ExprNode* argument) const {
    if (argument == nullptr) return {};
    auto [name, path] = getFieldPathFromExpr(argument);
    // An element, or a part below one (`xs[1]`, `ps[0].x`), named with constant indexes.
    if (name.empty()) {
        const auto part = constantPartOf(argument);
        if (!tracksIndexedPart(part)) return {};
        name = part->root;
        path = part->path;
    }
    return {name, path};
}

void PreAnalysisVisitor::forgetDeletedConstants(const std::vector<std::unique_ptr<ExprNode>>& arguments) {
    for (const auto& argument : arguments) {
        const auto [name, path] = deletedPartOf(argument.get());
        if (name.empty() || isContractMember(name) || isBuiltinObject(name)) continue;
        VariableInfo* info = findMutable(name);
        if (info == nullptr) continue;
        if (path.empty() && info->kind == VariableKind::LiteralValue) {
            trackOnStack(name);
            info = findMutable(name);
            info->constantDeleted = true;
        }
        if (info->kind != VariableKind::StackVariable) continue;
        info->knownParts.erase(path);
        eraseInside(info->knownParts, path);
    }
}

// A helper's parameter taken away holds nothing of its call's value there, a constant included. Marked
// once the Delete has moved it, so that a fault of the move itself is still judged by each call.
void PreAnalysisVisitor::forgetDeletedParameters(const std::vector<std::unique_ptr<ExprNode>>& arguments) {
    for (const auto& argument : arguments) {
        const auto [name, path] = deletedPartOf(argument.get());
        if (name.empty() || helperOfParameter(name) == nullptr) continue;
        if (path.empty()) {
            findMutable(name)->ownValue = true;
        } else {
            findMutable(name)->deletedParts.insert(path);
        }
    }
}

void PreAnalysisVisitor::noteTakenByDelete(const std::vector<std::unique_ptr<ExprNode>>& arguments) {
    for (const auto& argument : arguments) {
        const auto [name, path] = deletedPartOf(argument.get());
        if (name.empty() || isContractMember(name) || isBuiltinObject(name)) continue;
        VariableInfo* info = findMutable(name);
        if (info != nullptr && info->kind == VariableKind::StackVariable) info->takeByDelete(path);
    }
}

// ---------------------------------------------------------------------------------------------
// Field paths

void PreAnalysisVisitor::checkFieldOwnershipViolation(const std::string& name, const std::string& path,
                                                      const SourceLocation& location) {
    const VariableInfo* info = findVariable(name);
    if (info == nullptr || info->kind != VariableKind::StackVariable) return;
    if (info->fieldState(path) == VariableState::Consumed) {
        reportOrDeferToCalls(name, path, "Field '" + name + "." + path + "' has been consumed and cannot be used again",
                             location);
    }
}

void PreAnalysisVisitor::useField(const std::string& name, const std::string& path, const SourceLocation& location) {
    if (path.empty()) {
        useVariable(name, location);
        return;
    }
    const bool copied = std::exchange(copyRead, false);
    VariableInfo* info = trackedStackVariable(name, location, "Using non-stack field", name + "." + path);
    if (info == nullptr) return;
    if (info->branchLocal && info->knownParts.count(path) == 0) {
        reportOutOfScope(name, location);
        return;
    }
    if (info->noValue(path)) {
        info->read = true;
        return;
    }
    noteOnePathRead(name, location, path);
    info = findMutable(name);
    const size_t reportsBefore = errorReports;
    checkFieldOwnershipViolation(name, path, location);
    if (errorReports == reportsBefore && partMovedAway(*info, path)) reportMovedPart(name, path, location);
    noteParameterRead(name, path);
    info = findMutable(name);
    info->read = true;
    // A field holding a constant is read as that constant: it stays where it is.
    if (info->knownParts.count(path) == 0) {
        keepCopiedSiblings(*info, path);
        info->readAway(path, copied);
    }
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
    if (info->noValue(path)) {
        info->read = true;
        return;
    }
    noteOnePathRead(name, location, path);
    info = findMutable(name);
    checkFieldOwnershipViolation(name, path, location);
    info->read = true;
    keepCopiedSiblings(*info, path);
    info->fieldStates[path] = VariableState::Consumed;
    info->moveInnerParts(path);
    info->lastUse = location;
    LOG_DEBUG("Consuming field: ", name, ".", path);
}

bool PreAnalysisVisitor::partMovedAway(const VariableInfo& info, const std::string& path) {
    return info.knownParts.count(path) == 0 && info.partState(path) != VariableState::Available &&
           !info.copiedStill(path);
}

std::string PreAnalysisVisitor::movedPartMessage(const VariableInfo& info, const std::string& root,
                                                 const std::string& path) {
    const bool element = info.isArray() && !path.empty() && path[0] == '[' && path.find('[', 1) == std::string::npos &&
                         path.find('.') == std::string::npos;
    if (element) return "Array element '" + partText(root, path) + "' has been consumed";
    return "Field '" + partText(root, path) + "' has been consumed and cannot be used again";
}

void PreAnalysisVisitor::reportMovedPart(const std::string& root, const std::string& path,
                                         const SourceLocation& location) {
    const VariableInfo* info = findVariable(root);
    if (info == nullptr) return;
    reportOrDeferToCalls(root, path, movedPartMessage(*info, root, path), location);
}

void PreAnalysisVisitor::checkMoveOfMovedValue(const std::string& name, const std::string& path,
                                               const SourceLocation& location) {
    const VariableInfo* info = findVariable(name);
    if (info == nullptr || info->kind != VariableKind::StackVariable || isContractMember(name) ||
        isBuiltinObject(name)) {
        return;
    }
    if (!path.empty()) {
        // A consumed field is reported by the consumption itself.
        if (info->fieldState(path) != VariableState::Consumed && partMovedAway(*info, path)) {
            reportMovedPart(name, path, location);
        }
        noteParameterRead(name, path);
        return;
    }
    const bool deferred = deferredOwnershipParams.count(name) > 0;
    if ((deferred ? info->wholeMove : info->state) != VariableState::Used) return;
    reportOrDeferToCalls(name, "", "variable '" + name + "' is consumed more than once (move semantics violation)",
                         location);
}

// ---------------------------------------------------------------------------------------------
// Parts named with constant indexes: ps[1].y, r.a[0], xs[2]

std::optional<PreAnalysisVisitor::PartPath> PreAnalysisVisitor::constantPartOf(ExprNode* expression) const {
    std::vector<std::string> steps;  // innermost last
    std::vector<ExprNode*> indexes;
    const ExprNode* firstAccess = nullptr;
    while (expression != nullptr) {
        if (auto* field = nodeAs<FieldAccessNode>(expression)) {
            steps.push_back("." + field->field);
            firstAccess = expression;
            expression = field->object.get();
        } else if (auto* indexed = nodeAs<IndexAccessNode>(expression)) {
            const auto index = calculateIndexValue(indexed->index.get());
            if (!index) return std::nullopt;
            steps.push_back("[" + std::to_string(*index) + "]");
            indexes.insert(indexes.begin(), indexed->index.get());
            firstAccess = expression;
            expression = indexed->base.get();
        } else {
            break;
        }
    }
    const auto* identifier = nodeAs<IdentifierNode>(expression);
    if (identifier == nullptr) return std::nullopt;
    PartPath part;
    part.root = identifier->name;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) part.path += *it;
    if (!part.path.empty() && part.path[0] == '.') part.path.erase(0, 1);
    part.indexes = std::move(indexes);
    part.firstAccess = firstAccess;
    return part;
}

std::string PreAnalysisVisitor::partText(const std::string& root, const std::string& path) {
    return qel::part_path::join(root, path);
}

std::string PreAnalysisVisitor::partType(const VariableInfo& info, const std::string& path) const {
    std::string type = info.type;
    if (info.isArray()) {
        type = type.substr(0, type.size() - 2) + "[" + std::to_string(info.elementCount) + "]";
    }
    size_t at = 0;
    while (at < path.size() && !type.empty()) {
        if (path[at] == '[') {
            const auto array = parseFixedArrayType(type);
            const size_t close = path.find(']', at);
            if (!array || close == std::string::npos) return "";
            type = array->first;
            at = close + 1;
            continue;
        }
        if (path[at] == '.') ++at;
        const size_t end = path.find_first_of(".[", at);
        const std::string field = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const auto definition = structFields.find(type);
        if (definition == structFields.end()) return "";
        type.clear();
        for (const auto& [name, fieldType] : definition->second) {
            if (name == field) type = fieldType;
        }
        at = end == std::string::npos ? path.size() : end;
    }
    return type;
}

void PreAnalysisVisitor::leafPathsOf(const std::string& type, const std::string& path, std::vector<std::string>& out,
                                     size_t limit, int depth) const {
    // Only as many leaves as a list can fill are wanted; a struct that holds itself ends the walk.
    if (out.size() > limit) return;
    if (depth > 64) {
        out.push_back(path);
        return;
    }
    if (const auto array = parseFixedArrayType(type)) {
        for (uint32_t i = 0; i < array->second && out.size() <= limit; ++i) {
            leafPathsOf(array->first, path + "[" + std::to_string(i) + "]", out, limit, depth + 1);
        }
        return;
    }
    const auto definition = structFields.find(type);
    if (definition == structFields.end()) {
        out.push_back(path);
        return;
    }
    for (const auto& [field, fieldType] : definition->second) {
        leafPathsOf(fieldType, path.empty() ? field : path + "." + field, out, limit, depth + 1);
    }
}

bool PreAnalysisVisitor::elementOutside(const PartPath& part, const SourceLocation& at) {
    const VariableInfo* info = findVariable(part.root);
    if (info == nullptr || !info->isArray() || part.indexes.empty() || part.indexes.front() == nullptr) return false;
    const size_t close = part.path.find(']');
    const auto element = qel::strings::readDecimalPrefix(part.path.substr(1, close - 1));
    return element && indexOutside(part.root, source_text::of(*part.indexes.front()),
                                   static_cast<int64_t>(element->magnitude), at);
}

void PreAnalysisVisitor::readPart(const PartPath& part, ExprNode& access) {
    const bool copied = std::exchange(copyRead, false);
    for (ExprNode* index : part.indexes) analyzeExpression(index);
    VariableInfo* info = findMutable(part.root);
    if (info == nullptr) return;
    const SourceLocation location = getNodeLocation(access);
    // The checks of the access applied to the variable itself are reported there.
    const SourceLocation at = part.firstAccess != nullptr ? getNodeLocation(*part.firstAccess) : location;
    if (info->branchLocal && info->knownParts.count(part.path) == 0) {
        reportOutOfScope(part.root, at);
        return;
    }
    // An element of an array whose size is known: one beyond it is the usual error below.
    const auto inside = [&] {
        if (!info->isArray()) return true;
        const auto element = qel::strings::readDecimalPrefix(part.path.substr(1, part.path.find(']') - 1));
        return info->elementCountKnown && element && element->magnitude < info->elementCount;
    };
    if (info->kind == VariableKind::StackVariable && info->noValue(part.path) && inside()) {
        info->read = true;
        return;
    }
    const size_t reportsBefore = errorReports;
    const size_t firstIndex = part.path.find('[');
    if (info->isArray()) {
        // The element the access starts from: the checks of a plain element read.
        if (elementOutside(part, at)) return;
        const size_t close = part.path.find(']');
        const auto element = qel::strings::readDecimalPrefix(part.path.substr(1, close - 1));
        if (element) {
            useArrayElement(part.root, static_cast<uint32_t>(element->magnitude), at,
                            info->knownParts.count(part.path) != 0);
        }
    } else if (firstIndex != std::string::npos && firstIndex > 0) {
        // r.a[1]: the field the element belongs to.
        checkFieldOwnershipViolation(part.root, part.path.substr(0, firstIndex), at);
    }
    info = findMutable(part.root);
    if (info == nullptr || info->kind != VariableKind::StackVariable) return;
    if (errorReports == reportsBefore && partMovedAway(*info, part.path)) {
        // Moved away before (read into a name, moved with its whole value, moved on one path of an if
        // and given a value on the other only): no value left here.
        if (info->partState(part.path) == VariableState::Consumed) {
            reportError(movedPartMessage(*info, part.root, part.path), location);
        } else {
            reportMovedPart(part.root, part.path, location);
        }
        return;
    }
    noteParameterRead(part.root, part.path);
    info = findMutable(part.root);
    info->read = true;
    if (info->knownParts.count(part.path) == 0) {
        keepCopiedSiblings(*info, part.path);
        info->readAway(part.path, copied);
    }
    info->lastUse = location;
    LOG_DEBUG("Using part: ", partText(part.root, part.path));
}

std::string PreAnalysisVisitor::constantOf(const ExprNode* value) const {
    if (value == nullptr) return "";
    if (const auto* literal = nodeAs<LiteralNode>(value)) {
        // A number by its value, so that `5` and a `2 + 3` folded elsewhere are the same constant.
        if (const auto number = ConstantFolder::literalAsInt(*literal)) return numberKey(*number);
        return "literal " + std::to_string(static_cast<int>(literal->kind)) + " " + literal->value;
    }
    if (const auto* identifier = nodeAs<IdentifierNode>(value)) {
        const VariableInfo* info = findVariable(identifier->name);
        return info != nullptr && info->kind == VariableKind::LiteralValue ? info->knownValue : "";
    }
    if (nodeAs<OpNode>(value) != nullptr) {
        // Code generation computes an operator over constants while compiling, except over the variable
        // of a loop being unrolled: that arithmetic is the script's.
        const auto number = ConstantFolder::evaluateLeaves(value, [this](const ExprNode& leaf) -> std::optional<long long> {
            const auto* name = nodeAs<IdentifierNode>(&leaf);
            if (name != nullptr && loopConstants.count(name->name) != 0) return std::nullopt;
            return numberOfKey(constantOf(&leaf));
        });
        if (number) return numberKey(*number);
        // Literal arithmetic that does not fold (past 64 bits, a division by zero) is refused by folding.
        return foldsToNumber(value) ? "expression " + source_text::of(*value) : "";
    }
    auto* expression = const_cast<ExprNode*>(value);
    std::optional<PartPath> part;
    const auto [name, fieldPath] = getFieldPathFromExpr(expression);
    if (!name.empty() && !fieldPath.empty()) {
        part = PartPath{name, fieldPath, {}, nullptr};
    } else if (nodeAs<IndexAccessNode>(value) != nullptr || nodeAs<FieldAccessNode>(value) != nullptr) {
        part = constantPartOf(expression);
    }
    const VariableInfo* source = part ? findVariable(part->root) : nullptr;
    if (source == nullptr) return "";
    const auto known = source->knownParts.find(part->path);
    return known != source->knownParts.end() ? known->second : "";
}

std::string PreAnalysisVisitor::wholeValueType(const ExprNode* value) const {
    const auto part = constantPartOf(const_cast<ExprNode*>(value));
    const VariableInfo* source = part ? findVariable(part->root) : nullptr;
    if (source == nullptr) return "";
    const std::string type = partType(*source, part->path);
    return structFields.count(type) != 0 || parseFixedArrayType(type) ? type : "";
}

std::vector<std::pair<std::string, std::string>> PreAnalysisVisitor::constantsCarried(const std::string& path,
                                                                                      const ExprNode* value) const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto part = constantPartOf(const_cast<ExprNode*>(value));
    const VariableInfo* source = part ? findVariable(part->root) : nullptr;
    if (source == nullptr) return out;
    for (const auto& [known, constant] : source->knownParts) {
        if (!isInside(known, part->path)) continue;
        // The part's place below the value: "m" for s.m of s, "[0].x" for ps[0].x of ps, "m" for o.c.m of o.c.
        std::string inner = known.substr(part->path.size());
        if (!inner.empty() && inner[0] == '.') inner.erase(0, 1);
        out.emplace_back(qel::part_path::join(path, inner), constant);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> PreAnalysisVisitor::constantsWritten(const VariableInfo& info,
                                                                                      const std::string& path,
                                                                                      const ExprNode* value) const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto* brace = nodeAs<BraceExprNode>(value);
    const auto* array = nodeAs<ArrayDefNode>(value);
    if (brace == nullptr && array == nullptr) {
        const std::string constant = path.empty() ? "" : constantOf(value);
        if (!constant.empty()) {
            out.emplace_back(path, constant);
            return out;
        }
        return constantsCarried(path, value);
    }
    const auto& entries = brace != nullptr ? brace->elements : array->elements;
    bool leaves = false;
    const std::vector<std::string> parts = entryPaths(info, path, entries.size(), leaves);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!leaves) {
            for (auto& inner : constantsWritten(info, parts[i], entries[i].get())) out.push_back(std::move(inner));
            continue;
        }
        const std::string constant = constantOf(entries[i].get());
        if (!constant.empty()) out.emplace_back(parts[i], constant);
    }
    return out;
}

std::vector<std::string> PreAnalysisVisitor::entryPaths(const VariableInfo& info, const std::string& path,
                                                        size_t count, bool& leaves) const {
    // A list fills the leaves of the part in order, or (one entry per field or element) each field
    // or element with an entry of its own.
    const std::string type = partType(info, path);
    std::vector<std::string> parts;
    leafPathsOf(type, path, parts, count);
    leaves = parts.size() == count;
    if (leaves) return parts;
    parts.clear();
    if (const auto fixed = parseFixedArrayType(type)) {
        for (uint32_t i = 0; i < fixed->second && parts.size() <= count; ++i) {
            parts.push_back(path + "[" + std::to_string(i) + "]");
        }
    } else if (const auto definition = structFields.find(type); definition != structFields.end()) {
        for (const auto& field : definition->second) {
            parts.push_back(path.empty() ? field.first : path + "." + field.first);
        }
    }
    if (parts.size() != count) parts.clear();
    return parts;
}

void PreAnalysisVisitor::writePart(const std::string& root, const std::string& path, const ExprNode* value) {
    if (VariableInfo* written = findMutable(root)) {
        written->partsFromParameters.erase(path);
        eraseInside(written->partsFromParameters, path);
    }
    const VariableInfo* info = findVariable(root);
    if (info == nullptr) return;
    // What the value holds is read before anything of the part changes: `p = {p.y, 1}` reads the old p.y.
    applyWrite(root, path, constantsWritten(*info, path, value));
}

void PreAnalysisVisitor::applyWrite(const std::string& root, const std::string& path,
                                    const std::vector<std::pair<std::string, std::string>>& constants) {
    VariableInfo* info = findMutable(root);
    if (info == nullptr || info->kind != VariableKind::StackVariable || isContractMember(root) ||
        isBuiltinObject(root)) {
        return;
    }
    keepCopiedSiblings(*info, path);
    if (!path.empty()) info->fieldStates[path] = VariableState::Available;
    for (auto it = info->partsKeptOnePath.begin(); it != info->partsKeptOnePath.end();) {
        it = path.empty() || qel::part_path::isAtOrInside(it->first, path) ? info->partsKeptOnePath.erase(it)
                                                                           : std::next(it);
    }
    for (auto it = info->deletedParts.begin(); it != info->deletedParts.end();) {
        it = path.empty() || qel::part_path::isAtOrInside(*it, path) ? info->deletedParts.erase(it) : std::next(it);
    }
    info->giveBackTaken(path);
    // A whole element written again holds a new value, whatever moved or consumed the old one.
    if (info->isArray() && path.size() > 2 && path.front() == '[' && path.back() == ']' &&
        path.find('[', 1) == std::string::npos) {
        const auto element = qel::strings::readDecimalPrefix(path.substr(1, path.size() - 2));
        if (element && info->consumedElements.erase(static_cast<uint32_t>(element->magnitude)) > 0 &&
            info->state == VariableState::Consumed) {
            info->state = VariableState::Used;
        }
    }
    eraseInside(info->fieldStates, path);
    info->forgetCopies(path);
    // Every element read away has been written again: the array is whole once more.
    if (info->isArray() && info->state == VariableState::Used && info->wholeMove == VariableState::Available &&
        info->consumedElements.empty() &&
        std::all_of(info->fieldStates.begin(), info->fieldStates.end(),
                    [](const auto& entry) { return entry.second == VariableState::Available; })) {
        info->state = VariableState::Available;
    }
    if (!path.empty()) {
        partsAroundWholeAgain(*info, path);
        becomeWholeAgain(*info);
    }
    info->knownParts.erase(path);
    eraseInside(info->knownParts, path);
    info->slottedParts.erase(path);
    eraseInside(info->slottedParts, path);
    for (const auto& [part, constant] : constants) {
        info->knownParts[part] = constant;
        if (inIfElseBlock) info->slottedParts.insert(part);
    }
}

void PreAnalysisVisitor::becomeWholeAgain(VariableInfo& info) const {
    if (info.state == VariableState::Available && info.wholeMove == VariableState::Available) return;
    // An array tracked with a stand-in count has elements no write names.
    if (info.isArray() && !info.elementCountKnown) return;
    // Written part by part after it was moved (passed whole, read into a name, deleted): once every
    // leaf holds a new value the variable is a whole value again, as after a brace value.
    const std::string type = partType(info, "");
    if (structFields.count(type) == 0 && !parseFixedArrayType(type)) return;
    std::vector<std::string> leaves;
    leafPathsOf(type, "", leaves, kLeafLimit);
    if (leaves.empty() || leaves.size() > kLeafLimit) return;
    for (const std::string& leaf : leaves) {
        if (info.partState(leaf) != VariableState::Available) return;
    }
    info.state = VariableState::Available;
    info.wholeMove = VariableState::Available;
    info.unset = false;
    info.consumedElements.clear();
    info.fieldStates.clear();
    info.copiedParts.clear();
}

void PreAnalysisVisitor::partsAroundWholeAgain(VariableInfo& info, const std::string& path) const {
    // Innermost first, so that a nested part whole again counts for the part around it.
    for (std::string outer = path;;) {
        const size_t cut = outer.find_last_of(".[");
        if (cut == std::string::npos || cut == 0) return;
        outer.resize(cut);
        const auto entry = info.fieldStates.find(outer);
        if (entry == info.fieldStates.end() || entry->second == VariableState::Available) continue;
        std::vector<std::string> leaves;
        leafPathsOf(partType(info, outer), outer, leaves, kLeafLimit);
        if (leaves.empty() || leaves.size() > kLeafLimit) return;
        for (const std::string& leaf : leaves) {
            if (info.partState(leaf) != VariableState::Available) return;
        }
        info.fieldStates[outer] = VariableState::Available;
        eraseInside(info.fieldStates, outer);
        info.forgetCopies(outer);
    }
}

void PreAnalysisVisitor::keepCopiedSiblings(VariableInfo& info, const std::string& path) const {
    if (path.empty()) return;
    std::vector<std::string> around;
    for (const std::string& copied : info.copiedParts) {
        if (isInside(path, copied)) around.push_back(copied);
    }
    if (around.empty()) return;
    // Read from the table as it stands, before any entry changes.
    std::vector<std::string> kept;
    for (const std::string& outer : around) {
        std::vector<std::string> leaves;
        leafPathsOf(partType(info, outer), outer, leaves, kLeafLimit);
        // Past the limit the siblings go with it, as a move of the whole part would take them.
        if (leaves.size() > kLeafLimit) continue;
        for (const std::string& leaf : leaves) {
            if (leaf != outer && info.copiedStill(leaf)) kept.push_back(leaf);
        }
    }
    for (const std::string& leaf : kept) {
        info.fieldStates[leaf] = VariableState::Used;
        info.copiedParts.insert(leaf);
    }
    for (const std::string& outer : around) info.copiedParts.erase(outer);
}

void PreAnalysisVisitor::checkCloneReceiver(ExprNode& receiver) {
    std::optional<PartPath> part;
    const auto [name, fieldPath] = getFieldPathFromExpr(&receiver);
    if (!name.empty()) {
        part = PartPath{name, fieldPath, {}, nullptr};
    } else {
        part = constantPartOf(&receiver);
    }
    if (!part) {
        // An element chosen at run time: its index is read to find it, and the array it belongs to is
        // read (not moved). Any other receiver reads what its expression reads.
        ExprNode* inner = &receiver;
        std::vector<ExprNode*> indexes;
        while (true) {
            if (auto* field = nodeAs<FieldAccessNode>(inner)) {
                inner = field->object.get();
            } else if (auto* indexed = nodeAs<IndexAccessNode>(inner)) {
                indexes.insert(indexes.begin(), indexed->index.get());
                inner = indexed->base.get();
            } else {
                break;
            }
        }
        const auto* identifier = nodeAs<IdentifierNode>(inner);
        if (identifier == nullptr) {
            receiver.accept(*this);
            return;
        }
        for (ExprNode* index : indexes) analyzeExpression(index);
        if (VariableInfo* info = findMutable(identifier->name)) {
            info->read = true;
            if (info->branchLocal) {
                reportOutOfScope(identifier->name, getNodeLocation(*identifier));
            } else {
                refuseRunTimeReadOfConsumedPart(receiver, true);
            }
        } else {
            reportUnknownReceiver(identifier->name, getNodeLocation(*identifier));
        }
        return;
    }
    for (ExprNode* index : part->indexes) analyzeExpression(index);
    LOG_DEBUG("Borrowing object '", part->root, "' via .Clone()");
    VariableInfo* info = findMutable(part->root);
    const SourceLocation location = getNodeLocation(receiver);
    if (info == nullptr) {
        reportUnknownReceiver(part->root, location);
        return;
    }
    if (info->kind != VariableKind::StackVariable || isContractMember(part->root) || isBuiltinObject(part->root)) {
        return;
    }
    info->read = true;
    if (elementOutside(*part, part->firstAccess != nullptr ? getNodeLocation(*part->firstAccess) : location)) return;
    if (info->branchLocal && info->knownParts.count(part->path) == 0) {
        reportOutOfScope(part->root, location);
        return;
    }
    if (!part->path.empty()) noteParameterRead(part->root, part->path);
    if (part->path.empty()) {
        // A parameter of a helper is checked at the call, but what the body moved is gone all the same.
        const bool deferred = deferredOwnershipParams.count(part->root) > 0;
        if ((deferred ? info->wholeMove : info->state) != VariableState::Available) {
            reportError("variable '" + part->root +
                            "' has been consumed and cannot be cloned (move semantics violation)",
                        location);
        }
        return;
    }
    const VariableState state = info->partState(part->path);
    const bool known = info->knownParts.count(part->path) > 0;
    // A part a copy left in place is read like any other: a clone copies it again.
    const bool there = known || info->copiedStill(part->path);
    if (state == VariableState::Consumed || (state == VariableState::Used && !there)) {
        // Shown where the receiver starts, at its variable.
        const ASTNode* root = ast_walk::accessRoot(&receiver);
        reportError("Field '" + partText(part->root, part->path) + "' has been consumed and cannot be cloned",
                    root != nullptr ? getNodeLocation(*root) : location);
    }
}

bool PreAnalysisVisitor::readsRunTimeValue(const ExprNode* expression) const {
    bool runTime = false;
    ConstantFolder::evaluateLeaves(expression, [&](const ExprNode& leaf) -> std::optional<long long> {
        const auto value = compileTimeNumber(&leaf);
        if (!value) runTime = true;
        return value;
    });
    return runTime;
}

bool PreAnalysisVisitor::refuseRunTimeReadOfConsumedPart(ExprNode& access, bool clone) {
    // The steps from the variable outwards: ".field", "[n]", or "" for an index known only when the
    // script runs.
    std::vector<std::string> steps;
    bool runTime = false;
    ExprNode* inner = &access;
    while (true) {
        if (auto* field = nodeAs<FieldAccessNode>(inner)) {
            steps.push_back("." + field->field);
            inner = field->object.get();
        } else if (auto* indexed = nodeAs<IndexAccessNode>(inner)) {
            const auto index = compileTimeNumber(indexed->index.get());
            // One outside its array, or of constants that do not fold, is refused as such.
            if (index && *index < 0) return false;
            if (!index && !readsRunTimeValue(indexed->index.get())) return false;
            steps.push_back(index ? "[" + std::to_string(*index) + "]" : "");
            runTime = runTime || !index;
            inner = indexed->base.get();
        } else {
            break;
        }
        if (inner != nullptr) runTimeReadsInside.insert(inner);
    }
    const auto* identifier = nodeAs<IdentifierNode>(inner);
    if (!runTime || identifier == nullptr) return false;
    const std::string& root = identifier->name;
    VariableInfo* info = findMutable(root);
    if (info == nullptr || info->kind != VariableKind::StackVariable || isContractMember(root) ||
        isBuiltinObject(root) || (info->isArray() && !info->elementCountKnown)) {
        return false;
    }
    // Nothing taken for good: no need to list the parts the read may reach (a loop of such reads over a
    // wide array would cost its width each turn).
    const bool anyConsumedPart =
        std::any_of(info->fieldStates.begin(), info->fieldStates.end(),
                    [](const auto& entry) { return entry.second == VariableState::Consumed; });
    if (info->takenByDelete.empty() && info->wholeMove != VariableState::Consumed && !anyConsumedPart &&
        (clone || info->consumedElements.empty())) {
        return false;
    }
    // Every part the read may reach, element 0 first.
    std::vector<std::string> paths{""};
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (!step->empty() && step->front() == '.') {
            for (std::string& path : paths) path += path.empty() ? step->substr(1) : *step;
            continue;
        }
        const auto array = parseFixedArrayType(partType(*info, paths.front()));
        if (!array) return false;
        if (!step->empty()) {
            // A constant index outside its array is refused as such.
            const auto index = qel::strings::readDecimalPrefix(step->substr(1));
            if (!index || index->magnitude >= array->second) return false;
            for (std::string& path : paths) path += *step;
            continue;
        }
        // A second index known only at run time is refused by code generation: the parts it may reach
        // are followed only as far as a list of leaves is.
        if (paths.size() > 1 && paths.size() * array->second > kLeafLimit) return false;
        std::vector<std::string> reached;
        reached.reserve(paths.size() * array->second);
        for (const std::string& path : paths) {
            for (uint32_t i = 0; i < array->second; ++i) reached.push_back(path + "[" + std::to_string(i) + "]");
        }
        paths = std::move(reached);
    }
    for (const std::string& path : paths) {
        if (info->noValue(path)) continue;
        // Only a part taken away for good: a part read into an operand still has its slot when the pick
        // runs, and one moved into a name has none there, which code generation refuses.
        const bool gone = info->takenByDeleteStill(path) || info->partState(path) == VariableState::Consumed;
        if (!clone && info->isArray()) {
            // An element moved whole is named as the read of an element names it.
            const auto element = qel::strings::readDecimalPrefix(path.substr(1, path.find(']') - 1));
            if (element && !info->elementAvailable(static_cast<uint32_t>(element->magnitude))) {
                info->read = true;
                reportError(
                    "Array element '" + root + "[" + std::to_string(element->magnitude) + "]' has been consumed",
                    getNodeLocation(access));
                return true;
            }
        }
        if (!gone) continue;
        info->read = true;
        if (clone) {
            const ASTNode* start = ast_walk::accessRoot(&access);
            reportError("Field '" + partText(root, path) + "' has been consumed and cannot be cloned",
                        start != nullptr ? getNodeLocation(*start) : getNodeLocation(access));
        } else {
            reportError(movedPartMessage(*info, root, path), getNodeLocation(access));
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Array elements

VariableInfo* PreAnalysisVisitor::trackedArray(const std::string& name, const SourceLocation& location) {
    VariableInfo* info = findMutable(name);
    if (info == nullptr) {
        reportUndeclared("array", name, location);
        return nullptr;
    }
    if (!info->isArray()) {
        reportError("Variable '" + name + "' is not an array", location);
        return nullptr;
    }
    return info;
}

void PreAnalysisVisitor::useArrayElement(const std::string& name, uint32_t index, const SourceLocation& location,
                                         bool constant) {
    VariableInfo* info = trackedArray(name, location);
    if (info == nullptr) return;
    if (indexOutside(name, std::to_string(index), index, location)) return;
    if (!info->elementAvailable(index)) {
        reportError("Array element '" + name + "[" + std::to_string(index) + "]' has been consumed", location);
        return;
    }
    if (info->state == VariableState::Available && !constant) info->state = VariableState::Used;
    info->read = true;
    info->lastUse = location;
    LOG_DEBUG("Using array element: ", name, "[", index, "]");
}

void PreAnalysisVisitor::consumeArrayElement(const std::string& name, uint32_t index,
                                             const SourceLocation& location) {
    VariableInfo* info = trackedArray(name, location);
    if (info == nullptr) return;
    if (indexOutside(name, std::to_string(index), index, location)) return;
    if (!info->elementAvailable(index)) {
        reportError("Array element '" + name + "[" + std::to_string(index) + "]' already consumed", location);
        return;
    }
    info->consumedElements.insert(index);
    const std::string element = "[" + std::to_string(index) + "]";
    info->fieldStates[element] = VariableState::Consumed;
    info->moveInnerParts(element);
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

std::optional<uint64_t> PreAnalysisVisitor::calculateIndexValue(const ExprNode* index) const {
    if (index == nullptr) return std::nullopt;
    // The whole value, however large: one outside the array is refused showing it, never a wrapped one.
    if (const LiteralNode* literal = numberLiteral(index)) {
        const auto read = qel::strings::readDecimalPrefix(literal->value);
        if (!read || read->negative || read->magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            LOG_WARNING("Failed to parse index literal: ", literal->value);
            return std::nullopt;
        }
        return read->magnitude;
    }
    // A loop variable, a name holding a constant, or arithmetic over them names one element too.
    const auto value = compileTimeNumber(index);
    if (value && *value >= 0) return static_cast<uint64_t>(*value);
    LOG_WARNING("Non-literal index expressions not yet supported");
    return std::nullopt;
}

std::optional<int64_t> PreAnalysisVisitor::compileTimeNumber(const ExprNode* expression) const {
    return ConstantFolder::evaluate(expression, [this](const IdentifierNode& identifier) -> std::optional<long long> {
        const auto constant = loopConstants.find(identifier.name);
        if (constant != loopConstants.end()) return constant->second;
        const VariableInfo* info = findVariable(identifier.name);
        if (info == nullptr || info->kind != VariableKind::LiteralValue) return std::nullopt;
        return numberOfKey(info->knownValue);
    });
}

PreAnalysisVisitor::ElementLookup PreAnalysisVisitor::constantElement(const std::string& array,
                                                                      const IndexAccessNode& access) {
    const ExprNode* index = access.index.get();
    const auto value = index != nullptr ? compileTimeNumber(index) : std::nullopt;
    if (!value) {
        LOG_WARNING("Non-literal index expressions not yet supported");
        return {std::nullopt, false};
    }
    if (indexOutside(array, source_text::of(*index), *value, getNodeLocation(access))) return {std::nullopt, true};
    return {static_cast<uint32_t>(*value), false};
}

bool PreAnalysisVisitor::indexOutside(const std::string& array, const std::string& indexText, int64_t value,
                                      const SourceLocation& location) {
    const VariableInfo* info = findVariable(array);
    const bool known = info != nullptr && info->isArray() && info->elementCountKnown;
    if (value >= 0 && (!known || static_cast<uint64_t>(value) < info->elementCount) &&
        static_cast<uint64_t>(value) <= std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    // The access reads the array, though no element of it: no unused warning beside the error.
    if (VariableInfo* read = findMutable(array)) read->read = true;
    reportIndexOutside(array, indexText, value, known ? std::optional<uint64_t>(info->elementCount) : std::nullopt,
                       location);
    return true;
}

void PreAnalysisVisitor::reportIndexOutside(const std::string& array, const std::string& indexText, int64_t value,
                                            std::optional<uint64_t> elements, const SourceLocation& location) {
    // One error for the access, however many of a loop's values fall outside.
    if (!outsideAccesses.emplace(location.file, location.line, location.column).second) return;
    const std::string outside =
        elements ? "outside its " + std::to_string(*elements) + " elements" : std::string("outside the array");
    reportError("index '" + indexText + "' of array '" + array + "' is " + std::to_string(value) + ", " + outside,
                location, "Check array bounds and initialization");
}

bool PreAnalysisVisitor::elementIndexOutside(const IndexAccessNode& element, const SourceLocation& location) {
    const auto value = element.index ? compileTimeNumber(element.index.get()) : std::nullopt;
    if (!value) return false;
    const std::string indexText = source_text::of(*element.index);
    if (const auto* array = nodeAs<IdentifierNode>(element.base.get())) {
        return indexOutside(array->name, indexText, *value, location);
    }
    const auto part = constantPartOf(element.base.get());
    const VariableInfo* info = part ? findVariable(part->root) : nullptr;
    const auto array = info != nullptr ? parseFixedArrayType(partType(*info, part->path)) : std::nullopt;
    if (!array || (*value >= 0 && static_cast<uint64_t>(*value) < array->second)) return false;
    reportIndexOutside(partText(part->root, part->path), indexText, *value, array->second, location);
    return true;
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
    const auto* op = nodeAs<OpNode>(expression);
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
    return nodeAs<LiteralNode>(expression) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Branches

PreAnalysisVisitor::TableView::TableView(const VariableTable& table, std::vector<Layer> layers)
    : table(table), layers(std::move(layers)) {
    std::set<std::string> changed;
    for (const Layer& layer : this->layers) {
        for (const auto& entry : *layer.changes) changed.insert(entry.first);
    }
    names.assign(changed.begin(), changed.end());
}

const VariableInfo* PreAnalysisVisitor::TableView::find(const std::string& name) const {
    for (const Layer& layer : layers) {
        const auto changed = layer.changes->find(name);
        if (changed == layer.changes->end()) continue;
        const std::optional<VariableInfo>& info = layer.after ? changed->second.now : changed->second.before;
        return info ? &*info : nullptr;
    }
    const auto found = table.find(name);
    return found == table.end() ? nullptr : &found->second;
}

PreAnalysisVisitor::VariableChanges PreAnalysisVisitor::takeVariableChanges(size_t mark) {
    VariableChanges changes = variables.changesSince(mark);
    variables.rollback(mark);
    return changes;
}

void PreAnalysisVisitor::adoptBranch(const TableView& branch) {
    // The table holds what it held before the if: the branch's table differs in the names it changed.
    for (const std::string& name : branch.changedNames()) {
        if (const VariableInfo* info = branch.find(name)) {
            variables.set(name, *info);
        } else {
            variables.erase(name);
        }
    }
}

void PreAnalysisVisitor::mergeBranchStates(const TableView& thenTable, const TableView& elseTable) {
    adoptBranch(thenTable);
    const std::vector<std::string>& changed = thenTable.changedNames();
    for (const std::string& name : changed) {
        if (elseTable.count(name) != 0 && thenTable.count(name) == 0) {
            LOG_DEBUG("Variable '", name, "' only exists in else branch, not adding to merged state");
        }
    }
    // A name neither branch changed is the same in both: merging it changes nothing.
    for (const std::string& name : changed) {
        VariableInfo* found = findMutable(name);
        if (found == nullptr) continue;
        VariableInfo& merged = *found;
        const VariableInfo* other = elseTable.find(name);
        // A compile-time variable that only the else branch gave a stack value is tracked after the if.
        if (merged.kind == VariableKind::LiteralValue && other != nullptr &&
            other->kind == VariableKind::StackVariable) {
            merged = *other;
            continue;
        }
        if (merged.kind != VariableKind::StackVariable) continue;
        if (other == nullptr) continue;
        const VariableInfo& thenInfo = *thenTable.find(name);
        const VariableInfo& elseInfo = *other;
        // Computed from parameters on both paths. Where both leave the same value over them, the condition
        // decides nothing of it. Where the values differ but the paths' own writes list the parameters that
        // decide the if, a call binding all of them to constants keeps one path: a constant again.
        const bool bothThere = thenInfo.state == VariableState::Available && elseInfo.state == VariableState::Available;
        if (bothThere && !thenInfo.valueOverParameters.empty() &&
            thenInfo.valueOverParameters == elseInfo.valueOverParameters) {
            merged.fromParameters.clear();
            if (branchDeciders) {
                merged.fromParameters = thenInfo.parametersRead;
                merged.fromParameters.insert(branchDeciders->begin(), branchDeciders->end());
            }
        } else {
            merged.valueOverParameters.clear();
            merged.parametersRead.clear();
            if (bothThere && !thenInfo.fromParameters.empty() && !elseInfo.fromParameters.empty()) {
                merged.fromParameters.insert(elseInfo.fromParameters.begin(), elseInfo.fromParameters.end());
            } else if (thenInfo.fromParameters != elseInfo.fromParameters) {
                merged.fromParameters.clear();
            }
        }
        if (thenInfo.partsFromParameters != elseInfo.partsFromParameters) merged.partsFromParameters.clear();

        if (thenInfo.state == VariableState::Consumed || elseInfo.state == VariableState::Consumed) {
            merged.state = VariableState::Consumed;
            merged.lastUse = thenInfo.state == VariableState::Consumed ? thenInfo.lastUse : elseInfo.lastUse;
            LOG_DEBUG("Variable '", name, "' consumed in at least one branch, marking as consumed for stack consistency");
        } else if (thenInfo.state == VariableState::Used || elseInfo.state == VariableState::Used) {
            merged.state = VariableState::Used;
            merged.lastUse = thenInfo.state == VariableState::Used ? thenInfo.lastUse : elseInfo.lastUse;
        }

        // Each path in either branch; a branch without an entry counts with the state of the part
        // enclosing it there (or of the whole value). Moved on one path, a part is moved after the if.
        merged.wholeMove = worse(thenInfo.wholeMove, elseInfo.wholeMove);
        merged.unset = thenInfo.unset || elseInfo.unset;
        merged.read = thenInfo.read || elseInfo.read;
        merged.copiedParts.clear();
        std::set<std::string> paths;
        for (const auto& field : thenInfo.fieldStates) paths.insert(field.first);
        for (const auto& field : elseInfo.fieldStates) paths.insert(field.first);
        for (const std::string& path : paths) {
            const VariableState thenState = thenInfo.partState(path);
            const VariableState elseState = elseInfo.partState(path);
            merged.fieldStates[path] = worse(thenState, elseState);
            // A copy leaves its source in place: where every path still has the part, copied out on one
            // path or on both, or different parts copied on each, it is there after the if too.
            const bool thenThere = thenState == VariableState::Available || thenInfo.copiedStill(path);
            const bool elseThere = elseState == VariableState::Available || elseInfo.copiedStill(path);
            if (thenThere && elseThere && merged.fieldStates[path] == VariableState::Used) {
                merged.copiedParts.insert(path);
                continue;
            }
            // Given a value on one path and moved away on the other, the part has no slot after the
            // if: the path that still holds it drops it where the two meet.
            if (merged.fieldStates[path] == VariableState::Used &&
                (thenState == VariableState::Available) != (elseState == VariableState::Available)) {
                merged.fieldStates[path] = VariableState::Consumed;
                LOG_DEBUG("Field '", name, ".", path, "' moved on one path only, consumed after the if");
            }
            if (thenState == VariableState::Consumed || elseState == VariableState::Consumed) {
                LOG_DEBUG("Field '", name, ".", path, "' consumed in at least one branch, marking as consumed");
            }
        }
        // A constant stays one where both paths leave the same.
        for (auto it = merged.knownParts.begin(); it != merged.knownParts.end();) {
            const auto other = elseInfo.knownParts.find(it->first);
            it = other == elseInfo.knownParts.end() || other->second != it->second ? merged.knownParts.erase(it)
                                                                                    : std::next(it);
        }
        merged.slottedParts.insert(elseInfo.slottedParts.begin(), elseInfo.slottedParts.end());
        merged.partsKeptOnePath.insert(elseInfo.partsKeptOnePath.begin(), elseInfo.partsKeptOnePath.end());
        merged.deletedParts.insert(elseInfo.deletedParts.begin(), elseInfo.deletedParts.end());
        // Taken by a Delete on either path, a part holds nothing after the if unless both gave it back.
        for (const auto& [taken, givenBack] : elseInfo.takenByDelete) {
            const auto inThen = merged.takenByDelete.find(taken);
            if (inThen == merged.takenByDelete.end()) {
                merged.takenByDelete.emplace(taken, givenBack);
                continue;
            }
            std::set<std::string> onBoth;
            std::set_intersection(inThen->second.begin(), inThen->second.end(), givenBack.begin(), givenBack.end(),
                                  std::inserter(onBoth, onBoth.end()));
            inThen->second = std::move(onBoth);
        }
    }
    for (const std::string& name : changed) {
        const VariableInfo* other = elseTable.find(name);
        if (other == nullptr || !other->usedOnEndedPath) continue;
        if (VariableInfo* merged = findMutable(name)) merged->usedOnEndedPath = true;
    }
}

uint64_t PreAnalysisVisitor::slotBornOf(const ExprNode* value) {
    const auto* call = nodeAs<CallNode>(value);
    if (call != nullptr && call->name == "Move" && call->arguments.size() == 1) {
        return slotBornOf(call->arguments[0].get());
    }
    if (nodeAs<OpNode>(value) != nullptr || call != nullptr || nodeAs<MethodCallNode>(value) != nullptr) {
        return ++slotClock;
    }
    const auto* identifier = nodeAs<IdentifierNode>(ast_walk::accessRoot(value));
    const VariableInfo* source = identifier != nullptr ? findVariable(identifier->name) : nullptr;
    return source != nullptr ? source->slotBorn : 0;
}

void PreAnalysisVisitor::endBranchScopes(const TableView& snapshot, const std::vector<const TableView*>& going,
                                         const std::vector<const TableView*>& branches,
                                         std::optional<uint64_t> freshAfter, size_t outMark) {
    // The names the table holds after the if that were declared in a branch (the if changed them).
    std::set<std::string> declared;
    for (const std::string& name : snapshot.changedNames()) {
        if (variables.count(name) != 0 && snapshot.count(name) == 0) declared.insert(name);
    }
    for (const std::string& name : declared) {
        VariableInfo& info = *findMutable(name);
        // Parked on the alternate stack, it is carried by name; an array's elements keep their slots.
        if (info.inAltstack || info.isArray()) continue;
        if (info.kind == VariableKind::StackVariable && freshAfter && info.slotBorn <= *freshAfter) continue;
        bool keep = info.kind != VariableKind::StackVariable && info.kind != VariableKind::LiteralValue;
        if (info.kind == VariableKind::LiteralValue) {
            keep = std::all_of(going.begin(), going.end(), [&](const TableView* table) {
                const VariableInfo* other = table->find(name);
                return other != nullptr && other->kind == VariableKind::LiteralValue &&
                       other->knownValue == info.knownValue;
            });
        } else if (info.kind == VariableKind::StackVariable) {
            std::map<std::string, std::string> common = info.knownParts;
            for (const TableView* table : going) {
                const VariableInfo* other = table->find(name);
                if (other == nullptr || other->kind != VariableKind::StackVariable) {
                    common.clear();
                    break;
                }
                for (auto it = common.begin(); it != common.end();) {
                    const auto part = other->knownParts.find(it->first);
                    it = part == other->knownParts.end() || part->second != it->second ? common.erase(it)
                                                                                       : std::next(it);
                }
            }
            if (!common.empty()) {
                info.knownParts = std::move(common);
                info.branchLocal = true;
                keep = true;
            }
        }
        if (keep) continue;
        LOG_DEBUG("Variable '", name, "' declared in a branch is out of scope after the if");
        outOfScope.set(name, OutOfScope{info, true});
        variables.erase(name);
    }
    // Those the table did not keep: a name of the else branch, or of a branch that ends the script.
    for (const TableView* table : branches) {
        for (const std::string& name : table->changedNames()) {
            const VariableInfo* info = table->find(name);
            if (info == nullptr || snapshot.count(name) != 0 || variables.count(name) != 0 ||
                declared.count(name) != 0) {
                continue;
            }
            outOfScope.set(name, OutOfScope{*info, false});
        }
    }
    // No name is in both tables before the if; only one the if changed in either can be after it.
    std::set<std::string> inBoth;
    for (const std::string& name : snapshot.changedNames()) {
        if (variables.count(name) != 0 && outOfScope.count(name) != 0) inBoth.insert(name);
    }
    for (const auto& entry : outOfScope.changesSince(outMark)) {
        if (variables.count(entry.first) != 0 && outOfScope.count(entry.first) != 0) inBoth.insert(entry.first);
    }
    for (const std::string& name : inBoth) outOfScope.erase(name);
}

PreAnalysisVisitor::OutOfScopeChanges PreAnalysisVisitor::takeOutOfScopeChanges(size_t mark) {
    OutOfScopeChanges changes = outOfScope.changesSince(mark);
    outOfScope.rollback(mark);
    return changes;
}

void PreAnalysisVisitor::mergeOutOfScope(const OutOfScopeChanges& followed, const OutOfScopeChanges& other) {
    // A name one branch left alone holds there what it held before the if, which the table holds now.
    const auto valueIn = [this](const OutOfScopeChanges& changes, const std::string& name) -> std::optional<OutOfScope> {
        if (const auto changed = changes.find(name); changed != changes.end()) return changed->second.now;
        const auto found = outOfScope.find(name);
        return found != outOfScope.end() ? std::optional<OutOfScope>(found->second) : std::nullopt;
    };
    std::set<std::string> names;
    for (const auto& entry : followed) names.insert(entry.first);
    for (const auto& entry : other) names.insert(entry.first);
    for (const std::string& name : names) {
        std::optional<OutOfScope> result = valueIn(followed, name);
        if (!result) {
            result = valueIn(other, name);
            if (result) result->kept = false;
        }
        if (result) {
            outOfScope.set(name, std::move(*result));
        } else {
            outOfScope.erase(name);
        }
    }
}

void PreAnalysisVisitor::reportUndeclared(const char* what, const std::string& name, const SourceLocation& location) {
    if (reportOutOfScope(name, location)) return;
    reportError(std::string("Undeclared ") + what + ": '" + name + "'", location);
}

void PreAnalysisVisitor::reportUnknownReceiver(const std::string& name, const SourceLocation& location) {
    if (reportOutOfScope(name, location) || isContractMember(name) || isBuiltinObject(name)) return;
    reportUndeclared("variable", name, location);
}

bool PreAnalysisVisitor::reportOutOfScope(const std::string& name, const SourceLocation& location) {
    VariableInfo* info = findMutable(name);
    if (info == nullptr) {
        const auto out = outOfScope.find(name);
        if (out == outOfScope.end()) return false;
        // Read, though in vain: not unused besides.
        OutOfScope read = out->second;
        read.info.read = true;
        outOfScope.set(name, std::move(read));
    } else if (!info->branchLocal) {
        return false;
    } else {
        info->read = true;
    }
    reportError("variable '" + name + "' is declared in a branch of the if and cannot be read after it", location,
                "Declare it before the if and assign it in the branches");
    return true;
}

bool PreAnalysisVisitor::restoreKeptName(const std::string& name) {
    const auto out = outOfScope.find(name);
    if (out == outOfScope.end() || !out->second.kept) return false;
    variables.insert(name, out->second.info);
    outOfScope.erase(name);
    return true;
}

void PreAnalysisVisitor::goOnFromBranch(const TableView& goingTable, const TableView& endingTable) {
    // Only in the names the going branch changed may the ending branch's table differ from it.
    adoptBranch(goingTable);
    const std::vector<std::string>& changed = goingTable.changedNames();
    for (const std::string& name : changed) {
        const VariableInfo* ended = endingTable.find(name);
        const VariableInfo* going = findVariable(name);
        if (ended == nullptr || going == nullptr) continue;
        const bool used = ended->usedOnEndedPath ||
                          (ended->state != VariableState::Available && going->state == VariableState::Available);
        if ((!used || going->usedOnEndedPath) && (!ended->read || going->read)) continue;
        VariableInfo& info = *findMutable(name);
        if (used) info.usedOnEndedPath = true;
        if (ended->read) info.read = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Warnings

void PreAnalysisVisitor::checkUnusedVariables() {
    // The table as it stands, and the names of then-branches it kept before they went out of scope.
    std::map<std::string, const VariableInfo*> all;
    for (const auto& [name, info] : variables) all.emplace(name, &info);
    for (const auto& [name, out] : outOfScope) {
        if (out.kept) all.emplace(name, &out.info);
    }
    for (const auto& [name, info] : all) {
        if (info->kind == VariableKind::StackVariable && info->state == VariableState::Available &&
            !info->usedOnEndedPath && !info->read) {
            // Tagged with its name: a statement that mentions the name and is refused withdraws it.
            reportWarning(RefusedStatements::unusedVariableWarning(name, info->declaredAt));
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
    if (const auto* call = nodeAs<CallNode>(expression)) {
        // Keep leaves its values where they are, for the block's end or the helper's caller: a statement
        // is its only use.
        if (call->name == "Keep") return;
        if (hasReturnValue(call->name, static_cast<uint32_t>(call->arguments.size()))) {
            reportWarning("Function '" + call->name + "' returns a value but the result is not used", location);
            LOG_DEBUG("Unused function result warning for: ", call->name);
        }
    } else if (const auto* method = nodeAs<MethodCallNode>(expression)) {
        if (hasReturnValue(method->method, static_cast<uint32_t>(method->arguments.size()))) {
            reportWarning("Method '" + method->method + "' returns a value but the result is not used", location);
            LOG_DEBUG("Unused method result warning for: ", method->method);
        }
    }
}
