#pragma once

#include "kernel/MEvent.h"
#include "mwindows/core/MControlValue.h"
#include "mwindows/values/MValueNumber.h"

#include "../support/MTestClock.h"
#include "../support/MTestGUI.h"
#include "ContentControlTestSupport.h"

#include <memory>
#include <string>
#include <vector>

//==============================================================================
// Shared pieces of the value control tests: a style with a value-bar colour, a shown window on
// the virtual clock, integer values and a counter of the change events.
//==============================================================================

using MIntValue = MValueNumber<int, int, 1, 0>;

/** An integer value from lower to upper holding number (owned by the caller). */
inline MIntValue* NewInt(int number, int lower, int upper)
{
    return new MIntValue(MIntValue::StorageType(number), lower, upper);
}

/** An integer value that adds up the steps controls ask it to move (Increase). */
class MStepCountingValue : public MIntValue
{
public:
    MStepCountingValue(int number, int lower, int upper) : MIntValue(StorageType(number), lower, upper) {}

    bool Increase(int amount) override
    {
        Steps += amount;
        return MIntValue::Increase(amount);
    }

    long long Steps = 0;
};

class MValueTestStyle : public MFontTestStyle
{
public:
    MColor GetValueButtonColor(MControlValue&) override { return ValueButton; }

    MColor ValueButton{0, 0, 255, 255};
};

/** Counts OnChange and OnStateLoaded of the controls it watches. */
class MValueChangeCounter : public MEventTarget
{
public:
    void Watch(MControl& control)
    {
        control.OnChange.Add(this, &MValueChangeCounter::OnChange);
        control.OnStateLoaded.Add(this, &MValueChangeCounter::OnStateLoaded);
    }
    void OnChange(MOnNotifyParams& params)
    {
        ++Changes;
        Senders.push_back(params.GetControl());
    }
    void OnStateLoaded(MOnNotifyParams&) { ++StatesLoaded; }

    int Changes = 0;
    int StatesLoaded = 0;
    std::vector<MControl*> Senders;
};

/** A shown window "w" of 300 x 200 with the value test style, on the virtual clock. */
class ValueControlFixture
{
public:
    ValueControlFixture() : Window(Gui.MakeWindow("w", MVector2DT<int>(300, 200)))
    {
        Window.Style = &Style;
        MControlValue::TempoTapLast = 0;
        MWindows::RightClickDefault = false;
        MWindows::EnableTabletMode = false;
    }
    ~ValueControlFixture() { MWindows::RightClickDefault = false; }

    /** Places a control at the rectangle (window coordinates) and shows the window. */
    template <class T>
    T& Placed(T& control, MRectT<int> rect)
    {
        control.Flags.AutoSize = false;
        control.Position = MVector2DT<int>(rect.Left, rect.Top);
        control.Size = MVector2DT<int>(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1);
        Counter.Watch(control);
        return control;
    }

    // The style outlives the GUI, whose windows ask it while they are destroyed.
    MValueTestStyle Style;
    MTestClock Clock;
    MTestGUI Gui;
    MControl& Window;
    MValueChangeCounter Counter;
};
