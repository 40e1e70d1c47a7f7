/*
 * Runs the engine's background work: a thread loops through a timed wait and one ProcessOne step,
 * and the constructor routes the interpreter's questions, pauses and folder-change notices back
 * into the engine. Wake and the loop share the Woken flag under WakeLock. Teardown requests the
 * stop, then wakes, then waits. The empty virtual bodies at the end let the engine run without a
 * window.
 */
#include "app/MStowbayEngine.h"

#include "app/MStowbayAddons.h"
#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"

#include <chrono>

#include <unistd.h>

//==================================================================================================
// Download thread

MStowbayEngine::MDownloadThread::~MDownloadThread()
{
    // Stop comes before Wake so that the woken loop sees the request; the wait must end before
    // WakeLock and WakeChanged are destroyed.
    Stop();
    Wake();
    WaitFor(1);
}

int MStowbayEngine::MDownloadThread::Thread()
{
    while (!StopRequested())
    {
        {
            std::unique_lock<std::mutex> lock(WakeLock);
            // The interval is read once per wait: a change from 500 to 1 shortens the next wait,
            // not this one, unless Wake is called.
            WakeChanged.wait_for(lock, std::chrono::milliseconds(Owner->ThreadInterval.load()), [this] { return Woken; });
            Woken = false;
        }
        // A stop may arrive during the wait; without this second check one more step would run.
        if (StopRequested())
            break;
        Owner->ProcessOne();
    }
    return 0;
}

void MStowbayEngine::MDownloadThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(WakeLock);
        Woken = true;
    }
    WakeChanged.notify_one();
}

//==================================================================================================
// Engine

MStowbayEngine::MStowbayEngine()
{
    // The interpreter asks through the download thread's dialog bridge, the preset merge too.
    InstallProcessing.DialogFunction = [this](const MStringT<60>& message, char markup, const MStringT<60>& button1, const MStringT<60>& button2,
                                              const MStringT<60>& button3, int defaultAnswer, char details, const MStringT<60>& title) {
        return ShowDialogFromDownloadThread(message, markup, button1, button2, button3, defaultAnswer, details, title);
    };
    InstallProcessing.PresetQuestion = [this](MControl*, const MStringT<60>& question) {
        const int answer = ShowDialogFromDownloadThread(question, 1, MStringT<60>("Yes"), MStringT<60>("No"), MStringT<60>("Ignore"), 2, 0, MStringT<60>());
        // 1 gives Yes and 3 Ignore; anything else, including the default 2, gives No.
        return answer == 1 ? MPresetInstallAnswer::Yes : answer == 3 ? MPresetInstallAnswer::Ignore : MPresetInstallAnswer::No;
    };
    InstallProcessing.Pause = [this](int milliseconds) { Pause(milliseconds); };
    InstallProcessing.BeforeChange = [this](const std::string& folder, MChangeExtent extent) { NoteFolderChange(folder, extent); };
}

MStowbayEngine::~MStowbayEngine()
{
    // The thread's steps use the items: it ends before they go.
    DownloadThread.Stop();
    DownloadThread.Wake();
    DownloadThread.WaitFor(1);
    // DownloadThread's own destructor stops the thread too, but runs after this body, too late to
    // protect the lists.
    PackageItems.Clear();
    PluginItems.Clear();
    AddonItems.Clear();
    if (RepairJournal >= 0)
        ::close(RepairJournal);
}

void MStowbayEngine::ShowMessage(MStowbayMessage, const MStringT<60>&)
{
}

MContainerColored* MStowbayEngine::CreatePluginTile(MPluginItem&, int)
{
    return nullptr;
}

void MStowbayEngine::BeginCategory(MXmlItem&, int)
{
}

void MStowbayEngine::UpdateControlsInOfflineMode()
{
}
