#include "platform/MOpenGLRenderer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

/** The probe that runs: its process, the reading end of its standard output, when it must be done. */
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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

/** Reaps the probe, killing it first when it has not ended; its wait status. */
int Reap(pid_t process) noexcept
{
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(process, &status, WNOHANG)) < 0 && errno == EINTR)
    {
    }
    if (reaped == 0)
    {
        ::kill(process, SIGKILL);
        while ((reaped = ::waitpid(process, &status, 0)) < 0 && errno == EINTR)
        {
        }
    }
    return reaped == process ? status : -1;
}

/** Says on the standard error stream why the windows draw in software although the GPU switch is on. */
void Report(const char* reason)
{
    std::fprintf(stderr, "The OpenGL renderer could not be asked (%s): windows draw in software.\n", reason);
    std::fflush(stderr);
}

/** Reads the running probe's answer until it ends or its time is up, and reaps it. */
MOpenGLRenderer::Kind Collect(RunningProbe probe)
{
    char output[MOpenGLRenderer::LongestAnswer + 1];
    size_t length = 0;
    bool ended = false;
    while (length < sizeof output)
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
    ::close(probe.Output);
    const int status = Reap(probe.Process);
    if (length > MOpenGLRenderer::LongestAnswer)
    {
        Report("its answer is too long");
        return MOpenGLRenderer::Kind::Unknown;
    }
    if (!ended)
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
    Reap(Running.Process);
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
