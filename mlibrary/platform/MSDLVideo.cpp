#include "platform/MSDLVideo.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"
#include "platform/MX11Support_p.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
/** The Starts not yet ended. */
int StartCount = 0;

/**
 * Initialises SDL's video and events on the driver given (none: the one already running). A
 * busy X server may refuse a connection for a moment (the listen queue is full): a few attempts
 * before giving up.
 */
bool Initialize(const char* driver)
{
    // Above the environment's SDL_VIDEODRIVER: the window system works with these two only.
    if (driver)
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    for (int attempt = 0; attempt < 3; ++attempt)
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0)
            return true;
    return false;
}

[[noreturn]] void ThrowStartFailure(const MStringT<60>& reason)
{
    throw MException("", MStringT<60>::Format("Could not start the display: {0}").arg(reason), MException::CodeGeneral);
}

/** Counts a Start that succeeded; the first on a display puts the X error handler in front of SDL's. */
void CountStart()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL's driver hands every X error on to the handler in place before it (in the end Xlib's
    // default one, which ends the process): an error about a window that closed a moment ago
    // reaches ours first.
    if (++StartCount == 1 && driver && std::strcmp(driver, "x11") == 0)
        MX11Support::InstallErrorHandler();
}
} // namespace

namespace MSDLVideo
{
void Start(Run run)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
    {
        if (!Initialize(nullptr))
            ThrowStartFailure(MStringT<60>(SDL_GetError()));
        CountStart();
        return;
    }
    // Ctrl+C and SIGTERM keep their default meaning: SDL would turn them into a quit event
    // that a silent run never reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Windows come and go as dialogs open and close; hiding the last one ends nothing.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Pointer events of the first press on an inactive window are delivered like any other.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A window surface is plain memory shown by the driver: no OpenGL renderer behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A pressed pointer stays with its window wherever it goes, and its release comes back there
    // even outside the window: without the capture SDL drops both. The capture ends the pointer
    // grab of an open popup; the window system takes the grab again after each release.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");

    const bool x11 = HasDisplay();
    // The driver hands errors on to the handler in place as it starts, and puts that one back
    // before it closes its display connections. Errors about windows that are gone may arrive
    // only then (a wake-up message that SDL sent on its second connection to a window destroyed
    // before the server read the message), and must not end the process either.
    if (x11)
        MX11Support::InstallErrorHandler();
    if (!Initialize(x11 ? "x11" : "offscreen"))
    {
        const MStringT<60> reason(SDL_GetError());
        // A stale DISPLAY (a session that has ended) must not stop a run that shows nothing.
        MX11Support::RemoveErrorHandler();
        if (!x11 || run == Run::Windowed || !Initialize("offscreen"))
            ThrowStartFailure(reason);
        std::fprintf(stderr, "The display could not be started (%s); the run goes on without one.\n", reason.GetSTDString().c_str());
        std::fflush(stderr);
    }
    CountStart();
}

void Stop() noexcept
{
    if (StartCount <= 0)
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    // Only now: SDL's display connections close as its video ends, and the errors still on the
    // way about windows that are gone arrive then.
    if (--StartCount == 0)
        MX11Support::RemoveErrorHandler();
}

bool HasDisplay() noexcept
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

bool IsStarted() noexcept
{
    return StartCount > 0;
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
