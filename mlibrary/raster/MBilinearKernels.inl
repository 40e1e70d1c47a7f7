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

#if MDISPATCH_EIGHT_LANES
#include <immintrin.h>
#endif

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

#if MDISPATCH_EIGHT_LANES
/**
 * MixWord on eight words at once, each lane's weight repeated in both of its 16-bit halves.
 * Every product and sum stays below 65536, so 16-bit lanes give the 32-bit arithmetic's bits.
 */
[[gnu::always_inline]] inline __m256i MixLanes(__m256i a, __m256i b, __m256i weight) noexcept
{
    const __m256i keep = _mm256_sub_epi16(_mm256_sub_epi16(_mm256_set1_epi16(255), weight),
                                          _mm256_cmpeq_epi16(weight, _mm256_setzero_si256()));
    const __m256i take = _mm256_sub_epi16(weight, _mm256_cmpeq_epi16(weight, _mm256_set1_epi16(255)));
    const __m256i low = _mm256_set1_epi32(0x00FF00FF);
    const __m256i even = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(a, low), keep),
                                                            _mm256_mullo_epi16(_mm256_and_si256(b, low), take)),
                                           8);
    const __m256i odd = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(a, 8), keep),
                                         _mm256_mullo_epi16(_mm256_srli_epi16(b, 8), take));
    return _mm256_or_si256(even, _mm256_andnot_si256(low, odd));
}

/**
 * The left and right neighbours of eight columns whose pixels all lie within 15 of the
 * first: two loads and register permutes instead of sixteen scattered loads. offsets are the
 * columns' indices less first; span is the last index + 1 less first (7 to 15, so that both
 * loads stay inside [first, first + span]).
 */
[[gnu::always_inline]] inline void Neighbours(const MColor* row, int first, int span, __m256i offsets, __m256i& left,
                                              __m256i& right) noexcept
{
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first));
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first + span - 7));
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i tailShift = _mm256_set1_epi32(span - 7);
    const __m256i next = _mm256_add_epi32(offsets, _mm256_set1_epi32(1));
    left = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(head, offsets),
                              _mm256_permutevar8x32_epi32(tail, _mm256_sub_epi32(offsets, tailShift)),
                              _mm256_cmpgt_epi32(offsets, seven));
    right = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(head, next),
                               _mm256_permutevar8x32_epi32(tail, _mm256_sub_epi32(next, tailShift)),
                               _mm256_cmpgt_epi32(next, seven));
}

/** Eight words of w (0 to 255) with each lane's weight in both 16-bit halves. */
[[gnu::always_inline]] inline __m256i PairedWeights(const unsigned char* weights) noexcept
{
    long long bytes;
    __builtin_memcpy(&bytes, weights, sizeof(bytes));
    const __m256i words = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes));
    return _mm256_or_si256(words, _mm256_slli_epi32(words, 16));
}
#endif

/** Stores the samples as they are. */
struct MStoreSamples
{
    MColor* Samples;

    [[gnu::always_inline]] void operator()(int i, std::uint32_t sample) const noexcept { Store(Samples + i, sample); }
#if MDISPATCH_EIGHT_LANES
    [[gnu::always_inline]] void Lanes(int at, __m256i samples) const noexcept
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Samples + at), samples);
    }
#endif
};

/** Puts the samples into the target by the AlphaBlend blit rule (BlendWord). */
struct MBlendSamples
{
    MColor* Target;
    unsigned OpAlpha;

    [[gnu::always_inline]] void operator()(int i, std::uint32_t sample) const noexcept
    {
        Store(Target + i, BlendWord(Load(Target + i), sample, OpAlpha));
    }
#if MDISPATCH_EIGHT_LANES
    [[gnu::always_inline]] void Lanes(int at, __m256i samples) const noexcept
    {
        auto* to = reinterpret_cast<__m256i*>(Target + at);
        // The target is read as well as written; its lines are asked for a few groups ahead.
        __builtin_prefetch(Target + at + 128);
        const __m256i target = _mm256_loadu_si256(to);
        // ((As + 1) × opAlpha) >> 8 is below 256, and so is every 16-bit product on the way.
        const __m256i weight = _mm256_srli_epi32(
            _mm256_mullo_epi16(_mm256_add_epi32(_mm256_srli_epi32(samples, 24), _mm256_set1_epi32(1)),
                               _mm256_set1_epi32(static_cast<int>(OpAlpha))),
            8);
        const __m256i mixed = MixLanes(target, samples, _mm256_or_si256(weight, _mm256_slli_epi32(weight, 16)));
        const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        _mm256_storeu_si256(to, _mm256_or_si256(_mm256_andnot_si256(alpha, mixed), _mm256_and_si256(alpha, target)));
    }
#endif
};

#if MDISPATCH_EIGHT_LANES
/**
 * finish.Lanes(at, samples) for the eight columns from at when their pixels lie within 15 of
 * the first one (reductions by up to about half); false, having done nothing, otherwise.
 */
template <class TFinish>
[[gnu::always_inline]] inline bool SampleNearGroup(const MColor* upper, const MColor* lower, const int* indices,
                                                   const unsigned char* weights, __m256i rowWeights, int at,
                                                   TFinish& finish) noexcept
{
    const int first = indices[at];
    const int span = indices[at + 7] + 1 - first;
    if (span < 7 || span > 15)
        return false;
    const __m256i offsets =
        _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + at)), _mm256_set1_epi32(first));
    // Every offset within 0 … span − 1 (the indices of a scaled row never decrease).
    const __m256i limit = _mm256_set1_epi32(span - 1);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(offsets, limit), limit)) != -1)
        return false;
    __m256i upperLeft, upperRight, lowerLeft, lowerRight;
    Neighbours(upper, first, span, offsets, upperLeft, upperRight);
    Neighbours(lower, first, span, offsets, lowerLeft, lowerRight);
    const __m256i columnWeights = PairedWeights(weights + at);
    const __m256i samples = MixLanes(MixLanes(upperLeft, upperRight, columnWeights),
                                     MixLanes(lowerLeft, lowerRight, columnWeights), rowWeights);
    finish.Lanes(at, samples);
    return true;
}
#endif

/**
 * finish(i, sample) for the samples of one target row, taken straight from its two source
 * rows. Gathered in blocks as neighbour pairs, then mixed by a loop that vectorises; the
 * block stays in the first-level cache between the two loops. The eight-lane build takes
 * groups of eight columns that lie close together from registers instead (SampleNearGroup,
 * finish.Lanes(at, samples) for the eight) and gathers only the groups that do not, eight
 * columns at a time.
 */
template <class TFinish>
[[gnu::always_inline]] inline void SampleRow(const MColor* upper, const MColor* lower, const int* indices,
                                             const unsigned char* weights, unsigned rowWeight, int count,
                                             TFinish& finish) noexcept
{
#if MDISPATCH_EIGHT_LANES
    constexpr int blockPixels = 8;
    const __m256i rowWeights = _mm256_set1_epi16(static_cast<short>(rowWeight));
#else
    constexpr int blockPixels = 64;
#endif
    std::uint64_t upperPairs[blockPixels];
    std::uint64_t lowerPairs[blockPixels];
    for (int done = 0; done < count;)
    {
#if MDISPATCH_EIGHT_LANES
        if (done + 8 <= count && SampleNearGroup(upper, lower, indices, weights, rowWeights, done, finish))
        {
            done += 8;
            continue;
        }
#endif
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
        done += block;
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
    MStoreSamples finish{samples};
    SampleRow(upper, lower, indices, weights, rowWeight, count, finish);
}

void MDISPATCH_VARIANT(MBilinearBlendRow)(MColor* target, const MColor* upper, const MColor* lower,
                                          const int* indices, const unsigned char* weights, unsigned rowWeight,
                                          unsigned opAlpha, int count)
{
    MBlendSamples finish{target, opAlpha};
    SampleRow(upper, lower, indices, weights, rowWeight, count, finish);
}
