/*
 * Provides the program's memory blocks. ZAllocMain serves a request from a pool if its size equals
 * that pool's block size and a block is free, otherwise from malloc with a small header, and Free
 * tells the two apart by address. One such allocator, made on first use, backs the EngineNew
 * functions and, outside ThreadSanitizer builds, the global new and delete. ZAllocStatic is
 * separate: it carves blocks out of a caller's buffer and keeps its free list, sorted by address,
 * inside the free blocks themselves, without locking. Under AddressSanitizer free pool and buffer
 * memory is poisoned and has to be unpoisoned before use.
 */
#include "engine/core/ZAllocBase.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QV_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QV_POISON(p, n) ((void)(p), (void)(n))
#define QV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// ---------------------------------------------------------------------------------------------
// ZAllocMain

ZAllocMain::ZAllocMain()
{
    // Entry i of both arrays goes with kPools[i], so the order must match.
    unsigned char* starts[kPoolCount] = {m_area0.blocks, m_area1.blocks, m_area2.blocks, m_area3.blocks};
    uint32_t* stacks[kPoolCount] = {m_area0.freeStack, m_area1.freeStack, m_area2.freeStack,
                                    m_area3.freeStack};
    for (int i = 0; i < kPoolCount; ++i)
    {
        Pool& pool = m_pools[i];
        pool.start = starts[i];
        pool.blockSize = kPools[i].blockSize;
        pool.blocks = kPools[i].blocks;
        pool.freeStack = stacks[i];
        // Entry k holds (blocks - 1 - k) and taking reads the top, so block 0 goes out first.
        for (uint32_t k = 0; k < pool.blocks; ++k)
            pool.freeStack[k] = pool.blocks - 1 - k;
        // Free pool blocks are poisoned, so that use after free and reads into a free neighbour
        // are caught in sanitizer builds as they are for heap blocks.
        QV_POISON(pool.start, size_t(pool.blockSize) * pool.blocks);
    }
}

// The storage may serve other purposes afterwards, which the sanitizer would report if it stayed
// poisoned.
ZAllocMain::~ZAllocMain()
{
    for (const Pool& pool : m_pools)
        QV_UNPOISON(pool.start, size_t(pool.blockSize) * pool.blocks);
}

// Matches exact sizes only; a slightly smaller request goes to the heap. Byte accounting relies on
// this: Alloc adds the requested size, while Free subtracts the pool's block size.
ZAllocMain::Pool* ZAllocMain::FindPool(size_t size)
{
    for (Pool& pool : m_pools)
    {
        if (pool.blockSize == size)
            return &pool;
    }
    return nullptr;
}

// A range test on the pool's memory, so a pointer into the middle of a block is found as well.
const ZAllocMain::Pool* ZAllocMain::PoolOf(const void* pointer) const
{
    auto p = static_cast<const unsigned char*>(pointer);
    for (const Pool& pool : m_pools)
    {
        if (p >= pool.start && p < pool.start + size_t(pool.blockSize) * pool.blocks)
            return &pool;
    }
    return nullptr;
}

ZAllocMain::Pool* ZAllocMain::PoolOf(const void* pointer)
{
    return const_cast<Pool*>(static_cast<const ZAllocMain*>(this)->PoolOf(pointer));
}

void* ZAllocMain::Alloc(size_t size)
{
    ZCriticalSectionGuard guard(m_lock);
    Pool* pool = FindPool(size);
    void* result = nullptr;
    if (pool && pool->taken < pool->blocks)
    {
        // The top of the stack is entry blocks - 1 - taken. With 4 blocks the stack starts as 3,
        // 2, 1, 0, and with none taken entry 3 yields block 0.
        const uint32_t index = pool->freeStack[pool->blocks - 1 - pool->taken];
        ++pool->taken;
        result = pool->start + size_t(index) * pool->blockSize;
        QV_UNPOISON(result, pool->blockSize);
    }
    else
    {
        // Heap block: a pointer-sized raw address and the size sit in the 16 bytes below the
        // 16-aligned block handed out.
        if (size > SIZE_MAX - 2 * kHeapHeader)
            return nullptr;
        auto raw = static_cast<unsigned char*>(std::malloc(size + 2 * kHeapHeader));
        if (!raw)
            return nullptr;
        // Rounding up moves the block at most 15 bytes beyond raw + kHeapHeader, which the second
        // kHeapHeader in the request covers. If kHeapHeader is 16, a raw address of 0x1008 gives
        // 0x1020.
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + kHeapHeader + 15) & ~uintptr_t(15);
        auto block = reinterpret_cast<unsigned char*>(aligned);
        // Free needs both values: raw to hand back to malloc's heap and the size for the byte
        // count.
        std::memcpy(block - 16, &raw, sizeof raw);
        std::memcpy(block - 8, &size, sizeof size);
        result = block;
    }
    // Counts successful allocations over the whole run; Free does not lower it. The byte counts
    // hold requested sizes, without headers.
    ++m_count;
    m_used += int64_t(size);
    if (m_used > m_peak)
        m_peak = m_used;
    return result;
}

void ZAllocMain::Free(void* pointer)
{
    if (!pointer)
        return;
    ZCriticalSectionGuard guard(m_lock);
    if (Pool* pool = PoolOf(pointer))
    {
        const auto offset = size_t(static_cast<unsigned char*>(pointer) - pool->start);
        m_used -= pool->blockSize;
        --pool->taken;
        // After the decrement this is the entry the next Alloc reads, so the block freed last goes
        // out first.
        pool->freeStack[pool->blocks - 1 - pool->taken] = uint32_t(offset / pool->blockSize);
        QV_POISON(pool->start + offset - offset % pool->blockSize, pool->blockSize);
        return;
    }
    // Whatever lies outside the pools is taken for a heap block, so the pointer must be exactly
    // the one Alloc returned: the header is read straight from below it.
    auto block = static_cast<unsigned char*>(pointer);
    unsigned char* raw = nullptr;
    size_t size = 0;
    std::memcpy(&raw, block - 16, sizeof raw);
    std::memcpy(&size, block - 8, sizeof size);
    m_used -= int64_t(size);
    std::free(raw);
}

int64_t ZAllocMain::PeakBytes() const
{
    ZCriticalSectionGuard guard(m_lock);
    return m_peak;
}

int64_t ZAllocMain::UsedBytes() const
{
    ZCriticalSectionGuard guard(m_lock);
    return m_used;
}

int64_t ZAllocMain::AllocationCount() const
{
    ZCriticalSectionGuard guard(m_lock);
    return m_count;
}

// Gives 0 both for a pool with nothing taken and for a size that has no pool.
uint32_t ZAllocMain::PoolBlocksTaken(uint32_t blockSize) const
{
    ZCriticalSectionGuard guard(m_lock);
    for (const Pool& pool : m_pools)
    {
        if (pool.blockSize == blockSize)
            return pool.taken;
    }
    return 0;
}

bool ZAllocMain::IsPoolBlock(const void* pointer) const
{
    // Takes no lock, as it reads only the pools' bounds, which stay fixed after construction.
    return PoolOf(pointer) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// ZAllocStatic

ZAllocStatic::ZAllocStatic(void* buffer, size_t size)
    : m_buffer(static_cast<unsigned char*>(buffer)),
      m_size(uint32_t((size > 0xfffffff0u ? 0xfffffff0u : size) & ~size_t(15)))
{
    // The size was capped to fit 32-bit offsets and rounded down to 16, so 100 bytes count as 96.
    // With m_size at 0, Owns rejects every pointer and Alloc every size above 0.
    if (!m_buffer || m_size < 2 * kHeader)
    {
        m_size = 0;
        return;
    }
    m_first = 0;
    // The whole buffer starts as one free block; its header stays unpoisoned because the list walk
    // reads it.
    Write(0, FreeBlock{m_size, kEnd});
    QV_POISON(m_buffer + kHeader, m_size - kHeader);
}

ZAllocStatic::FreeBlock ZAllocStatic::Read(uint32_t offset) const
{
    FreeBlock b;
    // Copied bytewise, so the buffer need not be aligned for FreeBlock.
    std::memcpy(&b, m_buffer + offset, sizeof b);
    return b;
}

void ZAllocStatic::Write(uint32_t offset, FreeBlock block)
{
    std::memcpy(m_buffer + offset, &block, sizeof block);
}

uint32_t ZAllocStatic::FreeEntryCount() const
{
    uint32_t count = 0;
    for (uint32_t at = m_first; at != kEnd; at = Read(at).next)
        ++count;
    return count;
}

// The result includes the block header, so the largest request that still fits is kHeader smaller.
uint32_t ZAllocStatic::LargestFreeBlock() const
{
    uint32_t largest = 0;
    for (uint32_t at = m_first; at != kEnd;)
    {
        const FreeBlock b = Read(at);
        if (b.size > largest)
            largest = b.size;
        at = b.next;
    }
    return largest;
}

bool ZAllocStatic::Owns(const void* pointer) const
{
    auto p = static_cast<const unsigned char*>(pointer);
    return p >= m_buffer + kHeader && p < m_buffer + m_size;
}

void* ZAllocStatic::Alloc(size_t size)
{
    // Must come before the cast below, which would cut a size beyond 32 bits down to a small one.
    if (size > m_size)
        return nullptr;
    // Room for header and data, rounded up to 16. If kHeader is 16, a request for 20 bytes needs
    // 48.
    const uint32_t need = (uint32_t(size) + kHeader + 15) & ~15u;
    uint32_t previous = kEnd;
    for (uint32_t at = m_first; at != kEnd;)
    {
        // First fit: the lowest free block that is large enough is taken.
        const FreeBlock b = Read(at);
        if (b.size < need)
        {
            previous = at;
            at = b.next;
            continue;
        }
        // The block starts at the free block's address; what is left stays listed in its place.
        uint32_t following = b.next;
        // Both sizes are multiples of 16, so a remainder has at least 16 bytes. Taking 48 from a
        // free block of 96 at offset 0 leaves 48 listed at offset 48.
        if (b.size > need)
        {
            following = at + need;
            QV_UNPOISON(m_buffer + following, kHeader);
            Write(following, FreeBlock{b.size - need, b.next});
        }
        // With no smaller block passed on the way, the block was the head of the list.
        if (previous == kEnd)
            m_first = following;
        else
            Write(previous, FreeBlock{Read(previous).size, following});
        QV_UNPOISON(m_buffer + at, need);
        // Free reads this length back; it replaces the size of the free block that stood here.
        std::memcpy(m_buffer + at, &need, sizeof need);
        m_used += need;
        if (m_used > m_peak)
            m_peak = m_used;
        return m_buffer + at + kHeader;
    }
    return nullptr;
}

void ZAllocStatic::Free(void* pointer)
{
    // Null, a pointer from elsewhere, a misaligned one or an impossible length is ignored without
    // a message.
    if (!pointer || !Owns(pointer))
        return;
    const uint32_t start = uint32_t(static_cast<unsigned char*>(pointer) - m_buffer) - kHeader;
    if (start % 16 != 0)
        return;
    uint32_t length = 0;
    std::memcpy(&length, m_buffer + start, sizeof length);
    if (length < kHeader || length % 16 != 0 || length > m_size - start)
        return;
    const uint32_t end = start + length;

    // Find the free neighbours below and above; a block that overlaps a free one was freed already.
    uint32_t previous = kEnd;
    uint32_t next = m_first;
    // The list is sorted by address, so the walk ends with the nearest free block on each side.
    while (next != kEnd && next < start)
    {
        previous = next;
        next = Read(next).next;
    }
    if (previous != kEnd && previous + Read(previous).size > start)
        return;
    // Also catches a second free of a block that is still listed itself, where next equals start;
    // one already merged into its lower neighbour is caught by the test above.
    if (next != kEnd && next < end)
        return;

    m_used -= length;
    FreeBlock block{length, next};
    // A block of 48 at offset 48 ends at 96; if a free block of 32 starts there, the two become
    // one of 80 that takes over its link.
    if (next != kEnd && next == end)
    {
        // Absorb the free block that follows.
        const FreeBlock after = Read(next);
        block = FreeBlock{length + after.size, after.next};
        QV_POISON(m_buffer + next, kHeader);
    }
    // The lower neighbour keeps its place in the list and only grows, taking in whatever was
    // absorbed above. Merging on both sides means no two listed blocks ever touch.
    if (previous != kEnd && previous + Read(previous).size == start)
    {
        // Grow the free block that precedes.
        Write(previous, FreeBlock{Read(previous).size + block.size, block.next});
        // Header included, since no list entry starts here any more.
        QV_POISON(m_buffer + start, block.size);
        return;
    }
    Write(start, block);
    // This block gets an entry of its own, so its header has to stay readable.
    QV_POISON(m_buffer + start + kHeader, block.size - kHeader);
    if (previous == kEnd)
        m_first = start;
    else
        Write(previous, FreeBlock{Read(previous).size, start});
}

// ---------------------------------------------------------------------------------------------
// The program-wide hook and the global operators

namespace
{
// A global because fork handlers take no arguments.
ZAllocMain* g_hook = nullptr;

// Runs in the forking thread just before the fork; the next two run after it, in the parent and in
// the child.
void HoldHookForFork()
{
    g_hook->HoldForFork();
}

void ReleaseHookAfterFork()
{
    g_hook->ReleaseAfterFork();
}

void RenewHookAfterFork()
{
    g_hook->RenewAfterFork();
}
} // namespace

ZAllocBase* GetAllocHook()
{
    alignas(ZAllocMain) static unsigned char storage[sizeof(ZAllocMain)];
    // Made in static storage on first use and never destroyed: blocks may be freed until the very
    // end of the process. A process forked from any thread (the picture decoders' server) gets the
    // allocator unlocked.
    static ZAllocMain* hook = []
    {
        // Placement new, because a plain new would come back into this function while its static
        // is still being initialised. The language lets one thread run the initialiser and makes
        // others wait. g_hook is set before the handlers that use it are registered.
        g_hook = new (storage) ZAllocMain;
        pthread_atfork(&HoldHookForFork, &ReleaseHookAfterFork, &RenewHookAfterFork);
        return g_hook;
    }();
    return hook;
}

// Returns null when memory runs out; the new handler and bad_alloc belong to the global operators
// only.
void* EngineNew(size_t size)
{
    return GetAllocHook()->Alloc(size);
}
void* EngineNewArray(size_t size)
{
    return GetAllocHook()->Alloc(size);
}
void EngineDelete(void* pointer)
{
    GetAllocHook()->Free(pointer);
}

// A ThreadSanitizer build leaves the global operators to its runtime, which defines them too and
// has to see every allocation to tell one object's accesses from the next one's at that address.
// The engine's own raw blocks (EngineNew, GetAllocHook) still come from the hook.
#if !defined(__SANITIZE_THREAD__)
namespace
{
// Follows the standard protocol for operator new: the installed handler may free memory, throw or
// end the program, and if it returns, the allocation is tried again.
void* AllocOrHandle(size_t size)
{
    for (;;)
    {
        if (void* p = GetAllocHook()->Alloc(size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* AllocNoThrow(size_t size) noexcept
{
    // A new handler may throw as well, and an exception leaving a noexcept function would
    // terminate the program.
    try
    {
        return AllocOrHandle(size);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Over-aligned blocks: the hook's 16-aligned block is padded and the hook's address kept just below
// the aligned address.
void* AllocAligned(size_t size, std::align_val_t alignment)
{
    const size_t align = size_t(alignment);
    // The hook already aligns to 16. FreeAligned makes the same test, so a block has to be freed
    // with the alignment it was allocated with.
    if (align <= 16)
        return AllocOrHandle(size);
    auto raw = static_cast<unsigned char*>(AllocOrHandle(size + align + sizeof(void*)));
    // Leaves at least a pointer's width below the block. With alignment 64 and 8-byte pointers,
    // raw 0x1010 gives 0x1040 and its address is stored at 0x1038.
    const uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + align - 1) & ~uintptr_t(align - 1);
    auto block = reinterpret_cast<unsigned char*>(aligned);
    std::memcpy(block - sizeof(void*), &raw, sizeof raw);
    return block;
}

void FreeAligned(void* pointer, std::align_val_t alignment) noexcept
{
    if (!pointer)
        return;
    if (size_t(alignment) <= 16)
    {
        GetAllocHook()->Free(pointer);
        return;
    }
    unsigned char* raw = nullptr;
    // The hook knows only the address it returned, not the aligned one inside its block.
    std::memcpy(&raw, static_cast<unsigned char*>(pointer) - sizeof(void*), sizeof raw);
    GetAllocHook()->Free(raw);
}
} // namespace

// A size of 0 needs no special case: the heap path still requests its header bytes, so the result
// is a non-null block.
void* operator new(size_t size)
{
    return AllocOrHandle(size);
}
void* operator new[](size_t size)
{
    return AllocOrHandle(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return AllocNoThrow(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return AllocNoThrow(size);
}
void operator delete(void* p) noexcept
{
    GetAllocHook()->Free(p);
}
void operator delete[](void* p) noexcept
{
    GetAllocHook()->Free(p);
}
// The size passed in is not needed; the pool or the heap header supplies it.
void operator delete(void* p, size_t) noexcept
{
    GetAllocHook()->Free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    GetAllocHook()->Free(p);
}
// The language calls this form when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    GetAllocHook()->Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    GetAllocHook()->Free(p);
}

void* operator new(size_t size, std::align_val_t a)
{
    return AllocAligned(size, a);
}
void* operator new[](size_t size, std::align_val_t a)
{
    return AllocAligned(size, a);
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return AllocAligned(size, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t& t) noexcept
{
    return operator new(size, a, t);
}
void operator delete(void* p, std::align_val_t a) noexcept
{
    FreeAligned(p, a);
}
void operator delete[](void* p, std::align_val_t a) noexcept
{
    FreeAligned(p, a);
}
// Here too the size goes unused, but the alignment matters: it decides whether a raw address lies
// below the block.
void operator delete(void* p, size_t, std::align_val_t a) noexcept
{
    FreeAligned(p, a);
}
void operator delete[](void* p, size_t, std::align_val_t a) noexcept
{
    FreeAligned(p, a);
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept
{
    FreeAligned(p, a);
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept
{
    FreeAligned(p, a);
}
#endif
