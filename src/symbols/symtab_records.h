#pragma once
// The records of declared symbols (plain, array and inline compound) and the list that keeps them in
// definition order, indexed by name. Copies of the list share their records until one side changes
// a record, so a table saved at block entry costs nothing per record.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "symbols/compound_field_info.h"
#include "bytecode/script/cow_vector.h"
#include "bytecode/script/op_stack.h"
#include "bytecode/script/persistent_map.h"

namespace kav {

// One element of a fixed-size array. `label` names the element's slot on the modelled stacks:
// "<array>[<push of index>]", so "a[0x00]", "a[0x51]", "a[0x0111]".
struct ArrayElementInfo {
    ArrayElementInfo(std::string arrayName, std::string elementType, uint32_t index, uint32_t position);

    std::string arrayName;
    std::string elementType;
    uint32_t index = 0;
    std::string label;
    uint32_t position = 0;
};

struct ArrayInfo {
    std::string name;
    std::string elementType;
    uint32_t size = 0;
    bool flag = false;
    std::vector<ArrayElementInfo> elements;
};

// An inline compound variable: its fields as the parser described them.
struct CompoundTypeInfo {
    std::string name;
    std::vector<CompoundFieldInfo> fields;
    bool fromParameter = false;
    bool splitted = false;
};

// One declared symbol; its name is the key of the pair it is stored in.
struct SymbolInfo {
    uint8_t kind = 1;
    StackElement element{"", "", ""};
    bool isArray = false;
    ArrayInfo arrayInfo;
    bool initialized = false;
    bool isCompound = false;
    CompoundTypeInfo compoundInfo;
};

// The (name, record) pairs of a table in definition order, used like a vector of pairs. A record's
// name is the key of the index, so it cannot be assigned through a reference: the table's rename
// operations change it. References to records stay valid until the list changes shape or is copied.
class SymbolRecords {
public:
    using value_type = std::pair<const std::string, SymbolInfo>;
    using reference = value_type&;
    using const_reference = const value_type&;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;

    SymbolRecords() = default;
    SymbolRecords(std::initializer_list<value_type> records);
    SymbolRecords& operator=(std::initializer_list<value_type> records);

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void reserve(size_t) {}

    // Reading never copies a record; the non-const forms copy the one record first when another
    // list still shares it.
    const value_type& operator[](size_t position) const { return *items_[position].entry; }
    value_type& operator[](size_t position) { return mutableEntry(position); }
    const value_type& at(size_t position) const;
    value_type& at(size_t position);
    const value_type& front() const { return (*this)[0]; }
    value_type& front() { return (*this)[0]; }
    const value_type& back() const { return (*this)[size() - 1]; }
    value_type& back() { return (*this)[size() - 1]; }

    using iterator = PositionIterator<SymbolRecords, value_type&>;
    using const_iterator = PositionIterator<const SymbolRecords, const value_type&>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    void push_back(value_type record) { append(std::make_shared<value_type>(std::move(record))); }
    template <class... Args>
    value_type& emplace_back(Args&&... args) {
        append(std::make_shared<value_type>(std::forward<Args>(args)...));
        return mutableEntry(size() - 1);
    }
    void pop_back();
    iterator insert(const_iterator position, value_type record);
    iterator erase(const_iterator position);
    iterator erase(const_iterator first, const_iterator last);
    void clear();

    // ---- by name, through the index; none of these allocates ----

    bool contains(std::string_view name) const { return index_.find(name) != nullptr; }
    std::optional<size_t> firstPosition(std::string_view name) const;
    std::optional<size_t> lastPosition(std::string_view name) const;
    // The first record of the name that is an array.
    std::optional<size_t> firstArrayPosition(std::string_view name) const;
    // Positions, ascending, of the records of that name.
    std::vector<size_t> positionsNamed(std::string_view name) const;
    // Positions, ascending, of the records whose name begins with the prefix (all for an empty one).
    std::vector<size_t> positionsWithPrefix(std::string_view prefix) const;
    void eraseAt(size_t position);
    // Several records at once, in one pass over the records behind the first of them.
    void eraseAtPositions(std::vector<size_t> positions);
    // Every record of that name; the number erased.
    size_t eraseName(std::string_view name);
    // Every record whose name begins with the prefix (all for an empty one); the number erased.
    size_t erasePrefix(std::string_view prefix);
    // Gives the record at that position another name; it keeps its place.
    void rename(size_t position, const std::string& newName);

    // Inline records added, renamed, cut or erased are noted by name in a log that every copy of the
    // list shares, so what branches started from one list did to them is read back from one mark,
    // at the cost of what they changed rather than of every record.
    struct CompoundMark {
        std::shared_ptr<const std::vector<std::string>> log;
        size_t at = 0;
    };
    CompoundMark compoundMark() const { return CompoundMark{compoundLog_, compoundLog_->size()}; }
    // The names noted since the mark, in this list or a copy sharing its log; none when the mark is
    // another log's or a change touched every record: then any record may have changed.
    std::optional<std::vector<std::string>> compoundsChangedSince(const CompoundMark& mark) const;
    // For a change made through a reference to a record (an inline record cut into its fields).
    void noteCompoundChange(const std::string& name) { compoundLog_->push_back(name); }

private:
    // `id` grows with the position, so a record's position is found from its id by bisection.
    struct Item {
        uint64_t id = 0;
        std::shared_ptr<value_type> entry;
    };

    value_type& mutableEntry(size_t position);
    void append(std::shared_ptr<value_type> entry);
    size_t positionOf(uint64_t id) const;
    std::vector<size_t> positionsOf(const SortedIds& ids) const;
    void indexAdd(const std::string& name, uint64_t id);
    void indexRemove(const std::string& name, uint64_t id);
    // Removes the records at these positions (ascending, no repeats) in one pass.
    void eraseSorted(const std::vector<size_t>& positions);
    // Gives every record a fresh id in position order and rebuilds the index.
    void renumber();

    // Notes the record's name when it is an inline record's.
    void noteIfCompound(const value_type& entry) {
        if (entry.second.isCompound) compoundLog_->push_back(entry.first);
    }

    CowVector<Item> items_;
    PersistentStringMap<SortedIds> index_;  // name -> ids of its records, ascending
    uint64_t nextId_ = 0;
    // An empty name stands for every record (the list was cleared).
    std::shared_ptr<std::vector<std::string>> compoundLog_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace kav
