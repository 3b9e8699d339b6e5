#pragma once
// The compiler's model of a script stack: script numbers, stack slots and budgeted stacks.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bytecode/script/cow_vector.h"
#include "bytecode/script/persistent_map.h"

namespace kav {

// Name of the stack-placeholder marker; nothing reads it yet.
const std::string COMPILER_STACK_PLACEHOLDERS = "/CompilerStackPlaceholders/";

class script_num_error : public std::runtime_error {
public:
    explicit script_num_error(const std::string& message) : std::runtime_error(message) {}
};

// Script-number codec: little-endian magnitude, sign in bit 7 of the last byte, shortest form,
// zero as no bytes.
class CScriptNum {
public:
    // Decodes without a size limit of its own; anything longer than 8 bytes is refused as overflow,
    // since no 64-bit value can be read from it safely.
    CScriptNum(const std::vector<uint8_t>& bytes, bool requireMinimal);
    CScriptNum(const std::vector<uint8_t>& bytes, bool requireMinimal, size_t maxSize);

    static std::vector<uint8_t> Serialize(const int64_t& value);
    static bool IsMinimallyEncoded(const std::vector<uint8_t>& bytes);

    int64_t value = 0;
};

// Raw bytes (a slot's name, type or data) read as text, without copying.
inline std::string_view bytesView(const std::vector<uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// One modelled stack slot. Texts are kept as raw bytes, so NUL bytes survive.
class StackElement {
public:
    explicit StackElement(int64_t number);
    StackElement(const std::string& name, const std::string& type, const std::string& data);

    std::string getName() const { return std::string(name.begin(), name.end()); }
    std::string getType() const { return std::string(type.begin(), type.end()); }
    std::string getData() const { return std::string(data.begin(), data.end()); }

    std::vector<uint8_t> name;
    std::vector<uint8_t> type;
    std::vector<uint8_t> data;
    // A lasting copy of the name, which the debug records take instead of reading the name again. A
    // copy of the element starts without one, and so does an element its stack hands out by reference
    // or renames, so one that is set always reads as the name does.
    struct RecordedName {
        const std::string* text = nullptr;
        RecordedName() = default;
        RecordedName(const RecordedName&) {}
        RecordedName& operator=(const RecordedName&) {
            text = nullptr;
            return *this;
        }
    };
    mutable RecordedName recordedName;
};

class stack_overflow_error : public std::overflow_error {
public:
    explicit stack_overflow_error(const std::string& message) : std::overflow_error(message) {}
};

// An ordered stack of slots addressed from the top (position 0). Every slot is charged against
// the byte budget of the root stack: 32 bytes plus its data. Child stacks have no budget of their
// own and charge their root. Copies share their slots until one of them changes (see CowVector),
// and the slots of a large stack are found by name through an index, so neither costs what the
// stack holds; a small stack is searched slot by slot, which costs less than keeping an index. A reference
// to a slot stays valid until the stack changes shape (push, pop, erase, insert, swap, rename, clear,
// a move) or is copied; a name written through it is seen by every look-up.
class OpStack {
public:
    static constexpr int32_t STACK_TOP_POS = 0;

    explicit OpStack(uint32_t maxStackSize);
    explicit OpStack(OpStack* parent);

    OpStack makeChildStack();
    std::shared_ptr<OpStack> makeChildStackPtr();
    OpStack makeRootStackCopy() const;
    // A new root stack with this maximum holding the same slots, charged with their own cost
    // whatever this stack recorded; throws stack_overflow_error when they do not fit.
    OpStack makeRootStackWithSlots(uint32_t maxStackSize) const;

    StackElement& stacktop(int32_t pos);
    const StackElement& stacktop(int32_t pos) const;
    StackElement& at(uint64_t pos);
    const StackElement& at(uint64_t pos) const;

    size_t size() const { return elements.size(); }
    bool empty() const { return elements.empty(); }
    // top(), front() and back() expect a non-empty stack.
    StackElement& top() { return lend(elements.size() - 1); }
    const StackElement& front() const { return *elements.front().element; }
    const StackElement& back() const { return *elements.back().element; }
    uint32_t getMaxStackSize() const { return maxStackSize; }

    // Depth of the shallowest (from the top) or the deepest (from the bottom) slot with this name.
    std::optional<size_t> findFromTop(std::string_view name) const;
    std::optional<size_t> findFromBottom(std::string_view name) const;

    // Equal when the names match position by position; types and data are not compared.
    bool operator==(const OpStack& other) const;
    // Calls `visit` with the two slots at each place, counted from the bottom, where this stack and
    // `other` may hold different slots (null for a place one of them lacks); a slot both share is
    // skipped. Stacks copied from one another cost what changed since, not what they hold.
    void forEachSlotThatMayDiffer(const OpStack& other,
                                  const std::function<void(const StackElement*, const StackElement*)>& visit) const;
    // The same places, by their index from the bottom, in ascending order.
    void forEachIndexThatMayDiffer(const OpStack& other, const std::function<void(size_t)>& visit) const;
    // The same places that this stack has, as `visit(index, slot)` with this stack's slot; for a caller
    // that visits many of them (a slot went deep down, so every one above it moved).
    template <class Visit>
    void forEachOwnSlotThatMayDiffer(const OpStack& other, Visit&& visit) const {
        elements.forEachCommonDifference(other.elements, [&](size_t i, const Slot& mine, const Slot& theirs) {
            if (mine.element != theirs.element) visit(i, *mine.element);
        });
        for (size_t i = other.elements.size(); i < elements.size(); ++i) visit(i, *elements[i].element);
    }

    void push(const StackElement& element, std::string* log = nullptr);
    void push(StackElement&& element, std::string* log = nullptr);
    void push(const std::vector<uint8_t>& name);
    void push(const std::string& name);
    void push(int64_t number);
    // Only a real bool lands here: integers and string literals must not convert to a flag.
    template <typename T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    void push(T flag) {
        pushFlag(flag);
    }

    void pop(std::string* log = nullptr);
    void erase(int32_t pos);
    void insert(int32_t pos, const StackElement& element);
    void swap(int32_t a, int32_t b);
    // The `count` slots from depth `depth` up (the one at `depth` deepest) go to the top in their order,
    // as `count` rolls of that depth would move them, in one pass over what lies above them; reversed,
    // the one at `depth` comes topmost, as rolls of the block's top slot, then of each one below it, would.
    void moveBlockToTop(int32_t depth, size_t count, bool reversed = false);
    bool rename(const std::string& oldName, const std::string& newName);
    bool renameTopToBottom(const std::string& oldName, const std::string& newName);
    bool renameAtPosition(int32_t pos, const std::string& newName);
    void clear();
    // Called on the destination. Without force, the two stacks must be parent and child.
    void moveTopToStack(OpStack& source, bool force);

    uint32_t getCombinedStackSize() const;
    void setCombinedStackSize(uint32_t n);
    void increaseCombinedStackSize(uint64_t n);
    // Saturates at 0: a release never wraps the counter around.
    void decreaseCombinedStackSize(uint64_t n);
    void checkStackLimit(uint64_t n) const;

    void stackStatus(std::string& out) const;

    // The lowest position, counted from the bottom, whose slot went, moved, was renamed or was handed
    // out by reference since `forgetChanges`; npos when none did. A slot pushed on top changes no
    // slot below it. A stack just made, copied or assigned counts every position as changed, so what
    // a caller learnt of another stack at the same address is never taken for this one's.
    size_t lowestChange() const { return changes.lowest; }
    void forgetChanges() { changes.lowest = kNoChange; }
    static constexpr size_t kNoChange = static_cast<size_t>(-1);
    // The same, kept apart for the debug records, which read again only the slots from there up. A slot
    // handed out by reference and not settled yet may still be renamed through it: it counts as changed.
    size_t lowestChangeSinceRecord() const { return changes.sinceRecord; }
    void forgetChangesSinceRecord();

    // Calls `visit(index, slot)` for the slots from `index` (counted from the bottom) to the top.
    template <class Visit>
    void forEachSlotFrom(size_t index, Visit&& visit) const {
        elements.forEachFrom(index, [&visit](size_t i, const Slot& slot) { visit(i, *slot.element); });
    }

private:
    OpStack* root();
    const OpStack* root() const;
    size_t indexFromTop(int32_t pos) const;
    void charge(uint64_t cost);
    void release(uint64_t cost);
    void pushFlag(bool flag);

    // Slot ids grow with the position, so a slot's position is found from its id by bisection.
    // Elements are shared between copies one by one: copying a node of the trie copies pointers.
    struct Slot {
        uint64_t id = 0;
        std::shared_ptr<StackElement> element;
    };
    using NameIndex = PersistentMap<uint64_t, SortedIds>;

    // A slot handed out by reference: its name may change behind the index's back until the next
    // change of shape, so look-ups check it directly and `settle` re-indexes it.
    StackElement& lend(size_t index);
    void settle();
    size_t indexOfId(uint64_t id) const;
    void indexAdd(const std::vector<uint8_t>& name, uint64_t id);
    void indexRemove(const std::vector<uint8_t>& name, uint64_t id);
    void appendSlot(StackElement element);
    void removeSlot(size_t index);
    // Gives every slot a fresh id in position order and rebuilds the index.
    void renumber();
    // The index is kept from kIndexFrom slots on and dropped again below kIndexBelow slots, so a
    // stack that hovers around one size does not build it over and over.
    static constexpr size_t kIndexFrom = 64;
    static constexpr size_t kIndexBelow = 32;
    void buildIndex();
    void dropIndex();
    // Position of the slot with this name nearest the top (or the bottom), or npos.
    size_t findIndex(std::string_view name, bool fromTop) const;

    struct Changes {
        size_t lowest = 0;
        size_t sinceRecord = 0;
        Changes() = default;
        Changes(const Changes&) {}
        Changes& operator=(const Changes&) {
            lowest = 0;
            sinceRecord = 0;
            return *this;
        }
        void at(size_t index) {
            lowest = std::min(lowest, index);
            sinceRecord = std::min(sinceRecord, index);
        }
    };

    CowVector<Slot> elements;
    Changes changes;
    NameIndex nameIndex;  // hash of a name -> ids of the slots that bear a name with that hash
    bool indexed = false;  // whether nameIndex holds every slot; else it is empty
    uint64_t nextSlotId = 0;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> lentSlots;  // (id, name when lent)
    uint32_t maxStackSize = 0;
    uint32_t combinedStackSize = 0;
    OpStack* parent = nullptr;
};

}  // namespace kav
