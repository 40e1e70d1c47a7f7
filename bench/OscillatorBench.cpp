// The oscillator per cycle of 8192 samples, each row beside its peer in the same run:
//  - RenderNormal at the defaults and with every stage on, through the dispatched kernels and
//    with every dispatcher forced onto the default builds;
//  - RenderHarmonics with 32 and 256 harmonics, against one inverse FFT of 8192 points through
//    MFFT and through FFTW, each with 256 sines and cosines;
//  - the harmonics generator over 255 harmonics;
//  - the analysis of 2 s of a 440 Hz sine at 44.1 kHz;
//  - Gaussian smoothing at radius 32 (the smallest the FFT takes), direct and through the FFT;
//  - saving and loading settings with a custom sample, against bare libFLAC encoding and
//    decoding the same 8192 samples at 24 bits.

#include "audio/MFFT.h"
#include "audio/MSmoothingGauss.h"
#include "instruments/MOscillator.h"
#include "kernel/MDispatch.h"
#include "kernel/MEvent.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayComplex.h"
#include "vector/MArrayExp.h"
#include "vector/MArrayReduce.h"
#include "vector/MArraySinCos.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Times oscillator work on one wavetable cycle and sets each result beside a peer doing comparable
// work. Inputs are built ahead of the timed loop, and outputs go into reused buffers or into
// objects that the loop itself makes when their cost belongs to the measurement. Two things are
// shared by the whole process: the kernel dispatch, which DefaultKernels changes and puts back,
// and the global event queue, which every benchmark that makes an MOscillator runs before it
// returns. Rows may therefore run in any order or be filtered, provided each leaves both as it
// found them.
constexpr int N = MOscillator::TableLength;
constexpr double Pi = 3.14159265358979323846;

/** Every kernel the renders call, back on its dispatcher, so the next call chooses again. */
void ResetKernels()
{
    // A kernel that the renders call but that is absent from this list would keep the build chosen
    // by an earlier row, and the default-kernel rows would then mix builds. Extend the list
    // whenever a render starts using another kernel.
    MArray_Combine_FloatPtr.ResetForTesting();
    MArray_Multiply_FloatPtr.ResetForTesting();
    MArray_MultiplyAdd_FloatPtr.ResetForTesting();
    MArray_MultiplyThenAdd_FloatPtr.ResetForTesting();
    MArray_AddThenMultiply_FloatPtr.ResetForTesting();
    MArray_AddI_FloatPtr.ResetForTesting();
    MArray_Limit_FloatPtr.ResetForTesting();
    MArray_NegI_FloatPtr.ResetForTesting();
    MArray_Sqrt_FloatPtr.ResetForTesting();
    MArray_GetMaxAbs_FloatPtr.ResetForTesting();
    MArray_GetMax_FloatPtr.ResetForTesting();
    MArray_GetRange_FloatPtr.ResetForTesting();
    MArray_ComputeMagnitudes_FloatPtr.ResetForTesting();
    MArray_ComputePhases_FloatPtr.ResetForTesting();
    MArray_SinCos_FloatPtr.ResetForTesting();
    MArray_Pow_FloatPtr.ResetForTesting();
}

/** Runs the kernels of the renders on the default builds while it lives. */
class DefaultKernels
{
public:
    // With `active` false both ends do nothing, so a caller can declare the object unconditionally
    // and let the benchmark's argument decide.
    explicit DefaultKernels(bool active) : Active(active)
    {
        if (!Active)
            return;
        // Forcing the level alone is not enough: a pointer that has already been resolved keeps
        // its build until it is reset.
        MVectorDispatch::ForceLevelForTesting(0);
        ResetKernels();
    }
    ~DefaultKernels()
    {
        if (!Active)
            return;
        // Level -1 lifts the force. The reset is needed again, because pointers resolved during
        // this row would otherwise stay on the default builds for the rows after it.
        MVectorDispatch::ForceLevelForTesting(-1);
        ResetKernels();
    }

private:
    bool Active;
};

void PerCycle(benchmark::State& state)
{
    // The library multiplies the 1 by the iterations, divides by the time and then inverts, which
    // leaves seconds per iteration. For example, 1000 iterations in 0.02 s give 50,000 per second,
    // inverted to 20 microseconds per cycle.
    state.counters["per_cycle"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void EveryStage(MOscillator& oscillator, MOscillator::ParameterSetNormal& set)
{
    // The stages are switched on in two places, the parameter set and the oscillator's own fields,
    // so the render has to receive this same pair.
    set.Shape = 3.4;
    set.EnvelopeDepth = 0.3;
    set.StepDepth = 0.4;
    set.Smoothness = 0.05;
    set.Phase = 0.1;
    set.Skew = 0.3;
    set.FullSkew = -0.2;
    set.Halve = 0.25;
    set.HarmonicAmplitude[0] = 0.5;
    set.HarmonicAmplitude[3] = 0.25;
    set.HarmonicPhase[3] = 0.3;
    set.PostEnable = true;
    set.PostScale = 1.2;
    oscillator.Normal.StepTypes[1] = 11;
    oscillator.Normal.Fundamental = 0.8;
    oscillator.Normal.TransformEnable = true;
    oscillator.Normal.AmplitudeTransformEnable = true;
    oscillator.Normal.CustomSampleLoaded = true;
    // Three whole periods fit the table, so the sample joins up at the wrap: k = N would give
    // sin(6 pi) = 0, the value at k = 0.
    for (int k = 0; k < N; ++k)
        oscillator.Normal.CustomSample[k] = static_cast<float>(std::sin(2 * Pi * 3 * k / N));
    set.CustomSampleDepth = 0.2;
    oscillator.Invert = true;
}

void RenderNormal(benchmark::State& state, bool everyStage, bool defaultKernels)
{
    // Declared first and so destroyed last: the oscillator's construction, the timed renders and
    // the events run at the end all happen before the dispatch is restored.
    DefaultKernels kernels(defaultKernels);
    auto oscillator = std::make_unique<MOscillator>();
    MOscillator::ParameterSetNormal set;
    if (everyStage)
        EveryStage(*oscillator, set);
    std::vector<float> out(N);
    for (auto _ : state)
    {
        oscillator->RenderNormal(out.data(), set, false);
        benchmark::DoNotOptimize(out.data());
    }
    PerCycle(state);
    MEventProcessor::Global.ExecuteEvents();
}

void RenderHarmonics(benchmark::State& state)
{
    auto oscillator = std::make_unique<MOscillator>();
    oscillator->Harmonics.HarmonicsCount = static_cast<int>(state.range(0));
    MOscillator::ParameterSetHarmonics set;
    // All 256 entries are filled whatever the argument is, so the rows for 32 and 256 differ in
    // HarmonicsCount alone. Phases here are fractions of a turn: k = 9 gives 2/7.
    for (int k = 0; k < 256; ++k)
    {
        set.Magnitudes[k] = 1.0f / (k + 1);
        set.Phases[k] = (k % 7) / 7.0f;
    }
    std::vector<float> out(N);
    for (auto _ : state)
    {
        oscillator->RenderHarmonics(out.data(), set, false);
        benchmark::DoNotOptimize(out.data());
    }
    PerCycle(state);
    MEventProcessor::Global.ExecuteEvents();
}

/** 256 phases and magnitudes as the render sets them out. */
struct Spectrum
{
    float Magnitudes[256];
    float Phases[256];
    Spectrum()
    {
        for (int k = 0; k < 256; ++k)
        {
            Magnitudes[k] = 1.0f / (k + 1);
            // The same phase as in RenderHarmonics, turned into radians for std::sin and std::cos:
            // k = 9 gives 2/7 of a turn, about 1.795.
            Phases[k] = (k % 7) / 7.0f * 6.2831855f;
        }
    }
};

void InverseMFFT(benchmark::State& state)
{
    MFFT<float> fft;
    fft.SetSize(N);
    MFFTScratch scratch;
    const Spectrum spectrum;
    std::vector<float> out(N);
    for (auto _ : state)
    {
        // The transform works in place, so the buffer still holds the previous output. Without
        // clearing it, the bins above the 256 harmonics would carry that output into the next
        // transform.
        std::memset(out.data(), 0, sizeof(float) * N);
        for (int k = 0; k < 256; ++k)
        {
            const float power = spectrum.Magnitudes[k] * spectrum.Magnitudes[k];
            // Harmonic k goes to bin k + 1, stored as a real and imaginary pair, and the first
            // pair stays zero. For k = 1 the magnitude 0.5 gives a power of 0.25, written to
            // indices 4 and 5.
            out[2 * k + 2] = power * std::sin(spectrum.Phases[k]);
            out[2 * k + 3] = -power * std::cos(spectrum.Phases[k]);
        }
        fft.InverseReal(out.data(), scratch);
        benchmark::DoNotOptimize(out.data());
    }
    PerCycle(state);
}

void InverseFFTW(benchmark::State& state)
{
    // A real output of N points needs just N / 2 + 1 complex bins, since the other half are their
    // conjugates.
    fftwf_complex* in = fftwf_alloc_complex(N / 2 + 1);
    float* out = fftwf_alloc_real(N);
    // Planning with FFTW_MEASURE runs trial transforms that overwrite both arrays, so it has to
    // come before they are filled, and it stays out of the timing.
    const fftwf_plan plan = fftwf_plan_dft_c2r_1d(N, in, out, FFTW_MEASURE);
    const Spectrum spectrum;
    for (auto _ : state)
    {
        // FFTW's complex-to-real transform may destroy its input, so the whole spectrum is set out
        // again for each run, as the MFFT peer does.
        std::memset(in, 0, sizeof(fftwf_complex) * (N / 2 + 1));
        for (int k = 0; k < 256; ++k)
        {
            const float power = spectrum.Magnitudes[k] * spectrum.Magnitudes[k];
            // The pair (p sin a, -p cos a) comes out of the inverse transform as 2p sin(x + a), a
            // sine that starts at phase a.
            in[k + 1][0] = power * std::sin(spectrum.Phases[k]);
            in[k + 1][1] = -power * std::cos(spectrum.Phases[k]);
        }
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    PerCycle(state);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void Generator(benchmark::State& state)
{
    auto oscillator = std::make_unique<MOscillator>();
    // A fixed seed gives separate runs the same starting point.
    oscillator->Harmonics.Seed = 12345;
    MOscillator::ParameterSetHarmonics set;
    set.Sharpen = 0.3;
    set.Clean = 0.1;
    set.Harmonize = 0.2;
    for (auto _ : state)
    {
        oscillator->HarmonicGenerator(set);
        benchmark::DoNotOptimize(set.Magnitudes);
    }
    MEventProcessor::Global.ExecuteEvents();
}

void Analysis(benchmark::State& state)
{
    auto oscillator = std::make_unique<MOscillator>();
    MAudioBuffer& sample = oscillator->Harmonics.Sample;
    sample.Create(1, 44100, 88200, true);
    // At 44.1 kHz, 88,200 samples last 2 s and hold 880 whole periods of the tone.
    for (int n = 0; n < 88200; ++n)
        sample.Samples[0][n] = static_cast<float>(0.8 * std::sin(2 * Pi * 440 * n / 44100.0));
    for (auto _ : state)
    {
        oscillator->HarmonicGeneratorAnalyzeSample();
        // Puts the mode back, so an iteration does not start from whatever mode the analysis left.
        oscillator->Mode = MOscillatorMode::Normal;
    }
    // Checked once after the loop, so a failed analysis is reported as an error instead of as a
    // time.
    if (!oscillator->Harmonics.SampleAvailable)
        state.SkipWithError("the analysis failed");
    MEventProcessor::Global.ExecuteEvents();
}

void Smoothing(benchmark::State& state, bool viaFFT)
{
    MSmoothingGauss<float> smoother(32);
    std::vector<float> cycle(N);
    // A square wave of 16 blocks of 512 samples: k = 600 falls in block 1 and gives 1. The first
    // block is -1 and the last is +1, so the wrap is an edge to smooth too.
    for (int k = 0; k < N; ++k)
        cycle[k] = (k / 512) % 2 ? 1.0f : -1.0f;
    std::vector<float> out(N);
    for (auto _ : state)
    {
        smoother.ProcessWrapped(out.data(), cycle.data(), N, viaFFT);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["radius"] = smoother.Radius;
    PerCycle(state);
}

void SaveLoadCustomSample(benchmark::State& state)
{
    auto oscillator = std::make_unique<MOscillator>();
    oscillator->Normal.CustomSampleLoaded = true;
    for (int k = 0; k < N; ++k)
        oscillator->Normal.CustomSample[k] = static_cast<float>(0.7 * std::sin(2 * Pi * 5 * k / N));
    oscillator->EditedNormal.CustomSampleDepth = 0.5;
    for (auto _ : state)
    {
        // A new element for each pass, so saving never adds to the tree of the pass before. The
        // flag on MXmlStore sets the direction, and loading reads what saving has just put there.
        MXmlItem element("Oscillator");
        MXmlStore saving(element, true);
        oscillator->Store(saving);
        MXmlStore loading(element, false);
        oscillator->Store(loading);
    }
    MEventProcessor::Global.ExecuteEvents();
}

//==============================================================================
// Bare libFLAC: the same cycle encoded at 24 bits (level 8, verified) and decoded

struct Bytes
{
    std::vector<FLAC__byte> Data;
    // Read's cursor into Data. Write only appends and does not move it.
    size_t Position = 0;
    std::vector<float> Decoded;
};

FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                     uint32_t, void* data)
{
    auto* out = static_cast<Bytes*>(data);
    out->Data.insert(out->Data.end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    auto* in = static_cast<Bytes*>(data);
    // Hands out no more than is left. A stream of 10,000 bytes asked for 8192 at a time gives
    // 8192, then 1808, then 0, and that 0 is what ends the decoding.
    const size_t n = std::min(*bytes, in->Data.size() - in->Position);
    std::memcpy(buffer, in->Data.data() + in->Position, n);
    in->Position += n;
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus Decoded(const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                                       void* data)
{
    auto* out = static_cast<Bytes*>(data);
    // Reads channel 0 alone, as the stream is mono. Dividing by 2^23 maps 24-bit integers to
    // floats: 4194304 becomes 0.5.
    for (uint32_t i = 0; i < frame->header.blocksize; ++i)
        out->Decoded.push_back(buffer[0][i] * (1.0f / 8388608.0f));
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC refuses to initialise a decoder without an error callback, so an empty one is passed.
void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void BareFLAC(benchmark::State& state)
{
    std::vector<FLAC__int32> samples(N);
    // The peak is about 5.87 million, inside the 24-bit limit of 8388607.
    for (int k = 0; k < N; ++k)
        samples[k] = static_cast<FLAC__int32>(std::lround(0.7 * std::sin(2 * Pi * 5 * k / N) * 8388605.0));
    for (auto _ : state)
    {
        // Stream, encoder and decoder are made anew in each iteration, so their set-up and release
        // count in the time.
        Bytes stream;
        FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(encoder, 1);
        FLAC__stream_encoder_set_bits_per_sample(encoder, 24);
        FLAC__stream_encoder_set_sample_rate(encoder, 48000);
        FLAC__stream_encoder_set_compression_level(encoder, 8);
        FLAC__stream_encoder_set_verify(encoder, true);
        // The settings above must come before this call, because libFLAC rejects them once the
        // encoder is initialised. With no seek callback, output arrives strictly in order and
        // Write can simply append.
        FLAC__stream_encoder_init_stream(encoder, Write, nullptr, nullptr, nullptr, &stream);
        const FLAC__int32* channels[1] = {samples.data()};
        FLAC__stream_encoder_process(encoder, channels, N);
        // Flushes the last block through Write, so the data is complete only after this and
        // decoding must not start earlier.
        FLAC__stream_encoder_finish(encoder);
        FLAC__stream_encoder_delete(encoder);

        stream.Decoded.reserve(N);
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        FLAC__stream_decoder_set_md5_checking(decoder, true);
        FLAC__stream_decoder_init_stream(decoder, Read, nullptr, nullptr, nullptr, nullptr, Decoded, nullptr, Error,
                                         &stream);
        // Pulls bytes through Read and pushes samples through Decoded until Read reports the end.
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
        benchmark::DoNotOptimize(stream.Decoded.data());
    }
}
} // namespace

// The two values are everyStage and defaultKernels. Compare rows that share the first value to see
// what the dispatched kernels gain.
BENCHMARK_CAPTURE(RenderNormal, Default_Dispatched, false, false);
BENCHMARK_CAPTURE(RenderNormal, Default_DefaultKernels, false, true);
BENCHMARK_CAPTURE(RenderNormal, EveryStage_Dispatched, true, false);
BENCHMARK_CAPTURE(RenderNormal, EveryStage_DefaultKernels, true, true);
BENCHMARK(RenderHarmonics)->Arg(32)->Arg(256);
BENCHMARK(InverseMFFT);
BENCHMARK(InverseFFTW);
BENCHMARK(Generator);
BENCHMARK(Analysis)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Smoothing, Direct, false);
BENCHMARK_CAPTURE(Smoothing, FFT, true);
BENCHMARK(SaveLoadCustomSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareFLAC)->Unit(benchmark::kMicrosecond);
