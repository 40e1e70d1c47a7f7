// The two string members that the clipboard uses: UTF-16 bytes and line-end normalisation.

#include "kernel/MString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Copies the bytes out as 16-bit units, two bytes each, so that they can be compared as a vector.
// Empty buffers skip the memcpy, since their data pointer may be null.
std::vector<char16_t> Units(const MBuffer& bytes)
{
    std::vector<char16_t> units(static_cast<size_t>(bytes.GetSize() / 2));
    if (!units.empty())
        std::memcpy(units.data(), bytes.GetData(), units.size() * 2);
    return units;
}

TEST(MStringClipboard, GetUTF16OfStoredTextRefersToItsCharacters)
{
    const MStringT<60> inlineText(u"h\u00E9llo");
    // The argument 1 asks for a terminating zero, which counts towards the size: 5 characters give
    // 6 units here, but 10 bytes with the argument 0 below.
    const MBuffer withZero = inlineText.GetUTF16(1);
    EXPECT_TRUE(withZero.IsAttached());
    EXPECT_EQ(Units(withZero), (std::vector<char16_t>{u'h', 0xE9, u'l', u'l', u'o', 0}));
    EXPECT_EQ(inlineText.GetUTF16(0).GetSize(), 10);

    // The text does not fit a capacity of 4, so it lives in a shared block, and the terminator
    // must be available from there as well.
    MStringT<4> shared(u"a longer text in a shared block");
    EXPECT_EQ(shared.GetKind(), MStringKind::Shared);
    EXPECT_EQ(shared.GetUTF16(1).GetSize(), (shared.GetLength() + 1) * 2);
    EXPECT_EQ(Units(shared.GetUTF16(0)).front(), u'a');
}

TEST(MStringClipboard, GetUTF16OfALiteralWidensEachByteWithoutSignExtension)
{
    // A literal's bytes are the characters 0-255: the byte 0xE9 is U+00E9, never U+FFE9.
    static const char latin1[] = "caf\xE9\x80";
    const MStringT<60> text = MStringT<60>::FromStaticText(latin1);
    ASSERT_EQ(text.GetKind(), MStringKind::Borrowed);
    // Borrowed text is stored as single bytes, so there are no 16-bit units to refer to and the
    // buffer has to own a widened copy.
    const MBuffer bytes = text.GetUTF16(1);
    EXPECT_FALSE(bytes.IsAttached());
    EXPECT_EQ(Units(bytes), (std::vector<char16_t>{u'c', u'a', u'f', 0x00E9, 0x0080, 0}));
    EXPECT_EQ(MStringT<60>("").GetUTF16(0).GetSize(), 0);
    // An empty text with a terminator is still one zero unit, not an empty buffer.
    EXPECT_EQ(Units(MStringT<60>("").GetUTF16(1)), (std::vector<char16_t>{0}));
}

TEST(MStringClipboard, FixNewlinesMakesEveryLineEndALineFeed)
{
    struct Case
    {
        const char16_t* Input;
        const char16_t* Expected;
    };
    // Only \r directly followed by \n counts as a pair. In a\r\r\nb the first \r becomes one line
    // feed and the pair another, and in a\n\rb both characters stand alone, which again gives two.
    const Case cases[] = {
        {u"a\r\nb", u"a\nb"},     {u"a\rb", u"a\nb"},         {u"a\r\r\nb", u"a\n\nb"},
        {u"\r\n\r\n", u"\n\n"},   {u"end\r", u"end\n"},       {u"a\n\rb", u"a\n\nb"},
        {u"plain", u"plain"},     {u"", u""},
    };
    for (const Case& c : cases)
    {
        MStringT<60> text(c.Input, static_cast<int>(std::char_traits<char16_t>::length(c.Input)));
        text.FixNewlines();
        const MStringT<60> expected(c.Expected, static_cast<int>(std::char_traits<char16_t>::length(c.Expected)));
        EXPECT_EQ(text.GetSTDString(), expected.GetSTDString());
    }
}

TEST(MStringClipboard, FixNewlinesLeavesOtherCopiesAlone)
{
    MStringT<4> original(u"one\r\ntwo\r\nthree");
    MStringT<4> copy = original;
    // The new text must go to storage of the copy's own, or the original would change with it. The
    // borrowed case below is stricter still, as its characters belong to a static array that must
    // keep its \r.
    copy.FixNewlines();
    EXPECT_EQ(copy.GetSTDString(), "one\ntwo\nthree");
    EXPECT_EQ(original.GetSTDString(), "one\r\ntwo\r\nthree");
    static const char literal[] = "x\ry";
    MStringT<60> borrowed = MStringT<60>::FromStaticText(literal);
    borrowed.FixNewlines();
    EXPECT_EQ(borrowed.GetSTDString(), "x\ny");
    EXPECT_STREQ(literal, "x\ry");
}
} // namespace
