// The download thread and the GUI thread meet in the dialog bridge and the timer's flags: a
// question of the download thread is shown by the timer and answered within its polls, a stopping
// thread takes the default answer, and a run on the real download thread is finished by the
// timer, each request consumed once.

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace AppTest;

namespace
{
/** An engine that counts its waits and records the dialogs the GUI thread shows. */
class MBridgeEngine : public MSequencingEngine
{
public:
    void Pause(int milliseconds) override
    {
        ++Pauses;
        MStowbayEngine::Pause(milliseconds);
    }
    int ShowDialogNow(const MStringT<60>& message, char, const MStringT<60>&, const MStringT<60>&, const MStringT<60>&, char,
                      const MStringT<60>&) override
    {
        Shown.push_back(Std(message));
        return DialogAnswer;
    }
    void EnableInstallControls(bool enable, int) override { Enables.push_back(enable); }

    std::atomic<int> Pauses{0};
    int DialogAnswer = 3;
    /** GUI thread only. */
    std::vector<std::string> Shown;
    std::vector<bool> Enables;
};

class DownloadConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings = PrepareSettingsFolder();
        OpenApplicationLog(true);
    }
    void TearDown() override
    {
        Engine.DownloadThread.Stop();
        Engine.DownloadThread.WaitFor(1);
        CloseApplicationLog();
        ResetRunSwitches();
    }

    std::string Log() const { return ReadFile(Settings + "/log.txt"); }

    std::string Settings;
    MBridgeEngine Engine;
};
} // namespace

TEST_F(DownloadConcurrency, AQuestionOfTheDownloadThreadIsShownByTheTimerAndAnsweredOnce)
{
        Engine.DialogAnswer = 3;
    std::atomic<int> answer{-1};
    std::thread worker([&] {
        answer = Engine.ShowDialogFromDownloadThread(MStringT<60>("Rewrite?"), 0, MStringT<60>("Yes"), MStringT<60>("No"),
                                                     MStringT<60>(), 2, 0, MStringT<60>());
    });
    // The test thread is the GUI thread: its fake timer ticks until the question was served.
    while (Engine.Shown.empty())
    {
        Engine.ServeTimer();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    EXPECT_EQ(answer.load(), 3);
    EXPECT_EQ(Engine.Shown, std::vector<std::string>{"Rewrite?"});
    EXPECT_LE(Engine.Pauses.load(), 200) << "the thread polls in 50 ms steps";
    Engine.ServeTimer();
    EXPECT_EQ(Engine.Shown.size(), 1u) << "each request is consumed once";
    MLockerT<1> lock(Engine.Dialog.DialogLock);
    EXPECT_TRUE(Engine.Dialog.DialogMessage.IsEmpty());
}

TEST_F(DownloadConcurrency, AStoppingThreadTakesTheDefaultAnswerAndTheGuiThreadAsksAtOnce)
{
    Engine.DownloadThread.Stop();
    std::atomic<int> answer{-1};
    std::thread worker([&] {
        answer = Engine.ShowDialogFromDownloadThread(MStringT<60>("Q"), 0, MStringT<60>("A"), MStringT<60>(), MStringT<60>(), 2, 0,
                                                     MStringT<60>());
    });
    worker.join();
    EXPECT_EQ(answer.load(), 2);
    EXPECT_TRUE(Engine.Shown.empty());
    EXPECT_EQ(Engine.Dialog.DialogRequested.load(), 0);

    Engine.DialogAnswer = 1;
    EXPECT_EQ(Engine.ShowDialogFromDownloadThread(MStringT<60>("Now"), 0, MStringT<60>(), MStringT<60>(), MStringT<60>(), 2, 0,
                                                  MStringT<60>()),
              1);
    EXPECT_EQ(Engine.Shown, std::vector<std::string>{"Now"});
    EXPECT_EQ(Engine.Dialog.DialogRequested.load(), 0);

    SilentInstall = true;
    EXPECT_EQ(Engine.ShowDialogFromDownloadThread(MStringT<60>("Silent"), 0, MStringT<60>("A"), MStringT<60>(), MStringT<60>(), 2, 0,
                                                  MStringT<60>()),
              2);
    EXPECT_NE(Log().find("Dialog not shown in silent mode: Silent"), std::string::npos);
}

TEST_F(DownloadConcurrency, ARunOnTheDownloadThreadIsFinishedByTheTimerOnce)
{
    LoadText(Engine.Definition, "<Definition><category name=\"E\" columns=\"1\"><item name=\"Alpha\"/></category>"
                                "<files path=\"KWPKG/Alpha\" flags=\"global\"/><files path=\"KWPKG/Other\" flags=\"global\"/></Definition>");
    LoadText(Engine.PackageSettings, "<StowbayPackagesSettings/>");
    LoadText(Engine.PluginSettings, "<StowbayPluginsSettings/>");
    Engine.FillPackageItems();
    Engine.BuildPluginItems();
    Engine.SetPluginInfoToPkgs();
    for (MStowbayEngine::MPackageItem* package : Engine.PackageItems)
        package->Installed = true;
    Engine.PluginItems[0]->Installed = true;
    Engine.UninstallPlugins();
    ASSERT_EQ(Engine.RunMode.load(), MRunMode::UninstallAll);
    Engine.DownloadThread.Owner = &Engine;
    Engine.DownloadThread.Run();
    // The test thread is the GUI thread: its timer ticks until the run is finished.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Engine.RunMode.load() != MRunMode::Idle && std::chrono::steady_clock::now() < deadline)
    {
        Engine.ServeTimer();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(Engine.RunMode.load(), MRunMode::Idle);
    Engine.DownloadThread.Stop();
    Engine.DownloadThread.WaitFor(1);
    Engine.ServeTimer();
    EXPECT_EQ(Engine.InstallPackageCalls.Count, 2);
    EXPECT_FALSE(Engine.PluginItems[0]->Installed);
    EXPECT_EQ(Engine.FinalizeInstallPending.load(), 0);
    EXPECT_EQ(Engine.EnableControlsPending.load(), 0) << "consumed by the timer";
    // Disabled when the run was queued, enabled again when it ended (the finalisation, and the
    // request of the step that found the operation over when it came first).
    ASSERT_GE(Engine.Enables.size(), 2u);
    EXPECT_FALSE(Engine.Enables.front());
    EXPECT_TRUE(Engine.Enables.back());
}
