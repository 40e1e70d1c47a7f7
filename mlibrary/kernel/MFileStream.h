#pragma once

#include "kernel/MStream.h"
#include "kernel/MString.h"

#include <cstdint>
#include <cstdio>
#include <memory>

//==============================================================================
/** Base of the file streams: holds the file name (empty at construction). Never used on its own. */
class MVirtualFileStream : public MStream
{
public:
    ~MVirtualFileStream() override;

    /** The stored file name (normalised by MFileStream, as given for the other classes). */
    const MStringT<60>& GetFileName() const noexcept { return FileName; }

protected:
    MStringT<60> FileName;
};

//==============================================================================
/**
 * A file read and written through the operating system's file descriptors: the file stream of
 * the whole system (settings, logs, MD5 lists, downloads, resource files, copies).
 *
 * Open flags, tested bit by bit: FlagRead (1), FlagWrite (2), FlagCreate (4). Access is
 * read-write for 1+2, write-only for 2, read-only for every set without 2 (4 alone included).
 * FlagCreate makes a new empty file where nothing stands and refuses a name that anything holds
 * (a file, a folder, a link, one to nothing included), which stays as it is: a file that takes
 * the place of another is written in one step (MFile::WriteInOneStep), never through this flag.
 *
 * Paths are normalised (MPathFormat<0>::GetCorrectPath) and the normalised text is the stored
 * name used in messages; the file itself is reached through MFileSystemRoot's native path.
 *
 * Every operation except the constructors, Open, Append, Close and IsOpen throws
 * "File stream is not initialized." (code 258) on a closed stream. Not synchronised.
 */
class MFileStream : public MVirtualFileStream
{
public:
    /** Open flags. */
    enum : unsigned char
    {
        FlagRead = 1,
        FlagWrite = 2,
        FlagCreate = 4,
    };

    /** A closed stream with an empty name. */
    MFileStream() noexcept = default;

    /** Constructs, then Open(path, flags); a failed open throws out of the constructor. */
    MFileStream(const MStringT<60>& path, unsigned char flags);

    /** Close(). */
    ~MFileStream() override;

    /**
     * Opens (or with FlagCreate creates, where nothing stands at the name) the file; an empty
     * `path` reopens the stored name. The position is 0 and the size at open is measured.
     * Throws, with the stored name as {0} and code 257: with FlagCreate "File "{0}" could not be
     * created. Make sure there is no write-protected file already existing.", without it
     * "File "{0}" could not be opened. Make sure that it exists." The stream is closed then.
     */
    void Open(const MStringT<60>& path, unsigned char flags);

    /**
     * Opens a new empty file at `path` (Open with `flags` and FlagCreate) in the place of the file
     * or link standing there, which is deleted first (a link never followed); a folder there stays
     * and is refused as Open refuses it. For a file written where it lies, never in one step,
     * because it is read or continued while it grows (a log, a download resumed from run to run):
     * a kill between the deletion and the end leaves a cut file, which its reader must take as
     * such. The creation is exclusive, so whatever takes the name in between is refused, not
     * opened. Throws as Open does with FlagCreate.
     */
    void Recreate(const MStringT<60>& path, unsigned char flags);

    /**
     * Opens for writing at the end of the file: Open(path, FlagWrite) and Seek(0, end); when
     * either throws, Open(path, FlagWrite + FlagCreate) instead (a new empty file where nothing
     * stands; a file that could not be opened is never replaced).
     */
    void Append(const MStringT<60>& path);

    /**
     * Takes over `handle`, a descriptor the caller opened (a file it made or checked through a
     * folder's descriptor), after closing what was open: the stream owns and closes it, and
     * `name` is its stored name for messages. The position stays where the descriptor has it.
     */
    void Adopt(int handle, const MStringT<60>& name) noexcept;

    /** Gives the open descriptor up without closing it (-1 when closed); the stream is closed. */
    int Release() noexcept;

    /** Closes the file if one is open; the name stays. */
    void Close() noexcept;

    /** Writes all bytes at the position; "Error writing to file "{0}". Probably the disk is full." (256) when nothing could be written. */
    void Write(const void* data, long long length) override;

    /** Reads from the position; short at the end of the file, 0 there; "Error reading from file "{0}"." (256) on errors. */
    long long Read(void* buffer, long long length) override;

    /** Origin 0 start, 1 current, 2 end; any other origin counts from the start. "Could not perform file seek." (256) on failure. */
    void Seek(long long offset, SeekOrigin origin) override;

    long long GetPosition() const override;

    /** Flushes the file's data to the disk. */
    void Flush() override;

    /** True when the position is at or beyond the size the file had when it was opened. */
    bool Eof() const override;

    /** Sets the file's size to the current position. */
    void Truncate() override;

    /** The file's current size. */
    long long GetSize() const override;

    bool IsOpen() const override { return Opened != 0; }

    /**
     * Reads up to `length` bytes from `offset` without using or moving the position, so that
     * several threads may read one file at once; short at the end of the file, 0 there. Throws
     * "Error reading from file "{0}"." (256) on errors.
     */
    long long ReadAt(void* buffer, long long length, long long offset) const;

    /**
     * The system's descriptor of the open file (-1 when closed), for copies the system makes
     * between files; the stream keeps owning it.
     */
    int GetHandle() const noexcept { return Opened ? Handle : -1; }

private:
    void EnsureOpen() const;

    int64_t SizeAtOpen = 0;
    int32_t Handle = -1;
    uint8_t Opened = 0;
};

//==============================================================================
/**
 * A read-only window on the bytes `start` … `end` of an open MFileStream (position 0 is `start`),
 * read with MFileStream::ReadAt through a buffer of its own: several windows on one file may be
 * read at once on different threads, and the file's own position is never used. Memory stays
 * bounded whatever the size of the file. The file must stay open while the window is read.
 * Not copyable, not synchronised.
 */
class MFileRangeStream : public MStream
{
public:
    /** A closed window. */
    MFileRangeStream() noexcept = default;
    ~MFileRangeStream() override;
    MFileRangeStream(const MFileRangeStream&) = delete;
    MFileRangeStream& operator=(const MFileRangeStream&) = delete;

    /** Opens the window (`end` below `start` counts as `start`) at its position 0. */
    void Open(const MFileStream& file, long long start, long long end);

    /** Forgets the file; the buffer is kept for the next window. */
    void Close() noexcept;

    /** Reads at most the bytes left in the window; the file's read error passes through. */
    long long Read(void* buffer, long long length) override;

    /** Origin 0, 1 or 2 (else "Invalid seek origin.", code 2), clamped into the window. */
    void Seek(long long offset, SeekOrigin origin) override;

    long long GetPosition() const override { return Position; }
    long long GetSize() const override { return End - Start; }
    bool Eof() const override { return Position >= End - Start; }
    bool IsOpen() const override { return File != nullptr; }

private:
    const MFileStream* File = nullptr;
    long long Start = 0;
    long long End = 0;
    long long Position = 0;
    /**
     * Bytes of the window from BufferAt on: small reads (decompressors) are served from it. Each
     * refill reads twice as much as the one before, up to the buffer's size, so that a small item
     * read out of a large file never pulls in much beyond its end.
     */
    std::unique_ptr<uint8_t[]> Buffer;
    long long BufferAt = 0;
    long long BufferLength = 0;
    long long NextFill = 0;
};

//==============================================================================
/**
 * A stream over C standard-library files: one file for reading, seeking and position, one
 * for writing and flushing (the same one when opened by path). Used as the base of
 * MConsoleStream. Every operation but Open, Close and IsOpen throws "File stream is not
 * initialized." (code 258) when neither file is set. Not synchronised.
 */
class MStdFileStream : public MVirtualFileStream
{
public:
    MStdFileStream() noexcept = default;

    /** Close(). */
    ~MStdFileStream() override;

    /**
     * Opens the file named `path` (stored as given; an empty path reopens the stored name).
     * Without FlagWrite: "rb" when FlagRead is set (else the open fails); FlagWrite + FlagCreate
     * "w+bx" (a new file where nothing stands, as MFileStream makes one); FlagWrite alone "r+b".
     * Throws "Empty filename cannot be created. This is an internal error." (code 0) without a
     * name, and the could-not-be-opened/created messages with the C library's error text (257).
     */
    void Open(const MStringT<60>& path, unsigned char flags);

    /** Closes the input file and a different output file; both become null. */
    void Close() noexcept;

    void Write(const void* data, long long length) override;
    long long Read(void* buffer, long long length) override;

    /** fseek on the input file, the origin passed as its whence. */
    void Seek(long long offset, SeekOrigin origin) override;

    long long GetPosition() const override;
    void Flush() override;

    /** True when the position is at or beyond the size at open. */
    bool Eof() const override;

    /**
     * Cuts the file at the current position by closing it, truncating it by name and reopening
     * it read-only at that position: the stream is read-only afterwards.
     */
    void Truncate() override;

    /** The end position of the input file (seek to the end and back). */
    long long GetSize() const override;

    bool IsOpen() const override { return Input != nullptr || Output != nullptr; }

protected:
    void EnsureOpen() const;

    int64_t SizeAtOpen = 0;
    std::FILE* Input = nullptr;
    std::FILE* Output = nullptr;
};

//==============================================================================
/**
 * Standard input and standard output (or standard error) as a stream: the channel through which
 * silent runs talk to the user. Text is written in the character set of the process's locale
 * (LC_CTYPE), and every text reaches the system at once, so that a reader at the other end of a
 * pipe sees each line when it is written. Open for the whole process; the destructor leaves both
 * files open. Any thread may write (the C library locks each file).
 */
class MConsoleStream : public MStdFileStream
{
public:
    /** Where a console stream writes. */
    enum class Channel
    {
        /** Standard output: results. */
        Output,
        /** Standard error: errors and warnings. */
        Errors,
    };

    /** A stream on the process's standard input and standard output or standard error. */
    explicit MConsoleStream(Channel channel = Channel::Output) noexcept;

    /** Forgets both files without closing them. */
    ~MConsoleStream() override;

    /** Writes the bytes to standard output. */
    void Write(const void* data, long long length) override;

    /** Reads bytes from standard input until `length` bytes or the end of input. */
    long long Read(void* buffer, long long length) override;

    /**
     * One fgets from standard input: status LineNoData at the end of input; otherwise the text
     * is cut at its last carriage return, then at its last line feed, and the status is
     * LineEnded (a long line arrives in pieces that each look like a line).
     */
    LineStatus ReadLineToBuffer(char* buffer, long long size) override;

    /**
     * The text in the locale's character set (a character the set lacks becomes its base letter
     * when the set has that, else '?'), written and flushed.
     */
    void WriteText(const MStringT<60>& text) override;

    /** As WriteText with "\n" behind the text, in one write; the flag is ignored. */
    void WriteLine(const MStringT<60>& text, char lineFeedOnly) override;
};

//==============================================================================

/** The application log: created closed; the application opens it. */
extern MFileStream Log;

/** The process's console stream (standard input and output). */
extern MConsoleStream Console;

/** The process's console stream for errors (standard error). */
extern MConsoleStream ErrorConsole;
