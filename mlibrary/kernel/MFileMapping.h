#pragma once

#include "kernel/MStream.h"
#include "kernel/MString.h"

#include <cstdint>

/**
 * A read-only memory-mapped file, read as a stream or in place (GetData, GetSize): the
 * operating system pages the file in as its bytes are touched, so whole packages are never
 * read into memory. Write, Flush and Truncate are the throwing defaults of MStream.
 *
 * Several readers (memory streams attached to GetData) may read one mapping at once as long
 * as nobody writes. Not copyable; the stream operations are not synchronised.
 */
class MFileMapping : public MStream
{
public:
    /** A closed mapping, position 0. */
    MFileMapping() noexcept = default;

    /** As Clear(). */
    ~MFileMapping() override;

    /**
     * Clears, stores `path` as the name and maps the whole file read-only. Throws, with the path
     * as {0} and code 0: "Could not open file {0} for mapping.", "Could not retrieve size of file
     * {0} for mapping." or "Could not map file {0} to memory." (an empty file included).
     * The position is not changed.
     */
    void Open(const MStringT<60>& path);

    /** Unmaps, closes the file and empties the name. */
    void Clear() noexcept;

    /** The mapped bytes (null when closed). */
    const uint8_t* GetData() const noexcept { return Address; }

    /** The stored name. */
    const MStringT<60>& GetFileName() const noexcept { return FileName; }

    /** Copies min(length, size − position) bytes; "Trying to read a block of negative size." (code 0) for length < 0. */
    long long Read(void* buffer, long long length) override;

    /** Origin 0, 1 or 2 (else "Invalid seek origin.", code 2); the result is clamped into 0 … size. */
    void Seek(long long offset, SeekOrigin origin) override;

    long long GetPosition() const override { return Position; }
    long long GetSize() const override { return Size; }
    bool Eof() const override { return Position >= Size; }
    bool IsOpen() const override { return Address != nullptr; }

private:
    MStringT<60> FileName;
    int32_t Handle = -1;
    const uint8_t* Address = nullptr;
    long long Size = 0;
    long long Position = 0;
};
