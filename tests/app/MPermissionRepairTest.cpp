// The permission repair over generated entries: of every owner, group, mode, access control list
// and kind, at the top folders' paths, at trees' tops and inside a bundle, for the user's repair,
// root's and a root process's own; and in a mount namespace of its own with folders and files
// mounted from elsewhere and a file system mounted at a bundle's place, inside a bundle and at
// plugin-format folders. Who may read what is worked out for every account from owner, group,
// mode and access list, before and after.

#include "app/MPermissionRepair.h"
#include "app/MStowbayPermissions.h"

#include "AppTestSupport.h"

#include "../common/MOtherAccount.h"
#include "../common/MScopedEnvironment.h"
#include "../common/MScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
using MPermissionRepair::MOutcome;
using MPermissionRepair::MPlan;

/** The user a repair is made for (an administrator), his own group, and a group he is not in. */
constexpr uid_t RepairUser = 4242;
constexpr gid_t RepairUserGroup = 4242;
constexpr gid_t ForeignGroup = 4343;
/** Another account. */
constexpr uid_t OtherAccount = 65534;
/** The user and the group that access control lists name. */
constexpr uid_t ListedUser = 4505;
constexpr gid_t ListedGroup = 4506;

gid_t Administrators()
{
    const group* entry = ::getgrnam(MPermissionRepair::RepairGroup);
    return entry ? entry->gr_gid : 0;
}

//==================================================================================================
// Who may read what

/**
 * Accounts other than root (which may read everything): the user, another account, a member of
 * each group an entry may have or a repair gives, one of a listed group, a stranger.
 */
std::vector<MAccount> Accounts()
{
    const gid_t admins = Administrators();
    return {{RepairUser, RepairUserGroup, {std::min(admins, RepairUserGroup), std::max(admins, RepairUserGroup)}},
            {OtherAccount, OtherAccount, {OtherAccount}},
            {4501, 0, {0}},
            {4502, ForeignGroup, {ForeignGroup}},
            {4503, admins, {admins}},
            {4504, 4504, {4504}},
            {ListedUser, ListedUser, {ListedUser}},
            {4507, ListedGroup, {ListedGroup}}};
}

/** Kind, owner, group, mode and access control lists (the system's bytes) of an entry. */
struct MState
{
    /** 'd' folder, 'f' file, 'h' file of two names, 'l' link, 'p' pipe, 'c' device, 's' socket; 0 missing. */
    char Kind = 0;
    uid_t User = 0;
    gid_t Group = 0;
    mode_t Mode = 0;
    std::string Access;
    std::string Default;

    bool operator==(const MState&) const = default;
};

std::string ReadList(const std::string& path, const char* name)
{
    char bytes[512];
    const ssize_t length = ::lgetxattr(path.c_str(), name, bytes, sizeof bytes);
    return length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

MState StateOf(const std::string& path)
{
    struct stat info{};
    MState state;
    if (::lstat(path.c_str(), &info) != 0)
        return state;
    state.Kind = S_ISDIR(info.st_mode)    ? 'd'
                 : S_ISREG(info.st_mode)  ? (info.st_nlink > 1 ? 'h' : 'f')
                 : S_ISLNK(info.st_mode)  ? 'l'
                 : S_ISFIFO(info.st_mode) ? 'p'
                 : S_ISCHR(info.st_mode)  ? 'c'
                                          : 's';
    state.User = info.st_uid;
    state.Group = info.st_gid;
    state.Mode = info.st_mode & 07777;
    if (state.Kind != 'l')
    {
        state.Access = ReadList(path, "system.posix_acl_access");
        state.Default = ReadList(path, "system.posix_acl_default");
    }
    return state;
}

/** The tags of an access control list's entries, as the system stores them. */
enum : uint16_t
{
    ListOwner = 0x01,
    ListUser = 0x02,
    ListOwningGroup = 0x04,
    ListGroup = 0x08,
    ListMask = 0x10,
    ListOthers = 0x20,
};

struct MListEntry
{
    uint16_t Tag;
    uint16_t Permissions;
    uint32_t Id;
};

std::vector<MListEntry> ParseList(const std::string& bytes)
{
    std::vector<MListEntry> entries;
    for (size_t at = 4; at + 8 <= bytes.size(); at += 8)
    {
        MListEntry entry{};
        std::memcpy(&entry.Tag, bytes.data() + at, 2);
        std::memcpy(&entry.Permissions, bytes.data() + at + 2, 2);
        std::memcpy(&entry.Id, bytes.data() + at + 4, 4);
        entries.push_back(entry);
    }
    return entries;
}

std::string WriteList(const std::vector<MListEntry>& entries)
{
    std::string bytes(4 + 8 * entries.size(), '\0');
    const uint32_t version = 2;
    std::memcpy(bytes.data(), &version, 4);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        std::memcpy(bytes.data() + 4 + 8 * i, &entries[i].Tag, 2);
        std::memcpy(bytes.data() + 6 + 8 * i, &entries[i].Permissions, 2);
        std::memcpy(bytes.data() + 8 + 8 * i, &entries[i].Id, 4);
    }
    return bytes;
}

/** The permission bits (4 read, 2 write, 1 execute or enter) the system grants the account on the entry. */
int Granted(const MState& state, const MAccount& account)
{
    const auto member = [&](gid_t group) { return std::find(account.Groups.begin(), account.Groups.end(), group) != account.Groups.end(); };
    if (account.User == state.User)
        return (state.Mode >> 6) & 7;
    if (state.Access.empty())
        return member(state.Group) ? (state.Mode >> 3) & 7 : state.Mode & 7;
    const std::vector<MListEntry> entries = ParseList(state.Access);
    int mask = 7;
    for (const MListEntry& entry : entries)
        if (entry.Tag == ListMask)
            mask = entry.Permissions;
    for (const MListEntry& entry : entries)
        if (entry.Tag == ListUser && entry.Id == account.User)
            return entry.Permissions & mask;
    bool matched = false;
    int granted = 0;
    for (const MListEntry& entry : entries)
        if ((entry.Tag == ListOwningGroup && member(state.Group)) || (entry.Tag == ListGroup && member(entry.Id)))
        {
            matched = true;
            granted |= entry.Permissions & mask;
        }
    if (matched)
        return granted;
    for (const MListEntry& entry : entries)
        if (entry.Tag == ListOthers)
            return entry.Permissions;
    return 0;
}

/** What reading means: a file's reading, a folder's listing and entering. */
int ReadingOf(const MState& state)
{
    return state.Kind == 'd' ? 5 : state.Kind == 'l' ? 0 : 4;
}

//==================================================================================================
// The generated entries

/** An entry the generator makes, and how the repair meets it. */
struct MEntry
{
    std::string Path;
    MState Made;
    /** Which access control list it gets: 0 none, 1 one naming a user, 2 one naming a group, 3 (a folder) one its new entries receive. */
    int List = 0;
    /** The top folder's mode (775) rather than a tree's. */
    bool Top = false;
    /** The folder that holds it, when the repair meets it only by entering that folder. */
    std::string Parent;
    /** Whether the plan names it (as a top folder or a tree). */
    bool Named = false;
};

/**
 * Makes the entry: a folder holding a file "inside" that everybody may read (which a repair that
 * entered the folder would change), a file, a file whose second name lies in `outside`, a link to
 * a file there, a pipe, a device or a socket; then its owner, group and mode, then its list.
 */
void Make(const MEntry& entry, const std::string& outside)
{
    const std::string& path = entry.Path;
    switch (entry.Made.Kind)
    {
        case 'd':
            fs::create_directory(path);
            MScratchFolder::Write(path + "/inside", "x");
            ::chmod((path + "/inside").c_str(), 0644);
            break;
        case 'f': MScratchFolder::Write(path, "x"); break;
        case 'h':
        {
            const std::string second = outside + "/" + fs::path(path).filename().string();
            MScratchFolder::Write(second, "x");
            fs::create_hard_link(second, path);
            break;
        }
        case 'l': fs::create_symlink(outside + "/secret", path); break;
        case 'p': ::mkfifo(path.c_str(), 0600); break;
        case 'c': ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)); break;
        case 's': ::mknod(path.c_str(), S_IFSOCK | 0600, 0); break;
        default: break;
    }
    if (entry.Made.Kind == 'l')
        return;
    ::lchown(path.c_str(), entry.Made.User, entry.Made.Group);
    ::chmod(path.c_str(), entry.Made.Mode);
    const mode_t mode = entry.Made.Mode;
    const uint32_t none = 0xFFFFFFFF;
    const uint16_t owner = (mode >> 6) & 7, group = (mode >> 3) & 7, others = mode & 7;
    if (entry.List == 1 || entry.List == 2)
    {
        std::vector<MListEntry> list = {{ListOwner, owner, none}};
        if (entry.List == 1)
            list.push_back({ListUser, 5, ListedUser});
        list.push_back({ListOwningGroup, group, none});
        if (entry.List == 2)
            list.push_back({ListGroup, 4, ListedGroup});
        // The mask is the mode's group class: the list leaves the mode as it is.
        list.push_back({ListMask, group, none});
        list.push_back({ListOthers, others, none});
        ::setxattr(path.c_str(), "system.posix_acl_access", WriteList(list).data(), 4 + 8 * list.size(), 0);
    }
    else if (entry.List == 3 && entry.Made.Kind == 'd')
    {
        const std::vector<MListEntry> list = {{ListOwner, 7, none}, {ListOwningGroup, 5, none}, {ListGroup, 5, ListedGroup}, {ListMask, 5, none}, {ListOthers, 5, none}};
        ::setxattr(path.c_str(), "system.posix_acl_default", WriteList(list).data(), 4 + 8 * list.size(), 0);
    }
}

/** The generator's choices, from a fixed seed. */
class MGenerator
{
public:
    explicit MGenerator(unsigned seed) : Random(seed) {}

    /**
     * Entries of kind `kind` in `folder` for each of `modes`, each of an owner (root, the user,
     * another account), a group (root's, a group the user is not in, the user's) and a list
     * chosen at random; `named`: a plan names each of them, else they lie in `folder`, which the
     * repair enters.
     */
    std::vector<MEntry> Generate(const std::string& folder, char kind, const std::vector<mode_t>& modes, bool top, bool named)
    {
        static const uid_t owners[] = {0, RepairUser, OtherAccount};
        static const gid_t groups[] = {0, ForeignGroup, RepairUserGroup};
        std::vector<MEntry> entries;
        for (const mode_t mode : modes)
        {
            MEntry entry;
            entry.Made = {kind, owners[Random() % 3], groups[Random() % 3], mode, {}, {}};
            entry.List = kind == 'd' || kind == 'f' ? static_cast<int>(Random() % (kind == 'd' ? 4 : 3)) : 0;
            char name[64];
            std::snprintf(name, sizeof name, "%c%04o-%u-%u-%d-%d", kind, static_cast<unsigned>(mode), entry.Made.User, entry.Made.Group, entry.List,
                          Count++);
            entry.Path = folder + "/" + name;
            entry.Top = top;
            entry.Parent = named ? std::string() : folder;
            entry.Named = named;
            entries.push_back(entry);
        }
        return entries;
    }

    /** All 4096 modes. */
    static std::vector<mode_t> AllModes()
    {
        std::vector<mode_t> modes;
        for (mode_t mode = 0; mode < 010000; ++mode)
            modes.push_back(mode);
        return modes;
    }

    /** Each of the 512 combinations of the permission bits, with set-user-ID, set-group-ID and sticky bits at random. */
    std::vector<mode_t> EveryPermission()
    {
        std::vector<mode_t> modes;
        for (mode_t mode = 0; mode < 01000; ++mode)
            modes.push_back(mode | static_cast<mode_t>(Random() % 8) << 9);
        return modes;
    }

    /** `count` modes at random, the first of them modes everybody may read (which a repair changes). */
    std::vector<mode_t> SomeModes(int count)
    {
        std::vector<mode_t> modes = {0777, 0666, 02775, 0644};
        while (static_cast<int>(modes.size()) < count)
            modes.push_back(static_cast<mode_t>(Random() % 010000));
        return modes;
    }

private:
    std::mt19937 Random;
    int Count = 0;
};

/** Every kind the walk meets: folders and files of the modes given, and the other kinds with some. */
std::vector<MEntry> GenerateAll(MGenerator& generator, const std::string& folder, const std::vector<mode_t>& folders, const std::vector<mode_t>& files,
                                bool top, bool named)
{
    std::vector<MEntry> entries = generator.Generate(folder, 'd', folders, top, named);
    const std::vector<mode_t> some = generator.SomeModes(12);
    for (const char kind : {'f', 'h', 'l', 'p', 'c', 's'})
    {
        std::vector<MEntry> more = generator.Generate(folder, kind, kind == 'f' ? files : some, top, named);
        entries.insert(entries.end(), more.begin(), more.end());
    }
    return entries;
}

/** Makes the entries (with the files inside the folders); returns all of them. */
std::vector<MEntry> MakeAll(std::vector<MEntry> entries, const std::string& outside)
{
    std::vector<MEntry> made;
    for (const MEntry& entry : entries)
    {
        fs::create_directories(fs::path(entry.Path).parent_path());
        Make(entry, outside);
        made.push_back(entry);
        if (entry.Made.Kind == 'd')
            made.push_back({entry.Path + "/inside", MState{'f', 0, 0, 0644, {}, {}}, 0, false, entry.Path});
    }
    return made;
}

/** The state of every path below the folders, their own included. */
std::map<std::string, MState> StatesBelow(const std::vector<std::string>& folders)
{
    std::map<std::string, MState> states;
    for (const std::string& folder : folders)
    {
        states[folder] = StateOf(folder);
        if (fs::is_directory(fs::symlink_status(folder)))
            for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
                states[it->path().string()] = StateOf(it->path().string());
    }
    return states;
}

/** How a repair treats the generated entries: to whom it gives them, and whether it walks trees whole. */
struct MRoute
{
    const char* Name;
    MPermissionRepair::MOwner Owner;
    /** The user the repair is made for: RepairUser, or root. */
    uid_t User;
    bool Whole = true;
};

const MRoute Routes[] = {
    {"a start's repair, for the user", MPermissionRepair::MOwner::User, RepairUser},
    {"a closing's repair, for root", MPermissionRepair::MOwner::Root, RepairUser},
    {"a root process's repair of what it changed", MPermissionRepair::MOwner::Root, 0, false},
};

MPermissionRepair::MUser UserOf(const MRoute& route, const MScratchFolder& scratch)
{
    MPermissionRepair::MUser user;
    user.Name = route.User == 0 ? "root" : "kestowe-test-user";
    user.Home = scratch.Home();
    // An administrator, as whoever may repair the plugin folders.
    if (route.User != 0)
        user.Account = Accounts().front();
    return user;
}

/** Whether the entry has the owner, group and mode of `target`. */
bool HasOwnersAndMode(const MState& state, const MState& target)
{
    return state.User == target.User && state.Group == target.Group && state.Mode == target.Mode;
}

/**
 * Checks the property over the entries a repair met: nobody may read (a folder: list or enter)
 * what he could not before, whoever owned it, the user himself included; each entry is as it was
 * or has the owner, group and mode the repair gives; every entry that the repair left as it was
 * though it would have changed it is counted among what was left, and the first of them named;
 * an entry without a list that everybody may read is repaired; and nothing else below the folders (what a folder left so holds, what lies outside)
 * changes, but for `ignored`. `entered` are the folders the repair enters besides those it meets,
 * `left` the paths it leaves as they are and names besides (mount points).
 */
void CheckRepair(const MRoute& route, const std::vector<MEntry>& entries, const std::map<std::string, MState>& before,
                 const std::map<std::string, MState>& after, const MOutcome& outcome, std::set<std::string> entered,
                 const std::set<std::string>& ignored, const std::set<std::string>& left = {})
{
    const uid_t owner = route.Owner == MPermissionRepair::MOwner::User ? route.User : 0;
    const gid_t admins = Administrators();
    const std::vector<MAccount> accounts = Accounts();
    std::set<std::string> kept = left;
    std::vector<std::string> problems;
    const auto problem = [&](const MEntry& entry, const std::string& what) {
        char text[160];
        std::snprintf(text, sizeof text, " (made %04o %u:%u, list %d)", static_cast<unsigned>(entry.Made.Mode), entry.Made.User, entry.Made.Group, entry.List);
        problems.push_back(entry.Path + text + ": " + what);
    };
    for (const MEntry& entry : entries)
    {
        if (!before.count(entry.Path) || !after.count(entry.Path))
        {
            problem(entry, "missing");
            continue;
        }
        const MState& was = before.at(entry.Path);
        const MState& is = after.at(entry.Path);
        // Met: named by the plan, or in a folder the repair entered.
        const bool met = entry.Named || entered.count(entry.Parent);
        // A plan's tops are folders; in a folder, files of one name are treated too.
        const bool treated = was.Kind == 'd' || (was.Kind == 'f' && !entry.Named);
        MState target = was;
        if (treated)
        {
            target.User = owner;
            target.Group = admins;
            target.Mode = entry.Top ? MPermissionRepair::GetTopMode(was.Mode) : MPermissionRepair::GetTreeMode(was.Mode, was.Kind == 'd');
        }
        if (!(is == was || (met && treated && is == target)))
            problem(entry, "changed to " + std::to_string(is.User) + ":" + std::to_string(is.Group) + " mode " + std::to_string(is.Mode));
        if (met && treated && is == was && !HasOwnersAndMode(was, target))
            kept.insert(entry.Path);
        // A folder the plan names as a top, or as a tree of a repair that walks only what changed, is not entered.
        const bool walks = !entry.Named || (!entry.Top && route.Whole);
        if (met && walks && was.Kind == 'd' && HasOwnersAndMode(is, target))
            entered.insert(entry.Path);
        // Whoever owns it, the user's own included: nobody gains reading.
        for (const MAccount& account : accounts)
            if (const int gained = Granted(is, account) & ReadingOf(was) & ~Granted(was, account))
                problem(entry, "account " + std::to_string(account.User) + " gains " + std::to_string(gained));
        const mode_t everybody = was.Kind == 'd' ? 0555 : 0444;
        if (met && treated && was.Access.empty() && was.Default.empty() && (was.Mode & everybody) == everybody && !(is == target))
            problem(entry, "not repaired");
        // An access control list gives or takes access of its own, the one a folder hands its new
        // entries too: whatever its mode, such an entry stays whole.
        if (met && treated && (!was.Access.empty() || !was.Default.empty()) && !HasOwnersAndMode(was, target) && !(is == was))
            problem(entry, std::string("changed though it carries ") + (was.Access.empty() ? "a default" : "an") + " access control list");
    }
    std::string shown;
    for (size_t i = 0; i < problems.size() && i < 20; ++i)
        shown += problems[i] + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first:\n" << shown;
    // What a repair leaves is counted once and the first named, with why.
    EXPECT_EQ(outcome.KeptCount, static_cast<int>(kept.size()));
    for (const std::string& line : outcome.Kept)
        EXPECT_TRUE(kept.count(line.substr(0, line.rfind(" ("))) != 0) << line;
    std::set<std::string> checked = ignored;
    for (const MEntry& entry : entries)
        checked.insert(entry.Path);
    for (const auto& [path, state] : before)
        if (!checked.count(path))
        {
            EXPECT_TRUE(after.count(path) && after.at(path) == state) << path;
        }
}

/**
 * Lets the user reach the scratch root and gives him its home (where he writes the repair's log);
 * returns the folder outside the root with the file that generated links lead to.
 */
std::string PrepareScratch(const MScratchFolder& scratch, const MRoute& route)
{
    MOtherAccount::LetOthersReach(scratch.Base);
    ::chown(scratch.Home().c_str(), route.User, route.User == 0 ? 0 : RepairUserGroup);
    const std::string outside = scratch.Temp("outside");
    MScratchFolder::Write(outside + "/secret", "secret");
    ::chmod((outside + "/secret").c_str(), 0600);
    return outside;
}

/** The lines of the repair's log that name what it left. */
std::vector<std::string> LoggedAsLeft(const MScratchFolder& scratch)
{
    std::vector<std::string> lines;
    std::string text = ReadFile(scratch.Home("Library/Logs/stowbay_sh_log.txt"));
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    {
        const std::string line = text.substr(start, end - start);
        if (line.rfind("Left as it is: ", 0) == 0)
            lines.push_back(line.substr(15));
    }
    return lines;
}

TEST(PermissionRepairTest, NoRepairGivesAnybodyReadingHeDidNotHave)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair changes owners only as root";
    for (const MRoute& route : Routes)
    {
        SCOPED_TRACE(route.Name);
        MScratchFolder scratch;
        const std::string outside = PrepareScratch(scratch, route);
        // Files of every mode in a bundle, folders of every combination of permissions there, at
        // the top folders' paths and at trees' tops, of every owner, group, list and kind.
        MGenerator generator(20240611);
        const std::vector<mode_t> modes = MGenerator::AllModes();
        const std::vector<mode_t> some = generator.SomeModes(12);
        const std::string bundle = scratch.Root("Library/Audio/Plug-Ins/VST3/Gen.vst3");
        const std::string contents = bundle + "/Contents";
        fs::create_directories(contents);
        std::vector<MEntry> entries = GenerateAll(generator, scratch.Root("Tops"), generator.EveryPermission(), some, true, true);
        for (std::vector<MEntry> more : {GenerateAll(generator, scratch.Root("Trees"), generator.EveryPermission(), some, false, true),
                                         GenerateAll(generator, contents, generator.EveryPermission(), modes, false, false)})
            entries.insert(entries.end(), more.begin(), more.end());
        entries = MakeAll(entries, outside);

        MPlan plan;
        plan.Owner = route.Owner;
        plan.Group = MPermissionRepair::RepairGroup;
        plan.Base = scratch.Root();
        plan.Trees.push_back(bundle);
        for (const MEntry& entry : entries)
            if (entry.Named)
                (entry.Top ? plan.TopFolders : plan.Trees).push_back(entry.Path);
        if (!route.Whole)
        {
            // The folders holding the tops and the trees, and the bundle's contents whole.
            plan.Whole = false;
            plan.Changes = {{scratch.Root("Tops"), MChangeExtent::Folder}, {scratch.Root("Trees"), MChangeExtent::Folder}, {contents, MChangeExtent::Tree}};
        }
        const std::map<std::string, MState> before = StatesBelow({scratch.Root(), outside});
        const MOutcome outcome = MPermissionRepair::Run(plan, UserOf(route, scratch));
        const std::map<std::string, MState> after = StatesBelow({scratch.Root(), outside});
        EXPECT_TRUE(outcome.Started);
        EXPECT_GT(outcome.Changed, 100);
        CheckRepair(route, entries, before, after, outcome, {contents}, {bundle, contents});
        // The log names what was left as the outcome does.
        EXPECT_EQ(LoggedAsLeft(scratch), outcome.Kept);
        ASSERT_GT(outcome.KeptCount, 20);
        EXPECT_NE(ReadFile(scratch.Home("Library/Logs/stowbay_sh_log.txt")).find("Left as they are: " + std::to_string(outcome.KeptCount - 20) + " more\n"),
                  std::string::npos);
    }
}

// In root's own home, a folder on the way to the logs that another account may change (his, or
// root's and his group's or everybody's to write) gets the repair's log as that account's: a root
// file there he could rename into the place of one he may not touch.
TEST(PermissionRepairTest, TheLogInAFolderAnotherAccountMayChangeIsThatAccounts)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair changes owners only as root";
    const struct
    {
        const char* Name;
        /** The folder planted, below the home; "Logs" is made by the repair below "Library". */
        const char* Folder;
        uid_t Owner;
        gid_t Group;
        mode_t Mode;
    } cases[] = {
        {"his Logs", "Library/Logs", OtherAccount, OtherAccount, 0755},
        {"root's Logs everybody may write", "Library/Logs", 0, 0, 0777},
        {"root's Logs a group may write", "Library/Logs", 0, ForeignGroup, 0775},
        {"his Library, the Logs not made yet", "Library", OtherAccount, OtherAccount, 0755},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        MScratchFolder scratch;
        MOtherAccount::LetOthersReach(scratch.Base);
        ::chown(scratch.Home().c_str(), 0, 0);
        const std::string folder = scratch.Home(test.Folder);
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), test.Owner, test.Group), 0);
        ASSERT_EQ(::chmod(folder.c_str(), test.Mode), 0);
        MPlan plan;
        plan.Owner = MPermissionRepair::MOwner::Root;
        plan.Group = MPermissionRepair::RepairGroup;
        plan.Base = scratch.Root();
        MPermissionRepair::MUser user;
        user.Name = "root";
        user.Home = scratch.Home();
        const MOutcome outcome = MPermissionRepair::Run(plan, user);
        EXPECT_EQ(outcome.LogFailure, "");
        // What the repair made: the log, and the Logs folder where it was not there.
        for (const std::string made : {std::string("Library/Logs/stowbay_sh_log.txt"), std::string(test.Folder) + "/Logs"})
        {
            struct stat status{};
            if (made.ends_with("/Logs/Logs"))
                continue;
            ASSERT_EQ(::lstat(scratch.Home(made).c_str(), &status), 0) << made;
            EXPECT_EQ(status.st_uid, OtherAccount) << made;
        }
        EXPECT_NE(ReadFile(scratch.Home("Library/Logs/stowbay_sh_log.txt")).find("Real Home: " + scratch.Home() + "\n"), std::string::npos);
    }
}

//==================================================================================================
// Mounts

/** The mount namespace of this process, as the system names it. */
std::string MountNamespace()
{
    char name[128] = {};
    const ssize_t length = ::readlink("/proc/self/ns/mnt", name, sizeof name - 1);
    return length > 0 ? std::string(name, static_cast<size_t>(length)) : std::string();
}

/** Mounts made for a test, taken away again (in the reverse order) when it ends. */
class MMounts
{
public:
    ~MMounts()
    {
        for (auto point = Points.rbegin(); point != Points.rend(); ++point)
            ::umount2(point->c_str(), MNT_DETACH);
    }

    /** Mounts the folder or file `source` at `point` too (a bind mount: the same file system, the same device). */
    bool Bind(const std::string& source, const std::string& point) { return Add(::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr), point); }

    /** Mounts a file system of its own in memory at `point`. */
    bool Memory(const std::string& point) { return Add(::mount("kestowe-test", point.c_str(), "tmpfs", 0, "mode=0755"), point); }

    std::vector<std::string> Points;

private:
    bool Add(int result, const std::string& point)
    {
        if (result != 0)
            return false;
        Points.push_back(point);
        return true;
    }
};

/**
 * Each route in a mount namespace of its own, started by NoRepairChangesAnythingOnAnotherMount
 * (which names its own namespace in KESTOWE_MOUNT_PROBE): the plan of the program's own repair
 * over folders mounted from elsewhere on the same file system at a bundle's place, inside a
 * bundle, at a plugin-format folder and inside the company's shared folder, a file mounted so in
 * a bundle, and a file system in memory mounted at another plugin-format folder; each holds
 * generated entries, and bundles where a plugin-format folder is mounted.
 */
TEST(PermissionRepairMountProbe, DISABLED_EveryRoute)
{
    const char* parent = std::getenv("KESTOWE_MOUNT_PROBE");
    if (!parent || MountNamespace().empty() || MountNamespace() == parent)
        GTEST_SKIP() << "only in a mount namespace of its own, as NoRepairChangesAnythingOnAnotherMount starts it";
    for (const MRoute& route : Routes)
    {
        SCOPED_TRACE(route.Name);
        MScratchFolder scratch;
        const std::string outside = PrepareScratch(scratch, route);
        MGenerator generator(20240612);
        const std::vector<mode_t> some = generator.SomeModes(24);
        const std::string sources = scratch.Temp("sources");
        const auto root = [&](const std::string& path) { return scratch.Root(path); };
        const std::string contents = root("Library/Audio/Plug-Ins/VST/Alpha.vst/Contents");
        const std::string avid = root("Library/Application Support/Avid/Audio/Plug-Ins");
        const std::string shared = root("Users/Shared/Documents/Brenmoor");
        // What the repair meets: the entries of a bundle's contents.
        std::vector<MEntry> entries = MakeAll(GenerateAll(generator, contents, some, some, false, false), outside);
        // What lies on the other mounts: generated entries in each source, and bundles where a
        // plugin-format folder is mounted.
        for (const std::string& folder : {sources + "/bundle/Contents", sources + "/inner", sources + "/format/Alpha.component/Contents",
                                          sources + "/format/Beta.component", sources + "/presets"})
            MakeAll(GenerateAll(generator, folder, some, some, false, false), outside);
        MScratchFolder::Write(sources + "/file", "x");
        ::chmod((sources + "/file").c_str(), 0666);
        const std::vector<std::pair<std::string, std::string>> binds = {
            {sources + "/bundle", root("Library/Audio/Plug-Ins/VST3/Alpha.vst3")}, {sources + "/inner", contents + "/Bound"},
            {sources + "/file", contents + "/bound.txt"},                         {sources + "/format", root("Library/Audio/Plug-Ins/Components")},
            {sources + "/presets", shared + "/presets"}};
        for (const auto& [source, point] : binds)
            if (fs::is_directory(source))
                fs::create_directories(point);
            else
                MScratchFolder::Write(point, "");
        fs::create_directories(avid);
        fs::create_directories(root("Library/Application Support/Brenmoor"));
        MMounts mounts;
        for (const auto& [source, point] : binds)
            if (!mounts.Bind(source, point))
                GTEST_SKIP() << "mounting is not permitted here: " << std::strerror(errno);
        if (!mounts.Memory(avid))
            GTEST_SKIP() << "mounting a file system in memory is not permitted here: " << std::strerror(errno);
        // The second names and the links' files of what lies there lie on the same file system.
        MScratchFolder::Write(avid + "/elsewhere/secret", "secret");
        MakeAll(GenerateAll(generator, avid + "/Alpha.aaxplugin/Contents", some, some, false, false), avid + "/elsewhere");

        MStringList names;
        names.Add(MStringT<60>("Alpha"));
        names.Add(MStringT<60>("Beta"));
        MPlan plan = MakeRepairPlan(names, route.Owner == MPermissionRepair::MOwner::User ? 1 : 0, route.User == 0 ? 1 : 0, Text(MPermissionRepair::RepairGroup));
        if (!route.Whole)
        {
            // What a root process records: folders in each bundle, on the mounts too, and in the company's folder.
            plan.Whole = false;
            for (const std::string& folder : {contents, root("Library/Audio/Plug-Ins/VST3/Alpha.vst3/Contents"), root("Library/Audio/Plug-Ins/Components/Alpha.component"),
                                              avid + "/Alpha.aaxplugin", shared + "/presets/x"})
                plan.Changes.push_back({folder, MChangeExtent::Tree});
        }
        // What the plan names and gives (the mount points among them left as they are).
        std::set<std::string> ignored = {contents};
        for (const std::vector<std::string>* named : {&plan.TopFolders, &plan.Trees})
            ignored.insert(named->begin(), named->end());
        std::set<std::string> left;
        for (const std::string& point : mounts.Points)
        {
            ignored.erase(point);
            left.insert(point);
        }
        const std::map<std::string, MState> before = StatesBelow({scratch.Root(), scratch.Temp()});
        const MOutcome outcome = MPermissionRepair::Run(plan, UserOf(route, scratch));
        const std::map<std::string, MState> after = StatesBelow({scratch.Root(), scratch.Temp()});
        EXPECT_TRUE(outcome.Started);
        CheckRepair(route, entries, before, after, outcome, {contents}, ignored, left);
        for (const std::string& line : outcome.Kept)
            if (left.count(line.substr(0, line.rfind(" ("))))
            {
                EXPECT_EQ(line.substr(line.rfind(" (")), " (it lies on another mount)") << line;
            }
    }
}

TEST(PermissionRepairTest, NoRepairChangesAnythingOnAnotherMount)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the repair changes owners only as root, and mounts are root's";
    if (!fs::exists("/usr/bin/unshare"))
        GTEST_SKIP() << "no unshare(1) here to make a mount namespace";
    // The probe, this program again, in a mount namespace of its own whose mounts are private:
    // nothing it mounts is seen outside it, and all of it ends with it.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string output = std::string(std::getenv("TMPDIR")) + "/probe.txt";
    MScopedEnvironment probe("KESTOWE_MOUNT_PROBE", MountNamespace().c_str());
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::dup2(file, 1) < 0 || ::dup2(file, 2) < 0)
            ::_exit(127);
        ::execl("/usr/bin/unshare", "unshare", "--mount", "--propagation", "private", "--", self, "--gtest_also_run_disabled_tests",
                "--gtest_filter=PermissionRepairMountProbe.DISABLED_EveryRoute", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string text = ReadFile(output);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && text.find("unshare: ") != std::string::npos)
        GTEST_SKIP() << "no mount namespace of its own here: " << text;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    if (const size_t skipped = text.find("Skipped\n"); skipped != std::string::npos)
        GTEST_SKIP() << text.substr(skipped);
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
}
} // namespace
