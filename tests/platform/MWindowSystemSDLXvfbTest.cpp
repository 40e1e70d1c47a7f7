// The SDL window system on a real X server (Xvfb, no window manager): windows as xwininfo and
// xprop see them, xdotool's input as the toolkit's events, activation, the popup's pointer grab
// and the focus going to another program, the screenshot against the server's own image, the
// value drag's pointer warps, a window that another client destroys, and a loop that waits for
// the display without a wake-up message to a window.
// Each step waits for the window or the event it needs, with a deadline; none sleeps.

#include "SDLTestSupport.h"

#include "../common/GoldenImage.h"
#include "../common/MOtherXClient.h"
#include "graphics/MFont.h"
#include "kernel/MFileStream.h"
#include "platform/MSDLVideo.h"

// After the library's headers: Xlib's macros (None, Status) would change their declarations.
#include "../common/MCloseRequest.h"
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
class XvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        Fixture = std::make_unique<WindowSystemFixture>();
        ASSERT_FALSE(MSDLVideo::IsOffscreen());
    }

    /** Creates and shows a window with the title at the position, and returns its X window id. */
    std::string Open(MControl& control, const std::string& title, MVector2DT<int> position, MVector2DT<int> size,
                     bool mainWindow = false)
    {
        control.Caption = MStringT<60>(title.c_str());
        control.Size = size;
        Fixture->Create(control, position, mainWindow);
        Fixture->System.Show(control);
        Fixture->System.FlushMessages(control);
        std::string id = RunCommand("timeout 10 xdotool search --sync --name '^" + title + "$'");
        id = id.substr(0, id.find('\n'));
        EXPECT_FALSE(id.empty()) << title;
        return id;
    }

    /** Waits until the X server's input focus is on the window. */
    bool WaitForFocus(MControl& any, const std::string& id)
    {
        return Fixture->PumpUntil(any, [&] { return RunCommand("xdotool getwindowfocus") == id + "\n"; });
    }

    /** xdotool with the arguments (for input: the server has the events when it returns). */
    static void Xdotool(const std::string& arguments) { RunCommand("xdotool " + arguments + " 2>&1"); }

    /** The pointer position as xdotool reports it. */
    static MVector2DT<int> PointerLocation()
    {
        const std::string text = RunCommand("xdotool getmouselocation --shell");
        return {NumberAfter(text, "X="), NumberAfter(text, "Y=")};
    }

    TestClient& Client() { return Fixture->Client; }

    /** Waits until the X server shows the window in the image's colours (the window's fill at (30, 20)), then compares every pixel. */
    void ExpectShown(MControl& window, const std::string& id, const MBitmap& image)
    {
        const int count = image.GetWidth() * image.GetHeight();
        const MColor* pixels = image.GetPixels();
        const int probe = 20 * image.GetWidth() + 30;
        std::string shown;
        ASSERT_TRUE(Fixture->PumpUntil(window, [&] {
            shown = RunCommand("import -window " + id + " -depth 8 rgb:- 2>/dev/null");
            return shown.size() == static_cast<size_t>(count * 3) && static_cast<unsigned char>(shown[3 * probe + 2]) == pixels[probe].B;
        }));
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ(static_cast<unsigned char>(shown[3 * i]), pixels[i].R) << i;
            ASSERT_EQ(static_cast<unsigned char>(shown[3 * i + 1]), pixels[i].G) << i;
            ASSERT_EQ(static_cast<unsigned char>(shown[3 * i + 2]), pixels[i].B) << i;
        }
    }

    MScopedEnvironment Factor{"KESTOWE_DPI", nullptr};
    std::unique_ptr<WindowSystemFixture> Fixture;
};

int XwininfoValue(const std::string& info, const std::string& name)
{
    return NumberAfter(info, name + ":");
}

TEST_F(XvfbTest, AWindowOpensWithItsTitleAndGeometry)
{
    MControl window;
    const std::string id = Open(window, "Kestowe geometry", {120, 80}, {320, 200});
    const std::string info = RunCommand("xwininfo -id " + id);
    EXPECT_EQ(XwininfoValue(info, "Absolute upper-left X"), 120);
    EXPECT_EQ(XwininfoValue(info, "Absolute upper-left Y"), 80);
    EXPECT_EQ(XwininfoValue(info, "Width"), 320);
    EXPECT_EQ(XwininfoValue(info, "Height"), 200);
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos);
    EXPECT_NE(RunCommand("xprop -id " + id + " WM_NAME").find("\"Kestowe geometry\""), std::string::npos);
    EXPECT_EQ(Fixture->System.GetPositionAndSize(window), (MRectT<int>{120, 80, 439, 279}));

    window.Caption = MStringT<60>(u"Kestowe g\u00E9om\u00E9trie");
    Fixture->System.SetCaption(window);
    EXPECT_NE(RunCommand("xprop -id " + id + " _NET_WM_NAME").find("\"Kestowe g\xC3\xA9om\xC3\xA9trie\""), std::string::npos);

    Fixture->System.Hide(window);
    EXPECT_TRUE(Fixture->PumpUntil(window, [&] { return RunCommand("xwininfo -id " + id).find("IsUnMapped") != std::string::npos; }));
}

TEST_F(XvfbTest, AtFactorTwoTheXWindowIsTwiceItsPointSizeAndShowsItsPictureOneToOne)
{
    Fixture.reset();
    MScopedEnvironment factor("KESTOWE_DPI", "2");
    Fixture = std::make_unique<WindowSystemFixture>();
    // Text at the factor's size: "i" and "l" differ by their dots only, which shrinking loses.
    struct FontLibrary
    {
        FontLibrary() { MFont::Init(); }
        ~FontLibrary() { MFont::Close(); }
    } library;
    MFont font;
    MFileStream file(KESTOWE_SOURCE_DIR "/tests/graphics/data/fonts/DejaVuSans.ttf", MFileStream::FlagRead);
    font.LoadFile(file, 0, 0, 2 * 13, 0);
    MControl window;
    window.Fill = MColor(236, 232, 222, 255);
    window.Content = [&font](MDrawer& drawer) {
        drawer.AlignedTextOutCore(font, {24, 12, 295, 107}, "il1I ill Ili", MSet<char>(0), MColor(20, 20, 20, 255),
                                  MColorOp::AlphaBlend);
    };
    // 160 x 60 points at the origin (60, 40): as many X pixels as the window has pixels.
    const std::string id = Open(window, "Kestowe factor two", {120, 80}, {320, 120});
    const std::string info = RunCommand("xwininfo -id " + id);
    EXPECT_EQ(XwininfoValue(info, "Absolute upper-left X"), 120);
    EXPECT_EQ(XwininfoValue(info, "Absolute upper-left Y"), 80);
    EXPECT_EQ(XwininfoValue(info, "Width"), 320);
    EXPECT_EQ(XwininfoValue(info, "Height"), 120);
    EXPECT_EQ(Fixture->System.GetPositionAndSize(window), (MRectT<int>{120, 80, 439, 199}));

    MBitmap shot;
    ASSERT_TRUE(Fixture->System.GetScreenshot(window, shot));
    const std::string difference = GoldenImage::Compare(shot, "windows/factor-two-text");
    EXPECT_TRUE(difference.empty()) << difference;
    // The server shows the window's picture pixel for pixel, and its pixels are the window's.
    ExpectShown(window, id, shot);
    Client().Events.clear();
    XdotoolWithPointerAt(171, 111, "click 1");
    ASSERT_TRUE(Fixture->PumpUntil(window, [&] { return !Client().OfType(MSystemEventType::LeftButtonUp).empty(); }));
    ASSERT_EQ(Client().OfType(MSystemEventType::LeftButtonDown).size(), 1u);
    EXPECT_EQ(Client().OfType(MSystemEventType::LeftButtonDown)[0].Position, (MVector2DT<int>{51, 31}));
    EXPECT_EQ(Fixture->System.GetWindowMouseCursorPos(window), (MVector2DT<int>{51, 31}));
}

TEST_F(XvfbTest, AModalDialogIsTransientForTheTopWindowOfItsOwners)
{
    MControl main, dialog, second;
    main.Modal = true;  // the main window runs its own modal loop
    const std::string mainId = Open(main, "Kestowe main", {0, 0}, {300, 200}, true);
    dialog.Modal = true;
    dialog.Owner = &main;
    const std::string dialogId = Open(dialog, "Kestowe dialog", {40, 40}, {200, 100});
    const auto transientFor = [](const std::string& id) { return RunCommand("xprop -id " + id + " WM_TRANSIENT_FOR"); };
    const auto hex = [](const std::string& id) {
        std::ostringstream text;
        text << "0x" << std::hex << std::stoul(id) << "\n";
        return text.str();
    };
    EXPECT_NE(transientFor(dialogId).find(hex(mainId)), std::string::npos) << transientFor(dialogId);

    // While the first dialog is attached, a second one opened from it stands alone.
    second.Modal = true;
    second.Owner = &dialog;
    const std::string secondId = Open(second, "Kestowe second dialog", {60, 60}, {100, 50});
    EXPECT_EQ(transientFor(secondId).find(hex(mainId)), std::string::npos);
    EXPECT_EQ(transientFor(secondId).find(hex(dialogId)), std::string::npos);
}

TEST_F(XvfbTest, ClicksKeysAndTheWheelArriveAsTheToolkitsEvents)
{
    MControl window;
    const std::string id = Open(window, "Kestowe input", {100, 100}, {300, 200});
    ASSERT_TRUE(WaitForFocus(window, id));
    // Nobody uses the characters, so each key event follows its character.
    Client().Answer = [](MControl&, const MSystemEventParams& event) { return event.Type == MSystemEventType::Character ? 0 : 1; };
    Client().Events.clear();

    XdotoolWithPointerAt(150, 130, "click 1");
    ASSERT_TRUE(Fixture->PumpUntil(window, [&] { return !Client().OfType(MSystemEventType::LeftButtonUp).empty(); }));
    const std::vector<MSystemEventParams> presses = Client().OfType(MSystemEventType::LeftButtonDown);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].Position, (MVector2DT<int>{50, 30}));
    EXPECT_EQ(presses[0].Flags & MSystemEventFlags::LeftButton, MSystemEventFlags::LeftButton);
    EXPECT_EQ(Client().OfType(MSystemEventType::LeftButtonUp)[0].Position, (MVector2DT<int>{50, 30}));

    const auto keysAfter = [&](size_t first) {
        std::vector<std::pair<int, int>> keys;
        for (size_t i = first; i < Client().Events.size(); ++i)
        {
            const MSystemEventParams& event = Client().Events[i].Params;
            if (event.Type == MSystemEventType::Character)
                keys.emplace_back(event.Type, event.Character);
            else if (event.Type == MSystemEventType::KeyDown || event.Type == MSystemEventType::KeyUp)
                keys.emplace_back(event.Type, event.KeyCode);
        }
        return keys;
    };
    using P = std::pair<int, int>;
    constexpr int Char = MSystemEventType::Character, Down = MSystemEventType::KeyDown, Up = MSystemEventType::KeyUp;
    struct Case
    {
        const char* Keys;
        std::vector<P> Expected;
    };
    const Case cases[] = {
        {"KP_5", {P{Char, 53}, P{Down, 261}, P{Up, 261}}},
        {"a", {P{Char, 97}, P{Down, 65}, P{Up, 65}}},
        {"5", {P{Char, 53}, P{Down, 53}, P{Up, 53}}},
        {"ctrl+a", {P{Down, 65}, P{Up, 65}}},
        {"Up", {P{Down, 30}, P{Up, 30}}},
    };
    for (const Case& c : cases)
    {
        const size_t first = Client().Events.size();
        Xdotool(std::string("key ") + c.Keys);
        EXPECT_TRUE(Fixture->PumpUntil(window, [&] { return keysAfter(first).size() >= c.Expected.size(); })) << c.Keys;
        Fixture->System.FlushMessages(window);
        EXPECT_EQ(keysAfter(first), c.Expected) << c.Keys;
    }

    Client().Events.clear();
    Xdotool("click 4");
    Xdotool("click 5");
    ASSERT_TRUE(Fixture->PumpUntil(window, [&] { return Client().OfType(MSystemEventType::Wheel).size() >= 2; }));
    EXPECT_EQ(Client().OfType(MSystemEventType::Wheel)[0].WheelDelta, 120);
    EXPECT_EQ(Client().OfType(MSystemEventType::Wheel)[1].WheelDelta, -120);
    EXPECT_EQ(Client().OfType(MSystemEventType::Wheel)[0].Position, (MVector2DT<int>{50, 30}));
}

TEST_F(XvfbTest, ClicksActivateWindowsAndAnOpenPopupTurnsOutsideClicksIntoDeactivation)
{
    MControl first, second, popup;
    const std::string firstId = Open(first, "Kestowe first", {0, 0}, {200, 150});
    const std::string secondId = Open(second, "Kestowe second", {300, 0}, {200, 150});
    ASSERT_TRUE(WaitForFocus(second, secondId));

    // A click on the inactive window activates it before the press arrives; the window losing the
    // activation learns which window takes it.
    Client().Events.clear();
    XdotoolWithPointerAt(20, 20, "click 1");
    ASSERT_TRUE(Fixture->PumpUntil(first, [&] { return !Client().OfType(MSystemEventType::LeftButtonUp).empty(); }));
    ASSERT_GE(Client().Events.size(), 3u);
    size_t index = 0;
    while (index < Client().Events.size() && Client().Events[index].Params.Type != MSystemEventType::Activate)
        ++index;
    ASSERT_LT(index + 2, Client().Events.size());
    EXPECT_EQ(Client().Events[index].Window, &second);
    EXPECT_EQ(Client().Events[index].Params.Active, 0);
    EXPECT_EQ(Client().Events[index].Params.Activated, &first);
    EXPECT_EQ(Client().Events[index + 1].Window, &first);
    EXPECT_EQ(Client().Events[index + 1].Params.Active, 1);
    EXPECT_EQ(Client().Events[index + 2].Params.Type, MSystemEventType::LeftButtonDown);
    EXPECT_TRUE(WaitForFocus(first, firstId));

    // A borderless popup gets the keyboard focus and grabs the pointer while it is open.
    popup.PopupChainRoot = &popup;
    const std::string popupId = Open(popup, "Kestowe popup", {20, 200}, {120, 80});
    ASSERT_TRUE(WaitForFocus(popup, popupId));
    EXPECT_EQ(Fixture->System.GetActiveWindow(), &popup);

    Client().Events.clear();
    XdotoolWithPointerAt(700, 500, "click 1");
    ASSERT_TRUE(Fixture->PumpUntil(popup, [&] { return !Client().OfType(MSystemEventType::Activate).empty(); }));
    const std::vector<MSystemEventParams> outside = Client().OfType(MSystemEventType::Activate);
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(outside[0].Control, &popup);
    EXPECT_EQ(outside[0].Active, 0);
    EXPECT_EQ(outside[0].Activated, nullptr);
    EXPECT_TRUE(Client().OfType(MSystemEventType::LeftButtonDown).empty());
    EXPECT_EQ(Fixture->System.GetActiveWindow(), nullptr);

    // Clicks on the program's own windows still arrive there while the grab holds.
    Client().Events.clear();
    XdotoolWithPointerAt(350, 50, "click 1");
    ASSERT_TRUE(Fixture->PumpUntil(second, [&] { return !Client().OfType(MSystemEventType::LeftButtonUp).empty(); }));
    ASSERT_EQ(Client().OfType(MSystemEventType::LeftButtonDown).size(), 1u);
    EXPECT_EQ(Client().OfType(MSystemEventType::LeftButtonDown)[0].Control, &second);
    EXPECT_EQ(Client().OfType(MSystemEventType::LeftButtonDown)[0].Position, (MVector2DT<int>{50, 50}));

    // Once the popup is hidden, outside clicks reach nobody again.
    Fixture->System.Hide(popup);
    Client().Events.clear();
    XdotoolWithPointerAt(700, 500, "click 1");
    XdotoolWithPointerAt(480, 140, "click 1");  // far from the last click: no double click
    ASSERT_TRUE(Fixture->PumpUntil(second, [&] { return !Client().OfType(MSystemEventType::LeftButtonUp).empty(); }));
    EXPECT_TRUE(Client().OfType(MSystemEventType::Activate).empty());
    EXPECT_EQ(Client().OfType(MSystemEventType::LeftButtonDown).size(), 1u);
}

TEST_F(XvfbTest, AWindowMadeAPopupOnceShownTurnsOutsideClicksIntoDeactivation)
{
    // The toolkit shows a modeless popup first and makes it one only then; told so, the window
    // system takes the grab at once.
    MControl owner;
    const std::string ownerId = Open(owner, "Kestowe owner", {0, 0}, {200, 150});
    ASSERT_TRUE(WaitForFocus(owner, ownerId));
    MControl popup;
    const std::string popupId = Open(popup, "Kestowe told popup", {20, 200}, {120, 80});
    ASSERT_TRUE(WaitForFocus(popup, popupId));
    popup.PopupChainRoot = &popup;
    Fixture->System.UpdatePopupState(popup);

    Client().Events.clear();
    XdotoolWithPointerAt(700, 500, "click 1");
    ASSERT_TRUE(Fixture->PumpUntil(popup, [&] { return !Client().OfType(MSystemEventType::Activate).empty(); }))
        << "the press outside the program deactivates it";
    const MSystemEventParams lost = Client().OfType(MSystemEventType::Activate)[0];
    EXPECT_EQ(lost.Control, &popup);
    EXPECT_EQ(lost.Active, 0);
    EXPECT_EQ(lost.Activated, nullptr);
    EXPECT_TRUE(Client().OfType(MSystemEventType::LeftButtonDown).empty());
    Fixture->System.Hide(popup);

    // The owner takes clicks again.
    Client().Events.clear();
    XdotoolWithPointerAt(40, 40, "click 1");
    ASSERT_TRUE(Fixture->PumpUntil(owner, [&] { return !Client().OfType(MSystemEventType::LeftButtonUp).empty(); }));
    ASSERT_EQ(Client().OfType(MSystemEventType::LeftButtonDown).size(), 1u);
    EXPECT_EQ(Client().OfType(MSystemEventType::LeftButtonDown)[0].Control, &owner);
}

TEST_F(XvfbTest, AnotherProgramTakingTheFocusDeactivatesAnOpenPopupAndKeepsTheFocus)
{
    const MOtherXClient other("Kestowe other program", 700, 500);
    ASSERT_FALSE(other.Id.empty()) << "xmessage shows its window";
    MControl owner;
    const std::string ownerId = Open(owner, "Kestowe owner", {0, 0}, {200, 150});
    for (const bool fromSubMenu : {false, true})
    {
        // A menu takes the activation back from the sub-menu it opens; the other program may take
        // the focus before the window system has read the events of that move.
        SCOPED_TRACE(fromSubMenu ? "the menu has just taken the focus back from its sub-menu" : "the popup has the focus");
        Fixture->System.Activate(owner);
        ASSERT_TRUE(WaitForFocus(owner, ownerId));
        MControl popup, sub;
        popup.PopupChainRoot = &popup;
        popup.Owner = &owner;
        sub.PopupChainRoot = &popup;
        sub.Owner = &popup;
        const std::string popupId = Open(popup, fromSubMenu ? "Kestowe menu" : "Kestowe popup", {20, 200}, {120, 80});
        ASSERT_TRUE(WaitForFocus(popup, popupId));
        if (fromSubMenu)
        {
            const std::string subId = Open(sub, "Kestowe sub-menu", {140, 200}, {120, 80});
            ASSERT_TRUE(WaitForFocus(sub, subId));
            Fixture->System.Activate(popup);
        }
        // The popup closes when it hears the news, and its owner is activated, as the control
        // core does when a popup closes.
        Client().Answer = [&](MControl& window, const MSystemEventParams& event) {
            if (&window == &popup && event.Type == MSystemEventType::Activate && event.Active == 0)
            {
                Fixture->System.Hide(sub);
                Fixture->System.Hide(popup);
                Fixture->System.Activate(owner);
            }
            return 1;
        };
        Client().Events.clear();
        other.TakeFocus();
        ASSERT_TRUE(Fixture->PumpUntil(popup, [&] { return !Fixture->System.IsVisible(popup); }))
            << "the popup learns that the program lost the activation";
        Client().Answer = nullptr;
        const std::vector<MSystemEventParams> activations = Client().OfType(MSystemEventType::Activate);
        ASSERT_EQ(activations.size(), 2u);
        EXPECT_EQ(activations[0].Control, &popup);
        EXPECT_EQ(activations[0].Active, 0);
        EXPECT_EQ(activations[0].Activated, nullptr) << "to none of the program's windows";
        EXPECT_EQ(activations[1].Control, &owner) << "the owner is told that it stays inactive";
        EXPECT_EQ(activations[1].Active, 0);
        EXPECT_EQ(Fixture->System.GetActiveWindow(), nullptr);
        EXPECT_EQ(RunCommand("xdotool getwindowfocus"), other.Id + "\n") << "the other program keeps the focus";
    }
}

TEST_F(XvfbTest, TheScreenshotIsTheBackBufferAndWhatTheServerShows)
{
    MControl window;
    window.Fill = MColor(12, 140, 230, 77);
    const std::string id = Open(window, "Kestowe screenshot", {10, 10}, {64, 48});
    Fixture->System.FlushMessages(window);
    MBitmap shot;
    ASSERT_TRUE(Fixture->System.GetScreenshot(window, shot));
    const MBitmap& back = Fixture->System.FindDescriptor(window)->BackBuffer;
    ASSERT_EQ(shot.Size, back.Size);
    for (int i = 0; i < back.GetWidth() * back.GetHeight(); ++i)
    {
        ASSERT_EQ(shot.GetPixels()[i].R, back.GetPixels()[i].R);
        ASSERT_EQ(shot.GetPixels()[i].B, back.GetPixels()[i].B);
        ASSERT_EQ(shot.GetPixels()[i].A, 255);
    }

    // The X server shows the same colours (alpha is not shown).
    ExpectShown(window, id, back);
}

TEST_F(XvfbTest, AnOpenGLWindowShowsWhatItsScreenshotReadsBack)
{
    Client().GPU = true;
    MControl window;
    window.Fill = MColor(12, 140, 230, 255);
    const std::string id = Open(window, "Kestowe OpenGL", {10, 10}, {64, 48});
    ASSERT_TRUE(Fixture->System.FindDescriptor(window)->OpenGL);
    KeepLoadedLibraries();
    MBitmap shot;
    ASSERT_TRUE(Fixture->System.GetScreenshot(window, shot));
    ASSERT_EQ(shot.Size, window.Size);
    EXPECT_EQ(Client().OpenGLInitializations, 1);

    EXPECT_TRUE(SameColor(Pixel(shot, 0, 0), MColor(250, 200, 20, 255)));  // the mark in the top-left corner

    // The X server shows the frames that were swapped, pixel for pixel as read back.
    Fixture->System.Invalidate(window, {0, 0, 0, 0});
    Fixture->System.Update(window);
    ExpectShown(window, id, shot);
}

TEST_F(XvfbTest, OnMesasSoftwareRendererAWindowOfTheGPUSwitchPaintsInSoftware)
{
    // Xvfb's OpenGL is Mesa's llvmpipe, whose GLX says it is not accelerated: the window paints
    // through the software drawer, and the X server shows its back buffer.
    MScopedEnvironment softwareOpenGL(MWindowSystemSDL::SoftwareOpenGLVariable, nullptr);
    Client().GPU = true;
    MControl window;
    window.Fill = MColor(12, 140, 230, 255);
    const std::string id = Open(window, "Kestowe GPU switch", {10, 10}, {64, 48});
    KeepLoadedLibraries();
    EXPECT_FALSE(Fixture->System.FindDescriptor(window)->OpenGL);
    EXPECT_FALSE(MOpenGLContext::Exists());
    EXPECT_EQ(Client().OpenGLInitializations, 0);
    ExpectShown(window, id, Fixture->System.FindDescriptor(window)->BackBuffer);
}

TEST_F(XvfbTest, AWindowShowsItsFirstFrameAsItMaps)
{
    // Nothing runs after Show (no loop, no paint): what the server shows then is all a user sees
    // until the program paints, and it must be the window's picture, never black.
    for (const bool openGL : {false, true})
    {
        SCOPED_TRACE(openGL ? "OpenGL" : "software");
        Client().GPU = openGL;
        MControl window;
        window.Fill = MColor(12, 140, 230, 255);
        const std::string title = openGL ? "Kestowe first frame OpenGL" : "Kestowe first frame";
        window.Caption = MStringT<60>(title.c_str());
        window.Size = {64, 48};
        Fixture->Create(window, {10, 10});
        Fixture->System.Show(window);
        std::string id = RunCommand("timeout 10 xdotool search --sync --name '^" + title + "$'");
        id = id.substr(0, id.find('\n'));
        ASSERT_FALSE(id.empty());
        const std::string shown = RunCommand("import -window " + id + " -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(shown.size(), static_cast<size_t>(64 * 48 * 3));
        const size_t probe = 3 * (20 * 64 + 30);
        EXPECT_EQ(static_cast<unsigned char>(shown[probe]), 12);
        EXPECT_EQ(static_cast<unsigned char>(shown[probe + 1]), 140);
        EXPECT_EQ(static_cast<unsigned char>(shown[probe + 2]), 230);
        if (openGL)
            KeepLoadedLibraries();
        Fixture->System.DestroyWindowControl(window);
    }
}

TEST_F(XvfbTest, TheValueDragWarpsThePointerBackNearTheEdgesAndRestoresItAtTheEnd)
{
    MControl window;
    Open(window, "Kestowe drag", {100, 100}, {300, 200});
    MWindowSystemSDL& system = Fixture->System;
    const int height = XwininfoValue(RunCommand("xwininfo -root"), "Height");

    XdotoolWithPointerAt(300, 300);
    EXPECT_EQ(system.GetMouseCursorPos(), (MVector2DT<int>{300, 300}));
    EXPECT_EQ(system.GetWindowMouseCursorPos(window), (MVector2DT<int>{200, 200}));
    EXPECT_FALSE(system.SetWindowMouseCursorPos(window, {0, 0}));  // starts the drag
    XdotoolWithPointerAt(300, 200);
    EXPECT_FALSE(system.SetWindowMouseCursorPos(window, {0, 0}));  // the middle of the screen: no warp
    XdotoolWithPointerAt(300, 5);
    EXPECT_TRUE(system.SetWindowMouseCursorPos(window, {0, 0}));
    EXPECT_EQ(PointerLocation(), (MVector2DT<int>{300, 300}));
    XdotoolWithPointerAt(310, height - 3);
    EXPECT_TRUE(system.SetWindowMouseCursorPos(window, {0, 0}));
    EXPECT_EQ(PointerLocation(), (MVector2DT<int>{300, 300}));
    XdotoolWithPointerAt(400, 250);
    system.SetMouseCapture(window, false);
    EXPECT_EQ(PointerLocation(), (MVector2DT<int>{300, 300}));

    // A drag that starts at the screen's corner (0, 0) is a drag like any other.
    XdotoolWithPointerAt(0, 0);
    EXPECT_FALSE(system.SetWindowMouseCursorPos(window, {0, 0}));
    EXPECT_TRUE(system.SetWindowMouseCursorPos(window, {0, 0}));  // near the top: warped to (0, 0)
    XdotoolWithPointerAt(200, 200);
    system.SetMouseCapture(window, false);
    EXPECT_EQ(PointerLocation(), (MVector2DT<int>{0, 0}));
}

TEST_F(XvfbTest, AnEmbeddedViewLivesInsideAForeignWindow)
{
    MControl host, embedded;
    const std::string hostId = Open(host, "Kestowe host", {50, 50}, {300, 200});
    embedded.Size = {120, 80};
    embedded.Caption = MStringT<60>("Kestowe embedded");
    Fixture->System.CreateWindowControl(embedded, embedded.Caption, false, {0, 0}, embedded.Size, true, false);
    EXPECT_EQ(Fixture->System.GetSystemHandle(embedded), nullptr);
    ASSERT_NE(Fixture->System.GetSystemViewHandle(embedded), nullptr);
    const std::string found = RunCommand("timeout 10 xdotool search --sync --name '^Kestowe embedded$'");
    const std::string id = found.substr(0, found.find('\n'));
    ASSERT_FALSE(id.empty());
    std::ostringstream hex;
    hex << "0x" << std::hex << std::stoul(id);

    Fixture->System.SetSystemParent(embedded, reinterpret_cast<void*>(std::stoul(hostId)), nullptr);
    EXPECT_TRUE(Fixture->PumpUntil(host, [&] { return RunCommand("xwininfo -children -id " + hostId).find(hex.str()) != std::string::npos; }));
    Fixture->System.SetSystemParent(embedded, nullptr, nullptr);
    EXPECT_TRUE(Fixture->PumpUntil(host, [&] { return RunCommand("xwininfo -children -id " + hostId).find(hex.str()) == std::string::npos; }));
}

/** Destroys the X window (decimal id) as another client does; returns once the server has. */
void DestroyAsAnotherClient(const std::string& id)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XDestroyWindow(display, static_cast<Window>(std::stoul(id)));
    XSync(display, False);
    XCloseDisplay(display);
}

/** True while the thread sleeps in poll(): an event loop waiting for the display. */
bool IsInPoll(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number;
    return file >> number && number == std::to_string(SYS_poll);
}

TEST_F(XvfbTest, AWindowThatAnotherClientDestroysIsToldOnceAndGetsNothingMore)
{
    // The active window, painted in software or through OpenGL, is destroyed by another client
    // (a desktop logging out, a crashed window manager); another window goes on.
    for (const bool openGL : {false, true})
    {
        SCOPED_TRACE(openGL ? "OpenGL" : "software");
        Client().GPU = openGL;
        MControl doomed, other;
        int doomedPaints = 0;
        doomed.Content = [&doomedPaints](MDrawer&) { ++doomedPaints; };
        const std::string title = openGL ? "Kestowe doomed OpenGL" : "Kestowe doomed";
        const std::string id = Open(doomed, title, {10, 10}, {160, 120});
        Open(other, openGL ? "Kestowe other OpenGL" : "Kestowe other", {300, 10}, {160, 120});
        Fixture->System.Activate(doomed);
        ASSERT_TRUE(WaitForFocus(doomed, id));
        if (openGL)
            KeepLoadedLibraries();

        ::testing::internal::CaptureStderr();
        DestroyAsAnotherClient(id);
        ASSERT_TRUE(Fixture->PumpUntil(other, [&] { return !Client().Destroyed.empty(); }));
        EXPECT_EQ(Client().Destroyed, std::vector<MControl*>{&doomed}) << "the control core hears it once";

        // Nothing is drawn into it, shown or activated any more; the other window still paints.
        doomedPaints = 0;
        const int paints = Client().Paints;
        for (int pass = 0; pass < 3; ++pass)
        {
            Fixture->System.Invalidate(doomed, {0, 0, 159, 119});
            Fixture->System.Invalidate(other, {0, 0, 159, 119});
            Fixture->System.FlushMessages(other);
        }
        EXPECT_EQ(doomedPaints, 0);
        EXPECT_GT(Client().Paints, paints);
        Fixture->System.Show(doomed);
        Fixture->System.Activate(doomed);
        EXPECT_FALSE(Fixture->System.IsVisible(doomed));
        EXPECT_NE(Fixture->System.GetActiveWindow(), &doomed);
        Fixture->System.DestroyWindowControl(doomed);
        // Every request sent so far has been answered once the display answers this one.
        Fixture->System.GetMouseCursorPos();
        Fixture->System.FlushMessages(other);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "The window \"" + title + "\" was destroyed by another program.\n")
            << "one line, and no X error";
        EXPECT_EQ(Client().Destroyed.size(), 1u);
        Client().Destroyed.clear();
        Fixture->System.DestroyWindowControl(other);
    }
}

TEST_F(XvfbTest, TheLoopWaitsForTheDisplayWithoutAWakeUpMessageToAWindow)
{
    // SDL's own wait names the newest SDL window for the message that wakes it when an event is
    // queued while it waits; the program may destroy that window before the server reads the
    // message, which then fails. Here the newest window's X window is gone already: a message to
    // it fails at once (its error is read as SDL closes its second connection).
    MControl window;
    const std::string id = Open(window, "Kestowe waiting", {10, 10}, {160, 120});
    SDL_Window* newest = SDL_CreateWindow("Kestowe newest", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(newest, nullptr);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(newest, &info) && info.subsystem == SDL_SYSWM_X11);
    DestroyAsAnotherClient(std::to_string(info.info.x11.window));

    // A close request arrives while the loop waits; it ends the loop.
    Client().OnCloseRequest = [&](MControl&) { Fixture->System.EndMWindows(); };
    const pid_t loop = static_cast<pid_t>(::syscall(SYS_gettid));
    std::atomic<bool> ended{false};
    std::thread requester([&] {
        while (!ended && !IsInPoll(loop))
            std::this_thread::yield();
        if (ended)
            return;
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return;
        SendCloseRequest(display, static_cast<Window>(std::stoul(id)));
        XCloseDisplay(display);
    });
    ::testing::internal::CaptureStderr();
    Fixture->System.DoMWindows();
    ended = true;
    requester.join();
    EXPECT_EQ(Client().CloseRequests, std::vector<MControl*>{&window});
    Fixture->System.DestroyWindowControl(window);
    Fixture.reset();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("(request 25.0)"), std::string::npos) << errors;
}

TEST_F(XvfbTest, GetButtonsReportsHeldButtonsAndCtrlAsCommand)
{
    MControl window;
    const std::string id = Open(window, "Kestowe buttons", {100, 100}, {300, 200});
    ASSERT_TRUE(WaitForFocus(window, id));
    XdotoolWithPointerAt(150, 150, "keydown ctrl mousedown 1");
    EXPECT_TRUE(Fixture->PumpUntil(window, [&] { return (Fixture->System.GetButtons() & 0x11) == 0x11; }));
    EXPECT_EQ(Fixture->System.GetButtons() & MSystemEventFlags::RightButton, 0);  // Ctrl+left stays left
    Xdotool("mouseup 1 keyup ctrl");
    EXPECT_TRUE(Fixture->PumpUntil(window, [&] { return Fixture->System.GetButtons() == 0; }));
}
} // namespace
