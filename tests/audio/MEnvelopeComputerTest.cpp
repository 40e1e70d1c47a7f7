/*
 * Checks that the block forms `GetIncreasing` and `GetByIndices` agree with `Get`, one position at
 * a time, and that the pieces a computer builds from an envelope have the expected kinds, ends and
 * slopes. Helpers fill an envelope with points and count the change; a computer is then
 * constructed from it or rebuilt with `Initialize`, which skips the work when envelope and counter
 * are unchanged. In Normal mode `Get` moves a cursor forward only, so tests that go back call
 * `SetPosition` first. The parameterised tests run twice, once with the kernels the dispatcher
 * picks and once with the default ones.
 */
#include "audio/MEnvelopeComputer.h"

#include "kernel/MException.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayDouble.h"
#include "vector/MInterpolationExponential.h"
#include "vector/MInterpolationPolynomial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace
{
using Type = MEnvelopeItemType::Enum;

// `type` is a plain int so that a test can also pass a value outside the table, such as 42. With
// the default arguments a segment is a straight line, which lets many tests below work out their
// expected values by hand.
MEnvelopeItem ComputerItem(double x, double y, int type = MEnvelopeItemType::Mode2, double c = 0.0)
{
    MEnvelopeItem point(x, y, c);
    point.Type = type;
    return point;
}

// Replaces all points by heap copies, so the caller's list may be a temporary. The closing
// `CountChange` matters: `Initialize` compares the change counter and would keep the old pieces
// without it. Fields edited through `GetPoint` afterwards are not counted, so such edits must come
// before the next build.
void SetPoints(MEnvelope& envelope, const std::vector<MEnvelopeItem>& points)
{
    envelope.Points.Clear();
    for (const MEnvelopeItem& point : points)
        envelope.Points.Add(new MEnvelopeItem(point));
    envelope.CountChange();
}

/**
 * An envelope over 0 … 2 with a segment of every type, a jump, a flat stretch and two smoothed
 * points. Points and curve periods lie on binary fractions, so block positions i / 1024 are
 * exact and every implementation sees the same side of each step.
 */
void SetEveryKind(MEnvelope& envelope)
{
    envelope.MaxX = 2.0;
    std::vector<MEnvelopeItem> points = {
        ComputerItem(0.0, 0.1, MEnvelopeItemType::Mode1, 0.5),
        ComputerItem(0.125, 0.6, MEnvelopeItemType::Mode2, -0.5),
        ComputerItem(0.25, 0.3, MEnvelopeItemType::Mode3, 0.5),
        ComputerItem(0.375, 0.9, MEnvelopeItemType::Free1, -0.5),
        ComputerItem(0.5, 0.2, MEnvelopeItemType::Double1, 0.5),
        ComputerItem(0.625, 0.8, MEnvelopeItemType::Double2, -0.5),
        // "Smooth 1" takes the slope of the piece before it: not a "Double 2" end, which is vertical.
        ComputerItem(0.6875, 0.6, MEnvelopeItemType::Mode1, 0.3),
        ComputerItem(0.75, 0.4, MEnvelopeItemType::Smooth1),
        ComputerItem(0.875, 0.7, MEnvelopeItemType::Smooth2),
        ComputerItem(1.0, 0.2, MEnvelopeItemType::Stairs, 0.5),
        ComputerItem(1.125, 0.9, MEnvelopeItemType::Pulses, 0.25),
        ComputerItem(1.25, 0.1, MEnvelopeItemType::Saw, 0.5),
        ComputerItem(1.375, 0.7, MEnvelopeItemType::Triangles, 0.25),
        ComputerItem(1.5, 0.3, MEnvelopeItemType::Sines, 0.5),
        ComputerItem(1.625, 0.5),
        ComputerItem(1.625, 0.1),
        ComputerItem(1.75, 0.1, MEnvelopeItemType::Mode1, 0.7),
        ComputerItem(1.875, 0.6, MEnvelopeItemType::Smooth1),
        ComputerItem(2.0, 0.3),
    };
    // The indices follow the list above: 3 is the "Free 1" point, whose shape also takes `cx`; 2
    // and 16 are smoothed with the default flags, each with a different smoothing type.
    points[3].cx = 0.5;
    points[2].SmoothX1 = 0.5;
    points[16].SmoothX1 = 0.8;
    points[16].SmoothingType = MEnvelopeSmoothingType::Mode2;
    points[5].SmoothX1 = 0.25;
    // Assigned, not or-ed: this drops the default proportional flag, so the two sides of the
    // smoothing window get their own widths from `SmoothX1` = 0.25 and `SmoothX2` = 0.5.
    points[5].Flags = MEnvelopeItem::FlagIntegralCurvature;
    points[5].SmoothX2 = 0.5;
    SetPoints(envelope, points);
}

/** Get at increasing positions from a cursor moved back to the start. */
std::vector<double> Reference(MEnvelopeComputer& computer, const std::vector<double>& xs)
{
    // `Get` never steps back by itself. A start far left of every point puts the cursor on the
    // first piece, whatever the computer evaluated before; `xs` must then be in increasing order,
    // or later values come from the wrong piece.
    computer.SetPosition(-1e300);
    std::vector<double> values;
    for (double x : xs)
        values.push_back(computer.Get(x));
    return values;
}

// Applied to each entry of the kernel lists below. An entry called `Name` has a pointer `NamePtr`
// and a default function `Name_Default`; this stores the one in the other and ignores the
// signature parameters.
#define MENVELOPE_TEST_USE_DEFAULT(Result, Name, Parameters, Arguments) Name##Ptr.Store(&Name##_Default);
#define MENVELOPE_TEST_RESET(Result, Name, Parameters, Arguments) Name##Ptr.ResetForTesting();
// Every operation list the envelope evaluation draws on has to be named here. A list left out
// would keep its dispatched kernels in the "Default" run, and that run would then test a mixture.
#define MENVELOPE_TEST_KERNELS(X)                                                                                      \
    MENVELOPE_SHAPE_OPERATIONS(X)                                                                                      \
    MINTERPOLATION_POLYNOMIAL_OPERATIONS(X)                                                                            \
    MINTERPOLATION_EXPONENTIAL_OPERATIONS(X)                                                                           \
    MARRAY_ARITHMETIC_OPERATIONS(X)                                                                                    \
    MARRAY_DOUBLE_OPERATIONS(X)

/** Runs the envelope kernels of one build: the dispatcher's choice, or the default build. */
class MEnvelopeKernelBuild : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
        {
            MENVELOPE_TEST_KERNELS(MENVELOPE_TEST_USE_DEFAULT)
        }
    }
    // Runs for both parameter values. The kernel pointers are shared by the whole process, so
    // without the reset the default build would stay in force for the tests that follow.
    void TearDown() override { MENVELOPE_TEST_KERNELS(MENVELOPE_TEST_RESET) }
};

// The tolerance is absolute up to a magnitude of 1 and relative above it: with 5e-12, an expected
// 4 may be off by 2e-11. `expected` sets the length, so `actual` must hold at least as many
// values. A failed ASSERT leaves only this helper; the calling test goes on.
template <class T>
void ExpectValues(const T* actual, const std::vector<double>& expected, double tolerance, const char* what)
{
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i]))) << what << " at " << i;
}

TEST_P(MEnvelopeKernelBuild, BlocksAgreeWithSingleValues)
{
    MEnvelope envelope;
    SetEveryKind(envelope);
    MEnvelopeComputer computer(envelope);
    ASSERT_GT(computer.Items.Count, 19) << "smoothing inserted pieces";

    // 2600 steps of 1/1024 from -0.25 end at 2.2890625, so the block covers the level before the
    // first point, all segments over 0 … 2 and the level after the last one.
    constexpr int Count = 2600;
    const double start = -0.25;
    const double step = 1.0 / 1024;
    std::vector<double> xs(Count);
    for (int i = 0; i < Count; ++i)
        xs[i] = start + i * step;
    const std::vector<double> expected = Reference(computer, xs);

    // The cubic pieces are polynomials in absolute x: far from the origin their terms cancel,
    // and the fused multiply-adds of the 8-lane kernels round a few bits differently.
    constexpr double DoubleTolerance = 5e-12;
    std::vector<double> doubles(Count);
    computer.GetIncreasing(doubles.data(), start, step, Count);
    ExpectValues(doubles.data(), expected, DoubleTolerance, "double block");
    // The position is left one step past the last sample, not on it. Exact comparison works
    // because start, step and their sums are binary fractions.
    EXPECT_EQ(computer.Position, start + Count * step);
    std::vector<float> floats(Count);
    // Starts again at -0.25 although the position is now past 2: a block call places the cursor
    // from its own start and needs no `SetPosition`.
    computer.GetIncreasing(floats.data(), start, step, Count);
    ExpectValues(floats.data(), expected, 2e-5, "float block");

    // Any order of positions; the float form in place.
    std::vector<int> order(Count);
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed keeps a failure repeatable. Neighbouring entries now mostly lie in different
    // pieces, so `GetByIndices` must find the piece for each position and cannot rely on
    // increasing order.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    std::vector<double> shuffled(Count);
    std::vector<double> shuffledExpected(Count);
    std::vector<float> inPlace(Count);
    for (int i = 0; i < Count; ++i)
    {
        shuffled[i] = xs[order[i]];
        shuffledExpected[i] = expected[order[i]];
        // The cast loses nothing: multiples of 1/1024 below 3 need at most 12 bits, so the float
        // form sees the same positions as the double form.
        inPlace[i] = static_cast<float>(shuffled[i]);
    }
    computer.GetByIndices(doubles.data(), shuffled.data(), Count);
    ExpectValues(doubles.data(), shuffledExpected, DoubleTolerance, "double positions");
    // Input and output are one array, so the call has to read each position before it writes a
    // value over it.
    computer.GetByIndices(inPlace.data(), inPlace.data(), Count);
    ExpectValues(inPlace.data(), shuffledExpected, 2e-5, "float positions in place");
}

TEST(MEnvelopeComputerTest, OutsideThePointsTheEndLevelsHold)
{
    MEnvelope envelope;
    envelope.MinY = -1.0;
    envelope.MaxY = 3.0;
    MEnvelopeComputer computer(envelope);
    // Without any points the value is the middle of the y range: (-1 + 3) / 2 = 1, at every
    // position.
    EXPECT_EQ(computer.Get(-5.0), 1.0);
    EXPECT_EQ(computer.Get(5.0), 1.0);

    SetPoints(envelope, {ComputerItem(0.3, 0.7)});
    envelope.Mode = MEnvelopeMode::Bells;
    EXPECT_TRUE(computer.Initialize(envelope, 0, 0));
    // One point cannot span the base line that Bells mode needs, so the computer falls back to
    // Normal and the single level 0.7 holds on both sides. The computer's own `Mode` tells which
    // evaluation is in use, and it may differ from the envelope's.
    EXPECT_EQ(computer.Mode, MEnvelopeMode::Normal);
    double values[3];
    computer.GetIncreasing(values, -1.0, 1.0, 3);
    EXPECT_EQ(values[0], 0.7);
    EXPECT_EQ(values[2], 0.7);

    envelope.Mode = MEnvelopeMode::Normal;
    SetPoints(envelope, {ComputerItem(0.2, 0.1, MEnvelopeItemType::Mode1, 0.5), ComputerItem(0.8, 0.9)});
    computer.Initialize(envelope, 0, 0);
    EXPECT_EQ(computer.Get(0.0), 0.1);
    EXPECT_EQ(computer.Get(0.9), 0.9);
}

TEST(MEnvelopeComputerTest, LinearBlocksAreExactAndLeaveThePositionAtTheEnd)
{
    MEnvelope envelope;
    // Puts the levels 0 and 1 at the ends of the default range 0 … 1, so the value equals the
    // position. Each i / 8192 needs at most 13 bits and is exact in float as well, which is why
    // the loop can ask for equality.
    envelope.AddEnvelopePoints(0.0, 1.0);
    MEnvelopeComputer computer(envelope);
    std::vector<double> doubles(8192);
    computer.GetIncreasing(doubles.data(), 0.0, 1.0 / 8192, 8192);
    std::vector<float> floats(8192);
    computer.GetIncreasing(floats.data(), 0.0, 1.0 / 8192, 8192);
    for (int i = 0; i < 8192; ++i)
    {
        ASSERT_EQ(doubles[i], i / 8192.0);
        ASSERT_EQ(floats[i], static_cast<float>(i / 8192.0));
    }
    EXPECT_EQ(computer.Position, 1.0);
}

TEST(MEnvelopeComputerTest, SegmentsPickTheirPieces)
{
    MEnvelope envelope;
    MEnvelopeComputer computer(envelope);
    // "Mode 1" without curvature is a straight line; a level segment is constant whatever c is.
    SetPoints(envelope, {ComputerItem(0.0, 0.0, MEnvelopeItemType::Mode1), ComputerItem(1.0, 1.0, MEnvelopeItemType::Mode1, 0.8),
                         ComputerItem(2.0, 1.0)});
    computer.Initialize(envelope, 0, 0);
    // n points give n + 1 pieces: the level before the first point, one piece per segment and the
    // level after the last. Three points make four pieces, and `Items[1]` is the first segment.
    ASSERT_EQ(computer.Items.Count, 4);
    EXPECT_EQ(computer.Items[1].Type, MEnvelopeComputer::Item::Linear);
    EXPECT_EQ(computer.Items[2].Type, MEnvelopeComputer::Item::Constant);
    // The last piece ends at a huge finite number, so a search for the piece holding x stops there
    // for any ordinary position.
    EXPECT_EQ(computer.Items[3].XEnd, 1.7e308);

    // Two points at one x are a jump: the earlier level left of it, the later segment from it on.
    SetPoints(envelope, {ComputerItem(0.0, 0.2), ComputerItem(0.5, 0.2), ComputerItem(0.5 + 1e-9, 0.8), ComputerItem(1.0, 0.8)});
    // Smoothing would insert a piece for each smoothed point. The count stays at 4 + 1 = 5 because
    // points 1e-9 apart in x are treated as a jump, and a jump has to stay sharp.
    envelope.GetPoint(1).SmoothX1 = 1.0;
    envelope.GetPoint(2).SmoothX1 = 1.0;
    computer.Initialize(envelope, 0, 0);
    EXPECT_EQ(computer.Items.Count, 5) << "neither jump point is smoothed";
    computer.SetPosition(0.0);
    EXPECT_EQ(computer.Get(0.4999), 0.2);
    // A piece does not include its own end: exactly at the second jump point the value is already
    // 0.8.
    EXPECT_EQ(computer.Get(0.5 + 1e-9), 0.8);

    // Stairs of a single step are a constant level.
    SetPoints(envelope, {ComputerItem(0.0, 0.2, MEnvelopeItemType::Stairs, 0.1), ComputerItem(1.0, 0.8)});
    computer.Initialize(envelope, 0, 0);
    EXPECT_EQ(computer.Items[1].Type, MEnvelopeComputer::Item::Constant);

    // A type outside the table is refused, and the computer still evaluates and rebuilds.
    SetPoints(envelope, {ComputerItem(0.0, 0.2, 42, 0.5), ComputerItem(1.0, 0.8)});
    EXPECT_THROW(computer.Initialize(envelope, 0, 0), MException);
    EXPECT_EQ(computer.Get(0.5), 0.5);
    // The type is corrected without `CountChange`, so envelope and counter are the same as in the
    // call that threw. `Initialize` still returns true, which shows that a failed build is not
    // remembered as up to date.
    envelope.GetPoint(0).Type = MEnvelopeItemType::Mode2;
    EXPECT_TRUE(computer.Initialize(envelope, 0, 0));
}

TEST(MEnvelopeComputerTest, SmoothSegmentsMeetTheirNeighboursSmoothly)
{
    MEnvelope envelope;
    SetPoints(envelope, {ComputerItem(0.0, 0.0, MEnvelopeItemType::Smooth2), ComputerItem(0.5, 1.0, MEnvelopeItemType::Smooth2),
                         ComputerItem(1.0, 0.0)});
    MEnvelopeComputer computer(envelope);
    // These references point into `Items`, so they are used only up to the next `Initialize`,
    // which rebuilds the pieces.
    const MEnvelopeComputer::Item& first = computer.Items[1];
    const MEnvelopeComputer::Item& second = computer.Items[2];
    EXPECT_NEAR(first.GetDerivativeRight(0.0), 0.0, 1e-9);
    // The slope at an inner point comes from the secants on both sides, here 1 / 0.5 = 2 and -1 /
    // 0.5 = -2. With slope 0 at both ends the cubic is symmetric about its centre, hence 0.5 at x
    // = 0.25.
    EXPECT_NEAR(first.GetDerivativeLeft(0.5), 0.0, 1e-9) << "the secants cancel at the peak";
    EXPECT_NEAR(second.GetDerivativeRight(0.5), 0.0, 1e-9);
    EXPECT_NEAR(second.GetDerivativeLeft(1.0), 0.0, 1e-9);
    EXPECT_NEAR(computer.Get(0.25), 0.5, 1e-12);

    // "Smooth 1" takes the slope of the piece before and after it.
    SetPoints(envelope, {ComputerItem(0.0, 0.0), ComputerItem(0.5, 0.5, MEnvelopeItemType::Smooth1), ComputerItem(1.0, 0.5), ComputerItem(1.5, 1.0)});
    computer.Initialize(envelope, 0, 0);
    // The segment from 0.5 to 1 has equal levels, so its own secant is 0. The expected slope 1 can
    // only come from the neighbours, which both rise by 0.5 over 0.5.
    EXPECT_NEAR(computer.Items[2].GetDerivativeRight(0.5), 1.0, 1e-9);
    EXPECT_NEAR(computer.Items[2].GetDerivativeLeft(1.0), 1.0, 1e-9);
}

TEST(MEnvelopeComputerTest, PointSmoothingReplacesTheCornerInsideItsWindow)
{
    MEnvelope envelope;
    SetPoints(envelope, {ComputerItem(0.0, 0.0), ComputerItem(0.2, 1.0), ComputerItem(0.6, 0.0)});
    MEnvelope plain;
    // The copy is taken before the smoothing is set, so the two envelopes differ in nothing but
    // the rounded corner.
    plain = envelope;
    envelope.GetPoint(1).SmoothX1 = 1.0;
    envelope.GetPoint(1).SmoothX2 = 1.0;
    MEnvelopeComputer smoothed(envelope);
    MEnvelopeComputer corner(plain);
    ASSERT_EQ(smoothed.Items.Count, corner.Items.Count + 1);
    // Full smoothing reaches halfway to a neighbour. The half gaps are 0.1 on the left and 0.2 on
    // the right, and the default flags use the smaller on both sides: the window is 0.1 … 0.3. The
    // inserted piece is `Items[2]`, between the shortened segments.
    EXPECT_DOUBLE_EQ(smoothed.Items[1].XEnd, 0.1);
    EXPECT_DOUBLE_EQ(smoothed.Items[2].XEnd, 0.3);
    for (double x : {0.05, 0.0999, 0.3001, 0.5})
    {
        smoothed.SetPosition(-1.0);
        corner.SetPosition(-1.0);
        EXPECT_NEAR(smoothed.Get(x), corner.Get(x), 1e-12) << x;
    }
    smoothed.SetPosition(0.0);
    // The unsmoothed corner has the value 1 here, so a result below 0.9 shows that it has really
    // been cut.
    EXPECT_LT(smoothed.Get(0.2), 0.9);
    // The connection is continuous at both ends of the window.
    smoothed.SetPosition(0.0);
    // The straight segments give the levels to meet: 0.1 / 0.2 = 0.5 at the left end and 1 - 0.1 /
    // 0.4 = 0.75 at the right. The offsets of 1e-12 keep both positions just inside the window.
    EXPECT_NEAR(smoothed.Get(0.1 + 1e-12), 0.5, 1e-9);
    EXPECT_NEAR(smoothed.Get(0.3 - 1e-12), 0.75, 1e-9);
}

TEST(MEnvelopeComputerTest, TheCursorMovesBackOnlyThroughSetPosition)
{
    MEnvelope envelope;
    SetPoints(envelope, {ComputerItem(0.0, 0.0), ComputerItem(1.0, 1.0), ComputerItem(2.0, 0.0)});
    MEnvelopeComputer computer(envelope);
    EXPECT_DOUBLE_EQ(computer.Get(1.5), 0.5);
    // The first call left the cursor on the falling piece, whose line is 2 - x. At 0.5 that gives
    // 1.5, where the rising piece would give 0.5.
    EXPECT_DOUBLE_EQ(computer.Get(0.5), 1.5) << "the current piece's formula outside its domain";
    computer.SetPosition(0.25);
    EXPECT_DOUBLE_EQ(computer.Get(0.5), 0.5);
    computer.SetPosition(1.5);
    EXPECT_DOUBLE_EQ(computer.Get(1.5), 0.5) << "moving forward needs no SetPosition";
}

TEST(MEnvelopeComputerTest, RebuildsFollowTheChangeCounter)
{
    MEnvelope envelope;
    envelope.ChangeCounter = 7;
    MEnvelopeComputer computer(envelope);
    // The constructor has already built from counter 7, so there is nothing to do. A nonzero third
    // argument forces the rebuild in the next line.
    EXPECT_FALSE(computer.Initialize(envelope, 0, 0));
    EXPECT_TRUE(computer.Initialize(envelope, 0, 1));
    envelope.AddEnvelopePoints(0.0, 1.0);
    EXPECT_TRUE(computer.Initialize(envelope, 0, 0));
    EXPECT_FALSE(computer.Initialize(envelope, 0, 0));
    MEnvelope other;
    other.ChangeCounter = envelope.ChangeCounter;
    // Equal counters are not enough: the computer also remembers which envelope it was built from.
    EXPECT_TRUE(computer.Initialize(other, 0, 0));
    other.ChangeCounter = 0;
    EXPECT_TRUE(computer.Initialize(other, 0, 0));
    // Nothing changed since the previous call, yet it rebuilds again. A counter of 0 never counts
    // as up to date, and 0 is also the value the counter wraps to.
    EXPECT_TRUE(computer.Initialize(other, 0, 0));
}

TEST(MEnvelopeComputerTest, FixedPointsStandInForTheLivePointsUnlessIgnored)
{
    MEnvelope envelope;
    envelope.AddEnvelopePoints(0.0, 1.0);
    envelope.UseFixedPoints = true;
    // Only the live point moves; the copy that `AddEnvelopePoints` stored in `FixedPoints` keeps y
    // = 1. The computer therefore still sees the line from 0 to 1.
    envelope.GetPoint(1).y = 0.0;
    envelope.CountChange();
    MEnvelopeComputer computer(envelope);
    EXPECT_DOUBLE_EQ(computer.Get(0.5), 0.5);
    // The second argument selects the live points, now level at 0. The third is needed because the
    // counter has not moved since the constructor's build.
    computer.Initialize(envelope, 1, 1);
    EXPECT_DOUBLE_EQ(computer.Get(0.5), 0.0);
}

TEST_P(MEnvelopeKernelBuild, BellsAddToTheLineThroughTheEnds)
{
    MEnvelope envelope;
    envelope.Mode = MEnvelopeMode::Bells;
    SetPoints(envelope, {ComputerItem(0.0, 0.2), ComputerItem(0.25, 0.7), ComputerItem(0.5, 0.1), ComputerItem(1.0, 0.4)});
    envelope.GetPoint(1).SmoothX1 = 0.5;
    MEnvelopeComputer computer(envelope);
    EXPECT_EQ(computer.Mode, MEnvelopeMode::Bells);
    // The base line runs through the first and last point: (0.4 - 0.2) / (1 - 0) = 0.2.
    EXPECT_NEAR(computer.BaseSlope, 0.2, 1e-15);
    // At an inner point: the line plus that point's bell plus the tails of the others.
    const double line = 0.2 + 0.2 * 0.25;
    const double own = 0.5;
    // The expected bell heights are each inner point's y less the first level: 0.7 - 0.2 = 0.5 and
    // 0.1 - 0.2 = -0.1. The second bell is 0.25 away, and exp(-64²) underflows to 0, so the sum is
    // 0.25 + 0.5 = 0.75.
    const double other = -0.1 * std::exp(-std::pow(0.25 * 256.0, 2));
    EXPECT_NEAR(computer.Get(0.25), line + own + other, 1e-12);

    constexpr int Count = 300;
    std::vector<double> xs(Count);
    std::vector<float> positions(Count);
    for (int i = 0; i < Count; ++i)
    {
        xs[i] = -0.1 + i / 256.0;
        // Unlike the 1/1024 grid above, these positions are not exact in float. The 2e-5 tolerance
        // has to cover the rounded position as well as the float arithmetic.
        positions[i] = static_cast<float>(xs[i]);
    }
    std::vector<double> expected;
    for (double x : xs)
        expected.push_back(computer.Get(x));
    std::vector<double> block(Count);
    computer.GetIncreasing(block.data(), -0.1, 1.0 / 256, Count);
    ExpectValues(block.data(), expected, 1e-12, "bells block");
    computer.GetByIndices(positions.data(), positions.data(), Count);
    ExpectValues(positions.data(), expected, 2e-5, "bells in place");
    EXPECT_NEAR(computer.Get(0.25), line + own + other, 1e-12) << "blocks leave the baseline alone";
}

TEST_P(MEnvelopeKernelBuild, BellsWithoutInnerPointsAreTheLine)
{
    // Deleting the last bell leaves the line through the two end points.
    MEnvelope envelope;
    envelope.Mode = MEnvelopeMode::Bells;
    SetPoints(envelope, {ComputerItem(0.0, 0.25), ComputerItem(1.0, 0.75)});
    MEnvelopeComputer computer(envelope);
    EXPECT_EQ(computer.Get(0.5), 0.5);

    // Positions −1, −0.5, … 1, written over blocks that start as NaN.
    constexpr int Count = 5;
    // The line is 0.25 + 0.5 x, and it continues past the end points: at x = -1 it gives -0.25,
    // where Normal mode would hold 0.25. All values are binary fractions, so equality is exact.
    const double expected[Count] = {-0.25, 0.0, 0.25, 0.5, 0.75};
    const float positions[Count] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
    double doubles[Count];
    float floats[Count];
    float byPosition[Count];
    // NaN compares unequal to everything and survives addition. A slot that is never written, or a
    // kernel that adds to the old contents without first writing the line, fails the comparison.
    std::fill(doubles, doubles + Count, std::nan(""));
    std::fill(floats, floats + Count, std::nanf(""));
    std::fill(byPosition, byPosition + Count, std::nanf(""));
    computer.GetIncreasing(doubles, -1.0, 0.5, Count);
    computer.GetIncreasing(floats, -1.0, 0.5, Count);
    computer.GetByIndices(byPosition, positions, Count);
    for (int i = 0; i < Count; ++i)
    {
        EXPECT_EQ(doubles[i], expected[i]) << i;
        EXPECT_EQ(floats[i], static_cast<float>(expected[i])) << i;
        EXPECT_EQ(byPosition[i], static_cast<float>(expected[i])) << i;
    }
}

/**
 * A random envelope over 0 … 4: 2 to 12 points of any type, curvature and repeat rule, gaps
 * from 1e-4 (steep pieces far from the origin) to 0.25, some jumps, some smoothed points.
 */
void SetRandomEnvelope(MEnvelope& envelope, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> signedUnit(-1.0, 1.0);
    envelope.MaxX = 4.0;
    std::vector<MEnvelopeItem> points;
    const int count = 2 + static_cast<int>(random() % 11);
    // Points start below 1 and advance by at most 0.25 for up to 11 gaps, so x stays below 3.75
    // and inside `MaxX` = 4.
    double x = unit(random);
    for (int i = 0; i < count; ++i)
    {
        // One draw per statement, so the envelopes do not depend on the order arguments are evaluated in.
        const double y = unit(random);
        const int type = static_cast<int>(random() % MEnvelopeItemType::Count);
        const double c = random() % 8 == 0 ? 0.0 : signedUnit(random);
        MEnvelopeItem point = ComputerItem(x, y, type, c);
        point.cx = signedUnit(random);
        point.Flags = random() % 2 ? point.Flags | MEnvelopeItem::FlagIntegralCurvature
                                   : point.Flags & ~MEnvelopeItem::FlagIntegralCurvature;
        if (random() % 4 == 0)
        {
            point.SmoothX1 = unit(random);
            point.SmoothX2 = unit(random);
            point.SmoothingType = static_cast<int>(random() % 2);
        }
        points.push_back(point);
        // One gap in ten is 0, which makes a jump. The others are spread evenly over the
        // magnitudes: a draw of 0 gives 0.25, 0.5 gives 0.25 · 0.02 = 0.005, and a draw near 1
        // comes close to 1e-4.
        x += random() % 10 == 0 ? 0.0 : 0.25 * std::pow(1e-4 / 0.25, unit(random));
    }
    SetPoints(envelope, points);
}

/**
 * Whether a float block value holds the bound of the float forms: the value of Get at a position
 * within 2^-22 of its piece's width from x, to within 1e-5 (relative above 1). Single precision
 * measures positions from the piece's start, so steep pieces may take their value a little off x,
 * and a position that close to a step may land on either side of it.
 */
testing::AssertionResult FloatValueHolds(MEnvelopeComputer& computer, double x, float value)
{
    const auto& items = computer.Items;
    int piece = 0;
    // Finds the first piece whose end lies beyond x, so a position exactly on an end belongs to
    // the next piece, as in `Get`. The last piece takes whatever remains.
    while (piece + 1 < items.Count && !(x < items[piece].XEnd))
        ++piece;
    // The outer pieces have no neighbour to bound them, so x itself serves as the missing bound.
    // This keeps the huge end of the last piece out of the width below.
    const double lower = piece > 0 ? items[piece - 1].XEnd : x;
    const double upper = piece + 1 < items.Count ? items[piece].XEnd : x;
    // A piece 0.25 wide allows a shift of about 6e-8. A constant piece gets only the small term,
    // which covers rounding of x next to a step.
    const double spread =
        (items[piece].Type == MEnvelopeComputer::Item::Constant ? 0.0 : std::ldexp(upper - lower, -22)) +
        1e-15 * (1.0 + std::fabs(x));
    double values[3];
    const double at[3] = {x - spread, x, x + spread};
    for (int i = 0; i < 3; ++i)
    {
        // Rewinding before each `Get` makes the three values independent of one another and of
        // earlier calls. It also moves the caller's cursor.
        computer.SetPosition(-1e300);
        values[i] = computer.Get(at[i]);
    }
    const double tolerance = 1e-5 * std::max(1.0, std::fabs(values[1]));
    const double low = *std::min_element(values, values + 3) - tolerance;
    const double high = *std::max_element(values, values + 3) + tolerance;
    // Written as a positive test, so a NaN from a kernel fails both comparisons and is reported.
    if (value >= low && value <= high)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "at x = " << x << " (piece " << piece << ", kind " << items[piece].Type
                                       << ") the float form gives " << value << ", Get " << values[1];
}

TEST_P(MEnvelopeKernelBuild, FloatBlocksHoldTheirBoundOverRandomEnvelopes)
{
    std::mt19937 random(37);
    constexpr int Samples = 64;
    for (int trial = 0; trial < 200; ++trial)
    {
        SCOPED_TRACE(testing::Message() << "envelope " << trial);
        MEnvelope envelope;
        SetRandomEnvelope(envelope, random);
        MEnvelopeComputer computer(envelope);
        // Every piece densely, from a little before its start to a little past its end.
        for (int piece = 1; piece + 1 < computer.Items.Count; ++piece)
        {
            const double lower = computer.Items[piece - 1].XEnd;
            const double upper = computer.Items[piece].XEnd;
            if (!(upper > lower))
                continue;
            const double step = 1.2 * (upper - lower) / Samples;
            const double start = lower - 0.1 * (upper - lower);
            float increasing[Samples];
            computer.GetIncreasing(increasing, start, step, Samples);
            float positions[Samples];
            for (int i = 0; i < Samples; ++i)
                positions[i] = static_cast<float>(start + i * step);
            float byPosition[Samples];
            computer.GetByIndices(byPosition, positions, Samples);
            for (int i = 0; i < Samples; ++i)
            {
                ASSERT_TRUE(FloatValueHolds(computer, start + i * step, increasing[i])) << "GetIncreasing";
                // Compared at the rounded float position, the one the kernel was given. Using the
                // double position would blame the kernel for the rounding of its input, which
                // matters on steep pieces.
                ASSERT_TRUE(FloatValueHolds(computer, positions[i], byPosition[i])) << "GetByIndices";
            }
        }
    }
}

// The parameter answers "use the default kernels?", so false names the run with the dispatcher's
// choice.
INSTANTIATE_TEST_SUITE_P(MEnvelopeComputerTest, MEnvelopeKernelBuild, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Default" : "Dispatched"; });
} // namespace
