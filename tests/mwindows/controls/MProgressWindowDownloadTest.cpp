#include "mwindows/controls/MProgressWindow.h"

#include "kernel/MException.h"
#include "kernel/MHTTPStream.h"
#include "mwindows/core/MClock.h"

#include "../../net/MNetTestEnvironment.h"
#include "DialogTestSupport.h"

#include <atomic>
#include <string>

//==============================================================================
// A download from nginx on 127.0.0.1 (with a throw-away CA) that reports into a progress window:
// the user clicks Cancel while it runs and confirms, and the transfer ends with the window's
// exception, carried out of the HTTP library.
//==============================================================================

namespace
{
/** A GUI clock that moves 60 ms with every read, so that a report is due for a repaint every few reads. */
std::atomic<std::int64_t> SteppingNow{5000000};

std::int64_t ReadStepping() noexcept
{
    return SteppingNow.fetch_add(60);
}

class MProgressWindowDownloadTest : public MDialogTest
{
};
} // namespace

TEST_F(MProgressWindowDownloadTest, AConfirmedCancelEndsTheTransferWithTheWindowsException)
{
    MNetTest::MTestRoot root;
    MNetTest::Net().Package();
    const MGUIClock::Source previous = MGUIClock::SetSource(&ReadStepping);
    std::string failure;
    int code = -1;
    {
        MProgressWindowOwner progress(*Window, MContent("Downloading the package"), 0, 1, 0, 1, 1, "Downloading");
        // The user's Cancel and the Yes to the question, delivered by the first report that flushes input.
        Gui.System->FlushDeliversQueue = true;
        Click(*progress.OwnedWindow->CancelButton);
        Then([this](MControl& question) { Click(*Find(question, "Button0")); });

        MHTTPStream stream;
        stream.InitGET(MNetTest::Net().Nginx().Url("/files/package10.bin").c_str(), &progress);
        try
        {
            stream.Process(5);
        }
        catch (const MException& exception)
        {
            failure = exception.GetMessage().GetSTDString();
            code = exception.GetCode();
        }
        EXPECT_TRUE(progress.OwnedWindow->CancelRequested);
        EXPECT_TRUE(Gui.System->Queue.empty()) << "the click and the answer were delivered";
    }
    MGUIClock::SetSource(previous);
    EXPECT_EQ(failure, "Processing has been cancelled.");
    EXPECT_EQ(code, 0);
}
