#include "kernel/MXmlItem.h"

#include "kernel/MEncoding.h"
#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "MFileTestHelpers.h"
#include "MXmlTextTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
std::string Save(const MXmlItem& item, bool compress, bool compact)
{
    MMemoryStream stream;
    item.SaveXML(stream, compress, compact);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

void Load(MXmlItem& item, const std::string& text)
{
    MMemoryStream stream;
    stream.Write(text.data(), static_cast<long long>(text.size()));
    stream.Seek(0, MStream::SeekFromStart);
    item.LoadXML(stream);
}

/** A small xorshift generator: numbers below `below`, the same on every run. */
struct XorShift
{
    uint64_t State;
    uint32_t operator()(uint32_t below)
    {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return static_cast<uint32_t>(State % below);
    }
};

std::string LoadFailure(const std::string& text)
{
    try
    {
        MXmlItem item;
        Load(item, text);
    }
    catch (MException& e)
    {
        return e.GetMessage().GetSTDString();
    }
    return "<no exception>";
}

MXmlItem MakeTrickyTree(MXmlItem& root)
{
    root.SetName(MStringT<60>("catalog"));
    root.SetAttribute("title", MVariant(MStringT<60>(u"a & b < c &lt; \"q\" 'x' caf\u00e9 \u0416\nline")));
    MXmlItem* plugin = root.AddSubItem(MStringT<60>("plugin"));
    plugin->SetAttribute("id", MVariant(int32_t(42)));
    plugin->SetValue(MVariant(MStringT<60>(u"Tom & Jerry <b> &lt;tag&gt; \u00fcber \u65e5\u672c")));
    plugin->AddSubItem(MStringT<60>("empty"));
    MXmlItem* data = plugin->AddSubItem(MStringT<60>("data"));
    data->SetValue("\x01\x02\x03binary", 9, false);
    root.AddSubItem(MStringT<60>("long"))->SetValue(MVariant(MStringT<60>(std::string(130, 'w').c_str())));
    return MXmlItem();
}

bool XmllintAccepts(const std::string& text)
{
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        return true;
    char path[] = "/tmp/xmltextXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    close(fd);
    std::ofstream(path, std::ios::binary) << text;
    const int status = std::system((std::string("xmllint --noout ") + path + " 2>/dev/null").c_str());
    std::remove(path);
    return status == 0;
}
} // namespace

TEST(MXmlTextTest, IndentedLayout)
{
    MXmlItem root(MStringT<60>("r"));
    root.AddSubItem(MStringT<60>("only"))->SetAttribute("a", MVariant(int32_t(1)));
    std::string words;
    for (int i = 0; i < 13; ++i)
        words += (i ? " " : "") + std::string("abcdefghi");
    root.AddSubItem(MStringT<60>("v"))->SetValue(MVariant(MStringT<60>(words.c_str())));
    root.AddSubItem(MStringT<60>("n"))->SetValue(MVariant(MStringT<60>("x\ny")));
    const std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<r>\n"
                                 "\t<only a=\"1\"/>\n"
                                 "\t<v>\n"
                                 "\t\tabcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi\n"
                                 "\t\tabcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi\n"
                                 "\t</v>\n"
                                 "\t<n>\n"
                                 "\t\tx&#10;y\n"
                                 "\t</n>\n"
                                 "</r>\n";
    const std::string saved = Save(root, false, false);
    EXPECT_EQ(saved, expected);
    MXmlItem back;
    Load(back, saved);
    EXPECT_TRUE(SameTree(root, back));
    EXPECT_EQ(back.GetExistingSubItem(MStringT<60>("n"))->GetValue().GetString(), "x\ny");
}

TEST(MXmlTextTest, CompactLayout)
{
    MXmlItem root(MStringT<60>("r"));
    MXmlItem* a = root.AddSubItem(MStringT<60>("a"));
    a->AddSubItem(MStringT<60>("b"))->SetValue(MVariant("1"));
    root.AddSubItem(MStringT<60>("c"));
    EXPECT_EQ(Save(root, false, true), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r><a><b>1</b></a>\n<c/>\n</r>\n");
    MXmlItem unnamed;
    EXPECT_THROW(Save(unnamed, false, true), MException);
}

// Every kind of string (owned ASCII, owned non-ASCII, borrowed ASCII, borrowed Latin-1) is escaped
// the same way, and the indented form wraps the escaped text, so a reference counts its full length.
TEST(MXmlTextTest, EveryKindOfTextIsEscapedAlike)
{
    struct Case
    {
        MStringT<60> Text;
        std::string Escaped;
    };
    const Case cases[] = {
        {MStringT<60>("a<b>&c\"d'e\nf"), "a&lt;b&gt;&amp;c&quot;d&apos;e&#10;f"},
        {MStringT<60>(u"\u00e9<\u65e5&\n"), "\xc3\xa9&lt;\xe6\x97\xa5&amp;&#10;"},
        {MStringT<60>::FromStaticText("&lt; \"x\""), "&amp;lt; &quot;x&quot;"},
        {MStringT<60>::FromStaticText("caf\xe9 <&>"), "caf\xc3\xa9 &lt;&amp;&gt;"},
        {MStringT<60>(), ""},
    };
    for (const Case& c : cases)
    {
        MXmlItem root(MStringT<60>("r"));
        root.SetAttribute("a", MVariant(c.Text));
        root.SetValue(MVariant(c.Text));
        const std::string body = c.Escaped.empty() ? "<r a=\"\"/>\n" : "<r a=\"" + c.Escaped + "\">" + c.Escaped + "</r>\n";
        EXPECT_EQ(Save(root, false, true), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body) << c.Escaped;
    }

    // Unescaped, the first space at or after 60 characters would fall after the "v" run; escaped,
    // it falls after the "w" run.
    const std::string words = std::string(10, '&') + " " + std::string(45, 'w') + " vvvvv end";
    const std::string firstLine = "\t\t" + std::string("&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp; ") + std::string(45, 'w') + "\n";
    for (const bool ascii : {true, false})
    {
        MXmlItem root(MStringT<60>("r"));
        MStringT<60> text(words.c_str());
        if (!ascii)
            text << MStringT<60>(u"\u00e9");
        root.AddSubItem(MStringT<60>("e"))->SetValue(MVariant(text));
        EXPECT_EQ(Save(root, false, false), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r>\n\t<e>\n" + firstLine +
                                                "\t\tvvvvv end" + (ascii ? "" : "\xc3\xa9") + "\n\t</e>\n</r>\n");
    }
}

TEST(MXmlTextTest, RoundTripsKeepTheTreeAndPassXmllint)
{
    MXmlItem root;
    MakeTrickyTree(root);
    for (bool compact : {false, true})
    {
        const std::string text = Save(root, false, compact);
        EXPECT_TRUE(XmllintAccepts(text)) << text;
        MXmlItem back;
        Load(back, text);
        EXPECT_TRUE(SameTree(root, back)) << text;
    }
    MMemoryStream compressed;
    root.SaveXML(compressed, true, false);
    compressed.Seek(0, MStream::SeekFromStart);
    MXmlItem back;
    back.LoadXMLCompressed(compressed);
    EXPECT_TRUE(SameTree(root, back));

    MMemoryStream plain;
    root.SaveXML(plain, false, false);
    plain.Seek(0, MStream::SeekFromStart);
    MXmlItem fallback;
    fallback.LoadXMLCompressed(plain);
    EXPECT_TRUE(SameTree(root, fallback));
}

TEST(MXmlTextTest, ReadingRules)
{
    MXmlItem item;
    Load(item, "<?xml version=\"1.0\"?>\n<!-- a comment -- here -->\n<a k=word q='x'>\n  x\n   spread\n <b/> y <![CDATA[ <raw> &amp; ]]></a> trailing <junk");
    EXPECT_EQ(item.GetName(), "a");
    EXPECT_EQ(item.GetValue().GetString().GetSTDString(), "x spread y <raw> &amp;");
    EXPECT_EQ(item.GetAttribute("k", MStringT<60>()), "word");
    EXPECT_EQ(item.GetAttribute("q", MStringT<60>()), "x");
    EXPECT_EQ(item.GetChildCount(), 1);

    MXmlItem latin;
    Load(latin, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a>caf\xe9</a>\n");
    EXPECT_EQ(latin.GetValue().GetString(), MStringT<60>(u"caf\u00e9"));
}

TEST(MXmlTextTest, ApostrophesQuoteAValueAsDoubleQuotesDo)
{
    MXmlItem item;
    Load(item, "<a name='Glimmer' said='say \"hi\"' it=\"it's\" empty='' escaped='&amp;&apos;' spread='one\n two'\nnext = 'x'/>");
    const std::pair<const char*, const char*> values[] = {
        {"name", "Glimmer"}, {"said", "say \"hi\""}, {"it", "it's"}, {"empty", ""}, {"escaped", "&'"}, {"spread", "one  two"}, {"next", "x"},
    };
    EXPECT_EQ(item.GetAttributeCount(), static_cast<int32_t>(std::size(values)));
    for (const auto& [name, value] : values)
        EXPECT_EQ(item.GetAttribute(MStringT<60>(name), MStringT<60>("<missing>")).GetSTDString(), value) << name;
    // A value that the writer saves loads back, whichever mark quoted it.
    const std::string saved = Save(item, false, false);
    MXmlItem again;
    Load(again, saved);
    EXPECT_TRUE(SameTree(item, again)) << saved;
    EXPECT_EQ(LoadFailure("<a name='cut"), "Invalid file contents. No ending delimiter found.");
}

TEST(MXmlTextTest, DamagedDocumentsThrow)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"<a></b>", "Invalid file contents. Invalid closing element name."},
        {"<root><a></b></root>", "Invalid file contents. Invalid closing element name."},
        {"<root><a/></wrong>", "Invalid file contents. Invalid closing element name."},
        {"<root><a x=\"1\"/><b x=\"2", "Invalid file contents. No ending delimiter found."},
        // What a document holds up to a cut between elements is not the document.
        {"<a>", "Invalid file contents. The document ends before its root element does. 'a'"},
        {"<a><b>text", "Invalid file contents. The document ends before its root element does. 'a'"},
        {"<?xml version=\"1.0\"?>\n<root>\n\t<a x=\"1\"/>\n\t<b/>\n", "Invalid file contents. The document ends before its root element does. 'root'"},
        {"<root><a/></root", "Invalid file contents. Invalid closing element syntax. 'root'"},
        {"</a>", "Invalid file contents. Unexpected closing element, no current element exists."},
        {"some text before everything else in the file <a/>", "Text outside of any element. 'some text before everything else'"},
        {"<a x=\"unterminated", "Invalid file contents. No ending delimiter found."},
        {"<a><!-- open", "Invalid file contents. No ending delimiter found."},
        {"<a x>", "Invalid file contents. Invalid character found where attribute was expected. '>'"},
        {"<a =", "Invalid file contents. Special character found where attribute was expected. '='"},
        {"<a /x>", "Invalid file contents. Invalid element finishing sequence. 'x'"},
        {"<a/b>", "Invalid file contents. Invalid element finishing sequence. 'b'"},
        {"<a/", "Invalid file contents. Invalid element finishing sequence. ''"},
        {"<a b c=\"1\"/>", "Invalid file contents. Invalid character found where attribute was expected. 'c'"},
        {"<a b", "Invalid file contents. Invalid character found where attribute was expected. ''"},
        {"<a ? x>", "Invalid file contents. Invalid special element sequence. 'x'"},
        {"<", "Invalid file contents. No element name found. ''"},
        {"</a x>", "Invalid file contents. Invalid closing element syntax. 'a'"},
        {"", "Error parsing a XML file."},
        {"<!-- only -->", "The XML does not contain any elements."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadFailure(c.text), c.message) << c.text;
}

TEST(MXmlTextTest, DeepNestingIsIndentedAtMost32Tabs)
{
    MXmlItem root(MStringT<60>("r"));
    MXmlItem* item = &root;
    for (int i = 0; i < 40; ++i)
        item = item->AddSubItem(MStringT<60>("d"));
    const std::string text = Save(root, false, false);
    EXPECT_NE(text.find(std::string(32, '\t') + "<d/>"), std::string::npos);
    EXPECT_EQ(text.find(std::string(33, '\t')), std::string::npos);
    MXmlItem back;
    Load(back, text);
    EXPECT_TRUE(SameTree(root, back));
}

TEST(MXmlTextTest, MutatedDocumentsFailCleanly)
{
    MXmlItem root;
    MakeTrickyTree(root);
    const std::string text = Save(root, false, false);
    uint32_t state = 12345;
    for (int round = 0; round < 300; ++round)
    {
        std::string damaged = text;
        for (int i = 0; i < 4; ++i)
        {
            state = state * 1103515245u + 12345u;
            const size_t at = (state >> 8) % damaged.size();
            state = state * 1103515245u + 12345u;
            damaged[at] = static_cast<char>("<>/=\"!?-[]&;\n x\xff"[(state >> 8) % 16]);
        }
        damaged.resize(damaged.size() - (state >> 4) % 40);
        try
        {
            MXmlItem item;
            Load(item, damaged);
        }
        catch (MException&)
        {
        }
    }
}

namespace
{
std::string Fixture(const char* name)
{
    std::ifstream file(std::string(KESTOWE_SOURCE_DIR "/tests/kernel/data/xml/") + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
} // namespace

TEST(MXmlTextTest, Fixtures)
{
    MXmlItem settings;
    Load(settings, Fixture("settings-latin1.xml"));
    EXPECT_EQ(settings.GetName(), "settings");
    EXPECT_EQ(settings.GetExistingSubItem(MStringT<60>("plugin"))->GetAttribute("name", MStringT<60>()), MStringT<60>(u"Caf\u00e9 Delay"));
    EXPECT_EQ(settings.GetExistingSubItem(MStringT<60>("notes"))->GetValue().GetString(), "first line second & last");
    EXPECT_EQ(LoadFailure(Fixture("truncated.xml")), "Invalid file contents. No ending delimiter found.");
}

TEST(MXmlTextTest, SubtreeAssignedToItsAncestor)
{
    MXmlItem root(MStringT<60>("r"));
    MXmlItem* child = root.AddSubItem(MStringT<60>("c"));
    child->AddSubItem(MStringT<60>("g"))->SetValue(MVariant("v"));
    root = *child;
    EXPECT_EQ(root.GetName(), "c");
    EXPECT_EQ(root.GetFirstChild()->GetName(), "g");
    EXPECT_EQ(root.GetFirstChild()->GetValue().GetString(), "v");
}

TEST(MXmlTextTest, FilesUseTheIndentedLayoutOrCompressedText)
{
    MScratchFolder folder;
    MXmlItem root;
    MakeTrickyTree(root);
    for (bool compress : {false, true})
    {
        root.SaveXML(MStringT<60>("~/settings.xml"), compress);
        std::ifstream file(folder.Home("settings.xml"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.substr(0, 5) == "<?xml", !compress);
        MXmlItem back;
        if (compress)
        {
            MMemoryStream stream;
            stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
            stream.Seek(0, MStream::SeekFromStart);
            back.LoadXMLCompressed(stream);
        }
        else
            back.LoadXML(MStringT<60>("~/settings.xml"));
        EXPECT_TRUE(SameTree(root, back));
    }
}

// Numbers are written as their text form (GetString) defines them, in attributes and values.
TEST(MXmlTextTest, NumbersAreWrittenAsTheirTextForm)
{
    const MVariant numbers[] = {
        MVariant(int64_t(0)), MVariant(int64_t(INT64_MIN)), MVariant(int64_t(INT64_MAX)), MVariant(int32_t(-2147483647 - 1)),
        MVariant(int16_t(-32768)), MVariant(int8_t(-128)), MVariant(true), MVariant(0.1), MVariant(-0.0),
        MVariant(299.99), MVariant(1e20), MVariant(1.5e-7), MVariant(123456789012345.0), MVariant(1.0 / 3.0),
        MVariant(-2.5e300), MVariant(4.9e-324), MVariant(HUGE_VAL), MVariant(-HUGE_VAL), MVariant(std::nan("")),
        MVariant(1.25f), MVariant(-1e-9f),
    };
    for (const MVariant& number : numbers)
    {
        const std::string text = number.GetString().GetSTDString();
        MXmlItem root(MStringT<60>("r"));
        root.SetAttribute("a", number);
        root.SetValue(number);
        EXPECT_EQ(Save(root, false, true), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r a=\"" + text + "\">" + text + "</r>\n");
        EXPECT_EQ(Save(root, false, false), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r a=\"" + text + "\">\n\t" + text + "\n</r>\n");
    }
}

// Doubles are spelled without the general formatting, exactly as it spells them: decimals of up
// to twelve digits at every scale, their neighbours one unit in the last place away, numbers of
// seventeen digits at every scale, ties at the twelfth digit, powers of ten and their neighbours,
// numbers around the bounds of the exact arithmetic and of fixed notation, and random bit patterns.
TEST(MXmlTextTest, DoublesAreWrittenAsTheirTextFormWhateverTheirDigits)
{
    std::vector<double> numbers = {1e-4, 9.9999999999e-5, 0.00012, 1e11, 999999999999.0, 1e12, 99999999999.99, 123456789012.5,
                                   0.1 + 0.2, 1.0 / 3.0, 2.5, -7.0, 0.000100000000001, 1234.5678, 12345678.123456789, 1e-8, 0.5e-4,
                                   0.0, -0.0, 1e-10, 9.99999999999e-11, 1e-11, 1e25, 9.99999999999e31, 1e32, 1.7e38, 5e-324,
                                   2.2250738585072014e-308, 999999999999.5, 9999999999995.0, 0.00999999999999951};
    uint64_t state = 0x9E3779B97F4A7C15u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i)
    {
        const int decimals = static_cast<int>(next() % 10);
        const double value = static_cast<double>(next() % 1000000000000u) / std::pow(10.0, decimals) * (i % 2 ? -1 : 1);
        numbers.push_back(value);
        numbers.push_back(std::nextafter(value, HUGE_VAL));
        numbers.push_back(std::nextafter(value, -HUGE_VAL));
        uint64_t bits = next();
        double random;
        std::memcpy(&random, &bits, sizeof(random));
        if (std::isfinite(random))
            numbers.push_back(random);
        const double scale = std::pow(10.0, static_cast<int>(next() % 48) - 14);
        numbers.push_back((static_cast<double>(next() >> 11) / 9007199254740992.0) * scale);
        numbers.push_back(static_cast<double>((next() % 10000000000000u) | 5) / std::pow(10.0, static_cast<int>(next() % 14)));
        numbers.push_back(std::nextafter(scale, i % 2 ? HUGE_VAL : 0.0));
    }
    MXmlItem root(MStringT<60>("r"));
    std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r>";
    for (const double number : numbers)
    {
        root.AddSubItem(MStringT<60>("n"))->SetAttribute("v", MVariant(number));
        expected += "<n v=\"" + MVariant(number).GetString().GetSTDString() + "\"/>\n";
    }
    expected += "</r>\n";
    EXPECT_EQ(Save(root, false, true), expected);
}

// The escaped text is the same wherever a reference or a non-ASCII character falls in it, and for
// texts far longer than the writer's buffer.
TEST(MXmlTextTest, EscapingDoesNotDependOnWhereTheCharacterFalls)
{
    const char16_t inserts[] = {u'&', u'<', u'>', u'"', u'\'', u'\n', u'\u00e9', u'\u65e5', u'\u0080', u'\u7f80'};
    for (const int length : {1, 7, 8, 9, 15, 16, 17, 33, 70000})
        for (const char16_t insert : inserts)
            for (const int at : {0, 1, length / 2, length - 1})
            {
                std::u16string units(static_cast<size_t>(length), u'a');
                for (int i = 5; i < length; i += 11)
                    units[static_cast<size_t>(i)] = u' ';
                units[static_cast<size_t>(at)] = insert;
                const MStringT<60> text(units.data(), static_cast<int>(units.size()));
                const MBuffer utf8 = MEscapeConvertor::ConvertToXML(text).GetUTF8(0);
                const std::string escaped(reinterpret_cast<const char*>(utf8.GetData()), static_cast<size_t>(utf8.GetSize()));
                MXmlItem root(MStringT<60>("r"));
                root.SetAttribute("a", MVariant(text));
                root.SetValue(MVariant(text));
                ASSERT_EQ(Save(root, false, true), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r a=\"" + escaped + "\">" + escaped + "</r>\n")
                    << length << " " << int(insert) << " " << at;
            }
}

// Every character that is not plain ASCII or needs a reference, one or two units long, is written
// as the general path writes it at every place of names and values up to 40 characters long
// (the lengths the block-wise copies split into blocks and a last overlapping block), and values
// load back.
TEST(MXmlTextTest, ShortTextsAreWrittenAsTheGeneralPathWritesThemWhereverACharacterFalls)
{
    // A control character but the three blanks is refused wherever it falls (ARefusedCharacterIsFoundWhereverItFalls).
    const std::u16string inserts[] = {u"&", u"<", u">", u"\"", u"'", u"\n", u"\t", u"\r", u"\x7f",
                                      u"\u00e9", u"\u0080", u"\u7f80", u"\u65e5", u"\U0001F600"};
    const auto utf8 = [](const MStringT<60>& text) {
        const MBuffer bytes = text.GetUTF8(0);
        return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize()));
    };
    for (int length = 0; length <= 40; ++length)
        for (const std::u16string& insert : inserts)
            for (int at = 0; at < std::max(length, 1); ++at)
            {
                std::u16string units;
                for (int i = 0; i < length; ++i)
                    units += static_cast<char16_t>(u'a' + i % 26);
                if (length > 0)
                    units.replace(static_cast<size_t>(at), 1, insert);
                const MStringT<60> text(units.data(), static_cast<int>(units.size()));
                const std::string escaped = utf8(MEscapeConvertor::ConvertToXML(text));
                const std::string name = utf8(text);
                const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

                MXmlItem valued(MStringT<60>("r"));
                valued.SetAttribute("a", MVariant(text));
                valued.SetValue(MVariant(text));
                const std::string saved = Save(valued, false, true);
                ASSERT_EQ(saved, declaration + (escaped.empty() ? "<r a=\"\"/>\n" : "<r a=\"" + escaped + "\">" + escaped + "</r>\n"))
                    << length << " " << int(insert[0]) << " " << at;
                // The reader trims white space around an element's text, not inside an attribute.
                MXmlItem back;
                Load(back, saved);
                ASSERT_TRUE(back.GetFirstAttribute() && back.GetFirstAttribute()->Value.GetString() == text)
                    << length << " " << int(insert[0]) << " " << at;

                if (length == 0)
                    continue;
                MXmlItem named(text);
                named.SetAttribute(text, MVariant(int32_t(1)));
                named.AddSubItem(MStringT<60>("c"));
                // A character that ends a word cannot stand in a name.
                if (!MXmlItem::ReadsBackAsText(text, MXmlItem::TextPart::ElementName))
                {
                    ASSERT_THROW(Save(named, false, true), MException) << length << " " << int(insert[0]) << " " << at;
                    continue;
                }
                ASSERT_EQ(Save(named, false, true), declaration + "<" + name + " " + name + "=\"1\"><c/>\n</" + name + ">\n")
                    << length << " " << int(insert[0]) << " " << at;
            }
}

// Random texts of every kind of character (ASCII, references, controls, U+0000, Latin-1, two-
// and three-byte characters, U+FEFF, surrogate pairs, the characters that stand for raw bytes,
// unpaired surrogates), runs of one kind and mixtures, of every length the block-wise copies
// split differently, are written as the general encoding writes them, in values and names, or
// refused when no value or name may hold them.
TEST(MXmlTextTest, RandomTextsOfEveryKindAreWrittenAsTheGeneralEncodingWritesThem)
{
    XorShift next{0x2545F4914F6CDD1Du};
    const auto character = [&next](int kind, std::u16string& units) {
        const auto pair = [&units](uint32_t code) {
            units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        };
        switch (kind)
        {
            case 0: units += static_cast<char16_t>(u'a' + next(26)); break;
            case 1: units += u"&<>\"'\n"[next(6)]; break;
            case 2: units += static_cast<char16_t>(1 + next(31)); break;
            case 3: units += static_cast<char16_t>(0x80 + next(0x80)); break;
            case 4: units += static_cast<char16_t>(0x100 + next(0x700)); break;
            case 5: units += static_cast<char16_t>(next(2) ? 0x800 + next(0xD000) : 0xE000 + next(0x2000)); break;
            case 6: pair(0x10000 + next(0xFFE00)); break;
            case 7: pair(0x10FE00 + next(0x100)); break;
            case 8: units += u'\0'; break;
            case 9: units += u'\uFEFF'; break;
            case 10: units += static_cast<char16_t>(0xD800 + next(0x400)); break;
            default: units += static_cast<char16_t>(0xDC00 + next(0x400)); break;
        }
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    for (int round = 0; round < 6000; ++round)
    {
        // Texts of one to three kinds a value may hold, a quarter of them with one character
        // of a kind no value holds (or another) somewhere.
        const int length = static_cast<int>(next(round % 4 == 0 ? 12 : 72));
        const int kinds[3] = {static_cast<int>(next(8)), static_cast<int>(next(8)), static_cast<int>(next(8))};
        const uint32_t spread = 1 + next(3);
        std::u16string units;
        while (static_cast<int>(units.size()) < length)
            character(kinds[next(spread)], units);
        if (round % 4 == 1)
        {
            std::u16string rare;
            character(static_cast<int>(next(12)), rare);
            units.insert(next(static_cast<uint32_t>(units.size()) + 1), rare);
        }
        const MStringT<60> text(units.data(), static_cast<int>(units.size()));
        const bool heldByValue = MXmlItem::ReadsBackAsText(text, MXmlItem::TextPart::AttributeValue);

        MXmlItem valued(MStringT<60>("r"));
        valued.SetAttribute("a", MVariant(text));
        valued.SetAttribute("b", MVariant(MStringT<60>("x")));
        if (!heldByValue)
        {
            ASSERT_THROW(Save(valued, false, true), MException) << round;
            continue;
        }
        const std::string escaped = Utf8(MEscapeConvertor::ConvertToXML(text));
        ASSERT_EQ(Save(valued, false, true), declaration + "<r a=\"" + escaped + "\" b=\"x\"/>\n") << round;
        valued.SetValue(MVariant(text));
        if (!escaped.empty())
        {
            ASSERT_EQ(Save(valued, false, true), declaration + "<r a=\"" + escaped + "\" b=\"x\">" + escaped + "</r>\n") << round;
        }

        if (!MXmlItem::ReadsBackAsText(text, MXmlItem::TextPart::ElementName))
            continue;
        MXmlItem named(text);
        named.SetAttribute(text, MVariant(int32_t(1)));
        // The document's first element is the one name that may not begin with U+FEFF.
        if (units[0] == u'\uFEFF')
        {
            ASSERT_THROW(Save(named, false, true), MException) << round;
            continue;
        }
        const std::string name = Utf8(text);
        ASSERT_EQ(Save(named, false, true), declaration + "<" + name + " " + name + "=\"1\"/>\n") << round;
    }
}

// A character the block-wise copies stop at (one with a reference, a surrogate pair, a raw-byte
// character, U+FEFF, U+0000, an unpaired surrogate) at every place of texts of every length they
// split differently, among ASCII, two- or three-byte characters (some beyond U+7FFF) or a
// mixture, in a third of them with a second such character anywhere (so that one falls among
// the units a last block takes again): each text is written as the general encoding writes it,
// or refused when no value may hold it.
TEST(MXmlTextTest, CharactersThatStopABlockAreWrittenAsTheGeneralEncodingWritesThemWhereverTheyStand)
{
    XorShift next{0x9E3779B97F4A7C15u};
    const std::u16string stops[] = {u"&", u"<", u"\"", u"\n", u"\U0001F3B9", u"\U0010FE41", u"\uFEFF",
                                    std::u16string(1, u'\0'), std::u16string(1, static_cast<char16_t>(0xD800 + 0x123)),
                                    std::u16string(1, static_cast<char16_t>(0xDC00 + 0x321))};
    const auto background = [&next](int kind) {
        switch (kind == 3 ? next(3) : static_cast<uint32_t>(kind))
        {
            case 0: return static_cast<char16_t>(u'a' + next(26));
            case 1: return static_cast<char16_t>(0xA0 + next(0x760));
            default: return static_cast<char16_t>(next(2) ? 0x4E00 + next(0x3000) : 0x8000 + next(0x5000));
        }
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    for (int length = 1; length <= 40; ++length)
        for (int kind = 0; kind < 4; ++kind)
            for (const std::u16string& stop : stops)
                for (int at = 0; at < length; ++at)
                {
                    std::u16string units;
                    for (int i = 0; i < length; ++i)
                        units += background(kind);
                    units.replace(static_cast<size_t>(at), 1, stop);
                    if ((length + at) % 3 == 0)
                        units.insert(next(static_cast<uint32_t>(units.size()) + 1), stops[next(std::size(stops))]);
                    const MStringT<60> text(units.data(), static_cast<int>(units.size()));
                    MXmlItem valued(MStringT<60>("r"));
                    valued.SetAttribute("a", MVariant(text));
                    if (!MXmlItem::ReadsBackAsText(text, MXmlItem::TextPart::AttributeValue))
                    {
                        ASSERT_THROW(Save(valued, false, true), MException) << length << " " << kind << " " << at;
                        continue;
                    }
                    ASSERT_EQ(Save(valued, false, true), declaration + "<r a=\"" + Utf8(MEscapeConvertor::ConvertToXML(text)) + "\"/>\n")
                        << length << " " << kind << " " << at;
                }
}

// Indented values wrap alike whether the text is all ASCII or not.
TEST(MXmlTextTest, LongValuesWrapAlikeWithAndWithoutNonASCII)
{
    std::string words;
    for (int i = 0; words.size() < 200000; ++i)
        words += std::string(static_cast<size_t>(1 + i % 13), static_cast<char>('a' + i % 26)) + (i % 7 ? " " : " & ");
    MXmlItem ascii(MStringT<60>("r"));
    ascii.SetValue(MVariant(MStringT<60>(words.c_str())));
    MXmlItem wide(MStringT<60>("r"));
    MStringT<60> text(words.c_str());
    text << MStringT<60>(u"\u00e9");
    wide.SetValue(MVariant(text));
    std::string expected = Save(ascii, false, false);
    expected.insert(expected.size() - std::string("\n</r>\n").size(), "\xc3\xa9");
    EXPECT_EQ(Save(wide, false, false), expected);
    MXmlItem back;
    Load(back, Save(wide, false, false));
    EXPECT_EQ(back.GetValue().GetString(), text);
}

// An attribute whose name or value is not ASCII is written whole, between ASCII ones.
TEST(MXmlTextTest, NonASCIIAttributesAreWrittenWhole)
{
    MXmlItem root(MStringT<60>("r"));
    root.SetAttribute("a", MVariant(int32_t(-7)));
    root.SetAttribute(MStringT<60>(u"caf\u00e9"), MVariant(int64_t(12)));
    root.SetAttribute(MStringT<60>(u"n\u00e9"), MVariant(MStringT<60>(u"\u65e5 & <")));
    root.SetAttribute("v", MVariant(MStringT<60>(u"x\u00e9")));
    root.SetAttribute("z", MVariant(MStringT<60>("end")));
    EXPECT_EQ(Save(root, false, true), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r a=\"-7\" caf\xc3\xa9=\"12\" n\xc3\xa9=\"\xe6\x97\xa5 &amp; &lt;\" "
                                       "v=\"x\xc3\xa9\" z=\"end\"/>\n");
}

// An attribute name beyond ASCII takes up to three bytes a character: its tag fits wherever it
// falls against the pieces a file is written in, whatever the name's length and its value.
TEST(MXmlTextTest, AttributeNamesBeyondASCIIFitWhereverTheirTagFalls)
{
    MScratchFolder folder;
    for (int length = 1; length <= 24; ++length)
    {
        SCOPED_TRACE(length);
        std::u16string name;
        for (int at = 0; at < length; ++at)
            name += static_cast<char16_t>(at % 2 ? 0x00E9 : 0x4E00 + at);
        MXmlItem root(MStringT<60>("r"));
        for (int element = 0; element < 1500; ++element)
        {
            MXmlItem* item = root.AddSubItem(MStringT<60>("e"));
            if (element % 2)
                item->SetAttribute(MStringT<60>(name.data(), length), MVariant(int64_t(-1234567890123LL * element)));
            else
                item->SetAttribute(MStringT<60>(name.data(), length), MVariant(MStringT<60>(u"&&\u00e9<>\"'")));
        }
        root.SaveXML(MStringT<60>("~/names.xml"), false);
        MXmlItem back;
        back.LoadXML(MStringT<60>("~/names.xml"));
        EXPECT_TRUE(SameTree(root, back));
        MXmlItem fromMemory;
        Load(fromMemory, Save(root, false, false));
        EXPECT_TRUE(SameTree(root, fromMemory));
    }
}

namespace
{
/** A memory stream that is written only through Write. */
class WriteOnlyStream final : public MMemoryStream
{
public:
    void Write(const void* data, long long length) override
    {
        ++Writes;
        MMemoryStream::Write(data, length);
    }
    int Writes = 0;
};
} // namespace

// A memory stream holds the bytes any other stream is given, wherever a text that is not ASCII or
// needs references falls against the pieces the output is gathered in (up to a few hundred KB),
// and a save into the middle of a memory stream keeps the bytes after it.
TEST(MXmlTextTest, MemoryStreamsGetTheBytesOfOtherStreams)
{
    const std::u16string inserts[] = {u"\u00e9t\u00e9", u"\u65e5", u"a&b"};
    int checked = 0;
    for (const int size : {16 << 10, 256 << 10})
        for (size_t kind = 0; kind < std::size(inserts); ++kind)
            for (const bool compact : {false, true})
            {
                // Small elements (17 bytes each, a tab more when indented) up to about 50 bytes
                // before `size`, so that pieces end close to their limits; then `shift` bytes
                // more before the special text.
                MXmlItem root(MStringT<60>("r"));
                const int elements = (size - 43 - 50) / (compact ? 17 : 18);
                for (int e = 0; e < elements; ++e)
                    root.AddSubItem(MStringT<60>("e"))->SetAttribute("a", MVariant(int32_t(1000000 + e)));
                MXmlItem* const padding = root.AddSubItem(MStringT<60>("p"));
                const std::u16string& insert = inserts[kind];
                MXmlItem* special = root.AddSubItem(MStringT<60>("q"));
                special->SetAttribute("b", MVariant(MStringT<60>(insert.data(), static_cast<int>(insert.size()))));
                const std::u16string value = insert + u" tail";
                special->SetValue(MVariant(MStringT<60>(value.data(), static_cast<int>(value.size()))));
                root.AddSubItem(MStringT<60>(u"n\u00e9"))->SetValue(MVariant(int32_t(elements)));
                for (int shift = 0; shift <= 80; ++shift)
                {
                    padding->SetAttribute("a", MVariant(MStringT<60>(std::string(static_cast<size_t>(shift), 'x').c_str())));

                    MMemoryStream direct;
                    root.SaveXML(direct, false, compact);
                    const std::string bytes(reinterpret_cast<const char*>(direct.GetData()), static_cast<size_t>(direct.GetSize()));
                    WriteOnlyStream other;
                    root.SaveXML(other, false, compact);
                    EXPECT_GT(other.Writes, 0);
                    ASSERT_EQ(std::string(reinterpret_cast<const char*>(other.GetData()), static_cast<size_t>(other.GetSize())), bytes)
                        << size << " " << shift << " " << kind << " " << compact;
                    ++checked;
                    if (shift % 20 != 0)
                        continue;

                    const std::string after(bytes.size() + 300, 'Z');
                    MMemoryStream middle;
                    middle.Write(after.data(), static_cast<long long>(after.size()));
                    middle.Seek(0, MStream::SeekFromStart);
                    root.SaveXML(middle, false, compact);
                    EXPECT_EQ(middle.GetPosition(), static_cast<long long>(bytes.size()));
                    ASSERT_EQ(std::string(reinterpret_cast<const char*>(middle.GetData()), static_cast<size_t>(middle.GetSize())),
                              bytes + std::string(300, 'Z'));
                    MXmlItem back;
                    Load(back, bytes);
                    ASSERT_TRUE(SameTree(root, back));
                }
            }
    EXPECT_EQ(checked, 2 * 3 * 2 * 81);
}

// A large output into a memory stream takes its room once, guessed from its first part, when its
// parts are alike; parts growing or shrinking later change nothing in the bytes.
TEST(MXmlTextTest, LargeOutputsTakeTheirRoomAtOnce)
{
    enum Shape
    {
        Alike,
        Growing,
        Shrinking,
    };
    for (const Shape shape : {Alike, Growing, Shrinking})
    {
        MXmlItem root(MStringT<60>("r"));
        constexpr int parts = 12000;
        for (int i = 0; i < parts; ++i)
        {
            const int length = shape == Alike ? 40 : shape == Growing ? 1 + i / 60 : 1 + (parts - i) / 60;
            MXmlItem* part = root.AddSubItem(MStringT<60>("part"));
            part->SetAttribute("n", MVariant(int32_t(i)));
            part->SetValue(MVariant(MStringT<60>(std::string(static_cast<size_t>(length), 'v').c_str())));
        }
        MMemoryStream direct;
        root.SaveXML(direct, false, true);
        WriteOnlyStream other;
        root.SaveXML(other, false, true);
        ASSERT_EQ(direct.GetSize(), other.GetSize()) << shape;
        EXPECT_EQ(std::memcmp(direct.GetData(), other.GetData(), static_cast<size_t>(direct.GetSize())), 0) << shape;
        if (shape == Alike)
        {
            // Doubling would end at the next power of two (1 MiB).
            EXPECT_GT(direct.GetSize(), 600000);
            EXPECT_LT(direct.GetCapacity(), direct.GetSize() + direct.GetSize() / 8);
        }
    }
}

//==============================================================================
// What the writer refuses: a name that would not read back as it is, a value no value may hold

namespace
{
using Part = MXmlItem::TextPart;

/** A one-element tree (root "r") with `text` as the given part; the element value or attribute value is under attribute "a". */
std::unique_ptr<MXmlItem> TreeWith(const MStringT<60>& text, Part part)
{
    std::unique_ptr<MXmlItem> root(new MXmlItem(MStringT<60>("r")));
    MXmlItem* element = root->AddSubItem(part == Part::ElementName ? text : MStringT<60>("e"));
    element->SetAttribute(part == Part::AttributeName ? text : MStringT<60>("a"),
                          MVariant(part == Part::AttributeValue ? text : MStringT<60>("v")));
    element->SetValue(MVariant(part == Part::ElementValue ? text : MStringT<60>("w")));
    return root;
}

/** The failure of saving `item` in the layout (0 indented, 1 compact, 2 compressed), or empty; the saved bytes in `saved`. */
std::string SaveFailure(const MXmlItem& item, int layout, std::string& saved)
{
    try
    {
        saved = Save(item, layout == 2, layout == 1);
    }
    catch (MException& e)
    {
        return e.GetMessage().GetSTDString();
    }
    return std::string();
}

/** Loads what SaveXML wrote in the layout, compressed or not. */
std::unique_ptr<MXmlItem> Reloaded(const std::string& saved, int layout)
{
    MMemoryStream stream;
    stream.Write(saved.data(), static_cast<long long>(saved.size()));
    stream.Seek(0, MStream::SeekFromStart);
    std::unique_ptr<MXmlItem> back(new MXmlItem());
    if (layout == 2)
        back->LoadXMLCompressed(stream);
    else
        back->LoadXML(stream);
    return back;
}

/**
 * Writes the tree in every layout: each refuses it with `refusal`, or (empty `refusal`) each
 * reads back with the same names and attribute values and its elements' values as the reader
 * gives them back.
 */
void ExpectWrittenOrRefused(const MXmlItem& tree, const std::string& refusal, const std::string& trace)
{
    for (int layout = 0; layout < 3; ++layout)
    {
        std::string saved;
        const std::string failure = SaveFailure(tree, layout, saved);
        EXPECT_EQ(failure, refusal) << trace << " layout " << layout;
        if (refusal.empty() && failure.empty())
        {
            EXPECT_TRUE(SameTree(tree, *Reloaded(saved, layout), ElementValues::AsRead)) << trace << " layout " << layout << "\n" << saved;
        }
    }
}

} // namespace

// A name is written only when it is an XML name, which every reader gives back as it is, a value
// unless it holds what no value may; otherwise the save throws naming the element or attribute.
// The reader's own rule stays: an element's value comes back with its whitespace collapsed.
TEST(MXmlTextTest, TheWriterRefusesWhatWouldNotReadBack)
{
    struct Case
    {
        Part Where;
        std::u16string Text;
        /** MXmlItem::ReadsBackAsText: it comes back as it is. */
        bool ReadsBack;
        /** The writer writes it (an element's value whose whitespace the reader collapses too). */
        bool Written;
    };
    const std::u16string pair = u"\U0001F600";
    const std::u16string high(1, u'\xD83D'), low(1, u'\xDE00');
    // U+10FE22 and U+10FE3C stand for the raw bytes '"' and '<' in native names.
    const std::u16string rawQuote = u"\U0010FE22", rawLess = u"\U0010FE3C";
    const std::u16string nul(1, u'\0');
    const Case cases[] = {
        {Part::ElementName, u"an item", false, false},
        {Part::ElementName, u"", false, false},
        {Part::ElementName, u"a<b", false, false},
        {Part::ElementName, u"a>b", false, false},
        {Part::ElementName, u"a/b", false, false},
        {Part::ElementName, u"a=b", false, false},
        {Part::ElementName, u"a!b", false, false},
        {Part::ElementName, u"a\"b", false, false},
        {Part::ElementName, u"a\tb", false, false},
        {Part::ElementName, u"a\nb", false, false},
        {Part::ElementName, u"a" + nul + u"b", false, false},
        {Part::ElementName, u"?pi", false, false},
        {Part::ElementName, u"a\uFEFFb", true, true},
        {Part::ElementName, u"\uFEFFa", true, true},
        {Part::ElementName, u"a" + high, false, false},
        {Part::ElementName, low + u"a", false, false},
        {Part::ElementName, u"a?", false, false},
        {Part::ElementName, u"'CheckVST", false, false},
        {Part::ElementName, u"a&b;", false, false},
        {Part::ElementName, u"1st", false, false},
        {Part::ElementName, u"-a", false, false},
        {Part::ElementName, u"a`b", false, false},
        {Part::ElementName, u"a\x7f", false, false},
        {Part::ElementName, u"_a-b.c:d9", true, true},
        {Part::ElementName, u"caf\u00e9", true, true},
        {Part::ElementName, u"\u65e5\u672c" + pair, true, true},
        {Part::ElementName, u"\x7f" + rawLess, false, false},
        {Part::ElementName, u"a\u00d7", false, false},
        {Part::AttributeName, u"my key", false, false},
        {Part::AttributeName, u"?", false, false},
        {Part::AttributeName, u"a=b", false, false},
        {Part::AttributeName, u"a>", false, false},
        {Part::AttributeName, u"", false, false},
        {Part::AttributeName, u"?x", false, false},
        {Part::AttributeName, u"x?", false, false},
        {Part::AttributeName, u"x|y", false, false},
        {Part::AttributeName, u"x$", false, false},
        {Part::AttributeName, u"n\u00e9" + rawQuote, false, false},
        {Part::AttributeName, u"n\u00e9", true, true},
        {Part::AttributeValue, u"", true, true},
        {Part::AttributeValue, u" lead", true, true},
        {Part::AttributeValue, u"trail ", true, true},
        {Part::AttributeValue, u"two  blanks", true, true},
        {Part::AttributeValue, u"tab\tcr\r", true, true},
        {Part::AttributeValue, u"control\x01", false, false},
        {Part::AttributeValue, u"\x1f", false, false},
        {Part::AttributeValue, u"\x7f", true, true},
        {Part::AttributeValue, u"\nline\nfeed\n", true, true},
        {Part::AttributeValue, u"<&>\"'", true, true},
        {Part::AttributeValue, rawQuote + u" x=" + rawQuote + u"1", true, true},
        {Part::AttributeValue, pair, true, true},
        {Part::AttributeValue, u"a" + nul + u"b", false, false},
        {Part::AttributeValue, u"\uFEFF", true, true},
        {Part::AttributeValue, u"x" + low, false, false},
        {Part::AttributeValue, high + u"x", false, false},
        {Part::AttributeValue, u"x\uFFFE", false, false},
        {Part::AttributeValue, u"\uFFFF", false, false},
        {Part::AttributeValue, u"\uFFFD\uFFFD", true, true},
        {Part::AttributeValue, u"\U0001FFFE\U0010FFFF", true, true},
        {Part::ElementValue, u"x", true, true},
        {Part::ElementValue, u"one blank", true, true},
        {Part::ElementValue, u"line\nfeed", true, true},
        {Part::ElementValue, u"a \n b", true, true},
        {Part::ElementValue, u"a\n\nb", true, true},
        {Part::ElementValue, u"&#10; <&>\"'", true, true},
        {Part::ElementValue, rawLess + u"/" + rawLess, true, true},
        {Part::ElementValue, u" lead", false, true},
        {Part::ElementValue, u"trail ", false, true},
        {Part::ElementValue, u"\nlead", false, true},
        {Part::ElementValue, u"trail\n", false, true},
        {Part::ElementValue, u" ", false, true},
        {Part::ElementValue, u"two  blanks", false, true},
        {Part::ElementValue, u"tab\tx", true, true},
        {Part::ElementValue, u"cr\rx", true, true},
        {Part::ElementValue, u"c\x01x \t\n", false, false},
        {Part::ElementValue, u"a" + nul + u"b", false, false},
        {Part::ElementValue, u"a\uFEFFb", true, true},
        {Part::ElementValue, u"\uFEFF", true, true},
        {Part::ElementValue, u"a" + high, false, false},
        {Part::ElementValue, u"a\uFFFFb", false, false},
        {Part::ElementValue, u"\uFFFE", false, false},
        {Part::ElementValue, u"\uFFFD\U000FFFFF", true, true},
    };
    for (const Case& c : cases)
    {
        const MStringT<60> text(c.Text.data(), static_cast<int>(c.Text.size()));
        const std::string trace = "part " + std::to_string(static_cast<int>(c.Where)) + " \"" + Utf8(text) + "\"";
        EXPECT_EQ(MXmlItem::ReadsBackAsText(text, c.Where), c.ReadsBack) << trace;
        std::string refusal;
        if (!c.Written)
            switch (c.Where)
            {
            // The name stands in the message as it is (in the message's own UTF-8).
            case Part::ElementName:
                refusal = c.Text.empty() ? "XML entity cannot have empty name."
                                         : (MStringT<60>("Text XML cannot carry the element name '") << text << "'.").GetSTDString();
                break;
            case Part::AttributeName:
                refusal = (MStringT<60>("Text XML cannot carry the attribute name '") << text << "' of the element 'e'.").GetSTDString();
                break;
            case Part::AttributeValue:
                refusal = "Text XML cannot carry the value of the attribute 'a' of the element 'e'.";
                break;
            case Part::ElementValue:
                refusal = "Text XML cannot carry the value of the element 'e'.";
                break;
            }
        ExpectWrittenOrRefused(*TreeWith(text, c.Where), refusal, trace);
    }
}

// The fast copies look at texts in blocks: a zero character is refused wherever it falls against
// them, and whitespace that the reader collapses is written wherever it falls, in texts held
// inline, shared or borrowed.
TEST(MXmlTextTest, ARefusedCharacterIsFoundWhereverItFalls)
{
    for (const int length : {3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 200, 5000})
        for (int at = 1; at + 1 < length; at += at < 40 ? 1 : 97)
        {
            const std::string trace = std::to_string(length) + " " + std::to_string(at);
            std::u16string units(static_cast<size_t>(length), u'a');
            units[static_cast<size_t>(at)] = u' ';
            units[static_cast<size_t>(at + 1)] = u' ';
            ExpectWrittenOrRefused(*TreeWith(MStringT<60>(units.data(), length), Part::ElementValue), "", trace + " two blanks");
            units.assign(static_cast<size_t>(length), u'a');
            units[static_cast<size_t>(at)] = u'\t';
            ExpectWrittenOrRefused(*TreeWith(MStringT<60>(units.data(), length), Part::ElementValue), "", trace + " tab");
            ExpectWrittenOrRefused(*TreeWith(MStringT<60>(units.data(), length), Part::AttributeValue), "", trace + " tab in an attribute");
            // A control character but the three blanks is one no XML document holds, raw or as a
            // reference; so are U+FFFE and U+FFFF.
            for (const char16_t control : {u'\x01', u'\x08', u'\x1f', u'\uFFFE', u'\uFFFF'})
            {
                units[static_cast<size_t>(at)] = control;
                ExpectWrittenOrRefused(*TreeWith(MStringT<60>(units.data(), length), Part::AttributeValue),
                                       "Text XML cannot carry the value of the attribute 'a' of the element 'e'.", trace + " control");
                ExpectWrittenOrRefused(*TreeWith(MStringT<60>(units.data(), length), Part::ElementValue),
                                       "Text XML cannot carry the value of the element 'e'.", trace + " control in an element");
            }
            // The characters next to them are written.
            units[static_cast<size_t>(at)] = u'\uFFFD';
            ExpectWrittenOrRefused(*TreeWith(MStringT<60>(units.data(), length), Part::AttributeValue), "", trace + " U+FFFD");
            units[static_cast<size_t>(at)] = u'\0';
            ExpectWrittenOrRefused(*TreeWith(MStringT<60>(units.data(), length), Part::AttributeValue),
                                   "Text XML cannot carry the value of the attribute 'a' of the element 'e'.", trace + " zero");
            ExpectWrittenOrRefused(*TreeWith(MStringT<60>(units.data(), length), Part::ElementValue),
                                   "Text XML cannot carry the value of the element 'e'.", trace + " zero in an element");
        }
    // A borrowed text (an 8-bit literal) is looked at as any other.
    MXmlItem borrowed(MStringT<60>("r"));
    borrowed.SetValue(MVariant(MStringT<60>::FromStaticText("two  blanks in a literal")));
    ExpectWrittenOrRefused(borrowed, "", "borrowed");
    borrowed.SetAttribute("a", MVariant(MStringT<60>::FromStaticText("caf\xe9 \t  tab")));
    ExpectWrittenOrRefused(borrowed, "", "borrowed Latin-1");
}

// A name with a blank cannot be read back as one element: the writer refuses it before the file
// is touched, so the old file stays whole.
TEST(MXmlTextTest, AnElementWithABlankInItsNameIsRefusedAndTheFileKept)
{
    MScratchFolder folder;
    MXmlItem good(MStringT<60>("settings"));
    good.AddSubItem(MStringT<60>("item"))->SetAttribute("k", MVariant(MStringT<60>("1")));
    good.SaveXML(MStringT<60>("~/settings.xml"), false);
    const std::string before = MScratchFolder::Read(folder.Home("settings.xml"));

    MXmlItem bad(MStringT<60>("settings"));
    for (int i = 0; i < 5000; ++i)
        bad.AddSubItem(MStringT<60>("item"))->SetAttribute("k", MVariant(MStringT<60>("a long enough value to fill the writer's buffer")));
    bad.AddSubItem(MStringT<60>("an item"));
    for (const bool compress : {false, true})
    {
        try
        {
            bad.SaveXML(MStringT<60>("~/settings.xml"), compress);
            FAIL() << "saved";
        }
        catch (MException& e)
        {
            EXPECT_EQ(e.GetMessage().GetSTDString(), "Text XML cannot carry the element name 'an item'.");
        }
        EXPECT_EQ(MScratchFolder::Read(folder.Home("settings.xml")), before);
    }
}

// U+FEFF is a character like any other: in every part of a tree, at every place of texts that
// the block-wise copies split differently (ASCII, letters of two and three bytes, references),
// it is written and read back as it is in every layout, but where the reader would take it for
// a second byte-order mark (at the start of the document's first element name), which the
// writer refuses.
TEST(MXmlTextTest, UPlusFEFFIsWrittenAndReadBackWhereverItStands)
{
    const std::u16string backgrounds[] = {u"abcdefghijklmnopqrstuvwxyz0123456789ABCDEF", u"\u00e9t\u00e9\u65e5\u672c\u00fc\u00df\u4e00\u00e0",
                                          u"/Tob&x<y>\"z'w/Library/Audio/Plug-Ins"};
    for (const Part part : {Part::ElementName, Part::AttributeName, Part::AttributeValue, Part::ElementValue})
        for (const std::u16string& background : backgrounds)
            for (size_t length = 1; length <= 40; length += length < 18 ? 1 : 7)
                for (size_t at = 0; at <= length; ++at)
                {
                    std::u16string units;
                    while (units.size() < length)
                        units += background;
                    units.resize(length);
                    // A name holds no delimiter: those of the third background make it a value only.
                    if ((part == Part::ElementName || part == Part::AttributeName) && &background == &backgrounds[2])
                        continue;
                    units.insert(at, 1, u'\uFEFF');
                    const MStringT<60> text(units.data(), static_cast<int>(units.size()));
                    const std::string trace = "part " + std::to_string(static_cast<int>(part)) + " \"" + Utf8(text) + "\"";
                    EXPECT_TRUE(MXmlItem::ReadsBackAsText(text, part)) << trace;
                    for (const bool root : {false, true})
                    {
                        if (root && part != Part::ElementName)
                            continue;
                        std::unique_ptr<MXmlItem> tree = TreeWith(text, part);
                        if (root)
                            tree->SetName(text);
                        const bool refused = root && at == 0;
                        ExpectWrittenOrRefused(
                            *tree, refused ? (MStringT<60>("Text XML cannot carry the element name '") << text << "'.").GetSTDString() : "",
                            trace + (root ? " as the root's name" : ""));
                    }
                }
}
