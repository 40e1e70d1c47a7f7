/*
 * Finds where removable volumes are mounted for the current user and answers MFile's drive
 * questions from that. The mount table is read as text, split into lines and filtered down to the
 * points below the user's mount folders; paths are resolved and turned into native form before
 * they are compared, so both sides are spelled alike. An existing "/Volumes" folder takes
 * precedence, and the drive list and drive test then leave the mount table aside. No result is
 * cached, so a later call sees mounts made in the meantime.
 */
#include "kernel/MFileVolumes_p.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringList.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace
{
/** The table is small; a larger one is cut here rather than read without end. */
constexpr std::size_t MountTableLimit = 1 << 20;

/** The folder that stands for the volumes on the system the program was written for. */
const char VolumesFolder[] = "/Volumes";

std::string ReadMountTable()
{
    std::string table;
    const int file = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return table;
    char buffer[16384];
    // One read need not deliver the whole table, so reading goes on until end of file, an error or
    // the limit; what arrived before an error is kept.
    while (table.size() < MountTableLimit)
    {
        const ssize_t count = read(file, buffer, sizeof buffer);
        if (count <= 0)
            break;
        table.append(buffer, static_cast<std::size_t>(count));
    }
    close(file);
    // The size is tested only before a read, so the last one can overshoot the limit by up to
    // 16383 bytes.
    if (table.size() > MountTableLimit)
        table.resize(MountTableLimit);
    return table;
}

std::string GetUserName()
{
    if (const char* user = std::getenv("USER"); user != nullptr && user[0] != 0)
        return user;
    // The strings of the entry lie in the local buffer; returning std::string copies the name
    // before the buffer goes away.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A missing account also returns 0 and shows only as a null result, hence both tests. Failure
    // ends in an empty name, for which GetMountFolders gives "/mnt" alone.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr)
        return found->pw_name;
    return std::string();
}

bool IsOctal(char c) noexcept
{
    return c >= '0' && c <= '7';
}

/** The field with the kernel's octal escapes ("\040" for a blank) undone. */
std::string Unescape(std::string_view field)
{
    std::string result;
    result.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        // A backslash without three octal digits after it is kept as an ordinary character; the
        // length test comes first so that no digit is read past the end.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3]))
        {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a blank. The loop's own increment then
            // steps over the fourth character.
            result.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        }
        else
            result.push_back(field[i]);
    }
    return result;
}

bool IsStrictlyBelow(const std::string& path, const std::string& folder)
{
    // For the folder "/mnt", "/mnt/usb" passes, "/mnt/" is too short (5 is not above 4 + 1) and
    // "/mntx/a" fails because its character 4 is no slash. The folder must come without a trailing
    // slash.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool IsBelowAny(const std::string& path, const std::vector<std::string>& folders)
{
    return std::any_of(folders.begin(), folders.end(), [&path](const std::string& folder) { return IsStrictlyBelow(path, folder); });
}

MStringT<60> Decode(const std::string& bytes)
{
    return MFileSystemRoot::FromNative(bytes.c_str());
}

/** Whether a "/Volumes" folder stands for the volumes (below the root, as tests set it up). */
bool HasVolumesFolder()
{
    return MFile::IsDirectory(MStringT<60>::FromStaticText(VolumesFolder));
}
} // namespace

//==============================================================================
// MFileVolumes

std::vector<std::string> MFileVolumes::GetMountFolders(std::string_view user)
{
    std::vector<std::string> folders;
    // The name becomes a path component, so one such as ".." would turn "/media/.." into the root
    // and let unrelated mounts count as volumes.
    const bool plainName = !user.empty() && user != "." && user != ".." && user.find('/') == std::string_view::npos &&
                           user.find('\0') == std::string_view::npos;
    if (plainName)
    {
        folders.push_back("/media/" + std::string(user));
        folders.push_back("/run/media/" + std::string(user));
    }
    folders.push_back("/mnt");
    return folders;
}

std::vector<MStringT<60>> MFileVolumes::ParseMountInfo(std::string_view table, const std::vector<std::string>& folders)
{
    std::vector<MStringT<60>> points;
    std::vector<std::string> seen;
    std::size_t start = 0;
    while (start < table.size())
    {
        std::size_t end = table.find('\n', start);
        if (end == std::string_view::npos)
            end = table.size();
        const std::string_view line = table.substr(start, end - start);
        // After a last line without a newline this is one past the table's size, which ends the
        // loop before substr could be called with it.
        start = end + 1;
        // Fields: ID, parent ID, major:minor, root, mount point, …
        std::size_t position = 0;
        std::string_view field;
        int index = 0;
        // Runs of blanks count as one separator. In "36 35 98:0 / /mnt/usb rw" the loop stops with
        // index 5 and field "/mnt/usb"; the rest of the line is never looked at.
        while (index < 5 && position < line.size())
        {
            while (position < line.size() && line[position] == ' ')
                ++position;
            const std::size_t fieldEnd = std::min(line.find(' ', position), line.size());
            field = line.substr(position, fieldEnd - position);
            position = fieldEnd;
            if (!field.empty())
                ++index;
        }
        if (index < 5)
            continue;
        const std::string text = Unescape(field);
        // A zero byte (an escape the kernel never writes) would cut the point short.
        if (text.empty() || text[0] != '/' || text.find('\0') != std::string::npos)
            continue;
        // Compared without its steps: "/mnt/../etc" is "/etc", whatever its text begins with.
        const MStringT<60> point = MFileSystemRoot::ResolveSteps(Decode(text));
        const std::string native = MFileSystemRoot::ToNative(point);
        // Duplicates are found by native path after resolving, so several mounts stacked on one
        // folder give one entry, at the place of the first.
        if (!IsBelowAny(native, folders) || std::find(seen.begin(), seen.end(), native) != seen.end())
            continue;
        seen.push_back(native);
        points.push_back(point);
    }
    return points;
}

std::vector<MStringT<60>> MFileVolumes::GetMountedVolumes()
{
    return ParseMountInfo(ReadMountTable(), GetMountFolders(GetUserName()));
}

bool MFileVolumes::IsBelowMountFolder(const std::string& nativePath)
{
    // Resolving comes before the test, so "/mnt/usb/.." counts as "/mnt" and gives false. Whether
    // anything is mounted there is not checked.
    return IsBelowAny(MFileSystemRoot::ToNative(MFileSystemRoot::ResolveSteps(Decode(nativePath))), GetMountFolders(GetUserName()));
}

//==============================================================================
// MFile

void MFile::GetDriveList(MStringList& list)
{
    if (HasVolumesFolder())
    {
        GetFileList(1, 0, MStringT<60>(), MStringT<60>::FromStaticText(VolumesFolder), 0, list);
        return;
    }
    for (const MStringT<60>& point : MFileVolumes::GetMountedVolumes())
        list.Add(point);
    // Table order says nothing to a user, so the names are sorted; the "/Volumes" branch has
    // returned before this.
    list.SortAlphaNum();
}

bool MFile::IsDrivePath(const MStringT<60>& path)
{
    // Callers get a plain false for a path whose handling throws an MException.
    try
    {
        // Under "/Volumes" only a direct child matches: "/Volumes/Disk" has the parent "/Volumes",
        // while "/Volumes/Disk/a" does not. The child itself is not looked up, only the folder.
        const MStringT<60> normalised = MPathFormat<0>::GetCorrectPath(path);
        // The volumes folder is one of the macOS locations, whose names ignore letter case.
        if (CompareStrings(MPathFormat<0>::ExtractPath(normalised), 0, MStringT<60>::FromStaticText(VolumesFolder), 0, INT_MAX) == 0 &&
            !MPathFormat<0>::ExtractFileName(normalised).IsEmpty())
            return HasVolumesFolder();
        const std::string native = MFileSystemRoot::ToNative(normalised);
        // The prefix test spares reading the mount table for ordinary paths. With a "/Volumes"
        // folder present, mount points are no drives, in keeping with GetDriveList.
        if (!MFileVolumes::IsBelowMountFolder(native) || HasVolumesFolder())
            return false;
        for (const MStringT<60>& point : MFileVolumes::GetMountedVolumes())
            if (MFileSystemRoot::ToNative(point) == native)
                return true;
        return false;
    }
    catch (MException&)
    {
        return false;
    }
}
