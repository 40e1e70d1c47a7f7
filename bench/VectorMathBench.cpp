// Transcendental, envelope-shape and curve kernels: time per element of the default (4-lane)
// and AVX2 (8-lane) builds against a plain scalar loop compiled with the benchmark's options,
// and for exp, ln, pow and sine-cosine against the C library, scalar and through its vector
// entry points (glibc's libmvec, loaded at run time). The counter "per_elem" is the time per
// element.

#include "kernel/MSystemInfo.h"
#include "vector/MArrayExp.h"
#include "vector/MArraySinCos.h"
#include "vector/MEnvelopeShapes.h"
#include "vector/MInterpolationExponential.h"
#include "vector/MInterpolationPolynomial.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <immintrin.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Times math, envelope and curve kernels on arrays of one fixed length, with the build as the only
// benchmark argument. The exponential, logarithm, power and sine-cosine benchmarks switch between
// a C library loop, two kernels and vector functions fetched from a shared library on first use.
// The envelope and curve benchmarks hand three callables to a common runner instead. In both
// groups a check comes before the timed loop and skips rows that the processor or the library
// cannot support, and the time per element is set after it.
enum Build
{
    Scalar,  // a plain loop over the C library or the formula
    Default, // the 4-lane build
    AVX2,    // the 8-lane build
    LibMvec  // glibc's vector functions (AVX2 entry points)
};

// Must stay a multiple of 8, because the loops over the library's vector functions handle whole
// blocks of 8 floats or 4 doubles and no remainder. An array of this length takes 16 KiB as floats
// and 32 KiB as doubles.
constexpr int Elements = 4096;

// Reseeding on each call gives the rows of one benchmark the same inputs, so differences in time
// come from the build and not from the data.
std::vector<float> Floats(std::size_t n, float low, float high, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> d(low, high);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(generator);
    return v;
}

// Takes its range from the caller, since the valid inputs differ between the functions measured.
std::vector<double> Doubles(std::size_t n, double low, double high, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> d(low, high);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(generator);
    return v;
}

// One test serves both the AVX2 kernels and the library's AVX2 entry points.
bool EightLanes() { return MSystemInformationBase::GetInstructionSet() >= 8; }

// Expects the number of elements handled in one iteration and must follow the timed loop. The
// counter divides the total time by iterations times elements: 4096 elements in 2.048 microseconds
// per iteration gives 0.5 ns.
void PerElement(benchmark::State& state, std::int64_t elements)
{
    state.counters["per_elem"] = benchmark::Counter(static_cast<double>(elements),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

//==============================================================================
// glibc's vector math, looked up at run time (so the benchmark needs no link option)
//==============================================================================

struct MLibMvec
{
    using Float8 = __m256 (*)(__m256);
    using Float8x2 = __m256 (*)(__m256, __m256);
    using Double4 = __m256d (*)(__m256d);
    // A null pointer means that the function is unavailable. The benchmarks test these pointers
    // before use, so the null defaults are what turns a failed load into a skipped row.
    Float8 Expf = nullptr, Logf = nullptr, Sinf = nullptr, Cosf = nullptr;
    Float8x2 Powf = nullptr;
    Double4 Exp = nullptr, Sin = nullptr, Cos = nullptr;

    MLibMvec()
    {
        // The handle is never closed, which keeps the function pointers valid until the process
        // ends.
        void* library = dlopen("libmvec.so.1", RTLD_NOW);
        if (!library)
            return;
        // The names follow the x86-64 vector function ABI: d selects AVX2, N means unmasked, the
        // digit is the lane count and each v is one vector argument. The pointer type must agree
        // with the name, as the cast checks nothing. A missing symbol leaves only its own pointer
        // null.
        Expf = reinterpret_cast<Float8>(dlsym(library, "_ZGVdN8v_expf"));
        Logf = reinterpret_cast<Float8>(dlsym(library, "_ZGVdN8v_logf"));
        Sinf = reinterpret_cast<Float8>(dlsym(library, "_ZGVdN8v_sinf"));
        Cosf = reinterpret_cast<Float8>(dlsym(library, "_ZGVdN8v_cosf"));
        // Two v letters, since base and exponent are both passed as vectors.
        Powf = reinterpret_cast<Float8x2>(dlsym(library, "_ZGVdN8vv_powf"));
        // The double versions handle 4 lanes, half as many as the float versions in the same
        // 256-bit register.
        Exp = reinterpret_cast<Double4>(dlsym(library, "_ZGVdN4v_exp"));
        Sin = reinterpret_cast<Double4>(dlsym(library, "_ZGVdN4v_sin"));
        Cos = reinterpret_cast<Double4>(dlsym(library, "_ZGVdN4v_cos"));
    }
};

// The library is loaded once, on the first call. That call occurs in the arguments of the Runnable
// check, before the timed loop, so loading is not part of a measurement.
const MLibMvec& LibMvec8()
{
    static const MLibMvec library;
    return library;
}

// The target attribute allows AVX2 code in this function alone, without raising the requirements
// of the rest of the program, so callers have to pass the Runnable check first. Leftover elements
// stay unwritten: n = 10 would fill only 0 to 7, while 4096 makes exactly 512 calls.
[[gnu::target("avx2,fma")]] void MvecFloat(MLibMvec::Float8 f, float* out, const float* in, int n)
{
    // Unaligned loads and stores are used because a std::vector of floats does not promise 32-byte
    // alignment.
    for (int i = 0; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, f(_mm256_loadu_ps(in + i)));
}
[[gnu::target("avx2,fma")]] void MvecPowf(MLibMvec::Float8x2 f, float* out, const float* in, int n, float p)
{
    // The exponent is spread over all eight lanes once, outside the loop, since it is the same for
    // each block.
    const __m256 exponent = _mm256_set1_ps(p);
    for (int i = 0; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, f(_mm256_loadu_ps(in + i), exponent));
}
// The 4-lane counterpart for doubles: 4096 elements take 1024 calls.
[[gnu::target("avx2,fma")]] void MvecDouble(MLibMvec::Double4 f, double* out, const double* in, int n)
{
    for (int i = 0; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, f(_mm256_loadu_pd(in + i)));
}

/** Skips a case this processor or library cannot run; true when it can run. */
bool Runnable(benchmark::State& state, int build, bool hasMvec = true)
{
    // Tested before the library, because the library's entry points need the same instructions. A
    // caller that gets false must return without entering its loop.
    if ((build == AVX2 || build == LibMvec) && !EightLanes())
    {
        state.SkipWithError("processor lacks AVX2 or FMA");
        return false;
    }
    // The library flag matters only for this build, so a missing library skips one row and leaves
    // the scalar, default and AVX2 rows running.
    if (build == LibMvec && !hasMvec)
    {
        state.SkipWithError("libmvec not available");
        return false;
    }
    return true;
}

//==============================================================================
// Exponential, logarithm, power
//==============================================================================

void BM_ExpFloat(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    // The function pointer converts to a flag that is false when the symbol was not found.
    if (!Runnable(state, build, LibMvec8().Expf))
        return;
    // Inside the limits of float: e^80 is about 5.5e34 and e^-80 about 1.8e-35, so no result
    // overflows or becomes subnormal, cases that could take a different path.
    const std::vector<float> x = Floats(Elements, -80, 80, 1);
    std::vector<float> out(Elements);
    for (auto _ : state)
    {
        // The switch runs once per pass over 4096 elements, so its share of the time per element
        // is negligible.
        switch (build)
        {
        case Scalar:
            for (int i = 0; i < Elements; ++i)
                out[i] = expf(x[i]);
            break;
        case Default:
            MArray_Exp_Float_Default(out.data(), x.data(), Elements);
            break;
        case AVX2:
            MArray_Exp_Float_AVX2(out.data(), x.data(), Elements);
            break;
        case LibMvec:
            MvecFloat(LibMvec8().Expf, out.data(), x.data(), Elements);
            break;
        }
        // Marks the output as used, so the scalar loop is not dropped for lack of a reader.
        benchmark::DoNotOptimize(out.data());
    }
    PerElement(state, Elements);
}

void BM_LnFloat(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    if (!Runnable(state, build, LibMvec8().Logf))
        return;
    // Positive inputs avoid the NaN and infinity cases. The spread is uniform and not logarithmic,
    // so only about 0.1 percent of the values fall below 1000.
    const std::vector<float> x = Floats(Elements, 1e-6f, 1e6f, 2);
    std::vector<float> out(Elements);
    for (auto _ : state)
    {
        switch (build)
        {
        case Scalar:
            for (int i = 0; i < Elements; ++i)
                out[i] = logf(x[i]);
            break;
        case Default:
            MArray_Ln_Float_Default(out.data(), x.data(), Elements);
            break;
        case AVX2:
            MArray_Ln_Float_AVX2(out.data(), x.data(), Elements);
            break;
        case LibMvec:
            MvecFloat(LibMvec8().Logf, out.data(), x.data(), Elements);
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    PerElement(state, Elements);
}

void BM_PowFloat(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    if (!Runnable(state, build, LibMvec8().Powf))
        return;
    // The base must be positive, since a negative one with the fractional exponent 1.7 gives NaN.
    // Results run from about 8e-6 up to about 126000, well inside the range of float.
    const std::vector<float> x = Floats(Elements, 1e-3f, 1e3f, 3);
    std::vector<float> out(Elements);
    for (auto _ : state)
    {
        switch (build)
        {
        case Scalar:
            for (int i = 0; i < Elements; ++i)
                out[i] = powf(x[i], 1.7f);
            break;
        case Default:
            MArray_Pow_Float_Default(out.data(), x.data(), Elements, 1.7f);
            break;
        case AVX2:
            MArray_Pow_Float_AVX2(out.data(), x.data(), Elements, 1.7f);
            break;
        case LibMvec:
            MvecPowf(LibMvec8().Powf, out.data(), x.data(), Elements, 1.7f);
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    PerElement(state, Elements);
}

void BM_ExpDouble(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    if (!Runnable(state, build, LibMvec8().Exp))
        return;
    // Close to the limits of double but inside them: overflow begins just above 709, and e^700 is
    // about 1e304.
    const std::vector<double> x = Doubles(Elements, -700, 700, 4);
    std::vector<double> out(Elements);
    for (auto _ : state)
    {
        switch (build)
        {
        case Scalar:
            for (int i = 0; i < Elements; ++i)
                out[i] = std::exp(x[i]);
            break;
        case Default:
            MArray_Exp_Double_Default(out.data(), x.data(), Elements);
            break;
        case AVX2:
            MArray_Exp_Double_AVX2(out.data(), x.data(), Elements);
            break;
        case LibMvec:
            MvecDouble(LibMvec8().Exp, out.data(), x.data(), Elements);
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    PerElement(state, Elements);
}

//==============================================================================
// Sine-cosine
//==============================================================================

void BM_SinCosFloat(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    // Both functions are needed, because the library branch obtains the pair from two separate
    // calls; if one is missing the row is skipped.
    if (!Runnable(state, build, LibMvec8().Sinf && LibMvec8().Cosf))
        return;
    // Covers about 16 full periods on either side of zero, so the angles have to be reduced to a
    // base interval first.
    const std::vector<float> x = Floats(Elements, -100, 100, 5);
    std::vector<float> sine(Elements), cosine(Elements);
    for (auto _ : state)
    {
        switch (build)
        {
        case Scalar:
            for (int i = 0; i < Elements; ++i)
                sincosf(x[i], &sine[i], &cosine[i]);
            break;
        case Default:
            MArray_SinCos_Float_Default(sine.data(), cosine.data(), x.data(), Elements);
            break;
        case AVX2:
            MArray_SinCos_Float_AVX2(sine.data(), cosine.data(), x.data(), Elements);
            break;
        case LibMvec:
            // Two passes over the same input, one for each result, whereas the other branches
            // produce both in one call per element or per array. The reported time covers a sine
            // and cosine pair in all builds.
            MvecFloat(LibMvec8().Sinf, sine.data(), x.data(), Elements);
            MvecFloat(LibMvec8().Cosf, cosine.data(), x.data(), Elements);
            break;
        }
        benchmark::DoNotOptimize(sine.data());
        benchmark::DoNotOptimize(cosine.data());
    }
    PerElement(state, Elements);
}

void BM_SinCosDouble(benchmark::State& state)
{
    const int build = static_cast<int>(state.range(0));
    if (!Runnable(state, build, LibMvec8().Sin && LibMvec8().Cos))
        return;
    // Same span of angles as the float version, so the two can be compared.
    const std::vector<double> x = Doubles(Elements, -100, 100, 6);
    std::vector<double> sine(Elements), cosine(Elements);
    for (auto _ : state)
    {
        switch (build)
        {
        case Scalar:
            for (int i = 0; i < Elements; ++i)
                sincos(x[i], &sine[i], &cosine[i]);
            break;
        case Default:
            MArray_SinCos_Double_Default(sine.data(), cosine.data(), x.data(), Elements);
            break;
        case AVX2:
            MArray_SinCos_Double_AVX2(sine.data(), cosine.data(), x.data(), Elements);
            break;
        case LibMvec:
            // Uses the 4-lane functions, again in one pass for the sine and one for the cosine.
            MvecDouble(LibMvec8().Sin, sine.data(), x.data(), Elements);
            MvecDouble(LibMvec8().Cos, cosine.data(), x.data(), Elements);
            break;
        }
        benchmark::DoNotOptimize(sine.data());
        benchmark::DoNotOptimize(cosine.data());
    }
    PerElement(state, Elements);
}

//==============================================================================
// Envelope shapes and curves: the scalar loop evaluates the formula per element in double,
// as the envelope computer's single-position evaluation does
//==============================================================================

template <class Scalar, class DefaultKernel, class Avx2Kernel>
void RunBuilds(benchmark::State& state, Scalar scalar, DefaultKernel defaultKernel, Avx2Kernel avx2Kernel)
{
    // Each callable must process exactly Elements values, because the time per element is computed
    // from that constant. As template parameters they keep their own types, so the compiler can
    // inline the scalar loop.
    const int build = static_cast<int>(state.range(0));
    if (!Runnable(state, build))
        return;
    for (auto _ : state)
    {
        // The template parameter Scalar hides the enumerator of the same name, so the leading ::
        // is needed to reach the enumerator. The last branch takes whatever is neither Scalar nor
        // Default, which is why rows for LibMvec must not be registered with this runner.
        if (build == ::Scalar)
            scalar();
        else if (build == Default)
            defaultKernel();
        else
            avx2Kernel();
        // The runner does not know the output arrays, so it declares all memory changed instead of
        // naming one.
        benchmark::ClobberMemory();
    }
    PerElement(state, Elements);
}

void BM_EnvelopeSinesFloat(benchmark::State& state)
{
    const MEnvelopeComputerItemData data{1, 0.1, 0.5, 0.4, 0, 31.4};
    std::vector<float> out(Elements);
    RunBuilds(
        state,
        [&] {
            // Positions are built by repeated addition in double from the same start and step that
            // the kernels receive, and run from 0.1 to just under 1.1. The phase shift of a
            // quarter period puts the sine at -1 where x equals p0, so the output there is p1 -
            // p2.
            double x = 0.1;
            for (int i = 0; i < Elements; ++i, x += 1.0 / Elements)
                out[i] = static_cast<float>(std::sin((x - data.p0) * data.p4 - 1.5707963267948966) * data.p2 + data.p1);
        },
        [&] { MEnvelope_ItemSines_GetIncreasing_Float_Default(data, out.data(), 0.1, 1.0 / Elements, Elements); },
        [&] { MEnvelope_ItemSines_GetIncreasing_Float_AVX2(data, out.data(), 0.1, 1.0 / Elements, Elements); });
}

void BM_EnvelopeSawFloat(benchmark::State& state)
{
    const MEnvelopeComputerItemData data{1, 0.1, -0.5, 1.0, 16.0, 0};
    std::vector<float> out(Elements);
    RunBuilds(
        state,
        [&] {
            double x = 0.1;
            for (int i = 0; i < Elements; ++i, x += 1.0 / Elements)
            {
                // Subtracting the floor leaves the position within the current period, from 0 up
                // to 1, also left of p0: t = 2.25 gives 0.25 and t = -0.25 gives 0.75. Truncation
                // would give a negative value there.
                const double t = (x - data.p0) * data.p3;
                out[i] = static_cast<float>((t - std::floor(t)) * data.p2 + data.p1);
            }
        },
        [&] { MEnvelope_ItemSaw_GetIncreasing_Float_Default(data, out.data(), 0.1, 1.0 / Elements, Elements); },
        [&] { MEnvelope_ItemSaw_GetIncreasing_Float_AVX2(data, out.data(), 0.1, 1.0 / Elements, Elements); });
}

void BM_EnvelopeStairsDouble(benchmark::State& state)
{
    const MEnvelopeComputerItemData data{1, 0.1, -0.5, 0.125, 8.0, 0.2};
    // Random positions in an array, not a start and a step, because the kernel measured here looks
    // each position up by itself.
    const std::vector<double> x = Doubles(Elements, 0, 1, 7);
    std::vector<double> out(Elements);
    RunBuilds(
        state,
        [&] {
            // Truncation rounds toward zero, so t = -0.7 and t = 0.7 both land on step 0 and the
            // flat part around p0 is twice as wide as the others.
            for (int i = 0; i < Elements; ++i)
                out[i] = std::trunc((x[i] - data.p0) * data.p3) * data.p4 + data.p1;
        },
        [&] { MEnvelope_ItemStairs_GetByIndices_Double_Default(data, out.data(), x.data(), Elements); },
        [&] { MEnvelope_ItemStairs_GetByIndices_Double_AVX2(data, out.data(), x.data(), Elements); });
}

void BM_CurveCubicFloat(benchmark::State& state)
{
    const MInterpolation::Cubic cubic{0.7, -1.2, 0.4, 0.1};
    const std::vector<float> x = Floats(Elements, 0, 1, 8);
    std::vector<float> out(Elements);
    RunBuilds(
        state,
        [&] {
            for (int i = 0; i < Elements; ++i)
            {
                // The polynomial is evaluated in double with nested multiplication and narrowed
                // once at the end. Position 0 gives a0, and position 1 gives the sum of the
                // coefficients, here 0.7 - 1.2 + 0.4 + 0.1 = 0 apart from rounding.
                const double p = x[i];
                out[i] = static_cast<float>(((cubic.a3 * p + cubic.a2) * p + cubic.a1) * p + cubic.a0);
            }
        },
        [&] { MInterpolation_Cubic_GetByIndices_Float_Default(cubic, out.data(), x.data(), Elements); },
        [&] { MInterpolation_Cubic_GetByIndices_Float_AVX2(cubic, out.data(), x.data(), Elements); });
}

void BM_CurveBezierDouble(benchmark::State& state)
{
    MInterpolation::BezierQuadratic bezier;
    struct Point
    {
        double x, y;
    };
    // Start, control and end point. In the curve's parameter t these give x = 0.6 t^2 + 0.4 t,
    // which rises over the whole interval, so each position has exactly one t.
    bezier.Initialize(Point{0, 0}, Point{0.2, 0.9}, Point{1, 1});
    std::vector<double> out(Elements);
    RunBuilds(
        state,
        [&] {
            double p = 0;
            for (int i = 0; i < Elements; ++i, p += 1.0 / Elements)
            {
                // The curve is given by a parameter, so the position is first solved for t and
                // then used for y. The clamp keeps a slightly negative rounding result out of the
                // square root. For the points above, position 1 gives t = (sqrt(0.04 + 0.6) - 0.2)
                // / 0.6 = 1.
                const double d = std::max(bezier.discBase + bezier.xa2 * p, 0.0);
                const double t = bezier.tVertex + std::sqrt(d) * bezier.xa2Inverse;
                out[i] = (bezier.a2 * t + bezier.a1) * t + bezier.a0;
            }
        },
        [&] { MInterpolation_BezierQuadratic_GetIncreasing_Double_Default(bezier, out.data(), 0, 1.0 / Elements, Elements); },
        [&] { MInterpolation_BezierQuadratic_GetIncreasing_Double_AVX2(bezier, out.data(), 0, 1.0 / Elements, Elements); });
}

// The last two values are reciprocals, e^1.2 = 3.32 and 0.301. The curve formula needs them as a
// matching pair, since the second undoes the first.
MInterpolation::Exponential ExponentialCurve()
{
    const double power = std::exp(0.4 * 3);
    return {0, 1, 0, 1, power, 1 / power};
}

void BM_CurveExponentialFloat(benchmark::State& state)
{
    const MInterpolation::Exponential curve = ExponentialCurve();
    const std::vector<float> x = Floats(Elements, 0, 1, 9);
    std::vector<float> out(Elements);
    RunBuilds(
        state,
        [&] {
            for (int i = 0; i < Elements; ++i)
            {
                // The clamp at 0 matters because a negative base with a fractional power gives
                // NaN; the clamp in the next line does the same for t above 1.
                const double t = std::max((x[i] + curve.offset) * curve.scale, 0.0);
                // Two powers per element make this costly. For t = 0.5 the inner power is about
                // 0.100, u is 0.9^0.301 = 0.969, and the curve has risen by only 0.031.
                const double u = std::pow(std::max(1 - std::pow(t, curve.power), 0.0), curve.inversePower);
                out[i] = static_cast<float>((1 - u) * curve.yRange + curve.yStart);
            }
        },
        [&] { MInterpolation_Exponential_GetByIndices_Float_Default(curve, out.data(), x.data(), Elements); },
        [&] { MInterpolation_Exponential_GetByIndices_Float_AVX2(curve, out.data(), x.data(), Elements); });
}

void BM_CurveDoubleExponentialDouble(benchmark::State& state)
{
    const MInterpolation::Exponential half = ExponentialCurve();
    // The second part has the two exponents swapped, which mirrors the bend: at its midpoint t =
    // 0.5 it has already covered about 99.6 percent of its rise, where the first part has covered
    // 3 percent.
    const MInterpolation::DoubleExponential curve{half, {-0.5, 2, 0.5, 0.5, 1 / half.power, half.power}, 0.5};
    const std::vector<double> x = Doubles(Elements, 0, 1, 10);
    std::vector<double> out(Elements);
    RunBuilds(
        state,
        [&] {
            for (int i = 0; i < Elements; ++i)
            {
                // The part is chosen per element, and a position equal to splitX belongs to the
                // second. Because the positions are random, the choice follows no pattern that a
                // branch predictor could learn.
                const MInterpolation::Exponential& c = x[i] < curve.splitX ? curve.first : curve.second;
                const double t = std::max((x[i] + c.offset) * c.scale, 0.0);
                const double u = std::pow(std::max(1 - std::pow(t, c.power), 0.0), c.inversePower);
                out[i] = (1 - u) * c.yRange + c.yStart;
            }
        },
        [&] { MInterpolation_DoubleExponential_GetByIndices_Double_Default(curve, out.data(), x.data(), Elements); },
        [&] { MInterpolation_DoubleExponential_GetByIndices_Double_AVX2(curve, out.data(), x.data(), Elements); });
}

// The build is the only argument, as the array length is fixed. The library row is registered even
// where the library is absent, and is then skipped when it runs.
void WithLibMvec(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"build"});
    for (int build : {Scalar, Default, AVX2, LibMvec})
        b->Arg(build);
}

// For the benchmarks built on RunBuilds, which has no branch for the library.
void WithoutLibMvec(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"build"});
    for (int build : {Scalar, Default, AVX2})
        b->Arg(build);
}
} // namespace

// These registrations execute during static initialisation and only record the arguments; inputs
// are generated and the library is loaded when a benchmark runs.
BENCHMARK(BM_ExpFloat)->Apply(WithLibMvec);
BENCHMARK(BM_LnFloat)->Apply(WithLibMvec);
BENCHMARK(BM_PowFloat)->Apply(WithLibMvec);
BENCHMARK(BM_ExpDouble)->Apply(WithLibMvec);
BENCHMARK(BM_SinCosFloat)->Apply(WithLibMvec);
BENCHMARK(BM_SinCosDouble)->Apply(WithLibMvec);
// From here on the baseline is the formula itself, evaluated in double for each element, so there
// is no library row to compare with.
BENCHMARK(BM_EnvelopeSinesFloat)->Apply(WithoutLibMvec);
BENCHMARK(BM_EnvelopeSawFloat)->Apply(WithoutLibMvec);
BENCHMARK(BM_EnvelopeStairsDouble)->Apply(WithoutLibMvec);
BENCHMARK(BM_CurveCubicFloat)->Apply(WithoutLibMvec);
BENCHMARK(BM_CurveBezierDouble)->Apply(WithoutLibMvec);
BENCHMARK(BM_CurveExponentialFloat)->Apply(WithoutLibMvec);
BENCHMARK(BM_CurveDoubleExponentialDouble)->Apply(WithoutLibMvec);
