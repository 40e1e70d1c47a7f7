// Waveform pictures of a buffer: a poly-line through the samples when they are fewer than the
// pixels along the time axis, otherwise one span from the smallest to the largest sample of
// each pixel.

#include "audio/MAudioBuffer.h"

#include "graphics/MBitmap.h"
#include "kernel/MException.h"
#include "raster/MBitmapLines.h"
#include "raster/MColorOp.h"
#include "raster/MCompoundProcessor.h"
#include "vector/MArrayReduce.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Lines and spans average with the picture and raise its opacity to at least this. */
constexpr unsigned char WaveAlpha = 240;

using MWaveProcessor = MCompoundProcessor<MColorOp::AverageOp, MAlphaOp::Max>;

double AudioSampleTransformNone(double x) noexcept
{
    return x;
}

double AudioSampleTransformAbs(double x) noexcept
{
    return std::fabs(x);
}

double AudioSampleTransformSqr(double x) noexcept
{
    return x * x;
}

/** The level in dB divided by 80, plus 1; 0 below −80 dB. */
double AudioSampleTransformdBLR1(double x) noexcept
{
    // The factor is 20 / (80 * ln 10), so 0.01 (−40 dB) gives 0.5 and 1.0 gives 1. The threshold
    // also keeps log away from 0.
    const double magnitude = std::fabs(x);
    return magnitude >= static_cast<double>(1e-4f) ? 1.0 + std::log(magnitude) * 0.10857362047581297 : 0.0;
}

/** The level in dB divided by 120, plus 1; 0 below −120 dB. */
double AudioSampleTransformdBLR0(double x) noexcept
{
    // Same curve with the factor 20 / (120 * ln 10): here 0.001 (−60 dB) gives 0.5.
    const double magnitude = std::fabs(x);
    return magnitude >= static_cast<double>(1e-6f) ? 1.0 + std::log(magnitude) * 0.07238241365054197 : 0.0;
}

using MTransformFunction = double (*)(double) noexcept;

MTransformFunction TransformFor(MAudioBuffer::BitmapTransformation::Enum transform) noexcept
{
    switch (transform)
    {
    case MAudioBuffer::BitmapTransformation::Abs:
        return AudioSampleTransformAbs;
    case MAudioBuffer::BitmapTransformation::Sqr:
        return AudioSampleTransformSqr;
    case MAudioBuffer::BitmapTransformation::dBLR1:
        return AudioSampleTransformdBLR1;
    case MAudioBuffer::BitmapTransformation::dBLR0:
        return AudioSampleTransformdBLR0;
    default:
        return AudioSampleTransformNone;
    }
}

/** The pixel of a value along the value axis: max at 0, min at `pixels`, truncated toward zero. */
struct MValueAxis
{
    double Max;
    double PixelsPerUnit;
    double Scale;
    MTransformFunction Transform;

    int operator()(double value) const noexcept
    {
        // The scale applies before the transform, so a normalised level in dB is relative to the
        // peak. With Max 1, min −1 and 200 pixels, 1 falls on pixel 0, 0 on 100 and −1 on 200, one
        // past the last pixel.
        const double pixel = (Max - Transform(value * Scale)) * PixelsPerUnit;
        // Empty value ranges and wild values must still give a pixel the clipping can handle.
        if (!(pixel == pixel))
            return 0;
        // Converting a double outside the range of int is undefined, so the value is bounded to
        // ±2^30 first.
        return static_cast<int>(std::clamp(pixel, -1073741824.0, 1073741824.0));
    }
};
} // namespace

// Draws the samples `first` to `last`, both inclusive, channel over channel into the existing
// picture. Time runs left to right, or bottom to top when `vertical`, where `max` lies at the left
// edge. Normalising also overwrites the buffer's Gain.
void MAudioBuffer::CreateBitmap(MBitmap& bitmap, char vertical, int first, int last, double min, double max,
                                MColor colour1, MColor colour2, BitmapTransformation::Enum transform, char normalise)
{
    const int width = bitmap.GetWidth();
    const int height = bitmap.GetHeight();
    if (width <= 0 || height <= 0 || bitmap.GetPixels() == nullptr)
        throw MException::General("Bitmap is not initialized.");
    if (Length <= 0 || Samples.Count < 1)
        return;
    // The pixel rule works on RGBA pixels.
    if (bitmap.Palettized)
        bitmap.MakeNonpalletized();
    // Only the upper end of `last` is bounded, so it can still lie before `first`; the negative
    // count this gives is handled in poly-line mode.
    first = std::clamp(first, 0, Length - 1);
    last = std::min(last, Length - 1);

    double scale = 1.0;
    if (normalise)
    {
        // The peak covers whole channels, not just the drawn range, so the scale stays the same
        // whichever part is shown. The floor of 1e-10 avoids dividing by zero for silence.
        float peak = 0.0f;
        for (int c = 0; c < Samples.Count; ++c)
            peak = std::max(peak, MArray_GetMaxAbs_FloatPtr(Samples[c], Length));
        Gain = peak;
        scale = 1.0 / std::max(static_cast<double>(peak), 1e-10);
    }
    const int timePixels = vertical ? height : width;
    const int valuePixels = vertical ? width : height;
    const MValueAxis pixelOf{max, valuePixels / (max - min), scale, TransformFor(transform)};
    // Counts the steps between samples, one less than the samples drawn.
    const long long count = static_cast<long long>(last) - first;

    for (int c = 0; c < Samples.Count; ++c)
    {
        const MWaveProcessor processor((c & 1) ? colour2 : colour1, WaveAlpha);
        const float* samples = Samples[c] + first;
        if (count < timePixels)
        {
            // Poly-line mode.
            MVector2DT<int> pen = vertical ? MVector2DT<int>(width / 2, height - 1) : MVector2DT<int>(0, height / 2);
            if (count < 0)
            {
                bitmap.PenPosition = pen;
                continue;
            }
            // One sample has no step to divide by below, so it becomes a straight line across the
            // whole time axis.
            if (count == 0)
            {
                const int p = pixelOf(samples[0]);
                if (vertical)
                    bitmap.Line(MVector2DT<int>(p, 0), MVector2DT<int>(p, height), processor);
                else
                    bitmap.Line(MVector2DT<int>(0, p), MVector2DT<int>(width, p), processor);
                continue;
            }
            // Both ends are drawn: 4 steps over a width of 100 give x = 0, 25, 50, 75 and 100. The
            // pen starts mid-axis, so the first line leads from there to the first sample.
            for (long long i = 0; i <= count; ++i)
            {
                const int p = pixelOf(samples[i]);
                const MVector2DT<int> point =
                    vertical ? MVector2DT<int>(p, static_cast<int>((count - i) * height / count))
                             : MVector2DT<int>(static_cast<int>(i * width / count), p);
                if (point != pen)
                {
                    bitmap.Line(pen, point, processor);
                    pen = point;
                }
            }
            bitmap.PenPosition = pen;
            continue;
        }

        // Column mode: one span per pixel of the time axis, each overlapping its neighbour's.
        double previousLow = 0.0;
        // Starting both at 0 makes the first span reach the zero level.
        double previousHigh = 0.0;
        long long previousEnd = 0;
        const MRectT<int>& clip = bitmap.ClipRect;
        for (int k = 0; k < timePixels; ++k)
        {
            // Splits the count + 1 samples without gaps: 10 samples on 4 pixels end at 2, 5, 7 and
            // 10. This mode has more samples than pixels, so no group is empty.
            const long long end = (static_cast<long long>(k) + 1) * (count + 1) / timePixels;
            float smallest = 0.0f;
            float largest = 0.0f;
            MArray_GetRange_FloatPtr(samples + previousEnd, static_cast<int>(end - previousEnd), smallest, largest);
            // Stretches the span to touch the one before: after 0.2 to 0.5, samples from 0.6 to
            // 0.9 are drawn from 0.5 to 0.9.
            const double low = std::min(std::max(static_cast<double>(smallest), -1.0), previousHigh);
            const double high = std::max(std::min(static_cast<double>(largest), 1.0), previousLow);
            previousLow = low;
            previousHigh = high;
            previousEnd = end;

            int from;
            int to;
            // The transforms fold negative values upwards, so a span across zero contains level 0,
            // which its two ends alone would miss. From −0.5 to 0.2 it is drawn from the pixel of
            // 0.5 to the `min` end of the axis.
            if (transform != BitmapTransformation::None && low < 0.0 && high > 0.0)
            {
                from = pixelOf(std::max(-low, high));
                to = valuePixels - 1;
            }
            else
            {
                from = pixelOf(high);
                to = pixelOf(low);
            }
            // Folding reverses a wholly negative span: under Abs, −0.8 lands above −0.3.
            if (from > to)
                std::swap(from, to);

            // Pixels are written directly, so the loops keep to the inclusive clip rectangle
            // themselves. Clipped columns are skipped only here, after the previous values have
            // moved on, so the visible spans don't depend on the clipping.
            if (vertical)
            {
                const int y = height - 1 - k;
                if (y < clip.Top || y > clip.Bottom)
                    continue;
                for (int x = std::max(from, clip.Left); x <= std::min(to, clip.Right); ++x)
                    processor.ProcessShapePixel(bitmap, x, y, 255, 0);
            }
            else
            {
                if (k < clip.Left || k > clip.Right)
                    continue;
                for (int y = std::max(from, clip.Top); y <= std::min(to, clip.Bottom); ++y)
                    processor.ProcessShapePixel(bitmap, k, y, 255, 0);
            }
        }
    }
}
