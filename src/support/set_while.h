#pragma once
// Gives a variable a value for as long as the guard lives, and its own back after.

#include <utility>

namespace qel {

template <typename T>
class SetWhile {
public:
    SetWhile(T& variable, T value) : variable(variable), saved(std::exchange(variable, std::move(value))) {}
    ~SetWhile() { variable = std::move(saved); }
    SetWhile(const SetWhile&) = delete;
    SetWhile& operator=(const SetWhile&) = delete;

private:
    T& variable;
    T saved;
};

}  // namespace qel
