// Files written in one step: a temporary beside the target, named after the process that writes
// it, given what it keeps of the file it replaces and renamed over the target when whole (a new
// file where nothing stands may be made without a name and linked at the target's when whole);
// and the one sweep that removes what writers killed in between left, once their process is gone.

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
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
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

//==================================================================================================
// What a replacement keeps

/** The extended attribute that holds a file's access control list. */
constexpr const char* AccessListAttribute = "system.posix_acl_access";

/** The namespace of the extended attributes a user gives his files. */
constexpr std::string_view UserAttributes = "user.";

/** What a new file keeps of the regular file it replaces (InOneStep::KeepReplaced). */
struct Replaced
{
    /** Whether a regular file stands at the name. */
    bool Present = false;
    uid_t Owner = 0;
    gid_t Group = 0;
    /** Its permission bits: never a set-id bit, which would run whatever the new file holds with its owner's or group's rights. */
    mode_t Mode = 0;
    /** Its access control list as the system stores it; empty: none. */
    std::string AccessList;
    /** Its extended attributes of the user's namespace, each name with its value. */
    std::vector<std::pair<std::string, std::string>> Attributes;
};

/**
 * Reads what a replacement of the regular file `name` in `folder` keeps of it; nothing when no
 * regular file stands there. Throws "Cannot write the file {0}: …" ({0}: `shown`) when what it
 * carries cannot be read: the write would lose it.
 */
Replaced ReadReplaced(int folder, const std::string& name, const MStringT<60>& shown)
{
    Replaced replaced;
    // A descriptor of the very entry looked at, which needs no right to read it: the attributes
    // are read through it, as its entry below /proc.
    const int entry = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0)
        return replaced;
    struct stat status{};
    if (::fstat(entry, &status) != 0 || !S_ISREG(status.st_mode))
    {
        ::close(entry);
        return replaced;
    }
    replaced.Present = true;
    replaced.Owner = status.st_uid;
    replaced.Group = status.st_gid;
    replaced.Mode = status.st_mode & 0777;
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", entry);
    // Without /proc the file itself is opened for reading, never waiting, and taken only when it
    // is the entry looked at.
    int readable = -1;
    const auto list = [&](char* names, size_t size) { return readable >= 0 ? ::flistxattr(readable, names, size) : ::listxattr(self, names, size); };
    const auto get = [&](const char* attribute, void* value, size_t size) {
        return readable >= 0 ? ::fgetxattr(readable, attribute, value, size) : ::getxattr(self, attribute, value, size);
    };
    const auto fail = [&](const char* format, int error) {
        ::close(entry);
        if (readable >= 0)
            ::close(readable);
        Fail(format, shown, error);
    };
    if (list(nullptr, 0) < 0 && errno == ENOENT)
    {
        struct stat opened{};
        readable = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (readable >= 0 && (::fstat(readable, &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino))
            fail("Cannot write the file {0}: the file it replaces changed while its attributes were read.", ESTALE);
        if (readable < 0)
            fail("Cannot write the file {0}: the attributes of the file it replaces cannot be read.", errno);
    }
    std::string names;
    for (;;)
    {
        const ssize_t size = list(nullptr, 0);
        if (size < 0 && errno == ENOTSUP)
            break;
        if (size < 0)
            fail("Cannot write the file {0}: the attributes of the file it replaces cannot be read.", errno);
        names.resize(static_cast<size_t>(size));
        const ssize_t listed = list(names.data(), names.size());
        if (listed >= 0)
        {
            names.resize(static_cast<size_t>(listed));
            break;
        }
        // Another attribute came meanwhile: asked again.
        if (errno != ERANGE)
            fail("Cannot write the file {0}: the attributes of the file it replaces cannot be read.", errno);
    }
    for (size_t at = 0; at < names.size();)
    {
        const std::string attribute(names.c_str() + at);
        at += attribute.size() + 1;
        // The system's namespaces are not the user's to carry over: a capability would make a
        // program of whatever the new file holds, a security label is the policy's to give.
        const bool accessList = attribute == AccessListAttribute;
        if (!accessList && !std::string_view(attribute).starts_with(UserAttributes))
            continue;
        std::string value;
        for (;;)
        {
            const ssize_t size = get(attribute.c_str(), nullptr, 0);
            if (size < 0 && errno == ENODATA)
                break;
            if (size < 0)
                fail(accessList ? "Cannot write the file {0}: the access control list of the file it replaces cannot be read."
                                : "Cannot write the file {0}: an extended attribute of the file it replaces cannot be read.",
                     errno);
            value.resize(static_cast<size_t>(size));
            const ssize_t got = get(attribute.c_str(), value.data(), value.size());
            if (got >= 0)
            {
                value.resize(static_cast<size_t>(got));
                break;
            }
            if (errno != ERANGE)
                fail("Cannot write the file {0}: an extended attribute of the file it replaces cannot be read.", errno);
        }
        if (accessList)
            replaced.AccessList = std::move(value);
        else
            replaced.Attributes.emplace_back(attribute, std::move(value));
    }
    ::close(entry);
    if (readable >= 0)
        ::close(readable);
    return replaced;
}

/**
 * What the bits `owner`, `group` and `others` (each rwx) become on a new file that could not keep
 * the replaced file's owner or group: whoever that owner or group's members become to it (another
 * account, an other), they get no more than they had. Without its owner the file's group and the
 * others get no more than the owner's bits; without its group the others no more than the
 * group's, and the file's group (another one) nothing.
 */
void Narrow(unsigned owner, unsigned& group, unsigned& others, bool ownerKept, bool groupKept)
{
    const unsigned given = group;
    if (!ownerKept)
    {
        group &= owner;
        others &= owner;
    }
    if (!groupKept)
    {
        others &= given;
        group = 0;
    }
}

/** The permission bits `mode` narrowed as Narrow says. */
mode_t Narrowed(mode_t mode, bool ownerKept, bool groupKept)
{
    unsigned group = (mode >> 3) & 07;
    unsigned others = mode & 07;
    Narrow((mode >> 6) & 07, group, others, ownerKept, groupKept);
    return (mode & 0700) | static_cast<mode_t>(group << 3) | static_cast<mode_t>(others);
}

/**
 * The access control list `list` (the system's form: a 4-byte version, then 8-byte entries of a
 * 2-byte tag, 2-byte permissions and a 4-byte id, each little-endian) narrowed as Narrow says:
 * the owning group's entry as the group's bits (within the mask), and, without the owner
 * (`owner`), each entry that may be his (a named group's, his own name's) within the owner's bits.
 */
std::string Narrowed(std::string list, uid_t owner, bool ownerKept, bool groupKept)
{
    constexpr unsigned OwnerTag = 0x01, UserTag = 0x02, OwningGroupTag = 0x04, GroupTag = 0x08, MaskTag = 0x10, OthersTag = 0x20;
    const auto field = [&list](size_t at, int bytes) {
        unsigned value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(list[at + static_cast<size_t>(i)]);
        return value;
    };
    unsigned ownerBits = 07, groupBits = 07, mask = 07, othersBits = 07;
    for (size_t at = 4; at + 8 <= list.size(); at += 8)
    {
        const unsigned tag = field(at, 2), permissions = field(at + 2, 2) & 07;
        if (tag == OwnerTag)
            ownerBits = permissions;
        else if (tag == OwningGroupTag)
            groupBits = permissions;
        else if (tag == MaskTag)
            mask = permissions;
        else if (tag == OthersTag)
            othersBits = permissions;
    }
    unsigned group = groupBits & mask;
    Narrow(ownerBits, group, othersBits, ownerKept, groupKept);
    for (size_t at = 4; at + 8 <= list.size(); at += 8)
    {
        const unsigned tag = field(at, 2);
        unsigned permissions = field(at + 2, 2) & 07;
        if (tag == OwningGroupTag)
            permissions = groupKept ? permissions & (ownerKept ? 07 : ownerBits) : 0;
        else if (tag == OthersTag)
            permissions = othersBits;
        else if (!ownerKept && (tag == GroupTag || (tag == UserTag && field(at + 4, 4) == owner)))
            permissions &= ownerBits;
        list[at + 2] = static_cast<char>(permissions);
        list[at + 3] = '\0';
    }
    return list;
}

/**
 * Gives the new file open as `file` what it keeps of the file it replaces: the owner and group
 * where this account may give them, else the group alone where it may, its rights narrowed where
 * either is not kept (Narrow); then the user's extended attributes, and the permission bits or
 * the access control list (which sets them). Throws "Cannot write the file {0}: …" when one
 * cannot be given.
 */
void GiveReplaced(int file, const Replaced& replaced, const MStringT<60>& shown)
{
    struct stat status{};
    if (::fstat(file, &status) != 0)
        Fail("Cannot write the file {0}.", shown, errno);
    bool ownerKept = status.st_uid == replaced.Owner;
    bool groupKept = status.st_gid == replaced.Group;
    if (!ownerKept || !groupKept)
    {
        if (::fchown(file, replaced.Owner, replaced.Group) == 0)
            ownerKept = groupKept = true;
        else if (!groupKept && ::fchown(file, static_cast<uid_t>(-1), replaced.Group) == 0)
            groupKept = true;
    }
    // Before the mode, which may take the owner's right to write them.
    for (const auto& [attribute, value] : replaced.Attributes)
        if (::fsetxattr(file, attribute.c_str(), value.data(), value.size(), 0) != 0)
            Fail("Cannot write the file {0}: an extended attribute of the file it replaces cannot be given to it.", shown, errno);
    // The rights were given to the replaced file's owner and group: where the new file has
    // others, nobody gains by it.
    if (!replaced.AccessList.empty())
    {
        const std::string list = Narrowed(replaced.AccessList, replaced.Owner, ownerKept, groupKept);
        if (::fsetxattr(file, AccessListAttribute, list.data(), list.size(), 0) != 0)
            Fail("Cannot write the file {0}: the access control list of the file it replaces cannot be given to it.", shown, errno);
    }
    // A file system that keeps no modes (FAT) gives every file the same: nothing to change there.
    else if (const mode_t mode = Narrowed(replaced.Mode, ownerKept, groupKept); (status.st_mode & 07777) != mode && ::fchmod(file, mode) != 0)
        Fail("Cannot write the file {0}.", shown, errno);
}

//==================================================================================================
// Where a write by path goes

/** The folder that a write of a library path writes in, open for reading, and the name it replaces there. */
struct Destination
{
    Destination() = default;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    ~Destination()
    {
        if (Folder >= 0)
            ::close(Folder);
    }

    int Folder = -1;
    std::string Name;
    /** The folder's library path. */
    MStringT<60> FolderShown;
    /** Whether the write follows a chain of links: Name is its end. */
    bool Followed = false;
};

/**
 * Where the write of `path` (normalised: `shown`) goes as `how` says: at the end of the chain of
 * links at its name where MDamagedFile::FollowLinks follows it, else at the name. Throws "A file
 * without a name cannot be written.", "Cannot create the file {0}." for a folder that cannot be
 * opened and "Cannot write the file {0}." for a chain that cannot be followed to an end.
 */
void Locate(const MStringT<60>& path, const MStringT<60>& shown, const MFile::InOneStep& how, Destination& to)
{
    if (path.IsEmpty())
        throw MException::General(MStringT<60>("A file without a name cannot be written."));
    const std::string given = MFileSystemRoot::GetNativePath(shown);
    if (how.Links == MDamagedFile::Links::Followed)
    {
        const MDamagedFile::LinkEnd end = MDamagedFile::FollowLinks(given);
        if (end.Result == MDamagedFile::LinkEnd::Outcome::Followed)
        {
            // Opened for reading: the write syncs it and takes what a killed write left there.
            to.Folder = ::openat(end.Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (to.Folder < 0)
                Fail("Cannot create the file {0}.", shown, errno);
            to.Name = end.Name;
            const size_t slash = end.Native.rfind('/');
            to.FolderShown = MFileSystemRoot::FromNative(slash == 0 ? "/" : end.Native.substr(0, slash).c_str());
            to.Followed = true;
            return;
        }
        if (end.Result == MDamagedFile::LinkEnd::Outcome::Refused && end.Error != 0)
            Fail("Cannot write the file {0}.", shown, end.Error);
    }
    const size_t slash = given.rfind('/');
    to.Name = slash == std::string::npos ? given : given.substr(slash + 1);
    // An empty name would put the temporary file into a folder and rename it onto nothing.
    if (to.Name.empty() || to.Name == "." || to.Name == "..")
        throw MException::General(MStringT<60>("A file without a name cannot be written."));
    const std::string folderPath = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : given.substr(0, slash);
    to.Folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (to.Folder < 0)
        Fail("Cannot create the file {0}.", shown, errno);
    to.FolderShown = MFileSystemRoot::FromNative(folderPath.c_str());
}

/**
 * Removes `entry` from `folder`: what a write that did not end made there, under its temporary
 * name (`temporary`) or at the file's own. Where the system refuses (an append-only folder), the
 * sentence that says what stays, with the system's reason in `error`; else an empty text. Every
 * temporary of this process's writes of a file is named alike in it, so that a save tried again
 * says the same.
 */
MStringT<60> RemoveUnfinished(int folder, const std::string& entry, bool temporary, int& error)
{
    error = 0;
    if (entry.empty() || ::unlinkat(folder, entry.c_str(), 0) == 0 || errno == ENOENT)
        return MStringT<60>();
    error = errno;
    if (!temporary)
        return MStringT<60>::Format("What it wrote stays at its name: it cannot be removed ({0}).").arg(Reason(error));
    // ".<name>.<process id>.<number>.tmp" with the number left open.
    const std::string_view named = std::string_view(entry).substr(0, entry.size() - TemporaryEnding.size());
    const std::string pattern = std::string(named.substr(0, named.rfind('.') + 1)).append("*").append(TemporaryEnding);
    return MStringT<60>::Format("What it wrote stays beside it as \"{0}\": it cannot be removed ({1}).")
        .arg(MFileSystemRoot::FromNative(pattern.c_str()))
        .arg(Reason(error));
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
    const Replaced replaced = how.KeepReplaced ? ReadReplaced(folder, name, shown) : Replaced();
    // Until it has what it keeps, the new file is its owner's alone: none but those who could
    // read the old one ever reads it.
    const int mode = replaced.Present ? 0600 : how.Mode;
    // The name the file is written under until it is whole; empty while it has none (Unnamed).
    std::string temporary;
    int handle = how.Unnamed && !how.BeforeReplace && IsFree(folder, name) ? MakeUnnamed(folder, mode) : -1;
    if (handle < 0)
        temporary = TakeTemporaryName(name, [&](const std::string& taken) {
            handle = ::openat(folder, taken.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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
            int error = 0;
            const MStringT<60> left = RemoveUnfinished(folder, temporary, true, error);
            // Tried once: the failure below is not the catch's to say again.
            temporary.clear();
            if (!left.IsEmpty())
            {
                MStringT<60> message = MStringT<60>::Format("Cannot write the file {0}.").arg(shown);
                message << ' ' << left;
                throw MSystemFailure(message, error);
            }
            return false;
        }
        if (replaced.Present)
            GiveReplaced(file.GetHandle(), replaced, shown);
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
    catch (MException& failure)
    {
        file.Close();
        // What the write gave a name goes: the name it linked was free when it began. What cannot
        // go is said with the failure, in the run that made it: a later sweep would take it for
        // a killed writer's.
        int error = 0;
        const MStringT<60> left = RemoveUnfinished(folder, linked ? name : temporary, !linked, error);
        if (left.IsEmpty())
            throw;
        MStringT<60> message = failure.GetMessage();
        message << ' ' << left;
        if (const int reason = MSystemFailure::SystemErrorOf(failure); reason != 0)
            throw MSystemFailure(message, reason);
        throw MException(failure.GetTitle(), message, failure.GetCode());
    }
    catch (...)
    {
        file.Close();
        int error = 0;
        RemoveUnfinished(folder, linked ? name : temporary, !linked, error);
        throw;
    }
    // The new name on the disk too; folders that cannot be synced (some file systems) have none to wait for.
    if (how.Durability != MDurability::WrittenBack && ::fsync(folder) != 0 && errno != EINVAL && errno != EROFS)
        Fail("Cannot write the file {0}.", shown, errno);
    return true;
}

namespace
{
/** What a killed write of the file that `to` names left in a folder a link leads to, which no sweep of the program looks into. */
void SweepBeside(const Destination& to)
{
    MStringList removed;
    MStringList ignored;
    MFile::Sweep mine;
    mine.Target = [carried = std::string(MFile::GetTemporaryTargetOf(to.Name))](const std::string& target) { return target == carried; };
    SweepFolder(to.Folder, to.FolderShown, mine, 0, removed, ignored);
}
} // namespace

void MFile::WriteInOneStep(const MStringT<60>& path, const InOneStep& how, const std::function<void(MFileStream& file)>& write)
{
    const MStringT<60> shown = MPathFormat<0>::GetCorrectPath(path);
    Destination to;
    Locate(path, shown, how, to);
    if (to.Followed)
        SweepBeside(to);
    WriteInOneStep(to.Folder, to.Name, shown, how, [&write](MFileStream& file) {
        write(file);
        return true;
    });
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
    const MStringT<60> shown = MPathFormat<0>::GetCorrectPath(path);
    Destination to;
    Locate(path, shown, how, to);
    // What the file holds already is not written again (a run saves its settings at every step,
    // most of which change nothing): the file as it stands is only flushed when the caller needs
    // it on the disk, which costs nothing once it is there. It is read where the write would
    // write: at the end of the chain of links that the write follows, else at the name itself,
    // where a link that the write would replace holds nothing of the file's.
    if (size >= 0)
    {
        std::string held;
        MStringT<60> reason;
        MFileStream file;
        if (MDamagedFile::ReadBytes(held, file, to.Folder, to.Name, shown, reason, size) == MDamagedFile::Result::Loaded &&
            held.size() == static_cast<size_t>(size) && std::memcmp(held.data(), bytes, held.size()) == 0)
        {
            if (how.Durability == MDurability::WaitForDisk)
                file.Flush();
            return false;
        }
    }
    if (to.Followed)
        SweepBeside(to);
    WriteInOneStep(to.Folder, to.Name, shown, how, [bytes, size](MFileStream& file) {
        file.Write(bytes, size);
        return true;
    });
    return true;
}

MStringT<60> MFile::FollowLinks(const MStringT<60>& path)
{
    const MStringT<60> shown = MPathFormat<0>::GetCorrectPath(path);
    const MDamagedFile::LinkEnd end = MDamagedFile::FollowLinks(MFileSystemRoot::GetNativePath(shown));
    if (end.Result == MDamagedFile::LinkEnd::Outcome::Refused && end.Error != 0)
        Fail("Cannot write the file {0}.", shown, end.Error);
    return end.Result == MDamagedFile::LinkEnd::Outcome::Followed ? MFileSystemRoot::FromNative(end.Native.c_str()) : shown;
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
