// The window of the drawer the program chooses against the software drawer's, as a user starts the
// program on a machine without a GPU: ./run.sh on the demo, on a real X server (Xvfb, no window
// manager) whose OpenGL is Mesa's llvmpipe, the GPU switch on (the program asks the renderer,
// which draws in software, and takes the software drawer) or off (the software drawer forced).
// Once the window is up and the program rests, the chosen drawer's process holds what the software
// drawer's holds: its resident memory within 5 MB and the same threads (no OpenGL driver, none
// of the renderer's threads, no shader cache's). Each start waits for the window and the log.

#include "AppEndToEnd.h"

#include "../common/MCloseRequest.h"
#include "../common/MDisplayCommands.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace EndToEnd;

namespace
{
const std::string MainTitle = "Download & Install plugins and addons for Orvalis plugins";

/** What a process holds at a moment: its resident memory and its threads, with their names. */
struct MProcessFigures
{
    double ResidentMB = 0;
    int Threads = 0;
    std::string ThreadNames;
};

/** The figure "NAME:" of /proc/PID/status (the first number after it); -1 when it is missing. */
double StatusNumber(const std::string& status, const std::string& name)
{
    const size_t at = status.find("\n" + name + ":");
    return at == std::string::npos ? -1 : std::atof(status.c_str() + at + name.size() + 2);
}

MProcessFigures ReadFigures(pid_t process)
{
    const std::string base = "/proc/" + std::to_string(process);
    const std::string status = "\n" + MReadProcessFile(base + "/status");
    MProcessFigures figures;
    figures.ResidentMB = StatusNumber(status, "VmRSS") / 1024.0;
    figures.Threads = static_cast<int>(StatusNumber(status, "Threads"));
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(base + "/task", error))
    {
        std::string name = MReadProcessFile(task.path() / "comm");
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        figures.ThreadNames += (figures.ThreadNames.empty() ? "" : ", ") + name;
    return figures;
}

/** The installer's visible main window (decimal id); empty while there is none. */
std::string FindMainWindow()
{
    std::istringstream lines(RunCommand("xdotool search --onlyvisible --class '^kestowe$' 2>/dev/null"));
    for (std::string id; std::getline(lines, id);)
        if (!id.empty() && RunCommand("xdotool getwindowname " + id + " 2>/dev/null") == MainTitle + "\n")
            return id;
    return std::string();
}

/** True while the process's main thread sleeps (its loop waits), as /proc tells. */
bool IsAsleep(pid_t process)
{
    const std::string stat = MReadProcessFile("/proc/" + std::to_string(process) + "/task/" + std::to_string(process) + "/stat");
    const size_t name = stat.rfind(')');
    return name != std::string::npos && stat.compare(name + 1, 3, " S ") == 0;
}

class StowbayChosenDrawerXvfbTest : public MEndToEndTest
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        MEndToEndTest::SetUp();
        // SDL's X11 driver talks to the session bus, whose library keeps its connection data to
        // the end (the test executables suppress the same in tests/common/SDLLeakSettings.cpp).
        const std::string suppressions = Folder + "/leaks.supp";
        WriteFile(suppressions, "leak:libdbus-1.so\n");
        ::setenv("LSAN_OPTIONS", ("suppressions=" + suppressions + ":print_suppressions=0").c_str(), 1);
    }

    /**
     * One start with the GPU switch as given, in the home the first start left: what its process
     * holds once the window is shown and the program rests. The window is closed as a window
     * manager closes it, and the run must end well.
     */
    MProcessFigures Measure(bool gpuSwitch)
    {
        WriteFile(Path(Settings + "SettingsPackage.xml"), std::string("<StowbayPackagesSettings GPUEnabled=\"") + (gpuSwitch ? "1" : "0") + "\"/>");
        std::unique_ptr<MRunScript> run = Start({});
        std::string window;
        pid_t installer = -1;
        EXPECT_TRUE(WaitUntil(
            [&] {
                window = FindMainWindow();
                installer = run->FindInstaller();
                return !window.empty() && installer > 0 && Contains(RunLog(), "Stowbay GUI created successfully.") && IsAsleep(installer);
            },
            std::chrono::seconds(60)))
            << run->Output() << RunLog();
        MProcessFigures figures;
        if (installer > 0)
            figures = ReadFigures(installer);
        if (!window.empty())
        {
            Display* display = XOpenDisplay(nullptr);
            EXPECT_NE(display, nullptr);
            if (display)
            {
                SendCloseRequest(display, static_cast<Window>(std::stoul(window)));
                XCloseDisplay(display);
            }
        }
        EXPECT_EQ(run->Wait(), 0) << run->Output();
        EXPECT_FALSE(Contains(run->Output(), "could not be asked")) << "the renderer's probe answered: " << run->Output();
        return figures;
    }
};
} // namespace

TEST_F(StowbayChosenDrawerXvfbTest, TheChosenDrawersWindowHoldsWhatTheSoftwareDrawersHolds)
{
    // The first start makes the settings and fetches the pictures, as a user's first start does;
    // the starts compared are later ones, in turn, so that neither finds the machine otherwise.
    // Their memory is compared over three rounds, so that one start disturbed by the machine
    // decides nothing.
    Measure(false);
    std::vector<double> more;
    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const MProcessFigures software = Measure(false);
        const MProcessFigures chosen = Measure(true);
        ASSERT_GT(software.ResidentMB, 0);
        more.push_back(chosen.ResidentMB - software.ResidentMB);
        EXPECT_EQ(chosen.Threads, software.Threads) << "chosen: " << chosen.ThreadNames << "; software: " << software.ThreadNames;
        RecordProperty("round_" + std::to_string(round), "chosen " + std::to_string(chosen.ResidentMB) + " MB " + std::to_string(chosen.Threads) +
                                                             " threads, software " + std::to_string(software.ResidentMB) + " MB " +
                                                             std::to_string(software.Threads) + " threads");
    }
    std::sort(more.begin(), more.end());
    EXPECT_LE(more[1], 5.0) << "resident memory of the chosen drawer's window beyond the software drawer's, MB (the median of the rounds)";
}
