#include "mwindows/controls/MDirectoryTreeDynamic.h"

#include "kernel/MFile.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"

#include "../../common/MOtherAccount.h"
#include "../../common/MScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

//==============================================================================
// Directory nodes on folders of a scratch home: lazy reading and its order, hidden entries,
// per-folder settings, emptiness, volumes, paths and folders that cannot be read.
//==============================================================================

namespace
{
using Lib = MScratchFolder;

/** A root node over a folder of the scratch home (created), with the options. */
MDirectoryTreeDynamic Root(const std::string& folder, bool icons = false, bool files = false)
{
    std::filesystem::create_directories(std::string(std::getenv("HOME")) + "/" + folder);
    return MDirectoryTreeDynamic(MStringT<60>(("~/" + folder).c_str()), files ? 1 : 0, icons ? 1 : 0, 0);
}

std::string Native(const std::string& folder)
{
    return std::string(std::getenv("HOME")) + "/" + folder;
}

void Folder(const std::string& path)
{
    std::filesystem::create_directories(Native(path));
}

/** The names of the node's children, read now. */
std::vector<std::string> Names(MDirectoryTreeDynamic& node)
{
    std::vector<std::string> names;
    for (MDirectoryTreeDynamic* child : node.GetChildren())
        names.push_back(child->Name.GetSTDString());
    return names;
}

MDirectoryTreeDynamic* Child(MDirectoryTreeDynamic& node, const char* name)
{
    const int index = node.SearchChild(MStringT<60>(name));
    return index < 0 ? nullptr : node.GetChildren()[index];
}
} // namespace

TEST(MDirectoryTreeDynamicTest, ChildrenAreReadOnceInNaturalOrder)
{
    MScratchFolder scratch;
    for (const char* name : {"Take 10", "take 2", "b10", "B2", ".hidden", "a"})
        Folder(std::string("order/") + name);
    Lib::Write(Native("order/notes.txt"), "");
    MDirectoryTreeDynamic root = Root("order");
    EXPECT_EQ(root.LoadState & MDirectoryTreeDynamic::ChildrenLoaded, 0) << "nothing is read before it is asked for";
    // Hidden folders are left out; digits after a blank compare as numbers, inside a word as characters.
    EXPECT_EQ(Names(root), (std::vector<std::string>{"a", "b10", "B2", "take 2", "Take 10"}));
    MDirectoryTreeDynamic* take = Child(root, "take 2");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->Level, 1);
    EXPECT_EQ(take->Previous, Child(root, "B2"));
    EXPECT_EQ(take->Next, Child(root, "Take 10"));
    EXPECT_FALSE(take->IsOpen()) << "new nodes are closed";
    EXPECT_TRUE(take->IsEnabled() && take->HasCheckBox());
    // With files: files come before folders.
    MDirectoryTreeDynamic withFiles = Root("order", false, true);
    EXPECT_EQ(Names(withFiles), (std::vector<std::string>{"notes.txt", "a", "b10", "B2", "take 2", "Take 10"}));
    EXPECT_TRUE(withFiles.GetChildren()[0]->IsEmpty()) << "a file has no children";
}

TEST(MDirectoryTreeDynamicTest, ClosingForgetsTheChildrenAndTheNextAccessReadsAgain)
{
    MScratchFolder scratch;
    Folder("again/one");
    MDirectoryTreeDynamic root = Root("again");
    root.SetOpen(true);
    EXPECT_EQ(Names(root), (std::vector<std::string>{"one"}));
    Folder("again/two");
    EXPECT_EQ(Names(root), (std::vector<std::string>{"one"})) << "the listing is kept while open";
    root.SetOpen(false);
    EXPECT_EQ(root.Children.Count, 0);
    EXPECT_EQ(Names(root), (std::vector<std::string>{"one", "two"}));
}

TEST(MDirectoryTreeDynamicTest, SettingsGiveFontAndPriority)
{
    MScratchFolder scratch;
    const struct
    {
        const char* Folder;
        std::string Settings;
        int Font;
    } cases[] = {
        {"b plain", "", -1},
        {"c first", "<dir priority=\"-1\"/>", -1},
        {"a last", "<settings priority=\"1\" font=\"bold\"/>", MStdFont::Bold},
        {"d empty font", "<x font=\"\"/>", MStdFont::Normal},
        {"e unknown font", "<x font=\"gothic\"/>", MStdFont::Normal},
        {"f broken", "<x priority=\"-5\" font=\"bold\"", -1},
        {"g huge", "<x priority=\"-7\" font=\"bold\"/>" + std::string(5 * 1024, ' '), -1},
        {"h beyond", "<x priority=\"300\"/>", -1},
    };
    for (const auto& c : cases)
    {
        Folder(std::string("set/") + c.Folder);
        if (!c.Settings.empty())
            Lib::Write(Native(std::string("set/") + c.Folder + "/.dirsettings"), c.Settings);
    }
    MDirectoryTreeDynamic root = Root("set", true);
    // -1 first, then the 0s by name (the broken and the oversized files count as none), then 1; 300 is held to 127.
    EXPECT_EQ(Names(root), (std::vector<std::string>{"c first", "b plain", "d empty font", "e unknown font", "f broken",
                                                     "g huge", "a last", "h beyond"}));
    for (const auto& c : cases)
        EXPECT_EQ(Child(root, c.Folder)->Font, c.Font) << c.Folder;
    EXPECT_EQ(Child(root, "h beyond")->Priority, 127);
    // The row shows the font; without one the tree's font stays.
    MControl tree;
    EXPECT_EQ(Child(root, "a last")->GetContent(tree, MListItemState::Set()).Data().Font, MStdFont::Bold);
    EXPECT_EQ(Child(root, "b plain")->GetContent(tree, MListItemState::Set()).Data().Font, MStdFont::Default);

    // Without the option no settings are read.
    MDirectoryTreeDynamic plain = Root("set", false);
    EXPECT_EQ(Names(plain).front(), "a last");
    EXPECT_EQ(Child(plain, "a last")->Font, -1);
}

TEST(MDirectoryTreeDynamicTest, SettingsAreReadAsTextXmlOnly)
{
    MScratchFolder scratch;
    // A compressed or binary form of the same element is not text: it gives nothing.
    MXmlItem element(MStringT<60>("x"));
    element.SetAttribute("priority", MVariant(static_cast<std::int32_t>(-3)));
    Folder("forms/binary");
    element.SaveMBX(MStringT<60>("~/forms/binary/.dirsettings"), true);
    // A pipe in place of the file must not hold the listing.
    Folder("forms/pipe");
    ASSERT_EQ(mkfifo(Native("forms/pipe/.dirsettings").c_str(), 0600), 0);
    // A folder in place of the file neither.
    Folder("forms/folder/.dirsettings");
    MDirectoryTreeDynamic root = Root("forms", true);
    for (MDirectoryTreeDynamic* child : root.GetChildren())
        EXPECT_EQ(child->Priority, 0) << child->Name.GetSTDString();
    EXPECT_EQ(MDirectoryTreeDynamic::ParseSettings("<x priority=\"-3\"/>").Priority, -3);
    EXPECT_FALSE(MDirectoryTreeDynamic::ParseSettings("priority=-3").HasPriority);
}

TEST(MDirectoryTreeDynamicTest, EmptinessStopsAtTheFirstVisibleFolderAndIsRemembered)
{
    MScratchFolder scratch;
    for (int i = 0; i < 200; ++i)
        Folder("full/" + std::to_string(i));
    Folder("hiddenonly/.a");
    Folder("hiddenonly/.b");
    Lib::Write(Native("fileonly/file.txt"), "");
    MDirectoryTreeDynamic root = Root("");
    MDirectoryTreeDynamic* full = Child(root, "full");
    ASSERT_NE(full, nullptr);
    const std::int64_t before = MDirectoryTreeDynamic::EntriesRead;
    EXPECT_FALSE(full->IsEmpty());
    EXPECT_EQ(MDirectoryTreeDynamic::EntriesRead - before, 1) << "one entry decides";
    EXPECT_FALSE(full->IsEmpty());
    EXPECT_EQ(MDirectoryTreeDynamic::EntriesRead - before, 1) << "the answer is remembered";
    EXPECT_TRUE(Child(root, "hiddenonly")->IsEmpty()) << "hidden folders only";
    EXPECT_TRUE(Child(root, "fileonly")->IsEmpty()) << "files only";
    EXPECT_FALSE(Child(root, "hiddenonly")->HasChildren());
}

TEST(MDirectoryTreeDynamicTest, ManySubFoldersSortOnTheHeap)
{
    MScratchFolder scratch;
    const int count = MDirectoryTreeDynamic::HeapSortThreshold + 1;
    Folder("many");
    for (int i = count; i >= 1; --i)
        ASSERT_EQ(mkdir(Native("many/n " + std::to_string(i)).c_str(), 0700), 0);
    MDirectoryTreeDynamic root = Root("many");
    MList<MDirectoryTreeDynamic>& children = root.GetChildren();
    ASSERT_EQ(children.Count, count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(children[i]->Name.GetSTDString(), "n " + std::to_string(i + 1)) << i;
    EXPECT_EQ(children[count - 1]->Next, nullptr);
    EXPECT_EQ(children[count - 1]->Previous, children[count - 2]);
}

TEST(MDirectoryTreeDynamicTest, NamesThatAreNotUTF8AreListedAndTheirFoldersRead)
{
    MScratchFolder scratch;
    Folder("bytes/good");
    Folder("bytes/bad\xFF/inner");
    MDirectoryTreeDynamic root = Root("bytes");
    ASSERT_EQ(Names(root), (std::vector<std::string>{"bad\xFF", "good"}));
    // The child reads its own children through its path: the folder the system listed.
    EXPECT_EQ(Names(*root.GetChildren()[0]), (std::vector<std::string>{"inner"}));
}

TEST(MDirectoryTreeDynamicTest, FoldersDifferingInCaseStayApart)
{
    MScratchFolder scratch;
    Folder("case/Data/upper");
    Folder("case/data/lower");
    MDirectoryTreeDynamic root = Root("case");
    ASSERT_EQ(Names(root).size(), 2u);
    EXPECT_EQ(Names(*Child(root, "data")), (std::vector<std::string>{"lower"}));
    EXPECT_EQ(Names(*Child(root, "Data")), (std::vector<std::string>{"upper"}));
    // A name found in no letter case but another still leads to a folder.
    EXPECT_EQ(Child(root, "DATA"), root.GetChildren()[0]);
    EXPECT_FALSE(MDirectoryTreeDynamic::IsSameID(MStringT<60>("Data"), MStringT<60>("data")));
}

TEST(MDirectoryTreeDynamicTest, VolumesAreNotExamined)
{
    MScratchFolder scratch;
    std::filesystem::create_directories(scratch.Root("Volumes/One"));
    std::filesystem::create_directories(scratch.Root("Volumes/Two/inside"));
    MDirectoryTreeDynamic volumes(MStringT<60>("/Volumes"), 0, 0, 0);
    EXPECT_EQ(Names(volumes), (std::vector<std::string>{"One", "Two"}));
    const std::int64_t before = MDirectoryTreeDynamic::EntriesRead;
    EXPECT_FALSE(volumes.GetChildren()[0]->IsEmpty()) << "an empty volume still shows an expander";
    EXPECT_EQ(MDirectoryTreeDynamic::EntriesRead, before);
    // Below a volume folders are listed as anywhere.
    EXPECT_EQ(Names(*volumes.GetChildren()[1]), (std::vector<std::string>{"inside"}));
    EXPECT_TRUE(volumes.GetChildren()[1]->GetChildren()[0]->IsEmpty());
}

TEST(MDirectoryTreeDynamicTest, Paths)
{
    MScratchFolder scratch;
    Folder("paths/a/b");
    MDirectoryTreeDynamic root = Root("paths");
    EXPECT_EQ(root.GetPath().GetSTDString(), "~/paths");
    EXPECT_EQ(root.GetSubPath().GetSTDString(), "");
    MDirectoryTreeDynamic& b = *Child(*Child(root, "a"), "b");
    EXPECT_EQ(b.GetPath().GetSTDString(), "~/paths/a/b");
    EXPECT_EQ(b.GetSubPath().GetSTDString(), "a/b");
    EXPECT_EQ(b.DisplayName.GetSTDString(), "b");

    // The root of the file system lists the system folders, then the user's that exist by their full paths.
    Folder("Documents/inner");
    Folder("Desktop");
    Folder("Downloads");
    MDirectoryTreeDynamic top(MStringT<60>("/"), 0, 0, 0);
    const std::vector<std::string> names = Names(top);
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names[0], "Applications");
    MDirectoryTreeDynamic* documents = nullptr;
    for (MDirectoryTreeDynamic* child : top.GetChildren())
        if (child->DisplayName.GetSTDString() == "Documents")
            documents = child;
    ASSERT_NE(documents, nullptr);
    EXPECT_EQ(documents->Priority, 1);
    EXPECT_EQ(documents->GetPath().GetSTDString(), Native("Documents"));
    EXPECT_EQ(documents->GetChildren()[0]->GetPath().GetSTDString(), Native("Documents/inner"));
}

TEST(MDirectoryTreeDynamicTest, AFolderThatCannotBeReadHasNoChildren)
{
    MScratchFolder scratch;
    Folder("locked/secret/inner");
    Folder("gone");
    // A folder that vanished before it was read.
    MDirectoryTreeDynamic gone = Root("gone");
    std::filesystem::remove(Native("gone"));
    EXPECT_EQ(Names(gone), std::vector<std::string>{});
    EXPECT_NE(gone.LoadState & MDirectoryTreeDynamic::ChildrenLoaded, 0);

    // The tests run as root, whom permissions do not stop: the reading runs in a child process
    // that gives up its privileges first.
    // Everyone may reach the scratch folders (and only they are opened up) and read "locked"; the
    // folder inside it no one may read.
    ASSERT_EQ(chmod(Native("locked/secret").c_str(), 0), 0);
    ASSERT_EQ(chmod(Native("locked").c_str(), 0755), 0);
    if (geteuid() == 0)
        MOtherAccount::LetOthersReach(Native("locked"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (geteuid() == 0 && !MOtherAccount::Become(MOtherAccount::Nobody))
            _exit(3);
        if (access(Native("locked").c_str(), R_OK | X_OK) != 0)
            _exit(4);
        MDirectoryTreeDynamic locked(MStringT<60>(Native("locked/secret").c_str()), 0, 0, 0);
        const bool empty = locked.GetChildren().Count == 0 && (locked.LoadState & MDirectoryTreeDynamic::ChildrenLoaded) != 0;
        MDirectoryTreeDynamic parent(MStringT<60>(Native("locked").c_str()), 0, 0, 0);
        // Its parent lists it, without an expander: nothing in it can be shown.
        const bool listed = parent.GetChildren().Count == 1 && parent.GetChildren()[0]->IsEmpty();
        _exit(empty && listed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(Native("locked/secret").c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: privileges not dropped, 4: the scratch folder unreachable, 1: wrong listing";
}
