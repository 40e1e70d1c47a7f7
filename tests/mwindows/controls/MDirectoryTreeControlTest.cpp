/*
 * Drives the folder tree by calling its handlers directly and checks the result in the tree, on
 * the disk and in the calls recorded by the test services. TreeFixture makes a small folder
 * structure and places a tree over it; each test shows the window when it needs to. Menu handlers
 * leave a popup open, which MenuTexts reads and Choose answers. Questions are answered from lists
 * that a test fills beforehand, in the order in which they will be asked.
 */
#include "mwindows/controls/MDirectoryTreeControl.h"

#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/core/MControlXmlLoader.h"

#include "../../common/MRecordedWarnings.h"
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
// The folder tree over a scratch home: root and labels, paths and selection, its buttons, the
// drive and favourites menus, and the folder commands with their questions and refusals (the
// dialogs answered through the test control services).
//==============================================================================

namespace
{
using Lib = MScratchFolder;

// An empty tail adds no slash, so the result can be compared directly with the paths the tree
// returns.
std::string TreeHome(const std::string& tail = "")
{
    return std::string(std::getenv("HOME")) + (tail.empty() ? "" : "/" + tail);
}

// Converts a native path into the library's string, in which the tree takes its paths.
MStringT<60> TreeText(const std::string& native)
{
    return MScratchFolder::Library(native);
}

// A tree over "music", which holds Bass, with Sub inside, and Drums. A test may name another root,
// but these folders are made in any case.
struct TreeFixture : MControlFixture
{
    explicit TreeFixture(const std::string& root = TreeHome("music"), char icons = 0) : MControlFixture(MVector2DT<int>(300, 300))
    {
        // The folders are made before the tree is placed, so that it finds them when it first
        // reads its root.
        std::filesystem::create_directories(TreeHome("music/Bass/Sub"));
        std::filesystem::create_directories(TreeHome("music/Drums"));
        Tree = &PlaceControl<MDirectoryTreeControl>(Window, MRectT<int>(0, 0, 299, 299), "tree", TreeText(root), 0, icons);
    }

    MTestControlServices& Services() { return Gui.Services; }
    std::string Selected() { return Tree->GetPath(Tree->Selected).GetSTDString(); }
    /** The popup menu on show, with its items: the path a menu item names, "-" for a separator, else the ID. */
    MMenu* Menu() { return dynamic_cast<MMenu*>(Gui.Module.GetPopupMenu()); }
    std::vector<std::string> MenuTexts()
    {
        // An ID below the number of menu paths is an index into them; a larger one is a command
        // and stays a number. With two favourites the IDs 0 and 1 become paths, while 10000 stays
        // "10000". Without a menu the list is empty.
        std::vector<std::string> texts;
        if (MMenu* menu = Menu())
            for (MMenuItem* item : menu->GetItems())
                texts.push_back(!item->IsEnabled() ? "-"
                                : item->ID < Tree->MenuPaths.Count ? Tree->MenuPaths[static_cast<int>(item->ID)].GetSTDString()
                                                                    : std::to_string(item->ID));
        return texts;
    }
    /** Chooses a menu item by its index, as a click on it would. */
    void Choose(int index)
    {
        // The index counts separators too: after two favourites and a separator, the first command
        // has index 3.
        MMenu* menu = Menu();
        ASSERT_NE(menu, nullptr);
        menu->SetSelected(MTypeStorage<int, int>(index), 0);
        menu->ExecuteSelected();
        // Running the queue lets the work that the chosen item has put there finish before the
        // test looks at the result.
        RunQueued();
    }
    // Looks at direct children only; null when there is none with the ID or when it is not a
    // button.
    MButton* Button(const char* id)
    {
        for (MControl* child : Tree->SubControls)
            if (child->ID.GetSTDString() == id)
                return dynamic_cast<MButton*>(child);
        return nullptr;
    }
    std::vector<std::string> Calls(const char* operation) { return Services().CallsOf(operation); }

    MDirectoryTreeControl* Tree = nullptr;
};

// Notification data as a click would carry it. The sender matters to OnRootDirectoryButton, which
// tells from it which button was pressed.
MOnNotifyParams Click(MControl* sender = nullptr)
{
    MOnNotifyParams params;
    params.Sender = sender;
    return params;
}
} // namespace

TEST(MDirectoryTreeControlTest, TheRootIsOpenAndLabelled)
{
    TreeFixture fixture;
    fixture.Show();
    MDirectoryTreeControl& tree = *fixture.Tree;
    // Root, Bass and Drums; Sub has no row because Bass is still closed.
    ASSERT_EQ(tree.Rows.Count, 3);
    EXPECT_EQ(tree.GetItemContent(*tree.Root, MListItemState::Set()).GetText().GetSTDString(), "Root");
    EXPECT_EQ(tree.RootLabel.Data().Font, MStdFont::Italic);
    EXPECT_EQ(tree.GetPath(nullptr).GetSTDString(), TreeHome("music")) << "null stands for the root, not the selection";
    // Row 1 is Bass. With the selection moved there, a null item must still give the root's path.
    tree.SetSelectedItem(1, 0);
    EXPECT_EQ(tree.GetPath(nullptr).GetSTDString(), TreeHome("music"));

    MChangeCounter changes(tree);
    // With 1 as the second argument the root is labelled with its full path; the call with 0
    // further down brings back the label "Root".
    tree.SetRootPath(TreeText(TreeHome("music/Bass")), 1, 1);
    EXPECT_EQ(tree.GetItemContent(*tree.Root, MListItemState::Set()).GetText().GetSTDString(), TreeHome("music/Bass"));
    EXPECT_TRUE(tree.Root->IsOpen());
    EXPECT_EQ(tree.Selected, tree.Root);
    // The change is reported through the queue, so it can be counted only after this.
    fixture.RunQueued();
    EXPECT_EQ(changes.Count, 1);
    tree.SetRootPath(MStringT<60>("/"), 0, 1);
    EXPECT_EQ(tree.GetItemContent(*tree.Root, MListItemState::Set()).GetText().GetSTDString(), "Root");
    EXPECT_TRUE(tree.SaveState(*std::make_unique<MXmlItem>()));
}

TEST(MDirectoryTreeControlTest, SelectingByPath)
{
    TreeFixture fixture;
    // The two folders differ only in letter case, so the cases below need a file system that keeps
    // them apart.
    std::filesystem::create_directories(TreeHome("music/Data/upper"));
    std::filesystem::create_directories(TreeHome("music/data/lower"));
    fixture.Show();
    MDirectoryTreeControl& tree = *fixture.Tree;
    // Each case pairs the path asked for with the path that must end up selected. The last one
    // shows that a tilde stands for the home folder and that a slash at the end does no harm.
    const struct
    {
        std::string Path;
        std::string Selected;
    } cases[] = {
        {TreeHome("music/Bass/Sub"), TreeHome("music/Bass/Sub")},
        // Folders that differ only by letter case are chosen apart; a case-blind match is the last resort.
        {TreeHome("music/data/lower"), TreeHome("music/data/lower")},
        {TreeHome("music/Data/upper"), TreeHome("music/Data/upper")},
        {TreeHome("music/DRUMS"), TreeHome("music/Drums")},
        // Below a missing folder: the deepest existing one; outside the root: the root.
        {TreeHome("music/Bass/gone/deeper"), TreeHome("music/Bass")},
        {TreeHome("elsewhere"), TreeHome("music")},
        {"~/music/Drums/", TreeHome("music/Drums")},
    };
    for (const auto& c : cases)
    {
        tree.SetSelectedPath(TreeText(c.Path), 0);
        EXPECT_EQ(fixture.Selected(), c.Selected) << c.Path;
        // A row number below 0 would mean that the item is hidden under a closed ancestor.
        EXPECT_GE(tree.GetRowOf(*tree.Selected), 0) << c.Path << ": its ancestors are open";
    }
    // The search for a single item is strict: it gives null for the missing folder, where
    // SetSelectedPath would settle for Bass.
    EXPECT_EQ(tree.GetSubPathItem(MStringT<60>("Bass/gone"), 0), nullptr);
    // From the file-system root, the user's folders are reached by their full paths.
    std::filesystem::create_directories(TreeHome("Documents/Sets"));
    tree.SetRootPath(MStringT<60>("/"), 0, 0);
    tree.SetSelectedPath(TreeText(TreeHome("Documents/Sets")), 0);
    EXPECT_EQ(fixture.Selected(), TreeHome("Documents/Sets"));
}

TEST(MDirectoryTreeControlTest, ButtonsFollowTheRoot)
{
    {
        // This fixture ends with its block, so two trees with different roots are not alive at
        // once.
        TreeFixture fixture(TreeHome("music"));
        fixture.Tree->CreateButtons(nullptr, 0);
        EXPECT_NE(fixture.Button("create"), nullptr);
        EXPECT_NE(fixture.Button("delete"), nullptr);
        EXPECT_EQ(fixture.Button("Home"), nullptr) << "only a tree over the whole file system jumps";
        EXPECT_FALSE(fixture.Button("rename")->Flags.TabStop);
    }
    TreeFixture fixture("/");
    fixture.Tree->CreateButtons(nullptr, 1);
    for (const char* id : {"create", "rename", "delete", "Root", "Home", "Desktop", "Documents", "Downloads", "Drives", "Favourites"})
        EXPECT_NE(fixture.Button(id), nullptr) << id;
    EXPECT_EQ(fixture.Button("Drives")->Colorize, MColor(0, 127, 27, 255));
    EXPECT_EQ(fixture.Button("Favourites")->Colorize, MColor(127, 0, 0, 255));
    fixture.Show();
    // The Home button makes the home folder the tree's root and labels it with its path; the Root
    // button afterwards returns to the plain label.
    MOnNotifyParams home = Click(fixture.Button("Home"));
    fixture.Tree->OnRootDirectoryButton(home);
    EXPECT_EQ(fixture.Tree->GetPath(nullptr).GetSTDString(), TreeHome());
    EXPECT_EQ(fixture.Tree->GetItemContent(*fixture.Tree->Root, MListItemState::Set()).GetText().GetSTDString(), TreeHome());
    MOnNotifyParams root = Click(fixture.Button("Root"));
    fixture.Tree->OnRootDirectoryButton(root);
    EXPECT_EQ(fixture.Tree->GetItemContent(*fixture.Tree->Root, MListItemState::Set()).GetText().GetSTDString(), "Root");
}

TEST(MDirectoryTreeControlTest, TheUsersFolderButtonsMakeNoFolder)
{
    TreeFixture fixture("/");
    fixture.Tree->CreateButtons(nullptr, 0);
    fixture.Show();
    // Presses the button with the ID and returns the tree's root afterwards, which is where the
    // press has led.
    const auto press = [&fixture](const char* id) {
        MOnNotifyParams params = Click(fixture.Button(id));
        fixture.Tree->OnRootDirectoryButton(params);
        return fixture.Tree->GetPath(nullptr).GetSTDString();
    };
    // A folder that does not exist leads to the nearest one above it, and stays missing.
    EXPECT_EQ(press("Desktop"), TreeHome());
    EXPECT_EQ(press("Documents"), TreeHome());
    EXPECT_EQ(press("Downloads"), TreeHome());
    for (const char* folder : {"Desktop", "Documents", "Downloads"})
        EXPECT_FALSE(std::filesystem::exists(TreeHome(folder))) << folder;
    // One made afterwards is reached.
    std::filesystem::create_directory(TreeHome("Documents"));
    // The buttons were made while the folder was missing, so the folder must be looked up at the
    // press and not when the button is created.
    EXPECT_EQ(press("Documents"), TreeHome("Documents"));
}

TEST(MDirectoryTreeControlTest, TheDriveMenuListsTheVolumes)
{
    TreeFixture fixture("/");
    fixture.Show();
    MOnNotifyParams params = Click();
    // No volumes folder below the root and no removable media mounted here: no menu.
    MStringList mounted;
    MFile::GetDriveList(mounted);
    if (mounted.Count == 0)
    {
        // Checked only on a machine without mounted media, where the list of drives is empty;
        // elsewhere a menu would be right.
        fixture.Tree->OnSelectRootDrive(params);
        EXPECT_EQ(fixture.Menu(), nullptr);
    }
    // KESTOWE_ROOT stands in front of the library's absolute paths, so this folder appears in the
    // tree as "/Volumes/Two". It is made before "One", yet the menu lists "One" first.
    std::filesystem::create_directories(std::string(std::getenv("KESTOWE_ROOT")) + "/Volumes/Two");
    std::filesystem::create_directories(std::string(std::getenv("KESTOWE_ROOT")) + "/Volumes/One/x");
    fixture.Tree->OnSelectRootDrive(params);
    EXPECT_EQ(fixture.MenuTexts(), (std::vector<std::string>{"/Volumes/One", "/Volumes/Two"}));
    EXPECT_EQ(fixture.Menu()->GetCount(), 2);
    fixture.Choose(0);
    EXPECT_EQ(fixture.Tree->GetPath(nullptr).GetSTDString(), "/Volumes/One");
    // The volume is the new root and has one folder, x, which makes two rows.
    EXPECT_EQ(fixture.Tree->Rows.Count, 2);
}

TEST(MDirectoryTreeControlTest, FavouritesAreKeptInTextXml)
{
    TreeFixture fixture;
    fixture.Show();
    MDirectoryTreeControl& tree = *fixture.Tree;
    const std::string file = MDirectoryTreeControl::GetFavouritesFile().GetSTDString();
    MOnNotifyParams params = Click();

    // The first favourite makes the file.
    tree.SetSelectedPath(TreeText(TreeHome("music/Bass")), 0);
    // With no favourites the menu has just its two commands and no separator: 10000 adds the
    // selected folder, 10001 removes it.
    tree.OnFavourites(params);
    EXPECT_EQ(fixture.MenuTexts(), (std::vector<std::string>{"10000", "10001"}));
    fixture.Choose(0);
    const std::string first = Lib::Read(file);
    EXPECT_EQ(first, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FavouritePaths>\n\t<Path>\n\t\t" + TreeHome("music/Bass") +
                         "\n\t</Path>\n</FavouritePaths>\n");
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "' 2>/dev/null").c_str()), 0) << "well-formed XML";

    // A second one, then the first again: the duplicate is reported and the file stays byte for byte.
    tree.SetSelectedPath(TreeText(TreeHome("music/Drums")), 0);
    tree.OnFavourites(params);
    // The menu now reads Bass, separator, 10000, 10001, so index 2 adds Drums.
    fixture.Choose(2);
    const std::string second = Lib::Read(file);
    tree.SetSelectedPath(TreeText(TreeHome("music/Bass")), 0);
    tree.OnFavourites(params);
    // What was written reads back as it was.
    EXPECT_EQ(fixture.MenuTexts(), (std::vector<std::string>{TreeHome("music/Bass"), TreeHome("music/Drums"), "-", "10000", "10001"}));
    // With two favourites the command that adds has moved to index 3.
    fixture.Choose(3);
    EXPECT_EQ(Lib::Read(file), second);
    EXPECT_EQ(fixture.Calls("ShowInfo"),
              (std::vector<std::string>{"ShowInfo tree \"Directory '" + TreeHome("music/Bass") + "' already is in the Favourites.\""}));

    // Choosing a favourite shows it from the file-system root, when the root leads to it.
    tree.SetRootPath(TreeText(TreeHome("music/Drums")), 0, 0);
    // Bass is not below the current root Drums, so showing it needs another root.
    tree.OnFavourites(params);
    fixture.Choose(0);
    EXPECT_EQ(fixture.Selected(), TreeHome("music/Bass"));
    EXPECT_EQ(tree.GetPath(nullptr).GetSTDString(), "/");
    // One that the file-system root does not lead to on this system becomes the root.
    const std::string outside = std::string(std::getenv("TMPDIR")) + "/outside";
    std::filesystem::create_directories(outside);
    // The file is replaced behind the tree's back. The next OnFavourites reads it again, so index
    // 0 now names this folder.
    Lib::Write(file, "<FavouritePaths><Path>" + outside + "</Path></FavouritePaths>");
    tree.OnFavourites(params);
    fixture.Choose(0);
    EXPECT_EQ(tree.GetPath(nullptr).GetSTDString(), outside);
}

TEST(MDirectoryTreeControlTest, ADamagedFavouritesFileIsKeptAsideAndNotReplacedByTheNextFavourite)
{
    TreeFixture fixture;
    fixture.Show();
    MDirectoryTreeControl& tree = *fixture.Tree;
    const std::string file = MDirectoryTreeControl::GetFavouritesFile().GetSTDString();
    MOnNotifyParams params = Click();
    // Cut after its first favourite: read as far as that, the next favourite would save a list of two.
    const std::string damaged = "<FavouritePaths><Path>" + TreeHome("music/Bass") + "</Path><Path>" + TreeHome("music/Dr");
    Lib::Write(file, damaged);
    // Has to exist before the menu is opened, because reading the file then is what gives the
    // warning.
    const MRecordedWarnings warnings;

    tree.SetSelectedPath(TreeText(TreeHome("music/Drums")), 0);
    tree.OnFavourites(params);
    EXPECT_EQ(fixture.MenuTexts(), (std::vector<std::string>{"10000", "10001"})) << "no favourite is read from it";
    // The copy must hold the same bytes, so that the user's list can still be rescued from it.
    EXPECT_EQ(Lib::Read(file + ".damaged"), damaged);
    ASSERT_EQ(warnings.Lines.size(), 1u);
    EXPECT_EQ(warnings.Lines[0], "Warning: The favourites file \"" + file + "\" cannot be read (Invalid file contents. The document ends before its "
                                         "root element does. 'FavouritePaths'); it is kept as \"" + file + ".damaged\", and the favourites start from an "
                                         "empty list.");
    // The list counts as empty, so index 0 is the command that adds. The new file must hold Drums
    // alone and not Bass, which could have been read from the damaged text.
    fixture.Choose(0);
    EXPECT_EQ(Lib::Read(file), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FavouritePaths>\n\t<Path>\n\t\t" + TreeHome("music/Drums") +
                                   "\n\t</Path>\n</FavouritePaths>\n");
    // Saving the new list must leave the copy untouched.
    EXPECT_EQ(Lib::Read(file + ".damaged"), damaged);
}

TEST(MDirectoryTreeControlTest, RemovingFavourites)
{
    TreeFixture fixture;
    fixture.Show();
    MDirectoryTreeControl& tree = *fixture.Tree;
    const std::string file = MDirectoryTreeControl::GetFavouritesFile().GetSTDString();
    // The root element has another name than the one the tree writes, and the paths are read all
    // the same. The element Other is there to see whether saving keeps what the list has no use
    // for.
    Lib::Write(file, "<Favourites><Path>" + TreeHome("music/Bass") + "</Path><Path>" + TreeHome("gone") + "</Path><Other/></Favourites>");
    MOnNotifyParams params = Click();

    // Not a favourite.
    tree.SetSelectedPath(TreeText(TreeHome("music/Drums")), 0);
    tree.OnFavourites(params);
    // The menu holds two favourites, a separator and the two commands, so index 4 is the one that
    // removes. Drums is not in the list, which gives a message and no change.
    fixture.Choose(4);
    EXPECT_EQ(fixture.Calls("ShowInfo").size(), 1u);
    EXPECT_EQ(fixture.Calls("ShowInfo")[0], "ShowInfo tree \"Directory '" + TreeHome("music/Drums") + "' is not present in the Favourites.\"");

    // A favourite that no longer exists (it sorts first): No keeps it, Yes removes it.
    fixture.Services().YesNoAnswers = {false, true};
    tree.OnFavourites(params);
    // The missing folder comes before "music/Bass" in the menu, although the file lists it second.
    fixture.Choose(0);
    // The 1 at the end is the default handed to the question, here Yes; the question before
    // deleting a folder passes 0.
    EXPECT_EQ(fixture.Calls("AskYesNo"),
              (std::vector<std::string>{"AskYesNo tree \"Directory '" + TreeHome("gone") +
                                        "' doesn't exist. Do you want to remove it from the favourites?\" 1"}));
    EXPECT_NE(Lib::Read(file).find(TreeHome("gone")), std::string::npos);
    tree.OnFavourites(params);
    fixture.Choose(0);
    EXPECT_EQ(Lib::Read(file).find(TreeHome("gone")), std::string::npos);
    EXPECT_NE(Lib::Read(file).find("<Other/>"), std::string::npos) << "what the list does not use stays";

    tree.SetSelectedPath(TreeText(TreeHome("music/Bass")), 0);
    tree.OnFavourites(params);
    // One favourite is left, so the command that removes is now at index 3, after the path, the
    // separator and 10000.
    fixture.Choose(3);
    EXPECT_EQ(Lib::Read(file).find(TreeHome("music/Bass")), std::string::npos);
}

TEST(MDirectoryTreeControlTest, DeleteAndRenameRefuseTheRootAndTheUsersFolders)
{
    // Something inside one of the user's folders, so that a deletion that got through would be
    // noticed.
    std::filesystem::create_directories(TreeHome("Documents/keep"));
    const std::string above = std::filesystem::path(TreeHome()).parent_path().string();
    const struct
    {
        std::string Root;
        std::string Selected;
    } cases[] = {
        {"/", "/"},                            // the tree's root
        {"/", TreeHome()},                         // an entry of the file-system root
        {TreeHome(), TreeHome("Documents")},           // one of the user's folders
        {above, TreeHome()},                       // the home folder itself
        {std::filesystem::path(above).parent_path().string(), above}, // a folder holding the home folder
    };
    for (const auto& c : cases)
    {
        TreeFixture fixture(c.Root);
        fixture.Show();
        MOnNotifyParams params = Click();
        fixture.Tree->SetSelectedPath(TreeText(c.Selected), 0);
        // Makes sure that the intended folder is selected; otherwise the refusals below could
        // belong to a different one.
        ASSERT_EQ(fixture.Selected(), c.Selected);
        fixture.Tree->OnDirectoryDelete(params);
        fixture.Tree->OnDirectoryRename(params);
        EXPECT_TRUE(fixture.Calls("AskYesNo").empty()) << c.Selected << ": nothing is even asked";
        EXPECT_TRUE(fixture.Calls("AskText").empty()) << c.Selected;
        // One error from deleting and one from renaming.
        EXPECT_EQ(fixture.Calls("ShowError").size(), 2u) << c.Selected;
        EXPECT_TRUE(std::filesystem::exists(TreeHome("Documents/keep")));
    }
}

TEST(MDirectoryTreeControlTest, DeleteAsksWithTheFullPathShownLiterally)
{
    TreeFixture fixture;
    // The name contains characters that mean something in markup, and an inner folder shows that
    // deletion takes the contents along.
    std::filesystem::create_directories(TreeHome("music/<b>x&y/inner"));
    fixture.Show();
    MDirectoryTreeControl& tree = *fixture.Tree;
    MOnNotifyParams params = Click();
    tree.SetSelectedPath(TreeText(TreeHome("music/<b>x&y")), 0);
    fixture.Services().YesNoAnswers = {false, true};
    tree.OnDirectoryDelete(params);
    EXPECT_TRUE(std::filesystem::exists(TreeHome("music/<b>x&y/inner"))) << "No keeps it";
    tree.OnDirectoryDelete(params);
    EXPECT_FALSE(std::filesystem::exists(TreeHome("music/<b>x&y")));
    // The special characters of the name are escaped in the question, while the markup around the
    // path stays active. Unescaped, the name would turn part of the question bold instead of being
    // shown.
    const std::string question = "Are you sure you want to delete directory<p><p singleline=1><cred>" + TreeHome("music") +
                                 "/&lt;b&gt;x&amp;y</cred><p><p>and all subdirectories?";
    // Asked once for each attempt, with the same text and with 0, so No is the default for a
    // deletion.
    EXPECT_EQ(fixture.Calls("AskYesNo"),
              (std::vector<std::string>{"AskYesNo tree \"" + question + "\" 0", "AskYesNo tree \"" + question + "\" 0"}));
    EXPECT_EQ(fixture.Selected(), TreeHome("music")) << "the row above (the name sorts first)";
    // Root, Bass and Drums are left.
    EXPECT_EQ(tree.Rows.Count, 3);

    // In markup the escaped name reads as the name: four characters of the fixed-advance font, not a bold "x".
    MControlMeasuringDrawer drawer(tree);
    // Measures the width of a markup text, so that two spellings can be compared by the number of
    // characters they show.
    const auto width = [&drawer](const char* markup) {
        MContent content;
        content.Change().SetSTML(MStringT<60>(markup));
        int width = 0;
        int height = 0;
        content.GetSize(drawer.Get(), width, height);
        return width;
    };
    // Each character is 10 wide: the escaped text shows four characters, 40, and the single x
    // takes 10, which leaves 30.
    EXPECT_EQ(width("&lt;b&gt;x") - width("x"), 30);
    // Read as a tag, the same characters take no width, and bold does not change the advance.
    EXPECT_EQ(width("<b>x"), width("x"));
}

TEST(MDirectoryTreeControlTest, TypedNamesAreCheckedAndTrimmed)
{
    TreeFixture fixture;
    fixture.Show();
    MDirectoryTreeControl& tree = *fixture.Tree;
    MOnNotifyParams params = Click();
    tree.SetSelectedPath(TreeText(TreeHome("music/Bass")), 0);
    // One answer for each creation below: two names to refuse, one to trim, and an empty optional
    // that stands for Cancel.
    fixture.Services().TextAnswers = {std::string("a/b"), std::string(".."), std::string(" New one "), std::nullopt};
    tree.OnDirectoryCreate(params);
    tree.SetSelectedPath(TreeText(TreeHome("music/Bass")), 0);
    tree.OnDirectoryCreate(params);
    // The slash must not be taken as a path, which would have made a folder "a" with "b" inside.
    EXPECT_FALSE(std::filesystem::exists(TreeHome("music/Bass/a")));
    EXPECT_EQ(fixture.Calls("ShowError"),
              (std::vector<std::string>{
                  "ShowError tree \"The name \"a/b\" cannot be used: a name may not contain \"/\" and may not be \".\" or \"..\".\"",
                  "ShowError tree \"The name \"..\" cannot be used: a name may not contain \"/\" and may not be \".\" or \"..\".\""}));
    tree.SetSelectedPath(TreeText(TreeHome("music/Bass")), 0);
    tree.OnDirectoryCreate(params);
    // The spaces around the name are gone, the one inside it stays.
    EXPECT_TRUE(std::filesystem::is_directory(TreeHome("music/Bass/New one")));
    EXPECT_EQ(fixture.Selected(), TreeHome("music/Bass/New one"));
    EXPECT_GE(tree.GetRowOf(*tree.Selected), 0);
    tree.OnDirectoryCreate(params);
    EXPECT_EQ(fixture.Selected(), TreeHome("music/Bass/New one")) << "Cancel";
    // A new folder starts from an empty text, whereas renaming below offers the current name.
    EXPECT_EQ(fixture.Calls("AskText").back(), "AskText tree \"Enter new directory name\" \"\"");

    // Renaming: trimmed; the node keeps its place and its children their paths.
    tree.SetSelectedPath(TreeText(TreeHome("music/Bass")), 0);
    // The first answer renames Bass to "Low"; the second contains a slash and must leave "Low" as
    // it is.
    fixture.Services().TextAnswers = {std::string(" Low "), std::string("x/y")};
    tree.OnDirectoryRename(params);
    EXPECT_EQ(fixture.Calls("AskText").back(), "AskText tree \"Rename directory \"Bass\" to\" \"Bass\"");
    EXPECT_TRUE(std::filesystem::is_directory(TreeHome("music/Low/Sub")));
    EXPECT_EQ(fixture.Selected(), TreeHome("music/Low"));
    // Index 1 is Sub, because "New one", created above, sorts before it. Its path must follow the
    // new name of its parent.
    EXPECT_EQ(tree.Selected->GetChildren()[1]->GetPath().GetSTDString(), TreeHome("music/Low/Sub"));
    tree.OnDirectoryRename(params);
    EXPECT_TRUE(std::filesystem::is_directory(TreeHome("music/Low")));
}

TEST(MDirectoryTreeControlTest, TheDefinitionShowsTheFileSystem)
{
    TreeFixture fixture;
    auto element = ValueTestSupport::ParseElement("<definition><directorytree id=\"folders\" minvisiblerows=\"4\"/></definition>");
    MControlXmlLoader::CreateChildren(fixture.Window, *element, 0);
    // The window already holds the fixture's own tree, so the one made from the definition is the
    // last child.
    auto* tree = dynamic_cast<MDirectoryTreeControl*>(fixture.Window.SubControls[fixture.Window.SubControls.Count - 1]);
    ASSERT_NE(tree, nullptr);
    // The definition names no folder, so the tree starts at the file-system root; its icon setting
    // is 1 although no attribute sets it.
    EXPECT_EQ(tree->GetPath(nullptr).GetSTDString(), "/");
    EXPECT_EQ(tree->Root->IconsAndSettings, 1);
    EXPECT_EQ(tree->MinVisibleRows, 4);
}
