#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

/**
 * The whole of a file below /proc; empty when the process behind it is gone. A process can end
 * between opening and reading, and the stream then throws ("No such process").
 */
inline std::string MReadProcessFile(const std::filesystem::path& path)
{
    try
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    catch (const std::ios_base::failure&)
    {
        return std::string();
    }
}
