/*
 * Shows folders as a tree, moves its root and selection by path, and runs the folder commands and
 * the menus for drives and favourites. Jumps to another place go through SetRootPath, which builds
 * a fresh root node, and SetSelectedPath, which walks down to the nearest folder it finds. The two
 * menus share MenuPaths: it is filled just before a menu opens, and the handler takes the menu
 * value as an index into it. The folder commands change the disk first and the tree afterwards,
 * and turn an MException into a message on screen.
 */
#include "mwindows/controls/MDirectoryTreeControl.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MFileBrowsingSupport_p.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/layouts/MLayoutSide.h"

#include <cstdint>
#include <unistd.h>

template class MTreeControlT<MDirectoryTreeDynamic>;

namespace
{
using Path = MPathFormat<0>;
using MFileBrowsing::IsAtOrBelow;
using MFileBrowsing::IsFileSystemRoot;
using MFileBrowsing::RelativeToRoot;

// Both commands share the number range of the favourites, whose menu values are their indexes from
// 0 up. The handler tests these two first, so the list has to stay shorter than 10000 entries for
// each value to be unambiguous.
constexpr long long AddFavouriteID = 10000;
constexpr long long RemoveFavouriteID = 10001;

/** The root folder buttons: label (and key without blanks) and folder. */
struct RootFolder
{
    const char* Label;
    const char* Key;
    /** A system folder, or Count for the file-system root. */
    MFile::SystemPath::Enum Folder;
};

// A row's position here is also its index in RootFolderPaths and the number stored in its button,
// so the three follow the same order.
const RootFolder SystemDirs[MDirectoryTreeControl::RootFolderCount] = {
    {"Root", "Root", MFile::SystemPath::Count},
    {"Home", "Home", MFile::SystemPath::User},
    {"Desktop", "Desktop", MFile::SystemPath::UserDesktop},
    {"Documents", "Documents", MFile::SystemPath::UserDocuments},
    {"Downloads", "Downloads", MFile::SystemPath::Download},
};

MControlServices* Services()
{
    return MControlServices::Get();
}

void ShowInfo(MControl& parent, const MStringT<60>& text)
{
    // Without registered services the message is dropped silently.
    if (MControlServices* services = Services(); services != nullptr)
        services->ShowInfo(parent, MContent(text, MSet<char>(24)));
}

// Missing services count as a "no", so nothing that needs a confirmation happens without one.
bool AskYesNo(MControl& parent, const MStringT<60>& markup, bool yesIsDefault)
{
    MControlServices* services = Services();
    return services != nullptr && services->AskYesNo(parent, markup, yesIsDefault);
}

// False leaves the caller to give up; text goes in as the suggestion and comes back as the answer.
bool AskText(MControl& parent, const MStringT<60>& title, MStringT<60>& text)
{
    MControlServices* services = Services();
    return services != nullptr && services->AskText(parent, title, text);
}


/**
 * Writes the favourites file in one step, so the old list stays whole on a failure; the user's own
 * file, saved as it is read: a link at its name stays.
 */
void SaveFavourites(const MXmlItem& favourites, const MStringT<60>& file)
{
    // A failed write reaches the caller as an exception, which is why the menu handler calls this
    // inside try blocks.
    MFile::WriteInOneStep(file, [&favourites](MStream& stream) { favourites.SaveXML(stream, false, false); },
                          MFile::InOneStep(MDurability::WaitForDisk, MDamagedFile::Links::Followed));
}

/**
 * Loads the favourites file whole, whatever its root's name (the family's programs share it);
 * false when there is none. A damaged one is kept aside and reported with what follows, so that
 * the next favourite added does not replace the list with itself alone.
 */
bool LoadFavourites(MXmlItem& favourites, const MStringT<60>& file)
{
    MStringT<60> warning;
    const MDamagedFile::Result result = MDamagedFile::Load(favourites, file, MDamagedFile::Links::Followed, MStringT<60>(), "favourites file",
                                                           "the favourites start from an empty list", warning);
    if (result == MDamagedFile::Result::Damaged)
        MDamagedFile::Report(warning);
    // Only a file read whole counts. A missing and a damaged one both give false, and the callers
    // treat them alike.
    return result == MDamagedFile::Result::Loaded;
}
} // namespace

//==============================================================================
// Construction

MDirectoryTreeControl::MDirectoryTreeControl(MControl& parent, const MStringT<60>& key, const MStringT<60>& rootPath,
                                             char includeFiles, char icons)
    : MTreeControlT(parent, key), RootLabel(rootPath), IncludeFiles(includeFiles), Icons(icons)
{
    // Rows with icons are at least 18 high: a height of 17 or less is raised, a larger one is
    // kept. If the system window exists already, the tree is brought up to date for the new
    // height.
    if (icons && FixedItemHeight <= 17)
    {
        FixedItemHeight = 18;
        if (Window != nullptr && Window->Flags.HasSystemWindow)
        {
            Selected = nullptr;
            Actualise();
        }
    }
    SetTreeFlag(CollapseOthers, false);
    auto* root = new MDirectoryTreeDynamic(Path::GetCorrectPath(rootPath), includeFiles, icons, 0);
    SetRoot(root);
    // The root starts open so that its first level of folders shows at once.
    root->SetOpen(true);
    SetRootLabel(MStringT<60>("Root"));
}

MDirectoryTreeControl::~MDirectoryTreeControl() = default;

void MDirectoryTreeControl::SetRootLabel(const MStringT<60>& text)
{
    RootLabel = MContent(text, MSet<char>(24));
    RootLabel.Change().Font = MStdFont::Italic;
}

//==============================================================================
// Root, paths and selection

void MDirectoryTreeControl::SetRootPath(const MStringT<60>& path, char notify, char showPath)
{
    if (Root != nullptr)
    {
        // The current root's settings win over the members, so a value changed on the root node
        // since construction carries over to the new root.
        IncludeFiles = Root->IncludeFiles;
        Icons = Root->IconsAndSettings;
    }
    auto* root = new MDirectoryTreeDynamic(Path::GetCorrectPath(path), IncludeFiles, Icons, 0);
    Clear();
    SetRoot(root);
    root->SetOpen(true);
    // The file-system root is labelled "Root" even with showPath on; another folder shows its path
    // only when showPath is on.
    SetRootLabel(showPath && !IsFileSystemRoot(path) ? path : MStringT<60>("Root"));
    Actualise();
    if (notify)
    {
        MOnNotifyParams params;
        params.Sender = this;
        OnChange.Execute(MEventProcessor::Global, params);
        FireSelect();
    }
}

MStringT<60> MDirectoryTreeControl::GetPath(MDirectoryTreeDynamic* node) const
{
    // Null stands for the root, so callers can pass Selected unchecked. The result is empty only
    // when there is no root either, or the path itself is.
    if (node == nullptr)
        node = Root;
    return node != nullptr ? Path::GetCorrectPath(node->GetPath()) : MStringT<60>();
}

// Walks down from the root one path part at a time. An empty path gives the root itself. When a
// part is not found, the result is the deepest folder reached if nearest is set, otherwise null.
MDirectoryTreeDynamic* MDirectoryTreeControl::GetSubPathItem(const MStringT<60>& subPath, char nearest)
{
    if (Root == nullptr)
        return nullptr;
    MStringList parts;
    MSplit(subPath, '/', parts);
    const bool absolute = subPath.GetLength() > 0 && subPath.GetAt(0) == '/';
    MDirectoryTreeDynamic* node = Root;
    int index = 0;
    while (index < parts.Count)
    {
        // The user's folders of the file-system root are named by their full paths.
        if (absolute)
        {
            // Among the children named by a full path the longest match wins: for /home/a/docs, a
            // child /home/a is taken before a child /home. The length test keeps a child named
            // just "/" out, as it would match everything.
            MDirectoryTreeDynamic* jump = nullptr;
            for (MDirectoryTreeDynamic* child : node->GetChildren())
                if (child->Name.GetLength() > 1 && child->Name.GetAt(0) == '/' && IsAtOrBelow(subPath, child->Name) &&
                    (jump == nullptr || child->Name.GetLength() > jump->Name.GetLength()))
                    jump = child;
            if (jump != nullptr)
            {
                MStringList skipped;
                MSplit(jump->Name, '/', skipped);
                node = jump;
                // The parts covered by the child's name are skipped by counting them with the same
                // split. After a jump to /home/a on the way to /home/a/docs, only "docs" is left
                // to look up.
                index = skipped.Count;
                continue;
            }
        }
        const MStringT<60>& part = parts[index++];
        // A leading or doubled slash leaves an empty part, which names no folder.
        if (part.IsEmpty())
            continue;
        const int found = node->SearchChild(part);
        if (found < 0)
            return nearest ? node : nullptr;
        node = node->GetChildren()[found];
    }
    return node;
}

// A folder that is missing selects the closest one above it that was found, so callers who need
// the exact folder compare GetPath(Selected) afterwards.
void MDirectoryTreeControl::SetSelectedSubPath(const MStringT<60>& subPath, char notify)
{
    MDirectoryTreeDynamic* node = GetSubPathItem(subPath, 1);
    if (node == nullptr)
        return;
    bool opened = false;
    // Only the folders above the node are opened; the node itself stays as it is. The tree is
    // brought up to date once after the loop, before the node is scrolled into view.
    for (MDirectoryTreeDynamic* above = node->Parent; above != nullptr; above = above->Parent)
        if (!above->IsOpen())
        {
            above->SetOpen(true);
            opened = true;
        }
    if (opened)
        Actualise();
    EnsureVisible(node);
    // Selecting the selected node again only scrolls to it; no select event is fired, even with
    // notify.
    if (node == Selected)
        return;
    Selected = node;
    EnsureVisible(node);
    Invalidate();
    if (notify)
        FireSelect();
}

void MDirectoryTreeControl::SetSelectedPath(const MStringT<60>& path, char notify)
{
    if (Root != nullptr)
        SetSelectedSubPath(RelativeToRoot(path, Root->GetPath()), notify);
}

MContent MDirectoryTreeControl::GetItemContent(MDirectoryTreeDynamic& node, MListItemState::Set state)
{
    // The root's row takes its text from RootLabel, so it can read "Root" or a full path whatever
    // the node's own name is.
    return &node == Root ? RootLabel : node.GetContent(*this, state);
}

bool MDirectoryTreeControl::SaveState(MXmlItem& state)
{
    MTreeControlT::SaveState(state);
    return true;
}

//==============================================================================
// Buttons

void MDirectoryTreeControl::CreateButtons(MLayout* layout, char flat)
{
    if (layout == nullptr)
        layout = new MLayoutBottom(*this);
    // Makes one button, wires it to a member function and puts it into the given layout. TabStop
    // is off so that the Tab key passes the buttons by.
    const auto add = [this, flat](MLayout& into, const char* key, const MContent& content, auto handler) {
        auto* button = new MButton(*this, MStringT<60>(key), content, MButton::Handler(this, handler));
        button->SetShowBackground(!flat);
        button->Flags.TabStop = false;
        into.Add(*button);
        return button;
    };
    add(*layout, "create", MContent("Create"), &MDirectoryTreeControl::OnDirectoryCreate);
    add(*layout, "rename", MContent("Rename"), &MDirectoryTreeControl::OnDirectoryRename);
    add(*layout, "delete", MContent("Delete"), &MDirectoryTreeControl::OnDirectoryDelete);
    // Decided once, from the root at this moment: a later SetRootPath neither adds nor removes the
    // column. A tree rooted at /home/a gets just the three command buttons.
    if (Root == nullptr || !IsFileSystemRoot(Root->GetPath()))
        return;

    RootFolderPaths.Clear();
    auto* column = new MLayoutLeft(*this);
    for (int index = 0; index < RootFolderCount; ++index)
    {
        const RootFolder& row = SystemDirs[index];
        // Only looked up: a button makes no folder, a missing one is met when it is pressed.
        RootFolderPaths.Add(row.Folder != MFile::SystemPath::Count ? MFile::SystemPath::Peek(row.Folder) : MStringT<60>("/"));
        MButton* button = add(*column, row.Key, MContent(row.Label), &MDirectoryTreeControl::OnRootDirectoryButton);
        // The tag holds the row number in the form of a pointer, not an address;
        // OnRootDirectoryButton casts it back and must never dereference it.
        button->Tags.SetPointer(0, reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
    }
    MButton* drives = add(*column, "Drives", MContent("Drives", MStdIcon::Drive, MSide::Bottom),
                          &MDirectoryTreeControl::OnSelectRootDrive);
    drives->Colorize = MColor(0, 127, 27, 255);
    MButton* favourites = add(*column, "Favourites", MContent("Favourites", MStdIcon::HeartFull, MSide::Bottom),
                              &MDirectoryTreeControl::OnFavourites);
    favourites->Colorize = MColor(127, 0, 0, 255);
}

void MDirectoryTreeControl::OnRootDirectoryButton(MOnNotifyParams& params)
{
    MControl* button = params.GetControl();
    // A missing sender becomes -1, which the range test below rejects together with an index past
    // the end.
    const std::intptr_t index = button != nullptr ? reinterpret_cast<std::intptr_t>(button->Tags.GetPointer(0)) : -1;
    if (index < 0 || index >= RootFolderPaths.Count)
        return;
    // A user folder that does not exist (yet) leads to the nearest folder above it that does.
    MStringT<60> folder = Path::GetCorrectPath(RootFolderPaths[static_cast<int>(index)]);
    // If /home/a/Downloads does not exist, the loop stops at /home/a. The test for the file-system
    // root comes first and ends the climb at the latest there.
    while (!IsFileSystemRoot(folder) && !MFile::IsDirectory(folder))
        folder = Path::ExtractPath(folder);
    SetRootPath(folder, 1, 1);
}

//==============================================================================
// Drives and favourites

void MDirectoryTreeControl::OnSelectRootDrive(MOnNotifyParams&)
{
    // The menu values are indexes into this list, so it must stay unchanged between building the
    // menu and handling the choice.
    MenuPaths.Clear();
    MFile::GetDriveList(MenuPaths);
    if (MenuPaths.Count == 0)
        return;
    auto* menu = new MMenu(*this, "Menu");
    for (int i = 0; i < MenuPaths.Count; ++i)
        menu->AddItem(new MMenuItem(MenuPaths[i], MStdIcon::Drive, i, 0));
    menu->OnMenu.Add(this, &MDirectoryTreeControl::OnSelectRootDriveHandler);
    MShowPopupMenu(*this, menu);
}

void MDirectoryTreeControl::OnSelectRootDriveHandler(MOnNotifyParams& params)
{
    if (params.Value >= 0 && params.Value < MenuPaths.Count)
        SetRootPath(MenuPaths[static_cast<int>(params.Value)], 1, 1);
}

MStringT<60> MDirectoryTreeControl::GetFavouritesFile()
{
    return MModule::GetDataPath_File_User_RootLevel("FavouritePaths.xml", 0);
}

void MDirectoryTreeControl::OnFavourites(MOnNotifyParams&)
{
    MenuPaths.Clear();
    // No favourites yet (or a file that cannot be read): the menu offers adding one.
    MXmlItem favourites;
    if (LoadFavourites(favourites, GetFavouritesFile()))
    {
        MXmlItem::IteratorName path;
        for (path.Reset(&favourites, "Path"); ++path;)
            MenuPaths.Add(path->GetValue().GetString());
    }
    // Sorting has to come before the items are made: an item's value is its place in the sorted
    // list, and a later sort would make a click open another folder.
    MenuPaths.MergeSort();
    auto* menu = new MMenu(*this, "Menu");
    for (int i = 0; i < MenuPaths.Count; ++i)
        menu->AddItem(new MMenuItem(MenuPaths[i], MStdIcon::Directory, i, 0));
    if (MenuPaths.Count > 0)
        menu->AddSeparator();
    // Both commands are offered even with an empty list, as the first favourite has to be added
    // from here.
    menu->AddItem(new MMenuItem("Add selected directory to favourites", MStdIcon::Add, AddFavouriteID, 0));
    menu->AddItem(new MMenuItem("Remove selected directory from favourites", MStdIcon::Delete, RemoveFavouriteID, 0));
    menu->OnMenu.Add(this, &MDirectoryTreeControl::OnFavouritesHandler);
    MShowPopupMenu(*this, menu);
}

// Deletes the first entry naming the folder and saves the list; the file is not written when
// nothing matches. A failed save leaves as an exception for the caller to show.
bool MDirectoryTreeControl::RemoveFavourite(const MStringT<60>& folder)
{
    const MStringT<60> file = GetFavouritesFile();
    MXmlItem favourites;
    if (!LoadFavourites(favourites, file))
        return false;
    MXmlItem::IteratorName path;
    for (path.Reset(&favourites, "Path"); ++path;)
        if (Path::IsSamePath(path->GetValue().GetString(), folder))
        {
            // The loop is left right after the deletion, so the iterator never advances from an
            // item that is gone.
            path->Delete();
            SaveFavourites(favourites, file);
            return true;
        }
    return false;
}

void MDirectoryTreeControl::OnFavouritesHandler(MOnNotifyParams& params)
{
    // With nothing selected, the two commands act on the root folder.
    const MStringT<60> folder = Root != nullptr ? GetPath(Selected) : MStringT<60>();
    if (params.Value == AddFavouriteID)
    {
        if (folder.IsEmpty())
            return;
        // Duplicates are looked for in the list the menu was built from, without reading the file
        // again.
        for (const MStringT<60>& path : MenuPaths)
            if (Path::IsSamePath(path, folder))
            {
                ShowInfo(*this, MStringT<60>::Format("Directory '{0}' already is in the Favourites.").arg(folder));
                return;
            }
        // The new entry is added to the file's content as it is now; MenuPaths is only a sorted
        // list of the paths and is not written back.
        MXmlItem favourites;
        const MStringT<60> file = GetFavouritesFile();
        // The first favourite makes the file.
        if (!LoadFavourites(favourites, file))
            favourites.SetName(MStringT<60>("FavouritePaths"));
        try
        {
            favourites.AddSubItem("Path")->SetValue(MVariant(folder));
            SaveFavourites(favourites, file);
        }
        catch (MException& failure)
        {
            MFileBrowsing::ShowError(*this, failure.GetMessage());
        }
        return;
    }
    if (params.Value == RemoveFavouriteID)
    {
        if (folder.IsEmpty())
            return;
        try
        {
            // False means the folder was not in the list, which is told as information; a failed
            // save arrives below as an error.
            if (!RemoveFavourite(folder))
                ShowInfo(*this, MStringT<60>::Format("Directory '{0}' is not present in the Favourites.").arg(folder));
        }
        catch (MException& failure)
        {
            MFileBrowsing::ShowError(*this, failure.GetMessage());
        }
        return;
    }
    if (params.Value < 0 || params.Value >= MenuPaths.Count)
        return;
    const MStringT<60> path = MenuPaths[static_cast<int>(params.Value)];
    if (MFile::IsDirectory(path))
    {
        // Starting from the file-system root shows the favourite among its surroundings. If the
        // walk ends early, say at /mnt for /mnt/x/y, the selected path differs from the favourite,
        // and the test below makes the favourite the root.
        SetRootPath(MStringT<60>("/"), 1, 1);
        SetSelectedPath(path, 1);
        // A folder the file-system root does not lead to on this system becomes the root itself.
        if (!Path::IsSamePath(GetPath(Selected), Path::GetCorrectPath(path)))
            SetRootPath(path, 1, 1);
        return;
    }
    // The question is markup, so the path is escaped; otherwise a "<" in a folder name would be
    // read as the start of a tag.
    const MStringT<60> question = MStringT<60>::Format("Directory '{0}' doesn't exist. Do you want to remove it from the favourites?")
                                      .arg(MFileBrowsing::EscapeMarkup(path));
    if (!AskYesNo(*this, question, true))
        return;
    try
    {
        // Only the entry in the list goes; nothing on disk is touched besides the favourites file.
        // The result is ignored, since an entry that is already gone is what was wanted.
        RemoveFavourite(path);
    }
    catch (MException& failure)
    {
        MFileBrowsing::ShowError(*this, failure.GetMessage());
    }
}

//==============================================================================
// Folder commands

bool MDirectoryTreeControl::IsProtected(MDirectoryTreeDynamic& node) const
{
    // The root is refused first, along with a node that has no parent. The tests below can
    // therefore rely on a parent.
    if (&node == Root || node.Parent == nullptr)
        return true;
    // In a tree that starts at "/", each direct child is refused, for example /usr, and so are the
    // user's folders listed there by full path. /usr/x passes this test.
    if (IsFileSystemRoot(Path::GetCorrectPath(Root->GetPath())) && node.Parent == Root)
        return true;
    // From here on the full path decides, wherever the tree's root is. The loop asks whether one
    // of the user's folders lies at or below this path, not the reverse: with the home /home/a,
    // both /home and /home/a are refused.
    const MStringT<60> path = GetPath(&node);
    if (IsFileSystemRoot(path) || MFile::IsDrivePath(path))
        return true;
    // The folder itself, and every folder that holds it; only compared, so nothing is made.
    for (MFile::SystemPath::Enum folder :
         {MFile::SystemPath::User, MFile::SystemPath::UserDesktop, MFile::SystemPath::UserDocuments, MFile::SystemPath::Download})
        if (IsAtOrBelow(MFile::SystemPath::Peek(folder), path))
            return true;
    // Whatever is left may be changed, for example /home/a/x when the home is /home/a and x is
    // none of the folders named above.
    return false;
}

MStringT<60> MDirectoryTreeControl::GetDeleteQuestion(const MStringT<60>& path)
{
    return MStringT<60>::Format("Are you sure you want to delete directory<p><p singleline=1><cred>{0}</cred><p><p>and all subdirectories?")
        .arg(MFileBrowsing::EscapeMarkup(path));
}

void MDirectoryTreeControl::OnDirectoryCreate(MOnNotifyParams&)
{
    // Without a selection the new folder goes directly under the root.
    MDirectoryTreeDynamic* parent = Selected != nullptr ? Selected : Root;
    if (parent == nullptr)
        return;
    MStringT<60> name;
    if (!AskText(*this, MStringT<60>("Enter new directory name"), name))
        return;
    // Trimmed before the path is built and checked, so a name typed as " new " makes the folder
    // "new".
    name = MFileBrowsing::Trim(name);
    const MStringT<60> path = Path::AppendPath(GetPath(parent), name);
    try
    {
        // A refused name throws before anything is created, and the catch below shows why.
        MFileBrowsing::CheckTypedName(name);
        MFile::CreatePath(path);
    }
    catch (MException& failure)
    {
        MFileBrowsing::ShowError(*this, failure.GetMessage());
    }
    // The folder is read again, with its new sub-folder.
    BeforeClosing(*parent);
    parent->ForgetChildren(true);
    // This runs after a failed creation too: the walk then stops at the nearest folder that exists
    // instead of the new one.
    SetSelectedPath(path, 1);
    Actualise();
}

void MDirectoryTreeControl::OnDirectoryRename(MOnNotifyParams&)
{
    MDirectoryTreeDynamic* node = Selected;
    if (node == nullptr)
        return;
    // Taken while the node still has its old name; once the name changes, GetPath would give the
    // new path.
    const MStringT<60> oldPath = GetPath(node);
    if (IsProtected(*node))
    {
        MFileBrowsing::ShowError(*this, MStringT<60>::Format("The folder \"{0}\" cannot be renamed: it is the tree's root, a volume, an entry "
                                                             "of the file system's root or one of your own folders or above them.")
                                            .arg(oldPath));
        return;
    }
    MStringT<60> name = node->Name;
    if (!AskText(*this, MStringT<60>::Format("Rename directory \"{0}\" to").arg(node->Name), name))
        return;
    name = MFileBrowsing::Trim(name);
    // An unchanged name ends here, without a rename of the folder onto itself and without an
    // event.
    if (Path::IsSamePath(name, node->Name))
        return;
    try
    {
        MFileBrowsing::CheckTypedName(name);
        // Only the last part changes: /a/old with the name "new" becomes /a/new. If the rename
        // throws, the two assignments below are skipped and the node keeps the name the folder
        // still has on disk.
        MFile::Rename(oldPath, Path::AppendPath(Path::ExtractPath(oldPath), name), 1);
        // The node keeps its place; its children find their new paths through it.
        node->Name = name;
        node->DisplayName = name;
    }
    catch (MException& failure)
    {
        MFileBrowsing::ShowError(*this, failure.GetMessage());
    }
    Actualise();
    // The selected node is the same object, but its path may have changed, so listeners are told
    // to read it again.
    FireSelect();
}

void MDirectoryTreeControl::OnDirectoryDelete(MOnNotifyParams&)
{
    MDirectoryTreeDynamic* node = Selected;
    if (node == nullptr)
        return;
    // Read before the deletion, since the question, the disk call and the messages all need it
    // while the node is being dealt with.
    const MStringT<60> path = GetPath(node);
    if (IsProtected(*node))
    {
        MFileBrowsing::ShowError(*this, MStringT<60>::Format("The folder \"{0}\" cannot be deleted: it is the tree's root, a volume, an entry "
                                                             "of the file system's root or one of your own folders or above them.")
                                            .arg(path));
        return;
    }
    // "No" is the default answer here, unlike in the question about a stale favourite, because
    // this removes the folder with all it holds.
    if (!AskYesNo(*this, GetDeleteQuestion(path), false))
        return;
    try
    {
        MFile::Delete(path);
    }
    catch (MException& failure)
    {
        MFileBrowsing::ShowError(*this, failure.GetMessage());
        // After a failure the node stays in the tree, as the folder may still be there in whole or
        // in part.
        return;
    }
    // The node leaves the tree only once its folder is gone from disk. The pointer must not be
    // used after this call; the select event then reports the selection the tree is left with.
    DeleteItem(*node, 0);
    Actualise();
    FireSelect();
}
