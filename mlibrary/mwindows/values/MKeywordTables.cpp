/*
 * Maps the worded enumerations of the GUI toolkit to and from text, with one table and one parser
 * per namespace. The position of a word in its table is the numeric value of the enumerator, so
 * reading a name is plain indexing, and parsing searches the table and casts the position found.
 * The enumeration parsers cannot fail: each hands its own fallback to the shared keyword parser
 * and returns that when nothing matches. The corner layout parser at the end instead passes a
 * fallback outside its table and turns it into an exception. The tables are constant and the
 * functions keep no state, so no order of calls is needed.
 */
#include "mwindows/values/MKeywordTables.h"

#include "kernel/MException.h"
#include "kernel/MKeywordResolver.h"

namespace MStdIcon
{
// The order must follow the enumeration exactly: a word inserted in the middle shifts the value of
// every later one. Too many words for Count do not compile, but too few do, and leave null
// pointers at the end. The index comments help to check positions: "rotate-left" is the ninth word
// of the row 10-19, so its value is 18.
const char* const Names[Count] = {
    // 0-9
    "left", "right", "up", "down", "leftthin",
    "rightthin", "upthin", "downthin", "righttriangle", "lefttriangle",
    // 10-19
    "uptriangle", "downtriangle", "add", "delete", "duplicate",
    "report", "list", "eye", "rotate-left", "rotate-right",
    // 20-29
    "reorder", "sort", "sortdown", "minus", "mul",
    "div", "close", "maximize", "unmaximize", "minimize",
    // 30-39
    "help", "collapse", "collapseh", "fullscreen", "showpopup",
    "load", "save", "saveas", "download", "upload",
    // 40-49
    "export", "import", "directory", "directoryup", "drive",
    "ok", "cancel", "enable", "pencil", "selector",
    // 50-59
    "eraser", "hand", "aim", "arrow", "undo",
    "redo", "snaphorizontal", "snapvertical", "grid", "fadeout",
    // 60-69
    "fadein", "lock", "unlock", "clipboardcopy", "clipboardpaste",
    "play", "mute", "pause", "record", "start",
    // 70-79
    "stop", "repeat", "rewindleft", "rewindright", "nextsong",
    "prevsong", "input", "sidechain", "output", "invertphase",
    // 80-89
    "panic", "sound", "zoomin", "zoomout", "zoomdefault",
    "parallel", "serial", "swap", "feedback", "bullet1",
    // 90-99
    "bullet2", "bullet3", "checkboxoff", "checkboxon", "checkboxgrayed",
    "www", "mail", "message", "phone", "video",
    // 100-109
    "audio", "midi", "facebook", "twitter", "youtube",
    "thumbup", "thumbdown", "starfull", "starempty", "heartfull",
    // 110-119
    "heartempty", "presets", "randomize", "process", "settings",
    "menu", "reset", "meters", "metervu", "analyse",
    // 120-129
    "normalize", "search", "dragndrop", "keyboard", "tap",
    "eq", "graph", "clock", "layout", "morphing",
    // 130-137
    "network", "link", "bypass", "user", "signal",
    "pin", "bell", "stepsequencer",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    // Names and Left resolve to the members of this namespace, which is why the same line can be
    // repeated in the others with only the fallback changed. A result of Left may mean the word
    // "left" or an unknown word; a caller that must tell them apart has to check the text itself.
    return Enum(MKeywordParser<Names>::Parse(text, Left));
}
} // namespace MStdIcon

namespace MStdBitmap
{
// The same word can stand for different values in different tables: "no" is 1 here, 4 in
// MModalValue and 5 in MStdCursor.
const char* const Names[Count] = {
    "yes", "no", "notice", "question", "exclamation",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Yes));
}
} // namespace MStdBitmap

namespace MStdFont
{
// The large sizes are keywords only with their digit: "large4" gives 7, while a bare "large"
// matches no entry and gives Normal.
const char* const Names[Count] = {
    "normal", "bold", "italic", "small", "large1", "large2", "large3", "large4",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Normal));
}
} // namespace MStdFont

namespace MAlignment
{
// The index combines two parts: 0, 1 or 2 for center, left or right, plus 0, 4 or 8 for center,
// top or bottom. So "left,top" is 1 + 4 = 5 and "right,bottom" is 2 + 8 = 10. "yyy" and "xxx" fill
// the unused combinations 3 and 7 and keep the later words at their places.
const char* const Names[Count] = {
    "center,center", "left,center", "right,center", "yyy", "center,top", "left,top", "right,top", "xxx",
    "center,bottom", "left,bottom", "right,bottom",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    // The pair is one keyword including its comma, so "left" alone is not found and gives
    // CenterCenter, not "left,center".
    return Enum(MKeywordParser<Names>::Parse(text, CenterCenter));
}
} // namespace MAlignment

namespace MControlType
{
const char* const Names[Count] = {
    "empty", "nobackground", "window", "panel", "control", "display", "editor", "static", "button",
    "captionbutton", "checkbox", "tracker", "vtracker", "rotator", "knob", "hscrollbar", "vscrollbar", "edit",
    "switcher", "value", "selector", "progressbar", "tabset", "menu", "menubar",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    // The fallback is not the first entry here: an unknown word gives Window (index 2), not
    // "empty".
    return Enum(MKeywordParser<Names>::Parse(text, Window));
}
} // namespace MControlType

namespace MCaptionType
{
const char* const Names[Count] = {
    "none", "small", "normal", "large",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, None));
}
} // namespace MCaptionType

namespace MStyleMetrics
{
// Each word is the spelling of a metric, so renaming one makes texts that use the old spelling
// parse as XSpaceInMContent.
const char* const Names[Count] = {
    // 0-9
    "XSpaceInMContent", "YSpaceInMContent", "XBorderInMContent",
    "YBorderInMContent", "DefLayoutSpace", "DefGridLayoutSpace",
    "ScrollerLayoutSpace", "LabelSpace", "DefaultListBoxItemHeight",
    "ListBoxItemCheckBoxSize",
    // 10-19
    "DefaultTreeItemHeight", "TreeItemCheckBoxSize", "TabSetLeftSize",
    "TabSetRightSize", "TabSetOverlapSize", "MenuBarLeftSize",
    "MenuBarRightSize", "MenuBarOverlapSize", "MaxStdIconSizeX",
    "MaxStdIconSizeY",
    // 20-29
    "MaxStdBitmapSizeX", "MaxStdBitmapSizeY", "HSplitterSize",
    "VSplitterSize", "WindowBorderSizeX", "WindowBorderSizeY",
    "NoColor2ForTextAndShapes", "AutoColorInvertLimit", "AutoColorInvertPhysical",
    "BarMeterLineSize",
    // 30-39
    "BarMeterAlpha", "BarMeterBackgroundAlpha", "BarMeterColorize",
    "BarMeterMinLightness", "SelectorGradient", "SelectorAlpha",
    "ValueButtonAlpha", "ValueButtonColorize", "GraphGridAlpha",
    "GraphGridSmallAlpha",
    // 40-49
    "GraphUnitsAlpha", "PointGraphAlpha", "PointGraphAxisAlpha",
    "UnitAlphaValueButton", "UnitAlphaSwitcher", "UnitAlphaTracker",
    "UnitAlphaProgressBar", "UnitColorizeValueButton", "UnitColorizeSwitcher",
    "UnitColorizeTracker",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, XSpaceInMContent));
}
} // namespace MStyleMetrics

namespace MHorizontalObjectLayout
{
const char* const Names[Count] = {
    "Left", "Center", "Right",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    // An unknown word gives the middle entry, index 1, rather than the first.
    return Enum(MKeywordParser<Names>::Parse(text, Center));
}
} // namespace MHorizontalObjectLayout

namespace MVerticalObjectLayout
{
const char* const Names[Count] = {
    "Top", "Center", "Bottom",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Center));
}
} // namespace MVerticalObjectLayout

namespace MStdColor
{
const char* const Names[Count] = {
    "text", "shape", "red", "green", "blue",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Shape));
}
} // namespace MStdColor

namespace MModalValue
{
const char* const Names[Count] = {
    "none", "ok", "cancel", "yes", "no",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, None));
}
} // namespace MModalValue

namespace MStdCursor
{
// The last two entries keep the table as long as the enumeration; without them those positions
// would hold null pointers.
const char* const Names[Count] = {
    "arrow", "wait", "cross", "ibeam", "link", "no", "pen", "eraser", "selection", "move", "size", "arrowud",
    "arrowlr", "hollow", "", "",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Arrow));
}
} // namespace MStdCursor

namespace MCheckBoxState
{
const char* const Names[Count] = {
    "off", "on", "grayed",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Off));
}
} // namespace MCheckBoxState

namespace MBitmapFill
{
const char* const Names[Count] = {
    "Stretch", "HPattern", "VPattern", "Pattern", "Disabled",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Stretch));
}
} // namespace MBitmapFill

namespace MGradientType
{
// Several keywords begin with another one, so the result depends on matching the whole text:
// "Vertical double" is 2, although "Vertical" (0) is its beginning.
const char* const Names[Count] = {
    "Vertical", "Vertical inverted", "Vertical double", "Vertical double inverted", "Horizontal",
    "Horizontal inverted", "Horizontal double", "Horizontal double inverted",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, VerticalDouble));
}
} // namespace MGradientType

namespace MCornerType
{
// Blanks and the & sign belong to the keywords: "Round left & right line" is 5.
const char* const Names[Count] = {
    "Normal", "Round", "Round exterior", "Round left line", "Round right line", "Round left & right line",
    "Round top line", "Round bottom line", "Round top & bottom line", "Triangle", "Triangle exterior",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Round));
}
} // namespace MCornerType

namespace MControlInversionAlgorithm
{
const char* const Names[Count] = {
    "Not inverted", "Inverted", "By the parent", "Automatic",
};

Enum ParseString(const MStringT<60>& text) noexcept
{
    return Enum(MKeywordParser<Names>::Parse(text, Automatic));
}
} // namespace MControlInversionAlgorithm

namespace
{
// Kept local to this file because callers need only the number: the corners are 0 to 3 and the
// sides follow from 4, in the order left, top, right, bottom.
const char* const CornerLayoutTargetNames[8] = {"corner0", "corner1", "corner2", "corner3",
                                                "left",    "top",     "right",   "bottom"};
} // namespace

int MParseCornerLayoutTarget(const MStringT<60>& text)
{
    // -1 can never be a position in the table, so it marks a failed match unambiguously: "Top"
    // gives 5, "middle" gives -1 and throws below. A fallback from 0 to 7 would silently place the
    // child at that target.
    const int target = MKeywordParser<CornerLayoutTargetNames>::Parse(text, -1);
    if (target < 0)
        throw MException::General("Invalid target for corner layout.");
    return target;
}
