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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

/** Makes a file at its path on whichever thread runs it, and keeps its owner. */
struct MMakingTask final : MThreadPool::Task
{
    std::string Path;
    long Owner = -2;
    void ProcessTask() override { Owner = MadeBy(Path); }
};

TEST(MAccountTest, WhatAThreadMakesWhileItActsForAnAccountIsThatAccountsAndItsIdsComeBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting for another account takes root";
    if (const std::string closed = MOtherAccount::ScratchUnreachable(); !closed.empty())
        GTEST_SKIP() << closed;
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

/** The calling thread's supplementary groups as the kernel holds them (the system call: this thread's own, unlike the C library's). */
std::vector<gid_t> KernelGroups()
{
    std::vector<gid_t> groups(256);
    const long count = ::syscall(SYS_getgroups, groups.size(), groups.data());
    groups.resize(count < 0 ? 0 : static_cast<size_t>(count));
    return groups;
}

/** The calling thread's file-system user and group and its supplementary groups, as text. */
std::string KernelIds()
{
    std::string text = std::to_string(::setfsuid(static_cast<uid_t>(-1))) + ":" + std::to_string(::setfsgid(static_cast<gid_t>(-1))) + " [";
    for (const gid_t group : KernelGroups())
        text += " " + std::to_string(group);
    return text + " ]";
}

/** The ids as KernelIds writes them. */
std::string IdsText(uid_t user, gid_t group, std::vector<gid_t> groups)
{
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::string text = std::to_string(user) + ":" + std::to_string(group) + " [";
    for (const gid_t member : groups)
        text += " " + std::to_string(member);
    return text + " ]";
}

/** The account's ids as KernelIds writes them. */
std::string IdsText(const MAccount& account)
{
    return IdsText(account.User, account.Group, account.Groups);
}

/** The exit code of a child process that found `faults` (1 with any, each then on standard error, 0 without). */
int Verdict(const std::string& faults)
{
    if (faults.empty())
        return 0;
    std::fputs(faults.c_str(), stderr);
    return 1;
}

/** Adds "what: found, not wanted" to `faults` when they differ. */
void Expect(std::string& faults, const std::string& what, const std::string& found, const std::string& wanted)
{
    if (found != wanted)
        faults += what + ": " + found + ", not " + wanted + "\n";
}

// For a process that is root with no supplementary group, with group 0 (as sudo and a login
// shell give), or with other groups too: a scope gives back the thread's ids exactly, the
// process's own account is the one it started with whatever the asking thread acts for, and
// acting for it again takes the process's very groups, not the other account's, nor a group 0
// the process lacks; a thread started meanwhile does the same.
TEST(MAccountTest, AScopeGivesBackTheThreadsIdsExactlyAndTheProcesssOwnAreTheOnesItStartedWith)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting for another account takes root";
    MAccount his;
    his.User = 4300;
    his.Group = 4300;
    his.Groups = {1001, 4300};
    const std::vector<std::vector<gid_t>> startingGroups = {{}, {0}, {0, 1001}, {27, 4301}, {0, 27, 100, 4301}};
    for (const std::vector<gid_t>& groups : startingGroups)
    {
        const std::string process = IdsText(0, 0, groups);
        SCOPED_TRACE("the process starts as " + process);
        const auto scopes = [&](std::string& faults) {
            // The C library's call: every thread of the process, as a program starts with them.
            if (::setgroups(groups.size(), groups.data()) != 0)
            {
                faults += "the groups could not be set\n";
                return;
            }
            Expect(faults, "before", KernelIds(), process);
            std::vector<gid_t> withPrimary = groups;
            withPrimary.push_back(0);
            Expect(faults, "the process's account", IdsText(MAccount::GetProcess()), IdsText(0, 0, withPrimary));
            {
                const MActingAs acting(his);
                Expect(faults, "acting for him", KernelIds(), IdsText(4300, 4300, {1001, 4300}));
                Expect(faults, "the process's account while acting for him", IdsText(MAccount::GetProcess()), IdsText(0, 0, withPrimary));
                {
                    const MActingAs again(MAccount::GetProcess());
                    Expect(faults, "acting for the process again", KernelIds(), process);
                }
                Expect(faults, "back to him", KernelIds(), IdsText(4300, 4300, {1001, 4300}));
                std::string threadIds;
                std::thread([&] {
                    const MActingAs root(MAccount::GetProcess());
                    threadIds = KernelIds();
                }).join();
                Expect(faults, "a thread started for him acting for the process", threadIds, process);
            }
            Expect(faults, "after", KernelIds(), process);
            Expect(faults, "the acting account after", IdsText(MAccount::GetActing()), IdsText(0, 0, withPrimary));
        };
        // Root again in a child of its own, which then takes the groups of the case.
        EXPECT_EQ(MOtherAccount::InChildAs(0, [&] {
                      std::string faults;
                      scopes(faults);
                      return Verdict(faults);
                  }),
                  0)
            << "99: not become root without groups, 1: see above";
    }
}

// A child process that becomes another account, as the tests' children and a package's program
// do, acts for that account: what the parent's thread had learnt of its ids before the fork
// holds for the parent alone.
TEST(MAccountTest, AChildThatBecomesAnotherAccountActsForItWhateverItsParentHadLearnt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "becoming another account takes root";
    if (const std::string closed = MOtherAccount::ScratchUnreachable(); !closed.empty())
        GTEST_SKIP() << closed;
    const MReached reached;
    const std::string open = reached.Folder("open");
    ::chmod(open.c_str(), 0777);
    // This thread and the process have been asked for, inside a scope and out of it.
    {
        const MActingAs acting(MAccount::ForUser(Unnamed, Unnamed));
        static_cast<void>(MAccount::GetProcess());
    }
    static_cast<void>(MAccount::GetActing());
    const std::string nobody = IdsText(Nobody, Nobody, {Nobody});
    const int status = MOtherAccount::InChildAs(Nobody, [&] {
        std::string faults;
        Expect(faults, "acting", IdsText(MAccount::GetActing()), nobody);
        Expect(faults, "the process", IdsText(MAccount::GetProcess()), nobody);
        // A pool's task takes the queuer's account on its worker.
        MThreadPool pool;
        pool.Start(0, 2);
        MMakingTask task;
        task.Path = open + "/made by the pool";
        std::vector<MThreadPool::Task*> list = {&task};
        pool.ProcessTasks(list, 2, 0, 1);
        pool.DestroyThreads();
        if (task.Owner != static_cast<long>(Nobody))
            faults += "the pool's task made its file as " + std::to_string(task.Owner) + ": " + task.ErrorText.GetSTDString() + "\n";
        {
            const MActingAs own(MAccount::GetProcess());
            Expect(faults, "acting for the process", KernelIds(), IdsText(Nobody, Nobody, {}));
        }
        return Verdict(faults);
    });
    EXPECT_EQ(status, 0) << "99: not become nobody, 1: see above";
}

TEST(MAccountTest, AnotherThreadsActingLeavesThisThreadsIds)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting for another account takes root";
    if (const std::string closed = MOtherAccount::ScratchUnreachable(); !closed.empty())
        GTEST_SKIP() << closed;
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
    if (const std::string closed = MOtherAccount::ScratchUnreachable(); !closed.empty())
        GTEST_SKIP() << closed;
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

TEST(MAccountTest, APoolsTaskRunsWithTheAccountOfTheThreadThatQueuedItWhicheverThreadStartedItsWorker)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting for another account takes root";
    if (const std::string closed = MOtherAccount::ScratchUnreachable(); !closed.empty())
        GTEST_SKIP() << closed;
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
