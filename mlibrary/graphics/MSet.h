#pragma once

//==============================================================================
// A set of up to eight (or more, by the storage type) flags held in one integer and passed
// by value; the drawing code passes text alignment flags in MSet<char>.
//==============================================================================

/** Flags held as bits of T; a flag is present when its bit is set. */
template <class T>
class MSet
{
public:
    constexpr MSet() noexcept = default;
    constexpr MSet(T bits) noexcept : Bits(bits) {}

    /** True when every bit of flag is set. */
    constexpr bool Has(T flag) const noexcept { return (Bits & flag) == flag; }
    constexpr T GetBits() const noexcept { return Bits; }

    constexpr bool operator==(const MSet& other) const noexcept = default;

private:
    T Bits = 0;
};
