// MultiSig and MultiSigVerify: the one call whose arguments are lists. The chain's opcode takes a
// dummy element, the signatures with their count and the keys with their count, so each argument is
// an array literal or an array variable, laid out value by value:
//   OP_0  sig_1 .. sig_m  m  key_1 .. key_n  n  OP_CHECKMULTISIG(VERIFY)
// Every value is moved to the top as it is placed, like any opcode argument.

#include <cstddef>
#include <string>
#include <vector>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"
#include "parser/source_text.h"

namespace {

std::string newSlotName() { return kav::CompilerPlaceholder().toString(); }

// "r.a" for the access r.a; empty for anything that is not a plain path of names.
std::string pathOf(const ExprNode* expression) {
    if (const auto* identifier = nodeAs<IdentifierNode>(expression)) return identifier->name;
    if (const auto* field = nodeAs<FieldAccessNode>(expression)) {
        const std::string object = pathOf(field->object.get());
        return object.empty() ? "" : object + "." + field->field;
    }
    return "";
}

// A list written in the call has no position of its own: it is reported at the call.
const ASTNode& positioned(const ASTNode& node, const ASTNode& call) { return node.line > 0 ? node : call; }

const char* roleOf(size_t argument) { return argument == 0 ? "the signatures" : "the public keys"; }

// Every way of getting the arguments wrong gets the same sentence, which says what is expected.
[[noreturn]] void refuseArguments(const std::string& function, const std::string& problem, const ASTNode& at) {
    failSemantic("'" + function +
                     "' takes the signatures, then the public keys, each as an array literal ([s1, s2]) or an array "
                     "parameter or variable: " +
                     problem,
                 expandedLocation(at),
                 "Write " + function + "([s1, s2], [k1, k2, k3]), the signatures in the order of their keys");
}

}  // namespace

bool isMultiSigCall(const std::string& name) { return name == "MultiSig" || name == "MultiSigVerify"; }

void ASTToBytecodeVisitor::generateMultiSig(const std::string& name,
                                            const std::vector<std::unique_ptr<ExprNode>>& arguments, ExprNode& node,
                                            bool methodCall) {
    LOG_DEBUG("Generating ", name, " with ", arguments.size(), " arguments");
    if (methodCall) refuseArguments(name, "it is called as a method", node);
    if (arguments.size() != 2) {
        refuseArguments(
            name, "got " + std::to_string(arguments.size()) + (arguments.size() == 1 ? " argument" : " arguments"),
            node);
    }

    // What each argument lays out: the entries of a literal, or the elements of an array by label.
    struct List {
        const ArrayDefNode* literal = nullptr;
        std::vector<std::string> elements;
        size_t count() const { return literal != nullptr ? literal->elements.size() : elements.size(); }
    };
    List lists[2];
    for (size_t i = 0; i < 2; ++i) {
        const ExprNode* argument = arguments[i].get();
        if (argument == nullptr) refuseArguments(name, std::string(roleOf(i)) + " are missing", node);
        const std::string role = roleOf(i);
        const std::string written = source_text::of(*argument);
        if (const auto* literal = nodeAs<ArrayDefNode>(argument)) {
            if (literal->elements.empty()) {
                refuseArguments(name, role + " are an empty array", positioned(*argument, node));
            }
            for (size_t j = 0; j < literal->elements.size(); ++j) {
                const ExprNode* entry = literal->elements[j].get();
                if (entry == nullptr || isNestedList(entry)) {
                    refuseArguments(name,
                                    "entry " + std::to_string(j + 1) + " of " + role +
                                        (entry != nullptr ? ", '" + source_text::of(*entry) + "'," : "") +
                                        " is a list, where each entry is one value",
                                    positioned(entry != nullptr ? static_cast<const ASTNode&>(*entry) : *argument, node));
                }
            }
            lists[i].literal = literal;
            continue;
        }
        const std::string path = pathOf(argument);
        if (!path.empty() && wholeArrayElements.count(path) != 0) {
            refuseArguments(name, role + " '" + written + "' are a uint64 array, which the script holds as one value",
                            *argument);
        }
        if (path.rfind("self.", 0) == 0) {
            refuseArguments(name,
                            role + " '" + written +
                                "' are a member, which the lock cannot read as a list; list the members " +
                                "one by one ([self.k1, self.k2])",
                            *argument);
        }
        const kav::ArrayInfo* array = path.empty() ? nullptr : scope->findArrayInfo(path);
        if (array == nullptr) refuseArguments(name, role + " '" + written + "' are not an array", *argument);
        if (structs.count(array->elementType) != 0) {
            refuseArguments(name, role + " '" + written + "' are an array of structs, where each entry is one value",
                            *argument);
        }
        if (array->elements.empty()) refuseArguments(name, role + " '" + written + "' are an empty array", *argument);
        for (const auto& element : array->elements) lists[i].elements.push_back(element.label);
    }
    // The chain matches each signature with a later key than the one before: more signatures than keys
    // can never pass.
    if (lists[0].count() > lists[1].count()) {
        refuseArguments(name,
                        std::to_string(lists[0].count()) + " signatures for " + std::to_string(lists[1].count()) +
                            (lists[1].count() == 1 ? " key" : " keys") + ", so no spend could ever pass",
                        node);
    }

    // The layout, bottom first, under names of its own: each value placed leaves the model's names.
    std::vector<std::string> placed;
    const auto placeNew = [&](const std::string& pushText) {
        const std::string slot = newSlotName();
        pushValue(pushText, kav::StackElement(slot, "", ""));
        placed.push_back(slot);
    };
    // The slot on top stands for the placed value from now on.
    const auto takeTop = [&]() {
        const kav::StackElement top = *scope->pop();
        const std::string slot = newSlotName();
        scope->push(slot, top.getType(), "");
        placed.push_back(slot);
    };
    // Brings the value an operand element stands for to the top.
    const auto place = [&](const kav::StackElement& element, const std::string& shown, const ASTNode& at) {
        const std::string value = element.getName();
        switch (classifyEntry(value)) {
            case ModelEntry::PendingPush: placeNew(value); return;
            case ModelEntry::ResultSlot: {
                // Already on top of the script stack; the model takes it back.
                const std::string slot = newSlotName();
                scope->push(slot, element.getType(), "");
                placed.push_back(slot);
                return;
            }
            case ModelEntry::VariableReference: break;
        }
        if (const auto depth = scope->getPos(value, false)) {
            rollToTop(*depth);
            takeTop();
            return;
        }
        if (const auto fixed = scope->getFixed(value); fixed && kav::isScript(fixed->getData())) {
            placeNew(fixed->getData());
            return;
        }
        refuseMissingValue(value, &at);
        failSemantic("unable to find element '" + shown + "' position on the stack", expandedLocation(at),
                     "Check if the variable is properly declared and in scope");
    };

    generator.emit(kav::BytOpcode::OP_0);
    scope->push(newSlotName(), "", "");
    placed.push_back(scope->top().getName());
    for (size_t i = 0; i < 2; ++i) {
        const List& list = lists[i];
        if (list.literal != nullptr) {
            for (size_t j = 0; j < list.literal->elements.size(); ++j) {
                ExprNode& entry = *list.literal->elements[j];
                entry.accept(*this);
                const std::optional<kav::StackElement> value = takeValueOf(entry);
                if (!value) {
                    refuseArguments(name,
                                    "entry " + std::to_string(j + 1) + " of " + roleOf(i) + ", '" +
                                        source_text::of(entry) + "', leaves no value",
                                    entry);
                }
                place(*value, sourceWordsOf(&entry, value->getName()), entry);
            }
        } else {
            for (const auto& label : list.elements) {
                place(kav::StackElement(label, "", ""), inSourceWords(label), *arguments[i]);
            }
        }
        setCurrentLocationForGenerator(node);
        placeNew(kav::numberToScriptHex(static_cast<int64_t>(list.count())));
    }

    // An entry's generation may leave slots above the values placed before it (a record cut on its
    // first access): the layout is gathered on top again, in order.
    bool inOrder = true;
    for (size_t i = 0; i < placed.size() && inOrder; ++i) {
        const auto depth = scope->getPos(placed[i], false);
        inOrder = depth && *depth == static_cast<int64_t>(placed.size() - 1 - i);
    }
    if (!inOrder) {
        for (const auto& slot : placed) rollToTop(*scope->getPos(slot, false));
    }

    const std::shared_ptr<kav::OpFunction> function = kav::findOpFunction(name, 2);
    std::vector<kav::StackElement> results;
    for (uint32_t i = 0; i < function->getReturnCount(); ++i) {
        const std::string slot = newSlotName();
        results.emplace_back(slot, "", slot);
    }
    applyOpcode(function->getOpcodeEnum(), placed.size(), results);
    lastCallLeftNoValue = results.empty();
    lastCallResultCount = results.size();
}
