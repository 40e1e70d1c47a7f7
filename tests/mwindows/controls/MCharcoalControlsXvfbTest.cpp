// A button, a check box and a tab set in the built-in style package "Charcoal", end to end on a
// real X server (Xvfb, no window manager): a real SDL window painted in software through the GUI
// singleton, xdotool's pointer and keys as the user's hand. A click toggles the check box and
// takes the focus there; Tab walks the focus round the three controls, Right selects the next
// tab, Return toggles the focused check box; the window as the X server shows it then equals
// the golden. Each step waits for the window, the event or the picture it needs, with a
// deadline; none sleeps for a fixed time.

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../../common/GoldenImage.h"
#include "../styles/StylePackageSupport.h"
#include "../support/MSDLTestFixture.h"
#include "ControlsTestSupport.h"

#include <string>
#include <vector>

namespace
{
class MCharcoalControlsXvfbTest : public MSDLTestFixture
{
protected:
    void SetUp() override
    {
        MSDLTestFixture::SetUp();
        if (IsSkipped())
            return;
        // Software painting: the picture is the software drawer's on every machine.
        SavedGPU = MWindows::EnableGPU;
        MWindows::EnableGPU = 0;
        stylepackage::InitializeBuiltIn(Charcoal, Module, "1");
    }

    void TearDown() override
    {
        MSDLTestFixture::TearDown();
        MWindows::EnableGPU = SavedGPU;
    }

    /** Window-system events, queued events and repaints until the condition holds, at most ten seconds. */
    bool PassUntil(const std::function<bool()>& condition)
    {
        return PumpUntil([&] {
            Windows->ProcessEvents();
            return condition();
        });
    }

    /** xdotool with the arguments; for input the server has the events when it returns. */
    static void Xdotool(const std::string& arguments) { RunCommand("xdotool " + arguments + " 2>&1"); }

    /** The window as the X server shows it, read with ImageMagick's import; empty when it cannot be read. */
    MBitmap Shown(const std::string& id)
    {
        const std::string path = Scratch.Root("shown.png");
        MBitmap shown;
        RunCommand("import -window " + id + " png:" + path + " 2>&1");
        if (!GoldenImage::LoadPng(shown, path))
            shown.Clear();
        return shown;
    }

    MTexturedStyle Charcoal;
    int SavedGPU = 0;
};

bool SamePixels(const MBitmap& a, const MBitmap& b)
{
    if (a.IsEmpty() || a.Size != b.Size)
        return false;
    for (int y = 0; y < a.Size.Y; ++y)
        for (int x = 0; x < a.Size.X; ++x)
        {
            const MColor p = a.Pixel(x, y), q = b.Pixel(x, y);
            if (p.R != q.R || p.G != q.G || p.B != q.B)
                return false;
        }
    return true;
}
} // namespace

TEST_F(MCharcoalControlsXvfbTest, ClicksTabsAndKeysMoveTheFocusAndToggleAndTheWindowShowsIt)
{
    auto* main = new MWindow(*Module.GetRootControl(), "Main");
    main->Flags.AutoSize = false;
    main->WindowFlags.AutoSaveState = false;
    main->Size = MVector2DT<int>(300, 150);
    main->MakeWindow(nullptr, "Kestowe Charcoal", false, MVector2DT<int>(0, 0), main->Size, false, false);
    main->Style = &Charcoal;
    main->Flags.TabStop = false;
    MButton& install = PlaceControl<MButton>(*main, {20, 16, 119, 41}, "Install", MContent("Install"));
    MCheckBox& vst3 = PlaceControl<MCheckBox>(*main, {140, 19, 239, 38}, "VST3", MContent("VST3"));
    MTabSet& tabs = PlaceControl<MTabSet>(*main, {20, 72, 279, 97}, "Sections", 1);
    for (const char* name : {"Plug-ins", "Add-ons", "Settings"})
        tabs.AddButton(MContent(name, MSet<char>(0x18)), nullptr);
    main->Show();
    System().FlushMessages(*main);
    const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe Charcoal$'");
    const std::string id = found.substr(0, found.find('\n'));
    ASSERT_FALSE(id.empty()) << "the window appears";
    ASSERT_TRUE(PassUntil([&] { return RunCommand("xdotool getwindowfocus") == id + "\n"; })) << "it has the keys";
    EXPECT_EQ(main->FocusedControl, &install) << "the first control has the focus";

    // A click toggles the check box and gives it the focus (window points: the caption lies above
    // the controls).
    PointerAt(*main, vst3.WindowPosition + MVector2DT<int>(10, vst3.Size.Y / 2), "click 1");
    ASSERT_TRUE(PassUntil([&] { return vst3.GetCheck() == 1; }));
    EXPECT_EQ(main->FocusedControl, &vst3);

    // Tab walks round the three controls; Right on the tab set selects the next tab; Return on
    // the check box toggles it.
    struct Step
    {
        const char* Keys;
        std::function<bool()> Done;
        const char* What;
    };
    const Step steps[] = {
        {"Tab", [&] { return main->FocusedControl == &tabs; }, "Tab focuses the tab set"},
        {"Right", [&] { return tabs.GetSelected() == 1; }, "Right selects the second tab"},
        {"Tab", [&] { return main->FocusedControl == &install; }, "Tab goes round to the button"},
        {"Tab", [&] { return main->FocusedControl == &vst3; }, "Tab focuses the check box"},
        {"Return", [&] { return vst3.GetCheck() == 0; }, "Return clears the check box"},
    };
    for (const Step& step : steps)
    {
        Xdotool(std::string("key ") + step.Keys);
        ASSERT_TRUE(PassUntil(step.Done)) << step.What;
    }

    // With the pointer away, the X server shows what the toolkit painted: the check box in focus
    // and clear, the second tab selected.
    XdotoolWithPointerAt(0, 0);
    MBitmap painted, shown;
    ASSERT_TRUE(PassUntil([&] {
        if (!System().GetScreenshot(*main, painted))
            return false;
        shown = Shown(id);
        return SamePixels(shown, painted);
    })) << "the X server shows the painted window";
    const std::string difference = GoldenImage::Compare(shown, "controls_charcoal_xvfb_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}
