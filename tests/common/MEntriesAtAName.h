#pragma once

// What can stand at the name of a file that the program reads or writes: every kind of entry a
// folder can hold, links and chains of links to each kind included, for tests that hold a rule
// over all of them instead of the few cases one fault showed.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

/** One kind of entry at a name. */
struct MEntryAtName
{
    /** What it is, for the test's trace. */
    const char* Name;
    /**
     * Puts it at the native `path`, with what its links lead to made below the native folder
     * `outside` (which exists). False when this account cannot make it (a device needs root).
     */
    std::function<bool(const std::string& path, const std::string& outside)> Make;
    /** The entry itself, as lstat shows it. */
    std::filesystem::file_type Type;
    /** What is found when links are followed to their end: not_found for a link to nothing, unknown for a loop. */
    std::filesystem::file_type Followed;

    bool IsLink() const { return Type == std::filesystem::file_type::symlink; }
};

/**
 * Makes a socket at `path` (its descriptor is closed: the name stays), bound by its name in its
 * folder, as a socket's address holds only a short path.
 */
inline bool MakeSocketAt(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.size() >= sizeof(sockaddr_un::sun_path))
        return false;
    const std::filesystem::path current = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const int handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const bool bound = handle >= 0 && ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (handle >= 0)
        ::close(handle);
    std::filesystem::current_path(current);
    return bound;
}

namespace MEntriesAtANameInternals
{
inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}
} // namespace MEntriesAtANameInternals

/** The text of the regular files the entries hold or lead to (a whole XML document): a test can tell them from what it writes. */
inline const char* const MEntryCanary = "<canary/>";

/**
 * Every kind of entry at a name, nothing there included; links lead to entries below `outside`
 * (a file holding MEntryCanary, a folder, nothing, a pipe, another link).
 */
inline std::vector<MEntryAtName> EntriesAtAName()
{
    namespace fs = std::filesystem;
    using namespace MEntriesAtANameInternals;
    const auto link = [](const std::string& target) {
        return [target](const std::string& path, const std::string& outside) {
            const std::string to = target.empty() || target[0] == '/' ? target : outside + "/" + target;
            WriteText(outside + "/file", MEntryCanary);
            fs::create_directories(outside + "/folder");
            fs::create_symlink(to, path);
            return true;
        };
    };
    return {
        {"nothing", [](const std::string&, const std::string&) { return true; }, fs::file_type::not_found, fs::file_type::not_found},
        {"a file",
         [](const std::string& path, const std::string&) {
             WriteText(path, MEntryCanary);
             return true;
         },
         fs::file_type::regular, fs::file_type::regular},
        {"a folder",
         [](const std::string& path, const std::string&) {
             fs::create_directory(path);
             WriteText(path + "/inside", MEntryCanary);
             return true;
         },
         fs::file_type::directory, fs::file_type::directory},
        {"a pipe", [](const std::string& path, const std::string&) { return ::mkfifo(path.c_str(), 0600) == 0; }, fs::file_type::fifo,
         fs::file_type::fifo},
        {"a socket", [](const std::string& path, const std::string&) { return MakeSocketAt(path); }, fs::file_type::socket, fs::file_type::socket},
        {"a device", [](const std::string& path, const std::string&) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         fs::file_type::character, fs::file_type::character},
        {"a link to a file", link("file"), fs::file_type::symlink, fs::file_type::regular},
        {"a relative link to a file",
         [](const std::string& path, const std::string& outside) {
             WriteText(outside + "/file", MEntryCanary);
             fs::create_symlink(fs::relative(outside + "/file", fs::path(path).parent_path()), path);
             return true;
         },
         fs::file_type::symlink, fs::file_type::regular},
        {"a link to a folder", link("folder"), fs::file_type::symlink, fs::file_type::directory},
        {"a link to nothing", link("nothing"), fs::file_type::symlink, fs::file_type::not_found},
        {"a link to a device", link("/dev/zero"), fs::file_type::symlink, fs::file_type::character},
        {"a link to a pipe",
         [](const std::string& path, const std::string& outside) {
             if (::mkfifo((outside + "/pipe").c_str(), 0600) != 0)
                 return false;
             fs::create_symlink(outside + "/pipe", path);
             return true;
         },
         fs::file_type::symlink, fs::file_type::fifo},
        {"a chain of links to a file",
         [](const std::string& path, const std::string& outside) {
             WriteText(outside + "/file", MEntryCanary);
             fs::create_symlink(outside + "/file", outside + "/second");
             fs::create_symlink("second", outside + "/first");
             fs::create_symlink(outside + "/first", path);
             return true;
         },
         fs::file_type::symlink, fs::file_type::regular},
        {"a chain of links to nothing",
         [](const std::string& path, const std::string& outside) {
             fs::create_symlink(outside + "/nothing", outside + "/second");
             fs::create_symlink(outside + "/second", path);
             return true;
         },
         fs::file_type::symlink, fs::file_type::not_found},
        {"a loop of links",
         [](const std::string& path, const std::string& outside) {
             fs::create_symlink(path, outside + "/back");
             fs::create_symlink(outside + "/back", path);
             return true;
         },
         fs::file_type::symlink, fs::file_type::unknown},
    };
}

/**
 * Everything below the native folder `folder` as text, one line per entry in name order: its
 * path, its kind, a link's target, a regular file's bytes. Nothing is followed or opened but
 * regular files, so two descriptions are equal exactly when nothing there changed.
 */
inline std::string DescribeTree(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
    {
        const fs::path path = entry->path();
        std::string line = path.lexically_relative(folder).string() + " ";
        const fs::file_status status = fs::symlink_status(path);
        line += std::to_string(static_cast<int>(status.type()));
        if (fs::is_symlink(status))
            line += " -> " + fs::read_symlink(path).string();
        else if (fs::is_regular_file(status))
        {
            std::ifstream stream(path, std::ios::binary);
            line += " " + std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
