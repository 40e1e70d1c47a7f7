// The whole installer end to end through its window on a real X server (Xvfb, no window
// manager): ./run.sh opens the window on the demo, xdotool's pointer and keys act as the user,
// the program's dialogs and menus are real X windows answered when they appear, and the close
// request comes as a window manager sends it (WM_DELETE_WINDOW). Each step waits for a window
// or a log line with a deadline, never for a fixed time; every run is closed so, and each step
// ends with the checks of every end-to-end step: the scratch tree, the settings files, nothing
// outside, no nginx left.
//
// The window is drawn in software (the fixture switches the GPU off), so what the X server shows
// is the drawer's own pixels: the parts of the window that do not depend on what is installed or
// on the offline mode are compared exactly with the reviewed golden of the headless window.

#include "AppEndToEnd.h"

#include "../common/GoldenImage.h"
#include "../common/MCloseRequest.h"
#include "../common/MDisplayCommands.h"
#include "../common/MTemporaries.h"

#include <X11/Xlib.h>

using namespace EndToEnd;

namespace
{
const std::string MainTitle = "Download & Install plugins and addons for Orvalis plugins";

/** The visible top-level windows of the installer (decimal ids), found by their class. */
std::vector<std::string> InstallerWindows()
{
    return VisibleWindowsOfClass("^kestowe$");
}

std::string WindowName(const std::string& id)
{
    std::string name = RunCommand("xdotool getwindowname " + id + " 2>/dev/null");
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

/** The window's size as the X server has it. */
MVector2DT<int> WindowSize(const std::string& id)
{
    const std::string info = RunCommand("xwininfo -id " + id + " 2>/dev/null");
    return MVector2DT<int>(NumberAfter(info, "Width:"), NumberAfter(info, "Height:"));
}

/** What the window shows, read back from the X server. */
MBitmap Screenshot(const std::string& id, const std::string& path)
{
    RunCommand("import -window " + id + " -depth 8 -define png:color-type=6 '" + path + "' 2>&1");
    MBitmap shot;
    EXPECT_TRUE(GoldenImage::LoadPng(shot, path)) << path;
    return shot;
}

/** Asks the window to close as a window manager does: the WM_DELETE_WINDOW message of WM_PROTOCOLS. */
void RequestClose(const std::string& id)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    SendCloseRequest(display, static_cast<Window>(std::stoul(id)));
    XCloseDisplay(display);
}

/** How many pixels of the rectangle differ from the golden's. */
int Differing(const MBitmap& shot, const MBitmap& golden, MRectT<int> rect)
{
    int differing = 0;
    for (int y = rect.Top; y <= rect.Bottom; ++y)
        for (int x = rect.Left; x <= rect.Right; ++x)
            if (!(shot.Pixel(x, y) == golden.Pixel(x, y)))
                ++differing;
    return differing;
}

class MStowbayWindowEndToEnd : public MEndToEndTest
{
protected:
    void SetUp() override
    {
        MEndToEndTest::SetUp();
        // SDL's X11 driver talks to the session bus, whose library keeps its connection data to
        // the end (the test executables suppress the same in tests/common/SDLLeakSettings.cpp).
        const std::string suppressions = Folder + "/leaks.supp";
        WriteFile(suppressions, "leak:libdbus-1.so\n");
        // What the run writes to its standard error stream is checked as it stands: the leak
        // checker keeps its list of the suppressions it used to itself.
        ::setenv("LSAN_OPTIONS", ("suppressions=" + suppressions + ":print_suppressions=0").c_str(), 1);
        // Updates of installed plugins come without asking, as the settings tab's box sets it.
        WriteFile(Path(Settings + "SettingsPackage.xml"), "<StowbayPackagesSettings GPUEnabled=\"0\" CheckAutoPkgUpdate=\"1\"/>");
    }

    /** Starts the window run and waits until its window is shown and its start-up is over. */
    void Open(std::vector<std::string> arguments = {})
    {
        ASSERT_TRUE(InstallerWindows().empty()) << "an installer window is left from before";
        Script = Start(std::move(arguments));
        WaitForMain();
    }

    void WaitForMain()
    {
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const std::string& id : InstallerWindows())
                    if (WindowName(id) == MainTitle)
                        Main = id;
                return !Main.empty() && Contains(RunLog(), "Stowbay GUI created successfully.");
            },
            std::chrono::seconds(60)))
            << Script->Output() << RunLog();
        ASSERT_EQ(WindowSize(Main), MVector2DT<int>(1163, 643)) << "the positions below are those of this layout";
    }

    /** Closes the window as the window manager does and waits for the script's end: its exit code. */
    int Close()
    {
        RequestClose(Main);
        const int code = Script->Wait();
        Output = Script->Output();
        Script.reset();
        Main.clear();
        return code;
    }

    void Click(const std::string& id, int x, int y, int button = 1)
    {
        RunCommand("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " click " + std::to_string(button));
    }

    /** Waits for a window of the installer beside the main window and returns its id. */
    std::string WaitForWindow(const std::string& name)
    {
        std::string found;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const std::string& id : InstallerWindows())
                    if (id != Main && WindowName(id) == name)
                        found = id;
                return !found.empty();
            },
            std::chrono::seconds(60)))
            << "no window " << name << "\n" << RunLog();
        return found;
    }

    /** Waits until the window is gone. */
    void WaitForClosed(const std::string& id)
    {
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto ids = InstallerWindows();
                return std::find(ids.begin(), ids.end(), id) == ids.end();
            },
            std::chrono::seconds(30)));
    }

    /**
     * Waits for a message box of the installer and presses its button `button` of `count` (the
     * buttons share the bottom row equally).
     */
    void Answer(const std::string& title, int button, int count)
    {
        const std::string id = WaitForWindow(title);
        ASSERT_FALSE(id.empty());
        const MVector2DT<int> size = WindowSize(id);
        Click(id, size.X * (2 * button + 1) / (2 * count), size.Y - 20);
        WaitForClosed(id);
    }

    /** Waits until the run's log holds `line`. */
    void WaitForLog(const std::string& line)
    {
        ASSERT_TRUE(WaitUntil([&] { return Contains(RunLog(), line); }, std::chrono::seconds(60))) << line << "\n" << RunLog();
    }

    /**
     * Waits until the run has ended in the window: its INSTALL / CHANGE button, disabled while a
     * run works, looks as it did at the first start (closing earlier asks whether to stop the run).
     */
    void WaitForIdle()
    {
        RunCommand("xdotool mousemove 0 0");
        EXPECT_TRUE(WaitUntil(
            [&] {
                const MBitmap shot = Screenshot(Main, Folder + "/idle.png");
                return shot.Size == IdleShot.Size && Differing(shot, IdleShot, InstallButton) == 0;
            },
            std::chrono::seconds(60)));
    }

    /**
     * The window paints its tiles after it is shown, and a click before then finds no tile: waits
     * until Alpha's tile is as the demo's golden has it and keeps that state at rest as `IdleShot`.
     */
    void WaitForTiles()
    {
        MBitmap golden;
        ASSERT_TRUE(GoldenImage::LoadPng(golden, std::string(KESTOWE_TEST_DATA) + "/golden/window_demo.png"));
        RunCommand("xdotool mousemove 0 0");
        ASSERT_TRUE(WaitUntil(
            [&] {
                IdleShot = Screenshot(Main, Folder + "/window.png");
                return IdleShot.Size.X == golden.Size.X && Differing(IdleShot, golden, MRectT<int>(9, 128, 342, 258)) == 0;
            },
            std::chrono::seconds(20)));
    }

    /** The pictures of the tiles, fetched by the window runs (never by the silent ones). */
    std::vector<std::string> Pictures() const
    {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(Path(Settings + "PluginPictures")))
            files.push_back(Settings + "PluginPictures/" + entry.path().filename().string());
        return files;
    }

    /** Opens the window and starts Alpha's installation, whose closing notice comes next. */
    void StartInstallingAlpha()
    {
        Open();
        WaitForTiles();
        Click(Main, 175, 190);
        Click(Main, 405, 529);
    }

    /** The window at rest after its first start, and where its INSTALL / CHANGE button lies. */
    MBitmap IdleShot;
    const MRectT<int> InstallButton = MRectT<int>(300, 515, 510, 545);
    std::unique_ptr<MRunScript> Script;
    std::string Main;
};

/** Whether `part` appears in `shot` exactly, at a place within `columns` pixels of the left edge. */
bool Shows(const MBitmap& shot, const MBitmap& part, int columns)
{
    for (int top = 0; top + part.Size.Y <= shot.Size.Y; ++top)
        for (int left = 0; left < columns && left + part.Size.X <= shot.Size.X; ++left)
        {
            bool same = true;
            for (int y = 0; y < part.Size.Y && same; ++y)
                for (int x = 0; x < part.Size.X && same; ++x)
                    same = shot.Pixel(left + x, top + y) == part.Pixel(x, y);
            if (same)
                return true;
        }
    return false;
}

/** The pixels of the rectangle are those of the golden. */
void ExpectSameRegion(const MBitmap& shot, const MBitmap& golden, MRectT<int> rect, const char* what)
{
    EXPECT_EQ(Differing(shot, golden, rect), 0) << what;
}
} // namespace

TEST_F(MStowbayWindowEndToEnd, TheWindowInstallsUpdatesRepairsChangesTheVersionOfAndRemovesAPlugin)
{
    ASSERT_TRUE(HasDisplay()) << "runs under xvfb-run";
    const std::string windowState = "home/Library/Application Support/Brenmoor/Kestowe/Window_Kestowe.winstate";

    // The demo in its grids, every category (the hidden one too): the parts that no state
    // changes are the golden's pixels.
    Open();
    {
        MBitmap golden;
        ASSERT_TRUE(GoldenImage::LoadPng(golden, std::string(KESTOWE_TEST_DATA) + "/golden/window_demo.png"));
        // The window paints its tiles after it is shown: read it back until Alpha's tile is there.
        RunCommand("xdotool mousemove 0 0");
        const MRectT<int> alpha(9, 128, 342, 258);
        MBitmap shot;
        WaitUntil(
            [&] {
                shot = Screenshot(Main, Folder + "/window.png");
                return shot.Size.X == golden.Size.X && Differing(shot, golden, alpha) == 0;
            },
            std::chrono::seconds(20));
        ASSERT_EQ(shot.Size.X, golden.Size.X);
        // The three tiles of the first row (their status lines aside), the second category's
        // one tile, both headers, the search box and the selection buttons.
        ExpectSameRegion(shot, golden, alpha, "Alpha's tile");
        ExpectSameRegion(shot, golden, MRectT<int>(709, 128, 1042, 258), "Gamma's tile");
        ExpectSameRegion(shot, golden, MRectT<int>(9, 323, 1042, 455), "Glimmer's tile");
        ExpectSameRegion(shot, golden, MRectT<int>(5, 96, 300, 124), "the first header");
        ExpectSameRegion(shot, golden, MRectT<int>(5, 290, 300, 320), "the second header");
        ExpectSameRegion(shot, golden, MRectT<int>(540, 67, 1004, 81), "the search box");
        ExpectSameRegion(shot, golden, MRectT<int>(1068, 136, 1158, 240), "the selection buttons");

        // The third category lies below: the wheel brings its header and the top of its tile
        // into view, wherever the scroll puts them.
        const MRectT<int> internal(5, 488, 1042, 570);
        const auto internalShown = [&] {
            shot = Screenshot(Main, Folder + "/scrolled.png");
            for (int dy = -internal.Top; dy + internal.Bottom < shot.Size.Y; ++dy)
            {
                bool same = true;
                for (int y = internal.Top; y <= internal.Bottom && same; ++y)
                    for (int x = internal.Left; x <= internal.Right && same; ++x)
                        same = shot.Pixel(x, y + dy) == golden.Pixel(x, y);
                if (same)
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(WaitUntil([&] { Click(Main, 1045, 110, 5); return internalShown(); }, std::chrono::seconds(20))) << "the third category";
        // And back to the top, where the tiles lie as the golden has them.
        EXPECT_TRUE(WaitUntil(
            [&] {
                Click(Main, 1045, 110, 4);
                RunCommand("xdotool mousemove 0 0");
                shot = Screenshot(Main, Folder + "/window.png");
                return Differing(shot, golden, alpha) == 0;
            },
            std::chrono::seconds(20)));
    }

    IdleShot = Screenshot(Main, Folder + "/window.png");

    // Alpha chosen and installed.
    Click(Main, 175, 190);
    Click(Main, 405, 529);
    Answer("Information", 0, 1);
    EXPECT_TRUE(Contains(RunLog(), "Install/change of selected plugins finished successfully.")) << RunLog();
    const std::vector<std::string> window = Join({Pictures(), {windowState}});
    EXPECT_EQ(Close(), 0) << Output;
    ExpectStepLeft(Join({SharedFiles("16.04"), Package("Alpha-presets", "1.1"), Package("Alpha-mac", "1.1"), AlphaPresets, AlphaBundles("1.1"), window}),
                   "installed");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");

    // Newer versions published: the start says "... Updating now!" in a notice before the
    // window opens and updates Alpha.
    ASSERT_TRUE(InstallerWindows().empty());
    Script = Start({"--demo-update"});
    Answer("Information", 0, 1);
    WaitForMain();
    WaitForLog("Update of selected plugins finished successfully.");
    // The notice (not the question) came: the update ran right after it.
    EXPECT_TRUE(Contains(RunLog(), "Some packages can be updated.") && Contains(RunLog(), "Performing package update")) << RunLog();
    WaitForIdle();
    EXPECT_EQ(Close(), 0) << Output;
    const std::vector<std::string> updated = Join({SharedFiles("16.05"), Package("Alpha-presets", "1.2"), Package("Alpha-mac", "1.3"), AlphaPresets,
                                                   AlphaBundles("1.3"), Package("Glimmer", "2.1"), GlimmerFiles, window});
    ExpectStepLeft(updated, "updated");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.3");
    EXPECT_EQ(ReadFile(Path(Plugins + "VST/Alpha.vst/Contents/MacOS/Alpha")), "Alpha binary 1.3");

    // A deleted file comes back by the repair, which reuses the packages; the others are not written again.
    const std::string deleted = Path(AlphaPresets[1]);
    const std::vector<std::string> kept = {AlphaPresets[0], Shared + "Components/Components.txt", Shared + "Fonts/DemoSans.txt"};
    std::vector<MFileIdentity> before;
    for (const std::string& file : kept)
        before.push_back(Identity(Path(file)));
    fs::remove(deleted);
    Open({"--demo-update"});
    Click(Main, 871, 529);
    Answer("Question", 1, 3);
    Answer("Information", 0, 1);
    EXPECT_TRUE(Contains(RunLog(), "Install/change of selected plugins finished successfully.")) << RunLog();
    EXPECT_EQ(Close(), 0) << Output;
    EXPECT_EQ(ReadFile(deleted), "preset Bright 1.2");
    for (size_t i = 0; i < kept.size(); ++i)
    {
        const MFileIdentity after = Identity(Path(kept[i]));
        EXPECT_TRUE(after.Inode == before[i].Inode && after.Modified == before[i].Modified) << kept[i] << " was written again";
        if (::geteuid() != 0 || !kept[i].starts_with(Shared))
        {
            EXPECT_TRUE(after.Changed == before[i].Changed) << kept[i] << " was changed";
        }
    }
    ExpectStepLeft(updated, "repaired");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.3");

    // The context menu's oldest version, then its latest: each installs its version, the
    // latest deleting the file the older one brought. The cache keeps the chosen one, and the
    // newer one while the older one's record carries what only the newer one unpacked.
    const auto chooseVersion = [&](bool oldest) {
        Open({"--demo-update"});
        Click(Main, 175, 190, 3);
        const std::string menu = WaitForWindow("Alpha");
        ASSERT_FALSE(menu.empty());
        // The versions lie in the left column in rows of 43 pixels below the 22 of the menu's
        // caption (the plugin's name) and the 30 of the section captions, newest first, above
        // the Close button's 31.
        const MVector2DT<int> size = WindowSize(menu);
        const int rows = (size.Y - 22 - 30 - 31 + 21) / 43;
        Click(menu, size.X / 4, 22 + 30 + 21 + 43 * (oldest ? rows - 1 : 0));
        Answer("Question", 0, 2);
        Answer("Information", 0, 1);
        const std::string log = RunLog();
        EXPECT_TRUE(Contains(log, oldest ? "Plugin Alpha set to version 1.0, manual version: '1.0'" : "Plugin Alpha set to version 1.3, manual version: ''"))
            << log;
        EXPECT_TRUE(Contains(log, "Install/change of selected plugins finished successfully.")) << log;
        EXPECT_EQ(Close(), 0) << Output;
    };
    std::vector<std::string> legacy;
    for (const char* bundle : {"VST/Alpha.vst/", "VST3/Alpha.vst3/", "Components/Alpha.component/"})
        legacy.push_back(Plugins + bundle + "Contents/Resources/Legacy.dat");
    // The older release is installed over the newer one: what only the newer one unpacked beside
    // the bundles, which replace their own whole, stays.
    for (const char* format : {"VST/", "VST3/", "Components/"})
        for (const char* part : {"AlphaExtra/Extra.txt", "AlphaExtra/Sounds/Room.txt"})
            legacy.push_back(Plugins + format + part);
    chooseVersion(true);
    ExpectStepLeft(Join({SharedFiles("16.05"), Package("Alpha-presets", "1.2"), Package("Alpha-mac", "1.0"), Package("Alpha-mac", "1.3"), AlphaPresets,
                         AlphaBundles("1.0"), legacy,
                         Package("Glimmer", "2.1"), GlimmerFiles, window}),
                   "version 1.0");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.0");
    EXPECT_EQ(ReadFile(Path(Plugins + "VST/Alpha.vst/Contents/MacOS/Alpha")), "Alpha binary 1.0");
    chooseVersion(false);
    ExpectStepLeft(updated, "latest");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.3");
    EXPECT_EQ(ReadFile(Path(Plugins + "VST/Alpha.vst/Contents/MacOS/Alpha")), "Alpha binary 1.3");

    // Uninstall all removes every installed package but the fonts, the presets' and the new
    // plugin's too: their files and the folders they emptied go; the cache and the records stay.
    Open({"--demo-update"});
    Click(Main, 999, 529);
    Answer("Question", 0, 2);
    WaitForIdle();
    EXPECT_EQ(Close(), 0) << Output;
    ExpectStepLeft(Join({SharedFiles("16.05"), Package("Alpha-presets", "1.2"), Package("Alpha-mac", "1.3"), {Plugins, "home/Documents/"},
                         Package("Glimmer", "2.1"), window}),
                   "removed");
    ExpectAgreement("Alpha", "Alpha-mac", false);
    EXPECT_FALSE(ReadItem(Path(Settings + "SettingsPackage.xml"), "Glimmer", "InstalledPackageVersion").Installed);
}

TEST_F(MStowbayWindowEndToEnd, TheWindowReportsWhatItCannotInstallAndKeepsItsSizeItsLinesAndTheUsersChoice)
{
    ASSERT_TRUE(HasDisplay()) << "runs under xvfb-run";
    // The run finds every program of the usual search path but xdg-open, which hands web pages to the browser.
    const fs::path programs = Folder + "/bin";
    fs::create_directories(programs);
    const std::string searchPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    std::istringstream folders(searchPath);
    for (std::string folder; std::getline(folders, folder, ':');)
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().filename() != "xdg-open" && !fs::exists(programs / entry.path().filename()))
                fs::create_symlink(entry.path(), programs / entry.path().filename());
    }
    ::setenv("PATH", programs.c_str(), 1);
    Open();
    ::setenv("PATH", searchPath.c_str(), 1);
    WaitForTiles();

    // Alpha's web page cannot be handed to a browser without xdg-open: a box and the log say so.
    Click(Main, 322, 268);
    Answer("Error", 0, 1);
    EXPECT_TRUE(Contains(RunLog(), "cannot be opened: the program xdg-open, which hands it to the web browser, could not be started."))
        << RunLog();

    // Beta, which nobody released, fails alone: an error, and nothing is fetched for it.
    const MRectT<int> betaTile(359, 128, 692, 285);
    Click(Main, 525, 190);
    Click(Main, 405, 529);
    Answer("Error", 0, 1);
    EXPECT_TRUE(Contains(RunLog(), "Error: Plugin Beta has nothing to install on this computer. Its package has no released version."))
        << RunLog();
    EXPECT_FALSE(Contains(RunLog(), "finished successfully")) << RunLog();
    // The box is closed: the status line, empty at rest, still tells how the run ended.
    const MRectT<int> statusLine(5, 560, 1157, 576);
    RunCommand("xdotool mousemove 0 0");
    EXPECT_TRUE(WaitUntil([&] { return Differing(Screenshot(Main, Folder + "/beta-status.png"), IdleShot, statusLine) > 100; },
                          std::chrono::seconds(20)))
        << "the status line says what the run did";
    Click(Main, 525, 190);
    RunCommand("xdotool mousemove 0 0");
    EXPECT_TRUE(WaitUntil([&] { return Differing(Screenshot(Main, Folder + "/beta.png"), IdleShot, betaTile) == 0; }, std::chrono::seconds(20)))
        << "Beta's tile is as it was";

    // Alpha chosen and installed.
    Click(Main, 175, 190);
    Click(Main, 405, 529);
    Answer("Information", 0, 1);
    EXPECT_TRUE(Contains(RunLog(), "Install/change of selected plugins finished successfully.")) << RunLog();

    // The end's status is longer than the line: it ends with an ellipsis, as the headless window draws it.
    {
        MBitmap line;
        ASSERT_TRUE(GoldenImage::LoadPng(line, std::string(KESTOWE_TEST_DATA) + "/golden/status_line_long_1.png"));
        RunCommand("xdotool mousemove 0 0");
        EXPECT_TRUE(WaitUntil([&] { return Shows(Screenshot(Main, Folder + "/status.png"), line, 12); }, std::chrono::seconds(20)))
            << "the status line as status_line_long_1.png shows it";
    }

    // Declining to remove the deselected Alpha selects its tile again, in look as well.
    const MRectT<int> alphaTile(9, 128, 342, 285);
    RunCommand("xdotool mousemove 0 0");
    const MBitmap installedShot = Screenshot(Main, Folder + "/installed.png");
    Click(Main, 175, 190);
    Click(Main, 405, 529);
    Answer("Question", 1, 2);
    RunCommand("xdotool mousemove 0 0");
    EXPECT_TRUE(WaitUntil([&] { return Differing(Screenshot(Main, Folder + "/declined.png"), installedShot, alphaTile) == 0; },
                          std::chrono::seconds(20)))
        << "Alpha's tile looks selected";

    // The settings tab's offline panel opens within the window, which keeps its size.
    Click(Main, 866, 42);
    RunCommand("xdotool mousemove 0 0");
    MBitmap collapsed;
    EXPECT_TRUE(WaitUntil(
        [&] {
            collapsed = Screenshot(Main, Folder + "/settings.png");
            return Differing(collapsed, IdleShot, MRectT<int>(5, 60, 1157, 170)) > 1000;
        },
        std::chrono::seconds(20)))
        << "the settings tab is shown";
    const MRectT<int> offlinePanel(5, 200, 1157, 300);
    Click(Main, 1146, 192);
    RunCommand("xdotool mousemove 0 0");
    EXPECT_TRUE(WaitUntil([&] { return Differing(Screenshot(Main, Folder + "/offline.png"), collapsed, offlinePanel) > 1000; },
                          std::chrono::seconds(20)))
        << "the offline panel opened";
    EXPECT_EQ(WindowSize(Main), MVector2DT<int>(1163, 643));
    Click(Main, 1146, 192);
    Click(Main, 291, 42);
    EXPECT_EQ(WindowSize(Main), MVector2DT<int>(1163, 643));
    EXPECT_EQ(Close(), 0) << Output;
    EXPECT_FALSE(ReadItem(Path(Settings + "SettingsPlugins.xml"), "Beta", "Version").Installed);
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");
}

TEST_F(MStowbayWindowEndToEnd, AWindowThatAnotherClientDestroyedEndsNothingAndTheCloseSavesTheSettings)
{
    ASSERT_TRUE(HasDisplay()) << "runs under xvfb-run";
    const std::string windowState = "home/Library/Application Support/Brenmoor/Kestowe/Window_Kestowe.winstate";
    // Alpha installed; another client destroys its closing notice before it is answered: the
    // notice closes as if closed, the window goes on and is closed from there.
    StartInstallingAlpha();
    const std::string notice = WaitForWindow("Information");
    ASSERT_FALSE(notice.empty());
    {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XDestroyWindow(display, static_cast<Window>(std::stoul(notice)));
        XCloseDisplay(display);
    }
    WaitForClosed(notice);
    EXPECT_EQ(Close(), 0) << Output;
    EXPECT_EQ(Output, "The window \"Information\" was destroyed by another program.\n") << "one line, and no X error";
    EXPECT_TRUE(Contains(RunLog(), "Install/change of selected plugins finished successfully.")) << RunLog();
    ExpectStepLeft(Join({SharedFiles("16.04"), Package("Alpha-presets", "1.1"), Package("Alpha-mac", "1.1"), AlphaPresets, AlphaBundles("1.1"), Pictures(),
                         {windowState}}),
                   "closed");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");
}

TEST_F(MStowbayWindowEndToEnd, AMainWindowThatAnotherClientDestroysEndsTheRunAsClosingItDoes)
{
    ASSERT_TRUE(HasDisplay()) << "runs under xvfb-run";
    const std::string windowState = "home/Library/Application Support/Brenmoor/Kestowe/Window_Kestowe.winstate";
    StartInstallingAlpha();
    Answer("Information", 0, 1);
    // Another client destroys the main window, as a desktop logging out or a crashed window
    // manager can: the run ends as a closed window's does, with one line about it.
    RunCommand("xdotool windowclose " + Main + " 2>&1");
    const int code = Script->Wait();
    Output = Script->Output();
    Script.reset();
    Main.clear();
    EXPECT_EQ(code, 0) << Output;
    EXPECT_EQ(Output, "The window \"" + MainTitle + "\" was destroyed by another program.\n") << "one line, and no X error";
    EXPECT_TRUE(Contains(RunLog(), "Install/change of selected plugins finished successfully.")) << RunLog();
    ExpectStepLeft(Join({SharedFiles("16.04"), Package("Alpha-presets", "1.1"), Package("Alpha-mac", "1.1"), AlphaPresets, AlphaBundles("1.1"), Pictures(),
                         {windowState}}),
                   "destroyed");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");

    // The same with the window drawn through OpenGL: nothing renders into the window once it is
    // gone. Mesa's driver keeps allocations for the life of the process and is unloaded at its
    // end, where the leak checker can no longer tell whose they are: this run is not checked for
    // leaks.
    const std::string settings = ReadFile(Path(Settings + "SettingsPackage.xml"));
    const size_t switchAt = settings.find("GPUEnabled=\"0\"");
    ASSERT_NE(switchAt, std::string::npos) << settings;
    WriteFile(Path(Settings + "SettingsPackage.xml"), std::string(settings).replace(switchAt, 14, "GPUEnabled=\"1\""));
    const std::string leakOptions = std::getenv("LSAN_OPTIONS");
    ::setenv("LSAN_OPTIONS", (leakOptions + ":detect_leaks=0").c_str(), 1);
    Open();
    RunCommand("xdotool windowclose " + Main + " 2>&1");
    const int openGLCode = Script->Wait();
    ::setenv("LSAN_OPTIONS", leakOptions.c_str(), 1);
    Output = Script->Output();
    Script.reset();
    Main.clear();
    EXPECT_EQ(openGLCode, 0) << Output;
    EXPECT_EQ(Output, "The window \"" + MainTitle + "\" was destroyed by another program.\n") << "one line, and no X error";
}

TEST_F(MStowbayWindowEndToEnd, TheWindowRemovesWhatAKilledRunLeftAsItStarts)
{
    ASSERT_TRUE(HasDisplay()) << "runs under xvfb-run";
    // A run killed inside the shared package's installation: the mark of that installation, its
    // record and what it was writing, and the components file it was saving.
    const std::string components = Path("root/Library/Application Support/Brenmoor/Components");
    fs::create_directories(Path(Settings + "Uninstall"));
    WriteFile(Path(Settings + "Uninstall/BINEffectsMac_bin.state"),
              "<Component name=\"BINEffects\" enabled=\"1\" currentpath=\"" + components +
                  "\"><file name=\"^Runtime\" op=\"create\"/><file name=\"Components.txt\" op=\"create\"/></Component>");
    WriteFile(Path(Settings + "Uninstall/BINEffectsMac_bin.unfinished"), "");
    const pid_t gone = GoneProcessId();
    const std::string unpacked = components + "/" + TemporaryNameOf("Runtime", gone);
    const std::vector<std::string> left = {unpacked + "/Licenses/License.txt", components + "/" + TemporaryNameOf("Components.txt", gone),
                                           Path("home/Library/Application Support/Brenmoor/" + TemporaryNameOf("InstallerComponents.xml", gone))};
    for (const std::string& file : left)
    {
        fs::create_directories(fs::path(file).parent_path());
        WriteFile(file, "left by a killed run");
    }
    Open();
    EXPECT_EQ(Close(), 0) << Output;
    for (const std::string& file : left)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(unpacked));
    EXPECT_FALSE(fs::exists(Path(Settings + "Uninstall/BINEffectsMac_bin.unfinished")));
    EXPECT_TRUE(Contains(RunLog(), "Removing what an unfinished installation of BINEffectsMac_bin left")) << RunLog();
}
