/*
 * Paints simple shapes onto a grid of on/off samples finer than the pixels, then averages the
 * samples into 8-bit coverage with smooth edges. Each shape reduces to a bounding box and an
 * inside test handed to Fill, either directly or through other shapes. Painting overwrites
 * samples, so the order of calls matters: a later shape in a paint other than ink cuts holes into
 * earlier ones. Coverage can be read at any point and leaves the grid unchanged. The functions at
 * the end work on plain byte vectors and pack them as zlib, mask or TGA data.
 */
#include "ArtworkCanvas.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace artwork
{
namespace
{
// Projects p onto the line through a and b and clamps the position to the segment, so beyond an
// end the distance is to that end point. For a (0,0), b (4,0) and p (6,0), t is 24/16, clamped to
// 1, and the result is 2. When a equals b, t stays 0 and this is the distance to a point.
double DistanceToSegment(Point p, Point a, Point b) noexcept
{
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / length : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double x = a.X + t * dx - p.X, y = a.Y + t * dy - p.Y;
    return std::sqrt(x * x + y * y);
}

/**
 * Whether p may lie between the radii `inner` and `outer` around c: a cheap test on squared
 * distances with a margin, so that the exact test after it decides every sample as it would alone.
 */
bool Near(Point p, Point c, double inner, double outer) noexcept
{
    const double dx = p.X - c.X, dy = p.Y - c.Y, squared = dx * dx + dy * dy;
    constexpr double Margin = 1e-6;
    if (squared > (outer + Margin) * (outer + Margin))
        return false;
    // An inner radius at or below zero must skip the lower test: squaring a negative bound makes
    // it positive and would reject samples near the centre, as for a ring wider than its diameter.
    return inner <= Margin || squared >= (inner - Margin) * (inner - Margin);
}

// Writes the low byte first whatever the host's byte order, so 0x4B53414D comes out as 4D 41 53
// 4B.
void PutWord(std::vector<std::uint8_t>& out, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(word >> shift));
}
} // namespace

// Width and height are in pixels, while shapes use units of `scale` pixels each. The grid starts
// with no ink.
Canvas::Canvas(int width, int height, double scale)
    : Width(width), Height(height), Scale(scale), Grid(static_cast<size_t>(width * Samples) * (height * Samples), 0)
{
}

template <typename Inside>
void Canvas::Fill(double left, double top, double right, double bottom, Paint paint, Inside inside)
{
    // Only the samples under the shape's bounds are visited; a sample is tested at its centre.
    const int gridWidth = Width * Samples, gridHeight = Height * Samples;
    // Samples per unit: a scale of 2 with 4 samples along a pixel side would give 8.
    const double toGrid = Scale * Samples;
    // The range is one sample wider on each side to absorb rounding, since the inside test decides
    // anyway. Clamping to the grid clips shapes that reach over the edge.
    const int x0 = std::max(0, static_cast<int>(std::floor(left * toGrid)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(top * toGrid)) - 1);
    const int x1 = std::min(gridWidth - 1, static_cast<int>(std::ceil(right * toGrid)) + 1);
    const int y1 = std::min(gridHeight - 1, static_cast<int>(std::ceil(bottom * toGrid)) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            const Point p{(x + 0.5) / toGrid, (y + 0.5) / toGrid};
            if (inside(p))
                Grid[static_cast<size_t>(y) * gridWidth + x] = paint == Paint::Ink ? 1 : 0;
        }
}

void Canvas::Disc(Point c, double r, Paint paint)
{
    Fill(c.X - r, c.Y - r, c.X + r, c.Y + r, paint,
         [&](Point p) { return Near(p, c, 0, r) && std::hypot(p.X - c.X, p.Y - c.Y) <= r; });
}

// The radius runs along the middle of the stroke: r 5 and w 2 cover distances 4 to 6.
void Canvas::Ring(Point c, double r, double w, Paint paint)
{
    const double outer = r + w / 2;
    Fill(c.X - outer, c.Y - outer, c.X + outer, c.Y + outer, paint,
         [&](Point p) { return Near(p, c, r - w / 2, outer) && std::abs(std::hypot(p.X - c.X, p.Y - c.Y) - r) <= w / 2; });
}

// Angles are in degrees, clockwise from straight up, so 90 points right.
void Canvas::Arc(Point c, double r, double w, double from, double to, Paint paint)
{
    const double outer = r + w / 2;
    const auto angleOf = [&](Point p) {
        double angle = std::atan2(p.X - c.X, c.Y - p.Y) * 180 / std::numbers::pi;
        // atan2 yields -180 to 180, so the angle is raised by full turns until it reaches `from`.
        // With 300 to 420, a point straight up becomes 360 and is painted. The angle is never
        // lowered, so `from` should be at least -180.
        while (angle < from)
            angle += 360;
        return angle;
    };
    Fill(c.X - outer, c.Y - outer, c.X + outer, c.Y + outer, paint, [&](Point p) {
        return Near(p, c, r - w / 2, outer) && std::abs(std::hypot(p.X - c.X, p.Y - c.Y) - r) <= w / 2 &&
               angleOf(p) <= to;
    });
    // Round ends.
    for (double angle : {from, to})
    {
        const double radians = angle * std::numbers::pi / 180;
        Disc(Point{c.X + r * std::sin(radians), c.Y - r * std::cos(radians)}, w / 2, paint);
    }
}

// Every point within half the width of the segment is painted, which gives round ends; equal end
// points give a disc.
void Canvas::Line(Point a, Point b, double w, Paint paint)
{
    const double h = w / 2;
    Fill(std::min(a.X, b.X) - h, std::min(a.Y, b.Y) - h, std::max(a.X, b.X) + h, std::max(a.Y, b.Y) + h, paint,
         [&](Point p) { return DistanceToSegment(p, a, b) <= h; });
}

// The round ends of neighbouring segments overlap and fill the joints. Fewer than two points draw
// nothing.
void Canvas::PolyLine(std::initializer_list<Point> points, double w, Paint paint)
{
    const Point* previous = nullptr;
    for (const Point& point : points)
    {
        if (previous != nullptr)
            Line(*previous, point, w, paint);
        previous = &point;
    }
}

void Canvas::Polygon(const std::vector<Point>& points, Paint paint)
{
    if (points.size() < 3)
        return;
    double left = points[0].X, right = left, top = points[0].Y, bottom = top;
    for (const Point& point : points)
    {
        left = std::min(left, point.X);
        right = std::max(right, point.X);
        top = std::min(top, point.Y);
        bottom = std::max(bottom, point.Y);
    }
    Fill(left, top, right, bottom, paint, [&](Point p) {
        // Even-odd rule: each edge crossed to the right of p flips the state, so doubly enclosed
        // areas stay unpainted. The first pass joins the last point to the first, closing the
        // outline.
        bool inside = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        {
            const Point& a = points[i];
            const Point& b = points[j];
            // The unequal comparisons skip horizontal edges, which avoids a division by zero, and
            // count a shared corner once. For a (0,0), b (4,4) and p (1,2), the edge crosses at X
            // 2, right of p, so it counts.
            if ((a.Y > p.Y) != (b.Y > p.Y) && p.X < (b.X - a.X) * (p.Y - a.Y) / (b.Y - a.Y) + a.X)
                inside = !inside;
        }
        return inside;
    });
}

void Canvas::Box(double left, double top, double right, double bottom, Paint paint)
{
    Fill(left, top, right, bottom, paint,
         [&](Point p) { return p.X >= left && p.X <= right && p.Y >= top && p.Y <= bottom; });
}

// The border lies inside the given bounds. Corners are painted twice, which is harmless because
// samples are set, not added.
void Canvas::Frame(double left, double top, double right, double bottom, double w, Paint paint)
{
    Box(left, top, right, top + w, paint);
    Box(left, bottom - w, right, bottom, paint);
    Box(left, top, left + w, bottom, paint);
    Box(right - w, top, right, bottom, paint);
}

void Canvas::RoundBox(double left, double top, double right, double bottom, double r, Paint paint)
{
    Fill(left, top, right, bottom, paint, [&](Point p) {
        if (p.X < left || p.X > right || p.Y < top || p.Y > bottom)
            return false;
        // Measures from the nearest point of the box shrunk by r. In a box from 0 to 10 with r 3,
        // (1,1) is 2.83 from (3,3) and inside, while (0.5,0.5) is 3.54 away and outside. The
        // radius must not exceed half of either side, or clamp gets reversed limits.
        const double cx = std::clamp(p.X, left + r, right - r), cy = std::clamp(p.Y, top + r, bottom - r);
        return std::hypot(p.X - cx, p.Y - cy) <= r;
    });
}

std::vector<std::uint8_t> Canvas::GetCoverage() const
{
    std::vector<std::uint8_t> coverage(static_cast<size_t>(Width) * Height);
    const int gridWidth = Width * Samples;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
        {
            int count = 0;
            for (int sy = 0; sy < Samples; ++sy)
                for (int sx = 0; sx < Samples; ++sx)
                    count += Grid[static_cast<size_t>(y * Samples + sy) * gridWidth + x * Samples + sx];
            // Adding half the divisor rounds to nearest. With 16 samples a pixel, 8 set give 128
            // and all 16 give 255.
            coverage[static_cast<size_t>(y) * Width + x] =
                static_cast<std::uint8_t>((count * 255 + Samples * Samples / 2) / (Samples * Samples));
        }
    return coverage;
}

std::vector<std::uint8_t> Canvas::GetGrownCoverage(int pixels) const
{
    // Growth reads from this separate copy; writing into it would let ink spread further with each
    // pixel visited.
    const std::vector<std::uint8_t> coverage = GetCoverage();
    std::vector<std::uint8_t> grown(coverage.size(), 0);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
        {
            std::uint8_t best = 0;
            for (int dy = -pixels; dy <= pixels; ++dy)
                for (int dx = -pixels; dx <= pixels; ++dx)
                {
                    const int sx = x + dx, sy = y + dy;
                    // The extra 1 rounds out small radii: 1 takes in the diagonal neighbours, and
                    // 2 takes in offset (2,1) but not (2,2). Neighbours outside the image are
                    // ignored.
                    if (sx >= 0 && sy >= 0 && sx < Width && sy < Height && dx * dx + dy * dy <= pixels * pixels + 1)
                        best = std::max(best, coverage[static_cast<size_t>(sy) * Width + sx]);
                }
            grown[static_cast<size_t>(y) * Width + x] = best;
        }
    return grown;
}

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& bytes)
{
    // Passed in as the buffer's capacity and returned as the length used, hence the resize after
    // the call.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    out.resize(size);
    return out;
}

// A 20-byte header of five words, then the coverage as given. The caller must supply width times
// height bytes, as the size is not checked.
std::vector<std::uint8_t> EncodeMask(int width, int height, const std::vector<std::uint8_t>& coverage)
{
    std::vector<std::uint8_t> out;
    PutWord(out, 0x4B53414D); // "MASK"
    PutWord(out, static_cast<std::uint32_t>(width));
    PutWord(out, static_cast<std::uint32_t>(height));
    PutWord(out, 0);
    PutWord(out, 0);
    out.insert(out.end(), coverage.begin(), coverage.end());
    return out;
}

std::vector<std::uint8_t> EncodeTGA(int width, int height, const std::vector<std::uint8_t>& rgba)
{
    std::vector<std::uint8_t> out(18, 0);
    out[2] = 2; // uncompressed true colour
    // Sizes are 16-bit, low byte first: 300 is stored as 2C 01. Larger values than 65535 do not
    // fit.
    out[12] = static_cast<std::uint8_t>(width);
    out[13] = static_cast<std::uint8_t>(width >> 8);
    out[14] = static_cast<std::uint8_t>(height);
    out[15] = static_cast<std::uint8_t>(height >> 8);
    out[16] = 32;
    out[17] = 0x28; // top-left origin, 8 alpha bits
    // TGA keeps pixels as blue, green, red, alpha, so red and blue swap places. Rows keep their
    // order because the header declares a top-left origin.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    {
        out.push_back(rgba[i + 2]);
        out.push_back(rgba[i + 1]);
        out.push_back(rgba[i]);
        out.push_back(rgba[i + 3]);
    }
    return out;
}
} // namespace artwork
