#pragma once

// The account whose rights a thread's file-system calls carry. A process run as root that works
// below a home folder another account owns does that work with that account's rights, as a file
// server acts for its client: while it works there, the thread's file-system user and group and
// its supplementary groups are that account's (MActingAs), so the kernel refuses what the account
// may not do, a link is followed with its rights alone, and whatever is made there is its own.

#include <sys/types.h>
#include <vector>

/** An account's ids as the kernel weighs them for file-system calls. Copyable. */
struct MAccount
{
    /** The user id. */
    uid_t User = 0;
    /** The primary group id. */
    gid_t Group = 0;
    /** The supplementary groups (the primary one among them), sorted, without repeats. */
    std::vector<gid_t> Groups;

    bool operator==(const MAccount& other) const = default;

    /** Whether `group` is the account's primary group or one of its supplementary ones. */
    bool IsMember(gid_t group) const noexcept;

    /**
     * Whether the account may read an entry of `owner`, `group` and `mode` by its permission bits
     * (a folder: read and search), as the kernel weighs them for an account that is not root:
     * the owner's bits for its owner, the group's for a member, the others' for the rest. An
     * access control list is not looked at.
     */
    bool MayRead(uid_t owner, gid_t group, mode_t mode) const noexcept;

    /**
     * The process's own: its effective user and group and its supplementary groups as it started
     * (or as it set them itself after a fork), whichever thread asks and whatever it acts for.
     */
    static MAccount GetProcess();

    /**
     * The account of the user id `user`: its primary group and supplementary groups from the
     * password and group databases; without an entry there, `group` alone.
     */
    static MAccount ForUser(uid_t user, gid_t group);

    /**
     * The account the calling thread's file-system calls act for now (the process's own unless an
     * MActingAs of this thread says otherwise, or the thread was started by one that acted for
     * another account). A child process reads its ids afresh at its first use after the fork, so
     * one that changes them itself (set*id) acts for what it made.
     */
    static MAccount GetActing();

    /** GetActing's user: the owner a link must have for the calling thread to follow it. */
    static uid_t GetActingUser() noexcept;
};

/**
 * While it lives, the calling thread's file-system calls act for `account`: its user, group and
 * supplementary groups (the system calls themselves, which change this thread alone; the C
 * library's setgroups would change every thread of the process); for the process's own account,
 * the very groups the process has. The ids the thread had before, its supplementary groups as
 * the kernel held them, come back exactly when it ends. Nothing changes when the thread acts for
 * `account` already, so nesting costs nothing. A process that may not take the ids (not run as root, and `account` is not its
 * own) throws MException naming the account. Threads the thread starts meanwhile start with the
 * account's ids. Not copyable; the thread that made it ends it.
 */
class MActingAs
{
public:
    explicit MActingAs(const MAccount& account);
    ~MActingAs();
    MActingAs(const MActingAs&) = delete;
    MActingAs& operator=(const MActingAs&) = delete;

private:
    uid_t PreviousUser = 0;
    gid_t PreviousGroup = 0;
    std::vector<gid_t> PreviousGroups;
    bool Changed = false;
};
