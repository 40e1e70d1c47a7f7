// Starting other programs and handing files and addresses to the desktop. Programs always start
// from an argument vector: no text from outside ever passes through a shell.

#include "kernel/MFile.h"

#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

/**
 * Collects the children nobody waits for, so that none lingers as a zombie. One thread polls
 * waitpid(child, WNOHANG) for exactly the children handed to it: never waitpid(-1) and never an
 * ignored SIGCHLD, which would take the status of other children from whoever waits for them.
 * The thread starts with the first child and then stays, asleep while it has none.
 */
class ChildReaper
{
public:
    /** The process's reaper; never destroyed, since its thread outlives static destruction. */
    static ChildReaper& Get()
    {
        static ChildReaper* reaper = new ChildReaper();
        return *reaper;
    }

    /** Hands the child over. Never throws: without memory or thread the child is simply left. */
    void Add(pid_t child) noexcept
    {
        try
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Children.push_back(child);
            if (!ThreadRunning)
            {
                // A failed start leaves the child listed; the next Add tries again.
                std::thread([this] { Run(); }).detach();
                ThreadRunning = true;
            }
        }
        catch (...)
        {
        }
        Wake.notify_one();
    }

private:
    static constexpr auto PollInterval = std::chrono::milliseconds(50);

    void Run()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;)
        {
            Wake.wait(lock, [this] { return !Children.empty(); });
            std::erase_if(Children, [](pid_t child) {
                int status = 0;
                const pid_t result = waitpid(child, &status, WNOHANG);
                return result == child || (result < 0 && errno != EINTR);
            });
            if (!Children.empty())
                Wake.wait_for(lock, PollInterval);
        }
    }

    std::mutex Mutex;
    std::condition_variable Wake;
    std::vector<pid_t> Children;
    bool ThreadRunning = false;
};

void ReapLater(pid_t child) noexcept
{
    ChildReaper::Get().Add(child);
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
    // The program gets the standard three descriptors and nothing else the process holds (its
    // connections, its lock, its log), whether or not they were made close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t child = -1;
    const int error = posix_spawnp(&child, arguments.GetProgram(), &actions, nullptr, arguments.Get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

/** Hands one address or path to the desktop's opener as a single argument, without waiting; false when the opener could not be started. */
bool OpenWithDesktop(const std::string& target)
{
    ArgumentVector arguments;
    arguments.Add("xdg-open");
    arguments.Add(target);
    const pid_t child = Spawn(arguments, std::string());
    if (child <= 0)
        return false;
    ReapLater(child);
    return true;
}

bool IsUnreserved(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}


/** True when `text` has `prefix` (lower case) at `at`, the text's letters compared in any case. */
bool StartsWithIgnoringCase(const std::string& text, size_t at, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (text.size() < at + length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    return true;
}

/** True when the address names one of the schemes the desktop may open for us. */
bool HasAllowedScheme(const std::string& address)
{
    for (const char* scheme : {"http:", "https:", "mailto:", "file:"})
        if (StartsWithIgnoringCase(address, 0, scheme))
            return true;
    return false;
}

/** The bytes that "%XX" escapes stand for; anything else as it is. */
std::string PercentDecode(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        {
            result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
            result += text[i];
    }
    return result;
}

/**
 * A "file:" address with its path placed as every other path is: below the root when it names a
 * macOS location. Empty for an address that names another machine or no absolute path (or a path
 * that may not be mapped), which is then not opened.
 */
std::string MapFileAddress(const std::string& address)
{
    size_t start = 5; // behind "file:"
    if (address.compare(start, 2, "//") == 0)
    {
        const size_t hostEnd = address.find('/', start + 2);
        if (hostEnd == std::string::npos)
            return std::string();
        const std::string host = address.substr(start + 2, hostEnd - start - 2);
        if (!host.empty() && !(host.size() == 9 && StartsWithIgnoringCase(host, 0, "localhost")))
            return std::string();
        start = hostEnd;
    }
    if (start >= address.size() || address[start] != '/')
        return std::string();
    const size_t end = std::min(address.find('?', start), address.find('#', start));
    const std::string path = PercentDecode(address.substr(start, end == std::string::npos ? std::string::npos : end - start));
    const MStringT<60> mapped = MFileSystemRoot::MapPath(MFileSystemRoot::FromNative(path.c_str()));
    return "file://" + MFile::PercentEncode(MFileSystemRoot::ToNative(mapped), "/") + (end == std::string::npos ? "" : address.substr(end));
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
    vector.Add(MFileSystemRoot::ToNative(!path.IsEmpty() && path.GetAt(0) == '/' ? MFileSystemRoot::MapPath(path) : path));
    if (arguments)
        for (const MStringT<60>& argument : *arguments)
            vector.Add(MFileSystemRoot::ToNative(argument)); // file names among them: the bytes they name

    std::string folder;
    if (!workingFolder.IsEmpty())
    {
        // A working folder that cannot be entered is ignored, as a failed change of folder is.
        try
        {
            folder = MFileSystemRoot::GetNativePath(workingFolder);
        }
        catch (MException&)
        {
        }
        struct stat info;
        if (!folder.empty() && (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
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

bool MFile::ExecuteWWW(const MStringT<60>& address)
{
    if (address.IsEmpty())
        return false;
    try
    {
        // A local path becomes a file address of its native bytes, whose path is then placed like
        // every other.
        std::string target = address.GetAt(0) == '/' ? "file://" + MFile::PercentEncode(MFileSystemRoot::ToNative(address), "/") : address.GetSTDString();
        if (StartsWithIgnoringCase(target, 0, "file:"))
            target = MapFileAddress(target);
        if (!HasAllowedScheme(target))
            return false;
        return OpenWithDesktop(target);
    }
    catch (MException&)
    {
        // An address that cannot be placed is not opened; the result says so.
        return false;
    }
}

void MFile::ExecuteMail(const MStringT<60>& address, const MStringT<60>& subject)
{
    MCatchAllGuard(MStringT<60>("MFile::ExecuteMail"), [&] {
        const std::string target = "mailto:" + MFile::PercentEncode(address.GetSTDString(), "@") + "?subject=" + MFile::PercentEncode(subject.GetSTDString());
        OpenWithDesktop(target);
    });
}

void MFile::ExecuteBrowser(const MStringT<60>& path)
{
    MCatchAllGuard(MStringT<60>::FromStaticText("MFile::ExecuteBrowser"), [&] { OpenWithDesktop(MFileSystemRoot::GetNativePath(path)); });
}

namespace
{
/** Whether the character `code` stands for itself in a shell's word wherever it stands. */
bool IsPlainInShell(char32_t code)
{
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9') ||
           (code != 0 && code < 128 && std::strchr("-_./+,:@", static_cast<int>(code)));
}

/** What stands for a "'" between single quotes: the quote ends, an escaped one, the quote again. */
constexpr const char* QuotedQuote = "'\\''";
} // namespace

std::string MFile::QuoteForShell(const std::string& word)
{
    if (!word.empty() && std::all_of(word.begin(), word.end(), [](char byte) { return IsPlainInShell(static_cast<unsigned char>(byte)); }))
        return word;
    std::string quoted = "'";
    for (const char byte : word)
        quoted += byte == '\'' ? std::string(QuotedQuote) : std::string(1, byte);
    return quoted + "'";
}

MStringT<60> MFile::QuoteForShell(const MStringT<60>& word)
{
    bool plain = !word.IsEmpty();
    for (int i = 0; plain && i < word.GetLength(); ++i)
        plain = IsPlainInShell(word.GetAt(i).GetCode());
    if (plain)
        return word;
    MStringT<60> inside = word;
    inside.ReplaceAllT(MChar('\''), MStringT<60>(QuotedQuote));
    return MStringT<60>("'") << inside << "'";
}

std::string MFile::PercentEncode(const std::string& text, const char* keep)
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
