#include "../../common/MScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

//==============================================================================
// Loading a program that links the GUI library touches none of the user's folders: this very
// executable, started to list its tests (as ctest does when it builds its test list) with a fresh
// home, root and temporary folder, leaves all three empty.
//==============================================================================

namespace
{
/** Runs this executable with the arguments and this process's environment; its exit status, or -1. */
int RunThisExecutable(const std::vector<std::string>& arguments)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

/** Everything below the folder, as paths relative to it. */
std::vector<std::string> Contents(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found.push_back(std::filesystem::relative(entry.path(), folder).string());
    return found;
}
} // namespace

TEST(MWindowsLoadTest, ListingTheTestsLeavesAFreshHomeRootAndTemporaryFolderEmpty)
{
    MScratchFolder scratch; // points the three variables at its empty folders
    ASSERT_EQ(RunThisExecutable({"--gtest_list_tests"}), 0);
    EXPECT_EQ(Contents(scratch.Home()), std::vector<std::string>());
    EXPECT_EQ(Contents(scratch.Root()), std::vector<std::string>());
    EXPECT_EQ(Contents(scratch.Temp()), std::vector<std::string>());
}
