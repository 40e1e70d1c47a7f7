// Resampling ten seconds of stereo: the library's ResampleToLength (band-limited, and its cubic
// stretcher) against libsamplerate's sinc converters and soxr's recipes, at three ratios: 44.1 kHz
// to 48 kHz, 48 kHz to 44.1 kHz, and 44.1 kHz to 8192 samples a second (how the oscillator fits
// one second of a sample into its wavetable). Besides the time, each run reports two figures of
// quality, from its last output:
//   error_dB  channel 0 sweeps the pass band, 20 Hz to 0.45 of the lower rate: the RMS of the
//             difference from the exact sweep at the output's times, relative to the sweep's RMS
//             (images of a growing length count as error);
//   alias_dB  channel 1 sweeps from just above the output's Nyquist frequency to just below the
//             input's (shrinking only), where nothing should come out: what does, relative to
//             the sweep.
// Both leave out the first and last half second, where the sweeps fade in and out.

#include "audio/MAudioBuffer.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int Seconds = 10;
constexpr double Fade = 0.25;
constexpr double Skipped = 0.5;

struct MRatio
{
    const char* Name;
    int InputRate;
    int OutputRate;

    int InputFrames() const { return Seconds * InputRate; }
    int OutputFrames() const { return Seconds * OutputRate; }
    int LowerRate() const { return std::min(InputRate, OutputRate); }
    bool Shrinks() const { return OutputRate < InputRate; }
    /** The band each channel sweeps, in Hz. */
    double From(int channel) const { return channel == 0 ? 20.0 : 0.525 * OutputRate; }
    double To(int channel) const { return channel == 0 ? 0.45 * LowerRate() : 0.49 * InputRate; }
};

const MRatio Ratios[] = {
    {"44k1To48k", 44100, 48000},
    {"48kTo44k1", 48000, 44100},
    {"44k1To8192", 44100, 8192},
};

/** The sweep of a channel at time t (seconds), without its fades. */
double Sweep(const MRatio& ratio, int channel, double t)
{
    const double from = ratio.From(channel);
    const double rise = (ratio.To(channel) - from) / Seconds;
    return 0.5 * std::sin(2.0 * M_PI * (from * t + 0.5 * rise * t * t));
}

/** The two sweeps at the input rate, faded in and out, interleaved (channel 1 silent when the length grows). */
const std::vector<float>& Interleaved(const MRatio& ratio)
{
    static std::vector<float> cache[std::size(Ratios)];
    std::vector<float>& samples = cache[&ratio - Ratios];
    if (samples.empty())
    {
        const int frames = ratio.InputFrames();
        samples.resize(static_cast<size_t>(frames) * 2);
        for (int i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / ratio.InputRate;
            const double edge = std::min(1.0, std::min(t, Seconds - t) / Fade);
            const double gain = 0.5 - 0.5 * std::cos(M_PI * edge);
            for (int c = 0; c < 2; ++c)
                samples[2 * static_cast<size_t>(i) + c] =
                    c == 1 && !ratio.Shrinks() ? 0.0f : static_cast<float>(gain * Sweep(ratio, c, t));
        }
    }
    return samples;
}

/** Channel `channel` of an output, as a function of the output frame. */
using MOutput = std::function<float(int channel, int frame)>;

void Report(benchmark::State& state, const MRatio& ratio, const MOutput& output)
{
    const int first = static_cast<int>(Skipped * ratio.OutputRate);
    const int last = ratio.OutputFrames() - first;
    double error = 0.0;
    double alias = 0.0;
    double level = 0.0;
    for (int j = first; j < last; ++j)
    {
        const double exact = Sweep(ratio, 0, static_cast<double>(j) / ratio.OutputRate);
        error += (output(0, j) - exact) * (output(0, j) - exact);
        alias += static_cast<double>(output(1, j)) * output(1, j);
        level += exact * exact;
    }
    state.counters["error_dB"] = 10.0 * std::log10(error / level);
    if (ratio.Shrinks())
        state.counters["alias_dB"] = 10.0 * std::log10(std::max(alias, 1e-300) / level);
    state.counters["out frames/s"] =
        benchmark::Counter(static_cast<double>(ratio.OutputFrames()), benchmark::Counter::kIsIterationInvariantRate);
}

void Ours(benchmark::State& state, const MRatio& ratio, char sinc)
{
    const std::vector<float>& input = Interleaved(ratio);
    const int frames = ratio.InputFrames();
    MAudioBuffer buffer;
    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.Create(2, ratio.InputRate, frames, 0);
        for (int i = 0; i < frames; ++i)
        {
            buffer.Samples[0][i] = input[2 * static_cast<size_t>(i)];
            buffer.Samples[1][i] = input[2 * static_cast<size_t>(i) + 1];
        }
        state.ResumeTiming();
        buffer.ResampleToLength(ratio.OutputFrames(), sinc, 0);
        benchmark::DoNotOptimize(buffer.Samples[1][ratio.OutputFrames() / 2]);
    }
    Report(state, ratio, [&](int channel, int frame) { return buffer.Samples[channel][frame]; });
}

void LibSamplerate(benchmark::State& state, const MRatio& ratio, int converter)
{
    const std::vector<float>& input = Interleaved(ratio);
    std::vector<float> output(static_cast<size_t>(ratio.OutputFrames()) * 2 + 64);
    for (auto _ : state)
    {
        SRC_DATA data{};
        data.data_in = input.data();
        data.data_out = output.data();
        data.input_frames = ratio.InputFrames();
        data.output_frames = static_cast<long>(output.size() / 2);
        data.src_ratio = static_cast<double>(ratio.OutputRate) / ratio.InputRate;
        if (src_simple(&data, converter, 2) != 0)
        {
            state.SkipWithError("libsamplerate failed");
            return;
        }
        benchmark::DoNotOptimize(output[ratio.OutputFrames()]);
    }
    Report(state, ratio, [&](int channel, int frame) { return output[2 * static_cast<size_t>(frame) + channel]; });
}

void Soxr(benchmark::State& state, const MRatio& ratio, unsigned long quality)
{
    const std::vector<float>& input = Interleaved(ratio);
    std::vector<float> output(static_cast<size_t>(ratio.OutputFrames()) * 2 + 64);
    const soxr_quality_spec_t spec = soxr_quality_spec(quality, 0);
    for (auto _ : state)
    {
        size_t done = 0;
        if (soxr_oneshot(ratio.InputRate, ratio.OutputRate, 2, input.data(), ratio.InputFrames(), nullptr,
                         output.data(), output.size() / 2, &done, nullptr, &spec, nullptr) != nullptr)
        {
            state.SkipWithError("soxr failed");
            return;
        }
        benchmark::DoNotOptimize(output[ratio.OutputFrames()]);
    }
    Report(state, ratio, [&](int channel, int frame) { return output[2 * static_cast<size_t>(frame) + channel]; });
}

void Register()
{
    for (const MRatio& ratio : Ratios)
    {
        const std::string prefix = std::string(ratio.Name) + "/";
        const MRatio* r = &ratio;
        auto add = [&](const std::string& name, std::function<void(benchmark::State&)> run) {
            benchmark::RegisterBenchmark((prefix + name).c_str(), std::move(run))->Unit(benchmark::kMillisecond);
        };
        add("Ours/Sinc", [r](benchmark::State& state) { Ours(state, *r, 1); });
        add("Ours/Cubic", [r](benchmark::State& state) { Ours(state, *r, 0); });
        add("LibSamplerate/SincMedium",
            [r](benchmark::State& state) { LibSamplerate(state, *r, SRC_SINC_MEDIUM_QUALITY); });
        add("LibSamplerate/SincBest", [r](benchmark::State& state) { LibSamplerate(state, *r, SRC_SINC_BEST_QUALITY); });
        add("Soxr/MQ", [r](benchmark::State& state) { Soxr(state, *r, SOXR_MQ); });
        add("Soxr/HQ", [r](benchmark::State& state) { Soxr(state, *r, SOXR_HQ); });
        add("Soxr/VHQ", [r](benchmark::State& state) { Soxr(state, *r, SOXR_VHQ); });
    }
}

const bool Registered = (Register(), true);
} // namespace
