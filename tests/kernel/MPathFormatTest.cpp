#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Path = MPathFormat<0>;

std::string PathText(const MStringT<60>& s)
{
    return s.GetSTDString();
}

struct TwoArgumentCase
{
    const char* First;
    const char* Second;
    const char* Expected;
};

TEST(MPathFormatTest, AppendPathJoinsAndClimbs)
{
    const TwoArgumentCase cases[] = {
        {"a/b", "../c", "a/c"},        {"a/b/", "../../x", "x"},    {"a/", "../../x", "../x"}, {"../", "../x", "../../x"},
        {"/a/", "../../x", "/../x"},   {"/", "", "/"},              {"/", "x", "/x"},          {"/", "/x", "/x"},
        {"", "x", "x"},                {"a", "/", "a"},             {"a", "/b", "a/b"},        {"a", "//b", "a//b"},
        {"a", "", "a"},                {"a\\", "b", "a\\/b"},       {"a/b", "..", "a/"},       {"\\", "x", "\\x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathText(Path::AppendPath(MStringT<60>(c.First), MStringT<60>(c.Second))), c.Expected) << c.First << " + " << c.Second;
}

TEST(MPathFormatTest, SplittingOperations)
{
    struct Case
    {
        const char* Path;
        const char* Folder;
        const char* Name;
        const char* Extension;
        const char* NameNoExt;
        const char* PathNoExt;
    };
    const Case cases[] = {
        {"file.txt", "/", "file.txt", "txt", "file", "file"},
        {"/file.txt", "/", "file.txt", "txt", "file", "/file"},
        {"", "/", "", "", "", ""},
        {"a/b/", "a/b", "", "", "", "a/b/"},
        {"archive.tar.gz", "/", "archive.tar.gz", "gz", "archive.tar", "archive.tar"},
        {".profile", "/", ".profile", "profile", "", ""},
        {"dir.d/file", "dir.d", "file", "", "file", "dir.d/file"},
        {"a\\b/c\\d.e", "a\\b/c", "d.e", "e", "d", "a\\b/c\\d"},
    };
    for (const auto& c : cases)
    {
        const MStringT<60> path(c.Path);
        EXPECT_EQ(PathText(Path::ExtractPath(path)), c.Folder) << c.Path;
        EXPECT_EQ(PathText(Path::ExtractFileName(path)), c.Name) << c.Path;
        EXPECT_EQ(PathText(Path::ExtractExtension(path)), c.Extension) << c.Path;
        EXPECT_EQ(PathText(Path::ExtractFileNameNoExt(path)), c.NameNoExt) << c.Path;
        EXPECT_EQ(PathText(Path::ExtractFilePathNoExt(path)), c.PathNoExt) << c.Path;
    }
}

TEST(MPathFormatTest, ChangeExtension)
{
    const TwoArgumentCase cases[] = {
        {"dir.d/file", "txt", "dir.d/file.txt"}, {"a.wav", "flac", "a.flac"}, {"a.wav", "", "a."}, {".profile", "x", ".x"}, {"a.b\\c", "d", "a.b\\c.d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathText(Path::ChangeExtension(MStringT<60>(c.First), MStringT<60>(c.Second))), c.Expected) << c.First;
}

class MPathFormatEnvironmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        SavedHome = home ? home : "";
        HadHome = home != nullptr;
        char* folder = getcwd(nullptr, 0);
        SavedFolder = folder;
        std::free(folder);
    }

    void TearDown() override
    {
        if (HadHome)
            setenv("HOME", SavedHome.c_str(), 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(chdir(SavedFolder.c_str()), 0);
    }

    std::string SavedHome;
    std::string SavedFolder;
    bool HadHome = false;
};

TEST_F(MPathFormatEnvironmentTest, GetCorrectPathNormalises)
{
    setenv("HOME", "/home/tester", 1);
    ASSERT_EQ(chdir("/tmp"), 0);
    const char* cases[][2] = {
        {"", "/"},           {"a\\b", "/tmp/a/b"}, {"/a/b/", "/a/b"}, {"/a//", "/a"},          {"/", "/"},
        {"~/Music", "/home/tester/Music"},         {"~", "/home/tester"},  {"~x", "/home/testerx"}, {"./a/../b", "/tmp/./a/../b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathText(Path::GetCorrectPath(MStringT<60>(c[0]))), c[1]) << c[0];

    // Without HOME the account's home folder of the password database.
    unsetenv("HOME");
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(PathText(Path::GetCorrectPath(MStringT<60>("~/Documents"))), std::string(account->pw_dir) + "/Documents");
}

TEST_F(MPathFormatEnvironmentTest, GetCorrectPathOfACorrectPathIsThatPath)
{
    // A folder stored after it was read must read back the same: every result is already normal.
    ASSERT_EQ(chdir("/tmp"), 0);
    struct Case
    {
        const char* Home;
        const char* Path;
        const char* Expected;
    };
    // A backslash that HOME holds is a byte of the folder's name, never a separator.
    const Case cases[] = {
        {"/home/tester", "~//", "/home/tester"},   {"/home/tester", "~/a//", "/home/tester/a"}, {"/home/tester", "/a\\\\", "/a"},
        {"/home/tester", "a//", "/tmp/a"},          {"/home/tester", "//", "/"},                 {"/home/tester", "///", "/"},
        {"/home/tester/", "~", "/home/tester"},     {"/home/tester/", "~/", "/home/tester"},     {"/home/te\\ster", "~/a", "/home/te\\ster/a"},
        {"relative", "~/a", "/tmp/relative/a"},   {"/", "~", "/"},                             {"/", "~/a", "//a"},
    };
    for (const auto& c : cases)
    {
        setenv("HOME", c.Home, 1);
        const MStringT<60> once = Path::GetCorrectPath(MStringT<60>(c.Path));
        EXPECT_EQ(PathText(once), c.Expected) << c.Path << " with HOME " << c.Home;
        EXPECT_EQ(PathText(Path::GetCorrectPath(once)), PathText(once)) << c.Path << " with HOME " << c.Home;
    }
}

TEST_F(MPathFormatEnvironmentTest, NonAsciiHomeAndCurrentFolderAreUtf8)
{
    setenv("HOME", "/home/j\xC3\xB6rg", 1);
    const MStringT<60> home = Path::GetCorrectPath(MStringT<60>("~"));
    ASSERT_EQ(home.GetLength(), 10);
    EXPECT_EQ(home.GetAt(7), 0xF6);

    char pattern[] = "/tmp/kestowe-path-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = std::string(pattern) + "/\xC3\xA9t\xC3\xA9";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    MFile::SetCurrentPath(MFileSystemRoot::FromNative(folder.c_str()));
    char* current = getcwd(nullptr, 0);
    EXPECT_EQ(std::string(current), folder);
    std::free(current);
    EXPECT_EQ(Path::GetCurrentPath().GetSTDString(), folder);
    EXPECT_EQ(chdir("/"), 0);
    rmdir(folder.c_str());
    rmdir(pattern);
}

TEST(MPathFormatTest, GetRelativePath)
{
    const TwoArgumentCase cases[] = {
        {"/a/b", "/a/b", ""}, {"/A/B", "/a/b", ""},       {"/a/b/c", "/a", "b/c"}, {"/a/x", "/a/b/c", "../../x"},
        {"a/b", "/a", "a/b"}, {"/a/b", "", "/a/b"},       {"/a/b", "/", "/a/b"},   {"/x/y", "/a", "../x/y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathText(Path::GetRelativePath(MStringT<60>(c.First), MStringT<60>(c.Second))), c.Expected) << c.First << " from " << c.Second;
}

TEST(MPathFormatTest, AppendExtensionAlwaysAddsTheDot)
{
    EXPECT_EQ(PathText(Path::AppendExtension(MStringT<60>("a"), MStringT<60>("txt"))), "a.txt");
    EXPECT_EQ(PathText(Path::AppendExtension(MStringT<60>("a"), MStringT<60>(""))), "a.");
    EXPECT_EQ(PathText(Path::AppendExtension(MStringT<60>("a.txt"), MStringT<60>("txt"))), "a.txt.txt");
}

TEST(MPathFormatTest, IsSamePathComparesEveryCharacter)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/a/Data", "/a/Data", true}, {"/a/Data", "/a/data", false}, {"/a/caf\u00e9", "/a/cafe", false},
        {"/a/b", "/a/b/", false},     {"", "", true},                {"x", "", false},
    };
    for (const auto& [first, second, same] : cases)
        EXPECT_EQ(Path::IsSamePath(MStringT<60>(first), MStringT<60>(second)), same) << first << " and " << second;
}

TEST(MPathFormatTest, IsContainedRelativePath)
{
    const std::pair<const char*, bool> cases[] = {
        {"", true},     {"a/b", true},   {"./a", true},     {"a/./b", true}, {"a..b/c", true}, {"/a", false},
        {"\\a", false}, {"a/../b", false}, {"a/..", false}, {"a/. ./b", false}, {"a\\...\\b", false}, {" .. ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MFile::IsContainedRelativePath(MStringT<60>(c.first)), c.second) << '"' << c.first << '"';
}
} // namespace
