#include "parser/node_pool.h"

#include <mutex>
#include <new>

NodePool& NodePool::instance() {
    // Never destroyed: nodes of trees held by other static objects may be freed during exit, and a
    // node made on a thread that has ended may still be freed. Every pool stays listed, so its slabs
    // stay reachable.
    thread_local NodePool* pool = nullptr;
    if (pool == nullptr) {
        static std::mutex guard;
        static auto* pools = new std::vector<NodePool*>();
        pool = new NodePool();
        const std::lock_guard<std::mutex> lock(guard);
        pools->push_back(pool);
    }
    return *pool;
}

NodePool::~NodePool() {
    for (void* slab : slabs) ::operator delete(slab);
}

void* NodePool::allocate(size_t size) {
    if (size == 0) size = 1;
    if (size > kLargestPooled) return ::operator new(size);
    const size_t sizeClass = classOf(size);
    if (freeLists[sizeClass] == nullptr) refill(sizeClass);
    FreeBlock* block = freeLists[sizeClass];
    freeLists[sizeClass] = block->next;
    return block;
}

void NodePool::release(void* block, size_t size) noexcept {
    if (block == nullptr) return;
    if (size == 0) size = 1;
    if (size > kLargestPooled) {
        ::operator delete(block);
        return;
    }
    const size_t sizeClass = classOf(size);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = freeLists[sizeClass];
    freeLists[sizeClass] = freed;
}

// Carves a new slab into blocks of one class, threaded onto its free list in address order.
void NodePool::refill(size_t sizeClass) {
    const size_t blockBytes = (sizeClass + 1) * kGranule;
    char* slab = static_cast<char*>(::operator new(kSlabBytes));
    slabs.push_back(slab);
    const size_t count = kSlabBytes / blockBytes;
    FreeBlock* head = nullptr;
    for (size_t i = count; i-- > 0;) {
        auto* block = reinterpret_cast<FreeBlock*>(slab + i * blockBytes);
        block->next = head;
        head = block;
    }
    freeLists[sizeClass] = head;
}
