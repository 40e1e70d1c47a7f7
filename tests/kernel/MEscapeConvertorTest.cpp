/*
 * Checks the conversion between special characters and XML references in both directions. Escaping
 * is tried with and without InitializeEncoder and through the static ConvertToXML, and all three
 * must agree. Converting back is checked by tables, by restoring escaped text, and against
 * PlainlyConverted, a slow reference written here that works one character at a time.
 * MCharReplacer and the string's own ConvertToXML get short tests of their own.
 */
#include "kernel/MEscapeConvertor.h"

#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
std::string EscapeText(const MStringT<60>& s) { return s.GetSTDString(); }

MStringT<60> Long(const char* piece, int times)
{
    MStringT<60> text;
    for (int i = 0; i < times; ++i)
        text << piece;
    return text;
}
} // namespace

TEST(MEscapeConvertorTest, SpecialCharactersBecomeReferences)
{
    MEscapeConvertor plain;
    MEscapeConvertor encoded;
    encoded.InitializeEncoder();
    const struct
    {
        MStringT<60> Text;
        const char* Expected;
    } cases[] = {
        {"a<b", "a&lt;b"},  {"&", "&amp;"},     {"\"", "&quot;"},        {"\n", "&#10;"},
        {"'>", "&apos;&gt;"}, {"", ""},         {"&lt;", "&amp;lt;"},    {u"\u00E9<\u4E2D", "\xC3\xA9&lt;\xE4\xB8\xAD"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(EscapeText(plain.ConvertSpecialChars(c.Text)), c.Expected);
        EXPECT_EQ(EscapeText(encoded.ConvertSpecialChars(c.Text)), c.Expected);
        EXPECT_EQ(EscapeText(MEscapeConvertor::ConvertToXML(c.Text)), c.Expected);
    }
    // The encoder's output passes through its 1,024-character block more than once.
    const MStringT<60> many = Long("<a&", 1000);
    EXPECT_EQ(EscapeText(encoded.ConvertSpecialChars(many)), EscapeText(Long("&lt;a&amp;", 1000)));
    EXPECT_EQ(EscapeText(plain.ConvertSpecialChars(many)), EscapeText(Long("&lt;a&amp;", 1000)));
}

TEST(MEscapeConvertorTest, ReferencesBecomeCharacters)
{
    const MEscapeConvertor convertor;
    // Text is converted in one pass and results are not read again, so "&amp;lt;" stops at "&lt;".
    // Names match in either case but need their semicolon. An "&" that starts no reference stays,
    // and the search resumes right after it: "&&amp;" gives "&&".
    const struct
    {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"&LT;", "<"},           {"a&lt;b&gt;c", "a<b>c"}, {"&#10;", "\n"},      {"&quot;&apos;", "\"'"},
        {"&amp;lt;", "&lt;"},    {"&amp;amp;", "&amp;"},   {"&x;", "&x;"},       {"&", "&"},
        {"&ampx", "&ampx"},      {"&amp", "&amp"},         {"&lt", "&lt"},       {"a & b", "a & b"},
        {"&&amp;", "&&"},        {"&lt;&", "<&"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeText(convertor.ConvertEscapeSequencies(MStringT<60>(c.Text))), c.Expected) << c.Text;
}

TEST(MEscapeConvertorTest, SaveAndReloadGiveTheOriginalText)
{
    MEscapeConvertor convertor;
    const MStringT<60> texts[] = {
        "&lt;", "&ampx", "&amp;lt;", "&", "<", "&amp;", "&#10;", "a\nb", "&&&;;;", "&LT;", "",
        u"\u00E9\u00DF&\u20AC;", Long("&quot;<", 700),
    };
    // The first pass escapes without the encoder; the second does so after InitializeEncoder, and
    // both must restore the same text.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const MStringT<60>& text : texts)
        {
            const MStringT<60> saved = convertor.ConvertSpecialChars(text);
            const MStringT<60> restored = convertor.ConvertEscapeSequencies(saved);
            EXPECT_EQ(EscapeText(restored), EscapeText(text));
        }
        convertor.InitializeEncoder();
    }
}

TEST(MCharReplacerTest, ReplacesFlaggedCharactersOnly)
{
    MCharReplacer replacer;
    replacer.Set('a', "AA");
    replacer.Set(0xE9, "");
    // U+01E9 shares its low byte with the removed U+00E9 and must stay, so the lookup may not cut
    // a character to 8 bits. The literal is split because the A after it would otherwise be read
    // as part of the hex escape.
    EXPECT_EQ(EscapeText(replacer.Replace(u"ba\u00E9\u01E9a")), "bAA\xC7\xA9" "AA");
    EXPECT_EQ(EscapeText(replacer.Replace("")), "");
}

TEST(MEscapeConvertorTest, StringConvertsItselfToXML)
{
    MStringT<60> text(u"a<b & \"c\"", 9);
    EXPECT_EQ(text.ConvertToXML().GetSTDString(), "a&lt;b &amp; &quot;c&quot;");
    MStringT<24> key(u"x>y", 3);
    // The return value is ignored here: the string itself must have changed.
    key.ConvertToXML();
    EXPECT_EQ(key.GetSTDString(), "x&gt;y");
}

namespace
{
/** The references replaced one character at a time: the six names without regard to case, each followed by ";". */
std::u16string PlainlyConverted(const std::u16string& text)
{
    static const struct
    {
        const char* Name;
        char16_t Character;
    } references[] = {{"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"apos", u'\''}, {"quot", u'"'}, {"#10", u'\n'}};
    std::u16string result;
    for (size_t i = 0; i < text.size();)
    {
        bool replaced = false;
        if (text[i] == u'&')
            for (const auto& reference : references)
            {
                const size_t length = std::char_traits<char>::length(reference.Name);
                // Requiring the semicolon's position to lie inside the text also keeps the
                // comparison loop below within bounds.
                bool same = i + 1 + length < text.size() && text[i + 1 + length] == u';';
                for (size_t k = 0; same && k < length; ++k)
                {
                    const char16_t c = text[i + 1 + k];
                    // Only A to Z are folded, by adding 32, so the names in the table must stay in
                    // lower case.
                    same = (c >= u'A' && c <= u'Z' ? c + 32 : c) == static_cast<char16_t>(reference.Name[k]);
                }
                if (same)
                {
                    result += reference.Character;
                    // The step covers the name, the "&" and the ";": 5 for "&amp;". The character
                    // just added is not examined again.
                    i += length + 2;
                    replaced = true;
                    break;
                }
            }
        if (!replaced)
            result += text[i++];
    }
    return result;
}
} // namespace

TEST(MEscapeConvertorTest, ReferencesInRandomTextsOfEveryLengthBecomeTheirCharacters)
{
    // The runs between references are found and copied several characters at a time: texts of
    // every length around those steps, of references whole, cut short or in another case, among
    // ASCII, Latin-1 and other characters, convert in either width of their characters as one
    // character at a time does, and write nothing beyond what they give.
    static const char16_t* const pieces[] = {u"&", u"amp", u"AmP", u"lt", u"GT", u"apos", u"quot", u"#10", u";", u"&amp;",
                                             u"&lt;", u"&QUOT;", u"x", u"word ", u"\u00E9", u"\u00FF", u"\u4E2D", u"\U0001F3B9"};
    const MEscapeConvertor convertor;
    SeededNumbers next{20261220};
    for (int round = 0; round < 3000; ++round)
    {
        std::u16string text;
        const size_t length = round % 48;
        while (text.size() < length)
            text += pieces[next() % (sizeof(pieces) / sizeof(pieces[0]))];
        // Cutting to the exact length can leave half a reference or half a surrogate pair at the
        // end, which must pass through unchanged.
        text.resize(length);
        const std::u16string expected = PlainlyConverted(text);
        const int count = static_cast<int>(text.size());
        std::u16string out(text.size() + 8, u'#');
        // The result never outgrows the text, since a reference is longer than its character.
        // Everything after it must still be "#": for "&lt;x" the call returns 2, the buffer is cut
        // from 13 units to 10, and units 2 to 9 have to be untouched.
        out.resize(static_cast<size_t>(convertor.ConvertEscapeSequencies(text.data(), count, out.data())) + 8);
        ASSERT_EQ(out, expected + u"########") << round;
        ASSERT_EQ(Chars(convertor.ConvertEscapeSequencies(MStringT<60>(text.data(), count))), expected) << round;
        // The same text in 8-bit characters, where it has only those.
        std::string bytes;
        for (const char16_t c : text)
            bytes += static_cast<char>(c < 256 ? c : u'?');
        std::u16string widened(bytes.begin(), bytes.end());
        // Where char is signed, E9 was widened to FFE9; the mask brings it back to U+00E9, the
        // value expected from the 8-bit overload.
        for (char16_t& c : widened)
            c &= 0xFF;
        const std::u16string expectedBytes = PlainlyConverted(widened);
        std::u16string fromBytes(bytes.size() + 8, u'#');
        fromBytes.resize(static_cast<size_t>(convertor.ConvertEscapeSequencies(bytes.data(), count, fromBytes.data())) + 8);
        ASSERT_EQ(fromBytes, expectedBytes + u"########") << round;
    }
}
