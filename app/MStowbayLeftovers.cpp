// What killed runs left, removed as the next run starts, whatever it is about: the temporaries
// beside the files of packages whose installation never ended (found through the mark each
// installation keeps while it is under way and the package's state file), the temporaries of the
// program's own files in the data folder, and installers half downloaded. The package cache of a
// half-loaded offline folder is mended in MStowbayOffline.cpp. Only what bears the name the
// program gives its temporaries, where it writes them, is removed; links are removed, never
// followed. What cannot be removed is named, in every run that meets it; it fails a silent run
// only when it is the account's own of an unfinished installation that the run does not finish.

#include "app/MStowbayEngine.h"

#include "app/MStowbayGlobals.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProcess.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MXmlItem.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{
const char* const UnfinishedEnding = ".unfinished";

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
    try
    {
        listing = ::opendir(MFileSystemRoot::GetNativePath(folder).c_str());
    }
    catch (MException&)
    {
        errno = EINVAL;
        return false;
    }
    if (!listing)
        return false;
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
    return SilentRunFailed || !UnsettledInstallations.empty();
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
    // An empty file: its name is the record. Never made through a link planted at its name, nor
    // waiting on a pipe put there (which then fails, as no reader has it open).
    const int file = ::open(MFileSystemRoot::GetNativePath(mark).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (file < 0)
    {
        const int error = errno;
        throw MException::General(MStringT<60>::Format("Cannot create the file {0}: {1}.").arg(mark).arg(LeftoverReason(error)));
    }
    ::close(file);
}

void MStowbayEngine::ClearUnfinishedMark(const MStringT<60>& packageName) const
{
    const MStringT<60> mark = GetUnfinishedMark(packageName);
    // Left in place, it only makes the next run look for leftovers that are not there.
    const int error = ::unlink(MFileSystemRoot::GetNativePath(mark).c_str()) == 0 ? 0 : errno;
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

MStringT<60> MStowbayEngine::GetWayOut(const MStringT<60>& packageName) const
{
    // Looked up in the catalogue itself: the start-up sweep asks before the plugins are built.
    const MStringT<60> plugin = GetPluginNameOf(packageName);
    bool owned = false;
    for (const MXmlItem* category = Definition.GetFirstChild(); category && !owned; category = category->GetNext())
        for (const MXmlItem* item = category->GetFirstChild(); item && !owned; item = item->GetNext())
            owned = item->GetName() == MStringT<60>("item") && item->GetAttribute(MStringT<60>("name"), MStringT<60>()) == plugin;
    if (!owned)
        return MStringT<60>::Format("Installing a plugin again clears this: {0} /silent and the plugin's name.").arg(GetCommandName());
    MStringT<60> argument = plugin;
    for (int i = 0; i < plugin.GetLength(); ++i)
    {
        const auto code = plugin.GetAt(i).GetCode();
        if (!((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == '-' || code == '_' || code == '.'))
        {
            argument = MStringT<60>("\"") << plugin << "\"";
            break;
        }
    }
    return MStringT<60>::Format("Installing it again clears this: {0} /silent {1}").arg(GetCommandName()).arg(argument);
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
            WriteErrorToLog(
                MStringT<60>::Format("Error: What an unfinished installation of {0} left cannot be looked for: {1}").arg(package).arg(exception.GetMessage()));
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
    // The data folder holds the files the family's programs share (GPU.xml, the font caches…);
    // the program's own folders below it, its settings and window states, are its alone.
    const MStringT<60> root = MModule::GetDataPath_User(MStringT<60>(), 0);
    sweep(root, MFile::Sweep());
    MFile::Sweep below;
    below.Depth = MFile::Sweep::Deepest;
    for (const MStringT<60>& own : {SettingsPath, MPathFormat<0>::AppendPath(root, StowbayStr)})
        sweep(own, below);
    // Only the installers of the program among what the user downloads.
    MFile::Sweep installers;
    const std::string prefix = MFileSystemRoot::ToNative(StowbayStr) + "_";
    installers.Target = [&prefix](const std::string& target) { return target.starts_with(prefix); };
    const MStringT<60> downloads = MFile::SystemPath::Peek(MFile::SystemPath::Download);
    sweep(downloads, installers);
    if (!OfflineFolderPath.IsEmpty() && !(OfflineFolderPath == downloads))
        sweep(OfflineFolderPath, installers);
    for (const MStringT<60>& path : removed)
        WriteToLog(MStringT<60>("Removed the file a killed run left: ") << path);
    for (const MStringT<60>& failure : failures)
        NameLeftoverKept(failure);
}
