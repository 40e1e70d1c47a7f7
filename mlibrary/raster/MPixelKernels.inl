// The mixing kernels, written once and compiled by MPixelKernels.cpp (default build),
// MPixelKernels_avx2.cpp and, for the HSV runs only, MPixelKernels_avx512.cpp
// (kernel/MDispatchVariant.h). Everything but the suffixed builds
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

[[gnu::always_inline]] inline int Largest(int a, int b, int c) noexcept
{
    const int ab = a > b ? a : b;
    return ab > c ? ab : c;
}

[[gnu::always_inline]] inline int Smallest(int a, int b, int c) noexcept
{
    const int ab = a < b ? a : b;
    return ab < c ? ab : c;
}

/** numerator / divisor truncated, for quotients below 256; 0 for a divisor of 0 (numerator 0). */
[[gnu::always_inline]] inline int Quotient(int numerator, int divisor) noexcept
{
    return static_cast<int>(static_cast<float>(numerator) / static_cast<float>(divisor + (divisor == 0)));
}

/**
 * The HSV colour of one target and one source word rebuilt by Rule (MPixelHSVRule), as
 * MColor::GetHSV and SetHSV compute it, written without branches or tables so that the loop
 * runs in vector lanes. The two divisions are done in single precision: every quotient is
 * below 256 with numerator and divisor exact, so its distance from the next integer (at least
 * 1 / divisor) exceeds the rounding error and truncation gives the integer quotient.
 */
template <int Rule>
[[gnu::always_inline]] inline std::uint32_t HSVWord(std::uint32_t target, std::uint32_t source) noexcept
{
    // Choices are made with masks (all bits set or none) rather than conditions, which the
    // vectoriser would have to see through.
    const int tr = target & 0xFF, tg = (target >> 8) & 0xFF, tb = (target >> 16) & 0xFF;
    const int tLargest = Largest(tr, tg, tb);
    const int tSpread = tLargest - Smallest(tr, tg, tb);
    const int sr = source & 0xFF, sg = (source >> 8) & 0xFF, sb = (source >> 16) & 0xFF;
    const int sLargest = Largest(sr, sg, sb);
    const int sSpread = sLargest - Smallest(sr, sg, sb);

    // The source's hue: ties go to R before G before B.
    const int isRed = sLargest == sr;
    const int isGreen = (sLargest == sg) & (isRed ^ 1);
    const int redMask = -isRed, greenMask = -isGreen, blueMask = ~(redMask | greenMask);
    const int base = 170 - 170 * isRed - 85 * isGreen;
    const int difference = ((sg - sb) & redMask) | ((sb - sr) & greenMask) | ((sr - sg) & blueMask);
    const int offset = Quotient(difference * 255, 6 * sSpread);
    const unsigned hue = static_cast<unsigned>(base + offset) & 255;

    const int tSaturation = Quotient(tSpread * 255, tLargest);
    unsigned s;
    if constexpr (Rule == MPixelHSVRule::Hue)
        s = static_cast<unsigned>(tSaturation);
    else if constexpr (Rule == MPixelHSVRule::HueAndSaturation)
        s = static_cast<unsigned>(Quotient(sSpread * 255, sLargest));
    else
        s = static_cast<unsigned>(((Quotient(sSpread * 255, sLargest) + 1) * tSaturation) >> 8);

    // SetHSV with hue, saturation and the target's value; a saturation of 0 needs no case.
    const unsigned v = static_cast<unsigned>(tLargest);
    const unsigned t6 = 6 * hue, sector = t6 >> 8, f = t6 & 255;
    const unsigned floor = ((255 - s) * (v + 1)) >> 8;
    const unsigned falling = ((255 - ((f * (s + 1)) >> 8)) * (v + 1)) >> 8;
    const unsigned rising = ((255 - (((255 - f) * (s + 1)) >> 8)) * (v + 1)) >> 8;
    const unsigned in0 = -unsigned(sector == 0), in1 = -unsigned(sector == 1), in2 = -unsigned(sector == 2);
    const unsigned in3 = -unsigned(sector == 3), in4 = -unsigned(sector == 4), in5 = -unsigned(sector == 5);
    const unsigned r = (v & (in0 | in5)) | (falling & in1) | (rising & in4) | (floor & (in2 | in3));
    const unsigned g = (v & (in1 | in2)) | (rising & in0) | (falling & in3) | (floor & (in4 | in5));
    const unsigned b = (v & (in3 | in4)) | (rising & in2) | (falling & in5) | (floor & (in0 | in1));
    return r | g << 8 | b << 16;
}

template <int Rule>
[[gnu::always_inline]] inline void HSVBlitRun(MColor* __restrict target, const MColor* __restrict source, int count,
                                              unsigned opAlpha) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t d = Load(target + i), from = Load(source + i);
        Store(target + i, MixWord(d, HSVWord<Rule>(d, from), (((from >> 24) + 1) * opAlpha) >> 8));
    }
}

template <int Rule>
[[gnu::always_inline]] inline void HSVShapeRun(MColor* target, std::uint32_t colour, int count, unsigned weight) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t d = Load(target + i);
        Store(target + i, MixWord(d, HSVWord<Rule>(d, colour), weight));
    }
}
}

#if !MDISPATCH_SIXTEEN_LANES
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

#endif

void MDISPATCH_VARIANT(MPixelHSVBlitRun)(MColor* target, const MColor* source, int count, unsigned opAlpha,
                                         MPixelHSVRule::Enum rule)
{
    switch (rule)
    {
    case MPixelHSVRule::Hue: HSVBlitRun<MPixelHSVRule::Hue>(target, source, count, opAlpha); break;
    case MPixelHSVRule::HueAndSaturation: HSVBlitRun<MPixelHSVRule::HueAndSaturation>(target, source, count, opAlpha); break;
    default: HSVBlitRun<MPixelHSVRule::HueAndSaturationProduct>(target, source, count, opAlpha); break;
    }
}

void MDISPATCH_VARIANT(MPixelHSVShapeRun)(MColor* target, MColor colour, int count, unsigned weight,
                                          MPixelHSVRule::Enum rule)
{
    const std::uint32_t word = colour.GetWord();
    switch (rule)
    {
    case MPixelHSVRule::Hue: HSVShapeRun<MPixelHSVRule::Hue>(target, word, count, weight); break;
    case MPixelHSVRule::HueAndSaturation: HSVShapeRun<MPixelHSVRule::HueAndSaturation>(target, word, count, weight); break;
    default: HSVShapeRun<MPixelHSVRule::HueAndSaturationProduct>(target, word, count, weight); break;
    }
}
