#pragma once

// Helpers of the audio tests: byte builders for hand-made files, memory streams over them,
// running the reference tools (sox, flac, lame) on files of a scratch folder, and checking the
// exceptions of the readers.

#include "audio/MAudioBuffer.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MString.h"
#include "kernel/MStringFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace AudioTest
{
using Bytes = std::vector<unsigned char>;

/** Appends raw text bytes (a chunk identifier). */
inline void Put(Bytes& bytes, const char* text)
{
    bytes.insert(bytes.end(), text, text + std::strlen(text));
}

inline void PutLE16(Bytes& bytes, uint32_t value)
{
    bytes.push_back(static_cast<unsigned char>(value));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
}

inline void PutLE32(Bytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline void PutBE16(Bytes& bytes, uint32_t value)
{
    bytes.push_back(static_cast<unsigned char>(value >> 8));
    bytes.push_back(static_cast<unsigned char>(value));
}

inline void PutBE32(Bytes& bytes, uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline void PutFloat(Bytes& bytes, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutLE32(bytes, bits);
}

/** A stream that reads the bytes (they must outlive it). */
class ByteStream : public MMemoryStream
{
public:
    explicit ByteStream(const Bytes& bytes) { Attach(bytes.data(), static_cast<long long>(bytes.size())); }
};

/** Runs a shell command of the test (fixed tool names, scratch paths) and returns its output. */
inline std::string RunTool(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0)
        output.append(block, got);
    const int result = pclose(pipe);
    if (status)
        *status = result;
    return output;
}

/** The library path of a native path. */
inline MStringT<60> PathOf(const std::string& native)
{
    return MStringT<60>(native.c_str());
}

/** The 8-bit text of a string (ASCII messages). */
inline std::string Text(const MStringT<60>& text)
{
    return text.GetSTDString();
}

/** Runs `work` and returns the MException it throws (fails the test when it throws none). */
inline MException Thrown(const std::function<void()>& work)
{
    try
    {
        work();
    }
    catch (MException& exception)
    {
        return exception;
    }
    ADD_FAILURE() << "no MException was thrown";
    return MException::General("");
}

/** Checks a reader failure: "Invalid file contents. " + sentence, code 256, empty title. */
inline void ExpectInvalidContents(const std::function<void()>& work, const std::string& sentence)
{
    const MException exception = Thrown(work);
    EXPECT_EQ(Text(exception.GetMessage()), "Invalid file contents. " + sentence);
    EXPECT_EQ(exception.GetCode(), 256);
    EXPECT_TRUE(exception.GetTitle().IsEmpty());
}

/** Checks a failure with code 0 and the exact message. */
inline void ExpectGeneral(const std::function<void()>& work, const std::string& message)
{
    const MException exception = Thrown(work);
    EXPECT_EQ(Text(exception.GetMessage()), message);
    EXPECT_EQ(exception.GetCode(), 0);
}

/** The samples of one channel. */
inline std::vector<float> Channel(const MAudioBuffer& buffer, int channel)
{
    return std::vector<float>(buffer.Samples[channel], buffer.Samples[channel] + buffer.Length);
}

/**
 * Sample i of raw little-endian data in a sox encoding ("u8", "s8", "s16", "s24", "s32", "f32",
 * "f64") as the readers' formulas give it: integers over their largest positive value (unsigned
 * 8-bit centred on 128), floats as they are.
 */
inline float FormulaValue(const std::string& raw, const std::string& encoding, size_t i)
{
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    if (encoding == "u8")
        return static_cast<float>(static_cast<int>(p[i]) - 128) * (1.0f / 127.0f);
    if (encoding == "s8")
        return static_cast<float>(static_cast<signed char>(p[i])) * (1.0f / 127.0f);
    if (encoding == "s16")
        return static_cast<float>(static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8))) * (1.0f / 32767.0f);
    if (encoding == "s24")
    {
        const int32_t value = static_cast<int32_t>((p[3 * i] << 8) | (p[3 * i + 1] << 16) | (p[3 * i + 2] << 24)) >> 8;
        return static_cast<float>(value) * (1.0f / 8388607.0f);
    }
    if (encoding == "s32")
    {
        int32_t value;
        std::memcpy(&value, p + 4 * i, 4);
        return static_cast<float>(value * (1.0 / 2147483647.0));
    }
    if (encoding == "f32")
    {
        float value;
        std::memcpy(&value, p + 4 * i, 4);
        return value;
    }
    double value;
    std::memcpy(&value, p + 8 * i, 8);
    return static_cast<float>(value);
}

/**
 * Checks a buffer read from a tool-made file against the tool's raw output of the same file:
 * shape, rate 44100 Hz, bit depth and every sample by FormulaValue.
 */
inline void ExpectToolSamples(const MAudioBuffer& buffer, const std::string& raw, const std::string& encoding,
                              int channels, int bits)
{
    ASSERT_EQ(buffer.Samples.Count, channels);
    EXPECT_EQ(buffer.SampleRate, 44100.0);
    EXPECT_EQ(buffer.BitDepth, bits);
    const size_t frames = raw.size() / (bits / 8) / channels;
    ASSERT_EQ(buffer.Length, static_cast<int>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (int channel = 0; channel < channels; ++channel)
            ASSERT_EQ(buffer.Samples[channel][f], FormulaValue(raw, encoding, f * channels + channel))
                << "frame " << f << " channel " << channel;
}

/** The magnitude of the signal's component at `frequency` (a single-bin DFT). */
inline double Magnitude(const float* samples, int count, double frequency, double rate)
{
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double phase = 2.0 * 3.141592653589793 * frequency * i / rate;
        re += samples[i] * std::cos(phase);
        im -= samples[i] * std::sin(phase);
    }
    return std::sqrt(re * re + im * im) / count;
}

/** The strongest of the candidate frequencies from low to high in steps. */
inline double PeakFrequency(const float* samples, int count, double rate, double low, double high, double step)
{
    double best = low;
    double bestMagnitude = -1.0;
    for (double f = low; f <= high; f += step)
    {
        const double magnitude = Magnitude(samples, count, f, rate);
        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            best = f;
        }
    }
    return best;
}
} // namespace AudioTest
