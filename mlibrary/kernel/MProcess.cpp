#include "kernel/MProcess.h"

#include "kernel/MBuffer.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPlatformServices.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

constinit std::atomic<int32_t> MGlobalCounter{0};

MStringT<60> MGetEnvVariable(const MStringT<60>& name)
{
    const MBuffer ascii = name.CreateASCII(1);
    const char* value = std::getenv(reinterpret_cast<const char*>(ascii.GetData()));
    // Decoded as UTF-8, as every other text that comes from the system: a home folder or a PATH
    // entry with non-ASCII characters keeps its characters.
    return value != nullptr ? MFileSystemRoot::FromNative(value) : MStringT<60>();
}

void MShowFatalError(const MStringT<60>& text)
{
    MShowMessageBox(text);
}

void MGlobalRemovalProtection() noexcept
{
    MGlobalCounter.fetch_add(1, std::memory_order_relaxed);
}

bool MIsProcessGone(long long processId) noexcept
{
    return processId > 0 && processId != ::getpid() && processId == static_cast<pid_t>(processId) &&
           ::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH;
}

MStringT<60> MGetExecutablePath()
{
    std::string buffer(1024, '\0');
    for (;;)
    {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return MStringT<60>();
        if (static_cast<size_t>(length) < buffer.size())
        {
            buffer.resize(static_cast<size_t>(length));
            return MFileSystemRoot::FromNative(buffer.c_str());
        }
        // The path filled the buffer and may have been cut: try again with more room.
        buffer.assign(buffer.size() * 2, '\0');
    }
}
