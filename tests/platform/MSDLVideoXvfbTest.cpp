// SDL's video on a real X server (Xvfb): requests about a window that has been destroyed fail on
// the server, and the process writes the error to its standard error stream and goes on, where
// Xlib's default handler (the end of SDL's chain) would end it, up to the close of SDL's display
// connections; every other X error still reaches the handler that was in place before SDL
// started. Each request's error is waited for with XSync, a wait of SDL's by reading the state of
// the waiting thread; nothing sleeps.

#include "../common/MCloseRequest.h"
#include "../common/MDisplayCommands.h"
#include "platform/MSDLVideo.h"
#include "platform/MX11Support_p.h"

#include <gtest/gtest.h>
// After googletest: Xlib's macros (None, Bool) would change its declarations.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
// The graphics context's server id, to free one the server never made; after the standard
// library, whose names its min and max macros would take.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace
{
/** An X window that existed and has been destroyed through SDL, and the connection SDL used for it. */
struct GoneWindow
{
    Display* Connection = nullptr;
    Window Handle = 0;
};

/** Creates a hidden SDL window, notes its X window and destroys it; SDL's video must run on x11. */
GoneWindow MakeGoneWindow()
{
    SDL_Window* window = SDL_CreateWindow("Kestowe gone window", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    if (!window)
        return {};
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    GoneWindow gone;
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        gone = {info.info.x11.display, info.info.x11.window};
    SDL_DestroyWindow(window);
    return gone;
}

/** Requests about the gone window that fail with BadWindow and BadDrawable, their errors waited for. */
void RequestAboutGoneWindow(const GoneWindow& gone)
{
    XMapWindow(gone.Connection, gone.Handle);
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(gone.Connection, gone.Handle, &root, &x, &y, &width, &height, &border, &depth);
    XSync(gone.Connection, False);
}

/** The X window of an SDL window on x11; 0 for none. */
Window X11Handle(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 ? info.info.x11.window : 0;
}

/** Asks the window to close as a window manager does, over a connection of its own. */
void SendDeleteWindow(Window window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    SendCloseRequest(display, window);
    XCloseDisplay(display);
}

/** The timeout (ms) with which SDL's event wait below polls the display; no other poll waits as long. */
constexpr int EventWaitMilliseconds = 3600 * 1000;

/**
 * True while the thread sleeps in poll() with a timeout of SDL's event wait below: SDL waits
 * for the display then, and has named the window its wake-up message goes to.
 */
bool IsInEventWait(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number, descriptors, count, timeout;
    if (!(file >> number >> descriptors >> count >> timeout) || number != std::to_string(SYS_poll))
        return false;
    const long milliseconds = std::stol(timeout, nullptr, 16);
    return milliseconds > EventWaitMilliseconds / 2 && milliseconds <= EventWaitMilliseconds;
}

std::vector<int> RecordedErrors;

int RecordError(Display*, XErrorEvent* error)
{
    RecordedErrors.push_back(error->error_code);
    return 0;
}

class MSDLVideoXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};
} // namespace

TEST_F(MSDLVideoXvfb, AnErrorAboutADestroyedWindowIsLoggedAndTheProcessGoesOn)
{
    // Xlib's default handler is in place before SDL starts, as in the program: it would print the
    // error and end the process with status 1.
    EXPECT_EXIT(
        {
            MSDLVideo::Start();
            const GoneWindow gone = MakeGoneWindow();
            if (!gone.Connection)
                std::_Exit(3);
            RequestAboutGoneWindow(gone);
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "X error ignored: BadWindow for the window 0x[0-9a-f]+, which no longer exists \\(request 8\\.0\\)\\.\n"
        "X error ignored: BadDrawable for the window 0x[0-9a-f]+, which no longer exists \\(request 14\\.0\\)\\.");
}

TEST_F(MSDLVideoXvfb, OtherErrorsReachTheHandlerInPlaceBeforeAndStopPutsItBack)
{
    const XErrorHandler original = XSetErrorHandler(RecordError);
    MSDLVideo::Start();
    ASSERT_FALSE(MSDLVideo::IsOffscreen());
    const GoneWindow gone = MakeGoneWindow();
    ASSERT_NE(gone.Connection, nullptr);

    ::testing::internal::CaptureStderr();
    RequestAboutGoneWindow(gone);
    // No atom has this number: BadAtom, an error the handler does not expect.
    char* name = XGetAtomName(gone.Connection, static_cast<Atom>(0x1FFFFFFF));
    XSync(gone.Connection, False);
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(RecordedErrors, std::vector<int>{BadAtom});
    EXPECT_NE(log.find("X error ignored: BadWindow"), std::string::npos) << log;
    MSDLVideo::Stop();
    EXPECT_EQ(XSetErrorHandler(original), &RecordError) << "the handler in place before SDL started is back";
}

TEST_F(MSDLVideoXvfb, AWakeUpMessageToAWindowThatIsGoneDoesNotEndTheProcessAsTheDisplayCloses)
{
    // SDL wakes its waiting event loop with a message sent on a second display connection to the
    // newest window; another client destroyed that window's X window meanwhile. The message's
    // BadWindow is read only as SDL closes that connection at the end of its video.
    EXPECT_EXIT(
        {
            MSDLVideo::Start();
            SDL_Window* window = SDL_CreateWindow("Kestowe window", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
            SDL_Window* newest = SDL_CreateWindow("Kestowe newest window", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
            const Window handle = X11Handle(window);
            if (!handle || !X11Handle(newest))
                std::_Exit(3);
            Display* other = XOpenDisplay(nullptr);
            if (!other)
                std::_Exit(4);
            XDestroyWindow(other, X11Handle(newest));
            XSync(other, False);
            XCloseDisplay(other);

            // The close request comes while the loop waits: SDL queues its event and wakes itself.
            const pid_t loop = static_cast<pid_t>(::syscall(SYS_gettid));
            std::atomic<bool> closed{false};
            std::thread requester([&] {
                while (!closed && !IsInEventWait(loop))
                    std::this_thread::yield();
                if (!closed)
                    SendDeleteWindow(handle);
            });
            SDL_Event event;
            while (!closed && SDL_WaitEventTimeout(&event, EventWaitMilliseconds))
                closed = event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE;
            closed = true;
            requester.join();
            // SDL's own requests about the gone window fail now, while the loop runs.
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            SDL_GetWindowWMInfo(window, &info);
            SDL_DestroyWindow(newest);
            SDL_DestroyWindow(window);
            XSync(info.info.x11.display, False);
            MSDLVideo::Stop();
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "X error ignored: BadWindow for the window 0x[0-9a-f]+, which no longer exists \\(request 25\\.0\\)\\.");
}

TEST_F(MSDLVideoXvfb, AGraphicsContextAskedForOnAWatchedWindowAnotherClientDestroyedIsFreedAndTheProcessGoesOn)
{
    // OpenGL's software driver asks for graphics contexts on the window as it binds it, and frees
    // them as it lets it go; another client destroyed the window in between. The server made no
    // context, so the free fails too. A free of a context that no failed request explains still
    // reaches the handler in place before (Xlib's default one ends the process with status 1).
    EXPECT_EXIT(
        {
            MSDLVideo::Start();
            SDL_Window* window = SDL_CreateWindow("Kestowe window", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
                std::_Exit(3);
            MX11Support::WatchWindow(window);
            Display* other = XOpenDisplay(nullptr);
            if (!other)
                std::_Exit(4);
            XDestroyWindow(other, info.info.x11.window);
            XSync(other, False);
            XCloseDisplay(other);

            Display* display = info.info.x11.display;
            GC first = XCreateGC(display, info.info.x11.window, 0, nullptr);
            GC second = XCreateGC(display, info.info.x11.window, 0, nullptr);
            XSync(display, False);
            const GContext neverMade = XGContextFromGC(first);
            XFreeGC(display, first);
            XFreeGC(display, second);
            XSync(display, False);
            std::fprintf(stderr, "both freed\n");
            GC unexplained = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
            XFreeGC(display, unexplained);
            XSync(display, False);
            // A third free of a context the server never made, with no failed request before it.
            GC again = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
            XSync(display, False);
            again->gid = neverMade;
            XFreeGC(display, again);
            XSync(display, False);
            std::fprintf(stderr, "not reached\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "^both freed\nX Error of failed request:  BadGC");
}
