#include "kernel/MDateTime.h"
#include "kernel/MMemoryStream.h"
#include "mwindows/presets/MPresetManager.h"

#include "PresetDialogTestSupport.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

//==============================================================================
// The corrupt-file question of an installation that runs on another thread: asked in the
// standard dialog on the GUI thread through a relay that stands for the application's dialog
// bridge, never on the installing thread.
//==============================================================================

using namespace PresetTest;

namespace
{
class MPresetInstallQuestionConcurrencyTest : public DialogFixture
{
};
} // namespace

TEST_F(MPresetInstallQuestionConcurrencyTest, AnInstallationOnAnotherThreadAsksOnTheGUIThreadThroughTheRelay)
{
    const std::string path = User("Demo.presets");
    MScratchFolder::Write(path, "damaged");
    const std::string delivered = Mbx(*Parse(R"(<Demopresets><preset name="New"><state value="n"/></preset></Demopresets>)"));

    // The relay stands for an application's dialog bridge: the job waits for the GUI thread.
    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> pending;
    bool done = false;
    const MRunOnGUIThread relay = [&](const std::function<void()>& job) {
        std::unique_lock<std::mutex> guard(lock);
        pending = job;
        changed.notify_all();
        changed.wait(guard, [&] { return done; });
    };
    const int windowsBefore = Gui.Windows.Windows.Count;
    int windowsOnTheWorker = -1;
    int result = 0;
    std::thread download([&] {
        MMemoryStream stream;
        stream.Write(delivered.data(), static_cast<long long>(delivered.size()));
        stream.Seek(0, MStream::SeekFromStart);
        MStringT<60> log;
        // Without a relay the question is not asked here at all: the answer is No.
        EXPECT_EQ(MPresetManager::MakeDialogQuestion(nullptr)(nullptr, MStringT<60>("q")), MPresetInstallAnswer::No);
        EXPECT_EQ(MPresetManager::AskInDialog(Window, MStringT<60>("q")), MPresetInstallAnswer::No);
        windowsOnTheWorker = Gui.Windows.Windows.Count;
        result = MPresetManager::Install(Window, Folders::Lib(path), stream, MDateTime(), log,
                                         MPresetManager::MakeDialogQuestion(relay));
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return static_cast<bool>(pending); });
    }
    ThenAnswer("Yes");
    pending();
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    changed.notify_all();
    download.join();
    EXPECT_EQ(windowsOnTheWorker, windowsBefore) << "no window was made on the installing thread";
    EXPECT_EQ(result, MPresetManager::InstallWrittenAsDelivered);
    EXPECT_EQ(MScratchFolder::Read(path), delivered) << "Yes rewrote the file";
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Buttons, (std::vector<std::string>{"Yes", "No", "Ignore"}));

    // A bridge that gives up without running the job: the answer is No, and the job run later asks nothing.
    std::function<void()> late;
    MPresetInstallAnswer lateAnswer = MPresetInstallAnswer::Yes;
    std::thread giveUp([&] {
        lateAnswer = MPresetManager::MakeDialogQuestion([&late](const std::function<void()>& job) { late = job; })(
            Window, MStringT<60>("q"));
    });
    giveUp.join();
    EXPECT_EQ(lateAnswer, MPresetInstallAnswer::No);
    Seen.clear();
    ThenAnswer("Yes");
    late();
    EXPECT_TRUE(Seen.empty()) << "no question once the installation went on";
    Gui.System->Queue.clear();
}
