// AIFF and AIFC reading: the chunks up to the sound data, the common chunk's format and the
// big-endian (or, for AIFC "sowt", little-endian) samples.

#include "audio/MAudioBuffer.h"

#include "audio/MAudioReaders_p.h"
#include "kernel/MStream.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace MAudioReaders;

namespace
{
[[noreturn]] void ThrowNotAIFF()
{
    ThrowInvalidContents("The stream is not an AIFF standard file.");
}

/** Reads exactly `count` header bytes or fails with the stream's read error. */
void ReadField(MStream& stream, void* buffer, int count)
{
    if (ReadFully(stream, buffer, count) < count)
        MStream::ThrowOperatorError();
}

/** The 80-bit extended float of the common chunk. */
double ExtendedToDouble(const unsigned char* bytes) noexcept
{
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const uint32_t high = BigEndian32(bytes + 2);
    const uint32_t low = BigEndian32(bytes + 6);
    if (exponent == 0 && high == 0 && low == 0)
        return 0.0;
    if (exponent == 0x7FFF)
        return std::nan("");
    const double value = std::ldexp(static_cast<double>(high), exponent - 16414) +
                         std::ldexp(static_cast<double>(low), exponent - 16446);
    return (bytes[0] & 0x80) ? -value : value;
}

/** Reverses the bytes of every `width`-byte sample in place (2, 3 or 4 bytes; 8 for doubles). */
void SwapSamples(unsigned char* data, long long count, int width) noexcept
{
    if (width < 2)
        return;
    for (long long i = 0; i + width <= count; i += width)
    {
        for (int a = 0, b = width - 1; a < b; ++a, --b)
            std::swap(data[i + a], data[i + b]);
    }
}
} // namespace

void MAudioBuffer::LoadAIFF(MStream& stream)
{
    Clear();
    bool bigEndian = true;
    bool floatingPoint = false;
    int channels = 0;
    int sampleSize = 0;

    unsigned char header[12];
    ReadField(stream, header, 4);
    if (std::memcmp(header, "FORM", 4) != 0)
        ThrowNotAIFF();
    ReadField(stream, header + 4, 8);
    if (std::memcmp(header + 8, "AIFC", 4) != 0 && std::memcmp(header + 8, "AIFF", 4) != 0)
        ThrowNotAIFF();

    // Every field read must deliver its bytes, so a file without sound data ends in a read error.
    int32_t size;
    for (;;)
    {
        unsigned char chunk[8];
        ReadField(stream, chunk, 8);
        size = static_cast<int32_t>(BigEndian32(chunk + 4));
        // A negative size would seek back onto the same chunk for ever.
        if (size < 0)
            ThrowNotAIFF();
        if (std::memcmp(chunk, "SSND", 4) == 0)
            break;
        if (std::memcmp(chunk, "COMM", 4) == 0)
        {
            if (size < 18)
                ThrowNotAIFF();
            unsigned char common[22];
            ReadField(stream, common, 22);
            channels = static_cast<int16_t>(BigEndian16(common));
            sampleSize = static_cast<int16_t>(BigEndian16(common + 6));
            const double rate = std::nearbyint(ExtendedToDouble(common + 8));
            if (channels < 1 || channels > MaxChannels || !(rate >= 1.0 && rate <= MaxSampleRate))
                ThrowNotAIFF();
            ChannelCount = channels;
            BitDepth = sampleSize;
            SampleRate = rate;
            // The 4 bytes after an 18-byte common chunk belong to the next chunk: the skip below
            // steps back over them.
            if (std::memcmp(common + 18, "sowt", 4) == 0)
                bigEndian = false;
            if (size >= 22 && (std::memcmp(common + 18, "fl32", 4) == 0 || std::memcmp(common + 18, "FL32", 4) == 0 ||
                               std::memcmp(common + 18, "fl64", 4) == 0 || std::memcmp(common + 18, "FL64", 4) == 0))
                floatingPoint = true;
            stream.Seek(static_cast<long long>(size) - 22, MStream::SeekFromCurrent);
        }
        else if (size > 0)
            stream.Seek(size, MStream::SeekFromCurrent);
    }

    if (channels == 0)
        ThrowNotAIFF();
    unsigned char sound[8];
    ReadField(stream, sound, 8);
    const auto offset = static_cast<int32_t>(BigEndian32(sound));
    if (offset < 0)
        ThrowNotAIFF();
    if (offset > 0)
        stream.Seek(offset, MStream::SeekFromCurrent);
    const long long dataBytes = static_cast<long long>(size) - offset - 8;
    std::vector<unsigned char> data;
    if (dataBytes >= 1)
    {
        // A chunk that claims more than the stream holds is short: refuse it before allocating.
        if (dataBytes > RemainingBytes(stream))
            ThrowInvalidContents("Could not load AIFF samples.");
        data.resize(static_cast<size_t>(dataBytes));
        if (ReadFully(stream, data.data(), dataBytes) < dataBytes)
            ThrowInvalidContents("Could not load AIFF samples.");
    }
    if (bigEndian)
        SwapSamples(data.data(), static_cast<long long>(data.size()), sampleSize / 8);
    if (sampleSize == 8)
    {
        // AIFF's 8-bit samples are signed; flipping the top bit gives the unsigned form Convert reads.
        for (unsigned char& byte : data)
            byte ^= 0x80;
    }
    Convert(data.data(), static_cast<int>(data.size()), sampleSize, channels, floatingPoint ? 1 : 0, 0, 0);
}
