// Text XML: the markup parser, the tree-building handler and the indented and compact writers.

#include "kernel/MXmlParser.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlLimit_p.h"

#include "kernel/MEncoding.h"
#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MStream.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MWordParser.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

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
        return static_cast<long long>(wanted - Z.avail_out);
    }

private:
    MStream& Source;
    z_stream Z{};
    bool Ended = false;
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

/** The references of MEscapeConvertor's default table by ASCII code ("&amp;" for '&'), else null. */
class EscapeTable
{
public:
    EscapeTable()
    {
        int slot = 0;
        for (const MEscapeConvertor::Item& item : MEscapeConvertor::DefItems)
        {
            std::string& reference = Storage[slot++];
            reference = std::string("&") + item.Name + ";";
            References[item.Character.GetCode()] = reference.c_str();
        }
    }
    EscapeTable(const EscapeTable&) = delete;
    EscapeTable& operator=(const EscapeTable&) = delete;

    const char* References[128] = {};

private:
    std::string Storage[std::size(MEscapeConvertor::DefItems)];
};

const EscapeTable& GetEscapeTable()
{
    static const EscapeTable table;
    return table;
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

/** Gathers UTF-8 output and hands it to the stream in large pieces (optionally through zlib). */
class TextSink
{
public:
    TextSink(MStream& stream, bool compress) : Stream(stream), Compress(compress)
    {
        if (Compress && deflateInit(&Deflater, 9) != Z_OK)
            throw MException::OpenFailure("Could not initialise the zlib compressor.");
    }

    ~TextSink()
    {
        if (Compress)
            deflateEnd(&Deflater);
    }

    /** The text in UTF-8. ASCII texts (names nearly always) are copied straight into the output. */
    void Text(const MStringT<60>& text)
    {
        if (!AppendASCII(Pending, text, NoReferences))
        {
            // Borrowed texts are Latin-1 bytes; widened so non-ASCII bytes still become valid UTF-8.
            const MBuffer bytes = text.GetBorrowedText() ? MStringT<60>(text.GetBorrowedText(), text.GetLength()).GetUTF8(0) : text.GetUTF8(0);
            Pending.append(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize()));
        }
        FlushIfLarge();
    }

    /**
     * The text escaped for XML (MEscapeConvertor::ConvertToXML) and written. ASCII texts, nearly
     * every text of a catalogue, are escaped straight into the output; others take the general
     * path through an escaped copy.
     */
    void Escaped(const MStringT<60>& text)
    {
        if (!AppendASCII(Pending, text, GetEscapeTable().References))
            Text(MEscapeConvertor::ConvertToXML(text));
        FlushIfLarge();
    }

    /**
     * Appends an all-ASCII text to `out`, each character that has an entry in `references` (128
     * entries) as that entry, and returns true; leaves `out` as it was and returns false when the
     * text holds any other character.
     */
    static bool AppendASCII(std::string& out, const MStringT<60>& text, const char* const* references)
    {
        const size_t start = out.size();
        const bool ascii = text.GetBorrowedText() ? AppendASCII(out, text.GetBorrowedText(), text.GetLength(), references)
                                                  : AppendASCII(out, text.GetCharacters(), text.GetLength(), references);
        if (!ascii)
            out.resize(start);
        return ascii;
    }

    void Raw(const char* text) { Pending.append(text); }
    void Raw(const char* text, size_t count)
    {
        Pending.append(text, count);
        FlushIfLarge();
    }
    void Tabs(int count) { Pending.append(static_cast<size_t>(count), '\t'); }

    void Finish()
    {
        Hand(true);
    }

private:
    /** No character replaced: ASCII texts as they are. */
    static constexpr const char* NoReferences[128] = {};

    template <class Unit>
    static bool AppendASCII(std::string& out, const Unit* units, int length, const char* const* references)
    {
        int run = 0; // Start of the characters not yet appended.
        for (int i = 0; i < length; ++i)
        {
            const uint32_t code = CodeOf(units[i]);
            if (code >= 128)
                return false;
            if (!references[code])
                continue;
            AppendNarrowed(out, units + run, i - run);
            out.append(references[code]);
            run = i + 1;
        }
        AppendNarrowed(out, units + run, length - run);
        return true;
    }

    template <class Unit>
    static void AppendNarrowed(std::string& out, const Unit* units, int count)
    {
        if constexpr (sizeof(Unit) == 1)
            out.append(reinterpret_cast<const char*>(units), static_cast<size_t>(count));
        else
        {
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(count));
            char* target = out.data() + at;
            for (int i = 0; i < count; ++i)
                target[i] = static_cast<char>(CodeOf(units[i]));
        }
    }

    void FlushIfLarge()
    {
        if (Pending.size() >= 65536)
            Hand(false);
    }

    void Hand(bool finish)
    {
        if (!Compress)
        {
            if (!Pending.empty())
                Stream.Write(Pending.data(), static_cast<long long>(Pending.size()));
            Pending.clear();
            return;
        }
        Deflater.next_in = reinterpret_cast<Bytef*>(Pending.data());
        Deflater.avail_in = static_cast<uInt>(Pending.size());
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
            if (produced > 0)
                Stream.Write(out, produced);
        } while (Deflater.avail_out == 0 || (finish && result != Z_STREAM_END));
        Pending.clear();
    }

    MStream& Stream;
    bool Compress;
    z_stream Deflater{};
    std::string Pending;
};

void WriteStart(TextSink& sink, const MXmlItem& item)
{
    sink.Raw("<");
    sink.Text(item.GetName());
    for (const MAttribute* a = item.GetFirstAttribute(); a; a = a->Next)
    {
        sink.Raw(" ");
        sink.Text(a->Name.GetString());
        sink.Raw("=\"");
        sink.Escaped(a->Value.GetString());
        sink.Raw("\"");
    }
}

/**
 * Splits an escaped value of `length` characters into the lines of the indented form: a line ends
 * at the first space at or after WrapWidth characters, which is dropped; `line(start, count)`.
 */
template <class IsSpace, class Line>
void ForEachWrappedLine(int length, IsSpace isSpace, Line line)
{
    int p = 0;
    while (p < length)
    {
        int end = length;
        int next = length;
        if (length - p >= WrapWidth)
        {
            for (int i = p + WrapWidth; i < length; ++i)
                if (isSpace(i))
                {
                    end = i;
                    next = i + 1;
                    break;
                }
        }
        line(p, end - p);
        p = next;
    }
}

void WriteWrappedValue(TextSink& sink, const MStringT<60>& value, int tabs, std::string& scratch)
{
    scratch.clear();
    if (TextSink::AppendASCII(scratch, value, GetEscapeTable().References))
    {
        ForEachWrappedLine(
            static_cast<int>(scratch.size()), [&](int i) { return scratch[static_cast<size_t>(i)] == ' '; },
            [&](int start, int count) {
                sink.Tabs(tabs);
                sink.Raw(scratch.data() + start, static_cast<size_t>(count));
                sink.Raw("\n");
            });
        return;
    }
    const MStringT<60> escaped = MEscapeConvertor::ConvertToXML(value);
    ForEachWrappedLine(
        escaped.GetLength(), [&](int i) { return escaped.GetAt(i).Code == ' '; },
        [&](int start, int count) {
            sink.Tabs(tabs);
            sink.Text(escaped.GetSubString(start, count));
            sink.Raw("\n");
        });
}

/** Writes the element and its subtree in pre-order by following links, so depth costs no stack. */
void WriteTree(TextSink& sink, const MXmlItem& root, bool compact)
{
    const MXmlItem* item = &root;
    int depth = 0;
    std::string scratch; // The escaped value being wrapped, kept to reuse its capacity.
    for (;;)
    {
        if (compact && item->GetName().IsEmpty())
            throw MException::General("XML entity cannot have empty name.");
        const int indent = depth < MaxIndent ? depth : MaxIndent;
        const bool hasValue = !item->GetValue().IsEmpty();
        if (!compact)
            sink.Tabs(indent);
        WriteStart(sink, *item);
        if (!item->GetFirstChild() && !hasValue)
        {
            sink.Raw(compact ? "/>" : "/>\n");
            if (compact && depth <= 1)
                sink.Raw("\n");
        }
        else
        {
            sink.Raw(compact ? ">" : ">\n");
            if (hasValue)
            {
                if (compact)
                    sink.Escaped(item->GetValue().GetString());
                else
                    WriteWrappedValue(sink, item->GetValue().GetString(), indent + 1, scratch);
            }
            if (item->GetFirstChild())
            {
                item = item->GetFirstChild();
                ++depth;
                continue;
            }
            // No children: close right away.
            if (!compact)
                sink.Tabs(indent);
            sink.Raw("</");
            sink.Text(item->GetName());
            sink.Raw(compact && depth > 1 ? ">" : ">\n");
        }
        // Climb while the level is finished, closing each parent.
        while (item != &root && !item->GetNext())
        {
            item = item->GetParent();
            --depth;
            if (!compact)
                sink.Tabs(depth < MaxIndent ? depth : MaxIndent);
            sink.Raw("</");
            sink.Text(item->GetName());
            sink.Raw(compact && depth > 1 ? ">" : ">\n");
        }
        if (item == &root)
            return;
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
            const MStringT<60> name = parser.Read();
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
                const MChar quote = parser.ReadSpecChar();
                if (quote.Code == '"')
                    value = parser.ReadToCharacter(MChar(u'"'), false);
                else if (quote.Code != 0)
                    value = CharText(quote);
                else
                    value = parser.Read();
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
    if (a.GetLength() == b.GetLength())
    {
        const MChar* x = a.GetCharacters();
        const MChar* y = b.GetCharacters();
        if (x && y && std::memcmp(x, y, static_cast<size_t>(a.GetLength()) * sizeof(MChar)) == 0)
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
    if (Current == Root || !Current->GetParent())
    {
        Current = nullptr;
        return true;
    }
    Current = Current->GetParent();
    return false;
}

MXmlItem* MXMLParser::OpenElement(const MStringT<60>& name)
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
    TextSink sink(stream, compress);
    sink.Raw("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    WriteTree(sink, *this, compact || compress);
    sink.Finish();
    if (compress)
        stream.Flush();
}

void MXmlItem::SaveXML(const MStringT<60>& path, bool compress) const
{
    MFileStream file(path, MFileStream::FlagWrite | MFileStream::FlagCreate);
    SaveXML(file, compress, false);
    file.Flush();
}

void MXmlItem::LoadXMLCompressed(MStream& stream)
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
    try
    {
        // Inflated while it is parsed, so the plain document is never held whole: a stream that
        // is not zlib fails at its first bytes, damaged data wherever the damage is.
        InflatingStream plain(stream);
        LoadXML(plain);
    }
    catch (MXmlDocumentTooLarge&)
    {
        throw;
    }
    catch (MException&)
    {
        stream.Seek(start, MStream::SeekFromStart);
        LoadXML(stream);
    }
}
