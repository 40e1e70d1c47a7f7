#pragma once

// What a shell makes of a command line the program prints for the user to paste: the words it
// passes on, each exactly as the shell gives it, for tests that hold printed commands to the
// names they name.

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

/**
 * The words /bin/sh makes of the command line `line` (as it would run it, with every expansion),
 * each followed by a zero byte; what else the line runs writes into the same output. Empty when
 * the shell could not be started or failed.
 */
inline std::string WordsAsTheShellGivesThem(const std::string& line)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return std::string();
    std::string script = "set -- " + line + "\nprintf '%s\\0' \"$@\"\n";
    std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, "/bin/sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t count; error == 0 && (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(count));
    ::close(ends[0]);
    int status = 0;
    if (error != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string();
    return output;
}
