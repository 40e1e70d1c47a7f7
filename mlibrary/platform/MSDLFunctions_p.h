#pragma once

#include <SDL2/SDL.h>

//==============================================================================
// The SDL functions that the window system calls. The program does not link SDL: the library is
// opened at the first call of any of them, so that a run that never uses the window system (one
// that prints its usage) loads neither SDL nor the fifty libraries SDL is linked with.
//==============================================================================

// Declared in SDL_syswm.h, which brings Xlib's macros along: only the X11 support includes it.
struct SDL_SysWMinfo;
extern "C" SDL_bool SDLCALL SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info);

// Every function called, by its name without the leading "SDL_".
#define KESTOWE_SDL_FUNCTIONS(X)                                                                                                            \
    X(CreateColorCursor)                                                                                                                    \
    X(CreateRGBSurfaceWithFormat)                                                                                                           \
    X(CreateRGBSurfaceWithFormatFrom)                                                                                                       \
    X(CreateSystemCursor)                                                                                                                   \
    X(CreateWindow)                                                                                                                         \
    X(DestroyWindow)                                                                                                                        \
    X(EventState)                                                                                                                           \
    X(FlushEvent)                                                                                                                           \
    X(FreeCursor)                                                                                                                           \
    X(FreeSurface)                                                                                                                          \
    X(GL_CreateContext)                                                                                                                     \
    X(GL_DeleteContext)                                                                                                                     \
    X(GL_GetDrawableSize)                                                                                                                   \
    X(GL_GetProcAddress)                                                                                                                    \
    X(GL_MakeCurrent)                                                                                                                       \
    X(GL_SetAttribute)                                                                                                                      \
    X(GL_SwapWindow)                                                                                                                        \
    X(GetClipboardText)                                                                                                                     \
    X(GetCurrentVideoDriver)                                                                                                                \
    X(GetDisplayBounds)                                                                                                                     \
    X(GetDisplayUsableBounds)                                                                                                               \
    X(GetError)                                                                                                                             \
    X(GetGlobalMouseState)                                                                                                                  \
    X(GetKeyboardFocus)                                                                                                                     \
    X(GetModState)                                                                                                                          \
    X(GetMouseState)                                                                                                                        \
    X(GetNumVideoDisplays)                                                                                                                  \
    X(GetWindowData)                                                                                                                        \
    X(GetWindowDisplayIndex)                                                                                                                \
    X(GetWindowFlags)                                                                                                                       \
    X(GetWindowFromID)                                                                                                                      \
    X(GetWindowID)                                                                                                                          \
    X(GetWindowPosition)                                                                                                                    \
    X(GetWindowSize)                                                                                                                        \
    X(GetWindowSurface)                                                                                                                     \
    X(GetWindowTitle)                                                                                                                       \
    X(GetWindowWMInfo)                                                                                                                      \
    X(HideWindow)                                                                                                                           \
    X(InitSubSystem)                                                                                                                        \
    X(MinimizeWindow)                                                                                                                       \
    X(PeepEvents)                                                                                                                           \
    X(PumpEvents)                                                                                                                           \
    X(PushEvent)                                                                                                                            \
    X(QuitSubSystem)                                                                                                                        \
    X(RaiseWindow)                                                                                                                          \
    X(RestoreWindow)                                                                                                                        \
    X(SetClipboardText)                                                                                                                     \
    X(SetCursor)                                                                                                                            \
    X(SetHint)                                                                                                                              \
    X(SetHintWithPriority)                                                                                                                  \
    X(SetSurfaceBlendMode)                                                                                                                  \
    X(SetWindowData)                                                                                                                        \
    X(SetWindowInputFocus)                                                                                                                  \
    X(SetWindowModalFor)                                                                                                                    \
    X(SetWindowPosition)                                                                                                                    \
    X(SetWindowSize)                                                                                                                        \
    X(SetWindowTitle)                                                                                                                       \
    X(ShowCursor)                                                                                                                           \
    X(ShowSimpleMessageBox)                                                                                                                 \
    X(ShowWindow)                                                                                                                           \
    X(SoftStretchLinear)                                                                                                                    \
    X(UpdateWindowSurfaceRects)                                                                                                             \
    X(UpperBlit)                                                                                                                            \
    X(UpperBlitScaled)                                                                                                                      \
    X(WaitEventTimeout)                                                                                                                     \
    X(WarpMouseGlobal)                                                                                                                      \
    X(WasInit)                                                                                                                              \
    X(free)                                                                                                                                 \
    X(strdup)                                                                                                                               \
    X(strlcpy)

/**
 * The process's SDL entry points: MSDL::CreateWindow is SDL_CreateWindow. The first call of any
 * of them opens the library (Load) and goes on to the function. GUI thread only.
 */
namespace MSDL
{
#define KESTOWE_SDL_DECLARE(name) extern decltype(&::SDL_##name) name;
KESTOWE_SDL_FUNCTIONS(KESTOWE_SDL_DECLARE)
#undef KESTOWE_SDL_DECLARE

/**
 * Opens the library and looks every function up, once; throws MException naming the library or
 * the function that is missing, and the next call tries again. Once the library is open, runs
 * the action that WhenLoaded left, which may throw as well.
 */
void Load();

/** True once Load has opened the library. */
bool IsLoaded() noexcept;

/** Has Load run `action` once it has opened the library (the last action given; null: none). */
void WhenLoaded(void (*action)()) noexcept;
} // namespace MSDL
