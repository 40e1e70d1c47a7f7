/*
 * Shows a plain window over an X connection of its own and answers each question with direct Xlib
 * requests. The constructor consumes events until the map notice; later presses stay queued until
 * a count drains them. The pointer loop runs on a second thread and connection, sharing with the
 * test's thread a stop flag under a mutex and an atomic held flag. LetGo ends that loop and has to
 * come before the window data is deleted.
 */
#include "MPressProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>

// Link stays null when no display could be opened, so methods test it before any request. Handle
// is valid on both connections, since window ids belong to the server.
struct MPressProbe::Connection
{
    Display* Link = nullptr;
    Window Handle = 0;
};

MPressProbe::MPressProbe(int x, int y, int width, int height) : Server(new Connection)
{
    Server->Link = XOpenDisplay(nullptr);
    if (!Server->Link)
        return;
    Display* display = Server->Link;
    const int screen = DefaultScreen(display);
    Server->Handle = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, BlackPixel(display, screen), WhitePixel(display, screen));
    // Placed where the test asks, also under a window manager that honours the program's position.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, Server->Handle, &hints);
    XStoreName(display, Server->Handle, "Kestowe press probe");
    // Selected before mapping, or the MapNotify awaited below could be missed.
    XSelectInput(display, Server->Handle, ButtonPressMask | StructureNotifyMask);
    XMapRaised(display, Server->Handle);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify)
            {
                Id = std::to_string(Server->Handle);
                return;
            }
        }
        // Reached only with Xlib's queue empty; the 100 ms limit lets the deadline be checked when
        // nothing arrives.
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        poll(&readable, 1, 100);
    }
}

MPressProbe::~MPressProbe()
{
    // First, because the loop's thread reads Server->Handle.
    LetGo();
    if (Server->Link)
        XCloseDisplay(Server->Link);
    delete Server;
}

void MPressProbe::ReadEvents()
{
    Display* display = Server->Link;
    if (!display)
        return;
    // A round trip first: every event the server sent before is then in the queue.
    XSync(display, False);
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ButtonPress)
            ++Presses;
    }
}

int MPressProbe::CountPresses()
{
    ReadEvents();
    return Presses;
}

bool MPressProbe::IsPointerGrabbedElsewhere()
{
    Display* display = Server->Link;
    if (!display)
        return false;
    // The probe's own loop counts as another client here, since its grab belongs to the other
    // connection.
    const int result = XGrabPointer(display, Server->Handle, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (result == GrabSuccess)
    {
        XUngrabPointer(display, CurrentTime);
        XSync(display, False);
    }
    // Other refusals, such as a window that is not viewable, give false.
    return result == AlreadyGrabbed || result == GrabFrozen;
}

bool MPressProbe::TakeTheKeyboard()
{
    Display* display = Server->Link;
    if (!display)
        return false;
    const int result = XGrabKeyboard(display, Server->Handle, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(display, False);
    return result == GrabSuccess;
}

void MPressProbe::GrabThePointerInALoop()
{
    // The thread stays joinable until LetGo joins it, so a second call changes nothing.
    if (!Server->Link || Grabber.joinable())
        return;
    GrabberStop = false;
    PointerHeld = false;
    Grabber = std::thread([this] { GrabInALoop(); });
}

void MPressProbe::GrabInALoop()
{
    // A connection of the thread's own: the test's thread goes on using the probe's.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    std::unique_lock<std::mutex> lock(GrabberLock);
    while (!GrabberStop)
    {
        if (!PointerHeld &&
            XGrabPointer(display, Server->Handle, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess)
            PointerHeld = true;
        // The wait releases the lock, which lets LetGo set the flag and cut the pause short.
        GrabberWake.wait_for(lock, std::chrono::milliseconds(5));
    }
    if (PointerHeld)
        XUngrabPointer(display, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    PointerHeld = false;
}

void MPressProbe::LetGo()
{
    if (Grabber.joinable())
    {
        {
            const std::lock_guard<std::mutex> lock(GrabberLock);
            GrabberStop = true;
        }
        GrabberWake.notify_all();
        // After the join the thread has given back its grab and closed its connection.
        Grabber.join();
    }
    if (Server->Link)
    {
        XUngrabKeyboard(Server->Link, CurrentTime);
        XSync(Server->Link, False);
    }
}
