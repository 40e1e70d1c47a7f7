#include "kernel/MFile.h"

#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MStringList.h"

#include "../common/MTemporaries.h"
#include "MFileTestHelpers.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Lib = MScratchFolder;

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/** Runs `work` in a child process that is nobody (uid and gid 65534) and returns its exit status. */
template <class Work>
int AsNobody(Work&& work)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(99);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST(MFileInOneStepTest, AWriteReplacesTheFileWholeAndLeavesNothingBeside)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("a.xml"), "old");
    // A link at the name is replaced, never written through.
    Lib::Write(scratch.Home("outside"), "canary");
    fs::create_symlink(scratch.Home("outside"), scratch.Home("linked.xml"));

    // Each durability writes a change and leaves bytes the file holds already as they stand,
    // and says which it did.
    int round = 0;
    for (const MDurability durability : {MDurability::WrittenBack, MDurability::WaitForDisk, MDurability::WaitForDiskWhenChanged})
    {
        const std::string text = "new " + std::to_string(++round);
        EXPECT_TRUE(MFile::WriteInOneStep(MStringT<60>("~/a.xml"), text.data(), static_cast<long long>(text.size()), durability));
        EXPECT_EQ(Lib::Read(scratch.Home("a.xml")), text);
        EXPECT_FALSE(MFile::WriteInOneStep(MStringT<60>("~/a.xml"), text.data(), static_cast<long long>(text.size()), durability));
        EXPECT_EQ(Lib::Read(scratch.Home("a.xml")), text);
    }
    MFile::WriteInOneStep(MStringT<60>("~/linked.xml"), [](MStream& file) { file.Write("text", 4); });
    EXPECT_FALSE(fs::is_symlink(scratch.Home("linked.xml")));
    EXPECT_EQ(Lib::Read(scratch.Home("linked.xml")), "text");
    EXPECT_EQ(Lib::Read(scratch.Home("outside")), "canary");
    EXPECT_EQ(FolderEntries(scratch.Home()), (std::vector<std::string>{"a.xml", "linked.xml", "outside"}));
}

TEST(MFileInOneStepTest, AFailedOrAbandonedWriteKeepsTheOldFileAndRemovesItsTemporary)
{
    MScratchFolder scratch;
    Lib::Write(scratch.Home("a.xml"), "old");
    const int folder = ::open(scratch.Home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string seen;

    // The writer throws; the writer gives up; the step before the rename throws.
    EXPECT_EQ(MessageOf([&] {
                  MFile::WriteInOneStep(MStringT<60>("~/a.xml"), [](MStream& file) {
                      file.Write("half", 4);
                      throw MException::StreamFailure("disk full");
                  });
              }),
              "disk full");
    MFile::InOneStep how;
    EXPECT_FALSE(MFile::WriteInOneStep(folder, "a.xml", MStringT<60>("~/a.xml"), how, [&](MFileStream& file) {
        // The temporary is there while the writer writes, named after this process.
        for (const std::string& name : TemporariesIn(scratch.Home(), "a.xml"))
            seen = name;
        file.Write("half", 4);
        return false;
    }));
    long long writer = 0;
    EXPECT_EQ(MFile::GetTemporaryTarget(seen, writer), "a.xml") << seen;
    EXPECT_EQ(writer, ::getpid());
    how.BeforeReplace = [](int, const std::string&) { throw MException::StreamFailure("stopped"); };
    EXPECT_EQ(MessageOf([&] { MFile::WriteInOneStep(folder, "a.xml", MStringT<60>("~/a.xml"), how, [](MFileStream&) { return true; }); }),
              "stopped");
    ::close(folder);
    EXPECT_EQ(Lib::Read(scratch.Home("a.xml")), "old");
    EXPECT_EQ(FolderEntries(scratch.Home()), std::vector<std::string>{"a.xml"});

    // A folder that is not there, and a path without a file name, say so.
    EXPECT_EQ(MessageOf([] { MFile::WriteInOneStep(MStringT<60>("~/missing/a.xml"), "x", 1); }),
              "Cannot create the file " + scratch.Home("missing/a.xml") + ". (No such file or directory)");
    EXPECT_EQ(MessageOf([] { MFile::WriteInOneStep(MStringT<60>(""), "x", 1); }), "A file without a name cannot be written.");
}

TEST(MFileInOneStepTest, ThreadsWritingOneFileAtOnceEachReplaceItWhole)
{
    MScratchFolder scratch;
    std::vector<std::thread> writers;
    for (int thread = 0; thread < 8; ++thread)
        writers.emplace_back([thread] {
            const std::string text(4096, static_cast<char>('a' + thread));
            for (int round = 0; round < 50; ++round)
                MFile::WriteInOneStep(MStringT<60>("~/shared.xml"), text.data(), static_cast<long long>(text.size()));
        });
    for (std::thread& writer : writers)
        writer.join();
    const std::string text = Lib::Read(scratch.Home("shared.xml"));
    ASSERT_EQ(text.size(), 4096u);
    EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
    EXPECT_EQ(FolderEntries(scratch.Home()), std::vector<std::string>{"shared.xml"});
}

TEST(MFileInOneStepTest, TemporaryNamesCarryTheirFileAndWriter)
{
    const std::string longName(240, 'n');
    struct Case
    {
        std::string Entry;
        std::string Target;
        long long Writer;
    };
    const Case cases[] = {
        {".a.xml.123.4.tmp", "a.xml", 123},
        {".a.5.tmp.123.4.tmp", "a.5.tmp", 123},
        {"." + longName.substr(0, 200) + ".77.1.tmp", longName.substr(0, 200), 77},
        {".^Runtime.4194304.4294967295.tmp", "^Runtime", 4194304},
        // Other names, also of the forms earlier versions used.
        {"a.xml.123.4.tmp", "", 0},
        {"..123.4.tmp", "", 0},
        {".a.xml.123.tmp", "", 0},
        {".a.xml.0.4.tmp", "", 0},
        {".a.xml.x123.4.tmp", "", 0},
        {".a.xml.1234567890.4.tmp", "", 0},
        {".a.xml.123.4.tmp.keep", "", 0},
        {".a.xml.kestowe-new", "", 0},
        {"a.xml.123.tmp", "", 0},
    };
    for (const Case& test : cases)
    {
        long long writer = -1;
        EXPECT_EQ(MFile::GetTemporaryTarget(test.Entry, writer), test.Target) << test.Entry;
        EXPECT_EQ(writer, test.Writer) << test.Entry;
    }
    // What the writer names, the sweep reads back, for names of any length.
    for (const std::string& name : {std::string("a.xml"), longName, std::string(".hidden.1.2.tmp")})
    {
        long long writer = 0;
        EXPECT_EQ(MFile::GetTemporaryTarget(MFile::GetTemporaryName(name), writer), MFile::GetTemporaryTargetOf(name)) << name;
        EXPECT_EQ(writer, ::getpid());
        EXPECT_LE(MFile::GetTemporaryName(name).size(), 255u);
    }
    EXPECT_NE(MFile::GetTemporaryName("a"), MFile::GetTemporaryName("a"));
}

TEST(MFileInOneStepTest, TheSweepTakesOnlyTemporariesWhoseWriterIsGone)
{
    MScratchFolder scratch;
    const pid_t gone = GoneProcessId();
    const pid_t running = ::getppid();
    struct Case
    {
        std::string Name;
        bool Removed;
    };
    const Case cases[] = {
        {TemporaryNameOf("a.xml", gone), true},
        {TemporaryNameOf("b.xml", gone, 7), true},
        {"sub/" + TemporaryNameOf("a.xml", gone), true},
        {"sub/deeper/" + TemporaryNameOf("a.xml", gone), false}, // below the depth asked for
        {TemporaryNameOf("a.xml", running), false},             // its writer runs
        {TemporaryNameOf("a.xml", ::getpid()), false},          // this process writes it
        {TemporaryNameOf("a.xml", gone) + ".keep", false},      // look-alikes of the user's
        {"a.xml." + std::to_string(gone) + ".tmp", false},
        {".a.xml.kestowe-new", false},
    };
    for (const Case& test : cases)
        Lib::Write(scratch.Home(test.Name), "x");
    // A link goes itself, never followed; a pipe or a folder of that name is none a writer made, and stays.
    Lib::Write(scratch.Temp("outside/canary"), "canary");
    fs::create_symlink(scratch.Temp("outside/canary"), scratch.Home(TemporaryNameOf("link", gone)));
    fs::create_directory_symlink(scratch.Temp("outside"), scratch.Home("linked"));
    Lib::Write(scratch.Temp("outside/" + TemporaryNameOf("a.xml", gone)), "beyond a link");
    ASSERT_EQ(::mkfifo(scratch.Home(TemporaryNameOf("pipe", gone)).c_str(), 0600), 0);
    fs::create_directories(scratch.Home(TemporaryNameOf("folder", gone)));

    MStringList failures;
    MFile::Sweep sweep;
    sweep.Depth = 1;
    const MStringList removed = MFile::RemoveStaleTemporaries(MStringT<60>("~"), sweep, failures);
    EXPECT_EQ(failures.Count, 0) << failures.GetString(MStringT<60>("\n")).GetSTDString();
    for (const Case& test : cases)
        EXPECT_EQ(fs::exists(scratch.Home(test.Name)), !test.Removed) << test.Name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.Home(TemporaryNameOf("link", gone)))));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(scratch.Home(TemporaryNameOf("pipe", gone)))));
    EXPECT_EQ(Lib::Read(scratch.Temp("outside/canary")), "canary");
    EXPECT_TRUE(fs::exists(scratch.Temp("outside/" + TemporaryNameOf("a.xml", gone))));
    EXPECT_TRUE(fs::is_directory(scratch.Home(TemporaryNameOf("folder", gone))));
    EXPECT_EQ(removed.Count, 4);

    // A sweep for some files only; a folder that is not there holds nothing.
    Lib::Write(scratch.Home(TemporaryNameOf("Kestowe_1.zip", gone)), "x");
    Lib::Write(scratch.Home(TemporaryNameOf("Other.zip", gone)), "x");
    MFile::Sweep installers;
    installers.Target = [](const std::string& target) { return target.starts_with("Kestowe_"); };
    MFile::RemoveStaleTemporaries(MStringT<60>("~"), installers, failures);
    MFile::RemoveStaleTemporaries(MStringT<60>("~/missing"), installers, failures);
    EXPECT_FALSE(fs::exists(scratch.Home(TemporaryNameOf("Kestowe_1.zip", gone))));
    EXPECT_TRUE(fs::exists(scratch.Home(TemporaryNameOf("Other.zip", gone))));
    EXPECT_EQ(failures.Count, 0);
}

TEST(MFileInOneStepTest, ASweepOfAnotherAccountLeavesTheTemporaryOfARunningWriterAndSaysWhatItCannotRemove)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the sweep as another account";
    MScratchFolder scratch;
    // A folder both accounts write to, as the machine's plugin folders are; the scratch folders
    // it lies in are root's own, which the other account must pass through.
    const std::string shared = scratch.Root("Shared");
    fs::create_directories(shared);
    for (fs::path folder = fs::path(shared).parent_path(); folder != folder.root_path(); folder = folder.parent_path())
        fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
    ::chmod(shared.c_str(), 0777);
    const pid_t gone = GoneProcessId();
    // This process (root) is another account's writer that still runs.
    for (const std::string& name : {TemporaryNameOf("^Runtime", ::getpid()), TemporaryNameOf("^Runtime", gone)})
        Lib::Write(shared + "/" + name, "x");
    // What the other account may not remove is said, not passed over.
    const std::string locked = scratch.Root("Locked");
    Lib::Write(locked + "/" + TemporaryNameOf("a.txt", gone), "x");
    ::chmod(locked.c_str(), 0755);
    const std::string unreadable = scratch.Root("Unreadable");
    fs::create_directories(unreadable);
    ::chmod(unreadable.c_str(), 0300);

    const int status = AsNobody([&] {
        MStringList failures;
        MFile::RemoveStaleTemporaries(MScratchFolder::Library(shared), MFile::Sweep(), failures);
        MFile::RemoveStaleTemporaries(MScratchFolder::Library(locked), MFile::Sweep(), failures);
        MFile::RemoveStaleTemporaries(MScratchFolder::Library(unreadable), MFile::Sweep(), failures);
        if (failures.Count != 2)
            return 1;
        const std::string first = failures[0].GetSTDString();
        const std::string second = failures[1].GetSTDString();
        return first == "The file \"" + locked + "/" + TemporaryNameOf("a.txt", gone) + "\" a killed writer left cannot be removed: Permission denied." &&
                       second == "The folder \"" + unreadable + "\" cannot be looked into for what killed writers left: Permission denied."
                   ? 0
                   : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(shared + "/" + TemporaryNameOf("^Runtime", ::getpid())));
    EXPECT_FALSE(fs::exists(shared + "/" + TemporaryNameOf("^Runtime", gone)));
    EXPECT_TRUE(fs::exists(locked + "/" + TemporaryNameOf("a.txt", gone)));
}
} // namespace
