// The tree walk of the ownership analysis: which node changes which variable state, how
// functions, branches and loops set up the variable table, the alternate-stack and Range checks,
// and the iteration values written into every accepted `for` loop.

#include <algorithm>
#include <limits>
#include <utility>

#include "compiler/analysis/pre_analysis_visitor.h"
#include "compiler/analysis/constant_folder.h"
#include "compiler/analysis/if_decision.h"
#include "compiler/analysis/value_messages.h"
#include "compiler/analysis/unrolling_bound.h"
#include "bytecode/builtins/bytecode_builtin_function.h"
#include "diagnostics/logger.h"
#include "support/qel_strings.h"
#include "symbols/symtab.h"
#include "parser/ast_source.h"
#include "parser/ast_walk.h"
#include "parser/source_text.h"
#include "support/part_paths.h"

namespace {

// True when the table's record of the variable differs from `before`: a branch moved or wrote it.
bool changedIn(const PreAnalysisVisitor::TableView& table, const std::string& name, const VariableInfo& before) {
    const VariableInfo* found = table.find(name);
    if (found == nullptr) return false;
    const VariableInfo& after = *found;
    return after.state != before.state || after.kind != before.kind || after.knownValue != before.knownValue ||
           after.lastUse.file != before.lastUse.file || after.lastUse.line != before.lastUse.line ||
           after.lastUse.column != before.lastUse.column;
}

// Number of values of start, start + step, ... strictly before end; step is not 0. Every such
// value lies between start and end, so none of them overflows; only the step after the last could.
uint64_t rangeCount(int64_t start, int64_t end, int64_t step) {
    if (step > 0) {
        if (start >= end) return 0;
        const uint64_t distance = static_cast<uint64_t>(end) - static_cast<uint64_t>(start);
        const uint64_t stride = static_cast<uint64_t>(step);
        return distance / stride + (distance % stride != 0 ? 1 : 0);
    }
    if (start <= end) return 0;
    const uint64_t distance = static_cast<uint64_t>(start) - static_cast<uint64_t>(end);
    const uint64_t stride = static_cast<uint64_t>(0) - static_cast<uint64_t>(step);  // |step|, also for the minimum
    return distance / stride + (distance % stride != 0 ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Contract and functions

void PreAnalysisVisitor::visit(ContractNode& node) {
    LOG_INFO("Analyzing contract: ", node.name);
    // A call may name a helper defined further down; every one is known before any body is analysed.
    scriptEnds = ScriptEndDecision();
    scriptEnds.addHelpersOf(node);
    scriptEnds.followLoopRun(&loopRun);
    // A call binds a helper's parameter to a constant where its argument holds one.
    scriptEnds.decideCallsWith([this](const ExprNode& argument) { return numberOfKey(constantOf(&argument)); });
    helperChainTooDeep = false;
    helperSummaries.clear();
    helperCalls.clear();
    singleValues.emplace(node);
    for (auto& member : node.members) {
        if (member) member->accept(*this);
    }
    checkHelperCalls();
    // Every struct is known now, wherever it is defined.
    for (auto& member : node.members) {
        if (const auto* constructor = dynamic_cast<const ConstructorNode*>(member.get())) checkMemberSizes(*constructor);
        if (const auto* definition = dynamic_cast<const StructDefNode*>(member.get())) {
            for (const auto& [name, field] : definition->fields) {
                if (field.isArray && !field.isCompound) {
                    checkStructArraySize(field.baseType, field.arraySize, field.sizeLine, field.sizeColumn);
                }
            }
        }
    }
}

void PreAnalysisVisitor::visit(ConstructorNode&) {
    // The constructor produces no code; its body is not analysed.
}

void PreAnalysisVisitor::checkMemberSizes(const ConstructorNode& constructor) {
    for (const ParameterInfo& parameter : constructor.parameters) {
        if (const auto array = parseFixedArrayType(parameter.type)) {
            checkStructArraySize(array->first, array->second, parameter.sizeLine, parameter.sizeColumn);
        }
    }
}

void PreAnalysisVisitor::checkStructArraySize(const std::string& elementType, uint32_t count, int32_t line,
                                              int32_t column) {
    // A member's or a field's array of structs is bound as a local one is: all its fields must fit on
    // the stack.
    if (structFields.count(elementType) == 0) return;
    const uint64_t leaves = std::max<uint32_t>(1, calculateElementStackSize(elementType));
    const uint64_t most = kav::SymbolTable::kMaxValues / leaves;
    if (count <= most) return;
    reportError(kav::arrayTooLargeMessage(std::to_string(count), most, elementType),
                SourceLocation("", line, column, 1), kav::arrayTooLargeHint());
}

void PreAnalysisVisitor::visit(StructDefNode& node) {
    LOG_INFO("Analyzing struct definition: ", node.name);
    std::vector<std::pair<std::string, std::string>> fields;
    fields.reserve(node.fields.size());
    for (const auto& [name, type] : node.fields) fields.emplace_back(name, type.getTypeString());
    LOG_DEBUG("Stored struct definition: ", node.name, " with ", fields.size(), " fields");
    structFields[node.name] = std::move(fields);
}

void PreAnalysisVisitor::visit(FunctionNode& node) {
    LOG_INFO("Analyzing function: ", node.name);
    const std::string savedFunction = currentFunction;
    const bool savedPrivate = inPrivateFunction;
    const bool savedLibrary = inLibraryFunction;
    const std::set<std::string> savedDeferred = deferredOwnershipParams;
    const FunctionNode* savedHelper = currentHelper;
    const FunctionNode* savedPublic = currentPublic;

    if (singleValues) {
        singleValues->check(node, [this](const std::string& message, const ASTNode& at, const std::string& hint) {
            reportError(message, getNodeLocation(at), hint);
        });
    }
    currentFunction = node.name;
    inPrivateFunction = isPrivateFunction(node.name);
    inLibraryFunction = node.fromLibrary;
    deferredOwnershipParams.clear();
    currentHelper = inPrivateFunction || inLibraryFunction ? &node : nullptr;
    currentPublic = currentHelper == nullptr ? &node : nullptr;
    // The names the branches of the previous function declared went with it.
    outOfScope.clear();
    if (inPrivateFunction) LOG_DEBUG("Private function detected: ", node.name);
    if (inLibraryFunction) LOG_DEBUG("Library function detected: ", node.name);

    if (inPrivateFunction) {
        // Inlined at every call: its parameters are the caller's values, checked at the caller.
        for (const auto& parameter : node.parameters) deferredOwnershipParams.insert(parameter.name);
        variables.clear();
    } else {
        if (inLibraryFunction) {
            for (const auto& parameter : node.parameters) deferredOwnershipParams.insert(parameter.name);
        }
        // Only values parked on the alternate stack outlive a public function. A helper's names are
        // its own, inlined where it is called: what it set aside is nothing of the next function's. Nor
        // is what a refused SetAlt set aside: its error is that name's one.
        std::vector<std::string> gone;
        std::vector<std::string> carried;
        for (const auto& [name, info] : variables) {
            if (info.inAltstack && !tableOfHelper && setAsideWhereRefused.count(name) == 0) {
                LOG_DEBUG("Preserving altstack variable for public function: ", name);
                carried.push_back(name);
            } else {
                gone.push_back(name);
            }
        }
        for (const std::string& name : gone) variables.erase(name);
        for (const std::string& name : carried) findMutable(name)->carried = true;
        setAsideWhereRefused.clear();
    }
    // No if of an earlier function is open: nothing of the table is taken back any more.
    variables.forgetChanges();

    const SourceLocation location = getNodeLocation(node);
    for (const auto& parameter : node.parameters) {
        if (const auto array = parseFixedArrayType(parameter.type)) {
            declareArrayVariable(parameter.name, array->first, location, array->second,
                                 calculateElementStackSize(array->first));
        } else {
            declareVariable(parameter.name, parameter.type, location, nullptr);
        }
    }

    if (node.body) {
        // The loops around an if are those of its own function.
        const OwnLoopRun ownLoopRun(loopRun);
        const uint64_t outerTurns = std::exchange(loopTurns, 1);
        node.body->accept(*this);
        loopTurns = outerTurns;
    }
    // The helper's ifs have their branches now: what was said of it before took them as running on data.
    if (node.isPrivate()) scriptEnds.forgetAnswers();
    tableOfHelper = inPrivateFunction;

    currentFunction = savedFunction;
    inPrivateFunction = savedPrivate;
    inLibraryFunction = savedLibrary;
    deferredOwnershipParams = savedDeferred;
    currentHelper = savedHelper;
    currentPublic = savedPublic;
}

// ---------------------------------------------------------------------------------------------
// Statements

void PreAnalysisVisitor::visit(BlockNode& node) {
    auto& statements = node.statements;
    for (size_t i = 0; i < statements.size(); ++i) {
        StmtNode* statement = statements[i].get();
        if (statement == nullptr) continue;
        statement->accept(*this);
        // A loop one of whose turns ends the script was refused for it: the code after it never runs,
        // and that one error says so.
        if (std::exchange(loopEndedScript, false)) {
            refuseUnreachable(statements, i + 1, true);
            return;
        }
        // Asked once the statement is analysed, so that an if it decided counts as its kept branch. A
        // chain of helpers too deep to follow is refused already; what comes after it is not.
        if (i + 1 < statements.size() && alwaysEndsScript(statement) && !endsScriptUnknown) {
            refuseUnreachable(statements, i + 1);
            return;
        }
    }
}

void PreAnalysisVisitor::refuseUnreachable(const std::vector<std::unique_ptr<StmtNode>>& statements, size_t first,
                                           bool said) {
    // The code never runs, so it is not analysed: what it would read after what the script moved
    // before ending is no error of its own. The names it reads are still the author's uses of them.
    // A helper's body is refused where a call inlines it (code generation says so there): a helper
    // that nothing calls gives no code.
    bool reported = said || currentHelper != nullptr;
    for (size_t i = first; i < statements.size(); ++i) {
        const StmtNode* statement = statements[i].get();
        if (statement == nullptr) continue;
        if (!reported) {
            reportError(value_messages::kUnreachable, getNodeLocation(ast_source::statementPosition(*statement)));
            reported = true;
        }
        ast_walk::forEachNodeWhere(statement, [this](const ASTNode& part) {
            if (const auto* identifier = nodeAs<IdentifierNode>(&part)) {
                if (VariableInfo* info = findMutable(identifier->name)) info->read = true;
            }
            return true;
        });
    }
}

void PreAnalysisVisitor::visit(ExprStmtNode& node) {
    if (!node.expression) return;
    // The statement itself carries no position; its expression does.
    checkUnusedFunctionResult(node.expression.get(), getNodeLocation(*node.expression));
    node.expression->accept(*this);
}

void PreAnalysisVisitor::visit(VarDeclNode& node) {
    const uint64_t born = slotBornOf(node.initializer.get());
    // Asked before the value is read: reading it moves the parameters.
    const auto behind = parametersBehind(node.initializer.get());
    // A whole struct or array taken by a new name (`c: auto = s`) brings the constants its parts hold.
    const auto carried = constantsCarried("", node.initializer.get());
    // `auto` names a struct or array of the value's type, whose parts a list can fill later.
    std::string type = node.type;
    if (type == "auto") {
        const std::string whole = wholeValueType(node.initializer.get());
        if (!whole.empty()) type = whole;
    }
    // In a helper, the fields a brace or a whole struct fills with values computed from the parameters.
    auto fromParameters = fieldsFromParameters(type, node.initializer.get());
    declareVariable(node.name, type, getNodeLocation(node), node.initializer.get());
    if (VariableInfo* info = findMutable(node.name)) {
        info->slotBorn = born;
        info->unset = node.initializer == nullptr;
        if (behind && info->kind == VariableKind::StackVariable) {
            info->fromParameters = *behind;
            info->parametersRead = *behind;
            info->valueOverParameters = parameterValueKey(node.initializer.get());
        }
    }
    analyzeExpression(node.initializer.get());
    // The entries of a list that are constants make the fields they fill constants.
    if (nodeAs<BraceExprNode>(node.initializer.get()) != nullptr) {
        writePart(node.name, "", node.initializer.get());
    } else if (!carried.empty()) {
        applyWrite(node.name, "", carried);
    }
    if (VariableInfo* info = fromParameters.empty() ? nullptr : findMutable(node.name)) {
        info->partsFromParameters = std::move(fromParameters);
    }
}

void PreAnalysisVisitor::visit(ArrayDeclNode& node) {
    const SourceLocation location("", node.line, node.column, 1);
    uint32_t count = 0;
    bool countUnknown = false;
    if (node.initializer) {
        count = static_cast<uint32_t>(node.initializer->elements.size());
        // A written size is the array's: one the stack cannot hold, or a list of another length, is
        // refused as such (the list does not silently choose the size).
        if (node.size) {
            if (const auto size = writtenArraySize(node)) count = *size;
        }
    } else if (!node.size) {
        reportError("Array '" + node.name + "' must have size or initializer", location);
        return;
    } else {
        // The declared size when it is a constant; a size only known later is tracked as 10 elements.
        const auto size = evaluateIntegerConstant(node.size.get());
        if (size && *size >= 0 && *size <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
            count = static_cast<uint32_t>(*size);
        } else {
            count = 10;
            countUnknown = true;
        }
    }
    declareArrayVariable(node.name, node.elementType, location, count, calculateElementStackSize(node.elementType));
    if (VariableInfo* info = findMutable(node.name)) {
        if (countUnknown) info->elementCountKnown = false;
        info->unset = node.initializer == nullptr;
    }
    analyzeExpression(node.size.get());
    if (node.initializer) {
        node.initializer->accept(*this);
        writePart(node.name, "", node.initializer.get());
    }
}

std::optional<uint32_t> PreAnalysisVisitor::writtenArraySize(const ArrayDeclNode& node) {
    const auto* literal = numberLiteral(node.size.get());
    const auto size = evaluateIntegerConstant(node.size.get());
    if (!size && literal == nullptr) return std::nullopt;
    const bool structElements = structFields.count(node.elementType) != 0;
    const uint64_t leaves = structElements ? std::max<uint32_t>(1, calculateElementStackSize(node.elementType)) : 1;
    const uint64_t most = kav::SymbolTable::kMaxValues / leaves;
    // A literal past 64 bits has no value, and is past any bound.
    if (!size || *size < 0 || static_cast<uint64_t>(*size) > most) {
        if (size && *size < 0) return std::nullopt;
        const std::string text = size ? std::to_string(*size) : literal->value;
        reportError(kav::arrayTooLargeMessage(text, most, structElements ? node.elementType : std::string()),
                    getNodeLocation(*node.size), kav::arrayTooLargeHint());
        return std::nullopt;
    }
    const size_t given = node.initializer->elements.size();
    if (static_cast<uint64_t>(*size) != given) {
        reportError("array initialization list size mismatch: expected " + std::to_string(*size) + " elements, got " +
                        std::to_string(given) + " for array '" + node.name + "'",
                    getNodeLocation(node), "Initializer list size must match array size");
    }
    return static_cast<uint32_t>(*size);
}

bool PreAnalysisVisitor::assignsIntoSlots(const AssignNode& node) const {
    const auto part = constantPartOf(node.target.get());
    if (!part) return false;
    const std::string& root = part->root;
    const std::string& path = part->path;
    // Whether the target's slots are there depends on what code generation made of the target so far
    // (a first binding takes the value's slot); a target already known may copy. A plain name holding a
    // constant, or whose value was moved away, has no slot: it takes the value's.
    const VariableInfo* info = findVariable(root);
    if (info == nullptr || isContractMember(root) || isBuiltinObject(root)) return false;
    if (path.empty() && info->kind == VariableKind::LiteralValue) return false;
    // A helper's plain parameter still standing for its argument gives that argument up when written:
    // the value moves into its name.
    const bool composite = info->isArray() || structFields.count(info->type) != 0;
    if (path.empty() && helperOfParameter(root) != nullptr && !composite) return false;
    // A struct or array variable written whole from another value takes that value's slots leaf by leaf.
    const bool list =
        nodeAs<BraceExprNode>(node.value.get()) != nullptr || nodeAs<ArrayDefNode>(node.value.get()) != nullptr;
    if (path.empty() && composite && !list) return false;
    // A target whose value was moved away, or that never had one, has no slot: the value moves there.
    return info->holdsSlot(path);
}

bool PreAnalysisVisitor::takesCopy(const VariableInfo& info, const std::string& path) {
    // A part holding a constant has no slot unless a branch of an if on data may have given it one.
    if (info.knownParts.count(path) != 0 && info.slottedParts.count(path) == 0) return false;
    return info.holdsSlot(path);
}

std::optional<std::vector<std::string>> PreAnalysisVisitor::leavesWithoutSlot(const VariableInfo& info,
                                                                             const std::string& path) const {
    std::vector<std::string> out;
    const std::string type = partType(info, path);
    if (structFields.count(type) == 0 && !parseFixedArrayType(type)) return out;
    std::vector<std::string> leaves;
    leafPathsOf(type, path, leaves, kLeafLimit);
    if (leaves.size() > kLeafLimit) return std::nullopt;
    for (const std::string& leaf : leaves) {
        if (leaf != path && !takesCopy(info, leaf)) out.push_back(leaf.substr(path.size()));
    }
    return out;
}

void PreAnalysisVisitor::moveSourceLeaves(ExprNode* value, const std::vector<std::string>& suffixes) {
    const auto part = constantPartOf(value);
    if (!part || part->path.empty()) return;
    VariableInfo* info = findMutable(part->root);
    if (info == nullptr || info->kind != VariableKind::StackVariable) return;
    for (const std::string& suffix : suffixes) {
        const std::string leaf = part->path + suffix;
        if (info->knownParts.count(leaf) != 0) continue;
        keepCopiedSiblings(*info, leaf);
        info->readAway(leaf, false);
    }
}

void PreAnalysisVisitor::analyzeCopiedValue(ExprNode* value) {
    if (nodeAs<BraceExprNode>(value) != nullptr || nodeAs<ArrayDefNode>(value) != nullptr) {
        ast_walk::forEachChild(*value, [this](ASTNode& entry) { analyzeCopiedValue(static_cast<ExprNode*>(&entry)); });
        return;
    }
    const auto [root, path] = getFieldPathFromExpr(value);
    const bool part = !root.empty() ? !path.empty() : tracksIndexedPart(constantPartOf(value));
    copyRead = part;
    analyzeExpression(value);
    copyRead = false;
}

void PreAnalysisVisitor::analyzeValueInto(ExprNode* value, const std::string& root, const std::string& path) {
    const VariableInfo* info = findVariable(root);
    const auto* brace = nodeAs<BraceExprNode>(value);
    const auto* array = nodeAs<ArrayDefNode>(value);
    if (info != nullptr && (brace != nullptr || array != nullptr)) {
        const auto& entries = brace != nullptr ? brace->elements : array->elements;
        bool leaves = false;
        const std::vector<std::string> parts = entryPaths(*info, path, entries.size(), leaves);
        if (!parts.empty()) {
            for (size_t i = 0; i < parts.size(); ++i) analyzeValueInto(entries[i].get(), root, parts[i]);
            return;
        }
    }
    if (info != nullptr && !path.empty() && !takesCopy(*info, path)) {
        analyzeExpression(value);
        return;
    }
    // A whole struct or array written into a part is copied leaf by leaf where the part has slots; a
    // leaf of the value meant for one without (moved away, or holding a constant) moves there.
    std::optional<std::vector<std::string>> slotless = std::vector<std::string>{};
    if (info != nullptr && !path.empty()) slotless = leavesWithoutSlot(*info, path);
    if (!slotless) {
        analyzeExpression(value);
        return;
    }
    analyzeCopiedValue(value);
    moveSourceLeaves(value, *slotless);
}

void PreAnalysisVisitor::visit(AssignNode& node) {
    // Asked before the value is read: reading it moves the parameters.
    const auto read =
        nodeAs<IdentifierNode>(node.target.get()) != nullptr ? parametersBehind(node.value.get()) : std::nullopt;
    const std::string valueKey = read ? parameterValueKey(node.value.get()) : "";
    // A struct given a brace or a whole struct: each field holds what its value is computed from.
    const VariableInfo* target = nodeAs<IdentifierNode>(node.target.get()) != nullptr
                                     ? findVariable(nodeAs<IdentifierNode>(node.target.get())->name)
                                     : nullptr;
    auto fromParameters = target != nullptr ? fieldsFromParameters(target->type, node.value.get())
                                            : std::map<std::string, std::set<std::pair<std::string, std::string>>>{};
    auto behind = branchDeciders ? read : std::nullopt;
    if (behind) behind->insert(branchDeciders->begin(), branchDeciders->end());
    if (assignsIntoSlots(node)) {
        const auto part = constantPartOf(node.target.get());
        analyzeValueInto(node.value.get(), part->root, part->path);
    } else {
        analyzeExpression(node.value.get());
    }
    const auto [name, path] = getFieldPathFromExpr(node.target.get());
    if (name.empty()) {
        analyzeTargetIndexes(node.target.get());
        // xs[0] = v, ps[1].y = v: the part holds a new value.
        if (const auto part = constantPartOf(node.target.get())) {
            // An element outside its array is refused as a read of it is.
            if (elementOutside(*part, getNodeLocation(part->firstAccess != nullptr ? *part->firstAccess
                                                                                  : *node.target))) {
                return;
            }
            writePart(part->root, part->path, node.value.get());
            if (VariableInfo* info = findMutable(part->root)) info->lastUse = getNodeLocation(*node.target);
        }
        return;
    }
    const SourceLocation location = getNodeLocation(*node.target);
    if (nodeAs<IdentifierNode>(node.target.get()) != nullptr) {
        // A list written whole: the constants it holds are read from the values before the write.
        const bool list =
            nodeAs<BraceExprNode>(node.value.get()) != nullptr || nodeAs<ArrayDefNode>(node.value.get()) != nullptr;
        std::vector<std::pair<std::string, std::string>> constants;
        if (const VariableInfo* before = list ? findVariable(name) : nullptr) {
            constants = constantsWritten(*before, "", node.value.get());
        } else if (!list) {
            // A whole struct or array (`c = s`) brings the constants its parts hold.
            constants = constantsCarried("", node.value.get());
        }
        // A then-branch's name written after its if goes on as the record it had there.
        if (findVariable(name) == nullptr && !restoreKeptName(name)) {
            const std::string whole = list ? "" : wholeValueType(node.value.get());
            declareVariable(name, whole.empty() ? "auto" : whole, location, node.value.get());
            // A first binding gets a slot of its own, whatever its value.
            if (VariableInfo* info = findMutable(name)) info->slotBorn = ++slotClock;
            LOG_DEBUG("Auto-declared variable in assignment: ", name);
        } else {
            // A helper's struct parameter given a brace of its own fields in order (`c = {c.m, c.v}`)
            // still holds its call's values, constants included.
            const bool ownFields = helperOfParameter(name) != nullptr && bracesOwnFields(name, node.value.get());
            if (staysCompileTime(node.value.get())) {
                reassignVariable(name, location);
                holdCompileTime(name, node.value.get());
            } else {
                trackOnStack(name);
                reassignVariable(name, location);
            }
            if (VariableInfo* info = ownFields ? findMutable(name) : nullptr) info->ownValue = false;
            if (VariableInfo* info = findMutable(name)) info->partsFromParameters = std::move(fromParameters);
        }
        if (list || !constants.empty()) applyWrite(name, "", constants);
        if (VariableInfo* info = findMutable(name); info != nullptr && behind && info->kind == VariableKind::StackVariable) {
            info->fromParameters = *behind;
        }
        VariableInfo* written = findMutable(name);
        if (written != nullptr && read && written->kind == VariableKind::StackVariable) {
            written->parametersRead = *read;
            written->valueOverParameters = valueKey;
        }
        return;
    }
    // A field written holds a new value, whatever happened to the one before.
    VariableInfo* info = trackedStackVariable(name, location, "Writing non-stack field", name + "." + path);
    if (info == nullptr) return;
    writePart(name, path, node.value.get());
    if ((info = findMutable(name)) != nullptr) info->lastUse = location;
    LOG_DEBUG("Writing field: ", name, ".", path);
}

std::map<std::string, std::set<std::pair<std::string, std::string>>> PreAnalysisVisitor::fieldsFromParameters(
    const std::string& type, const ExprNode* value) const {
    std::map<std::string, std::set<std::pair<std::string, std::string>>> parts;
    if (currentHelper == nullptr || value == nullptr) return parts;
    const auto fields = structFields.find(type);
    if (fields == structFields.end()) return parts;
    if (const auto* brace = nodeAs<BraceExprNode>(value)) {
        // A brace fills the leaves in order, those of a nested struct too.
        std::vector<std::string> leaves;
        leafPathsOf(type, "", leaves, brace->elements.size());
        if (leaves.size() != brace->elements.size()) return parts;
        for (size_t i = 0; i < brace->elements.size(); ++i) {
            if (const auto behind = parametersBehind(brace->elements[i].get())) parts[leaves[i]] = *behind;
        }
        return parts;
    }
    // A whole struct of the type (`p = tw`, `c: auto = s`): its fields bring what they are computed from.
    if (wholeValueType(value) != type) return parts;
    const auto source = constantPartOf(const_cast<ExprNode*>(value));
    const VariableInfo* info = source ? findVariable(source->root) : nullptr;
    if (info == nullptr) return parts;
    if (helperOfParameter(source->root) != nullptr) {
        // A leaf the body wrote or moved holds no longer what the call bound.
        std::vector<std::string> leaves;
        leafPathsOf(type, "", leaves, kLeafLimit);
        for (const std::string& leaf : leaves) {
            const std::string path = qel::part_path::join(source->path, leaf);
            if (info->untouched(path)) parts[leaf] = {{source->root, path}};
        }
        return parts;
    }
    for (const auto& [path, behind] : info->partsFromParameters) {
        if (!qel::part_path::isInside(path, source->path)) continue;
        std::string inner = path.substr(source->path.size());
        if (!inner.empty() && inner[0] == '.') inner.erase(0, 1);
        parts[inner] = behind;
    }
    return parts;
}

bool PreAnalysisVisitor::bracesOwnFields(const std::string& name, const ExprNode* value) const {
    const auto* brace = nodeAs<BraceExprNode>(value);
    const VariableInfo* info = findVariable(name);
    if (brace == nullptr || info == nullptr) return false;
    const auto fields = structFields.find(info->type);
    if (fields == structFields.end() || fields->second.size() != brace->elements.size()) return false;
    for (size_t i = 0; i < brace->elements.size(); ++i) {
        const auto [root, path] = getFieldPathFromExpr(brace->elements[i].get());
        if (root != name || path != fields->second[i].first) return false;
    }
    return true;
}

void PreAnalysisVisitor::analyzeTargetIndexes(ExprNode* target) {
    // a[i] = v and ps[k].x = v read i and k, though they write no variable the analysis tracks.
    while (target != nullptr) {
        if (auto* field = nodeAs<FieldAccessNode>(target)) {
            target = field->object.get();
        } else if (auto* index = nodeAs<IndexAccessNode>(target)) {
            analyzeExpression(index->index.get());
            target = index->base.get();
        } else {
            return;
        }
    }
}

void PreAnalysisVisitor::visit(DestructureAssignNode& node) {
    LOG_DEBUG("Analyzing destructure assignment with ", node.targets.size(), " targets");
    // Code generation refuses a binding of the wrong count, at its first run: the call moves nothing
    // here, so a loop's later turn does not report its arguments as moved instead.
    if (singleValues && singleValues->unpackCountWrong(node)) {
        ast_walk::forEachNodeWhere(static_cast<const ASTNode*>(node.value.get()), [this](const ASTNode& part) {
            if (const auto* identifier = nodeAs<IdentifierNode>(&part)) {
                if (VariableInfo* info = findMutable(identifier->name)) info->read = true;
            }
            return true;
        });
    } else {
        analyzeExpression(node.value.get());
    }
    const SourceLocation location = getNodeLocation(node);
    for (const std::string& target : node.targets) {
        if (findVariable(target) != nullptr || restoreKeptName(target)) {
            LOG_DEBUG("Reassigning existing variable in destructure: ", target);
            trackOnStack(target);
            reassignVariable(target, location);
        } else {
            LOG_DEBUG("Declaring new variable in destructure: ", target);
            declareVariable(target, "auto", location, node.value.get());
            if (VariableInfo* info = findMutable(target)) info->slotBorn = ++slotClock;
        }
    }
}

void PreAnalysisVisitor::visit(ReturnNode& node) {
    if (node.isReturnValue && !lowercaseReturnTakesNames(node)) return;
    if (!node.expression) return;
    if (node.isReturnValue) {
        analyzeExpressionForValueReturn(node.expression.get());
    } else {
        node.expression->accept(*this);
    }
}

bool PreAnalysisVisitor::lowercaseReturnTakesNames(const ReturnNode& node) {
    const SourceLocation at = getNodeLocation(node);
    const auto* list = nodeAs<BraceExprNode>(node.expression.get());
    if (nodeAs<IdentifierNode>(node.expression.get()) == nullptr && list == nullptr) {
        reportError(value_messages::kReturnNotNames, at, value_messages::kReturnNotNamesHint);
        return false;
    }
    std::vector<const ExprNode*> entries;
    if (list == nullptr) entries.push_back(node.expression.get());
    if (list != nullptr) {
        for (const auto& element : list->elements) entries.push_back(element.get());
    }
    std::vector<const IdentifierNode*> names;
    for (const ExprNode* entry : entries) {
        const auto* name = nodeAs<IdentifierNode>(entry);
        if (name == nullptr) {
            reportError(value_messages::kReturnListNotNames, at, value_messages::kReturnListNotNamesHint);
            return false;
        }
        names.push_back(name);
    }
    // A struct or array has a slot per part and none of its own: there is no one value to keep.
    bool whole = false;
    for (const IdentifierNode* name : names) {
        const VariableInfo* info = findVariable(name->name);
        if (info == nullptr) continue;
        // A uint64 array is one value.
        const bool array = info->isArray() && info->type.rfind("uint64", 0) != 0;
        if (!array && structFields.count(info->type) == 0) continue;
        reportError(std::string(array ? "array '" : "struct '") + name->name +
                        "' is not one value: lowercase 'return' keeps names of single values",
                    getNodeLocation(*name),
                    std::string("Read its ") + (array ? "elements" : "fields") +
                        " into names and return those (e.g. `return {a, b}`)");
        whole = true;
    }
    return !whole;
}

// ---------------------------------------------------------------------------------------------
// Conditionals and loops

bool PreAnalysisVisitor::alwaysEndsScript(const StmtNode* statement) {
    endsScriptUnknown = false;
    try {
        return scriptEnds.endsScript(statement);
    } catch (const ScriptEndDecision::TooDeep& tooDeep) {
        endsScriptUnknown = true;
        // The chain is refused once; counting the branch as ending keeps its reads from being
        // reported again as reads after the if.
        if (helperChainTooDeep) return true;
        helperChainTooDeep = true;
        const std::string message = "private function calls nested too deeply";
        errors.push_back(message);
        hasErrors = true;
        ErrorManager::getInstance().semanticError(message, getNodeLocation(tooDeep.call),
                                                  "Private functions are inlined where they are called; shorten the "
                                                  "chain of calls or the nesting inside the functions");
        LOG_ERROR("Pre-analysis error: ", message);
        return true;
    }
}

IfRun PreAnalysisVisitor::decideIf(IfNode& node) {
    std::vector<ExprNode*> valued;
    const IfRun run = IfDecision::decide(node.condition.get(), [&](const ExprNode& leaf) -> std::optional<long long> {
        valued.push_back(const_cast<ExprNode*>(&leaf));
        // What the name holds now: a loop variable its iteration's value, unless the body gave it another.
        return numberOfKey(constantOf(&leaf));
    });
    node.runs[loopRun] = run;
    if (run == IfRun::OnData) return run;
    // Reading a constant moves nothing; the names read still count as used.
    for (ExprNode* leaf : valued) analyzeExpression(leaf);
    LOG_DEBUG("If decided while compiling: only its ", run == IfRun::Then ? "then" : "else", "-branch runs");
    return run;
}

std::optional<std::set<std::pair<std::string, std::string>>> PreAnalysisVisitor::parametersDeciding(
    const ExprNode* condition) const {
    if (currentHelper == nullptr || condition == nullptr) return std::nullopt;
    std::set<std::pair<std::string, std::string>> parameters;
    bool other = false;
    ast_walk::forEachNodeWhere(static_cast<const ASTNode*>(condition), [&](const ASTNode& part) {
        if (other || nodeAs<OpNode>(&part) != nullptr) return !other;
        if (nodeAs<LiteralNode>(&part) != nullptr) return false;
        const auto [name, path] = getFieldPathFromExpr(exprOf(&part));
        const VariableInfo* info = name.empty() ? nullptr : findVariable(name);
        if (info == nullptr) {
            other = true;
        } else if (helperOfParameter(name) != nullptr) {
            parameters.emplace(name, path);
        } else if (!info->fromParameters.empty()) {
            parameters.insert(info->fromParameters.begin(), info->fromParameters.end());
        } else if (info->kind != VariableKind::LiteralValue && (path.empty() || info->knownParts.count(path) == 0)) {
            other = true;
        }
        return false;
    });
    if (other || parameters.empty()) return std::nullopt;
    return parameters;
}

void PreAnalysisVisitor::keepValuesOfOnePath(const TableView& snapshot, const TableView& thenTable,
                                             const TableView& elseTable,
                                             const std::set<std::pair<std::string, std::string>>& deciding,
                                             int32_t line) {
    for (const std::string& name : snapshot.changedNames()) {
        const VariableInfo* inThen = thenTable.find(name);
        const VariableInfo* inElse = elseTable.find(name);
        const VariableInfo* before = snapshot.find(name);
        const VariableInfo* merged = findVariable(name);
        if (inThen == nullptr || inElse == nullptr || merged == nullptr || before == nullptr ||
            merged->kind != VariableKind::StackVariable || merged->isArray()) {
            continue;
        }
        if (structFields.count(merged->type) != 0) {
            keepFieldsOfOnePath(name, *before, *inThen, *inElse, deciding, line);
            continue;
        }
        const auto holds = [](const VariableInfo& info) {
            return info.kind != VariableKind::StackVariable || info.holdsSlot("");
        };
        // Only a value moved before the if that one branch gives a new one: a value moved on one path
        // is the usual fault of a later read.
        const bool thenHolds = holds(*inThen);
        if (holds(*before) || thenHolds == holds(*inElse)) continue;
        VariableInfo kept = thenHolds ? *inThen : *inElse;
        kept.keptOnePathBy = deciding;
        kept.keptOnePathAt = line;
        variables.set(name, std::move(kept));
        LOG_DEBUG("Value of '", name, "' kept on one path of an if its helper's calls may decide");
    }
}

void PreAnalysisVisitor::keepFieldsOfOnePath(const std::string& name, const VariableInfo& before,
                                             const VariableInfo& inThen, const VariableInfo& inElse,
                                             const std::set<std::pair<std::string, std::string>>& deciding,
                                             int32_t line) {
    std::set<std::string> paths;
    for (const auto& field : inThen.fieldStates) paths.insert(field.first);
    for (const auto& field : inElse.fieldStates) paths.insert(field.first);
    for (const std::string& path : paths) {
        // A field moved before the if that one branch gives a value again, as the single-value case.
        if (path.find('[') != std::string::npos || before.holdsSlot(path) || before.knownParts.count(path) != 0 ||
            inThen.holdsSlot(path) == inElse.holdsSlot(path)) {
            continue;
        }
        VariableInfo* merged = findMutable(name);
        merged->fieldStates[path] = VariableState::Available;
        merged->partsKeptOnePath[path] = {deciding, line};
        LOG_DEBUG("Field '", name, ".", path, "' kept on one path of an if its helper's calls may decide");
    }
}

void PreAnalysisVisitor::noteOnePathRead(const std::string& name, const SourceLocation& location,
                                         const std::string& path) {
    VariableInfo* info = findMutable(name);
    if (info == nullptr) return;
    const auto fault = [&](const std::string& shown, const std::set<std::pair<std::string, std::string>>& deciding,
                           int32_t line) {
        const std::string message = "'" + shown + (givingBack ? "' is given back" : "' is read") +
                                    " on one path only: only one branch of the if at line " + std::to_string(line) +
                                    " gives it a value, and a call decides that if with data";
        for (const auto& [parameter, part] : deciding) addParameterFault(parameter, part, message, location);
    };
    if (path.empty() && !info->keptOnePathBy.empty()) {
        fault(name, info->keptOnePathBy, info->keptOnePathAt);
        info->keptOnePathBy.clear();
    }
    for (auto it = info->partsKeptOnePath.begin(); it != info->partsKeptOnePath.end();) {
        if (!path.empty() && !qel::part_path::isAtOrInside(it->first, path) &&
            !qel::part_path::isAtOrInside(path, it->first)) {
            ++it;
            continue;
        }
        fault(partText(name, it->first), it->second.first, it->second.second);
        it = info->partsKeptOnePath.erase(it);
    }
}

void PreAnalysisVisitor::visit(IfNode& node) {
    LOG_INFO("Analyzing if statement");
    // A decided if is its kept branch, run as plain statements: the other branch never runs.
    const IfRun decided = decideIf(node);
    if (decided != IfRun::OnData) {
        const OpenMark open(*this);
        const size_t mark = variables.mark();
        const size_t outMark = outOfScope.mark();
        if (StmtNode* kept = IfDecision::kept(node, decided)) kept->accept(*this);
        const VariableChanges keptChanges = variables.changesSince(mark);
        const TableView snapshot(variables, {{&keptChanges, false}});
        const TableView keptTable(variables, {{&keptChanges, true}});
        noteValuesAfterBranches(node, snapshot, keptTable, keptTable, true);
        endBranchScopes(snapshot, {&keptTable}, {&keptTable}, std::nullopt, outMark);
        return;
    }
    // Asked before the condition moves what it reads.
    const auto deciding = parametersDeciding(node.condition.get());
    if (node.condition) analyzeConditionalExpression(node.condition.get());

    const bool savedInIfElse = inIfElseBlock;
    inIfElseBlock = true;
    const auto savedDeciders = branchDeciders;
    if (!deciding) {
        branchDeciders.reset();
    } else if (branchDeciders) {
        branchDeciders->insert(deciding->begin(), deciding->end());
    }
    const OpenMark open(*this);
    const size_t mark = variables.mark();
    const size_t outMark = outOfScope.mark();
    const uint64_t clockBefore = slotClock;

    if (node.thenBranch) node.thenBranch->accept(*this);
    const VariableChanges thenChanges = takeVariableChanges(mark);
    auto thenOut = takeOutOfScopeChanges(outMark);

    // The else-branch starts from the table as it was before the if.
    if (node.elseBranch) node.elseBranch->accept(*this);
    const VariableChanges elseChanges = takeVariableChanges(mark);
    auto elseOut = takeOutOfScopeChanges(outMark);
    // The tables before the if and at the end of each branch, read through what the branches changed.
    const TableView snapshot(variables, {{&thenChanges, false}, {&elseChanges, false}});
    const TableView thenTable(variables, {{&thenChanges, true}, {&elseChanges, false}});
    const TableView elseTable(variables, {{&elseChanges, true}, {&thenChanges, false}});

    inIfElseBlock = savedInIfElse;
    branchDeciders = savedDeciders;
    // A branch that always ends the script consumes, moves and writes nothing for the code after the
    // if: that code goes on from the other branch alone, as the script does.
    const bool thenEnds = alwaysEndsScript(node.thenBranch.get());
    const bool elseEnds = node.elseBranch != nullptr && alwaysEndsScript(node.elseBranch.get());
    // The names gone out of scope in the branches: those of the branch the table follows as they were,
    // then the other branch's that it does not have.
    const bool fromElse = thenEnds && !elseEnds;
    mergeOutOfScope(fromElse ? elseOut : thenOut, fromElse ? thenOut : elseOut);
    if (thenEnds != elseEnds) {
        goOnFromBranch(thenEnds ? elseTable : thenTable, thenEnds ? thenTable : elseTable);
    } else {
        mergeBranchStates(thenTable, elseTable);
        // A variable the branches leave two different compile-time values has a slot on both paths
        // (written in place, or given one at the branch's end) holding one or the other: after the if
        // it is a stack value, whatever it started as. So has one that a branch gave a constant and
        // the other a stack value (the merge takes the stack value's state).
        for (const std::string& name : snapshot.changedNames()) {
            const VariableInfo* found = findVariable(name);
            const VariableInfo* other = elseTable.find(name);
            if (found == nullptr || snapshot.count(name) == 0 || found->kind != VariableKind::LiteralValue ||
                other == nullptr || other->kind != VariableKind::LiteralValue || other->knownValue == found->knownValue) {
                continue;
            }
            VariableInfo& merged = *findMutable(name);
            merged.kind = VariableKind::StackVariable;
            merged.state = VariableState::Available;
            merged.knownValue.clear();
            LOG_DEBUG("Variable '", name, "' given different compile-time values by the branches is on the stack");
        }
        // The merge keeps the then-branch's record where both paths leave a variable available: a write in
        // the else branch alone would look like no write at all to an if around this one, whose branch
        // then would not keep the slot it got here.
        const TableView merged(variables, {});
        for (const std::string& name : snapshot.changedNames()) {
            const VariableInfo* before = snapshot.find(name);
            if (before == nullptr || variables.count(name) == 0 || changedIn(merged, name, *before) ||
                !changedIn(elseTable, name, *before)) {
                continue;
            }
            findMutable(name)->lastUse = elseTable.find(name)->lastUse;
        }
        if (deciding) keepValuesOfOnePath(snapshot, thenTable, elseTable, *deciding, getNodeLocation(node).line);
    }

    noteValuesAfterBranches(node, snapshot, thenTable, elseTable, false);
    std::vector<const TableView*> going;
    if (!thenEnds || elseEnds) going.push_back(&thenTable);
    if (!elseEnds || thenEnds) going.push_back(&elseTable);
    endBranchScopes(snapshot, going, {&thenTable, &elseTable},
                    thenEnds != elseEnds ? std::optional<uint64_t>(clockBefore) : std::nullopt, outMark);
}

void PreAnalysisVisitor::noteValuesAfterBranches(IfNode& node, const TableView& snapshot,
                                                 const TableView& thenTable, const TableView& elseTable,
                                                 bool decided) {
    // A variable that a branch moved or wrote and that is not available after the if may still have a
    // slot at the end of one branch (written in place, or an old slot a copy left) and none at the end
    // of the other; nothing after the if reads it, so each branch drops it (in a loop, the names of
    // every iteration count).
    // A decided run drops nothing at its branch's end: its kept block is plain statements.
    // Only a name the if changed can differ in a branch.
    // An array some elements of which were read away still holds the others, which code after the if
    // may read: it is there as much as an available variable.
    const auto there = [](const VariableInfo& info) {
        if (info.state == VariableState::Available) return true;
        if (!info.isArray() || !info.elementCountKnown || info.state != VariableState::Used ||
            info.wholeMove != VariableState::Available) {
            return false;
        }
        // Counted from what was read away, not element by element: a declared size costs nothing.
        std::set<uint32_t> gone = info.consumedElements;
        for (const auto& [path, state] : info.fieldStates) {
            if (state == VariableState::Available || path.size() < 3 || path.front() != '[' || path.back() != ']' ||
                path.find('[', 1) != std::string::npos) {
                continue;
            }
            const auto element = qel::strings::readDecimalPrefix(path.substr(1, path.size() - 2));
            if (element && !element->negative && element->magnitude < info.elementCount) {
                gone.insert(static_cast<uint32_t>(element->magnitude));
            }
        }
        return gone.size() < info.elementCount;
    };
    for (const std::string& name : snapshot.changedNames()) {
        const VariableInfo* beforeIf = snapshot.find(name);
        if (beforeIf == nullptr) continue;
        const VariableInfo& before = *beforeIf;
        const VariableInfo* after = findVariable(name);
        if (decided || after == nullptr || after->kind != VariableKind::StackVariable || there(*after) ||
            !(changedIn(thenTable, name, before) || changedIn(elseTable, name, before))) {
            continue;
        }
        auto& dead = node.deadAfterBranches;
        if (std::find(dead.begin(), dead.end(), name) == dead.end()) dead.push_back(name);
        auto& live = node.liveAfterBranches;
        live.erase(std::remove(live.begin(), live.end(), name), live.end());
    }
    // One that a branch gave a value and that stays readable keeps the slot it got there (in a loop,
    // only when no iteration finds it dead).
    for (const std::string& name : snapshot.changedNames()) {
        const VariableInfo* beforeIf = snapshot.find(name);
        if (beforeIf == nullptr) continue;
        const VariableInfo& before = *beforeIf;
        const VariableInfo* after = findVariable(name);
        if (after == nullptr || after->kind != VariableKind::StackVariable || !there(*after) ||
            !(changedIn(thenTable, name, before) || changedIn(elseTable, name, before))) {
            continue;
        }
        const auto& dead = node.deadAfterBranches;
        auto& live = node.liveAfterBranches;
        if (std::find(dead.begin(), dead.end(), name) == dead.end() &&
            std::find(live.begin(), live.end(), name) == live.end()) {
            live.push_back(name);
        }
    }
}

void PreAnalysisVisitor::analyzeConditionalExpression(ExprNode* condition) {
    // A whole struct or array, as the condition or an operand in it, is refused where it stands; the
    // condition then moves nothing, so the branches' reads of its parts are no faults of their own.
    if (refuseWholeOperand(condition)) return;
    if (auto* identifier = nodeAs<IdentifierNode>(condition)) {
        if (isContractMember(identifier->name) || isBuiltinObject(identifier->name)) {
            LOG_DEBUG("Using contract member/builtin object in if condition (no ownership check): ", identifier->name);
            return;
        }
        LOG_DEBUG("If condition consumes variable: ", identifier->name);
        consumeVariable(identifier->name, getNodeLocation(*identifier));
        return;
    }
    analyzeExpression(condition);
}

std::optional<std::vector<int64_t>> PreAnalysisVisitor::loopValues(ForNode& node) {
    const SourceLocation loopLocation = getNodeLocation(node);
    if (!node.iterable) {
        reportError("for loop missing iterable expression", loopLocation);
        return std::nullopt;
    }
    auto* call = nodeAs<CallNode>(node.iterable.get());
    if (call == nullptr || call->name != "Range") {
        reportError("Only Range(...) is supported in for loops for now", getNodeLocation(*node.iterable));
        return std::nullopt;
    }
    if (call->arguments.empty() || call->arguments.size() > 3) {
        reportError("range() expects 1 to 3 arguments", getNodeLocation(*call));
        return std::nullopt;
    }
    std::vector<int64_t> bounds;
    for (const auto& argument : call->arguments) {
        const auto value = evaluateIntegerConstant(argument.get());
        if (!value) {
            reportError("range() arguments must be compile-time integer constants",
                        argument ? getNodeLocation(*argument) : getNodeLocation(*call));
            return std::nullopt;
        }
        bounds.push_back(*value);
    }
    const int64_t start = bounds.size() == 1 ? 0 : bounds[0];
    const int64_t end = bounds.size() == 1 ? bounds[0] : bounds[1];
    const int64_t step = bounds.size() == 3 ? bounds[2] : 1;
    if (step == 0) {
        reportError("range() step cannot be zero", loopLocation);
        return std::nullopt;
    }
    const uint64_t count = rangeCount(start, end, step);
    if (count > kMaxLoopIterations) {
        reportError("range() produces too many iterations (" + std::to_string(count) + ")", loopLocation);
        return std::nullopt;
    }
    std::vector<int64_t> values;
    values.reserve(static_cast<size_t>(count));
    int64_t value = start;
    for (uint64_t i = 0; i < count; ++i) {
        values.push_back(value);
        // The value after the last one may lie beyond the 64-bit range; it is never needed.
        if (i + 1 < count) value += step;
    }
    return values;
}

void PreAnalysisVisitor::visit(ForNode& node) {
    LOG_INFO("Analyzing for loop");
    auto values = loopValues(node);
    if (!values) return;

    node.hasIterationValues = !values->empty();
    node.iterationValues = std::move(*values);
    node.targetType = "int";
    if (node.iterationValues.empty()) return;

    const SourceLocation location = getNodeLocation(node);
    const bool existedBefore = findVariable(node.target) != nullptr;
    const auto previous = loopConstants.find(node.target);
    const bool hadConstant = previous != loopConstants.end();
    const int64_t savedConstant = hadConstant ? previous->second : 0;

    // Past the bound on unrolled bodies code generation refuses the loop before it unrolls anything, and
    // a dead helper is never unrolled: one turn is analysed, never the hundred million the ranges ask.
    const uint64_t turns = node.iterationValues.size();
    const bool pastBound = turns > kMaxUnrolledIterations / loopTurns;
    const uint64_t outerTurns = loopTurns;
    loopTurns = pastBound ? kMaxUnrolledIterations + 1 : loopTurns * turns;
    bool first = true;
    for (const int64_t value : node.iterationValues) {
        if (pastBound && !first) break;
        loopConstants[node.target] = value;
        if (existedBefore || !first) {
            // Each turn binds its number afresh: a Delete of the variable in an earlier turn (or of the
            // constant the name held before the loop) took away that value only.
            const VariableInfo* before = findVariable(node.target);
            const bool deleted = before != nullptr && before->constantDeleted;
            // A name that held a stack value (one an if left different on its paths, or a variable the
            // loop takes over) holds the turn's number from here on, as an assignment of it would.
            const bool onStack = before != nullptr && before->kind == VariableKind::StackVariable;
            reassignVariable(node.target, location);
            if (deleted || onStack) {
                const LiteralNode turnValue(kav::BytecodeType::Number, std::to_string(value), node.line, node.column);
                holdCompileTime(node.target, &turnValue);
            }
        } else {
            // The next run of an enclosing loop meets this loop again after the if around it put its
            // variable out of scope: the loop binds its variable afresh, it declares nothing in a body.
            if (const auto out = outOfScope.find(node.target);
                out != outOfScope.end() && metAgainInLoop(out->second.info.declaredAt, location)) {
                outOfScope.erase(node.target);
            }
            const LiteralNode initial(kav::BytecodeType::Number, std::to_string(value), node.line, node.column);
            declareVariable(node.target, "int", location, &initial);
        }
        // Code generation binds each value in turn; after the loop the variable holds the last one.
        if (VariableInfo* target = findMutable(node.target); target && target->kind == VariableKind::LiteralValue) {
            target->knownValue = numberKey(value);
        }
        first = false;
        ++loopBodyDepth;
        bool ended = false;
        {
            const LoopRunLevel run(loopRun, value);
            if (node.body) node.body->accept(*this);
            ended = value != node.iterationValues.back() && alwaysEndsScript(node.body.get()) && !endsScriptUnknown;
        }
        --loopBodyDepth;
        // The iterations after one that ends the script never run (in a helper, refused where a call
        // inlines it).
        if (ended) {
            loopEndedScript = true;
            if (currentHelper == nullptr) {
                reportError(value_messages::kUnreachable, location,
                            value_messages::unreachableLoopHint(node.target, value, value == node.iterationValues.front()));
            }
            break;
        }
    }

    loopTurns = outerTurns;
    if (hadConstant) {
        loopConstants[node.target] = savedConstant;
    } else {
        loopConstants.erase(node.target);
    }
}

// ---------------------------------------------------------------------------------------------
// Expressions

void PreAnalysisVisitor::analyzeExpression(ExprNode* expression) {
    if (expression) expression->accept(*this);
}

void PreAnalysisVisitor::visit(IdentifierNode& node) { useVariable(node.name, getNodeLocation(node)); }

void PreAnalysisVisitor::visit(LiteralNode&) {}

void PreAnalysisVisitor::visit(BraceExprNode& node) { ast_walk::visitChildren(node, *this); }

void PreAnalysisVisitor::visit(ArrayDefNode& node) { ast_walk::visitChildren(node, *this); }

void PreAnalysisVisitor::visit(OpNode& node) { ast_walk::visitChildren(node, *this); }

bool PreAnalysisVisitor::tracksIndexedPart(const std::optional<PartPath>& part) const {
    if (!part || part->path.find('[') == std::string::npos) return false;
    const VariableInfo* info = findVariable(part->root);
    return info != nullptr && info->kind == VariableKind::StackVariable && !isContractMember(part->root) &&
           !isBuiltinObject(part->root);
}

void PreAnalysisVisitor::visit(FieldAccessNode& node) {
    const auto [name, path] = getFieldPathFromExpr(&node);
    if (!name.empty()) {
        useField(name, path, getNodeLocation(node));
        return;
    }
    const auto part = constantPartOf(&node);
    if (tracksIndexedPart(part)) {
        readPart(*part, node);
        return;
    }
    if (runTimeReadsInside.count(&node) == 0) refuseRunTimeReadOfConsumedPart(node, false);
    // ps[0].x, f().x: whatever the object reads is read here.
    ExprNode* object = node.object.get();
    while (auto* inner = nodeAs<FieldAccessNode>(object)) object = inner->object.get();
    analyzeExpression(object);
}

void PreAnalysisVisitor::visit(IndexAccessNode& node) {
    const auto part = constantPartOf(&node);
    if (tracksIndexedPart(part)) {
        readPart(*part, node);
        return;
    }
    if (runTimeReadsInside.count(&node) == 0) refuseRunTimeReadOfConsumedPart(node, false);
    analyzeExpression(node.index.get());
    if (!node.base) return;
    const std::string array = getVariableFromExpr(node.base.get());
    VariableInfo* info = array.empty() ? nullptr : findMutable(array);
    if (const auto [root, path] = getFieldPathFromExpr(node.base.get()); !root.empty() && !path.empty()) {
        // An element of an array field chosen by an index that is no constant (or lies outside it) is
        // refused by code generation, which names the index: the field stays where it is.
        if (VariableInfo* owner = trackedStackVariable(root, getNodeLocation(*node.base), "Indexing non-stack field",
                                                       root + "." + path)) {
            owner->read = true;
        }
        return;
    }
    if (info != nullptr && info->isArray()) {
        const ElementLookup index = constantElement(array, node);
        if (index.element) {
            useArrayElement(array, *index.element, getNodeLocation(node),
                            info->knownParts.count("[" + std::to_string(*index.element) + "]") != 0);
        } else if (!index.outside) {
            LOG_WARNING("Failed to calculate array index for access, skipping ownership check");
            // Chosen at run time, an element is still read from this array.
            info->read = true;
        }
        return;
    }
    node.base->accept(*this);
}

// ---------------------------------------------------------------------------------------------
// Calls

bool PreAnalysisVisitor::checkAltstackOperationAllowed(const std::string& name, const SourceLocation& location) {
    if (!isAltstackOperation(name) || allowSubscopeAltstack || !isInSubscope()) return true;
    const char* context = inIfElseBlock ? "if/else block" : "private function";
    const std::string message = "Altstack operation '" + name + "' is not allowed in " + context +
                                ". Use --allow-subscope-altstack or --asa to enable this feature.";
    reportError(message, location);
    LOG_ERROR("Altstack operation check failed: ", message);
    return false;
}

void PreAnalysisVisitor::validateRangeCall(CallNode& call) {
    if (call.arguments.empty() || call.arguments.size() > 3) {
        reportError("range() expects between 1 and 3 integer literal arguments", getNodeLocation(call));
        return;
    }
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        ExprNode* argument = call.arguments[i].get();
        if (argument == nullptr) continue;
        argument->accept(*this);
        if (numberLiteral(argument) == nullptr) {
            reportError("range() currently supports only integer literal arguments", getNodeLocation(*argument));
            continue;
        }
        if (i == 2) {
            const auto step = evaluateIntegerConstant(argument);
            if (!step) {
                reportError("range() step argument must be a valid integer literal", getNodeLocation(*argument));
            } else if (*step == 0) {
                reportError("range() step argument must not be zero", getNodeLocation(*argument));
            }
        }
    }
}

void PreAnalysisVisitor::consumeArguments(const std::vector<std::unique_ptr<ExprNode>>& arguments) {
    for (const auto& argument : arguments) {
        if (!argument) continue;
        const auto [name, path] = getFieldPathFromExpr(argument.get());
        if (name.empty()) continue;
        if (path.empty()) {
            consumeVariable(name, getNodeLocation(*argument));
        } else {
            consumeField(name, path, getNodeLocation(*argument));
        }
    }
}

void PreAnalysisVisitor::visit(CallNode& node) {
    const SourceLocation location = getNodeLocation(node);
    const bool altstackAllowed = checkAltstackOperationAllowed(node.name, location);

    if (node.isRange || node.name == "Range") {
        validateRangeCall(node);
        return;
    }

    if (node.arguments.size() == 1 && node.arguments[0] != nullptr) {
        ExprNode* argument = node.arguments[0].get();
        if (node.name == "SetAlt") {
            const std::string name = getVariableFromExpr(argument);
            if (name.empty()) return;
            VariableInfo* info = findMutable(name);
            if (info == nullptr) {
                reportUndeclared("variable", name, location);
            } else if (info->kind == VariableKind::StackVariable && info->state == VariableState::Consumed) {
                reportError("Variable '" + name + "' has been consumed and cannot be moved to altstack", location);
            } else {
                info->inAltstack = true;
                if (!altstackAllowed) setAsideWhereRefused.insert(name);
                LOG_DEBUG("Variable '", name, "' moved to altstack");
            }
            return;
        }
        if (node.name == "SetMain") {
            // A field or element brought back holds a value again, as if written: a read of it while it
            // was set aside is refused at that read by code generation, which also refuses SetMain of what
            // is not on the alternate stack; taken for a move here, it would be reported at a later read.
            if (nodeAs<IdentifierNode>(argument) == nullptr) {
                if (const auto part = constantPartOf(argument); part && !part->path.empty()) {
                    applyWrite(part->root, part->path, {});
                }
            }
            const std::string name = getVariableFromExpr(argument);
            if (name.empty()) return;
            VariableInfo* info = findMutable(name);
            if (info == nullptr) {
                reportUndeclared("variable", name, location);
            } else if (info->inAltstack) {
                info->inAltstack = false;
                info->state = VariableState::Available;
                LOG_DEBUG("Variable '", name, "' moved from altstack to main stack");
            } else if (nodeAs<IdentifierNode>(argument) != nullptr) {
                reportError("'" + name + "' is not on the alternate stack: SetMain(" + name +
                                ") brings back only a value that SetAlt set aside",
                            getNodeLocation(*argument));
            }
            // A field or element is told by code generation, which knows each part's place: the
            // struct's name is not what the author set aside.
            return;
        }
        if (node.name == "Move") {
            if (auto* indexed = nodeAs<IndexAccessNode>(argument)) {
                const std::string array = getVariableFromExpr(indexed->base.get());
                const VariableInfo* info = array.empty() ? nullptr : findVariable(array);
                if (info != nullptr && info->isArray()) {
                    const SourceLocation at = getNodeLocation(*indexed);
                    const ElementLookup index = constantElement(array, *indexed);
                    if (index.element) {
                        consumeArrayElement(array, *index.element, at);
                    } else if (!index.outside) {
                        reportError("Failed to calculate array index for move()", at);
                    }
                    return;
                }
            }
            // Move(p.a) moves that field alone, as code generation does: the struct's other fields
            // stay, and the field can be written again.
            const auto [name, path] = getFieldPathFromExpr(argument);
            if (!name.empty()) {
                checkMoveOfMovedValue(name, path, getNodeLocation(*argument));
                consumeField(name, path, getNodeLocation(*argument));
            } else if (const auto part = constantPartOf(argument); tracksIndexedPart(part)) {
                readPart(*part, *argument);
                if (VariableInfo* info = findMutable(part->root); info && info->knownParts.count(part->path) == 0) {
                    info->fieldStates[part->path] = VariableState::Consumed;
                }
            }
            return;
        }
    }

    // OP_SIZE leaves its operand where it is.
    if (node.name == "Size" && node.arguments.size() == 1 && node.arguments[0] != nullptr) {
        analyzeCopiedValue(node.arguments[0].get());
        return;
    }

    // Any other shape is refused by code generation, which knows the arrays' element types.
    if ((node.name == "MultiSig" || node.name == "MultiSigVerify") && node.arguments.size() == 2) {
        for (auto& argument : node.arguments) {
            if (argument) consumeListArgument(*argument);
        }
        return;
    }

    if (node.name == "Delete") forgetDeletedConstants(node.arguments);
    checkInlinedCallArguments(node);
    recordHelperCall(node);
    for (auto& argument : node.arguments) analyzeExpression(argument.get());
    if (isConsumingOperation(node.name)) consumeArguments(node.arguments);
    if (node.name == "Delete") {
        forgetDeletedParameters(node.arguments);
        noteTakenByDelete(node.arguments);
    }
}

void PreAnalysisVisitor::consumeListArgument(ExprNode& argument) {
    if (auto* literal = nodeAs<ArrayDefNode>(&argument)) {
        // Each entry is read, then moved; a read that already failed is not reported again as a move.
        for (auto& entry : literal->elements) {
            if (!entry || refuseWholeStruct(*entry)) continue;
            entry->accept(*this);
            const SourceLocation location = getNodeLocation(*entry);
            if (auto* indexed = nodeAs<IndexAccessNode>(entry.get())) {
                const auto* base = nodeAs<IdentifierNode>(indexed->base.get());
                const VariableInfo* info = base != nullptr ? findVariable(base->name) : nullptr;
                const auto index = info != nullptr && info->isArray() ? calculateIndexValue(indexed->index.get())
                                                                      : std::nullopt;
                if (index && *index < info->elementCount && info->elementAvailable(static_cast<uint32_t>(*index))) {
                    consumeArrayElement(base->name, static_cast<uint32_t>(*index), location);
                }
                continue;
            }
            const auto [root, path] = getFieldPathFromExpr(entry.get());
            const VariableInfo* info = root.empty() ? nullptr : findVariable(root);
            if (info == nullptr) continue;
            if (path.empty()) {
                consumeVariable(root, location);
            } else if (info->fieldState(path) != VariableState::Consumed) {
                consumeField(root, path, location);
            }
        }
        return;
    }
    const auto* identifier = nodeAs<IdentifierNode>(&argument);
    VariableInfo* info = identifier != nullptr ? findMutable(identifier->name) : nullptr;
    if (info == nullptr || !info->isArray() || info->kind != VariableKind::StackVariable) {
        // An array field (r.a) goes whole; anything else is no list and is refused later.
        argument.accept(*this);
        const auto [root, path] = getFieldPathFromExpr(&argument);
        if (!root.empty() && !path.empty()) consumeField(root, path, getNodeLocation(argument));
        return;
    }
    const std::string& name = identifier->name;
    const SourceLocation location = getNodeLocation(argument);
    if (info->state == VariableState::Consumed) {
        checkOwnershipViolation(name, location);
        return;
    }
    // The elements go one by one, as the call lays them out; one already moved is reported once.
    for (uint32_t i = 0; i < info->elementCount; ++i) {
        if (!info->elementAvailable(i)) {
            consumeArrayElement(name, i, location);
            return;
        }
    }
    for (uint32_t i = 0; i < info->elementCount; ++i) consumeArrayElement(name, i, location);
}

bool PreAnalysisVisitor::refuseWholeStruct(ExprNode& value) {
    const auto part = constantPartOf(&value);
    const VariableInfo* info = part ? findVariable(part->root) : nullptr;
    if (info == nullptr || structFields.count(partType(*info, part->path)) == 0) return false;
    reportError(value_messages::notOneValue("struct", source_text::of(value)), getNodeLocation(value),
                "An operator or a function takes single values; a helper takes a struct or an array whole");
    return true;
}

bool PreAnalysisVisitor::refuseWholeOperand(ExprNode* value) {
    if (value == nullptr) return false;
    if (auto* op = nodeAs<OpNode>(value)) {
        const bool left = refuseWholeOperand(op->left.get());
        return refuseWholeOperand(op->right.get()) || left;
    }
    const std::string type = wholeValueType(value);
    const auto array = parseFixedArrayType(type);
    // A uint64 array is one value on the stack.
    if (type.empty() || (array && array->first == "uint64")) return false;
    reportError(value_messages::notOneValue(array ? "array" : "struct", source_text::of(*value)),
                getNodeLocation(*value),
                "An operator or a function takes single values; a helper takes a struct or an array whole");
    return true;
}

void PreAnalysisVisitor::checkInlinedCallArguments(const CallNode& node) {
    // The library's own functions are dispatched first and take any argument.
    const FunctionNode* helper = scriptEnds.helperCalled(node.name, node.arguments.size(), false);
    if (helper == nullptr) return;
    const FunctionNode& function = *helper;
    for (size_t i = 0; i < node.arguments.size(); ++i) {
        const ExprNode* argument = node.arguments[i].get();
        if (argument == nullptr) continue;
        const auto* negated = nodeAs<OpNode>(argument);
        const bool literal = nodeAs<LiteralNode>(argument) != nullptr ||
                             (negated != nullptr && negated->op == "-" && !negated->left &&
                              nodeAs<LiteralNode>(negated->right.get()) != nullptr);
        if (literal) {
            reportError("private function '" + node.name + "' cannot take the literal " +
                            source_text::of(*argument) + " as an argument; pass a name that holds the value",
                        getNodeLocation(*argument));
            continue;
        }
        // A list is several values where a parameter binds one name.
        if (nodeAs<ArrayDefNode>(argument) != nullptr || nodeAs<BraceExprNode>(argument) != nullptr) {
            reportError("private function '" + node.name + "' cannot take the list " + source_text::of(*argument) +
                            " as an argument; pass a name that holds the value",
                        getNodeLocation(*argument));
            continue;
        }
        if (i >= function.parameters.size()) continue;
        const ParameterInfo& parameter = function.parameters[i];
        const auto array = parseFixedArrayType(parameter.type);
        // A uint64 array is one value on the stack and binds like one.
        if (array && array->first != "uint64") {
            reportError("array parameter '" + parameter.name + "' of private function '" + node.name +
                            "' is not supported; pass the elements one by one",
                        getNodeLocation(*argument));
            continue;
        }
        checkArgumentType(*argument, parameter);
    }
}

void PreAnalysisVisitor::checkArgumentType(const ExprNode& argument, const ParameterInfo& parameter) {
    auto* value = const_cast<ExprNode*>(&argument);
    std::string root;
    std::string path;
    if (const auto* name = nodeAs<IdentifierNode>(value)) {
        root = name->name;
    } else if (const auto part = constantPartOf(value)) {
        root = part->root;
        path = part->path;
    } else {
        std::tie(root, path) = getFieldPathFromExpr(value);
    }
    const VariableInfo* info = root.empty() ? nullptr : findVariable(root);
    const std::string type = info != nullptr ? partType(*info, path) : "";
    const std::string shown = source_text::of(argument);
    const bool takesStruct = structFields.count(parameter.type) != 0;
    const bool givesStruct = structFields.count(type) != 0;
    const auto wholeArray = parseFixedArrayType(type);
    if (takesStruct) {
        if (type == parameter.type) return;
        // A name of no known type ("auto") is left to code generation.
        if (info != nullptr && (type.empty() || type == "auto")) return;
        // A struct-array element chosen at run time has no slots a parameter could be bound to.
        for (const ExprNode* part = value; part != nullptr;) {
            if (const auto* field = nodeAs<FieldAccessNode>(part)) {
                part = field->object.get();
                continue;
            }
            const auto* element = nodeAs<IndexAccessNode>(part);
            if (element == nullptr) break;
            // An element outside its array has no slots either: said as a read of it says it.
            if (elementIndexOutside(*element, getNodeLocation(argument))) return;
            if (!compileTimeNumber(element->index.get())) {
                reportError("cannot pass '" + shown + "' to parameter '" + parameter.name + "' of type '" +
                                parameter.type +
                                "': its struct-array element is chosen by an index known only when the script runs",
                            getNodeLocation(argument),
                            "Use a constant index, a loop variable or a name holding a constant");
                return;
            }
            part = element->base.get();
        }
        // `q.Clone()` of a whole struct is refused by code generation, which says that a clone is one value.
        if (const auto* clone = nodeAs<MethodCallNode>(value); clone != nullptr && clone->method == "Clone") {
            const auto [object, objectPath] = getFieldPathFromExpr(clone->object.get());
            const VariableInfo* whole = object.empty() ? nullptr : findVariable(object);
            if (whole != nullptr && structFields.count(partType(*whole, objectPath)) != 0) return;
        }
        reportError("cannot pass '" + shown + "'" + (type.empty() || type == "auto" ? "" : " of type '" + type + "'") +
                        " to parameter '" + parameter.name + "' of type '" + parameter.type + "'",
                    getNodeLocation(argument), "A struct parameter takes a struct of its own type");
    } else if (givesStruct || (wholeArray && wholeArray->first != "uint64")) {
        reportError(value_messages::notOneValue(givesStruct ? "struct" : "array", shown),
                    getNodeLocation(argument),
                    "Parameter '" + parameter.name + "' takes one value of type '" + parameter.type + "'");
    }
}

void PreAnalysisVisitor::visit(MethodCallNode& node) {
    if (node.object) {
        const auto [name, path] = getFieldPathFromExpr(node.object.get());
        const SourceLocation location = getNodeLocation(*node.object);
        if (node.method == "Clone") {
            checkCloneReceiver(*node.object);
        } else if (!name.empty()) {
            if (isConsumingOperation(node.method)) {
                if (path.empty()) {
                    consumeVariable(name, location);
                } else {
                    consumeField(name, path, location);
                }
            } else {
                useField(name, path, location);
            }
        } else {
            // A computed receiver (a call, an indexed element) reads what its expression reads.
            node.object->accept(*this);
        }
    }
    for (auto& argument : node.arguments) analyzeExpression(argument.get());
}

// ---------------------------------------------------------------------------------------------
// The lowercase return: names are kept as results, not consumed

void PreAnalysisVisitor::analyzeExpressionForValueReturn(ExprNode* expression) {
    if (expression == nullptr) return;
    if (auto* identifier = nodeAs<IdentifierNode>(expression)) {
        givingBack = true;
        useVariable(identifier->name, getNodeLocation(*identifier));
        givingBack = false;
    } else if (auto* field = nodeAs<FieldAccessNode>(expression)) {
        const auto [name, path] = getFieldPathFromExpr(field);
        if (!name.empty()) useField(name, path, getNodeLocation(*field));
        analyzeExpressionForValueReturn(field->object.get());
    } else if (auto* index = nodeAs<IndexAccessNode>(expression)) {
        analyzeExpression(index->index.get());
        analyzeExpressionForValueReturn(index->base.get());
    } else if (auto* call = nodeAs<CallNode>(expression)) {
        for (auto& argument : call->arguments) analyzeExpression(argument.get());
        if (isConsumingOperation(call->name)) consumeArguments(call->arguments);
    } else if (auto* method = nodeAs<MethodCallNode>(expression)) {
        analyzeExpressionForValueReturn(method->object.get());
        for (auto& argument : method->arguments) analyzeExpression(argument.get());
    } else if (nodeAs<BraceExprNode>(expression) != nullptr || nodeAs<OpNode>(expression) != nullptr) {
        // Each entry or operand is kept as the whole would be.
        ast_walk::forEachChild(*expression, [this](ASTNode& child) {
            analyzeExpressionForValueReturn(static_cast<ExprNode*>(&child));
        });
    } else if (nodeAs<LiteralNode>(expression) != nullptr) {
        // nothing to keep track of
    } else {
        LOG_DEBUG("Unhandled expression type in analyzeExpressionForValueReturn, falling back to normal analysis");
        expression->accept(*this);
    }
}
