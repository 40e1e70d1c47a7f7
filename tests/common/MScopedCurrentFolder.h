#pragma once

// Makes `folder` the process's current folder for a scope and goes back to the one before at its
// end, also when the scope is left by an exception or a failed assertion.

#include <filesystem>
#include <system_error>

class MScopedCurrentFolder
{
public:
    explicit MScopedCurrentFolder(const std::filesystem::path& folder) : Before(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }

    ~MScopedCurrentFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(Before, ignored);
    }

    MScopedCurrentFolder(const MScopedCurrentFolder&) = delete;
    MScopedCurrentFolder& operator=(const MScopedCurrentFolder&) = delete;

private:
    std::filesystem::path Before;
};
