// The application log: the generations kept by a first instance, the second instance's own log
// and the form of a line.

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace AppTest;

namespace
{
// Exercises the application log through its files: a test opens the log, writes lines, closes it
// and then compares what stands in the settings folder. The log is state of the process and not of
// the fixture, so each test starts from a prepared folder and ends with the log closed. The tests
// cover the renaming of older logs at a start, the bytes of a line, a log that cannot be created,
// and when lines reach the file, at once or held back by a batch.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override { Folder = PrepareSettingsFolder(); }
    // Closes the log for a test that leaves it open or stops early at a failed assertion. Others
    // have closed it already, so a second close must do no harm.
    void TearDown() override { CloseApplicationLog(); }

    std::string Log(const char* name) const { return ReadFile(Folder + "/" + name); }
    bool Exists(const char* name) const { return std::filesystem::exists(Folder + "/" + name); }

    /** One run of a first (or second) instance that writes `text`. */
    void Run(const std::string& text, bool firstInstance = true)
    {
        OpenApplicationLog(firstInstance);
        WriteToLog(Text(text));
        CloseApplicationLog();
    }

    std::string Folder;
};
} // namespace

TEST_F(LogTest, StartsKeepThreeOlderGenerations)
{
    // Five starts are one more than the four files hold: start 5 is in log.txt, 4 to 2 have moved
    // to log.1.txt to log.3.txt, and start 1 must be gone.
    for (int start = 1; start <= 5; ++start)
        Run("start " + std::to_string(start));
    EXPECT_NE(Log("log.txt").find("start 5"), std::string::npos);
    EXPECT_NE(Log("log.1.txt").find("start 4"), std::string::npos);
    EXPECT_NE(Log("log.2.txt").find("start 3"), std::string::npos);
    EXPECT_NE(Log("log.3.txt").find("start 2"), std::string::npos);
    EXPECT_FALSE(Exists("log.4.txt"));
    for (const char* name : {"log.txt", "log.1.txt", "log.2.txt", "log.3.txt"})
        EXPECT_EQ(Log(name).find("start 1"), std::string::npos) << name;
}

TEST_F(LogTest, AGapInTheGenerationsMovesOnlyWhatIsThere)
{
    // With no log.txt and no log.2.txt before the run, only "one" has a move to make, from the
    // first generation to the second, and nothing follows it into log.1.txt.
    WriteFile(Folder + "/log.1.txt", "one");
    WriteFile(Folder + "/log.3.txt", "three");
    Run("new");
    EXPECT_EQ(Log("log.2.txt"), "one");
    EXPECT_EQ(Log("log.3.txt"), "three") << "nothing moved onto the third generation";
    EXPECT_FALSE(Exists("log.1.txt"));
}

TEST_F(LogTest, ASecondInstanceWritesItsOwnLogAndLeavesTheOthers)
{
    Run("first");
    const std::string first = Log("log.txt");
    Run("second", false);
    Run("again", false);
    EXPECT_EQ(Log("log.txt"), first);
    EXPECT_FALSE(Exists("log.1.txt"));
    EXPECT_EQ(Log("log.secondinstance.txt").find("second"), std::string::npos) << "each second instance replaces the file";
    EXPECT_NE(Log("log.secondinstance.txt").find("again"), std::string::npos);
}

TEST_F(LogTest, ALineIsTheLocalTimeAndTheTextEndedByCarriageReturnAndLineFeed)
{
    OpenApplicationLog(true);
    WriteToLog(Text("\nStowbay()"));
    WriteToLog(Text("Argument 0: /silent\n"));
    WriteToLog(Text("Größe"));
    CloseApplicationLog();
    // The match below covers the whole file, so this line would break it if it were written.
    WriteToLog(Text("dropped after closing"));
    // Line feeds inside the text are kept as they are, and the line end is added even behind one.
    // The literal is split before the "e" because it would otherwise be read as a further hex
    // digit of \x9F.
    const std::regex expected("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \nStowbay\\(\\)\r\n"
                              "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} Argument 0: /silent\n\r\n"
                              "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} Gr\xC3\xB6\xC3\x9F" "e\r\n");
    EXPECT_TRUE(std::regex_match(Log("log.txt"), expected)) << Log("log.txt");
}

TEST_F(LogTest, ALogThatCannotBeCreatedLeavesTheRunWithoutLog)
{
    // A folder at the log's name cannot be opened as a file.
    std::filesystem::create_directory(Folder + "/log.txt");
    OpenApplicationLog(true);
    WriteToLog(Text("nowhere"));
    CloseApplicationLog();
    // The start may have moved the folder aside like an older log, so either name is accepted.
    EXPECT_TRUE(std::filesystem::is_directory(Folder + "/log.txt") || std::filesystem::is_directory(Folder + "/log.1.txt"));
}

TEST_F(LogTest, AProcessKilledRightAfterItsLinesLosesNone)
{
    // The lines are no longer forced to the disk one by one; each must still reach the file whole
    // before WriteToLog returns, or a killed run would lose what the user needs to read.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // SIGKILL runs no destructors and flushes no buffers of the process, so only lines already
        // handed to the system can be in the file.
        OpenApplicationLog(true);
        for (int i = 0; i < 500; ++i)
            WriteToLog(Text("line " + std::to_string(i)));
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string log = Log("log.txt");
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += " line " + std::to_string(i) + "\r\n";
    // Removing the stamp leaves the blank behind it, which is why each expected line begins with
    // one.
    const std::regex stamp("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
    EXPECT_EQ(std::regex_replace(log, stamp, ""), expected);
}

TEST_F(LogTest, ABatchHandsItsLinesOverWholeAtItsEndOrWhenTheyGrowLarge)
{
    OpenApplicationLog(true);
    const std::regex stamp("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
    const auto lines = [&] { return std::regex_replace(Log("log.txt"), stamp, ""); };
    {
        MLogBatch batch;
        WriteToLog(Text("first"));
        {
            MLogBatch inner;
            WriteToLog(Text("second"));
        }
        EXPECT_EQ(lines(), "") << "an inner batch leaves its lines to the outer one";
        // Another thread's lines are not held by this thread's batch.
        std::thread([] { WriteToLog(Text("other")); }).join();
        // The other thread's line was written last but is first in the file, since the two held
        // lines wait for the outer batch.
        EXPECT_EQ(lines(), " other\r\n");
    }
    EXPECT_EQ(lines(), " other\r\n first\r\n second\r\n");

    // Lines that pass 64 KiB are written then, whole, without waiting for the batch's end.
    const std::string before = lines();
    const std::string text(1000, 'x');
    // This batch ends with the test's body, before TearDown closes the log.
    MLogBatch batch;
    int written = 0;
    while (lines() == before && written < 200)
    {
        WriteToLog(Text(text));
        ++written;
    }
    // A line takes 19 + 1 + 1000 + 2 = 1022 bytes, so 64 lines make 65408 bytes and the 65th
    // passes 65536. The limit of 200 in the loop ends the test if nothing is ever written.
    EXPECT_GE(written, 60) << "the lines wait for 64 KiB";
    EXPECT_LE(written, 70);
    // Without its stamp a line is the text and three more characters: the blank, the carriage
    // return and the line feed.
    EXPECT_EQ(lines().size(), before.size() + written * (text.size() + 3)) << "whole lines only";
}
