#pragma once
// Value kinds of literals and stack values, and the size and format rules each kind imposes on a
// literal's text. Every size is measured on the text read as hexadecimal.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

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

// Static members only; nothing here logs or throws.
class TypeValidator {
public:
    struct TypeConstraints {
        uint32_t minSize = 0;
        uint32_t maxSize = 0;
        uint32_t fixedSize = 0;  // 0: the size is not fixed
        bool hasValidator = false;
        std::function<bool(const std::string&)> validator;
        std::string description;
    };

    static bool isValidHex(const std::string& text);
    // Bytes of the text read as hexadecimal (an odd digit count rounds up); 0 for non-hex text.
    static uint32_t getHexDataSize(const std::string& text);

    static bool isValidPubKey(const std::string& text);
    static bool isValidDERSignature(const std::string& text);
    static bool isValidHash(const std::string& text, uint32_t byteCount);
    static bool isValidPrivKey(const std::string& text);
    static bool isValidRabinSignature(const std::string& text);
    static bool isValidRabinPubKey(const std::string& text);
    static bool isValidInt32(int64_t value);

    static bool validateSize(BytecodeType kind, uint32_t size);
    static bool validateType(BytecodeType kind, const std::string& text);
    // A kind without a row gets a permissive default row that lives until the program ends.
    static const TypeConstraints& getConstraints(BytecodeType kind);
    static std::string getValidationError(BytecodeType kind, const std::string& text);
    static bool isRestrictedType(BytecodeType kind);
    static uint32_t getMaxSize(BytecodeType kind);
    static uint32_t getMinSize(BytecodeType kind);

    static void initializeConstraints();

    // Empty until the first table query builds it; never changed afterwards.
    static std::unordered_map<BytecodeType, TypeConstraints> m_typeConstraints;
};

}  // namespace kav
