// A window run as root with the HOME of another account, on a real X server whose credentials
// lie in a folder of root's (as xvfb-run keeps them): the window opens and closes as every window
// run's does, and everything the run leaves in the home is that account's.

#include "AppProcess.h"

#include "../common/MCloseRequest.h"
#include "../common/MDisplayCommands.h"
#include "../common/MOtherAccount.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace AppTest;

namespace
{
namespace fs = std::filesystem;

constexpr uid_t HomeOwner = 65534;

TEST(MStowbayForeignHome, AWindowRunAsRootInAnotherAccountsHomeOpensClosesAndLeavesOnlyHisEntriesThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as root in another account's home";
    const char* authority = std::getenv("XAUTHORITY");
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const std::string base = std::string(std::getenv("TMPDIR")) + "/foreign-window";
    fs::create_directories(base);
    MOtherAccount::LetOthersReach(base);
    const std::string home = base + "/home";
    const std::string settings = home + "/Library/Application Support/Brenmoor/Downloader";
    fs::create_directories(settings);
    WriteFile(settings + "/SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\"/>");
    for (const auto& entry : fs::recursive_directory_iterator(home))
        ::lchown(entry.path().c_str(), HomeOwner, HomeOwner);
    ::chown(home.c_str(), HomeOwner, HomeOwner);
    for (const char* folder : {"/root", "/tmp", "/run"})
        fs::create_directories(base + folder);
    ::chmod((base + "/tmp").c_str(), 0700);
    ::chmod((base + "/run").c_str(), 0700);

    // SDL's X11 driver talks to the session bus, whose library keeps its connection data to the end.
    const std::string suppressions = base + "/leaks.supp";
    WriteFile(suppressions, "leak:libdbus-1.so\n");
    MAppProcess process({}, {{"KESTOWE_SERVER", "https://127.0.0.1:1"},
                             {"LSAN_OPTIONS", "suppressions=" + suppressions + ":print_suppressions=0"},
                             {"DISPLAY", std::getenv("DISPLAY")},
                             {"XAUTHORITY", authority ? authority : ""},
                             {"HOME", home},
                             {"KESTOWE_ROOT", base + "/root"},
                             {"TMPDIR", base + "/tmp"},
                             {"XDG_RUNTIME_DIR", base + "/run"}});
    // Every window it shows (the offline run's note first, then the main window) is asked to
    // close as a window manager asks, until the run ends.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::set<std::string> asked;
    MRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!process.TryWait(run))
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run did not end: " << asked.size() << " windows asked to close";
        for (const std::string& id : VisibleWindowsOfClass("^kestowe$"))
            if (asked.insert(id).second)
                SendCloseRequest(display, static_cast<Window>(std::stoul(id)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(display);
    EXPECT_FALSE(asked.empty()) << "it showed a window";
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;

    std::vector<std::string> others;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (struct stat status{}; ::lstat(entry.path().c_str(), &status) == 0 && status.st_uid != HomeOwner)
            others.push_back(entry.path().string());
    EXPECT_EQ(others, std::vector<std::string>());
    EXPECT_TRUE(fs::exists(settings + "/log.txt"));
}
} // namespace
