// Vector kernels: time per element of the default (4-lane) and AVX2 (8-lane) builds against a
// plain scalar loop compiled with the benchmark's own options, and against memcpy for the
// streaming kernels. The counter "per_elem" is the time per element (per bin, per 2-D vector).

#include "kernel/MSystemInfo.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayComplex.h"
#include "vector/MArrayDouble.h"
#include "vector/MArrayReduce.h"
#include "vector/MArrayStretch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Times vector kernels by running the same work through a scalar loop, a 4-lane kernel or an
// 8-lane kernel, chosen by the benchmark's first argument; the second argument is the element
// count. Registration at the bottom crosses builds with a list of sizes. A benchmark then checks
// that the processor can run the build, fills inputs from a fixed seed, repeats the chosen branch
// in the timed loop and finally turns the element count into a time per element. The memory copy
// takes the same two arguments but reads only the size.
enum Build
{
    // The numeric values 0, 1 and 2 travel through the benchmark arguments and come back as
    // state.range(0), so a reordering changes what a build number in the printed results means.
    Scalar,
    Default,
    AVX2
};

// The generator is seeded anew on each call, so the scalar, default and AVX2 rows of one size work
// on identical numbers. Values lie in the half-open range from low up to high.
std::vector<float> Floats(std::size_t n, float low, float high, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> d(low, high);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(generator);
    return v;
}

// Same scheme as Floats, but with the range fixed at -100 to 100.
std::vector<double> Doubles(std::size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> d(-100, 100);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(generator);
    return v;
}

// Guards the AVX2 kernels, which would stop the process with an illegal instruction on a processor
// without those instructions. On false the row is already marked as skipped, and the caller must
// return before it enters the timed loop.
bool Runnable(benchmark::State& state, int build)
{
    if (build == AVX2 && MSystemInformationBase::GetInstructionSet() < 8)
    {
        state.SkipWithError("processor lacks AVX2 or FMA");
        return false;
    }
    return true;
}

// Call after the timed loop. The invariant rate multiplies elements by the iteration count and
// divides by the elapsed time; the invert flag then flips that into seconds per element. With 4096
// elements and 1000 iterations in 1.024 ms, the result is 1.024e-3 / 4096000 = 0.25 ns.
void PerElement(benchmark::State& state, std::int64_t elements)
{
    state.counters["per_elem"] = benchmark::Counter(static_cast<double>(elements),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// Element counts, not bytes: 65536 floats take 256 KiB per array, and kernels on pairs or doubles
// take more. Both lists must stay above the BENCHMARK lines, because those read them during static
// initialisation, which follows the order of definition within a source file.
const std::vector<std::int64_t> InCache = {256, 4096, 65536};
// The largest size, 4 << 20 = 4194304 floats, is 16 MiB per array, so there the transfer to and
// from memory weighs more than the arithmetic.
const std::vector<std::int64_t> Streaming = {4096, 65536, 4 << 20};

//==============================================================================
// Float arithmetic
//==============================================================================

void BM_Multiply(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    // Leaving here comes before the arrays are allocated, so a skipped row costs nothing even at
    // the largest size.
    if (!Runnable(state, build))
        return;
    const std::vector<float> source = Floats(n, -1, 1, 1);
    std::vector<float> destination(n);
    for (auto _ : state)
    {
        // The build is tested once per pass over the array, not once per element, so its cost is
        // spread over at least 4096 elements here.
        if (build == Scalar)
            for (int i = 0; i < n; ++i)
                destination[i] = source[i] * 1.25f;
        else
            (build == Default ? MArray_Multiply_Float_Default : MArray_Multiply_Float_AVX2)(destination.data(), source.data(), n, 1.25f);
        // Nothing reads the destination afterwards. Exposing its address and then declaring memory
        // changed forces the stores to happen; without the pair the scalar loop could be removed
        // as dead code.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

// Unlike the plain multiply, this reads the destination as well as writing it, which adds a second
// input stream.
void BM_MultiplyAdd(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    const std::vector<float> source = Floats(n, -1, 1, 1);
    // Must start from zero because the results accumulate over the whole run and are not reset
    // between iterations. An element whose source is 0.5 gains 0.0005 per pass and so holds about
    // 0.5 after 1000 passes; the small factor keeps the growth slow.
    std::vector<float> destination(n, 0.0f);
    for (auto _ : state)
    {
        if (build == Scalar)
            for (int i = 0; i < n; ++i)
                destination[i] = source[i] * 1e-3f + destination[i];
        else
            (build == Default ? MArray_MultiplyAdd_Float_Default : MArray_MultiplyAdd_Float_AVX2)(destination.data(), source.data(), n, 1e-3f);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

void BM_Sqrt(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    // The lower bound of 0 keeps the square root away from negative inputs, which would give NaN.
    const std::vector<float> source = Floats(n, 0, 100, 2);
    std::vector<float> destination(n);
    for (auto _ : state)
    {
        if (build == Scalar)
            for (int i = 0; i < n; ++i)
                destination[i] = std::sqrt(source[i]);
        else
            (build == Default ? MArray_Sqrt_Float_Default : MArray_Sqrt_Float_AVX2)(destination.data(), source.data(), n);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

// Computes the fourth power with two multiplications by squaring the square: -1.5 gives 2.25, then
// 5.0625.
void BM_Sqr4(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    const std::vector<float> source = Floats(n, -2, 2, 2);
    std::vector<float> destination(n);
    for (auto _ : state)
    {
        if (build == Scalar)
            for (int i = 0; i < n; ++i)
            {
                const float t = source[i] * source[i];
                destination[i] = t * t;
            }
        else
            (build == Default ? MArray_Sqr4_Float_Default : MArray_Sqr4_Float_AVX2)(destination.data(), source.data(), n);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

// Fills an array with a rising ramp and has no source array, so the work is generating values and
// storing them.
void BM_CopyIncreasing(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    std::vector<float> destination(n);
    for (auto _ : state)
    {
        if (build == Scalar)
        {
            // The running value is a double and is narrowed only when stored, so repeated addition
            // of the step loses little precision. With n = 256 the last element is 0.5 + 255 *
            // 0.001 = 0.755. Each value depends on the one before, a chain the scalar loop has to
            // follow.
            double v = 0.5;
            for (int i = 0; i < n; ++i, v += 1e-3)
                destination[i] = static_cast<float>(v);
        }
        else
            (build == Default ? MArray_CopyIncreasing_Float_Default : MArray_CopyIncreasing_Float_AVX2)(destination.data(), n, 0.5, 1e-3);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

//==============================================================================
// Reductions
//==============================================================================

void BM_GetSumDouble(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    const std::vector<float> source = Floats(n, -1, 1, 3);
    for (auto _ : state)
    {
        // Accumulates in double although the inputs are float. Floating-point addition depends on
        // order, so under strict rules the compiler has to add the elements one after another,
        // while a kernel with several lanes can keep partial sums.
        double sum = 0;
        if (build == Scalar)
            for (int i = 0; i < n; ++i)
                sum += source[i];
        else
            sum = (build == Default ? MArray_GetSumDouble_Float_Default : MArray_GetSumDouble_Float_AVX2)(source.data(), n);
        // The sum is the only product of the loop, so marking it as used is enough to keep the
        // work alive; no array is written and no memory barrier is needed.
        benchmark::DoNotOptimize(sum);
    }
    PerElement(state, n);
}

void BM_GetSumOfMultipliesDouble(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    // Different seeds keep the two inputs distinct; with equal seeds this would measure a sum of
    // squares.
    const std::vector<float> a = Floats(n, -1, 1, 3), b = Floats(n, -1, 1, 4);
    for (auto _ : state)
    {
        double sum = 0;
        if (build == Scalar)
            for (int i = 0; i < n; ++i)
                sum += double(a[i]) * double(b[i]);
        else
            sum = (build == Default ? MArray_GetSumOfMultipliesDouble_Float_Default
                                    : MArray_GetSumOfMultipliesDouble_Float_AVX2)(a.data(), b.data(), n);
        benchmark::DoNotOptimize(sum);
    }
    PerElement(state, n);
}

void BM_GetMax(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    const std::vector<float> source = Floats(n, -1, 1, 5);
    for (auto _ : state)
    {
        float m = 0;
        if (build == Scalar)
        {
            // Starts from the first element rather than zero, so an input of negative values alone
            // would still give its true maximum. This needs n to be at least 1; the smallest
            // registered size is 256.
            m = source[0];
            for (int i = 1; i < n; ++i)
                m = source[i] > m ? source[i] : m;
        }
        else
            m = (build == Default ? MArray_GetMax_Float_Default : MArray_GetMax_Float_AVX2)(source.data(), n);
        benchmark::DoNotOptimize(m);
    }
    PerElement(state, n);
}

void BM_GetMaxAbsIndex(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    std::vector<float> source = Floats(n, -1, 1, 6);
    // The other values lie between -1 and 1, so 7 is the single largest magnitude and the expected
    // index is known. For n = 256 it is 256 - 85 = 171. The search still has to read the remaining
    // third.
    source[n - n / 3] = 7.0f;  // the maximum two thirds in
    for (auto _ : state)
    {
        int index = 0;
        if (build == Scalar)
        {
            // The strict comparison keeps the first of equal magnitudes, and index stays 0 if the
            // whole array is zero.
            float best = 0;
            for (int i = 0; i < n; ++i)
                if (std::fabs(source[i]) > best)
                    best = std::fabs(source[i]), index = i;
        }
        else
            index = (build == Default ? MArray_GetMaxAbsIndex_Float_Default : MArray_GetMaxAbsIndex_Float_AVX2)(source.data(), n);
        benchmark::DoNotOptimize(index);
    }
    PerElement(state, n);
}

//==============================================================================
// Spectra and stereo
//==============================================================================

void BM_MultiplyArraysComplex(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    // Complex values are stored as real and imaginary parts in turn, so n values need 2 * n
    // floats. The time is reported per complex value, not per float.
    const std::vector<float> a = Floats(2 * n, -1, 1, 7), b = Floats(2 * n, -1, 1, 8);
    std::vector<float> destination(2 * n);
    for (auto _ : state)
    {
        if (build == Scalar)
            for (int k = 0; k < n; ++k)
            {
                // Loading all four parts before writing gives the usual product: (1 + 2i)(3 + 4i)
                // stores 3 - 8 = -5 and 4 + 6 = 10.
                const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
                destination[2 * k] = ar * br - ai * bi;
                destination[2 * k + 1] = ar * bi + ai * br;
            }
        else
            (build == Default ? MArray_MultiplyArraysComplex_Float_Default : MArray_MultiplyArraysComplex_Float_AVX2)(
                destination.data(), a.data(), b.data(), n);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

// Reads n interleaved pairs and writes n single values, each the length of its pair: (0.6, 0.8)
// gives 1.
void BM_ComputeMagnitudes(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    const std::vector<float> spectrum = Floats(2 * n, -1, 1, 9);
    std::vector<float> destination(n);
    for (auto _ : state)
    {
        if (build == Scalar)
            for (int k = 0; k < n; ++k)
                destination[k] = std::sqrt(spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
        else
            (build == Default ? MArray_ComputeMagnitudes_Float_Default : MArray_ComputeMagnitudes_Float_AVX2)(
                destination.data(), spectrum.data(), n);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

// The scalar loop passes the imaginary part first, as atan2 requires, and gets the angle in
// radians between -pi and pi. The pair (0, 1) gives pi / 2. Swapping the arguments would measure
// the angle from the wrong axis.
void BM_ComputePhases(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    const std::vector<float> spectrum = Floats(2 * n, -1, 1, 10);
    std::vector<float> destination(n);
    for (auto _ : state)
    {
        if (build == Scalar)
            for (int k = 0; k < n; ++k)
                destination[k] = std::atan2(spectrum[2 * k + 1], spectrum[2 * k]);
        else
            (build == Default ? MArray_ComputePhases_Float_Default : MArray_ComputePhases_Float_AVX2)(
                destination.data(), spectrum.data(), n);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

// Mixes two separate channels into two outputs, so one element here stands for a left and right
// pair: two reads and two writes.
void BM_PanoramaWidening(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    const std::vector<float> l = Floats(n, -1, 1, 11), r = Floats(n, -1, 1, 12);
    std::vector<float> left(n), right(n);
    // The weights of each output add up to 1 (0.9 + 0.1 and 0.2 + 0.8), so equal input on both
    // channels passes through unchanged apart from rounding.
    const float cLL = 0.9f, cRL = 0.1f, cLR = 0.2f, cRR = 0.8f;
    for (auto _ : state)
    {
        if (build == Scalar)
            for (int k = 0; k < n; ++k)
            {
                left[k] = cLL * l[k] + cRL * r[k];
                right[k] = cLR * l[k] + cRR * r[k];
            }
        else
            (build == Default ? MArray_PanoramaWidening_Float_Default : MArray_PanoramaWidening_Float_AVX2)(
                left.data(), right.data(), l.data(), r.data(), n, 1.0f, 0.2f, 0.6f, 0, nullptr);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

//==============================================================================
// Doubles
//==============================================================================

void BM_MultiplyThenAddDouble(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    // At the same n a double array is twice as large as a float array: 65536 elements take 512
    // KiB. Inputs of -100 to 100 map to -47 to 53.
    const std::vector<double> source = Doubles(n, 13);
    std::vector<double> destination(n);
    for (auto _ : state)
    {
        if (build == Scalar)
            for (int i = 0; i < n; ++i)
                destination[i] = source[i] * 0.5 + 3.0;
        else
            (build == Default ? MArray_MultiplyThenAdd_Double_Default : MArray_MultiplyThenAdd_Double_AVX2)(
                destination.data(), source.data(), n, 0.5, 3.0);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

// Scales 2-D vectors, stored as x and y in turn, to unit length. The element count n is the number
// of vectors.
void BM_NormalizeDouble(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    const std::vector<double> source = Doubles(2 * n, 14);
    std::vector<double> destination(2 * n);
    for (auto _ : state)
    {
        if (build == Scalar)
            for (int i = 0; i < n; ++i)
            {
                const double x = source[2 * i], y = source[2 * i + 1];
                double q = x * x + y * y;
                // The floor keeps the division finite. A zero vector gets s = 1 / sqrt(1e-10) =
                // 100000 and stays zero instead of becoming NaN, while vectors shorter than 1e-5
                // come out shorter than 1. For (3, 4), q = 25 and s = 0.2, giving (0.6, 0.8).
                q = q > 1e-10 ? q : 1e-10;
                const double s = 1.0 / std::sqrt(q);
                destination[2 * i] = x * s;
                destination[2 * i + 1] = y * s;
            }
        else
            (build == Default ? MArray_Normalize_Double_Default : MArray_Normalize_Double_AVX2)(
                destination.data(), source.data(), n);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

//==============================================================================
// Cubic stretch
//==============================================================================

void BM_CubicStretch(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    if (!Runnable(state, build))
        return;
    // A position needs one sample before it and two after it. The offset of one below makes
    // source[-1] valid, and 2 * n + 8 samples cover the furthest read: for n = 256 the last
    // position is 255 * 1.37 = 349.35, which reads up to source[351].
    const std::vector<float> storage = Floats(2 * n + 8, -1, 1, 15);
    const float* source = storage.data() + 1;
    std::vector<float> destination(n);
    const double step = 1.37;
    for (auto _ : state)
    {
        if (build == Scalar)
        {
            // The same segment at the same 32.32 positions, one output at a time.
            const long long dp = static_cast<long long>(step * 4294967296.0);
            long long p = 0;
            for (int k = 0; k < n; ++k, p += dp)
            {
                const long long i = p >> 32;
                // The cast to unsigned keeps only the low 32 bits, and the factor 2^-32 turns them
                // into a fraction. At k = 2 the position is about 2.74, so i = 2 and t is about
                // 0.74.
                const float t = static_cast<float>(static_cast<unsigned>(p)) * 2.3283064e-10f;
                const float a = source[i - 1], b = source[i], c = source[i + 1], e = source[i + 2];
                // The cubic is rearranged for nested evaluation and passes through the middle
                // samples: t = 0 gives b and t = 1 gives c. The slope at b is (c - a) / 2, so
                // neighbouring segments join smoothly.
                const float a3 = (e - a) + 3.0f * (b - c);
                const float inner = (2.0f * c + a) + (t * a3 - (e + 5.0f * b)) * 0.5f;
                destination[k] = (inner * t + (c - a) * 0.5f) * t + b;
            }
        }
        else
            (build == Default ? MArrayStretch_CubicFast_Default : MArrayStretch_CubicFast_AVX2)(
                destination.data(), n, source, 2 * n, 0.0, step);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

//==============================================================================
// The memory limit of the streaming kernels
//==============================================================================

void BM_Memcpy(benchmark::State& state)
{
    // The build argument is ignored, and with no AVX2 kernel called here the processor check is
    // not needed.
    const int n = static_cast<int>(state.range(1));
    const std::vector<float> source = Floats(n, -1, 1, 1);
    std::vector<float> destination(n);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), sizeof(float) * n);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, n);
}

// Registers one row per pair of size and build, nine for a list of three sizes. The size is the
// outer loop, so the three builds of one size are printed next to each other. The argument order
// must match state.range(0) for the build and state.range(1) for the size.
void Builds(benchmark::internal::Benchmark* b, const std::vector<std::int64_t>& sizes)
{
    b->ArgNames({"build", "n"});
    for (std::int64_t n : sizes)
        for (int build : {Scalar, Default, AVX2})
            b->Args({build, n});
}
// Apply accepts a function that takes only the benchmark, so this and the next function each bind
// one size list.
void InCacheBuilds(benchmark::internal::Benchmark* b) { Builds(b, InCache); }
void StreamingBuilds(benchmark::internal::Benchmark* b) { Builds(b, Streaming); }
} // namespace

// build: 0 scalar loop, 1 default (4-lane), 2 AVX2 (8-lane)
BENCHMARK(BM_Multiply)->Apply(StreamingBuilds);
BENCHMARK(BM_MultiplyAdd)->Apply(StreamingBuilds);
// Repeats the sizes of Streaming by hand with the build fixed at 0, giving one row per size; a
// change to that list has to be made here too for the rows to stay comparable.
BENCHMARK(BM_Memcpy)->ArgNames({"build", "n"})->Args({0, 4096})->Args({0, 65536})->Args({0, 4 << 20});
// From here on the arithmetic dominates, so these kernels use the smaller sizes.
BENCHMARK(BM_Sqrt)->Apply(InCacheBuilds);
BENCHMARK(BM_Sqr4)->Apply(InCacheBuilds);
BENCHMARK(BM_CopyIncreasing)->Apply(InCacheBuilds);
BENCHMARK(BM_GetSumDouble)->Apply(InCacheBuilds);
BENCHMARK(BM_GetSumOfMultipliesDouble)->Apply(InCacheBuilds);
BENCHMARK(BM_GetMax)->Apply(InCacheBuilds);
BENCHMARK(BM_GetMaxAbsIndex)->Apply(InCacheBuilds);
BENCHMARK(BM_MultiplyArraysComplex)->Apply(InCacheBuilds);
BENCHMARK(BM_ComputeMagnitudes)->Apply(InCacheBuilds);
BENCHMARK(BM_ComputePhases)->Apply(InCacheBuilds);
BENCHMARK(BM_PanoramaWidening)->Apply(InCacheBuilds);
BENCHMARK(BM_MultiplyThenAddDouble)->Apply(InCacheBuilds);
BENCHMARK(BM_NormalizeDouble)->Apply(InCacheBuilds);
BENCHMARK(BM_CubicStretch)->Apply(InCacheBuilds);
