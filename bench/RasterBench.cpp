// Fills and blits of the software raster on a 3840 x 2160 bitmap, beside pixman and the
// memory-bandwidth limit (std::fill_n and memcpy of the same frame).

#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"
#include "raster/MDrawerToMBitmap.h"
#include "raster/MPixelKernels.h"
#include "raster/MPixelRow.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace
{
constexpr int Width = 3840;
constexpr int Height = 2160;
// Right and bottom are inclusive here, so the full frame ends at 3839 and 2159, while the pixman
// calls below take a width and a height.
const MRectT<int> Frame(0, 0, Width - 1, Height - 1);

/** A source with colour noise and every alpha from 0 to 255. */
MBitmap& Source()
{
    // Built on the first call. The benchmarks reach it ahead of their timed loops, so making the
    // noise is not measured, and the fixed seed gives the same picture in every run.
    static MBitmap source = [] {
        MBitmap bitmap(MVector2DT<int>(Width, Height));
        std::mt19937 generator(42);
        // The low three bytes are noise and the top byte, alpha, follows the column: x = 300 gives
        // 300 & 255 = 44. A row of 3840 pixels holds the ramp from 0 to 255 exactly 15 times.
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                bitmap.Pixel(x, y) = MColor::FromWord((generator() & 0x00FFFFFFu) | std::uint32_t(x & 255) << 24);
        return bitmap;
    }();
    return source;
}

MBitmap& Target()
{
    // One frame is shared by the benchmarks below, so each starts on the pixels the one before it
    // left; only the first to run meets the fill colour.
    static MBitmap target = [] {
        MBitmap bitmap(MVector2DT<int>(Width, Height));
        bitmap.Fill(MColor(90, 120, 200, 255));
        return bitmap;
    }();
    return target;
}

void SetBytes(benchmark::State& state)
{
    // Counts the bytes written to the target, 3840 * 2160 * 4 = 33,177,600 per frame. What a blit
    // reads from its source is left out, so fills and blits share one scale.
    state.SetBytesProcessed(state.iterations() * std::int64_t(Width) * Height * 4);
}

//==============================================================================
// Memory-bandwidth limit

void BM_Limit_StdFill(benchmark::State& state)
{
    MBitmap& target = Target();
    for (auto _ : state)
    {
        std::fill_n(target.GetPixels(), std::size_t(Width) * Height, MColor(1, 2, 3, 4));
        // Makes the compiler assume that memory is read here; otherwise it could drop or merge
        // writes whose result nobody uses.
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void BM_Limit_Memcpy(benchmark::State& state)
{
    MBitmap& target = Target();
    const MBitmap& source = Source();
    for (auto _ : state)
    {
        // memcpy needs buffers that do not overlap, which holds because source and target are
        // separate static bitmaps.
        std::memcpy(target.Items.get(), source.Items.get(), std::size_t(Width) * Height * 4);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

//==============================================================================
// Fills

void BM_Raster_FillFast(benchmark::State& state)
{
    MBitmap& target = Target();
    for (auto _ : state)
    {
        target.FillRectangleFast(Frame, MColor(1, 2, 3, 4));
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// Runs one op over the frame row by row through MPixelRow::Shape, without a drawer. The op is a
// type, so each instantiation fixes the blend at compile time.
template <class Op>
void ShapeFill(benchmark::State& state, MColor colour)
{
    MBitmap& target = Target();
    const Op op{{colour}};
    for (auto _ : state)
    {
        for (int y = 0; y < Height; ++y)
            MPixelRow::Shape(target.Row(y), Width, 255, op);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void BM_Raster_FillAlphaBlend255(benchmark::State& state) { ShapeFill<MColorOp::AlphaBlendOp>(state, MColor(10, 200, 30, 255)); }
void BM_Raster_FillAlphaBlend128(benchmark::State& state) { ShapeFill<MColorOp::AlphaBlendOp>(state, MColor(10, 200, 30, 128)); }
void BM_Raster_FillColor128(benchmark::State& state) { ShapeFill<MColorOp::ColorOp>(state, MColor(10, 200, 30, 128)); }

void BM_Pixman_Fill(benchmark::State& state)
{
    MBitmap& target = Target();
    for (auto _ : state)
    {
        // pixman_fill counts its stride in 32-bit words, hence Width and not Width * 4. The word
        // 0x04030201 holds red 1 in the lowest byte up to alpha 4 in the highest, the colour of
        // BM_Raster_FillFast.
        pixman_fill(reinterpret_cast<uint32_t*>(target.Items.get()), Width, 32, 0, 0, Width, Height, 0x04030201u);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void BM_Pixman_FillOver128(benchmark::State& state)
{
    MBitmap& target = Target();
    // Wraps the bitmap's memory without copying it; here the stride is in bytes.
    pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8b8g8r8, Width, Height,
                                                  reinterpret_cast<uint32_t*>(target.Items.get()), Width * 4);
    // pixman wants premultiplied 16-bit channels. For (10, 200, 30) at alpha 128, green is 200 *
    // 128 / 255 = 100 = 0x64, and repeating the byte widens it to 0x6464; red becomes 5 and blue
    // 15.
    const pixman_color_t colour{0x0505, 0x6464, 0x0f0f, 0x8080};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, to, 0, 0, 0, 0, 0, 0, Width, Height);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(solid);
    pixman_image_unref(to);
    SetBytes(state);
}

//==============================================================================
// Blits

void DrawerBlit(benchmark::State& state, unsigned char alpha, MColorOp::Enum op)
{
    MBitmap& target = Target();
    MBitmap& source = Source();
    MDrawerToMBitmap drawer(&target);
    for (auto _ : state)
    {
        drawer.BitBlt(Frame, source, MVector2DT<int>(0, 0), alpha, op);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void BM_Raster_BlitCopy(benchmark::State& state) { DrawerBlit(state, 255, MColorOp::Copy); }
void BM_Raster_BlitAlphaBlend255(benchmark::State& state) { DrawerBlit(state, 255, MColorOp::AlphaBlend); }
void BM_Raster_BlitAlphaBlend128(benchmark::State& state) { DrawerBlit(state, 128, MColorOp::AlphaBlend); }
void BM_Raster_BlitColor255(benchmark::State& state) { DrawerBlit(state, 255, MColorOp::Color); }
void BM_Raster_BlitScreen255(benchmark::State& state) { DrawerBlit(state, 255, MColorOp::Screen); }

/**
 * The Color blit's row kernel in one build, called row by row as the drawer calls it, for the
 * builds the dispatcher passes over on this processor.
 */
void HSVBlitBuild(benchmark::State& state, void (*run)(MColor*, const MColor*, int, unsigned, MPixelHSVRule::Enum),
                  bool runs)
{
    // Has to come before the first call of run: an instruction the processor does not have would
    // end the whole program, not just this benchmark.
    if (!runs)
    {
        state.SkipWithError("the processor lacks this build's instructions");
        return;
    }
    MBitmap& target = Target();
    const MBitmap& source = Source();
    for (auto _ : state)
    {
        for (int y = 0; y < Height; ++y)
            run(target.Row(y), source.Row(y), Width, 255, MPixelHSVRule::Hue);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void BM_Raster_PatBltAlphaBlend255(benchmark::State& state)
{
    MBitmap& target = Target();
    MBitmap& source = Source();
    MDrawerToMBitmap drawer(&target);
    for (auto _ : state)
    {
        // The inclusive rectangle is 256 x 64 pixels, so its columns carry each alpha once.
        // Covering the frame takes 15 copies across and 33.75 down: 33 whole ones fill 2112 rows
        // and 48 rows are left.
        drawer.PatBltFromRect(Frame, source, MRectT<int>(0, 0, 255, 63), 255, MColorOp::AlphaBlend);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void BM_Pixman_BlitCopy(benchmark::State& state)
{
    MBitmap& target = Target();
    MBitmap& source = Source();
    for (auto _ : state)
    {
        pixman_blt(reinterpret_cast<uint32_t*>(source.Items.get()), reinterpret_cast<uint32_t*>(target.Items.get()),
                   Width, Width, 32, 32, 0, 0, 0, 0, Width, Height);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

/** pixman OVER of a premultiplied copy of the source, with an optional constant mask. */
void PixmanOver(benchmark::State& state, unsigned alpha)
{
    MBitmap& target = Target();
    // pixman's OVER expects colour already multiplied by alpha. The static is built once and
    // serves both constant alphas.
    static MBitmap premultiplied = [] {
        MBitmap bitmap(Source());
        for (int i = 0; i < Width * Height; ++i)
        {
            MColor& p = bitmap.GetPixels()[i];
            // The division truncates: a channel of 200 at alpha 128 becomes 25600 / 255 = 100. No
            // channel can exceed its alpha, as premultiplied data requires, and alpha 0 gives
            // black.
            p = MColor(static_cast<unsigned char>(p.R * p.A / 255), static_cast<unsigned char>(p.G * p.A / 255),
                       static_cast<unsigned char>(p.B * p.A / 255), p.A);
        }
        return bitmap;
    }();
    pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8b8g8r8, Width, Height,
                                                    reinterpret_cast<uint32_t*>(premultiplied.Items.get()), Width * 4);
    pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8b8g8r8, Width, Height,
                                                  reinterpret_cast<uint32_t*>(target.Items.get()), Width * 4);
    // Multiplying by 0x101 widens 8 bits to 16: 128 becomes 0x8080 and 255 would become 0xFFFF.
    // Only the mask's alpha counts. At 255 a mask would change nothing, so none is made and pixman
    // composites without that step.
    const pixman_color_t maskColour{0, 0, 0, static_cast<uint16_t>(alpha * 0x101)};
    pixman_image_t* mask = alpha == 255 ? nullptr : pixman_image_create_solid_fill(&maskColour);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_OVER, from, mask, to, 0, 0, 0, 0, 0, 0, Width, Height);
        benchmark::ClobberMemory();
    }
    if (mask != nullptr)
        pixman_image_unref(mask);
    pixman_image_unref(from);
    pixman_image_unref(to);
    SetBytes(state);
}

void BM_Pixman_BlitOver255(benchmark::State& state) { PixmanOver(state, 255); }
void BM_Pixman_BlitOver128(benchmark::State& state) { PixmanOver(state, 128); }
}

BENCHMARK(BM_Limit_StdFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_FillFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_FillAlphaBlend255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_FillAlphaBlend128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_FillOver128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_FillColor128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_BlitCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_BlitCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_BlitAlphaBlend255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_BlitOver255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_BlitAlphaBlend128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_BlitOver128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_BlitScreen255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_BlitColor255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster_PatBltAlphaBlend255)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HSVBlitBuild, Color255_Default, MPixelHSVBlitRun_Default, true)->Unit(benchmark::kMillisecond);
// The last argument tells HSVBlitBuild whether this build can run here; if not, the benchmark is
// listed with the error instead of a time.
BENCHMARK_CAPTURE(HSVBlitBuild, Color255_AVX2, MPixelHSVBlitRun_AVX2, MVectorDispatch::GetLevel() >= 8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HSVBlitBuild, Color255_AVX512, MPixelHSVBlitRun_AVX512, MVectorDispatch::HasWideInstructions())
    ->Unit(benchmark::kMillisecond);
