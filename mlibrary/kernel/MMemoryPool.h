#pragma once

// Locked pools of fixed-size slots for many small, short-lived objects.

#include "kernel/MLock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

/**
 * A pool of slots of sizeof(T) bytes carved from blocks of BlockSize bytes. Alloc and Free are
 * serialised by the pool's own lock, so any thread may use it. Slots come back only through the
 * free list (last returned, first handed out); blocks are never given back while the pool lives.
 * The slots' bytes are not initialised.
 *
 * Block layout: the first 8 bytes link to the previous block; the first slot lies 8 slots into
 * the block; the limit is block + BlockSize - sizeof(T) + 1, so every slot lies wholly inside it.
 * The process-wide pools are never destroyed; a pool object that is destroyed frees its blocks.
 */
template <class T, int Locked, int BlockSize>
class MMemoryPoolT
{
public:
    static constexpr size_t SlotSize = sizeof(T);
    static constexpr size_t FirstSlotOffset = 8 * SlotSize;
    static_assert(SlotSize >= sizeof(void*), "a free slot holds the link to the next one");
    static_assert(FirstSlotOffset + SlotSize <= static_cast<size_t>(BlockSize), "a block holds at least one slot");

    constexpr MMemoryPoolT() noexcept = default;
    MMemoryPoolT(const MMemoryPoolT&) = delete;
    MMemoryPoolT& operator=(const MMemoryPoolT&) = delete;

    ~MMemoryPoolT()
    {
        while (Blocks)
        {
            void* previous = *static_cast<void**>(Blocks);
            std::free(Blocks);
            Blocks = previous;
        }
    }

    /** A slot: the most recently returned one, else the next of the newest block. Throws std::bad_alloc. */
    void* Alloc()
    {
        MLockerT<1> lock(PoolLock);
        if (FreeList)
        {
            void* slot = FreeList;
            FreeList = *static_cast<void**>(slot);
            // The next Alloc reads the new head's link: have it on its way while this slot is filled.
            if (FreeList)
                __builtin_prefetch(FreeList, 1);
            return slot;
        }
        if (Next >= Limit)
        {
            auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(BlockSize)));
            if (!block)
                throw std::bad_alloc();
            *reinterpret_cast<void**>(block) = Blocks;
            Blocks = block;
            Next = block + FirstSlotOffset;
            Limit = block + BlockSize - SlotSize + 1;
            ++BlockCount;
        }
        void* slot = Next;
        Next += SlotSize;
        return slot;
    }

    /** Returns a slot; it becomes the head of the free list. Null is ignored. */
    void Free(void* slot) noexcept
    {
        if (!slot)
            return;
        MLockerT<1> lock(PoolLock);
        *static_cast<void**>(slot) = FreeList;
        FreeList = slot;
    }

    /**
     * Returns a chain of slots under one taking of the lock: `newest` links through its first
     * bytes to the slot returned before it, and so on down to `oldest`. The free list becomes
     * what returning them one by one, oldest first, makes it. Null is ignored.
     */
    void FreeChain(void* newest, void* oldest) noexcept
    {
        if (!newest)
            return;
        MLockerT<1> lock(PoolLock);
        *static_cast<void**>(oldest) = FreeList;
        FreeList = newest;
    }

    /**
     * Slots to return, gathered without the lock and handed back by FreeChain in runs of at most
     * RunLength (and at destruction), so that a thread freeing many slots takes the lock once per
     * run while other threads soon see the slots again. Used by one thread.
     */
    class Returns
    {
    public:
        static constexpr int RunLength = 256;

        explicit Returns(MMemoryPoolT& pool) noexcept : Pool(pool) {}
        Returns(const Returns&) = delete;
        Returns& operator=(const Returns&) = delete;
        ~Returns() { Flush(); }

        /** Takes a slot whose object is already destroyed; null is ignored. */
        void Add(void* slot) noexcept
        {
            if (!slot)
                return;
            *static_cast<void**>(slot) = Newest;
            Newest = slot;
            if (!Oldest)
                Oldest = slot;
            if (++Count == RunLength)
                Flush();
        }

        /** Hands the gathered slots back to the pool now. */
        void Flush() noexcept
        {
            Pool.FreeChain(Newest, Oldest);
            Newest = Oldest = nullptr;
            Count = 0;
        }

    private:
        MMemoryPoolT& Pool;
        void* Newest = nullptr;
        void* Oldest = nullptr;
        int Count = 0;
    };

    /** The number of blocks taken from the system so far. */
    int GetBlockCount() const noexcept
    {
        MLockerT<1> lock(PoolLock);
        return BlockCount;
    }

private:
    void* Blocks = nullptr;
    uint8_t* Next = nullptr;
    uint8_t* Limit = nullptr;
    void* FreeList = nullptr;
    mutable MLock PoolLock;
    int BlockCount = 0;
};
