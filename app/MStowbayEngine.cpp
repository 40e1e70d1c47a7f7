#include "app/MStowbayEngine.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"

//==================================================================================================
// Download thread

MStowbayEngine::MDownloadThread::~MDownloadThread()
{
    Stop();
    WaitFor(1);
}

int MStowbayEngine::MDownloadThread::Thread()
{
    while (!StopRequested())
    {
        MThread::Sleep(Owner->ThreadInterval.load());
        if (StopRequested())
            break;
        Owner->ProcessOne();
    }
    return 0;
}

//==================================================================================================
// Engine

MStowbayEngine::MStowbayEngine() = default;

MStowbayEngine::~MStowbayEngine()
{
    // The thread's steps use the items: it ends before they go.
    DownloadThread.Stop();
    DownloadThread.WaitFor(1);
    PackageItems.Clear();
    PluginItems.Clear();
}

void MStowbayEngine::ShowMessage(MStowbayMessage, const MStringT<60>&)
{
}

MContainerColored* MStowbayEngine::CreatePluginTile(MPluginItem&, int)
{
    return nullptr;
}

void MStowbayEngine::UpdateControlsInOfflineMode()
{
}
