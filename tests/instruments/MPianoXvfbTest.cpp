// The piano end to end on a real X server (Xvfb, no window manager): a real SDL window through
// the GUI singleton, xdotool's pointer as the user's hand and ImageMagick's import as the
// screen's witness. The window system's screenshot shows what the server shows, and a border
// button held down scrolls the keys again and again until it is let go. Each step waits for the
// window or the state it needs, with a deadline; none sleeps for a fixed time.

#include "instruments/MPiano.h"

#include "graphics/MBitmap.h"
#include "mwindows/controls/MButtonVariants.h"

#include "../common/GoldenImage.h"
#include "../mwindows/support/MSDLTestFixture.h"

#include <cstdlib>
#include <string>

namespace
{
using MPianoXvfbTest = MSDLTestFixture;

/** A shown window titled "Kestowe piano" whose client area is a piano with border buttons. */
MPiano& ShowPiano(MWindowsModule& module, MWindowSystem& system, std::string& windowID)
{
    auto* main = new MWindow(*module.GetRootControl(), "Main");
    main->Flags.AutoSize = false;
    main->WindowFlags.AutoSaveState = false;
    main->Size = MVector2DT<int>(400, 100);
    main->MakeWindow(nullptr, "Kestowe piano", false, MVector2DT<int>(0, 0), main->Size, false, false);
    auto* piano = new MPiano(*main, "Piano", MPianoScrollMode::BorderButtons);
    main->SetClientLayout(piano);
    piano->LayoutPlacement = MAlignment::Fill;
    // The test style gives icons no size of their own.
    piano->LeftButton->MinimalClientSize = piano->RightButton->MinimalClientSize = MVector2DT<int>(16, 16);
    main->Show();
    system.FlushMessages(*main);
    windowID = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe piano$'");
    while (!windowID.empty() && (windowID.back() == '\n' || windowID.back() == '\r'))
        windowID.pop_back();
    return *piano;
}
} // namespace

TEST_F(MPianoXvfbTest, TheScreenshotShowsWhatTheServerShows)
{
    if (std::system("command -v import >/dev/null") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    std::string windowID;
    MPiano& piano = ShowPiano(Module, System(), windowID);
    ASSERT_FALSE(windowID.empty()) << "the window appears";
    MControl& window = *piano.Window;
    ASSERT_TRUE(PumpUntil([&] { return !window.WindowInvalidPending && piano.UpperKeyRects.size() == 128; }));

    MBitmap shot;
    ASSERT_TRUE(System().GetScreenshot(window, shot));
    const std::string file = Scratch.Home("imported.png");
    RunCommand("import -window " + windowID + " -depth 8 -define png:color-type=6 '" + file + "' 2>&1");
    MBitmap imported;
    ASSERT_TRUE(GoldenImage::LoadPng(imported, file));
    ASSERT_EQ(imported.Size.X, shot.Size.X);
    ASSERT_EQ(imported.Size.Y, shot.Size.Y);
    int different = 0;
    for (int y = 0; y < shot.Size.Y; ++y)
        for (int x = 0; x < shot.Size.X; ++x)
        {
            const MColor a = shot.Pixel(x, y);
            const MColor b = imported.Pixel(x, y);
            different += a.R != b.R || a.G != b.G || a.B != b.B;
        }
    EXPECT_EQ(different, 0);
}

TEST_F(MPianoXvfbTest, AHeldBorderButtonScrollsUntilReleased)
{
    std::string windowID;
    MPiano& piano = ShowPiano(Module, System(), windowID);
    ASSERT_FALSE(windowID.empty()) << "the window appears";
    MControl& button = *piano.RightButton;
    const MVector2DT<int> size = button.GetCurrentSize();
    PointerAt(*piano.Window, button.WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2), "mousedown 1");
    const int step = 55;
    ASSERT_TRUE(PumpUntil([&] { return piano.GetScrollPosition() >= 3 * step; }))
        << "the held button repeats: " << piano.GetScrollPosition();
    RunCommand("xdotool mouseup 1 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return !button.Flags.LeftButtonDown; }));
}
