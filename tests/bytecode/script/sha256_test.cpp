/*
 * Checks kav::sha256 and the incremental kav::Sha256 against fixed digests. Every message is
 * hashed both as a std::string and as a byte vector. A message fed to one object in pieces of
 * several sizes must hash the same as the message hashed at once. finish must leave the object
 * ready for a new message.
 */
#include "bytecode/script/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Renders each byte as two lowercase hex digits, high nibble first. A byte 0xa5 becomes "a5", so a
// digest compares directly with the expected strings.
std::string hex(const kav::Sha256::Digest& digest) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
    return out;
}

}  // namespace

TEST(Sha256, PublishedVectors) {
    struct Case {
        const char* what;
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448-bit message", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896-bit message",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"one million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(kav::sha256(c.message)), c.digest) << c.what;
        const std::vector<uint8_t> bytes(c.message.begin(), c.message.end());
        EXPECT_EQ(hex(kav::sha256(bytes)), c.digest) << c.what;
    }
}

TEST(Sha256, PiecewiseUpdatesMatchOneShotAroundEveryPaddingBoundary) {
    std::string message;
    for (int i = 0; i < 300; ++i) message += static_cast<char>('A' + i % 53);
    // Lengths sit around the padding edges. The padding byte and the 8-byte length fit in the last
    // 64-byte block only when at most 55 bytes remain, so 56 and 57 need an extra block; 119, 120
    // and 128 repeat this one block later.
    for (size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
        const std::string part = message.substr(0, length);
        const auto whole = kav::sha256(part);
        // Steps below, at and above 64 bytes force partial blocks to be carried across update
        // calls. For length 0, update is never called.
        for (size_t step : {1u, 3u, 63u, 64u, 65u}) {
            kav::Sha256 h;
            for (size_t at = 0; at < part.size(); at += step) h.update(part.substr(at, step));
            EXPECT_EQ(h.finish(), whole) << length << " in steps of " << step;
        }
    }
}

TEST(Sha256, FinishStartsOver) {
    kav::Sha256 h;
    h.update("abc");
    const auto first = h.finish();
    // After finish, "abc" alone again gives the first digest. A finish with nothing fed gives the
    // empty message's digest from the first test.
    h.update("abc");
    EXPECT_EQ(h.finish(), first);
    EXPECT_EQ(hex(h.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
