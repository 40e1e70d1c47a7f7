// Text XML loading is held to the general markup parser with the tree-building handler: for every
// document, however damaged, both must give the same tree (compared by its plain MBX), the same
// failure and the same stream position.

#include "kernel/MXmlItem.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStream.h"
#include "MXmlTextTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace
{
/** What a load did: the failure (empty when none), the tree as plain MBX, how far the stream was read. */
struct Outcome
{
    std::string Failure;
    std::string Tree;
    long long Position = 0;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << "failure \"" << outcome.Failure << "\", position " << outcome.Position << ", tree of " << outcome.Tree.size() << " bytes";
}

template <class Load>
Outcome Run(MStream& stream, Load load)
{
    Outcome outcome;
    MXmlItem item;
    try
    {
        load(item, stream);
    }
    catch (MException& e)
    {
        outcome.Failure = std::to_string(e.GetCode()) + " " + e.GetMessage().GetSTDString();
    }
    MMemoryStream mbx;
    item.SaveMBX(mbx, false);
    outcome.Tree.assign(reinterpret_cast<const char*>(mbx.GetData()), static_cast<size_t>(mbx.GetSize()));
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

/** Both loaders on the text through fresh streams of one kind; expects the same outcome. */
void ExpectSameOutcome(const std::string& text, long long piece = 1 << 30, long long failAt = -1)
{
    AwkwardStream ours(text, piece, failAt);
    AwkwardStream reference(text, piece, failAt);
    const Outcome expected = Run(reference, LoadWithMarkupParser);
    EXPECT_EQ(Run(ours, [](MXmlItem& item, MStream& stream) { item.LoadXML(stream); }), expected)
        << "document (" << text.size() << " bytes): " << text.substr(0, 200);
}

/** A document with every construct the reader knows, spread over lines. */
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
           "\t<nul x=\"a\0b\"/>\n"
           "</catalogue>\n"
           "trailing text is never read"s;
}
} // namespace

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
    const std::string text = RichDocument();
    uint32_t state = 20261214;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 1500; ++round)
    {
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
        EXPECT_EQ(e.GetMessage().GetSTDString(), "Source compressed stream has invalid content.");
        EXPECT_EQ(e.GetCode(), 256);
    }
}
