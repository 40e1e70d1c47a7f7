#pragma once

// xdotool run beside the program under test, for the end-to-end tests in which the program goes
// on reading the display while the user's hand acts, as it does on a desktop.

#include "MStartProgram.h"

#include <sys/types.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

/**
 * xdotool beside the program, which goes on reading the display meanwhile as it does while a
 * user's hand moves: one command at a time (its arguments separated by blanks), started by Start
 * and done once Finished says so. The object waits for the command it started as it ends. Not
 * copyable.
 */
class MBackgroundXdotool
{
public:
    MBackgroundXdotool() = default;
    MBackgroundXdotool(const MBackgroundXdotool&) = delete;
    MBackgroundXdotool& operator=(const MBackgroundXdotool&) = delete;
    ~MBackgroundXdotool() { Finish(); }

    /** Waits for the command before, then starts xdotool with the arguments. */
    void Start(const std::string& arguments)
    {
        Finish();
        std::vector<std::string> words{"xdotool"};
        std::istringstream split(arguments);
        for (std::string word; split >> word;)
            words.push_back(word);
        Pid = StartProgram(std::move(words));
    }

    /** True once the command started last has ended (or none was started). */
    bool Finished()
    {
        if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == Pid)
            Pid = 0;
        return Pid <= 0;
    }

private:
    void Finish()
    {
        if (Pid > 0)
            waitpid(Pid, nullptr, 0);
        Pid = 0;
    }

    pid_t Pid = 0;
};
