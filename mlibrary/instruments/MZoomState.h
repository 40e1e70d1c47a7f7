#pragma once

// The stored form of a graph's zoom window.

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

#include <cstdint>

/**
 * The view window of a graph as fractions of its range on each axis, with the zoom lock of each
 * axis. A plain value.
 */
struct MZoomState
{
    double MinX = 0.0;
    double MaxX = 1.0;
    double MinY = 0.0;
    double MaxY = 1.0;
    /** The zoom lock of each axis. */
    uint8_t LX = 0;
    uint8_t LY = 0;

    /**
     * Writes or reads the state on the sub-element `name` of the store's element. Values at their
     * defaults are left out, and a sub-element left empty is removed, so a default state stores
     * nothing. In both directions MinX and MinY stay below 1 and MaxX and MaxY at most 1 and above
     * the minimum; numbers that are not finite read as the defaults.
     */
    void Store(MXmlStore& store, const MStringT<60>& name);
};
