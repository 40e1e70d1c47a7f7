// Text XML loading: one pass over the document that hands tags and text to the tree-building
// handler (MLibraryInternals::MXMLParser). It reads exactly what the markup parser (MMLParser
// over MWordParser) reads: the same lines, character classes, collapsing, entities, encodings and
// messages, in the same order; only a document beyond the size limit fails where that parser
// would stop reading as if it had ended. The speed comes from what it leaves out: lines are
// scanned in place instead of byte by byte, a token becomes a string only when the tree keeps it,
// and each distinct element and attribute name is decoded and hashed once.

#include "kernel/MXmlItem.h"
#include "kernel/MXmlLimit_p.h"
#include "kernel/MXmlParser.h"

#include "kernel/MEncoding.h"
#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MStream.h"
#include "kernel/MStringFormatter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
//==============================================================================
// Lines

/**
 * The document's lines decoded to 16-bit characters, as MWordParser reads them from a stream:
 * pieces of 1024 bytes (so the stream is read exactly as far), split at line feeds, one carriage
 * return before a line feed or at the end dropped, each line decoded on its own by the current
 * codec. A failing read ends the input like its end does, except reading beyond the document
 * size limit, which fails the load. ASCII lines under UTF-8 (nearly every line of a catalogue)
 * are widened without the decoder, which gives the same characters.
 */
class LineSource
{
public:
    explicit LineSource(MStream& stream) : Stream(stream) {}

    void SetCodec(MEncoding::Codec* codec) noexcept { Codec = codec; }

    /**
     * Decodes the next line into Units (its length in Length, a zero after it) and returns true;
     * false at the end of the input. Units stays valid until the next call.
     */
    bool Next()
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
        Begin = Searched = std::min(static_cast<size_t>(end - Bytes.get()) + 1, Filled);
        size_t count = static_cast<size_t>(end - start);
        if (count > 0 && start[count - 1] == '\r')
            --count;
        Decode(start, count);
        return true;
    }

    const char16_t* Units = nullptr;
    int Length = 0;

private:
    static constexpr size_t PieceSize = 1024;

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
                std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
                if (kept > 0)
                    std::memcpy(bigger.get(), Bytes.get() + Begin, kept);
                Bytes = std::move(bigger);
                Capacity = capacity;
            }
            else if (kept > 0)
                std::memmove(Bytes.get(), Bytes.get() + Begin, kept);
            Searched -= Begin;
            Filled = kept;
            Begin = 0;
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
        catch (MException&)
        {
            // The word parser's reader takes any failure of its stream for the end of the input.
            return false;
        }
        if (got <= 0)
            return false;
        Filled += static_cast<size_t>(got);
        return true;
    }

    void Decode(const uint8_t* bytes, size_t count)
    {
        if (Codec == &MEncoding::GetUTF8Codec())
        {
            // Widened in one branch-free loop; a zero byte or one from 0x80 up needs the decoder.
            char16_t* out = Reserve(count);
            uint8_t any = 0, least = 0xFF;
            for (size_t i = 0; i < count; ++i)
            {
                const uint8_t byte = bytes[i];
                out[i] = byte;
                any |= byte;
                least = std::min(least, byte);
            }
            if ((any & 0x80) == 0 && (count == 0 || least != 0))
            {
                out[count] = 0;
                Length = static_cast<int>(count);
                return;
            }
            Take(MEncoding::UTF8Codec::DecodeBytes(bytes, static_cast<int64_t>(count)));
            return;
        }
        MBuffer buffer;
        if (count > 0)
            buffer.Attach(bytes, static_cast<int64_t>(count));
        Take(Codec->Decode(buffer));
    }

    void Take(const MStringT<60>& line)
    {
        const int count = line.GetLength();
        char16_t* out = Reserve(static_cast<size_t>(count));
        if (const char* text = line.GetBorrowedText())
            for (int i = 0; i < count; ++i)
                out[i] = static_cast<unsigned char>(text[i]);
        else if (count > 0)
            std::memcpy(out, line.GetCharacters(), static_cast<size_t>(count) * sizeof(char16_t));
        out[count] = 0;
        Length = count;
    }

    char16_t* Reserve(size_t count)
    {
        if (count + 1 > LineStorage.size())
            LineStorage.resize(count + 1);
        Units = LineStorage.data();
        return LineStorage.data();
    }

    MStream& Stream;
    MEncoding::Codec* Codec = &MEncoding::GetUTF8Codec();
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Capacity = 0;
    /** The first byte of the line not yet handed out, the end of the bytes read, the end of the bytes searched for a line feed. */
    size_t Begin = 0, Filled = 0, Searched = 0;
    std::vector<char16_t> LineStorage;
};

//==============================================================================
// Names

/** A name as the tree keeps it: the element name, the attribute key (text and hash). */
struct Name
{
    MStringT<60> Text;
    MStringAndHashT<24> Key;
    /** True for the word that ends a processing instruction ("?"). */
    bool IsQuestionMark = false;

    void Set(const char16_t* units, int count)
    {
        Text = MStringT<60>(units, count);
        Key = MStringAndHashT<24>(Text);
        IsQuestionMark = Text == "?";
    }
};

/**
 * The names of one document by their characters: a catalogue repeats a few element and attribute
 * names many thousand times, and each is made once. At most MaxNames are kept, so a document of
 * unique names costs no more than making each one.
 */
class NameTable
{
public:
    NameTable() { Names.reserve(MaxNames); }

    /** The name with these characters; a new one beyond MaxNames is made in `spare`, valid until its next use. */
    const Name& Get(const char16_t* units, int count, Name& spare)
    {
        const uint32_t hash = Hash(units, count);
        for (uint32_t slot = hash & (SlotCount - 1);; slot = (slot + 1) & (SlotCount - 1))
        {
            const int16_t index = Slots[slot];
            if (index < 0)
            {
                if (Names.size() == MaxNames)
                {
                    spare.Set(units, count);
                    return spare;
                }
                Slots[slot] = static_cast<int16_t>(Names.size());
                Entry& entry = Names.emplace_back();
                entry.Hash = hash;
                entry.Characters.assign(units, static_cast<size_t>(count));
                entry.Value.Set(units, count);
                return entry.Value;
            }
            const Entry& entry = Names[static_cast<size_t>(index)];
            if (entry.Hash == hash && entry.Characters.size() == static_cast<size_t>(count) &&
                std::memcmp(entry.Characters.data(), units, static_cast<size_t>(count) * sizeof(char16_t)) == 0)
                return entry.Value;
        }
    }

private:
    static constexpr size_t MaxNames = 256;
    // Twice MaxNames, so that a probe always ends at a free slot.
    static constexpr uint32_t SlotCount = 512;

    struct Entry
    {
        uint32_t Hash;
        std::u16string Characters;
        Name Value;
    };

    static uint32_t Hash(const char16_t* units, int count) noexcept
    {
        uint32_t hash = 2166136261u;
        for (int i = 0; i < count; ++i)
            hash = (hash ^ units[i]) * 16777619u;
        return hash ^ (hash >> 15);
    }

    std::vector<Entry> Names;
    std::array<int16_t, SlotCount> Slots = MakeFreeSlots();

    static constexpr std::array<int16_t, SlotCount> MakeFreeSlots()
    {
        std::array<int16_t, SlotCount> slots{};
        slots.fill(-1);
        return slots;
    }
};

//==============================================================================
// Reader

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

    bool Contains(char16_t c) const noexcept { return std::find(Units, Units + Count, c) != Units + Count; }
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
    TextReader(MXmlItem& root, MStream& stream) : Handler(root), Lines(stream) {}

    /** MMLParser::Process: true when the root element closed, else whether any "<" construct was read. */
    bool Process()
    {
        int constructs = 0;
        for (;;)
        {
            if (ReadText() || End)
                return constructs != 0;

            const char16_t special = ReadSpecialCharacter();
            if (special == '/')
            {
                // Made before the ">" is looked for, which may stand on a later line.
                const MStringT<60>& name = MakeName(ReadWord(), SpareElementName).Text;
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
                if (ReadStartTag())
                    return true;
            }
            // Any other special character is consumed and ignored.
            ++constructs;
        }
    }

private:
    //==============================================================================
    // Characters (MWordParser)

    /** Peek: the current character (0 at a line end); fetches lines as needed; 0 with End set at the end. */
    char16_t Peek()
    {
        while (Position > Lines.Length)
        {
            if (End || !Lines.Next())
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
        Collapsed.clear();
        words = false;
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
            const char16_t* units = Lines.Units;
            const int start = Position;
            int p = Position;
            // The line's terminating zero is whitespace, so the run ends in the line.
            while (!IsWhitespace(units[p]) && units[p] != delimiter)
                ++p;
            Collapsed.append(units + start, static_cast<size_t>(p - start));
            Position = p;
            words = true;
            blankAdded = false;
        }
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

    /** ReadToCharacter(delimiter, false): the raw text up to the delimiter (consumed), line ends dropped. */
    Span ReadRaw(char16_t delimiter)
    {
        Raw.clear();
        for (;;)
        {
            Peek();
            if (End)
                ThrowNoDelimiter();
            const char16_t* units = Lines.Units;
            const char16_t* from = units + Position;
            const char16_t* lineEnd = units + Lines.Length;
            const char16_t* found = std::find(from, lineEnd, delimiter);
            if (found != lineEnd)
            {
                Position = static_cast<int>(found - units) + 1;
                if (Raw.empty())
                    return {from, static_cast<int>(found - from)};
                Raw.append(from, found);
                return {Raw.data(), static_cast<int>(Raw.size())};
            }
            Raw.append(from, lineEnd);
            Position = Lines.Length + 1;
        }
    }

    /** ReadToSequence. */
    MStringT<60> ReadToSequence(const MStringT<60>& sequence)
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
            const MStringT<60> run(Lines.Units + start, Position - start);
            const int found = run.SearchT(sequence, 0);
            if (found >= 0)
            {
                if (!result.empty() && found > 0)
                    result.push_back(u' ');
                result.append(Lines.Units + start, static_cast<size_t>(found));
                Position = start + found + sequence.GetLength();
                return MStringT<60>(result.data(), static_cast<int>(result.size()));
            }
            if (!result.empty())
                result.push_back(u' ');
            result.append(Lines.Units + start, static_cast<size_t>(run.GetLength()));
        }
    }

    //==============================================================================
    // Markup (MMLParser::Process)

    /** The text before the next "<" handed over (ReadToCharacterNoException, Decode); true when the handler stops. */
    bool ReadText()
    {
        bool words;
        ReadCollapsed(u'<', words);
        // Blanks alone decode to blanks, which ProcessText drops.
        if (!words)
            return false;
        const Span text{Collapsed.data(), static_cast<int>(Collapsed.size())};
        if (text.Contains(u'&'))
            return Handler.ProcessText(Decoder.ConvertEscapeSequencies(text.ToString()));
        // Collapsed text holds no whitespace but single blanks. Handing it over without the blank at
        // each end, which ProcessText would trim, spares it changing a long shared text.
        Span trimmed = text;
        if (trimmed.Units[0] == u' ')
        {
            ++trimmed.Units;
            --trimmed.Count;
        }
        if (trimmed.Units[trimmed.Count - 1] == u' ')
            --trimmed.Count;
        return Handler.ProcessText(trimmed.ToString());
    }

    /** "<!": a comment, a CDATA section (its trimmed content is text) or a declaration, skipped; true when the handler stops. */
    bool ReadDeclarationOrComment()
    {
        const char16_t next = PeekAfterSeparators();
        if (next == '-')
            ReadToSequence(MStringT<60>("-->"));
        else if (next == '[')
        {
            ++Position;
            const MStringT<60> keyword = ReadCollapsedToDelimiter(u'[');
            MStringT<60> content = ReadToSequence(MStringT<60>("]]>"));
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
            ReadCollapsedToDelimiter(u'>');
        return false;
    }

    /** A start tag after "<"; true when it closed the root (an empty root element). */
    bool ReadStartTag()
    {
        const Span nameUnits = ReadWord();
        if (nameUnits.Count == 0)
            throw MException::InvalidContents(MStringT<60>::Format("No element name found. '{0}'").arg(MStringT<60>()));
        // Attribute values may span lines, so the name is made before the line goes.
        const MStringT<60>& name = MakeName(nameUnits, SpareElementName).Text;
        bool closes = false;
        for (;;)
        {
            const char16_t c = ReadSpecialCharacter();
            if (c == '>')
                break;
            if (c == '/')
            {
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
            const Span word = ReadWord();
            if (word.Count == 0)
                throw MException::InvalidContents("Invalid character found where attribute was expected. ''");
            const Name& attribute = MakeName(word, SpareAttributeName);
            if (attribute.IsQuestionMark)
            {
                const char16_t after = ReadSpecialCharacter();
                if (after != '>')
                    throw MException::InvalidContents(
                        MStringT<60>::Format("Invalid special element sequence. '{0}'").arg(FoundText(after)));
                closes = true;
                break;
            }
            // Valid until the next name is made, after the attribute is appended.
            const MStringAndHashT<24>& key = attribute.Key;
            const char16_t equals = ReadSpecialCharacter();
            if (equals != '=')
                throw MException::InvalidContents(
                    MStringT<60>::Format("Invalid character found where attribute was expected. '{0}'").arg(FoundText(equals)));
            const char16_t quote = ReadSpecialCharacter();
            Span value;
            if (quote == '"')
                value = ReadRaw(u'"');
            else if (quote != 0)
                value = {&quote, 1};
            else
                value = ReadWord();
            // Made in its place: the value's string once, handed over rather than shared.
            std::unique_ptr<MAttribute> made(
                value.Contains(u'&') ? new MAttribute(key, MVariant(Decoder.ConvertEscapeSequencies(value.ToString())))
                                     : new MAttribute(key, MVariant(MStringT<24>(value.Units, value.Count))));
            Attributes.push_back(std::move(made));
        }
        if (name.GetAt(0).Code == '?')
        {
            for (const auto& attribute : Attributes)
                if (attribute->Name.GetString() == "encoding")
                    Lines.SetCodec(MEncoding::GetCodec(attribute->Value.GetString()));
            Attributes.clear();
            return false;
        }
        // The attributes join their element only when the whole tag has been read, as the
        // handler's own start tag does.
        MXmlItem* element = Handler.OpenElement(name);
        for (auto& attribute : Attributes)
            element->AppendAttribute(attribute.release());
        Attributes.clear();
        return closes && Handler.ProcessTag(name, NoAttributes, true);
    }

    const Name& MakeName(const Span& units, Name& spare) { return Names.Get(units.Units, units.Count, spare); }

    /** FoundText: the special character read, else the first character of what follows; empty at the end. */
    MStringT<60> FoundText(char16_t special)
    {
        return CharText(special != 0 ? special : PeekAfterSeparators());
    }

    MLibraryInternals::MXMLParser Handler;
    /** The attributes of the start tag being read, not yet linked to an element. */
    std::vector<std::unique_ptr<MAttribute>> Attributes;
    /** The end tags' attributes: always empty. */
    MAttributeList NoAttributes;
    LineSource Lines;
    // Nothing is read yet: the first Peek fetches the first line.
    int Position = 1;
    bool End = false;
    const MEscapeConvertor Decoder;
    NameTable Names;
    Name SpareElementName, SpareAttributeName;
    std::u16string Collapsed, Raw;
};
} // namespace

//==============================================================================
// MXmlItem text XML loading

void MXmlItem::LoadXML(MStream& stream)
{
    Clear();
    MXmlLimitedStream limited(stream, MaxDocumentSize);
    TextReader reader(*this, limited);
    if (!reader.Process())
        throw MException::StreamFailure("Error parsing a XML file.");
    if (Name.IsEmpty())
        throw MException::StreamFailure("The XML does not contain any elements.");
}

void MXmlItem::LoadXML(const MStringT<60>& path)
{
    MFileStream file(path, MFileStream::FlagRead);
    LoadXML(file);
}
