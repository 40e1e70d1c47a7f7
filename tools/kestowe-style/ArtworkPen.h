/*
 * Lets one set of coordinates be painted upright, mirrored or turned. Shape calls send their
 * points through Map, Arc adjusts its angles to match, and the canvas then paints the result. The
 * transform is held here as two flips and a turn count, so it must be set before the shapes it
 * should affect. A copied pen has its own transform but paints on the same canvas.
 */
#pragma once

#include "ArtworkCanvas.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace artwork
{
/**
 * Draws on a canvas through a transform of the design square: a quarter-turn rotation and
 * mirroring about its centre, so that one description serves an icon and its mirrored twins.
 */
class Pen
{
public:
    Pen(Canvas& canvas, double size) : Target(canvas), Size(size) {}

    /** Mirrors left and right (applied before the rotation). */
    Pen& MirrorX() { FlipX = !FlipX; return *this; }
    /** Mirrors top and bottom (applied before the rotation). */
    Pen& MirrorY() { FlipY = !FlipY; return *this; }
    /** Turns by quarter turns clockwise. */
    Pen& Rotate(int quarterTurns) { Turns = ((Turns + quarterTurns) % 4 + 4) % 4; return *this; }

    void Disc(Point c, double r, Paint paint = Paint::Ink) { Target.Disc(Map(c), r, paint); }
    void Ring(Point c, double r, double w, Paint paint = Paint::Ink) { Target.Ring(Map(c), r, w, paint); }
    void Arc(Point c, double r, double w, double from, double to, Paint paint = Paint::Ink)
    {
        // A mirror reverses the sweep, so the ends swap to keep `from` below `to`: 40 to 140
        // becomes 220 to 320. The pair is built first, so both new values use the old ones.
        if (FlipX)
            std::tie(from, to) = std::pair(360 - to, 360 - from);
        if (FlipY)
            std::tie(from, to) = std::pair(180 - to, 180 - from);
        Target.Arc(Map(c), r, w, from + 90 * Turns, to + 90 * Turns, paint);
    }
    void Line(Point a, Point b, double w, Paint paint = Paint::Ink) { Target.Line(Map(a), Map(b), w, paint); }
    void PolyLine(std::initializer_list<Point> points, double w, Paint paint = Paint::Ink)
    {
        const Point* previous = nullptr;
        for (const Point& point : points)
        {
            if (previous != nullptr)
                Line(*previous, point, w, paint);
            previous = &point;
        }
    }
    void Polygon(std::initializer_list<Point> points, Paint paint = Paint::Ink)
    {
        // The explicit vector selects the other overload; passing the list on would call this one
        // again.
        Polygon(std::vector<Point>(points), paint);
    }
    void Polygon(const std::vector<Point>& points, Paint paint = Paint::Ink)
    {
        std::vector<Point> mapped;
        for (const Point& point : points)
            mapped.push_back(Map(point));
        Target.Polygon(mapped, paint);
    }
    void Box(double l, double t, double r, double b, Paint paint = Paint::Ink)
    {
        // Flips and turns can swap the corners, so they are sorted again: with size 13, x from 2
        // to 4 mirrors to 11 and 9.
        const Point a = Map({l, t}), c = Map({r, b});
        Target.Box(std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X), std::max(a.Y, c.Y), paint);
    }
    void Frame(double l, double t, double r, double b, double w, Paint paint = Paint::Ink)
    {
        Box(l, t, r, t + w, paint);
        Box(l, b - w, r, b, paint);
        Box(l, t, l + w, b, paint);
        Box(r - w, t, r, b, paint);
    }
    void RoundBox(double l, double t, double r, double b, double radius, Paint paint = Paint::Ink)
    {
        const Point a = Map({l, t}), c = Map({r, b});
        Target.RoundBox(std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X), std::max(a.Y, c.Y), radius, paint);
    }

private:
    Point Map(Point p) const
    {
        if (FlipX)
            p.X = Size - p.X;
        if (FlipY)
            p.Y = Size - p.Y;
        // One clockwise quarter turn per pass: with size 13, the top middle (6.5, 0) goes to (13,
        // 6.5).
        for (int i = 0; i < Turns; ++i)
            p = Point{Size - p.Y, p.X};
        return p;
    }

    // Held by reference, so the canvas must outlive the pen and its copies.
    Canvas& Target;
    double Size;
    bool FlipX = false;
    bool FlipY = false;
    // Rotate keeps this in 0 to 3, even for negative turns.
    int Turns = 0;
};
} // namespace artwork
