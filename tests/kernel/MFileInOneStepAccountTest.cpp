// What the one writer and the one read of a store do for the account they act for: a replacement
// keeps what the file it replaces carries and gives nobody reading he did not have, a link is
// followed only along the acting account's own chain, read and write alike, and a warning quotes
// no byte of a file that account may not read. Most of it gives files to other accounts and acts
// for them, which only root may: as another user these tests hold the rule for his own files.

#include "kernel/MFile.h"

#include "kernel/MAccount.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MXmlItem.h"

#include "../common/MEntriesAtAName.h"
#include "../common/MOtherAccount.h"
#include "../common/MScopedMask.h"
#include "MFileTestHelpers.h"
#include "MStringTestHelpers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Lib = MScratchFolder;
using Links = MDamagedFile::Links;
using Result = MDamagedFile::Result;

//==============================================================================
// Accounts

/** An account of the ids given, with the groups given (the primary one added). */
MAccount Account(uid_t user, gid_t group, std::vector<gid_t> groups = {})
{
    MAccount account;
    account.User = user;
    account.Group = group;
    groups.push_back(group);
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    account.Groups = groups;
    return account;
}

/** A user account the tests act for: a member of its own group and of 4301. */
const MAccount User = Account(4300, 4300, {4301});

/** The accounts whose reading is weighed: the user, a member of 4301, of 4242, the user named by an access list, a member of the group it names, nobody. */
const std::vector<MAccount> Readers = {User, Account(4310, 4301), Account(4320, 4242), Account(4243, 4330), Account(4340, 4244), Account(65534, 65534)};

bool IsRoot()
{
    return ::geteuid() == 0;
}

/** What `work` returns, done acting for `account` (as the process where it is the process's own). */
template <class Work>
auto ActingFor(const MAccount& account, Work&& work)
{
    std::optional<MActingAs> scope;
    if (!(account == MAccount::GetProcess()))
        scope.emplace(account);
    return work();
}

/** Whether the kernel lets `account` (never root) open the file at `path` for reading. */
bool LetsRead(const MAccount& account, const std::string& path)
{
    MActingAs acting(account);
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return false;
    ::close(file);
    return true;
}

/** Whether the kernel lets this process open the file at `path` for reading without any of its privileges (root's as any other account's bits). */
bool LetsReadWithoutPrivileges(const std::string& path)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2]{};
        if (::syscall(SYS_capset, &header, none) != 0)
            ::_exit(2);
        ::_exit(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY) >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/** The user ids among Readers that may read the file at `path`. */
std::set<uid_t> ReadersOf(const std::string& path)
{
    std::set<uid_t> readers;
    for (const MAccount& account : Readers)
        if (LetsRead(account, path))
            readers.insert(account.User);
    return readers;
}

/**
 * Lets the accounts a test that is root acts for pass the folders above `folder`, from the
 * scratch folders down (nothing above them changes); a test of another account acts for its own
 * alone and opens nothing.
 */
void LetActorsReachTheFolderOf(const std::string& folder)
{
    if (IsRoot())
        MOtherAccount::LetOthersReach(fs::path(folder).parent_path().string());
}

//==============================================================================
// What a file carries

/** Every extended attribute of the entry at `path` (a link's own), name to value. */
std::map<std::string, std::string> AttributesOf(const std::string& path)
{
    std::map<std::string, std::string> found;
    std::string names(65536, '\0');
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < size;)
    {
        const std::string name(names.c_str() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        std::string value(65536, '\0');
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(length < 0 ? 0 : static_cast<size_t>(length));
        found[name] = value;
    }
    return found;
}

constexpr uint16_t UserObject = 0x01, NamedUser = 0x02, GroupObject = 0x04, NamedGroup = 0x08, MaskEntry = 0x10, OtherEntry = 0x20;
constexpr uint32_t NoId = 0xFFFFFFFF;
const char* const AccessListName = "system.posix_acl_access";

/** An access control list in the form the system stores: its entries (tag, permissions, id), in the order it wants them. */
std::string AccessList(const std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>& entries)
{
    std::string list;
    const auto put = [&list](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            list += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries)
    {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return list;
}

/** What a replacement keeps of a file: owner, group, every bit of its mode, and its extended attributes. */
struct Carried
{
    uid_t Owner = 0;
    gid_t Group = 0;
    mode_t Mode = 0;
    std::map<std::string, std::string> Attributes;

    bool operator==(const Carried&) const = default;
};

Carried CarriedBy(const std::string& path)
{
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return {status.st_uid, status.st_gid, status.st_mode & 07777, AttributesOf(path)};
}

void PrintTo(const Carried& carried, std::ostream* out)
{
    *out << "owner " << carried.Owner << ", group " << carried.Group << ", mode 0" << std::oct << carried.Mode << std::dec;
    for (const auto& [name, value] : carried.Attributes)
        *out << ", " << name << " (" << value.size() << " bytes)";
}

/** Runs `work` with the process's file-creation mask `mask`. */
template <class Work>
void WithMask(mode_t mask, Work&& work)
{
    const MScopedMask scoped(mask);
    work();
}

//==============================================================================
// A replacement keeps what the file it replaces carries

TEST(MFileInOneStepAccountTest, AReplacementKeepsWhatTheFileCarriesAndGivesNobodyReadingHeDidNotHave)
{
    // As root the test acts for other accounts, which must reach its scratch folders.
    if (const std::string closed = IsRoot() ? MOtherAccount::ScratchUnreachable() : std::string(); !closed.empty())
        GTEST_SKIP() << closed;
    MScratchFolder scratch;
    const bool root = IsRoot();
    // The writers: this process, and (as root) a user it acts for.
    std::vector<MAccount> writers = {MAccount::GetProcess()};
    if (root)
        writers.push_back(User);
    std::vector<mode_t> modes = {0600, 0640, 0400, 0660, 0644, 0604, 0000, 0777, 0751, 04755, 02640, 01644, 0200};
    SeededNumbers numbers{7};
    for (int i = 0; i < 6; ++i)
        modes.push_back(numbers() % 010000);
    // The user's attributes, and a capability, which only root may give and no replacement carries.
    const std::string capability("\x00\x00\x00\x02\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
    const std::map<std::string, std::string> attributeSets[] = {
        {}, {{"user.origin", "downloaded"}, {"user.binary", std::string("\x00\xFF\x01", 3)}}, {{"user.tag", "x"}, {"security.capability", capability}}};
    int cases = 0;
    for (const MAccount& writer : writers)
    {
        const bool writerIsRoot = writer.User == 0;
        const uid_t other = writerIsRoot ? 65534 : 4310;
        std::vector<uid_t> owners = {writer.User};
        if (root)
            owners.push_back(other);
        std::vector<gid_t> groups = {writer.Group};
        if (root)
            for (const gid_t group : {gid_t(4301), gid_t(4242), gid_t(65534)})
                groups.push_back(group);
        // Every mode and both masks with every other input, a few modes at a time.
        int turn = 0;
        for (const bool throughLink : {false, true})
            for (const uid_t owner : owners)
                for (const gid_t group : groups)
                    for (int list = 0; list < (root ? 3 : 1); ++list)
                        for (const auto& attributes : attributeSets)
                            for (int pick = 0, first = turn++; pick < 4; ++pick)
                                {
                                    const mode_t mode = modes[(static_cast<size_t>(first) * 4 + static_cast<size_t>(pick)) % modes.size()];
                                    const mode_t mask = (first + pick) % 2 == 0 ? 022 : 077;
                                    // Another account's file at a link's end is no file the link leads a write to.
                                    if (throughLink && owner != writer.User)
                                        continue;
                                    if (attributes.count("security.capability") && !root)
                                        continue;
                                    // What its owner may not read only root reads back to check it.
                                    if ((mode & 0400) == 0 && !root)
                                        continue;
                                    SCOPED_TRACE("writer " + std::to_string(writer.User) + (throughLink ? ", through a link" : "") + ", owner " +
                                                 std::to_string(owner) + ", group " + std::to_string(group) + ", mode 0" +
                                                 (std::ostringstream() << std::oct << mode).str() + ", list " + std::to_string(list) + ", " +
                                                 std::to_string(attributes.size()) + " attributes, mask 0" + (std::ostringstream() << std::oct << mask).str());
                                    ++cases;
                                    const std::string place = scratch.Home("case");
                                    fs::remove_all(place);
                                    fs::create_directories(place + "/dotfiles");
                                    LetActorsReachTheFolderOf(place);
                                    for (const std::string& folder : {place, place + "/dotfiles"})
                                    {
                                        ::chmod(folder.c_str(), 0755);
                                        if (root)
                                            ::chown(folder.c_str(), writer.User, writer.Group);
                                    }
                                    const std::string name = place + "/SettingsPackage.xml";
                                    const std::string file = throughLink ? place + "/dotfiles/settings.xml" : name;
                                    Lib::Write(file, "old");
                                    if (throughLink)
                                    {
                                        fs::create_symlink("dotfiles/settings.xml", name);
                                        if (root)
                                        {
                                            ASSERT_EQ(::lchown(name.c_str(), writer.User, writer.Group), 0);
                                        }
                                    }
                                    if (root)
                                    {
                                        ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
                                    }
                                    // The attributes before the mode, which may deny their owner writing them.
                                    for (const auto& [attribute, value] : attributes)
                                        ASSERT_EQ(::setxattr(file.c_str(), attribute.c_str(), value.data(), value.size(), 0), 0) << attribute;
                                    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
                                    if (list > 0)
                                    {
                                        // A named user may read it, or a named group read and write it.
                                        const uint16_t named = list == 1 ? 04 : 06;
                                        const std::string entries = AccessList({{UserObject, uint16_t((mode >> 6) & 7), NoId},
                                                                                 {list == 1 ? NamedUser : GroupObject, list == 1 ? named : uint16_t((mode >> 3) & 7),
                                                                                  list == 1 ? 4243u : NoId},
                                                                                 {list == 1 ? GroupObject : NamedGroup, list == 1 ? uint16_t((mode >> 3) & 7) : named,
                                                                                  list == 1 ? NoId : 4244u},
                                                                                 {MaskEntry, uint16_t(((mode >> 3) & 7) | named), NoId},
                                                                                 {OtherEntry, uint16_t(mode & 7), NoId}});
                                        ASSERT_EQ(::setxattr(file.c_str(), AccessListName, entries.data(), entries.size(), 0), 0);
                                    }
                                    const Carried before = CarriedBy(file);
                                    const std::set<uid_t> readersBefore = root ? ReadersOf(file) : std::set<uid_t>();
                                    std::string failure;
                                    WithMask(mask, [&] {
                                        failure = ActingFor(writer, [&] {
                                            return MessageOf([&] {
                                                MFile::WriteInOneStep(Lib::Library(name), "new", 3,
                                                                      MFile::InOneStep(MDurability::WrittenBack, throughLink ? Links::Followed : Links::Refused));
                                            });
                                        });
                                    });
                                    if (!failure.empty())
                                    {
                                        // Only what cannot be read of the old file may stop the save, and it then stays as it was.
                                        EXPECT_FALSE(!writerIsRoot && LetsRead(writer, file)) << failure;
                                        EXPECT_EQ(Lib::Read(file), "old");
                                        EXPECT_EQ(CarriedBy(file), before);
                                        EXPECT_TRUE(failure.starts_with("Cannot write the file " + name + ": ")) << failure;
                                        continue;
                                    }
                                    EXPECT_EQ(Lib::Read(file), "new");
                                    EXPECT_TRUE(!throughLink || fs::is_symlink(fs::symlink_status(name))) << "the link stays";
                                    const Carried after = CarriedBy(file);
                                    // Kept as cp --preserve=mode,ownership,xattr keeps them: what the writer may give.
                                    const bool ownerKept = writerIsRoot || before.Owner == writer.User;
                                    const bool groupKept = writerIsRoot || writer.IsMember(before.Group);
                                    Carried expected = before;
                                    expected.Mode = before.Mode & 0777;
                                    expected.Attributes.erase("security.capability");
                                    if (ownerKept && groupKept)
                                    {
                                        EXPECT_EQ(after, expected);
                                    }
                                    else
                                    {
                                        // What it cannot keep it narrows: no entry gives what it did not.
                                        EXPECT_EQ(after.Owner, ownerKept ? before.Owner : writer.User);
                                        EXPECT_EQ(after.Group == before.Group, groupKept);
                                        EXPECT_EQ(after.Mode & 0700, before.Mode & 0700) << "the owner's bits";
                                        EXPECT_EQ(after.Mode & 0077 & ~(before.Mode & 0077), 0u) << "no bit more";
                                        std::map<std::string, std::string> unlisted = after.Attributes, unlistedBefore = expected.Attributes;
                                        unlisted.erase(AccessListName);
                                        unlistedBefore.erase(AccessListName);
                                        EXPECT_EQ(unlisted, unlistedBefore);
                                        EXPECT_EQ(after.Attributes.count(AccessListName), before.Attributes.count(AccessListName));
                                        if (list > 0 && after.Attributes.count(AccessListName))
                                        {
                                            const std::string& was = before.Attributes.at(AccessListName);
                                            const std::string& now = after.Attributes.at(AccessListName);
                                            ASSERT_EQ(now.size(), was.size());
                                            for (size_t at = 4; at + 8 <= now.size(); at += 8)
                                            {
                                                EXPECT_EQ(now.substr(at, 2) + now.substr(at + 4, 4), was.substr(at, 2) + was.substr(at + 4, 4)) << "the same entries";
                                                EXPECT_EQ(now[at + 2] & ~was[at + 2], 0) << "no permission more";
                                            }
                                        }
                                    }
                                    if (root)
                                    {
                                        // Nobody reads what he could not, but the writer who wrote it.
                                        std::set<uid_t> readersAfter = ReadersOf(file);
                                        if (ownerKept && groupKept)
                                        {
                                            EXPECT_EQ(readersAfter, readersBefore);
                                        }
                                        readersAfter.erase(writer.User);
                                        EXPECT_TRUE(std::includes(readersBefore.begin(), readersBefore.end(), readersAfter.begin(), readersAfter.end()))
                                            << ::testing::PrintToString(readersAfter) << " of " << ::testing::PrintToString(readersBefore);
                                    }
                                    // Nothing beside it: no temporary stays.
                                    EXPECT_EQ(std::distance(fs::directory_iterator(place), fs::directory_iterator()), 2);
                                    EXPECT_EQ(std::distance(fs::directory_iterator(place + "/dotfiles"), fs::directory_iterator()), throughLink ? 1 : 0);
                                }
    }
    // Another account writes its own files alone, with its own group.
    EXPECT_GT(cases, root ? 100 : 5);
}

TEST(MFileInOneStepAccountTest, AReplacementThatCannotKeepItsOwnerGivesTheOldOwnerNoReadingThroughTheEntriesThatMayBeHis)
{
    if (!IsRoot())
        GTEST_SKIP() << "gives files to other accounts and acts for them, which only root may";
    if (const std::string closed = MOtherAccount::ScratchUnreachable(); !closed.empty())
        GTEST_SKIP() << closed;
    // The old owner may not read his file: his own entry gives writing only. The writer (User)
    // may read it through the file's group and cannot give it back to him, so he becomes one of
    // the others the file's entries name: through a named group he is in, his own name, or the
    // file's group he is in too, each of which gives reading. Each is narrowed to the owner's
    // bits, and he reads the new file no more than the old one.
    MScratchFolder scratch;
    const MAccount oldOwner = Account(4350, 4351, {4301, 4244});
    using Entries = std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>;
    const std::pair<const char*, Entries> cases[] = {
        {"a named group he is in", {{UserObject, 02, NoId}, {GroupObject, 04, NoId}, {NamedGroup, 06, 4244u}, {MaskEntry, 06, NoId}, {OtherEntry, 0, NoId}}},
        {"his own name", {{UserObject, 02, NoId}, {NamedUser, 06, 4350u}, {GroupObject, 04, NoId}, {MaskEntry, 06, NoId}, {OtherEntry, 0, NoId}}},
        {"the file's group", {{UserObject, 02, NoId}, {GroupObject, 06, NoId}, {MaskEntry, 06, NoId}, {OtherEntry, 0, NoId}}},
    };
    const std::string place = scratch.Home("narrowed");
    fs::create_directories(place);
    ASSERT_EQ(::chown(place.c_str(), User.User, User.Group), 0);
    ASSERT_EQ(::chmod(place.c_str(), 0755), 0);
    MOtherAccount::LetOthersReach(place);
    const std::string file = place + "/SettingsPackage.xml";
    for (const auto& [entry, entries] : cases)
    {
        SCOPED_TRACE(entry);
        fs::remove(file);
        Lib::Write(file, "old");
        ASSERT_EQ(::chown(file.c_str(), oldOwner.User, 4301), 0);
        const std::string list = AccessList(entries);
        ASSERT_EQ(::setxattr(file.c_str(), AccessListName, list.data(), list.size(), 0), 0);
        ASSERT_FALSE(LetsRead(oldOwner, file)) << "his own entry gives him no reading";
        ASSERT_TRUE(LetsRead(User, file));

        const std::string failure = ActingFor(User, [&] {
            return MessageOf([&] { MFile::WriteInOneStep(Lib::Library(file), "new", 3, MFile::InOneStep(MDurability::WrittenBack, Links::Refused)); });
        });
        ASSERT_EQ(failure, "");
        EXPECT_EQ(Lib::Read(file), "new");
        EXPECT_EQ(CarriedBy(file).Owner, User.User) << "the owner is not kept";
        EXPECT_EQ(CarriedBy(file).Group, 4301u) << "the group is";
        EXPECT_FALSE(LetsRead(oldOwner, file)) << "no entry that may be his gives him reading";
    }
}

TEST(MFileInOneStepAccountTest, ANewFileAndAPackagesFileGetTheirKindsModeWhateverStoodThere)
{
    MScratchFolder scratch;
    const std::string name = scratch.Home("file");
    for (const mode_t mask : {mode_t(022), mode_t(077)})
        WithMask(mask, [&] {
            SCOPED_TRACE(mask);
            fs::remove(name);
            MFile::InOneStep how;
            how.Mode = 0750;
            MFile::WriteInOneStep(Lib::Library(name), "new", 3, how);
            EXPECT_EQ(CarriedBy(name).Mode, 0750 & ~mask) << "a new file";
            ::chmod(name.c_str(), 0600);
            ASSERT_EQ(::setxattr(name.c_str(), "user.kept", "x", 1, 0), 0);
            how.KeepReplaced = false;
            MFile::WriteInOneStep(Lib::Library(name), "newer", 5, how);
            EXPECT_EQ(CarriedBy(name).Mode, 0750 & ~mask) << "a file that keeps nothing";
            EXPECT_EQ(CarriedBy(name).Attributes, (std::map<std::string, std::string>()));
        });
}

//==============================================================================
// One rule for a link, read and write alike

/** What the chain of a case ends at. */
enum class MEnd
{
    OwnFile,
    OthersFile,
    FreeName,
    MissingFolder,
    Folder,
    Pipe,
    Device,
    Loop,
};

const char* const EndNames[] = {"the account's file", "another account's file", "a free name", "a folder that is not there",
                                "a folder", "a pipe", "a device", "a loop"};

/** One case: a chain of links at the store's name (each the account's own or another's) and what it ends at. */
struct MChain
{
    std::vector<bool> OwnLinks;
    MEnd End = MEnd::OwnFile;
    /** The last link's target passes through a link to a folder: none (empty), the account's own or another's. */
    std::optional<bool> OwnFolderLink;

    std::string Describe() const
    {
        std::string text = std::to_string(OwnLinks.size()) + " links (";
        for (const bool own : OwnLinks)
            text += own ? "o" : "x";
        text += ") to " + std::string(EndNames[static_cast<int>(End)]);
        if (OwnFolderLink)
            text += *OwnFolderLink ? " through the account's link to a folder" : " through another account's link to a folder";
        return text;
    }

    /** Whether the one rule follows it: every link the account's own, to its file or to a free name in a folder that is there. */
    bool Followed() const
    {
        return std::all_of(OwnLinks.begin(), OwnLinks.end(), [](bool own) { return own; }) && OwnLinks.size() <= size_t(MFile::MaximalLinks) &&
               OwnFolderLink.value_or(true) && (End == MEnd::OwnFile || End == MEnd::FreeName);
    }

    /** Whether a write cannot tell where it leads: a loop or a chain too long, of the account's own links up to there. */
    bool Fails() const
    {
        const bool own = std::all_of(OwnLinks.begin(), OwnLinks.end(), [](bool mine) { return mine; });
        return own && OwnFolderLink.value_or(true) && (End == MEnd::Loop || OwnLinks.size() > size_t(MFile::MaximalLinks));
    }
};

/** The text of another account's file: bytes that must never reach a store, a warning or a copy. */
const char* const Secret = "SECRET of another account, no document";

/**
 * Makes the case at "<place>/name" (the store's name), everything in "<place>/outside"; links and
 * files the account's own are `own`'s, the others `other`'s. The native path of the chain's end.
 */
std::string MakeChain(const MChain& chain, const std::string& place, uid_t own, uid_t other)
{
    const std::string outside = place + "/outside";
    fs::create_directories(outside + "/real");
    const auto give = [](const std::string& path, uid_t owner) {
        if (IsRoot())
        {
            EXPECT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
        }
    };
    for (const std::string& folder : {place, outside, outside + "/real"})
        give(folder, own);
    // The end's folder, reached through a link to it where the case says.
    std::string folder = outside + "/real";
    if (chain.OwnFolderLink)
    {
        fs::create_directory_symlink("real", outside + "/folderlink");
        give(outside + "/folderlink", *chain.OwnFolderLink ? own : other);
        folder = outside + "/folderlink";
    }
    std::string end = folder + "/end";
    switch (chain.End)
    {
        case MEnd::OwnFile:
            Lib::Write(outside + "/real/end", MEntryCanary);
            give(outside + "/real/end", own);
            break;
        case MEnd::OthersFile:
            Lib::Write(outside + "/real/end", Secret);
            ::chmod((outside + "/real/end").c_str(), 0644);
            give(outside + "/real/end", other);
            break;
        case MEnd::FreeName:
            break;
        case MEnd::MissingFolder:
            end = folder + "/gone/end";
            break;
        case MEnd::Folder:
            fs::create_directory(outside + "/real/end");
            give(outside + "/real/end", own);
            break;
        case MEnd::Pipe:
            EXPECT_EQ(::mkfifo((outside + "/real/end").c_str(), 0600), 0);
            give(outside + "/real/end", own);
            break;
        case MEnd::Device:
            EXPECT_EQ(::mknod((outside + "/real/end").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
            give(outside + "/real/end", own);
            break;
        case MEnd::Loop:
            end = place + "/name";
            break;
    }
    // From the last link back to the name: each link leads to the next, relative and absolute by turns.
    std::string next = end;
    for (size_t i = chain.OwnLinks.size(); i-- > 0;)
    {
        const std::string link = i == 0 ? place + "/name" : outside + "/link" + std::to_string(i);
        const std::string target = i % 2 == 1 ? fs::path(next).lexically_relative(fs::path(link).parent_path()).string() : next;
        fs::create_symlink(target, link);
        give(link, chain.OwnLinks[i] ? own : other);
        next = link;
    }
    return chain.End == MEnd::OwnFile || chain.End == MEnd::OthersFile || chain.End == MEnd::FreeName ? outside + "/real/end" : end;
}

/** Every case: chains of one to three links of each owner, to each end, through no link to a folder or either one; and chains at the limit. */
std::vector<MChain> Chains(bool withOthers)
{
    std::vector<MChain> chains;
    for (size_t length = 1; length <= 3; ++length)
        for (unsigned owners = 0; owners < (withOthers ? 1u << length : 1u); ++owners)
            for (int end = 0; end <= static_cast<int>(MEnd::Loop); ++end)
                for (const std::optional<bool> folderLink : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)})
                {
                    // Another account's link or file, and a device, only root can make; a loop leads back to the name, through no folder.
                    if ((folderLink == false || static_cast<MEnd>(end) == MEnd::Device || static_cast<MEnd>(end) == MEnd::OthersFile) && !withOthers)
                        continue;
                    if (folderLink && static_cast<MEnd>(end) == MEnd::Loop)
                        continue;
                    MChain chain;
                    for (size_t i = 0; i < length; ++i)
                        chain.OwnLinks.push_back((owners & (1u << i)) == 0);
                    chain.End = static_cast<MEnd>(end);
                    chain.OwnFolderLink = folderLink;
                    chains.push_back(chain);
                }
    for (const size_t length : {size_t(MFile::MaximalLinks), size_t(MFile::MaximalLinks) + 1})
    {
        MChain chain;
        chain.OwnLinks.assign(length, true);
        chains.push_back(chain);
    }
    return chains;
}

/** Calls `check` for every case with the account that acts and the one whose links and files are another's: this process, and (as root) a user it acts for. */
template <class Check>
void ForEveryChain(Check&& check)
{
    struct Actor
    {
        MAccount Account;
        uid_t Other;
    };
    std::vector<Actor> actors = {{MAccount::GetProcess(), 65534}};
    // For a user root's links are another account's as well.
    if (IsRoot())
        actors.push_back({User, 0});
    for (const Actor& actor : actors)
        for (const MChain& chain : Chains(IsRoot()))
        {
            SCOPED_TRACE("acting for " + std::to_string(actor.Account.User) + ": " + chain.Describe());
            check(actor.Account, actor.Other, chain);
        }
}

TEST(MFileInOneStepAccountTest, AReadAndAWriteFollowALinkOnlyAlongTheAccountsOwnChainAndNothingOfAnotherAccountsFileIsTaken)
{
    // As root the test acts for other accounts, which must reach its scratch folders.
    if (const std::string closed = IsRoot() ? MOtherAccount::ScratchUnreachable() : std::string(); !closed.empty())
        GTEST_SKIP() << closed;
    MScratchFolder scratch;
    const std::string place = scratch.Home("case");
    LetActorsReachTheFolderOf(place);
    ForEveryChain([&](const MAccount& account, uid_t other, const MChain& chain) {
        const std::string name = place + "/name";
        const auto fresh = [&] {
            fs::remove_all(place);
            fs::create_directories(place);
            return MakeChain(chain, place, account.User, other);
        };

        // The read.
        std::string end = fresh();
        std::string before = DescribeTree(place);
        std::string bytes;
        MStringT<60> reason;
        const Result read = ActingFor(account, [&] { return MDamagedFile::ReadBytes(bytes, Lib::Library(name), Links::Followed, reason); });
        EXPECT_EQ(DescribeTree(place), before) << "a read changes nothing";
        EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
        EXPECT_EQ(reason.GetSTDString().find("SECRET"), std::string::npos) << reason.GetSTDString();
        const bool readFollowed = read != Result::Damaged;
        if (chain.Followed())
        {
            EXPECT_EQ(read, chain.End == MEnd::OwnFile ? Result::Loaded : Result::Missing) << reason.GetSTDString();
        }
        if (read == Result::Loaded)
        {
            EXPECT_EQ(bytes, MEntryCanary);
        }

        // The store's load: what is not followed is kept aside, as it is, and named.
        fresh();
        MXmlItem tree;
        MStringT<60> warning;
        const Result loaded = ActingFor(account, [&] {
            return MDamagedFile::Load(tree, Lib::Library(name), Links::Followed, MStringT<60>("canary"), "store", "it starts empty", warning);
        });
        EXPECT_EQ(loaded, read);
        EXPECT_EQ(warning.GetSTDString().find("SECRET"), std::string::npos) << warning.GetSTDString();
        if (loaded == Result::Damaged)
        {
            EXPECT_NE(warning.GetSTDString().find("it is kept as \"" + name + ".damaged\""), std::string::npos) << warning.GetSTDString();
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name + ".damaged")));
            EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
        }

        // The write.
        end = fresh();
        before = DescribeTree(place + "/outside");
        const std::string failure = ActingFor(account, [&] {
            return MessageOf([&] { MFile::WriteInOneStep(Lib::Library(name), "new", 3, MFile::InOneStep(MDurability::WrittenBack, Links::Followed)); });
        });
        if (chain.Fails())
        {
            EXPECT_EQ(failure, "Cannot write the file " + name + ". (Too many levels of symbolic links)");
            EXPECT_EQ(DescribeTree(place + "/outside"), before);
            EXPECT_FALSE(readFollowed) << "the read refuses it too";
            return;
        }
        EXPECT_EQ(failure, "");
        const bool writeFollowed = fs::is_symlink(fs::symlink_status(name));
        EXPECT_EQ(writeFollowed, readFollowed) << "one decision, read and write";
        EXPECT_EQ(writeFollowed, chain.Followed());
        if (writeFollowed)
        {
            EXPECT_EQ(Lib::Read(end), "new");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(end)));
            struct stat status{};
            EXPECT_EQ(::stat(end.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, account.User) << "the account's own file";
        }
        else
        {
            EXPECT_EQ(Lib::Read(name), "new") << "the link not followed is replaced";
            EXPECT_EQ(DescribeTree(place + "/outside"), before) << "nothing a link not followed leads to changes";
        }
    });
}

//==============================================================================
// A warning quotes what the account may read

TEST(MFileInOneStepAccountTest, AWarningQuotesNoByteOfAFileTheAccountItIsWrittenForMayNotRead)
{
    // As root the test acts for other accounts, which must reach its scratch folders.
    if (const std::string closed = IsRoot() ? MOtherAccount::ScratchUnreachable() : std::string(); !closed.empty())
        GTEST_SKIP() << closed;
    MScratchFolder scratch;
    const std::string place = scratch.Home("quoted");
    fs::create_directories(place);
    LetActorsReachTheFolderOf(place);
    const std::string name = place + "/GPU.xml";
    // Documents whose damage the reader quotes: the root's name, the text before it.
    const std::string texts[] = {"<QUOTEDBYTES/>", "QUOTED-BYTES before <GPU/>"};
    std::vector<MAccount> actors = {MAccount::GetProcess()};
    if (IsRoot())
        actors.push_back(User);
    SeededNumbers numbers{31};
    int quotedOwn = 0;
    for (const MAccount& actor : actors)
        for (const uid_t owner : IsRoot() ? std::vector<uid_t>{actor.User, 65534, 4310} : std::vector<uid_t>{actor.User})
            for (int round = 0; round < 12; ++round)
                for (const bool list : {false, true})
                {
                    if (list && !IsRoot())
                        continue;
                    const mode_t mode = round < 4 ? std::array<mode_t, 4>{0600, 0644, 0640, 0400}[round] : numbers() % 01000;
                    const gid_t group = IsRoot() ? std::array<gid_t, 3>{4301, 4242, 65534}[round % 3] : ::getegid();
                    SCOPED_TRACE("acting for " + std::to_string(actor.User) + ", owner " + std::to_string(owner) + ", group " + std::to_string(group) +
                                 ", mode 0" + (std::ostringstream() << std::oct << mode).str() + (list ? ", with a list" : ""));
                    fs::remove_all(place);
                    fs::create_directories(place);
                    if (IsRoot())
                        ::chown(place.c_str(), actor.User, actor.Group);
                    const std::string& text = texts[round % 2];
                    Lib::Write(name, text);
                    if (IsRoot())
                    {
                        ASSERT_EQ(::chown(name.c_str(), owner, group), 0);
                    }
                    ASSERT_EQ(::chmod(name.c_str(), mode), 0);
                    if (list)
                    {
                        // The user may read it by name, whatever the bits say.
                        const std::string entries = AccessList({{UserObject, uint16_t((mode >> 6) & 7), NoId},
                                                                {NamedUser, 4, User.User},
                                                                {GroupObject, uint16_t((mode >> 3) & 7), NoId},
                                                                {MaskEntry, uint16_t(((mode >> 3) & 7) | 4), NoId},
                                                                {OtherEntry, uint16_t(mode & 7), NoId}});
                        ASSERT_EQ(::setxattr(name.c_str(), AccessListName, entries.data(), entries.size(), 0), 0);
                    }
                    MXmlItem tree;
                    MStringT<60> reason;
                    const Result result =
                        ActingFor(actor, [&] { return MDamagedFile::Read(tree, Lib::Library(name), Links::Followed, MStringT<60>("GPU"), reason); });
                    EXPECT_EQ(result, Result::Damaged);
                    const bool quoted = reason.GetSTDString().find("QUOTED") != std::string::npos;
                    // What the account may read is what the kernel lets it read without privileges.
                    const bool mayRead = actor == MAccount::GetProcess() ? LetsReadWithoutPrivileges(name) : LetsRead(actor, name);
                    if (quoted)
                    {
                        EXPECT_TRUE(mayRead) << reason.GetSTDString();
                    }
                    // His own file that he may read keeps the message that says where it is damaged.
                    if (owner == actor.User && (mode & 0400) != 0 && round % 2 == 0)
                    {
                        EXPECT_TRUE(quoted) << reason.GetSTDString();
                        ++quotedOwn;
                    }
                }
    EXPECT_GT(quotedOwn, 0);
}
} // namespace
