#pragma once

#include "kernel/MEvent.h"
#include "mwindows/core/MControl.h"

#include "../support/MTestGUI.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
// Shared pieces of the interaction tests: controls that write what reaches them into one
// log, and a recorder of the click events the dispatcher queues.
//==============================================================================

/** The short name of an event type in the logs ("press", "enter", "focus+" ...). */
inline std::string EventName(int type)
{
    switch (type)
    {
        case MSystemEventType::LeftButtonDown: return "press";
        case MSystemEventType::RightButtonDown: return "rpress";
        case MSystemEventType::OtherButtonDown: return "mpress";
        case MSystemEventType::LeftButtonUp: return "release";
        case MSystemEventType::RightButtonUp: return "rrelease";
        case MSystemEventType::OtherButtonUp: return "mrelease";
        case MSystemEventType::LeftDoubleClick: return "double";
        case MSystemEventType::MouseMove: return "move";
        case MSystemEventType::Wheel: return "wheel";
        case MSystemEventType::MouseEnter: return "enter";
        case MSystemEventType::MouseLeave: return "leave";
        case MSystemEventType::KeyDown: return "key";
        case MSystemEventType::KeyUp: return "keyup";
        case MSystemEventType::FocusGained: return "focus+";
        case MSystemEventType::FocusLost: return "focus-";
        case MSystemEventType::Activate: return "activate";
        case MSystemEventType::Hiding: return "hiding";
        case MSystemEventType::PopupClosed: return "popup";
        default: return std::to_string(type);
    }
}

/**
 * A control that logs "<ID> <event>" for every event reaching its Event, for the kinds chosen
 * in Logged (all when empty), and then behaves as the base control.
 */
class MLoggedControl : public MControl
{
public:
    MLoggedControl(MControl& parent, const char* id, std::vector<std::string>& log) : MControl(parent, id), Log(log) {}

    int Event(const MSystemEventParams& event) override
    {
        if (Logged.empty() || std::find(Logged.begin(), Logged.end(), event.Type) != Logged.end())
            Log.push_back(ID.GetSTDString() + " " + EventName(event.Type));
        return MControl::Event(event);
    }

    std::vector<std::string>& Log;
    std::vector<int> Logged;
};

/** Writes the click events it is added to as "click <ID> (x,y)", "rclick ...", "down ...", "dclick ...". */
class MClickRecorder : public MEventTarget
{
public:
    /** Adds the recorder to the click events of the control. */
    void Watch(MControl& control)
    {
        control.OnClick.Add(this, &MClickRecorder::OnClick);
        control.OnRightClick.Add(this, &MClickRecorder::OnRightClick);
        control.OnMiddleClick.Add(this, &MClickRecorder::OnMiddleClick);
        control.OnMouseDown.Add(this, &MClickRecorder::OnMouseDown);
        control.OnDoubleClick.Add(this, &MClickRecorder::OnDoubleClick);
    }

    /** Runs the queued events and returns what they recorded since the last call. */
    std::vector<std::string> Take()
    {
        MEventProcessor::Global.ExecuteEvents();
        std::vector<std::string> taken;
        taken.swap(Clicks);
        return taken;
    }

    std::vector<std::string> Clicks;

private:
    void Record(const char* kind, MOnClickParams& params)
    {
        Clicks.push_back(std::string(kind) + " " + params.GetControl()->ID.GetSTDString() + " (" +
                         std::to_string(params.Position.X) + "," + std::to_string(params.Position.Y) + ")");
    }
    void OnClick(MOnClickParams& params) { Record("click", params); }
    void OnRightClick(MOnClickParams& params) { Record("rclick", params); }
    void OnMiddleClick(MOnClickParams& params) { Record("mclick", params); }
    void OnMouseDown(MOnClickParams& params) { Record("down", params); }
    void OnDoubleClick(MOnClickParams& params) { Record("dclick", params); }
};

/** A free child of the given class at the rectangle (parent's coordinates), without automatic size. */
template <class T, class... Args>
T& PlaceControl(MControl& parent, MRectT<int> rect, Args&&... args)
{
    auto* control = new T(parent, std::forward<Args>(args)...);
    control->Flags.AutoSize = false;
    control->Position = MVector2DT<int>(rect.Left, rect.Top);
    control->Size = MVector2DT<int>(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1);
    return *control;
}

/** A control of class T in a fixed state, whatever the pointer and focus do (for sheets of every state). */
template <class T>
class MStatedControl : public T
{
public:
    using T::T;
    MControlState::Set GetControlState() override { return State; }
    MControlState::Set State;
};
