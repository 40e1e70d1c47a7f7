// AIFF and AIFC reading: the chunks up to the sound data, the common chunk's format and the
// samples: big-endian integers, or as the AIFC compression type says (little-endian "sowt",
// floating point, mu-law and A-law); other compression types are refused.

#include "audio/MAudioBuffer.h"

#include "audio/MAudioReaders_p.h"
#include "kernel/MStream.h"
#include "kernel/MStringFormatter.h"

#include <array>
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

/** How the sound data stores its samples. */
enum class SampleEncoding
{
    BigEndian,
    LittleEndian,
    Float32,
    Float64,
    MuLaw,
    ALaw,
};

/**
 * The encoding an AIFC compression type names; the sample size follows the type where it fixes
 * one. An unknown type is refused by name, since its bytes are no samples; the long common
 * chunk of a plain AIFF (which has no compression type) reads as big-endian integers, except
 * that "sowt" keeps meaning little-endian there too.
 */
SampleEncoding EncodingOf(const unsigned char* type, bool aifc, int& sampleSize)
{
    auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
    if (is("sowt"))
        return SampleEncoding::LittleEndian;
    if (is("fl32") || is("FL32"))
    {
        sampleSize = 32;
        return SampleEncoding::Float32;
    }
    if (is("fl64") || is("FL64"))
    {
        sampleSize = 64;
        return SampleEncoding::Float64;
    }
    if (is("ulaw") || is("ULAW") || is("alaw") || is("ALAW"))
    {
        sampleSize = 8;
        return type[0] == 'u' || type[0] == 'U' ? SampleEncoding::MuLaw : SampleEncoding::ALaw;
    }
    if (!aifc || is("NONE") || is("twos"))
        return SampleEncoding::BigEndian;
    char name[5];
    for (int i = 0; i < 4; ++i)
        name[i] = type[i] >= 0x20 && type[i] < 0x7F ? static_cast<char>(type[i]) : '?';
    name[4] = 0;
    throw MException::InvalidContents(
        MStringT<60>::Format("The AIFC compression type \"{0}\" is not supported.").arg(MStringT<60>(name)));
}

/** The 16-bit value of each G.711 mu-law byte: 14 significant bits, as the standard expands them. */
const std::array<int16_t, 256>& MuLawTable()
{
    static const std::array<int16_t, 256> table = [] {
        std::array<int16_t, 256> values{};
        for (int code = 0; code < 256; ++code)
        {
            const int bits = ~code & 0xFF;
            const int magnitude = (((bits & 0x0F) << 3) + 0x84) << ((bits >> 4) & 7);
            values[code] = static_cast<int16_t>((bits & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
        }
        return values;
    }();
    return table;
}

/** The 16-bit value of each G.711 A-law byte: 13 significant bits, as the standard expands them. */
const std::array<int16_t, 256>& ALawTable()
{
    static const std::array<int16_t, 256> table = [] {
        std::array<int16_t, 256> values{};
        for (int code = 0; code < 256; ++code)
        {
            const int bits = code ^ 0x55;
            const int segment = (bits >> 4) & 7;
            int magnitude = (bits & 0x0F) << 4;
            if (segment == 0)
                magnitude += 8;
            else
                magnitude = (magnitude + 0x108) << (segment - 1);
            values[code] = static_cast<int16_t>((bits & 0x80) ? magnitude : -magnitude);
        }
        return values;
    }();
    return table;
}
} // namespace

void MAudioBuffer::LoadAIFF(MStream& stream)
{
    Clear();
    SampleEncoding encoding = SampleEncoding::BigEndian;
    int channels = 0;
    int sampleSize = 0;

    unsigned char header[12];
    ReadField(stream, header, 4);
    if (std::memcmp(header, "FORM", 4) != 0)
        ThrowNotAIFF();
    ReadField(stream, header + 4, 8);
    const bool aifc = std::memcmp(header + 8, "AIFC", 4) == 0;
    if (!aifc && std::memcmp(header + 8, "AIFF", 4) != 0)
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
            const int fields = size >= 22 ? 22 : 18;
            ReadField(stream, common, fields);
            channels = static_cast<int16_t>(BigEndian16(common));
            sampleSize = static_cast<int16_t>(BigEndian16(common + 6));
            const double exactRate = ExtendedToDouble(common + 8);
            const double rate = std::nearbyint(exactRate);
            if (channels < 1 || channels > MaxChannels)
                throw MException::InvalidContents(
                    MStringT<60>::Format("The channel count {0} is not valid.").arg(channels));
            if (!(rate >= 1.0 && rate <= MaxSampleRate))
                throw MException::InvalidContents(
                    MStringT<60>::Format("The sample rate {0.12} is not valid.").arg(exactRate));
            // A common chunk of 22 bytes or more carries a compression type.
            encoding = fields == 22 ? EncodingOf(common + 18, aifc, sampleSize) : SampleEncoding::BigEndian;
            ChannelCount = channels;
            BitDepth = sampleSize;
            SampleRate = rate;
            stream.Seek(static_cast<long long>(size) - fields, MStream::SeekFromCurrent);
        }
        else if (size > 0)
            stream.Seek(size, MStream::SeekFromCurrent);
        if (size % 2 != 0)
            SkipPadByte(stream);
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
    switch (encoding)
    {
    case SampleEncoding::MuLaw:
    case SampleEncoding::ALaw:
    {
        // One byte per sample, expanded to the 16-bit value the law defines and read as such.
        const int16_t* table = encoding == SampleEncoding::MuLaw ? MuLawTable().data() : ALawTable().data();
        const int frames = static_cast<int>(data.size() / static_cast<size_t>(channels));
        Allocate(channels, frames);
        for (int c = 0; c < channels; ++c)
        {
            float* out = Samples[c];
            for (int f = 0; f < frames; ++f)
                out[f] = static_cast<float>(table[data[static_cast<size_t>(f) * channels + c]]) * (1.0f / 32767.0f);
        }
        BitDepth = 16;
        return;
    }
    case SampleEncoding::BigEndian:
    case SampleEncoding::Float32:
    case SampleEncoding::Float64:
        SwapSamples(data.data(), static_cast<long long>(data.size()), sampleSize / 8);
        break;
    case SampleEncoding::LittleEndian:
        break;
    }
    if (sampleSize == 8)
    {
        // AIFF's 8-bit samples are signed; flipping the top bit gives the unsigned form Convert reads.
        for (unsigned char& byte : data)
            byte ^= 0x80;
    }
    const bool floatingPoint = encoding == SampleEncoding::Float32 || encoding == SampleEncoding::Float64;
    Convert(data.data(), static_cast<int>(data.size()), sampleSize, channels, floatingPoint ? 1 : 0, 0, 0);
}
