#pragma once

//==============================================================================
// The colour-operation values and their names. Every drawing call names one; the operation
// classes that carry out the pixel arithmetic are in "raster/MColorOp.h".
//==============================================================================

#include "kernel/MString.h"

namespace MColorOp
{
/** The operation values; style definitions and drawing calls use these numbers. */
enum Enum : int
{
    None = 0,
    AlphaBlend = 1,
    Combine = 2,
    Modulate = 3,
    Screen = 4,
    ModulateScreen = 5,
    ScreenModulate = 6,
    Color = 7,
    ColorWithSaturation = 8,
    ColorMulSaturation = 9,
    CopyS = 10,
    CopyV = 11,
    Copy = 12,
    Overlay = 13,
    Invert = 14,
    Add = 15,
    Subtract = 16,
    Average = 17,
    Min = 18,
    Max = 19,
    Lighten = 20,
    Darken = 21,
    Difference = 22,
    IncContrast = 23,
    DecContrast = 24,
    LightenByContrast = 25,
    DarkenByContrast = 26,
};

/** The 27 names in the order of the values ("None" ... "DarkenByContrast"), then null. */
extern const char* const Names[28];

/**
 * The value whose name equals text without regard to ASCII case, or -1 when text is not a
 * name (a style then uses AlphaBlend).
 */
int FindName(const char* text) noexcept;

/** The operation a name names (any letter case); AlphaBlend for an empty text or one that is no name. */
Enum ParseString(const MStringT<60>& text) noexcept;

}
