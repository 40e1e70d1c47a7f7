/*
 * Simulates a window system without a screen: windows are records attached to their controls, and
 * input comes from a queue of scripted events and actions. The Post methods fill that queue, and
 * RunOne takes one item, delivers it through the client, runs a frame pass and then paints what
 * became invalid. RunQueue, FlushMessages, DoModal and DoMWindows are loops around RunOne, so an
 * item may itself start a nested loop that consumes the items behind it. Initialize has to come
 * before the window operations, because many of them use Client without checking it.
 */
#include "MTestWindowSystem.h"

#include "../../common/MLinesOf.h"
#include "platform/MTimer.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace
{
// The edges are printed as stored, right and bottom being the last pixels inside: a 100 by 50
// window at (10,20) logs as (10,20,109,69).
std::string Text(const MRectT<int>& r)
{
    return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom) + ")";
}

std::string Text(const MVector2DT<int>& p)
{
    return "(" + std::to_string(p.X) + "," + std::to_string(p.Y) + ")";
}

// All four edges count as inside, so (1919,1079) lies on a screen of (0,0,1919,1079), while the
// empty rectangle (0,0,-1,-1) contains no point.
bool Contains(const MRectT<int>& r, MVector2DT<int> p) noexcept
{
    return p.X >= r.Left && p.X <= r.Right && p.Y >= r.Top && p.Y <= r.Bottom;
}

// An empty operand has to be dropped, not merged: taking the minimum with (0,0,-1,-1) would
// stretch (10,10,40,40) to (0,0,40,40).
MRectT<int> Union(const MRectT<int>& a, const MRectT<int>& b) noexcept
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return MRectT<int>(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                       std::max(a.Bottom, b.Bottom));
}
} // namespace

MTestWindowSystem::MTestWindowSystem() = default;

MTestWindowSystem::~MTestWindowSystem() = default;

//==============================================================================
// Scripting

void MTestWindowSystem::Post(MControl& window, const MSystemEventParams& event)
{
    QueuedItem item;
    item.Window = &window;
    item.Event = event;
    // The window argument wins over whatever Control the caller's event carried, so the event and
    // its queue entry name the same target.
    item.Event.Control = &window;
    Queue.push_back(std::move(item));
}

void MTestWindowSystem::PostAction(std::function<void()> action)
{
    QueuedItem item;
    item.Action = std::move(action);
    Queue.push_back(std::move(item));
}

// Lines are queued as they are parsed: when one throws, the lines before it are already in Queue
// and stay there.
void MTestWindowSystem::PostScript(MControl& window, const std::string& script)
{
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line))
    {
        // The comment is cut before the words are read, so '#' itself cannot be scripted: "char #"
        // fails as a missing character.
        const std::size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb))
            continue;
        // Each line starts from a fresh event; only ScriptFlags carries over from earlier lines.
        MSystemEventParams event;
        event.Flags = ScriptFlags;
        auto readPoint = [&] {
            if (!(words >> event.Position.X >> event.Position.Y))
                throw std::invalid_argument("a position is missing: " + line);
        };
        // Relies on the event types of the buttons following each other as left, right, middle,
        // for press, release and double click alike. A missing or unknown button word counts as
        // left.
        auto readButton = [&](int left, std::uint8_t& flagOut) {
            std::string which;
            words >> which;
            if (which == "right")
            {
                flagOut = MSystemEventFlags::RightButton;
                return left + 1;
            }
            if (which == "middle")
            {
                flagOut = MSystemEventFlags::MiddleButton;
                return left + 2;
            }
            flagOut = MSystemEventFlags::LeftButton;
            return left;
        };
        if (verb == "press" || verb == "release" || verb == "double")
        {
            readPoint();
            std::uint8_t button = 0;
            const int first = verb == "press" ? MSystemEventType::LeftButtonDown
                              : verb == "release" ? MSystemEventType::LeftButtonUp
                                                  : MSystemEventType::LeftDoubleClick;
            event.Type = readButton(first, button);
            // A press or double click reports its own button as held; a release does not. Moves
            // get no button bit from an earlier press, so a scripted drag needs a flags line
            // before its moves.
            if (verb != "release")
                event.Flags |= button;
        }
        else if (verb == "move")
        {
            readPoint();
            event.Type = MSystemEventType::MouseMove;
        }
        else if (verb == "wheel")
        {
            if (!(words >> event.WheelDelta))
                throw std::invalid_argument("a wheel delta is missing: " + line);
            readPoint();
            event.Type = MSystemEventType::Wheel;
        }
        else if (verb == "key" || verb == "keyup")
        {
            if (!(words >> event.KeyCode))
                throw std::invalid_argument("a key code is missing: " + line);
            event.Type = verb == "key" ? MSystemEventType::KeyDown : MSystemEventType::KeyUp;
        }
        else if (verb == "char")
        {
            std::string character;
            if (!(words >> character))
                throw std::invalid_argument("a character is missing: " + line);
            event.Type = MSystemEventType::Character;
            // Only the first byte of the word is used. The step through unsigned char prevents
            // sign extension where char is signed: byte 0xE9 becomes 0x00E9, not 0xFFE9.
            event.Character = static_cast<char16_t>(static_cast<unsigned char>(character[0]));
        }
        else if (verb == "activate")
        {
            int active = 0;
            // Without a readable number active stays 0, so a bare "activate" line queues a
            // deactivation.
            words >> active;
            event.Type = MSystemEventType::Activate;
            event.Active = static_cast<std::uint8_t>(active != 0);
        }
        else if (verb == "flags")
        {
            int bits = 0;
            words >> bits;
            // Takes effect while parsing and not when the queue runs: events already queued keep
            // their flags. The value outlives this call, so a later script starts with it until
            // another flags line changes it; a line without a number resets it to 0.
            ScriptFlags = static_cast<std::uint8_t>(bits);
            continue;
        }
        else if (verb == "dpi")
        {
            double factor = 0;
            if (!(words >> factor) || factor <= 0)
                throw std::invalid_argument("a DPI factor is missing: " + line);
            // Queued as an action so that the change happens in its place among the events. The
            // action holds just a pointer, so the control must still exist when it runs.
            MControl* target = &window;
            PostAction([this, target, factor] { ChangeDPI(*target, factor); });
            continue;
        }
        else if (verb == "resize")
        {
            MVector2DT<int> size;
            if (!(words >> size.X >> size.Y))
                throw std::invalid_argument("a size is missing: " + line);
            MControl* target = &window;
            PostAction([this, target, size] { Client->AcceptResize(*target, size); });
            continue;
        }
        else
            throw std::invalid_argument("unknown script line: " + line);
        Post(window, event);
    }
}

// An action takes precedence over an event. An event without a window, or one delivered before
// Initialize, is dropped silently.
void MTestWindowSystem::Deliver(QueuedItem& item)
{
    if (item.Action)
        item.Action();
    else if (item.Window != nullptr && Client != nullptr)
        Client->DispatchEvent(*item.Window, item.Event);
}

bool MTestWindowSystem::RunOne()
{
    if (Queue.empty())
        return false;
    // The item leaves the queue before it is delivered, because delivery can change Queue: a
    // nested modal loop takes further items, and DestroyWindowControl erases some. A reference to
    // the front could dangle, and an item left there would be delivered again.
    QueuedItem item = std::move(Queue.front());
    Queue.pop_front();
    Deliver(item);
    if (Client != nullptr)
    {
        // The timer is chosen after delivery. If item A opens a dialog and item B ends it, B's
        // pass ticks the dialog's timer, which is still on the stack; A's pass follows once the
        // nested loop has returned and goes to the outer loop's timer or the client. FramePasses
        // then grows by two.
        ++FramePasses;
        if (!ModalTimers.empty())
            ModalTimers.back()->OnTimer();
        else
            Client->OnFrameTimer();
    }
    // Painting comes last so that it covers what both the item and the frame pass invalidated.
    PaintPending();
    return true;
}

void MTestWindowSystem::RunQueue()
{
    while (RunOne())
    {
    }
}

void MTestWindowSystem::ChangeDPI(MControl& window, double factor)
{
    // The old factor is read before anything is overwritten, and both the record and the client
    // hold the new one before DPIChanged runs, so its handlers see consistent values.
    Window* record = Find(window);
    const double previous = record != nullptr ? record->DPIFactor : Client->GetDPIFactor(window);
    Log("ChangeDPI " + NameOf(window) + " " + std::to_string(factor));
    if (record != nullptr)
        record->DPIFactor = factor;
    Client->SetDPIFactor(window, factor);
    Client->DPIChanged(window, previous, factor);
}

//==============================================================================
// What happened

void MTestWindowSystem::Log(const std::string& line)
{
    // Most callers have already built their line by now. PaintWindow and Invalidate test Logging
    // themselves first, which spares the formatting when it is off.
    if (Logging)
        Calls.push_back(line);
}

std::vector<std::string> MTestWindowSystem::CallsOf(const std::string& operation) const
{
    return MLinesOf(Calls, operation);
}

MTestWindowSystem::Window* MTestWindowSystem::Find(MControl& control) const
{
    if (Client == nullptr)
        return nullptr;
    // The cast is valid because CreateWindowControl stores a Window under this tag. The pointer
    // must not be kept past DestroyWindowControl, which removes the record.
    return static_cast<Window*>(Client->GetTags(control).GetObject(DescriptorTag));
}

std::string MTestWindowSystem::NameOf(MControl& control) const
{
    // The record's caption comes first; it changes only through SetCaption, so it can differ from
    // the client's text until that is called.
    if (Window* record = Find(control))
        return record->Caption.GetSTDString();
    return Client != nullptr ? Client->GetCaptionText(control).GetSTDString() : std::string("?");
}

void MTestWindowSystem::PaintWindow(Window& window)
{
    MControl& control = *window.Control;
    const MVector2DT<int> size = Client->GetClientSize(control);
    // Without an area there is nothing to draw on. Pending is kept, so the paint happens once the
    // window has a size.
    if (size.X < 1 || size.Y < 1)
        return;
    if (window.Surface.GetWidth() != size.X || window.Surface.GetHeight() != size.Y)
    {
        // A new surface shows nothing yet: the whole window repaints.
        window.Surface.Create(size);
        Client->InvalidateControl(control);
        // Set after the client call so that the full area stands whatever that call left in
        // Pending: a 100 by 50 window gets (0,0,99,49).
        window.Pending = MRectT<int>(0, 0, size.X - 1, size.Y - 1);
    }
    if (window.Pending.IsEmpty())
        return;
    if (Logging)
        Log("Paint " + window.Caption.GetSTDString() + " " + Text(window.Pending));
    // Cleared before the dispatch, so that areas invalidated during painting are kept for the next
    // paint. Clearing afterwards would lose them.
    window.Pending = MRectT<int>(0, 0, -1, -1);
    Client->PerformPaintDispatch(control);
}

void MTestWindowSystem::PaintPending()
{
    if (Client == nullptr)
        return;
    // Painting may create or destroy windows: collect the records first, then look each up again.
    std::vector<MControl*> controls;
    // Windows of running modal loops are painted first, from the outermost inwards. Null entries
    // belong to dialogs destroyed while their loop was still running.
    for (MControl* control : ModalStack)
        if (control != nullptr)
            controls.push_back(control);
    for (MControl* control : KnownWindows)
        if (std::find(controls.begin(), controls.end(), control) == controls.end())
            controls.push_back(control);
    for (MControl* control : controls)
        if (Window* record = Find(*control); record != nullptr && record->Visible)
            PaintWindow(*record);
}

//==============================================================================
// Start-up and screens

int MTestWindowSystem::GetCapabilities() const
{
    return Capabilities;
}

MWindowSystemInfo MTestWindowSystem::GetInfo() const
{
    MWindowSystemInfo info;
    info.Name = "Headless test window system";
    info.Copyright = "Test double";
    return info;
}

void MTestWindowSystem::Initialize(MWindowSystemClient& client)
{
    Client = &client;
    Log("Initialize");
    // ScreenFactors must be set up before this point. The largest factor counts, but at least 1.0,
    // and the integer scale drops the fraction: factors 1.0 and 1.5 give a system factor of 1.5
    // and a scale of 1. With HDPI off, SystemDPIFactor keeps the value the test gave it.
    if (client.IsHDPIEnabled())
    {
        SystemDPIFactor = 1.0;
        for (double factor : ScreenFactors)
            SystemDPIFactor = std::max(SystemDPIFactor, factor);
        client.SetIntegerScale(static_cast<int>(SystemDPIFactor));
    }
}

MRectT<int> MTestWindowSystem::GetControlScreenRect(MControl& control)
{
    Window* record = Find(control);
    if (record == nullptr)
        return GetScreenRect(nullptr);
    // The top left corner alone decides: a window that starts on the first screen belongs to it
    // even if most of its area is on the second.
    const MVector2DT<int> corner(record->Rect.Left, record->Rect.Top);
    return GetScreenRect(&corner);
}

MRectT<int> MTestWindowSystem::GetScreenRect(const MVector2DT<int>* point)
{
    // The first match wins where screens overlap. A null point, or one outside all screens, falls
    // back to the main screen, and an empty screen list gives an empty rectangle.
    if (point != nullptr)
        for (const MRectT<int>& screen : Screens)
            if (Contains(screen, *point))
                return screen;
    return Screens.empty() ? MRectT<int>(0, 0, -1, -1) : Screens.front();
}

void MTestWindowSystem::SetGenerateEvents(bool first, bool second)
{
    Log("SetGenerateEvents " + std::to_string(first) + " " + std::to_string(second));
}

//==============================================================================
// Native windows

void MTestWindowSystem::CreateWindowControl(MControl& control, const MStringT<60>& caption, bool,
                                            const MVector2DT<int>& position, const MVector2DT<int>& size,
                                            bool embedded, bool mainWindow)
{
    auto record = std::make_unique<Window>();
    record->Control = &control;
    record->Caption = caption;
    // Right and bottom are inclusive, hence the minus one: width 100 at X 10 ends at 109.
    record->Rect = MRectT<int>(position.X, position.Y, position.X + size.X - 1, position.Y + size.Y - 1);
    const double own = Client->GetDPIFactor(control);
    record->DPIFactor = own > 0 ? own : SystemDPIFactor;
    record->Embedded = embedded;
    record->MainWindow = mainWindow;
    // Must come before the next line, which moves the record away and leaves the local pointer
    // null. From then on Find returns the record; the window stays invisible until Show.
    Log("CreateWindowControl " + caption.GetSTDString() + " " + Text(record->Rect));
    Client->GetTags(control).SetObject(DescriptorTag, std::move(record));
    Client->SetHasSystemWindow(control, true);
    KnownWindows.push_back(&control);
}

void MTestWindowSystem::DestroyWindowControl(MControl& control)
{
    // Makes a second call, or one for a control that never had a window, do nothing.
    if (Find(control) == nullptr)
        return;
    // Logged while the record still exists, since NameOf takes the caption from it.
    Log("DestroyWindowControl " + NameOf(control));
    Client->GetTags(control).Remove(DescriptorTag);
    KnownWindows.erase(std::remove(KnownWindows.begin(), KnownWindows.end(), &control), KnownWindows.end());
    // As on the platform, input still queued for a window that is gone goes nowhere.
    Queue.erase(std::remove_if(Queue.begin(), Queue.end(), [&control](const QueuedItem& item) { return item.Window == &control; }),
                Queue.end());
    // Entries are set to null, not erased, because DoModal and EndModal address ModalStack and
    // ModalEnded by the same index. This alone does not end the loop: it goes on until the queue
    // is empty.
    for (MControl*& modal : ModalStack)
        if (modal == &control)
            modal = nullptr;
    if (ActiveWindow == &control)
        ActiveWindow = nullptr;
}

void MTestWindowSystem::InitializeWindowControl(MControl& control)
{
    Log("InitializeWindowControl " + NameOf(control));
}

double MTestWindowSystem::GetDPIFactor(MControl& control)
{
    // With HDPI off, every control gets the system factor, whatever its record says. Otherwise the
    // record comes first, then a positive factor from the client, then the system factor.
    if (Client != nullptr && !Client->IsHDPIEnabled())
        return SystemDPIFactor;
    if (Window* record = Find(control))
        return record->DPIFactor;
    const double own = Client != nullptr ? Client->GetDPIFactor(control) : 0;
    return own > 0 ? own : SystemDPIFactor;
}

double MTestWindowSystem::GetDPIFactorOfCurrentScreen(MControl& control)
{
    const MRectT<int> screen = GetControlScreenRect(control);
    // Screens and ScreenFactors are paired by index; a screen without a factor of its own counts
    // as 1.0.
    for (std::size_t i = 0; i < Screens.size(); ++i)
        if (Screens[i] == screen && i < ScreenFactors.size())
            return ScreenFactors[i];
    return 1.0;
}

void MTestWindowSystem::UpdateDPIFactor(MControl& control, bool force)
{
    Window* record = Find(control);
    if (record == nullptr || !Client->IsHDPIEnabled())
        return;
    const double factor = GetDPIFactorOfCurrentScreen(control);
    // With force set, the client is told through ChangeDPI even though the factor is the same.
    if (!force && factor == record->DPIFactor)
        return;
    ChangeDPI(control, factor);
}

void MTestWindowSystem::PrepareChangeStyle(MControl& control)
{
    Log("PrepareChangeStyle " + NameOf(control));
}

void MTestWindowSystem::SetParent(MControl&, MControl*, bool) {}

void MTestWindowSystem::SetSystemParent(MControl& control, void*, void*)
{
    Log("SetSystemParent " + NameOf(control));
}

void* MTestWindowSystem::GetSystemHandle(MControl& control)
{
    return Find(control);
}

void* MTestWindowSystem::GetSystemViewHandle(MControl& control)
{
    return Find(control);
}

bool MTestWindowSystem::IsVisible(MControl& control)
{
    Window* record = Find(control);
    return record != nullptr && record->Visible;
}

void MTestWindowSystem::SetCaption(MControl& control)
{
    if (Window* record = Find(control))
        record->Caption = Client->GetCaptionText(control);
}

void MTestWindowSystem::SetPosition(MControl& control, const MVector2DT<int>& position)
{
    if (Window* record = Find(control))
    {
        // This is right minus left, one less than the width in pixels, so it is added back without
        // a minus one: 10 to 109 moved to X 50 becomes 50 to 149.
        const MVector2DT<int> size(record->Rect.Right - record->Rect.Left, record->Rect.Bottom - record->Rect.Top);
        record->Rect = MRectT<int>(position.X, position.Y, position.X + size.X, position.Y + size.Y);
    }
    Log("SetPosition " + NameOf(control) + " " + Text(position));
    Client->StoreWindowPosition(control, position);
}

void MTestWindowSystem::SetPositionAndSize(MControl& control, const MRectT<int>& rect)
{
    Window* record = Find(control);
    // An unchanged rectangle leaves no log line. Unlike SetPosition, this method does not report
    // back to the client.
    if (record == nullptr || record->Rect == rect)
        return;
    Log("SetPositionAndSize " + NameOf(control) + " " + Text(rect));
    record->Rect = rect;
}

MRectT<int> MTestWindowSystem::GetPositionAndSize(MControl& control)
{
    // A top-level window answers in screen pixels. An embedded one, or a control without a record,
    // answers with its client size placed at (0,0).
    if (Window* record = Find(control); record != nullptr && !record->Embedded)
        return record->Rect;
    const MVector2DT<int> size = Client->GetClientSize(control);
    return MRectT<int>(0, 0, size.X - 1, size.Y - 1);
}

bool MTestWindowSystem::StartWindowMoving(MControl&)
{
    return false;
}

void MTestWindowSystem::Maximize(MControl& control)
{
    Window* record = Find(control);
    // The early return for a maximized window protects RestoreRect, which a second call would
    // overwrite with the maximized rectangle.
    if (record == nullptr || record->Maximized)
        return;
    Log("Maximize " + NameOf(control));
    record->Maximized = true;
    // Saved before the client is asked to resize, as that request may change Rect.
    record->RestoreRect = record->Rect;
    Client->SetWindowPositionAndSize(control, GetControlScreenRect(control));
}

void MTestWindowSystem::UnMaximize(MControl& control)
{
    Window* record = Find(control);
    if (record == nullptr)
        return;
    Log("UnMaximize " + NameOf(control));
    // Minimized is handled first: it clears both states and leaves the rectangle as it is, without
    // using RestoreRect.
    if (record->Minimized)
    {
        record->Minimized = false;
        record->Maximized = false;
        return;
    }
    if (!record->Maximized)
        return;
    record->Maximized = false;
    if (!record->RestoreRect.IsEmpty())
        Client->SetWindowPositionAndSize(control, record->RestoreRect);
}

void MTestWindowSystem::Minimize(MControl& control)
{
    if (Window* record = Find(control))
        record->Minimized = true;
}

bool MTestWindowSystem::IsMaximized(MControl& control)
{
    Window* record = Find(control);
    return record != nullptr && record->Maximized;
}

bool MTestWindowSystem::IsMinimized(MControl& control)
{
    Window* record = Find(control);
    return record != nullptr && record->Minimized;
}

void MTestWindowSystem::Show(MControl& control)
{
    if (Window* record = Find(control))
    {
        record->Visible = true;
        // Decided at this moment only; if the popup chain changes later, UpdatePopupState has to
        // be called to refresh it.
        record->Popup = Client->GetPopupChainRoot(control) != nullptr;
        Log("Show " + NameOf(control));
    }
}

void MTestWindowSystem::Hide(MControl& control)
{
    if (Window* record = Find(control))
    {
        record->Visible = false;
        record->Popup = false;
        Log("Hide " + NameOf(control));
    }
}

void MTestWindowSystem::Activate(MControl& control)
{
    Log("Activate " + NameOf(control));
    // Set before the event goes out, so handlers that ask GetActiveWindow get the new window. The
    // event is dispatched at once, not queued, and the previously active window receives none.
    ActiveWindow = &control;
    MSystemEventParams event;
    event.Control = &control;
    event.Type = MSystemEventType::Activate;
    event.Active = 1;
    Client->DispatchEvent(control, event);
}

MControl* MTestWindowSystem::GetActiveWindow()
{
    return ActiveWindow;
}

//==============================================================================
// Loops

bool MTestWindowSystem::FlushMessages(MControl&)
{
    if (Client == nullptr || !Client->IsFlushMessagesEnabled())
        return false;
    // The result is true even when nothing is delivered. With the switch on, the whole queue is
    // drained, including items meant for a later modal loop.
    if (FlushDeliversQueue)
        RunQueue();
    return true;
}

void MTestWindowSystem::DoModal(MControl& control)
{
    // The logged interval is a whole number of milliseconds: 60 frames per second give 16ms. The
    // lower bound of 1 avoids a division by zero, so 0 gives 1000ms.
    Log("DoModal " + NameOf(control) + " " + std::to_string(1000 / std::max(Client->GetFramesPerSecond(), 1)) + "ms");
    // The loop's frame timer is not started: it ticks after each scripted item instead.
    MTimer frameTimer;
    Client->AttachFrameTimer(frameTimer);
    ModalTimers.push_back(&frameTimer);
    ModalStack.push_back(&control);
    ModalEnded.push_back(false);
    // Pops the three parallel stacks on every way out, also when an item throws, so that they stay
    // equally long and no pointer to the local timer remains.
    struct Unwind
    {
        MTestWindowSystem& System;
        ~Unwind()
        {
            System.ModalTimers.pop_back();
            System.ModalStack.pop_back();
            System.ModalEnded.pop_back();
        }
    } unwind{*this};
    // The loop watches its own index, not the last entry. If an item in a nested loop ends this
    // dialog, the flag is set here at once, but this loop returns only after the nested one has.
    const std::size_t depth = ModalStack.size() - 1;
    while (!ModalEnded[depth])
        if (!RunOne())
        {
            // The script ran dry before the dialog was closed: close it as the user would.
            Log("DoModal ran dry " + NameOf(control));
            // A null entry means the control's window was destroyed, so there is no dialog left to
            // close.
            if (ModalStack[depth] != nullptr)
                EndModal(control, MModalValue::Cancel);
            // Needed besides EndModal, which returns without setting the flag if the dialog
            // already has a result and is not called at all for a destroyed one. Without this line
            // the loop would never finish.
            ModalEnded[depth] = true;
        }
}

void MTestWindowSystem::EndModal(MControl& control, MModalValue::Enum value)
{
    Log("EndModal " + NameOf(control) + " " + std::to_string(value));
    // The first result stands: a later call is logged but changes nothing.
    if (Client->GetModalResult(control) != MModalValue::None)
        return;
    Client->SetModalResult(control, value);
    // Hides the window directly, so no Hide line appears in Calls.
    if (Window* record = Find(control))
        record->Visible = false;
    // As on the real window system, the loop that runs for this control stops, not simply the
    // innermost one; an outer loop returns once the loops nested in it have.
    for (std::size_t i = ModalEnded.size(); i-- > 0;)
        if (ModalStack[i] == &control && !ModalEnded[i])
        {
            // The search runs from the innermost loop outwards and stops at the first match, so if
            // the same control runs two loops, one call ends just the inner one.
            ModalEnded[i] = true;
            break;
        }
}

void MTestWindowSystem::DoMWindows()
{
    Log("DoMWindows");
    // Reset on entry, so an EndMWindows made before the loop starts has no effect. The loop also
    // returns when the queue is empty, and the item that calls EndMWindows still gets its frame
    // pass and paint.
    MainLoopEnded = false;
    while (!MainLoopEnded && RunOne())
    {
    }
}

void MTestWindowSystem::EndMWindows()
{
    Log("EndMWindows");
    MainLoopEnded = true;
}

//==============================================================================
// Painting

void MTestWindowSystem::DrawResizeRect(MControl& control, int left, int top, int right, int bottom, bool draw)
{
    Log("DrawResizeRect " + NameOf(control) + " " + Text(MRectT<int>(left, top, right, bottom)) + " " +
        std::to_string(draw));
}

void MTestWindowSystem::Invalidate(MControl& control, MRectT<int> rect)
{
    if (Logging)
        Log("Invalidate " + NameOf(control) + " " + Text(rect));
    if (Window* record = Find(control))
    {
        // The log line above shows the rectangle as requested; only Pending is widened. For a 200
        // by 100 window it becomes (0,0,199,99).
        if (Client->RepaintsWholeWindow(control))
        {
            const MVector2DT<int> size = Client->GetClientSize(control);
            rect = MRectT<int>(0, 0, size.X - 1, size.Y - 1);
        }
        record->Pending = Union(record->Pending, rect);
    }
}

void MTestWindowSystem::Update(MControl& control)
{
    Log("Update " + NameOf(control));
    // Paints at once and without looking at Visible, whereas PaintPending skips hidden windows.
    if (Window* record = Find(control))
        PaintWindow(*record);
}

MDrawer* MTestWindowSystem::GetDrawer(MControl& control)
{
    Window* record = Find(control);
    if (record == nullptr)
        return nullptr;
    const MVector2DT<int> size = Client->GetClientSize(control);
    if (record->Surface.GetWidth() != size.X || record->Surface.GetHeight() != size.Y)
        record->Surface.Create(size);
    // Reset on every call, so that a clip left by earlier drawing does not limit the next one. The
    // returned drawer is part of the record and goes away with it.
    record->Drawer.SetClipRect(MRectT<int>(0, 0, size.X - 1, size.Y - 1));
    return &record->Drawer;
}

bool MTestWindowSystem::GetScreenshot(MControl& control, MBitmap& bitmap)
{
    Window* record = Find(control);
    // Nothing is painted for the picture: it shows the surface as it stands, without areas still
    // pending. On failure the caller's bitmap is left untouched.
    if (record == nullptr || record->Surface.IsEmpty())
        return false;
    bitmap = record->Surface;
    return true;
}

int MTestWindowSystem::RunWithPrivileges(const std::vector<std::string>& command, const char*)
{
    std::string line = "RunWithPrivileges";
    for (const std::string& word : command)
        line += " " + word;
    Log(line);
    // The command is only logged, never run, and the result is the same for each call.
    return -1;
}

void MTestWindowSystem::SetAppIconVisible(bool visible)
{
    Log("SetAppIconVisible " + std::to_string(visible));
}

//==============================================================================
// Pointer and cursors

void MTestWindowSystem::SetMouseCapture(MControl& control, bool capture)
{
    Log("SetMouseCapture " + NameOf(control) + " " + std::to_string(capture));
    if (Window* record = Find(control))
        record->Captured = capture;
}

void MTestWindowSystem::SetMouseCursor(MControl& control, MCursor&, MStdCursor::Enum value)
{
    Log("SetMouseCursor " + NameOf(control) + " " + std::to_string(value));
}

MVector2DT<int> MTestWindowSystem::GetMouseCursorPos()
{
    return Pointer;
}

MVector2DT<int> MTestWindowSystem::GetWindowMouseCursorPos(MControl& control)
{
    // Converts from screen to window pixels: with the pointer at (150,80) and the window at
    // (100,50), the answer is (50,30). Without a record the screen position is returned.
    if (Window* record = Find(control))
        return MVector2DT<int>(Pointer.X - record->Rect.Left, Pointer.Y - record->Rect.Top);
    return Pointer;
}

bool MTestWindowSystem::SetWindowMouseCursorPos(MControl& control, MVector2DT<int> position)
{
    Log("SetWindowMouseCursorPos " + NameOf(control) + " " + Text(position));
    if (WarpAnswers.empty())
        return false;
    // Each call uses up one scripted answer. Pointer does not move even when the answer is true,
    // so a test that needs the new position has to set it itself.
    const bool answer = WarpAnswers.front();
    WarpAnswers.pop_front();
    return answer;
}

void MTestWindowSystem::ProcessMouseEnterLeave(MControl&, bool) {}

int MTestWindowSystem::GetButtons()
{
    return Buttons;
}

//==============================================================================
// Popups

void MTestWindowSystem::UpdatePopupState(MControl& control)
{
    Window* record = Find(control);
    if (record == nullptr)
        return;
    // A hidden window never counts as a popup, even if the client still names a chain for it.
    record->Popup = record->Visible && Client->GetPopupChainRoot(control) != nullptr;
    Log("UpdatePopupState " + NameOf(control) + " " + std::to_string(record->Popup));
}
