#pragma once

#include <GL/gl.h>

//==============================================================================
// The OpenGL functions that the drawer and its textures call. The program links no OpenGL
// library: the functions are looked up through SDL once the shared context exists, so that a
// process that makes no OpenGL window (a silent run, windows drawn in software) loads neither an
// OpenGL library nor a driver.
//==============================================================================

// Every function called, by its name without the leading "gl".
#define KESTOWE_OPENGL_FUNCTIONS(X)                                                                                                         \
    X(Begin)                                                                                                                                \
    X(BindTexture)                                                                                                                          \
    X(BlendFunc)                                                                                                                            \
    X(Clear)                                                                                                                                \
    X(ClearColor)                                                                                                                           \
    X(Color4ub)                                                                                                                             \
    X(ColorPointer)                                                                                                                         \
    X(DeleteTextures)                                                                                                                       \
    X(Disable)                                                                                                                              \
    X(DisableClientState)                                                                                                                   \
    X(DrawArrays)                                                                                                                           \
    X(Enable)                                                                                                                               \
    X(EnableClientState)                                                                                                                    \
    X(End)                                                                                                                                  \
    X(GenTextures)                                                                                                                          \
    X(GetError)                                                                                                                             \
    X(GetIntegerv)                                                                                                                          \
    X(Hint)                                                                                                                                 \
    X(LineWidth)                                                                                                                            \
    X(LoadIdentity)                                                                                                                         \
    X(MatrixMode)                                                                                                                           \
    X(Ortho)                                                                                                                                \
    X(PixelStorei)                                                                                                                          \
    X(ReadPixels)                                                                                                                           \
    X(Scissor)                                                                                                                              \
    X(TexCoord2f)                                                                                                                           \
    X(TexEnvi)                                                                                                                              \
    X(TexImage2D)                                                                                                                           \
    X(TexParameteri)                                                                                                                        \
    X(Translatef)                                                                                                                           \
    X(Vertex2d)                                                                                                                             \
    X(Vertex2f)                                                                                                                             \
    X(Vertex2i)                                                                                                                             \
    X(VertexPointer)                                                                                                                        \
    X(Viewport)

/**
 * The process's OpenGL entry points: MGL::Begin is glBegin. GUI thread only. Until Load has found
 * them they do nothing, as OpenGL does without a current context.
 */
namespace MGL
{
#define KESTOWE_OPENGL_DECLARE(name) extern decltype(&::gl##name) name;
KESTOWE_OPENGL_FUNCTIONS(KESTOWE_OPENGL_DECLARE)
#undef KESTOWE_OPENGL_DECLARE

/**
 * Looks every function up in the OpenGL library of the current context (SDL's); throws
 * MException "OpenGL has no function {0}" naming the first that is missing.
 */
void Load();

/** The words for an OpenGL error code ("invalid value"); null for a code that is none. */
const char* ErrorText(GLenum error) noexcept;
} // namespace MGL
