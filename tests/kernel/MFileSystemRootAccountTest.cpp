// The account that controls a path: over generated layouts of folders and links (owners, modes,
// groups, the sticky bit, links to other folders), the account the rule names for a run as root
// is one the kernel lets replace the first entry on the way that an account but root may replace,
// and it is root only when the kernel lets no other account replace any entry on the way.

#include "kernel/MFileSystemRoot.h"

#include "../common/MScopedEnvironment.h"
#include "../common/MScratchFolder.h"

#include "kernel/MAccount.h"
#include "kernel/MException.h"
#include "kernel/MString.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;
constexpr uid_t His = 23456;
constexpr uid_t Another = 23457;
constexpr gid_t SharedGroup = 4242;

/** An entry of the way to the path asked for: its folder, its name, and for a link its owner. */
struct MStep
{
    std::string Folder;
    std::string Name;
    bool Link = false;
    uid_t LinkOwner = 0;
};

/** The accounts besides root that might replace an entry: two owners, members of each group a folder has, an outsider. */
std::vector<MAccount> Candidates()
{
    return {MAccount{His, His, {His}}, MAccount{Another, Another, {Another}}, MAccount{Nobody, 0, {0}},
            MAccount{Nobody, SharedGroup, {SharedGroup}}, MAccount{Nobody, Nobody - 1, {Nobody - 1}}};
}

/** Whether `account` may rename the entry `name` of `folder` away (tried by the kernel, then put back). */
bool MayReplace(const MAccount& account, const std::string& folder, const std::string& name)
{
    // Through a descriptor root opened: an account that held the folder open earlier needs no way to it.
    const int handle = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    bool renamed = false;
    {
        const MActingAs acting(account);
        renamed = ::renameat(handle, name.c_str(), handle, (name + ".moved").c_str()) == 0;
    }
    if (renamed)
        ::renameat(handle, (name + ".moved").c_str(), handle, name.c_str());
    ::close(handle);
    return renamed;
}

/** The owner of the step's entry when that is not root and its folder is a sticky one of root's; else 0. */
uid_t StickyEntryOwner(const MStep& step)
{
    struct stat folder{}, entry{};
    if (::lstat(step.Folder.c_str(), &folder) != 0 || ::lstat((step.Folder + "/" + step.Name).c_str(), &entry) != 0)
        return 0;
    return folder.st_uid == 0 && (folder.st_mode & S_ISVTX) != 0 ? entry.st_uid : 0;
}

/** A folder at `path` with a generated owner, group and mode. */
void MakeFolder(const std::string& path, std::mt19937& random)
{
    static constexpr uid_t Owners[] = {0, 0, 0, 0, 0, 0, His, Another};
    static constexpr mode_t Modes[] = {0755, 0755, 0755, 0755, 0700, 0775, 0777, 01777, 01770, 0770};
    fs::create_directory(path);
    const uid_t owner = Owners[random() % std::size(Owners)];
    ::chown(path.c_str(), owner, random() % 2 ? SharedGroup : owner);
    ::chmod(path.c_str(), Modes[random() % std::size(Modes)]);
}

TEST(MFileSystemRootAccountTest, TheAccountOfAPathIsOneThatMayReplaceTheFirstEntryOnTheWayAnotherAccountMayReplace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the account of a path is asked for a process run as root";
    const MScratchFolder scratch;
    const std::string base = scratch.Temp("layouts");
    fs::create_directories(base);
    ::chmod(base.c_str(), 0755);
    const auto accountOf = [](const std::string& path) { return MFileSystemRoot::GetAccountOf(MFileSystemRoot::FromNative(path.c_str())); };
    if (accountOf(base) != MAccount::GetProcess())
        GTEST_SKIP() << "the scratch folder lies below a folder that another account may change: " << base;

    std::mt19937 random(110);
    int controlled = 0, roots = 0, throughLinks = 0, hisInSticky = 0;
    for (int layout = 0; layout < 120; ++layout)
    {
        const std::string top = base + "/" + std::to_string(layout);
        fs::create_directory(top);
        ::chmod(top.c_str(), 0755);
        std::vector<MStep> way;
        std::string at = top;
        // The path as the caller spells it: through the links.
        std::string asked = top;
        const int depth = 1 + static_cast<int>(random() % 4);
        for (int step = 0; step < depth; ++step)
        {
            const std::string name = "f" + std::to_string(step);
            if (step > 0 && random() % 4 == 0)
            {
                // A link, root's or his, to a folder elsewhere, by its absolute or its relative path.
                const std::string elsewhere = "elsewhere" + std::to_string(step);
                MakeFolder(top + "/" + elsewhere, random);
                const uid_t owner = random() % 3 == 0 ? His : 0;
                const bool absolute = random() % 2 != 0;
                std::string target = top + "/" + elsewhere;
                if (!absolute)
                {
                    target.clear();
                    for (const char c : at.substr(top.size()))
                        target += c == '/' ? "../" : "";
                    target += elsewhere;
                }
                fs::create_symlink(target, at + "/" + name);
                ::lchown((at + "/" + name).c_str(), owner, owner);
                way.push_back({at, name, true, owner});
                way.push_back({top, elsewhere});
                at = top + "/" + elsewhere;
                asked += "/" + name;
                ++throughLinks;
                continue;
            }
            MakeFolder(at + "/" + name, random);
            way.push_back({at, name});
            at += "/" + name;
            asked += "/" + name;
        }
        // The work in the last folder makes entries there: one of root's stands in for them. A
        // third of the paths asked for are an entry of the last folder itself, his or root's (in
        // a sticky folder only his own may be renamed by him); half the rest are not made yet.
        const std::string probe = at + "/probe";
        const bool entryAsked = random() % 3 == 0;
        ::close(::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (entryAsked && random() % 2)
            ::chown(probe.c_str(), His, His);
        way.push_back({at, "probe"});
        if (entryAsked)
            asked += "/probe";
        else if (random() % 2)
            asked += "/not/made";

        const MAccount answer = accountOf(asked);
        SCOPED_TRACE("layout " + std::to_string(layout) + ": " + asked);
        std::optional<size_t> first;
        for (size_t i = 0; i < way.size() && !first; ++i)
        {
            for (const MAccount& candidate : Candidates())
                if (MayReplace(candidate, way[i].Folder, way[i].Name))
                    first = i;
            // A link of his leads where he chose; an entry of his in a sticky folder of root's is
            // his to move wherever he may write that folder, so it counts as his where he may not.
            if (!first && ((way[i].Link && way[i].LinkOwner != 0) || StickyEntryOwner(way[i]) != 0))
                first = i;
        }
        if (!first)
        {
            EXPECT_EQ(answer, MAccount::GetProcess()) << "no account but root may replace an entry on the way";
            ++roots;
        }
        else
        {
            const MStep& step = way[*first];
            const uid_t stickyOwner = StickyEntryOwner(step);
            hisInSticky += stickyOwner != 0 && !fs::is_directory(fs::symlink_status(step.Folder + "/" + step.Name));
            EXPECT_NE(answer.User, 0u) << "another account may replace " << step.Folder << "/" << step.Name;
            if (((step.Link && step.LinkOwner != 0) || stickyOwner != 0) && !MayReplace(answer, step.Folder, step.Name))
                EXPECT_EQ(answer.User, step.Link ? step.LinkOwner : stickyOwner) << step.Folder << "/" << step.Name;
            else
                EXPECT_TRUE(MayReplace(answer, step.Folder, step.Name))
                    << "the account " << answer.User << ":" << answer.Group << " may not replace " << step.Folder << "/" << step.Name;
            ++controlled;
        }
    }
    // The layouts reach every kind of answer.
    EXPECT_GT(controlled, 20);
    EXPECT_GT(roots, 20);
    EXPECT_GT(throughLinks, 10);
    EXPECT_GT(hisInSticky, 2);
}
// A folder variable is resolved only where the resolved folder leaves the work to the account
// that controls the spelling given: through root's links and through his link into his own
// folder, never through his link into a folder of root's. And one on whose way a folder stands
// that the account may not look into is refused with the system's reason.
TEST(MFileSystemRootAccountTest, AFolderVariableIsResolvedOnlyIntoWhatTheAccountOfItsSpellingControls)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another account are followed by a run as root";
    const MScratchFolder scratch;
    const std::string base = scratch.Temp("variables");
    fs::create_directories(base + "/his/own");
    fs::create_directories(base + "/roots/private");
    ::chmod(base.c_str(), 0755);
    ::chmod((base + "/roots").c_str(), 0755);
    ::chmod((base + "/roots/private").c_str(), 0700);
    ::chown((base + "/his").c_str(), His, His);
    ::chown((base + "/his/own").c_str(), His, His);
    if (MFileSystemRoot::GetAccountOf(MFileSystemRoot::FromNative(base.c_str())) != MAccount::GetProcess())
        GTEST_SKIP() << "the scratch folder lies below a folder that another account may change: " << base;
    const auto link = [&](const std::string& target, const std::string& at, uid_t owner) {
        fs::create_directory_symlink(target, base + "/" + at);
        ::lchown((base + "/" + at).c_str(), owner, owner);
        return base + "/" + at;
    };
    const std::string rootsLink = link(base + "/roots/private", "roots-link", 0);
    const std::string hisToRoots = link(base + "/roots/private", "his-to-roots", His);
    const std::string hisToHis = link(base + "/his/own", "his-to-his", His);
    const std::string hisInside = link(base + "/roots/private", "his/to-roots", His);
    const struct
    {
        std::string Value;
        std::string Resolved;
    } cases[] = {
        {rootsLink, base + "/roots/private"},
        {rootsLink + "/new", base + "/roots/private/new"},
        {hisToHis, base + "/his/own"},
        {hisToRoots, ""},
        {hisToRoots + "/new", ""},
        {hisInside, ""},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Value);
        MScopedEnvironment home("HOME", test.Value.c_str());
        std::string message;
        try
        {
            MFileSystemRoot::ResolveFolderVariables();
        }
        catch (MException& exception)
        {
            message = exception.GetMessage().GetSTDString();
        }
        if (test.Resolved.empty())
        {
            EXPECT_EQ(message, "HOME must name a folder that can hold files; \"" + test.Value +
                                   "\" cannot be used: a link on its way is another account's and leads to a folder that account does not control.");
            EXPECT_STREQ(std::getenv("HOME"), test.Value.c_str());
        }
        else
        {
            EXPECT_EQ(message, "");
            EXPECT_STREQ(std::getenv("HOME"), test.Resolved.c_str());
        }
    }

    // As an account that may not look into the folder on the way (the scratch folders, root's own,
    // left out of it).
    MScopedEnvironment root("KESTOWE_ROOT", nullptr);
    MScopedEnvironment home("HOME", nullptr);
    MScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    MScopedEnvironment cache("XDG_CACHE_HOME", nullptr);
    MScopedEnvironment temporary("TMPDIR", (base + "/roots/private/tmp").c_str());
    std::string message;
    {
        const MActingAs acting(MAccount{His, His, {His}});
        try
        {
            MFileSystemRoot::ResolveFolderVariables();
        }
        catch (MException& exception)
        {
            message = exception.GetMessage().GetSTDString();
        }
    }
    EXPECT_EQ(message, "TMPDIR must name a folder that can hold files; \"" + base + "/roots/private/tmp\" cannot be used: Permission denied.");
}


// A folder of root's that its group or everybody may write lets its writers rename what it holds,
// inside the install root and the home too: what lies below it is theirs. Only a caller that
// reaches the entries below a folder through handles and checks what stands at such a folder's
// names takes it as giving them nothing below, strictly below that folder; on the way to it, and
// at it, the folder still gives them all below.
TEST(MFileSystemRootAccountTest, AFolderOfRootsThatOthersMayWriteGivesThemAllBelowButToACallerThatChecksItsNames)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the account of a path is asked for a process run as root";
    const MScratchFolder scratch;
    const std::string root = scratch.Temp("install-root");
    fs::create_directories(root + "/Library/Plug-Ins/Bundle.vst/Contents");
    for (const char* folder : {"", "/Library", "/Library/Plug-Ins/Bundle.vst", "/Library/Plug-Ins/Bundle.vst/Contents"})
        ::chmod((root + folder).c_str(), 0755);
    const MScopedEnvironment installRoot("KESTOWE_ROOT", root.c_str());
    const auto accountOf = [](const std::string& path, const std::string& checkedBelow) {
        const MStringT<60> asked = MFileSystemRoot::FromNative(path.c_str());
        return checkedBelow.empty() ? MFileSystemRoot::GetAccountOf(asked) : MFileSystemRoot::GetAccountOf(asked, checkedBelow);
    };
    if (accountOf(root, "") != MAccount::GetProcess())
        GTEST_SKIP() << "the scratch folder lies below a folder that another account may change: " << root;
    const std::string plugins = root + "/Library/Plug-Ins";
    const std::string inside = plugins + "/Bundle.vst/Contents";
    const struct
    {
        const char* Name;
        mode_t Mode;
        gid_t Group;
    } modes[] = {{"everybody may write it", 0777, 0}, {"its group may write it", 0775, SharedGroup}};
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(mode.Name);
        ::chown(plugins.c_str(), 0, mode.Group);
        ::chmod(plugins.c_str(), mode.Mode);
        const MAccount writers = *MFileSystemRoot::GetReplacerOf([&] {
            struct stat status{};
            ::lstat(plugins.c_str(), &status);
            return status;
        }(), nullptr);
        EXPECT_EQ(accountOf(inside, ""), writers) << "by path, what lies below is its writers'";
        EXPECT_EQ(accountOf(plugins, ""), writers);
        EXPECT_EQ(accountOf(inside, root), MAccount::GetProcess()) << "through checked names, below it is root's";
        EXPECT_EQ(accountOf(plugins, root), MAccount::GetProcess()) << "what is made in it through checked names is root's";
        EXPECT_EQ(accountOf(inside, inside), writers) << "on the way to the folder checked below, it gives them all";
        EXPECT_EQ(accountOf(inside, plugins), writers) << "as the folder checked below, it gives them all";
    }
}
} // namespace

TEST(MFileSystemRootAccountTest, AFolderIsReachedByHandlesWithTheAccountOfItsWayAndALinkIsFollowedOnlyForItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run as root works for other accounts";
    const MScratchFolder scratch;
    const std::string base = scratch.Temp("reached");
    fs::create_directories(base + "/Secret");
    ::chmod(base.c_str(), 0755);
    ::chmod((base + "/Secret").c_str(), 0700);
    if (MFileSystemRoot::GetAccountOf(MFileSystemRoot::FromNative(base.c_str())) != MAccount::GetProcess())
        GTEST_SKIP() << "the scratch folder lies below a folder that another account may change: " << base;
    const auto identity = [](int handle, const std::string& path) {
        struct stat held{}, named{};
        return handle >= 0 && ::fstat(handle, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
               held.st_ino == named.st_ino;
    };
    const auto reach = [](const std::string& path, bool make = false) { return MFileSystemRoot::Reach(MFileSystemRoot::FromNative(path.c_str()), make); };
    // His own folder, holding a link of a third account's and one of his own.
    fs::create_directory(base + "/His");
    ::chown((base + "/His").c_str(), His, His);
    fs::create_symlink(base + "/Secret", base + "/RootsLink");
    fs::create_symlink(base + "/Secret", base + "/HisLink");
    ::lchown((base + "/HisLink").c_str(), His, His);
    fs::create_symlink(base + "/His", base + "/His/Third");
    ::lchown((base + "/His/Third").c_str(), Another, Another);
    fs::create_symlink(".", base + "/His/Own");
    ::lchown((base + "/His/Own").c_str(), His, His);
    fs::create_directory(base + "/Secret/Inner");

    {
        const MReachedFolder reached = reach(base + "/RootsLink/Inner");
        EXPECT_EQ(reached.Error, 0);
        EXPECT_TRUE(identity(reached.Handle, base + "/Secret/Inner")) << "root's own link is followed";
        EXPECT_EQ(reached.Account, MAccount::GetProcess());
        EXPECT_EQ(reached.Missing, "");
    }
    {
        const MReachedFolder reached = reach(base + "/HisLink/Inner");
        EXPECT_EQ(reached.Account.User, His) << "his link makes the work his";
        EXPECT_EQ(reached.Handle, -1) << "followed for him, it reaches nothing he may not pass";
        EXPECT_EQ(reached.Error, EACCES);
    }
    {
        const MReachedFolder reached = reach(base + "/His/Own/Own");
        EXPECT_EQ(reached.Error, 0);
        EXPECT_TRUE(identity(reached.Handle, base + "/His")) << "his own link is followed for him";
        EXPECT_EQ(reached.Account.User, His);
    }
    {
        const MReachedFolder reached = reach(base + "/His/Third");
        EXPECT_EQ(reached.Error, ELOOP) << "a third account's link below his folder is not followed";
        EXPECT_EQ(reached.Handle, -1);
        EXPECT_EQ(reached.Account.User, His);
    }
    {
        const MReachedFolder reached = reach(base + "/Secret/Inner/New/Deeper");
        EXPECT_TRUE(identity(reached.Handle, base + "/Secret/Inner")) << "the nearest folder that exists";
        EXPECT_EQ(reached.Missing, "New/Deeper");
        EXPECT_FALSE(fs::exists(base + "/Secret/Inner/New"));
    }
    {
        const MReachedFolder reached = reach(base + "/Secret/Inner/New/Deeper", true);
        EXPECT_EQ(reached.Error, 0);
        EXPECT_TRUE(identity(reached.Handle, base + "/Secret/Inner/New/Deeper")) << "made on the way";
        EXPECT_EQ(reached.Missing, "");
    }
    {
        const MReachedFolder reached = reach(base + "/His/Made", true);
        EXPECT_EQ(reached.Error, 0);
        struct stat made{};
        ASSERT_EQ(::lstat((base + "/His/Made").c_str(), &made), 0);
        EXPECT_EQ(made.st_uid, His) << "what is made in his folder is made with his rights";
        EXPECT_TRUE(identity(reached.Handle, base + "/His/Made"));
    }
    {
        const MReachedFolder reached = reach(base + "/HisLink/Made", true);
        EXPECT_EQ(reached.Error, EACCES);
        EXPECT_FALSE(fs::exists(base + "/Secret/Made")) << "nothing is made through his link where he may not";
    }
    {
        ::close(::open((base + "/Secret/file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        const MReachedFolder reached = reach(base + "/Secret/file/below");
        EXPECT_EQ(reached.Error, ENOTDIR);
        EXPECT_EQ(reached.Handle, -1);
    }
}
