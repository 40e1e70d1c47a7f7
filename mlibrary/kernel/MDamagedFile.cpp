#include "kernel/MDamagedFile.h"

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
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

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

/** Refuses, with the reason, whatever `status` describes unless it is a regular file of at most `maxSize` bytes. */
void CheckStore(const struct stat& status, std::int64_t maxSize)
{
    const mode_t mode = status.st_mode;
    if (S_ISREG(mode))
    {
        if (status.st_size > maxSize)
            throw MException::General(
                MStringT<60>::Format("It is larger than {0} bytes ({1} bytes).").arg(maxSize).arg(static_cast<long long>(status.st_size)));
        return;
    }
    const char* reason = "It is not a plain file.";
    if (S_ISDIR(mode))
        reason = "It is a folder, not a file.";
    else if (S_ISFIFO(mode))
        reason = "It is a pipe, not a file.";
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        reason = "It is a device, not a file.";
    else if (S_ISSOCK(mode))
        reason = "It is a socket, not a file.";
    else if (S_ISLNK(mode))
        reason = LinkRefused;
    throw MException::General(MStringT<60>(reason));
}

/**
 * The reason to refuse the link at `native` that a store follows but cannot follow to a file
 * (`error`, an errno value, from looking at its end); empty when no link stands there.
 */
MStringT<60> LinkFailure(const std::string& native, int error)
{
    struct stat status{};
    if (::lstat(native.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return MStringT<60>();
    if (error != ENOENT && error != ENOTDIR)
        return MStringT<60>::Format("It is a link that cannot be followed: {0}.").arg(SystemReason(error));
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(native.c_str(), target.data(), target.size());
    target.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return MStringT<60>::Format("It is a link to \"{0}\", which leads to nothing.").arg(MFileSystemRoot::FromNative(target.c_str()));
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
    const bool follow = links == Links::Followed;
    // Looked at before it is opened: what is no file is refused unopened, as opening a device
    // may act on it (a tape rewinds, a watchdog starts).
    struct stat status{};
    if (::fstatat(AT_FDCWD, native.c_str(), &status, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    {
        const int error = errno;
        // A link that leads nowhere is what stands at the store's name: no store, but the user's
        // own entry, which a save must not silently replace by a file.
        if (follow)
            if (const MStringT<60> reason = LinkFailure(native, error); !reason.IsEmpty())
                throw MException::General(reason);
        // A folder on the way that may not be searched shows nothing: nor could anything be
        // written there.
        if (error == ENOENT || error == ENOTDIR || error == EACCES)
            return false;
        throw MException::General(MStringT<60>::Format("It cannot be looked at: {0}.").arg(SystemReason(error)));
    }
    CheckStore(status, maxSize);
    // Without waiting: a pipe put at the name since it was looked at must not hold the caller.
    const int handle = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
    if (handle < 0)
    {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return false;
        if (error == ELOOP && !follow)
            throw MException::General(MStringT<60>(LinkRefused));
        throw MException::General(MStringT<60>::Format("It cannot be opened: {0}.").arg(SystemReason(error)));
    }
    file.Adopt(handle, name);
    // What is read is what was opened, whatever the name was when it was looked at.
    if (::fstat(handle, &status) != 0)
    {
        const int error = errno;
        file.Close();
        throw MException::General(MStringT<60>::Format("It cannot be looked at: {0}.").arg(SystemReason(error)));
    }
    try
    {
        CheckStore(status, maxSize);
    }
    catch (MException&)
    {
        file.Close();
        throw;
    }
    return true;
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
                                        MStringT<60>& reason, std::int64_t maxSize)
{
    MFileStream loaded;
    return Read(tree, path, links, rootName, reason, loaded, maxSize);
}

MDamagedFile::Result MDamagedFile::Read(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName,
                                        MStringT<60>& reason, MFileStream& loaded, std::int64_t maxSize)
{
    reason.Clear();
    tree.Clear();
    tree.SetName(MStringT<60>());
    try
    {
        if (!Open(loaded, path, links, maxSize))
            return Result::Missing;
        tree.Load(loaded);
        if (rootName.IsEmpty() || tree.GetName() == rootName)
            return Result::Loaded;
        reason = MStringT<60>::Format("The root element is <{0}>, not <{1}>.").arg(tree.GetName()).arg(rootName);
    }
    catch (MException& error)
    {
        reason = error.GetMessage();
    }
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
    long long measured = 0;
    try
    {
        if (!Open(file, path, links, maxSize))
            return Result::Missing;
        measured = file.GetSize();
    }
    catch (MException& error)
    {
        reason = error.GetMessage();
        return Result::Damaged;
    }
    const int handle = file.GetHandle();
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
    if (error != 0)
        reason = MStringT<60>::Format("It cannot be read: {0}.").arg(SystemReason(error));
    else if (filled > static_cast<std::size_t>(maxSize))
        reason = MStringT<60>::Format("It grew beyond {0} bytes while it was read.").arg(maxSize);
    bytes.resize(reason.IsEmpty() ? filled : 0);
    return reason.IsEmpty() ? Result::Loaded : Result::Damaged;
}

MDamagedFile::Result MDamagedFile::Load(MXmlItem& tree, const MStringT<60>& path, Links links, const MStringT<60>& rootName, const char* kind,
                                        const char* consequence, MStringT<60>& warning)
{
    warning.Clear();
    MStringT<60> reason;
    const Result result = Read(tree, path, links, rootName, reason);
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
