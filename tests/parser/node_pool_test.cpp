// The node pool: blocks of every pooled size are aligned, distinct and writable whole; a released
// block is handed out again for its size; sizes above the pooled range use the general allocator.

#include "parser/node_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

TEST(NodePool, BlocksAreAlignedDistinctAndWholeAcrossSlabs) {
    NodePool pool;
    std::vector<std::pair<void*, size_t>> blocks;
    std::set<void*> seen;
    // Enough of each size to need several slabs.
    for (size_t size : {1u, 8u, 16u, 17u, 72u, 104u, 120u, 208u, 511u, 512u}) {
        for (int i = 0; i < 2000; ++i) {
            void* block = pool.allocate(size);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u) << size;  // no node needs more
            EXPECT_TRUE(seen.insert(block).second) << "handed out twice, size " << size;
            std::memset(block, static_cast<int>(size & 0xff), size);
            blocks.emplace_back(block, size);
        }
    }
    // Nothing written to one block leaked into another.
    for (const auto& [block, size] : blocks) {
        const auto* bytes = static_cast<const unsigned char*>(block);
        for (size_t k = 0; k < size; ++k) ASSERT_EQ(bytes[k], static_cast<unsigned char>(size & 0xff)) << size;
    }
    for (const auto& [block, size] : blocks) pool.release(block, size);
}

TEST(NodePool, ReleasedBlocksAreReusedForTheirSize) {
    NodePool pool;
    void* a = pool.allocate(104);
    void* b = pool.allocate(104);
    pool.release(a, 104);
    EXPECT_EQ(pool.allocate(100), a);  // same 8-byte class, last released first
    void* c = pool.allocate(200);
    EXPECT_NE(c, b);
    pool.release(b, 104);
    pool.release(c, 200);
    EXPECT_EQ(pool.allocate(200), c);
    pool.release(nullptr, 104);  // ignored
}

TEST(NodePool, LargeBlocksComeFromTheGeneralAllocator) {
    NodePool pool;
    void* big = pool.allocate(NodePool::kLargestPooled + 1);
    std::memset(big, 0x5a, NodePool::kLargestPooled + 1);
    pool.release(big, NodePool::kLargestPooled + 1);  // a mismatch here is what the sanitizers catch
}
