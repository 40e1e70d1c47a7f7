#pragma once

#include "kernel/MKernelForward.h"

// The two-way XML serialiser: one Store function of an object both writes it into an element and
// reads it back, choosing by the serialiser's direction.

#include <cstdint>

/**
 * A direction and the element a Store operation works on. Bit 0 of Flags set: writing into XML;
 * clear: reading from XML. The element is not owned. Copied by value.
 */
class MXmlStore
{
public:
    /** Bit 0 of Flags: the object is written into Item. */
    static constexpr uint8_t FlagWriting = 1;

    MXmlStore() noexcept = default;
    MXmlStore(MXmlItem& item, bool writing) noexcept : Flags(writing ? FlagWriting : 0), Item(&item) {}

    /** True when the object is written into Item, false when it is read from it. */
    bool IsWriting() const noexcept { return (Flags & FlagWriting) != 0; }

    /** The direction (bit 0) and nothing else yet. */
    uint8_t Flags = 0;
    /** The current element; never null while a Store runs. */
    MXmlItem* Item = nullptr;
};
