#pragma once

#include <cstdint>

//==============================================================================
// MGUIClock: the millisecond clock of the GUI toolkit (activation times, double-click and
// deactivation filters, tap tempo, repaint throttles). Tests replace its source to run the
// toolkit on a virtual clock.
//==============================================================================

namespace MGUIClock
{
/** A source of absolute milliseconds. Must be callable from any thread. */
using Source = std::int64_t (*)() noexcept;

/**
 * The absolute time in milliseconds since 1 January 2001 (the platform's absolute time times
 * 1000, truncated), from the installed source. Any thread.
 */
std::int64_t Milliseconds() noexcept;

/** The system's real-time clock, the default source. */
std::int64_t SystemMilliseconds() noexcept;

/** Installs a source (null: the system clock); returns the previous one. Not synchronised with readers. */
Source SetSource(Source source) noexcept;
} // namespace MGUIClock
