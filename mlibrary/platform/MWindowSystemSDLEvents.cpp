// The event loops of the SDL window system (main loop, modal loops, FlushMessages), the
// translation of SDL's events into the toolkit's, activation without a window manager and drops.

#include "platform/MSDLFunctions_p.h"
#include "platform/MWindowSystemSDL.h"

#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MStringList.h"
#include "platform/MOpenGLContext.h"
#include "platform/MSDLInput.h"
#include "platform/MSDLVideo.h"
#include "platform/MTimer.h"
#include "platform/MWindowGeometry.h"
#include "platform/MWindowSystemSDL_p.h"
#include "platform/MX11Support_p.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>

#include <poll.h>

namespace
{
/** The longest a loop waits for an event when no timer is due earlier. */
constexpr int LongestWaitMilliseconds = 1000;

/**
 * For this long after the last event a loop reads the display at every wake-up and wakes at
 * least every SettlingWaitMilliseconds: some of what the display sent reaches SDL's queue only
 * when SDL reads the display later (a focus change 200 ms after it came, an input method's answer
 * on a connection of its own). Afterwards a loop at rest sleeps until its timers or the display,
 * and reads the display only when it has sent something.
 */
constexpr auto SettlingTime = std::chrono::milliseconds(250);
constexpr int SettlingWaitMilliseconds = 25;

/**
 * True inside the Mixbus or Ardour audio workstation (the process's name says so, in any case):
 * there the host keeps the keyboard focus, and the toolkit's windows do not take it.
 */
bool IsMixbusHost()
{
    static const bool mixbus = [] {
        std::string name = program_invocation_short_name ? program_invocation_short_name : "";
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name.find("mixbus") != std::string::npos || name.find("ardour") != std::string::npos;
    }();
    return mixbus;
}

/** Takes the next event from SDL's queue without reading new ones from the display. */
bool TakeQueuedEvent(SDL_Event& event)
{
    return MSDL::PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
}

bool IsPress(MSystemEventType::Enum type)
{
    return type == MSystemEventType::LeftButtonDown || type == MSystemEventType::RightButtonDown ||
           type == MSystemEventType::OtherButtonDown || type == MSystemEventType::LeftDoubleClick ||
           type == MSystemEventType::RightDoubleClick || type == MSystemEventType::OtherDoubleClick;
}

bool IsRelease(MSystemEventType::Enum type)
{
    return type == MSystemEventType::LeftButtonUp || type == MSystemEventType::RightButtonUp ||
           type == MSystemEventType::OtherButtonUp;
}

/** A modal alert with a title over the window; on the standard error stream without a display. */
void ShowAlert(const char* title, const char* text, SDL_Window* window)
{
    if (MSDLVideo::IsOffscreen() || MSDL::ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, window) != 0)
        std::fprintf(stderr, "%s: %s\n", title, text);
}

} // namespace

//==============================================================================
// Window records

MSDLWindowDescriptor* MWindowSystemSDL::FindDescriptor(uint32_t windowId)
{
    SDL_Window* window = MSDL::GetWindowFromID(windowId);
    return window ? static_cast<MSDLWindowDescriptor*>(MSDL::GetWindowData(window, MSDLWindowData)) : nullptr;
}

bool MWindowSystemSDL::IsLive(const MControl* window) const noexcept
{
    if (!window)
        return false;
    for (const MSDLWindowDescriptor* descriptor : Descriptors)
        if (descriptor->Control == window)
            return true;
    return false;
}

//==============================================================================
// Loops

void MWindowSystemSDL::RunLoop(const bool& stop)
{
    MTimerQueue& timers = MTimerQueue::Get();
    while (!stop)
    {
        timers.FireDue();
        CloseChainsOfTakenPointer();
        if (stop)
            break;
        PaintPending();
        // Work queued from here on ends the wait below at once; work queued before this is what
        // the frame timers' wake conditions see.
        MTimerQueue::TakeWakeUps();
        SDL_Event event;
        if (WaitForEvent(event, timers.GetWaitMilliseconds(LongestWaitMilliseconds)))
        {
            HandleEvent(event);
            // What the display sent together is handled before timers and painting run again.
            while (!stop && TakeQueuedEvent(event))
                HandleEvent(event);
        }
    }
}

bool MWindowSystemSDL::WaitForEvent(SDL_Event& event, int milliseconds)
{
    const bool settling = std::chrono::steady_clock::now() < SettlingEnd;
    // Events that SDL queued itself (a window shown, hidden or moved by the program) go together
    // with what the display has sent meanwhile, which is handled with them before the timers run.
    if (settling || MSDL::PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        MSDL::PumpEvents();
    if (settling)
        milliseconds = std::min(milliseconds, SettlingWaitMilliseconds);
    if (TakeQueuedEvent(event))
        return true;
    SDL_Window* any = nullptr;
    for (MSDLWindowDescriptor* descriptor : Descriptors)
        if (!descriptor->Gone)
            any = descriptor->View;
    const int wakeUp = MTimerQueue::GetWakeUpHandle();
    const MX11Support::Wait wait = any ? MX11Support::WaitForEvents(any, wakeUp, milliseconds) : MX11Support::Wait::NoDisplay;
    if (wait == MX11Support::Wait::NoDisplay)
    {
        ++WakeUps;
        // The offscreen driver has no display to send anything: only a wake-up or the time ends the wait.
        if (MSDLVideo::IsOffscreen())
        {
            pollfd readable{wakeUp, POLLIN, 0};
            poll(&readable, 1, std::max(milliseconds, 0));
            MSDL::PumpEvents();
            return TakeQueuedEvent(event);
        }
        return MSDL::WaitEventTimeout(&event, milliseconds) != 0;
    }
    ++WakeUps;
    if (wait == MX11Support::Wait::Other && !settling)
        return false;
    MSDL::PumpEvents();
    return TakeQueuedEvent(event);
}

bool MWindowSystemSDL::FlushMessages(MControl&)
{
    if (!Client || !Client->IsFlushMessagesEnabled())
        return false;
    MSDL::PumpEvents();
    int pending = MSDL::PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event event;
    while (pending-- > 0 && TakeQueuedEvent(event))
        HandleEvent(event);
    MTimerQueue::Get().FireDue();
    CloseChainsOfTakenPointer();
    PaintPending();
    return true;
}

void MWindowSystemSDL::DoModal(MControl& control)
{
    MSDLWindowDescriptor* descriptor = FindDescriptor(control);
    if (!descriptor)
        return;
    const int fps = Client->GetFramesPerSecond();
    MTimer frameTimer;
    Client->AttachFrameTimer(frameTimer);
    frameTimer.Start(fps > 0 && fps <= 1000 ? 1000 / fps : 25);
    if (MSDLIsShown(descriptor->View))
        MSDL::RaiseWindow(descriptor->GetView());

    ModalLoop loop;
    loop.Control = &control;
    ModalLoops.push_back(&loop);
    struct Unlink
    {
        std::vector<ModalLoop*>& Loops;
        ModalLoop* Loop;
        ~Unlink() { std::erase(Loops, Loop); }
    } unlink{ModalLoops, &loop};
    RunLoop(loop.Stopped);
}

void MWindowSystemSDL::EndModal(MControl& control, MModalValue::Enum value)
{
    if (!Client || Client->GetModalResult(control) != MModalValue::None)
        return;
    Client->SetModalResult(control, value);
    if (MSDLWindowDescriptor* descriptor = FindDescriptor(control); descriptor && !descriptor->Embedded)
        HideNative(*descriptor);
    // The loop that runs for this control stops, not simply the innermost one: ending an outer
    // dialog while an inner one is open must not end the inner loop with the outer's result.
    // The outer loop sees its flag once the loops nested inside it have returned.
    for (auto loop = ModalLoops.rbegin(); loop != ModalLoops.rend(); ++loop)
        if ((*loop)->Control == &control)
        {
            (*loop)->Stopped = true;
            break;
        }
}

void MWindowSystemSDL::DoMWindows()
{
    MainLoopStopped = false;
    RunLoop(MainLoopStopped);
}

void MWindowSystemSDL::EndMWindows()
{
    QuitRequested();
}

//==============================================================================
// Event translation

void MWindowSystemSDL::HandleEvent(SDL_Event& event)
{
    MCatchAllGuard(MStringT<60>("MWindowSystemSDL::HandleEvent"), [&] {
        switch (event.type)
        {
            case SDL_QUIT: QuitRequested(); break;
            case SDL_WINDOWEVENT:
                if (MSDLWindowDescriptor* descriptor = FindDescriptor(event.window.windowID))
                    HandleWindowEvent(event, *descriptor);
                break;
            // SDL also reports every finger as the mouse; the finger events deliver it once,
            // with its own contact number.
            case SDL_MOUSEMOTION:
                if (event.motion.which == SDL_TOUCH_MOUSEID)
                    break;
                if (MSDLWindowDescriptor* reported = FindDescriptor(event.motion.windowID))
                {
                    int x = event.motion.x;
                    int y = event.motion.y;
                    UnclampPointer(*reported, x, y);
                    MSDLWindowDescriptor& descriptor = RoutePointer(*reported, x, y);
                    descriptor.PointerX = x;
                    descriptor.PointerY = y;
                    ProcessMouseEvent(descriptor, MSystemEventType::MouseMove, x, y, 0);
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (event.button.which == SDL_TOUCH_MOUSEID)
                    break;
                if (MSDLWindowDescriptor* descriptor = FindDescriptor(event.button.windowID))
                    HandleButton(*descriptor, event.button);
                else if (event.type == SDL_MOUSEBUTTONUP && GrabWindow)
                {
                    // SDL lost the pointer between two of our windows (their crossing events
                    // and the popup's grab cross): the release goes to the popup under it.
                    if (MSDLWindowDescriptor* under = FindPopupUnderPointer())
                    {
                        SDL_MouseButtonEvent button = event.button;
                        int left = 0, top = 0;
                        ReadGlobalPointer(button.x, button.y);
                        MSDL::GetWindowPosition(under->GetView(), &left, &top);
                        button.x -= left;
                        button.y -= top;
                        HandleButton(*under, button);
                    }
                }
                if (event.type == SDL_MOUSEBUTTONUP)
                    FinishRelease();
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: HandleFinger(event.tfinger); break;
            case SDL_MOUSEWHEEL:
                if (event.wheel.which == SDL_TOUCH_MOUSEID)
                    break;
                if (MSDLWindowDescriptor* descriptor = FindDescriptor(event.wheel.windowID))
                {
                    const float steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.preciseY : event.wheel.preciseY;
                    const int delta = MWindowGeometry::WheelDelta(steps);
                    // A scroll too small for one unit is not delivered.
                    if (delta != 0)
                        ProcessMouseEvent(*descriptor, MSystemEventType::Wheel, event.wheel.mouseX, event.wheel.mouseY, delta);
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (MSDLWindowDescriptor* descriptor = FindDescriptor(event.key.windowID))
                    ProcessKeyEvent(*descriptor, event);
                break;
            case SDL_TEXTINPUT:
                if (MSDLWindowDescriptor* descriptor = FindDescriptor(event.text.windowID))
                    ProcessTextInput(*descriptor, event.text.text);
                break;
            case SDL_SYSWMEVENT: HandleSystemMessage(event.syswm.msg); break;
            case SDL_DROPBEGIN: DroppedFiles.clear(); break;
            case SDL_DROPFILE:
            case SDL_DROPTEXT:
                if (event.drop.file)
                {
                    if (event.type == SDL_DROPFILE)
                        DroppedFiles.emplace_back(event.drop.file);
                    MSDL::free(event.drop.file);
                }
                break;
            case SDL_DROPCOMPLETE: FinishDrop(FindDescriptor(event.drop.windowID)); break;
            default: break;
        }
    });
    // Every event of the display comes with one of SDL's (its window-manager message), and SDL
    // may hold back what follows from it for a while: the loops go on reading the display at
    // every wake-up, counted from the end of the handling (a window it opened may have taken long).
    SettlingEnd = std::chrono::steady_clock::now() + SettlingTime;
}

void MWindowSystemSDL::HandleSystemMessage(const void* message)
{
    unsigned long destroyed = 0;
    if (MX11Support::ReadDestroyedWindow(message, destroyed))
    {
        // Only another client's: a window the program destroys has left the records before.
        for (MSDLWindowDescriptor* descriptor : Descriptors)
            if (MX11Support::GetWindowId(descriptor->View) == destroyed)
            {
                LoseView(*descriptor);
                break;
            }
    }
    else if (MX11Support::IsPutBackRelease(message))
    {
        // The release handed to SDL (MatchHeldButtons) made SDL count the button as released; the
        // event SDL made of it, right behind this message, goes nowhere.
        SDL_Event next;
        if (MSDL::PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_MOUSEBUTTONUP)
            TakeQueuedEvent(next);
    }
    else if (MX11Support::ReadButton(message, ButtonPressed, ButtonX, ButtonY))
        ButtonKnown = true;
    else if (GrabWindow && MX11Support::IsRawButtonPress(message))
        HandleRawPress();
    else if (MX11Support::IsFocusTakenByGrab(message) && FindNewestPopup())
    {
        // Another program grabbed the keyboard (a screen locker, a global shortcut), which SDL
        // does not report: the user turned to it, and an open popup chain closes.
        LoseActivationToAnotherProgram();
    }
}

void MWindowSystemSDL::LoseActivationToAnotherProgram()
{
    LoseActivation();
    // The window the program had activated was none of the chain's: the chain hears it itself.
    if (MSDLWindowDescriptor* popup = FindNewestPopup())
        TellActivationLost(*popup->Control);
}

void MWindowSystemSDL::CloseChainsOfTakenPointer()
{
    if (!std::exchange(PointerTaken, false) || !FindNewestPopup())
        return;
    LoseActivationToAnotherProgram();
}

bool MWindowSystemSDL::FindQueuedPress(int& globalX, int& globalY)
{
    SDL_Event queued[32];
    const int count = MSDL::PeepEvents(queued, 32, SDL_PEEKEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT);
    for (int i = 0; i < count; ++i)
    {
        bool pressed = false;
        if (MX11Support::ReadButton(queued[i].syswm.msg, pressed, globalX, globalY) && pressed)
            return true;
        if (MX11Support::IsRawButtonPress(queued[i].syswm.msg))
            return false;
    }
    return false;
}

void MWindowSystemSDL::HandleRawPress()
{
    // The grab may have ended for a moment (SDL ends it as the pointer enters one of our windows
    // and as the focus moves, and the chain takes it again only once the program has read that):
    // then a window manager may see the press first and move the focus before the press reaches
    // us, or keep it. Where the press went: the display's own report of it when that has been
    // read already, else where the pointer is (a window manager holding the press holds the
    // pointer there).
    ClosingPressWindow = nullptr;
    ClosingPressOutside = false;
    int globalX = 0, globalY = 0;
    if (!FindQueuedPress(globalX, globalY))
        ReadGlobalPointer(globalX, globalY);
    MSDLWindowDescriptor* pressed = FindShownWindowAt(globalX, globalY);
    if (!pressed)
    {
        ClosingPressOutside = true;
        LoseActivation();
        return;
    }
    MControl* window = pressed->Control;
    if (!FindPopupToClose(*window))
        return;
    ClosePopupsOver(*window);
    if (IsLive(window))
        ClosingPressWindow = window;
}

MControl* MWindowSystemSDL::FindPopupToClose(MControl& window)
{
    MControl* modal = Client->GetTopLevelModalChild(window);
    if (!modal || modal == &window)
        return nullptr;
    MControl* root = Client->GetPopupChainRoot(*modal);
    return root && root != Client->GetPopupChainRoot(window) ? modal : nullptr;
}

void MWindowSystemSDL::ClosePopupsOver(MControl& window)
{
    if (MControl* popup = FindPopupToClose(window))
    {
        // The chain hears that the activation goes to the window pressed on, and closes as a
        // whole: the control core ends its windows.
        MSystemEventParams lost;
        lost.Control = popup;
        lost.Type = MSystemEventType::Activate;
        lost.Active = 0;
        lost.Activated = &window;
        Client->DispatchEvent(*popup, lost);
        if (!IsLive(&window))
            return;
    }
    // A modal window that remains shown over it (a dialog, not a popup) comes forward.
    MControl* modal = Client->GetTopLevelModalChild(window);
    MSDLWindowDescriptor* descriptor = modal && modal != &window ? FindDescriptor(*modal) : nullptr;
    if (descriptor && MSDLIsShown(descriptor->View))
        Client->Activate(*modal);
}

void MWindowSystemSDL::LoseView(MSDLWindowDescriptor& descriptor)
{
    if (descriptor.Gone)
        return;
    descriptor.Gone = true;
    MControl* window = descriptor.Control;
    const char* title = MSDL::GetWindowTitle(descriptor.GetView());
    std::fprintf(stderr, "The window \"%s\" was destroyed by another program.\n", title ? title : "");
    std::fflush(stderr);
    // The shared OpenGL context leaves the window's drawable, so that OpenGL renders nothing more there.
    if (descriptor.OpenGL && MOpenGLContext::Exists())
        MCatchAllGuard(MStringT<60>("MWindowSystemSDL::LoseView"), [] { MOpenGLContext::MakeCurrent(nullptr); });
    if (ActiveWindow == window)
        ActiveWindow = nullptr;
    UpdatePointerGrab();
    if (IsLive(window))
        Client->WindowDestroyed(*window);
}

void MWindowSystemSDL::UnclampPointer(MSDLWindowDescriptor& descriptor, int& x, int& y)
{
    // SDL holds the positions of an uncaptured pointer to the window's edges: the last move of a
    // pointer that leaves the window arrives on the edge, over whatever lies there (a menu's
    // neighbouring item), and a pressed pointer whose capture failed stays with its window
    // wherever it goes (a resize drags the border out). On an edge the display's own pointer
    // position tells where the pointer really is.
    int width = 0, height = 0;
    MSDL::GetWindowSize(descriptor.GetView(), &width, &height);
    if (x > 0 && y > 0 && x < width - 1 && y < height - 1)
        return;
    int globalX = 0, globalY = 0, left = 0, top = 0;
    ReadGlobalPointer(globalX, globalY);
    MSDL::GetWindowPosition(descriptor.GetView(), &left, &top);
    x = globalX - left;
    y = globalY - top;
}

void MWindowSystemSDL::HandleButton(MSDLWindowDescriptor& reported, const SDL_MouseButtonEvent& event)
{
    const bool pressed = event.state == SDL_PRESSED;
    SDL_MouseButtonEvent button = event;
    MSDLWindowDescriptor* target = &reported;
    if (!MSDLIsShown(reported.View))
    {
        // Only the grab of a popup closed meanwhile reports a button for a window that is no
        // longer shown: the display sent it there before the program had read what closed the
        // popup. It belongs where it happened, as the display's own event tells: to the shown
        // window of ours there, or to none (SDL puts it inside the hidden window, which may lie
        // over another window of ours).
        const bool known = ButtonKnown && ButtonPressed == pressed;
        ButtonKnown = false;
        target = known ? FindShownWindowAt(ButtonX, ButtonY) : nullptr;
        if (!target)
        {
            if (pressed)
            {
                ClosingPressOutside = false;
                MatchHeldButtons(SDL_BUTTON(button.button));
            }
            return;
        }
        int left = 0, top = 0;
        MSDL::GetWindowPosition(target->GetView(), &left, &top);
        button.x = ButtonX - left;
        button.y = ButtonY - top;
    }
    else if (!pressed)
    {
        UnclampPointer(reported, button.x, button.y);
        target = &RoutePointer(reported, button.x, button.y);
    }
    MSDLWindowDescriptor& descriptor = *target;
    descriptor.PointerX = button.x;
    descriptor.PointerY = button.y;
    if (pressed && descriptor.Control == ClosingPressWindow)
    {
        // The press that closed the popup chain over this window (HandleRawPress) goes no further.
        ClosingPressWindow = nullptr;
        return;
    }
    const bool closedOutside = pressed && std::exchange(ClosingPressOutside, false);
    if (pressed && (GrabWindow || closedOutside) && IsOutsideGrab(descriptor, button.x, button.y))
    {
        // Only the pointer grab of an open popup chain reports this (the grab may have ended
        // since, with the chain that the press closed): the user clicked outside the program,
        // which deactivates it as a window manager would.
        LoseActivation();
        MatchHeldButtons(SDL_BUTTON(button.button));
        return;
    }
    ButtonKnown = false;
    MControl* window = descriptor.Control;
    const bool doubleClick = pressed && button.clicks == 2;
    descriptor.LeftPressDispatching = pressed && button.button == SDL_BUTTON_LEFT;
    const int used = ProcessMouseEvent(descriptor, MSDLInput::ButtonEventType(button.button, pressed, doubleClick), button.x, button.y, 0);
    // A double click that nobody uses arrives again as a plain press.
    if (doubleClick && !used && IsLive(window))
        ProcessMouseEvent(*FindDescriptor(*window), MSDLInput::ButtonEventType(button.button, true, false), button.x, button.y, 0);
    if (IsLive(window))
        FindDescriptor(*window)->LeftPressDispatching = false;
}

void MWindowSystemSDL::FinishRelease()
{
    if (MSDL::GetMouseState(nullptr, nullptr) != 0)
        return;
    // SDL's capture of the pressed pointer took the place of the open popup's grab: the popup
    // takes it again. A grab that waited for this release ends.
    if (GrabWindow)
        UpdatePointerGrab(true);
    else if (ReleaseHoldWindow)
        MatchHeldButtons(0);
}

void MWindowSystemSDL::HandleFinger(const SDL_TouchFingerEvent& event)
{
    int contact = 0;
    MSystemEventType::Enum type = MSystemEventType::MouseMove;
    MSDLWindowDescriptor* descriptor = FindDescriptor(event.windowID);
    if (event.type == SDL_FINGERDOWN)
    {
        // A finger on no window of ours takes no number: its moves and lift are dropped with it.
        if (!descriptor)
            return;
        contact = Fingers.Press(event.touchId, event.fingerId);
        type = MSystemEventType::LeftButtonDown;
    }
    else if (event.type == SDL_FINGERUP)
    {
        // The number is free again even when the window has gone meanwhile.
        contact = Fingers.Release(event.touchId, event.fingerId);
        type = MSystemEventType::LeftButtonUp;
    }
    else
        contact = Fingers.Find(event.touchId, event.fingerId);
    if (contact == 0 || !descriptor)
        return;
    // SDL gives the finger's place as a fraction of the window; positions here are in points.
    int width = 0, height = 0;
    MSDL::GetWindowSize(descriptor->GetView(), &width, &height);
    const auto place = [](float fraction, int size) {
        const double clamped = fraction < 0.0f ? 0.0 : fraction > 1.0f ? 1.0 : fraction;
        return static_cast<int>(clamped * size);
    };
    ProcessMouseEvent(*descriptor, type, place(event.x, width), place(event.y, height), 0, static_cast<std::uint8_t>(contact));
}

void MWindowSystemSDL::HandleWindowEvent(const SDL_Event& event, MSDLWindowDescriptor& descriptor)
{
    MControl& window = *descriptor.Control;
    switch (event.window.event)
    {
        case SDL_WINDOWEVENT_EXPOSED:
            if (descriptor.OpenGL)
            {
                // OpenGL keeps nothing of the window: a new frame.
                const MVector2DT<int> size = Client->GetClientSize(window);
                descriptor.Dirty = {0, 0, size.X - 1, size.Y - 1};
            }
            else
            {
                // The window's surface must be shown again; the back buffer still holds the image.
                descriptor.Dirty = {0, 0, descriptor.BackBuffer.GetWidth() - 1, descriptor.BackBuffer.GetHeight() - 1};
            }
            break;
        case SDL_WINDOWEVENT_MOVED:
            if (!descriptor.Embedded)
                Client->UpdateWindowPositionAndSize(window, false);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        {
            const double factor = FromXPixels(Client->IsHDPIEnabled() ? GetDPIFactor(window) : 1.0);
            Client->AcceptResize(window, {MWindowGeometry::Round(event.window.data1 * factor),
                                          MWindowGeometry::Round(event.window.data2 * factor)});
            break;
        }
        case SDL_WINDOWEVENT_ENTER:
            if (MControl* modal = Client->GetTopLevelModalChild(window); !modal || modal == &window)
                Client->UpdateCursor(window);
            break;
        case SDL_WINDOWEVENT_LEAVE: ShowArrow(); break;
        case SDL_WINDOWEVENT_SHOWN:
            // A window shown again (one another program had iconified) can take a release that
            // none could while every window was hidden.
            if (ReleasePending)
                MatchHeldButtons(0);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // An iconified window takes the popup chains over it, or the one it belongs to, along:
            // none stays on the desktop holding the pointer. The innermost window of such a chain
            // hears that the activation went to none of the program's windows.
            if (MControl* modal = Client->GetTopLevelModalChild(window); modal && BelongsToPopupChain(*modal))
                TellActivationLost(*modal);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        {
            // The focus event counts only where the display's focus, read after every request
            // sent before, differs from the window this window system activated: otherwise it is
            // the echo of its own request, or one the display has moved on from since.
            bool known = false;
            MControl* focused = descriptor.Embedded ? nullptr : GetFocusedWindow(known);
            if ((known && focused != &window) || ActiveWindow == &window)
                break;
            // Someone else gave the window the focus (a window manager, another program).
            SetActiveWindow(&window, false);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_LOST:
        {
            if (ActiveWindow != &window)
                break;
            // Focus that moved to another window of ours pairs the two events (each names the
            // other); focus that left the program names no window. The display tells where the
            // focus is even before the event of the window taking it has been read.
            bool known = false;
            MControl* focused = descriptor.Embedded ? nullptr : GetFocusedWindow(known);
            if (!known)
            {
                SDL_Window* focus = MSDL::GetKeyboardFocus();
                auto* next = focus ? static_cast<MSDLWindowDescriptor*>(MSDL::GetWindowData(focus, MSDLWindowData)) : nullptr;
                focused = next ? next->Control : nullptr;
            }
            if (!focused)
                LoseActivation();
            else if (focused != &window)
                SetActiveWindow(focused, false);
            break;
        }
        case SDL_WINDOWEVENT_CLOSE: Client->CloseRequested(window); break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: UpdateDPIFactor(window, false); break;
        default: break;
    }
}

int MWindowSystemSDL::ProcessMouseEvent(MSDLWindowDescriptor& descriptor, MSystemEventType::Enum type, int x, int y, int wheelDelta,
                                        std::uint8_t contact)
{
    MControl* window = descriptor.Control;
    if (MControl* modal = Client->GetTopLevelModalChild(*window); modal && modal != window && !IsRelease(type))
    {
        // While a modal window is open, the windows below it take no pointer input: a move is
        // dropped, anything else closes the popup chains over the window and brings the
        // remaining modal window forward, and goes no further. The modal window itself (a window
        // taking every input while a long operation delivers its messages) takes its own input.
        if (type != MSystemEventType::MouseMove)
            ClosePopupsOver(*window);
        return 1;
    }

    // Without a window manager a click moves no focus: the window system activates the window
    // it was pressed on before the press arrives there.
    if (IsPress(type) && ActiveWindow != window)
    {
        SetActiveWindow(window, false);
        if (!IsLive(window))
            return 1;
    }

    MSystemEventParams params;
    params.Control = window;
    params.Type = type;
    params.Position = MWindowGeometry::PointToPixels(x, y, FromXPixels(Client->IsHDPIEnabled() ? GetDPIFactor(*window) : 1.0));
    const std::uint8_t buttons = contact == 0 ? MSDLInput::ButtonFlags(MSDL::GetMouseState(nullptr, nullptr))
                                 : type == MSystemEventType::MouseMove ? MSystemEventFlags::LeftButton
                                                                       : 0;
    params.Flags = static_cast<std::uint8_t>(MSDLInput::ImpliedButtonFlag(type) | buttons | MSDLInput::ModifierFlags(static_cast<uint16_t>(MSDL::GetModState())));
    params.WheelDelta = wheelDelta;
    params.Contact = contact;
    return Client->DispatchEvent(*window, params);
}

bool MWindowSystemSDL::ProcessKeyEvent(MSDLWindowDescriptor& descriptor, const SDL_Event& event)
{
    MControl* window = descriptor.Control;
    const bool down = event.type == SDL_KEYDOWN;
    const SDL_Scancode scancode = event.key.keysym.scancode;
    const bool known = scancode >= 0 && scancode < static_cast<int>(std::size(TypedByScancode));

    // SDL reports the text a press typed as a separate event right after the press; the toolkit
    // wants it with the key, before the key event.
    char16_t typed = 0;
    MStringT<60> typedText;
    if (down)
    {
        SDL_Event next;
        if (MSDL::PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_TEXTINPUT &&
            next.text.windowID == event.key.windowID)
        {
            TakeQueuedEvent(next);
            typedText = DecodeText(next.text.text);
            if (typedText.GetLength() == 1)
                typed = typedText.GetAt(0).Code;
        }
        if (known)
            TypedByScancode[scancode] = typed;
    }
    else if (known)
        typed = TypedByScancode[scancode];

    if (Client->GetModalChild(*window))
        return false;
    const MSDLInput::KeyTranslation key = MSDLInput::TranslateKey(event.key.keysym.sym, typed);
    if (key.Kind == MSDLInput::KeyKind::Ignored && typedText.GetLength() <= 1)
        return false;

    MSystemEventParams params;
    params.Control = window;
    params.Position = MWindowGeometry::PointToPixels(descriptor.PointerX, descriptor.PointerY,
                                                     FromXPixels(Client->IsHDPIEnabled() ? descriptor.DPIFactor : 1.0));
    params.Flags = static_cast<std::uint8_t>(MSDLInput::ButtonFlags(MSDL::GetMouseState(nullptr, nullptr)) |
                                             MSDLInput::ModifierFlags(event.key.keysym.mod));
    const auto send = [&](int type, int code, char16_t character) {
        if (!IsLive(window))
            return true;
        MSystemEventParams one = params;
        one.Type = type;
        one.KeyCode = code;
        one.Character = character;
        return Client->DispatchEvent(*window, one) != 0;
    };
    const int keyType = down ? MSystemEventType::KeyDown : MSystemEventType::KeyUp;
    if (typedText.GetLength() > 1)
    {
        // Several units for one press (a character outside the basic plane, an input method's
        // composition): one character event per unit, then the key alone.
        if (DeliverText(descriptor, typedText, params.Flags))
            return true;
        return key.Kind != MSDLInput::KeyKind::Ignored && send(keyType, key.Code, 0);
    }
    if (key.Kind == MSDLInput::KeyKind::KeyOnly)
        return send(keyType, key.Code, 0);
    if (down && !(params.Flags & MSystemEventFlags::Command) && send(MSystemEventType::Character, 0, key.Character))
        return true;
    const bool handled = send(keyType, key.Code, 0);
    if (key.Kind == MSDLInput::KeyKind::Special)
        return handled;
    // A digit counts as handled even when nobody used it.
    return handled || (key.Character >= u'0' && key.Character <= u'9');
}

MStringT<60> MWindowSystemSDL::DecodeText(const char* utf8)
{
    MBuffer bytes;
    bytes.Attach(utf8, static_cast<int64_t>(std::strlen(utf8)));
    MStringT<60> text;
    text.SetUTF8(bytes);
    return text;
}

bool MWindowSystemSDL::DeliverText(MSDLWindowDescriptor& descriptor, const MStringT<60>& text, std::uint8_t flags)
{
    MControl* window = descriptor.Control;
    bool handled = false;
    for (int i = 0; i < text.GetLength() && IsLive(window); ++i)
    {
        MSystemEventParams params;
        params.Control = window;
        params.Type = MSystemEventType::Character;
        params.Position = MWindowGeometry::PointToPixels(descriptor.PointerX, descriptor.PointerY,
                                                         FromXPixels(Client->IsHDPIEnabled() ? descriptor.DPIFactor : 1.0));
        params.Flags = flags;
        params.Character = text.GetAt(i).Code;
        handled = Client->DispatchEvent(*window, params) != 0 || handled;
    }
    return handled;
}

void MWindowSystemSDL::ProcessTextInput(MSDLWindowDescriptor& descriptor, const char* utf8)
{
    // Text that no key press brought (an input method's commit, a character typed through a
    // remapped key whose press went before): its units arrive as characters on their own.
    if (Client->GetModalChild(*descriptor.Control))
        return;
    const std::uint8_t flags = static_cast<std::uint8_t>(MSDLInput::ButtonFlags(MSDL::GetMouseState(nullptr, nullptr)) |
                                                         MSDLInput::ModifierFlags(static_cast<uint16_t>(MSDL::GetModState())));
    if ((flags & MSystemEventFlags::Command) == 0)
        DeliverText(descriptor, DecodeText(utf8), flags);
}

//==============================================================================
// Activation

void MWindowSystemSDL::SetActiveWindow(MControl* window, bool tellAlways)
{
    MControl* previous = ActiveWindow;
    if (window == previous && !tellAlways)
        return;
    ActiveWindow = window;
    MSDLWindowDescriptor* descriptor = window ? FindDescriptor(*window) : nullptr;
    if (descriptor && !descriptor->Embedded && MSDLIsShown(descriptor->View) && !MSDLVideo::IsOffscreen() &&
        !IsMixbusHost())
    {
        // Without a window manager SDL gives the focus to every window it shows: the display
        // knows where the focus went, SDL learns it only from events still on their way.
        bool known = false;
        MControl* focused = GetFocusedWindow(known);
        if (known ? focused != window : MSDL::GetKeyboardFocus() != descriptor->GetView())
            MSDL::SetWindowInputFocus(descriptor->GetView());
    }

    // A window that loses the activation learns which window of ours takes it, or none when the
    // user went to another program.
    if (previous && previous != window && IsLive(previous))
    {
        MSystemEventParams lost;
        lost.Control = previous;
        lost.Type = MSystemEventType::Activate;
        lost.Active = 0;
        lost.Activated = window;
        Client->DispatchEvent(*previous, lost);
    }
    if (window && IsLive(window))
    {
        MSystemEventParams gained;
        gained.Control = window;
        gained.Type = MSystemEventType::Activate;
        gained.Active = 1;
        Client->DispatchEvent(*window, gained);
    }
}

void MWindowSystemSDL::LoseActivation()
{
    MControl* previous = ActiveWindow;
    if (!previous)
        return;
    ActiveWindow = nullptr;
    if (IsLive(previous))
        TellActivationLost(*previous);
}

void MWindowSystemSDL::TellActivationLost(MControl& window)
{
    LosingActivation losing(*this);
    MSystemEventParams lost;
    lost.Control = &window;
    lost.Type = MSystemEventType::Activate;
    lost.Active = 0;
    Client->DispatchEvent(window, lost);
    // The windows the control core activated meanwhile (the owner of a popup that closed) took
    // no focus; they learn that they are not active either.
    std::vector<MControl*> activated;
    activated.swap(ActivatedWhileLosing);
    for (MControl* other : activated)
        if (other != &window && IsLive(other))
        {
            lost.Control = other;
            Client->DispatchEvent(*other, lost);
        }
    ActivatedWhileLosing.clear();
}

MControl* MWindowSystemSDL::GetFocusedWindow(bool& known)
{
    std::vector<SDL_Window*> views;
    std::vector<MControl*> windows;
    for (MSDLWindowDescriptor* descriptor : Descriptors)
        if (!descriptor->Embedded)
        {
            views.push_back(descriptor->View);
            windows.push_back(descriptor->Control);
        }
    const int index = MX11Support::FindInputFocus(views.data(), static_cast<int>(views.size()));
    known = index != -2;
    return index >= 0 ? windows[static_cast<size_t>(index)] : nullptr;
}

void MWindowSystemSDL::HideNative(MSDLWindowDescriptor& descriptor)
{
    MControl* window = descriptor.Control;
    // The server ends a grab whose window it no longer shows: SDL's capture of a pointer pressed
    // on the window, or a grab of the window system's for it.
    const bool grabEnds = descriptor.View && ((MSDL::GetWindowFlags(descriptor.View) & SDL_WINDOW_MOUSE_CAPTURE) != 0 ||
                                              ReleaseHoldWindow == window || GrabWindow != nullptr);
    // A window whose SDL window is not made yet was never shown.
    if (!descriptor.Gone && descriptor.View)
        MSDL::HideWindow(descriptor.View);
    if (ActiveWindow == window)
        SetActiveWindow(nullptr, false);
    if (IsLive(window))
        UpdatePointerGrab(grabEnds);
}

void MWindowSystemSDL::UpdatePopupState(MControl& control)
{
    if (FindDescriptor(control))
        UpdatePointerGrab();
}

MSDLWindowDescriptor* MWindowSystemSDL::FindNewestPopup()
{
    MSDLWindowDescriptor* popup = nullptr;
    for (MSDLWindowDescriptor* descriptor : Descriptors)
        if (!descriptor->Embedded && MSDLIsShown(descriptor->View) && BelongsToPopupChain(*descriptor->Control))
            popup = descriptor;
    return popup;
}

void MWindowSystemSDL::UpdatePointerGrab(bool renew)
{
    // The grab holds while a window of a popup chain is shown; it is taken anew as the newest of
    // them changes.
    MSDLWindowDescriptor* popup = FindNewestPopup();
    MControl* wanted = popup ? popup->Control : nullptr;
    if (wanted == GrabWindow && !renew && !ReleasePending)
        return;
    if (popup)
    {
        int x = 0, y = 0;
        ReadGlobalPointer(x, y);
        MSDLWindowDescriptor* under = FindShownWindowAt(x, y);
        const MX11Support::Grab grab = MX11Support::GrabPointer(popup->GetView(), under ? under->GetView() : nullptr);
        GrabWindow = grab == MX11Support::Grab::Held ? wanted : nullptr;
        if (GrabWindow)
        {
            // The chain's grab brings every release.
            ReleaseHoldWindow = nullptr;
            ReleasePending = false;
        }
        MX11Support::KeepPointerGrab(popup->GetView(), GrabWindow || ReleaseHoldWindow);
        // Another program holds the pointer: the chain cannot have it, and closes once the handling
        // that opened or changed it is done.
        if (grab == MX11Support::Grab::Taken)
            PointerTaken = true;
        return;
    }
    const bool ended = GrabWindow != nullptr;
    GrabWindow = nullptr;
    if (ended || renew || ReleasePending)
        MatchHeldButtons(0);
}

void MWindowSystemSDL::MatchHeldButtons(std::uint32_t pressedOutside)
{
    SDL_Window* any = nullptr;
    for (MSDLWindowDescriptor* descriptor : Descriptors)
        if (!descriptor->Gone && descriptor->View)
            any = descriptor->View;
    ReleasePending = false;
    if (!any)
        return;
    const auto held = [] { return MSDL::GetMouseState(nullptr, nullptr); };
    if (held() != 0)
    {
        // Without the chain's grab, the release of a button pressed on a window of ours comes
        // through a grab for a shown window of ours. It is taken before the server is asked, so
        // that a button let go meanwhile is let go either before the question (the server's
        // answer says so) or through the grab.
        if (!GrabWindow && (held() & ~pressedOutside) != 0)
            HoldPointerForRelease();
        std::uint32_t gone = pressedOutside;
        int x = 0, y = 0;
        unsigned int serverHeld = 0;
        if (MX11Support::QueryPointer(any, x, y, serverHeld))
        {
            // SDL reads what the server sent before its answer, a release through the grab too.
            MSDL::PumpEvents();
            gone |= (SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK) & ~serverHeld;
        }
        const std::uint32_t missed = held() & gone;
        // Any window SDL knows takes the release; SDL reads it at once, before any of ours can go.
        for (std::uint8_t button = SDL_BUTTON_LEFT; button <= SDL_BUTTON_X2; ++button)
            if ((missed & SDL_BUTTON(button)) != 0)
                MX11Support::PutBackRelease(any, button);
        if (missed != 0)
        {
            MSDL::PumpEvents();
            // SDL ends its capture of the pressed pointer with the release, and the grab with it.
            if (GrabWindow)
                UpdatePointerGrab(true);
        }
    }
    if (GrabWindow)
        return;
    if (held() == 0)
    {
        MX11Support::UngrabPointer(any);
        ReleaseHoldWindow = nullptr;
    }
    else if (!ReleaseHoldWindow)
    {
        // No shown window of ours can take the release: SDL's own requests end grabs again, and
        // the buttons are matched again as soon as a window is shown.
        MX11Support::KeepPointerGrab(any, false);
        ReleasePending = true;
    }
}

void MWindowSystemSDL::HoldPointerForRelease()
{
    // For the shown window under the pointer (the grab moves the pointer into no other window,
    // which SDL would answer by asking to end it), else the newest shown one.
    int x = 0, y = 0;
    ReadGlobalPointer(x, y);
    MSDLWindowDescriptor* window = FindShownWindowAt(x, y);
    if (!window)
        for (MSDLWindowDescriptor* descriptor : Descriptors)
            if (!descriptor->Embedded && MSDLIsShown(descriptor->View))
                window = descriptor;
    ReleaseHoldWindow = nullptr;
    if (window && MX11Support::GrabPointer(window->GetView(), window->GetView()) == MX11Support::Grab::Held)
        ReleaseHoldWindow = window->Control;
    if (ReleaseHoldWindow)
        MX11Support::KeepPointerGrab(window->GetView(), true);
}

bool MWindowSystemSDL::IsOutsideGrab(MSDLWindowDescriptor& descriptor, int x, int y)
{
    int globalX = 0, globalY = 0;
    if (ButtonKnown && ButtonPressed)
    {
        globalX = ButtonX;
        globalY = ButtonY;
    }
    else
    {
        MSDL::GetWindowPosition(descriptor.GetView(), &globalX, &globalY);
        globalX += x;
        globalY += y;
    }
    ButtonKnown = false;
    return !FindShownWindowAt(globalX, globalY);
}

MSDLWindowDescriptor* MWindowSystemSDL::FindShownWindowAt(int globalX, int globalY)
{
    std::vector<SDL_Window*> views;
    std::vector<MSDLWindowDescriptor*> shown;
    for (MSDLWindowDescriptor* descriptor : Descriptors)
        if (!descriptor->Embedded && MSDLIsShown(descriptor->View))
        {
            views.push_back(descriptor->GetView());
            shown.push_back(descriptor);
        }
    const int index = MX11Support::FindWindowAt(views.data(), static_cast<int>(views.size()), globalX, globalY);
    if (index >= 0)
        return shown[static_cast<size_t>(index)];
    if (index == -1)
        return nullptr;
    // Without x11 the newest window that contains the point.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    {
        int left = 0, top = 0, width = 0, height = 0;
        MSDL::GetWindowPosition((*it)->GetView(), &left, &top);
        MSDL::GetWindowSize((*it)->GetView(), &width, &height);
        if (globalX >= left && globalX < left + width && globalY >= top && globalY < top + height)
            return *it;
    }
    return nullptr;
}

MSDLWindowDescriptor& MWindowSystemSDL::RoutePointer(MSDLWindowDescriptor& descriptor, int& x, int& y)
{
    int width = 0, height = 0;
    MSDL::GetWindowSize(descriptor.GetView(), &width, &height);
    if (!GrabWindow || (x >= 0 && y >= 0 && x < width && y < height))
        return descriptor;
    MSDLWindowDescriptor* under = FindPopupUnderPointer();
    if (!under || under == &descriptor)
        return descriptor;
    int fromX = 0, fromY = 0, toX = 0, toY = 0;
    MSDL::GetWindowPosition(descriptor.GetView(), &fromX, &fromY);
    MSDL::GetWindowPosition(under->GetView(), &toX, &toY);
    x += fromX - toX;
    y += fromY - toY;
    return *under;
}

MSDLWindowDescriptor* MWindowSystemSDL::FindPopupUnderPointer()
{
    // Every shown window takes part, so that one lying above the popups hides them.
    int x = 0, y = 0;
    ReadGlobalPointer(x, y);
    MSDLWindowDescriptor* under = FindShownWindowAt(x, y);
    return under && BelongsToPopupChain(*under->Control) ? under : nullptr;
}

//==============================================================================
// Drops

void MWindowSystemSDL::FinishDrop(MSDLWindowDescriptor* descriptor)
{
    const std::vector<std::string> files = std::move(DroppedFiles);
    DroppedFiles.clear();
    if (!descriptor || !Client->AcceptsFiles(*descriptor->Control))
        return;
    MControl* window = descriptor->Control;

    // Only absolute paths to existing files are taken, each in its canonical form: no bare name
    // from the other program is resolved against our working folder.
    MStringList paths;
    for (const std::string& file : files)
    {
        std::error_code error;
        if (file.empty() || file.front() != '/')
            continue;
        const std::filesystem::path canonical = std::filesystem::canonical(file, error);
        if (!error)
            paths.Add(MFileSystemRoot::FromNative(canonical.c_str()));
    }
    if (paths.Count == 0)
    {
        ShowAlert("Paste Error", "Sorry, the drag & drop operation failed.", descriptor->GetView());
        return;
    }

    // The files land where the pointer is: the toolkit hears the pointer there first.
    int globalX = 0, globalY = 0, left = 0, top = 0;
    ReadGlobalPointer(globalX, globalY);
    MSDL::GetWindowPosition(descriptor->GetView(), &left, &top);
    descriptor->PointerX = globalX - left;
    descriptor->PointerY = globalY - top;
    MSystemEventParams move;
    move.Control = window;
    move.Type = MSystemEventType::MouseMove;
    move.Position = MWindowGeometry::PointToPixels(descriptor->PointerX, descriptor->PointerY,
                                                   FromXPixels(Client->IsHDPIEnabled() ? descriptor->DPIFactor : 1.0));
    Client->DispatchEvent(*window, move);
    if (IsLive(window))
        Client->PerformAcceptFiles(*window, paths);
}
