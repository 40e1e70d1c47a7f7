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
    void GetHSV(unsigned char& hue, unsigned char& saturation, unsigned char& value) const noexcept;

    /** Sets R, G, B from hue, saturation and value; the alpha byte is not touched. */
    void SetHSV(unsigned char hue, unsigned char saturation, unsigned char value) noexcept;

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
