/*
 * Maps a whole file read-only into memory and serves it as a stream of bytes copied out of the
 * mapping. Open sets the handle, address and size that the other methods work on, and Clear gives
 * them back to the system. The position is kept apart: neither Open nor Clear resets it.
 */
#include "kernel/MFileMapping.h"

#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MFileMapping::~MFileMapping()
{
    Clear();
}

void MFileMapping::Open(const MStringT<60>& path)
{
    Clear();
    FileName = path;
    const std::string native = MFileSystemRoot::GetNativePath(path);
    Handle = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (Handle < 0)
        throw MException::General(MStringT<60>::Format("Could not open file {0} for mapping.").arg(path));
    struct stat status;
    if (::fstat(Handle, &status) != 0)
        throw MException::General(MStringT<60>::Format("Could not retrieve size of file {0} for mapping.").arg(path));
    // mmap refuses a length of 0, so an empty file takes the failure path. The handle stays set
    // after a throw and is closed by the next Clear or the destructor.
    void* address = status.st_size > 0
                        ? ::mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, Handle, 0)
                        : MAP_FAILED;
    if (address == MAP_FAILED)
        throw MException::General(MStringT<60>::Format("Could not map file {0} to memory.").arg(path));
    Address = static_cast<const uint8_t*>(address);
    Size = status.st_size;
}

void MFileMapping::Clear() noexcept
{
    if (Address)
        ::munmap(const_cast<uint8_t*>(Address), static_cast<size_t>(Size));
    if (Handle >= 0)
        ::close(Handle);
    Address = nullptr;
    Handle = -1;
    Size = 0;
    FileName.Clear();
}

long long MFileMapping::Read(void* buffer, long long length)
{
    if (length < 0)
        throw MException::General("Trying to read a block of negative size.");
    // After Clear the size is 0 while the position may be larger: count is then negative and the
    // null Address is not touched.
    const long long count = std::min(length, Size - Position);
    if (count <= 0)
        return 0;
    std::memcpy(buffer, Address + Position, static_cast<size_t>(count));
    Position += count;
    return count;
}

void MFileMapping::Seek(long long offset, SeekOrigin origin)
{
    long long target;
    switch (origin)
    {
        case SeekFromStart: target = offset; break;
        case SeekFromCurrent: target = Position + offset; break;
        case SeekFromEnd: target = Size + offset; break;
        default: ThrowInvalidSeekOrigin();
    }
    Position = std::clamp(target, 0LL, Size);
}
