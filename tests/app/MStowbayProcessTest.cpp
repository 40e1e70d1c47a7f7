// The installer as a whole program: its exit codes, console output (results on standard output,
// what went wrong on standard error), log files and the single-instance lock, each run a
// subprocess in the test's scratch folders without display.

#include "AppProcess.h"
#include "../common/MEntriesAtAName.h"
#include "../common/MOtherAccount.h"
#include "../common/MImmutable.h"
#include "../common/MTemporaries.h"

#include "kernel/MXmlItem.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    // The program's own name, and what an empty list means now that an empty name is a name.
    EXPECT_EQ(run.Output, "Usage: kestowe [/silent {list_of_plugins}] [/uninstall]\nWithout a list, every plugin is installed (or with /uninstall "
                          "removed).\n\nAll finished.\n\n" +
                              std::filesystem::current_path().string() + "> ");
    EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/SettingsPlugins.xml")) << "no controller is made";
}

TEST(MStowbayProcess, TheUsageIsPrintedWhateverTheDisplay)
{
    // A display named but not reachable (no server at that number) stops no run that shows no window.
    for (const char* display : {"", ":31999"})
    {
        // SDL's failed start on the x11 driver leaves libdbus a buffer that nothing frees: that
        // leak is the library's, not the run's.
        const MRun run = RunApp({"/help"}, {{"DISPLAY", display}, {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
        EXPECT_EQ(run.ExitCode, 3) << display << ": " << run.Output << run.Errors;
        EXPECT_TRUE(run.Output.starts_with("Usage: kestowe [/silent {list_of_plugins}] [/uninstall]\n")) << display << ": " << run.Output;
    }
}

TEST(MStowbayProcess, TheUsageLoadsNoneOfTheLibrariesOpenedAtTheirFirstCall)
{
    // The window system opens SDL and Xlib, the unpacking libarchive, the picture files libpng
    // and libjpeg, the audio library libsndfile, libFLAC (with libogg), libmpg123, libsoxr and
    // kissfft, and the HTTP client libcurl (with its TLS library libssl and HTTP/2's libnghttp2),
    // each at its first call: the usage calls none of them. The dynamic loader names
    // every library it opens and what needed it, in a file per process. FreeType, which every
    // module starts, is linked with libpng: libpng may come with it, and with nothing else.
    const std::filesystem::path trace = std::filesystem::temp_directory_path() / "loader";
    const MRun run = RunApp({"/help"}, {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", trace.string()}});
    ASSERT_EQ(run.ExitCode, 3) << run.Errors;
    std::string opened;
    for (const auto& entry : std::filesystem::directory_iterator(trace.parent_path()))
        if (entry.path().filename().string().starts_with("loader."))
            opened += ReadFile(entry.path().string());
    ASSERT_TRUE(Contains(opened, "libc.so.6")) << "the loader's trace is read";
    for (const char* library : {"libSDL2", "libX11", "libarchive", "libjpeg", "libsndfile", "libFLAC", "libogg", "libmpg123",
                                "libsoxr", "libkissfft", "libcurl", "libssl", "libnghttp2"})
        EXPECT_FALSE(Contains(opened, library)) << library << " in " << opened;
    std::istringstream lines(opened);
    for (std::string line; std::getline(lines, line);)
    {
        if (Contains(line, "file=libpng16") && Contains(line, " by "))
        {
            EXPECT_TRUE(Contains(line.substr(line.find(" by ")), "/libfreetype.so")) << line;
        }
    }
}

TEST(MStowbayProcess, TheUsageLeavesTheTLSConfigurationUnread)
{
    // The TLS library reads its configuration when it is first set up, which a run that makes no
    // request never needs. strace names every file the run opens or looks at; the leak checker
    // cannot work in a traced process.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::pair<std::string, std::string> noLeakCheck{"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"};
    if (RunApp({"/help"}, {noLeakCheck}, {"strace", "-f", "-qq", "-o", "/dev/null"}).ExitCode != 3)
        GTEST_SKIP() << "strace cannot trace here";
    const std::string configuration = std::string(std::getenv("TMPDIR")) + "/tls.cnf";
    WriteFile(configuration, "# no settings\n");
    const std::string trace = std::string(std::getenv("TMPDIR")) + "/files.txt";
    const MRun run = RunApp({"/help"}, {{"OPENSSL_CONF", configuration}, noLeakCheck}, {"strace", "-f", "-qq", "-e", "trace=%file", "-o", trace});
    ASSERT_EQ(run.ExitCode, 3) << run.Errors;
    const std::string opened = ReadFile(trace);
    ASSERT_TRUE(Contains(opened, "execve(")) << "the trace is read";
    EXPECT_FALSE(Contains(opened, configuration)) << opened;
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
    // The program's version follows at once.
    EXPECT_EQ(log.substr(0, log.find("Argument count")),
              "2024-01-02 03:04:05 Log start, GPU enabled: 1\n\r\n2024-01-02 03:04:05 Kestowe version 03.00\r\n2024-01-02 03:04:05 ");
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
    EXPECT_TRUE(Contains(run.Errors, "Another instance of Kestowe is already running!\n")) << run.Errors;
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
    EXPECT_TRUE(Contains(run.Errors, "Another instance of Kestowe is already running!")) << run.Errors;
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
    EXPECT_TRUE(Contains(run.Errors, "The single-instance lock file \"" + LockFile() + "\"")) << run.Errors;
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
    EXPECT_TRUE(Contains(run.Errors, LockFile())) << run.Errors;
}

TEST(MStowbayProcess, WithoutARuntimeFolderTheLockLiesInAFolderOfTheAccountsOwnThatNoOtherAccountMakes)
{
    UseSoftwareDrawing();
    namespace fs = std::filesystem;
    // Plain sudo clears XDG_RUNTIME_DIR: the lock then lies in the temporary folder, everybody's.
    const std::pair<std::string, std::string> noRuntime{"XDG_RUNTIME_DIR", ""};
    const std::string temporary = std::getenv("TMPDIR");
    const std::string own = temporary + "/kestowe-" + std::to_string(::geteuid());
    const std::string lock = own + "/KestoweSingleInstanceAPP.lock";
    const bool root = ::geteuid() == 0;

    // What another account made at the lock's name in the temporary folder is not this
    // account's lock, and stays as it is.
    if (root)
    {
        WriteFile(temporary + "/KestoweSingleInstanceAPP.lock", "");
        ASSERT_EQ(::chown((temporary + "/KestoweSingleInstanceAPP.lock").c_str(), 65534, 65534), 0);
    }
    MRun run = RunApp({"/silent"}, {NoServer, noRuntime});
    EXPECT_EQ(run.ExitCode, 2) << run.Errors;
    EXPECT_FALSE(Contains(run.Errors, "single-instance lock")) << run.Errors;
    struct stat status{};
    ASSERT_EQ(::lstat(own.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    ASSERT_EQ(::lstat(lock.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    if (root)
    {
        ASSERT_EQ(::lstat((temporary + "/KestoweSingleInstanceAPP.lock").c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 65534u) << "the other account's file stays his";
    }

    // The lock there is the one every run of the account takes.
    run = RunApp({"/silent"}, {NoServer, noRuntime}, {"flock", "-n", lock, "timeout", "60"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(Contains(run.Errors, "Another instance of Kestowe is already running!\n")) << run.Errors;

    // An own folder that others may enter is closed to them again.
    ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
    EXPECT_EQ(RunApp({"/silent"}, {NoServer, noRuntime}).ExitCode, 2);
    ASSERT_EQ(::lstat(own.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // Whatever else of the account's own stands at the folder's name is neither followed nor
    // used: the run names it. Whatever another account put there is kept aside, and the run
    // takes its lock.
    const std::string outside = temporary + "/lock-outside";
    for (const bool another : {false, true})
        for (const MEntryAtName& entry : EntriesAtAName())
        {
            if (entry.Type == fs::file_type::not_found || (another && !root) || (!another && entry.Type == fs::file_type::directory))
                continue;
            SCOPED_TRACE(std::string(entry.Name) + (another ? " of another account" : ""));
            fs::remove_all(own);
            fs::remove_all(own + ".damaged");
            fs::remove_all(outside);
            fs::create_directories(outside);
            if (!entry.Make(own, outside))
                continue;
            if (another)
            {
                ASSERT_EQ(::lchown(own.c_str(), 65534, 65534), 0);
            }
            const std::string before = DescribeTree(outside);
            run = RunApp({"/silent"}, {NoServer, noRuntime});
            EXPECT_EQ(DescribeTree(outside), before) << "nothing made where a link leads";
            if (!another)
            {
                EXPECT_EQ(run.ExitCode, 1) << run.Errors;
                EXPECT_TRUE(Contains(run.Errors, "The single-instance lock file \"" + lock + "\" cannot be used: its folder \"" + own + "\"")) << run.Errors;
                EXPECT_EQ(fs::symlink_status(own).type(), entry.Type);
                continue;
            }
            EXPECT_EQ(run.ExitCode, 2) << run.Errors;
            EXPECT_TRUE(Contains(run.Errors, "Warning: \"" + own + "\" is another account's")) << run.Errors;
            EXPECT_EQ(fs::symlink_status(own + ".damaged").type(), entry.Type) << "kept as it was";
            ASSERT_EQ(::lstat((own + ".damaged").c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, 65534u);
            ASSERT_EQ(::lstat(lock.c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
        }
}

TEST(MStowbayProcess, ASilentRunWithoutServerEndsWithTwo)
{
    UseSoftwareDrawing();
    const MRun run = RunApp({"/silent", "Alpha;Beta"}, {NoServer});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(Contains(run.Output, "\nPlugins to be installed:\n  - Alpha\n  - Beta\n")) << run.Output;
    EXPECT_TRUE(Contains(run.Errors, "Error: Could not establish a connection to the company servers. Please ensure you have an active internet "
                                     "connection or configure your firewall/VPN to allow HTTPS traffic on port 443 (TCP).\n"))
        << run.Errors;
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

TEST(MStowbayProcess, ACatalogueCopyThatCannotBeReadIsKeptAsideAndTheDeliveredOneTakesItsPlace)
{
    UseSoftwareDrawing();
    ASSERT_EQ(RunApp({"/silent", "Alpha"}, {NoServer}).ExitCode, 2);
    const std::string copy = SettingsFolder() + "/KWInstallerDefinition.mbx";
    const std::string delivered = ReadFile(copy);
    ASSERT_FALSE(delivered.empty());
    // Cut as a crash while it was copied would leave it, another document under another root (the
    // package list), or whatever else can stand at its name: an offline run takes none, and works
    // from the delivered one.
    const std::string elsewhere = SettingsFolder() + "/elsewhere.mbx";
    WriteFile(elsewhere, delivered);
    const std::vector<std::pair<const char*, std::function<void()>>> spoilers = {
        {"cut", [&] { WriteFile(copy, delivered.substr(0, delivered.size() / 2)); }},
        {"another root", [&] { std::filesystem::copy_file(SettingsFolder() + "/KWINSTALLERDATABASE.mbx", copy); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0); }},
        {"a folder", [&] { std::filesystem::create_directory(copy); }},
        {"a link to a whole copy", [&] { std::filesystem::create_symlink(elsewhere, copy); }},
        {"a dangling link", [&] { std::filesystem::create_symlink(elsewhere + ".gone", copy); }},
    };
    // The package list the runs cache, whose root is not the catalogue's.
    MXmlItem database(MStringT<60>("KWINSTALLERDATABASE"));
    database.SaveMBX(Text(SettingsFolder() + "/KWINSTALLERDATABASE.mbx"), true);
    for (const auto& [spoilt, spoil] : spoilers)
    {
        SCOPED_TRACE(spoilt);
        std::filesystem::remove_all(copy + ".damaged");
        std::filesystem::remove_all(copy);
        spoil();
        const MRun run = RunApp({"/silent", "Alpha"}, {NoServer});
        EXPECT_EQ(run.ExitCode, 2) << run.Errors;
        EXPECT_TRUE(Contains(run.Errors, "Warning: The catalogue copy \"" + copy + "\" cannot be read (")) << run.Errors;
        EXPECT_TRUE(Contains(run.Errors, "); it is kept as \"" + copy + ".damaged\", and the one delivered with the program takes its place.\n"))
            << run.Errors;
        EXPECT_FALSE(Contains(run.Errors, "is not in the catalogue")) << run.Errors;
        EXPECT_EQ(ReadFile(copy), delivered);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(copy + ".damaged"))) << "kept as it was";
        EXPECT_TRUE(Contains(ReadLog(), "File InstallerDefinition.mbx loaded successfully.")) << ReadLog();
    }

    // A name the catalogue lacks names the copy it was read from.
    const MRun run = RunApp({"/silent", "/uninstall", "Nowhere"}, {NoServer});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(Contains(run.Errors, "Error: Plugin \"Nowhere\" is not in the catalogue. The catalogue was read from \"" + copy + "\".\n"))
        << run.Errors;
}

TEST(MStowbayProcess, AnOfflineRunKeepsAsideAndNamesWhatStandsAtThePackageListsName)
{
    UseSoftwareDrawing();
    const std::string copy = SettingsFolder() + "/KWINSTALLERDATABASE.mbx";
    const std::vector<std::pair<const char*, std::function<void()>>> spoilers = {
        {"a folder", [&] {
             std::filesystem::create_directory(copy);
             WriteFile(copy + "/mine.txt", "mine");
         }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0); }},
        {"cut", [&] { WriteFile(copy, "x\x9c"); }},
    };
    for (const auto& [spoilt, spoil] : spoilers)
    {
        SCOPED_TRACE(spoilt);
        std::filesystem::remove_all(copy + ".damaged");
        std::filesystem::remove_all(copy);
        spoil();
        const MRun run = RunApp({"/silent", "/uninstall", "Alpha"}, {NoServer});
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_TRUE(Contains(run.Errors, "Warning: The package list copy \"" + copy + "\" cannot be read (")) << run.Errors;
        EXPECT_TRUE(Contains(run.Errors, "); it is kept as \"" + copy + ".damaged\", and the run has no list of packages.\n")) << run.Errors;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(copy)));
        if (spoilt == std::string("a folder"))
        {
            EXPECT_EQ(ReadFile(copy + ".damaged/mine.txt"), "mine");
        }
    }
}

TEST(MStowbayProcess, APipeAtTheSettingsNameHoldsNoStartAndIsKeptAside)
{
    // Read twice as the run starts: for the GPU switch before anything else, then as the settings.
    const std::string settings = SettingsFolder() + "/SettingsPackage.xml";
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    // Without its settings the run keeps the GPU switch on, whose driver's lasting allocations the
    // leak checker would report.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const MRun run = RunApp({"/silent", "Alpha"}, {NoServer, {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"}});
    EXPECT_EQ(run.ExitCode, 2) << run.Errors;
    EXPECT_TRUE(Contains(run.Errors, "Warning: The settings file \"" + settings + "\" cannot be read (It is a pipe, not a file.); it is kept as \"" +
                                         settings + ".damaged\", and its settings start from their defaults.\n"))
        << run.Errors;
    struct stat status{};
    ASSERT_EQ(::lstat((settings + ".damaged").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "kept as it is";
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
    ASSERT_TRUE(Contains(ReadLog(), "\nFolder permissions are left as they are: nothing was installed or replaced.")) << ReadLog();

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
        EXPECT_TRUE(Contains(run.Errors, test.Message)) << run.Errors;
        EXPECT_TRUE(Contains(ReadLog(), test.Message)) << ReadLog();
        EXPECT_FALSE(Contains(ReadLog(), "Creating Stowbay instance")) << "no controller is made";
    }
}

TEST(MStowbayProcess, WhateverStandsAtTheCertificateFilesNameEndsTheRunAtTheStartUnlessItIsACertificateFile)
{
    UseSoftwareDrawing();
    const std::string path = std::string(std::getenv("TMPDIR")) + "/ca.pem";
    const std::string outside = std::string(std::getenv("TMPDIR")) + "/ca-outside";
    // Every kind of entry, none of them a certificate file: a pipe or a device is never waited
    // on, and the run ends before it begins, naming the file and why.
    for (const MEntryAtName& entry : EntriesAtAName())
    {
        SCOPED_TRACE(entry.Name);
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(outside);
        if (!entry.Make(path, outside))
            continue;
        const MRun run = RunApp({"/silent"}, {NoServer, {"KESTOWE_CA_FILE", path}});
        EXPECT_EQ(run.ExitCode, 5) << run.Errors;
        const std::string named = "The certificate file \"" + path + "\" of KESTOWE_CA_FILE ";
        EXPECT_TRUE(Contains(run.Errors, named)) << run.Errors;
        EXPECT_TRUE(Contains(ReadLog(), named)) << ReadLog();
        EXPECT_FALSE(Contains(ReadLog(), "Creating Stowbay instance")) << "no controller is made";
        // What is no file is refused with what it is; a file says what it lacks.
        const bool file = entry.Type == std::filesystem::file_type::regular;
        EXPECT_TRUE(Contains(run.Errors, file ? named + "holds no PEM certificate." : named + "cannot be read (")) << run.Errors;
    }
}

//==================================================================================================
// The console and what stops a run

TEST(MStowbayProcess, ResultsGoToTheOutputAndWhatWentWrongToTheErrorsInTheLocalesCharacters)
{
    UseSoftwareDrawing();
    const std::string name = "\xC3\x9Cn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9 \xE2\x9C\x93";
    const MRun run = RunApp({"/silent", "/unistall", name}, {NoServer, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Output, "\nPlugins to be installed:\n  - " + name + "\n\nAll finished.\n\n" + std::filesystem::current_path().string() + "> ");
    const std::string failed = "The run failed (exit code 2); the log \"" + SettingsFolder() + "/log.txt\" tells why.\n";
    for (const std::string& line : {std::string("The option \"/unistall\" is not known and is ignored.\n"),
                                    std::string("Error: Could not establish a connection to the company servers."), failed})
        EXPECT_TRUE(Contains(run.Errors, line)) << line << " in\n" << run.Errors;
    EXPECT_TRUE(run.Errors.ends_with(failed)) << run.Errors;
    EXPECT_TRUE(Contains(ReadLog(), "The option \"/unistall\" is not known and is ignored.")) << ReadLog();
}

TEST(MStowbayProcess, ConsoleLinesReachTheOutputWhileTheRunGoesOn)
{
    UseSoftwareDrawing();
    // The run waits for a server that never answers; its first lines must be there meanwhile.
    MSilentServer server;
    MAppProcess process({"/silent", "Alpha"}, {{"KESTOWE_SERVER", server.Url()}});
    const std::string expected = "\nPlugins to be installed:\n  - Alpha\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (process.OutputSoFar() != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(process.OutputSoFar(), expected);
    MRun run;
    EXPECT_FALSE(process.TryWait(run)) << "the run still waits for the server: " << run.Output;
}

TEST(MStowbayProcess, ARunWithAWindowButNoDisplayEndsAtOnceAndSaysWhy)
{
    const MRun run = RunApp({"Gamma"});
    EXPECT_EQ(run.ExitCode, 5);
    EXPECT_EQ(run.Errors, "There is no display to open the window on (DISPLAY is not set): start the installer on a desktop, or "
                          "without a window with /silent.\n");
    EXPECT_EQ(run.Output, "");
    EXPECT_TRUE(std::filesystem::is_empty(std::getenv("HOME"))) << "nothing is written";
}

TEST(MStowbayProcess, ASettingsFolderThatCannotBeWrittenStopsTheRunWithTheSystemsReason)
{
    const std::string home = std::getenv("HOME");
    const std::string settings = home + "/Library/Application Support/Brenmoor/Downloader";
    // Root may write anywhere: the run is made another user's, to whom the folders are closed
    // (and who may pass the folders above them, so that only their own modes refuse him).
    const bool root = ::geteuid() == 0;
    struct Case
    {
        const char* Situation;
        std::function<void()> Make;
        bool AsAnotherUser;
        const char* Reason;
    };
    const Case cases[] = {
        {"a file where a folder belongs", [&] { WriteFile(home + "/Library", "a file"); }, false, "Not a directory"},
        {"a home folder that cannot be written", [&] { std::filesystem::permissions(home, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove); },
         true, "Permission denied"},
        {"a settings folder that cannot be written",
         [&] {
             std::filesystem::create_directories(settings);
             std::filesystem::permissions(settings, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
             if (root)
                 MOtherAccount::LetOthersReach(settings);
         },
         true, "Permission denied"},
    };
    if (root)
        MOtherAccount::LetOthersReach(home);
    for (const Case& test : cases)
    {
        std::filesystem::permissions(home, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        std::filesystem::remove_all(home + "/Library");
        test.Make();
        const MRun run = root && test.AsAnotherUser ? RunAppAs(MOtherAccount::Nobody, {"/silent", "Alpha"}) : RunApp({"/silent", "Alpha"});
        EXPECT_EQ(run.ExitCode, 5) << test.Situation;
        EXPECT_EQ(run.Errors, "The settings folder \"" + settings + "\" cannot be written: " + test.Reason + ".\n") << test.Situation;
        EXPECT_EQ(run.Output, "") << test.Situation;
    }
    std::filesystem::permissions(home, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::permissions(settings, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

namespace
{
/** How often `part` stands in `text`. */
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(MStowbayProcess, ASaveThatFailsIsNamedOnStandardErrorAndInTheLogWithTheExitCodeOfItsKind)
{
    // Root may write anywhere but where the system itself refuses: an immutable file or folder, a
    // read-only file system, a full disk, and whatever the reader could not read back. A settings
    // file that cannot be saved where it lies (its folder, or the folder its link leads to) stops
    // the run before it begins, with the settings folder's exit code; any other save that fails
    // is named once, with the store and the reason, and fails the run.
    const std::string settings = SettingsFolder();
    const std::string package = settings + "/SettingsPackage.xml";
    const std::string gui = std::string(std::getenv("HOME")) + "/Library/Application Support/Brenmoor/GPU.xml";
    const std::string elsewhere = std::string(std::getenv("TMPDIR")) + "/elsewhere";
    const std::string linked = elsewhere + "/SettingsPackage.xml";
    const std::string software = "<StowbayPackagesSettings GPUEnabled=\"0\"/>";
    std::filesystem::create_directories(elsewhere);
    if (!MImmutable(elsewhere).Made())
        GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
    const auto link = [&] {
        WriteFile(linked, software);
        std::filesystem::remove(package);
        std::filesystem::create_symlink(linked, package);
    };
    const auto cannotBeSaved = [](const std::string& kind, const std::string& file, const std::string& reason) {
        return "Error: The " + kind + " \"" + file + "\" cannot be saved (" + reason + "); it keeps what it held before.\n";
    };
    std::string large = "<StowbayPackagesSettings GPUEnabled='0' Big='";
    for (int i = 0; i < (10 << 20); ++i)
        large += "\">";
    large += "'/>";
    struct Case
    {
        const char* Situation;
        /** Makes it; returns what must stay immutable while the run runs (empty: nothing). */
        std::function<std::string()> Make;
        /** The run's prefix, when it needs a mount namespace; empty: none. */
        std::vector<std::string> Prefix;
        bool NeedsNamespace;
        int ExitCode;
        /** What standard error says, once. */
        std::string Said;
    };
    const Case cases[] = {
        {"a settings file that is a link into an immutable folder",
         [&] {
             link();
             return elsewhere;
         },
         {}, false, 5,
         "The settings file \"" + package + "\" cannot be written: It is a link to \"" + linked + "\", whose folder \"" + elsewhere +
             "\" cannot be written: Operation not permitted.\n"},
        {"a settings file that is a link into a read-only file system",
         [&] {
             link();
             return std::string();
         },
         InMountNamespace("mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\"", elsewhere), true, 5,
         "The settings file \"" + package + "\" cannot be written: It is a link to \"" + linked + "\", whose folder \"" + elsewhere +
             "\" cannot be written: Read-only file system.\n"},
        {"an immutable settings file",
         [&] {
             WriteFile(package, software);
             return package;
         },
         {}, false, 1, cannotBeSaved("settings file", package, "Cannot write the file " + package + ". (Operation not permitted)")},
        {"a settings file that is a link onto a full disk",
         [&] {
             link();
             return std::string();
         },
         InMountNamespace("mount -t tmpfs -o size=64k kestowe-full \"$0\" && printf '%s' '" + software +
                              "' >\"$0/SettingsPackage.xml\" && { dd if=/dev/zero of=\"$0/fill\" bs=4096 2>/dev/null; true; }",
                          elsewhere),
         true, 1, cannotBeSaved("settings file", package, "Error writing to file \"" + package + "\". Probably the disk is full.")},
        {"a settings file whose saved form would be larger than what is read back",
         [&] {
             WriteFile(package, large);
             return std::string();
         },
         {}, false, 1,
         cannotBeSaved("settings file", package,
                       "The element 'StowbayPackagesSettings' is not saved: its document would be larger than the 64 MiB that are read back.")},
        {"an immutable GUI settings file",
         [&] {
             WriteFile(package, software);
             WriteFile(gui, "<GPU/>");
             return gui;
         },
         {}, false, 1, cannotBeSaved("GUI settings file", gui, "Cannot write the file " + gui + ". (Operation not permitted)")},
        // Not a save that fails: a chain of links that leads nowhere is kept aside as it is read,
        // and the save writes a file in its place.
        {"a loop of links at the settings file's name",
         [&] {
             std::filesystem::create_symlink(package, package + ".chain");
             std::filesystem::create_symlink(package + ".chain", package);
             return std::string();
         },
         {}, false, 0,
         "Warning: The settings file \"" + package + "\" cannot be read (It is a link that cannot be followed: Too many levels of symbolic "
         "links.); it is kept as \"" + package + ".damaged\", and its settings start from their defaults.\n"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Situation);
        if (test.NeedsNamespace && test.Prefix.empty())
            continue;
        for (const std::string& file : {package, gui, linked, package + ".chain", package + ".damaged"})
            std::filesystem::remove(file);
        const std::string locked = test.Make();
        const std::string before = ReadFile(locked.empty() || locked == elsewhere ? package : locked);
        MRun run;
        {
            std::optional<MImmutable> immutable;
            if (!locked.empty())
            {
                ASSERT_TRUE(immutable.emplace(locked).Made());
            }
            // Without its settings the run keeps the GPU switch on, whose driver's lasting
            // allocations the leak checker would report.
            const char* sanitizer = std::getenv("ASAN_OPTIONS");
            run = RunApp({"/silent", "/uninstall"},
                         {NoServer, {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + (test.ExitCode == 0 ? ":detect_leaks=0" : "")}},
                         test.Prefix);
        }
        EXPECT_EQ(run.ExitCode, test.ExitCode) << run.Output << run.Errors;
        EXPECT_EQ(CountOf(run.Errors, test.Said), 1u) << run.Errors;
        if (test.ExitCode == 5)
        {
            EXPECT_EQ(run.Errors, test.Said) << "nothing else is done";
            continue;
        }
        if (test.ExitCode == 0)
        {
            EXPECT_FALSE(Contains(run.Errors, "cannot be saved") || Contains(run.Errors, "cannot be written")) << run.Errors;
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(package))) << "saved in the chain's place";
            continue;
        }
        const std::string said = test.Said.substr(0, test.Said.size() - 1) + "\r\n";
        EXPECT_EQ(CountOf(ReadLog(), said), 1u) << ReadLog().substr(0, 4000);
        EXPECT_TRUE(Contains(run.Errors, "The run failed (exit code 1); the log \"" + settings + "/log.txt\" tells why.\n")) << run.Errors;
        EXPECT_TRUE(ReadFile(locked.empty() ? package : locked) == before) << "the file keeps what it held";
    }
}

TEST(MStowbayProcess, WhatAWriteCannotRemoveInAnAppendOnlySettingsFolderIsNamedOnceInTheRunThatLeftIt)
{
    // An append-only settings folder takes new files and lets none be renamed or removed: every
    // write there (the settings, the copies of the files delivered with the program) leaves its
    // temporary. The run names each file's once, with the system's reason, on standard error
    // and in the log, and fails as a save that fails does.
    const std::string settings = SettingsFolder();
    WriteFile(settings + "/SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\"/>");
    MRun run;
    std::vector<std::string> left;
    {
        const MImmutable appending(settings, FS_APPEND_FL);
        if (!appending.Made())
            GTEST_SKIP() << "no append-only folders here (needs root and a file system that has them)";
        run = RunApp({"/silent", "/uninstall"}, {NoServer});
        for (const auto& entry : std::filesystem::directory_iterator(settings))
            if (const std::string name = entry.path().filename().string(); name.ends_with(".tmp"))
                left.push_back(name);
    }
    EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
    ASSERT_FALSE(left.empty()) << "the writes in the folder leave their temporaries";
    const std::string log = ReadLog();
    std::set<std::string> named;
    for (const std::string& name : left)
    {
        // ".<file>.<process id>.<number>.tmp": each file's are named together, the number left open.
        const std::string pattern = name.substr(0, name.rfind('.', name.size() - 5) + 1) + "*.tmp";
        if (!named.insert(pattern).second)
            continue;
        const std::string said = "What it wrote stays beside it as \"" + pattern + "\": it cannot be removed (Operation not permitted).";
        EXPECT_EQ(CountOf(run.Errors, said), 1u) << name << "\n" << run.Errors;
        EXPECT_EQ(CountOf(log, said), 1u) << name;
    }
    EXPECT_GE(named.size(), 3u) << "both settings files and a file delivered with the program";
}

TEST(MStowbayProcess, AWindowSystemWhoseLibraryCannotBeHadStopsTheRunBeforeItBegins)
{
    // In place of SDL, on the loader's path: a file that is no library, and a library that has
    // none of SDL's functions. The run names the library and the reason and ends as a run
    // without a display does.
    const std::string stub = std::string(std::getenv("TMPDIR")) + "/libraries";
    const std::string library = stub + "/" + KESTOWE_SONAME_SDL2;
    std::filesystem::create_directories(stub);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a file that is no library", [&] { WriteFile(library, "no library"); }},
        {"a library without SDL's functions", [&] { std::filesystem::copy_file(KESTOWE_OTHER_LIBRARY, library); }},
    };
    for (const auto& [situation, make] : cases)
    {
        SCOPED_TRACE(situation);
        std::filesystem::remove(library);
        make();
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const MRun run = RunApp({}, {{"DISPLAY", ":65000"}, {"LD_LIBRARY_PATH", stub}, {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"}});
        EXPECT_EQ(run.ExitCode, 5) << run.Output << run.Errors;
        const std::string reason = std::string(situation).find("without") != std::string::npos
                                       ? std::string("Error: The library ") + KESTOWE_SONAME_SDL2 + " has no function SDL_"
                                       : std::string("Error: The library ") + KESTOWE_SONAME_SDL2 + " could not be loaded: ";
        EXPECT_TRUE(Contains(run.Errors, reason)) << run.Errors;
    }
}

TEST(MStowbayProcess, WithoutAnyHomeFolderNothingIsWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as an account without a home";
    // An account the password database does not know, and no HOME.
    uid_t unknown = 54321;
    while (::getpwuid(unknown))
        ++unknown;
    // The test's scratch folders are open to it, so that its folder variables are folders it may use.
    for (const char* variable : {"KESTOWE_ROOT", "TMPDIR"})
        if (const char* folder = std::getenv(variable); folder && *folder)
            MOtherAccount::LetOthersReach(folder);
    const MRun run = RunAppAs(unknown, {"/silent", "Alpha"}, {{"HOME", ""}});
    EXPECT_EQ(run.ExitCode, 5);
    EXPECT_EQ(run.Errors, "There is no home folder for the settings: HOME is not set and the account has no home folder in the password "
                          "database.\n");
    EXPECT_EQ(run.Output, "");
}

TEST(MStowbayProcess, AFolderVariableThatIsRelativeOrNamesNoFolderIsRefusedBeforeAnythingIsWritten)
{
    // Each folder variable, the others as the test gives them: relative (run from the folder that
    // holds what it names), a link that leads nowhere, a link to such a link, a file and a link to
    // a link to a file; the root also set but empty, a file behind a slash and a folder not made
    // yet. Each run ends at its start with 255 and one sentence naming the variable, and writes
    // nothing.
    const std::string temporary = std::getenv("TMPDIR");
    const std::string base = temporary + "/named";
    std::filesystem::create_directories(base + "/home");
    const std::string file = base + "/a-file";
    WriteFile(file, "x");
    const std::string missing = base + "/missing";
    std::filesystem::create_directory_symlink(base + "/gone", base + "/dangling");
    std::filesystem::create_directory_symlink("dangling", base + "/to-dangling");
    std::filesystem::create_symlink("a-file", base + "/to-file");
    std::filesystem::create_symlink(base + "/to-file", base + "/to-to-file");
    struct Case
    {
        std::string Variable;
        std::string Value;
        std::string Line;
    };
    std::vector<Case> cases = {
        // Set but empty, as a script's unfilled variable leaves it: not the real "/".
        {"KESTOWE_ROOT", "", "KESTOWE_ROOT must be an absolute path; it is set but empty.\n"},
        {"KESTOWE_ROOT", file + "/", "KESTOWE_ROOT must name an existing folder; \"" + file + "/\" cannot be used: Not a directory.\n"},
        {"KESTOWE_ROOT", missing, "KESTOWE_ROOT must name an existing folder; \"" + missing + "\" cannot be used: No such file or directory.\n"},
    };
    for (const char* variable : {"KESTOWE_ROOT", "HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
    {
        const std::string name = variable;
        const bool root = name == "KESTOWE_ROOT";
        const auto cannot = [&](const std::string& value, const std::string& reason) {
            return root && reason == "Not a directory" ? name + " must name an existing folder; \"" + value + "\" is not a folder.\n"
                   : root ? name + " must name an existing folder; \"" + value + "\" cannot be used: " + reason + ".\n"
                          : name + " must name a folder that can hold files; \"" + value + "\" cannot be used: " + reason + ".\n";
        };
        for (const std::string relative : {"home", "./home"})
            cases.push_back({name, relative, name + " must be an absolute path; \"" + relative + "\" is relative.\n"});
        for (const std::string& link : {base + "/dangling", base + "/to-dangling"})
            cases.push_back({name, link, cannot(link, "No such file or directory")});
        for (const std::string& named : {file, base + "/to-to-file"})
            cases.push_back({name, named, cannot(named, "Not a directory")});
    }
    const std::string home = std::getenv("HOME");
    const std::string runtime = temporary + "/run";
    for (const Case& test : cases)
    {
        const std::string shown = test.Variable + "=" + test.Value;
        // Through env: RunApp takes an empty value for a variable to remove.
        const MRun run = RunApp({"/silent", "Alpha"}, {NoServer}, {"env", "-C", base, test.Variable + "=" + test.Value});
        EXPECT_EQ(run.ExitCode, 255) << shown;
        EXPECT_EQ(run.Errors, test.Line) << shown;
        EXPECT_EQ(run.Output, "") << shown;
        EXPECT_FALSE(std::filesystem::exists(home + "/Library")) << "nothing is written: " << shown;
        EXPECT_FALSE(std::filesystem::exists(base + "/home/Library")) << shown;
        EXPECT_FALSE(std::filesystem::exists(runtime + "/KestoweSingleInstanceAPP.lock")) << "no lock is taken: " << shown;
        EXPECT_FALSE(std::filesystem::exists(missing)) << shown;
        EXPECT_FALSE(std::filesystem::exists(base + "/gone")) << shown;
        EXPECT_EQ(ReadFile(file), "x") << shown;
    }
}

TEST(MStowbayProcess, TemporaryFilesOfKilledRunsAreRemovedByTheNextRun)
{
    UseSoftwareDrawing();
    // A process id that names no process any more, and one that runs (this test's parent).
    const pid_t gone = GoneProcessId();
    const pid_t running = ::getppid();
    const auto temporary = [](const std::string& file, pid_t writer) {
        const std::filesystem::path path(file);
        return path.parent_path().string() + "/" + TemporaryNameOf(path.filename().string(), writer);
    };
    const std::string settings = SettingsFolder();
    const std::string data = std::string(std::getenv("HOME")) + "/Library/Application Support/Brenmoor";
    const std::string downloads = std::string(std::getenv("HOME")) + "/Downloads";
    // The settings folder's files, those the data folder around it holds, the window states', the
    // mark of an installation whose record was never written, and an installer's download with
    // the package unpacked from it.
    const std::vector<std::string> left = {temporary(settings + "/KWINSTALLERDATABASE.mbx", gone),
                                           temporary(settings + "/SettingsPackage.xml", gone),
                                           temporary(settings + "/SettingsPlugins.xml", gone),
                                           temporary(data + "/GPU.xml", gone),
                                           temporary(settings + "/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm.md5", gone),
                                           temporary(settings + "/PluginPictures/Alpha.png", gone),
                                           temporary(data + "/FavouritePaths.xml", gone),
                                           temporary(data + "/SystemFonts11.cache", gone),
                                           temporary(data + "/InstallerComponents.xml", gone),
                                           temporary(data + "/XRVFilterTable.presets", gone),
                                           temporary(data + "/Kestowe/Window.state", gone),
                                           settings + "/Uninstall/Nothing.unfinished",
                                           temporary(downloads + "/Kestowe_02_01_setupmac.zip", gone),
                                           temporary(downloads + "/Kestowe_02_01_setupmac.pkg", gone)};
    const auto plant = [](const std::string& file, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        WriteFile(file, bytes);
    };
    for (const std::string& file : left)
        plant(file, "left by a killed run");
    // What writers that run are writing, of this account or another: theirs.
    const std::vector<std::string> written = {temporary(settings + "/SettingsPlugins.xml", running), temporary(data + "/FavouritePaths.xml", running),
                                              temporary(downloads + "/Kestowe_02_01_setupmac.zip", running)};
    for (const std::string& file : written)
        plant(file, "being written");
    // What is no temporary of this program: other names, a folder of such a name, another
    // program's download, and the file a link of such a name leads to (the link goes, never
    // followed).
    const std::string outside = std::string(std::getenv("TMPDIR")) + "/outside.txt";
    WriteFile(outside, "outside");
    std::filesystem::create_symlink(outside, temporary(data + "/Tobrisk.presets", gone));
    const std::vector<std::string> others = {data + "/Notes.txt.new", data + "/" + TemporaryNameOf("Notes.txt", gone) + ".keep",
                                             temporary(downloads + "/Other_02_01_setupmac.zip", gone)};
    for (const std::string& file : others)
        plant(file, "not ours");
    std::filesystem::create_directories(temporary(data + "/Folder.presets", gone));

    const MRun run = RunApp({"/silent"}, {NoServer});
    EXPECT_EQ(run.ExitCode, 2) << run.Errors;
    for (const std::string& file : left)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    for (const std::string& file : written)
        EXPECT_EQ(ReadFile(file), "being written") << "a running writer's file stays: " << file;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary(data + "/Tobrisk.presets", gone))));
    EXPECT_EQ(ReadFile(outside), "outside");
    for (const std::string& file : others)
        EXPECT_EQ(ReadFile(file), "not ours") << file;
    EXPECT_TRUE(std::filesystem::is_directory(temporary(data + "/Folder.presets", gone)));
}

TEST(MStowbayProcess, TwoAccountsInstallingTheSharedPackageAtOnceLeaveEachOtherTheFilesTheyAreWriting)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as another account";
    namespace fs = std::filesystem;
    using MOtherAccount::Nobody;
    // The machine's folder of the shared package, which both accounts write to, and a home, a
    // temporary and a runtime folder of the other account.
    const std::string components = std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Application Support/Brenmoor/Components";
    const std::string other = std::string(std::getenv("TMPDIR")) + "/other";
    for (const std::string& folder : {components, other + "/home", other + "/tmp", other + "/run"})
        fs::create_directories(folder);
    for (const std::string& start : {components, other})
        MOtherAccount::LetOthersReach(fs::path(start).parent_path());
    fs::permissions(components, fs::perms::all);
    // Each account's run was killed inside the shared package: its mark and record name the files there.
    const auto unfinished = [&components](const std::string& home) {
        const std::string uninstall = home + "/Library/Application Support/Brenmoor/Downloader/Uninstall";
        fs::create_directories(uninstall);
        WriteFile(uninstall + "/BINEffectsMac_bin.state", "<Component name=\"BINEffects\" enabled=\"1\" currentpath=\"" + components +
                                                             "\"><file name=\"^Runtime\" op=\"create\"/><file name=\"Components.txt\" op=\"create\"/></Component>");
        WriteFile(uninstall + "/BINEffectsMac_bin.unfinished", "");
    };
    unfinished(std::getenv("HOME"));
    unfinished(other + "/home");
    for (const auto& entry : fs::recursive_directory_iterator(other))
        ::lchown(entry.path().c_str(), Nobody, Nobody);
    ::chown(other.c_str(), Nobody, Nobody);
    ::chmod((other + "/run").c_str(), 0700);

    // A writer of the other account that runs (a stand-in that lives as long as the test wants),
    // and this test's own process as root's writer.
    const pid_t otherWriter = ::fork();
    ASSERT_GE(otherWriter, 0);
    if (otherWriter == 0)
    {
        if (MOtherAccount::Become(Nobody))
            ::pause();
        ::_exit(1);
    }
    const pid_t gone = GoneProcessId();
    const std::string otherWriting = components + "/" + TemporaryNameOf("^Runtime", otherWriter);
    const std::string rootWriting = components + "/" + TemporaryNameOf("^Runtime", ::getpid());
    const std::vector<std::string> killed = {components + "/" + TemporaryNameOf("Components.txt", gone),
                                             components + "/" + TemporaryNameOf("^Runtime", gone, 2)};
    for (const std::string& file : {otherWriting, rootWriting})
        WriteFile(file, "being written");
    for (const std::string& file : killed)
        WriteFile(file, "left by a killed run");
    ::lchown(otherWriting.c_str(), Nobody, Nobody);

    // The other account's run takes what killed runs left, not root's file being written.
    const MRun otherRun = RunAppAs(Nobody, {"/silent", "/uninstall", "Glimmer"},
                                   {NoServer, {"HOME", other + "/home"}, {"TMPDIR", other + "/tmp"}, {"XDG_RUNTIME_DIR", other + "/run"}});
    EXPECT_TRUE(Contains(ReadFile(other + "/home/Library/Application Support/Brenmoor/Downloader/log.txt"),
                         "Removing what an unfinished installation of BINEffectsMac_bin left"))
        << otherRun.Output << otherRun.Errors;
    for (const std::string& file : killed)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_EQ(ReadFile(rootWriting), "being written");
    EXPECT_EQ(ReadFile(otherWriting), "being written");

    // Root's run leaves the file the other account's running writer writes.
    for (const std::string& file : killed)
        WriteFile(file, "left by a killed run");
    const MRun rootRun = RunApp({"/silent", "/uninstall", "Glimmer"}, {NoServer});
    EXPECT_TRUE(Contains(ReadLog(), "Removing what an unfinished installation of BINEffectsMac_bin left")) << rootRun.Output << rootRun.Errors;
    for (const std::string& file : killed)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_EQ(ReadFile(otherWriting), "being written");
    ::kill(otherWriter, SIGKILL);
    ::waitpid(otherWriter, nullptr, 0);
}

TEST(MStowbayProcess, AnotherAccountsLeftoverInASharedOfflineFolderIsNamedInEveryRunAndFailsNone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as another account";
    namespace fs = std::filesystem;
    using MOtherAccount::Nobody;
    // An offline folder every account writes to, holding what a killed download of root's left,
    // and a home, a temporary and a runtime folder of the other account, whose settings name it.
    const std::string shared = std::string(std::getenv("TMPDIR")) + "/shared";
    const std::string other = std::string(std::getenv("TMPDIR")) + "/other";
    for (const std::string& folder : {shared, other + "/home", other + "/tmp", other + "/run"})
        fs::create_directories(folder);
    MOtherAccount::LetOthersReach(fs::path(shared).parent_path());
    ::chmod(shared.c_str(), 01777);
    const std::string rootsLeftover = shared + "/" + TemporaryNameOf("Kestowe_02_01_setupmac.zip", GoneProcessId());
    WriteFile(rootsLeftover, "left by root's killed download");
    const std::string settings = other + "/home/Library/Application Support/Brenmoor/Downloader";
    fs::create_directories(settings);
    WriteFile(settings + "/SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\" OfflineFolderPath=\"" + shared + "\"/>");
    for (const auto& entry : fs::recursive_directory_iterator(other))
        ::lchown(entry.path().c_str(), Nobody, Nobody);
    ::chown(other.c_str(), Nobody, Nobody);
    ::chmod((other + "/run").c_str(), 0700);

    // Every run of the other account names it, and does what it was asked: nothing of its run
    // needs the file gone.
    for (int number = 1; number <= 2; ++number)
    {
        SCOPED_TRACE("run " + std::to_string(number));
        const MRun run = RunAppAs(Nobody, {"/silent", "/uninstall", "Glimmer"},
                                  {NoServer, {"HOME", other + "/home"}, {"TMPDIR", other + "/tmp"}, {"XDG_RUNTIME_DIR", other + "/run"}});
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
        const std::string said = "Warning: The file \"" + rootsLeftover + "\" a killed writer left cannot be removed: Operation not permitted.";
        EXPECT_TRUE(run.Errors.starts_with(said + "\n")) << run.Errors;
        EXPECT_EQ(run.Errors.find(said, 1), std::string::npos) << "once: " << run.Errors;
        EXPECT_TRUE(Contains(ReadFile(settings + "/log.txt"), said)) << ReadFile(settings + "/log.txt");
        EXPECT_EQ(ReadFile(rootsLeftover), "left by root's killed download");
    }
}

TEST(MStowbayProcess, ARunAsAnotherAccountHasWhatTheBundleDeliversWhereverTheBuildLies)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as another account";
    namespace fs = std::filesystem;
    using MOtherAccount::Nobody;
    const fs::path built = fs::canonical(KESTOWE_APP).parent_path().parent_path().parent_path();
    ASSERT_EQ(built.extension(), ".app") << built;
    const std::string temporary = std::getenv("TMPDIR");
    const auto copyInto = [&built](const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy(built, folder / built.filename(), fs::copy_options::recursive);
        return folder / built.filename();
    };
    // The bundle where the build tree holds it; in a checkout below a folder that no other account
    // may pass (one that mktemp -d made, or /root); and built under the umask 077, each of its own
    // files its owner's alone.
    struct Case
    {
        const char* Place;
        std::function<fs::path()> Lay;
    };
    const Case cases[] = {
        {"the build tree", [&] { return built; }},
        {"below a folder closed to others",
         [&] {
             const fs::path bundle = copyInto(temporary + "/closed/checkout/build/app");
             fs::permissions(temporary + "/closed", fs::perms(0700));
             return bundle;
         }},
        {"its own files closed to others",
         [&] {
             const fs::path bundle = copyInto(temporary + "/private");
             for (const auto& entry : fs::recursive_directory_iterator(bundle))
                 fs::permissions(entry.path(), fs::perms(entry.is_directory() || (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none
                                                             ? 0700
                                                             : 0600));
             fs::permissions(bundle, fs::perms(0700));
             return bundle;
         }},
    };
    int number = 0;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Place);
        const fs::path bundle = test.Lay();
        // A home, a temporary and a runtime folder of the other account, who may reach them.
        const std::string other = temporary + "/other-" + std::to_string(++number);
        for (const std::string& folder : {other + "/home", other + "/tmp", other + "/run"})
            fs::create_directories(folder);
        for (const auto& entry : fs::recursive_directory_iterator(other))
            ::lchown(entry.path().c_str(), Nobody, Nobody);
        ::chown(other.c_str(), Nobody, Nobody);
        ::chmod((other + "/run").c_str(), 0700);
        MOtherAccount::LetOthersReach(other);

        // Offline, the removal of a plugin of the delivered catalogue succeeds, and the settings
        // folder holds every file the bundle delivers.
        const MRun run = RunAppAs(Nobody, {"/silent", "/uninstall", "Glimmer"},
                                  {NoServer, {"HOME", other + "/home"}, {"TMPDIR", other + "/tmp"}, {"XDG_RUNTIME_DIR", other + "/run"}},
                                  (bundle / "Contents/MacOS/kestowe").string());
        EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
        const std::string settings = other + "/home/Library/Application Support/Brenmoor/Downloader";
        for (const auto& entry : fs::directory_iterator(built / "Contents/Resources"))
            EXPECT_TRUE(ReadFile(settings + "/" + entry.path().filename().string()) == ReadFile(entry.path())) << entry.path().filename();
    }
}

TEST(MStowbayProcess, AKilledLoadOfOfflineDataLeavesOnlyAWholePackageCacheAfterTheNextRun)
{
    UseSoftwareDrawing();
    const std::string settings = SettingsFolder();
    struct Case
    {
        const char* Name;
        std::vector<std::string> Before;
        std::string After;
    };
    // Killed while copying; between moving the old cache aside and the new one in; after that.
    const Case cases[] = {
        {"copying", {"KWPKG/old.pkgm", "KWPKG.loading/half.pkgm"}, "KWPKG/old.pkgm\n"},
        {"swapping", {"KWPKG.previous/old.pkgm", "KWPKG.loading/new.pkgm"}, "KWPKG/new.pkgm\n"},
        {"cleaning up", {"KWPKG/new.pkgm", "KWPKG.previous/old.pkgm"}, "KWPKG/new.pkgm\n"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        for (const char* folder : {"/KWPKG", "/KWPKG.loading", "/KWPKG.previous"})
            std::filesystem::remove_all(settings + folder);
        for (const std::string& file : test.Before)
        {
            std::filesystem::create_directories(std::filesystem::path(settings + "/" + file).parent_path());
            WriteFile(settings + "/" + file, "package");
        }
        RunApp({"/silent", "/uninstall", "Alpha"}, {NoServer});
        std::string after;
        for (const char* folder : {"KWPKG", "KWPKG.loading", "KWPKG.previous"})
            if (std::filesystem::exists(settings + "/" + folder))
                for (const auto& entry : std::filesystem::recursive_directory_iterator(settings + "/" + folder))
                    after += std::string(folder) + "/" + entry.path().filename().string() + "\n";
        EXPECT_EQ(after, test.After);
    }
}
