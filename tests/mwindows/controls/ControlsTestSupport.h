#pragma once

#include "kernel/MEvent.h"
#include "mwindows/core/MControl.h"

#include "../core/MInteractionTestSupport.h"
#include "../support/MTestGUI.h"

#include <string>
#include <vector>

//==============================================================================
// Shared pieces of the control tests: a log of the events a control raises, in the order
// their handlers ran, and a shown window in which the controls under test are placed.
//==============================================================================

/** Writes "<what> <ID>" for each event it is added to, into one log, as the handlers run. */
class MEventLog : public MEventTarget
{
public:
    /** Adds the log to the control's change event. */
    void WatchChange(MControl& control) { control.OnChange.Add(this, &MEventLog::OnChange); }
    /** Adds the log to a click event (a button's own, or a control's). */
    void WatchClick(MEvent<MOnClickParams>& event) { event.Add(this, &MEventLog::OnClick); }

    /** Runs the queued events and returns the log since the last call. */
    std::vector<std::string> Take()
    {
        MEventProcessor::Global.ExecuteEvents();
        std::vector<std::string> taken;
        taken.swap(Lines);
        return taken;
    }

    std::vector<std::string> Lines;

    void OnChange(MOnNotifyParams& params) { Lines.push_back("change " + params.GetControl()->ID.GetSTDString()); }
    void OnClick(MOnClickParams& params)
    {
        Lines.push_back("click " + params.GetControl()->ID.GetSTDString() + " (" + std::to_string(params.Position.X) +
                        "," + std::to_string(params.Position.Y) + ")");
    }
};

/** A shown 200 x 100 window "w" of the test GUI; controls are placed in it before Show. */
struct MControlsFixture
{
    MControlsFixture() : Window(Gui.MakeWindow("w", MVector2DT<int>(200, 100))) {}

    void Show()
    {
        Gui.Show(Window);
        MEventProcessor::Global.ExecuteEvents();
    }

    /** Delivers the script to the window and runs the queued events; the log since the last call. */
    std::vector<std::string> Run(const std::string& script)
    {
        Gui.System->PostScript(Window, script);
        Gui.System->RunQueue();
        return Log.Take();
    }

    MTestGUI Gui;
    MControl& Window;
    MEventLog Log;
};
