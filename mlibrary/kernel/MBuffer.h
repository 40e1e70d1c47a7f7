#pragma once

#include "kernel/MMemoryPool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

/**
 * A byte buffer that either owns a heap block or refers to bytes owned elsewhere ("attached").
 *
 * Copying makes a private copy of the bytes (the copy owns its block even when the source was
 * attached); moving transfers the block or the reference and leaves the source empty. An
 * attached buffer must not outlive the bytes it refers to, and bytes it refers to may be
 * read-only (string literals): only write through GetData() into a buffer you allocated.
 * A buffer takes no lock.
 */
class MBuffer
{
public:
    /** An empty buffer: no data, size 0, both flags clear. */
    MBuffer() noexcept = default;

    /** A private copy of the source's bytes; both flags clear. */
    MBuffer(const MBuffer& source);

    /** Takes over the source's block or reference; the source becomes empty. */
    MBuffer(MBuffer&& source) noexcept;

    /** Replaces the content by a private copy of the source's bytes; both flags clear. */
    MBuffer& operator=(const MBuffer& source);

    /** Replaces the content by the source's block or reference; the source becomes empty. */
    MBuffer& operator=(MBuffer&& source) noexcept;

    /** Frees the block unless the buffer is attached. */
    ~MBuffer();

    /**
     * Empties the buffer. An attached buffer forgets its reference (attached is cleared). An
     * owned block is freed when `force` is non-zero or the keep flag is clear; otherwise nothing.
     */
    void Clear(char force = 0) noexcept;

    /**
     * Frees the buffer's own block (when it owns one), then refers to the `size` bytes at `data`
     * without owning them: attached 1.
     */
    void Attach(const void* data, int64_t size) noexcept;

    /**
     * Makes the buffer own a block of exactly `size` bytes, keeping the first min(old size, size)
     * bytes. Nothing happens when the keep flag is set and the block is already large enough.
     * An attached buffer first gets a private copy of the bytes it keeps.
     */
    void Allocate(int64_t size);

    /** The first byte, or null when the buffer is empty. */
    uint8_t* GetData() const noexcept { return Data; }

    /** The number of valid bytes. */
    int64_t GetSize() const noexcept { return Size; }

    /** True when the buffer refers to bytes it does not own. */
    bool IsAttached() const noexcept { return Attached != 0; }

    /** True when a plain Clear keeps the owned block. */
    bool IsKept() const noexcept { return Keep != 0; }

    //==============================================================================================
    // Range checks of the binary readers

    /**
     * Returns when 0 <= position, 0 <= count and position + count <= size; otherwise throws
     * MException "Data range not available." (code 0). Inline: the binary readers check every
     * record they read.
     */
    void EnsureAvailable(int64_t position, int64_t count) const
    {
        // Written as a subtraction so that huge values from damaged input cannot overflow the sum.
        if (position >= 0 && count >= 0 && position <= Size && count <= Size - position) [[likely]]
            return;
        ThrowUnavailable();
    }

    /**
     * The length of the zero-terminated 8-bit text at `position`, without the zero byte. Throws
     * MException "Invalid buffer GetStringLength call." when position is outside the buffer and
     * "Not a terminated string for GetStringLength." when no zero byte follows before the end.
     */
    int64_t GetStringLength(int64_t position) const
    {
        if (position < 0 || position >= Size) [[unlikely]]
            ThrowNoString(false);
        const void* zero = std::memchr(Data + position, 0, static_cast<size_t>(Size - position));
        if (!zero) [[unlikely]]
            ThrowNoString(true);
        return static_cast<const uint8_t*>(zero) - (Data + position);
    }

    //==============================================================================================
    // Pooled allocation

    /** Buffers created with new come from the process-wide buffer pool. */
    static void* operator new(size_t size);
    static void operator delete(void* slot, size_t size) noexcept;

    /** The process-wide pool of buffer slots (4,096-byte blocks, never given back). */
    using Pool = MMemoryPoolT<MBuffer, 1, 4096>;
    static Pool& GetPool() noexcept;

private:
    void FreeOwnedBlock() noexcept;
    [[noreturn]] static void ThrowUnavailable();
    /** The failure of GetStringLength: no zero byte (`unterminated`), or a position outside the buffer. */
    [[noreturn]] static void ThrowNoString(bool unterminated);

    uint8_t* Data = nullptr;
    int64_t Size = 0;
    uint8_t Attached = 0;
    uint8_t Keep = 0;
};

/**
 * Makes the pages of `count` bytes from `start` present for writing at once, for a block that is
 * about to be filled: every first write to a page of a new block faults on its own, which on
 * virtual machines is most of the time of filling it. Blocks under 64 KB are not worth the system
 * call. Only advice: where the system cannot, the pages come on first touch as usual.
 */
void MPrepareForWriting(void* start, size_t count) noexcept;
