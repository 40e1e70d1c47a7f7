#include "kernel/MString.h"

#include "kernel/MMemoryPool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{
// Block header: int32 size in bytes (header included), int32 reference count; characters follow.
constexpr size_t HeaderBytes = 8;

int32_t* HeaderOf(const MChar* characters) noexcept
{
    return reinterpret_cast<int32_t*>(const_cast<char*>(reinterpret_cast<const char*>(characters) - HeaderBytes));
}

/**
 * The blocks of 64 and 128 bytes (texts of 24 to 59 characters: the loaded values and names that
 * do not fit a string's own area) come from two pools, which hand a slot out and take it back in a
 * few dozen instructions where the C allocator spends several hundred, most of a long value's
 * cost in a load. Their slots are kept for the next such texts once freed. Any thread may free a
 * block that another one made.
 */
template <int Size>
struct alignas(16) PooledBlock
{
    unsigned char Bytes[Size];
};
using SmallBlocks = MMemoryPoolT<PooledBlock<64>, 1, 16384>;
using LargerBlocks = MMemoryPoolT<PooledBlock<128>, 1, 32768>;

SmallBlocks& GetSmallBlocks() noexcept
{
    static SmallBlocks* const pool = new SmallBlocks();
    return *pool;
}

LargerBlocks& GetLargerBlocks() noexcept
{
    static LargerBlocks* const pool = new LargerBlocks();
    return *pool;
}

bool IsPooled(int32_t size) noexcept
{
    return size == 64 || size == 128;
}

void* AllocateBlock(int32_t size)
{
    if (size == 64)
        return GetSmallBlocks().Alloc();
    if (size == 128)
        return GetLargerBlocks().Alloc();
    void* block = std::malloc(static_cast<size_t>(size));
    if (!block)
        throw std::bad_alloc();
    return block;
}

void FreeBlock(int32_t* header) noexcept
{
    if (header[0] == 64)
        GetSmallBlocks().Free(header);
    else if (header[0] == 128)
        GetLargerBlocks().Free(header);
    else
        std::free(header);
}

std::atomic_ref<int32_t> CountOf(const MChar* characters) noexcept
{
    return std::atomic_ref<int32_t>(HeaderOf(characters)[1]);
}
} // namespace

void MStringDetail::WidenLong(MChar* target, const char* source, int count) noexcept
{
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0;; i += 8)
    {
        if (i > count - 8)
            i = count - 8;
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_unpacklo_epi8(bytes, zero));
        if (i == count - 8)
            return;
    }
#else
    for (int i = 0; i < count; ++i)
        target[i] = MChar(source[i]);
#endif
}

int32_t MStringStorage::GetBlockSizeFor(int length) noexcept
{
    const uint32_t bytes = 2u * static_cast<uint32_t>(length) + 10u;
    return static_cast<int32_t>(bytes < 3 ? bytes : std::bit_ceil(bytes));
}

MChar* MStringStorage::Allocate(int length)
{
    const int32_t size = GetBlockSizeFor(length);
    auto* header = static_cast<int32_t*>(AllocateBlock(size));
    header[0] = size;
    // Nobody else sees the new block yet.
    std::atomic_ref<int32_t>(header[1]).store(1, std::memory_order_relaxed);
    return reinterpret_cast<MChar*>(reinterpret_cast<char*>(header) + HeaderBytes);
}

MChar* MStringStorage::Reallocate(MChar* characters, int length)
{
    const int32_t size = GetBlockSizeFor(length);
    int32_t* const old = HeaderOf(characters);
    if (IsPooled(old[0]) || IsPooled(size))
    {
        // A pooled block, or one to come from a pool, is moved: a slot cannot grow.
        MChar* const moved = Allocate(length);
        std::memcpy(moved, characters, static_cast<size_t>(std::min(old[0], size)) - HeaderBytes);
        FreeBlock(old);
        return moved;
    }
    auto* header = static_cast<int32_t*>(std::realloc(old, static_cast<size_t>(size)));
    if (!header)
        throw std::bad_alloc();
    header[0] = size;
    return reinterpret_cast<MChar*>(reinterpret_cast<char*>(header) + HeaderBytes);
}

void MStringStorage::Retain(MChar* characters) noexcept
{
    CountOf(characters).fetch_add(1, std::memory_order_relaxed);
}

void MStringStorage::Release(MChar* characters) noexcept
{
    // acq_rel: the thread that frees the block must see every write the other sharers made.
    if (CountOf(characters).fetch_sub(1, std::memory_order_acq_rel) <= 1)
        FreeBlock(HeaderOf(characters));
}

int32_t MStringStorage::GetReferenceCount(const MChar* characters) noexcept
{
    return CountOf(characters).load(std::memory_order_acquire);
}

int32_t MStringStorage::GetBlockSize(const MChar* characters) noexcept
{
    return HeaderOf(characters)[0];
}
