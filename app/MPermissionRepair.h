#pragma once

// The permission repair itself: gives the plugin-format folders, the company's data folders and
// the plugins' bundles their owner, group and modes. It runs inside the process that needs it
// (one that is root already) or inside the one privileged process that a user's process starts
// for it, and starts no program. Every entry is opened from the folder opened before it without
// following a link, and every change is made through the opened entry, so no link, also none
// swapped in while the repair runs, leads it out of the folders it treats.

#include "kernel/MAccount.h"

#include <string>
#include <sys/types.h>
#include <vector>

/** What a change of the disk may have touched: the entries of one folder, or a folder with everything below it. */
enum class MChangeExtent
{
    Folder,
    Tree,
};

namespace MPermissionRepair
{
/** Who receives the folders and trees of a plan. */
enum class MOwner
{
    Root,
    User,
};

/** The group a repair gives the plugin folders: the machine's administrators. */
inline constexpr const char* RepairGroup = "sudo";

/** A folder (an absolute native path) in which a run created, wrote or removed something. */
struct MChange
{
    std::string Folder;
    MChangeExtent Extent = MChangeExtent::Folder;
};

/**
 * What one repair treats. Paths are absolute native paths without empty, "." or ".." components.
 * `Base` is opened from "/" without following a link, and a base other than "/" only when every
 * folder of its way, "/" and the base included, belongs to root and neither its group nor others
 * may write it (a folder above the base that others may write passes only with the sticky bit, as
 * "/tmp" has, and a next folder of root's). The user's home is opened as it is. Every component
 * below them is opened without following a link, and a link found there is left alone (never
 * followed, never changed).
 *
 * No change gives anybody read access (for a folder: listing or entering) that he does not have,
 * whoever the repair gives the entries to and whoever owns them (root, the user, another account):
 * in the top folders and the trees, their tops included, an entry that would change keeps its
 * owner, group and mode (a folder with everything below it) unless every account may read (and, a
 * folder, enter) it already and it carries no access control list (GetWhyLeft). The user's own
 * private folder stays private too: a repair that opened it would open what he keeps there for
 * himself, and what another account's run left there. A user who may rename entries into a tree
 * (the bundles are his after a repair for him) may move there what he cannot read, root's files
 * left in his home included, and no repair, for him or for root, opens it or hands it over. Every
 * pass stays on the mount of the base (the user's folder on that of his home): a mount point on
 * the way to a top, at a top or below one, a folder or file mounted from elsewhere on the same
 * file system included, is left as it is with what it holds. What is left so is named in
 * MOutcome::Kept.
 */
struct MPlan
{
    MOwner Owner = MOwner::Root;
    /** The group of the folders and trees, by name; an unknown name leaves owners as they are. */
    std::string Group;
    /** The folder the top folders, trees and `MadeByUser` lie below: "/" or the mapped root. */
    std::string Base = "/";
    /** Folders that get the owner, the group and mode 775 themselves (only real folders). */
    std::vector<std::string> TopFolders;
    /**
     * Trees whose folders and files of a single link get the owner and the group, then the modes
     * u=rwX,go=rX (set by the user when the owner is the user).
     */
    std::vector<std::string> Trees;
    /** A tree the user makes first, with its missing parents (Owner User only); empty: none. */
    std::string MadeByUser;
    /**
     * A folder below the user's home (made by the user with its missing parents) whose folders and
     * files of a single link get the modes u=rwX,go=rX from the user; owners stay. Empty: none.
     */
    std::string UserData;
    /**
     * True: every tree whole. False: only the top folders and trees that `Changes` concern (a
     * change of the folder holding one, of itself, below it, or a whole tree changed above it),
     * and of such a tree its top and what `Changes` name in it.
     */
    bool Whole = true;
    std::vector<MChange> Changes;
};

/**
 * The plan as the privileged process reads it: UTF-8 lines "key value", the first
 * "kestowe-permissions 1". `Whole` and `Changes` are not part of it: that process repairs whole
 * trees.
 */
std::string Write(const MPlan& plan);

/**
 * The plan of a text that Write gives; throws MException naming the line for anything else (an
 * unknown key, a second owner, a path that is relative, holds "." or "..", or lies outside
 * `Base`). The result repairs whole trees.
 */
MPlan Parse(const std::string& text);

/** The user a repair is made for. */
struct MUser
{
    /** His user, group and groups: what the user's own steps of the repair act for (MActingAs). */
    MAccount Account{0, 0, {0}};
    std::string Name = "root";
    /** Absolute, or empty when unknown (then neither `UserData` nor the log is written). */
    std::string Home;
    /** The account that controls `Home`: what the steps in the home (the log, `UserData`) act for. */
    MAccount HomeAccount{0, 0, {0}};
};

/**
 * The user who asked: the account that PKEXEC_UID, else SUDO_UID, names by number; else the
 * account that HOME (or "/root") belongs to (MFileSystemRoot::GetAccountOf). The home is the
 * run's own "~", HOME, with the account that controls it; under pkexec, which gives the program
 * root's environment, the home of the account that asked in the password database, as his.
 */
MUser FindRequestingUser();

/** What a repair did. */
struct MOutcome
{
    /**
     * False when the base folder could not be opened or is none the repair acts in (see MPlan):
     * nothing was changed, and the one failure names the base and the reason.
     */
    bool Started = false;
    /** Entries whose owner or mode changed. */
    int Changed = 0;
    /** What could not be repaired, with the system's reason (at most the first 20). */
    std::vector<std::string> Failures;
    /** How many failed in all. */
    int FailureCount = 0;
    /** What was left as it is on purpose (see MPlan), with why (at most the first 20). */
    std::vector<std::string> Kept;
    /** How many were left so in all. */
    int KeptCount = 0;
    /**
     * Why the repair's own log in the user's home could not be written, when it could not (a link
     * or a pipe at its name, a link on its way, a full disk): 'The repair's log "<path>" cannot be
     * written (<reason>).'; empty when it was written or there is no home to write it in. The
     * repair goes on without it.
     */
    std::string LogFailure;
};

/**
 * Carries the plan out for `user`: opens the base (see MPlan; a base refused ends the repair
 * before any change), rewrites "Library/Logs/stowbay_sh_log.txt" in the user's home (as the user)
 * with its opening lines, then treats the top folders, the trees and the user's folder, and ends
 * the log with a line "Left as it is: " for each entry of MOutcome::Kept. What the repair does in
 * the base's folders acts for the process's own account, what the user does for his (MActingAs),
 * so the system checks it as his. An entry that cannot be changed is listed and the repair goes
 * on. Never throws.
 */
MOutcome Run(const MPlan& plan, const MUser& user);

/**
 * Gives the tree at the open folder `top` (`path` names it in the outcome) `owner` and `group`
 * as a repair's walk gives a tree its owner (the same entries, the same rules: see MPlan); the
 * modes stay. For a tree the calling process has just made. Never throws.
 */
MOutcome ChangeOwner(int top, const std::string& path, uid_t owner, gid_t group);

/** What one pass of a repair gives the entries it treats. */
struct MTreatment
{
    /** Whether it gives them `User` and `Group`; else their owners stay. */
    bool Own = true;
    uid_t User = 0;
    gid_t Group = 0;
    /** The mode of a top folder (GetTopMode) rather than a tree's (GetTreeMode). */
    bool Top = false;
};

/**
 * The one rule for what a repair changes, which every pass of Run follows and the writability check
 * asks too, so that nothing a repair leaves is a reason to ask for one. Why a pass that gives
 * entries what `treatment` says leaves `entry` (a descriptor held without following a link) as it
 * is, with what it holds; null when it treats it (changing whatever differs, entering a folder).
 * Left as it is: an entry on another mount than `base` (a descriptor of the folder the repair
 * works from: its base, or the home for the user's folder); what is neither a folder nor a file of
 * one name; and an entry whose owner, group or mode would change unless every account may read it
 * (a folder: list and enter) already and it carries no access control list, whoever owns it: the
 * change may give nobody reading he did not have. Also "it cannot be examined" when the system
 * does not tell.
 */
const char* GetWhyLeft(int entry, int base, const MTreatment& treatment);

/** The mode the repair gives a folder (`folder`) or file of mode `mode` in a tree: u=rwX,go=rX. */
mode_t GetTreeMode(mode_t mode, bool folder);

/** The mode the repair gives a top folder of mode `mode`: 775. */
mode_t GetTopMode(mode_t mode);
} // namespace MPermissionRepair
