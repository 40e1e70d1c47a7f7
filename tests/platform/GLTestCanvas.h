#pragma once

#include "graphics/MBitmap.h"
#include "platform/MDrawerOpenGL.h"
#include "platform/MOpenGLContext.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

//==============================================================================
// A hidden SDL window with the shared OpenGL context current on it and an OpenGL drawer in
// a frame, for headless tests. Unless a test runs under a display on purpose, SDL's
// offscreen driver is used, where Mesa's llvmpipe renders.
//==============================================================================

namespace GLTest
{
/** Whether InitializeVideo holds its references on SDL's video and the OpenGL library. */
inline bool& VideoRunning()
{
    static bool running = false;
    return running;
}

/**
 * Initialises SDL's video for the canvases (the offscreen driver unless useDisplay) and keeps it
 * running, with the OpenGL library loaded, also while no window exists: unloading the library
 * would hide where its own allocations come from (see LeakSuppressions.cpp).
 */
inline void InitializeVideo(bool useDisplay = false)
{
    if (VideoRunning())
        return;
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, useDisplay ? "x11" : "offscreen", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("SDL_Init: ") + SDL_GetError());
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        throw std::runtime_error(std::string("SDL_GL_LoadLibrary: ") + SDL_GetError());
    VideoRunning() = true;
}

/** Drops the references of InitializeVideo (no canvas may exist); the next canvas takes them again. */
inline void EndVideo()
{
    if (!VideoRunning())
        return;
    SDL_GL_UnloadLibrary();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    VideoRunning() = false;
}

/** One window of width x height device pixels, the context current, the drawer in a frame. */
class Canvas
{
public:
    explicit Canvas(int width, int height, MVector2DT<double> scale = MVector2DT<double>(1.0, 1.0),
                    Uint32 extraFlags = SDL_WINDOW_HIDDEN)
    {
        InitializeVideo();
        MOpenGLContext::PrepareWindowAttributes();
        Window = SDL_CreateWindow("kestowe test", 0, 0, width, height, SDL_WINDOW_OPENGL | extraFlags);
        if (Window == nullptr)
            throw std::runtime_error(std::string("SDL_CreateWindow: ") + SDL_GetError());
        MOpenGLContext::MakeCurrent(Window);
        Drawer.AttachWindow(nullptr, nullptr);
        Drawer.StartPainting(MVector2DT<int>(static_cast<int>(width / scale.X), static_cast<int>(height / scale.Y)),
                             scale);
    }
    ~Canvas()
    {
        Drawer.FinishPainting();
        SDL_DestroyWindow(Window);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    /** Makes the shared context current on this canvas's window again (another canvas took it). */
    void MakeCurrent() { MOpenGLContext::MakeCurrent(Window); }

    /** The device pixels painted so far, top row first (this canvas current). */
    MBitmap Read()
    {
        MBitmap pixels;
        Drawer.ReadPixels(pixels);
        return pixels;
    }

    SDL_Window* Window = nullptr;
    MDrawerOpenGL Drawer;
};

/** The pixels of bitmap whose colour differs from background, as a count. */
inline int CountDiffering(const MBitmap& bitmap, MColor background)
{
    int count = 0;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            if (!(bitmap.Pixel(x, y) == background))
                ++count;
    return count;
}

/** The smallest rectangle holding every pixel that differs from background; empty when none does. */
inline MRectT<int> PaintedBounds(const MBitmap& bitmap, MColor background)
{
    MRectT<int> bounds(bitmap.GetWidth(), bitmap.GetHeight(), -1, -1);
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            if (!(bitmap.Pixel(x, y) == background))
            {
                bounds.Left = std::min(bounds.Left, x);
                bounds.Top = std::min(bounds.Top, y);
                bounds.Right = std::max(bounds.Right, x);
                bounds.Bottom = std::max(bounds.Bottom, y);
            }
    return bounds.IsEmpty() ? MRectT<int>(0, 0, -1, -1) : bounds;
}

inline MColor Opaque(MColor color)
{
    color.A = 255;
    return color;
}

/** The colour of pixel (x, y) as a window shows it (its alpha is not shown). */
inline MColor At(const MBitmap& bitmap, int x, int y)
{
    return Opaque(bitmap.Pixel(x, y));
}

/** A new frame's colour. */
inline constexpr MColor Black{0, 0, 0, 255};
inline constexpr MColor Red{255, 0, 0, 255};
}
