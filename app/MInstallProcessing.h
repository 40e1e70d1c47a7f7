#pragma once

// The install-script interpreter: carries out a package's install XML, writing its files into
// their target folders or removing them again. Packages are downloaded data, so every path the
// script names is checked to stay inside the allowed install roots, nothing it writes or deletes
// follows a symbolic link, and no script text ever reaches a shell.

#include "app/MPermissionRepair.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"
#include "mwindows/presets/MPresetManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class MLargeResourceLibrary;
class MXmlItem;
namespace MInstallFiles
{
struct MPlace;
struct MKeptLeftover;
enum class MLeftovers;
class MSession;
} // namespace MInstallFiles

/** The interpreter's state owned by the controller. Not copyable. Download thread only. */
class MInstallProcessing
{
public:
    /**
     * Asks the user on behalf of the interpreter: the message (markup when `markup` is set), up
     * to three button captions, the default answer, whether the message is a details text, and a
     * title. Returns the answer (the button's number 1 … 3).
     */
    using DialogFunctionType = std::function<int(const MStringT<60>& message, char markup, const MStringT<60>& button1,
                                                 const MStringT<60>& button2, const MStringT<60>& button3, int defaultAnswer,
                                                 char details, const MStringT<60>& title)>;

    /** What one target of a package is processed with; rebuilt by every Process. */
    struct ProcessingParams
    {
        bool Uninstall = false;
        bool IgnoreSubDirs = false;
        bool DetectItems = false;
        bool MergePresets = true;
        MStringList SourceExtensions;
        MStringList TargetExtensions;
        MStringT<60> DetectItemsPostfix;
        bool DetectItemsNoMBPostfix = false;
    };

    MInstallProcessing();
    ~MInstallProcessing();
    MInstallProcessing(const MInstallProcessing&) = delete;
    MInstallProcessing& operator=(const MInstallProcessing&) = delete;

    /**
     * Installs (or with `uninstall` removes) the package whose adapted install XML is `root`;
     * `library` supplies the file contents (unopened for a removal). `progress` may be null.
     * Throws MException: a missing required attribute, a name or folder outside the install
     * roots, a file that cannot be written, a program of "execute" that fails. What was finished
     * before stays; no file is ever left half written. When an installation returns, what it
     * wrote is on the disk: the file systems written to are synced once at its end (not file by
     * file), so a caller may record the package as installed.
     */
    void Process(MXmlItem& root, MLargeResourceLibrary& library, MProgressWindowOrBar* progress, bool honourAllowall, bool uninstall);

    /** Processes the "file" and "dir" children of `element` in `folder` (recursive worker). */
    void ProcessObjects(MStringT<60> folder, MXmlItem& element, bool rewritable, ProcessingParams& params);

    /**
     * Deletes what an installation of the package `root` that never ended (a killed run) left
     * beside the objects its install XML names: the temporaries of its writes and unpackings
     * whose writer is gone (MInstallFiles::MSession::DeleteLeftovers; also those of a preset
     * file's merge or fix-up), and beside a preset file it merges a lock file nobody holds
     * (MPresetFile::RemoveUnheldLock). `root` is the
     * package's install record as the installation wrote it, with the targets it used; every
     * object is looked at, whatever its operation or flags, and one whose name or place the
     * interpreter refuses is passed over (the installation ended there before writing). Links
     * are removed, never followed. What cannot be deleted is named (NameKeptLeftover); returns
     * the sentences of what stays and fails the run (see UnfinishedPackage), empty when nothing
     * of that stays. Never throws MException.
     */
    MStringList RemoveLeftovers(MXmlItem& root);

    /**
     * The files and bundles of the record `root` that stand where it places them (native paths
     * as the record gives them, a bundle without what it holds): what a removal that stopped
     * left of the package. An object the interpreter refuses, or whose target it refuses, is
     * passed over. Never throws MException.
     */
    MStringList ListWhatStands(MXmlItem& root);

    /**
     * The one rule for what a sweep beside the files finds and cannot remove: it is named once
     * in the life of this object (a run), on standard error and in the log, whenever it is met;
     * it fails the run only when it is the account's own and left by the unfinished installation
     * of UnfinishedPackage, which the run is to finish or remove ("Error: What an unfinished
     * installation of <package> left cannot be deleted: <reason>", counted in
     * OwnLeftoversKept). Anything else is a warning: another account's leftover, or the
     * account's own beside the files of a package whose installation had ended. True when it
     * fails the run.
     */
    bool NameKeptLeftover(const MInstallFiles::MKeptLeftover& kept);

    /**
     * The package being installed, removed or swept when its installation was unfinished as the
     * run began (its mark was there): what of the account's own is left beside its files and
     * stays fails the run. Empty: nothing left beside the files fails it. Set by the controller
     * around each package.
     */
    MStringT<60> UnfinishedPackage;
    /** The entries of UnfinishedPackage's leftovers NameKeptLeftover has met since the controller set it to 0. */
    int32_t OwnLeftoversKept = 0;

    /**
     * The folders below which the interpreter may write, delete or run (native absolute paths
     * without a trailing '/'): KESTOWE_ROOT (when set) and HOME. A target outside them is refused.
     */
    static std::vector<std::string> GetInstallRoots();

    /** The plugin formats installed or removed, in this order: VST, VST3, AAX, AU. */
    bool FormatVST = true;
    bool FormatVST3 = true;
    bool FormatAAX = true;
    bool FormatAU = true;

    /** Files the interpreter could not delete (reported and emptied when a run ends). */
    MStringList FailedDeletes;
    /** Files and folders whose deletion failed in the current package. */
    int32_t FailedDeletionCount = 0;
    /**
     * What the current package's installation left undone and said on standard error: preset
     * merges given up, folders it could not make or replace, bundles whose time it could not set
     * (a silent run then ends with exit code 1).
     */
    int32_t UndoneObjects = 0;
    /** Item names for detection mode, set before each package. */
    MStringList EnabledItems;
    /** The overall progress at which the current package begins. */
    float ProgressStart = 0;

    int64_t TotalBytes = 0;
    int64_t DoneBytes = 0;
    int64_t CurrentFileSize = 0;
    int64_t CurrentFileDone = 0;
    int32_t TotalFiles = 0;
    int32_t DoneFiles = 0;

    /** The interpreter's questions go here; null asks nobody (the default answer is taken). */
    DialogFunctionType DialogFunction = nullptr;

    /** How a preset merge asks about an unreadable user presets file (null: the answer No). */
    MPresetInstallQuestion PresetQuestion;

    /** The group that owns zipped folders unpacked by a silent run as root. */
    MStringT<60> AdminGroup{MPermissionRepair::RepairGroup};

    /**
     * The folders (themselves) and trees (with all they hold) to which the permission repair at
     * the end of a process that is root gives AdminGroup, as native paths: such a process makes
     * its files and folders there with that group from the start, and the repair finds them as
     * it leaves them. Empty: everything is made with the process's group.
     */
    std::vector<std::string> RepairedFolders;
    std::vector<std::string> RepairedTrees;

    /**
     * Whether a removal also deletes what an installation that never ended left beside each file
     * (as RemoveLeftovers does): the controller turns it off while no installation is marked
     * unfinished, since every run removes what killed ones left before it starts and only an
     * installation writes such temporaries; the removal then examines no name beside a file.
     * Installations always look.
     */
    bool RemovalFindsLeftovers = true;

    /**
     * The package's own install data for a removal (its package file as the catalogue's MD5 list
     * verifies it, adapted as the record is), which the removal is checked against: once the
     * record's objects are removed, every file of the package that a removal of these data would
     * take and that is still there fails the removal (FailedDeletes, "Error: … stays"), whatever
     * the record said. Its files' content also makes what stands at their places the package's
     * where another account may rename entries and the record kept no identity for it (see
     * ReadIdentities). Null: not at hand, and the record alone is followed. Set by the controller
     * around a removal, and around an installation over a version whose record kept no
     * identities to the data of that version, whose files' content then counts as well; not owned.
     */
    MLargeResourceLibrary* PackageData = nullptr;

    /**
     * Whether the record a removal follows may be changed by another account than the run's (a
     * run as root with a user's home): outside that home, where its deletions would carry rights
     * he lacks, it deletes only the places of PackageData (their targets, files, folders and
     * bundles, and inside a bundle only those go with the run's own rights); whatever else it
     * names there is left and named once, and without PackageData all it names there is left,
     * named and counted as not removed. Set by the controller around a removal.
     */
    bool RecordIsForeign = false;

    /**
     * The install data of the earlier versions whose files the record still names (what only
     * they installed, and the update did not delete), loaded as PackageData is: a removal limited
     * by RecordIsForeign takes their places too. EarlierDataMissing: the data of one of those
     * versions are not at hand, so that what the record names and no data place is named and
     * counted as not removed, as without PackageData. Set by the controller around a removal; not owned.
     */
    std::vector<MXmlItem*> EarlierPackageData;
    bool EarlierDataMissing = false;

    /**
     * The identities of the entries that the package's installations made at the names of folders
     * another account may rename entries in (MInstallFiles::MSession::Keep), as its record holds
     * them: ReadIdentities takes those of `record` (none when it has none, as older records)
     * for the next Process, which deletes, replaces and enters there only what they name as they
     * name it, or where they name nothing a file holding the bytes the package's own data give
     * for its place (a removal's PackageData, an installation's package), keeps what it makes
     * and forgets what it deletes; WriteIdentities puts those kept
     * into `record`, in place of what it held, and answers whether they changed since
     * ReadIdentities. A removal limited by RecordIsForeign takes from its
     * record only those of the places the package's own data place there. ReadIdentities answers
     * whether the record held any.
     */
    bool ReadIdentities(MXmlItem& record);
    bool WriteIdentities(MXmlItem& record) const;

    /** Pause between the attempts to create a folder, in milliseconds. */
    int RetryDelay = 100;
    /** Pause between the opening attempts of a silent run, in milliseconds. */
    int SilentRetryDelay = 500;
    /** How often a silent run tries to write a file before its installation fails. */
    static constexpr int SilentAttempts = 20;
    /** Waits between two attempts (the thread sleeps; tests count the pauses instead). */
    std::function<void(int milliseconds)> Pause;

    /**
     * Called before a Process of this object first creates or writes something in a folder
     * (native path), with the extent of the change (an installation that finds every file in
     * place, or a removal, which only deletes, calls it never). Must not throw.
     */
    std::function<void(const std::string& folder, MChangeExtent extent)> BeforeChange;

    /**
     * Whether `name` is one an object of an install script may have: a relative path that stays
     * inside its folder, without empty or "." steps, and no step that names an archive's folder
     * alone ("^", "^.", "^..").
     */
    static bool IsSafeObjectName(const MStringT<60>& name);

private:
    void SizeObjects(MXmlItem& root, bool uninstall, int64_t& size, int32_t& count);
    /** A target of a package: its folder, and the "copy" it comes from (null: the root's own). */
    struct MTarget
    {
        MStringT<60> Folder;
        MXmlItem* Copy;
    };
    /** The targets a Process of `root` walks, in its order: the root's own when enabled, then each enabled copy for this platform. */
    static std::vector<MTarget> GetTargets(MXmlItem& root);
    /** Sets the parts of `params` that a target's walk takes from its root or copy. */
    static void SetTargetParams(ProcessingParams& params, MXmlItem& root, const MTarget& target, bool uninstall);
    /** The params of a package's walk that its root gives (the detection). */
    ProcessingParams GetPackageParams(MXmlItem& root, bool honourAllowall) const;
    /**
     * Whether the once-only component `root` is recorded as installed (its walk is then
     * skipped); `key`, `path` and `record` get what recording it needs. False for any other.
     */
    static bool IsRecordedOnce(MXmlItem& root, MStringT<60>& key, MStringT<60>& path, MXmlItem& record);
    /**
     * Makes the session take for the package's what holds the bytes that `data`, the definition of
     * `library`, give for its place (see ReadIdentities), besides those taken before, until
     * Process ends.
     */
    void TrustPackageContent(MXmlItem& data, MLargeResourceLibrary& library, bool honourAllowall);
    /** A file the package's data place somewhere (see TrustPackageContent): its element, its library and its size. */
    struct MContentFile
    {
        MXmlItem* Item;
        MLargeResourceLibrary* Library;
        int64_t Size;
    };
    /** The files TrustPackageContent took at the place; listed when first asked. */
    std::vector<const MContentFile*> FindPackageFiles(const MInstallFiles::MPlace& place);
    /** Whether the file open as `file` holds the bytes of `content` (of its size). Never throws. */
    static bool HoldsContentOf(const MContentFile& content, int file);
    /** What TrustPackageContent took: each definition with its library, and whether the detection honours "allowall". */
    std::vector<std::pair<MXmlItem*, MLargeResourceLibrary*>> ContentSources;
    bool ContentHonoursAllowall = false;
    /** The files of ContentSources by their native paths (PlaceKey), once listed. */
    std::unordered_multimap<std::string, MContentFile> ContentFiles;
    bool ContentListed = false;
    /** Fills RemovalPlaces from PackageData (see RecordIsForeign). */
    void LimitRemoval(bool honourAllowall);
    /**
     * Whether a removal may delete at the place (`destination`) by RecordIsForeign's rule: true
     * without a limit, below the home and for a place of PackageData. Otherwise false, and what
     * stands there is named once (and without PackageData counted as not removed).
     */
    bool MayRemove(const MInstallFiles::MPlace& place, const MStringT<60>& destination);
    /** Whether the removal under way is limited at the native `path` (RecordIsForeign: outside the home). */
    bool LimitsAt(const std::string& path) const;
    /** After a removal: fails it for every file of PackageData that such a removal takes and that is still there. */
    void FindWhatStays(bool honourAllowall);
    void ProcessPackage(MXmlItem& root, bool honourAllowall, bool uninstall);
    void ProcessTarget(const MStringT<60>& target, MXmlItem& root, ProcessingParams& params);
    void InstallFile(MXmlItem& file, const MInstallFiles::MPlace& place, const MStringT<60>& destination, const MStringT<60>& folder,
                     const MStringT<60>& name, bool rewritable, ProcessingParams& params);
    /** A plain file of a removal whose deletion waits to be done with others (MRemovals). */
    struct MRemoval;
    /** The plain files of a folder's removal on their way (see ProcessObjects). */
    struct MRemovals;
    /** The most files of a folder whose deletions are started together. */
    static constexpr size_t MaximalWaitingRemovals = 128;
    /** ProcessObjects' walk of the children, with the folder's removals on their way. */
    void ProcessObjects(const MStringT<60>& folder, MXmlItem& element, bool rewritable, ProcessingParams& params, MRemovals& removals);
    /**
     * Removes a file object. With `together` (only for a file that TouchesOnlyItself), its
     * deletion is added there instead, to be done with others.
     */
    void RemoveFile(const MInstallFiles::MPlace& place, const MStringT<60>& destination, const MStringT<60>& folder, const MStringT<60>& name,
                    bool disabled, bool rewritable, bool uninstall, std::vector<MRemoval>* together = nullptr);
    /**
     * Whether RemoveFile of such a file in a removal changes nothing on the disk but the file's
     * own deletion (no leftovers looked for, no zipped folder, no presets file), so that it may
     * wait to be done with others.
     */
    bool TouchesOnlyItself(const MStringT<60>& name, bool disabled, bool rewritable, bool uninstall) const;
    /**
     * Finishes the deletions under way (MSession::FinishDeletions) and writes the lines of each
     * file, its held ones and then its deletion's; starts those of the waiting files.
     */
    void StartRemovals(MRemovals& removals);
    /** StartRemovals, then finishes those too: every file of `removals` is done and logged. */
    void FinishRemovals(MRemovals& removals);
    /**
     * Logs and counts the deletion of the file at `destination` that `deletion` does (its answer:
     * something was there); one not there that was `expected` is what an unchecked removal cannot
     * confirm (RecordedMissing). True when nothing is there any more.
     */
    bool ConcludeRemoval(const MStringT<60>& destination, const std::function<bool()>& deletion, bool expected = true);
    /** Counts the failed deletion of `destination` and names it with the system's reason (`error`). */
    void NameFailedDeletion(const MStringT<60>& destination, MException& error, const char* kind = "file");
    /**
     * Keeps that what is at `place` went (or was not there) for the check after the removal
     * (FindWhatStays), which then asks the disk nothing of it or of what it held.
     */
    void NoteGone(const MInstallFiles::MPlace& place);
    void RemoveDirectory(const MStringT<60>& destination);
    /**
     * Deletes (and logs) what an unfinished installation left beside the place, of that kind;
     * names what stays (NameKeptLeftover) and returns the sentences of what fails the run.
     */
    MStringList DeleteLeftoversOf(const MInstallFiles::MPlace& place, const MStringT<60>& path, MInstallFiles::MLeftovers kind);
    /**
     * As DeleteLeftoversOf, with `remove` deleting what was left of `path`, adding to its list
     * what stays, and answering whether anything went; what it throws stays as the account's own.
     */
    MStringList DeleteLeftoversWith(const MStringT<60>& path, const std::function<bool(std::vector<MInstallFiles::MKeptLeftover>& kept)>& remove);
    /** RemoveLeftovers' walk of the objects of `element` in `folder`; its errors go to `failed`. */
    void RemoveLeftoversIn(const MStringT<60>& folder, MXmlItem& element, ProcessingParams& params, MStringList& failed);
    /**
     * The name the object `child` of `element` has in its target folder `folder` (a missing name
     * taken from the element's path, the extension mapped); throws for one the interpreter refuses.
     */
    static MStringT<60> GetObjectName(MXmlItem& child, MXmlItem& element, const MStringT<60>& folder, const ProcessingParams& params);
    /**
     * Creates the folder of the "dir" object `element` (an existing bundle replaced: DeleteBundle),
     * given up after some attempts.
     */
    void CreateDirectory(const MStringT<60>& destination, const std::vector<std::string>& roots, MXmlItem& element, const ProcessingParams& params);
    /**
     * Deletes the bundle at `place` (`destination`) of the "dir" object `element`: what its objects
     * name inside it as what the installation wrote (MSession::DeleteTree).
     */
    void DeleteBundle(const MInstallFiles::MPlace& place, const MStringT<60>& destination, MXmlItem& element, const ProcessingParams& params);
    /** A "file" or "dir" object of the installation data as the interpreter places it (VisitPlaced). */
    struct MPlacedObject
    {
        MXmlItem& Object;
        bool IsFile;
        /** The folder it lies in, its name there and its path. */
        const MStringT<60>& Folder;
        const MStringT<60>& Name;
        const MStringT<60>& Destination;
        const MInstallFiles::MPlace& Place;
    };
    using MPlacedVisit = std::function<void(const MPlacedObject& placed)>;
    /**
     * Calls `visit` with each "file" and "dir" object below `element` in `folder`, placed as the
     * interpreter places them: a folder that IgnoreSubDirs flattens (a name without ".") lends its
     * objects to `folder` and is not visited itself, a bundle keeps its tree. An object the
     * interpreter refuses is passed over; at most MaximalDepth levels deep.
     */
    void VisitPlaced(const MStringT<60>& folder, MXmlItem& element, ProcessingParams& params, const MPlacedVisit& visit);
    /** The fix-ups of two products' preset files that an installed file name triggers. */
    void FixProductPresets(const MStringT<60>& destination);
    void Execute(MXmlItem& element, const MStringT<60>& folder);
    bool IsEnabled(const MStringT<60>& destination, const ProcessingParams& params) const;
    int Ask(const MStringT<60>& message, const MStringT<60>& button1, const MStringT<60>& button2, const MStringT<60>& button3, int defaultAnswer);
    void ShowProgress(const MStringT<60>& text);
    char* GetCopyBuffer();

    MLargeResourceLibrary* Library = nullptr;
    MProgressWindowOrBar* Progress = nullptr;
    /** The buffer every file copy goes through (1 MiB), made on first use. */
    std::unique_ptr<char[]> CopyBuffer;
    /** The install roots of the package being processed. */
    std::vector<std::string> Roots;
    /** The file operations, with their open folders and the file systems to sync. */
    std::unique_ptr<MInstallFiles::MSession> Files;
    /** The entries NameKeptLeftover has named (their paths). */
    std::unordered_set<std::string> NamedLeftovers;
    /** Whether the removal under way is limited (RecordIsForeign), and to what: native paths. */
    bool RemovalLimited = false;
    std::unordered_set<std::string> RemovalPlaces;
    /** The home's native path with a '/' behind it, below which a limited removal follows its record. */
    std::string RemovalHome;
    /** The places a checked removal took or found absent (PlaceKey), and the entries left in trees it deleted (LeftInTree). */
    std::unordered_set<std::string> Gone;
    size_t LeftInTrees = 0;
    /**
     * Whether the removal under way follows its record unchecked (PackageData null), and what
     * it found that it cannot confirm: the entries the record names that are not there, and the
     * folders of the package that stayed (paths as the record gives them).
     */
    bool RemovalUnchecked = false;
    MStringList RecordedMissing;
    std::unordered_set<std::string> FoldersKept;
    /** The native names the record gives in each of its folders (by the folder's path), for such a removal. */
    std::unordered_map<std::string, std::unordered_set<std::string>> RecordedNames;
    /**
     * After an unchecked removal: each entry its record names that was not there is logged, and
     * where a folder of the package stays around it holding an entry the record does not name
     * (which may be that entry under another name), both are named and the folder fails the
     * removal.
     */
    void NameWhatIsUnconfirmed();
};
