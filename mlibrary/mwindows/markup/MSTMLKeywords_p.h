#pragma once

// The worded enumerations that markup attributes name (icons, bitmaps, colours, style metrics,
// object alignments) and the icon keywords that menu markup writes. Words match whole, without
// regard to ASCII letter case; an empty or unknown word gives the enumeration's fallback.

#include "graphics/MDrawerTypes.h"
#include "kernel/MString.h"

namespace MSTMLKeywords
{
/** Fallback 0 ("left"). */
MStdIcon::Enum ParseStdIcon(const MStringT<60>& text);
/** Fallback 0 ("yes"). */
MStdBitmap::Enum ParseStdBitmap(const MStringT<60>& text);
/** Fallback 1 ("shape"). */
MStdColor::Enum ParseStdColor(const MStringT<60>& text);
/** Fallback 0 ("XSpaceInMContent"). */
MStyleMetrics::Enum ParseStyleMetrics(const MStringT<60>& text);
/** "Left", "Center", "Right"; fallback Center. */
MHorizontalObjectLayout::Enum ParseHorizontalObjectLayout(const MStringT<60>& text);
/** "Top", "Center", "Bottom"; fallback Center. */
MVerticalObjectLayout::Enum ParseVerticalObjectLayout(const MStringT<60>& text);
/** The keyword of a standard icon; null outside 0 to MStdIcon::Count - 1. */
const char* GetStdIconName(int icon);
} // namespace MSTMLKeywords
