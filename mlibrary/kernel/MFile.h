#pragma once

// File and folder operations of the library: queries, times, permissions, creation, deletion,
// renaming and copying, the system-folder table, listings and the start of other programs.

#include "kernel/MDamagedFile.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class MBitmap;

/** How far a file written in one step (MFile::WriteInOneStep) has reached the disk when the write returns. */
enum class MDurability
{
    /**
     * Renamed into place at once and written back by the system within seconds. A crash before
     * that finds the old file or the new one, or on a file system that does not order the rename
     * after the data an empty or cut one, which its reader refuses whole. For copies of what a
     * server gives and for settings saved at every step.
     */
    WrittenBack,
    /** On the disk before it replaces the old file, and the rename on the disk when the write returns. */
    WaitForDisk,
    /**
     * WaitForDisk when the file is written; a file that holds the bytes already is left as it
     * stands, unflushed. For a file whose every write waited for the disk, so that what it holds
     * is there already (WaitForDisk flushes such a file, since its last write may not have waited).
     */
    WaitForDiskWhenChanged,
};

/**
 * How MFile::WriteInOneStep writes a file (MFile::InOneStep): every file the library's programs
 * write over an older one is written under a temporary name beside it and renamed over it when
 * whole (see MFile's section on writing in one step).
 */
struct MInOneStep
{
    MInOneStep() = default;
    /** Everything by default but how far the file reaches the disk and links: what most writers choose. */
    MInOneStep(MDurability durability, MDamagedFile::Links links = MDamagedFile::Links::Refused) : Durability(durability), Links(links) {}

    /**
     * The permission bits the new file is made with, reduced by the file-creation mask: where it
     * replaces no regular file, or where it keeps nothing of one (KeepReplaced).
     */
    int Mode = 0666;
    /** How far the new file has reached the disk when the write returns. */
    MDurability Durability = MDurability::WrittenBack;
    /**
     * What a link standing at the name of a library path means (the forms with a folder's
     * descriptor never follow one). Refused: the link is replaced by the new file, never
     * followed. Followed (for the user's own files, which MDamagedFile reads with
     * Links::Followed): the link is taken as MDamagedFile::FollowLinks says, the one rule of the
     * read and the write. A chain of the acting account's own links (at most MFile::MaximalLinks,
     * each relative one read from its own link's folder, the links among the folders its targets
     * name included) that ends at a regular file of that account's, or at a free name in a folder
     * that is there, stays, and its end is written in one step in that file's own folder (created
     * there at a free name, which a read takes for a file not yet written). Any other link is
     * replaced as where links are refused, so that no account's link leads the write of another
     * (a program run as root) to a file that is not his; a chain too long, a loop or a link that
     * cannot be read fails the write.
     */
    MDamagedFile::Links Links = MDamagedFile::Links::Refused;
    /**
     * Where the write replaces a regular file (at the name, or at the end of the chain of links it
     * follows), true: the new file keeps that file's permission bits (never a set-user-ID or
     * set-group-ID bit), its owner and group where the writing account may give them (a process
     * acting as root the owner too; any account a group it is a member of), its access control
     * list and its extended attributes of the user's namespace, as `cp
     * --preserve=mode,ownership,xattr` keeps them, whatever the file-creation mask: a user's file
     * that only he may read stays so. Where it cannot keep them, nobody gains by it: an owner it
     * cannot keep (another account's file that the writer may replace) is to the new file
     * another account, which gets no more than he had (the group's and the others' bits, and
     * every entry of an access control list that may be his, within the owner's); a group it
     * cannot keep gets nothing (the group's bits, or the owning group's entry, cleared), and its
     * members, now others, no more than they had (the others' within the group's). Nothing of
     * the system's
     * namespaces is carried over (no capability, no security label). Until it is whole the new
     * file is readable by its owner alone. An attribute that cannot be read or given fails the
     * write ("Cannot write the file {0}: the access control list of the file it replaces cannot
     * be given to it."), and the old file stays. False: the new file gets Mode, as a file where
     * nothing stands does (the files of a package get their package's mode).
     */
    bool KeepReplaced = true;
    /**
     * Called once the new file is whole and closed, before it replaces the target, with the
     * folder and the temporary's name (to give it the old file's mode or a time); what it
     * throws abandons the write. Empty: nothing.
     */
    std::function<void(int folder, const std::string& temporary)> BeforeReplace;
    /**
     * For writers of many new files (a package's): where nothing stands at the name, the new
     * file is made without one and linked at the name when whole, one entry of the folder
     * changed where a temporary's entry and its rename change three; a write that fails or is
     * killed on the way leaves nothing. Where something stands at the name, with BeforeReplace,
     * and where the file system makes no such files, the file is written under a temporary name
     * as always.
     */
    bool Unnamed = false;
};

/**
 * Static file and folder operations (no instances).
 *
 * Every path is normalised with MPathFormat<0>::GetCorrectPath and mapped by MFileSystemRoot before
 * use, so relative paths, '~' and '\\' are accepted everywhere. Failures throw MException with an
 * empty title, the operation's message and the code 0; the existence and kind queries never throw.
 * No member keeps state between calls except the system-folder table and the icon caches; all
 * members may be called from any thread (GetFileIcon from the GUI thread only).
 *
 * Folders and files the library creates get the permission bits 0777 reduced by the process's
 * file-creation mask, so a program run as root never leaves world-writable folders behind.
 */
class MFile
{
public:
    MFile() = delete;

    class SystemPath;
    class Iterator;
    class GetFileListProgress;

    //==============================================================================================
    // Name endings and file masks

    /** The name ending of programs (application bundles). */
    static const MStringT<60> PostfixEXE;
    /** The file in a folder that holds that folder's picture. */
    static const MStringT<60> DirectoryIconFileName;
    /** Extensions of audio files, separated by ';'. */
    static const MStringT<60> AudioFileMask;
    /** Extensions of image files, separated by ';'. */
    static const MStringT<60> ImageFileMask;
    /** Extensions of text files, separated by ';'. */
    static const MStringT<60> TextFileMask;
    /** Extensions of neural amplifier model files. */
    static const MStringT<60> NeuralAmpFileMask;
    /** The separator of the folders of a search list such as "PATH". */
    static constexpr char PATHSeparator = ':';

    //==============================================================================================
    // Path grammar

    /**
     * True when the path is relative and cannot leave its folder: no leading '/' or '\\' and no
     * component (cut at '/' and '\\') made only of dots and blanks that holds at least two dots.
     * The empty path is contained.
     */
    static bool IsContainedRelativePath(const MStringT<60>& path);

    /** Changes the process's current folder (the path is not normalised); a failure is ignored. */
    static void SetCurrentPath(const MStringT<60>& path);

    //==============================================================================================
    // Queries (the trailing char arguments have no effect; none of these throws)

    /** True when the path resolves to any file-system object (symbolic links followed). */
    static bool Exists(const MStringT<60>& path, char = 0);
    /** True when the path resolves to an object that is not a folder. */
    static bool IsFile(const MStringT<60>& path, char = 0);
    /** True when the path resolves to a folder. */
    static bool IsDirectory(const MStringT<60>& path, char = 0);
    /** The same as IsDirectory. */
    static bool IsPathAccessible(const MStringT<60>& path, char = 0);
    /** True when the name is not empty and begins with '.'; the folder has no effect. */
    static bool IsHidden(const MStringT<60>& folder, const MStringT<60>& name);
    /** Always false: no medium counts as slow here. */
    static bool IsSlow(const MStringT<60>& path);
    /** The size of the file's data in bytes; -1 when it cannot be opened. */
    static int64_t GetFileSize(const MStringT<60>& path);

    /**
     * Reads a regular file of at most `limit` bytes whole into `bytes` and returns true. False,
     * with `bytes` empty, when the path names no regular file (a folder, a pipe, a device: none
     * is opened in a way that could block; a link only as MDamagedFile::Links::Followed follows
     * one), the file is larger, or it cannot be read. For small files of folders the user merely
     * browses, which anyone may have written.
     */
    static bool ReadSmallFile(const MStringT<60>& path, int64_t limit, std::string& bytes);

    //==============================================================================================
    // Times and permissions

    /**
     * Fills each non-null pointer with the creation, content-modification and access time as UTC
     * fields, whole seconds. Where the file system keeps no creation time the modification time
     * stands in. Throws "Cannot retrieve file time of  \"{0}\"." when the path does not resolve.
     */
    static void GetFileTime(const MStringT<60>& path, MDateTime* creation, MDateTime* modification, MDateTime* access);

    /**
     * Sets the modification and access times given (non-null) from local-time fields. The creation
     * time cannot be set on this platform and is ignored. Throws "Cannot change file time for \"{0}\".".
     */
    static void SetFileTime(const MStringT<60>& path, const MDateTime* creation, const MDateTime* modification, const MDateTime* access);

    /** Sets the permission bits (chmod). Throws "Cannot change file attributes for \"{0}\".". */
    static void SetFilePermissions(const MStringT<60>& path, int mode);

    //==============================================================================================
    // Creation, deletion, renaming, copying

    /**
     * Creates one folder whose parent exists; true when it created it, false when the path already
     * is a folder. Throws "Could not create path \"{0}\"." otherwise. An absolute path is made
     * through its parent's handle (MFileSystemRoot::AtEntry), with the rights of the account that
     * controls the parent.
     */
    static bool CreateDir(const MStringT<60>& path);

    /**
     * Creates every missing folder of the path from the top down (split at '/' as written); true
     * when at least one was created, false when the path is empty or already a folder. Throws
     * "Could not create path \"{0}\"." naming the failing component, or the whole path when it is
     * still no folder afterwards. Folders created before a failure stay.
     */
    static bool CreatePath(const MStringT<60>& path);

    /**
     * Removes a file, a symbolic link (the link itself) or a folder with everything in it; links
     * inside the folder are removed, never followed. Throws "Could not delete object \"{0}\".".
     */
    static void Delete(const MStringT<60>& path);

    /** Removes a file; throws "There is no file \"{0}\"." for anything else, "Could not delete object \"{0}\"." on failure. */
    static void DeleteFile(const MStringT<60>& path);

    /** Removes an empty folder (or a single file); throws "Could not remove directory \"{0}\".". */
    static void DeleteDir(const MStringT<60>& path);

    /**
     * Moves or renames a file or folder, also across file systems. Never replaces an existing
     * destination: throws "Could not rename file \"{0}\" to \"{1}\"." and leaves both objects.
     */
    static void Rename(const MStringT<60>& from, const MStringT<60>& to, char = 0);

    /**
     * Renames a file over an existing one in a single step (both in one file system), so readers
     * see either the old file or the new one, never a mix. Throws "Could not rename file \"{0}\"
     * to \"{1}\"." and leaves both files as they were when the rename fails.
     */
    static void Replace(const MStringT<60>& from, const MStringT<60>& to);

    /**
     * Copies one regular file's data (a link to one followed as MDamagedFile::Links::Followed
     * follows one) to a new or replaced file, written in one step (WriteInOneStep, a link at the
     * destination replaced) with the durability given: a copy that fails or is killed half-way
     * leaves the destination as it was. The source's times, permissions and attributes are not
     * carried over; a file it replaces keeps its own (InOneStep::KeepReplaced). Throws "File
     * \"{0}\" could not be opened. <reason>" when the source is not there or is no regular file
     * (a pipe is never waited on), and the writer's messages when the copy cannot be written.
     */
    static void CopyFile(const MStringT<60>& from, const MStringT<60>& to, MDurability durability = MDurability::WrittenBack);

    /** CopyFile(from, AppendPath(folder, ExtractFileName(from))). */
    static void CopyFileTo(const MStringT<60>& from, const MStringT<60>& folder);

    /**
     * Copies a file, or a folder tree merged into the destination (files replaced, other files of
     * the destination kept, links in the source followed as CopyFile follows them). The first
     * failure throws; what was copied before it stays.
     */
    static void Copy(const MStringT<60>& from, const MStringT<60>& to);

    //==============================================================================================
    // Writing in one step, and what killed writers left (MFileInOneStep.cpp)

    /**
     * Every file the library's programs write over an older one is written under a temporary name
     * beside it and renamed over it when whole, so that readers and a crash find the old file or
     * the new one, never a mix. The temporary name ".<name>.<process id>.<number>.tmp" (the name
     * cut to its first 200 bytes, both numbers in decimal without a leading zero, the number from
     * 1) says which process writes it: a writer killed before its rename leaves it behind, and
     * RemoveStaleTemporaries takes it only once that process is gone, whoever runs the sweep (a
     * process of another account, or one still writing, keeps it).
     */
    using InOneStep = MInOneStep;

    /** The most links a read or a write with MDamagedFile::Links::Followed follows from a name. */
    static constexpr int MaximalLinks = 40;

    /**
     * Writes the file `name` in the open folder `folder` in one step: a new temporary file
     * beside it, made exclusively and never through a link, receives what `write` writes to its
     * stream (which owns the descriptor until the write ends; `write` may use GetHandle for the
     * system's own copies, modes and times), then replaces `name`, a link standing there included,
     * which is never followed (with InOneStep::Unnamed and nothing at `name`, the new file has no
     * name until it is linked at `name`); a regular file it replaces gives it what
     * InOneStep::KeepReplaced says. With MDurability::WaitForDisk (and
     * WaitForDiskWhenChanged) the new file is synced before the rename (or link) and the folder
     * after it. When `write` answers false, or
     * anything fails, the temporary file is removed and nothing is replaced; `write`'s answer is
     * returned. Throws "Cannot create the file {0}.", "Cannot write the file {0}." (with the
     * system's reason in parentheses, as an MSystemFailure that carries it) or what `write`
     * throws; {0} is `shown`, the target's path in messages. What the system does not let it
     * remove again (an append-only folder) is said with the failure, in the run that made it:
     * ' What it wrote stays beside it as ".<name>.<process id>.*.tmp": it cannot be removed
     * (<reason>).' follows its message (the same for every write of the file by the process), and
     * a write that answered false then throws "Cannot write the file {0}." with it.
     */
    static bool WriteInOneStep(int folder, const std::string& name, const MStringT<60>& shown, const InOneStep& how,
                               const std::function<bool(MFileStream& file)>& write);

    /**
     * WriteInOneStep for a library path (mapped by MFileSystemRoot; links among its folders are
     * followed as the path names them, a link at its name as `how` says) of what `write` writes
     * straight into the new file: for copies and other writes too large to be gathered first. The
     * folder that holds the file must exist. Throws as above, and "A file without a name cannot be
     * written." for a path that names a folder.
     */
    static void WriteInOneStep(const MStringT<60>& path, const InOneStep& how, const std::function<void(MFileStream& file)>& write);

    /**
     * WriteInOneStep for a library path of what `write` writes, gathered first and written as the
     * bytes are (below). True when the file was written.
     */
    static bool WriteInOneStep(const MStringT<60>& path, const std::function<void(MStream& file)>& write, const InOneStep& how = InOneStep());

    /**
     * WriteInOneStep of the bytes; when the file that the write would replace holds them already
     * (the end of the chain of links the write follows, or the file at the name) it is left as it
     * is (only flushed when `how` is MDurability::WaitForDisk). True when the file was written.
     */
    static bool WriteInOneStep(const MStringT<60>& path, const void* bytes, long long size, const InOneStep& how = InOneStep());

    /**
     * The library path of the file that a write with InOneStep::Links Followed writes for `path`:
     * the end of the chain of links standing at its name where such a write follows it
     * (MDamagedFile::FollowLinks; its folder as the system names it), else `path` (normalised).
     * Throws "Cannot write the file {0}." with the reason for a chain that cannot be followed to
     * an end (longer than MaximalLinks, a loop, a link that cannot be read).
     */
    static MStringT<60> FollowLinks(const MStringT<60>& path);

    /** A fresh temporary name for the file (or folder) `name`, as WriteInOneStep gives them, for a folder written in one step. */
    static std::string GetTemporaryName(std::string_view name);

    /**
     * The name of the file whose temporary the folder entry `entry` is (cut as the temporary name
     * cuts it), and in `writer` the process that writes it; empty when `entry` is no such name.
     * The exact inverse of GetTemporaryName: only a name it makes is one (a process id from 1 to
     * the system's largest, a number from 1, each spelled as std::to_string spells it, a name of
     * 1 to 200 bytes); one character away (a leading zero, a sign, a dot more or less, a longer
     * name) is not.
     */
    static std::string GetTemporaryTarget(std::string_view entry, long long& writer);

    /** What GetTemporaryTarget gives for the temporaries of the file `name`: the part of it they carry. */
    static std::string_view GetTemporaryTargetOf(std::string_view name) noexcept;

    /** A temporary found in a folder whose writer is gone. */
    struct StaleTemporary
    {
        /** The entry's name in its folder. */
        std::string Entry;
        /** The name of the file it stands for (GetTemporaryTarget). */
        std::string Target;
    };

    /**
     * The temporaries in the open folder `folder` whose writer is gone, whatever their kind (a
     * folder, a link, a pipe: nothing is opened or followed; RemoveStaleTemporary decides which
     * go). False, with errno set, when the folder cannot be listed.
     */
    static bool FindStaleTemporaries(int folder, std::vector<StaleTemporary>& found);

    /** What RemoveStaleTemporaries looks at. */
    struct Sweep
    {
        /** The most levels a sweep looks below its first folder. */
        static constexpr int Deepest = 32;
        /** How many levels of folders below the first are looked into too (links never; at most Deepest). */
        int Depth = 0;
        /** Which files' temporaries go, by the name they stand for; empty: all. */
        std::function<bool(const std::string& target)> Target;
    };

    /**
     * The sweep of the folders a program keeps: removes from the folder at the library path (and
     * the folders below it, as `sweep` says) the temporaries whose writer is gone (see
     * InOneStep) through RemoveStaleTemporary: files and links are unlinked, never opened or
     * followed; folders, pipes and devices of that name stay. Returns the paths removed. What
     * cannot be removed, or a folder that cannot be looked into, is said in `failures` as a
     * sentence naming it and the system's reason, and stays; a folder that does not exist holds
     * nothing. Never throws.
     */
    static MStringList RemoveStaleTemporaries(const MStringT<60>& folder, const Sweep& sweep, MStringList& failures);

    /** What RemoveStaleTemporary did with a folder entry. */
    struct StaleRemoval
    {
        enum class Outcome
        {
            /** It was what a killed writer leaves, and it is gone (also when something else took it first). */
            Removed,
            /**
             * It is nothing a writer left: another name, a writer that runs, or at a temporary's
             * name a folder, a pipe, a device or a socket, which no writer makes. It stays.
             */
            NotLeft,
            /** It is what a killed writer left and cannot be removed (or examined): Error says why. */
            Failed,
        };
        Outcome Result = Outcome::NotLeft;
        /** The system's error (an errno value) when Failed. */
        int Error = 0;
        /** Whose the entry is (its user id), once it could be examined. */
        unsigned Owner = 0;
    };

    /**
     * The one removal of what a killed writer left, for every sweep: removes the entry `entry` of
     * the open folder `folder` when its name is a temporary's (GetTemporaryTarget) whose writer is
     * gone, asked again just before the removal (a listing's answer may be old), and it is a
     * regular file or a link (the link itself, never followed). Anything else at such a name is
     * the user's and stays. Never throws.
     */
    static StaleRemoval RemoveStaleTemporary(int folder, const std::string& entry);

    //==============================================================================================
    // System folders (MSystemPath.cpp)

    /** The file of that name in the logs folder, which is created when missing. */
    static MStringT<60> GetLogPath(const MStringT<60>& name);

    /**
     * A new, empty file in the "temp" folder, created exclusively so that no two callers get the
     * same one; its name is decimal digits followed by `ending` (which brings its own dot). With
     * `sequential` set the digits count up from nothing ("", "1", "2", …) and a stale file at a
     * candidate is deleted first. Throws when the folder or the file cannot be created.
     */
    static MStringT<60> GetTemporaryFileName(char sequential, const MStringT<60>& ending);

    //==============================================================================================
    // Listings and icons (MFileIterator.cpp)

    /**
     * Appends the paths of the folder's entries to `list` and sorts the whole list alphanumerically.
     * Names are relative to `base` when it is not empty, else absolute. A path that is a file is
     * appended alone (when includeFiles and the filter accept it), without sorting. Never throws
     * for unreadable folders: their listing simply ends.
     */
    static void GetFileList(char includeFolders, char includeFiles, const MStringT<60>& base, const MStringT<60>& folder, char recursive, MStringList& list,
                            const MFileFilterBase* filter = nullptr, GetFileListProgress* progress = nullptr);

    /**
     * Appends the absolute paths of the mounted volumes, sorted: the entries of "/Volumes" when
     * that folder exists (below the file-system root, MFileSystemRoot), else the mount points of
     * the process (/proc/self/mountinfo) below "/media/<user>", "/run/media/<user>" and "/mnt",
     * where removable media are mounted on this system.
     */
    static void GetDriveList(MStringList& list);

    /**
     * True when the path is a mounted volume as GetDriveList gives them: a direct entry of an
     * existing "/Volumes" folder, else one of the mount points. Reads the mount table only for
     * paths below the folders that hold mount points. Never throws.
     */
    static bool IsDrivePath(const MStringT<60>& path);

    /**
     * The cached picture for the path: a folder's ".directoryicon" (searched upwards) or one of the
     * built-in pictures. Null when a found folder picture cannot be loaded, or when no picture
     * loader is registered (MPlatformServices). The cache owns the bitmaps; GUI thread only.
     */
    static MBitmap* GetFileIcon(const MStringT<60>& path, MBitmap& bitmap);

    /**
     * While one lives on the GUI thread, GetFileIcon remembers the folders whose climb found no
     * ".directoryicon", so that the entries of one folder, looked up one after the other, climb
     * only their own folders instead of all of their parent's again. For the length of one
     * listing; not nested.
     */
    class IconLookupScope;

    //==============================================================================================
    // Starting programs (MExecute.cpp)

    /**
     * Opens a folder (application bundle) with the desktop and returns 0, or runs the program at
     * `path` with the arguments, each passed unchanged as one argument (no shell) in the bytes
     * MFileSystemRoot::ToNative gives, in `workingFolder` when it is not empty. With `wait` the
     * child's wait status is returned, and "Could not execute file \"{0}\"." is thrown when the
     * program could not be started; without it 0 is returned at once. A program path or an
     * argument that no native text spells throws what MFileSystemRoot::MapPath and
     * MFileSystemRoot::ToNative throw, before anything is started.
     */
    static int32_t ExecuteFile(const MStringT<60>& path, const MStringList* arguments, const MStringT<60>& workingFolder, char wait, char = 0);

    /**
     * Runs a fixed command text with the shell ("/bin/sh -c") and returns its wait status (-1 when
     * no shell could be started). Only for command texts written in the program: outside values
     * belong in ExecuteFile's argument list, where no shell reads them.
     */
    static int ExecuteShell(const MStringT<60>& command);

    /**
     * Opens an http, https, mailto or file address with the user's preferred program (xdg-open); a
     * path beginning with '/' becomes a percent-encoded file address. Other schemes and empty texts
     * are ignored. Never throws; returns true when the opener was started (what it then does is
     * its own affair), false when the address was ignored or the opener could not be started
     * (xdg-open missing), so that a caller may tell the user.
     */
    static bool ExecuteWWW(const MStringT<60>& address);

    /** Opens a new message to `address` with `subject` in the mail program (percent-encoded mailto address). Never throws. */
    static void ExecuteMail(const MStringT<60>& address, const MStringT<60>& subject);

    /** Shows a file or folder with the desktop (xdg-open with the path as one argument); the result is ignored. */
    static void ExecuteBrowser(const MStringT<60>& path);

    /**
     * The bytes `word` as one word of a command line that a shell gives back exactly, for every
     * command the program prints for the user to run: as they are when they hold only letters,
     * digits and "-_./+,:@" (and are not empty), else between single quotes with each "'"
     * written "'\''". Nothing in the word is expanded, split or ends it.
     */
    static std::string QuoteForShell(const std::string& word);

    /** QuoteForShell of a text, its characters judged by the same rule. */
    static MStringT<60> QuoteForShell(const MStringT<60>& word);

    /**
     * The UTF-8 bytes of `text` percent-encoded for an address ("%" and two upper-case hexadecimal
     * digits), keeping the unreserved characters (letters, digits, "-._~") and those in `keep`.
     */
    static std::string PercentEncode(const std::string& text, const char* keep = "");
};

/** Asked before each folder of a listing is read; answers whether to list it. */
class MFile::GetFileListProgress
{
public:
    /** True to list the folder at `path`. */
    virtual bool Continue(const MStringT<60>& path) = 0;

protected:
    ~GetFileListProgress() = default;
};
