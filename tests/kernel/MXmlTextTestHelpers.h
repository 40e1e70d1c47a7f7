#pragma once

// The text XML loader as the general markup parser builds the tree (MWordParser over the stream,
// MLibraryInternals::MXMLParser handling), the reference that MXmlItem::LoadXML is held to by the
// tests and the text XML fuzz target, with the refusals the reader makes beyond it and the
// stand-in that the parser reads for each U+FEFF, which the reader keeps and the parser's codec
// drops; and the exact comparison of trees that a text XML round trip is held to.

#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MStream.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MWordParser.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlParser.h"

#include <algorithm>
#include <cstdint>
#include <string>

/** Loads text XML from `stream` into `item` with the markup parser; fails as LoadXML does. */
inline void LoadWithMarkupParser(MXmlItem& item, MStream& stream)
{
    item.Clear();
    MStreamReader reader(stream, 1024);
    MWordParser words(&reader, &MEncoding::GetUTF8Codec());
    MLibraryInternals::MXMLParser handler(item);
    if (!handler.Process(words))
        throw MException::StreamFailure("Error parsing a XML file.");
    if (item.GetName().IsEmpty())
        throw MException::StreamFailure("The XML does not contain any elements.");
    if (!handler.HasClosedRoot())
        throw MException::InvalidContents(MStringT<60>::Format("The document ends before its root element does. '{0}'").arg(item.GetName()));
    // LoadXML reads what follows the root for zero bytes.
    char rest[1024];
    while (stream.Read(rest, sizeof(rest)) > 0)
    {
    }
}

/** The refusals of MXmlItem::LoadXML that the markup parser does not make. */
enum class OwnRefusal
{
    None,
    /** "The document holds a zero byte at byte N (line L).", Offset N. */
    ZeroByte,
    /** "Byte N (line L) stands before the first element and is no blank, ...", Offset N. */
    BeforeFirstElement,
    /** "The document is not UTF-8 at byte N (line L).", Offset N. */
    NotUTF8,
    /** "The document is UTF-16, which is not read." */
    UTF16,
    /** "The document declares UTF-16, which is not read." */
    DeclaresUTF16,
    /** "The document is UTF-32, which is not read." */
    UTF32,
    /** "The document declares UTF-32, which is not read." */
    DeclaresUTF32,
    /** "The document is not ASCII at byte N (line L).", Offset N. */
    NotASCII,
    /** "The document is not C at byte N (line L): C defines no character 0xXX.", Offset N. */
    NotOfCodePage,
    /** "The document declares an encoding without a name." */
    EmptyEncoding,
};

/**
 * Which of LoadXML's own refusals `failure` (a message, maybe after the code the tests put before
 * it) is, with the place in the document it names in `offset`.
 */
inline OwnRefusal OwnRefusalOf(const std::string& failure, long long& offset)
{
    static const std::string prefix = "Invalid file contents. ";
    static const std::string zero = "The document holds a zero byte at byte ";
    static const std::string notUTF8 = "The document is not UTF-8 at byte ";
    static const std::string notASCII = "The document is not ASCII at byte ";
    static const std::string stray = "Byte ";
    static const std::string strayEnd =
        " stands before the first element and is no blank, byte-order mark, declaration, comment or processing instruction.";
    size_t at = failure.find_first_not_of("0123456789");
    at = at != std::string::npos && at > 0 && failure[at] == ' ' ? at + 1 : 0;
    const auto number = [&failure, &at](long long& value) {
        const size_t end = failure.find_first_not_of("0123456789", at);
        if (end == at || end == std::string::npos || end - at > 18)
            return false;
        value = std::stoll(failure.substr(at, end - at));
        at = end;
        return true;
    };
    const auto follows = [&failure, &at](const std::string& text) {
        if (failure.compare(at, text.size(), text) != 0)
            return false;
        at += text.size();
        return true;
    };
    if (!follows(prefix))
        return OwnRefusal::None;
    if (failure.compare(at, std::string::npos, "The document is UTF-16, which is not read.") == 0)
        return OwnRefusal::UTF16;
    if (failure.compare(at, std::string::npos, "The document declares UTF-16, which is not read.") == 0)
        return OwnRefusal::DeclaresUTF16;
    if (failure.compare(at, std::string::npos, "The document is UTF-32, which is not read.") == 0)
        return OwnRefusal::UTF32;
    if (failure.compare(at, std::string::npos, "The document declares UTF-32, which is not read.") == 0)
        return OwnRefusal::DeclaresUTF32;
    static const std::string notOf = "The document is not ";
    static const std::string atByte = " at byte ";
    if (failure.compare(at, notOf.size(), notOf) == 0 && failure.find(atByte, at) != std::string::npos &&
        failure.compare(at, notUTF8.size(), notUTF8) != 0 && failure.compare(at, notASCII.size(), notASCII) != 0)
    {
        // The code page's name, the place, and the byte, which the name of the code page precedes again.
        const size_t nameAt = at + notOf.size();
        const size_t nameEnd = failure.find(atByte, nameAt);
        const std::string name = failure.substr(nameAt, nameEnd - nameAt);
        at = nameEnd + atByte.size();
        long long line = 0;
        static const std::string hex = "0123456789ABCDEF";
        if (name.empty() || !number(offset) || !follows(" (line ") || !number(line) || !follows("): " + name + " defines no character 0x") ||
            at + 3 != failure.size() || hex.find(failure[at]) == std::string::npos || hex.find(failure[at + 1]) == std::string::npos ||
            failure[at + 2] != '.')
            return OwnRefusal::None;
        return OwnRefusal::NotOfCodePage;
    }
    if (failure.compare(at, std::string::npos, "The document declares an encoding without a name.") == 0)
        return OwnRefusal::EmptyEncoding;
    const OwnRefusal kind = follows(zero)       ? OwnRefusal::ZeroByte
                            : follows(notUTF8)  ? OwnRefusal::NotUTF8
                            : follows(notASCII) ? OwnRefusal::NotASCII
                            : follows(stray)    ? OwnRefusal::BeforeFirstElement
                                                : OwnRefusal::None;
    long long line = 0;
    if (kind == OwnRefusal::None || !number(offset) || !follows(" (line ") || !number(line) ||
        !follows(kind == OwnRefusal::BeforeFirstElement ? ")" + strayEnd : ")."))
        return OwnRefusal::None;
    return at == failure.size() ? kind : OwnRefusal::None;
}

/** The place of the first byte of `text` that belongs to no well-formed UTF-8 sequence; npos when there is none. */
inline size_t FirstMalformed(const std::string& text)
{
    const auto at = static_cast<size_t>(
        MEncoding::UTF8Codec::FindMalformed(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size())));
    return at == text.size() ? std::string::npos : at;
}

/**
 * The place of the first word "encoding" (in any case) in `text` that ="utf-8" or ="utf8" does
 * not follow, where another encoding than UTF-8 may be declared; npos when there is none.
 */
inline size_t OtherEncodingAt(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const auto declares = [&lower](size_t at, const std::string& declaration) { return lower.compare(at, declaration.size(), declaration) == 0; };
    for (size_t at = lower.find("encoding"); at != std::string::npos; at = lower.find("encoding", at + 1))
        if (!declares(at, "encoding=\"utf-8\"") && !declares(at, "encoding=\"utf8\""))
            return at;
    return std::string::npos;
}

/** Whether every encoding that `text` may declare is UTF-8, in which the reader then reads all of it. */
inline bool DeclaresOnlyUTF8(const std::string& text)
{
    return OtherEncodingAt(text) == std::string::npos;
}

/** `text` with A-Z in lower case. */
inline std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

/**
 * The place of the first name in `text` (in any case, wherever it stands) of an encoding that the
 * reader knows by a name the codecs do not (ASCII by the names it is registered by: "us-ascii",
 * "ascii", "us" in quotes and the others), for which the markup parser finds no codec; npos when
 * there is none.
 */
inline size_t EncodingBeyondTheCodecsAt(const std::string& text)
{
    const std::string lower = LowerCase(text);
    size_t first = std::string::npos;
    for (const char* name : {"ascii", "iso-ir-6", "ansi_x3.4-19", "iso_646.irv", "iso646-us", "ibm367", "cp367", "\"us\"", "'us'"})
        first = std::min(first, lower.find(name));
    return first;
}

/**
 * Whether `text` may declare the empty encoding name, which the codecs take for ASCII's and the
 * reader refuses ("encoding", blanks, "=", blanks, two like quotes with nothing but line ends,
 * which a value drops, between them).
 */
inline bool MayDeclareTheEmptyEncoding(const std::string& text)
{
    const std::string lower = LowerCase(text);
    for (size_t at = lower.find("encoding"); at != std::string::npos; at = lower.find("encoding", at + 1))
    {
        size_t p = lower.find_first_not_of(" \t\r\n", at + 8);
        if (p == std::string::npos || lower[p] != '=')
            continue;
        p = lower.find_first_not_of(" \t\r\n", p + 1);
        if (p == std::string::npos || (lower[p] != '"' && lower[p] != '\''))
            continue;
        const size_t close = lower.find_first_not_of("\r\n", p + 1);
        if (close != std::string::npos && lower[close] == lower[p])
            return true;
    }
    return false;
}

/**
 * Whether the document `text` earns the refusal that OwnRefusalOf read: at `offset` stands its
 * first zero byte; or the first byte of its line of no well-formed UTF-8 sequence (of all the
 * document when it declares no other encoding); or a byte that may stand
 * before the first element in no blank, byte-order mark, declaration, comment or processing
 * instruction: a control character, a byte of no well-formed UTF-8 sequence, a byte-order mark
 * after the first bytes, or the special character of a "<" construct that is none of those
 * ("<>"). A document refused as UTF-16 begins as UTF-16 does (its byte-order mark, or an ASCII
 * character and a zero byte in either order, twice when it has four bytes); one refused for
 * declaring UTF-16 names it.
 */
inline bool EarnsOwnRefusal(const std::string& text, OwnRefusal kind, long long offset)
{
    if (kind == OwnRefusal::UTF16)
    {
        if (text.size() < 2)
            return false;
        const auto byte = [&text](size_t at) { return static_cast<uint8_t>(text[at]); };
        if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))
            return true;
        const auto half = [&byte](size_t at) { return (byte(at) == 0) != (byte(at + 1) == 0) && std::max(byte(at), byte(at + 1)) < 0x80 ? 1 + (byte(at) == 0) : 0; };
        return half(0) != 0 && (text.size() < 4 || half(2) == half(0));
    }
    if (kind == OwnRefusal::UTF32)
    {
        if (text.size() < 4)
            return false;
        const auto byte = [&text](size_t at) { return static_cast<uint8_t>(text[at]); };
        const auto ascii = [&byte](size_t at) { return byte(at) != 0 && byte(at) < 0x80; };
        return (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0) ||
               (byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF) ||
               (ascii(0) && byte(1) == 0 && byte(2) == 0 && byte(3) == 0) || (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && ascii(3));
    }
    if (kind == OwnRefusal::EmptyEncoding)
        return MayDeclareTheEmptyEncoding(text);
    if (kind == OwnRefusal::DeclaresUTF16 || kind == OwnRefusal::DeclaresUTF32)
    {
        const std::string lower = LowerCase(text);
        const char* const dashed = kind == OwnRefusal::DeclaresUTF16 ? "utf-16" : "utf-32";
        const char* const plain = kind == OwnRefusal::DeclaresUTF16 ? "utf16" : "utf32";
        return lower.find(dashed) != std::string::npos || lower.find(plain) != std::string::npos;
    }
    if (offset < 0 || offset >= static_cast<long long>(text.size()))
        return false;
    const auto at = static_cast<size_t>(offset);
    if (kind == OwnRefusal::ZeroByte)
        return text[at] == '\0' && text.find('\0') == at;
    if (kind == OwnRefusal::NotOfCodePage)
    {
        // A byte from 0x80 up after the declaration of a code page that does not define it.
        const auto byte = static_cast<uint8_t>(text[at]);
        const std::string before = LowerCase(text.substr(0, at));
        if (byte < 0x80 || OtherEncodingAt(before) == std::string::npos)
            return false;
        for (int t = 0; t < MEncoding::TableCodecCount; ++t)
            if (MEncoding::EncodingTables[t].CodePoints[byte - 0x80] == u'\uFFFD')
                for (const char* name : MEncoding::EncodingTables[t].Names)
                    if (name != nullptr && before.find(LowerCase(name)) != std::string::npos)
                        return true;
        return false;
    }
    if (kind == OwnRefusal::NotASCII)
    {
        // A byte from 0x80 up after a declaration of ASCII, of which it is none.
        const std::string before = text.substr(0, at);
        return static_cast<uint8_t>(text[at]) >= 0x80 && EncodingBeyondTheCodecsAt(before) != std::string::npos;
    }
    if (kind == OwnRefusal::NotUTF8)
    {
        // The rest of a line after a declaration, and each line after it, is read in the codec
        // the declarations left: the first byte of its line that is no UTF-8, or of the rest of
        // the line after a declaration's end (a ">", the last before it at the latest), and of
        // the document when it declares no other encoding.
        const size_t lineStart = at == 0 || text.rfind('\n', at - 1) == std::string::npos ? 0 : text.rfind('\n', at - 1) + 1;
        const size_t lineEnd = std::min(text.size(), text.find('\n', at));
        const size_t close = at == 0 ? std::string::npos : text.rfind('>', at - 1);
        const auto firstIn = [&text, at, lineEnd](size_t from) { return FirstMalformed(text.substr(from, lineEnd - from)) == at - from; };
        return (firstIn(lineStart) || (close != std::string::npos && close >= lineStart && firstIn(close + 1))) &&
               (!DeclaresOnlyUTF8(text) || FirstMalformed(text) == at);
    }
    if (kind != OwnRefusal::BeforeFirstElement)
        return false;
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte < 0x20)
        return byte != '\t' && byte != '\n' && byte != '\r';
    if (byte < 0x80)
        return byte == '>' || byte == '=' || byte == '"' || byte == '<';
    uint32_t code = 0;
    const int length = MEncoding::UTF8Codec::DecodeSequence(reinterpret_cast<const uint8_t*>(text.data()) + at,
                                                            static_cast<int64_t>(text.size() - at), code);
    return length == 0 || (code == 0xFEFF && at > 0);
}

/**
 * The place of the ">" that ends the declaration or instruction in which `from` stands (its first
 * ">" outside of quotes from `from` on), as the reader ends one; the text's size when none does.
 */
inline size_t InstructionEndAfter(const std::string& text, size_t from)
{
    char quote = 0;
    for (size_t end = from; end < text.size(); ++end)
    {
        const char c = text[end];
        if (quote != 0)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            return end;
    }
    return text.size();
}

/**
 * The place after the XML declaration that begins `text` (after a byte-order mark), the only one
 * the reader takes an encoding from; 0 when the text begins with none.
 */
inline size_t StartDeclarationEnd(const std::string& text)
{
    const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (text.compare(start, 5, "<?xml") != 0 || start + 5 >= text.size())
        return 0;
    // The name ends there: a blank, a line end or a special character of the markup follows.
    const auto next = static_cast<uint8_t>(text[start + 5]);
    if (next > 32 && std::string("!\"/<=>").find(static_cast<char>(next)) == std::string::npos)
        return 0;
    return std::min(text.size(), InstructionEndAfter(text, start) + 1);
}

/**
 * LoadXML keeps U+FEFF as the character it is, where the codec's line reader under the markup
 * parser drops it: the markup parser is given the document with each U+FEFF but a byte-order
 * mark at its start replaced by a stand-in, a character that the document does not hold, which
 * the parser takes for a word character as it is and which has three bytes of UTF-8 as U+FEFF
 * has, so that every place in the document stays where it was. Returns that document; the
 * stand-in goes to `standIn` (0 when the document holds no U+FEFF after its start). Its bytes are
 * U+FEFF only where they are read as UTF-8: `comparable` is cleared when they stand after a line
 * that may name another encoding (a text "encoding" there not followed by a UTF-8 name), where
 * the parsers read them as another codec's characters. It is cleared too where the two read the
 * same bytes apart: the reader reads the rest of the line in which a declaration ends in the
 * encoding it names, where the parser reads the whole line in the encoding before it (so a byte
 * from 0x80 up from "encoding" to the end of that line is another character to each), knows
 * encodings by names for which the parser finds no codec (EncodingBeyondTheCodecsAt), and takes
 * an encoding only from the declaration at the start, where the parser takes one from any
 * instruction (a text "encoding" after that declaration, or without one).
 */
inline std::string WithStandInForFEFF(const std::string& text, char16_t& standIn, bool& comparable)
{
    static const std::string feff = "\xEF\xBB\xBF";
    standIn = 0;
    comparable = true;
    const size_t other = OtherEncodingAt(text);
    const size_t utf8End = other == std::string::npos ? text.size() : std::min(text.size(), text.find('\n', other));
    if (text.find(feff, utf8End) != std::string::npos)
        comparable = false;
    if (other != std::string::npos)
    {
        // The declaration ends at the first ">" outside of quotes, maybe lines later: the rest of
        // that line is read apart.
        const size_t end = InstructionEndAfter(text, other);
        const size_t apartEnd = std::min(text.size(), text.find('\n', end));
        if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(other), text.begin() + static_cast<std::ptrdiff_t>(apartEnd),
                        [](char c) { return static_cast<uint8_t>(c) >= 0x80; }))
            comparable = false;
    }
    if (EncodingBeyondTheCodecsAt(text) != std::string::npos)
        comparable = false;
    // The parser takes an encoding from any instruction, the reader only from the declaration at
    // the start of the document.
    if (LowerCase(text).find("encoding", StartDeclarationEnd(text)) != std::string::npos)
        comparable = false;
    const size_t first = text.find(feff, 1);
    if (first == std::string::npos || first >= utf8End)
        return text;
    for (char16_t candidate = 0xE000; candidate < 0xE100; ++candidate)
    {
        const std::string bytes{static_cast<char>(0xE0 | candidate >> 12), static_cast<char>(0x80 | (candidate >> 6 & 0x3F)),
                                static_cast<char>(0x80 | (candidate & 0x3F))};
        if (text.find(bytes) != std::string::npos)
            continue;
        standIn = candidate;
        std::string replaced = text;
        for (size_t at = first; at != std::string::npos && at < utf8End; at = replaced.find(feff, at + 3))
            replaced.replace(at, 3, bytes);
        return replaced;
    }
    comparable = false;
    return text;
}

/** The UTF-8 `text` with the stand-in WithStandInForFEFF chose back as U+FEFF. */
inline std::string WithFEFFForStandIn(std::string text, char16_t standIn)
{
    if (standIn == 0)
        return text;
    const std::string bytes{static_cast<char>(0xE0 | standIn >> 12), static_cast<char>(0x80 | (standIn >> 6 & 0x3F)),
                            static_cast<char>(0x80 | (standIn & 0x3F))};
    for (size_t at = text.find(bytes); at != std::string::npos; at = text.find(bytes, at + 3))
        text.replace(at, 3, "\xEF\xBB\xBF");
    return text;
}

/** The UTF-8 of a code point (surrogates too, which UTF-8 has no form for: bytes of no character). */
inline std::string Utf8Of(uint32_t code)
{
    std::string bytes;
    if (code < 0x80)
        bytes += static_cast<char>(code);
    else if (code < 0x800)
        bytes += {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
    else if (code < 0x10000)
        bytes += {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    else
        bytes += {static_cast<char>(0xF0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3F)),
                  static_cast<char>(0x80 | (code >> 6 & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    return bytes;
}

/** A text in UTF-8, the characters that stand for raw bytes as characters (as text XML writes them). */
inline std::string Utf8(const MStringT<60>& text)
{
    MStringT<60> copy(text);
    const MBuffer bytes = MEncoding::UTF8Codec::EncodeCharacters(copy.GetModifiableCharacters(), copy.GetLength(), 0,
                                                                 MEncoding::UTF8Codec::CarriedBytes::AsCharacters);
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize()));
}

/** The UTF-16 units of a text, whatever kind of string holds it. */
inline std::u16string TextUnits(const MStringT<60>& text)
{
    std::u16string units;
    for (int i = 0; i < text.GetLength(); ++i)
        units.push_back(static_cast<char16_t>(text.GetAt(i).Code));
    return units;
}

/** How SameTree compares the values of elements. */
enum class ElementValues
{
    /** Unit by unit. */
    Exact,
    /** The first tree's as the text XML reader gives back what the writer wrote of them (CollapsedText). */
    AsRead,
};

/**
 * An element's value as the text XML reader gives back what the writer wrote of it: each run of
 * characters of code 32 and below but the line feed, the tab and the carriage return (written as
 * references) becomes one blank, and no character of code 32 and below stays at either end.
 */
inline std::u16string CollapsedText(const MStringT<60>& text)
{
    std::u16string collapsed;
    bool run = false;
    for (const char16_t unit : TextUnits(text))
    {
        if (unit <= 32 && unit != u'\n' && unit != u'\t' && unit != u'\r')
        {
            run = true;
            continue;
        }
        if (run)
            collapsed.push_back(u' ');
        run = false;
        collapsed.push_back(unit);
    }
    const size_t first = collapsed.find_first_not_of(u" \n\t\r");
    return first == std::u16string::npos ? std::u16string() : collapsed.substr(first, collapsed.find_last_not_of(u" \n\t\r") - first + 1);
}

/**
 * Whether two trees have the same names, attribute names and values unit by unit, and the same
 * values of elements as `values` says; each value is compared as the text MVariant::GetString
 * gives (what text XML writes of it).
 */
inline bool SameTree(const MXmlItem& a, const MXmlItem& b, ElementValues values = ElementValues::Exact)
{
    const std::u16string value = values == ElementValues::Exact ? TextUnits(a.GetValue().GetString()) : CollapsedText(a.GetValue().GetString());
    if (TextUnits(a.GetName()) != TextUnits(b.GetName()) || value != TextUnits(b.GetValue().GetString()))
        return false;
    const MAttribute* x = a.GetFirstAttribute();
    const MAttribute* y = b.GetFirstAttribute();
    for (; x && y; x = x->Next, y = y->Next)
        if (TextUnits(MStringT<60>(x->GetName().GetString())) != TextUnits(MStringT<60>(y->GetName().GetString())) ||
            TextUnits(x->Value.GetString()) != TextUnits(y->Value.GetString()))
            return false;
    if (x || y)
        return false;
    const MXmlItem* c = a.GetFirstChild();
    const MXmlItem* d = b.GetFirstChild();
    for (; c && d; c = c->GetNext(), d = d->GetNext())
        if (!SameTree(*c, *d, values))
            return false;
    return !c && !d;
}

/**
 * The tree as one run of units, exactly: each element's name, value (as MVariant::GetString
 * spells it), attributes and children, in document order, each text after its length. A unit
 * `standIn` of a name or text is taken for U+FEFF (WithStandInForFEFF).
 */
inline std::u16string TreeUnits(const MXmlItem& item, char16_t standIn = 0)
{
    std::u16string units;
    const auto add = [&units, standIn](char16_t kind, const std::u16string& text) {
        units += kind;
        for (const char digit : std::to_string(text.size()))
            units += static_cast<char16_t>(digit);
        units += u':';
        for (const char16_t unit : text)
            units += standIn != 0 && unit == standIn ? u'\uFEFF' : unit;
    };
    add(u'<', TextUnits(item.GetName()));
    add(u'=', TextUnits(item.GetValue().GetString()));
    for (const MAttribute* a = item.GetFirstAttribute(); a; a = a->Next)
    {
        add(u'a', TextUnits(MStringT<60>(a->GetName().GetString())));
        add(u'v', TextUnits(a->Value.GetString()));
    }
    for (const MXmlItem* c = item.GetFirstChild(); c; c = c->GetNext())
        units += TreeUnits(*c, standIn);
    units += u'>';
    return units;
}
