// The file and folder dialogs end to end on a real X server (Xvfb, no window manager): real SDL
// windows in the built-in Charcoal package, painted in software unless a test names its drawer,
// xdotool's pointer and keys as the user's hand, folders of a scratch home. A file dialog ends
// with the file double-clicked in its list; a folder field's Browse button opens the folder
// dialog, where Down and Return open a folder, Down selects its sub-folder and Ok chooses it, and
// the field shows the folder. The file dialog's filter menu and the folder tree's favourites menu
// choose by their keys and by their pointer, under both drawers at factors 1 and 2, and the
// favourites menu opens on the first click after a click on the desktop closed it and another
// program took a click and keys, all before the program read any of it. Drives' and Favourites'
// menus open on the first click after another program had the focus and a key, round after
// round at a hand's pace, under both drawers, with and without a window manager. The hand acts
// from a timer of the GUI thread, so also inside a dialog's modal loop; each step waits for the
// window or the state it needs, with a deadline; none sleeps for a fixed time.

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDirectoryDialog.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/controls/MFileSelector.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../../common/MBackgroundXdotool.h"
#include "../../common/MFocusWindowManager.h"
#include "../../common/MOtherXClient.h"
#include "../core/MInteractionTestSupport.h"
#include "../styles/StylePackageSupport.h"
#include "../support/MSDLTestFixture.h"
#include "../support/MXvfbHand.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
void BrowsingXdotool(const std::string& arguments)
{
    RunCommand("xdotool " + arguments + " 2>&1");
}

std::string Home(const std::string& tail)
{
    return std::string(std::getenv("HOME")) + "/" + tail;
}

/** The screen point in the middle of a rectangle of a control (control coordinates). */
MVector2DT<int> OnScreen(MControl& control, MRectT<int> rect)
{
    return control.Window->Position + control.WindowPosition +
           MVector2DT<int>((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
}

MVector2DT<int> BrowsingMiddle(MControl& control)
{
    const MVector2DT<int> size = control.GetCurrentSize();
    return OnScreen(control, MRectT<int>(0, 0, size.X - 1, size.Y - 1));
}

void ClickAt(MVector2DT<int> point, const char* clicks = "click 1")
{
    XdotoolWithPointerAt(point.X, point.Y, clicks);
}

/** A point of the other program's window, just inside its top left corner. */
MVector2DT<int> PointOn(const MOtherXClient& other)
{
    const std::string info = RunCommand("xwininfo -id " + other.Id);
    return MVector2DT<int>(NumberAfter(info, "Absolute upper-left X:") + 6, NumberAfter(info, "Absolute upper-left Y:") + 6);
}

/** The first control of the class in the subtree (depth first). */
template <class T>
T* FindControl(MControl& root)
{
    if (auto* found = dynamic_cast<T*>(&root))
        return found;
    for (MControl* child : root.SubControls)
        if (T* found = FindControl<T>(*child))
            return found;
    return nullptr;
}

/** The button of the window that ends it with the modal value. */
MButton* FindModalButton(MControl& root, MModalValue::Enum value)
{
    if (auto* button = dynamic_cast<MButton*>(&root); button != nullptr && button->ModalValue == value)
        return button;
    for (MControl* child : root.SubControls)
        if (MButton* found = FindModalButton(*child, value))
            return found;
    return nullptr;
}

class MFileBrowsingXvfbTest : public MSDLTestFixture
{
protected:
    // Software painting unless a test asks otherwise: the same picture on every machine.
    explicit MFileBrowsingXvfbTest(const MSDLDrawing& drawing = MSDLDrawing{0, nullptr}) : Drawing(drawing) {}

    void SetUp() override
    {
        MSDLTestFixture::SetUp();
        if (IsSkipped())
            return;
        for (const char* folder : {"data/Kits/808", "data/Loops"})
            std::filesystem::create_directories(Home(folder));
        for (const char* file : {"data/Kits/kick.wav", "data/Kits/snare.wav", "data/Kits/hat.wav"})
            MScratchFolder::Write(Home(file), "");
        stylepackage::InitializeBuiltIn(Charcoal, Module, "1");
        Module.CurrentStyle = &Charcoal;
        Main = new MWindow(*Module.GetRootControl(), "Main");
        Main->Flags.AutoSize = false;
        Main->WindowFlags.AutoSaveState = false;
        Main->Size = MVector2DT<int>(320, 120);
        Main->MakeWindow(nullptr, "Kestowe files", false, MVector2DT<int>(0, 0), Main->Size, false, false);
        Main->Style = &Charcoal;
    }

    void ShowMain()
    {
        Main->Show();
        System().FlushMessages(*Main);
        const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe files$'");
        ASSERT_FALSE(found.empty()) << "the main window appears";
    }

    MSDLDrawingScope Drawing;
    MTexturedStyle Charcoal;
    MControl* Main = nullptr;
};

/** The dialogs' popup menus under the software and the OpenGL drawer at factors 1 and 2. */
class MFileBrowsingMenuXvfbTest : public MFileBrowsingXvfbTest, public ::testing::WithParamInterface<MSDLDrawing>
{
protected:
    MFileBrowsingMenuXvfbTest() : MFileBrowsingXvfbTest(GetParam()) {}
};
} // namespace

TEST_F(MFileBrowsingXvfbTest, TheFileDialogEndsWithTheFileDoubleClicked)
{
    ShowMain();
    MFileDialog dialog(*Main, "XvfbOpen", 0, "Open a sound", MFileFilter::Audio, MScratchFolder::Library(Home("data")),
                       MSet<short>(0x3E));
    dialog.WindowFlags.AutoSaveState = false;
    dialog.SetSubPath(MStringT<60>("Kits"), 1);
    MFileListBox& list = *dialog.Selector->List;
    MXvfbHand hand("Open a sound", {{nullptr, [&list](MControl&) {
                                    const int row = list.FindItem(MStringT<60>("snare.wav"));
                                    ClickAt(OnScreen(list, list.GetItemRect(row)), "click --repeat 2 --delay 80 1");
                                }}});
    EXPECT_EQ(dialog.DoModal(), MModalValue::Ok);
    EXPECT_EQ(hand.Done, 1u);
    EXPECT_FALSE(hand.TimedOut) << "the double click reached the list";
    EXPECT_EQ(dialog.GetFilePath().GetSTDString(), Home("data/Kits/snare.wav"));
}

TEST_F(MFileBrowsingXvfbTest, AFolderFieldChoosesAFolderThroughItsDialog)
{
    auto& field = PlaceControl<MDirectoryEdit>(*Main, MRectT<int>(10, 10, 309, 39), "target", MScratchFolder::Library(Home("data")));
    ShowMain();
    const auto tree = [](MControl& window) { return FindControl<MDirectoryTreeControl>(window); };
    const auto selected = [tree](MControl& window) {
        MDirectoryTreeControl* found = tree(window);
        return found != nullptr && found->Selected != nullptr ? found->GetPath(found->Selected).GetSTDString() : std::string();
    };
    const auto keys = [](const char* names) { return [names](MControl&) { BrowsingXdotool(std::string("key --delay 40 ") + names); }; };
    MXvfbHand hand("Select path",
              {// The tree has the keyboard: Down to the first folder, Return opens it.
               {[tree](MControl& window) { return tree(window) != nullptr; }, keys("Down Return")},
               // Down to its first sub-folder once it is shown.
               {[selected, tree](MControl& window) {
                    return selected(window) == Home("data/Kits") && tree(window)->Selected->IsOpen();
                },
                keys("Down")},
               {[selected](MControl& window) { return selected(window) == Home("data/Kits/808"); },
                [](MControl& window) { ClickAt(BrowsingMiddle(*FindModalButton(window, MModalValue::Ok))); }}});
    ClickAt(BrowsingMiddle(*field.SelectButton));
    ASSERT_TRUE(PumpUntil([&] { return field.Edit->GetText().GetSTDString() == "Kits/808" || hand.TimedOut; }));
    EXPECT_EQ(hand.Done, 3u);
    EXPECT_FALSE(hand.TimedOut);
    EXPECT_EQ(field.Edit->GetText().GetSTDString(), "Kits/808");
    EXPECT_EQ(field.GetFolder().GetSTDString(), Home("data/Kits/808"));
}

TEST_F(MFileBrowsingXvfbTest, AFolderDialogOverTheWholeFileSystemClosedWithEscapeMakesNoFolder)
{
    // As the installer's offline folder field: the dialog lists the file system's root, with the
    // user's folders among its entries and buttons.
    auto& field = PlaceControl<MDirectoryEdit>(*Main, MRectT<int>(10, 10, 309, 39), "whole", MStringT<60>("/"));
    ShowMain();
    const auto open = [] {
        for (int i = 0; i < MWindows::Instance->Windows.Count; ++i)
            if (MWindows::Instance->Windows[i]->CaptionText.GetSTDString() == "Select path")
                return true;
        return false;
    };
    MXvfbHand hand("Select path", {{[](MControl& window) { return FindControl<MDirectoryTreeControl>(window) != nullptr; },
                                       [](MControl&) { BrowsingXdotool("key Escape"); }}});
    ClickAt(BrowsingMiddle(*field.SelectButton));
    ASSERT_TRUE(PumpUntil([&] { return (hand.Done == 1 && !open()) || hand.TimedOut; }));
    EXPECT_FALSE(hand.TimedOut) << "Esc closed the dialog";
    EXPECT_TRUE(field.Edit->GetText().IsEmpty());
    for (const char* folder : {"Desktop", "Documents", "Downloads"})
        EXPECT_FALSE(std::filesystem::exists(Home(folder))) << folder;
}

TEST_P(MFileBrowsingMenuXvfbTest, TheFileDialogsFilterMenuShowsTheGroupChosenByTheKeysAndByThePointer)
{
    MScratchFolder::Write(Home("data/Kits/notes.txt"), "");
    MFileFilter two;
    two.Add("Audio files", "wav;aif");
    two.Add("Texts", "txt");
    ShowMain();
    MFileDialog dialog(*Main, "XvfbFilter", 0, "Open a file", two, MScratchFolder::Library(Home("data")), MSet<short>(0x3E));
    dialog.WindowFlags.AutoSaveState = false;
    dialog.SetSubPath(MStringT<60>("Kits"), 1);
    // The filter menu's effect: the group on the button and the files of the group in the list.
    const auto shows = [&dialog](const char* group, const char* file, const char* hidden) {
        MFileListBox& list = *dialog.Selector->List;
        return dialog.FilterButton->GetContentRef().GetText().GetSTDString() == group &&
               list.FindItem(MStringT<60>(file)) >= 0 && list.FindItem(MStringT<60>(hidden)) < 0;
    };
    const auto clickFilter = [&dialog](MControl&) { ClickAt(BrowsingMiddle(*dialog.FilterButton)); };
    MXvfbHand hand("Open a file",
                   {{[&](MControl&) { return shows("Audio files (aif;wav)", "kick.wav", "notes.txt"); }, clickFilter},
                    KeyInPopupMenu("Home", -1),
                    KeyInPopupMenu("Down", 0),
                    KeyInPopupMenu("Return", 1),
                    {[&](MControl& window) { return PopupMenuClosed(window) && shows("Texts (txt)", "notes.txt", "kick.wav"); },
                     clickFilter},
                    ClickInPopupMenu(0),
                    {[&](MControl& window) {
                         return PopupMenuClosed(window) && shows("Audio files (aif;wav)", "kick.wav", "notes.txt");
                     },
                     [&dialog](MControl&) { ClickAt(BrowsingMiddle(*dialog.CancelButton)); }}});
    EXPECT_EQ(dialog.DoModal(), MModalValue::Cancel);
    EXPECT_EQ(hand.Done, 7u) << "Return and the click each chose a group";
    EXPECT_FALSE(hand.TimedOut);
}

TEST_P(MFileBrowsingMenuXvfbTest, TheFolderTreesFavouritesMenuGoesToTheFolderChosenByTheKeysAndByThePointer)
{
    MScratchFolder::Write(MDirectoryTreeControl::GetFavouritesFile().GetSTDString(),
                          "<FavouritePaths><Path>" + Home("data/Kits") + "</Path><Path>" + Home("data/Loops") +
                              "</Path></FavouritePaths>");
    // As the installer's offline folder field: a tree over the whole file system has the Favourites button.
    auto& field = PlaceControl<MDirectoryEdit>(*Main, MRectT<int>(10, 10, 309, 39), "whole", MStringT<60>("/"));
    ShowMain();
    const auto selected = [](MControl& window) {
        MDirectoryTreeControl* tree = FindControl<MDirectoryTreeControl>(window);
        return tree != nullptr && tree->Selected != nullptr ? tree->GetPath(tree->Selected).GetSTDString() : std::string();
    };
    const auto clickFavourites = [](MControl& window) { ClickAt(BrowsingMiddle(*FindControlByID(window, "Favourites"))); };
    MXvfbHand hand("Select path",
                   {{[](MControl& window) { return FindControlByID(window, "Favourites") != nullptr; }, clickFavourites},
                    // The favourites sorted, a separator, then the commands.
                    KeyInPopupMenu("Home", -1),
                    KeyInPopupMenu("Down", 0),
                    KeyInPopupMenu("Return", 1),
                    {[&](MControl& window) { return PopupMenuClosed(window) && selected(window) == Home("data/Loops"); },
                     clickFavourites},
                    ClickInPopupMenu(0),
                    {[&](MControl& window) { return PopupMenuClosed(window) && selected(window) == Home("data/Kits"); },
                     [](MControl& window) { ClickAt(BrowsingMiddle(*FindModalButton(window, MModalValue::Ok))); }}});
    ClickAt(BrowsingMiddle(*field.SelectButton));
    ASSERT_TRUE(PumpUntil([&] { return !field.Edit->GetText().IsEmpty() || hand.TimedOut; }));
    EXPECT_EQ(hand.Done, 7u) << "Return and the click each went to a favourite";
    EXPECT_FALSE(hand.TimedOut);
    EXPECT_EQ(field.GetFolder().GetSTDString(), Home("data/Kits"));
}

TEST_P(MFileBrowsingMenuXvfbTest, AfterAMenuClosedByADesktopClickAndAnotherProgramsClickAndKeysTheFirstClickOnAButtonOpensItsMenu)
{
    // Round after round, with Favourites' menu open: a click on the desktop beside the dialog,
    // another program taking the focus, a click and keys there, and a click on Favourites, all in
    // one go, so that the program reads them together (the hand acts from the program's own loop).
    // The click on the desktop closes the menu, and the click on Favourites opens it again.
    const MOtherXClient other("Kestowe other program", 20, 900);
    ASSERT_FALSE(other.Id.empty()) << "xmessage shows its window";
    const MVector2DT<int> onOther = PointOn(other);
    auto& field = PlaceControl<MDirectoryEdit>(*Main, MRectT<int>(10, 10, 309, 39), "whole", MStringT<60>("/"));
    ShowMain();
    const auto clickFavourites = [](MControl& window) { ClickAt(BrowsingMiddle(*FindControlByID(window, "Favourites"))); };
    constexpr int Rounds = 4;
    int opened = 0;
    std::vector<MXvfbHand::Step> steps{{[](MControl& window) { return FindControlByID(window, "Favourites") != nullptr; }, clickFavourites}};
    for (int round = 0; round < Rounds; ++round)
    {
        steps.push_back({[](MControl& window) { return ActivePopupMenu(window) != nullptr; },
                         [&opened, &other, onOther](MControl& window) {
                             ++opened;
                             const MVector2DT<int> size = window.GetCurrentSize();
                             const MVector2DT<int> desktop(std::min(window.Position.X + size.X + 40, 1270), 10);
                             const MVector2DT<int> favourites = BrowsingMiddle(*FindControlByID(window, "Favourites"));
                             BrowsingXdotool("mousemove " + std::to_string(desktop.X) + " " + std::to_string(desktop.Y) +
                                             " click 1 windowfocus " + other.Id + " mousemove " + std::to_string(onOther.X) + " " +
                                             std::to_string(onOther.Y) + " click 1 key a b c mousemove " +
                                             std::to_string(favourites.X) + " " + std::to_string(favourites.Y) + " click 1");
                         }});
    }
    steps.push_back({[](MControl& window) { return ActivePopupMenu(window) != nullptr; },
                     [&opened](MControl&) {
                         ++opened;
                         BrowsingXdotool("key Escape");
                     }});
    steps.push_back({[](MControl& window) { return PopupMenuClosed(window); },
                     [](MControl& window) { ClickAt(BrowsingMiddle(*FindModalButton(window, MModalValue::Cancel))); }});
    MXvfbHand hand("Select path", std::move(steps));
    ClickAt(BrowsingMiddle(*field.SelectButton));
    ASSERT_TRUE(PumpUntil([&] { return hand.Done == Rounds + 3 || hand.TimedOut; }));
    EXPECT_FALSE(hand.TimedOut) << "after " << opened << " openings of the menu, a click on Favourites was lost";
    EXPECT_EQ(opened, Rounds + 1);
}

INSTANTIATE_TEST_SUITE_P(Drawers, MFileBrowsingMenuXvfbTest, AllSDLDrawings(), SDLDrawingName);

namespace
{
/** A drawer at factor 1, with or without a click-to-focus window manager on the display. */
struct MFirstClickSetting
{
    MSDLDrawing Drawing;
    bool Managed;
};

std::string FirstClickSettingName(const ::testing::TestParamInfo<MFirstClickSetting>& info)
{
    return std::string(info.param.Drawing.GPU != 0 ? "OpenGL" : "Software") + (info.param.Managed ? "UnderAWindowManager" : "Alone");
}

class MFolderDialogFirstClickXvfbTest : public MFileBrowsingXvfbTest, public ::testing::WithParamInterface<MFirstClickSetting>
{
protected:
    MFolderDialogFirstClickXvfbTest() : MFileBrowsingXvfbTest(GetParam().Drawing) {}
};
} // namespace

TEST_P(MFolderDialogFirstClickXvfbTest, AfterAnotherProgramHadTheFocusAndAKeyTheFirstClickOnDrivesOrFavouritesOpensItsMenu)
{
    // At a hand's pace, round after round, as for the installer's offline folder: with the menu
    // of Drives (even rounds) or of Favourites (odd ones) open, a click on the desktop closes it
    // as the button goes down, before it comes up again; a click on another program's window,
    // that program given the focus and a key typed there; one click on the button. Each step
    // starts once the program has seen the step before (the program reads the display all the
    // while). A click whose menu has not opened five seconds later counts as lost, and the button
    // is clicked again.
    const std::unique_ptr<MFocusWindowManager> manager = StartFocusWindowManager(GetParam().Managed);
    ASSERT_TRUE(!manager || manager->Ready) << "the window manager runs";
    std::filesystem::create_directories(Scratch.Root("Volumes/Sample Disk"));
    MScratchFolder::Write(MDirectoryTreeControl::GetFavouritesFile().GetSTDString(),
                          "<FavouritePaths><Path>" + Home("data/Kits") + "</Path></FavouritePaths>");
    const MOtherXClient other("Kestowe other program", 20, 900);
    ASSERT_FALSE(other.Id.empty()) << "xmessage shows its window";
    const MVector2DT<int> onOther = PointOn(other);
    auto& field = PlaceControl<MDirectoryEdit>(*Main, MRectT<int>(10, 10, 309, 39), "whole", MStringT<60>("/"));
    ShowMain();

    constexpr int Rounds = 100;
    const auto at = [](MVector2DT<int> point) { return "mousemove --sync " + std::to_string(point.X) + " " + std::to_string(point.Y); };
    const auto menuOpen = [](MControl& window) { return ActivePopupMenu(window) != nullptr; };
    MBackgroundXdotool hand;
    int round = 0;
    int lost = 0;
    std::chrono::steady_clock::time_point clicked;
    const auto clickButton = [&](MControl& window) {
        hand.Start(at(BrowsingMiddle(*FindControlByID(window, round % 2 == 0 ? "Drives" : "Favourites"))) + " click --delay 0 1");
        clicked = std::chrono::steady_clock::now();
    };
    // Ready once the hand's last command is done and the condition holds.
    const auto after = [&hand](std::function<bool(MControl&)> ready) {
        return [&hand, ready](MControl& window) { return hand.Finished() && ready(window); };
    };
    // The menu of the round's click opened; a lost click is counted and the button clicked again
    // (the pointer is on it already).
    const auto opened = after([&](MControl& window) {
        if (menuOpen(window))
            return true;
        if (std::chrono::steady_clock::now() - clicked > std::chrono::seconds(5))
        {
            ++lost;
            hand.Start("click --delay 0 1");
            clicked = std::chrono::steady_clock::now();
        }
        return false;
    });
    std::vector<MXvfbHand::Step> steps{{after([](MControl& window) { return FindControlByID(window, "Drives") != nullptr; }), clickButton}};
    for (int r = 0; r < Rounds; ++r)
    {
        steps.push_back({opened, [&](MControl& window) {
                             const MVector2DT<int> size = window.GetCurrentSize();
                             hand.Start(at(MVector2DT<int>(std::min(window.Position.X + size.X + 40, 1270), 10)) + " mousedown 1");
                         }});
        steps.push_back({after([&](MControl& window) { return PopupMenuClosed(window) && System().GetActiveWindow() == nullptr; }),
                         [&](MControl&) {
                             hand.Start("mouseup 1 " + at(onOther) + " click --delay 0 1 windowfocus --sync " + other.Id + " key a");
                         }});
        steps.push_back({after([](MControl&) { return true; }), [&](MControl& window) {
                             ++round;
                             clickButton(window);
                         }});
    }
    steps.push_back({opened, [&](MControl&) { hand.Start("key Escape"); }});
    steps.push_back({after([](MControl& window) { return PopupMenuClosed(window); }),
                     [&](MControl& window) { hand.Start(at(BrowsingMiddle(*FindModalButton(window, MModalValue::Cancel))) + " click --delay 0 1"); }});
    const std::size_t count = steps.size();
    MXvfbHand script("Select path", std::move(steps));
    ClickAt(BrowsingMiddle(*field.SelectButton));
    ASSERT_TRUE(PumpUntil([&] { return script.Done == count || script.TimedOut; }));
    EXPECT_FALSE(script.TimedOut) << "stuck in round " << round;
    EXPECT_EQ(lost, 0) << "first clicks lost in " << round << " rounds";
}

INSTANTIATE_TEST_SUITE_P(Drawers, MFolderDialogFirstClickXvfbTest,
                         ::testing::Values(MFirstClickSetting{{0, "1"}, false}, MFirstClickSetting{{1, "1"}, false},
                                           MFirstClickSetting{{0, "1"}, true}, MFirstClickSetting{{1, "1"}, true}),
                         FirstClickSettingName);
