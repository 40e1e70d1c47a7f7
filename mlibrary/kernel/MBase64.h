#pragma once

#include <array>
#include <cstdint>

namespace MBase64Detail
{
/** Builds the decoding table from the alphabet: values 0-63, 64 skip (line feed), 65 end ('='), 255 invalid. */
constexpr std::array<uint8_t, 256> MakeDecodeTable(const char* characters) noexcept
{
    std::array<uint8_t, 256> table{};
    for (auto& entry : table)
        entry = 255;
    for (int value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(characters[value])] = static_cast<uint8_t>(value);
    table['\n'] = 64;
    table['='] = 65;
    return table;
}
} // namespace MBase64Detail

/**
 * The library's Base64 coding: the alphabet is A-Z, a-z, 0-9, then '+' for 62 and '-' for 63
 * (where RFC 4648 has '/'), padded with '='. The tables are constant; any thread may use them.
 */
class MBase64
{
public:
    /** The 64 characters of the alphabet, by value. */
    static constexpr char Characters[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";

    /** Marks of the decoding table besides the values 0 to 63. */
    enum : uint8_t
    {
        /** The line feed: skipped. */
        DecodeSkip = 64,
        /** '=': the text ends. */
        DecodeEnd = 65,
        /** Every other character ('/' included): decoding stops. */
        DecodeInvalid = 255,
    };

    /** The decoding table, indexed by character code 0 to 255. */
    static constexpr std::array<uint8_t, 256> CharactersDecode = MBase64Detail::MakeDecodeTable(Characters);

    /**
     * Writes the Base64 text of `length` bytes to `out` (no terminator) and returns the number of
     * characters: 4 for every started group of 3 bytes; one byte left over gives two characters
     * and "==", two give three characters and "=". `C` is the character type of `out`.
     */
    template <class C>
    static int Encode(const unsigned char* data, int length, C* out) noexcept
    {
        int written = 0;
        int i = 0;
        for (; i + 3 <= length; i += 3)
        {
            const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
            out[written++] = static_cast<C>(Characters[b0 >> 2]);
            out[written++] = static_cast<C>(Characters[((b0 & 3) << 4) | (b1 >> 4)]);
            out[written++] = static_cast<C>(Characters[((b1 & 15) << 2) | (b2 >> 6)]);
            out[written++] = static_cast<C>(Characters[b2 & 63]);
        }
        const int left = length - i;
        if (left == 1)
        {
            const unsigned b0 = data[i];
            out[written++] = static_cast<C>(Characters[b0 >> 2]);
            out[written++] = static_cast<C>(Characters[(b0 & 3) << 4]);
            out[written++] = static_cast<C>('=');
            out[written++] = static_cast<C>('=');
        }
        else if (left == 2)
        {
            const unsigned b0 = data[i], b1 = data[i + 1];
            out[written++] = static_cast<C>(Characters[b0 >> 2]);
            out[written++] = static_cast<C>(Characters[((b0 & 3) << 4) | (b1 >> 4)]);
            out[written++] = static_cast<C>(Characters[(b1 & 15) << 2]);
            out[written++] = static_cast<C>('=');
        }
        return written;
    }
};
