/*
 * Recolours RGBA values by way of hue, saturation and value, and converts them to and from
 * hexadecimal text. Colorize, CopyS and CopyV share one path: take colours apart into HSV, rebuild
 * a colour from chosen components, then blend it into this one with the other colour's alpha as
 * the weight. The blend leaves this colour's own alpha as it was.
 */
#include "kernel/MColor.h"

#include "kernel/MKeywordResolver.h"
#include "kernel/MString.h"
#include "kernel/MStringFormatter.h"

namespace MColorizationBrightnessAlgorithm
{
const char* const Names[4] = {"Full brightness", "Linear brightness", "Brightness only saturated", nullptr};

Enum ParseString(const MStringT<60>& text) noexcept
{
    // The table without its closing null entry.
    return Enum(MKeywordParser<Names, 3>::Parse(text, FullBrightness));
}
}

namespace
{
/** Mixes the channel r into d by weight: 0 keeps d, 255 gives r, otherwise a shift by 8. */
inline unsigned char MixChannel(unsigned d, unsigned r, unsigned weight) noexcept
{
    if (weight == 0)
        return static_cast<unsigned char>(d);
    // The shift below divides by 256, so without this exit a full weight would turn 255 into 65025
    // >> 8 = 254.
    if (weight == 255)
        return static_cast<unsigned char>(r);
    return static_cast<unsigned char>((d * (255 - weight) + r * weight) >> 8);
}

inline void MixInto(MColor& target, MColor rebuilt, unsigned weight) noexcept
{
    target.R = MixChannel(target.R, rebuilt.R, weight);
    target.G = MixChannel(target.G, rebuilt.G, weight);
    target.B = MixChannel(target.B, rebuilt.B, weight);
}

inline int Clamp255(int value) noexcept
{
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}
}

void MColor::Colorize(MColor tint, char keepTintSaturation, char applyBrightness,
                      MColorizationBrightnessAlgorithm::Enum algorithm) noexcept
{
    unsigned char ownHue, ownSaturation, ownValue;
    GetHSV(ownHue, ownSaturation, ownValue);
    unsigned char tintHue, tintSaturation, tintValue;
    tint.GetHSV(tintHue, tintSaturation, tintValue);

    int v = ownValue;
    const int s = ownSaturation;
    const int v2 = tintValue;
    if (applyBrightness)
    {
        switch (algorithm)
        {
        case MColorizationBrightnessAlgorithm::FullBrightness:
            // A tint value above 128 lightens, a lower one darkens. With v 100, v2 128 gives 255 -
            // (156 * 255 >> 8) = 100, v2 255 gives 255, and v2 64 gives 101 * 129 >> 8 = 50.
            if (v2 >= 128)
                v = (255 - (((256 - v) * (255 - (2 * v2 - 256))) >> 8)) & 255;
            else
                v = ((v + 1) * (2 * v2 + 1)) >> 8;
            break;
        case MColorizationBrightnessAlgorithm::LinearBrightness:
            v = Clamp255(v + v2 - 128);
            break;
        case MColorizationBrightnessAlgorithm::BrightnessOnlySaturated:
            // The change grows with the square of the own saturation, so greys keep their value:
            // with v2 192, s 128 adds 32 and s 255 adds 127.
            v = Clamp255(v + ((v2 - 128) * s * s) / 32768);
            break;
        default:
            break;
        }
    }
    // Adding 1 lets an own saturation of 255 pass the tint's through unchanged, while 0 still
    // gives 0, so greys stay grey.
    const unsigned char saturation =
        keepTintSaturation ? tintSaturation : static_cast<unsigned char>(((s + 1) * tintSaturation) >> 8);
    MColor rebuilt = tint;
    rebuilt.SetHSV(tintHue, saturation, static_cast<unsigned char>(v));
    MixInto(*this, rebuilt, tint.A);
}

void MColor::CopyS(MColor other) noexcept
{
    unsigned char hue, saturation, value;
    GetHSV(hue, saturation, value);
    unsigned char otherHue, otherSaturation, otherValue;
    other.GetHSV(otherHue, otherSaturation, otherValue);
    MColor rebuilt = other;
    rebuilt.SetHSV(hue, otherSaturation, value);
    MixInto(*this, rebuilt, other.A);
}

void MColor::CopyV(MColor other) noexcept
{
    unsigned char hue, saturation, value;
    GetHSV(hue, saturation, value);
    MColor rebuilt = other;
    rebuilt.SetHSV(hue, saturation, other.GetMaxChannel());
    MixInto(*this, rebuilt, other.A);
}

void MColor::SetMostDifferentBrightness() noexcept
{
    const unsigned m = GetMaxChannel();
    const unsigned target = m < 128 ? 255 : 0;
    // Black has no channel ratios to scale and would divide by zero below, so it becomes white
    // directly.
    if (m == 0)
    {
        R = G = B = static_cast<unsigned char>(target);
        return;
    }
    // Scaling keeps the channel ratios: with m 100, a channel of 50 becomes 127. From m 128 up the
    // target is 0 and the result is black.
    R = static_cast<unsigned char>(R * target / m);
    G = static_cast<unsigned char>(G * target / m);
    B = static_cast<unsigned char>(B * target / m);
}

//==============================================================================
// Text form

MStringT<60> MColor::GetString() const
{
    return MStringT<60>::Format("{0x;02}{1x;02}{2x;02}{3x;02}").arg(R).arg(G).arg(B).arg(A);
}

void MColor::ParseString(const MStringT<60>& text) noexcept
{
    std::uint32_t v = 0;
    for (int i = 0; i < text.GetLength(); ++i)
    {
        const char16_t c = text[i].Code;
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            break;
        v = v << 4 | digit;
    }
    // The length of the whole text, not the count of digits read, picks the layout. Eight
    // characters carry alpha last; other lengths give an opaque colour from the low 24 bits, so
    // "FF8000" becomes 255, 128, 0, 255.
    if (text.GetLength() == 8)
        *this = MColor(static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                       static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v));
    else
        *this = MColor(static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                       static_cast<unsigned char>(v), 255);
}
