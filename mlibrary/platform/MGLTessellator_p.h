#pragma once

#include "graphics/MRect.h"

#include <array>
#include <deque>
#include <vector>

struct GLUtesselator;

/**
 * GLU's tessellator set up for filling outlines by the non-zero winding rule with the current
 * colour and blending, and the vertices it makes where edges cross. Needs the context current.
 */
class MGLTessellator
{
public:
    MGLTessellator();
    ~MGLTessellator();
    MGLTessellator(const MGLTessellator&) = delete;
    MGLTessellator& operator=(const MGLTessellator&) = delete;

    /** Fills the closed outline of count points as OpenGL triangles. */
    void Fill(const MVector2DT<double>* points, int count);

private:
    static void OnCombine(const double coordinates[3], void* neighbours[4], const float weights[4], void** out,
                          void* self);

    GLUtesselator* Tess = nullptr;
    std::vector<std::array<double, 3>> Points;
    /** Vertices made where edges cross; a deque keeps them in place while it grows. */
    std::deque<std::array<double, 3>> Crossings;
};
