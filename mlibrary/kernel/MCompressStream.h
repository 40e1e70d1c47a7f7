#pragma once

#include "kernel/MBuffer.h"
#include "kernel/MStream.h"

#include <cstdint>

//==============================================================================
// Compressing and decompressing filter streams
//
// A filter works in one direction, chosen when Reset attaches it to its target: a compressing
// filter is written and then finalized; a decompressing filter is read. Filters are not
// synchronised: one filter and its target are used by one thread at a time. Exceptions thrown by
// the target pass through unchanged.
//
// Compression strength is a quality from 0 to 100: zlib and bzip2 use clamp((quality − 1) / 10,
// 0, 9) (quality 100 gives 9, 1 to 10 give 0); the Zstandard filter takes its level unchanged.
//
// The zlib and Zstandard filters can scramble the compressed bytes with MArray_MCypherPtr
// (kernel/MScrambler.h); one key sequence covers all compressed bytes of one attachment.
//
// Damaged or cut input never makes a reader leave its buffers: it throws MException
// "Source compressed stream has invalid content." (or the Zstandard messages below).
//==============================================================================

struct z_stream_s;
struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

/** zlib level or bzip2 block size for a quality 0-100: clamp((quality − 1) / 10, 0, 9). */
int MCompressionLevelFromQuality(int quality) noexcept;

//==============================================================================
/**
 * The target of a filter: the stream it reads from or writes to, owned or borrowed. While the
 * owned switch is set the filter owns whatever stream it holds, and a stream it lets go of
 * (detaching, attaching another stream, destruction) is deleted. The switch stays across
 * attachments. Not copyable.
 */
class MFilterTarget
{
public:
    MFilterTarget() noexcept = default;
    ~MFilterTarget() { Detach(); }

    MFilterTarget(const MFilterTarget&) = delete;
    MFilterTarget& operator=(const MFilterTarget&) = delete;

    /** Holds `stream` (null: none); the stream held before is let go of unless it is the same. */
    void Attach(MStream* stream) noexcept
    {
        if (stream != Stream)
        {
            Detach();
            Stream = stream;
        }
    }

    /** Lets go of the stream, deleting it when owned. */
    void Detach() noexcept
    {
        MStream* const stream = Stream;
        Stream = nullptr;
        if (Owned)
            delete stream;
    }

    MStream* Get() const noexcept { return Stream; }
    MStream* operator->() const noexcept { return Stream; }

    void SetOwned(bool owned) noexcept { Owned = owned; }
    bool IsOwned() const noexcept { return Owned; }

private:
    MStream* Stream = nullptr;
    bool Owned = false;
};

//==============================================================================
/**
 * zlib-format filter through the zlib library, working in 4,096-byte pieces both ways.
 *
 * Constructed closed; Reset attaches it. Close of a compressing filter that was not finalized
 * throws "ZLIB stream has not been terminated." (code 256). A compressing filter destroyed
 * without Finalize releases the compressor without writing the end of the data.
 */
class MZLibStream : public MStream
{
public:
    /** A closed filter; both switches clear, key at its initial value. */
    MZLibStream() noexcept;

    /** Drops an unfinalized compressor without writing its end; an owned target is deleted. */
    ~MZLibStream() override;

    /**
     * Whether the bytes begin with a zlib header (RFC 1950: the deflate method, a window the
     * decompressor takes, the header check). Data without one fails to inflate before it gives a
     * byte, so a reader that could take several forms need not try this one.
     */
    static bool HasZLibHeader(const void* bytes, long long length) noexcept;

    /**
     * Closes what was attached (throws when a compressor was not finalized), then attaches to
     * `target`: compressing when `compress` is non-zero, at the level of `quality`. Position 0,
     * not ended, key at its initial value; the switches stay. A null target leaves it closed.
     * Throws "Could not initialize deflating." / "Could not initialize inflating." (code 257).
     */
    virtual void Reset(MStream* target, char compress, int quality);

    /** Ends the compressed data: flushes deflate's end to the target and frees the compressor. */
    virtual void Finalize();

    /**
     * Nothing when no target is attached. A decompressor is freed; a compressor that was not
     * finalized throws (code 256) and stays attached. Then the target is detached (deleted when
     * owned).
     */
    void Close();

    /** Compresses `length` bytes; compressed output goes to the target as it is produced. */
    void Write(const void* data, long long length) override;

    /**
     * Delivers up to `length` uncompressed bytes; fewer only at the end of the data, then 0.
     * Target ending early: "Source compressed stream has invalid content." (code 0); damaged
     * data: the same message with code 256.
     */
    long long Read(void* buffer, long long length) override;

    /** Seek(0, 0) while decompressing restarts from the target's start; else the forward-skipping default. */
    void Seek(long long offset, SeekOrigin origin) override;

    long long GetPosition() const override { return Position; }
    bool Eof() const override { return Ended != 0; }
    /** The target's Flush (the compressor itself is not flushed). */
    void Flush() override;
    MStream* GetStream() override { return Target.Get(); }

    /** With a non-zero value the filter owns its target (MFilterTarget). */
    void SetOwnsTarget(char owns) noexcept { Target.SetOwned(owns != 0); }
    bool GetOwnsTarget() const noexcept { return Target.IsOwned(); }
    /** With a non-zero value compressed bytes are scrambled to and unscrambled from the target. */
    void SetScramble(char scramble) noexcept { Scramble = scramble; }
    bool GetScramble() const noexcept { return Scramble != 0; }

private:
    void ThrowIfNotTerminated() const;
    void ReleaseState() noexcept;
    void WriteOutput(int count);

    char Compress = 0;
    MFilterTarget Target;
    z_stream_s* State = nullptr;
    long long Position = 0;
    char Ended = 0;
    unsigned char Key;
    uint8_t Input[4096];
    uint8_t Output[4096];
    char Scramble = 0;
};

//==============================================================================
/**
 * One Zstandard frame through the Zstandard library, window log 16 when compressing. One buffer
 * of the library's recommended streaming size (at most 1 MiB) serves both directions, kept across
 * Reset. Only one frame is read; bytes after it are not decompressed.
 *
 * No Close: Reset, Finalize and the destructor detach. A detached owned target is deleted
 * (MFilterTarget).
 */
class MZSTDStream : public MStream
{
public:
    /** Clears all fields and the switches, then Reset(target, compress, level). */
    explicit MZSTDStream(MStream* target = nullptr, char compress = 0, int level = 2);

    /** Detaches without finalizing, deleting an owned target. */
    ~MZSTDStream() override;

    /**
     * Detaches, then attaches to `target` (compressing at `level` when `compress` is non-zero).
     * Throws "Could not initialize ZSTD." (code 257) when no context can be created.
     */
    virtual void Reset(MStream* target, char compress, int level);

    /** Ends the frame (Write(nullptr, -1)), then detaches. */
    virtual void Finalize();

    /**
     * Compresses `length` bytes; a negative length ends the frame. A failing step throws
     * "Error encoding data. " and the library's error name (code 256).
     */
    void Write(const void* data, long long length) override;

    /**
     * Delivers up to `length` bytes of the frame. Target ending early: "Source compressed stream
     * ended before the ZSTD frame was complete." (256); damaged data: "Source compressed stream has
     * invalid content.\n\nError: " and the library's error name (256).
     */
    long long Read(void* buffer, long long length) override;

    /** Seek(0, 0) while decompressing restarts from the target's start; else the forward-skipping default. */
    void Seek(long long offset, SeekOrigin origin) override;

    long long GetPosition() const override { return Position; }
    bool Eof() const override { return Ended != 0; }
    void Flush() override;
    MStream* GetStream() override { return Target.Get(); }

    /** With a non-zero value the filter owns its target (MFilterTarget). */
    void SetOwnsTarget(char owns) noexcept { Target.SetOwned(owns != 0); }
    bool GetOwnsTarget() const noexcept { return Target.IsOwned(); }
    void SetScramble(char scramble) noexcept { Scramble = scramble; }
    bool GetScramble() const noexcept { return Scramble != 0; }

private:
    void ReleaseContexts() noexcept;
    void Detach() noexcept;

    char Compress = 0;
    MFilterTarget Target;
    ZSTD_CCtx_s* CContext = nullptr;
    ZSTD_DCtx_s* DContext = nullptr;
    long long Position = 0;
    char Ended = 0;
    unsigned char Key;
    MBuffer Buffer;
    long long InputPosition = 0;
    long long InputSize = 0;
    char Scramble = 0;
};

//==============================================================================
/**
 * bzip2 filter through the bzip2 library (its stdio layer is not used): reads 4,096 and writes
 * 16,384 bytes at a time. No scrambler; never owns its target. Qualities up to 10 give block size
 * 0, which the library refuses ("Could not initialize deflating.").
 */
class MBZIPStream : public MStream
{
public:
    MBZIPStream() noexcept = default;
    /** Closes; an unfinalized compressor is released without writing its end. */
    ~MBZIPStream() override;

    /** As MZLibStream::Reset, with block size clamp((quality − 1) / 10, 0, 9) and work factor 30. */
    virtual void Reset(MStream* target, char compress, int quality);

    /** As MZLibStream::Close; "BZIP2 stream has not been terminated." (code 256). */
    virtual void Close();

    /** Writes the end of the compressed data; "Data could not be compressed." (code 0) on failure. */
    virtual void Finalize();

    /** Compresses `length` bytes; "Data could not be compressed." (code 256) on failure. */
    void Write(const void* data, long long length) override;

    /**
     * Delivers up to `length` bytes; "Source compressed stream has invalid content." with code 256
     * for damaged data and code 0 when the target ends before the compressed data do.
     */
    long long Read(void* buffer, long long length) override;

    long long GetPosition() const override { return Position; }
    bool Eof() const override { return Ended != 0; }
    void Flush() override;
    MStream* GetStream() override { return Target; }

private:
    void ReleaseState() noexcept;

    char Compress = 0;
    MStream* Target = nullptr;
    void* State = nullptr;
    uint8_t Input[4096];
    uint8_t Output[16384];
    long long Position = 0;
    char Ended = 0;
};
