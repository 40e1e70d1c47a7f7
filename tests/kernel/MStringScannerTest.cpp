/*
 * Reads numbers out of a text by a template with numbered placeholders, and checks what reaches
 * the variables. A scanner is built from template and text, and chained arg calls then hand the
 * values over in index order. The type of the variable decides how its piece of text is read and
 * whether a piece without digits ends the delivery. A malformed template already throws in the
 * constructor.
 */
#include "kernel/MStringScanner.h"

#include "kernel/MException.h"

#include <gtest/gtest.h>

namespace
{
// The text is borrowed, not copied, so it must outlive the scanner. The callers pass literals,
// which do.
MStringT<60> Static(const char* text)
{
    return MStringT<60>::FromStaticText(text);
}

// Integers read as 64 bits: they deliver every value the scan reached.
struct IntegerCase
{
    const char* Template;
    const char* Text;
    int Delivered;
    long long Values[4];
};
} // namespace

TEST(MStringScannerTest, Integers64)
{
    // Doubled braces in a template stand for one literal brace, and blanks in the template match a
    // run of blanks of other length and kind. Literal text that does not match ends the scan:
    // "x{0}" on "y12" delivers nothing, while "120;45" still delivers 120 because the scan had
    // reached {0}. The wrapping case is 2^64 - 1, which reads as -1 in 64 signed bits.
    const IntegerCase cases[] = {
        {"{0},{1}", "120,45", 2, {120, 45}},
        {"{0},{1}", "120;45", 1, {120}}, // no comma: the first value takes the whole text
        {"{0:02}:{1:02}:{2:02}.{3}", "12:34:56.789 x", 4, {12, 34, 56, 789}},
        {"{0} {1}", "7    8", 2, {7, 8}},
        {"{0} {1}", "7", 1, {7}},
        {"{0}\t\n{1}", "7 \t 8", 2, {7, 8}},
        {"{0}-{1}", "a-5", 2, {0, 5}},
        {"x{0}", "y12", 0, {}},
        {"{0:x}", "ff", 1, {255}},
        {"{0:x}", "-1A", 1, {-26}},
        {"{0:x}", "7fffffffffffffff", 1, {9223372036854775807LL}},
        {"{0}", "18446744073709551615", 1, {-1}}, // wraps
        {"{0}", "-", 1, {0}},
        {"{0}", "12ab", 1, {12}},
        {"{{{0}}}", "{42}", 1, {42}},
        {"{{{0}}}", "(42)", 0, {}},
        {"a}-{0}", "a-3", 1, {3}},
        {"{0}", "", 0, {}},
        {"{1}={0}", "5=6", 2, {6, 5}}, // values are delivered by index, not by place
    };
    for (const IntegerCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.Template) + " on " + c.Text);
        long long values[4] = {111, 222, 333, 444};
        MStringScanner scanner(Static(c.Template), Static(c.Text));
        // Four variables are offered in each case, even when fewer values were found. Those past
        // GetFound must keep their start values, which differ from each other so that a mix-up
        // would show.
        scanner.arg(values[0]).arg(values[1]).arg(values[2]).arg(values[3]);
        EXPECT_EQ(scanner.GetFound(), c.Delivered);
        const long long untouched[4] = {111, 222, 333, 444};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values[i], i < c.Delivered ? c.Values[i] : untouched[i]) << "value " << i;
    }
}

TEST(MStringScannerTest, NarrowIntegersStopAtValueWithoutDigits)
{
    int first = 9;
    int second = 9;
    // The piece "a" has no digits, so the int gets 0 and later variables are left alone. The same
    // text read into 64-bit variables goes on and delivers 5.
    MStringScanner(Static("{0}-{1}"), Static("a-5")).arg(first).arg(second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 9);

    short a = 1;
    short b = 1;
    char c = 1;
    // Values too large keep their low bits: 70000 - 65536 = 4464 for the short, and 300 - 256 = 44
    // for the char.
    MStringScanner(Static("{0} {1} {2}"), Static("70000 -1 300")).arg(a).arg(b).arg(c);
    EXPECT_EQ(a, static_cast<short>(70000)); // wraps within 16 bits
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, static_cast<char>(300));

    // A lone '-' counts as read: 0, and delivery continues.
    int minus = 5;
    int after = 5;
    MStringScanner(Static("{0},{1}"), Static("-,8")).arg(minus).arg(after);
    EXPECT_EQ(minus, 0);
    EXPECT_EQ(after, 8);

    // The 64-bit read of an empty value continues.
    long long empty = 5;
    long long next = 5;
    MStringScanner(Static("{0},{1}"), Static(",8")).arg(empty).arg(next);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(next, 8);
}

TEST(MStringScannerTest, HexadecimalIntoInt)
{
    int value = 0;
    MStringScanner(Static("{0:x}"), Static("ff")).arg(value);
    EXPECT_EQ(value, 255);
    // The sign comes before the hexadecimal digits, and capitals are accepted: -(1 * 16 + 10) =
    // -26.
    MStringScanner(Static("{0:x}"), Static("-1A")).arg(value);
    EXPECT_EQ(value, -26);
}

TEST(MStringScannerTest, Doubles)
{
    double a = -1;
    double b = -1;
    // The first comma is the template's literal and ends the value 1. The rest, "5,3", belongs to
    // the last placeholder, where the comma is read as a decimal point.
    MStringScanner(Static("{0},{1}"), Static("1,5,3")).arg(a).arg(b);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 5.3);

    float f = -1;
    double d = -1;
    MStringScanner(Static("{0};{1}"), Static("x;2.5e3")).arg(f).arg(d);
    EXPECT_EQ(f, 0.0f); // no number gives 0 and the read continues
    EXPECT_EQ(d, 2500.0);
}

TEST(MStringScannerTest, SixteenBitText)
{
    // The arrow has to match as a 16-bit character. The second piece starts with a letter and so
    // reads as 0, yet GetValueText still gives its whole text.
    MStringScanner scanner(MStringT<60>(u"{0}→{1}"), MStringT<60>(u"12→é34"));
    long long a = 0;
    long long b = 7;
    scanner.arg(a).arg(b);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(scanner.GetValueText(1).GetSTDString(), "é34");
}

TEST(MStringScannerTest, TemplateEndingInsidePlaceholderThrows)
{
    try
    {
        // No arg call follows, so the exception has to come from reading the template in the
        // constructor.
        MStringScanner scanner(Static("{0"), Static("12"));
        ADD_FAILURE() << "no exception";
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetMessage().GetSTDString(), "Formatting string ends in an argument specification.");
        EXPECT_EQ(e.GetCode(), 0);
    }
}
