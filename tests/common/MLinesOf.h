#pragma once

#include <string>
#include <vector>

/**
 * The lines of a call log that record the operation: they start with its name, followed by a
 * blank or the end of the line ("Invalidate" matches "Invalidate w (0,0,9,9)", not "InvalidateControl").
 */
inline std::vector<std::string> MLinesOf(const std::vector<std::string>& lines, const std::string& operation)
{
    std::vector<std::string> result;
    for (const std::string& line : lines)
        if (line.compare(0, operation.size(), operation) == 0 &&
            (line.size() == operation.size() || line[operation.size()] == ' '))
            result.push_back(line);
    return result;
}
