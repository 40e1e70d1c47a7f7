// The oscillator's wavetable reads and waveform transforms: time per sample of the default
// (4-lane) and the AVX2 (8-lane) builds over 4096 samples of an 8192-sample wavetable, linear
// and cubic. The counter "per_sample" is the time per sample.

#include "audio/MOscillatorReads.h"
#include "audio/MOscillatorTransforms.h"
#include "kernel/MSystemInfo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Compares the two builds of each oscillator kernel by calling them through plain function
// pointers, so the build named in a row is the one that runs, whatever the dispatcher would
// choose. Macros at the end register both builds with the runner that fits the kernel's signature.
// The runner turns away eight-lane builds that the processor cannot execute, makes a Fixture
// outside the timing, and reports the time per sample.
constexpr int Samples = 4096;
constexpr int Length = MOscillatorInterpolator::TableLength;

struct Fixture
{
    // Three guard samples surround the cycle: one before it and two after.
    std::vector<float> Storage = std::vector<float>(Length + 3);
    MOscillatorInterpolator Interpolator;
    std::vector<float> Positions = std::vector<float>(Samples);
    std::vector<float> Params = std::vector<float>(Samples);
    std::vector<float> Out = std::vector<float>(Samples);

    Fixture()
    {
        // Entry 0 of the cycle sits at Storage[1], which makes w[-1] a valid element.
        float* w = Storage.data() + 1;
        for (int i = 0; i < Length; ++i)
            w[i] = static_cast<float>(std::sin(2 * M_PI * i / Length) + 0.3 * std::sin(6 * M_PI * i / Length));
        // The guards continue the cycle across its ends: for 8192 samples, w[-1] = w[8191],
        // w[8192] = w[0] and w[8193] = w[1]. A read of neighbours from one before to two after
        // thus needs no wrap.
        w[-1] = w[Length - 1];
        w[Length] = w[0];
        w[Length + 1] = w[1];
        // Points into this object's own Storage. A copied Fixture would still point at the
        // original's samples, and resizing Storage would leave the pointer dangling.
        Interpolator.Table = w;
        // The fixed seed gives both builds the same parameters, so their times compare like with
        // like.
        std::mt19937 generator(0x05C);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < Samples; ++i)
        {
            // Rises evenly from 0 to 4095/4096, so a position never reaches 1.
            Positions[i] = static_cast<float>(i) / Samples;
            Params[i] = unit(generator);
        }
    }
};

bool EightLanes() { return MSystemInformationBase::GetInstructionSet() >= 8; }

void PerSample(benchmark::State& state)
{
    // Samples times iterations over time, inverted: 4096 samples in 2.048 microseconds show as 0.5
    // ns.
    state.counters["per_sample"] =
        benchmark::Counter(Samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

using Transform = void (*)(const MOscillatorInterpolator&, float*, const float*, const float*, int, int, char);
using ReadByPositions = void (*)(const MOscillatorInterpolator&, float*, const float*, int);
using ReadRamp = double (*)(const MOscillatorInterpolator&, float*, double, double, int);

void RunTransform(benchmark::State& state, Transform transform, bool eightLanes)
{
    if (eightLanes && !EightLanes())
    {
        // SkipWithError only marks the row and does not leave the function, so the return is what
        // keeps the unsupported instructions from running.
        state.SkipWithError("processor lacks AVX2 or FMA");
        return;
    }
    Fixture fixture;
    // The registered argument, 0 or 1, picks the linear or the cubic read inside the same
    // transform.
    const char cubic = static_cast<char>(state.range(0));
    for (auto _ : state)
    {
        transform(fixture.Interpolator, fixture.Out.data(), fixture.Positions.data(), fixture.Params.data(), 0, Samples,
                  cubic);
        benchmark::DoNotOptimize(fixture.Out.data());
    }
    PerSample(state);
}

void RunRead(benchmark::State& state, ReadByPositions read, bool eightLanes)
{
    if (eightLanes && !EightLanes())
    {
        state.SkipWithError("processor lacks AVX2 or FMA");
        return;
    }
    Fixture fixture;
    for (auto _ : state)
    {
        read(fixture.Interpolator, fixture.Out.data(), fixture.Positions.data(), Samples);
        benchmark::DoNotOptimize(fixture.Out.data());
    }
    PerSample(state);
}

void RunRamp(benchmark::State& state, ReadRamp read, bool eightLanes)
{
    if (eightLanes && !EightLanes())
    {
        state.SkipWithError("processor lacks AVX2 or FMA");
        return;
    }
    Fixture fixture;
    for (auto _ : state)
    {
        // The step of 0.00731 over 4096 samples advances the position by about 29.9, so the ramp
        // passes the end of the cycle many times. The returned double is kept as well as the
        // buffer, so neither result can be optimised away.
        benchmark::DoNotOptimize(read(fixture.Interpolator, fixture.Out.data(), 0.1, 0.00731, Samples));
        benchmark::DoNotOptimize(fixture.Out.data());
    }
    PerSample(state);
}

void RunPositions(benchmark::State& state, double (*generate)(float*, double, double, int), bool eightLanes)
{
    if (eightLanes && !EightLanes())
    {
        state.SkipWithError("processor lacks AVX2 or FMA");
        return;
    }
    Fixture fixture;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(generate(fixture.Out.data(), 0.1, 0.00731, Samples));
        benchmark::DoNotOptimize(fixture.Out.data());
    }
    PerSample(state);
}
} // namespace

// Pastes the suffixes onto Name to form both the row's label and the function's address. The final
// flag must be true for the AVX2 build, or the processor check is skipped.
#define OSC_BENCH_READ(Name, Runner)                                                                \
    BENCHMARK_CAPTURE(Runner, Name##_Default, &Name##_Default, false);                              \
    BENCHMARK_CAPTURE(Runner, Name##_AVX2, &Name##_AVX2, true);

// The ByIndices kernels take an array of positions and so use RunRead; the others take a start and
// a step.
OSC_BENCH_READ(MOsc_GetFrom01ByIndices, RunRead)
OSC_BENCH_READ(MOsc_GetFrom01CubicByIndices, RunRead)
OSC_BENCH_READ(MOsc_GetFrom01, RunRamp)
OSC_BENCH_READ(MOsc_GetFrom01Cubic, RunRamp)
OSC_BENCH_READ(MOsc_GeneratePositions, RunPositions)

// Argument: 0 linear read, 1 cubic read.
#define OSC_BENCH_TRANSFORM(Result, Name, Parameters, Arguments)                                    \
    BENCHMARK_CAPTURE(RunTransform, Name##_Default, &Name##_Default, false)->Arg(0)->Arg(1);        \
    BENCHMARK_CAPTURE(RunTransform, Name##_AVX2, &Name##_AVX2, true)->Arg(0)->Arg(1);

MOSC_TRANSFORM_OPERATIONS(OSC_BENCH_TRANSFORM)
