#include "app/MPermissionRepair.h"

#include "app/MInstallFiles_p.h"
#include "kernel/MAccount.h"
#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace MPermissionRepair
{
namespace
{
using MInstallFiles::MHandle;

/** Folders deeper than this below a tree's top are left as they are: each level holds a descriptor. */
constexpr int MaximalDepth = 200;
constexpr size_t MaximalListedFailures = 20;
const char* const Header = "kestowe-permissions 1";

//==================================================================================================
// Paths

/** The components of an absolute path; false for a relative path or an empty, "." or ".." component. */
bool Split(const std::string& path, std::vector<std::string>& parts, bool absolute = true)
{
    parts.clear();
    if (path.empty() || (path[0] == '/') != absolute || path.find('\0') != std::string::npos)
        return false;
    if (absolute && path == "/")
        return true;
    for (size_t start = absolute ? 1 : 0; start <= path.size();)
    {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        parts.push_back(part);
        start = end + 1;
    }
    return true;
}

/** The components of `path` below `base` (both split); false when it does not lie strictly below. */
bool Below(const std::vector<std::string>& base, const std::vector<std::string>& path, std::vector<std::string>& tail)
{
    if (path.size() <= base.size() || !std::equal(base.begin(), base.end(), path.begin()))
        return false;
    tail.assign(path.begin() + static_cast<long>(base.size()), path.end());
    return true;
}

std::string Join(const std::string& base, const std::vector<std::string>& parts)
{
    std::string path = base == "/" ? std::string() : base;
    for (const std::string& part : parts)
        path.append("/").append(part);
    return path.empty() ? std::string("/") : path;
}

//==================================================================================================
// The walk

/** A folder of the way down, opened only to look up what lies in it (no link followed). */
MHandle OpenStep(int folder, const std::string& name)
{
    return MHandle(::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

/** "/proc/self/fd/N": the entry the descriptor holds, reached without a path that could change. */
std::string ProcessPath(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

/**
 * Whether nobody but root may put anything of their own in the folder or swap what it holds: root
 * owns it and neither its group nor others may write it. A folder others may write is enough
 * above the base when it carries the sticky bit (as "/tmp" does) and `nextIsRoots`: there only
 * an entry's owner, the folder's owner and root may rename or remove an entry, and the next
 * folder of the way is root's.
 */
bool IsRootsAlone(const struct stat& info, bool nextIsRoots)
{
    if (info.st_uid != 0)
        return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (nextIsRoots && (info.st_mode & S_ISVTX) != 0);
}

/**
 * Opens the base folder for looking up: "/" as it is, any other from "/" component by component,
 * no link followed, and only when every folder of the way, "/" and the base included, is root's
 * alone (see IsRootsAlone), so that nobody but root can put anything of their own in place of
 * the base or of what a plan names below it. -1 with `why` set (the path and the reason) for
 * anything else.
 */
MHandle OpenBase(const std::string& base, std::string& why)
{
    std::vector<std::string> parts;
    if (!Split(base, parts))
    {
        why = base + " (not an absolute path without empty, \".\" or \"..\" components)";
        return MHandle();
    }
    MHandle folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string path = "/";
    struct stat info{};
    if (folder.Get() < 0 || ::fstat(folder.Get(), &info) != 0)
    {
        why = base + " (" + std::strerror(errno) + ")";
        return MHandle();
    }
    const auto refuse = [&](const std::string& folderPath) {
        why = base + " (" + (folderPath == base ? std::string() : folderPath + ": ") +
              "root does not own it, or its group or others may write it)";
        return MHandle();
    };
    for (size_t i = 0; i < parts.size(); ++i)
    {
        MHandle next = OpenStep(folder.Get(), parts[i]);
        const std::string nextPath = (path == "/" ? std::string() : path) + "/" + parts[i];
        if (next.Get() < 0)
        {
            const int error = errno;
            struct stat link{};
            why = base + " (" +
                  (::fstatat(folder.Get(), parts[i].c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode) ? nextPath + " is a link"
                                                                                                                      : nextPath + ": " + std::strerror(error)) +
                  ")";
            return next;
        }
        struct stat nextInfo{};
        if (::fstat(next.Get(), &nextInfo) != 0)
        {
            why = base + " (" + nextPath + ": " + std::strerror(errno) + ")";
            return MHandle();
        }
        if (!IsRootsAlone(info, nextInfo.st_uid == 0))
            return refuse(path);
        folder = std::move(next);
        path = nextPath;
        info = nextInfo;
    }
    if (!parts.empty() && !IsRootsAlone(info, false))
        return refuse(path);
    return folder;
}

/** How far below an entry a walk goes. */
enum class MReach
{
    /** The entry only. */
    Itself,
    /** The entry and, for a folder, its entries. */
    Entries,
    /** Everything below it. */
    Tree,
};

/** Where the passes of one repair report: what failed, and what was left as it is on purpose (each once). */
class MReport
{
public:
    explicit MReport(MOutcome& outcome) : Outcome(outcome) {}

    void Fail(const std::string& path, const std::string& why)
    {
        if (Outcome.Failures.size() < MaximalListedFailures)
            Outcome.Failures.push_back(path + " (" + why + ")");
        ++Outcome.FailureCount;
    }

    void Fail(const std::string& path, int error) { Fail(path, std::string(std::strerror(error))); }

    void CountChange() { ++Outcome.Changed; }

    /** Two passes over one tree (owners, then the user's modes) meet what they leave alike: it is named once. */
    void Keep(const std::string& path, const char* why)
    {
        if (!KeptPaths.insert(path).second)
            return;
        if (Outcome.Kept.size() < MaximalListedFailures)
            Outcome.Kept.push_back(path + " (" + why + ")");
        ++Outcome.KeptCount;
    }

private:
    MOutcome& Outcome;
    std::set<std::string> KeptPaths;
};

/** What the system answers when it does not tell the mount an entry lies on. */
constexpr uint64_t UnknownMount = UINT64_MAX;

/** The mount of the open descriptor as /proc/self/fdinfo gives it (for systems whose statx does not); UnknownMount when it does not. */
uint64_t ReadMountOf(int entry)
{
    const MHandle file(::open(("/proc/self/fdinfo/" + std::to_string(entry)).c_str(), O_RDONLY | O_CLOEXEC));
    char text[1024];
    const ssize_t length = file.Get() < 0 ? -1 : ::read(file.Get(), text, sizeof text - 1);
    if (length <= 0)
        return UnknownMount;
    text[length] = '\0';
    const char* line = std::strstr(text, "\nmnt_id:");
    return line ? std::strtoull(line + 8, nullptr, 10) : UnknownMount;
}

/**
 * The status of `name` in the open folder `folder`, or with an empty name of the open entry
 * `folder` itself, no link followed; and in `mount` the identity of the mount the entry lies on.
 * A mount point is the root of a mount of its own, also a folder or file mounted from elsewhere on
 * the same file system (which its device number does not tell). The mount of an open entry is
 * always told (false otherwise, errno set); that of a name is UnknownMount where statx does not
 * give it.
 */
bool Inspect(int folder, const char* name, struct stat& info, uint64_t& mount)
{
    struct statx status{};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH), STATX_BASIC_STATS | STATX_MNT_ID, &status) != 0)
        return false;
    info = {};
    info.st_dev = makedev(status.stx_dev_major, status.stx_dev_minor);
    info.st_ino = status.stx_ino;
    info.st_mode = status.stx_mode;
    info.st_nlink = status.stx_nlink;
    info.st_uid = status.stx_uid;
    info.st_gid = status.stx_gid;
    mount = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : *name ? UnknownMount : ReadMountOf(folder);
    if (!*name && mount == UnknownMount)
    {
        errno = ENOSYS;
        return false;
    }
    return true;
}

/**
 * Whether the pinned entry carries an access control list beyond its mode: one that names readers
 * of its own, or for a folder one that its new entries receive. True also when that cannot be
 * told: a change of mode would rewrite such a list.
 */
bool CarriesAccessList(int entry, bool isFolder)
{
    const std::string path = ProcessPath(entry);
    const auto carries = [&path](const char* name) {
        return ::getxattr(path.c_str(), name, nullptr, 0) >= 0 || (errno != ENODATA && errno != EOPNOTSUPP);
    };
    return carries("system.posix_acl_access") || (isFolder && carries("system.posix_acl_default"));
}

//==================================================================================================
// What a repair changes

constexpr const char* OtherMount = "it lies on another mount";
/** What a walk passes over without a word: links, devices, pipes, sockets and files of several names. */
constexpr const char* OtherKind = "it is neither a folder nor a file of one name";

/** The mode a pass gives an entry of mode `mode` (`modes`: a pass that sets modes at all). */
mode_t WantedMode(mode_t mode, bool isFolder, const MTreatment& treatment, bool modes)
{
    return !modes ? mode : treatment.Top ? GetTopMode(mode) : GetTreeMode(mode, isFolder);
}

/** Whether the entry's owner, group or mode differs from what the pass gives it. */
bool NeedsChange(const struct stat& info, const MTreatment& treatment, bool modes)
{
    const bool isFolder = S_ISDIR(info.st_mode);
    return (treatment.Own && (info.st_uid != treatment.User || info.st_gid != treatment.Group)) ||
           WantedMode(info.st_mode & 07777, isFolder, treatment, modes) != (info.st_mode & 07777);
}

/**
 * Why the pinned entry, which the pass would change, stays as it is: a change may give nobody
 * read access (for a folder: listing or entering) that he does not have. So only what every
 * account may read already changes, and never an entry whose access control list gives or takes
 * access of its own. That holds whoever owns the entry: the user's own private folder is his to
 * open, not the repair's, and whoever may rename entries into a tree (the user owns the bundles
 * after a repair for him) may move there what he cannot read, root's files left in his home
 * included, which no repair, for him or for root, opens or hands over. Null when the change may
 * be made.
 */
const char* WhyKept(int entry, const struct stat& info)
{
    const bool isFolder = S_ISDIR(info.st_mode);
    if (CarriesAccessList(entry, isFolder))
        return "it carries an access control list";
    const mode_t everybody = isFolder ? 0555 : 0444;
    if ((info.st_mode & everybody) == everybody)
        return nullptr;
    if ((info.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return "only its owner may read it";
    return isFolder ? "not everybody may list and enter it" : "not everybody may read it";
}

/**
 * Why a pass on the mount `walkMount` leaves the pinned entry (on `mount`) as it is with what it
 * holds: another mount, a kind it does not treat (OtherKind), or WhyKept of a change it would
 * make. Decided before anything changes: the root of a mount is another mount's. Null when the
 * pass treats it.
 */
const char* WhyLeft(int entry, const struct stat& info, uint64_t mount, uint64_t walkMount, const MTreatment& treatment, bool modes)
{
    if (mount != walkMount)
        return OtherMount;
    if (!S_ISDIR(info.st_mode) && !(S_ISREG(info.st_mode) && info.st_nlink == 1))
        return OtherKind;
    return NeedsChange(info, treatment, modes) ? WhyKept(entry, info) : nullptr;
}

//==================================================================================================
// The walk

/** One pass over entries: what it changes, on which mount, and where it reports. */
class MWalker
{
public:
    /** A pass that changes only entries on the mount `mount` (see Inspect). */
    MWalker(MReport& report, bool own, uid_t user, gid_t group, bool modes, uint64_t mount, bool top = false)
        : Report(report), Given{own, user, group, top}, Modes(modes), Mount(mount)
    {
    }

    /**
     * Opens the folder `parts` below the open folder `base` (at `basePath`) for looking up, no
     * link followed, as long as every folder of the way, the last included, lies on the walk's
     * mount: a mount point is left as it is, and named. -1 for a missing part, a link, what is no
     * folder, a mount point, and (named as a failure) a folder the walk may not pass.
     */
    MHandle OpenWay(int base, const std::string& basePath, const std::vector<std::string>& parts)
    {
        MHandle folder(::fcntl(base, F_DUPFD_CLOEXEC, 0));
        std::string at = basePath == "/" ? std::string() : basePath;
        for (const std::string& part : parts)
        {
            at.append("/").append(part);
            folder = OpenStep(folder.Get(), part);
            struct stat info{};
            uint64_t mount = UnknownMount;
            if (folder.Get() < 0 || !Inspect(folder.Get(), "", info, mount))
            {
                if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
                    Report.Fail(at, errno);
                return MHandle();
            }
            if (mount != Mount)
            {
                Report.Keep(at, OtherMount);
                return MHandle();
            }
        }
        return folder;
    }

    /**
     * Treats the open folder `top` (held for looking up, at `path`) as far as `reach` says. True
     * when the walk may go below it: it lies on the walk's mount and is not left as it is.
     */
    bool TreatTop(int top, const std::string& path, MReach reach)
    {
        struct stat info{};
        uint64_t mount = UnknownMount;
        if (!Inspect(top, "", info, mount))
        {
            Report.Fail(path, errno);
            return false;
        }
        return Treat(top, info, mount, path, GetLevels(reach), reach == MReach::Tree);
    }

    /**
     * Treats what lies at `parts` below the open top folder as far as `reach` says, reached
     * without following a link and only through folders that the walk would enter (on its mount,
     * not left as they are). Nothing there (the run may have removed it), or a link on the way, is
     * no failure.
     */
    void TreatBelow(int top, const std::string& path, const std::vector<std::string>& parts, MReach reach)
    {
        if (parts.empty())
        {
            TreatTop(top, path, reach);
            return;
        }
        MHandle folder(::fcntl(top, F_DUPFD_CLOEXEC, 0));
        std::string at = path;
        for (size_t i = 0; i + 1 < parts.size(); ++i)
        {
            at.append("/").append(parts[i]);
            folder = OpenStep(folder.Get(), parts[i]);
            struct stat info{};
            uint64_t mount = UnknownMount;
            if (folder.Get() < 0 || !Inspect(folder.Get(), "", info, mount))
                return;
            if (const char* why = WhyLeft(folder.Get(), info, mount, Mount, Given, Modes))
                return Report.Keep(at, why);
        }
        TreatEntry(folder.Get(), parts.back(), at + "/" + parts.back(), GetLevels(reach), reach == MReach::Tree);
    }

private:
    static int GetLevels(MReach reach) { return reach == MReach::Tree ? MaximalDepth : reach == MReach::Entries ? 1 : 0; }

    /**
     * Treats the entry `name` of the open folder: a folder or a file of a single link, nothing
     * else (links, devices and files of several names are left alone). The entry is pinned by a
     * descriptor opened without following a link, checked through it and changed only through it.
     */
    void TreatEntry(int folder, const std::string& name, const std::string& path, int levels, bool whole)
    {
        // A file that needs no change is only looked at (an installation as root makes its files
        // as the repair leaves them); what is changed is pinned first, below.
        struct stat seen{};
        uint64_t mount = UnknownMount;
        if (!Inspect(folder, name.c_str(), seen, mount))
        {
            if (errno != ENOENT)
                Report.Fail(path, errno);
            return;
        }
        // A mount point is named whatever it is and whether or not it would need a change.
        if (mount != UnknownMount && mount != Mount)
            return Report.Keep(path, OtherMount);
        if (!S_ISDIR(seen.st_mode) && (!S_ISREG(seen.st_mode) || seen.st_nlink != 1 || !NeedsChange(seen, Given, Modes)))
            return;
        MHandle entry(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.Get() < 0)
        {
            if (errno != ENOENT)
                Report.Fail(path, errno);
            return;
        }
        struct stat info{};
        if (!Inspect(entry.Get(), "", info, mount))
            return Report.Fail(path, errno);
        Treat(entry.Get(), info, mount, path, levels, whole);
    }

    /**
     * The pinned entry, and below a folder `levels` levels of entries (all of them for a whole
     * tree). True when the entry is a folder that the walk enters.
     */
    bool Treat(int entry, struct stat& info, uint64_t mount, const std::string& path, int levels, bool whole)
    {
        const bool isFolder = S_ISDIR(info.st_mode);
        if (const char* why = WhyLeft(entry, info, mount, Mount, Given, Modes))
        {
            // Links, devices and files of several names are passed over without a word.
            if (why != OtherKind)
                Report.Keep(path, why);
            return false;
        }
        // A folder is opened for listing (the pinned folder itself, opened again) before its mode
        // changes: what a walk as the user may enter is what the user may enter as it finds it.
        const bool enter = isFolder && levels > 0;
        MHandle listed(enter ? ::open(ProcessPath(entry).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
        const int listError = errno;
        Change(entry, info, path, isFolder);
        if (!isFolder)
            return false;
        if (levels == 0)
        {
            if (whole)
                Report.Fail(path, "its entries lie more than " + std::to_string(MaximalDepth) + " levels of folders below the top of its tree");
            return true;
        }
        if (listed.Get() < 0)
        {
            Report.Fail(path, listError);
            return false;
        }
        std::vector<std::string> names;
        {
            DIR* listing = ::fdopendir(::fcntl(listed.Get(), F_DUPFD_CLOEXEC, 0));
            if (!listing)
            {
                Report.Fail(path, errno);
                return false;
            }
            while (const dirent* item = ::readdir(listing))
                if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
                    names.emplace_back(item->d_name);
            ::closedir(listing);
        }
        // In the order of the names, so that what a repair reports comes in the same order every time.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            TreatEntry(listed.Get(), name, path + "/" + name, levels - 1, whole);
        return true;
    }

    /** Owner and group, then the mode, of the pinned entry, each only where it differs. */
    void Change(int entry, struct stat& info, const std::string& path, bool isFolder)
    {
        bool changed = false;
        if (Given.Own && (info.st_uid != Given.User || info.st_gid != Given.Group))
        {
            // The system clears the set-user-ID and set-group-ID bits of a file whose owner
            // changes: a mode with them is read again.
            if (::fchownat(entry, "", Given.User, Given.Group, AT_EMPTY_PATH) != 0 || ((info.st_mode & 06000) != 0 && ::fstat(entry, &info) != 0))
                return Report.Fail(path, errno);
            changed = true;
        }
        const mode_t mode = info.st_mode & 07777;
        const mode_t wanted = WantedMode(mode, isFolder, Given, Modes);
        // Through the descriptor's entry in /proc: the system changes the pinned entry, whatever
        // its name now leads to (a change by name could follow a link swapped in meanwhile).
        if (wanted != mode && ::chmod(ProcessPath(entry).c_str(), wanted) != 0)
            return Report.Fail(path, errno);
        if (changed || wanted != mode)
            Report.CountChange();
    }

    MReport& Report;
    /** The owner and group the walk gives (with `Own`), and whether top folders get 775 instead of a tree's modes. */
    MTreatment Given;
    /** Whether the walk sets modes at all (a pass of owners alone does not). */
    bool Modes;
    /** The mount the walk changes entries on: that of the folder holding its tops. */
    uint64_t Mount;
};

//==================================================================================================
// The user's identity

/**
 * Runs `work` with the thread's file-system calls acting for `account` (MActingAs), so the system
 * grants it only what it grants the account (and root's file capabilities are dropped from it).
 * False when the process cannot act for it (then `work` did not run).
 */
bool AsAccount(const MAccount& account, const std::function<void()>& work)
{
    std::optional<MActingAs> acting;
    try
    {
        acting.emplace(account);
    }
    catch (MException&)
    {
        return false;
    }
    work();
    return true;
}

/**
 * Opens (making what is missing, 0755 as `mkdir -p` under umask 022 makes it) the folder `parts`
 * below the open folder; no link followed. -1 with errno set when a component is no folder.
 */
MHandle MakeFolders(int base, const std::vector<std::string>& parts)
{
    MHandle folder(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    for (const std::string& part : parts)
    {
        if (folder.Get() < 0)
            break;
        MHandle next = OpenStep(folder.Get(), part);
        if (next.Get() < 0 && errno == ENOENT && (::mkdirat(folder.Get(), part.c_str(), 0755) == 0 || errno == EEXIST))
            next = OpenStep(folder.Get(), part);
        folder = std::move(next);
    }
    return folder;
}

/**
 * Why the entry `name` of the open folder `folder` refused to be opened or written with the
 * system's error `error`: what stands there when it is no file of its own, else the system's
 * reason.
 */
std::string WhyRefused(int folder, const char* name, int error)
{
    struct stat status{};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode))
        return S_ISLNK(status.st_mode)    ? "it is a link, which is not followed"
               : S_ISDIR(status.st_mode)  ? "it is a folder, not a file"
               : S_ISFIFO(status.st_mode) ? "it is a pipe, not a file"
                                          : "it is not a plain file";
    return std::strerror(error);
}

/**
 * The opening lines of the repair's own log, rewritten in "Library/Logs" of the home by the
 * account that controls that folder (reached the one way, made as that account makes it), so
 * that a folder on its way another account may change gets no file of root's; the folder must be
 * the one below the open home `home` through no link. Names `self`, the account the repair runs
 * as; the file stays open for the lines of the end. -1 when it cannot be written, and `failure` says why: 'The repair's log "<path>" cannot be written (<reason>).'
 */
MHandle WriteUserLog(const MUser& user, uid_t self, int home, std::string& failure)
{
    const std::string folder = user.Home + "/Library/Logs";
    const std::string path = folder + "/stowbay_sh_log.txt";
    const auto refuse = [&](const std::string& reason) {
        failure = "The repair's log \"" + path + "\" cannot be written (" + reason + ").";
        return MHandle();
    };
    MReachedFolder logs;
    try
    {
        logs = MFileSystemRoot::Reach(MFileSystemRoot::FromNative(folder.c_str()), true);
    }
    catch (MException& error)
    {
        return refuse(error.GetMessage().GetSTDString());
    }
    // The folder is the home's own below it: no link on the way, not even root's.
    const MHandle library = OpenStep(home, "Library");
    const MHandle own = library.Get() >= 0 ? OpenStep(library.Get(), "Logs") : MHandle();
    struct stat reached{};
    struct stat walked{};
    const int error = logs.Handle < 0 ? logs.Error : !logs.Missing.empty() ? ENOENT : own.Get() < 0 ? errno : 0;
    if (error == 0 && (::fstat(logs.Handle, &reached) != 0 || ::fstat(own.Get(), &walked) != 0 || reached.st_dev != walked.st_dev ||
                       reached.st_ino != walked.st_ino))
        return refuse("a folder on its way is a link or no folder, which is not followed");
    if (error != 0)
        return refuse(error == ENOTDIR || error == ELOOP ? "a folder on its way is a link or no folder, which is not followed" : std::strerror(error));
    std::optional<MActingAs> acting;
    try
    {
        acting.emplace(logs.Account);
    }
    catch (MException& failed)
    {
        return refuse(failed.GetMessage().GetSTDString());
    }
    // Never waiting for a reader of a pipe put in its place, and only into a file of its own.
    MHandle file(::openat(logs.Handle, "stowbay_sh_log.txt", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (file.Get() < 0)
        return refuse(WhyRefused(logs.Handle, "stowbay_sh_log.txt", errno));
    struct stat status{};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return refuse(WhyRefused(logs.Handle, "stowbay_sh_log.txt", errno));
    const passwd* entry = ::getpwuid(self);
    const std::string text = "=== Plugin permissions script start ===\nUser: " + std::string(entry && entry->pw_name ? entry->pw_name : "root") +
                             "\nReal User: " + user.Name + "\nReal Home: " + user.Home + "\n";
    if (::write(file.Get(), text.data(), text.size()) < 0)
        return refuse(std::strerror(errno));
    return file;
}

/** The lines of the repair's own log that name what it left as it is. */
void WriteKeptToLog(const MOutcome& outcome, int log)
{
    std::string text;
    for (const std::string& kept : outcome.Kept)
        text += "Left as it is: " + kept + "\n";
    if (outcome.KeptCount > static_cast<int>(outcome.Kept.size()))
        text += "Left as they are: " + std::to_string(outcome.KeptCount - static_cast<int>(outcome.Kept.size())) + " more\n";
    if (text.empty())
        return;
    // The log is the user's: a disk too full for it leaves the outcome as it is.
    [[maybe_unused]] const ssize_t written = ::write(log, text.data(), text.size());
}

/** Changes below a tree's top: (components below the top, extent). */
using MChanges = std::vector<std::pair<std::vector<std::string>, MChangeExtent>>;

/** The changes that concern the tree at `top` (split), in the order of their paths, the top itself first. */
MChanges ChangesIn(const std::vector<std::string>& top, const MPlan& plan)
{
    MChanges found;
    std::vector<std::string> folder;
    std::vector<std::string> tail;
    for (const MChange& change : plan.Changes)
    {
        if (!Split(change.Folder, folder))
            continue;
        if (folder == top)
            found.emplace_back(std::vector<std::string>(), change.Extent);
        else if (Below(top, folder, tail))
            found.emplace_back(tail, change.Extent);
        // A whole tree changed above the top (a program ran there) takes this tree whole.
        else if (change.Extent == MChangeExtent::Tree && Below(folder, top, tail))
            found.emplace_back(std::vector<std::string>(), MChangeExtent::Tree);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    // What a whole tree above covers is left out.
    MChanges kept;
    for (const auto& change : found)
    {
        const bool covered = std::any_of(kept.begin(), kept.end(), [&](const auto& earlier) {
            return earlier.second == MChangeExtent::Tree && earlier.first.size() <= change.first.size() &&
                   std::equal(earlier.first.begin(), earlier.first.end(), change.first.begin());
        });
        if (!covered)
            kept.push_back(change);
    }
    return kept;
}

/**
 * Whether the changes of a partial repair concern the entry at `entry` (split): a change of the
 * folder that holds it (it may have been made or replaced there), of the entry itself or of
 * anything below it, or a whole tree changed above it. A partial repair treats nothing else.
 */
bool IsConcerned(const std::vector<std::string>& entry, const MPlan& plan)
{
    std::vector<std::string> folder;
    std::vector<std::string> tail;
    const std::vector<std::string> holder(entry.begin(), entry.end() - (entry.empty() ? 0 : 1));
    return std::any_of(plan.Changes.begin(), plan.Changes.end(), [&](const MChange& change) {
        return Split(change.Folder, folder) && (folder == entry || folder == holder || Below(entry, folder, tail) ||
                                                (change.Extent == MChangeExtent::Tree && Below(folder, entry, tail)));
    });
}

/**
 * Treats the folder at `parts` below the open folder `base` (at `basePath`; `entry` is its whole
 * path, split) with the walker, as far as `reach` says: in a whole repair so far, in a partial one
 * only when the plan's changes concern it (IsConcerned), then the folder itself and, for a tree,
 * what the changes name in it. Only a real folder reached through folders of the walk's mount is
 * treated.
 */
void TreatFolder(MWalker& walker, int base, const std::string& basePath, const std::vector<std::string>& parts, const MPlan& plan,
                 const std::vector<std::string>& entry, MReach reach)
{
    if (parts.empty() || (!plan.Whole && !IsConcerned(entry, plan)))
        return;
    const MHandle folder = walker.OpenWay(base, basePath, parts);
    if (folder.Get() < 0)
        return;
    const std::string path = Join(basePath, parts);
    if (plan.Whole || reach != MReach::Tree)
    {
        walker.TreatTop(folder.Get(), path, reach);
        return;
    }
    if (!walker.TreatTop(folder.Get(), path, MReach::Itself))
        return;
    for (const auto& [below, extent] : ChangesIn(entry, plan))
        walker.TreatBelow(folder.Get(), path, below, extent == MChangeExtent::Tree ? MReach::Tree : MReach::Entries);
}
} // namespace

//==================================================================================================
// Modes

mode_t GetTreeMode(mode_t mode, bool folder)
{
    // As chmod u=rwX,go=rX: a folder keeps its set-user-ID and set-group-ID bits; a file is a
    // program (0755) when anyone could run it.
    if (folder)
        return 0755 | (mode & 06000);
    return (mode & 0111) != 0 ? 0755 : 0644;
}

mode_t GetTopMode(mode_t mode)
{
    // As chmod 775, which keeps a folder's set-user-ID and set-group-ID bits.
    return 0775 | (mode & 06000);
}

const char* GetWhyLeft(int entry, int base, const MTreatment& treatment)
{
    struct stat info{};
    struct stat baseInfo{};
    uint64_t mount = UnknownMount;
    uint64_t baseMount = UnknownMount;
    if (!Inspect(entry, "", info, mount) || !Inspect(base, "", baseInfo, baseMount))
        return "it cannot be examined";
    return WhyLeft(entry, info, mount, baseMount, treatment, true);
}

//==================================================================================================
// The text

std::string Write(const MPlan& plan)
{
    std::string text = std::string(Header) + "\n";
    text += std::string("owner ") + (plan.Owner == MOwner::User ? "user" : "root") + "\n";
    text += "group " + plan.Group + "\n";
    text += "base " + plan.Base + "\n";
    for (const std::string& folder : plan.TopFolders)
        text += "top " + folder + "\n";
    for (const std::string& tree : plan.Trees)
        text += "tree " + tree + "\n";
    if (!plan.MadeByUser.empty())
        text += "made-by-user " + plan.MadeByUser + "\n";
    if (!plan.UserData.empty())
        text += "user-data " + plan.UserData + "\n";
    return text;
}

MPlan Parse(const std::string& text)
{
    MPlan plan;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    const auto refuse = [&](const char* why) {
        throw MException::General(MStringT<60>::Format("The repair list is not valid at line {0} ({1}).").arg(number).arg(MStringT<60>(why)));
    };
    std::vector<std::string> base;
    bool owner = false;
    bool group = false;
    bool hasBase = false;
    while (std::getline(lines, line))
    {
        ++number;
        if (number == 1)
        {
            if (line != Header)
                refuse("not a repair list");
            continue;
        }
        const size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        std::vector<std::string> parts;
        std::vector<std::string> tail;
        if (value.empty() || value.find('\0') != std::string::npos || value.find('\r') != std::string::npos)
            refuse("an empty or broken value");
        if (key == "owner")
        {
            if (owner || (value != "root" && value != "user"))
                refuse("the owner is not root or user, or given twice");
            plan.Owner = value == "user" ? MOwner::User : MOwner::Root;
            owner = true;
        }
        else if (key == "group")
        {
            if (group || value.find('/') != std::string::npos)
                refuse("a group twice or a group name with a slash");
            plan.Group = value;
            group = true;
        }
        else if (key == "base")
        {
            if (hasBase || !Split(value, base))
                refuse("a second base or one that is not an absolute path");
            plan.Base = value;
            hasBase = true;
        }
        else if (key == "top" || key == "tree" || key == "made-by-user")
        {
            if (!hasBase || !Split(value, parts) || !Below(base, parts, tail))
                refuse("a folder that does not lie below the base");
            if (key == "top")
                plan.TopFolders.push_back(value);
            else if (key == "tree")
                plan.Trees.push_back(value);
            else if (!plan.MadeByUser.empty())
                refuse("a second folder made by the user");
            else
                plan.MadeByUser = value;
        }
        else if (key == "user-data")
        {
            if (!plan.UserData.empty() || !Split(value, parts, false))
                refuse("a second user folder or one that is not a path below the home");
            plan.UserData = value;
        }
        else
            refuse("an unknown key");
    }
    if (number == 0)
        refuse("empty");
    if (!owner || !group || !hasBase)
        refuse("the owner, the group or the base is missing");
    return plan;
}

//==================================================================================================
// The user

MUser FindRequestingUser()
{
    // The run's "~": what it wrote below the home, its log among it, lies there, and the account
    // that controls it is the one everything the run did there was done for.
    MUser user;
    const char* home = std::getenv("HOME");
    user.Home = home && *home ? home : "/root";
    if (user.Home[0] != '/')
        user.Home.clear();
    user.HomeAccount = MFileSystemRoot::GetAccountOf(MFileSystemRoot::FromNative(user.Home.c_str()));
    user.Account = user.HomeAccount;
    for (const char* variable : {"PKEXEC_UID", "SUDO_UID"})
    {
        const char* value = std::getenv(variable);
        if (!value || !*value || std::strspn(value, "0123456789") != std::strlen(value) || std::strlen(value) > 9)
            continue;
        const passwd* entry = ::getpwuid(static_cast<uid_t>(std::strtoul(value, nullptr, 10)));
        if (!entry || !entry->pw_name)
            continue;
        if (entry->pw_uid == 0)
            break;
        user.Name = entry->pw_name;
        user.Account = MAccount::ForUser(entry->pw_uid, entry->pw_gid);
        // pkexec hands the program root's environment, not his: his home is the database's.
        if (variable[0] == 'P')
        {
            user.Home = entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
            user.HomeAccount = user.Account;
        }
        return user;
    }
    // Root repairs for the account its home belongs to (itself, in its own home folder), as
    // everything the run does below the home is done.
    if (user.Account.User != 0)
    {
        const passwd* entry = ::getpwuid(user.Account.User);
        user.Name = entry && entry->pw_name ? entry->pw_name : std::to_string(user.Account.User);
    }
    return user;
}

//==================================================================================================
// The repair

MOutcome Run(const MPlan& plan, const MUser& user)
{
    MOutcome outcome;
    MReport report(outcome);

    // The base's folders are the machine's: the repair acts there for the process's own account,
    // whatever account the thread acted for before, and for the user only where he does the work.
    std::optional<MActingAs> process;
    try
    {
        process.emplace(MAccount::GetProcess());
    }
    catch (MException& error)
    {
        outcome.Failures.push_back(plan.Base + " (" + error.GetMessage().GetSTDString() + ")");
        ++outcome.FailureCount;
        return outcome;
    }
    const uid_t self = MAccount::GetActingUser();

    // The base first: a base the repair may not act in leaves everything as it is, the user's log too.
    std::string why;
    const MHandle base = OpenBase(plan.Base, why);
    // Every pass changes entries only on the mount of the base (in the user's folder on that of the home).
    struct stat info{};
    uint64_t mount = UnknownMount;
    if (base.Get() >= 0 && !Inspect(base.Get(), "", info, mount))
        why = plan.Base + " (" + std::strerror(errno) + ")";
    if (base.Get() < 0 || mount == UnknownMount)
    {
        outcome.Failures.push_back(why);
        ++outcome.FailureCount;
        return outcome;
    }
    outcome.Started = true;

    MHandle home;
    MHandle log;
    if (!user.Home.empty())
    {
        AsAccount(user.HomeAccount, [&] { home = MHandle(::open(user.Home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)); });
        if (home.Get() >= 0)
            log = WriteUserLog(user, self, home.Get(), outcome.LogFailure);
    }
    std::vector<std::string> baseParts;
    Split(plan.Base, baseParts);
    const auto below = [&](const std::string& path) {
        std::vector<std::string> parts;
        std::vector<std::string> tail;
        Split(path, parts);
        Below(baseParts, parts, tail);
        return tail;
    };

    const uid_t owner = plan.Owner == MOwner::User ? user.Account.User : 0;
    gid_t group = 0;
    bool own = true;
    if (const ::group* entry = ::getgrnam(plan.Group.c_str()))
        group = entry->gr_gid;
    else
    {
        // As chown with an unknown group: no owner changes, the modes still.
        own = false;
        report.Fail("the group " + plan.Group, EINVAL);
    }
    const bool byUser = plan.Owner == MOwner::User;

    const auto split = [](const std::string& path) {
        std::vector<std::string> parts;
        Split(path, parts);
        return parts;
    };

    MWalker tops(report, own, owner, group, true, mount, true);
    for (const std::string& folder : plan.TopFolders)
    {
        // The check that asks for a whole repair needs each top folder: one that is missing is
        // made (as mkdir -p makes it, through no link) so that the repair gives what was asked for.
        if (plan.Whole)
            MakeFolders(base.Get(), below(folder));
        TreatFolder(tops, base.Get(), plan.Base, below(folder), plan, split(folder), MReach::Itself);
    }

    if (byUser && !plan.MadeByUser.empty())
        AsAccount(user.Account, [&] { MakeFolders(base.Get(), below(plan.MadeByUser)); });

    // Owners first (root), then the modes: by root for root's trees, by the user for the user's.
    MWalker owners(report, own, owner, group, !byUser, mount);
    MWalker modes(report, false, owner, group, true, mount);
    for (const std::string& tree : plan.Trees)
    {
        TreatFolder(owners, base.Get(), plan.Base, below(tree), plan, split(tree), MReach::Tree);
        if (byUser && !AsAccount(user.Account, [&] { TreatFolder(modes, base.Get(), plan.Base, below(tree), plan, split(tree), MReach::Tree); }))
            report.Fail(tree, EPERM);
    }

    if (!plan.UserData.empty() && home.Get() >= 0)
    {
        std::vector<std::string> parts;
        Split(plan.UserData, parts, false);
        std::vector<std::string> top = split(user.Home);
        top.insert(top.end(), parts.begin(), parts.end());
        if (!AsAccount(user.HomeAccount, [&] {
                MakeFolders(home.Get(), parts);
                uint64_t homeMount = UnknownMount;
                if (!Inspect(home.Get(), "", info, homeMount))
                    return report.Fail(user.Home, errno);
                // The home's own folder holds the files of the home's account, whoever the plan
                // gives the others to.
                MWalker userData(report, false, user.HomeAccount.User, group, true, homeMount);
                TreatFolder(userData, home.Get(), user.Home, parts, plan, top, MReach::Tree);
            }))
            report.Fail(Join(user.Home, parts), EPERM);
    }

    if (log.Get() >= 0)
        WriteKeptToLog(outcome, log.Get());
    return outcome;
}

MOutcome ChangeOwner(int top, const std::string& path, uid_t owner, gid_t group)
{
    MOutcome outcome;
    outcome.Started = true;
    MReport report(outcome);
    // The tree is the process's own, just made: its top's mount is the walk's.
    struct stat info{};
    uint64_t mount = UnknownMount;
    if (!Inspect(top, "", info, mount))
        report.Fail(path, errno);
    else
        MWalker(report, true, owner, group, false, mount).TreatTop(top, path, MReach::Tree);
    return outcome;
}
} // namespace MPermissionRepair
