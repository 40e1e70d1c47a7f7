// Envelope evaluation: 10^6 values of a two-point envelope of each segment kind (and of a Bells
// envelope), in float and in double blocks, through the dispatched vector kernels and through
// their default builds.

#include "audio/MEnvelopeComputer.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayDouble.h"
#include "vector/MEnvelopeShapes.h"
#include "vector/MInterpolationExponential.h"
#include "vector/MInterpolationPolynomial.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
// One measured pass covers this many values across x from 0 to 1, so neighbouring values lie
// 0.000001 apart.
constexpr int Values = 1000000;
/** The block a caller would hand the computer at a time. */
constexpr int Block = 8192;

// Applied to a kernel list, this points each kernel's dispatch pointer at its _Default build. The
// semicolon sits inside the macro because the lists expand their entries with nothing between
// them.
#define ENVELOPE_BENCH_USE_DEFAULT(Result, Name, Parameters, Arguments) Name##Ptr.Store(&Name##_Default);
// Undoes the Store above. The pointers outlive a single benchmark, so a forced default would
// otherwise carry over into the ones that follow.
#define ENVELOPE_BENCH_RESET(Result, Name, Parameters, Arguments) Name##Ptr.ResetForTesting();
// A kernel list left out here would stay dispatched in the "/Default" runs and blur the
// comparison.
#define ENVELOPE_BENCH_KERNELS(X)                                                                                      \
    MENVELOPE_SHAPE_OPERATIONS(X)                                                                                      \
    MINTERPOLATION_POLYNOMIAL_OPERATIONS(X)                                                                            \
    MINTERPOLATION_EXPONENTIAL_OPERATIONS(X)                                                                           \
    MARRAY_ARITHMETIC_OPERATIONS(X)                                                                                    \
    MARRAY_DOUBLE_OPERATIONS(X)

/** Bells mode instead of a segment type. */
constexpr int Bells = -1;

/**
 * An envelope from (0, 0.1) to (1, 0.9) whose segment has the type and the curvature c, or a
 * Bells envelope with seven bells.
 */
void MakeEnvelope(MEnvelope& envelope, int type, double c)
{
    // Every point gets the same type and curvature. Bells is -1, a marker of this file and not an
    // item type, so its points are stored as Mode2.
    auto add = [&](double x, double y) {
        auto* point = new MEnvelopeItem(x, y, c);
        point->Type = type == Bells ? MEnvelopeItemType::Mode2 : type;
        point->cx = 0.3;
        envelope.Points.Add(point);
    };
    add(0.0, 0.1);
    if (type == Bells)
    {
        // The inner points go in between the two end points, which keeps x ascending: i = 1 gives
        // (0.125, 0.25) and i = 7 gives (0.875, 0.55).
        envelope.Mode = MEnvelopeMode::Bells;
        for (int i = 1; i < 8; ++i)
            add(i / 8.0, 0.2 + 0.05 * i);
    }
    add(1.0, 0.9);
    envelope.CountChange();
}

// The library may call this several times while it settles the iteration count, so each call
// builds its own envelope and sets and resets the kernels itself, outside the timed loop. The
// per_value counter is an inverted rate, hence a time: a pass of 2 ms shows as 2 ns.
template <class T>
void Evaluate(benchmark::State& state, int type, double c, bool defaultBuild)
{
    MEnvelope envelope;
    MakeEnvelope(envelope, type, c);
    MEnvelopeComputer computer(envelope);
    if (defaultBuild)
    {
        ENVELOPE_BENCH_KERNELS(ENVELOPE_BENCH_USE_DEFAULT)
    }
    std::vector<T> out(Block);
    const double step = 1.0 / Values;
    for (auto _ : state)
    {
        // Each call asks for a full block, so there are 123 calls; the last starts at x = 0.999424
        // and runs on past 1.
        for (int done = 0; done < Values; done += Block)
        {
            computer.GetIncreasing(out.data(), done * step, step, Block);
            benchmark::DoNotOptimize(out[Block / 2]);
        }
    }
    ENVELOPE_BENCH_KERNELS(ENVELOPE_BENCH_RESET)
    state.counters["per_value"] = benchmark::Counter(
        static_cast<double>(Values), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Register()
{
    // Linear and FourthOrder share the type Mode2 and differ only in curvature, 0 against 0.5.
    const struct
    {
        const char* Name;
        int Type;
        double Curvature;
    } kinds[] = {
        {"Linear", MEnvelopeItemType::Mode2, 0.0},
        {"Quadratic", MEnvelopeItemType::Mode1, 0.5},
        {"FourthOrder", MEnvelopeItemType::Mode2, 0.5},
        {"Exponential", MEnvelopeItemType::Mode3, 0.5},
        {"Bezier", MEnvelopeItemType::Free1, 0.5},
        {"DoubleFourthOrder", MEnvelopeItemType::Double1, 0.5},
        {"DoubleExponential", MEnvelopeItemType::Double2, 0.5},
        {"Cubic", MEnvelopeItemType::Smooth2, 0.0},
        {"Stairs", MEnvelopeItemType::Stairs, 0.5},
        {"Pulses", MEnvelopeItemType::Pulses, 0.5},
        {"Saw", MEnvelopeItemType::Saw, 0.5},
        {"Triangles", MEnvelopeItemType::Triangles, 0.5},
        {"Sines", MEnvelopeItemType::Sines, 0.5},
        {"Bells", Bells, 0.0},
    };
    // Fourteen kinds, two builds and two sample types give 56 benchmarks, with names such as
    // "Float/Linear/Default".
    for (const auto& [name, type, c] : kinds)
    {
        for (bool defaultBuild : {false, true})
        {
            const std::string suffix = std::string(name) + (defaultBuild ? "/Default" : "/Dispatched");
            // Plain copies, since lambdas cannot portably capture structured bindings before
            // C++20. They are captured by value because the benchmarks run after Register has
            // returned.
            const int kind = type;
            const double curvature = c;
            benchmark::RegisterBenchmark(("Float/" + suffix).c_str(),
                                         [kind, curvature, defaultBuild](benchmark::State& state) {
                                             Evaluate<float>(state, kind, curvature, defaultBuild);
                                         })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("Double/" + suffix).c_str(),
                                         [kind, curvature, defaultBuild](benchmark::State& state) {
                                             Evaluate<double>(state, kind, curvature, defaultBuild);
                                         })
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

// Initialising this constant runs Register before main, in time for the library to find the
// benchmarks; the comma expression only supplies a value.
const bool Registered = (Register(), true);
} // namespace
