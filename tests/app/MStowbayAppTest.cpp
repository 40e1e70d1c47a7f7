// The module's own rules: reading the command line, the silent run's wait for the download
// thread (its outcome, never its time), and the style of a run that shows no window.

#include "app/MStowbayApp.h"

#include "AppTestSupport.h"

#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MThread.h"
#include "mwindows/styles/MBaseStyle.h"

#include "MBuiltInResources.h"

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

TEST(MStowbayApp, TheSilentWaitEndsWithTheDownloadThreadOrAtItsTimeLimit)
{
    MStowbayApp app;
    EXPECT_EQ(app.SilentTimeLimit, 30 * 60 * 1000) << "30 minutes";

    MThread idle;
    EXPECT_TRUE(app.SilentWait(idle, app.SilentTimeLimit)) << "a thread that never ran ends the wait at once";

    std::atomic<bool> release{false};
    MThread running([&release] {
        while (!release)
            MThread::Sleep(1);
        return 0;
    });
    running.Run();
    EXPECT_FALSE(app.SilentWait(running, 1)) << "a thread still running at the limit ends the wait";
    EXPECT_EQ(running.GetState(), MThread::StateRunning);

    // The end of the thread ends the wait: with the whole limit left, a wait that only ended at
    // the limit would outlast the test's own time limit.
    release = true;
    EXPECT_TRUE(app.SilentWait(running, app.SilentTimeLimit));
    EXPECT_EQ(running.GetState(), MThread::StateIdle);
}

TEST(MStowbayAppStyle, TheUsageIsPrintedWithTheStyleOfARunThatShowsNoWindow)
{
    // "/help", wherever it stands, ends the run before any window is made: as in a silent run,
    // the style is made without the images that only painting needs (MWindowsStyleChoiceTest:
    // the same painters and metrics). Each command line runs Main in a module of its own, with
    // the program's resources as the program has them.
    MMemoryStream image;
    image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
    MGlobalsInstance.ResourceLibrary.Load(image);
    MFont::Init();
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"/help"}, {"/HELP"}, {"/uninstall", "/help"}, {"Alpha;Beta", "/help", "/silent"}})
    {
        MStowbayApp app;
        app.Arguments = Arguments(arguments);
        ASSERT_EQ(app.Main(), 3) << arguments.front();
        const auto* style = dynamic_cast<const MBaseStyle*>(app.CurrentStyle);
        ASSERT_NE(style, nullptr) << arguments.front();
        EXPECT_FALSE(style->LoadsImages) << arguments.front();
    }
    MFont::Close();
    MGlobalsInstance.ResourceLibrary.Clear();
}
