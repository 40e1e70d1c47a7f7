/*
 * Turns the words written in markup attributes into enumeration values, and icon values back into
 * their words. A name's position in its table is its enumeration value, so the Parse functions
 * cast the index returned by Find straight to the enumeration, and GetStdIconName indexes the icon
 * table directly. Find walks a table from the front and asks MatchesKeyword about one entry at a
 * time, returning the caller's fallback when none fits. The tables are constant and nothing else
 * is kept between calls, so calls need no particular order.
 */
#include "mwindows/markup/MSTMLKeywords_p.h"

// FIXME: these tables stand in for the keyword tables of the standard enumerations until those
// exist in the library; then every function here forwards to the enumeration's ParseString or
// Names and this file's tables go.

namespace
{
// The order must follow MStdIcon exactly: "left" is 0, "right" is 1, and so on. A list longer than
// Count does not compile, but a shorter one leaves null entries at the end, which MatchesKeyword
// would dereference.
const char* const StdIconNames[MStdIcon::Count] = {
    "left", "right", "up", "down", "leftthin", "rightthin", "upthin", "downthin", "righttriangle", "lefttriangle",
    "uptriangle", "downtriangle", "add", "delete", "duplicate", "report", "list", "eye", "rotate-left", "rotate-right",
    "reorder", "sort", "sortdown", "minus", "mul", "div", "close", "maximize", "unmaximize", "minimize",
    "help", "collapse", "collapseh", "fullscreen", "showpopup", "load", "save", "saveas", "download", "upload",
    "export", "import", "directory", "directoryup", "drive", "ok", "cancel", "enable", "pencil", "selector",
    "eraser", "hand", "aim", "arrow", "undo", "redo", "snaphorizontal", "snapvertical", "grid", "fadeout",
    "fadein", "lock", "unlock", "clipboardcopy", "clipboardpaste", "play", "mute", "pause", "record", "start",
    "stop", "repeat", "rewindleft", "rewindright", "nextsong", "prevsong", "input", "sidechain", "output", "invertphase",
    "panic", "sound", "zoomin", "zoomout", "zoomdefault", "parallel", "serial", "swap", "feedback", "bullet1",
    "bullet2", "bullet3", "checkboxoff", "checkboxon", "checkboxgrayed", "www", "mail", "message", "phone", "video",
    "audio", "midi", "facebook", "twitter", "youtube", "thumbup", "thumbdown", "starfull", "starempty", "heartfull",
    "heartempty", "presets", "randomize", "process", "settings", "menu", "reset", "meters", "metervu", "analyse",
    "normalize", "search", "dragndrop", "keyboard", "tap", "eq", "graph", "clock", "layout", "morphing",
    "network", "link", "bypass", "user", "signal", "pin", "bell", "stepsequencer"};

const char* const StdBitmapNames[MStdBitmap::Count] = {"yes", "no", "notice", "question", "exclamation"};

// "shape" has to stay at index 1, the value that MStdColor::Shape stands for as fallback.
const char* const StdColorNames[MStdColor::Count] = {"text", "shape", "red", "green", "blue"};

// Spelled in mixed case for reading only; the comparison folds both sides to lower case.
const char* const StyleMetricsNames[MStyleMetrics::Count] = {
    "XSpaceInMContent", "YSpaceInMContent", "XBorderInMContent", "YBorderInMContent", "DefLayoutSpace",
    "DefGridLayoutSpace", "ScrollerLayoutSpace", "LabelSpace", "DefaultListBoxItemHeight", "ListBoxItemCheckBoxSize",
    "DefaultTreeItemHeight", "TreeItemCheckBoxSize", "TabSetLeftSize", "TabSetRightSize", "TabSetOverlapSize",
    "MenuBarLeftSize", "MenuBarRightSize", "MenuBarOverlapSize", "MaxStdIconSizeX", "MaxStdIconSizeY",
    "MaxStdBitmapSizeX", "MaxStdBitmapSizeY", "HSplitterSize", "VSplitterSize", "WindowBorderSizeX",
    "WindowBorderSizeY", "NoColor2ForTextAndShapes", "AutoColorInvertLimit", "AutoColorInvertPhysical",
    "BarMeterLineSize", "BarMeterAlpha", "BarMeterBackgroundAlpha", "BarMeterColorize", "BarMeterMinLightness",
    "SelectorGradient", "SelectorAlpha", "ValueButtonAlpha", "ValueButtonColorize", "GraphGridAlpha",
    "GraphGridSmallAlpha", "GraphUnitsAlpha", "PointGraphAlpha", "PointGraphAxisAlpha", "UnitAlphaValueButton",
    "UnitAlphaSwitcher", "UnitAlphaTracker", "UnitAlphaProgressBar", "UnitColorizeValueButton",
    "UnitColorizeSwitcher", "UnitColorizeTracker"};

const char* const HorizontalLayoutNames[MHorizontalObjectLayout::Count] = {"Left", "Center", "Right"};
const char* const VerticalLayoutNames[MVerticalObjectLayout::Count] = {"Top", "Center", "Bottom"};

// Compares the whole word. The text "left" fails against "leftthin" because it runs out at index
// 4, and "leftthin" fails against "left" because the final length test sees 4 against 8.
bool MatchesKeyword(const MStringT<60>& text, const char* keyword)
{
    int i = 0;
    for (; keyword[i] != 0; ++i)
    {
        // Must come before text[i] is read, as the keyword may be longer than the text.
        if (i >= text.GetLength())
            return false;
        char16_t a = text[i].Code;
        // The step through unsigned char keeps a byte above 127 from being sign-extended where
        // char is signed.
        char16_t b = static_cast<unsigned char>(keyword[i]);
        // Only A to Z are folded, by adding 32 ('A' 65 becomes 'a' 97); accented and other letters
        // must match exactly.
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = static_cast<char16_t>(b + 32);
        if (a != b)
            return false;
    }
    return i == text.GetLength();
}

// N is deduced from the array, so the loop bound follows the enumeration's Count by itself. Should
// a word occur twice in a table, the lower index wins.
template <int N>
int Find(const MStringT<60>& text, const char* const (&names)[N], int fallback)
{
    for (int i = 0; i < N; ++i)
        if (MatchesKeyword(text, names[i]))
            return i;
    return fallback;
}
}

namespace MSTMLKeywords
{
MStdIcon::Enum ParseStdIcon(const MStringT<60>& text)
{
    return static_cast<MStdIcon::Enum>(Find(text, StdIconNames, MStdIcon::Left));
}

MStdBitmap::Enum ParseStdBitmap(const MStringT<60>& text)
{
    return static_cast<MStdBitmap::Enum>(Find(text, StdBitmapNames, MStdBitmap::Yes));
}

MStdColor::Enum ParseStdColor(const MStringT<60>& text)
{
    return static_cast<MStdColor::Enum>(Find(text, StdColorNames, MStdColor::Shape));
}

MStyleMetrics::Enum ParseStyleMetrics(const MStringT<60>& text)
{
    return static_cast<MStyleMetrics::Enum>(Find(text, StyleMetricsNames, MStyleMetrics::XSpaceInMContent));
}

MHorizontalObjectLayout::Enum ParseHorizontalObjectLayout(const MStringT<60>& text)
{
    return static_cast<MHorizontalObjectLayout::Enum>(
        Find(text, HorizontalLayoutNames, MHorizontalObjectLayout::Center));
}

MVerticalObjectLayout::Enum ParseVerticalObjectLayout(const MStringT<60>& text)
{
    return static_cast<MVerticalObjectLayout::Enum>(Find(text, VerticalLayoutNames, MVerticalObjectLayout::Center));
}

const char* GetStdIconName(int icon)
{
    // The range test guards the array access, so callers may pass an unchecked number. The result
    // points to a string literal and must not be freed.
    return icon >= 0 && icon < MStdIcon::Count ? StdIconNames[icon] : nullptr;
}
} // namespace MSTMLKeywords
