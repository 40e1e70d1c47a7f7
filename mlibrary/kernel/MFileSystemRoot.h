#pragma once

// Where the system's folders live on this machine. The program names its fixed folders the way
// the installer's users know them ("/Library/Audio/Plug-Ins", "/Applications", "/Users/Shared",
// "~/Library/…"); this is the one place that turns such a name into the folder the operating
// system really has. Nothing else in the library knows about the root folder.

#include "kernel/MAccount.h"
#include "kernel/MString.h"

#include <functional>
#include <optional>
#include <string>

struct stat;

/**
 * A folder reached from "/" one step at a time (MFileSystemRoot::Reach): a handle of the nearest
 * folder on the way that exists, the account that controls the folder asked for, and what of the
 * way was not made yet. Movable; closes its handle when it ends.
 */
class MReachedFolder
{
public:
    MReachedFolder() = default;
    ~MReachedFolder();
    MReachedFolder(MReachedFolder&& other) noexcept;
    MReachedFolder& operator=(MReachedFolder&& other) noexcept;
    MReachedFolder(const MReachedFolder&) = delete;
    MReachedFolder& operator=(const MReachedFolder&) = delete;

    /**
     * An O_PATH handle of the folder asked for, or when that is not made yet of the nearest folder
     * on its way that exists; -1 when the walk stopped before (see Error).
     */
    int Handle = -1;
    /** The account whose rights the work in the folder asked for carries (MFileSystemRoot::GetAccountOf). */
    MAccount Account;
    /** The steps below Handle's folder that do not exist yet, joined by '/'; empty when Handle is the folder asked for. */
    std::string Missing;
    /**
     * 0, or the system's reason the walk stopped: ELOOP for a link on the way that the work may not
     * follow (its owner is neither root nor Account) or a chain of links too long, ENOTDIR for an
     * entry on the way that is no folder, EACCES for a folder Account may not pass, EINVAL for a
     * path that is not absolute. Handle is then -1 and Missing empty.
     */
    int Error = 0;
};

/**
 * The file-system root of the process and the translation of library paths into native paths.
 *
 * The root folder is the value of the environment variable "KESTOWE_ROOT" (unset: "/"); it must
 * be an absolute path, and one that is set but empty is refused like a relative one. Only the
 * macOS locations this system has no folder for resolve below that root: "/Library",
 * "/Applications", "/System", "/Users", "/Volumes" and the CA bundle "/etc/ssl/cert.pem" (each
 * with everything below it). "~" resolves to the home folder (GetHome).
 * Every other absolute path is native and stays as it is: the machine's own folders (/tmp, the
 * executable's, the current folder, TMPDIR) and paths the program gets from the system or the user
 * are never moved. The environment is read on every call, so tests may point the variables at
 * temporary folders at any time. No state but the account's home folder, read once from the
 * password database; any thread may call every member.
 *
 * Native text (what the system gives: variables, folder entries, link targets, the mount table,
 * the password database) becomes a path through FromNative alone, and a path becomes native bytes
 * through GetNativePath: every byte string comes back byte for byte, so a path the system gave
 * names the folder it named, and what is made below it stays below it.
 */
class MFileSystemRoot
{
public:
    /**
     * The root folder without a trailing '/' ("" when the root is "/"), decoded with FromNative.
     * Throws MException when KESTOWE_ROOT holds a relative path (a root that moved with the
     * current folder would scatter the system's folders) or is set but empty.
     */
    static MStringT<60> GetRoot();

    /**
     * Checks, once before a process touches a file, that the root can hold the system's folders:
     * throws MException naming KESTOWE_ROOT and its value when it is relative or empty (as
     * GetRoot) or names no folder (nothing there, or a file), with the system's reason. A root
     * that this account may not look into passes: what is done below it fails with its own
     * reason. Unset is "/" and passes.
     */
    static void CheckRoot();

    /**
     * Takes each folder variable (KESTOWE_ROOT, HOME, TMPDIR, XDG_RUNTIME_DIR, XDG_CACHE_HOME) as
     * the folder it names, once, before a run touches a file: an absolute value is set to the path
     * of that folder as the system resolves it, without links, "." and ".." steps, doubled or
     * trailing slashes (for a folder not made yet: the nearest one on its way that exists, then
     * the rest as written), so that every later use of the variable (the mapping, the install
     * roots, the permission repair, the programs started) has the one spelling. An unset or
     * empty value is left to the rules of its use. Throws MException naming the variable and its
     * value: for a relative value ("{variable} must be an absolute path; \"{value}\" is
     * relative.", as GetRoot), and with the system's reason ("{variable} must name a folder that
     * can hold files; \"{value}\" cannot be used: {reason}.") when the folder cannot be resolved
     * (a loop of links, a link on the way or at the end that leads to nothing: "No such file or
     * directory"; a folder on the way this account may not look into: "Permission denied") or is
     * no folder (a file at the end or on the way: "Not a directory"), or leaves no room for the
     * names of its files (LeavesRoomForNames: "File name too long"); for a HOME that is "/",
     * whose folders would be the machine's; and when the resolved folder is controlled by
     * another account (GetAccountOf) than the value as written: a link of another account's on
     * the way that leads to a folder he does not control. Not for other threads at the same
     * time: it changes the environment.
     */
    static void ResolveFolderVariables();

    /**
     * True when a name of the longest length a folder holds (NAME_MAX) below the native folder
     * still gives a path that the system takes (shorter than PATH_MAX): a folder that a run keeps
     * files in.
     */
    static bool LeavesRoomForNames(const std::string& folder);

    /**
     * The home folder, decoded with FromNative: "HOME", or when that is unset or empty the home of
     * the process's account in the password database; empty only when neither names one.
     */
    static MStringT<60> GetHome();

    /**
     * The account whose rights the work in `folder` (a native path) carries (MActingAs): the
     * account that controls the folder's path. For a process run as root the path's existing
     * entries are looked at from "/" down, links not followed (a link on the way counts as an
     * entry with its owner, and the walk goes on where it leads): the first folder on the way whose
     * next entry another account than root could replace (GetReplacerOf) gives that account, which
     * could put anything of its own in place of all that lies below; with none, the process's own
     * account (root). Below a home its owner, wherever the home lies; root in the machine's folders
     * below it; a folder of root's that its group or everybody may write gives its writers all
     * below, wherever it lies, since they may rename what it holds. What is not made yet is
     * controlled as the nearest entry on its way that exists. The process's own account for any
     * other process and for a path that is not absolute. The entries are looked at with the
     * process's own rights, whatever account the thread acts for, by the walk of Reach, up to
     * the step that decides.
     */
    static MAccount GetAccountOf(const MStringT<60>& folder);

    /**
     * The one way to a folder (a native path, absolute): from "/", one step at a time, each entry
     * opened through its folder's handle without following it (O_PATH | O_NOFOLLOW) and looked at
     * through what was opened, so that nothing swapped in between is taken for it. Each step
     * decides the account as GetAccountOf says (GetReplacerOf); until another account than the
     * process's own controls the way, the steps are taken with the process's own rights (whatever
     * the thread acts for), from there on with that account's. A link is followed (through the
     * handle that holds it) when root owns it, or when its owner is the account the work acts
     * for: a link of another account's on the way of a root run makes the work his, and is
     * followed for him; below, a link of a third account's stops the walk (ELOOP). `checkedBelow`
     * as for GetAccountOf. With `make`, the steps not made yet are made (mode 0777 less the
     * umask, with the account's rights, as what is made below the nearest folder that exists is
     * controlled as that folder) and entered the same way, so that Handle is the folder asked for
     * unless Error says why not. Never throws for what it meets on the way; throws what ToNative
     * throws.
     */
    static MReachedFolder Reach(const MStringT<60>& folder, bool make = false, const std::string& checkedBelow = std::string());

    /**
     * Reach for the folder that holds the entry at the library path `path` (GetNativePath), whose
     * native name goes to `name`: the work on the entry is done through Handle, acting for Account
     * (MActingAs). A folder not there (without `make`) gives Error ENOENT and no handle; a path
     * without a name (or that may not be mapped) gives EINVAL.
     */
    static MReachedFolder ReachFolderOf(const MStringT<60>& path, std::string& name, bool make = false);

    /**
     * The one way to act on the entry at the library path `path`: its folder is reached
     * (ReachFolderOf, with `make` made first) and `work(folder, name)` runs with that folder's
     * handle and the entry's native name, acting for the account that controls the folder, so
     * that an "...at" call through the handle (openat, unlinkat, renameat, fstatat with
     * AT_SYMLINK_NOFOLLOW) carries that account's rights. Returns what `work` returns, with errno
     * as `work` left it; -1 with errno set to ReachFolderOf's Error when the folder is not reached.
     */
    static int AtEntry(const MStringT<60>& path, const std::function<int(int folder, const char* name)>& work, bool make = false);

    /**
     * GetAccountOf for a caller that reaches the entries below the native folder `checkedBelow`
     * only through handles that follow no link, and that, at a name of a folder its writers may
     * rename entries in, deletes, replaces or enters only what it made there itself (the entry's
     * identity, kept when it made it): strictly below `checkedBelow`, a folder of root's that its
     * group or everybody may write and that is not sticky then lets its writers choose only what
     * stands at its names, which the caller checks, and gives them nothing below. Empty: as
     * GetAccountOf.
     */
    static MAccount GetAccountOf(const MStringT<60>& folder, const std::string& checkedBelow);

    /**
     * The account besides root that could put an entry of its own at the name of `entry` (null:
     * nothing there) in the folder of status `folder`, renaming away what stands there: the
     * folder's owner when that is not root; for a folder of root's that its group or others may
     * write, a member of the group or anybody, unless it carries the sticky bit, where only the
     * entry's own owner may move it (that owner when it is not root); none when only root could.
     * Anybody (when others may write) or a member (when only the group may) is stood in for by
     * the overflow id ("nobody"), for anybody with a group that is not the folder's, for a member
     * with the folder's group: an account that owns nothing there. The account is that of the password and group databases for a real owner.
     */
    static std::optional<MAccount> GetReplacerOf(const struct stat& folder, const struct stat* entry);

    /** GetAccountOf the home folder: the account whose rights everything below the home carries. */
    static MAccount GetHomeAccount();

    /**
     * The folder for the program's fixed temporary files (its lock file, the folder of a
     * self-update, copies of scripts): "TMPDIR" when it holds an absolute path, else "/tmp".
     * Never mapped. A TMPDIR of its own per user makes such files private to that user.
     */
    static MStringT<60> GetTemporaryFolder();

    /**
     * Maps a normalised absolute path to the native path. A path in one of the macOS locations
     * gets the root in front of it, with its "." and ".." steps resolved first; a path whose ".."
     * steps climb out of the location it starts in throws MException (the message names the path),
     * since it would otherwise reach beyond the root. Paths already below the root, below the home
     * folder, or outside the locations come back unchanged, so mapping a mapped path again changes
     * nothing. A relative path is returned unchanged.
     */
    static MStringT<60> MapPath(const MStringT<60>& path);

    /**
     * The native path as UTF-8 bytes for a POSIX call: the path is normalised
     * (MPathFormat<0>::GetCorrectPath: relative paths, '~' and '\\' are accepted) and mapped;
     * U+10FE01..U+10FEFF give the one byte each carries. Every file-system call of the library
     * passes its path through here; it throws what MapPath and ToNative throw.
     */
    static std::string GetNativePath(const MStringT<60>& path);

    /**
     * The UTF-8 bytes of a path as it stands (neither normalised nor mapped), U+10FE01..U+10FEFF
     * giving the one byte each carries: the inverse of FromNative, so that FromNative gives the
     * path back from its bytes and every byte string without a zero byte is ToNative of its
     * FromNative. A text that FromNative never makes would spell another path, or one that
     * another text names, and throws MException naming the path: U+0000, an unpaired surrogate,
     * '\\', U+FEFF, U+FFFE, U+FFFF and a control character but tab, line feed and carriage return
     * as they stand, a character that carries an ASCII byte other than '\\' and those control
     * characters, and carried bytes that spell a character alone or with their neighbours (the
     * bytes of a well-formed sequence other than those FromNative carries). Every check that
     * guards a system call is made on these bytes.
     */
    static std::string ToNative(const MStringT<60>& path);

    /**
     * The absolute path without empty and "." components, each ".." taking away the component
     * before it ("/" stays "/"), from the text alone: no link on the way is asked after. A
     * relative path is returned unchanged.
     */
    static MStringT<60> ResolveSteps(const MStringT<60>& path);

    /**
     * The text of native bytes, such that GetNativePath (and every UTF-8 encoding that writes
     * U+10FE01..U+10FEFF as one byte) gives back exactly these bytes, whatever they are. Each
     * well-formed UTF-8 sequence is its character; a byte that begins none (a stray or invalid
     * byte, a cut sequence, an overlong form, an encoded surrogate, a value beyond U+10FFFF), the
     * bytes of a sequence that spells U+10FE01..U+10FEFF itself or U+FEFF (which the UTF-8 decoder
     * drops, so a stored path would lose it), '\\' (which the path grammar would take for a
     * separator), a control character but tab, line feed and carriage return, U+FFFE and U+FFFF
     * (which no XML document holds, so no settings file could keep the path) each become
     * U+10FE00 + the byte. The one decoder of native text; throws MException only for a text
     * beyond the string's length.
     */
    static MStringT<60> FromNative(const char* nativeText);

private:
    /** Reach; with `accountOnly`, the walk ends where the account is decided, without a handle. */
    static MReachedFolder Walk(const MStringT<60>& folder, bool make, const std::string& checkedBelow, bool accountOnly);
};
