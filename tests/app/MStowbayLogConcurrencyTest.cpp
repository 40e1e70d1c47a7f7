// Lines written to the log by two threads at once stay whole.

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

using namespace AppTest;

// Checks that concurrent calls of WriteToLog never interleave: two threads each write 300 lines
// made of a single letter, and after both are joined and the log is closed the file is read back
// and every line must hold one letter throughout.
TEST(LogConcurrency, TwoThreadsWriteWholeLines)
{
    const std::string folder = PrepareSettingsFolder();
    OpenApplicationLog(true);
    constexpr int Lines = 300;
    const auto writer = [](char letter) {
        const std::string text(120, letter);
        for (int i = 0; i < Lines; ++i)
            WriteToLog(Text(text));
    };
    std::thread first(writer, 'a');
    std::thread second(writer, 'b');
    first.join();
    second.join();
    CloseApplicationLog();

    std::istringstream log(ReadFile(folder + "/log.txt"));
    std::string line;
    int count[2] = {0, 0};
    while (std::getline(log, line))
    {
        // A line is 20 characters of time stamp and blank, 120 letters and the carriage return,
        // 141 in all; getline strips only the line feed.
        ASSERT_EQ(line.size(), 20u + 120u + 1u) << line;
        ASSERT_EQ(line.back(), '\r');
        const char letter = line[20];
        ASSERT_TRUE(letter == 'a' || letter == 'b') << line;
        ASSERT_EQ(line.substr(20, 120), std::string(120, letter)) << "a line mixed with another";
        ++count[letter - 'a'];
    }
    EXPECT_EQ(count[0], Lines);
    EXPECT_EQ(count[1], Lines);
}
