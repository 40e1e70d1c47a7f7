// The leak checker's settings for test executables that open SDL windows and OpenGL contexts.

#include <gtest/gtest.h>

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KESTOWE_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define KESTOWE_LEAK_CHECKER 1
#endif
#endif

// Mesa keeps a few allocations of its dispatch table and EGL display for the life of the
// process and never frees them. Only allocations made inside those libraries are suppressed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglapi.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n"
           // SDL's X11 driver talks to the session bus, whose library keeps its connection data.
           "leak:libdbus-1.so\n";
}

namespace
{
// Mesa's software driver and, without a display, its EGL library (SDL's offscreen driver loads
// EGL with the first OpenGL window and unloads it with the last) would be unloaded while their
// lasting allocations live on: the EGL display that Mesa keeps for the whole process would then
// be reported from an unknown library. Kept loaded, their globals still reach those allocations
// and their frames are matched above.
[[maybe_unused]] void* const PinnedDriver =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
[[maybe_unused]] void* const PinnedEGL = dlopen("libEGL_mesa.so.0", RTLD_LAZY | RTLD_NODELETE);
} // namespace

#ifdef KESTOWE_LEAK_CHECKER
// The sanitizer runtime follows the thread-local blocks of loaded libraries (Mesa's drivers and
// LLVM) by watching __tls_get_addr, and guesses the C library's block layout from where a block
// starts in its page: a block that happens to start 16 bytes into a page is taken for an old
// layout, and the leak check then scans a made-up range and crashes in its tracer ("Tracer caught
// signal 11"), now and then. Our own code has no such blocks (the test executables' thread-locals
// are static), and Mesa's allocations are suppressed above, so nothing is lost by not watching.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

namespace
{
/**
 * Checks for leaks as soon as the last test has finished, instead of at exit. While the
 * process exits, Mesa ends its worker threads (llvmpipe's rasterisers, its work queues), and
 * the exit-time check can stop the world while such a thread is half gone and crash in its
 * own tracer. Here every thread is still idle; after this check the exit-time one is skipped.
 */
class LeakCheckAfterTheTests final : public testing::Environment
{
public:
    void TearDown() override { __lsan_do_leak_check(); }
};

[[maybe_unused]] testing::Environment* const LeakCheck =
    testing::AddGlobalTestEnvironment(new LeakCheckAfterTheTests);
} // namespace
#endif
