#pragma once

#include "kernel/MColor.h"
#include "graphics/MColorOpEnum.h"
#include "graphics/MSet.h"
#include "graphics/MStyleEnums.h"

//==============================================================================
// Small value types of the drawing interface: the line parameters, and (through MStyleEnums.h)
// the kinds of the style queries, the control state and the gradient orientation.
//==============================================================================

/** Colour, width in pixels and colour operation of a line. */
struct MLineParams
{
    MColor Color;
    int Width = 1;
    MColorOp::Enum Op = MColorOp::AlphaBlend;
};
