#pragma once

#include "kernel/MColor.h"
#include "graphics/MSet.h"

//==============================================================================
// The worded enumerations of the GUI toolkit: standard icons, bitmaps, fonts, colours,
// cursors and metrics of a style, control kinds and caption types, alignments, corner and
// gradient kinds of the style painters, and the small state sets that styles answer for.
// Each value is written as a keyword in definitions and style packages; the keyword tables
// live with the value model. Every enumeration is a namespace holding `Enum` (and `Count`, the
// number of worded values), so the values read as MStdIcon::Save, MControlType::Window.
// Fallback: the value a keyword lookup gives for an empty or unknown text.
// MColorizationBrightnessAlgorithm belongs to the colour (kernel/MColor.h, included here).
//==============================================================================

/** The standard icons of a style (coverage masks the caller colours). Fallback Left. */
namespace MStdIcon
{
enum Enum : int
{
    Left = 0,
    Right = 1,
    Up = 2,
    Down = 3,
    LeftThin = 4,
    RightThin = 5,
    UpThin = 6,
    DownThin = 7,
    RightTriangle = 8,
    LeftTriangle = 9,
    UpTriangle = 10,
    DownTriangle = 11,
    Add = 12,
    Delete = 13,
    Duplicate = 14,
    Report = 15,
    List = 16,
    Eye = 17,
    RotateLeft = 18,
    RotateRight = 19,
    Reorder = 20,
    Sort = 21,
    SortDown = 22,
    Minus = 23,
    Mul = 24,
    Div = 25,
    Close = 26,
    Maximize = 27,
    UnMaximize = 28,
    Minimize = 29,
    Help = 30,
    Collapse = 31,
    CollapseH = 32,
    FullScreen = 33,
    ShowPopup = 34,
    Load = 35,
    Save = 36,
    SaveAs = 37,
    Download = 38,
    Upload = 39,
    Export = 40,
    Import = 41,
    Directory = 42,
    DirectoryUp = 43,
    Drive = 44,
    Ok = 45,
    Cancel = 46,
    Enable = 47,
    Pencil = 48,
    Selector = 49,
    Eraser = 50,
    Hand = 51,
    Aim = 52,
    Arrow = 53,
    Undo = 54,
    Redo = 55,
    SnapHorizontal = 56,
    SnapVertical = 57,
    Grid = 58,
    FadeOut = 59,
    FadeIn = 60,
    Lock = 61,
    Unlock = 62,
    ClipboardCopy = 63,
    ClipboardPaste = 64,
    Play = 65,
    Mute = 66,
    Pause = 67,
    Record = 68,
    Start = 69,
    Stop = 70,
    Repeat = 71,
    RewindLeft = 72,
    RewindRight = 73,
    NextSong = 74,
    PrevSong = 75,
    Input = 76,
    SideChain = 77,
    Output = 78,
    InvertPhase = 79,
    Panic = 80,
    Sound = 81,
    ZoomIn = 82,
    ZoomOut = 83,
    ZoomDefault = 84,
    Parallel = 85,
    Serial = 86,
    Swap = 87,
    Feedback = 88,
    Bullet1 = 89,
    Bullet2 = 90,
    Bullet3 = 91,
    CheckBoxOff = 92,
    CheckBoxOn = 93,
    CheckBoxGrayed = 94,
    WWW = 95,
    Mail = 96,
    Message = 97,
    Phone = 98,
    Video = 99,
    Audio = 100,
    MIDI = 101,
    Facebook = 102,
    Twitter = 103,
    YouTube = 104,
    ThumbUp = 105,
    ThumbDown = 106,
    StarFull = 107,
    StarEmpty = 108,
    HeartFull = 109,
    HeartEmpty = 110,
    Presets = 111,
    Randomize = 112,
    Process = 113,
    Settings = 114,
    Menu = 115,
    Reset = 116,
    Meters = 117,
    MeterVU = 118,
    Analyse = 119,
    Normalize = 120,
    Search = 121,
    DragAndDrop = 122,
    Keyboard = 123,
    Tap = 124,
    EQ = 125,
    Graph = 126,
    Clock = 127,
    Layout = 128,
    Morphing = 129,
    Network = 130,
    Link = 131,
    Bypass = 132,
    User = 133,
    Signal = 134,
    Pin = 135,
    Bell = 136,
    StepSequencer = 137,
};
inline constexpr int Count = 138;
} // namespace MStdIcon

/** The standard message bitmaps of a style. Fallback Yes. */
namespace MStdBitmap
{
enum Enum : int
{
    Yes = 0,
    No = 1,
    Notice = 2,
    Question = 3,
    Exclamation = 4,
};
inline constexpr int Count = 5;
} // namespace MStdBitmap

/** The standard fonts of a style; Default (-1) asks a drawer for the control's own font. Fallback Normal. */
namespace MStdFont
{
enum Enum : int
{
    Default = -1,
    Normal = 0,
    Bold = 1,
    Italic = 2,
    Small = 3,
    Large1 = 4,
    Large2 = 5,
    Large3 = 6,
    Large4 = 7,
};
inline constexpr int Count = 8;
} // namespace MStdFont

/**
 * Placement of a thing inside a rectangle: the low two bits give the horizontal placement
 * (0 centre, 1 left, 2 right), the next two the vertical one (0 centre, 1 top, 2 bottom).
 * Values 3 and 7 are placeholders. Fallback CenterCenter. Layouts also know 16, "fill".
 */
namespace MAlignment
{
enum Enum : int
{
    CenterCenter = 0,
    LeftCenter = 1,
    RightCenter = 2,
    Placeholder3 = 3,
    CenterTop = 4,
    LeftTop = 5,
    RightTop = 6,
    Placeholder7 = 7,
    CenterBottom = 8,
    LeftBottom = 9,
    RightBottom = 10,
    /** Not worded: a client-layout control fills its whole area. */
    Fill = 16,
};
inline constexpr int Count = 11;
inline constexpr int HorizontalMask = 3;
inline constexpr int LeftBit = 1;
inline constexpr int RightBit = 2;
inline constexpr int TopBit = 4;
inline constexpr int BottomBit = 8;
} // namespace MAlignment

/** The kind of a control, by which the style chooses its look. Fallback Window. */
namespace MControlType
{
enum Enum : int
{
    Empty = 0,
    NoBackground = 1,
    Window = 2,
    Panel = 3,
    Control = 4,
    Display = 5,
    Editor = 6,
    Static = 7,
    Button = 8,
    CaptionButton = 9,
    CheckBox = 10,
    Tracker = 11,
    VTracker = 12,
    Rotator = 13,
    Knob = 14,
    HScrollBar = 15,
    VScrollBar = 16,
    Edit = 17,
    Switcher = 18,
    Value = 19,
    Selector = 20,
    ProgressBar = 21,
    TabSet = 22,
    Menu = 23,
    MenuBar = 24,
};
inline constexpr int Count = 25;
} // namespace MControlType

/** The caption band of a control. Fallback None. */
namespace MCaptionType
{
enum Enum : int
{
    None = 0,
    Small = 1,
    Normal = 2,
    Large = 3,
};
inline constexpr int Count = 4;
} // namespace MCaptionType

/** The named metrics of a style (spacings, standard sizes, alphas), in standard units. Fallback XSpaceInMContent. */
namespace MStyleMetrics
{
enum Enum : int
{
    XSpaceInMContent = 0,
    YSpaceInMContent = 1,
    XBorderInMContent = 2,
    YBorderInMContent = 3,
    DefLayoutSpace = 4,
    DefGridLayoutSpace = 5,
    ScrollerLayoutSpace = 6,
    LabelSpace = 7,
    DefaultListBoxItemHeight = 8,
    ListBoxItemCheckBoxSize = 9,
    DefaultTreeItemHeight = 10,
    TreeItemCheckBoxSize = 11,
    TabSetLeftSize = 12,
    TabSetRightSize = 13,
    TabSetOverlapSize = 14,
    MenuBarLeftSize = 15,
    MenuBarRightSize = 16,
    MenuBarOverlapSize = 17,
    MaxStdIconSizeX = 18,
    MaxStdIconSizeY = 19,
    MaxStdBitmapSizeX = 20,
    MaxStdBitmapSizeY = 21,
    HSplitterSize = 22,
    VSplitterSize = 23,
    WindowBorderSizeX = 24,
    WindowBorderSizeY = 25,
    NoColor2ForTextAndShapes = 26,
    AutoColorInvertLimit = 27,
    AutoColorInvertPhysical = 28,
    BarMeterLineSize = 29,
    BarMeterAlpha = 30,
    BarMeterBackgroundAlpha = 31,
    BarMeterColorize = 32,
    BarMeterMinLightness = 33,
    SelectorGradient = 34,
    SelectorAlpha = 35,
    ValueButtonAlpha = 36,
    ValueButtonColorize = 37,
    GraphGridAlpha = 38,
    GraphGridSmallAlpha = 39,
    GraphUnitsAlpha = 40,
    PointGraphAlpha = 41,
    PointGraphAxisAlpha = 42,
    UnitAlphaValueButton = 43,
    UnitAlphaSwitcher = 44,
    UnitAlphaTracker = 45,
    UnitAlphaProgressBar = 46,
    UnitColorizeValueButton = 47,
    UnitColorizeSwitcher = 48,
    UnitColorizeTracker = 49,
};
inline constexpr int Count = 50;
} // namespace MStyleMetrics

/** Horizontal placement of a markup object. Fallback Center. */
namespace MHorizontalObjectLayout
{
enum Enum : int
{
    Left = 0,
    Center = 1,
    Right = 2,
};
inline constexpr int Count = 3;
} // namespace MHorizontalObjectLayout

/** Vertical placement of a markup object or table cell. Fallback Center. */
namespace MVerticalObjectLayout
{
enum Enum : int
{
    Top = 0,
    Center = 1,
    Bottom = 2,
};
inline constexpr int Count = 3;
} // namespace MVerticalObjectLayout

/** The standard colours of a style. Fallback Shape. */
namespace MStdColor
{
enum Enum : int
{
    Text = 0,
    Shape = 1,
    Red = 2,
    Green = 3,
    Blue = 4,
};
inline constexpr int Count = 5;
} // namespace MStdColor

/** The result of a modal window; None while its loop runs. Fallback None. */
namespace MModalValue
{
enum Enum : int
{
    None = 0,
    Ok = 1,
    Cancel = 2,
    Yes = 3,
    No = 4,
};
inline constexpr int Count = 5;
} // namespace MModalValue

/**
 * The standard cursors. DragAccepted and DropRefused have no keyword: the window system shows
 * a copy-drag and a not-allowed cursor for them. A control answers NoOpinion (-1) when it
 * leaves the choice to its parent. Fallback Arrow.
 */
namespace MStdCursor
{
enum Enum : int
{
    NoOpinion = -1,
    Arrow = 0,
    Wait = 1,
    Cross = 2,
    IBeam = 3,
    Link = 4,
    No = 5,
    Pen = 6,
    Eraser = 7,
    Selection = 8,
    Move = 9,
    Size = 10,
    ArrowUD = 11,
    ArrowLR = 12,
    Hollow = 13,
    DragAccepted = 14,
    DropRefused = 15,
};
/** Slots of a style's cursor table (the worded values and the two drag cursors). */
inline constexpr int Count = 16;
} // namespace MStdCursor

/** The three states of a check box. Fallback Off. */
namespace MCheckBoxState
{
enum Enum : int
{
    Off = 0,
    On = 1,
    Grayed = 2,
};
inline constexpr int Count = 3;
} // namespace MCheckBoxState

/** How a style image fills its rectangle. Fallback Stretch. */
namespace MBitmapFill
{
enum Enum : int
{
    Stretch = 0,
    HPattern = 1,
    VPattern = 2,
    Pattern = 3,
    Disabled = 4,
};
inline constexpr int Count = 5;
} // namespace MBitmapFill

/** The gradients of the style painters. Fallback VerticalDouble. */
namespace MGradientType
{
enum Enum : int
{
    Vertical = 0,
    VerticalInverted = 1,
    VerticalDouble = 2,
    VerticalDoubleInverted = 3,
    Horizontal = 4,
    HorizontalInverted = 5,
    HorizontalDouble = 6,
    HorizontalDoubleInverted = 7,
};
inline constexpr int Count = 8;
} // namespace MGradientType

/** The corners of painted rectangles. Fallback Round. */
namespace MCornerType
{
enum Enum : int
{
    Normal = 0,
    Round = 1,
    RoundExterior = 2,
    RoundLeftLine = 3,
    RoundRightLine = 4,
    RoundLeftRightLine = 5,
    RoundTopLine = 6,
    RoundBottomLine = 7,
    RoundTopBottomLine = 8,
    Triangle = 9,
    TriangleExterior = 10,
};
inline constexpr int Count = 11;
} // namespace MCornerType

/** When a control is painted with the inverted colour set. Fallback Automatic. */
namespace MControlInversionAlgorithm
{
enum Enum : int
{
    NotInverted = 0,
    Inverted = 1,
    ByTheParent = 2,
    Automatic = 3,
};
inline constexpr int Count = 4;
} // namespace MControlInversionAlgorithm

//==============================================================================
// Unworded enumerations and state sets shared by the drawers, the styles and the controls

/** An edge of a rectangle. */
namespace MSide
{
enum Enum : int
{
    Left = 0,
    Right = 1,
    Top = 2,
    Bottom = 3,
};
} // namespace MSide

/** Horizontal (1) or vertical (2); as a Set, 1, 2 or both (3). A horizontal gradient varies left to right. */
namespace MOrientation
{
enum Enum : int
{
    Horizontal = 1,
    Vertical = 2,
};
using Set = MSet<unsigned char>;
} // namespace MOrientation

/** The state in which a style answers for a control: a set of the bits below. */
namespace MControlState
{
using Set = MSet<unsigned char>;
/** Enabled through the control's whole chain of parents. */
inline constexpr unsigned char StateEnabled = 1;
/** The control holds its window's keyboard focus. */
inline constexpr unsigned char StateFocused = 2;
/** The pointer is over a control that tracks hovering. */
inline constexpr unsigned char StateHover = 4;
/** The left button is down on a control that shows pressing. */
inline constexpr unsigned char StatePressed = 8;
} // namespace MControlState

/** The state of a list, menu or tree item: the check value in bits 0-1, then the flags below. */
namespace MListItemState
{
using Set = MSet<unsigned char>;
inline constexpr unsigned char CheckMask = 3;
inline constexpr unsigned char Checked = 1;
inline constexpr unsigned char ThirdState = 2;
inline constexpr unsigned char Enabled = 4;
inline constexpr unsigned char Selected = 8;
inline constexpr unsigned char Open = 0x10;
inline constexpr unsigned char HasCheckBox = 0x20;
} // namespace MListItemState
