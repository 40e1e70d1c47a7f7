/*
 * Lets the user pick a file to load or save from a folder tree and a file list. Construction
 * builds the controls and connects their events; from then on Selector holds the folder and the
 * list selection, in save mode the name field holds the name, and GetFilePath joins folder and
 * name. A choice confirmed by Ok or a double click passes through EndModal, which asks before
 * overwriting. FileNameEdit is null when loading, and several methods branch on that. Values set
 * with keep clear a saved-state flag, so that LoadState leaves them alone.
 */
#include "mwindows/controls/MFileDialog.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "audio/MAudioBuffer.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MFileBrowsingSupport_p.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/controls/MFileSelector.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/layouts/MLayoutSide.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace
{
using Path = MPathFormat<0>;

// Option bit tested in Init: it hides the path field and leaves out the button beside it.
constexpr short NoPathField = 0x40;
} // namespace

MStringT<60> MFileDialog::GetWindowName(const MStringT<60>& key)
{
    // The prefix sets the file dialogs' window names apart from other keys: LoadAudio becomes
    // File_LoadAudio.
    MStringT<60> name("File_");
    name << key;
    return name;
}

MFileDialog::MFileDialog(MControl& opener, const MStringT<60>& key, char save, const MStringT<60>& title,
                         const MFileFilter& filter, const MStringT<60>& initialPath, MSet<short> options)
    : MFileDialog(opener, key, save, title, &filter, initialPath, options)
{
}

// The filter may be null. Only its address is kept, so a filter that is passed must outlive the
// dialog.
MFileDialog::MFileDialog(MControl& opener, const MStringT<60>& key, char save, const MStringT<60>& title,
                         const MFileFilter* filter, const MStringT<60>& initialPath, MSet<short> options)
    : MWindow(MFileBrowsing::GetDialogRoot(opener), GetWindowName(key))
{
    MakeWindow(MFileBrowsing::GetDialogOwner(opener), title, true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    // A throwing Init destroys the window with this object.
    Init(save, initialPath, filter, options);
}

MFileDialog::~MFileDialog() = default;

bool MFileDialog::HasSeveralGroups() const noexcept
{
    // One group leaves nothing to choose, so the filter button and the saved filter index exist
    // only from two groups on.
    return CallerFilter != nullptr && CallerFilter->GetTypes().size() > 1;
}

//==============================================================================
// Construction

void MFileDialog::Init(char save, const MStringT<60>& initialPath, const MFileFilter* filter, MSet<short> options)
{
    // The dialog saves its children itself; a dialog closed with Cancel keeps the state it had.
    WindowFlags.SaveSubControlState = false;
    WindowFlags.SaveOnlyIfAccepted = true;
    // The overwrite bit is set in both modes, but EndModal acts on it only together with SaveMode.
    DialogFlags = static_cast<std::uint8_t>((save ? SaveMode : 0) | AskBeforeOverwrite);
    MinimalClientSize.X = 600;
    FilterIndex = 0;
    CallerFilter = filter;
    SetHelpMessage("<name>File selection window</name> lets you select a file to load or save. The file selector in the middle "
                   "of the window contains a directory tree that you use to move across the file system. In many cases it is "
                   "limited to a sub-tree to keep things organised. Next to the tree you can see the list of files in the "
                   "selected directory. Drag the splitter between them to change the width of both lists.");

    auto* top = new MLayoutTop(*this);
    (void)top;
    // Created even when the options hide it, because FillPath, OnChangeDir and LoadState use it
    // without a null test.
    PathEdit = new MEdit(*this, "path", MStringT<60>(), 1);
    PathEdit->LayoutBorder.Y = 4;
    CreateLabelForControl<MLabel>(MContent("Path", MSet<char>(0x18)), *PathEdit);
    PathEdit->OnEnter.Add(this, &MFileDialog::OnChangeDir);
    PathEdit->SetHelpMessage("<name>Path</name> shows the current path. Type a different one and press Enter to go there.");
    if ((options.GetBits() & NoPathField) != 0)
        PathEdit->SetVisible(false);
    else
    {
        auto* locate = new MButton(*this, MStringT<60>(), MContent(MStdIcon::Search), MButton::Handler(this, &MFileDialog::OnShowInExplorer));
        locate->LayoutRatio.X = 0;
        locate->MinimalClientSize.X = 50;
        locate->SetHelpMessage("<name><img icon=search> Locate</name> button shows the current folder in the system's file manager.");
        // Takes whichever layout was added last, so a layout created between the path field and
        // this line would receive the button instead.
        Layouts[Layouts.Count - 1]->Add(*locate);
    }

    Selector = new MFileSelector(*this, "fileselector", initialPath, filter, options);
    SetClientLayout(Selector);
    Selector->Tree->MinVisibleRows = 16;
    Selector->List->MinVisibleRows = 16;
    Selector->OnDirectory.Add(this, &MFileDialog::OnPathChange);
    Selector->OnFileClick.Add(this, &MFileDialog::OnFileClick);
    Selector->OnFileChoice.Add(this, &MFileDialog::OnFileDblClick);

    MStatic* nameLabel = nullptr;
    // Only save mode has a name field. The label is kept in a local until its row is laid out at
    // the end of Init.
    if (save)
    {
        nameLabel = new MStatic(*this, "filenamelabel", MContent("Filename", MSet<char>(0x18)), 0);
        nameLabel->LayoutRatio.X = 0;
        FileNameEdit = new MEdit(*this, "filename", MStringT<60>(), 1);
        FileNameEdit->LayoutBorder = MVector2DT<int>(4, 4);
        FileNameEdit->SetHelpMessage("<name>Filename</name> contains the name of the file to save to. It changes automatically when "
                                     "you select an existing file, or you can type it in manually.");
    }
    // With several groups SetupFilter narrows the selector to the current one. Otherwise the
    // selector keeps the filter it was constructed with and only its file list is loaded.
    if (HasSeveralGroups())
    {
        FilterButton = new MButton(*this, "filter", MContent("Filter"), MButton::Handler(this, &MFileDialog::OnFilterButton));
        FilterButton->SetHelpMessage("<name>Filter</name> button changes the current filter, which modifies the set of files shown in "
                                     "the file list based on their extension.");
        SetupFilter();
    }
    else
        Selector->ReloadFileList(MStringT<60>());

    // Left empty here; its state is saved and loaded under an element of its own.
    Custom = new MContainer(*this, "custom");

    // Ok runs a handler instead of carrying a modal value, so that OnOkClick can check the choice
    // and keep the dialog open. Cancel needs no check and uses the preset.
    OkButton = new MButton(*this, "ok", MContent("Ok", MStdIcon::Ok, MSide::Right), MButton::Handler(this, &MFileDialog::OnOkClick));
    OkButton->SetDefault();
    OkButton->MinimalClientSize.Y = 24;
    auto* buttons = new MLayoutBottom(*this);
    buttons->Add(*OkButton);
    CancelButton = new MButton(*this, "cancel", MButton::Preset::Cancel);
    CancelButton->MinimalClientSize.Y = 24;
    buttons->Add(*CancelButton);

    (new MLayoutBottom(*this))->Add(*Custom);
    if (FilterButton != nullptr)
        (new MLayoutBottom(*this))->Add(*FilterButton);
    // Typing can start at once in the name field when saving; when loading, the focus goes to the
    // selector.
    if (save)
    {
        auto* nameRow = new MLayoutBottom(*this);
        nameRow->Add(*nameLabel);
        nameRow->Add(*FileNameEdit);
        FileNameEdit->SetFocus();
    }
    else
        Selector->SetFocus();
}

//==============================================================================
// Filter

MStringT<60> MFileDialog::GetFilterString(int index) const
{
    if (CallerFilter == nullptr || index < 0 || index >= static_cast<int>(CallerFilter->GetTypes().size()))
        return MStringT<60>();
    // A group named Audio with the extensions wav and mp3 reads "Audio (wav;mp3)"; one without
    // extensions shows its name alone.
    const MFileType& type = *CallerFilter->GetTypes()[static_cast<std::size_t>(index)];
    const MStringT<60> extensions = type.Extensions.GetString(MStringT<60>(";"));
    if (extensions.IsEmpty())
        return type.Name;
    return MStringT<60>::Format("{0} ({1})").arg(type.Name).arg(extensions);
}

void MFileDialog::SetupFilter()
{
    // Without groups the selector shows files unfiltered by the dialog, and there is nothing for
    // the button to offer.
    if (CallerFilter == nullptr || CallerFilter->GetTypes().empty())
    {
        Selector->SetFilter(nullptr);
        if (FilterButton != nullptr)
            FilterButton->SetVisible(false);
        return;
    }
    // A remembered index the filter no longer has falls back to the first group.
    if (FilterIndex < 0 || FilterIndex >= static_cast<int>(CallerFilter->GetTypes().size()))
        FilterIndex = 0;
    const MFileType& type = *CallerFilter->GetTypes()[static_cast<std::size_t>(FilterIndex)];
    // Builds a filter holding just the chosen group. The dialog owns it and the selector gets a
    // plain pointer, so SetFilter must follow at once: this assignment frees the filter used
    // before.
    CurrentFilter = std::make_unique<MFileFilter>(type.Name, type.Extensions.GetString(MStringT<60>(";")));
    Selector->SetFilter(CurrentFilter.get());
    if (FilterButton != nullptr)
    {
        FilterButton->SetVisible(true);
        FilterButton->SetContent(MContent(GetFilterString(FilterIndex), MSet<char>(0x18)));
    }
}

void MFileDialog::OnFilterButton(MOnNotifyParams&)
{
    if (!HasSeveralGroups())
        return;
    auto* menu = new MMenu(*this, "Menu");
    // Each menu ID is the group's index, which lets OnFilterButtonHandler store the value directly
    // as FilterIndex.
    for (int i = 0; i < static_cast<int>(CallerFilter->GetTypes().size()); ++i)
        menu->AddItem(new MMenuItem(GetFilterString(i), MStdIcon::Enum(-1), i, 0));
    menu->OnMenu.Add(this, &MFileDialog::OnFilterButtonHandler);
    MShowPopupMenu(*this, menu);
}

void MFileDialog::OnFilterButtonHandler(MOnNotifyParams& params)
{
    // Values outside the groups, negative ones included, leave the filter as it is. CallerFilter
    // is not null here, since the menu opens only with several groups.
    if (params.Value < 0 || params.Value >= static_cast<std::intptr_t>(CallerFilter->GetTypes().size()))
        return;
    FilterIndex = static_cast<int>(params.Value);
    SetupFilter();
}

MStringT<60> MFileDialog::GetGroupExtension() const
{
    if (CallerFilter == nullptr || FilterIndex < 0 || FilterIndex >= static_cast<int>(CallerFilter->GetTypes().size()))
        return MStringT<60>();
    const MFileType& type = *CallerFilter->GetTypes()[static_cast<std::size_t>(FilterIndex)];
    // Only a group with exactly one extension settles what to append to a typed name; with wav and
    // mp3 together the choice would be ambiguous, so the result is empty. With a single group
    // FilterIndex stays 0 and that group decides.
    return type.Extensions.Count == 1 ? type.Extensions[0] : MStringT<60>();
}

//==============================================================================
// Folder and name

void MFileDialog::FillPath()
{
    // No selected folder gives an empty field. The text is the path below the tree's root, the
    // form SetSubPath takes.
    PathEdit->SetText(Selector->Tree->Selected != nullptr ? Selector->Tree->Selected->GetSubPath() : MStringT<60>());
}

void MFileDialog::FillFileName()
{
    if (FileNameEdit == nullptr)
        return;
    const MFileListBoxItem* item = Selector->List->GetCurrentFile();
    MStringT<60> name = item != nullptr ? item->Name : MStringT<60>();
    const MStringT<60> extension = GetGroupExtension();
    // Hides an extension that GetFileName adds again: with wav as the group's only extension,
    // take.wav shows as take, while take.mp3 keeps its full name.
    if (!extension.IsEmpty() && CompareStrings(Path::ExtractExtension(name), 0, extension, 0, INT_MAX) == 0)
        name = Path::ExtractFilePathNoExt(name);
    FileNameEdit->SetText(name);
    FileNameEdit->SetSelection(0, MEdit::SelectAllEnd);
}

MStringT<60> MFileDialog::GetFileName() const
{
    // When saving, the typed text decides, not the list selection, and the group's extension is
    // applied to it. When loading, the list's current file decides, and without one the name is
    // empty.
    if (FileNameEdit != nullptr)
        return MFileListBox::WithExtension(FileNameEdit->GetText(), GetGroupExtension());
    const MFileListBoxItem* item = Selector->List->GetCurrentFile();
    return item != nullptr ? item->Name : MStringT<60>();
}

MStringT<60> MFileDialog::GetFilePath() const
{
    return Path::AppendPath(Selector->GetFolder(), GetFileName());
}

void MFileDialog::SetFileName(MStringT<60> name, char keep)
{
    // The lookup needs the full name, so it comes before the extension is cut off below. A name
    // that is not in the list leaves the selection unchanged.
    if (const int index = Selector->List->FindItem(name); index >= 0)
        Selector->List->SetSelectedOnly(index, 0);
    // With keep the flag goes off and LoadState then skips both the selector's state and the saved
    // file name; without it the flag is turned on again.
    Selector->WindowFlags.EnableSaveState = !keep;
    if (FileNameEdit == nullptr)
        return;
    const MStringT<60> extension = GetGroupExtension();
    if (!extension.IsEmpty() && CompareStrings(Path::ExtractExtension(name), 0, extension, 0, INT_MAX) == 0)
        name = Path::ExtractFilePathNoExt(name);
    FileNameEdit->SetText(name);
    FileNameEdit->SetSelection(0, MEdit::SelectAllEnd);
}

void MFileDialog::SetSubPath(const MStringT<60>& subPath, char keep)
{
    // GetPath with null gives the root that subPath is appended to. A folder that cannot be
    // accessed is ignored without a message, and the path field keeps what it showed.
    if (!MFile::IsPathAccessible(Path::AppendPath(Selector->Tree->GetPath(nullptr), subPath)))
        return;
    Selector->SetSubPath(subPath, MStringT<60>());
    FillPath();
    // The same rule as in SetFileName, but for the folder: with keep, LoadState restores neither
    // the saved root nor the saved path.
    PathEdit->WindowFlags.EnableSaveState = !keep;
}

//==============================================================================
// Handlers

void MFileDialog::OnChangeDir(MOnNotifyParams&)
{
    // The field holds a path relative to the root; a full path ("/…", "~/…") is taken relative to it.
    MStringT<60> typed = PathEdit->GetText();
    // Done first, so that the tests below need to know only one separator.
    typed.ReplaceAll('\\', '/');
    if (typed.GetLength() > 0 && (typed.GetAt(0) == '/' || typed.GetAt(0) == '~'))
        typed = MFileBrowsing::RelativeToRoot(typed, Selector->Tree->GetPath(nullptr));
    while (typed.GetLength() > 0 && typed.GetAt(typed.GetLength() - 1) == '/')
        typed.SetLength(typed.GetLength() - 1);
    SetSubPath(typed, 0);
}

void MFileDialog::OnShowInExplorer(MOnNotifyParams&)
{
    MFile::ExecuteBrowser(Selector->GetFolder());
}

void MFileDialog::OnPathChange(MOnNotifyParams&)
{
    FillPath();
}

void MFileDialog::OnFileClick(MOnNotifyParams&)
{
    // Without a current file the name already typed stays.
    if (Selector->List->GetCurrentFile() != nullptr)
        FillFileName();
}

void MFileDialog::OnFileDblClick(MOnNotifyParams&)
{
    // Reads the list entry itself, because it may be a folder, which is opened instead of chosen.
    const auto* item = static_cast<MFileListBoxItem*>(Selector->List->GetItem(Selector->List->GetCurrent()));
    if (item == nullptr)
        return;
    if (item->IsDirectory)
    {
        // SetSubPath counts from the root, so the folder's name is joined to the current sub-path:
        // loops opened inside drums gives drums/loops.
        const MStringT<60> current = Selector->Tree->Selected != nullptr ? Selector->Tree->Selected->GetSubPath() : MStringT<60>();
        SetSubPath(Path::AppendPath(current, item->Name), 0);
        return;
    }
    // GetFilePath reads the name field when saving, so the field must take over the double-clicked
    // name before EndModal uses it. When loading this does nothing.
    FillFileName();
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
    OnFileActivate.Execute(MEventProcessor::Global, params);
    EndModal(MModalValue::Ok);
}

void MFileDialog::OnOkClick(MOnNotifyParams&)
{
    // Only a typed name needs checking. An unusable one is reported and the dialog stays open for
    // a correction.
    if (FileNameEdit != nullptr)
        try
        {
            MFileBrowsing::CheckTypedName(MFileBrowsing::Trim(FileNameEdit->GetText()));
        }
        catch (MException& failure)
        {
            MFileBrowsing::ShowError(*this, failure.GetMessage());
            return;
        }
    const MStringT<60> file = GetFilePath();
    // Saving accepts a path that does not exist yet, while loading requires an existing file. A
    // folder is refused in both modes.
    if (((DialogFlags & SaveMode) != 0 || MFile::Exists(file)) && !MFile::IsDirectory(file))
    {
        ExecuteOnChangeImmediately();
        EndModal(MModalValue::Ok);
        return;
    }
    if (MControlServices* services = MControlServices::Get(); services != nullptr)
        services->ShowInfo(*this, MContent("You have to select a file.", MSet<char>(0x18)));
}

void MFileDialog::EndModal(MModalValue::Enum value)
{
    // Both ways of confirming end here, so the overwrite question is asked in one place. Both bits
    // must be set, and any result other than Ok goes straight to the base.
    if (value == MModalValue::Ok && (DialogFlags & (SaveMode | AskBeforeOverwrite)) == (SaveMode | AskBeforeOverwrite))
    {
        const MStringT<60> file = GetFilePath();
        if (MFile::Exists(file))
        {
            // The question is markup, so the path is escaped first; otherwise an angle bracket in
            // a file name would be read as the start of a tag.
            const MStringT<60> question =
                Selector->List->HasSwitch(MListBox::MultiSelect)
                    ? MStringT<60>("Are you sure you want to rewrite selected files?")
                    : MStringT<60>::Format("Are you sure you want to rewrite the file?<p><p singleline=1><cred>{0}</cred>")
                          .arg(MFileBrowsing::EscapeMarkup(file));
            MControlServices* services = MControlServices::Get();
            // Returning without calling the base keeps the dialog open. When there are no services
            // to ask with, the answer counts as no.
            if (services == nullptr || !services->AskYesNo(*this, question, false))
                return;
        }
    }
    MControl::EndModal(value);
}

//==============================================================================
// Saved state

bool MFileDialog::SaveState(MXmlItem& state)
{
    MControl::SaveState(state);
    // Saved by hand because SaveSubControlState was switched off in Init. LoadState looks for the
    // same element names.
    Selector->SaveState(*state.GetSubItem("Selector"));
    Custom->SaveState(*state.GetSubItem("Custom"));
    if (HasSeveralGroups())
        state.SetAttribute("filterindex", MVariant(static_cast<std::int32_t>(FilterIndex)));
    // The root is stored only when it is unrestricted, and LoadState reads it back under the same
    // condition.
    if (Selector->UnrestrictedRoot)
        state.SetAttribute("RootPath", MVariant(Selector->Tree->GetPath(nullptr)));
    state.SetAttribute("Path", MVariant(Selector->Tree->Selected != nullptr ? Selector->Tree->Selected->GetSubPath() : MStringT<60>()));
    state.SetAttribute("FileName", MVariant(GetFileName()));
    return true;
}

void MFileDialog::LoadState(MXmlItem& state)
{
    MControl::LoadState(state);
    // A name given through SetFileName with keep has cleared this flag, and so wins over the saved
    // state.
    if (Selector->WindowFlags.EnableSaveState)
        Selector->LoadState(*state.GetSubItem("Selector"));
    Custom->LoadState(*state.GetSubItem("Custom"));
    // GetAttribute without a name reads the attribute HasAttribute has just found, so no other
    // lookup may come between them. The same holds for the pairs below.
    if (HasSeveralGroups() && state.HasAttribute("filterindex"))
    {
        // Read as a whole number; one the filter does not have becomes 0 in SetupFilter.
        const std::int64_t index = state.GetAttribute().GetInt64();
        // The range is tested on the 64-bit value, before narrowing: 4294967297 cast to 32 bits
        // first would pass as 1.
        FilterIndex = index >= 0 && index < static_cast<std::int64_t>(CallerFilter->GetTypes().size()) ? static_cast<int>(index) : 0;
        SetupFilter();
    }
    // Comes after the filter is restored, since both the list's contents and the extension
    // GetFileName adds depend on the group.
    if (FileNameEdit != nullptr)
        if (const int index = Selector->List->FindItem(GetFileName()); index >= 0)
            Selector->List->SetSelectedOnly(index, 0);
    if (PathEdit->WindowFlags.EnableSaveState)
    {
        // The root must be restored before the path, which is stored relative to it.
        if (Selector->UnrestrictedRoot && state.HasAttribute("RootPath"))
            Selector->SetRootPath(state.GetAttribute().GetString(), 1);
        if (state.HasAttribute("Path"))
            SetSubPath(state.GetAttribute().GetString(), 0);
    }
    // Comes last, because SetFileName looks the name up in the list and the list must already show
    // the restored folder.
    if (Selector->WindowFlags.EnableSaveState && state.HasAttribute("FileName"))
        SetFileName(state.GetAttribute().GetString(), 1);
}

//==============================================================================
// Audio files

bool MFileDialog::BrowseForAudioFile(MControl& parent, MAudioBuffer& buffer, MStringT<60> title, MStringT<60> key,
                                     MStringT<60>* pathOut, const MStringT<60>& initialPath)
{
    // Key and title are the function's own copies, so filling in the defaults does not touch the
    // caller's strings.
    if (key.IsEmpty())
        key = "LoadAudio";
    if (title.IsEmpty())
        title = "Load audio file";
    MStringT<60> file;
    {
        // The inner block destroys the dialog before loading starts, which is why the path is
        // copied out first. The options 0x3E do not contain bit 0x40, so the path field is shown.
        MFileDialog dialog(parent, key, 0, title, &MFileFilter::Audio, initialPath, MSet<short>(0x3E));
        if (dialog.DoModal() != MModalValue::Ok)
            return false;
        file = dialog.GetFilePath();
    }
    // Written before loading, so the caller learns the chosen path even when the load fails; after
    // Cancel it is left untouched.
    if (pathOut != nullptr)
        *pathOut = file;
    try
    {
        buffer.Load(file);
        return true;
    }
    catch (MException&)
    {
        // An MException from loading ends here as a message that names the file, and the caller
        // sees only false, as after Cancel. Exceptions of other types pass through.
        MFileBrowsing::ShowError(parent, MStringT<60>::Format("Error loading file \"{0}\".").arg(file));
        return false;
    }
}
