/*
 * Keeps one token's text in a fixed 16-byte array whose last byte is a tag: 0 to 15 gives the
 * length of text held in place, and 0xff marks a heap block whose pointer and 32-bit length fill
 * the first twelve bytes. Every copying constructor goes through assign, which picks the form by
 * length, and every path that drops a heap block goes through release. Moves and swap copy the raw
 * 16 bytes, so a heap block's ownership travels with them.
 */
#pragma once
// The text of one token in 16 bytes: up to 15 bytes are stored inline, a longer text in one heap
// block. A source holds one token per few bytes, so a full std::string (32 bytes) per token would
// double the token list; nearly every lexeme (names, numbers, operators, line breaks) is short.

#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

class TokenText {
public:
    // An empty text: only the tag is set, to length 0, and the text bytes are never read because
    // size() is 0.
    TokenText() noexcept { setInline(0); }
    TokenText(std::string_view text) { assign(text); }  // NOLINT: implicit like std::string
    TokenText(const char* text) : TokenText(std::string_view(text)) {}
    TokenText(const std::string& text) : TokenText(std::string_view(text)) {}
    TokenText(const TokenText& other) { assign(other.view()); }
    // Takes over the other's heap pointer, if any, by copying the bytes; resetting other to empty
    // inline keeps the block from being freed twice.
    TokenText(TokenText&& other) noexcept {
        std::memcpy(bytes, other.bytes, sizeof bytes);
        other.setInline(0);
    }
    // Copy then swap: if allocating the copy throws, this object is left unchanged, and the old
    // contents are freed when copy is destroyed.
    TokenText& operator=(const TokenText& other) {
        if (this != &other) {
            TokenText copy(other);
            swap(copy);
        }
        return *this;
    }
    // The old block is released before the bytes are overwritten, or its pointer would be lost.
    TokenText& operator=(TokenText&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes, other.bytes, sizeof bytes);
            other.setInline(0);
        }
        return *this;
    }
    ~TokenText() { release(); }

    void swap(TokenText& other) noexcept {
        unsigned char held[sizeof bytes];
        std::memcpy(held, bytes, sizeof bytes);
        std::memcpy(bytes, other.bytes, sizeof bytes);
        std::memcpy(other.bytes, held, sizeof bytes);
    }

    std::string_view view() const noexcept { return std::string_view(data(), size()); }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const noexcept { return view(); }  // NOLINT
    operator std::string() const { return str(); }                 // NOLINT

    size_t size() const noexcept { return isInline() ? tag() : largeSize(); }
    bool empty() const noexcept { return size() == 0; }
    // In neither form is the text followed by a NUL (a 15-byte text is followed by its tag, 15),
    // so data() must be read with size(), not as a C string.
    const char* data() const noexcept { return isInline() ? reinterpret_cast<const char*>(bytes) : largeData(); }
    char operator[](size_t i) const noexcept { return data()[i]; }
    // Copies out a std::string; a pos past the end makes std::string_view::substr throw
    // std::out_of_range.
    std::string substr(size_t pos, size_t count = std::string::npos) const {
        return std::string(view().substr(pos, count));
    }

    friend bool operator==(const TokenText& a, const TokenText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const TokenText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(std::string_view a, const TokenText& b) noexcept { return a == b.view(); }
    friend bool operator==(const TokenText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const std::string& a, const TokenText& b) noexcept { return a == b.view(); }
    friend bool operator==(const TokenText& a, const char* b) noexcept { return a.view() == b; }
    friend bool operator==(const char* a, const TokenText& b) noexcept { return a == b.view(); }
    template <typename T>
    friend bool operator!=(const TokenText& a, const T& b) {
        return !(a == b);
    }

    friend std::string operator+(const std::string& a, const TokenText& b) { return a + std::string(b.view()); }
    // Appends into the moved-in string, reusing its buffer instead of building a new one.
    friend std::string operator+(std::string&& a, const TokenText& b) { return std::move(a.append(b.view())); }
    friend std::string operator+(const char* a, const TokenText& b) { return a + std::string(b.view()); }
    friend std::string operator+(const TokenText& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const TokenText& a, const char* b) { return a.str() + b; }
    friend std::ostream& operator<<(std::ostream& out, const TokenText& text) { return out << text.view(); }

private:
    // Inline: the text in bytes 0..14 and its length in byte 15. Large: a heap pointer in bytes 0..7,
    // the length in bytes 8..11 and kLarge in byte 15.
    static constexpr unsigned char kLarge = 0xff;
    static constexpr size_t kInlineCapacity = 15;
    static constexpr size_t kTag = 15;

    alignas(8) unsigned char bytes[16];

    unsigned char tag() const noexcept { return bytes[kTag]; }
    bool isInline() const noexcept { return tag() != kLarge; }
    void setInline(size_t size) noexcept { bytes[kTag] = static_cast<unsigned char>(size); }
    char* largeData() const noexcept {
        char* data;
        std::memcpy(&data, bytes, sizeof data);
        return data;
    }
    uint32_t largeSize() const noexcept {
        uint32_t size;
        std::memcpy(&size, bytes + 8, sizeof size);
        return size;
    }

    // For example, "balance" (7 bytes) lands in bytes 0..6 with tag 7, while a 20-byte name gets a
    // 20-byte heap block, length 20 in bytes 8..11 and tag 0xff.
    void assign(std::string_view text) {
        if (text.size() <= kInlineCapacity) {
            if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
            setInline(text.size());
            return;
        }
        // The length field holds 32 bits, so a longer text is refused rather than truncated.
        if (text.size() > UINT32_MAX) throw std::length_error("token text too long");
        char* block = new char[text.size()];
        std::memcpy(block, text.data(), text.size());
        const auto size = static_cast<uint32_t>(text.size());
        std::memcpy(bytes, &block, sizeof block);
        std::memcpy(bytes + 8, &size, sizeof size);
        bytes[kTag] = kLarge;
    }
    void release() noexcept {
        // The tag 0xff never collides with an inline length, which is at most 15; resetting to
        // empty makes a second release or the destructor do nothing.
        if (!isInline()) delete[] largeData();
        setInline(0);
    }
};

static_assert(sizeof(TokenText) == 16, "a token's text takes 16 bytes");
