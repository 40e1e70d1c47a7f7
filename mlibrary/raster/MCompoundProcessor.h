#pragma once

#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"

#include <algorithm>

//==============================================================================
// MCompoundProcessor: a colour operation for R, G, B paired with a mask operation for the
// alpha byte, so that a shape can blend its colour and raise the target's opacity on its
// own terms (the waveform pictures draw their lines this way).
//==============================================================================

namespace MAlphaOp
{
/** d = max(d, (s * (V + 1)) >> 8): raises a byte to the scaled coverage, never lowers it. */
struct Max
{
    unsigned char V = 255;
    unsigned char operator()(unsigned d, unsigned s) const noexcept
    {
        return static_cast<unsigned char>(std::max(d, (s * (V + 1u)) >> 8));
    }
};
}

/**
 * Combines a pixel at a coverage first through TColorOp's shape rule with Colour (the colour
 * operation may write alpha too, e.g. a transparent target taking the shape's opacity), then
 * sets the alpha byte with TAlphaOp at the same coverage. Usable by every shape primitive
 * that visits pixels through ProcessShapePixel.
 */
template <class TColorOp, class TAlphaOp>
struct MCompoundProcessor
{
    /** The colour operation's colour; its alpha is the blend opacity. */
    MColor Colour;
    /** The alpha operation, carrying the alpha strength. */
    TAlphaOp Alpha;

    MCompoundProcessor() noexcept = default;
    MCompoundProcessor(MColor colour, unsigned char alpha) noexcept : Colour(colour), Alpha{alpha} {}

    void ProcessShapePixel(MBitmap& target, int x, int y, unsigned char coverage, int) const noexcept
    {
        MColor& pixel = target.Pixel(x, y);
        TColorOp{{Colour}}.ShapePixel(pixel, coverage);
        pixel.A = Alpha(pixel.A, coverage);
    }
};
