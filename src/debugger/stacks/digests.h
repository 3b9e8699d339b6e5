#pragma once
// Digests of the simulator's hashing opcodes, each over a whole byte string in one call. SHA-256 is the
// script model's own; SHA-1 and RIPEMD-160 live here.

#include <cstdint>
#include <vector>

namespace qel_debug {

std::vector<uint8_t> sha256Digest(const std::vector<uint8_t>& data);  // 32 bytes
std::vector<uint8_t> sha1Digest(const std::vector<uint8_t>& data);    // 20 bytes
std::vector<uint8_t> ripemd160Digest(const std::vector<uint8_t>& data);  // 20 bytes

}  // namespace qel_debug
