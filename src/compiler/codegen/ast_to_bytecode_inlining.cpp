// Private function inlining: arguments brought to the top, parameters bound, body generated in place.
//
// A private (or library) function has no code of its own: each call generates its body where the
// call stands. Its parameters become aliases of the argument slots for the time of the body; what is
// left of the arguments afterwards is dropped (or left where it lies, for a struct read in place), and
// what the body kept is the call's result.

#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/analysis/if_decision.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"
#include "parser/ast_walk.h"
#include "support/part_paths.h"
#include "support/qel_strings.h"

namespace {

using Bindings = std::vector<std::pair<std::string, std::string>>;

// The slot a name stands for under the aliases in force.
std::string resolveName(kav::Scope& scope, const std::string& name) {
    kav::StackElement element(name, "", name);
    scope.getPos(element, false);
    return element.getName();
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether a parameter's argument is the caller's value of the same name (p for p, or p.x for p.x
// slot by slot): then the caller's name is the parameter's and nothing of the caller's is in its way.
bool boundToItsOwnName(const Bindings& pairs, const std::string& parameter) {
    bool any = false;
    for (const auto& [alias, target] : pairs) {
        // The parameter's own name or one of its slot names (p, p.x, p[0x00].y).
        if (!qel::part_path::isAtOrInside(alias, parameter)) continue;
        if (alias != target) return false;
        any = true;
    }
    return any;
}

// Takes the innermost frame off on every way out of the inlining, exceptions included.
class FrameLevel {
public:
    FrameLevel(std::vector<ASTToBytecodeVisitor::InlineFrame>& frames, ASTToBytecodeVisitor::InlineFrame frame)
        : frames(frames) {
        frames.push_back(std::move(frame));
    }
    ~FrameLevel() { frames.pop_back(); }
    FrameLevel(const FrameLevel&) = delete;
    FrameLevel& operator=(const FrameLevel&) = delete;

private:
    std::vector<ASTToBytecodeVisitor::InlineFrame>& frames;
};

// Whether the body reads the parameter only through copies of its parts (`q.ps[k.Clone()].x.Clone()`):
// picked from wherever the struct lies, never written, moved or given on.
bool readsOnlyCopies(const FunctionNode& function, const std::string& parameter) {
    std::unordered_set<const ASTNode*> copied;
    bool only = true;
    ast_walk::forEachNodeWhere(function.body.get(), [&](const ASTNode& node) {
        if (const auto* call = nodeAs<MethodCallNode>(&node); call != nullptr && call->method == "Clone") {
            const ExprNode* part = call->object.get();
            for (;;) {
                if (const auto* field = nodeAs<FieldAccessNode>(part)) {
                    part = field->object.get();
                } else if (const auto* element = nodeAs<IndexAccessNode>(part)) {
                    part = element->base.get();
                } else {
                    break;
                }
            }
            if (part != call->object.get()) copied.insert(part);
        } else if (const auto* identifier = nodeAs<IdentifierNode>(&node)) {
            if (qel::part_path::root(identifier->name) == parameter && copied.count(identifier) == 0) only = false;
        }
        return only;
    });
    return only;
}

}  // namespace

// The arguments of a private function come to the top under their own names and stay modelled:
// the body reaches them through its parameters, and they are dropped when the body ends.
void ASTToBytecodeVisitor::processArgsToTop(const std::vector<kav::StackElement>& arguments,
                                            const std::vector<ParameterInfo>& parameters,
                                            const std::vector<std::unique_ptr<ExprNode>>* nodes,
                                            const FunctionNode* function) {
    argumentsLeftInPlace.clear();
    const size_t n = arguments.size();
    if (n == 0) return;
    LOG_DEBUG("processArgsToTop: processing ", n, " arguments");

    const auto typeOf = [&](size_t i) { return i < parameters.size() ? parameters[i].type : std::string(); };
    const auto isStruct = [&](const std::string& type) { return structs.find(type) != structs.end(); };

    // An argument without a slot (a compile-time value, a member) is placed as its value: its
    // parameter is bound to its push, which each read of the parameter emits.
    const auto hasNoSlot = [&](size_t i) {
        return classifyEntry(arguments[i].getName()) == ModelEntry::PendingPush && !isStruct(typeOf(i));
    };

    // Already in place when the slots lie on top in argument order, the last argument's last slot on top.
    bool inPlace = true;
    int64_t expected = 0;
    for (size_t i = n; i-- > 0 && inPlace;) {
        const std::string name = arguments[i].getName();
        if (classifyEntry(name) == ModelEntry::ResultSlot) {
            inPlace = false;
            break;
        }
        if (hasNoSlot(i)) continue;
        std::vector<std::string> slots;
        const std::string type = typeOf(i);
        if (isStruct(type)) {
            for (const auto& slot : getStructFieldsExpanded(type, name, structs)) slots.push_back(slot.first);
        } else {
            slots.push_back(name);
        }
        for (size_t k = slots.size(); k-- > 0 && inPlace;) {
            const auto depth = scope->getPos(slots[k], false);
            inPlace = depth && *depth == expected++;
        }
    }
    // An array of structs inside a struct argument may be indexed by a value known only when the script
    // runs, which computes depths from element 0 lying deepest: such a struct is brought up in its own
    // order, last slot on top.
    const auto holdsStructArray = [&](const std::string& type) {
        SlotList relative;
        appendStructSlots(structs, type, "", relative, nullptr);
        return std::any_of(relative.begin(), relative.end(),
                           [](const auto& slot) { return slot.first.find("].") != std::string::npos; });
    };
    // Called from a public function outside any branch, such a struct lying in order that the body only
    // copies parts of is read where it lies, as the public function reads its own, and what the body
    // leaves of it stays there (nothing after the call names it): neither the call nor the body's end
    // costs a roll or a drop per slot. Inside a branch or another helper the slots still come up, so
    // that both paths and the helper's end agree; a body that writes or moves parts of it has them near.
    const auto leavesInPlace = [&](size_t i) {
        return function != nullptr && i < parameters.size() && inlineFrames.empty() && branchDepth == 0 &&
               isStruct(typeOf(i)) && classifyEntry(arguments[i].getName()) == ModelEntry::VariableReference &&
               holdsStructArray(typeOf(i)) && readsOnlyCopies(*function, parameters[i].name);
    };
    if (inPlace) {
        LOG_DEBUG("processArgsToTop: all arguments already in correct positions, no moves needed");
        for (size_t i = 0; i < n; ++i) {
            if (leavesInPlace(i)) argumentsLeftInPlace.push_back(arguments[i].getName());
        }
        return;
    }

    const auto moveToTop = [&](int64_t depth) {
        if (depth == 0) return;
        rollToTop(depth);
    };
    for (size_t i = 0; i < n; ++i) {
        const std::string name = arguments[i].getName();
        const std::string type = typeOf(i);
        LOG_DEBUG("processArgsToTop: processing argument ", i, " with name: ", name, ", type: ", type);
        if (isStruct(type)) {
            LOG_DEBUG("Argument is a struct type: ", type);
            const auto slots = getStructFieldsExpanded(type, name, structs);
            LOG_DEBUG("Struct has ", slots.size(), " expanded fields");
            // Any struct without an array of structs is reached by name alone.
            const bool inOrder = holdsStructArray(type);
            // Lying together in declaration order already, each slot comes up by a roll of the same depth
            // (in its own order) or of one more than the last (last slot first): the model moves them at
            // once, not one shift of everything above them per slot.
            if (!slots.empty()) {
                const auto deepest = scope->getPos(slots.front().first, false);
                const auto count = static_cast<int64_t>(slots.size());
                bool together = deepest && *deepest + 1 >= count;
                for (size_t k = 1; together && k < slots.size(); ++k) {
                    const auto depth = scope->getPos(slots[k].first, false);
                    together = depth && *depth == *deepest - static_cast<int64_t>(k);
                }
                if (together && leavesInPlace(i)) {
                    argumentsLeftInPlace.push_back(name);
                    continue;
                }
                if (together && inOrder) {
                    if (*deepest != 0) {
                        for (size_t k = 0; k < slots.size(); ++k) emitRoll(*deepest);
                        scope->rollBlock(static_cast<int32_t>(*deepest), static_cast<int32_t>(count));
                    }
                    continue;
                }
                if (together) {
                    for (int64_t step = 0; step < count; ++step) emitRoll(*deepest - count + 1 + step);
                    scope->rollBlock(static_cast<int32_t>(*deepest), static_cast<int32_t>(count), true);
                    continue;
                }
            }
            for (size_t step = 0; step < slots.size(); ++step) {
                const size_t k = inOrder ? step : slots.size() - 1 - step;
                const std::string& slot = slots[k].first;
                LOG_DEBUG("Moving struct field: ", slot, " of type: ", slots[k].second);
                const auto depth = scope->getPos(slot, false);
                if (!depth) {
                    refuseSetAside(slot, nodes != nullptr && i < nodes->size() ? (*nodes)[i].get() : nullptr);
                    LOG_WARNING("Struct field not found on stack: ", slot);
                    continue;
                }
                LOG_DEBUG("Found field at position: ", *depth);
                if (*depth == 0) LOG_DEBUG("Field already at top");
                moveToTop(*depth);
                LOG_DEBUG("Moved struct field to stack top: ", slot);
            }
            continue;
        }

        LOG_DEBUG("Argument is a basic type");
        if (hasNoSlot(i)) {
            LOG_DEBUG("Argument '", name, "' has no slot; its parameter reads it as its value");
            continue;
        }
        const auto depth = scope->getPos(name, false);
        if (!depth) {
            const ExprNode* node = nodes != nullptr && i < nodes->size() ? (*nodes)[i].get() : nullptr;
            refuseMissingValue(name, node);
            failSemantic("Unable to find element '" + sourceWordsOf(node, name) +
                             "' on stack during argument processing",
                         node != nullptr ? getNodeLocation(*node) : SourceLocation("", 0, 0, 1),
                         "Check if the variable is properly defined");
        }
        LOG_DEBUG("Found argument at position: ", *depth);
        if (*depth == 0) LOG_DEBUG("Argument already at top, no operation needed");
        moveToTop(*depth);
        LOG_DEBUG("Moved argument to stack top: ", name);
    }
    LOG_DEBUG("processArgsToTop: completed processing all arguments");
}

namespace {

// The variable a slot name belongs to: "p" for p, p.x and p[0x00].y.
std::string rootOf(const std::string& name) { return std::string(qel::part_path::root(name)); }

// Names the body binds of its own (declarations, loop variables, first bindings, destructuring
// targets), in its blocks, branches and loops; a helper it calls binds its own when it is inlined.
void collectBodyNames(const StmtNode* statement, std::unordered_set<std::string>& names) {
    ast_walk::forEachNodeWhere(statement, [&names](const ASTNode& node) {
        if (const auto* loop = nodeAs<ForNode>(&node)) {
            names.insert(loop->target);
        } else if (const auto* declaration = nodeAs<VarDeclNode>(&node)) {
            names.insert(declaration->name);
        } else if (const auto* array = nodeAs<ArrayDeclNode>(&node)) {
            names.insert(array->name);
        } else if (const auto* destructure = nodeAs<DestructureAssignNode>(&node)) {
            names.insert(destructure->targets.begin(), destructure->targets.end());
        } else if (const auto* assignment = nodeAs<AssignNode>(&node)) {
            if (const auto* target = nodeAs<IdentifierNode>(assignment->target.get())) names.insert(target->name);
        }
        // Expressions bind nothing.
        return exprOf(&node) == nullptr;
    });
}

// The caller's names that the body's own names would meet (slots on either stack, compile-time
// values, symbol records, what the caller's ifs left different and what its Deletes removed), put
// out of the body's way for the time of the body. Lookups find the topmost slot of a name, but
// renames and the records go by the first one, which would be the caller's; a caller's constant (a
// loop variable, `i: auto = 3`) would stand for a struct parameter of the same name, which has no
// slot of its own. The records and constants of an argument go along with its slots, so that its
// parameter still finds what the value is.
class HiddenCallerNames {
public:
    using Divergent = qel::JournaledMap<std::string, qel::Present>;
    using WholeArrays = std::map<std::string, std::pair<unsigned, unsigned>>;

    HiddenCallerNames(kav::SymbolTable& table, Divergent& divergent, std::unordered_set<std::string>& deleted,
                      WholeArrays& wholeArrays, std::unordered_set<std::string> bodyNames,
                      const std::unordered_set<std::string>& argumentRoots, size_t level)
        : table(table), divergent(divergent), deleted(deleted), wholeArrays(wholeArrays), names(std::move(bodyNames)),
          mark("@" + std::to_string(level)), records(table.symbols) {
        if (names.empty()) return;
        renameWholeArrays([this](const std::string& name) { return hidden(name); });
        for (const auto& entry : divergent) {
            if (names.count(rootOf(entry.first)) != 0) callerDivergent.push_back(entry.first);
        }
        for (const std::string& name : callerDivergent) divergent.erase(name);
        for (auto slot = deleted.begin(); slot != deleted.end();) {
            if (names.count(rootOf(*slot)) == 0) {
                ++slot;
                continue;
            }
            callerDeleted.push_back(*slot);
            slot = deleted.erase(slot);
        }
        hideOn(*table.mainStack);
        hideOn(**table.altStack);
        if (table.fixedStack) hideOn(*table.fixedStack);
        std::vector<std::string> met;
        for (const auto& record : table.symbols) {
            if (names.count(rootOf(record.first)) != 0) met.push_back(record.first);
        }
        for (const auto& name : met) {
            if (argumentRoots.count(rootOf(name)) != 0) {
                renameRecord(name);
            } else {
                table.removeSymbol(name);
            }
        }
    }

    // The name a caller's slot has while the body runs.
    std::string hidden(const std::string& name) const {
        const std::string root = rootOf(name);
        return names.count(root) == 0 ? name : root + mark + name.substr(root.size());
    }

    // The caller's records come back, and its slots their names (those the body kept are results by
    // now); what the body's ifs and Deletes said of its own names goes with it.
    void restore() {
        table.symbols = std::move(records);
        if (names.empty()) return;
        std::vector<std::string> own;
        for (const auto& entry : divergent) {
            if (names.count(rootOf(entry.first)) != 0) own.push_back(entry.first);
        }
        for (const std::string& name : own) divergent.erase(name);
        for (const std::string& name : callerDivergent) divergent.insert(name);
        for (auto slot = deleted.begin(); slot != deleted.end();) {
            slot = names.count(rootOf(*slot)) != 0 ? deleted.erase(slot) : std::next(slot);
        }
        deleted.insert(callerDeleted.begin(), callerDeleted.end());
        for (auto entry = wholeArrays.begin(); entry != wholeArrays.end();) {
            entry = names.count(rootOf(entry->first)) != 0 ? wholeArrays.erase(entry) : std::next(entry);
        }
        renameWholeArrays([this](const std::string& name) {
            const auto original = originals.find(name);
            return original != originals.end() ? original->second : name;
        });
        if (originals.empty()) return;
        restoreOn(*table.mainStack);
        restoreOn(**table.altStack);
        if (table.fixedStack) restoreOn(*table.fixedStack);
    }

private:
    void renameRecord(const std::string& name) {
        const auto position = table.symbols.firstPosition(name);
        if (!position) return;
        const std::string renamed = hidden(name);
        table.symbols.rename(*position, renamed);
        kav::SymbolInfo& record = table.symbols[*position].second;
        record.element.name.assign(renamed.begin(), renamed.end());
        if (record.isCompound) record.compoundInfo.name = renamed;
        if (record.isArray) {
            kav::ArrayInfo& array = record.arrayInfo;
            array.name = renamed;
            array.elements.clear();
            for (uint32_t i = 0; i < array.size; ++i) array.elements.emplace_back(renamed, array.elementType, i, i);
        }
    }
    // The caller's eight-byte-number arrays held whole are known by the names their slots have.
    template <typename Rename>
    void renameWholeArrays(const Rename& rename) {
        std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>> renamed;
        for (auto entry = wholeArrays.begin(); entry != wholeArrays.end();) {
            const std::string name = rename(entry->first);
            if (name == entry->first) {
                ++entry;
                continue;
            }
            originals.emplace(name, entry->first);
            renamed.emplace_back(name, entry->second);
            entry = wholeArrays.erase(entry);
        }
        for (auto& entry : renamed) wholeArrays[entry.first] = entry.second;
    }
    void hideOn(kav::OpStack& stack) {
        for (size_t position = 0; position < stack.size(); ++position) {
            const auto at = static_cast<int32_t>(position);
            // Read through a const view: a mutable access would lend every slot, which each later
            // look-up of the stack pays for until it changes shape.
            const std::string name = std::as_const(stack).stacktop(at).getName();
            const std::string renamed = hidden(name);
            if (renamed == name) continue;
            stack.renameAtPosition(at, renamed);
            originals.emplace(renamed, name);
        }
    }
    void restoreOn(kav::OpStack& stack) {
        for (size_t position = 0; position < stack.size(); ++position) {
            const auto at = static_cast<int32_t>(position);
            const auto original = originals.find(std::as_const(stack).stacktop(at).getName());
            if (original != originals.end()) stack.renameAtPosition(at, original->second);
        }
    }

    kav::SymbolTable& table;
    Divergent& divergent;
    std::unordered_set<std::string>& deleted;
    WholeArrays& wholeArrays;
    std::vector<std::string> callerDivergent;
    std::vector<std::string> callerDeleted;
    std::unordered_set<std::string> names;
    std::string mark;
    kav::SymbolRecords records;
    std::unordered_map<std::string, std::string> originals;  // hidden name to the caller's name
};

// What a body left for its caller.
struct BodyResults {
    size_t keepBase = 0;                  // the body's own keep entries start here
    std::vector<std::string> keptSlotOf;  // the slot each of them stands for; empty when none
    std::vector<std::string> keptSlots;   // the distinct kept slots, argument or local
    std::vector<std::string> listed;      // the slots a final `return` lists, in its order
    std::string setAside;                 // the first name it lists that stands on the alternate stack
};

// Read while the parameters' aliases are still in force, so a kept parameter names its argument.
BodyResults collectBodyResults(ASTToBytecodeVisitor& visitor, const FunctionNode& function) {
    kav::Scope& scope = *visitor.scope;
    kav::SymbolTable& table = scope.current;
    BodyResults results;
    results.keepBase = std::min(visitor.inlineFrames.back().keepBase, table.keepSymbols.size());
    for (size_t i = results.keepBase; i < table.keepSymbols.size(); ++i) {
        std::string slot = resolveName(scope, table.keepSymbols[i]);
        if (!table.getPos(slot, false) && !table.getPos(slot, true)) slot.clear();
        if (!slot.empty() && !contains(results.keptSlots, slot)) results.keptSlots.push_back(slot);
        results.keptSlotOf.push_back(std::move(slot));
    }

    // Returns inside branches left their values in the frame's result slots, in list order.
    const auto& branchResults = visitor.inlineFrames.back().branchResults;
    if (!branchResults.empty()) {
        for (const std::string& slot : branchResults) {
            if (table.getPos(slot, false)) results.listed.push_back(slot);
        }
        return results;
    }

    // A final `return {a, b}` lists the results in the order the caller binds them.
    const ReturnNode* last = visitor.finalReturnOf(function);
    if (last == nullptr || !last->expression) return results;
    const auto list = [&](const ExprNode* expression) {
        const auto* identifier = nodeAs<IdentifierNode>(expression);
        if (identifier == nullptr) return;
        const std::string slot = resolveName(scope, identifier->name);
        if (table.getPos(slot, false)) {
            if (!contains(results.listed, slot)) results.listed.push_back(slot);
        } else if (results.setAside.empty() && table.getPos(slot, true)) {
            results.setAside = identifier->name;
        }
    };
    if (const auto* braces = nodeAs<BraceExprNode>(last->expression.get())) {
        for (const auto& element : braces->elements) list(element.get());
    } else {
        list(last->expression.get());
    }
    return results;
}

// Puts the listed results on top in their order and turns every kept value on the main stack into a
// result slot, so that the caller takes it like any computed value and no name of the body leaks
// into the caller. Returns the result names.
std::vector<std::string> presentBodyResults(ASTToBytecodeVisitor& visitor, const BodyResults& results) {
    kav::Scope& scope = *visitor.scope;
    kav::SymbolTable& table = scope.current;
    // The caller binds the results by their places, the first deepest: what Keep kept comes in the order
    // it was kept, below what the final return lists in its order.
    std::vector<std::string> ordered;
    for (const std::string& slot : results.keptSlots) {
        if (table.getPos(slot, false) && !contains(results.listed, slot)) ordered.push_back(slot);
    }
    ordered.insert(ordered.end(), results.listed.begin(), results.listed.end());
    bool inOrder = true;
    for (size_t i = 0; i < ordered.size() && inOrder; ++i) {
        const auto depth = table.getPos(ordered[i], false);
        inOrder = depth && *depth == static_cast<int64_t>(ordered.size() - 1 - i);
    }
    if (!inOrder) {
        for (const std::string& slot : ordered) {
            const auto depth = table.getPos(slot, false);
            if (!depth) continue;
            visitor.rollToTop(*depth);
        }
    }

    std::vector<std::string> presentedSlots, names;
    for (const std::string& slot : results.keptSlots) {
        const auto depth = table.getPos(slot, false);
        if (!depth) continue;
        presentedSlots.push_back(slot);
        // A result slot the body made is the call's result as it is; one from before the call (a
        // computed argument kept through its parameter) is renamed like a kept variable, so that the
        // caller takes it as a fresh result.
        if (classifyEntry(slot) == ModelEntry::ResultSlot &&
            resultSlotId(slot) >= visitor.inlineFrames.back().firstResultId) {
            names.push_back(slot);
            continue;
        }
        std::string result = kav::CompilerPlaceholder().toString();
        scope.renameAtPosition(static_cast<int32_t>(*depth), result);
        LOG_DEBUG("Private function result '", slot, "' left as ", result);
        names.push_back(std::move(result));
    }
    // Their keep entries have done their work; left behind they would keep a caller's variable of
    // the same name.
    const size_t base = results.keepBase;
    size_t kept = base;
    for (size_t i = 0; i < results.keptSlotOf.size(); ++i) {
        if (contains(presentedSlots, results.keptSlotOf[i])) continue;
        table.keepSymbols[kept++] = std::move(table.keepSymbols[base + i]);
    }
    table.keepSymbols.resize(kept);
    return names;
}

// A helper that declares the type of its one result (`-> int`) gives a value of that type where the
// value it keeps carries none of its own (a parameter's or a local's slot), so that a typed declaration
// of that type takes it. A value with a type of its own keeps it.
// A call whose body ended the script before a return listed its results never gives them, and what its
// caller does with them never runs. Results of no script stand in for them (as many as the body's
// returns list, one for a declared result type), so that the rest of the statement is generated, as
// dead as the code after a Return, instead of taking an unrelated value of the model.
std::vector<std::string> standInResults(ASTToBytecodeVisitor& visitor, const FunctionNode& function) {
    std::vector<ReturnNode*> returns;
    visitor.findAllReturnNodes(function.body.get(), returns);
    size_t count = 0;
    for (const ReturnNode* ret : returns) {
        if (!ret->isReturnValue) continue;
        const auto* list = nodeAs<BraceExprNode>(ret->expression.get());
        count = std::max(count, list != nullptr ? list->elements.size() : size_t{1});
    }
    if (count == 0 && !function.returnType.empty()) count = 1;
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        names.push_back(kav::CompilerPlaceholder().toString());
        visitor.scope->push(names.back(), "", "");
    }
    return names;
}

void giveDeclaredResultType(ASTToBytecodeVisitor& visitor, const FunctionNode& function,
                            const std::vector<std::string>& presented) {
    const std::string& declared = function.returnType;
    if (presented.size() != 1 || declared.empty() || declared == "auto" || declared.front() == '{') return;
    if (qel::type_name::parseFixedArrayType(declared) || visitor.structs.count(declared) != 0) return;
    const auto depth = visitor.scope->getPos(presented.front(), false);
    if (!depth) return;
    kav::StackElement& result = visitor.scope->current.mainStack->stacktop(static_cast<int32_t>(*depth));
    if (!result.type.empty()) return;
    result.type.assign(declared.begin(), declared.end());
    LOG_DEBUG("Private function result '", presented.front(), "' takes the declared type ", declared);
}

}  // namespace

void ASTToBytecodeVisitor::bindPartsHeldWhole(std::vector<std::pair<std::string, std::string>>& pairs) {
    for (size_t i = 0, count = pairs.size(); i < count; ++i) {
        const std::string part = pairs[i].first;
        const std::string argument = pairs[i].second;
        if (part == argument) continue;
        if (const auto whole = getWholeArrayInfo(argument)) {
            registerWholeArrayElement(part, whole->first, whole->second);
            continue;
        }
        if (scope->isCompoundTypeSymbol(argument)) {
            kav::CompoundTypeInfo record = *scope->getCompoundTypeInfo(argument);
            record.name = part;
            scope->defineCompoundType(record);
            if (!record.splitted) continue;
            for (const kav::CompoundFieldInfo& field : record.fields) {
                pairs.emplace_back(part + "." + field.name, argument + "." + field.name);
            }
            continue;
        }
        // Cut before the call: its elements are the argument's elements.
        const kav::ArrayInfo* array = scope->current.findArrayInfo(argument);
        if (array == nullptr || array->elementType != "uint64" || scope->getPos(argument, false)) continue;
        const uint32_t size = array->size;
        scope->defineArray(part, "uint64", size, true);
        for (uint32_t k = 0; k < size; ++k) pairs.emplace_back(elementPath(part, k), elementPath(argument, k));
    }
}

void ASTToBytecodeVisitor::refuseRecursiveInlining(const FunctionNode& function, const ExprNode& call) const {
    const bool active = std::any_of(inlineFrames.begin(), inlineFrames.end(), [&](const InlineFrame& frame) {
        return frame.function != nullptr && frame.function->name == function.name;
    });
    if (!active) return;
    const std::string message = "recursive call of private function '" + function.name + "' is not supported";
    failSemantic(message, expandedLocation(call),
                 "Private functions are inlined at every call; a function that reaches itself again would never end");
}

bool ASTToBytecodeVisitor::statementCallsHelperThatEndsScript(const StmtNode& statement) const {
    return scriptEnds.callsHelperThatEndsScript(statement);
}

void ASTToBytecodeVisitor::privateFunctionResolution(FunctionNode& function,
                                                     const std::vector<kav::StackElement>& arguments) {
    const std::string& name = function.name;
    const std::vector<ParameterInfo>& parameters = function.parameters;
    LOG_DEBUG("Private function inline resolution for: ", name);
    LOG_DEBUG("Current stack size before private function call: ", scope->size());

    if (arguments.size() != parameters.size()) {
        const std::string message = "Parameter count mismatch for private function '" + name + "': expected " +
                                    std::to_string(parameters.size()) + ", got " + std::to_string(arguments.size());
        failSemantic(message, expandedLocation(function), "Check the function call arguments");
    }

    // Each parameter names the slot its argument names for the caller, so a parameter handed on
    // to another helper reaches the caller's value, never a same-named variable of the caller.
    LOG_DEBUG("Binding parameters");
    Bindings pairs;
    for (size_t i = parameters.size(); i-- > 0;) {
        const ParameterInfo& parameter = parameters[i];
        const std::string& argument = arguments[i].getName();
        if (structs.find(parameter.type) != structs.end()) {
            LOG_DEBUG("Binding struct parameter '", parameter.name, "' of type '", parameter.type, "'");
            const auto parameterSlots = getStructFieldsExpanded(parameter.type, parameter.name, structs);
            const auto argumentSlots = getStructFieldsExpanded(parameter.type, argument, structs);
            if (parameterSlots.size() != argumentSlots.size()) {
                LOG_WARNING("Struct parameter field count mismatch when binding '", parameter.name,
                            "': paramFields=", parameterSlots.size(), ", argFields=", argumentSlots.size());
            }
            const size_t count = std::min(parameterSlots.size(), argumentSlots.size());
            for (size_t k = 0; k < count; ++k) {
                const std::string target = resolveName(*scope, argumentSlots[k].first);
                LOG_DEBUG("Binding struct field '", parameterSlots[k].first, "' -> '", target, "'");
                pairs.emplace_back(parameterSlots[k].first, target);
            }
        } else {
            const std::string target = resolveName(*scope, argument);
            LOG_DEBUG("Binding parameter '", parameter.name, "' to argument '", target, "'");
            pairs.emplace_back(parameter.name, target);
        }
    }

    // The body's own names meet nothing of the caller's, and neither do its parameters: a caller's
    // variable named like a parameter is never the parameter, unless it is that parameter's argument.
    // The arguments are reached under the names their slots have meanwhile.
    std::unordered_set<std::string> bodyNames;
    collectBodyNames(function.body.get(), bodyNames);
    std::unordered_set<std::string> argumentRoots;
    for (const auto& pair : pairs) argumentRoots.insert(rootOf(pair.second));
    for (const ParameterInfo& parameter : parameters) {
        if (!boundToItsOwnName(pairs, parameter.name)) bodyNames.insert(parameter.name);
    }
    HiddenCallerNames callerNames(scope->current, branchDivergentValues, deletedSlots, wholeArrayElements,
                                  std::move(bodyNames), argumentRoots, inlineFrames.size() + 1);
    for (auto& pair : pairs) pair.second = callerNames.hidden(pair.second);
    // A struct parameter's array fields (r.a, r.ps) are arrays of its own, whatever records the
    // caller had under those names: index access and whole-array writes look them up by name.
    for (const ParameterInfo& parameter : parameters) {
        if (structs.find(parameter.type) != structs.end()) getStructFieldsExpanded(parameter.type, parameter.name, structs);
    }
    bindPartsHeldWhole(pairs);

    // The body sees its own parameters only: an alias of the caller could otherwise capture a
    // parameter or a local of the same name.
    InlineFrame frame;
    frame.function = &function;
    frame.callerBindings = std::move(scope->current.bindSymbols);
    frame.keepBase = scope->current.keepSymbols.size();
    frame.firstResultId = kav::CompilerPlaceholder::s_nextId;
    frame.branchDepth = branchDepth;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (contains(argumentsLeftInPlace, arguments[i].getName())) frame.leftInPlace.push_back(parameters[i].name);
    }
    argumentsLeftInPlace.clear();
    scope->current.bindSymbols = std::move(pairs);
    const FrameLevel level(inlineFrames, std::move(frame));
    // Inside the body only the helper's own loops are around its statements.
    const OwnLoopRun ownLoopRun(loopRun);

    const uint32_t startPc = currentPc();
    if (debugInfoGenerator) {
        const qel_debug::SourceLocation location = extractDebugLocation(function, "");
        debugInfoGenerator->onEnterFunction(name, false, location, startPc);
        const size_t count = parameters.size();
        for (size_t i = 0; i < count; ++i) {
            debugInfoGenerator->onVariableDecl(parameters[i].name, parameters[i].type, location, true,
                                               static_cast<int32_t>(count - 1 - i), true);
        }
    }
    if (debugInfoGenerator && debugInfoGenerator->isRecording()) {
        // Where the values of a run of this copy alone lie: the arguments are brought up as the caller
        // has them, so a struct's fields need not lie in the order they are asked.
        // A value the call binds to a constant lies nowhere: the body reads the constant.
        std::vector<uint32_t> depths;
        std::vector<uint32_t> bound;
        bool placed = true;
        uint32_t asked = 0;
        for (const ParameterInfo& parameter : parameters) {
            SlotList leaves = compositeSlots(parameter.type, parameter.name);
            if (leaves.empty()) leaves.emplace_back(parameter.name, parameter.type);
            for (const auto& [leaf, type] : leaves) {
                if (const auto depth = scope->getPos(leaf, false)) {
                    depths.push_back(static_cast<uint32_t>(*depth));
                } else if (knownValue(leaf)) {
                    bound.push_back(asked);
                } else {
                    placed = false;
                }
                ++asked;
            }
        }
        if (placed) debugInfoGenerator->onParameterDepths(depths, bound);
    }
    // The body's first instruction finds each parameter at its argument.
    recordPlaces();

    size_t resultCount = 0;
    std::string resultSetAside;
    // A call before this one in the same statement may have ended the script already.
    const bool endedBefore = scriptEnded;
    bool bodyEnded = false;
    if (function.body) {
        LOG_DEBUG("Executing private function body inline");
        // The body's block starts the list of new names afresh; the caller's list is put back after it.
        std::vector<std::string> callerNewSymbols = scope->current.newSymbols;
        const size_t bodyTable = scope->symtabScopes.size();  // where the body's block saves the state it began in
        // What closes the body (the drops of its own names) and what follows it (its results brought
        // up, the arguments dropped) belongs to the call: the helper's last statement has run by then.
        const qel_debug::SourceLocation callPosition = generator.currentLocation;
        pendingBlockEndPosition = callPosition;
        function.body->accept(*this);
        // Asked of the body as this call generated it: the call may decide an if whose kept branch ends it.
        bodyEnded = scriptEnded || statementEndsScript(function.body.get());
        pendingBlockEndPosition.reset();
        generator.currentLocation = callPosition;

        BodyResults results = collectBodyResults(*this, function);
        resultSetAside = results.setAside;
        inlineFrames.back().keptSlots = results.keptSlots;
        cleanupFunctionParameters(function);
        // From here on only real slot names are looked up: the parameters' aliases are gone.
        std::vector<std::string> presented = presentBodyResults(*this, results);
        if (bodyEnded && presented.empty()) presented = standInResults(*this, function);
        resultCount = presented.size();
        giveDeclaredResultType(*this, function, presented);

        // The body's compile-time values are its own: the caller's, as they were when the body began
        // (its block saved them), come back.
        kav::SymbolTable& table = scope->current;
        if (bodyTable < scope->symtabScopes.size()) table.fixedStack = scope->symtabScopes[bodyTable].fixedStack;
        callerNames.restore();

        // The caller's own names that are still there, then the call's results: the names the
        // caller's block drops at its end if nothing takes them first.
        std::vector<std::string> newSymbols;
        newSymbols.reserve(callerNewSymbols.size() + presented.size());
        for (auto& name : callerNewSymbols) {
            if (table.getPos(name, false) || table.getPos(name, true)) newSymbols.push_back(std::move(name));
        }
        newSymbols.insert(newSymbols.end(), presented.begin(), presented.end());
        table.newSymbols = std::move(newSymbols);
    }

    if (!function.body) callerNames.restore();

    const uint32_t endPc = currentPc();
    LOG_DEBUG("Private function exit endPC: ", endPc);
    if (debugInfoGenerator) debugInfoGenerator->onExitFunction(endPc);

    // The body's block saved a table on entry; the state after the body is the one that goes on.
    if (function.body) scope->popScopeStack();
    scope->current.bindSymbols = std::move(inlineFrames.back().callerBindings);
    // The caller goes on with the call's results on top, its own names where the call left them.
    recordPlaces();
    // A helper that kept nothing cannot stand as a value, unless its body ended the script: then
    // nothing after the call runs, and the statement that follows is refused as unreachable.
    lastCallLeftNoValue = resultCount == 0 && !bodyEnded;
    lastHelperValueSetAside = lastCallLeftNoValue && !resultSetAside.empty()
                                  ? std::make_pair(name, resultSetAside)
                                  : std::pair<std::string, std::string>();
    scriptEnded = endedBefore || bodyEnded;
    lastCallResultCount = resultCount;
    LOG_DEBUG("Private function inline resolution completed for: ", name);
}

void ASTToBytecodeVisitor::cleanupFunctionParameters(const FunctionNode& function) {
    LOG_DEBUG("Cleaning up function parameters for: ", function.name);
    const std::vector<ParameterInfo>& parameters = function.parameters;
    const auto isStruct = [&](const ParameterInfo& parameter) { return structs.find(parameter.type) != structs.end(); };
    for (size_t i = parameters.size(); i-- > 0;) {
        const ParameterInfo& parameter = parameters[i];
        LOG_DEBUG("Cleaning up parameter: ", parameter.name);
        if (isStruct(parameter) && contains(inlineFrames.back().leftInPlace, parameter.name)) {
            leaveStructParameter(parameter.name, parameter.type);
        } else if (isStruct(parameter)) {
            cleanupStructParameter(parameter.name, parameter.type);
        } else {
            cleanupBasicParameter(parameter.name);
        }
    }
    // The aliases hold until every slot is dropped; none outlives the call.
    kav::SymbolTable& table = scope->current;
    for (const ParameterInfo& parameter : parameters) {
        LOG_DEBUG("Removing parameter binding for: ", parameter.name);
        if (isStruct(parameter)) {
            for (const auto& slot : getStructFieldsExpanded(parameter.type, parameter.name, structs)) {
                table.removeBindSymbol(slot.first);
            }
        } else {
            table.removeBindSymbol(parameter.name);
        }
    }
}

namespace {

// Log texts of one slot's clean-up, for a basic parameter or a struct field.
struct SlotTexts {
    const char* moving;
    const char* dropping;
    const char* fromAlt;
    const char* consumed;
};

const SlotTexts kBasicTexts = {"Moving parameter to stack top: ", "Dropping basic parameter: ",
                               "Moving parameter from alt stack and dropping: ",
                               "Basic parameter not found on stack (may have been consumed): "};
const SlotTexts kFieldTexts = {"Moving field to stack top: ", "Dropping struct field: ",
                               "Moving field from alt stack and dropping: ",
                               "Struct field not found on stack (may have been consumed): "};

// Drops what is left of one argument slot, wherever the body left it. A slot the body consumed is
// gone already; one the body kept is the call's result and stays.
void dropParameterSlot(ASTToBytecodeVisitor& visitor, const std::string& slot, const SlotTexts& texts) {
    kav::Scope& scope = *visitor.scope;
    kav::BytecodeGenerator& generator = visitor.generator;
    if (!visitor.inlineFrames.empty() && contains(visitor.inlineFrames.back().keptSlots, resolveName(scope, slot))) {
        LOG_DEBUG("Parameter slot kept as a result of the call: ", slot);
        return;
    }
    if (const auto depth = scope.getPos(slot, false)) {
        if (*depth == 1) {
            visitor.dropValueAt(1, false);
            return;
        }
        if (*depth >= 2) {
            LOG_DEBUG(texts.moving, slot);
            visitor.rollToTop(*depth);
        }
        LOG_DEBUG(texts.dropping, slot);
        visitor.dropTop();
        return;
    }
    kav::StackElement element(slot, "", slot);
    if (scope.getPos(element, true)) {
        // The values above it on the alternate stack come down with it and go back in their order.
        LOG_DEBUG(texts.fromAlt, slot);
        // setMain and moveTopToStack move the model between the stacks as the opcodes beside them do.
        const int32_t above = scope.setMain(element.getName());
        for (int32_t i = 0; i <= above; ++i) generator.emit(kav::BytOpcode::OP_FROMALTSTACK);
        visitor.dropTop();
        kav::SymbolTable& table = scope.current;
        for (int32_t i = 0; i < above; ++i) {
            generator.emit(kav::BytOpcode::OP_TOALTSTACK);
            (*table.altStack)->moveTopToStack(*table.mainStack, true);
        }
        return;
    }
    LOG_DEBUG(texts.consumed, slot);
}

}  // namespace

void ASTToBytecodeVisitor::cleanupBasicParameter(const std::string& name) {
    LOG_DEBUG("Cleaning up basic parameter: ", name);
    dropParameterSlot(*this, name, kBasicTexts);
    LOG_DEBUG("Basic parameter cleanup completed: ", name);
}

void ASTToBytecodeVisitor::cleanupStructParameter(const std::string& name, const std::string& structType) {
    LOG_DEBUG("Cleaning up struct parameter: ", name, " of type: ", structType);
    const auto slots = getStructFieldsExpanded(structType, name, structs);
    for (size_t k = slots.size(); k-- > 0;) {
        LOG_DEBUG("Cleaning up struct field: ", slots[k].first, " of type: ", slots[k].second);
        dropParameterSlot(*this, slots[k].first, kFieldTexts);
    }
    LOG_DEBUG("Struct parameter cleanup completed: ", name);
}

void ASTToBytecodeVisitor::leaveStructParameter(const std::string& name, const std::string& structType) {
    // Slots on the main stack stay where they lie under names no source reaches, so the caller can no
    // more read the struct it gave away than if they were dropped; one on the alternate stack goes.
    const auto& kept = inlineFrames.back().keptSlots;
    for (const auto& slot : getStructFieldsExpanded(structType, name, structs)) {
        if (contains(kept, resolveName(*scope, slot.first))) continue;
        if (const auto depth = scope->getPos(slot.first, false)) {
            scope->renameAtPosition(static_cast<int32_t>(*depth), "~" + std::to_string(slotsLeftBehind++));
        } else {
            dropParameterSlot(*this, slot.first, kFieldTexts);
        }
    }
}

std::string ASTToBytecodeVisitor::branchResultSlot(size_t position) {
    auto& results = inlineFrames.back().branchResults;
    while (results.size() <= position) results.push_back(kav::CompilerPlaceholder().toString());
    return results[position];
}

namespace {

// The parameters a statement names anywhere in it.
void parametersNamedIn(const ASTNode* node, const std::unordered_set<std::string>& parameters,
                       std::unordered_set<std::string>& named) {
    ast_walk::forEachNodeWhere(node, [&](const ASTNode& inner) {
        if (const auto* identifier = nodeAs<IdentifierNode>(&inner)) {
            if (parameters.count(identifier->name) != 0) named.insert(identifier->name);
        }
        return true;
    });
}

// Walks a list from its end, the parameters read after each statement in hand: each if records those
// of the parameters that nothing after it reads.
struct DeadParameters {
    const std::unordered_set<std::string>& parameters;
    std::unordered_map<const IfNode*, std::vector<std::string>>& deadAfter;

    void list(const std::vector<std::unique_ptr<StmtNode>>& statements, std::unordered_set<std::string> live) {
        for (auto it = statements.rbegin(); it != statements.rend(); ++it) {
            statement(it->get(), live);
            parametersNamedIn(it->get(), parameters, live);
        }
    }

    void statement(const StmtNode* node, const std::unordered_set<std::string>& live) {
        if (node == nullptr) return;
        if (const auto* block = nodeAs<BlockNode>(node)) {
            list(block->statements, live);
        } else if (const auto* branches = nodeAs<IfNode>(node)) {
            auto& dead = deadAfter[branches];
            for (const std::string& parameter : parameters) {
                if (live.count(parameter) == 0) dead.push_back(parameter);
            }
            std::sort(dead.begin(), dead.end());
            statement(branches->thenBranch.get(), live);
            statement(branches->elseBranch.get(), live);
        } else if (const auto* loop = nodeAs<ForNode>(node)) {
            // A later iteration runs the whole body again.
            std::unordered_set<std::string> inLoop = live;
            parametersNamedIn(loop->body.get(), parameters, inLoop);
            if (loop->body) list(loop->body->statements, inLoop);
        }
    }
};

}  // namespace

const std::vector<std::string>& ASTToBytecodeVisitor::helperParametersDeadAfter(const IfNode& node) {
    static const std::vector<std::string> none;
    if (inlineFrames.empty() || inlineFrames.back().function == nullptr) return none;
    const FunctionNode& function = *inlineFrames.back().function;
    auto cached = parametersDeadAfterIf.find(&function);
    if (cached == parametersDeadAfterIf.end()) {
        cached = parametersDeadAfterIf.emplace(&function, std::unordered_map<const IfNode*, std::vector<std::string>>())
                     .first;
        std::unordered_set<std::string> parameters;
        for (const ParameterInfo& parameter : function.parameters) parameters.insert(parameter.name);
        if (function.body) DeadParameters{parameters, cached->second}.list(function.body->statements, {});
    }
    const auto found = cached->second.find(&node);
    return found == cached->second.end() ? none : found->second;
}
