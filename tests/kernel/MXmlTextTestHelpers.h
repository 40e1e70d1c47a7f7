#pragma once

// The text XML loader as the general markup parser builds the tree (MWordParser over the stream,
// MLibraryInternals::MXMLParser handling), the reference that MXmlItem::LoadXML is held to by the
// tests and the text XML fuzz target, with the refusals the reader makes beyond it; and the exact
// comparison of trees that a text XML round trip is held to.

#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MStream.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MWordParser.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlParser.h"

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

/**
 * Whether `failure` (a message) is one of the refusals of MXmlItem::LoadXML that the markup parser
 * does not make: a zero byte, or a byte before the first element that is no blank, byte-order
 * mark, declaration, comment or processing instruction. The place in the document it names goes
 * to `offset`, the kind to `zeroByte`.
 */
inline bool IsOwnRefusal(const std::string& failure, long long& offset, bool& zeroByte)
{
    static const std::string zero = "Invalid file contents. The document holds a zero byte at byte ";
    static const std::string stray = "Invalid file contents. Byte ";
    static const std::string strayEnd =
        " stands before the first element and is no blank, byte-order mark, declaration, comment or processing instruction.";
    // The message alone, after the code that the tests put before it.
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
    long long line = 0;
    zeroByte = follows(zero);
    if (!zeroByte && !follows(stray))
        return false;
    return number(offset) && follows(" (line ") && number(line) && follows(zeroByte ? ")." : ")" + strayEnd) && at == failure.size();
}

/**
 * Whether the document `text` earns the refusal that IsOwnRefusal read: at `offset` stands its
 * first zero byte; or a byte that may stand before the first element in no blank, byte-order
 * mark, declaration, comment or processing instruction: a control character, a byte of no
 * well-formed UTF-8 sequence, a byte-order mark after the first bytes, or the special character
 * of a "<" construct that is none of those ("<>").
 */
inline bool EarnsOwnRefusal(const std::string& text, long long offset, bool zeroByte)
{
    if (offset < 0 || offset >= static_cast<long long>(text.size()))
        return false;
    const auto at = static_cast<size_t>(offset);
    if (zeroByte)
        return text[at] == '\0' && text.find('\0') == at;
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
 * characters of code 32 and below but the line feed (written as a reference) becomes one blank,
 * and no character of code 32 and below stays at either end.
 */
inline std::u16string CollapsedText(const MStringT<60>& text)
{
    std::u16string collapsed;
    bool run = false;
    for (const char16_t unit : TextUnits(text))
    {
        if (unit <= 32 && unit != u'\n')
        {
            run = true;
            continue;
        }
        if (run)
            collapsed.push_back(u' ');
        run = false;
        collapsed.push_back(unit);
    }
    const size_t first = collapsed.find_first_not_of(u" \n");
    return first == std::u16string::npos ? std::u16string() : collapsed.substr(first, collapsed.find_last_not_of(u" \n") - first + 1);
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
