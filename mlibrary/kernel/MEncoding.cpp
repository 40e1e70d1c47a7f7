#include "kernel/MEncoding.h"

#include "kernel/MException.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{
constexpr bool IsHighSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

/** The number of characters below U+0080 that `characters` begins with. */
int AsciiRun(const MChar* characters, int length) noexcept
{
    static_assert(sizeof(MChar) == sizeof(uint16_t));
    int i = 0;
    // Four characters a word: only a character of U+0080 or above has one of these bits.
    for (uint64_t word = 0; i + 4 <= length; i += 4)
    {
        std::memcpy(&word, characters + i, sizeof word);
        if ((word & 0xFF80FF80FF80FF80u) != 0)
            break;
    }
    while (i < length && characters[i].Code < 0x80)
        ++i;
    return i;
}

// The UTF-8 bytes of the characters (shared by Encode and WriteText): a run of characters below
// U+0080, which most texts are made of, goes to `putAscii(characters, count)` whole, each byte
// of any other character to `put`. With `carriedAsBytes` U+10FE01..U+10FEFF give the one byte they
// carry.
template <class Put, class PutAscii>
void EncodeUTF8(const MChar* characters, int length, Put&& put, PutAscii&& putAscii, bool carriedAsBytes = true)
{
    int i = 0;
    while (i < length)
    {
        if (characters[i].Code < 0x80)
        {
            const int run = AsciiRun(characters + i, length - i);
            putAscii(characters + i, run);
            i += run;
            continue;
        }
        const char16_t c = characters[i].Code;
        uint32_t code = c;
        if (IsHighSurrogate(c))
        {
            if (i + 1 >= length || !IsLowSurrogate(characters[i + 1].Code))
            {
                // The held surrogate and the character after it are both dropped.
                i += 2;
                continue;
            }
            code = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (characters[i + 1].Code - 0xDC00u);
            i += 2;
        }
        else if (IsLowSurrogate(c))
        {
            ++i;
            continue;
        }
        else
        {
            ++i;
        }

        if (code < 0x800)
        {
            put(static_cast<uint8_t>(0xC0 | (code >> 6)));
            put(static_cast<uint8_t>(0x80 | (code & 0x3F)));
        }
        else if (code < 0x10000)
        {
            put(static_cast<uint8_t>(0xE0 | (code >> 12)));
            put(static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F)));
            put(static_cast<uint8_t>(0x80 | (code & 0x3F)));
        }
        else if (carriedAsBytes && code >= 0x10FE01 && code <= 0x10FEFF)
        {
            // These private-use code points carry one raw byte each.
            put(static_cast<uint8_t>(code & 0xFF));
        }
        else
        {
            put(static_cast<uint8_t>(0xF0 | (code >> 18)));
            put(static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F)));
            put(static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F)));
            put(static_cast<uint8_t>(0x80 | (code & 0x3F)));
        }
    }
}

/**
 * For a lead byte of a multi-byte sequence (C0-F7): the continuation bytes it asks for, the bits it
 * carries and the smallest code point that sequence length may hold (smaller is an overlong form).
 */
void StartSequence(uint8_t lead, int& needed, uint32_t& code, uint32_t& smallest) noexcept
{
    if (lead < 0xE0)
    {
        needed = 1;
        code = lead & 0x1Fu;
        smallest = 0x80;
    }
    else if (lead < 0xF0)
    {
        needed = 2;
        code = lead & 0x0Fu;
        smallest = 0x800;
    }
    else
    {
        needed = 3;
        code = lead & 0x07u;
        smallest = 0x10000;
    }
}

/** False for overlong forms, encoded surrogates and values beyond U+10FFFF. */
bool IsScalarValue(uint32_t code, uint32_t smallest) noexcept
{
    return code >= smallest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}
} // namespace

//==============================================================================
// Stream operations shared by every codec

void MEncoding::Codec::ReadHeader(MStream&) const {}

void MEncoding::Codec::WriteHeader(MStream&) const {}

void MEncoding::Codec::WriteLine(MStreamWriter& writer, const MStringT<60>& text) const
{
    WriteText(writer, text);
    // Through the codec, so that a two-byte encoding gets a whole line-feed unit.
    WriteText(writer, MStringT<60>::FromStaticText("\n"));
}

bool MEncoding::Codec::IsNoMoreData(const MException& e) noexcept
{
    // The reader's end of data ends the last line; a failing stream must still be reported.
    return e.GetCode() == MException::CodeStreamFailure && e.GetMessage() == "No more data in source stream.";
}

MEncoding::UTF8Codec& MEncoding::GetUTF8Codec() noexcept
{
    static UTF8Codec codec;
    return codec;
}

//==============================================================================
// UTF-8

MStringT<60> MEncoding::UTF8Codec::GetName() const
{
    return "utf8";
}

MStringT<60> MEncoding::UTF8Codec::Decode(const MBuffer& bytes) const
{
    return DecodeBytes(bytes.GetData(), bytes.GetSize());
}

MBuffer MEncoding::UTF8Codec::Encode(const MStringT<60>& text, char zeroTerminate) const
{
    if (text.GetKind() == MStringKind::Borrowed)
    {
        // Borrowed texts are 8-bit: widen them once rather than encoding byte by byte.
        MStringT<60> widened(text);
        return EncodeCharacters(widened.GetModifiableCharacters(), widened.GetLength(), zeroTerminate);
    }
    return EncodeCharacters(text.GetCharacters(), text.GetLength(), zeroTerminate);
}

MBuffer MEncoding::UTF8Codec::EncodeCharacters(const MChar* characters, int length, char zeroTerminate, CarriedBytes carried)
{
    MBuffer result;
    // A character gives at most three bytes (four bytes always come from a surrogate pair), one
    // below U+0080 one byte: a text of such characters only is made at its size.
    const int ascii = AsciiRun(characters, length);
    const int64_t capacity = ascii + 3 * static_cast<int64_t>(length - ascii) + (zeroTerminate ? 1 : 0);
    if (capacity == 0)
        return result;
    result.Allocate(capacity);
    uint8_t* const start = result.GetData();
    uint8_t* out = start;
    EncodeUTF8(
        characters, length, [&out](uint8_t byte) { *out++ = byte; },
        [&out](const MChar* run, int count) {
            for (int k = 0; k < count; ++k)
                out[k] = static_cast<uint8_t>(run[k].Code);
            out += count;
        },
        carried == CarriedBytes::AsBytes);
    if (zeroTerminate)
        *out++ = 0;
    if (out - start != capacity)
        result.Allocate(out - start);
    return result;
}

void MEncoding::UTF8Codec::WriteText(MStreamWriter& writer, const MStringT<60>& text) const
{
    const auto put = [&writer](uint8_t byte) { writer.WriteByte(byte); };
    const auto putAscii = [&writer](const MChar* run, int count) {
        for (int k = 0; k < count; ++k)
            writer.WriteByte(static_cast<uint8_t>(run[k].Code));
    };
    if (text.GetKind() == MStringKind::Borrowed)
    {
        const MStringT<60> widened(text.GetBorrowedText(), text.GetLength());
        EncodeUTF8(widened.GetCharacters(), widened.GetLength(), put, putAscii);
        return;
    }
    EncodeUTF8(text.GetCharacters(), text.GetLength(), put, putAscii);
}

bool MEncoding::UTF8Codec::ReadLine(MStreamReader& reader, MStringT<60>& line) const
{
    LineBlock block(line);
    int needed = 0; // continuation bytes still expected by the sequence under way
    uint32_t code = 0;
    uint32_t smallest = 0;
    try
    {
        for (;;)
        {
            const uint8_t byte = reader.ReadByte();
            if (needed > 0)
            {
                if ((byte & 0xC0) != 0x80)
                {
                    // The offending byte is consumed with the fault, as in Decode.
                    needed = 0;
                    block.Add(u'\x0001');
                    continue;
                }
                code = (code << 6) | (byte & 0x3Fu);
                if (--needed > 0)
                    continue;
                // Overlong forms, encoded surrogates and values beyond U+10FFFF are faults, as in
                // Decode.
                if (!IsScalarValue(code, smallest))
                {
                    block.Add(u'\x0001');
                    continue;
                }
            }
            else if (byte < 0x80)
            {
                code = byte;
            }
            else if (byte < 0xC0 || byte >= 0xF8)
            {
                continue; // a stray continuation byte or an invalid lead is skipped
            }
            else
            {
                StartSequence(byte, needed, code, smallest);
                continue;
            }

            if (code == 0 || code == '\n')
                return block.Finish();
            if (code == '\r' || code == 0xFEFF)
                continue;
            if (code < 0x10000)
            {
                block.Add(static_cast<char16_t>(code));
            }
            else
            {
                const uint32_t offset = code - 0x10000;
                block.Add(static_cast<char16_t>(0xD800 + (offset >> 10)));
                block.Add(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
            }
        }
    }
    catch (const MException& e)
    {
        if (!IsNoMoreData(e))
            throw;
    }
    // A sequence cut off by the end of the data is a fault, as in Decode.
    if (needed > 0)
        block.Add(u'\x0001');
    return block.FinishAtEnd();
}

int MEncoding::UTF8Codec::DecodeSequence(const uint8_t* bytes, int64_t available, uint32_t& code) noexcept
{
    if (available < 1)
        return 0;
    const uint8_t lead = bytes[0];
    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    int needed;
    uint32_t value;
    uint32_t smallest;
    if (lead < 0xC0 || lead >= 0xF8)
        return 0;
    StartSequence(lead, needed, value, smallest);
    if (available <= needed)
        return 0;
    for (int i = 1; i <= needed; ++i)
    {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (bytes[i] & 0x3Fu);
    }
    if (!IsScalarValue(value, smallest))
        return 0;
    code = value;
    return needed + 1;
}

MStringT<60> MEncoding::UTF8Codec::DecodeBytes(const uint8_t* bytes, int64_t size)
{
    MStringT<60> result;
    if (size <= 0)
        return result;
    // Every byte gives at most one character (four bytes give a surrogate pair).
    result.PrepareToModifyAndResize(static_cast<int>(size));
    static_assert(sizeof(MChar) == sizeof(char16_t));
    char16_t* const out = reinterpret_cast<char16_t*>(result.GetModifiableCharacters());
    result.SetLength(static_cast<int>(DecodeBytes(bytes, size, out)));
    return result;
}

int64_t MEncoding::UTF8Codec::DecodeBytes(const uint8_t* bytes, int64_t size, char16_t* out) noexcept
{
    int64_t count = 0;
    int64_t i = 0;
    while (i < size)
    {
        // A run of ASCII, nearly all of most texts: found eight bytes at a time (none zero, none
        // from 0x80 up), then widened in one loop the compiler vectorises.
        int64_t run = i;
        while (size - run >= 8)
        {
            uint64_t word;
            std::memcpy(&word, bytes + run, sizeof(word));
            constexpr uint64_t highBits = 0x8080808080808080u;
            if ((word & highBits) != 0 || ((word + 0x7F7F7F7F7F7F7F7Fu) & highBits) != highBits)
                break;
            run += 8;
        }
        while (run < size && bytes[run] < 0x80 && bytes[run] != 0)
            ++run;
        for (int64_t k = i; k < run; ++k)
            out[count + (k - i)] = bytes[k];
        count += run - i;
        i = run;
        if (i == size)
            break;
        const uint8_t lead = bytes[i++];
        if (lead < 0x80)
        {
            if (lead == 0)
                break;
            out[count++] = lead;
            continue;
        }
        int needed;
        uint32_t code;
        uint32_t smallest;
        if (lead < 0xC0 || lead >= 0xF8)
            continue; // a stray continuation byte or an invalid lead is skipped
        StartSequence(lead, needed, code, smallest);
        bool malformed = false;
        while (needed > 0)
        {
            if (i >= size)
            {
                malformed = true;
                break;
            }
            const uint8_t next = bytes[i++];
            if ((next & 0xC0) != 0x80)
            {
                malformed = true; // the offending byte is consumed with the fault
                break;
            }
            code = (code << 6) | (next & 0x3Fu);
            --needed;
        }
        // Overlong forms (C0 AF would otherwise spell '/'), encoded surrogates (a lone one could
        // not be written back) and values beyond U+10FFFF are faults too: they must not smuggle
        // characters past checks made on the bytes.
        if (malformed || !IsScalarValue(code, smallest))
        {
            out[count++] = u'\x0001';
            continue;
        }
        if (code == 0xFEFF)
            continue;
        if (code < 0x10000)
        {
            out[count++] = static_cast<char16_t>(code);
        }
        else
        {
            const uint32_t offset = code - 0x10000;
            out[count++] = static_cast<char16_t>(0xD800 + (offset >> 10));
            out[count++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        }
    }
    return count;
}

int64_t MEncoding::UTF8Codec::DecodeWellFormed(const uint8_t* bytes, int64_t size, char16_t* out) noexcept
{
    int64_t length = 0;
    int64_t i = 0;
    while (i < size)
    {
#ifdef __SSE2__
        // Sixteen bytes widened at a time, of which the ASCII ones before the first other byte
        // are kept: a run of ASCII between letters beyond it (the words of a name, a path) costs
        // a step, not a step per byte. No byte gives more than one character, so the sixteen
        // stored stay within the room of `size`.
        if (size - i >= 16)
        {
            const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length), _mm_unpacklo_epi8(piece, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length + 8), _mm_unpackhi_epi8(piece, zero));
            const auto high = static_cast<uint32_t>(_mm_movemask_epi8(piece));
            const int ascii = high == 0 ? 16 : __builtin_ctz(high);
            i += ascii;
            length += ascii;
            if (ascii == 16)
                continue;
        }
        // The same for a short rest, eight bytes at a time.
        else if (size - i >= 8)
        {
            const __m128i piece = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length), _mm_unpacklo_epi8(piece, _mm_setzero_si128()));
            const auto high = static_cast<uint32_t>(_mm_movemask_epi8(piece)) & 0xFFu;
            const int ascii = high == 0 ? 8 : __builtin_ctz(high);
            i += ascii;
            length += ascii;
            if (ascii == 8)
                continue;
        }
#else
        // A run of ASCII eight bytes at a time.
        if (size - i >= 8)
        {
            uint64_t word;
            std::memcpy(&word, bytes + i, sizeof(word));
            if ((word & 0x8080808080808080u) == 0)
            {
                for (int k = 0; k < 8; ++k)
                    out[length + k] = bytes[i + k];
                i += 8;
                length += 8;
                continue;
            }
        }
#endif
        // One character at a time while they are not ASCII (a word of another script), and the
        // characters of a rest too short for the steps above.
        do
        {
            const uint8_t byte = bytes[i];
            if (byte < 0x80)
            {
                out[length++] = byte;
                ++i;
                continue;
            }
            // The sequences of two and three bytes inline, as DecodeSequence takes them (no
            // overlong form, no surrogate); the others through it.
            uint32_t code = 0;
            int taken = 0;
            if (byte >= 0xC2 && byte < 0xE0 && size - i >= 2 && (bytes[i + 1] & 0xC0) == 0x80)
            {
                code = (byte & 0x1Fu) << 6 | (bytes[i + 1] & 0x3Fu);
                taken = 2;
            }
            else if (byte >= 0xE0 && byte < 0xF0 && size - i >= 3 && (bytes[i + 1] & 0xC0) == 0x80 && (bytes[i + 2] & 0xC0) == 0x80)
            {
                code = (byte & 0x0Fu) << 12 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu);
                taken = code >= 0x800 && (code < 0xD800 || code > 0xDFFF) ? 3 : 0;
            }
            else
                taken = DecodeSequence(bytes + i, size - i, code);
            if (taken == 0)
                return -1;
            i += taken;
            if (code < 0x10000)
                out[length++] = static_cast<char16_t>(code);
            else
            {
                out[length++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                out[length++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            }
        } while (i < size && (size - i < 8 || bytes[i] >= 0x80));
    }
    return length;
}

bool MEncoding::UTF8Codec::DecodeWellFormed(const uint8_t* bytes, int64_t size, MStringT<60>& text)
{
    text.Clear();
    if (size <= 0)
        return true;
    MStringT<60> result;
    result.PrepareToModifyAndResize(static_cast<int>(size));
    static_assert(sizeof(MChar) == sizeof(char16_t));
    const int64_t length = DecodeWellFormed(bytes, size, reinterpret_cast<char16_t*>(result.GetModifiableCharacters()));
    if (length < 0)
        return false;
    result.SetLength(static_cast<int>(length));
    text = static_cast<MStringT<60>&&>(result);
    return true;
}

int64_t MEncoding::UTF8Codec::FindMalformed(const uint8_t* bytes, int64_t size) noexcept
{
    uint32_t code = 0;
    for (int64_t i = 0; i < size;)
    {
        const int taken = DecodeSequence(bytes + i, size - i, code);
        if (taken == 0)
            return i;
        i += taken;
    }
    return size;
}
