#pragma once
// Peephole rewrites of adjacent instructions: pairs that cancel out are removed, pairs that one
// opcode does the work of are replaced by it, in rounds until nothing changes (at most 16).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "debugger/info/debug_info.h"
#include "driver/pass_manager.h"

class BytecodePeepholePass : public Pass {
public:
    // Old-to-new entry of an instruction that the pass removed.
    static constexpr uint32_t kRemoved = qel_debug::kRemovedPC;
    static constexpr unsigned kMaxRounds = 16;

    // Called after every round with that round's old-to-new table and the list it produced.
    using RoundObserver = std::function<void(const std::vector<uint32_t>& oldToNew,
                                             const std::vector<std::string>& code)>;

    void execute(PassContext& context) override;
    std::string getName() const override { return "BytecodePeepholePass"; }
    std::vector<std::string> getDependencies() const override { return {DependTypeToString(DependType::ASTToBytecode)}; }

    // One linear scan over the list, rewriting non-overlapping pairs; true when the list changed.
    // The table, when given, gets one entry per instruction of the list as it was.
    static bool runOnePass(std::vector<std::string>& code, std::vector<uint32_t>* oldToNew);

    // Runs rounds until one changes nothing or kMaxRounds have run; returns the number run.
    // Tables are built only when an observer is given.
    static unsigned runRounds(std::vector<std::string>& code, const RoundObserver& observer);

    // Value of the first two hex digits of a hex instruction; -1 for any other text.
    static int firstByte(const std::string& text);
};
