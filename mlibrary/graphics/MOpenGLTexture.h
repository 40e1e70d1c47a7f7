#pragma once

//==============================================================================
// The GPU copy of a bitmap. The OpenGL back end derives its texture from this class; the
// bitmaps only own it and delete it through the virtual destructor when their pixels are
// replaced.
//==============================================================================

/** A texture that a bitmap owns; deleting it releases the GPU resource. */
class MOpenGLTexture
{
public:
    MOpenGLTexture() = default;
    MOpenGLTexture(const MOpenGLTexture&) = delete;
    MOpenGLTexture& operator=(const MOpenGLTexture&) = delete;
    virtual ~MOpenGLTexture() = default;
};
