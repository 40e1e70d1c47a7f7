#include "kernel/MRand.h"

#include <chrono>

namespace
{
// The clock counts from 2001-01-01 00:00:00 UTC, the reference date of the absolute time the
// generator has always been seeded from; 978,307,200 s after the Unix epoch.
constexpr double ReferenceDateUnixSeconds = 978307200.0;
} // namespace

std::uint64_t MRandBase::ClockMilliseconds() noexcept
{
    using namespace std::chrono;
    const double unixSeconds =
        duration<double>(system_clock::now().time_since_epoch()).count();
    // Seconds times 1000, converted to a 64-bit integer (truncated), as the seed always was.
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>((unixSeconds - ReferenceDateUnixSeconds) * 1000.0));
}
