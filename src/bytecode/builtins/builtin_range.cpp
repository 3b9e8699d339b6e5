// Range: a range value on the stack and in the model.

#include "bytecode/builtins/bytecode_builtin_function.h"

#include <atomic>
#include <stdexcept>

namespace kav {

namespace {

// One bound: the data, or the name when there is no data. Its failures are thrown without a log
// line; the caller's code generation reports them.
int64_t readBound(const StackElement& argument, const std::string& role) {
    std::string text = argument.getData();
    if (text.empty()) text = argument.getName();
    if (text.empty()) {
        throw std::runtime_error("Range() '" + role + "' argument is empty; only integer literals are supported");
    }
    int64_t value = 0;
    bool literal = false;
    try {
        literal = readIntegerLiteral(text, value);
    } catch (const std::exception&) {
        literal = false;
    }
    // A variable's name or an operator's opcode is no bound known at compile time.
    if (!literal) throw std::runtime_error("Range() '" + role + "' argument must be an integer literal");
    return value;
}

}  // namespace

std::string RangeExpansion::operator()(const StackElement&, const std::vector<StackElement>& args,
                                       std::shared_ptr<Scope> scope) const {
    // Never reset: every range value of a run keeps a name of its own.
    static std::atomic<uint32_t> rangeCounter{0};

    if (!scope) {
        const std::string message = "Range() function execution failed: scope pointer is null";
        LIBRARY_LOG_ERROR(message);
        throw std::runtime_error(message);
    }
    if (args.size() != argCount || args.empty() || args.size() > 3) {
        LIBRARY_LOG_ERROR("Range() function argument count mismatch: expected ", argCount, " arguments, got ",
                          args.size(), " arguments");
        throw std::invalid_argument("Range() function argument count mismatch");
    }

    int64_t start = 0;
    int64_t stop = 0;
    int64_t step = 1;
    if (args.size() == 1) {
        stop = readBound(args[0], "stop");
    } else {
        start = readBound(args[0], "start");
        stop = readBound(args[1], "stop");
        if (args.size() == 3) {
            step = readBound(args[2], "step");
            if (step == 0) {
                const std::string message = "Range() step argument must not be zero";
                LIBRARY_LOG_ERROR(message);
                throw std::runtime_error(message);
            }
        }
    }

    const uint32_t number = rangeCounter++;
    const std::string text =
        "range:" + std::to_string(start) + ":" + std::to_string(stop) + ":" + std::to_string(step);
    scope->push(StackElement("__range_iter_" + std::to_string(number), "range_iter", text));
    return "0x" + encodePushData(std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace kav
