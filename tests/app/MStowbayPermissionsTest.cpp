// The permission repair: the list the privileged step reads (golden files), what the repair does
// to a tree (a description of every route's result), that no link leads it out of its folders,
// the privileged step run as the program, the writability check as a user other than root
// (setpriv), and the repair at start, closing and end with a recording stand-in for pkexec.

#include "app/MStowbayPermissions.h"

#include "app/Stowbay.h"

#include "AppTestSupport.h"

#include "kernel/MAccount.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MSystemPath.h"
#include "platform/MPrivilegedRun.h"

#include "../common/MEntriesAtAName.h"
#include "../common/MNativeNames.h"
#include "../common/MOtherAccount.h"
#include "../common/MScopedEnvironment.h"
#include "../common/MScratchFolder.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <atomic>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <pwd.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
const MStringT<60> Group(MPermissionRepair::RepairGroup);

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/** What a program prints on standard output, and its exit status. */
std::pair<std::string, int> RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

/** md5sum of the file, upper-cased (the file given on standard input, so that no shell reads its name). */
std::string Md5Sum(const std::string& path)
{
    const fs::path copy = fs::path(std::getenv("TMPDIR")) / "md5-input";
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    std::string digest = RunCommand("md5sum < " + copy.string()).first.substr(0, 32);
    fs::remove(copy);
    for (char& c : digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digest;
}

int Mode(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

MStringList List(const std::vector<std::string>& names)
{
    MStringList list;
    for (const std::string& name : names)
        list.Add(Text(name));
    return list;
}

/** A settings folder and an open application log in the test's scratch home. */
class PermissionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings = PrepareSettingsFolder();
        OpenApplicationLog(true);
    }
    void TearDown() override
    {
        CloseApplicationLog();
        ResetRunSwitches();
        PrivilegedRunner = nullptr;
        RepairProgram.clear();
    }

    std::string Log() const { return ReadFile(Settings + "/log.txt"); }
    std::string ListPath() const { return Settings + "/permissions_repair.txt"; }
    std::string Journal() const { return Settings + "/permissions_changes.txt"; }

    std::string Settings;
};

//==================================================================================================
// The list

TEST(ScriptNamesTest, SafeNames)
{
    const struct
    {
        const char* Name;
        bool Safe;
    } names[] = {{"Jo's Synth", true}, {"A", true}, {" ", true}, {"a;b&c*", true}, {"Ünïcödé", true}, {"", false},
                 {"a\nb", false},      {"a\rb", false}, {"a\"b", false}, {"a$b", false}, {"a/b", false}, {"a\\b", false}, {"a`b", false}};
    for (const auto& entry : names)
        EXPECT_EQ(IsSafeScriptName(Text(entry.Name)), entry.Safe) << entry.Name;
}

TEST(ScriptNamesTest, ANameOfAnyCharactersNamesOneBundleDirectlyInEachFormatFolder)
{
    // A catalogue's name of any characters, those that carry '/', '.' or '\\' among them: a plan
    // names it by its native bytes, one component directly in each plugin-format folder, or
    // leaves it out.
    MScratchFolder scratch;
    std::mt19937 random(5);
    const auto text = [](const std::u16string& units) { return MStringT<60>(units.data(), static_cast<int>(units.size())); };
    std::vector<std::u16string> names = {u"a\U0010FE2F..\U0010FE2F..\U0010FE2F..\U0010FE2Fetc", u"\U0010FE2E\U0010FE2E", u"a\U0010FE5Cb", u"x\U0010FE22"};
    while (names.size() < 5000)
        names.push_back(MNativeNames::GenerateText(random, 4));
    const MPermissionRepair::MPlan empty = MakeRepairPlan(List({}), 0, 1, Group);
    int accepted = 0;
    for (const std::u16string& name : names)
    {
        MStringList one;
        one.Add(text(name));
        const MPermissionRepair::MPlan plan = MakeRepairPlan(one, 0, 1, Group);
        if (plan.Trees.size() == empty.Trees.size())
            continue;
        ++accepted;
        ASSERT_EQ(plan.Trees.size(), empty.Trees.size() + plan.TopFolders.size() - 1) << testing::PrintToString(name);
        std::string bytes = "(none)";
        try
        {
            bytes = MFileSystemRoot::ToNative(text(name));
        }
        catch (MException&)
        {
        }
        EXPECT_FALSE(bytes.empty() || bytes.find_first_of("\n\r\"$/\\`") != std::string::npos) << testing::PrintToString(name);
        for (size_t i = empty.Trees.size(); i < plan.Trees.size(); ++i)
        {
            const std::string& tree = plan.Trees[i];
            const std::string& folder = plan.TopFolders[i - empty.Trees.size()];
            EXPECT_EQ(tree.compare(0, folder.size() + 1 + bytes.size(), folder + "/" + bytes), 0) << testing::PrintToString(name);
            EXPECT_EQ(tree.find('/', folder.size() + 1), std::string::npos) << testing::PrintToString(name);
        }
    }
    EXPECT_GT(accepted, 500);
}

TEST_F(PermissionsTest, ListsAreTheGoldenTextAndReadBackAsTheirPlans)
{
    // The folders as the installer names them: the golden text is that of a machine whose root is "/".
    MScopedEnvironment root("KESTOWE_ROOT", nullptr);
    const std::vector<std::string> rejected = {"", "New\nLine", "Carriage\rReturn", "Double\"Quote", "Dollar$Sign", "Slash/Name",
                                               "Back\\Slash", "Back`Quote"};
    std::vector<std::string> names = {"Jo's Synth", "A", "Ünïcödé Synth", "A"};
    names.insert(names.end(), rejected.begin(), rejected.end());
    const MStringList list = List(names);

    std::string texts[2][2];
    for (const int owned : {0, 1})
        for (const int repair : {0, 1})
        {
            MStringT<60> md5("unchanged");
            const std::string path = Std(WritePermissionsList(list, static_cast<char>(owned), static_cast<char>(repair), md5, Group));
            EXPECT_EQ(path, ListPath());
            const std::string text = ReadFile(path);
            texts[owned][repair] = text;
            EXPECT_EQ(Std(md5), Md5Sum(path)) << "the digest is that of the bytes on disk";

            const std::string golden =
                std::string(KESTOWE_TEST_DATA) + "/permissions/repair_list_" + std::to_string(owned) + std::to_string(repair) + ".txt";
            if (std::getenv("KESTOWE_UPDATE_GOLDEN"))
                MScratchFolder::Write(golden, text);
            EXPECT_EQ(text, ReadFile(golden)) << golden;
            EXPECT_EQ(MPermissionRepair::Write(MPermissionRepair::Parse(text)), text);
            EXPECT_EQ(MPermissionRepair::Write(ReadRepairList(path.c_str(), Std(md5).c_str())), text) << "the privileged step takes it whole";

            for (const std::string& name : rejected)
            {
                if (!name.empty())
                {
                    EXPECT_EQ(text.find(name), std::string::npos) << name;
                }
            }
            size_t count = 0;
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);)
                count += line == "tree /Library/Audio/Plug-Ins/VST/A.vst";
            EXPECT_EQ(count, 2u) << "the repeated name gives two equal lines";
            EXPECT_NE(text.find("\ntree /Library/Audio/Plug-Ins/VST/Jo's Synth.vst\n"), std::string::npos);
        }
    EXPECT_EQ(texts[1][0], texts[1][1]) << "a repair for the user always repairs the user's folder";
    EXPECT_NE(texts[0][0], texts[0][1]);

    const std::string log = Log();
    for (const std::string& name : rejected)
        EXPECT_NE(log.find("Permissions script: plugin name skipped: " + name + "\r\n"), std::string::npos) << name;
}

TEST_F(PermissionsTest, ThePrivilegedStepReadsItsListAsTheStoresAreReadAndOpensNothingButAFile)
{
    // Whatever stands at the list's name: only a regular file is opened (a device never, as root
    // opening one may act on it), through no link, and what is refused is named with its reason.
    MStringT<60> md5;
    const std::string written = ReadFile(Std(WritePermissionsList(List({"A"}), 1, 0, md5, Group)));
    const std::string place = Std(SettingsPath) + "/case";
    const std::string name = place + "/list";
    for (const MEntryAtName& entry : EntriesAtAName())
    {
        SCOPED_TRACE(entry.Name);
        std::filesystem::remove_all(place);
        std::filesystem::create_directories(place + "/outside");
        if (!entry.Make(name, place + "/outside"))
            continue;
        const std::string before = DescribeTree(place);
        std::string failure;
        try
        {
            ReadRepairList(name.c_str(), Std(md5).c_str());
        }
        catch (MException& error)
        {
            failure = Std(error.GetMessage());
        }
        EXPECT_EQ(DescribeTree(place), before);
        if (entry.Type == std::filesystem::file_type::not_found)
        {
            EXPECT_EQ(failure, "the list " + name + " is no readable file of at most 1 MiB.");
        }
        else if (entry.Type == std::filesystem::file_type::regular)
        {
            EXPECT_EQ(failure, "the list " + name + " is not the one that was written.");
        }
        else
        {
            EXPECT_EQ(failure.rfind("the list " + name + " cannot be read whole: It is ", 0), 0u) << failure;
        }
        if (entry.Type == std::filesystem::file_type::character)
        {
            EXPECT_EQ(failure, "the list " + name + " cannot be read whole: It is a device, not a file.");
        }
    }
    std::filesystem::remove_all(place);
    MScratchFolder::Write(name, written);
    EXPECT_EQ(MPermissionRepair::Write(ReadRepairList(name.c_str(), Std(md5).c_str())), written);
}

TEST(RepairListTest, AnythingButAListAsWrittenIsRefused)
{
    const std::string head = "kestowe-permissions 1\nowner root\ngroup sudo\nbase /r\n";
    const std::string refused[] = {
        "",
        "kestowe-permissions 2\nowner root\ngroup sudo\nbase /\n",
        "owner root\ngroup sudo\nbase /\n",
        "kestowe-permissions 1\nowner root\ngroup sudo\n",
        "kestowe-permissions 1\nowner anybody\ngroup sudo\nbase /\n",
        "kestowe-permissions 1\nowner root\nowner user\ngroup sudo\nbase /\n",
        "kestowe-permissions 1\nowner root\ngroup a/b\nbase /\n",
        "kestowe-permissions 1\nowner root\ngroup sudo\nbase r\n",
        head + "top /elsewhere\n",
        head + "top /r\n",
        head + "tree /r/a/../../etc\n",
        head + "tree /r/./a\n",
        head + "tree /r//a\n",
        head + "tree /r/a/\n",
        head + "tree relative\n",
        head + "tree \n",
        head + "tree /r/a\r\n",
        head + "user-data /home/x\n",
        head + "user-data ../x\n",
        head + "made-by-user /r/a\nmade-by-user /r/b\n",
        head + "run /bin/sh\n",
        head + std::string("tree /r/a\0b\n", 13),
    };
    for (const std::string& text : refused)
        EXPECT_THROW(MPermissionRepair::Parse(text), MException) << text;
    const MPermissionRepair::MPlan plan = MPermissionRepair::Parse(head + "top /r/a b\ntree /r/it's\nuser-data Library/x\n");
    EXPECT_EQ(plan.TopFolders, std::vector<std::string>{"/r/a b"});
    EXPECT_EQ(plan.Trees, std::vector<std::string>{"/r/it's"});
    EXPECT_EQ(plan.UserData, "Library/x");
    EXPECT_TRUE(plan.Whole);
}

TEST_F(PermissionsTest, AListThatCannotBeWrittenKeepsTheDigestAndThrows)
{
    SettingsPath = Text(Settings + "/log.txt/below-a-file");
    MStringT<60> md5("previous");
    EXPECT_THROW(WritePermissionsList(List({"A"}), 1, 0, md5, Group), MException);
    EXPECT_EQ(Std(md5), "previous");
}

TEST_F(PermissionsTest, TheRootRepairNeverFollowsALinkNorTouchesAHardLinkedFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair of folder permissions belongs to a run that is root";
    MScratchFolder scratch;
    const std::string shared = scratch.Root("Users/Shared/Documents/Brenmoor");
    const std::string bundle = scratch.Root("Library/Audio/Plug-Ins/VST3/Alpha.vst3");
    MScratchFolder::Write(shared + "/presets/a.preset", "x");
    MScratchFolder::Write(bundle + "/Contents/plugin.so", "\x7f" "ELF");
    MScratchFolder::Write(scratch.Temp("outside/secret"), "secret");
    chmod(scratch.Temp("outside/secret").c_str(), 0600);
    fs::create_symlink(scratch.Temp("outside/secret"), shared + "/presets/link");
    fs::create_hard_link(scratch.Temp("outside/secret"), shared + "/hard");
    chmod((shared + "/presets/a.preset").c_str(), 0666);
    MScratchFolder::Write(shared + "/presets/b.preset", "x");
    chmod((shared + "/presets/b.preset").c_str(), 0777);
    chmod((bundle + "/Contents/plugin.so").c_str(), 0775);
    chmod((shared + "/presets").c_str(), 0777);
    SettingsPath = Text(Settings);

    EXPECT_TRUE(FixPermissionsSilent(List({"Alpha"}), Group));

    EXPECT_NE(Log().find("\nFixing folder permissions...\r\n"), std::string::npos);
    EXPECT_NE(Log().find("Script results: 0\r\n"), std::string::npos) << Log();
    EXPECT_FALSE(fs::exists(ListPath())) << "a repair inside the process writes no list";
    EXPECT_EQ(Mode(shared + "/presets/a.preset"), 0644);
    EXPECT_EQ(Mode(shared + "/presets/b.preset"), 0755) << "never 0777";
    EXPECT_EQ(Mode(shared + "/presets"), 0755);
    EXPECT_EQ(Mode(bundle + "/Contents/plugin.so"), 0755) << "programs stay executable";
    EXPECT_EQ(Mode(scratch.Temp("outside/secret")), 0600) << "neither the link nor the second name of the file is followed";
    // The repair's own log lands in the home folder of the user it repairs for (root here).
    EXPECT_NE(ReadFile(scratch.Home("Library/Logs/stowbay_sh_log.txt")).find("Real User: root\n"), std::string::npos);
}

//==================================================================================================
// The repair's modes and owners

/**
 * A tree with every kind of entry and mode the repair meets, in the scratch root and home: the
 * plugin-format folders, bundles of the plugins Alpha and Beta and of another, the company's
 * folders and the user's, folders that cannot be entered or listed, set-ID and sticky bits,
 * programs, files of other owners and files and folders only their owners may read, a folder and
 * a bundle replaced by links, a second name of a file and a pipe, and the files outside that
 * these lead to; and a bundle that an earlier start gave the user "nobody", into which he moved
 * a file and a folder of root's that only root may read (left in his home by a command run with
 * sudo) beside a file of his own that only he may read. Without `shared` the company's shared
 * folder is missing.
 */
void MakeRepairTree(const MScratchFolder& scratch, bool shared = true)
{
    fs::remove_all(scratch.Root());
    fs::remove_all(scratch.Home());
    fs::remove_all(scratch.Temp("outside"));
    fs::create_directories(scratch.Root());
    fs::create_directories(scratch.Home());
    struct Entry
    {
        std::string Path;
        int Mode;
        uid_t User = 0;
    };
    const std::string outside = scratch.Temp("outside");
    MScratchFolder::Write(outside + "/secret", "secret");
    MScratchFolder::Write(outside + "/second", "second");
    MScratchFolder::Write(outside + "/folder/file", "file");
    const std::vector<Entry> folders = {
        {"root/Library/Audio/Plug-Ins/VST", 0700},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst", 02777},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents", 0755},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/Shared", 01777},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/Closed", 0},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/Unlisted", 0311, 65534},
        {"root/Library/Audio/Plug-Ins/VST/Other.vst", 0777},
        {"root/Library/Audio/Plug-Ins/VST3", 02755},
        {"root/Library/Audio/Plug-Ins/VST3/Beta.vst3", 0755, 65534},
        {"root/Library/Audio/Plug-Ins/VST3/Beta.vst3/Contents", 0755, 65534},
        {"root/Library/Audio/Plug-Ins/VST3/Beta.vst3/Contents/moved folder", 0700},
        {"root/Library/Audio/Plug-Ins/Components", 0755, 65534},
        {"root/Library/Audio/Plug-Ins/Components/Beta.component", 0700, 65534},
        {"root/Library/Application Support/Brenmoor", 0755},
        {"root/Library/Application Support/Brenmoor/Data", 0750, 65534},
        {"root/Users/Shared/Documents", 0777},
        {"home/Library/Application Support/Brenmoor", 0755},
        {"home/Library/Application Support/Brenmoor/Downloader", 0777},
        {"home/Library/Application Support/Brenmoor/Theirs", 0700, 65534},
    };
    for (const Entry& folder : folders)
        fs::create_directories(scratch.Base + "/" + folder.Path);
    if (shared)
        for (const char* folder : {"root/Users/Shared/Documents/Brenmoor/presets/a/b/c", "root/Users/Shared/Documents/Brenmoor/Keep"})
            fs::create_directories(scratch.Base + "/" + folder);
    std::vector<Entry> files = {
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/plugin.so", 0775},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/Info.plist", 0600},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/setuid", 04755},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/setgid", 02644},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/Shared/open", 0666},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/Closed/inside", 0666},
        {"root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/Unlisted/inside", 0666, 65534},
        {"root/Library/Audio/Plug-Ins/VST/Other.vst/file", 0666},
        {"root/Library/Audio/Plug-Ins/Components/Beta.component/file", 0600, 65534},
        {"root/Library/Audio/Plug-Ins/VST3/Beta.vst3/Contents/moved", 0600},
        {"root/Library/Audio/Plug-Ins/VST3/Beta.vst3/Contents/moved folder/inside", 0644},
        {"root/Library/Audio/Plug-Ins/VST3/Beta.vst3/Contents/his", 0600, 65534},
        {"root/Library/Application Support/Brenmoor/Data/file", 0640, 65534},
        {"root/Library/Application Support/Brenmoor/program", 0711},
        {"home/Library/Application Support/Brenmoor/Downloader/settings.xml", 0600},
        {"home/Library/Application Support/Brenmoor/Downloader/theirs.xml", 0666, 65534},
        {"home/Library/Application Support/Brenmoor/Theirs/file", 0600, 65534},
    };
    if (shared)
        files.insert(files.end(), {{"root/Users/Shared/Documents/Brenmoor/presets/a.preset", 0666},
                                   {"root/Users/Shared/Documents/Brenmoor/presets/b.preset", 0777},
                                   {"root/Users/Shared/Documents/Brenmoor/presets/a/b/c/deep.preset", 0600, 65534},
                                   {"root/Users/Shared/Documents/Brenmoor/Keep/sticky", 01644}});
    for (const Entry& file : files)
    {
        const std::string path = scratch.Base + "/" + file.Path;
        MScratchFolder::Write(path, "x");
        ::chown(path.c_str(), file.User, file.User);
        ::chmod(path.c_str(), static_cast<mode_t>(file.Mode));
    }
    const std::string contents = scratch.Root("Library/Audio/Plug-Ins/VST/Alpha.vst/Contents");
    fs::create_symlink(outside + "/secret", contents + "/link");
    fs::create_hard_link(outside + "/second", contents + "/second name");
    ::mkfifo((contents + "/pipe").c_str(), 0666);
    fs::create_directory_symlink(outside + "/folder", scratch.Root("Library/Audio/Plug-Ins/VST3/Alpha.vst3"));
    fs::create_directory_symlink(outside + "/folder", scratch.Root("Library/Application Support/Brenmoor/Data/elsewhere"));
    ::chmod((outside + "/secret").c_str(), 0600);
    ::chmod((outside + "/second").c_str(), 0606);
    ::chmod((outside + "/folder").c_str(), 0700);
    ::chmod((outside + "/folder/file").c_str(), 0600);
    // Folders last, deepest first: their modes may shut out what is made inside them.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    {
        const std::string path = scratch.Base + "/" + folder->Path;
        ::chown(path.c_str(), folder->User, folder->User);
        ::chmod(path.c_str(), static_cast<mode_t>(folder->Mode));
    }
    // A repair for another user must reach the scratch root.
    MOtherAccount::LetOthersReach(scratch.Base);
}

/** Every entry below the scratch root and home and the folder outside, by path: kind, mode, owner and group (and the repair log's text). */
std::map<std::string, std::string> RepairTreeEntries(const MScratchFolder& scratch)
{
    std::map<std::string, std::string> entries;
    for (const std::string& top : {std::string("root"), std::string("home"), std::string("tmp/outside")})
        for (auto it = fs::recursive_directory_iterator(scratch.Base + "/" + top); it != fs::recursive_directory_iterator(); ++it)
        {
            struct stat info{};
            ::lstat(it->path().c_str(), &info);
            char line[40];
            std::snprintf(line, sizeof line, "%c %04o ", S_ISDIR(info.st_mode) ? 'd' : S_ISLNK(info.st_mode) ? 'l' : S_ISREG(info.st_mode) ? 'f' : 'o',
                          static_cast<unsigned>(info.st_mode & 07777));
            const passwd* user = ::getpwuid(info.st_uid);
            const group* owners = ::getgrgid(info.st_gid);
            std::string text = line + std::string(user ? user->pw_name : "?") + ":" + (owners ? owners->gr_name : "?");
            if (it->path().filename() == "stowbay_sh_log.txt")
            {
                std::string log = ReadFile(it->path().string());
                for (size_t at; (at = log.find(scratch.Base)) != std::string::npos;)
                    log.replace(at, scratch.Base.size(), "SCRATCH");
                text += " " + log;
            }
            entries[it->path().lexically_relative(scratch.Base).string()] = text;
        }
    return entries;
}

/** RepairTreeEntries as text, a line per entry: path, kind, mode, owner and group. */
std::string RepairTreeState(const MScratchFolder& scratch)
{
    std::string state;
    for (const auto& [path, entry] : RepairTreeEntries(scratch))
        state += path + " " + entry + "\n";
    return state;
}

/** The sections of the description of repaired trees ("== name" lines), by name. */
std::map<std::string, std::string> RepairedTrees()
{
    std::map<std::string, std::string> sections;
    std::istringstream lines(ReadFile(std::string(KESTOWE_TEST_DATA) + "/permissions/repaired_trees.txt"));
    std::string name;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("== ", 0) == 0)
            name = line.substr(3);
        else
            sections[name] += line + "\n";
    }
    return sections;
}

// The repair's home is the run's "~" with the account that controls it, whoever asked through
// sudo: its log and the home's own folder are never those of the asking account's entry in the
// password database, which may lie outside every folder the run was given. Only pkexec, which
// gives the program root's environment, leaves the database's home as the one to go by.
TEST_F(PermissionsTest, TheRepairsHomeIsTheRunsOwnWithItsAccountUnlessPkexecStartedIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair acts for another account only as root";
    MScratchFolder scratch;
    MakeRepairTree(scratch, true);
    const std::string his = scratch.Root("Users/his");
    std::filesystem::create_directories(his);
    MOtherAccount::LetOthersReach(his);
    ::chown(his.c_str(), 65534, 65534);
    const passwd* nobody = ::getpwuid(65534);
    ASSERT_NE(nobody, nullptr);
    const std::string database = nobody->pw_dir ? nobody->pw_dir : "";
    const MAccount root = MAccount::GetProcess();
    const MAccount nobodys = MAccount::ForUser(65534, nobody->pw_gid);
    const struct
    {
        const char* Name;
        const char* Pkexec;
        const char* Sudo;
        std::string Home;
        std::string Expected;
        MAccount HomeAccount;
    } cases[] = {
        {"root in its own home", nullptr, nullptr, scratch.Home(), scratch.Home(), root},
        {"sudo, root's home", nullptr, "65534", scratch.Home(), scratch.Home(), root},
        {"sudo keeping his home", nullptr, "65534", his, his, nobodys},
        {"pkexec", "65534", nullptr, scratch.Home(), database, nobodys},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        MScopedEnvironment pkexec("PKEXEC_UID", test.Pkexec);
        MScopedEnvironment sudo("SUDO_UID", test.Sudo);
        MScopedEnvironment home("HOME", test.Home.c_str());
        const MPermissionRepair::MUser user = MPermissionRepair::FindRequestingUser();
        EXPECT_EQ(user.Home, test.Expected);
        EXPECT_EQ(user.HomeAccount, test.HomeAccount);
        EXPECT_EQ(user.Account.User, test.Pkexec || test.Sudo ? 65534u : 0u);
    }

    // A repair that sudo started for him writes its log in the run's home as him.
    MScopedEnvironment sudo("SUDO_UID", "65534");
    MScopedEnvironment home("HOME", his.c_str());
    SettingsPath = Text(Settings);
    const MPermissionRepair::MOutcome outcome = MPermissionRepair::Run(MakeRepairPlan(List({"Alpha"}), 0, 1, Group), MPermissionRepair::FindRequestingUser());
    EXPECT_EQ(outcome.LogFailure, "");
    struct stat log{};
    ASSERT_EQ(::lstat((his + "/Library/Logs/stowbay_sh_log.txt").c_str(), &log), 0);
    EXPECT_EQ(log.st_uid, 65534u);
}

TEST_F(PermissionsTest, TheRepairLeavesTheModesAndOwnersItAlwaysLeft)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair changes owners only as root";
    MScratchFolder scratch;
    SettingsPath = Text(Settings);
    // Each route over the same tree, for root and for the user "nobody" who asked through pkexec
    // or sudo (whose home does not exist: only root's home has a company folder of the user's).
    const struct
    {
        const char* Name;
        int Owned;
        int Repair;
        const char* Pkexec;
        const char* Sudo;
        bool Shared;
    } cases[] = {
        {"the end of a silent run as root", 0, 1, nullptr, nullptr, true},
        {"the end of a silent run that sudo started", 0, 1, nullptr, "65534", true},
        {"a start, for the user who asked", 1, 0, "65534", nullptr, true},
        {"a start, the shared folder made by the user", 1, 0, "65534", nullptr, false},
        {"a closing, for root", 0, 0, "65534", nullptr, true},
    };
    const std::map<std::string, std::string> described = RepairedTrees();
    const MStringList names = List({"Alpha", "Beta"});
    std::string updated;
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        MScopedEnvironment pkexec("PKEXEC_UID", test.Pkexec);
        MScopedEnvironment sudo("SUDO_UID", test.Sudo);
        MakeRepairTree(scratch, test.Shared);
        const MPermissionRepair::MPlan plan = MakeRepairPlan(names, static_cast<char>(test.Owned), static_cast<char>(test.Repair), Group);
        const MPermissionRepair::MOutcome outcome = MPermissionRepair::Run(plan, MPermissionRepair::FindRequestingUser());
        updated += "== " + std::string(test.Name) + "\n" + RepairTreeState(scratch);
        ASSERT_TRUE(described.count(test.Name));
        EXPECT_EQ(RepairTreeState(scratch), described.at(test.Name));
        EXPECT_TRUE(outcome.Started);
        EXPECT_GT(outcome.Changed, 0);
        // What the user moved into his bundle is named, whoever the repair gives the bundle.
        for (const char* moved : {"moved", "moved folder"})
        {
            const std::string path = scratch.Root("Library/Audio/Plug-Ins/VST3/Beta.vst3/Contents/") + moved;
            EXPECT_NE(std::find(outcome.Kept.begin(), outcome.Kept.end(), path + " (only its owner may read it)"), outcome.Kept.end()) << path;
        }
        // Root's repair is done in one pass; the user enters a folder only once it may list it,
        // which the first repair may have made so.
        if (!test.Owned)
        {
            EXPECT_EQ(MPermissionRepair::Run(plan, MPermissionRepair::FindRequestingUser()).Changed, 0) << "a second repair changes nothing";
        }
    }
    if (std::getenv("KESTOWE_UPDATE_GOLDEN"))
        MScratchFolder::Write(std::string(KESTOWE_TEST_DATA) + "/permissions/repaired_trees.txt", updated);
}

TEST_F(PermissionsTest, ARepairOfWhatARunChangedTouchesOnlyWhatItsChangesConcern)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair changes owners only as root";
    MScratchFolder scratch;
    SettingsPath = Text(Settings);
    MakeRepairTree(scratch);
    const std::map<std::string, std::string> before = RepairTreeEntries(scratch);
    MPermissionRepair::MPlan plan = MakeRepairPlan(List({"Alpha", "Beta"}), 0, 1, Group);
    plan.Whole = false;
    const std::string contents = scratch.Root("Library/Audio/Plug-Ins/VST/Alpha.vst/Contents");
    plan.Changes = {{contents, MChangeExtent::Folder},
                    {scratch.Root("Users/Shared/Documents/Brenmoor/presets/a"), MChangeExtent::Tree},
                    {scratch.Root("Users/Shared/Documents/Brenmoor/removed/long/ago"), MChangeExtent::Folder},
                    {scratch.Temp("outside/folder"), MChangeExtent::Tree},
                    {scratch.Root("Library/Audio/Plug-Ins/VST/Other.vst"), MChangeExtent::Tree}};
    const MPermissionRepair::MOutcome outcome = MPermissionRepair::Run(plan, MPermissionRepair::FindRequestingUser());
    EXPECT_EQ(outcome.FailureCount, 0) << (outcome.Failures.empty() ? "" : outcome.Failures[0]);

    std::set<std::string> changed;
    for (const auto& [path, entry] : RepairTreeEntries(scratch))
        if (!before.count(path) || before.at(path) != entry)
            changed.insert(path);
    const std::set<std::string> expected = {
        // Of the named folders only those the changes concern: the shared documents folder and
        // the company's shared folder, the bundle Alpha.vst (not the VST folder, which only root
        // may read, nor VST3, Components, Beta.vst3 or the machine-wide company folder, which no
        // change concerns); and the repair's log.
        "root/Users/Shared/Documents", "root/Users/Shared/Documents/Brenmoor", "root/Library/Audio/Plug-Ins/VST/Alpha.vst",
        "home/Library/Logs", "home/Library/Logs/stowbay_sh_log.txt",
        // The changed folder and its entries, not what lies below them, and not what only its
        // owner may read (Info.plist, Closed, Unlisted).
        "root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents", "root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/plugin.so",
        "root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/setuid", "root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/setgid",
        "root/Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/Shared",
        // The changed tree whole, but for what only its owner may read (deep.preset).
        "root/Users/Shared/Documents/Brenmoor/presets/a", "root/Users/Shared/Documents/Brenmoor/presets/a/b",
        "root/Users/Shared/Documents/Brenmoor/presets/a/b/c",
    };
    EXPECT_EQ(changed, expected);
}

TEST_F(PermissionsTest, ARepairOfManyChangedFoldersTreatsEachEntryOnceAndListsFailuresInTheirOrder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair changes owners only as root";
    MScratchFolder scratch;
    SettingsPath = Text(Settings);
    // Enough changed folders for the repair to share them out, each with files of a stranger.
    const std::string resources = scratch.Root("Library/Audio/Plug-Ins/VST3/Alpha.vst3/Contents/Resources");
    MPermissionRepair::MPlan plan = MakeRepairPlan(List({"Alpha"}), 0, 0, Group);
    plan.Whole = false;
    plan.Changes = {{resources, MChangeExtent::Folder}};
    std::vector<std::string> entries;
    constexpr int Folders = 64, Files = 5;
    for (int folder = 0; folder < Folders; ++folder)
    {
        const std::string path = resources + "/folder" + std::to_string(folder);
        for (int file = 0; file < Files; ++file)
        {
            MScratchFolder::Write(path + "/file" + std::to_string(file), "x");
            entries.push_back(path + "/file" + std::to_string(file));
        }
        entries.push_back(path);
        plan.Changes.push_back({path, MChangeExtent::Folder});
    }
    entries.push_back(resources);
    for (const std::string& entry : entries)
    {
        ::chown(entry.c_str(), 65534, 65534);
        ::chmod(entry.c_str(), fs::is_directory(entry) ? 0775 : 0664);
    }
    // Files that not even root may change, in folders far apart; none where the file system has
    // no such files.
    std::vector<std::string> locked;
    for (const int folder : {50, 3, 31})
    {
        const std::string file = resources + "/folder" + std::to_string(folder) + "/file1";
        if (RunCommand("chattr +i '" + file + "' 2>/dev/null").second == 0)
            locked.push_back(file);
    }

    const MPermissionRepair::MOutcome outcome = MPermissionRepair::Run(plan, MPermissionRepair::FindRequestingUser());
    for (const std::string& file : locked)
        RunCommand("chattr -i '" + file + "'");

    std::vector<std::string> failed;
    for (const std::string& failure : outcome.Failures)
        failed.push_back(failure.substr(0, failure.find(" (")));
    std::sort(locked.begin(), locked.end());
    EXPECT_EQ(failed, locked) << "in the order of the folders";
    EXPECT_EQ(outcome.FailureCount, static_cast<int>(locked.size()));
    EXPECT_GE(outcome.Changed, static_cast<int>(entries.size() - locked.size()));
    EXPECT_LE(outcome.Changed, static_cast<int>(entries.size() - locked.size()) + 8) << "each entry counted once, beside the named folders";
    const gid_t group = ::getgrnam(Group.GetSTDString().c_str())->gr_gid;
    for (const std::string& entry : entries)
    {
        if (std::find(locked.begin(), locked.end(), entry) != locked.end())
            continue;
        struct stat info{};
        ASSERT_EQ(::lstat(entry.c_str(), &info), 0) << entry;
        EXPECT_EQ(info.st_uid, 0u) << entry;
        EXPECT_EQ(info.st_gid, group) << entry;
        EXPECT_EQ(Mode(entry), fs::is_directory(entry) ? 0755 : 0644) << entry;
    }
}

TEST_F(PermissionsTest, AFolderBeyondTheDepthTheWalkGoesIsNamedByItsDepth)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair changes owners only as root";
    MScratchFolder scratch;
    SettingsPath = Text(Settings);
    // 201 folders in a row below a bundle's top: the entries of the 200th lie beyond the walk.
    std::string folder = scratch.Root("Library/Audio/Plug-Ins/VST3/Alpha.vst3");
    std::string last;
    for (int level = 1; level <= 201; ++level)
    {
        folder += "/d";
        if (level == 200)
            last = folder;
    }
    MScratchFolder::Write(folder + "/deep.preset", "x");
    ::chmod((folder + "/deep.preset").c_str(), 0664);
    const MPermissionRepair::MOutcome outcome = MPermissionRepair::Run(MakeRepairPlan(List({"Alpha"}), 0, 0, Group), MPermissionRepair::FindRequestingUser());
    EXPECT_EQ(outcome.Failures, std::vector<std::string>{last + " (its entries lie more than 200 levels of folders below the top of its tree)"});
    EXPECT_EQ(Mode(folder + "/deep.preset"), 0664);
    EXPECT_EQ(Mode(last), 0755) << "the last folder the walk reaches is repaired";
}

/**
 * Swaps `name` in `folder` with `other` (a link to a folder outside) and back again, as fast as it
 * can, until told to stop; counts the swaps.
 */
class MSwapper
{
public:
    MSwapper(const std::string& name, const std::string& other) : Thread([this, name, other] {
        while (!Stop.load())
            if (::syscall(SYS_renameat2, AT_FDCWD, name.c_str(), AT_FDCWD, other.c_str(), 2 /* RENAME_EXCHANGE */) == 0)
                ++Swaps;
    })
    {
    }
    ~MSwapper()
    {
        Stop = true;
        Thread.join();
    }
    std::atomic<bool> Stop{false};
    std::atomic<long> Swaps{0};
    std::thread Thread;
};

TEST_F(PermissionsTest, AFolderOrFileSwappedForALinkWhileTheRepairRunsLeadsItNowhere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair changes owners only as root";
    MScratchFolder scratch;
    SettingsPath = Text(Settings);
    // Outside the repaired folders: a folder and a file that nobody owns, with modes the repair
    // would change (everybody may read them).
    const std::string outside = scratch.Temp("outside");
    MScratchFolder::Write(outside + "/folder/inside/file", "x");
    MScratchFolder::Write(outside + "/file", "x");
    for (const std::string& path : {outside + "/folder", outside + "/folder/inside", outside + "/folder/inside/file", outside + "/file"})
    {
        ::chown(path.c_str(), 65534, 65534);
        ::chmod(path.c_str(), fs::is_directory(path) ? 0777 : 0666);
    }
    const auto outsideState = [&] {
        std::string state;
        for (const auto& entry : fs::recursive_directory_iterator(outside))
        {
            struct stat info{};
            ::lstat(entry.path().c_str(), &info);
            state += entry.path().string() + " " + std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + "\n";
        }
        return state;
    };
    const std::string untouched = outsideState();

    // In the bundle: a folder of files and a file, each with a link to the outside beside it that
    // takes its place and gives it back again and again while the repair runs.
    const std::string contents = scratch.Root("Library/Audio/Plug-Ins/VST3/Alpha.vst3/Contents");
    for (int i = 0; i < 50; ++i)
        MScratchFolder::Write(contents + "/Resources/preset" + std::to_string(i), "x");
    MScratchFolder::Write(contents + "/Info.plist", "x");
    fs::create_directory_symlink(outside + "/folder", contents + "/Resources.swap");
    fs::create_symlink(outside + "/file", contents + "/Info.plist.swap");
    const MPermissionRepair::MPlan plan = MakeRepairPlan(List({"Alpha"}), 0, 0, Group);
    long swaps = 0;
    {
        MSwapper folder(contents + "/Resources", contents + "/Resources.swap");
        MSwapper file(contents + "/Info.plist", contents + "/Info.plist.swap");
        for (int round = 0; round < 300; ++round)
        {
            for (const std::string& path : {contents + "/Resources", contents + "/Resources.swap", contents + "/Info.plist", contents + "/Info.plist.swap"})
                ::lchown(path.c_str(), 65534, 65534);
            MPermissionRepair::Run(plan, MPermissionRepair::FindRequestingUser());
            ASSERT_EQ(outsideState(), untouched) << "round " << round;
        }
        swaps = folder.Swaps + file.Swaps;
    }
    EXPECT_GT(swaps, 300) << "the entries were swapped while the repairs ran";
    // Swapped back or not, the real folder's files were repaired.
    const std::string resources = fs::is_symlink(contents + "/Resources") ? contents + "/Resources.swap" : contents + "/Resources";
    EXPECT_EQ(Mode(resources + "/preset0"), 0644);
}

TEST_F(PermissionsTest, ARepairLogThatWhatStandsAtItsNameRefusesIsNamedOnceAndNothingIsWrittenThere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair of folder permissions belongs to a run that is root";
    MScratchFolder scratch;
    SettingsPath = Text(Settings);
    const std::string logs = scratch.Home("Library/Logs");
    const std::string log = logs + "/stowbay_sh_log.txt";
    const std::string outside = scratch.Temp("log-outside");
    const std::string refused = "Warning: The repair's log \"" + log + "\" cannot be written (";
    const auto count = [](const std::string& text, const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    };
    // Every kind of entry at the log's name, and a link in place of its folder.
    std::vector<MEntryAtName> entries = EntriesAtAName();
    entries.push_back({"a link at Library/Logs",
                       [&](const std::string&, const std::string& to) {
                           fs::create_directories(to + "/folder");
                           fs::create_directory_symlink(to + "/folder", logs);
                           return true;
                       },
                       fs::file_type::symlink, fs::file_type::directory});
    for (const MEntryAtName& entry : entries)
    {
        SCOPED_TRACE(entry.Name);
        ResetRunSwitches();
        fs::remove_all(scratch.Home("Library"));
        fs::remove_all(outside);
        fs::create_directories(logs);
        fs::create_directories(outside);
        if (std::string(entry.Name) == "a link at Library/Logs")
            fs::remove(logs);
        if (!entry.Make(log, outside))
            continue;
        const std::string before = DescribeTree(outside);
        const size_t said = count(Log(), refused);
        // A run repairs at its start and again at its end.
        EXPECT_TRUE(FixPermissionsSilent(List({"Alpha"}), Group));
        EXPECT_TRUE(FixPermissionsSilent(List({"Alpha"}), Group));
        const bool written = entry.Type == fs::file_type::regular || entry.Type == fs::file_type::not_found;
        EXPECT_EQ(count(Log(), refused), said + (written ? 0 : 1)) << Log();
        if (written)
        {
            EXPECT_NE(ReadFile(log).find("=== Plugin permissions script start ==="), std::string::npos);
        }
        EXPECT_EQ(DescribeTree(outside), before) << "nothing written where a link leads";
    }
}

TEST_F(PermissionsTest, TheSilentRunnerNeverThrows)
{
    MScopedEnvironment root("KESTOWE_ROOT", "relative/root");
    EXPECT_FALSE(FixPermissionsSilent(List({"A"}), Group));
    EXPECT_NE(Log().find("Plugin folder permissions cannot be set: "), std::string::npos);
}

//==================================================================================================
// The privileged step: the program itself, as pkexec or sudo starts it

/**
 * Runs the privileged step of the program (or of its copy `program`) over the list with the
 * digest, after the command words `prefix`; its exit code and standard error.
 */
std::pair<int, std::string> RunRepairStep(const std::string& list, const std::string& digest, const std::vector<std::string>& prefix = {},
                                          const std::string& program = KESTOWE_APP)
{
    const std::string errors = std::string(std::getenv("TMPDIR")) + "/step-errors";
    MStringList arguments;
    std::string command;
    for (const std::string& word : prefix)
        command += word + " ";
    command += "'" + program + "' /repair-permissions \"$1\" \"$2\" 2>'" + errors + "'";
    for (const std::string& word : {std::string("-c"), command, std::string("sh"), list, digest})
        arguments.Add(Text(word));
    const int status = MFile::ExecuteFile(MStringT<60>("/bin/sh"), &arguments, MStringT<60>(), 1);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(errors)};
}

TEST_F(PermissionsTest, TheRepairStepRepairsOnlyTheListThatWasWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the privileged step runs as root";
    MScratchFolder scratch;
    SettingsPath = Text(Settings);
    const std::string preset = scratch.Root("Users/Shared/Documents/Brenmoor/a.preset");
    // Everybody may read it: only its mode keeps the user from writing it.
    const auto lock = [&] {
        MScratchFolder::Write(preset, "x");
        chmod(preset.c_str(), 0464);
    };
    MStringT<60> md5;
    const std::string list = Std(WritePermissionsList(List({"Alpha"}), 0, 0, md5, Group));
    const std::string digest = Std(md5);
    const std::string text = ReadFile(list);

    // Whatever differs from the list as written is refused before anything changes.
    const std::string swapped = Settings + "/swapped.txt";
    WriteFile(swapped, text + "tree " + scratch.Temp("elsewhere") + "\n");
    const std::string linked = Settings + "/linked.txt";
    fs::create_symlink(list, linked);
    const std::string large = Settings + "/large.txt";
    WriteFile(large, text + std::string(1 << 20, '\n'));
    const std::string broken = Settings + "/broken.txt";
    WriteFile(broken, "kestowe-permissions 1\nrun /bin/sh\n");
    const struct
    {
        std::string List;
        std::string Digest;
    } refused[] = {{swapped, digest},
                   {linked, digest},
                   {large, digest},
                   {broken, Md5Sum(broken)},
                   {list, digest.substr(1) + "0"},
                   {list, ""},
                   {list, digest + "0"},
                   {list, digest.substr(0, 31) + "$(touch " + scratch.Temp("pwned") + ")"},
                   {Settings + "/missing.txt", digest}};
    for (const auto& test : refused)
    {
        lock();
        const auto [code, errors] = RunRepairStep(test.List, test.Digest);
        EXPECT_EQ(code, 1) << test.List << " " << test.Digest;
        EXPECT_NE(errors.find("The permissions were not repaired: "), std::string::npos) << errors;
        EXPECT_EQ(Mode(preset), 0464) << test.List << " " << test.Digest;
    }
    EXPECT_FALSE(fs::exists(scratch.Temp("pwned")));

    // Not as root: nothing.
    const auto [asUser, userErrors] = RunRepairStep(list, digest, MOtherAccount::Prefix(), MOtherAccount::ReachableCopy(KESTOWE_APP));
    EXPECT_EQ(asUser, 1);
    EXPECT_NE(userErrors.find("needs administrator rights"), std::string::npos) << userErrors;
    EXPECT_EQ(Mode(preset), 0464);

    for (const std::string& form : {digest, Lower(digest)})
    {
        lock();
        EXPECT_EQ(RunRepairStep(list, form).first, 0) << form;
        EXPECT_EQ(Mode(preset), 0644);
    }
    EXPECT_EQ(ReadFile(list), text) << "the step only reads the list";

    // A log that a link at its name refuses is named, and the repair goes on.
    const std::string log = scratch.Home("Library/Logs/stowbay_sh_log.txt");
    fs::remove_all(log);
    fs::create_directories(fs::path(log).parent_path());
    fs::create_symlink(scratch.Temp("log-target"), log);
    lock();
    const auto [linkedLog, logErrors] = RunRepairStep(list, digest);
    EXPECT_EQ(linkedLog, 0);
    EXPECT_NE(logErrors.find("Warning: The repair's log \"" + log + "\" cannot be written (it is a link, which is not followed)."), std::string::npos)
        << logErrors;
    EXPECT_EQ(Mode(preset), 0644);
    EXPECT_FALSE(fs::exists(scratch.Temp("log-target")));
}

/** Kind, mode, owner and group of every entry at and below each of `tops` (nothing for a top that is missing), a line each. */
std::string OwnersAndModes(const std::vector<std::string>& tops)
{
    std::string state;
    const auto add = [&state](const fs::path& path) {
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0)
            return;
        char line[64];
        std::snprintf(line, sizeof line, " %c %04o %u:%u\n", S_ISDIR(info.st_mode) ? 'd' : S_ISLNK(info.st_mode) ? 'l' : 'f',
                      static_cast<unsigned>(info.st_mode & 07777), static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_gid));
        state += path.string() + line;
    };
    for (const std::string& top : tops)
    {
        if (!fs::exists(fs::symlink_status(top)))
            continue;
        add(top);
        if (fs::is_directory(fs::symlink_status(top)))
            for (const auto& entry : fs::recursive_directory_iterator(top))
                add(entry.path());
    }
    return state;
}

/**
 * Makes `path` (with its parents) a folder of `user` with mode 0777, holding a file of the same
 * owner with mode 0666: everybody may read both, so that a repair that reached them would change
 * them.
 */
void MakeCanary(const std::string& path, uid_t user)
{
    MScratchFolder::Write(path + "/file", "canary");
    ::chown((path + "/file").c_str(), user, user);
    ::chmod((path + "/file").c_str(), 0666);
    ::chown(path.c_str(), user, user);
    ::chmod(path.c_str(), 0777);
}

TEST_F(PermissionsTest, TheRepairStepRefusesAWholeListThatNamesAnythingElseThanThePluginFolders)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the privileged step runs as root";
    MScratchFolder scratch;
    SettingsPath = Text(Settings);
    const std::string root = scratch.Root();
    // Folders a hostile list aims at, each with a file: outside the base, beside and above the
    // plugin folders, the machine-wide company folder (root's alone), and below bases that are a
    // link, lie behind one, or that others may write.
    const std::string outside = scratch.Temp("outside");
    MakeCanary(outside, 4242);
    MakeCanary(root + "/Library/Preferences", 0);
    MakeCanary(root + "/Library/Application Support/Brenmoor", 0);
    const std::string elsewhere = scratch.Temp("elsewhere");
    MakeCanary(elsewhere + "/Users/Shared/Documents/Brenmoor", 4242);
    MakeCanary(elsewhere + "/inner/Users/Shared/Documents/Brenmoor", 4242);
    fs::create_directory_symlink(elsewhere, scratch.Temp("linked"));
    // Every folder of a base's way counts: below a folder of the user's or one anybody may write,
    // a folder of root's is no base, nor is one reached through another's from a sticky folder.
    const std::string theirs = scratch.Temp("theirs");
    MakeCanary(theirs + "/Users/Shared/Documents/Brenmoor", 65534);
    MakeCanary(theirs + "/inner/Users/Shared/Documents/Brenmoor", 4242);
    ::chown(theirs.c_str(), 65534, 65534);
    const std::string open = scratch.Temp("open");
    MakeCanary(open + "/Users/Shared/Documents/Brenmoor", 4242);
    MakeCanary(open + "/inner/Users/Shared/Documents/Brenmoor", 4242);
    ::chmod(open.c_str(), 0777);
    const std::string sticky = scratch.Temp("sticky");
    MakeCanary(sticky + "/theirs/inner/Users/Shared/Documents/Brenmoor", 4242);
    MakeCanary(sticky + "/inner/Users/Shared/Documents/Brenmoor", 4242);
    ::chown((sticky + "/theirs").c_str(), 65534, 65534);
    ::chmod(sticky.c_str(), 01777);
    // And what the program itself would repair, which a refused list leaves as it is too.
    const std::string preset = root + "/Users/Shared/Documents/Brenmoor/a.preset";
    MScratchFolder::Write(preset, "x");
    ::chmod(preset.c_str(), 0664);
    ::chmod((root + "/Users/Shared/Documents/Brenmoor").c_str(), 0777);
    const std::vector<std::string> watched = {root, outside, elsewhere, theirs, open, sticky};
    const std::string before = OwnersAndModes(watched);

    const std::string head = "kestowe-permissions 1\n";
    const std::string program = "top " + root + "/Users/Shared/Documents\ntree " + root + "/Users/Shared/Documents/Brenmoor\n";
    const auto own = [](const std::string& base) {
        return "top " + base + "/Users/Shared/Documents\ntree " + base + "/Users/Shared/Documents/Brenmoor\n";
    };
    const struct
    {
        const char* Name;
        std::string List;
        /** What the one line of standard error names. */
        std::string Named;
    } cases[] = {
        {"a folder outside, for the user", head + "owner user\ngroup sudo\nbase /\ntop " + outside + "\ntree " + outside + "\n",
         "\"top " + outside + "\""},
        {"a folder outside, for root", head + "owner root\ngroup sudo\nbase /\ntree " + outside + "\n", "\"tree " + outside + "\""},
        {"a folder outside behind the program's own", head + "owner user\ngroup sudo\nbase " + root + "\n" + program + "tree " + root + "/Library/Preferences\n",
         "\"tree " + root + "/Library/Preferences\""},
        {"\"/\" itself", head + "owner user\ngroup sudo\nbase /\ntop /\n", "line 5"},
        {"\"/\" itself as the base's tree", head + "owner user\ngroup sudo\nbase /\ntree /\n", "line 5"},
        {"a climb out of a bundle", head + "owner user\ngroup sudo\nbase " + root + "\ntree " + root + "/Library/Audio/Plug-Ins/VST/../../../../../tmp/outside\n",
         "line 5"},
        {"the folder above the plugin folders", head + "owner root\ngroup sudo\nbase " + root + "\n" + program + "tree " + root + "/Library\n",
         "\"tree " + root + "/Library\""},
        {"a bundle below a bundle", head + "owner user\ngroup sudo\nbase " + root + "\ntree " + root + "/Library/Audio/Plug-Ins/VST/Alpha.vst/Beta.vst\n",
         "\"tree " + root + "/Library/Audio/Plug-Ins/VST/Alpha.vst/Beta.vst\""},
        {"a folder beside the plugin folders as a top", head + "owner user\ngroup sudo\nbase " + root + "\ntop " + root + "/Library/Preferences\n",
         "\"top " + root + "/Library/Preferences\""},
        {"the machine-wide company folder for the user",
         head + "owner user\ngroup sudo\nbase " + root + "\n" + program + "tree " + root + "/Library/Application Support/Brenmoor\n",
         "\"tree " + root + "/Library/Application Support/Brenmoor\""},
        {"a folder made by the user elsewhere", head + "owner user\ngroup sudo\nbase " + root + "\nmade-by-user " + root + "/Library/Preferences/new\n",
         "\"made-by-user " + root + "/Library/Preferences/new\""},
        {"a folder of the user's other than the company's", head + "owner user\ngroup sudo\nbase " + root + "\nuser-data .ssh\n",
         "\"user-data .ssh\""},
        {"a base that is a link", head + "owner user\ngroup sudo\nbase " + scratch.Temp("linked") + "\n" + own(scratch.Temp("linked")),
         scratch.Temp("linked") + " is a link"},
        {"a base behind a link", head + "owner user\ngroup sudo\nbase " + scratch.Temp("linked/inner") + "\n" + own(scratch.Temp("linked/inner")),
         scratch.Temp("linked") + " is a link"},
        {"a base the user owns", head + "owner user\ngroup sudo\nbase " + theirs + "\n" + own(theirs), "the base " + theirs + " (root does not own it"},
        {"a base anybody may write", head + "owner root\ngroup sudo\nbase " + open + "\n" + own(open), "the base " + open + " (root does not own it"},
        {"a base below a user's folder", head + "owner root\ngroup sudo\nbase " + theirs + "/inner\n" + own(theirs + "/inner"),
         "the base " + theirs + "/inner (" + theirs + ": root does not own it"},
        {"a base below a folder anybody may write", head + "owner user\ngroup sudo\nbase " + open + "/inner\n" + own(open + "/inner"),
         "the base " + open + "/inner (" + open + ": root does not own it"},
        {"a base below a sticky folder through a user's", head + "owner root\ngroup sudo\nbase " + sticky + "/theirs/inner\n" + own(sticky + "/theirs/inner"),
         "the base " + sticky + "/theirs/inner (" + sticky + ": root does not own it"},
        {"the program's own folders for another group", head + "owner root\ngroup users\nbase " + root + "\n" + program, "\"group users\""},
    };
    const std::string list = Settings + "/hostile.txt";
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        WriteFile(list, test.List);
        const auto [code, errors] = RunRepairStep(list, Md5Sum(list), {"PKEXEC_UID=65534"});
        EXPECT_NE(code, 0);
        EXPECT_EQ(errors.rfind("The permissions were not repaired: ", 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line: " << errors;
        EXPECT_NE(errors.find(test.Named), std::string::npos) << errors;
        EXPECT_EQ(OwnersAndModes(watched), before) << "nothing changed";
    }

    // The list the program writes for this base still repairs, and so does a list for a base
    // below a sticky folder anybody may write when the next folder is root's, as below "/tmp".
    MStringT<60> md5;
    const std::string written = Std(WritePermissionsList(List({"Alpha"}), 0, 0, md5, Group));
    EXPECT_EQ(RunRepairStep(written, Std(md5), {"PKEXEC_UID=65534"}).first, 0);
    EXPECT_EQ(Mode(preset), 0644);
    WriteFile(list, head + "owner root\ngroup sudo\nbase " + sticky + "/inner\n" + own(sticky + "/inner"));
    EXPECT_EQ(RunRepairStep(list, Md5Sum(list), {"PKEXEC_UID=65534"}).first, 0);
    EXPECT_EQ(Mode(sticky + "/inner/Users/Shared/Documents/Brenmoor/file"), 0644);
}

TEST_F(PermissionsTest, TheRepairStepLeavesAMountAtABundleOrInsideOneAsItIs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the privileged step runs as root";
    MScratchFolder scratch;
    SettingsPath = Text(Settings);
    // A repair for another user must reach the scratch root.
    MOtherAccount::LetOthersReach(scratch.Base);
    // A file system of its own at one bundle's place, and one inside the other bundle.
    const std::string bundle = scratch.Root("Library/Audio/Plug-Ins/VST3/Alpha.vst3");
    const std::string inner = scratch.Root("Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/Mounted");
    const std::string plugin = scratch.Root("Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/plugin.so");
    fs::create_directories(bundle);
    fs::create_directories(inner);
    const std::string errors = scratch.Temp("step-errors");
    const std::string state = scratch.Temp("mounted");
    // Each run gets a mount namespace of its own, so the mounts end with it; what the step left
    // on them is read before they go.
    const auto run = [&](const std::string& script, const std::vector<std::string>& words) {
        MStringList arguments;
        for (const std::string& word : std::vector<std::string>{"-m", "--propagation", "private", "sh", "-c", script, "sh"})
            arguments.Add(Text(word));
        for (const std::string& word : words)
            arguments.Add(Text(word));
        const int status = MFile::ExecuteFile(MStringT<60>("/usr/bin/unshare"), &arguments, MStringT<60>(), 1);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    if (run("mount -t tmpfs kestowe-probe \"$1\"", {bundle}) != 0)
        GTEST_SKIP() << "no mount namespace of its own here";
    const std::string script = "for m in \"$1\" \"$2\"; do mount -t tmpfs kestowe-bundle \"$m\" && echo x > \"$m/file\" && chmod 0666 \"$m/file\" && "
                               "chmod 0777 \"$m\" || exit 99; done; PKEXEC_UID=65534 \"$3\" /repair-permissions \"$4\" \"$5\" 2>\"$6\"; s=$?; "
                               "stat -c '%a %U:%G %n' \"$1\" \"$1/file\" \"$2\" \"$2/file\" > \"$7\"; exit $s";
    // The start's repair for the user, and the closing's for root.
    for (const int owned : {1, 0})
    {
        SCOPED_TRACE(owned ? "for the user" : "for root");
        MScratchFolder::Write(plugin, "x");
        ::chmod(plugin.c_str(), 0664);
        MStringT<60> md5;
        const std::string list = Std(WritePermissionsList(List({"Alpha"}), static_cast<char>(owned), 0, md5, Group));
        ASSERT_EQ(run(script, {bundle, inner, KESTOWE_APP, list, Std(md5), errors, state}), 0) << ReadFile(errors);
        EXPECT_EQ(ReadFile(state), "777 root:root " + bundle + "\n666 root:root " + bundle + "/file\n777 root:root " + inner + "\n666 root:root " + inner + "/file\n");
        EXPECT_EQ(Mode(plugin), 0644) << "the bundle around the mount is repaired";
        const std::string stderrText = ReadFile(errors);
        for (const std::string& path : {bundle, inner})
            EXPECT_NE(stderrText.find("Left as it is: " + path + " (it lies on another mount)\n"), std::string::npos) << stderrText;
    }
}

/**
 * Runs the program's privileged step as pkexec starts it: in the list's folder, with nothing of
 * this process's environment but PKEXEC_UID. The exit status and standard error.
 */
std::pair<int, std::string> RunStepAsPkexecDoes(const std::string& list, const std::string& digest, const std::string& user)
{
    const std::string errors = std::string(std::getenv("TMPDIR")) + "/step-errors";
    const fs::path path(list);
    const auto [output, status] = RunCommand("cd '" + path.parent_path().string() + "' && env -i PKEXEC_UID=" + user + " '" + std::string(KESTOWE_APP) +
                                             "' /repair-permissions '" + path.filename().string() + "' " + digest + " 2>'" + errors + "'");
    return {status, ReadFile(errors)};
}

TEST_F(PermissionsTest, TheProgramStartedAsPkexecStartsItRefusesAListThatHandsAFolderToTheUserAndRepairsItsOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the privileged step runs as root";
    MScratchFolder scratch;
    SettingsPath = Text(Settings);
    // The user "nobody" asks; the repair acts for it, and must reach the scratch root.
    MOtherAccount::LetOthersReach(scratch.Base);
    const std::string folder = scratch.Temp("someone's");
    MakeCanary(folder, 4242);
    const std::string before = OwnersAndModes({folder});
    const std::string list = Settings + "/l.txt";
    WriteFile(list, "kestowe-permissions 1\nowner user\ngroup sudo\nbase /\ntop " + folder + "\ntree " + folder + "\n");
    const auto [code, errors] = RunStepAsPkexecDoes(list, Md5Sum(list), "65534");
    EXPECT_NE(code, 0);
    EXPECT_NE(errors.find("The permissions were not repaired: the list names \"top " + folder + "\""), std::string::npos) << errors;
    EXPECT_EQ(OwnersAndModes({folder}), before) << "still 4242:4242 0777";

    // The program's own list for the user, as a start writes it.
    const std::string shared = scratch.Root("Users/Shared/Documents/Brenmoor");
    const std::string bundle = scratch.Root("Library/Audio/Plug-Ins/VST3/Alpha.vst3");
    MScratchFolder::Write(shared + "/a.preset", "x");
    MScratchFolder::Write(bundle + "/Contents/plugin.so", "x");
    ::chmod((shared + "/a.preset").c_str(), 0664);
    ::chmod((bundle + "/Contents/plugin.so").c_str(), 0664);
    MStringT<60> md5;
    const std::string own = Std(WritePermissionsList(List({"Alpha"}), 1, 0, md5, Group));
    const auto [ownCode, ownErrors] = RunStepAsPkexecDoes(own, Std(md5), "65534");
    EXPECT_EQ(ownCode, 0) << ownErrors;
    const gid_t group = ::getgrnam(Group.GetSTDString().c_str())->gr_gid;
    for (const std::string& path : {shared, shared + "/a.preset", bundle, bundle + "/Contents/plugin.so", scratch.Root("Library/Audio/Plug-Ins/VST3")})
    {
        struct stat info{};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, 65534u) << path;
        EXPECT_EQ(info.st_gid, group) << path;
    }
    EXPECT_EQ(Mode(shared + "/a.preset"), 0644);
    EXPECT_EQ(Mode(bundle + "/Contents/plugin.so"), 0644);
    EXPECT_EQ(Mode(scratch.Root("Library/Audio/Plug-Ins/VST3")), 0775);
}

//==================================================================================================
// The writability check, as a user other than root (root may write everywhere)

/**
 * Runs AreAllRequiredFoldersWritable in this test program under setpriv as "nobody", with the
 * root, home and settings folders given by the parent (twice with KESTOWE_PROBE_TWICE, as a start
 * and a closing of one run check); writes "1" or "0" (the first check's answer) to "result" in
 * the settings folder. Started only by WritabilityTest.
 */
TEST(WritabilityProbe, DISABLED_Check)
{
    const char* root = std::getenv("KESTOWE_PROBE_ROOT");
    ASSERT_NE(root, nullptr);
    MScopedEnvironment rootVariable("KESTOWE_ROOT", root);
    MScopedEnvironment home("HOME", std::getenv("KESTOWE_PROBE_HOME"));
    MFile::SystemPath::ForgetForTesting();
    SettingsPath = Text(std::getenv("KESTOWE_PROBE_SETTINGS"));
    OpenApplicationLog(true);
    MStringList names;
    Text(std::getenv("KESTOWE_PROBE_NAMES")).Split(MChar('|'), names);
    const bool writable = AreAllRequiredFoldersWritable(names);
    if (std::getenv("KESTOWE_PROBE_TWICE"))
    {
        EXPECT_EQ(AreAllRequiredFoldersWritable(names), writable);
    }
    CloseApplicationLog();
    WriteFile(Std(SettingsPath) + "/result", writable ? "1" : "0");
}

class WritabilityTest : public ::testing::Test
{
protected:
    static constexpr uid_t Nobody = MOtherAccount::Nobody;

    void SetUp() override
    {
        // The check runs as another account (setpriv).
        if (geteuid() != 0)
            GTEST_SKIP() << "acting for another account takes root";
        // The scratch folders (this one and the one it lies in) are root's own; the probe's user
        // must reach their parts.
        MOtherAccount::LetOthersReach(Scratch.Base);
        for (const char* folder : {"Users/Shared/Documents/Brenmoor", "Library/Application Support/Brenmoor", "Library/Audio/Plug-Ins/VST",
                                   "Library/Audio/Plug-Ins/VST3", "Library/Audio/Plug-Ins/Components"})
            fs::create_directories(Scratch.Root(folder));
        fs::create_directories(Scratch.Home("Library/Application Support/Brenmoor/Downloader"));
        fs::create_directories(Scratch.Temp());
        chmod(Scratch.Temp().c_str(), 01777);
    }

    /** A file that only root may write, with its folders. */
    void Locked(const std::string& path)
    {
        MScratchFolder::Write(path, "locked");
        chmod(path.c_str(), 0644);
    }

    /** Gives nobody everything below the scratch root and home that is not locked and not in RootOwned. */
    void GiveToNobody()
    {
        for (const std::string& top : {Scratch.Root(), Scratch.Home()})
            for (const auto& entry : fs::recursive_directory_iterator(top))
                if (!entry.is_symlink() && (entry.is_directory() || !Locks(entry.path())) &&
                    std::find(RootOwned.begin(), RootOwned.end(), entry.path().string()) == RootOwned.end())
                    lchown(entry.path().c_str(), Nobody, Nobody);
        chown(Scratch.Root().c_str(), Nobody, Nobody);
        chown(Scratch.Home().c_str(), Nobody, Nobody);
    }

    /** An entry whose owner, group, mode and access control list the test gives it after GiveToNobody. */
    struct MFixed
    {
        std::string Path;
        uid_t User;
        gid_t Group;
        mode_t Mode;
        /** A list that lets one more account read it. */
        bool List = false;
    };

    /** Runs the check as nobody; everything not locked belongs to nobody (GiveToNobody) but what `Fixed` says. */
    bool Check(const std::string& names = "Alpha|Beta")
    {
        const std::string settings = Scratch.Home("Library/Application Support/Brenmoor/Downloader");
        GiveToNobody();
        for (const MFixed& fixed : Fixed)
        {
            ::lchown(fixed.Path.c_str(), fixed.User, fixed.Group);
            ::chmod(fixed.Path.c_str(), fixed.Mode);
            if (fixed.List)
                GiveReadingList(fixed.Path, fixed.Mode);
        }
        std::string command;
        for (const std::string& word : MOtherAccount::Prefix(Nobody))
            command += word + " ";
        command += "'" + MOtherAccount::ReachableCopy("/proc/self/exe") + "' --gtest_also_run_disabled_tests --gtest_filter=WritabilityProbe.DISABLED_Check 2>&1";
        MScopedEnvironment root("KESTOWE_PROBE_ROOT", Scratch.Root().c_str());
        MScopedEnvironment home("KESTOWE_PROBE_HOME", Scratch.Home().c_str());
        MScopedEnvironment folder("KESTOWE_PROBE_SETTINGS", settings.c_str());
        MScopedEnvironment list("KESTOWE_PROBE_NAMES", names.c_str());
        MScopedEnvironment leaks("ASAN_OPTIONS", "detect_leaks=0");
        const auto [output, status] = RunCommand(command);
        EXPECT_EQ(status, 0) << output;
        Output = output;
        LogText = ReadFile(settings + "/log.txt");
        return ReadFile(settings + "/result") == "1";
    }

    static bool Locks(const fs::path& path)
    {
        struct stat info{};
        return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ReadFile(path.string()) == "locked";
    }

    bool Logged(const std::string& line) const { return LogText.find(" " + line + "\r\n") != std::string::npos; }

    /** Gives the entry of mode `mode` an access control list that lets account 4505 read it too; the mode stays. */
    static void GiveReadingList(const std::string& path, mode_t mode)
    {
        const uint16_t owner = (mode >> 6) & 7, group = (mode >> 3) & 7, others = mode & 7;
        const struct
        {
            uint16_t Tag;
            uint16_t Permissions;
            uint32_t Id;
        } entries[] = {{0x01, owner, 0xFFFFFFFF}, {0x02, 4, 4505}, {0x04, group, 0xFFFFFFFF}, {0x10, group, 0xFFFFFFFF}, {0x20, others, 0xFFFFFFFF}};
        std::string bytes(4 + 8 * std::size(entries), '\0');
        const uint32_t version = 2;
        std::memcpy(bytes.data(), &version, 4);
        for (size_t i = 0; i < std::size(entries); ++i)
        {
            std::memcpy(bytes.data() + 4 + 8 * i, &entries[i].Tag, 2);
            std::memcpy(bytes.data() + 6 + 8 * i, &entries[i].Permissions, 2);
            std::memcpy(bytes.data() + 8 + 8 * i, &entries[i].Id, 4);
        }
        ::lsetxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0);
    }

    MScratchFolder Scratch;
    std::string LogText;
    /** What the probe printed (its standard error among it). */
    std::string Output;
    /** Folders that stay root's (mode 0755), so that nobody cannot write them. */
    std::vector<std::string> RootOwned;
    std::vector<MFixed> Fixed;
};

TEST_F(WritabilityTest, AllWritableIsConfirmed)
{
    MScratchFolder::Write(Scratch.Root("Users/Shared/Documents/Brenmoor/presets/a.preset"), "x");
    Locked(Scratch.Root("Library/Audio/Plug-Ins/VST3/Other.vst3/Contents/x.so"));
    EXPECT_TRUE(Check()) << LogText;
    EXPECT_TRUE(Logged("Access test OK: /Users/Shared/Documents"));
    EXPECT_TRUE(Logged("Access test OK: /Library/Application Support/Avid/Audio/Plug-Ins")) << "a missing required folder is created";
    EXPECT_TRUE(Logged("Write access confirmed for ALL folders, subfolders, files and bundles."));
}

// On a machine without the plugin-format and shared folders, which a user may not make below the
// machine's folders of root's, the check asks for a repair; the start repair it asks for (the
// privileged step's plan, as its list carries it) makes them, and the next check asks for none.
// Root's closing repair, of what its run changed (a removal that took the plugin-format folders
// away), makes none of them again.
TEST_F(WritabilityTest, WhatTheCheckAsksForOnAFreshMachineTheRepairItStartsMakes)
{
    fs::remove_all(Scratch.Root());
    for (const char* folder : {"Library", "Users"})
        fs::create_directories(Scratch.Root(folder));
    RootOwned = {Scratch.Root("Library"), Scratch.Root("Users")};
    EXPECT_FALSE(Check()) << LogText;
    EXPECT_TRUE(Logged("Cannot create required path (Access Denied): /Users/Shared/Documents")) << LogText;

    // The machine's root is root's, as the check found it before it gave its scratch tree to nobody.
    ::chown(Scratch.Root().c_str(), 0, 0);
    ::chmod(Scratch.Root().c_str(), 0755);
    MScopedEnvironment pkexec("PKEXEC_UID", "65534");
    MScopedEnvironment sudo("SUDO_UID", nullptr);
    MPermissionRepair::MPlan closing = MakeRepairPlan(List({"Alpha", "Beta"}), 0, 1, Group);
    closing.Whole = false;
    closing.Changes = {{Scratch.Root("Library/Audio/Plug-Ins/VST"), MChangeExtent::Folder},
                       {Scratch.Root("Library/Audio/Plug-Ins/VST/Alpha.vst"), MChangeExtent::Tree},
                       {Scratch.Root("Library/Audio/Plug-Ins/Components"), MChangeExtent::Folder}};
    EXPECT_EQ(MPermissionRepair::Run(closing, MPermissionRepair::FindRequestingUser()).FailureCount, 0);
    for (const char* folder : {"Users/Shared", "Library/Audio", "Library/Application Support/Avid"})
        EXPECT_FALSE(fs::exists(Scratch.Root(folder))) << folder << " made by the closing repair";

    const MPermissionRepair::MOutcome outcome = MPermissionRepair::Run(
        MPermissionRepair::Parse(MPermissionRepair::Write(MakeRepairPlan(List({"Alpha", "Beta"}), 1, 0, Group))), MPermissionRepair::FindRequestingUser());
    EXPECT_EQ(outcome.FailureCount, 0) << (outcome.Failures.empty() ? "" : outcome.Failures[0]);
    for (const char* folder : {"Users/Shared/Documents", "Library/Audio/Plug-Ins/VST", "Library/Application Support/Avid/Audio/Plug-Ins"})
    {
        EXPECT_TRUE(fs::is_directory(Scratch.Root(folder))) << folder;
        // The user's, for the repair's group, as the start repair gives its top folders.
        struct stat info{};
        EXPECT_EQ(::stat(Scratch.Root(folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u) << folder;
        EXPECT_EQ(info.st_mode & 07777, 0775u) << folder;
    }
    EXPECT_TRUE(Check()) << LogText;
}

TEST_F(WritabilityTest, ALockedFileFailsTheCheck)
{
    Locked(Scratch.Home("Library/Application Support/Brenmoor/Tobrisk/kit.xml"));
    EXPECT_FALSE(Check());
    EXPECT_TRUE(Logged("Locked file: " + Scratch.Home("Library/Application Support/Brenmoor/Tobrisk/kit.xml"))) << LogText;
    EXPECT_TRUE(Logged("Needs permissions fix: Locked file/folder inside " + Scratch.Home("Library/Application Support/Brenmoor")));
}

TEST_F(WritabilityTest, TheFirstLockedItemEndsTheCheckBeforeTheBundles)
{
    Locked(Scratch.Root("Users/Shared/Documents/Brenmoor/Presets/Alpha/a.preset"));
    Locked(Scratch.Root("Library/Audio/Plug-Ins/VST/Alpha.vst/Contents/x.so"));
    EXPECT_FALSE(Check());
    EXPECT_TRUE(Logged("Locked file: /Users/Shared/Documents/Brenmoor/Presets/Alpha/a.preset")) << LogText;
    EXPECT_TRUE(Logged("Needs permissions fix: Locked file/folder inside /Users/Shared/Documents/Brenmoor"));
    EXPECT_EQ(LogText.find("Locked item detected inside bundle"), std::string::npos) << "the plugin-format folders are not scanned";
}

TEST_F(WritabilityTest, HiddenFilesLinksAndTheCertificateBundlePass)
{
    Locked(Scratch.Root("Users/Shared/Documents/Brenmoor/.hidden"));
    Locked(Scratch.Root("Users/Shared/Documents/Brenmoor/.hidden folder/locked"));
    Locked(Scratch.Root("Users/Shared/Documents/Brenmoor/cacert.pem"));
    Locked(Scratch.Temp("outside/locked"));
    fs::create_symlink(Scratch.Temp("outside"), Scratch.Root("Users/Shared/Documents/Brenmoor/link"));
    EXPECT_TRUE(Check()) << LogText;
}

TEST_F(WritabilityTest, ALockedBundleOfACataloguePluginFailsInAnyLetterCase)
{
    Locked(Scratch.Root("Library/Audio/Plug-Ins/VST3/Vendor/alpha.VST3/Contents/x86_64-linux/alpha.so"));
    EXPECT_FALSE(Check());
    EXPECT_TRUE(Logged("Locked item detected inside bundle: /Library/Audio/Plug-Ins/VST3/Vendor/alpha.VST3")) << LogText;
    EXPECT_TRUE(Logged("Needs permissions fix: Locked bundle detected in /Library/Audio/Plug-Ins/VST3"));
    EXPECT_TRUE(Check("Beta")) << "a bundle of no catalogue plugin is passed over";
}

TEST_F(WritabilityTest, WhatStandsAtAnyNameOfARequiredFolderNeitherDecidesTheCheckNorIsTouched)
{
    // At the name the write test once used, and at one like the one writer's temporaries: a link
    // (never followed), a dangling link, a folder with a file, root's file (another account's,
    // in a folder the user may write), a pipe. The check asks the system and makes nothing.
    const std::vector<std::string> required = {"Users/Shared/Documents", "Library/Audio/Plug-Ins/VST", "Library/Audio/Plug-Ins/VST3",
                                               "Library/Audio/Plug-Ins/Components"};
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> kinds = {
        {"a link", [&](const std::string& at) { fs::create_symlink(Scratch.Temp("planted"), at); }},
        {"a dangling link", [&](const std::string& at) { fs::create_symlink(Scratch.Temp("missing/planted"), at); }},
        {"a folder", [&](const std::string& at) { MScratchFolder::Write(at + "/kept", "kept"); }},
        {"another account's file", [&](const std::string& at) { Locked(at); }},
        {"a pipe", [&](const std::string& at) { ::mkfifo(at.c_str(), 0666); }},
    };
    for (const auto& [kind, make] : kinds)
    {
        SCOPED_TRACE(kind);
        for (const std::string& folder : required)
            for (const char* name : {".orvalis_write_test.tmp", ".x.1.1.tmp"})
            {
                fs::remove_all(Scratch.Root(folder + "/" + name));
                make(Scratch.Root(folder + "/" + name));
            }
        const auto listings = [&] {
            std::string text;
            for (const std::string& folder : required)
                for (const auto& entry : fs::recursive_directory_iterator(Scratch.Root(folder)))
                {
                    struct stat info{};
                    ::lstat(entry.path().c_str(), &info);
                    text += entry.path().string() + " " + std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " " +
                            std::to_string(info.st_ino) + "\n";
                }
            return text;
        };
        GiveToNobody();
        const std::string before = listings();
        EXPECT_TRUE(Check()) << LogText;
        EXPECT_EQ(listings(), before) << "nothing made, removed or replaced";
        EXPECT_FALSE(fs::exists(fs::symlink_status(Scratch.Temp("planted"))));
        EXPECT_TRUE(Logged("Access test OK: /Users/Shared/Documents")) << LogText;
    }
}

TEST_F(WritabilityTest, ARequiredFolderThatCannotBeWrittenFailsTheWriteTest)
{
    RootOwned.push_back(Scratch.Root("Library/Audio/Plug-Ins/VST"));
    EXPECT_FALSE(Check());
    EXPECT_TRUE(Logged("Access test FAILED: /Library/Audio/Plug-Ins/VST")) << LogText;
    EXPECT_TRUE(Logged("Write test failed for path: /Library/Audio/Plug-Ins/VST"));
    EXPECT_EQ(LogText.find("Access test OK: /Library/Audio/Plug-Ins/VST3"), std::string::npos) << "the first problem ends the check";
}

/** How often `part` occurs in `text`. */
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(WritabilityTest, WhatTheRepairLeavesAsItIsIsNoReasonToAskForItAndIsNamedOnce)
{
    // One entry at a time, alone in a tree nobody may write but for it: of an owner, group, mode,
    // list and kind at random, at each place the check looks (a plugin-format folder itself, a
    // bundle itself, inside a bundle, below a folder of nobody's inside one, the shared data
    // folder, the user's own, the company's machine-wide folder). The check as nobody asks for a
    // repair exactly when the entry is locked and the repair it starts, for nobody, does not leave
    // it as it is (then, but in the user's own folder, where the repair acts as the user, it
    // changes it); whatever that repair leaves is named once a run, in the log and on standard
    // error, as the repair names it. That repair never treats the machine-wide folder, root's:
    // nothing there is a reason to ask for it.
    std::mt19937 random(20250219);
    const std::vector<std::string> places = {"Library/Audio/Plug-Ins/VST3",
                                             "Library/Audio/Plug-Ins/VST/Alpha.vst",
                                             "Library/Audio/Plug-Ins/VST3/Alpha.vst3/Contents/entry",
                                             "Library/Audio/Plug-Ins/VST3/Alpha.vst3/Contents/his/entry",
                                             "Users/Shared/Documents/Brenmoor/presets/entry",
                                             "~/Library/Application Support/Brenmoor/Tobrisk/entry",
                                             "Library/Application Support/Brenmoor/Fonts/entry"};
    const mode_t folderModes[] = {0700, 0750, 0755, 0711, 0775, 0555, 0705, 0000, 02755, 0751, 0570, 0733};
    const mode_t fileModes[] = {0600, 0640, 0644, 0444, 0400, 0000, 0660, 0604, 0664, 0755, 0700, 0404};
    const uid_t owners[] = {0, 4343};
    const gid_t groups[] = {0, 4343, ::getgrnam(MPermissionRepair::RepairGroup) ? ::getgrnam(MPermissionRepair::RepairGroup)->gr_gid : 0};
    const auto state = [](const std::string& path) {
        struct stat info{};
        return ::lstat(path.c_str(), &info) == 0 ? std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " + std::to_string(info.st_mode & 07777)
                                                 : std::string("missing");
    };
    int cases = 0;
    int asked = 0;
    int named = 0;
    for (int round = 0; round < 8; ++round)
        for (size_t where = 0; where < places.size(); ++where)
        {
            const std::string& place = places[where];
            const bool inHome = place[0] == '~';
            const std::string path = inHome ? Scratch.Home(place.substr(2)) : Scratch.Root(place);
            // A plugin-format folder and a bundle are folders; inside one, also files, a file of two names and a pipe.
            const int kind = where < 2 ? 0 : static_cast<int>(random() % 4);
            const mode_t mode = kind == 0 ? folderModes[random() % std::size(folderModes)] : fileModes[random() % std::size(fileModes)];
            const uid_t owner = owners[random() % 2];
            const gid_t group = groups[random() % 3];
            const bool list = kind < 2 && random() % 4 == 0;
            SCOPED_TRACE(place + " kind " + std::to_string(kind) + " " + std::to_string(owner) + ":" + std::to_string(group) + " mode " +
                         std::to_string(mode) + (list ? " with a list" : ""));
            fs::remove_all(Scratch.Root());
            fs::remove_all(Scratch.Home());
            SetUp();
            Fixed.clear();
            fs::remove(Scratch.Temp("second name"));
            if (kind == 0)
                fs::create_directories(path + "/inside");
            else
            {
                MScratchFolder::Write(path, "entry");
                if (kind == 2)
                    fs::create_hard_link(path, Scratch.Temp("second name"));
                if (kind == 3)
                {
                    fs::remove(path);
                    ::mkfifo(path.c_str(), 0644);
                }
            }
            if (place.find("/his/") != std::string::npos)
                // The user's own folder around it, private or open.
                Fixed.push_back({fs::path(path).parent_path().string(), 65534, 65534, random() % 2 ? mode_t{0700} : mode_t{0755}});
            Fixed.push_back({path, owner, group, mode, list});

            MScopedEnvironment twice("KESTOWE_PROBE_TWICE", "1");
            const bool writable = Check();
            // The repair the check starts: for nobody, the root's base root's alone again.
            ::chown(Scratch.Root().c_str(), 0, 0);
            ::chmod(Scratch.Root().c_str(), 0755);
            const std::string before = state(path);
            MPermissionRepair::MUser user;
            user.Account = MAccount::ForUser(65534, 65534);
            user.Name = "nobody";
            user.Home = Scratch.Home();
            const MPermissionRepair::MOutcome outcome = MPermissionRepair::Run(MakeRepairPlan(List({"Alpha", "Beta"}), 1, 0, Group), user);
            const bool changed = state(path) != before;
            // Nobody is neither its owner nor in its group: only what others may write is not locked.
            const bool locked = (mode & S_IWOTH) == 0;
            // Left by the repair: named by it (the entry or a folder holding it), or a kind it passes over without a word.
            const std::string parent = fs::path(path).parent_path().string();
            const bool untreated = place.rfind("Library/Application Support/", 0) == 0;
            const bool left = kind >= 2 || untreated || std::any_of(outcome.Kept.begin(), outcome.Kept.end(), [&](const std::string& line) {
                                  return line.rfind(path + " (", 0) == 0 || (place.find("/his/") != std::string::npos && line.rfind(parent + " (", 0) == 0);
                              });
            ++cases;
            EXPECT_EQ(!writable, locked && !left) << LogText;
            if (!writable)
            {
                ++asked;
                EXPECT_TRUE(changed || inHome) << "the repair asked for changes what the check found locked";
                continue;
            }
            // Left by the repair: named once (a start and a closing checked) wherever it is met.
            const size_t notes = Occurrences(LogText, "Warning: The permission repair leaves ");
            if (notes == 0)
                continue;
            ++named;
            EXPECT_EQ(notes, 1u) << LogText;
            const size_t at = LogText.find("Warning: The permission repair leaves ") + 38;
            const std::string namedPath = LogText.substr(at, LogText.find(" as it is (", at) - at);
            EXPECT_EQ(Occurrences(Output, "Warning: The permission repair leaves " + namedPath + " as it is ("), 1u) << Output;
            EXPECT_NE(LogText.find("its owner or an administrator can give it the permissions it needs"), std::string::npos);
            // What the repair names as left too, unless it is a kind the repair passes over without a word.
            const std::string native = namedPath[0] == '/' && namedPath.rfind(Scratch.Base, 0) != 0 ? Scratch.Root(namedPath.substr(1)) : namedPath;
            const bool passedOver = kind >= 2 && native == path;
            const bool kept = std::any_of(outcome.Kept.begin(), outcome.Kept.end(), [&](const std::string& line) { return line.rfind(native + " (", 0) == 0; });
            EXPECT_TRUE(kept || passedOver) << native;
        }
    // The table reaches both answers.
    EXPECT_GT(asked, cases / 8);
    EXPECT_GT(named, cases / 8);
}

TEST_F(PermissionsTest, AnImmutableFileCountsAsLockedEvenForRoot)
{
    const std::string file = Settings + "/data/kit.xml";
    MScratchFolder::Write(file, "x");
    if (RunCommand("chattr +i '" + file + "' 2>/dev/null").second != 0)
        GTEST_SKIP() << "this file system keeps no immutable attribute";
    const bool writable = IsDirectoryFullyWritable(Text(Settings + "/data"));
    RunCommand("chattr -i '" + file + "'");
    EXPECT_FALSE(writable);
    EXPECT_NE(Log().find("Locked file: " + file + "\r\n"), std::string::npos);
}
//==================================================================================================
// The repair at start and closing, through the real privileged runner with a recording pkexec

/** An engine whose folder check answers as the test says (the test process is root). */
class MPermissionEngine : public MRecordingEngine
{
public:
    bool AreAllRequiredFoldersWritable(MStringList&) override
    {
        ++Checks;
        return Writable;
    }
    bool Writable = true;
    int Checks = 0;
};

class RepairTest : public PermissionsTest
{
protected:
    void SetUp() override
    {
        PermissionsTest::SetUp();
        Bin = Settings + "/../bin";
        fs::create_directories(Bin);
        // Records its argument vector and a copy of the list it was given ($3), then exits
        // with the planned status of its call (0 when none is planned).
        Program("pkexec", "#!/bin/sh\n"
                          "dir=$(dirname \"$0\")\n"
                          "n=$(cat \"$dir/count\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$dir/count\"\n"
                          "printf '%s\\n' \"$@\" > \"$dir/args.$n\"\n"
                          "cp \"$3\" \"$dir/list.$n\"\n"
                          "plan=$(sed -n \"${n}p\" \"$dir/plan\" 2>/dev/null)\n"
                          "exit \"${plan:-0}\"\n");
        Program("sudo", "#!/bin/sh\nexec \"$@\"\n");
        Program("x-terminal-emulator", "#!/bin/sh\n[ \"$1\" = -e ] && shift\n\"$@\"\n");
        const std::string bin = Bin;
        PrivilegedRunner = [bin](const std::vector<std::string>& command, const char* log) {
            MPrivilegedRunner::Options options{false, std::chrono::milliseconds(0), bin + "/pkexec", bin + "/sudo", bin + "/x-terminal-emulator"};
            return MPrivilegedRunner(options).Run(command, log);
        };
        // The step runs as the installer runs it: the program itself.
        RepairProgram = fs::canonical(KESTOWE_APP).string();
    }

    void Program(const std::string& name, const std::string& text)
    {
        MScratchFolder::Write(Bin + "/" + name, text);
        chmod((Bin + "/" + name).c_str(), 0755);
    }

    void Plan(const std::string& lines) { MScratchFolder::Write(Bin + "/plan", lines); }

    int Calls() const
    {
        const std::string text = ReadFile(Bin + "/count");
        return text.empty() ? 0 : std::stoi(text);
    }

    /** A start of the engine with its settings and catalogue, as the controller makes it. */
    static void Start(MPermissionEngine& engine)
    {
        engine.LoadSettings();
        LoadText(engine.Definition, "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/></category></Definition>");
        engine.BuildPluginItems();
    }

    std::string Pending() const
    {
        const std::string text = ReadFile(Settings + "/SettingsPackage.xml");
        const size_t at = text.find("PermissionsResetPending=\"");
        return at == std::string::npos ? "absent" : text.substr(at + 25, 1);
    }

    std::string Bin;
    MTestGUI Gui;
};

TEST_F(RepairTest, APendingRepairLastsFromAFailedStartToASuccessfulClose)
{
    {
        MPermissionEngine engine;
        engine.Writable = false;
        Start(engine);
        engine.RepairPermissionsAtStart(&Gui.Root());
        ASSERT_EQ(Calls(), 1);
        const std::string args = ReadFile(Bin + "/args.1");
        const std::string digest = Md5Sum(Bin + "/list.1");
        EXPECT_EQ(args, RepairProgram + "\n/repair-permissions\n" + ListPath() + "\n" + digest + "\n") << "one privileged process: the program";
        EXPECT_NE(ReadFile(Bin + "/list.1").find("\nowner user\n"), std::string::npos) << "the start gives the folders to the user";
        EXPECT_FALSE(fs::exists(ListPath())) << "a successful run deletes the list";
        EXPECT_TRUE(RunOsaScriptToFixPermissions);
        EXPECT_EQ(Pending(), "1") << "saved at once";

        engine.RepairPermissionsAtClose(&Gui.Root());
        ASSERT_EQ(Calls(), 2) << "the folders are still locked at closing";
        EXPECT_NE(ReadFile(Bin + "/list.2").find("\nowner root\n"), std::string::npos) << "closing gives them to root";
        engine.RepairPermissionsAtClose(&Gui.Root());
        EXPECT_EQ(Calls(), 2) << "one repair per closing";
        engine.SaveSettings(MSettingsFiles::Packages);
        EXPECT_EQ(Pending(), "0");
    }
    ResetRunSwitches();
    MPermissionEngine second;
    Start(second);
    second.RepairPermissionsAtStart(&Gui.Root());
    second.RepairPermissionsAtClose(&Gui.Root());
    EXPECT_EQ(Calls(), 2) << "nothing pending, nothing locked: no password is asked for";
    EXPECT_FALSE(RunOsaScriptToFixPermissions);
    EXPECT_TRUE(Gui.System->CallsOf("DoModal").empty());
}

TEST_F(RepairTest, ClosingRepairsNothingOnceTheFoldersAreWritable)
{
    WriteFile(Settings + "/SettingsPackage.xml", "<StowbayPackagesSettings PermissionsResetPending=\"1\"/>");
    MPermissionEngine engine;
    Start(engine);
    engine.RepairPermissionsAtStart(&Gui.Root());
    EXPECT_TRUE(RunOsaScriptToFixPermissions);
    engine.RepairPermissionsAtClose(&Gui.Root());
    EXPECT_EQ(engine.Checks, 2) << "closing checks afresh";
    EXPECT_EQ(Calls(), 0) << "and asks for no password when nothing is locked";
    engine.SaveSettings(MSettingsFiles::Packages);
    EXPECT_EQ(Pending(), "0");
}

TEST_F(RepairTest, ACancelledPromptIsToldOnceAndNotRetried)
{
    MScopedEnvironment display("DISPLAY", ":kestowe-test");
    Plan("126\n126\n126\n");
    MPermissionEngine engine;
    engine.Writable = false;
    Start(engine);
    MStringList names = engine.GetPluginNamesList();
    EXPECT_EQ(FixPermissionsOSA(names, 1, &Gui.Root(), Group), static_cast<char>(-128));
    EXPECT_EQ(Calls(), 1) << "no retry and no terminal";
    EXPECT_TRUE(fs::exists(ListPath())) << "the list stays";
    std::vector<std::string> dialogs = Gui.System->CallsOf("DoModal");
    std::erase_if(dialogs, [](const std::string& call) { return call.find("ran dry") != std::string::npos; });
    EXPECT_EQ(dialogs.size(), 1u) << "the message once";
    const std::string log = Log();
    for (const char* line : {"Running AppleScript with privileges...", "Script results: -128",
                             "Permission script failed via Apple automation. Executing via terminal", "User cancelled password input."})
        EXPECT_NE(log.find(std::string(line) + "\r\n"), std::string::npos) << line;
    EXPECT_NE(ReadFile(std::string(std::getenv("HOME")) + "/Library/Logs/stowbay_sh_log.txt").find("User cancelled the OSA prompt. No fallback initiated."),
              std::string::npos);

    engine.RepairPermissionsAtStart(&Gui.Root());
    engine.RepairPermissionsAtClose(&Gui.Root());
    EXPECT_EQ(Calls(), 3) << "the start's and closing's repairs are cancelled too";
    engine.SaveSettings(MSettingsFiles::Packages);
    EXPECT_EQ(Pending(), "1") << "and stays pending";
}

TEST_F(RepairTest, ASuccessfulTerminalFallbackEndsThePendingRepair)
{
    // pkexec fails twice; the terminal's sudo then runs the program's step for real, which checks
    // the list and repairs: as root, since the step repairs nothing for any other account.
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair of folder permissions belongs to a run that is root";
    MScopedEnvironment display("DISPLAY", ":kestowe-test");
    Plan("1\n1\n");
    WriteFile(Settings + "/SettingsPackage.xml", "<StowbayPackagesSettings PermissionsResetPending=\"1\"/>");
    MPermissionEngine engine;
    engine.Writable = false;
    Start(engine);
    RunOsaScriptToFixPermissions = true;
    MScratchFolder::Write(std::string(std::getenv("KESTOWE_ROOT")) + "/Users/Shared/Documents/Brenmoor/a.preset", "x");
    const std::string preset = std::string(std::getenv("KESTOWE_ROOT")) + "/Users/Shared/Documents/Brenmoor/a.preset";
    chmod(preset.c_str(), 0664);
    engine.RepairPermissionsAtClose(&Gui.Root());
    EXPECT_EQ(Calls(), 2);
    EXPECT_NE(Log().find("Script results: 0\r\n"), std::string::npos) << Log();
    EXPECT_EQ(Mode(preset), 0644) << "the step repaired";
    EXPECT_FALSE(fs::exists(ListPath()));
    engine.SaveSettings(MSettingsFiles::Packages);
    EXPECT_EQ(Pending(), "0");
}

TEST_F(RepairTest, ASilentRunNeverAsksForAPassword)
{
    SilentInstall = true;
    MPermissionEngine engine;
    engine.Writable = false;
    Start(engine);
    engine.RepairPermissionsAtStart(&Gui.Root());
    engine.RepairPermissionsAtClose(&Gui.Root());
    EXPECT_EQ(Calls(), 0);
    EXPECT_TRUE(Gui.System->CallsOf("DoModal").empty());
    const std::string log = Log();
    const size_t said = log.find("a silent run asks for none");
    EXPECT_NE(said, std::string::npos);
    EXPECT_EQ(log.find("a silent run asks for none", said + 1), std::string::npos) << "said once, though the start and the closing both found the folders locked";
    EXPECT_EQ(Pending(), "1") << "the repair waits for a run with a window";
}
TEST_F(RepairTest, TheControllerRepairsAtClosingOnlyWhatIsLockedAndSilentlyAtTheEndOfARootProcess)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the silent repair belongs to a process that is root";
    MainServer = "https://127.0.0.1:1";
    Server = "https://127.0.0.1:1";
    MXmlItem definition;
    LoadText(definition, "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/></category>"
                         "<files path=\"KWPKG/Alpha\" flags=\"global\"/></Definition>");
    definition.SaveMBX(Text(Settings + "/KWInstallerDefinition.mbx"), true);
    MXmlItem database;
    LoadText(database, "<KWINSTALLERDATABASE><packages name=\"Alpha\"><v version=\"1.0\"/></packages></KWINSTALLERDATABASE>");
    database.SaveMBX(Text(Settings + "/KWINSTALLERDATABASE.mbx"), true);
    WriteFile(Settings + "/SettingsPackage.xml", "<StowbayPackagesSettings PermissionsResetPending=\"1\"/>");
    {
        Stowbay controller(Gui.Root());
        RunOsaScriptToFixPermissions = true;
        controller.Close();
        EXPECT_EQ(Calls(), 0) << "the real check finds the scratch folders writable";
    }
    EXPECT_EQ(Calls(), 0) << "a root process never asks for a password";
    EXPECT_EQ(Pending(), "0");
    const std::string log = Log();
    EXPECT_NE(log.find("Write access confirmed for ALL folders, subfolders, files and bundles.\r\n"), std::string::npos);
    // A root process that installed nothing ends without the repair (ARootProcessRepairsOnlyWhatItChanged).
    EXPECT_NE(log.find("\nFolder permissions are left as they are: nothing was installed or replaced.\r\n"), std::string::npos)
        << "the destructor of a root process";
    EXPECT_EQ(log.find("Fixing folder permissions..."), std::string::npos);
    EXPECT_FALSE(fs::exists(ListPath()));
    EXPECT_FALSE(fs::exists(Journal()));
}

TEST_F(RepairTest, TheRepairFilesAKilledRunLeftAreRemovedByTheNextStartButNoFolderOfTheirNames)
{
    const std::string script = Settings + "/set_plugin_perms.sh";
    {
        MPermissionEngine engine;
        WriteFile(ListPath(), "kestowe-permissions 1\n");
        WriteFile(script, "#!/bin/bash\nexit 0");
        WriteFile(Journal(), "folder /x\n");
        engine.RemoveLeftoverRepairScript();
        for (const std::string& file : {ListPath(), script, Journal()})
        {
            EXPECT_FALSE(fs::exists(file)) << file;
            EXPECT_NE(Log().find("Removed the repair file an interrupted run left: " + file + "\r\n"), std::string::npos) << Log();
        }
    }
    // The record of what a killed run changed stays while its repair is owed.
    WriteFile(Settings + "/SettingsPackage.xml", "<StowbayPackagesSettings PermissionsResetPending=\"1\"/>");
    MPermissionEngine engine;
    Start(engine);
    WriteFile(Journal(), "folder /x\n");
    fs::create_directories(ListPath());
    WriteFile(ListPath() + "/kept.txt", "kept");
    engine.RemoveLeftoverRepairScript();
    EXPECT_EQ(ReadFile(ListPath() + "/kept.txt"), "kept");
    EXPECT_EQ(ReadFile(Journal()), "folder /x\n");
}

TEST_F(RepairTest, TheRepairFilesAreRemovedOnlyWithTheRightsOfTheAccountWhoseLinkLeadsToThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only a run as root can be led by another account's link.";
    bool made = false;
    const std::string secret = LinkToRootsPrivateFolder(Settings + "/Linked", HisAccount, made);
    ASSERT_TRUE(made);
    const std::vector<std::string> names = {"permissions_repair.txt", "set_plugin_perms.sh", "permissions_changes.txt"};
    for (const std::string& name : names)
        WriteFile(secret + "/" + name, "root's");
    MPermissionEngine engine;
    const MStringT<60> settings = SettingsPath;
    SettingsPath = Text(Settings + "/Linked");
    engine.RemoveLeftoverRepairScript();
    SettingsPath = settings;
    for (const std::string& name : names)
        EXPECT_EQ(ReadFile(secret + "/" + name), "root's") << name;
}

TEST_F(RepairTest, ARootProcessRepairsOnlyWhatItChanged)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the silent repair belongs to a process that is root";
    // A package of one file in the shared company folder, which the repair script treats.
    const std::string shared = Std(MFileSystemRoot::MapPath(MStringT<60>("/Users/Shared/Documents/Brenmoor")));
    const std::string package = Settings + "/Pack.pkgm";
    CompilePackage(package, R"X(<Component name="Pack"><file name="Pack.txt" op="create" time="2024-01-01 00:00:00"/></Component>)X", "pack",
                   Settings);
    struct Case
    {
        const char* Name;
        std::function<void(MPermissionEngine&)> Run;
        bool Repairs;
        /** False: the process is killed before its end (no repair of its own). */
        bool Ends = true;
    };
    // The record of the last installation, which its removal reads.
    std::unique_ptr<MLargeResourceLibrary> installed;
    const auto install = [&](MPermissionEngine& engine) {
        installed = std::make_unique<MLargeResourceLibrary>();
        installed->Load(Text(package));
        installed->SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
        installed->SetAttribute(MStringT<60>("currentpath"), MVariant(Text(shared)));
        engine.InstallProcessing.Process(*installed, *installed, nullptr, true, false);
        engine.InstallProcessing.WriteIdentities(*installed);
    };
    const Case cases[] = {
        {"nothing done", [](MPermissionEngine&) {}, false},
        {"a package installed", install, true},
        {"the same package again, every file in place", install, false},
        {"a file of it put back", [&](MPermissionEngine& engine) { fs::remove(shared + "/Pack.txt"), install(engine); }, true},
        {"an add-on or older presets brought over", [](MPermissionEngine& engine) { engine.NoteFolderChange(); }, true},
        {"nothing done, but an earlier start found the folders locked",
         [](MPermissionEngine& engine) { engine.SetPackageSetting("PermissionsResetPending", MVariant(static_cast<int8_t>(1))); }, true},
        {"a file put back, then killed before the repair", [&](MPermissionEngine& engine) { fs::remove(shared + "/Pack.txt"), install(engine); },
         false, false},
        {"nothing done, but the killed run owed its repair", [](MPermissionEngine&) {}, true},
        {"nothing done once that repair is done", [](MPermissionEngine&) {}, false},
        // A deletion changes no owner or mode of what stays.
        {"the package removed",
         [&](MPermissionEngine& engine) {
             engine.InstallProcessing.ReadIdentities(*installed);
             engine.InstallProcessing.Process(*installed, *installed, nullptr, true, true);
             EXPECT_FALSE(fs::exists(shared + "/Pack.txt"));
         },
         false},
    };
    for (const Case& test : cases)
    {
        const size_t mark = Log().size();
        {
            // Each case is a process of its own: a new engine that ends as a root process does.
            MPermissionEngine engine;
            Start(engine);
            test.Run(engine);
            if (test.Ends)
                engine.RepairPermissionsAsRoot();
        }
        const std::string log = Log().substr(mark);
        EXPECT_EQ(log.find("\nFixing folder permissions...\r\n") != std::string::npos, test.Repairs) << test.Name << log;
        EXPECT_EQ(log.find("Script results: 0\r\n") != std::string::npos, test.Repairs) << test.Name;
        EXPECT_EQ(log.find("Folder permissions are left as they are: nothing was installed or replaced.") != std::string::npos,
                  !test.Repairs && test.Ends)
            << test.Name;
        EXPECT_FALSE(fs::exists(ListPath())) << test.Name;
        // The mark is on the disk from before the first change until a repair succeeded, and so
        // is the record of what changed.
        EXPECT_EQ(Pending() == "1", !test.Ends) << test.Name;
        EXPECT_EQ(fs::exists(Journal()), !test.Ends) << test.Name;
        if (!test.Ends)
        {
            EXPECT_EQ(ReadFile(Journal()), "folder " + shared + "\n") << "the folder of the file put back";
        }
    }
}

TEST_F(RepairTest, ARecordOfChangesThatIsNoFileIsNotWaitedOnAndTheWholeFoldersAreRepaired)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the silent repair belongs to a process that is root";
    WriteFile(Settings + "/SettingsPackage.xml", "<StowbayPackagesSettings PermissionsResetPending=\"1\"/>");
    ASSERT_EQ(::mkfifo(Journal().c_str(), 0644), 0);
    const std::string shared = std::string(std::getenv("KESTOWE_ROOT")) + "/Users/Shared/Documents/Brenmoor";
    const std::string preset = shared + "/presets/deep/a.preset";
    MScratchFolder::Write(preset, "x");
    ::chmod(preset.c_str(), 0664);
    {
        MPermissionEngine engine;
        Start(engine);
        // A change of the shared folder's own entries, which alone would not reach the preset.
        engine.NoteFolderChange(shared, MChangeExtent::Folder);
        engine.RepairPermissionsAsRoot();
    }
    EXPECT_NE(Log().find("The folders this run changes cannot be recorded; its repair takes the whole folders: "), std::string::npos) << Log();
    EXPECT_NE(Log().find("Script results: 0\r\n"), std::string::npos) << Log();
    EXPECT_EQ(Mode(preset), 0644) << "what changed is unknown: the whole trees";
    EXPECT_EQ(Pending(), "0");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Journal())));
}
} // namespace
