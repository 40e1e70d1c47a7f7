#pragma once

// A scratch folder that another account reaches: tests that act for or run as another account
// give it what it works in there, wherever the checkout and the test's temporary folder lie.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

/** Whether every folder from `folder` up to "/" may be searched by everybody. */
inline bool IsReachedByOthers(std::filesystem::path folder)
{
    for (; folder != folder.root_path(); folder = folder.parent_path())
    {
        struct stat status{};
        if (::stat(folder.c_str(), &status) != 0 || !(status.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

/**
 * A new folder (0711) below the temporary folder (TMPDIR) when everybody reaches that, else below
 * /tmp: the caller removes it. Its name begins with `prefix`.
 */
inline std::string MakeFolderOthersReach(const std::string& prefix)
{
    const char* temporary = std::getenv("TMPDIR");
    const std::string parent = temporary && temporary[0] == '/' && IsReachedByOthers(temporary) ? temporary : "/tmp";
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    ::chmod(pattern.c_str(), 0711);
    return pattern;
}
