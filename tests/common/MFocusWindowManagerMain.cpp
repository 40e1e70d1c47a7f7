// A small click-to-focus window manager for the end-to-end tests, as a program of its own: it maps
// the windows that ask to be mapped and gives each the keyboard focus as it maps, and a press on a
// window it manages focuses and raises that window before the press goes on to it (its passive
// button grab, replayed). It moves and sizes windows as they ask, activates a window on
// _NET_ACTIVE_WINDOW and iconifies one that asks for it (WM_CHANGE_STATE, as xdotool's
// windowminimize sends it): it unmaps the window and marks it iconic in WM_STATE until the window
// asks to be mapped again. No frames, no decorations, no stacking rules.
//
// Once it manages the screen it writes "ready" and a line feed to standard output. When another
// window manager holds the screen it says so on standard error and ends with exit code 1; without
// a display it ends with 2. It runs until it is killed.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <initializer_list>

namespace
{
bool SelectionRefused = false;

int NoteRefusal(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        SelectionRefused = true;
    return 0;
}

/** Windows vanish while requests about them are on their way: none of that concerns the manager. */
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

class FocusWindowManager
{
public:
    explicit FocusWindowManager(Display* display)
        : Connection(display),
          Root(DefaultRootWindow(display)),
          ActiveWindowAtom(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
          ChangeStateAtom(XInternAtom(display, "WM_CHANGE_STATE", False)),
          StateAtom(XInternAtom(display, "WM_STATE", False))
    {
    }

    /** Takes the screen over; false when another window manager holds it. */
    bool Start()
    {
        XSetErrorHandler(NoteRefusal);
        XSelectInput(Connection, Root, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(Connection, False);
        XSetErrorHandler(IgnoreError);
        if (SelectionRefused)
            return false;
        Announce();
        // Windows mapped before the manager started are managed as well.
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(Connection, Root, &rootReturn, &parent, &children, &count))
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(Connection, children[i], &attributes) && !attributes.override_redirect &&
                    attributes.map_state == IsViewable)
                    Manage(children[i]);
            }
            if (children)
                XFree(children);
        }
        XSync(Connection, False);
        return true;
    }

    void Run()
    {
        for (;;)
        {
            XEvent event;
            XNextEvent(Connection, &event);
            switch (event.type)
            {
                case MapRequest:
                    Manage(event.xmaprequest.window);
                    SetState(event.xmaprequest.window, NormalState);
                    XMapWindow(Connection, event.xmaprequest.window);
                    Focus(event.xmaprequest.window);
                    break;
                case ConfigureRequest:
                {
                    const XConfigureRequestEvent& request = event.xconfigurerequest;
                    XWindowChanges changes{};
                    changes.x = request.x;
                    changes.y = request.y;
                    changes.width = request.width;
                    changes.height = request.height;
                    changes.border_width = request.border_width;
                    changes.sibling = request.above;
                    changes.stack_mode = request.detail;
                    XConfigureWindow(Connection, request.window, static_cast<unsigned int>(request.value_mask), &changes);
                    break;
                }
                case ButtonPress:
                    // The grab window is the managed window pressed on.
                    Focus(event.xbutton.window);
                    XRaiseWindow(Connection, event.xbutton.window);
                    XAllowEvents(Connection, ReplayPointer, event.xbutton.time);
                    break;
                case ClientMessage:
                    if (event.xclient.message_type == ActiveWindowAtom)
                    {
                        Focus(event.xclient.window);
                        XRaiseWindow(Connection, event.xclient.window);
                    }
                    else if (event.xclient.message_type == ChangeStateAtom && event.xclient.data.l[0] == IconicState)
                    {
                        SetState(event.xclient.window, IconicState);
                        XUnmapWindow(Connection, event.xclient.window);
                    }
                    break;
                default:
                    break;
            }
            XFlush(Connection);
        }
    }

private:
    /** A press anywhere on the window comes to the manager first (synchronously) and then goes on to the window. */
    void Manage(Window window)
    {
        XGrabButton(Connection, AnyButton, AnyModifier, window, False, ButtonPressMask, GrabModeSync, GrabModeAsync, None, None);
    }

    /** The ICCCM state of the window (NormalState, IconicState), and no icon window. */
    void SetState(Window window, long state)
    {
        const long value[2] = {state, None};
        XChangeProperty(Connection, window, StateAtom, StateAtom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(value), 2);
    }

    void Focus(Window window)
    {
        XSetInputFocus(Connection, window, RevertToPointerRoot, CurrentTime);
        XChangeProperty(Connection, Root, ActiveWindowAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&window), 1);
    }

    /** The EWMH check window and the hints the manager supports, as programs look for them. */
    void Announce()
    {
        const Window check = XCreateSimpleWindow(Connection, Root, -10, -10, 1, 1, 0, 0, 0);
        const Atom checkAtom = XInternAtom(Connection, "_NET_SUPPORTING_WM_CHECK", False);
        for (const Window target : {Root, check})
            XChangeProperty(Connection, target, checkAtom, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&check), 1);
        const char name[] = "Kestowe test window manager";
        XChangeProperty(Connection, check, XInternAtom(Connection, "_NET_WM_NAME", False),
                        XInternAtom(Connection, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
        const Atom supported[] = {checkAtom, ActiveWindowAtom};
        XChangeProperty(Connection, Root, XInternAtom(Connection, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(supported), 2);
    }

    Display* Connection;
    Window Root;
    Atom ActiveWindowAtom;
    Atom ChangeStateAtom;
    Atom StateAtom;
};
} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        std::fprintf(stderr, "The window manager could not open the display.\n");
        return 2;
    }
    FocusWindowManager manager(display);
    if (!manager.Start())
    {
        std::fprintf(stderr, "Another window manager runs on the display.\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    manager.Run();
}
