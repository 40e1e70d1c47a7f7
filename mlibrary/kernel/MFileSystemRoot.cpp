#include "kernel/MFileSystemRoot.h"

#include "kernel/MAccount.h"
#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// The macOS locations the system names by absolute path and this machine does not have. Each
// maps with everything below it.
constexpr const char* SystemLocations[] = {
    "/Library", "/Applications", "/System", "/Users", "/Volumes", "/etc/ssl/cert.pem",
};

// The variables that name the program's folders, each taken once as the folder it names.
constexpr const char* FolderVariables[] = {"KESTOWE_ROOT", "HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};

// A byte of native text that no character of the path could stand for is carried as the
// character U+10FE00 + byte, which the UTF-8 encoder writes back as that very byte (as program
// arguments carry theirs).
constexpr uint32_t CarriedBytes = 0x10FE00;

/**
 * Whether FromNative carries the byte of the control character `code` rather than give the
 * character: no XML document holds one (but the three blanks), so a path with it could not be
 * kept in a settings file.
 */
constexpr bool IsCarriedControl(uint32_t code) noexcept
{
    return code < 0x20 && code != '\t' && code != '\n' && code != '\r';
}

/** U+FFFE and U+FFFF, which no XML document holds either: FromNative carries their bytes. */
constexpr bool IsCarriedNonXmlCharacter(uint32_t code) noexcept
{
    return code == 0xFFFE || code == 0xFFFF;
}

/** True for U+10FE01..U+10FEFF, the characters that carry one byte each. */
constexpr bool CarriesByte(uint32_t code) noexcept
{
    return code > CarriedBytes && code <= CarriedBytes + 0xFF;
}

/**
 * True when `bytes`, the UTF-8 of `path` with each carried byte written as that byte, are the
 * native text whose FromNative is `path` itself: then the bytes name the file the text names, and
 * no other text names it. Anything else is a text FromNative never makes, whose bytes would spell
 * another name past every check made on its characters: U+0000 (which would end it), an unpaired
 * surrogate (dropped with what follows it), '\\', U+FEFF, U+FFFE and U+FFFF as they stand
 * (FromNative carries them), a character that carries an ASCII byte other than '\\' ('/', '.'),
 * and carried bytes that spell a character of their own, alone or with their neighbours
 * (U+10FEC3 U+10FEA9 are the bytes of U+00E9).
 */
bool ComesBackFrom(const MStringT<60>& path, const std::string& bytes)
{
    if (path.GetKind() == MStringKind::Borrowed)
        return std::none_of(bytes.begin(), bytes.end(), [](char c) { return c == '\\' || IsCarriedControl(static_cast<unsigned char>(c)); }); // 7-bit text
    const MChar* characters = path.GetCharacters();
    const int length = path.GetLength();
    // Most paths hold none of the characters that FromNative never gives as they stand, or gives
    // for bytes that could spell something else (every carried byte is beyond U+FFFF): one pass
    // without a branch says so, and such a text is its bytes' text.
    bool unusual = false;
    for (int i = 0; i < length; ++i)
    {
        const char16_t c = characters[i].Code;
        unusual |= c < 0x20 || c == u'\\' || c == 0xFEFF || c >= 0xFFFE || (c & 0xF800) == 0xD800;
    }
    if (!unusual)
        return true;
    const MStringT<60> decoded = MFileSystemRoot::FromNative(bytes.c_str());
    if (decoded.GetLength() != length)
        return false;
    const MChar* back = decoded.GetCharacters();
    for (int i = 0; i < length; ++i)
        if (back[i].Code != characters[i].Code)
            return false;
    return true;
}

/**
 * The path of the folder that the absolute native `path` names, as the system resolves it:
 * without links, "." and ".." steps and doubled or trailing slashes. For a folder not made yet,
 * the nearest folder on its way that exists is resolved and the rest follows as written, less its
 * empty and "." steps (what does not exist is no link). 0 in `error`, else the system's error:
 * ENOTDIR for something other than a folder at the path or on its way, ENOENT for a link on the
 * way or at the end that leads to nothing (a folder could never be made through it) and for a
 * ".." behind a step that does not exist, as the system has it.
 */
std::string ResolveFolder(const std::string& path, int& error)
{
    error = 0;
    std::string existing = path;
    std::vector<std::string> missing;
    for (;;)
    {
        if (char* resolved = ::realpath(existing.c_str(), nullptr))
        {
            std::string result(resolved);
            std::free(resolved);
            // The steps not made yet stand behind a folder: realpath refuses a file before them.
            struct stat status{};
            if (missing.empty() && ::stat(result.c_str(), &status) != 0)
                error = errno;
            else if (missing.empty() && !S_ISDIR(status.st_mode))
                error = ENOTDIR;
            if (error != 0)
                return std::string();
            for (auto step = missing.rbegin(); step != missing.rend(); ++step)
                result.append(result == "/" ? "" : "/").append(*step);
            return result;
        }
        if (errno != ENOENT)
        {
            error = errno;
            return std::string();
        }
        while (existing.size() > 1 && existing.back() == '/')
            existing.pop_back();
        // An entry that is there and still cannot be followed is a link whose chain ends nowhere.
        struct stat entry{};
        if (::lstat(existing.c_str(), &entry) == 0)
        {
            error = ENOENT;
            return std::string();
        }
        const size_t slash = existing.rfind('/');
        const std::string step = existing.substr(slash + 1);
        if (step == "..")
        {
            error = ENOENT;
            return std::string();
        }
        if (!step.empty() && step != ".")
            missing.push_back(step);
        existing.resize(std::max<size_t>(slash, 1));
    }
}

/**
 * The refusal of a folder variable that holds a relative path: its folder would move with the
 * current folder, and the programs a run starts would each take it for another one.
 */
MException RefusedAsRelative(const char* name, const MStringT<60>& value)
{
    return MException::InvalidArgument(MStringT<60>::Format("{0} must be an absolute path; \"{1}\" is relative.").arg(MStringT<60>(name)).arg(value));
}

MStringT<60> ReadEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return MStringT<60>();
    return MFileSystemRoot::FromNative(value);
}

MStringT<60> WithoutTrailingSeparators(MStringT<60> path)
{
    while (path.GetLength() > 0 && path.GetAt(path.GetLength() - 1) == '/')
        path.SetLength(path.GetLength() - 1);
    return path;
}

/** True when `path` is `folder` or lies below it; `ignoreCase` folds A-Z as macOS folders do. */
bool IsAtOrBelow(const MStringT<60>& path, const MStringT<60>& folder, bool ignoreCase)
{
    const int length = folder.GetLength();
    if (length == 0 || path.GetLength() < length)
        return false;
    if (ignoreCase)
    {
        if (CompareStrings(path, 0, folder, 0, length) != 0)
            return false;
    }
    else
    {
        for (int i = 0; i < length; ++i)
            if (path.GetAt(i) != folder.GetAt(i))
                return false;
    }
    return path.GetLength() == length || path.GetAt(length) == '/' || folder.GetAt(length - 1) == '/';
}

/** The index of the location the absolute path lies in, or -1. */
int FindLocation(const MStringT<60>& path)
{
    for (int i = 0; i < static_cast<int>(std::size(SystemLocations)); ++i)
        if (IsAtOrBelow(path, MStringT<60>::FromStaticText(SystemLocations[i]), true))
            return i;
    return -1;
}

/** The components of an absolute path as (start, length) pairs, empty ones included. */
std::vector<std::pair<int, int>> SplitComponents(const MStringT<60>& path)
{
    std::vector<std::pair<int, int>> components;
    const int length = path.GetLength();
    for (int start = 1; start <= length;)
    {
        int end = start;
        while (end < length && path.GetAt(end) != '/')
            ++end;
        components.emplace_back(start, end - start);
        start = end + 1;
    }
    return components;
}

bool IsDots(const MStringT<60>& path, std::pair<int, int> component, int dots)
{
    if (component.second != dots)
        return false;
    for (int i = 0; i < dots; ++i)
        if (path.GetAt(component.first + i) != '.')
            return false;
    return true;
}

/** True when the path has an empty, "." or ".." component (something to normalise). */
bool HasSteps(const MStringT<60>& path, const std::vector<std::pair<int, int>>& components)
{
    for (const auto& component : components)
        if (component.second == 0 || IsDots(path, component, 1) || IsDots(path, component, 2))
            return true;
    return false;
}

/**
 * The absolute path rebuilt without empty and "." components; with `resolve`, each ".." also
 * removes the component before it (at the top it stays at the top, as the system has it).
 */
MStringT<60> Rebuild(const MStringT<60>& path, const std::vector<std::pair<int, int>>& components, bool resolve)
{
    std::vector<std::pair<int, int>> kept;
    for (const auto& component : components)
    {
        if (component.second == 0 || IsDots(path, component, 1))
            continue;
        if (resolve && IsDots(path, component, 2))
        {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    if (kept.empty())
        return MStringT<60>("/");
    MStringT<60> result;
    for (const auto& component : kept)
        result << '/' << path.GetSubString(component.first, component.second);
    return result;
}

/** The native place of a path in location `index`: below the root, spelled as the system spells it. */
MStringT<60> PlaceBelowRoot(const MStringT<60>& root, int index, const MStringT<60>& path)
{
    // The macOS volume ignores letter case; the native copy below the root is spelled one way,
    // so "/users" and "/Users" reach the same folder.
    const MStringT<60> folder = MStringT<60>::FromStaticText(SystemLocations[index]);
    MStringT<60> result = root;
    result << folder << path.GetSubString(folder.GetLength(), path.GetLength() - folder.GetLength());
    return result;
}
} // namespace

MStringT<60> MFileSystemRoot::GetRoot()
{
    const char* value = std::getenv("KESTOWE_ROOT");
    if (!value)
        return MStringT<60>();
    // Set but empty is a variable a script forgot to fill, not a wish for the real "/".
    if (!*value)
        throw MException::InvalidArgument(MStringT<60>("KESTOWE_ROOT must be an absolute path; it is set but empty."));
    const MStringT<60> root = FromNative(value);
    if (root.IsEmpty() || root.GetAt(0) != '/')
        throw RefusedAsRelative("KESTOWE_ROOT", root);
    return WithoutTrailingSeparators(root);
}

void MFileSystemRoot::CheckRoot()
{
    if (GetRoot().IsEmpty())
        return;
    // The bytes as the system has them; followed through links: a link to a folder is that folder.
    // A root this account may not look into may still be one: the calls below it say what fails.
    struct stat status;
    if (::stat(std::getenv("KESTOWE_ROOT"), &status) != 0)
    {
        if (errno != ENOENT && errno != ENOTDIR)
            return;
        throw MException::InvalidArgument(MStringT<60>::Format("KESTOWE_ROOT must name an existing folder; \"{0}\" cannot be used: {1}.")
                                              .arg(ReadEnvironment("KESTOWE_ROOT"))
                                              .arg(MStringT<60>(std::strerror(errno))));
    }
    if (!S_ISDIR(status.st_mode))
        throw MException::InvalidArgument(
            MStringT<60>::Format("KESTOWE_ROOT must name an existing folder; \"{0}\" is not a folder.").arg(ReadEnvironment("KESTOWE_ROOT")));
}

void MFileSystemRoot::ResolveFolderVariables()
{
    for (const char* name : FolderVariables)
    {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        if (value[0] != '/')
            throw RefusedAsRelative(name, FromNative(value));
        const auto refuse = [&](const MStringT<60>& reason) {
            return MException::InvalidArgument(MStringT<60>::Format("{0} must name a folder that can hold files; \"{1}\" cannot be used: {2}.")
                                                   .arg(MStringT<60>(name))
                                                   .arg(FromNative(value))
                                                   .arg(reason));
        };
        // A folder on the way that this account may not look into is refused too: the run could
        // find only half of what it keeps there.
        int error = 0;
        const std::string resolved = ResolveFolder(value, error);
        if (error == 0 && !LeavesRoomForNames(resolved))
            error = ENAMETOOLONG;
        if (error != 0)
            throw refuse(FromNative(std::strerror(error)));
        // "~/Library" would be the machine's own "/Library".
        if (resolved == "/" && std::strcmp(name, "HOME") == 0)
            throw refuse(MStringT<60>("it is the root folder, whose folders are the machine's own"));
        // The spelling the system resolves is the one every later use takes, so it must leave the
        // work there to the account that controls the spelling given: a link of another account's
        // on the way leads only into what that account controls.
        if (resolved != value && GetAccountOf(FromNative(value)) != GetAccountOf(FromNative(resolved.c_str())))
            throw refuse(MStringT<60>("a link on its way is another account's and leads to a folder that account does not control"));
        if (resolved != value)
            ::setenv(name, resolved.c_str(), 1);
    }
}

bool MFileSystemRoot::LeavesRoomForNames(const std::string& folder)
{
    // A path the system takes holds at most PATH_MAX - 1 bytes; a name at most NAME_MAX.
    return folder.size() + 1 + NAME_MAX < PATH_MAX;
}

MStringT<60> MFileSystemRoot::GetHome()
{
    const MStringT<60> home = ReadEnvironment("HOME");
    if (!home.IsEmpty())
        return home;
    // Read once: the account does not change while the process runs. Never destroyed, so that
    // destructors of other statics may still ask.
    static const std::string* const accountHome = [] {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        const bool known = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir;
        return new std::string(known ? found->pw_dir : "");
    }();
    return FromNative(accountHome->c_str());
}

MAccount MFileSystemRoot::GetAccountOf(const MStringT<60>& folder)
{
    return GetAccountOf(folder, std::string());
}

MAccount MFileSystemRoot::GetAccountOf(const MStringT<60>& folder, const std::string& checkedBelow)
{
    MAccount process = MAccount::GetProcess();
    if (process.User != 0 || folder.IsEmpty() || folder.GetAt(0) != '/')
        return process;
    return Walk(folder, false, checkedBelow, true).Account;
}

MReachedFolder::~MReachedFolder()
{
    if (Handle >= 0)
        ::close(Handle);
}

MReachedFolder::MReachedFolder(MReachedFolder&& other) noexcept
    : Handle(std::exchange(other.Handle, -1)), Account(std::move(other.Account)), Missing(std::move(other.Missing)), Error(other.Error)
{
}

MReachedFolder& MReachedFolder::operator=(MReachedFolder&& other) noexcept
{
    std::swap(Handle, other.Handle);
    std::swap(Account, other.Account);
    std::swap(Missing, other.Missing);
    std::swap(Error, other.Error);
    return *this;
}

MReachedFolder MFileSystemRoot::Reach(const MStringT<60>& folder, bool make, const std::string& checkedBelow)
{
    return Walk(folder, make, checkedBelow, false);
}

MReachedFolder MFileSystemRoot::Walk(const MStringT<60>& folder, bool make, const std::string& checkedBelow, bool accountOnly)
{
    MReachedFolder reached;
    const MAccount process = MAccount::GetProcess();
    reached.Account = process;
    if (folder.IsEmpty() || folder.GetAt(0) != '/')
    {
        reached.Error = EINVAL;
        return reached;
    }
    // Only a process run as root works for other accounts.
    const bool deciding = process.User == 0;
    bool decided = false;
    // Taken with the process's own rights until another account controls the way: whatever
    // account the thread acts for, the answer is the same.
    std::optional<MActingAs> acting;
    acting.emplace(process);
    // Once another account controls the way, all below is his: a caller that asks for the account
    // alone has its answer.
    const auto decide = [&](const MAccount& account) {
        decided = true;
        reached.Account = account;
        if (accountOnly)
            return;
        acting.reset();
        acting.emplace(account);
    };
    // The steps still to take, the last one first.
    std::vector<std::string> steps;
    const auto pushSteps = [&steps](const std::string& path) {
        std::vector<std::string> parts;
        for (size_t start = 0; start <= path.size();)
        {
            const size_t end = std::min(path.find('/', start), path.size());
            if (end > start)
                parts.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        steps.insert(steps.end(), parts.rbegin(), parts.rend());
    };
    pushSteps(ToNative(folder));
    // Strictly below the folder a caller reaches through checked handles, a folder of root's that
    // its group or everybody may write and that is not sticky lets its writers choose only what
    // stands at its names, which the caller checks before it deletes, replaces or enters it.
    const auto strictlyBelow = [&checkedBelow](const std::string& path) {
        return !checkedBelow.empty() && path.size() > checkedBelow.size() && path.compare(0, checkedBelow.size(), checkedBelow) == 0 &&
               (checkedBelow == "/" || path[checkedBelow.size()] == '/');
    };
    const auto replacerOf = [&](const std::string& at, const struct stat& status, const struct stat* entry) -> std::optional<MAccount> {
        if (!deciding || decided || (status.st_uid == 0 && (status.st_mode & S_ISVTX) == 0 && strictlyBelow(at)))
            return std::nullopt;
        return GetReplacerOf(status, entry);
    };
    // The folders taken, "/" first, with their handles and status, for ".." and the next step.
    struct MTaken
    {
        std::string Path;
        int Handle = -1;
        struct stat Status{};
    };
    std::vector<MTaken> taken;
    const auto closeAbove = [&taken](size_t keep) {
        while (taken.size() > keep)
        {
            ::close(taken.back().Handle);
            taken.pop_back();
        }
    };
    const auto stop = [&](int error) {
        reached.Error = error;
        closeAbove(0);
        return std::move(reached);
    };
    {
        MTaken top{"/", ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
        if (top.Handle < 0 || ::fstat(top.Handle, &top.Status) != 0)
        {
            const int error = errno;
            if (top.Handle >= 0)
                ::close(top.Handle);
            reached.Error = error;
            return reached;
        }
        taken.push_back(std::move(top));
    }
    // As many links as the system follows in one path.
    int made = 0;
    for (int links = 0; !steps.empty();)
    {
        const std::string step = std::move(steps.back());
        steps.pop_back();
        if (step == ".")
            continue;
        if (step == "..")
        {
            if (taken.size() > 1)
                closeAbove(taken.size() - 1);
            continue;
        }
        const MTaken& parent = taken.back();
        const std::string path = parent.Path + (taken.size() > 1 ? "/" : "") + step;
        // The entry itself, whatever it is, held open: what is looked at is what is entered.
        int handle = ::openat(parent.Handle, step.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat entry{};
        if (handle >= 0 && ::fstat(handle, &entry) != 0)
        {
            const int error = errno;
            ::close(handle);
            return stop(error);
        }
        if (handle < 0 && errno != ENOENT)
            return stop(errno);
        if (const std::optional<MAccount> replacer = replacerOf(parent.Path, parent.Status, handle >= 0 ? &entry : nullptr))
            decide(*replacer);
        if (decided && accountOnly)
        {
            if (handle >= 0)
                ::close(handle);
            return stop(0);
        }
        if (handle < 0)
        {
            if (!make)
            {
                // What is not made yet is controlled as the folder it would be made in.
                steps.push_back(step);
                for (auto rest = steps.rbegin(); rest != steps.rend(); ++rest)
                    reached.Missing.append(reached.Missing.empty() ? "" : "/").append(*rest);
                break;
            }
            // A way whose folders are taken away as fast as they are made is given up.
            if (++made > 256 || (::mkdirat(parent.Handle, step.c_str(), 0777) != 0 && errno != EEXIST))
                return stop(made > 256 ? ENOENT : errno);
            // Taken again as it stands now: made here, or put there meanwhile.
            steps.push_back(step);
            continue;
        }
        if (S_ISLNK(entry.st_mode))
        {
            // The link's own owner chose where it leads: a root run follows it for him alone.
            if (entry.st_uid != 0 && entry.st_uid != reached.Account.User)
            {
                if (!deciding || decided)
                {
                    ::close(handle);
                    return stop(ELOOP);
                }
                decide(MAccount::ForUser(entry.st_uid, entry.st_gid));
                if (accountOnly)
                {
                    ::close(handle);
                    return stop(0);
                }
            }
            std::string target(static_cast<size_t>(PATH_MAX), '\0');
            const ssize_t length = ::readlinkat(handle, "", target.data(), target.size());
            ::close(handle);
            if (length <= 0 || static_cast<size_t>(length) >= target.size() || ++links > 40)
                return stop(length < 0 ? errno : ELOOP);
            target.resize(static_cast<size_t>(length));
            if (target[0] == '/')
                closeAbove(1);
            pushSteps(target);
            continue;
        }
        if (!S_ISDIR(entry.st_mode))
        {
            ::close(handle);
            return stop(ENOTDIR);
        }
        taken.push_back(MTaken{path, handle, entry});
    }
    // The work in the folder itself makes entries that whoever may replace them controls.
    if (reached.Missing.empty())
        if (const std::optional<MAccount> replacer = replacerOf(taken.back().Path, taken.back().Status, nullptr))
            decide(*replacer);
    reached.Handle = taken.back().Handle;
    taken.pop_back();
    closeAbove(0);
    return reached;
}

MReachedFolder MFileSystemRoot::ReachFolderOf(const MStringT<60>& path, std::string& name, bool make)
{
    std::string native;
    try
    {
        native = GetNativePath(path);
    }
    catch (MException&)
    {
        native.clear();
    }
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    const size_t slash = native.rfind('/');
    name = slash == std::string::npos ? std::string() : native.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
    {
        MReachedFolder refused;
        refused.Account = MAccount::GetProcess();
        refused.Error = EINVAL;
        return refused;
    }
    MReachedFolder folder = Reach(FromNative(native.substr(0, std::max<size_t>(slash, 1)).c_str()), make);
    if (folder.Handle >= 0 && !folder.Missing.empty())
    {
        ::close(std::exchange(folder.Handle, -1));
        folder.Error = ENOENT;
    }
    return folder;
}

int MFileSystemRoot::AtEntry(const MStringT<60>& path, const std::function<int(int folder, const char* name)>& work, bool make)
{
    std::string name;
    const MReachedFolder folder = ReachFolderOf(path, name, make);
    if (folder.Handle < 0)
    {
        errno = folder.Error;
        return -1;
    }
    int result = 0;
    int error = 0;
    {
        const MActingAs acting(folder.Account);
        result = work(folder.Handle, name.c_str());
        error = errno;
    }
    errno = error;
    return result;
}

std::optional<MAccount> MFileSystemRoot::GetReplacerOf(const struct stat& folder, const struct stat* entry)
{
    constexpr uid_t Nobody = 65534;
    if (folder.st_uid != 0)
        return MAccount::ForUser(folder.st_uid, folder.st_gid);
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return std::nullopt;
    if ((folder.st_mode & S_ISVTX) != 0)
    {
        if (entry && entry->st_uid != 0)
            return MAccount::ForUser(entry->st_uid, entry->st_gid);
        return std::nullopt;
    }
    // Anybody, when others may write: a member of the folder's group would meet the group's
    // rights, not the others', in the folders of that group it passes on the way.
    if ((folder.st_mode & S_IWOTH) != 0)
    {
        const gid_t outsider = folder.st_gid == Nobody ? Nobody - 1 : Nobody;
        return MAccount{Nobody, outsider, {outsider}};
    }
    return MAccount{Nobody, folder.st_gid, {folder.st_gid}};
}

MAccount MFileSystemRoot::GetHomeAccount()
{
    return GetAccountOf(GetHome());
}

MStringT<60> MFileSystemRoot::GetTemporaryFolder()
{
    const MStringT<60> folder = WithoutTrailingSeparators(ReadEnvironment("TMPDIR"));
    if (folder.IsEmpty() || folder.GetAt(0) != '/')
        return MStringT<60>("/tmp");
    return folder;
}

MStringT<60> MFileSystemRoot::MapPath(const MStringT<60>& path)
{
    if (path.GetLength() == 0 || path.GetAt(0) != '/')
        return path;
    const MStringT<60> root = GetRoot();
    if (!root.IsEmpty() && IsAtOrBelow(path, root, false))
        return path;
    const MStringT<60> home = GetHome();
    if (home.GetLength() > 1 && IsAtOrBelow(path, home, false))
        return path;

    const std::vector<std::pair<int, int>> components = SplitComponents(path);
    if (!HasSteps(path, components))
    {
        const int location = FindLocation(path);
        return location < 0 ? path : PlaceBelowRoot(root, location, path);
    }
    // Steps are resolved here, before the prefix test, because the system would resolve them only
    // after the root was put in front: "/Library/../../etc" would then leave the root.
    const int written = FindLocation(Rebuild(path, components, false));
    const MStringT<60> resolved = Rebuild(path, components, true);
    const int location = FindLocation(resolved);
    if (written >= 0 && location != written)
        throw MException::InvalidArgument(MStringT<60>::Format("The path \"{0}\" climbs out of the system folder \"{1}\".")
                                              .arg(path)
                                              .arg(MStringT<60>::FromStaticText(SystemLocations[written])));
    // Native paths keep their steps: the system resolves them through the links that are there.
    return location < 0 ? path : PlaceBelowRoot(root, location, resolved);
}

MStringT<60> MFileSystemRoot::ResolveSteps(const MStringT<60>& path)
{
    if (path.GetLength() == 0 || path.GetAt(0) != '/')
        return path;
    return Rebuild(path, SplitComponents(path), true);
}

std::string MFileSystemRoot::GetNativePath(const MStringT<60>& path)
{
    return ToNative(MapPath(MPathFormat<0>::GetCorrectPath(path)));
}

std::string MFileSystemRoot::ToNative(const MStringT<60>& path)
{
    std::string bytes = path.GetSTDString();
    if (!ComesBackFrom(path, bytes))
        throw MException::InvalidArgument(MStringT<60>::Format("The path \"{0}\" holds a character that no file name can hold.").arg(path));
    return bytes;
}

MStringT<60> MFileSystemRoot::FromNative(const char* nativeText)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(nativeText);
    const size_t size = std::strlen(nativeText);
    // A byte gives at most one character of two units (a byte carried as such).
    if (size > static_cast<size_t>(INT_MAX / 2))
        throw MException::InvalidArgument(MStringT<60>("A text from the system is too long to be read."));
    MStringT<60> result;
    if (size == 0)
        return result;
    result.PrepareToModifyAndResize(static_cast<int>(2 * size));
    MChar* out = result.GetModifiableCharacters();
    int count = 0;
    for (size_t i = 0; i < size;)
    {
        uint32_t code = 0;
        int used = MEncoding::UTF8Codec::DecodeSequence(bytes + i, static_cast<int64_t>(size - i), code);
        // A byte that begins no well-formed sequence is carried as itself. So is each byte of a
        // well-formed sequence of a carrying character, which would otherwise come back as one
        // byte, and of U+FEFF, which the library's UTF-8 decoder drops wherever it stands (a path
        // stored in a settings file would come back without it); a backslash, which the path
        // grammar would take for a separator; and a control character but the three blanks, U+FFFE
        // and U+FFFF, which no settings file could hold.
        if (used == 0 || CarriesByte(code) || code == 0xFEFF || code == '\\' || IsCarriedControl(code) || IsCarriedNonXmlCharacter(code))
        {
            code = CarriedBytes + bytes[i];
            used = 1;
        }
        if (code < 0x10000)
        {
            out[count++] = MChar(static_cast<char16_t>(code));
        }
        else
        {
            out[count++] = MChar(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out[count++] = MChar(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
        i += static_cast<size_t>(used);
    }
    result.SetLength(count);
    return result;
}
