#pragma once
// OpenSSL's digests: the reference that the simulator's own digests are checked against.

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace simtest {

// The digest of the data under the given algorithm; empty when OpenSSL gives none.
inline std::vector<uint8_t> opensslDigest(const EVP_MD* md, const std::vector<uint8_t>& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) return {};
    return std::vector<uint8_t>(out, out + length);
}

}  // namespace simtest
