#include "kernel/MDamagedFile.h"

#include "kernel/MAccount.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

static_assert(MDamagedFile::MaximalSize == MXmlItem::MaxDocumentSize, "a store may be as large as the XML layer reads");

namespace
{
constinit std::atomic<MDamagedFile::Reporter> RegisteredReporter{nullptr};

/** Said of a link at a store's name where links are not followed. */
const char* const LinkRefused = "It is a link, and links are not followed there.";

/** The system's reason for `error` (an errno value). */
MStringT<60> SystemReason(int error)
{
    return MFileSystemRoot::FromNative(std::strerror(error));
}

/** Said of a store that does not load where what it holds may not be quoted. */
const char* const NotQuoted = "It is no whole file of its kind (what it holds is not quoted: the account the program works for may not read it).";

/** What an entry of the kind `mode` is, where a regular file was wanted. */
const char* KindReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return "It is a folder, not a file.";
    if (S_ISFIFO(mode))
        return "It is a pipe, not a file.";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "It is a device, not a file.";
    if (S_ISSOCK(mode))
        return "It is a socket, not a file.";
    if (S_ISLNK(mode))
        return LinkRefused;
    return "It is not a plain file.";
}

/** Refuses, with the reason, whatever `status` describes unless it is a regular file of at most `maxSize` bytes. */
void CheckStore(const struct stat& status, std::int64_t maxSize)
{
    if (!S_ISREG(status.st_mode))
        throw MException::General(MStringT<60>(KindReason(status.st_mode)));
    if (status.st_size > maxSize)
        throw MException::General(
            MStringT<60>::Format("It is larger than {0} bytes ({1} bytes).").arg(maxSize).arg(static_cast<long long>(status.st_size)));
}

/** How an entry's open ended where it did not throw. */
enum class Entry
{
    Opened,
    Missing,
    /** A link stands there, which the open never follows. */
    Link,
};

/**
 * Opens the entry `entry` of the folder `folder` (AT_FDCWD: a native path) for reading into
 * `file`, through no link, as Open describes. `chainEnd`: the entry ends a chain of followed
 * links, and is taken only as the acting account's own file.
 */
Entry OpenEntry(MFileStream& file, int folder, const std::string& entry, const MStringT<60>& shown, std::int64_t maxSize, bool chainEnd)
{
    // Looked at before it is opened: what is no file is refused unopened, as opening a device
    // may act on it (a tape rewinds, a watchdog starts).
    struct stat status{};
    if (::fstatat(folder, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    {
        const int error = errno;
        // A folder on the way that may not be searched shows nothing: nor could anything be
        // written there.
        if (error == ENOENT || error == ENOTDIR || error == EACCES)
            return Entry::Missing;
        throw MException::General(MStringT<60>::Format("It cannot be looked at: {0}.").arg(SystemReason(error)));
    }
    if (S_ISLNK(status.st_mode))
        return Entry::Link;
    CheckStore(status, maxSize);
    // Without waiting: a pipe put at the name since it was looked at must not hold the caller.
    const int handle = ::openat(folder, entry.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (handle < 0)
    {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return Entry::Missing;
        if (error == ELOOP)
            return Entry::Link;
        throw MException::General(MStringT<60>::Format("It cannot be opened: {0}.").arg(SystemReason(error)));
    }
    file.Adopt(handle, shown);
    // What is read is what was opened, whatever the name was when it was looked at.
    try
    {
        if (::fstat(handle, &status) != 0)
            throw MException::General(MStringT<60>::Format("It cannot be looked at: {0}.").arg(SystemReason(errno)));
        CheckStore(status, maxSize);
        if (chainEnd && status.st_uid != MAccount::GetActingUser())
            throw MException::General(MStringT<60>("It is a link to a file of another account, which is not followed."));
    }
    catch (MException&)
    {
        file.Close();
        throw;
    }
    return Entry::Opened;
}

/**
 * Whether the acting account, for whom a warning is written, may read the open file by its
 * permission bits, with no access control list that could say otherwise: the owner's entry of
 * one is the owner's bits, but its other entries may grant what the group's and the others' bits
 * do not.
 */
bool MayQuote(int handle)
{
    struct stat status{};
    if (::fstat(handle, &status) != 0)
        return false;
    const MAccount acting = MAccount::GetActing();
    if (!acting.MayRead(status.st_uid, status.st_gid, status.st_mode))
        return false;
    if (status.st_uid == acting.User)
        return true;
    return ::fgetxattr(handle, "system.posix_acl_access", nullptr, 0) < 0 && (errno == ENODATA || errno == ENOTSUP);
}

/** Reads the rest of the open `file` into `bytes`, at most `maxSize` bytes; the reason when it cannot (bytes empty then). */
MStringT<60> ReadAll(MFileStream& file, std::int64_t maxSize, std::string& bytes)
{
    const int handle = file.GetHandle();
    const long long measured = file.GetSize();
    // Room for what was measured and one byte more; the limit's worth only for a file that grows
    // meanwhile, so that a large limit costs a small file nothing.
    const std::size_t most = static_cast<std::size_t>(maxSize) + 1;
    bytes.resize(std::min(static_cast<std::size_t>(measured) + 1, most));
    std::size_t filled = 0;
    int error = 0;
    while (filled < most)
    {
        if (filled == bytes.size())
            bytes.resize(std::min(bytes.size() * 2, most));
        const ssize_t count = ::read(handle, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            error = errno;
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    MStringT<60> reason;
    if (error != 0)
        reason = MStringT<60>::Format("It cannot be read: {0}.").arg(SystemReason(error));
    else if (filled > static_cast<std::size_t>(maxSize))
        reason = MStringT<60>::Format("It grew beyond {0} bytes while it was read.").arg(maxSize);
    bytes.resize(reason.IsEmpty() ? filled : 0);
    return reason;
}

/** `path` with `name` appended, one slash between them. */
std::string Join(const std::string& path, const std::string& name)
{
    return path.empty() || path.back() != '/' ? path + "/" + name : path + name;
}

/** The path of the folder open as `folder`: as the system names its descriptor, else `spelled`. */
std::string FolderPathOf(int folder, const std::string& spelled)
{
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(self, path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size() || path[0] != '/')
        return spelled;
    path.resize(static_cast<size_t>(length));
    return path;
}

/** Whether anything stands at the path, a link to nothing included. */
bool StandsAt(const MStringT<60>& path)
{
    try
    {
        struct stat status{};
        return ::lstat(MFileSystemRoot::GetNativePath(path).c_str(), &status) == 0;
    }
    catch (MException&)
    {
        return false;
    }
}
} // namespace

//==================================================================================================
// Following links

MDamagedFile::LinkEnd::LinkEnd(LinkEnd&& other) noexcept
    : Result(other.Result), Folder(std::exchange(other.Folder, -1)), Name(std::move(other.Name)), Native(std::move(other.Native)),
      Exists(other.Exists), Reason(std::move(other.Reason)), Error(other.Error)
{
}

MDamagedFile::LinkEnd& MDamagedFile::LinkEnd::operator=(LinkEnd&& other) noexcept
{
    if (this != &other)
    {
        if (Folder >= 0)
            ::close(Folder);
        Result = other.Result;
        Folder = std::exchange(other.Folder, -1);
        Name = std::move(other.Name);
        Native = std::move(other.Native);
        Exists = other.Exists;
        Reason = std::move(other.Reason);
        Error = other.Error;
    }
    return *this;
}

MDamagedFile::LinkEnd::~LinkEnd()
{
    if (Folder >= 0)
        ::close(Folder);
}

MDamagedFile::LinkEnd MDamagedFile::FollowLinks(const std::string& native)
{
    LinkEnd end;
    // The name as the read and the write look at it: anything but a link is no chain.
    struct stat status{};
    if (::fstatat(AT_FDCWD, native.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(status.st_mode))
        return end;
    end.Result = LinkEnd::Outcome::Refused;
    const auto refuse = [&end](MStringT<60> reason, int error = 0) {
        end.Reason = std::move(reason);
        end.Error = error;
        return std::move(end);
    };
    const auto cannotFollow = [&refuse](int error) {
        return refuse(MStringT<60>::Format("It is a link that cannot be followed: {0}.").arg(SystemReason(error)), error);
    };
    const uid_t own = MAccount::GetActingUser();
    const size_t slash = native.rfind('/');
    // The path of the folder the walk stands in, as the links spell it; a descriptor of it, which
    // no later change of a name on the way can move.
    std::string at = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : native.substr(0, slash);
    int folder = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return cannotFollow(errno);
    // Steps into the folder open as `inner` (-1: it could not be opened, errno saying why).
    const auto enter = [&folder](int inner) {
        const int error = errno;
        ::close(folder);
        folder = inner;
        errno = error;
        return inner >= 0;
    };
    // The steps still to take, the name first; a link's target takes the place of its link.
    std::deque<std::string> steps{slash == std::string::npos ? native : native.substr(slash + 1)};
    std::string firstTarget;
    int followed = 0;
    for (;;)
    {
        // A target that ends in "/", "." or ".." names a folder.
        if (steps.empty())
        {
            ::close(folder);
            return refuse(MStringT<60>(KindReason(S_IFDIR)));
        }
        const std::string step = std::move(steps.front());
        steps.pop_front();
        const bool last = steps.empty();
        if (step.empty() || step == "." || step == "..")
        {
            if (last)
            {
                ::close(folder);
                return refuse(MStringT<60>(KindReason(S_IFDIR)));
            }
            if (step == ".." && !enter(::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                return cannotFollow(errno);
            if (step == "..")
                at = at.rfind('/') == std::string::npos || at.rfind('/') == 0 ? std::string("/") : at.substr(0, at.rfind('/'));
            continue;
        }
        if (::fstatat(folder, step.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        {
            const int error = errno;
            if (error == ENOENT && last)
            {
                // A free name in a folder that is there: where a save creates the file.
                end.Result = LinkEnd::Outcome::Followed;
                end.Folder = folder;
                end.Name = step;
                end.Native = Join(FolderPathOf(folder, at), step);
                return end;
            }
            ::close(folder);
            if (error == ENOENT || error == ENOTDIR)
                return refuse(MStringT<60>::Format("It is a link to \"{0}\", which leads to nothing.").arg(MFileSystemRoot::FromNative(firstTarget.c_str())));
            return cannotFollow(error);
        }
        if (S_ISLNK(status.st_mode))
        {
            // Another account's link would lead this one's read or write where that account
            // chose: to a file it may not read, or one this account's write would replace.
            if (status.st_uid != own)
            {
                ::close(folder);
                return refuse(MStringT<60>("It is a link that another account made, which is not followed."));
            }
            if (++followed > MFile::MaximalLinks)
            {
                ::close(folder);
                return cannotFollow(ELOOP);
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(folder, step.c_str(), target.data(), target.size());
            const int error = length < 0 ? errno : length == 0 ? ENOENT : static_cast<size_t>(length) >= target.size() ? ENAMETOOLONG : 0;
            if (error != 0)
            {
                ::close(folder);
                return cannotFollow(error);
            }
            target.resize(static_cast<size_t>(length));
            if (firstTarget.empty())
                firstTarget = target;
            // Its steps before those that came after the link; an absolute one from the top.
            std::vector<std::string> parts;
            for (size_t from = target[0] == '/' ? 1 : 0;;)
            {
                const size_t next = target.find('/', from);
                parts.push_back(target.substr(from, next == std::string::npos ? std::string::npos : next - from));
                if (next == std::string::npos)
                    break;
                from = next + 1;
            }
            steps.insert(steps.begin(), parts.begin(), parts.end());
            if (target[0] == '/')
            {
                if (!enter(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                    return cannotFollow(errno);
                at.assign(1, '/');
            }
            continue;
        }
        if (!last)
        {
            if (!S_ISDIR(status.st_mode))
            {
                ::close(folder);
                return refuse(MStringT<60>::Format("It is a link to \"{0}\", which leads to nothing.").arg(MFileSystemRoot::FromNative(firstTarget.c_str())));
            }
            if (!enter(::openat(folder, step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)))
                return cannotFollow(errno);
            at = Join(at, step);
            continue;
        }
        if (!S_ISREG(status.st_mode))
        {
            ::close(folder);
            return refuse(MStringT<60>(KindReason(status.st_mode)));
        }
        if (status.st_uid != own)
        {
            ::close(folder);
            return refuse(MStringT<60>::Format("It is a link to \"{0}\", a file of another account, which is not followed.")
                              .arg(MFileSystemRoot::FromNative(firstTarget.c_str())));
        }
        end.Result = LinkEnd::Outcome::Followed;
        end.Folder = folder;
        end.Name = step;
        end.Native = Join(FolderPathOf(folder, at), step);
        end.Exists = true;
        return end;
    }
}

//==================================================================================================
// Reading

bool MDamagedFile::Open(MFileStream& file, const MStringT<60>& path, Links links, std::int64_t maxSize)
{
    file.Close();
    const MStringT<60> name = MPathFormat<0>::GetCorrectPath(path);
    std::string native;
    try
    {
        native = MFileSystemRoot::GetNativePath(name);
    }
    catch (MException&)
    {
        // A path that may not be mapped names nothing that could be read.
        return false;
    }
    if (links == Links::Refused)
    {
        if (OpenEntry(file, AT_FDCWD, native, name, maxSize, false) == Entry::Link)
            throw MException::General(MStringT<60>(LinkRefused));
        return file.IsOpen();
    }
    // A link that took the name (or the chain's end) after it was looked at is judged by the
    // rule as well: once.
    for (int look = 0;; ++look)
    {
        const LinkEnd end = FollowLinks(native);
        if (end.Result == LinkEnd::Outcome::Refused)
            throw MException::General(end.Reason);
        const bool followed = end.Result == LinkEnd::Outcome::Followed;
        if (followed && !end.Exists)
            return false;
        const Entry opened = OpenEntry(file, followed ? end.Folder : AT_FDCWD, followed ? end.Name : native, name, maxSize, followed);
        if (opened != Entry::Link)
            return opened == Entry::Opened;
        if (look > 0)
            throw MException::General(MStringT<60>("It became a link while it was opened."));
    }
}

bool MDamagedFile::Open(MFileStream& file, int folder, const std::string& name, const MStringT<60>& shown, std::int64_t maxSize)
{
    file.Close();
    if (OpenEntry(file, folder, name, shown, maxSize, false) == Entry::Link)
        throw MException::General(MStringT<60>(LinkRefused));
    return file.IsOpen();
}

MStringT<60> MDamagedFile::GetKeptName(const MStringT<60>& path, int number)
{
    MStringT<60> kept = MStringT<60>(path) << ".damaged";
    if (number > 1)
        kept << "." << MStringT<60>(static_cast<long long>(number));
    return kept;
}

MStringT<60> MDamagedFile::KeepAside(const MStringT<60>& path)
{
    MStringT<60> kept;
    for (int number = 1; number <= MaximalCopies; ++number)
    {
        kept = GetKeptName(path, number);
        // A copy kept before may be a link to nothing: it holds its name all the same.
        if (!StandsAt(kept))
            break;
    }
    try
    {
        MFile::Replace(path, kept);
    }
    catch (MException&)
    {
        return MStringT<60>();
    }
    return kept;
}

MStringT<60> MDamagedFile::GetKeptCopy(const MStringT<60>& path)
{
    // Every name of the row counts, as a copy before it may have been removed since: the folder
    // is listed once (a removal asks this of every package it knows, most of which have none),
    // and an entry counts when it is the very name GetKeptName gives for its number.
    std::string native;
    try
    {
        native = MFileSystemRoot::GetNativePath(path);
    }
    catch (MException&)
    {
        return MStringT<60>();
    }
    const size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : native.substr(0, slash);
    const std::string prefix = native.substr(slash == std::string::npos ? 0 : slash + 1) + ".damaged";
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return MStringT<60>();
    int last = 0;
    while (const dirent* entry = ::readdir(listing))
    {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix))
            continue;
        // The number the entry would have ("" for the first, ".N" for the others); it counts only
        // when the row gives that very name.
        const std::string_view rest = name.substr(prefix.size());
        int number = 1;
        if (!rest.empty())
        {
            if (rest.size() < 2 || rest.size() > 4 || rest[0] != '.' || rest.find_first_not_of("0123456789", 1) != std::string_view::npos)
                continue;
            number = std::stoi(std::string(rest.substr(1)));
        }
        // ".damaged.02" is no name of the row: GetKeptName spells the number without a leading zero.
        const bool spelled = number > 1 ? rest.substr(1) == std::to_string(number) : rest.empty();
        if (number > MaximalCopies || number <= last || !spelled)
            continue;
        last = number;
    }
    ::closedir(listing);
    return last == 0 ? MStringT<60>() : GetKeptName(path, last);
}

bool MDamagedFile::HasKeptCopy(const MStringT<60>& path)
{
    return !GetKeptCopy(path).IsEmpty();
}

MStringT<60> MDamagedFile::Describe(const MStringT<60>& path, const char* kind, const MStringT<60>& reason, const MStringT<60>& kept,
                                    const char* consequence)
{
    if (kept.IsEmpty())
        return MStringT<60>::Format("The {0} \"{1}\" cannot be read ({2}) and cannot be kept aside; {3}.")
            .arg(kind)
            .arg(path)
            .arg(reason)
            .arg(consequence);
    return MStringT<60>::Format("The {0} \"{1}\" cannot be read ({2}); it is kept as \"{3}\", and {4}.")
        .arg(kind)
        .arg(path)
        .arg(reason)
        .arg(kept)
        .arg(consequence);
}

MStringT<60> MDamagedFile::Refuse(const MStringT<60>& path, const char* kind, const MStringT<60>& reason, const char* consequence)
{
    return MStringT<60>("Warning: ") << Describe(path, kind, reason, KeepAside(path), consequence);
}

MDamagedFile::Result MDamagedFile::Read(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName,
                                        MStringT<60>& reason, std::int64_t maxSize, MXmlMarkup markup)
{
    MFileStream loaded;
    return Read(tree, path, links, rootName, reason, loaded, maxSize, markup);
}

MDamagedFile::Result MDamagedFile::Read(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName,
                                        MStringT<60>& reason, MFileStream& loaded, std::int64_t maxSize, MXmlMarkup markup)
{
    reason.Clear();
    tree.Clear();
    tree.SetName(MStringT<60>());
    try
    {
        if (!Open(loaded, path, links, maxSize))
            return Result::Missing;
        tree.Load(loaded, markup);
        if (rootName.IsEmpty() || tree.GetName() == rootName)
            return Result::Loaded;
        reason = MStringT<60>::Format("The root element is <{0}>, not <{1}>.").arg(tree.GetName()).arg(rootName);
    }
    catch (MException& error)
    {
        reason = error.GetMessage();
    }
    // The file is open only when what it holds was read: the reason may quote it (the text at
    // the damage, the root's name), which goes into a log and onto standard error for the
    // acting account.
    if (loaded.IsOpen() && !MayQuote(loaded.GetHandle()))
        reason = NotQuoted;
    loaded.Close();
    tree.Clear();
    tree.SetName(MStringT<60>());
    return Result::Damaged;
}

MDamagedFile::Result MDamagedFile::ReadBytes(std::string& bytes, const MStringT<60>& path, Links links, MStringT<60>& reason,
                                             std::int64_t maxSize)
{
    bytes.clear();
    reason.Clear();
    MFileStream file;
    try
    {
        if (!Open(file, path, links, maxSize))
            return Result::Missing;
    }
    catch (MException& error)
    {
        reason = error.GetMessage();
        return Result::Damaged;
    }
    reason = ReadAll(file, maxSize, bytes);
    return reason.IsEmpty() ? Result::Loaded : Result::Damaged;
}

MDamagedFile::Result MDamagedFile::ReadBytes(std::string& bytes, MFileStream& file, int folder, const std::string& name, const MStringT<60>& shown,
                                             MStringT<60>& reason, std::int64_t maxSize)
{
    bytes.clear();
    reason.Clear();
    try
    {
        if (!Open(file, folder, name, shown, maxSize))
            return Result::Missing;
    }
    catch (MException& error)
    {
        reason = error.GetMessage();
        return Result::Damaged;
    }
    reason = ReadAll(file, maxSize, bytes);
    if (!reason.IsEmpty())
        file.Close();
    return reason.IsEmpty() ? Result::Loaded : Result::Damaged;
}

MDamagedFile::Result MDamagedFile::Load(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName, const char* kind,
                                        const char* consequence, MStringT<60>& warning, MXmlMarkup markup)
{
    warning.Clear();
    MStringT<60> reason;
    const Result result = Read(tree, path, links, rootName, reason, MaximalSize, markup);
    if (result == Result::Damaged)
        warning = Refuse(path, kind, reason, consequence);
    return result;
}

void MDamagedFile::Report(const MStringT<60>& warning) noexcept
{
    try
    {
        if (const Reporter reporter = RegisteredReporter.load())
            return reporter(warning);
        const std::string bytes = warning.GetSTDString();
        std::fprintf(stderr, "%s\n", bytes.c_str());
        std::fflush(stderr);
    }
    catch (...)
    {
        // A warning that cannot be given must not stop the store that gives it.
    }
}

MDamagedFile::Reporter MDamagedFile::SetReporter(Reporter reporter) noexcept
{
    return RegisteredReporter.exchange(reporter);
}
