#pragma once

#include "kernel/MColor.h"
#include "graphics/MRect.h"

#include <cstddef>
#include <vector>

//==============================================================================
// Helpers shared by the OpenGL drawer's source files.
//==============================================================================

namespace MDrawerOpenGLDetail
{
/** Grows a work array to count entries; it is never shrunk, so later calls reuse it. */
template <class T>
void Grow(std::vector<T>& array, std::size_t count)
{
    if (array.size() < count)
        array.resize(count);
}

/**
 * Draws count vertices (every stride-th of the array, 1 for all) as the OpenGL primitive mode,
 * with a colour per vertex from colors when it is not null, else in the current colour.
 */
void DrawArrays(unsigned mode, const MVector2DT<float>* vertices, const MColor* colors, int count, int stride = 1);
}
