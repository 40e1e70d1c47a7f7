// The whole installer end to end, without a window: ./run.sh builds nothing here (it is given
// this build folder), makes the demo server's files, serves them with nginx through
// tools/demo_server.sh and runs the program silently in a scratch folder below the build tree.
// After every step the scratch tree is the expected one, the plugin and package settings agree
// and parse, nothing was written outside the build tree, and no nginx is left running.

#include "AppTestSupport.h"

#include "kernel/MXmlItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
const std::string Settings = "home/Library/Application Support/Brenmoor/Downloader/";
const std::string Shared = "root/Library/Application Support/Brenmoor/";
const std::string Plugins = "root/Library/Audio/Plug-Ins/";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/** True when a line of `text` holds both parts. */
bool LineContains(const std::string& text, const std::string& first, const std::string& second)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (Contains(line, first) && Contains(line, second))
            return true;
    return false;
}

/** Waits (polling) until `done` holds; false when `deadline` passes first. */
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

//==================================================================================================
// A run of ./run.sh

/** ./run.sh started in a process group of its own, both output streams in a file. */
class MRunScript
{
public:
    MRunScript(const std::vector<std::string>& arguments, const std::string& outputPath) : OutputPath(outputPath)
    {
        std::vector<std::string> command = {"/bin/bash", std::string(KESTOWE_SOURCE_DIR) + "/run.sh"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& part : command)
            argv.push_back(part.data());
        argv.push_back(nullptr);
        Pid = ::fork();
        if (Pid < 0)
            throw std::runtime_error("fork failed");
        if (Pid == 0)
        {
            ::setpgid(0, 0);
            const int output = ::open(OutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (output < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(Pid, Pid);
    }

    /** A run that was not waited for (a failed test) ends with everything it started. */
    ~MRunScript()
    {
        if (Pid > 0)
        {
            ::kill(-Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }

    MRunScript(const MRunScript&) = delete;
    MRunScript& operator=(const MRunScript&) = delete;

    /** The exit code (128 + the signal that ended it); -1 when two minutes pass first. */
    int Wait()
    {
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(Pid, &status, WNOHANG) == Pid; }, std::chrono::seconds(120)))
            return -1;
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string Output() const { return ReadFile(OutputPath); }

    /** Kills the installer (found among the script's descendants) with SIGKILL; false when it does not run. */
    bool KillInstaller() const
    {
        const fs::path program = fs::canonical(KESTOWE_APP);
        std::vector<pid_t> pending = {Pid};
        while (!pending.empty())
        {
            const pid_t pid = pending.back();
            pending.pop_back();
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program)
                return ::kill(pid, SIGKILL) == 0;
            std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
            for (pid_t child; children >> child;)
                pending.push_back(child);
        }
        return false;
    }

private:
    std::string OutputPath;
    pid_t Pid = -1;
};

//==================================================================================================
// Trees

/** The entries below `folder` as relative paths, folders with a trailing '/'. */
std::set<std::string> ListTree(const std::string& folder)
{
    std::set<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        const std::string path = fs::relative(it->path(), folder).string();
        entries.insert(it->is_directory() && !it->is_symlink() ? path + "/" : path);
    }
    return entries;
}

/** The entries, each with every folder above it. */
std::set<std::string> WithFolders(const std::vector<std::string>& paths)
{
    std::set<std::string> entries;
    for (const std::string& path : paths)
    {
        entries.insert(path);
        for (size_t slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size(); slash = path.find('/', slash + 1))
            entries.insert(path.substr(0, slash + 1));
    }
    return entries;
}

/** What every run leaves in the scratch folder: the settings folder and the macOS-like folders. */
const std::vector<std::string> Skeleton = {
    "home/Desktop/", "home/Documents/", "home/Downloads/", "home/Movies/", "home/Music/", "home/Pictures/",
    Settings + "KWInstallerDefinition.mbx", Settings + "SettingsPackage.xml", Settings + "SettingsPlugins.xml", Settings + "Uninstall/",
    Settings + "ico.tga", Settings + "log.txt", "home/Library/Application Support/Brenmoor/GPU.xml",
    "home/Library/Application Support/Brenmoor/Menu/", "home/Library/Application Support/Brenmoor/TobriskConfig.xml",
    "root/Applications/", Shared + "LIB/", Shared + "Menu/", Shared + "tmp/", "root/Library/Fonts/", "root/System/Library/",
    "root/Users/Shared/Documents/", "run/KestoweSingleInstanceAPP.lock", "tmp/"};

/** A package's cached file and MD5 list, and its uninstall record. */
std::vector<std::string> Package(const std::string& name, const std::string& version)
{
    const std::string file = Settings + "KWPKG/" + name + "/" + name + "_" + version + ".pkgm";
    return {file, file + ".md5", Settings + "Uninstall/" + name + ".state"};
}

/** The files every plugin brings: the fonts and the shared components (installed once). */
std::vector<std::string> SharedFiles(const std::string& componentsVersion)
{
    std::vector<std::string> files = {Shared + "Fonts/DemoSans.txt", Shared + "Components/Components.txt",
                                      Shared + "Components/Runtime/Runtime.txt", Shared + "Components/Runtime/Licenses/License.txt",
                                      Settings + "KWINSTALLERDATABASE.mbx", "home/Library/Application Support/Brenmoor/InstallerComponents.xml"};
    for (const auto& part : {Package("Fonts", "1.0"), Package("BINEffectsMac_bin", componentsVersion)})
        files.insert(files.end(), part.begin(), part.end());
    return files;
}

const std::vector<std::string> AlphaPresets = {"home/Documents/Brenmoor/Factory/Warm.mpreset", "home/Documents/Brenmoor/Factory/Bright.mpreset"};

/** Alpha's three bundles. */
std::vector<std::string> AlphaBundles()
{
    std::vector<std::string> files;
    for (const char* bundle : {"VST/Alpha.vst/", "VST3/Alpha.vst3/", "Components/Alpha.component/"})
        for (const char* part : {"Contents/Info.plist", "Contents/MacOS/Alpha", "Contents/Resources/"})
            files.push_back(Plugins + bundle + part);
    return files;
}

const std::vector<std::string> GlimmerFiles = {Shared + "Glimmer/Samples.bin", Shared + "Glimmer/Readme.txt"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

//==================================================================================================
// Settings

/** The item `name` of a settings file, loaded whole (it must parse). */
struct MSettingsItem
{
    bool Found = false;
    bool Installed = false;
    std::string Version;
};

MSettingsItem ReadItem(const std::string& file, const std::string& name, const char* versionAttribute)
{
    MXmlItem settings;
    settings.LoadXML(Text(file));
    MSettingsItem result;
    if (MXmlItem* item = settings.GetExistingSubItem(MStringT<60>("item"), MStringT<60>("name"), MVariant(Text(name))))
    {
        result.Found = true;
        result.Installed = Std(item->GetAttribute(MStringT<60>("Installed"), MStringT<60>())) == "1";
        result.Version = Std(item->GetAttribute(MStringT<60>(versionAttribute), MStringT<60>()));
    }
    return result;
}

//==================================================================================================
// The fixture

class MStowbayEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        Folder = std::string(KESTOWE_BUILD_DIR) + "/tests/app/end-to-end/" + name;
        fs::remove_all(Folder);
        Scratch = Folder + "/scratch";
        AccessLog = Folder + "/access.log";
        // Drawn in software: the OpenGL driver's lasting allocations would reach the leak checker.
        fs::create_directories(Scratch + "/" + Settings);
        WriteFile(Scratch + "/" + Settings + "SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\"/>");
    }

    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(Folder);
    }

    /** Starts ./run.sh on this build folder and the test's scratch folder. */
    std::unique_ptr<MRunScript> Start(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--build", KESTOWE_BUILD_DIR, "--scratch", Scratch, "--access-log", AccessLog});
        LogAtStart = LogIdentity();
        return std::make_unique<MRunScript>(arguments, Folder + "/output-" + std::to_string(++Runs) + ".txt");
    }

    /** Runs ./run.sh to its end: the exit code; its output in `Output`. */
    int Run(const std::vector<std::string>& arguments)
    {
        auto run = Start(arguments);
        const int code = run->Wait();
        Output = run->Output();
        return code;
    }

    std::string Path(const std::string& relative) const { return Scratch + "/" + relative; }

    /** The log of the run started last; empty until that run has opened its own. */
    std::string RunLog() const
    {
        const ino_t identity = LogIdentity();
        return identity != 0 && identity != LogAtStart ? ReadFile(Path(Settings + "log.txt")) : std::string();
    }

    ino_t LogIdentity() const
    {
        struct stat status{};
        return ::stat(Path(Settings + "log.txt").c_str(), &status) == 0 ? status.st_ino : 0;
    }

    /**
     * What must hold after every step: the scratch tree is the skeleton and `expected` (older
     * logs and the `optional` entries aside), both settings files parse, nothing lies outside the
     * build tree (the test's own HOME, root and TMPDIR stay empty: the server's private folder is
     * gone), and no nginx of this test runs.
     */
    void ExpectStepLeft(const std::vector<std::string>& expected, const std::string& step, const std::vector<std::string>& optional = {})
    {
        SCOPED_TRACE(step);
        std::set<std::string> tree = ListTree(Scratch);
        std::erase_if(tree, [&](const std::string& entry) {
            return (entry.starts_with(Settings + "log.") && entry != Settings + "log.txt") ||
                   std::find(optional.begin(), optional.end(), entry) != optional.end();
        });
        const std::set<std::string> wanted = WithFolders(Join({Skeleton, expected}));
        std::string difference;
        for (const std::string& entry : tree)
            if (!wanted.count(entry))
                difference += "  unexpected " + entry + "\n";
        for (const std::string& entry : wanted)
            if (!tree.count(entry))
                difference += "  missing " + entry + "\n";
        EXPECT_EQ(difference, "") << Output;

        EXPECT_NO_THROW(ReadItem(Path(Settings + "SettingsPlugins.xml"), "Alpha", "Version"));
        EXPECT_NO_THROW(ReadItem(Path(Settings + "SettingsPackage.xml"), "Alpha-mac", "InstalledPackageVersion"));

        for (const char* variable : {"HOME", "KESTOWE_ROOT", "TMPDIR"})
            EXPECT_TRUE(ListTree(std::getenv(variable)).empty()) << variable << " holds " << *ListTree(std::getenv(variable)).begin();

        const std::string ownFolder = std::getenv("TMPDIR");
        for (const auto& process : fs::directory_iterator("/proc"))
        {
            const std::string command = ReadFile(process.path().string() + "/cmdline");
            EXPECT_FALSE(Contains(command, "nginx") && Contains(command, ownFolder)) << "nginx left running: " << command;
        }
    }

    /** The plugin and its binary package say the same about the installation, and name `version` when installed. */
    void ExpectAgreement(const std::string& plugin, const std::string& package, bool installed, const std::string& version = "")
    {
        const MSettingsItem pluginItem = ReadItem(Path(Settings + "SettingsPlugins.xml"), plugin, "Version");
        const MSettingsItem packageItem = ReadItem(Path(Settings + "SettingsPackage.xml"), package, "InstalledPackageVersion");
        ASSERT_TRUE(pluginItem.Found && packageItem.Found) << plugin << " " << package;
        EXPECT_EQ(pluginItem.Installed, installed) << plugin;
        EXPECT_EQ(packageItem.Installed, installed) << package;
        if (installed)
        {
            EXPECT_EQ(packageItem.Version, version) << package;
        }
    }

    std::string Folder;
    std::string Scratch;
    std::string AccessLog;
    std::string Output;
    ino_t LogAtStart = 0;
    int Runs = 0;
};

struct MFileIdentity
{
    ino_t Inode = 0;
    timespec Changed{};
    bool operator==(const MFileIdentity& other) const
    {
        return Inode == other.Inode && Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
    }
};

MFileIdentity Identity(const std::string& path)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return {status.st_ino, status.st_ctim};
}
} // namespace

//==================================================================================================
// Silent runs

TEST_F(MStowbayEndToEnd, SilentRunsInstallRepairUpdateAndRemoveAPlugin)
{
    ASSERT_EQ(Run({"--silent", "Alpha"}), 0) << Output;
    EXPECT_TRUE(Contains(Output, "Plugins to be installed:\n  - Alpha\n")) << Output;
    ExpectStepLeft(Join({SharedFiles("16.04"), Package("Alpha-presets", "1.1"), Package("Alpha-mac", "1.1"), AlphaPresets, AlphaBundles()}),
                   "installed");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");
    EXPECT_EQ(ReadFile(Path(Plugins + "VST3/Alpha.vst3/Contents/Info.plist")), "Alpha 1.1");

    // A deleted file comes back; files outside the replaced bundles are left as they are.
    const std::string deleted = Path(AlphaPresets[1]);
    const std::vector<std::string> kept = {AlphaPresets[0], Shared + "Fonts/DemoSans.txt", Shared + "Components/Components.txt"};
    std::vector<MFileIdentity> before;
    for (const std::string& file : kept)
        before.push_back(Identity(Path(file)));
    fs::remove(deleted);
    ASSERT_EQ(Run({"--silent", "Alpha"}), 0) << Output;
    EXPECT_EQ(ReadFile(deleted), "preset Bright 1.1");
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(Identity(Path(kept[i])) == before[i]) << kept[i] << " was written again";
    ExpectStepLeft(Join({SharedFiles("16.04"), Package("Alpha-presets", "1.1"), Package("Alpha-mac", "1.1"), AlphaPresets, AlphaBundles()}),
                   "repaired");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");

    // The server publishes newer versions: the update comes first (fetching the newer package
    // and the new plugin Glimmer, which is marked so), then the requested installation.
    ASSERT_EQ(Run({"--demo-update", "--silent", "Alpha"}), 0) << Output;
    const std::string log = RunLog();
    const size_t update = log.find("Some packages can be updated.");
    const size_t fetched = log.find("STARTING DOWNLOAD FOR ITEM Alpha-mac");
    const size_t installed = log.find("Install/change of selected plugins finished successfully.");
    ASSERT_TRUE(update != std::string::npos && fetched != std::string::npos && installed != std::string::npos) << log;
    EXPECT_LT(update, fetched);
    EXPECT_LT(fetched, installed);
    EXPECT_TRUE(Contains(ReadFile(AccessLog), "GET /KWPKG/Alpha-mac/Alpha-mac_1.3.pkgm HTTP/")) << ReadFile(AccessLog);
    ExpectStepLeft(Join({SharedFiles("16.05"), Package("Alpha-presets", "1.2"), Package("Alpha-mac", "1.3"), AlphaPresets, AlphaBundles(),
                         Package("Glimmer", "2.1"), GlimmerFiles}),
                   "updated");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.3");
    // A package new in the catalogue is installed by the update without choosing its plugin.
    EXPECT_EQ(ReadItem(Path(Settings + "SettingsPackage.xml"), "Glimmer", "InstalledPackageVersion").Version, "2.1");
    EXPECT_EQ(ReadFile(Path(Plugins + "VST/Alpha.vst/Contents/MacOS/Alpha")), "Alpha binary 1.3");

    // Removal takes the bundles and the folders they emptied; presets and records stay.
    ASSERT_EQ(Run({"--demo-update", "--silent", "/uninstall", "Alpha"}), 0) << Output;
    ExpectStepLeft(Join({SharedFiles("16.05"), Package("Alpha-presets", "1.2"), Package("Alpha-mac", "1.3"), AlphaPresets, {Plugins},
                         Package("Glimmer", "2.1"), GlimmerFiles}),
                   "removed");
    ExpectAgreement("Alpha", "Alpha-mac", false);
}

TEST_F(MStowbayEndToEnd, SilentRunsReportFailuresByTheirExitCodes)
{
    ASSERT_EQ(Run({"--silent", "Alpha"}), 0) << Output;
    const std::vector<std::string> installed =
        Join({SharedFiles("16.04"), Package("Alpha-presets", "1.1"), Package("Alpha-mac", "1.1"), AlphaPresets, AlphaBundles()});

    // A folder where an installed file belongs cannot be written over: exit code 1.
    fs::remove(Path(AlphaPresets[0]));
    fs::create_directory(Path(AlphaPresets[0]));
    EXPECT_EQ(Run({"--silent", "Alpha"}), 1) << Output;
    EXPECT_TRUE(Contains(Output, "(Is a directory)")) << Output;
    std::vector<std::string> blocked = installed;
    std::replace(blocked.begin(), blocked.end(), AlphaPresets[0], AlphaPresets[0] + "/");
    ExpectStepLeft(blocked, "blocked");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");

    // No server: exit code 2 and the reason on the console.
    EXPECT_EQ(Run({"--no-server", "--silent", "Alpha"}), 2) << Output;
    EXPECT_TRUE(Contains(Output, "Error: Could not establish a connection to the company servers.")) << Output;
    ExpectStepLeft(blocked, "offline");

    // The usage: exit code 3.
    EXPECT_EQ(Run({"--silent", "/help"}), 3) << Output;
    EXPECT_TRUE(Contains(Output, "Usage: {kestowe} [/silent {list_of_plugins}] [/uninstall]")) << Output;
    ExpectStepLeft(blocked, "help");
}

//==================================================================================================
// Killed runs

TEST_F(MStowbayEndToEnd, RunsKilledDuringTheDownloadAndTheInstallationOfALargePackageAreCompletedByTheSameCommand)
{
    // The large package comes at 4 MiB/s, so that the run can be caught in the middle.
    const std::vector<std::string> command = {"--throttle", "4m", "--silent", "Glimmer"};
    const std::string local = Path(Settings + "KWPKG/Glimmer/Glimmer_2.0.pkgm");
    const std::string served = std::string(KESTOWE_BUILD_DIR) + "/demo/state-1/KWPKG/Glimmer/Glimmer_2.0.pkgm";
    const std::vector<std::string> finished = Join({SharedFiles("16.04"), Package("Glimmer", "2.0"), GlimmerFiles});
    const auto expectNothingTorn = [&] {
        for (const std::string& file : GlimmerFiles)
            if (fs::exists(Path(file)))
            {
                EXPECT_EQ(fs::file_size(Path(file)), file == GlimmerFiles[0] ? 12582912u : 11u) << file << " is torn";
            }
        EXPECT_NO_THROW(ReadItem(Path(Settings + "SettingsPlugins.xml"), "Glimmer", "Version"));
        EXPECT_NO_THROW(ReadItem(Path(Settings + "SettingsPackage.xml"), "Glimmer", "InstalledPackageVersion"));
    };

    // Killed during the transfer, past its half.
    auto run = Start(command);
    uintmax_t half = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            if (half == 0 && fs::exists(served))
                half = fs::file_size(served) / 2;
            return half > 0 && fs::file_size(local, error) > half && !error;
        },
        std::chrono::seconds(60)))
        << run->Output();
    ASSERT_TRUE(run->KillInstaller());
    EXPECT_EQ(run->Wait(), 128 + SIGKILL);
    const uintmax_t verified = fs::file_size(local);
    EXPECT_EQ(verified % 1048576, 0u) << "only verified blocks are kept";
    EXPECT_GE(verified, half / 1048576 * 1048576);
    expectNothingTorn();
    // The packages are fetched first (the fonts before the large one), then installed.
    const std::string fonts = Settings + "KWPKG/Fonts/Fonts_1.0.pkgm";
    const std::string glimmer = Settings + "KWPKG/Glimmer/Glimmer_2.0.pkgm";
    ExpectStepLeft({Settings + "KWINSTALLERDATABASE.mbx", fonts, fonts + ".md5", glimmer, glimmer + ".md5"}, "killed during the download");

    // The same command resumes at the last verified block; killed once its installation began.
    run = Start(command);
    ASSERT_TRUE(WaitUntil([&] { return Contains(RunLog(), "INITIATING INSTALL TO " + Path(Shared + "Glimmer")); }, std::chrono::seconds(60)))
        << run->Output() << RunLog();
    ASSERT_TRUE(run->KillInstaller());
    EXPECT_EQ(run->Wait(), 128 + SIGKILL);
    const std::string killedLog = RunLog();
    EXPECT_TRUE(Contains(killedLog, "  already exists, " + std::to_string(verified) + " bytes")) << killedLog;
    EXPECT_TRUE(LineContains(ReadFile(AccessLog), "GET /KWPKG/Glimmer/Glimmer_2.0.pkgm HTTP/", "\"bytes=" + std::to_string(verified) + "-\" 206"))
        << ReadFile(AccessLog);
    EXPECT_FALSE(Contains(killedLog, "Glimmer_2.0.pkgm package finished successfully.")) << "killed during the installation";
    expectNothingTorn();
    const std::string components = Settings + "KWPKG/BINEffectsMac_bin/BINEffectsMac_bin_16.04.pkgm";
    std::vector<std::string> optional;
    for (const std::string& file : {std::string("Samples.bin"), std::string("Readme.txt")})
        for (const std::string& name : {file, "." + file + ".kestowe-new"})
            optional.push_back(Shared + "Glimmer/" + name);
    ExpectStepLeft(Join({{Settings + "KWINSTALLERDATABASE.mbx", Shared + "Fonts/DemoSans.txt", Shared + "Glimmer/", components, components + ".md5"},
                         Package("Fonts", "1.0"), Package("Glimmer", "2.0")}),
                   "killed during the installation", optional);

    // And the same command completes the installation.
    ASSERT_EQ(Run(command), 0) << Output << RunLog();
    ExpectStepLeft(finished, "completed");
    ExpectAgreement("Glimmer", "Glimmer", true, "2.0");
    EXPECT_EQ(ReadFile(local), ReadFile(served));
    EXPECT_EQ(fs::file_size(Path(GlimmerFiles[0])), 12582912u);
    EXPECT_EQ(ReadFile(Path(GlimmerFiles[1])), "Glimmer 2.0");
}
