/*
 * Computes SHA-1 and RIPEMD-160 by hand and passes SHA-256 through to the script library. Both
 * hand-written digests feed their block lambdas through forEachPaddedBlock. It supplies the
 * message's whole 64-byte blocks and then one or two padded blocks, in message order. Each lambda
 * adds its block's result into a five-word state captured by reference, and that state is finally
 * written out as 20 bytes. The two digests differ in the byte order of the length field, of the
 * message words and of the output.
 */
#include "debugger/stacks/digests.h"

#include <array>
#include <cstring>

#include "bytecode/script/sha256.h"

namespace qel_debug {

namespace {

// Every caller here passes n from 1 to 31; an n of 0 would shift x right by 32.
constexpr uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

enum class LengthOrder { BigEndian, LittleEndian };

// Runs the block function over every complete 64-byte block, then over the padded tail: 0x80, zeros,
// and the message length in bits as the last 8 bytes of the final block.
template <typename BlockFunction>
void forEachPaddedBlock(const std::vector<uint8_t>& data, LengthOrder order, BlockFunction&& block) {
    // Rounds the size down to a multiple of 64: for 130 bytes, whole is 128, and two blocks are
    // hashed straight from the input.
    const size_t whole = data.size() / 64 * 64;
    for (size_t at = 0; at < whole; at += 64) block(data.data() + at);

    // Zeroed, so the bytes between the 0x80 marker and the length field need no fill; 128 bytes
    // hold the longest tail, 63 data bytes plus marker and length.
    std::array<uint8_t, 128> tail{};
    const size_t rest = data.size() - whole;
    if (rest > 0) std::memcpy(tail.data(), data.data() + whole, rest);
    tail[rest] = 0x80;
    // The 8-byte length must follow the marker: with rest 55 the marker sits at 55 and the length
    // at 56..63, one block; with rest 56 the length moves to 120..127 of a second block.
    const size_t tailLength = rest < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    for (size_t i = 0; i < 8; ++i) {
        // Big-endian puts the high byte first (shift 56 at i = 0); little-endian puts the low byte
        // first.
        const unsigned shift = order == LengthOrder::BigEndian ? static_cast<unsigned>(56 - 8 * i)
                                                               : static_cast<unsigned>(8 * i);
        tail[tailLength - 8 + i] = static_cast<uint8_t>(bits >> shift);
    }
    // An empty message still yields one block: the marker at byte 0 and a zero length.
    for (size_t at = 0; at < tailLength; at += 64) block(tail.data() + at);
}

uint32_t readBigEndian(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// RIPEMD-160 takes message words low byte first: bytes 01 02 03 04 give 0x04030201.
uint32_t readLittleEndian(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// RIPEMD-160 tables: message word chosen and rotation used at each of the 80 steps, left and right line.
constexpr uint8_t kWordLeft[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  //
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0,  9,  5,  2,  14, 11, 8,   //
    3, 10, 14, 4, 9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12,  //
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2,   //
    4, 0, 5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
constexpr uint8_t kWordRight[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,  //
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr uint8_t kShiftLeft[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,  //
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kShiftRight[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,   //
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
constexpr uint32_t kConstLeft[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
constexpr uint32_t kConstRight[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0x00000000};

// The five boolean functions; the right line uses them in reverse order.
uint32_t ripemdFunction(unsigned round, uint32_t x, uint32_t y, uint32_t z) {
    // Every round above 3 falls to the fifth function, which serves left round 4 and right round
    // 0.
    switch (round) {
        case 0: return x ^ y ^ z;
        case 1: return (x & y) | (~x & z);
        case 2: return (x | ~y) ^ z;
        case 3: return (x & z) | (y & ~z);
        default: return x ^ (y | ~z);
    }
}

}  // namespace

std::vector<uint8_t> sha256Digest(const std::vector<uint8_t>& data) {
    const auto digest = kav::sha256(data);
    return std::vector<uint8_t>(digest.begin(), digest.end());
}

std::vector<uint8_t> sha1Digest(const std::vector<uint8_t>& data) {
    std::array<uint32_t, 5> h = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    // The padding helper writes the bit length high byte first for this digest.
    forEachPaddedBlock(data, LengthOrder::BigEndian, [&h](const uint8_t* block) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) w[i] = readBigEndian(block + 4 * i);
        // Expands the 16 block words to 80: each later word is four earlier ones XORed and rotated
        // left by one bit.
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5a827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ed9eba1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8f1bbcdc;
            } else {
                f = b ^ c ^ d;
                k = 0xca62c1d6;
            }
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            // The working words move down one place, b rotated by 30 as it becomes c; t is
            // computed first because it reads a and e before they are overwritten.
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    });
    std::vector<uint8_t> out;
    out.reserve(20);
    // Each state word is written high byte first, so h[0] gives the first four digest bytes.
    for (uint32_t word : h) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(word >> shift));
    }
    return out;
}

std::vector<uint8_t> ripemd160Digest(const std::vector<uint8_t>& data) {
    std::array<uint32_t, 5> h = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    forEachPaddedBlock(data, LengthOrder::LittleEndian, [&h](const uint8_t* block) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = readLittleEndian(block + 4 * i);
        // Two independent lines start from the same state and differ in word order, rotations,
        // constants and function order; they meet only after the 80 steps.
        uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
        uint32_t ar = h[0], br = h[1], cr = h[2], dr = h[3], er = h[4];
        for (unsigned j = 0; j < 80; ++j) {
            // Steps 0-15 are round 0 and steps 64-79 round 4; because the right line uses function
            // 4 - round, its first 16 steps use the fifth function.
            const unsigned round = j / 16;
            uint32_t t = rotl(al + ripemdFunction(round, bl, cl, dl) + x[kWordLeft[j]] + kConstLeft[round],
                              kShiftLeft[j]) +
                         el;
            al = el;
            el = dl;
            // As in SHA-1 the words move down one place, here with c rotated by 10 as it becomes
            // d.
            dl = rotl(cl, 10);
            cl = bl;
            bl = t;
            t = rotl(ar + ripemdFunction(4 - round, br, cr, dr) + x[kWordRight[j]] + kConstRight[round],
                     kShiftRight[j]) +
                er;
            ar = er;
            er = dr;
            dr = rotl(cr, 10);
            cr = br;
            br = t;
        }
        // Each new state word sums one old state word with one word from each line; h[1] is saved
        // in t, and h[0] is written last because the new h[4] still reads the old h[0].
        const uint32_t t = h[1] + cl + dr;
        h[1] = h[2] + dl + er;
        h[2] = h[3] + el + ar;
        h[3] = h[4] + al + br;
        h[4] = h[0] + bl + cr;
        h[0] = t;
    });
    std::vector<uint8_t> out;
    out.reserve(20);
    // Unlike SHA-1, each state word is written low byte first.
    for (uint32_t word : h) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(word >> shift));
    }
    return out;
}

}  // namespace qel_debug
