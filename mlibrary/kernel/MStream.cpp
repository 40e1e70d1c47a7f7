/*
 * Supplies the fallback behaviour of a byte stream and the helpers that run on top of it. A
 * derived stream overrides the primitives it supports; the others throw, while filler, line
 * reading, text output and forward seeking are composed from Read, Write, GetPosition and GetSize.
 * The copy, compare and skip loops take a short read as the end of the data. The buffered reader
 * and writer hold bytes between calls, so the stream beneath can be ahead of what the reader has
 * returned and behind what the writer has accepted until Flush.
 */
#include "kernel/MStream.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <cstring>
#include <exception>

//==============================================================================
// Defaults of the virtual operations

MStream::~MStream() = default;

void MStream::ThrowNotImplemented(const char* service)
{
    throw MException::NotImplemented(MStringT<60>(service));
}

void MStream::ThrowInvalidSeekOrigin()
{
    throw MException::InvalidArgument("Invalid seek origin.");
}

void MStream::ThrowOperatorError()
{
    throw MException::StreamFailure("Could not read the required data from stream.");
}

MStream* MStream::GetStream()
{
    ThrowNotImplemented("return substream");
}

void MStream::Write(const void*, long long)
{
    ThrowNotImplemented("write to stream");
}

void MStream::WriteSpace(long long length)
{
    static constexpr uint8_t Zeros[1024] = {};
    while (length > 0)
    {
        // One shared block of zeros serves every piece: a length of 2500 goes out as 1024, 1024
        // and 452 bytes.
        const long long piece = std::min<long long>(length, sizeof(Zeros));
        Write(Zeros, piece);
        length -= piece;
    }
}

long long MStream::Read(void*, long long)
{
    ThrowNotImplemented("read from stream");
}

MStream::LineStatus MStream::ReadLineToBuffer(char* buffer, long long size)
{
    // There is no room for a byte and its terminator. Nothing is read, so repeating the call with
    // the same size makes no progress.
    if (size < 2)
    {
        buffer[0] = 0;
        return LineBufferFull;
    }
    LineStatus status = LineNoData;
    long long stored = 0;
    while (stored < size - 1)
    {
        char c;
        if (Read(&c, 1) != 1)
        {
            buffer[stored] = 0;
            return status;
        }
        // Dropped anywhere in the line, not just before a line feed, and without touching the
        // status: data that ends after nothing but carriage returns still gives LineNoData.
        if (c == '\r')
            continue;
        if (c == '\n' || c == 0)
        {
            buffer[stored] = 0;
            return LineEnded;
        }
        buffer[stored++] = c;
        status = LineEnded;
    }
    // The next byte is not examined, so a line that exactly fills the buffer also ends here; its
    // line feed then makes the following call return an empty piece with LineEnded.
    buffer[stored] = 0;
    return LineBufferFull;
}

MBuffer MStream::GetTextBytes(const MStringT<60>& text)
{
    return text.GetUTF8(0);
}

void MStream::WriteText(const MStringT<60>& text)
{
    const MBuffer bytes = GetTextBytes(text);
    Write(bytes.GetData(), bytes.GetSize());
}

void MStream::WriteLine(const MStringT<60>& text, char lineFeedOnly)
{
    const MBuffer bytes = GetTextBytes(text);
    Write(bytes.GetData(), bytes.GetSize());
    if (lineFeedOnly)
        Write("\n", 1);
    else
        Write("\r\n", 2);
}

void MStream::Seek(long long offset, SeekOrigin origin)
{
    // Every origin is reduced to a forward distance. With size 100 and position 30, an offset of
    // -10 from the end gives -10 + 100 - 30 = 60 bytes to skip. Seeking from the current position
    // needs neither GetPosition nor GetSize.
    long long distance;
    switch (origin)
    {
        case SeekFromStart: distance = offset - GetPosition(); break;
        case SeekFromCurrent: distance = offset; break;
        case SeekFromEnd: distance = offset + GetSize() - GetPosition(); break;
        default: ThrowInvalidSeekOrigin();
    }
    if (distance < 0)
        ThrowNotImplemented("backward seek in a stream");
    uint8_t scratch[1024];
    while (distance > 0)
    {
        const long long piece = std::min<long long>(distance, sizeof(scratch));
        const long long got = Read(scratch, piece);
        if (got < piece)
            return;
        distance -= got;
    }
}

long long MStream::GetPosition() const
{
    ThrowNotImplemented("get stream position");
}

void MStream::Flush()
{
    ThrowNotImplemented("flush stream");
}

bool MStream::Eof() const
{
    ThrowNotImplemented("end of stream test");
}

void MStream::Truncate()
{
    ThrowNotImplemented("truncate stream");
}

long long MStream::GetSize() const
{
    ThrowNotImplemented("stream size detection");
}

bool MStream::IsOpen() const
{
    return true;
}

//==============================================================================
// Lines and text

bool MStream::ReadLine(MStringT<60>& line, char utf8)
{
    line.Clear();
    char piece[256];
    LineStatus status;
    do
    {
        status = ReadLineToBuffer(piece, sizeof(piece));
        line.AppendString(piece, static_cast<int>(std::strlen(piece)));
    } while (status == LineBufferFull);
    if (utf8 && !line.IsEmpty())
    {
        // The line was gathered byte for byte, so a sequence split between pieces is whole again.
        const MBuffer bytes = line.CreateASCII(0);
        line.SetUTF8(bytes);
    }
    // The status alone is not enough: a last line of exactly 255 bytes without a line feed is
    // followed by a call that reports LineNoData, yet a line was read.
    return !line.IsEmpty() || status != LineNoData;
}

MStringT<60> MStream::ReadLine(char utf8)
{
    MStringT<60> line;
    if (!ReadLine(line, utf8))
        throw MException::StreamFailure("Could not load a line from stream.");
    return line;
}

MStringT<60> MStream::GetString(char fromStart)
{
    if (fromStart)
        Seek(0, SeekFromStart);
    MStringT<60> text;
    char piece[256];
    for (;;)
    {
        const long long got = Read(piece, sizeof(piece));
        if (got <= 0)
            break;
        std::replace(piece, piece + got, '\0', '\n');
        text.AppendString(piece, static_cast<int>(got));
    }
    // Must follow the replacement above: zero bytes are line feeds by now and survive as line
    // breaks.
    text.CutOffInsideT<CutOffClassificators::BadCharacter>();
    return text;
}

//==============================================================================
// Bulk operations

long long MStream::CopyTo(MStream& target, long long count)
{
    static constexpr long long PieceSize = 65536;
    MBuffer piece;
    piece.Allocate(std::min(count, PieceSize));
    long long total = 0;
    while (count > 0)
    {
        const long long wanted = std::min(count, PieceSize);
        const long long got = Read(piece.GetData(), wanted);
        if (got > 0)
        {
            target.Write(piece.GetData(), got);
            total += got;
            count -= got;
        }
        // Compared with the full piece size, not with the wanted count, so a smaller final piece
        // ends the loop too: a count of 100000 is read as 65536 and then 34464.
        if (got != PieceSize)
            break;
    }
    return total;
}

int MStream::Compare(MStream& other)
{
    static constexpr long long BlockSize = 4096;
    MBuffer blocks;
    blocks.Allocate(2 * BlockSize);
    uint8_t* mine = blocks.GetData();
    uint8_t* theirs = mine + BlockSize;
    for (;;)
    {
        const long long count = Read(mine, BlockSize);
        const long long otherCount = other.Read(theirs, BlockSize);
        if (count != otherCount)
            return static_cast<int>(count - otherCount);
        const int result = count > 0 ? std::memcmp(mine, theirs, static_cast<size_t>(count)) : 0;
        // Equal streams whose length is a multiple of the block size need one more round: 8192
        // bytes compare as two full blocks, then an empty pair ends the loop with 0.
        if (result != 0 || count != BlockSize)
        {
            // Both streams must support seeking back to the start; the default Seek throws here
            // once anything has been read.
            Seek(0, SeekFromStart);
            other.Seek(0, SeekFromStart);
            return result;
        }
    }
}

//==============================================================================
// MStreamReader

MStreamReader::MStreamReader(MStream& stream, int capacity) : Stream(&stream)
{
    // Two bytes is the least that lets ReadUInt16 assemble a unit.
    Buffer.Allocate(std::max(capacity, 2));
}

void MStreamReader::ThrowNoMoreData()
{
    throw MException::StreamFailure("No more data in source stream.");
}

void MStreamReader::Refill()
{
    const long long got = Stream->Read(Buffer.GetData(), Buffer.GetSize());
    // Both fields are set before the throw below, so a caller that catches it holds an empty
    // reader, and the next ReadByte asks the stream again.
    Count = static_cast<int32_t>(std::max(got, 0LL));
    Offset = 0;
    if (Count == 0)
        ThrowNoMoreData();
}

uint16_t MStreamReader::ReadUInt16()
{
    if (Count - Offset < 2)
    {
        uint8_t* data = Buffer.GetData();
        // Either 0 or 1 here. The kept byte moves to the front so that the new bytes follow it
        // directly.
        const int32_t kept = Count - Offset;
        if (kept > 0)
            std::memmove(data, data + Offset, static_cast<size_t>(kept));
        const long long got = Stream->Read(data + kept, Buffer.GetSize() - kept);
        Count = kept + static_cast<int32_t>(std::max(got, 0LL));
        Offset = 0;
        if (got <= 0)
            ThrowNoMoreData();
        if (Count < 2)
        {
            // One more byte arrived but the unit is still incomplete: try once more.
            const long long more = Stream->Read(data + Count, Buffer.GetSize() - Count);
            if (more <= 0)
                ThrowNoMoreData();
            Count += static_cast<int32_t>(more);
        }
    }
    const uint8_t* data = Buffer.GetData() + Offset;
    Offset += 2;
    // Assembled by shifts, so the result does not depend on the machine's byte order: 0x34
    // followed by 0x12 gives 0x1234.
    return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

//==============================================================================
// MStreamWriter

MStreamWriter::MStreamWriter(MStream& stream, int capacity)
    : Stream(&stream),
      Data(new uint8_t[static_cast<size_t>(std::max(capacity, 2))]),
      Capacity(std::max(capacity, 2)),
      ForeignBuffer(false),
      Position(0),
      UncaughtAtStart(std::uncaught_exceptions())
{
}

// Starting at `filled` makes the bytes already in place go out first, with the first flush.
MStreamWriter::MStreamWriter(MStream& stream, uint8_t* buffer, int capacity, int filled)
    : Stream(&stream),
      Data(buffer),
      Capacity(capacity),
      ForeignBuffer(true),
      Position(filled),
      UncaughtAtStart(std::uncaught_exceptions())
{
}

// May throw, because the final Flush can fail. Comparing the count of uncaught exceptions with the
// one at construction lets a writer created during another exception's unwinding still flush
// normally.
MStreamWriter::~MStreamWriter() noexcept(false)
{
    // A writer destroyed by an exception must not throw again (that would end the process);
    // the output it was building is incomplete anyway.
    const bool unwinding = std::uncaught_exceptions() > UncaughtAtStart;
    // Frees the owned buffer on every way out, including a Flush that throws.
    struct FreeOnExit
    {
        MStreamWriter* Writer;
        ~FreeOnExit()
        {
            if (!Writer->ForeignBuffer)
                delete[] Writer->Data;
        }
    } freeOnExit{this};
    if (!unwinding)
        Flush();
}

void MStreamWriter::Flush()
{
    if (Position <= 0)
        return;
    const int32_t count = Position;
    // Emptied before the write, so that if the stream throws and the caller goes on, a later Flush
    // does not send the same bytes again.
    Position = 0;
    Stream->Write(Data, count);
}

void MStreamWriter::Write(const void* data, long long length)
{
    if (length <= 0)
        return;
    // Strictly below the capacity: with 1024 bytes of capacity and 1000 waiting, a block of 23 is
    // copied and one of 24 goes directly to the stream.
    if (length + Position < Capacity)
    {
        std::memcpy(Data + Position, data, static_cast<size_t>(length));
        Position += static_cast<int32_t>(length);
        return;
    }
    // The waiting bytes must leave first to keep the output in order.
    Flush();
    Stream->Write(data, length);
}
