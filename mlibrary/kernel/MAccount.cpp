#include "kernel/MAccount.h"

#include "kernel/MException.h"
#include "kernel/MString.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <grp.h>
#include <mutex>
#include <pthread.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace
{
void Normalise(std::vector<gid_t>& groups)
{
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
}

/** The calling thread's supplementary groups as the kernel holds them for it (the system call: this thread's own). */
std::vector<gid_t> ThreadGroups()
{
    for (;;)
    {
        const long count = ::syscall(SYS_getgroups, 0, nullptr);
        if (count < 0)
            return {};
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const long got = ::syscall(SYS_getgroups, groups.size(), groups.data());
        if (got >= 0)
        {
            groups.resize(static_cast<size_t>(got));
            return groups;
        }
        if (errno != EINVAL)
            return {};
    }
}

/** A thread's ids as the kernel holds them: its file-system user and group, its supplementary groups in the kernel's order. */
struct MIds
{
    uid_t User = 0;
    gid_t Group = 0;
    std::vector<gid_t> Supplementary;
};

/** The calling thread's ids, read from the kernel (an impossible id asks for the one held, and changes nothing). */
MIds ReadThreadIds()
{
    MIds ids;
    ids.User = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
    ids.Group = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
    ids.Supplementary = ThreadGroups();
    return ids;
}

/** The account the ids stand for: the supplementary groups with the primary one, sorted. */
MAccount AccountOf(const MIds& ids)
{
    MAccount account;
    account.User = ids.User;
    account.Group = ids.Group;
    account.Groups = ids.Supplementary;
    account.Groups.push_back(ids.Group);
    Normalise(account.Groups);
    return account;
}

/**
 * Counts the forks of the process, as its child sees them: what this file remembers of ids was
 * read before the fork, and the child may change them (set*id) before it acts.
 */
std::atomic<unsigned> ForkCount{0};

void OnForkChild()
{
    ForkCount.fetch_add(1, std::memory_order_relaxed);
}

/** Registers OnForkChild once, before anything of the ids is remembered. */
void WatchForks()
{
    static const bool watching = ::pthread_atfork(nullptr, nullptr, OnForkChild) == 0;
    static_cast<void>(watching);
}

/** How many scopes of the calling thread have changed its ids and not ended yet. */
thread_local int ScopesActing = 0;

/** Ids as this file last read or set them, with the account they stand for: true until the process forks. */
struct MKnownIds
{
    bool Known = false;
    unsigned Forks = 0;
    MIds Ids;
    MAccount Account;

    bool IsCurrent() const noexcept { return Known && Forks == ForkCount.load(std::memory_order_relaxed); }

    void Set(MIds ids)
    {
        Ids = std::move(ids);
        Account = AccountOf(Ids);
        Known = true;
        Forks = ForkCount.load(std::memory_order_relaxed);
    }
};

/**
 * The process's own ids as it started (or as it made them itself, set*id, in a child after a
 * fork), read when first asked and after each fork: from the first thread that asks before any
 * scope has changed a thread's. Any thread.
 */
std::pair<MIds, MAccount> GetProcessIds()
{
    WatchForks();
    static std::mutex lock;
    static MKnownIds process;
    const std::lock_guard<std::mutex> locked(lock);
    if (!process.IsCurrent())
    {
        // The process's effective ids are shared by its threads and never changed by a scope; the
        // supplementary groups are each thread's own, so they are taken from a thread that acts
        // for nobody else. A child forked by a thread in a scope keeps what the parent had read,
        // with the ids it may have made its own since.
        MIds ids;
        ids.User = ::geteuid();
        ids.Group = ::getegid();
        ids.Supplementary = !process.Known || ScopesActing == 0 ? ThreadGroups() : process.Ids.Supplementary;
        process.Set(std::move(ids));
    }
    return {process.Ids, process.Account};
}

/**
 * What the calling thread's file-system calls act for, as far as this thread has learnt or set it:
 * read from the kernel at its first use (a thread starts with the ids of the thread that started
 * it) and again after a fork.
 */
MKnownIds& ThreadIds()
{
    thread_local MKnownIds thread;
    if (!thread.IsCurrent())
    {
        // The process's own first, while this thread's ids may still be them.
        GetProcessIds();
        thread.Set(ReadThreadIds());
    }
    return thread;
}

/** Takes the ids for the calling thread exactly; false (the thread's ids as they were) when the kernel refuses them. */
bool Take(const MIds& ids)
{
    MKnownIds& thread = ThreadIds();
    const MIds before = thread.Ids;
    // The groups first, while the thread may still change them; each call is the system call
    // itself, which changes the calling thread alone.
    if (::syscall(SYS_setgroups, ids.Supplementary.size(), ids.Supplementary.data()) != 0)
        return false;
    ::setfsgid(ids.Group);
    ::setfsuid(ids.User);
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == ids.User && static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == ids.Group)
    {
        thread.Set(ids);
        return true;
    }
    ::setfsuid(before.User);
    ::setfsgid(before.Group);
    ::syscall(SYS_setgroups, before.Supplementary.size(), before.Supplementary.data());
    return false;
}
} // namespace

bool MAccount::IsMember(gid_t group) const noexcept
{
    return group == Group || std::binary_search(Groups.begin(), Groups.end(), group);
}

bool MAccount::MayRead(uid_t owner, gid_t group, mode_t mode) const noexcept
{
    const mode_t wanted = S_ISDIR(mode) ? 05 : 04;
    const int shift = owner == User ? 6 : IsMember(group) ? 3 : 0;
    return ((mode >> shift) & wanted) == wanted;
}

MAccount MAccount::GetProcess()
{
    return GetProcessIds().second;
}

MAccount MAccount::ForUser(uid_t user, gid_t group)
{
    MAccount account;
    account.User = user;
    account.Group = group;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    {
        account.Group = found->pw_gid;
        int count = 64;
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            account.Groups.assign(static_cast<size_t>(count), 0);
            const int wanted = count;
            if (::getgrouplist(found->pw_name, found->pw_gid, account.Groups.data(), &count) >= 0)
            {
                account.Groups.resize(static_cast<size_t>(count));
                break;
            }
            // The answer is the number of groups there are when they did not fit.
            count = std::max(count, wanted * 2);
            account.Groups.clear();
        }
    }
    account.Groups.push_back(account.Group);
    Normalise(account.Groups);
    return account;
}

MAccount MAccount::GetActing()
{
    return ThreadIds().Account;
}

uid_t MAccount::GetActingUser() noexcept
{
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
}

MActingAs::MActingAs(const MAccount& account)
{
    const MKnownIds& thread = ThreadIds();
    if (thread.Account == account)
        return;
    // The process's own account is taken back with the very groups the process has, none where
    // it has none; another account's are its groups as the databases give them.
    const auto [processIds, process] = GetProcessIds();
    MIds ids;
    if (account == process)
        ids = processIds;
    else
        ids = {account.User, account.Group, account.Groups};
    const MIds previous = thread.Ids;
    if (!Take(ids))
        throw MException::General(MStringT<60>::Format("The program cannot act for the account of user {0} (group {1}).")
                                      .arg(static_cast<int64_t>(account.User))
                                      .arg(static_cast<int64_t>(account.Group)));
    PreviousUser = previous.User;
    PreviousGroup = previous.Group;
    PreviousGroups = previous.Supplementary;
    Changed = true;
    ++ScopesActing;
}

MActingAs::~MActingAs()
{
    if (!Changed)
        return;
    // What the work left in errno is what its caller reads.
    const int error = errno;
    Take({PreviousUser, PreviousGroup, std::move(PreviousGroups)});
    --ScopesActing;
    errno = error;
}
