// Fuzzes the mount table reader, whose mount points come from the labels of the drives a user
// plugs in: the input's first line is the user name, the rest a table in the form of
// /proc/self/mountinfo. Nothing may crash; every mount point found holds no empty, "." or ".."
// step, lies strictly below one of the user's mount folders, reads back from its own bytes as the
// same point and comes once; and the points written back into a table of their own (blanks, tabs,
// line ends and backslashes escaped as the kernel escapes them) read back as the same points in
// the same order.
#include "FuzzSupport.h"

#include "kernel/MFileSystemRoot.h"
#include "kernel/MFileVolumes_p.h"
#include "kernel/MPathFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace
{
/** The kernel's form of a mount point in the table: a blank, tab, line end or backslash as three octal digits. */
std::string Escape(const std::string& point)
{
    std::string escaped;
    for (const char c : point)
    {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\')
        {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
            escaped += octal;
        }
        else
            escaped += c;
    }
    return escaped;
}

/** Whether a path of components between its slashes holds an empty, "." or ".." one. */
bool HasSteps(const std::string& path)
{
    for (size_t start = 1; start <= path.size();)
    {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..")
            return true;
        start = end + 1;
    }
    return false;
}

bool StrictlyBelow(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::vector<std::string> Native(const std::vector<MStringT<60>>& points)
{
    std::vector<std::string> native;
    for (const MStringT<60>& point : points)
        native.push_back(point.GetSTDString());
    return native;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = input.find('\n');
    const std::string_view user = input.substr(0, lineEnd);
    const std::string_view table = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    const std::vector<std::string> folders = MFileVolumes::GetMountFolders(user);
    for (const std::string& folder : folders)
        FuzzRequire(folder == "/mnt" || folder == "/media/" + std::string(user) || folder == "/run/media/" + std::string(user),
                    "a mount folder other than the user's media folders and /mnt");
    const std::vector<MStringT<60>> found = MFileVolumes::ParseMountInfo(table, folders);
    const std::vector<std::string> points = Native(found);

    std::set<std::string> seen;
    std::string written;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const std::string& point = points[i];
        FuzzRequire(MPathFormat<0>::IsSamePath(MFileSystemRoot::FromNative(point.c_str()), found[i]), "a mount point whose bytes read back as another");
        FuzzRequire(!HasSteps(point), "a mount point with an empty, \".\" or \"..\" step");
        bool below = false;
        for (const std::string& folder : folders)
            below = below || StrictlyBelow(point, folder);
        FuzzRequire(below, "a mount point outside the user's mount folders");
        FuzzRequire(seen.insert(point).second, "a mount point listed twice");
        written += "36 35 98:0 / " + Escape(point) + " rw,noatime master:1 - vfat /dev/sdb1 rw\n";
    }
    FuzzRequire(Native(MFileVolumes::ParseMountInfo(written, folders)) == points, "the mount points written back read as others");
    return 0;
}
