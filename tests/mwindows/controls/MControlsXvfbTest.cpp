// The push button and the check box end to end on a real X server (Xvfb, no window manager):
// a real SDL window through the GUI singleton, xdotool's pointer as the user's hand. A click on
// the button raises its change and click events; clicks on the check box toggle it and raise its
// change event at once; the button's pressed look follows the held mouse button. Each step waits
// for the window or the event it needs, with a deadline; none sleeps for a fixed time.

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"

#include "platform/MWindowSystemSDL.h"
#include "mwindows/styles/MWindows.h"

#include "../../common/MDisplayCommands.h"
#include "../../common/MScopedEnvironment.h"
#include "../../common/MScratchFolder.h"
#include "../support/MTestStyle.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string At(MVector2DT<int> point)
{
    return std::to_string(point.X) + " " + std::to_string(point.Y);
}

class MControlsXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        Windows = std::make_unique<MWindows>();
        Windows->Initialize(std::make_unique<MWindowSystemSDL>());
        Style.Logging = false;
        Module.CurrentStyle = &Style;
        Module.InitMWindows();
    }

    void TearDown() override
    {
        if (!Windows)
            return;
        MEventProcessor::Global.ExecuteEvents();
        while (Windows->Windows.Count > 0)
            delete Windows->Windows[Windows->Windows.Count - 1];
    }

    MWindowSystem& System() { return *Windows->GetWindowSystem(); }

    /** Runs the window system's event handling and the queued events until the condition holds, at most ten seconds. */
    bool PumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;)
        {
            System().FlushMessages(*Module.GetRootControl());
            MEventProcessor::Global.ExecuteEvents();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    static void Xdotool(const std::string& arguments) { RunCommand("xdotool " + arguments + " 2>&1"); }

    MScratchFolder Scratch;
    MScopedEnvironment Factor{"KESTOWE_DPI", nullptr};
    std::unique_ptr<MWindows> Windows;
    MWindowsModule Module;
    MTestStyle Style;
};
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
    const auto onScreen = [&](MVector2DT<int> point) { return main->Position + point; };

    // The held button shows pressed; the release on it clicks.
    Xdotool("mousemove --sync " + At(onScreen({60, 35})) + " mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return install.GetControlState().Has(MControlState::StatePressed); }));
    EXPECT_TRUE(log.Lines.empty()) << "nothing before the release";
    Xdotool("mouseup 1");
    ASSERT_TRUE(PumpUntil([&] { return log.Lines.size() >= 2; }));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"change Install", "click Install (60,35)"}));
    EXPECT_FALSE(install.GetControlState().Has(MControlState::StatePressed));

    // The check box toggles on the press, and its change event runs at once.
    Xdotool("mousemove --sync " + At(onScreen({30, 80})) + " click 1");
    ASSERT_TRUE(PumpUntil([&] { return vst3.GetCheck() == 1; }));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"change VST3"});
    // Far enough from the first click that no double click is made of the two.
    Xdotool("mousemove --sync " + At(onScreen({130, 80})) + " click 1");
    ASSERT_TRUE(PumpUntil([&] { return vst3.GetCheck() == 0; }));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"change VST3"});
}
