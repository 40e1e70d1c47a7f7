#pragma once
// Small helpers shared by the fuzz targets (fuzz/<Name>Fuzz.cpp).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/**
 * Ends the run as a crash when a property the target checks does not hold, so that libFuzzer
 * saves the input. Use it for invariants (round trips, sizes), not for input errors: those
 * throw MException, which the target catches.
 */
inline void FuzzRequire(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "fuzz property violated: %s\n", what);
        std::abort();
    }
}

/**
 * Adds the paths of every entry below a folder (links not followed) to `entries`; in their sorted
 * order a folder comes before what it holds. The folder is read through one reused buffer: a
 * listing allocates nothing but the names, which keeps it cheap in an instrumented build.
 */
inline void FuzzListBelow(const std::string& folder, std::set<std::string>& entries)
{
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return;
    static char buffer[65536];
    std::vector<std::string> folders;
    for (;;)
    {
        const long count = ::syscall(SYS_getdents64, handle, buffer, sizeof buffer);
        if (count <= 0)
            break;
        for (long at = 0; at < count;)
        {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "/" + name;
            struct stat info;
            if (entry->d_type == DT_DIR ||
                (entry->d_type == DT_UNKNOWN && ::fstatat(handle, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)))
                folders.push_back(path);
            entries.insert(std::move(path));
        }
    }
    ::close(handle);
    // The buffer is free again: the folders below are read after this one is done.
    for (const std::string& inner : folders)
        FuzzListBelow(inner, entries);
}

/**
 * Removes what stands at a path, a folder with everything below it (links are removed, never
 * followed); nothing when there is nothing. Targets that make and remove a few folders for every
 * input use it rather than std::filesystem::remove_all, whose iterators cost several times more
 * than the removing in an instrumented build.
 */
inline void FuzzRemoveTree(const std::string& path)
{
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return;
    std::set<std::string> below;
    FuzzListBelow(path, below);
    // Backwards, each entry goes before the folder that holds it.
    for (auto entry = below.rbegin(); entry != below.rend(); ++entry)
        if (::unlink(entry->c_str()) != 0)
            ::rmdir(entry->c_str());
    ::rmdir(path.c_str());
}

/**
 * Points HOME, KESTOWE_ROOT and TMPDIR at empty folders of a fresh scratch folder for the rest of
 * the process, removed when it ends: a target that starts the GUI neither reads the developer's
 * settings (which would change what it tries) nor writes to his folders. Call it first thing in
 * LLVMFuzzerInitialize, before anything asks for a system folder.
 */
inline void FuzzUseScratchFolders()
{
    struct Scratch
    {
        Scratch()
        {
            const char* temporary = std::getenv("TMPDIR");
            std::string pattern = std::string(temporary && temporary[0] == '/' ? temporary : "/tmp") + "/kestowe-fuzz-XXXXXX";
            if (!mkdtemp(pattern.data()))
                throw std::runtime_error("FuzzUseScratchFolders: mkdtemp failed");
            Base = pattern;
            for (const char* folder : {"home", "root", "tmp"})
                std::filesystem::create_directory(Base + "/" + folder);
            setenv("HOME", (Base + "/home").c_str(), 1);
            setenv("KESTOWE_ROOT", (Base + "/root").c_str(), 1);
            setenv("TMPDIR", (Base + "/tmp").c_str(), 1);
        }
        ~Scratch() { FuzzRemoveTree(Base); }
        std::string Base;
    };
    static Scratch scratch;
}

/**
 * Writes a whole file (created or truncated) through one descriptor; false when it cannot. Small
 * files of every input are written this way rather than through streams, whose buffers cost more
 * than the writing in an instrumented build.
 */
inline bool FuzzWriteFile(const std::string& path, const void* data, size_t size)
{
    const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0)
        return false;
    bool written = true;
    for (size_t done = 0; done < size && written;)
    {
        const ssize_t count = ::write(handle, static_cast<const char*>(data) + done, size - done);
        written = count > 0;
        done += written ? static_cast<size_t>(count) : 0;
    }
    ::close(handle);
    return written;
}

inline bool FuzzWriteFile(const std::string& path, const std::string& text)
{
    return FuzzWriteFile(path, text.data(), text.size());
}

/** The bytes of a file (empty when it cannot be read); links are followed, pipes are not waited for. */
inline std::string FuzzReadFile(const std::string& path)
{
    std::string bytes;
    const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return bytes;
    struct stat info;
    if (::fstat(handle, &info) == 0 && S_ISREG(info.st_mode))
    {
        char buffer[4096];
        for (ssize_t count; (count = ::read(handle, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<size_t>(count));
    }
    ::close(handle);
    return bytes;
}

/**
 * The entries below a folder at one moment (links not followed). `RemoveAdded` takes away
 * whatever appeared since, so that each input of a target that writes files meets the folder as
 * the first one did.
 */
class FuzzFolderSnapshot
{
public:
    explicit FuzzFolderSnapshot(std::string folder) : Folder(std::move(folder)) { FuzzListBelow(Folder, Entries); }

    void RemoveAdded() const
    {
        std::set<std::string> now;
        FuzzListBelow(Folder, now);
        for (const std::string& entry : now)
            if (!Entries.count(entry))
                FuzzRemoveTree(entry);
    }

    /** Whether every entry the folder holds now was there at the snapshot (some may have gone). */
    bool NothingAdded() const
    {
        std::set<std::string> now;
        FuzzListBelow(Folder, now);
        return std::includes(Entries.begin(), Entries.end(), now.begin(), now.end());
    }

    /** Whether the folder holds exactly the entries it held at the snapshot. */
    bool Unchanged() const
    {
        std::set<std::string> now;
        FuzzListBelow(Folder, now);
        return now == Entries;
    }

private:
    std::string Folder;
    std::set<std::string> Entries;
};

/**
 * Watches the current folder of the process: a path left empty or relative (a settings file the
 * target never named, say) lands there, in the checkout when a target runs from it, and may be
 * gone again before the input ends. The watch sees an entry made, written, moved or removed in
 * the folder itself while it lasts; tools/fuzz_check.sh runs every target in an empty current
 * folder, where anything written below it begins with such an entry. Where the system refuses a
 * watch, the folder's entries are compared with those it held at the start instead.
 */
class FuzzCurrentFolderWatch
{
public:
    FuzzCurrentFolderWatch() : Handle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        constexpr uint32_t changes =
            IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
        if (Handle >= 0 && ::inotify_add_watch(Handle, ".", changes) < 0)
        {
            ::close(Handle);
            Handle = -1;
        }
        if (Handle < 0)
            Snapshot.emplace(".");
    }
    ~FuzzCurrentFolderWatch()
    {
        if (Handle >= 0)
            ::close(Handle);
    }
    FuzzCurrentFolderWatch(const FuzzCurrentFolderWatch&) = delete;
    FuzzCurrentFolderWatch& operator=(const FuzzCurrentFolderWatch&) = delete;

    /** Whether nothing happened in the current folder since the watch began. */
    bool Unchanged() const
    {
        if (Handle < 0)
            return Snapshot->Unchanged();
        alignas(inotify_event) char events[4096];
        return ::read(Handle, events, sizeof events) < 0 && errno == EAGAIN;
    }

private:
    int Handle;
    std::optional<FuzzFolderSnapshot> Snapshot;
};

/**
 * The folder "outside" beside the scratch HOME, KESTOWE_ROOT and TMPDIR (made at construction,
 * from LLVMFuzzerInitialize): a canary file and an empty folder that no input may reach, and the
 * current folder, where nothing may be written. Targets that write below the scratch roots check
 * them after every input.
 */
class FuzzOutsideFolder
{
public:
    FuzzOutsideFolder() : Base(std::filesystem::path(std::getenv("HOME")).parent_path().string()), Snapshot(Make(Base)) {}

    /** Ends the run as a crash when the canary or the folder changed, or, with `besideRoots`, when anything new stands beside the roots. */
    void Check(bool besideRoots) const
    {
        FuzzRequire(FuzzReadFile(Base + "/outside/canary.txt") == "canary", "a file outside the scratch roots changed");
        FuzzRequire(Snapshot.Unchanged(), "something appeared or vanished outside the scratch roots");
        FuzzRequire(CurrentFolder.Unchanged(), "something was written into the current folder");
        if (!besideRoots)
            return;
        for (const auto& entry : std::filesystem::directory_iterator(Base))
        {
            const std::string name = entry.path().filename().string();
            FuzzRequire(name == "home" || name == "root" || name == "tmp" || name == "outside", "something appeared beside the scratch roots");
        }
    }

    /** The folder that holds the scratch roots and "outside". */
    const std::string Base;

private:
    static std::string Make(const std::string& base)
    {
        std::filesystem::create_directories(base + "/outside/folder");
        FuzzWriteFile(base + "/outside/canary.txt", "canary");
        return base + "/outside";
    }

    FuzzFolderSnapshot Snapshot;
    FuzzCurrentFolderWatch CurrentFolder;
};
