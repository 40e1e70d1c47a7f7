#pragma once

// The whole installer end to end through ./run.sh: runs of the script on this build folder (it
// builds nothing then) with a scratch folder of the test's own below the build tree, the demo
// served by tools/demo_server.sh with its access log beside the scratch folder, and the checks
// every step ends with: the scratch tree, the settings files, nothing written outside the build
// tree, no nginx left. A window-driven test runs the script without "--silent" on its display.

#include "AppTestSupport.h"
#include "../common/MReadProcessFile.h"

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
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace EndToEnd
{
namespace fs = std::filesystem;
using AppTest::ReadFile;
using AppTest::Std;
using AppTest::Text;
using AppTest::WriteFile;

inline const std::string Settings = "home/Library/Application Support/Brenmoor/Downloader/";
inline const std::string Shared = "root/Library/Application Support/Brenmoor/";
inline const std::string Plugins = "root/Library/Audio/Plug-Ins/";

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/** True when a line of `text` holds both parts. */
inline bool LineContains(const std::string& text, const std::string& first, const std::string& second)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (Contains(line, first) && Contains(line, second))
            return true;
    return false;
}

/** Waits (polling) until `done` holds; false when `deadline` passes first. */
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds deadline)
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
    /** Starts `command` (a program's path and its arguments) in a process group of its own. */
    MRunScript(std::vector<std::string> command, const std::string& outputPath) : OutputPath(outputPath)
    {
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

    /** The installer's process among the script's descendants; -1 when it does not run. */
    pid_t FindInstaller() const
    {
        const fs::path program = fs::canonical(KESTOWE_APP);
        std::vector<pid_t> pending = {Pid};
        while (!pending.empty())
        {
            const pid_t pid = pending.back();
            pending.pop_back();
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program)
                return pid;
            std::istringstream children(MReadProcessFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
            for (pid_t child; children >> child;)
                pending.push_back(child);
        }
        return -1;
    }

    /** Kills the installer (found among the script's descendants) with SIGKILL; false when it does not run. */
    bool KillInstaller() const
    {
        const pid_t installer = FindInstaller();
        return installer > 0 && ::kill(installer, SIGKILL) == 0;
    }

private:
    std::string OutputPath;
    pid_t Pid = -1;
};

//==================================================================================================
// Trees

/** The entries below `folder` as relative paths, folders with a trailing '/'. */
inline std::set<std::string> ListTree(const std::string& folder)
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
inline std::set<std::string> WithFolders(const std::vector<std::string>& paths)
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

/**
 * What every run leaves in the scratch folder: the folders ./run.sh makes, the settings folder and
 * the files of the company folders. The macOS-like folders (Music, Applications…) are only looked
 * up: none is made until something is written into it.
 */
inline const std::vector<std::string> Skeleton = {
    "root/", Settings + "KWInstallerDefinition.mbx", Settings + "SettingsPackage.xml", Settings + "SettingsPlugins.xml", Settings + "Uninstall/",
    Settings + "ico.tga", Settings + "log.txt", "home/Library/Application Support/Brenmoor/GPU.xml",
    "home/Library/Application Support/Brenmoor/TobriskConfig.xml", "run/KestoweSingleInstanceAPP.lock", "tmp/"};

/** A package's cached file and MD5 list, and its uninstall record. */
inline std::vector<std::string> Package(const std::string& name, const std::string& version)
{
    const std::string file = Settings + "KWPKG/" + name + "/" + name + "_" + version + ".pkgm";
    return {file, file + ".md5", Settings + "Uninstall/" + name + ".state"};
}

/** The files every plugin brings: the fonts and the shared components (installed once). */
inline std::vector<std::string> SharedFiles(const std::string& componentsVersion)
{
    std::vector<std::string> files = {Shared + "Fonts/DemoSans.txt", Shared + "Components/Components.txt",
                                      Shared + "Components/Runtime/Runtime.txt", Shared + "Components/Runtime/Licenses/License.txt",
                                      Settings + "KWINSTALLERDATABASE.mbx", "home/Library/Application Support/Brenmoor/InstallerComponents.xml"};
    for (const auto& part : {Package("Fonts", "1.0"), Package("BINEffectsMac_bin", componentsVersion)})
        files.insert(files.end(), part.begin(), part.end());
    return files;
}

inline const std::vector<std::string> AlphaPresets = {"home/Documents/Brenmoor/Factory/Warm.mpreset", "home/Documents/Brenmoor/Factory/Bright.mpreset"};

/** Alpha's three bundles of the package's `version`, from 1.3 on each with the folder its archive unpacks into beside it. */
inline std::vector<std::string> AlphaBundles(const std::string& version)
{
    std::vector<std::string> files;
    for (const auto& [format, bundle] : {std::pair{"VST/", "Alpha.vst/"}, std::pair{"VST3/", "Alpha.vst3/"}, std::pair{"Components/", "Alpha.component/"}})
    {
        for (const char* part : {"Contents/Info.plist", "Contents/MacOS/Alpha", "Contents/Resources/"})
            files.push_back(Plugins + format + bundle + part);
        if (version == "1.3")
            for (const char* part : {"AlphaExtra/Extra.txt", "AlphaExtra/Sounds/Room.txt"})
                files.push_back(Plugins + format + part);
    }
    return files;
}

inline const std::vector<std::string> GlimmerFiles = {Shared + "Glimmer/Samples.bin", Shared + "Glimmer/Readme.txt"};

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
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

inline MSettingsItem ReadItem(const std::string& file, const std::string& name, const char* versionAttribute)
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

class MEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // run.sh makes the demo server's files in the build folder, and the test's folder lies
        // there too, so that what a failure leaves is found beside the build.
        if (::access(KESTOWE_BUILD_DIR, W_OK) != 0)
            GTEST_SKIP() << "run.sh writes the demo server's files into the build folder " << KESTOWE_BUILD_DIR
                         << ", which this account may not write";
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        Folder = std::string(KESTOWE_BUILD_DIR) + "/tests/app/end-to-end/" + test->test_suite_name() + "." + test->name();
        fs::remove_all(Folder);
        Scratch = Folder + "/scratch";
        AccessLog = Folder + "/access.log";
        // Drawn in software: the OpenGL driver's lasting allocations would reach the leak checker.
        fs::create_directories(Scratch + "/" + Settings);
        WriteFile(Scratch + "/" + Settings + "SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\"/>");
    }

    void TearDown() override
    {
        if (!Folder.empty() && !HasFailure())
            fs::remove_all(Folder);
    }

    /** Starts ./run.sh on this build folder and the test's scratch folder. */
    std::unique_ptr<MRunScript> Start(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"/bin/bash", std::string(KESTOWE_SOURCE_DIR) + "/run.sh", "--build", KESTOWE_BUILD_DIR,
                                             "--scratch", Scratch, "--access-log", AccessLog});
        return StartCommand(std::move(arguments));
    }

    /** Starts `command` as ./run.sh is started: its output in the test's folder. */
    std::unique_ptr<MRunScript> StartCommand(std::vector<std::string> command)
    {
        LogAtStart = LogIdentity();
        return std::make_unique<MRunScript>(std::move(command), Folder + "/output-" + std::to_string(++Runs) + ".txt");
    }

    /** Runs ./run.sh to its end: the exit code; its output in `Output`. */
    int Run(const std::vector<std::string>& arguments) { return Finish(Start(arguments)); }

    /** Runs `command` to its end: the exit code; its output in `Output`. */
    int RunProgram(const std::vector<std::string>& command) { return Finish(StartCommand(command)); }

    int Finish(std::unique_ptr<MRunScript> run)
    {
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
        // A run as root ends by handing the folders it wrote back to their owners, which keeps a
        // log in the user's folder once it has run.
        const std::string repairLog = "home/Library/Logs/stowbay_sh_log.txt";
        if (::geteuid() == 0 && tree.count(repairLog) && ReadFile(Path(repairLog)).starts_with("=== Plugin permissions script start ===\n"))
        {
            tree.erase(repairLog);
            tree.erase("home/Library/Logs/");
        }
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
            const std::string command = MReadProcessFile(process.path() / "cmdline");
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

/** A file's inode, modification and status-change times: writing or replacing it changes them. */
struct MFileIdentity
{
    ino_t Inode = 0;
    timespec Modified{};
    timespec Changed{};
};

inline MFileIdentity Identity(const std::string& path)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return {status.st_ino, status.st_mtim, status.st_ctim};
}

inline bool operator==(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
} // namespace EndToEnd
