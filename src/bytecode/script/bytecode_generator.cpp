/*
 * Collects generated script as a list of instruction texts: each emit cuts its text into single
 * opcodes and whole pushes, appends them to the current statement list and adds their bytes to a
 * running count, while unlock texts build a separate template. mergeSubOverall moves a finished
 * statement onto the whole-script list, and mergeSubUnoverall files the template under its name,
 * so a statement's emits must all come before its merge. When set, the debug callback sees every
 * appended instruction with the position it will have in the final script and the current source
 * location.
 */
#include "bytecode/script/bytecode_generator.h"

#include <iterator>

#include "bytecode/script/bytecode_helper_fun.h"
#include "diagnostics/logger.h"

namespace kav {

namespace {

// Every item is followed by one blank, so {"76","a9"} gives "76 a9 " and an empty list gives the
// empty text.
std::string joinWithTrailingBlanks(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& item : list) {
        out += item;
        out += ' ';
    }
    return out;
}

}  // namespace

void BytecodeGenerator::emit(const std::string& text) {
    std::string h = hexData(text);
    // hexData gives the empty text both for non-hex text and for a bare "0x"; only truly empty
    // text becomes a zero-byte instruction, anything else is kept whole as h.
    if (h.empty()) {
        if (text.empty()) {
            appendInstruction("", 0);
            return;
        }
        h = text;
    }

    // Odd-length digits cannot be cut into bytes, so they are kept whole as a placeholder too.
    bool allHex = h.size() % 2 == 0;
    for (size_t i = 0; allHex && i < h.size(); ++i) allHex = hexDigitValue(h[i]) >= 0;
    if (!allHex) {
        // A placeholder: a push whose bytes are known only later.
        appendInstruction(h, 1);
        return;
    }

    // Example: "0x0201ff76" gives h "0201ff76" and n 4; byte 0x02 is a direct push with span 3,
    // giving "0201ff", and 0x76 follows alone with span 1.
    const uint64_t n = h.size() / 2;
    auto byteAt = [&](uint64_t i) -> uint64_t {
        return static_cast<uint64_t>(hexDigitValue(h[2 * i]) << 4 | hexDigitValue(h[2 * i + 1]));
    };
    uint64_t i = 0;
    while (i < n) {
        const uint64_t b = byteAt(i);
        // Span of the whole instruction in bytes, or 0 when it is not a push that fits.
        uint64_t span = 0;
        if (b >= 0x01 && b <= 0x4b) {
            span = b + 1;
        } else if (b == 0x4c && i + 2 <= n) {
            span = byteAt(i + 1) + 2;
        } else if (b == 0x4d && i + 3 <= n) {
            span = (byteAt(i + 1) | byteAt(i + 2) << 8) + 3;
        } else if (b == 0x4e && i + 5 <= n) {
            span = (byteAt(i + 1) | byteAt(i + 2) << 8 | byteAt(i + 3) << 16 | byteAt(i + 4) << 24) + 5;
        }
        // Spans stay below 2^33 and i below n, so neither side of the test can overflow.
        if (span == 0 || span > n - i) span = 1;
        appendInstruction(h.substr(static_cast<size_t>(2 * i), static_cast<size_t>(2 * span)), span);
        i += span;
    }
}

void BytecodeGenerator::emit(BytOpcode op) { emit(opcodeToHex(op)); }

void BytecodeGenerator::emit(BytOpcode op, const std::string& text) {
    const std::string data = hexData(text);
    emit(opcodeToHex(op) + (data.empty() ? text : data));
}

void BytecodeGenerator::appendInstruction(const std::string& instruction, uint64_t size) {
    bytes += size;
    sub.push_back(instruction);
    if (!debugCallback) return;

    const size_t blank = instruction.find(' ');
    const std::string opcode = blank == std::string::npos ? instruction : instruction.substr(0, blank);
    const std::string operand = blank == std::string::npos ? std::string() : instruction.substr(blank + 1);
    // The position the instruction will have once this statement joins the whole script.
    const auto index = static_cast<uint32_t>(overall.size() + sub.size() - 1);
    debugCallback(index, opcode, operand, currentLocation);
    if (currentLocation.line != 0) {
        LOG_DEBUG("DEBUG_MAP:", index, ":", currentLocation.line, ":", currentLocation.column, ":", opcode);
    }
}

void BytecodeGenerator::emitUnlock(const std::string& text) { unlock += text; }

void BytecodeGenerator::emitUnlockName(const std::string& text) { unlockName = text; }

void BytecodeGenerator::mergeSubUnoverall() {
    unlocks.emplace(unlockName, unlock);
    unlockName.clear();
    unlock.clear();
}

void BytecodeGenerator::mergeSubOverall() {
    if (sub.empty()) return;
    overall.insert(overall.end(), std::make_move_iterator(sub.begin()), std::make_move_iterator(sub.end()));
    sub.clear();
}

std::string BytecodeGenerator::subStr() const { return joinWithTrailingBlanks(sub); }

std::string BytecodeGenerator::str() const { return joinWithTrailingBlanks(overall); }

std::pair<std::vector<std::string>, std::unordered_map<std::string, std::string>>
BytecodeGenerator::takeInstructions() {
    std::pair<std::vector<std::string>, std::unordered_map<std::string, std::string>> taken{std::move(overall),
                                                                                           std::move(unlocks)};
    // Moved-from containers have unspecified contents, so they are cleared to leave them
    // definitely empty.
    overall.clear();
    unlocks.clear();
    return taken;
}

std::pair<std::vector<std::string>, std::unordered_map<std::string, std::string>>
BytecodeGenerator::instructions() const {
    return {overall, unlocks};
}

void BytecodeGenerator::clear() {
    sub.clear();
    overall.clear();
    bytes = 0;
}

}  // namespace kav
