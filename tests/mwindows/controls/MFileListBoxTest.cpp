/*
 * Checks a file list against real folders: files are written, the list is pointed at their folder,
 * and its entries are joined into one line of text for comparison. Rename and delete run through
 * the list's own handlers with answers queued beforehand, and their effect is checked on disk, in
 * the list and in the recorded calls. Files outlast a fixture within a test, so a second fixture
 * can read what the first one left. Each test keeps to folder names of its own.
 */
#include "mwindows/controls/MFileListBox.h"

#include "kernel/MFileIterator.h"
#include "kernel/MXmlItem.h"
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
// The file list over folders of a scratch home: order, hidden entries, filters and show names,
// and rename and delete with their refusals (dialogs answered through the test services).
//==============================================================================

namespace
{
using Lib = MScratchFolder;

// HOME is looked up at each call and must be set, because a std::string cannot be built from a
// null pointer.
std::string ListBoxHome(const std::string& tail)
{
    return std::string(std::getenv("HOME")) + "/" + tail;
}

struct ListFixture : MControlFixture
{
    ListFixture(char showDirectories = 1)
    {
            List = &PlaceControl<MFileListBox>(Window, MRectT<int>(0, 0, 199, 199), "files", showDirectories, 0);
    }

    // Adds to the folder without emptying it, so an empty file list just shows what is already
    // there. Each file contains its own name, which lets a test see whether another file has
    // replaced it. The filter goes in as a pointer; callers declare theirs before the fixture, so
    // it outlives the list.
    void Fill(const std::string& folder, const std::vector<std::string>& files, const MFileFilter* filter = nullptr)
    {
            std::filesystem::create_directories(ListBoxHome(folder));
            for (const std::string& file : files)
                Lib::Write(ListBoxHome(folder + "/" + file), file);
            List->SetPath(Lib::Library(ListBoxHome(folder)), filter);
    }

    /** The show names in list order, folders marked with "/". */
    std::string Shown() const
    {
            std::string shown;
            for (int i = 0; i < List->GetCount(); ++i)
            {
                // The cast is unchecked and relies on the entries being MFileListBoxItem objects.
                // ShowName is what the user sees, so an extension hidden by the filter is missing
                // here too.
                const auto* item = static_cast<MFileListBoxItem*>(List->GetItem(i));
                shown += (shown.empty() ? "" : ", ") + item->ShowName.GetSTDString() + (item->IsDirectory ? "/" : "");
            }
            return shown;
    }

    // Looks for the full name, not the shown one: "kick.wav" is found while the list shows "kick".
    // Case does not matter, as "B2.TXT" finds B2.txt.
    void Select(const char* name) { List->SetSelected(MTypeStorage<int, int>(List->FindItem(MStringT<60>(name))), 0); }
    std::vector<std::string> Calls(const char* operation) { return Gui.Services.CallsOf(operation); }

    MFileListBox* List = nullptr;
};

MOnNotifyParams Click()
{
    return MOnNotifyParams();
}
} // namespace

TEST(MFileListBoxTest, FilesComeFirstInNaturalOrder)
{
    {
        ListFixture fixture;
        std::filesystem::create_directories(ListBoxHome("list/a"));
        std::filesystem::create_directories(ListBoxHome("list/.hidden"));
        // The expected order puts "take 2" before "Take 10", since 2 is less than 10 and case
        // plays no part. b10 still stands before B2: there the first digits decide, 1 before 2.
        fixture.Fill("list", {"Take 10.txt", "take 2.txt", "b10.txt", "B2.txt", ".profile"});
        // Folders whose names begin with "." are left out; the files of the folder are all shown.
        EXPECT_EQ(fixture.Shown(), ".profile, b10.txt, B2.txt, take 2.txt, Take 10.txt, a/");
        fixture.Select("a");
        EXPECT_EQ(fixture.List->GetSelectedFilePath().GetSTDString(), "") << "a folder entry names no file";
        fixture.Select("B2.TXT");
        EXPECT_EQ(fixture.List->GetSelectedFilePath().GetSTDString(), ListBoxHome("list/B2.txt"));
    }
    // Writes nothing and reads the folder the first fixture left. The text filter drops .profile,
    // and the 0 drops the folder a.
    ListFixture filesOnly(0);
    filesOnly.Fill("list", {}, &MFileFilter::Text);
    EXPECT_EQ(filesOnly.Shown(), "b10.txt, B2.txt, take 2.txt, Take 10.txt");
}

TEST(MFileListBoxTest, OneExtensionIsHiddenAndAddedBack)
{
    const MFileFilter wav("Sounds", "wav");
    MOnNotifyParams params = Click();
    {
        ListFixture fixture(0);
        fixture.Fill("samples", {"kick.wav", "hat.WAV", "notes.txt"}, &wav);
        EXPECT_EQ(fixture.Shown(), "hat, kick");
        fixture.Show();
        // Used in order, one per rename: " snare " is trimmed and completed to snare.wav, while
        // "clap.Wav" is taken as typed.
        fixture.Gui.Services.TextAnswers = {std::string(" snare "), std::string("clap.Wav")};
        fixture.Select("kick.wav");
        fixture.List->OnFileRename(params);
        EXPECT_EQ(fixture.Calls("AskText").back(), "AskText files \"Rename file \"kick\" to\" \"kick\"");
        EXPECT_TRUE(std::filesystem::exists(ListBoxHome("samples/snare.wav")));
        EXPECT_EQ(fixture.Shown(), "hat, snare");
        // The second rename selects nothing first, so it depends on this entry being current.
        ASSERT_NE(fixture.List->GetCurrentFile(), nullptr);
        EXPECT_EQ(fixture.List->GetCurrentFile()->Name.GetSTDString(), "snare.wav") << "the renamed entry stays current";
        // A name that already ends with the extension gets no second one.
        fixture.List->OnFileRename(params);
        EXPECT_TRUE(std::filesystem::exists(ListBoxHome("samples/clap.Wav")));
        EXPECT_FALSE(std::filesystem::exists(ListBoxHome("samples/clap.Wav.wav")));
    }
    // Two groups (or two extensions): names keep their extensions and nothing is added.
    MFileFilter two;
    two.Add("Sounds", "wav");
    two.Add("Texts", "txt");
    ListFixture both(0);
    // Shows what the block above left behind: kick.wav has become clap.Wav by now.
    both.Fill("samples", {}, &two);
    EXPECT_EQ(both.Shown(), "clap.Wav, hat.WAV, notes.txt");
    both.Gui.Services.TextAnswers = {std::string("memo")};
    both.Select("notes.txt");
    both.List->OnFileRename(params);
    EXPECT_TRUE(std::filesystem::exists(ListBoxHome("samples/memo")));
    // Audio is one group but has more than one extension, so there is no single one to hide or
    // add; a null filter gives the same empty text.
    EXPECT_EQ(MFileListBox::GetSingleExtension(&MFileFilter::Audio).GetSTDString(), "");
    EXPECT_EQ(MFileListBox::GetSingleExtension(nullptr).GetSTDString(), "");
}

TEST(MFileListBoxTest, DeleteAsksAndRemovesTheFile)
{
    ListFixture fixture;
    std::filesystem::create_directories(ListBoxHome("del/folder"));
    fixture.Fill("del", {"<b>x&y.txt", "keep.txt"});
    fixture.Show();
    fixture.Select("<b>x&y.txt");
    fixture.Gui.Services.YesNoAnswers = {false, true};
    // The key leads to the same question as OnFileDelete and reports itself handled even after a
    // No. The entry stays selected, so the next delete needs no new Select.
    EXPECT_TRUE(fixture.List->OnDeleteKey());
    EXPECT_TRUE(std::filesystem::exists(ListBoxHome("del/<b>x&y.txt"))) << "No keeps it";
    fixture.List->OnFileDelete();
    EXPECT_FALSE(std::filesystem::exists(ListBoxHome("del/<b>x&y.txt")));
    EXPECT_EQ(fixture.Shown(), "keep.txt, folder/");
    const std::string question = "AskYesNo files \"Are you sure you want to delete the file?<p><p singleline=1><cred>&lt;b&gt;x&amp;y.txt</cred>\" 0";
    EXPECT_EQ(fixture.Calls("AskYesNo"), (std::vector<std::string>{question, question}));

    // A file gone meanwhile: the error is shown and the list stays usable.
    fixture.Select("keep.txt");
    // Removed behind the list's back: the entry is still there and selected, so the failure comes
    // up in the delete itself, as an error with the full path.
    std::filesystem::remove(ListBoxHome("del/keep.txt"));
    fixture.List->OnFileDelete();
    EXPECT_EQ(fixture.Calls("ShowError"), (std::vector<std::string>{"ShowError files \"There is no file \"" + ListBoxHome("del/keep.txt") + "\".\""}));
}

TEST(MFileListBoxTest, WithoutACurrentFileRenameAndDeleteAreRefused)
{
    ListFixture fixture;
    // The inner folder lets the later check show that the folder kept its content as well.
    std::filesystem::create_directories(ListBoxHome("refuse/folder/inner"));
    fixture.Fill("refuse", {});
    fixture.Show();
    MOnNotifyParams params = Click();
    // The folder entry is current: nothing is asked, nothing happens to the folder.
    fixture.Select("folder");
    EXPECT_TRUE(fixture.List->OnDeleteKey()) << "the key is taken in any case";
    fixture.List->OnFileRename(params);
    EXPECT_TRUE(fixture.Calls("AskYesNo").empty());
    EXPECT_TRUE(fixture.Calls("AskText").empty());
    EXPECT_TRUE(std::filesystem::exists(ListBoxHome("refuse/folder/inner")));
    // An empty list has no current entry at all.
    fixture.Fill("nothing", {});
    fixture.List->OnFileDelete();
    EXPECT_TRUE(fixture.Calls("AskYesNo").empty());
}

TEST(MFileListBoxTest, TypedNamesThatLeaveTheFolderAreRefused)
{
    ListFixture fixture(0);
    fixture.Fill("names", {"a.txt", "b.txt"});
    fixture.Show();
    MOnNotifyParams params = Click();
    fixture.Gui.Services.TextAnswers = {std::string("x/y.txt"), std::string(".."), std::string("b.txt")};
    for (int i = 0; i < 3; ++i)
    {
            // Selected anew on each round, so that every refused name is tried on a.txt.
            fixture.Select("a.txt");
            fixture.List->OnFileRename(params);
    }
    EXPECT_TRUE(std::filesystem::exists(ListBoxHome("names/a.txt")));
    // Had a.txt been moved over it, the content would read "a.txt".
    EXPECT_EQ(Lib::Read(ListBoxHome("names/b.txt")), "b.txt") << "an existing file is never replaced";
    ASSERT_EQ(fixture.Calls("ShowError").size(), 3u);
    EXPECT_EQ(fixture.Calls("ShowError")[1],
              "ShowError files \"The name \"..\" cannot be used: a name may not contain \"/\" and may not be \".\" or \"..\".\"");
    EXPECT_EQ(fixture.Shown(), "a.txt, b.txt");
}

TEST(MFileListBoxTest, TheDefinitionListsFilesWithIcons)
{
    ListFixture fixture;
    // Gives just an id and a row count, so the values checked below are what a list gets when its
    // definition does not mention them.
    auto element = ValueTestSupport::ParseElement("<definition><filelistbox id=\"files\" minvisiblerows=\"3\"/></definition>");
    MControlXmlLoader::CreateChildren(fixture.Window, *element, 0);
    // The fixture has already placed a list in this window, so the loaded one is found as the last
    // child. The cast gives null for another type, which the assert catches.
    auto* list = dynamic_cast<MFileListBox*>(fixture.Window.SubControls[fixture.Window.SubControls.Count - 1]);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->ShowDirectories);
    EXPECT_TRUE(list->ShowIcons);
    EXPECT_EQ(list->FixedItemHeight, 18);
    EXPECT_TRUE(list->HasSwitch(MListBox::ComputeColumnCount));
}
