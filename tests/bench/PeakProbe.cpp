// peak_probe OWN CHILD CODE: a program of a known peak. It starts a child that touches CHILD
// megabytes (none when 0) and exits, touches OWN megabytes itself, waits for the child, writes
// "probe out" to its output and "probe errors" to its errors, and exits with the code CODE. The
// child is started before this process touches anything, so that each peak is its own.

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
void Touch(long megabytes)
{
    if (megabytes <= 0)
        return;
    const size_t bytes = static_cast<size_t>(megabytes) << 20;
    // Written through a volatile pointer, a byte a page: every page is resident, and no write
    // may be left out.
    volatile char* memory = static_cast<volatile char*>(std::malloc(bytes));
    if (!memory)
        std::exit(125);
    for (size_t at = 0; at < bytes; at += 4096)
        memory[at] = 1;
    std::free(const_cast<char*>(memory));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 126;
    const long own = std::atol(argv[1]);
    const long child = std::atol(argv[2]);
    const int code = std::atoi(argv[3]);
    pid_t started = 0;
    if (child > 0)
    {
        started = ::fork();
        if (started < 0)
            return 123;
        if (started == 0)
        {
            Touch(child);
            ::_exit(0);
        }
    }
    Touch(own);
    int status = 0;
    if (started > 0 && (::waitpid(started, &status, 0) != started || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
        return 122;
    std::fputs("probe out\n", stdout);
    std::fflush(stdout);
    std::fputs("probe errors\n", stderr);
    return code;
}
