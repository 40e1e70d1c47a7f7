#pragma once

// Another program started beside the test, found on PATH, with the test's own standard streams.

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char** environ;

/** Starts the program named by the first argument with the arguments; its process id, 0 when it could not start. */
inline pid_t StartProgram(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return argv[0] && posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}
