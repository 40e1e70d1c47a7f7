/*
 * Turns extension masks into filters, lists folders entry by entry and picks icons for paths. A
 * mask is split and sorted once when its filter is made, then searched for each tested name. The
 * iterator's constructor settles where entries come from: an open directory, entries it makes up
 * itself, or for "/Users" first one and then the other; GetNext then walks that source once.
 * GetFileList recurses over such iterators and sorts at the end. Icon look-ups climb from a folder
 * towards the root, helped by process-wide bitmap caches and a per-thread scope that remembers
 * fruitless climbs.
 */
#include "kernel/MFileIterator.h"

#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MFileVolumes_p.h"
#include "kernel/MPathFormat.h"
#include "kernel/MPlatformServices.h"
#include "kernel/MStringCompare.h"
#include "kernel/MSystemPath.h"

#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

// The masks and the filters built from them live in one unit so that the filters are made after
// the masks during static initialisation.
const MStringT<60> MFile::PostfixEXE(".app");
const MStringT<60> MFile::DirectoryIconFileName(".directoryicon");
const MStringT<60> MFile::AudioFileMask("wav;rf64;maf;aif;aiff;mp3;flac;aifc;m4a;aac;ac3;caf;mp4;snd;au;sd2");
const MStringT<60> MFile::ImageFileMask("png;jpg;jpeg;tga;mimg");
const MStringT<60> MFile::TextFileMask("txt;rtf;doc;pdf");
const MStringT<60> MFile::NeuralAmpFileMask("nam");

const MFileFilter MFileFilter::Audio("Audio files", MFile::AudioFileMask);
const MFileFilter MFileFilter::Images("Image files", MFile::ImageFileMask);
const MFileFilter MFileFilter::Text("Text files", MFile::TextFileMask);
const MFileFilter MFileFilter::NAM("NeuralAmp files", MFile::NeuralAmpFileMask);

namespace
{
using Path = MPathFormat<0>;

// The binary search in Contains relies on this being the order Extensions was sorted in; a
// different comparison here would miss extensions.
int Compare(const MStringT<60>& a, const MStringT<60>& b) noexcept
{
    return CompareStrings(a, 0, b, 0, INT_MAX);
}
} // namespace

//==================================================================================================
// File filters

MFileType::MFileType(const MStringT<60>& name, const MStringT<60>& extensions) : Name(name)
{
    if (extensions.IsEmpty())
        return;
    MSplit(extensions, ';', Extensions);
    Extensions.MergeSort();
}

bool MFileType::Contains(const MStringT<60>& extension) const
{
    if (Extensions.Count == 0)
        return true;
    // Binary search over the sorted list. With doc, pdf, rtf, txt and "rtf" sought, middle is 1
    // (pdf, too small), low becomes 2 and middle 2 matches; for "wav" low runs on to 4, passes
    // high and the answer is false.
    int low = 0;
    int high = Extensions.Count - 1;
    while (low <= high)
    {
        const int middle = (low + high) / 2;
        const int order = Compare(Extensions[middle], extension);
        if (order == 0)
            return true;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return false;
}

void MFileFilter::Add(const MStringT<60>& name, const MStringT<60>& extensions)
{
    Types.push_back(std::make_unique<MFileType>(name, extensions));
}

const MFileType* MFileFilter::GetByExtension(const MStringT<60>& extension) const
{
    // The order of adding decides: a type without extensions takes everything and hides the types
    // added after it.
    for (const auto& type : Types)
        if (type->Contains(extension))
            return type.get();
    return nullptr;
}

bool MFileFilter::Is(const MStringT<60>& path) const
{
    return GetByExtension(Path::ExtractExtension(path)) != nullptr;
}

//==================================================================================================
// Directory entries

void MFileDescriptor::Initialize(bool isVolumeListing, bool isFolder)
{
    // In a volume listing the entry's own kind is ignored, so a mount point that appears as a link
    // still counts as a folder.
    IsDirectory = (isVolumeListing || isFolder) ? 1 : 0;
}

MDirectoryTreeBase::MDirectoryTreeBase(const MFileDescriptor& descriptor)
    : Name(descriptor.Name),
      DisplayName(descriptor.IsSpecial ? MPathFormat<0>::ExtractFileName(descriptor.Name) : descriptor.Name),
      IsDirectory(descriptor.IsDirectory),
      IsSpecial(descriptor.IsSpecial),
      IsUserFolder(descriptor.IsUserFolder),
      Priority(descriptor.Priority)
{
}

//==================================================================================================
// Iterator

struct MFile::Iterator::Listing
{
    DIR* Handle = nullptr;
    std::string Folder;

    ~Listing()
    {
        if (Handle)
            closedir(Handle);
    }
};

MFile::Iterator::Iterator(const MStringT<60>& folder, char returnFolders, char returnFiles, const MFileFilterBase* filter)
    : Folder(folder), ReturnFolders(returnFolders), ReturnFiles(returnFiles), Filter(filter)
{
    const MStringT<60> normalised = Path::GetCorrectPath(folder);
    if (normalised == "/")
    {
        Mode = 2;
        VirtualIndex = 0;
        return;
    }
    if (normalised == "/Volumes" && !MFile::IsDirectory(normalised))
    {
        // No volumes folder below the root: the volumes are the mount points of removable media.
        Mode = 3;
        if (returnFolders)
            Volumes = MFileVolumes::GetMountedVolumes();
        VirtualIndex = Volumes.empty() ? -1 : 0;
        return;
    }
    if (normalised == "/Users")
    {
        // Set before the directory is opened and kept on the early returns below, so the home
        // entry is still offered when "/Users" cannot be read.
        Mode = 1;
        VirtualIndex = 0;
    }
    auto listing = std::make_unique<Listing>();
    try
    {
        listing->Folder = MFileSystemRoot::GetNativePath(normalised);
    }
    catch (MException&)
    {
        // A folder that may not be mapped lists nothing, as one that cannot be opened.
        return;
    }
    listing->Handle = opendir(listing->Folder.c_str());
    if (!listing->Handle)
        return;
    Platform = std::move(listing);
    IsVolumes = normalised == "/Volumes" ? 1 : 0;
}

// Defined here because deleting the Listing held by the unique_ptr needs the complete type, which
// the header only declares.
MFile::Iterator::~Iterator() = default;

// Delivers real entries first, then virtual ones. The descriptor is filled before an entry is
// tested against the requested kinds and the filter, so after a false return it may hold a
// rejected entry.
bool MFile::Iterator::GetNext(MFileDescriptor& descriptor)
{
    if (Mode < 2 && Platform)
    {
        while (const dirent* entry = readdir(Platform->Handle))
        {
            // Skips just "." and "..", which would send a recursive listing round in circles;
            // names such as ".directoryicon" or "..." pass.
            if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)))
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN)
            {
                // Some file systems leave the kind out of the entry; a link stays a file, as in the
                // catalogue, so listings never loop through linked folders.
                const std::string native = Platform->Folder + "/" + entry->d_name;
                struct stat info;
                isFolder = lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            }
            descriptor.Name = MFileSystemRoot::FromNative(entry->d_name);
            descriptor.IsSpecial = 0;
            descriptor.IsUserFolder = 0;
            descriptor.Priority = 0;
            descriptor.Initialize(IsVolumes != 0, isFolder);
            // The filter applies to files alone; folders depend on ReturnFolders, so a recursive
            // listing reaches folders whatever their names.
            if (descriptor.IsDirectory ? !ReturnFolders : (!ReturnFiles || (Filter && !Filter->Is(descriptor.Name))))
                continue;
            ++Returned;
            return true;
        }
        // Closes the directory at its end. Later calls skip the loop, and for a plain folder
        // VirtualIndex is still -1, so they keep returning false.
        Platform.reset();
    }
    if (VirtualIndex < 0)
        return false;

    descriptor.IsDirectory = 1;
    descriptor.IsSpecial = 1;
    descriptor.Priority = 0;
    if (Mode == 1)
    {
        VirtualIndex = -1;
        const MStringT<60> home = SystemPath::Peek(SystemPath::User);
        if (!MFile::IsDirectory(home))
            return false;
        descriptor.Name = Path::ExtractFileName(home);
        descriptor.IsUserFolder = 1;
        return true;
    }
    if (Mode == 3)
    {
        // Volumes are named by their absolute mount points, as the user's folders of the root are.
        descriptor.Name = Volumes[static_cast<std::size_t>(VirtualIndex)];
        descriptor.IsUserFolder = 0;
        ++VirtualIndex;
        if (VirtualIndex >= static_cast<int>(Volumes.size()))
            VirtualIndex = -1;
        return true;
    }
    static const char* const Places[] = {"Applications", "Library", "System", "Users", "Volumes"};
    static const SystemPath::Enum UserPlaces[] = {SystemPath::User, SystemPath::UserDesktop, SystemPath::UserDocuments, SystemPath::Download};
    while (VirtualIndex >= 0)
    {
        const int index = VirtualIndex;
        // Indices 0 to 4 pick from Places and 5 to 8 from UserPlaces, so index 6 means
        // UserPlaces[1], the desktop. The index moves on before the existence test: otherwise a
        // missing folder would be tried for ever. A change to either array must change the 5 and
        // the 8 as well.
        VirtualIndex = index >= 8 ? -1 : index + 1;
        if (index < 5)
        {
            descriptor.Name = MStringT<60>::FromStaticText(Places[index]);
            descriptor.IsUserFolder = 0;
            return true;
        }
        // The user's folders are only looked up: listing the root makes none, and one that does
        // not exist is left out.
        MStringT<60> folder = SystemPath::Peek(UserPlaces[index - 5]);
        if (!MFile::IsDirectory(folder))
            continue;
        descriptor.Name = std::move(folder);
        descriptor.IsUserFolder = 1;
        descriptor.Priority = 1;
        return true;
    }
    return false;
}

//==================================================================================================
// Lists

namespace
{
// Works on two paths in step: folder is where the entries are read, prefix is how they are named
// in the list.
void ListFolder(char includeFolders, char includeFiles, const MStringT<60>& folder, const MStringT<60>& prefix, char recursive, MStringList& list,
                const MFileFilterBase* filter, MFile::GetFileListProgress* progress)
{
    MCatchAllGuard(MStringT<60>("MFile::GetFileListRecursed"), [&] {
        // Asked once for each folder before it is opened. A refusal skips that folder and what
        // lies below it, while its siblings are still asked about.
        if (progress && !progress->Continue(folder))
            return;
        // A recursive listing needs the folders from the iterator even when the caller wants none
        // in the list.
        MFile::Iterator iterator(folder, (includeFolders || recursive) ? 1 : 0, includeFiles, filter);
        MFileDescriptor descriptor;
        while (iterator.GetNext(descriptor))
        {
            const MStringT<60> name = Path::AppendPath(prefix, descriptor.Name);
            if (descriptor.IsDirectory)
            {
                if (includeFolders)
                    list.Add(name);
                if (recursive)
                    ListFolder(includeFolders, includeFiles, Path::AppendPath(folder, descriptor.Name), name, recursive, list, filter, progress);
            }
            else
                list.Add(name);
        }
    });
}
} // namespace

void MFile::GetFileList(char includeFolders, char includeFiles, const MStringT<60>& base, const MStringT<60>& folder, char recursive, MStringList& list,
                        const MFileFilterBase* filter, GetFileListProgress* progress)
{
    const MStringT<60> normalised = Path::GetCorrectPath(folder);
    const MStringT<60> prefix = base.IsEmpty() ? normalised : Path::GetRelativePath(normalised, Path::GetCorrectPath(base));
    if (IsDirectory(normalised))
    {
        ListFolder(includeFolders, includeFiles, normalised, prefix, recursive, list, filter, progress);
        // One sort after the whole recursion; it also reorders what the caller had in the list
        // before.
        list.SortAlphaNum();
        return;
    }
    if (includeFiles && Exists(normalised) && (!filter || filter->Is(normalised)))
        list.Add(prefix);
}

//==================================================================================================
// Icons

namespace
{
/** The icon caches: they own their bitmaps for the life of the process and are never torn down. */
struct IconCaches
{
    // Keyed by the native path of the icon file, so folders that climb to the same icon share one
    // bitmap.
    std::unordered_map<std::string, MBitmap*> DirectoryIcons;
    MBitmap* FileImages[MFileIcon::Count] = {};
};

IconCaches& GetIconCaches()
{
    static IconCaches* caches = new IconCaches;
    return *caches;
}

MBitmap* GetBuiltInIcon(MFileIcon::Enum icon)
{
    // The reference writes the loaded bitmap straight into the cache; a null result leaves the
    // slot empty, so the next call tries again.
    MBitmap*& slot = GetIconCaches().FileImages[icon];
    if (!slot)
        slot = MPlatformServices::Get().LoadFileIcon(icon);
    return slot;
}
} // namespace

namespace
{
/** The innermost icon look-up scope of this thread; null outside one. */
thread_local MFile::IconLookupScope* ActiveIconScope = nullptr;
} // namespace

MFile::IconLookupScope::IconLookupScope() : Previous(ActiveIconScope)
{
    // Scopes nest like a stack, so they must end in reverse order and on the thread that made
    // them. An inner scope starts with its own empty list and does not consult the outer one.
    ActiveIconScope = this;
}

MFile::IconLookupScope::~IconLookupScope()
{
    ActiveIconScope = Previous;
}

bool MFile::IconLookupScope::IsKnownWithoutIcon(const MStringT<60>& folder) const noexcept
{
    for (const MStringT<60>& known : FoldersWithoutIcon)
        if (Path::IsSamePath(known, folder))
            return true;
    return false;
}

// Looks for the nearest icon file from the folder upwards and falls back to a built-in picture.
// After a fruitless climb from "/a/b/c" the scope remembers "/a/b" and "/a"; a look-up for
// "/a/b/d" then tests that folder alone and stops at "/a/b".
MBitmap* MFile::GetFileIcon(const MStringT<60>& path, MBitmap&)
{
    if (IsDirectory(path))
    {
        IconLookupScope* scope = ActiveIconScope;
        MStringT<60> current = Path::GetCorrectPath(path);
        std::vector<MStringT<60>> climbed;
        while (!current.IsEmpty() && current != "/")
        {
            if (scope != nullptr && scope->IsKnownWithoutIcon(current))
                break;
            if (scope != nullptr)
                climbed.push_back(current);
            const MStringT<60> iconPath = Path::AppendPath(current, DirectoryIconFileName);
            if (Exists(iconPath))
            {
                auto& cache = GetIconCaches().DirectoryIcons;
                const std::string key = MFileSystemRoot::GetNativePath(iconPath);
                if (const auto found = cache.find(key); found != cache.end())
                    return found->second;
                try
                {
                    // A null or failed load is not cached and ends the look-up with null: neither
                    // a parent's icon nor a built-in one replaces it.
                    MBitmap* bitmap = MPlatformServices::Get().LoadDirectoryIcon(iconPath);
                    if (bitmap)
                        cache.emplace(key, bitmap);
                    return bitmap;
                }
                catch (MException&)
                {
                    return nullptr;
                }
            }
            current = Path::ExtractPath(current);
        }
        // The looked-up folder itself is not climbed again by its siblings; its parents are.
        if (scope != nullptr && climbed.size() > 1)
            scope->FoldersWithoutIcon.insert(scope->FoldersWithoutIcon.end(), climbed.begin() + 1, climbed.end());
        // Only compared: looking up a picture makes no folder.
        MFileIcon::Enum icon = MFileIcon::Folder;
        // Reached when the climb found no icon file, so one placed in the home folder takes
        // precedence over the Home picture.
        if (path == SystemPath::Peek(SystemPath::User))
            icon = MFileIcon::Home;
        else if (path == SystemPath::Peek(SystemPath::UserDocuments))
            icon = MFileIcon::Documents;
        else if (path == SystemPath::Peek(SystemPath::Download))
            icon = MFileIcon::Downloads;
        else if (path == SystemPath::Peek(SystemPath::UserDesktop))
            icon = MFileIcon::Desktop;
        return GetBuiltInIcon(icon);
    }
    // Files are classified by extension alone; those without a branch here, such as "nam", get the
    // plain file picture.
    if (MFileFilter::Audio.Is(path))
        return GetBuiltInIcon(MFileIcon::FileAudio);
    if (MFileFilter::Images.Is(path))
        return GetBuiltInIcon(MFileIcon::FileImage);
    if (MFileFilter::Text.Is(path))
        return GetBuiltInIcon(MFileIcon::FileText);
    return GetBuiltInIcon(MFileIcon::File);
}
