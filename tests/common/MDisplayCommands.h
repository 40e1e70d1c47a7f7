#pragma once

// What the end-to-end tests on an X server share: whether a display is there, outside programs
// (xdotool, xwininfo, import) run for their output, numbers read from that output, and the
// pointer moved to a point of the screen.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

/** True when an X display is present (the Xvfb tests skip without one). */
inline bool HasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

/**
 * Runs a command line of the test's own making and returns its standard output. A busy X server
 * sometimes refuses a client's connection for a moment, so a command that fails is run again
 * (at most five times); commands given here succeed when nothing goes wrong.
 */
inline std::string RunCommand(const std::string& command)
{
    std::string output;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        output.clear();
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            continue;
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        if (pclose(pipe) == 0)
            break;
    }
    return output;
}

/** The visible top-level windows whose class matches the pattern (xdotool's), as decimal ids. */
inline std::vector<std::string> VisibleWindowsOfClass(const std::string& pattern)
{
    std::vector<std::string> ids;
    std::istringstream lines(RunCommand("xdotool search --onlyvisible --class '" + pattern + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids;
}

/** The whole number that follows `label` (and blanks) in the text; -99999 when there is none. */
inline int NumberAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return -99999;
    try
    {
        return std::stoi(text.substr(at + label.size()));
    }
    catch (const std::exception&)
    {
        return -99999;
    }
}

/**
 * Runs xdotool with the pointer moved to the screen point (x, y) first, then the further xdotool
 * commands in `then` ("click 1", "mousedown 1"; empty for the move alone). When it returns, the
 * server has the pointer at the point. xdotool's --sync waits until the pointer has left the
 * place it had before the move, which a move onto that same place never does: xdotool would wait
 * 15 seconds and give up. So the move is left out when the pointer already stands there, as it
 * does when a test clicks the same control twice.
 */
inline void XdotoolWithPointerAt(int x, int y, const std::string& then = std::string())
{
    const std::string location = "\n" + RunCommand("xdotool getmouselocation --shell 2>/dev/null");
    if (NumberAfter(location, "\nX=") != x || NumberAfter(location, "\nY=") != y)
        RunCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " " + then + " 2>&1");
    else if (!then.empty())
        RunCommand("xdotool " + then + " 2>&1");
}
