#pragma once
// Memory for syntax-tree nodes. A source of a few hundred thousand lines makes millions of nodes of
// a dozen sizes; the general-purpose allocator spends more time merging their freed blocks than the
// parser spends making them. Nodes come instead from large slabs, one free list per size, and a
// freed node goes back onto its list at once. Slabs are kept for the next tree until the process
// ends. One pool per thread: a thread that generates code makes and frees nodes of its own (a
// loop's turn binds its number through one); a node freed on another thread joins that one's lists.

#include <cstddef>
#include <vector>

class NodePool {
public:
    // The calling thread's pool.
    static NodePool& instance();

    // A block of at least `size` bytes, aligned to 8 bytes (no node holds a wider type); `size` as
    // later given to release.
    void* allocate(size_t size);
    void release(void* block, size_t size) noexcept;

    // Blocks above this size come from the general allocator.
    static constexpr size_t kLargestPooled = 512;

    NodePool() = default;
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

private:
    // Sizes are rounded up to a multiple of this: the node classes differ in steps of 8 bytes.
    static constexpr size_t kGranule = 8;
    static constexpr size_t kClasses = kLargestPooled / kGranule;
    static constexpr size_t kSlabBytes = 64 * 1024;

    struct FreeBlock {
        FreeBlock* next;
    };

    static size_t classOf(size_t size) { return (size + kGranule - 1) / kGranule - 1; }
    void refill(size_t sizeClass);

    FreeBlock* freeLists[kClasses] = {};
    std::vector<void*> slabs;
};
