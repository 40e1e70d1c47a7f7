/*
 * Serves reads, writes and seeks from a block of memory, and passes the same operations on to
 * another stream through a window of limited size. In the memory stream, writing calls compare the
 * end they need with the capacity and go through Reserve when the block is too small or merely
 * attached, so bytes are changed only in an owned block. The window keeps its own position and
 * moves the target only by its reads, writes and seeks; between calls the target must therefore
 * stay where the window left it.
 */
#include "kernel/MMemoryStream.h"

#include "kernel/MException.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

//==============================================================================
// MMemoryStream

MMemoryStream::~MMemoryStream()
{
    Clear();
}

void MMemoryStream::Attach(const void* data, long long length)
{
    Buffer.Attach(data, std::max(length, 0LL));
    Size = std::max(length, 0LL);
    Position = 0;
}

void MMemoryStream::Clear() noexcept
{
    Buffer.Clear(1);
    Size = 0;
    Position = 0;
}

// The first block of an empty stream gets exactly the size asked for; later growth rounds up to a
// power of two. Need 100 on an empty stream gives 100 bytes, and need 101 after that gives 128.
void MMemoryStream::Reserve(long long need)
{
    const long long capacity = Buffer.GetSize();
    if (Buffer.IsAttached())
    {
        // The attached bytes belong to someone else (perhaps a read-only mapping): continue
        // in an owned copy of the valid bytes.
        const long long owned = std::max(need, Size);
        Buffer.Allocate(owned > 0 ? owned : 1);
        return;
    }
    if (capacity >= need)
        return;
    long long next = need;
    if (capacity > 0 && need > 2)
        next = std::max(capacity, static_cast<long long>(std::bit_ceil(static_cast<unsigned long long>(need))));
    Buffer.Allocate(next);
}

void MMemoryStream::SetSize(long long size)
{
    size = std::max(size, 0LL);
    // Reserve must run while Size still holds the old value, because it sizes the copy of an
    // attached block by it. Cutting an attached block to 0 copies nothing and leaves it attached.
    if (size > Buffer.GetSize() || (Buffer.IsAttached() && size > 0))
        Reserve(size);
    Size = size;
    Position = std::min(Position, Size);
}

void MMemoryStream::Write(const void* data, long long length)
{
    if (length < 0)
        throw MException::General("Trying to write a block of negative size.");
    if (length == 0)
        return;
    // Overwriting in the middle must not shrink the need below the valid bytes: with size 100,
    // position 10 and length 20 it is 100, not 30.
    const long long need = std::max(Size, Position + length);
    if (Buffer.GetSize() < need || Buffer.IsAttached())
        Reserve(need);
    std::memcpy(Buffer.GetData() + Position, data, static_cast<size_t>(length));
    Position += length;
    Size = std::max(Size, Position);
}

void MMemoryStream::ReserveCapacity(long long capacity)
{
    if (Buffer.IsAttached())
        Reserve(std::max(capacity, Size));
    else if (capacity > Buffer.GetSize())
    {
        // Exactly the requested capacity, without the rounding to a power of two that Reserve
        // does.
        Buffer.Allocate(capacity);
#ifdef __linux__
        constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
        if (capacity >= 2 * static_cast<long long>(HugePage))
        {
            const auto start = reinterpret_cast<std::uintptr_t>(Buffer.GetData());
            // Only whole 2 MB pages inside the block are advised, so the start is rounded up and
            // the end down: a 5 MB block starting at 3 MB gives 4 MB to 8 MB. The advice is a
            // hint, so its result is not looked at.
            const std::uintptr_t first = (start + HugePage - 1) & ~(HugePage - 1);
            const std::uintptr_t end = (start + static_cast<std::uintptr_t>(capacity)) & ~(HugePage - 1);
            if (end > first)
                madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
        }
#endif
    }
}

// Position and Size stay as they are until Commit, so a caller that gives up after filling part of
// the room has nothing to undo.
uint8_t* MMemoryStream::Prepare(long long count)
{
    if (count < 0)
        throw MException::General("Trying to write a block of negative size.");
    const long long need = std::max(Size, Position + count);
    if (Buffer.GetSize() < need || Buffer.IsAttached())
        Reserve(need);
    uint8_t* const room = Buffer.GetData() + Position;
    MPrepareForWriting(room, static_cast<size_t>(count));
    return room;
}

long long MMemoryStream::Read(void* buffer, long long length)
{
    if (length < 0)
        throw MException::General("Trying to read a block of negative size.");
    const long long count = std::min(length, Size - Position);
    if (count <= 0)
        return 0;
    std::memcpy(buffer, Buffer.GetData() + Position, static_cast<size_t>(count));
    Position += count;
    return count;
}

MStream::LineStatus MMemoryStream::ReadLineToBuffer(char* buffer, long long size)
{
    if (size < 0)
        throw MException::General("Trying to read a string of negative size.");
    if (size == 0)
        return LineEnded;
    if (Position >= Size)
    {
        buffer[0] = 0;
        return LineNoData;
    }
    const uint8_t* data = Buffer.GetData();
    long long stored = 0;
    while (Position < Size)
    {
        const char c = static_cast<char>(data[Position++]);
        // Dropped wherever it stands in the line, not only before a line feed, and it takes no
        // room in the buffer.
        if (c == '\r')
            continue;
        if (c == '\n')
        {
            buffer[stored] = 0;
            return LineEnded;
        }
        buffer[stored++] = c;
        // One byte is kept for the terminating zero. With size 4, "abc" followed by a line feed
        // returns LineBufferFull with the line feed unread, and the next call returns an empty
        // line with LineEnded.
        if (stored == size - 1)
        {
            buffer[stored] = 0;
            return LineBufferFull;
        }
    }
    // The last line may lack a line feed; it still counts as ended, and the next call reports
    // LineNoData.
    buffer[stored] = 0;
    return LineEnded;
}

void MMemoryStream::Seek(long long offset, SeekOrigin origin)
{
    long long target;
    switch (origin)
    {
        case SeekFromStart: target = offset; break;
        case SeekFromCurrent: target = Position + offset; break;
        case SeekFromEnd: target = Size + offset; break;
        default: ThrowInvalidSeekOrigin();
    }
    Position = std::clamp(target, 0LL, Size);
}

//==============================================================================
// MSizeStream

MSizeStream::~MSizeStream()
{
    Close();
}

void MSizeStream::Open(MStream* target, long long size, char seekable, char owns)
{
    Close();
    Target = target;
    Size = std::max(size, 0LL);
    Seekable = seekable ? 1 : 0;
    Owns = owns ? 1 : 0;
    Position = 0;
    // The target is asked for its position only when the window will seek.
    Base = Seekable ? target->GetPosition() : 0;
}

void MSizeStream::Close() noexcept
{
    if (Owns)
        delete Target;
    Target = nullptr;
    // Cleared with the pointer, so closing again, as the destructor does after an explicit Close,
    // deletes nothing twice.
    Owns = 0;
}

void MSizeStream::Write(const void* data, long long length)
{
    if (!Target)
        ThrowNotImplemented("write to stream");
    // What fits is written before the error is raised: with size 10, position 7 and length 5, 3
    // bytes reach the target, the position becomes 10, and then the exception follows.
    const long long count = std::min(std::max(length, 0LL), Size - Position);
    if (count > 0)
    {
        Target->Write(data, count);
        Position += count;
    }
    if (length > count)
        throw MException::StreamFailure("The stream cannot be written, because its size is out of range.");
}

long long MSizeStream::Read(void* buffer, long long length)
{
    if (!Target)
        ThrowNotImplemented("read from stream");
    const long long wanted = std::min(length, Size - Position);
    if (wanted <= 0)
        return 0;
    const long long got = Target->Read(buffer, wanted);
    // Moves by what the target delivered, which may be less than was wanted.
    if (got > 0)
        Position += got;
    return got;
}

void MSizeStream::Seek(long long offset, SeekOrigin origin)
{
    if (!Seekable)
    {
        if (offset == Position)
            return;
        throw MException::StreamFailure("Seeking operation is forbidden for the size-stream.");
    }
    long long target;
    switch (origin)
    {
        case SeekFromStart: target = offset; break;
        case SeekFromCurrent: target = Position + offset; break;
        case SeekFromEnd: target = Size + offset; break;
        default: ThrowInvalidSeekOrigin();
    }
    Position = std::clamp(target, 0LL, Size);
    Target->Seek(Base + Position, SeekFromStart);
}

void MSizeStream::Flush()
{
    if (Target)
        Target->Flush();
}
