#pragma once

// Character filters with which edit fields and the on-screen keyboard accept or refuse typed
// characters.

#include "kernel/MChar.h"
#include "kernel/MString.h"

#include <cstdint>

/** The process-wide character filters. */
class MCharFilter
{
public:
    /** A filter: which characters it accepts, and which key groups the on-screen keyboard offers. */
    class Interface
    {
    public:
        /** True when the filter accepts the character. */
        virtual bool IsGoodCharacter(MChar c) const = 0;

        /** The key groups to offer: bit 1 letters, bit 2 digits (other bits are the keyboard's). */
        virtual uint8_t GetCharacterMask() const = 0;

    protected:
        // Filters are static objects, never destroyed through the interface.
        ~Interface() = default;
    };

    /** Every character (mask 23). */
    static const Interface& All;
    /** '0'-'9', 'A'-'Z' and 'a'-'z' (mask 3). */
    static const Interface& AlphaStrict;
    /** '0'-'9' and '-' (mask 2). */
    static const Interface& Integer;
    /** '0'-'9', '-', '.' and ',' (mask 6). */
    static const Interface& Float;
};

namespace CutOffClassificators
{
/** Cuts the characters a character filter refuses (MStringT::CutOffInsideT keeps those it accepts, in order). */
struct Filter
{
    const MCharFilter::Interface& CharFilter;

    bool IsCut(MChar c) const { return !CharFilter.IsGoodCharacter(c); }
};
} // namespace CutOffClassificators
