// Literals and identifiers: the two leaves of an expression. Neither emits anything; each leaves one
// operand element on the model (a pending push or a variable reference) for its consumer to place.

#include <stdexcept>
#include <string>

#include "bytecode/script/bytecode_helper_fun.h"
#include "compiler/analysis/constant_folder.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"
#include "symbols/type_validator.h"

using kav::BytecodeType;
using kav::TypeValidator;

namespace {

// The push text of a number of bytes given as hex digits: "0x", the push prefix, the digits ("0x00"
// for none).
std::string pushOfDigits(const std::string& digits) {
    return "0x" + kav::encodePushDataPrefix(static_cast<uint32_t>(digits.size() / 2)) + digits;
}

}  // namespace

BytecodeType ASTToBytecodeVisitor::inferLiteralType(const LiteralNode& node) const {
    if (node.kind != BytecodeType::Hex) return node.kind;
    const std::string& value = node.value;
    const uint32_t bytes = TypeValidator::getHexDataSize(value);
    if (TypeValidator::isValidPubKey(value)) return BytecodeType::PubKey;
    if (bytes == 32) {
        if (TypeValidator::isValidHash(value, 32)) return BytecodeType::Sha256;
        if (TypeValidator::isValidPrivKey(value)) return BytecodeType::PrivKey;
        if (TypeValidator::isValidDERSignature(value)) return BytecodeType::Signature;
        return BytecodeType::Hex;
    }
    if (bytes == 20 && TypeValidator::isValidHash(value, 20)) return BytecodeType::Ripemd160;
    if (TypeValidator::isValidDERSignature(value)) return BytecodeType::Signature;
    return BytecodeType::Hex;
}

void ASTToBytecodeVisitor::reportTypeError(const std::string& context, BytecodeType type,
                                           const std::string& value) const {
    const TypeValidator::TypeConstraints& row = TypeValidator::getConstraints(type);
    LOG_ERROR(context, " - ", TypeValidator::getValidationError(type, value));
    LOG_ERROR("Type requirement: ", row.description);
    if (row.fixedSize != 0) {
        LOG_ERROR("Expected fixed size: ", row.fixedSize, " bytes");
    } else {
        LOG_ERROR("Expected size range: ", row.minSize, " - ", row.maxSize, " bytes");
    }
}

void ASTToBytecodeVisitor::visitLiteral(LiteralNode& node) {
    LOG_DEBUG("Visiting literal node start. value: ", node.value);
    setCurrentLocationForGenerator(node);
    const std::string& value = node.value;

    // A literal that fails its check stops generation: its consumer would otherwise take whatever
    // value happens to lie on top in its place.
    const auto refuse = [&](const std::string& context, BytecodeType type) {
        reportTypeError(context, type, value);
        // An address that decodes wrongly passes the validator's own row; its complaint would read
        // "Validation passed", so the context alone says what is wrong.
        const std::string complaint = TypeValidator::getValidationError(type, value);
        const std::string message =
            complaint == "Validation passed" ? context : context + " - " + complaint;
        ErrorManager::getInstance().typeError(message, getNodeLocation(node),
                                              "Type requirement: " + TypeValidator::getConstraints(type).description);
        throw std::runtime_error(message);
    };

    const BytecodeType inferred = inferLiteralType(node);
    if (!TypeValidator::validateType(inferred, value)) refuse("Literal validation", inferred);

    switch (node.kind) {
        case BytecodeType::Number: {
            long long number = 0;
            try {
                number = std::stoll(value, nullptr, 10);
            } catch (const std::exception&) {
                const std::string message = "integer literal out of range: '" + value + "'";
                ErrorManager::getInstance().typeError(
                    message, getNodeLocation(node),
                    "Use an integer literal that fits in the compiler's supported numeric range");
                LOG_ERROR(message);
                throw std::runtime_error(message);
            }
            const std::string text = kav::numberToScriptHex(number);
            LOG_DEBUG("Pushing number to stack, hex: ", text);
            scope->push(text, "num", text);
            break;
        }
        case BytecodeType::String: {
            // Control characters are written the way the source would spell them.
            std::string hex;
            hex.reserve(value.size() * 2);
            for (char c : value) {
                switch (c) {
                    case '\0': hex += "5c30"; break;
                    case '\t': hex += "5c74"; break;
                    case '\n': hex += "5c6e"; break;
                    case '\r': hex += "5c72"; break;
                    default: hex += kav::byteToHex(static_cast<uint8_t>(c)); break;
                }
            }
            const std::string text = pushOfDigits(hex);
            if (!TypeValidator::validateSize(BytecodeType::String, static_cast<uint32_t>(text.size() / 2))) {
                refuse("String length check", BytecodeType::String);
            }
            LOG_DEBUG("Pushing string to stack, hex: ", text);
            scope->push(text, "string", text);
            break;
        }
        case BytecodeType::Hex: {
            if (!TypeValidator::isValidHex(value)) refuse("Hexadecimal format check", BytecodeType::Hex);
            if (!TypeValidator::validateSize(BytecodeType::Hex, TypeValidator::getHexDataSize(value))) {
                refuse("Hexadecimal data length check", BytecodeType::Hex);
            }
            const std::string text = pushOfDigits(kav::hexData(value));
            LOG_DEBUG("Pushing hex data to stack, value: ", text);
            scope->push(text, "hex", text);
            break;
        }
        case BytecodeType::Address: {
            const std::string hash = kav::decodeP2PKHAddress(value);
            if (hash.empty()) refuse("Invalid P2PKH address format", BytecodeType::Address);
            if (hash.size() != 40) refuse("Invalid public key hash length", BytecodeType::Address);
            const std::string text = "0x14" + hash;
            LOG_DEBUG("Pushing address to stack, decoded pubkey hash: ", hash);
            scope->push(text, "address", text);
            break;
        }
        default:
            // The front end and folding make no other kind; anything else is a fault of the compiler.
            throw std::runtime_error("unsupported literal kind " + std::to_string(static_cast<int>(node.kind)) +
                                     " for literal '" + value + "'");
    }
    LOG_DEBUG("Visiting literal node end.");
}

void ASTToBytecodeVisitor::visitIdentifier(IdentifierNode& node) {
    const std::string& name = node.name;
    LOG_DEBUG("Visiting identifier node start. name: ", name);
    setCurrentLocationForGenerator(node);

    if (name == "self") {
        // The contract's members are values one by one; `self` itself would be a placeholder that
        // nothing fills.
        if (&node != memberBase) {
            failSemantic("'self' is not one value: use one of the contract's members (self.x)", getNodeLocation(node),
                         "The constructor names the members: self.x = x makes x one");
        }
        scope->push("<self>", "", "<self>");
        LOG_DEBUG("Visiting identifier node end. name: ", name);
        return;
    }
    // A read may use the value up.
    touchName(name);
    // A name written by the assignment being generated names its own slot, even where it stands for a
    // value (a parameter bound to one): the assignment gives it a slot or a value of its own.
    const bool written = &node == assignmentTarget;
    const std::optional<kav::StackElement> known = written ? std::nullopt : knownValue(name);
    if (known) {
        LOG_DEBUG("Value of '", name, "' known at compile time: ", known->getData());
        scope->push(known->getData(), known->getType(), known->getData());
    } else if (written && boundValue(name)) {
        scope->push(name, "", name);
    } else if (const auto depth = scope->getPos(name, false)) {
        LOG_DEBUG("Found variable '", name, "' on stack at position: ", *depth);
        scope->push(name, "", name);
    } else if (const auto fixed = scope->getFixed(name)) {
        const std::string data = fixed->getData();
        LOG_DEBUG("Found fixed variable: ", fixed->getName(), " with value: ", data);
        if (data.empty() || data == name) {
            LOG_DEBUG("Using fixed variable name: ", name);
            scope->push(name, fixed->getType(), name);
        } else {
            LOG_DEBUG("Using fixed variable data: ", data);
            scope->push(data, fixed->getType(), data);
        }
    } else if (!written && !keepsCutValue(node) && joinCutValue(name)) {
        scope->push(name, "", name);
    } else if (branchDivergentValues.count(name) != 0 && !scope->getPos(name, true)) {
        failSemantic("value of '" + name +
                         "' differs between the branches of the if statement; compute it on the stack or declare it "
                         "before the if",
                     getNodeLocation(node), "");
    } else {
        if (name == "BVM" && &node != memberBase) {
            failSemantic("'BVM' is not one value: use one of its members (BVM.locktime)", getNodeLocation(node),
                         "Its members are version, locktime, inputCount, outputCount, inputsHash, unlockingInput "
                         "and outputsHash");
        }
        // Its consumer reports the missing variable.
        LOG_DEBUG("Program at: ", node.line, ", ", node.column, " accessing identifier '", name,
                  "' (not found in stack or fixed area)");
        scope->push(name, "", name);
    }
    LOG_DEBUG("Visiting identifier node end. name: ", name);
}

std::optional<std::string> ASTToBytecodeVisitor::boundValue(const std::string& name) const {
    kav::StackElement resolved(name, "", name);
    scope->getPos(resolved, false);
    const std::string target = resolved.getName();
    if (target == name || classifyEntry(target) != ModelEntry::PendingPush) return std::nullopt;
    return target;
}

std::optional<kav::StackElement> ASTToBytecodeVisitor::knownValue(const std::string& name) const {
    // The name resolved once: what boundValue would find, and the slot's depth.
    kav::StackElement resolved(name, "", name);
    const auto depth = scope->getPos(resolved, false);
    const std::string slot = resolved.getName();
    if (slot != name && classifyEntry(slot) == ModelEntry::PendingPush) {
        const std::string& bound = slot;
        if (isMemberPlaceholder(bound)) return kav::StackElement(bound, "builtin_member", bound);
        // The parameter's own type: inside the body the value is what the parameter declares.
        std::string type;
        if (!inlineFrames.empty() && inlineFrames.back().function != nullptr) {
            for (const ParameterInfo& parameter : inlineFrames.back().function->parameters) {
                if (parameter.name == name) type = parameter.type;
            }
        }
        return kav::StackElement(bound, type, bound);
    }
    std::optional<kav::StackElement> fixed = scope->getFixed(slot);
    if (!fixed && slot != name) fixed = scope->getFixed(name);
    if (!fixed || !kav::isScript(fixed->getData())) return std::nullopt;
    // A slot of the same name holds that value only when it was written with it (a constant written
    // into a slot that must stay on the stack); any other slot is the name's value.
    if (depth && scope->stacktop(static_cast<int32_t>(*depth)).getData() != fixed->getData()) return std::nullopt;
    return fixed;
}

std::optional<int64_t> ASTToBytecodeVisitor::knownNumber(const std::string& name) const {
    const auto known = knownValue(name);
    if (!known || classifyEntry(known->getData()) != ModelEntry::PendingPush) return std::nullopt;
    // Only a number's own push: other data (a hex constant, a member placeholder) is no number.
    const std::string push = known->getData();
    try {
        const int64_t number = kav::scriptHexToNumber(push);
        if (kav::numberToScriptHex(number) == push) return number;
    } catch (const std::exception&) {
        // Not a number's push.
    }
    return std::nullopt;
}

std::optional<int64_t> ASTToBytecodeVisitor::compileTimeNumber(const ExprNode* expression, bool& overflow) const {
    return ConstantFolder::evaluate(
        expression,
        [this](const IdentifierNode& identifier) -> std::optional<long long> {
            // The target being written names its slot, not the value it held.
            if (&identifier == assignmentTarget) return std::nullopt;
            return knownNumber(identifier.name);
        },
        &overflow);
}

void ASTToBytecodeVisitor::forgetKnownValue(const std::string& name) {
    scope->removeFixed(name);
    kav::StackElement resolved(name, "", name);
    scope->getPos(resolved, false);
    if (resolved.getName() != name) scope->removeFixed(resolved.getName());
}

void ASTToBytecodeVisitor::holdConstantInTopSlot(const kav::StackElement& value, bool takeType) {
    kav::OpStack& stack = *scope->current.mainStack;
    const kav::StackElement top = stack.back();
    const kav::StackElement holding(top.getName(), takeType ? value.getType() : top.getType(), value.getData());
    stack.pop();
    stack.push(holding);
    scope->setFixed(kav::StackElement(holding.getName(), value.getType(), value.getData()));
}

std::optional<std::string> ASTToBytecodeVisitor::extractIdentifierName(const ExprNode* expression) const {
    if (const auto* identifier = nodeAs<IdentifierNode>(expression)) return identifier->name;
    return std::nullopt;
}
