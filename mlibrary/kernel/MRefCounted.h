#pragma once

// The base of handles that share one reference-counted object and copy it before changing it.

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

/**
 * Holds one pointer to a shared block: an atomic 32-bit reference count followed by a T. A null
 * pointer holds nothing. The derived handle decides when to create, share and change the block
 * (with CreateShared, ShareFrom and PrepareToChange); this base releases it when destroyed.
 *
 * Counts change only atomically, so handles sharing one block may be copied and destroyed on
 * different threads; changing the shared T is the owner's business.
 */
template <class T>
class MRefCountedObject
{
public:
    /** Releases the handle's reference; the last one destroys the T and frees the block. */
    virtual ~MRefCountedObject() { Release(); }

    /** The shared object, or null. */
    const T* Get() const noexcept { return Shared ? &Shared->Object : nullptr; }

    /** The reference count of the shared block, 0 when the handle holds nothing (a snapshot). */
    int32_t GetReferenceCount() const noexcept
    {
        return Shared ? Shared->Count.load(std::memory_order_relaxed) : 0;
    }

protected:
    MRefCountedObject() noexcept = default;

    /** Shares the source's block (see ShareFrom). */
    MRefCountedObject(const MRefCountedObject& source) noexcept { ShareFrom(source); }

    MRefCountedObject& operator=(const MRefCountedObject& source) noexcept
    {
        ShareFrom(source);
        return *this;
    }

    /** Releases the current block, then points at a new one holding a T built from the arguments, count 1. */
    template <class... Arguments>
    T& CreateShared(Arguments&&... arguments)
    {
        auto* block = new Block(std::forward<Arguments>(arguments)...);
        block->Count.store(1, std::memory_order_release);
        Release();
        Shared = block;
        return block->Object;
    }

    /** Releases the current block, then shares the source's. */
    void ShareFrom(const MRefCountedObject& source) noexcept
    {
        if (Shared == source.Shared)
            return;
        if (source.Shared)
            source.Shared->Count.fetch_add(1, std::memory_order_relaxed);
        Release();
        Shared = source.Shared;
    }

    /**
     * The T for changing: a block shared with other handles is first replaced by a private copy
     * (count 1); with no block, a default T is created.
     */
    T& PrepareToChange()
    {
        if (!Shared)
            return CreateShared();
        if (Shared->Count.load(std::memory_order_acquire) > 1)
        {
            // Copy first, then let go: another handle releasing meanwhile may make ours the last
            // reference, and the object must still exist while it is copied.
            auto* copy = new Block(Shared->Object);
            copy->Count.store(1, std::memory_order_release);
            Release();
            Shared = copy;
        }
        return Shared->Object;
    }

    /** Drops the handle's reference (destroying the T at the last) and clears the pointer. */
    void Release() noexcept
    {
        Block* block = std::exchange(Shared, nullptr);
        if (block && block->Count.fetch_sub(1, std::memory_order_acq_rel) <= 1)
            delete block;
    }

private:
    struct Block
    {
        template <class... Arguments>
        explicit Block(Arguments&&... arguments) : Object(std::forward<Arguments>(arguments)...)
        {
        }

        std::atomic<int32_t> Count{0};
        alignas(8) T Object;
    };

    Block* Shared = nullptr;
};
