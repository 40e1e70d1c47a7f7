#pragma once

// Makes a file or a folder immutable for a scope (the file-system flag that chattr +i sets), so
// that nobody, root included, may change, replace, delete or create anything in it: the one way a
// test run as root can make a save fail where the system refuses it. Or append-only (chattr +a):
// a folder then takes new entries and lets none be removed or renamed. Made mutable again when the
// scope ends, so that the scratch folders can be emptied.

#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

class MImmutable
{
public:
    /**
     * Makes `path` immutable (or gives it `flag`, FS_APPEND_FL for append-only); Made() says
     * whether the system allowed it (it needs root and a file system that has the flag).
     */
    explicit MImmutable(std::string path, int flag = FS_IMMUTABLE_FL) : Path(std::move(path)), Flag(flag) { Done = Set(Path, true, Flag); }

    ~MImmutable()
    {
        if (Done)
            Set(Path, false, Flag);
    }

    MImmutable(const MImmutable&) = delete;
    MImmutable& operator=(const MImmutable&) = delete;

    bool Made() const noexcept { return Done; }

    /** Sets or clears the flag of `path` (a file or a folder, never through a link); false when the system refuses. */
    static bool Set(const std::string& path, bool immutable, int flag = FS_IMMUTABLE_FL)
    {
        const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
        if (done)
        {
            flags = immutable ? (flags | flag) : (flags & ~flag);
            done = ::ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(handle);
        return done;
    }

private:
    std::string Path;
    int Flag;
    bool Done = false;
};
