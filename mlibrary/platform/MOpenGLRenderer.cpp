#include "platform/MOpenGLRenderer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

/**
 * The probe that runs: its process (the leader of a process group of its own, which whatever it
 * starts belongs to as well), the reading end of its standard output, when it must be done.
 */
struct RunningProbe
{
    pid_t Process = -1;
    int Output = -1;
    Clock::time_point Deadline;
};

std::optional<MOpenGLRenderer::Options>& CurrentOptions()
{
    static std::optional<MOpenGLRenderer::Options> options;
    return options;
}

RunningProbe Running;
/** The answer once known. */
std::optional<MOpenGLRenderer::Kind> Answer;

/** The probe's longest renderer name. */
constexpr size_t LongestName = 200;

/** Starts `program` as Start describes it; the child's id and the reading end of its output, or -1. */
pid_t Spawn(const std::string& program, int& output)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The pipe first: its end may have taken the number of a standard stream the process lacks.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // What the driver has to say goes nowhere: the answer is the one line on the output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The display connection, the single-instance lock, open settings: none of it is the probe's.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // No signal stays blocked, and a probe whose reader has gone ends on its next write.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A process group of its own, numbered as the probe: what a driver or a shell starts from it
    // and leaves behind (holding the answer's pipe open, say) is ended with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t child = -1;
    const int error = ::posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (error != 0)
    {
        ::close(ends[0]);
        return -1;
    }
    output = ends[0];
    return child;
}

/** True once the process has ended; it stays to be reaped. */
bool HasEnded(pid_t process) noexcept
{
    siginfo_t info{};
    int result;
    while ((result = ::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 && errno == EINTR)
    {
    }
    return result == 0 && info.si_pid == process;
}

/** Waits until the probe has ended or the deadline has passed; true when it has ended (it stays to be reaped). */
bool AwaitEnd(pid_t process, Clock::time_point deadline) noexcept
{
    // The process's descriptor becomes readable as it ends; without one (an old kernel) the wait
    // looks again every few milliseconds. (The C library's own declaration of pidfd_open lacks
    // C linkage in C++ here.)
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
    bool ended = HasEnded(process);
    while (!ended)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd readable{handle, POLLIN, 0};
        ::poll(handle >= 0 ? &readable : nullptr, handle >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left, handle >= 0 ? 60000 : 5)));
        ended = HasEnded(process);
    }
    if (handle >= 0)
        ::close(handle);
    return ended;
}

/**
 * Ends the probe's process group and reaps the probe; its wait status. The group is killed while
 * the probe is not yet reaped: its number cannot be taken by another process until then.
 */
int EndGroup(pid_t process) noexcept
{
    ::kill(-process, SIGKILL);
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(process, &status, 0)) < 0 && errno == EINTR)
    {
    }
    return reaped == process ? status : -1;
}

/** Says on the standard error stream why the windows draw in software although the GPU switch is on. */
void Report(const char* reason)
{
    std::fprintf(stderr, "The OpenGL renderer could not be asked (%s): windows draw in software.\n", reason);
    std::fflush(stderr);
}

/**
 * Reads the running probe's answer until its line is whole (not to the end of the pipe, which
 * something the probe started may hold open), the output ends or its time is up; waits for the
 * probe's end, then ends its process group and reaps it.
 */
MOpenGLRenderer::Kind Collect(RunningProbe probe)
{
    char output[MOpenGLRenderer::LongestAnswer + 1];
    size_t length = 0;
    bool ended = false;
    while (length < sizeof output && std::memchr(output, '\n', length) == nullptr)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(probe.Deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd readable{probe.Output, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = ::read(probe.Output, output + length, sizeof output - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            ended = got == 0;
            break;
        }
        length += static_cast<size_t>(got);
    }
    const char* lineEnd = static_cast<const char*>(std::memchr(output, '\n', length));
    // Anything after the line, or a line too long, is more than the answer may be: the probe is
    // not waited for then.
    const bool tooLong = length > MOpenGLRenderer::LongestAnswer || (lineEnd && lineEnd + 1 != output + length);
    const bool probeEnded = !tooLong && (lineEnd || ended) && AwaitEnd(probe.Process, probe.Deadline);
    const int status = EndGroup(probe.Process);
    ::close(probe.Output);
    if (tooLong)
    {
        Report("its answer is too long");
        return MOpenGLRenderer::Kind::Unknown;
    }
    if (!probeEnded)
    {
        Report("it gave no answer in time");
        return MOpenGLRenderer::Kind::Unknown;
    }
    // A probe that found no OpenGL on the display ends without an answer: nothing to report.
    if (length == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return MOpenGLRenderer::Kind::Unknown;
    const MOpenGLRenderer::Kind kind = MOpenGLRenderer::ParseAnswer(std::string_view(output, length));
    if (kind == MOpenGLRenderer::Kind::Unknown)
        Report("its answer is not one it may give");
    return kind;
}

const MOpenGLRenderer::Options& GetOptions()
{
    std::optional<MOpenGLRenderer::Options>& options = CurrentOptions();
    if (!options)
        options = MOpenGLRenderer::GetDefaultOptions();
    return *options;
}
} // namespace

MOpenGLRenderer::Options MOpenGLRenderer::GetDefaultOptions()
{
    Options options;
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return options;
    const std::string executable(path, static_cast<size_t>(length));
    const size_t slash = executable.rfind('/');
    if (slash != std::string::npos)
        options.Program = executable.substr(0, slash + 1) + ProbeName;
    return options;
}

void MOpenGLRenderer::SetOptions(Options options)
{
    Stop();
    Answer.reset();
    CurrentOptions() = std::move(options);
}

void MOpenGLRenderer::Start()
{
    if (Answer || Running.Process > 0)
        return;
    const Options& options = GetOptions();
    if (options.Program.empty())
    {
        Answer = Kind::Unknown;
        return;
    }
    Running.Deadline = Clock::now() + options.Timeout;
    Running.Process = Spawn(options.Program, Running.Output);
    if (Running.Process < 0)
    {
        Running = {};
        Report("its program cannot be started");
        Answer = Kind::Unknown;
    }
}

MOpenGLRenderer::Kind MOpenGLRenderer::Get()
{
    Start();
    if (!Answer)
        Answer = Collect(std::exchange(Running, RunningProbe{}));
    return *Answer;
}

bool MOpenGLRenderer::IsAsking() noexcept
{
    return !Answer && Running.Process > 0;
}

void MOpenGLRenderer::Stop() noexcept
{
    if (Running.Process <= 0)
        return;
    ::close(Running.Output);
    EndGroup(Running.Process);
    Running = {};
}

MOpenGLRenderer::Kind MOpenGLRenderer::ParseAnswer(std::string_view output) noexcept
{
    if (output.size() < 2 || output.size() > LongestAnswer || output.back() != '\n')
        return Kind::Unknown;
    const std::string_view line = output.substr(0, output.size() - 1);
    // Printable ASCII only: no second line, no control character, no byte of another encoding.
    if (!std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c <= 0x7e; }))
        return Kind::Unknown;
    if (line == "accelerated 1")
        return Kind::Accelerated;
    if (line == "accelerated 0")
        return Kind::Software;
    constexpr std::string_view prefix = "renderer ";
    if (!line.starts_with(prefix))
        return Kind::Unknown;
    const std::string_view name = line.substr(prefix.size());
    if (name.empty() || name.size() > LongestName || name.front() == ' ' || name.back() == ' ')
        return Kind::Unknown;
    return IsSoftwareRendererName(name) ? Kind::Software : Kind::Accelerated;
}

bool MOpenGLRenderer::IsSoftwareRendererName(std::string_view name) noexcept
{
    for (const std::string_view software : {std::string_view("llvmpipe"), std::string_view("softpipe"), std::string_view("swrast"),
                                             std::string_view("software rasterizer")})
    {
        const auto found = std::search(name.begin(), name.end(), software.begin(), software.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
        });
        if (found != name.end())
            return true;
    }
    return false;
}
