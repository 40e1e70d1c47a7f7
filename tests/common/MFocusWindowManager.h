#pragma once

// The small click-to-focus window manager of the end-to-end tests (MFocusWindowManagerMain.cpp,
// built as kestowe_focus_window_manager) running on the test's display for the life of an object.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

extern char** environ;

/**
 * Starts the window manager and waits until it says that it manages the screen (at most 20
 * seconds); the process ends with the object. Not copyable.
 */
class MFocusWindowManager
{
public:
    MFocusWindowManager()
    {
        int output[2];
        if (pipe(output) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        char program[] = KESTOWE_FOCUS_WINDOW_MANAGER;
        char* argv[] = {program, nullptr};
        if (posix_spawn(&Pid, program, &actions, nullptr, argv, environ) != 0)
            Pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        std::string said;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Pid > 0 && said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            pollfd readable{output[0], POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            char buffer[64];
            const ssize_t count = read(output[0], buffer, sizeof buffer);
            if (count <= 0)
                break;
            said.append(buffer, static_cast<size_t>(count));
        }
        close(output[0]);
        Ready = said == "ready\n";
    }
    ~MFocusWindowManager()
    {
        if (Pid <= 0)
            return;
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
    }
    MFocusWindowManager(const MFocusWindowManager&) = delete;
    MFocusWindowManager& operator=(const MFocusWindowManager&) = delete;

    /** The manager runs and manages the screen. */
    bool Ready = false;

private:
    pid_t Pid = 0;
};

/** A window manager started for the life of the pointer when `wanted` (see its Ready), else none. */
inline std::unique_ptr<MFocusWindowManager> StartFocusWindowManager(bool wanted)
{
    return wanted ? std::make_unique<MFocusWindowManager>() : nullptr;
}
