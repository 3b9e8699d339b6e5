#pragma once
// Pads the script after its last OP_RETURN so that the script up to and including the padding is a
// multiple of 64 bytes, writing each member placeholder's byte length into its name on the way.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bytecode/script/bytecode_opcodes.h"
#include "debugger/info/debug_info.h"
#include "driver/bytecode_result.h"
#include "driver/pass_manager.h"

class BytecodeFinalizePass : public Pass {
public:
    // Placeholder name ("self.<member>") to the member's fixed byte length.
    using PlaceholderLengths = std::unordered_map<std::string, unsigned>;

    // Old-to-new entry of an instruction that the pass removed.
    static constexpr uint32_t kRemoved = qel_debug::kRemovedPC;
    static constexpr unsigned kAlignment = 64;

    // What one run over an instruction list did.
    struct Outcome {
        enum class Kind {
            NoReturn,      // no OP_RETURN: the list is unchanged
            Unmeasurable,  // an unsized instruction before the last OP_RETURN: no padding
            Padded,        // measured; the padding (possibly none) stands after the last OP_RETURN
        };
        Kind kind = Kind::NoReturn;
        bool errorReported = false;  // Unmeasurable because of a member without a declared length
        uint64_t codeBytes = 0;
        uint64_t oldPaddingBytes = 0;
        unsigned padding = 0;
        uint64_t suffixBytes = 0;
        uint64_t totalBefore = 0;
        uint64_t totalAfter = 0;
        std::vector<uint32_t> oldToNew;  // filled for Padded only, one entry per instruction before
    };

    void execute(PassContext& context) override;
    std::string getName() const override { return "BytecodeFinalizePass"; }
    std::vector<std::string> getDependencies() const override { return {DependTypeToString(DependType::BytecodePeephole)}; }

    // Measures, rewrites and pads the list in place; reports a member without declared length.
    // `uses`, when given, tells where the source reads each member, so that one without a declared
    // length is reported at its read.
    static Outcome finalizeCode(std::vector<std::string>& code, const PlaceholderLengths& lengths,
                                const MemberPlaceholderUses* uses = nullptr);

    // Drops one leading "0x"/"0X" (from a text of at least two characters) and lower-cases letters.
    static std::string normalizeHex(std::string text);
    // Non-empty, even-length hex digits after normalizing.
    static bool isPureHex(const std::string& text);
    static bool isSingleOpcode(const std::string& text, kav::BytOpcode opcode);
    // A push of exactly `bytes` bytes (0 to 63): none, OP_0, or a direct push of 0xff bytes.
    static std::string makePushPadding(unsigned bytes);

    // Byte size of one instruction text, or nothing when it cannot be sized. With `rewrite`, a sized
    // mixed text gets the lengths written into its placeholder names. With `report`, a member
    // placeholder without declared length is a semantic error, flagged through `errorReported`.
    static std::optional<uint64_t> instructionBytes(std::string& text, const PlaceholderLengths& lengths,
                                                    bool rewrite, bool report, bool* errorReported = nullptr,
                                                    const MemberPlaceholderUses* uses = nullptr);
    // Declared length of the member a placeholder name stands for, or nothing.
    static std::optional<uint32_t> selfPlaceholderPayloadLength(const std::string& name,
                                                                const PlaceholderLengths& lengths, bool report,
                                                                bool* errorReported = nullptr,
                                                                const MemberPlaceholderUses* uses = nullptr);
};
