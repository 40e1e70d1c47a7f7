// The work of the download and install engine as far as this build carries it: publishing the
// status, the silent side of the dialog bridge and the cancelling of left-over marks. The
// transfers, installations, removals, update checks and offline data arrive with the engine;
// until then each of these operations finds nothing to do and says so where a user would
// expect an answer.

#include "app/MStowbayEngine.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>

void MStowbayEngine::ProcessOne()
{
    // Nothing is ever marked for transfer yet: every step is an idle one.
    ThreadInterval = 500;
}

void MStowbayEngine::SetDownloadInfo(const MStringT<60>& text, bool withProgress, double value)
{
    MStringT<60> line("  info : ");
    line << text;
    WriteToLog(line);
    MLockerT<1> lock(CurrentDownload.Lock);
    CurrentDownload.Text = text;
    if (withProgress)
        CurrentDownload.Progress = std::clamp(value, 0.0, 1.0);
}

int MStowbayEngine::ShowDialogFromDownloadThread(const MStringT<60>& message, char, const MStringT<60>&, const MStringT<60>&,
                                                 const MStringT<60>&, int defaultAnswer, char, const MStringT<60>&)
{
    if (SilentInstall)
    {
        MStringT<60> line("Dialog not shown in silent mode: ");
        line << message;
        WriteToLog(line);
        return defaultAnswer;
    }
    // The timer that shows the download thread's questions comes with the window's commands; no
    // question is asked before then.
    return defaultAnswer;
}

void MStowbayEngine::CheckForSelfUpdates()
{
    // No newer installer is looked for yet: the running one stays.
    UpToDate = true;
}

bool MStowbayEngine::CheckForUpdates(char)
{
    return false;
}

void MStowbayEngine::InstallChangeSelectedPlugins(bool, bool)
{
    WriteToLog(MStringT<60>("Install/change: Nothing new to install / change."));
    // A silent run with nothing to do is complete: the thread is not started at all.
    if (SilentInstall)
        DownloadThread.Stop();
}

void MStowbayEngine::UninstallPlugins()
{
    WriteToLog(MStringT<60>("Uninstall: nothing to remove."));
    if (SilentInstall && SilentUninstall)
        RunEnded = true;
}

void MStowbayEngine::CancelPreviousInstallations()
{
    {
        MLockerT<1> lock(MainLock);
        for (MPackageItem* package : PackageItems)
            package->CancelInstall();
        for (MPluginItem* plugin : PluginItems)
        {
            plugin->Install = false;
            plugin->Uninstall = false;
            plugin->UpdateStatus();
        }
    }
    SaveSettings(MSettingsFiles::Packages);
    SaveSettings(MSettingsFiles::Plugins);
}

void MStowbayEngine::CleanUpPKGAndMD5Files()
{
    // The package cache is filled by the transfers, which arrive with the engine.
}

void MStowbayEngine::CleanUpMD5Files()
{
}

void MStowbayEngine::LoadOfflineInstallationData(const MStringT<60>& folder)
{
    MStringT<60> line("Offline installation data are not loaded from ");
    line << folder << " in this build.";
    WriteToLog(line);
}

bool MStowbayEngine::AreAllRequiredFoldersWritable(MStringList&)
{
    return true;
}

void PerformSelfUpdate(const MStringT<60>& path)
{
    // Nothing fetches a newer installer yet, so nothing is handed over.
    throw MException::General(MStringT<60>::Format("The installer {0} cannot be verified by this build.").arg(path));
}
