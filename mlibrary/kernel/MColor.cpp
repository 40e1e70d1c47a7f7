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

void MColor::GetHSV(unsigned char& hue, unsigned char& saturation, unsigned char& value) const noexcept
{
    const int r = R, g = G, b = B;
    const int largest = GetMaxChannel();
    int smallest = r < g ? r : g;
    smallest = smallest < b ? smallest : b;
    value = static_cast<unsigned char>(largest);
    const int delta = largest - smallest;
    if (delta == 0)
    {
        hue = 0;
        saturation = 0;
        return;
    }
    saturation = static_cast<unsigned char>((delta * 255) / largest);
    // Ties go to R before G before B; C++ division truncates towards zero as required, and
    // the conversion to a byte keeps the result modulo 256.
    int h;
    if (largest == r)
        h = ((g - b) * 255) / (6 * delta);
    else if (largest == g)
        h = 85 + ((b - r) * 255) / (6 * delta);
    else
        h = 170 + ((r - g) * 255) / (6 * delta);
    hue = static_cast<unsigned char>(h & 255);
}

void MColor::SetHSV(unsigned char hue, unsigned char saturation, unsigned char value) noexcept
{
    if (saturation == 0)
    {
        R = G = B = value;
        return;
    }
    const unsigned s = saturation, v = value;
    const unsigned t6 = 6u * hue;
    const unsigned sector = t6 >> 8;
    const unsigned f = t6 & 255;
    const auto p = static_cast<unsigned char>(((255 - s) * (v + 1)) >> 8);
    const auto q = static_cast<unsigned char>(((255 - ((f * (s + 1)) >> 8)) * (v + 1)) >> 8);
    const auto x = static_cast<unsigned char>(((255 - (((255 - f) * (s + 1)) >> 8)) * (v + 1)) >> 8);
    switch (sector)
    {
    case 0: R = value; G = x; B = p; break;
    case 1: R = q; G = value; B = p; break;
    case 2: R = p; G = value; B = x; break;
    case 3: R = p; G = q; B = value; break;
    case 4: R = x; G = p; B = value; break;
    default: R = value; G = p; B = q; break;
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
            if (v2 >= 128)
                v = (255 - (((256 - v) * (255 - (2 * v2 - 256))) >> 8)) & 255;
            else
                v = ((v + 1) * (2 * v2 + 1)) >> 8;
            break;
        case MColorizationBrightnessAlgorithm::LinearBrightness:
            v = Clamp255(v + v2 - 128);
            break;
        case MColorizationBrightnessAlgorithm::BrightnessOnlySaturated:
            v = Clamp255(v + ((v2 - 128) * s * s) / 32768);
            break;
        default:
            break;
        }
    }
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
    if (m == 0)
    {
        R = G = B = static_cast<unsigned char>(target);
        return;
    }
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
    if (text.GetLength() == 8)
        *this = MColor(static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                       static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v));
    else
        *this = MColor(static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                       static_cast<unsigned char>(v), 255);
}
