/*
 * Keeps a folder tree and a file list in step, and turns clicks, step buttons and dropped paths
 * into queued notifications. The tree holds the current folder and the list the current file: a
 * folder change, from the tree or from a given path, ends in ReloadFileList, which asks the tree
 * where it stands and refills the list. Notifications go out after the children have been updated,
 * so a listener reads the new state from the selector. The constructor must make both children
 * before a handler or a reload runs, because the methods use them without a null check.
 */
#include "mwindows/controls/MFileSelector.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MPathFormat.h"
#include "kernel/MRand.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MFileBrowsingSupport_p.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/controls/MSplitter.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutSide.h"

#include <cstdint>

namespace
{
using Path = MPathFormat<0>;

bool Has(MSet<short> options, short bit)
{
    return (options.GetBits() & bit) != 0;
}

} // namespace

const char* const MFileSelector::HelpText =
    "File selector contains a directory tree that you use to move across the file system. In many cases the range is "
    "limited to a sub-tree to maintain better organisation. Next to the tree you can see the list of files present in "
    "the selected directory. There is a splitter between both of them that you can use to change the width of both of "
    "the lists.";

//==============================================================================
// Construction

MFileSelector::MFileSelector(MControl& parent, const MStringT<60>& key, const MStringT<60>& rootPath, const MFileFilter* filter,
                             MSet<short> options)
    : MPanel(parent, key), Filter(filter), Options(options),
      UnrestrictedRoot(MFileBrowsing::IsFileSystemRoot(rootPath))
{
    WindowFlags.AcceptsFiles = true;
    // The selector may be built before it has a window; then just its own flag is set.
    if (Window != nullptr)
        Window->WindowFlags.AcceptsFiles = true;
    // Tree and list become children of the splitter when there is one, otherwise of the selector
    // itself.
    MControl* container = this;
    if (!Has(options, NoSplitter))
    {
        Splitter = new MSplitter(*this, "splitter", 0);
        SetClientLayout(Splitter);
        Splitter->SetCount(MVector2DT<int>(2, 1));
        Splitter->Flags.UseParentHelp = true;
        container = Splitter;
    }

    // The tree is made even with NoSplitter, since GetFolder and the path methods take the current
    // folder from it.
    Tree = new MDirectoryTreeControl(*container, "DirectoryTree", rootPath, 0, Has(options, TreeIcons) ? 1 : 0);
    if (Has(options, SmallCaptions))
        Tree->SetCaption("Directory tree", MCaptionType::Small);
    // Nothing may change the tree's selection before List is created below: this handler reloads
    // the list, which would still be null.
    Tree->OnSelect.Add(this, &MFileSelector::OnTreeSelChange);
    Tree->MinVisibleRows = 4;
    Tree->Flags.UseParentHelp = true;
    if (Has(options, TreeButtons))
        Tree->CreateButtons(nullptr, 0);

    const bool oneExtension = !MFileListBox::GetSingleExtension(filter).IsEmpty();
    // NoIconsForOneExtension overrides ListIcons: options 0x30 with a one-extension filter give no
    // icons, while 0x10 with the same filter keeps them.
    const bool icons = Has(options, ListIcons) && !(Has(options, NoIconsForOneExtension) && oneExtension);
    List = new MFileListBox(*container, "FileList", 0, icons ? 1 : 0);
    if (Has(options, SmallCaptions))
        List->SetCaption("Available files", MCaptionType::Small);
    List->MinVisibleRows = 4;
    List->Flags.UseParentHelp = true;
    List->OnDoubleClick.Add(this, &MFileSelector::OnFileDblClickHandler);
    if (Has(options, ListButtons))
        List->CreateButtons(nullptr, 0);
    List->OnClick.Add(this, &MFileSelector::OnFileClickHandler);
    List->OnSelect.Add(this, &MFileSelector::OnListSelChange);

    if (Has(options, StepButtons))
    {
        auto* top = new MLayoutTop(*List);
        const auto add = [this, top](const char* key, MStdIcon::Enum icon, auto handler) {
            auto* button = new MButton(*List, MStringT<60>(key), MContent(icon), MButton::Handler(this, handler));
            top->Add(*button);
            return button;
        };
        // The step is kept in the pointer-sized tag as a plain number and is never dereferenced.
        // Going through intptr_t preserves the sign of -1, so one handler serves both directions.
        add("Previous", MStdIcon::LeftTriangle, &MFileSelector::OnNextFile)
            ->Tags.SetPointer(0, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
        add("Random", MStdIcon::Randomize, &MFileSelector::OnRandomFile);
        add("Next", MStdIcon::RightTriangle, &MFileSelector::OnNextFile)
            ->Tags.SetPointer(0, reinterpret_cast<void*>(static_cast<std::intptr_t>(1)));
        new MLayoutOccupyBorder(*List, 0, 5, 0, 0);
    }

    if (Splitter == nullptr)
    {
        // A null Splitter means NoSplitter was given: the tree goes on holding the folder but is
        // not shown.
        Tree->SetVisible(false);
        SetClientLayout(List);
    }
    else
    {
        Splitter->SetCell(MVector2DT<int>(0, 0), Tree);
        Splitter->SetCell(MVector2DT<int>(1, 0), List);
    }

    // The root folder is created before the first listing. If that fails with an MException,
    // construction continues, and ReloadFileList disables the list should the folder be
    // inaccessible.
    try
    {
        MFile::CreatePath(rootPath);
    }
    catch (MException&)
    {
        // A root that cannot be made lists nothing.
    }
    catch (...)
    {
        MFATALEXCEPTION(MStringT<60>::Format("SYSTEM EXCEPTION! {0}")
                            .arg(MStringT<60>("MFileSelector::MFileSelector create root path ") << rootPath));
    }
    // Comes last because it needs both children and the root folder; the empty name asks for no
    // file to be selected.
    ReloadFileList(MStringT<60>());
}

MFileSelector::~MFileSelector() = default;

void MFileSelector::InitializeControl()
{
    MControl::InitializeControl();
    // Passed on at initialization rather than in the constructor, so a colour set between the two
    // still reaches both children.
    Tree->Colorize = Colorize;
    List->Colorize = Colorize;
}

void MFileSelector::GetHelpInfo(MXmlItem& help)
{
    MControl::GetHelpInfo(help);
    help.SetAttribute("controlname", MVariant(MStringT<60>("File selector")));
    help.SetAttribute("control", MVariant(MStringT<60>(HelpText)));
}

//==============================================================================
// Folder and file

MStringT<60> MFileSelector::GetFolder() const
{
    // With nothing selected this passes null, which the tree answers with its root path.
    return Tree->GetPath(Tree->Selected);
}

void MFileSelector::ReloadFileList(const MStringT<60>& fileName)
{
    const MStringT<60> folder = GetFolder();
    // An inaccessible folder leaves the list empty and disabled, so entries of the previous folder
    // cannot be picked. The next successful reload enables it again.
    if (!MFile::IsPathAccessible(folder))
    {
        List->SetEnabled(false);
        List->GetList().Clear();
        return;
    }
    List->SetEnabled(true);
    List->SetPath(folder, Filter);
    // A name that is not in the folder gives a negative index, and no selection is made for it.
    if (!fileName.IsEmpty())
        if (const int index = List->FindItem(fileName); index >= 0)
            List->SetSelectedOnly(index, 0);
}

void MFileSelector::SetRootPath(const MStringT<60>& path, char showPath)
{
    // The given path is normalised before the comparison. For the same root nothing is reloaded,
    // so the selected folder and file stay as they are.
    if (Path::IsSamePath(Path::GetCorrectPath(path), Tree->GetPath(nullptr)))
        return;
    Tree->SetRootPath(path, 0, showPath);
    ReloadFileList(MStringT<60>());
}

void MFileSelector::SetSubPath(const MStringT<60>& subPath, const MStringT<60>& fileName)
{
    // No selection in the tree counts as the empty sub-path, that is, the root.
    const MStringT<60> current = Tree->Selected != nullptr ? Tree->Selected->GetSubPath() : MStringT<60>();
    if (Path::IsSamePath(subPath, current))
    {
        // The folder is already listed, so selecting the file is enough; an unknown name leaves
        // the selection alone.
        if (const int index = List->FindItem(fileName); index >= 0)
            List->SetSelectedOnly(index, 0);
        return;
    }
    // The list is reloaded here, with the file to select, rather than through the tree's selection event.
    Tree->SetSelectedSubPath(subPath, 0);
    ReloadFileList(fileName);
}

void MFileSelector::SetFilePath(const MStringT<60>& path)
{
    // With root "/data", the file "/data/img/a.png" becomes folder "img" and name "a.png", while
    // the directory "/data/img" becomes "img" with no name. A path that is not an existing
    // directory is split as a file path.
    const bool folder = MFile::IsDirectory(path);
    SetSubPath(MFileBrowsing::RelativeToRoot(folder ? path : Path::ExtractPath(path), Tree->GetPath(nullptr)),
               folder ? MStringT<60>() : Path::ExtractFileName(path));
}

void MFileSelector::SetFilter(const MFileFilter* filter)
{
    // Must be stored before the reload, which reads Filter.
    Filter = filter;
    const MFileListBoxItem* current = List->GetCurrentFile();
    // The conditional yields a copy of the name, so it stays valid while the reload replaces the
    // list's items.
    ReloadFileList(current != nullptr ? current->Name : MStringT<60>());
}

void MFileSelector::GetFilePathMultiSelect(MStringList& paths) const
{
    const MStringT<60> folder = GetFolder();
    const int count = List->GetCount();
    for (int i = 0; i < count; ++i)
        if (List->GetItemState(i).Has(MListItemState::Selected))
            paths.Add(Path::AppendPath(folder, static_cast<MFileListBoxItem*>(List->GetItem(i))->Name));
    // The fallback looks at the whole output list: paths already in it on entry suppress the
    // current file too.
    if (paths.Count == 0)
        if (const MFileListBoxItem* current = List->GetCurrentFile(); current != nullptr && !current->Name.IsEmpty())
            paths.Add(Path::AppendPath(folder, current->Name));
}

//==============================================================================
// Events

void MFileSelector::QueueChange()
{
    // The event carries nothing but the sender, so listeners query the selector for the folder and
    // file.
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
}

void MFileSelector::QueueFileChoice()
{
    MOnNotifyParams params;
    params.Sender = this;
    OnFileChoice.Execute(MEventProcessor::Global, params);
}

void MFileSelector::OnTreeSelChange(MOnNotifyParams&)
{
    // The list is refilled before the events are queued, so listeners find the new folder's files.
    // No file is selected yet.
    ReloadFileList(MStringT<60>());
    MOnNotifyParams params;
    params.Sender = this;
    OnDirectory.Execute(MEventProcessor::Global, params);
    QueueChange();
}

void MFileSelector::OnListSelChange(MOnNotifyParams&)
{
    QueueChange();
}

void MFileSelector::OnFileClickHandler(MOnNotifyParams&)
{
    MOnNotifyParams params;
    params.Sender = this;
    OnFileClick.Execute(MEventProcessor::Global, params);
}

void MFileSelector::OnFileDblClickHandler(MOnNotifyParams&)
{
    // GetItem gives null when there is no current entry, for example in an empty list.
    const auto* item = static_cast<MFileListBoxItem*>(List->GetItem(List->GetCurrent()));
    if (item == nullptr)
        return;
    if (!item->IsDirectory)
    {
        QueueFileChoice();
        return;
    }
    // A folder entry extends the tree's sub-path: "a" with entry "b" leads to "a/b". SetSubPath
    // then moves the tree and reloads the list.
    const MStringT<60> current = Tree->Selected != nullptr ? Tree->Selected->GetSubPath() : MStringT<60>();
    SetSubPath(Path::AppendPath(current, item->Name), MStringT<60>());
}

void MFileSelector::OnNextFile(MOnNotifyParams& params)
{
    const int count = List->GetCount();
    MControl* button = params.GetControl();
    if (count < 2 || button == nullptr)
        return;
    const auto step = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(button->Tags.GetPointer(0)));
    // Clamping stops at the ends instead of wrapping: with 5 files and entry 4 current, Next
    // computes 5 and gets 4. The file is then announced again. The count check above keeps the
    // upper bound at 1 or more.
    const std::int64_t index = std::clamp<std::int64_t>(static_cast<std::int64_t>(List->GetCurrent()) + step, 0, count - 1);
    List->SetSelected(MTypeStorage<int, int>(static_cast<int>(index)), 0);
    QueueChange();
    QueueFileChoice();
}

void MFileSelector::OnRandomFile(MOnNotifyParams&)
{
    const int count = List->GetCount();
    if (count < 2)
        return;
    unsigned int index = MRandT<MRandBase, unsigned int>::Global.Draw();
    // Brings the draw into 0 to count - 1: with 10 files, 57 becomes 7. Unsigned arithmetic keeps
    // the remainder from being negative.
    if (index >= static_cast<unsigned int>(count))
        index %= static_cast<unsigned int>(count);
    List->SetSelected(MTypeStorage<int, int>(static_cast<int>(index)), 1);
    QueueChange();
    QueueFileChoice();
}

bool MFileSelector::AcceptFiles(MStringList& paths)
{
    if (paths.Count == 0 || !IsEnabled())
        return false;
    try
    {
        // Only the first path is used. The events are queued after the move has succeeded, so an
        // exception refuses the drop without announcing a file.
        SetFilePath(paths[0]);
        QueueChange();
        QueueFileChoice();
        return true;
    }
    catch (MException&)
    {
        return false;
    }
    catch (...)
    {
        MReportSystemException(MStringT<60>("MFileSelector::AcceptFiles"));
        return false;
    }
}

void MFileSelector::LoadState(MXmlItem& state)
{
    // The state is loaded in two passes, because the list's selection makes sense only once its
    // folder is listed. The first pass leaves out the list and restores the tree, the reload fills
    // the list from that folder, and the second pass restores the list with the tree left out.
    // Both flags end up true.
    List->WindowFlags.EnableSaveState = false;
    MControl::LoadState(state);
    List->WindowFlags.EnableSaveState = true;
    ReloadFileList(MStringT<60>());
    Tree->WindowFlags.EnableSaveState = false;
    MControl::LoadState(state);
    Tree->WindowFlags.EnableSaveState = true;
}
