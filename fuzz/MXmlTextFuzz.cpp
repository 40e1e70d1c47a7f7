// Fuzzes the text XML reader. The first input byte chooses the form, the rest is the document:
//   even: plain text (LoadXML);
//   odd:  the document compressed here with zlib, read through LoadXMLCompressed.
// The plain text must load exactly as the general markup parser with the tree-building handler
// loads it: the same failure and the same (possibly partial) tree, unless the reader refuses it
// for a reason of its own (a zero byte, bytes that are no UTF-8 or no declared ASCII, UTF-16 or
// UTF-32, what stands before its first element, an empty encoding name), which the text must then
// earn; the parser reads a stand-in for each U+FEFF, which the reader keeps and the parser's codec
// drops, and only a text that both read in the same encodings is compared (WithStandInForFEFF:
// the reader takes an encoding only from the declaration at the start, the parser from any
// instruction). A text that loads is UTF-8 throughout unless a declaration named another
// encoding. A tree that loads is written again in the indented, compact and compressed layouts:
// unless one of its names is no XML name or one of its values holds a character text XML cannot
// carry (a control character in a value, U+FFFE, U+FFFF), which the writer refuses, each layout
// must read back to exactly the same tree; its plain MBX must read back to itself unless MBX
// cannot carry it (an attribute name beyond U+00FF). The same document read as a record of the
// program's own (MXmlMarkup::WellFormed) is refused or gives a tree of XML names only, which each
// layout writes and reads back as a record again.
#include "FuzzSupport.h"

#include "../tests/kernel/MXmlBinaryTestHelpers.h"
#include "../tests/kernel/MXmlTextTestHelpers.h"

#include "kernel/MCompressStream.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "kernel/MXmlItem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace
{
std::string PlainMBX(const MXmlItem& item)
{
    MMemoryStream stream;
    item.SaveMBX(stream, false);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

/** The failure's code and message, or empty when `load` succeeds. */
template <class Load>
std::string FailureOf(Load load)
{
    try
    {
        load();
    }
    catch (MException& e)
    {
        return std::to_string(e.GetCode()) + " " + e.GetMessage().GetSTDString();
    }
    return std::string();
}

void CheckSameAsMarkupParser(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    char16_t standIn = 0;
    bool comparable = true;
    const std::string theirText = WithStandInForFEFF(text, standIn, comparable);
    MMemoryStream ours, theirs;
    ours.Attach(data, static_cast<long long>(size));
    theirs.Attach(theirText.data(), static_cast<long long>(theirText.size()));
    std::unique_ptr<MXmlItem> a(new MXmlItem()), b(new MXmlItem());
    const std::string failure = FailureOf([&] { a->LoadXML(ours); });
    long long offset = 0;
    if (const OwnRefusal kind = OwnRefusalOf(failure, offset); kind != OwnRefusal::None)
    {
        FuzzRequire(EarnsOwnRefusal(text, kind, offset), "the reader's own refusal names what the text holds");
        return;
    }
    FuzzRequire(!failure.empty() || text.find('\0') == std::string::npos, "a text with a zero byte is refused");
    FuzzRequire(!failure.empty() || !DeclaresOnlyUTF8(text) || FirstMalformed(text) == std::string::npos,
                "a text that is not UTF-8 is refused");
    if (!comparable)
        return;
    FuzzRequire(failure == WithFEFFForStandIn(FailureOf([&] { LoadWithMarkupParser(*b, theirs); }), standIn), "the markup parser fails alike");
    FuzzRequire(TreeUnits(*a) == TreeUnits(*b, standIn), "the markup parser builds the same tree");
    FuzzRequire(ours.GetPosition() == theirs.GetPosition(), "the markup parser reads as far");
}

enum class Layout
{
    Indented,
    Compact,
    Compressed
};

/** Writes `item` in the layout and loads it (as `markup` says) into a new tree. */
std::unique_ptr<MXmlItem> SavedAndLoaded(const MXmlItem& item, Layout layout, MXmlMarkup markup = MXmlMarkup::Lenient)
{
    MMemoryStream stream;
    item.SaveXML(stream, layout == Layout::Compressed, layout == Layout::Compact);
    stream.Seek(0, MStream::SeekFromStart);
    std::unique_ptr<MXmlItem> again(new MXmlItem());
    if (layout == Layout::Compressed)
        again->LoadXMLCompressed(stream, markup);
    else
        again->LoadXML(stream, markup);
    return again;
}

/**
 * Whether every element and attribute name of the tree is one text XML carries (an XML name), and
 * every value holds only characters it carries (an element's holds what an attribute's may).
 */
bool HasOnlyXmlNames(MXmlItem& root)
{
    MXmlItem::IteratorRecursive walk;
    walk.Reset(&root);
    while (++walk)
    {
        const MStringT<24>* text = walk->GetValue().GetText();
        if (!walk->GetSharedName().ReadsBackAsElementName() ||
            (text && !MXmlItem::ReadsBackAsText(MStringT<60>(*text), MXmlItem::TextPart::AttributeValue)))
            return false;
        for (const MAttribute* a = walk->GetFirstAttribute(); a != nullptr; a = a->Next)
            if (!a->GetSharedName().ReadsBackAsAttributeName() ||
                (a->Value.GetText() && !MXmlItem::ReadsBackAsText(MStringT<60>(*a->Value.GetText()), MXmlItem::TextPart::AttributeValue)))
                return false;
    }
    return true;
}

/** The document read as a record: refused, or a tree of XML names that each layout writes and reads back as a record. */
void CheckWellFormedReading(const uint8_t* data, size_t size)
{
    MMemoryStream input;
    input.Attach(data, static_cast<long long>(size));
    std::unique_ptr<MXmlItem> item(new MXmlItem());
    try
    {
        item->LoadXML(input, MXmlMarkup::WellFormed);
    }
    catch (MException&)
    {
        return;
    }
    FuzzRequire(HasOnlyXmlNames(*item), "a record's names are XML names");
    try
    {
        for (const Layout layout : {Layout::Indented, Layout::Compact, Layout::Compressed})
            FuzzRequire(SameTree(*SavedAndLoaded(*item, layout, MXmlMarkup::WellFormed), *item), "a record reads back as a record");
    }
    catch (MException& e)
    {
        std::fprintf(stderr, "%s\n", e.GetMessage().GetSTDString().c_str());
        FuzzRequire(false, "a record writes and reads back");
    }
}

bool IsUnpairedSurrogate(const MStringT<60>& text, int i)
{
    const char16_t code = static_cast<char16_t>(text[i]);
    if (code >= 0xD800 && code < 0xDC00)
        return i + 1 >= text.GetLength() || static_cast<char16_t>(text[i + 1]) < 0xDC00 ||
               static_cast<char16_t>(text[i + 1]) >= 0xE000;
    if (code >= 0xDC00 && code < 0xE000)
        return i == 0 || static_cast<char16_t>(text[i - 1]) < 0xD800 || static_cast<char16_t>(text[i - 1]) >= 0xDC00;
    return false;
}

bool HasUnpairedSurrogate(const MStringT<60>& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
        if (IsUnpairedSurrogate(text, i))
            return true;
    return false;
}

/**
 * True when an element or attribute name holds an unpaired surrogate. UTF-8 has no form for one,
 * so the writer refuses it and a loaded tree holding one could not be saved; the decoder must
 * never produce one from encoded surrogates (ED A0 80 to ED BF BF).
 */
bool HasUnwritableName(MXmlItem& root)
{
    MXmlItem::IteratorRecursive walk;
    walk.Reset(&root);
    while (++walk)
    {
        if (HasUnpairedSurrogate(walk->GetName()))
            return true;
        for (const MAttribute* a = walk->GetFirstAttribute(); a != nullptr; a = a->Next)
            if (HasUnpairedSurrogate(a->GetName().GetString()))
                return true;
    }
    return false;
}

void CheckRoundTrips(const MXmlItem& item)
{
    FuzzRequire(SameTree(*SavedAndLoaded(item, Layout::Indented), item), "indented round trip");
    FuzzRequire(SameTree(*SavedAndLoaded(item, Layout::Compact), item), "compact round trip");
    FuzzRequire(SameTree(*SavedAndLoaded(item, Layout::Compressed), item), "compressed round trip");
    // Names the text allows survive the binary form too, but for attribute names that MBX cannot
    // carry, whose refusal its writer's own target holds to its rule.
    if (!ExpectedRefusal(item).empty())
        return;
    const std::string reference = PlainMBX(item);
    MMemoryStream mbx;
    mbx.Write(reference.data(), static_cast<long long>(reference.size()));
    mbx.Seek(0, MStream::SeekFromStart);
    const std::unique_ptr<MXmlItem> binary(new MXmlItem());
    binary->LoadMBX(mbx);
    FuzzRequire(PlainMBX(*binary) == reference, "MBX round trip");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool compressed = (data[0] & 1) != 0;
    MMemoryStream input;
    if (compressed)
    {
        MZLibStream filter;
        filter.Reset(&input, 1, 100);
        filter.Write(data + 1, static_cast<long long>(size - 1));
        filter.Finalize();
        filter.Close();
        input.Seek(0, MStream::SeekFromStart);
    }
    else
    {
        input.Attach(data + 1, static_cast<long long>(size - 1));
        CheckSameAsMarkupParser(data + 1, size - 1);
        CheckWellFormedReading(data + 1, size - 1);
    }

    std::unique_ptr<MXmlItem> item(new MXmlItem());
    try
    {
        if (compressed)
            item->LoadXMLCompressed(input);
        else
            item->LoadXML(input);
    }
    catch (MException&)
    {
        // A failed load leaves a partial tree: it must still be writable, or refused as any tree is.
        try
        {
            (void)PlainMBX(*item);
        }
        catch (MException&)
        {
        }
        return 0;
    }
    FuzzRequire(!HasUnwritableName(*item), "a loaded name holds no unpaired surrogate");
    if (!HasOnlyXmlNames(*item))
    {
        bool refused = false;
        try
        {
            (void)SavedAndLoaded(*item, Layout::Compact);
        }
        catch (MException&)
        {
            refused = true;
        }
        FuzzRequire(refused, "a tree with a name or a value that text XML cannot carry is not written as text XML");
        return 0;
    }
    try
    {
        CheckRoundTrips(*item);
    }
    catch (MException& e)
    {
        // Nothing of a loaded tree may fail to write or read back.
        std::fprintf(stderr, "%s\n", e.GetMessage().GetSTDString().c_str());
        FuzzRequire(false, "a loaded tree writes and reads back");
    }
    return 0;
}
