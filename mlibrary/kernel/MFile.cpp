#include "kernel/MFile.h"

#include "kernel/MDamagedFile.h"
#include "kernel/MDateTime.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProcess.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Path = MPathFormat<0>;

std::string Native(const MStringT<60>& path)
{
    return MFileSystemRoot::GetNativePath(path);
}

/** The status of the object at the path; false when there is none or the path cannot be mapped. */
bool StatPath(const MStringT<60>& path, struct stat& info)
{
    std::string native;
    try
    {
        native = Native(path);
    }
    catch (MException&)
    {
        // A path that may not be mapped names nothing the queries could find.
        return false;
    }
    return stat(native.c_str(), &info) == 0;
}

int RemoveEntry(const char* native, const struct stat*, int kind, struct FTW*)
{
    // FTW_PHYS reports links as links (FTW_SL/FTW_SLN), so they are unlinked, never followed.
    return kind == FTW_DP ? rmdir(native) : unlink(native);
}

/** Seconds since the Unix epoch as UTC fields. */
MDateTime FromUnixSeconds(int64_t seconds)
{
    MDateTime result;
    result.SecondsToDateTime(seconds + MDateTime::UnixEpochSeconds);
    return result;
}

/** Local-time fields as a timestamp for utimensat (daylight saving decided by the C library). */
timespec ToTimespec(const MDateTime& value)
{
    std::tm fields{};
    fields.tm_year = value.Date.Year - 1900;
    fields.tm_mon = value.Date.Month - 1;
    fields.tm_mday = value.Date.Day;
    fields.tm_hour = value.Time.Hour;
    fields.tm_min = value.Time.Minute;
    fields.tm_sec = value.Time.Second;
    fields.tm_isdst = -1;
    timespec result{};
    result.tv_sec = std::mktime(&fields);
    return result;
}

bool IsBlank(MChar c) noexcept
{
    return c == ' ' || c == '\t';
}
} // namespace

//==================================================================================================
// Path grammar

bool MFile::IsContainedRelativePath(const MStringT<60>& path)
{
    const int length = path.GetLength();
    if (length == 0)
        return true;
    if (path.GetAt(0) == '/' || path.GetAt(0) == '\\')
        return false;
    int start = 0;
    while (start <= length)
    {
        int end = start;
        while (end < length && path.GetAt(end) != '/' && path.GetAt(end) != '\\')
            ++end;
        int dots = 0;
        bool onlyDotsAndBlanks = true;
        for (int i = start; i < end && onlyDotsAndBlanks; ++i)
        {
            const MChar c = path.GetAt(i);
            if (c == '.')
                ++dots;
            else if (!IsBlank(c))
                onlyDotsAndBlanks = false;
        }
        if (onlyDotsAndBlanks && dots >= 2)
            return false;
        start = end + 1;
    }
    return true;
}

void MFile::SetCurrentPath(const MStringT<60>& path)
{
    if (path.IsEmpty())
        return;
    // The one encoder's bytes: a folder with non-ASCII characters or bytes must stay reachable,
    // and a text that no folder's name holds changes nothing.
    MCatchAllGuard(MStringT<60>::FromStaticText("MFile::SetCurrentPath"), [&] {
        const std::string native = MFileSystemRoot::ToNative(MFileSystemRoot::MapPath(path));
        if (chdir(native.c_str()) != 0)
            return;
    });
}

//==================================================================================================
// Queries

bool MFile::Exists(const MStringT<60>& path, char)
{
    struct stat info;
    return StatPath(path, info);
}

bool MFile::IsFile(const MStringT<60>& path, char)
{
    struct stat info;
    return StatPath(path, info) && !S_ISDIR(info.st_mode);
}

bool MFile::IsDirectory(const MStringT<60>& path, char)
{
    struct stat info;
    return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool MFile::IsPathAccessible(const MStringT<60>& path, char)
{
    return IsDirectory(path);
}

bool MFile::IsHidden(const MStringT<60>&, const MStringT<60>& name)
{
    return !name.IsEmpty() && name.GetAt(0) == '.';
}

bool MFile::IsSlow(const MStringT<60>&)
{
    return false;
}

int64_t MFile::GetFileSize(const MStringT<60>& path)
{
    try
    {
        MFileStream stream(path, MFileStream::FlagRead);
        return stream.GetSize();
    }
    catch (MException&)
    {
        return -1;
    }
}

bool MFile::ReadSmallFile(const MStringT<60>& path, int64_t limit, std::string& bytes)
{
    MStringT<60> reason;
    return MDamagedFile::ReadBytes(bytes, path, MDamagedFile::Links::Followed, reason, limit) == MDamagedFile::Result::Loaded;
}

//==================================================================================================
// Times and permissions

void MFile::GetFileTime(const MStringT<60>& path, MDateTime* creation, MDateTime* modification, MDateTime* access)
{
    struct statx info;
    if (statx(AT_FDCWD, Native(path).c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_ATIME, &info) != 0)
        throw MException::General(MStringT<60>::Format("Cannot retrieve file time of  \"{0}\".").arg(path));
    if (creation)
    {
        // Not every Linux file system records a birth time; the last content change stands in.
        const bool hasBirth = (info.stx_mask & STATX_BTIME) != 0;
        *creation = FromUnixSeconds(hasBirth ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec);
    }
    if (modification)
        *modification = FromUnixSeconds(info.stx_mtime.tv_sec);
    if (access)
        *access = FromUnixSeconds(info.stx_atime.tv_sec);
}

void MFile::SetFileTime(const MStringT<60>& path, const MDateTime*, const MDateTime* modification, const MDateTime* access)
{
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = times[0];
    if (access)
        times[0] = ToTimespec(*access);
    if (modification)
        times[1] = ToTimespec(*modification);
    if (utimensat(AT_FDCWD, Native(path).c_str(), times, 0) != 0)
        throw MException::General(MStringT<60>::Format("Cannot change file time for \"{0}\".").arg(path));
}

void MFile::SetFilePermissions(const MStringT<60>& path, int mode)
{
    if (chmod(Native(path).c_str(), static_cast<mode_t>(mode)) != 0)
        throw MException::General(MStringT<60>::Format("Cannot change file attributes for \"{0}\".").arg(path));
}

//==================================================================================================
// Creation

bool MFile::CreateDir(const MStringT<60>& path)
{
    if (IsDirectory(path))
        return false;
    const MStringT<60> normalised = Path::GetCorrectPath(path);
    if (!IsDirectory(Path::ExtractPath(normalised)))
        throw MException::General(MStringT<60>::Format("Could not create path \"{0}\".").arg(path));
    // 0777 minus the umask: folders of a program run as root must not become world-writable.
    // An absolute path is made through the handle of its parent, reached the one way, with the
    // rights of the account that controls it: a link of another account's on the way makes it
    // his to make. A relative one is the current folder's.
    const std::string native = Native(normalised);
    const int made = native.empty() || native[0] != '/'
                         ? ::mkdir(native.c_str(), 0777)
                         : MFileSystemRoot::AtEntry(normalised, [](int folder, const char* name) { return ::mkdirat(folder, name, 0777); });
    if (made != 0)
    {
        // Another thread or process may have made it since the test above: a folder is what counts.
        if (errno == EEXIST && IsDirectory(normalised))
            return false;
        throw MException::General(MStringT<60>::Format("Could not create path \"{0}\".").arg(path));
    }
    return true;
}

bool MFile::CreatePath(const MStringT<60>& path)
{
    if (path.IsEmpty() || IsDirectory(path))
        return false;
    // A path that may not be mapped is refused as a whole, before any folder of it is made.
    Native(path);
    bool created = false;
    for (int i = 1; i < path.GetLength(); ++i)
        if (path.GetAt(i) == '/')
            created |= CreateDir(path.GetSubString(0, i));
    created |= CreateDir(path);
    if (!IsDirectory(path))
        throw MException::General(MStringT<60>::Format("Could not create path \"{0}\".").arg(path));
    return created;
}

//==================================================================================================
// Deletion and renaming

void MFile::Delete(const MStringT<60>& path)
{
    const std::string native = Native(path);
    struct stat info;
    if (lstat(native.c_str(), &info) != 0)
        throw MException::General(MStringT<60>::Format("Could not delete object \"{0}\".").arg(path));
    const int result = S_ISDIR(info.st_mode) ? nftw(native.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) : unlink(native.c_str());
    if (result != 0)
        throw MException::General(MStringT<60>::Format("Could not delete object \"{0}\".").arg(path));
}

void MFile::DeleteFile(const MStringT<60>& path)
{
    if (!IsFile(path))
        throw MException::General(MStringT<60>::Format("There is no file \"{0}\".").arg(path));
    if (unlink(Native(path).c_str()) != 0)
        throw MException::General(MStringT<60>::Format("Could not delete object \"{0}\".").arg(path));
}

void MFile::DeleteDir(const MStringT<60>& path)
{
    const std::string native = Native(path);
    struct stat info;
    if (lstat(native.c_str(), &info) != 0)
        throw MException::General(MStringT<60>::Format("Could not remove directory \"{0}\".").arg(path));
    const int result = S_ISDIR(info.st_mode) ? rmdir(native.c_str()) : unlink(native.c_str());
    if (result != 0)
        throw MException::General(MStringT<60>::Format("Could not remove directory \"{0}\".").arg(path));
}

void MFile::Rename(const MStringT<60>& from, const MStringT<60>& to, char)
{
    const auto fail = [&] {
        throw MException::General(MStringT<60>::Format("Could not rename file \"{0}\" to \"{1}\".").arg(from).arg(to));
    };
    const std::string source = Native(from);
    const std::string destination = Native(to);
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return;
    const int error = errno;
    struct stat info;
    if (error != EXDEV || lstat(destination.c_str(), &info) == 0 || lstat(source.c_str(), &info) != 0)
        fail();
    // Across file systems a move is a copy followed by the removal of the source.
    try
    {
        Copy(from, to);
        Delete(from);
    }
    catch (MException&)
    {
        fail();
    }
}

void MFile::Replace(const MStringT<60>& from, const MStringT<60>& to)
{
    if (std::rename(Native(from).c_str(), Native(to).c_str()) != 0)
        throw MException::General(MStringT<60>::Format("Could not rename file \"{0}\" to \"{1}\".").arg(from).arg(to));
}

//==================================================================================================
// Copying

void MFile::CopyFile(const MStringT<60>& from, const MStringT<60>& to, MDurability durability)
{
    constexpr long long BlockSize = 65536;
    // The source is opened as the stores are: a pipe at its name cannot hold the copy, and a
    // device is never opened.
    const MStringT<60> source = Path::GetCorrectPath(from);
    MFileStream input;
    MStringT<60> reason("Make sure that it exists.");
    try
    {
        if (MDamagedFile::Open(input, source, MDamagedFile::Links::Followed, INT64_MAX))
            reason.Clear();
    }
    catch (MException& error)
    {
        reason = error.GetMessage();
    }
    if (!reason.IsEmpty())
        throw MException::OpenFailure(MStringT<60>::Format("File \"{0}\" could not be opened. {1}").arg(source).arg(reason));
    // In one step: a copy cut off by a kill or a full disk never stands at the destination.
    WriteInOneStep(to, durability, [&input](MFileStream& output) {
        std::unique_ptr<unsigned char[]> block(new unsigned char[BlockSize]);
        for (;;)
        {
            const long long count = input.Read(block.get(), BlockSize);
            if (count > 0)
                output.Write(block.get(), count);
            if (count < BlockSize)
                break;
        }
    });
}

void MFile::CopyFileTo(const MStringT<60>& from, const MStringT<60>& folder)
{
    CopyFile(from, Path::AppendPath(folder, Path::ExtractFileName(from)));
}

void MFile::Copy(const MStringT<60>& from, const MStringT<60>& to)
{
    if (!IsDirectory(from))
    {
        CopyFile(from, to);
        return;
    }
    CreatePath(to);
    MStringList names;
    GetFileList(1, 1, from, from, 0, names);
    for (const MStringT<60>& name : names)
        Copy(Path::AppendPath(from, name), Path::AppendPath(to, name));
}
