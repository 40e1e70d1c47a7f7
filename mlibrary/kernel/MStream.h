#pragma once

#include "kernel/MBuffer.h"
#include "kernel/MString.h"

#include <cstdint>

//==============================================================================
/**
 * The library's abstract byte stream. Code that reads or writes data takes an `MStream&` and
 * does not care whether it gets a file, a block of memory, a filter or a digest.
 *
 * MStream has no fields. Each virtual operation has a default: most throw MException
 * "Service "…" is not implemented." (code 1); WriteSpace, ReadLineToBuffer, WriteText, WriteLine
 * and Seek are built on Write, Read, GetPosition and GetSize. The non-virtual operations
 * (lines, whole-stream text, copy, compare, hexadecimal and Base64 text) use only the virtual
 * ones, keep no state between calls and may be mixed with Read on one stream.
 *
 * Every failure throws MException with an empty title, an English message and one of the codes
 * of MException::Code.
 *
 * Streams are not copyable and not synchronised: one stream is used by one thread at a time.
 */
class MStream
{
public:
    /** Where Seek counts its offset from. Other values may reach Seek; each class says how it treats them. */
    enum SeekOrigin : int
    {
        /** From the start of the data. */
        SeekFromStart = 0,
        /** From the current position. */
        SeekFromCurrent = 1,
        /** From the end of the data (the offset is then usually zero or negative). */
        SeekFromEnd = 2,
    };

    /** What ReadLineToBuffer found. */
    enum LineStatus : int
    {
        /** The line ended (line feed or zero byte, dropped), or the data ended after at least one byte. */
        LineEnded = 0,
        /** The buffer was full before the line ended; the rest follows in the next call. */
        LineBufferFull = 1,
        /** The data ended before any byte was stored. */
        LineNoData = 2,
    };

    MStream() noexcept = default;
    MStream(const MStream&) = delete;
    MStream& operator=(const MStream&) = delete;

    /** Releases what the stream owns. */
    virtual ~MStream();

    //==============================================================================
    // Virtual operations

    /** The stream a filter or window reads from or writes to. Default: throws (code 1). */
    virtual MStream* GetStream();

    /** Writes all `length` bytes or throws; 0 bytes does nothing. Default: throws (code 1). */
    virtual void Write(const void* data, long long length);

    /** Writes `length` filler bytes (zeros), in pieces of at most 1,024; nothing when length <= 0. */
    virtual void WriteSpace(long long length);

    /**
     * Reads up to `length` bytes into `buffer` and returns how many; 0 means no more data, a
     * short count is not an error. Default: throws (code 1).
     */
    virtual long long Read(void* buffer, long long length);

    /**
     * Reads one line of bytes into `buffer` as zero-terminated 8-bit text, at most size − 1 bytes.
     * Default: byte by byte through Read; a carriage return is dropped; a line feed or a zero byte
     * ends the line. A size below 2 stores only the terminator and returns LineBufferFull.
     */
    virtual LineStatus ReadLineToBuffer(char* buffer, long long size);

    /**
     * Writes the text's bytes in one Write: a borrowed text as its own bytes, any other text as
     * UTF-8 without a byte-order mark.
     */
    virtual void WriteText(const MStringT<60>& text);

    /** Writes the text's bytes as WriteText forms them, then "\n" when `lineFeedOnly` is set, else "\r\n". */
    virtual void WriteLine(const MStringT<60>& text, char lineFeedOnly);

    /**
     * Moves the position. Default, for streams that only move forward: reads and discards up to
     * the target and stops early at the end of the data; a backward move throws (code 1), an
     * origin other than 0, 1, 2 throws "Invalid seek origin." (code 2).
     */
    virtual void Seek(long long offset, SeekOrigin origin);

    /** The current position in bytes. Default: throws (code 1). */
    virtual long long GetPosition() const;

    /** Hands buffered bytes on. Default: throws (code 1). */
    virtual void Flush();

    /** True when no more data can be read. Default: throws (code 1). */
    virtual bool Eof() const;

    /** Cuts the stream at the current position. Default: throws (code 1). */
    virtual void Truncate();

    /** The size in bytes. Default: throws (code 1). */
    virtual long long GetSize() const;

    /** Whether the stream can be used. Default: true. */
    virtual bool IsOpen() const;

    //==============================================================================
    // Lines and text

    /**
     * Reads the next line (without its line end) into `line`, in pieces of 255 bytes, each byte
     * one character; with `utf8` set the bytes are decoded as UTF-8. False only when the data
     * had ended before anything of a line was read; a line of only a line feed gives "" and true.
     */
    bool ReadLine(MStringT<60>& line, char utf8);

    /** As ReadLine(line, utf8), returning the line; throws "Could not load a line from stream." (code 256) at the end. */
    MStringT<60> ReadLine(char utf8);

    /**
     * The rest of the stream (all of it after Seek(0) when `fromStart` is set) as text, one
     * character per byte; zero bytes become line feeds; control characters 1-8 and 11-31 are
     * removed (tabs and line feeds stay, carriage returns go).
     */
    MStringT<60> GetString(char fromStart);

    /**
     * The rest of the stream (all of it when `fromStart` is set) decoded as UTF-8 lines, each
     * followed by one line feed; control characters are removed as in GetString.
     */
    MStringT<60> GetStringUTF8(char fromStart);

    //==============================================================================
    // Bulk operations

    /**
     * Copies up to `count` bytes to `target` in pieces of 65,536 bytes and returns how many;
     * stops after the first piece that is not full. Pass INT64_MAX to copy everything.
     */
    long long CopyTo(MStream& target, long long count);

    /**
     * Compares the remaining contents of both streams in blocks of 4,096 bytes. When a pair of
     * blocks differs in length, returns this count minus the other's at once (neither stream is
     * moved back). Otherwise, at the first differing or short pair, seeks both streams to their
     * start and returns the unsigned byte-wise comparison of that pair (negative, 0, positive).
     */
    int Compare(MStream& other);

    /** Throws "Could not read the required data from stream." (code 256); for readers whose value was read short. */
    [[noreturn]] static void ThrowOperatorError();

    //==============================================================================
    // Hexadecimal and Base64 text of a stream's bytes (MHexaStream.cpp, MBase64.cpp)

    /** The remaining bytes (all of them after Seek(0) with `fromStart`) as upper-case hexadecimal text. */
    MStringT<60> GetHexaString(char fromStart);

    /**
     * The remaining bytes (all after Seek(0) with `fromStart`) as Base64 text of the library's
     * alphabet ('+' and '-' for 62 and 63), read and encoded in pieces of 192 bytes; "$" first
     * when `dollar` is set. No line breaks.
     */
    MStringT<60> GetBASE64String(char fromStart, char dollar);

    /**
     * Writes the bytes spelt by hexadecimal text (either case), one Write per byte; a last
     * unpaired character is ignored. Returns length / 2. A non-hexadecimal character throws
     * "Invalid character to be converted to a number." (code 0).
     */
    int WriteBinarizedHexaString(const MStringT<60>& text);

    /**
     * Writes the bytes spelt by Base64 text (with `binarized` clear), or with `binarized` set by
     * "$" + Base64 or else hexadecimal text; returns the number of bytes written. Line feeds are
     * skipped, "=" ends the text, an invalid character stops decoding (complete groups stay).
     */
    int WriteBinarizedBASE64String(MStringT<60> text, char binarized);

protected:
    /** Throws "Service "<service>" is not implemented." (code 1). */
    [[noreturn]] static void ThrowNotImplemented(const char* service);

    /** Throws "Invalid seek origin." (code 2). */
    [[noreturn]] static void ThrowInvalidSeekOrigin();

    /** The bytes WriteText writes for `text`: a borrowed text's own bytes, else its UTF-8 form. */
    static MBuffer GetTextBytes(const MStringT<60>& text);
};

//==============================================================================
/**
 * Buffered byte reader over a stream, as the text codecs use it: bytes are read ahead in one
 * Read of the buffer's whole capacity (1,024 bytes unless the user chooses otherwise).
 * The stream is not owned and must outlive the reader. Not copyable.
 */
class MStreamReader
{
public:
    /** A reader of `stream` with a read-ahead buffer of `capacity` bytes (at least 2). */
    explicit MStreamReader(MStream& stream, int capacity = 1024);

    MStreamReader(const MStreamReader&) = delete;
    MStreamReader& operator=(const MStreamReader&) = delete;

    /** The next byte; refills the buffer when it is used up; throws ThrowNoMoreData() at the end. */
    uint8_t ReadByte()
    {
        if (Offset >= Count)
            Refill();
        return Buffer.GetData()[Offset++];
    }

    /**
     * The next 16-bit unit, little-endian. When fewer than 2 bytes are buffered, the rest moves to
     * the buffer's start and is topped up by one Read; throws ThrowNoMoreData() when that yields
     * nothing (a single byte left at the very end is thrown away with it).
     */
    uint16_t ReadUInt16();

    /** Throws "No more data in source stream." (code 256); the codecs catch it to end the last line. */
    [[noreturn]] static void ThrowNoMoreData();

    /** The stream read from. */
    MStream& GetStream() const noexcept { return *Stream; }

private:
    void Refill();

    MStream* Stream;
    MBuffer Buffer;
    int32_t Count = 0;
    int32_t Offset = 0;
};

//==============================================================================
/**
 * Buffered byte writer over a stream, as the XML and variant savers use it. Small writes are
 * gathered in the buffer; a block that does not fit flushes the buffer and goes straight to the
 * stream. The destructor hands what is left to the stream (except while an exception unwinds,
 * when the unfinished output is abandoned) and frees an owned buffer.
 * The stream (and a buffer given by the user) must outlive the writer. Not copyable.
 */
class MStreamWriter
{
public:
    /** A writer of `stream` with an owned buffer of `capacity` bytes (at least 2). */
    explicit MStreamWriter(MStream& stream, int capacity = 1024);

    /**
     * A writer of `stream` that uses the caller's buffer of `capacity` bytes, of which the
     * first `filled` bytes are already in place (a file's magic, say); the buffer is not freed.
     */
    MStreamWriter(MStream& stream, uint8_t* buffer, int capacity, int filled);

    MStreamWriter(const MStreamWriter&) = delete;
    MStreamWriter& operator=(const MStreamWriter&) = delete;

    /** Flushes what is left (unless an exception is unwinding) and frees an owned buffer. */
    ~MStreamWriter() noexcept(false);

    /** Stores one byte, first handing the buffer to the stream when it holds capacity − 1 bytes. */
    void WriteByte(uint8_t value)
    {
        if (Position > 0 && Position >= Capacity - 1)
            Flush();
        Data[Position++] = value;
    }

    /**
     * Writes a block: copied into the buffer when block and buffered bytes stay below the
     * capacity, otherwise the buffer is flushed and the block is written to the stream directly.
     */
    void Write(const void* data, long long length);

    /** Hands the buffered bytes to the stream in one Write and empties the buffer. */
    void Flush();

    /** The stream written to. */
    MStream& GetStream() const noexcept { return *Stream; }

    /** The number of bytes waiting in the buffer. */
    int GetBufferedCount() const noexcept { return Position; }

private:
    MStream* Stream;
    uint8_t* Data;
    int32_t Capacity;
    bool ForeignBuffer;
    int32_t Position;
    int UncaughtAtStart;
};
