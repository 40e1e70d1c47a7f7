#pragma once

// Helpers of the markup items: how attribute values are read (names without regard to case,
// decimal integers with an optional minus sign, bounded lengths, hexadecimal bytes), the 64-bit
// arithmetic that keeps layout sums of outside numbers inside the int range, and the colour
// complement.

#include "graphics/MDrawer.h"
#include "graphics/MRect.h"
#include "kernel/MColor.h"
#include "kernel/MString.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlParser.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace MSTMLSupport
{
/** True when the attribute has the name (case and diacritics ignored). */
inline bool Is(const MAttributeList::Entry& attribute, const char* name)
{
    return attribute.Name.GetString() == name;
}

/** A decimal integer with an optional "-"; reading stops at the first other character. */
inline int32_t GetInt32(const MStringT<60>& text)
{
    return MVariant(text).GetInt32();
}

/**
 * The largest magnitude of a length that markup gives: paddings, borders, cell spaces, line sizes
 * and spaces, sizes in standard units or percent. No screen needs more, and lengths that stay
 * this small keep the layout's sums of nested rows and cells far from the int range.
 */
constexpr int32_t MaximalLength = 10000;

/** A length as GetInt32 reads it, brought into -MaximalLength … MaximalLength. */
inline int32_t GetLength(const MStringT<60>& text)
{
    return static_cast<int32_t>(std::clamp<int64_t>(MVariant(text).GetInt64(), -MaximalLength, MaximalLength));
}

/**
 * Hexadecimal digits with an optional leading "-", accumulated in 8 bits; reading stops at the
 * first other character ("50" is 80, "-1" is 255).
 */
inline uint8_t GetHexByte(const MStringT<60>& text)
{
    int i = 0;
    const bool negative = text.GetLength() > 0 && text[0].Code == u'-';
    if (negative)
        i = 1;
    unsigned value = 0;
    for (; i < text.GetLength(); ++i)
    {
        const char16_t c = text[i].Code;
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        value = (value * 16 + digit) & 0xFF;
    }
    return static_cast<uint8_t>(negative ? (0x100 - value) & 0xFF : value);
}

/** A 64-bit intermediate result brought back into the int range. */
inline int ClampToInt(long long value) noexcept
{
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

/** rect shrunk by `by` pixels on each side (grown for a negative value), kept in the int range. */
inline MRectT<int> Inset(const MRectT<int>& rect, long long by) noexcept
{
    return MRectT<int>(ClampToInt(rect.Left + by), ClampToInt(rect.Top + by), ClampToInt(rect.Right - by),
                       ClampToInt(rect.Bottom - by));
}

/** The colour with R, G and B replaced by 255 minus themselves; alpha kept. */
inline MColor Complement(MColor colour) noexcept
{
    return MColor(static_cast<unsigned char>(255 - colour.R), static_cast<unsigned char>(255 - colour.G),
                  static_cast<unsigned char>(255 - colour.B), colour.A);
}

/**
 * The text colour for fills, outlines, bands and icons: they are shapes, never stronger than the
 * shapes of the control's state, so that they stay as faint as the rest of a disabled control
 * while its text stays readable.
 */
inline MColor ShapeInTextColor(MDrawer& drawer)
{
    MColor colour = drawer.GetColor(MStdColor::Text);
    colour.A = std::min(colour.A, drawer.GetColor(MStdColor::Shape).A);
    return colour;
}
} // namespace MSTMLSupport
