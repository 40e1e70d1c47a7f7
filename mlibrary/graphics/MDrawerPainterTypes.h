#pragma once

#include "kernel/MColor.h"
#include "graphics/MColorOpEnum.h"
#include "graphics/MRect.h"
#include "graphics/MStyleEnums.h"

//==============================================================================
// The value types of the drawer's composite painters beside the worded fill, gradient and
// corner kinds (MStyleEnums.h): the record that describes a framed rectangle and the
// alignment flags of an image placed inside a rectangle.
//==============================================================================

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
namespace MImageAlignment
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
