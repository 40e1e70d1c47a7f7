#pragma once

// Runs the installer as a subprocess for the tests: under `timeout`, in the test's scratch HOME,
// KESTOWE_ROOT and TMPDIR, with a runtime folder of its own (XDG_RUNTIME_DIR) and without DISPLAY,
// its standard output and standard error kept apart (the latter also copied to the test's own, so
// that sanitizer reports stay in sight).

#include "AppTestSupport.h"
#include "../common/MOtherAccount.h"
#include "../common/MReadProcessFile.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <sstream>
#include <vector>

extern char** environ;

namespace AppTest
{
/** What a run of the installer did. */
struct MRun
{
    /** The exit code; 128 + the signal when a signal ended it. */
    int ExitCode = -1;
    std::string Output;
    /** What it wrote to standard error. */
    std::string Errors;
};

/** A started installer process. */
class MAppProcess
{
public:
    /**
     * Starts `prefix` (a command such as faketime, may be empty) with the installer (or another
     * `executable` built from it) and the arguments; `environment` adds or replaces variables
     * ("NAME", value) and an empty value removes one.
     */
    MAppProcess(const std::vector<std::string>& arguments, const std::vector<std::pair<std::string, std::string>>& environment = {},
                const std::vector<std::string>& prefix = {}, const std::string& executable = KESTOWE_APP)
    {
        const std::string temporary = std::getenv("TMPDIR");
        Runtime = temporary + "/run";
        std::filesystem::create_directories(Runtime);
        ::chmod(Runtime.c_str(), 0700);
        OutputPath = temporary + "/output-" + std::to_string(++Counter) + ".txt";
        ErrorsPath = temporary + "/errors-" + std::to_string(Counter) + ".txt";

        std::vector<std::string> command = {"timeout", "60"};
        command.insert(command.end(), prefix.begin(), prefix.end());
        command.push_back(executable);
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Later settings of a variable replace earlier ones.
        std::vector<std::pair<std::string, std::string>> variables;
        for (const auto& variable : std::vector<std::pair<std::string, std::string>>{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", Runtime}})
            variables.push_back(variable);
        for (const auto& variable : environment)
        {
            std::erase_if(variables, [&variable](const auto& earlier) { return earlier.first == variable.first; });
            variables.push_back(variable);
        }

        // Everything the child needs is made before the fork: between fork and exec it only
        // redirects its output and executes.
        std::vector<std::string> entries;
        for (char** entry = environ; *entry; ++entry)
        {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            bool replaced = false;
            for (const auto& variable : variables)
                replaced = replaced || variable.first == name;
            if (!replaced)
                entries.push_back(text);
        }
        for (const auto& [name, value] : variables)
            if (!value.empty())
                entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& part : command)
            argv.push_back(part.data());
        argv.push_back(nullptr);
        const std::string program = "/usr/bin/timeout";

        Pid = ::fork();
        if (Pid < 0)
            throw std::runtime_error("fork failed");
        if (Pid == 0)
        {
            const int output = ::open(OutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errors = ::open(ErrorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (output < 0 || errors < 0 || ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0)
                ::_exit(126);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }

    ~MAppProcess()
    {
        // timeout passes the request on to the installer and ends with it.
        if (Pid > 0)
        {
            ::kill(Pid, SIGTERM);
            ::waitpid(Pid, nullptr, 0);
        }
    }

    MAppProcess(const MAppProcess&) = delete;
    MAppProcess& operator=(const MAppProcess&) = delete;

    /** Waits for the end of the run. */
    MRun Wait()
    {
        int status = 0;
        ::waitpid(Pid, &status, 0);
        Pid = -1;
        return Ended(status);
    }

    /** Ends the installer itself (the child of the timeout wrapper) at once with SIGKILL, then reaps the run. */
    MRun KillInstaller()
    {
        std::istringstream children(MReadProcessFile("/proc/" + std::to_string(Pid) + "/task/" + std::to_string(Pid) + "/children"));
        pid_t child = 0;
        if (children >> child && child > 0)
            ::kill(child, SIGKILL);
        return Wait();
    }

    /** Waits for the end of the run when it has ended; false while it runs. */
    bool TryWait(MRun& run)
    {
        int status = 0;
        if (::waitpid(Pid, &status, WNOHANG) != Pid)
            return false;
        Pid = -1;
        run = Ended(status);
        return true;
    }

    /** What the run has written to standard output so far. */
    std::string OutputSoFar() const { return ReadFile(OutputPath); }

    /** The runtime folder of the runs of this test (where the lock file lies). */
    std::string Runtime;

private:
    /** The run that ended with the wait status `status`. */
    MRun Ended(int status) const
    {
        MRun run;
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.Output = ReadFile(OutputPath);
        run.Errors = ReadFile(ErrorsPath);
        std::fputs(run.Errors.c_str(), stderr);
        return run;
    }

    std::string OutputPath;
    std::string ErrorsPath;
    pid_t Pid = -1;
    static inline int Counter = 0;
};

/** Runs the installer to its end. */
inline MRun RunApp(const std::vector<std::string>& arguments, const std::vector<std::pair<std::string, std::string>>& environment = {},
                   const std::vector<std::string>& prefix = {})
{
    MAppProcess process(arguments, environment, prefix);
    return process.Wait();
}

/** A prefix that runs the installer in a mount namespace of its own after `script` (sh, the folder as "$0") made its mounts there; empty without one. */
inline std::vector<std::string> InMountNamespace(const std::string& script, const std::string& folder)
{
    const std::string probe = "unshare -m --propagation private sh -c 'mount -t tmpfs kestowe-probe \"$0\"' '" + folder + "' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0)
        return {};
    return {"unshare", "-m", "--propagation", "private", "sh", "-c", script + " && exec \"$@\"", folder};
}

/**
 * Runs the installer (or another `executable` built from it) to its end as the account `id`, as a
 * test that is root may: a copy that the account can reach (MOtherAccount::ReachableCopy), under
 * setpriv (behind `outer`, a prefix run as root: InMountNamespace, say). The folders the run works
 * in are the test's to open to the account.
 */
inline MRun RunAppAs(uid_t id, const std::vector<std::string>& arguments, const std::vector<std::pair<std::string, std::string>>& environment = {},
                     const std::string& executable = KESTOWE_APP, std::vector<std::string> outer = {})
{
    const std::vector<std::string> own = MOtherAccount::Prefix(id);
    outer.insert(outer.end(), own.begin(), own.end());
    MAppProcess process(arguments, environment, outer, MOtherAccount::ReachableCopy(executable));
    return process.Wait();
}

/** The settings folder of the scratch home (created). */
inline std::string SettingsFolder()
{
    const std::string folder = std::string(std::getenv("HOME")) + "/Library/Application Support/Brenmoor/Downloader";
    std::filesystem::create_directories(folder);
    return folder;
}

/**
 * Package settings that switch the GPU off: runs that build the controller then draw in software,
 * without the OpenGL driver's lasting allocations that the leak checker would see at exit.
 */
inline void UseSoftwareDrawing()
{
    WriteFile(SettingsFolder() + "/SettingsPackage.xml", "<StowbayPackagesSettings GPUEnabled=\"0\"/>");
}

/** The lock file of the runs. */
inline std::string LockFile()
{
    return std::string(std::getenv("TMPDIR")) + "/run/KestoweSingleInstanceAPP.lock";
}
} // namespace AppTest
