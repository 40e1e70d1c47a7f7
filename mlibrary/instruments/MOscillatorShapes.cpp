// The shape tables every oscillator of the process shares: 16 basic shapes of one cycle, the
// plain rectangle of high-frequency mode and 37 step curves, computed once with the C library's
// sin, cos and pow so that renders blend and read tables instead of evaluating formulas.

#include "instruments/MOscillator.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

// Shape s fills the TableLength floats that start at s * TableLength, so its place here must match
// its place in TypeNames.
alignas(32) float MOscillator::Essentials[ShapeCount * TableLength];
alignas(32) float MOscillator::EssentialsRectangleHFO[TableLength];
alignas(32) float MOscillator::StepSequencerShapes[StepCurveCount * StepCurveLength];
int32_t MOscillator::PrecomputationDone = 0;
// These hold a shape's table index as a double and stay -1 until ComputeBasicShapes has run.
double MOscillator::Triangle = -1.0;
double MOscillator::Sine = -1.0;
double MOscillator::Default = -1.0;
double MOscillator::Rectangle = -1.0;
double MOscillator::Saw = -1.0;
MFFT<float> MOscillator::FFT;

const char* const MOscillator::TypeNames[ShapeCount + StepCurveCount] = {
    // Basic shapes
    "Exponential", "Triangle", "Sine power 8", "Sine power 4", "Sine square", "Sine", "Harmonics",
    "More harmonics", "Disharmonics", "Sine square root", "Sine 4-root", "Rectangle", "Rect-saw", "Saw", "Noise",
    "Mess",
    // Step curves; the second set of wobbles repeats the names of the first
    "Default", "Linear up", "Linear down", "Sqr up", "Sqr down", "4th up", "4th down", "SqrRoot up",
    "SqrRoot down", "1/4th up", "1/4th down", "Sine up", "Sine down", "Step left smooth", "Step right smooth",
    "Step left", "Step right", "Saw", "Saw down", "Sine saw", "Sine saw down", "Wobble 1", "Wobble 2", "Wobble 3",
    "Wobble 4", "Wobble 1", "Wobble 2", "Wobble 3", "Wobble 4", "Wobble 1 mirror", "Wobble 2 mirror",
    "Wobble 3 mirror", "Wobble 4 mirror", "Wobble 1 mirror", "Wobble 2 mirror", "Wobble 3 mirror",
    "Wobble 4 mirror"};

// Curve c is named by entry ShapeCount + c of the joint list, so adding a basic shape name without
// raising ShapeCount would shift the curve names.
const char* const* const MOscillator::StepSequencerTypeNames = MOscillator::TypeNames + MOscillator::ShapeCount;

namespace
{
constexpr int N = MOscillator::TableLength;
constexpr double Pi = 3.14159265358979323846;

/** A symmetric shape from its half-wave h(k), k = 1 … 2048. */
template <class HalfWave>
void FillSymmetric(float* w, HalfWave h)
{
    // The half-wave starts at k = 1, so the two zero crossings are set by hand. Each k then fills
    // four samples: k = 1 writes 1, 4095, 4097 and 8191. One rounded value serves all four, which
    // keeps the quarters exact mirrors of each other.
    w[0] = 0.0f;
    w[4096] = 0.0f;
    for (int k = 1; k <= 2048; ++k)
    {
        const float value = static_cast<float>(h(k));
        w[k] = value;
        w[4096 - k] = value;
        w[4096 + k] = -value;
        w[8192 - k] = -value;
    }
}

void ComputeBasicShapes()
{
    float* shape = MOscillator::Essentials;
    auto sine = [](int k) { return std::sin(k * Pi / 4096.0); };
    FillSymmetric(shape + 0 * N, [](int k) { return std::pow(k / 2048.0, 4.0); });
    MOscillator::Triangle = 1.0;
    FillSymmetric(shape + 1 * N, [](int k) { return k / 2048.0; });
    FillSymmetric(shape + 2 * N, [&](int k) { return std::pow(sine(k), 8.0); });
    FillSymmetric(shape + 3 * N, [&](int k) { return std::pow(sine(k), 4.0); });
    FillSymmetric(shape + 4 * N, [&](int k) { return std::pow(sine(k), 2.0); });
    MOscillator::Sine = 5.0;
    MOscillator::Default = 5.0;
    FillSymmetric(shape + 5 * N, sine);
    // Phase advance per sample for one cycle over the whole table.
    const double omega = 2.0 * Pi / N;
    for (int x = 0; x < N; ++x)
    {
        const double harmonics = 0.5 * std::sin(omega * x) + 0.3 * std::sin(2.0 * omega * x) + 0.1 * std::sin(4.0 * omega * x);
        shape[6 * N + x] = static_cast<float>(harmonics);
        // Builds on the sample just stored in table 6, already rounded to float, so that
        // assignment has to come first.
        shape[7 * N + x] = static_cast<float>(double(shape[6 * N + x]) + 0.05 * std::sin(8.0 * omega * x) +
                                              0.02 * std::sin(16.0 * omega * x));
        // The multiples 1.1 to 1.4 do not complete whole cycles within the table, so this sum does
        // not meet itself at the wrap. The fade below takes care of that.
        const double disharmonics = 0.3 * std::sin(omega * x) +
                                    0.2 * (std::sin(1.1 * omega * x) + std::sin(1.2 * omega * x) + std::sin(1.3 * omega * x)) +
                                    0.1 * std::sin(1.4 * omega * x);
        shape[8 * N + x] = static_cast<float>(disharmonics);
    }
    for (int j = 0; j < 1024; ++j)
    {
        // Rises from 0 at j = 0 to 1 at j = 1023 and is applied from both ends inwards, so the
        // first and last samples are zero and the table wraps without a jump.
        const double fade = j / 1023.0;
        shape[8 * N + j] = static_cast<float>(shape[8 * N + j] * fade);
        shape[8 * N + N - 1 - j] = static_cast<float>(shape[8 * N + N - 1 - j] * fade);
    }
    FillSymmetric(shape + 9 * N, [&](int k) { return std::sqrt(sine(k)); });
    FillSymmetric(shape + 10 * N, [&](int k) { return std::pow(sine(k), 0.2); });
    MOscillator::Rectangle = 11.0;

    float* rectangle = shape + 11 * N;
    for (int x = 0; x < N; ++x)
        MOscillator::EssentialsRectangleHFO[x] = x < 4096 ? 1.0f : -1.0f;
    // The last 16 samples are left out here because the final ramp writes them.
    for (int x = 0; x < 8176; ++x)
        rectangle[x] = MOscillator::EssentialsRectangleHFO[x];
    // Four 16-sample ramps replace the hard edges. This one climbs from 0 to 15/15 = 1, the next
    // falls from 1 at 4080 to 0 at 4095, and the negative half does the same, so both the middle
    // edge and the wrap pass through zero.
    for (int x = 0; x <= 15; ++x)
        rectangle[x] = static_cast<float>(x / 15.0);
    for (int x = 4080; x <= 4095; ++x)
        rectangle[x] = static_cast<float>((4095 - x) / 15.0);
    for (int x = 4096; x <= 4111; ++x)
        rectangle[x] = static_cast<float>(-(x - 4096) / 15.0);
    for (int x = 8176; x <= 8191; ++x)
        rectangle[x] = static_cast<float>(-(8191 - x) / 15.0);

    // Holds 1 up to x = 2048, falls through 0 at 4096 to -1 at 6144 and stays there.
    for (int x = 0; x < N; ++x)
        shape[12 * N + x] = static_cast<float>(std::fmin(1.0, std::fmax(-1.0, 2.0 - x / 2048.0)));
    MOscillator::Saw = 13.0;
    for (int x = 0; x < N; ++x)
        shape[13 * N + x] = static_cast<float>(1.0 - x / 4096.0);

    // A fixed seed gives the same noise table in each run.
    uint32_t state = 0;
    for (int x = 0; x < N; ++x)
    {
        // Unsigned arithmetic wraps by definition, which this generator relies on. The first state
        // is 2531011, whose upper bits give v = 38 and a sample of about -0.9977.
        state = state * 214013u + 2531011u;
        const uint32_t v = (state >> 16) & 0x7FFFu;
        shape[14 * N + x] = static_cast<float>(2.0 * (v % 32767u) / 32767.0 - 1.0);
    }
    for (int x = 0; x < N; ++x)
    {
        // Scrambles the index alone, with no running state. The remainder 0 to 999999 maps to -1
        // up to just below 1.
        const uint32_t m = (static_cast<uint32_t>(x) * 0x4246859Au) ^ 0xCCDD1122u;
        shape[15 * N + x] = static_cast<float>((m % 1000000u) * 2e-6 - 1.0);
    }
}

double Fraction(double t)
{
    return t - std::floor(t);
}

void ComputeStepCurves()
{
    constexpr int L = MOscillator::StepCurveLength;
    float* curves = MOscillator::StepSequencerShapes;
    // Calls the curve with the index and with u = i / 1023, which reaches exactly 1 at the last
    // sample. Formulas use whichever suits them.
    auto fill = [&](int index, auto curve) {
        for (int i = 0; i < L; ++i)
            curves[index * L + i] = static_cast<float>(curve(i, i / 1023.0));
    };
    // Copies a finished curve backwards, so the source has to be filled before its mirror.
    auto mirror = [&](int index, int of) {
        for (int i = 0; i < L; ++i)
            curves[index * L + i] = curves[of * L + (L - 1 - i)];
    };
    fill(0, [](int, double) { return 1.0; });
    fill(1, [](int, double u) { return u; });
    mirror(2, 1);
    fill(3, [](int, double u) { return u * u; });
    mirror(4, 3);
    fill(5, [](int, double u) { return std::pow(u, 4.0); });
    mirror(6, 5);
    fill(7, [](int, double u) { return std::sqrt(u); });
    mirror(8, 7);
    fill(9, [](int, double u) { return std::sqrt(std::sqrt(u)); });
    mirror(10, 9);
    // The sine runs from -Pi/2 to Pi/2, giving an S-shaped rise from 0 to 1.
    fill(11, [](int i, double) { return 0.5 * std::sin(Pi * i / 1023.0 - Pi / 2.0) + 0.5; });
    mirror(12, 11);
    fill(13, [](int i, double) { return std::pow(0.5 * std::cos(Pi * i / 1023.0 - Pi / 2.0) + 0.5, 8.0); });
    mirror(14, 13);
    fill(15, [](int i, double) { return i <= 511 ? 0.0 : 1.0; });
    mirror(16, 15);
    fill(17, [](int i, double) { return 1.0 - std::fabs(2.0 * i / 1023.0 - 1.0); });
    fill(18, [](int i, double) { return 1.0 - (1.0 - std::fabs(2.0 * i / 1023.0 - 1.0)); });
    fill(19, [](int i, double) { return 0.5 * std::sin(2.0 * Pi * i / 1023.0 - Pi / 2.0) + 0.5; });
    fill(20, [](int i, double) { return 1.0 - (0.5 * std::sin(2.0 * Pi * i / 1023.0 - Pi / 2.0) + 0.5); });
    // The two exponents are reciprocals: 1.6 bends the ramps below the straight line, 0.625 above
    // it.
    const double exponents[2] = {1.6, 0.625};
    for (int set = 0; set < 2; ++set)
    {
        const double exponent = exponents[set];
        // Set 0 takes curves 21 to 24 and set 1 takes 25 to 28; their mirrors land in 29 to 32 and
        // 33 to 36.
        const int first = 21 + 4 * set;
        fill(first, [exponent](int, double u) { return std::pow(u, exponent); });
        for (int repeats = 2; repeats <= 4; ++repeats)
            fill(first + repeats - 1, [exponent, repeats](int i, double u) {
                // Repeats the ramp while its height grows from 0.8 to 1. At i = 1023 the product
                // is a whole number, so the fraction, and with it the last sample, is 0 rather
                // than a peak.
                return std::pow(Fraction(repeats * i / 1023.0), exponent) * (0.8 + 0.2 * u);
            });
        for (int j = 0; j < 4; ++j)
            mirror(29 + 4 * set + j, first + j);
    }
}

std::once_flag ShapesOnce;
std::atomic<int32_t> ShapesReady{0};
} // namespace

void MOscillator::InitializeEssentialShapes()
{
    // Built under a once-flag, completely, before any thread sees them: the oscillators of a
    // process may be created on any thread, the first ones at the same time.
    if (ShapesReady.load(std::memory_order_acquire))
        return;
    // Threads that arrive during the first build wait here until it is finished. If the build
    // throws, the flag stays unset and the next caller tries again.
    std::call_once(ShapesOnce, [] {
        if (FFT.GetSize() != TableLength)
            FFT.SetSize(TableLength);
        ComputeBasicShapes();
        ComputeStepCurves();
        PrecomputationDone = 1;
        // Stored last with release order, so a thread that reads 1 through the acquire load also
        // sees the finished tables and the sized FFT.
        ShapesReady.store(1, std::memory_order_release);
    });
}
