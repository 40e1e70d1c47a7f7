#pragma once

// What a test that is root gives another account it runs work as ("nobody", or any account id).
// That account reaches neither the build tree, wherever the checkout lies (below a folder of mode
// 0700, such as one mktemp -d made, or /root), nor the scratch folders, which mkdtemp makes 0700.
// setpriv starts a program by its path while it still holds root's capabilities, so the start
// succeeds anyway; the program then fails at what it reads beside itself (the catalogue and icon
// its bundle delivers), and a sanitizer's symbolizer cannot read it either. So the program is
// copied, once a test process, into a folder every account may pass, and each folder the account
// works in is opened for it to pass, from the scratch folders down; nothing above them is changed.
// Work a test runs in a child process of its own as another account, the child becomes that
// account whole, its groups with it (Become, InChildAs).

#include "MScratchFolder.h"

#include <sys/stat.h>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace MOtherAccount
{
/** The account the tests run work as: nobody. */
inline constexpr uid_t Nobody = 65534;

/**
 * The command words that run the program following them as the account `id`, with `id` as its
 * group and no other groups (setpriv; the caller must be root).
 */
inline std::vector<std::string> Prefix(uid_t id = Nobody)
{
    const std::string number = std::to_string(id);
    return {"setpriv", "--reuid=" + number, "--regid=" + number, "--clear-groups", "--"};
}

/**
 * Makes the calling process the account `id` with `id` as its group and no other group, as
 * Prefix's command does: the supplementary groups first, while the process may still change
 * them, then the group and the user, real, effective and saved alike (a root that keeps group 0
 * or any other of its groups reaches what that group may). For a child process forked to work
 * as another account; false when the kernel refuses any of them.
 */
inline bool Become(uid_t id = Nobody)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 && ::setresuid(id, id, id) == 0;
}

/**
 * Runs `work` (which returns an exit code) in a child process that is first the account `id`
 * (Become) and returns that code: 99 when the child could not become the account, 98 when it
 * did not end by exiting. The child ends with _exit, running nothing of the test's process after.
 */
template <class Work>
int InChildAs(uid_t id, Work&& work)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (!Become(id))
            ::_exit(99);
        ::_exit(work());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return 98;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

namespace Detail
{
/** Why other accounts cannot pass every folder from "/" down to `folder`, above `what`; empty when they can. */
inline std::string ClosedToOthers(const std::filesystem::path& folder, const char* what)
{
    for (std::filesystem::path step = folder;; step = step.parent_path())
    {
        struct stat info{};
        if (::stat(step.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return "The folder \"" + step.string() + "\" above " + what +
                   " is closed to other accounts: run the tests with TMPDIR naming a folder every account may pass, such as /tmp.";
        if (step == step.root_path())
            return std::string();
    }
}

/** Throws when a folder from "/" down to `folder` refuses other accounts passage. */
inline void RequireOpenToOthers(const std::filesystem::path& folder, const char* what)
{
    if (const std::string closed = ClosedToOthers(folder, what); !closed.empty())
        throw std::runtime_error(closed);
}

/** Copies the folder or regular file `from` to `to`, which is not there, readable by every account (programs runnable). */
inline void CopyOpen(const std::filesystem::path& from, const std::filesystem::path& to)
{
    struct stat info{};
    if (::lstat(from.c_str(), &info) != 0)
        throw std::runtime_error("The program's file \"" + from.string() + "\" cannot be read.");
    if (S_ISDIR(info.st_mode))
    {
        std::filesystem::create_directory(to);
        std::filesystem::permissions(to, std::filesystem::perms(0755));
        for (const auto& entry : std::filesystem::directory_iterator(from))
            CopyOpen(entry.path(), to / entry.path().filename());
        return;
    }
    // A bundle as the build lays it out holds folders and regular files only.
    if (!S_ISREG(info.st_mode))
        throw std::runtime_error("The program's file \"" + from.string() + "\" is neither a folder nor a regular file.");
    std::filesystem::copy_file(from, to);
    std::filesystem::permissions(to, std::filesystem::perms((info.st_mode & S_IXUSR) != 0 ? 0755 : 0644));
}

/** The copies of the process: removed at its end, by the process that made them (not by a forked child). */
struct MCopies
{
    MCopies() = default;
    MCopies(const MCopies&) = delete;
    MCopies& operator=(const MCopies&) = delete;
    ~MCopies()
    {
        std::error_code ignored;
        if (!Folder.empty() && ::getpid() == Maker)
            std::filesystem::remove_all(Folder, ignored);
    }

    std::string Folder;
    pid_t Maker = 0;
    /** The copies begun, each in a folder of its own named by its number. */
    int Begun = 0;
    /** The copy's executable by the canonical path of the executable copied. */
    std::map<std::string, std::string> Made;
};

inline MCopies& Copies()
{
    static MCopies copies;
    return copies;
}
} // namespace Detail

/**
 * Why another account cannot reach the scratch folders of this test (those it is in, or those it
 * will make in TMPDIR, else /tmp): a folder above them is closed to other accounts, which no test
 * opens. Empty when it can. A test whose work another account does skips with this reason rather
 * than failing where LetOthersReach or ReachableCopy would throw.
 */
inline std::string ScratchUnreachable()
{
    const char* current = std::getenv("TMPDIR");
    const std::string temporary = current && current[0] == '/' ? current : "/tmp";
    const std::string outermost = MScratchFolder::OutermostOf(temporary);
    return Detail::ClosedToOthers(outermost.empty() ? std::filesystem::path(temporary) : std::filesystem::path(outermost).parent_path(),
                                  "the scratch folders");
}

/**
 * The path of a copy of the program `executable` that every account may reach and run: with the
 * whole bundle it lies in when it lies in one (".app/Contents/MacOS/"), so that the copy finds
 * what it reads beside itself as the original does; otherwise the file alone. Made at the first
 * call of the process for each program, in a folder beside the outermost scratch folder that
 * TMPDIR lies in, and removed when the process ends. Call it from the test's thread, inside a
 * scratch folder. Throws std::runtime_error when a folder above the scratch folders is closed to
 * other accounts, or the program cannot be copied.
 */
inline std::string ReachableCopy(const std::string& executable)
{
    namespace fs = std::filesystem;
    Detail::MCopies& copies = Detail::Copies();
    const std::string program = fs::canonical(executable).string();
    if (const auto made = copies.Made.find(program); made != copies.Made.end())
        return made->second;
    if (copies.Folder.empty())
    {
        const char* current = std::getenv("TMPDIR");
        const std::string outermost = MScratchFolder::OutermostOf(current ? current : "");
        if (outermost.empty())
            throw std::runtime_error("A copy of a program for another account is made only inside a scratch folder.");
        const fs::path temporary = fs::path(outermost).parent_path();
        Detail::RequireOpenToOthers(temporary, "the copies of the programs");
        std::string pattern = (temporary / "kestowe-programs-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("The folder for the copies of the programs cannot be made in \"" + temporary.string() + "\".");
        copies.Folder = pattern;
        copies.Maker = ::getpid();
        fs::permissions(copies.Folder, fs::perms(0755));
    }
    const size_t marker = program.find(".app/Contents/MacOS/");
    const fs::path top = marker == std::string::npos ? fs::path(program) : fs::path(program.substr(0, marker + 4));
    const fs::path place = fs::path(copies.Folder) / std::to_string(++copies.Begun);
    fs::create_directory(place);
    fs::permissions(place, fs::perms(0755));
    Detail::CopyOpen(top, place / top.filename());
    const fs::path copied = place / top.filename();
    const std::string copy = top == fs::path(program) ? copied.string() : (copied / fs::path(program).lexically_relative(top)).string();
    copies.Made.emplace(program, copy);
    return copy;
}

/**
 * Lets every account pass the absolute `folder` and each folder above it up to the outermost
 * scratch folder it lies in (MScratchFolder::OutermostOf): adds search permission for others to
 * each and changes nothing else. `folder` lies in a scratch folder (or is one) and neither it nor
 * a folder on the way is a link. Throws std::runtime_error otherwise, and when a folder above the
 * scratch folders is closed to other accounts: that is no test's to open.
 */
inline void LetOthersReach(const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::path target = fs::path(folder).lexically_normal();
    if (!target.has_filename())
        target = target.parent_path();
    const std::string outermost = MScratchFolder::OutermostOf(target.string());
    if (!target.is_absolute() || outermost.empty())
        throw std::runtime_error("The folder \"" + folder + "\" lies outside the scratch folders: no test opens it to other accounts.");
    Detail::RequireOpenToOthers(fs::path(outermost).parent_path(), "the scratch folders");
    for (fs::path step = target;; step = step.parent_path())
    {
        struct stat info{};
        if (::lstat(step.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw std::runtime_error("\"" + step.string() + "\" is no folder: it is not opened to other accounts.");
        if ((info.st_mode & S_IXOTH) == 0 && ::chmod(step.c_str(), (info.st_mode & 07777) | S_IXOTH) != 0)
            throw std::runtime_error("The folder \"" + step.string() + "\" cannot be opened to other accounts.");
        if (step.string() == outermost)
            return;
    }
}
} // namespace MOtherAccount
