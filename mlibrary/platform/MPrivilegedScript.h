#pragma once

// Running a generated shell script as root: through pkexec (directly when the process is root
// already), retried once, with a terminal emulator running sudo as the last resort. The script
// runs only as a private copy made and checked against its MD5 digest inside the elevated step,
// and no shell ever reads the script's path or digest as program text: a fixed script receives
// both as arguments.

#include <chrono>
#include <string>
#include <vector>

/**
 * One privileged run with its log. Runs on the calling thread and calls nothing of the GUI, so
 * any thread may use it (the GUI thread waits for as long as the password prompt is open).
 */
class MPrivilegedScriptRunner
{
public:
    /** The runner's surroundings; tests replace them. */
    struct Options
    {
        /** Run the step directly instead of through pkexec (the process is root). */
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

    explicit MPrivilegedScriptRunner(Options options = GetDefaultOptions()) : Settings(options) {}

    /**
     * Runs the script at `scriptPath` as root when its MD5 digest equals `expectedDigest` (32
     * hexadecimal digits, either case). Returns 0 on success; -128 when the user dismissed the
     * password prompt (no retry, no terminal); -1 when the path is null or empty, the digest is
     * missing or not 32 hexadecimal digits (nothing runs), or no program could be started;
     * otherwise the exit status of the last step (a wrong digest fails with status 1). Each run
     * appends a block of lines from "=== RunScriptWithPrivileges START ===" to "=== END ===" to
     * the log at `logPath` (nothing is logged when it is null or empty).
     */
    int Run(const char* scriptPath, const char* logPath, const char* expectedDigest);

    /** Appends the text and a line feed to the file (created when missing); failures are ignored. */
    static void AppendToLogFile(const std::string& logPath, const std::string& text);

    /** The text that the elevated shell runs, with the script's path as $1 and the upper-case digest as $2. */
    static const char* GetCheckedRunScript() noexcept;

private:
    /** The outcome of one step: started or not, and its exit status. */
    struct StepResult
    {
        int Result;
        std::string Error;
    };

    StepResult RunElevated(const std::vector<std::string>& arguments) const;
    int RunTerminal(const std::string& scriptPath, const std::string& digest, int previous);
    void Log(const std::string& text) const;

    Options Settings;
    std::string LogPath;
};
