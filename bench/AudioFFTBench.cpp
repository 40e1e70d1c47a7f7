// The audio library's real FFT (its vectorised kernels, in the packed layout) against FFTW's
// single-precision real transform (plan measured once, then executed on the same buffer),
// forward transforms of 1024, 8192 and 65536 points, ours also with the kernels' default build
// (KestoweDefaultBuild). The counter "per_point" is the time per point; the ratio of the rows
// is the figure. Before timing, our spectrum is checked against FFTW's: a relative error norm
// above 1e-6 stops the row with an error.
//
// Gaussian smoothing of one 8192-sample cycle (the oscillator's case, working length 16384)
// direct and through the FFT at radii around their crossing, which sets the radius from which
// MSmoothingGauss takes the FFT. Each row first checks that both paths agree within 2e-6.

#include "audio/MFFT.h"
#include "audio/MFFTKernels.h"
#include "audio/MSmoothingGauss.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<float> Signal(int size)
{
    std::mt19937 generator(0xFF7u + static_cast<unsigned>(size));
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> values(static_cast<std::size_t>(size));
    for (float& value : values)
        value = distribution(generator);
    return values;
}

void PerPoint(benchmark::State& state, int size)
{
    state.counters["per_point"] =
        benchmark::Counter(size, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** The relative error norm of packed spectrum against FFTW's transform of signal. */
double ErrorAgainstFFTW(const std::vector<float>& signal, const std::vector<float>& packed)
{
    const int size = static_cast<int>(signal.size());
    float* in = fftwf_alloc_real(static_cast<std::size_t>(size));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1));
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    std::copy(signal.begin(), signal.end(), in);
    fftwf_execute(plan);
    double difference = 0, norm = 0;
    auto add = [&](float value, float expected) {
        difference += (double(value) - expected) * (double(value) - expected);
        norm += double(expected) * expected;
    };
    add(packed[0], out[0][0]);
    add(packed[1], out[size / 2][0]);
    for (int k = 1; k < size / 2; ++k)
    {
        add(packed[2 * k], out[k][0]);
        add(packed[2 * k + 1], out[k][1]);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    return std::sqrt(difference / norm);
}

void Kestowe(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const std::vector<float> signal = Signal(size);
    std::vector<float> data = signal;
    MFFT<float> fft;
    fft.SetSize(size);
    fft.ForwardReal(data.data());
    const double error = ErrorAgainstFFTW(signal, data);
    if (!(error <= 1e-6))
    {
        state.SkipWithError("the spectrum differs from FFTW's");
        return;
    }
    state.counters["error"] = error;
    for (auto _ : state)
    {
        // Both rows copy the signal in first (this transform works in place), so they compare alike.
        data = signal;
        fft.ForwardReal(data.data());
        benchmark::DoNotOptimize(data.data());
    }
    PerPoint(state, size);
}

/** The kernels' pointers back on their dispatchers, so the next call chooses again. */
void ResetFFTKernels()
{
    MFFTForwardRealPtr.ResetForTesting();
    MFFTInverseRealPtr.ResetForTesting();
}

void KestoweDefaultBuild(benchmark::State& state)
{
    MVectorDispatch::ForceLevelForTesting(0);
    ResetFFTKernels();
    Kestowe(state);
    MVectorDispatch::ForceLevelForTesting(-1);
    ResetFFTKernels();
}

void FFTW(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const std::vector<float> signal = Signal(size);
    float* in = fftwf_alloc_real(static_cast<std::size_t>(size));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1));
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_MEASURE);
    for (auto _ : state)
    {
        std::copy(signal.begin(), signal.end(), in);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    PerPoint(state, size);
}

constexpr int CycleLength = 8192;

/** One cycle smoothed at the radius, directly or through the FFT, as ProcessWrapped does. */
void Smooth(MSmoothingGauss<float>& smoother, const std::vector<float>& cycle, std::vector<float>& out, bool viaFFT)
{
    const int n = smoother.InitializeFFT(CycleLength, viaFFT);
    smoother.ProcessWrapped_InitTemp(cycle.data(), smoother.Temp.Items, CycleLength, n);
    if (viaFFT)
        smoother.ProcessWrapped_FFT(out.data(), smoother.Temp.Items, CycleLength, n);
    else
        smoother.ProcessWrapped_Direct(out.data(), smoother.Temp.Items, CycleLength);
}

void Smoothing(benchmark::State& state, bool viaFFT)
{
    MSmoothingGauss<float> smoother(static_cast<int>(state.range(0)));
    const std::vector<float> cycle = Signal(CycleLength);
    std::vector<float> out(CycleLength), other(CycleLength);
    Smooth(smoother, cycle, out, viaFFT);
    Smooth(smoother, cycle, other, !viaFFT);
    for (int i = 0; i < CycleLength; ++i)
        if (!(std::fabs(out[i] - other[i]) <= 2e-6f))
        {
            state.SkipWithError("the two paths differ");
            return;
        }
    for (auto _ : state)
    {
        Smooth(smoother, cycle, out, viaFFT);
        benchmark::DoNotOptimize(out.data());
    }
}

void SmoothingDirect(benchmark::State& state) { Smoothing(state, false); }

void SmoothingFFT(benchmark::State& state) { Smoothing(state, true); }
} // namespace

BENCHMARK(SmoothingDirect)->Arg(24)->Arg(28)->Arg(30)->Arg(31)->Arg(32)->Arg(34)->Arg(40);
BENCHMARK(SmoothingFFT)->Arg(24)->Arg(28)->Arg(30)->Arg(31)->Arg(32)->Arg(34)->Arg(40);
BENCHMARK(Kestowe)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(KestoweDefaultBuild)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(FFTW)->Arg(1024)->Arg(8192)->Arg(65536);
