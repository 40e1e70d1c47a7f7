// What killed runs left, removed as the next run starts, whatever it is about: the temporaries
// beside the files of packages whose installation never ended (found through the mark each
// installation keeps while it is under way and the package's state file), the temporaries of the
// program's own files in the data folder, and installers half downloaded. The package cache of a
// half-loaded offline folder is mended in MStowbayOffline.cpp. Only what bears the name the
// program gives its temporaries, where it writes them, is removed; links are removed, never
// followed. What cannot be removed is named, in every run that meets it; it fails a silent run
// only when it is the account's own of an unfinished installation that the run does not finish.

#include "app/MStowbayEngine.h"

#include "app/MAddonInstallers.h"
#include "app/MStowbayGlobals.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProcess.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
const char* const UnfinishedEnding = ".unfinished";

/**
 * Whether `target` (a temporary's, MFile::GetTemporaryTarget) names a file that the program and
 * its library write in one step into the data folder the family's programs share: the files of
 * the toolkit, the installer's record and the add-ons' configuration, a product's presets, the
 * state of a window that belongs to no module. The folder holds files of the user's and of other
 * programs as well, whose temporaries are not the program's to take.
 */
bool IsWrittenInDataFolder(const std::string& target)
{
    for (const char* name : {"GPU.xml", "InstallerComponents.xml", "TobriskConfig.xml", "FavouritePaths.xml", "StyleSettingsV13.cfg",
                             "SystemFonts11.cache", "SystemFonts11all.cache", "OnlinePresetExchangeLog.txt"})
        if (target == name)
            return true;
    const auto between = [&target](std::string_view before, std::string_view after) {
        if (target.size() <= before.size() + after.size() || !target.starts_with(before) || !target.ends_with(after))
            return std::string();
        return target.substr(before.size(), target.size() - before.size() - after.size());
    };
    // A product's name is one plain folder name (the add-on installers refuse any other).
    const std::string product = between("", ".presets");
    if (!product.empty() && MAddonInstallers::IsPlainFolderName(MFileSystemRoot::FromNative(product.c_str())))
        return true;
    // A window's state file: "Window_" and its id, every other character "_".
    const std::string window = between("Window_", ".winstate");
    return !window.empty() && window.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-. ") == std::string::npos;
}

/** The system's reason for `error` (an errno value). */
MStringT<60> LeftoverReason(int error)
{
    return MFileSystemRoot::FromNative(std::strerror(error));
}

/**
 * The names of the marks in the folder (a library path): its entries of whatever kind whose
 * names end in UnfinishedEnding, as native names. False, with errno set, when the folder cannot
 * be listed (EINVAL: the path may not be mapped).
 */
bool ListMarks(const MStringT<60>& folder, std::vector<std::string>& marks)
{
    DIR* listing = nullptr;
    const int opened = MFileSystemRoot::AtEntry(folder, [](int parent, const char* name) {
        return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (opened < 0 || !(listing = ::fdopendir(opened)))
    {
        const int error = errno;
        if (opened >= 0)
            ::close(opened);
        errno = error;
        return false;
    }
    const std::string_view ending = UnfinishedEnding;
    while (const dirent* entry = ::readdir(listing))
    {
        const std::string_view name = entry->d_name;
        if (name.size() > ending.size() && name.ends_with(ending))
            marks.emplace_back(name);
    }
    ::closedir(listing);
    return true;
}

/**
 * Keeps aside what stands at the mark's name when it is not what an installation makes there (a
 * plain file), and says so; true when it is moved away, so that the mark is no longer there.
 */
bool KeepOddMarkAside(const MStringT<60>& mark)
{
    try
    {
        MFileStream file;
        MDamagedFile::Open(file, mark, MDamagedFile::Links::Refused);
        return false;
    }
    catch (MException& error)
    {
        const MStringT<60> kept = MDamagedFile::KeepAside(mark);
        WriteErrorToLog(MStringT<60>("Warning: ") << MDamagedFile::Describe(mark, "mark of an unfinished installation", error.GetMessage(), kept,
                                                                             "what the installation left is looked for through its state file"));
        return !kept.IsEmpty();
    }
}
} // namespace

void MStowbayEngine::NameLeftoverKept(const MStringT<60>& sentence)
{
    WriteErrorToLog(MStringT<60>("Warning: ") << sentence);
}

bool MStowbayEngine::HasSilentRunFailed() const
{
    return SilentRunFailed || !UnsettledInstallations.empty() || HasStoreSaveFailed();
}

//==================================================================================================
// Installations that never ended

MStringT<60> MStowbayEngine::GetUnfinishedMark(const MStringT<60>& packageName) const
{
    return MPathFormat<0>::AppendPath(UninstallFolder, MStringT<60>(packageName) << UnfinishedEnding);
}

bool MStowbayEngine::IsAnyInstallationUnfinished() const
{
    if (UninstallFolder.IsEmpty())
        return true;
    std::vector<std::string> marks;
    if (!ListMarks(UninstallFolder, marks))
        return errno != ENOENT;
    return !marks.empty();
}

void MStowbayEngine::MarkInstallationUnfinished(const MStringT<60>& packageName) const
{
    const MStringT<60> mark = GetUnfinishedMark(packageName);
    // An empty file: its name is the record. Made only where nothing stands, so that nothing
    // planted at its name is opened (a link is never followed, a pipe never waited on); a plain
    // file there is the mark an earlier run left, which the start-up sweep kept, and the record
    // already.
    const int made = MFileSystemRoot::AtEntry(mark, [](int folder, const char* name) {
        const int file = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (file >= 0)
            return ::close(file);
        const int error = errno;
        struct stat status{};
        if (error == EEXIST && ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            return 0;
        errno = error;
        return -1;
    });
    const int error = errno;
    if (made == 0)
        return;
    throw MException::General(MStringT<60>::Format("Cannot create the file {0}: {1}.").arg(mark).arg(LeftoverReason(error)));
}

void MStowbayEngine::ClearUnfinishedMark(const MStringT<60>& packageName) const
{
    const MStringT<60> mark = GetUnfinishedMark(packageName);
    // Left in place, it only makes the next run look for leftovers that are not there.
    const int error = MFileSystemRoot::AtEntry(mark, [](int folder, const char* name) { return ::unlinkat(folder, name, 0); }) == 0 ? 0 : errno;
    if (error != 0 && error != ENOENT)
        WriteToLog(MStringT<60>::Format("  The mark {0} cannot be deleted: {1}.").arg(mark).arg(LeftoverReason(error)));
}

void MStowbayEngine::SettleUnfinishedMark(const MStringT<60>& packageName, MXmlItem& record, bool completed)
{
    const std::string name = packageName.GetSTDString();
    // A failed installation has removed what it was writing, and one that completes a package this
    // run could not clean up has written every file of it: what earlier ones left beside them is
    // swept once more. Otherwise nothing of its own can be left beside its files but what the run
    // has named already.
    bool left = InstallProcessing.OwnLeftoversKept > 0;
    if (!completed || UnsettledInstallations.count(name))
        left = InstallProcessing.RemoveLeftovers(record).Count > 0 || left;
    if (left)
    {
        // The mark stays with what is left, so the next run tries again.
        if (UnfinishedInstallations.count(name))
            UnsettledInstallations.insert(name);
        return;
    }
    ClearUnfinishedMark(packageName);
    if (completed && UnsettledInstallations.erase(name))
    {
        const MStringT<60> line = MStringT<60>::Format("The unfinished installation of {0} is complete now: nothing it left is there any more.").arg(packageName);
        WriteToLog(line);
        if (SilentInstall && !MossdeckSilent)
            Console.WriteLine(line, 1);
    }
}

MStringT<60> MStowbayEngine::GetPluginBringing(const MStringT<60>& packageName) const
{
    const auto same = [](const MStringT<60>& a, const MStringT<60>& b) { return CompareStrings(a, 0, b, 0, INT_MAX) == 0; };
    // A package an installation can bring to this computer: one of the system ("mac" not 0) and
    // the architecture ("archenabled" not 0) that the package list releases a version of (a run
    // without the list, offline, cannot tell, and takes every one).
    const MXmlItem* const listed = Database.GetFirstChild();
    const auto installable = [&](const MXmlItem& files, const MStringT<60>& name) {
        const auto flag = [&files](const char* key) {
            return static_cast<std::uint8_t>(MVariant(files.GetAttribute(MStringT<60>(key), MStringT<60>("1"))).GetInt64()) != 0;
        };
        if (!flag("mac") || !flag("archenabled"))
            return false;
        if (!listed)
            return true;
        for (const MXmlItem* released = listed; released; released = released->GetNext())
            if (same(released->GetName(), MStringT<60>("packages")) && same(released->GetAttribute(MStringT<60>("name"), MStringT<60>()), name))
                return released->GetFirstChild() != nullptr;
        return false;
    };
    // The catalogue's packages say whether this one is shared, and which plugins have one of
    // their own for this computer (their main packages).
    bool shared = false;
    bool installableHere = false;
    std::vector<std::pair<MStringT<60>, MStringT<60>>> mainPackages;
    for (const MXmlItem* files = Definition.GetFirstChild(); files; files = files->GetNext())
    {
        if (!same(files->GetName(), MStringT<60>("files")))
            continue;
        const MStringT<60> name = GetPackageNameOf(files->GetAttribute(MStringT<60>("path"), MStringT<60>()));
        const MStringT<60> flags = files->GetAttribute(MStringT<60>("flags"), MStringT<60>());
        if (same(name, packageName))
        {
            shared = same(flags, MStringT<60>("gbyplugcompany"));
            installableHere = installable(*files, name);
        }
        if (same(flags, MStringT<60>("global")) && installable(*files, name))
            mainPackages.emplace_back(GetPluginNameOf(name), name);
    }
    // Installed as the package settings record it: they are saved after every package, the
    // plugin settings only at the steps of a run.
    const auto installed = [&](const MStringT<60>& package) {
        MLockerT<1> lock(SettingsLock);
        for (const MXmlItem* item = PackageSettings.GetFirstChild(); item; item = item->GetNext())
            if (same(item->GetAttribute(MStringT<60>("name"), MStringT<60>()), package))
                return static_cast<std::uint8_t>(MVariant(item->GetAttribute(MStringT<60>("Installed"), MStringT<60>("0"))).GetInt64()) != 0;
        return false;
    };
    // No installation brings a package of another system, or one the package list does not release.
    if (!installableHere)
        return MStringT<60>();
    const MStringT<60> owner = GetPluginNameOf(packageName);
    MStringT<60> first;
    for (const MXmlItem* category = Definition.GetFirstChild(); category; category = category->GetNext())
        for (const MXmlItem* item = category->GetFirstChild(); item; item = item->GetNext())
        {
            if (!same(category->GetName(), MStringT<60>("category")) || !same(item->GetName(), MStringT<60>("item")))
                continue;
            const MStringT<60> plugin = item->GetAttribute(MStringT<60>("name"), MStringT<60>());
            if (!shared)
            {
                if (same(plugin, owner))
                    return plugin;
                continue;
            }
            bool own = false;
            for (const auto& [pluginName, package] : mainPackages)
                if (same(pluginName, plugin))
                {
                    if (installed(package))
                        return plugin;
                    own = true;
                }
            if (own && first.IsEmpty())
                first = plugin;
        }
    return first;
}

MStringT<60> MStowbayEngine::GetWayOut(const MStringT<60>& packageName) const
{
    const MStringT<60> plugin = GetPluginBringing(packageName);
    if (plugin.IsEmpty())
        return MStringT<60>::Format("No plugin of the catalogue brings the package {0} to this computer: no installation clears this.").arg(packageName);
    return MStringT<60>::Format("Installing it again clears this: {0} /silent {1}").arg(MFile::QuoteForShell(GetCommandName())).arg(MFile::QuoteForShell(plugin));
}

void MStowbayEngine::RemoveLeftoversOfUnfinishedInstallations()
{
    if (UninstallFolder.IsEmpty())
        return;
    std::vector<std::string> marks;
    if (!ListMarks(UninstallFolder, marks))
        return;
    const std::string ending = UnfinishedEnding;
    for (const std::string& mark : marks)
    {
        const MStringT<60> package = MFileSystemRoot::FromNative(mark.substr(0, mark.size() - ending.size()).c_str());
        const std::string name = package.GetSTDString();
        // Whatever stands at the mark's name, the installation it stands for is cleaned up.
        const bool markKeptAside = KeepOddMarkAside(GetUnfinishedMark(package));
        UnfinishedInstallations.insert(name);
        // The mark stays with what is left, so the next run tries again.
        const auto keepMark = [&] {
            UnsettledInstallations.insert(name);
            if (!markKeptAside)
                return;
            try
            {
                MarkInstallationUnfinished(package);
            }
            catch (MException& exception)
            {
                WriteErrorToLog(MStringT<60>("Error: ") << exception.GetMessage());
            }
        };
        MXmlItem state;
        bool recorded = false;
        try
        {
            recorded = LoadStateForRemoval(state, package);
        }
        catch (MException& exception)
        {
            // Like what cannot be deleted: what its record would have named stays, and so does the mark.
            const MStringT<60> sentence =
                MStringT<60>::Format("What an unfinished installation of {0} left cannot be looked for: {1}").arg(package).arg(exception.GetMessage());
            WriteErrorToLog(MStringT<60>("Error: ") << sentence);
            // The way out the sentence names is the user's to take: a window shows it too.
            if (!SilentInstall)
                ShowMessage(MStowbayMessage::Error, sentence);
            keepMark();
            continue;
        }
        // Without its record (nor one kept aside) the installation never came to write anything.
        if (recorded)
        {
            WriteToLog(MStringT<60>::Format("Removing what an unfinished installation of {0} left").arg(package));
            InstallProcessing.UnfinishedPackage = package;
            const bool left = InstallProcessing.RemoveLeftovers(state).Count > 0;
            InstallProcessing.UnfinishedPackage.Clear();
            if (left)
            {
                keepMark();
                continue;
            }
        }
        ClearUnfinishedMark(package);
    }
}

//==================================================================================================
// Temporaries of killed writers

void MStowbayEngine::RemoveLeftoverTemporaries()
{
    MStringList failures;
    MStringList removed;
    const auto sweep = [&](const MStringT<60>& folder, const MFile::Sweep& how) {
        const MStringList gone = MFile::RemoveStaleTemporaries(folder, how, failures);
        for (const MStringT<60>& path : gone)
            removed.Add(path);
    };
    // The data folder holds the files the family's programs share (GPU.xml, the font caches…)
    // beside the user's: only the temporaries of the files the program writes there go. The
    // program's own folders below it, its settings and window states, are its alone.
    const MStringT<60> root = MModule::GetDataPath_User(MStringT<60>(), 0);
    MFile::Sweep shared;
    shared.Target = IsWrittenInDataFolder;
    sweep(root, shared);
    MFile::Sweep below;
    below.Depth = MFile::Sweep::Deepest;
    for (const MStringT<60>& own : {SettingsPath, MPathFormat<0>::AppendPath(root, StowbayStr)})
        sweep(own, below);
    // Only the installers of the program among what the user downloads.
    MFile::Sweep installers;
    installers.Target = IsInstallerName;
    const MStringT<60> downloads = MFile::SystemPath::Peek(MFile::SystemPath::Download);
    sweep(downloads, installers);
    if (!OfflineFolderPath.IsEmpty() && !(OfflineFolderPath == downloads))
        sweep(OfflineFolderPath, installers);
    for (const MStringT<60>& path : removed)
        WriteToLog(MStringT<60>("Removed the file a killed run left: ") << path);
    for (const MStringT<60>& failure : failures)
        NameLeftoverKept(failure);
}
