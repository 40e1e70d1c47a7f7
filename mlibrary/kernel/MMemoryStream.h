#pragma once

#include "kernel/MBuffer.h"
#include "kernel/MStream.h"

#include <cstdint>

//==============================================================================
/**
 * A stream over bytes in memory: a growable block it owns, or a block it is attached to.
 *
 * Invariant: 0 <= position <= size <= capacity. The block grows to the next power of two as
 * bytes are written (amortised constant cost per byte) and never shrinks. Users may read the
 * valid bytes in place (GetData, GetSize).
 *
 * An attached block belongs to someone else and may be read-only: the first Write or SetSize
 * copies it into an owned block. Reading past the end is not an error (short count); seeks are
 * clamped into 0 … size. Not copyable, not synchronised.
 */
class MMemoryStream : public MStream
{
public:
    /** An empty stream: no block, size and position 0. */
    MMemoryStream() noexcept = default;

    /** Clear(). */
    ~MMemoryStream() override;

    /** Frees an owned block and reads the given memory without owning it: size `length`, position 0. */
    void Attach(const void* data, long long length);

    /** Forgets an attached block or frees an owned one; size and position 0. */
    void Clear() noexcept;

    /**
     * Sets the number of valid bytes, growing the block as Write does; new bytes have no defined
     * value. The position is cut back to the new size. Negative sizes count as 0.
     */
    void SetSize(long long size);

    /** The valid bytes, for reading in place (null when there is no block). */
    const uint8_t* GetData() const noexcept { return Buffer.GetData(); }

    /** The capacity of the block in bytes. */
    long long GetCapacity() const noexcept { return Buffer.GetSize(); }

    /** True when the stream reads a block it does not own. */
    bool IsAttached() const noexcept { return Buffer.IsAttached(); }

    /** Writes at the position, growing the block; "Trying to write a block of negative size." (code 0) for length < 0. */
    void Write(const void* data, long long length) override;

    /**
     * Grows an owned block to at least `capacity` bytes at once, for a writer that knows roughly
     * how much will follow (growing step by step copies the block each time); an attached block
     * is copied. Size, position and bytes stay. A block of several megabytes asks the system for
     * huge pages where it hands them out on request (one fault per 2 MB instead of per 4 KB).
     */
    void ReserveCapacity(long long capacity);

    /**
     * Room for at least `count` bytes at the position, to be filled in place: the block grows as
     * Write grows it (an attached block is copied first). The bytes count as written only after
     * Commit; the pointer holds until the next call that may grow the block. Large rooms are made
     * present in memory at once where the system allows (cheaper than a fault per page).
     * "Trying to write a block of negative size." (code 0) for count < 0.
     */
    uint8_t* Prepare(long long count);

    /**
     * Takes `count` bytes filled in at the position as written, as Write would: the position
     * moves past them and the size grows to it. `count` is at most capacity − position.
     */
    void Commit(long long count) noexcept
    {
        Position += count;
        Size = Size > Position ? Size : Position;
    }

    /** Copies min(length, size − position) bytes; "Trying to read a block of negative size." (code 0) for length < 0. */
    long long Read(void* buffer, long long length) override;

    /**
     * Reads a line from memory: a carriage return is skipped, a line feed ends the line, every
     * other byte (a zero byte included) is stored. Statuses as in MStream. A size of 0 returns
     * LineEnded and touches nothing; a negative size throws "Trying to read a string of negative size." (code 0).
     */
    LineStatus ReadLineToBuffer(char* buffer, long long size) override;

    /** Origin 0, 1 or 2 (else "Invalid seek origin.", code 2); the result is clamped into 0 … size. */
    void Seek(long long offset, SeekOrigin origin) override;

    long long GetPosition() const override { return Position; }
    long long GetSize() const override { return Size; }
    bool Eof() const override { return Position >= Size; }

    /** Nothing to hand on. */
    void Flush() override {}

private:
    /** Makes room for `need` bytes in an owned block (see the class description). */
    void Reserve(long long need);

    MBuffer Buffer;
    long long Size = 0;
    long long Position = 0;
};

//==============================================================================
/**
 * A window of at most a given number of bytes onto another stream (one item inside a resource
 * library). Reads and writes stop at the window's size; a seekable window may seek inside the
 * window (clamped), one that is not seekable accepts only seeks that do not move.
 * The target is deleted on Close when the window owns it. Not copyable, not synchronised.
 */
class MSizeStream : public MStream
{
public:
    /** A closed window. */
    MSizeStream() noexcept = default;

    /** As Close(). */
    ~MSizeStream() override;

    /**
     * Opens a window of `size` bytes at the target's current position. With `seekable` the
     * target's position is remembered as the window's base; with `owns` the window deletes the
     * target when it is closed or destroyed.
     */
    void Open(MStream* target, long long size, char seekable, char owns);

    /** Deletes an owned target; the target becomes null either way. */
    void Close() noexcept;

    /**
     * Writes min(length, size − position) bytes to the target; then, when `length` was larger,
     * throws "The stream cannot be written, because its size is out of range." (code 256).
     */
    void Write(const void* data, long long length) override;

    /** Reads at most the bytes left in the window. */
    long long Read(void* buffer, long long length) override;

    /**
     * Not seekable: nothing when `offset` equals the position, else "Seeking operation is
     * forbidden for the size-stream." (code 256). Seekable: origin 0, 1 or 2 (else code 2),
     * clamped into 0 … size, and the target is sought to base + position.
     */
    void Seek(long long offset, SeekOrigin origin) override;

    long long GetPosition() const override { return Position; }
    long long GetSize() const override { return Size; }
    bool Eof() const override { return Position == Size; }

    /** The target's Flush(). */
    void Flush() override;

    /** The target. */
    MStream* GetStream() override { return Target; }

    bool IsOpen() const override { return Target != nullptr; }

private:
    MStream* Target = nullptr;
    uint8_t Owns = 0;
    uint8_t Seekable = 0;
    long long Base = 0;
    long long Position = 0;
    long long Size = 0;
};
