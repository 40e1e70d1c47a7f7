#include "kernel/MSystemPath.h"

#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"

#include "../common/MScopedEnvironment.h"
#include "MFileTestHelpers.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pwd.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace
{
using S = MFile::SystemPath;

//==============================================================================
// A folder asked for while the program loads. This file's statics are made before the library's
// (it is linked first), so the table must not be one of the statics that loading makes: making
// it afterwards would empty what this first request filled in. Only the home folder is asked
// for, which exists, so loading creates nothing.

std::string AskForHome()
{
    try
    {
        return S::Get(S::User).GetSTDString();
    }
    catch (const MException&)
    {
        return std::string();
    }
}

const std::string HomeAskedWhileLoading = AskForHome();
std::string HomeAskedAtStart;

/** Asks again once loading is over, before any test or scratch folder works the table out anew. */
class AskAtStart final : public testing::Environment
{
public:
    void SetUp() override { HomeAskedAtStart = AskForHome(); }
};

[[maybe_unused]] testing::Environment* const AskAtStartRegistered = testing::AddGlobalTestEnvironment(new AskAtStart);

TEST(MSystemPathTest, AFolderAskedForWhileTheProgramLoadsStaysInTheTable)
{
    ASSERT_FALSE(HomeAskedWhileLoading.empty());
    EXPECT_EQ(HomeAskedAtStart, HomeAskedWhileLoading);
}

// The scratch folder makes the table be worked out again below its root and home folder.
TEST(MSystemPathTest, TableCreatesEachFolderBelowRootAndHome)
{
    MScratchFolder scratch;
    // A file where the logs folder belongs makes that request fail.
    MScratchFolder::Write(scratch.Home("Desktop/Logs"), "not a folder");
    EXPECT_EQ(MessageOf([] { S::Get(S::Logs); }), "Could not create path \"" + scratch.Home("Desktop/Logs") + "\".");
    std::filesystem::remove(scratch.Home("Desktop/Logs"));

    const std::string data = scratch.Root("Library/Application Support/Brenmoor");
    const std::string userData = scratch.Home("Library/Application Support/Brenmoor");
    const std::pair<const char*, std::string> expected[S::Count] = {
        {"data", data},
        {"userdata", userData},
        {"user", scratch.Home()},
        {"documents", scratch.Root("Users/Shared/Documents")},
        {"userdocuments", scratch.Home("Documents")},
        {"programfiles", scratch.Root("Applications")},
        {"components", scratch.Root("System/Library")},
        {"startmenu", data + "/Menu"},
        {"userstartmenu", userData + "/Menu"},
        {"startmenuprograms", data + "/Menu"},
        {"userstartmenuprograms", userData + "/Menu"},
        {"desktop", scratch.Home("Desktop")},
        {"userdesktop", scratch.Home("Desktop")},
        {"system", data + "/LIB"},
        {"lib", data + "/LIB"},
        {"fonts", scratch.Root("Library/Fonts")},
        {"download", scratch.Home("Downloads")},
        {"mymusic", scratch.Home("Music")},
        {"myvideo", scratch.Home("Movies")},
        {"mypictures", scratch.Home("Pictures")},
        {"temp", data + "/tmp"},
        {"logs", scratch.Home("Desktop/Logs")},
    };
    for (int i = 0; i < S::Count; ++i)
    {
        EXPECT_STREQ(S::Names[i], expected[i].first);
        EXPECT_EQ(S::Get(static_cast<S::Enum>(i)).GetSTDString(), expected[i].second) << expected[i].first;
        EXPECT_TRUE(std::filesystem::is_directory(expected[i].second)) << expected[i].first;
    }

    EXPECT_EQ(MFile::GetLogPath(MStringT<60>()).GetSTDString(), scratch.Home("Desktop/Logs"));
    EXPECT_EQ(MFile::GetLogPath(MStringT<60>("install.log")).GetSTDString(), scratch.Home("Desktop/Logs/install.log"));

    // Temporary names: digits and the ending, each one a fresh file that no other caller gets.
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i)
    {
        const std::string name = MFile::GetTemporaryFileName(0, MStringT<60>(".jpg")).GetSTDString();
        ASSERT_EQ(name.rfind(data + "/tmp/", 0), 0u) << name;
        const std::string leaf = name.substr(data.size() + 5);
        ASSERT_GT(leaf.size(), 4u);
        EXPECT_EQ(leaf.substr(leaf.size() - 4), ".jpg");
        EXPECT_EQ(leaf.find_first_not_of("0123456789"), leaf.size() - 4) << leaf;
        EXPECT_TRUE(std::filesystem::is_regular_file(name));
        EXPECT_TRUE(names.insert(name).second);
    }
    EXPECT_EQ(MFile::GetTemporaryFileName(1, MStringT<60>(".part")).GetSTDString(), data + "/tmp/.part");
    // The stale file is removed and the name handed out again.
    EXPECT_EQ(MFile::GetTemporaryFileName(1, MStringT<60>(".part")).GetSTDString(), data + "/tmp/.part");
}
TEST(MSystemPathTest, WithoutHomeTheAccountsHomeFolderHoldsTheUserFolders)
{
    MScratchFolder scratch;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    ASSERT_EQ(getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found), 0);
    ASSERT_NE(found, nullptr);
    const std::string account = found->pw_dir;
    for (const char* home : {static_cast<const char*>(nullptr), ""})
    {
        MScopedEnvironment unset("HOME", home);
        S::ForgetForTesting();
        EXPECT_EQ(MFileSystemRoot::GetHome().GetSTDString(), account);
        // Only looked up, never made: the account's real home is no scratch folder.
        EXPECT_EQ(S::Peek(S::UserData).GetSTDString(), account + "/Library/Application Support/Brenmoor");
        EXPECT_EQ(MPathFormat<0>::GetCorrectPath(MStringT<60>("~/x")).GetSTDString(), account + "/x");
    }
    S::ForgetForTesting();
}
} // namespace
