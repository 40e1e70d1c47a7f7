// The test executable that tests/tools/skip_report_check.py runs through ctest: a suite whose
// every test skips, one that passes a test and skips another, and one whose test skips and whose
// process then ends 23 at its exit, as the leak checker's report at the exit ends it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

TEST(EverySkipped, Skips)
{
    GTEST_SKIP() << "the probe skips";
}

TEST(SomeSkipped, Passes)
{
    SUCCEED();
}

TEST(SomeSkipped, Skips)
{
    GTEST_SKIP() << "the probe skips";
}

TEST(SkippedThenFailedAtExit, Skips)
{
    std::atexit([] { ::_exit(23); });
    GTEST_SKIP() << "the probe skips";
}
