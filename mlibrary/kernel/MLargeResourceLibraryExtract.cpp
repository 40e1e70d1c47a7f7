#include "kernel/MLargeResourceLibrary.h"

#include "kernel/MDateTime.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr long long CopyPiece = 1048576;
constexpr long long MergePiece = 65536;

std::atomic<MPresetInstallService*> PresetInstaller{nullptr};

MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>(name));
}

/** A path of the library that would leave the target: found before anything was written. */
[[noreturn]] void ThrowInvalidPath(const MStringT<60>& path)
{
    throw MException::General(MStringT<60>::Format("Invalid path {0} in the library, nothing was extracted.").arg(path));
}

/** A link found where a folder was when extraction began: files before it were written. */
[[noreturn]] void ThrowStoppedAtLink(const MStringT<60>& path)
{
    throw MException::General(MStringT<60>::Format("Extraction stopped at {0}: a folder on its way has become a symbolic "
                                                   "link. What was extracted before it stays in place.")
                                  .arg(path));
}

bool IsNamed(const MXmlItem& element, const char* name)
{
    return element.GetName() == name;
}

/** The item's path as the library writes it. */
MStringT<60> WrittenPathOf(const MXmlItem& element)
{
    return element.GetExistingAttribute(Key(MLargeResourceLibrary::AttributePath)).GetString();
}

/** The item's path with every '\\' turned into '/', as paths are everywhere in the system. */
MStringT<60> PathOf(const MXmlItem& element)
{
    MStringT<60> path = WrittenPathOf(element);
    path.ReplaceAll('\\', '/');
    return path;
}

/**
 * The bytes the system receives for the item's path (MFileSystemRoot::ToNative of PathOf): every
 * check that guards a call is made on them, so that a character carrying '/' or '.' is never a
 * separator or a step that the checks of the characters missed. A path that no file name can hold
 * is an invalid path of the library.
 */
std::string NativePathOf(const MXmlItem& element)
{
    try
    {
        return MFileSystemRoot::ToNative(PathOf(element));
    }
    catch (MException&)
    {
        ThrowInvalidPath(WrittenPathOf(element));
    }
}

/** The components of native bytes, split at '/', without empty and "." components. */
std::vector<std::string> SplitComponents(const std::string& text)
{
    std::vector<std::string> components;
    size_t begin = 0;
    while (begin <= text.size())
    {
        size_t end = text.find('/', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string component = text.substr(begin, end - begin);
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        begin = end + 1;
    }
    return components;
}

/** A file descriptor that closes itself. */
class MDescriptor
{
public:
    explicit MDescriptor(int handle = -1) noexcept : Handle(handle) {}
    ~MDescriptor()
    {
        if (Handle >= 0)
            ::close(Handle);
    }
    MDescriptor(MDescriptor&& other) noexcept : Handle(other.Handle) { other.Handle = -1; }
    MDescriptor& operator=(MDescriptor&& other) noexcept
    {
        std::swap(Handle, other.Handle);
        return *this;
    }
    int Get() const noexcept { return Handle; }

private:
    int Handle;
};

/**
 * Opens (creating what is missing) the folders `components` below the folder `base`, one at a
 * time and never through a symbolic link, so that nothing planted below the target can redirect
 * the writes elsewhere. `libraryPath` names the item in messages; `shownBase` is the target. The
 * links found before extraction began were refused already: a link here has appeared since.
 */
MDescriptor OpenFolderBeneath(const MDescriptor& base, const std::vector<std::string>& components, size_t count, const MStringT<60>& shownBase,
                              const MStringT<60>& libraryPath)
{
    MDescriptor current(::fcntl(base.Get(), F_DUPFD_CLOEXEC, 0));
    if (current.Get() < 0)
        throw MException::General(MStringT<60>::Format("Could not create path \"{0}\".").arg(shownBase));
    std::string walked;
    for (size_t i = 0; i < count; ++i)
    {
        const std::string& name = components[i];
        walked += walked.empty() ? name : "/" + name;
        // 0777 minus the umask, as every folder the library creates.
        if (::mkdirat(current.Get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            throw MException::General(MStringT<60>::Format("Could not create path \"{0}\".")
                                          .arg(MPathFormat<0>::AppendPath(shownBase, MFileSystemRoot::FromNative(walked.c_str()))));
        MDescriptor next(::openat(current.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0)
        {
            struct stat info;
            if (::fstatat(current.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                ThrowStoppedAtLink(libraryPath);
            throw MException::General(MStringT<60>::Format("Could not create path \"{0}\".")
                                          .arg(MPathFormat<0>::AppendPath(shownBase, MFileSystemRoot::FromNative(walked.c_str()))));
        }
        current = std::move(next);
    }
    return current;
}

/** Writes all bytes to the descriptor; "Error writing to file …" (256) when it cannot. */
void WriteAll(int handle, const uint8_t* data, long long length, const MStringT<60>& shownPath)
{
    while (length > 0)
    {
        const ssize_t written = ::write(handle, data, static_cast<size_t>(length));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw MException::StreamFailure(
                MStringT<60>::Format("Error writing to file \"{0}\". Probably the disk is full.").arg(shownPath));
        data += written;
        length -= written;
    }
}

void AddToTotals(MXmlItem& element, long long written, int count)
{
    const MStringAndHashT<24> size = Key("size");
    const MStringAndHashT<24> files = Key("count");
    const long long oldSize = element.HasAttribute(size) ? element.GetAttribute().GetInt64() : 0;
    element.SetAttribute(size, MVariant(static_cast<int64_t>(oldSize + written)));
    const int32_t oldCount = element.HasAttribute(files) ? element.GetAttribute().GetInt32() : 0;
    element.SetAttribute(files, MVariant(static_cast<int32_t>(oldCount + count)));
}
} // namespace

//==================================================================================================
// Path checks

std::vector<std::string> MLargeResourceLibrary::GetNativeComponents(const MXmlItem& item)
{
    return SplitComponents(NativePathOf(item));
}

void MLargeResourceLibrary::CheckExtractPaths(MXmlItem& element)
{
    MXmlItem::IteratorRecursive walk;
    walk.Reset(&element);
    while (++walk)
    {
        MXmlItem& item = *walk.Get();
        const bool isFile = IsNamed(item, FileItemName);
        if (!isFile && !IsNamed(item, DirItemName))
            continue;
        const MStringT<60> written = WrittenPathOf(item);
        if (!MFile::IsContainedRelativePath(PathOf(item)))
            ThrowInvalidPath(written);
        // What the system would take for a climb out of the target, on the bytes it receives
        // (which hold no zero: ToNative refuses one).
        const std::string bytes = NativePathOf(item);
        const std::vector<std::string> components = SplitComponents(bytes);
        if ((!bytes.empty() && bytes.front() == '/') || std::find(components.begin(), components.end(), "..") != components.end())
            ThrowInvalidPath(written);
        // A file needs a name of its own.
        if (isFile && components.empty())
            ThrowInvalidPath(written);
        if (isFile && (bytes.back() == '/' || (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "/.") == 0)))
            ThrowInvalidPath(written);
    }
}

namespace
{
/** Calls `check(item, isFile)` for each file and folder item below `element`, in document order. */
template <class Check>
void ForEachPathItem(MXmlItem& element, Check&& check)
{
    MXmlItem::Iterator child;
    child.Reset(&element, true);
    while (++child)
    {
        MXmlItem& item = *child.Get();
        const bool isFile = IsNamed(item, MLargeResourceLibrary::FileItemName);
        if (isFile || IsNamed(item, MLargeResourceLibrary::DirItemName))
            check(item, isFile);
    }
}
} // namespace

void MLargeResourceLibrary::CheckLogPaths(MXmlItem& element)
{
    ForEachPathItem(element, [](MXmlItem& item, bool isFile) {
        const MStringT<60> path = PathOf(item);
        // The log keeps each path as an element's text: a path its text form would not give
        // back would be written, and its removal would look for another name and leave it.
        const auto loggable = [](const MStringT<60>& logged) { return MXmlItem::ReadsBackAsText(logged, MXmlItem::TextPart::ElementValue); };
        if (!loggable(path) || (isFile && !loggable(MPathFormat<0>::ExtractPath(path))))
            ThrowInvalidPath(WrittenPathOf(item));
    });
}

void MLargeResourceLibrary::CheckExtractTarget(const MStringT<60>& target, MXmlItem& element)
{
    const std::string root = MFileSystemRoot::GetNativePath(MPathFormat<0>::GetCorrectPath(target));
    ForEachPathItem(element, [&root](MXmlItem& item, bool isFile) {
        const std::vector<std::string> components = GetNativeComponents(item);
        const size_t folders = isFile ? components.size() - 1 : components.size();
        std::string walked = root;
        for (size_t i = 0; i < folders; ++i)
        {
            walked += "/" + components[i];
            struct stat info;
            if (::lstat(walked.c_str(), &info) != 0)
                break; // created fresh from here on
            if (S_ISLNK(info.st_mode))
                ThrowInvalidPath(WrittenPathOf(item));
            if (!S_ISDIR(info.st_mode))
                throw MException::General(MStringT<60>::Format("Could not create path \"{0}\".").arg(MFileSystemRoot::FromNative(walked.c_str())));
        }
    });
}

//==================================================================================================
// Extraction

void MLargeResourceLibrary::SetPresetInstaller(MPresetInstallService* installer) noexcept
{
    PresetInstaller.store(installer, std::memory_order_release);
}

void MLargeResourceLibrary::ExtractFiles(const MStringT<60>& target, MProgressWindowOrBar& progress, MXmlItem* element, MXmlItem* log, char mergePresets)
{
    MXmlItem& source = element ? *element : static_cast<MXmlItem&>(*this);
    CheckExtractPaths(source);
    CheckExtractTarget(target, source);
    if (log)
        CheckLogPaths(source);

    if (progress.Window || progress.Label || progress.Bar)
    {
        long long total = 0;
        MXmlItem::IteratorName file;
        file.Reset(&source, MStringT<60>(FileItemName));
        while (++file)
            total += MVariant(file->GetAttribute(Key(AttributeFileSize), MStringT<60>("0"))).GetInt64();
        progress.SetAll(MStringT<60>(), 0, static_cast<double>(std::max<long long>(total, 1)), 0, true, 0);
    }

    MFile::CreatePath(target);
    const std::string root = MFileSystemRoot::GetNativePath(MPathFormat<0>::GetCorrectPath(target));
    const MDescriptor rootFolder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFolder.Get() < 0)
        throw MException::General(MStringT<60>::Format("Could not create path \"{0}\".").arg(target));

    MXmlItem::IteratorName dir;
    dir.Reset(&source, MStringT<60>(DirItemName));
    while (++dir)
    {
        const MStringT<60> path = PathOf(*dir.Get());
        const std::vector<std::string> components = GetNativeComponents(*dir.Get());
        OpenFolderBeneath(rootFolder, components, components.size(), target, path);
        if (log)
            log->AddSubItem(MStringT<60>(DirItemName))->SetValue(MVariant(path));
    }

    // The copy buffer grows with the items, up to CopyPiece: a package of small files never takes
    // (and clears) a megabyte.
    std::unique_ptr<uint8_t[]> buffer;
    long long bufferSize = 0;
    long long written = 0;
    int counted = 0;
    MXmlItem::IteratorName file;
    file.Reset(&source, MStringT<60>(FileItemName));
    while (++file)
    {
        MXmlItem& item = *file.Get();
        const MStringT<60> path = PathOf(item);
        progress.SetText(MStringT<60>::Format("Extracting {0}").arg(path), 0, 0);
        const MStringT<60> destination = MPathFormat<0>::AppendPath(target, path);
        const MStringT<60> folder = MPathFormat<0>::ExtractPath(destination);
        const std::vector<std::string> components = GetNativeComponents(item);
        if (log)
        {
            log->AddSubItem(MStringT<60>(FileItemName))->SetValue(MVariant(path));
            if (!MFile::IsDirectory(folder))
                log->AddSubItem(MStringT<60>(DirItemName))->SetValue(MVariant(MPathFormat<0>::ExtractPath(path)));
        }
        const MDescriptor parent = OpenFolderBeneath(rootFolder, components, components.size() - 1, target, path);
        const std::string& name = components.back();
        std::unique_ptr<MLargeResourceLibraryLoader> loader(GetFile(item));
        // One byte more than the item holds sees its end in a single read.
        const long long piece = std::max(MergePiece, loader->GetSize() < CopyPiece ? loader->GetSize() + 1 : CopyPiece);
        if (piece > bufferSize)
        {
            buffer.reset(new uint8_t[static_cast<size_t>(piece)]);
            bufferSize = piece;
        }

        struct stat existing;
        const bool exists = ::fstatat(parent.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode);
        if (mergePresets && exists && MPathFormat<0>::ExtractExtension(path) == "presets")
        {
            MMemoryStream presets;
            for (;;)
            {
                const long long count = loader->Reader.Read(buffer.get(), MergePiece);
                presets.Write(buffer.get(), count);
                if (count < MergePiece)
                    break;
            }
            if (presets.GetSize() != loader->GetSize())
                throw MException::General("Resource library file is corrupt.");
            presets.Seek(0, MStream::SeekFromStart);
            progress.CheckParentControl();
            MPresetInstallService* installer = PresetInstaller.load(std::memory_order_acquire);
            if (!installer)
                throw MException::General("Preset files cannot be merged: no preset manager is available.");
            installer->Install(progress, destination, presets, MDateTime::GetCurrent());
        }
        else
        {
            // Written in one step beside the old file and put in its place when whole (a link at
            // the name is replaced, never followed): a failure or a kill on the way leaves the old
            // file or nothing. Most items are new files: they get no name until they are whole.
            MFile::InOneStep how;
            how.Unnamed = true;
            MFile::WriteInOneStep(parent.Get(), name, destination, how, [&](MFileStream& output) {
                long long itemBytes = 0;
                for (;;)
                {
                    const long long count = loader->Reader.Read(buffer.get(), piece);
                    WriteAll(output.GetHandle(), buffer.get(), count, destination);
                    written += count;
                    itemBytes += count;
                    progress.Increase(static_cast<double>(count), 0, 0);
                    if (count < piece)
                        break;
                }
                // Compressed data that end before the item's size are damaged like any other:
                // the cut file never takes the old one's place.
                if (itemBytes != loader->GetSize())
                    throw MException::General("Resource library file is corrupt.");
                return true;
            });
        }
        ++counted;
    }

    if (log)
        for (MXmlItem* level = log; level; level = level->GetParent())
            AddToTotals(*level, written, counted);
}

MStringT<60> MLargeResourceLibrary::GetInstallLogPath()
{
    MStringT<60> path;
    MCatchAllGuard(MStringT<60>("Create install log path"), [&] { path = MModule::GetDataPath_User(MStringT<60>("InstalledProducts"), 0); });
    return path;
}
