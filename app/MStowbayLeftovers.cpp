// What killed runs left, removed as the next run starts, whatever it is about: the temporaries
// beside the files of packages whose installation never ended (found through the mark each
// installation keeps while it is under way and the package's state file), the temporaries of the
// program's own files in the data folder, and installers half downloaded. The package cache of a
// half-loaded offline folder is mended in MStowbayOffline.cpp. Only what bears the name the
// program gives its temporaries, where it writes them, is removed; links are removed, never
// followed. What cannot be removed is said like every error of a run, and fails a silent one.

#include "app/MStowbayEngine.h"

#include "app/MStowbayGlobals.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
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
#include <functional>
#include <string>
#include <sys/stat.h>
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
 * The plain entries of the folder (a library path) whose names `accept` takes, as native names;
 * none when the folder cannot be listed. Links count as plain entries only with `links`.
 */
std::vector<std::string> ListLeftovers(const MStringT<60>& folder, bool links, const std::function<bool(const std::string&)>& accept)
{
    std::vector<std::string> names;
    std::string native;
    try
    {
        native = MFileSystemRoot::GetNativePath(folder);
    }
    catch (MException&)
    {
        return names;
    }
    DIR* listing = ::opendir(native.c_str());
    if (!listing)
        return names;
    while (const dirent* entry = ::readdir(listing))
    {
        struct stat status{};
        if (accept(entry->d_name) && ::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(status.st_mode) || (links && S_ISLNK(status.st_mode))))
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

} // namespace

void MStowbayEngine::ReportLeftoverNotRemoved(const MStringT<60>& sentence)
{
    WriteErrorToLog(MStringT<60>("Error: ") << sentence);
    SilentRunFailed = true;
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
    DIR* listing = nullptr;
    try
    {
        listing = ::opendir(MFileSystemRoot::GetNativePath(UninstallFolder).c_str());
    }
    catch (MException&)
    {
        return true;
    }
    if (!listing)
        return errno != ENOENT;
    const std::string ending = UnfinishedEnding;
    bool found = false;
    for (const dirent* entry = ::readdir(listing); entry && !found; entry = ::readdir(listing))
    {
        const std::string name = entry->d_name;
        found = name.size() > ending.size() && name.ends_with(ending);
    }
    ::closedir(listing);
    return found;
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

MStringList MStowbayEngine::RemoveLeftoversOfInstallation(MXmlItem& record)
{
    try
    {
        return InstallProcessing.RemoveLeftovers(record);
    }
    catch (MException& exception)
    {
        MStringList failed;
        failed.Add(exception.GetMessage());
        return failed;
    }
}

void MStowbayEngine::RemoveLeftoversOfUnfinishedInstallations()
{
    if (UninstallFolder.IsEmpty())
        return;
    const std::string ending = UnfinishedEnding;
    // Only the marks an installation made: plain files of that ending.
    const std::vector<std::string> marks = ListLeftovers(UninstallFolder, false, [&ending](const std::string& name) {
        return name.size() > ending.size() && name.ends_with(ending);
    });
    for (const std::string& mark : marks)
    {
        const MStringT<60> package = MFileSystemRoot::FromNative(mark.substr(0, mark.size() - ending.size()).c_str());
        MXmlItem state;
        bool recorded = false;
        try
        {
            recorded = LoadStateForRemoval(state, package);
        }
        catch (MException& exception)
        {
            // Like what cannot be deleted: what its record would have named stays, and so does the mark.
            ReportLeftoverNotRemoved(
                MStringT<60>::Format("What an unfinished installation of {0} left cannot be looked for: {1}").arg(package).arg(exception.GetMessage()));
            continue;
        }
        // Without its record (nor one kept aside) the installation never came to write anything.
        if (recorded)
        {
            WriteToLog(MStringT<60>::Format("Removing what an unfinished installation of {0} left").arg(package));
            const MStringList failed = RemoveLeftoversOfInstallation(state);
            // The mark stays with what is left, so the next run tries again.
            for (const MStringT<60>& error : failed)
                ReportLeftoverNotRemoved(
                    MStringT<60>::Format("What an unfinished installation of {0} left cannot be deleted: {1}").arg(package).arg(error));
            if (failed.Count > 0)
                continue;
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
    const std::string prefix = StowbayStr.GetSTDString() + "_";
    installers.Target = [&prefix](const std::string& target) { return target.starts_with(prefix); };
    const MStringT<60> downloads = MFile::SystemPath::Peek(MFile::SystemPath::Download);
    sweep(downloads, installers);
    if (!OfflineFolderPath.IsEmpty() && !(OfflineFolderPath == downloads))
        sweep(OfflineFolderPath, installers);
    for (const MStringT<60>& path : removed)
        WriteToLog(MStringT<60>("Removed the file a killed run left: ") << path);
    for (const MStringT<60>& failure : failures)
        ReportLeftoverNotRemoved(failure);
}
