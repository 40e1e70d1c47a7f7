/*
 * Walks the chunks of a RIFF/WAVE stream in two independent passes. In the first, the reader
 * checks the header, takes the sample layout from the format chunk and stops at the first sample
 * byte, after which its read step moves bytes into an audio buffer, directly for matching 32-bit
 * float mono or stereo and through a conversion otherwise. The layout has to be parsed before any
 * reading, because frame size and remaining byte count come from it. The second pass steps over
 * format and sample data, copies the other chunks whole and picks out the sampler and instrument
 * fields.
 */
#include "audio/MWAVReader.h"

#include "audio/MAudioBuffer.h"
#include "audio/MAudioReaders_p.h"
#include "kernel/MStream.h"
#include "kernel/MStringFormatter.h"
#include "vector/MArrayArithmetic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace MAudioReaders;

namespace
{
// Compares exactly four bytes, case included, so short names need their padding, as in "fmt " with
// its trailing space. The caller must supply at least four readable bytes.
bool IsIdentifier(const unsigned char* bytes, const char* identifier) noexcept
{
    return std::memcmp(bytes, identifier, 4) == 0;
}

/** Reads and checks the 12-byte RIFF/WAVE header. */
void ReadHeader(MStream& stream)
{
    unsigned char header[12];
    if (ReadFully(stream, header, 12) < 12)
        ThrowInvalidContents("No WAVe header found.");
    if (!IsIdentifier(header, "RIFF"))
        ThrowInvalidContents("The stream is not a RIFF standard file.");
    // Bytes 4 to 7, the size field between the two identifiers, are not checked, so a wrong
    // overall size does not stop a load.
    if (!IsIdentifier(header + 8, "WAVE"))
        ThrowInvalidContents("Note a WAVe file.");
}

/** A chunk length rounded up to an even number, toward zero for negative lengths (−1 and −2 give 0). */
long long EvenLength(int32_t length) noexcept
{
    // Widening before the addition keeps the largest 32-bit length from overflowing. A length of 5
    // gives 6 / 2 * 2 = 6, while 4 gives 5 / 2 * 2 = 4.
    return (static_cast<long long>(length) + 1) / 2 * 2;
}

// Zero and negative counts leave the position alone, so a chunk walk cannot be sent backwards from
// here.
void SkipForward(MStream& stream, long long count)
{
    if (count > 0)
        stream.Seek(count, MStream::SeekFromCurrent);
}

/** The extension of an extensible format chunk: size, valid bits, channel mask, sub-format GUID. */
constexpr int ExtensionLength = 24;

/**
 * Whether the 16-byte sub-format GUID of an extensible format chunk is IEEE float (false for
 * integer PCM). Every other sub-format (A-law, ADPCM, compressed formats) is refused by name:
 * its bytes must never be read as samples.
 */
bool IsFloatSubFormat(const unsigned char* guid)
{
    // The sub-formats built from the classic format tags: the tag, then the same 14 bytes.
    static const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // Bytes 2 to 15 must match the shared tail before the first two bytes count as a tag. Tag 1
    // then returns false and tag 3 true; any other tag falls through to the refusal below.
    if (std::memcmp(guid + 2, tail, sizeof tail) == 0)
    {
        const unsigned tag = LittleEndian16(guid);
        if (tag == 1 || tag == 3)
            return tag == 3;
    }
    // The usual text form: three little-endian fields, then eight bytes as they stand.
    char text[40];
    // The text takes 32 hex digits, 4 dashes and the terminator, 37 characters in all, which fits
    // the 40 reserved.
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(LittleEndian32(guid)), static_cast<unsigned>(LittleEndian16(guid + 4)),
                  static_cast<unsigned>(LittleEndian16(guid + 6)), guid[8], guid[9], guid[10], guid[11], guid[12],
                  guid[13], guid[14], guid[15]);
    throw MException::InvalidContents(
        MStringT<60>::Format("The WAVe sub-format {0} is not supported.").arg(MStringT<60>(text)));
}
} // namespace

//==============================================================================
// MWAVReader

void MWAVReader::Initialize(MStream& stream)
{
    ReadBuffer = {};
    Stream = nullptr;
    ReadHeader(stream);
    while (!stream.Eof())
    {
        unsigned char identifier[4];
        // One to three stray bytes after the last chunk are not yet the end of the stream, so they
        // end up here as an error.
        if (ReadFully(stream, identifier, 4) < 4)
            ThrowInvalidContents("No chunk identifier found.");
        if (IsIdentifier(identifier, "fmt "))
        {
            unsigned char body[20];
            // The 20 bytes are the 4-byte chunk length plus the 16 basic format bytes, hence the
            // field offsets below are 4 higher than within the chunk body.
            if (ReadFully(stream, body, 20) < 20)
                ThrowInvalidContents("No format chunk found.");
            const auto length = static_cast<int32_t>(LittleEndian32(body));
            const unsigned tag = LittleEndian16(body + 4);
            if (tag != 1 && tag != 3 && tag != 0xFFFE)
                ThrowInvalidContents("Invalid WAVe file format tag contents.");
            // A chunk shorter than its own fields would send the skip below backwards.
            if (length < 16)
                ThrowInvalidContents("No format chunk found.");
            const int channels = static_cast<int16_t>(LittleEndian16(body + 6));
            const auto rate = static_cast<int32_t>(LittleEndian32(body + 8));
            const int bits = static_cast<int16_t>(LittleEndian16(body + 18));
            // Checked before any member is assigned, so a refused format does not get stored.
            if (channels < 1 || channels > MAudioBuffer::MaxChannels || bits < 8 || rate < 1 ||
                rate > MAudioBuffer::MaxSampleRate)
                ThrowInvalidContents("Invalid WAVe file format tag contents.");
            long long read = 16;
            bool floatingPoint = tag == 3;
            // An extensible chunk needs 16 + 24 = 40 body bytes to carry a sub-format. A shorter
            // one skips this block and stays integer.
            if (tag == 0xFFFE && length >= 16 + ExtensionLength)
            {
                unsigned char extension[ExtensionLength];
                if (ReadFully(stream, extension, ExtensionLength) < ExtensionLength)
                    ThrowInvalidContents("No format chunk found.");
                // Size, valid bits and channel mask take 2 + 2 + 4 bytes, so the GUID starts at
                // offset 8.
                floatingPoint = IsFloatSubFormat(extension + 8);
                read += ExtensionLength;
            }
            FloatingPoint = floatingPoint;
            Channels = channels;
            SampleRate = rate;
            BitsPerSample = bits;
            // Skips what is left of the body: a length of 18 leaves 18 - 16 = 2 bytes, an
            // extensible length of 40 leaves 40 - 40 = 0.
            SkipForward(stream, EvenLength(length) - read);
        }
        else if (IsIdentifier(identifier, "data"))
        {
            unsigned char field[4];
            if (ReadFully(stream, field, 4) < 4)
                ThrowInvalidContents("No data chunk length found.");
            const auto length = static_cast<int32_t>(LittleEndian32(field));
            // The length is taken as signed, so a field of 2^31 or more turns negative and is
            // refused along with zero.
            if (length <= 0)
                ThrowInvalidContents("Invalid data chunk length.");
            // An accepted format has at least one channel, so zero means that no format chunk came
            // before the data.
            if (Channels == 0)
                ThrowInvalidContents("No format chunk found.");
            DataLength = length;
            Remaining = length;
            DataPosition = stream.GetPosition();
            Stream = &stream;
            return;
        }
        else
        {
            unsigned char field[4];
            if (ReadFully(stream, field, 4) < 4)
                ThrowInvalidContents("No unknown chunk length found.");
            const auto length = static_cast<int32_t>(LittleEndian32(field));
            // Lengths of -1 and -2 pass because they round to 0 and skip nothing.
            if (length < -2)
                ThrowInvalidContents("Invalid unknown chunk length.");
            SkipForward(stream, EvenLength(length));
        }
    }
}

void MWAVReader::Read(MAudioBuffer& buffer)
{
    if (Remaining <= 0 || Stream == nullptr)
    {
        buffer.Clear();
        return;
    }
    const int frameSize = GetFrameSize();
    // Limited by both the buffer and the chunk. With 4-byte frames, a buffer of 100 frames and 300
    // bytes left, 300 bytes are asked for, not 400. Since the result cannot exceed Remaining, the
    // later casts to 32 bits lose nothing.
    const long long wanted = std::min(static_cast<long long>(frameSize) * buffer.Length, static_cast<long long>(Remaining));
    long long read = 0;
    long long framesRead = 0;
    const bool floats = FloatingPoint && BitsPerSample == 32;
    // The file's bytes are used as floats without swapping, which relies on a little-endian host.
    // Other float widths and differing channel counts take the conversion path.
    if (floats && Channels == 1 && buffer.Samples.Count == 1)
    {
        read = ReadFully(*Stream, buffer.Samples[0], wanted);
        framesRead = read / frameSize;
    }
    else if (floats && Channels == 2 && buffer.Samples.Count == 2)
    {
        // Blocks of 512 frames, split into the two channels as they arrive.
        float block[1024];
        float* left = buffer.Samples[0];
        float* right = buffer.Samples[1];
        while (read < wanted)
        {
            // The block holds 4096 bytes, 512 stereo frames of 8 bytes; the last request is just
            // the remainder.
            const long long asked = std::min<long long>(sizeof block, wanted - read);
            const long long got = ReadFully(*Stream, block, asked);
            const int frames = static_cast<int>(got / 8);
            MArray_Split_FloatPtr(left + framesRead, right + framesRead, block, frames * 2);
            framesRead += frames;
            read += got;
            // A short read means the stream has run out, and the comparison with wanted below then
            // cuts the buffer.
            if (got < asked)
                break;
        }
    }
    else
    {
        ReadBuffer.resize(static_cast<size_t>(wanted));
        read = ReadFully(*Stream, ReadBuffer.data(), wanted);
        buffer.Convert(ReadBuffer.data(), static_cast<int>(read), BitsPerSample, buffer.Samples.Count,
                       FloatingPoint ? 1 : 0, Channels - buffer.Samples.Count, 0);
        framesRead = read / frameSize;
    }
    if (read == wanted)
        Remaining -= static_cast<int32_t>(wanted);
    else
    {
        // Ten bytes of 4-byte frames leave 2 whole frames. Zeroing Remaining makes a further Read
        // clear the buffer instead of trying the ended stream again.
        buffer.CutLength(static_cast<int>(framesRead));
        Remaining = 0;
    }
}

//==============================================================================
// MAudioBuffer::LoadWAV

void MAudioBuffer::LoadWAV(MStream& stream)
{
    // Cleared before parsing, so an exception from Initialize does not leave the earlier audio in
    // place.
    Clear();
    MWAVReader reader;
    reader.Initialize(stream);
    BitDepth = reader.BitsPerSample;
    const int frameSize = reader.GetFrameSize();
    long long frames = 0;
    // Without a data chunk the frame count stays 0, and the Read below clears the buffer.
    if (frameSize > 0 && reader.Stream != nullptr)
    {
        // Never more frames than the stream still holds: a short data chunk is cut anyway.
        frames = std::min(static_cast<long long>(reader.DataLength), RemainingBytes(stream)) / frameSize;
    }
    // The rate is 0 when no format chunk was found; the buffer's present rate is then passed on.
    Reallocate(reader.Channels, static_cast<int>(frames), reader.SampleRate > 0 ? reader.SampleRate : SampleRate);
    reader.Read(*this);
}

//==============================================================================
// MWAVCustomChunks

uint32_t MWAVCustomChunks::GetLoopCount() const noexcept
{
    return LittleEndian32(Sampler + 28);
}

void MWAVCustomChunks::Load(MStream& stream)
{
    Chunks.Clear();
    ReadHeader(stream);
    long long dataPosition = -1;
    while (!stream.Eof())
    {
        unsigned char identifier[4];
        if (ReadFully(stream, identifier, 4) < 4)
            ThrowInvalidContents("No chunk identifier found.");
        const bool data = IsIdentifier(identifier, "data");
        // Taken before the length field is read, so the final seek returns to just behind the
        // "data" identifier, at its length. With several data chunks the last one visited counts.
        if (data)
            dataPosition = stream.GetPosition();
        unsigned char field[4];
        if (ReadFully(stream, field, 4) < 4)
            ThrowInvalidContents("No unknown chunk length found.");
        const auto declared = static_cast<int32_t>(LittleEndian32(field));
        if (declared < 0)
            ThrowInvalidContents("The file format seems to be broken.");
        if (data)
        {
            // Writers that leave out the pad byte after odd sample data are common: take the pad
            // only when it is there.
            SkipForward(stream, declared);
            if (declared % 2 != 0)
                SkipPadByte(stream);
            continue;
        }
        const long long length = EvenLength(declared);
        if (IsIdentifier(identifier, "fmt "))
        {
            SkipForward(stream, length);
            continue;
        }
        // Leaves only the loop, so the seek back to the data chunk still takes place.
        if (length > MaxChunkLength)
            break;

        auto* chunk = new MBuffer;
        Chunks.Add(chunk);
        chunk->Allocate(length + 8);
        unsigned char* bytes = chunk->GetData();
        std::memcpy(bytes, identifier, 4);
        // The rounded length is stored, not the declared one: 7 becomes 8, written as 08 00 00 00,
        // so the field matches the body bytes kept.
        const auto stored = static_cast<uint32_t>(length);
        const unsigned char lengthBytes[4] = {static_cast<unsigned char>(stored), static_cast<unsigned char>(stored >> 8),
                                              static_cast<unsigned char>(stored >> 16),
                                              static_cast<unsigned char>(stored >> 24)};
        std::memcpy(bytes + 4, lengthBytes, 4);
        unsigned char* body = bytes + 8;
        const long long got = ReadFully(stream, body, length);
        // If 10 of 16 body bytes arrive, the last 6 become zero, and the field copies below read
        // defined bytes.
        std::memset(body + got, 0, static_cast<size_t>(length - got));

        if (IsIdentifier(identifier, "smpl"))
        {
            std::memcpy(Sampler, body, static_cast<size_t>(std::min<long long>(length, sizeof Sampler)));
            HasSampler = true;
            // The loop record starts behind the 36 fixed bytes. A body of 60 or more fills all 24
            // bytes of FirstLoop, and a shorter one copies just what it has.
            if (GetLoopCount() != 0 && length > 36)
            {
                std::memcpy(FirstLoop, body + 36, static_cast<size_t>(std::min<long long>(length, 60) - 36));
                HasLoop = true;
            }
        }
        else if (IsIdentifier(identifier, "inst"))
        {
            // A 7-byte body was rounded up to 8, and the limit keeps its pad byte out of the
            // 7-byte array.
            std::memcpy(Instrument, body, static_cast<size_t>(std::min<long long>(length, sizeof Instrument)));
            HasInstrument = true;
        }
    }
    if (dataPosition >= 0)
        stream.Seek(dataPosition, MStream::SeekFromStart);
}
