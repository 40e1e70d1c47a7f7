#pragma once

// The file operations of the install-script interpreter. Every path is first placed below one of
// the install roots; folders are then opened component by component from the root without
// following a symbolic link, and every write, delete and run goes through such a folder handle,
// so a link planted inside a target can never redirect the interpreter out of it.

#include "kernel/MString.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace MInstallFiles
{
/** A path below an install root: the root (native, trusted) and the components below it. */
struct MPlace
{
    std::string Root;
    std::vector<std::string> Parts;
    MStringT<60> Path;

    const std::string& GetName() const { return Parts.back(); }
};

/**
 * Places `path` (a library path; "~" and the mapped macOS folders allowed) strictly below one of
 * `roots`. Throws "The folder {0} lies outside the install folders." for anything else, also
 * for a path with a "." or ".." component.
 */
MPlace Resolve(const MStringT<60>& path, const std::vector<std::string>& roots);

/** What lies at a place, links not followed. */
enum class MKind
{
    Missing,
    File,
    Folder,
    Other,
};
MKind GetKind(const MPlace& place, int64_t* size = nullptr, int64_t* modification = nullptr);

/** Creates the folder and its missing parents (0755); throws when a component is not a real folder. */
void CreateFolder(const MPlace& place);

/**
 * Writes a file in one step: a temporary file beside the destination receives the bytes from
 * `read` (called with a buffer until it gives 0), its mode (0755 when the content starts with an
 * ELF header or "#!", else 0644) and modification time (Unix seconds), is flushed to disk and
 * renamed over the destination. A failure removes the temporary file; the old file stays.
 */
void WriteFile(const MPlace& place, const std::function<int64_t(char*, int64_t)>& read, char* buffer, int64_t bufferSize,
               int64_t modification, const std::function<void(int64_t)>& written);

/** Sets the modification time (Unix seconds) of the file or folder itself. */
void SetModificationTime(const MPlace& place, int64_t modification);

/** Refreshes the time stamps of an existing folder (a bundle) to now. */
void Touch(const MPlace& place);

/** Deletes a file or link; a folder throws "There is no file {0}". */
void DeleteFile(const MPlace& place);

/** Deletes whatever is at the place, a folder with all its content; links are removed, never followed. */
void DeleteTree(const MPlace& place);

/** Removes an empty folder; throws "Could not remove directory \"{0}\"." otherwise. */
void DeleteEmptyFolder(const MPlace& place);

/**
 * Unpacks the ZIP archive at `archive` into a new folder beside `folder` and swaps it in for
 * `folder` (the old content is then deleted). Entries with absolute names, "..", links, devices
 * or anything but files and folders refuse the whole archive before the swap:
 * "The archive {0} holds the invalid entry {1}.". Files get 0644 (0755 for programs), folders 0755.
 * With a non-empty `group` (a silent run as root) the unpacked tree is owned by root and that group.
 */
void ExtractZip(const MPlace& archive, const MPlace& folder, const MStringT<60>& group);

/**
 * Runs the program at the place with `arguments` (argv[1…]) in its folder and waits for it; as
 * root it runs as the user who started the program (SUDO_UID or PKEXEC_UID) or as nobody.
 * Returns the exit status; a program that is not a plain executable file, or cannot be started,
 * throws "Could not execute file \"{0}\".".
 */
int Execute(const MPlace& place, const std::vector<std::string>& arguments);
} // namespace MInstallFiles
