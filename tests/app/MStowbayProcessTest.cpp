// The installer as a whole program: its exit codes, console output, log files and the
// single-instance lock, each run a subprocess in the test's scratch folders without display.

#include "AppProcess.h"

#include "kernel/MXmlItem.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace AppTest;

namespace
{
/** No server: nothing listens on port 1 of the loopback address. */
const std::pair<std::string, std::string> NoServer{"KESTOWE_SERVER", "https://127.0.0.1:1"};

std::string ReadLog(const char* name = "log.txt")
{
    return ReadFile(SettingsFolder() + "/" + name);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/** A TCP port on the loopback address that accepts connections and never answers. */
class MSilentServer
{
public:
    MSilentServer()
    {
        Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (Socket < 0 || ::bind(Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(Socket, 8) != 0 ||
            ::getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no silent server");
        Port = ntohs(address.sin_port);
    }
    ~MSilentServer() { ::close(Socket); }

    std::string Url() const { return "https://127.0.0.1:" + std::to_string(Port); }

    int Socket = -1;
    int Port = 0;
};

/** Waits for a run to end; false when it still runs after a minute (the runs take a second). */
bool WaitForEither(MAppProcess& first, MAppProcess& second, MRun& run, int& which)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (first.TryWait(run))
        {
            which = 0;
            return true;
        }
        if (second.TryWait(run))
        {
            which = 1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
} // namespace

TEST(MStowbayProcess, HelpPrintsTheUsageAndEndsWithThree)
{
    const MRun run = RunApp({"/silent", "/HELP", "/uninstall"});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Output, "Usage: {kestowe} [/silent {list_of_plugins}] [/uninstall]\nIf list_of_plugins is empty, all will be (un)installed \n"
                          "\nAll finished.\n\n" + std::filesystem::current_path().string() + "> ");
    EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/SettingsPlugins.xml")) << "no controller is made";
}

TEST(MStowbayProcess, TheFirstLogLineIsTheLocalTimeAndTheGPUSwitch)
{
    // The clock stands still ("-f" without "@"), so a slow start still logs the same second.
    // faketime's library is loaded before the sanitizer runtime; the runtime is told not to mind.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string(options ? options : "") + ":verify_asan_link_order=0";
    const MRun run = RunApp({"/help"}, {{"ASAN_OPTIONS", asan}}, {"faketime", "-f", "2024-01-02 03:04:05"});
    ASSERT_EQ(run.ExitCode, 3);
    const std::string log = ReadLog();
    EXPECT_EQ(log.substr(0, log.find("Argument count")), "2024-01-02 03:04:05 Log start, GPU enabled: 1\n\r\n2024-01-02 03:04:05 ");
    EXPECT_TRUE(Contains(log, "2024-01-02 03:04:05 Argument count 1\r\n2024-01-02 03:04:05 Argument 0: /help\n\r\n")) << log;
}

TEST(MStowbayProcess, FiveStartsKeepThreeOlderLogs)
{
    for (int start = 0; start < 5; ++start)
        ASSERT_EQ(RunApp({"/help", std::to_string(start)}).ExitCode, 3);
    for (const auto& [name, start] : {std::pair{"log.txt", "4"}, {"log.1.txt", "3"}, {"log.2.txt", "2"}, {"log.3.txt", "1"}})
        EXPECT_TRUE(Contains(ReadLog(name), std::string("Argument 1: ") + start)) << name;
    EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/log.4.txt"));
}

TEST(MStowbayProcess, ARunWhileTheLockIsHeldIsASecondInstance)
{
    UseSoftwareDrawing();
    ASSERT_EQ(RunApp({"/help"}).ExitCode, 3);
    const std::string firstLog = ReadLog();
    const MRun run = RunApp({"/silent"}, {}, {"flock", "-n", LockFile(), "timeout", "60"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(Contains(run.Output, "Another instance of Kestowe is already running!\n")) << run.Output;
    EXPECT_TRUE(Contains(ReadLog("log.secondinstance.txt"), "Another instance of Kestowe is already running! Exiting, error code: 1"));
    EXPECT_EQ(ReadLog(), firstLog) << "the first instance's log is left alone";
    EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/log.1.txt"));
}

TEST(MStowbayProcess, OfTwoRunsAtOnceOneIsTheSecondInstance)
{
    UseSoftwareDrawing();
    // The first instance waits for a server that never answers, so the two runs overlap.
    MSilentServer server;
    MAppProcess first({"/silent"}, {{"KESTOWE_SERVER", server.Url()}});
    MAppProcess second({"/silent"}, {{"KESTOWE_SERVER", server.Url()}});
    MRun run;
    int which = -1;
    ASSERT_TRUE(WaitForEither(first, second, run, which));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(Contains(run.Output, "Another instance of Kestowe is already running!")) << run.Output;
    EXPECT_TRUE(Contains(ReadLog("log.secondinstance.txt"), "Exiting, error code: 1"));
    EXPECT_TRUE(Contains(ReadLog(), "Creating Stowbay instance")) << "the other run holds the lock and goes on";
}

TEST(MStowbayProcess, APlantedLinkAsLockFileIsNeitherFollowedNorUsed)
{
    MAppProcess probe({"/help"});
    ASSERT_EQ(probe.Wait().ExitCode, 3);
    std::filesystem::remove(LockFile());
    const std::string target = std::string(std::getenv("TMPDIR")) + "/planted-target";
    std::filesystem::create_symlink(target, LockFile());
    const MRun run = RunApp({"/silent"}, {NoServer});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(Contains(run.Output, "The single-instance lock file \"" + LockFile() + "\"")) << run.Output;
    EXPECT_FALSE(std::filesystem::exists(target)) << "the link was followed";
    EXPECT_TRUE(std::filesystem::is_symlink(LockFile()));
}

TEST(MStowbayProcess, AnotherUsersLockFileIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    MAppProcess probe({"/help"});
    ASSERT_EQ(probe.Wait().ExitCode, 3);
    ASSERT_EQ(::chown(LockFile().c_str(), 65534, 65534), 0);
    const MRun run = RunApp({"/silent"}, {NoServer});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(Contains(run.Output, LockFile())) << run.Output;
}

TEST(MStowbayProcess, ASilentRunWithoutServerEndsWithTwo)
{
    UseSoftwareDrawing();
    const MRun run = RunApp({"/silent", "Alpha;Beta"}, {NoServer});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(Contains(run.Output, "\nPlugins to be installed:\n  - Alpha\n  - Beta\n")) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "Error: Could not establish a connection to the company servers. Please ensure you have an active internet "
                                     "connection or configure your firewall/VPN to allow HTTPS traffic on port 443 (TCP).\n"))
        << run.Output;
    const std::string log = ReadLog();
    EXPECT_TRUE(Contains(log, "Stowbay is in OFFLINE mode.")) << log;
    EXPECT_TRUE(Contains(log, "\nClosing Stowbay, error code: 2")) << log;
    EXPECT_FALSE(Contains(log, "Starting download thread")) << log;
    // The files the program ships reach the settings folder, and the shipped definition is used.
    EXPECT_TRUE(std::filesystem::exists(SettingsFolder() + "/ico.tga"));
    EXPECT_TRUE(std::filesystem::exists(SettingsFolder() + "/KWInstallerDefinition.mbx"));
    EXPECT_TRUE(Contains(log, "File InstallerDefinition.mbx loaded successfully.")) << log;
    EXPECT_TRUE(Contains(ReadFile(SettingsFolder() + "/SettingsPlugins.xml"), "<item name=\"Alpha\"")) << "the plugins have their settings";
}

TEST(MStowbayProcess, AnIconThatCannotBeLoadedIsOnlyLogged)
{
    UseSoftwareDrawing();
    WriteFile(SettingsFolder() + "/ico.tga", "not an image");
    const MRun run = RunApp({"/silent"}, {NoServer});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(Contains(ReadLog(), "The application icon could not be loaded")) << ReadLog();
    EXPECT_EQ(ReadFile(SettingsFolder() + "/ico.tga"), "not an image") << "a file of the settings folder is never replaced";
}

TEST(MStowbayProcess, ASilentRemovalWithoutServerEndsWithZero)
{
    UseSoftwareDrawing();
    const MRun run = RunApp({"/silent", "/uninstall", "Alpha"}, {NoServer});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(Contains(run.Output, "\nPlugins to be uninstalled:\n  - Alpha\n")) << run.Output;
    EXPECT_TRUE(Contains(run.Output, "\nAll finished.\n")) << run.Output;
}

TEST(MStowbayProcess, AnExitWhileTheControllerLivesEndsCleanlyWithoutTheRootRepair)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the repair at the controller's end runs only in a process that is root";
    UseSoftwareDrawing();
    // A run that ends normally comes to the repair at the controller's end (which finds that this
    // run changed nothing, so the folders keep their permissions).
    ASSERT_EQ(RunApp({"/silent", "/uninstall", "Alpha"}, {NoServer}).ExitCode, 0);
    ASSERT_TRUE(Contains(ReadLog(), "\nFolder permissions are left as they are: nothing was installed or removed.")) << ReadLog();

    // exit() while the controller lives (the probe calls it at the silent run's first wait): the
    // controller's end would come from the static destruction, after the clean-ups that exit()
    // ran first (OpenSSL's among them). The process ends with the status instead, and says so.
    MAppProcess probe({"/silent", "/uninstall", "Alpha"}, {NoServer}, {}, KESTOWE_EXIT_PROBE);
    const MRun run = probe.Wait();
    EXPECT_EQ(run.ExitCode, 42) << run.Output;
    const std::string log = ReadLog();
    EXPECT_TRUE(Contains(log, "The process is ending through exit() (status 42) while the installer runs: the controller's "
                              "closing work (saving the settings, cleaning up, repairing the folder permissions) is skipped."))
        << log;
    EXPECT_FALSE(Contains(log, "Fixing folder permissions")) << log;
    EXPECT_FALSE(Contains(log, "Folder permissions are left as they are")) << log;
    EXPECT_TRUE(Contains(run.Output, "\nPlugins to be uninstalled:\n  - Alpha\n")) << "the console's lines reach the output";
}

TEST(MStowbayProcess, TheDistributionServicePrintsNoListAndNoFarewell)
{
    UseSoftwareDrawing();
    const MRun run = RunApp({"/silent", "/mossdeck", "Alpha"}, {NoServer});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Output, "");
}

TEST(MStowbayProcess, ATestAfterBuildIsReportedOnTheConsoleOfASilentRun)
{
    const MRun run = RunApp({"/silent", "/runtestafterbuild", "/help"});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(Contains(run.Output, "Running test after build.\nApplication is ready for release!\n")) << run.Output;
}

TEST(MStowbayProcess, AFilesElementWithoutPathEndsTheRunWithFive)
{
    UseSoftwareDrawing();
    MXmlItem definition;
    LoadText(definition, "<Definition><category name=\"c\" columns=\"1\"><item name=\"A\"/></category><files flags=\"global\"/></Definition>");
    definition.SaveMBX(Text(SettingsFolder() + "/KWInstallerDefinition.mbx"), true);
    MXmlItem database;
    LoadText(database, "<KWINSTALLERDATABASE><packages name=\"A\"/></KWINSTALLERDATABASE>");
    database.SaveMBX(Text(SettingsFolder() + "/KWINSTALLERDATABASE.mbx"), true);
    const MRun run = RunApp({"/silent"}, {NoServer});
    EXPECT_EQ(run.ExitCode, 5);
    const std::string log = ReadLog();
    EXPECT_TRUE(Contains(log, "Could not find required attribute (path).")) << log;
    EXPECT_TRUE(Contains(log, "\nClosing the Stowbay, error code: 5")) << log;
}

TEST(MStowbayProcess, AServerOrCertificateFileThatCannotBeTrustedIsAStartError)
{
    UseSoftwareDrawing();
    struct Case
    {
        std::pair<std::string, std::string> Variable;
        const char* Message;
    };
    const Case cases[] = {
        {{"KESTOWE_SERVER", "http://127.0.0.1:1"}, "KESTOWE_SERVER must be an https address"},
        {{"KESTOWE_SERVER", "https://"}, "KESTOWE_SERVER must be an https address"},
        {{"KESTOWE_SERVER", "https://host/path?query"}, "KESTOWE_SERVER must be an https address"},
        {{"KESTOWE_CA_FILE", "/nonexistent/ca.pem"}, "The certificate file \"/nonexistent/ca.pem\""},
        {{"KESTOWE_CA_FILE", "relative.pem"}, "KESTOWE_CA_FILE must be an absolute path"},
    };
    for (const Case& test : cases)
    {
        const MRun run = RunApp({"/silent"}, {NoServer, test.Variable});
        EXPECT_EQ(run.ExitCode, 5) << test.Variable.second;
        EXPECT_TRUE(Contains(run.Output, test.Message)) << run.Output;
        EXPECT_TRUE(Contains(ReadLog(), test.Message)) << ReadLog();
        EXPECT_FALSE(Contains(ReadLog(), "Creating Stowbay instance")) << "no controller is made";
    }
}
