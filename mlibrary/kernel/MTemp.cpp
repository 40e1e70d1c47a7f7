/*
 * Lends out malloc'ed scratch blocks and keeps returned ones on free lists, one per size class and
 * one for anything above 65,536 bytes. GetBuffer unlinks a cached block or allocates one, the
 * MTemp holds it while it is lent, and the destructor pushes it back. A block is either linked in
 * a list or held, and each list's links change only under that list's own lock.
 */
#include "kernel/MTemp.h"

#include "kernel/MLock.h"

#include <bit>
#include <cstdlib>
#include <new>
#include <utility>

struct MTemp::Block
{
    Block* Previous = nullptr;
    Block* Next = nullptr;
    void* Data = nullptr;
    int32_t SizeClass = -1;
    int32_t Capacity = 0;
};

namespace
{
// One free list: blocks are pushed and popped at the head.
struct Pipeline
{
    MTemp::Block* Head = nullptr;
    MTemp::Block* Tail = nullptr;
    int Count = 0;
    MLock Lock;

    void PushFront(MTemp::Block* block) noexcept
    {
        block->Previous = nullptr;
        block->Next = Head;
        (Head ? Head->Previous : Tail) = block;
        Head = block;
        ++Count;
    }

    // Works at any position, not just the head, because the unlimited list is searched by
    // capacity. The caller holds Lock, and the block must be in this list.
    void Unlink(MTemp::Block* block) noexcept
    {
        (block->Previous ? block->Previous->Next : Head) = block->Next;
        (block->Next ? block->Next->Previous : Tail) = block->Previous;
        block->Previous = block->Next = nullptr;
        --Count;
    }
};

constexpr int ClassCount = 5;
constexpr int LargestClassSize = 65536;

// Constant-initialised and never destroyed, so blocks may be returned until the very end.
union Pipelines
{
    constexpr Pipelines() : Lists() {}
    ~Pipelines() {}
    struct
    {
        Pipeline Classes[ClassCount];
        Pipeline Unlimited;
    } Lists;
};
constinit Pipelines Cache;

MTemp::Block* NewBlock(int sizeClass, int capacity)
{
    auto* block = new MTemp::Block;
    block->Data = std::malloc(static_cast<size_t>(capacity));
    if (!block->Data)
    {
        delete block;
        throw std::bad_alloc();
    }
    block->SizeClass = sizeClass;
    block->Capacity = capacity;
    return block;
}

void FreeAll(Pipeline& list) noexcept
{
    MLockerT<1> lock(list.Lock);
    while (MTemp::Block* block = list.Head)
    {
        list.Unlink(block);
        std::free(block->Data);
        delete block;
    }
}
} // namespace

int MTemp::GetSizeClass(int size) noexcept
{
    // Rounds up to a power of two, then to the next class: 300 becomes 512, log2 is 9, and (9 - 7)
    // / 2 gives class 1 (1,024 bytes). Sizes below 128 reach zero or less and end in class 0.
    const unsigned rounded = std::bit_ceil(static_cast<unsigned>(size < 2 ? 2 : size));
    const int log2 = std::countr_zero(rounded);
    const int sizeClass = (log2 - 7) / 2;
    return sizeClass < 0 ? 0 : sizeClass;
}

MTemp MTemp::GetBuffer(int size)
{
    if (size <= LargestClassSize)
    {
        const int sizeClass = GetSizeClass(size);
        Pipeline& list = Cache.Lists.Classes[sizeClass];
        {
            MLockerT<1> lock(list.Lock);
            if (Block* block = list.Head)
            {
                list.Unlink(block);
                return MTemp(block);
            }
        }
        // Allocated after the lock is released, so a slow malloc does not hold up other users of
        // this class.
        return MTemp(NewBlock(sizeClass, GetClassCapacity(sizeClass)));
    }
    Pipeline& list = Cache.Lists.Unlimited;
    MLockerT<1> lock(list.Lock);
    if (!list.Head)
        return MTemp(NewBlock(-1, size));
    Block* largest = list.Head;
    for (Block* block = list.Head; block; block = block->Next)
    {
        if (block->Capacity >= size)
        {
            list.Unlink(block);
            return MTemp(block);
        }
        if (block->Capacity > largest->Capacity)
            largest = block;
    }
    // No cached block is big enough, so the largest is grown: with 100,000 and 200,000 cached, a
    // request for 300,000 enlarges the second. It stays linked until realloc succeeds, since a
    // failed realloc leaves the old memory valid.
    void* data = std::realloc(largest->Data, static_cast<size_t>(size));
    if (!data)
        throw std::bad_alloc();
    list.Unlink(largest);
    largest->Data = data;
    largest->Capacity = size;
    return MTemp(largest);
}

void MTemp::Close() noexcept
{
    for (Pipeline& list : Cache.Lists.Classes)
        FreeAll(list);
    FreeAll(Cache.Lists.Unlimited);
}

MTemp::MTemp(MTemp&& other) noexcept : Held(std::exchange(other.Held, nullptr))
{
}

MTemp& MTemp::operator=(MTemp&& other) noexcept
{
    if (this != &other)
    {
        // The temporary returns the old block to its list when this scope ends. Without the
        // self-check, a self-move would give the block away and leave this object empty.
        MTemp released(std::move(*this));
        Held = std::exchange(other.Held, nullptr);
    }
    return *this;
}

MTemp::~MTemp()
{
    Block* block = std::exchange(Held, nullptr);
    if (!block)
        return;
    Pipeline& list = block->SizeClass < 0 ? Cache.Lists.Unlimited : Cache.Lists.Classes[block->SizeClass];
    MLockerT<1> lock(list.Lock);
    list.PushFront(block);
}

void* MTemp::GetData() const noexcept
{
    return Held ? Held->Data : nullptr;
}

int MTemp::GetCapacity() const noexcept
{
    return Held ? Held->Capacity : 0;
}

int MTemp::GetClass() const noexcept
{
    return Held ? Held->SizeClass : -1;
}
