#pragma once

#include <algorithm>
#include <cstdint>

//==============================================================================
// MLayoutLimits: the bounds that keep layout arithmetic inside int. Definitions are outside
// input, so the numbers they give to controls and layouts are brought within the bounds where
// they are read; what layouts add up over their controls is summed in 64 bits and brought back
// within MaxTotal, so that a few such values may again be added in int.
//==============================================================================

/** Bounds of definition numbers and of layout sums, and the helpers that apply them. */
struct MLayoutLimits
{
    /**
     * Coordinates, sizes, borders, margins, spacings and ratios read from definitions are clamped
     * to ±MaxDefinitionExtent drawing units, far beyond any real window; within it a definition
     * reads as it always did.
     */
    static constexpr int MaxDefinitionExtent = 1'000'000;

    /**
     * Sums and extents that layouts compute are kept within ±MaxTotal: far above what real
     * windows reach, and small enough that eight of them still add up inside int.
     */
    static constexpr int MaxTotal = 1 << 28;

    /** The most columns a grid of a definition has ("columns"); more are refused. */
    static constexpr int MaxGridColumns = 1'000;

    /** The most columns or rows one control of a definition spans ("hspan", "vspan"); more are refused. */
    static constexpr int MaxGridSpan = 1'000;

    /** A number read from a definition, clamped to ±MaxDefinitionExtent. */
    static constexpr int ClampDefinition(std::int64_t value) noexcept
    {
        return static_cast<int>(std::clamp<std::int64_t>(value, -MaxDefinitionExtent, MaxDefinitionExtent));
    }

    /** A value computed in 64 bits, brought within ±MaxTotal. */
    static constexpr int Saturate(std::int64_t value) noexcept
    {
        return static_cast<int>(std::clamp<std::int64_t>(value, -MaxTotal, MaxTotal));
    }

    /** The length from first to last, both inclusive (last − first + 1), within ±MaxTotal. */
    static constexpr int Length(int first, int last) noexcept
    {
        return Saturate(std::int64_t(last) - first + 1);
    }

    /** The sum of the terms, taken in 64 bits and brought within ±MaxTotal. */
    template <class... Terms>
    static constexpr int Sum(Terms... terms) noexcept
    {
        return Saturate((std::int64_t(0) + ... + std::int64_t(terms)));
    }
};
