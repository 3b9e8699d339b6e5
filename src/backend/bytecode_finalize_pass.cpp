/*
 * Pads the instruction list so that its bytes, up to and including the padding after its last
 * single-opcode OP_RETURN, come to a multiple of kAlignment. finalizeCode finds that OP_RETURN and
 * sizes every instruction up to it through instructionBytes and measure. Hex runs count directly,
 * and each "<self.…>" placeholder counts as a push of the member's declared length from
 * selfPlaceholderPayloadLength; the placeholder names are rewritten with those lengths along the
 * way. finalizeCode then swaps any earlier padding for a fresh push from makePushPadding and
 * builds an old-to-new index table. execute reads the list, the lengths and the member uses from
 * the pass context and carries the debug record across the renumbering.
 */
#include "backend/bytecode_finalize_pass.h"

#include <memory>
#include <utility>

#include "bytecode/script/bytecode_helper_fun.h"
#include "debugger/info/debug_info_pass_utils.h"
#include "driver/bytecode_result.h"
#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "support/qel_strings.h"

namespace {

using Bytecode = BytecodeResult;
using Lengths = BytecodeFinalizePass::PlaceholderLengths;

using kav::hasHexPrefix;

bool isHexDigit(char c) { return kav::hexDigitValue(c) >= 0; }

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Bytes a push of `length` data bytes takes: its prefix as code generation writes it, then the data.
uint64_t pushSize(uint32_t length) { return uint64_t{length} + kav::encodePushDataPrefix(length).size() / 2; }

// Size of one instruction text; `rewritten`, when given, receives a sized mixed text with the lengths
// written into its placeholder names (it stays empty for texts that are never rewritten).
std::optional<uint64_t> measure(const std::string& text, const Lengths& lengths, bool report, bool* errorReported,
                                std::string* rewritten, const MemberPlaceholderUses* uses = nullptr) {
    // Empty texts and texts starting with '#' take no script bytes, so they size as zero and are
    // never rewritten.
    if (text.empty() || text[0] == '#') return 0;
    // Pure hex sizes as half its digit count after any prefix: "0x76a9" gives 2 bytes.
    if (BytecodeFinalizePass::isPureHex(text)) return (text.size() - (hasHexPrefix(text) ? 2 : 0)) / 2;

    // Mixed text: hex runs and placeholders after an optional prefix.
    size_t at = hasHexPrefix(text) ? 2 : 0;
    // A bare prefix with nothing after it cannot be sized.
    if (at == text.size()) return std::nullopt;
    std::string out = text.substr(0, at);
    uint64_t bytes = 0;
    while (at < text.size()) {
        if (isHexDigit(text[at])) {
            size_t end = at;
            while (end < text.size() && isHexDigit(text[end])) ++end;
            // An odd-length run cannot form whole bytes, so the whole text fails: "76a<self.x>" is
            // unsizable.
            if ((end - at) % 2 != 0) return std::nullopt;
            bytes += (end - at) / 2;
            if (rewritten) out.append(text, at, end - at);
            at = end;
            continue;
        }
        // Between runs only a placeholder may stand; any other character, or a '<' without its
        // '>', makes the text unsizable.
        if (text[at] != '<') return std::nullopt;
        const size_t close = text.find('>', at + 1);
        if (close == std::string::npos) return std::nullopt;
        const std::string name = text.substr(at + 1, close - at - 1);
        // Without a declared length the text fails; with report set, the missing length is raised
        // as a semantic error inside this call.
        const auto length =
            BytecodeFinalizePass::selfPlaceholderPayloadLength(name, lengths, report, errorReported, uses);
        if (!length) return std::nullopt;
        // A placeholder stands for a push of its member, so it counts the member's bytes plus the
        // push prefix that pushSize adds.
        bytes += pushSize(*length);
        if (rewritten) {
            const std::string digits = std::to_string(*length);
            out += '<';
            out += name;
            // The length is appended only when the name does not already end in it. With length
            // 20, "self.owner" becomes "<self.owner20>" and "self.x20" stays as it is, but
            // "self.h160" still gains it and becomes "self.h16020".
            if (!endsWith(name, digits)) out += digits;
            out += '>';
        }
        at = close + 1;
    }
    // rewritten stays empty on every earlier return, and instructionBytes reads that as nothing to
    // replace.
    if (rewritten) *rewritten = std::move(out);
    return bytes;
}

// Size without rewriting or reporting; what cannot be sized counts nothing.
uint64_t plainBytes(const std::string& text, const Lengths& lengths) {
    // Reporting is off here, so a placeholder without a length adds nothing and raises no error;
    // the old-padding and suffix totals rely on this.
    return measure(text, lengths, false, nullptr, nullptr).value_or(0);
}

uint64_t plainBytes(const std::vector<std::string>& code, size_t from, size_t to, const Lengths& lengths) {
    uint64_t bytes = 0;
    for (size_t i = from; i < to; ++i) bytes += plainBytes(code[i], lengths);
    return bytes;
}

}  // namespace

std::string BytecodeFinalizePass::normalizeHex(std::string text) {
    // Only a prefix at the very start is dropped. Texts that differ only in letter case or that
    // prefix compare equal once normalized.
    if (hasHexPrefix(text)) text.erase(0, 2);
    qel::strings::toLowerInPlace(text);
    return text;
}

bool BytecodeFinalizePass::isPureHex(const std::string& text) {
    const std::string digits = kav::hexData(text);
    return !digits.empty() && digits.size() % 2 == 0;
}

bool BytecodeFinalizePass::isSingleOpcode(const std::string& text, kav::BytOpcode opcode) {
    // The whole text must match, so a longer instruction that merely starts with the opcode does
    // not count.
    return isPureHex(text) && normalizeHex(text) == kav::opcodeToHex(opcode);
}

std::string BytecodeFinalizePass::makePushPadding(unsigned bytes) {
    // Zero needs no instruction, and finalizeCode then inserts nothing.
    if (bytes == 0) return "";
    // One byte is OP_0 alone, a push of no data.
    if (bytes == 1) return kav::opcodeToHex(kav::BytOpcode::OP_0);
    // From two bytes on, the result is a length byte followed by that many OP_INVALIDOPCODE bytes.
    // For 5 bytes that is 04 plus four filler bytes. Padding stays below 64 here, so the data
    // count is at most 62.
    const unsigned data = bytes - 1;
    std::string push = kav::byteToHex(static_cast<uint8_t>(data));
    push.reserve(2 + 2 * static_cast<size_t>(data));
    for (unsigned i = 0; i < data; ++i) push += kav::opcodeToHex(kav::BytOpcode::OP_INVALIDOPCODE);
    return push;
}

std::optional<uint32_t> BytecodeFinalizePass::selfPlaceholderPayloadLength(const std::string& name,
                                                                           const PlaceholderLengths& lengths,
                                                                           bool report, bool* errorReported,
                                                                           const MemberPlaceholderUses* uses) {
    static const std::string kSelf = "self.";
    // Only names starting with "self." are member placeholders. Any other name fails without a
    // report, and execute then logs it as unmeasurable.
    if (name.compare(0, kSelf.size(), kSelf) != 0) return std::nullopt;
    // An exact entry wins over a length carried in the name.
    if (const auto exact = lengths.find(name); exact != lengths.end()) return exact->second;

    // A name that already carries its member's length ("self.x20" for a 20-byte x).
    if (const auto carried = kav::carriedMemberLength(name, lengths)) return *carried;

    if (report) {
        // Said at the member's first read when code generation saw it. An element of an array member
        // has no length of its own, whatever its array's element type: hex20 would not help there.
        const auto use = uses != nullptr ? uses->find(name) : MemberPlaceholderUses::const_iterator();
        const bool known = uses != nullptr && use != uses->end();
        const bool element = known && !use->second.arrayMember.empty();
        // Without a recorded use the error carries no source position.
        ErrorManager::getInstance().semanticError(
            "placeholder '<" + name + ">' appears before OP_RETURN but has no fixed byte length declaration",
            known ? use->second.at : SourceLocation("", 0, 0, 1),
            element ? "An element of the array member '" + use->second.arrayMember +
                          "' has no byte length of its own; make the value a member of its own, or move "
                          "variable-length data after OP_RETURN"
                    : "Declare the constructor source parameter with a fixed-size type such as hex20, or move "
                      "variable-length data after OP_RETURN");
        LOG_ERROR("BytecodeFinalizePass: unresolved fixed length for placeholder <", name, "> before OP_RETURN");
        // The flag tells this failure apart from other unsizable text, so execute adds no second
        // warning.
        if (errorReported) *errorReported = true;
    }
    return std::nullopt;
}

std::optional<uint64_t> BytecodeFinalizePass::instructionBytes(std::string& text, const PlaceholderLengths& lengths,
                                                               bool rewrite, bool report, bool* errorReported,
                                                               const MemberPlaceholderUses* uses) {
    if (!rewrite) return measure(text, lengths, report, errorReported, nullptr, uses);
    std::string rewritten;
    const auto bytes = measure(text, lengths, report, errorReported, &rewritten, uses);
    // The text is replaced only when it was sized mixed text; pure hex and '#' texts keep their
    // exact form.
    if (bytes && !rewritten.empty()) text = std::move(rewritten);
    return bytes;
}

BytecodeFinalizePass::Outcome BytecodeFinalizePass::finalizeCode(std::vector<std::string>& code,
                                                                  const PlaceholderLengths& lengths,
                                                                  const MemberPlaceholderUses* uses) {
    Outcome outcome;
    // k ends just past the last instruction that is exactly OP_RETURN, so the OP_RETURN itself is
    // measured with the code.
    size_t k = code.size();
    while (k > 0 && !isSingleOpcode(code[k - 1], kav::BytOpcode::OP_RETURN)) --k;
    // With no OP_RETURN the result is NoReturn, and the list, the sizes and the empty old-to-new
    // table are left untouched.
    if (k == 0) return outcome;

    for (size_t i = 0; i < k; ++i) {
        // Each instruction is rewritten in place as soon as it is sized. If a later one fails, the
        // earlier ones keep their rewritten names, though the instruction count stays the same.
        const auto bytes = instructionBytes(code[i], lengths, true, true, &outcome.errorReported, uses);
        if (!bytes) {
            // The first failure stops the scan, so at most one missing length is reported per run.
            outcome.kind = Outcome::Kind::Unmeasurable;
            return outcome;
        }
        outcome.codeBytes += *bytes;
    }
    outcome.kind = Outcome::Kind::Padded;

    // 130 code bytes leave a remainder of 2 and need 62 bytes of padding; 128 code bytes need
    // none.
    const unsigned remainder = static_cast<unsigned>(outcome.codeBytes % kAlignment);
    outcome.padding = remainder == 0 ? 0 : kAlignment - remainder;
    std::string padding = makePushPadding(outcome.padding);

    // An earlier padding in the same place: our own push, or a run of OP_INVALIDOPCODE bytes.
    size_t j = k;
    // Old padding is looked for only when new padding is needed. When none is needed, whatever
    // follows OP_RETURN stays and counts as suffix.
    if (outcome.padding != 0 && k < code.size()) {
        if (normalizeHex(code[k]) == padding) {
            j = k + 1;
        } else {
            const std::string invalid = kav::opcodeToHex(kav::BytOpcode::OP_INVALIDOPCODE);
            // Otherwise, single OP_INVALIDOPCODE instructions right after OP_RETURN count as old
            // padding, at most as many as the new padding's byte count.
            while (j < code.size() && j - k < outcome.padding && isPureHex(code[j]) &&
                   normalizeHex(code[j]) == invalid) {
                ++j;
            }
        }
    }
    // The removed and kept tails are sized without reporting, since only code before OP_RETURN
    // must have fixed lengths.
    outcome.oldPaddingBytes = plainBytes(code, k, j, lengths);
    outcome.suffixBytes = plainBytes(code, j, code.size(), lengths);
    // The code part is summed from its measured sizes: a rewritten name such as "self.h16020" would
    // not resolve again on its own, and the totals must not lose its bytes.
    outcome.totalBefore = outcome.codeBytes + outcome.oldPaddingBytes + outcome.suffixBytes;

    const size_t inserted = outcome.padding != 0 ? 1 : 0;
    // Old padding entries keep kRemoved, and later instructions shift past the inserted push: with
    // k 10, j 12 and one insert, old index 12 becomes 11.
    outcome.oldToNew.assign(code.size(), kRemoved);
    for (size_t i = 0; i < k; ++i) outcome.oldToNew[i] = static_cast<uint32_t>(i);
    for (size_t i = j; i < code.size(); ++i) outcome.oldToNew[i] = static_cast<uint32_t>(i - j + k + inserted);

    std::vector<std::string> rebuilt;
    rebuilt.reserve(code.size() - (j - k) + inserted);
    for (size_t i = 0; i < k; ++i) rebuilt.push_back(std::move(code[i]));
    if (inserted) rebuilt.push_back(std::move(padding));
    for (size_t i = j; i < code.size(); ++i) rebuilt.push_back(std::move(code[i]));
    code = std::move(rebuilt);

    // Code plus the new padding is a multiple of kAlignment; the suffix follows unchanged.
    outcome.totalAfter = outcome.codeBytes + outcome.padding + outcome.suffixBytes;
    return outcome;
}

void BytecodeFinalizePass::execute(PassContext& context) {
    LOG_DEBUG("BytecodeFinalizePass::execute - Start Execution");
    // Without a bytecode result the pass returns before the debug record is touched.
    const auto bytecode = context.contains<Bytecode>(kBytecodeKey) ? context.get<Bytecode>(kBytecodeKey) : nullptr;
    if (!bytecode) {
        LOG_DEBUG("BytecodeFinalizePass::execute - no bytcode in context");
        return;
    }
    std::vector<std::string>& code = bytecode->first;
    if (code.empty()) return;

    const auto stored = context.contains<Lengths>("self_placeholder_lengths")
                            ? context.get<Lengths>("self_placeholder_lengths")
                            : nullptr;
    const Lengths none;
    // When the context holds no lengths, an empty map stands in, so no placeholder resolves
    // through an exact entry.
    const Lengths& lengths = stored ? *stored : none;

    const auto uses = context.contains<MemberPlaceholderUses>(kMemberPlaceholderUsesKey)
                          ? context.get<MemberPlaceholderUses>(kMemberPlaceholderUsesKey)
                          : nullptr;
    // uses.get() is null when the context holds no member uses, and errors then carry no source
    // position.
    const Outcome outcome = finalizeCode(code, lengths, uses.get());

    switch (outcome.kind) {
        case Outcome::Kind::NoReturn: LOG_DEBUG("BytecodeFinalizePass: no OP_RETURN found, skipping padding"); break;
        case Outcome::Kind::Unmeasurable:
            // A missing length has already been reported as a semantic error. The warning covers
            // other unsizable text, such as a malformed placeholder or a name outside "self.".
            if (!outcome.errorReported) {
                LOG_WARNING(
                    "BytecodeFinalizePass: non-hex instruction before OP_RETURN; cannot determine final padding");
            }
            break;
        case Outcome::Kind::Padded: break;
    }

    // Only a padded script changed its list; the record is re-saved on every road past this point.
    const auto record = qel_debug::debugInfoOf(context);
    if (record && outcome.kind == Outcome::Kind::Padded) {
        qel_debug::followInstructionList(*record, outcome.oldToNew, code);
    }
    qel_debug::saveDebugInfoIfRequested(context, record);

    if (outcome.kind != Outcome::Kind::Padded) return;
    LOG_INFO("BytecodeFinalizePass: code bytes ", outcome.codeBytes, ", padding ", outcome.oldPaddingBytes, " -> ",
             outcome.padding, ", suffix bytes ", outcome.suffixBytes, ", total bytes ", outcome.totalBefore, " -> ",
             outcome.totalAfter);
}
