/*
 * Checks literal data against per-type rules kept in a static table keyed by BytecodeType: byte
 * bounds, an optional exact size, an optional format check and a description.
 * initializeConstraints fills the table the first time any query reads it through ensureTable.
 * Sizes are measured from hex text by dropping one 0x prefix and counting two digits to a byte.
 * validateType checks the size and then the row's format check, while getValidationError reports
 * the first rule that fails, in the order exact size, minimum, maximum, format.
 */
#include "symbols/type_validator.h"

#include <limits>
#include <string_view>
#include <utility>

namespace kav {

// Stays empty until ensureTable, or a direct call to initializeConstraints, fills it.
std::unordered_map<BytecodeType, TypeValidator::TypeConstraints> TypeValidator::m_typeConstraints;

namespace {

// This is the maximum of every variable-length row except Number; isRestrictedType treats any
// maximum below it as a restriction.
constexpr uint32_t kPolicyLimit = 104857600u;  // 100 MiB
constexpr uint32_t kNumberLimit = 10240u;      // 10 KiB

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text after at most one "0x"/"0X".
std::string_view digitsOf(const std::string& text) {
    // Returns a view into `text` that is valid only while that string lives: "0x0x12" yields
    // "0x12", which then fails the digit check.
    std::string_view rest(text);
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) rest.remove_prefix(2);
    return rest;
}

bool allHexDigits(std::string_view digits) {
    for (char c : digits)
        if (!isHexDigit(c)) return false;
    return true;
}

// Takes up to the first two digits after the prefix, and fewer when the text is shorter.
std::string_view firstByte(const std::string& text) { return digitsOf(text).substr(0, 2); }

TypeValidator::TypeConstraints makeRow(uint32_t minSize, uint32_t maxSize, uint32_t fixedSize,
                                       std::function<bool(const std::string&)> validator, const char* description) {
    TypeValidator::TypeConstraints row;
    row.minSize = minSize;
    row.maxSize = maxSize;
    row.fixedSize = fixedSize;
    // An empty function, such as one built from nullptr, leaves hasValidator false.
    row.hasValidator = static_cast<bool>(validator);
    row.validator = std::move(validator);
    row.description = description;
    return row;
}

// Every query that reads the table builds it first, once, whichever thread asks first.
void ensureTable() {
    static const bool built = [] {
        // The emptiness check skips the build when the table was already filled by a direct call;
        // as a static local initializer, this runs at most once.
        if (TypeValidator::m_typeConstraints.empty()) TypeValidator::initializeConstraints();
        return true;
    }();
    (void)built;
}

}  // namespace

bool TypeValidator::isValidHex(const std::string& text) {
    if (text.empty()) return false;
    const std::string_view digits = digitsOf(text);
    // At least one digit pair is needed: "0x" and "0xabc" fail, while "0A" passes.
    return !digits.empty() && digits.size() % 2 == 0 && allHexDigits(digits);
}

uint32_t TypeValidator::getHexDataSize(const std::string& text) {
    const std::string_view digits = digitsOf(text);
    if (digits.empty() || !allHexDigits(digits)) return 0;
    // An odd digit count rounds up, so "0xabc" counts as 2 bytes; text that is not all hex digits
    // counts as 0.
    const size_t bytes = digits.size() / 2 + digits.size() % 2;
    // A text beyond 4 GiB of data cannot be a literal; saturate rather than wrap to a small size.
    if (bytes > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(bytes);
}

bool TypeValidator::isValidPubKey(const std::string& text) {
    if (!isValidHex(text)) return false;
    const uint32_t size = getHexDataSize(text);
    const std::string_view first = firstByte(text);
    // The leading byte is compared as two digit characters. 33 bytes need "02" or "03", 65 bytes
    // need "04", and any other size fails.
    if (size == 33) return first == "02" || first == "03";
    if (size == 65) return first == "04";
    return false;
}

bool TypeValidator::isValidDERSignature(const std::string& text) {
    if (!isValidHex(text)) return false;
    const uint32_t size = getHexDataSize(text);
    // Accepts 6 to 73 bytes inclusive, with "30" as the first byte.
    return size >= 6 && size <= 73 && firstByte(text) == "30";
}

bool TypeValidator::isValidHash(const std::string& text, uint32_t byteCount) {
    return isValidHex(text) && getHexDataSize(text) == byteCount;
}

bool TypeValidator::isValidPrivKey(const std::string& text) {
    if (!isValidHex(text) || getHexDataSize(text) != 32) return false;
    // Accepts exactly 32 bytes with at least one digit other than '0'.
    return digitsOf(text).find_first_not_of('0') != std::string_view::npos;
}

bool TypeValidator::isValidRabinSignature(const std::string& text) {
    if (!isValidHex(text)) return false;
    const uint32_t size = getHexDataSize(text);
    return size >= 64 && size <= 1024;
}

bool TypeValidator::isValidRabinPubKey(const std::string& text) {
    if (!isValidHex(text)) return false;
    const uint32_t size = getHexDataSize(text);
    return size >= 64 && size <= 512;
}

bool TypeValidator::isValidInt32(int64_t value) {
    // Both bounds are inclusive.
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

void TypeValidator::initializeConstraints() {
    // One check is shared by the three 20-byte rows.
    const auto hash20 = [](const std::string& text) { return isValidHash(text, 20); };
    auto& table = m_typeConstraints;
    // Assignment overwrites, so a second call replaces rows rather than adding to them. Rows with
    // an exact size also give it as their minimum and maximum.
    table[BytecodeType::Boolean] = makeRow(1, 1, 1, nullptr, "Boolean - Fixed 1 byte");
    table[BytecodeType::Number] = makeRow(0, kNumberLimit, 0, nullptr, "Number - Variable length, 10KB policy limit");
    table[BytecodeType::String] =
        makeRow(0, kPolicyLimit, 0, nullptr, "String - Variable length, 100MB policy limit");
    table[BytecodeType::Hex] =
        makeRow(0, kPolicyLimit, 0, isValidHex, "Hexadecimal data - Variable length, 100MB policy limit");
    table[BytecodeType::FixedArray] = makeRow(0, kPolicyLimit, 0, nullptr, "Fixed-size array - 100MB policy limit");
    table[BytecodeType::PubKey] =
        makeRow(33, 65, 0, isValidPubKey, "Public key - 33 bytes (compressed) or 65 bytes (uncompressed)");
    table[BytecodeType::Signature] = makeRow(6, 73, 0, isValidDERSignature, "DER format signature - 6-73 bytes");
    table[BytecodeType::Ripemd160] = makeRow(20, 20, 20, hash20, "RIPEMD-160 hash - Fixed 20 bytes");
    table[BytecodeType::PubKeyHash] = makeRow(20, 20, 20, hash20, "Public key hash - Fixed 20 bytes");
    table[BytecodeType::Sha1] = makeRow(20, 20, 20, hash20, "SHA-1 hash - Fixed 20 bytes");
    table[BytecodeType::Sha256] = makeRow(
        32, 32, 32, [](const std::string& text) { return isValidHash(text, 32); }, "SHA-256 hash - Fixed 32 bytes");
    table[BytecodeType::SigHashType] = makeRow(1, 4, 0, nullptr, "Signature hash type - 1-4 bytes");
    table[BytecodeType::SigHashPreimage] =
        makeRow(32, kPolicyLimit, 0, nullptr, "Signature hash preimage - Variable length, 100MB policy limit");
    table[BytecodeType::Opcode] = makeRow(1, 1, 1, nullptr, "Opcode type - Fixed 1 byte");
    table[BytecodeType::Address] =
        makeRow(0, kPolicyLimit, 0, nullptr, "Bitcoin address - Variable length string format");
    table[BytecodeType::PrivKey] = makeRow(32, 32, 32, isValidPrivKey, "Private key - Fixed 32 bytes");
}

bool TypeValidator::validateSize(BytecodeType kind, uint32_t size) {
    ensureTable();
    const auto it = m_typeConstraints.find(kind);
    if (it == m_typeConstraints.end()) return false;
    const TypeConstraints& row = it->second;
    // A nonzero exact size overrides the range: Boolean accepts only 1, while Signature accepts 6
    // to 73.
    if (row.fixedSize != 0) return size == row.fixedSize;
    return size >= row.minSize && size <= row.maxSize;
}

bool TypeValidator::validateType(BytecodeType kind, const std::string& text) {
    ensureTable();
    const auto it = m_typeConstraints.find(kind);
    if (it == m_typeConstraints.end()) return false;
    // The size comes from getHexDataSize, so text it cannot read counts as 0 bytes and is then
    // held to the row's bounds like any other size.
    if (!validateSize(kind, getHexDataSize(text))) return false;
    const TypeConstraints& row = it->second;
    // Rows with no format check accept any text whose size fits.
    if (row.hasValidator && row.validator) return row.validator(text);
    return true;
}

const TypeValidator::TypeConstraints& TypeValidator::getConstraints(BytecodeType kind) {
    // This row is returned for kinds missing from the table: no lower bound, the largest uint32_t
    // as maximum, no exact size and no format check. It lives for the whole program, so the
    // returned reference stays valid.
    static const TypeConstraints defaultConstraints =
        makeRow(0, std::numeric_limits<uint32_t>::max(), 0, nullptr, "");
    ensureTable();
    const auto it = m_typeConstraints.find(kind);
    return it == m_typeConstraints.end() ? defaultConstraints : it->second;
}

std::string TypeValidator::getValidationError(BytecodeType kind, const std::string& text) {
    ensureTable();
    const auto it = m_typeConstraints.find(kind);
    if (it == m_typeConstraints.end()) return "Unknown type";
    const TypeConstraints& row = it->second;
    const uint32_t size = getHexDataSize(text);
    // Checks run in the order exact size, minimum, maximum, format, so the message names only the
    // first failure: a 40-byte PubKey passes the 33 to 65 bounds and gets the format message.
    if (row.fixedSize != 0 && size != row.fixedSize)
        return "Data size must be " + std::to_string(row.fixedSize) + " bytes, actual is " + std::to_string(size) +
               " bytes";
    if (size < row.minSize) return "Data size cannot be less than " + std::to_string(row.minSize) + " bytes";
    if (size > row.maxSize)
        return "Data size cannot be greater than " + std::to_string(row.maxSize) +
               " bytes (current limit: 100MB)";
    if (row.hasValidator && row.validator && !row.validator(text))
        return "Data format does not meet the requirements for " + row.description;
    return "Validation passed";
}

bool TypeValidator::isRestrictedType(BytecodeType kind) {
    const TypeConstraints& row = getConstraints(kind);
    // Number counts as restricted by its lower maximum, Hex by its format check and Boolean by its
    // exact size, while String does not; an unknown kind gets the default row and is unrestricted.
    return row.fixedSize != 0 || row.maxSize < kPolicyLimit || row.hasValidator;
}

// For an unknown kind this gives the default row's bounds: the largest uint32_t here and 0 from
// getMinSize.
uint32_t TypeValidator::getMaxSize(BytecodeType kind) { return getConstraints(kind).maxSize; }

uint32_t TypeValidator::getMinSize(BytecodeType kind) { return getConstraints(kind).minSize; }

}  // namespace kav
