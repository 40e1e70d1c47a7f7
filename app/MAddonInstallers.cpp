#include "app/MAddonInstallers.h"

#include "app/MInstallFiles_p.h"
#include "app/MInstallProcessing.h"
#include "app/MStowbayEngine.h"
#include "app/MStowbayGlobals.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MDigestStream.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MFileStream.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlItem.h"
#include "mwindows/presets/MPresetFile.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
/** An optional "-", then decimal digits up to the first other character; none gives 0. Clamped to 64 bits. */
long long ParseSize(const MStringT<60>& line)
{
    const std::string text = line.GetSTDString();
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        at = 1;
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++)
    {
        const int digit = text[at] - '0';
        value = value > (LLONG_MAX - digit) / 10 ? LLONG_MAX : value * 10 + digit;
    }
    return negative ? -value : value;
}

/**
 * The files and folders that an installation is about to create, noted before it writes
 * anything, so that a failed installation can take away what it made and nothing else: files
 * that were there before keep their new content, their folders stay.
 */
class MCreatedFiles
{
public:
    /** Notes what extracting the "dir" and "file" items of `element` into `target` would create. */
    void NoteExtraction(const MStringT<60>& target, MXmlItem& element)
    {
        // Missing folders of the target itself are created by the extraction too: paths are
        // taken from its deepest existing folder.
        std::string base = MFileSystemRoot::GetNativePath(MPathFormat<0>::GetCorrectPath(target));
        std::vector<std::string> above;
        struct stat info{};
        while (base.size() > 1 && ::lstat(base.c_str(), &info) != 0)
        {
            const size_t slash = base.find_last_of('/');
            above.insert(above.begin(), base.substr(slash + 1));
            base = slash == 0 ? std::string("/") : base.substr(0, slash);
        }
        for (size_t depth = 1; depth <= above.size(); ++depth)
            NoteFolder(base, std::vector<std::string>(above.begin(), above.begin() + static_cast<long>(depth)));
        MXmlItem::IteratorRecursive walk;
        walk.Reset(&element);
        while (++walk)
        {
            MXmlItem& item = *walk.Get();
            const bool isFile = item.GetName() == "file";
            if (!isFile && !(item.GetName() == "dir"))
                continue;
            // The components the extraction makes, split as it splits them.
            std::vector<std::string> parts = above;
            for (std::string& part : MLargeResourceLibrary::GetNativeComponents(item))
                parts.push_back(std::move(part));
            const size_t folders = isFile && !parts.empty() ? parts.size() - 1 : parts.size();
            for (size_t depth = above.size() + 1; depth <= folders; ++depth)
                NoteFolder(base, std::vector<std::string>(parts.begin(), parts.begin() + static_cast<long>(depth)));
            if (isFile && parts.size() > above.size())
                NoteFile(base, parts);
        }
    }

    /** Notes one file path (native, absolute) when nothing is at it yet. */
    void NoteFile(const std::string& path)
    {
        const size_t slash = path.find_last_of('/');
        NoteFile(slash == 0 ? std::string("/") : path.substr(0, slash), {path.substr(slash + 1)});
    }

    /** Removes the noted files and then the noted folders that are empty, deepest first; errors are passed over. */
    void Remove() const
    {
        MInstallFiles::MSession files;
        for (const MInstallFiles::MPlace& file : Files)
            try
            {
                if (files.GetKind(file) != MInstallFiles::MKind::Missing)
                    files.DeleteFile(file);
            }
            catch (MException&)
            {
            }
        std::vector<MInstallFiles::MPlace> folders = Folders;
        std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.Parts.size() > b.Parts.size(); });
        for (const MInstallFiles::MPlace& folder : folders)
            try
            {
                if (files.GetKind(folder) == MInstallFiles::MKind::Folder)
                    files.DeleteEmptyFolder(folder);
            }
            catch (MException&)
            {
            }
    }

private:
    static MInstallFiles::MPlace Place(const std::string& base, const std::vector<std::string>& parts)
    {
        std::string path = base == "/" ? std::string() : base;
        for (const std::string& part : parts)
            path += "/" + part;
        return MInstallFiles::MPlace{base == "/" ? std::string() : base, parts, MFileSystemRoot::FromNative(path.c_str())};
    }

    static bool IsMissing(const MInstallFiles::MPlace& place)
    {
        try
        {
            return MInstallFiles::MSession().GetKind(place) == MInstallFiles::MKind::Missing;
        }
        catch (MException&)
        {
            return false;
        }
    }

    // A library may name one path as a folder and as a file: the extraction makes the folder and
    // then fails at the file, so the path is noted as both.
    void NoteFolder(const std::string& base, const std::vector<std::string>& parts)
    {
        const MInstallFiles::MPlace place = Place(base, parts);
        if (NotedFolders.insert(MFileSystemRoot::ToNative(place.Path)).second && IsMissing(place))
            Folders.push_back(place);
    }

    void NoteFile(const std::string& base, const std::vector<std::string>& parts)
    {
        const MInstallFiles::MPlace place = Place(base, parts);
        if (NotedFiles.insert(MFileSystemRoot::ToNative(place.Path)).second && IsMissing(place))
            Files.push_back(place);
    }

    std::vector<MInstallFiles::MPlace> Files;
    std::vector<MInstallFiles::MPlace> Folders;
    std::set<std::string> NotedFiles;
    std::set<std::string> NotedFolders;
};

/** Whether two names are equal without regard to ASCII case. */
bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

/** An open descriptor that closes itself. */
class MDescriptor
{
public:
    explicit MDescriptor(int fd) noexcept : Fd(fd) {}
    ~MDescriptor()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    MDescriptor(const MDescriptor&) = delete;
    MDescriptor& operator=(const MDescriptor&) = delete;
    int Get() const noexcept { return Fd; }

private:
    int Fd;
};

/**
 * Copies the content of the open folder `source` into the place `target` (created when
 * missing): folders and plain files only, links and anything else passed over, nothing followed.
 */
void CopyFolder(int source, const MInstallFiles::MPlace& target, std::vector<char>& buffer, MInstallFiles::MSession& files)
{
    files.CreateFolder(target);
    const int listed = ::dup(source);
    DIR* folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!folder)
    {
        if (listed >= 0)
            ::close(listed);
        throw MException::General(MStringT<60>::Format("Could not read the folder to copy into {0}.").arg(target.Path));
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    ::closedir(folder);
    for (const std::string& name : names)
    {
        MInstallFiles::MPlace place = target;
        place.Parts.push_back(name);
        place.Path = MStringT<60>(target.Path) << "/" << MFileSystemRoot::FromNative(name.c_str());
        struct stat info{};
        if (::fstatat(source, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            const MDescriptor inner(::openat(source, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner.Get() >= 0)
                CopyFolder(inner.Get(), place, buffer, files);
        }
        else if (S_ISREG(info.st_mode))
        {
            const MDescriptor input(::openat(source, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (input.Get() < 0)
                throw MException::General(MStringT<60>::Format("Could not copy the file {0}.").arg(place.Path));
            MInstallFiles::MSource bytes;
            bytes.Read = [&](char* data, int64_t size) -> int64_t {
                const ssize_t count = ::read(input.Get(), data, static_cast<size_t>(size));
                if (count < 0)
                    throw MException::General(MStringT<60>::Format("Could not copy the file {0}.").arg(place.Path));
                return count;
            };
            bytes.Descriptor = input.Get();
            bytes.Length = info.st_size;
            files.WriteFile(place, bytes, buffer.data(), static_cast<int64_t>(buffer.size()), info.st_mtim.tv_sec, [](int64_t) {});
        }
    }
}
} // namespace

MStringT<60> MAddonInstallers::GetFileName(const MStringT<60>& path)
{
    // On the characters: the name keeps every character it has (a carried byte included).
    int start = path.GetLength();
    while (start > 0 && path.GetAt(start - 1) != '/' && path.GetAt(start - 1) != '\\')
        --start;
    return start == 0 ? path : path.GetSubString(start, path.GetLength() - start);
}

MStringT<60> MAddonInstallers::GetTobriskConfigPath()
{
    return MModule::GetDataPath_File_User_RootLevel(MStringT<60>("TobriskConfig.xml"), 0);
}

namespace
{
/** The add-on configuration is the user's own file, which he may have made a link. */
constexpr MDamagedFile::Links TobriskConfigLinks = MDamagedFile::Links::Followed;

/**
 * Loads "TobriskConfig.xml"; false when there is none. A damaged one, or one of another shape, is
 * kept aside and said in the log and on standard error, with what follows (`consequence`).
 */
bool LoadTobriskConfig(MXmlItem& config, const char* consequence)
{
    MStringT<60> warning;
    const MDamagedFile::Result result = MDamagedFile::Load(config, MAddonInstallers::GetTobriskConfigPath(), TobriskConfigLinks,
                                                           MStringT<60>("TobriskConfig"), "add-on configuration", consequence, warning);
    if (result == MDamagedFile::Result::Damaged)
        WriteErrorToLog(warning);
    return result == MDamagedFile::Result::Loaded;
}
} // namespace

MStringT<60> MAddonInstallers::GetTobriskFactoryPath()
{
    MXmlItem config;
    if (LoadTobriskConfig(config, "the factory folder of Tobrisk is the one in the Documents folder"))
    {
        const MStringT<60> path = config.GetAttribute("Path", MStringT<60>());
        // A relative folder would be taken from wherever the program was started: only a folder
        // from the root or the home folder names a place.
        const char first = path.IsEmpty() ? '\0' : static_cast<char>(path.GetAt(0));
        if (first == '/' || first == '\\' || first == '~')
            return MPathFormat<0>::GetCorrectPath(path);
    }
    return MStringT<60>(MFile::SystemPath::Peek(MFile::SystemPath::Documents)) << "/Tobrisk";
}

void MAddonInstallers::SetTobriskFactoryPath(const MStringT<60>& path)
{
    if (path.IsEmpty())
        throw MException(MStringT<60>(), MStringT<60>("The factory folder of Tobrisk is empty and is not stored."), 0);
    MXmlItem config;
    LoadTobriskConfig(config, "a new one is written with the factory folder");
    config.SetName(MStringT<60>("TobriskConfig"));
    config.SetAttribute("Path", MVariant(MPathFormat<0>::GetCorrectPath(path)));
    // Written beside and renamed over the old file, so that a killed save leaves the old one whole.
    // Every save waits for the disk: a file that holds the folder already (every start stores
    // it) is on the disk as it stands.
    MStowbayEngine::SaveSettingsFile(config, GetTobriskConfigPath(), "add-on configuration",
                                     MFile::InOneStep(MDurability::WaitForDiskWhenChanged, TobriskConfigLinks));
}

void MAddonInstallers::SaveInstallLog(const MXmlItem& log, const MStringT<60>& addonPath)
{
    MCatchAllGuard(MStringT<60>("Save installation log"), [&] {
        try
        {
            MFile::WriteInOneStep(MStringT<60>(MLargeResourceLibrary::GetInstallLogPath()) << "/" << GetFileName(addonPath) << ".xml",
                                  [&log](MStream& file) { log.SaveXML(file, false, false); }, MDurability::WaitForDisk);
        }
        catch (MException&)
        {
        }
    });
}

void MAddonInstallers::InstallTobriskPack(MProgressWindowOrBar& progress, const MStringT<60>& path, MStringT<60> name)
{
    const MStringT<60> fileName = GetFileName(path);
    try
    {
        const MStringT<60> md5Path = MStringT<60>(path) << ".md5";
        if (MFile::Exists(md5Path))
        {
            MStringT<60> digest;
            long long expected = 0;
            {
                MFileStream list(md5Path, MFileStream::FlagRead);
                digest = list.ReadLine(0);
                expected = ParseSize(list.ReadLine(0));
            }
            progress.SetAll(MStringT<60>("Testing pack ") << fileName, 0, static_cast<double>(expected) - 1, 0, true, 0);
            const long long size = MFile::GetFileSize(path);
            if (size != expected)
                throw MException(MStringT<60>(), MStringT<60>::Format("Tobrisk pack is corrupt, size should be {0} but is {1}.").arg(expected).arg(size), 0);
            const MStringT<60> computed = MMD5Stream::GenerateMD5(path);
            progress.Increase(static_cast<double>(size), 0, 1);
            if (!MMD5Stream::SameDigest(computed, digest))
                throw MException(MStringT<60>(),
                                 MStringT<60>::Format("Tobrisk pack is corrupt, MD5 does not match, should be {0} but is {1}.").arg(digest).arg(computed), 0);
        }
        progress.SetAll(MStringT<60>("Installing pack ") << fileName, 0, 1, 0, true, 0);
        const MStringT<60> factory = GetTobriskFactoryPath();
        MLargeResourceLibrary library;
        library.Load(path);
        MXmlItem log(MStringT<60>("Installation"));
        log.SetAttribute("type", MVariant(MStringT<60>("Tobrisk")));
        log.SetAttribute("name", MVariant(name));
        MXmlItem* section = log.GetSubItem(MStringT<60>("Tobrisk"));
        MFile::CreatePath(factory);
        library.ExtractFiles(factory, progress, nullptr, section, 0);
        SaveInstallLog(log, path);
    }
    catch (MException& exception)
    {
        throw MException(MStringT<60>(), MStringT<60>::Format("Error installing pack '{0}'.\n\n{1}").arg(path).arg(exception.GetMessage()), 0);
    }
}

bool MAddonInstallers::IsPlainFolderName(const MStringT<60>& name)
{
    // On the bytes the folder's name will have: a character that carries a letter is none.
    std::string text;
    try
    {
        text = MFileSystemRoot::ToNative(name);
    }
    catch (MException&)
    {
        return false;
    }
    if (text.empty() || text.find_first_not_of('.') == std::string::npos)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

MStringT<60> MAddonInstallers::GetPluginDevicePath(const MStringT<60>& product, char create)
{
    // The product comes from outside data and becomes a folder name: one plain name only.
    if (!IsPlainFolderName(product))
        throw MException(MStringT<60>(), MStringT<60>("Invalid product name ") << product << ".", 0);
    const std::string name = MFileSystemRoot::ToNative(product);
    const MStringT<60> folder = EqualNoCase(name, "Ravelwood") ? MStringT<60>("RavelwoodInstruments")
                                : EqualNoCase(name, "Tandrix") ? MStringT<60>("Orvalis Tandrix/ActivePresets")
                                                               : MStringT<60>(product) << "Devices";
    // Every step stays below the install roots and follows no link: a link planted at the
    // device folder would otherwise carry the extraction elsewhere.
    const std::vector<std::string> roots = MInstallProcessing::GetInstallRoots();
    const MStringT<60> userPath = MPathFormat<0>::AppendPath(MModule::GetDataPath_User(MStringT<60>(), 0), folder);
    const MInstallFiles::MPlace user = MInstallFiles::Resolve(userPath, roots);
    MInstallFiles::MSession files;
    if (files.GetKind(user) == MInstallFiles::MKind::Folder)
        return userPath;
    try
    {
        files.CreateFolder(user);
        return userPath;
    }
    catch (MException&)
    {
    }
    // The per-user folder could not be made: the machine-wide one is copied in its place.
    const MStringT<60> globalPath = MPathFormat<0>::AppendPath(MModule::GetDataPath_Global(MStringT<60>()), folder);
    const MInstallFiles::MPlace global = MInstallFiles::Resolve(globalPath, roots);
    if (files.GetKind(global) == MInstallFiles::MKind::Folder)
    {
        // Read as the account that controls the machine-wide folder, reached the one way.
        std::string native = global.Root;
        for (const std::string& part : global.Parts)
            native.append("/").append(part);
        const MReachedFolder reached = MFileSystemRoot::Reach(MFileSystemRoot::FromNative(native.empty() ? "/" : native.c_str()));
        int fd = -1;
        if (reached.Handle >= 0 && reached.Missing.empty())
        {
            const MActingAs acting(reached.Account);
            fd = ::openat(reached.Handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        const MDescriptor source(fd);
        if (source.Get() < 0)
            throw MException::General(MStringT<60>::Format("Could not read the folder {0}.").arg(globalPath));
        std::vector<char> buffer(1 << 20);
        CopyFolder(source.Get(), user, buffer, files);
        files.Commit();
        return userPath;
    }
    if (!create)
        return MStringT<60>();
    files.CreateFolder(user);
    return userPath;
}

void MAddonInstallers::InstallProduct(MProgressWindowOrBar& progress, const MStringT<60>& path, MStringT<60> name)
{
    // The download thread cannot ask for the folder; the window asks before it queues a file.
    const MStringT<60> sampleRoot = MWindows::SampleRoot;
    if (sampleRoot.IsEmpty())
        throw MException(MStringT<60>(), MStringT<60>("Sample root folder needs to be specified first."), 0);
    MLargeResourceLibrary library;
    library.Load(path);
    const MStringT<60> product = library.GetAttribute("PluginID", MStringT<60>("Ravelwood"));
    const MStringT<60> deviceFolder = GetPluginDevicePath(product, 1);
    MXmlItem* presets = library.GetExistingSubItem(MStringT<60>("Presets"));
    MXmlItem* devices = library.GetExistingSubItem(MStringT<60>("Devices"));
    MXmlItem* samples = library.GetExistingSubItem(MStringT<60>("Samples"));
    // Every path is checked before anything is written, the preset file included.
    for (MXmlItem* part : {devices, samples})
        if (part)
        {
            MLargeResourceLibrary::CheckExtractPaths(*part);
            MLargeResourceLibrary::CheckLogPaths(*part);
        }

    MXmlItem log(MStringT<60>("Installation"));
    log.SetAttribute("type", MVariant(product));
    log.SetAttribute("name", MVariant(name));
    MCreatedFiles created;
    try
    {
        if (devices)
            created.NoteExtraction(deviceFolder, *devices);
        if (samples)
            created.NoteExtraction(sampleRoot, *samples);
        if (presets)
        {
            const MStringT<60> presetFile = MModule::GetDataPath_File_User_RootLevel(MStringT<60>(product) << ".presets", 0);
            created.NoteFile(MFileSystemRoot::GetNativePath(presetFile));
            MXmlItem tree(presets->GetName());
            // A product's first add-on brings its preset file; one that exists but cannot be read
            // fails the installation and stays as it is.
            if (MFile::Exists(presetFile))
                MPresetFile::LoadTree(tree, presetFile, MXmlItem::MaxDocumentSize, MDamagedFile::Links::Followed);
            MXmlItem incoming;
            incoming = *presets;
            MPresetManager::FixPresetNames(tree);
            MPresetManager::FixPresetNames(incoming);
            MPresetManager::Merge(tree, incoming, 0, 0, false, false);
            MFile::WriteInOneStep(presetFile, [&tree](MStream& file) { tree.SaveMBX(file, true); });
        }
        if (devices)
        {
            progress.SetText(MStringT<60>("Installing devices"), 1, 0);
            library.ExtractFiles(deviceFolder, progress, devices, log.GetSubItem(MStringT<60>("Ravelwood")), 1);
        }
        if (samples)
        {
            progress.SetText(MStringT<60>("Installing samples"), 1, 0);
            library.ExtractFiles(sampleRoot, progress, samples, log.GetSubItem(MStringT<60>("Samples")), 0);
        }
    }
    catch (MException&)
    {
        // No log is written for a failed installation, so nothing could remove what it left.
        created.Remove();
        throw;
    }
    SaveInstallLog(log, path);
}
