/*
 * Builds the nodes of a lazily read folder tree and answers what the tree asks about them. A root
 * takes its path as given; LoadSubItems lists a folder and makes a child for each visible
 * sub-folder and, if wanted, each file. With icons and settings on, a child's constructor reads
 * its settings at once, so its final priority is in place before the siblings are sorted. IsEmpty
 * answers without creating children and caches its result in LoadState. Full paths are not stored
 * below the root but rebuilt from names by climbing the Parent links.
 */
#include "mwindows/controls/MDirectoryTreeDynamic.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MFileBrowsingSupport_p.h"
#include "mwindows/values/MKeywordTables.h"

#include <algorithm>
#include <string>

// Nothing here resets the count, so compare its value before and after the calls being measured.
std::int64_t MDirectoryTreeDynamic::EntriesRead = 0;

namespace
{
const char SettingsFileName[] = ".dirsettings";

// Marks the root as a directory without looking at the disk; otherwise LoadSubItems and IsEmpty
// would treat it as a file and stop at once.
MFileDescriptor RootEntry(const MStringT<60>& path, char priority)
{
    MFileDescriptor entry;
    entry.Name = path;
    entry.IsDirectory = 1;
    // Whether plain char is signed depends on the platform; the cast keeps negative priorities
    // negative.
    entry.Priority = static_cast<signed char>(priority);
    return entry;
}

/** An absolute name is a whole path: the user's folders of the root listing, the volumes. */
bool IsAbsoluteName(const MStringT<60>& name) noexcept
{
    // The length is tested first so that an empty name never has its first character read.
    return name.GetLength() > 0 && name.GetAt(0) == '/';
}

/** Priority, then files before folders, then names in natural order. */
struct ChildOrder
{
    int Compare(MDirectoryTreeDynamic* const& a, MDirectoryTreeDynamic* const& b) const
    {
        if (a->Priority != b->Priority)
            return a->Priority < b->Priority ? -1 : 1;
        // Both flags are reduced to true or false first, so two different non-zero values still
        // count as equal.
        if ((a->IsDirectory != 0) != (b->IsDirectory != 0))
            return a->IsDirectory != 0 ? 1 : -1;
        return MFileBrowsing::CompareNatural(a->Name, b->Name);
    }
};
} // namespace

//==============================================================================
// Construction

MDirectoryTreeDynamic::MDirectoryTreeDynamic(const MStringT<60>& path, char includeFiles, char iconsAndSettings, char priority)
    : MDirectoryTreeBase(RootEntry(path, priority)), IncludeFiles(includeFiles), IconsAndSettings(iconsAndSettings),
      RootPath(path)
{
    DisplayName = MStringT<60>();
    StateFlags = MListItemState::Enabled | MListItemState::HasCheckBox;
}

// Both options are char, so passing them in the root constructor's order would compile and
// silently swap them.
MDirectoryTreeDynamic::MDirectoryTreeDynamic(const MStringT<60>& parentPath, char iconsAndSettings, char includeFiles,
                                             const MFileDescriptor& entry)
    : MDirectoryTreeBase(entry), IncludeFiles(includeFiles), IconsAndSettings(iconsAndSettings)
{
    StateFlags = MListItemState::Enabled | MListItemState::HasCheckBox;
    if (!iconsAndSettings)
        return;
    // The node has no parent until LoadSubItems passes it to AddChild, so GetPath cannot be used
    // yet and the path is built from parentPath.
    const MStringT<60> path = IsAbsoluteName(Name) ? Name : MPathFormat<0>::AppendPath(parentPath, Name);
    Icon = MFile::GetFileIcon(path, Bitmap);
    // A folder that is no longer one, or lacks the file, fails the one open the reading makes.
    if (!MFile::IsSlow(path))
        ReadSettings(MPathFormat<0>::AppendPath(path, MStringT<60>::FromStaticText(SettingsFileName)));
}

//==============================================================================
// Settings

MDirectorySettings MDirectoryTreeDynamic::ParseSettings(std::string_view text)
{
    MDirectorySettings settings;
    // A text of exactly 4096 bytes is still parsed; one of 4097 is not.
    if (text.size() > static_cast<std::size_t>(SettingsSizeLimit))
        return settings;
    MXmlItem root;
    try
    {
        MMemoryStream stream;
        stream.Attach(text.data(), static_cast<long long>(text.size()));
        root.LoadXML(stream);
    }
    catch (MException&)
    {
        return settings;
    }
    // GetAttribute takes no name: it reads the attribute found by the HasAttribute call before it,
    // so each pair must stay together.
    if (root.HasAttribute("font"))
    {
        const MStringT<60> name = root.GetAttribute().GetString();
        // A negative result for an unknown name is raised to 0, because -1 is reserved for "no
        // font given" and ReadSettings would skip it.
        settings.Font = name.IsEmpty() ? MStdFont::Normal : std::max<std::int32_t>(MStdFont::ParseString(name), 0);
    }
    if (root.HasAttribute("priority"))
    {
        // Held to the priority's range instead of wrapping: "200" must not sort first.
        settings.HasPriority = true;
        // Clamping happens in 64 bits, before the cast: 200 becomes 127, where the cast alone
        // would give -56.
        settings.Priority = static_cast<signed char>(std::clamp<std::int64_t>(root.GetAttribute().GetInt64(), -128, 127));
    }
    return settings;
}

void MDirectoryTreeDynamic::ReadSettings(const MStringT<60>& path)
{
    MCatchAllGuard(MStringT<60>("Load directory settings"), [&] {
        std::string text;
        if (!MFile::ReadSmallFile(path, SettingsSizeLimit, text))
            return;
        const MDirectorySettings settings = ParseSettings(text);
        // Only values the file gives are taken over; otherwise Font stays -1 and Priority keeps
        // what the listing entry brought.
        if (settings.Font >= 0)
            Font = settings.Font;
        if (settings.HasPriority)
            Priority = settings.Priority;
    });
}

//==============================================================================
// Children

void MDirectoryTreeDynamic::LoadSubItems()
{
    if (!IsDirectory)
        return;
    const MStringT<60> path = GetPath();
    // Siblings share their parents: their icon look-ups climb only their own folders.
    const MFile::IconLookupScope icons;
    try
    {
        MFileDescriptor entry;
        {
            MFile::Iterator folders(path, 1, 0, nullptr);
            while (folders.GetNext(entry))
            {
                ++EntriesRead;
                // Hidden folders are counted as read but get no node, the same test IsEmpty
                // applies.
                if (!MFile::IsHidden(path, entry.Name))
                    AddChild(new MDirectoryTreeDynamic(path, IconsAndSettings, IncludeFiles, entry));
            }
        }
        if (IncludeFiles)
        {
            MFile::Iterator files(path, 0, 1, nullptr);
            while (files.GetNext(entry))
            {
                ++EntriesRead;
                AddChild(new MDirectoryTreeDynamic(path, IconsAndSettings, IncludeFiles, entry));
            }
        }
        // Stable: equal keys keep the listing order. The list sorts on the heap from HeapSortThreshold children on.
        Children.MergeSort(ChildOrder());
        // Has to follow the sort, since the sort changes the order of the children.
        RelinkChildren();
    }
    catch (MException&)
    {
        // What was read stays, in listing order; the folder counts as read.
    }
}

// Loaded children decide first, then the cached answer; only when neither exists is the folder
// listed.
bool MDirectoryTreeDynamic::IsEmpty()
{
    if ((LoadState & ChildrenLoaded) != 0)
        return Children.Count == 0;
    if (!IsDirectory)
        return true;
    if ((LoadState & EmptinessKnown) != 0)
        return (LoadState & KnownEmpty) != 0;
    // Set before the listing, so every early return below is remembered as "not empty"; only a
    // listing that runs to its end adds KnownEmpty.
    LoadState |= EmptinessKnown;
    const MStringT<60> path = GetPath();
    // A volume may be slow to wake or ask for a disc: it is never examined.
    if (MFile::IsDrivePath(path))
        return false;
    try
    {
        MFile::Iterator folders(path, 1, 0, nullptr);
        MFileDescriptor entry;
        while (folders.GetNext(entry))
        {
            ++EntriesRead;
            if (!MFile::IsHidden(path, entry.Name))
                return false;
        }
    }
    catch (MException&)
    {
        // A folder that cannot be listed counts as not empty until a real load shows what it
        // holds.
        return false;
    }
    LoadState |= KnownEmpty;
    return true;
}

// Two passes let an exact name win over an earlier match that differs in case. With "Docs" at 0
// and "docs" at 1, "docs" gives 1 in the first pass, while "DOCS" gives 0 in the second.
int MDirectoryTreeDynamic::SearchChild(const MStringT<60>& name)
{
    MList<MDirectoryTreeDynamic>& children = GetChildren();
    for (int i = 0; i < children.Count; ++i)
        if (MPathFormat<0>::IsSamePath(children[i]->Name, name))
            return i;
    for (int i = 0; i < children.Count; ++i)
        if (MFileBrowsing::CompareNatural(children[i]->Name, name) == 0)
            return i;
    return -1;
}

//==============================================================================
// Paths and content

MStringT<60> MDirectoryTreeDynamic::GetPath() const
{
    if (Parent == nullptr)
        return RootPath;
    MStringT<60> path = Name;
    // Prepends one ancestor per step, using RootPath for the topmost: "b" below "a" below the root
    // "/home" grows to "a/b", then "/home/a/b". An absolute name ends the climb, as it is already
    // a whole path.
    for (const MDirectoryTreeDynamic* above = Parent; !IsAbsoluteName(path) && above != nullptr; above = above->Parent)
        path = MPathFormat<0>::AppendPath(above->Parent == nullptr ? above->RootPath : above->Name, path);
    return path;
}

MStringT<60> MDirectoryTreeDynamic::GetSubPath() const
{
    if (Parent == nullptr)
        return MStringT<60>();
    MStringT<60> path = Name;
    // Stops before the root, so the same node gives "a/b". A node with an absolute name, or one
    // below it, still yields a full path.
    for (const MDirectoryTreeDynamic* above = Parent; !IsAbsoluteName(path) && above->Parent != nullptr; above = above->Parent)
        path = MPathFormat<0>::AppendPath(above->Name, path);
    return path;
}

MContent MDirectoryTreeDynamic::GetContent(MControl&, MListItemState::Set)
{
    MContent content(DisplayName, MSet<char>(24));
    if (Icon != nullptr)
        content.Change().Set(*Icon);
    else if (Bitmap.GetWidth() > 0 && Bitmap.GetHeight() > 0)
        content.Change().Set(Bitmap);
    if (Font != -1)
        content.Change().Font = Font;
    return content;
}
