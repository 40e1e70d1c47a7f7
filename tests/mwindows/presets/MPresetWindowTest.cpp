/*
 * Drives the preset window through its handlers and checks the result in three places: the shown
 * rows and folders, the manager's records and the presets file on disk. A fixture writes the file,
 * binds a manager to a fake object and opens the window; tests then choose a folder or row,
 * prepare the dialogs' answers and call a handler directly. Answers must be set before the handler
 * runs, because the dialogs return at once from the script and log each call. Files are read back
 * into a fresh tree, so a change that stayed in memory does not pass for a saved one.
 */
#include "mwindows/presets/MPresetWindow.h"

#include "kernel/MException.h"
#include "kernel/MXmlItemTreeAccess.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestControlServices.h"
#include "../support/MTestGUI.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

using namespace PresetTest;

namespace
{
/** Sets the secret features switch for the scope. */
class SecretFeatures
{
public:
    explicit SecretFeatures(bool on) : Saved(MWindows::EnableSecretFeatures) { MWindows::EnableSecretFeatures = on; }
    ~SecretFeatures() { MWindows::EnableSecretFeatures = Saved; }

private:
    bool Saved;
};

/** Answers the rename dialog from a script. */
class Dialogs final : public MTestControlServices
{
public:
    // Text first, information second. Left empty it plays Cancel.
    std::optional<std::pair<std::string, std::string>> Rename;
    bool ShowEditTextAndInfo(MControl&, const MStringT<60>& title, MStringT<60>& text, const MStringT<60>&,
                             MStringT<60>& info) override
    {
        // Logged before the text is overwritten, so a test can see which name the dialog proposed.
        Calls.push_back("ShowEditTextAndInfo \"" + title.GetSTDString() + "\" \"" + text.GetSTDString() + "\"");
        if (!Rename)
            return false;
        text = MStringT<60>(Rename->first.c_str());
        info = MStringT<60>(Rename->second.c_str());
        return true;
    }
};

/** A manager bound to a presets file in a scratch home, with its window open. */
struct WindowFixture
{
    // Members are destroyed in reverse order: the manager goes before the object, services and GUI
    // it works with, and the scratch home goes last. Keep this order when adding members.
    Folders Scratch;
    MTestGUI GUI;
    Dialogs Services;
    FakePresetObject Object;
    MPresetManager Manager;
    MWindow* Owner = nullptr;

    // The file is written before the manager is initialised, and the current preset is set before
    // the window opens, because the first refresh may rename presets and must find the record it
    // has to update.
    explicit WindowFixture(const std::string& file, const char* current = nullptr)
    {
        MScratchFolder::Write(Scratch.User("Demo.presets"), file);
        Manager.Initialize(Object, "Demo", nullptr, MStringT<60>());
        if (current)
            Manager.CurrentPreset.PresetID = MStringT<60>(current);
        Owner = &GUI.MakeWindow("owner", MVector2DT<int>(200, 200));
        GUI.Show(*Owner);
        Open();
    }
    // ShowPresetWindow toggles, so call this only while the window is closed. Actualise refreshes
    // at once, which lets a test read the rows directly afterwards.
    void Open()
    {
        Manager.ShowPresetWindow(*Owner, false);
        Window().Actualise();
    }
    // The manager's pointer is null while the window is closed, so this is valid only between
    // opening and closing.
    MPresetManager::MPresetWindow& Window() { return *Manager.PresetWindow; }

    /** The shown rows' texts joined by "|". */
    std::string Rows()
    {
        std::string rows;
        MPresetManager::PresetListBox& list = *Window().List;
        for (int i = 0; i < list.GetCount(); ++i)
            rows += (i ? "|" : "") + list.GetList()[i]->Content.GetText().GetSTDString();
        return rows;
    }
    /** The names of the folder nodes below node, depth first, as "name(children)". */
    static std::string FolderNames(MPresetManager::MPresetTree& node)
    {
        std::string text;
        for (int i = 0; i < node.Children.Count; ++i)
        {
            text += (i ? "," : "") + node.Children[i]->Name.GetSTDString();
            if (node.Children[i]->Children.Count > 0)
                text += "(" + FolderNames(*node.Children[i]) + ")";
        }
        return text;
    }
    /** Selects the folder node named name below the root (the root for ""). */
    void SelectFolder(const char* name)
    {
        // Searches just the root's direct children. An unknown name leaves the root selected
        // without an error, so a misspelt name in a test shows up only in its later checks.
        MPresetManager::MPresetTree* root = Window().RootFolder;
        MPresetManager::MPresetTree* node = root;
        for (int i = 0; *name && i < root->Children.Count; ++i)
            if (root->Children[i]->Name.GetSTDString() == name)
                node = root->Children[i];
        Window().Tree->SelectQuietly(node);
        Window().Actualise();
    }
    void SelectRow(int row)
    {
        // The row counts from 0 among the rows shown, after filtering and sorting, and is not the
        // position in the file.
        Window().List->SetSelected(MTypeStorage<int, int>(row), 0);
        Window().ActualiseInfo();
    }
    /** The presets file as it is on disk, packed presets unpacked, as compact text. */
    std::string OnDisk()
    {
        // A fresh tree is loaded each time, so the answer holds what was saved and not what the
        // manager has in memory.
        MXmlItem tree;
        tree.Load(Folders::Lib(Scratch.User("Demo.presets")));
        return Outline(tree);
    }
    /** Element names and attributes (a packed preset's outer ones: name, information, favourite mark), without settings. */
    static std::string Outline(MXmlItem& element)
    {
        // Leaves out the "compressed" mark and the "state" child, so a packed and a plain preset
        // give the same outline. Values are not escaped: a name such as "<b>" appears raw, and the
        // result is for comparing, not for parsing.
        std::string text = "<" + element.GetName().GetSTDString();
        for (MAttribute* attribute = element.GetFirstAttribute(); attribute; attribute = attribute->Next)
            if (attribute->GetName().GetString().GetSTDString() != "compressed")
                text += " " + attribute->GetName().GetString().GetSTDString() + "=\"" + attribute->Value.GetString().GetSTDString() + "\"";
        std::string children;
        for (MXmlItem* child = element.GetFirstChild(); child; child = child->GetNext())
            if (child->GetName().GetSTDString() != "state")
                children += Outline(*child);
        return children.empty() ? text + "/>" : text + ">" + children + "</" + element.GetName().GetSTDString() + ">";
    }
    /** The names of the presets file's presets in document order, joined by "|". */
    std::string NamesOnDisk()
    {
        MXmlItem tree;
        tree.Load(Folders::Lib(Scratch.User("Demo.presets")));
        MPointerList<MXmlItem, 0> list;
        tree.GetListOfSubItemsAnyLevel("preset", list);
        std::string names;
        for (int i = 0; i < list.Count; ++i)
            names += (i ? "|" : "") + Attr(*list[i], "name");
        return names;
    }
    // An empty argument for handlers that are called directly.
    MOnNotifyParams Params;
};

// Six presets whose data the tests count on. The folder names are out of order, "lead" occurs in
// two names and one information text, and Ann is written in two ways. Changing an entry changes
// the expected counts of the label, search and author tests.
const char* const Library = R"(<Demopresets>
  <preset name="Root One" info="first"/>
  <Directory Name="beta"><preset name="Bass Lead" info="Author: Ann"/></Directory>
  <Directory Name="Alpha"><preset name="Soft Pad" info="warm bass"/><Directory Name="Deep"><preset name="Lead Émotion" info="Author: ann"/></Directory></Directory>
  <Directory Name="Ärger"><preset name="Noise" info="Author: Bob&#10;more"/></Directory>
  <Directory Name="Randomizer"><preset name="R" info="lead"/></Directory>
</Demopresets>)";

// Takes the text through the XML reader to get UTF-8 decoded. It is placed inside an attribute, so
// it must not hold a bare quote, ampersand or less-than sign.
MStringT<60> Utf8(const char* text)
{
    MXmlItem item;
    auto tree = Parse(std::string("<t v=\"") + text + "\"/>");
    return tree->GetAttribute("v", MStringT<60>());
}

// A multiset, because some keys occur more than once and their number is tested. Caption buttons
// are entered with their owner's ID in front, as in "caption:tree.OpenAll". A child without an ID
// is not entered, but its own children are still visited.
void CollectIDs(MControl& control, std::multiset<std::string>& ids)
{
    for (int i = 0; i < control.UserCaptionButtons.Count; ++i)
        ids.insert("caption:" + control.ID.GetSTDString() + "." + control.UserCaptionButtons[i]->ID.GetSTDString());
    for (int i = 0; i < control.SubControls.Count; ++i)
    {
        MControl& child = *control.SubControls[i];
        if (!child.ID.IsEmpty())
            ids.insert(child.ID.GetSTDString());
        CollectIDs(child, ids);
    }
}
} // namespace

//==============================================================================
// The window's controls

TEST(MPresetWindowTest, TheControlsFollowTheSecretFeaturesAndTheNamedPresets)
{
    // Each case lists only the keys that tell it from the others; the keys common to all four are
    // checked in the loop.
    struct Case
    {
        bool Secret;
        bool Named;
        std::vector<std::string> Present;
        std::vector<std::string> Absent;
    };
    const std::vector<Case> cases = {
        {false, false, {"tree", "listbox", "export", "import", "load", "replace", "caption:listbox.Next"},
         {"importall", "authors", "randomrename", "rename:list", "sort", "Search", "info", "caption:listbox.Favourite"}},
        {true, false, {"importall", "authors"}, {"randomrename", "sort", "Search", "info"}},
        {false, true, {"Search", "Clear", "info", "caption:listbox.Favourite", "caption:listbox.ShowFavourite",
                       "caption:listbox.Sort", "caption:infopanel.Edit"},
         {"importall", "authors", "randomrename", "sort"}},
        {true, true, {"importall", "authors", "randomrename", "sort", "Search", "info"}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.Secret) + " " + std::to_string(c.Named));
        SecretFeatures secret(c.Secret);
        // One preset without a name is enough here to make NamedPresets false.
        WindowFixture fixture(c.Named ? "<D><preset name=\"A\"/></D>" : "<D><preset/></D>");
        EXPECT_EQ(fixture.Window().NamedPresets, c.Named);
        std::multiset<std::string> ids;
        CollectIDs(fixture.Window(), ids);
        for (const char* key : {"caption:Presets_Demo.Backup", "caption:Presets_Demo.Restore",
                                       "caption:tree.AutoOpen", "caption:tree.OpenAll", "caption:tree.CloseAll",
                                       "caption:listbox.RandomPreset", "caption:listbox.Previous"})
            EXPECT_EQ(ids.count(key), 1u) << key;
        EXPECT_EQ(ids.count("OnlinePresetExchange"), 2u) << "the two exchange buttons share their key";
        EXPECT_EQ(ids.count("add"), c.Secret ? 3u : 2u) << "the folder Add, the list Add and the random add";
        // With named presets there is a second rename button; without them just one remains.
        EXPECT_EQ(ids.count("rename"), c.Named ? 2u : 1u);
        for (const std::string& key : c.Present)
            EXPECT_GE(ids.count(key), 1u) << key;
        for (const std::string& key : c.Absent)
            EXPECT_EQ(ids.count(key), 0u) << key;
    }
}

TEST(MPresetWindowTest, AutoOpenStartsOnFromTwentyFoldersAtAnyDepth)
{
    // The two sides of the limit. "Top" counts too and the loop adds one fewer, so 20 means Top
    // and 19 folders inside it; counting only the root's children would give 1.
    for (int folders : {19, 20})
    {
        std::string file = "<D><preset name=\"A\"/><Directory Name=\"Top\">";
        for (int i = 1; i < folders; ++i)
            file += "<Directory Name=\"F" + std::to_string(i) + "\"/>";
        file += "</Directory></D>";
        WindowFixture fixture(file);
        EXPECT_EQ(fixture.Window().AutoOpen != 0, folders >= 20) << folders;
        EXPECT_EQ(fixture.Window().RootFolder->Children[0]->IsOpen(), folders < 20) << "sub-folders of the root start closed";
    }
}

TEST(MPresetWindowTest, ASavedAutoOpenSwitchWinsOverTheFolderCount)
{
    std::string file = "<D><preset name=\"A\"/>";
    for (int i = 0; i < 20; ++i)
        file += "<Directory Name=\"F" + std::to_string(i) + "\"><preset name=\"P" + std::to_string(i) + "\"/></Directory>";
    WindowFixture fixture(file + "</D>");
    ASSERT_EQ(fixture.Window().AutoOpen, 1);
    // Set against what 20 folders would choose, so that the reopened window can show 0 only if the
    // saved value was read.
    fixture.Window().AutoOpen = 0;
    // Closing the window keeps its state in its state file; the next window reads it.
    fixture.Manager.ShowPresetWindow(*fixture.Owner, false);
    ASSERT_EQ(fixture.Manager.PresetWindow, nullptr);
    bool stateFile = false;
    // The whole scratch home is searched, so the test depends on the file's name and not on its
    // folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture.Scratch.Home()))
        stateFile = stateFile || entry.path().filename() == "Window_Presets_Demo.winstate";
    EXPECT_TRUE(stateFile);
    fixture.Open();
    EXPECT_EQ(fixture.Window().AutoOpen, 0) << "the saved switch wins over the 20 folders";
}

//==============================================================================
// The folder tree

TEST(MPresetWindowTest, FoldersSortWithoutCaseAndDiacriticsAndHideTheRandomizer)
{
    // The Ä counts as a plain a and case is ignored, so the order is alpha, arger, beta. Comparing
    // bytes would put the Ä last. The Randomizer folder appears only with the secret features.
    for (bool secret : {false, true})
    {
        SecretFeatures features(secret);
        WindowFixture fixture(Library);
        EXPECT_EQ(WindowFixture::FolderNames(*fixture.Window().RootFolder),
                  secret ? "Alpha(Deep),Ärger,beta,Randomizer" : "Alpha(Deep),Ärger,beta");
    }
}

TEST(MPresetWindowTest, AFolderWithoutANameShowsWithAnEmptyName)
{
    WindowFixture fixture("<D><Directory><preset name=\"A\"/></Directory><Directory Name=\"B\"/></D>");
    // The text before the comma is the empty name, which sorts ahead of B.
    EXPECT_EQ(WindowFixture::FolderNames(*fixture.Window().RootFolder), ",B");
}

TEST(MPresetWindowTest, TheDeleteQuestionShowsAFolderNameLiterally)
{
    // In the file the name is escaped; in memory it is the raw text with tags. The question is
    // itself marked-up text, so the name has to be escaped again there or its tags would format
    // the question.
    WindowFixture fixture("<D><preset name=\"A\"/><Directory Name=\"&lt;b&gt;x&lt;/b&gt;&amp;\"><preset name=\"B\"/></Directory></D>");
    fixture.SelectFolder("<b>x</b>&");
    fixture.Services.YesNoAnswers = {false};
    fixture.Window().OnDeleteDirectory(fixture.Params);
    ASSERT_EQ(fixture.Services.CallsOf("AskYesNo").size(), 1u);
    EXPECT_NE(fixture.Services.CallsOf("AskYesNo")[0].find("<cred>&lt;b&gt;x&lt;/b&gt;&amp;</cred>"), std::string::npos);
    EXPECT_EQ(WindowFixture::FolderNames(*fixture.Window().RootFolder), "<b>x</b>&") << "No keeps the folder";

    fixture.Services.YesNoAnswers = {true};
    fixture.Window().OnDeleteDirectory(fixture.Params);
    EXPECT_EQ(WindowFixture::FolderNames(*fixture.Window().RootFolder), "");
    EXPECT_EQ(fixture.OnDisk(), "<D><preset name=\"A\"/></D>");
    // The deleted folder was selected, so the selection must move to a node that still exists.
    EXPECT_EQ(fixture.Window().Tree->Selected, fixture.Window().RootFolder);
}

TEST(MPresetWindowTest, TheRootFolderIsNeverDeleted)
{
    WindowFixture fixture("<D><preset name=\"A\"/></D>");
    fixture.SelectFolder("");
    fixture.Window().OnDeleteDirectory(fixture.Params);
    // The root is refused before any question is asked, and an error is shown in its place.
    EXPECT_TRUE(fixture.Services.CallsOf("AskYesNo").empty());
    ASSERT_EQ(fixture.Services.CallsOf("ShowError").size(), 1u);
    EXPECT_EQ(fixture.OnDisk(), "<D><preset name=\"A\"/></D>");
}

TEST(MPresetWindowTest, AddedAndRenamedFoldersAreStored)
{
    WindowFixture fixture("<D><preset name=\"A\"/><Directory Name=\"Baker\"/><Directory Name=\"Charlie\"/></D>");
    fixture.SelectFolder("");
    fixture.Services.TextAnswers = {std::string("Able")};
    fixture.Window().OnAddDirectory(fixture.Params);
    EXPECT_EQ(WindowFixture::FolderNames(*fixture.Window().RootFolder), "Baker,Charlie,Able") << "sorted at the next rebuild";
    EXPECT_EQ(fixture.Services.CallsOf("AskText")[0], "AskText Presets_Demo \"Enter the name of the new folder\" \"New folder \"");
    // The new folder is selected after adding, so the rename acts on Able. An empty text is a
    // valid answer and is stored as an empty name; only a missing answer, as used below, cancels.
    fixture.Services.TextAnswers = {std::string("")};
    fixture.Window().OnRenameDirectory(fixture.Params);
    EXPECT_EQ(fixture.OnDisk(),
              "<D><preset name=\"A\"/><Directory Name=\"Baker\"/><Directory Name=\"Charlie\"/><Directory Name=\"\"/></D>");
    fixture.Services.TextAnswers = {std::nullopt};
    fixture.Window().OnAddDirectory(fixture.Params);
    EXPECT_EQ(fixture.Window().RootFolder->Children.Count, 3) << "Cancel adds nothing";
    // Rebuilding sorts the children, which brings the folder with the empty name to the front.
    fixture.Window().ReloadTree();
    EXPECT_EQ(WindowFixture::FolderNames(*fixture.Window().RootFolder), ",Baker,Charlie");
}

TEST(MPresetWindowTest, ADroppedPresetMovesToTheEndOfTheFolderOnDisk)
{
    WindowFixture fixture("<D><preset name=\"A\"/><preset name=\"B\"/><Directory Name=\"F\"><preset name=\"C\"/></Directory></D>");
    fixture.SelectFolder("");
    fixture.SelectRow(0);
    // Calls the drop handler without a mouse. Preset A leaves the root and goes behind C, the last
    // preset already in F.
    fixture.Window().ProcessTreeDrop(fixture.Window().RootFolder->Children[0]);
    EXPECT_EQ(fixture.OnDisk(), "<D><preset name=\"B\"/><Directory Name=\"F\"><preset name=\"C\"/><preset name=\"A\"/></Directory></D>");
    // The list learns of the finished drag through this separate call, and its rows are read only
    // after it.
    fixture.Window().List->AfterDragDrop(nullptr, "preset", MVector2DT<int>(0, 0), true);
    EXPECT_EQ(fixture.Rows(), "B");
}

TEST(MPresetWindowTest, OpenAllOpensEveryDepthAndCloseAllOnlyTheRootsChildren)
{
    WindowFixture fixture("<D><preset name=\"A\"/><Directory Name=\"F\"><Directory Name=\"G\"><Directory Name=\"H\"/></Directory></Directory></D>");
    MPresetManager::MPresetTree& f = *fixture.Window().RootFolder->Children[0];
    MPresetManager::MPresetTree& g = *f.Children[0];
    // Closing reaches just F, the root's child, so G keeps its open state behind it. G is then
    // closed by hand, so that opening everything has to reach the second level to pass.
    fixture.Window().OnCloseAll(fixture.Params);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(g.IsOpen()) << "deeper folders keep their state";
    g.SetOpen(false);
    fixture.Window().OnOpenAll(fixture.Params);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_TRUE(g.IsOpen());
}

//==============================================================================
// The list, the labels and the search

TEST(MPresetWindowTest, DuplicateNamesBecomeUniqueAndAreSavedOnce)
{
    // Names are compared without case. The second "pad" gets " A"; for the third, "Pad A" is
    // already taken by "pad A", so it becomes "Pad B". A name that ends in a single letter has
    // that letter moved on, so the second "Drum T" becomes "Drum U".
    WindowFixture fixture("<D><preset name=\"Pad\"/><preset name=\"pad\"/><preset name=\"Pad\"/><preset name=\"Drum T\"/><preset name=\"Drum T\"/></D>");
    EXPECT_EQ(fixture.Rows(), "Pad|pad A|Pad B|Drum T|Drum U");
    EXPECT_EQ(fixture.NamesOnDisk(), "Pad|pad A|Pad B|Drum T|Drum U");
    // The change time shows whether the file was written again; comparing the content could not,
    // as it would be equal either way.
    const std::int64_t written = ModifiedNanoseconds(fixture.Scratch.User("Demo.presets"));
    fixture.Window().Actualise();
    EXPECT_EQ(ModifiedNanoseconds(fixture.Scratch.User("Demo.presets")), written) << "unique names are not written again";
}

TEST(MPresetWindowTest, ManyEqualNamesStayUniquePastTheChangeCap)
{
    // The preset at index i needs i changes. T reaches Z after 6; each further letter adds 26, so
    // "Z Z Z Z" comes at 84, and 16 more give P at index 100. Index 101 would need one change
    // beyond the cap, so it keeps the taken name and gets the number 2 behind it.
    std::string file = "<D>";
    for (int i = 0; i < 102; ++i)
        file += "<preset name=\"T\"/>";
    WindowFixture fixture(file + "</D>");
    MPresetManager::PresetListBox& list = *fixture.Window().List;
    ASSERT_EQ(list.GetCount(), 102);
    std::set<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.insert(Attr(*list.GetPreset(i), "name"));
    EXPECT_EQ(names.size(), 102u);
    EXPECT_EQ(Attr(*list.GetPreset(1), "name"), "U");
    EXPECT_EQ(Attr(*list.GetPreset(100), "name"), "Z Z Z Z P") << "100 changes";
    EXPECT_EQ(Attr(*list.GetPreset(101), "name"), "Z Z Z Z P 2") << "then a number";
}

TEST(MPresetWindowTest, RenamingTheCurrentPresetMovesTheCurrentPresetRecord)
{
    {
        // The third preset is current by its index (it had no name); the refresh names it "X" (the
        // first empty name is unique).
        WindowFixture fixture("<D><preset name=\"A\"/><preset><state/></preset><preset><state/></preset></D>", "~2");
        EXPECT_EQ(fixture.NamesOnDisk(), "A|<none>|X");
        EXPECT_EQ(fixture.Manager.CurrentPreset.PresetID.GetSTDString(), "X");
        // Both the ID and the name follow the rename; otherwise the record would still point to
        // "~2", a position, while the preset now has a name.
        EXPECT_EQ(fixture.Manager.CurrentPreset.PresetName.GetSTDString(), "X");
    }
    // A record that names the first of two equal names stays with it.
    WindowFixture twins("<D><preset name=\"Lead\"/><preset name=\"Lead\"/></D>", "Lead");
    EXPECT_EQ(twins.NamesOnDisk(), "Lead|Lead A");
    EXPECT_EQ(twins.Manager.CurrentPreset.PresetID.GetSTDString(), "Lead");
}

TEST(MPresetWindowTest, FolderLabelsCountPresetsAndSearchesLeaveOutTheRandomizer)
{
    WindowFixture fixture(Library);
    fixture.SelectFolder("");
    // Without a search the label shows the total alone; with one it shows the found and total
    // counts. The name is escaped because the label is marked-up text, so "a<b" is not taken for a
    // tag.
    EXPECT_EQ(MPresetManager::MPresetWindow::GetFolderLabel("Root", 4, 4, false).GetSTDString(),
              "<p singleline=1>Root <alpha value=120><i>(4)");
    EXPECT_EQ(MPresetManager::MPresetWindow::GetFolderLabel("a<b", 4, 2, true).GetSTDString(),
              "<p singleline=1>a&lt;b <alpha value=120><i>(2 of 4)");
    int total = 0;
    int found = 0;
    MKeywordFilter filter;
    filter.Initialize("lead");
    // Counts over the whole tree. The matches for "lead" are Bass Lead and Lead Émotion by name
    // and R by its information.
    MPresetManager::MPresetWindow::GetFolderCountSearch(fixture.Manager.PresetTree, &filter, total, found);
    EXPECT_EQ(total, 6);
    EXPECT_EQ(found, 3) << "the randomizer's preset counts here; the root's label leaves it out";
}

TEST(MPresetWindowTest, TheSearchFindsAllWordsOrAlternativesBlindToCaseAndDiacritics)
{
    struct Case
    {
        const char* Text;
        const char* Rows;
    };
    // A space asks for all words and a bar for either one. Soft Pad is found by its information
    // "warm bass", so names are not the only text searched. Results come in document order, with
    // beta before Alpha, and include folders below the selected one. An empty search goes back to
    // the selected folder's own presets.
    for (const Case& c : {Case{"bass lead", "Bass Lead"}, Case{"BASS|emotion", "Bass Lead|Soft Pad|Lead Émotion"},
                          Case{"lead", "Bass Lead|Lead Émotion|R"}, Case{"", "Root One"}})
    {
        WindowFixture fixture(Library);
        fixture.SelectFolder("");
        fixture.Window().Search->SetText(Utf8(c.Text));
        fixture.Window().Actualise();
        EXPECT_EQ(fixture.Rows(), c.Rows) << c.Text;
    }
}

TEST(MPresetWindowTest, FavouritesShowOnlyWhenAskedAndTheButtonsFollowTheRows)
{
    WindowFixture fixture("<D><preset name=\"A\"/><preset name=\"B\" Favourite=\"1\"/><Directory Name=\"online exchange\"/></D>");
    fixture.SelectFolder("");
    fixture.Window().ShowFavourites = 1;
    fixture.Window().Actualise();
    EXPECT_EQ(fixture.Rows(), "B");
    fixture.SelectRow(0);
    // Toggles the mark off. With only favourites shown the row disappears at once, so no preset is
    // left for Load and Delete to act on.
    fixture.Window().OnFavourite(fixture.Params);
    EXPECT_EQ(fixture.Rows(), "");
    EXPECT_FALSE(fixture.Window().LoadButton->IsEnabled());
    EXPECT_FALSE(fixture.Window().DeleteButton->IsEnabled());
    // Taking the mark off removes the attribute; it is not stored as 0.
    EXPECT_EQ(fixture.OnDisk(), "<D><preset name=\"A\"/><preset name=\"B\"/><Directory Name=\"online exchange\"/></D>");
    // This folder name is special to the window: adding a folder and importing are disabled in it,
    // while deleting it remains possible.
    fixture.SelectFolder("online exchange");
    EXPECT_FALSE(fixture.Window().AddFolderButton->IsEnabled());
    EXPECT_FALSE(fixture.Window().ImportButton->IsEnabled());
    EXPECT_TRUE(fixture.Window().DeleteFolderButton->IsEnabled());
}

TEST(MPresetWindowTest, PreviousAndNextWrapAndStartAtTheEnds)
{
    struct Case
    {
        int Current;
        bool Next;
        int Expected;
    };
    // Minus one means that no row is current: Previous then starts at the last row and Next at the
    // first. From row 0 Previous wraps to 2, and from row 2 Next wraps to 0.
    for (const Case& c : {Case{-1, false, 2}, Case{-1, true, 0}, Case{0, false, 2}, Case{2, true, 0}, Case{1, false, 0}})
    {
        WindowFixture fixture("<D><preset name=\"A\"/><preset name=\"B\"/><preset name=\"C\"/></D>");
        fixture.Window().List->Current = MTypeStorage<int, int>(c.Current);
        if (c.Next)
            fixture.Window().OnSelectNextPreset(fixture.Params);
        else
            fixture.Window().OnSelectPrevPreset(fixture.Params);
        EXPECT_EQ(fixture.Window().List->GetCurrent(), c.Expected) << c.Current << " " << c.Next;
        // The object must also have received the preset, not just the list its mark: row 2 stands
        // for "C".
        EXPECT_EQ(fixture.Object.LastName(), std::string(1, static_cast<char>('A' + c.Expected)));
    }
}

TEST(MPresetWindowTest, RandomPicksTheDrawOfTheGenerator)
{
    WindowFixture fixture("<D><preset name=\"A\"/><preset name=\"B\"/><preset name=\"C\"/><preset name=\"D\"/><preset name=\"E\"/></D>");
    // Both generators start from the same seed, and each pick must equal the next draw modulo the
    // 5 rows. A pick that took a second draw would put the two sequences out of step in the
    // following rounds.
    SeededGenerator seeded(0x1234ABCD5678ull);
    Jrand48 reference(0x1234ABCD5678ull);
    for (int i = 0; i < 5; ++i)
    {
        fixture.Window().OnSelectRandomPresetFromList(fixture.Params);
        EXPECT_EQ(fixture.Window().List->GetCurrent(), static_cast<int>(reference.Next() % 5u));
    }
}

TEST(MPresetWindowTest, MovingARowPutsTheFoldersFirstAndMovesThePreset)
{
    WindowFixture fixture("<D><preset name=\"A\"/><Directory Name=\"F\"/><preset name=\"B\"/><preset name=\"C\"/></D>");
    fixture.SelectFolder("");
    MOnItemParams<MVector2DT<int>> move;
    // From row 2 to row 0. Rows count presets only, so C passes A and B; the folder, which stood
    // between A and B in the file, is put in front of them.
    move.Item = MVector2DT<int>(2, 0);
    fixture.Window().OnListBoxMove(move);
    EXPECT_EQ(fixture.OnDisk(), "<D><Directory Name=\"F\"/><preset name=\"C\"/><preset name=\"A\"/><preset name=\"B\"/></D>");
}

//==============================================================================
// Editing commands

TEST(MPresetWindowTest, MoveChildMovesWithinTheChildren)
{
    struct Case
    {
        int From;
        int To;
        const char* Order;
    };
    // The target is the position after removal: taking a out of abcd leaves bcd, and position 2
    // gives bcad. A target past the end, such as 9, means the last place, and equal positions
    // change nothing.
    for (const Case& c : {Case{0, 2, "bcad"}, Case{3, 0, "dabc"}, Case{1, 9, "acdb"}, Case{2, 2, "abcd"}})
    {
        auto tree = Parse("<r><a/><b/><c/><d/></r>");
        MXmlItemTreeAccess::MoveChild(*tree, c.From, c.To);
        std::string order;
        for (MXmlItem* child = tree->GetFirstChild(); child; child = child->GetNext())
            order += child->GetName().GetSTDString();
        EXPECT_EQ(order, c.Order) << c.From << " to " << c.To;
    }
}

TEST(MPresetWindowTest, CutOffHTMLTagsLeavesPlainText)
{
    struct Case
    {
        const char* In;
        const char* Out;
    };
    // A less-than sign without a later greater-than sign stays. In "1 < 2 and 3 > 2" everything
    // between the two signs goes as if it were a tag, leaving both outer spaces. Entities are
    // decoded after the tags are cut, so "&lt;i&gt;" survives as "<i>", and they are decoded once,
    // so "&amp;lt;" becomes "&lt;".
    for (const Case& c : {Case{"a<b>b", "ab"}, Case{"one<BR>two<br />three", "one\ntwo\nthree"}, Case{"x < y", "x < y"},
                          Case{"1 < 2 and 3 > 2", "1  2"}, Case{"a > b", "a  b"}, Case{"a&nbsp;b", "a b"},
                          Case{"&lt;i&gt;", "<i>"}, Case{"&amp;lt;", "&lt;"}})
        EXPECT_EQ(MPresetManager::MPresetWindow::CutOffHTMLTags(c.In).GetSTDString(), c.Out) << c.In;
}

TEST(MPresetWindowTest, ReplaceKeepsNameInformationFavouriteAndExchangeIndex)
{
    WindowFixture fixture("<D><preset name=\"Lead\" info=\"bright\" Favourite=\"1\" ExchangeIndex=\"2024-05-01 12:00:00\" Extra=\"x\"><state value=\"old\"/></preset></D>");
    // What the object will hand over as its current settings when the preset is replaced.
    fixture.Object.Value = "new";
    fixture.SelectRow(0);
    fixture.Services.YesNoAnswers = {true};
    fixture.Window().OnReplace(fixture.Params);
    EXPECT_EQ(fixture.Services.CallsOf("AskYesNo")[0],
              "AskYesNo Presets_Demo \"Are you sure you want to replace the selected preset <cred>Lead</cred> ?\" 1");
    MXmlItem tree;
    tree.Load(Folders::Lib(fixture.Scratch.User("Demo.presets")));
    MXmlItem& preset = *tree.GetFirstChild();
    EXPECT_EQ(Attr(preset, "name"), "Lead");
    EXPECT_EQ(Attr(preset, "info"), "bright");
    EXPECT_EQ(Attr(preset, "Favourite"), "1");
    MXmlItem settings;
    // The outer element carries the name, information and favourite mark. The remaining attributes
    // and the settings have to be unpacked before they can be read.
    MPresetManager::LoadPresetXML(preset, settings);
    EXPECT_EQ(Attr(settings, "ExchangeIndex"), "2024-05-01 12:00:00") << "the real index, not the packed form's mark";
    EXPECT_EQ(Attr(settings, "Extra"), "x");
    EXPECT_EQ(Attr(*settings.GetExistingSubItem("state"), "value"), "new");
}

TEST(MPresetWindowTest, DeleteAsksWithThePlainNameAndRemovesThePresetOnDisk)
{
    WindowFixture fixture("<D><preset name=\"&lt;b&gt;A&lt;/b&gt;\"/><preset name=\"B\"/><preset name=\"C\"/></D>");
    fixture.SelectRow(2);
    // Answers are used in order: the first delete is refused and leaves the file as it was, the
    // second goes through.
    fixture.Services.YesNoAnswers = {false, true};
    fixture.Window().OnDelete(fixture.Params);
    EXPECT_EQ(fixture.NamesOnDisk(), "<b>A</b>|B|C");
    fixture.Window().OnDelete(fixture.Params);
    EXPECT_EQ(fixture.NamesOnDisk(), "<b>A</b>|B");
    EXPECT_EQ(fixture.Window().List->GetCurrent(), 1) << "the new last row";
    fixture.SelectRow(0);
    fixture.Services.YesNoAnswers = {true};
    fixture.Window().OnDelete(fixture.Params);
    // The tags are cut from the preset's name here, whereas the folder question shows them
    // literally. Index 2 is the third question, after the refused and the accepted one.
    EXPECT_EQ(fixture.Services.CallsOf("AskYesNo")[2],
              "AskYesNo Presets_Demo \"Are you sure you want to delete the selected preset <cred>A</cred> ?\" 1");
    EXPECT_EQ(fixture.NamesOnDisk(), "B");
}

TEST(MPresetWindowTest, RenameWithSortFollowsThePresetAndEditInformationStoresEmptyText)
{
    WindowFixture fixture("<D><preset name=\"A\" info=\"i\"/><preset name=\"B\"/><preset name=\"C\"/></D>");
    // Sorting the view does not reorder the file: after the rename Z is last among the rows but
    // still first on disk.
    fixture.Window().Sort = 1;
    fixture.Window().Actualise();
    fixture.SelectRow(0);
    fixture.Services.Rename = std::make_pair(std::string("Z"), std::string(""));
    fixture.Window().OnRename(fixture.Params);
    EXPECT_EQ(fixture.Rows(), "B|C|Z");
    EXPECT_EQ(fixture.Window().List->GetCurrent(), 2) << "the selection follows the renamed preset";
    EXPECT_EQ(fixture.OnDisk(), "<D><preset name=\"Z\" info=\"i\"/><preset name=\"B\"/><preset name=\"C\"/></D>")
        << "an emptied information keeps the old one";
    // Unlike the rename dialog above, the information editor takes an empty text as the new value,
    // and the attribute stays in the file with nothing in it.
    fixture.Services.TextAnswers = {std::string("")};
    fixture.Window().OnEditInfo(fixture.Params);
    EXPECT_EQ(fixture.OnDisk(), "<D><preset name=\"Z\" info=\"\"/><preset name=\"B\"/><preset name=\"C\"/></D>");
}

TEST(MPresetWindowTest, SortStoresTheFolderInNameOrder)
{
    WindowFixture fixture("<D><preset name=\"b\"/><Directory Name=\"C\"/><preset name=\"A\"/></D>");
    fixture.Window().OnSortPresets(fixture.Params);
    // This command does change the stored order. Case is ignored, so A comes before b, and the
    // presets are placed ahead of the folder.
    EXPECT_EQ(fixture.OnDisk(), "<D><preset name=\"A\"/><preset name=\"b\"/><Directory Name=\"C\"/></D>");
}

TEST(MPresetWindowTest, AddStoresANewPresetMakesItCurrentAndCancelKeepsTheFile)
{
    WindowFixture fixture("<D><preset name=\"Warm Pad\"/></D>");
    fixture.SelectRow(0);
    // Makes adding go through the name dialog, which the empty script answers with Cancel.
    fixture.Object.AskName = true;
    fixture.Services.Rename.reset();
    const std::string before = fixture.OnDisk();
    fixture.Window().OnAdd(fixture.Params);
    EXPECT_EQ(fixture.Services.CallsOf("ShowEditTextAndInfo").size(), 1u);
    EXPECT_NE(fixture.Services.CallsOf("ShowEditTextAndInfo")[0].find("\"Warm Pad\""), std::string::npos);
    EXPECT_EQ(fixture.OnDisk(), before);
    // The tree in memory is checked too, as a half-added preset would reach the disk with the next
    // save.
    EXPECT_EQ(fixture.Manager.PresetTree.GetChildCount(), 1);

    fixture.Services.Rename = std::make_pair(std::string("New"), std::string("about"));
    fixture.Window().OnAdd(fixture.Params);
    EXPECT_EQ(fixture.NamesOnDisk(), "Warm Pad|New");
    // After a successful add the new preset, not the selected one it was named after, is the
    // current one.
    EXPECT_EQ(fixture.Manager.CurrentPreset.PresetName.GetSTDString(), "New");
}

TEST(MPresetWindowTest, AFailedWriteShowsTheErrorReloadsAndSelectsTheRoot)
{
    WindowFixture fixture("<D><preset name=\"A\"/><Directory Name=\"F\"><preset name=\"B\"/></Directory></D>");
    fixture.SelectFolder("F");
    fixture.SelectRow(0);
    // A folder in the file's place makes the write fail.
    const std::string file = fixture.Scratch.User("Demo.presets");
    ASSERT_EQ(std::remove(file.c_str()), 0);
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
    fixture.Services.Rename = std::make_pair(std::string("Renamed"), std::string(""));
    // Changes the tree in memory before the write can fail, so the reload is what takes "Renamed"
    // away again.
    fixture.Window().OnRename(fixture.Params);
    EXPECT_EQ(fixture.Services.CallsOf("ShowError").size(), 1u);
    MPointerList<MXmlItem> list;
    MPresetManager::GetPresetList(fixture.Manager.PresetTree, list, false);
    EXPECT_EQ(Names(list).find("Renamed"), std::string::npos) << "the change is gone from memory too";
    // The reload builds new nodes, so the earlier choice of F cannot be kept and the root is
    // selected.
    EXPECT_EQ(fixture.Window().Tree->Selected, fixture.Window().RootFolder);
    std::remove(file.c_str());
}

//==============================================================================
// The author report

TEST(MPresetWindowTest, TheAuthorReportCountsAuthorsBlindToCaseAndGoesToTheClipboard)
{
    // Stands in for the system clipboard and exists before the report is made, so that the text
    // lands here.
    FakeClipboard clipboard;
    WindowFixture fixture(Library);
    fixture.SelectFolder("");
    fixture.Window().OnAuthorReport(fixture.Params);
    // Undefined are Root One, Soft Pad and R, whose information names no author. "Ann" and "ann"
    // are counted together under the spelling met first, and Bob's name ends at the line break.
    EXPECT_EQ(clipboard.Text.GetSTDString(), "Total: 6\nUndefined: 3\n\nAnn: 2\nBob: 1");
    EXPECT_EQ(fixture.Services.CallsOf("ShowInfo").size(), 1u);

    auto empty = Parse("<D><preset info=\"x Author: \"/><preset/></D>");
    // Set in memory because an XML reader turns literal line breaks in attributes into spaces. The
    // name ends at the line feed alone, so the carriage return stays part of "Cy". The first
    // preset has an author mark with nothing behind it and counts as an empty name, not as
    // undefined.
    empty->GetLastChild()->SetAttribute("info", MVariant(MStringT<60>("Author: Cy\r\nmore")));
    EXPECT_EQ(MPresetManager::MPresetWindow::GetAuthorReport(*empty).GetSTDString(),
              "Total: 2\nUndefined: 0\n\n: 1\nCy\r: 1");
}

//==============================================================================
// The root menu and the caption buttons

TEST(MPresetWindowTest, TheRootMenuListsTheFirstHundredPresetsThenItsCommands)
{
    std::string file = "<D>";
    for (int i = 0; i < 150; ++i)
        file += "<preset name=\"P" + std::to_string(i) + "\"/>";
    WindowFixture fixture(file + "</D>");
    // Of the 150 presets 100 are listed with their index as ID. The commands start at 100000, far
    // from any preset index, so the handler can tell them apart. Two commands make 102 items, and
    // the edit command makes 103.
    for (bool withEdit : {false, true})
    {
        const std::vector<MPopupMenuItem> items = fixture.Manager.GetRootMenuItems(*fixture.Owner, withEdit);
        ASSERT_EQ(items.size(), withEdit ? 103u : 102u);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(items[static_cast<size_t>(i)].ID, i);
        EXPECT_EQ(items[99].Content.GetText().GetSTDString(), "P99");
        EXPECT_EQ(items[100].ID, 100000);
        EXPECT_EQ(items[100].Text.GetSTDString(), "Add");
        EXPECT_EQ(items[100].Description.GetSTDString(), "Creates a new preset using current settings.");
        EXPECT_EQ(items[101].ID, 100001);
        EXPECT_EQ(items[101].Text.GetSTDString(), "Presets");
        if (withEdit)
        {
            EXPECT_EQ(items[102].ID, 100002);
        }
    }
}

TEST(MPresetWindowTest, TheSimplePresetsButtonOpensTheRootMenuWhoseChoiceLoadsAPreset)
{
    WindowFixture fixture("<D><preset name=\"A\"><state value=\"a\"/></preset><preset name=\"B\"><state value=\"b\"/></preset></D>");
    MWindow& editor = fixture.GUI.MakeWindow("editor", MVector2DT<int>(300, 100));
    fixture.GUI.Show(editor);
    MCaptionButton* presets = fixture.Manager.CreateCaptionButton(editor, 1, true, false, false);
    MOnItemParams<MCaptionButton*> click;
    click.Item = presets;
    // Runs the click handler within the call, so the menu can be checked on the next line.
    presets->OnClick.ExecuteImmediately(click);
    EXPECT_EQ(fixture.Manager.MenuControl, &editor);
    EXPECT_NE(editor.Module->GetPopupMenu(), nullptr) << "the window keeps the menu";
    MOnNotifyParams choice;
    // The chosen item's ID, which for a preset is its index: 1 is the second one, B, whose state
    // value is then expected in the object.
    choice.Value = 1;
    fixture.Manager.OnRootMenuHandler(choice);
    EXPECT_EQ(fixture.Object.LastValue(), "b");
}

TEST(MPresetWindowTest, AnUnboundManagerDisablesItsButtonsAndOpensNoMenu)
{
    MTestGUI gui;
    MTestControlServices services;
    MWindow& editor = gui.MakeWindow("editor", MVector2DT<int>(300, 100));
    // Never initialised, so it has no object and no presets file. It must still be able to make
    // its buttons and update their text.
    MPresetManager unbound;
    MCaptionButton* presets = unbound.CreateCaptionButton(editor, 1, true, true, true);
    unbound.UpdatePresetName();
    // Makes sure that the loop below has buttons to check; with an empty list it would pass
    // without testing anything.
    ASSERT_GT(unbound.CaptionButtons.Count, 1);
    for (int i = 0; i < unbound.CaptionButtons.Count; ++i)
        EXPECT_EQ(unbound.CaptionButtons[i]->ButtonFlags & MCaptionButtonFlags::Enabled, 0) << i;
    EXPECT_EQ(presets->Content.GetText().GetSTDString(), "Presets");
    unbound.ShowRootMenu(editor, true);
    // The menu's control is set when a menu opens, as the test above shows, so null here means
    // that the call returned before that.
    EXPECT_EQ(unbound.MenuControl, nullptr);
}
