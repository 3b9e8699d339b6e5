/*
 * Shrinks the instruction list by rewriting adjacent pairs of plain hex instructions. runOnePass
 * scans the list once, asks matchPair about each pair that no barrier opcode blocks, drops or
 * replaces the pair, and fills an old-to-new index table. runRounds repeats the scan until a round
 * changes nothing or kMaxRounds have run. execute hands each round's table to the debug record so
 * its indexes follow the list, and logs hex byte counts before and after.
 */
#include "backend/bytecode_peephole_pass.h"

#include <memory>
#include <unordered_map>
#include <utility>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/bytecode_opcodes.h"
#include "debugger/info/debug_info_pass_utils.h"
#include "driver/bytecode_result.h"
#include "diagnostics/logger.h"

namespace {

using Bytecode = BytecodeResult;
using kav::BytOpcode;

// Non-empty, even length, hex digits of either case only (so never "#..." nor a placeholder).
bool isHexInstruction(const std::string& text) {
    // Texts with a "0x" prefix, placeholders and odd-length texts fail here, so the pass never
    // touches them.
    if (text.empty() || text.size() % 2 != 0) return false;
    for (const char c : text) {
        if (kav::hexDigitValue(c) < 0) return false;
    }
    return true;
}

constexpr int op(BytOpcode opcode) { return static_cast<int>(opcode); }

// Flow and verification opcodes: removing or merging around them would change what the script checks.
bool isBarrier(int byte) {
    // Only the first byte is judged, so any instruction starting with one of these opcodes is
    // never paired.
    switch (byte) {
        case op(BytOpcode::OP_IF):
        case op(BytOpcode::OP_NOTIF):
        case op(BytOpcode::OP_ELSE):
        case op(BytOpcode::OP_ENDIF):
        case op(BytOpcode::OP_VERIFY):
        case op(BytOpcode::OP_RETURN):
        case op(BytOpcode::OP_CODESEPARATOR): return true;
        default: return false;
    }
}

// OP_0, the direct pushes, PUSHDATA1/2/4, OP_1NEGATE and OP_1..OP_16; 0x50 is reserved, not a push.
bool isPushOpcode(int byte) {
    return (byte >= 0x00 && byte <= op(BytOpcode::OP_1NEGATE)) ||
           (byte >= op(BytOpcode::OP_1) && byte <= op(BytOpcode::OP_16));
}

// The opcode of a text that is exactly one byte, else -1.
int singleByte(const std::string& text, int first) { return text.size() == 2 ? first : -1; }

enum class Rewrite { None, Remove, Replace };

// The rules for one pair of hex instructions, in their fixed order; `replacement` is set for Replace.
Rewrite matchPair(const std::string& a, int aFirst, const std::string& b, int bFirst, std::string& replacement) {
    // x and y are -1 for texts longer than one byte. Only the first rule, which tests aFirst, can
    // match a multi-byte push, so "0401020304" followed by OP_DROP is removed whole.
    const int x = singleByte(a, aFirst);
    const int y = singleByte(b, bFirst);
    const int drop = op(BytOpcode::OP_DROP);
    // Rules are tried in this order, and the first match decides.
    if (isPushOpcode(aFirst) && y == drop) return Rewrite::Remove;
    if (x == op(BytOpcode::OP_DUP) && y == drop) return Rewrite::Remove;
    if (x == op(BytOpcode::OP_SWAP) && y == op(BytOpcode::OP_SWAP)) return Rewrite::Remove;
    if (x == op(BytOpcode::OP_NOT) && y == op(BytOpcode::OP_NOT)) {
        replacement = kav::opcodeToHex(BytOpcode::OP_0NOTEQUAL);
        return Rewrite::Replace;
    }
    if (x == drop && y == drop) {
        replacement = kav::opcodeToHex(BytOpcode::OP_2DROP);
        return Rewrite::Replace;
    }
    if (x == op(BytOpcode::OP_0) && (y == op(BytOpcode::OP_EQUAL) || y == op(BytOpcode::OP_NUMEQUAL))) {
        replacement = kav::opcodeToHex(BytOpcode::OP_NOT);
        return Rewrite::Replace;
    }
    return Rewrite::None;
}

// Only plain hex texts are counted, so placeholders and '#' texts are left out of the logged
// sizes.
uint64_t hexBytes(const std::vector<std::string>& code) {
    uint64_t bytes = 0;
    for (const auto& text : code) {
        if (isHexInstruction(text)) bytes += text.size() / 2;
    }
    return bytes;
}

}  // namespace

int BytecodePeepholePass::firstByte(const std::string& text) {
    if (!isHexInstruction(text)) return -1;
    // For "76a9" this gives 7 * 16 + 6 = 118.
    return kav::hexDigitValue(text[0]) * 16 + kav::hexDigitValue(text[1]);
}

bool BytecodePeepholePass::runOnePass(std::vector<std::string>& code, std::vector<uint32_t>* oldToNew) {
    const size_t n = code.size();
    // Every entry starts as kRemoved; only copied or replacing instructions get a new index.
    if (oldToNew) oldToNew->assign(n, kRemoved);
    std::vector<std::string> rewritten;
    rewritten.reserve(n);
    bool changed = false;

    auto copy = [&](size_t i) {
        if (oldToNew) (*oldToNew)[i] = static_cast<uint32_t>(rewritten.size());
        rewritten.push_back(std::move(code[i]));
    };

    std::string replacement;
    size_t i = 0;
    while (i < n) {
        const int first = firstByte(code[i]);
        // Non-hex and barrier instructions are copied and never start a pair.
        if (first < 0 || isBarrier(first)) {
            copy(i++);
            continue;
        }
        // The last instruction has no partner and is copied as it is.
        const int second = i + 1 < n ? firstByte(code[i + 1]) : -1;
        if (second < 0 || isBarrier(second)) {
            copy(i++);
            continue;
        }
        switch (matchPair(code[i], first, code[i + 1], second, replacement)) {
            case Rewrite::Remove:
                changed = true;
                i += 2;
                break;
            case Rewrite::Replace:
                // The pair's first instruction maps to the replacement, and its second stays
                // kRemoved.
                if (oldToNew) (*oldToNew)[i] = static_cast<uint32_t>(rewritten.size());
                rewritten.push_back(std::move(replacement));
                changed = true;
                // Skipping both means a result is never paired again in the same round, though a
                // later round can pair it. For push, OP_DUP, OP_DROP, OP_DROP, round one removes
                // DUP/DROP and round two removes the push with the remaining DROP.
                i += 2;
                break;
            case Rewrite::None: copy(i++); break;
        }
    }
    // Every text was moved across, so the new list stands in for the old one even when unchanged.
    code = std::move(rewritten);
    return changed;
}

unsigned BytecodePeepholePass::runRounds(std::vector<std::string>& code, const RoundObserver& observer) {
    std::vector<uint32_t> table;
    unsigned rounds = 0;
    bool changed = true;
    // The count includes the final round that changed nothing, so a list that changes once runs
    // two rounds.
    while (changed && rounds < kMaxRounds) {
        changed = runOnePass(code, observer ? &table : nullptr);
        // The observer is also called after that final unchanged round.
        if (observer) observer(table, code);
        ++rounds;
    }
    return rounds;
}

void BytecodePeepholePass::execute(PassContext& context) {
    LOG_DEBUG("BytecodePeepholePass::execute - Start Execution");
    const auto bytecode = context.contains<Bytecode>(kBytecodeKey) ? context.get<Bytecode>(kBytecodeKey) : nullptr;
    if (!bytecode) {
        LOG_DEBUG("BytecodePeepholePass::execute - no bytcode in context");
        return;
    }
    std::vector<std::string>& code = bytecode->first;
    if (code.empty()) return;

    const uint64_t bytesBefore = hexBytes(code);

    // The debug record follows every round, also one that changed nothing, so its pcs index the list.
    const auto record = qel_debug::debugInfoOf(context);
    RoundObserver renumber;
    // Without a debug record the observer stays empty, so runOnePass builds no tables.
    if (record) {
        renumber = [&record](const std::vector<uint32_t>& oldToNew, const std::vector<std::string>& newCode) {
            qel_debug::followInstructionList(*record, oldToNew, newCode);
        };
    }
    const unsigned rounds = runRounds(code, renumber);
    qel_debug::saveDebugInfoIfRequested(context, record);

    LOG_INFO("BytecodePeepholePass: bytes ", bytesBefore, " -> ", hexBytes(code), " (rounds=", rounds, ")");
}
