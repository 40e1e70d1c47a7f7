#pragma once

// Helpers shared by the audio file readers of this folder: byte order, exact reads, how much a
// stream still holds, chunk padding, and the platform decoder on a stream.

#include "kernel/MException.h"
#include "kernel/MStream.h"

#include <cstdint>
#include <limits>

class MAudioBuffer;

namespace MAudioReaders
{
inline uint16_t LittleEndian16(const unsigned char* p) noexcept
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LittleEndian32(const unsigned char* p) noexcept
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint16_t BigEndian16(const unsigned char* p) noexcept
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t BigEndian32(const unsigned char* p) noexcept
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

/** Reads until `count` bytes arrived or the stream has no more; returns the bytes read. */
inline long long ReadFully(MStream& stream, void* buffer, long long count)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    long long done = 0;
    while (done < count)
    {
        const long long read = stream.Read(bytes + done, count - done);
        if (read <= 0)
            break;
        done += read;
    }
    return done;
}

/**
 * The bytes between the stream's position and its end; a stream that cannot tell its size
 * counts as unbounded (its reads still end where its data ends).
 */
inline long long RemainingBytes(const MStream& stream)
{
    try
    {
        const long long remaining = stream.GetSize() - stream.GetPosition();
        return remaining > 0 ? remaining : 0;
    }
    catch (MException&)
    {
        return std::numeric_limits<long long>::max();
    }
}

/**
 * Steps over the zero pad byte that RIFF and IFF writers put after a chunk of odd length. A
 * chunk identifier never starts with a zero byte, so a file whose writer left the pad out is
 * still read: any other byte stays for the next chunk.
 */
inline void SkipPadByte(MStream& stream)
{
    unsigned char pad;
    if (ReadFully(stream, &pad, 1) == 1 && pad != 0)
        stream.Seek(-1, MStream::SeekFromCurrent);
}

/**
 * Decodes a whole stream from its start through the platform's audio file service, as LoadOSX
 * does with a file; `path` names the source in the messages. A header that announces more than
 * `maxSamples` samples (all channels together) is refused like any broken header, an MPEG
 * stream longer than `maxSamples` frames with the MP3 reader's message; LoadOSX passes
 * MAudioBuffer::MaxDecodedSamples.
 */
void DecodeWithPlatformService(MAudioBuffer& buffer, MStream& stream, const MStringT<60>& path, long long maxSamples);

/** Throws "Invalid file contents. <sentence>" (code 256), the failure of every header reader. */
[[noreturn]] inline void ThrowInvalidContents(const char* sentence)
{
    throw MException::InvalidContents(MStringT<60>::FromStaticText(sentence));
}
} // namespace MAudioReaders
