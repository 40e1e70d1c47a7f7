#pragma once

// The mounted volumes of this system: what MFile::GetDriveList, MFile::IsDrivePath and the folder
// iterator use when no "/Volumes" folder exists below the file-system root.

#include "kernel/MString.h"

#include <string>
#include <string_view>
#include <vector>

namespace MFileVolumes
{
/**
 * The native folders below which removable media are mounted for the user: "/media/<user>",
 * "/run/media/<user>" (only for a user name that is one plain path component) and "/mnt".
 */
std::vector<std::string> GetMountFolders(std::string_view user);

/**
 * The mount points of a table in the form of /proc/self/mountinfo (the fifth field of each line,
 * its octal escapes undone, its "." and ".." steps resolved: MFileSystemRoot::ResolveSteps) that
 * lie strictly below one of the folders, each once, in table order, decoded with
 * MFileSystemRoot::FromNative (so that each names the folder whose bytes the table holds).
 * Malformed lines and points holding a zero byte are skipped.
 */
std::vector<MStringT<60>> ParseMountInfo(std::string_view table, const std::vector<std::string>& folders);

/**
 * The mount points of this process below the folders of its user ("USER", else the account of
 * the real user ID). At most 1 MiB of the table is read; an unreadable table gives none.
 */
std::vector<MStringT<60>> GetMountedVolumes();

/**
 * True when the native path, its "." and ".." steps resolved, lies strictly below one of the
 * user's mount folders (no I/O but the user lookup).
 */
bool IsBelowMountFolder(const std::string& nativePath);
} // namespace MFileVolumes
