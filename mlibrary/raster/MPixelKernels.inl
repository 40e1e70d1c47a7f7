// The mixing kernels, written once and compiled by MPixelKernels.cpp (default build),
// MPixelKernels_avx2.cpp and, for the HSV runs only, MPixelKernels_avx512.cpp
// (kernel/MDispatchVariant.h). Everything but the suffixed builds stays in an anonymous
// namespace and calls only builtins, so no code compiled with AVX options can be shared with
// the default build.
//
// The mixing kernels work on whole 32-bit pixels: R and B share one word as two 16-bit lanes,
// G takes another, so (d * keep + r * take) >> 8 costs two multiplications per pixel. The HSV
// runs, bound by their arithmetic, give every channel a 16-bit lane of its own (HSVWord).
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

/** The share of the target in a mix by weight: 255 - weight, or 256 at weight 0. */
[[gnu::always_inline]] inline std::uint32_t Keep(std::uint32_t weight) noexcept
{
    return 255 - weight + (weight == 0);
}

/** The share of the result in a mix by weight: weight, or 256 at weight 255. */
[[gnu::always_inline]] inline std::uint32_t Take(std::uint32_t weight) noexcept
{
    return weight + (weight == 255);
}

/** The mix of R, G, B of d and r by weight; d's alpha byte stays. */
[[gnu::always_inline]] inline std::uint32_t MixWord(std::uint32_t d, std::uint32_t r, std::uint32_t weight) noexcept
{
    const std::uint32_t keep = Keep(weight), take = Take(weight);
    const std::uint32_t redBlue = (((d & 0x00FF00FFu) * keep + (r & 0x00FF00FFu) * take) >> 8) & 0x00FF00FFu;
    const std::uint32_t green = ((((d >> 8) & 0xFFu) * keep + ((r >> 8) & 0xFFu) * take) >> 8) & 0xFFu;
    return redBlue | green << 8 | (d & 0xFF000000u);
}

// The HSV arithmetic runs in 16-bit lanes, twice as many per vector as 32-bit ones: channels,
// spreads, hue steps and every product of the colour rebuilding and the mix (at most
// 255 * 256) fit 16 bits; only the two divisions widen to single precision.
using Lane = std::uint16_t;

[[gnu::always_inline]] inline Lane Largest(Lane a, Lane b, Lane c) noexcept
{
    const Lane ab = a > b ? a : b;
    return ab > c ? ab : c;
}

[[gnu::always_inline]] inline Lane Smallest(Lane a, Lane b, Lane c) noexcept
{
    const Lane ab = a < b ? a : b;
    return ab < c ? ab : c;
}

/** 255 * numerator / divisor truncated towards zero, for quotients below 256 in magnitude; divisor > 0. */
[[gnu::always_inline]] inline int Quotient255(int numerator, int divisor) noexcept
{
    return static_cast<int>(static_cast<float>(numerator) * 255.0f / static_cast<float>(divisor));
}

/** The mask of a condition: all 16 bits set or none. */
[[gnu::always_inline]] inline Lane Mask(bool condition) noexcept
{
    return static_cast<Lane>(-Lane(condition));
}

/** (a * b) >> 8 for a product below 65536. */
[[gnu::always_inline]] inline Lane Scale(unsigned a, unsigned b) noexcept
{
    return static_cast<Lane>(static_cast<Lane>(a * b) >> 8);
}

/**
 * The HSV colour of one target and one source word rebuilt by Rule (MPixelHSVRule), as
 * MColor::GetHSV and SetHSV compute it, and mixed into the target by weight as MixWord does;
 * written without branches or tables so that the loop runs in vector lanes. The two divisions
 * are done in single precision: every quotient is below 256 with numerator (255 times an
 * integer below 256) and divisor exact, so its distance from the next integer (at least
 * 1 / divisor) exceeds the rounding error and truncation gives the integer quotient.
 */
template <int Rule>
[[gnu::always_inline]] inline std::uint32_t HSVWord(std::uint32_t target, std::uint32_t source,
                                                    std::uint32_t weight) noexcept
{
    // Choices are made with masks (all bits set or none) rather than conditions, which the
    // vectoriser would have to see through. Every intermediate is cast back to 16 bits so that
    // the vectoriser keeps it there. Each word is split into its halves (R and G, B and
    // alpha), one narrowing each, and the channels are taken from them.
    const Lane tLow = static_cast<Lane>(target), tHigh = static_cast<Lane>(target >> 16);
    const Lane sLow = static_cast<Lane>(source), sHigh = static_cast<Lane>(source >> 16);
    const Lane tr = tLow & 0xFF, tg = static_cast<Lane>(tLow >> 8), tb = tHigh & 0xFF;
    const Lane tLargest = Largest(tr, tg, tb);
    const Lane tSpread = static_cast<Lane>(tLargest - Smallest(tr, tg, tb));
    const Lane sr = sLow & 0xFF, sg = static_cast<Lane>(sLow >> 8), sb = sHigh & 0xFF;
    const Lane sLargest = Largest(sr, sg, sb);
    const Lane sSpread = static_cast<Lane>(sLargest - Smallest(sr, sg, sb));

    // The source's hue: ties go to R before G before B. A grey (spread 0) has a difference of
    // 0, so any non-zero divisor gives it offset 0.
    const Lane redMask = Mask(sLargest == sr);
    const Lane greenMask = Mask(sLargest == sg) & static_cast<Lane>(~redMask);
    const Lane blueMask = static_cast<Lane>(~(redMask | greenMask));
    const Lane base = (85 & greenMask) | (170 & blueMask);
    const auto difference = static_cast<std::int16_t>((static_cast<Lane>(sg - sb) & redMask) |
                                                      (static_cast<Lane>(sb - sr) & greenMask) |
                                                      (static_cast<Lane>(sr - sg) & blueMask));
    const int offset = Quotient255(difference, 6 * sSpread + (sSpread == 0));
    const Lane hue = static_cast<Lane>(base + offset) & 255;

    const Lane tSaturation = static_cast<Lane>(Quotient255(tSpread, tLargest + (tLargest == 0)));
    Lane s;
    if constexpr (Rule == MPixelHSVRule::Hue)
        s = tSaturation;
    else if constexpr (Rule == MPixelHSVRule::HueAndSaturation)
        s = static_cast<Lane>(Quotient255(sSpread, sLargest + (sLargest == 0)));
    else
        s = Scale(static_cast<Lane>(Quotient255(sSpread, sLargest + (sLargest == 0)) + 1), tSaturation);

    // SetHSV with hue, saturation and the target's value; a saturation of 0 needs no case.
    const Lane v = tLargest, v1 = static_cast<Lane>(v + 1), s1 = static_cast<Lane>(s + 1);
    const Lane t6 = static_cast<Lane>(6 * hue), sector = static_cast<Lane>(t6 >> 8), f = t6 & 255;
    const Lane floor = Scale(static_cast<Lane>(255 - s), v1);
    const Lane falling = Scale(static_cast<Lane>(255 - Scale(f, s1)), v1);
    const Lane rising = Scale(static_cast<Lane>(255 - Scale(static_cast<Lane>(255 - f), s1)), v1);
    const Lane in0 = Mask(sector == 0), in1 = Mask(sector == 1), in2 = Mask(sector == 2);
    const Lane in3 = Mask(sector == 3), in4 = Mask(sector == 4), in5 = Mask(sector == 5);
    const Lane r = (v & (in0 | in5)) | (falling & in1) | (rising & in4) | (floor & (in2 | in3));
    const Lane g = (v & (in1 | in2)) | (rising & in0) | (falling & in3) | (floor & (in4 | in5));
    const Lane b = (v & (in3 | in4)) | (rising & in2) | (falling & in5) | (floor & (in0 | in1));

    // The mix of MixWord, channel by channel: keep + take is at most 256.
    const Lane keep = static_cast<Lane>(Keep(weight)), take = static_cast<Lane>(Take(weight));
    const Lane mixedR = static_cast<Lane>(static_cast<Lane>(tr * keep + r * take) >> 8);
    const Lane mixedG = static_cast<Lane>(static_cast<Lane>(tg * keep + g * take) >> 8);
    const Lane mixedB = static_cast<Lane>(static_cast<Lane>(tb * keep + b * take) >> 8);
    const Lane low = static_cast<Lane>(mixedR | mixedG << 8), high = static_cast<Lane>(mixedB | (tHigh & 0xFF00));
    return low | std::uint32_t(high) << 16;
}

template <int Rule>
[[gnu::always_inline]] inline void HSVBlitRun(MColor* __restrict target, const MColor* __restrict source, int count,
                                              unsigned opAlpha) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t d = Load(target + i), from = Load(source + i);
        Store(target + i, HSVWord<Rule>(d, from, (((from >> 24) + 1) * opAlpha) >> 8));
    }
}

template <int Rule>
[[gnu::always_inline]] inline void HSVShapeRun(MColor* target, std::uint32_t colour, int count, unsigned weight) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t d = Load(target + i);
        Store(target + i, HSVWord<Rule>(d, colour, weight));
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
