#pragma once
// SHA-256 digest, shared by address checksums and the debugger's hashing opcodes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kav {

class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();
    Sha256& update(const uint8_t* data, size_t length);
    Sha256& update(std::string_view data);
    // Pads and returns the digest; the object starts over afterwards.
    Digest finish();

private:
    void compress(const uint8_t* block);
    void reset();

    std::array<uint32_t, 8> state;
    std::array<uint8_t, 64> buffer;
    size_t buffered = 0;
    uint64_t totalBytes = 0;
};

Sha256::Digest sha256(const uint8_t* data, size_t length);
Sha256::Digest sha256(const std::vector<uint8_t>& data);
Sha256::Digest sha256(std::string_view data);

}  // namespace kav
