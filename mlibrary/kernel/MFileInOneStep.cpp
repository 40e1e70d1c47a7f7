// Files written in one step: a temporary beside the target, named after the process that writes
// it, renamed over the target when whole (a new file where nothing stands may be made without a
// name and linked at the target's when whole); and the one sweep that removes what writers killed
// in between left, once their process is gone.

#include "kernel/MFile.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProcess.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
/** The part of a target's name that its temporary name carries: room for the rest within the system's 255 bytes. */
constexpr size_t CarriedNameLength = 200;
constexpr std::string_view TemporaryEnding = ".tmp";

/**
 * The largest process id there can be (the kernel's PID_MAX_LIMIT on 64-bit systems): a larger
 * number is no writer's.
 */
constexpr long long MostProcessId = 4194304;

/** The numbers that keep the temporaries of one process apart (threads writing the same file at once); 0 is none. */
std::atomic<unsigned> TemporaryNumber{0};

/** The system's reason for `error` (an errno value). */
MStringT<60> Reason(int error)
{
    return MFileSystemRoot::FromNative(std::strerror(error));
}

[[noreturn]] void Fail(const char* format, const MStringT<60>& shown, int error)
{
    MStringT<60> message = MStringT<60>::Format(format).arg(shown);
    message << " (" << Reason(error) << ")";
    throw MSystemFailure(message, error);
}

/** Whether nothing stands at `name` in `folder` (a link counts, and so does what cannot be looked at). */
bool IsFree(int folder, const std::string& name) noexcept
{
    struct stat status{};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

/**
 * A new file without a name in `folder`, of `mode` (reduced by the file-creation mask), open for
 * writing; -1 where the folder's file system makes none, or where a file so made could not be
 * given a name: where the kernel does not link it from its descriptor, the process links it
 * through its own descriptors' entries below /proc.
 */
int MakeUnnamed(int folder, int mode) noexcept
{
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable ? ::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode) : -1;
}

/** Gives the unnamed file open as `file` the name `name` in `folder`; false (errno set, EEXIST when taken) when it cannot. */
bool LinkUnnamed(int file, int folder, const std::string& name) noexcept
{
    // Linux links a file from the descriptor of the process that opened it since 6.10, and for a
    // process that may search every folder before; that saves the walk through /proc. A kernel
    // that refuses says ENOENT at once, as a folder that is gone does, and the link through /proc
    // is tried then.
    if (::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
    return ::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

/**
 * A fresh temporary name of the file `name` that `take` took (true; false with errno, EEXIST
 * when something holds it); empty, errno saying why, when none could be taken. A number a killed
 * process of the same id left taken is passed over.
 */
template <class Take>
std::string TakeTemporaryName(const std::string& name, Take&& take)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string temporary = MFile::GetTemporaryName(name);
        if (take(temporary))
            return temporary;
        if (errno != EEXIST)
            break;
    }
    return std::string();
}

/**
 * Reads `digits` as a number from 1 to `most` spelled as std::to_string spells it (no sign, no
 * leading zero); false for anything else, which no writer names.
 */
bool ReadNumber(std::string_view digits, long long most, long long& number)
{
    if (digits.empty() || digits.size() > 10 || digits[0] == '0')
        return false;
    number = 0;
    for (const char digit : digits)
    {
        if (digit < '0' || digit > '9')
            return false;
        number = number * 10 + (digit - '0');
    }
    return number <= most;
}

/**
 * Calls `take` with each entry of the open folder `folder` but "." and "..", and its type as the
 * listing gives it (DT_UNKNOWN where the file system does not say). False, with errno set, when
 * the folder cannot be listed whole.
 */
template <class Take>
bool ListEntries(int folder, Take&& take)
{
    // A copy of the descriptor is listed: the caller's stays open and unmoved.
    const int listed = ::dup(folder);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing)
    {
        const int error = errno;
        if (listed >= 0)
            ::close(listed);
        errno = error;
        return false;
    }
    ::rewinddir(listing);
    errno = 0;
    while (const dirent* entry = ::readdir(listing))
    {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            take(name, entry->d_type);
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    errno = error;
    return error == 0;
}

/** The names of the folders (and entries of unknown type) in the open folder. */
bool ListFolders(int folder, std::vector<std::string>& folders)
{
    return ListEntries(folder, [&folders](std::string_view name, unsigned char type) {
        if (type == DT_DIR || type == DT_UNKNOWN)
            folders.emplace_back(name);
    });
}

/**
 * The native path that a write which follows the user's own links writes for `native`: the end
 * of the chain of links that starts there (each link's target, a relative one read from the
 * folder of its link), when every link of the chain is this account's own and the end is nothing
 * yet or a regular file of this account's; `native` itself otherwise, whose link the write then
 * replaces: another account's link, or one that leads to anything but a file, is never written
 * through (a program run as root would otherwise replace whatever a user's link names). Throws
 * "Cannot write the file {0}." ({0}: `shown`) beyond MFile::MaximalLinks links or for a link that
 * cannot be read.
 */
std::string FollowLinkChain(const std::string& native, const MStringT<60>& shown)
{
    std::string at = native;
    for (int followed = 0;; ++followed)
    {
        struct stat status{};
        if (::lstat(at.c_str(), &status) != 0)
            return at;
        if (!S_ISLNK(status.st_mode))
            return followed > 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() ? at : native;
        if (status.st_uid != ::geteuid())
            return native;
        if (followed == MFile::MaximalLinks)
            Fail("Cannot write the file {0}.", shown, ELOOP);
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        if (length < 0)
            Fail("Cannot write the file {0}.", shown, errno);
        if (length == 0 || static_cast<size_t>(length) >= target.size())
            Fail("Cannot write the file {0}.", shown, length == 0 ? ENOENT : ENAMETOOLONG);
        target.resize(static_cast<size_t>(length));
        if (target[0] != '/')
            target.insert(0, at, 0, at.rfind('/') + 1);
        at = std::move(target);
    }
}

MStringT<60> Beside(const MStringT<60>& folder, const std::string& name)
{
    return MPathFormat<0>::AppendPath(folder, MFileSystemRoot::FromNative(name.c_str()));
}

MStringT<60> CannotLookInto(const MStringT<60>& folder, int error)
{
    return MStringT<60>::Format("The folder \"{0}\" cannot be looked into for what killed writers left: {1}.").arg(folder).arg(Reason(error));
}

/** The sweep of the open folder `folder` and, `depth` levels deep, of the folders in it. */
void SweepFolder(int folder, const MStringT<60>& shown, const MFile::Sweep& sweep, int depth, MStringList& removed, MStringList& failures)
{
    std::vector<MFile::StaleTemporary> stale;
    if (!MFile::FindStaleTemporaries(folder, stale))
    {
        failures.Add(CannotLookInto(shown, errno));
        return;
    }
    for (const MFile::StaleTemporary& temporary : stale)
    {
        if (sweep.Target && !sweep.Target(temporary.Target))
            continue;
        const MStringT<60> path = Beside(shown, temporary.Entry);
        const MFile::StaleRemoval removal = MFile::RemoveStaleTemporary(folder, temporary.Entry);
        if (removal.Result == MFile::StaleRemoval::Outcome::Removed)
            removed.Add(path);
        else if (removal.Result == MFile::StaleRemoval::Outcome::Failed)
            failures.Add(MStringT<60>::Format("The file \"{0}\" a killed writer left cannot be removed: {1}.").arg(path).arg(Reason(removal.Error)));
    }
    if (depth <= 0)
        return;
    std::vector<std::string> folders;
    if (!ListFolders(folder, folders))
    {
        failures.Add(CannotLookInto(shown, errno));
        return;
    }
    for (const std::string& name : folders)
    {
        const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0)
        {
            // A link, or an entry that is no folder any more, is nothing to look into.
            const int error = errno;
            if (error != ENOTDIR && error != ELOOP && error != ENOENT)
                failures.Add(CannotLookInto(Beside(shown, name), error));
            continue;
        }
        SweepFolder(inner, Beside(shown, name), sweep, depth - 1, removed, failures);
        ::close(inner);
    }
}
} // namespace

//==================================================================================================
// Writing

bool MFile::WriteInOneStep(int folder, const std::string& name, const MStringT<60>& shown, const InOneStep& how,
                           const std::function<bool(MFileStream& file)>& write)
{
    // The name the file is written under until it is whole; empty while it has none (Unnamed).
    std::string temporary;
    int handle = how.Unnamed && !how.BeforeReplace && IsFree(folder, name) ? MakeUnnamed(folder, how.Mode) : -1;
    if (handle < 0)
        temporary = TakeTemporaryName(name, [&](const std::string& taken) {
            handle = ::openat(folder, taken.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, how.Mode);
            return handle >= 0;
        });
    if (handle < 0)
        Fail("Cannot create the file {0}.", shown, errno);
    MFileStream file;
    file.Adopt(handle, shown);
    bool linked = false;
    try
    {
        if (!write(file))
        {
            file.Close();
            if (!temporary.empty())
                ::unlinkat(folder, temporary.c_str(), 0);
            return false;
        }
        if (how.Durability != MDurability::WrittenBack && ::fsync(file.GetHandle()) != 0)
            Fail("Cannot write the file {0}.", shown, errno);
        if (temporary.empty())
        {
            // Something that took the name meanwhile is replaced as always: the file gets a
            // temporary name, renamed over it below.
            linked = LinkUnnamed(file.GetHandle(), folder, name);
            if (!linked && errno == EEXIST)
                temporary = TakeTemporaryName(name, [&](const std::string& taken) { return LinkUnnamed(file.GetHandle(), folder, taken); });
            if (!linked && temporary.empty())
                Fail("Cannot write the file {0}.", shown, errno);
        }
        // A failed close can report a write that was lost on the way (network file systems).
        if (::close(file.Release()) != 0)
            Fail("Cannot write the file {0}.", shown, errno);
        if (!linked)
        {
            if (how.BeforeReplace)
                how.BeforeReplace(folder, temporary);
            if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
                Fail("Cannot write the file {0}.", shown, errno);
        }
    }
    catch (...)
    {
        file.Close();
        // What the write gave a name goes: the name it linked was free when it began.
        if (!temporary.empty() || linked)
            ::unlinkat(folder, linked ? name.c_str() : temporary.c_str(), 0);
        throw;
    }
    // The new name on the disk too; folders that cannot be synced (some file systems) have none to wait for.
    if (how.Durability != MDurability::WrittenBack && ::fsync(folder) != 0 && errno != EINVAL && errno != EROFS)
        Fail("Cannot write the file {0}.", shown, errno);
    return true;
}

void MFile::WriteInOneStep(const MStringT<60>& path, const InOneStep& how, const std::function<void(MFileStream& file)>& write)
{
    const MStringT<60> shown = MPathFormat<0>::GetCorrectPath(path);
    const std::string given = MFileSystemRoot::GetNativePath(shown);
    const bool followed = how.Links == MDamagedFile::Links::Followed && !path.IsEmpty();
    const std::string native = followed ? FollowLinkChain(given, shown) : given;
    const size_t slash = native.rfind('/');
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // An empty name would put the temporary file into a folder and rename it onto nothing.
    if (path.IsEmpty() || name.empty() || name == "." || name == "..")
        throw MException::General(MStringT<60>("A file without a name cannot be written."));
    const std::string folderPath = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : native.substr(0, slash);
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        Fail("Cannot create the file {0}.", shown, errno);
    try
    {
        // A folder that a link leads to is no folder the program sweeps: what a killed write of
        // this file left there goes before the next one.
        if (native != given)
        {
            MStringList ignored;
            Sweep mine;
            mine.Target = [carried = std::string(GetTemporaryTargetOf(name))](const std::string& target) { return target == carried; };
            RemoveStaleTemporaries(MFileSystemRoot::FromNative(folderPath.c_str()), mine, ignored);
        }
        WriteInOneStep(folder, name, shown, how, [&write](MFileStream& file) {
            write(file);
            return true;
        });
    }
    catch (...)
    {
        ::close(folder);
        throw;
    }
    ::close(folder);
}

bool MFile::WriteInOneStep(const MStringT<60>& path, const std::function<void(MStream& file)>& write, const InOneStep& how)
{
    // Gathered first: the writers of documents write in small pieces, each of which would be a
    // system call of its own.
    MMemoryStream bytes;
    write(bytes);
    return WriteInOneStep(path, bytes.GetData(), bytes.GetSize(), how);
}

bool MFile::WriteInOneStep(const MStringT<60>& path, const void* bytes, long long size, const InOneStep& how)
{
    // What the file holds already is not written again (a run saves its settings at every step,
    // most of which change nothing): the file as it stands is only flushed when the caller needs
    // it on the disk, which costs nothing once it is there. It is read where the write would
    // write: at the end of the chain of links that the write follows, else at the name itself,
    // where a link that the write would replace holds nothing of the file's.
    if (size >= 0 && !path.IsEmpty())
    {
        const MStringT<60> written = how.Links == MDamagedFile::Links::Followed ? FollowLinks(path) : path;
        std::string held;
        MStringT<60> reason;
        if (MDamagedFile::ReadBytes(held, written, MDamagedFile::Links::Refused, reason, size) == MDamagedFile::Result::Loaded &&
            held.size() == static_cast<size_t>(size) && std::memcmp(held.data(), bytes, held.size()) == 0)
        {
            MFileStream file;
            if (how.Durability == MDurability::WaitForDisk && MDamagedFile::Open(file, written, MDamagedFile::Links::Refused))
                file.Flush();
            return false;
        }
    }
    WriteInOneStep(path, how, [bytes, size](MFileStream& file) { file.Write(bytes, size); });
    return true;
}

MStringT<60> MFile::FollowLinks(const MStringT<60>& path)
{
    const MStringT<60> shown = MPathFormat<0>::GetCorrectPath(path);
    return MFileSystemRoot::FromNative(FollowLinkChain(MFileSystemRoot::GetNativePath(shown), shown).c_str());
}

//==================================================================================================
// Temporary names

std::string MFile::GetTemporaryTarget(std::string_view entry, long long& writer)
{
    writer = 0;
    if (entry.size() < 2 || entry[0] != '.' || !entry.ends_with(TemporaryEnding))
        return std::string();
    // ".<name>.<process id>.<number>.tmp", read from the end: the name may hold dots and digits.
    // Only what GetTemporaryName makes is taken: the name as it cuts it, both numbers as
    // std::to_string spells them. A name one character away is the user's.
    const std::string_view rest = entry.substr(0, entry.size() - TemporaryEnding.size());
    const size_t numberDot = rest.rfind('.');
    long long number = 0;
    if (numberDot == std::string_view::npos || numberDot == 0 || !ReadNumber(rest.substr(numberDot + 1), UINT_MAX, number))
        return std::string();
    const size_t writerDot = rest.rfind('.', numberDot - 1);
    long long process = 0;
    if (writerDot == std::string_view::npos || writerDot < 2 || !ReadNumber(rest.substr(writerDot + 1, numberDot - writerDot - 1), MostProcessId, process))
        return std::string();
    const std::string_view carried = rest.substr(1, writerDot - 1);
    // No file is named "." or "..", and a longer name's temporary carries its first bytes only.
    if (carried.size() > CarriedNameLength || carried == "." || carried == "..")
        return std::string();
    writer = process;
    return std::string(carried);
}

std::string_view MFile::GetTemporaryTargetOf(std::string_view name) noexcept
{
    return name.substr(0, CarriedNameLength);
}

std::string MFile::GetTemporaryName(std::string_view name)
{
    std::string temporary(".");
    temporary.append(GetTemporaryTargetOf(name));
    temporary.append(".").append(std::to_string(::getpid()));
    unsigned number = ++TemporaryNumber;
    // Past the last number the count starts again at 1.
    while (number == 0)
        number = ++TemporaryNumber;
    temporary.append(".").append(std::to_string(number));
    temporary.append(TemporaryEnding);
    return temporary;
}

//==================================================================================================
// The sweep

bool MFile::FindStaleTemporaries(int folder, std::vector<StaleTemporary>& found)
{
    found.clear();
    return ListEntries(folder, [&found](std::string_view name, unsigned char) {
        long long writer = 0;
        std::string target = GetTemporaryTarget(name, writer);
        if (!target.empty() && MIsProcessGone(writer))
            found.push_back({std::string(name), std::move(target)});
    });
}

MStringList MFile::RemoveStaleTemporaries(const MStringT<60>& folder, const Sweep& sweep, MStringList& failures)
{
    MStringList removed;
    std::string native;
    try
    {
        native = MFileSystemRoot::GetNativePath(folder);
    }
    catch (MException&)
    {
        // A path that may not be mapped names no folder the program writes to.
        return removed;
    }
    // Opened as every folder below it is: a link at its name is nothing to look into.
    const int handle = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
    {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR && error != ELOOP)
            failures.Add(CannotLookInto(folder, error));
        return removed;
    }
    try
    {
        SweepFolder(handle, folder, sweep, std::min(sweep.Depth, Sweep::Deepest), removed, failures);
    }
    catch (MException& error)
    {
        failures.Add(error.GetMessage());
    }
    ::close(handle);
    return removed;
}

MFile::StaleRemoval MFile::RemoveStaleTemporary(int folder, const std::string& entry)
{
    StaleRemoval removal;
    long long writer = 0;
    if (GetTemporaryTarget(entry, writer).empty())
        return removal;
    struct stat status{};
    const bool looked = ::fstatat(folder, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    const int error = errno;
    // Asked here, just before the unlink, however long ago a listing asked: a process of that
    // id started since then writes it now.
    if (!MIsProcessGone(writer))
        return removal;
    if (!looked)
    {
        removal.Result = error == ENOENT ? StaleRemoval::Outcome::Removed : StaleRemoval::Outcome::Failed;
        removal.Error = error;
        return removal;
    }
    removal.Owner = status.st_uid;
    // The writer makes regular files only; a link at the name goes itself, never what it names.
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
        return removal;
    if (::unlinkat(folder, entry.c_str(), 0) == 0 || errno == ENOENT)
        removal.Result = StaleRemoval::Outcome::Removed;
    // A folder put at the name since it was looked at is the user's, as any other folder there.
    else if (errno != EISDIR)
    {
        removal.Result = StaleRemoval::Outcome::Failed;
        removal.Error = errno;
    }
    return removal;
}
