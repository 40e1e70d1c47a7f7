#pragma once

// A stand-in audio buffer for the spectrum picture tests: the fields the generator reads, over
// owned channels.

#include "kernel/MList.h"

#include <cmath>
#include <vector>

namespace SpectrumTest
{
struct Buffer
{
    std::vector<std::vector<float>> Data;
    MStaticList<float*> Samples;
    int Length = 0;
    double SampleRate = 48000.0;
    float Gain = -1.0f;

    Buffer(int channels, int length, double sampleRate = 48000.0) : Length(length), SampleRate(sampleRate)
    {
        Data.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(length), 0.0f));
        for (std::vector<float>& channel : Data)
            Samples.Add(channel.data());
    }

    /** Adds amplitude · sin(2π · frequency · n / rate) to channel 0 for n in [from, to). */
    void AddSine(double frequency, double amplitude, int from, int to)
    {
        for (int n = from; n < to; ++n)
            Data[0][n] += static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * n / SampleRate));
    }
};
} // namespace SpectrumTest
