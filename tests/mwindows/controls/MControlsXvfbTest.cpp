// The push button and the check box end to end on a real X server (Xvfb, no window manager):
// a real SDL window through the GUI singleton, xdotool's pointer as the user's hand. A click on
// the button raises its change and click events; clicks on the check box toggle it and raise its
// change event at once; the button's pressed look follows the held mouse button. Each step waits
// for the window or the event it needs, with a deadline; none sleeps for a fixed time.

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"

#include "../support/MSDLTestFixture.h"
#include "ControlsTestSupport.h"

#include <string>
#include <vector>

namespace
{
using MControlsXvfbTest = MSDLTestFixture;
} // namespace

TEST_F(MControlsXvfbTest, ClicksPressTheButtonAndToggleTheCheckBox)
{
    auto* main = new MWindow(*Module.GetRootControl(), "Main");
    main->Flags.AutoSize = false;
    main->WindowFlags.AutoSaveState = false;
    main->Size = MVector2DT<int>(240, 120);
    main->MakeWindow(nullptr, "Kestowe controls", false, MVector2DT<int>(0, 0), main->Size, false, false);
    MButton& install = PlaceControl<MButton>(*main, {20, 20, 119, 49}, "Install", MContent("Install"));
    MCheckBox& vst3 = PlaceControl<MCheckBox>(*main, {20, 70, 139, 89}, "VST3", MContent("VST3"));
    MEventLog log;
    log.WatchChange(install);
    log.WatchClick(install.OnClick);
    log.WatchChange(vst3);
    main->Show();
    System().FlushMessages(*main);
    const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe controls$'");
    ASSERT_FALSE(found.empty()) << "the window appears";

    // The held button shows pressed; the release on it clicks.
    PointerAt(*main, {60, 35}, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return install.GetControlState().Has(MControlState::StatePressed); }));
    EXPECT_TRUE(log.Lines.empty()) << "nothing before the release";
    RunCommand("xdotool mouseup 1 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return log.Lines.size() >= 2; }));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"change Install", "click Install (60,35)"}));
    EXPECT_FALSE(install.GetControlState().Has(MControlState::StatePressed));

    // The check box toggles on the press, and its change event runs at once.
    PointerAt(*main, {30, 80}, "click 1");
    ASSERT_TRUE(PumpUntil([&] { return vst3.GetCheck() == 1; }));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"change VST3"});
    // Far enough from the first click that no double click is made of the two.
    PointerAt(*main, {130, 80}, "click 1");
    ASSERT_TRUE(PumpUntil([&] { return vst3.GetCheck() == 0; }));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"change VST3"});
}
