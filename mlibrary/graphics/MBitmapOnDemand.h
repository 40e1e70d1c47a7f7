#pragma once

#include "graphics/MBitmap.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

//==============================================================================
// MBitmapOnDemand: a bitmap loaded on first use from a copy of another on-demand bitmap, an
// MIMG image in memory or an MIMG file, then optionally given colours for its transparent
// pixels and colourised.
//==============================================================================

/**
 * One load attempt only: the first GetBitmap loads, every later call returns the bitmap as
 * that attempt left it. Used on the GUI thread; not copyable (it may be the Source of others).
 */
class MBitmapOnDemand
{
public:
    MBitmapOnDemand() = default;
    MBitmapOnDemand(const MBitmapOnDemand&) = delete;
    MBitmapOnDemand& operator=(const MBitmapOnDemand&) = delete;

    /**
     * The bitmap, loaded on the first call (from Source, else Data, else the file Path), then
     * FixZeroAlpha when FixAlpha is set and Colorize with Colorization. Throws MException
     * (empty title, code 0) when that first load fails: "Error loading image from a copy.",
     * "Error loading image from a data storage." or "Error loading image {0}." with the path.
     */
    MBitmap* GetBitmap();

    /** A load has been attempted (set before the attempt). */
    bool Loaded = false;
    /** When set, the bitmap is a copy of that one's bitmap; not owned. */
    MBitmapOnDemand* Source = nullptr;
    /** MIMG file read when neither Source nor Data is set. */
    MStringT<60> Path;
    /** An MIMG image in memory, not owned; it must outlive the first GetBitmap. */
    const void* Data = nullptr;
    /** Byte count of Data. */
    int DataSize = 0;
    /** Applied after every load. */
    MColorizationSettings Colorization;
    /** Run FixZeroAlpha after loading. */
    bool FixAlpha = false;
    /** The cached image. */
    MBitmap Bitmap;
};
