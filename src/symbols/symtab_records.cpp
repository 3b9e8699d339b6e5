/*
 * Keeps a table's symbol records in definition order, each behind a shared pointer in an item
 * whose id grows with its position, and maps each name to the ascending ids of its records.
 * Lookups by name go through that index and turn ids into positions by bisection. Writable access
 * first copies a record when its use count shows another holder. Appends take the next id, a
 * middle insertion renumbers every id and rebuilds the index, and erasures keep the order, so ids
 * stay ascending. Changes to inline records are noted by name in a log shared with copies and read
 * back through compoundsChangedSince.
 */
#include "symbols/symtab_records.h"

#include <algorithm>
#include <stdexcept>

namespace kav {

// Each record goes through push_back, so repeated names become separate records, each with its own
// id and index entry.
SymbolRecords::SymbolRecords(std::initializer_list<value_type> records) {
    for (const auto& record : records) push_back(record);
}

// clear notes the reset in the log; the new records' ids continue from nextId_, which clear leaves
// unchanged.
SymbolRecords& SymbolRecords::operator=(std::initializer_list<value_type> records) {
    clear();
    for (const auto& record : records) push_back(record);
    return *this;
}

const SymbolRecords::value_type& SymbolRecords::at(size_t position) const {
    if (position >= size()) throw std::out_of_range("SymbolRecords::at: position out of range");
    return (*this)[position];
}

// Goes through operator[], so a record shared with another list is copied before the reference is
// returned.
SymbolRecords::value_type& SymbolRecords::at(size_t position) {
    if (position >= size()) throw std::out_of_range("SymbolRecords::at: position out of range");
    return (*this)[position];
}

SymbolRecords::value_type& SymbolRecords::mutableEntry(size_t position) {
    Item& item = items_.mutableAt(position);
    // A record still held elsewhere is replaced by this list's own copy, so writes through the
    // returned reference do not reach the other holder.
    if (item.entry.use_count() > 1) item.entry = std::make_shared<value_type>(*item.entry);
    return *item.entry;
}

void SymbolRecords::append(std::shared_ptr<value_type> entry) {
    noteIfCompound(*entry);
    // The new id is larger than every id in use, which keeps ids ascending with position.
    const uint64_t id = nextId_++;
    indexAdd(entry->first, id);
    items_.push_back(Item{id, std::move(entry)});
}

void SymbolRecords::pop_back() {
    if (empty()) return;
    const Item& last = items_.back();
    // Notes and unindexes the record before popping, because `last` refers to the item that
    // pop_back destroys.
    noteIfCompound(*last.entry);
    indexRemove(last.entry->first, last.id);
    items_.pop_back();
}

SymbolRecords::iterator SymbolRecords::insert(const_iterator position, value_type record) {
    const size_t at = position.position();
    // A position at or past the end appends, taking the next id without renumbering.
    if (at >= size()) {
        push_back(std::move(record));
        return iterator(this, size() - 1);
    }
    // Ids must keep growing with the position: an insertion in the middle numbers them anew.
    noteIfCompound(record);
    // The placeholder id 0 is replaced by renumber, which gives ids 0 to n-1 in position order:
    // inserting at 1 among ids 0, 4, 7 leaves 0, 1, 2, 3.
    items_.insert(at, Item{0, std::make_shared<value_type>(std::move(record))});
    renumber();
    return iterator(this, at);
}

SymbolRecords::iterator SymbolRecords::erase(const_iterator position) { return erase(position, position + 1); }

// The positions of [first, last) are ascending and distinct, as eraseSorted requires; the returned
// iterator points at the record that followed the range.
SymbolRecords::iterator SymbolRecords::erase(const_iterator first, const_iterator last) {
    std::vector<size_t> positions;
    for (size_t p = first.position(); p < last.position(); ++p) positions.push_back(p);
    eraseSorted(positions);
    return iterator(this, first.position());
}

void SymbolRecords::clear() {
    // The empty name records that every record went; clearing an already empty list logs nothing.
    if (!items_.empty()) compoundLog_->emplace_back();
    items_.clear();
    index_.clear();
}

size_t SymbolRecords::positionOf(uint64_t id) const {
    // Finds the first item whose id is not less than the one sought: ids 0, 3, 5 searched for 5
    // give position 2. The id must be present.
    return items_.partitionPoint([id](const Item& item) { return item.id < id; });
}

std::vector<size_t> SymbolRecords::positionsOf(const SortedIds& ids) const {
    std::vector<size_t> positions;
    positions.reserve(ids.size());
    for (const uint64_t id : ids) positions.push_back(positionOf(id));
    return positions;
}

std::optional<size_t> SymbolRecords::firstPosition(std::string_view name) const {
    const SortedIds* ids = index_.find(name);
    if (ids == nullptr) return std::nullopt;
    // The smallest id of the name belongs to its earliest record; lastPosition takes the largest
    // id for the latest record.
    return positionOf(ids->front());
}

std::optional<size_t> SymbolRecords::lastPosition(std::string_view name) const {
    const SortedIds* ids = index_.find(name);
    if (ids == nullptr) return std::nullopt;
    return positionOf(ids->back());
}

std::optional<size_t> SymbolRecords::firstArrayPosition(std::string_view name) const {
    const SortedIds* ids = index_.find(name);
    if (ids == nullptr) return std::nullopt;
    for (const uint64_t id : *ids) {
        const size_t position = positionOf(id);
        if ((*this)[position].second.isArray) return position;
    }
    return std::nullopt;
}

std::vector<size_t> SymbolRecords::positionsNamed(std::string_view name) const {
    const SortedIds* ids = index_.find(name);
    return ids == nullptr ? std::vector<size_t>() : positionsOf(*ids);
}

std::vector<size_t> SymbolRecords::positionsWithPrefix(std::string_view prefix) const {
    std::vector<size_t> positions;
    index_.forEachWithPrefix(prefix, [&](const std::string&, const SortedIds& ids) {
        for (const uint64_t id : ids) positions.push_back(positionOf(id));
    });
    // The index visits names one at a time, so positions of different names interleave; sorting
    // restores ascending order. No position repeats, because each id belongs to one name.
    std::sort(positions.begin(), positions.end());
    return positions;
}

void SymbolRecords::eraseAt(size_t position) { eraseSorted({position}); }

void SymbolRecords::eraseAtPositions(std::vector<size_t> positions) {
    // Sorting and dropping repeats meets eraseSorted's precondition: {5, 2, 5} becomes {2, 5}.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    eraseSorted(positions);
}

size_t SymbolRecords::eraseName(std::string_view name) {
    const SortedIds* ids = index_.find(name);
    if (ids == nullptr) return 0;
    // Positions are collected before erasing, because eraseSorted removes these ids from the index
    // that `ids` points into.
    const std::vector<size_t> positions = positionsOf(*ids);
    eraseSorted(positions);
    return positions.size();
}

size_t SymbolRecords::erasePrefix(std::string_view prefix) {
    // An empty prefix matches every name, so the list is cleared and logs one empty name instead
    // of one entry per inline record.
    if (prefix.empty()) {
        const size_t count = size();
        clear();
        return count;
    }
    const std::vector<size_t> positions = positionsWithPrefix(prefix);
    eraseSorted(positions);
    return positions.size();
}

void SymbolRecords::rename(size_t position, const std::string& newName) {
    Item& item = items_.mutableAt(position);
    // Renaming to the same name changes nothing and logs nothing.
    if (item.entry->first == newName) return;
    if (item.entry->second.isCompound) {
        // Both names are logged, so a mark taken before the rename reports the old name and the
        // new one.
        compoundLog_->push_back(item.entry->first);
        compoundLog_->push_back(newName);
    }
    indexRemove(item.entry->first, item.id);
    // The name is the const key of the pair: the record moves into a new pair, or is copied when
    // another list still shares it.
    SymbolInfo info = item.entry.use_count() > 1 ? item.entry->second : std::move(item.entry->second);
    item.entry = std::make_shared<value_type>(newName, std::move(info));
    indexAdd(newName, item.id);
}

std::optional<std::vector<std::string>> SymbolRecords::compoundsChangedSince(const CompoundMark& mark) const {
    // A mark from another log, or one past this log's end, cannot be read back.
    if (mark.log != compoundLog_ || mark.at > compoundLog_->size()) return std::nullopt;
    std::vector<std::string> names(compoundLog_->begin() + static_cast<std::ptrdiff_t>(mark.at), compoundLog_->end());
    // An empty name in the range means a clear happened, so any record may have changed.
    if (std::find(names.begin(), names.end(), std::string()) != names.end()) return std::nullopt;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void SymbolRecords::indexAdd(const std::string& name, uint64_t id) { addId(index_, name, id); }

void SymbolRecords::indexRemove(const std::string& name, uint64_t id) { removeId(index_, name, id); }

void SymbolRecords::eraseSorted(const std::vector<size_t>& positions) {
    if (positions.empty()) return;
    // Notes and unindexes every record first, while all of them are still in place.
    for (const size_t position : positions) {
        const Item& item = items_[position];
        noteIfCompound(*item.entry);
        indexRemove(item.entry->first, item.id);
    }
    // One record goes as the vector erases: moved a leaf at a time, no count of a shared entry touched.
    if (positions.size() == 1) {
        items_.erase(positions.front());
        return;
    }
    const size_t count = items_.size();
    size_t write = positions.front();
    size_t next = 0;
    // Each kept record moves down over the gaps: with six records and positions {1, 3}, records 2,
    // 4 and 5 move to 1, 2 and 3, then two items are popped. The order is kept, so ids need no
    // renumbering.
    for (size_t read = positions.front(); read < count; ++read) {
        if (next < positions.size() && positions[next] == read) {
            ++next;
            continue;
        }
        // Every record from the first erased one on is written over or popped: moving it is safe.
        if (write != read) items_.mutableAt(write) = std::move(items_.mutableAt(read));
        ++write;
    }
    while (items_.size() > write) items_.pop_back();
}

void SymbolRecords::renumber() {
    // The index is rebuilt from nothing, because every id changes and no old entry would still be
    // right.
    index_.clear();
    nextId_ = 0;
    for (size_t position = 0; position < items_.size(); ++position) {
        Item& item = items_.mutableAt(position);
        item.id = nextId_++;
        indexAdd(item.entry->first, item.id);
    }
}

}  // namespace kav
