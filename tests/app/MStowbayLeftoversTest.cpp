// What killed runs leave, met by every sweep of the installer: the start-up sweep of its folders,
// the start-up sweep of an unfinished installation, an installation beside the files it writes
// and a removal beside the files it removes. Whatever stands at a temporary's name meets one rule
// in each of them, and no file of the user's goes.

#include "AppTestSupport.h"
#include "../common/MOtherAccount.h"
#include "../common/MTemporaries.h"
#include "../net/MNetTestServers.h"

#include "app/MInstallProcessing.h"
#include "kernel/MException.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MModule.h"
#include "kernel/MSystemPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
/** The account the sweeps run as when the test is root: the files of "another account" are root's. */
constexpr uid_t Sweeper = 65534;

/** The lines of `text` that hold `part`. */
std::vector<std::string> LinesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    return lines;
}

/** What a sweep does with an entry. */
enum class MOutcome
{
    /** It goes (a link itself, never what it names), and nothing is said of it. */
    Removed,
    /** It is nothing a writer left: it stays, and nothing is said of it. */
    Kept,
    /** It is what a writer left and cannot be removed: it stays, and is named once. */
    Named,
};

/** Something that can stand at a temporary's name. */
struct MEntryKind
{
    const char* Name;
    /** Puts it at the path (its name the temporary's of `writer`'s write); the user's files it involves go to `user`. */
    std::function<void(const std::string& path, const std::string& user)> Plant;
    MOutcome Outcome;
    /** It is what only a process of another account (or root) can make unremovable here. */
    bool NeedsRoot = false;
    /** Its writer runs (this test's parent), else it is gone. */
    bool WriterRuns = false;
};

/** A sweep of the installer, over the folder `folder` and the temporaries of the file `name` there. */
struct MSweep
{
    const char* Name;
    /** The file whose temporaries it looks for. */
    std::string Target;
    /** Runs it in `engine`. */
    std::function<void(MRecordingEngine& engine, const std::string& folder)> Run;
    /** What it meets of the account's own and cannot remove fails the run (an unfinished installation's). */
    bool OwnFails = false;
};

class LeftoverSweepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings = PrepareSettingsFolder();
        Root = std::getenv("KESTOWE_ROOT");
        Home = std::getenv("HOME");
        Outside = fs::path(Home).parent_path().string() + "/outside";
        fs::create_directories(Outside);
        WriteFile(Outside + "/canary.txt", "canary");
        fs::create_directories(Settings + "/Uninstall");
        const std::string package = Settings + "/Pack.pkgm";
        CompilePackage(package, "<Component name=\"Pack\"><file name=\"f.txt\" op=\"create\"/></Component>", "new", Settings);
        Package = package;
    }
    void TearDown() override
    {
        MNetTest::Capture("chattr -R -i '" + Root + "' 2>/dev/null");
        CloseApplicationLog();
        ResetRunSwitches();
    }

    /** Opens the package and points it at `folder`. */
    std::unique_ptr<MLargeResourceLibrary> OpenPackage(const std::string& folder) const
    {
        auto library = std::make_unique<MLargeResourceLibrary>();
        library->Load(Text(Package));
        library->SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
        library->SetAttribute(MStringT<60>("currentpath"), MVariant(Text(folder)));
        return library;
    }

    /**
     * Runs `sweep` over `folder` in a new engine, in a child process that is the account Sweeper
     * when this test is root; what it wrote to standard error goes to `errors`. Whether the run
     * failed: the engine's verdict, or the removal's files left.
     */
    bool RunSweep(const MSweep& sweep, const std::string& folder, std::string& errors)
    {
        const std::string errorsPath = std::string(std::getenv("TMPDIR")) + "/errors.txt";
        const pid_t child = ::fork();
        if (child == 0)
        {
            const int file = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (file < 0 || ::dup2(file, 2) < 0)
                ::_exit(99);
            if (::geteuid() == 0 && !MOtherAccount::Become(Sweeper))
                ::_exit(98);
            // A log of its own: the first instance's, the earlier one moved up a generation.
            OpenApplicationLog(true);
            bool failed = true;
            try
            {
                MRecordingEngine engine;
                engine.UninstallFolder = Text(Settings + "/Uninstall");
                sweep.Run(engine, folder);
                failed = engine.HasSilentRunFailed() || engine.InstallProcessing.FailedDeletes.Count > 0;
            }
            catch (...)
            {
                ::_exit(97);
            }
            CloseApplicationLog();
            ::_exit(failed ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        errors = ReadFile(errorsPath);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the sweep ended with " << status << ": " << errors;
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    }

    std::string Settings;
    std::string Root;
    std::string Home;
    std::string Outside;
    std::string Package;
};

TEST_F(LeftoverSweepTest, EveryEntryAtATemporarysNameMeetsOneRuleInEverySweep)
{
    const bool root = ::geteuid() == 0;
    const std::vector<MSweep> sweeps = {
        {"the start-up sweep of the offline folder", "Kestowe_02_00_setupmac.zip",
         [](MRecordingEngine& engine, const std::string& folder) {
             engine.OfflineFolderPath = Text(folder);
             engine.RemoveLeftoverTemporaries();
         }},
        {"the start-up sweep of an unfinished installation", "f.txt",
         [this](MRecordingEngine& engine, const std::string& folder) {
             WriteFile(Settings + "/Uninstall/Pack.state",
                       "<Component name=\"Pack\" enabled=\"1\" currentpath=\"" + folder + "\"><file name=\"f.txt\" op=\"create\"/></Component>");
             WriteFile(Settings + "/Uninstall/Pack.unfinished", "");
             engine.RemoveLeftoversOfUnfinishedInstallations();
         },
         true},
        {"an installation beside the file it writes", "f.txt",
         [this](MRecordingEngine& engine, const std::string& folder) {
             const auto library = OpenPackage(folder);
             engine.InstallProcessing.Process(*library, *library, nullptr, true, false);
         }},
        {"a removal beside the file it removes", "f.txt",
         [this](MRecordingEngine& engine, const std::string& folder) {
             WriteFile(folder + "/f.txt", "installed");
             const auto library = OpenPackage(folder);
             engine.InstallProcessing.Process(*library, *library, nullptr, true, true);
         }},
    };
    const auto own = [root](const std::string& path) {
        if (root)
            ::lchown(path.c_str(), Sweeper, Sweeper);
    };
    const std::vector<MEntryKind> kinds = {
        {"a regular file of a writer that is gone", [&](const std::string& path, const std::string&) {
             WriteFile(path, "left");
             own(path);
         }, MOutcome::Removed},
        {"a regular file of a writer that runs", [&](const std::string& path, const std::string&) {
             WriteFile(path, "being written");
             own(path);
         }, MOutcome::Kept, false, true},
        {"a folder with the user's files", [&](const std::string& path, const std::string&) {
             fs::create_directories(path);
             WriteFile(path + "/mine.txt", "mine");
             own(path);
             own(path + "/mine.txt");
         }, MOutcome::Kept},
        {"a link to the user's file", [&](const std::string& path, const std::string& user) {
             WriteFile(user, "mine");
             fs::create_symlink(user, path);
             own(path);
         }, MOutcome::Removed},
        {"a dangling link", [&](const std::string& path, const std::string&) {
             fs::create_symlink("/nonexistent/left", path);
             own(path);
         }, MOutcome::Removed},
        {"a pipe", [&](const std::string& path, const std::string&) {
             ::mkfifo(path.c_str(), 0600);
             own(path);
         }, MOutcome::Kept},
        {"another account's file in a sticky folder", [](const std::string& path, const std::string&) { WriteFile(path, "root's"); },
         MOutcome::Named, true},
        {"an immutable file", [&](const std::string& path, const std::string&) {
             WriteFile(path, "left");
             own(path);
             MNetTest::Capture("chattr +i '" + path + "'");
         }, MOutcome::Named, true},
    };

    int number = 0;
    for (const MSweep& sweep : sweeps)
        for (const MEntryKind& kind : kinds)
        {
            SCOPED_TRACE(std::string(kind.Name) + " met by " + sweep.Name);
            if (kind.NeedsRoot && !root)
                continue;
            // A folder every account writes to, as the machine's shared folders are.
            const std::string folder = Root + "/Shared/" + std::to_string(++number);
            fs::create_directories(folder);
            ::chmod(folder.c_str(), 01777);
            for (fs::path up = folder; up != fs::path(Root).parent_path(); up = up.parent_path())
                ::chmod(up.c_str(), up == fs::path(folder) ? 01777 : 0755);
            const std::string entry = folder + "/" + TemporaryNameOf(sweep.Target, kind.WriterRuns ? ::getppid() : GoneProcessId());
            const std::string user = Outside + "/user-" + std::to_string(number);
            kind.Plant(entry, user);
            if (std::string(kind.Name) == "an immutable file" && MNetTest::Capture("lsattr -d '" + entry + "' 2>/dev/null").find('i') == std::string::npos)
                continue;
            if (root)
            {
                for (const std::string& path : {Settings, Settings + "/Uninstall", Home})
                    ::chown(path.c_str(), Sweeper, Sweeper);
                ::chmod(fs::path(Home).parent_path().c_str(), 0755);
                ::chmod(Outside.c_str(), 0755);
            }

            std::string errors;
            const bool failed = RunSweep(sweep, folder, errors);

            const bool stays = fs::exists(fs::symlink_status(entry));
            EXPECT_EQ(stays, kind.Outcome != MOutcome::Removed);
            if (std::string(kind.Name) == "a folder with the user's files")
            {
                EXPECT_EQ(ReadFile(entry + "/mine.txt"), "mine");
            }
            if (std::string(kind.Name) == "a link to the user's file")
            {
                EXPECT_EQ(ReadFile(user), "mine") << "never followed";
            }
            if (std::string(kind.Name) == "a pipe")
            {
                EXPECT_TRUE(fs::is_fifo(fs::symlink_status(entry)));
            }
            // Named once, on standard error and in the log, where it cannot be removed; nowhere else.
            const std::string logged = ReadFile(Settings + "/log.txt");
            const std::vector<std::string> said = LinesWith(errors, entry);
            if (kind.Outcome == MOutcome::Named)
            {
                const bool fails = sweep.OwnFails && std::string(kind.Name) == "an immutable file";
                EXPECT_EQ(said.size(), 1u) << errors;
                EXPECT_TRUE(!said.empty() && said[0].starts_with(fails ? "Error: " : "Warning: ")) << errors;
                EXPECT_EQ(LinesWith(logged, entry).size(), 1u) << logged;
                EXPECT_EQ(failed, fails) << "fails a run only where the run itself needs it gone";
            }
            else
            {
                EXPECT_EQ(said.size(), 0u) << errors;
                EXPECT_FALSE(failed) << errors;
            }
            MNetTest::Capture("chattr -i '" + entry + "' 2>/dev/null");
        }
}
TEST_F(LeftoverSweepTest, TheStartUpSweepTakesOnlyTheTemporariesOfTheFilesTheProgramWritesInEachFolder)
{
    // Each folder the start-up sweeps, with the names of the files the program writes there and
    // names one character away or of the user's, whose temporaries are not its to take.
    struct Folder
    {
        std::string Path;
        std::vector<std::string> Ours;
        std::vector<std::string> Others;
    };
    const std::vector<std::string> installers = {"Kestowe_02_00_setupmac.zip", "Kestowe_12_34_setupmac.pkg", "Kestowe_02_00_setup.exe"};
    const std::vector<std::string> notInstallers = {"Kestowe_anything",           "Kestowe_2_00_setupmac.zip",  "Kestowe_02_00_setupmac.zipx",
                                                    "kestowe_02_00_setupmac.zip", "Kestowe_02_00_setup.ex",     "Kestowe_02_0a_setup.exe",
                                                    "Kestowe__setup.exe",         "Kestowe_02_00_setupmac.ZIP", "Holiday.zip"};
    MRecordingEngine engine;
    engine.OfflineFolderPath = Text(Home + "/Offline");
    const std::vector<Folder> folders = {
        {Std(MModule::GetDataPath_User(MStringT<60>(), 0)),
         {"GPU.xml", "InstallerComponents.xml", "TobriskConfig.xml", "SystemFonts11.cache", "SystemFonts11all.cache", "StyleSettingsV13.cfg",
          "FavouritePaths.xml", "Ravelwood.presets", "Window_Main.winstate"},
         {"NotAFileOfOurs", "GPU.xm", "GPU.xml2", "gpu.xml", "Ravel|wood.presets", ".presets", "Window_.winstate", "Window_a|b.winstate", "Notes.txt"}},
        {Std(MFile::SystemPath::Peek(MFile::SystemPath::Download)), installers, notInstallers},
        {Home + "/Offline", installers, notInstallers},
        // The program's own folders are its alone.
        {Settings, {"SettingsPackage.xml", "log.txt", "NotAFileOfOurs"}, {}},
    };
    const pid_t gone = GoneProcessId();
    for (const Folder& folder : folders)
    {
        fs::create_directories(folder.Path);
        for (const auto& names : {folder.Ours, folder.Others})
            for (const std::string& name : names)
                WriteFile(folder.Path + "/" + TemporaryNameOf(name, gone), "left");
    }
    engine.RemoveLeftoverTemporaries();
    for (const Folder& folder : folders)
    {
        SCOPED_TRACE(folder.Path);
        for (const std::string& name : folder.Ours)
            EXPECT_FALSE(fs::exists(folder.Path + "/" + TemporaryNameOf(name, gone))) << name;
        for (const std::string& name : folder.Others)
            EXPECT_EQ(ReadFile(folder.Path + "/" + TemporaryNameOf(name, gone)), "left") << name;
    }
}

TEST_F(LeftoverSweepTest, AMarkThatIsNoPlainFileIsKeptAsideAndNamedAndItsInstallationIsCleanedUpAllTheSame)
{
    const std::string marks = Settings + "/Uninstall";
    const std::string mark = marks + "/Pack.unfinished";
    struct Case
    {
        const char* Name;
        std::function<void()> Make;
        /** Why it is not taken as a mark; empty: it is one. */
        std::string Reason;
        fs::file_type Type;
    };
    const std::vector<Case> cases = {
        {"an empty file", [&] { WriteFile(mark, ""); }, "", fs::file_type::regular},
        {"a link to the state file", [&] { fs::create_symlink(marks + "/Pack.state", mark); }, "It is a link, and links are not followed there.",
         fs::file_type::symlink},
        {"a dangling link", [&] { fs::create_symlink(marks + "/gone", mark); }, "It is a link, and links are not followed there.",
         fs::file_type::symlink},
        {"a folder with the user's files", [&] {
             fs::create_directory(mark);
             WriteFile(mark + "/mine.txt", "mine");
         }, "It is a folder, not a file.", fs::file_type::directory},
        {"a pipe", [&] { ::mkfifo(mark.c_str(), 0600); }, "It is a pipe, not a file.", fs::file_type::fifo},
    };
    const bool immutable = [&] {
        fs::create_directories(Root + "/probe");
        const bool made = MNetTest::Capture("chattr +i '" + Root + "/probe' 2>/dev/null && echo immutable") == "immutable\n";
        MNetTest::Capture("chattr -i '" + Root + "/probe' 2>/dev/null");
        return made;
    }();
    for (const Case& test : cases)
        for (const bool removable : {true, false})
        {
            SCOPED_TRACE(std::string(test.Name) + (removable ? "" : ", what the installation left cannot be removed"));
            if (!removable && !immutable)
                continue;
            for (const std::string& path : {mark, mark + ".damaged"})
                fs::remove_all(path);
            const std::string folder = Root + "/Marked";
            fs::create_directories(folder);
            WriteFile(marks + "/Pack.state",
                      "<Component name=\"Pack\" enabled=\"1\" currentpath=\"" + folder + "\"><file name=\"f.txt\" op=\"create\"/></Component>");
            const std::string left = folder + "/" + TemporaryNameOf("f.txt", GoneProcessId());
            WriteFile(left, "left");
            if (!removable)
                MNetTest::Capture("chattr +i '" + left + "'");
            test.Make();

            MRecordingEngine engine;
            engine.UninstallFolder = Text(marks);
            testing::internal::CaptureStderr();
            engine.RemoveLeftoversOfUnfinishedInstallations();
            const std::string errors = testing::internal::GetCapturedStderr();
            MNetTest::Capture("chattr -i '" + left + "' 2>/dev/null");

            // The state file shows what the installation left, whatever stood at the mark's name.
            EXPECT_EQ(fs::exists(left), !removable);
            EXPECT_EQ(engine.HasSilentRunFailed(), !removable);
            EXPECT_EQ(LinesWith(errors, left).size(), removable ? 0u : 1u) << errors;
            const std::vector<std::string> named = LinesWith(errors, "\"" + mark + "\"");
            if (test.Reason.empty())
            {
                EXPECT_EQ(named.size(), 0u) << errors;
                EXPECT_FALSE(fs::exists(fs::symlink_status(mark + ".damaged")));
            }
            else
            {
                EXPECT_EQ(named, std::vector<std::string>{"Warning: The mark of an unfinished installation \"" + mark + "\" cannot be read (" +
                                                          test.Reason + "); it is kept as \"" + mark +
                                                          ".damaged\", and what the installation left is looked for through its state file."});
                EXPECT_EQ(fs::symlink_status(mark + ".damaged").type(), test.Type) << "kept as it was";
                if (test.Type == fs::file_type::directory)
                {
                    EXPECT_EQ(ReadFile(mark + ".damaged/mine.txt"), "mine");
                }
            }
            // The mark stays with what is left, a plain one, so that the next run tries again.
            const fs::file_status status = fs::symlink_status(mark);
            EXPECT_EQ(status.type(), removable ? fs::file_type::not_found : fs::file_type::regular);
        }
}
} // namespace

TEST_F(LeftoverSweepTest, WhatCannotBeLookedForNamesItsWayOutOnStandardErrorAndInAWindowRunInAMessageToo)
{
    // An unfinished installation of the shared package whose record is lost: the way out is the
    // user's to take, so a run with a window shows it, and a silent run says it only where it
    // says everything.
    const std::string marks = Settings + "/Uninstall";
    for (const bool silent : {true, false})
    {
        SCOPED_TRACE(silent ? "a silent run" : "a run with the window");
        ResetRunSwitches();
        SilentInstall = silent;
        fs::remove_all(marks);
        fs::create_directories(marks);
        WriteFile(marks + "/Fonts.unfinished", "");
        WriteFile(marks + "/Fonts.state", "<Component name=\"Fonts\"><file name=\"f.t");
        MRecordingEngine engine;
        engine.UninstallFolder = Text(marks);
        LoadText(engine.Definition, "<Definition><category name=\"E\"><item name=\"Alpha\"/></category>"
                                    "<files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/><files path=\"KWPKG/Alpha\" flags=\"global\"/></Definition>");
        testing::internal::CaptureStderr();
        engine.RemoveLeftoversOfUnfinishedInstallations();
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string wayOut = "Installing it again clears this: app_tests /silent Alpha";
        const std::vector<std::string> said = LinesWith(errors, "Error: What an unfinished installation of Fonts left cannot be looked for: ");
        ASSERT_EQ(said.size(), 1u) << errors;
        EXPECT_TRUE(said[0].ends_with(wayOut)) << said[0];
        if (silent)
        {
            EXPECT_TRUE(engine.Messages.empty());
            continue;
        }
        ASSERT_EQ(engine.Messages.size(), 1u);
        EXPECT_EQ(engine.Messages[0].first, MStowbayMessage::Error);
        EXPECT_EQ("Error: " + engine.Messages[0].second, said[0]);
    }
}

TEST_F(LeftoverSweepTest, TheMarksAreMadeListedAndDeletedOnlyWithTheRightsOfTheAccountWhoseLinkLeadsToThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only a run as root can be led by another account's link.";
    // His link stands where the marks' folder belongs and leads into a folder of root's that no
    // other account may enter: each operation on the marks is his there, and his rights reach nothing.
    const std::string marks = Settings + "/Linked";
    bool made = false;
    const std::string secret = LinkToRootsPrivateFolder(marks, HisAccount, made);
    ASSERT_TRUE(made);
    WriteFile(secret + "/Old.unfinished", "");

    MRecordingEngine engine;
    engine.UninstallFolder = Text(marks);
    EXPECT_THROW(engine.MarkInstallationUnfinished(MStringT<60>("Pack")), MException);
    engine.ClearUnfinishedMark(MStringT<60>("Old"));
    EXPECT_TRUE(engine.IsAnyInstallationUnfinished()) << "a folder of marks that cannot be listed may hold some";
    EXPECT_FALSE(fs::exists(fs::symlink_status(secret + "/Pack.unfinished")));
    EXPECT_TRUE(fs::exists(fs::symlink_status(secret + "/Old.unfinished")));

    // A link of root's own leads the marks there with root's rights.
    LinkToRootsPrivateFolder(marks, 0, made);
    EXPECT_NO_THROW(engine.MarkInstallationUnfinished(MStringT<60>("Pack")));
    EXPECT_TRUE(fs::exists(fs::symlink_status(secret + "/Pack.unfinished")));
    engine.ClearUnfinishedMark(MStringT<60>("Old"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(secret + "/Old.unfinished")));
}
