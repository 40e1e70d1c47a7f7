// The module's own rules: reading the command line, and the silent run's wait for the download
// thread (counted in polls, never timed).

#include "app/MStowbayApp.h"

#include "AppTestSupport.h"

#include "kernel/MThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace AppTest;

namespace
{
MStringList Arguments(const std::vector<std::string>& arguments)
{
    MStringList list;
    for (const std::string& argument : arguments)
        list.Add(Text(argument));
    return list;
}

/** The names as "[a|b]", so that no list and a list of one empty name differ. */
std::string Plugins(const MStowbayCommandLine& line)
{
    return line.Plugins.Count == 0 ? std::string() : "[" + Std(line.Plugins.GetString("|")) + "]";
}
} // namespace

TEST(MStowbayCommandLine, OptionsAndPluginListsAreReadInOrder)
{
    struct Case
    {
        std::vector<std::string> Arguments;
        bool Silent;
        bool Uninstall;
        bool Mossdeck;
        bool Help;
        bool RunTest;
        std::string Plugins;
        std::string Ignored = "";
    };
    const Case cases[] = {
        {{}, false, false, false, false, false, ""},
        {{"/silent"}, true, false, false, false, false, ""},
        {{"/SILENT", "/UnInstall", "/Mossdeck"}, true, true, true, false, false, ""},
        {{"/silent", "Alpha;Beta"}, true, false, false, false, false, "[Alpha|Beta]"},
        {{"/silent", "Alpha;;Beta", "Gamma;"}, true, false, false, false, false, "[Alpha||Beta|Gamma]"},
        {{"/silent", ";Alpha; Beta"}, true, false, false, false, false, "[|Alpha| Beta]"},
        // A list that is given is a list, even an empty one ("$NAME" of an empty variable).
        {{"/silent", "/uninstall", ""}, true, true, false, false, false, "[]"},
        {{"/silent", "", "Alpha"}, true, false, false, false, false, "[|Alpha]"},
        {{"/silent", ";"}, true, false, false, false, false, "[]"},
        {{"/unknown", "/Ünknown"}, false, false, false, false, false, "", "/unknown|/Ünknown"},
        {{"/silent", "/unistall", "Alpha"}, true, false, false, false, false, "[Alpha]", "/unistall"},
        {{"Kestowe", "Alpha"}, false, false, false, false, false, "[Alpha]"},          // the program's name first
        {{"./bin/Installer.app", "Alpha"}, false, false, false, false, false, "[Alpha]"},
        {{"Alpha", "Kestowe"}, false, false, false, false, false, "[Alpha|Kestowe]"},   // only the first is skipped
        {{".app", "Alpha"}, false, false, false, false, false, "[.app|Alpha]"},         // ".app" at its start is a name
        {{"/silent", "/help", "/uninstall", "Alpha"}, true, false, false, true, false, ""},
        {{"/runtestafterbuild", "/help"}, false, false, false, true, true, ""},
        {{"/help", "/runtestafterbuild"}, false, false, false, true, false, ""},
    };
    for (const Case& test : cases)
    {
        const MStowbayCommandLine line = MStowbayCommandLine::Parse(Arguments(test.Arguments));
        const std::string arguments = Std(Arguments(test.Arguments).GetString(" "));
        EXPECT_EQ(line.Silent, test.Silent) << arguments;
        EXPECT_EQ(line.Uninstall, test.Uninstall) << arguments;
        EXPECT_EQ(line.Mossdeck, test.Mossdeck) << arguments;
        EXPECT_EQ(line.Help, test.Help) << arguments;
        EXPECT_EQ(line.RunTestAfterBuild, test.RunTest) << arguments;
        EXPECT_EQ(Plugins(line), test.Plugins) << arguments;
        EXPECT_EQ(Std(line.Ignored.GetString("|")), test.Ignored) << arguments;
    }
}

TEST(MStowbayApp, TheSilentWaitEndsWithTheDownloadThreadOrAfterItsPolls)
{
    int sleeps = 0;
    const auto sleep = [&sleeps](int milliseconds) {
        EXPECT_EQ(milliseconds, 100);
        ++sleeps;
    };

    MThread idle;
    EXPECT_TRUE(MStowbayApp::WaitForDownloadThread(idle, 18000, sleep));
    EXPECT_EQ(sleeps, 1) << "a thread that never ran ends the wait after one sleep";

    std::atomic<bool> release{false};
    MThread running([&release] {
        while (!release)
            MThread::Sleep(1);
        return 0;
    });
    running.Run();
    while (running.GetState() != MThread::StateRunning)
        MThread::Sleep(1);
    sleeps = 0;
    EXPECT_FALSE(MStowbayApp::WaitForDownloadThread(running, 7, sleep));
    EXPECT_EQ(sleeps, 7) << "a thread still running after every poll ends the wait";

    sleeps = 0;
    const auto releaseOnThird = [&](int) {
        if (++sleeps == 3)
        {
            release = true;
            running.WaitFor(1);
        }
    };
    EXPECT_TRUE(MStowbayApp::WaitForDownloadThread(running, 18000, releaseOnThird));
    EXPECT_EQ(sleeps, 3);
}
