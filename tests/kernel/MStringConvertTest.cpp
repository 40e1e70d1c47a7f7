/*
 * Checks conversions between strings and numbers, and between strings and their 8-bit and UTF-8
 * byte forms. The number tests are tables that run from ordinary values to the limits of the types
 * and of the work areas. The byte tests also check whether a buffer merely refers to the string's
 * own characters or owns converted ones, because that decides how long its data stays valid.
 */
#include "kernel/MException.h"
#include "kernel/MString.h"

#include "MStringTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Copies the buffer's bytes, including a terminating zero if the buffer has one, so that they
// compare by content.
std::vector<uint8_t> Bytes(const MBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}
} // namespace

TEST(MStringConvertTest, IntegerTexts)
{
    struct Case
    {
        long long value;
        int base;
        int width;
        char16_t fill;
        const char16_t* expected;
    };
    // The width counts digits only and the sign comes on top, in front of the fill: -5 with width
    // 4 gives "-0005", or a minus, three blanks and the 5. A width smaller than the number, or
    // below zero, changes nothing. LLONG_MIN is included because its magnitude does not fit a long
    // long.
    const Case cases[] = {
        {-5, 10, 4, u'0', u"-0005"},
        {-5, 10, 4, u' ', u"-   5"},
        {255, 16, 0, u' ', u"FF"},
        {0, 10, 0, u' ', u"0"},
        {12345, 10, 3, u' ', u"12345"},
        {5, 2, 8, u'0', u"00000101"},
        {42, 10, -3, u'0', u"42"},
        {LLONG_MAX, 10, 0, u' ', u"9223372036854775807"},
        {LLONG_MIN, 10, 0, u' ', u"-9223372036854775808"},
        {LLONG_MIN, 2, 0, u' ', u"-1000000000000000000000000000000000000000000000000000000000000000"},
        {7, 10, 100, u'0', nullptr},  // wider than 64 characters
        {-7, 10, 127, u'0', nullptr}, // wider than the work area: limited, not overflowing
    };
    for (const Case& c : cases)
    {
        MStringT<60> s;
        // Base and width are passed as char, so 127 is the largest width that a signed char can
        // hold.
        s.InitializeInt(c.value, static_cast<char>(c.base), static_cast<char>(c.width), MChar(c.fill));
        if (c.expected)
            EXPECT_EQ(Chars(s), c.expected) << c.value;
        else
            EXPECT_EQ(s.GetLength(), c.width == 100 ? 100 : 127) << c.width;
    }

    MStringT<60> u;
    u.InitializeUInt(18446744073709551615ULL, 10, 0, MChar(' '));
    EXPECT_EQ(Chars(u), u"18446744073709551615");
    // All 64 bits set in base 2 is the longest unpadded text an unsigned value can give.
    u.InitializeUInt(~0ULL, 2, 0, MChar(' '));
    EXPECT_EQ(Chars(u), std::u16string(64, u'1'));
    u.InitializeUInt(0xABCDEFULL, 16, 8, MChar('0'));
    EXPECT_EQ(Chars(u), u"00ABCDEF");

    // A long text goes into a block; re-initialising a shared string releases its block.
    MStringT<4> small;
    small.InitializeInt(-1234, 10, 0, MChar(' '));
    EXPECT_EQ(small.GetKind(), MStringKind::Shared);
    // The five characters of -1234 do not fit a capacity of 4, so the copy shares the block.
    // Giving small a new value must leave the copy's text alone and bring the count from two back
    // to one.
    const MStringT<4> copy(small);
    small.InitializeInt(1, 10, 0, MChar(' '));
    EXPECT_EQ(Chars(copy), u"-1234");
    EXPECT_EQ(copy.GetReferenceCount(), 1);
}

TEST(MStringConvertTest, FloatTexts)
{
    struct Case
    {
        double value;
        int decimals;
        const char* expected;
    };
    // Ties round to the even digit, so 2.5 gives 2 and 3.5 gives 4. A value very close to zero
    // loses its sign, while -0.00004 keeps it although all its shown digits are 0. With 12
    // decimals the text is the short general form, "0.1" or "1e+20", without trailing zeros.
    const Case cases[] = {
        {1234.5678, 2, "1234.57"},
        {0.0000004, 4, "0.0000"},
        {-0.0000004, 4, "0.0000"},
        {-0.00004, 4, "-0.0000"},
        {0.1, 12, "0.1"},
        {1e20, 12, "1e+20"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {-2.5, 0, "-2"},
        {-0.4, 0, "0"},
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        // Beyond the 32-bit range the rounded value keeps all its digits.
        {3000000000.0, 0, "3000000000"},
        {-4294967296.5, 0, "-4294967296"},
        {1e20, 0, "100000000000000000000"},
        {1.0 / 3.0, 9, "0.333333333"},
        {1e300, 1, nullptr}, // longer than the 63-character work area: kept whole
    };
    for (const Case& c : cases)
    {
        MStringT<60> s;
        s.InitializeFloat(c.value, static_cast<char>(c.decimals));
        // 1e300 has 301 digits before the point; the point and one decimal bring the length to
        // 303.
        if (c.expected)
            EXPECT_EQ(s.GetSTDString(), c.expected) << c.value << " with " << c.decimals;
        else
            EXPECT_EQ(s.GetLength(), 303);
    }
}

TEST(MStringConvertTest, GetDouble)
{
    struct Case
    {
        MStringT<60> text;
        double expected;
    };
    // A comma is read as the decimal point, and reading stops at the first character that does not
    // fit: "1,5,7" gives 1.5 and " 12abc" gives 12. Text without a leading number gives 0. A plain
    // leading blank is skipped but a no-break space is not, so that text gives 0 too.
    const Case cases[] = {
        {"3,25", 3.25},   {" 12abc", 12.0}, {"abc", 0.0},        {"1,5,7", 1.5}, {"", 0.0},
        {"-1e3", -1000.0}, {"0x10", 16.0},   {MStringT<60>(u"\u00A02"), 0.0}, {MStringT<24>(u" +7.5"), 7.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.text.GetDouble(), c.expected) << c.text.GetSTDString();
    EXPECT_DOUBLE_EQ(MStringT<24>("2,5").GetDouble(), 2.5);
}

TEST(MStringConvertTest, HexaDigits)
{
    const char16_t digits[] = u"0123456789ABCDEFabcdef";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(MChar(digits[i]).ConvertHexaToNumber(), values[i]);
    // These are the direct neighbours of the three valid ranges, such as '/' before '0' and ':'
    // after '9', plus a blank and a digit from outside ASCII.
    for (char16_t bad : {u'g', u'G', u'/', u':', u'@', u'`', u' ', u'\u0660'})
    {
        try
        {
            (void)MChar(bad).ConvertHexaToNumber();
            ADD_FAILURE() << "no exception for " << static_cast<int>(bad);
        }
        catch (MException& e)
        {
            EXPECT_EQ(e.GetMessage().GetSTDString(), "Invalid character to be converted to a number.");
            EXPECT_TRUE(e.GetTitle().IsEmpty());
            EXPECT_EQ(e.GetCode(), 0);
        }
    }
}

TEST(MStringConvertTest, ASCIIForms)
{
    static const char literal[] = "abc";
    const MStringT<60> borrowed = MStringT<60>::FromStaticText(literal);
    // Borrowed text is already 8-bit, so the buffer points at the literal itself, and the
    // literal's own zero serves as the terminator: 3 characters, size 4.
    const MBuffer referred = borrowed.GetASCII(1);
    EXPECT_TRUE(referred.IsAttached());
    EXPECT_EQ(referred.GetData(), reinterpret_cast<const uint8_t*>(literal));
    EXPECT_EQ(referred.GetSize(), 4);
    EXPECT_EQ(borrowed.GetASCII(0).GetSize(), 3);

    // CreateASCII makes a copy even where GetASCII could refer to the existing bytes.
    const MBuffer created = borrowed.CreateASCII(1);
    EXPECT_FALSE(created.IsAttached());
    EXPECT_NE(created.GetData(), reinterpret_cast<const uint8_t*>(literal));
    EXPECT_EQ(Bytes(created), (std::vector<uint8_t>{'a', 'b', 'c', 0}));

    const MStringT<60> latin(u"\u00E7\u00E9");
    EXPECT_EQ(Bytes(latin.GetASCII(1)), (std::vector<uint8_t>{0xE7, 0xE9, 0}));
    // This text is stored in 16-bit units, so its bytes have to be produced in a buffer of their
    // own.
    EXPECT_FALSE(latin.GetASCII(1).IsAttached());
    // Characters from 256 up: the base letter's byte, else the low byte; never merged or lost.
    const MStringT<60> wide(u"\u015C\u0100\u20AC");
    // The first two characters reduce to S and A. The euro sign U+20AC has no base letter and
    // leaves its low byte 0xAC.
    EXPECT_EQ(Bytes(wide.GetASCII(0)), (std::vector<uint8_t>{'S', 'A', 0xAC}));
    EXPECT_EQ(Bytes(wide.CreateASCII(0)), (std::vector<uint8_t>{'S', 'A', 0xAC}));
    EXPECT_EQ(MStringT<60>().CreateASCII(0).GetSize(), 0);
    EXPECT_EQ(Bytes(MStringT<60>(u"").CreateASCII(1)), std::vector<uint8_t>{0});
}

TEST(MStringConvertTest, UTF8Forms)
{
    EXPECT_EQ(Bytes(MStringT<60>(u"\u00E9").GetUTF8(0)), (std::vector<uint8_t>{0xC3, 0xA9}));
    EXPECT_EQ(Bytes(MStringT<60>(u"\u00E9").GetUTF8(1)), (std::vector<uint8_t>{0xC3, 0xA9, 0}));

    static const char literal[] = "plain";
    // Pure ASCII is already valid UTF-8, so no conversion is needed and the buffer can refer to
    // the characters: 5 plus the zero make 6.
    const MBuffer referred = MStringT<60>::FromStaticText(literal).GetUTF8(1);
    EXPECT_TRUE(referred.IsAttached());
    EXPECT_EQ(referred.GetSize(), 6);

    const MStringT<60> text(u"gr\u00FC\u00DF \u20AC \U0001F600");
    // The last character is a surrogate pair in the string and must become one four-byte sequence,
    // not two separate three-byte ones.
    EXPECT_EQ(text.GetSTDString(), "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(MStringT<60>("abc").GetSTDString(), "abc");

    MStringT<24> back;
    back.SetUTF8(text.GetUTF8(0));
    EXPECT_EQ(Chars(back), Chars(text));

    // A long decoded text is attached like any other (shared block, inline when short).
    MStringT<60> longText;
    const std::string bytes(100, 'z');
    MBuffer buffer;
    buffer.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    longText.SetUTF8(buffer);
    EXPECT_EQ(longText.GetLength(), 100);
    EXPECT_EQ(longText.GetKind(), MStringKind::Shared);
}
