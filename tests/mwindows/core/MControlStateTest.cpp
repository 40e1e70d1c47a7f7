/*
 * Checks what a control writes about itself and what it accepts back, through a state file,
 * through an XML element built in memory, and through a preset. Tests that touch the disk create a
 * scratch folder before the GUI, so the folder outlives every window that saves into it. Round
 * trips use a second GUI or change the window between saving and loading, so that a matching value
 * can only come from the stored state. The calls that work on the file return false on success and
 * true on failure.
 */
#include "mwindows/core/MControl.h"

#include "kernel/MFileSystemRoot.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MCaptionButton.h"

#include "../../common/MScratchFolder.h"
#include "../../common/MTemporaries.h"
#include "../support/MTestGUI.h"
#include "../support/MTestPrinters.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

//==============================================================================
// Saved state: the keys a control writes, the window state file in the user's data folder and
// how a restored rectangle is fitted to the screen, damaged files, and presets.
//==============================================================================

namespace
{
/** A control that logs when it is reset to its default state. */
class DefaultLog : public MControl
{
public:
    // The log is held by reference and belongs to the test, so it has to outlive the control.
    DefaultLog(MControl& parent, const char* id, std::vector<std::string>& log) : MControl(parent, id), Log(log) {}
    void SetDefaultState() override
    {
        Log.push_back("default " + ID.GetSTDString());
        // The base version still runs, so logging does not change what a reset does.
        MControl::SetDefaultState();
    }
    std::vector<std::string>& Log;
};

/** The native path of the state file in the scratch home, for the module folder "Installer". */
std::string StatePath(const MScratchFolder& scratch, const std::string& id)
{
    return scratch.Home("Library/Application Support/Brenmoor/Installer/Window_" + id + ".winstate");
}

/** A GUI whose module keeps its files in "Installer", on one 1280 x 1024 screen. */
struct StateGUI : MTestGUI
{
    StateGUI()
    {
        // The module name becomes a folder in the state path, so it has to be in place before a
        // window works out its file name.
        Module.ModuleName = "Installer";
        System->Screens = {MRectT<int>(0, 0, 1279, 1023)};
    }

    /** A window "id" of the size at the position, saving its state. */
    MControl& Window(const char* id, MVector2DT<int> size, MVector2DT<int> position = MVector2DT<int>(100, 100))
    {
        MControl& window = MakeWindow(id, size);
        window.WindowFlags.AutoSaveState = true;
        // With automatic detection off, a test can put its own value into ResizableY and rely on
        // it when the state is loaded.
        window.WindowFlags.AutoDetectResizability = false;
        window.Position = position;
        return window;
    }
};

// Takes a native path, converts it to the library's form for loading, and hands ownership of the
// element to the caller. A failed load is not reported here; it shows up in the checks on the
// element.
std::unique_ptr<MXmlItem> ReadState(const std::string& path)
{
    auto element = std::make_unique<MXmlItem>();
    element->Load(MScratchFolder::Library(path));
    return element;
}
} // namespace

//==============================================================================
// The window state file

TEST(MControlStateTest, AWindowStateRoundTripsThroughItsFileInStandardUnits)
{
    MScratchFolder scratch;
    {
        StateGUI gui;
        // Sizes are stored divided by this factor and multiplied by it on loading, while positions
        // are stored as they are. Hence 600 is saved as 300, but the position 120,80 is unchanged.
        gui.Style.ResizeFactor = 2.0;
        MControl& window = gui.Window("Main", MVector2DT<int>(801, 600), MVector2DT<int>(120, 80));
        EXPECT_FALSE(window.SaveState()) << "written";
        EXPECT_EQ(MFileSystemRoot::GetNativePath(window.GetStateFileName()), StatePath(scratch, "Main"));

        const std::unique_ptr<MXmlItem> saved = ReadState(StatePath(scratch, "Main"));
        EXPECT_EQ(saved->GetName().GetSTDString(), "ControlState");
        // Half of 801 is 400.5, exactly between two integers. Rounding up would store 401 and
        // bring the window back at 802.
        EXPECT_EQ(saved->GetAttribute("WindowSize", "").GetSTDString(), "400,300") << "801 / 2 rounds to the even 400";
        EXPECT_EQ(saved->GetAttribute("WindowPos", "").GetSTDString(), "120,80");
        EXPECT_FALSE(saved->HasAttribute("maximized"));
        EXPECT_NE(MScratchFolder::Read(StatePath(scratch, "Main")).substr(0, 1), "<") << "stored as binary XML";
    }
    // The first GUI is gone by now, so only the file can supply the values. The new window starts
    // with a different size and position to make a restore visible.
    StateGUI gui;
    gui.Style.ResizeFactor = 2.0;
    MControl& window = gui.Window("Main", MVector2DT<int>(300, 200));
    EXPECT_FALSE(window.LoadState()) << "restored";
    // One pixel is lost on the way: 801 is stored as 400 and comes back as 400 x 2 = 800.
    EXPECT_EQ(window.Size, MVector2DT<int>(800, 600));
    EXPECT_EQ(window.Position, MVector2DT<int>(120, 80));
    EXPECT_TRUE(window.WindowFlags.StateRestored);
}

TEST(MControlStateTest, ARestoredRectangleIsFittedToTheScreenItLiesOn)
{
    struct Case
    {
        const char* Name;
        const char* Position;
        const char* Size;
        MVector2DT<int> ExpectedPosition;
        MVector2DT<int> ExpectedSize;
    };
    // Sizes double, positions do not. The size is limited to the 1280 x 1024 screen first, then
    // the position is moved until the window fits: 500 doubles to 1000, so 900 moves back to 1280
    // - 1000 = 280, and a height of 300 moves 900 up to 1024 - 300 = 724. A comma or a semicolon
    // separates the numbers. Out-of-range digits act as a very large number, giving 1280 - 400 =
    // 880, and 1500000000 doubled must not wrap into a negative size.
    const Case cases[] = {
        {"left of the screen", "-50,20", "200,150", {0, 20}, {400, 300}},
        {"beyond the right edge", "900,20", "500,150", {280, 20}, {1000, 300}},
        {"below the bottom edge", "10;900", "200;150", {10, 724}, {400, 300}},
        {"larger than the screen", "10,10", "1000,150", {0, 10}, {1280, 300}},
        {"an unreadable position reads as 0,0", "here", "200,150", {0, 0}, {400, 300}},
        {"numbers at the ends of the integer range", "2147483647,-2147483648", "2147483647,2147483647", {0, 0},
         {1280, 1024}},
        {"a size that is not positive keeps the window's own", "5000,5000", "-1,0", {980, 824}, {300, 200}},
        {"digits beyond the integer range", "99999999999999999999,20", "200,150", {880, 20}, {400, 300}},
        {"a size beyond the integer range once scaled", "-2147483648,2147483647", "1500000000,1500000000", {0, 0},
         {1280, 1024}},
    };
    for (const Case& test : cases)
    {
        // A fresh GUI for every case keeps a size or flag restored by one case out of the next.
        StateGUI gui;
        gui.Style.ResizeFactor = 2.0;
        MControl& window = gui.Window("Main", MVector2DT<int>(300, 200));
        // The element is built in memory and passed to LoadState directly, which allows values
        // that saving would not produce.
        MXmlItem state("ControlState");
        state.SetAttribute("WindowPos", MVariant(test.Position));
        state.SetAttribute("WindowSize", MVariant(test.Size));
        window.LoadState(state);
        EXPECT_EQ(window.Position, test.ExpectedPosition) << test.Name;
        EXPECT_EQ(window.Size, test.ExpectedSize) << test.Name;
    }
}

TEST(MControlStateTest, WithoutAPositionNeitherPositionNorSizeIsRestored)
{
    StateGUI gui;
    MControl& window = gui.Window("Main", MVector2DT<int>(300, 200));
    MXmlItem state("ControlState");
    // A size alone is not enough: the position decides whether the rectangle is restored at all,
    // so 400,300 must be ignored.
    state.SetAttribute("WindowSize", MVariant("400,300"));
    window.LoadState(state);
    EXPECT_EQ(window.Size, MVector2DT<int>(300, 200));
    EXPECT_FALSE(window.WindowFlags.StateRestored);
}

TEST(MControlStateTest, AWindowSavedMaximizedComesBackMaximizedOnlyWhenItMayBe)
{
    struct Case
    {
        const char* Name;
        bool MaximizeButton;
        bool ResizableY;
        bool Collapsed;
        bool Maximized;
    };
    // Maximizing needs the button, a window resizable in height, and an uncollapsed state. Each of
    // the last three rows takes away exactly one of these conditions.
    const Case cases[] = {
        {"a resizable window with the Maximize button", true, true, false, true},
        {"without the Maximize button", false, true, false, false},
        {"resizable one way only", true, false, false, false},
        {"collapsed", true, true, true, false},
    };
    for (const Case& test : cases)
    {
        StateGUI gui;
        MControl& window = gui.Window("Main", MVector2DT<int>(300, 200));
        // The complement is computed as an int, so it is cast back to the width of the button mask
        // before it clears the single bit.
        if (!test.MaximizeButton)
            window.CaptionButtons &= static_cast<std::uint8_t>(~MCaptionButtonBits::Maximize);
        window.WindowFlags.ResizableY = test.ResizableY;
        window.Collapsed.Set(test.Collapsed ? 1 : 0);
        MXmlItem state("ControlState");
        state.SetAttribute("maximized", MVariant(static_cast<std::int32_t>(1)));
        state.SetAttribute("WindowPos", MVariant("40,50"));
        window.LoadState(state);
        EXPECT_EQ(window.IsMaximized(), test.Maximized) << test.Name;
        // A maximized window sits at the screen's origin. In the other cases the saved flag is
        // passed over, but the saved position still applies.
        EXPECT_EQ(window.Position, test.Maximized ? MVector2DT<int>(0, 0) : MVector2DT<int>(40, 50)) << test.Name;
    }
}

TEST(MControlStateTest, ADamagedOrMissingStateFileLeavesTheDefaults)
{
    MScratchFolder scratch;
    StateGUI gui;
    MControl& window = gui.Window("Main", MVector2DT<int>(300, 200), MVector2DT<int>(70, 60));
    EXPECT_TRUE(window.LoadState()) << "no file";

    // A valid file is needed first, both to cut in half and to be overwritten by the damaged
    // contents.
    ASSERT_FALSE(window.SaveState());
    const std::string whole = MScratchFolder::Read(StatePath(scratch, "Main"));
    // Four kinds of damage: a file cut off in the middle, text that is no XML, readable XML with
    // the wrong root name, and an empty file. The third one carries a position that must not be
    // picked up.
    const std::string damaged[] = {whole.substr(0, whole.size() / 2), "garbage that is no state at all",
                                   "<Other WindowPos=\"500,500\"/>", std::string()};
    for (const std::string& content : damaged)
    {
        MScratchFolder::Write(StatePath(scratch, "Main"), content);
        // Position and flag are put back in every round, so the checks speak only about the load
        // just made and not about an earlier one.
        window.Position = MVector2DT<int>(70, 60);
        window.WindowFlags.StateRestored = false;
        EXPECT_TRUE(window.LoadState()) << content.size() << " bytes";
        EXPECT_EQ(window.Position, MVector2DT<int>(70, 60));
        EXPECT_EQ(window.Size, MVector2DT<int>(300, 200));
        EXPECT_FALSE(window.WindowFlags.StateRestored);
    }
}

TEST(MControlStateTest, AFailedWriteLeavesThePreviousStateFileWhole)
{
    MScratchFolder scratch;
    StateGUI gui;
    MControl& window = gui.Window("Main", MVector2DT<int>(300, 200), MVector2DT<int>(70, 60));
    ASSERT_FALSE(window.SaveState());
    const std::string before = MScratchFolder::Read(StatePath(scratch, "Main"));

    // A file-size limit makes the write fail as a full disk does, for root too.
    window.Position = MVector2DT<int>(300, 300);
    {
        struct rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default this signal ends the process when a write exceeds the limit. Ignoring it lets
        // the write return an error, which SaveState can then report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards.
        small.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &small);
        // A non-fatal check is used because the limit and the signal handler must be restored
        // below even if it fails; later tests write files too.
        EXPECT_TRUE(window.SaveState()) << "the failure is reported";
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    const std::filesystem::path state(StatePath(scratch, "Main"));
    EXPECT_EQ(TemporariesIn(state.parent_path().string(), state.filename().string()).size(), 0u) << "the temporary goes with the failure";
    EXPECT_EQ(MScratchFolder::Read(StatePath(scratch, "Main")), before);
    // Neither this position nor the 300,300 of the failed save is expected afterwards, so 70,60
    // can only come from the first save.
    window.Position = MVector2DT<int>(0, 0);
    EXPECT_FALSE(window.LoadState());
    EXPECT_EQ(window.Position, MVector2DT<int>(70, 60)) << "the old state still loads";
}

TEST(MControlStateTest, AnIDCannotLeadTheStateFileOutOfTheDataFolder)
{
    MScratchFolder scratch;
    StateGUI gui;
    MControl& window = gui.Window("../../evil", MVector2DT<int>(300, 200));
    // Each slash becomes an underscore while the dots stay, so the ID forms a single file name and
    // no longer climbs out of the folder.
    EXPECT_EQ(MFileSystemRoot::GetNativePath(window.GetStateFileName()), StatePath(scratch, ".._.._evil"));
}

TEST(MControlStateTest, HidingSavesTheStateUnlessOnlyAcceptedStateIsSavedAndTheDialogWasCancelled)
{
    MScratchFolder scratch;
    StateGUI gui;
    MControl& window = gui.Window("Dialog", MVector2DT<int>(300, 200));
    window.WindowFlags.SaveOnlyIfAccepted = true;
    gui.Show(window);
    // The cancelled run has to come first: once the accepted run has written the file, its absence
    // could not be tested any more.
    window.EndModal(MModalValue::Cancel);
    EXPECT_FALSE(std::filesystem::exists(StatePath(scratch, "Dialog")));
    gui.Show(window);
    window.EndModal(MModalValue::Ok);
    EXPECT_TRUE(std::filesystem::exists(StatePath(scratch, "Dialog")));
}

TEST(MControlStateTest, TheFirstInitialisationReadsTheFileOnceAndARestoredPlaceIsNotCentred)
{
    MScratchFolder scratch;
    {
        StateGUI gui;
        MControl& window = gui.Window("Main", MVector2DT<int>(300, 200), MVector2DT<int>(33, 44));
        window.SaveState();
    }
    StateGUI gui;
    MControl& window = gui.Window("Main", MVector2DT<int>(300, 200), MVector2DT<int>(0, 0));
    // Centring would put a 300 x 200 window near 490,412 on this screen, well away from the saved
    // 33,44. Both wishes apply at once, and the restored place must win.
    window.WindowFlags.MoveToScreenCenter = true;
    gui.Show(window);
    EXPECT_TRUE(window.WindowFlags.StateLoaded);
    EXPECT_EQ(window.Position, MVector2DT<int>(33, 44)) << "restored, not centred";
}

//==============================================================================
// The state of sub-controls

TEST(MControlStateTest, SubControlsSaveUnderTheirIDsAndMissingOnesGetTheirDefaults)
{
    // Declared before the GUI and so destroyed after it, because the controls keep a reference to
    // the log.
    std::vector<std::string> log;
    StateGUI gui;
    MControl& window = gui.Window("Main", MVector2DT<int>(300, 200));
    auto* panel = new DefaultLog(window, "panel", log);
    panel->Flags.Collapsable = true;
    panel->Collapsed.Set(1);
    auto* quiet = new DefaultLog(window, "quiet", log);
    // This switch excludes the control in both directions: it writes no element, ignores one that
    // exists, and is not reset to its default either.
    quiet->WindowFlags.EnableSaveState = false;
    new DefaultLog(window, "", log);
    new DefaultLog(window, "plain", log);
    // The button's state is not an element of its own but an attribute of the window's element,
    // named after the button.
    window.AddUserCaptionButton(new MCaptionButton("Pin", true, MTypeStorage<char, char>(1)));

    MXmlItem state("ControlState");
    // This overload returns true when it has written something, the opposite sense of the overload
    // that saves to the file.
    EXPECT_TRUE(window.SaveState(state));
    ASSERT_NE(state.GetExistingSubItem("panel"), nullptr);
    EXPECT_EQ(state.GetExistingSubItem("panel")->GetAttribute("collapsed", "").GetSTDString(), "1");
    EXPECT_EQ(state.GetExistingSubItem("quiet"), nullptr) << "a control that saves no state";
    EXPECT_EQ(state.GetExistingSubItem("plain"), nullptr) << "a control that wrote nothing";
    EXPECT_EQ(state.GetChildCount(), 1) << "a control without ID gets no element";
    EXPECT_EQ(state.GetAttribute("Pin", "").GetSTDString(), "1") << "a switchable caption button";

    // GetSubItem creates the missing element, whereas GetExistingSubItem would return null here.
    // It plants a state for a control that is supposed to ignore it.
    state.GetSubItem("quiet")->SetAttribute("collapsed", MVariant(static_cast<std::int8_t>(1)));
    state.GetExistingSubItem("panel")->SetAttribute("collapsed", MVariant(static_cast<std::int8_t>(0)));
    window.LoadState(state);
    EXPECT_EQ(panel->Collapsed.Get(), 0);
    // The panel is restored from its element, so it is not reset. Only "plain" has an ID and no
    // element, and therefore falls back to its default.
    EXPECT_EQ(log, std::vector<std::string>{"default plain"}) << "the element of quiet is ignored";
}

//==============================================================================
// Presets

TEST(MControlStateTest, APresetNeverMovesResizesOrCollapsesTheWindow)
{
    StateGUI gui;
    MControl& window = gui.Window("Main", MVector2DT<int>(300, 200));
    window.Flags.Collapsable = true;
    // Turned off to show that saving a preset includes the sub-controls regardless and then puts
    // the flag back.
    window.WindowFlags.SaveSubControlState = false;
    MControl& panel = MTestGUI::Place(window, "panel", {0, 0, 99, 99});
    panel.Flags.Collapsable = true;
    panel.Collapsed.Set(1);
    gui.Show(window);
    // Read after showing, since showing may move the window; the comparison below needs the place
    // it really had.
    const MVector2DT<int> placed = window.Position;

    MXmlItem preset("Preset");
    EXPECT_TRUE(window.SavePreset(preset, 0, window, true, "name"));
    MXmlItem* state = preset.GetExistingSubItem("state");
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->GetExistingSubItem("panel"), nullptr) << "sub-controls are saved for the preset";
    EXPECT_FALSE(window.WindowFlags.SaveSubControlState) << "the flag comes back";

    // These values are planted by hand, so the test shows that loading ignores them even when a
    // preset contains them.
    state->SetAttribute("WindowPos", MVariant("500,500"));
    state->SetAttribute("WindowSize", MVariant("600,400"));
    state->SetAttribute("collapsed", MVariant(static_cast<std::int8_t>(1)));
    state->GetExistingSubItem("panel")->SetAttribute("collapsed", MVariant(static_cast<std::int8_t>(0)));
    window.LoadPreset(preset, nullptr);
    EXPECT_EQ(window.Position, placed);
    EXPECT_EQ(window.Size, MVector2DT<int>(300, 200));
    EXPECT_EQ(window.Collapsed.Get(), 0) << "the preset does not collapse the window";
    EXPECT_EQ(panel.Collapsed.Get(), 0) << "but restores its controls";
    // Loading must leave these switches on, otherwise later ordinary saves would omit the window's
    // place and size.
    EXPECT_TRUE(window.WindowFlags.SaveWindowPos && window.WindowFlags.SaveWindowSize);
    EXPECT_TRUE(window.Flags.Initialized);
}

TEST(MControlStateTest, ACollapsedWindowWithoutHeightIsRestoredOntoTheScreen)
{
    // The test style collapses a window to no height at all; below the screen it was placed one
    // row past the bottom edge.
    StateGUI gui;
    MControl& window = gui.Window("Main", MVector2DT<int>(300, 200));
    window.Flags.Collapsable = true;
    MXmlItem state("ControlState");
    state.SetAttribute("WindowPos", MVariant("20,2050"));
    state.SetAttribute("collapsed", MVariant("1"));
    window.LoadState(state);
    ASSERT_TRUE(window.Collapsed.Get());
    ASSERT_EQ(window.GetCurrentSize().Y, 0);
    // With a height of 0 the usual limit of 1024 - 0 = 1024 lies just below the last row, 1023.
    // The window is therefore fitted as if it had at least one row.
    EXPECT_EQ(window.Position, MVector2DT<int>(20, 1023));
}
