#pragma once

#include "kernel/MKernelForward.h"
#include "graphics/MGraphicsForward.h"

//==============================================================================
// MBitmapRepository: the decoders of the style's knob film strips, tall bitmaps holding the
// frames of a rotating control one under the other, stored as frame differences so that
// they compress well.
//==============================================================================

/** Knob strip decoding, applied in place after the style loader has loaded the strip. */
class MBitmapRepository
{
public:
    /**
     * Kind 1: every byte of every pixel below the first frame holds (value - value one frame
     * above + 128) mod 256; decoded top down in one pass. Converts a palettised bitmap to
     * RGBA first. A frame height below 1 or not below the height leaves the pixels as they are.
     */
    static void DecompressKnobImage1(MBitmap& bitmap, int frameHeight);

    /**
     * Kind 2: reads width x height alpha bytes from alphas (the caller passes a decompressing
     * stream over the strip's alpha resource) into the pixels; every frame after the first
     * holds (alpha - alpha at the same place in frame 0 + 128) mod 256. Converts a palettised
     * bitmap to RGBA first. Throws "Could not read the required data from stream." when the
     * stream ends early.
     */
    static void DecompressKnobImage2(MBitmap& bitmap, int frameHeight, MStream& alphas);
};
