// Resampling ten seconds of 44.1 kHz stereo to 48 kHz: the library's windowed sinc (18 taps a
// side under a Kaiser window of β ≈ 10.1, the kernel read from a table of 128 entries per
// sample) and its cubic stretcher, against libsamplerate's sinc converters and soxr's at
// comparable and at higher quality.

#include "audio/MAudioBuffer.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int InputRate = 44100;
constexpr int OutputRate = 48000;
constexpr int InputFrames = 10 * InputRate;
constexpr int OutputFrames = 10 * OutputRate;

/** Two sweeps, one per channel, interleaved. */
const std::vector<float>& Interleaved()
{
    static const std::vector<float> samples = [] {
        std::vector<float> interleaved(static_cast<size_t>(InputFrames) * 2);
        double phase[2] = {0.0, 0.0};
        for (int i = 0; i < InputFrames; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const double frequency = 50.0 + (c ? 15000.0 : 8000.0) * i / InputFrames;
                phase[c] += 2.0 * M_PI * frequency / InputRate;
                interleaved[2 * static_cast<size_t>(i) + c] = static_cast<float>(0.5 * std::sin(phase[c]));
            }
        }
        return interleaved;
    }();
    return samples;
}

void Frames(benchmark::State& state)
{
    state.counters["out frames/s"] =
        benchmark::Counter(static_cast<double>(OutputFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void Ours(benchmark::State& state, char sinc)
{
    const std::vector<float>& input = Interleaved();
    MAudioBuffer buffer;
    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.Create(2, InputRate, InputFrames, 0);
        for (int i = 0; i < InputFrames; ++i)
        {
            buffer.Samples[0][i] = input[2 * static_cast<size_t>(i)];
            buffer.Samples[1][i] = input[2 * static_cast<size_t>(i) + 1];
        }
        state.ResumeTiming();
        buffer.ResampleToLength(OutputFrames, sinc, 0);
        benchmark::DoNotOptimize(buffer.Samples[1][OutputFrames / 2]);
    }
    Frames(state);
}

void LibSamplerate(benchmark::State& state, int converter)
{
    const std::vector<float>& input = Interleaved();
    std::vector<float> output(static_cast<size_t>(OutputFrames) * 2 + 64);
    for (auto _ : state)
    {
        SRC_DATA data{};
        data.data_in = input.data();
        data.data_out = output.data();
        data.input_frames = InputFrames;
        data.output_frames = static_cast<long>(output.size() / 2);
        data.src_ratio = static_cast<double>(OutputRate) / InputRate;
        if (src_simple(&data, converter, 2) != 0)
        {
            state.SkipWithError("libsamplerate failed");
            return;
        }
        benchmark::DoNotOptimize(output[OutputFrames]);
    }
    Frames(state);
}

void Soxr(benchmark::State& state, unsigned long quality)
{
    const std::vector<float>& input = Interleaved();
    std::vector<float> output(static_cast<size_t>(OutputFrames) * 2 + 64);
    const soxr_quality_spec_t spec = soxr_quality_spec(quality, 0);
    for (auto _ : state)
    {
        size_t done = 0;
        if (soxr_oneshot(InputRate, OutputRate, 2, input.data(), InputFrames, nullptr, output.data(),
                         output.size() / 2, &done, nullptr, &spec, nullptr) != nullptr)
        {
            state.SkipWithError("soxr failed");
            return;
        }
        benchmark::DoNotOptimize(output[OutputFrames]);
    }
    Frames(state);
}

BENCHMARK_CAPTURE(Ours, Sinc, char(1))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Cubic, char(0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibSamplerate, SincMedium, SRC_SINC_MEDIUM_QUALITY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibSamplerate, SincBest, SRC_SINC_BEST_QUALITY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Soxr, MQ, SOXR_MQ)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Soxr, HQ, SOXR_HQ)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Soxr, VHQ, SOXR_VHQ)->Unit(benchmark::kMillisecond);
} // namespace
