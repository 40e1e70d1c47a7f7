#include "raster/MDrawerToMBitmap.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>

//==============================================================================
// Cross-check of the anti-aliased round shapes against cairo. The two use different coverage
// models (cairo: the area of the pixel square inside the path; here: the distance of the
// pixel centre from the corner or circle centre), so only the geometry is compared: pixels
// well inside and well outside agree exactly, rim pixels within a coverage tolerance.
//==============================================================================

namespace
{
constexpr int Size = 160;

// Near 45 degrees a row of the disc and of the corners has more than one pixel cut by the
// arc, yet only its end pixel gets a partial coverage (the pixels between are taken as full),
// so single rim pixels can differ by about 110 from cairo's area; on average the rims agree
// within a few steps.
constexpr int FillRimTolerance = 128;

/** Coverage per pixel (the alpha of Copy with opaque white on transparent pixels). */
struct MCoverage
{
    unsigned char Values[Size][Size];
};

MCoverage Ours(const std::function<void(MDrawerToMBitmap&)>& draw)
{
    MBitmap bitmap(MVector2DT<int>(Size, Size));
    bitmap.Fill(MColor(0, 0, 0, 0));
    MDrawerToMBitmap drawer(&bitmap);
    draw(drawer);
    MCoverage coverage;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            coverage.Values[y][x] = bitmap.Pixel(x, y).A;
    return coverage;
}

MCoverage Cairo(const std::function<void(cairo_t*)>& path, bool stroke)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Size, Size);
    cairo_t* context = cairo_create(surface);
    cairo_set_source_rgba(context, 1, 1, 1, 1);
    path(context);
    if (stroke)
    {
        cairo_set_line_width(context, 1.0);
        cairo_stroke(context);
    }
    else
    {
        cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
        cairo_fill(context);
    }
    cairo_surface_flush(surface);
    MCoverage coverage;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            coverage.Values[y][x] =
                static_cast<unsigned char>(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] >> 24);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    return coverage;
}

/** A rounded-rectangle path through the pixel edges, corner arcs about the pixel centres. */
void RoundedPath(cairo_t* context, double left, double top, double right, double bottom, double radius)
{
    cairo_new_sub_path(context);
    cairo_arc(context, right - radius, top + radius, radius, -M_PI / 2, 0);
    cairo_arc(context, right - radius, bottom - radius, radius, 0, M_PI / 2);
    cairo_arc(context, left + radius, bottom - radius, radius, M_PI / 2, M_PI);
    cairo_arc(context, left + radius, top + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(context);
}

/**
 * Compares two coverages: pixels where both agree on full or no coverage must agree exactly
 * away from the rim (rim: where either is partial, or next to such a pixel); rim pixels
 * within maxDifference and on average within meanDifference.
 */
void ExpectClose(const MCoverage& ours, const MCoverage& cairo, int maxDifference, double meanDifference)
{
    const auto partial = [](const MCoverage& c, int x, int y) {
        if (x < 0 || y < 0 || x >= Size || y >= Size)
            return false;
        return c.Values[y][x] != 0 && c.Values[y][x] != 255;
    };
    long long rimSum = 0;
    int rimCount = 0, worst = 0;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
        {
            bool rim = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    rim = rim || partial(ours, x + dx, y + dy) || partial(cairo, x + dx, y + dy);
            const int difference = std::abs(ours.Values[y][x] - cairo.Values[y][x]);
            if (!rim)
            {
                ASSERT_EQ(difference, 0) << "interior or exterior pixel " << x << "," << y;
                continue;
            }
            rimSum += difference;
            ++rimCount;
            worst = std::max(worst, difference);
        }
    ASSERT_GT(rimCount, 0);
    EXPECT_LE(worst, maxDifference);
    EXPECT_LE(static_cast<double>(rimSum) / rimCount, meanDifference);
}
}

TEST(MRasterRoundCairoTest, FilledCirclesMatchCairoGeometry)
{
    for (int radius : {3, 8, 20, 45, 75})
    {
        SCOPED_TRACE(radius);
        const MCoverage ours = Ours([&](MDrawerToMBitmap& d) {
            d.FillCircle({80, 80}, radius, MColor(255, 255, 255, 255), MColorOp::Copy);
        });
        // The coverage falls from distance r to r + 1: the edge lies at r + 0.5.
        const MCoverage cairo = Cairo([&](cairo_t* c) { cairo_arc(c, 80.5, 80.5, radius + 0.5, 0, 2 * M_PI); }, false);
        ExpectClose(ours, cairo, FillRimTolerance, 8.0);
    }
}

TEST(MRasterRoundCairoTest, FilledRoundRectanglesMatchCairoGeometry)
{
    struct Case
    {
        int Left, Top, Right, Bottom, Radius;
    };
    for (const Case& c : {Case{10, 10, 140, 90, 6}, Case{20, 15, 100, 150, 25}, Case{5, 40, 150, 120, 40}})
    {
        SCOPED_TRACE(c.Radius);
        const MCoverage ours = Ours([&](MDrawerToMBitmap& d) {
            d.FillRoundRectangle({c.Left, c.Top, c.Right, c.Bottom}, c.Radius, MColor(255, 255, 255, 255),
                                 MColorOp::Copy);
        });
        const MCoverage cairo = Cairo(
            [&](cairo_t* context) {
                RoundedPath(context, c.Left, c.Top, c.Right + 1, c.Bottom + 1, c.Radius + 0.5);
            },
            false);
        ExpectClose(ours, cairo, FillRimTolerance, 8.0);
    }
}

TEST(MRasterRoundCairoTest, OutlinesMatchCairoStrokes)
{
    // A one-pixel stroke along the circle through the pixel centres; the outline splits each
    // column's coverage between two pixels, cairo spreads it over the stroke's area, so the
    // rim tolerance is wider than for the fills.
    for (int radius : {5, 20, 60})
    {
        SCOPED_TRACE(radius);
        const MCoverage ours = Ours([&](MDrawerToMBitmap& d) {
            d.Circle({80, 80}, radius, MColor(255, 255, 255, 255), MColorOp::Copy);
        });
        const MCoverage cairo = Cairo([&](cairo_t* c) { cairo_arc(c, 80.5, 80.5, radius, 0, 2 * M_PI); }, true);
        ExpectClose(ours, cairo, 128, 40.0);
    }
    const MCoverage ours = Ours([&](MDrawerToMBitmap& d) {
        d.RoundRectangle({10, 20, 140, 130}, 12, MColor(255, 255, 255, 255), MColorOp::Copy);
    });
    const MCoverage cairo =
        Cairo([&](cairo_t* context) { RoundedPath(context, 10.5, 20.5, 140.5, 130.5, 12); }, true);
    ExpectClose(ours, cairo, 128, 40.0);
}
