#pragma once

#include "kernel/MDamagedFile.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

#include <cstdint>
#include <functional>
#include <string>

//==============================================================================
// The file work of the preset subsystem: the size-and-time stamp of a file taken in one query,
// whole-file writes that replace a file in one rename (so that a crash or a full disk never
// leaves half a presets file), the lock file that serialises read-modify-write between
// processes, and the strict reading of a presets tree, which tells a file that holds no XML from
// an empty one.
//==============================================================================

/** Size and content-modification time of a file, from one query. */
struct MPresetFileStamp
{
    /** -1 when the file does not exist or cannot be queried. */
    std::int64_t Size = -1;
    /** Nanoseconds since 1970-01-01 UTC. */
    std::int64_t ModifiedNanoseconds = 0;
    /** The file's inode: every store makes a new file, so a rewrite shows even within one clock tick. */
    std::uint64_t Inode = 0;

    bool operator==(const MPresetFileStamp&) const noexcept = default;
};

namespace MPresetFile
{
/**
 * Removes the lock file `lockName` (a presets file's name followed by ".lock", see
 * MPresetFileLock) in the open folder `folder` when nobody holds its lock: what a process killed
 * while it held the lock left. Waits for nobody; a lock held, a link or anything but a plain file
 * stays. True when it was removed. Never throws.
 */
bool RemoveUnheldLock(int folder, const std::string& lockName) noexcept;

/** The stamp of the file at the library path (Size -1 when there is none). Never throws. */
MPresetFileStamp GetStamp(const MStringT<60>& path) noexcept;
/** The stamp of the file at a native path: one statx. */
MPresetFileStamp GetNativeStamp(const std::string& native) noexcept;

/**
 * Replaces the file at path by what write puts into the stream, in one step
 * (MFile::WriteInOneStep, waiting for the disk): the new file gets the old file's permission bits
 * and, with a modification time, that time; then, with backupPath, the old file is kept under
 * that name (an older backup goes first; a failure to keep it is ignored), and the new file takes
 * path's place in one rename. When anything before the rename fails the new file is deleted,
 * path is left as it was and the MException passes on. With `links` Followed (the user's own
 * presets, read so) a link at path stays and the file at the end of its chain is the one replaced,
 * in its own folder (MFile::FollowLinks); Refused: a link at path is replaced, never followed.
 */
void WriteAtomically(const MStringT<60>& path, const std::function<void(MStream&)>& write, const MDateTime* modification = nullptr,
                     const MStringT<60>& backupPath = MStringT<60>(), MDamagedFile::Links links = MDamagedFile::Links::Refused);

/**
 * Test seam: called with the temporary file's path after everything is written and before it
 * replaces the file; an exception thrown from it makes the write fail there. Returns the previous one.
 */
using BeforeReplaceHook = std::function<void(const MStringT<60>& temporaryPath)>;
BeforeReplaceHook SetBeforeReplaceHook(BeforeReplaceHook hook);

/**
 * Reads a presets tree in any stored form (MBX, compressed MBX, text XML, compressed text XML, the
 * "$" Base64 line). Unlike MXmlItem::Load, a file that holds none of these throws the
 * MException "Invalid file contents. The presets in \"{0}\" cannot be read." ({0} the name
 * given) instead of leaving an empty tree; a stream without bytes gives an empty tree. A stored
 * form larger than maxSize throws the same before anything is read.
 */
void LoadTree(MXmlItem& tree, MStream& stream, const MStringT<60>& name, std::int64_t maxSize);
/**
 * LoadTree of the file at path, opened as every store is (MDamagedFile::Open, which follows a
 * link at the name only as `links` says): a missing file, and anything but a regular file of at
 * most maxSize bytes, throws with the reason without anything being read or waited for.
 */
void LoadTree(MXmlItem& tree, const MStringT<60>& path, std::int64_t maxSize, MDamagedFile::Links links);
} // namespace MPresetFile

/**
 * An exclusive lock on the lock file beside a presets file (its path followed by ".lock"), held
 * from construction to destruction: every process that changes the file takes it for the whole of
 * reading, changing and writing. The lock file exists only while someone holds it: the last
 * holder removes it. The folder is created when missing. Throws MException "Cannot lock the
 * presets file \"{0}\"." when the lock file cannot be opened or is not a plain file. Not copyable.
 */
class MPresetFileLock
{
public:
    explicit MPresetFileLock(const MStringT<60>& presetsPath);
    ~MPresetFileLock();
    MPresetFileLock(const MPresetFileLock&) = delete;
    MPresetFileLock& operator=(const MPresetFileLock&) = delete;

private:
    /** The lock file's native path. */
    std::string Native;
};
