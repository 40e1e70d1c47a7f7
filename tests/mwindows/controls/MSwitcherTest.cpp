/*
 * Sends synthetic mouse, wheel, key and timer input to an MSwitcher and checks its value, its
 * change notifications and the menus it asks for. Make builds the switcher under test, and input
 * then reaches it either as a script through Run or straight through Event, whose result tells
 * whether the switcher took it. Timer-driven steps depend on VirtualTimerClock: RunUntil moves the
 * time on, and OnChange logs the moment of each notification. Notifications logged this way are
 * delivered by ExecuteEvents, so Run and RunUntil both end their work with that call.
 */
#include "mwindows/controls/MSwitcher.h"

#include "kernel/MXmlItem.h"
#include "platform/MTimer.h"
#include "mwindows/controls/MButtonVariants.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/styles/MWindows.h"

#include "../core/MInteractionTestSupport.h"
#include "../core/ValueControlTestSupport.h"
#include "../values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

//==============================================================================
// The switcher: its arrow buttons on a virtual clock, the wheel and the keys, the left and the
// right button on its face (the value-set menu on the toolkit's own services), help, cursor and
// definitions.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

/** While it lives, the GUI timers run on a virtual clock in whole milliseconds from 0. */
class VirtualTimerClock
{
public:
    VirtualTimerClock()
    {
        // The function reads Now through the captured this, so the queue follows later changes of
        // Now without being told. It also ties the queue to this very object.
        MTimerQueue::Get().SetClock([this] { return MTimerQueue::TimePoint(std::chrono::milliseconds(Now)); });
    }
    // A copy would not be what the queue reads, and its destructor would take the original's clock
    // off the queue.
    VirtualTimerClock(const VirtualTimerClock&) = delete;
    VirtualTimerClock& operator=(const VirtualTimerClock&) = delete;
    // The empty function replaces the one that holds this. Without it the global queue would go on
    // reading Now from a destroyed object.
    ~VirtualTimerClock() { MTimerQueue::Get().SetClock({}); }

    // RunUntil advances it; between those calls the time stands still, so a press and a release in
    // one script happen at the same millisecond.
    long long Now = 0;
};

// MEventTarget is a base so that OnChange can be added to the switcher's event. Members are
// destroyed before base classes, so the virtual clock leaves the timer queue before
// ValueControlFixture goes.
class MSwitcherTest : public ::testing::Test, public ValueControlFixture, public MEventTarget
{
protected:
    /**
     * A switcher over 0 … 1000 at 500 at (10, 10)-(109, 29), its arrows 12 pixels wide (the
     * test style has no icons), its changes logged with the virtual time.
     */
    MSwitcher& Make(MValue* value, bool withButtons = true)
    {
        auto& switcher = Placed(*new MSwitcher(Window, "sw", value, true, withButtons), {10, 10, 109, 29});
        // With withButtons false there may be no arrows, hence the null check. The size is set
        // before the callers show the window, so that layout can take it into account.
        for (MRepeaterButton* arrow : {switcher.RightButton, switcher.LeftButton})
            if (arrow != nullptr)
                arrow->MinimalClientSize = MVector2DT<int>(12, 12);
        switcher.OnChange.Add(this, &MSwitcherTest::OnChange);
        return switcher;
    }

    // The time logged is that of the delivery, not of the step. Both agree because Run and
    // RunUntil deliver before the clock moves on.
    void OnChange(MOnNotifyParams&) { ChangeTimes.push_back(Timers.Now); }

    /** Delivers the script to the window and runs the queued events. */
    void Run(const std::string& script)
    {
        // The order matters: the script has to be queued before RunQueue can play it, and the
        // controls must have handled it before ExecuteEvents can deliver the notifications it
        // caused.
        Gui.System->PostScript(Window, script);
        Gui.System->RunQueue();
        MEventProcessor::Global.ExecuteEvents();
    }

    /** Moves the timer clock to the time one millisecond at a time, running what falls due. */
    void RunUntil(long long time)
    {
        // A time that is not later than Now does nothing, so the clock cannot run backwards.
        while (Timers.Now < time)
        {
            // Steps of one millisecond keep the logged times exact: a jump from 0 to 600 would log
            // a step due at 500 as 600. Advancing before FireDue means that timers due exactly at
            // the target time still run.
            ++Timers.Now;
            MTimerQueue::Get().FireDue();
            MEventProcessor::Global.ExecuteEvents();
        }
    }

    static std::string At(const MControl& control)
    {
        // The centre of the control in window coordinates, written as "x y" for a script. The
        // window must have been laid out first. A control 12 wide at x = 90 gives 96.
        return std::to_string(control.WindowPosition.X + control.Size.X / 2) + " " +
               std::to_string(control.WindowPosition.Y + control.Size.Y / 2);
    }

    static MSystemEventParams Wheel(int delta, std::uint8_t flags = 0)
    {
        MSystemEventParams event;
        event.Type = MSystemEventType::Wheel;
        // A point on the face of the switcher that Make places.
        event.Position = MVector2DT<int>(50, 20);
        event.WheelDelta = delta;
        event.Flags = flags;
        return event;
    }

    static MSystemEventParams Key(int type, int key)
    {
        MSystemEventParams event;
        event.Type = type;
        event.KeyCode = key;
        return event;
    }

    VirtualTimerClock Timers;
    // Oldest first and not cleared within a test, so its size is the number of changes so far.
    std::vector<long long> ChangeTimes;
};
} // namespace

// Checks the speeding up of a held arrow. The expected times 0, 500, 950, 1355 and 1719 lie 500,
// 450, 405 and 364 ms apart: each wait is nine tenths of the one before, cut to whole
// milliseconds, until 40 ms is reached.
TEST_F(MSwitcherTest, AHeldArrowStepsAtOnceThenAfterHalfASecondThenFaster)
{
    MSwitcher& switcher = Make(NewInt(500, 0, 1000));
    MTestGUI::Show(Window);
    ASSERT_GT(switcher.RightButton->Size.X, 0);
    EXPECT_LT(switcher.LeftButton->WindowPosition.X, switcher.RightButton->WindowPosition.X)
        << "both at the right end, the down arrow first";
    // The clock still stands at 0 and Run delivers the notification, so the first logged time is
    // 0.
    Run("press " + At(*switcher.RightButton));
    RunUntil(6000);
    ASSERT_GE(ChangeTimes.size(), 5u);
    EXPECT_EQ(std::vector<long long>(ChangeTimes.begin(), ChangeTimes.begin() + 5),
              (std::vector<long long>{0, 500, 950, 1355, 1719}));
    EXPECT_EQ(ChangeTimes[ChangeTimes.size() - 1] - ChangeTimes[ChangeTimes.size() - 2], 40) << "down to every 40 ms";
    // One notification per step of 1. The end of the range cannot interfere: even at 40 ms
    // throughout, 6000 ms hold 150 steps, and 500 are free.
    EXPECT_EQ(switcher.Value->GetText().GetSTDString(), std::to_string(500 + ChangeTimes.size()));

    Run("release " + At(*switcher.RightButton));
    // Counted after the release; another 1000 virtual milliseconds must add nothing.
    const std::size_t held = ChangeTimes.size();
    RunUntil(7000);
    EXPECT_EQ(ChangeTimes.size(), held);

    // No time passes between press and release, so this is a single step down from 500 + held.
    Run("press " + At(*switcher.LeftButton) + "\nrelease " + At(*switcher.LeftButton));
    EXPECT_EQ(switcher.Value->GetText().GetSTDString(), std::to_string(500 + held - 1)) << "the left arrow steps down";
}

TEST_F(MSwitcherTest, TheWheelStepsByWholeNotchesAndAtLeastOne)
{
    auto* value = new MStepCountingValue(50, 0, 100);
    MSwitcher& switcher = Make(value);
    struct Case
    {
        int Delta;
        long long Steps;
    };
    // A notch is 120 units: 360 gives 3 steps and -240 gives -2. A part of a notch still counts as
    // one step in its direction, so 60 gives 1 and -90 gives -1.
    for (const Case& test : {Case{60, 1}, Case{360, 3}, Case{-90, -1}, Case{-240, -2}})
    {
        value->Steps = 0;
        EXPECT_EQ(switcher.Event(Wheel(test.Delta)), 1) << test.Delta;
        EXPECT_EQ(value->Steps, test.Steps) << test.Delta;
    }
    // One change per wheel event, not per step: the 360 event made three steps but counts once.
    EXPECT_EQ(Counter.Changes, 4);

    value->Steps = 0;
    for (const std::uint8_t modifier :
         {MSystemEventFlags::Command, MSystemEventFlags::Option, MSystemEventFlags::Shift})
        switcher.Event(Wheel(120, modifier));
    EXPECT_EQ(value->Steps, 0) << "a wheel with a modifier is not the switcher's";

    // Puts the value at its upper end. The count below is still 4, so neither this call nor the
    // wheel step that finds no room counts as a change.
    value->SetAvailableValue(100);
    switcher.Event(Wheel(120));
    EXPECT_EQ(Counter.Changes, 4) << "no change at the end, no change event";
}

TEST_F(MSwitcherTest, UpAndDownStepTheValueOrWithoutOneMoveTheFocus)
{
    MSwitcher& switcher = Make(NewInt(5, 0, 10));
    auto& empty = Placed(*new MSwitcher(Window, "empty", nullptr, false, false), {10, 40, 109, 59});
    MTestGUI::Show(Window);
    switcher.SetFocus();
    // Key 30 steps up and key 31 steps down: 5, 6, 7, then 6 again, which makes three changes.
    Run("key 30\nkeyup 30\nkey 30\nkeyup 30\nkey 31\nkeyup 31");
    EXPECT_EQ(switcher.Value->GetText().GetSTDString(), "6");
    EXPECT_EQ(Counter.Changes, 3);
    EXPECT_EQ(Window.FocusedControl, &switcher) << "the keys were the switcher's";

    // Without a value the keys and the wheel are the control core's: Down moves the focus on.
    EXPECT_EQ(empty.Event(Wheel(120)), 0);
    empty.SetFocus();
    Run("key 31");
    EXPECT_NE(Window.FocusedControl, &empty);
    EXPECT_EQ(switcher.Value->GetText().GetSTDString(), "6");
}

TEST_F(MSwitcherTest, ALeftReleaseOnTheFaceOpensTheValueSetMenu)
{
    // Set returns the services it replaces, and the last line puts them back because the setting
    // is shared beyond this test.
    MControlServices* previous = MControlServices::Set(Gui.Windows.GetToolkitServices());
    MSwitcher& hidden = Make(NewInt(1, 0, 4), false);
    MTestGUI::Show(Window);
    Run("press 30 20\nrelease 30 20");
    auto* menu = dynamic_cast<MMenu*>(Gui.Module.GetPopupMenu());
    ASSERT_NE(menu, nullptr) << "a switcher without buttons opens the menu of its values";
    // The values 0 to 4 give five entries, so here an entry's position equals its value: position
    // 1 is current and clicking position 3 sets 3.
    ASSERT_EQ(menu->GetCount(), 5);
    EXPECT_TRUE(menu->IsWindowVisible());
    EXPECT_EQ(menu->GetCurrent(), 1) << "at the current value";

    // A click on an entry sets the value and announces it.
    const MRectT<int> item = menu->GetItemRect(3);
    // The script goes to the menu itself, so the point is taken from the item's rectangle without
    // adding a window position.
    const std::string at = std::to_string(item.Left + 5) + " " + std::to_string((item.Top + item.Bottom) / 2);
    Gui.System->PostScript(*menu, "move " + at + "\npress " + at + "\nrelease " + at);
    Gui.System->RunQueue();
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(hidden.Value->GetText().GetSTDString(), "3");
    EXPECT_EQ(Counter.Changes, 1);

    // Return opens it too; the release of Return stays the switcher's.
    hidden.SetFocus();
    // Forgets the first menu, so that a menu found below must come from the Return key.
    Gui.Module.SetPopupMenu(nullptr);
    EXPECT_EQ(hidden.Event(Key(MSystemEventType::KeyDown, MKeyCode::Return)), 1);
    EXPECT_NE(Gui.Module.GetPopupMenu(), nullptr);
    EXPECT_EQ(hidden.Event(Key(MSystemEventType::KeyUp, MKeyCode::Return)), 1);
    MControlServices::Set(previous);
}

TEST_F(MSwitcherTest, TheLeftButtonIsTheControlCoresWhileTheArrowsShowWithoutAValue)
{
    MSwitcher& empty = Make(nullptr);
    MTestGUI::Show(Window);
    MSystemEventParams press;
    press.Type = MSystemEventType::LeftButtonDown;
    press.Position = MVector2DT<int>(30, 20);
    EXPECT_EQ(empty.Event(press), 0);
    // The same event object is reused as a release, and it is still a release when it is sent
    // again after the arrow is hidden.
    press.Type = MSystemEventType::LeftButtonUp;
    EXPECT_EQ(empty.Event(press), 0);
    EXPECT_TRUE(Gui.Services.ValueSetMenu.Entries.empty());

    // Hidden arrows: the face is the switcher's even without a value.
    empty.RightButton->SetVisible(false);
    EXPECT_EQ(empty.Event(press), 1);
    // With a value the switcher shows the link cursor; without one it falls back to the cursor of
    // MControl.
    const MVector2DT<int> at(20, 10);
    EXPECT_EQ(empty.GetCursor(at, nullptr), empty.MControl::GetCursor(at, nullptr)) << "without a value";
}

TEST_F(MSwitcherTest, APressOutsideTheClientRectangleIsNotTaken)
{
    // Set before the switcher is made and shown, so that its client rectangle starts at 3. Offset
    // 1 then lies on the border and offset 3 is the first client pixel.
    Style.Border = 3;
    MSwitcher& switcher = Make(NewInt(1, 0, 4), false);
    MTestGUI::Show(Window);
    const MVector2DT<int> origin = switcher.WindowPosition;
    ASSERT_EQ(switcher.ClientRect.Left, 3);
    MSystemEventParams press;
    press.Type = MSystemEventType::LeftButtonDown;
    press.Position = origin + MVector2DT<int>(1, 1);
    EXPECT_EQ(switcher.Event(press), 0) << "on the border";
    press.Type = MSystemEventType::LeftButtonUp;
    EXPECT_EQ(switcher.Event(press), 0);
    EXPECT_TRUE(Gui.Services.CallsOf("ShowValueSetMenu").empty());
    // The event is still a release. It opens the menu although no press was taken before it.
    press.Position = origin + MVector2DT<int>(3, 3);
    EXPECT_EQ(switcher.Event(press), 1) << "the client rectangle's edge counts as inside";
    EXPECT_EQ(Gui.Services.CallsOf("ShowValueSetMenu").size(), 1u);
}

TEST_F(MSwitcherTest, ARightReleaseResetsWithCommandOrShowsTheDefaultMenu)
{
    MSwitcher& switcher = Make(NewInt(2, 0, 4));
    MTestGUI::Show(Window);
    // Moves the value away from its initial 2, so that a reset can be told from no effect.
    switcher.Value->SetAvailableValue(4);
    MSystemEventParams release;
    release.Type = MSystemEventType::RightButtonUp;
    release.Position = MVector2DT<int>(30, 20);
    EXPECT_EQ(switcher.Event(release), 1);
    EXPECT_EQ(Gui.Services.CallsOf("ShowControlMenu").size(), 1u) << "the default menu";
    EXPECT_EQ(switcher.Value->GetText().GetSTDString(), "4");
    release.Flags = MSystemEventFlags::Command;
    EXPECT_EQ(switcher.Event(release), 1);
    EXPECT_EQ(switcher.Value->GetText().GetSTDString(), "2") << "Command alone resets";
}

TEST_F(MSwitcherTest, ConstructionHelpCursorAndDefinitions)
{
    MSwitcher& switcher = Make(NewInt(2, 0, 4));
    EXPECT_EQ(switcher.ControlType, MControlType::Switcher);
    EXPECT_TRUE(switcher.Flags.TabStop);
    EXPECT_EQ(switcher.LayoutRatio.Y, 0);
    EXPECT_EQ(switcher.DetectResizability(), 1);
    EXPECT_EQ(switcher.AlphaMetric, MStyleMetrics::UnitAlphaSwitcher);
    EXPECT_EQ(switcher.ColorizeMetric, MStyleMetrics::UnitColorizeSwitcher);
    EXPECT_EQ(switcher.RightButton->ID.GetSTDString(), "Right");
    EXPECT_EQ(switcher.LeftButton->ControlType, MControlType::NoBackground);
    EXPECT_TRUE(switcher.LeftButton->Flags.UseParentHelp);
    EXPECT_EQ(switcher.GetCursor(MVector2DT<int>(0, 0), nullptr), MStdCursor::Link);

    MXmlItem help("help");
    switcher.GetHelpInfo(help);
    ASSERT_TRUE(help.HasAttribute("controlname"));
    EXPECT_EQ(help.GetAttribute().GetString().GetSTDString(), "Switcher");
    EXPECT_EQ(help.GetChildCount(), 3);

    auto element = ParseElement(R"(<control><switcher id="mode"><value type="int" min="0" max="3" value="2"/>)"
                                R"(</switcher></control>)");
    MControlXmlLoader::CreateChildren(Window, *element, 0);
    // The loader adds to a window that already holds the switcher from Make, so the new one is the
    // last child.
    auto* defined = dynamic_cast<MSwitcher*>(Window.SubControls[Window.SubControls.Count - 1]);
    ASSERT_NE(defined, nullptr);
    ASSERT_NE(defined->Value, nullptr);
    EXPECT_EQ(defined->Value->GetText().GetSTDString(), "2");
    EXPECT_NE(defined->RightButton, nullptr) << "a defined switcher has its arrows";
}
