// Interleaved integer and floating-point sample frames, as WAV and AIFF files store them, into
// the planar float channels of a buffer.

#include "audio/MAudioBuffer.h"

#include "kernel/MException.h"
#include "vector/MArrayArithmetic.h"

#include <cstring>

namespace
{
// Each decoder reads one little-endian sample at p and gives its float value.

struct Unsigned8
{
    // WAV's 8-bit samples are unsigned around 128, so silence stays 0.0.
    static float Decode(const unsigned char* p) noexcept { return static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 127.0f); }
};

struct Signed16
{
    static float Decode(const unsigned char* p) noexcept
    {
        const auto value = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        return static_cast<float>(value) * (1.0f / 32767.0f);
    }
};

struct Signed24
{
    static float Decode(const unsigned char* p) noexcept
    {
        // Shift the 24 bits to the top of a 32-bit word and back, so the sign extends.
        const uint32_t bits = (static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 24);
        const int32_t value = static_cast<int32_t>(bits) >> 8;
        return static_cast<float>(value) * (1.0f / 8388607.0f);
    }
};

struct Signed32
{
    static float Decode(const unsigned char* p) noexcept
    {
        int32_t value;
        std::memcpy(&value, p, 4);
        return static_cast<float>(static_cast<double>(value) * (1.0 / 2147483647.0));
    }
};

struct Float32
{
    static float Decode(const unsigned char* p) noexcept
    {
        float value;
        std::memcpy(&value, p, 4);
        return value;
    }
};

struct Signed64
{
    static float Decode(const unsigned char* p) noexcept
    {
        int64_t value;
        std::memcpy(&value, p, 8);
        return static_cast<float>(static_cast<double>(value) * 0x1p-63);
    }
};

struct Float64
{
    static float Decode(const unsigned char* p) noexcept
    {
        double value;
        std::memcpy(&value, p, 8);
        return static_cast<float>(value);
    }
};

/** Decodes `frames` frames of `frameBytes` bytes: sample c of each frame into channels[c]. */
template <class Decoder, int Bytes>
void DecodeFrames(const unsigned char* source, int frames, int frameBytes, float* const* channels, int channelCount,
                  int startFrame) noexcept
{
    for (int c = 0; c < channelCount; ++c)
    {
        const unsigned char* p = source + c * Bytes;
        float* out = channels[c] + startFrame;
        if (frameBytes == Bytes)
        {
            for (int f = 0; f < frames; ++f, p += Bytes)
                out[f] = Decoder::Decode(p);
        }
        else
        {
            for (int f = 0; f < frames; ++f, p += frameBytes)
                out[f] = Decoder::Decode(p);
        }
    }
}
} // namespace

void MAudioBuffer::Convert(const void* source, int byteCount, int bitsPerSample, int channelCount, char floatingPoint,
                           int skippedChannels, int startFrame)
{
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32 && bitsPerSample != 64)
        throw MException::General("Invalid source bitrate.");
    const int bytes = bitsPerSample / 8;
    if (skippedChannels < 0)
        skippedChannels = 0;
    const long long frameBytes = static_cast<long long>(channelCount + skippedChannels) * bytes;
    int frames = frameBytes > 0 && byteCount > 0 ? static_cast<int>(byteCount / frameBytes) : 0;
    if (startFrame <= 0)
    {
        startFrame = 0;
        Allocate(channelCount, frames);
    }
    else
    {
        // A positive start writes into the existing channels and never past their end.
        frames = Length - startFrame < frames ? Length - startFrame : frames;
    }
    if (frames < 1 || channelCount < 1 || channelCount > Samples.Count)
        return;

    const auto* data = static_cast<const unsigned char*>(source);
    float* const* channels = Samples.Items;
    const int stride = static_cast<int>(frameBytes);
    if (bitsPerSample == 32 && floatingPoint && skippedChannels == 0 && channelCount <= 2)
    {
        if (channelCount == 1)
            std::memcpy(channels[0] + startFrame, data, static_cast<size_t>(frames) * 4);
        else
        {
            // Split reads its source as floats: copy first where the bytes may be unaligned.
            if (reinterpret_cast<uintptr_t>(data) % alignof(float) == 0)
                MArray_Split_FloatPtr(channels[0] + startFrame, channels[1] + startFrame,
                                      reinterpret_cast<const float*>(data), frames * 2);
            else
                DecodeFrames<Float32, 4>(data, frames, stride, channels, 2, startFrame);
        }
        return;
    }
    switch (bitsPerSample)
    {
    case 8:
        DecodeFrames<Unsigned8, 1>(data, frames, stride, channels, channelCount, startFrame);
        break;
    case 16:
        DecodeFrames<Signed16, 2>(data, frames, stride, channels, channelCount, startFrame);
        break;
    case 24:
        DecodeFrames<Signed24, 3>(data, frames, stride, channels, channelCount, startFrame);
        break;
    case 32:
        if (floatingPoint)
            DecodeFrames<Float32, 4>(data, frames, stride, channels, channelCount, startFrame);
        else
            DecodeFrames<Signed32, 4>(data, frames, stride, channels, channelCount, startFrame);
        break;
    default:
        if (floatingPoint)
        {
            DecodeFrames<Float64, 8>(data, frames, stride, channels, channelCount, startFrame);
            // Doubles may hold anything; the channels are limited to what float processing bears.
            for (int c = 0; c < channelCount; ++c)
                MArray_Limit_FloatPtr(channels[c] + startFrame, channels[c] + startFrame, frames, -100.0f, 100.0f);
        }
        else
            DecodeFrames<Signed64, 8>(data, frames, stride, channels, channelCount, startFrame);
        break;
    }
}
