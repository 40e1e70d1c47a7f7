#include "platform/MPrivilegedRun.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MStringList.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// The terminal's shell: runs the command that follows the status file ($1) through sudo (the
// first word after it) and leaves sudo's exit status in the status file for the waiting program.
// The terminal's own PATH names no program here.
constexpr char TerminalScript[] =
    "/usr/bin/clear; echo 'Stowbay: Executing installation script via terminal...'; "
    "s=$1; shift; \"$@\"; echo $? > \"$s\"";

/** pkexec's exit status when the user dismissed its password prompt. */
constexpr int PromptDismissed = 126;

/** The command as a line of the log, each word quoted for a shell (MFile::QuoteForShell). */
std::string Join(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const std::string& argument : arguments)
    {
        if (!line.empty())
            line.push_back(' ');
        line.append(MFile::QuoteForShell(argument));
    }
    return line;
}

/**
 * Runs the argument vector (the program by its full path) and waits for it: its wait status, or
 * -1 with `error` set when it could not be started.
 */
int RunAndWait(const std::vector<std::string>& arguments, std::string& error)
{
    MStringList list;
    for (size_t i = 1; i < arguments.size(); ++i)
        list.Add(MFileSystemRoot::FromNative(arguments[i].c_str()));
    try
    {
        return MFile::ExecuteFile(MFileSystemRoot::FromNative(arguments.front().c_str()), &list, MStringT<60>(), 1);
    }
    catch (MException& exception)
    {
        error = exception.GetMessage().GetSTDString();
        return -1;
    }
}

} // namespace

MPrivilegedRunner::Options MPrivilegedRunner::GetDefaultOptions() noexcept
{
    return Options{geteuid() == 0};
}

void MPrivilegedRunner::AppendToLogFile(const std::string& logPath, const std::string& text)
{
    if (logPath.empty())
        return;
    if (FILE* file = std::fopen(logPath.c_str(), "a"))
    {
        std::fputs(text.c_str(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

void MPrivilegedRunner::Log(const std::string& text) const
{
    AppendToLogFile(LogPath, text);
}

MPrivilegedRunner::StepResult MPrivilegedRunner::RunElevated(const std::vector<std::string>& arguments) const
{
    std::string error;
    const int status = RunAndWait(arguments, error);
    if (status < 0)
        return {-1, error.empty() ? "could not start " + arguments.front() : error};
    if (!WIFEXITED(status))
        return {-1, "terminated by signal " + std::to_string(WTERMSIG(status))};
    const int code = WEXITSTATUS(status);
    if (code == PromptDismissed && !Settings.AlreadyRoot)
        return {-128, "the password prompt was dismissed (exit status 126)"};
    return {code, code == 0 ? std::string() : "exit status " + std::to_string(code)};
}

int MPrivilegedRunner::Run(const std::vector<std::string>& command, const char* logPath)
{
    if (command.empty() || command.front().empty())
        return -1;
    LogPath = logPath ? logPath : "";
    Log("=== RunWithPrivileges START ===");
    Log("Program: " + command.front());

    // pkexec and sudo need the program by its absolute path, and only such a path names one
    // program whatever the folder or the PATH of the process that runs it.
    if (command.front()[0] != '/')
    {
        Log("Refused: the program is not given by an absolute path.");
        Log("FINAL RESULT: -1");
        Log("=== END ===");
        return -1;
    }

    std::vector<std::string> arguments = command;
    if (!Settings.AlreadyRoot)
        arguments.insert(arguments.begin(), Settings.Pkexec);

    const auto attempt = [&]() {
        Log("OSA source: " + Join(arguments));
        const StepResult step = RunElevated(arguments);
        if (step.Result == 0)
            Log("OSA SUCCESS");
        else
        {
            Log("OSA FAILED");
            Log("Error: " + step.Error);
        }
        return step.Result;
    };

    int result = attempt();
    if (result != 0 && result != -128)
    {
        Log("Retrying OSA...");
        std::this_thread::sleep_for(Settings.RetryPause);
        result = attempt();
    }
    if (result == -128)
        Log("User cancelled the OSA prompt. No fallback initiated.");
    else if (result != 0)
    {
        Log("FALLBACK TO TERMINAL");
        result = RunTerminal(command, result);
    }
    Log("FINAL RESULT: " + std::to_string(result));
    Log("=== END ===");
    return result;
}

int MPrivilegedRunner::RunTerminal(const std::vector<std::string>& command, int previous)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
    {
        Log("Terminal fallback skipped: no display.");
        return previous;
    }
    if (access(Settings.TerminalEmulator.c_str(), X_OK) != 0)
    {
        Log("Terminal fallback skipped: no terminal emulator.");
        return previous;
    }

    // The terminal's sudo step reports its exit status through a file in a folder only this
    // user can enter; a terminal that ends without writing it leaves the earlier failure.
    std::error_code ignored;
    std::string folder = (std::filesystem::temp_directory_path(ignored) / "kestowe-terminal.XXXXXX").string();
    if (!mkdtemp(folder.data()))
    {
        Log("Terminal launch FAILED: no private folder for the result");
        return previous;
    }
    const std::string statusPath = folder + "/status";
    std::vector<std::string> arguments = {Settings.TerminalEmulator, "-e", "/bin/sh", "-c", TerminalScript, "sh", statusPath, Settings.Sudo};
    arguments.insert(arguments.end(), command.begin(), command.end());
    Log("Launching Terminal Fallback: " + Join(arguments));
    std::string error;
    int result = previous;
    if (RunAndWait(arguments, error) < 0)
        Log("Terminal launch FAILED: " + (error.empty() ? "could not start " + Settings.TerminalEmulator : error));
    else
    {
        Log("Terminal launch SUCCESS");
        std::ifstream status(statusPath);
        int code = 0;
        if (status >> code)
            result = code;
    }
    std::filesystem::remove_all(folder, ignored);
    return result;
}
