// Text XML loading is held to the general markup parser with the tree-building handler: for every
// document, however damaged, both must give the same tree, the same failure and the same stream
// position, unless the reader refuses the document for a reason of its own (a zero byte, bytes
// that are no UTF-8 or no declared ASCII, UTF-16 or UTF-32, what stands before its first
// element, an empty encoding name), which the document must then earn, or the two read its bytes
// in other encodings (the reader reads the rest of a declaration's line in the encoding it names,
// knows names the parser finds no codec for, and takes an encoding only from the declaration at
// the start of the document). The reader keeps U+FEFF, which the parser's codec drops: the
// parser reads a stand-in.

#include "kernel/MXmlItem.h"

#include "kernel/MEncoding.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "../common/MZLibText.h"
#include "MStringTestHelpers.h"
#include "MXmlTextTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace
{
/** What a load did: the failure (empty when none), the tree (TreeUnits), how far the stream was read. */
struct Outcome
{
    std::string Failure;
    std::u16string Tree;
    long long Position = 0;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << "failure \"" << outcome.Failure << "\", position " << outcome.Position << ", tree of " << outcome.Tree.size() << " bytes";
}

/** Runs `load`; a unit `standIn` of the tree and the failure is taken for U+FEFF (WithStandInForFEFF). */
template <class Load>
Outcome Run(MStream& stream, Load load, char16_t standIn = 0)
{
    Outcome outcome;
    MXmlItem item;
    try
    {
        load(item, stream);
    }
    catch (MException& e)
    {
        outcome.Failure = WithFEFFForStandIn(std::to_string(e.GetCode()) + " " + e.GetMessage().GetSTDString(), standIn);
    }
    outcome.Tree = TreeUnits(item, standIn);
    outcome.Position = stream.GetPosition();
    return outcome;
}

/** A memory stream that hands out at most `piece` bytes per read and fails once `failAt` bytes were read (-1: never). */
class AwkwardStream final : public MMemoryStream
{
public:
    AwkwardStream(const std::string& text, long long piece, long long failAt) : Piece(piece), FailAt(failAt)
    {
        Attach(text.data(), static_cast<long long>(text.size()));
    }

    long long Read(void* buffer, long long length) override
    {
        if (FailAt >= 0 && GetPosition() >= FailAt)
            throw MException::StreamFailure("Read error.");
        return MMemoryStream::Read(buffer, std::min(length, Piece));
    }

private:
    long long Piece;
    long long FailAt;
};

/**
 * Both loaders on the text through fresh streams of one kind; expects the same outcome, unless
 * the reader refused for a reason of its own that the document earns.
 */
void ExpectSameOutcome(const std::string& text, long long piece = 1 << 30, long long failAt = -1)
{
    char16_t standIn = 0;
    bool comparable = true;
    const std::string referenceText = WithStandInForFEFF(text, standIn, comparable);
    AwkwardStream ours(text, piece, failAt);
    AwkwardStream reference(referenceText, piece, failAt);
    const Outcome expected = Run(reference, LoadWithMarkupParser, standIn);
    const Outcome actual = Run(ours, [](MXmlItem& item, MStream& stream) { item.LoadXML(stream); });
    long long offset = 0;
    if (const OwnRefusal kind = OwnRefusalOf(actual.Failure, offset); kind != OwnRefusal::None)
    {
        EXPECT_TRUE(EarnsOwnRefusal(text, kind, offset)) << actual.Failure << "\ndocument: " << text.substr(0, 200);
        return;
    }
    if (actual.Failure.empty())
    {
        EXPECT_EQ(text.find('\0'), std::string::npos) << "a document with a zero byte loaded: " << text.substr(0, 200);
        // Only the lines that a declaration gave another codec are not read as UTF-8.
        if (DeclaresOnlyUTF8(text))
        {
            EXPECT_EQ(FirstMalformed(text), std::string::npos) << "a document that is not UTF-8 loaded: " << text.substr(0, 200);
        }
    }
    if (!comparable)
        return;
    EXPECT_EQ(actual, expected) << "document (" << text.size() << " bytes): " << text.substr(0, 200);
}

/** A document with every construct the reader knows, spread over lines, and with faults of many kinds. */
std::string RichDocument()
{
    return "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<!DOCTYPE catalogue [ <!ENTITY x \"y\"> ]>\n"
           "<!-- a comment\n  over -- lines -->\n"
           "<catalogue version=\"12.4\" note=\"a &amp; b &lt;c&gt; &#10; &quot;q&quot; &bogus; &\">\r\n"
           "\t<product id=product-1 name=\"two\n words\" empty=\"\" odd==x>\n"
           "\t\tfirst   line\t of\ttext\n"
           "\t\tsecond &amp; line caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb9\n"
           "\t\t<file path=\"/Library/Audio/Plug-Ins/VST3/Product1/Contents/part0.bin\" size=\"12\"/>\n"
           "\t\tafter the child <![CDATA[ <raw> &amp; ]]> and <![ other [ skipped ]]>\n"
           "\t\t<TAG kind=\"x\"></tag>\n"
           "\t</product>\n"
           "\t< spaced a = \"1\" / >\n"
           "\t<bad\xff\xfe name=\"\xc3\x28 \xe2\x82\"/>\n"
           "</catalogue>\n"
           "trailing text is never read"s;
}
} // namespace

/**
 * A document that loads whole, as the writer writes one (numbers, escapes, letters beyond ASCII)
 * after a prolog of every kind that may stand before the first element.
 */
std::string WholeDocument()
{
    MXmlItem root(MStringT<60>("settings"));
    root.SetAttribute(MStringAndHashT<24>(MStringT<60>("path")), MVariant(MStringT<60>(u"/Users/J\u00fcrgen/Plug-Ins & \u65e5\u672c")));
    for (int i = 0; i < 12; ++i)
    {
        MXmlItem* item = root.AddSubItem(MStringT<60>("item"));
        item->SetAttribute(MStringAndHashT<24>(MStringT<60>("name")), MVariant(MStringT<60>(u"\u00c9t\u00e9 <\u00d8> \"\U0001F3B9\"")));
        item->SetAttribute(MStringAndHashT<24>(MStringT<60>("size")), MVariant(int64_t(1000003) * i));
        item->SetAttribute(MStringAndHashT<24>(MStringT<60>("gain")), MVariant(0.1 * i - 0.35));
        item->SetValue(MVariant(MStringT<60>(u"Stra\u00dfe & caf\u00e9 at 'one' o'clock")));
    }
    MMemoryStream stream;
    root.SaveXML(stream, false, false);
    const std::string written(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
    const size_t body = written.find("<settings");
    return "\xef\xbb\xbf" + written.substr(0, body) + "<!DOCTYPE settings>\r\n<!-- caf\xc3\xa9 \xe6\x97\xa5 -->\t<?note a=\"1\"?>\n" +
           written.substr(body);
}

/** The failure of LoadXML over `text` (read as `markup` says), empty when it loads; the tree in `tree`. */
std::string LoadFailureOf(const std::string& text, MXmlItem& tree, MXmlMarkup markup = MXmlMarkup::Lenient)
{
    MMemoryStream stream;
    stream.Attach(text.data(), static_cast<long long>(text.size()));
    try
    {
        tree.LoadXML(stream, markup);
    }
    catch (MException& e)
    {
        return e.GetMessage().GetSTDString();
    }
    return std::string();
}

/**
 * The loaders beside LoadXML refuse the damaged `text` too: the one of any stored form, and the
 * compressed form's loader with LoadXML's `expected` message (`at`: the damage's place, for the trace).
 */
void ExpectRefusedByTheOtherLoaders(const std::string& text, const std::string& expected, size_t at)
{
    MXmlItem tree;
    MMemoryStream any;
    any.Attach(text.data(), static_cast<long long>(text.size()));
    EXPECT_THROW(tree.Load(any), MException) << "at " << at;
    const std::string zlib = MZLibText(text);
    MMemoryStream compressed;
    compressed.Attach(zlib.data(), static_cast<long long>(zlib.size()));
    try
    {
        tree.LoadXMLCompressed(compressed);
        ADD_FAILURE() << "compressed, at " << at;
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetMessage().GetSTDString(), expected);
    }
}

TEST(MXmlTextReaderTest, EdgeCasesMatchTheMarkupParser)
{
    const std::string cases[] = {
        "",
        " \n\t\r\n",
        "<a/>",
        "<a></a>",
        "<a>",
        "<a><b>text",
        "<a>text</a> more <b/>",
        "<A><b></B></a>",
        "<\xc3\xa9l\xc3\xa8ve></eleve>",
        "<a></b>",
        "</a>",
        "text before <a/>",
        "<a x=\"unterminated",
        "<a x='unterminated",
        "<a x='1' y = 'two words' z='say \"hi\"' w=\"it's\"/>",
        "<a x='line\nover\r\nlines' y=''/>",
        "<a x='&amp;&apos;'>'text'</a>",
        "<a x=\n'1'/>",
        "<a x=",
        "<a x='",
        "<root><a x=\"1\"/><b x=\"2",
        "<root><a></b></root>",
        "<root><a/></wrong>",
        "<a x=\"value\nover\r\nthree\rlines\"/>",
        "<a x=\"one\r\n\r\n\r\r\ntwo\"/>",
        "<a><!-- open",
        "<a x>",
        "<a =",
        "<a /x>",
        "<a/b>",
        "<a/",
        "<a b c=\"1\"/>",
        "<a b",
        "<a b=",
        "<a b=\n",
        "<a b=\"x\" c=",
        "<a ? x>",
        "<a ?>",
        "<",
        "<>",
        "</>",
        "<=>",
        "< /a>",
        "</a x>",
        "<a/>\n</a>",
        "<!-- only -->",
        "<?xml version=\"1.0\"?>",
        "<?xml encoding=\"no such codec\"?><a/>",
        "<?><a/>?><b/>",
        "<?\?><a/>",
        "<?x?><a/>",
        "<?xm",
        "<a><?",
        "<a><?pi",
        "< ?pi ?><a/>?><b/>",
        "<?xml?><a/>",
        "<?xmlx a='?>'?><a/>",
        "<?XmL encoding=\"iso-8859-1\"?><a>caf\xe9</a>",
        "<?pi encoding=\"iso-8859-1\"?><a>caf\xc3\xa9</a>",
        "<?xml\nencoding=\"iso-8859-1\"?><a>caf\xe9</a>",
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>caf\xe9</a>\n<b>caf\xe9</b>",
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a>caf\xe9</a>",
        "<?xml encoding=\"utf-16\"?>\na\0<\0b\0/\0>\0"s,
        "<?xml encoding=\"iso-8859-1\" encoding=\"utf-8\"?>\n<a>caf\xc3\xa9</a>",
        "<a x=\"&amp;&lt;&gt;&apos;&quot;&#10;&AMP;&amp\"> &amp;lt; &#10; </a>",
        "<a>&#10;</a>",
        "<a>  &#10;  x  </a>",
        "<a> <![CDATA[ one ]]> <![CDATA[two]]> <![cdata[three]]> </a>",
        "<a><![CDATA[ never closed",
        "<a><![CDATA",
        "<a><!",
        "<a><!-",
        "<a><!DOCTYPE",
        "<a>\xef\xbb\xbf x \xef\xbb\xbf</a>",
        "<a\tb=\"1\"\nc=\"2\"\r\n/>",
        "<a\n>\n</a\n>",
        "<a>x</a\n\n\n>",
        std::string("<a>x\0y</a>", 10),
        std::string("<a\0b/>", 6),
        "<a>\x01\x02\x1f text</a>",
        "\r\n\r\n<a/>\r",
        "<a>\r</a>",
        RichDocument(),
        std::string(RichDocument()).insert(RichDocument().find("</catalogue>"), "\t<nul x=\"a\0b\"/>\n"s),
    };
    for (const std::string& text : cases)
        ExpectSameOutcome(text);
}

TEST(MXmlTextReaderTest, LongLinesNamesAndValuesMatchTheMarkupParser)
{
    // Lines ending at and around the stream's 1024-byte pieces, a carriage return on either side
    // of a piece boundary, one line far longer than a piece, names and values at the lengths where
    // strings change their storage, and more distinct names than the reader remembers.
    std::vector<std::string> documents;
    for (const int length : {1020, 1021, 1022, 1023, 1024, 1025, 2046, 2047, 2048, 2049, 5000})
        for (const char* end : {"\n", "\r\n"})
        {
            std::string line = "<a v=\"";
            line += std::string(static_cast<size_t>(std::max(0, length - 12)), 'x');
            line += "\">";
            documents.push_back(line + end + "text" + end + "</a>" + end);
        }

    std::string sizes = "<root>\n";
    for (const int length : {1, 22, 23, 24, 58, 59, 60, 61, 200})
    {
        const std::string name(static_cast<size_t>(length), 'n');
        const std::string value(static_cast<size_t>(length), 'v');
        sizes += "<" + name + " " + name + "=\"" + value + "\">" + value + "</" + name + ">\n";
    }
    documents.push_back(sizes + "</root>");

    std::string many = "<root>";
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 300; ++i)
        {
            const std::string n = std::to_string(round == 0 ? i : 299 - i);
            many += "<e" + n + " a" + n + "=\"" + n + "\" A" + n + "=\"x\"></E" + n + ">";
        }
    documents.push_back(many + "</root>");
    // The same on one line and spread over many.
    std::string spread = many;
    std::replace(spread.begin(), spread.end(), ' ', '\n');
    documents.push_back(spread + "</root>");

    for (const std::string& text : documents)
        ExpectSameOutcome(text);
}

TEST(MXmlTextReaderTest, LinesOfEveryKindReadTogetherMatchTheMarkupParser)
{
    // Lines that are read ahead together: ASCII ones with and without entity references among
    // lines that are not ASCII or hold a zero, texts over several lines and with a blank before
    // "<", and names that follow each other in changing orders.
    std::string text = "<root>\n";
    for (int i = 0; i < 200; ++i)
    {
        text += "\t<item id=\"" + std::to_string(i) + "\" size=\"" + std::to_string(i * 7) + "\">\n";
        switch (i % 7)
        {
        case 0: text += "\t\tplain words here <b/>\n"; break;
        case 1: text += "\t\tAT&amp;T &lt;b&gt;\n"; break;
        case 2: text += "\t\tcaf\xc3\xa9 au lait\n"; break;
        case 3: text += std::string("\t\tzero\0byte\n", 12); break;
        case 4: text += "\t\tone\n\t\ttwo  three\tfour <!-- c --> five \n"; break;
        case 5: text += "\t\t<file path=\"a&amp;b\" size=\"1\"/><file size=\"2\" path=\"p\"/>\n"; break;
        default: text += "\t\t<tag kind=\"x\"/>\n"; break;
        }
        text += "\t</item>\n";
    }
    text += "</root>\n";
    ExpectSameOutcome(text);
    // The same after the declaration changed the codec for the lines still to be read.
    ExpectSameOutcome("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n" + text);
}

TEST(MXmlTextReaderTest, StreamsThatReadLittleOrFailMatchTheMarkupParser)
{
    const std::string text = RichDocument();
    for (const long long piece : {1LL, 3LL, 7LL, 1000LL})
        ExpectSameOutcome(text, piece);
    // A failing read ends the input as its end does, wherever it happens.
    for (const long long failAt : {0LL, 1LL, 100LL, 300LL, 600LL})
        for (const long long piece : {5LL, 1LL << 20})
            ExpectSameOutcome(text, piece, failAt);
}

TEST(MXmlTextReaderTest, DamagedDocumentsMatchTheMarkupParser)
{
    SeededNumbers next{20261214};
    for (int round = 0; round < 3000; ++round)
    {
        // Every other one from a document that loads whole.
        const std::string text = round % 2 == 0 ? RichDocument() : WholeDocument();
        std::string damaged = text;
        const int changes = 1 + static_cast<int>(next() % 6);
        for (int i = 0; i < changes; ++i)
        {
            const size_t at = next() % damaged.size();
            const char replacement = "<>/=\"!?-[]&;\n\r x\t\xff\xc3\0"[next() % 21];
            switch (next() % 3)
            {
            case 0:
                damaged[at] = replacement;
                break;
            case 1:
                damaged.insert(at, 1, replacement);
                break;
            default:
                damaged.erase(at, 1 + next() % 8);
                break;
            }
        }
        damaged.resize(damaged.size() - std::min<size_t>(damaged.size(), next() % 40));
        ExpectSameOutcome(damaged);
        if (::testing::Test::HasFailure())
            return;
    }
}

namespace
{
/**
 * A run of text of one kind of character, as a value or text may hold it: ASCII words and
 * delimiters, entity references, characters of two, three and four bytes (U+FEFF, the raw-byte
 * characters U+10FE00 to U+10FEFF among them), and, where `faults` allows, U+0000, lone
 * surrogates and bytes of no well-formed sequence.
 */
std::string RandomRun(SeededNumbers& next, bool faults)
{
    static const char* const references[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#10;", "&AMP;", "&bogus;", "&", "&amp"};
    const int length = 1 + static_cast<int>(next() % 20);
    std::string run;
    switch (next() % (faults ? 11 : 8))
    {
    case 0:
    case 1:
        for (int i = 0; i < length; ++i)
            run += "abcdefghijklmnopqrstuvwxyzABC0123456789-./_ "[next() % 44];
        break;
    case 2:
        run += " \t\r\n!/<>=?'\"[]-;&"[next() % 17];
        break;
    case 3:
        run += references[next() % (sizeof(references) / sizeof(references[0]))];
        break;
    case 4:
        for (int i = 0; i < length; ++i)
            run += Utf8Of(0x80 + next() % (0x800 - 0x80));
        break;
    case 5:
        for (int i = 0; i < length; ++i)
        {
            const uint32_t code = next() % 8 == 0 ? 0xFEFF : 0x800 + next() % (0x10000 - 0x800);
            run += Utf8Of(code >= 0xD800 && code < 0xE000 ? code + 0x800 : code);
        }
        break;
    case 6:
        for (int i = 0; i < length; ++i)
            run += Utf8Of(next() % 2 ? 0x10FE00 + next() % 0x100 : 0x10000 + next() % (0x110000 - 0x10000));
        break;
    case 7:
        // A word of another script after a word of ASCII, at every length against the steps of 8 and 16 bytes.
        run += std::string(static_cast<size_t>(length), 'w') + Utf8Of(0xE9) + Utf8Of(0x65E5);
        break;
    case 8:
        // Rarely, so that most documents with faults are read on past them.
        run += next() % 64 == 0 ? std::string(1, '\0') : Utf8Of(0xFEFF);
        break;
    case 9:
        run += Utf8Of(0xD800 + next() % 0x800);
        break;
    default:
    {
        static const char* const broken[] = {"\x80", "\xbf", "\xc0\x80", "\xc3", "\xe6\x97", "\xf0\x9f\x8e", "\xf5\x80\x80\x80", "\xff", "\xed\xa0\x80\xed\xb0\x80"};
        run += broken[next() % (sizeof(broken) / sizeof(broken[0]))];
        break;
    }
    }
    return run;
}
} // namespace

TEST(MXmlTextReaderTest, ValuesAndTextsOfEveryKindOfCharacterMatchTheMarkupParser)
{
    // Lines of elements whose values and texts are random runs of every kind of character, at
    // every length: the reader takes a line whose bytes are well-formed from its bytes and
    // decodes every other one, and either must read as the markup parser reads. Every fourth
    // document holds faults too, which must be refused or read as the parser reads them.
    SeededNumbers next{20261219};
    for (int round = 0; round < 400; ++round)
    {
        const bool faults = round % 4 == 3;
        const auto value = [&next, faults] {
            std::string text;
            for (int runs = static_cast<int>(next() % 8); runs > 0; --runs)
                text += RandomRun(next, faults);
            return text;
        };
        std::string text = "<root>\n";
        for (int line = 0; line < 12; ++line)
        {
            std::string first = value(), second = value();
            // Each value in quotes of either kind, holding the other kind.
            std::replace(first.begin(), first.end(), '"', '\'');
            std::replace(second.begin(), second.end(), '\'', '"');
            text += "\t<item name=\"" + first + "\" path='" + second + "'>" + value() + "</item>\n";
        }
        text += "</root>\n";
        ExpectSameOutcome(text);
        // The same document cut short anywhere before its root ends, or with an element closed by
        // another element's name, is refused whole: never taken for a shorter document.
        const size_t rootEnd = text.rfind("</root>") + 7;
        const std::string cut = text.substr(0, 1 + next() % (rootEnd - 1));
        std::string misnested = text;
        const size_t close = misnested.find("</item>", next() % rootEnd);
        if (close != std::string::npos && close + 7 < rootEnd)
            misnested.replace(close, 7, next() % 2 ? "</root>" : "</name>");
        std::vector<std::string> damagedForms{cut};
        if (misnested != text)
            damagedForms.push_back(misnested);
        for (const std::string& damaged : damagedForms)
        {
            MXmlItem tree;
            MMemoryStream stream;
            stream.Attach(damaged.data(), static_cast<long long>(damaged.size()));
            EXPECT_THROW(tree.LoadXML(stream), MException) << "document (" << damaged.size() << " bytes): " << damaged.substr(0, 200);
            ExpectSameOutcome(damaged);
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(MXmlTextReaderTest, RepeatedNamesThatDifferLateOrGoOnMatchTheMarkupParser)
{
    // A name the document repeats is recognised in a line by its first eight bytes at once and
    // the rest after them: names of every length around those steps, each beside names that
    // differ from it in one byte anywhere (an ASCII letter, a letter of two bytes, the other
    // case) or go on past it, following each other in random orders and closed by either case.
    SeededNumbers next{20261219};
    for (int length = 1; length <= 20; ++length)
    {
        const std::string base = "n" + std::string(static_cast<size_t>(length - 1), 'a');
        std::vector<std::string> names{base, base + "b", base + "\xc3\xa9"};
        for (int at = 0; at < length; ++at)
            for (const char* other : {"b", "A", "\xc3\xa9"})
            {
                std::string changed = base;
                changed.replace(static_cast<size_t>(at), 1, other);
                names.push_back(changed);
            }
        const auto pick = [&next, &names]() -> const std::string& { return names[next() % names.size()]; };
        std::string text = "<root>\n";
        for (int line = 0; line < 300; ++line)
        {
            const std::string& element = next() % 2 ? base : pick();
            const std::string& key = next() % 2 ? base : pick();
            text += "\t<" + element + " " + key + "=\"" + std::to_string(line) + "\"";
            if (next() % 3 == 0)
                text += " " + pick() + "='x'";
            if (next() % 2)
                text += "/>\n";
            else
            {
                std::string closing = element;
                if (next() % 2)
                    std::transform(closing.begin(), closing.end(), closing.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
                text += ">t</" + closing + ">\n";
            }
        }
        ExpectSameOutcome(text + "</root>\n");
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(MXmlTextReaderTest, PlainDocumentBeyondTheLimitFails)
{
    // An element that never ends: lines of blanks without end. Reading past the limit is damaged
    // data, not the end of the document (which would load the element as if it were complete).
    class EndlessStream final : public MStream
    {
    public:
        long long Read(void* buffer, long long length) override
        {
            auto* bytes = static_cast<char*>(buffer);
            for (long long i = 0; i < length; ++i, ++Offset)
                bytes[i] = Offset < 3 ? "<a>"[Offset] : (Offset % 1000 == 0 ? '\n' : ' ');
            return length;
        }

    private:
        long long Offset = 0;
    };
    EndlessStream endless;
    MXmlItem item;
    try
    {
        item.LoadXML(endless);
        ADD_FAILURE() << "the endless document loaded";
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetMessage().GetSTDString(), "The document is larger than the 64 MiB that are read back.");
        EXPECT_EQ(e.GetCode(), 256);
    }
}

TEST(MXmlTextReaderTest, AZeroByteAnywhereMakesTheDocumentDamaged)
{
    MXmlItem tree;
    // The zero byte ended its line, and the element after it was gone without a word.
    EXPECT_EQ(LoadFailureOf("<a>\n<b>one</b>\0<c>two</c>\n<d/>\n</a>"s, tree),
              "Invalid file contents. The document holds a zero byte at byte 14 (line 2).");

    // A zero byte, or a zero-filled block as a crash leaves one, put anywhere into a document
    // that loads, also after its root's end and in documents of many pieces, is refused and
    // named, by every loader.
    std::string large = WholeDocument();
    while (large.size() < 5000)
        large.insert(large.find("\t<item"), "\t<item name=\"more &amp; more\" size=\"1\"/>\n");
    for (const std::string& text : {WholeDocument(), large + "\n\n"})
    {
        ASSERT_EQ(LoadFailureOf(text, tree), "");
        for (size_t at = 0; at <= text.size(); at += text.size() > 2000 ? 7 : 1)
            for (const size_t zeros : {size_t(1), size_t(600)})
            {
                std::string damaged = text;
                damaged.insert(at, zeros, '\0');
                if (zeros > 1 && at < text.size())
                    damaged.erase(at + zeros, std::min<size_t>(zeros, text.size() - at));
                const std::string expected = "Invalid file contents. The document holds a zero byte at byte " + std::to_string(at) +
                                             " (line " + std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + ").";
                ASSERT_EQ(LoadFailureOf(damaged, tree), expected) << "at " << at;
                if (at % 61 == 0)
                {
                    ExpectRefusedByTheOtherLoaders(damaged, expected, at);
                }
            }
    }
}

TEST(MXmlTextReaderTest, OnlyBlanksOneByteOrderMarkDeclarationsCommentsAndInstructionsStandBeforeTheFirstElement)
{
    // Prologs made of every piece that may stand before the first element, in changing orders.
    const std::string blanks[] = {" ", "\t", "\r\n", "\n", "\r", " \t\n  "};
    const std::string pieces[] = {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "<!-- caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xb9 \x7f -->",
                                  "<?note a=\"&amp;\" b='2'?>", "<!DOCTYPE root>"};
    const std::string root = "<root a=\"\xc3\xa9\">text</root>\n";
    // Bytes that belong to no piece: control characters, bytes of no UTF-8 sequence, a second
    // byte-order mark, the first bytes of other forms, a stray word and an empty "<>".
    const std::string strays[] = {"\x01", "\x08", "\x0b", "\x0c", "\x1b", "\x1f", "\x80", "\xbf", "\xc3", "\xf8", "\xff",
                                  "\xef\xbb\xbf", "\x1f\x8b\x08", std::string("\0MBX", 4), "\x78\xda", "x", "<>"};
    // Of those, the ones that are stray inside a piece too; U+FEFF is a character there.
    const auto alwaysStray = [](const std::string& stray) { return stray != "x" && stray != "<>" && stray != "\x78\xda"; };
    const auto strayInside = [&alwaysStray](const std::string& stray) { return alwaysStray(stray) && stray != "\xef\xbb\xbf"; };
    SeededNumbers next{91};
    MXmlItem expected;
    ASSERT_EQ(LoadFailureOf(root, expected), "");
    long long offset = 0;
    for (int round = 0; round < 60; ++round)
    {
        std::string text = round % 2 == 0 ? "\xef\xbb\xbf" : "";
        // The places between the pieces, where only blanks may stand.
        std::vector<size_t> gaps{text.size()};
        for (int count = static_cast<int>(next() % 5); count > 0; --count)
        {
            text += next() % 2 ? blanks[next() % std::size(blanks)] : "";
            gaps.push_back(text.size());
            text += pieces[next() % std::size(pieces)];
            gaps.push_back(text.size());
        }
        text += blanks[next() % std::size(blanks)];
        gaps.push_back(text.size());
        const size_t first = text.size();
        text += root;

        MXmlItem tree;
        ASSERT_EQ(LoadFailureOf(text, tree), "") << text;
        EXPECT_TRUE(SameTree(tree, expected)) << text;
        for (const std::string& stray : strays)
        {
            for (const size_t at : gaps)
            {
                // A first byte-order mark is no stray.
                if (stray == "\xef\xbb\xbf" && at == 0 && round % 2 != 0)
                    continue;
                std::string damaged = text;
                damaged.insert(at, stray);
                const std::string failure = LoadFailureOf(damaged, tree);
                EXPECT_NE(failure, "") << "at " << at << ": " << damaged;
                if (alwaysStray(stray))
                {
                    EXPECT_TRUE(OwnRefusalOf(failure, offset) != OwnRefusal::None && offset == static_cast<long long>(at)) << failure;
                }
            }
            if (!alwaysStray(stray))
                continue;
            // Inside the pieces too (where what they are may fail first), and between "<" and the
            // first element's name. A U+FEFF there is read as the character it is, or it fails
            // the piece it stands in: it changes no tree.
            for (size_t at = 1; at <= first + 1; ++at)
            {
                std::string damaged = text;
                damaged.insert(at, stray);
                const std::string failure = LoadFailureOf(damaged, tree);
                if (strayInside(stray))
                {
                    EXPECT_NE(failure, "") << "at " << at << ": " << damaged;
                }
                else if (failure.empty())
                {
                    EXPECT_TRUE(SameTree(tree, expected)) << "at " << at << ": " << damaged;
                }
            }
        }
    }
    // The place is named by its byte and its line.
    MXmlItem tree;
    EXPECT_EQ(LoadFailureOf("\xef\xbb\xbf<?xml version=\"1.0\"?>\n\xef\xbb\xbf<a/>", tree),
              "Invalid file contents. Byte 25 (line 2) stands before the first element and is no blank, byte-order mark, declaration, "
              "comment or processing instruction.");
}

TEST(MXmlTextReaderTest, BytesThatAreNoUTF8MakeTheDocumentDamaged)
{
    // A stray byte was dropped and a broken sequence became U+0001 that swallowed the byte after
    // it: each document loaded as another text, which the next save stored.
    const struct
    {
        std::string Text;
        std::string Failure;
    } cases[] = {
        {"<a\xff/>", "Invalid file contents. The document is not UTF-8 at byte 2 (line 1)."},
        {"<a>t\xffu</a>", "Invalid file contents. The document is not UTF-8 at byte 4 (line 1)."},
        {"<a b=\"\xc3(\"/>", "Invalid file contents. The document is not UTF-8 at byte 6 (line 1)."},
        {"<a>\n<b>over\xc0\xaflong</b></a>", "Invalid file contents. The document is not UTF-8 at byte 11 (line 2)."},
        {"<a>\n\n<b s=\"\xed\xa0\x80\"/></a>", "Invalid file contents. The document is not UTF-8 at byte 11 (line 3)."},
        {"<a><!-- \xe6\x97 --></a>", "Invalid file contents. The document is not UTF-8 at byte 8 (line 1)."},
        // After the root's end too, in its line, in a later one and cut off by the document's end.
        {"<a/>\xff", "Invalid file contents. The document is not UTF-8 at byte 4 (line 1)."},
        {"<a/>\n\nafter \xbf\n", "Invalid file contents. The document is not UTF-8 at byte 12 (line 3)."},
        {"<a/>\n\xf0\x9f\x8e", "Invalid file contents. The document is not UTF-8 at byte 5 (line 2)."},
    };
    for (const auto& c : cases)
    {
        MXmlItem tree;
        EXPECT_EQ(LoadFailureOf(c.Text, tree), c.Failure) << c.Text;
    }

    // Any byte sequence that is no UTF-8, put anywhere into documents that load (one of many
    // pieces among them, where a sequence may be cut between two reads), is refused and named
    // by its first byte, by every loader.
    std::string large = WholeDocument();
    while (large.size() < 5000)
        large.insert(large.find("\t<item"), "\t<item name=\"caf\xc3\xa9 \xe6\x97\xa5\" size=\"1\"/>\n");
    const std::string faults[] = {"\xff", "\x80", "\xc3", "\xe6\x97", "\xf0\x9f\x8e", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"};
    for (const std::string& text : {WholeDocument(), large + "\n\n"})
    {
        MXmlItem tree;
        ASSERT_EQ(LoadFailureOf(text, tree), "");
        for (size_t at = 0; at <= text.size(); at += text.size() > 2000 ? 7 : 1)
        {
            const std::string& fault = faults[at % std::size(faults)];
            std::string damaged = text;
            damaged.insert(at, fault);
            const size_t first = FirstMalformed(damaged);
            ASSERT_NE(first, std::string::npos);
            const std::string expected = "Invalid file contents. The document is not UTF-8 at byte " + std::to_string(first) + " (line " +
                                         std::to_string(1 + std::count(damaged.begin(), damaged.begin() + static_cast<std::ptrdiff_t>(first), '\n')) + ").";
            ASSERT_EQ(LoadFailureOf(damaged, tree), expected) << "at " << at;
            for (int piece : {1, 5})
            {
                AwkwardStream awkward(damaged, piece, -1);
                EXPECT_THROW(tree.LoadXML(awkward), MException) << "at " << at << " in pieces of " << piece;
            }
            if (at % 61 == 0)
            {
                ExpectRefusedByTheOtherLoaders(damaged, expected, at);
            }
        }
    }
}

TEST(MXmlTextReaderTest, UPlusFEFFIsACharacterOfTheDocument)
{
    // It vanished from values and names, so that the next save named another folder or file.
    MXmlItem tree;
    ASSERT_EQ(LoadFailureOf("\xef\xbb\xbf<a p=\"/Tob\xef\xbb\xbfx\" n\xef\xbb\xbf=\"1\">bom-\xef\xbb\xbf.txt<b\xef\xbb\xbf/></a>", tree), "");
    EXPECT_EQ(TextUnits(tree.GetName()), u"a");
    EXPECT_EQ(TextUnits(tree.GetAttribute(MStringAndHashT<24>(MStringT<60>("p")), MStringT<60>())), u"/Tob\uFEFFx");
    EXPECT_EQ(TextUnits(MStringT<60>(tree.GetFirstAttribute()->Next->GetName().GetString())), u"n\uFEFF");
    EXPECT_EQ(TextUnits(tree.GetValue().GetString()), u"bom-\uFEFF.txt");
    ASSERT_NE(tree.GetFirstChild(), nullptr);
    EXPECT_EQ(TextUnits(tree.GetFirstChild()->GetName()), u"b\uFEFF");
}

TEST(MXmlTextReaderTest, UTF16DocumentsAreNotRead)
{
    // Each was refused for its first zero byte, as if a crash had left it.
    const std::string utf16 = "The document is UTF-16, which is not read.";
    const std::string declares = "The document declares UTF-16, which is not read.";
    const std::string utf32 = "The document is UTF-32, which is not read.";
    const std::string declaresUtf32 = "The document declares UTF-32, which is not read.";
    const struct
    {
        std::string Text;
        std::string Failure;
    } cases[] = {
        {"\xff\xfe<\0a\0/\0>\0"s, utf16},
        {"\xfe\xff\0<\0a\0/\0>"s, utf16},
        {"<\0?\0x\0m\0l\0 \0v\0=\0\"\0\x31\0\"\0?\0>\0\n\0<\0a\0/\0>\0"s, utf16},
        {"\0<\0a\0/\0>"s, utf16},
        {" \0<\0a\0/\0>\0"s, utf16},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a/>", declares},
        {"<?xml version=\"1.0\" encoding=\"utf16\"?><a/>", declares},
        // Byte-order named, where no codec was found for the name.
        {"<?xml version=\"1.0\" encoding=\"utf-16le\"?>\n<a/>", declares},
        {"<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><a/>", declares},
        // UTF-32 was called UTF-16 (its little-endian mark begins with UTF-16's), or refused
        // for its first zero byte.
        {"\xff\xfe\0\0<\0\0\0a\0\0\0/\0\0\0>\0\0\0"s, utf32},
        {"\0\0\xfe\xff\0\0\0<\0\0\0a\0\0\0/\0\0\0>"s, utf32},
        {"<\0\0\0a\0\0\0/\0\0\0>\0\0\0"s, utf32},
        {"\0\0\0<\0\0\0a\0\0\0/\0\0\0>"s, utf32},
        {"<?xml version=\"1.0\" encoding=\"UTF-32\"?>\n<a/>", declaresUtf32},
        {"<?xml version=\"1.0\" encoding=\"utf-32le\"?><a/>", declaresUtf32},
        {"<?xml version=\"1.0\" encoding=\"utf-32BE\"?><a/>", declaresUtf32},
        // A zero byte elsewhere is no UTF-16.
        {"<a\0b/>"s, "The document holds a zero byte at byte 2 (line 1)."},
        {"\0MBX<a/>"s, "The document holds a zero byte at byte 0 (line 1)."},
    };
    for (const auto& c : cases)
    {
        MXmlItem tree;
        EXPECT_EQ(LoadFailureOf(c.Text, tree), "Invalid file contents. " + c.Failure) << c.Text;
        MMemoryStream any;
        any.Attach(c.Text.data(), static_cast<long long>(c.Text.size()));
        EXPECT_THROW(tree.Load(any), MException) << c.Text;
    }
}

namespace
{
/**
 * A one-byte encoding as a declaration names it, the bytes from 0x80 up it defines and their
 * characters, and the bytes from 0x80 up it does not define.
 */
struct SingleByteEncoding
{
    std::string Name;
    std::string Bytes;
    std::u16string High;
    std::string Undefined;
};

/** Every name of every code page. */
std::vector<SingleByteEncoding> SingleByteEncodings()
{
    std::vector<SingleByteEncoding> encodings;
    for (int t = 0; t < MEncoding::TableCodecCount; ++t)
    {
        const MEncoding::EncodingTable& entry = MEncoding::EncodingTables[t];
        SingleByteEncoding encoding;
        for (int byte = 0x80; byte <= 0xFF; ++byte)
        {
            const char16_t character = entry.CodePoints[byte - 0x80];
            if (character == u'\uFFFD')
                encoding.Undefined.push_back(static_cast<char>(byte));
            else
            {
                encoding.Bytes.push_back(static_cast<char>(byte));
                encoding.High.push_back(character);
            }
        }
        for (const char* name : entry.Names)
            if (name != nullptr)
            {
                encoding.Name = name;
                encodings.push_back(encoding);
            }
    }
    return encodings;
}
} // namespace

TEST(MXmlTextReaderTest, ADeclaredEncodingHoldsFromTheDeclarationOnInItsLineToo)
{
    // Only the lines after the declaration's were read in the encoding it names: on its own
    // line the bytes were refused as no UTF-8, or read as the UTF-8 they spell. And an
    // instruction named "xml" inside the root declared the encoding of what followed it.
    const std::string insideElement = "<TobriskConfig Path=\"\xc3\xa9\"><?xml encoding=\"ISO-8859-1\"?><a b=\"\xc3\xa9\"/></TobriskConfig>";
    const struct
    {
        std::string Text;
        std::u16string Path;
    } spelled[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><TobriskConfig Path=\"/tmp/Caf\xe9\"/>", u"/tmp/Caf\u00e9"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><TobriskConfig Path=\"/tmp/Caf\xc3\xa9\"/>", u"/tmp/Caf\u00c3\u00a9"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><TobriskConfig Path=\"/tmp/\x80\x9c\"/>", u"/tmp/\u20ac\u0153"},
        {"<?xml version=\"1.0\" encoding=\"macintosh\"?><TobriskConfig Path=\"/tmp/Caf\x8e\"/>", u"/tmp/Caf\u00e9"},
        // After a comment on the line; declared twice, the declaration at the start holds, and
        // the other is an instruction like any other.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- \xe9 --><TobriskConfig Path=\"\xe9\"/>", u"\u00e9"},
        {"<?xml encoding=\"utf-8\"?><?xml encoding=\"ISO-8859-1\"?><TobriskConfig Path=\"\xc3\xa9\"/>", u"\u00e9"},
        {"<?xml encoding=\"ISO-8859-1\"?><?xml encoding=\"utf-8\"?><TobriskConfig Path=\"\xc3\xa9\"/>", u"\u00c3\u00a9"},
        {"<?xml encoding=\"ISO-8859-1\"?><?xml encoding=\"windows-1251\"?><TobriskConfig Path=\"\xe9\"/>", u"\u00e9"},
        // Anywhere but at the very start an instruction of its name declares nothing.
        {insideElement, u"\u00e9"},
        {" <?xml encoding=\"ISO-8859-1\"?><TobriskConfig Path=\"\xc3\xa9\"/>", u"\u00e9"},
        {"\n<?xml encoding=\"ISO-8859-1\"?><TobriskConfig Path=\"\xc3\xa9\"/>", u"\u00e9"},
        {"<!-- c --><?xml encoding=\"ISO-8859-1\"?><TobriskConfig Path=\"\xc3\xa9\"/>", u"\u00e9"},
        {"< ?xml encoding=\"ISO-8859-1\"?><TobriskConfig Path=\"\xc3\xa9\"/>", u"\u00e9"},
        {"<?XML encoding=\"ISO-8859-1\"?><TobriskConfig Path=\"\xc3\xa9\"/>", u"\u00e9"},
        {"<?note encoding=\"ISO-8859-1\"?><TobriskConfig Path=\"\xc3\xa9\"/>", u"\u00e9"},
        // A byte-order mark may stand before it.
        {"\xef\xbb\xbf<?xml encoding=\"ISO-8859-1\"?><TobriskConfig Path=\"\xe9\"/>", u"\u00e9"},
    };
    for (const auto& c : spelled)
    {
        MXmlItem tree;
        ASSERT_EQ(LoadFailureOf(c.Text, tree), "") << c.Text;
        EXPECT_EQ(TextUnits(tree.GetAttribute(MStringAndHashT<24>(MStringT<60>("Path")), MStringT<60>())), c.Path) << c.Text;
    }
    // Nor in the text of an element: the text after it is read in the encoding before it.
    MXmlItem inside;
    ASSERT_EQ(LoadFailureOf("<a>\xc3\xa9<?xml encoding=\"ISO-8859-1\"?>\xc3\xa9</a>", inside), "");
    EXPECT_EQ(TextUnits(inside.GetValue().GetString()), u"\u00e9 \u00e9");
    ASSERT_EQ(LoadFailureOf(insideElement, inside), "");
    ASSERT_NE(inside.GetFirstChild(), nullptr);
    EXPECT_EQ(TextUnits(inside.GetFirstChild()->GetAttribute(MStringAndHashT<24>(MStringT<60>("b")), MStringT<60>())), u"\u00e9");
    // So after a line long enough to have its room given back, of characters of every length in
    // UTF-8, and after one of a declared encoding.
    const std::string longValue = std::string(3 << 20, 'x') + "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xb9\xef\xbb\xbf";
    MXmlItem longLine;
    ASSERT_EQ(LoadFailureOf("<r a=\"" + longValue + "\"><?xml encoding=\"ISO-8859-1\"?><b c=\"\xc3\xa9\"/></r>", longLine), "");
    EXPECT_EQ(TextUnits(longLine.GetAttribute(MStringAndHashT<24>(MStringT<60>("a")), MStringT<60>())),
              std::u16string(3 << 20, u'x') + u"\u00e9\u65e5\U0001F3B9\uFEFF");
    ASSERT_NE(longLine.GetFirstChild(), nullptr);
    EXPECT_EQ(TextUnits(longLine.GetFirstChild()->GetAttribute(MStringAndHashT<24>(MStringT<60>("c")), MStringT<60>())), u"\u00e9");
    ASSERT_EQ(LoadFailureOf("<?xml encoding=\"ISO-8859-1\"?>\n<r a=\"" + std::string(3 << 20, '\xe9') +
                                "\"><?xml encoding=\"windows-1251\"?><b c=\"\xe9\"/></r>",
                            longLine),
              "");
    EXPECT_EQ(TextUnits(longLine.GetAttribute(MStringAndHashT<24>(MStringT<60>("a")), MStringT<60>())), std::u16string(3 << 20, u'\u00e9'));
    ASSERT_NE(longLine.GetFirstChild(), nullptr);
    EXPECT_EQ(TextUnits(longLine.GetFirstChild()->GetAttribute(MStringAndHashT<24>(MStringT<60>("c")), MStringT<60>())), u"\u00e9");

    // Every byte from 0x80 up that the code page defines, in a value and in a text, in every
    // single-byte encoding by every name it is declared by, reads as the code page's table says:
    // with the declaration on the element's line, after a comment there, on a line of its own,
    // and through a stream that hands out one byte at a time.
    for (const SingleByteEncoding& encoding : SingleByteEncodings())
    {
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + encoding.Name + "\"?>";
        const std::string element = "<TobriskConfig Path=\"/tmp/" + encoding.Bytes + "\">x" + encoding.Bytes + "x</TobriskConfig>";
        for (const std::string& text : {declaration + element, declaration + "<!-- c -->" + element, declaration + "\n" + element})
            for (const long long piece : {1LL << 30, 1LL})
            {
                AwkwardStream stream(text, piece, -1);
                MXmlItem tree;
                try
                {
                    tree.LoadXML(stream);
                }
                catch (MException& e)
                {
                    ADD_FAILURE() << encoding.Name << ": " << e.GetMessage().GetSTDString();
                    continue;
                }
                EXPECT_EQ(TextUnits(tree.GetAttribute(MStringAndHashT<24>(MStringT<60>("Path")), MStringT<60>())), u"/tmp/" + encoding.High)
                    << encoding.Name << " in pieces of " << piece;
                EXPECT_EQ(TextUnits(tree.GetValue().GetString()), u"x" + encoding.High + u"x") << encoding.Name << " in pieces of " << piece;
            }
    }
}

namespace
{
/** The load of `text` as `markup` through a stream that hands out `piece` bytes at a time: its failure, or empty. */
std::string LoadFailureAs(const std::string& text, MXmlMarkup markup, long long piece, MXmlItem& tree)
{
    AwkwardStream stream(text, piece, -1);
    try
    {
        tree.LoadXML(stream, markup);
    }
    catch (MException& e)
    {
        return e.GetMessage().GetSTDString();
    }
    return std::string();
}
} // namespace

TEST(MXmlTextReaderTest, ADeclaredCodePageIsReadAsTheCodePageItNames)
{
    // ISO-8859-1 was read as windows-1252 (0x80 to 0x9F were its letters and marks, or U+FFFD),
    // its other names and ISO-8859-15's found no codec, the newer letters of ISO-8859-7 were
    // U+FFFD and ISO-8859-8's macron an overline. 0x80 to 0x9F are characters of XML.
    std::string c1;
    std::u16string c1Characters;
    for (int byte = 0x80; byte <= 0x9F; ++byte)
    {
        c1.push_back(static_cast<char>(byte));
        c1Characters.push_back(static_cast<char16_t>(byte));
    }
    const struct
    {
        std::string Encoding;
        std::string Bytes;
        std::u16string Characters;
    } cases[] = {
        {"ISO-8859-1", c1, c1Characters},
        {"iso-8859-1", "\x80\xe9\xff", u"\u0080\u00e9\u00ff"},
        {"latin1", "Caf\xe9", u"Caf\u00e9"},
        {"L1", "\x85\xe9", u"\u0085\u00e9"},
        {"ISO_8859-1", "\x9f\xe9", u"\u009f\u00e9"},
        {"ISO-8859-15", "\xa4\xbd\xa6", u"\u20ac\u0153\u0160"},
        {"latin9", "\xa4\xbe", u"\u20ac\u0178"},
        {"ISO-8859-7", "\xa4\xa5\xaa\xc1", u"\u20ac\u20af\u037a\u0391"},
        {"ISO-8859-8", "\xaf\xfd\xfe\xe0", u"\u00af\u200e\u200f\u05d0"},
        {"windows-1252", "\x80\x9f", u"\u20ac\u0178"},
    };
    for (const auto& c : cases)
        for (const MXmlMarkup markup : {MXmlMarkup::Lenient, MXmlMarkup::WellFormed})
        {
            const std::string text = "<?xml version=\"1.0\" encoding=\"" + c.Encoding + "\"?>\n<r a=\"" + c.Bytes + "\">" + c.Bytes + "</r>\n";
            MXmlItem tree;
            ASSERT_EQ(LoadFailureAs(text, markup, 1 << 30, tree), "") << c.Encoding;
            EXPECT_EQ(TextUnits(tree.GetAttribute(MStringAndHashT<24>(MStringT<60>("a")), MStringT<60>())), c.Characters) << c.Encoding;
            EXPECT_EQ(TextUnits(tree.GetValue().GetString()), c.Characters) << c.Encoding;
            // Saved, the characters are written as UTF-8, which reads back as the same tree.
            MMemoryStream saved;
            tree.SaveXML(saved, false, false);
            saved.Seek(0, MStream::SeekFromStart);
            MXmlItem again;
            again.LoadXML(saved, markup);
            EXPECT_TRUE(SameTree(again, tree)) << c.Encoding;
        }
}

TEST(MXmlTextReaderTest, AByteTheDeclaredCodePageDoesNotDefineFailsTheLoadAndIsNamed)
{
    // Each loaded as U+FFFD, which a save would then have kept instead of the byte, as a
    // malformed byte of UTF-8 would be: in a value, in a text, in a comment before the first
    // element (on the declaration's line and on a line of its own) and in one after the
    // document's element, in either markup and through streams of every piece size.
    int undefined = 0;
    for (int t = 0; t < MEncoding::TableCodecCount; ++t)
    {
        const MEncoding::EncodingTable& table = MEncoding::EncodingTables[t];
        const std::string name = table.Names[0];
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + name + "\"?>";
        for (int byte = 0x80; byte <= 0xFF; ++byte)
        {
            if (table.CodePoints[byte - 0x80] != u'\uFFFD')
                continue;
            ++undefined;
            const std::string b(1, static_cast<char>(byte));
            const struct
            {
                std::string Before;
                std::string After;
                int Line;
            } places[] = {
                {declaration + "\n<r a=\"x", "\">t</r>\n", 2},
                {declaration + "\n<r>\n t", "</r>\n", 3},
                {declaration + "<!-- ", " -->\n<r/>\n", 1},
                {declaration + "\n<!-- ", " -->\n<r/>\n", 2},
                {declaration + "\n<r/>\n<!-- ", " -->\n", 3},
            };
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte));
            for (const auto& place : places)
            {
                const std::string expected = "Invalid file contents. The document is not " + name + " at byte " + std::to_string(place.Before.size()) +
                                             " (line " + std::to_string(place.Line) + "): " + name + " defines no character " + hex + ".";
                for (const MXmlMarkup markup : {MXmlMarkup::Lenient, MXmlMarkup::WellFormed})
                    for (const long long piece : {1LL << 30, 1LL})
                    {
                        MXmlItem tree;
                        EXPECT_EQ(LoadFailureAs(place.Before + b + place.After, markup, piece, tree), expected)
                            << (markup == MXmlMarkup::WellFormed ? "record " : "markup ") << piece;
                    }
                // The markup parser reads U+FFFD there: the refusal is the reader's own, and earned.
                ExpectSameOutcome(place.Before + b + place.After);
            }
        }
    }
    EXPECT_GT(undefined, 0);
}

TEST(MXmlTextReaderTest, ADocumentDeclaredASCIIIsReadAsTheASCIIItIs)
{
    // No codec was found for the names; the bytes of another encoding are no ASCII.
    const struct
    {
        std::string Text;
        std::string Failure;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<a b=\"x &amp; y\">text</a>\n", ""},
        {"<?xml version=\"1.0\" encoding=\"ascii\"?><a b=\"x\">text</a>", ""},
        {"<?xml version=\"1.0\" encoding=\"us-ascii\"?><a b=\"Caf\xe9\"/>", "The document is not ASCII at byte 50 (line 1)."},
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<a>\n<b c=\"Caf\xc3\xa9\"/></a>", "The document is not ASCII at byte 55 (line 3)."},
        {"<?xml version=\"1.0\" encoding=\"ASCII\"?>\n<a>text</a>\n\xff", "The document is not ASCII at byte 51 (line 3)."},
        {"<?xml version=\"1.0\" encoding=\"ascii\"?><!-- \xc3\xa9 --><a/>", "The document is not ASCII at byte 43 (line 1)."},
        // The empty name, which the codecs take for ASCII's, names no encoding.
        {"<?xml encoding=\"\"?>\n<a>text</a>", "The document declares an encoding without a name."},
        {"<?xml encoding=''?><a>text</a>", "The document declares an encoding without a name."},
        // By the other names it is registered by.
        {"<?xml version=\"1.0\" encoding=\"ANSI_X3.4-1968\"?>\n<a>text</a>\n", ""},
        {"<?xml version=\"1.0\" encoding=\"csASCII\"?><a>text</a>", ""},
        {"<?xml version=\"1.0\" encoding=\"us\"?><a>text</a>", ""},
        {"<?xml version=\"1.0\" encoding=\"ISO646-US\"?>\n<a>\xe9</a>", "The document is not ASCII at byte 46 (line 2)."},
        {"<?xml version=\"1.0\" encoding=\"IBM367\"?>\n<a>\xc3\xa9</a>", "The document is not ASCII at byte 43 (line 2)."},
    };
    for (const auto& c : cases)
    {
        MXmlItem tree;
        const std::string failure = LoadFailureOf(c.Text, tree);
        EXPECT_EQ(failure, c.Failure.empty() ? "" : "Invalid file contents. " + c.Failure) << c.Text;
        if (c.Failure.empty())
        {
            EXPECT_EQ(TextUnits(tree.GetValue().GetString()), u"text") << c.Text;
        }
    }
}

TEST(MXmlTextReaderTest, UPlusFEFFIsACharacterInsideDeclarationsCommentsAndInstructionsBeforeTheFirstElement)
{
    // The document was refused as if a second byte-order mark stood before its first element,
    // and a store kept aside whose records then began from their defaults.
    const std::string feff = "\xef\xbb\xbf";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const std::string root = "<settings a=\"1\">text</settings>\n";
    MXmlItem expected;
    ASSERT_EQ(LoadFailureOf(root, expected), "");
    const std::string loads[] = {
        declaration + "<!-- edited " + feff + " -->\n" + root,
        feff + declaration + "<!--" + feff + "-->" + root,
        declaration + "<!DOCTYPE settings " + feff + ">\n" + root,
        declaration + "<?note a=\"" + feff + "\" b='" + feff + feff + "'?>\n" + root,
        "<?xml version=\"1.0\" encoding=\"utf-8\" note=\"" + feff + "\"?>" + root,
        declaration + "<!-- one\n" + feff + "\ntwo " + feff + "-->\t<!DOCTYPE x>" + root,
    };
    for (const std::string& text : loads)
    {
        MXmlItem tree;
        ASSERT_EQ(LoadFailureOf(text, tree), "") << text;
        EXPECT_TRUE(SameTree(tree, expected)) << text;
    }

    // Between them, and beginning the first element's name, it is none.
    const std::string stray = "Invalid file contents. Byte {0} (line {1}) stands before the first element and is no blank, byte-order mark, "
                              "declaration, comment or processing instruction.";
    const auto strayAt = [&stray](size_t offset, int line) {
        std::string text = stray;
        text.replace(text.find("{0}"), 3, std::to_string(offset));
        text.replace(text.find("{1}"), 3, std::to_string(line));
        return text;
    };
    const struct
    {
        std::string Text;
        std::string Failure;
    } refused[] = {
        {declaration + "<!-- c -->" + feff + root, strayAt(49, 2)},
        {declaration + feff + "<!-- c -->" + root, strayAt(39, 2)},
        {declaration + "<!-- c --> " + feff + "\n" + root, strayAt(50, 2)},
        {declaration + "<" + feff + "settings/>", strayAt(40, 2)},
        {"<!-- \xc3\xa9 " + feff + " -->" + feff + root, strayAt(15, 1)},
    };
    for (const auto& c : refused)
    {
        MXmlItem tree;
        EXPECT_EQ(LoadFailureOf(c.Text, tree), c.Failure) << c.Text;
    }
}

namespace
{
/** A start tag `<a` with `count` attributes ("n0" and on, with values to escape beyond ASCII) and `last` after them. */
std::string TagOfMany(int count, const std::string& last)
{
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string(i) + "=\"caf\xc3\xa9 &amp; " + std::to_string(i) + "\"";
    return text + " " + last + "/>";
}
} // namespace

TEST(MXmlTextReaderTest, ARecordsRepeatedAttributeIsRefusedWhereverItsTagStands)
{
    // The first element is read from characters, a later tag alone in its line from the line's
    // bytes (up to some attributes), a tag over lines from characters again. Names that differ
    // only in case or diacritics (which the names' own hash folds) are no repeat.
    const std::string inside = "<r>\n", after = "\n</r>";
    const struct
    {
        const char* Edge;
        std::string Text;
        const char* Repeated;
    } cases[] = {
        {"the first element", "<a x=\"1\" y=\"2\" x=\"3\"/>", "x"},
        {"a tag in its line", inside + "<a x=\"1\" y=\"2\" x=\"3\"/>" + after, "x"},
        {"a tag in its line, names beyond ASCII", inside + "<a \xc3\xa9=\"1\" y='&amp;' \xc3\xa9=\"3\"/>" + after, "\xc3\xa9"},
        {"a tag in its line of a dozen", inside + TagOfMany(12, "n11=\"w\"") + after, "n11"},
        {"a tag over lines", inside + "<a x=\"1\"\n x=\"2\"/>" + after, "x"},
        {"a tag of forty", inside + TagOfMany(40, "n3=\"w\"") + after, "n3"},
        {"a tag of a hundred thousand", inside + TagOfMany(100000, "n99998=\"w\"") + after, "n99998"},
        {"names of other cases", inside + "<a x=\"1\" X=\"2\" \xc3\xa9=\"3\" e=\"4\" E=\"5\" \xc3\x89=\"6\"/>" + after, nullptr},
        {"a dozen names of other cases", inside + TagOfMany(12, "N11=\"w\" \xc3\xb1\x31=\"1\" \xc3\x91\x31=\"2\"") + after, nullptr},
        {"a hundred thousand names of other cases", inside + TagOfMany(100000, "N99998=\"w\" N3=\"x\"") + after, nullptr},
    };
    for (const auto& c : cases)
    {
        MXmlItem tree;
        const std::string failure = LoadFailureOf(c.Text, tree, MXmlMarkup::WellFormed);
        if (c.Repeated)
        {
            EXPECT_EQ(failure, "Invalid file contents. The attribute '" + std::string(c.Repeated) + "' of the element 'a' is repeated.") << c.Edge;
            // Leniently, the repeat is appended.
            EXPECT_EQ(LoadFailureOf(c.Text, tree), "") << c.Edge;
            continue;
        }
        ASSERT_EQ(failure, "") << c.Edge;
        const MXmlItem* const a = c.Text.rfind("<r>", 0) == 0 ? tree.GetExistingSubItem(MStringT<60>("a")) : &tree;
        ASSERT_NE(a, nullptr) << c.Edge;
        EXPECT_EQ(a->GetAttributeCount(), std::count(c.Text.begin(), c.Text.end(), '=')) << c.Edge;
    }
}

TEST(MXmlTextReaderTest, AnInstructionEndsAtItsFirstQuestionMarkAndGreaterThan)
{
    // Whatever stands before it: quotes do not protect a "?>", and "? >" or a "?" at a line end
    // ends no instruction. Both readings agree on where it ends; a record holds no second root.
    const struct
    {
        const char* Edge;
        std::string Text;
        /** The tree it reads as; empty when both readings refuse it. */
        std::string Tree;
        /** What a record's reading refuses, when only it does. */
        std::string Refused;
    } cases[] = {
        {"a quote before it", "<r><?pi a=\"?><x/><?pi b=\"?></r>", "<r><x/></r>", ""},
        {"a quote before it in the prolog", "<?pi a=\"?><r/>", "<r/>", ""},
        {"an element after the root", "<?pi a=\"?><r/><?pi b=\"?><q/>", "<r/>",
         "Invalid file contents. Markup other than a comment or a processing instruction follows the root element at byte 24 (line 1)."},
        {"a single quote before it", "<r>\n\t<?pi a='?>'?>\n\t<x a=\"1\"/>\n</r>", "<r>'?&gt;<x a=\"1\"/></r>", ""},
        {"a blank inside it", "<r><?pi ? ><x/>?></r>", "<r/>", ""},
        {"a line end inside it", "<r><?pi ?\n><x/>?></r>", "<r/>", ""},
        {"right after its target", "<?pi?><a/>", "<a/>", ""},
        {"over lines in a line of bytes", "<r>\n<x/><?pi \xc3\xa9\n<y/>\n?><z/>\n</r>", "<r><x/><z/></r>", ""},
        {"none", "<a><?pi x=\"1\"></a>", "", ""},
        {"none after a \"?\"", "<a><?pi ?", "", ""},
    };
    for (const auto& c : cases)
        for (const MXmlMarkup markup : {MXmlMarkup::WellFormed, MXmlMarkup::Lenient})
        {
            const bool record = markup == MXmlMarkup::WellFormed;
            MXmlItem tree;
            const std::string failure = LoadFailureOf(c.Text, tree, markup);
            if (c.Tree.empty())
            {
                EXPECT_NE(failure, "") << c.Edge << (record ? ", a record" : "");
                continue;
            }
            if (record && !c.Refused.empty())
            {
                EXPECT_EQ(failure, c.Refused) << c.Edge;
                continue;
            }
            ASSERT_EQ(failure, "") << c.Edge << (record ? ", a record" : "");
            MXmlItem expected;
            ASSERT_EQ(LoadFailureOf(c.Tree, expected), "") << c.Tree;
            EXPECT_TRUE(SameTree(tree, expected)) << c.Edge << (record ? ", a record" : "") << ": " << Utf8(tree.GetName());
            ExpectSameOutcome(c.Text);
        }
}

TEST(MXmlTextReaderTest, WhatXmlTakesARecordTakes)
{
    // Instructions wherever a record may hold one, a document type with an internal subset of
    // comments, instructions, literals and declarations of elements and notations, and character
    // references that spell their numbers long: each was refused, and the settings of such a
    // record started from their defaults.
    const std::string record = "<settings a=\"A\" b=\"caf\xc3\xa9\">\n\t<item name=\"one\"/>\n\t<item name=\"A &amp; B\">text</item>\n</settings>\n";
    MXmlItem expected;
    ASSERT_EQ(LoadFailureOf(record, expected, MXmlMarkup::WellFormed), "");
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const std::string subset = "<!DOCTYPE settings SYSTEM \"settings.dtd\" [\n"
                               "\t<!-- ] > \"' -->\n"
                               "\t<?pi ]> \"?>\n"
                               "\t<!NOTATION png PUBLIC \"-//Maker//Images 1.0//EN\" 'u]>\"'>\n"
                               "\t<!NOTATION gif PUBLIC '-//Maker//GIF//EN'>\n"
                               "\t<!NOTATION jpeg SYSTEM \"j[p]g\">\n"
                               "\t<!ELEMENT settings (item | other)*>\n"
                               "\t<!ELEMENT item (#PCDATA)>\n"
                               "\t<!ELEMENT other (#PCDATA | item)*>\n"
                               "\t<!ELEMENT group ((a, b?)+ | (c | d*) | e)*>\n"
                               "\t<!ELEMENT\n empty\n EMPTY >\n"
                               "\t<!ELEMENT any ANY>\n"
                               "]>\n";
    const std::string loads[] = {
        declaration + "<?note x?>\n" + record,
        "<?note x?>" + record,
        declaration + "<?pi?>" + record + "<?note x?>\n<?note \xc3\xa9 \"?>\n",
        declaration + "<settings a=\"A\" b=\"caf\xc3\xa9\"><?note x?>\n\t<item name=\"one\"/><?pi?>\n\t<item name=\"A &amp; B\">text<?a\n?></item>\n</settings>",
        declaration + "<!DOCTYPE settings [ <!ELEMENT settings ANY> ]>\n" + record,
        declaration + "<!DOCTYPE settings[]>" + record,
        declaration + "<!DOCTYPE settings PUBLIC \"-//Maker//Settings 1.0//EN\"\n 'settings.dtd'>\n" + record,
        declaration + subset + record,
        declaration + "<settings a=\"&#0000000000065;\" b=\"caf&#x00000000000E9;\">\n\t<item name=\"one\"/>\n"
                      "\t<item name=\"&#0065; &#38; &#x00042;\">text</item>\n</settings>\n",
    };
    for (const std::string& text : loads)
    {
        MXmlItem tree;
        ASSERT_EQ(LoadFailureOf(text, tree, MXmlMarkup::WellFormed), "") << text;
        EXPECT_TRUE(SameTree(tree, expected)) << text;
    }
}

TEST(MXmlTextReaderTest, WhatXmlRefusesARecordRefuses)
{
    const std::string head = "<?xml version=\"1.0\"?>\n";
    const std::string refused = "Invalid file contents. ";
    const struct
    {
        const char* Edge;
        std::string Text;
        std::string Failure;
    } cases[] = {
        {"a declaration after the root", head + "<a/><?xml version=\"1.0\"?>",
         "The processing instruction 'xml' is no XML declaration at the start of the document."},
        {"an instruction named xml after the root", head + "<a/>\n<?XmL x?>", "The processing instruction 'XmL' is no XML declaration at the start of the document."},
        {"an instruction named xml inside the root", head + "<a><?xml version=\"1.0\"?></a>",
         "The processing instruction 'xml' is no XML declaration at the start of the document."},
        {"a target of no name after the root", head + "<a/><?1pi x?>", "The processing instruction target '1pi' is no XML name."},
        {"no target after the root", head + "<a/><? pi?>", "The processing instruction target '' is no XML name."},
        {"a target of no name inside the root", head + "<a><?pi?x?></a>", "The processing instruction target 'pi?x' is no XML name."},
        {"a target of no name in the subset", head + "<!DOCTYPE a [<?p|i?>]><a/>", "The processing instruction target 'p|i' is no XML name."},
        {"an instruction that does not end", head + "<a/><?pi", "No ending delimiter found."},
        {"a declaration without its parts", "<?xml?><a/>", "The XML declaration is not spelled as XML spells it."},
        {"a declaration ending in \"? >\"", "<?xml version=\"1.0\" ? ><a/>", "The XML declaration does not end with \"?>\"."},
        {"a declaration ending over a line end", "<?xml version=\"1.0\"?\n><a/>", "The XML declaration does not end with \"?>\"."},
        {"a document type without a blank", "<!DOCTYPEa><a/>", "The document type declaration is not spelled as XML spells it at byte 9 (line 1)."},
        {"a public identifier with a brace", "<!DOCTYPE a PUBLIC \"a{b\" \"s\"><a/>", "The document type declaration is not spelled as XML spells it at byte 9 (line 1)."},
        {"a public identifier with a tab", "<!DOCTYPE a PUBLIC \"a\tb\" \"s\"><a/>", "The document type declaration is not spelled as XML spells it at byte 9 (line 1)."},
        {"a public identifier without a system one", "<!DOCTYPE a PUBLIC \"ab\"><a/>", "The document type declaration is not spelled as XML spells it at byte 9 (line 1)."},
        {"a system identifier without quotes", "<!DOCTYPE a SYSTEM x><a/>", "The document type declaration is not spelled as XML spells it at byte 9 (line 1)."},
        {"an entity declaration", "<!DOCTYPE a [ <!ENTITY e \"x\"> ]><a>&e;</a>",
         "The internal subset declares entities or attributes, which change what the document reads as at byte 14 (line 1)."},
        {"an attribute declaration", "<!DOCTYPE a [\n<!ATTLIST a b CDATA \"d\">\n]><a/>",
         "The internal subset declares entities or attributes, which change what the document reads as at byte 14 (line 2)."},
        {"a parameter entity's reference", "<!DOCTYPE a [ %pe; ]><a/>",
         "The internal subset declares entities or attributes, which change what the document reads as at byte 14 (line 1)."},
        {"an element declaration of an open choice", "<!DOCTYPE a [ <!ELEMENT a (b|)> ]><a/>",
         "The internal subset holds a declaration that is not spelled as XML spells it at byte 14 (line 1)."},
        {"an element declaration of mixed separators", "<!DOCTYPE a [ <!ELEMENT a (b|c,d)> ]><a/>",
         "The internal subset holds a declaration that is not spelled as XML spells it at byte 14 (line 1)."},
        {"mixed content of names without a star", "<!DOCTYPE a [ <!ELEMENT a (#PCDATA|b)> ]><a/>",
         "The internal subset holds a declaration that is not spelled as XML spells it at byte 14 (line 1)."},
        {"an element declaration over lines", "<!DOCTYPE a [\n <!ELEMENT a\n (b|)>\n]><a/>",
         "The internal subset holds a declaration that is not spelled as XML spells it at byte 15 (line 2)."},
        {"a document type over lines", "<!DOCTYPE a\n SYSTEM\n x><a/>", "The document type declaration is not spelled as XML spells it at byte 9 (line 1)."},
        {"a content model that is a name", "<!DOCTYPE a [ <!ELEMENT a b> ]><a/>",
         "The internal subset holds a declaration that is not spelled as XML spells it at byte 14 (line 1)."},
        {"a notation without an identifier", "<!DOCTYPE a [ <!NOTATION n> ]><a/>",
         "The internal subset holds a declaration that is not spelled as XML spells it at byte 14 (line 1)."},
        {"text in the subset", "<!DOCTYPE a [ x ]><a/>", "The internal subset holds what is no declaration of XML at byte 14 (line 1)."},
        {"a subset that does not end", "<!DOCTYPE a [ <!ELEMENT a ANY>\n", "No ending delimiter found."},
        {"a subset with an element", "<!DOCTYPE a [ <!ELEMENT a ANY>\n<a/>", "The internal subset holds what is no declaration of XML at byte 31 (line 2)."},
        {"something after the subset", "<!DOCTYPE a [ ] x><a/>", "The document type declaration holds something after its internal subset at byte 16 (line 1)."},
        {"a character reference beyond Unicode", "<a>&#x110000;</a>",
         "The text or value '&#x110000;' holds a \"<\" or an \"&\" that begins no reference of XML."},
        {"a character reference far beyond Unicode", "<a>&#000000000099999999999999999999;</a>",
         "The text or value '&#000000000099999999999999999999;' holds a \"<\" or an \"&\" that begins no reference of XML."},
        {"a long reference to the zero character", "<a>&#x00000000000000;</a>",
         "The text or value '&#x00000000000000;' holds a \"<\" or an \"&\" that begins no reference of XML."},
    };
    for (const auto& c : cases)
    {
        MXmlItem tree;
        EXPECT_EQ(LoadFailureOf(c.Text, tree, MXmlMarkup::WellFormed), refused + c.Failure) << c.Edge;
    }
}

TEST(MXmlTextReaderTest, ARecordHoldsNeitherUPlusFFFENorUPlusFFFFAnywhere)
{
    // XML allows neither character, raw or as a reference; a record took both wherever they
    // stood, and no other reader of XML took the file.
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const struct
    {
        const char* Place;
        std::string Before;
        std::string After;
    } places[] = {
        {"a text", head + "<a>x", "y</a>"},
        {"a text on a line of its own", head + "<a>\n<b>x", "y</b>\n</a>"},
        {"a value", head + "<a b=\"x", "\"/>"},
        {"a value on a line of its own", head + "<a>\n<b c=\"x", "\"/>\n</a>"},
        {"a value after a long line", head + "<a b=\"" + std::string(3 << 20, 'x') + "\">\n<b c=\"", "\"/></a>"},
        {"a comment", head + "<a><!-- x", " --></a>"},
        {"a CDATA section", head + "<a><![CDATA[x", "]]></a>"},
        {"an instruction", head + "<a><?pi a=\"x", "\"?></a>"},
        {"a comment before the root", head + "<!-- ", " -->\n<a/>"},
        {"a comment on the first line", "<!-- ", " --><a/>"},
        {"an instruction after the root", head + "<a/>\n<?pi ", "?>\n"},
    };
    for (const auto& [bytes, name] : {std::pair<std::string, std::string>{"\xef\xbf\xbe", "FFFE"}, {"\xef\xbf\xbf", "FFFF"}})
        for (const auto& place : places)
        {
            const std::string text = place.Before + bytes + place.After;
            const auto line = 1 + std::count(place.Before.begin(), place.Before.end(), '\n');
            MXmlItem tree;
            EXPECT_EQ(LoadFailureOf(text, tree, MXmlMarkup::WellFormed),
                      "Invalid file contents. The document holds the character U+" + name + " at byte " + std::to_string(place.Before.size()) +
                          " (line " + std::to_string(line) + ").")
                << place.Place;
            // Markup from outside is read as far as it makes sense.
            EXPECT_EQ(LoadFailureOf(text, tree), "") << place.Place;
        }
    // The bytes of another encoding are other characters.
    MXmlItem tree;
    ASSERT_EQ(LoadFailureOf("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xef\xbf\xbf\">\xef\xbf\xbe</a>", tree, MXmlMarkup::WellFormed), "");
    EXPECT_EQ(TextUnits(tree.GetValue().GetString()), u"\u00ef\u00bf\u00be");
    EXPECT_EQ(TextUnits(tree.GetAttribute(MStringAndHashT<24>(MStringT<60>("b")), MStringT<60>())), u"\u00ef\u00bf\u00bf");
    // Their neighbours are characters of XML.
    ASSERT_EQ(LoadFailureOf(head + "<a b=\"\xef\xbf\xbd\xef\xbe\xbf\">\xf0\x9f\xbf\xbf</a>", tree, MXmlMarkup::WellFormed), "");
    EXPECT_EQ(TextUnits(tree.GetValue().GetString()), u"\U0001FFFF");
}

TEST(MXmlTextReaderTest, NoTextOfARecordHoldsTheEndOfACDATASection)
{
    // "]]>" ends a CDATA section and stands in no text of XML; a record took it.
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const struct
    {
        std::string Text;
        std::string Failure;
    } cases[] = {
        {head + "<a>x]]>y</a>", "The text 'x]]>y' holds \"]]>\", which only ends a CDATA section."},
        {head + "<a>\n<b>one ]]> two</b>\n</a>", "The text 'one ]]> two' holds \"]]>\", which only ends a CDATA section."},
        {head + "<a>\n<b>caf\xc3\xa9]]></b>\n</a>", "The text 'caf\xc3\xa9]]>' holds \"]]>\", which only ends a CDATA section."},
        {head + "<a>one\n  two]]>\n</a>", "The text 'one two]]> ' holds \"]]>\", which only ends a CDATA section."},
        {head + "<a><![CDATA[x]]>]]></a>", "The text ']]>' holds \"]]>\", which only ends a CDATA section."},
        {head + "<a>]]&gt; ] ]> ]]\n></a>", ""},
        {head + "<a b=\"]]>\"/>", ""},
        {head + "<a><![CDATA[]]]]><![CDATA[>]]></a>", ""},
    };
    for (const auto& c : cases)
    {
        MXmlItem tree;
        EXPECT_EQ(LoadFailureOf(c.Text, tree, MXmlMarkup::WellFormed), c.Failure.empty() ? "" : "Invalid file contents. " + c.Failure) << c.Text;
        EXPECT_EQ(LoadFailureOf(c.Text, tree), "") << c.Text;
    }
    MXmlItem tree;
    ASSERT_EQ(LoadFailureOf(cases[5].Text, tree, MXmlMarkup::WellFormed), "");
    EXPECT_EQ(TextUnits(tree.GetValue().GetString()), u"]]> ] ]> ]] >");
}

TEST(MXmlTextReaderTest, ADeclarationPartedByAControlCharacterIsRefusedForTheCharacterInMarkupFromOutside)
{
    // Outside markup may part words with a control character, but XML's declaration is spelled
    // with XML's blanks alone: one that is not names no encoding (not even the empty name, which
    // is refused), and the control character before the first element is what refuses it.
    const std::string stray = "Invalid file contents. Byte 28 (line 1) stands before the first element and is no blank, byte-order mark, "
                              "declaration, comment or processing instruction.";
    for (const char* control : {"\x1a", "\x01", "\x1f"})
        for (const char* encoding : {"ISO-8859-1", ""})
        {
            MXmlItem tree;
            const std::string text = std::string("<?xml version=\"1.0\" encoding") + control + "=\"" + encoding + "\"?><a>caf\xc3\xa9</a>";
            EXPECT_EQ(LoadFailureOf(text, tree), stray) << encoding;
        }
}
