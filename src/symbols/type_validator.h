#pragma once
// Value kinds of literals and stack values.

#include <cstdint>

namespace kav {

enum class BytecodeType : int32_t {
    Number = 0,
    String = 1,
    Boolean = 2,
    Hex = 3,
    FixedArray = 4,
    PubKey = 5,
    Signature = 6,
    Ripemd160 = 7,
    PubKeyHash = 8,
    Sha1 = 9,
    Sha256 = 10,
    SigHashType = 11,
    SigHashPreimage = 12,
    Opcode = 13,
    Address = 14,
    PrivKey = 15,
};

}  // namespace kav
