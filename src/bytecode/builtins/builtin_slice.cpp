// Slice: cutting a byte string by start and length.

#include "bytecode/builtins/bytecode_builtin_function.h"

#include <cctype>
#include <new>
#include <optional>
#include <stdexcept>

namespace kav {

bool readIntegerLiteral(const std::string& text, int64_t& value) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    std::string digits = hexData(text);
    if (digits.empty()) return false;
    for (char& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // scriptHexToNumber reads anything, unreadable text as 0; only a number's own shortest push
    // gives back exactly the digits it was read from.
    const int64_t number = scriptHexToNumber(text);
    if (numberToScriptHex(number).compare(2, std::string::npos, digits) != 0) return false;
    value = number;
    return true;
}

namespace {

[[noreturn]] void failSlice(const std::string& message) {
    LIBRARY_LOG_ERROR(message);
    throw std::runtime_error(message);
}

}  // namespace

std::string SliceExpansion::operator()(const StackElement& self, const std::vector<StackElement>& args,
                                       std::shared_ptr<Scope> scope) const {
    if (args.size() != argCount) {
        const std::string message = "Slice() function argument count mismatch: expected " + std::to_string(argCount) +
                                    " arguments, got " + std::to_string(args.size()) + " arguments";
        LIBRARY_LOG_ERROR(message);
        throw std::invalid_argument(message);
    }
    if (!scope) failSlice("Slice() function execution failed: stack pointer is null, cannot perform stack operations");

    try {
        const std::string name = self.getName();
        const std::optional<int64_t> depth = scope->getPos(name, false);
        if (!depth) failSlice("Slice() function execution failed: cannot find object '" + name + "' in stack");
        if (*depth < 0) {
            failSlice("Slice() function execution failed: object '" + name + "' has invalid stack position (position=" +
                      std::to_string(*depth) + ")");
        }
        std::string script = rollToTopHex(*depth);

        // Only literals: a variable's name or an operator's opcode read as a number would be cut
        // into the lock as if it were one.
        int64_t start = 0;
        int64_t length = 0;
        if (!readIntegerLiteral(args[0].getData(), start) || !readIntegerLiteral(args[1].getData(), length)) {
            failSlice("Slice() function: start and length must be integer literals");
        }

        const bool fromBeginning = start == 0 || start == -1;
        const bool toEnd = length == -1;
        if (fromBeginning && toEnd) {
            const std::string message = "Slice() function: unsupported mode - both parameters cannot be boundary values";
            LIBRARY_LOG_ERROR(message);
            throw std::invalid_argument(message);
        }
        const std::string startPush = numberToScriptHex(start).substr(2);
        const std::string lengthPush = numberToScriptHex(length).substr(2);
        if (fromBeginning) {
            script += lengthPush + "7f75";  // split at length, drop the tail
        } else if (toEnd) {
            script += startPush + "7f77";  // split at start, drop the head
        } else {
            script += startPush + "7f77" + lengthPush + "7f75";
        }
        return script;
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        failSlice(std::string("Slice() function execution encountered unknown error: ") + e.what());
    }
}

}  // namespace kav
