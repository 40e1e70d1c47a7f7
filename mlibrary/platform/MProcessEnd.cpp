#include "platform/MProcessEnd.h"

#include "kernel/MException.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace MProcessEnd
{
void OnExit(void (*handler)(int status))
{
    // glibc's on_exit: unlike atexit, it hands the exit status to the handler.
    struct Call
    {
        static void Run(int status, void* argument) { reinterpret_cast<void (*)(int)>(argument)(status); }
    };
    if (::on_exit(&Call::Run, reinterpret_cast<void*>(handler)) != 0)
        throw MException::General("The exit handler could not be registered.");
}

void EndNow(int status) noexcept
{
    std::fflush(nullptr);
    ::_exit(status);
}
} // namespace MProcessEnd
