/*
 * Implements streams over POSIX descriptors, C library files and the console, plus a buffered
 * window onto a range of an open file. The two file streams check that they are open before
 * touching their handle and turn failed reads, writes and seeks into exceptions. They note the
 * size at opening, which Eof compares with the position, and keep their name after Close, so that
 * an Open with an empty path finds the same file again. The window has its own position and reads
 * through ReadAt, leaving that of the file alone.
 */
#include "kernel/MFileStream.h"

#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

MFileStream Log;
MConsoleStream Console;
MConsoleStream ErrorConsole(MConsoleStream::Channel::Errors);

namespace
{
/** The C library's text for the current errno, each byte one character. */
MStringT<60> GeterrnoMessage()
{
    return MStringT<60>(std::strerror(errno));
}

/** The largest piece handed to one read or write call (the kernel's own limit is about 2 GiB). */
constexpr long long MaxPiece = 1LL << 30;

/**
 * Reads `length` bytes, or up to the end of the file, in pieces the kernel takes: `readPiece`
 * reads one piece into its buffer when `done` bytes have arrived and answers as read(2) does.
 */
template <typename Reader>
long long ReadFully(void* buffer, long long length, const MStringT<60>& fileName, const Reader& readPiece)
{
    // A count of 0 is the end of the file and gives a short result, not an error; a call
    // interrupted by a signal is repeated. A length of 2.5 GiB is asked for as 1, 1 and 0.5 GiB,
    // and total tells readPiece how far the read has come, which ReadAt needs for its offset.
    char* bytes = static_cast<char*>(buffer);
    long long total = 0;
    while (length > 0)
    {
        const ssize_t got = readPiece(bytes, static_cast<size_t>(std::min(length, MaxPiece)), total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw MException::StreamFailure(MStringT<60>::Format("Error reading from file \"{0}\".").arg(fileName));
        if (got == 0)
            break;
        bytes += got;
        total += got;
        length -= got;
    }
    return total;
}

/**
 * The text in the character set of the process's locale (LC_CTYPE): a character the set lacks
 * becomes its base letter when the set has that, else '?'.
 */
std::string ToLocaleCharacters(const MStringT<60>& text)
{
    const MBuffer utf8 = text.GetUTF8(0);
    const uint8_t* bytes = utf8.GetData();
    int64_t left = utf8.GetSize();
    std::string result;
    result.reserve(static_cast<size_t>(left));
    char encoded[MB_LEN_MAX];
    while (left > 0)
    {
        uint32_t code = '?';
        int used = MEncoding::UTF8Codec::DecodeSequence(bytes, left, code);
        // An undecodable sequence costs one byte and becomes '?': without this the loop would not
        // advance.
        if (used <= 0)
        {
            code = '?';
            used = 1;
        }
        bytes += used;
        left -= used;
        // A fresh state for each character, as a failed wcrtomb leaves the old one unspecified.
        std::mbstate_t state{};
        size_t length = std::wcrtomb(encoded, static_cast<wchar_t>(code), &state);
        // In a locale limited to ASCII, "é" (0xE9) fails here and is retried as "e"; "€" fails
        // both times and ends as '?'.
        if (length == static_cast<size_t>(-1) && code < 0x10000)
        {
            state = std::mbstate_t{};
            length = std::wcrtomb(encoded, static_cast<wchar_t>(MChar(code).GetWithoutDiacritics().GetCode()), &state);
        }
        if (length == static_cast<size_t>(-1))
        {
            encoded[0] = '?';
            length = 1;
        }
        result.append(encoded, length);
    }
    return result;
}
/** The buffer of a file window: reads this large or larger bypass it. */
constexpr long long WindowBufferSize = 256LL << 10;
/** The first refill of a window's buffer. */
constexpr long long WindowFirstFill = 16LL << 10;
} // namespace

//==============================================================================
// MVirtualFileStream

MVirtualFileStream::~MVirtualFileStream() = default;

//==============================================================================
// MFileStream

MFileStream::MFileStream(const MStringT<60>& path, unsigned char flags)
{
    Open(path, flags);
}

MFileStream::~MFileStream()
{
    Close();
}

void MFileStream::EnsureOpen() const
{
    if (!Opened)
        throw MException::NotOpen("File stream is not initialized.");
}

void MFileStream::Open(const MStringT<60>& path, unsigned char flags)
{
    Close();
    // An empty path keeps the name of the last Open, which Close leaves in place, so the same file
    // can be reopened.
    if (!path.IsEmpty())
        FileName = MPathFormat<0>::GetCorrectPath(path);
    const bool create = (flags & FlagCreate) != 0;
    if (!FileName.IsEmpty())
    {
        const std::string native = MFileSystemRoot::GetNativePath(FileName);
        int access = O_RDONLY;
        if ((flags & FlagWrite) && (flags & FlagRead))
            access = O_RDWR;
        else if (flags & FlagWrite)
            access = O_WRONLY;
        int handle;
        // A new file only where nothing stands: a file that takes another's place is written in
        // one step (MFile::WriteInOneStep), and O_EXCL never follows a link at the name.
        if (create)
            handle = ::open(native.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        else
            handle = ::open(native.c_str(), access | O_CLOEXEC);
        if (handle >= 0)
        {
            struct stat status;
            if (::fstat(handle, &status) == 0 && S_ISDIR(status.st_mode))
            {
                // A folder opens read-only on POSIX but is no file a stream can read.
                ::close(handle);
                handle = -1;
            }
        }
        if (handle >= 0)
        {
            Handle = handle;
            // Opened must be set before GetSize, which throws on a closed stream. Should it throw
            // here, the handle is already owned and Close gives it back.
            Opened = 1;
            SizeAtOpen = GetSize();
            return;
        }
    }
    Handle = -1;
    if (create)
        throw MException::OpenFailure(
            MStringT<60>::Format(
                "File \"{0}\" could not be created. Make sure there is no write-protected file already existing.")
                .arg(FileName));
    throw MException::OpenFailure(
        MStringT<60>::Format("File \"{0}\" could not be opened. Make sure that it exists.").arg(FileName));
}

void MFileStream::Recreate(const MStringT<60>& path, unsigned char flags)
{
    Close();
    const std::string native = MFileSystemRoot::GetNativePath(MPathFormat<0>::GetCorrectPath(path));
    // lstat looks at the name itself, so a link is removed and its target stays untouched.
    struct stat status{};
    // unlink refuses a folder by itself on Linux, but not everywhere: it is never asked to.
    if (::lstat(native.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
        ::unlink(native.c_str());
    // Anything still at the name, a folder or a file that could not be unlinked, makes the
    // exclusive creation in Open throw.
    Open(path, flags | FlagCreate);
}

void MFileStream::Append(const MStringT<60>& path)
{
    try
    {
        Open(path, FlagWrite);
        Seek(0, SeekFromEnd);
    }
    catch (MException&)
    {
        // Reached when the first Open or the seek failed. Since creation is exclusive, a file that
        // exists but cannot be written is not replaced: this Open throws to the caller.
        Open(path, FlagWrite | FlagCreate);
    }
}

void MFileStream::Adopt(int handle, const MStringT<60>& name) noexcept
{
    // Takes ownership of handle, which Close will close; a negative one leaves the stream closed.
    // Being noexcept, it records size 0 where fstat fails instead of throwing.
    Close();
    FileName = name;
    Handle = handle;
    Opened = handle >= 0 ? 1 : 0;
    struct stat status;
    SizeAtOpen = Opened && ::fstat(handle, &status) == 0 ? status.st_size : 0;
}

int MFileStream::Release() noexcept
{
    // Hands the descriptor to the caller, who must close it; clearing Opened keeps the destructor
    // from closing it too. A closed stream gives -1.
    const int handle = Opened ? Handle : -1;
    Handle = -1;
    Opened = 0;
    return handle;
}

void MFileStream::Close() noexcept
{
    if (Opened)
        ::close(Handle);
    Handle = -1;
    Opened = 0;
}

void MFileStream::Write(const void* data, long long length)
{
    EnsureOpen();
    const char* bytes = static_cast<const char*>(data);
    while (length > 0)
    {
        const ssize_t written = ::write(Handle, bytes, static_cast<size_t>(std::min(length, MaxPiece)));
        if (written < 0 && errno == EINTR)
            continue;
        // A partial write goes round the loop again for the rest. A count of 0 is treated as
        // failure, as it would otherwise repeat without progress.
        if (written <= 0)
            throw MException::StreamFailure(
                MStringT<60>::Format("Error writing to file \"{0}\". Probably the disk is full.").arg(FileName));
        bytes += written;
        length -= written;
    }
}

long long MFileStream::Read(void* buffer, long long length)
{
    EnsureOpen();
    return ReadFully(buffer, length, FileName, [this](char* bytes, size_t count, long long) { return ::read(Handle, bytes, count); });
}

long long MFileStream::ReadAt(void* buffer, long long length, long long offset) const
{
    EnsureOpen();
    // pread leaves the file's own position alone, so several windows can share one stream. With
    // offset 100 and 40 bytes arrived, the next piece is read at 140.
    return ReadFully(buffer, length, FileName,
                     [this, offset](char* bytes, size_t count, long long done) { return ::pread(Handle, bytes, count, offset + done); });
}

void MFileStream::Seek(long long offset, SeekOrigin origin)
{
    EnsureOpen();
    int whence = SEEK_SET;
    if (origin == SeekFromCurrent)
        whence = SEEK_CUR;
    else if (origin == SeekFromEnd)
        whence = SEEK_END;
    if (::lseek(Handle, offset, whence) < 0)
        throw MException::StreamFailure("Could not perform file seek.");
}

long long MFileStream::GetPosition() const
{
    EnsureOpen();
    const off_t position = ::lseek(Handle, 0, SEEK_CUR);
    if (position < 0)
        throw MException::StreamFailure("Could not perform file seek.");
    return position;
}

void MFileStream::Flush()
{
    EnsureOpen();
    // Pipes and terminals cannot be synced; for them the data has been handed on already.
    if (::fsync(Handle) != 0 && errno != EINVAL && errno != EROFS)
        throw MException::StreamFailure(
            MStringT<60>::Format("Error writing to file \"{0}\". Probably the disk is full.").arg(FileName));
}

bool MFileStream::Eof() const
{
    return GetPosition() >= SizeAtOpen;
}

void MFileStream::Truncate()
{
    const long long position = GetPosition();
    if (::ftruncate(Handle, position) != 0)
        throw MException::StreamFailure(
            MStringT<60>::Format("Error writing to file \"{0}\". Probably the disk is full.").arg(FileName));
}

long long MFileStream::GetSize() const
{
    EnsureOpen();
    struct stat status;
    if (::fstat(Handle, &status) != 0)
        throw MException::StreamFailure(MStringT<60>::Format("Error reading from file \"{0}\".").arg(FileName));
    return status.st_size;
}

//==============================================================================
// MFileRangeStream

MFileRangeStream::~MFileRangeStream() = default;

void MFileRangeStream::Open(const MFileStream& file, long long start, long long end)
{
    // The file is borrowed: it must outlive the window and stay open while it is read. An end
    // before start makes an empty window. Zeroing BufferLength makes bytes of a former file
    // unusable while the allocated buffer is kept.
    File = &file;
    Start = start;
    End = std::max(start, end);
    Position = 0;
    BufferLength = 0;
    NextFill = WindowFirstFill;
}

void MFileRangeStream::Close() noexcept
{
    File = nullptr;
    Start = End = Position = 0;
    BufferLength = 0;
}

long long MFileRangeStream::Read(void* buffer, long long length)
{
    if (!File)
        ThrowNotImplemented("read from stream");
    // Position counts from Start. A window from 1000 to 1600 at position 500 grants 100 bytes of a
    // request for 200; at the end the length is 0.
    length = std::min(length, End - Start - Position);
    if (length <= 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    long long total = 0;
    // What the buffer holds of the request first.
    if (Position >= BufferAt && Position < BufferAt + BufferLength)
    {
        const long long count = std::min(length, BufferAt + BufferLength - Position);
        std::memcpy(bytes, Buffer.get() + (Position - BufferAt), static_cast<size_t>(count));
        total = count;
        Position += count;
    }
    const long long left = length - total;
    // A large remainder goes straight into the caller's memory. The buffer keeps its old bytes,
    // whose place BufferAt still names.
    if (left >= WindowBufferSize)
    {
        const long long got = File->ReadAt(bytes + total, left, Start + Position);
        Position += got;
        return total + got;
    }
    if (left > 0)
    {
        if (!Buffer)
            Buffer.reset(new uint8_t[WindowBufferSize]);
        // Refills grow from 16 to 32, 64, 128 and 256 KiB, so a short visit reads little and a
        // long run makes few calls. A first read of 20 KiB fills 20. Since left is below the
        // buffer size and NextFill is capped at it, fill cannot overrun the buffer.
        const long long fill = std::max(left, NextFill);
        NextFill = std::min(NextFill * 2, WindowBufferSize);
        BufferAt = Position;
        BufferLength = File->ReadAt(Buffer.get(), std::min(fill, End - Start - Position), Start + Position);
        const long long count = std::min(left, BufferLength);
        std::memcpy(bytes + total, Buffer.get(), static_cast<size_t>(count));
        total += count;
        Position += count;
    }
    return total;
}

void MFileRangeStream::Seek(long long offset, SeekOrigin origin)
{
    long long target;
    switch (origin)
    {
        case SeekFromStart: target = offset; break;
        case SeekFromCurrent: target = Position + offset; break;
        case SeekFromEnd: target = End - Start + offset; break;
        default: ThrowInvalidSeekOrigin();
    }
    // Positions are clamped into the window, and the buffer is kept: a step back within it needs
    // no new read. In a window of 600 bytes, -50 from the end gives 550 and +50 gives 600.
    Position = std::clamp(target, 0LL, End - Start);
}

//==============================================================================
// MStdFileStream

MStdFileStream::~MStdFileStream()
{
    Close();
}

void MStdFileStream::EnsureOpen() const
{
    if (!Input && !Output)
        throw MException::NotOpen("File stream is not initialized.");
}

void MStdFileStream::Open(const MStringT<60>& path, unsigned char flags)
{
    Close();
    if (!path.IsEmpty())
        FileName = path;
    if (FileName.IsEmpty())
        throw MException::General("Empty filename cannot be created. This is an internal error.");
    const std::string native = MFileSystemRoot::GetNativePath(FileName);
    const bool create = (flags & MFileStream::FlagCreate) != 0;
    // "e": the descriptor is closed in programs this process starts.
    const char* mode = nullptr;
    // Creation affects the mode only together with writing. Writing without it uses "r+", which
    // needs an existing file and keeps its contents; with neither reading nor writing there is no
    // mode, and the open fails with EINVAL.
    if (!(flags & MFileStream::FlagWrite))
        mode = (flags & MFileStream::FlagRead) ? "rbe" : nullptr;
    else if (create)
        mode = "w+bxe"; // "x": a new file only where nothing stands, as MFileStream makes one
    else
        mode = "r+be";
    std::FILE* file = nullptr;
    if (mode)
        file = std::fopen(native.c_str(), mode);
    else
        errno = EINVAL; // the C library refuses an empty mode
    if (!file)
    {
        const MStringT<60> error = GeterrnoMessage();
        if (create)
            throw MException::OpenFailure(
                MStringT<60>::Format("File \"{0}\" could not be created. Make sure there is no "
                                     "write-protected file already existing.\nError: \"{1}\".")
                    .arg(FileName)
                    .arg(error));
        throw MException::OpenFailure(
            MStringT<60>::Format("File \"{0}\" could not be opened. Make sure that it exists.\nError: \"{1}\".")
                .arg(FileName)
                .arg(error));
    }
    Input = file;
    // One FILE serves both directions; Close compares the two pointers so that it is not closed
    // twice.
    Output = file;
    SizeAtOpen = GetSize();
}

void MStdFileStream::Close() noexcept
{
    if (Output && Output != Input)
        std::fclose(Output);
    if (Input)
        std::fclose(Input);
    Input = nullptr;
    Output = nullptr;
}

void MStdFileStream::Write(const void* data, long long length)
{
    EnsureOpen();
    const char* bytes = static_cast<const char*>(data);
    while (length > 0)
    {
        const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(std::min(length, MaxPiece)), Output);
        if (written == 0)
            throw MException::StreamFailure(MStringT<60>::Format("Error writing to file \"{0}\", error \"{1}\".")
                                                .arg(FileName)
                                                .arg(GeterrnoMessage()));
        bytes += written;
        length -= static_cast<long long>(written);
    }
}

long long MStdFileStream::Read(void* buffer, long long length)
{
    EnsureOpen();
    if (length <= 0)
        return 0;
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(length), Input);
    // A short count is an error only when the error flag stands without the end flag; else it
    // means the end of the file.
    if (static_cast<long long>(got) < length && std::ferror(Input) && !std::feof(Input))
        throw MException::StreamFailure(MStringT<60>::Format("Error reading from file \"{0}\", error \"{1}\".")
                                            .arg(FileName)
                                            .arg(GeterrnoMessage()));
    return static_cast<long long>(got);
}

void MStdFileStream::Seek(long long offset, SeekOrigin origin)
{
    EnsureOpen();
    // The cast relies on SeekOrigin having the values of SEEK_SET, SEEK_CUR and SEEK_END. The C
    // library also requires such a seek, or a flush, before reading after a write on the same
    // FILE.
    if (fseeko(Input, offset, static_cast<int>(origin)) != 0)
        throw MException::StreamFailure(
            MStringT<60>::Format("Error performing seek \"{0}\", error \"{1}\".").arg(FileName).arg(GeterrnoMessage()));
}

long long MStdFileStream::GetPosition() const
{
    EnsureOpen();
    return ftello(Input);
}

void MStdFileStream::Flush()
{
    EnsureOpen();
    // Hands the library's buffer to the system, but does not wait for the disk as
    // MFileStream::Flush does with fsync.
    std::fflush(Output);
}

bool MStdFileStream::Eof() const
{
    return GetPosition() >= SizeAtOpen;
}

void MStdFileStream::Truncate()
{
    // The order matters: the position is lost by closing, closing writes out what the library
    // still buffers before the cut, and the error text must be taken before Open can change errno.
    // Open with an empty path reuses FileName and notes the new size.
    const long long position = GetPosition();
    Close();
    const std::string native = MFileSystemRoot::GetNativePath(FileName);
    const int result = ::truncate(native.c_str(), position);
    const MStringT<60> error = GeterrnoMessage();
    Open(MStringT<60>(), MFileStream::FlagRead);
    if (result != 0)
        throw MException::StreamFailure(
            MStringT<60>::Format("Error writing to file \"{0}\", error \"{1}\".").arg(FileName).arg(error));
    Seek(position, SeekFromStart);
}

long long MStdFileStream::GetSize() const
{
    EnsureOpen();
    const off_t position = ftello(Input);
    // An input that cannot seek, such as a pipe, reports size 0 instead of throwing, so Open still
    // succeeds on it.
    if (position < 0 || fseeko(Input, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(Input);
    fseeko(Input, position, SEEK_SET);
    return end;
}

//==============================================================================
// MConsoleStream

MConsoleStream::MConsoleStream(Channel channel) noexcept
{
    Input = stdin;
    Output = channel == Channel::Errors ? stderr : stdout;
}

MConsoleStream::~MConsoleStream()
{
    // The standard streams belong to the process, so the pointers are cleared to keep Close from
    // closing them.
    Input = nullptr;
    Output = nullptr;
}

void MConsoleStream::Write(const void* data, long long length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (long long i = 0; i < length; ++i)
        std::putc(bytes[i], Output);
}

long long MConsoleStream::Read(void* buffer, long long length)
{
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    long long count = 0;
    while (count < length)
    {
        const int c = std::getc(Input);
        if (c == EOF)
            break;
        bytes[count++] = static_cast<unsigned char>(c);
    }
    return count;
}

MStream::LineStatus MConsoleStream::ReadLineToBuffer(char* buffer, long long size)
{
    if (size <= 0)
        return LineNoData;
    if (!std::fgets(buffer, static_cast<int>(std::min<long long>(size, INT_MAX)), Input))
    {
        buffer[0] = 0;
        return LineNoData;
    }
    // For "abc\r\n" cutting at the carriage return already removes the line feed behind it; for
    // "abc\n" the second search does the work.
    if (char* cr = std::strrchr(buffer, '\r'))
        *cr = 0;
    if (char* lf = std::strrchr(buffer, '\n'))
        *lf = 0;
    return LineEnded;
}

void MConsoleStream::WriteText(const MStringT<60>& text)
{
    const std::string bytes = ToLocaleCharacters(text);
    std::fwrite(bytes.data(), 1, bytes.size(), Output);
    // Flushed so that a prompt without a line end appears before the program waits for input.
    std::fflush(Output);
}

void MConsoleStream::WriteLine(const MStringT<60>& text, char)
{
    // One write for the text and its end: lines of two threads never mix.
    std::string bytes = ToLocaleCharacters(text);
    bytes.push_back('\n');
    std::fwrite(bytes.data(), 1, bytes.size(), Output);
    std::fflush(Output);
}
