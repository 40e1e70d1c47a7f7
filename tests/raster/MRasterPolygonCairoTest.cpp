#include "raster/MRasterPolygon.h"

#include "kernel/MList.h"
#include "raster/MColorOp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include <cairo.h>

//==============================================================================
// The hard-edged polygon fill beside cairo's anti-aliased fill of the same outline (non-zero
// winding). The fill paints a pixel when its own coordinates lie inside or on the outline;
// cairo covers the pixel's area, so the outline is handed to cairo moved by half a pixel.
// Then every pixel cairo covers fully must be painted, and a painted pixel that cairo leaves
// empty must touch one that cairo covers (a sliver narrower than a pixel still paints one
// pixel at its left edge, rounded up).
//==============================================================================

namespace
{
struct Comparison
{
    int WronglyEmpty = 0;
    int WronglyPainted = 0;
};

Comparison Compare(const std::vector<MVector2DT<int>>& points, int width, int height)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    bitmap.Fill(MColor(0, 0, 0, 0));
    MPolygonT<MVector2DT<int>> polygon;
    for (const auto& p : points)
        polygon.Add(p);
    MRaster::FillPolygon(bitmap, polygon, MVector2DT<int>(0, 0), MColorOp::CopyOp{{MColor(255, 255, 255, 255)}});

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_move_to(cr, points[0].X + 0.5, points[0].Y + 0.5);
    for (std::size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].X + 0.5, points[i].Y + 0.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);

    auto reference = [&](int x, int y) {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : int(data[y * stride + x]);
    };
    Comparison result;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int ours = bitmap.Pixel(x, y).A;
            if (reference(x, y) == 255 && ours == 0)
                ++result.WronglyEmpty;
            if (reference(x, y) == 0 && ours == 255)
            {
                bool touches = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        touches = touches || reference(x + dx, y + dy) > 0;
                if (!touches)
                    ++result.WronglyPainted;
            }
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return result;
}
}

TEST(MRasterPolygonCairoTest, FillsAgreeWithCairoWithinTheRim)
{
    std::vector<std::vector<MVector2DT<int>>> shapes = {
        {{50, 10}, {74, 82}, {12, 38}, {88, 38}, {26, 82}},
        {{0, 0}, {10, 10}, {10, 0}, {0, 10}},
        {{0, 0}, {2, 0}, {2, 3}, {5, 3}, {5, 0}, {7, 0}, {7, 6}, {0, 6}},
        {{-20, 5}, {120, 40}, {30, 95}},
    };
    std::mt19937 random(7);
    for (int n = 0; n < 6; ++n)
    {
        // A 100-vertex star, self-intersecting in places.
        std::vector<MVector2DT<int>> star;
        for (int i = 0; i < 100; ++i)
        {
            const double angle = i * 2 * M_PI / 100 * (n % 2 ? 3 : 1);
            const double radius = (i % 2 ? 45 : 20) + static_cast<double>(random() % 8);
            star.push_back({50 + static_cast<int>(std::lround(radius * std::cos(angle))),
                            50 + static_cast<int>(std::lround(radius * std::sin(angle)))});
        }
        shapes.push_back(star);
    }
    for (const auto& shape : shapes)
    {
        const Comparison c = Compare(shape, 100, 100);
        EXPECT_EQ(c.WronglyEmpty, 0);
        EXPECT_EQ(c.WronglyPainted, 0);
    }
}
