// The bilinear kernels, written once and compiled by MBilinearKernels.cpp (default build) and
// MBilinearKernels_avx2.cpp (kernel/MDispatchVariant.h). Everything but the suffixed builds
// stays in an anonymous namespace and calls only builtins, so no code compiled with AVX
// options can be shared with the default build.
//
// A pixel is mixed as one 32-bit word: R and B share one word as two 16-bit lanes, G and A
// another, so each mix costs two multiplications per pixel and the loops vectorise as they
// stand. keep = 255 - w and take = w mix at a partial weight; keep = 256, take = 0 gives a
// exactly (w = 0) and keep = 0, take = 256 gives b exactly (w = 255), so no loop branches.
// keep + take is at most 256, so no 16-bit lane carries into the next.

#include "kernel/MDispatchVariant.h"

#include "raster/MBilinearKernels.h"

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

[[gnu::always_inline]] inline std::uint32_t MixWord(std::uint32_t a, std::uint32_t b, std::uint32_t weight) noexcept
{
    const std::uint32_t keep = 255 - weight + (weight == 0);
    const std::uint32_t take = weight + (weight == 255);
    const std::uint32_t even = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * take) >> 8) & 0x00FF00FFu;
    const std::uint32_t odd = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * take) & 0xFF00FF00u;
    return even | odd;
}

/** The AlphaBlend blit rule on one target word: R, G, B mixed by the sample's weight, alpha kept. */
[[gnu::always_inline]] inline std::uint32_t BlendWord(std::uint32_t target, std::uint32_t sample,
                                                      unsigned opAlpha) noexcept
{
    const std::uint32_t weight = (((sample >> 24) + 1) * opAlpha) >> 8;
    return (MixWord(target, sample, weight) & 0x00FFFFFFu) | (target & 0xFF000000u);
}

/**
 * finish(i, sample) for the samples of one target row, taken straight from its two source
 * rows. Gathered in blocks as neighbour pairs, then mixed by a loop that vectorises; the
 * block stays in the first-level cache between the two loops.
 */
template <class TFinish>
[[gnu::always_inline]] inline void SampleRow(const MColor* upper, const MColor* lower, const int* indices,
                                             const unsigned char* weights, unsigned rowWeight, int count,
                                             TFinish finish) noexcept
{
    constexpr int blockPixels = 64;
    std::uint64_t upperPairs[blockPixels];
    std::uint64_t lowerPairs[blockPixels];
    for (int done = 0; done < count; done += blockPixels)
    {
        const int block = count - done < blockPixels ? count - done : blockPixels;
        for (int i = 0; i < block; ++i)
        {
            __builtin_memcpy(&upperPairs[i], upper + indices[done + i], sizeof(std::uint64_t));
            __builtin_memcpy(&lowerPairs[i], lower + indices[done + i], sizeof(std::uint64_t));
        }
        for (int i = 0; i < block; ++i)
        {
            const std::uint32_t weight = weights[done + i];
            const std::uint32_t top = MixWord(static_cast<std::uint32_t>(upperPairs[i]),
                                              static_cast<std::uint32_t>(upperPairs[i] >> 32), weight);
            const std::uint32_t bottom = MixWord(static_cast<std::uint32_t>(lowerPairs[i]),
                                                 static_cast<std::uint32_t>(lowerPairs[i] >> 32), weight);
            finish(done + i, MixWord(top, bottom, rowWeight));
        }
    }
}
}

void MDISPATCH_VARIANT(MBilinearMixColumns)(MColor* mixed, const MColor* row, const int* indices,
                                            const unsigned char* weights, int count)
{
    // Gathered first as neighbour pairs, one 64-bit load each (no vector gathers), then mixed
    // by a loop that vectorises; a pair's low word is the left pixel on this little-endian
    // machine.
    constexpr int chunkPixels = 256;
    std::uint64_t pairs[chunkPixels];
    for (int done = 0; done < count; done += chunkPixels)
    {
        const int chunk = count - done < chunkPixels ? count - done : chunkPixels;
        for (int i = 0; i < chunk; ++i)
            __builtin_memcpy(&pairs[i], row + indices[done + i], sizeof(std::uint64_t));
        for (int i = 0; i < chunk; ++i)
            Store(mixed + done + i, MixWord(static_cast<std::uint32_t>(pairs[i]),
                                            static_cast<std::uint32_t>(pairs[i] >> 32), weights[done + i]));
    }
}

void MDISPATCH_VARIANT(MBilinearMixRows)(MColor* mixed, const MColor* upper, const MColor* lower, unsigned weight,
                                         int count)
{
    for (int i = 0; i < count; ++i)
        Store(mixed + i, MixWord(Load(upper + i), Load(lower + i), weight));
}

void MDISPATCH_VARIANT(MBilinearSampleRow)(MColor* samples, const MColor* upper, const MColor* lower,
                                           const int* indices, const unsigned char* weights, unsigned rowWeight,
                                           int count)
{
    SampleRow(upper, lower, indices, weights, rowWeight, count,
              [samples](int i, std::uint32_t sample) { Store(samples + i, sample); });
}

void MDISPATCH_VARIANT(MBilinearBlendRow)(MColor* target, const MColor* upper, const MColor* lower,
                                          const int* indices, const unsigned char* weights, unsigned rowWeight,
                                          unsigned opAlpha, int count)
{
    SampleRow(upper, lower, indices, weights, rowWeight, count, [target, opAlpha](int i, std::uint32_t sample) {
        Store(target + i, BlendWord(Load(target + i), sample, opAlpha));
    });
}
