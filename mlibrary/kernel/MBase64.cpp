/*
 * Turns a stream's bytes into Base64 text and back, using the alphabet and decoding table of
 * MBase64. Encoding reads from the stream in fixed pieces until a read gives nothing. Decoding
 * gathers four characters into 24 bits, collects the resulting bytes in memory and writes them to
 * the stream in one call at the end.
 */
#include "kernel/MBase64.h"

#include "kernel/MStream.h"

#include <vector>

//==============================================================================
// Base64 text of a stream's bytes

MStringT<60> MStream::GetBASE64String(char fromStart, char dollar)
{
    if (fromStart)
        Seek(0, SeekFromStart);
    MStringT<60> text;
    if (dollar)
        text << '$';
    // 192 is a multiple of 3, so a full piece becomes exactly 256 characters without padding.
    // Another size could put '=' in the middle of the text, where decoding would end.
    unsigned char piece[192];
    char encoded[256];
    for (;;)
    {
        const long long got = Read(piece, sizeof(piece));
        if (got <= 0)
            break;
        const int count = MBase64::Encode(piece, static_cast<int>(got), encoded);
        text.AppendString(encoded, count);
    }
    return text;
}

int MStream::WriteBinarizedBASE64String(MStringT<60> text, char binarized)
{
    const int length = text.GetLength();
    if (length == 0)
        return 0;
    int start = 0;
    if (binarized)
    {
        if (text.GetAt(0) != '$')
            return WriteBinarizedHexaString(text);
        start = 1;
    }
    // An upper bound, with a started group counted as three bytes: 5 characters reserve 6 bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>((length - start + 3) / 4 * 3));
    size_t count = 0;
    uint32_t group = 0;
    int inGroup = 0;
    bool invalid = false;
    for (int i = start; i < length; ++i)
    {
        const char16_t code = text.GetAt(i).Code;
        const uint8_t value = code < 256 ? MBase64::CharactersDecode[code] : static_cast<uint8_t>(MBase64::DecodeInvalid);
        if (value == MBase64::DecodeSkip)
            continue;
        if (value == MBase64::DecodeEnd)
            break;
        if (value == MBase64::DecodeInvalid)
        {
            // Groups completed before the invalid character are still written.
            invalid = true;
            break;
        }
        group = (group << 6) | value;
        if (++inGroup == 4)
        {
            bytes[count++] = static_cast<uint8_t>(group >> 16);
            bytes[count++] = static_cast<uint8_t>(group >> 8);
            bytes[count++] = static_cast<uint8_t>(group);
            group = 0;
            inGroup = 0;
        }
    }
    // A started group counts at the end of the text or at '=', never after an invalid character.
    if (!invalid && inGroup == 2)
        bytes[count++] = static_cast<uint8_t>(group >> 4);
    else if (!invalid && inGroup == 3)
    {
        // Three characters hold 18 bits, the last 2 of them unused: "QUI=" gives 66824, so 65 and
        // 66.
        bytes[count++] = static_cast<uint8_t>(group >> 10);
        bytes[count++] = static_cast<uint8_t>(group >> 2);
    }
    Write(bytes.data(), static_cast<long long>(count));
    return static_cast<int>(count);
}
