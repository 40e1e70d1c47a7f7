#pragma once

// The keyword tables of the worded enumerations of the GUI toolkit: Names[i] is the keyword of
// value i, and ParseString turns a keyword (matched whole, letter case ignored) back into its
// value, giving the enumeration's fallback value for an empty text or one that is no keyword.
// The enumerations themselves are in graphics/MStyleEnums.h; the tables of the languages,
// countries, thread priorities, colour operations and colorization algorithms stand beside
// their enumerations. MKeywordTraits names the table and parser of every enumeration that
// values (MValueEnumT) can hold.

#include "graphics/MStyleEnums.h"
#include "kernel/MLocale.h"
#include "kernel/MString.h"
#include "kernel/MThread.h"

namespace MStdIcon
{
extern const char* const Names[Count];
/** The value of a keyword; Left for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MStdIcon

namespace MStdBitmap
{
extern const char* const Names[Count];
/** The value of a keyword; Yes for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MStdBitmap

namespace MStdFont
{
extern const char* const Names[Count];
/** The value of a keyword; Normal for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MStdFont

namespace MAlignment
{
extern const char* const Names[Count];
/** The value of a keyword; CenterCenter for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MAlignment

namespace MControlType
{
extern const char* const Names[Count];
/** The value of a keyword; Window for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MControlType

namespace MCaptionType
{
extern const char* const Names[Count];
/** The value of a keyword; None for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MCaptionType

namespace MStyleMetrics
{
extern const char* const Names[Count];
/** The value of a keyword; XSpaceInMContent for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MStyleMetrics

namespace MHorizontalObjectLayout
{
extern const char* const Names[Count];
/** The value of a keyword; Center for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MHorizontalObjectLayout

namespace MVerticalObjectLayout
{
extern const char* const Names[Count];
/** The value of a keyword; Center for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MVerticalObjectLayout

namespace MStdColor
{
extern const char* const Names[Count];
/** The value of a keyword; Shape for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MStdColor

namespace MModalValue
{
extern const char* const Names[Count];
/** The value of a keyword; None for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MModalValue

namespace MStdCursor
{
/** Entries 14 and 15 (the drag cursors) are empty: they have no keyword and no value parses to them. */
extern const char* const Names[Count];
/** The value of a keyword; Arrow for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MStdCursor

namespace MCheckBoxState
{
extern const char* const Names[Count];
/** The value of a keyword; Off for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MCheckBoxState

namespace MBitmapFill
{
extern const char* const Names[Count];
/** The value of a keyword; Stretch for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MBitmapFill

namespace MGradientType
{
extern const char* const Names[Count];
/** The value of a keyword; VerticalDouble for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MGradientType

namespace MCornerType
{
extern const char* const Names[Count];
/** The value of a keyword; Round for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MCornerType

namespace MControlInversionAlgorithm
{
extern const char* const Names[Count];
/** The value of a keyword; Automatic for an empty text or one that is no keyword. */
Enum ParseString(const MStringT<60>& text) noexcept;
} // namespace MControlInversionAlgorithm

/**
 * The target of a child in a corner layout: 0 to 3 the four corners, 4 to 7 the side layouts
 * ("corner0" … "corner3", "left", "top", "right", "bottom", letter case ignored). Any other text,
 * the empty text included, throws MException "Invalid target for corner layout.".
 */
int MParseCornerLayoutTarget(const MStringT<60>& text);

//==============================================================================
/** The keyword table and parser of a worded enumeration, by its enum type. */
template <class E>
struct MKeywordTraits;

/** Traits from a table and its parser. */
template <class E, const auto& Table, E (*Parse)(const MStringT<60>&) noexcept>
struct MKeywordTraitsOf
{
    static constexpr const auto& Names = Table;
    static E ParseString(const MStringT<60>& text) noexcept { return Parse(text); }
};

template <>
struct MKeywordTraits<MStdIcon::Enum>
    : MKeywordTraitsOf<MStdIcon::Enum, MStdIcon::Names, &MStdIcon::ParseString>
{
};

template <>
struct MKeywordTraits<MStdBitmap::Enum>
    : MKeywordTraitsOf<MStdBitmap::Enum, MStdBitmap::Names, &MStdBitmap::ParseString>
{
};

template <>
struct MKeywordTraits<MStdCursor::Enum>
    : MKeywordTraitsOf<MStdCursor::Enum, MStdCursor::Names, &MStdCursor::ParseString>
{
};

template <>
struct MKeywordTraits<MStdFont::Enum>
    : MKeywordTraitsOf<MStdFont::Enum, MStdFont::Names, &MStdFont::ParseString>
{
};

template <>
struct MKeywordTraits<MStdColor::Enum>
    : MKeywordTraitsOf<MStdColor::Enum, MStdColor::Names, &MStdColor::ParseString>
{
};

template <>
struct MKeywordTraits<MHorizontalObjectLayout::Enum>
    : MKeywordTraitsOf<MHorizontalObjectLayout::Enum, MHorizontalObjectLayout::Names,
                       &MHorizontalObjectLayout::ParseString>
{
};

template <>
struct MKeywordTraits<MVerticalObjectLayout::Enum>
    : MKeywordTraitsOf<MVerticalObjectLayout::Enum, MVerticalObjectLayout::Names,
                       &MVerticalObjectLayout::ParseString>
{
};

template <>
struct MKeywordTraits<MControlType::Enum>
    : MKeywordTraitsOf<MControlType::Enum, MControlType::Names, &MControlType::ParseString>
{
};

template <>
struct MKeywordTraits<MCaptionType::Enum>
    : MKeywordTraitsOf<MCaptionType::Enum, MCaptionType::Names, &MCaptionType::ParseString>
{
};

template <>
struct MKeywordTraits<MModalValue::Enum>
    : MKeywordTraitsOf<MModalValue::Enum, MModalValue::Names, &MModalValue::ParseString>
{
};

template <>
struct MKeywordTraits<MCheckBoxState::Enum>
    : MKeywordTraitsOf<MCheckBoxState::Enum, MCheckBoxState::Names, &MCheckBoxState::ParseString>
{
};

template <>
struct MKeywordTraits<MLocale::Language::Enum>
    : MKeywordTraitsOf<MLocale::Language::Enum, MLocale::Language::Names, &MLocale::Language::ParseString>
{
};

template <>
struct MKeywordTraits<MLocale::Country::Enum>
    : MKeywordTraitsOf<MLocale::Country::Enum, MLocale::Country::Names, &MLocale::Country::ParseString>
{
};

template <>
struct MKeywordTraits<MThread::Priority::Value>
    : MKeywordTraitsOf<MThread::Priority::Value, MThread::Priority::Names, &MThread::Priority::ParseString>
{
};
