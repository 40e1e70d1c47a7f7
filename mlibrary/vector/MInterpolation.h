#pragma once

//==============================================================================
// Records of the interpolation curves that envelope segments are drawn with.
//
// Plain records of doubles: the envelope computer fills one per curved segment and passes it
// by const reference to the curve kernels (MInterpolationPolynomial.h,
// MInterpolationExponential.h), which only read it. The initialisers take points of any type
// with members x and y (the library's 2-D vectors).
//==============================================================================

class MInterpolation
{
public:
    /** The parabola (a2·x + a1)·x + a0 in the absolute position x. */
    struct Quadratic
    {
        double a2 = 0.0;
        double a1 = 0.0;
        double a0 = 0.0;
    };

    /** The cubic ((a3·x + a2)·x + a1)·x + a0 in the absolute position x. */
    struct Cubic
    {
        double a3 = 0.0;
        double a2 = 0.0;
        double a1 = 0.0;
        double a0 = 0.0;

        /**
         * The cubic through `a` with slope `slopeA` and through `b` with slope `slopeB`, as
         * coefficients of absolute x. Requires a.x != b.x.
         */
        template <class Point>
        void InitializeByDerivatives(const Point& a, double slopeA, const Point& b, double slopeB)
        {
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            const double x0 = a.x;
            const double quadratic = (3.0 * dy - (2.0 * slopeA + slopeB) * dx) / (dx * dx);
            const double cubic = (dy - quadratic * dx * dx - slopeA * dx) / (dx * dx * dx);
            a3 = cubic;
            a2 = quadratic - 3.0 * cubic * x0;
            a1 = 3.0 * cubic * x0 * x0 - 2.0 * quadratic * x0 + slopeA;
            a0 = a.y - slopeA * x0 + quadratic * x0 * x0 - cubic * x0 * x0 * x0;
        }
    };

    /**
     * The quartic (a1·u + a0) + u²·(a3·u + a2 + a4·u²) in u = x + offset: a shape on the unit
     * square moved into the rectangle of a segment.
     */
    struct FourthOrder
    {
        double offset = 0.0;
        double a4 = 0.0;
        double a3 = 0.0;
        double a2 = 0.0;
        double a1 = 0.0;
        double a0 = 0.0;

        /**
         * Takes a4 … a0 as a shape p(t) on the unit square and scales it into the rectangle
         * from p0 to p1 (widths below 1e-5 count as 1e-5).
         */
        template <class Point>
        void MoveToRect(Point p0, Point p1)
        {
            const double width = p1.x - p0.x > 1e-5 ? p1.x - p0.x : 1e-5;
            const double dy = p1.y - p0.y;
            offset = -p0.x;
            a4 *= dy / (width * width * width * width);
            a3 *= dy / (width * width * width);
            a2 *= dy / (width * width);
            a1 *= dy / width;
            a0 = a0 * dy + p0.y;
        }
    };

    /**
     * The quadratic Bézier curve y(t) = (a2·t + a1)·t + a0 with t found from x as
     * tVertex + √max(discBase + xa2·x, 0)·xa2Inverse. With `linear` set, x is linear in t and
     * a2, a1, a0 hold the parabola in x instead (evaluate it as a Quadratic).
     */
    struct BezierQuadratic
    {
        double a2 = 0.0;
        double a1 = 0.0;
        double a0 = 0.0;
        int linear = 0;
        double tVertex = 0.0;
        double discBase = 0.0;
        double xa2 = 0.0;
        double xa2Inverse = 0.0;

        /** The curve from `start` over the control point `control` to `end`. */
        template <class Point>
        void Initialize(const Point& start, const Point& control, const Point& end)
        {
            a2 = start.y - 2.0 * control.y + end.y;
            a1 = 2.0 * (control.y - start.y);
            a0 = start.y;
            const double h = start.x - 2.0 * control.x + end.x;
            if (h >= 1e-10 || h <= -1e-10)
            {
                tVertex = (start.x - control.x) * (1.0 / h);
                discBase = control.x * control.x - start.x * end.x;
                xa2 = h;
                xa2Inverse = 1.0 / h;
                linear = 0;
                return;
            }
            // x is linear in t: store the parabola in x itself.
            const double g = 1.0 / (end.x - start.x);
            const double a = g * g * a2;
            const double b = g * a1;
            a2 = a;
            a1 = b - 2.0 * start.x * a;
            a0 = start.y - (b - start.x * a) * start.x;
            linear = 1;
        }
    };

    /** Two quartics meeting at splitX: `first` below it, `second` from it on. */
    struct DoubleFourthOrder
    {
        FourthOrder first;
        FourthOrder second;
        double splitX = 0.0;
    };

    /**
     * The power curve yStart + yRange·(1 − (1 − t^power)^inversePower) of the segment fraction
     * t = max((x + offset)·scale, 0).
     */
    struct Exponential
    {
        double offset = 0.0;
        double scale = 0.0;
        double yStart = 0.0;
        double yRange = 0.0;
        double power = 1.0;
        double inversePower = 1.0;
    };

    /** Two power curves meeting at splitX: `first` below it, `second` from it on. */
    struct DoubleExponential
    {
        Exponential first;
        Exponential second;
        double splitX = 0.0;
    };

    //==========================================================================
    // Resizing one period to 8192 samples (the oscillator's sample analysis)

    /** The length every resize produces. */
    static constexpr int ResizeLength = 8192;

    /**
     * Stretches or shrinks the first `length` values of `data` in place to 8192 values, linearly,
     * keeping the first and the last value. `data` must hold max(8192, length) values. Length 0
     * and 8192 change nothing; length 1 repeats the value. The third argument is not used.
     */
    template <class T>
    static void ResizeBuffer(T* data, int length, int)
    {
        constexpr int n = ResizeLength;
        if (length == n || length <= 0)
            return;
        if (length == 1)
        {
            for (int k = 1; k < n; ++k)
                data[k] = data[0];
            return;
        }
        const double step = (length - 1) / static_cast<double>(n - 1);
        auto lerp = [data](double position) {
            const int i = static_cast<int>(position);
            const double first = data[i];
            return static_cast<T>(first + (static_cast<double>(data[i + 1]) - first) * (position - i));
        };
        // Stretching runs downward and shrinking upward, so each step reads only values that are
        // not yet overwritten.
        if (length < n)
        {
            data[n - 1] = data[length - 1];
            for (int k = n - 2; k >= 1; --k)
                data[k] = lerp(k * step);
        }
        else
        {
            for (int k = 1; k <= n - 2; ++k)
                data[k] = lerp(k * step);
            data[n - 1] = data[length - 1];
        }
    }

    /**
     * Writes 8192 values to `destination`: value j is the Catmull-Rom cubic through the periodic
     * sequence source[0 … length − 1] at position j · step. A position that is not finite reads
     * the sequence's start. The fourth and sixth arguments are not used.
     */
    static void ResizeBufferPeriodic(const float* source, int length, float* destination, int, double step, char);
};
