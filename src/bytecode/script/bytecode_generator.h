#pragma once
// Output buffer of code generation: script text cut into single instructions, per statement and
// for the whole script, plus the unlocking template of every public function.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bytecode/script/bytecode_opcodes.h"
#include "support/source_location.h"

namespace kav {

class BytecodeGenerator {
public:
    using DebugCallback = std::function<void(uint32_t index, const std::string& opcode, const std::string& operand,
                                             const qel_debug::SourceLocation& location)>;

    // Cuts the text into instructions (one opcode or one whole push each) and appends them to the
    // statement list. Non-hex texts (placeholders, "#" texts) stay one instruction.
    void emit(const std::string& text);
    void emit(BytOpcode op);
    void emit(BytOpcode op, const std::string& text);

    void emitUnlock(const std::string& text);
    void emitUnlockName(const std::string& text);
    // Stores the unlocking template under its function name (the first one stored stays) and
    // starts a new one.
    void mergeSubUnoverall();
    // Moves the statement's instructions to the end of the whole script.
    void mergeSubOverall();

    // Each instruction followed by one blank.
    std::string subStr() const;
    std::string str() const;

    std::pair<std::vector<std::string>, std::unordered_map<std::string, std::string>> instructions() const;
    // The same, moved out: the whole script and the templates are left empty.
    std::pair<std::vector<std::string>, std::unordered_map<std::string, std::string>> takeInstructions();
    // Instructions emitted so far: the whole script plus the statement being generated.
    size_t instructionCount() const { return overall.size() + sub.size(); }
    // Bytes of script emitted so far: an opcode or a push by its bytes, a placeholder or another text
    // that is no hexadecimal as one. A running count, so asking costs nothing.
    uint64_t emittedBytes() const { return bytes; }
    void clear();

    // Written by the code generator; the buffer only reads them.
    DebugCallback debugCallback;
    qel_debug::SourceLocation currentLocation;

private:
    // `size`: the instruction's bytes in the script.
    void appendInstruction(const std::string& instruction, uint64_t size);

    std::vector<std::string> sub;
    std::vector<std::string> overall;
    uint64_t bytes = 0;
    std::string unlockName;
    std::string unlock;
    std::unordered_map<std::string, std::string> unlocks;
};

}  // namespace kav
