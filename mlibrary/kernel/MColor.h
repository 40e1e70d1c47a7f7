#pragma once

#include "kernel/MKernelForward.h"

#include <cstdint>
#include <cstring>

//==============================================================================
// The colour and pixel of the whole system: four bytes R, G, B, A in memory. Read as one
// little-endian 32-bit word it is A << 24 | B << 16 | G << 8 | R.
//==============================================================================

/** How MColor::Colorize changes the value of the colourised colour. */
namespace MColorizationBrightnessAlgorithm
{
enum Enum : int
{
    FullBrightness = 0,
    LinearBrightness = 1,
    BrightnessOnlySaturated = 2,
};

/** "Full brightness", "Linear brightness", "Brightness only saturated", then null. */
extern const char* const Names[4];

/** The algorithm a name names (any letter case); FullBrightness for an empty text or one that is no name. */
Enum ParseString(const MStringT<60>& text) noexcept;
}

/** Four unsigned 8-bit channels R, G, B, A (alpha 255 is opaque). Trivially copyable. */
struct MColor
{
    unsigned char R = 0;
    unsigned char G = 0;
    unsigned char B = 0;
    unsigned char A = 0;

    constexpr MColor() noexcept = default;
    constexpr MColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) noexcept
        : R(r), G(g), B(b), A(a) {}

    /** The colour whose little-endian word is word (A << 24 | B << 16 | G << 8 | R). */
    static constexpr MColor FromWord(std::uint32_t word) noexcept
    {
        return MColor(static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                      static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24));
    }

    /** The little-endian word of the four bytes. */
    constexpr std::uint32_t GetWord() const noexcept
    {
        return std::uint32_t(R) | std::uint32_t(G) << 8 | std::uint32_t(B) << 16 | std::uint32_t(A) << 24;
    }

    constexpr bool operator==(const MColor& other) const noexcept = default;

    /** The colour as eight upper-case hexadecimal digits, two per byte: R, G, B, A. */
    MStringT<60> GetString() const;

    /**
     * Sets the colour from the hexadecimal digits at the start of text (reading stops at the
     * first other character; only the last eight digits count). A text of exactly eight
     * characters gives R, G, B, A; any other gives R, G, B from the last six digits and A 255.
     */
    void ParseString(const MStringT<60>& text) noexcept;

    /** The largest of R, G, B (the HSV value). */
    constexpr unsigned char GetMaxChannel() const noexcept
    {
        unsigned char m = R > G ? R : G;
        return m > B ? m : B;
    }

    /**
     * Hue (one byte for the whole circle: red 0, green 85, blue 170), saturation and value of
     * the colour in exact 8-bit integer arithmetic; a grey has hue 0 and saturation 0.
     */
    inline void GetHSV(unsigned char& hue, unsigned char& saturation, unsigned char& value) const noexcept;

    /** Sets R, G, B from hue, saturation and value; the alpha byte is not touched. */
    inline void SetHSV(unsigned char hue, unsigned char saturation, unsigned char value) noexcept;

    /**
     * Tints this colour towards tint (hue always, saturation by keepTintSaturation, value by
     * applyBrightness and the algorithm), blended by the tint's alpha; alpha is kept.
     */
    void Colorize(MColor tint, char keepTintSaturation, char applyBrightness,
                  MColorizationBrightnessAlgorithm::Enum algorithm) noexcept;

    /** Gives this colour the HSV saturation of other, blended by other's alpha; alpha is kept. */
    void CopyS(MColor other) noexcept;

    /** Gives this colour the HSV value of other, blended by other's alpha; alpha is kept. */
    void CopyV(MColor other) noexcept;

    /**
     * Flips the brightness while keeping the hue: a colour whose largest channel m is below 128
     * is scaled so that m becomes 255, any other so that it becomes 0 (black); black turns
     * white. Each channel c becomes c * target / m in integer arithmetic; alpha is kept. Styled
     * text uses it to keep a colour readable on an inverted background.
     */
    void SetMostDifferentBrightness() noexcept;
};

static_assert(sizeof(MColor) == 4, "MColor is one 32-bit pixel");

//==============================================================================
// HSV conversions. They are inline because the HSV colour operations run them for every
// pixel; the divisions of the conversion are done by multiplying with exact reciprocals.

namespace MColorHSVDivision
{
/**
 * ceil(2^32 / divisor). For a numerator n with n * divisor < 2^32 the rounding error of the
 * reciprocal stays below 1 / divisor, so (n * reciprocal) >> 32 is n / divisor exactly.
 */
struct Reciprocals
{
    std::uint64_t Item[256] = {};

    constexpr explicit Reciprocals(unsigned scale) noexcept
    {
        for (unsigned n = 1; n < 256; ++n)
            Item[n] = ((std::uint64_t(1) << 32) + scale * n - 1) / (scale * n);
    }
};

/** Reciprocals of the largest channel (saturation: numerators up to 255 * 255). */
inline constexpr Reciprocals OfLargest(1);
/** Reciprocals of six times the channel spread (hue: numerators up to 255 * spread). */
inline constexpr Reciprocals OfSixSpreads(6);

inline unsigned Divide(unsigned numerator, std::uint64_t reciprocal) noexcept
{
    return static_cast<unsigned>((numerator * reciprocal) >> 32);
}
}

inline void MColor::GetHSV(unsigned char& hue, unsigned char& saturation, unsigned char& value) const noexcept
{
    // Without branches: the colour operations run this over pixels of any colour, where
    // mispredicted branches would cost more than the arithmetic. A grey needs no case of its
    // own because the reciprocals of a zero spread are zero.
    const int r = R, g = G, b = B;
    const int largest = GetMaxChannel();
    int smallest = r < g ? r : g;
    smallest = smallest < b ? smallest : b;
    const int spread = largest - smallest;
    using namespace MColorHSVDivision;
    value = static_cast<unsigned char>(largest);
    saturation = static_cast<unsigned char>(Divide(unsigned(spread) * 255u, OfLargest.Item[largest]));
    // Ties go to R before G before B. The sector offset is divided with truncation towards
    // zero, and the conversion to a byte keeps the result modulo 256.
    const bool red = largest == r, green = !red && largest == g;
    const int base = red ? 0 : green ? 85 : 170;
    const int difference = red ? g - b : green ? b - r : r - g;
    const int sign = difference >> 31; // 0 or -1
    const int offset =
        static_cast<int>(Divide(unsigned((difference ^ sign) - sign) * 255u, OfSixSpreads.Item[spread]));
    hue = static_cast<unsigned char>((base + ((offset ^ sign) - sign)) & 255);
}

inline void MColor::SetHSV(unsigned char hue, unsigned char saturation, unsigned char value) noexcept
{
    // Without branches, like GetHSV. A saturation of 0 gives value in all three channels
    // through the same formulas: (255 * (v + 1)) >> 8 is v.
    const unsigned s = saturation, v = value;
    const unsigned t6 = 6u * hue;
    const unsigned sector = t6 >> 8;
    const unsigned f = t6 & 255;
    const unsigned char parts[4] = {
        value,
        static_cast<unsigned char>(((255 - ((f * (s + 1)) >> 8)) * (v + 1)) >> 8),         // falling
        static_cast<unsigned char>(((255 - s) * (v + 1)) >> 8),                            // floor
        static_cast<unsigned char>(((255 - (((255 - f) * (s + 1)) >> 8)) * (v + 1)) >> 8), // rising
    };
    // Per sector, two bits per channel pick the part: sector 0 is (value, rising, floor), 1
    // (falling, value, floor), 2 (floor, value, rising), 3 (floor, falling, value), 4 (rising,
    // floor, value), 5 (value, floor, falling).
    constexpr unsigned pickR = 0b00'11'10'10'01'00, pickG = 0b10'10'01'00'00'11, pickB = 0b01'00'00'11'10'10;
    R = parts[(pickR >> (2 * sector)) & 3];
    G = parts[(pickG >> (2 * sector)) & 3];
    B = parts[(pickB >> (2 * sector)) & 3];
}
