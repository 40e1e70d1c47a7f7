#include "kernel/MDamagedFile.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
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
        // A folder on the way that may not be searched shows nothing: nor could anything be
        // written there.
        const int error = errno;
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

MStringT<60> MDamagedFile::KeepAside(const MStringT<60>& path)
{
    MStringT<60> kept;
    for (int number = 1; number <= MaximalCopies; ++number)
    {
        kept = MStringT<60>(path) << ".damaged";
        if (number > 1)
            kept << "." << MStringT<60>(static_cast<long long>(number));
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

bool MDamagedFile::HasKeptCopy(const MStringT<60>& path)
{
    return StandsAt(MStringT<60>(path) << ".damaged");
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
    reason.Clear();
    tree.Clear();
    tree.SetName(MStringT<60>());
    try
    {
        MFileStream file;
        if (!Open(file, path, links, maxSize))
            return Result::Missing;
        tree.Load(file);
        if (rootName.IsEmpty() || tree.GetName() == rootName)
            return Result::Loaded;
        reason = MStringT<60>::Format("The root element is <{0}>, not <{1}>.").arg(tree.GetName()).arg(rootName);
    }
    catch (MException& error)
    {
        reason = error.GetMessage();
    }
    tree.Clear();
    tree.SetName(MStringT<60>());
    return Result::Damaged;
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
