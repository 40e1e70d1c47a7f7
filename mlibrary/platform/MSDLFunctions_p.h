/*
 * Turns one list of SDL names into typed function pointers in namespace MSDL, through which the
 * platform code calls SDL. MSDLFunctions.cpp hands the same list to the macro that defines the
 * pointers and ties them to the library file. Load opens the library, then sets the loaded flag
 * and takes the stored action out of its single slot before running it; the action can therefore
 * call SDL without starting itself again. WhenLoaded has to come before the library is opened,
 * because an action stored later finds the flag already set and is not run. If opening throws, the
 * flag stays false and the action stays stored.
 */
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

// Every function called (kernel/MSharedLibrary.h).
#define KESTOWE_SDL_FUNCTIONS(X)                                                                                                            \
    X(SDL_, CreateColorCursor)                                                                                                              \
    X(SDL_, CreateRGBSurfaceWithFormat)                                                                                                     \
    X(SDL_, CreateRGBSurfaceWithFormatFrom)                                                                                                 \
    X(SDL_, CreateSystemCursor)                                                                                                             \
    X(SDL_, CreateWindow)                                                                                                                   \
    X(SDL_, DestroyWindow)                                                                                                                  \
    X(SDL_, EventState)                                                                                                                     \
    X(SDL_, FlushEvent)                                                                                                                     \
    X(SDL_, FreeCursor)                                                                                                                     \
    X(SDL_, FreeSurface)                                                                                                                    \
    X(SDL_, GL_CreateContext)                                                                                                               \
    X(SDL_, GL_DeleteContext)                                                                                                               \
    X(SDL_, GL_GetDrawableSize)                                                                                                             \
    X(SDL_, GL_GetProcAddress)                                                                                                              \
    X(SDL_, GL_MakeCurrent)                                                                                                                 \
    X(SDL_, GL_SetAttribute)                                                                                                                \
    X(SDL_, GL_SwapWindow)                                                                                                                  \
    X(SDL_, GetClipboardText)                                                                                                               \
    X(SDL_, GetCurrentVideoDriver)                                                                                                          \
    X(SDL_, GetDisplayBounds)                                                                                                               \
    X(SDL_, GetDisplayUsableBounds)                                                                                                         \
    X(SDL_, GetError)                                                                                                                       \
    X(SDL_, GetGlobalMouseState)                                                                                                            \
    X(SDL_, GetKeyboardFocus)                                                                                                               \
    X(SDL_, GetModState)                                                                                                                    \
    X(SDL_, GetMouseState)                                                                                                                  \
    X(SDL_, GetNumVideoDisplays)                                                                                                            \
    X(SDL_, GetWindowData)                                                                                                                  \
    X(SDL_, GetWindowDisplayIndex)                                                                                                          \
    X(SDL_, GetWindowFlags)                                                                                                                 \
    X(SDL_, GetWindowFromID)                                                                                                                \
    X(SDL_, GetWindowID)                                                                                                                    \
    X(SDL_, GetWindowPosition)                                                                                                              \
    X(SDL_, GetWindowSize)                                                                                                                  \
    X(SDL_, GetWindowSurface)                                                                                                               \
    X(SDL_, GetWindowTitle)                                                                                                                 \
    X(SDL_, GetWindowWMInfo)                                                                                                                \
    X(SDL_, HideWindow)                                                                                                                     \
    X(SDL_, InitSubSystem)                                                                                                                  \
    X(SDL_, MinimizeWindow)                                                                                                                 \
    X(SDL_, PeepEvents)                                                                                                                     \
    X(SDL_, PumpEvents)                                                                                                                     \
    X(SDL_, PushEvent)                                                                                                                      \
    X(SDL_, QuitSubSystem)                                                                                                                  \
    X(SDL_, RaiseWindow)                                                                                                                    \
    X(SDL_, RestoreWindow)                                                                                                                  \
    X(SDL_, SetClipboardText)                                                                                                               \
    X(SDL_, SetCursor)                                                                                                                      \
    X(SDL_, SetHint)                                                                                                                        \
    X(SDL_, SetHintWithPriority)                                                                                                            \
    X(SDL_, SetSurfaceBlendMode)                                                                                                            \
    X(SDL_, SetWindowData)                                                                                                                  \
    X(SDL_, SetWindowInputFocus)                                                                                                            \
    X(SDL_, SetWindowModalFor)                                                                                                              \
    X(SDL_, SetWindowPosition)                                                                                                              \
    X(SDL_, SetWindowSize)                                                                                                                  \
    X(SDL_, SetWindowTitle)                                                                                                                 \
    X(SDL_, ShowCursor)                                                                                                                     \
    X(SDL_, ShowSimpleMessageBox)                                                                                                           \
    X(SDL_, ShowWindow)                                                                                                                     \
    X(SDL_, SoftStretchLinear)                                                                                                              \
    X(SDL_, UpdateWindowSurfaceRects)                                                                                                       \
    X(SDL_, UpperBlit)                                                                                                                      \
    X(SDL_, UpperBlitScaled)                                                                                                                \
    X(SDL_, WaitEventTimeout)                                                                                                               \
    X(SDL_, WarpMouseGlobal)                                                                                                                \
    X(SDL_, WasInit)                                                                                                                        \
    X(SDL_, free)                                                                                                                           \
    X(SDL_, strdup)                                                                                                                         \
    X(SDL_, strlcpy)

/**
 * The process's SDL entry points: MSDL::CreateWindow is SDL_CreateWindow. The first call of any
 * of them opens the library (Load) and goes on to the function. GUI thread only.
 */
namespace MSDL
{
// Each entry becomes one constant pointer: X(SDL_, GetWindowID) gives "extern const
// decltype(&::SDL_GetWindowID) GetWindowID;". The operand of decltype is not evaluated, so SDL's
// prototype supplies the exact type without making the program refer to the SDL symbol, which
// would require linking the library. The leading :: makes the lookup start in the global
// namespace, where SDL declares its functions, and not among the MSDL names being declared. The
// extern is needed because a const object at namespace scope otherwise has internal linkage and
// would need an initializer in every source that includes this header. Callers use the pointer
// with ordinary call syntax and cannot reassign it.
#define KESTOWE_SDL_DECLARE(prefix, name) extern const decltype(&::prefix##name) name;
// To call another SDL function, add its name to the list: this expansion declares it, and the one
// in MSDLFunctions.cpp covers its definition. A name that SDL's headers do not declare stops the
// build here, in decltype. Where SDL offers a macro over a function, the list has the function:
// UpperBlit stands behind SDL_BlitSurface, and UpperBlitScaled behind SDL_BlitScaled. Short names
// such as free, strdup and strlcpy match those of the C library, so callers write the MSDL::
// qualifier; memory that SDL allocated, such as the result of GetClipboardText, goes back through
// MSDL::free and not the C library's free.
KESTOWE_SDL_FUNCTIONS(KESTOWE_SDL_DECLARE)
#undef KESTOWE_SDL_DECLARE

/**
 * Opens the library, once; throws MException naming the library and the loader's reason, and
 * the next call tries again (each function is found at its own first call). Once the library is
 * open, runs the action that WhenLoaded left, which may throw as well (it is not run again).
 */
void Load();

/** True once Load has opened the library. */
bool IsLoaded() noexcept;

/** Has Load run `action` once it has opened the library (the last action given; null: none). */
void WhenLoaded(void (*action)()) noexcept;
} // namespace MSDL
