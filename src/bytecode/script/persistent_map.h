#pragma once
// An ordered map whose copies share their nodes: an AVL tree that is never changed in place. An
// update builds the O(log n) nodes on the path to its key and shares the rest, so copying a map is
// O(1). String keys are looked up through a view, without allocating.

#include <algorithm>
#include <vector>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kav {

template <class Key, class V>
class PersistentMap {
public:
    using Query = std::conditional_t<std::is_same_v<Key, std::string>, std::string_view, Key>;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const V* find(Query key) const {
        const Node* node = root_.get();
        while (node != nullptr) {
            const int order = compare(key, node->key);
            if (order == 0) return &node->value;
            node = order < 0 ? node->left.get() : node->right.get();
        }
        return nullptr;
    }

    // Inserts the key or replaces its value.
    void set(Query key, V value) {
        bool added = false;
        root_ = insert(root_, key, std::move(value), added);
        if (added) ++size_;
    }

    bool erase(Query key) {
        bool removed = false;
        root_ = remove(root_, key, removed);
        if (removed) --size_;
        return removed;
    }

    void clear() {
        root_.reset();
        size_ = 0;
    }

    // String keys only: calls visit(key, value) for every key that begins with the prefix, in key
    // order; an empty prefix visits every key.
    template <class Visit>
    void forEachWithPrefix(std::string_view prefix, Visit&& visit) const {
        visitPrefix(root_.get(), prefix, visit);
    }

private:
    struct Node;
    using Ptr = std::shared_ptr<const Node>;
    static int compare(std::string_view a, std::string_view b) { return a.compare(b); }
    static int compare(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

    struct Node {
        Node(Key k, V v, Ptr l, Ptr r)
            : key(std::move(k)), value(std::move(v)), left(std::move(l)), right(std::move(r)),
              height(1 + std::max(heightOf(left), heightOf(right))) {}
        Key key;
        V value;
        Ptr left;
        Ptr right;
        int height;
    };

    static int heightOf(const Ptr& node) { return node ? node->height : 0; }

    static Ptr make(Key key, V value, Ptr left, Ptr right) {
        return std::make_shared<const Node>(std::move(key), std::move(value), std::move(left), std::move(right));
    }

    // Joins two subtrees under a key whose heights differ by at most two, rotating once or twice.
    static Ptr balance(Key key, V value, Ptr left, Ptr right) {
        const int hl = heightOf(left);
        const int hr = heightOf(right);
        if (hl > hr + 1) {
            if (heightOf(left->left) >= heightOf(left->right)) {
                return make(left->key, left->value, left->left,
                            make(std::move(key), std::move(value), left->right, std::move(right)));
            }
            const Node& middle = *left->right;
            return make(middle.key, middle.value, make(left->key, left->value, left->left, middle.left),
                        make(std::move(key), std::move(value), middle.right, std::move(right)));
        }
        if (hr > hl + 1) {
            if (heightOf(right->right) >= heightOf(right->left)) {
                return make(right->key, right->value,
                            make(std::move(key), std::move(value), std::move(left), right->left), right->right);
            }
            const Node& middle = *right->left;
            return make(middle.key, middle.value, make(std::move(key), std::move(value), std::move(left), middle.left),
                        make(right->key, right->value, middle.right, right->right));
        }
        return make(std::move(key), std::move(value), std::move(left), std::move(right));
    }

    static Ptr insert(const Ptr& node, Query key, V value, bool& added) {
        if (!node) {
            added = true;
            return make(Key(key), std::move(value), nullptr, nullptr);
        }
        const int order = compare(key, node->key);
        if (order < 0) return balance(node->key, node->value, insert(node->left, key, std::move(value), added), node->right);
        if (order > 0) return balance(node->key, node->value, node->left, insert(node->right, key, std::move(value), added));
        return make(node->key, std::move(value), node->left, node->right);
    }

    static Ptr removeSmallest(const Ptr& node, Ptr& smallest) {
        if (!node->left) {
            smallest = node;
            return node->right;
        }
        return balance(node->key, node->value, removeSmallest(node->left, smallest), node->right);
    }

    static Ptr remove(const Ptr& node, Query key, bool& removed) {
        if (!node) return node;
        const int order = compare(key, node->key);
        if (order < 0) {
            Ptr left = remove(node->left, key, removed);
            return removed ? balance(node->key, node->value, std::move(left), node->right) : node;
        }
        if (order > 0) {
            Ptr right = remove(node->right, key, removed);
            return removed ? balance(node->key, node->value, node->left, std::move(right)) : node;
        }
        removed = true;
        if (!node->left) return node->right;
        if (!node->right) return node->left;
        Ptr smallest;
        Ptr right = removeSmallest(node->right, smallest);
        return balance(smallest->key, smallest->value, node->left, std::move(right));
    }

    template <class Visit>
    static void visitPrefix(const Node* node, std::string_view prefix, Visit& visit) {
        if (node == nullptr) return;
        const std::string_view key(node->key);
        // A key that begins with the prefix is never below it.
        if (key < prefix) {
            visitPrefix(node->right.get(), prefix, visit);
            return;
        }
        // The key is at or after the prefix: keys to the left may still begin with it.
        visitPrefix(node->left.get(), prefix, visit);
        if (key.compare(0, prefix.size(), prefix) == 0) {
            visit(node->key, node->value);
            visitPrefix(node->right.get(), prefix, visit);
        }
    }

    Ptr root_;
    size_t size_ = 0;
};

template <class V>
using PersistentStringMap = PersistentMap<std::string, V>;

// The ids under one key of an index, ascending and without repeats. Nearly every key has one id,
// which is kept inline, so copying the value along a map path allocates nothing. Two or more ids
// sit in a buffer that copies share, each seeing the buffer's first `size()` ids: an id above the
// others is appended in place unless another copy sees past this one's end, and dropping the
// highest id only shortens the view. So a key that gathers many ids (one name on many slots) costs
// the same per change as a key with few; any other change copies the ids.
class SortedIds {
public:
    SortedIds() = default;
    SortedIds(const SortedIds& other) : count_(other.count_), single_(other.single_), shared_(other.shared_) {
        see();
    }
    SortedIds(SortedIds&& other) noexcept
        : count_(other.count_), single_(other.single_), shared_(std::move(other.shared_)) {
        other.count_ = 0;
    }
    SortedIds& operator=(const SortedIds& other) {
        if (this != &other) {
            SortedIds copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    SortedIds& operator=(SortedIds&& other) noexcept {
        if (this != &other) {
            unsee();
            count_ = other.count_;
            single_ = other.single_;
            shared_ = std::move(other.shared_);
            other.count_ = 0;
        }
        return *this;
    }
    ~SortedIds() { unsee(); }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const uint64_t* begin() const { return count_ <= 1 ? &single_ : shared_->ids.data(); }
    const uint64_t* end() const { return begin() + count_; }
    uint64_t front() const { return *begin(); }
    uint64_t back() const { return *(end() - 1); }

    void insert(uint64_t id) {
        if (count_ == 0) {
            single_ = id;
            count_ = 1;
            return;
        }
        if (count_ == 1) {
            if (single_ == id) return;
            adopt(single_ < id ? std::vector<uint64_t>{single_, id} : std::vector<uint64_t>{id, single_});
            return;
        }
        if (id > back()) {
            append(id);
            return;
        }
        const uint64_t* at = std::lower_bound(begin(), end(), id);
        if (*at == id) return;
        std::vector<uint64_t> ids;
        ids.reserve(count_ + 1);
        ids.insert(ids.end(), begin(), at);
        ids.push_back(id);
        ids.insert(ids.end(), at, end());
        adopt(std::move(ids));
    }

    void erase(uint64_t id) {
        if (count_ == 0) return;
        if (count_ == 1) {
            if (single_ == id) count_ = 0;
            return;
        }
        const uint64_t* at = std::lower_bound(begin(), end(), id);
        if (at == end() || *at != id) return;
        if (count_ == 2) {
            const uint64_t kept = at == begin() ? back() : front();
            unsee();
            shared_.reset();
            single_ = kept;
            count_ = 1;
            return;
        }
        if (at + 1 == end()) {
            resize(count_ - 1);
            return;
        }
        std::vector<uint64_t> ids;
        ids.reserve(count_ - 1);
        ids.insert(ids.end(), begin(), at);
        ids.insert(ids.end(), at + 1, end());
        adopt(std::move(ids));
    }

private:
    struct Buffer {
        std::vector<uint64_t> ids;
        std::vector<uint32_t> viewers;  // viewers[n]: the copies that see the first n ids
    };

    void see() {
        if (shared_) ++shared_->viewers[count_];
    }
    void unsee() {
        if (shared_) --shared_->viewers[count_];
    }
    void resize(size_t count) {
        unsee();
        count_ = count;
        see();
    }

    void adopt(std::vector<uint64_t> ids) {
        unsee();
        shared_ = std::make_shared<Buffer>();
        shared_->viewers.assign(ids.size() + 1, 0);
        shared_->ids = std::move(ids);
        count_ = shared_->ids.size();
        see();
    }

    void append(uint64_t id) {
        Buffer& buffer = *shared_;
        // Ids past this view that no copy sees any more are free to overwrite.
        size_t seen = buffer.ids.size();
        while (seen > count_ && buffer.viewers[seen] == 0) --seen;
        if (seen == count_) {
            buffer.ids.resize(count_);
            buffer.viewers.resize(count_ + 1);
            buffer.ids.push_back(id);
            buffer.viewers.push_back(0);
            resize(count_ + 1);
            return;
        }
        std::vector<uint64_t> ids;
        ids.reserve(2 * count_);
        ids.assign(begin(), end());
        ids.push_back(id);
        adopt(std::move(ids));
    }

    size_t count_ = 0;
    uint64_t single_ = 0;
    std::shared_ptr<Buffer> shared_;  // set when there are two ids or more
};

// An index from keys to the ids that bear them: `id` added under `key`, and taken away again (the
// key leaves the index with its last id).
template <class Key>
void addId(PersistentMap<Key, SortedIds>& index, typename PersistentMap<Key, SortedIds>::Query key, uint64_t id) {
    const SortedIds* found = index.find(key);
    SortedIds ids = found != nullptr ? *found : SortedIds{};
    ids.insert(id);
    index.set(key, std::move(ids));
}

template <class Key>
void removeId(PersistentMap<Key, SortedIds>& index, typename PersistentMap<Key, SortedIds>::Query key, uint64_t id) {
    const SortedIds* found = index.find(key);
    if (found == nullptr) return;
    SortedIds ids = *found;
    ids.erase(id);
    if (ids.empty())
        index.erase(key);
    else
        index.set(key, std::move(ids));
}

}  // namespace kav
