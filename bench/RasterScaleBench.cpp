/*
 * Times one bilinear resize of a whole picture per iteration, through the raster's own stretch and
 * through pixman, over the same four size pairs. Both sides build source and target before the
 * timed loop from the same seeded noise and then draw into the same target again in each pass. The
 * raster takes its blend as a type fixed at compile time, pixman as a run-time operator. Both
 * report target pixels as items, so rates compare between libraries and between sizes. The
 * registrations place each raster case next to its pixman counterpart.
 */
#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"
#include "raster/MRasterTransform.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>

//==============================================================================
// Bilinear scaling, 2x up (1920 x 1080 -> 3840 x 2160) and half down from 540p, 1080p and 4K
// sources (960 x 540, 1920 x 1080 and 3840 x 2160 to half their size), through
// MBitmap::StretchBlt (Copy and opaque AlphaBlend) and through pixman with a bilinear filter
// (PIXMAN_OP_SRC and PIXMAN_OP_OVER on a8b8g8r8, the same byte order). pixman samples at pixel
// centres and blends premultiplied, so only the speed compares; our own outputs are checked
// bit for bit against the two-neighbour sampler by tests/raster/MBilinearKernelsTest.cpp.
//==============================================================================

namespace
{
MBitmap MakePicture(int width, int height)
{
    // The generator is seeded anew in each call, so equal sizes give equal pictures and both
    // libraries scale identical input.
    MBitmap bitmap(MVector2DT<int>(width, height));
    std::mt19937 generator(7);
    auto* bytes = bitmap.Items.get();
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height * 4; ++i)
        bytes[i] = static_cast<unsigned char>(generator());
    // Overwrites the random alpha with 255. Opaque pixels are the same in straight and
    // premultiplied form, so both libraries can read this picture without conversion.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Pixel(x, y).A = 255;
    return bitmap;
}

struct MScaleCase
{
    // Sizes in pixels, not last coordinates; code that needs an inclusive corner subtracts 1.
    int SourceWidth, SourceHeight, TargetWidth, TargetHeight;
};

constexpr MScaleCase Up{1920, 1080, 3840, 2160};
// Each of the three halving cases has four times the pixels of the one before, so a drop in the
// rate from one to the next shows the cost of larger pictures.
constexpr MScaleCase Down540{960, 540, 480, 270};
constexpr MScaleCase Down1080{1920, 1080, 960, 540};
constexpr MScaleCase Down4K{3840, 2160, 1920, 1080};

template <class Op>
void Kestowe(benchmark::State& state, MScaleCase scale)
{
    const MBitmap source = MakePicture(scale.SourceWidth, scale.SourceHeight);
    MBitmap target = MakePicture(scale.TargetWidth, scale.TargetHeight);
    const Op op{{MColorOp::BlitColour(255)}};
    for (auto _ : state)
    {
        // Both rectangles are given by their first and last pixels: for Up, target columns 0 to
        // 3839 are laid over source positions 0 to 1919. The pixman side gets the plain size ratio
        // instead.
        target.StretchBlt({0, 0, scale.TargetWidth - 1, scale.TargetHeight - 1}, source, 0.0f, 0.0f,
                          static_cast<float>(scale.SourceWidth - 1), static_cast<float>(scale.SourceHeight - 1), op, 1);
        // Lets the buffer's address escape, so that the clobber on the next line also covers the
        // pixels of this local bitmap.
        benchmark::DoNotOptimize(target.GetPixels());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scale.TargetWidth * scale.TargetHeight);
}

// A plain function for each op gives BENCHMARK_CAPTURE an ordinary name and leaves the size as the
// one captured argument.
void KestoweCopy(benchmark::State& state, MScaleCase scale)
{
    Kestowe<MColorOp::CopyOp>(state, scale);
}

void KestoweAlphaBlend(benchmark::State& state, MScaleCase scale)
{
    Kestowe<MColorOp::AlphaBlendOp>(state, scale);
}

void Pixman(benchmark::State& state, MScaleCase scale, pixman_op_t op)
{
    MBitmap source = MakePicture(scale.SourceWidth, scale.SourceHeight);
    MBitmap target = MakePicture(scale.TargetWidth, scale.TargetHeight);
    // Both images only wrap the bitmaps' memory, so source and target have to outlive them; they
    // are locals of this function and the images are released before it returns.
    pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8b8g8r8, scale.SourceWidth, scale.SourceHeight,
                                                    reinterpret_cast<std::uint32_t*>(source.GetPixels()),
                                                    scale.SourceWidth * 4);
    pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8b8g8r8, scale.TargetWidth, scale.TargetHeight,
                                                  reinterpret_cast<std::uint32_t*>(target.GetPixels()),
                                                  scale.TargetWidth * 4);
    pixman_transform_t transform;
    // The transform leads from target to source coordinates, so the factor is source over target:
    // 1920 / 3840 = 0.5 when enlarging and 2.0 when halving. Both are exact in pixman's 16.16
    // fixed point.
    pixman_transform_init_scale(&transform,
                                pixman_double_to_fixed(static_cast<double>(scale.SourceWidth) / scale.TargetWidth),
                                pixman_double_to_fixed(static_cast<double>(scale.SourceHeight) / scale.TargetHeight));
    pixman_image_set_transform(from, &transform);
    pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Repeats the border pixels outwards. When enlarging, the first target pixel samples at 0.25,
    // left of the first source pixel's centre at 0.5, so the filter needs a neighbour outside the
    // picture; without a repeat mode that neighbour would be transparent.
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    for (auto _ : state)
    {
        pixman_image_composite32(op, from, nullptr, to, 0, 0, 0, 0, 0, 0, scale.TargetWidth, scale.TargetHeight);
        benchmark::DoNotOptimize(target.GetPixels());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * scale.TargetWidth * scale.TargetHeight);
    pixman_image_unref(from);
    pixman_image_unref(to);
}
}

BENCHMARK_CAPTURE(KestoweCopy, Up2xCopy, Up)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pixman, Up2xSrc, Up, PIXMAN_OP_SRC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KestoweAlphaBlend, Up2xAlphaBlend, Up)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pixman, Up2xOver, Up, PIXMAN_OP_OVER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KestoweCopy, DownHalf540Copy, Down540)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pixman, DownHalf540Src, Down540, PIXMAN_OP_SRC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KestoweAlphaBlend, DownHalf540AlphaBlend, Down540)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pixman, DownHalf540Over, Down540, PIXMAN_OP_OVER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KestoweCopy, DownHalf1080Copy, Down1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pixman, DownHalf1080Src, Down1080, PIXMAN_OP_SRC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KestoweAlphaBlend, DownHalf1080AlphaBlend, Down1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pixman, DownHalf1080Over, Down1080, PIXMAN_OP_OVER)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KestoweCopy, DownHalf4KCopy, Down4K)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pixman, DownHalf4KSrc, Down4K, PIXMAN_OP_SRC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KestoweAlphaBlend, DownHalf4KAlphaBlend, Down4K)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pixman, DownHalf4KOver, Down4K, PIXMAN_OP_OVER)->Unit(benchmark::kMillisecond);
