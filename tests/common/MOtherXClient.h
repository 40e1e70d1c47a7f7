#pragma once

// Another program's window on the X server, for the end-to-end tests that need the program to
// lose the keyboard focus to someone else: xmessage (Debian's x11-utils) under a title of the
// test's choosing.

#include "MDisplayCommands.h"
#include "MStartProgram.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>

/**
 * Starts xmessage titled `title` at the screen position and waits until the X server shows its
 * window; the process ends with the object. Not copyable.
 */
class MOtherXClient
{
public:
    MOtherXClient(const std::string& title, int x, int y)
    {
        Pid = StartProgram({"xmessage", "-title", title, "-geometry", "+" + std::to_string(x) + "+" + std::to_string(y), "Another program"});
        if (Pid <= 0)
            return;
        const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^" + title + "$'");
        Id = found.substr(0, found.find('\n'));
    }
    ~MOtherXClient()
    {
        if (Pid <= 0)
            return;
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
    }
    MOtherXClient(const MOtherXClient&) = delete;
    MOtherXClient& operator=(const MOtherXClient&) = delete;

    /**
     * Gives the window the keyboard focus, as a window manager does when the user turns to the
     * other program; returns once the X server has moved it.
     */
    void TakeFocus() const { RunCommand("xdotool windowfocus --sync " + Id + " 2>&1"); }

    /** The X window (decimal id); empty when the program did not start or its window never showed. */
    std::string Id;

private:
    pid_t Pid = 0;
};
