#pragma once

// The temporaries of files written in one step (MFile::WriteInOneStep), for tests that plant what
// a killed writer leaves or look for what a run left.

#include "kernel/MFile.h"

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

/** The id of a process that has ended and been reaped: a writer that is gone. */
inline pid_t GoneProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

/** The name a temporary of the file `name` has when the process `writer` writes it. */
inline std::string TemporaryNameOf(const std::string& name, long long writer, unsigned long long number = 1)
{
    return "." + std::string(MFile::GetTemporaryTargetOf(name)) + "." + std::to_string(writer) + "." + std::to_string(number) + ".tmp";
}

/** The temporaries of the file `name` in the native folder, whoever writes them (links and folders included). */
inline std::vector<std::string> TemporariesIn(const std::string& folder, const std::string& name)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        long long writer = 0;
        const std::string entryName = entry.path().filename().string();
        if (MFile::GetTemporaryTarget(entryName, writer) == MFile::GetTemporaryTargetOf(name))
            found.push_back(entryName);
    }
    return found;
}
