// Member placeholder lengths: byte lengths of contract members, taken from the constructor's
// parameters, and their use in the placeholders that Push emits.

#include <limits>
#include <stdexcept>

#include "bytecode/script/bytecode_helper_fun.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"
#include "parser/ast_walk.h"
#include "support/qel_strings.h"

namespace {

// Empty text and any sign, space or other character are refused here, so std::stoull below never
// sees the leading whitespace or sign it would otherwise accept.
bool allAsciiDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// k of "hex<k>" when it is a positive number that fits 32 bits.
std::optional<unsigned> hexWidth(const std::string& type) {
    // Plain "hex" has no width; "hex20" gives the digits "20".
    if (type.size() <= 3 || type.compare(0, 3, "hex") != 0) return std::nullopt;
    const std::string digits = type.substr(3);
    if (!allAsciiDigits(digits)) return std::nullopt;
    unsigned long long width = 0;
    // A digit string too long for 64 bits still makes std::stoull throw out_of_range; it becomes
    // no width, not an error.
    try {
        width = std::stoull(digits);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // "hex0" and widths past 32 bits give none, so callers never see a zero or truncated width.
    if (width == 0 || width > std::numeric_limits<unsigned>::max()) return std::nullopt;
    return static_cast<unsigned>(width);
}

// A length that does not fit 32 bits has no fixed size rather than a wrapped one.
std::optional<unsigned> times(unsigned elementSize, uint32_t count) {
    // Both factors fit 32 bits, so their 64-bit product cannot overflow before the check; hex20
    // with 3 elements gives 60.
    const unsigned long long total = static_cast<unsigned long long>(elementSize) * count;
    if (total > std::numeric_limits<unsigned>::max()) return std::nullopt;
    return static_cast<unsigned>(total);
}

}  // namespace

// Both maps start empty on each call, so a second contract never inherits the first's members.
// Every constructor with a body is scanned, and a repeated parameter name keeps the last type
// listed.
void ASTToBytecodeVisitor::collectSelfPlaceholderLengths(const ContractNode& contract) {
    selfPlaceholderLengths.clear();
    selfMembers.clear();
    membersKnown = true;
    for (const auto& member : contract.members) {
        const auto* constructor = dynamic_cast<const ConstructorNode*>(member.get());
        if (constructor == nullptr || !constructor->body) continue;
        std::unordered_map<std::string, std::string> parameterTypes;
        for (const auto& parameter : constructor->parameters) parameterTypes[parameter.name] = parameter.type;
        collectSelfPlaceholderLengthsFromStmt(constructor->body.get(), parameterTypes);
    }
}

void ASTToBytecodeVisitor::collectSelfPlaceholderLengthsFromStmt(
    const StmtNode* statement, const std::unordered_map<std::string, std::string>& parameterTypes) {
    // The callback returns false for every assignment and every expression node, and otherwise
    // true.
    ast_walk::forEachNodeWhere(statement, [&](const ASTNode& node) {
        const auto* assign = nodeAs<AssignNode>(&node);
        if (assign == nullptr) return exprOf(&node) == nullptr;
        const std::optional<std::string> path = extractSelfPath(assign->target.get());
        // Any self path assigned counts as a member, whatever its value; a length is registered
        // only when the value is a bare parameter name. For example, self.owner = pk with pk of
        // type hex20 maps "self.owner" to 20, and a later such assignment overwrites it.
        if (path) selfMembers.insert(*path);
        const auto* source = nodeAs<IdentifierNode>(assign->value.get());
        if (!path || source == nullptr) return false;
        const auto parameter = parameterTypes.find(source->name);
        if (parameter == parameterTypes.end()) return false;
        if (const std::optional<unsigned> length = fixedByteLengthFromType(parameter->second)) {
            selfPlaceholderLengths[*path] = *length;
            LOG_DEBUG("Registered self placeholder length: ", *path, " -> ", *length, " bytes");
        }
        return false;
    });
}

// Only chains of field accesses rooted at the identifier self yield a path: self.a.b gives
// "self.a.b". Another root or an indexed step gives none.
std::optional<std::string> ASTToBytecodeVisitor::extractSelfPath(const ExprNode* expression) const {
    if (expression == nullptr) return std::nullopt;
    if (const auto* identifier = nodeAs<IdentifierNode>(expression)) {
        if (identifier->name == "self") return std::string("self");
        return std::nullopt;
    }
    if (const auto* access = nodeAs<FieldAccessNode>(expression)) {
        const std::optional<std::string> object = extractSelfPath(access->object.get());
        if (!object) return std::nullopt;
        return *object + "." + access->field;
    }
    return std::nullopt;
}

// Array types are checked first; only uint64 and hex<k> elements have a size. "uint64[4]" gives
// 32, while an array of bool gives none.
std::optional<unsigned> ASTToBytecodeVisitor::fixedByteLengthFromType(const std::string& type) {
    if (const auto array = qel::type_name::parseFixedArrayType(type)) {
        const std::string& base = array->first;
        if (base == "uint64") return times(8, array->second);
        if (const std::optional<unsigned> width = hexWidth(base)) return times(*width, array->second);
        return std::nullopt;
    }
    if (const std::optional<unsigned> width = hexWidth(type)) return width;
    if (type == "uint64") return 8u;
    if (type == "bool" || type == "boolean") return 1u;
    if (type == "ripemd160" || type == "pubkeyhash" || type == "sha1" || type == "address") return 20u;
    if (type == "sha256" || type == "privkey") return 32u;
    return std::nullopt;
}

// Text outside angle brackets, placeholders not starting with "self.", and an unclosed '<' with
// everything after it are copied unchanged.
std::string ASTToBytecodeVisitor::appendSelfPlaceholderLengths(const std::string& script, const ASTNode& node) const {
    std::string result;
    result.reserve(script.size());
    size_t at = 0;
    while (at < script.size()) {
        const size_t open = script.find('<', at);
        if (open == std::string::npos) {
            result.append(script, at, std::string::npos);
            break;
        }
        result.append(script, at, open - at);
        const size_t close = script.find('>', open + 1);
        if (close == std::string::npos) {
            result.append(script, open, std::string::npos);
            break;
        }
        std::string name = script.substr(open + 1, close - open - 1);
        at = close + 1;
        if (name.compare(0, 5, "self.") != 0) {
            result.append(script, open, close - open + 1);
            continue;
        }

        const auto known = selfPlaceholderLengths.find(name);
        if (known != selfPlaceholderLengths.end()) {
            // A known length is appended as decimal digits unless the name already ends with them:
            // "<self.owner>" with length 20 becomes "<self.owner20>", and "<self.owner20>" stays
            // as it is.
            const std::string suffix = std::to_string(known->second);
            const bool carriesIt =
                name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
            if (!carriesIt) name += suffix;
        } else if (!kav::carriedMemberLength(name, selfPlaceholderLengths)) {
            // A name that already ends in its member's length stays as it is; any other has none.
            ErrorManager::getInstance().semanticError(
                "placeholder '<" + name + ">' appears in Push() but has no fixed byte length declaration",
                getNodeLocation(node),
                "Declare the constructor source parameter with a fixed-size type such as hex20 before using "
                "Push(self.x)");
            // The semantic error is counted before the throw, so the pass's exception handler,
            // which checks the error count, adds no internal error on top of it.
            const std::string message = "Push placeholder missing fixed byte length: <" + name + ">";
            LOG_ERROR(message);
            throw std::runtime_error(message);
        }
        // Reached both for a name given its length above and for one whose name already carries
        // it.
        result += "<" + name + ">";
    }
    return result;
}
