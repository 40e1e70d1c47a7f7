#pragma once

// The toolkit works in pixels, the platform's windows in points; one point is `factor` pixels.
// Both axes run top-down on both sides (X11's screen origin is the top left), so only the
// scaling and its rounding remain here: positions scale with the window system's factor,
// extents with the window's own. X11 has no points of its own: the window system takes X pixels
// as a high-density screen's device pixels and passes factors of toolkit pixels per X pixel
// (1 where a window's factor is the screens'), so the "points" below are then X pixels.

#include "graphics/MRect.h"

/** A window or screen frame in platform points: top-left corner and size. */
struct MPointFrame
{
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;

    constexpr bool operator==(const MPointFrame& other) const noexcept = default;
};

namespace MWindowGeometry
{
/** To the nearest integer, halves to even (the processor's default rounding). */
int Round(double value) noexcept;

/** Towards zero. */
int Cut(double value) noexcept;

/** A toolkit position in points: (round(x / f), round(y / f)), f being the window system's factor. */
MVector2DT<int> PositionToPoints(MVector2DT<int> position, double systemFactor) noexcept;

/**
 * The frame of a toolkit window rectangle (inclusive pixels): the origin scaled by the window
 * system's factor f, the extent by the window's factor g, each rounded: a width of 5 pixels at
 * factor 2 is 2 points, one of 7 pixels 4 points.
 */
MPointFrame RectToPoints(MRectT<int> rect, double systemFactor, double windowFactor) noexcept;

/**
 * The toolkit rectangle of a window frame: left = round(x · f), top = round(y · f), and the
 * extent in pixels round(width · g) by round(height · g).
 */
MRectT<int> FrameToPixels(MPointFrame frame, double systemFactor, double windowFactor) noexcept;

/** The toolkit rectangle of a screen's frame: each edge scaled by the window system's factor alone. */
MRectT<int> ScreenFrameToPixels(MPointFrame frame, double systemFactor) noexcept;

/** A point in a window's points (fractions allowed) in the window's pixels: each coordinate cut, then scaled and rounded. */
MVector2DT<int> PointToPixels(double x, double y, double factor) noexcept;

/** The toolkit's wheel delta of a scroll of `steps` notches: 120 per notch, cut towards zero. */
int WheelDelta(double steps) noexcept;

/**
 * The platform pixels that show a toolkit rectangle when a back buffer is presented at
 * 1 / factor of its size: the smallest whole-pixel rectangle that covers the scaled rectangle.
 */
MRectT<int> CoverScaled(MRectT<int> rect, double factor) noexcept;
} // namespace MWindowGeometry
