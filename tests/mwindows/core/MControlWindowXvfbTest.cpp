// One window of the toolkit end to end on a real X server (Xvfb, no window manager): real SDL
// windows through the GUI singleton, xdotool's pointer and keys as the user's input. A window with
// two buttons is clicked and tabbed through, moved by its caption and resized by its border (the
// toolkit's own move and resize, as no window manager offers one), closed by its Close button and
// opened again where the user left it. Each step waits for the window or the event it needs, with
// a deadline; none sleeps for a fixed time.

#include "mwindows/core/MControl.h"

#include "kernel/MXmlItem.h"

#include "../../common/MDisplayCommands.h"
#include "../support/MSDLTestFixture.h"
#include "../support/MTestPrinters.h"
#include "MInteractionTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
/** Closes the window as its close button does when the control it watches is clicked. */
class CloseOnClick : public MEventTarget
{
public:
    explicit CloseOnClick(MControl& window) : Window(window) {}
    void OnClick(MOnClickParams& params) { Window.OnCloseHandler(params); }

private:
    MControl& Window;
};

/** The window's rectangle on the screen as the X server has it; empty when xwininfo cannot tell. */
MRectT<int> WindowServerRect(const std::string& id)
{
    const std::string info = RunCommand("xwininfo -id " + id + " 2>/dev/null");
    const int x = NumberAfter(info, "Absolute upper-left X:");
    const int y = NumberAfter(info, "Absolute upper-left Y:");
    const int width = NumberAfter(info, "Width:");
    const int height = NumberAfter(info, "Height:");
    if (width <= 0 || height <= 0)
        return MRectT<int>(0, 0, -1, -1);
    return MRectT<int>(x, y, x + width - 1, y + height - 1);
}

MRectT<int> RectAt(MVector2DT<int> position, MVector2DT<int> size)
{
    return MRectT<int>(position.X, position.Y, position.X + size.X - 1, position.Y + size.Y - 1);
}

/** Keeps the place of every pointer move it receives (window pixels). */
class MoveLog : public MControl
{
public:
    using MControl::MControl;
    int Event(const MSystemEventParams& event) override
    {
        if (event.Type == MSystemEventType::MouseMove)
            Moves.push_back(event.Position);
        return MControl::Event(event);
    }

    std::vector<MVector2DT<int>> Moves;
};

class MControlWindowXvfbTest : public MSDLTestFixture
{
protected:
    void SetUp() override
    {
        Module.ModuleName = "Installer";
        // The top rows of the window move it.
        Style.CaptionBand = 24;
        MSDLTestFixture::SetUp();
    }

    /**
     * Makes and shows the window "Main" of 300 x 200 with the buttons Apply and Close, both tab
     * stops, and returns the X window id once the server shows it.
     */
    std::string OpenMain()
    {
        Main = new MWindow(*Module.GetRootControl(), "Main");
        Main->Flags.AutoSize = false;
        Main->WindowFlags.AutoDetectResizability = false;
        Main->MinimalClientSize = MVector2DT<int>(100, 50);
        Main->Size = MVector2DT<int>(300, 200);
        Main->MakeWindow(nullptr, "Kestowe scenario", false, MVector2DT<int>(0, 0), Main->Size, false, false);
        Main->WindowFlags.ResizableX = true;
        Main->WindowFlags.ResizableY = true;
        Apply = &PlaceControl<MControl>(*Main, MRectT<int>(20, 60, 119, 89), "Apply");
        Close = &PlaceControl<MControl>(*Main, MRectT<int>(180, 60, 279, 89), "Close");
        for (MControl* button : {Apply, Close})
        {
            button->Flags.TabStop = true;
            Recorder.Watch(*button);
        }
        Closer = std::make_unique<CloseOnClick>(*Main);
        Close->OnClick.Add(Closer.get(), &CloseOnClick::OnClick);
        Main->Show();
        System().FlushMessages(*Main);
        const std::string found =
            RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe scenario$'");
        const std::string id = found.substr(0, found.find('\n'));
        EXPECT_FALSE(id.empty());
        return id;
    }

    /** Waits until the X server's keyboard focus is on the window. */
    bool WaitForKeyboard(const std::string& id)
    {
        return PumpUntil([&] { return RunCommand("xdotool getwindowfocus") == id + "\n"; });
    }

    /** xdotool with the arguments; for input the server has the events when it returns. */
    static void Xdotool(const std::string& arguments) { RunCommand("xdotool " + arguments + " 2>&1"); }

    /** xdotool with the pointer at the screen point first, then the further commands. */
    static void PointerAtScreen(MVector2DT<int> point, const std::string& then = std::string())
    {
        XdotoolWithPointerAt(point.X, point.Y, then);
    }

    /** The window point on the screen, with Main where the toolkit has it. */
    MVector2DT<int> OnScreen(MVector2DT<int> point) const { return Main->Position + point; }

    MClickRecorder Recorder;
    std::unique_ptr<CloseOnClick> Closer;
    MControl* Main = nullptr;
    MControl* Apply = nullptr;
    MControl* Close = nullptr;
};

TEST_F(MControlWindowXvfbTest, AWindowIsClickedTabbedMovedResizedClosedAndOpensAgainWhereItWasLeft)
{
    const std::string id = OpenMain();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitForKeyboard(id));

    // With no saved state the window opens in the middle of the screen.
    const MRectT<int> screen = System().GetScreenRect(nullptr);
    const MVector2DT<int> centred((screen.Left + screen.Right) / 2 - 150, (screen.Top + screen.Bottom) / 2 - 100);
    ASSERT_TRUE(PumpUntil([&] { return WindowServerRect(id) == RectAt(centred, {300, 200}); })) << WindowServerRect(id);
    EXPECT_EQ(Main->Position, centred);
    EXPECT_EQ(Main->FocusedControl, Apply) << "the first tab stop has the focus";

    // A click on a button reaches it at its window position.
    PointerAtScreen(OnScreen({60, 75}), "click 1");
    ASSERT_TRUE(PumpUntil([&] { return !Recorder.Clicks.empty(); }));
    EXPECT_EQ(Recorder.Take(), (std::vector<std::string>{"click Apply (60,75)"}));

    // Tab and Shift+Tab go round the chain of the two buttons.
    struct Step
    {
        const char* Keys;
        MControl* Focused;
    };
    const Step steps[] = {{"Tab", Close}, {"Tab", Apply}, {"shift+Tab", Close}, {"shift+Tab", Apply}};
    for (const Step& step : steps)
    {
        Xdotool(std::string("key ") + step.Keys);
        ASSERT_TRUE(PumpUntil([&] { return Main->FocusedControl == step.Focused; }))
            << step.Keys << " should focus " << step.Focused->ID.GetSTDString();
    }

    // Dragged by its caption, the window follows the pointer.
    const MVector2DT<int> grip = OnScreen({150, 10});
    PointerAtScreen(grip, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return Main->WindowFlags.MoveMode; })) << "the press on the caption starts a move";
    const MVector2DT<int> moved = centred + MVector2DT<int>(80, 60);
    PointerAtScreen(grip + MVector2DT<int>(80, 60));
    ASSERT_TRUE(PumpUntil([&] { return WindowServerRect(id) == RectAt(moved, {300, 200}); })) << WindowServerRect(id);
    Xdotool("mouseup 1");
    ASSERT_TRUE(PumpUntil([&] { return !Main->WindowFlags.MoveMode; }));
    EXPECT_EQ(Main->Position, moved);
    EXPECT_TRUE(Recorder.Take().empty()) << "the caption is no button";

    // Dragged by its bottom right corner, the window grows with the pointer and keeps its place.
    const MVector2DT<int> corner = OnScreen({297, 197});
    PointerAtScreen(corner, "mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return Main->ResizeMode == (MResizeBorder::Right | MResizeBorder::Bottom); }));
    PointerAtScreen(corner + MVector2DT<int>(60, 40));
    ASSERT_TRUE(PumpUntil([&] { return WindowServerRect(id) == RectAt(moved, {360, 240}); })) << WindowServerRect(id);
    Xdotool("mouseup 1");
    ASSERT_TRUE(PumpUntil([&] { return Main->ResizeMode == 0; }));
    EXPECT_EQ(Main->Position, moved);
    EXPECT_EQ(Main->Size, MVector2DT<int>(360, 240));

    // The Close button closes the window, which saves where it was and how large.
    PointerAtScreen(OnScreen({230, 75}), "click 1");
    ASSERT_TRUE(PumpUntil([&] {
        return !Main->IsVisible() && RunCommand("xwininfo -id " + id).find("IsUnMapped") != std::string::npos;
    }));
    EXPECT_EQ(Recorder.Take(), (std::vector<std::string>{"click Close (230,75)"}));
    MXmlItem saved;
    saved.Load(Main->GetStateFileName());
    EXPECT_EQ(saved.GetAttribute("WindowPos", "").GetSTDString(),
              std::to_string(moved.X) + "," + std::to_string(moved.Y));
    EXPECT_EQ(saved.GetAttribute("WindowSize", "").GetSTDString(), "360,240");

    // Made again from nothing, the window opens at the saved place with the saved size.
    delete Main;
    const std::string again = OpenMain();
    ASSERT_FALSE(again.empty());
    ASSERT_TRUE(PumpUntil([&] { return WindowServerRect(again) == RectAt(moved, {360, 240}); })) << WindowServerRect(again);
    EXPECT_EQ(Main->Position, moved);
    ASSERT_TRUE(WaitForKeyboard(again));
    PointerAtScreen(OnScreen({60, 75}), "click 1");
    ASSERT_TRUE(PumpUntil([&] { return !Recorder.Clicks.empty(); }));
    EXPECT_EQ(Recorder.Take(), (std::vector<std::string>{"click Apply (60,75)"}))
        << "the reopened window takes the pointer where it shows";
}
} // namespace

TEST_F(MControlWindowXvfbTest, APointerLeavingTheWindowIsNotReportedOnItsEdge)
{
    Main = new MWindow(*Module.GetRootControl(), "Main");
    Main->Flags.AutoSize = false;
    Main->WindowFlags.AutoSaveState = false;
    Main->Size = MVector2DT<int>(300, 200);
    Main->MakeWindow(nullptr, "Kestowe edge", false, MVector2DT<int>(0, 0), Main->Size, false, false);
    auto& log = PlaceControl<MoveLog>(*Main, MRectT<int>(0, 30, 299, 199), "Log");
    Main->Show();
    System().FlushMessages(*Main);
    ASSERT_FALSE(RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe edge$'").empty());

    // In near the right edge, out over it further down, and back in on the left: once the last
    // move arrives, so have the ones before it.
    const MVector2DT<int> inside(280, 60), outside(360, 150), back(10, 100);
    PointerAt(*Main, inside, "");
    ASSERT_TRUE(PumpUntil([&] { return !log.Moves.empty() && log.Moves.back() == inside; }));
    PointerAt(*Main, outside, "");
    PointerAt(*Main, back, "");
    ASSERT_TRUE(PumpUntil([&] { return log.Moves.back() == back; }));
    for (const MVector2DT<int>& move : log.Moves)
        EXPECT_LT(move.X, 299) << "a move on the right edge at " << move.X << "," << move.Y
                               << ", where the pointer never was";
}
