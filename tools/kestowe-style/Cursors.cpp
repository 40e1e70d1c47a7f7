// The 16 standard cursors at 64 x 64 pixels (twice the screen resolution): each is a white shape
// with a black outline three pixels wide, so that it reads on light and dark backgrounds alike.

#include "Artwork.h"
#include "ArtworkPen.h"

#include <cmath>

#include <algorithm>

namespace artwork
{
namespace
{
struct HotSpot
{
    int X;
    int Y;
};

constexpr HotSpot HotSpots[CursorCount] = {
    {1, 1}, {14, 22}, {25, 22}, {13, 19}, {19, 1}, {25, 18}, {8, 0}, {14, 5},
    {10, 0}, {35, 33}, {30, 18}, {30, 23}, {36, 16}, {10, 0}, {1, 1}, {1, 1},
};

constexpr double Outline = 3;

void Pointer(Pen& p, double x, double y)
{
    p.Polygon({{x, y}, {x, y + 34}, {x + 8, y + 27}, {x + 13, y + 38}, {x + 18, y + 36}, {x + 13, y + 25},
               {x + 24, y + 24}});
}

/** A straight double-headed arrow from a to b through its centre, heads 8 pixels long. */
void DoubleArrow(Pen& p, Point a, Point b)
{
    const double dx = b.X - a.X, dy = b.Y - a.Y, length = std::hypot(dx, dy);
    const double ux = dx / length, uy = dy / length;
    p.Line({a.X + ux * 6, a.Y + uy * 6}, {b.X - ux * 6, b.Y - uy * 6}, 4);
    for (const auto& [tip, sign] : {std::pair(a, 1.0), std::pair(b, -1.0)})
    {
        const Point base{tip.X + sign * ux * 11, tip.Y + sign * uy * 11};
        p.Polygon({tip, {base.X - uy * 8, base.Y + ux * 8}, {base.X + uy * 8, base.Y - ux * 8}});
    }
}

void DrawShape(int index, Pen& p)
{
    switch (index)
    {
        case 1: // wait: an hourglass
            p.Box(3, 4, 25, 8);
            p.Box(3, 36, 25, 40);
            p.Polygon({{5, 8}, {23, 8}, {23, 12}, {16, 22}, {23, 32}, {23, 36}, {5, 36}, {5, 32}, {12, 22}, {5, 12}});
            break;
        case 2: // cross
            p.Box(23.5, 4, 26.5, 40);
            p.Box(7, 20.5, 43, 23.5);
            break;
        case 3: // text beam
            p.Box(11.5, 5, 14.5, 33);
            p.Box(6, 4, 20, 7);
            p.Box(6, 31, 20, 34);
            break;
        case 4: // link: a pointing hand, fingertip at the hot spot
            p.RoundBox(16, 4, 22, 30, 3);
            p.RoundBox(22, 17, 28, 30, 3);
            p.RoundBox(28, 19, 34, 31, 3);
            p.RoundBox(34, 21, 40, 33, 3);
            p.RoundBox(12, 26, 40, 46, 6);
            p.Polygon({{16, 30}, {6, 25}, {4, 29}, {14, 40}});
            break;
        case 5: // not allowed
            p.Ring({25, 18}, 13, 5);
            p.Line({16, 27}, {34, 9}, 5);
            break;
        case 6: // pen, tip at the top left
            p.Polygon({{8, 3}, {17, 8}, {40, 31}, {33, 38}, {10, 15}});
            break;
        case 7: // eraser
            p.Polygon({{6, 13}, {14, 5}, {36, 27}, {28, 35}});
            break;
        case 8: // selection: a pointer with a frame beside it
            Pointer(p, 10, 3);
            p.Frame(30, 30, 50, 46, 3);
            break;
        case 9: // move
            DoubleArrow(p, {35, 11}, {35, 55});
            DoubleArrow(p, {13, 33}, {57, 33});
            break;
        case 10: // size
            DoubleArrow(p, {16, 32}, {44, 4});
            break;
        case 11: DoubleArrow(p, {30, 5}, {30, 41}); break;   // up and down
        case 12: DoubleArrow(p, {18, 16}, {54, 16}); break;  // left and right
        case 13: // hollow pointer
            p.PolyLine({{11.5, 3.5}, {11.5, 35}, {19, 28.5}, {24, 39}, {28, 37.5}, {23, 27}, {33, 26}, {11.5, 3.5}}, 3);
            break;
        case 14:
        case 15: // dragging: a pointer with a plus sign
            Pointer(p, 4, 4);
            p.Box(28, 38, 48, 42);
            p.Box(36, 30, 40, 50);
            break;
        default: // arrow
            Pointer(p, 4, 4);
            break;
    }
}
} // namespace

CursorImage DrawCursor(int index)
{
    Canvas canvas(CursorSize, CursorSize, 1.0);
    Pen pen(canvas, CursorSize);
    DrawShape(index, pen);
    const std::vector<std::uint8_t> shape = canvas.GetCoverage();
    const std::vector<std::uint8_t> outline = canvas.GetGrownCoverage(static_cast<int>(Outline));
    CursorImage image{HotSpots[index].X, HotSpots[index].Y, {}};
    image.Pixels.reserve(shape.size() * 4);
    for (size_t i = 0; i < shape.size(); ++i)
    {
        // Inside the shape white, in the outline band black; the band's coverage is the alpha.
        const std::uint8_t alpha = std::max(shape[i], outline[i]);
        const std::uint8_t grey = alpha == 0 ? 0 : static_cast<std::uint8_t>(shape[i] * 255 / alpha);
        image.Pixels.insert(image.Pixels.end(), {grey, grey, grey, alpha});
    }
    return image;
}
} // namespace artwork
