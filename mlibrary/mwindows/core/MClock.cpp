/*
 * Serves GUI time through one atomic function pointer that starts at the system clock and is never
 * null, so readers call it unchecked.
 */
#include "mwindows/core/MClock.h"

#include <atomic>
#include <ctime>

namespace
{
/** Seconds from 1 January 1970 to 1 January 2001. */
constexpr std::int64_t SecondsTo2001 = 978307200;

std::atomic<MGUIClock::Source> CurrentSource{&MGUIClock::SystemMilliseconds};
} // namespace

std::int64_t MGUIClock::SystemMilliseconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds are widened to 64 bits before multiplying; 1.5 seconds past the 2001 epoch gives
    // 1500.
    return (static_cast<std::int64_t>(now.tv_sec) - SecondsTo2001) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t MGUIClock::Milliseconds() noexcept
{
    return CurrentSource.load(std::memory_order_acquire)();
}

MGUIClock::Source MGUIClock::SetSource(Source source) noexcept
{
    return CurrentSource.exchange(source != nullptr ? source : &SystemMilliseconds, std::memory_order_acq_rel);
}
