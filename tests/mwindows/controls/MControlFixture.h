#pragma once

#include "kernel/MKernelServices.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"

#include "../core/ContentControlTestSupport.h"
#include "../support/MTestClock.h"
#include "../support/MTestGUI.h"
#include "../values/ValueTestSupport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

//==============================================================================
// Shared pieces of the basic-control tests: GUI services that count event passes, and a
// fixture with a shown window, fonts of fixed advance and a virtual clock.
//==============================================================================

/** GUI services that count the event passes run (and on which thread), then drain the global queue. */
class MCountingGUIServices : public MGUIServices
{
public:
    MCountingGUIServices() { MKernelServices::SetGUI(this); }
    MCountingGUIServices(const MCountingGUIServices&) = delete;
    MCountingGUIServices& operator=(const MCountingGUIServices&) = delete;
    ~MCountingGUIServices() override { MKernelServices::SetGUI(nullptr); }

    /** As the GUI module answers: the thread that made the GUI singleton. */
    bool IsGUIThread() const noexcept override { return MWindows::Instance == nullptr || MWindows::Instance->IsGUIThread(); }

    void ProcessEvents() override
    {
        Passes.fetch_add(1);
        if (MWindows::Instance != nullptr && !MWindows::Instance->IsGUIThread())
            PassesAwayFromGUIThread.fetch_add(1);
        if (DuringPass)
            DuringPass();
        MGUIServices::ProcessEvents();
    }

    std::atomic<int> Passes{0};
    std::atomic<int> PassesAwayFromGUIThread{0};
    /** Runs inside every pass (a handler that the pass would run). */
    std::function<void()> DuringPass;
};

/** A test GUI whose style has fonts, a virtual clock, counted passes and one window shown at the given size. */
struct MControlFixture
{
    explicit MControlFixture(MVector2DT<int> size = MVector2DT<int>(300, 200)) : Window(Gui.MakeWindow("Main", size))
    {
        Gui.Module.CurrentStyle = &Style;
        // The GUI singleton registers itself as the kernel's GUI services; the counting ones go over it.
        MKernelServices::SetGUI(&Services);
    }

    /** Shows the window (first initialisation and layout). */
    void Show() { MTestGUI::Show(Window); }

    /** Runs the queued events (the handlers a GUI pass would run). */
    static void RunQueued() { MEventProcessor::Global.ExecuteEvents(); }

    MTestClock Clock;
    MCountingGUIServices Services;
    /** Before the GUI: its windows are destroyed in this style. */
    MFontTestStyle Style;
    MTestGUI Gui;
    MControl& Window;
};

/** Counts the change events of a control (immediate or queued). */
class MChangeCounter : public MEventTarget
{
public:
    explicit MChangeCounter(MControl& control) { control.OnChange.Add(this, &MChangeCounter::OnChange); }
    void OnChange(MOnNotifyParams&) { ++Count; }
    int Count = 0;
};

/** A system event of the type at the window position. */
inline MSystemEventParams MakeSystemEvent(int type, MVector2DT<int> position = MVector2DT<int>(0, 0), std::uint8_t flags = 0)
{
    MSystemEventParams event;
    event.Type = type;
    event.Position = position;
    event.Flags = flags;
    return event;
}

inline MSystemEventParams MakeKey(int type, int key)
{
    MSystemEventParams event = MakeSystemEvent(type);
    event.KeyCode = key;
    return event;
}

inline MSystemEventParams MakeWheel(int delta, std::uint8_t flags = 0)
{
    MSystemEventParams event = MakeSystemEvent(MSystemEventType::Wheel, MVector2DT<int>(0, 0), flags);
    event.WheelDelta = delta;
    return event;
}
