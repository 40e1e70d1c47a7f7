#pragma once

#include "kernel/MColor.h"
#include "graphics/MColorOpEnum.h"
#include "graphics/MSet.h"

//==============================================================================
// Small value types of the drawing interface: the kinds of the style queries, the control
// state, gradient orientation and line parameters.
//==============================================================================

/** Standard icons a style provides (values defined by the styles). */
namespace MStdIcon
{
enum Enum : int
{
};
}

/** Standard bitmaps a style provides (values defined by the styles). */
namespace MStdBitmap
{
enum Enum : int
{
};
}

/** Standard fonts: -1 asks for the control's own font. */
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
}

/** Standard colours of a style. */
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
}

/** Style metrics (values defined by the styles). */
namespace MStyleMetrics
{
enum Enum : int
{
};
}

/** The state in which a style answers (8 flag bits, defined by the control core). */
namespace MControlState
{
using Set = MSet<unsigned char>;
}

/** Direction of a gradient: 1 varies left to right, 2 top to bottom. */
namespace MOrientation
{
enum Enum : int
{
    Horizontal = 1,
    Vertical = 2,
};
}

/** Colour, width in pixels and colour operation of a line. */
struct MLineParams
{
    MColor Color;
    int Width = 1;
    MColorOp::Enum Op = MColorOp::AlphaBlend;
};
