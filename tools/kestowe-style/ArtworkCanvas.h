#pragma once

// A small coverage canvas for the style's built-in artwork. Shapes are described in design units
// (the canvas maps them to pixels by a scale) and painted into a supersampled grid, so every image
// comes out antialiased at any size from one description.

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace artwork
{
struct Point
{
    double X;
    double Y;
};

/** Whether painting sets samples (Ink) or clears them (Erase, for cut-outs). */
enum class Paint : bool
{
    Erase = false,
    Ink = true,
};

class Canvas
{
public:
    /** A canvas of width x height pixels; one design unit is `scale` pixels. */
    Canvas(int width, int height, double scale);

    int GetWidth() const noexcept { return Width; }
    int GetHeight() const noexcept { return Height; }

    /** A filled disc. */
    void Disc(Point centre, double radius, Paint paint = Paint::Ink);
    /** A circle line of the given width, centred on the radius. */
    void Ring(Point centre, double radius, double width, Paint paint = Paint::Ink);
    /** Part of a ring from angle `from` to `to` (degrees, clockwise from 12 o'clock). */
    void Arc(Point centre, double radius, double width, double from, double to, Paint paint = Paint::Ink);
    /** A line of the given width with round ends. */
    void Line(Point from, Point to, double width, Paint paint = Paint::Ink);
    /** Lines through the points in order, round joins. */
    void PolyLine(std::initializer_list<Point> points, double width, Paint paint = Paint::Ink);
    /** A filled polygon (even-odd rule). */
    void Polygon(const std::vector<Point>& points, Paint paint = Paint::Ink);
    /** A filled axis-aligned rectangle from (left, top) to (right, bottom). */
    void Box(double left, double top, double right, double bottom, Paint paint = Paint::Ink);
    /** A rectangle outline of the given line width, inside the bounds. */
    void Frame(double left, double top, double right, double bottom, double width, Paint paint = Paint::Ink);
    /** A filled rectangle with rounded corners. */
    void RoundBox(double left, double top, double right, double bottom, double radius, Paint paint = Paint::Ink);

    /** Coverage of each pixel, 0 to 255, rows top to bottom. */
    std::vector<std::uint8_t> GetCoverage() const;
    /** The coverage grown by `pixels` in every direction (for outlines). */
    std::vector<std::uint8_t> GetGrownCoverage(int pixels) const;

private:
    template <typename Inside>
    void Fill(double left, double top, double right, double bottom, Paint paint, Inside inside);

    static constexpr int Samples = 4;
    int Width;
    int Height;
    double Scale;
    std::vector<std::uint8_t> Grid;
};

/** The zlib stream of the bytes (best compression). */
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& bytes);
/** A "MASK" image: the magic, width, height, two reserved words, then one coverage byte per pixel. */
std::vector<std::uint8_t> EncodeMask(int width, int height, const std::vector<std::uint8_t>& coverage);
/** An uncompressed 32-bit TGA image with top-left origin from RGBA pixels. */
std::vector<std::uint8_t> EncodeTGA(int width, int height, const std::vector<std::uint8_t>& rgba);
} // namespace artwork
