#include "kernel/MEscapeConvertor.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(EscapeText(replacer.Replace(u"ba\u00E9\u01E9a")), "bAA\xC7\xA9" "AA");
    EXPECT_EQ(EscapeText(replacer.Replace("")), "");
}

TEST(MEscapeConvertorTest, StringConvertsItselfToXML)
{
    MStringT<60> text(u"a<b & \"c\"", 9);
    EXPECT_EQ(text.ConvertToXML().GetSTDString(), "a&lt;b &amp; &quot;c&quot;");
    MStringT<24> key(u"x>y", 3);
    key.ConvertToXML();
    EXPECT_EQ(key.GetSTDString(), "x&gt;y");
}
