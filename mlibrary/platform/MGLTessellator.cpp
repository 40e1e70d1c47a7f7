/*
 * Fills a polygon outline by letting GLU cut it into primitives that go straight to OpenGL in
 * immediate mode. Fill feeds in the points, and GLU answers through the callbacks set in the
 * constructor: OnBegin, OnVertex and OnEnd draw, while OnCombine stores the vertices that GLU
 * needs where edges cross. A vertex travels as a pointer to three doubles, so Points, Crossings
 * and OnVertex must agree on that layout.
 */
#include "platform/MGLTessellator_p.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <new>

namespace
{
void OnBegin(GLenum mode)
{
    glBegin(mode);
}

void OnVertex(void* data)
{
    glVertex3dv(static_cast<const GLdouble*>(data));
}

void OnEnd()
{
    glEnd();
}
}

MGLTessellator::MGLTessellator()
{
    Tess = gluNewTess();
    if (Tess == nullptr)
        throw std::bad_alloc();
    gluTessProperty(Tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // The points all lie at z = 0, so the normal is given and GLU need not work it out.
    gluTessNormal(Tess, 0.0, 0.0, 1.0);
    gluTessCallback(Tess, GLU_TESS_BEGIN, reinterpret_cast<void (*)()>(&OnBegin));
    gluTessCallback(Tess, GLU_TESS_VERTEX, reinterpret_cast<void (*)()>(&OnVertex));
    gluTessCallback(Tess, GLU_TESS_END, reinterpret_cast<void (*)()>(&OnEnd));
    // The DATA form passes on the pointer given to gluTessBeginPolygon, which is how the static
    // OnCombine reaches Crossings.
    gluTessCallback(Tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<void (*)()>(&MGLTessellator::OnCombine));
}

MGLTessellator::~MGLTessellator()
{
    gluDeleteTess(Tess);
}

void MGLTessellator::OnCombine(const double coordinates[3], void*[4], const float[4], void** out, void* self)
{
    auto& crossings = static_cast<MGLTessellator*>(self)->Crossings;
    crossings.push_back({coordinates[0], coordinates[1], coordinates[2]});
    *out = crossings.back().data();
}

void MGLTessellator::Fill(const MVector2DT<double>* points, int count)
{
    // The vertex data must stay in place until the polygon ends: the list is sized first.
    Points.resize(static_cast<std::size_t>(count));
    Crossings.clear();
    gluTessBeginPolygon(Tess, this);
    gluTessBeginContour(Tess);
    for (int i = 0; i < count; ++i)
    {
        Points[i] = {points[i].X, points[i].Y, 0.0};
        gluTessVertex(Tess, Points[i].data(), Points[i].data());
    }
    gluTessEndContour(Tess);
    gluTessEndPolygon(Tess);
}
