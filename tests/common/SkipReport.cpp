// The main of every test executable. It says which tests skipped and why, in lines test.sh
// counts, and ends a run whose every test skipped (none failed) with the exit code
// KESTOWE_SKIPPED_EXIT (cmake/KestoweLibrary.cmake), so that its ctest entry shows as skipped
// rather than passed: a suite that needs root, run as another account, is then seen as not run.
// The code is the process's own end: a leak the sanitizer reports at the exit, or anything else
// that fails after the last test, ends it with another code, and the entry fails.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
/** The first line of the reason `result` gives for its skip; "no reason given" without one. */
std::string ReasonOf(const testing::TestResult& result)
{
    for (int part = 0; part < result.total_part_count(); ++part)
    {
        const testing::TestPartResult& each = result.GetTestPartResult(part);
        if (each.skipped() && each.message() && each.message()[0] != '\0')
        {
            std::string reason = each.message();
            return reason.substr(0, reason.find('\n'));
        }
    }
    return "no reason given";
}

class SkipReport final : public testing::EmptyTestEventListener
{
public:
    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        for (int suite = 0; suite < unit.total_test_suite_count(); ++suite)
        {
            const testing::TestSuite& each = *unit.GetTestSuite(suite);
            for (int test = 0; test < each.total_test_count(); ++test)
            {
                const testing::TestInfo& info = *each.GetTestInfo(test);
                if (info.should_run() && info.result()->Skipped())
                    std::printf("[ SKIPPED WHY ] %s.%s: %s\n", info.test_suite_name(), info.name(), ReasonOf(*info.result()).c_str());
            }
        }
        std::fflush(stdout);
    }
};
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    unit.listeners().Append(new SkipReport);
    const int status = RUN_ALL_TESTS();
    if (status == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count())
        return KESTOWE_SKIPPED_EXIT;
    return status;
}
