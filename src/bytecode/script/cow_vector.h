#pragma once
// A vector whose copies share their storage, so that saving the compile-time model at every block
// costs what the block changes, not what the model holds. Elements sit in a 32-way trie; a copy
// shares the whole trie, and a change copies only the nodes on the path to the element it touches,
// and only while another vector still shares them. Copying is O(1); reading, writing, appending and
// removing the last element cost O(log n); erase and insert shift the elements behind the position
// (moved within each leaf, so a shift over k elements costs k moves plus O(k / 32 log n)).
//
// A reference from `mutableAt` stays valid until the vector changes shape (push, pop, erase, insert,
// clear) or is copied: after a copy both vectors may share the element it refers to.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kav {

// A random-access iterator over a container read by position (operator[]): it holds the container
// and a position, so it stays valid across copies of shared storage and needs no pointer into it.
template <class Owner, class Ref>
class PositionIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::remove_cv_t<std::remove_reference_t<Ref>>;
    using difference_type = std::ptrdiff_t;
    using pointer = std::remove_reference_t<Ref>*;
    using reference = Ref;

    PositionIterator() = default;
    PositionIterator(Owner* owner, size_t position) : owner_(owner), position_(position) {}
    // A mutable iterator converts to a constant one.
    template <class O, class R, class = std::enable_if_t<std::is_convertible_v<O*, Owner*>>>
    PositionIterator(const PositionIterator<O, R>& other) : owner_(other.owner()), position_(other.position()) {}

    reference operator*() const { return (*owner_)[position_]; }
    pointer operator->() const { return &(*owner_)[position_]; }
    reference operator[](difference_type n) const { return (*owner_)[position_ + n]; }
    PositionIterator& operator++() { ++position_; return *this; }
    PositionIterator operator++(int) { PositionIterator old = *this; ++position_; return old; }
    PositionIterator& operator--() { --position_; return *this; }
    PositionIterator operator--(int) { PositionIterator old = *this; --position_; return old; }
    PositionIterator& operator+=(difference_type n) { position_ += n; return *this; }
    PositionIterator& operator-=(difference_type n) { position_ -= n; return *this; }
    friend PositionIterator operator+(PositionIterator it, difference_type n) { return it += n; }
    friend PositionIterator operator+(difference_type n, PositionIterator it) { return it += n; }
    friend PositionIterator operator-(PositionIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const PositionIterator& a, const PositionIterator& b) {
        return static_cast<difference_type>(a.position_) - static_cast<difference_type>(b.position_);
    }
    friend bool operator==(const PositionIterator& a, const PositionIterator& b) { return a.position_ == b.position_; }
    friend bool operator!=(const PositionIterator& a, const PositionIterator& b) { return a.position_ != b.position_; }
    friend bool operator<(const PositionIterator& a, const PositionIterator& b) { return a.position_ < b.position_; }
    friend bool operator>(const PositionIterator& a, const PositionIterator& b) { return a.position_ > b.position_; }
    friend bool operator<=(const PositionIterator& a, const PositionIterator& b) { return a.position_ <= b.position_; }
    friend bool operator>=(const PositionIterator& a, const PositionIterator& b) { return a.position_ >= b.position_; }

    Owner* owner() const { return owner_; }
    size_t position() const { return position_; }

private:
    Owner* owner_ = nullptr;
    size_t position_ = 0;
};

template <class T>
class CowVector {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Reading never copies anything. Indexes are not checked.
    const T& operator[](size_t i) const { return leafFor(i)->items[i & kMask]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }

    // Makes the element's path unshared first.
    T& mutableAt(size_t i) { return ownLeaf(i)->items[i & kMask]; }

    void push_back(T value) {
        if (!root_) {
            root_ = std::make_shared<Node>();
            shift_ = 0;
        } else if (size_ == (kWidth << shift_)) {
            auto grown = std::make_shared<Node>();
            grown->children.push_back(std::move(root_));
            root_ = std::move(grown);
            shift_ += kBits;
        }
        Node* node = own(root_);
        for (unsigned s = shift_; s > 0; s -= kBits) {
            const size_t child = (size_ >> s) & kMask;
            if (child == node->children.size()) node->children.push_back(std::make_shared<Node>());
            node = own(node->children[child]);
        }
        node->items.push_back(std::move(value));
        ++size_;
    }

    // Nothing on an empty vector.
    void pop_back() {
        if (size_ == 0) return;
        const size_t last = size_ - 1;
        Node* path[kMaxDepth];
        size_t depth = 0;
        Node* node = own(root_);
        path[depth++] = node;
        for (unsigned s = shift_; s > 0; s -= kBits) {
            node = own(node->children[(last >> s) & kMask]);
            path[depth++] = node;
        }
        node->items.pop_back();
        // The last element's path runs through last children only, so an emptied node is its
        // parent's last child.
        for (size_t d = depth - 1; d > 0; --d) {
            if (!path[d]->items.empty() || !path[d]->children.empty()) break;
            path[d - 1]->children.pop_back();
        }
        --size_;
        if (size_ == 0) {
            clear();
            return;
        }
        while (shift_ > 0 && root_->children.size() == 1) {
            std::shared_ptr<Node> only = root_->children.front();
            root_ = std::move(only);
            shift_ -= kBits;
        }
    }

    void clear() {
        root_.reset();
        size_ = 0;
        shift_ = 0;
    }

    // Removes element i; the elements behind it move one place forward, a leaf at a time (each leaf
    // on the way is made unshared once, not once per element). An index past the end removes the last.
    void erase(size_t i) {
        for (size_t k = i; k + 1 < size_;) {
            const size_t base = k & ~kMask;
            const size_t leafEnd = std::min(size_, base + kWidth);  // one past the leaf's last index
            auto& items = ownLeaf(k)->items;
            std::move(items.begin() + static_cast<std::ptrdiff_t>(k - base + 1), items.end(),
                      items.begin() + static_cast<std::ptrdiff_t>(k - base));
            // The next leaf's first element closes the gap at this leaf's end; its own slot is
            // overwritten in turn when that leaf shifts. Making that leaf unshared leaves this one,
            // whose whole path is unshared already, where it is.
            if (leafEnd < size_) items.back() = std::move(mutableAt(leafEnd));
            k = leafEnd;
        }
        pop_back();
    }

    // Inserts before element i (i == size() appends); the elements from i on move one place back,
    // a leaf at a time.
    void insert(size_t i, T value) {
        push_back(std::move(value));
        if (i + 1 >= size_) return;
        T carried = std::move(mutableAt(size_ - 1));
        for (size_t k = i; k < size_;) {
            const size_t base = k & ~kMask;
            auto& items = ownLeaf(k)->items;
            // The leaf's last element moves on to the front of the next leaf.
            T out = std::move(items.back());
            std::move_backward(items.begin() + static_cast<std::ptrdiff_t>(k - base), items.end() - 1, items.end());
            items[k - base] = std::move(carried);
            carried = std::move(out);
            k = base + kWidth;
        }
    }

    // For elements ordered so that `before` holds for a leading run of them and for none after it:
    // the length of that run, found by bisection.
    template <class Pred>
    size_t partitionPoint(Pred&& before) const {
        size_t low = 0;
        size_t high = size_;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (before((*this)[middle]))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    // Calls `visit(i, element)` for the elements from `first` to the back, a leaf at a time.
    template <class Visit>
    void forEachFrom(size_t first, Visit&& visit) const {
        for (size_t i = first; i < size_;) {
            const Node* leaf = leafFor(i);
            const size_t end = std::min(size_, (i & ~kMask) + kWidth);
            for (; i < end; ++i) visit(i, leaf->items[i & kMask]);
        }
    }

    // Index of the first element from the front for which `pred` holds, or npos.
    template <class Pred>
    size_t findFirst(Pred&& pred) const {
        size_t found = npos;
        if (root_) scanForward(*root_, shift_, 0, pred, found);
        return found;
    }

    // Index of the first element from the back for which `pred` holds, or npos.
    template <class Pred>
    size_t findLast(Pred&& pred) const {
        size_t found = npos;
        if (root_) scanBackward(*root_, shift_, 0, pred, found);
        return found;
    }

    // Sum of `measure` over the elements, cached in the nodes: after a change only the nodes on the
    // changed paths are measured again. One vector type must always be measured the same way.
    template <class Measure>
    uint64_t total(const Measure& measure) const {
        return root_ ? totalOf(*root_, shift_, measure) : 0;
    }

    // Calls `visit(i)`, in ascending order, for every index at which the two vectors may hold different
    // elements: the parts of the tries they share are skipped, so two vectors copied from one another
    // cost what changed since the copy. Indexes that only one of them has are visited too.
    template <class Visit>
    void forEachDifference(const CowVector& other, Visit&& visit) const {
        const CowVector* low = this;     // the shorter trie
        const CowVector* high = &other;  // the taller one (or the same height)
        if (high->shift_ < low->shift_) std::swap(low, high);
        const size_t common = std::min(size_, other.size_);
        if (common > 0) {
            // The taller trie holds the shorter one's indexes under its first children.
            const Node* tall = high->root_.get();
            for (unsigned s = high->shift_; s > low->shift_; s -= kBits) tall = tall->children.front().get();
            differences(low->root_.get(), tall, low->shift_, 0, common, visit);
        }
        for (size_t i = common; i < std::max(size_, other.size_); ++i) visit(i);
    }

    // The same indexes below both sizes, as `visit(i, mine, theirs)` with the two elements, a leaf at a
    // time: for a caller that reads many of them.
    template <class Visit>
    void forEachCommonDifference(const CowVector& other, Visit&& visit) const {
        const size_t common = std::min(size_, other.size_);
        if (common == 0) return;
        // The taller trie holds the shorter one's indexes under its first children.
        const Node* mine = root_.get();
        const Node* theirs = other.root_.get();
        unsigned shift = shift_;
        for (; shift > other.shift_; shift -= kBits) mine = mine->children.front().get();
        for (unsigned s = other.shift_; s > shift; s -= kBits) theirs = theirs->children.front().get();
        pairDifferences(mine, theirs, std::min(shift_, other.shift_), 0, common, visit);
    }

    using const_iterator = PositionIterator<const CowVector, const T&>;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

private:
    static constexpr unsigned kBits = 5;
    static constexpr size_t kWidth = size_t{1} << kBits;
    static constexpr size_t kMask = kWidth - 1;
    // Enough levels for every index a size_t can hold.
    static constexpr size_t kMaxDepth = (sizeof(size_t) * 8 + kBits - 1) / kBits + 1;

    // A leaf holds items, an inner node children; the trie's height says which.
    struct Node {
        std::vector<std::shared_ptr<Node>> children;
        std::vector<T> items;
        mutable uint64_t measured = 0;
        mutable bool hasMeasure = false;
    };

    // A node about to change: copied first when another trie still holds it.
    static Node* own(std::shared_ptr<Node>& slot) {
        if (slot.use_count() > 1) slot = std::make_shared<Node>(*slot);
        slot->hasMeasure = false;
        return slot.get();
    }

    // The leaf holding element i, with its whole path made unshared.
    Node* ownLeaf(size_t i) {
        Node* node = own(root_);
        for (unsigned s = shift_; s > 0; s -= kBits) node = own(node->children[(i >> s) & kMask]);
        return node;
    }

    const Node* leafFor(size_t i) const {
        const Node* node = root_.get();
        for (unsigned s = shift_; s > 0; s -= kBits) node = node->children[(i >> s) & kMask].get();
        return node;
    }

    template <class Pred>
    static bool scanForward(const Node& node, unsigned shift, size_t base, Pred& pred, size_t& found) {
        if (shift == 0) {
            for (size_t k = 0; k < node.items.size(); ++k) {
                if (pred(node.items[k])) {
                    found = base + k;
                    return true;
                }
            }
            return false;
        }
        for (size_t c = 0; c < node.children.size(); ++c) {
            if (scanForward(*node.children[c], shift - kBits, base + (c << shift), pred, found)) return true;
        }
        return false;
    }

    template <class Pred>
    static bool scanBackward(const Node& node, unsigned shift, size_t base, Pred& pred, size_t& found) {
        if (shift == 0) {
            for (size_t k = node.items.size(); k-- > 0;) {
                if (pred(node.items[k])) {
                    found = base + k;
                    return true;
                }
            }
            return false;
        }
        for (size_t c = node.children.size(); c-- > 0;) {
            if (scanBackward(*node.children[c], shift - kBits, base + (c << shift), pred, found)) return true;
        }
        return false;
    }

    // The indexes below `limit` under two nodes of the same height that may differ.
    template <class Visit>
    static void differences(const Node* a, const Node* b, unsigned shift, size_t base, size_t limit, Visit& visit) {
        if (a == b) return;
        if (shift == 0) {
            for (size_t i = base; i < limit && i < base + kWidth; ++i) visit(i);
            return;
        }
        for (size_t c = 0; c < kWidth; ++c) {
            const size_t childBase = base + (c << shift);
            if (childBase >= limit) break;
            differences(a->children[c].get(), b->children[c].get(), shift - kBits, childBase, limit, visit);
        }
    }

    template <class Visit>
    static void pairDifferences(const Node* a, const Node* b, unsigned shift, size_t base, size_t limit,
                                Visit& visit) {
        if (a == b) return;
        if (shift == 0) {
            const size_t end = std::min(limit, base + kWidth);
            for (size_t i = base; i < end; ++i) visit(i, a->items[i - base], b->items[i - base]);
            return;
        }
        for (size_t c = 0; c < kWidth; ++c) {
            const size_t childBase = base + (c << shift);
            if (childBase >= limit) break;
            pairDifferences(a->children[c].get(), b->children[c].get(), shift - kBits, childBase, limit, visit);
        }
    }

    template <class Measure>
    static uint64_t totalOf(const Node& node, unsigned shift, const Measure& measure) {
        if (node.hasMeasure) return node.measured;
        uint64_t sum = 0;
        if (shift == 0) {
            for (const T& item : node.items) sum += measure(item);
        } else {
            for (const auto& child : node.children) sum += totalOf(*child, shift - kBits, measure);
        }
        node.measured = sum;
        node.hasMeasure = true;
        return sum;
    }

    std::shared_ptr<Node> root_;
    size_t size_ = 0;
    unsigned shift_ = 0;
};

}  // namespace kav
