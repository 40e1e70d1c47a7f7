/*
 * Builds a window with one selector over a few sample folders below HOME, drives it through its
 * own handlers and paths, and reads back the folder, the current list entry and the number of
 * events. SelectorFixture writes the files and owns the window; SelectorEvents is attached once
 * the setup is done, so that it counts what the test itself causes. Moving to a file takes effect
 * at once, but events are queued, so a test runs the queue before it reads a counter.
 */
#include "mwindows/controls/MFileSelector.h"

#include "kernel/MFileIterator.h"
#include "kernel/MRand.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/controls/MSplitter.h"
#include "mwindows/core/MControlXmlLoader.h"

#include "../../common/MScratchFolder.h"
#include "../core/MInteractionTestSupport.h"
#include "../values/ValueTestSupport.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

//==============================================================================
// The file selector over a scratch home: the tree's folder listed through the filter, chosen
// files (double click, Previous, Random, Next, a drop), multiple selection and its saved state.
//==============================================================================

namespace
{
using Lib = MScratchFolder;

// Reads HOME anew on every call, so the paths follow the environment as it is at that moment. HOME
// must be set, since a std::string cannot be built from null. With HOME at "/tmp/a", "music" gives
// "/tmp/a/music".
std::string Home(const std::string& tail)
{
    return std::string(std::getenv("HOME")) + "/" + tail;
}

MStringT<60> Text(const std::string& native)
{
    return MScratchFolder::Library(native);
}

/** Counts the selector's events as their handlers run. */
class SelectorEvents : public MEventTarget
{
public:
    // The selector keeps a pointer to this object in its three events. The tests declare the
    // counter after the fixture, so it is destroyed before the selector is.
    explicit SelectorEvents(MFileSelector& selector)
    {
        selector.OnFileChoice.Add(this, &SelectorEvents::OnChoice);
        selector.OnDirectory.Add(this, &SelectorEvents::OnDirectory);
        selector.OnChange.Add(this, &SelectorEvents::OnChange);
    }
    void OnChoice(MOnNotifyParams&) { ++Choices; }
    void OnDirectory(MOnNotifyParams&) { ++Directories; }
    void OnChange(MOnNotifyParams&) { ++Changes; }

    int Choices = 0;
    int Directories = 0;
    int Changes = 0;
};

struct SelectorFixture : MControlFixture
{
    // The files are written before the selector is made, so a root such as music/Kits has its
    // entries when the control first looks at it.
    explicit SelectorFixture(const std::string& root, const MFileFilter* filter = nullptr, short options = 0x80)
        : MControlFixture(MVector2DT<int>(400, 300))
    {
        // create_directories makes the missing parents and accepts folders that are already there,
        // so one test can build several fixtures in a row.
        for (const char* folder : {"music/Kits/808", "music/Loops"})
            std::filesystem::create_directories(Home(folder));
        for (const char* file : {"music/Kits/kick.wav", "music/Kits/snare.wav", "music/Kits/hat.wav", "music/Kits/notes.txt",
                                 "music/Loops/one.wav"})
            Lib::Write(Home(file), "");
        Selector = &PlaceControl<MFileSelector>(Window, MRectT<int>(0, 0, 399, 299), "selector", Text(root), filter, MSet<short>(options));
    }

    // Gives an empty string when no file is current, so a comparison fails with a readable text
    // instead of following a null pointer.
    std::string Current()
    {
        const MFileListBoxItem* item = Selector->List->GetCurrentFile();
        return item != nullptr ? item->Name.GetSTDString() : std::string();
    }
    // Looks through the direct children of the list, where the buttons live, and gives null for an
    // unknown ID.
    MButton* Button(const char* id)
    {
        for (MControl* child : Selector->List->SubControls)
            if (child->ID.GetSTDString() == id)
                return dynamic_cast<MButton*>(child);
        return nullptr;
    }
    // Calls the handler directly, without a mouse click. Previous and Next share OnNextFile, so
    // the sender is what tells the two directions apart. The queue run delivers the choice event
    // before the caller counts it.
    void Press(const char* id)
    {
        MOnNotifyParams params;
        params.Sender = Button(id);
        if (std::string(id) == "Random")
            Selector->OnRandomFile(params);
        else
            Selector->OnNextFile(params);
        RunQueued();
    }

    MFileSelector* Selector = nullptr;
};
} // namespace

TEST(MFileSelectorTest, TheTreesFolderIsListed)
{
    SelectorFixture fixture(Home("music"), &MFileFilter::Audio);
    fixture.Show();
    MFileSelector& selector = *fixture.Selector;
    EXPECT_FALSE(selector.UnrestrictedRoot);
    EXPECT_NE(selector.Splitter, nullptr);
    EXPECT_EQ(selector.GetFolder().GetSTDString(), Home("music"));
    // music itself holds just the folders Kits and Loops, so this also shows that folders are not
    // entries of the list.
    EXPECT_EQ(selector.List->GetCount(), 0);
    SelectorEvents events(selector);
    selector.Tree->SetSelectedPath(Text(Home("music/Kits")), 1);
    // The tree's event, then the selector's events it queues.
    fixture.RunQueued();
    fixture.RunQueued();
    EXPECT_EQ(selector.List->GetCount(), 3) << "the filter leaves notes.txt out";
    // One folder change has to be reported exactly once, while the number of change events is only
    // bounded from below.
    EXPECT_EQ(events.Directories, 1);
    EXPECT_GE(events.Changes, 1);

    // A file path moves the tree to its folder and selects the file; a folder's path selects no file.
    selector.SetFilePath(Text(Home("music/Loops/one.wav")));
    // No queue run is needed here: tree and list have both moved by the time SetFilePath returns.
    EXPECT_EQ(selector.GetFolder().GetSTDString(), Home("music/Loops"));
    EXPECT_EQ(fixture.Current(), "one.wav");
    selector.SetFilePath(Text(Home("music/Kits")));
    EXPECT_EQ(selector.GetFolder().GetSTDString(), Home("music/Kits"));
    EXPECT_EQ(fixture.Current(), "hat.wav") << "the first entry, no chosen file";

    // A folder that is gone empties and disables the list.
    std::filesystem::remove_all(Home("music/Kits"));
    selector.ReloadFileList(MStringT<60>());
    EXPECT_EQ(selector.List->GetCount(), 0);
    EXPECT_FALSE(selector.List->Flags.Enabled);
}

TEST(MFileSelectorTest, TheRootDecidesWhetherTheWholeFileSystemShows)
{
    const std::pair<std::string, bool> cases[] = {{"/", true}, {"", true}, {"/Users", false}};
    for (const auto& [root, unrestricted] : cases)
    {
        // The flag is read without showing the window, so the root has to be judged during
        // construction. Each case therefore needs a selector of its own.
        SelectorFixture fixture(root);
        EXPECT_EQ(fixture.Selector->UnrestrictedRoot, unrestricted) << root;
    }
}

TEST(MFileSelectorTest, PreviousRandomAndNext)
{
    SelectorFixture fixture(Home("music/Kits"), &MFileFilter::Audio);
    fixture.Show();
    SelectorEvents events(*fixture.Selector);
    // Entries are sorted by name, not by the order in which they were written: hat, kick, snare.
    // Index 2 is therefore snare.wav, the last one.
    fixture.Selector->List->SetSelected(MTypeStorage<int, int>(2), 0);
    fixture.Press("Next");
    EXPECT_EQ(fixture.Current(), "snare.wav") << "the last entry stays";
    // The three presses go from snare to kick, from kick to hat, and then stay at hat. Together
    // with the press of Next at the end of the list they make four choices, although two of them
    // moved nothing.
    fixture.Press("Previous");
    fixture.Press("Previous");
    fixture.Press("Previous");
    EXPECT_EQ(fixture.Current(), "hat.wav") << "the first entry stays";
    EXPECT_EQ(events.Choices, 4) << "each press chooses";
    // A fixed state makes the draw repeatable. Which file it picks is not checked, because a
    // random pick may land on the current one; the event is what counts.
    MRandT<MRandBase, unsigned int>::Global.SetState(1234);
    fixture.Press("Random");
    EXPECT_EQ(events.Choices, 5);

    // With one entry no button does anything.
    std::filesystem::remove(Home("music/Kits/kick.wav"));
    std::filesystem::remove(Home("music/Kits/snare.wav"));
    fixture.Selector->ReloadFileList(MStringT<60>());
    // hat.wav is the one entry left. notes.txt is still in the folder, but the filter keeps it out
    // of the count.
    fixture.Press("Next");
    fixture.Press("Random");
    EXPECT_EQ(events.Choices, 5);
}

TEST(MFileSelectorTest, ADoubleClickOrADropChoosesAFile)
{
    SelectorFixture fixture(Home("music"), &MFileFilter::Audio);
    fixture.Show();
    SelectorEvents events(*fixture.Selector);
    fixture.Selector->SetFilePath(Text(Home("music/Kits/kick.wav")));
    // The click carries no position, so the chosen file has to come from the current entry, which
    // SetFilePath has just set to kick.wav.
    MOnClickParams click;
    fixture.Selector->OnFileDblClickHandler(click);
    fixture.RunQueued();
    EXPECT_EQ(events.Choices, 1);
    // Of several dropped files the first decides.
    MStringList dropped;
    // The two files lie in different folders, so the folder and the current entry both show which
    // of them was used. The whole drop adds one choice, not one per file.
    dropped.Add(Text(Home("music/Loops/one.wav")));
    dropped.Add(Text(Home("music/Kits/snare.wav")));
    EXPECT_TRUE(fixture.Selector->AcceptFiles(dropped));
    fixture.RunQueued();
    EXPECT_EQ(fixture.Selector->GetFolder().GetSTDString(), Home("music/Loops"));
    EXPECT_EQ(fixture.Current(), "one.wav");
    EXPECT_EQ(events.Choices, 2);
    MStringList none;
    EXPECT_FALSE(fixture.Selector->AcceptFiles(none));
}

TEST(MFileSelectorTest, OneExtensionCanTakeTheIconsAway)
{
    // Both selectors get the same folder and options, so the number of extensions in the filter is
    // all that can make the difference.
    MFileFilter two;
    two.Add("Sounds", "wav;aif");
    const MFileFilter wav("Sounds", "wav");
    {
        SelectorFixture fixture(Home("music"), &wav, 0x30);
        EXPECT_FALSE(fixture.Selector->List->ShowIcons);
    }
    SelectorFixture fixture(Home("music"), &two, 0x30);
    EXPECT_TRUE(fixture.Selector->List->ShowIcons);
}

TEST(MFileSelectorTest, MultipleSelectionGivesEverySelectedFile)
{
    SelectorFixture fixture(Home("music/Kits"), &MFileFilter::Audio);
    // The switch is set before the selection, so that the second SetSelected adds to the first
    // instead of replacing it.
    fixture.Selector->List->SetSwitch(MListBox::MultiSelect, true);
    fixture.Show();
    MFileListBox& list = *fixture.Selector->List;
    list.SetSelected(0, 1, 0);
    list.SetSelected(2, 1, 0);
    MStringList paths;
    fixture.Selector->GetFilePathMultiSelect(paths);
    ASSERT_EQ(paths.Count, 2);
    // Entry 1, kick.wav, was not selected and must be missing. The paths are complete and come in
    // list order.
    EXPECT_EQ(paths[0].GetSTDString(), Home("music/Kits/hat.wav"));
    EXPECT_EQ(paths[1].GetSTDString(), Home("music/Kits/snare.wav"));
}

TEST(MFileSelectorTest, TheSavedStateGivesTheFolderThenTheFile)
{
    // Lives outside the inner block, so it outlasts the selector that wrote it. The second
    // selector starts at music, so Kits and snare.wav can only come from this state.
    MXmlItem state(MStringT<60>("state"));
    {
        SelectorFixture fixture(Home("music"), &MFileFilter::Audio);
        fixture.Show();
        fixture.Selector->SetFilePath(Text(Home("music/Kits/snare.wav")));
        EXPECT_TRUE(fixture.Selector->SaveState(state));
    }
    SelectorFixture fixture(Home("music"), &MFileFilter::Audio);
    fixture.Show();
    fixture.Selector->LoadState(state);
    EXPECT_EQ(fixture.Selector->GetFolder().GetSTDString(), Home("music/Kits"));
    EXPECT_EQ(fixture.Current(), "snare.wav");
}

TEST(MFileSelectorTest, TheDefinitionShowsTheFileSystem)
{
    MControlFixture fixture;
    auto element = ValueTestSupport::ParseElement("<definition><fileselector id=\"files\"/></definition>");
    MControlXmlLoader::CreateChildren(fixture.Window, *element, 0);
    // The new control is the last child, whatever the window held before.
    auto* selector = dynamic_cast<MFileSelector*>(fixture.Window.SubControls[fixture.Window.SubControls.Count - 1]);
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->UnrestrictedRoot);
    EXPECT_TRUE(selector->List->ShowIcons);
    EXPECT_EQ(selector->Tree->Root->IconsAndSettings, 1);
}
