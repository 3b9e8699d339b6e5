#pragma once
// A call with several results (Split, a helper returning a list of names) stands only where names take
// each of its results (`{l, r} = Split(x, 2)`), or alone as a statement. Anywhere one value is taken
// (a name, a field or element, an operand, an argument, a list entry, the value Return gives) it would
// hand the taker its last result and leave the others behind, so it is refused at the call.

#include <functional>
#include <string>
#include <unordered_map>

#include "parser/ast.h"

class SingleValueCheck {
public:
    using Report = std::function<void(const std::string& message, const ASTNode& at, const std::string& hint)>;

    // Counts the results of the contract's helpers.
    explicit SingleValueCheck(const ContractNode& contract);

    // Reports each call of `function` that gives several values where one is taken.
    void check(const FunctionNode& function, const Report& report) const;

    // How many values a call leaves: a builtin's result count, or the length of the list a helper
    // returns; 1 for anything else.
    size_t resultsOf(const ExprNode& expression) const;

    // Whether a library function's results are bound to more or fewer names than it gives; code
    // generation refuses such a binding ("not enough values to unpack").
    bool unpackCountWrong(const DestructureAssignNode& destructure) const;

private:
    std::unordered_map<std::string, size_t> helperResults;
};
