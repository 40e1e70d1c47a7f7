#pragma once

// A program run to its end as a whole-run row measures it: its exit code, its wall time from its
// start to its end, its processor time and the peak of its resident memory (its waited-for
// children included), as `/usr/bin/time -v` reports them for a shell's command. The program is
// started through the small runner process (ProgramRunner.cpp, KESTOWE_PROGRAM_RUNNER), so that
// no peak of the benchmark itself is taken for the program's.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace StowbayProcessBench
{
/**
 * How a program ran: its exit code, the wall time from its start to its end, its processor time
 * (user and system, its waited-for children included), its peak resident memory (the largest of
 * its own and each waited-for child's), and what went wrong when a run did not do what it was run
 * for. A run of a window may also say what its process held at a moment of the run (its resident
 * memory and threads) and how often its main thread woke up (its voluntary context switches per
 * second: every wait it came back from, for a timer, an event or a reply); negative where the row
 * does not measure it.
 */
struct MRun
{
    int Code = -1;
    double Milliseconds = 0;
    double CpuMilliseconds = 0;
    double PeakMB = 0;
    double ResidentMB = -1;
    double Threads = -1;
    double WakeUpsPerSecond = -1;
    std::string Failure;
};

/**
 * Runs the program `arguments[0]` (an absolute path) to its end with the variables `environment`
 * ("NAME=value") added to this process's and DISPLAY removed; its output goes to `output`.
 *
 * Linux folds the resident memory of the process that calls exec into the peak the new program
 * reports (wait4's ru_maxrss): a child of this process would report the benchmark's peak where
 * the program's own is smaller. So the child execs the runner, a process of a megabyte or so,
 * which starts the program, waits for it and reports its exit status, times and peak; the times
 * span the program alone, from the runner's start of it to its end. A run whose runner reports
 * nothing has the exit code -1 and says so in Failure.
 *
 * The child is started with vfork: it shares this process's memory until it execs, so that the
 * runner is not charged for tearing down a copy of it (about 10 ms for 300 MB, which a user's
 * shell never pays). So the child only makes system calls: its environment and arguments are
 * built here, before it starts.
 */
inline MRun RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const std::string& output)
{
    std::vector<std::string> command = {KESTOWE_PROGRAM_RUNNER};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto nameOf = [](const std::string& variable) { return variable.substr(0, variable.find('=')); };
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
    {
        const std::string name = nameOf(*variable);
        if (name != "DISPLAY" && std::none_of(environment.begin(), environment.end(), [&](const std::string& added) { return nameOf(added) == name; }))
            variables.emplace_back(*variable);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The runner writes its report to its descriptor 3; above the standard ones here, and closed
    // by every exec but the runner's.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the runner's report pipe");
    for (int& end : report)
        if (end <= 3)
        {
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 4);
            ::close(end);
            end = moved;
        }
    if (report[0] < 0 || report[1] < 0)
    {
        for (const int end : report)
            if (end >= 0)
                ::close(end);
        throw std::runtime_error("cannot place the runner's report pipe");
    }
    const char* runner = command[0].c_str();
    const char* outputPath = output.c_str();
    const pid_t child = ::vfork();
    if (child < 0)
    {
        ::close(report[0]);
        ::close(report[1]);
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    if (child == 0)
    {
        // A benchmark that is killed takes its run with it, so that nothing goes on writing into
        // the folders (and the mounted image) being removed after it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Only the copies at 1 and 2 reach the runner and the program.
        const int file = ::open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0 || ::dup2(file, 1) < 0 || ::dup2(file, 2) < 0 || ::dup2(report[1], 3) < 0)
            ::_exit(127);
        ::execve(runner, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    ::close(report[0]);
    MRun run;
    int programStatus = 0;
    long long nanoseconds = 0, user = 0, system = 0;
    long peak = 0;
    char end = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%d %lld %lld %lld %ld%c", &programStatus, &nanoseconds, &user, &system, &peak, &end) != 6 || end != '\n')
    {
        run.Failure = "the runner of " + arguments[0] + " reported nothing (" + (text.empty() ? "no report" : "\"" + text + "\"") + ")";
        return run;
    }
    run.Milliseconds = static_cast<double>(nanoseconds) / 1e6;
    run.Code = WIFEXITED(programStatus) ? WEXITSTATUS(programStatus) : -1;
    run.CpuMilliseconds = static_cast<double>(user + system) / 1000.0;
    run.PeakMB = static_cast<double>(peak) / 1024.0;
    return run;
}

/** Runs a shell command line to its end, timed as RunProgram times a program (the shell's children included). */
inline MRun RunShell(const std::string& command, const std::string& output)
{
    return RunProgram({"/bin/sh", "-c", command}, {}, output);
}
} // namespace StowbayProcessBench
