#pragma once
// The aliases of an inlined helper's parameters: (alias, target) pairs applied in list order, a
// parameter's slot to its argument's slot. A struct parameter brings one pair per slot, so the pairs
// are indexed by alias: resolving a name or dropping an alias costs the same however wide the
// parameter is. Copies share the pairs until one side changes them, so saving a table is O(1).

#include <atomic>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kav {

class AliasPairs {
public:
    using Pair = std::pair<std::string, std::string>;

    AliasPairs() = default;
    AliasPairs(const AliasPairs&) = default;
    AliasPairs& operator=(const AliasPairs&) = default;
    // What is left of a moved list is empty, and says so by a change count of its own.
    AliasPairs(AliasPairs&& other) noexcept : data(std::move(other.data)), version(other.version) {
        other.version = nextVersion();
    }
    AliasPairs& operator=(AliasPairs&& other) noexcept {
        if (this == &other) return *this;
        data = std::move(other.data);
        version = other.version;
        other.version = nextVersion();
        return *this;
    }
    explicit AliasPairs(std::vector<Pair> pairs) { assign(std::move(pairs)); }
    AliasPairs& operator=(std::vector<Pair> pairs) {
        assign(std::move(pairs));
        return *this;
    }
    AliasPairs& operator=(std::initializer_list<Pair> pairs) {
        assign(std::vector<Pair>(pairs));
        return *this;
    }
    // Appends one pair, applied after every pair before it.
    void emplace_back(std::string alias, std::string target) {
        std::vector<Pair> pairs(begin(), end());
        pairs.emplace_back(std::move(alias), std::move(target));
        assign(std::move(pairs));
    }
    // The pairs in force, in list order, equal to those of a list.
    friend bool operator==(const AliasPairs& a, const std::vector<Pair>& b) {
        return a.size() == b.size() && std::equal(b.begin(), b.end(), a.begin());
    }
    friend bool operator==(const AliasPairs& a, const AliasPairs& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const AliasPairs& a, const AliasPairs& b) { return !(a == b); }

    // The pairs still in force, in list order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Pair;
        using difference_type = std::ptrdiff_t;
        using pointer = const Pair*;
        using reference = const Pair&;

        const_iterator(const std::vector<Pair>* pairs, const std::vector<char>* live, size_t at)
            : pairs(pairs), live(live), at(at) {
            skipGone();
        }
        reference operator*() const { return (*pairs)[at]; }
        pointer operator->() const { return &(*pairs)[at]; }
        const_iterator& operator++() {
            ++at;
            skipGone();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at == other.at; }
        bool operator!=(const const_iterator& other) const { return at != other.at; }

    private:
        void skipGone() {
            while (pairs != nullptr && at < pairs->size() && (*live)[at] == 0) ++at;
        }
        const std::vector<Pair>* pairs;
        const std::vector<char>* live;
        size_t at;
    };

    const_iterator begin() const {
        return data ? const_iterator(&data->pairs, &data->live, 0) : const_iterator(nullptr, nullptr, 0);
    }
    const_iterator end() const {
        return data ? const_iterator(&data->pairs, &data->live, data->pairs.size()) : const_iterator(nullptr, nullptr, 0);
    }
    bool empty() const { return !data || data->count == 0; }
    size_t size() const { return data ? data->count : 0; }

    // The name the pairs rewrite `name` to, each pair applied in list order: a name equal to a pair's
    // alias becomes its target, which later pairs may rewrite again. Views the name or a target.
    std::string_view resolve(std::string_view name) const {
        if (!data) return name;
        size_t from = 0;
        for (;;) {
            const auto found = data->index.find(name);
            if (found == data->index.end()) return name;
            const auto& at = found->second;
            const auto next = std::lower_bound(at.begin(), at.end(), from);
            if (next == at.end()) return name;
            name = data->pairs[*next].second;
            from = *next + 1;
        }
    }

    bool contains(std::string_view alias) const { return data && data->index.count(alias) != 0; }

    // Calls visit(pair) for the pairs whose alias begins with `prefix`, in alias order, until one
    // returns true.
    template <class Visit>
    void forEachWithPrefix(std::string_view prefix, Visit&& visit) const {
        if (!data) return;
        for (auto entry = data->index.lower_bound(prefix);
             entry != data->index.end() && entry->first.substr(0, prefix.size()) == prefix; ++entry) {
            for (const uint32_t at : entry->second) {
                if (visit(data->pairs[at])) return;
            }
        }
    }

    // Every pair of that alias goes.
    void remove(std::string_view alias) {
        if (!contains(alias)) return;
        Data& own = owned();
        const auto found = own.index.find(alias);
        for (const uint32_t at : found->second) own.live[at] = 0;
        own.count -= found->second.size();
        own.index.erase(found);
        version = nextVersion();
    }

    void clear() {
        if (!data) return;
        data.reset();
        version = nextVersion();
    }

    // Changes whenever the pairs do; a copy has its original's until either changes.
    uint64_t changeCount() const { return version; }

private:
    struct Data {
        std::vector<Pair> pairs;
        std::vector<char> live;
        size_t count = 0;
        // Alias to the positions of its pairs, ascending; the keys view the pairs' own aliases.
        std::map<std::string_view, std::vector<uint32_t>, std::less<>> index;

        void build() {
            index.clear();
            for (size_t at = 0; at < pairs.size(); ++at) {
                if (live[at] != 0) index[pairs[at].first].push_back(static_cast<uint32_t>(at));
            }
        }
    };

    void assign(std::vector<Pair> pairs) {
        version = nextVersion();
        if (pairs.empty()) {
            data.reset();
            return;
        }
        auto fresh = std::make_shared<Data>();
        fresh->pairs = std::move(pairs);
        fresh->live.assign(fresh->pairs.size(), 1);
        fresh->count = fresh->pairs.size();
        fresh->build();
        data = std::move(fresh);
    }

    Data& owned() {
        if (data.use_count() > 1) {
            auto copy = std::make_shared<Data>();
            copy->pairs = data->pairs;
            copy->live = data->live;
            copy->count = data->count;
            copy->build();
            data = std::move(copy);
        }
        return *data;
    }

    static uint64_t nextVersion() {
        static std::atomic<uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::shared_ptr<Data> data;
    uint64_t version = 0;
};

}  // namespace kav
