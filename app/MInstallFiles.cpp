#include "app/MInstallFiles_p.h"

#include "app/MArchive_p.h"
#include "kernel/MAccount.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MSharedLibrary.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The program's entry points of libarchive, for the unpacking here and of the program's updates.
namespace MArchive
{
KESTOWE_LIBRARY_FUNCTIONS(KESTOWE_ARCHIVE_FUNCTIONS, KESTOWE_SONAME_ARCHIVE)
} // namespace MArchive

namespace MInstallFiles
{
MHandle::~MHandle()
{
    if (Fd >= 0)
        ::close(Fd);
}

namespace
{
/** Bytes the system copies per call: the progress hears of every piece. */
constexpr int64_t CopyPiece = 8LL << 20;
/** Folders kept open at most: a package's target holds few, and file descriptors are limited. */
constexpr size_t MaximalOpenFolders = 64;
/**
 * The worker threads StartDeletions starts when the pool has none (it gives each batch to that
 * many), and the fewest deletions it shares out: a few threads share a file system's freeing of
 * files well, more wait for each other's locks, and a few files are deleted sooner than threads
 * wake. A removal's batch of a folder's 20 files is deleted sooner by them than by one thread.
 */
constexpr int DeletionThreads = 3;
constexpr size_t MinimalSharedDeletions = 16;

MStringT<60> Text(const std::string& native)
{
    return MFileSystemRoot::FromNative(native.c_str());
}

[[noreturn]] void Fail(const char* format, const MStringT<60>& path, int error = 0)
{
    MStringT<60> message = MStringT<60>::Format(format).arg(path);
    if (error == 0)
        throw MException::General(message);
    message << " (" << Text(std::strerror(error)) << ")";
    throw MSystemFailure(message, error);
}

bool IsProgram(const char* bytes, int64_t count)
{
    return (count >= 4 && std::memcmp(bytes, "\x7f" "ELF", 4) == 0) || (count >= 2 && bytes[0] == '#' && bytes[1] == '!');
}

/** The most entries one deletion of a tree names as left; the rest are counted. */
constexpr size_t MaximalNamedLeft = 20;

/**
 * One deletion of a tree (DeleteAt) and the rights it deletes with. A thread acting for root
 * deletes inside a folder that another account may write only what that account could delete
 * there itself: below such a folder every entry goes with that account's rights, so the system
 * refuses what it could not delete (root's private folder with its files, another account's
 * folder, another's entry in a sticky folder), and that is left and named. What the
 * installation wrote there (`Written`) goes with the run's own rights.
 */
struct MTreeDeletion
{
    /** The account the deletion started for: the run's. */
    MAccount Run = MAccount::GetActing();
    /** What the installation wrote below the top; null: nothing known. */
    const MWrittenEntries* Written = nullptr;
    /** The account that may replace the entries of the folder they lie below (MFileSystemRoot::GetReplacerOf); none: the run's own. */
    std::optional<MAccount> Writer;
    /** The components below the top of the entry being deleted. */
    std::vector<std::string> Parts;
    /** The path of the top, for naming what is left. */
    MStringT<60> TopPath;
    /** What was left (the first MaximalNamedLeft), and how many in all. */
    std::vector<MKeptLeftover> Left;
    size_t LeftCount = 0;
    /** What the top must be, as opened (null: whatever stands there); Other when it was something else, which stays. */
    const MIdentity* Top = nullptr;
    bool Other = false;
    /**
     * Where set, an entry below the top that is no folder goes only when it answers true for it
     * (its folder, name, components below the top and status); the others stay, counted, with the
     * folders holding them.
     */
    std::function<bool(int folder, const std::string& name, const std::vector<std::string>& parts, const struct stat& info)> Owns;
    size_t Stayed = 0;

    /** Whether the entry being deleted goes with the run's rights: the top itself, or what the installation wrote. */
    bool IsRuns() const { return !Writer || Parts.empty() || (Written && Written->count(Parts) != 0); }

    /** Notes the entry being deleted as left for the system's `error`; false (nothing noted) for a failure of the run's own rights or another error. */
    bool Leave(int error)
    {
        if (IsRuns() || (error != EACCES && error != EPERM))
            return false;
        if (++LeftCount <= MaximalNamedLeft)
        {
            MStringT<60> path = TopPath;
            for (const std::string& part : Parts)
                path << "/" << Text(part);
            Left.push_back({path, MStringT<60>::Format("Cannot delete {0}. ({1})").arg(path).arg(Text(std::strerror(error))), false});
        }
        return true;
    }

    /** Hands what was left to `told` (a sentence for those beyond the first MaximalNamedLeft). */
    void Tell(const std::function<void(const MKeptLeftover& kept)>& told) const
    {
        if (!told)
            return;
        for (const MKeptLeftover& kept : Left)
            told(kept);
        if (LeftCount > Left.size())
            told({TopPath,
                  MStringT<60>::Format("{0} more entries below {1} cannot be deleted either.").arg(static_cast<int64_t>(LeftCount - Left.size())).arg(TopPath),
                  false});
    }
};

void DeleteAt(int folder, const std::string& name, const MStringT<60>& path, int depth, MTreeDeletion& deletion);

/** The names in the open folder (without "." and ".."); false when it cannot be read. */
bool ListNames(int folder, std::vector<std::string>& names)
{
    const int fd = ::dup(folder);
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!listing)
    {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::rewinddir(listing);
    while (dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(listing);
    return true;
}

/** Deletes everything inside the open folder, links removed and never followed. */
void EmptyFolder(int folder, const MStringT<60>& path, int depth, MTreeDeletion& deletion)
{
    if (depth > 256)
        Fail("The folder {0} is nested too deeply.", path);
    std::vector<std::string> names;
    if (!ListNames(folder, names))
        Fail("Cannot read the folder {0}.", path, errno);
    for (const std::string& name : names)
    {
        deletion.Parts.push_back(name);
        DeleteAt(folder, name, path, depth + 1, deletion);
        deletion.Parts.pop_back();
    }
}

void DeleteAt(int folder, const std::string& name, const MStringT<60>& path, int depth, MTreeDeletion& deletion)
{
    const MActingAs acting(deletion.IsRuns() ? deletion.Run : *deletion.Writer);
    struct stat info{};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT || deletion.Leave(errno))
            return;
        Fail("Cannot delete {0}.", path, errno);
    }
    const bool top = deletion.Parts.empty();
    if (top && deletion.Top && !(MIdentity::Of(info) == *deletion.Top))
    {
        deletion.Other = true;
        return;
    }
    if (S_ISDIR(info.st_mode))
    {
        MHandle inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened{};
        if (inner.Get() < 0 || ::fstat(inner.Get(), &opened) != 0)
        {
            if (deletion.Leave(errno))
                return;
            Fail("Cannot delete {0}.", path, errno);
        }
        // The folder emptied is the one looked at: what was put at its name meanwhile stays.
        if (top && deletion.Top && !(MIdentity::Of(opened) == *deletion.Top))
        {
            deletion.Other = true;
            return;
        }
        const size_t leftBefore = deletion.LeftCount + deletion.Stayed;
        const std::optional<MAccount> writer = deletion.Writer;
        // The folder's entries are another account's to replace as the rule of every place has it;
        // a sticky folder's are their owners', and each folder of theirs below says so itself.
        if (!writer && deletion.Run.User == 0)
            deletion.Writer = MFileSystemRoot::GetReplacerOf(opened, nullptr);
        EmptyFolder(inner.Get(), path, depth, deletion);
        deletion.Writer = writer;
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
        {
            // A folder holding what was left stays with it.
            if ((deletion.LeftCount + deletion.Stayed > leftBefore && (errno == ENOTEMPTY || errno == EEXIST)) || deletion.Leave(errno))
                return;
            Fail("Cannot delete {0}.", path, errno);
        }
    }
    else if (!top && deletion.Owns && !deletion.Owns(folder, name, deletion.Parts, info))
        ++deletion.Stayed;
    else if (::unlinkat(folder, name.c_str(), 0) != 0)
    {
        if (deletion.Leave(errno))
            return;
        Fail("Cannot delete {0}.", path, errno);
    }
}

/**
 * Deletes the entry `name` of the open folder with everything in it (see MTreeDeletion; `path`
 * names it), what `written` lists with the run's rights; what is left goes to `left`. With `top`,
 * only an entry of that identity: false (nothing deleted) for another. With `owns`, below the top
 * only what it answers true for and the folders emptied so: false when anything stays.
 */
bool DeleteEntry(int folder, const std::string& name, const MStringT<60>& path, const MWrittenEntries* written,
                 const std::function<void(const MKeptLeftover& kept)>& left, const MIdentity* top = nullptr,
                 decltype(MTreeDeletion::Owns) owns = nullptr)
{
    MTreeDeletion deletion;
    deletion.Written = written;
    deletion.TopPath = path;
    deletion.Top = top;
    deletion.Owns = std::move(owns);
    DeleteAt(folder, name, path, 0, deletion);
    deletion.Tell(left);
    return !deletion.Other && deletion.Stayed == 0;
}

/** The path of the entry `name` (native) beside the place, for messages. */
MStringT<60> BesidePath(const MPlace& place, const std::string& name)
{
    MStringT<60> path = place.Path;
    int slash = path.GetLength();
    while (slash > 0 && path.GetAt(slash - 1) != '/')
        --slash;
    path.SetLength(slash);
    path << MFileSystemRoot::FromNative(name.c_str());
    return path;
}

/** How MSession::Announced holds a folder: the letter of its extent, then its path. */
std::string AnnouncedKey(const std::string& folder, MChangeExtent extent)
{
    std::string key(1, extent == MChangeExtent::Tree ? 'T' : 'F');
    key.append(folder);
    return key;
}
} // namespace

bool MayPass(const MException& error) noexcept
{
    switch (MSystemFailure::SystemErrorOf(error))
    {
        case EAGAIN:
        case EBUSY:
        case ETXTBSY:
        case EINTR:
        case ENOSPC:
        case EDQUOT:
        case EIO:
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOBUFS:
        case ETIMEDOUT:
        case ESTALE:
        case ENOLCK:
        case EDEADLK:
            return true;
        default:
            return false;
    }
}

MPlace Resolve(const MStringT<60>& path, const std::vector<std::string>& roots)
{
    // A path that climbs out of the system's folders lies outside them; a text that no native
    // path spells is refused for what it holds, which ToNative says. Every check below is made on
    // the bytes that the system's calls receive.
    MStringT<60> mapped;
    try
    {
        mapped = MFileSystemRoot::MapPath(MPathFormat<0>::GetCorrectPath(path));
    }
    catch (MException&)
    {
        Fail("The folder {0} lies outside the install folders.", path);
    }
    const std::string native = MFileSystemRoot::ToNative(mapped);
    if (native.empty() || native[0] != '/')
        Fail("The folder {0} lies outside the install folders.", path);
    // Components are taken from the text as written: "." and ".." are refused, not resolved, so a
    // path cannot pass the root test and then climb out of it.
    std::vector<std::string_view> parts;
    const std::string_view text(native);
    for (size_t start = 0; start <= text.size();)
    {
        const size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (part == "." || part == "..")
            Fail("The folder {0} lies outside the install folders.", path);
        if (!part.empty())
            parts.push_back(part);
        start = end + 1;
    }
    for (const std::string& root : roots)
    {
        // The root's own components (empty ones left out) must begin the path's, and something
        // must lie below them.
        size_t matched = 0;
        bool below = true;
        const std::string_view rootText(root);
        for (size_t at = 0; below && at <= rootText.size();)
        {
            const size_t end = std::min(rootText.find('/', at), rootText.size());
            if (end > at)
                below = matched < parts.size() && parts[matched++] == rootText.substr(at, end - at);
            at = end + 1;
        }
        if (!below || matched == 0 || parts.size() <= matched)
            continue;
        MPlace place;
        for (size_t i = 0; i < matched; ++i)
            place.Root.append("/").append(parts[i]);
        place.Parts.assign(parts.begin() + static_cast<long>(matched), parts.end());
        place.Path = path;
        return place;
    }
    Fail("The folder {0} lies outside the install folders.", path);
}

//==================================================================================================
// MSession

MSession::MActing::MActing(MSession& session, const MPlace& place) : Session(session)
{
    const MAccount account = Session.AccountOf(place);
    // Kept ids change only while the thread still carries them: an MActingAs the caller made
    // since is never undone from here.
    if (Session.Keeping > 0 && Session.Acting == 0 && (!Session.Kept || MAccount::GetActing() == Session.KeptAccount))
    {
        if (!Session.Kept || account != Session.KeptAccount)
        {
            Session.Kept.reset();
            const MAccount caller = MAccount::GetActing();
            if (account != caller)
            {
                Session.Kept.emplace(account);
                Session.KeptAccount = account;
            }
            Session.KeptCaller = caller;
        }
        Session.Caller = Session.KeptCaller;
        ++Session.Acting;
        return;
    }
    if (Session.Acting++ == 0)
        Session.Caller = MAccount::GetActing();
    try
    {
        Acting.emplace(account);
    }
    catch (...)
    {
        --Session.Acting;
        throw;
    }
}

MSession::MActing::~MActing()
{
    Acting.reset();
    --Session.Acting;
}

MSession::MKeep::~MKeep()
{
    if (--Session.Keeping == 0)
        Session.Kept.reset();
}

const MAccount& MSession::AccountOf(const MPlace& place)
{
    return AccountOfFolder(FolderPath(place, place.Parts.size() - 1), place.Root);
}

void MSession::Anchor(std::string root, int folder, const MAccount& account)
{
    auto anchor = std::make_unique<MAnchor>();
    anchor->Handle = MHandle(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    struct stat info{};
    if (anchor->Handle.Get() < 0 || ::fstat(anchor->Handle.Get(), &info) != 0)
        Fail("Cannot open the folder {0}.", Text(root), errno);
    anchor->Root = std::move(root);
    anchor->Device = info.st_dev;
    anchor->Status = info;
    anchor->Account = account;
    Anchored = std::move(anchor);
}

const MAccount& MSession::AccountOfFolder(std::string folder, const std::string& root)
{
    if (Anchored && folder.compare(0, Anchored->Root.size(), Anchored->Root) == 0 &&
        (folder.size() == Anchored->Root.size() || folder[Anchored->Root.size()] == '/'))
        return Anchored->Account;
    auto found = Accounts.find(folder);
    if (found == Accounts.end())
    {
        MAccount account = MFileSystemRoot::GetAccountOf(Text(folder), root.empty() ? std::string("/") : root);
        found = Accounts.emplace(std::move(folder), std::move(account)).first;
    }
    return found->second;
}

MAccount MSession::CallerAccount() const
{
    if (Acting)
        return Caller;
    const MAccount current = MAccount::GetActing();
    return Kept && current == KeptAccount ? KeptCaller : current;
}

std::string MSession::FolderKey(const MPlace& place, size_t depth)
{
    std::string key = place.Root.empty() ? std::string("/") : place.Root;
    for (size_t i = 0; i < depth; ++i)
        key.append("/").append(place.Parts[i]);
    return key;
}

const MSession::MFolder& MSession::OpenFolder(const MPlace& place, size_t depth, bool create)
{
    const std::string key = FolderKey(place, depth);
    const size_t rootLength = place.Root.empty() ? 1 : place.Root.size();
    if (const auto found = Folders.find(key); found != Folders.end())
        return found->second;
    if (Folders.size() >= MaximalOpenFolders)
        Folders.clear();

    // The nearest folder on the way that is open already, else the root.
    size_t at = depth;
    std::vector<size_t> ends{rootLength};
    for (size_t i = 0, end = rootLength; i < depth; ++i)
    {
        end += 1 + place.Parts[i].size();
        ends.push_back(end);
    }
    const MFolder* folder = nullptr;
    while (at > 0)
    {
        --at;
        if (const auto found = Folders.find(key.substr(0, ends[at])); found != Folders.end())
        {
            folder = &found->second;
            break;
        }
    }
    if (!folder && Anchored && key.substr(0, rootLength) == Anchored->Root)
    {
        at = 0;
        MFolder root;
        root.Handle = MHandle(::fcntl(Anchored->Handle.Get(), F_DUPFD_CLOEXEC, 0));
        if (root.Handle.Get() < 0)
            Fail("Cannot open the folder {0}.", place.Path, errno);
        root.Device = Anchored->Device;
        root.Status = Anchored->Status;
        folder = &(Folders[Anchored->Root] = std::move(root));
    }
    if (!folder)
    {
        at = 0;
        MFolder root;
        // Each folder on the way is opened with the rights of the account that controls it, not
        // those of the place's own folder: the account that controls a folder deep down (anybody,
        // for a folder everybody may write) need not be able to pass the folders above it.
        // The root itself is reached the one way, which decides its account on the way.
        const std::string rootPath = key.substr(0, rootLength);
        MReachedFolder reached = MFileSystemRoot::Reach(Text(rootPath), false, place.Root.empty() ? std::string("/") : place.Root);
        const MAccount& account = Accounts.try_emplace(rootPath, std::move(reached.Account)).first->second;
        const MActingAs opening(account);
        if (reached.Handle >= 0 && !reached.Missing.empty())
            reached.Error = ENOENT;
        root.Handle = MHandle(reached.Error == 0 ? ::openat(reached.Handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
        struct stat info{};
        if (root.Handle.Get() < 0 || ::fstat(root.Handle.Get(), &info) != 0)
            Fail("Cannot open the folder {0}.", place.Path, reached.Error != 0 ? reached.Error : errno);
        root.Device = info.st_dev;
        root.Status = info;
        folder = &(Folders[key.substr(0, rootLength)] = std::move(root));
    }
    for (; at < depth; ++at)
    {
        const char* name = place.Parts[at].c_str();
        const MActingAs opening(AccountOfFolder(FolderPath(place, at), place.Root));
        int fd = ::openat(folder->Handle.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        bool made = false;
        if (fd < 0 && errno == ENOENT && create)
        {
            Changing(FolderPath(place, at));
            {
                MMaking making(*this, place, at + 1);
                made = ::mkdirat(folder->Handle.Get(), name, 0755) == 0;
            }
            if (made)
                Changed(*folder);
            else if (errno != EEXIST)
                Fail("Cannot create the folder {0}.", place.Path, errno);
            fd = ::openat(folder->Handle.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // ELOOP and ENOTDIR: a planted link or a file where a folder belongs.
        if (fd < 0)
            Fail("The folder of {0} cannot be opened safely.", place.Path, errno);
        MFolder inner;
        inner.Handle = MHandle(fd);
        struct stat info{};
        if (::fstat(fd, &info) != 0)
            Fail("The folder of {0} cannot be opened safely.", place.Path, errno);
        inner.Device = info.st_dev;
        inner.Status = info;
        const std::string entry = key.substr(0, ends[at + 1]);
        if (MayBeOthers(*folder, info))
        {
            // What the writers of the folder put at the name is entered only where nothing is kept
            // for it, and what was made just now is the session's own only while it is.
            const auto kept = Identities.find(entry);
            const bool others = made ? info.st_uid != MAccount::GetActingUser() : kept != Identities.end() && !(kept->second == MIdentity::Of(info));
            if (others)
            {
                TellNotOwn(Text(entry));
                Fail("The folder {0} is not what the installation made there; it is left in place.", Text(entry));
            }
            // Entered with nothing kept for it, what it holds is checked as what stands at its own
            // name, and so is each folder below that the session did not make or keep.
            inner.Unvouched = !made && kept == Identities.end() && !AdoptsUnknown;
        }
        if ((made || (AdoptsUnknown && Identities.count(entry) == 0)) && KeepsMadeIn(*folder, FolderPath(place, at)))
            KeepAs(entry, MIdentity::Of(info));
        folder = &(Folders[key.substr(0, ends[at + 1])] = std::move(inner));
    }
    return *folder;
}

void MSession::Changed(uint64_t device, int folder)
{
    if (Written.count(device) == 0)
    {
        MHandle copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        // Without a handle of its own the file system is synced through the whole machine's sync.
        Written.emplace(device, std::move(copy));
    }
}

void MSession::Changed(const MPlace& place)
{
    Changed(OpenParent(place, false));
}

std::string MSession::FolderPath(const MPlace& place, size_t depth)
{
    std::string path = place.Root.empty() ? std::string("/") : place.Root;
    for (size_t i = 0; i < depth; ++i)
        path.append(path.back() == '/' ? "" : "/").append(place.Parts[i]);
    return path;
}

MIdentity MIdentity::Of(const struct stat& status)
{
    MIdentity identity;
    identity.Device = status.st_dev;
    identity.Inode = status.st_ino;
    if (!S_ISDIR(status.st_mode))
    {
        identity.Size = status.st_size;
        identity.Time = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    }
    return identity;
}

bool MSession::MayHoldOthers(const MFolder& folder)
{
    return folder.Unvouched || (MAccount::GetActingUser() == 0 && (folder.Status.st_uid != 0 || (folder.Status.st_mode & (S_IWGRP | S_IWOTH)) != 0));
}

bool MSession::MayBeOthers(const MFolder& folder, const struct stat& entry)
{
    return MayHoldOthers(folder) && (folder.Unvouched || MFileSystemRoot::GetReplacerOf(folder.Status, &entry));
}

bool MSession::KeepsMadeIn(const MFolder& folder, const std::string& path) const
{
    return MayHoldOthers(folder) ||
           (Group != NoGroup && ::geteuid() == 0 && std::find(GroupFolders.begin(), GroupFolders.end(), path) != GroupFolders.end());
}

bool MSession::IsOwn(const MFolder& folder, const MPlace& place, const struct stat& entry)
{
    if (Owns(folder, place, entry))
        return true;
    TellNotOwn(place.Path);
    return false;
}

bool MSession::Owns(const MFolder& folder, const MPlace& place, const struct stat& entry)
{
    if (!MayBeOthers(folder, entry))
        return true;
    const auto kept = Identities.find(FolderPath(place, place.Parts.size()));
    if (kept != Identities.end())
        return kept->second == MIdentity::Of(entry);
    // Nothing kept (a record older than the identities): what holds the package's own bytes is its.
    return AdoptsUnknown || HoldsPackageContent(folder.Handle.Get(), place.GetName(), place, entry);
}

bool MSession::HoldsPackageContent(int folder, const std::string& name, const MPlace& place, const struct stat& entry)
{
    if (!S_ISREG(entry.st_mode) || !PackageContent.Places || !PackageContent.Holds)
        return false;
    {
        const MActingAs caller(CallerAccount());
        if (!PackageContent.Places(place, entry.st_size))
            return false;
    }
    // Never waiting on what is no file, and reading only the file looked at.
    MHandle file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened{};
    if (file.Get() < 0 || ::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || !(MIdentity::Of(opened) == MIdentity::Of(entry)))
        return false;
    const MActingAs caller(CallerAccount());
    return PackageContent.Holds(place, file.Get(), opened.st_size);
}

void MSession::KeepMade(const MFolder& folder, const MPlace& place)
{
    if (!KeepsMadeIn(folder, FolderPath(place, place.Parts.size() - 1)))
        return;
    struct stat info{};
    std::string key = FolderPath(place, place.Parts.size());
    if (::fstatat(folder.Handle.Get(), place.GetName().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        KeepAs(std::move(key), MIdentity::Of(info));
    else
        ForgetKept(key);
}

void MSession::KeepAs(std::string key, const MIdentity& identity)
{
    auto [at, added] = Identities.try_emplace(std::move(key), identity);
    if (!added && at->second == identity)
        return;
    at->second = identity;
    IdentitiesChanged = true;
}

void MSession::ForgetKept(const std::string& key)
{
    if (!Identities.empty() && Identities.erase(key) != 0)
        IdentitiesChanged = true;
}

void MSession::TellNotOwn(const MStringT<60>& path)
{
    if (!NotOwn)
        return;
    const MActingAs caller(CallerAccount());
    NotOwn(path);
}

void MSession::Changing(const std::string& folder, MChangeExtent extent)
{
    if (!BeforeChange)
        return;
    std::string key = AnnouncedKey(folder, extent);
    if (Announced.count(key))
        return;
    {
        // What the caller records of the change (a journal in the home) is the caller's.
        const MActingAs caller(CallerAccount());
        BeforeChange(folder, extent);
    }
    Announced.insert(std::move(key));
}

void MSession::Changing(const MPlace& place)
{
    Changing(FolderPath(place, place.Parts.size() - 1));
}

void MSession::SetGroup(gid_t group, std::vector<std::string> folders, std::vector<std::string> trees)
{
    Group = group;
    GroupFolders = std::move(folders);
    GroupTrees = std::move(trees);
}

MSession::MMaking::MMaking(const MSession& session, const MPlace& place, size_t depth)
{
    if (session.Group == NoGroup)
        return;
    const std::string entry = FolderPath(place, depth);
    const bool listed = std::find(session.GroupFolders.begin(), session.GroupFolders.end(), entry) != session.GroupFolders.end() ||
                        std::any_of(session.GroupTrees.begin(), session.GroupTrees.end(), [&entry](const std::string& tree) {
                            return entry.compare(0, tree.size(), tree) == 0 && (entry.size() == tree.size() || entry[tree.size()] == '/');
                        });
    // The file-system group is the calling thread's own (the C library's setfsgid is the system
    // call itself), so nothing another thread makes meanwhile takes it. The answer is the group
    // before the change.
    if (listed)
    {
        const int error = errno;
        Previous = static_cast<gid_t>(::setfsgid(session.Group));
        errno = error;
    }
}

MSession::MMaking::~MMaking()
{
    if (Previous == NoGroup)
        return;
    // What the making left in errno is what the caller reads.
    const int error = errno;
    ::setfsgid(Previous);
    errno = error;
}

void MSession::Forget() noexcept
{
    Folders.clear();
    Accounts.clear();
}

void MSession::Forget(const MPlace& place) noexcept
{
    std::string key = place.Root.empty() ? std::string("/") : place.Root;
    for (const std::string& part : place.Parts)
        key.append("/").append(part);
    for (auto folder = Folders.begin(); folder != Folders.end();)
    {
        if (folder->first.compare(0, key.size(), key) == 0 && (folder->first.size() == key.size() || folder->first[key.size()] == '/'))
            folder = Folders.erase(folder);
        else
            ++folder;
    }
}

void MSession::Commit()
{
    bool synced = false;
    for (auto& [device, folder] : Written)
    {
        if (folder.Get() < 0)
        {
            if (!synced)
                ::sync();
            synced = true;
        }
        else if (::syncfs(folder.Get()) != 0)
        {
            const int error = errno;
            Written.clear();
            throw MException::General(MStringT<60>::Format("The installed files cannot be written to the disk ({0}).").arg(Text(std::strerror(error))));
        }
    }
    Written.clear();
}

const MSession::MFolder* MSession::FindParent(const MPlace& place)
{
    try
    {
        return &OpenParent(place, false);
    }
    catch (MException&)
    {
        return nullptr;
    }
}

MKind MSession::GetKind(const MPlace& place, int64_t* size, int64_t* modification)
{
    const MActing acting(*this, place);
    const MFolder* parent = FindParent(place);
    if (!parent)
        return MKind::Missing;
    struct stat info{};
    if (::fstatat(parent->Handle.Get(), place.GetName().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return MKind::Missing;
        Fail("Cannot examine {0}.", place.Path, errno);
    }
    if (size)
        *size = info.st_size;
    if (modification)
        *modification = info.st_mtim.tv_sec;
    if (S_ISREG(info.st_mode))
        return MKind::File;
    return S_ISDIR(info.st_mode) ? MKind::Folder : MKind::Other;
}

bool MSession::ListFolder(const MPlace& place, std::vector<std::string>& names)
{
    const MActing acting(*this, place);
    try
    {
        return ListNames(OpenFolder(place, place.Parts.size(), false).Handle.Get(), names);
    }
    catch (MException&)
    {
        return false;
    }
}

void MSession::CreateFolder(const MPlace& place)
{
    const MActing acting(*this, place);
    OpenFolder(place, place.Parts.size(), true);
}

namespace
{
/**
 * Lets the system copy the source's bytes into `target`. False when it cannot copy between these
 * two files (before anything was copied): the caller reads and writes them itself.
 */
bool CopyRange(const MSource& source, int target, const std::function<void(int64_t)>& written, const MStringT<60>& path)
{
    loff_t from = source.Offset;
    for (int64_t left = source.Length; left > 0;)
    {
        const ssize_t count = ::copy_file_range(source.Descriptor, &from, target, nullptr, static_cast<size_t>(std::min(left, CopyPiece)), 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && left == source.Length && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            return false;
        if (count < 0)
            Fail("Cannot write the file {0}.", path, errno);
        // The source's range was measured when it was opened: it has shrunk since.
        if (count == 0)
            Fail("The data for {0} end before the file does.", path);
        left -= count;
        written(count);
    }
    return true;
}

/** Writes `count` bytes at the file's position, whatever pieces the system takes. */
void WriteAll(int file, const char* bytes, int64_t count, const MStringT<60>& path)
{
    for (int64_t done = 0; done < count;)
    {
        const ssize_t put = ::write(file, bytes + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            Fail("Cannot write the file {0}.", path, errno);
        done += put;
    }
}
} // namespace

void MSession::WriteFile(const MPlace& place, const MSource& source, char* buffer, int64_t bufferSize, int64_t modification,
                         const std::function<void(int64_t)>& written)
{
    const MActing acting(*this, place);
    const MFolder& parent = OpenParent(place, true);
    // What others may have put at the name is not written over.
    const bool others = MayHoldOthers(parent);
    if (struct stat info{}; others && ::fstatat(parent.Handle.Get(), place.GetName().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !IsOwn(parent, place, info))
        Fail("The file {0} is not what the installation made there; it is left in place.", place.Path);
    DeleteLeftoversBeforeWriting(place, MLeftovers::Written);

    // Whether the file is a program is read first where the source allows, so that the file is
    // made with its mode.
    bool program = false;
    bool inBuffer = false;
    bool headRead = false;
    if (source.Descriptor >= 0 && source.Length <= bufferSize)
    {
        // A small file in one read and one write, cheaper than a copy by the system; a read that
        // comes short leaves it to `Read`, which reports what is wrong with the source.
        inBuffer = ::pread(source.Descriptor, buffer, static_cast<size_t>(source.Length), source.Offset) == source.Length;
        headRead = inBuffer;
        program = inBuffer && IsProgram(buffer, source.Length);
    }
    else if (source.Descriptor >= 0)
    {
        char head[4];
        const ssize_t got = ::pread(source.Descriptor, head, 4, source.Offset);
        headRead = got >= 0;
        program = IsProgram(head, got);
    }
    MFile::InOneStep how;
    how.Mode = headRead ? (program ? 0755 : 0644) : 0600;
    // A package's file has its package's mode, whatever stood at its name before.
    how.KeepReplaced = false;
    how.Unnamed = true;
    Changing(place);
    MMaking making(*this, place, place.Parts.size());
    MFile::WriteInOneStep(parent.Handle.Get(), place.GetName(), place.Path, how, [&](MFileStream& stream) {
        const int file = stream.GetHandle();
        bool copied = false;
        if (inBuffer)
        {
            WriteAll(file, buffer, source.Length, place.Path);
            if (source.Length > 0)
                written(source.Length);
            copied = true;
        }
        else if (source.Descriptor >= 0 && source.Length > bufferSize)
            copied = headRead && CopyRange(source, file, written, place.Path);
        for (bool first = true; !copied;)
        {
            const int64_t count = source.Read(buffer, bufferSize);
            if (count <= 0)
                break;
            if (first)
                program = IsProgram(buffer, count);
            first = false;
            WriteAll(file, buffer, count, place.Path);
            written(count);
        }
        // The creation gave the file its mode unless the first block told otherwise or the
        // file-creation mask took bits of it: a change of mode costs the file system an entry in
        // its journal, a look at the open file next to nothing.
        const mode_t mode = program ? 0755 : 0644;
        struct stat status{};
        const bool moded = ::fstat(file, &status) == 0 && (status.st_mode & 07777) == mode;
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modification), 0}};
        if ((!moded && ::fchmod(file, mode) != 0) || ::futimens(file, times) != 0)
            Fail("Cannot write the file {0}.", place.Path, errno);
        return true;
    });
    Changed(parent);
    KeepMade(parent, place);
}

void MSession::Touch(const MPlace& place)
{
    const MActing acting(*this, place);
    // The Linux form of "touch -c": only an existing object, nothing created, no link followed.
    // Only its times change: nothing to sync, nothing whose owner or mode could be wrong.
    const MFolder& parent = OpenParent(place, false);
    if (::utimensat(parent.Handle.Get(), place.GetName().c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT)
        Fail("Cannot change file time for {0}", place.Path, errno);
}

void MSession::DeleteFile(const MPlace& place)
{
    const MActing acting(*this, place);
    const MFolder& parent = OpenParent(place, false);
    struct stat info{};
    if (::fstatat(parent.Handle.Get(), place.GetName().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
        Fail("There is no file {0}", place.Path);
    if (!IsOwn(parent, place, info))
        Fail("The file {0} is not what the installation made there; it is left in place.", place.Path);
    if (::unlinkat(parent.Handle.Get(), place.GetName().c_str(), 0) != 0)
        Fail("Cannot delete the file {0}.", place.Path, errno);
    Changed(parent);
    if (!Identities.empty())
        ForgetKept(FolderPath(place, place.Parts.size()));
}

const MSession::MFolder* MSession::FolderToDeleteIn(const MPlace& place)
{
    const MFolder* parent = FindParent(place);
    return parent && MayUnlinkIn(*parent, place, MayHoldOthers(*parent)) ? parent : nullptr;
}

bool MSession::MayUnlinkIn(const MFolder& parent, const MPlace& place, bool others)
{
    // The system refuses to unlink a folder (EISDIR), so no examination comes first, unless
    // others may have put what stands at the name there.
    if (!others)
        return true;
    struct stat info{};
    if (::fstatat(parent.Handle.Get(), place.GetName().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
    }
    else if (!S_ISDIR(info.st_mode) && !IsOwn(parent, place, info))
        return false;
    return true;
}

bool MSession::DeleteFileIfPresent(const MPlace& place)
{
    const MActing acting(*this, place);
    const MFolder* parent = FolderToDeleteIn(place);
    if (!parent)
        return false;
    const bool present = DeletionAnswer(place, ::unlinkat(parent->Handle.Get(), place.GetName().c_str(), 0) == 0 ? 0 : errno);
    if (present)
    {
        Changed(*parent);
        if (!Identities.empty())
            ForgetKept(FolderPath(place, place.Parts.size()));
    }
    return present;
}

bool MSession::DeletionAnswer(const MPlace& place, int error)
{
    if (error == 0)
        return true;
    if (error == ENOENT || error == ENOTDIR)
        return false;
    if (error == EISDIR)
        Fail("There is no file {0}", place.Path);
    Fail("Cannot delete the file {0}.", place.Path, error);
}

namespace
{
/**
 * The unlinking of one name in an open folder; Error is what the system answered (0: done), and
 * ECANCELED while no thread with the deletion's rights has done it.
 */
struct MUnlink
{
    /** The place's index among the deletions'. */
    size_t Place = 0;
    int Folder = -1;
    uint64_t Device = 0;
    const char* Name = nullptr;
    /** Which of the deletions' accounts (MDeletions::Accounts) it is done for. */
    size_t Account = 0;
    int Error = ECANCELED;
};
} // namespace

class MSession::MDeletions
{
public:
    explicit MDeletions(std::vector<MPlace> places) : Places(std::move(places)) {}
    ~MDeletions() { Wait(); }
    MDeletions(const MDeletions&) = delete;
    MDeletions& operator=(const MDeletions&) = delete;

    /**
     * Does the unlinks no thread took yet, one after the other, on the calling thread, each with
     * the rights of its account, which the thread takes first: no unlink ever carries other rights
     * than the session's below its place's root. An unlink whose rights the thread cannot take it
     * leaves undone (ECANCELED).
     */
    void UnlinkRest() noexcept
    {
        std::optional<MActingAs> acting;
        size_t actingFor = Accounts.size();
        for (size_t next; (next = Next.fetch_add(1, std::memory_order_relaxed)) < Unlinks.size();)
        {
            MUnlink& unlink = Unlinks[next];
            try
            {
                if (unlink.Account != actingFor)
                {
                    actingFor = Accounts.size();
                    acting.reset();
                    acting.emplace(Accounts[unlink.Account]);
                    actingFor = unlink.Account;
                }
            }
            catch (...)
            {
                continue;
            }
            unlink.Error = ::unlinkat(unlink.Folder, unlink.Name, 0) == 0 ? 0 : errno;
        }
    }

    /** Takes the unlinks no worker took yet and waits for the workers' last ones. */
    void Wait() noexcept
    {
        if (Tasks.empty())
            return;
        UnlinkRest();
        MThreadPool& pool = MThreadPool::GetFirstPool();
        while (MThreadPool::Task* task = pool.GetTaskToProcess(Tasks, 0, static_cast<int>(Tasks.size())))
            task->Process(pool, nullptr);
        for (MThreadPool::Task* task : Tasks)
            task->TaskWait(true);
        Tasks.clear();
    }

    /** A worker's part of the batch: UnlinkRest. */
    struct MWorker final : MThreadPool::Task
    {
        MDeletions* Batch = nullptr;
        void ProcessTask() override { Batch->UnlinkRest(); }
    };

    const std::vector<MPlace> Places;
    /** The accounts whose rights the unlinks carry: those the session acted for below their places' roots. */
    std::vector<MAccount> Accounts;
    /** The unlinks in the order of their places (the others' folders or files are not there, or come Later). */
    std::vector<MUnlink> Unlinks;
    /** The first unlink no thread took yet. */
    std::atomic<size_t> Next{0};
    MWorker Workers[DeletionThreads];
    /** The workers given to the pool, until they are done. */
    std::vector<MThreadPool::Task*> Tasks;
    /** The places deleted one by one once the others are (see StartDeletions). */
    std::vector<size_t> Later;
    /**
     * The folders of the places as the unlinks use them: a folder kept open may be closed while
     * a later place's is opened (MaximalOpenFolders), so each is held by a handle of its own.
     */
    struct MHeld
    {
        const MPlace* Place;
        uint64_t Device;
        MHandle Handle;
    };
    std::vector<MHeld> Held;
};

void MSession::MDeletionsEnd::operator()(MDeletions* deletions) const noexcept
{
    delete deletions;
}

MSession::MDeletionsPtr MSession::StartDeletions(std::vector<MPlace> places)
{
    MDeletionsPtr deletions(new MDeletions(std::move(places)));
    MDeletions& batch = *deletions;
    const auto sameFolder = [](const MPlace& one, const MPlace& other) {
        return one.Root == other.Root && one.Parts.size() == other.Parts.size() && std::equal(one.Parts.begin(), one.Parts.end() - 1, other.Parts.begin());
    };
    std::unordered_set<std::string> names;
    batch.Unlinks.reserve(batch.Places.size());
    // The places of one folder, which come one after the other, share its account and its open
    // handle: those are taken once for each run of them.
    const MPlace* run = nullptr;
    std::optional<MActing> acting;
    const MFolder* parent = nullptr;
    bool others = false;
    size_t accountIndex = 0;
    for (size_t i = 0; i < batch.Places.size(); ++i)
    {
        const MPlace& place = batch.Places[i];
        // A name given twice is deleted by the first and found gone by the second, as one after
        // the other: the second is deleted after the others.
        if (!names.insert(FolderKey(place, place.Parts.size())).second)
        {
            batch.Later.push_back(i);
            continue;
        }
        if (!run || !sameFolder(*run, place))
        {
            run = &place;
            acting.reset();
            acting.emplace(*this, place);
            parent = FindParent(place);
            others = parent && MayHoldOthers(*parent);
            const MAccount account = MAccount::GetActing();
            accountIndex = static_cast<size_t>(std::find(batch.Accounts.begin(), batch.Accounts.end(), account) - batch.Accounts.begin());
            if (accountIndex == batch.Accounts.size())
                batch.Accounts.push_back(account);
        }
        if (!parent || !MayUnlinkIn(*parent, place, others))
            continue;
        if (batch.Held.empty() || !sameFolder(*batch.Held.back().Place, place))
        {
            MHandle handle(::fcntl(parent->Handle.Get(), F_DUPFD_CLOEXEC, 0));
            // Without a descriptor to spare for its folder a file is deleted after the others too.
            if (handle.Get() < 0)
            {
                batch.Later.push_back(i);
                continue;
            }
            batch.Held.push_back({&place, parent->Device, std::move(handle)});
        }
        batch.Unlinks.push_back({i, batch.Held.back().Handle.Get(), batch.Held.back().Device, place.GetName().c_str(), accountIndex});
    }
    acting.reset();
    // Each worker is woken once for the batch and takes file after file until none is left, as
    // the thread that started them does once it waits: a task per file would cost a wake-up and
    // a switch of threads for each. A few files are deleted here sooner than workers wake.
    if (batch.Unlinks.size() < MinimalSharedDeletions)
        batch.UnlinkRest();
    else
    {
        for (MDeletions::MWorker& worker : batch.Workers)
        {
            worker.Batch = &batch;
            batch.Tasks.push_back(&worker);
        }
        MThreadPool& pool = MThreadPool::GetFirstPool();
        if (pool.GetThreadCount() == 0)
        {
            // The pool's threads outlive the session: they start with the caller's ids, not kept ones.
            const MActingAs caller(CallerAccount());
            pool.Start(0, DeletionThreads);
        }
        pool.AddTasks(batch.Tasks, 2, 0, static_cast<int>(batch.Tasks.size()), nullptr);
    }
    return deletions;
}

std::vector<MSession::MDeletion> MSession::FinishDeletions(MDeletions& batch)
{
    batch.Wait();
    std::vector<MDeletion> answers(batch.Places.size());
    for (const MUnlink& unlink : batch.Unlinks)
        try
        {
            answers[unlink.Place].Present = DeletionAnswer(batch.Places[unlink.Place], unlink.Error);
            if (answers[unlink.Place].Present)
            {
                Changed(unlink.Device, unlink.Folder);
                if (!Identities.empty())
                    ForgetKept(FolderPath(batch.Places[unlink.Place], batch.Places[unlink.Place].Parts.size()));
            }
        }
        catch (MException&)
        {
            answers[unlink.Place].Failure = std::current_exception();
        }
    for (const size_t i : batch.Later)
        try
        {
            answers[i].Present = DeleteFileIfPresent(batch.Places[i]);
        }
        catch (MException&)
        {
            answers[i].Failure = std::current_exception();
        }
    return answers;
}

void MSession::DeleteTree(const MPlace& place, const MWrittenEntries* written)
{
    const MActing acting(*this, place);
    const MFolder& parent = OpenParent(place, false);
    struct stat info{};
    const bool examined = ::fstatat(parent.Handle.Get(), place.GetName().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!examined && errno == ENOENT)
    {
        Forget(place);
        return;
    }
    // At a name that others may put entries at, only what the session made goes, as it made it.
    const std::string key = FolderPath(place, place.Parts.size());
    const bool checked = examined && MayBeOthers(parent, info);
    const auto kept = checked ? Identities.find(key) : Identities.end();
    // A folder for which nothing is kept (a record older than the identities) gives up only the
    // package's own files, and what they leave empty.
    const bool byContent = checked && kept == Identities.end() && !AdoptsUnknown && S_ISDIR(info.st_mode) && PackageContent.Places;
    if (checked && !byContent && !IsOwn(parent, place, info))
        return;
    const std::optional<MIdentity> top = kept != Identities.end() ? std::optional<MIdentity>(kept->second) : std::nullopt;
    decltype(MTreeDeletion::Owns) owns;
    if (byContent)
        owns = [this, &place](int folder, const std::string& name, const std::vector<std::string>& parts, const struct stat& entry) {
            MPlace inner = place;
            for (const std::string& part : parts)
            {
                inner.Parts.push_back(part);
                inner.Path << "/" << Text(part);
            }
            return HoldsPackageContent(folder, name, inner, entry);
        };
    Changed(parent);
    bool deleted = false;
    try
    {
        deleted = DeleteEntry(parent.Handle.Get(), place.GetName(), place.Path, written, LeftInTree, top ? &*top : nullptr, std::move(owns));
    }
    catch (MException&)
    {
        Forget(place);
        throw;
    }
    Forget(place);
    if (!deleted)
        TellNotOwn(place.Path);
    else if (checked)
        ForgetKept(key);
}

void MSession::DeleteEmptyFolder(const MPlace& place)
{
    const MActing acting(*this, place);
    const MFolder& parent = OpenParent(place, false);
    if (::unlinkat(parent.Handle.Get(), place.GetName().c_str(), AT_REMOVEDIR) != 0)
        Fail("Could not remove directory \"{0}\".", place.Path);
    Changed(parent);
    Forget(place);
}

void MSession::DeleteLeftoversBeforeWriting(const MPlace& place, MLeftovers kind)
{
    // The write goes on whatever stays: it does not need the name of a temporary that is taken.
    std::vector<MKeptLeftover> kept;
    DeleteLeftovers(place, kind, kept);
    if (!LeftoverKept || kept.empty())
        return;
    const MActingAs caller(CallerAccount());
    for (const MKeptLeftover& entry : kept)
        LeftoverKept(entry);
}

bool MSession::DeleteLeftovers(const MPlace& place, MLeftovers kind, std::vector<MKeptLeftover>& kept)
{
    const MActing acting(*this, place);
    const MFolder* parent = FindParent(place);
    if (!parent)
        return false;
    const int folder = parent->Handle.Get();
    const auto isOwn = [](const struct stat& info) { return info.st_uid == MAccount::GetActingUser(); };
    // The folder is listed once: a removal asks for every file of a folder in turn.
    if (!parent->Stale)
    {
        std::vector<MFile::StaleTemporary> found;
        if (!MFile::FindStaleTemporaries(folder, found))
        {
            const int error = errno;
            struct stat info{};
            const MStringT<60> path = MFileSystemRoot::FromNative(FolderPath(place, place.Parts.size() - 1).c_str());
            kept.push_back({path, MStringT<60>::Format("Cannot examine {0}. ({1})").arg(path).arg(Text(std::strerror(error))),
                            ::fstat(folder, &info) == 0 && isOwn(info)});
            return false;
        }
        parent->Stale = std::make_unique<std::unordered_multimap<std::string, std::string>>();
        for (MFile::StaleTemporary& temporary : found)
            parent->Stale->emplace(std::move(temporary.Target), std::move(temporary.Entry));
    }
    const auto [first, last] = parent->Stale->equal_range(std::string(MFile::GetTemporaryTargetOf(place.GetName())));
    if (first == last)
        return false;
    bool removed = false;
    const bool others = MayHoldOthers(*parent);
    for (auto temporary = first; temporary != last; ++temporary)
    {
        const std::string& entry = temporary->second;
        const MStringT<60> path = BesidePath(place, entry);
        // What another account may have put at a temporary's name goes only as the installation's own.
        if (struct stat info{}; others && ::fstatat(folder, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && MayBeOthers(*parent, info))
        {
            MPlace beside = place;
            beside.Parts.back() = entry;
            beside.Path = path;
            if (!Owns(*parent, beside, info))
            {
                kept.push_back(
                    {path, MStringT<60>::Format("{0} is not what the installation made there, and another account may rename what its folder holds.").arg(path), false});
                continue;
            }
        }
        if (kind == MLeftovers::Written)
        {
            const MFile::StaleRemoval removal = MFile::RemoveStaleTemporary(folder, entry);
            if (removal.Result == MFile::StaleRemoval::Outcome::Removed)
                removed = true;
            else if (removal.Result == MFile::StaleRemoval::Outcome::Failed)
                kept.push_back({path, MStringT<60>::Format("Cannot delete {0}. ({1})").arg(path).arg(Text(std::strerror(removal.Error))),
                                removal.Owner == MAccount::GetActingUser()});
            continue;
        }
        // An unpacking fills a folder of the temporary's name: only a folder there is its.
        struct stat info{};
        if (::fstatat(folder, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            continue;
        try
        {
            DeleteEntry(folder, entry, path, nullptr, [&kept](const MKeptLeftover& left) { kept.push_back(left); });
            removed = true;
        }
        catch (MException& error)
        {
            kept.push_back({path, error.GetMessage(), isOwn(info)});
        }
    }
    parent->Stale->erase(first, last);
    if (removed)
        Changed(*parent);
    return removed;
}

bool MSession::DeleteBeside(const MPlace& place, const std::string& name, const std::function<bool(int folder, const std::string& name)>& remove)
{
    const MActing acting(*this, place);
    const MFolder* parent = FindParent(place);
    if (!parent)
        return false;
    struct stat info{};
    if (::fstatat(parent->Handle.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT)
            return false;
        Fail("Cannot examine {0}.", BesidePath(place, name), errno);
    }
    if (!remove(parent->Handle.Get(), name))
        return false;
    Changed(*parent);
    return true;
}

namespace
{
/** Writes the archive's entries below the open folder `target`; refuses what is not a plain file or folder. */
void Unpack(archive* reader, int target, const std::string& root, const MAccount& account, const MPlace& archivePlace, char* buffer,
            int64_t bufferSize)
{
    // The unpacked tree is new and private until it is swapped in: it is made from its folder's
    // handle with the rights the folder was made with, and its folders are kept open here.
    MSession unpacked;
    unpacked.Anchor(root, target, account);
    archive_entry* entry = nullptr;
    for (;;)
    {
        const int status = MArchive::read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            return;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            Fail("The archive {0} cannot be read.", archivePlace.Path);
        const char* rawName = MArchive::entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        const auto type = MArchive::entry_filetype(entry);
        std::vector<std::string> parts;
        bool valid = !name.empty() && name[0] != '/' && name.find('\\') == std::string::npos && MArchive::entry_hardlink(entry) == nullptr &&
                     (type == AE_IFREG || type == AE_IFDIR);
        for (size_t start = 0; valid && start < name.size();)
        {
            const size_t end = std::min(name.find('/', start), name.size());
            const std::string part = name.substr(start, end - start);
            if (part == "." || part == "..")
                valid = false;
            else if (!part.empty())
                parts.push_back(part);
            start = end + 1;
        }
        if (!valid || parts.empty())
            throw MException::General(MStringT<60>::Format("The archive {0} holds the invalid entry {1}.").arg(archivePlace.Path).arg(Text(name)));
        MPlace inner;
        inner.Root = root;
        inner.Parts = parts;
        inner.Path = archivePlace.Path;
        if (type == AE_IFDIR)
        {
            unpacked.CreateFolder(inner);
            continue;
        }
        MSource source;
        source.Read = [&](char* data, int64_t capacity) -> int64_t
        {
            const la_ssize_t got = MArchive::read_data(reader, data, static_cast<size_t>(capacity));
            if (got < 0)
                Fail("The archive {0} cannot be read.", archivePlace.Path);
            return got;
        };
        unpacked.WriteFile(inner, source, buffer, bufferSize, MArchive::entry_mtime(entry), [](int64_t) {});
    }
}
} // namespace

void MSession::ExtractZip(const MPlace& archivePlace, const MPlace& folder, const MStringT<60>& group)
{
    const MActing acting(*this, folder);
    MHandle input(::openat(OpenParent(archivePlace, false).Handle.Get(), archivePlace.GetName().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (input.Get() < 0)
        Fail("The archive {0} cannot be read.", archivePlace.Path, errno);
    const MFolder& folderParent = OpenParent(folder, true);
    // What others may have put at the folder's name is not unpacked over.
    const bool others = MayHoldOthers(folderParent);
    const bool keeps = KeepsMadeIn(folderParent, FolderPath(folder, folder.Parts.size() - 1));
    std::optional<MIdentity> old;
    if (struct stat info{}; others && ::fstatat(folderParent.Handle.Get(), folder.GetName().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (!IsOwn(folderParent, folder, info))
            Fail("The folder {0} is not what the installation made there; it is left in place.", folder.Path);
        old = MIdentity::Of(info);
    }
    // Kept apart from the folders kept open: those below `folder` are forgotten when it is swapped.
    MHandle parent(::fcntl(folderParent.Handle.Get(), F_DUPFD_CLOEXEC, 0));
    if (parent.Get() < 0)
        Fail("Cannot create the folder {0}.", folder.Path, errno);
    DeleteLeftoversBeforeWriting(folder, MLeftovers::Unpacked);
    // The unpacked tree takes the folder's place whole.
    Changing(folder);
    Changing(FolderPath(folder, folder.Parts.size()), MChangeExtent::Tree);
    Changed(folderParent);
    Forget(folder);
    const std::string fresh = MFile::GetTemporaryName(folder.GetName());
    if (::mkdirat(parent.Get(), fresh.c_str(), 0755) != 0)
        Fail("Cannot create the folder {0}.", folder.Path, errno);
    try
    {
        MHandle target(::openat(parent.Get(), fresh.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (target.Get() < 0)
            Fail("Cannot create the folder {0}.", folder.Path, errno);
        archive* reader = MArchive::read_new();
        MArchive::read_support_format_zip(reader);
        // Not zeroed: every byte is written by the archive before it is written out.
        constexpr int64_t BufferSize = 1 << 20;
        const std::unique_ptr<char[]> buffer(new char[BufferSize]);
        try
        {
            if (MArchive::read_open_fd(reader, input.Get(), 65536) != ARCHIVE_OK)
                Fail("The archive {0} cannot be read.", archivePlace.Path);
            MPlace freshPlace = folder;
            freshPlace.Parts.back() = fresh;
            Unpack(reader, target.Get(), FolderPath(freshPlace, freshPlace.Parts.size()), AccountOf(folder), archivePlace, buffer.get(), BufferSize);
        }
        catch (...)
        {
            MArchive::read_free(reader);
            throw;
        }
        MArchive::read_free(reader);
        if (!group.IsEmpty() && ::geteuid() == 0)
        {
            // The owner and group the repair gives, by the repair's own walk; what cannot be changed
            // here, the repair at the run's end meets again and names.
            if (const ::group* entry = ::getgrnam(group.GetSTDString().c_str()))
                MPermissionRepair::ChangeOwner(target.Get(), FolderPath(folder, folder.Parts.size()), 0, entry->gr_gid);
        }
        // The new content replaces the old one in one step: a killed run leaves either of them.
        struct stat info{};
        if (::fstatat(parent.Get(), folder.GetName().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        {
            if (::syscall(SYS_renameat2, parent.Get(), fresh.c_str(), parent.Get(), folder.GetName().c_str(), 2 /* RENAME_EXCHANGE */) != 0)
                Fail("Error deleting component {0}. Please contact our support.", folder.Path, errno);
        }
        else if (::renameat(parent.Get(), fresh.c_str(), parent.Get(), folder.GetName().c_str()) != 0)
            Fail("Error creating component {0}. Please contact our support.", folder.Path, errno);
        if (struct stat made{}; keeps && ::fstat(target.Get(), &made) == 0)
            KeepAs(FolderPath(folder, folder.Parts.size()), MIdentity::Of(made));
    }
    catch (...)
    {
        DeleteEntry(parent.Get(), fresh, folder.Path, nullptr, LeftInTree);
        throw;
    }
    // The old content went aside by the exchange: it goes as it was found, whatever was put at the name since.
    if (!DeleteEntry(parent.Get(), fresh, folder.Path, nullptr, LeftInTree, old ? &*old : nullptr))
        TellNotOwn(BesidePath(folder, fresh));
}

int MSession::Execute(const MPlace& place, const std::vector<std::string>& arguments)
{
    const MActing acting(*this, place);
    const MFolder& folder = OpenParent(place, false);
    MHandle parent(::fcntl(folder.Handle.Get(), F_DUPFD_CLOEXEC, 0));
    if (parent.Get() < 0)
        Fail("Could not execute file \"{0}\".", place.Path, errno);
    // The program may write, move or remove anything in its folder.
    Changing(FolderPath(place, place.Parts.size() - 1), MChangeExtent::Tree);
    Changed(folder);
    Forget();
    struct stat info{};
    if (::fstatat(parent.Get(), place.GetName().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        Fail("Could not execute file \"{0}\".", place.Path);
    // Everything the child needs is prepared before the fork: it may only make plain system calls.
    std::vector<std::string> words;
    words.push_back(place.GetName());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char* environment[] = {path, nullptr};
    // Downloaded programs never run privileged: as root, they run as the account the run is for
    // (the one who asked, else the home's owner), and as nobody when that is root too.
    const bool drop = ::geteuid() == 0;
    MAccount runAs;
    if (drop)
    {
        runAs = MPermissionRepair::FindRequestingUser().Account;
        if (runAs.User == 0)
        {
            const passwd* nobody = ::getpwnam("nobody");
            runAs = nobody ? MAccount::ForUser(nobody->pw_uid, nobody->pw_gid) : MAccount{65534, 65534, {65534}};
        }
    }
    // The program is started by its name in its folder, the child's working folder: a script's
    // interpreter opens it there, and no descriptor of the run has to survive the exec.
    const std::string self = "./" + place.GetName();
    const pid_t child = ::fork();
    if (child < 0)
        Fail("Could not execute file \"{0}\".", place.Path, errno);
    if (child == 0)
    {
        if (::fchdir(parent.Get()) != 0)
            ::_exit(127);
        if (drop && (::setgroups(runAs.Groups.size(), runAs.Groups.data()) != 0 || ::setgid(runAs.Group) != 0 || ::setuid(runAs.User) != 0))
            ::_exit(127);
        // Whatever the run holds open (its connections to the server, its lock, its log, a
        // descriptor another thread made without close-on-exec) is not the program's: it starts
        // with the standard three only.
        if (::close_range(STDERR_FILENO + 1, ~0U, 0) != 0)
            ::_exit(127);
        ::syscall(SYS_execveat, AT_FDCWD, self.c_str(), argv.data(), environment, AT_SYMLINK_NOFOLLOW);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            Fail("Could not execute file \"{0}\".", place.Path, errno);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        Fail("Could not execute file \"{0}\".", place.Path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace MInstallFiles
