// Starting other programs and handing files and addresses to the desktop. Programs always start
// from an argument vector: no text from outside ever passes through a shell.

#include "kernel/MFile.h"

#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
/** An argument vector that owns its texts. */
class ArgumentVector
{
public:
    void Add(std::string text) { Texts.push_back(std::move(text)); }

    char* const* Get()
    {
        Pointers.clear();
        for (std::string& text : Texts)
            Pointers.push_back(text.data());
        Pointers.push_back(nullptr);
        return Pointers.data();
    }

    const char* GetProgram() const { return Texts.front().c_str(); }

private:
    std::vector<std::string> Texts;
    std::vector<char*> Pointers;
};

/** Waits for the child and returns its wait status (-1 when it cannot be waited for). */
int WaitFor(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

/** Collects a child that nobody waits for, so that it does not linger as a zombie. */
void ReapLater(pid_t child)
{
    std::thread([child] { WaitFor(child); }).detach();
}

/**
 * Starts the program (looked up through "PATH" when it holds no '/'), optionally in another
 * folder; returns the child's id, or -1 when it could not be started.
 */
pid_t Spawn(ArgumentVector& arguments, const std::string& workingFolder)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t child = -1;
    const int error = posix_spawnp(&child, arguments.GetProgram(), &actions, nullptr, arguments.Get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

/** Hands one address or path to the desktop's opener as a single argument, without waiting. */
void OpenWithDesktop(const std::string& target)
{
    ArgumentVector arguments;
    arguments.Add("xdg-open");
    arguments.Add(target);
    const pid_t child = Spawn(arguments, std::string());
    if (child > 0)
        ReapLater(child);
}

bool IsUnreserved(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

/** Percent-encodes the UTF-8 bytes of the text, keeping unreserved characters and those in `keep`. */
std::string PercentEncode(const std::string& text, const char* keep)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string result;
    for (const char byte : text)
    {
        const auto c = static_cast<unsigned char>(byte);
        if (IsUnreserved(c) || (c != 0 && std::strchr(keep, c)))
            result += byte;
        else
        {
            result += '%';
            result += Digits[c >> 4];
            result += Digits[c & 15];
        }
    }
    return result;
}

/** True when the address names one of the schemes the desktop may open for us. */
bool HasAllowedScheme(const std::string& address)
{
    static const char* const Schemes[] = {"http:", "https:", "mailto:", "file:"};
    for (const char* scheme : Schemes)
    {
        const size_t length = std::strlen(scheme);
        if (address.size() < length)
            continue;
        bool equal = true;
        for (size_t i = 0; i < length && equal; ++i)
            equal = std::tolower(static_cast<unsigned char>(address[i])) == scheme[i];
        if (equal)
            return true;
    }
    return false;
}
} // namespace

int32_t MFile::ExecuteFile(const MStringT<60>& path, const MStringList* arguments, const MStringT<60>& workingFolder, char wait, char)
{
    const MStringT<60> normalised = MPathFormat<0>::GetCorrectPath(path);
    if (IsDirectory(normalised))
    {
        ArgumentVector opener;
        opener.Add("xdg-open");
        opener.Add(MFileSystemRoot::GetNativePath(normalised));
        const pid_t child = Spawn(opener, std::string());
        if (child < 0)
            throw MException::General(MStringT<60>::Format("Could not execute file \"{0}\".").arg(path));
        ReapLater(child);
        return 0;
    }

    // The program as the caller wrote it: a bare name is looked up through "PATH", a relative path
    // is taken in the working folder; only an absolute path is placed below the file-system root.
    ArgumentVector vector;
    if (!path.IsEmpty() && path.GetAt(0) == '/')
        vector.Add(MFileSystemRoot::MapPath(path).GetSTDString());
    else
        vector.Add(path.GetSTDString());
    if (arguments)
        for (const MStringT<60>& argument : *arguments)
            vector.Add(argument.GetSTDString());

    std::string folder;
    if (!workingFolder.IsEmpty())
    {
        // A working folder that cannot be entered is ignored, as a failed change of folder is.
        folder = MFileSystemRoot::GetNativePath(workingFolder);
        struct stat info;
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            folder.clear();
    }

    const pid_t child = Spawn(vector, folder);
    if (!wait)
    {
        if (child > 0)
            ReapLater(child);
        return 0;
    }
    if (child < 0)
        throw MException::General(MStringT<60>::Format("Could not execute file \"{0}\".").arg(path));
    return WaitFor(child);
}

int MFile::ExecuteShell(const MStringT<60>& command)
{
    ArgumentVector vector;
    vector.Add("/bin/sh");
    vector.Add("-c");
    vector.Add(command.GetSTDString());
    const pid_t child = Spawn(vector, std::string());
    if (child < 0)
        return -1;
    return WaitFor(child);
}

void MFile::ExecuteWWW(const MStringT<60>& address)
{
    if (address.IsEmpty())
        return;
    std::string target;
    if (address.GetAt(0) == '/')
        target = "file://" + PercentEncode(MFileSystemRoot::MapPath(address).GetSTDString(), "/");
    else
        target = address.GetSTDString();
    if (!HasAllowedScheme(target))
        return;
    OpenWithDesktop(target);
}

void MFile::ExecuteMail(const MStringT<60>& address, const MStringT<60>& subject)
{
    MCatchAllGuard(MStringT<60>("MFile::ExecuteMail"), [&] {
        const std::string target = "mailto:" + PercentEncode(address.GetSTDString(), "@") + "?subject=" + PercentEncode(subject.GetSTDString(), "");
        OpenWithDesktop(target);
    });
}

void MFile::ExecuteBrowser(const MStringT<60>& path)
{
    OpenWithDesktop(MFileSystemRoot::GetNativePath(path));
}
