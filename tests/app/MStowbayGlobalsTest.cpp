// The folders the stores are kept in: a run that makes and checks them does so with the rights of
// the account that controls each folder on their way, whoever's link or folder stands there.

#include "AppTestSupport.h"

#include "app/MStowbayGlobals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
TEST(MStowbayGlobalsTest, AStoresFolderIsMadeAndCheckedOnlyWithTheRightsOfTheAccountThatControlsItsWay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only a run as root works for other accounts.";
    constexpr uid_t His = HisAccount;
    const std::string root = std::getenv("KESTOWE_ROOT");
    // A folder of root's that no other account may enter, his link to it, and a folder of his.
    bool linked = false;
    const std::string secret = LinkToRootsPrivateFolder(root + "/HisLink", His, linked);
    ASSERT_TRUE(linked);
    fs::create_directories(root + "/His");
    ASSERT_EQ(::chown((root + "/His").c_str(), His, His), 0);

    EXPECT_EQ(Std(GetFolderWriteProblem(Text(root + "/HisLink/New/Downloader"))), "Permission denied");
    EXPECT_FALSE(fs::exists(secret + "/New")) << "nothing is made where his link leads and he may not write";

    EXPECT_EQ(Std(GetFolderWriteProblem(Text(root + "/His/Downloader"))), "");
    struct stat made{};
    ASSERT_EQ(::lstat((root + "/His/Downloader").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, His) << "what is made in his folder is his";

    EXPECT_EQ(Std(GetFolderWriteProblem(Text(root + "/Own/Downloader"))), "");
    ASSERT_EQ(::lstat((root + "/Own/Downloader").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 0u) << "what is made in root's folders is root's";
}
} // namespace
