#include "platform/MSDLVideo.h"

#include "kernel/MAccount.h"
#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "platform/MSDLFunctions_p.h"
#include "platform/MX11Support_p.h"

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
        MSDL::SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    // The display's credentials are read with the rights of the account their folder belongs to
    // (XAUTHORITY's; without it ~/.Xauthority, the home's), as every file the process reads.
    const char* authority = std::getenv("XAUTHORITY");
    const MActingAs acting(authority && authority[0] == '/'
                               ? MFileSystemRoot::GetAccountOf(MPathFormat<0>::ExtractPath(MFileSystemRoot::FromNative(authority)))
                               : MAccount::GetActing());
    for (int attempt = 0; attempt < 3; ++attempt)
        if (MSDL::InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0)
            return true;
    return false;
}

[[noreturn]] void ThrowStartFailure(const MStringT<60>& reason)
{
    throw MException("", MStringT<60>::Format("Could not start the display: {0}").arg(reason), MException::CodeGeneral);
}

/**
 * Counts a Start that succeeded; the first on a display puts the X error handler in front of
 * SDL's. The window system's drops and the display's own events (windows destroyed by another
 * client, where presses went while a popup chain is open) are delivered from then on.
 */
void CountStart()
{
    const char* driver = MSDL::GetCurrentVideoDriver();
    // SDL's driver hands every X error on to the handler in place before it (in the end Xlib's
    // default one, which ends the process): an error about a window that closed a moment ago
    // reaches ours first.
    if (++StartCount == 1 && driver && std::strcmp(driver, "x11") == 0)
        MX11Support::InstallErrorHandler();
    for (const Uint32 type : {SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPBEGIN, SDL_DROPCOMPLETE, SDL_SYSWMEVENT})
        MSDL::EventState(type, SDL_ENABLE);
}

/**
 * Silent runs' Starts made before SDL was loaded: each is made at SDL's first call
 * (StartWhenLoaded), and until then needs nothing of SDL, not even to end.
 */
int WaitingStarts = 0;

void Begin(MSDLVideo::Run run);

void StartWhenLoaded()
{
    for (; WaitingStarts > 0; --WaitingStarts)
        Begin(MSDLVideo::Run::Silent);
}

/**
 * Makes the Starts that wait for SDL, for a question about the running display: true when SDL
 * runs as every Start asked. A failure is left to the next call of SDL, which can say why.
 */
bool Settle() noexcept
{
    try
    {
        if (WaitingStarts > 0)
            MSDL::Load();
    }
    catch (...)
    {
        return false;
    }
    return WaitingStarts == 0 && MSDL::IsLoaded();
}

void Begin(MSDLVideo::Run run)
{
    if (MSDL::WasInit(SDL_INIT_VIDEO) != 0)
    {
        if (!Initialize(nullptr))
            ThrowStartFailure(MStringT<60>(MSDL::GetError()));
        CountStart();
        return;
    }
    // Ctrl+C and SIGTERM keep their default meaning: SDL would turn them into a quit event
    // that a silent run never reads.
    MSDL::SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Windows come and go as dialogs open and close; hiding the last one ends nothing.
    MSDL::SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Pointer events of the first press on an inactive window are delivered like any other.
    MSDL::SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A window surface is plain memory shown by the driver: no OpenGL renderer behind it.
    MSDL::SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A pressed pointer stays with its window wherever it goes, and its release comes back there
    // even outside the window: without the capture SDL drops both. The capture ends the pointer
    // grab of an open popup; the window system takes the grab again after each release.
    MSDL::SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");

    const bool x11 = MSDLVideo::HasDisplay();
    // The driver hands errors on to the handler in place as it starts, and puts that one back
    // before it closes its display connections. Errors about windows that are gone may arrive
    // only then (a wake-up message that SDL sent on its second connection to a window destroyed
    // before the server read the message), and must not end the process either.
    if (x11)
        MX11Support::InstallErrorHandler();
    if (!Initialize(x11 ? "x11" : "offscreen"))
    {
        const MStringT<60> reason(MSDL::GetError());
        // A stale DISPLAY (a session that has ended) must not stop a run that shows nothing.
        MX11Support::RemoveErrorHandler();
        if (!x11 || run == MSDLVideo::Run::Windowed || !Initialize("offscreen"))
            ThrowStartFailure(reason);
        std::fprintf(stderr, "The display could not be started (%s); the run goes on without one.\n", reason.GetSTDString().c_str());
        std::fflush(stderr);
    }
    CountStart();
}
} // namespace

namespace MSDLVideo
{
void Start(Run run)
{
    // A run that shows no window makes nothing that needs the display before its first call of
    // SDL: until then SDL is not even loaded (a run that prints its usage never loads it).
    if (run == Run::Silent && !MSDL::IsLoaded())
    {
        ++WaitingStarts;
        MSDL::WhenLoaded(&StartWhenLoaded);
        return;
    }
    Begin(run);
}

void Stop() noexcept
{
    if (WaitingStarts > 0)
    {
        --WaitingStarts;
        return;
    }
    if (StartCount <= 0)
        return;
    MSDL::QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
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
    return StartCount > 0 || WaitingStarts > 0;
}

bool IsOffscreen() noexcept
{
    if (!Settle())
        return false;
    const char* driver = MSDL::GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") == 0;
}

bool HasSystemClipboard() noexcept
{
    if (!Settle())
        return false;
    const char* driver = MSDL::GetCurrentVideoDriver();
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
