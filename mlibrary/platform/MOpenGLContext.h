#pragma once

struct SDL_Window;

//==============================================================================
// MOpenGLContext: the one OpenGL context of the process. Every window that paints through
// OpenGL is created with the attributes below and makes this context current on itself for
// its frame; textures made for one window therefore serve all of them. The context is a
// fixed-function (compatibility profile) context; no frame-buffer object is made.
//==============================================================================

/** The process's shared OpenGL context. GUI thread only. */
class MOpenGLContext
{
public:
    MOpenGLContext() = delete;

    /**
     * Sets SDL's OpenGL attributes for the next window created with SDL_WINDOW_OPENGL: a
     * double-buffered compatibility-profile context of version 2.1 or later with 8-bit colour
     * channels. SDL's video subsystem must be initialised.
     */
    static void PrepareWindowAttributes();

    /**
     * Makes the shared context current on window, or on the context's own hidden window when
     * window is null (for work outside any window's frame), creating the context on first
     * use. Throws MException with SDL's message when no context can be created or made current.
     */
    static void MakeCurrent(SDL_Window* window);

    /** True while the shared context exists. */
    static bool Exists() noexcept;

    /**
     * Counts the contexts created in this process (1 for the first). Texture names belong to
     * the context that generated them; a name of an earlier context is never used or deleted
     * in a later one.
     */
    static unsigned GetGeneration() noexcept;

    /**
     * Deletes the shared context: makes it current on its own window, deletes the texture
     * names released so far (MDrawerOpenGL::ReleaseTextures), then deletes the context and
     * its window. Nothing when none exists.
     */
    static void Destroy();
};
