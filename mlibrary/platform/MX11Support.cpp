#include "platform/MX11Support_p.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>

#include <atomic>
#include <cstdio>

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
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return {};
    return {info.info.x11.display, info.info.x11.window};
}

/** True when the root window lists the atom among the window manager's supported hints. */
bool IsSupported(Display* connection, const char* name)
{
    const Atom supported = XInternAtom(connection, "_NET_SUPPORTED", True);
    const Atom wanted = XInternAtom(connection, name, True);
    if (supported == None || wanted == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection, DefaultRootWindow(connection), supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) != Success || !data)
        return false;
    bool found = false;
    if (format == 32)
    {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == wanted;
    }
    XFree(data);
    return found;
}

/** The handler that was in place when ours was first put in place. */
std::atomic<XErrorHandler> PreviousErrorHandler{nullptr};
/** Ours is in place (InstallErrorHandler called since the last RemoveErrorHandler). GUI thread. */
bool ErrorHandlerInstalled = false;

/** Xlib calls it on the thread whose request failed; it must send no request itself. */
int HandleError(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
    {
        std::fprintf(stderr, "X error ignored: %s for the window 0x%lx, which no longer exists (request %d.%d).\n",
                     error->error_code == BadWindow ? "BadWindow" : "BadDrawable", error->resourceid,
                     static_cast<int>(error->request_code), static_cast<int>(error->minor_code));
        return 0;
    }
    const XErrorHandler previous = PreviousErrorHandler.load();
    return previous ? previous(display, error) : 0;
}
} // namespace

bool GrabPointer(SDL_Window* window)
{
    const X11Window x11 = GetX11(window);
    if (!x11.Connection)
        return false;
    const unsigned int events = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    const int result = XGrabPointer(x11.Connection, x11.Handle, True, events, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XFlush(x11.Connection);
    return result == GrabSuccess;
}

bool ReadButtonPress(const void* systemMessage, int& rootX, int& rootY)
{
    const auto* message = static_cast<const SDL_SysWMmsg*>(systemMessage);
    if (!message || message->subsystem != SDL_SYSWM_X11 || message->msg.x11.event.type != ButtonPress)
        return false;
    rootX = message->msg.x11.event.xbutton.x_root;
    rootY = message->msg.x11.event.xbutton.y_root;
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
        if (!XQueryExtension(cookie.display, "XInputExtension", &inputExtension, &event, &error))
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
    if (!XQueryPointer(x11.Connection, DefaultRootWindow(x11.Connection), &root, &child, &x, &y, &windowX, &windowY, &state))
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
    XGetInputFocus(first.Connection, &focus, &revert);
    // The focus may lie on a window inside one of ours: up from it to the root.
    for (Window current = focus; current != None && current != PointerRoot;)
    {
        for (int i = 0; i < count; ++i)
            if (GetX11(windows[i]).Handle == current)
                return i;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(first.Connection, current, &root, &parent, &children, &childCount))
            break;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        current = parent;
    }
    return -1;
}

int FindWindowUnderPointer(SDL_Window* const* windows, int count)
{
    const X11Window first = count > 0 ? GetX11(windows[0]) : X11Window();
    if (!first.Connection)
        return -2;
    // Down from the root through the windows that contain the pointer (a window manager's frame
    // lies between the root and ours) until one of ours.
    Window current = DefaultRootWindow(first.Connection);
    for (int depth = 0; depth < 8 && current != None; ++depth)
    {
        Window root = 0, child = None;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned int state = 0;
        if (!XQueryPointer(first.Connection, current, &root, &child, &rootX, &rootY, &windowX, &windowY, &state))
            return -1;
        for (int i = 0; i < count; ++i)
            if (child != None && GetX11(windows[i]).Handle == child)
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
    XRaiseWindow(x11.Connection, x11.Handle);
    XFlush(x11.Connection);
}

void UngrabPointer(SDL_Window* anyWindow)
{
    const X11Window x11 = GetX11(anyWindow);
    if (!x11.Connection)
        return;
    XUngrabPointer(x11.Connection, CurrentTime);
    XFlush(x11.Connection);
}

bool StartMove(SDL_Window* window, int rootX, int rootY)
{
    const X11Window x11 = GetX11(window);
    if (!x11.Connection || !IsSupported(x11.Connection, "_NET_WM_MOVERESIZE"))
        return false;
    // The window manager takes the pointer over; the implicit grab of the press must end first.
    XUngrabPointer(x11.Connection, CurrentTime);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = x11.Handle;
    event.xclient.message_type = XInternAtom(x11.Connection, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = rootX;
    event.xclient.data.l[1] = rootY;
    event.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = 1;  // a normal application asks
    XSendEvent(x11.Connection, DefaultRootWindow(x11.Connection), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x11.Connection);
    return true;
}

bool Reparent(SDL_Window* window, unsigned long parent)
{
    const X11Window x11 = GetX11(window);
    if (!x11.Connection)
        return false;
    XReparentWindow(x11.Connection, x11.Handle, parent ? static_cast<Window>(parent) : DefaultRootWindow(x11.Connection), 0, 0);
    XSync(x11.Connection, False);
    return true;
}

bool SetBackground(SDL_Window* window, unsigned char red, unsigned char green, unsigned char blue)
{
    const X11Window x11 = GetX11(window);
    if (!x11.Connection)
        return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x11.Connection, x11.Handle, &attributes) || !attributes.visual)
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
        if (!XAllocColor(x11.Connection, attributes.colormap, &colour))
            return false;
        pixel = colour.pixel;
    }
    XSetWindowBackground(x11.Connection, x11.Handle, pixel);
    XFlush(x11.Connection);
    return true;
}

void InstallErrorHandler()
{
    const XErrorHandler previous = XSetErrorHandler(HandleError);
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
    const XErrorHandler current = XSetErrorHandler(PreviousErrorHandler.load());
    // A handler put in front of ours since stays; it hands on to ours as before.
    if (current != HandleError)
        XSetErrorHandler(current);
}
} // namespace MX11Support
