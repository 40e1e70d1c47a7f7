// Text XML loading: one pass over the document that hands tags and text to the tree-building
// handler (MLibraryInternals::MXMLParser). It reads exactly what the markup parser (MMLParser
// over MWordParser) reads: the same lines, character classes, collapsing, entities, encodings and
// messages, in the same order; only a document beyond the size limit fails where that parser
// would stop reading as if it had ended, every character of the document comes back (U+FEFF
// too, which the codec's line reader drops; a byte-order mark at the start is none), and the
// reader refuses, as damaged, a document whose bytes are not the text they claim to be: one that
// holds a zero byte (where the decoders would end the line), bytes that are no UTF-8 under UTF-8
// (which the decoder would drop or replace), or anything before its first element but blanks,
// one byte-order mark, declarations, comments and processing instructions (which the parser
// would skip unseen); a document in UTF-16 or UTF-32 is refused as such. Unlike the parser, it
// takes an encoding only from the XML declaration at the very start of the document (an
// instruction of its name elsewhere is passed over as any other), refuses an empty encoding
// name, reads the rest of the declaration's line in the encoding it names, as it reads
// the lines after it, and reads ASCII as the part of UTF-8 it is. Both read a line end, tab or
// carriage return in an attribute's value as a blank, as XML does. A record of the program's own
// (MXmlMarkup::WellFormed) is held to XML besides: whatever the parser takes leniently that is
// not well-formed fails the load where it stands, and every character reference is decoded. The
// speed comes from what it leaves out: lines are scanned in place instead of byte by byte, a
// token becomes a string only when the tree keeps it, and each distinct element and attribute
// name is decoded and hashed once.

#include "kernel/MXmlItem.h"
#include "kernel/MXmlLimit_p.h"
#include "kernel/MXmlNameRules_p.h"
#include "kernel/MXmlNodes_p.h"
#include "kernel/MXmlParser.h"

#include "kernel/MEncoding.h"
#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MStream.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringSameCharacters_p.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{
/**
 * The first `unit` from `from` on, or `end`: four characters at a time (the word trick that
 * finds a zero among them), as memchr finds a byte.
 */
const char16_t* FindUnit(const char16_t* from, const char16_t* end, char16_t unit) noexcept
{
    constexpr uint64_t ones = 0x0001000100010001u, highs = 0x8000800080008000u;
    const uint64_t pattern = ones * unit;
    for (; end - from >= 4; from += 4)
    {
        uint64_t word;
        std::memcpy(&word, from, sizeof(word));
        const uint64_t differences = word ^ pattern;
        if (((differences - ones) & ~differences & highs) != 0)
            break;
    }
    while (from != end && *from != unit)
        ++from;
    return from;
}

/** Whether the bytes are all ASCII. */
bool IsAscii(const uint8_t* bytes, int count) noexcept
{
    uint64_t any = 0;
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof(word));
        any |= word;
    }
    for (; i < count; ++i)
        any |= bytes[i];
    return (any & 0x8080808080808080u) == 0;
}

/**
 * The end of a quoted value in a line held as bytes (its closing `quote`, or `end` when the line
 * holds none), whether the bytes before it are all ASCII and hold an "&", and whether they hold
 * a "<" or a control character (a tab among them, which the value reads as a blank). Sixteen
 * bytes at a time: the last sixteen may reach into the room after the bytes read
 * (LineSource::RoomAfter). Only the bytes before the first quote count, which is all the line's
 * bytes before it when it stands in the line; when it does not, the value is not read from the
 * line at all.
 */
const uint8_t* FindValueEnd(const uint8_t* from, const uint8_t* end, uint8_t quote, bool& ascii, bool& ampersand, bool& irregular) noexcept
{
#ifdef __SSE2__
    const __m128i quotes = _mm_set1_epi8(static_cast<char>(quote)), ampersands = _mm_set1_epi8('&');
    const __m128i less = _mm_set1_epi8('<'), controls = _mm_set1_epi8(0x1F);
    uint32_t high = 0, references = 0, others = 0;
    for (; from < end; from += 16)
    {
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, quotes)));
        const uint32_t counted = found ? (found & -found) - 1 : 0xFFFFu;
        high |= static_cast<uint32_t>(_mm_movemask_epi8(piece)) & counted;
        references |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, ampersands))) & counted;
        const __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(piece, less), _mm_cmpeq_epi8(_mm_min_epu8(piece, controls), piece));
        others |= static_cast<uint32_t>(_mm_movemask_epi8(odd)) & counted;
        if (found)
        {
            ascii = high == 0;
            ampersand = references != 0;
            irregular = others != 0;
            const uint8_t* at = from + __builtin_ctz(found);
            return at < end ? at : end;
        }
    }
    return end;
#else
    const void* at = std::memchr(from, quote, static_cast<size_t>(end - from));
    if (!at)
        return end;
    const auto* const valueEnd = static_cast<const uint8_t*>(at);
    const auto count = static_cast<size_t>(valueEnd - from);
    ascii = IsAscii(from, static_cast<int>(count));
    ampersand = std::memchr(from, '&', count) != nullptr;
    irregular = std::memchr(from, '<', count) != nullptr || std::any_of(from, valueEnd, [](uint8_t byte) { return byte < 0x20; });
    return valueEnd;
#endif
}

/** Whether `code` is a character that XML allows in a document (Char). */
constexpr bool IsXmlCharacter(uint32_t code) noexcept
{
    return code == '\t' || code == '\n' || code == '\r' || (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
           (code >= 0x10000 && code <= 0x10FFFF);
}

/**
 * The references of well-formed XML in the `length` units at `text` (bytes of ASCII, or UTF-16
 * units) replaced by their characters into `out` (room for `length`; no reference is shorter than
 * what it gives): the five named ones, spelled exactly so, and every character reference
 * ("&#9;", "&#x1F600;") to a character XML allows. Returns the count written, or -1 with the
 * place of the fault in `fault` for a "<" or an "&" that begins no such reference.
 */
template <class Unit>
int DecodeXmlReferences(const Unit* text, int length, char16_t* out, int& fault) noexcept
{
    static constexpr struct
    {
        const char* Name;
        char16_t Character;
    } named[] = {{"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"apos", u'\''}, {"quot", u'"'}};
    const auto code = [text](int at) { return static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(text[at])); };
    int count = 0;
    for (int i = 0; i < length;)
    {
        const uint32_t c = code(i);
        if (c == '<')
        {
            fault = i;
            return -1;
        }
        if (c != '&')
        {
            out[count++] = static_cast<char16_t>(c);
            ++i;
            continue;
        }
        // A character reference may spell its number with any count of leading zeros: only its
        // value is bounded (below).
        const bool numeric = i + 1 < length && code(i + 1) == '#';
        int end = i + 1;
        while (end < length && (numeric || end - i <= 12) && code(end) != ';')
            ++end;
        if (end >= length || code(end) != ';')
        {
            fault = i;
            return -1;
        }
        bool decoded = false;
        if (end - i > 2 && numeric)
        {
            const bool hex = code(i + 2) == 'x';
            uint32_t value = 0;
            int digits = 0;
            for (int k = i + (hex ? 3 : 2); k < end; ++k, ++digits)
            {
                const uint32_t d = code(k);
                const uint32_t digit = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10 : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : 99;
                if (digit >= (hex ? 16u : 10u) || value > 0x10FFFF)
                {
                    digits = -1;
                    break;
                }
                value = value * (hex ? 16 : 10) + digit;
            }
            if (digits > 0 && IsXmlCharacter(value))
            {
                if (value >= 0x10000)
                {
                    out[count++] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
                    out[count++] = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
                }
                else
                    out[count++] = static_cast<char16_t>(value);
                decoded = true;
            }
        }
        else
            for (const auto& entity : named)
            {
                int k = 0;
                while (entity.Name[k] != 0 && i + 1 + k < end && code(i + 1 + k) == static_cast<uint32_t>(entity.Name[k]))
                    ++k;
                if (entity.Name[k] == 0 && i + 1 + k == end)
                {
                    out[count++] = entity.Character;
                    decoded = true;
                    break;
                }
            }
        if (!decoded)
        {
            fault = i;
            return -1;
        }
        i = end + 1;
    }
    return count;
}

//==============================================================================
// Declared encodings

/** How the text after an encoding declaration is read. */
struct DeclaredEncoding
{
    MEncoding::Codec* Codec;
    /** Read as UTF-8, of which ASCII is part, but for any byte from 0x80 up. */
    bool AsciiOnly;
};

/**
 * The encoding a declaration names: the codec of that name (MEncoding::GetCodec, which throws
 * for a name no codec has). ASCII, by any of its registered names, is read as the part of UTF-8
 * it is, not as 8-bit characters. The empty name, which the codecs take for ASCII's, is no
 * encoding's name in XML, and the document is refused for it. So is a document that declares
 * UTF-16 or UTF-32: its bytes so far hold no zero byte, which every character of those holds.
 */
DeclaredEncoding DeclaredEncodingOf(const MStringT<60>& name)
{
    if (name.IsEmpty())
        throw MException::InvalidContents("The document declares an encoding without a name.");
    // Compared as the codec look-up compares names: without regard to case.
    for (const char* utf16 : {"utf-16", "utf16", "utf-16le", "utf-16be"})
        if (name == utf16)
            throw MException::InvalidContents("The document declares UTF-16, which is not read.");
    for (const char* utf32 : {"utf-32", "utf32", "utf-32le", "utf-32be"})
        if (name == utf32)
            throw MException::InvalidContents("The document declares UTF-32, which is not read.");
    for (const char* ascii : {"us-ascii", "ascii", "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991", "iso646-us", "us",
                              "ibm367", "cp367", "csascii"})
        if (name == ascii)
            return {&MEncoding::GetUTF8Codec(), true};
    MEncoding::Codec* const codec = MEncoding::GetCodec(name);
    if (codec == &MEncoding::GetASCIICodec())
        return {&MEncoding::GetUTF8Codec(), true};
    return {codec, false};
}

//==============================================================================
// Lines

/**
 * The document's lines decoded to 16-bit characters, as MWordParser reads them from a stream:
 * pieces of 1024 bytes (so the stream is read exactly as far), split at line feeds, one carriage
 * return before a line feed or at the end dropped, each line decoded on its own by the current
 * codec, a line under UTF-8 as exactly the characters its bytes spell (a line that is not UTF-8
 * throughout fails the load). A failing read ends the input like its end does, except reading
 * beyond the document size limit, which fails the load. ASCII lines under UTF-8 (nearly every
 * line of a catalogue) are widened without the decoder, which gives the same characters, all the
 * lines buffered at once rather than one by one.
 */
class LineSource
{
public:
    LineSource(MStream& stream, MXmlMarkup markup) : Stream(stream), Strict(markup == MXmlMarkup::WellFormed) {}

    /**
     * Reads the current line from its character `unit` on, and every line after it, in the
     * encoding the XML declaration named (DeclaredEncodingOf), with `unit` the current line's
     * first character then: the declaration ends at `unit`, and what follows it in its line is
     * that encoding's as much as the lines after it are. The declaration stands before the first
     * element, so the line's bytes are still kept. A stray byte before `unit` fails the load
     * here, as the text after the declaration would. False when the encoding is the one the line
     * is read in already, which changes nothing.
     */
    bool Declare(const DeclaredEncoding& declared, int unit)
    {
        if (declared.Codec == Codec && declared.AsciiOnly == AsciiOnly)
            return false;
        if (StrayUnit >= 0 && StrayUnit < unit)
            ThrowStray(StrayOffset);
        const auto before = static_cast<size_t>(OffsetOf(unit) - LineOffset);
        LineBytes += before;
        LineCount -= before;
        LineOffset += static_cast<long long>(before);
        Codec = declared.Codec;
        Utf8 = Codec == &MEncoding::GetUTF8Codec();
        AsciiOnly = declared.AsciiOnly;
        HeldAsBytes = Utf8 && !AsciiOnly;
        ForgetWidened();
        CutOffset = -1;
        FindStray();
        DecodeAlone(LineBytes, LineCount);
        return true;
    }

    /**
     * The reader met the first element in the current line: its room may be given back unless
     * the line was cut short (Decode), which a declaration later in it may have read again.
     */
    void EndProlog()
    {
        Prolog = false;
        if (CutOffset < 0 && ReleaseLongLineRoom())
            Ascii = nullptr;
    }

    /**
     * The reader reached the end of the current line's characters: when the line was cut short
     * (Decode), the load fails there, as it would have failed had the line been decoded whole,
     * for a stray byte before the cut on a line before the first element, else for the byte at
     * the cut.
     */
    void ThrowIfCut() const
    {
        if (CutOffset < 0) [[likely]]
            return;
        if (Prolog && StrayUnit >= 0 && StrayOffset <= CutOffset)
            ThrowStray(StrayOffset);
        ThrowNotOfEncoding(CutOffset);
    }

    /**
     * Makes the next line the current one and returns true; false at the end of the input. With
     * `asBytes` a line under UTF-8 is held as its bytes (InBytes set; LineBytes and LineCount, a
     * zero byte after them), as long as the first element has been met and the line
     * is not long enough to have its room given back; otherwise, and for every other line, it is
     * decoded into Units (its length in Length, a zero after it). Either stays valid until the
     * next call. A line held as bytes is read as its characters would be as long as the bytes
     * from 0x80 up that were read belong to well-formed sequences
     * (MEncoding::UTF8Codec::DecodeWellFormed): every delimiter is ASCII, every such character a
     * word character. A line under UTF-8 that is decoded must be UTF-8 throughout: one that is
     * not fails the load (ThrowMalformed).
     */
    bool Next(bool asBytes)
    {
        const uint8_t* end;
        for (;;)
        {
            end = Searched < Filled ? static_cast<const uint8_t*>(std::memchr(Bytes.get() + Searched, '\n', Filled - Searched))
                                    : nullptr;
            if (end)
                break;
            Searched = Filled;
            if (!Fill())
            {
                if (Begin == Filled)
                    return false;
                end = Bytes.get() + Filled;
                break;
            }
        }
        const uint8_t* start = Bytes.get() + Begin;
        LineOffset = Consumed + static_cast<long long>(Begin);
        CutOffset = -1;
        ++LineNumber;
        Begin = Searched = std::min(static_cast<size_t>(end - Bytes.get()) + 1, Filled);
        size_t count = static_cast<size_t>(end - start);
        if (count > 0 && start[count - 1] == '\r')
            --count;
        // The byte-order mark that may begin a UTF-8 document is no character of it.
        if (LineOffset == 0 && Utf8 && count >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF)
        {
            start += 3;
            count -= 3;
            LineOffset = StartOffset = 3;
        }
        LineBytes = start;
        LineCount = count;
        if (Prolog)
            FindStray();
        else if (asBytes && HeldAsBytes && Capacity <= LongLineRoom && !(Strict && FindNonXmlCharacter(start, count) < count))
        {
            // The line's end (its line feed or carriage return, or the room after the last byte
            // read) becomes the zero that ends its scans: no byte of the document is zero.
            const_cast<uint8_t*>(start)[count] = 0;
            InBytes = true;
            return true;
        }
        InBytes = false;
        Decode();
        return true;
    }

    /** Decodes the current line, held as bytes (InBytes), into Units. */
    void ToUnits()
    {
        InBytes = false;
        Decode();
    }

    /** Set while the current line is held as its bytes (Next). */
    bool InBytes = false;
    /** The current line's bytes while they are kept (looked through by FindStray), else null. */
    const uint8_t* LineBytes = nullptr;
    size_t LineCount = 0;

    const char16_t* Units = nullptr;
    int Length = 0;
    /**
     * The line's bytes when each of them is one of its characters (an ASCII line under UTF-8), so
     * that a character can be looked for with memchr; null otherwise. Valid as long as Units.
     */
    const uint8_t* Ascii = nullptr;
    /** Set when the line, decoded into Units, holds no "&". */
    bool AmpersandFree = false;

    /** The current line's number (from 1) and the place of its first byte in the document. */
    long long LineNumber = 0;
    long long LineOffset = 0;
    /** The place of the document's first character: after its byte-order mark. */
    long long StartOffset = 0;
    /**
     * Set until the reader meets the first element. Meanwhile each line is looked through for the
     * first byte that may stand neither in a blank nor in a declaration, comment or processing
     * instruction (FindStray): the characters before it in StrayUnit (-1 when there is none),
     * its place in the document in StrayOffset.
     */
    bool Prolog = true;
    int StrayUnit = -1;
    long long StrayOffset = 0;
    /**
     * The place in the document of the byte at which the current line, before the first element,
     * was cut short (Decode), -1 when it was not: the first byte there that is not of the line's
     * encoding, which a declaration before it in the line may yet make one (Declare).
     */
    long long CutOffset = -1;
    /** U+FFFE or U+FFFF when the current line's fault (DecodeBeforeFault) is that character, 0 for a byte of no encoding. */
    uint32_t FaultCharacter = 0;

    /**
     * Reads the rest of the input after the document's end, for its zero bytes (Fill) and, under
     * UTF-8, for bytes that are no UTF-8, as the bytes before it were; nothing of it is decoded.
     * `lineRead` is how many bytes of the current line were read, when it is held as bytes (a
     * decoded line was looked through whole).
     */
    void ReadToEnd(size_t lineRead)
    {
        ThrowIfCut();
        if (InBytes && lineRead < LineCount)
        {
            const size_t left = LineCount - lineRead;
            const auto malformed = static_cast<size_t>(MEncoding::UTF8Codec::FindMalformed(LineBytes + lineRead, static_cast<int64_t>(left)));
            if (malformed < left)
                ThrowMalformed(LineOffset + static_cast<long long>(lineRead + malformed), LineNumber);
        }
        for (;;)
        {
            // A sequence that the last piece cut off waits for the next one.
            size_t checked = Filled;
            if (AsciiOnly)
            {
                const uint8_t* const from = Bytes.get() + Begin;
                const uint8_t* const high = FindHighByte(from, Filled - Begin);
                if (high != from + (Filled - Begin))
                    ThrowNotAscii(high);
            }
            else if (Utf8)
            {
                const uint8_t* const from = Bytes.get() + Begin;
                const size_t count = Filled - Begin;
                const auto malformed = static_cast<size_t>(MEncoding::UTF8Codec::FindMalformed(from, static_cast<int64_t>(count)));
                if (malformed < count)
                {
                    if (!IsCutSequence(from + malformed, count - malformed))
                        ThrowMalformed(from + malformed);
                    checked = Begin + malformed;
                }
            }
            else if (const size_t count = Filled - Begin; count > 0)
            {
                const uint8_t* const from = Bytes.get() + Begin;
                MBuffer rest;
                rest.Attach(from, static_cast<int64_t>(count));
                const MStringT<60> text = Codec->Decode(rest);
                for (int i = 0; i < text.GetLength(); ++i)
                    if (text.GetAt(i).Code == u'\uFFFD')
                        ThrowUndefined(Consumed + (from + i - Bytes.get()), LineOf(from + i), from[i]);
            }
            LineNumber += std::count(Bytes.get() + Begin, Bytes.get() + checked, '\n');
            Begin = Searched = checked;
            if (!Fill())
            {
                if (Begin < Filled)
                    ThrowMalformed(Bytes.get() + Begin);
                return;
            }
        }
    }

    /**
     * The place in the document of the current line's character `unit` (its first byte), when no
     * stray byte stands before it; of the line's first byte plus `unit` when a long line's bytes
     * were given back already.
     */
    long long OffsetOf(int unit) const noexcept
    {
        if (Ascii || !LineBytes || !Utf8)
            return LineOffset + unit;
        // The characters before `unit` were decoded, so their bytes are well-formed: each begins
        // with a byte that is no continuation byte, and one of four bytes is a surrogate pair.
        int units = 0;
        size_t i = 0;
        while (i < LineCount && units < unit)
        {
            units += 1 + (LineBytes[i] >= 0xF0);
            ++i;
            while (i < LineCount && (LineBytes[i] & 0xC0) == 0x80)
                ++i;
        }
        return LineOffset + static_cast<long long>(i);
    }

    /**
     * The failure of a document that holds a stray byte (FindStray) at `offset` of the current
     * line, before its first element; at the byte where the line was cut short (CutOffset), that
     * of a byte that is not of the line's encoding.
     */
    [[noreturn]] void ThrowStray(long long offset) const
    {
        if (offset == CutOffset)
            ThrowNotOfEncoding(offset);
        throw MException::InvalidContents(
            MStringT<60>::Format("Byte {0} (line {1}) stands before the first element and is no blank, byte-order mark, "
                                 "declaration, comment or processing instruction.")
                .arg(offset)
                .arg(LineNumber));
    }

private:
    static constexpr size_t PieceSize = 1024;
    /**
     * The room after the bytes read: the zero that ends a line held as bytes, and the bytes
     * beyond it that its scans read sixteen at a time (up to fifteen past the line's last byte).
     */
    static constexpr size_t RoomAfter = 16;
    /** Buffers beyond this size are given back once the long line that needed them is decoded. */
    static constexpr size_t LongLineRoom = size_t(1) << 20;

    /**
     * A document's one long line (a compact document, or a huge value) would otherwise keep its
     * bytes' room for the rest of the load, beside the line's characters and what the tree makes
     * of them. True when the bytes moved (the current line's are gone).
     */
    bool ReleaseLongLineRoom()
    {
        const size_t kept = Filled - Begin;
        if (Capacity <= LongLineRoom || Capacity < 4 * (kept + PieceSize))
            return false;
        const size_t capacity = (kept + PieceSize) * 2;
        std::unique_ptr<uint8_t[]> smaller(new uint8_t[capacity + RoomAfter]);
        if (kept > 0)
            std::memcpy(smaller.get(), Bytes.get() + Begin, kept);
        Bytes = std::move(smaller);
        Capacity = capacity;
        Consumed += static_cast<long long>(Begin);
        LineBytes = nullptr;
        Searched -= Begin;
        Filled = kept;
        Begin = 0;
        ForgetWidened();
        return true;
    }

    /** Reads one more piece after the buffered bytes; false when the stream gives nothing or fails. */
    bool Fill()
    {
        if (Filled + PieceSize > Capacity)
        {
            // Keep only the line being gathered; grow when it fills most of the buffer.
            const size_t kept = Filled - Begin;
            const size_t capacity = std::max(Capacity, (kept + PieceSize) * 2);
            if (capacity != Capacity)
            {
                std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity + RoomAfter]);
                if (kept > 0)
                    std::memcpy(bigger.get(), Bytes.get() + Begin, kept);
                Bytes = std::move(bigger);
                Capacity = capacity;
            }
            else if (kept > 0)
                std::memmove(Bytes.get(), Bytes.get() + Begin, kept);
            Consumed += static_cast<long long>(Begin);
            Searched -= Begin;
            Filled = kept;
            Begin = 0;
            LineBytes = nullptr;
            ForgetWidened();
        }
        long long got;
        try
        {
            got = Stream.Read(Bytes.get() + Filled, static_cast<long long>(PieceSize));
        }
        catch (MXmlDocumentTooLarge&)
        {
            // Unlike a failing read, a document beyond the limit must not load as if it ended there.
            throw;
        }
        catch (MXmlInputDamaged&)
        {
            throw;
        }
        catch (MException&)
        {
            // The word parser's reader takes any failure of its stream for the end of the input.
            return false;
        }
        if (got <= 0)
            return false;
        // A text document holds no zero byte in any of its forms: where one stands, a crash or a
        // disk left other data (a zero-filled block), and the decoders would end the line there.
        // XML holds no control character but the tab and the line ends, in any encoding read;
        // the zero byte is one of them.
        if (Strict) [[likely]]
        {
            if (const uint8_t* control = FindControl(Bytes.get() + Filled, static_cast<size_t>(got))) [[unlikely]]
            {
                Filled += static_cast<size_t>(got);
                if (*control == 0)
                    ThrowZeroByte(control);
                throw MException::InvalidContents(MStringT<60>::Format("The document holds the control character {0} at byte {1} (line {2}).")
                                                      .arg(ControlName(*control))
                                                      .arg(Consumed + (control - Bytes.get()))
                                                      .arg(LineOf(control)));
            }
        }
        else if (const void* zero = std::memchr(Bytes.get() + Filled, 0, static_cast<size_t>(got)))
        {
            Filled += static_cast<size_t>(got);
            ThrowZeroByte(static_cast<const uint8_t*>(zero));
        }
        Filled += static_cast<size_t>(got);
        return true;
    }

    /** The first byte below 0x20 but the tab, the line feed and the carriage return; null when there is none. */
    static const uint8_t* FindControl(const uint8_t* bytes, size_t count) noexcept
    {
        size_t i = 0;
#ifdef __SSE2__
        // Thirty-two at a time; a piece of text holds its line ends and tabs in most of them.
        const __m128i top = _mm_set1_epi8(0x1F), tab = _mm_set1_epi8('\t'), feed = _mm_set1_epi8('\n'), ret = _mm_set1_epi8('\r');
        const auto forbidden = [&](__m128i piece) {
            const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(piece, top), piece);
            const __m128i allowed = _mm_or_si128(_mm_cmpeq_epi8(piece, tab), _mm_or_si128(_mm_cmpeq_epi8(piece, feed), _mm_cmpeq_epi8(piece, ret)));
            return _mm_andnot_si128(allowed, low);
        };
        for (; i + 32 <= count; i += 32)
        {
            const __m128i first = forbidden(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
            const __m128i second = forbidden(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16)));
            if (_mm_movemask_epi8(_mm_or_si128(first, second)) != 0) [[unlikely]]
            {
                const auto found = static_cast<uint32_t>(_mm_movemask_epi8(first)) | static_cast<uint32_t>(_mm_movemask_epi8(second)) << 16;
                return bytes + i + __builtin_ctz(found);
            }
        }
#endif
        for (; i < count; ++i)
            if (bytes[i] < 0x20 && bytes[i] != '\t' && bytes[i] != '\n' && bytes[i] != '\r')
                return bytes + i;
        return nullptr;
    }

    /** A control character as a message names it ("0x04"). */
    static MStringT<60> ControlName(uint8_t byte)
    {
        const char digits[] = "0123456789ABCDEF";
        const char name[] = {'0', 'x', digits[byte >> 4], digits[byte & 15], 0};
        return MStringT<60>(name);
    }

    /** The line (from 1) of a byte at or after Begin, where the lines handed out end. */
    long long LineOf(const uint8_t* at) const noexcept
    {
        return LineNumber + 1 + std::count(static_cast<const uint8_t*>(Bytes.get() + Begin), at, '\n');
    }

    [[noreturn]] void ThrowZeroByte(const uint8_t* zero) const
    {
        ThrowIfUTF16OrUTF32();
        throw MException::InvalidContents(MStringT<60>::Format("The document holds a zero byte at byte {0} (line {1}).")
                                              .arg(Consumed + (zero - Bytes.get()))
                                              .arg(LineOf(zero)));
    }

    /**
     * A document whose bytes are not UTF-8 at `offset` (of line `line`), where the decoder would
     * drop or replace bytes, and a byte after a faulty one with them, which may be a delimiter:
     * what it read would be another text than the one stored, which a save would then keep.
     */
    [[noreturn]] void ThrowMalformed(long long offset, long long line) const
    {
        ThrowIfUTF16OrUTF32();
        throw MException::InvalidContents(
            MStringT<60>::Format("The document is not UTF-8 at byte {0} (line {1}).").arg(offset).arg(line));
    }

    /** ThrowMalformed for a byte buffered at or after Begin. */
    [[noreturn]] void ThrowMalformed(const uint8_t* at) const { ThrowMalformed(Consumed + (at - Bytes.get()), LineOf(at)); }

    /** A document declared ASCII that holds a byte from 0x80 up at `offset` (of line `line`), which no ASCII character is. */
    [[noreturn]] void ThrowNotAscii(long long offset, long long line) const
    {
        throw MException::InvalidContents(
            MStringT<60>::Format("The document is not ASCII at byte {0} (line {1}).").arg(offset).arg(line));
    }

    /**
     * A document in a code page that holds at `offset` (of line `line`) the byte `byte`, which the
     * code page defines no character for: reading it as U+FFFD would change the text, which a save
     * would then keep.
     */
    [[noreturn]] void ThrowUndefined(long long offset, long long line, uint8_t byte) const
    {
        const MStringT<60> name = Codec->GetName();
        throw MException::InvalidContents(MStringT<60>::Format("The document is not {0} at byte {1} (line {2}): {3} defines no character {4}.")
                                              .arg(name)
                                              .arg(offset)
                                              .arg(line)
                                              .arg(name)
                                              .arg(ControlName(byte)));
    }

    /**
     * The failure for the byte of the current line at `offset` that its encoding refuses (CutAt),
     * or that begins a character no XML document holds (DecodeBeforeFault).
     */
    [[noreturn]] void ThrowNotOfEncoding(long long offset) const
    {
        if (FaultCharacter != 0)
            throw MException::InvalidContents(MStringT<60>::Format("The document holds the character U+{0} at byte {1} (line {2}).")
                                                  .arg(MStringT<60>(FaultCharacter == 0xFFFE ? "FFFE" : "FFFF"))
                                                  .arg(offset)
                                                  .arg(LineNumber));
        if (AsciiOnly)
            ThrowNotAscii(offset, LineNumber);
        if (!Utf8)
            ThrowUndefined(offset, LineNumber, LineBytes[offset - LineOffset]);
        ThrowMalformed(offset, LineNumber);
    }

    /** ThrowNotAscii for a byte buffered at or after Begin. */
    [[noreturn]] void ThrowNotAscii(const uint8_t* at) const { ThrowNotAscii(Consumed + (at - Bytes.get()), LineOf(at)); }

    /**
     * The place of the first U+FFFE or U+FFFF (EF BF BE, EF BF BF) in the `count` bytes of UTF-8
     * at `bytes`, the characters of three bytes that XML does not allow; `count` when there is none.
     */
    static size_t FindNonXmlCharacter(const uint8_t* bytes, size_t count) noexcept
    {
        for (size_t at = 0; at < count; ++at)
        {
            const void* lead = std::memchr(bytes + at, 0xEF, count - at);
            if (!lead)
                break;
            at = static_cast<size_t>(static_cast<const uint8_t*>(lead) - bytes);
            if (count - at >= 3 && bytes[at + 1] == 0xBF && (bytes[at + 2] & 0xFE) == 0xBE)
                return at;
        }
        return count;
    }

    /** The first of `count` bytes from 0x80 up, or the end of the bytes. */
    static const uint8_t* FindHighByte(const uint8_t* bytes, size_t count) noexcept
    {
        return std::find_if(bytes, bytes + count, [](uint8_t byte) { return byte >= 0x80; });
    }

    /**
     * UTF-16 and UTF-32 hold zero bytes in every character of ASCII and are no UTF-8: a document
     * that begins as UTF-32 does (its byte-order mark, or an ASCII character and three zero bytes
     * in either order) or as UTF-16 does (its byte-order mark, or "<" or a blank and a zero byte
     * in either order) is refused as such, not for the first byte the reader cannot take. UTF-32
     * is looked for first: its little-endian byte-order mark begins with UTF-16's.
     */
    void ThrowIfUTF16OrUTF32() const
    {
        // Only while the document's first bytes are still buffered.
        if (Consumed != 0 || Filled < 2)
            return;
        const uint8_t* const bytes = Bytes.get();
        if (Filled >= 4)
        {
            const bool littleMark = bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0;
            const bool bigMark = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF;
            const bool little = bytes[0] != 0 && bytes[0] < 0x80 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
            const bool big = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] != 0 && bytes[3] < 0x80;
            if (littleMark || bigMark || little || big)
                throw MException::InvalidContents("The document is UTF-32, which is not read.");
        }
        const auto halfZero = [bytes](size_t at) {
            const bool low = bytes[at] == 0, high = bytes[at + 1] == 0;
            return low != high && (low ? bytes[at + 1] : bytes[at]) < 0x80 ? (low ? 2 : 1) : 0;
        };
        const bool mark = (bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF);
        const int first = halfZero(0);
        if (mark || (first != 0 && (Filled < 4 || halfZero(2) == first)))
            throw MException::InvalidContents("The document is UTF-16, which is not read.");
    }

    /** Whether the `available` bytes at `bytes` (no well-formed sequence) begin one that more bytes would complete. */
    static bool IsCutSequence(const uint8_t* bytes, size_t available) noexcept
    {
        const uint8_t lead = bytes[0];
        const size_t length = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        if (available >= length)
            return false;
        for (size_t i = 1; i < available; ++i)
            if ((bytes[i] & 0xC0) != 0x80)
                return false;
        return true;
    }

    /**
     * Looks through the current line's bytes for the first one that may stand before a first
     * element only inside a declaration, comment or processing instruction, if at all:
     * a control character but the tab and the carriage return; under UTF-8 also a byte of no
     * well-formed sequence (which its decoding refuses), and a byte from 0x80 up in a document
     * declared ASCII. The parser would take those for blanks or for a text outside of any
     * element, so that they would vanish unseen. U+FEFF is a character like any other inside a
     * declaration, comment or processing instruction; the reader refuses it where it stands
     * between them (a second byte-order mark).
     */
    void FindStray()
    {
        const uint8_t* const bytes = LineBytes;
        const size_t count = LineCount;
        StrayUnit = -1;
        size_t i = 0;
        int units = 0;
        while (i < count)
        {
            // Eight ASCII characters from the space up at a time (a line may hold a whole document).
            if (i + 8 <= count)
            {
                uint64_t word;
                std::memcpy(&word, bytes + i, sizeof(word));
                constexpr uint64_t highBits = 0x8080808080808080u;
                if ((word & highBits) == 0 && ((word + 0x6060606060606060u) & highBits) == highBits)
                {
                    i += 8;
                    units += 8;
                    continue;
                }
            }
            const size_t length = Advance(bytes + i, count - i, units);
            if (length == 0)
            {
                StrayUnit = units;
                StrayOffset = LineOffset + static_cast<long long>(i);
                return;
            }
            i += length;
        }
    }

    /**
     * The length of the character at `bytes` (of `available`), its characters added to `units`;
     * 0 for a stray byte (FindStray).
     */
    size_t Advance(const uint8_t* bytes, size_t available, int& units) const noexcept
    {
        const uint8_t byte = bytes[0];
        if (byte < 0x80 || !Utf8)
        {
            if (byte < 0x20 && byte != '\t' && byte != '\r')
                return 0;
            ++units;
            return 1;
        }
        if (AsciiOnly)
            return 0;
        uint32_t code = 0;
        const int length = MEncoding::UTF8Codec::DecodeSequence(bytes, static_cast<int64_t>(available), code);
        if (length == 0)
            return 0;
        units += code >= 0x10000 ? 2 : 1;
        return static_cast<size_t>(length);
    }

    /**
     * Makes the `count` bytes at `first` the current line as characters of the widened bytes,
     * widening everything buffered from `first` on when the line is not among them yet, so that
     * the lines of a piece are widened at once; false when those bytes are not all ASCII (then
     * each line is decoded on its own).
     */
    bool TakeWidened(size_t first, size_t count)
    {
        if (first < WideBegin || first + count > WideEnd)
            WidenAhead(first);
        if (!WideAscii)
            return false;
        char16_t* units = Wide.data() + (first - WideBegin);
        // The line end's place in the widened bytes belongs to this line alone.
        units[count] = 0;
        Units = units;
        Length = static_cast<int>(count);
        AmpersandFree = !WideAmpersand || std::memchr(Bytes.get() + first, '&', count) == nullptr;
        if (!DecodedLine.IsEmpty())
            DecodedLine.Clear();
        return true;
    }

    /** Widens the bytes from `first` to the end of those buffered into Wide (see TakeWidened). */
    void WidenAhead(size_t first)
    {
        const size_t count = Filled - first;
        if (count + 1 > Wide.size())
            Wide.resize(count + 1);
        else if (Wide.size() > LongLineRoom && 4 * (count + 1) < Wide.size())
        {
            // A long line's characters are not kept for the short lines after it.
            Wide.resize(count + 1);
            Wide.shrink_to_fit();
        }
        bool ampersandFree = true;
        WideAscii = Widen(Bytes.get() + first, count, Wide.data(), ampersandFree);
        WideAmpersand = !ampersandFree;
        WideBegin = first;
        WideEnd = Filled;
        // A long line that is not ASCII is decoded on its own: its widened copy goes first.
        if (!WideAscii && Wide.size() > LongLineRoom)
            std::vector<char16_t>().swap(Wide);
    }

    /** The buffered bytes moved, or the codec changed: nothing is widened. */
    void ForgetWidened() noexcept
    {
        WideBegin = SIZE_MAX;
        WideEnd = 0;
    }

    /** Decodes the current line (LineBytes) into Units. */
    void Decode()
    {
        const uint8_t* const start = LineBytes;
        const size_t count = LineCount;
        if (Utf8 && TakeWidened(static_cast<size_t>(start - Bytes.get()), count))
            Ascii = start;
        else
            DecodeAlone(start, count);
        // Before the first element the line's bytes are kept: a declaration in it may have the
        // rest read again (Declare). EndProlog gives them back.
        if (!Prolog && ReleaseLongLineRoom())
            Ascii = nullptr;
    }

    /** Decodes the `count` bytes at `start`, the current line's, on their own into Units. */
    void DecodeAlone(const uint8_t* start, size_t count)
    {
        Ascii = Decode(start, count) ? start : nullptr;
        // One look per line spares one per attribute value and text in it; a UTF-8 line
        // holds the character where it holds the byte (or holds neither).
        if (!Ascii)
            AmpersandFree = Utf8 ? std::memchr(start, '&', count) == nullptr : FindUnit(Units, Units + Length, u'&') == Units + Length;
    }

    /** Makes the line's characters the current ones; true when each byte became one character as it is (ASCII). */
    bool Decode(const uint8_t* bytes, size_t count)
    {
        DecodedLine.Clear();
        if (Utf8)
        {
            char16_t* out = Reserve(count);
            if (Widen(bytes, count, out, AmpersandFree))
            {
                out[count] = 0;
                Length = static_cast<int>(count);
                return true;
            }
            // Decoded where it was widened: no byte gives more than one character.
            const int64_t length = AsciiOnly ? -1 : MEncoding::UTF8Codec::DecodeWellFormed(bytes, static_cast<int64_t>(count), out);
            if (length < 0 || (Strict && FindNonXmlCharacter(bytes, count) < count)) [[unlikely]]
                return DecodeBeforeFault(bytes, count, out);
            Length = static_cast<int>(length);
            out[Length] = 0;
            return false;
        }
        ReleaseLongLineStorage();
        MBuffer buffer;
        if (count > 0)
            buffer.Attach(bytes, static_cast<int64_t>(count));
        Take(Codec->Decode(buffer));
        // A code page maps no byte to U+FFFD: where it stands, the byte is one it does not define.
        const char16_t* const undefined = FindUnit(Units, Units + Length, u'\uFFFD');
        if (undefined != Units + Length) [[unlikely]]
        {
            const auto fault = static_cast<size_t>(undefined - Units);
            CutAt(fault);
            if (Units != LineStorage.data())
            {
                // The decoded line keeps its characters; the cut one needs a zero after them.
                const char16_t* const decoded = Units;
                std::copy(decoded, decoded + fault, Reserve(fault));
            }
            Length = static_cast<int>(fault);
            LineStorage[fault] = 0;
        }
        return false;
    }

    /**
     * The current line holds at its byte `fault` one that its encoding refuses. Before the first
     * element the line is cut short there (CutOffset), which the caller does to its characters:
     * the declaration that may stand before it names the encoding of the bytes after the
     * declaration, and reaching the cut fails the load (ThrowIfCut, ThrowStray). Elsewhere the
     * load fails at once.
     */
    void CutAt(size_t fault)
    {
        const long long offset = LineOffset + static_cast<long long>(fault);
        if (!Prolog)
            ThrowNotOfEncoding(offset);
        CutOffset = offset;
    }

    /**
     * Decode of a line under UTF-8 that holds a byte its encoding refuses (one of no well-formed
     * sequence, or from 0x80 up when the document is declared ASCII), or in a well-formed
     * document the bytes of a character that XML does not allow (FindNonXmlCharacter), cut short
     * at the first of them (CutAt).
     */
    bool DecodeBeforeFault(const uint8_t* bytes, size_t count, char16_t* out)
    {
        auto fault = AsciiOnly ? static_cast<size_t>(FindHighByte(bytes, count) - bytes)
                               : static_cast<size_t>(MEncoding::UTF8Codec::FindMalformed(bytes, static_cast<int64_t>(count)));
        const size_t refused = Strict && !AsciiOnly ? FindNonXmlCharacter(bytes, fault) : fault;
        FaultCharacter = refused == fault ? 0 : bytes[refused + 2] == 0xBE ? 0xFFFEu : 0xFFFFu;
        fault = refused;
        CutAt(fault);
        const bool ascii = Widen(bytes, fault, out, AmpersandFree);
        Length = ascii ? static_cast<int>(fault) : static_cast<int>(MEncoding::UTF8Codec::DecodeWellFormed(bytes, static_cast<int64_t>(fault), out));
        out[Length] = 0;
        return ascii;
    }

    /**
     * Widens the bytes in one branch-free loop, which the compiler vectorises (the two arrays
     * never overlap), and tells whether they hold no "&"; false when a byte from 0x80 up needs
     * the decoder instead. A zero byte is widened as it is: none is read (Fill), and the one
     * after a line held as bytes ends that line, where its characters end too.
     */
    static bool Widen(const uint8_t* __restrict bytes, size_t count, char16_t* __restrict out, bool& ampersandFree) noexcept
    {
        uint8_t any = 0, ampersand = 0;
        for (size_t i = 0; i < count; ++i)
        {
            const uint8_t byte = bytes[i];
            out[i] = byte;
            any |= byte;
            ampersand |= static_cast<uint8_t>(byte == '&');
        }
        ampersandFree = ampersand == 0;
        return (any & 0x80) == 0;
    }

    /** Makes a decoded line the current one: its characters are used where they are, not copied. */
    void Take(MStringT<60>&& line)
    {
        DecodedLine = std::move(line);
        const int count = DecodedLine.GetLength();
        if (const MChar* characters = DecodedLine.GetCharacters())
        {
            // MChar is one 16-bit code; the string keeps a zero after its characters.
            static_assert(sizeof(MChar) == sizeof(char16_t));
            Units = reinterpret_cast<const char16_t*>(characters);
            Length = count;
            return;
        }
        // A borrowed text (the empty one) is widened as ever.
        char16_t* out = Reserve(static_cast<size_t>(count));
        const char* text = DecodedLine.GetBorrowedText();
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<unsigned char>(text[i]);
        out[count] = 0;
        Length = count;
    }

    /** The widened characters of a long line go before the decoder makes its own. */
    void ReleaseLongLineStorage()
    {
        if (LineStorage.size() > LongLineRoom)
            std::vector<char16_t>().swap(LineStorage);
    }

    char16_t* Reserve(size_t count)
    {
        if (count + 1 > LineStorage.size())
            LineStorage.resize(count + 1);
        else if (LineStorage.size() > LongLineRoom && 4 * (count + 1) < LineStorage.size())
        {
            // A long line's characters are not kept for the short lines after it.
            LineStorage.resize(count + 1);
            LineStorage.shrink_to_fit();
        }
        Units = LineStorage.data();
        return LineStorage.data();
    }

    MStream& Stream;
    /** Set for MXmlMarkup::WellFormed: a control character fails the load (Fill). */
    const bool Strict;
    MEncoding::Codec* Codec = &MEncoding::GetUTF8Codec();
    bool Utf8 = true;
    /** Set when the document is declared ASCII: read as UTF-8, of which it is part, with no byte from 0x80 up. */
    bool AsciiOnly = false;
    /** Whether a line may be held as its bytes (Next): under UTF-8 but for ASCII. */
    bool HeldAsBytes = true;
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Capacity = 0;
    /** The first byte of the line not yet handed out, the end of the bytes read, the end of the bytes searched for a line feed. */
    size_t Begin = 0, Filled = 0, Searched = 0;
    /** The bytes of the document before Bytes[0]. */
    long long Consumed = 0;
    std::vector<char16_t> LineStorage;
    /** The current line when the decoder made it; empty otherwise. */
    MStringT<60> DecodedLine;
    /**
     * The bytes from WideBegin to WideEnd widened to characters (Wide[0] is byte WideBegin), when
     * WideAscii says they were all ASCII; WideAmpersand tells whether an "&" was among them.
     */
    std::vector<char16_t> Wide;
    size_t WideBegin = SIZE_MAX, WideEnd = 0;
    bool WideAscii = false;
    bool WideAmpersand = false;
};

//==============================================================================
// Character classes

/** Classes of MWordParser's table as the markup parser sets it. */
enum class CharacterClass : uint8_t
{
    Word,
    Separator,
    Special,
};

constexpr std::array<CharacterClass, 256> MakeClasses()
{
    std::array<CharacterClass, 256> classes{};
    for (int code = 0; code < 256; ++code)
        classes[static_cast<size_t>(code)] = code <= 32 ? CharacterClass::Separator : CharacterClass::Word;
    for (const char special : {'!', '"', '/', '<', '=', '>'})
        classes[static_cast<size_t>(special)] = CharacterClass::Special;
    return classes;
}

constexpr std::array<CharacterClass, 256> Classes = MakeClasses();

inline CharacterClass ClassOf(char16_t c) noexcept
{
    return c > 255 ? CharacterClass::Word : Classes[c];
}

inline bool IsWordCharacter(char16_t c) noexcept
{
    return ClassOf(c) == CharacterClass::Word;
}

//==============================================================================
// Names

/** A name as the tree keeps it: the element name and the attribute key in one shared entry. */
struct Name
{
    MXmlName Shared;
    /** True for the word that ends a processing instruction ("?"). */
    bool IsQuestionMark = false;
    /** Whether the name is an XML name (MXmlNameRules::IsName), which MXmlMarkup::WellFormed asks of every name. */
    bool IsXmlName = false;

    const MStringT<60>& GetText() const noexcept { return Shared.GetText(); }

    void Set(const char16_t* units, int count)
    {
        Shared = MXmlName(MStringT<60>(units, count));
        IsQuestionMark = GetText() == "?";
        IsXmlName = MXmlNameRules::IsName(units, count, [](char16_t unit) { return static_cast<uint32_t>(unit); });
    }
};

/**
 * The names of one document by their characters: a catalogue repeats a few element and attribute
 * names many thousand times, and each is made once. At most MaxNames are kept, and none longer
 * than MaxKeptLength (a long name is not worth a copy of its characters), so a document of
 * unique names costs no more than making each one.
 */
class NameTable
{
public:
    NameTable() { Names.reserve(MaxNames); }

    /**
     * The name with these characters; a new one beyond MaxNames, or a long one, is made in `spare`,
     * valid until its next use.
     */
    const Name& Get(const char16_t* units, int count, Name& spare)
    {
        if (const Name* kept = Kept(units, count))
            return *kept;
        Last = -1;
        spare.Set(units, count);
        return spare;
    }

    /** The name with these characters when the table keeps it (made when new); null for one it does not keep. */
    const Name* Kept(const char16_t* units, int count)
    {
        // A document repeats its names in the same order (the attributes of each element, the
        // elements of each record), so the two names that followed the previous one most
        // recently are tried first, without hashing.
        int length = 0;
        if (const Name* guessed = GuessBy([units, count](const Entry& entry) { return entry.Holds(units, count) ? count : -1; }, length))
            return guessed;
        return Look(units, count);
    }

    /**
     * The name that begins at `units` (of which `available` characters precede the line's end)
     * when it is one of the two that followed the previous name most recently and no word
     * character follows it there, with its length in `count`; null otherwise. Get's guess, made
     * before the word's end is known: a repeated name is recognised without its characters being
     * classified one by one.
     */
    const Name* Guess(const char16_t* units, int available, int& count)
    {
        return GuessBy(
            [units, available](const Entry& entry) {
                const int length = static_cast<int>(entry.Characters.size());
                return length <= available && entry.Holds(units, length) && !IsWordCharacter(units[length]) ? length : -1;
            },
            count);
    }

    /**
     * Guess in a line held as bytes: the name at `bytes` (of which `available` precede the line's
     * end) when it is one of the two that followed the previous name, compared by its UTF-8.
     */
    const Name* GuessBytes(const uint8_t* bytes, int available, int& count)
    {
        return GuessBy(
            [bytes, available](const Entry& entry) {
                const int length = entry.ByteCount;
                return length >= 0 && length <= available && SameBytes(entry.Bytes.data(), bytes, length) && !IsWordCharacter(bytes[length])
                           ? length
                           : -1;
            },
            count);
    }

    /** Kept for a name's well-formed UTF-8 (as a line held as bytes holds it). */
    const Name* KeptBytes(const uint8_t* bytes, int count)
    {
        // No more characters than bytes: a longer name is not kept.
        if (count > 4 * MaxKeptLength)
            return nullptr;
        char16_t units[4 * MaxKeptLength];
        const auto length = static_cast<int>(MEncoding::UTF8Codec::DecodeWellFormed(bytes, count, units));
        return length < 0 ? nullptr : Kept(units, length);
    }

    /**
     * Whether the `count` bytes at `a` and `b` are the same, eight at a time: both may be read
     * up to eight bytes beyond them (the padding of Entry::Bytes, the room after a line's bytes).
     */
    static bool SameBytes(const uint8_t* a, const uint8_t* b, int count) noexcept
    {
        int i = 0;
        for (; i + 8 <= count; i += 8)
            if (Load8(a + i) != Load8(b + i))
                return false;
        if (i == count)
            return true;
        const uint64_t mask = ~uint64_t(0) >> (64 - 8 * (count - i));
        return ((Load8(a + i) ^ Load8(b + i)) & mask) == 0;
    }

    static uint64_t Load8(const uint8_t* bytes) noexcept
    {
        uint64_t value;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    }

private:
    /**
     * Kept, Guess and GuessBytes: the first of the two names that followed the previous one for which
     * `length` (an entry's length at the place looked at, -1 when it does not stand there) is
     * found, moved to the front of the two and made the previous name.
     */
    template <class Length>
    const Name* GuessBy(const Length& length, int& count)
    {
        if (Last < 0)
            return nullptr;
        std::array<int16_t, 2>& next = Names[static_cast<size_t>(Last)].Next;
        for (size_t i = 0; i < next.size(); ++i)
        {
            const int16_t hint = next[i];
            if (hint < 0)
                continue;
            const Entry& entry = Names[static_cast<size_t>(hint)];
            const int found = length(entry);
            if (found < 0)
                continue;
            if (i > 0)
                std::swap(next[0], next[i]);
            Last = hint;
            count = found;
            return &entry.Value;
        }
        return nullptr;
    }

    /** Kept without the guess: the name by its hash, made when new. */
    [[gnu::noinline]] const Name* Look(const char16_t* units, int count)
    {
        const int16_t index = Find(units, count);
        if (index < 0)
            return nullptr;
        if (Last >= 0)
        {
            std::array<int16_t, 2>& next = Names[static_cast<size_t>(Last)].Next;
            next[1] = next[0];
            next[0] = index;
        }
        Last = index;
        return &Names[static_cast<size_t>(index)].Value;
    }

    static constexpr size_t MaxNames = 256;
    static constexpr int MaxKeptLength = 64;
    // Twice MaxNames, so that a probe always ends at a free slot.
    static constexpr uint32_t SlotCount = 512;

    struct Entry
    {
        uint32_t Hash;
        std::u16string Characters;
        Name Value;
        /** The entries of the names that came after this one most recently, the latest first (-1: none). */
        std::array<int16_t, 2> Next{-1, -1};
        /**
         * The name's characters in UTF-8, as a line held as bytes holds them, with eight zero
         * bytes after them (SameBytes); empty for a name that UTF-8 cannot spell (a lone
         * surrogate), which such a line never holds.
         */
        std::vector<uint8_t> Bytes;
        int ByteCount = -1;

        bool Holds(const char16_t* units, int count) const noexcept
        {
            if (Characters.size() != static_cast<size_t>(count))
                return false;
            // Names are short: four characters at a time (the last four overlapping the ones
            // before), without a call.
            const char16_t* own = Characters.data();
            if (count < 4)
            {
                for (int i = 0; i < count; ++i)
                    if (own[i] != units[i])
                        return false;
                return true;
            }
            for (int i = 0; i + 4 < count; i += 4)
                if (Load4(own + i) != Load4(units + i))
                    return false;
            return Load4(own + count - 4) == Load4(units + count - 4);
        }

        static uint64_t Load4(const char16_t* units) noexcept
        {
            uint64_t value;
            std::memcpy(&value, units, sizeof(value));
            return value;
        }
    };

    /** The entry of the name, made when new; -1 for a long name or one beyond MaxNames. */
    int16_t Find(const char16_t* units, int count)
    {
        if (count > MaxKeptLength)
            return -1;
        const uint32_t hash = Hash(units, count);
        for (uint32_t slot = hash & (SlotCount - 1);; slot = (slot + 1) & (SlotCount - 1))
        {
            const int16_t index = Slots[slot];
            if (index < 0)
            {
                if (Names.size() == MaxNames)
                    return -1;
                Slots[slot] = static_cast<int16_t>(Names.size());
                Entry& entry = Names.emplace_back();
                entry.Hash = hash;
                entry.Characters.assign(units, static_cast<size_t>(count));
                entry.Value.Set(units, count);
                SpellInUTF8(entry);
                return Slots[slot];
            }
            const Entry& entry = Names[static_cast<size_t>(index)];
            if (entry.Hash == hash && entry.Holds(units, count))
                return index;
        }
    }

    /** Sets the entry's Bytes from its characters. */
    static void SpellInUTF8(Entry& entry)
    {
        std::vector<uint8_t>& bytes = entry.Bytes;
        const std::u16string& units = entry.Characters;
        // No character takes more than three bytes of UTF-8 per unit.
        bytes.reserve(3 * units.size() + 8);
        for (size_t i = 0; i < units.size(); ++i)
        {
            uint32_t code = units[i];
            if (code >= 0xD800 && code < 0xE000)
            {
                if (code >= 0xDC00 || i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000)
                {
                    bytes.clear();
                    return;
                }
                code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
            }
            if (code < 0x80)
                bytes.push_back(static_cast<uint8_t>(code));
            else if (code < 0x800)
                bytes.insert(bytes.end(), {static_cast<uint8_t>(0xC0 | code >> 6), static_cast<uint8_t>(0x80 | (code & 0x3F))});
            else if (code < 0x10000)
                bytes.insert(bytes.end(), {static_cast<uint8_t>(0xE0 | code >> 12), static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F)),
                                           static_cast<uint8_t>(0x80 | (code & 0x3F))});
            else
                bytes.insert(bytes.end(), {static_cast<uint8_t>(0xF0 | code >> 18), static_cast<uint8_t>(0x80 | (code >> 12 & 0x3F)),
                                           static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F)), static_cast<uint8_t>(0x80 | (code & 0x3F))});
        }
        entry.ByteCount = static_cast<int>(bytes.size());
        bytes.resize(bytes.size() + 8, 0);
    }

    static uint32_t Hash(const char16_t* units, int count) noexcept
    {
        uint32_t hash = 2166136261u;
        for (int i = 0; i < count; ++i)
            hash = (hash ^ units[i]) * 16777619u;
        return hash ^ (hash >> 15);
    }

    std::vector<Entry> Names;
    std::array<int16_t, SlotCount> Slots = MakeFreeSlots();
    /** The entry of the name made last; -1 when it has none. */
    int16_t Last = -1;

    static constexpr std::array<int16_t, SlotCount> MakeFreeSlots()
    {
        std::array<int16_t, SlotCount> slots{};
        slots.fill(-1);
        return slots;
    }
};

//==============================================================================
// Reader


inline bool IsWhitespace(char16_t c) noexcept
{
    return c <= 32;
}

MStringT<60> CharText(char16_t c)
{
    return c == 0 ? MStringT<60>() : MStringT<60>(&c, 1);
}

/** A run of characters in the current line or in one of the reader's gathering buffers. */
struct Span
{
    // Never null, so that an empty span copies like any other.
    const char16_t* Units = u"";
    int Count = 0;
    /** Set when the span is known to hold no "&" (it stands in a line that holds none). */
    bool AmpersandFree = false;

    /** Whether the span holds an "&", which begins every entity reference. */
    bool HoldsAmpersand() const noexcept { return !AmpersandFree && FindUnit(Units, Units + Count, u'&') != Units + Count; }
    MStringT<60> ToString() const { return MStringT<60>(Units, Count); }
};

/**
 * Reads one document into an element: the markup parser's loop over its own character reading.
 * Every step mirrors its counterpart in MWordParser or MMLParser::Process; the names in the
 * comments point to them.
 */
class TextReader
{
public:
    TextReader(MXmlItem& root, MStream& stream, MXmlMarkup markup)
        : Handler(root), Lines(stream, markup), Strict(markup == MXmlMarkup::WellFormed)
    {
    }

    /** Whether the loaded element's end tag (or its "/>") was read. */
    bool HasClosedRoot() const noexcept { return Handler.HasClosedRoot(); }

    /**
     * Reads what follows the document to the end of the input, failing at a zero byte there as
     * anywhere, and at bytes that are no UTF-8 as in the document.
     */
    void ReadRest()
    {
        if (Strict)
            ReadAfterRoot();
        Lines.ReadToEnd(Lines.InBytes ? static_cast<size_t>(std::max(Position, 0)) : 0);
    }

    /** MMLParser::Process: true when the root element closed, else whether any "<" construct was read. */
    bool Process()
    {
        int constructs = 0;
        for (;;)
        {
            if (ReadText() || End)
                return constructs != 0;

            // Most tags stand whole in their line, as the writer writes them.
            if (Lines.InBytes)
            {
                if (const Outcome outcome = ReadTagInLine(); outcome != Outcome::NotRead)
                {
                    if (outcome == Outcome::RootClosed)
                        return true;
                    ++constructs;
                    continue;
                }
                ToUnits();
            }
            if (Strict)
                ExpectMarkupAfterLess();
            const char16_t special = ReadSpecialCharacter();
            if (special == '/')
            {
                if (Strict)
                    ExpectMarkupAfterLess();
                // Made before the ">" is looked for, which may stand on a later line.
                Span word;
                const Name* closing = ReadName(word, SpareElementName);
                const MStringT<60>& name = closing ? closing->GetText() : MakeName(word, SpareElementName).GetText();
                if (Strict)
                    ExpectEndTagName(closing ? *closing : MakeName(word, SpareElementName));
                if (ReadSpecialCharacter() != '>')
                    throw MException::InvalidContents(
                        MStringT<60>::Format("Invalid closing element syntax. '{0}'").arg(name));
                if (Handler.ProcessTag(name, NoAttributes, true))
                    return true;
            }
            else if (special == '!')
            {
                if (ReadDeclarationOrComment())
                    return true;
            }
            else if (special == 0)
            {
                const bool passedOver = Peek() == u'?' && !End && PassOverInstruction(Lines.LineNumber == 1 && Position == 1);
                if (!passedOver && ReadStartTag())
                    return true;
            }
            else if (Lines.Prolog)
                ThrowBeforeFirstElement(Position - 1);
            else if (Strict)
                ThrowNotWellFormed("A \"<\" begins no markup", Position - 2);
            // Any other special character is consumed and ignored.
            ++constructs;
        }
    }

private:
    //==============================================================================
    // Well-formedness (MXmlMarkup::WellFormed)

    /**
     * The failure of a document that is no well-formed XML: `reason` and the place of the current
     * line's character `unit` ("A comment holds \"--\" at byte 40 (line 3).").
     */
    [[noreturn]] void ThrowNotWellFormed(const char* reason, int unit) { ThrowNotWellFormed(reason, Lines.OffsetOf(std::max(unit, 0)), Lines.LineNumber); }

    /** ThrowNotWellFormed at the byte `offset` of the document, in its line `line`: a place that an earlier line holds. */
    [[noreturn]] void ThrowNotWellFormed(const char* reason, long long offset, long long line)
    {
        End = true;
        throw MException::InvalidContents(
            MStringT<60>::Format("{0} at byte {1} (line {2}).").arg(MStringT<60>(reason)).arg(offset).arg(line));
    }

    /** ThrowNotWellFormed with a reason that names a part of the document. */
    [[noreturn]] void ThrowNotWellFormed(const MStringT<60>& reason)
    {
        End = true;
        throw MException::InvalidContents(reason);
    }

    /** After "<" or "</" (consumed, the line decoded): markup begins right there, not after a blank or a line end. */
    void ExpectMarkupAfterLess()
    {
        if (Position >= Lines.Length || IsWhitespace(Lines.Units[Position]))
            ThrowNotWellFormed("A \"<\" begins no markup", Position - 1);
    }

    /** The name of an end tag: an XML name, exactly that of the element it closes. */
    void ExpectEndTagName(const Name& closing)
    {
        if (!closing.IsXmlName)
            ThrowNotWellFormed(MStringT<60>::Format("The end tag name '{0}' is no XML name.").arg(closing.GetText()));
        if (!ClosesCurrent(closing.GetText()))
            ThrowNotWellFormed(MStringT<60>::Format("The end tag '</{0}>' does not close the element '{1}'.")
                                   .arg(closing.GetText())
                                   .arg(Handler.GetCurrent() ? Handler.GetCurrent()->GetName() : MStringT<60>()));
    }

    /** Whether `name` is exactly the name of the element an end tag closes (none is open: the handler refuses it). */
    bool ClosesCurrent(const MStringT<60>& name) const noexcept
    {
        const MXmlItem* const current = Handler.GetCurrent();
        if (!current)
            return true;
        const MStringT<60>& own = current->GetName();
        // The usual end tag's name is the element's own shared name.
        return &own == &name || SameCharacters(own, name);
    }

    /**
     * The first of `count` attributes whose name an earlier one has exactly; null when no name
     * repeats. Beyond a few, the names are found by a hash of their exact characters in a table of
     * twice their count, so that a tag costs what its names do however many it holds. (The hash
     * the names carry folds case and diacritics: names that differ only so would all meet in one
     * slot.)
     */
    template <class Attribute>
    const MAttribute* FindRepeated(const Attribute* attributes, int count)
    {
        // A tag of a few names, as most are: they are compared with each other, by the hash they
        // carry first.
        if (count <= 64)
        {
            // A bit for each of the hashes seen so far: only a name whose bit is set already is
            // compared with the names before it.
            uint64_t seen = 0;
            for (int i = 0; i < count; ++i)
            {
                const MStringAndHashT<24>& name = attributes[i]->GetName();
                const uint64_t bit = uint64_t(1) << (name.Hash & 63);
                if (seen & bit)
                    for (int j = 0; j < i; ++j)
                        if (attributes[j]->GetName().Hash == name.Hash && SameCharacters(attributes[j]->GetName().GetString(), name.GetString()))
                            return &*attributes[i];
                seen |= bit;
            }
            return nullptr;
        }
        size_t size = 128;
        while (size < 2 * static_cast<size_t>(count))
            size *= 2;
        RepeatSlots.assign(size, -1);
        const auto exactHash = [](const MStringT<24>& name) {
            uint32_t hash = 2166136261u;
            for (int k = 0; k < name.GetLength(); ++k)
                hash = (hash ^ name.GetAt(k).Code) * 16777619u;
            return hash ^ (hash >> 15);
        };
        const MAttribute* repeated = nullptr;
        for (int i = 0; i < count && !repeated; ++i)
        {
            const MStringT<24>& name = attributes[i]->GetName().GetString();
            for (size_t slot = exactHash(name) & (size - 1);; slot = (slot + 1) & (size - 1))
            {
                const int32_t earlier = RepeatSlots[slot];
                if (earlier < 0)
                {
                    RepeatSlots[slot] = i;
                    break;
                }
                if (SameCharacters(attributes[earlier]->GetName().GetString(), name))
                {
                    repeated = &*attributes[i];
                    break;
                }
            }
        }
        // The room of a tag of many attributes goes back rather than staying for the rest of the document.
        if (size > LongText)
            std::vector<int32_t>().swap(RepeatSlots);
        return repeated;
    }

    /**
     * A comment's text after its "<!--" (consumed), or an instruction's (`comment` clear) after its
     * target: up to the first "-->" or "?>", consumed, whatever stands before it. A "--" anywhere
     * else in a comment is no XML, nor a comment or an instruction that the document ends in.
     */
    void SkipToClose(bool comment)
    {
        const char16_t mark = comment ? u'-' : u'?';
        for (;;)
        {
            Peek();
            if (End)
                ThrowNoDelimiter();
            const char16_t* const units = Lines.Units;
            const char16_t* const end = units + Lines.Length;
            for (const char16_t* at = FindUnit(units + Position, end, mark); at != end; at = FindUnit(at + 1, end, mark))
            {
                if (comment && !(at + 1 < end && at[1] == u'-'))
                    continue;
                const char16_t* const close = comment ? at + 2 : at + 1;
                if (close < end && *close == u'>')
                {
                    Position = static_cast<int>(close - units) + 1;
                    return;
                }
                if (comment)
                    ThrowNotWellFormed("A comment holds \"--\"", static_cast<int>(at - units));
            }
            Position = Lines.Length + 1;
        }
    }

    /**
     * A processing instruction at its "<?" (Position at the "?"), but for the XML declaration:
     * passed over up to its first "?>", whatever stands before it (quotes do not protect it), and
     * true returned; its content is text. The declaration, whose pseudo-attributes ReadStartTag
     * reads as a start tag's attributes, is left where it stands: false. Well-formed, the target
     * is an XML name followed by a blank or the "?>", and "xml" in any case is only the
     * declaration's, at the very start of the document (`atStart`) and spelled so. Leniently, the
     * declaration is "xml" in any case that no word character goes on.
     */
    bool PassOverInstruction(bool atStart)
    {
        const char16_t* const units = Lines.Units;
        const int start = Position + 1;
        if (!Strict)
        {
            int matched = 0;
            while (matched < 3 && (units[start + matched] | 0x20) == u"xml"[matched])
                ++matched;
            if (matched == 3 && !IsWordCharacter(units[start + 3]))
                return false;
            Position = start;
            ReadToSequence(u"?>", false);
            return true;
        }
        int end = start;
        while (end < Lines.Length && !IsWhitespace(units[end]) && !(units[end] == u'?' && units[end + 1] == u'>'))
            ++end;
        const MStringT<60> target(units + start, end - start);
        if (!MXmlNameRules::IsName(units + start, end - start, [](char16_t unit) { return static_cast<uint32_t>(unit); }))
            ThrowNotWellFormed(MStringT<60>::Format("The processing instruction target '{0}' is no XML name.").arg(target));
        if (IsDeclarationTarget(target))
        {
            if (!atStart || !SameSpelling(target, "xml"))
                ThrowNotWellFormed(MStringT<60>::Format("The processing instruction '{0}' is no XML declaration at the start of the document.").arg(target));
            // It holds a version at least.
            if (units[end] == u'?')
                ThrowNotWellFormed(MStringT<60>("The XML declaration is not spelled as XML spells it."));
            return false;
        }
        Position = end;
        SkipToClose(false);
        return true;
    }

    /**
     * A document type declaration after its "<!DOCTYPE" (consumed), up to its ">" (consumed), as
     * XML spells it: a blank, the root's name, a system or public identifier where it stands, and
     * an internal subset where it stands (ReadInternalSubset).
     */
    void ReadDocumentType()
    {
        const long long offset = Lines.OffsetOf(Position), line = Lines.LineNumber;
        char16_t ended = 0;
        const std::u16string text = TakeDeclaration(u"[>", ended);
        size_t at = 0;
        bool fine = SkipDeclarationBlanks(text, at) && TakeDeclarationName(text, at);
        if (fine && SkipDeclarationBlanks(text, at) && at < text.size())
            fine = TakeExternalIdentifier(text, at, false);
        SkipDeclarationBlanks(text, at);
        if (!fine || at != text.size())
            ThrowNotWellFormed("The document type declaration is not spelled as XML spells it", offset, line);
        if (ended == u'[')
        {
            ReadInternalSubset();
            if (!SkipWhitespace())
                ThrowNoDelimiter();
            if (Lines.Units[Position] != u'>')
                ThrowNotWellFormed("The document type declaration holds something after its internal subset", Position);
            ++Position;
        }
    }

    /**
     * Whether the name `name` (a span of the current line) follows the "<" that begins the
     * document (after a byte-order mark), where alone the XML declaration stands.
     */
    bool BeginsDocument(const Span& name) const noexcept
    {
        const auto less = static_cast<int>(name.Units - Lines.Units) - 1;
        return Lines.LineNumber == 1 && less >= 0 && Lines.Units[less] == u'<' && Lines.OffsetOf(less) == Lines.StartOffset;
    }

    /**
     * The internal subset of the document type declaration after its "[" (consumed), up to its
     * "]" (consumed), as XML reads it: blanks, comments, processing instructions and the
     * declarations of elements and notations, which change nothing a record holds. A declaration
     * of an entity or of attributes (which would give the tree text, attributes or values the
     * document does not spell) and a parameter entity's reference (which would bring such
     * declarations) are refused: no record holds them.
     */
    void ReadInternalSubset()
    {
        for (;;)
        {
            if (!SkipWhitespace())
                ThrowNoDelimiter();
            const long long offset = Lines.OffsetOf(Position), line = Lines.LineNumber;
            if (Lines.Units[Position] == u']')
            {
                ++Position;
                return;
            }
            if (HoldsAt("<!--"))
            {
                Position += 4;
                SkipToClose(true);
                continue;
            }
            if (HoldsAt("<?"))
            {
                ++Position;
                PassOverInstruction(false);
                continue;
            }
            if (HoldsAt("<!ENTITY") || HoldsAt("<!ATTLIST") || Lines.Units[Position] == u'%')
                ThrowNotWellFormed("The internal subset declares entities or attributes, which change what the document reads as", offset, line);
            const bool element = HoldsAt("<!ELEMENT");
            if (!element && !HoldsAt("<!NOTATION"))
                ThrowNotWellFormed("The internal subset holds what is no declaration of XML", offset, line);
            Position += element ? 9 : 10;
            char16_t ended = 0;
            const std::u16string text = TakeDeclaration(u">", ended);
            size_t at = 0;
            bool fine = SkipDeclarationBlanks(text, at) && TakeDeclarationName(text, at) && SkipDeclarationBlanks(text, at);
            if (fine && element)
                fine = TakeContentModel(text, at);
            else if (fine)
                fine = TakeExternalIdentifier(text, at, true);
            SkipDeclarationBlanks(text, at);
            if (!fine || at != text.size())
                ThrowNotWellFormed("The internal subset holds a declaration that is not spelled as XML spells it", offset, line);
        }
    }

    /**
     * A declaration's text from Position up to the first of the `ends` ("[", ">") outside a quoted
     * literal, that end consumed and given in `ended`; a line end in it reads as a line feed. The
     * document's end fails the load.
     */
    std::u16string TakeDeclaration(std::u16string_view ends, char16_t& ended)
    {
        std::u16string text;
        char16_t quote = 0;
        for (;;)
        {
            const char16_t c = Peek();
            if (End)
                ThrowNoDelimiter();
            const bool lineEnd = Position == Lines.Length;
            ++Position;
            if (lineEnd)
                text.push_back(u'\n');
            else if (quote == 0 && ends.find(c) != std::u16string_view::npos)
            {
                ended = c;
                return text;
            }
            else
            {
                if (quote == 0 && (c == u'"' || c == u'\''))
                    quote = c;
                else if (c == quote)
                    quote = 0;
                text.push_back(c);
            }
        }
    }

    /** The blanks of a declaration's `text` from `at` passed over; whether there were any. */
    static bool SkipDeclarationBlanks(std::u16string_view text, size_t& at) noexcept
    {
        const size_t from = at;
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t' || text[at] == u'\n' || text[at] == u'\r'))
            ++at;
        return at > from;
    }

    /** An XML name in a declaration's `text` at `at`, passed over; whether one stands there. */
    static bool TakeDeclarationName(std::u16string_view text, size_t& at) noexcept
    {
        const size_t from = at;
        while (at < text.size() && text[at] > u' ' && std::u16string_view(u"()|,?*+'\"").find(text[at]) == std::u16string_view::npos)
            ++at;
        return MXmlNameRules::IsName(text.data() + from, static_cast<int>(at - from), [](char16_t unit) { return static_cast<uint32_t>(unit); });
    }

    /**
     * A quoted literal in a declaration's `text` at `at`, passed over; whether one stands there,
     * of a public identifier's characters only (PubidChar) with `publicIdentifier`.
     */
    static bool TakeDeclarationLiteral(std::u16string_view text, size_t& at, bool publicIdentifier) noexcept
    {
        if (at >= text.size() || (text[at] != u'"' && text[at] != u'\''))
            return false;
        const size_t end = text.find(text[at], at + 1);
        if (end == std::u16string_view::npos)
            return false;
        for (size_t k = at + 1; publicIdentifier && k < end; ++k)
        {
            const char16_t c = text[k];
            const bool alphanumeric = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
            if (!alphanumeric && std::u16string_view(u" \r\n-'()+,./:=?;!*#@$_%").find(c) == std::u16string_view::npos)
                return false;
        }
        at = end + 1;
        return true;
    }

    /**
     * An external identifier in a declaration's `text` at `at`: "SYSTEM" and a literal, or
     * "PUBLIC", a public identifier and a literal, which a notation's (`notation`) may leave out.
     */
    static bool TakeExternalIdentifier(std::u16string_view text, size_t& at, bool notation) noexcept
    {
        const std::u16string_view keyword = text.substr(at, 6);
        if (keyword != u"SYSTEM" && keyword != u"PUBLIC")
            return false;
        at += 6;
        if (!SkipDeclarationBlanks(text, at))
            return false;
        if (keyword == u"SYSTEM")
            return TakeDeclarationLiteral(text, at, false);
        if (!TakeDeclarationLiteral(text, at, true))
            return false;
        const size_t afterPublic = at;
        if (SkipDeclarationBlanks(text, at) && TakeDeclarationLiteral(text, at, false))
            return true;
        at = afterPublic;
        return notation;
    }

    /**
     * An element declaration's content in its `text` at `at`: "EMPTY", "ANY", mixed content
     * ("(#PCDATA|a|b)*") or a content model of names in choices and sequences.
     */
    static bool TakeContentModel(std::u16string_view text, size_t& at) noexcept
    {
        for (const std::u16string_view word : {std::u16string_view(u"EMPTY"), std::u16string_view(u"ANY")})
            if (text.substr(at, word.size()) == word)
            {
                at += word.size();
                return true;
            }
        if (at >= text.size() || text[at] != u'(')
            return false;
        size_t inside = at + 1;
        SkipDeclarationBlanks(text, inside);
        if (text.substr(inside, 7) != u"#PCDATA")
            return TakeContentParticle(text, at, 0);
        at = inside + 7;
        bool names = false;
        for (;;)
        {
            SkipDeclarationBlanks(text, at);
            if (at >= text.size() || text[at] != u'|')
                break;
            ++at;
            SkipDeclarationBlanks(text, at);
            if (!TakeDeclarationName(text, at))
                return false;
            names = true;
        }
        if (at >= text.size() || text[at] != u')')
            return false;
        ++at;
        if (at < text.size() && text[at] == u'*')
            ++at;
        else if (names)
            return false;
        return true;
    }

    /**
     * A content particle in an element declaration's `text` at `at`: a name, or a choice or a
     * sequence of particles in parentheses (nested `depth` deep, which is bounded), each with a
     * "?", "*" or "+" where it stands.
     */
    static bool TakeContentParticle(std::u16string_view text, size_t& at, int depth) noexcept
    {
        if (at < text.size() && text[at] == u'(')
        {
            if (depth == 64)
                return false;
            ++at;
            char16_t separator = 0;
            for (;;)
            {
                SkipDeclarationBlanks(text, at);
                if (!TakeContentParticle(text, at, depth + 1))
                    return false;
                SkipDeclarationBlanks(text, at);
                if (at < text.size() && text[at] == u')')
                    break;
                if (at >= text.size() || (text[at] != u'|' && text[at] != u',') || (separator != 0 && text[at] != separator))
                    return false;
                separator = text[at++];
            }
            ++at;
        }
        else if (!TakeDeclarationName(text, at))
            return false;
        if (at < text.size() && (text[at] == u'?' || text[at] == u'*' || text[at] == u'+'))
            ++at;
        return true;
    }

    /** Whether an instruction's `target` is "xml" in any case: the XML declaration's, and reserved for it. */
    static bool IsDeclarationTarget(const MStringT<60>& target) noexcept
    {
        if (target.GetLength() != 3)
            return false;
        for (int i = 0; i < 3; ++i)
            if ((target.GetAt(i).Code | 0x20) != static_cast<uint16_t>("xml"[i]))
                return false;
        return true;
    }

    /**
     * The XML declaration's parts, read as the attributes of its tag: "version" ("1." and digits),
     * then "encoding" (a letter, then letters, digits, ".", "_" and "-") and "standalone" ("yes" or
     * "no") where they stand, nothing else.
     */
    void ExpectDeclarationParts() const
    {
        const auto is = [](const MAttribute& attribute, const char* name) { return SameSpelling(attribute.GetName().GetString(), name); };
        size_t next = 0;
        const auto value = [this, &next]() { return Attributes[next++]->Value.GetString(); };
        bool fine = next < Attributes.size() && is(*Attributes[next], "version");
        if (fine)
        {
            const MStringT<60> version = value();
            fine = version.GetLength() >= 2 && version.GetAt(0).Code == '1' && version.GetAt(1).Code == '.';
            for (int i = 2; fine && i < version.GetLength(); ++i)
                fine = version.GetAt(i).Code >= '0' && version.GetAt(i).Code <= '9';
        }
        if (fine && next < Attributes.size() && is(*Attributes[next], "encoding"))
        {
            const MStringT<60> encoding = value();
            const auto letter = [](uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
            fine = !encoding.IsEmpty() && letter(encoding.GetAt(0).Code);
            for (int i = 1; fine && i < encoding.GetLength(); ++i)
            {
                const uint32_t c = encoding.GetAt(i).Code;
                fine = letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
            }
        }
        if (fine && next < Attributes.size() && is(*Attributes[next], "standalone"))
        {
            const MStringT<60> standalone = value();
            fine = SameSpelling(standalone, "yes") || SameSpelling(standalone, "no");
        }
        if (!fine || next != Attributes.size())
            throw MException::InvalidContents("The XML declaration is not spelled as XML spells it.");
    }

    /** Whether `text` is spelled exactly as `ascii` is (case too). */
    template <int N>
    static bool SameSpelling(const MStringT<N>& text, const char* ascii) noexcept
    {
        const int length = static_cast<int>(std::strlen(ascii));
        if (text.GetLength() != length)
            return false;
        for (int i = 0; i < length; ++i)
            if (text.GetAt(i).Code != static_cast<uint16_t>(static_cast<unsigned char>(ascii[i])))
                return false;
        return true;
    }

    /** Whether the current line's characters before `end` hold no control character but the blanks of XML. */
    bool HoldsXmlBlanksOnlyBefore(int end) const noexcept
    {
        for (int i = 0; i < std::min(end, Lines.Length); ++i)
            if (Lines.Units[i] < 0x20 && Lines.Units[i] != u'\t' && Lines.Units[i] != u'\n' && Lines.Units[i] != u'\r')
                return false;
        return true;
    }

    /** Whether the current line holds `text` (ASCII) at Position. */
    bool HoldsAt(std::string_view text) const noexcept
    {
        if (Position < 0 || Lines.Length - Position < static_cast<int>(text.size()))
            return false;
        for (size_t i = 0; i < text.size(); ++i)
            if (Lines.Units[Position + static_cast<int>(i)] != static_cast<char16_t>(text[i]))
                return false;
        return true;
    }

    /** What follows the root element's end: blanks, comments and processing instructions only. */
    void ReadAfterRoot()
    {
        if (Lines.InBytes)
            ToUnits();
        for (;;)
        {
            if (!SkipWhitespace())
                return;
            if (Lines.Units[Position] != u'<')
                ThrowNotWellFormed("Text follows the root element", Position);
            ++Position;
            if (HoldsAt("!--"))
            {
                Position += 3;
                SkipToClose(true);
            }
            else if (HoldsAt("?"))
                PassOverInstruction(false);
            else
                ThrowNotWellFormed("Markup other than a comment or a processing instruction follows the root element", Position - 1);
        }
    }

    /**
     * The text with its references replaced: as MEscapeConvertor does (Unescape), or in a
     * well-formed document by DecodeXmlReferences, whose refusal fails the load.
     */
    template <int N = 60, class Unit>
    MStringT<N> Decode(const Unit* units, int count)
    {
        if (!Strict)
        {
            if constexpr (sizeof(Unit) == 1)
                return Unescape<N>(reinterpret_cast<const uint8_t*>(units), count);
            else
                return Unescape<N>(Span{units, count});
        }
        MStringT<N> result;
        if (!DecodeStrictly(units, count, result))
        {
            const int shown = std::min(count, 64);
            MStringT<60> quoted;
            if constexpr (sizeof(Unit) == 1)
                quoted = MStringT<60>(reinterpret_cast<const char*>(units), shown);
            else
                quoted = MStringT<60>(units, shown);
            ThrowNotWellFormed(MStringT<60>::Format("The text or value '{0}' holds a \"<\" or an \"&\" that begins no reference of XML.").arg(quoted));
        }
        return result;
    }

    /** DecodeXmlReferences into `result`; false when it refuses the text. */
    template <int N, class Unit>
    static bool DecodeStrictly(const Unit* units, int count, MStringT<N>& result)
    {
        int fault = 0;
        if (count <= static_cast<int>(LongText))
        {
            result.PrepareToModifyAndResize(count);
            const int length = DecodeXmlReferences(units, count, reinterpret_cast<char16_t*>(result.GetModifiableCharacters()), fault);
            if (length < 0)
                return false;
            result.SetLength(length);
            return true;
        }
        std::u16string converted(static_cast<size_t>(count), u'\0');
        const int length = DecodeXmlReferences(units, count, converted.data(), fault);
        if (length < 0)
            return false;
        result = MStringT<N>(converted.data(), length);
        return true;
    }

    //==============================================================================
    // Characters (MWordParser)

    /** Peek: the current character (0 at a line end); fetches lines as needed; 0 with End set at the end. */
    char16_t Peek()
    {
        if (Position <= Lines.Length)
            return Lines.Units[Position];
        return PeekNextLine();
    }

    /** Peek past the current line, kept apart so that Peek itself is small enough to go inline everywhere. */
    [[gnu::noinline]] char16_t PeekNextLine()
    {
        while (Position > Lines.Length)
        {
            // All of a line left before the first element stands before it.
            if (Lines.Prolog && Lines.StrayUnit >= 0)
                ThrowBeforeFirstElement(Lines.StrayUnit);
            Lines.ThrowIfCut();
            if (End || !Lines.Next(false))
            {
                End = true;
                return 0;
            }
            Position = 0;
        }
        return Lines.Units[Position];
    }

    /** Read: separators skipped; a special character alone; else the run of word characters. */
    Span ReadWord()
    {
        for (;;)
        {
            const char16_t c = Peek();
            if (End)
                return {};
            // The line's terminating zero is a separator like any other.
            if (ClassOf(c) == CharacterClass::Separator)
            {
                ++Position;
                continue;
            }
            if (ClassOf(c) == CharacterClass::Special)
                return {Lines.Units + Position++, 1};
            break;
        }
        const char16_t* units = Lines.Units;
        const int start = Position;
        int p = Position;
        while (ClassOf(units[p]) == CharacterClass::Word)
            ++p;
        Position = ClassOf(units[p]) == CharacterClass::Separator ? p + 1 : p;
        return {units + start, p - start};
    }

    /**
     * ReadWord and the name of the word (MakeName) at once: in an element's name or an
     * attribute's, where a word character stands, a name the document repeats is recognised in
     * place (NameTable::Guess). Null for an empty word.
     */
    const Name* ReadName(Span& word, Name& spare)
    {
        if (Position < Lines.Length && IsWordCharacter(Lines.Units[Position]))
        {
            const char16_t* units = Lines.Units + Position;
            int count = 0;
            if (const Name* guessed = Names.Guess(units, Lines.Length - Position, count))
            {
                word = {units, count};
                Position += ClassOf(units[count]) == CharacterClass::Separator ? count + 1 : count;
                return guessed;
            }
        }
        word = ReadWord();
        return word.Count == 0 ? nullptr : &MakeName(word, spare);
    }

    /** ReadSpecChar: separators skipped; a special character consumed and returned, else 0. */
    char16_t ReadSpecialCharacter()
    {
        for (;;)
        {
            const char16_t c = Peek();
            if (End)
                return 0;
            if (ClassOf(c) == CharacterClass::Separator)
            {
                ++Position;
                continue;
            }
            if (ClassOf(c) == CharacterClass::Special)
            {
                ++Position;
                return c;
            }
            return 0;
        }
    }

    /** PeekAfterSeparators. */
    char16_t PeekAfterSeparators()
    {
        for (;;)
        {
            const char16_t c = Peek();
            if (End)
                return 0;
            if (ClassOf(c) != CharacterClass::Separator)
                return c;
            ++Position;
        }
    }

    /**
     * SkipWhitespace between markup: lines are made the current one as bytes where they may be
     * (LineSource::Next), and whitespace is passed over in either form.
     */
    bool SkipWhitespaceBetween()
    {
        for (;;)
        {
            if (Lines.InBytes)
            {
                // The line's terminating zero is no blank here: it ends the line.
                const uint8_t* p = Lines.LineBytes + Position;
                while (static_cast<uint8_t>(*p - 1) < 32)
                    ++p;
                Position = static_cast<int>(p - Lines.LineBytes);
                if (*p != 0)
                    return true;
            }
            else
            {
                const char16_t* units = Lines.Units;
                int p = Position;
                while (p < Lines.Length && IsWhitespace(units[p]))
                    ++p;
                Position = p;
                if (p < Lines.Length)
                    return true;
                // All of a line left before the first element stands before it.
                if (Lines.Prolog && Lines.StrayUnit >= 0)
                    ThrowBeforeFirstElement(Lines.StrayUnit);
                Lines.ThrowIfCut();
            }
            if (End || !Lines.Next(true))
            {
                End = true;
                return false;
            }
            Position = 0;
        }
    }

    /** SkipWhitespace: whitespace skipped across lines; false at the end of the input. */
    bool SkipWhitespace()
    {
        for (;;)
        {
            const char16_t c = Peek();
            if (End)
                return false;
            if (!IsWhitespace(c))
                return true;
            const char16_t* units = Lines.Units;
            int p = Position + 1;
            while (p <= Lines.Length && IsWhitespace(units[p]))
                ++p;
            Position = p;
        }
    }

    /**
     * ReadCollapsed into Collapsed: the text up to `delimiter` (consumed), each run of whitespace
     * (line ends included) one blank. Returns whether the delimiter was found; `words` tells
     * whether anything but blanks was gathered.
     */
    bool ReadCollapsed(char16_t delimiter, bool& words)
    {
        Reset(Collapsed);
        words = false;
        return GatherCollapsed(delimiter, words);
    }

    /** ReadCollapsed after Collapsed got its beginning (which does not end in a collapsed blank). */
    bool GatherCollapsed(char16_t delimiter, bool& words)
    {
        bool blankAdded = false;
        for (;;)
        {
            const char16_t c = Peek();
            if (End)
                return false;
            if (IsWhitespace(c) && c != delimiter)
            {
                SkipWhitespace();
                Collapsed.push_back(u' ');
                blankAdded = true;
                if (End)
                    return false;
                continue;
            }
            if (c == delimiter)
            {
                ++Position;
                return true;
            }
            if (!Collapsed.empty() && !blankAdded)
                Collapsed.push_back(u' ');
            const int start = Position;
            Position = CollapsedRunEnd(Lines.Units, start, delimiter);
            Gather(Collapsed, Lines.Units + start, static_cast<size_t>(Position - start));
            words = true;
            blankAdded = false;
        }
    }

    /**
     * The end of the run from `p` that collapsing leaves as it is: words with a single blank
     * between them (and before the delimiter), up to other whitespace or the delimiter. The
     * line's terminating zero is whitespace, so the run ends in the line.
     */
    template <class Unit>
    static int CollapsedRunEnd(const Unit* units, int p, Unit delimiter) noexcept
    {
        for (;;)
        {
            while (!IsWhitespace(units[p]) && units[p] != delimiter)
                ++p;
            if (units[p] != u' ' || delimiter == u' ' || IsWhitespace(units[p + 1]))
                return p;
            ++p;
        }
    }

    /** Empties a gathering buffer; a long text's room is given back rather than kept for the rest of the document. */
    static void Reset(std::u16string& buffer)
    {
        if (buffer.capacity() > LongText)
            std::u16string().swap(buffer);
        else
            buffer.clear();
    }

    /**
     * Appends to a gathering buffer. A long piece gets room for itself and one more unit (the
     * blank that may follow) rather than twice the buffer: a long text is mostly one such piece,
     * and doubling would hold up to twice its size, with the old copy beside the new one while it
     * grows. Later growth is still by half the room at least, so gathering stays linear.
     */
    static void Gather(std::u16string& buffer, const char16_t* units, size_t count)
    {
        if (count > LongText && buffer.capacity() < buffer.size() + count + 1)
            buffer.reserve(std::max(buffer.size() + count + 1, buffer.capacity() + buffer.capacity() / 2));
        buffer.append(units, count);
    }

    /** Unescape of ASCII bytes. */
    template <int N = 60>
    MStringT<N> Unescape(const uint8_t* bytes, int count)
    {
        MStringT<N> result;
        result.PrepareToModifyAndResize(count);
        result.SetLength(Decoder.ConvertEscapeSequencies(reinterpret_cast<const char*>(bytes), count,
                                                         reinterpret_cast<char16_t*>(result.GetModifiableCharacters())));
        return result;
    }

    /**
     * The text with its entity references replaced (MEscapeConvertor::ConvertEscapeSequencies),
     * made in its string; a long text through a buffer, so that the string gets no more room
     * than its characters need. An attribute's value is made as the variant keeps it (N = 24),
     * so that it is not copied once more on its way.
     */
    template <int N = 60>
    MStringT<N> Unescape(const Span& text)
    {
        if (text.Count <= static_cast<int>(LongText))
        {
            MStringT<N> result;
            result.PrepareToModifyAndResize(text.Count);
            result.SetLength(Decoder.ConvertEscapeSequencies(text.Units, text.Count, reinterpret_cast<char16_t*>(result.GetModifiableCharacters())));
            return result;
        }
        std::u16string converted(static_cast<size_t>(text.Count), u'\0');
        converted.resize(static_cast<size_t>(Decoder.ConvertEscapeSequencies(text.Units, text.Count, converted.data())));
        return MStringT<N>(converted.data(), static_cast<int>(converted.size()));
    }

    [[noreturn]] void ThrowNoDelimiter()
    {
        End = true;
        throw MException::InvalidContents("No ending delimiter found.");
    }

    /** ReadToCharacter(delimiter, true). */
    MStringT<60> ReadCollapsedToDelimiter(char16_t delimiter)
    {
        bool words;
        if (!ReadCollapsed(delimiter, words))
            ThrowNoDelimiter();
        return MStringT<60>(Collapsed.data(), static_cast<int>(Collapsed.size()));
    }

    /** The first `delimiter` (ASCII) in the current line from `from` on; the line's end when there is none. */
    const char16_t* FindInLine(const char16_t* from, char delimiter) const noexcept
    {
        const char16_t* lineEnd = Lines.Units + Lines.Length;
        if (!Lines.Ascii)
            return FindUnit(from, lineEnd, static_cast<char16_t>(delimiter));
        const size_t at = static_cast<size_t>(from - Lines.Units);
        const void* found = std::memchr(Lines.Ascii + at, delimiter, static_cast<size_t>(lineEnd - from));
        return found ? Lines.Units + (static_cast<const uint8_t*>(found) - Lines.Ascii) : lineEnd;
    }

    /**
     * ReadToCharacter(delimiter, false): an attribute's value up to the delimiter (an ASCII one,
     * consumed), each line end, tab and carriage return in it a blank, as XML normalises a value.
     */
    Span ReadRaw(char delimiter)
    {
        Reset(Raw);
        for (;;)
        {
            Peek();
            if (End)
                ThrowNoDelimiter();
            const char16_t* units = Lines.Units;
            const char16_t* from = units + Position;
            const char16_t* lineEnd = units + Lines.Length;
            const char16_t* found = FindInLine(from, delimiter);
            if (found != lineEnd)
            {
                Position = static_cast<int>(found - units) + 1;
                if (Raw.empty() && !HoldsTabOrReturn(from, found))
                    return {from, static_cast<int>(found - from), Lines.AmpersandFree};
                Gather(Raw, from, static_cast<size_t>(found - from));
                std::replace_if(Raw.begin(), Raw.end(), [](char16_t c) { return c == u'\t' || c == u'\r'; }, u' ');
                return {Raw.data(), static_cast<int>(Raw.size())};
            }
            Gather(Raw, from, static_cast<size_t>(lineEnd - from));
            Raw.push_back(u' ');
            Position = Lines.Length + 1;
        }
    }

    /** Whether a tab or a carriage return stands between `from` and `to` in the current line. */
    static bool HoldsTabOrReturn(const char16_t* from, const char16_t* to) noexcept
    {
        return std::any_of(from, to, [](char16_t c) { return c == u'\t' || c == u'\r'; });
    }

    /**
     * ReadToSequence. With `keep` clear the text is only passed over (a comment) and nothing is
     * gathered. The sequences looked for hold no letters, so the parser's search, which folds
     * A-Z, finds what an exact search finds.
     */
    MStringT<60> ReadToSequence(std::u16string_view sequence, bool keep)
    {
        Peek();
        if (End)
            return MStringT<60>();
        std::u16string result;
        for (;;)
        {
            if (!SkipWhitespace())
                ThrowNoDelimiter();
            const int start = Position;
            while (Position < Lines.Length && !IsWhitespace(Lines.Units[Position]))
                ++Position;
            const std::u16string_view run(Lines.Units + start, static_cast<size_t>(Position - start));
            const size_t found = run.find(sequence);
            if (found != std::u16string_view::npos)
            {
                Position = start + static_cast<int>(found + sequence.size());
                if (!keep)
                    return MStringT<60>();
                // A text in one run is made from the line itself.
                if (result.empty())
                    return MStringT<60>(run.data(), static_cast<int>(found));
                if (found > 0)
                    result.push_back(u' ');
                result.append(run.substr(0, found));
                return MStringT<60>(result.data(), static_cast<int>(result.size()));
            }
            if (!keep)
                continue;
            if (!result.empty())
                result.push_back(u' ');
            result.append(run);
        }
    }

    /** ReadCollapsedToDelimiter of a text that is not kept: passed over up to the delimiter (consumed). */
    void SkipToDelimiter(char16_t delimiter)
    {
        for (;;)
        {
            Peek();
            if (End)
                ThrowNoDelimiter();
            const char16_t* units = Lines.Units;
            const char16_t* found = FindUnit(units + Position, units + Lines.Length, delimiter);
            if (found != units + Lines.Length)
            {
                Position = static_cast<int>(found - units) + 1;
                return;
            }
            Position = Lines.Length + 1;
        }
    }

    //==============================================================================
    // Markup (MMLParser::Process)

    /** The text before the next "<" handed over (ReadToCharacterNoException, Decode); true when the handler stops. */
    bool ReadText()
    {
        // Between tags there is mostly whitespace alone (indentation and line ends), passed over in
        // place. Whitespace before a text would only become a blank that ProcessText trims.
        if (!SkipWhitespaceBetween())
            return false;
        if (Lines.InBytes)
        {
            const uint8_t* const bytes = Lines.LineBytes;
            const int start = Position;
            if (bytes[start] == '<')
            {
                ++Position;
                return false;
            }
            // A text that stands in its line as collapsing leaves it, as below; a record's that
            // holds "]]>" is refused there.
            const int end = CollapsedRunEnd(bytes, start, static_cast<uint8_t>('<'));
            if (bytes[end] != '<' || (Strict && (Lines.Prolog || HoldsSectionEnd(bytes + start, bytes + end))))
                ToUnits();
            else
            {
                const int count = end - start;
                const bool ascii = IsAscii(bytes + start, count);
                Span text;
                if (!ascii && !UnitsOf(bytes + start, count, text))
                    ToUnits();
                else
                {
                    Position = end + 1;
                    if (std::memchr(bytes + start, '&', static_cast<size_t>(count)))
                        return Handler.ProcessText(ascii ? Decode(bytes + start, count) : Decode(text.Units, text.Count));
                    // As below: without the blank at the end.
                    if (ascii)
                        return Handler.ProcessText(
                            MStringT<60>(reinterpret_cast<const char*>(bytes + start), bytes[end - 1] == ' ' ? count - 1 : count));
                    if (text.Units[text.Count - 1] == u' ')
                        --text.Count;
                    return Handler.ProcessText(text.ToString());
                }
            }
        }
        // Before the first element no text stands, and a U+FEFF there is a second byte-order mark.
        if (Lines.Prolog && ((Lines.StrayUnit >= 0 && Lines.StrayUnit <= Position) || Lines.Units[Position] == 0xFEFF)) [[unlikely]]
            ThrowBeforeFirstElement(Position);
        const char16_t* units = Lines.Units;
        const int start = Position;
        if (units[start] == u'<')
        {
            ++Position;
            return false;
        }
        // Most text stands in its line as collapsing leaves it: it is taken from there, so that a
        // long text is not copied once more on its way. Otherwise that much is its beginning.
        const int end = CollapsedRunEnd(units, start, u'<');
        Span text{units + start, end - start, Lines.AmpersandFree};
        if (units[end] == u'<')
            Position = end + 1;
        else
        {
            Reset(Collapsed);
            Gather(Collapsed, units + start, static_cast<size_t>(end - start));
            Position = end;
            bool words = true;
            GatherCollapsed(u'<', words);
            text = {Collapsed.data(), static_cast<int>(Collapsed.size())};
        }
        if (Strict && HoldsSectionEnd(text.Units, text.Units + text.Count))
            ThrowNotWellFormed(MStringT<60>::Format("The text '{0}' holds \"]]>\", which only ends a CDATA section.")
                                   .arg(MStringT<60>(text.Units, std::min(text.Count, 64))));
        // No text stands before the first element: not even a reference to a blank.
        if (Strict && Lines.Prolog)
            ThrowBeforeFirstElement(start);
        if (text.HoldsAmpersand())
            return Handler.ProcessText(Decode(text.Units, text.Count));
        // Collapsed text holds no whitespace but single blanks, and it begins after the whitespace
        // passed over. Handing it over without the blank at its end, which ProcessText would trim,
        // spares it changing a long shared text.
        if (text.Units[text.Count - 1] == u' ')
            --text.Count;
        return Handler.ProcessText(text.ToString());
    }

    /**
     * Whether the text from `from` to `to` holds "]]>": in a well-formed document only a CDATA
     * section ends so, no text holds it. Collapsing takes no "]" or ">" apart, so a text gathered
     * from several lines holds it where the document does.
     */
    template <class Unit>
    static bool HoldsSectionEnd(const Unit* from, const Unit* to) noexcept
    {
        if (to - from < 3)
            return false;
        for (const Unit* at = from + 2; at < to; ++at)
        {
            if constexpr (sizeof(Unit) == 1)
                at = static_cast<const Unit*>(std::memchr(at, '>', static_cast<size_t>(to - at)));
            else
                at = FindUnit(at, to, u'>');
            if (!at || at == to)
                return false;
            if (at[-1] == ']' && at[-2] == ']')
                return true;
        }
        return false;
    }

    /** "<!": a comment, a CDATA section (its trimmed content is text) or a declaration, skipped; true when the handler stops. */
    bool ReadDeclarationOrComment()
    {
        if (Strict)
        {
            if (HoldsAt("--"))
            {
                Position += 2;
                SkipToClose(true);
                return false;
            }
            if (!Lines.Prolog)
            {
                // Inside the root element: a comment or a CDATA section, spelled exactly so.
                if (!HoldsAt("[CDATA["))
                    ThrowNotWellFormed("A \"<!\" begins neither a comment nor a CDATA section", Position - 2);
                Position += 7;
                MStringT<60> content = ReadToSequence(u"]]>", true);
                content.CutOffFromBeginningT(CutOffClassificators::Whitespace());
                content.CutOffFromEndT(CutOffClassificators::Whitespace());
                return !content.IsEmpty() && Handler.ProcessText(content);
            }
            // Before it: one document type declaration.
            if (DocumentTypeRead || !HoldsAt("DOCTYPE"))
                ThrowNotWellFormed("A \"<!\" begins neither a comment nor the one document type declaration", Position - 2);
            Position += 7;
            ReadDocumentType();
            DocumentTypeRead = true;
            return false;
        }
        const char16_t next = PeekAfterSeparators();
        if (next == '-')
            ReadToSequence(u"-->", false);
        else if (next == '[')
        {
            ++Position;
            const MStringT<60> keyword = ReadCollapsedToDelimiter(u'[');
            MStringT<60> content = ReadToSequence(u"]]>", true);
            MStringT<60> trimmedKeyword = keyword;
            trimmedKeyword.CutOffFromBeginningT(CutOffClassificators::Whitespace());
            trimmedKeyword.CutOffFromEndT(CutOffClassificators::Whitespace());
            if (trimmedKeyword == "CDATA")
            {
                content.CutOffFromBeginningT(CutOffClassificators::Whitespace());
                content.CutOffFromEndT(CutOffClassificators::Whitespace());
                return !content.IsEmpty() && Handler.ProcessText(content);
            }
        }
        else
            SkipToDelimiter(u'>');
        return false;
    }

    /** A start tag after "<"; true when it closed the root (an empty root element). */
    bool ReadStartTag()
    {
        Span nameUnits;
        // Attribute values may span lines, so the name is made before the line goes.
        const Name* const madeName = ReadName(nameUnits, SpareElementName);
        if (!madeName)
            throw MException::InvalidContents(MStringT<60>::Format("No element name found. '{0}'").arg(MStringT<60>()));
        if (Lines.Prolog && nameUnits.Units[0] != u'?')
        {
            // A stray byte right before the name stands before it too; so does a U+FEFF that
            // begins it (a second byte-order mark), with which the writer begins no document's
            // first element.
            const auto nameUnit = static_cast<int>(nameUnits.Units - Lines.Units);
            if (Lines.StrayUnit >= 0 && Lines.StrayUnit <= nameUnit)
                ThrowBeforeFirstElement(Lines.StrayUnit);
            if (nameUnits.Units[0] == 0xFEFF)
                ThrowBeforeFirstElement(nameUnit);
            Lines.EndProlog();
        }
        const Name& elementName = *madeName;
        const MStringT<60>& name = elementName.GetText();
        const bool instruction = name.GetAt(0).Code == '?';
        if (Strict && !instruction && !elementName.IsXmlName)
            ThrowNotWellFormed(MStringT<60>::Format("The element name '{0}' is no XML name.").arg(name));
        // The XML declaration, the one instruction left to this (PassOverInstruction), whose parts a
        // well-formed document spells as attributes are spelled; it names an encoding only where
        // it begins the document.
        const bool declaration = instruction;
        const bool atStart = declaration && BeginsDocument(nameUnits);
        bool closes = false;
        // A processing instruction of a well-formed document ends with "?>".
        bool endedAsInstruction = false;
        for (;;)
        {
            const char16_t c = ReadSpecialCharacter();
            if (c == '>')
                break;
            if (c == '/')
            {
                if (Strict && Peek() != u'>')
                    ThrowNotWellFormed("A \"/\" in a start tag is not followed by \">\"", Position);
                const char16_t after = ReadSpecialCharacter();
                if (after != '>')
                    throw MException::InvalidContents(
                        MStringT<60>::Format("Invalid element finishing sequence. '{0}'").arg(FoundText(after)));
                closes = true;
                break;
            }
            if (c != 0)
                throw MException::InvalidContents(
                    MStringT<60>::Format("Special character found where attribute was expected. '{0}'").arg(CharText(c)));
            Span word;
            const Name* const madeAttribute = ReadName(word, SpareAttributeName);
            if (!madeAttribute)
                throw MException::InvalidContents("Invalid character found where attribute was expected. ''");
            const Name& attribute = *madeAttribute;
            if (attribute.IsQuestionMark)
            {
                if (Strict && !instruction)
                    ThrowNotWellFormed(MStringT<60>::Format("The start tag of the element '{0}' ends with \"?>\".").arg(name));
                // No blank or line end stands inside the "?>".
                if (Strict && word.Units[1] != u'>')
                    ThrowNotWellFormed(MStringT<60>("The XML declaration does not end with \"?>\"."));
                const char16_t after = ReadSpecialCharacter();
                if (after != '>')
                    throw MException::InvalidContents(
                        MStringT<60>::Format("Invalid special element sequence. '{0}'").arg(FoundText(after)));
                closes = true;
                endedAsInstruction = true;
                break;
            }
            if (Strict)
            {
                if (!attribute.IsXmlName)
                    ThrowNotWellFormed(MStringT<60>::Format("The attribute name '{0}' of the element '{1}' is no XML name.").arg(attribute.GetText()).arg(name));
                // A name at the start of its line follows a line end.
                if (word.Units != Lines.Units && !IsWhitespace(word.Units[-1]))
                    ThrowNotWellFormed(MStringT<60>::Format("No blank stands before the attribute '{0}' of the element '{1}'.").arg(attribute.GetText()).arg(name));
            }
            // Valid until the next name is made, after the attribute is appended.
            const MXmlName& key = attribute.Shared;
            const char16_t equals = ReadSpecialCharacter();
            if (equals != '=')
                throw MException::InvalidContents(
                    MStringT<60>::Format("Invalid character found where attribute was expected. '{0}'").arg(FoundText(equals)));
            const char16_t quote = ReadSpecialCharacter();
            Span value;
            if (quote == '"')
                value = ReadRaw('"');
            else if (Strict && (quote != 0 || Peek() != u'\'' || End))
                ThrowNotWellFormed(MStringT<60>::Format("The value of the attribute '{0}' of the element '{1}' stands in no quotes.").arg(attribute.GetText()).arg(name));
            else if (quote != 0)
                value = {&quote, 1};
            else if (Peek() == u'\'' && !End)
            {
                // XML quotes a value with either mark; the other one may stand inside it.
                ++Position;
                value = ReadRaw('\'');
            }
            else
                value = ReadWord();
            // Made in its place: the value's string once, handed over rather than shared. Those of
            // a processing instruction, read and dropped, are taken from the pool itself and given
            // back, so that the tree's attributes take the maker's slots in the order the pool
            // holds them.
            std::unique_ptr<MAttribute> made;
            // "<" and "&" are refused where no reference decodes them (Decode).
            const bool references = value.HoldsAmpersand() || (Strict && FindUnit(value.Units, value.Units + value.Count, u'<') != value.Units + value.Count);
            if (instruction)
                made.reset(references ? new MAttribute(key, Unescape<24>(value)) : new MAttribute(key, MStringT<24>(value.Units, value.Count)));
            else
                made.reset(references ? Maker.NewAttribute(key, Decode<24>(value.Units, value.Count))
                                      : Maker.NewAttribute(key, MStringT<24>(value.Units, value.Count)));
            Attributes.push_back(std::move(made));
        }
        if (Strict && instruction && !endedAsInstruction)
            ThrowNotWellFormed(MStringT<60>("The XML declaration does not end with \"?>\"."));
        if (Strict && declaration)
            ExpectDeclarationParts();
        if (Strict && !instruction)
            if (const MAttribute* repeated = FindRepeated(Attributes.data(), static_cast<int>(Attributes.size())))
                ThrowNotWellFormed(MStringT<60>::Format("The attribute '{0}' of the element '{1}' is repeated.")
                                       .arg(MStringT<60>(repeated->GetName().GetString()))
                                       .arg(name));
        if (instruction)
        {
            // What follows the declaration in its line is read in the encoding it names too. Only
            // the XML declaration names an encoding, at the start of the document: elsewhere an
            // instruction of its name is passed over as any other (a record refuses it).
            // A declaration that holds a control character but the blanks of XML (which markup
            // from outside may part its words with) is not spelled as XML spells one: it names none.
            const bool spelled = atStart && SameSpelling(name, "?xml") && HoldsXmlBlanksOnlyBefore(Position);
            for (const auto& attribute : Attributes)
                if (spelled && attribute->GetName().GetString() == "encoding" && Lines.Declare(DeclaredEncodingOf(attribute->Value.GetString()), Position))
                    Position = 0;
            // The last first: their slots go back where the pool had them.
            while (!Attributes.empty())
                Attributes.pop_back();
            return false;
        }
        // The attributes join their element only when the whole tag has been read, as the
        // handler's own start tag does.
        MXmlItem* element = Handler.OpenElement(elementName.Shared, Maker);
        for (auto& attribute : Attributes)
            element->AppendAttribute(attribute.release());
        Attributes.clear();
        return closes && Handler.ProcessTag(name, NoAttributes, true);
    }

    const Name& MakeName(const Span& units, Name& spare) { return Names.Get(units.Units, units.Count, spare); }

    enum class Outcome
    {
        NotRead,
        Read,
        RootClosed,
    };

    /**
     * ReadStartTag, or the end tag of Process, for a tag that stands whole in the current line,
     * held as bytes, after the "<" just read: names the document has made before, blanks and tabs
     * between the parts, values in quotes. Whatever else it meets it leaves to those, before it
     * has changed anything (NotRead): what it reads is read as they read it.
     */
    Outcome ReadTagInLine()
    {
        const uint8_t* const bytes = Lines.LineBytes;
        const uint8_t* const lineEnd = bytes + Lines.LineCount;
        const uint8_t* p = bytes + Position;
        if (*p == '/')
        {
            ++p;
            const Name* const closing = NameInLine(p, lineEnd);
            // What a well-formed document may not hold is refused where the tag is read again.
            if (!closing || (Strict && (!closing->IsXmlName || !ClosesCurrent(closing->GetText()))))
                return Outcome::NotRead;
            p = SkipBlanksInLine(p);
            if (*p != '>')
                return Outcome::NotRead;
            Position = static_cast<int>(p + 1 - bytes);
            return Handler.ProcessTag(closing->GetText(), NoAttributes, true) ? Outcome::RootClosed : Outcome::Read;
        }
        if (*p == '?')
            return Outcome::NotRead;
        const Name* const elementName = NameInLine(p, lineEnd);
        if (!elementName || (Strict && !elementName->IsXmlName))
            return Outcome::NotRead;
        // Made as they are read; given back when the tag is left to ReadStartTag after all.
        constexpr int MostAttributes = 32;
        MAttribute* made[MostAttributes];
        int count = 0;
        const auto leave = [&made, &count] {
            for (int i = 0; i < count; ++i)
                delete made[i];
            return Outcome::NotRead;
        };
        bool closes;
        for (;;)
        {
            // The writer puts one blank before each attribute.
            const uint8_t* const afterPrevious = p;
            if (*p == ' ')
                ++p;
            p = SkipBlanksInLine(p);
            const bool spaced = p != afterPrevious;
            if (*p == '>')
            {
                closes = false;
                ++p;
                break;
            }
            if (*p == '/' && p[1] == '>')
            {
                closes = true;
                p += 2;
                break;
            }
            if (count == MostAttributes)
                return leave();
            const Name* const key = NameInLine(p, lineEnd);
            if (!key || key->IsQuestionMark || (Strict && (!key->IsXmlName || !spaced)))
                return leave();
            if (*p != '=')
                p = SkipBlanksInLine(p);
            if (*p != '=')
                return leave();
            ++p;
            if (*p != '"')
                p = SkipBlanksInLine(p);
            const uint8_t quote = *p;
            if (quote != '"' && quote != '\'')
                return leave();
            const uint8_t* const value = p + 1;
            bool ascii = true, ampersand = false, irregular = false;
            const uint8_t* const end = FindValueEnd(value, lineEnd, quote, ascii, ampersand, irregular);
            // A tab or a carriage return reads as a blank, which ReadRaw makes of it.
            if (end == lineEnd || irregular)
                return leave();
            const int length = static_cast<int>(end - value);
            if (ascii)
            {
                if (!ampersand)
                    made[count++] = Maker.NewAttribute(key->Shared, reinterpret_cast<const char*>(value), length);
                else if (!Strict)
                    made[count++] = Maker.NewAttribute(key->Shared, Unescape<24>(value, length));
                else
                {
                    MStringT<24> decoded;
                    if (!DecodeStrictly(value, length, decoded))
                        return leave();
                    made[count++] = Maker.NewAttribute(key->Shared, std::move(decoded));
                }
            }
            else
            {
                // Read from the bytes only when they are well-formed.
                Span units;
                if (!UnitsOf(value, length, units))
                    return leave();
                if (!ampersand)
                    made[count++] = Maker.NewAttribute(key->Shared, units.Units, units.Count);
                else if (!Strict)
                    made[count++] = Maker.NewAttribute(key->Shared, Unescape<24>(units));
                else
                {
                    MStringT<24> decoded;
                    if (!DecodeStrictly(units.Units, units.Count, decoded))
                        return leave();
                    made[count++] = Maker.NewAttribute(key->Shared, std::move(decoded));
                }
            }
            p = end + 1;
        }
        // A repeated attribute is refused where the tag is read again.
        if (Strict && FindRepeated(made, count))
            return leave();
        Position = static_cast<int>(p - bytes);
        MXmlItem* element = Handler.OpenElement(elementName->Shared, Maker);
        for (int i = 0; i < count; ++i)
            element->AppendAttribute(made[i]);
        // An empty element's tag ends the element it opened, without its name compared again.
        if (closes && Handler.CloseCurrent())
            return Outcome::RootClosed;
        return Outcome::Read;
    }

    /**
     * The characters of well-formed bytes (MEncoding::UTF8Codec::DecodeWellFormed) in Decoded,
     * valid until its next use; false for others, whose line is then decoded, which refuses it.
     */
    bool UnitsOf(const uint8_t* bytes, int count, Span& units)
    {
        // The room only grows (a long value's goes before a short one is decoded), so that its
        // characters are not cleared before each value is decoded over them.
        const auto room = static_cast<size_t>(count);
        if (Decoded.size() > LongText && room <= LongText)
            std::u16string().swap(Decoded);
        if (Decoded.size() < room)
            Decoded.resize(room);
        const auto length = static_cast<int>(MEncoding::UTF8Codec::DecodeWellFormed(bytes, count, Decoded.data()));
        if (length < 0)
            return false;
        units = {Decoded.data(), length};
        return true;
    }

    /**
     * The name of the word at `p` in the current line, held as bytes, when it is one the name
     * table keeps (null otherwise, or for no word), `p` moved past it.
     */
    const Name* NameInLine(const uint8_t*& p, const uint8_t* lineEnd)
    {
        int count = 0;
        if (const Name* guessed = Names.GuessBytes(p, static_cast<int>(lineEnd - p), count))
        {
            p += count;
            return guessed;
        }
        const uint8_t* end = p;
        while (IsWordCharacter(*end))
            ++end;
        if (end == p)
            return nullptr;
        const Name* made = Names.KeptBytes(p, static_cast<int>(end - p));
        if (made)
            p = end;
        return made;
    }

    /** The first byte from `p` on that is no blank or tab (the line's end is neither). */
    static const uint8_t* SkipBlanksInLine(const uint8_t* p) noexcept
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        return p;
    }

    /** Turns the current line, held as bytes, into characters, Position moved to the same place. */
    void ToUnits()
    {
        // A line held as bytes is well-formed: each character begins with a byte that is no
        // continuation byte, and one of four bytes is a surrogate pair.
        int units = 0;
        for (int i = 0; i < Position; ++i)
        {
            const uint8_t byte = Lines.LineBytes[i];
            units += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
        }
        Position = units;
        Lines.ToUnits();
    }

    /**
     * Before its first element a document holds blanks, one byte-order mark at its start,
     * declarations, comments and processing instructions: anything else there is no part of a
     * text document but what damage left (a zero-filled block, another form's header, a second
     * byte-order mark), which the decoder would skip unseen. Names the place of the current
     * line's character `unit`, or of a stray byte before it.
     */
    [[noreturn]] void ThrowBeforeFirstElement(int unit)
    {
        End = true;
        Lines.ThrowStray(Lines.StrayUnit >= 0 && Lines.StrayUnit <= unit ? Lines.StrayOffset : Lines.OffsetOf(unit));
    }

    /** FoundText: the special character read, else the first character of what follows; empty at the end. */
    MStringT<60> FoundText(char16_t special)
    {
        return CharText(special != 0 ? special : PeekAfterSeparators());
    }

    MLibraryInternals::MXMLParser Handler;
    MXmlNodeMaker Maker;
    /** The attributes of the start tag being read, not yet linked to an element. */
    std::vector<std::unique_ptr<MAttribute>> Attributes;
    /** The end tags' attributes: always empty. */
    MAttributeList NoAttributes;
    LineSource Lines;
    /** Set for MXmlMarkup::WellFormed: what is no well-formed XML fails the load. */
    const bool Strict;
    /** Whether a well-formed document's one document type declaration was read. */
    bool DocumentTypeRead = false;
    /** FindRepeated's table: the index of the attribute in each slot, -1 for a free one. */
    std::vector<int32_t> RepeatSlots;
    // Nothing is read yet: the first Peek fetches the first line.
    int Position = 1;
    bool End = false;
    const MEscapeConvertor Decoder;
    NameTable Names;
    Name SpareElementName, SpareAttributeName;
    std::u16string Collapsed, Raw, Decoded;
    /** Texts longer than this are gathered and converted with care for their size. */
    static constexpr size_t LongText = 4096;
};
} // namespace

//==============================================================================
// MXmlItem text XML loading

void MXmlItem::LoadXML(MStream& stream, MXmlMarkup markup)
{
    Clear();
    MXmlLimitedStream limited(stream, MaxDocumentSize);
    TextReader reader(*this, limited, markup);
    if (!reader.Process())
        throw MException::StreamFailure("Error parsing a XML file.");
    if (GetName().IsEmpty())
        throw MException::StreamFailure("The XML does not contain any elements.");
    // What was read before the end is only part of the document: saved back, it would lose the rest.
    if (!reader.HasClosedRoot())
        throw MException::InvalidContents(MStringT<60>::Format("The document ends before its root element does. '{0}'").arg(GetName()));
    reader.ReadRest();
}

void MXmlItem::LoadXML(const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadXML(file);
}
