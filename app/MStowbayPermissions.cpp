#include "app/MStowbayPermissions.h"

#include "app/MStowbayEngine.h"
#include "app/MStowbayGlobals.h"
#include "kernel/MDigestStream.h"
#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MVariant.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/core/MContent.h"
#include "mwindows/styles/MWindows.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

MPrivilegedScriptRunnerFunction PrivilegedScriptRunner;

namespace
{
using Path = MPathFormat<0>;

const char* const ScriptName = "set_plugin_perms.sh";
const char* const WriteTestName = ".orvalis_write_test.tmp";
const char* const PendingKey = "PermissionsResetPending";

/** A plugin format: its folder (as the installer's users know it) and the ending of its bundles. */
struct MPluginFormat
{
    const char* Folder;
    const char* Extension;
};

// In the order in which the script and the check treat them.
const MPluginFormat PluginFormats[] = {
    {"/Library/Audio/Plug-Ins/VST", ".vst"},
    {"/Library/Audio/Plug-Ins/VST3", ".vst3"},
    {"/Library/Application Support/Avid/Audio/Plug-Ins", ".aaxplugin"},
    {"/Library/Audio/Plug-Ins/Components", ".component"},
};

const char* const SharedDocuments = "/Users/Shared/Documents";

/** A fixed folder as this machine has it (below KESTOWE_ROOT; unchanged when the root is "/"). */
MStringT<60> MapFolder(const char* folder)
{
    return MFileSystemRoot::MapPath(Path::GetCorrectPath(MStringT<60>(folder)));
}

/** The company's folder below a base folder ("/Users/Shared/Documents/Brenmoor" …), mapped. */
MStringT<60> CompanyFolder(const char* base)
{
    return Path::AppendPath(MapFolder(base), MCompany);
}

MStringT<60> Utf8Text(const std::string& bytes)
{
    return MFileSystemRoot::FromNative(bytes.c_str());
}

//==================================================================================================
// Script text

/**
 * The lines every script starts with: the requesting user and that user's home folder, the
 * script's own log (written as that user) and a banner on standard output. The requesting user
 * is the one pkexec or sudo names by number, never the owner of a terminal; a process that is
 * root with no requester repairs for root, in its own home folder.
 */
const char* const ScriptHead =
    "#!/bin/bash\n"
    "export LANG=C.UTF-8\n"
    "export LC_ALL=C.UTF-8\n"
    "export PATH=/usr/bin:/bin:/usr/sbin:/sbin\n"
    "umask 022\n"
    "REAL_USER=\n"
    "for id in \"$PKEXEC_UID\" \"$SUDO_UID\"; do\n"
    "    case \"$id\" in ''|*[!0-9]*) continue ;; esac\n"
    "    REAL_USER=$(getent passwd \"$id\" | cut -d: -f1)\n"
    "    [ -n \"$REAL_USER\" ] && break\n"
    "done\n"
    "[ -z \"$REAL_USER\" ] && REAL_USER=\"root\"\n"
    "if [ \"$REAL_USER\" != \"root\" ]; then\n"
    "    REAL_USER_HOME=$(getent passwd \"$REAL_USER\" | cut -d: -f6)\n"
    "else\n"
    "    REAL_USER_HOME=\"${HOME:-/root}\"\n"
    "fi\n"
    "case \"$REAL_USER_HOME\" in /*) ;; *) REAL_USER_HOME= ;; esac\n"
    "LOGDIR=\"$REAL_USER_HOME/Library/Logs\"\n"
    "LOGFILE=\"$LOGDIR/stowbay_sh_log.txt\"\n"
    "as_user() { if [ \"$REAL_USER\" != \"root\" ]; then runuser -u \"$REAL_USER\" -- \"$@\"; else \"$@\"; fi; }\n"
    "if [ -n \"$REAL_USER_HOME\" ]; then\n"
    "    as_user mkdir -p \"$LOGDIR\" 2>/dev/null\n"
    "    printf '%s\\n' \"=== Plugin permissions script start ===\" \"User: $(whoami)\" \"Real User: $REAL_USER\" "
    "\"Real Home: $REAL_USER_HOME\" | as_user tee \"$LOGFILE\" >/dev/null 2>&1\n"
    "fi\n"
    "echo \"=== Plugin permissions script start ===\"\n"
    "echo \"User: $(whoami)\"\n"
    "echo \"Real User: $REAL_USER\"\n"
    "echo \"PWD: $(pwd)\"\n"
    "echo \"PATH: $PATH\"\n"
    // Trees are walked without following a link and without touching a file that has more than
    // one link, so that nothing planted in a folder a user can write leads root's chown or chmod
    // to a file elsewhere. Files become 0644 (programs 0755) and folders 0755; a tree handed to
    // the user gets its modes from the user's own chmod.
    "own_tree() { [ -d \"$2\" ] && [ ! -L \"$2\" ] && find -P \"$2\" -xdev \\( -type d -o -type f -links 1 \\) "
    "-execdir chown -h \"$1\" -- {} +; }\n"
    "mode_tree() { [ -d \"$2\" ] && [ ! -L \"$2\" ] && $1 find -P \"$2\" -xdev \\( -type d -o -type f -links 1 \\) "
    "-execdir chmod u=rwX,go=rX -- {} +; }\n";

/** The owner of a step: the requesting user or root, with the group. */
MStringT<60> Owner(char ownedByUser, const MStringT<60>& group)
{
    MStringT<60> owner(ownedByUser ? "\"$REAL_USER\":" : "root:");
    owner << ShellQuote(group);
    return owner;
}

/** One folder itself (not what it holds): owner and mode 775, when it is a real folder. */
MStringT<60> TopFolderLine(const MStringT<60>& folder, const MStringT<60>& owner)
{
    const MStringT<60> quoted = ShellQuote(folder);
    MStringT<60> line("if [ -d ");
    line << quoted << " ] && [ ! -L " << quoted << " ]; then chown -h " << owner << " " << quoted << "; chmod 775 " << quoted << "; fi\n";
    return line;
}

/** A tree: owner, then modes (set by the user for a tree handed to the user). */
MStringT<60> TreeLine(const MStringT<60>& folder, char ownedByUser, const MStringT<60>& group)
{
    const MStringT<60> quoted = ShellQuote(folder);
    MStringT<60> line("own_tree ");
    line << Owner(ownedByUser, group) << " " << quoted << "; mode_tree " << (ownedByUser ? "as_user " : "command ") << quoted << "\n";
    return line;
}

MStringT<60> ComposeScript(const MStringList& accepted, char ownedByUser, char repairUserData, const MStringT<60>& group)
{
    MStringT<60> text(ScriptHead);
    const MStringT<60> owner = Owner(ownedByUser, group);

    // The plugin-format folders and the shared documents folder keep mode 775 with their group, so
    // that a user of that group may install without a password.
    for (const MPluginFormat& format : PluginFormats)
        text << TopFolderLine(MapFolder(format.Folder), owner);
    text << TopFolderLine(MapFolder(SharedDocuments), owner);

    const MStringT<60> shared = CompanyFolder(SharedDocuments);
    // Made by the user to whom the shared documents folder now belongs, so that nothing planted
    // at its name leads root to make a folder elsewhere.
    if (ownedByUser)
        text << "as_user mkdir -p " << ShellQuote(shared) << "\n";
    text << TreeLine(shared, ownedByUser, group);
    if (!ownedByUser)
        text << TreeLine(CompanyFolder("/Library/Application Support"), 0, group);

    // The user's own folder is repaired by the user: root never walks a tree that the user
    // controls. What the user made is the user's already, so only the modes change; there is no
    // user-immutable flag here that a user could clear.
    if (ownedByUser || repairUserData)
    {
        MStringT<60> tail("/Library/Application Support/");
        tail << MCompany;
        text << "if [ -n \"$REAL_USER_HOME\" ]; then\n"
             << "  USER_DATA=\"$REAL_USER_HOME\"" << ShellQuote(tail) << "\n"
             << "  as_user mkdir -p \"$USER_DATA\"\n"
             << "  mode_tree as_user \"$USER_DATA\"\n"
             << "fi\n";
    }

    for (const MPluginFormat& format : PluginFormats)
        for (const MStringT<60>& name : accepted)
        {
            MStringT<60> bundle = MapFolder(format.Folder);
            bundle << "/" << name << format.Extension;
            text << TreeLine(bundle, ownedByUser, group);
        }

    if (!ownedByUser)
        for (const MPluginFormat& format : PluginFormats)
            text << TopFolderLine(MapFolder(format.Folder), owner);

    text << "exit 0";
    return text;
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
 * The walk of IsDirectoryFullyWritable below an opened folder. `path` is the folder's path as
 * the log names it (UTF-8); every access test is made relative to the open folder, so a folder
 * renamed or replaced by a link during the walk is never left for another place.
 */
bool IsListingFullyWritable(MFolderListing& listing, std::string& path)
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
            WriteToLog(MStringT<60>("Locked file: ") << Utf8Text(path));
            return false;
        }
        if (type == DT_DIR)
        {
            MFolderListing inner(folder, entry->d_name);
            if (!inner.IsOpen() || !IsListingFullyWritable(inner, path))
                return false;
        }
        path.resize(length);
    }
    return true;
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

/** The walk of ScanDirectoryForLockedBundles below an opened folder whose library path is `path`. */
bool ScanListing(MFolderListing& listing, const MStringT<60>& path, const std::vector<MStringT<60>>& bundles)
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
                if (!IsDirectoryFullyWritable(full))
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
            if (inner.IsOpen() && ScanListing(inner, full, bundles))
                return true;
        }
    }
    return false;
}

/**
 * Creates, closes and deletes the write-test file in the folder. It is created only where
 * nothing stands (never through a link planted at its name); a leftover entry of that name is
 * removed first, as a link itself and never what it points to.
 */
bool WriteTest(const MStringT<60>& folder)
{
    const std::string native = MFileSystemRoot::GetNativePath(Path::AppendPath(folder, MStringT<60>(WriteTestName)));
    int handle = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0 && errno == EEXIST && ::unlink(native.c_str()) == 0)
        handle = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0)
        return false;
    const bool closed = ::close(handle) == 0;
    return ::unlink(native.c_str()) == 0 && closed;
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

bool IsHexDigest(const MStringT<60>& text)
{
    if (text.GetLength() != 32)
        return false;
    for (int i = 0; i < text.GetLength(); ++i)
    {
        const char16_t c = text.GetAt(i).Code;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}
} // namespace

//==================================================================================================
// The repair script

bool IsSafeScriptName(const MStringT<60>& name)
{
    if (name.IsEmpty())
        return false;
    for (int i = 0; i < name.GetLength(); ++i)
    {
        switch (name.GetAt(i).Code)
        {
            case '\n':
            case '\r':
            case '"':
            case '$':
            case '/':
            case '\\':
            case '`': return false;
            default: break;
        }
    }
    return true;
}

MStringT<60> ShellQuote(MStringT<60> text)
{
    text.ReplaceAllT(MStringT<60>("'"), MStringT<60>("'\\''"), 1);
    MStringT<60> quoted("'");
    quoted << text << "'";
    return quoted;
}

MStringT<60> WritePermissionsScript(const MStringList& pluginNames, char ownedByUser, char repairUserData, MStringT<60>& md5,
                                    const MStringT<60>& group)
{
    MStringList accepted;
    for (const MStringT<60>& name : pluginNames)
    {
        if (IsSafeScriptName(name))
            accepted.Add(name);
        else
            WriteToLog(MStringT<60>("Permissions script: plugin name skipped: ") << name);
    }

    const MStringT<60> path = Path::AppendPath(SettingsPath, MStringT<60>(ScriptName));
    const MBuffer bytes = MEncoding::GetUTF8Codec().Encode(ComposeScript(accepted, ownedByUser, repairUserData, group), 0);
    {
        MFileStream file;
        file.Open(path, MFileStream::FlagWrite | MFileStream::FlagCreate);
        file.Write(bytes.GetData(), bytes.GetSize());
        file.Close();
    }

    MMD5Stream digest;
    digest.Reset();
    digest.Write(bytes.GetData(), bytes.GetSize());
    digest.Finalize();
    MMemoryStream hash;
    digest.WriteHash(hash);
    md5 = hash.GetHexaString(1);

    const int result = ::chmod(MFileSystemRoot::GetNativePath(path).c_str(), 0755);
    WriteToLog(path);
    WriteToLog(MStringT<60>("Script chmod res:") << MStringT<60>(static_cast<long long>(result)));
    return path;
}

MPermissionRepair::MPlan MakeRepairPlan(const MStringList& pluginNames, char ownedByUser, char repairUserData, const MStringT<60>& group)
{
    MPermissionRepair::MPlan plan;
    plan.Owner = ownedByUser ? MPermissionRepair::MOwner::User : MPermissionRepair::MOwner::Root;
    plan.Group = group.GetSTDString();
    const std::string root = MFileSystemRoot::GetRoot().GetSTDString();
    plan.Base = root.empty() ? std::string("/") : root;
    const auto native = [](const MStringT<60>& path) { return MFileSystemRoot::GetNativePath(path); };

    for (const MPluginFormat& format : PluginFormats)
        plan.TopFolders.push_back(native(MapFolder(format.Folder)));
    plan.TopFolders.push_back(native(MapFolder(SharedDocuments)));
    const std::string shared = native(CompanyFolder(SharedDocuments));
    if (ownedByUser)
        plan.MadeByUser = shared;
    plan.Trees.push_back(shared);
    if (!ownedByUser)
        plan.Trees.push_back(native(CompanyFolder("/Library/Application Support")));
    for (const MPluginFormat& format : PluginFormats)
        for (const MStringT<60>& name : pluginNames)
        {
            if (!IsSafeScriptName(name))
                continue;
            plan.Trees.push_back(native(MapFolder(format.Folder)) + "/" + name.GetSTDString() + format.Extension);
        }
    if (ownedByUser || repairUserData)
        plan.UserData = "Library/Application Support/" + MCompany.GetSTDString();
    for (const MStringT<60>& name : pluginNames)
        if (!IsSafeScriptName(name))
            WriteToLog(MStringT<60>("Permissions script: plugin name skipped: ") << name);
    return plan;
}

MStringT<60> GetVerifiedScriptCommand(const MStringT<60>& scriptPath, const MStringT<60>& expectedMd5)
{
    if (!IsHexDigest(expectedMd5))
        throw MException::InvalidArgument(
            MStringT<60>::Format("The digest \"{0}\" of the script {1} is not 32 hexadecimal digits.").arg(expectedMd5).arg(scriptPath));
    MStringT<60> command("t=$(/usr/bin/mktemp \"${TMPDIR:-/tmp}/stowbay.XXXXXX\") && /bin/cat ");
    command << ShellQuote(scriptPath)
            << " > \"$t\" && [ \"$(/usr/bin/md5sum \"$t\" | /usr/bin/cut -d' ' -f1 | /usr/bin/tr a-f A-F)\" = "
               "\"$(printf '%s' \"$1\" | /usr/bin/tr a-f A-F)\" ] && /bin/bash \"$t\"; r=$?; /bin/rm -f \"$t\"; exit $r";
    return command;
}

//==================================================================================================
// The writability check

bool IsDirectoryFullyWritable(const MStringT<60>& path)
{
    const std::string native = MFileSystemRoot::GetNativePath(path);
    if (::access(native.c_str(), W_OK) != 0)
        return false;
    MFolderListing listing(AT_FDCWD, native.c_str());
    if (!listing.IsOpen())
        return false;
    // A folder whose own path names the certificate bundle holds nothing that is tested.
    std::string logged = path.GetSTDString();
    if (ContainsNoCase(logged.c_str(), "cacert.pem"))
        return true;
    return IsListingFullyWritable(listing, logged);
}

bool ScanDirectoryForLockedBundles(const MStringT<60>& path, const MStringList& names)
{
    MFolderListing listing(AT_FDCWD, MFileSystemRoot::GetNativePath(path).c_str());
    return listing.IsOpen() && ScanListing(listing, path, GetBundleNames(names));
}

bool AreAllRequiredFoldersWritable(const MStringList& names)
{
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
            WriteToLog(MStringT<60>("Write test failed for path: ") << folder);
            return false;
        }
        WriteToLog(MStringT<60>("Access test OK: ") << folder);
    }

    // Named as the installer's users know them; every file call maps them to this machine's folders.
    MStringT<60> dataFolders[3] = {Path::AppendPath(MStringT<60>("/Library/Application Support"), MCompany),
                                   Path::AppendPath(MStringT<60>(SharedDocuments), MCompany)};
    if (const MStringT<60> home = GetHomeFolder(); !home.IsEmpty())
        dataFolders[2] = Path::AppendPath(Path::AppendPath(home, MStringT<60>("Library/Application Support")), MCompany);
    for (const MStringT<60>& folder : dataFolders)
        if (!folder.IsEmpty() && MFile::Exists(folder) && !IsDirectoryFullyWritable(folder))
        {
            WriteToLog(MStringT<60>("Needs permissions fix: Locked file/folder inside ") << folder);
            return false;
        }

    for (const MPluginFormat& format : PluginFormats)
    {
        const MStringT<60> folder(format.Folder);
        if (MFile::Exists(folder) && ScanDirectoryForLockedBundles(folder, names))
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
    // A silent run has nobody to type a password: it repairs nothing and says why.
    if (SilentInstall)
    {
        const MStringT<60> message("The plugin folders need their permissions repaired, which needs an administrator password; a silent "
                                   "run asks for none. Start the installer once with its window, or run the silent installation as root.");
        WriteErrorToLog(message);
        return -1;
    }

    MStringT<60> md5;
    const MStringT<60> path = WritePermissionsScript(names, ownedByUser, 0, md5, group);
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

    const std::string script = MFileSystemRoot::GetNativePath(path);
    const std::string log = logPath.IsEmpty() ? std::string() : MFileSystemRoot::GetNativePath(logPath);
    const std::string digest = md5.GetSTDString();
    int result = -1;
    if (PrivilegedScriptRunner)
        result = PrivilegedScriptRunner(script.c_str(), log.c_str(), digest.c_str());
    else if (MWindows::Instance && MWindows::Instance->GetWindowSystem())
        result = MWindows::Instance->GetWindowSystem()->RunScriptWithPrivileges(script.c_str(), log.c_str(), digest.c_str());
    WriteToLog(MStringT<60>("Script results: ") << MStringT<60>(static_cast<long long>(result)));

    if (result == 0)
    {
        // The terminal's fallback removes the script itself.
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

bool FixPermissionsSilent(const MStringList& names, const MStringT<60>& group)
{
    WriteToLog(MStringT<60>("\nFixing folder permissions..."));
    try
    {
        MStringT<60> md5;
        const MStringT<60> path = WritePermissionsScript(names, 0, 1, md5, group);
        MStringT<60> wrapped("( ");
        wrapped << GetVerifiedScriptCommand(MFileSystemRoot::FromNative(MFileSystemRoot::GetNativePath(path).c_str()), md5)
                << " ) >/dev/null 2>&1";
        MStringList arguments;
        arguments.Add(MStringT<60>("-c"));
        arguments.Add(wrapped);
        arguments.Add(MStringT<60>("sh"));
        arguments.Add(md5);
        const int status = MFile::ExecuteFile(MStringT<60>("/bin/sh"), &arguments, MStringT<60>(), 1);
        WriteToLog(MStringT<60>("Script results: ") << MStringT<60>(static_cast<long long>(status)));
        MFile::Delete(path);
        return status == 0;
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
        SaveSettings(MSettingsFiles::Packages);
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

void MStowbayEngine::NoteFolderChange()
{
    // Only a process that is root repairs what it changed; the mark is set and saved once.
    if (geteuid() != 0 || FolderChangeNoted.exchange(true))
        return;
    if (GetPackageSetting(PendingKey, 0) != 0)
        return;
    SetPackageSetting(PendingKey, MVariant(static_cast<int8_t>(1)));
    SaveSettings(MSettingsFiles::Packages);
}

void MStowbayEngine::RemoveLeftoverRepairScript()
{
    const MStringT<60> script = Path::AppendPath(SettingsPath, MStringT<60>(ScriptName));
    try
    {
        // Only the file (or a link in its place, never what it points to): a folder of that name
        // is nothing the repair wrote.
        const std::string native = MFileSystemRoot::GetNativePath(script);
        struct stat status{};
        if (::lstat(native.c_str(), &status) != 0 || !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)))
            return;
        if (::unlink(native.c_str()) == 0)
            WriteToLog(MStringT<60>("Removed the repair script an interrupted run left: ") << script);
        else
            WriteToLog(MStringT<60>("The repair script an interrupted run left cannot be removed: ") << script << " ("
                                                                                                       << MStringT<60>(std::strerror(errno)) << ")");
    }
    catch (MException& exception)
    {
        WriteToLog(MStringT<60>("The repair script an interrupted run left cannot be removed: ") << exception.GetMessage());
    }
}

void MStowbayEngine::RepairPermissionsAsRoot()
{
    // Only what this process wrote can have owners or modes other than the last repair left: a
    // run that installed, replaced and removed nothing has nothing to repair, unless a repair is
    // owed from before.
    if (GetPackageSetting(PendingKey, 0) == 0)
    {
        WriteToLog(MStringT<60>("\nFolder permissions are left as they are: nothing was installed or removed."));
        return;
    }
    if (!FixPermissionsSilent(GetPluginNamesList(), InstallProcessing.AdminGroup))
        return;
    SetPackageSetting(PendingKey, MVariant(static_cast<int8_t>(0)));
    SaveSettings(MSettingsFiles::Packages);
}
