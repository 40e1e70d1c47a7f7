// Says which tests skipped and why, in lines test.sh counts, and marks a run whose every test
// skipped (none failed) so that its ctest entry shows as skipped rather than passed: a suite that
// needs root, run as another account, is then seen as not run. Linked into every test executable.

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
        // The marker the ctest entries' skip rule looks for (cmake/KestoweSuiteTests.cmake).
        if (unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count() && unit.Passed())
            std::printf("[ EVERY TEST SKIPPED ]\n");
        std::fflush(stdout);
    }
};

[[maybe_unused]] const bool Installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SkipReport);
    return true;
}();
} // namespace
