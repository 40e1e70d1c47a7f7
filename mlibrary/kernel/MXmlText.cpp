// Text XML: the markup parser, the tree-building handler and the indented and compact writers.

#include "kernel/MXmlParser.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlLimit_p.h"
#include "kernel/MXmlNameRules_p.h"
#include "kernel/MXmlNodes_p.h"

#include "kernel/MEncoding.h"
#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MWordParser.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{
/**
 * Inflates a zlib stream as it is read. Damaged data, and data that ends before the zlib stream
 * does, fail with MXmlInputDamaged; after the end of the zlib stream it reads nothing more.
 */
class InflatingStream final : public MStream
{
public:
    explicit InflatingStream(MStream& source) : Source(source)
    {
        if (inflateInit(&Z) != Z_OK)
            throw MException::OpenFailure("Could not initialise the zlib decompressor.");
    }
    ~InflatingStream() override { inflateEnd(&Z); }
    InflatingStream(const InflatingStream&) = delete;
    InflatingStream& operator=(const InflatingStream&) = delete;

    long long Read(void* buffer, long long length) override
    {
        const auto wanted = static_cast<uInt>(std::clamp<long long>(length, 0, 1 << 30));
        Z.next_out = static_cast<Bytef*>(buffer);
        Z.avail_out = wanted;
        // Returns as soon as anything came out; the reader asks again for more.
        while (!Ended && wanted > 0 && Z.avail_out == wanted)
        {
            if (Z.avail_in == 0)
            {
                const long long got = Source.Read(Input, sizeof(Input));
                if (got <= 0)
                    throw MXmlInputDamaged(MException::StreamFailure("The zlib data ends early."));
                Z.next_in = Input;
                Z.avail_in = static_cast<uInt>(got);
            }
            const int result = inflate(&Z, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                Ended = true;
            else if (result != Z_OK && result != Z_BUF_ERROR)
                throw MXmlInputDamaged(MException::StreamFailure("The zlib data is damaged."));
        }
        Inflated = Inflated || Z.avail_out != wanted;
        return static_cast<long long>(wanted - Z.avail_out);
    }

    /**
     * Whether the source gave any inflated byte: it is a zlib stream, which no plain text
     * document is (its first byte never names the deflate method).
     */
    bool HasInflated() const noexcept { return Inflated; }

private:
    MStream& Source;
    z_stream Z{};
    bool Ended = false;
    bool Inflated = false;
    Bytef Input[16384];
};

constexpr int MaxIndent = 32;
constexpr int WrapWidth = 60;

const MEscapeConvertor& GetDecoder()
{
    static const MEscapeConvertor decoder;
    return decoder;
}

MStringT<60> Decode(const MStringT<60>& text)
{
    if (text.SearchCST(MStringT<60>("&"), 0) < 0)
        return text;
    return GetDecoder().ConvertEscapeSequencies(text);
}

uint32_t CodeOf(char c) noexcept { return static_cast<unsigned char>(c); }
uint32_t CodeOf(MChar c) noexcept { return c.GetCode(); }

MStringT<60> CharText(MChar c)
{
    return c.Code == 0 ? MStringT<60>() : MStringT<60>(&c, 1);
}

/**
 * The character found where `special` was read: a special character itself, else the first
 * character of the word that follows (ReadSpecChar gives 0 for a word); empty at the end.
 */
MStringT<60> FoundText(MWordParser& parser, MChar special)
{
    return CharText(special.Code != 0 ? special : parser.PeekAfterSeparators());
}

//==============================================================================
// Writing

/**
 * The references of MEscapeConvertor's default table by ASCII code ("&amp;" for '&', else null),
 * with their lengths, and the characters an escaping copy stops at for the eight-at-a-time scan:
 * the replaced ones and U+0000, which no value may hold (the reader's line would end there).
 */
class EscapeTable
{
public:
    static constexpr int ReferenceCount = static_cast<int>(std::size(MEscapeConvertor::DefItems));
    static constexpr int SpecialCount = ReferenceCount + 1;

    EscapeTable()
    {
        int slot = 0;
        for (const MEscapeConvertor::Item& item : MEscapeConvertor::DefItems)
        {
            const uint32_t code = item.Character.GetCode();
            std::string& reference = Storage[slot];
            reference = std::string("&") + item.Name + ";";
            References[code] = reference.c_str();
            Lengths[code] = static_cast<uint8_t>(reference.size());
            SetSpecial(slot++, code);
        }
        // Not a reference: the copy that meets it fails (CopyUnit).
        References[0] = "";
        SetSpecial(slot, 0);
    }
    EscapeTable(const EscapeTable&) = delete;
    EscapeTable& operator=(const EscapeTable&) = delete;

    /** The longest reference: an escaped text is at most this many times longer. */
    static constexpr size_t MaxReference = 6;

    const char* References[128] = {};
    uint8_t Lengths[128] = {};
#ifdef __SSE2__
    /** Each character an escaping copy stops at in all eight 16-bit lanes, and in all sixteen bytes. */
    __m128i Specials[SpecialCount];
    __m128i SpecialBytes[SpecialCount];
#endif

private:
    void SetSpecial(int slot, uint32_t code) noexcept
    {
#ifdef __SSE2__
        Specials[slot] = _mm_set1_epi16(static_cast<short>(code));
        SpecialBytes[slot] = _mm_set1_epi8(static_cast<char>(code));
#else
        (void)slot;
        (void)code;
#endif
    }

    std::string Storage[ReferenceCount];
};

const EscapeTable& GetEscapeTable()
{
    static const EscapeTable table;
    return table;
}

/**
 * Copies one unit (ASCII) to `out`, as its reference when `escape` and it has one; null for
 * U+0000 when `escape` (a value that cannot be written).
 */
template <bool escape>
inline char* CopyUnit(char* out, uint32_t code, const EscapeTable& table) noexcept
{
    // A control character without a reference (any but the three blanks) is one no value may hold.
    if (escape && (table.References[code] || code < 0x20))
    {
        if (table.Lengths[code] == 0) [[unlikely]]
            return nullptr;
        std::memcpy(out, table.References[code], table.Lengths[code]);
        return out + table.Lengths[code];
    }
    *out = static_cast<char>(code);
    return out + 1;
}

/**
 * Writes the UTF-8 of the character beyond ASCII that begins at units[i] to `out` (advanced past
 * it) and returns the index after it; -1 when `escape` and no value may hold it: an unpaired
 * surrogate, which UTF-8 has no form for, and U+FFFE and U+FFFF, which XML does not allow (a
 * reference to them neither). The characters that stand for raw bytes are written as
 * characters too: the reader would make another character of a raw byte, or none. Without `escape`
 * (a name, checked by the caller) an unpaired surrogate is dropped as the UTF-8 encoder drops it, a
 * high one with the character after it.
 */
template <bool escape, class Unit>
inline int EncodeBeyondASCII(char*& out, const Unit* units, int i, int length) noexcept
{
    uint32_t code = CodeOf(units[i]);
    if (code < 0x800)
    {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        out += 2;
        return i + 1;
    }
    if (code >= 0xD800 && code < 0xE000)
    {
        const uint32_t low = i + 1 < length ? CodeOf(units[i + 1]) : 0;
        if (code < 0xDC00 && low >= 0xDC00 && low < 0xE000)
        {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            out[0] = static_cast<char>(0xF0 | (code >> 18));
            out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[3] = static_cast<char>(0x80 | (code & 0x3F));
            out += 4;
            return i + 2;
        }
        if (escape)
            return -1;
        return code < 0xDC00 ? std::min(i + 2, length) : i + 1;
    }
    if (escape && code >= 0xFFFE)
        return -1;
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    out += 3;
    return i + 1;
}

/**
 * Copies the units from units[i] up to units[end] (one past it when a surrogate pair begins at
 * end - 1) one at a time (CopyUnit, EncodeBeyondASCII), `i` advanced past them; null when
 * `escape` and a unit may stand in no value.
 */
template <bool escape, class Unit>
inline char* CopyEach(char* out, const Unit* units, int& i, int end, int length, const EscapeTable& table) noexcept
{
    while (i < end)
    {
        const uint32_t code = CodeOf(units[i]);
        if (code < 0x80)
        {
            if (!(out = CopyUnit<escape>(out, code, table)))
                return nullptr;
            ++i;
        }
        else if ((i = EncodeBeyondASCII<escape>(out, units, i, length)) < 0)
            return nullptr;
    }
    return out;
}

#ifdef __SSE2__
/** The lanes (all ones) of the eight units in `v` that have a reference, when `escape`. */
template <bool escape>
inline __m128i ReferenceUnits(__m128i v, const EscapeTable& table) noexcept
{
    if constexpr (!escape)
        return _mm_setzero_si128();
    // Every control character (a unit that saturates to zero less 0x1F), and the references.
    __m128i hit = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x1F)), _mm_setzero_si128());
    for (int s = 0; s < EscapeTable::SpecialCount; ++s)
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, table.Specials[s]));
    return hit;
}

/** ReferenceUnits as lanes of two bits each. */
template <bool escape>
inline int ReferenceLanes(__m128i v, const EscapeTable& table) noexcept
{
    return _mm_movemask_epi8(ReferenceUnits<escape>(v, table));
}

/** The lanes (one bit each) of the sixteen ASCII units packed in `bytes` that have a reference, when `escape`. */
template <bool escape>
inline int ReferenceByteLanes(__m128i bytes, const EscapeTable& table) noexcept
{
    if constexpr (!escape)
        return 0;
    __m128i hit = _mm_cmpeq_epi8(_mm_subs_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
    for (int s = 0; s < EscapeTable::SpecialCount; ++s)
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, table.SpecialBytes[s]));
    return _mm_movemask_epi8(hit);
}

/**
 * The lanes (all ones) of the eight units in `v` that EncodeEight may not write: each surrogate
 * (a pair's two halves may fall in two blocks), and U+FFFE and U+FFFF, which no value may hold.
 * References are checked apart (ReferenceLanes).
 */
inline __m128i UnencodableUnits(__m128i v) noexcept
{
    const __m128i surrogates =
        _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))), _mm_set1_epi16(static_cast<short>(0xD800)));
    const __m128i outside = _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(1)), _mm_set1_epi16(-1));
    return _mm_or_si128(surrogates, outside);
}

/** UnencodableUnits as lanes of two bits each. */
inline int UnencodableLanes(__m128i v) noexcept
{
    return _mm_movemask_epi8(UnencodableUnits(v));
}

/**
 * Writes units `from` to `to` - 1 of the eight in `v` (no surrogate among them, nor a
 * character with a reference) to `out` as UTF-8 and returns the end. No branch depends on the
 * characters, which in names and folders of other languages alternate between one, two and
 * three bytes too often for a branch to be foreseen: each unit's bytes are made in its 32-bit
 * lane and written as four bytes where they begin (a unit left out: where the next unit's
 * begin, or at the end), the output advanced by their count. `out` has room for MaxReference
 * bytes for each unit written, and when `to` is less than 8 either at least two are written
 * (three bytes and the four of a unit left out fit in the room of two) or unit `to` is one of
 * the text's, with its room.
 */
[[gnu::noinline]] char* EncodeEight(char* out, __m128i v, int from, int to) noexcept
{
    const auto lanes = [](int value) { return _mm_set1_epi16(static_cast<short>(value)); };
    const auto choose = [](__m128i mask, __m128i yes, __m128i no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); };
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, lanes(0xFF80)), _mm_setzero_si128());
    const __m128i belowThree = _mm_cmpeq_epi16(_mm_and_si128(v, lanes(0xF800)), _mm_setzero_si128());
    // 0xxxxxxx, 110xxxxx 10xxxxxx or 1110xxxx 10xxxxxx 10xxxxxx.
    const __m128i last = _mm_or_si128(_mm_and_si128(v, lanes(0x3F)), lanes(0x80));
    const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), lanes(0x3F)), lanes(0x80));
    const __m128i lead = choose(ascii, v, choose(belowThree, _mm_or_si128(_mm_srli_epi16(v, 6), lanes(0xC0)), _mm_or_si128(_mm_srli_epi16(v, 12), lanes(0xE0))));
    const __m128i firstTwo = _mm_or_si128(lead, _mm_slli_epi16(choose(belowThree, last, middle), 8));
    alignas(16) uint32_t words[8];
    alignas(16) uint16_t lengths[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_unpacklo_epi16(firstTwo, last));
    _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), _mm_unpackhi_epi16(firstTwo, last));
    // 3 less 1 for each comparison that holds; none for the units left out, whose bytes the next
    // unit's overwrite or which lie past the end.
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i written = _mm_andnot_si128(_mm_cmplt_epi16(lane, lanes(from)), _mm_cmplt_epi16(lane, lanes(to)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths), _mm_and_si128(written, _mm_add_epi16(lanes(3), _mm_add_epi16(ascii, belowThree))));
    for (int k = 0; k < 8; ++k)
    {
        std::memcpy(out, &words[k], 4);
        out += lengths[k];
    }
    return out;
}

/** Whether all eight units in `v` are ASCII. */
inline bool IsASCII(__m128i v) noexcept
{
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128())) == 0xFFFF;
}

/**
 * Writes units `from` to `to` - 1 of the eight in `v` (no surrogate among them, nor a character
 * with a reference) to `out` and returns the end; those before `from` were written already, those
 * from `to` on are the text's too (with their room). All eight ASCII and none before `to` with a
 * reference (`references`: one bit each), the packed units are stored at once (those written
 * already were written as these bytes), else through EncodeEight.
 */
inline char* EncodePart(char* out, __m128i v, int from, int to, int references) noexcept
{
    if (from >= to)
        return out;
    if (IsASCII(v) && (references & ((1 << to) - 1)) == 0)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out - from), _mm_packus_epi16(v, v));
        return out + (to - from);
    }
    return EncodeEight(out, v, from, to);
}

/**
 * CopyUTF8's step over eight units `v` from units[i - skip] of which some are beyond ASCII or
 * have a reference, the first `skip` copied already; `i` advanced past those it copied: those
 * before the first one (not copied already) that has a reference or is a surrogate through
 * EncodePart, that one on its own (a surrogate pair whole).
 */
template <bool escape, class Unit>
[[gnu::noinline]] char* CopyMixedEight(char* out, const Unit* units, int& i, int skip, int length, __m128i v, const EscapeTable& table) noexcept
{
    const int marks = _mm_movemask_epi8(_mm_packs_epi16(ReferenceUnits<escape>(v, table), UnencodableUnits(v)));
    const int references = marks & 0xFF;
    const int stops = (references | marks >> 8) & ~((1 << skip) - 1);
    const int end = stops ? __builtin_ctz(static_cast<unsigned>(stops)) : 8;
    out = EncodePart(out, v, skip, end, references);
    i += end - skip;
    return end < 8 ? CopyEach<escape>(out, units, i, i + 1, length, table) : out;
}

/**
 * CopyUTF8's steps of eight units from units[i] on, `i` advanced as they go, of a text of at least
 * eight: all ASCII without references, they are stored at once; without references and surrogates
 * through EncodeEight; else by CopyMixedEight. A last run shorter than eight is taken as the last
 * eight units, those before it copied already and skipped.
 */
template <bool escape, class Unit>
inline char* CopyEights(char* out, const Unit* units, int& i, int length, const EscapeTable& table) noexcept
{
    for (;;)
    {
        const int skip = i + 8 <= length ? 0 : i + 8 - length;
        if (skip >= 8)
            return out;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i - skip));
        const int references = ReferenceLanes<escape>(v, table);
        if (references == 0 && IsASCII(v))
        {
            // Without references or characters beyond ASCII among them the skipped
            // units were copied as they are, so writing them again changes nothing.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out - skip), _mm_packus_epi16(v, v));
            out += 8 - skip;
            i += 8 - skip;
        }
        else if ((references | UnencodableLanes(v)) == 0)
        {
            out = EncodeEight(out, v, skip, 8);
            i += 8 - skip;
        }
        else if (!(out = CopyMixedEight<escape>(out, units, i, skip, length, v, table)))
            return nullptr;
    }
}
#endif

/**
 * Copies `length` units to `out` as UTF-8, each character with a reference (when `escape`) as
 * that reference; returns the end, or null when `escape` and a unit may stand in no value
 * (a control character without a reference, an unpaired surrogate, U+FFFE, U+FFFF; `out`
 * then holds garbage). `out` has room for MaxReference bytes per unit. 16-bit texts, nearly all
 * of a tree, go sixteen (shorter ones
 * eight) characters at a time while no character needs a reference or is beyond ASCII; from the
 * first sixteen that hold one on, eight at a time (CopyEights): a text beyond ASCII mostly stays
 * so, and staying in one loop spares the branches that would go back and forth between the two.
 */
template <bool escape, class Unit>
char* CopyUTF8(char* out, const Unit* units, int length, const EscapeTable& table) noexcept
{
    int i = 0;
#ifdef __SSE2__
    if constexpr (sizeof(Unit) == 2)
    {
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        if (length >= 16)
        {
            for (;;)
            {
                // Sixteen at a time, as CopyEights goes eight: all ASCII, they fit in bytes,
                // which are checked for references and stored at once; the rest of a text that
                // is not goes eight at a time.
                const int skip = i + 16 <= length ? 0 : i + 16 - length;
                if (skip >= 16)
                    return out;
                const auto* at = reinterpret_cast<const __m128i*>(units + i - skip);
                const __m128i first = _mm_loadu_si128(at);
                const __m128i second = _mm_loadu_si128(at + 1);
                const bool ascii =
                    _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(first, second), high), _mm_setzero_si128())) == 0xFFFF;
                const __m128i bytes = _mm_packus_epi16(first, second);
                if (ascii && ReferenceByteLanes<escape>(bytes, table) == 0) [[likely]]
                {
                    // Those skipped were copied as they are, one byte each: they are among these.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out - skip), bytes);
                    out += 16 - skip;
                    i += 16 - skip;
                    continue;
                }
                return CopyEights<escape>(out, units, i, length, table);
            }
        }
        if (length >= 8)
            return CopyEights<escape>(out, units, i, length, table);
    }
#endif
    return CopyEach<escape>(out, units, i, length, length, table);
}

#ifdef __SSE2__
/**
 * CopyShortUTF8 of units of which some are beyond ASCII (`v`: the eight loaded): through
 * EncodeEight without references and surrogates among them (and for more than one unit,
 * as EncodeEight asks), else by CopyUTF8.
 */
template <bool escape>
[[gnu::noinline]] char* CopyShortMixed(char* out, const MChar* units, int length, __m128i v, const EscapeTable& table) noexcept
{
    const int used = (1 << (2 * length)) - 1;
    if (length >= 2 && ((ReferenceLanes<escape>(v, table) | UnencodableLanes(v)) & used) == 0)
        return EncodeEight(out, v, 0, length);
    return CopyUTF8<escape>(out, units, length, table);
}

/**
 * CopyUTF8 for fewer than eight 16-bit units that are followed by enough readable memory (a
 * string's own inline storage) to load eight at once: one check for all of them (the units
 * after them, whatever they hold, left out), and the bytes of ASCII ones stored in at most two
 * overlapping pieces, none past the end.
 */
template <bool escape>
char* CopyShortUTF8(char* out, const MChar* units, int length, const EscapeTable& table) noexcept
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const int used = (1 << (2 * length)) - 1;
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    if (~_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) & used)
        return CopyShortMixed<escape>(out, units, length, v, table);
    const __m128i bytes = _mm_packus_epi16(v, v);
    if (ReferenceByteLanes<escape>(bytes, table) & ((1 << length) - 1)) // Rare: one at a time.
        return CopyUTF8<escape>(out, units, length, table);
    uint64_t word;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&word), bytes);
    if (length >= 4)
    {
        const auto first = static_cast<uint32_t>(word);
        const auto last = static_cast<uint32_t>(word >> (8 * (length - 4)));
        std::memcpy(out, &first, 4);
        std::memcpy(out + length - 4, &last, 4);
    }
    else if (length >= 2)
    {
        const auto first = static_cast<uint16_t>(word);
        const auto last = static_cast<uint16_t>(word >> (8 * (length - 2)));
        std::memcpy(out, &first, 2);
        std::memcpy(out + length - 2, &last, 2);
    }
    else if (length == 1)
        *out = static_cast<char>(word);
    return out + length;
}
#endif

//==============================================================================
// What reads back

/** MXmlItem::ReadsBackAsText on the units of a text (bytes of a borrowed one, else 16-bit characters). */
template <class Unit>
bool ReadsBackUnits(const Unit* units, int length, MXmlItem::TextPart part) noexcept
{
    using Part = MXmlItem::TextPart;
    // A name is an XML name, which every reader of XML takes as it is, and which the reader of
    // the program's own records refuses to be anything else.
    if (part == Part::ElementName || part == Part::AttributeName)
        return MXmlNameRules::IsName(units, length, [](Unit unit) { return CodeOf(unit); });
    const bool element = part == Part::ElementValue;
    if (element && length > 0 && (CodeOf(units[0]) <= 32 || CodeOf(units[length - 1]) <= 32))
        return false;
    for (int i = 0; i < length; ++i)
    {
        const uint32_t code = CodeOf(units[i]);
        if (code < 0x80)
        {
            // An element's value begins with no blank, so the one before a blank exists.
            // No XML document holds a control character but the three blanks, raw or as a reference.
            if ((code < 32 && code != '\n' && code != '\t' && code != '\r') || (element && code == ' ' && CodeOf(units[i - 1]) == ' '))
                return false;
        }
        else if ((code >= 0xDC00 && code < 0xE000) || code >= 0xFFFE)
            return false;
        else if (code >= 0xD800 && code < 0xDC00)
        {
            if (i + 1 == length || CodeOf(units[i + 1]) < 0xDC00 || CodeOf(units[i + 1]) >= 0xE000)
                return false;
            ++i;
        }
    }
    return true;
}

template <int M>
bool ReadsBack(const MStringT<M>& text, MXmlItem::TextPart part) noexcept
{
    if (const char* bytes = text.GetBorrowedText())
        return ReadsBackUnits(bytes, text.GetLength(), part);
    return ReadsBackUnits(text.GetCharacters(), text.GetLength(), part);
}

//==============================================================================
// Numbers

/** The two digits of each number below 100. */
constexpr char DigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748"
                              "49505152535455565758596061626364656667686970717273747576777879808182838485868788899091929394959697"
                              "9899";

constexpr uint64_t PowersOfTen[] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u,
                                    10000000000u, 100000000000u, 1000000000000u, 10000000000000u, 100000000000000u,
                                    1000000000000000u, 10000000000000000u, 100000000000000000u, 1000000000000000000u,
                                    10000000000000000000u};

/**
 * A finite double as printf's "%.12g" spells it in the C locale, for a magnitude from about
 * 10^-10 to 10^32 and zero: its value m * 2^e is scaled by a power of ten in exact 128-bit
 * integer arithmetic to thirteen or fourteen digits, which are rounded to twelve (to nearest,
 * ties to even, on the exact remainder), then spelled with the trailing zeros dropped, in fixed
 * notation for decimal exponents from -4 to 11 and in exponent notation otherwise. Returns the
 * end of what it wrote (at most 19 bytes; it writes within 32), or null for any other number,
 * which the general formatting takes.
 */
char* WriteTwelveDigits(char* out, double number) noexcept
{
    uint64_t bits;
    std::memcpy(&bits, &number, sizeof(bits));
    const bool negative = (bits >> 63) != 0;
    if ((bits << 1) == 0)
    {
        std::memcpy(out, "-0", 2);
        if (!negative)
            *out = '0';
        return out + 1 + negative;
    }
    const int biased = static_cast<int>(bits >> 52) & 0x7FF;
    // Subnormal numbers and those beyond the range fall outside the exact arithmetic.
    if (biased == 0 || biased == 0x7FF)
        return nullptr;
    using Wide = unsigned __int128;
    const uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int exponent2 = biased - 1075;
    // The magnitude lies in [2^(e + 52), 2^(e + 53)): its decimal exponent is `low` or one more
    // (78913 / 2^18 is log10(2) closely enough for every exponent of a double).
    const int low = ((exponent2 + 52) * 78913) >> 18;
    const int scale = 12 - low;
    uint64_t scaled; // The magnitude times 10^scale, from 10^12 up and below 10^14, cut.
    bool inexact;    // Whether anything was cut.
    if (scale >= 0)
    {
        if (scale > 22 || exponent2 >= 0 || exponent2 <= -128)
            return nullptr;
        const Wide power = scale < 20 ? Wide(PowersOfTen[scale]) : Wide(PowersOfTen[19]) * PowersOfTen[scale - 19];
        const Wide product = Wide(significand) * power;
        const int shift = -exponent2;
        scaled = static_cast<uint64_t>(product >> shift);
        inexact = (product << (128 - shift)) != 0;
    }
    else
    {
        if (-scale > 19 || exponent2 < 0 || exponent2 > 74)
            return nullptr;
        const Wide whole = Wide(significand) << exponent2;
        const uint64_t divisor = PowersOfTen[-scale];
        scaled = static_cast<uint64_t>(whole / divisor);
        inexact = whole % divisor != 0;
    }
    int decimalExponent = low;
    uint64_t unit = 10;
    if (scaled >= PowersOfTen[13])
    {
        unit = 100;
        ++decimalExponent;
    }
    uint64_t digits = scaled / unit;
    const uint64_t rest = scaled % unit;
    if (rest > unit / 2 || (rest == unit / 2 && (inexact || (digits & 1))))
        ++digits;
    if (digits == PowersOfTen[12])
    {
        digits = PowersOfTen[11];
        ++decimalExponent;
    }
    // Room for a piece of twelve copied from any of the digits.
    char text[24];
    std::memset(text + 12, '0', 12);
    const auto six = [&text](int at, uint32_t value) {
        const uint32_t high = value / 10000, low = value % 10000;
        std::memcpy(text + at, DigitPairs + 2 * high, 2);
        std::memcpy(text + at + 2, DigitPairs + 2 * (low / 100), 2);
        std::memcpy(text + at + 4, DigitPairs + 2 * (low % 100), 2);
    };
    six(0, static_cast<uint32_t>(digits / 1000000));
    six(6, static_cast<uint32_t>(digits % 1000000));
    int count = 12;
    while (text[count - 1] == '0')
        --count;
    if (negative)
        *out++ = '-';
    // Whole pieces are copied; what they write past the spelling is overwritten or unused.
    if (decimalExponent < -4 || decimalExponent >= 12)
    {
        out[0] = text[0];
        out[1] = '.';
        std::memcpy(out + 2, text + 1, 11);
        out += count > 1 ? count + 1 : 1;
        *out++ = 'e';
        *out++ = decimalExponent < 0 ? '-' : '+';
        const int magnitude = decimalExponent < 0 ? -decimalExponent : decimalExponent;
        if (magnitude >= 100)
            *out++ = static_cast<char>('0' + magnitude / 100);
        std::memcpy(out, DigitPairs + 2 * (magnitude % 100), 2);
        return out + 2;
    }
    if (decimalExponent < 0)
    {
        std::memcpy(out, "0.0000", 6);
        out += 1 - decimalExponent;
        std::memcpy(out, text, 12);
        return out + count;
    }
    std::memcpy(out, text, 12);
    // The twelve digits hold the zeros of a whole number up to its point.
    if (count <= decimalExponent + 1)
        return out + decimalExponent + 1;
    out[decimalExponent + 1] = '.';
    std::memcpy(out + decimalExponent + 2, text + decimalExponent + 1, 11);
    return out + count + 1;
}

/**
 * Gathers UTF-8 output and hands it to the stream in large pieces (optionally through zlib).
 * Plain output appended to a memory stream is written straight into the stream's block instead,
 * which saves copying every byte once more.
 */
class TextSink
{
public:
    /** `root` names the document when it grows beyond what the loaders read (MXmlWrittenSize). */
    TextSink(MStream& stream, bool compress, const MXmlItem& root)
        : Stream(stream), Compress(compress), Table(GetEscapeTable()), Plain(root), Stored(root)
    {
        if (Compress && deflateInit(&Deflater, 9) != Z_OK)
            throw MException::OpenFailure("Could not initialise the zlib compressor.");
        // Only when appending, so that nothing the stream holds past its position is touched
        // (a text is written before it is known to be one a value may hold); and not for
        // subclasses, which may do more on Write.
        if (!Compress && typeid(stream) == typeid(MMemoryStream) && stream.GetPosition() == stream.GetSize())
        {
            Direct = static_cast<MMemoryStream*>(&stream);
            Start = stream.GetPosition();
        }
        else
        {
            Staging.reset(new char[Capacity]);
            Data = Staging.get();
            Limit = Capacity;
        }
    }

    ~TextSink()
    {
        if (Compress)
            deflateEnd(&Deflater);
    }

    /** A name (checked by the caller) in UTF-8, as it is, straight into the output. */
    template <int M>
    void Text(const MStringT<M>& text)
    {
        Append<false>(text);
    }

    /**
     * The text escaped for XML as MEscapeConvertor::ConvertToXML escapes it, in UTF-8, straight
     * into the output; false, with the output no document, when no value may hold it: a value,
     * of an attribute or an element, holds no control character but the three blanks, no
     * unpaired surrogate and no U+FFFE or U+FFFF (an element's value is then read back with its
     * whitespace collapsed and trimmed, as the reader may; nothing else of it changes).
     */
    template <int M>
    bool Escaped(const MStringT<M>& text)
    {
        return Append<true>(text);
    }

    /**
     * A value as MVariant::GetString spells it, escaped; false as Escaped. Integers are written
     * straight into the output, texts escaped from where they are held.
     */
    bool Value(const MVariant& value)
    {
        if (const MStringT<24>* text = value.GetText()) [[likely]]
            return Escaped(*text);
        const int32_t type = value.GetType();
        if (type >= MVariant::TypeInt64 && type <= MVariant::TypeInt8)
        {
            char* out = Room(24);
            Used += static_cast<size_t>(std::to_chars(out, out + 24, value.GetInt64()).ptr - out);
            return true;
        }
        return OtherValue(value);
    }

    /**
     * Appends `text` in UTF-8, escaped when `escape`, and returns true; leaves the output as it
     * was and returns false when `escape` and no value may hold the text.
     */
    template <bool escape, int M>
    bool Append(const MStringT<M>& text)
    {
        const size_t length = static_cast<size_t>(text.GetLength());
        if (length > Capacity / EscapeTable::MaxReference) [[unlikely]]
            return AppendLong<escape>(text);
        const size_t count = Escape<escape>(Room(length * EscapeTable::MaxReference), text);
        if (count == Refused) [[unlikely]]
            return false;
        Used += count;
        return true;
    }

    /** Writes `text` into `out` (MaxReference bytes per character) as Append does; the count, or Refused. */
    template <bool escape, int M>
    size_t Escape(char* out, const MStringT<M>& text) const noexcept
    {
        const char* end = EscapeTo<escape>(out, text);
        return end ? static_cast<size_t>(end - out) : Refused;
    }

    /** Escape, returning the end of what it wrote, or null. */
    template <bool escape, int M>
    char* EscapeTo(char* out, const MStringT<M>& text) const noexcept
    {
#ifdef __SSE2__
        // An inline string's storage holds M units whatever its length, so eight can be loaded.
        if constexpr (M >= 8)
            if (text.GetKind() == MStringKind::Inline && text.GetLength() < 8)
                return CopyShortUTF8<escape>(out, text.GetCharacters(), text.GetLength(), Table);
#endif
        // Borrowed texts are Latin-1 bytes, each one character.
        return text.GetBorrowedText() ? CopyUTF8<escape>(out, text.GetBorrowedText(), text.GetLength(), Table)
                                      : CopyUTF8<escape>(out, text.GetCharacters(), text.GetLength(), Table);
    }

    /**
     * ` name="value"`, the name checked by the caller; false as Escaped. The usual attribute, a
     * text or an integer, is written at once; any other (a double, a long text) takes the
     * general steps.
     */
    bool Attribute(const MAttribute& attribute)
    {
        const MStringT<24>& name = attribute.GetName().GetString();
        const MVariant& value = attribute.Value;
        const MStringT<24>* text = value.GetText();
        const bool integer = value.GetType() >= MVariant::TypeInt64 && value.GetType() <= MVariant::TypeInt8;
        // A name beyond ASCII takes up to three bytes a character, as a value does.
        const size_t room = static_cast<size_t>(name.GetLength()) * EscapeTable::MaxReference + 4 +
                            (text ? static_cast<size_t>(text->GetLength()) * EscapeTable::MaxReference : 24);
        if ((text || integer) && room <= Capacity) [[likely]]
        {
            char* const start = Room(room);
            start[0] = ' ';
            char* out = EscapeTo<false>(start + 1, name);
            *out++ = '=';
            *out++ = '"';
            out = text ? EscapeTo<true>(out, *text) : std::to_chars(out, out + 24, value.GetInt64()).ptr;
            if (!out) [[unlikely]]
                return false;
            *out++ = '"';
            Used += static_cast<size_t>(out - start);
            return true;
        }
        Raw(" ");
        Text(name);
        Raw("=\"");
        if (!Value(value))
            return false;
        Raw("\"");
        return true;
    }

    template <size_t L>
    void Raw(const char (&text)[L])
    {
        Raw(text, L - 1);
    }
    void Raw(const char* text, size_t count)
    {
        while (count > 0)
        {
            const size_t part = std::min(count, Capacity);
            std::memcpy(Room(part), text, part);
            Used += part;
            text += part;
            count -= part;
        }
    }
    void Tabs(int count)
    {
        std::memset(Room(static_cast<size_t>(count)), '\t', static_cast<size_t>(count));
        Used += static_cast<size_t>(count);
    }

    void Finish() { Hand(true); }

    /**
     * Called after each of `count` parts of the output (the root's children), `done` of them
     * written, for the growth of a memory stream's block (TakeWindow).
     */
    void PartWritten(int done, int count) noexcept
    {
        PartsDone = done;
        PartCount = count;
    }

    static constexpr size_t Refused = SIZE_MAX;

private:
    /**
     * The most that Room hands out at once. Kept small enough that what is gathered is still in
     * the first cache levels when handed on.
     */
    static constexpr size_t Capacity = 16384;
    /**
     * The most room taken from a memory stream at a time (a multiple of Capacity). The first room
     * is a Capacity and each next one four times the one before up to this: most documents
     * (settings, states) are small, and the stream makes the pages of the room it hands out
     * present at once, in one system call a room, which should hold little beyond the output.
     */
    static constexpr size_t DirectWindow = 64 * Capacity;
    /** Larger documents are not read back; room beyond this is taken as the output grows. */
    static constexpr long long GuessAtMost = MXmlItem::MaxDocumentSize;

    /** Append for a text longer than the buffer holds: escaped into a copy first. */
    template <bool escape, int M>
    [[gnu::noinline]] bool AppendLong(const MStringT<M>& text)
    {
        std::string copy(static_cast<size_t>(text.GetLength()) * EscapeTable::MaxReference, '\0');
        const size_t count = Escape<escape>(copy.data(), text);
        if (count == Refused)
            return false;
        Raw(copy.data(), count);
        return true;
    }

    /** Doubles, floats and buffers. */
    [[gnu::noinline]] bool OtherValue(const MVariant& value)
    {
        if (value.GetType() == MVariant::TypeDouble)
        {
            // to_chars with a precision spells a number as printf's "%.12g" does in the C locale.
            const double number = value.GetDouble();
            if (std::isfinite(number))
            {
                char* out = Room(32);
                char* end = WriteTwelveDigits(out, number);
                Used += static_cast<size_t>((end ? end : std::to_chars(out, out + 32, number, std::chars_format::general, 12).ptr) - out);
                return true;
            }
        }
        return Escaped(value.GetString());
    }

    /** Room for `count` bytes (at most Capacity) at the end of the output, handing it on first when full. */
    char* Room(size_t count)
    {
        if (Limit - Used < count) [[unlikely]]
            Hand(false);
        return Data + Used;
    }

    /**
     * The next room in the memory stream: a window, or what is left of the block when that is
     * less but still a Capacity. Only when not even that is left does the block grow: to the
     * whole output as guessed from the parts written so far, but to at most eight times what was
     * written (a guess from the first parts may be far off: a catalogue's first parts are its
     * categories, each many times larger than the files after them), and by the usual doubling
     * while nothing was written. A memory block is then made a few times at most and is never
     * much larger than the output, which the allocator can give the next save again, instead of
     * fresh pages of a block that large.
     */
    void TakeWindow()
    {
        const long long position = Direct->GetPosition();
        if (Direct->GetCapacity() - position < static_cast<long long>(Capacity) && PartsDone > 0)
        {
            const long long written = position - Start;
            const double guess = static_cast<double>(written) / PartsDone * PartCount * 1.0625;
            const long long total = std::min<long long>({static_cast<long long>(std::min(guess, 1e18)), 8 * written, GuessAtMost});
            if (total >= written + static_cast<long long>(Capacity))
                Direct->ReserveCapacity(Start + total);
        }
        const auto left = static_cast<size_t>(Direct->GetCapacity() - position);
        Limit = left >= Capacity ? std::min(left, Window) : Window;
        Data = reinterpret_cast<char*>(Direct->Prepare(static_cast<long long>(Limit)));
        Window = std::min(4 * Window, DirectWindow);
    }

    void Hand(bool finish)
    {
        Plain.Add(static_cast<int64_t>(Used));
        if (Direct)
        {
            Direct->Commit(static_cast<long long>(Used));
            Used = 0;
            if (!finish)
                TakeWindow();
            return;
        }
        if (!Compress)
        {
            if (Used != 0)
                Stream.Write(Data, static_cast<long long>(Used));
            Used = 0;
            return;
        }
        Deflater.next_in = reinterpret_cast<Bytef*>(Data);
        Deflater.avail_in = static_cast<uInt>(Used);
        unsigned char out[65536];
        int result;
        do
        {
            Deflater.next_out = out;
            Deflater.avail_out = sizeof(out);
            result = deflate(&Deflater, finish ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR)
                throw MException::StreamFailure("zlib compression failed.");
            const long long produced = static_cast<long long>(sizeof(out) - Deflater.avail_out);
            Stored.Add(produced);
            if (produced > 0)
                Stream.Write(out, produced);
        } while (Deflater.avail_out == 0 || (finish && result != Z_STREAM_END));
        Used = 0;
    }

    MStream& Stream;
    bool Compress;
    const EscapeTable& Table;
    /** The document's text, and the compressed bytes made of it, held to what the loaders read. */
    MXmlWrittenSize Plain;
    MXmlWrittenSize Stored;
    z_stream Deflater{};
    /** The memory stream written in place, else null, and its position when the output began. */
    MMemoryStream* Direct = nullptr;
    long long Start = 0;
    size_t Window = Capacity;
    /** The latest PartWritten. */
    int PartsDone = 0, PartCount = 0;
    std::unique_ptr<char[]> Staging;
    /** Where the output gathers: Used bytes filled of Limit. */
    char* Data = nullptr;
    size_t Used = 0;
    size_t Limit = 0;
};

/** How far ahead of the attribute being written WriteStart asks for memory, in bytes. */
constexpr uintptr_t AttributesAhead = 2048;

//==============================================================================
// Refusals: a name or value that would not read back ends the save, which names it

[[noreturn]] void ThrowElementName(const MXmlItem& item)
{
    if (item.GetName().IsEmpty())
        throw MException::General("XML entity cannot have empty name.");
    throw MException::General(MStringT<60>::Format("Text XML cannot carry the element name '{0}'.").arg(item.GetName()));
}

[[noreturn]] void ThrowAttribute(const MXmlItem& item, const MAttribute& attribute)
{
    const MStringT<60> name(attribute.GetName().GetString());
    if (!attribute.GetSharedName().ReadsBackAsAttributeName())
        throw MException::General(
            MStringT<60>::Format("Text XML cannot carry the attribute name '{0}' of the element '{1}'.").arg(name).arg(item.GetName()));
    throw MException::General(
        MStringT<60>::Format("Text XML cannot carry the value of the attribute '{0}' of the element '{1}'.").arg(name).arg(item.GetName()));
}

[[noreturn]] void ThrowElementValue(const MXmlItem& item)
{
    throw MException::General(MStringT<60>::Format("Text XML cannot carry the value of the element '{0}'.").arg(item.GetName()));
}

void WriteStart(TextSink& sink, const MXmlItem& item)
{
    if (!item.GetSharedName().ReadsBackAsElementName()) [[unlikely]]
        ThrowElementName(item);
    sink.Raw("<");
    sink.Text(item.GetName());
    for (const MAttribute* a = item.GetFirstAttribute(); a; a = a->Next)
    {
        // Attributes come from a pool in the order they were made, so those a dozen slots on
        // are usually written soon after: asked for now, their memory (on pages the processor
        // would not read ahead into by itself) has arrived by then. Only a hint, never read.
        const auto ahead = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(a) + AttributesAhead);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 64);
        __builtin_prefetch(ahead + 128);
        if (!a->GetSharedName().ReadsBackAsAttributeName() || !sink.Attribute(*a)) [[unlikely]]
            ThrowAttribute(item, *a);
    }
}

/**
 * The end of the first `units` characters (UTF-16 units) of the UTF-8 text from `from` to `end`,
 * past a surrogate pair's whole sequence when it would be split; `end` when the text holds fewer.
 * Eight ASCII bytes at a time, as escaped text mostly is.
 */
size_t AfterUnits(const char* text, size_t from, size_t end, size_t units) noexcept
{
    size_t p = from;
    while (units >= 8 && end - p >= 8)
    {
        uint64_t word;
        std::memcpy(&word, text + p, sizeof(word));
        if (word & 0x8080808080808080u)
            break;
        p += 8;
        units -= 8;
    }
    while (units > 0 && p < end)
    {
        const auto lead = static_cast<unsigned char>(text[p]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        p = std::min(end, p + length);
        units -= std::min<size_t>(units, length == 4 ? 2 : 1);
    }
    return p;
}

/**
 * The lines of an element's value in the indented layout: a line ends at the first space at or
 * after WrapWidth characters (UTF-16 units of the escaped text), which is dropped; false, with
 * nothing written, when no value may hold it.
 */
bool WriteWrappedValue(TextSink& sink, const MVariant& variant, int tabs, std::string& scratch)
{
    const MStringT<60> converted = variant.GetType() == MVariant::TypeString ? MStringT<60>() : variant.GetString();
    const MStringT<24>* text = variant.GetText();
    const size_t length = static_cast<size_t>(text ? text->GetLength() : converted.GetLength());
    if (scratch.size() < length * EscapeTable::MaxReference)
        scratch.resize(length * EscapeTable::MaxReference);
    const size_t count = text ? sink.Escape<true>(scratch.data(), *text) : sink.Escape<true>(scratch.data(), converted);
    if (count == TextSink::Refused)
        return false;
    const char* escaped = scratch.data();
    size_t p = 0;
    while (p < count)
    {
        size_t end = count;
        size_t next = count;
        const size_t from = AfterUnits(escaped, p, count, WrapWidth);
        if (from < count)
            if (const void* space = std::memchr(escaped + from, ' ', count - from))
            {
                end = static_cast<size_t>(static_cast<const char*>(space) - escaped);
                next = end + 1;
            }
        sink.Tabs(tabs);
        sink.Raw(escaped + p, end - p);
        sink.Raw("\n");
        p = next;
    }
    return true;
}

/** The end tag of `item`; a line break follows unless `inLine`. */
void WriteEnd(TextSink& sink, const MXmlItem& item, bool inLine)
{
    sink.Raw("</");
    sink.Text(item.GetName());
    if (inLine)
        sink.Raw(">");
    else
        sink.Raw(">\n");
}

/** Writes the element and its subtree in pre-order by following links, so depth costs no stack. */
void WriteTree(TextSink& sink, const MXmlItem& root, bool compact)
{
    const MXmlItem* item = &root;
    int depth = 0;
    std::string scratch; // The escaped value being wrapped, kept to reuse its capacity.
    int rootChildrenWritten = 0;
    for (;;)
    {
        // The element written next is asked for now, while this one is written: its name and
        // value lie on other cache lines than its links. Only a hint, never read.
        if (const MXmlItem* ahead = item->GetFirstChild() ? item->GetFirstChild() : item->GetNext())
        {
            const auto* bytes = reinterpret_cast<const char*>(ahead);
            for (std::size_t line = 0; line < sizeof(MXmlItem); line += 64)
                __builtin_prefetch(bytes + line);
        }
        const int indent = depth < MaxIndent ? depth : MaxIndent;
        const MStringT<24>* valueText = item->GetValue().GetText();
        const bool hasValue = valueText ? !valueText->IsEmpty() : !item->GetValue().IsEmpty();
        if (!compact)
            sink.Tabs(indent);
        WriteStart(sink, *item);
        if (!item->GetFirstChild() && !hasValue)
        {
            if (compact && depth > 1)
                sink.Raw("/>");
            else
                sink.Raw("/>\n");
        }
        else
        {
            if (compact)
                sink.Raw(">");
            else
                sink.Raw(">\n");
            if (hasValue && !(compact ? sink.Value(item->GetValue())
                                      : WriteWrappedValue(sink, item->GetValue(), indent + 1, scratch))) [[unlikely]]
                ThrowElementValue(*item);
            if (item->GetFirstChild())
            {
                item = item->GetFirstChild();
                ++depth;
                continue;
            }
            // No children: close right away.
            if (!compact)
                sink.Tabs(indent);
            WriteEnd(sink, *item, compact && depth > 1);
        }
        // Climb while the level is finished, closing each parent.
        while (item != &root && !item->GetNext())
        {
            item = item->GetParent();
            --depth;
            if (!compact)
                sink.Tabs(depth < MaxIndent ? depth : MaxIndent);
            WriteEnd(sink, *item, compact && depth > 1);
        }
        if (item == &root)
            return;
        if (item->GetParent() == &root)
            sink.PartWritten(++rootChildrenWritten, root.GetChildCount());
        item = item->GetNext();
    }
}
} // namespace

//==============================================================================
// Markup parser

bool MMLParser::Process(MWordParser& parser)
{
    for (int code = 0; code <= 255; ++code)
        parser.SetClass(code, code <= 32 ? MWordParser::ClassSeparator : MWordParser::ClassWord);
    for (const char special : {'!', '"', '/', '<', '=', '>'})
        parser.SetClass(special, MWordParser::ClassSpecial);

    int constructs = 0;
    MAttributeList attributes;
    for (;;)
    {
        const MStringT<60> text = Decode(parser.ReadToCharacterNoException(MChar(u'<')));
        if (!text.IsEmpty() && ProcessText(text))
            return constructs != 0;
        if (parser.IsEnd())
            return constructs != 0;

        const MChar special = parser.ReadSpecChar();
        if (special.Code == '/')
        {
            const MStringT<60> name = parser.Read();
            if (parser.ReadSpecChar().Code != '>')
                throw MException::InvalidContents(
                    MStringT<60>::Format("Invalid closing element syntax. '{0}'").arg(name));
            if (ProcessTag(name, attributes, true))
                return true;
        }
        else if (special.Code == '!')
        {
            const MChar next = parser.PeekAfterSeparators();
            if (next.Code == '-')
                parser.ReadToSequence(MStringT<60>("-->"));
            else if (next.Code == '[')
            {
                parser.Skip();
                const MStringT<60> keyword = parser.ReadToCharacter(MChar(u'['), true);
                MStringT<60> content = parser.ReadToSequence(MStringT<60>("]]>"));
                MStringT<60> trimmedKeyword = keyword;
                trimmedKeyword.CutOffFromBeginningT(CutOffClassificators::Whitespace());
                trimmedKeyword.CutOffFromEndT(CutOffClassificators::Whitespace());
                if (trimmedKeyword == "CDATA")
                {
                    content.CutOffFromBeginningT(CutOffClassificators::Whitespace());
                    content.CutOffFromEndT(CutOffClassificators::Whitespace());
                    if (!content.IsEmpty() && ProcessText(content))
                        return constructs + 1 != 0;
                }
            }
            else
                parser.ReadToCharacter(MChar(u'>'), true);
        }
        else if (special.Code == 0)
        {
            // An instruction's content is text up to its first "?>", whatever stands before it;
            // only the XML declaration's ("xml" in any case that no word character goes on)
            // pseudo-attributes are read, as a start tag's attributes are.
            bool declaration = false;
            if (parser.PeekAfterSeparators().Code == '?')
            {
                parser.Skip();
                int matched = 0;
                while (matched < 3 && (parser.Peek().Code | 0x20) == "xml"[matched])
                {
                    parser.Skip();
                    ++matched;
                }
                declaration = matched == 3 && parser.ClassOf(parser.Peek()) != MWordParser::ClassWord;
                if (!declaration)
                {
                    parser.ReadToSequence(MStringT<60>("?>"));
                    ++constructs;
                    continue;
                }
            }
            const MStringT<60> name = declaration ? MStringT<60>("?xml") : parser.Read();
            if (name.IsEmpty())
                throw MException::InvalidContents(MStringT<60>::Format("No element name found. '{0}'").arg(name));
            bool closes = false;
            for (;;)
            {
                const MChar c = parser.ReadSpecChar();
                if (c.Code == '>')
                    break;
                if (c.Code == '/')
                {
                    const MChar after = parser.ReadSpecChar();
                    if (after.Code != '>')
                        throw MException::InvalidContents(
                            MStringT<60>::Format("Invalid element finishing sequence. '{0}'").arg(FoundText(parser, after)));
                    closes = true;
                    break;
                }
                if (c.Code != 0)
                    throw MException::InvalidContents(
                        MStringT<60>::Format("Special character found where attribute was expected. '{0}'")
                            .arg(CharText(c)));
                const MStringT<60> word = parser.Read();
                if (word.IsEmpty())
                    throw MException::InvalidContents("Invalid character found where attribute was expected. ''");
                if (word == "?")
                {
                    const MChar after = parser.ReadSpecChar();
                    if (after.Code != '>')
                        throw MException::InvalidContents(
                            MStringT<60>::Format("Invalid special element sequence. '{0}'").arg(FoundText(parser, after)));
                    closes = true;
                    break;
                }
                const MChar equals = parser.ReadSpecChar();
                if (equals.Code != '=')
                    throw MException::InvalidContents(
                        MStringT<60>::Format("Invalid character found where attribute was expected. '{0}'")
                            .arg(FoundText(parser, equals)));
                MStringT<60> value;
                bool quoted = true;
                const MChar quote = parser.ReadSpecChar();
                if (quote.Code == '"')
                    value = parser.ReadToCharacter(MChar(u'"'), false);
                else if (quote.Code != 0)
                {
                    value = CharText(quote);
                    quoted = false;
                }
                else if (parser.PeekAfterSeparators().Code == '\'')
                {
                    // XML quotes a value with either mark; the other one may stand inside it.
                    parser.Skip();
                    value = parser.ReadToCharacter(MChar(u'\''), false);
                }
                else
                {
                    value = parser.Read();
                    quoted = false;
                }
                // XML reads a tab and a carriage return in a value as a blank, as it reads a line end.
                if (quoted)
                    for (const char16_t blank : {u'\t', u'\r'})
                        value.ReplaceAllT(MChar(blank), MStringT<60>(" "));
                attributes.Append(word, Decode(value));
            }
            if (name.GetAt(0).Code == '?')
            {
                for (const auto& entry : attributes.GetEntries())
                    if (entry.Name.GetString() == "encoding")
                        parser.SetCodec(MEncoding::GetCodec(entry.Value));
                attributes.Clear();
            }
            else
            {
                const bool stop = ProcessTag(name, attributes, false);
                attributes.Clear();
                if (stop)
                    return true;
                if (closes && ProcessTag(name, attributes, true))
                    return true;
            }
        }
        // Any other special character is consumed and ignored.
        ++constructs;
    }
}

//==============================================================================
// Tree-building handler

namespace
{
/** Element names compare as the string type does; the usual end tag repeats its start tag's characters exactly and needs no folding. */
bool NamesMatch(const MStringT<60>& a, const MStringT<60>& b) noexcept
{
    // One shared name of an element and of its end tag (MXmlName::GetText).
    if (&a == &b)
        return true;
    if (a.GetLength() == b.GetLength())
    {
        // The same shared name gives the same characters.
        const MChar* x = a.GetCharacters();
        const MChar* y = b.GetCharacters();
        if (x && (x == y || (y && std::memcmp(x, y, static_cast<size_t>(a.GetLength()) * sizeof(MChar)) == 0)))
            return true;
    }
    return CompareStrings(a, 0, b, 0, INT_MAX) == 0;
}
} // namespace

namespace MLibraryInternals
{
bool MXMLParser::ProcessTag(const MStringT<60>& name, MAttributeList& attributes, bool closing)
{
    if (!closing)
    {
        OpenElement(name);
        for (const auto& entry : attributes.GetEntries())
            Current->AppendAttribute(entry.Name, MVariant(entry.Value));
        attributes.Clear();
        return false;
    }
    if (!Current)
        throw MException::InvalidContents("Unexpected closing element, no current element exists.");
    if (!NamesMatch(Current->GetName(), name))
        throw MException::InvalidContents("Invalid closing element name.");
    return CloseCurrent();
}

MXmlItem* MXMLParser::OpenElement(const MStringT<60>& name)
{
    return OpenElement(MXmlName(name));
}

MXmlItem* MXMLParser::OpenElement(const MXmlName& name)
{
    if (!Current)
    {
        Root->SetName(name);
        Current = Root;
    }
    else
        Current = Current->AddSubItem(name);
    return Current;
}

MXmlItem* MXMLParser::OpenElement(const MXmlName& name, MXmlNodeMaker& maker)
{
    if (!Current)
    {
        Root->SetName(name);
        Current = Root;
    }
    else
        Current = maker.AddSubItem(*Current, name);
    return Current;
}

bool MXMLParser::ProcessText(const MStringT<60>& text)
{
    MStringT<60> trimmed = text;
    trimmed.CutOffFromBeginningT(CutOffClassificators::Whitespace());
    trimmed.CutOffFromEndT(CutOffClassificators::Whitespace());
    if (trimmed.IsEmpty())
        return false;
    if (!Current)
        throw MException::StreamFailure(
            MStringT<60>::Format("Text outside of any element. '{0}'").arg(trimmed.GetSubString(0, 32)));
    MVariant& value = Current->GetValue();
    if (!value.IsEmpty())
    {
        value.AppendString(MStringT<60>(" "));
        value.AppendString(trimmed);
    }
    else
        value = MVariant(trimmed);
    return false;
}
} // namespace MLibraryInternals

//==============================================================================
// MXmlItem text XML members

void MXmlItem::SaveXML(MStream& stream, bool compress, bool compact) const
{
    // The reader takes a U+FEFF right after the "<" of a document's first element for a second
    // byte-order mark before it; in any other element's name it is the character it is.
    if (!GetName().IsEmpty() && GetName().GetAt(0).Code == 0xFEFF)
        ThrowElementName(*this);
    TextSink sink(stream, compress, *this);
    sink.Raw("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    WriteTree(sink, *this, compact || compress);
    sink.Finish();
    if (compress)
        stream.Flush();
}

void MXmlItem::SaveXML(const MStringT<60>& path, bool compress) const
{
    MFile::WriteInOneStep(path, [this, compress](MStream& file) { SaveXML(file, compress, false); });
}

bool MXmlItem::ReadsBackAsText(const MStringT<60>& text, TextPart part) noexcept
{
    return ReadsBack(text, part);
}

void MXmlItem::LoadXMLCompressed(MStream& stream, MXmlMarkup markup)
{
    long long start = 0;
    try
    {
        start = stream.GetPosition();
    }
    catch (MException&)
    {
        start = 0;
    }
    if (!MXmlPeekForms(stream, start).Compressed)
    {
        LoadXML(stream, markup);
        return;
    }
    // Inflated while it is parsed, so the plain document is never held whole: a stream that is
    // not zlib fails at its first bytes, damaged data wherever the damage is.
    InflatingStream plain(stream);
    try
    {
        // The reader reads the rest after the root's end, and with it the zlib stream's
        // checksum: a cut or damaged end is not taken for a whole document.
        LoadXML(plain, markup);
    }
    catch (MXmlDocumentTooLarge&)
    {
        throw;
    }
    catch (MException&)
    {
        // Compressed text tells its own failure: read as plain text, its bytes could only fail
        // with a message about them.
        if (plain.HasInflated())
            throw;
        stream.Seek(start, MStream::SeekFromStart);
        LoadXML(stream, markup);
    }
}
