/*
 * Models a script stack for the compiler: it encodes and decodes script numbers, builds stack
 * elements, and keeps a stack of slots in a copy-on-write vector. Each slot pairs an id, which
 * grows with the slot's position, with a shared element. Because of that order, an id maps back to
 * a position by bisection, and copies of a stack share elements until one of them changes. Larger
 * stacks keep an index from name hashes to ids. Mutable references handed out by `lend` are noted,
 * and `settle` re-keys their names before any change of shape. Byte costs are charged to and
 * released from the root of the parent chain, which alone enforces the size limit. Each operation
 * that changes slots passes the lowest index it touches to `changes.at`.
 */
#include "bytecode/script/op_stack.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace kav {

// ---------------------------------------------------------------------------------------------
// CScriptNum

namespace {

// The constructor without a size limit decodes up to this many bytes, and no limit lets more
// through.
constexpr size_t kMaxDecodableBytes = 8;

// An element costs a fixed 32 plus its data bytes; name and type are not counted. For example, 3
// data bytes cost 35.
uint64_t elementCost(const StackElement& element) { return 32u + static_cast<uint64_t>(element.data.size()); }

}  // namespace

CScriptNum::CScriptNum(const std::vector<uint8_t>& bytes, bool requireMinimal)
    : CScriptNum(bytes, requireMinimal, kMaxDecodableBytes) {}

// Little-endian sign-magnitude: the top bit of the last byte is the sign. For example, [0x81]
// decodes as magnitude 0x81, sign bit 0x80 set, so the value is -1; [0x80, 0x00] decodes as 128.
CScriptNum::CScriptNum(const std::vector<uint8_t>& bytes, bool requireMinimal, size_t maxSize) {
    // A ninth byte would be shifted by 64 bits or more: no 64-bit value can come out of it.
    if (bytes.size() > maxSize || bytes.size() > kMaxDecodableBytes) throw script_num_error("Script number overflow");
    if (requireMinimal && !IsMinimallyEncoded(bytes)) throw script_num_error("Script number is not minimally encoded");
    if (bytes.empty()) return;

    uint64_t magnitude = 0;
    for (size_t i = 0; i < bytes.size(); ++i) magnitude |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    const uint64_t signBit = uint64_t{0x80} << (8 * (bytes.size() - 1));
    if (magnitude & signBit) {
        // At most 63 magnitude bits remain, so the negation cannot overflow.
        value = -static_cast<int64_t>(magnitude & ~signBit);
    } else {
        value = static_cast<int64_t>(magnitude);
    }
}

std::vector<uint8_t> CScriptNum::Serialize(const int64_t& value) {
    std::vector<uint8_t> out;
    if (value == 0) return out;
    const bool negative = value < 0;
    // Unsigned negation: the most negative value gets its magnitude 2^63 without overflow.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    while (magnitude != 0) {
        out.push_back(static_cast<uint8_t>(magnitude & 0xff));
        magnitude >>= 8;
    }
    // When the top byte already uses bit 0x80, an extra byte carries the sign. So 128 becomes
    // [0x80, 0x00] and -128 becomes [0x80, 0x80]. Otherwise the sign goes into the top byte, as
    // with -1, which becomes [0x81].
    if (out.back() & 0x80) {
        out.push_back(negative ? 0x80 : 0x00);
    } else if (negative) {
        out.back() |= 0x80;
    }
    return out;
}

// Only a trailing 0x00 is tested. That byte is needed only when the byte before it has its top bit
// set: [0x80, 0x00] passes, [0x7f, 0x00] does not.
bool CScriptNum::IsMinimallyEncoded(const std::vector<uint8_t>& bytes) {
    if (bytes.size() <= 1) return true;
    if (bytes.back() != 0x00) return true;
    return (bytes[bytes.size() - 2] & 0x80) != 0;
}

// ---------------------------------------------------------------------------------------------
// StackElement

StackElement::StackElement(int64_t number) : data(CScriptNum::Serialize(number)) {}

// Each string's characters become the bytes of name, type and data.
StackElement::StackElement(const std::string& n, const std::string& t, const std::string& d)
    : name(n.begin(), n.end()), type(t.begin(), t.end()), data(d.begin(), d.end()) {}

// ---------------------------------------------------------------------------------------------
// OpStack

namespace {

// The one measure passed to `CowVector::total` for slots. The vector caches sums in its nodes, so
// every call must measure the same way.
struct SlotCost {
    template <class Slot>
    uint64_t operator()(const Slot& slot) const {
        return elementCost(*slot.element);
    }
};

// Only a key into `nameIndex`. Names that collide share a bucket, and `findIndex` compares the
// actual bytes before accepting a hit.
uint64_t nameHash(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

// A root stack: `max` is the budget that `checkStackLimit` enforces on the combined size.
OpStack::OpStack(uint32_t max) : maxStackSize(max) {}

// A child stack keeps only a pointer to its parent, so the parent must outlive it; all its charges
// go to the root.
OpStack::OpStack(OpStack* parentStack) : parent(parentStack) {}

OpStack OpStack::makeChildStack() { return OpStack(this); }

std::shared_ptr<OpStack> OpStack::makeChildStackPtr() { return std::make_shared<OpStack>(this); }

OpStack OpStack::makeRootStackCopy() const {
    if (parent != nullptr) throw std::runtime_error("Parent stack must be null if you are creating stack copy.");
    OpStack copy = *this;
    return copy;
}

// Checks the total cost of the slots against the new budget before copying anything, so an
// overflow throws and leaves no half-built stack. The copy's counter is that total rather than
// this stack's counter, which may include charges from other stacks in its family.
OpStack OpStack::makeRootStackWithSlots(uint32_t max) const {
    OpStack copy(max);
    const uint64_t cost = elements.total(SlotCost{});
    copy.checkStackLimit(cost);
    copy.elements = elements;
    copy.nameIndex = nameIndex;
    copy.indexed = indexed;
    copy.nextSlotId = nextSlotId;
    copy.lentSlots = lentSlots;
    copy.combinedStackSize = static_cast<uint32_t>(cost);
    return copy;
}

OpStack* OpStack::root() {
    OpStack* s = this;
    while (s->parent != nullptr) s = s->parent;
    return s;
}

const OpStack* OpStack::root() const {
    const OpStack* s = this;
    while (s->parent != nullptr) s = s->parent;
    return s;
}

// ---- the name index ----

size_t OpStack::indexOfId(uint64_t id) const {
    // Relies on slot ids rising strictly from bottom to top. If the id is absent, this gives the
    // position where it would sit, so callers pass only ids of live slots.
    return elements.partitionPoint([id](const Slot& slot) { return slot.id < id; });
}

void OpStack::indexAdd(const std::vector<uint8_t>& name, uint64_t id) {
    if (indexed) addId(nameIndex, nameHash(bytesView(name)), id);
}

void OpStack::indexRemove(const std::vector<uint8_t>& name, uint64_t id) {
    if (indexed) removeId(nameIndex, nameHash(bytesView(name)), id);
}

// `indexed` is set first because `indexAdd` does nothing while it is false.
void OpStack::buildIndex() {
    indexed = true;
    for (size_t i = 0; i < elements.size(); ++i) indexAdd(elements[i].element->name, elements[i].id);
}

void OpStack::dropIndex() {
    indexed = false;
    nameIndex.clear();
}

// Copies the element first if another slot or stack copy still shares it, so writes through the
// returned reference show only here. The cached recorded name is cleared because the caller may
// change the name. The slot is then noted with the name the index knows, unless it is already the
// last slot noted.
StackElement& OpStack::lend(size_t index) {
    changes.at(index);
    Slot& slot = elements.mutableAt(index);
    if (slot.element.use_count() > 1) slot.element = std::make_shared<StackElement>(*slot.element);
    slot.element->recordedName.text = nullptr;
    if (indexed && (lentSlots.empty() || lentSlots.back().first != slot.id)) {
        lentSlots.emplace_back(slot.id, slot.element->name);
    }
    return *slot.element;
}

// With an index, only lent slots can have changed unseen, so the mark moves to the lowest position
// among them. For example, lent slots at positions 4 and 9 set `sinceRecord` to 4; with none lent
// it becomes `kNoChange`.
void OpStack::forgetChangesSinceRecord() {
    // A small stack keeps no note of the slots it lends: any of them may change behind its back.
    if (!indexed) {
        changes.sinceRecord = 0;
        return;
    }
    changes.sinceRecord = kNoChange;
    for (const auto& lent : lentSlots) changes.sinceRecord = std::min(changes.sinceRecord, indexOfId(lent.first));
}

// Re-keys every lent slot whose name changed while it was out. Shape-changing calls run this first
// so that no note refers to a slot about to move or vanish, and afterwards the lent list is empty.
void OpStack::settle() {
    if (lentSlots.empty()) return;
    // Without an index every look-up reads the names as they are.
    if (!indexed) {
        lentSlots.clear();
        return;
    }
    for (const auto& [id, lentName] : lentSlots) {
        const std::vector<uint8_t>& name = elements[indexOfId(id)].element->name;
        if (name == lentName) continue;
        indexRemove(lentName, id);
        indexAdd(name, id);
    }
    lentSlots.clear();
}

// Taking `nextSlotId` keeps ids rising with position. The index is built once the size reaches
// `kIndexFrom`; `removeSlot` drops it below `kIndexBelow`.
void OpStack::appendSlot(StackElement element) {
    const uint64_t id = nextSlotId++;
    indexAdd(element.name, id);
    elements.push_back(Slot{id, std::make_shared<StackElement>(std::move(element))});
    if (!indexed && elements.size() >= kIndexFrom) buildIndex();
}

// The index entry is removed while the slot is still readable. Removing the top is a cheap
// `pop_back`; any lower index shifts every slot above it.
void OpStack::removeSlot(size_t index) {
    changes.at(index);
    const Slot& slot = elements[index];
    indexRemove(slot.element->name, slot.id);
    if (index + 1 == elements.size())
        elements.pop_back();
    else
        elements.erase(index);
    if (indexed && elements.size() < kIndexBelow) dropIndex();
}

// Gives the slots ids 0 to n-1 from the bottom and rebuilds the index from nothing, deciding by
// size whether to keep one. This costs O(n) and is used only when a slot lands below others.
void OpStack::renumber() {
    nameIndex.clear();
    indexed = elements.size() >= kIndexFrom;
    nextSlotId = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
        Slot& slot = elements.mutableAt(i);
        slot.id = nextSlotId++;
        indexAdd(slot.element->name, slot.id);
    }
}

// Returns an index counted from the bottom, or npos. Without an index it scans names from the
// chosen end. With one, lent slots are checked directly first. The hash bucket's ids are then
// walked from the same end and stop at the first position no better than the best lent match. The
// byte comparison rejects hash collisions and stale entries of lent slots whose names moved away.
size_t OpStack::findIndex(std::string_view name, bool fromTop) const {
    if (!indexed) {
        const auto bears = [name](const Slot& slot) { return bytesView(slot.element->name) == name; };
        return fromTop ? elements.findLast(bears) : elements.findFirst(bears);
    }
    const auto bears = [&](size_t index) { return bytesView(elements[index].element->name) == name; };
    size_t best = CowVector<Slot>::npos;
    // Slots lent out may have taken the name or given it up since they were indexed.
    for (const auto& lent : lentSlots) {
        const size_t index = indexOfId(lent.first);
        if (!bears(index)) continue;
        if (best == CowVector<Slot>::npos || (fromTop ? index > best : index < best)) best = index;
    }
    if (const SortedIds* ids = nameIndex.find(nameHash(name))) {
        const auto better = [&](size_t index) {
            return best == CowVector<Slot>::npos || (fromTop ? index > best : index < best);
        };
        if (fromTop) {
            for (const uint64_t* it = ids->end(); it != ids->begin();) {
                const size_t index = indexOfId(*--it);
                if (!better(index)) break;
                if (bears(index)) return index;
            }
        } else {
            for (const uint64_t id : *ids) {
                const size_t index = indexOfId(id);
                if (!better(index)) break;
                if (bears(index)) return index;
            }
        }
    }
    return best;
}

// Both finders return a distance from the top; they differ only in which match they pick. With 5
// slots, a match at index 1 gives 3.
std::optional<size_t> OpStack::findFromTop(std::string_view name) const {
    const size_t index = findIndex(name, true);
    if (index == CowVector<Slot>::npos) return std::nullopt;
    return elements.size() - 1 - index;
}

std::optional<size_t> OpStack::findFromBottom(std::string_view name) const {
    const size_t index = findIndex(name, false);
    if (index == CowVector<Slot>::npos) return std::nullopt;
    return elements.size() - 1 - index;
}

// ---- access ----

size_t OpStack::indexFromTop(int32_t pos) const {
    // Position 0 is the top: with 5 slots, pos 0 maps to index 4 and pos 4 to index 0. Bad
    // positions throw before anything changes.
    if (pos < STACK_TOP_POS) throw std::invalid_argument("Invalid argument - index should be >= STACK_TOP_POS.");
    if (static_cast<size_t>(pos) >= elements.size()) {
        throw std::invalid_argument("Invalid argument - index out of range.");
    }
    return elements.size() - 1 - static_cast<size_t>(pos);
}

// The mutable form lends the element, copying it if shared; the const form reads it in place.
StackElement& OpStack::stacktop(int32_t pos) { return lend(indexFromTop(pos)); }

const StackElement& OpStack::stacktop(int32_t pos) const { return *elements[indexFromTop(pos)].element; }

StackElement& OpStack::at(uint64_t pos) {
    if (pos >= elements.size()) throw std::invalid_argument("Invalid argument - index out of range.");
    return lend(elements.size() - 1 - static_cast<size_t>(pos));
}

const StackElement& OpStack::at(uint64_t pos) const {
    if (pos >= elements.size()) throw std::invalid_argument("Invalid argument - index out of range.");
    return *elements[elements.size() - 1 - static_cast<size_t>(pos)].element;
}

// Compares only the count and the names, not types or data.
bool OpStack::operator==(const OpStack& other) const {
    if (elements.size() != other.elements.size()) return false;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].element->name != other.elements[i].element->name) return false;
    }
    return true;
}

// The vector skips subtrees both stacks share, and equal element pointers are then skipped too.
// Slots past one stack's size are passed as null. Distinct pointers may still hold equal contents.
void OpStack::forEachSlotThatMayDiffer(
    const OpStack& other, const std::function<void(const StackElement*, const StackElement*)>& visit) const {
    elements.forEachDifference(other.elements, [&](size_t i) {
        const StackElement* mine = i < elements.size() ? elements[i].element.get() : nullptr;
        const StackElement* theirs = i < other.elements.size() ? other.elements[i].element.get() : nullptr;
        if (mine != theirs) visit(mine, theirs);
    });
}

// The index passed is counted from the bottom.
void OpStack::forEachIndexThatMayDiffer(const OpStack& other, const std::function<void(size_t)>& visit) const {
    elements.forEachDifference(other.elements, [&](size_t i) {
        const StackElement* mine = i < elements.size() ? elements[i].element.get() : nullptr;
        const StackElement* theirs = i < other.elements.size() ? other.elements[i].element.get() : nullptr;
        if (mine != theirs) visit(i);
    });
}

// The check runs before the counter moves, so an overflow leaves the counter untouched. The
// counter is stored in 32 bits.
void OpStack::charge(uint64_t cost) {
    OpStack* r = root();
    r->checkStackLimit(cost);
    r->combinedStackSize = static_cast<uint32_t>(r->combinedStackSize + cost);
}

void OpStack::release(uint64_t cost) {
    OpStack* r = root();
    // Releasing more than is counted clamps the counter to zero.
    r->combinedStackSize = cost >= r->combinedStackSize ? 0 : static_cast<uint32_t>(r->combinedStackSize - cost);
}

// ---- changes of shape ----

void OpStack::push(const StackElement& element, std::string* log) {
    // Charged before anything else, so an overflow leaves the stack unchanged.
    charge(elementCost(element));
    settle();
    appendSlot(element);
    if (log != nullptr) stackStatus(*log);
}

void OpStack::push(StackElement&& element, std::string* log) {
    charge(elementCost(element));
    settle();
    appendSlot(std::move(element));
    if (log != nullptr) stackStatus(*log);
}

void OpStack::push(const std::vector<uint8_t>& name) {
    // An element with empty type and data costs 32.
    StackElement element("", "", "");
    element.name = name;
    push(std::move(element));
}

void OpStack::push(const std::string& name) { push(StackElement(name, "", "")); }

void OpStack::push(int64_t number) { push(StackElement(number)); }

// True pushes one 0x01 byte; false pushes empty data.
void OpStack::pushFlag(bool flag) { push(StackElement("", "", flag ? std::string(1, '\x01') : std::string())); }

void OpStack::pop(std::string* log) {
    // Popping an empty stack does nothing.
    if (elements.empty()) return;
    settle();
    release(elementCost(*elements.back().element));
    removeSlot(elements.size() - 1);
    if (log != nullptr) stackStatus(*log);
}

void OpStack::erase(int32_t pos) {
    const size_t index = indexFromTop(pos);
    settle();
    release(elementCost(*elements[index].element));
    removeSlot(index);
}

void OpStack::insert(int32_t pos, const StackElement& element) {
    if (pos < STACK_TOP_POS) throw std::invalid_argument("Invalid argument - position should be >= STACK_TOP_POS.");
    if (static_cast<size_t>(pos) > elements.size()) {
        throw std::invalid_argument("Invalid argument - position out of range.");
    }
    charge(elementCost(element));
    settle();
    // Position 0 is a plain push. A position equal to the size places the element at the very
    // bottom.
    if (pos == 0) {
        appendSlot(element);
        return;
    }
    // Ids must keep growing with the position: a slot placed below others numbers them anew.
    changes.at(elements.size() - static_cast<size_t>(pos));
    // With 3 slots, pos 1 inserts at index 2, just below the current top.
    elements.insert(elements.size() - static_cast<size_t>(pos), Slot{0, std::make_shared<StackElement>(element)});
    renumber();
}

void OpStack::swap(int32_t a, int32_t b) {
    // Positions count from the top; the ids stay with the positions and the elements' index
    // entries are re-keyed.
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= elements.size() || static_cast<size_t>(b) >= elements.size()) {
        throw std::invalid_argument("Invalid argument - indices out of range.");
    }
    if (a == b) return;
    settle();
    // The ids stay with the positions; the slots' contents change places.
    changes.at(elements.size() - 1 - static_cast<size_t>(std::max(a, b)));
    // The lower position gets the smaller index, which is what `changes.at` receives.
    Slot& first = elements.mutableAt(elements.size() - 1 - static_cast<size_t>(a));
    Slot& second = elements.mutableAt(elements.size() - 1 - static_cast<size_t>(b));
    indexRemove(first.element->name, first.id);
    indexRemove(second.element->name, second.id);
    std::swap(first.element, second.element);
    indexAdd(first.element->name, first.id);
    indexAdd(second.element->name, second.id);
}

// `depth` is the top-relative position of the block's lowest slot, and `count` slots run upward
// from it. With 6 slots, depth 3 and count 2, the order 0 1 2 3 4 5 becomes 0 1 4 5 2 3, or 0 1 4
// 5 3 2 when reversed. The total cost is unchanged, so nothing is charged.
void OpStack::moveBlockToTop(int32_t depth, size_t count, bool reversed) {
    if (depth < 0 || static_cast<size_t>(depth) >= elements.size() || count == 0 ||
        count > static_cast<size_t>(depth) + 1) {
        throw std::invalid_argument("Invalid argument - block out of range.");
    }
    settle();
    const size_t first = elements.size() - 1 - static_cast<size_t>(depth);
    changes.at(first);
    // The slots above the block keep their ids, which still grow with the position; the block's slots
    // take new ones on top.
    std::vector<Slot> block;
    std::vector<Slot> above;
    block.reserve(count);
    above.reserve(elements.size() - first - count);
    for (size_t i = first; i < elements.size(); ++i) (i < first + count ? block : above).push_back(elements[i]);
    while (elements.size() > first) elements.pop_back();
    for (Slot& slot : above) elements.push_back(std::move(slot));
    if (reversed) std::reverse(block.begin(), block.end());
    for (Slot& slot : block) {
        indexRemove(slot.element->name, slot.id);
        slot.id = nextSlotId++;
        indexAdd(slot.element->name, slot.id);
        elements.push_back(std::move(slot));
    }
}

// Out of range returns false rather than throwing. A shared element is copied so that stack copies
// keep the old name, and the name's index entry moves under the new hash.
bool OpStack::renameAtPosition(int32_t pos, const std::string& newName) {
    if (pos < 0 || static_cast<size_t>(pos) >= elements.size()) return false;
    settle();
    changes.at(elements.size() - 1 - static_cast<size_t>(pos));
    Slot& slot = elements.mutableAt(elements.size() - 1 - static_cast<size_t>(pos));
    indexRemove(slot.element->name, slot.id);
    if (slot.element.use_count() > 1) slot.element = std::make_shared<StackElement>(*slot.element);
    slot.element->name.assign(newName.begin(), newName.end());
    slot.element->recordedName.text = nullptr;
    indexAdd(slot.element->name, slot.id);
    return true;
}

// Renames the bottommost slot bearing `oldName`; `renameTopToBottom` renames the topmost one.
bool OpStack::rename(const std::string& oldName, const std::string& newName) {
    settle();
    const size_t index = findIndex(oldName, false);
    if (index == CowVector<Slot>::npos) return false;
    return renameAtPosition(static_cast<int32_t>(elements.size() - 1 - index), newName);
}

bool OpStack::renameTopToBottom(const std::string& oldName, const std::string& newName) {
    settle();
    const size_t index = findIndex(oldName, true);
    if (index == CowVector<Slot>::npos) return false;
    return renameAtPosition(static_cast<int32_t>(elements.size() - 1 - index), newName);
}

// Releases the whole stack's cost from the root counter and marks everything from the bottom as
// changed.
void OpStack::clear() {
    release(elements.total(SlotCost{}));
    changes.at(0);
    elements.clear();
    dropIndex();
    lentSlots.clear();
}

// Only a direct parent or child may be the source unless `force` is set. The top element is copied
// out before its slot is removed.
void OpStack::moveTopToStack(OpStack& source, bool force) {
    if (!force && source.parent != this && parent != &source) {
        throw std::runtime_error("Method moveTopToStack is allowed only for relations parent-child.");
    }
    if (source.elements.empty()) return;
    source.settle();
    settle();
    StackElement moved = *source.elements.back().element;
    const uint64_t cost = elementCost(moved);
    // Released before the destination is charged, so a move within one family never runs out of budget.
    source.release(cost);
    charge(cost);
    source.removeSlot(source.elements.size() - 1);
    appendSlot(std::move(moved));
}

uint32_t OpStack::getCombinedStackSize() const { return root()->combinedStackSize; }

// Sets the root counter directly, with no limit check.
void OpStack::setCombinedStackSize(uint32_t n) { root()->combinedStackSize = n; }

void OpStack::increaseCombinedStackSize(uint64_t n) { charge(n); }

void OpStack::decreaseCombinedStackSize(uint64_t n) { release(n); }

void OpStack::checkStackLimit(uint64_t n) const {
    // Only the root enforces the limit; a child's call passes unchecked, which is why `charge`
    // always goes through `root()`.
    if (parent != nullptr) return;
    // 64-bit sum: a counter near the 32-bit limit plus a large cost must not wrap past the test.
    if (static_cast<uint64_t>(maxStackSize) < static_cast<uint64_t>(combinedStackSize) + n) {
        throw stack_overflow_error("Stack operation would exceed maximum stack size");
    }
}

// Appends the stack's address, then each element from the top down as its depth, name and type.
void OpStack::stackStatus(std::string& out) const {
    std::ostringstream text;
    text << static_cast<const void*>(this) << " | ";
    for (size_t i = 0; i < elements.size(); ++i) {
        const StackElement& element = *elements[elements.size() - 1 - i].element;
        text << i << ": \"" << element.getName() << "\"-\"" << element.getType() << "\" | ";
    }
    out += text.str();
}

}  // namespace kav
