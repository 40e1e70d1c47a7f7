#include "kernel/MException.h"
#include "kernel/MFile.h"

#include "../common/MScratchFolder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

// The download thread and the GUI thread both make the data folders they need: a folder that
// another thread made in between is made, not a failure.
TEST(MFileConcurrencyTest, ThreadsCreatingOnePathAtOnceAllSucceed)
{
    MScratchFolder scratch;
    constexpr int Threads = 4;
    for (int round = 0; round < 20; ++round)
    {
        const MStringT<60> path = MScratchFolder::Library(scratch.Temp("r" + std::to_string(round) + "/a/b/c/d/e"));
        std::atomic<int> failures{0};
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&] {
                ++ready;
                while (ready.load() < Threads)
                    std::this_thread::yield();
                try
                {
                    MFile::CreatePath(path);
                }
                catch (MException&)
                {
                    ++failures;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0) << round;
        EXPECT_TRUE(MFile::IsDirectory(path));
    }
}
