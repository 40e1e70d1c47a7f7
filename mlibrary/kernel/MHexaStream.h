#pragma once

#include "kernel/MStream.h"

//==============================================================================
/**
 * Base of filters that forward to a target they do not own: Flush and Eof forward, IsOpen is
 * true when a target is set. The target must outlive the filter.
 */
class MDispatchStream : public MStream
{
public:
    /** A filter over `target` (may be null until SetTarget). */
    explicit MDispatchStream(MStream* target = nullptr) noexcept : Target(target) {}

    /** Sets the stream the filter forwards to. */
    void SetTarget(MStream* target) noexcept { Target = target; }

    /** The stream the filter forwards to. */
    MStream* GetStream() override { return Target; }

    void Flush() override { Target->Flush(); }
    bool Eof() const override { return Target->Eof(); }
    bool IsOpen() const override { return Target != nullptr; }

protected:
    MStream* Target;
};

//==============================================================================
/**
 * Hexadecimal text over another stream: each byte written becomes two upper-case digits in the
 * target, high half first; reading turns pairs of digits (either case) back into bytes.
 * Positions and sizes are in bytes (the target's divided by 2). A non-hexadecimal character
 * throws "Invalid character to be converted to a number." (code 0).
 */
class MHexaStream : public MDispatchStream
{
public:
    using MDispatchStream::MDispatchStream;

    /** Writes two digits per byte, in pieces of at most 128 bytes (one target Write each). */
    void Write(const void* data, long long length) override;

    /**
     * Reads up to `length` bytes: asks the target for twice the wanted count (at most 256
     * characters per pass), an odd last character is dropped; stops after a short pass.
     */
    long long Read(void* buffer, long long length) override;

    /** Seeks the target to 2 × offset with the same origin. */
    void Seek(long long offset, SeekOrigin origin) override;

    long long GetPosition() const override { return Target->GetPosition() / 2; }
    long long GetSize() const override { return Target->GetSize() / 2; }
};
