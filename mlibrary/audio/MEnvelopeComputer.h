#pragma once

// The evaluator of an envelope: the envelope turned into a row of curve pieces, evaluated one
// value at a time or in blocks through the vector kernels.

#include "audio/MEnvelope.h"
#include "graphics/MRect.h"
#include "kernel/MList.h"
#include "vector/MEnvelopeShapes.h"
#include "vector/MInterpolation.h"

#include <cstdint>

/**
 * Evaluates one MEnvelope: Initialize turns the envelope into curve pieces (rebuilding only when
 * its ChangeCounter or the envelope itself changed, or when forced), then Get gives single
 * values and GetIncreasing / GetByIndices fill blocks, piece by piece through the vector kernels.
 *
 * Piece 0 covers x below the first point, piece k the segment that ends at point k, the last
 * piece everything from the last point on; smoothing inserts pieces around smoothed points.
 * In Bells mode the value is the line through the first and the last point plus one bell per
 * inner point.
 *
 * Belongs to one thread at a time; Initialize holds the envelope's lock as reader. Not copyable.
 * Throws "Invalid control point type." for a point type outside 0 to 12.
 */
class MEnvelopeComputer
{
public:
    //==============================================================================
    // Curve pieces

    /**
     * One curve piece: its kind, the exclusive end of its domain and its record (the memory the
     * vector kernels read). A plain value, copied bitwise; the Item… types below only fill it.
     */
    class Item
    {
    public:
        enum Kind : int32_t
        {
            Constant,
            Linear,
            Quadratic,
            FourthOrder,
            Exponencial,
            Bezier,
            DoubleFourthOrder,
            DoubleExponential,
            Cubic,
            Stairs,
            Pulses,
            Saw,
            Triangles,
            Sines,
            Bell,
        };

        /** The value at x (double precision, C library functions). */
        double Get(double x) const noexcept;
        /**
         * out[i] = value at x + i·step (Bell adds its value to out[i]). The float forms of the
         * kinds whose kernels work in single precision give Get at a position within 2^-22 of
         * the piece's width from the requested one, to within 1e-5 (relative above 1): exact
         * where the piece is gentle, a little off x where it is steep.
         */
        void GetIncreasing(double* out, double x, double step, int count) const noexcept;
        void GetIncreasing(float* out, double x, double step, int count) const noexcept;
        /** out[i] = value at xs[i] (Bell adds); out may be xs. The float form as GetIncreasing. */
        void GetByIndices(double* out, const double* xs, int count) const noexcept;
        void GetByIndices(float* out, const float* xs, int count) const noexcept;
        /** The slope at x seen from the left and from the right (exact, or a quotient over 1e-10). */
        double GetDerivativeLeft(double x) const noexcept;
        double GetDerivativeRight(double x) const noexcept;

        /** Sets the end of the domain (also in the record of the shape kinds, which carries it first). */
        void SetEnd(double xEnd) noexcept
        {
            XEnd = xEnd;
            if (HasShapeRecord())
                Record.Shape.xEnd = xEnd;
        }

        /** Whether the record is an MEnvelopeComputerItemData (the curve kinds' records start elsewhere). */
        bool HasShapeRecord() const noexcept
        {
            return Type == Constant || Type == Linear || Type >= Stairs;
        }

        Kind Type = Constant;
        /** The exclusive end of the piece's domain. */
        double XEnd = 0.0;
        /**
         * The start of the segment the piece was fitted to. The float block forms measure their
         * positions from it, so single precision spends its digits on the piece and not on the
         * distance from 0; the Cubic record is written in u = x − Origin.
         */
        double Origin = 0.0;

        /** The parameters: one record per kind, read by the kernels as it lies here. */
        union Records
        {
            Records() noexcept : Values{} {}
            double Values[13];
            /** Constant (p0 the level), Linear, Stairs, Pulses, Saw, Triangles, Sines, Bell. */
            MEnvelopeComputerItemData Shape;
            MInterpolation::Quadratic Quadratic;
            MInterpolation::BezierQuadratic Bezier;
            MInterpolation::Cubic Cubic;
            MInterpolation::FourthOrder FourthOrder;
            MInterpolation::Exponential Exponential;
            MInterpolation::DoubleFourthOrder DoubleFourthOrder;
            MInterpolation::DoubleExponential DoubleExponential;
        } Record;

        /** A Constant piece at 0 ending at 0. */
        Item() noexcept = default;
        /** A piece of the kind ending at xEnd, its record zero. */
        Item(Kind kind, double xEnd) noexcept : Type(kind) { SetEnd(xEnd); }
    };

    using Point = MVector2DT<double>;

    /** The level `value` up to xEnd. */
    struct ItemConstant : Item
    {
        ItemConstant(double value, double xEnd) noexcept;
    };
    /** The straight line through a and b. */
    struct ItemLinear : Item
    {
        ItemLinear(const Point& a, const Point& b) noexcept;
    };
    /** "Mode 1": a parabola with start slope (1 − c)·dy/dx and end slope (1 + c)·dy/dx. */
    struct ItemQuadratic : Item
    {
        ItemQuadratic(const Point& a, const Point& b, double c) noexcept;
    };
    /** "Mode 2": a quartic in the segment fraction, point-mirrored for c ≤ 0. */
    struct ItemFourthOrder : Item
    {
        ItemFourthOrder(const Point& a, const Point& b, double c) noexcept;
    };
    /** "Mode 3": the power curve with exponent e^(3c). */
    struct ItemExponencial : Item
    {
        ItemExponencial(const Point& a, const Point& b, double c) noexcept;
    };
    /** "Free 1": the quadratic Bézier over the control point set by cx and c. */
    struct ItemBezier : Item
    {
        ItemBezier(const Point& a, const Point& b, double cx, double c) noexcept;
        /** The Bézier from a over `control` to b (the smoothing connection). */
        ItemBezier(const Point& a, const Point& control, const Point& b) noexcept;
    };
    /** "Double 1": two "Mode 2" halves meeting at the midpoint, the second with −c. */
    struct ItemDoubleFourthOrder : Item
    {
        ItemDoubleFourthOrder(const Point& a, const Point& b, double c) noexcept;
    };
    /** "Double 2": two power-curve halves meeting at the midpoint. */
    struct ItemDoubleExponential : Item
    {
        ItemDoubleExponential(const Point& a, const Point& b, double c) noexcept;
    };
    /** The cubic through a with slope slopeA and b with slope slopeB (a.x != b.x), written around a.x. */
    struct ItemCubic : Item
    {
        ItemCubic(const Point& a, double slopeA, const Point& b, double slopeB) noexcept;
    };
    /** n stairs of dy/n each from a.y; the last stops one rise short of b.y (n > 1). */
    struct ItemStairs : Item
    {
        ItemStairs(const Point& a, const Point& b, double n) noexcept;
    };
    /** 2n half-periods alternating between the two levels, b's level first when c > 0. */
    struct ItemPulses : Item
    {
        ItemPulses(const Point& a, const Point& b, double n, double c) noexcept;
    };
    /** n saw teeth from the lower towards the upper end (b.y towards a.y when c < 0). */
    struct ItemSaw : Item
    {
        ItemSaw(const Point& a, const Point& b, double n, double c) noexcept;
    };
    /** Triangles that, for a whole n, start at the lower end and end at the upper one. */
    struct ItemTriangles : Item
    {
        ItemTriangles(const Point& a, const Point& b, double n, double c) noexcept;
    };
    /** n − 0.5 sine periods from the lower to the upper end. */
    struct ItemSines : Item
    {
        ItemSines(const Point& a, const Point& b, double n, double c) noexcept;
    };
    /** height·exp(−((x − centre)·width)²), added to what is there. */
    struct ItemBell : Item
    {
        ItemBell(double centre, double width, double height) noexcept;
    };

    /** A "Smooth 1" or "Smooth 2" segment waiting for its second pass. */
    struct MEnvelopeComputerItemToInitialize
    {
        /** Index of the placeholder piece. */
        int32_t Index;
        /** MEnvelopeItemType::Smooth1 or Smooth2. */
        int32_t Type;
        /** The point before the start (the first point when none), start, end, the point after (the last when none). */
        Point Before;
        Point Start;
        Point End;
        Point After;
    };

    //==============================================================================
    // Construction and building

    /** A computer built for the envelope (Initialize(envelope, false, false)). */
    explicit MEnvelopeComputer(MEnvelope& envelope);

    MEnvelopeComputer(const MEnvelopeComputer&) = delete;
    MEnvelopeComputer& operator=(const MEnvelopeComputer&) = delete;

    /**
     * Resets the single-evaluation cursor (outside Bells mode) and rebuilds the pieces when
     * `force` is set, the envelope's counter is 0 or differs from the one built from, or it is
     * another envelope; returns whether it rebuilt. With `ignoreFixedPoints` the live points are
     * used even when the envelope's UseFixedPoints is set (the editors).
     */
    bool Initialize(MEnvelope& envelope, char ignoreFixedPoints, char force);

    //==============================================================================
    // Evaluation

    /**
     * The value at x. Moves forward from the piece of the last call and never back: before
     * that piece's start it evaluates that piece's formula (call SetPosition first when going
     * back).
     */
    double Get(double x);

    /** Prepares single evaluation at an x that may lie before the last one. */
    void SetPosition(double x);

    /**
     * out[i] = value at x + i·step for i below count (step above 0); Position ends after the
     * block. Float blocks keep the bound of Item::GetIncreasing.
     */
    template <class T>
    void GetIncreasing(T* out, double x, double step, int count);

    /** out[i] = value at xs[i], positions in any order; out may be xs. Float blocks as GetIncreasing. */
    template <class T>
    void GetByIndices(T* out, const T* xs, int count);

    //==============================================================================
    // Data

    /** The envelope's points, copied by value at the last build (its mode and ranges unused). */
    MEnvelopeT<MEnvelopePointValues> Points;
    /** Smooth segments waiting for their second pass during a build. */
    MStaticList<MEnvelopeComputerItemToInitialize, 8> PendingSmooth;
    /** The curve pieces in order of x. */
    MStaticList<Item, 8> Items;
    /** The mode in force (MEnvelopeMode::Enum). */
    int32_t Mode = MEnvelopeMode::Normal;
    /** The envelope's ChangeCounter at the last build (−1 before any). */
    int32_t StoredCounter = -1;
    /** The envelope of the last build (not owned; only compared). */
    const MEnvelope* Envelope = nullptr;
    /** Normal mode: the last evaluated x. Bells mode: the baseline's value at x = 0. */
    double Position = 0.0;
    /** Bells mode: the baseline's slope. */
    double BaseSlope = 0.0;
    /** The piece of the last single evaluation. */
    int32_t CurrentItem = 0;

private:
    void BuildSegments();
    void BuildSmoothSegments();
    void SmoothPoints();
    void BuildBells(const MEnvelope& envelope);
    /** The piece whose domain holds x, searching back then forward from `from`. */
    int FindItem(double x, int from) const noexcept;
};

extern template void MEnvelopeComputer::GetIncreasing<float>(float*, double, double, int);
extern template void MEnvelopeComputer::GetIncreasing<double>(double*, double, double, int);
extern template void MEnvelopeComputer::GetByIndices<float>(float*, const float*, int);
extern template void MEnvelopeComputer::GetByIndices<double>(double*, const double*, int);
