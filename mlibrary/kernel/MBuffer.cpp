#include "kernel/MBuffer.h"

#include "kernel/MException.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

MBuffer::MBuffer(const MBuffer& source)
{
    if (source.Size > 0)
    {
        Allocate(source.Size);
        std::memcpy(Data, source.Data, static_cast<size_t>(Size));
    }
}

MBuffer::MBuffer(MBuffer&& source) noexcept
    : Data(std::exchange(source.Data, nullptr)),
      Size(std::exchange(source.Size, 0)),
      Attached(std::exchange(source.Attached, 0)),
      Keep(std::exchange(source.Keep, 0))
{
}

MBuffer& MBuffer::operator=(const MBuffer& source)
{
    if (this != &source)
    {
        MBuffer copy(source);
        *this = std::move(copy);
    }
    return *this;
}

MBuffer& MBuffer::operator=(MBuffer&& source) noexcept
{
    if (this != &source)
    {
        FreeOwnedBlock();
        Data = std::exchange(source.Data, nullptr);
        Size = std::exchange(source.Size, 0);
        Attached = std::exchange(source.Attached, 0);
        Keep = std::exchange(source.Keep, 0);
    }
    return *this;
}

MBuffer::~MBuffer()
{
    FreeOwnedBlock();
}

void MBuffer::FreeOwnedBlock() noexcept
{
    if (!Attached)
        std::free(Data);
    Data = nullptr;
    Size = 0;
    Attached = 0;
}

void MBuffer::Clear(char force) noexcept
{
    if (Attached || force || !Keep)
        FreeOwnedBlock();
}

void MBuffer::Attach(const void* data, int64_t size) noexcept
{
    FreeOwnedBlock();
    // Attached bytes are never written or freed by the buffer, so dropping const is safe here.
    Data = static_cast<uint8_t*>(const_cast<void*>(data));
    Size = size;
    Attached = 1;
}

void MBuffer::Allocate(int64_t size)
{
    if (Keep && !Attached && Size >= size)
        return;
    if (size <= 0)
    {
        FreeOwnedBlock();
        return;
    }
    if (Attached)
    {
        // Growing bytes that belong to someone else would reallocate memory we do not own:
        // take a private copy of the part that is kept instead.
        auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        if (!block)
            throw std::bad_alloc();
        const int64_t kept = Size < size ? Size : size;
        if (kept > 0)
            std::memcpy(block, Data, static_cast<size_t>(kept));
        Data = block;
        Size = size;
        Attached = 0;
        return;
    }
    auto* block = static_cast<uint8_t*>(std::realloc(Data, static_cast<size_t>(size)));
    if (!block)
        throw std::bad_alloc();
    Data = block;
    Size = size;
}

//==================================================================================================
// Range checks

void MBuffer::ThrowUnavailable()
{
    throw MException::General("Data range not available.");
}

void MBuffer::ThrowNoString(bool unterminated)
{
    if (unterminated)
        throw MException::General("Not a terminated string for GetStringLength.");
    throw MException::General("Invalid buffer GetStringLength call.");
}

//==================================================================================================
// Pooled allocation

namespace
{
// The pool lives for the whole process and is never destroyed, so buffers deleted during static
// destruction still have somewhere to go.
union NeverDestroyedPool
{
    constexpr NeverDestroyedPool() : Value() {}
    ~NeverDestroyedPool() {}
    MBuffer::Pool Value;
};
constinit NeverDestroyedPool BufferPool;
} // namespace

MBuffer::Pool& MBuffer::GetPool() noexcept
{
    return BufferPool.Value;
}

void* MBuffer::operator new(size_t size)
{
    // A class derived from MBuffer with a larger size cannot use the buffer slots.
    if (size != sizeof(MBuffer))
        return ::operator new(size);
    return BufferPool.Value.Alloc();
}

void MBuffer::operator delete(void* slot, size_t size) noexcept
{
    if (size != sizeof(MBuffer))
        ::operator delete(slot);
    else
        BufferPool.Value.Free(slot);
}

void MPrepareForWriting(void* start, size_t count) noexcept
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr size_t WorthACall = 64 << 10;
    if (start == nullptr || count < WorthACall)
        return;
    static const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(pageSize - 1);
    madvise(reinterpret_cast<void*>(first), reinterpret_cast<std::uintptr_t>(start) + count - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)count;
#endif
}
