#include "audio/MSmoothingGauss.h"

#include "audio/MAnalysisLists_p.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayComplex.h"
#include "vector/MArrayExp.h"
#include "vector/MArrayReduce.h"

#include <cmath>
#include <cstring>

namespace
{
/**
 * Smoothing through the FFT pays off from this radius on: for one 8192-sample cycle (working
 * length 16384) both paths cost the same at r = 31 and 32, and the FFT path stays level while
 * the direct one's 2r + 1 passes keep growing with r.
 */
constexpr int FFTRadius = 32;

int NextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value)
        power <<= 1;
    return power;
}
} // namespace

MSmoothingGauss<float>::MSmoothingGauss(int width) { Initialize(width, 0.0); }

MSmoothingGauss<float>::~MSmoothingGauss() = default;

void MSmoothingGauss<float>::Initialize(double width, double flatness)
{
    if (std::fabs(width - Width) < 1e-10 && std::fabs(flatness - Flatness) < 1e-10)
        return;
    Width = width;
    Flatness = flatness;
    const double ceiling = std::ceil(width);
    Radius = ceiling > 0 ? static_cast<int>(ceiling) : 0;
    if (Radius <= 0)
        return;

    const int r = Radius;
    MAnalysisLists::Resize(Kernel, 2 * r + 1);
    PreparedFftSize = 0;
    float* kernel = Kernel.Items;
    kernel[r] = 1.0f;
    for (int j = 1; j <= r; ++j)
    {
        const double u = 2.0 * j / width;
        kernel[r - j] = static_cast<float>(-(u * u));
    }
    MArray_Exp_FloatPtr(kernel, kernel, r);
    if (std::fabs(flatness) >= 1e-10)
        MArray_MultiplyThenAdd_FloatPtr(kernel, kernel, r, static_cast<float>(1.0 - flatness),
                                        static_cast<float>(flatness));
    const float sides = static_cast<float>(MArray_GetSumDouble_FloatPtr(kernel, r));
    MArray_Reverse_FloatPtr(kernel + r + 1, kernel, r);
    KernelSum = 2.0 * sides + 1.0;
    MArray_Multiply_FloatPtr(kernel, kernel, 2 * r + 1, static_cast<float>(1.0 / KernelSum));
}

int MSmoothingGauss<float>::InitializeFFT(int length, bool useFFT)
{
    int n = 2 * Radius + length;
    if (useFFT && n >= 3)
        n = NextPowerOfTwo(n);
    MAnalysisLists::Grow(Temp, n);
    if (useFFT && n != PreparedFftSize)
    {
        MAnalysisLists::Resize(KernelSpectrum, n);
        const int taps = 2 * Radius + 1;
        std::memcpy(KernelSpectrum.Items, Kernel.Items, sizeof(float) * static_cast<std::size_t>(taps));
        std::memset(KernelSpectrum.Items + taps, 0, sizeof(float) * static_cast<std::size_t>(n - taps));
        FFT.SetSize(n);
        FFT.ForwardReal(KernelSpectrum.Items);
        PreparedFftSize = n;
    }
    return n;
}

void MSmoothingGauss<float>::ProcessWrapped(float* dst, const float* src, int count, bool allowFFT)
{
    if (count < 1)
        return;
    if (Radius <= 1)
    {
        if (dst != src)
            std::memcpy(dst, src, sizeof(float) * static_cast<std::size_t>(count));
        return;
    }
    const bool useFFT = allowFFT && Radius >= FFTRadius;
    const int n = InitializeFFT(count, useFFT);
    ProcessWrapped_InitTemp(src, Temp.Items, count, n);
    if (useFFT)
        ProcessWrapped_FFT(dst, Temp.Items, count, n);
    else
        ProcessWrapped_Direct(dst, Temp.Items, count);
}

void MSmoothingGauss<float>::ProcessWrapped_InitTemp(const float* src, float* temp, int count, int n)
{
    // temp[i] = src[(i − r) mod count]: the last r samples, the period, then the period again
    // from its start for as long as n asks (also when r exceeds the period).
    int source = (count - Radius % count) % count;
    for (int i = 0; i < n;)
    {
        const int run = (count - source) < (n - i) ? count - source : n - i;
        std::memcpy(temp + i, src + source, sizeof(float) * static_cast<std::size_t>(run));
        i += run;
        source = 0;
    }
}

void MSmoothingGauss<float>::ProcessWrapped_Direct(float* dst, const float* temp, int count)
{
    const float* kernel = Kernel.Items;
    MArray_Multiply_FloatPtr(dst, temp, count, kernel[0]);
    for (int j = 1; j <= 2 * Radius; ++j)
        MArray_MultiplyAdd_FloatPtr(dst, temp + j, count, kernel[j]);
}

void MSmoothingGauss<float>::ProcessWrapped_FFT(float* dst, float* temp, int count, int n)
{
    // The kernel spectrum belongs to the kernel placed at index 0, so the circular convolution
    // at index 2r + i is the direct sum for output sample i.
    const float* spectrum = KernelSpectrum.Items;
    FFT.ForwardReal(temp);
    temp[0] *= spectrum[0];
    temp[1] *= spectrum[1];
    MArray_MultiplyArraysComplex_FloatPtr(temp + 2, temp + 2, spectrum + 2, n / 2 - 1);
    FFT.InverseReal(temp);
    std::memcpy(dst, temp + 2 * Radius, sizeof(float) * static_cast<std::size_t>(count));
}
