// kestowe-program-runner PROGRAM [ARGUMENT...]: runs PROGRAM (an absolute path) with the
// arguments and this process's environment, output and errors, waits for it, and writes how it
// ran to descriptor 3 as one line of five decimal numbers:
//
//   <wait status> <wall nanoseconds> <user microseconds> <system microseconds> <peak KiB>
//
// from the start of the program to its end, its waited-for children included in the processor
// time and the peak (the peak of the program and of each of them, as wait4 tells it). Exit code
// 0 once the line is written, 126 when it cannot be.
//
// The benchmarks' harness starts the program through this small process because Linux folds the
// resident memory that the process calling exec had into the peak the new program reports: a
// child started straight from a benchmark that holds tens of megabytes would report those as its
// own. Started from here, the program's peak is its own (and at least this process's, a megabyte
// or so), as a shell's `/usr/bin/time -v` reports it. The program shares this process's memory
// until it execs (vfork), so that its processor time is its own too. No allocation, no C++
// library: this process stays as small as a process can.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int ReportDescriptor = 3;

long long Nanoseconds(const timespec& time)
{
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

long long Microseconds(const timeval& time)
{
    return static_cast<long long>(time.tv_sec) * 1000000LL + time.tv_usec;
}
} // namespace

int main(int argc, char** argv)
{
    // The program and whatever it starts never hold the report's descriptor.
    if (argc < 2 || ::fcntl(ReportDescriptor, F_SETFD, FD_CLOEXEC) != 0)
        return 126;
    timespec start{}, end{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = ::vfork();
    if (child < 0)
        return 126;
    if (child == 0)
    {
        // The harness's death ends this process (it asked so), and this one's the program.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execve(argv[1], argv + 1, environ);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    while ((waited = ::wait4(child, &status, 0, &usage)) < 0 && errno == EINTR)
    {
    }
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    if (waited != child)
        return 126;
    const int written = ::dprintf(ReportDescriptor, "%d %lld %lld %lld %ld\n", status, Nanoseconds(end) - Nanoseconds(start),
                                  Microseconds(usage.ru_utime), Microseconds(usage.ru_stime), usage.ru_maxrss);
    return written > 0 ? 0 : 126;
}
