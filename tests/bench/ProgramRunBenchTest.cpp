// The whole-run rows' measure of a program (bench/ProgramRunBench.h) gives the program's own
// figures: its peak resident memory is the one `/usr/bin/time -v` reports for the same command
// (its children's included), whatever this process holds, and its exit code and output are the
// program's.

#include "../../bench/ProgramRunBench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using StowbayProcessBench::MRun;
using StowbayProcessBench::RunProgram;

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string Temporary(const std::string& name)
{
    return std::string(std::getenv("TMPDIR")) + "/" + name;
}

/** The "Maximum resident set size" in MB that `/usr/bin/time -v` reports for the probe's run of these arguments. */
double TimedPeakMB(const std::vector<std::string>& arguments)
{
    const std::string report = Temporary("time.txt");
    std::string command = "/usr/bin/time -v -o " + report + " " PEAK_PROBE;
    for (const std::string& argument : arguments)
        command += " " + argument;
    // The probe's exit code is the case's, and time passes it on.
    std::system((command + " > /dev/null 2>&1").c_str());
    std::istringstream lines(ReadText(report));
    const std::string field = "Maximum resident set size (kbytes): ";
    for (std::string line; std::getline(lines, line);)
        if (const size_t at = line.find(field); at != std::string::npos)
            return std::atof(line.c_str() + at + field.size()) / 1024.0;
    ADD_FAILURE() << "no peak in the report of " << command << ": " << ReadText(report);
    return -1;
}
} // namespace

TEST(ProgramRunBench, APeakIsTheProgramsOwnAsTimeReportsIt)
{
    // This process holds more than any probe does: a run that took this process's peak for its
    // program's would report at least that.
    constexpr size_t HeldMB = 160;
    const std::unique_ptr<char[]> held(new char[HeldMB << 20]);
    for (size_t at = 0; at < (HeldMB << 20); at += 4096)
        static_cast<volatile char*>(held.get())[at] = 1;
    // The probe's own megabytes and its child's: the edges (nothing touched, the child alone,
    // the probe alone), then sizes drawn at random, half of them with a child.
    std::vector<std::pair<int, int>> cases = {{0, 0}, {0, 48}, {48, 0}};
    std::mt19937 random(0x1234);
    for (int drawn = 0; drawn < 6; ++drawn)
    {
        const int own = std::uniform_int_distribution<int>(1, 96)(random);
        const int child = drawn % 2 ? std::uniform_int_distribution<int>(1, 96)(random) : 0;
        cases.emplace_back(own, child);
    }
    int code = 0;
    for (const auto& [own, child] : cases)
    {
        const std::vector<std::string> arguments = {std::to_string(own), std::to_string(child), std::to_string(code)};
        SCOPED_TRACE("probe " + arguments[0] + " MB, its child " + arguments[1] + " MB, exit code " + arguments[2]);
        std::vector<std::string> command = {PEAK_PROBE};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const std::string output = Temporary("output.txt");
        const MRun run = RunProgram(command, {}, output);
        ASSERT_TRUE(run.Failure.empty()) << run.Failure;
        EXPECT_EQ(run.Code, code);
        EXPECT_EQ(ReadText(output), "probe out\nprobe errors\n");
        const double timed = TimedPeakMB(arguments);
        // Two runs of the same program differ by a few pages of what the loader maps.
        EXPECT_NEAR(run.PeakMB, timed, 1.0) << "the row " << run.PeakMB << " MB, time " << timed << " MB";
        EXPECT_GE(run.PeakMB, std::max(own, child)) << "the largest of the probe's and its child's peaks";
        code = (code + 37) % 256;
    }
}
