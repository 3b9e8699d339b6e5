/*
 * Compares the sha1Digest, sha256Digest and ripemd160Digest functions of qel_debug with OpenSSL's
 * EVP digests, over messages built to cross block padding boundaries, and separately with fixed
 * published digests. Both tests render results through hex, so a mismatch prints as digit text.
 */
#include "debugger/stacks/digests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "debugger/core/openssl_digest.h"

namespace {

using Digest = std::vector<uint8_t> (*)(const std::vector<uint8_t>&);

// Copies the characters as bytes, with no terminating zero.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Joins kav::byteToHex of each byte, so both digests compare as text and a failure prints readable
// digits.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes) out += kav::byteToHex(b);
    return out;
}

// Messages around every padding boundary: the tail fits the length field (55), only just does not
// (56), fills a block but for one byte (63), is empty after whole blocks (64, 128) and spills (65, 119, 120).
std::vector<std::pair<std::string, std::vector<uint8_t>>> messages() {
    // The named inputs include one million bytes, which runs the compression over many blocks.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out = {
        {"empty", {}},
        {"abc", bytesOf("abc")},
        {"448-bit message", bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")},
        {"one million a", std::vector<uint8_t>(1000000, 'a')},
    };
    // Lengths near one and two 64-byte blocks, plus a one-byte and a long message.
    for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 1000u}) {
        std::vector<uint8_t> message(length);
        // Each byte is i * 131 + 7 cut to eight bits; for example i = 2 gives 269 - 256 = 13.
        // Bytes therefore vary, and a digest that ignored their values or order would disagree.
        for (size_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>(i * 131 + 7);
        out.emplace_back("length " + std::to_string(length), std::move(message));
    }
    return out;
}

}  // namespace

TEST(Digests, AgreeWithOpenSsl) {
    struct Algorithm {
        const char* name;
        Digest ours;
        const EVP_MD* reference;
        size_t size;
    };
    const Algorithm algorithms[] = {
        {"SHA-1", qel_debug::sha1Digest, EVP_sha1(), 20},
        {"SHA-256", qel_debug::sha256Digest, EVP_sha256(), 32},
        {"RIPEMD-160", qel_debug::ripemd160Digest, EVP_ripemd160(), 20},
    };
    for (const auto& algorithm : algorithms) {
        ASSERT_NE(algorithm.reference, nullptr) << algorithm.name;
        // messages() is rebuilt for each algorithm, so the million-byte input is made three times.
        for (const auto& [what, message] : messages()) {
            const auto expected = simtest::opensslDigest(algorithm.reference, message);
            // A reference of the wrong size, such as an empty result, is reported as an OpenSSL
            // failure before any comparison.
            ASSERT_EQ(expected.size(), algorithm.size) << algorithm.name << ": OpenSSL gave no digest";
            EXPECT_EQ(hex(algorithm.ours(message)), hex(expected)) << algorithm.name << " of " << what;
        }
    }
}

// The published values, so a broken reference cannot hide a broken digest.
TEST(Digests, PublishedVectors) {
    struct Case {
        Digest digest;
        std::vector<uint8_t> message;
        const char* expected;
    };
    const std::vector<uint8_t> twoBlocks = bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    const std::vector<uint8_t> million(1000000, 'a');
    const Case cases[] = {
        {qel_debug::sha1Digest, {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {qel_debug::sha1Digest, bytesOf("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {qel_debug::sha1Digest, twoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {qel_debug::sha1Digest, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {qel_debug::ripemd160Digest, {}, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {qel_debug::ripemd160Digest, bytesOf("abc"), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {qel_debug::ripemd160Digest, twoBlocks, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {qel_debug::ripemd160Digest, million, "52783243c1697bdbe16d37f97f68f08325dc1528"},
        {qel_debug::sha256Digest, bytesOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    // Cases carry no names, so a failure prints the message size instead.
    for (const auto& c : cases) EXPECT_EQ(hex(c.digest(c.message)), c.expected) << c.message.size();
}
