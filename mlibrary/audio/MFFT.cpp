#include "audio/MFFT.h"

#include "audio/MFFTKernels.h"
#include "kernel/MException.h"
#include "kernel/MSharedLibrary.h"

#include <kiss_fft.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>

// The real transform of N points runs as one complex transform of N/2 points over the signal
// read as N/2 complex values z[n] = x[2n] + i·x[2n+1], followed by a split step that separates
// the spectra of the even and the odd samples and combines them with the twiddles
// W^k = e^(−2πik/N). From 64 points on, the vectorised kernels of audio/MFFTKernels.h do all of
// it; below, where their registers would not fill, kissfft's complex transform runs and the
// split step is the plain loop here. Both read only the setup, so one setup serves every
// thread; the complex values live in the caller's scratch. (kissfft's own real transform keeps
// its work area inside the configuration and could not be shared.)

//==============================================================================
// The kissfft functions of the transforms below 64 points. The library is opened at the first
// such setup, so that a run that transforms nothing does not load it.
//==============================================================================

#define KESTOWE_KISSFFT_FUNCTIONS(X)                                                                                                        \
    X(kiss_, fft)                                                                                                                           \
    X(kiss_, fft_alloc)

namespace MKissFFT
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_KISSFFT_FUNCTIONS, KESTOWE_SONAME_KISSFFT)
} // namespace MKissFFT

//==============================================================================
// Scratch
//==============================================================================

float* MFFTScratch::Get(int count)
{
    // The kernels read and write whole vectors: on a 64-byte boundary, none of them straddles
    // two cache lines (on the allocator's 16-byte one, every other would).
    constexpr std::size_t alignFloats = 64 / sizeof(float);
    if (Capacity < count)
    {
        Data = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(count) + alignFloats - 1);
        Capacity = count;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(Data.get());
    return Data.get() + (64 - address % 64) % 64 / sizeof(float);
}

void MFFTScratch::Release() noexcept
{
    Data.reset();
    Capacity = 0;
}

//==============================================================================
// Setup
//==============================================================================

namespace
{
struct MKissConfigDeleter
{
    void operator()(kiss_fft_state* configuration) const noexcept { kiss_fft_free(configuration); }
};
using MKissConfig = std::unique_ptr<kiss_fft_state, MKissConfigDeleter>;

MKissConfig AllocateKiss(int points, bool inverse)
{
    kiss_fft_cfg configuration = MKissFFT::fft_alloc(points, inverse ? 1 : 0, nullptr, nullptr);
    if (configuration == nullptr)
        throw MException::General("Out of memory.");
    return MKissConfig(configuration);
}

bool IsPowerOfTwo(int value) noexcept { return value >= 2 && (value & (value - 1)) == 0; }

/** The longest transform: its scratch, 2 × N floats and a little more, stays within an int. */
constexpr int MaxSize = 1 << 28;

/** The smallest length the vectorised kernels take (their complex transform needs 32 points). */
constexpr int KernelSize = 64;

/** Writes w^p, w^2p, w^3p (w = e^(−2πi/length)) as six values at to[0], to[step] … to[5 step]. */
void PutButterflyTwiddles(float* to, std::size_t step, int p, int length)
{
    for (int power = 1; power <= 3; ++power)
    {
        const double phase = -2.0 * M_PI * power * p / length;
        to[(2 * power - 2) * step] = static_cast<float>(std::cos(phase));
        to[(2 * power - 1) * step] = static_cast<float>(std::sin(phase));
    }
}

/** The kernels' tables for a complex transform of `points` points, their values in storage. */
MFFTTables MakeKernelTables(std::unique_ptr<float[]>& storage, int points)
{
    // The layouts are those MFFTTables describes, all in double precision.
    const std::size_t quarter = static_cast<std::size_t>(points) / 4;
    std::size_t passValues = 0;
    for (int length = points / 4; length >= 4; length /= 4)
        passValues += 6 * static_cast<std::size_t>(length / 4);
    storage = std::make_unique<float[]>(12 * quarter + passValues + 2 * static_cast<std::size_t>(points));
    float* first = storage.get();
    float* second = first + 6 * quarter;
    float* passes = second + 6 * quarter;
    float* split = passes + passValues;

    for (std::size_t p = 0; p < quarter; ++p)
    {
        PutButterflyTwiddles(first + p, quarter, static_cast<int>(p), points);
        PutButterflyTwiddles(second + p, quarter, static_cast<int>(p / 4), points / 4);
    }
    float* pass = passes;
    for (int length = points / 4; length >= 4; length /= 4)
        for (int p = 0; p < length / 4; ++p, pass += 6)
            PutButterflyTwiddles(pass, 1, p, length);
    for (int k = 0; k < points; ++k)
    {
        const double phase = -2.0 * M_PI * k / (2 * points);
        split[k] = static_cast<float>(std::cos(phase));
        split[points + k] = static_cast<float>(std::sin(phase));
    }
    return {first, second, passes, split};
}
} // namespace

struct MFFT<float>::Setup
{
    MKissConfig Forward;
    MKissConfig Inverse;
    /**
     * Below KernelSize points: W^k = e^(−2πik/N) for k < N/2, interleaved (cos, −sin), computed
     * in double precision.
     */
    std::unique_ptr<float[]> Twiddles;
    /** The kernels' tables (from KernelSize points on), pointing into KernelTwiddles. */
    MFFTTables Kernel;
    std::unique_ptr<float[]> KernelTwiddles;
};

//==============================================================================
// MFFT<float>
//==============================================================================

MFFT<float>::MFFT() noexcept = default;

MFFT<float>::~MFFT() = default;

std::shared_ptr<const MFFT<float>::Setup> MFFT<float>::MakeSetup(int size)
{
    auto tables = std::make_shared<Setup>();
    const int half = size / 2;
    if (size < KernelSize)
    {
        tables->Forward = AllocateKiss(half, false);
        tables->Inverse = AllocateKiss(half, true);
        tables->Twiddles = std::make_unique<float[]>(static_cast<std::size_t>(size));
        for (int k = 0; k < half; ++k)
        {
            const double phase = -2.0 * M_PI * k / size;
            tables->Twiddles[2 * k] = static_cast<float>(std::cos(phase));
            tables->Twiddles[2 * k + 1] = static_cast<float>(std::sin(phase));
        }
    }
    else
        tables->Kernel = MakeKernelTables(tables->KernelTwiddles, half);
    return tables;
}

std::shared_ptr<const MFFT<float>::Setup> MFFT<float>::GetSetup(int size)
{
    // The setups of the lengths an audio analysis uses are made once per process and shared:
    // an analysis that makes its transforms anew (a pitch detector per sample, say) would
    // otherwise spend more on the tables than on the transforms. Together they take under 2 MB;
    // longer setups are made for each object and go with it.
    constexpr int SharedLog2Size = 16;
    if (size > (1 << SharedLog2Size))
        return MakeSetup(size);
    struct Shared
    {
        std::mutex Lock;
        std::shared_ptr<const Setup> Setups[SharedLog2Size + 1];
    };
    // Never destroyed, so that an MFFT set up in another static's destructor still finds it.
    static Shared* const shared = new Shared();
    int log2 = 0;
    while ((1 << log2) < size)
        ++log2;
    std::lock_guard<std::mutex> locker(shared->Lock);
    std::shared_ptr<const Setup>& setup = shared->Setups[log2];
    if (!setup)
        setup = MakeSetup(size);
    return setup;
}

void MFFT<float>::SetSize(int size)
{
    if (size == Size && Tables)
        return;
    if (!IsPowerOfTwo(size) || size > MaxSize)
        throw MException::InvalidArgument("The FFT length must be a power of two from 2 to 268435456.");

    Tables = GetSetup(size);
    OwnScratch.Release();
    Size = size;
    Log2Size = 0;
    for (int value = size; value > 1; value >>= 1)
        ++Log2Size;
    InvSize = static_cast<float>(1.0 / size);
}

void MFFT<float>::Clear() noexcept
{
    Tables.reset();
    OwnScratch.Release();
    Size = 0;
    Log2Size = 0;
    InvSize = 0.0f;
}

void MFFT<float>::ForwardReal(float* data) { ForwardReal(data, OwnScratch); }

void MFFT<float>::InverseReal(float* data) { InverseReal(data, OwnScratch); }

void MFFT<float>::ForwardReal(float* data, MFFTScratch& scratch) const
{
    if (!Tables)
        return;
    const int half = Size / 2;
    if (Size >= KernelSize)
    {
        MFFTForwardRealPtr(data, scratch.Get(MFFTScratchFloats(half)), &Tables->Kernel, half);
        return;
    }
    auto* z = reinterpret_cast<kiss_fft_cpx*>(scratch.Get(Size));
    MKissFFT::fft(Tables->Forward.get(), reinterpret_cast<const kiss_fft_cpx*>(data), z);

    // With A = Z[k] and B = conj(Z[N/2 − k]): the even samples' spectrum is (A + B)/2, the odd
    // samples' (A − B)/(2i), and X[k] = even + W^k · odd.
    data[0] = z[0].r + z[0].i;
    data[1] = z[0].r - z[0].i;
    const float* twiddles = Tables->Twiddles.get();
    for (int k = 1; k < half; ++k)
    {
        const kiss_fft_cpx a = z[k];
        const kiss_fft_cpx b = {z[half - k].r, -z[half - k].i};
        const float evenRe = 0.5f * (a.r + b.r);
        const float evenIm = 0.5f * (a.i + b.i);
        const float oddRe = 0.5f * (a.i - b.i);
        const float oddIm = -0.5f * (a.r - b.r);
        const float wRe = twiddles[2 * k];
        const float wIm = twiddles[2 * k + 1];
        data[2 * k] = evenRe + (wRe * oddRe - wIm * oddIm);
        data[2 * k + 1] = evenIm + (wRe * oddIm + wIm * oddRe);
    }
}

void MFFT<float>::InverseReal(float* data, MFFTScratch& scratch) const
{
    if (!Tables)
        return;
    const float product = InverseScale * (NormalizeInverse ? InvSize : 1.0f);
    // The scale is folded into the split step; a factor within 1e-10 of 1 is left out.
    const float scale = std::fabs(product - 1.0f) < 1e-10f ? 1.0f : product;

    const int half = Size / 2;
    if (Size >= KernelSize)
    {
        MFFTInverseRealPtr(data, scratch.Get(MFFTScratchFloats(half)), &Tables->Kernel, scale, half);
        return;
    }
    auto* z = reinterpret_cast<kiss_fft_cpx*>(scratch.Get(Size));
    // Z[k] = 2·even + 2i·odd with even = (X[k] + conj(X[N/2 − k]))/2 and odd = (X[k] −
    // conj(X[N/2 − k]))·W^−k/2: kissfft's unnormalised inverse of N/2 points then gives N times
    // the signal, as the packed layout's inverse is defined.
    z[0].r = scale * (data[0] + data[1]);
    z[0].i = scale * (data[0] - data[1]);
    const float* twiddles = Tables->Twiddles.get();
    for (int k = 1; k < half; ++k)
    {
        const float aRe = data[2 * k];
        const float aIm = data[2 * k + 1];
        const float bRe = data[2 * (half - k)];
        const float bIm = -data[2 * (half - k) + 1];
        const float evenRe = aRe + bRe;
        const float evenIm = aIm + bIm;
        const float dRe = aRe - bRe;
        const float dIm = aIm - bIm;
        // odd = d · conj(W^k)
        const float wRe = twiddles[2 * k];
        const float wIm = twiddles[2 * k + 1];
        const float oddRe = dRe * wRe + dIm * wIm;
        const float oddIm = dIm * wRe - dRe * wIm;
        z[k].r = scale * (evenRe - oddIm);
        z[k].i = scale * (evenIm + oddRe);
    }
    MKissFFT::fft(Tables->Inverse.get(), z, reinterpret_cast<kiss_fft_cpx*>(data));
}
