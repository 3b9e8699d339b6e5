#pragma once
// One field of an inline record type ({a: hex20, n: uint64[3]}): made by the parser, carried
// unchanged by the compound records of the symbol tables.

#include <cstdint>
#include <string>
#include <utility>

namespace kav {

struct CompoundFieldInfo {
    std::string name;
    std::string type;
    uint32_t byteSize = 0;
    bool isArray = false;
    uint32_t arraySize = 0;

    CompoundFieldInfo() = default;
    CompoundFieldInfo(std::string name, std::string type, uint32_t byteSize, bool isArray, uint32_t arraySize)
        : name(std::move(name)), type(std::move(type)), byteSize(byteSize), isArray(isArray), arraySize(arraySize) {}
};

}  // namespace kav
