#pragma once

#include "kernel/MColor.h"
#include "raster/MColorOp.h"
#include "raster/MPixelKernels.h"

#include <concepts>
#include <cstring>
#include <type_traits>

//==============================================================================
// Row kernels shared by the raster primitives: a run of target pixels combined with a run
// of source pixels (blit rule) or with the operation colour at one coverage (shape rule).
// The primitives clip first and hand over rows that lie wholly inside the target's clip
// rectangle; the kernels test nothing and never fail.
//==============================================================================

namespace MPixelRow
{
/**
 * Blit rule on count pixels, strictly one after the other: each source pixel is read just
 * before its target pixel is written. Correct for overlapping runs of one bitmap.
 */
template <class Op>
inline void BlitOrdered(MColor* target, const MColor* source, int count, Op op) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const MColor from = source[i];
        op.BlitPixel(target[i], from);
    }
}

/** Pixels per chunk of the two-pass kernels: the intermediate results live on the stack. */
inline constexpr int ChunkPixels = 256;

/** R, G, B of each target pixel mixed with results by the pixel's weight; alpha stays. */
inline void MixRun(MColor* target, const MColor* results, const unsigned char* weights, int count) noexcept
{
    MPixelMixRunPtr(target, results, weights, count);
}

/** MixRun with one weight for the whole run. */
inline void MixRunConstant(MColor* target, const MColor* results, unsigned weight, int count) noexcept
{
    MPixelMixRunConstantPtr(target, results, weight, count);
}

/** AlphaBlend blit rule on a run whose source does not overlap the target. */
inline void BlendRun(MColor* target, const MColor* source, int count, unsigned opAlpha) noexcept
{
    MPixelBlendRunPtr(target, source, count, opAlpha);
}

/** Blit weights W = ((As + 1) * Aop) >> 8 of a chunk of source pixels. */
inline void BlitWeights(unsigned char* __restrict weights, const MColor* __restrict source, int count,
                        unsigned opAlpha) noexcept
{
    for (int i = 0; i < count; ++i)
        weights[i] = static_cast<unsigned char>(((source[i].A + 1u) * opAlpha) >> 8);
}

/** Operations whose rule is a per-channel result mixed by the weight (Op::Channel). */
template <class Op>
concept ChannelMixOp = requires(unsigned d, unsigned s) {
    { Op::Channel(d, s) } -> std::convertible_to<unsigned>;
};

/** Runs shorter than this go pixel by pixel: the chunked kernels pay a set-up per call. */
inline constexpr int ShortRun = 16;

/** The rule by which the HSV kernels rebuild an operation's colour; -1 for other operations. */
template <class Op>
inline constexpr int HSVRuleOf = -1;
template <>
inline constexpr int HSVRuleOf<MColorOp::ColorOp> = MPixelHSVRule::Hue;
template <>
inline constexpr int HSVRuleOf<MColorOp::ColorWithSaturationOp> = MPixelHSVRule::HueAndSaturation;
template <>
inline constexpr int HSVRuleOf<MColorOp::ColorMulSaturationOp> = MPixelHSVRule::HueAndSaturationProduct;

/** Blit rule of a channel-mix operation on a run whose source does not overlap the target. */
template <class Op>
inline void ChannelBlitRun(MColor* target, const MColor* source, int count, unsigned opAlpha) noexcept
{
    unsigned char weights[ChunkPixels];
    MColor results[ChunkPixels];
    while (count > 0)
    {
        const int chunk = count < ChunkPixels ? count : ChunkPixels;
        BlitWeights(weights, source, chunk, opAlpha);
        const auto* targetBytes = reinterpret_cast<const unsigned char*>(target);
        const auto* sourceBytes = reinterpret_cast<const unsigned char*>(source);
        auto* resultBytes = reinterpret_cast<unsigned char*>(results);
        for (int i = 0; i < chunk * 4; ++i)
            resultBytes[i] = static_cast<unsigned char>(Op::Channel(targetBytes[i], sourceBytes[i]));
        MixRun(target, results, weights, chunk);
        target += chunk;
        source += chunk;
        count -= chunk;
    }
}

/** Blit rule on count pixels whose source run does not overlap the target run. */
template <class Op>
inline void Blit(MColor* target, const MColor* source, int count, Op op) noexcept
{
    if constexpr (std::is_same_v<Op, MColorOp::CopyOp>)
    {
        // With the full alpha factor Copy's rule stores the source pixel unchanged.
        if (op.Colour.A == 255)
        {
            std::memcpy(target, source, static_cast<std::size_t>(count) * sizeof(MColor));
            return;
        }
    }
    if constexpr (ChannelMixOp<Op>)
    {
        if (count >= ShortRun)
        {
            if constexpr (std::is_same_v<Op, MColorOp::AlphaBlendOp>)
                BlendRun(target, source, count, op.Colour.A);
            else
                ChannelBlitRun<Op>(target, source, count, op.Colour.A);
            return;
        }
    }
    if constexpr (HSVRuleOf<Op> >= 0)
    {
        if (count >= ShortRun)
        {
            MPixelHSVBlitRunPtr(target, source, count, op.Colour.A, MPixelHSVRule::Enum(HSVRuleOf<Op>));
            return;
        }
    }
    for (int i = 0; i < count; ++i)
    {
        if constexpr (Op::ZeroWeightKeepsTarget)
            if (source[i].A == 0)
                continue;
        op.BlitPixel(target[i], source[i]);
    }
}

/** Shape rule on count pixels at one coverage. */
template <class Op>
inline void Shape(MColor* target, int count, unsigned coverage, Op op) noexcept
{
    const unsigned weight = op.ShapeWeight(coverage);
    if constexpr (Op::ZeroWeightKeepsTarget)
        if (weight == 0)
            return;
    if constexpr (ChannelMixOp<Op>)
    {
        if (count >= ShortRun)
        {
            // One weight and one colour for the whole run.
            MColor colours[ChunkPixels];
            const int chunkPixels = count < ChunkPixels ? count : ChunkPixels;
            for (int i = 0; i < chunkPixels; ++i)
                colours[i] = op.Colour;
            MColor results[ChunkPixels];
            const auto* colourBytes = reinterpret_cast<const unsigned char*>(colours);
            auto* resultBytes = reinterpret_cast<unsigned char*>(results);
            while (count > 0)
            {
                const int chunk = count < ChunkPixels ? count : ChunkPixels;
                const auto* targetBytes = reinterpret_cast<const unsigned char*>(target);
                for (int i = 0; i < chunk * 4; ++i)
                    resultBytes[i] = static_cast<unsigned char>(Op::Channel(targetBytes[i], colourBytes[i]));
                MixRunConstant(target, results, weight, chunk);
                target += chunk;
                count -= chunk;
            }
            return;
        }
    }
    if constexpr (HSVRuleOf<Op> >= 0)
    {
        if (count >= ShortRun)
        {
            MPixelHSVShapeRunPtr(target, op.Colour, count, weight, MPixelHSVRule::Enum(HSVRuleOf<Op>));
            return;
        }
    }
    for (int i = 0; i < count; ++i)
        Op::Combine(target[i], op.Colour, weight);
}
}
