/*
 * Checks what an MException carries and how MCatchAllGuard treats work that throws: an MException
 * is dropped silently, while anything else is reported once through MFATALEXCEPTION under the name
 * given to the guard. The guard tests share a fixture that empties Reports and installs
 * RecordReport before each test, then puts the previous observer back, because the observer is
 * shared by the whole process.
 */
#include "kernel/MException.h"

#include "kernel/MStringFormatter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> Reports;

void RecordReport(const MStringT<60>& text)
{
    Reports.push_back(text.GetSTDString());
}

/** Observes MFATALEXCEPTION for the duration of a test. */
class MExceptionGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Reports.clear();
        Previous = MFatalExceptionSeam::SetObserver(&RecordReport);
    }

    void TearDown() override { MFatalExceptionSeam::SetObserver(Previous); }

    MFatalExceptionSeam::Observer Previous = nullptr;
};
} // namespace

TEST(MExceptionTest, ConstructedFromTitleMessageAndCode)
{
    const MStringT<60> longMessage(std::string(100, 'm').c_str());
    MException exception("title", longMessage, 258);
    EXPECT_EQ(exception.GetTitle().GetSTDString(), "title");
    EXPECT_EQ(exception.GetMessage().GetSTDString(), std::string(100, 'm'));
    EXPECT_EQ(exception.GetCode(), 258);
    // The message shares the caller's block instead of copying it.
    EXPECT_EQ(longMessage.GetReferenceCount(), 2);
}

TEST(MExceptionTest, ConstructedFromFormatter)
{
    const MException exception(
        "", MStringT<60>::Format("File \"{0}\" could not be opened. Make sure that it exists.").arg(MStringT<60>("X")),
        257);
    EXPECT_EQ(exception.GetMessage().GetSTDString(), "File \"X\" could not be opened. Make sure that it exists.");
    EXPECT_EQ(exception.GetCode(), 257);
    EXPECT_TRUE(exception.GetTitle().IsEmpty());
}

TEST_F(MExceptionGuardTest, MExceptionIsSwallowedSilently)
{
    bool continued = false;
    // The real check is that control reaches the next line: an exception that left the guard would
    // end the test here.
    MCatchAllGuard("MModule::Initialize", [] { throw MException("", "Invalid datetime format.", 0); });
    continued = true;
    EXPECT_TRUE(continued);
    EXPECT_TRUE(Reports.empty());
}

TEST_F(MExceptionGuardTest, OtherExceptionsAreReportedOnceByName)
{
    MCatchAllGuard("MModule::GetDataPath_User", [] { throw std::runtime_error("disk"); });
    // An int has no std::exception base, so the guard has to catch everything and cannot rely on a
    // message from the exception.
    MCatchAllGuard("MThreadProc", [] { throw 42; });
    const std::vector<std::string> expected = {"SYSTEM EXCEPTION! MModule::GetDataPath_User",
                                               "SYSTEM EXCEPTION! MThreadProc"};
    EXPECT_EQ(Reports, expected);
}

TEST_F(MExceptionGuardTest, WorkThatSucceedsRunsOnceWithoutReport)
{
    int runs = 0;
    MCatchAllGuard("InitMLibrarySubSystems", [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(Reports.empty());
}

TEST(MExceptionTest, HookWithoutObserverDoesNothing)
{
    // This test does not use the fixture, so it installs no observer; it passes if both calls
    // simply return.
    MFATALEXCEPTION("SYSTEM EXCEPTION! test");
    MCatchAllGuard("MEvent::ExecuteImmediately", [] { throw std::logic_error("x"); });
    SUCCEED();
}
