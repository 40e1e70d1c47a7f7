#pragma once

#include <atomic>
#include <cstdint>

//==============================================================================
// Process-wide pseudo-random generator: a 48-bit linear congruential generator with the
// recurrence of the C library's drand48 (multiplier 25214903917, addend 11, modulo 2^48).
//
// Temporary file names, random XML merges, generated cipher keys and preset randomisation
// all step the one generator `MRandT<MRandBase, unsigned int>::Global`. Nothing relies on a
// reproducible sequence across threads.
//==============================================================================

/** The state word and the recurrence shared by every typed generator. */
class MRandBase
{
public:
    static constexpr std::uint64_t Multiplier = 25214903917ULL;
    static constexpr std::uint64_t Addend = 11;
    static constexpr std::uint64_t StateMask = (std::uint64_t(1) << 48) - 1;

    constexpr MRandBase() noexcept = default;
    explicit constexpr MRandBase(std::uint64_t state) noexcept : State(state) {}

    /** The current state; only its low 48 bits take part in the recurrence. */
    std::uint64_t GetState() const noexcept { return State.load(std::memory_order_relaxed); }

    /** Replaces the state (zero-extended, as the seeding stores it). */
    void SetState(std::uint64_t state) noexcept { State.store(state, std::memory_order_relaxed); }

    /**
     * One step of the recurrence: state = (state * 25214903917 + 11) mod 2^48.
     * Returns the new state. Lock-free: steps from several threads may interleave (and may
     * then repeat a value), which no user minds; the word is atomic only so that such use is
     * not undefined behaviour.
     */
    std::uint64_t Step() noexcept
    {
        const std::uint64_t next = (GetState() * Multiplier + Addend) & StateMask;
        SetState(next);
        return next;
    }

    /** The absolute time in milliseconds, from the system's real-time clock. */
    static std::uint64_t ClockMilliseconds() noexcept;

protected:
    std::atomic<std::uint64_t> State{0};
};

/**
 * A generator whose draws have the type T. `Global` is the process-wide instance; it is
 * seeded from the clock during static initialisation (see `SeedGlobal`).
 */
template <class Base, class T>
class MRandT : public Base
{
public:
    constexpr MRandT() noexcept = default;
    explicit constexpr MRandT(std::uint64_t state) noexcept : Base(state) {}

    /**
     * One step, then bits 16 to 47 of the new state as an unsigned 32-bit number; a draw
     * with all 32 bits set counts as 0.
     */
    T Draw() noexcept
    {
        const auto bits = static_cast<std::uint32_t>(this->Step() >> 16);
        return static_cast<T>(bits == 0xFFFFFFFFu ? 0u : bits);
    }

    /** The process-wide generator. */
    static MRandT Global;

    /**
     * Seeds `Global` once per process: the first call stores the low 32 bits of the clock in
     * milliseconds as the state; later calls do nothing. Returns true.
     */
    static bool SeedGlobal() noexcept
    {
        if (!GlobalSeeded.exchange(true))
            Global.SetState(static_cast<std::uint32_t>(Base::ClockMilliseconds()));
        return true;
    }

private:
    static inline std::atomic<bool> GlobalSeeded{false};
};

template <class Base, class T>
MRandT<Base, T> MRandT<Base, T>::Global;

/** The generator type that the whole system draws from. */
using MRand = MRandT<MRandBase, unsigned int>;

namespace MRandDetail
{
// Every unit that includes this header seeds the generator in its static initialisation, so
// static initialisers of that unit that draw find it seeded; the first one to run wins.
inline const bool GlobalSeededAtStart = MRand::SeedGlobal();
} // namespace MRandDetail
