#include "mwindows/presets/MPresetFile.h"

#include "kernel/MDateTime.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using Path = MPathFormat<0>;

std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}

MPresetFile::BeforeReplaceHook& Hook()
{
    static MPresetFile::BeforeReplaceHook hook;
    return hook;
}

/** Keeps the file at path under backup (an older backup goes first): a second link, else a copy. */
void KeepBackup(const std::string& path, const std::string& backup)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT)
        return;
    if (::link(path.c_str(), backup.c_str()) == 0)
        return;
    try
    {
        MFile::CopyFile(MFileSystemRoot::FromNative(path.c_str()), MFileSystemRoot::FromNative(backup.c_str()));
    }
    catch (MException&)
    {
        // Keeping the old file is a courtesy; the new file is written whether or not it worked.
    }
}

//==============================================================================
// The process's share of the lock files: one holder thread per file, re-entrant on that thread,
// so that nested operations of one thread never wait for themselves while other threads and other
// processes (through flock) wait for the holder.

struct HeldLock
{
    std::thread::id Owner;
    int Count = 0;
    int Handle = -1;
};

struct LockTable
{
    std::mutex Mutex;
    std::condition_variable Released;
    std::map<std::string, HeldLock> Held;
};

LockTable& GetLockTable()
{
    static LockTable* table = new LockTable();
    return *table;
}

/**
 * Opens the lock file at native (made when missing, never through a link) and waits for its
 * exclusive lock; -1 when it cannot be had. Its holder removes the file when it is done, so the
 * file locked may be one that is no longer (or no more) at the path: then it is let go and the
 * file now there is tried, so that every process holds the one file the path names. Anything but
 * a plain file at the path (a FIFO, a device, a folder) is refused.
 */
int LockFile(const std::string& native)
{
    for (;;)
    {
        const int handle = ::open(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (handle < 0)
            return -1;
        struct stat held;
        if (::fstat(handle, &held) != 0 || !S_ISREG(held.st_mode) || ::flock(handle, LOCK_EX) != 0)
        {
            ::close(handle);
            return -1;
        }
        struct stat named;
        if (::fstat(handle, &held) == 0 && held.st_nlink > 0 && ::lstat(native.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            return handle;
        ::close(handle);
    }
}

/** Removes the lock file while its lock is still held (so no one can lock it after), then lets it go. */
void UnlockFile(const std::string& native, int handle)
{
    struct stat held;
    struct stat named;
    if (::fstat(handle, &held) == 0 && ::lstat(native.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        ::unlink(native.c_str());
    ::close(handle);
}

/** Takes the lock of the native lock-file path for this thread (again, when it holds it already). */
void AcquireLock(const std::string& native, const MStringT<60>& presetsPath)
{
    LockTable& table = GetLockTable();
    std::unique_lock<std::mutex> guard(table.Mutex);
    for (;;)
    {
        auto found = table.Held.find(native);
        if (found == table.Held.end())
            break;
        if (found->second.Owner == std::this_thread::get_id())
        {
            ++found->second.Count;
            return;
        }
        table.Released.wait(guard);
    }
    table.Held[native] = HeldLock{std::this_thread::get_id(), 1, -1};
    guard.unlock();
    // Another process may hold the file: wait for it without keeping this process's table locked.
    const int handle = LockFile(native);
    guard.lock();
    if (handle < 0)
    {
        table.Held.erase(native);
        table.Released.notify_all();
        throw MException::OpenFailure(MStringT<60>::Format("Cannot lock the presets file \"{0}\".").arg(presetsPath));
    }
    table.Held[native].Handle = handle;
}

void ReleaseLock(const std::string& native)
{
    LockTable& table = GetLockTable();
    std::lock_guard<std::mutex> guard(table.Mutex);
    auto found = table.Held.find(native);
    if (found == table.Held.end() || --found->second.Count > 0)
        return;
    UnlockFile(native, found->second.Handle);
    table.Held.erase(found);
    table.Released.notify_all();
}

/** The lock file's native path for a presets file. */
std::string LockPath(const MStringT<60>& presetsPath)
{
    MStringT<60> lock = Path::GetCorrectPath(presetsPath);
    lock << ".lock";
    return MFileSystemRoot::GetNativePath(lock);
}
} // namespace

//==============================================================================
// Stamps and writes

bool MPresetFile::RemoveUnheldLock(int folder, const std::string& lockName) noexcept
{
    const int handle = ::openat(folder, lockName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return false;
    // As its last holder does (UnlockFile): removed while the lock is held, if it is still the
    // file of that name, so nobody can take the lock of a file that has gone.
    struct stat held;
    struct stat named;
    const bool removed = ::fstat(handle, &held) == 0 && S_ISREG(held.st_mode) && ::flock(handle, LOCK_EX | LOCK_NB) == 0 &&
                         ::fstatat(folder, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
                         named.st_ino == held.st_ino && ::unlinkat(folder, lockName.c_str(), 0) == 0;
    ::close(handle);
    return removed;
}

MPresetFileStamp MPresetFile::GetStamp(const MStringT<60>& path) noexcept
{
    try
    {
        return GetNativeStamp(MFileSystemRoot::GetNativePath(path));
    }
    catch (...)
    {
        // A path that cannot be mapped names no file.
        return MPresetFileStamp();
    }
}

MPresetFileStamp MPresetFile::GetNativeStamp(const std::string& native) noexcept
{
    MPresetFileStamp stamp;
    struct statx info;
    if (::statx(AT_FDCWD, native.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_INO, &info) != 0 || S_ISDIR(info.stx_mode))
        return stamp;
    stamp.Size = static_cast<std::int64_t>(info.stx_size);
    stamp.ModifiedNanoseconds = static_cast<std::int64_t>(info.stx_mtime.tv_sec) * 1000000000 + info.stx_mtime.tv_nsec;
    stamp.Inode = info.stx_ino;
    return stamp;
}

void MPresetFile::WriteAtomically(const MStringT<60>& path, const std::function<void(MStream&)>& write, const MDateTime* modification,
                                  const MStringT<60>& backupPath, MDamagedFile::Links links)
{
    // The file a link leads to where the user's own links are followed: its folder holds the
    // temporary file (which the writer gives the mode and attributes of the file it replaces).
    const MStringT<60> written = links == MDamagedFile::Links::Followed ? MFile::FollowLinks(path) : Path::GetCorrectPath(path);
    const MStringT<60> folderPath = Path::ExtractPath(written);
    const std::string target = MFileSystemRoot::GetNativePath(written);
    MFile::InOneStep how(MDurability::WaitForDisk);
    how.BeforeReplace = [&](int, const std::string& temporary) {
        const MStringT<60> temporaryPath = Path::AppendPath(folderPath, MFileSystemRoot::FromNative(temporary.c_str()));
        if (modification)
            MFile::SetFileTime(temporaryPath, nullptr, modification, nullptr);
        BeforeReplaceHook hook;
        {
            std::lock_guard<std::mutex> guard(HookLock());
            hook = Hook();
        }
        if (hook)
            hook(temporaryPath);
        if (!backupPath.IsEmpty())
            KeepBackup(target, MFileSystemRoot::GetNativePath(backupPath));
    };
    MFile::WriteInOneStep(written, how, [&write](MFileStream& file) { write(file); });
}

MPresetFile::BeforeReplaceHook MPresetFile::SetBeforeReplaceHook(BeforeReplaceHook hook)
{
    std::lock_guard<std::mutex> guard(HookLock());
    BeforeReplaceHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

//==============================================================================
// Strict reading

namespace
{
/** MBX (maybe compressed), then text XML (maybe compressed); false when neither reads. */
bool LoadXmlForms(MXmlItem& tree, MStream& stream, long long start)
{
    try
    {
        tree.LoadMBXCompressed(stream);
        return true;
    }
    catch (MException&)
    {
    }
    stream.Seek(start, MStream::SeekFromStart);
    try
    {
        tree.LoadXMLCompressed(stream);
        return !tree.GetName().IsEmpty();
    }
    catch (MException&)
    {
    }
    return false;
}
} // namespace

void MPresetFile::LoadTree(MXmlItem& tree, MStream& stream, const MStringT<60>& name, std::int64_t maxSize)
{
    const auto unreadable = [&] {
        tree.Clear();
        return MException::InvalidContents(MStringT<60>::Format("The presets in \"{0}\" cannot be read.").arg(name));
    };
    tree.Clear();
    const long long start = stream.GetPosition();
    const long long size = stream.GetSize() - start;
    if (size <= 0)
        return;
    if (size > maxSize)
        throw unreadable();
    // A document too large for the loaders is refused by them whatever its form.
    if (LoadXmlForms(tree, stream, start))
        return;
    stream.Seek(start, MStream::SeekFromStart);
    char first = 0;
    if (stream.Read(&first, 1) != 1 || first != '$')
        throw unreadable();
    MStringT<60> line;
    stream.ReadLine(line, 0);
    MMemoryStream decoded;
    decoded.WriteBinarizedBASE64String(line, 0);
    decoded.Seek(0, MStream::SeekFromStart);
    if (!LoadXmlForms(tree, decoded, 0))
        throw unreadable();
}

void MPresetFile::LoadTree(MXmlItem& tree, const MStringT<60>& path, std::int64_t maxSize, MDamagedFile::Links links)
{
    tree.Clear();
    MFileStream file;
    if (!MDamagedFile::Open(file, path, links, maxSize))
        throw MException::OpenFailure(MStringT<60>::Format("The presets file \"{0}\" does not exist.").arg(path));
    LoadTree(tree, file, path, maxSize);
}

//==============================================================================
// The lock

MPresetFileLock::MPresetFileLock(const MStringT<60>& presetsPath)
{
    MFile::CreatePath(Path::ExtractPath(Path::GetCorrectPath(presetsPath)));
    Native = LockPath(presetsPath);
    AcquireLock(Native, presetsPath);
}

MPresetFileLock::~MPresetFileLock()
{
    ReleaseLock(Native);
}
