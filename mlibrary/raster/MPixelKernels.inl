// The mixing kernels, written once and compiled by MPixelKernels.cpp (default build) and
// MPixelKernels_avx2.cpp (kernel/MDispatchVariant.h). Everything but the suffixed builds
// stays in an anonymous namespace and calls only builtins, so no code compiled with AVX
// options can be shared with the default build.
//
// The kernels work on whole 32-bit pixels: R and B share one word as two 16-bit lanes, G
// takes another, so (d * keep + r * take) >> 8 costs two multiplications per pixel.
// keep = 255 - W and take = W mix at a partial weight; keep = 256, take = 0 keeps d exactly
// (W = 0) and keep = 0, take = 256 gives r exactly (W = 255), so the loops have no branch.
// Each lane stays below 65536 because keep + take is at most 256.

#include "kernel/MDispatchVariant.h"

#include "raster/MPixelKernels.h"

#include <cstdint>

namespace
{
[[gnu::always_inline]] inline std::uint32_t Load(const MColor* pixel) noexcept
{
    std::uint32_t word;
    __builtin_memcpy(&word, pixel, sizeof(word));
    return word;
}

[[gnu::always_inline]] inline void Store(MColor* pixel, std::uint32_t word) noexcept
{
    __builtin_memcpy(static_cast<void*>(pixel), &word, sizeof(word));
}

/** The mix of R, G, B of d and r by weight; d's alpha byte stays. */
[[gnu::always_inline]] inline std::uint32_t MixWord(std::uint32_t d, std::uint32_t r, std::uint32_t weight) noexcept
{
    const std::uint32_t keep = 255 - weight + (weight == 0);
    const std::uint32_t take = weight + (weight == 255);
    const std::uint32_t redBlue = (((d & 0x00FF00FFu) * keep + (r & 0x00FF00FFu) * take) >> 8) & 0x00FF00FFu;
    const std::uint32_t green = ((((d >> 8) & 0xFFu) * keep + ((r >> 8) & 0xFFu) * take) >> 8) & 0xFFu;
    return redBlue | green << 8 | (d & 0xFF000000u);
}
}

void MDISPATCH_VARIANT(MPixelMixRun)(MColor* target, const MColor* results, const unsigned char* weights, int count)
{
    for (int i = 0; i < count; ++i)
        Store(target + i, MixWord(Load(target + i), Load(results + i), weights[i]));
}

void MDISPATCH_VARIANT(MPixelMixRunConstant)(MColor* target, const MColor* results, unsigned weight, int count)
{
    for (int i = 0; i < count; ++i)
        Store(target + i, MixWord(Load(target + i), Load(results + i), weight));
}

void MDISPATCH_VARIANT(MPixelBlendRun)(MColor* target, const MColor* source, int count, unsigned opAlpha)
{
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t from = Load(source + i);
        Store(target + i, MixWord(Load(target + i), from, (((from >> 24) + 1) * opAlpha) >> 8));
    }
}
