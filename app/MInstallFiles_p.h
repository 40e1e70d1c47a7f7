#pragma once

// The file operations of the install-script interpreter. Every path is first placed below one of
// the install roots; folders are then opened component by component from the root without
// following a symbolic link, and every write, delete and run goes through such a folder handle,
// so a link planted inside a target can never redirect the interpreter out of it.

#include "app/MPermissionRepair.h"
#include "kernel/MAccount.h"
#include "kernel/MException.h"
#include "kernel/MString.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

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
 * `roots`, comparing the native bytes (MFileSystemRoot::ToNative) with the roots'. Throws "The
 * folder {0} lies outside the install folders." for anything else, also for a path with a "." or
 * ".." component, and what ToNative throws for a text that no native path spells.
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

/**
 * The bytes of a file to write: `Read` fills a buffer (up to its capacity) until it gives 0. When
 * the bytes lie as they are in an open file (`Descriptor` not -1, `Length` bytes from `Offset`),
 * the system copies them from there without passing them through this process, and `Read` is
 * used only where the system cannot copy between the two files.
 */
struct MSource
{
    std::function<int64_t(char*, int64_t)> Read;
    int Descriptor = -1;
    int64_t Offset = 0;
    int64_t Length = 0;
};

/**
 * Whether a failed file operation may pass when it is tried again a moment later: its system error
 * (MSystemFailure) is one of a resource or a holder of the moment (a busy file, a full disk or
 * quota, too many open files, an interrupted, timed-out or failing transfer). What stands in the
 * way for good (a folder at a file's name, a file where a folder belongs, a link, a read-only file
 * system, a name too long, a permission) and a failure without a system error do not pass.
 */
bool MayPass(const MException& error) noexcept;

/** Which of the temporaries beside a place MSession::DeleteLeftovers takes. */
enum class MLeftovers
{
    /**
     * Those of writes (MFile::WriteInOneStep), as every sweep takes them (MFile::RemoveStaleTemporary):
     * a regular file or a link of the writer's form whose writer is gone. A folder at such a name
     * is the user's.
     */
    Written,
    /** The folders an unpacking of the place was filling (ExtractZip), with everything in them. */
    Unpacked,
};

/**
 * What an entry the session made is, as the system gives it (links not followed): its device and
 * inode, and of a file its size and modification time (nanoseconds). A folder is told by its
 * device and inode alone, since what it holds changes its size and time.
 */
struct MIdentity
{
    uint64_t Device = 0;
    uint64_t Inode = 0;
    /** -1 for a folder. */
    int64_t Size = -1;
    int64_t Time = 0;

    static MIdentity Of(const struct stat& status);
    bool operator==(const MIdentity& other) const = default;
};

/**
 * The identities of the entries a session made at names of folders that another account may
 * rename entries in (see MSession::Keep), by the entry's native path.
 */
using MIdentities = std::unordered_map<std::string, MIdentity>;

/** The entries an installation wrote below a tree's top, each by its components below the top (native names). */
using MWrittenEntries = std::set<std::vector<std::string>>;

/** What MSession::DeleteLeftovers found and could not delete: it stays. */
struct MKeptLeftover
{
    /** The entry's path (a folder that cannot be listed: the folder's). */
    MStringT<60> Path;
    /** A sentence naming it and the system's reason: "Cannot delete {0}. (…)". */
    MStringT<60> Reason;
    /** Whether it is the account's own (its owner is the account the session acts for there): what his own killed run left. */
    bool Own = false;
};

/** An owned file descriptor. */
class MHandle
{
public:
    explicit MHandle(int fd = -1) noexcept : Fd(fd) {}
    ~MHandle();
    MHandle(MHandle&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
    MHandle& operator=(MHandle&& other) noexcept
    {
        std::swap(Fd, other.Fd);
        return *this;
    }
    MHandle(const MHandle&) = delete;
    MHandle& operator=(const MHandle&) = delete;
    int Get() const noexcept { return Fd; }
    /** Gives the descriptor up without closing it. */
    int Release() noexcept
    {
        const int fd = Fd;
        Fd = -1;
        return fd;
    }

private:
    int Fd;
};

/**
 * The file operations of one package's installation or removal. Folders stay open between
 * operations (a package writes many files into few folders), until an operation that may move or
 * remove folders; nothing written is forced to the disk file by file: Commit does it once for
 * every file system written to. Not copyable; one thread.
 */
class MSession
{
public:
    MSession() = default;
    MSession(const MSession&) = delete;
    MSession& operator=(const MSession&) = delete;

    /**
     * Makes every place whose Root is `root` start at the open folder `folder` (a place reached
     * already, its handle duplicated), whose tree is made and changed with the rights of
     * `account`: nothing on its way is opened or looked at again by its path. Call before the
     * first operation.
     */
    void Anchor(std::string root, int folder, const MAccount& account);

    /**
     * Gives the identities that an earlier installation kept (GetKept). A thread acting for root
     * meets, at the names of a folder whose entries another account may rename (its owner is not
     * root, or it is root's, not sticky, and its group or others may write it; see
     * MFileSystemRoot::GetReplacerOf), what that account may have put there: another vendor's
     * folder of root's moved to the package's name, say. There the session deletes and replaces (a
     * file written over, a folder unpacked over) only an entry whose identity is kept and matches,
     * or, where none is kept (a record older than the identities), a file that holds the package's
     * own content (PackageContent), and of a folder of that kind only those files, the folder
     * itself only once it is empty then (see DeleteTree); it enters an existing folder only when
     * none is kept for it or the kept one matches, and checks what one entered with none kept
     * holds as what stands at such a name. Whatever else stands there stays: NotOwn hears of it,
     * a deletion does nothing there, and a write, an unpacking or an opening through it throws. Each entry the session makes at such a name is
     * kept, each it deletes forgotten. Call before the first operation.
     */
    void Keep(MIdentities identities)
    {
        Identities = std::move(identities);
        IdentitiesChanged = false;
    }

    /** The identities kept: those given to Keep, with what the session made since and without what it deleted. */
    const MIdentities& GetKept() const { return Identities; }
    /** Whether GetKept changed since Keep. */
    bool HasKeptChanged() const { return IdentitiesChanged; }

    /**
     * Whether an entry for which no identity is kept counts as the installation's own (see Keep),
     * and is kept as it is once entered: while the session completes or removes an installation
     * that a killed run left unfinished, which made it but could not record it.
     */
    bool AdoptsUnknown = false;

    /**
     * The package's own content, which makes an entry the installation's own where no identity is
     * kept for it (see Keep): Places answers whether the package's data place a file of `size`
     * bytes at the place, and Holds whether the regular file open as `file`, of that size, holds
     * the bytes of one such; no more than that size is read. Each is called only for a file at a
     * name that another account may put entries at, with the caller's account, and must not
     * throw. Empty: no content counts.
     */
    struct MPackageContent
    {
        std::function<bool(const MPlace& place, int64_t size)> Places;
        std::function<bool(const MPlace& place, int file, int64_t size)> Holds;
    };
    MPackageContent PackageContent;

    /**
     * Hears of an entry (its path) that the session leaves in place since it is not what the
     * installation made at its name (see Keep), each time it is met. Empty: nobody is told. It must
     * not throw.
     */
    std::function<void(const MStringT<60>& path)> NotOwn;

    /** What lies at the place; a folder on the way that cannot be opened counts as missing. */
    MKind GetKind(const MPlace& place, int64_t* size = nullptr, int64_t* modification = nullptr);

    /** Adds the names in the folder at the place to `names`; false when it cannot be opened or read. */
    bool ListFolder(const MPlace& place, std::vector<std::string>& names);

    /** Creates the folder and its missing parents (0755); throws when a component is not a real folder. */
    void CreateFolder(const MPlace& place);

    /**
     * Writes a file in one step (MFile::WriteInOneStep), after what killed writes of it left
     * (DeleteLeftovers): a temporary file beside the destination receives the bytes of
     * `source` (through `buffer` when they are read), its mode (0755 when the content starts with
     * an ELF header or "#!", else 0644) and modification time (Unix seconds), and is renamed over
     * the destination; `written` hears of every piece. A failure removes the temporary file; the
     * old file stays. The new file reaches the disk with the next Commit. What stands at the name
     * and is not the installation's own (see Keep) is not written over: "The file {0} is not what
     * the installation made there; it is left in place." is thrown.
     */
    void WriteFile(const MPlace& place, const MSource& source, char* buffer, int64_t bufferSize, int64_t modification,
                   const std::function<void(int64_t)>& written);

    /** Refreshes the time stamps of an existing folder (a bundle) to now. */
    void Touch(const MPlace& place);

    /** Deletes a file or link; a folder throws "There is no file {0}", and what is not the installation's own (see Keep) as WriteFile. */
    void DeleteFile(const MPlace& place);

    /**
     * As DeleteFile, but false (nothing done) when nothing is at the place, a folder on the way
     * cannot be opened or what stands there is not the installation's own (see Keep): one system
     * call for the common case.
     */
    bool DeleteFileIfPresent(const MPlace& place);

    /** What a deletion of StartDeletions did at its place. */
    struct MDeletion
    {
        /** DeleteFileIfPresent's answer: something was there and went. */
        bool Present = false;
        /** What DeleteFileIfPresent would have thrown (null: nothing). */
        std::exception_ptr Failure;
    };

    /** Deletions that StartDeletions started. */
    class MDeletions;
    /** Ends deletions that were not finished: what still runs is waited for, and nothing is answered. */
    struct MDeletionsEnd
    {
        void operator()(MDeletions* deletions) const noexcept;
    };
    using MDeletionsPtr = std::unique_ptr<MDeletions, MDeletionsEnd>;

    /**
     * Starts DeleteFileIfPresent of every place: the system calls are shared out over the process's worker threads,
     * each taking place after place (a few places are deleted here at once), and the caller goes
     * on. The file system's freeing of a file's space is most of a removal's time, and
     * several threads share it. Every deletion carries the rights of the account the calling
     * thread acts for now (MAccount::GetActing), whichever thread does it. Until FinishDeletions
     * no other operation may concern these places (the session's own handles of their folders
     * may close meanwhile).
     */
    MDeletionsPtr StartDeletions(std::vector<MPlace> places);

    /**
     * Waits for the deletions (this thread takes those no worker took yet) and gives their
     * answers in the order of the places.
     */
    std::vector<MDeletion> FinishDeletions(MDeletions& deletions);

    /**
     * Deletes whatever is at the place, a folder with all its content; links are removed, never
     * followed. A thread acting for root deletes inside a folder of the tree whose entries another
     * account may replace (MFileSystemRoot::GetReplacerOf: its owner is not root, or its group or
     * others may write it and it is not sticky) only what that account could delete there
     * itself: that account may have moved anything it could there, root's private folders and
     * another account's among them, and it is not root's to delete at his asking. Below such a
     * folder each entry is deleted with that account's rights (MActingAs), but what `written`
     * lists (what the installation itself wrote there), which goes with the thread's own; what the system refuses so stays, goes to LeftInTree and fails nothing, and
     * so does the folder holding it. Any other failure throws "Cannot delete {0}.". At a name that
     * another account may put entries at, only the installation's own entry goes (see Keep), the
     * one looked at: another stays, and NotOwn hears of it. A folder there for which no identity
     * is kept loses only the files that hold the package's own content (PackageContent) and the
     * folders that are empty then; when anything stays, NotOwn hears of the folder once.
     */
    void DeleteTree(const MPlace& place, const MWrittenEntries* written = nullptr);

    /** Removes an empty folder; throws "Could not remove directory \"{0}\"." otherwise. */
    void DeleteEmptyFolder(const MPlace& place);

    /**
     * Deletes what a write or an unpacking of the place that never ended (a killed run) left
     * beside it: the temporaries of the place's name whose writer is gone, of the `kind` given
     * (also of other accounts' runs once they ended), links removed and never followed; a writer
     * still running keeps its own, and whatever else stands at such a name stays, as does what
     * another account may have put there that is not the installation's own (see Keep). True when
     * something went. What is there and cannot be deleted, and a folder that cannot be listed, is
     * added to `kept` and stays. Never throws.
     */
    bool DeleteLeftovers(const MPlace& place, MLeftovers kind, std::vector<MKeptLeftover>& kept);

    /**
     * Deletes the entry `name` beside the place, in the folder that holds it (opened as every
     * operation opens it, through no link), through `remove`, which is called with the folder's
     * descriptor and the name when something stands there and answers whether it deleted it.
     * True when something went. Throws when the entry cannot be examined, and passes on what
     * `remove` throws.
     */
    bool DeleteBeside(const MPlace& place, const std::string& name, const std::function<bool(int folder, const std::string& name)>& remove);

    /**
     * Unpacks the ZIP archive at `archive` into a new folder beside `folder` and swaps it in for
     * `folder` (the old content is then deleted). Entries with absolute names, "..", links,
     * devices or anything but files and folders refuse the whole archive before the swap:
     * "The archive {0} holds the invalid entry {1}.". Files get 0644 (0755 for programs), folders
     * 0755. With a non-empty `group` (a silent run as root) the unpacked tree is owned by root and
     * that group. What stands at the folder's name and is not the installation's own (see Keep) is
     * not unpacked over: "The folder {0} is not what the installation made there; it is left in
     * place." is thrown.
     */
    void ExtractZip(const MPlace& archive, const MPlace& folder, const MStringT<60>& group);

    /**
     * Runs the program at the place with `arguments` (argv[1…]) in its folder and waits for it;
     * as root it runs as the account the run is for (MPermissionRepair::FindRequestingUser: the
     * user PKEXEC_UID or SUDO_UID names, else the home's owner), or as nobody when that is root.
     * Returns the exit status; a program that is not a plain executable file, or cannot be
     * started, throws "Could not execute file \"{0}\".".
     */
    int Execute(const MPlace& place, const std::vector<std::string>& arguments);

    /**
     * Forces everything written since the last Commit onto the disk, once per file system
     * (syncfs). Throws "The installed files cannot be written to the disk ({0})." when the system
     * reports that data were lost.
     */
    void Commit();

    /**
     * Notes a file written at the place by other means (the preset merger): its file system is
     * synced by Commit.
     */
    void Changed(const MPlace& place);

    /**
     * Says that something in `folder` (a native path), with `extent` Tree anywhere below it, is
     * about to be created or written: BeforeChange hears of it, once per folder and extent. Every
     * operation of the session that creates or writes calls it before it does; a caller that
     * writes by other means calls it first too. A deletion, which changes no owner or mode of
     * what stays, does not, nor does a touch, which changes only times.
     */
    void Changing(const std::string& folder, MChangeExtent extent = MChangeExtent::Folder);

    /** Changing for the folder that holds the place. */
    void Changing(const MPlace& place);

    /**
     * Called before the session first changes something in a folder (see Changing); empty: nobody
     * is told. It must not throw.
     */
    std::function<void(const std::string& folder, MChangeExtent extent)> BeforeChange;

    /**
     * Hears of what the deletion of leftovers before a write or an unpacking (see WriteFile,
     * ExtractZip) finds and cannot delete; the write goes on. Empty: nobody is told. It must not throw.
     */
    std::function<void(const MKeptLeftover& kept)> LeftoverKept;

    /**
     * Hears of what a deletion of a tree (DeleteTree, and the old content an unpacking replaced)
     * leaves since the account that may write where it lies could not delete it; at most the
     * first 20 of a tree, then one sentence for the rest (its path the tree's). Empty: nobody is
     * told. It must not throw.
     */
    std::function<void(const MKeptLeftover& kept)> LeftInTree;

    /** Closes the folders kept open (call when something else may have moved or removed folders) and forgets their accounts. */
    void Forget() noexcept;

    /**
     * While it lives, an operation's ids stay with the thread when it ends, until an operation
     * needs another account's or the scope ends, which gives the caller's back: a run of many
     * operations in a few folders takes them once per folder, not per call. The callbacks run
     * with the caller's account as always; the caller's own file work between operations runs
     * in an MAsCaller. The session's thread makes it, and makes no MActingAs of its own around
     * the session's operations meanwhile. Not copyable.
     */
    class MKeep
    {
    public:
        explicit MKeep(MSession& session) : Session(session) { ++Session.Keeping; }
        ~MKeep();
        MKeep(const MKeep&) = delete;
        MKeep& operator=(const MKeep&) = delete;

    private:
        MSession& Session;
    };

    /** While it lives, the calling thread acts for the session's caller (see MKeep). */
    class MAsCaller
    {
    public:
        explicit MAsCaller(const MSession& session) : Acting(session.CallerAccount()) {}

    private:
        MActingAs Acting;
    };

    /**
     * The group the session gives the files and folders it makes at one of `folders` or at or
     * below one of `trees` (native paths), instead of the process's: a process that is root makes
     * them with the group its permission repair gives them afterwards. NoGroup (the default): the
     * process's everywhere.
     */
    void SetGroup(gid_t group, std::vector<std::string> folders, std::vector<std::string> trees);
    static constexpr gid_t NoGroup = static_cast<gid_t>(-1);

private:
    struct MFolder
    {
        MHandle Handle;
        uint64_t Device = 0;
        /** The folder's status when it was opened: who may rename its entries (see Keep). */
        struct stat Status{};
        /**
         * The temporaries in the folder whose writer is gone, by the name they stand for
         * (MFile::FindStaleTemporaries), once DeleteLeftovers looked; removed ones are taken out.
         */
        mutable std::unique_ptr<std::unordered_multimap<std::string, std::string>> Stale;
        /**
         * Whether what it holds may be another's whatever its mode: it was found, not made, at a
         * name that another account may put entries at (or in such a folder) without an identity
         * kept for it (see Keep).
         */
        bool Unvouched = false;
    };

    /**
     * The folder `depth` components below the place's root, opened without following links (with
     * `create` missing folders are made, 0755) from the nearest folder kept open on the way; a
     * component that is a link or not a folder throws, and so does one that is not the
     * installation's own (see Keep) at a name that another account may put entries at.
     */
    const MFolder& OpenFolder(const MPlace& place, size_t depth, bool create);
    const MFolder& OpenParent(const MPlace& place, bool create) { return OpenFolder(place, place.Parts.size() - 1, create); }
    /** The place's folder as OpenParent finds it without making one; null when one on the way cannot be opened. */
    const MFolder* FindParent(const MPlace& place);
    /** DeleteLeftovers before the place is written anew; what cannot be deleted goes to LeftoverKept. */
    void DeleteLeftoversBeforeWriting(const MPlace& place, MLeftovers kind);
    /**
     * Whether the thread, acting for root, may meet in the folder entries another account put
     * there (see Keep), or the folder is Unvouched.
     */
    static bool MayHoldOthers(const MFolder& folder);
    /** Whether the entry of status `entry` in the folder may be what another account put there (see MayHoldOthers). */
    static bool MayBeOthers(const MFolder& folder, const struct stat& entry);
    /**
     * Whether the entry of status `entry` at the place (in `folder`) may be deleted or replaced:
     * the folder's writers could not have put it there, or it is the installation's own (its
     * identity kept and matching; with none kept, adopted or holding the package's own content;
     * see Keep). Else NotOwn hears of it, and false.
     */
    bool IsOwn(const MFolder& folder, const MPlace& place, const struct stat& entry);
    /** IsOwn without telling NotOwn. */
    bool Owns(const MFolder& folder, const MPlace& place, const struct stat& entry);
    /**
     * Whether the regular file `name` of status `entry` in the open folder `folder`, at the place,
     * holds the package's own content (PackageContent), read through a handle opened there
     * without following a link and of the identity looked at.
     */
    bool HoldsPackageContent(int folder, const std::string& name, const MPlace& place, const struct stat& entry);
    /**
     * Whether the session keeps the identities of what it makes in `folder` (at the native `path`):
     * one that may hold others' entries, or one that a process that is root opens to a group at its
     * end (SetGroup's folders).
     */
    bool KeepsMadeIn(const MFolder& folder, const std::string& path) const;
    /** Keeps the identity of what the session just made at the place in `folder` (see KeepsMadeIn). */
    void KeepMade(const MFolder& folder, const MPlace& place);
    /** Tells NotOwn of the entry at the native `path`, with the caller's account. */
    void TellNotOwn(const MStringT<60>& path);
    /** Keeps the identity of the entry at the native path `key`; ForgetKept forgets it. */
    void KeepAs(std::string key, const MIdentity& identity);
    void ForgetKept(const std::string& key);
    /** See Keep. */
    MIdentities Identities;
    bool IdentitiesChanged = false;
    /** Notes a change made in the folder: its file system is synced by Commit. */
    void Changed(const MFolder& folder) { Changed(folder.Device, folder.Handle.Get()); }
    /** Changed for a folder on the file system `device`, open as `folder`. */
    void Changed(uint64_t device, int folder);
    /**
     * The open folder in which the place's file is deleted; null when nothing is there to
     * delete: a folder on the way cannot be opened, or the file is missing where others may write.
     */
    const MFolder* FolderToDeleteIn(const MPlace& place);
    /**
     * Whether the place's file is to be unlinked in its open folder `parent`, whose writers
     * (MayHoldOthers) are `others`: false when it is missing or not the session's own where
     * others may write.
     */
    bool MayUnlinkIn(const MFolder& parent, const MPlace& place, bool others);
    /** DeleteFileIfPresent's answer to the system's `error` (0: deleted) at unlinking the place. */
    static bool DeletionAnswer(const MPlace& place, int error);
    /** The native path of the folder `depth` components below the place's root. */
    static std::string FolderPath(const MPlace& place, size_t depth);
    /**
     * While it lives, the calling thread acts for the account whose rights the work in the
     * place's folder carries (AccountOf); what the session hands back meanwhile (BeforeChange,
     * LeftoverKept, LeftInTree) runs with the account of the session's caller. While an MKeep of
     * the session lives, the ids it took stay when it ends, until an operation needs others.
     */
    class MActing
    {
    public:
        MActing(MSession& session, const MPlace& place);
        ~MActing();
        MActing(const MActing&) = delete;
        MActing& operator=(const MActing&) = delete;

    private:
        MSession& Session;
        std::optional<MActingAs> Acting;
    };
    /**
     * The account that controls the folder holding the place (MFileSystemRoot::GetAccountOf:
     * for a run as root, the home's owner below a home wherever it lies, root in the machine's
     * folders, the account that could replace a folder on the way below that folder), asked once
     * per folder until Forget.
     */
    const MAccount& AccountOf(const MPlace& place);
    /**
     * AccountOf for the folder of the native path `folder` below the place root `root`: the account
     * its entries are opened and made with. The session reaches them from the root through
     * handles and checks what stands at the names of folders others may write (see Keep), so such
     * a folder of root's below the root gives its writers nothing below it.
     */
    const MAccount& AccountOfFolder(std::string folder, const std::string& root);
    /** The account the session's caller acts for: what the callbacks and the caller's own work carry. */
    MAccount CallerAccount() const;
    /** The accounts of the folders the session worked in, by the folder's native path. */
    std::unordered_map<std::string, MAccount> Accounts;
    /** The account of the caller of the outermost operation under way (see MActing), and how many are. */
    MAccount Caller;
    int Acting = 0;
    /** How many MKeep scopes live; the ids the session holds for them, for which account, and the caller's before. */
    int Keeping = 0;
    std::optional<MActingAs> Kept;
    MAccount KeptAccount;
    MAccount KeptCaller;
    /** Closes the folder at the place and those below it, kept open. */
    void Forget(const MPlace& place) noexcept;
    /** The key of the folder `depth` components below the place's root in Folders. */
    static std::string FolderKey(const MPlace& place, size_t depth);

    /** Open folders by their native path. */
    std::unordered_map<std::string, MFolder> Folders;
    /** See Anchor: the root, its folder and the account of its tree (null: none). */
    struct MAnchor
    {
        std::string Root;
        MHandle Handle;
        uint64_t Device = 0;
        struct stat Status{};
        MAccount Account;
    };
    std::unique_ptr<MAnchor> Anchored;
    /** A folder of every file system changed since the last Commit, by device number. */
    std::map<uint64_t, MHandle> Written;
    /** The folders BeforeChange heard of, each after its extent's letter. */
    std::unordered_set<std::string> Announced;
    /** See SetGroup. */
    gid_t Group = NoGroup;
    std::vector<std::string> GroupFolders;
    std::vector<std::string> GroupTrees;

    /**
     * While it lives, what the thread makes has the session's group, if the entry that the
     * place's first `depth` components name is to have it (see SetGroup).
     */
    class MMaking
    {
    public:
        MMaking(const MSession& session, const MPlace& place, size_t depth);
        ~MMaking();
        MMaking(const MMaking&) = delete;
        MMaking& operator=(const MMaking&) = delete;

    private:
        gid_t Previous = NoGroup;
    };
};
} // namespace MInstallFiles
