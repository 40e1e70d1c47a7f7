#pragma once

#include "kernel/MColor.h"
#include "graphics/MColorOpEnum.h"
#include "graphics/MRect.h"

//==============================================================================
// The value types of the drawer's composite painters: how a bitmap region fills a
// rectangle, the kinds of gradient and rectangle corners, the record that describes a
// framed rectangle, and the alignment flags of an image placed inside a rectangle.
//==============================================================================

/**
 * How FillBlt lays a bitmap region into a rectangle: the low two bits of its fill argument.
 * The bit NothingBit paints nothing; any higher bit is an error.
 */
namespace MBitmapFill
{
enum Enum : int
{
    /** Scaled in both directions (StretchBlt). */
    Stretch = 0,
    /** Repeated horizontally, scaled vertically (StretchBltV). */
    HPattern = 1,
    /** Scaled horizontally, repeated vertically (StretchBltH). */
    VPattern = 2,
    /** Repeated in both directions (PatBltFromRect). */
    Pattern = 3,
};

/** The two bits that hold the fill mode. */
inline constexpr int ModeBits = 3;
/** The bit that makes FillBlt paint nothing. */
inline constexpr int NothingBit = 4;

/** "Stretch", "HPattern", "VPattern", "Pattern", then null. */
extern const char* const Names[5];
}

/** The gradients that PaintRectangle and FillRectangleGradientFull paint; other values paint nothing. */
namespace MGradientType
{
enum Enum : int
{
    /** The first colour at the top, the second at the bottom. */
    Vertical = 0,
    VerticalInverted = 1,
    /** Upper half first to second, lower half back to the first. */
    VerticalDouble = 2,
    VerticalDoubleInverted = 3,
    /** The first colour at the left, the second at the right. */
    Horizontal = 4,
    HorizontalInverted = 5,
    HorizontalDouble = 6,
    HorizontalDoubleInverted = 7,
};

/** "Vertical" ... "Horizontal double inverted" in the order of the values, then null. */
extern const char* const Names[9];
}

/** The corners and partial frames of a rectangle painted by PaintRectangle. */
namespace MCornerType
{
enum Enum : int
{
    Normal = 0,
    /** Rounded corners of the corner size. */
    Round = 1,
    /** A frame whose corners are quarter discs of the border width, round side outwards. */
    RoundExterior = 2,
    RoundLeftLine = 3,
    RoundRightLine = 4,
    RoundLeftRightLine = 5,
    RoundTopLine = 6,
    RoundBottomLine = 7,
    RoundTopBottomLine = 8,
    /** 45-degree cut corners of the corner size. */
    Triangle = 9,
    /** A frame whose top and bottom rows step inwards, one pixel per row. */
    TriangleExterior = 10,
};

/** "Normal", "Round", "Round exterior" ... "Triangle exterior" in the order of the values, then null. */
extern const char* const Names[12];
}

/** A framed, filled rectangle as PaintRectangle paints it. Copied by value. */
struct MRectangleDrawParams
{
    /** The rectangle, inclusive. */
    MRectT<int> Rect{0, 0, -1, -1};
    MColorOp::Enum BorderOp = MColorOp::AlphaBlend;
    MColorOp::Enum FillOp = MColorOp::AlphaBlend;
    /** Border width in pixels. */
    int BorderWidth = 1;
    /** Radius of rounded corners, length of cut corners. */
    int CornerSize = 0;
    /** The border is painted when its alpha is not 0. */
    MColor BorderColor{0, 0, 0, 0};
    /** The fill is painted when its alpha is not 0. */
    MColor FillColor{0, 0, 0, 0};
    /** When it differs from FillColor in any byte, the fill is a gradient from FillColor to it. */
    MColor SecondFillColor{0, 0, 0, 0};
    MGradientType::Enum GradientType = MGradientType::Vertical;
    MCornerType::Enum CornerType = MCornerType::Normal;
};

/**
 * Where AlignedBlt places an image inside its rectangle (bits of MSet<unsigned char>). With
 * neither Left, Right nor FullWidth the image is centred horizontally; with neither Top,
 * Bottom nor FullHeight vertically.
 */
namespace MAlignment
{
enum Enum : unsigned char
{
    Left = 1,
    Right = 2,
    /** Stretched to the rectangle's full width. */
    FullWidth = 4,
    Top = 8,
    Bottom = 0x10,
    /** Stretched to the rectangle's full height. */
    FullHeight = 0x20,
};
}
