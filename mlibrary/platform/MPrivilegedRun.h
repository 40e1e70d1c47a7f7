#pragma once

// Running one program as root: through pkexec (directly when the process is root already),
// retried once, with a terminal emulator running sudo as the last resort. The program and its
// arguments pass from one program to the next as an argument vector: no shell ever reads them as
// program text. What the program checks before it acts (a digest of the file it is given, say)
// is its own business.

#include <chrono>
#include <string>
#include <vector>

/**
 * One privileged run with its log. Runs on the calling thread and calls nothing of the GUI, so
 * any thread may use it (the GUI thread waits for as long as the password prompt is open).
 */
class MPrivilegedRunner
{
public:
    /** The runner's surroundings; tests replace them. */
    struct Options
    {
        /** Run the program directly instead of through pkexec (the process is root). */
        bool AlreadyRoot;
        /** The pause before the one retry. */
        std::chrono::milliseconds RetryPause{1000};
        /** The programs run, each by its full path: "PATH" is never searched for them. */
        std::string Pkexec = "/usr/bin/pkexec";
        std::string Sudo = "/usr/bin/sudo";
        std::string TerminalEmulator = "/usr/bin/x-terminal-emulator";
    };

    /**
     * The options of this process: root when the effective user is 0, a pause of one second,
     * the system's programs.
     */
    static Options GetDefaultOptions() noexcept;

    explicit MPrivilegedRunner(Options options = GetDefaultOptions()) : Settings(options) {}

    /**
     * Runs `command` (a program by its absolute path, then its arguments) as root and waits for
     * it. Returns 0 on success; -128 when the user dismissed the password prompt (no retry, no
     * terminal); -1 when the command is empty or its program not an absolute path (nothing runs)
     * or no program could be started; otherwise the exit status of the last attempt. Each run
     * appends a block of lines from "=== RunWithPrivileges START ===" to "=== END ===" to the log
     * at `logPath` (nothing is logged when it is null or empty).
     */
    int Run(const std::vector<std::string>& command, const char* logPath);

    /** Appends the text and a line feed to the file (created when missing); failures are ignored. */
    static void AppendToLogFile(const std::string& logPath, const std::string& text);

private:
    /** The outcome of one attempt: started or not, and its exit status. */
    struct StepResult
    {
        int Result;
        std::string Error;
    };

    StepResult RunElevated(const std::vector<std::string>& arguments) const;
    int RunTerminal(const std::vector<std::string>& command, int previous);
    void Log(const std::string& text) const;

    Options Settings;
    std::string LogPath;
};
