/*
 * Tests the envelope shape kernels, which evaluate seven curves either at given positions or along
 * a ramp of start and step, in float and double. A table pairs each shape with its functions in
 * three builds, RecordFor turns a segment into the kernel's parameters, and ShapeValue recomputes
 * one element with the rounding expected of the build. Most comparisons are therefore bit for bit;
 * tolerances appear where running sums or hand-worked values are involved. Bell adds to its
 * destination while the other shapes overwrite it, so the starting content of the output buffers
 * matters.
 */
#include "vector/MEnvelopeShapes.h"

#include "MVectorMathReference.h"
#include "MVectorTestSupport.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayDouble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace Ref = MVectorMathReference;
using MVectorTest::Bits;
using MVectorTest::FirstBitDifference;

// The order must match the rows of Shapes(): one test indexes the table with the enumerator's
// value, and another takes Bell as row 6.
enum class MShape
{
    Linear,
    Stairs,
    Pulses,
    Saw,
    Triangles,
    Sines,
    Bell
};

/** The four operations of one shape in one build. */
struct MShapeOperations
{
    // The increasing forms take start, step and count and derive the positions themselves; the
    // index forms read one position per output from an array.
    void (*IncreasingFloat)(const MEnvelopeComputerItemData&, float*, double, double, int);
    void (*IncreasingDouble)(const MEnvelopeComputerItemData&, double*, double, double, int);
    void (*IndicesFloat)(const MEnvelopeComputerItemData&, float*, const float*, int);
    void (*IndicesDouble)(const MEnvelopeComputerItemData&, double*, const double*, int);
};

// Pastes the shape and build suffix into four function names. The list is aggregate
// initialisation, so it has to follow the field order of MShapeOperations.
#define MSHAPE_OPERATIONS(Shape, Suffix)                                                          \
    MShapeOperations                                                                              \
    {                                                                                             \
        &MEnvelope_Item##Shape##_GetIncreasing_Float##Suffix,                                     \
            &MEnvelope_Item##Shape##_GetIncreasing_Double##Suffix,                                \
            &MEnvelope_Item##Shape##_GetByIndices_Float##Suffix,                                  \
            &MEnvelope_Item##Shape##_GetByIndices_Double##Suffix                                  \
    }
// The shape's name serves three times: as enumerator, as text for failure messages and as part of
// the function names.
#define MSHAPE_ROW(Shape)                                                                         \
    MShapeRow                                                                                     \
    {                                                                                             \
        MShape::Shape, #Shape, MSHAPE_OPERATIONS(Shape, _Default), MSHAPE_OPERATIONS(Shape, _AVX2), \
            MSHAPE_OPERATIONS(Shape, _AVX512)                                                     \
    }

// The three builds share one type, so swapping two of them here or in MSHAPE_ROW would still
// compile and silently test the wrong build.
struct MShapeRow
{
    MShape Shape;
    const char* Name;
    MShapeOperations Default, AVX2, AVX512;
};

const std::vector<MShapeRow>& Shapes()
{
    // Being static, the rows stay at fixed addresses, which lets tests keep pointers to them and
    // tell builds apart by comparing addresses.
    static const std::vector<MShapeRow> rows = {MSHAPE_ROW(Linear), MSHAPE_ROW(Stairs), MSHAPE_ROW(Pulses),
                                                MSHAPE_ROW(Saw),    MSHAPE_ROW(Triangles), MSHAPE_ROW(Sines),
                                                MSHAPE_ROW(Bell)};
    return rows;
}

template <class E>
E MulAdd(E a, E b, E c, bool fused)
{
    // The fused form rounds once, the other rounds the product and then the sum. In float, with a
    // = b = 1 + 2^-12 and c = −(1 + 2^-11), the fused result is 2^-24 and the other is 0. The
    // second form keeps its two roundings only if the compiler does not contract it into a fused
    // operation.
    return fused ? std::fma(a, b, c) : a * b + c;
}

/**
 * The shape's value at x in the precision E (for Bell: the addition to `previous`). `fused`
 * selects the 8-lane rounding, `vectorLane` the vector sine instead of the C library's.
 */
template <class E>
E ShapeValue(MShape shape, const MEnvelopeComputerItemData& d, E x, E previous, bool fused, bool vectorLane)
{
    // Parameters are rounded to E before any arithmetic, so the float shapes work in float from
    // the first step. Bell is the exception and reads the record in double.
    const E p0 = E(d.p0), p1 = E(d.p1), p2 = E(d.p2), p3 = E(d.p3), p4 = E(d.p4);
    switch (shape)
    {
    case MShape::Linear:
        return MulAdd(x, p1, p0, fused);
    case MShape::Stairs:
        // Truncation is towards zero, so the step around p0 is twice as wide as the others. With
        // p0 = 0 and p3 = 4, both −0.1 and 0.1 give step 0, while −0.3 gives step −1.
        return MulAdd(p4, std::trunc((x - p0) * p3), p1, fused);
    case MShape::Pulses:
    {
        const E t = (x - p0) * p4;
        // The intrinsics are used because a C++ cast of an out-of-range value is undefined. The
        // instruction returns −2^31 then, which is even and selects p1. In range it truncates
        // towards zero: −1.2 becomes −1, whose low bit is set, so p2 is chosen.
        const int k = sizeof(E) == 4 ? _mm_cvttss_si32(_mm_set_ss(float(t))) : _mm_cvttsd_si32(_mm_set_sd(double(t)));
        return (k & 1) ? p2 : p1;
    }
    case MShape::Saw:
    {
        const E t = (x - p0) * p3;
        // Subtracting the floor keeps the fraction in the rising direction for negative t as well:
        // t = −0.5 gives 0.5, where truncation would give −0.5.
        return MulAdd(p2, t - std::floor(t), p1, fused);
    }
    case MShape::Triangles:
    {
        const E t = (x - p0) * p4;
        const E f = t - std::floor(t);
        // Folds the fraction into a tent: f = 0 gives 0, f = 0.5 gives the peak 1, and f = 0.75
        // gives 0.5 again.
        return MulAdd(p2, E(1) - std::fabs((f + f) - E(1)), p1, fused);
    }
    case MShape::Sines:
    {
        const E halfPi = sizeof(E) == 4 ? E(1.5707964f) : E(1.5707963267948966);
        // Starting a quarter period early puts the minimum, p1 − p2, at x = p0.
        const E argument = MulAdd(x - p0, p4, -halfPi, fused);
        E sine, cosine;
        // Single elements and the default build use the C library, whose last bits may differ from
        // the vector sine, so the caller must say which one computed the element.
        if (!vectorLane)
            sine = std::sin(argument);
        else if constexpr (sizeof(E) == 4)
            Ref::SinCosFloat(argument, sine, cosine, true);
        else
            Ref::SinCosDouble(argument, sine, cosine, true);
        return MulAdd(sine, p2, p1, fused);
    }
    case MShape::Bell:
    {
        // The exponent is computed in double for both precisions. The float form rounds the
        // finished product to float and then adds, so `fused` has no effect there; the double form
        // can fuse the product with the addition.
        const double u = (double(x) + d.p0) * d.p1;
        const double e = std::exp(-(u * u));
        if constexpr (sizeof(E) == 4)
            return previous + float(e * d.p2);
        else
            return MulAdd(e, d.p2, previous, fused);
    }
    }
    return 0;
}

/** Records with the shapes' meaning: the segment from (x0, y0) to (x1, y1), n repeats. */
MEnvelopeComputerItemData RecordFor(MShape shape, double x0, double y0, double x1, double y1, double n)
{
    const double w = x1 - x0;
    switch (shape)
    {
    case MShape::Linear:
        // The line is stored as intercept and slope, so the intercept is y0 moved back to x = 0.
        return {x1, y0 - (y1 - y0) / w * x0, (y1 - y0) / w, 0, 0, 0};
    case MShape::Stairs:
        // p3 is steps per unit and p4 the rise per step. From (0.25, −0.75) to (3, 2) with n = 5,
        // each step rises 0.55, and the fifth is reached at x1, which brings the value to y1.
        return {x1, x0, y0, w / n, n / w, (y1 - y0) / n};
    case MShape::Pulses:
        // Each repeat consists of two halves, y0 first and then y1, hence 2n halves over the
        // width.
        return {x1, x0, y0, y1, w / (2 * n), 2 * n / w};
    case MShape::Saw:
        return {x1, x0, y0, y1 - y0, n / w, 0};
    case MShape::Triangles:
        // The half repeat taken off makes the segment end on a peak: at x1 the product is n − 0.5,
        // its fraction is 0.5 and the value is y1.
        return {x1, x0, y0, y1 - y0, 0, (n - 0.5) / w};
    case MShape::Sines:
        // p1 is the midline and p2 half the height. The phase runs from −π/2 at x0 to 2nπ − 3π/2
        // at x1, where the sine is 1, so the segment goes from y0 to y1.
        return {x1, x0, (y0 + y1) / 2, (y1 - y0) / 2, 0, (2 * n * M_PI - M_PI) / w};
    case MShape::Bell:
        // p0 is the negated centre, here 0.4, and p1 the sharpness, about 48.5. Only the
        // difference of y1 and y0 is used; x0, x1 and n have no influence on this record.
        return {0, -0.4, std::pow(256.0, 1 - 0.3) / 1.0, y1 - y0, 0, 0};
    }
    return {};
}

/** Whether element i of a GetByIndices call of `count` lies in a vector of the 8-lane builds. */
bool ShapeInVector(int i, int count, int width) { return i < count / width * width; }
} // namespace

TEST(MEnvelopeShapesTest, FirstCallStoresTheVariantOfTheLevel)
{
    MENVELOPE_SHAPE_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
}

TEST(MEnvelopeShapesTest, CountOfZeroOrLessWritesNothing)
{
    const MEnvelopeComputerItemData data = RecordFor(MShape::Sines, 0, 0, 1, 1, 3);
    const std::vector<float> positions(8, 0.5f);
    const std::vector<double> positionsDouble(8, 0.5);
    for (const MShapeRow& row : Shapes())
        for (const MShapeOperations& ops : {row.Default, row.AVX2, row.AVX512})
        {
            if (&ops != &row.Default && !MVectorTest::CanRunEightLanes())
                continue;
            for (int count : {0, -1})
            {
                // The 3s act as markers: an element written in spite of the count would no longer
                // compare equal.
                std::vector<float> out(8, 3.0f);
                std::vector<double> outDouble(8, 3.0);
                ops.IncreasingFloat(data, out.data(), 0.0, 0.1, count);
                ops.IndicesFloat(data, out.data(), positions.data(), count);
                ops.IncreasingDouble(data, outDouble.data(), 0.0, 0.1, count);
                ops.IndicesDouble(data, outDouble.data(), positionsDouble.data(), count);
                EXPECT_EQ(out, std::vector<float>(8, 3.0f)) << row.Name;
                EXPECT_EQ(outDouble, std::vector<double>(8, 3.0)) << row.Name;
            }
        }
}

// GetByIndices against the formulas, element by element: the default build rounds every
// product, the 8-lane builds fuse the last steps and take vector sines.
TEST(MEnvelopeShapesTest, ByIndicesFollowTheFormulas)
{
    const bool eightLanes = MVectorTest::CanRunEightLanes();
    for (int count : {1, 3, 4, 5, 6, 9, 13, 37, 64})
    {
        // The range is wider than the segment from 0.25 to 3, so positions before its start and
        // after its end are evaluated too.
        const std::vector<float> positions = MVectorTest::RandomFloats(count, -0.5f, 3.5f, 31);
        const std::vector<double> positionsDouble = MVectorTest::RandomDoubles(count, -0.5, 3.5, 32);
        for (const MShapeRow& row : Shapes())
        {
            if (row.Shape == MShape::Linear)
                continue; // forwarded to the multiply-then-add kernels, see below
            const MEnvelopeComputerItemData data = RecordFor(row.Shape, 0.25, -0.75, 3.0, 2.0, 5);
            for (bool eightLane : {false, true})
            {
                if (eightLane && !eightLanes)
                    continue;
                const MShapeOperations& ops = eightLane ? row.AVX2 : row.Default;
                // 0.5 is the value Bell adds to, and ShapeValue receives the same number as
                // `previous`. The other shapes must overwrite it.
                std::vector<float> out(count, 0.5f);
                std::vector<double> outDouble(count, 0.5);
                ops.IndicesFloat(data, out.data(), positions.data(), count);
                ops.IndicesDouble(data, outDouble.data(), positionsDouble.data(), count);
                for (int i = 0; i < count; ++i)
                {
                    // Vector sines come four floats at a time even in the 8-lane builds. For count
                    // 13, elements 0 to 11 use them and element 12 the C library. Fusing, by
                    // contrast, applies to both kinds of element.
                    const float expected = ShapeValue<float>(row.Shape, data, positions[i], 0.5f, eightLane,
                                                             eightLane && ShapeInVector(i, count, 4));
                    ASSERT_EQ(Bits(out[i]), Bits(expected))
                        << row.Name << (eightLane ? " 8-lane" : " default") << " float at " << positions[i] << ", " << i << " of " << count;
                    // Doubles go in pairs, so for count 5 elements 0 to 3 use the vector sine and
                    // element 4 does not.
                    const double expectedDouble = ShapeValue<double>(row.Shape, data, positionsDouble[i], 0.5, eightLane,
                                                                     eightLane && ShapeInVector(i, count, 2));
                    ASSERT_EQ(Bits(outDouble[i]), Bits(expectedDouble))
                        << row.Name << (eightLane ? " 8-lane" : " default") << " double at " << positionsDouble[i] << ", " << i;
                }
            }
        }
    }
}

// With a dyadic start and step every position is exact, however the running sums are ordered,
// so GetIncreasing must equal the formula at start + i × step bit for bit.
TEST(MEnvelopeShapesTest, IncreasingFollowTheFormulasAtExactPositions)
{
    const bool eightLanes = MVectorTest::CanRunEightLanes();
    // Both are multiples of 1/16: the positions run from −6/16 to at most 57/16, which float holds
    // exactly.
    const double start = -0.375, step = 0.0625;
    for (int count : {1, 3, 4, 7, 8, 12, 13, 31, 64})
        for (const MShapeRow& row : Shapes())
        {
            MEnvelopeComputerItemData data = RecordFor(row.Shape, 0.25, -0.75, 3.0, 2.0, 5);
            if (row.Shape == MShape::Linear)
                data = {3.0, 0.25, -1.5, 0, 0, 0}; // dyadic too, so its running values are exact
            for (bool eightLane : {false, true})
            {
                if (eightLane && !eightLanes)
                    continue;
                const MShapeOperations& ops = eightLane ? row.AVX2 : row.Default;
                std::vector<float> out(count, 0.5f);
                std::vector<double> outDouble(count, 0.5);
                ops.IncreasingFloat(data, out.data(), start, step, count);
                ops.IncreasingDouble(data, outDouble.data(), start, step, count);
                for (int i = 0; i < count; ++i)
                {
                    const double x = start + i * step;
                    // The increasing Linear is expected as a double result narrowed once. With
                    // this record x = −0.3125 gives −1.5 × −0.3125 + 0.25 = 0.71875, exact in both
                    // precisions, so fusing cannot change it.
                    const float expected =
                        row.Shape == MShape::Linear
                            ? float(x * data.p1 + data.p0)
                            : ShapeValue<float>(row.Shape, data, float(x), 0.5f, eightLane, eightLane && ShapeInVector(i, count, 4));
                    ASSERT_EQ(Bits(out[i]), Bits(expected)) << row.Name << " float, " << i << " of " << count;
                    const double expectedDouble =
                        row.Shape == MShape::Linear
                            ? x * data.p1 + data.p0
                            : ShapeValue<double>(row.Shape, data, x, 0.5, eightLane, eightLane && ShapeInVector(i, count, 2));
                    ASSERT_EQ(Bits(outDouble[i]), Bits(expectedDouble)) << row.Name << (eightLane ? " 8-lane" : " default") << " double, " << i << " of " << count;
                }
            }
        }
}

TEST(MEnvelopeShapesTest, LinearByIndicesIsTheMultiplyThenAddKernel)
{
    const MEnvelopeComputerItemData data{1, 0.3, 1.7, 0, 0, 0};
    const std::vector<float> positions = MVectorTest::RandomFloats(40, -2, 2, 33);
    const std::vector<double> positionsDouble = MVectorTest::RandomDoubles(40, -2, 2, 34);
    std::vector<float> out(40), expected(40);
    std::vector<double> outDouble(40), expectedDouble(40);
    // The record's p1 is the factor and p0 the addend. The float kernel must round both to float
    // first, which is why the reference call takes 1.7f and 0.3f.
    MEnvelope_ItemLinear_GetByIndices_FloatPtr(data, out.data(), positions.data(), 40);
    MArray_MultiplyThenAdd_FloatPtr(expected.data(), positions.data(), 40, 1.7f, 0.3f);
    MEnvelope_ItemLinear_GetByIndices_DoublePtr(data, outDouble.data(), positionsDouble.data(), 40);
    MArray_MultiplyThenAdd_DoublePtr(expectedDouble.data(), positionsDouble.data(), 40, 1.7, 0.3);
    EXPECT_EQ(FirstBitDifference(out, expected), -1);
    EXPECT_EQ(FirstBitDifference(outDouble, expectedDouble), -1);
}

TEST(MEnvelopeShapesTest, EightLaneBuildsAreIdentical)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    for (int count : {1, 5, 13, 100, 301})
    {
        const std::vector<float> positions = MVectorTest::RandomFloats(count, -50.0f, 50.0f, 35);
        const std::vector<double> positionsDouble = MVectorTest::RandomDoubles(count, -50.0, 50.0, 36);
        for (const MShapeRow& row : Shapes())
        {
            const MEnvelopeComputerItemData data = RecordFor(row.Shape, -3.3, 0.7, 41.9, -1.3, 7.4);
            // Equal starting values are needed because Bell adds to them; the four buffers would
            // otherwise not be comparable for that shape.
            std::vector<float> a(count, 1.0f), b(count, 1.0f), c(count, 1.0f), d(count, 1.0f);
            std::vector<double> ad(count, 1.0), bd(count, 1.0), cd(count, 1.0), dd(count, 1.0);
            row.AVX2.IndicesFloat(data, a.data(), positions.data(), count);
            row.AVX512.IndicesFloat(data, b.data(), positions.data(), count);
            // Neither −7.1 nor 0.0137 is exact in binary, so the running positions carry rounding
            // errors. The two builds agree only if they accumulate the positions in the same way.
            row.AVX2.IncreasingFloat(data, c.data(), -7.1, 0.0137, count);
            row.AVX512.IncreasingFloat(data, d.data(), -7.1, 0.0137, count);
            row.AVX2.IndicesDouble(data, ad.data(), positionsDouble.data(), count);
            row.AVX512.IndicesDouble(data, bd.data(), positionsDouble.data(), count);
            row.AVX2.IncreasingDouble(data, cd.data(), -7.1, 0.0137, count);
            row.AVX512.IncreasingDouble(data, dd.data(), -7.1, 0.0137, count);
            EXPECT_EQ(FirstBitDifference(a, b), -1) << row.Name;
            EXPECT_EQ(FirstBitDifference(c, d), -1) << row.Name;
            EXPECT_EQ(FirstBitDifference(ad, bd), -1) << row.Name;
            EXPECT_EQ(FirstBitDifference(cd, dd), -1) << row.Name;
        }
    }
}

// Increasing positions from arbitrary start and step: within a few rounding steps of the
// formula at start + i × step (away from the discontinuities of the stepped shapes).
TEST(MEnvelopeShapesTest, IncreasingStaysCloseToTheFormula)
{
    const double start = 0.3141, step = 0.000731;
    const int count = 1001;
    // Stairs, Pulses and Saw are left out because they jump: a position off by one rounding could
    // fall on the other side of a jump and miss by a whole step.
    for (MShape shape : {MShape::Linear, MShape::Sines, MShape::Bell})
        for (const MShapeRow& row : Shapes())
        {
            if (row.Shape != shape)
                continue;
            const MEnvelopeComputerItemData data = RecordFor(shape, 0.25, -0.75, 1.0, 2.0, 3);
            for (const MShapeOperations* ops : {&row.Default, &row.AVX2})
            {
                if (ops == &row.AVX2 && !MVectorTest::CanRunEightLanes())
                    continue;
                std::vector<double> out(count, 0.0);
                ops->IncreasingDouble(data, out.data(), start, step, count);
                for (int i = 0; i < count; ++i)
                    ASSERT_NEAR(out[i], ShapeValue<double>(shape, data, start + i * step, 0.0, false, false), 1e-12)
                        << row.Name << " " << i;
            }
        }
}

TEST(MEnvelopeShapesTest, WorkedValues)
{
    struct MCase
    {
        MShape Shape;
        MEnvelopeComputerItemData Data;
        std::vector<double> Positions, Expected;
    };
    // Expected values are worked out by hand, so they also guard against a mistake shared by a
    // kernel and ShapeValue. The first member of a record is the segment end and p0 to p4 follow.
    // Stairs at 0.99: 0.99 × 4 = 3.96 truncates to 3, and 3 × 0.25 = 0.75. Triangles at 1: the
    // fraction is 0.5, which is the peak 1.
    const MCase cases[] = {
        {MShape::Linear, {0, 1, 2, 0, 0, 0}, {3}, {7}},
        {MShape::Stairs, {0, 0, 0, 0.25, 4, 0.25}, {0, 0.3, 0.99, -0.1, -0.3}, {0, 0.25, 0.75, 0, -0.25}},
        {MShape::Pulses, {0, 0, 1, 0, 0.125, 4}, {0.1, 0.3, 0.6, 0.9, -0.1, -0.3}, {1, 0, 1, 0, 1, 0}},
        {MShape::Saw, {0, 0, 0, 1, 2, 0}, {0.25, 0.5, 0.75, -0.25}, {0.5, 0, 0.5, 0.5}},
        {MShape::Triangles, {0, 0, 0, 1, 0, 0.5}, {0, 1, 2, 3}, {0, 1, 0, 1}},
        {MShape::Sines, {0, 0, 1, 1, 0, 1}, {0, 3.141592653589793}, {0, 2}},
    };
    for (const MCase& c : cases)
        for (const MShapeRow& row : Shapes())
        {
            if (row.Shape != c.Shape)
                continue;
            for (const MShapeOperations* ops : {&row.Default, &row.AVX2, &row.AVX512})
            {
                if (ops != &row.Default && !MVectorTest::CanRunEightLanes())
                    continue;
                // Each position repeated to fill vectors and single elements alike.
                for (std::size_t k = 0; k < c.Positions.size(); ++k)
                {
                    // Eleven elements make two float vectors and three singles, or five pairs of
                    // doubles and one single.
                    const std::vector<double> positions(11, c.Positions[k]);
                    const std::vector<float> positionsFloat(11, float(c.Positions[k]));
                    std::vector<double> out(11);
                    std::vector<float> outFloat(11);
                    ops->IndicesDouble(c.Data, out.data(), positions.data(), 11);
                    ops->IndicesFloat(c.Data, outFloat.data(), positionsFloat.data(), 11);
                    for (int i = 0; i < 11; ++i)
                    {
                        EXPECT_NEAR(out[i], c.Expected[k], 1e-15) << row.Name << " at " << c.Positions[k];
                        EXPECT_NEAR(outFloat[i], c.Expected[k], 1e-6) << row.Name << " at " << c.Positions[k];
                    }
                }
            }
        }

    // Linear from 0 by 0.5: 1, 2, 3, 4.
    for (auto increasing : {MEnvelope_ItemLinear_GetIncreasing_Double_Default, MEnvelope_ItemLinear_GetIncreasing_DoublePtr.Load()})
    {
        // Until a first call has stored a variant, the pointer still holds its dispatcher. That
        // value is passed over, and this loop then covers the default build alone.
        if (increasing == MEnvelope_ItemLinear_GetIncreasing_DoublePtr.GetDispatcher())
            continue;
        std::vector<double> out(4);
        increasing({0, 1, 2, 0, 0, 0}, out.data(), 0.0, 0.5, 4);
        EXPECT_EQ(out, (std::vector<double>{1, 2, 3, 4}));
    }
    std::vector<float> linear(4);
    MEnvelope_ItemLinear_GetIncreasing_FloatPtr({0, 1, 2, 0, 0, 0}, linear.data(), 0.0, 0.5, 4);
    EXPECT_EQ(linear, (std::vector<float>{1, 2, 3, 4}));
}

// Bell adds: over 1, the bell of peak 2 centred on 0.5 gives 3 there and 1 + 2e^-1 at 0.75.
TEST(MEnvelopeShapesTest, BellAddsToTheDestination)
{
    const MEnvelopeComputerItemData data{0, -0.5, 4, 2, 0, 0};
    for (const MShapeOperations* ops : {&Shapes()[6].Default, &Shapes()[6].AVX2, &Shapes()[6].AVX512})
    {
        if (ops != &Shapes()[6].Default && !MVectorTest::CanRunEightLanes())
            continue;
        const std::vector<double> positions = {0.5, 0.75};
        std::vector<double> out = {1, 1};
        ops->IndicesDouble(data, out.data(), positions.data(), 2);
        EXPECT_EQ(out[0], 3.0);
        EXPECT_NEAR(out[1], 1.7357588823428847, 2e-16);
        // A second call over the same buffer adds the peak again: 3 + 2 = 5.
        ops->IndicesDouble(data, out.data(), positions.data(), 2);
        EXPECT_EQ(out[0], 5.0);
        std::vector<float> outFloat = {1, 1, 1};
        // The ramp visits 0.5 and 0.75 as well, so the first two results repeat those of the index
        // form; the third, at 1, is not checked.
        ops->IncreasingFloat(data, outFloat.data(), 0.5, 0.25, 3);
        EXPECT_EQ(outFloat[0], 3.0f);
        EXPECT_NEAR(outFloat[1], 1.7357589f, 1e-7f);
    }
}

// A step below 1e-10 in magnitude writes the value at start everywhere (Stairs and Sines,
// which take their positions from the ramp kernel).
TEST(MEnvelopeShapesTest, TinyStepGivesTheValueAtStart)
{
    for (MShape shape : {MShape::Stairs, MShape::Sines})
    {
        const MShapeRow& row = Shapes()[static_cast<int>(shape)];
        const MEnvelopeComputerItemData data = RecordFor(shape, 0, 0, 1, 1, 4);
        // Sines is the sensitive case: applying 5e-11 would move the last position by 6e-10 and
        // the double result by about 2e-9, which the equality check would notice. Stairs stays on
        // its step at 0.3 either way.
        for (double step : {5e-11, 0.0, -5e-11})
        {
            std::vector<double> out(13);
            std::vector<float> outFloat(13);
            MShapeOperations ops = MVectorTest::CanRunEightLanes() ? row.AVX2 : row.Default;
            ops.IncreasingDouble(data, out.data(), 0.3, step, 13);
            ops.IncreasingFloat(data, outFloat.data(), 0.3, step, 13);
            for (int i = 0; i < 13; ++i)
            {
                EXPECT_EQ(out[i], out[0]) << row.Name;
                EXPECT_EQ(outFloat[i], outFloat[0]) << row.Name;
            }
            EXPECT_NEAR(out[0], ShapeValue<double>(shape, data, 0.3, 0, false, false), 1e-12);
        }
    }
}

// Vector sines in blocks, the C library for what remains: float count 6 gives 4 + 2, count 3
// all three singly; double count 5 gives 4 + 1.
TEST(MEnvelopeShapesTest, EightLaneSinesSplitVectorsAndSingles)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    const MEnvelopeComputerItemData data = RecordFor(MShape::Sines, 0.1, -1, 2.3, 1, 6);
    const std::vector<float> positions = {0.13f, 0.71f, 1.1f, 1.9f, 2.2f, 0.4f};
    for (int count : {6, 3})
    {
        std::vector<float> out(count);
        MEnvelope_ItemSines_GetByIndices_Float_AVX2(data, out.data(), positions.data(), count);
        // Fusing is expected for all elements, while the vector sine is expected only for the
        // first four of six. With count 3 no vector fills, so even element 0 must match the C
        // library.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(Bits(out[i]), Bits(ShapeValue<float>(MShape::Sines, data, positions[i], 0, true, count == 6 && i < 4)))
                << i << " of " << count;
    }
    const std::vector<double> positionsDouble = {0.13, 0.71, 1.1, 1.9, 2.2};
    std::vector<double> out(5);
    MEnvelope_ItemSines_GetByIndices_Double_AVX2(data, out.data(), positionsDouble.data(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Bits(out[i]), Bits(ShapeValue<double>(MShape::Sines, data, positionsDouble[i], 0, true, i < 4))) << i;
}

// Arguments beyond the reduction's integer range: the midline in a vector, the C library singly.
// Pulses: a product of 2^31 or more selects the first level.
TEST(MEnvelopeShapesTest, HugeArguments)
{
    const MEnvelopeComputerItemData sines{0, 0, 0.5, 2, 0, 1};
    const MEnvelopeComputerItemData pulses{0, 0, 1, 2, 0, 1};
    // Five elements give one vector of four and a single, so one call shows both behaviours.
    const std::vector<float> huge(5, 3e9f);
    const auto variants = {std::pair{&MEnvelope_ItemSines_GetByIndices_Float_Default, false},
                           std::pair{&MEnvelope_ItemSines_GetByIndices_Float_AVX2, true}};
    for (auto [kernel, eightLane] : variants)
    {
        if (eightLane && !MVectorTest::CanRunEightLanes())
            continue;
        std::vector<float> out(5);
        kernel(sines, out.data(), huge.data(), 5);
        if (eightLane)
        {
            // A vector sine of 0 leaves only the midline p1 = 0.5, in the first lane as in the
            // last.
            EXPECT_EQ(out[0], 0.5f);
            EXPECT_EQ(out[3], 0.5f);
        }
        // Floats near 3e9 are 256 apart, so subtracting π/2 is lost in rounding and the C library
        // receives 3e9 itself, fused or not.
        EXPECT_EQ(Bits(out[4]), Bits(MulAdd(sinf(MulAdd(3e9f, 1.0f, -1.5707964f, eightLane)), 2.0f, 0.5f, eightLane)));
    }
    std::vector<float> out(9);
    const std::vector<float> large(9, 2.5e9f);
    MEnvelope_ItemPulses_GetByIndices_FloatPtr(pulses, out.data(), large.data(), 9);
    // 2.5e9 does not fit a signed 32-bit integer, so the conversion yields the even value −2^31
    // and the level is p1 = 1.
    EXPECT_EQ(out, std::vector<float>(9, 1.0f));
    std::vector<double> outDouble(5);
    // −3e9 leaves the range at the negative end and must select the same level.
    const std::vector<double> largeDouble(5, -3e9);
    MEnvelope_ItemPulses_GetByIndices_DoublePtr(pulses, outDouble.data(), largeDouble.data(), 5);
    EXPECT_EQ(outDouble, std::vector<double>(5, 1.0));
}

// A destination one element after its positions: every value is the shape at the previous
// element's result, as the loop in increasing order gives.
TEST(MEnvelopeShapesTest, OverlapGivesTheSequentialLoop)
{
    const MEnvelopeComputerItemData data{0, 0.1, 0.2, 0.9, 0, 0};
    for (auto kernel : {&MEnvelope_ItemSaw_GetByIndices_Double_Default, &MEnvelope_ItemSaw_GetByIndices_Double_AVX2})
    {
        if (kernel != &MEnvelope_ItemSaw_GetByIndices_Double_Default && !MVectorTest::CanRunEightLanes())
            continue;
        MEnvelopeComputerItemData saw{0, 0.0, 0.1, 0.8, 3.0, 0};
        // One seed and twenty results share the buffer. The zeros expose a kernel that loads
        // several positions before storing: it would compute buffer[2] from 0 and get 0.1 instead
        // of 0.5512.
        std::vector<double> buffer(21, 0.0);
        buffer[0] = 0.37;
        kernel(saw, buffer.data() + 1, buffer.data(), 20);
        double x = 0.37;
        for (int i = 1; i <= 20; ++i)
        {
            const double t = x * 3.0;
            // Each result is the next position: 0.37 × 3 = 1.11 leaves 0.11 and gives 0.188, then
            // 0.188 × 3 = 0.564 gives 0.5512. The loop must round like the tested build, since a
            // difference in the last bit would be carried on and amplified.
            x = MulAdd(0.8, t - std::floor(t), 0.1, kernel != &MEnvelope_ItemSaw_GetByIndices_Double_Default);
            ASSERT_EQ(Bits(buffer[i]), Bits(x)) << i;
        }
    }
    (void)data;
}

// In place (positions overwritten by the values) every build gives the values of separate
// arrays, vector sines included.
TEST(MEnvelopeShapesTest, InPlaceGivesTheValuesOfSeparateArrays)
{
    const std::vector<float> positions = MVectorTest::RandomFloats(45, -1.0f, 4.0f, 37);
    const std::vector<double> positionsDouble = MVectorTest::RandomDoubles(45, -1.0, 4.0, 38);
    for (const MShapeRow& row : Shapes())
    {
        const MEnvelopeComputerItemData data = RecordFor(row.Shape, 0.25, -0.75, 3.0, 2.0, 5);
        for (const MShapeOperations* ops : {&row.Default, &row.AVX2, &row.AVX512})
        {
            if (ops != &row.Default && !MVectorTest::CanRunEightLanes())
                continue;
            if (row.Shape == MShape::Bell)
                continue; // adds to its destination: in place it adds to the positions
            // 45 elements leave one single after the vectors in both precisions. The copy serves
            // as positions and destination at once, so a kernel must finish reading a position
            // before its value replaces it.
            std::vector<float> separate(45), inPlace = positions;
            ops->IndicesFloat(data, separate.data(), positions.data(), 45);
            ops->IndicesFloat(data, inPlace.data(), inPlace.data(), 45);
            EXPECT_EQ(FirstBitDifference(inPlace, separate), -1) << row.Name;
            std::vector<double> separateDouble(45), inPlaceDouble = positionsDouble;
            ops->IndicesDouble(data, separateDouble.data(), positionsDouble.data(), 45);
            ops->IndicesDouble(data, inPlaceDouble.data(), inPlaceDouble.data(), 45);
            EXPECT_EQ(FirstBitDifference(inPlaceDouble, separateDouble), -1) << row.Name;
        }
    }
}
