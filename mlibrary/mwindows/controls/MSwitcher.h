#pragma once

#include "kernel/MString.h"
#include "mwindows/core/MControlValue.h"

class MRepeaterButton;

//==============================================================================
// MSwitcher: a value with a limited set of values, shown as text and stepped through with two
// small repeating arrow buttons, the Up and Down keys and the wheel; a click on its face opens
// the menu of all the value's values.
//==============================================================================

/**
 * A value control with a tab stop. The arrow buttons "Right" (up) and "Left" (down) are children
 * docked at its right end; they click at once when pressed and repeat while held. Every change
 * made through the switcher runs the change event at once. Without a value the switcher leaves
 * the wheel, the keys and (while its buttons show) the left button to the control core.
 * GUI thread only.
 */
class MSwitcher : public MControlValue
{
public:
    /** A switcher bound to value (may be null; owned with ownsValue), with or without its arrow buttons. */
    MSwitcher(MControl& parent, const MStringT<60>& id, MValue* value = nullptr, bool ownsValue = false,
              bool withButtons = true);
    ~MSwitcher() override;

    //==========================================================================
    // MControl

    /** Wider only. */
    std::uint8_t DetectResizability() override;
    void GetHelpInfo(MXmlItem& info) override;
    bool HasHelpInfo() override;
    int Event(const MSystemEventParams& event) override;
    /** The link cursor while a value is bound. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;

    //==========================================================================
    // Handlers of the arrow buttons

    /** One step up; Actualise and the change event when the value changed. */
    void OnUpButtonClick(MOnNotifyParams& params);
    /** One step down; Actualise and the change event when the value changed. */
    void OnDownButtonClick(MOnNotifyParams& params);

    //==========================================================================
    // Data

    /** The arrow buttons, children of the switcher; null when it was made without them. */
    MRepeaterButton* RightButton = nullptr;
    MRepeaterButton* LeftButton = nullptr;

private:
    /** Up (+1) or down (-1) one step of the value; Actualise and the change event when it changed. */
    void Step(int direction);
    /** The value's Increase by steps; Actualise and the change event when it changed. */
    void Increase(int steps);
    /** The "Right" button shows and there is no value: the left button is the control core's. */
    bool LeavesLeftButton() const;
    void Changed();
};
