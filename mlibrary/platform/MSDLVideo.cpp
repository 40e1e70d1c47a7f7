#include "platform/MSDLVideo.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

namespace MSDLVideo
{
void Start()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
    {
        const char* display = std::getenv("DISPLAY");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, display && *display ? "x11" : "offscreen");
        // Ctrl+C and SIGTERM keep their default meaning: SDL would turn them into a quit event
        // that a silent run never reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Windows come and go as dialogs open and close; hiding the last one ends nothing.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // Pointer events of the first press on an inactive window are delivered like any other.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // A window surface is plain memory shown by the driver: no OpenGL renderer behind it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // SDL would grab and release the pointer around every press, which ends the grab that
        // an open popup holds; X11 keeps a pressed pointer with its window anyway.
        SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    }
    // A busy X server may refuse a connection for a moment (the listen queue is full): a
    // few attempts before giving up.
    for (int attempt = 1; SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0; ++attempt)
        if (attempt == 3)
            throw MException("", MStringT<60>::Format("Could not start the display: {0}").arg(MStringT<60>(SDL_GetError())), MException::CodeGeneral);
}

void Stop() noexcept
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool IsStarted() noexcept
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

bool IsOffscreen() noexcept
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") == 0;
}

bool HasSystemClipboard() noexcept
{
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL keeps a private text for drivers without a clipboard; that is no system clipboard.
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

double ReadScaleFactor() noexcept
{
    const char* text = std::getenv("KESTOWE_DPI");
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end && *end == 0 && value > 0 && value < 16 ? value : 1.0;
}
} // namespace MSDLVideo
