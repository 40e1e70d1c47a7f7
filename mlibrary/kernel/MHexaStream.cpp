/*
 * Converts between raw bytes and hexadecimal text, both in a filter stream that translates on the
 * way to and from its target and in helpers that dump a stream as digits or write digits back as
 * bytes. Output to text goes through ToHexa and fixed stack buffers, so long data moves in pieces
 * of at most 128 bytes. The filter keeps no position or leftover digit between calls; only the
 * target's position carries over.
 */
#include "kernel/MHexaStream.h"

#include "kernel/MChar.h"

#include <algorithm>

namespace
{
/** Two digits per byte, high half first. */
void ToHexa(const uint8_t* bytes, long long count, char* out) noexcept
{
    for (long long i = 0; i < count; ++i)
    {
        // Byte 0x3F at index 1 puts '3' in out[2] and 'F' in out[3]; no terminator is added.
        out[2 * i] = MChar::HexaCharacters[bytes[i] >> 4];
        out[2 * i + 1] = MChar::HexaCharacters[bytes[i] & 15];
    }
}

uint8_t FromHexa(char high, char low)
{
    return static_cast<uint8_t>(MChar(high).ConvertHexaToNumber() * 16 + MChar(low).ConvertHexaToNumber());
}
} // namespace

//==============================================================================
// MHexaStream

void MHexaStream::Write(const void* data, long long length)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    char text[256];
    while (length > 0)
    {
        const long long piece = std::min(length, 128LL);
        ToHexa(bytes, piece, text);
        Target->Write(text, 2 * piece);
        bytes += piece;
        length -= piece;
    }
}

long long MHexaStream::Read(void* buffer, long long length)
{
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    long long delivered = 0;
    char text[256];
    while (delivered < length)
    {
        // For 200 bytes the passes ask for 256 and then 144 characters, so the target is never
        // read past the digits needed.
        const long long asked = std::min(2 * (length - delivered), 256LL);
        const long long got = Target->Read(text, asked);
        // A negative count becomes zero pairs and is also below asked, which ends the loop.
        const long long pairs = std::max(got, 0LL) / 2;
        for (long long i = 0; i < pairs; ++i)
            bytes[delivered + i] = FromHexa(text[2 * i], text[2 * i + 1]);
        delivered += pairs;
        if (got < asked)
            break;
    }
    return delivered;
}

void MHexaStream::Seek(long long offset, SeekOrigin origin)
{
    Target->Seek(2 * offset, origin);
}

//==============================================================================
// Hexadecimal text of a stream's bytes

MStringT<60> MStream::GetHexaString(char fromStart)
{
    if (fromStart)
        Seek(0, SeekFromStart);
    MStringT<60> text;
    uint8_t piece[128];
    char digits[256];
    for (;;)
    {
        const long long got = Read(piece, sizeof(piece));
        if (got <= 0)
            break;
        ToHexa(piece, got, digits);
        text.AppendString(digits, static_cast<int>(2 * got));
    }
    return text;
}

int MStream::WriteBinarizedHexaString(const MStringT<60>& text)
{
    // Five digits make 2 pairs; empty text writes nothing and returns 0.
    const int pairs = text.GetLength() / 2;
    for (int i = 0; i < pairs; ++i)
    {
        const MChar high = text.GetAt(2 * i);
        const MChar low = text.GetAt(2 * i + 1);
        // An invalid digit throws here, with the earlier pairs already written.
        const uint8_t value = static_cast<uint8_t>(high.ConvertHexaToNumber() * 16 + low.ConvertHexaToNumber());
        Write(&value, 1);
    }
    return pairs;
}
