// The account a thread's file-system calls act for: what a thread makes while it acts for another
// account is that account's and what that account may not do the kernel refuses, the ids come
// back afterwards, threads started meanwhile act for the account, and a folder's account is its
// owner's for a process run as root.

#include "kernel/MAccount.h"

#include "../common/MOtherAccount.h"
#include "../common/MScratchFolder.h"

#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MString.h"
#include "kernel/MThreadPool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;
/** An account no password entry names. */
constexpr uid_t Unnamed = 23456;

/** A scratch folder of the test's that every account reaches, removed with the test. */
class MReached
{
public:
    MReached() { MOtherAccount::LetOthersReach(Scratch.Temp()); }
    std::string Folder(const std::string& name) const
    {
        fs::create_directories(Scratch.Temp(name));
        return Scratch.Temp(name);
    }

private:
    MScratchFolder Scratch;
};

/** The owner of what `make` made at `path`; -1 when it could not make it. */
long MadeBy(const std::string& path)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0)
        return -1;
    struct stat status{};
    ::fstat(file, &status);
    ::close(file);
    return static_cast<long>(status.st_uid);
}

TEST(MAccountTest, WhatAThreadMakesWhileItActsForAnAccountIsThatAccountsAndItsIdsComeBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting for another account takes root";
    const MReached reached;
    const std::string open = reached.Folder("open");
    ::chmod(open.c_str(), 0777);
    const std::string closed = reached.Folder("closed");
    ::chmod(closed.c_str(), 0700);
    const MAccount before = MAccount::GetActing();
    EXPECT_EQ(before, MAccount::GetProcess());
    {
        const MActingAs acting(MAccount::ForUser(Unnamed, Unnamed));
        EXPECT_EQ(MAccount::GetActingUser(), Unnamed);
        EXPECT_EQ(MadeBy(open + "/made"), static_cast<long>(Unnamed));
        // Root's own folder refuses him, as it refuses every other account.
        EXPECT_EQ(MadeBy(closed + "/made"), -1);
        EXPECT_EQ(errno, EACCES);
        {
            // Acting for the account it acts for already changes nothing, and ends nothing.
            const MActingAs again(MAccount::ForUser(Unnamed, Unnamed));
            EXPECT_EQ(MAccount::GetActingUser(), Unnamed);
        }
        EXPECT_EQ(MAccount::GetActingUser(), Unnamed);
        {
            // Back to the process's own inside, and to the account after.
            const MActingAs process(MAccount::GetProcess());
            EXPECT_EQ(MadeBy(closed + "/root's"), 0);
        }
        EXPECT_EQ(MAccount::GetActingUser(), Unnamed);
        // A thread started meanwhile starts with the account's ids, and another thread's change is its own.
        long threadMade = -2;
        std::thread([&] { threadMade = MadeBy(open + "/thread's"); }).join();
        EXPECT_EQ(threadMade, static_cast<long>(Unnamed));
    }
    EXPECT_EQ(MAccount::GetActing(), before);
    EXPECT_EQ(MadeBy(closed + "/after"), 0);
}

TEST(MAccountTest, AnotherThreadsActingLeavesThisThreadsIds)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting for another account takes root";
    const MReached reached;
    const std::string open = reached.Folder("open");
    ::chmod(open.c_str(), 0777);
    std::thread other([] {
        const MActingAs acting(MAccount::ForUser(Nobody, Nobody));
        EXPECT_EQ(MAccount::GetActingUser(), Nobody);
    });
    other.join();
    EXPECT_EQ(MadeBy(open + "/mine"), 0);
}

TEST(MAccountTest, AnAccountsGroupsComeFromTheDatabasesAndAnUnnamedOneHasItsGroupAlone)
{
    const MAccount nobody = MAccount::ForUser(Nobody, 1);
    EXPECT_EQ(nobody.User, Nobody);
    EXPECT_NE(nobody.Group, 1u) << "the password entry's group";
    EXPECT_TRUE(nobody.IsMember(nobody.Group));
    const MAccount unnamed = MAccount::ForUser(Unnamed, 4321);
    EXPECT_EQ(unnamed.Group, 4321u);
    EXPECT_EQ(unnamed.Groups, std::vector<gid_t>{4321});
}

TEST(MAccountTest, ReadingFollowsTheBitsOfTheClassTheAccountFallsIn)
{
    MAccount account;
    account.User = 1000;
    account.Group = 100;
    account.Groups = {20, 100};
    struct Case
    {
        uid_t Owner;
        gid_t Group;
        mode_t Mode;
        bool Reads;
    };
    const Case cases[] = {
        {1000, 0, S_IFREG | 0400, true},  {1000, 100, S_IFREG | 0044, false}, {2000, 20, S_IFREG | 0040, true},
        {2000, 20, S_IFREG | 0404, false}, {2000, 30, S_IFREG | 0004, true},  {2000, 30, S_IFREG | 0440, false},
        {1000, 0, S_IFDIR | 0400, false}, {1000, 0, S_IFDIR | 0500, true},   {2000, 30, S_IFDIR | 0004, false},
        {2000, 30, S_IFDIR | 0005, true},
    };
    for (const Case& test : cases)
        EXPECT_EQ(account.MayRead(test.Owner, test.Group, test.Mode), test.Reads) << test.Owner << ":" << test.Group << " " << std::oct << test.Mode;
}

TEST(MAccountTest, AFoldersAccountIsItsOwnersForRootAndTheNearestFolderOnTheWayStandsInForAMissingOne)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the account of a folder is its owner's for a process run as root";
    const MReached reached;
    const std::string roots = reached.Folder("roots");
    const std::string his = reached.Folder("his");
    ::chown(his.c_str(), Unnamed, Unnamed);
    const auto accountOf = [](const std::string& path) { return MFileSystemRoot::GetAccountOf(MFileSystemRoot::FromNative(path.c_str())); };
    EXPECT_EQ(accountOf(roots), MAccount::GetProcess());
    EXPECT_EQ(accountOf(his).User, Unnamed);
    EXPECT_EQ(accountOf(his + "/not/yet/made").User, Unnamed);
    EXPECT_EQ(accountOf(roots + "/not/yet").User, 0u);
    EXPECT_EQ(MFileSystemRoot::GetAccountOf(MStringT<60>("relative/path")), MAccount::GetProcess());
    // Looked at with the process's own rights, whatever the thread acts for.
    reached.Folder("roots/inner");
    ::chown((roots + "/inner").c_str(), Unnamed, Unnamed);
    ::chmod(roots.c_str(), 0700);
    const MActingAs acting(MAccount::ForUser(Nobody, Nobody));
    EXPECT_EQ(accountOf(roots + "/inner").User, Unnamed);
}
} // namespace

namespace
{
/** Makes a file at its path on whichever thread runs it, and keeps its owner. */
struct MMakingTask final : MThreadPool::Task
{
    std::string Path;
    long Owner = -2;
    void ProcessTask() override { Owner = MadeBy(Path); }
};

TEST(MAccountTest, APoolsTaskRunsWithTheAccountOfTheThreadThatQueuedItWhicheverThreadStartedItsWorker)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting for another account takes root";
    const MReached reached;
    const std::string open = reached.Folder("open");
    ::chmod(open.c_str(), 0777);
    for (const bool workersStartedForHim : {false, true})
    {
        SCOPED_TRACE(workersStartedForHim ? "workers started while acting for him" : "workers started as root");
        MThreadPool pool;
        {
            std::optional<MActingAs> starting;
            if (workersStartedForHim)
                starting.emplace(MAccount::ForUser(Unnamed, Unnamed));
            pool.Start(0, 2);
        }
        std::vector<MMakingTask> tasks(8);
        std::vector<MThreadPool::Task*> list;
        for (size_t i = 0; i < tasks.size(); ++i)
        {
            tasks[i].Path = open + "/" + std::to_string(workersStartedForHim) + "-" + std::to_string(i);
            list.push_back(&tasks[i]);
        }
        {
            const MActingAs acting(MAccount::ForUser(Unnamed, Unnamed));
            pool.ProcessTasks(list, 2, 0, 4);
        }
        pool.ProcessTasks(list, 2, 4, 8);
        for (size_t i = 0; i < tasks.size(); ++i)
            EXPECT_EQ(tasks[i].Owner, i < 4 ? static_cast<long>(Unnamed) : 0L) << i;
        pool.DestroyThreads();
    }
}
} // namespace
