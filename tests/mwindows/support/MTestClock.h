/*
 * Swaps the GUI clock's source for a static counter while an object lives and puts the previous
 * source back on destruction. Clocks share that counter, so making a second one restarts the time
 * for both.
 */
#pragma once

#include "mwindows/core/MClock.h"

#include <atomic>
#include <cstdint>

//==============================================================================
// MTestClock: while it lives, the GUI clock reads a virtual time that only Advance moves.
//==============================================================================

class MTestClock
{
public:
    explicit MTestClock(std::int64_t start = 1000000) noexcept
    {
        // Stored before the source is installed, so the first reading already gives start.
        Now.store(start);
        Previous = MGUIClock::SetSource(&Read);
    }
    MTestClock(const MTestClock&) = delete;
    MTestClock& operator=(const MTestClock&) = delete;
    ~MTestClock() { MGUIClock::SetSource(Previous); }

    void Advance(std::int64_t milliseconds) noexcept { Now.fetch_add(milliseconds); }
    void Set(std::int64_t milliseconds) noexcept { Now.store(milliseconds); }

private:
    static std::int64_t Read() noexcept { return Now.load(); }

    static inline std::atomic<std::int64_t> Now{0};
    MGUIClock::Source Previous;
};
