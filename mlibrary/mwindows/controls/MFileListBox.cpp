/*
 * Lists one folder as rows of a list box and lets the user rename or delete the current file.
 * SetPath stores the folder and filter, then rebuilds the rows; naming and renaming read that
 * stored filter later, so it has to stay alive between calls. Both rename and delete start from
 * GetCurrentFile, act on the disk first and change the rows after that has succeeded. Sorting does
 * not refresh the display, so callers follow it with Actualise.
 */
#include "mwindows/controls/MFileListBox.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MFileBrowsingSupport_p.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/layouts/MLayoutSide.h"

#include <climits>

namespace
{
using Path = MPathFormat<0>;

/** Files before folders, then show names in natural order. */
struct EntryOrder
{
    int Compare(MFileListBoxItem* const& a, MFileListBoxItem* const& b) const
    {
        if (a->IsDirectory != b->IsDirectory)
            return a->IsDirectory ? 1 : -1;
        return MFileBrowsing::CompareNatural(a->ShowName, b->ShowName);
    }
};
} // namespace

//==============================================================================
// MFileListBoxItem

MContent MFileListBoxItem::GetContent(MListBox&, MListItemState::Set)
{
    MContent content(ShowName, MSet<char>(0x18));
    // The looked-up icon wins; the entry's own bitmap counts when both its sides are above zero.
    MBitmap* image = SystemIcon != nullptr ? SystemIcon : (Bitmap.GetWidth() > 0 && Bitmap.GetHeight() > 0 ? &Bitmap : nullptr);
    if (image != nullptr)
    {
        MContentData& data = content.Change();
        data.Set(*image);
        data.Alignment = MAlignment::LeftCenter;
    }
    else if (IsDirectory)
        content.Change().Set(MStdIcon::Directory);
    return content;
}

int MFileListBoxItem::GetItemHeight(MListBox& box, int width, MListItemState::Set state)
{
    return MMeasureListItemContent(box, GetContent(box, state), width);
}

int MFileListBoxItem::Compare(const MStringT<60>& text) const
{
    // This compares the full name, not the shown one: with the extension hidden, "song" does not
    // find "song.wav".
    return MFileBrowsing::CompareNatural(Name, text);
}

//==============================================================================
// MFileListBox

MFileListBox::MFileListBox(MControl& parent, const MStringT<60>& key, char showDirectories, char showIcons)
    : MListBoxWithListT(parent, key), ShowDirectories(showDirectories != 0), ShowIcons(showIcons != 0)
{
    SetSwitch(ComputeColumnCount, true);
    // A row height already above 17 is kept. Before the window is initialized the new height is
    // just stored, without a refresh.
    if (ShowIcons && FixedItemHeight <= 17)
    {
        FixedItemHeight = 18;
        if (Window != nullptr && Window->Flags.Initialized)
            Actualise();
    }
}

MFileListBox::~MFileListBox() = default;

MStringT<60> MFileListBox::GetSingleExtension(const MFileFilter* filter)
{
    if (filter == nullptr)
        return MStringT<60>();
    const MStringT<60>* single = nullptr;
    int count = 0;
    // Extensions are counted across all groups without removing duplicates, so two groups that
    // both list "wav" count as 2 and give an empty result.
    for (const auto& type : filter->GetTypes())
        for (const MStringT<60>& extension : type->Extensions)
            if (++count == 1)
                single = &extension;
    return count == 1 ? *single : MStringT<60>();
}

MStringT<60> MFileListBox::WithExtension(const MStringT<60>& name, const MStringT<60>& extension)
{
    if (extension.IsEmpty())
        return name;
    MStringT<60> ending(".");
    ending << extension;
    const int start = name.GetLength() - ending.GetLength();
    // For "song.WAV" and "wav", start is 8 - 4 = 4 and the tails match, so the name stays. A name
    // that is nothing but ".wav" has start 0 and becomes ".wav.wav"; the test also keeps a
    // negative start, from a shorter name, out of the comparison.
    if (start > 0 && CompareStrings(name, start, ending, 0, INT_MAX) == 0)
        return name;
    return MStringT<60>(name) << ending;
}

MStringT<60> MFileListBox::GenerateShowName(const MFileListBoxItem& item) const
{
    // Folders keep their whole name, so a dot in "v1.2" is not taken for the start of an
    // extension.
    if (item.IsDirectory || GetSingleExtension(Filter).IsEmpty())
        return item.Name;
    return Path::ExtractFileNameNoExt(item.Name);
}

void MFileListBox::Sort()
{
    GetList().MergeSort(EntryOrder());
}

void MFileListBox::SetPath(const MStringT<60>& path, const MFileFilter* filter)
{
    Path = path;
    // Must be set before the file loop, because GenerateShowName reads this field rather than the
    // parameter.
    Filter = filter;
    MList<MFileListBoxItem>& items = GetList();
    items.Clear();
    // The entries share their folder: their icon look-ups climb only their own folders.
    const MFile::IconLookupScope icons;
    if (ShowDirectories)
    {
        MStringList folders;
        MFile::GetFileList(1, 0, path, path, 0, folders);
        for (const MStringT<60>& name : folders)
        {
            // Testing for an empty name first keeps GetAt(0) within the string.
            if (!name.IsEmpty() && name.GetAt(0) == '.')
                continue;
            auto* item = new MFileListBoxItem();
            item->Name = name;
            item->ShowName = name;
            item->IsDirectory = true;
            // Folder icons are looked up even when ShowIcons is off; that switch governs the file
            // rows below.
            item->SystemIcon = MFile::GetFileIcon(Path::AppendPath(path, name), item->Bitmap);
            items.Add(item);
        }
    }
    MStringList files;
    MFile::GetFileList(0, 1, path, path, 0, files, filter);
    for (const MStringT<60>& name : files)
    {
        auto* item = new MFileListBoxItem();
        item->Name = name;
        item->ShowName = GenerateShowName(*item);
        if (ShowIcons)
            item->SystemIcon = MFile::GetFileIcon(Path::AppendPath(path, name), item->Bitmap);
        items.Add(item);
    }
    Sort();
    Actualise();
}

MFileListBoxItem* MFileListBox::GetCurrentFile() const
{
    // With no current entry GetItem may give null, which is passed on as "no file".
    auto* item = static_cast<MFileListBoxItem*>(GetItem(GetCurrent()));
    return item != nullptr && !item->IsDirectory ? item : nullptr;
}

MStringT<60> MFileListBox::GetSelectedFilePath() const
{
    const MFileListBoxItem* item = GetCurrentFile();
    if (item == nullptr)
        return MStringT<60>();
    // Before "::" the compiler looks for types and namespaces, so Path:: is the alias above, while
    // the argument Path is the folder field.
    return item->Name.IsEmpty() ? item->Name : Path::AppendPath(Path, item->Name);
}

int MFileListBox::FindItem(const MStringT<60>& name) const
{
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (GetItem(i)->Compare(name) == 0)
            return i;
    return -1;
}

//==============================================================================
// Delete and rename

bool MFileListBox::OnDeleteKey()
{
    OnFileDelete();
    return true;
}

void MFileListBox::OnFileDelete(MOnNotifyParams&)
{
    OnFileDelete();
}

void MFileListBox::OnFileDelete()
{
    // Without a file entry the path would be empty, which the file layer reads as the root folder.
    MFileListBoxItem* item = GetCurrentFile();
    MControlServices* services = MControlServices::Get();
    // Without registered services the question cannot be asked, so nothing is deleted.
    if (item == nullptr || services == nullptr)
        return;
    const MStringT<60> path = GetSelectedFilePath();
    const char* question = MFile::IsDirectory(path)
                               ? "Are you sure you want to delete directory<p><p singleline=1><cred>{0}</cred><p><p>and all subdirectories?"
                               : "Are you sure you want to delete the file?<p><p singleline=1><cred>{0}</cred>";
    // The question is markup, so the name is escaped to keep its characters from being read as
    // tags.
    if (!services->AskYesNo(*this, MStringT<60>::Format(question).arg(MFileBrowsing::EscapeMarkup(item->ShowName)), false))
        return;
    try
    {
        MFile::DeleteFile(path);
        // Reached after DeleteFile returns normally; if it throws, the row stays and the error is
        // shown.
        GetList().DeleteIndex(GetCurrent(), 0, 1);
    }
    catch (MException& failure)
    {
        MFileBrowsing::ShowError(*this, failure.GetMessage());
    }
    Actualise();
}

void MFileListBox::OnFileRename(MOnNotifyParams&)
{
    MFileListBoxItem* item = GetCurrentFile();
    MControlServices* services = MControlServices::Get();
    if (item == nullptr || services == nullptr)
        return;
    const MStringT<60> path = GetSelectedFilePath();
    const char* prompt = MFile::IsDirectory(path) ? "Rename directory \"{0}\" to" : "Rename file \"{0}\" to";
    // The text goes in as the shown name and comes back as typed: under a "wav" filter the user
    // edits "song", and "tune" becomes "tune.wav".
    MStringT<60> text = item->ShowName;
    if (!services->AskText(*this, MStringT<60>::Format(prompt).arg(item->ShowName), text))
        return;
    try
    {
        text = MFileBrowsing::Trim(text);
        // The check precedes the extension: "." would turn into "..wav" and no longer be
        // recognised as a refused name.
        MFileBrowsing::CheckTypedName(text);
        text = WithExtension(text, GetSingleExtension(Filter));
        // The new name is joined to the old path's folder, so the file stays where it is.
        MFile::Rename(path, Path::AppendPath(Path::ExtractPath(path), text));
        item->Name = text;
        item->ShowName = GenerateShowName(*item);
    }
    catch (MException& failure)
    {
        MFileBrowsing::ShowError(*this, failure.GetMessage());
        return;
    }
    Sort();
    // Sorting may have moved the row, so its index is looked up again by the full new name.
    SetSelectedOnly(FindItem(text), 0);
    Actualise();
}

void MFileListBox::CreateButtons(MLayout* layout, char flat)
{
    if (layout == nullptr)
        layout = new MLayoutBottom(*this);
    const auto add = [this, layout, flat](const char* key, const char* text, auto handler) {
        auto* button = new MButton(*this, MStringT<60>(key), MContent(text), MButton::Handler(this, handler));
        button->SetShowBackground(!flat);
        // Keeps the Tab key from stopping at these buttons.
        button->Flags.TabStop = false;
        layout->Add(*button);
    };
    add("rename", "Rename", &MFileListBox::OnFileRename);
    // OnFileDelete is overloaded, so the cast picks the version that takes the notify parameters;
    // the lambda's auto parameter could not choose.
    add("delete", "Delete", static_cast<void (MFileListBox::*)(MOnNotifyParams&)>(&MFileListBox::OnFileDelete));
}
