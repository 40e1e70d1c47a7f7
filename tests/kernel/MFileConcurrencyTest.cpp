#include "kernel/MException.h"
#include "kernel/MFile.h"

#include "../common/MScratchFolder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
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

// Threads of one process writing one file in one step each replace it whole, and none leaves its
// temporary behind.
TEST(MFileConcurrencyTest, ThreadsWritingOneFileAtOnceEachReplaceItWhole)
{
    MScratchFolder scratch;
    std::vector<std::thread> writers;
    for (int thread = 0; thread < 8; ++thread)
        writers.emplace_back([thread] {
            const std::string text(4096, static_cast<char>('a' + thread));
            for (int round = 0; round < 50; ++round)
                MFile::WriteInOneStep(MStringT<60>("~/shared.xml"), text.data(), static_cast<long long>(text.size()));
        });
    for (std::thread& writer : writers)
        writer.join();
    const std::string text = MScratchFolder::Read(scratch.Home("shared.xml"));
    ASSERT_EQ(text.size(), 4096u);
    EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Home()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"shared.xml"});
}
