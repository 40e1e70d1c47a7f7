// Children started without waiting: one reaper collects them, from whatever threads they were
// started, and leaves every other child of the process to whoever waits for it.

#include "kernel/MFile.h"

#include "kernel/MStringList.h"

#include "../common/MReadProcessFile.h"
#include "MFileTestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Lib = MScratchFolder;

/** The number of threads of this process. */
int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

/** The ids of this process's children whose command line mentions `marker`. */
std::vector<pid_t> ChildrenMentioning(const std::string& marker)
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string text = MReadProcessFile(entry.path() / "stat");
        // The parent is the second field after the command name, which ends with the last ')'.
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        char state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent != getpid())
            continue;
        if (MReadProcessFile(entry.path() / "cmdline").find(marker) != std::string::npos)
            children.push_back(std::stoi(name));
    }
    return children;
}

/** True when the process is gone: it has ended and its status has been collected. */
bool IsReaped(pid_t child)
{
    return !std::filesystem::exists("/proc/" + std::to_string(child));
}

/** Waits (at most 20 s, checking every 10 ms) until the condition holds; its last value. */
bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/** Starts `sh -c script` with the further arguments, without waiting for it. */
void StartShell(const std::string& script, const std::vector<std::string>& arguments)
{
    MStringList list{MStringT<60>("-c"), MStringT<60>(script.c_str()), MStringT<60>("sh")};
    for (const std::string& argument : arguments)
        list.Add(MStringT<60>(argument.c_str()));
    EXPECT_EQ(MFile::ExecuteFile(MStringT<60>("/bin/sh"), &list, MStringT<60>(), 0), 0);
}
} // namespace

TEST(MExecuteConcurrencyTest, OneReaperCollectsEveryChildNobodyWaitsFor)
{
    MScratchFolder scratch;
    const std::string release = scratch.Temp("release");
    StartShell("exit 0", {});
    ASSERT_TRUE(Eventually([] { return ChildrenMentioning("exit 0").empty(); }));
    const int threadsBefore = ThreadCount();

    // Sixteen children that run until released, started from four threads at once.
    std::vector<std::thread> starters;
    for (int t = 0; t < 4; ++t)
        starters.emplace_back([&] {
            for (int i = 0; i < 4; ++i)
                StartShell("while [ ! -e \"$1\" ]; do sleep 0.01; done", {release});
        });
    for (std::thread& starter : starters)
        starter.join();
    const std::vector<pid_t> children = ChildrenMentioning(release);
    EXPECT_EQ(children.size(), 16u);
    // No thread waits for any one of them.
    EXPECT_EQ(ThreadCount(), threadsBefore);

    Lib::Write(release, "");
    for (pid_t child : children)
        EXPECT_TRUE(Eventually([child] { return IsReaped(child); })) << "child " << child << " left as a zombie";
}

TEST(MExecuteConcurrencyTest, ReaperLeavesOtherChildrenToTheirOwners)
{
    MScratchFolder scratch;
    // A child of our own, which the reaper must not collect.
    char* arguments[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>("exit 7"), nullptr};
    pid_t own = -1;
    ASSERT_EQ(posix_spawn(&own, "/bin/sh", nullptr, nullptr, arguments, environ), 0);

    const std::string marker = scratch.Temp("quick");
    for (int i = 0; i < 3; ++i)
        StartShell(": \"$1\"", {marker});
    EXPECT_TRUE(Eventually([&] { return ChildrenMentioning(marker).empty(); }));
    // Ours has ended meanwhile (a zombie until we collect it), and its status is still ours.
    int status = 0;
    ASSERT_EQ(waitpid(own, &status, 0), own);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}
