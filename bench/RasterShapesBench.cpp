// Shapes of the software raster beside pixman and cairo: rectangle fills on a 3840 x 2160
// frame (with the std::fill_n limit), anti-aliased lines, rectangle outlines and a 100-vertex
// polygon.

#include "graphics/MBitmap.h"
#include "kernel/MList.h"
#include "raster/MColorOp.h"
#include "raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#ifdef KESTOWE_HAVE_CAIRO
#include <cairo.h>
#endif

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int Width = 3840;
constexpr int Height = 2160;
const MRectT<int> Frame(0, 0, Width - 1, Height - 1);

MBitmap& Target()
{
    // One frame for all the full-size fills; each benchmark draws over what the previous one left.
    static MBitmap target(MVector2DT<int>(Width, Height));
    return target;
}

void FillBench(benchmark::State& state, MColor colour, MColorOp::Enum op)
{
    // The drawer is made once, and the op reaches it as a run-time value, so each timed call
    // includes whatever choice FillRectangle makes from it.
    MDrawerToMBitmap drawer(&Target());
    for (auto _ : state)
    {
        drawer.FillRectangle(Frame, colour, op);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(Width) * Height);
}

void BM_Limit_StdFill(benchmark::State& state)
{
    MColor* pixels = Target().GetPixels();
    for (auto _ : state)
    {
        std::fill_n(pixels, std::size_t(Width) * Height, MColor(1, 2, 3, 4));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(Width) * Height);
}
void BM_Fill_Copy(benchmark::State& state) { FillBench(state, MColor(10, 20, 30, 40), MColorOp::Copy); }
void BM_Fill_AlphaBlend255(benchmark::State& state) { FillBench(state, MColor(10, 20, 30, 255), MColorOp::AlphaBlend); }
void BM_Fill_AlphaBlend128(benchmark::State& state) { FillBench(state, MColor(10, 20, 30, 128), MColorOp::AlphaBlend); }
void BM_Fill_Add128(benchmark::State& state) { FillBench(state, MColor(10, 20, 30, 128), MColorOp::Add); }
void BM_Fill_Invert(benchmark::State& state) { FillBench(state, MColor(10, 20, 30, 255), MColorOp::Invert); }
void BM_Fill_Color128(benchmark::State& state) { FillBench(state, MColor(200, 20, 30, 128), MColorOp::Color); }
void BM_Fill_ModulateScreen128(benchmark::State& state) { FillBench(state, MColor(200, 20, 30, 128), MColorOp::ModulateScreen); }

// Returns a new image around Target()'s pixels; the caller owns it and has to unref it, which
// leaves the pixels in place.
pixman_image_t* PixmanTarget()
{
    return pixman_image_create_bits(PIXMAN_a8b8g8r8, Width, Height, reinterpret_cast<uint32_t*>(Target().GetPixels()),
                                    Width * 4);
}

void BM_Pixman_Fill(benchmark::State& state)
{
    for (auto _ : state)
    {
        // From the top byte down, 0x281E140A is alpha 40, blue 30, green 20 and red 10: the colour
        // that BM_Fill_Copy stores. The stride counts 32-bit words.
        pixman_fill(reinterpret_cast<uint32_t*>(Target().GetPixels()), Width, 32, 0, 0, Width, Height, 0x281E140A);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(Width) * Height);
}

void BM_Pixman_FillOver128(benchmark::State& state)
{
    pixman_image_t* target = PixmanTarget();
    const pixman_color_t colour{0x0A0A, 0x1414, 0x1E1E, 0x8080};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, target, 0, 0, 0, 0, 0, 0, Width, Height);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(solid);
    pixman_image_unref(target);
    state.SetItemsProcessed(state.iterations() * std::int64_t(Width) * Height);
}

//------------------------------------------------------------------------------
// Anti-aliased lines and a polygon on a 1024 x 1024 bitmap

constexpr int Side = 1024;

MBitmap& Canvas()
{
    static MBitmap canvas(MVector2DT<int>(Side, Side));
    return canvas;
}

struct Segment
{
    double X0, Y0, X1, Y1;
};

const std::vector<Segment>& Segments()
{
    // Drawn once from a fixed seed, so lines, rectangles and cairo strokes work on the same list,
    // and a call inside a timed loop only returns the reference.
    static const std::vector<Segment> segments = [] {
        std::mt19937 random(5);
        // Coordinates run from 1 up to 1022, which keeps the end points a pixel away from the
        // border of the 1024-pixel canvas.
        std::uniform_real_distribution<double> coordinate(1.0, Side - 2.0);
        std::vector<Segment> list;
        // Braces evaluate their elements from left to right, so four successive random values
        // become X0, Y0, X1 and Y1 in that order.
        for (int i = 0; i < 1000; ++i)
            list.push_back({coordinate(random), coordinate(random), coordinate(random), coordinate(random)});
        return list;
    }();
    return segments;
}

void BM_Raster_LineF1000(benchmark::State& state)
{
    MDrawerToMBitmap drawer(&Canvas());
    MLineParams params;
    params.Color = MColor(20, 40, 200, 200);
    params.Op = MColorOp::AlphaBlend;
    std::int64_t pixels = 0;
    for (auto _ : state)
    {
        for (const Segment& s : Segments())
            drawer.LineF({s.X0, s.Y0}, {s.X1, s.Y1}, params);
        benchmark::ClobberMemory();
    }
    // Counts each line by its length, rounded down: from (10, 10) to (13, 14) is 5 pixels.
    // Anti-aliasing can touch more pixels than that, so the rate is per pixel of length. Done
    // after the loop, it does not enter the time.
    for (const Segment& s : Segments())
        pixels += static_cast<std::int64_t>(std::hypot(s.X1 - s.X0, s.Y1 - s.Y0));
    state.SetItemsProcessed(state.iterations() * pixels);
}

std::vector<MVector2DT<double>> Star()
{
    std::vector<MVector2DT<double>> points;
    for (int i = 0; i < 100; ++i)
    {
        // Vertices are 3.6 degrees apart and alternate between radius 200 and 500, which makes 50
        // spikes. The first outer one, i = 1, lies near (1011, 543); the whole star stays within
        // 12 to 1012 on the canvas.
        const double angle = i * 2 * M_PI / 100;
        const double radius = i % 2 ? 500 : 200;
        points.push_back({512 + radius * std::cos(angle), 512 + radius * std::sin(angle)});
    }
    return points;
}

void FillPolygon(benchmark::State& state, unsigned char alpha)
{
    MDrawerToMBitmap drawer(&Canvas());
    MPolygonT<MVector2DT<double>> polygon;
    // The polygon is built before the loop, so only the filling is timed. No items are counted;
    // the result is the time for one polygon.
    for (const auto& p : Star())
        polygon.Add(p);
    for (auto _ : state)
    {
        drawer.FillPolygonF(polygon, MColor(200, 40, 20, alpha), MColorOp::AlphaBlend, {0, 0});
        benchmark::ClobberMemory();
    }
}
void BM_Raster_FillPolygon100(benchmark::State& state) { FillPolygon(state, 200); }
void BM_Raster_FillPolygon100Opaque(benchmark::State& state) { FillPolygon(state, 255); }

/** One-pixel outlines of 1000 rectangles: rows as runs, columns pixel by pixel. */
void Rectangles(benchmark::State& state, unsigned char alpha)
{
    MDrawerToMBitmap drawer(&Canvas());
    std::int64_t pixels = 0;
    for (auto _ : state)
    {
        // Each segment's end points serve as opposite corners. They come in random order, so min
        // and max sort them into left, top, right and bottom, and the casts drop the fraction: 5.9
        // becomes 5.
        for (const Segment& s : Segments())
            drawer.Rectangle(MRectT<int>(static_cast<int>(std::min(s.X0, s.X1)), static_cast<int>(std::min(s.Y0, s.Y1)),
                                         static_cast<int>(std::max(s.X0, s.X1)), static_cast<int>(std::max(s.Y0, s.Y1))),
                             MColor(20, 40, 200, alpha), MColorOp::AlphaBlend);
        benchmark::ClobberMemory();
    }
    // The perimeter, twice width plus height, with the sum rounded down before doubling: 30.5 and
    // 20.2 give 2 * 50 = 100.
    for (const Segment& s : Segments())
        pixels += 2 * static_cast<std::int64_t>(std::fabs(s.X1 - s.X0) + std::fabs(s.Y1 - s.Y0));
    state.SetItemsProcessed(state.iterations() * pixels);
}
void BM_Raster_Rectangle1000(benchmark::State& state) { Rectangles(state, 200); }
void BM_Raster_Rectangle1000Opaque(benchmark::State& state) { Rectangles(state, 255); }

#ifdef KESTOWE_HAVE_CAIRO
// Lets cairo draw straight into Canvas(), whose static bitmap outlives any surface on it. The
// context is returned and the surface handed out through the parameter, because the caller has to
// release both.
cairo_t* CairoCanvas(cairo_surface_t*& surface)
{
    surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(Canvas().GetPixels()),
                                                  CAIRO_FORMAT_ARGB32, Side, Side, Side * 4);
    cairo_t* cr = cairo_create(surface);
    // An alpha of 0.8 equals 204 of 255, close to the 200 of the translucent raster benchmarks.
    cairo_set_source_rgba(cr, 0.1, 0.2, 0.8, 0.8);
    return cr;
}

void BM_Cairo_Stroke1000(benchmark::State& state)
{
    cairo_surface_t* surface;
    cairo_t* cr = CairoCanvas(surface);
    cairo_set_line_width(cr, 1.0);
    for (auto _ : state)
    {
        for (const Segment& s : Segments())
        {
            cairo_move_to(cr, s.X0, s.Y0);
            cairo_line_to(cr, s.X1, s.Y1);
            // Stroking clears the path, so each segment is drawn and blended by itself, as LineF
            // does. Collected into one path, the lines would be blended as a single shape and
            // crossings would count once.
            cairo_stroke(cr);
        }
        // Completes any drawing that cairo still holds back, so it falls into this iteration's
        // time.
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void CairoPolygon(benchmark::State& state, cairo_antialias_t antialias)
{
    cairo_surface_t* surface;
    cairo_t* cr = CairoCanvas(surface);
    cairo_set_antialias(cr, antialias);
    // The star's outline never crosses itself, so either fill rule would cover the same area.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    const auto star = Star();
    for (auto _ : state)
    {
        // cairo_fill clears the path, so each pass starts afresh at vertex 0; the loop adds the
        // other 99 and closing the path draws the last side.
        cairo_move_to(cr, star[0].X, star[0].Y);
        for (std::size_t i = 1; i < star.size(); ++i)
            cairo_line_to(cr, star[i].X, star[i].Y);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
void BM_Cairo_FillPolygon100(benchmark::State& state) { CairoPolygon(state, CAIRO_ANTIALIAS_DEFAULT); }
// Without anti-aliasing cairo computes no partial coverage at the edges; the difference from the
// default mode shows what that costs.
void BM_Cairo_FillPolygon100NoAntialias(benchmark::State& state) { CairoPolygon(state, CAIRO_ANTIALIAS_NONE); }
#endif
}

BENCHMARK(BM_Limit_StdFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_AlphaBlend255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_AlphaBlend128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_FillOver128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_Add128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_Invert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_Color128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_ModulateScreen128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_LineF1000)->Unit(benchmark::kMillisecond);
// Polygons and rectangle sets are reported in microseconds, the full-frame fills and line sets in
// milliseconds; mind the unit when comparing rows.
BENCHMARK(BM_Raster_FillPolygon100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_FillPolygon100Opaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Rectangle1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Rectangle1000Opaque)->Unit(benchmark::kMicrosecond);
#ifdef KESTOWE_HAVE_CAIRO
// Under the same condition as the functions it names, which do not exist in a build without cairo.
BENCHMARK(BM_Cairo_Stroke1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_FillPolygon100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cairo_FillPolygon100NoAntialias)->Unit(benchmark::kMicrosecond);
#endif
