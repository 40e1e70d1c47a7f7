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

/**
 * The process that wrote the file `name` when it is a temporary of the self-update's
 * WriteInOneStep for an installer or its package, ".<Kestowe_…>.<process id>.<attempt>.part";
 * 0 when it is none.
 */
pid_t GetInstallerPartWriter(const std::string& name)
{
    const std::string ending = ".part";
    std::string start(1, '.');
    start.append(StowbayStr.GetSTDString()).push_back('_');
    if (!name.starts_with(start) || !name.ends_with(ending))
        return 0;
    // The attempt, then the process id: each a dot and up to nine digits, read from the end.
    size_t end = name.size() - ending.size();
    pid_t writer = 0;
    for (int field = 0; field < 2; ++field)
    {
        size_t first = end;
        while (first > 0 && end - first <= 9 && name[first - 1] >= '0' && name[first - 1] <= '9')
            --first;
        if (first == end || end - first > 9 || first < 2 || name[first - 1] != '.')
            return 0;
        if (field == 1)
            writer = static_cast<pid_t>(std::stol(name.substr(first, end - first)));
        end = first - 1;
    }
    return writer;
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
// The program's own files

void MStowbayEngine::RemoveLeftoverDataFiles()
{
    // The data folder that holds the settings folder: the replacements "<file>.<process id>.tmp"
    // of gone processes, of the files there that the family's programs share (GPU.xml, the font
    // caches…) and of the window states in the program's own folder.
    const MStringT<60> root = MModule::GetDataPath_User(MStringT<60>(), 0);
    MFile::RemoveStaleReplacementsIn(root);
    const MStringT<60> states = MPathFormat<0>::AppendPath(root, StowbayStr);
    if (MFile::IsDirectory(states))
        MFile::RemoveStaleReplacementsBelow(states);
    // The temporaries of fixed name that only this program writes there: while this run holds the
    // single-instance lock, no other one can be writing them.
    const std::string presets = ".presets.new";
    const std::vector<std::string> left = ListLeftovers(root, true, [&presets](const std::string& name) {
        return name == "InstallerComponents.xml.new" || (name.size() > presets.size() && name.ends_with(presets));
    });
    for (const std::string& name : left)
    {
        const MStringT<60> path = MPathFormat<0>::AppendPath(root, MFileSystemRoot::FromNative(name.c_str()));
        const int error = ::unlink(MFileSystemRoot::GetNativePath(path).c_str()) == 0 ? 0 : errno;
        if (error == 0 || error == ENOENT)
            WriteToLog(MStringT<60>("Removed the file a killed run left: ") << path);
        else
            ReportLeftoverNotRemoved(
                MStringT<60>::Format("The file \"{0}\" a killed run left cannot be removed: {1}.").arg(path).arg(LeftoverReason(error)));
    }
}

//==================================================================================================
// Installers half downloaded

void MStowbayEngine::RemoveLeftoverInstallerDownloads()
{
    std::vector<MStringT<60>> folders = {MFile::SystemPath::Peek(MFile::SystemPath::Download)};
    if (!OfflineFolderPath.IsEmpty() && !(OfflineFolderPath == folders[0]))
        folders.push_back(OfflineFolderPath);
    for (const MStringT<60>& folder : folders)
    {
        // Only a writer that is gone, and only its own plain file: another run's download goes on.
        const std::vector<std::string> left =
            ListLeftovers(folder, false, [](const std::string& name) { return MIsProcessGone(GetInstallerPartWriter(name)); });
        for (const std::string& name : left)
        {
            const MStringT<60> path = MPathFormat<0>::AppendPath(folder, MFileSystemRoot::FromNative(name.c_str()));
            const std::string native = MFileSystemRoot::GetNativePath(path);
            struct stat status{};
            if (::lstat(native.c_str(), &status) != 0 || status.st_uid != ::geteuid())
                continue;
            const int error = ::unlink(native.c_str()) == 0 ? 0 : errno;
            if (error == 0 || error == ENOENT)
                WriteToLog(MStringT<60>("Removed the file a killed download left: ") << path);
            else
                ReportLeftoverNotRemoved(
                    MStringT<60>::Format("The file \"{0}\" a killed download left cannot be removed: {1}.")
                        .arg(path)
                        .arg(LeftoverReason(error)));
        }
    }
}
