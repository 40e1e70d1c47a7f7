#include "app/MStowbayPermissions.h"

#include "app/MInstallFiles_p.h"
#include "app/MStowbayEngine.h"
#include "app/MStowbayGlobals.h"
#include "kernel/MAccount.h"
#include "kernel/MDigestStream.h"
#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MVariant.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/core/MContent.h"
#include "mwindows/styles/MWindows.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

MPrivilegedRunnerFunction PrivilegedRunner;
std::string RepairProgram;

namespace
{
using Path = MPathFormat<0>;

const char* const ListName = "permissions_repair.txt";
/** What a process that is root changed, for its repair and for the next run's when it is killed before. */
const char* const JournalName = "permissions_changes.txt";
/** Left by the versions that repaired through a shell script. */
const char* const OldScriptName = "set_plugin_perms.sh";
/** The largest repair list the privileged step reads. */
constexpr int64_t MaximalListSize = 1 << 20;
/**
 * The largest record of changes a repair follows; a larger one is taken as unknown (whole trees).
 * A line per folder that a run changed: far beyond any installation's.
 */
constexpr int64_t MaximalJournalSize = 64 << 20;
const char* const PendingKey = "PermissionsResetPending";

/** A plugin format: its folder (as the installer's users know it) and the ending of its bundles. */
struct MPluginFormat
{
    const char* Folder;
    const char* Extension;
};

// In the order in which the repair and the check treat them.
const MPluginFormat PluginFormats[] = {
    {"/Library/Audio/Plug-Ins/VST", ".vst"},
    {"/Library/Audio/Plug-Ins/VST3", ".vst3"},
    {"/Library/Application Support/Avid/Audio/Plug-Ins", ".aaxplugin"},
    {"/Library/Audio/Plug-Ins/Components", ".component"},
};

const char* const SharedDocuments = "/Users/Shared/Documents";

MStringT<60> Utf8Text(const std::string& bytes)
{
    return MFileSystemRoot::FromNative(bytes.c_str());
}

//==================================================================================================
// Walking folders

/** A folder opened for listing; closed on every way out. */
class MFolderListing
{
public:
    MFolderListing(int parent, const char* name)
    {
        const int handle = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (parent == AT_FDCWD ? 0 : O_NOFOLLOW));
        if (handle >= 0 && !(Listing = ::fdopendir(handle)))
            ::close(handle);
    }
    ~MFolderListing()
    {
        if (Listing)
            ::closedir(Listing);
    }
    MFolderListing(const MFolderListing&) = delete;
    MFolderListing& operator=(const MFolderListing&) = delete;

    bool IsOpen() const { return Listing != nullptr; }
    int GetHandle() const { return ::dirfd(Listing); }
    dirent* Next() { return ::readdir(Listing); }

private:
    DIR* Listing = nullptr;
};

/** What the listing says of an entry, asked of the file system when the listing does not know. */
unsigned char GetEntryType(int folder, const dirent& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type;
    struct stat info{};
    if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
}

/** Whether `text` holds `part` (letters A-Z compared without regard to case). */
bool ContainsNoCase(const char* text, const char* part)
{
    return ::strcasestr(text, part) != nullptr;
}

/**
 * How the start-up check weighs what it cannot write: as the repair that a failed check starts
 * (the one for the user, which gives him the folders) would treat it, by the repair's own rule
 * (MPermissionRepair::GetWhyLeft). What that repair leaves as it is would stay locked after it, so
 * it is no reason to ask for one (every later start would ask again, for ever): it is named once
 * a run, with what can be done about it, and passed over with what it holds.
 */
class MRepairView
{
public:
    /** What the repair gives the entries below it. */
    enum class MPass
    {
        /** The plugin-format folders and the shared documents folder themselves: the user's, 775. */
        Tops,
        /** The bundles and the shared data folder: the user's, u=rwX,go=rX. */
        Trees,
        /** The user's own data folder, whose modes alone the user sets, owners left as they are. */
        UserData,
    };

    /** For the entries below the folder `base` (a native path) that the repair works from: "/" or the mapped root, or the home. */
    MRepairView(const std::string& base, MPass pass) : Base(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
        Treatment.User = MAccount::GetActingUser();
        const ::group* entry = ::getgrnam(MPermissionRepair::RepairGroup);
        Treatment.Own = entry != nullptr && pass != MPass::UserData;
        Treatment.Group = entry ? entry->gr_gid : 0;
        Treatment.Top = pass == MPass::Tops;
    }

    /** Why the repair leaves the entry `name` of the open folder (AT_FDCWD: a path) as it is, with what it holds; null when it treats it. */
    const char* WhyLeft(int folder, const char* name) const
    {
        const MInstallFiles::MHandle entry(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.Get() < 0 || Base.Get() < 0)
            return "it cannot be examined";
        return MPermissionRepair::GetWhyLeft(entry.Get(), Base.Get(), Treatment);
    }

    /** Names the entry at the library path `path` that the repair leaves (`why`), once a run: in the log and on standard error. */
    static void Name(const MStringT<60>& path, const char* why)
    {
        if (!RepairLeftNamed.insert(path.GetSTDString()).second)
            return;
        WriteErrorToLog(MStringT<60>::Format("Warning: The permission repair leaves {0} as it is ({1}): it lets nobody read what he "
                                             "could not, so this is no reason to ask for it. To install there, its owner or an "
                                             "administrator can give it the permissions it needs (everybody may read it, no access "
                                             "control list) or move it out of the way.")
                            .arg(path)
                            .arg(MStringT<60>(why)));
    }

private:
    MInstallFiles::MHandle Base;
    MPermissionRepair::MTreatment Treatment;
};

/** What a walk of the writability check found. */
enum class MFound
{
    /** Everything it was to look at can be written. */
    Writable,
    /** Something that keeps the check from passing (logged, or a folder that cannot be listed). */
    Locked,
    /** Something locked inside a folder the repair leaves as it is: that folder is no reason, and the walk of it ends. */
    Left,
};

/**
 * The walk of IsDirectoryFullyWritable below an opened folder. `path` is the folder's path as
 * the log names it (UTF-8); every access test is made relative to the open folder, so a folder
 * renamed or replaced by a link during the walk is never left for another place. With a `view`
 * (the start-up check), what the repair leaves as it is is passed over (named), and `inLeft` says
 * that the folder walked lies in one the repair leaves: what is locked there ends its walk as
 * MFound::Left.
 */
MFound WalkListing(MFolderListing& listing, std::string& path, const MRepairView* view, bool inLeft)
{
    const int folder = listing.GetHandle();
    while (const dirent* entry = listing.Next())
    {
        if (entry->d_name[0] == '.')
            continue;
        const unsigned char type = GetEntryType(folder, *entry);
        if (type == DT_LNK)
            continue;
        // The HTTP client's certificate bundle is written by whoever installed it and is not ours
        // to repair.
        if (ContainsNoCase(entry->d_name, "cacert.pem"))
            continue;
        const size_t length = path.size();
        path.append("/").append(entry->d_name);
        if (::faccessat(folder, entry->d_name, W_OK, 0) != 0)
        {
            if (view && inLeft)
            {
                path.resize(length);
                return MFound::Left;
            }
            if (const char* why = view ? view->WhyLeft(folder, entry->d_name) : nullptr)
            {
                MRepairView::Name(Utf8Text(path), why);
                path.resize(length);
                continue;
            }
            WriteToLog(MStringT<60>("Locked file: ") << Utf8Text(path));
            return MFound::Locked;
        }
        if (type == DT_DIR)
        {
            // A folder the repair leaves as it is holds nothing it would change.
            const char* why = view && !inLeft ? view->WhyLeft(folder, entry->d_name) : nullptr;
            MFolderListing inner(folder, entry->d_name);
            const MFound found = inner.IsOpen() ? WalkListing(inner, path, view, inLeft || why) : view && (inLeft || why) ? MFound::Left : MFound::Locked;
            if (found == MFound::Locked || (found == MFound::Left && inLeft))
            {
                path.resize(length);
                return found;
            }
            if (found == MFound::Left)
                MRepairView::Name(Utf8Text(path), why);
        }
        path.resize(length);
    }
    return MFound::Writable;
}

/** IsDirectoryFullyWritable, with a `view` as WalkListing takes it: true also when what is locked is what the repair leaves. */
bool IsTreeWritable(const MStringT<60>& path, const MRepairView* view)
{
    const std::string native = MFileSystemRoot::GetNativePath(path);
    const char* why = view ? view->WhyLeft(AT_FDCWD, native.c_str()) : nullptr;
    if (::access(native.c_str(), W_OK) != 0)
    {
        if (why)
            MRepairView::Name(path, why);
        return why != nullptr;
    }
    MFolderListing listing(AT_FDCWD, native.c_str());
    if (!listing.IsOpen())
    {
        if (why)
            MRepairView::Name(path, why);
        return why != nullptr;
    }
    // A folder whose own path names the certificate bundle holds nothing that is tested.
    std::string logged = path.GetSTDString();
    if (ContainsNoCase(logged.c_str(), "cacert.pem"))
        return true;
    const MFound found = WalkListing(listing, logged, view, why != nullptr);
    if (found == MFound::Left)
        MRepairView::Name(path, why);
    return found != MFound::Locked;
}

/** The bundle names of the plugins: each name with each bundle ending. */
std::vector<MStringT<60>> GetBundleNames(const MStringList& names)
{
    std::vector<MStringT<60>> bundles;
    for (const MStringT<60>& name : names)
        for (const MPluginFormat& format : PluginFormats)
        {
            MStringT<60> bundle = name;
            bundle << format.Extension;
            bundles.push_back(bundle);
        }
    return bundles;
}

bool IsBundleName(const char* name)
{
    // ".vst3" contains ".vst".
    return ContainsNoCase(name, ".vst") || ContainsNoCase(name, ".aaxplugin") || ContainsNoCase(name, ".component");
}

/** The walk of ScanDirectoryForLockedBundles below an opened folder whose library path is `path` (`view`: see WalkListing). */
bool ScanListing(MFolderListing& listing, const MStringT<60>& path, const std::vector<MStringT<60>>& bundles, const MRepairView* view)
{
    const int folder = listing.GetHandle();
    while (const dirent* entry = listing.Next())
    {
        if (entry->d_name[0] == '.')
            continue;
        const unsigned char type = GetEntryType(folder, *entry);
        if (type == DT_LNK)
            continue;
        const MStringT<60> name = Utf8Text(entry->d_name);
        const MStringT<60> full = Path::AppendPath(path, name);
        if (IsBundleName(entry->d_name))
        {
            for (const MStringT<60>& bundle : bundles)
            {
                if (!(name == bundle))
                    continue;
                if (!IsTreeWritable(full, view))
                {
                    WriteToLog(MStringT<60>("Locked item detected inside bundle: ") << full);
                    return true;
                }
                break;
            }
            continue;
        }
        if (type == DT_DIR)
        {
            MFolderListing inner(folder, entry->d_name);
            if (inner.IsOpen() && ScanListing(inner, full, bundles, view))
                return true;
        }
    }
    return false;
}

/**
 * Whether this process may make and remove entries in the folder (the system's answer for its
 * effective identity, the folder's access control list and a read-only or immutable folder
 * included). Asked, not tried: a test entry would be a second temporary form beside the one
 * writer's, and whatever stands at a fixed name (another account's entry, a folder) would decide
 * the answer.
 */
bool WriteTest(const MStringT<60>& folder)
{
    const std::string native = MFileSystemRoot::GetNativePath(folder);
    struct stat info{};
    return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::faccessat(AT_FDCWD, native.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

/** "HOME", else the home folder of the real user; empty when neither is known. */
MStringT<60> GetHomeFolder()
{
    MStringT<60> home = MFileSystemRoot::GetHome();
    if (home.IsEmpty())
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
            home = MFileSystemRoot::FromNative(entry->pw_dir);
    return home;
}

/** The program of the privileged step: RepairProgram, else this process's own executable. */
std::string GetRepairProgram()
{
    if (!RepairProgram.empty())
        return RepairProgram;
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

/** 32 hexadecimal digits, either case. */
bool IsHexDigest(const std::string& text)
{
    return text.size() == 32 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

//==================================================================================================
// What a repair names

/**
 * The one description of what a repair of this program names, below the folder `base` (a native
 * absolute path; "/" for the machine's own folders): the plugin-format folders and the shared
 * documents folder themselves; the company's shared folder (made by the user first when
 * `ownedByUser`) and, for root only, the company's machine-wide folder, as trees; the bundle of
 * each of `names` (names that IsSafeScriptName accepts) directly in each plugin-format folder, as
 * trees; the user's own company folder with `ownedByUser` or `repairUserData`. MakeRepairPlan
 * gives it for this machine's root, and the privileged step checks a list against it.
 */
MPermissionRepair::MPlan PlanBelow(const std::string& base, const std::vector<std::string>& names, bool ownedByUser, bool repairUserData,
                                   const std::string& group)
{
    MPermissionRepair::MPlan plan;
    plan.Owner = ownedByUser ? MPermissionRepair::MOwner::User : MPermissionRepair::MOwner::Root;
    plan.Group = group;
    plan.Base = base;
    // The folders as the installer's users know them, below the base.
    const auto below = [&base](const std::string& folder) { return base == "/" ? folder : base + folder; };
    const std::string company = MCompany.GetSTDString();

    for (const MPluginFormat& format : PluginFormats)
        plan.TopFolders.push_back(below(format.Folder));
    plan.TopFolders.push_back(below(SharedDocuments));
    const std::string shared = below(SharedDocuments) + "/" + company;
    // Made by the user to whom the shared documents folder now belongs, so that nothing planted
    // at its name leads root to make a folder elsewhere.
    if (ownedByUser)
        plan.MadeByUser = shared;
    plan.Trees.push_back(shared);
    if (!ownedByUser)
        plan.Trees.push_back(below("/Library/Application Support/" + company));
    // Each bundle directly in its plugin-format folder, the top folders' order.
    for (size_t format = 0; format < std::size(PluginFormats); ++format)
        for (const std::string& name : names)
            plan.Trees.push_back(plan.TopFolders[format] + "/" + name + PluginFormats[format].Extension);
    // The user's own folder is repaired by the user: root never acts there with root's rights.
    if (ownedByUser || repairUserData)
        plan.UserData = "Library/Application Support/" + company;
    return plan;
}

/**
 * Throws an MException naming the first entry of `plan` (as its line reads) that no plan of
 * PlanBelow for the plan's base and owner names, whatever the plugins: a list asks the
 * privileged step for nothing else than what a repair of this program could have written.
 */
void CheckRepairList(const MPermissionRepair::MPlan& plan)
{
    // The plugins whose bundles the list may name: the last component of each tree, less a
    // bundle ending. PlanBelow decides where (and whether) such a bundle lies.
    std::set<std::string> names;
    for (const std::string& tree : plan.Trees)
    {
        const std::string last = tree.substr(tree.rfind('/') + 1);
        for (const MPluginFormat& format : PluginFormats)
        {
            const size_t length = std::strlen(format.Extension);
            if (last.size() <= length || last.compare(last.size() - length, length, format.Extension) != 0)
                continue;
            const std::string name = last.substr(0, last.size() - length);
            // A name that does not come back from the program's strings as it is was never one of its plugins.
            const MStringT<60> text = Utf8Text(name);
            if (IsSafeScriptName(text) && MFileSystemRoot::ToNative(text) == name)
                names.insert(name);
        }
    }
    const MPermissionRepair::MPlan allowed = PlanBelow(plan.Base, std::vector<std::string>(names.begin(), names.end()),
                                                       plan.Owner == MPermissionRepair::MOwner::User, true, plan.Group);
    const auto refuse = [](const std::string& key, const std::string& value) {
        throw MException::General(MStringT<60>("the list names \"") << Utf8Text(key + " " + value)
                                                                   << "\", which is no folder a repair of the plugins changes.");
    };
    // Only the administrators' group, which every list of the program names, may be given the plugin folders.
    if (plan.Group != MPermissionRepair::RepairGroup)
        throw MException::General(MStringT<60>("the list names \"") << Utf8Text("group " + plan.Group)
                                                                   << "\", which is not the group a repair of the plugins gives.");
    const std::set<std::string> tops(allowed.TopFolders.begin(), allowed.TopFolders.end());
    const std::set<std::string> trees(allowed.Trees.begin(), allowed.Trees.end());
    for (const std::string& folder : plan.TopFolders)
        if (!tops.count(folder))
            refuse("top", folder);
    for (const std::string& tree : plan.Trees)
        if (!trees.count(tree))
            refuse("tree", tree);
    if (!plan.MadeByUser.empty() && plan.MadeByUser != allowed.MadeByUser)
        refuse("made-by-user", plan.MadeByUser);
    if (!plan.UserData.empty() && plan.UserData != allowed.UserData)
        refuse("user-data", plan.UserData);
}

/**
 * Reads the regular file at the native `path`, of at most `limit` bytes, into `text`, as the
 * stores are read (MDamagedFile::ReadBytes): through no link, without waiting on a pipe, a device
 * never opened (as root, opening one may act on it), checked again on what was opened, and read
 * once. Missing or Damaged with the reason otherwise.
 */
MDamagedFile::Result ReadSmallFile(const char* path, int64_t limit, std::string& text, MStringT<60>& reason)
{
    return MDamagedFile::ReadBytes(text, MFileSystemRoot::FromNative(path), MDamagedFile::Links::Refused, reason, limit);
}

/**
 * The changes the record at `journal` names ("folder PATH" and "tree PATH" lines, each ending in
 * a line feed, absolute paths); false when what changed is not known from it: no record, one that
 * is no regular file or larger than MaximalJournalSize, an "unknown" line or any other, or a last
 * line that is not whole. Opened through no link and without waiting on a pipe.
 */
bool ReadChangeJournal(const std::string& journal, std::vector<MPermissionRepair::MChange>& changes)
{
    changes.clear();
    std::string text;
    MStringT<60> reason;
    if (ReadSmallFile(journal.c_str(), MaximalJournalSize, text, reason) != MDamagedFile::Result::Loaded)
        return false;
    if (!text.empty() && text.back() != '\n')
        return false;
    for (size_t start = 0; start < text.size();)
    {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("folder /", 0) == 0)
            changes.push_back({line.substr(7), MChangeExtent::Folder});
        else if (line.rfind("tree /", 0) == 0)
            changes.push_back({line.substr(5), MChangeExtent::Tree});
        else
            return false;
    }
    return true;
}

/** The MD5 of the bytes as 32 upper-case hexadecimal digits. */
MStringT<60> Md5Text(const std::string& bytes)
{
    MMD5Stream digest;
    digest.Reset();
    digest.Write(bytes.data(), static_cast<long long>(bytes.size()));
    digest.Finalize();
    MMemoryStream hash;
    digest.WriteHash(hash);
    return hash.GetHexaString(1);
}
} // namespace

//==================================================================================================
// What a repair treats

const char* const RepairStepOption = "/repair-permissions";

bool IsSafeScriptName(const MStringT<60>& name)
{
    // On the bytes a plan holds: a character that carries '/' or '\\' would be one there.
    std::string bytes;
    try
    {
        bytes = MFileSystemRoot::ToNative(name);
    }
    catch (MException&)
    {
        return false;
    }
    return !bytes.empty() && bytes.find_first_of("\n\r\"$/\\`") == std::string::npos;
}

MPermissionRepair::MPlan MakeRepairPlan(const MStringList& pluginNames, char ownedByUser, char repairUserData, const MStringT<60>& group)
{
    std::vector<std::string> names;
    for (const MStringT<60>& name : pluginNames)
    {
        if (IsSafeScriptName(name))
            names.push_back(MFileSystemRoot::ToNative(name));
        else
            WriteToLog(MStringT<60>("Permissions script: plugin name skipped: ") << name);
    }
    const std::string root = MFileSystemRoot::ToNative(MFileSystemRoot::GetRoot());
    return PlanBelow(root.empty() ? std::string("/") : root, names, ownedByUser != 0, repairUserData != 0, group.GetSTDString());
}

MStringT<60> WritePermissionsList(const MStringList& pluginNames, char ownedByUser, char repairUserData, MStringT<60>& md5,
                                  const MStringT<60>& group)
{
    const std::string text = MPermissionRepair::Write(MakeRepairPlan(pluginNames, ownedByUser, repairUserData, group));
    const MStringT<60> path = Path::AppendPath(SettingsPath, MStringT<60>(ListName));
    MFile::WriteInOneStep(path, text.data(), static_cast<long long>(text.size()));
    md5 = Md5Text(text);
    WriteToLog(path);
    return path;
}

MPermissionRepair::MPlan ReadRepairList(const char* listPath, const char* digest)
{
    const auto refuse = [](const std::string& why) { throw MException::General(Utf8Text(why)); };
    // Read once, through no link, and checked as read: a list swapped in after its digest was
    // taken is refused, and what is repaired is exactly what was checked.
    std::string text;
    MStringT<60> reason;
    const MDamagedFile::Result read = ReadSmallFile(listPath, MaximalListSize, text, reason);
    if (read == MDamagedFile::Result::Missing)
        refuse(std::string("the list ") + listPath + " is no readable file of at most 1 MiB.");
    if (read == MDamagedFile::Result::Damaged)
        refuse(std::string("the list ") + listPath + " cannot be read whole: " + reason.GetSTDString());
    std::string expected = digest ? digest : "";
    for (char& c : expected)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!IsHexDigest(expected) || Md5Text(text).GetSTDString() != expected)
        refuse(std::string("the list ") + listPath + " is not the one that was written.");
    // The digest says only that the list is the one its writer wrote, not that the program wrote
    // it: what it asks for is checked against what a repair of this program can name.
    MPermissionRepair::MPlan plan = MPermissionRepair::Parse(text);
    CheckRepairList(plan);
    return plan;
}

int RunPermissionRepairStep(const char* listPath, const char* digest)
{
    const auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "The permissions were not repaired: %s\n", why.c_str());
        return 1;
    };
    if (::geteuid() != 0)
        return refuse("the repair needs administrator rights.");
    MPermissionRepair::MPlan plan;
    try
    {
        plan = ReadRepairList(listPath, digest);
    }
    catch (MException& exception)
    {
        return refuse(exception.GetMessage().GetSTDString());
    }
    const MPermissionRepair::MOutcome outcome = MPermissionRepair::Run(plan, MPermissionRepair::FindRequestingUser());
    // A base the repair may not act in is refused before anything changes, as its only failure.
    if (!outcome.Started)
        return refuse("the base " + outcome.Failures.front() + ".");
    if (!outcome.LogFailure.empty())
        std::fprintf(stderr, "Warning: %s\n", outcome.LogFailure.c_str());
    for (const std::string& failure : outcome.Failures)
        std::fprintf(stderr, "Not repaired: %s\n", failure.c_str());
    for (const std::string& kept : outcome.Kept)
        std::fprintf(stderr, "Left as it is: %s\n", kept.c_str());
    return 0;
}

//==================================================================================================
// The writability check

bool IsDirectoryFullyWritable(const MStringT<60>& path)
{
    return IsTreeWritable(path, nullptr);
}

bool ScanDirectoryForLockedBundles(const MStringT<60>& path, const MStringList& names)
{
    MFolderListing listing(AT_FDCWD, MFileSystemRoot::GetNativePath(path).c_str());
    return listing.IsOpen() && ScanListing(listing, path, GetBundleNames(names), nullptr);
}

bool AreAllRequiredFoldersWritable(const MStringList& names)
{
    // The repair a failed check starts works from the machine's root, and in the user's folder from his home.
    const std::string root = MFileSystemRoot::GetRoot().GetSTDString();
    const MRepairView tops(root.empty() ? std::string("/") : root, MRepairView::MPass::Tops);
    const MRepairView trees(root.empty() ? std::string("/") : root, MRepairView::MPass::Trees);
    std::vector<MStringT<60>> required{MStringT<60>(SharedDocuments)};
    for (const MPluginFormat& format : PluginFormats)
        required.emplace_back(format.Folder);
    for (const MStringT<60>& folder : required)
    {
        try
        {
            if (!MFile::Exists(folder))
                MFile::CreatePath(folder);
        }
        catch (MException&)
        {
            WriteToLog(MStringT<60>("Cannot create required path (Access Denied): ") << folder);
            return false;
        }
        if (!WriteTest(folder))
        {
            WriteToLog(MStringT<60>("Access test FAILED: ") << folder);
            if (const char* why = tops.WhyLeft(AT_FDCWD, MFileSystemRoot::GetNativePath(folder).c_str()))
            {
                MRepairView::Name(folder, why);
                continue;
            }
            WriteToLog(MStringT<60>("Write test failed for path: ") << folder);
            return false;
        }
        WriteToLog(MStringT<60>("Access test OK: ") << folder);
    }

    // The company's folders that the repair a failed check starts treats (PlanBelow for the user):
    // the shared one and the user's own. The machine-wide one stays root's, as no repair for a
    // user changes it, so what is locked there is no reason to ask for one; an installation
    // that cannot write there fails with the system's reason. Named as the installer's users
    // know them; every file call maps them to this machine's folders.
    MStringT<60> dataFolders[2] = {Path::AppendPath(MStringT<60>(SharedDocuments), MCompany)};
    const MStringT<60> home = GetHomeFolder();
    if (!home.IsEmpty())
        dataFolders[1] = Path::AppendPath(Path::AppendPath(home, MStringT<60>("Library/Application Support")), MCompany);
    const MRepairView userData(home.IsEmpty() ? std::string() : MFileSystemRoot::GetNativePath(home), MRepairView::MPass::UserData);
    for (int i = 0; i < 2; ++i)
    {
        const MStringT<60>& folder = dataFolders[i];
        if (!folder.IsEmpty() && MFile::Exists(folder) && !IsTreeWritable(folder, i == 1 ? &userData : &trees))
        {
            WriteToLog(MStringT<60>("Needs permissions fix: Locked file/folder inside ") << folder);
            return false;
        }
    }

    const std::vector<MStringT<60>> bundles = GetBundleNames(names);
    for (const MPluginFormat& format : PluginFormats)
    {
        const MStringT<60> folder(format.Folder);
        MFolderListing listing(AT_FDCWD, MFileSystemRoot::GetNativePath(folder).c_str());
        if (MFile::Exists(folder) && listing.IsOpen() && ScanListing(listing, folder, bundles, &trees))
        {
            WriteToLog(MStringT<60>("Needs permissions fix: Locked bundle detected in ") << folder);
            return false;
        }
    }
    WriteToLog(MStringT<60>("Write access confirmed for ALL folders, subfolders, files and bundles."));
    return true;
}

//==================================================================================================
// The runners

char FixPermissionsOSA(const MStringList& names, char ownedByUser, MControl* parent, const MStringT<60>& group)
{
    // A silent run has nobody to type a password: it repairs nothing and says why, once (its start
    // and its closing both find the folders locked).
    if (SilentInstall)
    {
        const MStringT<60> message("The plugin folders need their permissions repaired, which needs an administrator password; a silent "
                                   "run asks for none. Start the installer once with its window, or run the silent installation as root.");
        if (!SilentRepairRefusalSaid)
            WriteErrorToLog(message);
        SilentRepairRefusalSaid = true;
        return -1;
    }

    MStringT<60> md5;
    const MStringT<60> path = WritePermissionsList(names, ownedByUser, 0, md5, group);
    WriteToLog(MStringT<60>("Running AppleScript with privileges..."));

    MStringT<60> logPath;
    try
    {
        const MStringT<60> logFolder = Path::AppendPath(MFile::SystemPath::Get(MFile::SystemPath::User), MStringT<60>("Library/Logs"));
        MFile::CreatePath(logFolder);
        logPath = Path::AppendPath(logFolder, MStringT<60>("stowbay_sh_log.txt"));
    }
    catch (MException& exception)
    {
        // The privileged run then keeps no log of its own; the application log still has its result.
        WriteToLog(MStringT<60>("The log of the privileged run cannot be written: ") << exception.GetMessage());
    }

    // One privileged process: this program's repair step over the list, which it checks against
    // the digest before it acts on it.
    const std::vector<std::string> command = {GetRepairProgram(), RepairStepOption, MFileSystemRoot::GetNativePath(path), md5.GetSTDString()};
    const std::string log = logPath.IsEmpty() ? std::string() : MFileSystemRoot::GetNativePath(logPath);
    int result = -1;
    if (PrivilegedRunner)
        result = PrivilegedRunner(command, log.c_str());
    else if (MWindows::Instance && MWindows::Instance->GetWindowSystem())
        result = MWindows::Instance->GetWindowSystem()->RunWithPrivileges(command, log.c_str());
    WriteToLog(MStringT<60>("Script results: ") << MStringT<60>(static_cast<long long>(result)));

    if (result == 0)
    {
        if (MFile::Exists(path))
            MFile::Delete(path);
        WriteToLog(MStringT<60>("Permission script executed successfully."));
        WriteToLog(MStringT<60>("OSA script succeeded."));
    }
    else
    {
        WriteToLog(MStringT<60>("Permission script failed via Apple automation. Executing via terminal"));
        if (result == -128)
        {
            WriteToLog(MStringT<60>("User cancelled password input."));
            if (parent)
                MShowInfoOK(*parent,
                            MContent(MStringT<60>("The plugin manager was unable to obtain the administrator privileges: Cancelled by user.\n"
                                                  "Please try next time with the correct administrator password."),
                                     MSet<char>(0x18)));
        }
        else
            WriteToLog(MStringT<60>::Format("OSA script failed with error code: {0}. Relying on existing 775 permissions or terminal fallback.")
                           .arg(result));
    }
    return static_cast<char>(static_cast<unsigned char>(result & 0xFF));
}

bool FixPermissionsSilent(const MStringList& names, const MStringT<60>& group, const std::vector<MPermissionRepair::MChange>* changes)
{
    WriteToLog(MStringT<60>("\nFixing folder permissions..."));
    try
    {
        MPermissionRepair::MPlan plan = MakeRepairPlan(names, 0, 1, group);
        if (changes)
        {
            plan.Whole = false;
            plan.Changes = *changes;
        }
        const MPermissionRepair::MOutcome outcome = MPermissionRepair::Run(plan, MPermissionRepair::FindRequestingUser());
        // The repair's own log is the user's, and what he put at its name may refuse it: said
        // once a run, in the log and on standard error, as the work goes on without it.
        if (!outcome.LogFailure.empty() && !RepairLogRefusalSaid)
            WriteErrorToLog(MStringT<60>("Warning: ") << Utf8Text(outcome.LogFailure) << " The repair's results are in this log.");
        RepairLogRefusalSaid = RepairLogRefusalSaid || !outcome.LogFailure.empty();
        for (const std::string& failure : outcome.Failures)
            WriteToLog(MStringT<60>("Permissions not repaired: ") << Utf8Text(failure));
        if (outcome.FailureCount > static_cast<int>(outcome.Failures.size()))
            WriteToLog(MStringT<60>::Format("Permissions not repaired: {0} more").arg(outcome.FailureCount - static_cast<int>(outcome.Failures.size())));
        for (const std::string& kept : outcome.Kept)
            WriteToLog(MStringT<60>("Permissions left as they are: ") << Utf8Text(kept));
        if (outcome.KeptCount > static_cast<int>(outcome.Kept.size()))
            WriteToLog(MStringT<60>::Format("Permissions left as they are: {0} more").arg(outcome.KeptCount - static_cast<int>(outcome.Kept.size())));
        WriteToLog(MStringT<60>("Script results: ") << MStringT<60>(outcome.Started ? "0" : "1"));
        return outcome.Started;
    }
    catch (MException& exception)
    {
        WriteToLog(MStringT<60>("Plugin folder permissions cannot be set: ") << exception.GetMessage());
    }
    return false;
}

//==================================================================================================
// The controller's repair at start, at closing and at the end of a root process
//
// "PermissionsResetPending" says that a repair is owed. It is set before anything it covers is
// changed (a failed writability check at start, or the first change of a process that is root,
// which repairs its own changes at its end) and cleared only after a repair succeeded, so a run
// killed at any moment leaves it set, and the next run, whatever it does itself, repairs.

bool MStowbayEngine::AreAllRequiredFoldersWritable(MStringList& names)
{
    return ::AreAllRequiredFoldersWritable(names);
}

void MStowbayEngine::RepairPermissionsAtStart(MControl* parent)
{
    MStringList names = GetPluginNamesList();
    const bool writable = AreAllRequiredFoldersWritable(names);
    if (!writable)
    {
        try
        {
            FixPermissionsOSA(names, 1, parent, InstallProcessing.AdminGroup);
        }
        catch (MException& exception)
        {
            WriteToLog(MStringT<60>("Plugin folder permissions cannot be set: ") << exception.GetMessage());
        }
    }
    const int pending = GetPackageSetting(PendingKey, 0);
    RunOsaScriptToFixPermissions = !writable || pending != 0;
    if (!writable && pending == 0)
    {
        SetPackageSetting(PendingKey, MVariant(static_cast<int8_t>(1)));
        SaveSettings(MSettingsFiles::Packages, MDurability::WaitForDisk);
    }
}

void MStowbayEngine::RepairPermissionsAtClose(MControl* parent)
{
    if (!UpToDate || !RunOsaScriptToFixPermissions)
        return;
    // One repair per closing, however often the window is asked to close.
    RunOsaScriptToFixPermissions = false;
    MStringList names = GetPluginNamesList();
    // The folders may have become writable since the start (the start's repair, or the user):
    // then nothing is left to repair and nobody is asked for a password again.
    bool repaired = AreAllRequiredFoldersWritable(names);
    if (!repaired)
    {
        try
        {
            repaired = FixPermissionsOSA(names, 0, parent, InstallProcessing.AdminGroup) == 0;
        }
        catch (MException& exception)
        {
            WriteToLog(MStringT<60>("Plugin folder permissions cannot be set: ") << exception.GetMessage());
        }
    }
    if (repaired)
        SetPackageSetting(PendingKey, MVariant(static_cast<int8_t>(0)));
}

namespace
{
/** Deletes the record of changes at the native path `journal`, through its folder's handle, with the rights of the account that controls it. */
void DeleteJournal(const std::string& journal)
{
    MFileSystemRoot::AtEntry(MFileSystemRoot::FromNative(journal.c_str()), [](int folder, const char* name) { return ::unlinkat(folder, name, 0); });
}
} // namespace

void MStowbayEngine::NoteFolderChange()
{
    NoteFolderChange(std::string(), MChangeExtent::Tree);
}

void MStowbayEngine::NoteFolderChange(const std::string& folder, MChangeExtent extent)
{
    // Only a process that is root repairs what it changed.
    if (geteuid() != 0)
        return;
    const std::string line = folder.empty() ? std::string("unknown\n") : (extent == MChangeExtent::Tree ? "tree " : "folder ") + folder + "\n";
    MLockerT<1> lock(SettingsLock);
    if (RepairJournalLines.count(line))
        return;
    const MStringT<60> journalPath = Path::AppendPath(SettingsPath, MStringT<60>(JournalName));
    const std::string journal = MFileSystemRoot::GetNativePath(journalPath);
    // Opened through the settings folder's handle, with the rights of the account that controls it.
    const auto openJournal = [&journalPath](int flags) {
        return MFileSystemRoot::AtEntry(journalPath, [flags](int folder, const char* name) { return ::openat(folder, name, flags, 0644); });
    };
    if (!RepairJournalStarted)
    {
        RepairJournalStarted = true;
        // A repair owed by a killed run keeps that run's lines; without them what it changed is
        // unknown. Otherwise the record starts empty, before the mark says that a repair is owed.
        // Never through a link, and never waiting for a reader of a pipe put in its place.
        constexpr int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        if (GetPackageSetting(PendingKey, 0) != 0)
        {
            RepairJournal = openJournal(flags);
            if (RepairJournal < 0)
            {
                RepairJournal = openJournal(flags | O_CREAT);
                RecordChange(journal, "unknown\n");
            }
        }
        else
        {
            RepairJournal = openJournal(flags | O_CREAT | O_TRUNC);
            SetPackageSetting(PendingKey, MVariant(static_cast<int8_t>(1)));
            SaveSettings(MSettingsFiles::Packages, MDurability::WaitForDisk);
        }
        if (RepairJournal < 0)
            WriteToLog(MStringT<60>("The folders this run changes cannot be recorded; its repair takes the whole folders: ")
                       << Utf8Text(journal) << " (" << MStringT<60>(std::strerror(errno)) << ")");
    }
    RecordChange(journal, line);
}

void MStowbayEngine::RecordChange(const std::string& journal, const std::string& line)
{
    if (RepairJournal < 0)
        return;
    // One write per line: a run killed at any point leaves whole lines, written before the change.
    if (::write(RepairJournal, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
    {
        RepairJournalLines.insert(line);
        return;
    }
    // Without the record the repair takes the whole folders, this run's and a later one's.
    WriteToLog(MStringT<60>("The folders this run changes cannot be recorded; its repair takes the whole folders: ") << Utf8Text(journal));
    ::close(RepairJournal);
    RepairJournal = -1;
    DeleteJournal(journal);
}

void MStowbayEngine::RemoveLeftoverRepairScript()
{
    std::vector<const char*> names = {ListName, OldScriptName};
    // The record of a run whose repair is done and whose end came before it removed it.
    if (GetPackageSetting(PendingKey, 0) == 0)
        names.push_back(JournalName);
    for (const char* name : names)
    {
        const MStringT<60> file = Path::AppendPath(SettingsPath, MStringT<60>(name));
        try
        {
            // Only the file (or a link in its place, never what it points to): a folder of that
            // name is nothing the repair wrote.
            bool found = false;
            const int removed = MFileSystemRoot::AtEntry(file, [&found](int folder, const char* entry) {
                struct stat status{};
                if (::fstatat(folder, entry, &status, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)))
                    return -1;
                found = true;
                return ::unlinkat(folder, entry, 0);
            });
            if (!found)
                continue;
            if (removed == 0)
                WriteToLog(MStringT<60>("Removed the repair file an interrupted run left: ") << file);
            else
                WriteToLog(MStringT<60>("The repair file an interrupted run left cannot be removed: ") << file << " ("
                                                                                                         << MStringT<60>(std::strerror(errno)) << ")");
        }
        catch (MException& exception)
        {
            WriteToLog(MStringT<60>("The repair file an interrupted run left cannot be removed: ") << exception.GetMessage());
        }
    }
}

void MStowbayEngine::RepairPermissionsAsRoot()
{
    // Only what this process wrote can have owners or modes other than the last repair left: a
    // run that installed and replaced nothing (a removal only deletes) has nothing to repair,
    // unless a repair is owed from before.
    if (GetPackageSetting(PendingKey, 0) == 0)
    {
        WriteToLog(MStringT<60>("\nFolder permissions are left as they are: nothing was installed or replaced."));
        return;
    }
    const std::string journal = MFileSystemRoot::GetNativePath(Path::AppendPath(SettingsPath, MStringT<60>(JournalName)));
    {
        MLockerT<1> lock(SettingsLock);
        if (RepairJournal >= 0)
            ::close(RepairJournal);
        RepairJournal = -1;
    }
    // What this run and a killed one before it changed; the whole folders when that is not known.
    std::vector<MPermissionRepair::MChange> changes;
    const bool known = ReadChangeJournal(journal, changes);
    if (!FixPermissionsSilent(GetPluginNamesList(), InstallProcessing.AdminGroup, known ? &changes : nullptr))
        return;
    SetPackageSetting(PendingKey, MVariant(static_cast<int8_t>(0)));
    SaveSettings(MSettingsFiles::Packages);
    DeleteJournal(journal);
}
