// The FFT kernels, written once and compiled by MFFTKernels.cpp (default build) and
// MFFTKernels_avx2.cpp (kernel/MDispatchVariant.h). Everything but the suffixed builds stays in
// an anonymous namespace and calls only builtins, so no code compiled with AVX options can be
// shared with the default build. The registers are the compiler's vector types: four floats
// in the default build, eight in the AVX2 build.

#include "kernel/MDispatchVariant.h"

#include "audio/MFFTKernels.h"

namespace
{
// Lane orders for __builtin_shufflevector, which both GCC and Clang know (GCC's own
// __builtin_shuffle is unknown to Clang, which builds the fuzz targets).
#if MDISPATCH_EIGHT_LANES
constexpr int Lanes = 8;
typedef float MLanes __attribute__((vector_size(32)));
#define M_INTERLEAVE_LOW 0, 8, 1, 9, 2, 10, 3, 11
#define M_INTERLEAVE_HIGH 4, 12, 5, 13, 6, 14, 7, 15
#define M_EVEN_LANES 0, 2, 4, 6, 8, 10, 12, 14
#define M_ODD_LANES 1, 3, 5, 7, 9, 11, 13, 15
#define M_REVERSED 7, 6, 5, 4, 3, 2, 1, 0
#else
constexpr int Lanes = 4;
typedef float MLanes __attribute__((vector_size(16)));
#define M_INTERLEAVE_LOW 0, 4, 1, 5
#define M_INTERLEAVE_HIGH 2, 6, 3, 7
#define M_EVEN_LANES 0, 2, 4, 6
#define M_ODD_LANES 1, 3, 5, 7
#define M_REVERSED 3, 2, 1, 0
#endif

[[gnu::always_inline]] inline MLanes Load(const float* from) noexcept
{
    MLanes lanes;
    __builtin_memcpy(&lanes, from, sizeof(lanes));
    return lanes;
}

[[gnu::always_inline]] inline void Store(float* to, MLanes lanes) noexcept
{
    __builtin_memcpy(to, &lanes, sizeof(lanes));
}

[[gnu::always_inline]] inline MLanes Splat(float value) noexcept
{
    return MLanes{} + value;
}

/** The lanes in reverse order. */
[[gnu::always_inline]] inline MLanes Reverse(MLanes lanes) noexcept
{
    return __builtin_shufflevector(lanes, lanes, M_REVERSED);
}

/** Stores a and b interleaved: to[2i] = a[i], to[2i + 1] = b[i]. */
[[gnu::always_inline]] inline void StoreInterleaved(float* to, MLanes a, MLanes b) noexcept
{
    Store(to, __builtin_shufflevector(a, b, M_INTERLEAVE_LOW));
    Store(to + Lanes, __builtin_shufflevector(a, b, M_INTERLEAVE_HIGH));
}

/** Loads 2 × Lanes interleaved floats into their even and odd ones. */
[[gnu::always_inline]] inline void LoadDeinterleaved(const float* from, MLanes& even, MLanes& odd) noexcept
{
    const MLanes first = Load(from);
    const MLanes second = Load(from + Lanes);
    even = __builtin_shufflevector(first, second, M_EVEN_LANES);
    odd = __builtin_shufflevector(first, second, M_ODD_LANES);
}

/** A complex vector: real and imaginary lanes. */
struct MComplexLanes
{
    MLanes Re, Im;
};

[[gnu::always_inline]] inline MComplexLanes LoadComplex(const float* re, const float* im, int at) noexcept
{
    return {Load(re + at), Load(im + at)};
}

[[gnu::always_inline]] inline void StoreComplex(float* re, float* im, int at, MComplexLanes value) noexcept
{
    Store(re + at, value.Re);
    Store(im + at, value.Im);
}

[[gnu::always_inline]] inline MComplexLanes Multiply(MComplexLanes a, MLanes wRe, MLanes wIm) noexcept
{
    return {a.Re * wRe - a.Im * wIm, a.Re * wIm + a.Im * wRe};
}

/** The twiddles of one butterfly (or one lane of butterflies). */
struct MTwiddleLanes
{
    MLanes Re1, Im1, Re2, Im2, Re3, Im3;
};

/** Twiddles from six arrays of `stride` floats each, at index at. */
[[gnu::always_inline]] inline MTwiddleLanes LoadTwiddles(const float* table, int stride, int at) noexcept
{
    return {Load(table + at), Load(table + stride + at), Load(table + 2 * stride + at),
            Load(table + 3 * stride + at), Load(table + 4 * stride + at), Load(table + 5 * stride + at)};
}

/** The radix-4 butterfly of the forward transform (kernel e^(−2πi…)): outputs 0 to 3. */
[[gnu::always_inline]] inline void Butterfly(MComplexLanes a, MComplexLanes b, MComplexLanes c, MComplexLanes d,
                                             const MTwiddleLanes& w, MComplexLanes out[4]) noexcept
{
    const MLanes sumAcRe = a.Re + c.Re, sumAcIm = a.Im + c.Im;
    const MLanes diffAcRe = a.Re - c.Re, diffAcIm = a.Im - c.Im;
    const MLanes sumBdRe = b.Re + d.Re, sumBdIm = b.Im + d.Im;
    const MLanes diffBdRe = b.Re - d.Re, diffBdIm = b.Im - d.Im;
    out[0] = {sumAcRe + sumBdRe, sumAcIm + sumBdIm};
    // (a − c) ∓ i(b − d), then the twiddles.
    out[1] = Multiply({diffAcRe + diffBdIm, diffAcIm - diffBdRe}, w.Re1, w.Im1);
    out[2] = Multiply({sumAcRe - sumBdRe, sumAcIm - sumBdIm}, w.Re2, w.Im2);
    out[3] = Multiply({diffAcRe - diffBdIm, diffAcIm + diffBdRe}, w.Re3, w.Im3);
}

/** Loads the four inputs of the butterflies at e (quarter = T/4 apart). */
[[gnu::always_inline]] inline void LoadQuarters(const float* xr, const float* xi, int e, int quarter,
                                                MComplexLanes in[4]) noexcept
{
    for (int r = 0; r < 4; ++r)
        in[r] = LoadComplex(xr, xi, e + r * quarter);
}

/** The first pass (stride 1): butterfly p's outputs go to 4p … 4p + 3. */
void FirstPass(const float* xr, const float* xi, float* yr, float* yi, const float* table, int quarter) noexcept
{
    for (int e = 0; e < quarter; e += Lanes)
    {
        MComplexLanes in[4], out[4];
        LoadQuarters(xr, xi, e, quarter, in);
        Butterfly(in[0], in[1], in[2], in[3], LoadTwiddles(table, quarter, e), out);
        // Four-way interleave: 0/2 and 1/3 first, then the two pairs.
        const MLanes re02Low = __builtin_shufflevector(out[0].Re, out[2].Re, M_INTERLEAVE_LOW);
        const MLanes re02High = __builtin_shufflevector(out[0].Re, out[2].Re, M_INTERLEAVE_HIGH);
        const MLanes re13Low = __builtin_shufflevector(out[1].Re, out[3].Re, M_INTERLEAVE_LOW);
        const MLanes re13High = __builtin_shufflevector(out[1].Re, out[3].Re, M_INTERLEAVE_HIGH);
        StoreInterleaved(yr + 4 * e, re02Low, re13Low);
        StoreInterleaved(yr + 4 * e + 2 * Lanes, re02High, re13High);
        const MLanes im02Low = __builtin_shufflevector(out[0].Im, out[2].Im, M_INTERLEAVE_LOW);
        const MLanes im02High = __builtin_shufflevector(out[0].Im, out[2].Im, M_INTERLEAVE_HIGH);
        const MLanes im13Low = __builtin_shufflevector(out[1].Im, out[3].Im, M_INTERLEAVE_LOW);
        const MLanes im13High = __builtin_shufflevector(out[1].Im, out[3].Im, M_INTERLEAVE_HIGH);
        StoreInterleaved(yi + 4 * e, im02Low, im13Low);
        StoreInterleaved(yi + 4 * e + 2 * Lanes, im02High, im13High);
    }
}

#if MDISPATCH_EIGHT_LANES
/**
 * The second pass (stride 4) where a register holds two butterflies' four columns: column q
 * of butterfly p's output r goes to 16p + 4r + q.
 */
void SecondPass(const float* xr, const float* xi, float* yr, float* yi, const float* table, int quarter) noexcept
{
    for (int e = 0; e < quarter; e += Lanes)
    {
        MComplexLanes in[4], out[4];
        LoadQuarters(xr, xi, e, quarter, in);
        Butterfly(in[0], in[1], in[2], in[3], LoadTwiddles(table, quarter, e), out);
        const int base = 4 * e;
        for (int r = 0; r < 4; ++r)
        {
            __builtin_memcpy(yr + base + 4 * r, &out[r].Re, 4 * sizeof(float));
            __builtin_memcpy(yr + base + 16 + 4 * r, reinterpret_cast<const float*>(&out[r].Re) + 4, 4 * sizeof(float));
            __builtin_memcpy(yi + base + 4 * r, &out[r].Im, 4 * sizeof(float));
            __builtin_memcpy(yi + base + 16 + 4 * r, reinterpret_cast<const float*>(&out[r].Im) + 4, 4 * sizeof(float));
        }
    }
}
#endif

/** A pass whose stride holds whole registers: column q of butterfly p's output r goes to s(4p + r) + q. */
void WidePass(const float* xr, const float* xi, float* yr, float* yi, const float* table, int stride,
              int butterflies) noexcept
{
    const int quarter = stride * butterflies;
    for (int p = 0; p < butterflies; ++p)
    {
        const float* w = table + 6 * p;
        const MTwiddleLanes twiddles = {Splat(w[0]), Splat(w[1]), Splat(w[2]), Splat(w[3]), Splat(w[4]), Splat(w[5])};
        for (int q = 0; q < stride; q += Lanes)
        {
            MComplexLanes in[4], out[4];
            LoadQuarters(xr, xi, q + stride * p, quarter, in);
            Butterfly(in[0], in[1], in[2], in[3], twiddles, out);
            for (int r = 0; r < 4; ++r)
                StoreComplex(yr, yi, stride * (4 * p + r) + q, out[r]);
        }
    }
}

/** The last pass when log2 T is odd: radix 2, stride T/2, no twiddles. */
void LastRadix2Pass(const float* xr, const float* xi, float* yr, float* yi, int half) noexcept
{
    for (int q = 0; q < half; q += Lanes)
    {
        const MComplexLanes a = LoadComplex(xr, xi, q);
        const MComplexLanes b = LoadComplex(xr, xi, q + half);
        StoreComplex(yr, yi, q, {a.Re + b.Re, a.Im + b.Im});
        StoreComplex(yr, yi, q + half, {a.Re - b.Re, a.Im - b.Im});
    }
}

/**
 * The forward complex transform of the T points in (re, im), using (workRe, workIm) as the
 * other buffer. Returns true when the result is in the work buffer.
 */
bool ComplexForward(float* re, float* im, float* workRe, float* workIm, const MFFTTables& tables, int points) noexcept
{
    float* xr = re;
    float* xi = im;
    float* yr = workRe;
    float* yi = workIm;
    const int quarter = points / 4;
    const float* passes = tables.Passes;
    int stride = 1;
    int length = points;
    for (; length >= 4; length /= 4, stride *= 4)
    {
        const int butterflies = length / 4;
        if (stride == 1)
            FirstPass(xr, xi, yr, yi, tables.First, quarter);
#if MDISPATCH_EIGHT_LANES
        else if (stride < Lanes)
            SecondPass(xr, xi, yr, yi, tables.Second, quarter);
#endif
        else
            WidePass(xr, xi, yr, yi, passes, stride, butterflies);
        if (stride > 1)
            passes += 6 * butterflies;
        float* swapRe = xr;
        float* swapIm = xi;
        xr = yr;
        xi = yi;
        yr = swapRe;
        yi = swapIm;
    }
    if (length == 2)
    {
        LastRadix2Pass(xr, xi, yr, yi, points / 2);
        return xr == re;
    }
    return xr != re;
}
}

void MDISPATCH_VARIANT(MFFTForwardReal)(float* data, float* scratch, const MFFTTables* tables, int points)
{
    if (points == 0)
        return;
    float* re = scratch;
    float* im = re + points + MFFTScratchGap;
    float* workRe = im + points + MFFTScratchGap;
    float* workIm = workRe + points + MFFTScratchGap;
    for (int j = 0; j < points; j += Lanes)
    {
        MLanes even, odd;
        LoadDeinterleaved(data + 2 * j, even, odd);
        Store(re + j, even);
        Store(im + j, odd);
    }
    const bool inWork = ComplexForward(re, im, workRe, workIm, *tables, points);
    const float* zr = inWork ? workRe : re;
    const float* zi = inWork ? workIm : im;

    // With A = Z[k] and B = conj(Z[T − k]): the even samples' spectrum is (A + B)/2, the odd
    // samples' (A − B)/(2i), and X[k] = even + W^k · odd.
    const float* cosines = tables->Split;
    const float* sines = tables->Split + points;
    data[0] = zr[0] + zi[0];
    data[1] = zr[0] - zi[0];
    const MLanes half = Splat(0.5f);
    int k = 1;
    for (; k + Lanes <= points; k += Lanes)
    {
        const MLanes aRe = Load(zr + k), aIm = Load(zi + k);
        // Z[T − k − j] for j < Lanes, reversed into lane j.
        const MLanes bRe = Reverse(Load(zr + points - k - (Lanes - 1)));
        const MLanes bIm = -Reverse(Load(zi + points - k - (Lanes - 1)));
        const MLanes evenRe = half * (aRe + bRe), evenIm = half * (aIm + bIm);
        const MLanes oddRe = half * (aIm - bIm), oddIm = -half * (aRe - bRe);
        const MLanes wRe = Load(cosines + k), wIm = Load(sines + k);
        StoreInterleaved(data + 2 * k, evenRe + (wRe * oddRe - wIm * oddIm), evenIm + (wRe * oddIm + wIm * oddRe));
    }
    for (; k < points; ++k)
    {
        const float aRe = zr[k], aIm = zi[k];
        const float bRe = zr[points - k], bIm = -zi[points - k];
        const float evenRe = 0.5f * (aRe + bRe), evenIm = 0.5f * (aIm + bIm);
        const float oddRe = 0.5f * (aIm - bIm), oddIm = -0.5f * (aRe - bRe);
        const float wRe = cosines[k], wIm = sines[k];
        data[2 * k] = evenRe + (wRe * oddRe - wIm * oddIm);
        data[2 * k + 1] = evenIm + (wRe * oddIm + wIm * oddRe);
    }
}

void MDISPATCH_VARIANT(MFFTInverseReal)(float* data, float* scratch, const MFFTTables* tables, float scale,
                                        int points)
{
    if (points == 0)
        return;
    float* re = scratch;
    float* im = re + points + MFFTScratchGap;
    float* workRe = im + points + MFFTScratchGap;
    float* workIm = workRe + points + MFFTScratchGap;

    // Z[k] = 2·even + 2i·odd with even = (X[k] + conj(X[T − k]))/2 and odd = (X[k] −
    // conj(X[T − k]))·W^−k/2: the unnormalised inverse of T points then gives N times the
    // signal, as the packed layout's inverse is defined.
    const float* cosines = tables->Split;
    const float* sines = tables->Split + points;
    re[0] = scale * (data[0] + data[1]);
    im[0] = scale * (data[0] - data[1]);
    const MLanes factor = Splat(scale);
    int k = 1;
    for (; k + Lanes <= points; k += Lanes)
    {
        MLanes aRe, aIm, bRe, bIm;
        LoadDeinterleaved(data + 2 * k, aRe, aIm);
        LoadDeinterleaved(data + 2 * (points - k - (Lanes - 1)), bRe, bIm);
        bRe = Reverse(bRe);
        bIm = -Reverse(bIm);
        const MLanes evenRe = aRe + bRe, evenIm = aIm + bIm;
        const MLanes dRe = aRe - bRe, dIm = aIm - bIm;
        const MLanes wRe = Load(cosines + k), wIm = Load(sines + k);
        const MLanes oddRe = dRe * wRe + dIm * wIm;
        const MLanes oddIm = dIm * wRe - dRe * wIm;
        Store(re + k, factor * (evenRe - oddIm));
        Store(im + k, factor * (evenIm + oddRe));
    }
    for (; k < points; ++k)
    {
        const float aRe = data[2 * k], aIm = data[2 * k + 1];
        const float bRe = data[2 * (points - k)], bIm = -data[2 * (points - k) + 1];
        const float evenRe = aRe + bRe, evenIm = aIm + bIm;
        const float dRe = aRe - bRe, dIm = aIm - bIm;
        const float wRe = cosines[k], wIm = sines[k];
        const float oddRe = dRe * wRe + dIm * wIm;
        const float oddIm = dIm * wRe - dRe * wIm;
        re[k] = scale * (evenRe - oddIm);
        im[k] = scale * (evenIm + oddRe);
    }

    // The inverse is the forward transform with real and imaginary parts exchanged.
    const bool inWork = ComplexForward(im, re, workIm, workRe, *tables, points);
    const float* zr = inWork ? workRe : re;
    const float* zi = inWork ? workIm : im;
    for (int j = 0; j < points; j += Lanes)
        StoreInterleaved(data + 2 * j, Load(zr + j), Load(zi + j));
}

#undef M_INTERLEAVE_LOW
#undef M_INTERLEAVE_HIGH
#undef M_EVEN_LANES
#undef M_ODD_LANES
#undef M_REVERSED
