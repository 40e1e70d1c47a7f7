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
        MSpinLocker lock(PoolLock);
        if (FreeList)
        {
            void* slot = FreeList;
            FreeList = *static_cast<void**>(slot);
            // The next Alloc reads the new head's link: have it on its way while this slot is filled.
            if (FreeList)
                __builtin_prefetch(FreeList, 1);
            else
                FreeTail = nullptr;
            return slot;
        }
        if (Next >= Limit)
            NewBlock();
        void* slot = Next;
        Next += SlotSize;
        return slot;
    }

    /** Returns a slot; it becomes the head of the free list. Null is ignored. */
    void Free(void* slot) noexcept
    {
        if (!slot)
            return;
        MSpinLocker lock(PoolLock);
        *static_cast<void**>(slot) = FreeList;
        if (!FreeList)
            FreeTail = slot;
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
        MSpinLocker lock(PoolLock);
        *static_cast<void**>(oldest) = FreeList;
        if (!FreeList)
            FreeTail = oldest;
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

    /**
     * Slots for one thread that makes many objects at once (a loader, the copy of a tree), handed
     * out without the lock in the order Alloc would hand them out: the whole free list, taken
     * under one taking of the lock, else fresh slots of the newest block, RunLength at a time.
     * What it did not hand out goes back at destruction, in front of what was returned meanwhile,
     * so that the free list is as if it had never been taken. Other threads meanwhile find the
     * free list empty, or holding only what was returned since, and are served from the blocks.
     */
    class Takings
    {
    public:
        static constexpr int RunLength = 64;

        explicit Takings(MMemoryPoolT& pool) noexcept : Pool(pool) {}
        Takings(const Takings&) = delete;
        Takings& operator=(const Takings&) = delete;
        ~Takings() { Pool.GiveBack(Chain, ChainTail, Fresh, FreshEnd); }

        /** A slot, as MMemoryPoolT::Alloc gives one. Throws std::bad_alloc. */
        void* Alloc()
        {
            if (!Chain && Fresh == FreshEnd)
                Pool.Take(Chain, ChainTail, Fresh, FreshEnd);
            if (Chain)
            {
                void* slot = Chain;
                Chain = *static_cast<void**>(slot);
                // As in MMemoryPoolT::Alloc: the next slot's link is read while this one is filled.
                if (Chain)
                    __builtin_prefetch(Chain, 1);
                return slot;
            }
            void* slot = Fresh;
            Fresh += SlotSize;
            return slot;
        }

    private:
        MMemoryPoolT& Pool;
        /** Slots of the free list, linked as there, and the last of them. */
        void* Chain = nullptr;
        void* ChainTail = nullptr;
        /** Fresh slots of a block, not linked. */
        uint8_t* Fresh = nullptr;
        uint8_t* FreshEnd = nullptr;
    };

    /** The number of blocks taken from the system so far. */
    int GetBlockCount() const noexcept
    {
        MSpinLocker lock(PoolLock);
        return BlockCount;
    }

private:
    /** Takings' slots: the whole free list as a chain, else up to RunLength fresh ones of the newest block. */
    void Take(void*& chain, void*& chainTail, uint8_t*& fresh, uint8_t*& freshEnd)
    {
        MSpinLocker lock(PoolLock);
        if (FreeList)
        {
            chain = FreeList;
            chainTail = FreeTail;
            FreeList = FreeTail = nullptr;
            return;
        }
        if (Next >= Limit)
            NewBlock();
        const size_t room = static_cast<size_t>(Limit - Next + SlotSize - 1) / SlotSize;
        const size_t count = room < static_cast<size_t>(Takings::RunLength) ? room : static_cast<size_t>(Takings::RunLength);
        fresh = Next;
        Next += count * SlotSize;
        freshEnd = Next;
    }

    /**
     * Takes back what Takings did not hand out: the chain goes in front of the free list; fresh
     * slots that are still the last ones carved are carved again later, other fresh ones go to
     * the free list, the first of them on top.
     */
    void GiveBack(void* chain, void* chainTail, uint8_t* fresh, uint8_t* freshEnd) noexcept
    {
        if (!chain && fresh == freshEnd)
            return;
        MSpinLocker lock(PoolLock);
        if (fresh != freshEnd)
        {
            if (freshEnd == Next)
                Next = fresh;
            else
                for (uint8_t* slot = freshEnd; slot != fresh;)
                {
                    slot -= SlotSize;
                    *reinterpret_cast<void**>(slot) = FreeList;
                    if (!FreeList)
                        FreeTail = slot;
                    FreeList = slot;
                }
        }
        if (chain)
        {
            *static_cast<void**>(chainTail) = FreeList;
            if (!FreeList)
                FreeTail = chainTail;
            FreeList = chain;
        }
    }

    void NewBlock()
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

    void* Blocks = nullptr;
    uint8_t* Next = nullptr;
    uint8_t* Limit = nullptr;
    void* FreeList = nullptr;
    /** The last slot of the free list (null when it is empty), so that the list is taken and given back whole. */
    void* FreeTail = nullptr;
    /** Held for a few pointer moves (a block's allocation at most), so a spin word rather than a lock that may sleep. */
    mutable MSpinLockWord PoolLock;
    int BlockCount = 0;
};
