#include "platform/MX11Support_p.h"

#include "kernel/MSharedLibrary.h"
#include "platform/MSDLFunctions_p.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XI2.h>
// After Xproto.h, whose types it uses.
#include <GL/glxproto.h>
// The display's output buffer, where KeepPointerGrab finds the request just made; its min and max
// macros would take the standard library's names.
#include <X11/Xlibint.h>
#undef min
#undef max

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

//==============================================================================
// The Xlib functions called here. The program does not link Xlib: SDL's x11 driver has it open
// for every window these functions are given, and they open it at their first call as MSDL's
// entry points open SDL.
//==============================================================================

#define KESTOWE_XLIB_FUNCTIONS(ENTRY)                                                                                                       \
    ENTRY(X, AllocColor)                                                                                                                    \
    ENTRY(X, EventsQueued)                                                                                                                  \
    ENTRY(X, Flush)                                                                                                                         \
    ENTRY(X, Free)                                                                                                                          \
    ENTRY(X, GetInputFocus)                                                                                                                 \
    ENTRY(X, GetWindowAttributes)                                                                                                           \
    ENTRY(X, GetWindowProperty)                                                                                                             \
    ENTRY(X, GrabPointer)                                                                                                                   \
    ENTRY(X, InternAtom)                                                                                                                    \
    ENTRY(X, PutBackEvent)                                                                                                                  \
    ENTRY(X, QueryExtension)                                                                                                                \
    ENTRY(X, QueryPointer)                                                                                                                  \
    ENTRY(X, QueryTree)                                                                                                                     \
    ENTRY(X, RaiseWindow)                                                                                                                   \
    ENTRY(X, ReparentWindow)                                                                                                                \
    ENTRY(X, SendEvent)                                                                                                                     \
    ENTRY(X, SetAfterFunction)                                                                                                              \
    ENTRY(X, SetErrorHandler)                                                                                                               \
    ENTRY(X, SetWindowBackground)                                                                                                           \
    ENTRY(X, Sync)                                                                                                                          \
    ENTRY(X, TranslateCoordinates)                                                                                                          \
    ENTRY(X, UngrabPointer)

/** The Xlib entry points: MXlib::GrabPointer is XGrabPointer. */
namespace MXlib
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_XLIB_FUNCTIONS, KESTOWE_SONAME_X11)
} // namespace MXlib

namespace MX11Support
{
namespace
{
struct X11Window
{
    Display* Connection = nullptr;
    Window Handle = 0;
};

X11Window GetX11(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !MSDL::GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return {};
    return {info.info.x11.display, info.info.x11.window};
}

/** True when the root window lists the atom among the window manager's supported hints. */
bool IsSupported(Display* connection, const char* name)
{
    const Atom supported = MXlib::InternAtom(connection, "_NET_SUPPORTED", True);
    const Atom wanted = MXlib::InternAtom(connection, name, True);
    if (supported == None || wanted == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (MXlib::GetWindowProperty(connection, DefaultRootWindow(connection), supported, 0, 4096, False, XA_ATOM, &type, &format,
                                 &count, &after, &data) != Success || !data)
        return false;
    bool found = false;
    if (format == 32)
    {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == wanted;
    }
    MXlib::Free(data);
    return found;
}

/** The handler that was in place when ours was first put in place. */
std::atomic<XErrorHandler> PreviousErrorHandler{nullptr};
/** Ours is in place (InstallErrorHandler called since the last RemoveErrorHandler). GUI thread. */
bool ErrorHandlerInstalled = false;

/** The program's own X windows (WatchWindow); the lock is never held across an Xlib call. */
std::mutex WatchedLock;
std::vector<XID> Watched;
/** The first error number of the GLX extension on the program's display; 0 while unknown. */
std::atomic<int> GLXErrorBase{0};
/** The connection and serial of the last request about a watched window that failed. */
std::atomic<Display*> LastWatchedDisplay{nullptr};
std::atomic<unsigned long> LastWatchedSerial{0};
/**
 * Graphics contexts that OpenGL asked for on a watched window already gone: the server made none,
 * so freeing each of them later fails too, and that failure is the end of it.
 */
std::atomic<int> GCsNeverMade{0};

/** The display whose pointer grab KeepPointerGrab keeps; null while none is kept. GUI thread. */
Display* KeptDisplay = nullptr;
/** The after function that was in place when KeepGrabAfterRequest took its place. */
int (*PreviousAfterFunction)(Display*) = nullptr;
/** Set while the program itself asks to end the grab: that request goes to the server as it is. */
bool OwnUngrab = false;

/**
 * Xlib's after function of the kept display: it runs after each request is put in the output
 * buffer, before anything sends it. A request of SDL's to end the pointer grab (SDL makes them as
 * the pointer crosses into its windows, the focus moves and a pressed button comes up) becomes a
 * NoOperation of the same length there, which the protocol allows any length and which has no
 * reply: the server keeps the grab, and no other client can take the pointer in between.
 */
int KeepGrabAfterRequest(Display* display)
{
    if (display == KeptDisplay && !OwnUngrab)
    {
        char* const last = display->last_req;
        // After a flush last_req names a dummy request outside the buffer: nothing waits there.
        if (last >= display->buffer && last + sz_xResourceReq <= display->bufptr)
        {
            auto* request = reinterpret_cast<xReq*>(last);
            if (request->reqType == X_UngrabPointer && request->length == sz_xResourceReq / 4)
                request->reqType = X_NoOperation;
        }
    }
    return PreviousAfterFunction ? PreviousAfterFunction(display) : 0;
}

/** Ends the pointer grab of the display, also while KeepPointerGrab keeps it. */
void SendUngrab(Display* display)
{
    OwnUngrab = true;
    MXlib::UngrabPointer(display, CurrentTime);
    OwnUngrab = false;
}

bool IsWatched(XID window)
{
    const std::lock_guard<std::mutex> lock(WatchedLock);
    return std::find(Watched.begin(), Watched.end(), window) != Watched.end();
}

/** Xlib calls it on the thread whose request failed; it must send no request itself. */
int HandleError(Display* display, XErrorEvent* error)
{
    const int glx = GLXErrorBase.load();
    const bool glxDrawable = glx > 0 && (error->error_code == glx + GLXBadDrawable || error->error_code == glx + GLXBadWindow);
    // One of the program's own windows that another client destroyed (OpenGL may still have
    // drawn into it): the window system says so once, when the window's DestroyNotify arrives.
    if ((error->error_code == BadWindow || error->error_code == BadDrawable || glxDrawable) && IsWatched(error->resourceid))
    {
        LastWatchedDisplay = display;
        LastWatchedSerial = error->serial;
        if (error->request_code == X_CreateGC)
            ++GCsNeverMade;
        return 0;
    }
    if (error->error_code == BadGC && error->request_code == X_FreeGC)
    {
        int pending = GCsNeverMade.load();
        while (pending > 0 && !GCsNeverMade.compare_exchange_weak(pending, pending - 1))
        {
        }
        if (pending > 0)
            return 0;
    }
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
    {
        // SDL translates a window's position from the parent that its request just before read
        // (XQueryTree); when that failed about such a window, the parent it names is no window.
        if (error->request_code == X_TranslateCoords && LastWatchedDisplay.load() == display &&
            error->serial == LastWatchedSerial.load() + 1)
            return 0;
        std::fprintf(stderr, "X error ignored: %s for the window 0x%lx, which no longer exists (request %d.%d).\n",
                     error->error_code == BadWindow ? "BadWindow" : "BadDrawable", error->resourceid,
                     static_cast<int>(error->request_code), static_cast<int>(error->minor_code));
        return 0;
    }
    const XErrorHandler previous = PreviousErrorHandler.load();
    return previous ? previous(display, error) : 0;
}
} // namespace

unsigned long GetWindowId(SDL_Window* window)
{
    return GetX11(window).Handle;
}

Wait WaitForEvents(SDL_Window* anyWindow, int other, int milliseconds)
{
    const X11Window x11 = GetX11(anyWindow);
    if (!x11.Connection)
        return Wait::NoDisplay;
    // Events read already (with the reply of an earlier request) wait in Xlib's queue, not on
    // the connection.
    if (MXlib::EventsQueued(x11.Connection, QueuedAfterFlush) > 0)
        return Wait::Events;
    pollfd readable[2] = {{ConnectionNumber(x11.Connection), POLLIN, 0}, {other, POLLIN, 0}};
    if (poll(readable, 2, std::max(milliseconds, 0)) > 0 && (readable[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        return Wait::Events;
    return Wait::Other;
}

bool ReadDestroyedWindow(const void* systemMessage, unsigned long& window)
{
    const auto* message = static_cast<const SDL_SysWMmsg*>(systemMessage);
    if (!message || message->subsystem != SDL_SYSWM_X11 || message->msg.x11.event.type != DestroyNotify)
        return false;
    window = message->msg.x11.event.xdestroywindow.window;
    return true;
}

Grab GrabPointer(SDL_Window* anyWindow, SDL_Window* window)
{
    const X11Window x11 = GetX11(anyWindow);
    if (!x11.Connection)
        return Grab::Refused;
    const Window target = window ? GetX11(window).Handle : DefaultRootWindow(x11.Connection);
    const unsigned int events = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    const int result = MXlib::GrabPointer(x11.Connection, target, True, events, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    MXlib::Flush(x11.Connection);
    if (result == GrabSuccess)
        return Grab::Held;
    return result == AlreadyGrabbed || result == GrabFrozen ? Grab::Taken : Grab::Refused;
}

void KeepPointerGrab(SDL_Window* anyWindow, bool keep)
{
    const X11Window x11 = GetX11(anyWindow);
    if (!x11.Connection)
        return;
    if (!keep)
    {
        if (KeptDisplay != x11.Connection)
            return;
        KeptDisplay = nullptr;
        // An after function put in front of ours since stays, and goes on calling ours.
        const auto current = MXlib::SetAfterFunction(x11.Connection, PreviousAfterFunction);
        if (current != KeepGrabAfterRequest)
            MXlib::SetAfterFunction(x11.Connection, current);
        return;
    }
    // Put in place at every call: a display opened since at the address of a closed one has
    // another after function, or none.
    const auto previous = MXlib::SetAfterFunction(x11.Connection, KeepGrabAfterRequest);
    if (previous != KeepGrabAfterRequest)
        PreviousAfterFunction = previous;
    KeptDisplay = x11.Connection;
}

bool IsFocusTakenByGrab(const void* systemMessage)
{
    const auto* message = static_cast<const SDL_SysWMmsg*>(systemMessage);
    if (!message || message->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& event = message->msg.x11.event;
    return event.type == FocusOut && event.xfocus.mode == NotifyGrab;
}

bool PutBackRelease(SDL_Window* window, int sdlButton)
{
    const X11Window x11 = GetX11(window);
    if (!x11.Connection || sdlButton < SDL_BUTTON_LEFT || sdlButton > SDL_BUTTON_X2)
        return false;
    // X numbers the side buttons after the four wheel directions.
    const unsigned int button = sdlButton <= SDL_BUTTON_RIGHT ? static_cast<unsigned int>(sdlButton) : static_cast<unsigned int>(sdlButton) + 4;
    XEvent event{};
    XButtonEvent& release = event.xbutton;
    release.type = ButtonRelease;
    // Marked as sent by a client, with no time: the server stamps every event it reports itself.
    release.send_event = True;
    release.display = x11.Connection;
    release.window = x11.Handle;
    release.root = DefaultRootWindow(x11.Connection);
    release.time = CurrentTime;
    release.button = button;
    release.state = button <= 3 ? Button1Mask << (button - 1) : 0;
    release.same_screen = True;
    MXlib::PutBackEvent(x11.Connection, &event);
    return true;
}

bool IsPutBackRelease(const void* systemMessage)
{
    const auto* message = static_cast<const SDL_SysWMmsg*>(systemMessage);
    if (!message || message->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& event = message->msg.x11.event;
    return event.type == ButtonRelease && event.xbutton.send_event && event.xbutton.time == CurrentTime;
}

bool ReadButton(const void* systemMessage, bool& pressed, int& rootX, int& rootY)
{
    const auto* message = static_cast<const SDL_SysWMmsg*>(systemMessage);
    if (!message || message->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& event = message->msg.x11.event;
    if (event.type != ButtonPress && event.type != ButtonRelease)
        return false;
    pressed = event.type == ButtonPress;
    rootX = event.xbutton.x_root;
    rootY = event.xbutton.y_root;
    return true;
}

bool IsRawButtonPress(const void* systemMessage)
{
    const auto* message = static_cast<const SDL_SysWMmsg*>(systemMessage);
    if (!message || message->subsystem != SDL_SYSWM_X11 || message->msg.x11.event.type != GenericEvent)
        return false;
    const XGenericEventCookie& cookie = message->msg.x11.event.xcookie;
    // The extension's number is the display's; one display serves the process.
    static int inputExtension = -1;
    if (inputExtension < 0)
    {
        int event = 0, error = 0;
        if (!MXlib::QueryExtension(cookie.display, "XInputExtension", &inputExtension, &event, &error))
            inputExtension = 0;
    }
    return inputExtension > 0 && cookie.extension == inputExtension && cookie.evtype == XI_RawButtonPress;
}

bool QueryPointer(SDL_Window* anyWindow, int& x, int& y, unsigned int& sdlButtons)
{
    const X11Window x11 = GetX11(anyWindow);
    if (!x11.Connection)
        return false;
    Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned int state = 0;
    if (!MXlib::QueryPointer(x11.Connection, DefaultRootWindow(x11.Connection), &root, &child, &x, &y, &windowX, &windowY, &state))
        return false;
    sdlButtons = (state & Button1Mask ? SDL_BUTTON_LMASK : 0) | (state & Button2Mask ? SDL_BUTTON_MMASK : 0) |
                 (state & Button3Mask ? SDL_BUTTON_RMASK : 0);
    return true;
}

int FindInputFocus(SDL_Window* const* windows, int count)
{
    const X11Window first = count > 0 ? GetX11(windows[0]) : X11Window();
    if (!first.Connection)
        return -2;
    Window focus = None;
    int revert = 0;
    MXlib::GetInputFocus(first.Connection, &focus, &revert);
    // The focus may lie on a window inside one of ours: up from it to the root.
    for (Window current = focus; current != None && current != PointerRoot;)
    {
        for (int i = 0; i < count; ++i)
            if (GetX11(windows[i]).Handle == current)
                return i;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!MXlib::QueryTree(first.Connection, current, &root, &parent, &children, &childCount))
            break;
        if (children)
            MXlib::Free(children);
        if (parent == root)
            break;
        current = parent;
    }
    return -1;
}

int FindWindowAt(SDL_Window* const* windows, int count, int rootX, int rootY)
{
    const X11Window first = count > 0 ? GetX11(windows[0]) : X11Window();
    if (!first.Connection)
        return -2;
    // Down from the root through the windows that contain the point (a window manager's frame
    // lies between the root and ours) until one of ours.
    const Window root = DefaultRootWindow(first.Connection);
    Window current = root;
    for (int depth = 0; depth < 8; ++depth)
    {
        Window child = None;
        int x = 0, y = 0;
        if (!MXlib::TranslateCoordinates(first.Connection, root, current, rootX, rootY, &x, &y, &child) || child == None)
            return -1;
        for (int i = 0; i < count; ++i)
            if (GetX11(windows[i]).Handle == child)
                return i;
        current = child;
    }
    return -1;
}

void Raise(SDL_Window* window)
{
    const X11Window x11 = GetX11(window);
    if (!x11.Connection)
        return;
    MXlib::RaiseWindow(x11.Connection, x11.Handle);
    MXlib::Flush(x11.Connection);
}

void UngrabPointer(SDL_Window* anyWindow)
{
    const X11Window x11 = GetX11(anyWindow);
    if (!x11.Connection)
        return;
    KeepPointerGrab(anyWindow, false);
    SendUngrab(x11.Connection);
    MXlib::Flush(x11.Connection);
}

bool StartMove(SDL_Window* window, int rootX, int rootY)
{
    const X11Window x11 = GetX11(window);
    if (!x11.Connection || !IsSupported(x11.Connection, "_NET_WM_MOVERESIZE"))
        return false;
    // The window manager takes the pointer over; the implicit grab of the press must end first.
    SendUngrab(x11.Connection);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = x11.Handle;
    event.xclient.message_type = MXlib::InternAtom(x11.Connection, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = rootX;
    event.xclient.data.l[1] = rootY;
    event.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = 1;  // a normal application asks
    MXlib::SendEvent(x11.Connection, DefaultRootWindow(x11.Connection), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    MXlib::Flush(x11.Connection);
    return true;
}

bool Reparent(SDL_Window* window, unsigned long parent)
{
    const X11Window x11 = GetX11(window);
    if (!x11.Connection)
        return false;
    MXlib::ReparentWindow(x11.Connection, x11.Handle, parent ? static_cast<Window>(parent) : DefaultRootWindow(x11.Connection), 0, 0);
    MXlib::Sync(x11.Connection, False);
    return true;
}

bool SetBackground(SDL_Window* window, unsigned char red, unsigned char green, unsigned char blue)
{
    const X11Window x11 = GetX11(window);
    if (!x11.Connection)
        return false;
    XWindowAttributes attributes{};
    if (!MXlib::GetWindowAttributes(x11.Connection, x11.Handle, &attributes) || !attributes.visual)
        return false;
    unsigned long pixel = 0;
    const Visual& visual = *attributes.visual;
    if (visual.c_class == TrueColor || visual.c_class == DirectColor)
    {
        // Each channel scaled into its mask, whatever the visual's depth and order.
        const auto channel = [](unsigned long mask, unsigned char value) {
            if (mask == 0)
                return 0UL;
            int shift = 0;
            while (!((mask >> shift) & 1))
                ++shift;
            const unsigned long top = mask >> shift;
            return ((static_cast<unsigned long>(value) * top + 127) / 255) << shift;
        };
        pixel = channel(visual.red_mask, red) | channel(visual.green_mask, green) | channel(visual.blue_mask, blue);
    }
    else
    {
        XColor colour{};
        colour.red = static_cast<unsigned short>(red * 257);
        colour.green = static_cast<unsigned short>(green * 257);
        colour.blue = static_cast<unsigned short>(blue * 257);
        if (!MXlib::AllocColor(x11.Connection, attributes.colormap, &colour))
            return false;
        pixel = colour.pixel;
    }
    MXlib::SetWindowBackground(x11.Connection, x11.Handle, pixel);
    MXlib::Flush(x11.Connection);
    return true;
}

void InstallErrorHandler()
{
    const XErrorHandler previous = MXlib::SetErrorHandler(HandleError);
    // A handler found in front of ours on a later call (SDL's) was put there while ours was in
    // place and hands errors on to ours: it leaves the chain, where ours would hand them back.
    if (!ErrorHandlerInstalled && previous != HandleError)
        PreviousErrorHandler = previous;
    ErrorHandlerInstalled = true;
}

void RemoveErrorHandler()
{
    if (!ErrorHandlerInstalled)
        return;
    ErrorHandlerInstalled = false;
    const XErrorHandler current = MXlib::SetErrorHandler(PreviousErrorHandler.load());
    // A handler put in front of ours since stays; it hands on to ours as before.
    if (current != HandleError)
        MXlib::SetErrorHandler(current);
}

void WatchWindow(SDL_Window* window)
{
    const X11Window x11 = GetX11(window);
    if (!x11.Connection)
        return;
    int opcode = 0, event = 0, error = 0;
    if (GLXErrorBase.load() == 0 && MXlib::QueryExtension(x11.Connection, "GLX", &opcode, &event, &error))
        GLXErrorBase = error;
    const std::lock_guard<std::mutex> lock(WatchedLock);
    Watched.push_back(x11.Handle);
}

void UnwatchWindow(SDL_Window* window)
{
    const XID handle = GetX11(window).Handle;
    const std::lock_guard<std::mutex> lock(WatchedLock);
    std::erase(Watched, handle);
}
} // namespace MX11Support
