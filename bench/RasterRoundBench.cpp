// Anti-aliased discs, circle outlines and rounded rectangles of the software raster beside
// cairo drawing the same shapes (image surface, default anti-aliasing) into a bitmap of the
// same size.

#include "graphics/MBitmap.h"
#include "raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>

namespace
{
constexpr int Size = 1100;
// The centre is pixel 550, so the largest benchmarked radius, 512, spans 38 to 1062 and stays
// inside the 1100-pixel bitmap.
constexpr int Centre = Size / 2;

MBitmap& Target()
{
    static MBitmap target = [] {
        MBitmap bitmap(MVector2DT<int>(Size, Size));
        bitmap.Fill(MColor(90, 120, 200, 255));
        return bitmap;
    }();
    return target;
}

/** One cairo context on an image surface of the same size, kept for all benchmarks. */
cairo_t* CairoContext()
{
    // The context holds its own reference to the surface, which keeps it alive after the lambda
    // returns. Source colour and line width also stay set from one benchmark to the next, so each
    // cairo benchmark sets what it needs before its loop.
    static cairo_t* context = [] {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Size, Size);
        cairo_t* c = cairo_create(surface);
        // Cairo takes channels from 0 to 1; these are the same 90, 120, 200 that Target() is
        // filled with.
        cairo_set_source_rgb(c, 90 / 255.0, 120 / 255.0, 200 / 255.0);
        cairo_paint(c);
        return c;
    }();
    return context;
}

void SetPixels(benchmark::State& state, double pixelsPerShape)
{
    // kIsRate divides the total by the elapsed time. A disc of radius 64 counts as about 12,868
    // pixels. The outline benchmarks do not call this and report time alone.
    state.counters["pixels/s"] =
        benchmark::Counter(pixelsPerShape * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

/** Alpha of the drawn colour: benchmark argument 1 (255 opaque, 128 translucent). */
unsigned char AlphaArgument(const benchmark::State& state)
{
    return static_cast<unsigned char>(state.range(1));
}

//==============================================================================
// Filled circles

void FillCircleRaster(benchmark::State& state, MColorOp::Enum op)
{
    const int radius = static_cast<int>(state.range(0));
    MDrawerToMBitmap drawer(&Target());
    const MColor colour(230, 120, 40, AlphaArgument(state));
    for (auto _ : state)
    {
        drawer.FillCircle({Centre, Centre}, radius, colour, op);
        benchmark::ClobberMemory();
    }
    // The nominal area, without the half-pixel rim. The cairo version uses the same formula, so
    // the two rates compare directly.
    SetPixels(state, M_PI * radius * radius);
}
void BM_FillCircle_Raster(benchmark::State& state) { FillCircleRaster(state, MColorOp::AlphaBlend); }
/** Add's spans take the run of per-channel amounts. */
void BM_FillCircleAdd_Raster(benchmark::State& state) { FillCircleRaster(state, MColorOp::Add); }

void BM_FillCircle_Cairo(benchmark::State& state)
{
    const int radius = static_cast<int>(state.range(0));
    cairo_t* context = CairoContext();
    cairo_set_source_rgba(context, 230 / 255.0, 120 / 255.0, 40 / 255.0, AlphaArgument(state) / 255.0);
    for (auto _ : state)
    {
        // cairo_arc first draws a line from the current point if there is one, so the path has to
        // be empty before the arc.
        cairo_new_path(context);
        // Cairo's whole coordinates lie on pixel corners, so 0.5 moves the centre to the middle of
        // pixel 550. The extra half in the radius reaches the outer edge of the last pixel: radius
        // 8 spans 542 to 559, 17 pixels.
        cairo_arc(context, Centre + 0.5, Centre + 0.5, radius + 0.5, 0, 2 * M_PI);
        cairo_fill(context);
        benchmark::ClobberMemory();
    }
    SetPixels(state, M_PI * radius * radius);
}

//==============================================================================
// Circle outlines

void BM_Circle_Raster(benchmark::State& state)
{
    const int radius = static_cast<int>(state.range(0));
    MDrawerToMBitmap drawer(&Target());
    const MColor colour(230, 120, 40, AlphaArgument(state));
    for (auto _ : state)
    {
        drawer.Circle({Centre, Centre}, radius, colour, MColorOp::AlphaBlend);
        benchmark::ClobberMemory();
    }
}

void BM_Circle_Cairo(benchmark::State& state)
{
    const int radius = static_cast<int>(state.range(0));
    cairo_t* context = CairoContext();
    cairo_set_source_rgba(context, 230 / 255.0, 120 / 255.0, 40 / 255.0, AlphaArgument(state) / 255.0);
    cairo_set_line_width(context, 1.0);
    for (auto _ : state)
    {
        cairo_new_path(context);
        // No half is added to the radius here: the stroke is one pixel wide and reaches 0.5 to
        // either side, so radius 8 covers 7.5 to 8.5 and ends where the filled disc does.
        cairo_arc(context, Centre + 0.5, Centre + 0.5, radius, 0, 2 * M_PI);
        cairo_stroke(context);
        benchmark::ClobberMemory();
    }
}

//==============================================================================
// Rounded rectangles: a button (96 x 28, radius 6) and a panel (800 x 600, radius 24)

struct MRoundedShape
{
    int Width, Height, Radius;
};

// Benchmark argument 0 is an index into this table, without a range check. A new shape is only
// drawn once its index is added to the registrations at the end.
constexpr MRoundedShape Shapes[] = {{96, 28, 6}, {800, 600, 24}};

// Appends four quarter arcs clockwise on screen, starting at the top right, as y grows downwards.
// Each arc call joins itself to the end of the previous one, which draws the right, bottom and
// left sides; closing the path draws the top. The radius must not exceed half the shorter side, or
// the arcs overlap.
void RoundedPath(cairo_t* context, double left, double top, double right, double bottom, double radius)
{
    cairo_new_path(context);
    cairo_arc(context, right - radius, top + radius, radius, -M_PI / 2, 0);
    cairo_arc(context, right - radius, bottom - radius, radius, 0, M_PI / 2);
    cairo_arc(context, left + radius, bottom - radius, radius, M_PI / 2, M_PI);
    cairo_arc(context, left + radius, top + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(context);
}

void BM_FillRoundRectangle_Raster(benchmark::State& state)
{
    const MRoundedShape shape = Shapes[state.range(0)];
    MDrawerToMBitmap drawer(&Target());
    const MColor colour(230, 120, 40, AlphaArgument(state));
    // The rectangle is inclusive, so the 96 x 28 button covers 100 to 195 and 100 to 127.
    const MRectT<int> rect(100, 100, 100 + shape.Width - 1, 100 + shape.Height - 1);
    for (auto _ : state)
    {
        drawer.FillRoundRectangle(rect, shape.Radius, colour, MColorOp::AlphaBlend);
        benchmark::ClobberMemory();
    }
    SetPixels(state, double(shape.Width) * shape.Height);
}

void BM_FillRoundRectangle_Cairo(benchmark::State& state)
{
    const MRoundedShape shape = Shapes[state.range(0)];
    cairo_t* context = CairoContext();
    cairo_set_source_rgba(context, 230 / 255.0, 120 / 255.0, 40 / 255.0, AlphaArgument(state) / 255.0);
    for (auto _ : state)
    {
        // Cairo gets outer edges instead of last pixels: 100 to 196 for the button's width. The
        // radius grows by 0.5 as it does for the discs.
        RoundedPath(context, 100, 100, 100 + shape.Width, 100 + shape.Height, shape.Radius + 0.5);
        cairo_fill(context);
        benchmark::ClobberMemory();
    }
    SetPixels(state, double(shape.Width) * shape.Height);
}

void BM_RoundRectangle_Raster(benchmark::State& state)
{
    const MRoundedShape shape = Shapes[state.range(0)];
    MDrawerToMBitmap drawer(&Target());
    const MColor colour(230, 120, 40, AlphaArgument(state));
    const MRectT<int> rect(100, 100, 100 + shape.Width - 1, 100 + shape.Height - 1);
    for (auto _ : state)
    {
        drawer.RoundRectangle(rect, shape.Radius, colour, MColorOp::AlphaBlend);
        benchmark::ClobberMemory();
    }
}

void BM_RoundRectangle_Cairo(benchmark::State& state)
{
    const MRoundedShape shape = Shapes[state.range(0)];
    cairo_t* context = CairoContext();
    cairo_set_source_rgba(context, 230 / 255.0, 120 / 255.0, 40 / 255.0, AlphaArgument(state) / 255.0);
    cairo_set_line_width(context, 1.0);
    for (auto _ : state)
    {
        // The path runs through the middle of the border pixels, 100.5 to 195.5 across for the
        // button, so the one-pixel stroke covers 100 to 196, the same extent as the filled shape.
        RoundedPath(context, 100.5, 100.5, 100.5 + shape.Width - 1, 100.5 + shape.Height - 1, shape.Radius);
        cairo_stroke(context);
        benchmark::ClobberMemory();
    }
}
}

// ArgsProduct runs each radius with each alpha, six runs here. The order of the lists matters: the
// first becomes range(0), the second the alpha that AlphaArgument reads.
BENCHMARK(BM_FillCircle_Raster)->ArgsProduct({{8, 64, 512}, {255, 128}});
BENCHMARK(BM_FillCircle_Cairo)->ArgsProduct({{8, 64, 512}, {255, 128}});
BENCHMARK(BM_FillCircleAdd_Raster)->ArgsProduct({{8, 64, 512}, {255, 128}});
BENCHMARK(BM_Circle_Raster)->ArgsProduct({{8, 64, 512}, {255}});
BENCHMARK(BM_Circle_Cairo)->ArgsProduct({{8, 64, 512}, {255}});
// The first list holds indices into Shapes, not sizes.
BENCHMARK(BM_FillRoundRectangle_Raster)->ArgsProduct({{0, 1}, {255, 128}});
BENCHMARK(BM_FillRoundRectangle_Cairo)->ArgsProduct({{0, 1}, {255, 128}});
BENCHMARK(BM_RoundRectangle_Raster)->ArgsProduct({{0, 1}, {255}});
BENCHMARK(BM_RoundRectangle_Cairo)->ArgsProduct({{0, 1}, {255}});
