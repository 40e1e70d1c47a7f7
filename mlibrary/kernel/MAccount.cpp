#include "kernel/MAccount.h"

#include "kernel/MException.h"
#include "kernel/MString.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

/**
 * What the calling thread's file-system calls act for, as far as this thread has learnt or set it:
 * read from the kernel at its first use, since a thread starts with the ids of the thread that
 * started it.
 */
MAccount& ThreadAccount()
{
    thread_local std::optional<MAccount> account;
    if (!account)
    {
        // An impossible id asks for the one held, and changes nothing.
        MAccount current;
        current.User = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
        current.Group = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
        current.Groups = ThreadGroups();
        current.Groups.push_back(current.Group);
        Normalise(current.Groups);
        account = std::move(current);
    }
    return *account;
}

/** Takes the account's ids for the calling thread; false (the thread's ids as they were) when the kernel refuses them. */
bool Take(const MAccount& account)
{
    const MAccount before = ThreadAccount();
    // The groups first, while the thread may still change them; each call is the system call
    // itself, which changes the calling thread alone.
    if (::syscall(SYS_setgroups, account.Groups.size(), account.Groups.data()) != 0)
        return false;
    ::setfsgid(account.Group);
    ::setfsuid(account.User);
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == account.User && static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == account.Group)
    {
        ThreadAccount() = account;
        return true;
    }
    ::setfsuid(before.User);
    ::setfsgid(before.Group);
    ::syscall(SYS_setgroups, before.Groups.size(), before.Groups.data());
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
    MAccount account;
    account.User = ::geteuid();
    account.Group = ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0)
    {
        account.Groups.resize(static_cast<size_t>(count));
        account.Groups.resize(static_cast<size_t>(std::max(0, ::getgroups(count, account.Groups.data()))));
    }
    account.Groups.push_back(account.Group);
    Normalise(account.Groups);
    return account;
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
    return ThreadAccount();
}

uid_t MAccount::GetActingUser() noexcept
{
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
}

MActingAs::MActingAs(const MAccount& account)
{
    if (ThreadAccount() == account)
        return;
    Previous = ThreadAccount();
    if (!Take(account))
        throw MException::General(MStringT<60>::Format("The program cannot act for the account of user {0} (group {1}).")
                                      .arg(static_cast<int64_t>(account.User))
                                      .arg(static_cast<int64_t>(account.Group)));
    Changed = true;
}

MActingAs::~MActingAs()
{
    if (!Changed)
        return;
    // What the work left in errno is what its caller reads.
    const int error = errno;
    Take(Previous);
    errno = error;
}
