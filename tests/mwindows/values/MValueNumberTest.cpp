/*
 * Checks numeric values with limits, steps, ratios and text forms, for several stored types and
 * the wider types they are computed in. A definition element or a constructor sets the limits,
 * from which step sizes and ratios follow; setters then bring the number back between the limits.
 * Texts come in two forms: GetText is for display and may use a format, GetString is the plain
 * form that ParseString reads again. Extreme limits, steps and ratios have to saturate or stay
 * finite rather than overflow, while limits that are not finite in the stored type are refused by
 * an exception.
 */
#include "mwindows/values/MValueNumber.h"

#include "ValueTestSupport.h"

#include "kernel/MException.h"
#include "mwindows/values/MValueUnits.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ValueTestSupport;

using MValueInt = MValueNumber<int, int, 1, 0>;
using MValueInt64 = MValueNumber<long long, long long, 1, 0>;
using MValueInt16 = MValueNumber<short, int, 1, 0>;
using MValueFloat = MValueNumber<float, double, 0, 0>;
using MValueDouble = MValueNumber<double, double, 0, 0>;
using MValueDoubleInRatio = MValueNumber<double, double, 0, 1>;

TEST(MValueNumberTest, StepsFromTheDefinition)
{
    // Without inc the small step is a 4000th of the range, and the large step is ten times that:
    // 100000 / 4000 = 25 and 250. Integers truncate but keep at least 1, so 7999 / 4000 gives 1
    // and then 10. Setting inc changes the small step alone, which is why inc 5 still has large
    // step 10, but the large step is raised when it would be below the small one, as with inc 20.
    const struct
    {
        const char* Element;
        double Small;
        double Large;
    } cases[] = {
        {R"(<value min="0" max="100"/>)", 1, 10},
        {R"(<value min="0" max="100" inc="5"/>)", 5, 10},
        {R"(<value min="0" max="100" inc="5" maxinc="50"/>)", 5, 50},
        {R"(<value min="0" max="100" inc="20"/>)", 20, 20},
        {R"(<value min="0" max="100000"/>)", 25, 250},
        {R"(<value min="0" max="7999"/>)", 1, 10},
    };
    for (const auto& c : cases)
    {
        auto value = Defined<MValueInt>(c.Element);
        EXPECT_EQ(value->GetSmallStep(), c.Small) << c.Element;
        EXPECT_EQ(value->GetLargeStep(), c.Large) << c.Element;
    }
    auto unit = Defined<MValueDouble>(R"(<value min="0" max="1"/>)");
    EXPECT_DOUBLE_EQ(unit->GetSmallStep(), 0.00025);
    EXPECT_DOUBLE_EQ(unit->GetLargeStep(), 0.0025);
    // Equal limits leave no range to divide, so the steps fall back to 1 and 10 instead of 0.
    auto inverted = Defined<MValueDouble>(R"(<value min="1" max="1"/>)");
    EXPECT_EQ(inverted->GetSmallStep(), 1);
    EXPECT_EQ(inverted->GetLargeStep(), 10);
}

TEST(MValueNumberTest, DefinitionDefaultAndValue)
{
    auto withDefault = Defined<MValueInt>(R"(<value min="0" max="100" default="30" value="40"/>)");
    EXPECT_EQ(withDefault->GetValue(), 40);
    EXPECT_EQ(withDefault->GetDefaultValue(), 30);

    // Without a default attribute the default is taken from the value, so the new value counts as
    // being at its default.
    auto valueOnly = Defined<MValueInt>(R"(<value min="0" max="100" value="40"/>)");
    EXPECT_EQ(valueOnly->GetDefaultValue(), 40);
    EXPECT_TRUE(valueOnly->IsDefault());

    auto outside = Defined<MValueInt>(R"(<value min="0" max="10" value="40"/>)");
    EXPECT_EQ(outside->GetValue(), 10) << "the definition ends with a correction into the limits";
}

TEST(MValueNumberTest, IntegerIncreaseAndUpDown)
{
    auto value = Defined<MValueInt>(R"(<value min="-1000" max="1000" inc="5" value="0"/>)");
    // Rows build on each other. Four units make one step of 5, truncated, with at least one step
    // for a nonzero amount: 8 gives two steps, 5 + 10 = 15, and -13 gives three, 15 - 15 = 0.
    const struct
    {
        int Amount;
        int Expected;
    } increases[] = {{3, 5}, {8, 15}, {-13, 0}, {0, 0}, {-1, -5}, {4, 0}};
    for (const auto& c : increases)
    {
        value->Increase(c.Amount);
        EXPECT_EQ(value->GetValue(), c.Expected) << "Increase(" << c.Amount << ")";
    }
    MValueInt fresh(MTypeStorage<int, int>(), 0, 10);
    EXPECT_FALSE(fresh.GetStorage().HasValue());
    EXPECT_FALSE(fresh.Increase(0));
    EXPECT_TRUE(fresh.GetStorage().HasValue()) << "Increase(0) still marks the storage";

    auto stepped = Defined<MValueInt>(R"(<value min="0" max="1000" inc="3" maxinc="10"/>)");
    // The second argument doubles the small step that many times: 3 * 2 = 6.
    EXPECT_TRUE(stepped->UpDown(1, 1));
    EXPECT_EQ(stepped->GetValue(), 6);
    // 3 * 32 = 96 is above the large step 10, so the value goes from 6 to 16.
    stepped->UpDown(1, 5);
    EXPECT_EQ(stepped->GetValue(), 16) << "capped by the large step";
    // The cap applies to one step before the count multiplies it: 2 * 10 takes 16 to 36. A shift
    // by 100 is wider than the integer type and cannot be carried out directly.
    stepped->UpDown(2, 100);
    EXPECT_EQ(stepped->GetValue(), 36) << "huge shifts are capped too";
}

TEST(MValueNumberTest, FloatingUpDownAndIncrease)
{
    auto value = Defined<MValueDouble>(R"(<value min="-10" max="10" inc="0.1" maxinc="0.3"/>)");
    // 0.1 doubled twice would be 0.4, so the large step 0.3 limits it.
    value->UpDown(1, 2);
    EXPECT_DOUBLE_EQ(value->GetValue(), 0.3);
    value->UpDown(-1, 0);
    EXPECT_DOUBLE_EQ(value->GetValue(), 0.2);
    // Floating values use the amount undivided, unlike integers: 3 * 0.1 is added to 0.2.
    value->Increase(3);
    EXPECT_NEAR(value->GetValue(), 0.5, 1e-12);
    value->Increase(-1000);
    EXPECT_EQ(value->GetValue(), -10);

    // Stepping in the ratio: each unit moves a 4000th of the range.
    MValueDoubleInRatio inRatio(MTypeStorage<double, double>(0.0), 0, 4000);
    EXPECT_TRUE(inRatio.Increase(3));
    EXPECT_NEAR(inRatio.GetValue(), 3, 1e-9);
    inRatio.Increase(10000);
    EXPECT_EQ(inRatio.GetValue(), 4000);
}

TEST(MValueNumberTest, TextsWithoutFormat)
{
    // Display text has four fixed decimals and can hide small numbers, as 4e-7 shows below. The
    // plain string of a double keeps significant digits without trailing zeros, while a float is
    // written with eight decimals.
    MValueDouble half(MTypeStorage<double, double>(0.5), 0, 1);
    EXPECT_EQ(Text(half.GetText()), "0.5000");
    EXPECT_EQ(Text(half.GetString()), "0.5");
    MValueDouble tiny(MTypeStorage<double, double>(4e-7), 0, 1);
    EXPECT_EQ(Text(tiny.GetText()), "0.0000");
    MValueFloat single(MTypeStorage<float, double>(0.1), 0, 1);
    EXPECT_EQ(Text(single.GetString()), "0.10000000");
    MValueInt integer(MTypeStorage<int, int>(-42), -100, 100);
    EXPECT_EQ(Text(integer.GetText()), "-42");
    EXPECT_EQ(Text(integer.GetString()), "-42");
}

TEST(MValueNumberTest, DoubleStorageFormIsTheShorterOfFixedAndExponent)
{
    // The number is first rounded to ten significant digits, then the shorter notation is taken.
    // 99999999999 rounds to 1e+11, 5 characters against 12, while 123456789012 stays fixed with 12
    // against 14. At equal length fixed wins: -0.000123456789 and -1.23456789e-04 both have 15
    // characters.
    const struct
    {
        double Number;
        const char* Text;
    } cases[] = {
        {123456789012.0, "123456789000"},
        {99999999999.0, "1e+11"},
        {1234567.0, "1234567"},
        {1000000.0, "1e+06"},
        {100.0, "100"},
        {0.0, "0"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.3333333333"},
        {-2.0 / 3.0, "-0.6666666667"},
        {2.5e-5, "2.5e-05"},
        {1e-7, "1e-07"},
        {-0.000123456789012, "-0.000123456789"},
        {9.99999999999, "10"},
        {1.5e300, "1.5e+300"},
    };
    for (const auto& c : cases)
    {
        // The limits are wide enough that none of the listed numbers is changed by range
        // correction.
        MValueDouble value(MTypeStorage<double, double>(c.Number), -1e308, 1e308);
        EXPECT_EQ(Text(value.GetString()), c.Text) << c.Number;
        // The text reads back as the number rounded to ten significant digits.
        MValueDouble back(MTypeStorage<double, double>(0.0), -1e308, 1e308);
        back.ParseString(value.GetString());
        // Rounding to ten significant digits is off by at most 5e-10 of the number, so a relative
        // tolerance of 1e-9 is enough; for zero the match has to be exact.
        EXPECT_NEAR(back.GetValue(), c.Number, std::fabs(c.Number) * 1e-9) << c.Text;
    }
}

TEST(MValueNumberTest, ParseStringReadsTheLeadingNumber)
{
    MValueInt integer(MTypeStorage<int, int>(5), -1000, 1000);
    // Text after the number is ignored, and text without a leading number sets 0 rather than
    // keeping the old value. A sign has to touch its digits, so "- 3" gives 0. The 20-digit number
    // ends at the limit 1000.
    const struct
    {
        const char* Text;
        int Expected;
    } integerCases[] = {{"12abc", 12}, {"abc", 0}, {"-7", -7}, {"", 0}, {"99999999999999999999", 1000}, {"- 3", 0}};
    for (const auto& c : integerCases)
    {
        integer.ParseString(MStringT<60>(c.Text));
        EXPECT_EQ(integer.GetValue(), c.Expected) << c.Text;
    }
    // The limits span the whole type, so range correction cannot hide a wrong result from an
    // overflow while reading digits.
    MValueInt64 wide(MTypeStorage<long long, long long>(0), LLONG_MIN, LLONG_MAX);
    wide.ParseString("-99999999999999999999999");
    EXPECT_EQ(wide.GetValue(), LLONG_MIN) << "saturated, not wrapped";

    MValueDouble floating(MTypeStorage<double, double>(0.0), -10, 10);
    // A comma is accepted as the decimal separator.
    floating.ParseString("1,5");
    EXPECT_DOUBLE_EQ(floating.GetValue(), 1.5);
    floating.ParseString("2.25 Hz");
    EXPECT_DOUBLE_EQ(floating.GetValue(), 2.25);
}

TEST(MValueNumberTest, FormatForDisplayAndEntry)
{
    auto value = Defined<MValueInt>(R"(<value min="0" max="100" value="5" format="{0} Hz"/>)");
    EXPECT_EQ(Text(value->GetText()), "5 Hz");
    // Entry has to match the format's literal text, and the number is read from the placeholder's
    // part. A refused text leaves the value as it was.
    EXPECT_TRUE(value->SetText_("7 Hz"));
    EXPECT_EQ(value->GetValue(), 7);
    EXPECT_FALSE(value->SetText_("x Hz")) << "no digit in the placeholder's part";
    EXPECT_FALSE(value->SetText_("7 kHz")) << "the literal text does not match";
    EXPECT_EQ(value->GetValue(), 7);
    EXPECT_DOUBLE_EQ(value->ParseRatioText("50 Hz"), 0.5);
    // A text that cannot be read gives ratio 0, which is also the ratio of the lower limit.
    EXPECT_EQ(value->ParseRatioText("fifty"), 0);
    EXPECT_EQ(Text(value->GetRatioText(0.25)), "25 Hz");

    // A template that ends inside a placeholder is not taken: texts keep working.
    auto broken = Defined<MValueDouble>(R"(<value min="0" max="1" value="0.5" format="{0"/>)");
    EXPECT_TRUE(broken->GetFormat().IsEmpty());
    EXPECT_EQ(Text(broken->GetText()), "0.5000");
}

TEST(MValueNumberTest, EnsureRange)
{
    // The lower limit 10 is above the upper limit 0. Correction applies the upper limit first and
    // the lower one last, so 15 becomes 0 and then 10, and the lower limit wins for each input.
    MValueInt inverted(MTypeStorage<int, int>(5), 10, 0);
    for (int number : {-5, 5, 15})
    {
        inverted.SetValue(number);
        EXPECT_EQ(inverted.GetValue(), 10) << number;
    }
    MValueDouble value(MTypeStorage<double, double>(0.5), 0.25, 1);
    // NaN compares false with both limits, so plain less and greater tests would let it through;
    // it has to end at the lower limit.
    value.SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(value.GetValue(), 0.25);
}

TEST(MValueNumberTest, Ratios)
{
    MValueDouble visual(MTypeStorage<double, double>(0.3), 0, 1);
    // Five visual steps give the positions 0, 0.25, 0.5, 0.75 and 1. 0.3 * 4 = 1.2 rounds to
    // position 1, which is 0.25.
    visual.SetVisualStepCount(5);
    EXPECT_DOUBLE_EQ(visual.GetRatioVisual(), 0.25);
    visual.SetValue(0.375);
    EXPECT_DOUBLE_EQ(visual.GetRatioVisual(), 0.5) << "1.5 steps go to the even neighbour";

    MValueInt small(MTypeStorage<int, int>(0), 0, 3);
    // 0.5 * 3 = 1.5 is rounded to 2. The conversion does not apply the limits, so a huge ratio
    // gives INT_MAX and not 3.
    EXPECT_EQ(small.RatioToValue(0.5), 2);
    EXPECT_EQ(small.RatioToValue(1e300), INT_MAX) << "a huge ratio saturates instead of overflowing";
    EXPECT_DOUBLE_EQ(small.GetRatio(), 0);
    small.SetRatio(1);
    EXPECT_DOUBLE_EQ(small.GetRatio(), 1);

    MValueDouble flat(MTypeStorage<double, double>(2.0), 2, 2);
    // The range is 0 wide, so the ratio is set to 0 instead of dividing by zero.
    EXPECT_EQ(flat.GetRatio(), 0);
    EXPECT_EQ(flat.ParseRatioText("2"), 0);

    MValueDouble centred(MTypeStorage<double, double>(0.0), -1, 1);
    centred.SetOriginRatio(0.5);
    // The origin is reported as a ratio, 0.5, and not as the number 0 in the middle of the limits.
    EXPECT_DOUBLE_EQ(centred.GetOrigin(), 0.5);

    MValueInt ten(MTypeStorage<int, int>(0), 0, 10);
    // The array is converted in place, ratios going in and numbers coming out. 0.25 * 10 stays 2.5
    // although the value's own type is an integer.
    std::vector<double> ratios{0, 0.25, 1};
    ten.RatioToValueArray(ratios.data(), 3);
    EXPECT_EQ(ratios, (std::vector<double>{0, 2.5, 10})) << "the array form does not round";
    std::vector<float> floats{0, 0.5f, 1};
    ten.RatioToValueArray(floats.data(), 3);
    EXPECT_EQ(floats, (std::vector<float>{0, 5, 10}));
}

TEST(MValueNumberTest, AvailableValuesAndValueSet)
{
    // Both limits count, so 0 to 32 has 33 values, the largest count here that is still offered as
    // a set; 34 is too many. Floating values report a count of 0.
    MValueInt upTo32(MTypeStorage<int, int>(0), 0, 32);
    EXPECT_EQ(upTo32.GetAvailableValueCount(), 33);
    EXPECT_TRUE(upTo32.IsValueSet());
    MValueInt upTo33(MTypeStorage<int, int>(0), 0, 33);
    EXPECT_FALSE(upTo33.IsValueSet());
    EXPECT_EQ(MValueDouble().GetAvailableValueCount(), 0);
    EXPECT_FALSE(MValueDouble().IsValueSet());
    EXPECT_TRUE(MValueInt().IsValueSet());

    // Counts are computed wide and saturated.
    MValueInt whole(MTypeStorage<int, int>(0), INT_MIN, INT_MAX);
    EXPECT_EQ(whole.GetAvailableValueCount(), INT_MAX);
    EXPECT_FALSE(whole.IsValueSet());
    MValueInt64 widest(MTypeStorage<long long, long long>(0), LLONG_MIN, LLONG_MAX);
    EXPECT_EQ(widest.GetAvailableValueCount(), INT_MAX);
    MValueInt backwards(MTypeStorage<int, int>(0), 10, 0);
    EXPECT_EQ(backwards.GetAvailableValueCount(), 0);
    // The count 65536 does not fit a short, so the difference has to be computed in the wider
    // type.
    MValueInt16 shortRange(MTypeStorage<short, int>(0), -32768, 32767);
    EXPECT_EQ(shortRange.GetAvailableValueCount(), 65536);
}

TEST(MValueNumberTest, ExtremeStepsSaturate)
{
    MValueInt64 wide(MTypeStorage<long long, long long>(LLONG_MAX - 1), LLONG_MIN, LLONG_MAX);
    // The step is already the largest 64-bit number, so shifting it, multiplying it by INT_MAX or
    // adding it would each overflow. The result has to end at the limit in the direction of the
    // move.
    wide.SetSteps(LLONG_MAX, LLONG_MAX);
    wide.UpDown(INT_MAX, 62);
    EXPECT_EQ(wide.GetValue(), LLONG_MAX);
    wide.Increase(INT_MIN);
    EXPECT_EQ(wide.GetValue(), LLONG_MIN);
    MValueInt16 narrow(MTypeStorage<short, int>(0), -32768, 32767);
    // INT_MAX / 4 steps are far beyond a short, so the limit has to be applied before the number
    // is narrowed.
    narrow.Increase(INT_MAX);
    EXPECT_EQ(narrow.GetValue(), 32767);
}

TEST(MValueNumberTest, DefinitionsWithLimitsBeyondTheNumberRangeAreRefused)
{
    // Runs a definition and returns the message of its exception, or an empty text when none was
    // thrown, so one comparison covers both outcomes.
    const auto messageOf = [](auto define) -> std::string {
        try
        {
            define();
        }
        catch (MException& exception)
        {
            return Text(exception.GetMessage());
        }
        return "";
    };
    const std::string tooLarge = R"(The value limit "max" is not a finite number.)";
    const std::string tooSmall = R"(The value limit "min" is not a finite number.)";
    EXPECT_EQ(messageOf([] { Defined<MValueScaleLogT<MValueFrequencyLinear>>(R"(<value type="frequency" max="1e400"/>)"); }), tooLarge);
    EXPECT_EQ(messageOf([] { Defined<MValueDouble>(R"(<value min="-1e400" max="1"/>)"); }), tooSmall);
    EXPECT_EQ(messageOf([] { Defined<MValueDouble>(R"(<value min="0" max="nan"/>)"); }), tooLarge);
    // 1e39 is finite as a double but above the float maximum of about 3.4e38, so limits are
    // checked against the stored type and not the computing type.
    EXPECT_EQ(messageOf([] { Defined<MValueFloat>(R"(<value min="0" max="1e39"/>)"); }), tooLarge);
    EXPECT_EQ(messageOf([] { Defined<MValueDoubleInRatio>(R"(<value min="-inf"/>)"); }), tooSmall);
    // The largest finite limits are numbers like any other.
    EXPECT_EQ(messageOf([] { Defined<MValueDouble>(R"(<value min="-1.7e308" max="1.7e308"/>)"); }), "");
    EXPECT_EQ(messageOf([] { Defined<MValueFloat>(R"(<value min="-3.4e38" max="3.4e38"/>)"); }), "");
}

TEST(MValueNumberTest, SpansBeyondTheNumberRangeGiveFiniteNumbersAndRatios)
{
    // The span of these limits exceeds the float range; it is taken in double.
    MValueFloat floats(MTypeStorage<float, double>(0.0), -3e38, 3e38);
    floats.SetRatio(0.5);
    EXPECT_EQ(floats.GetValue(), 0.0f);
    EXPECT_EQ(Text(floats.GetText_()), "0.0000");
    EXPECT_DOUBLE_EQ(floats.GetRatio(), 0.5);
    // -3e38 + 0.9 * 6e38 = 2.4e38 fits a float although the span 6e38 does not.
    floats.SetRatio(0.9);
    EXPECT_FLOAT_EQ(floats.GetValue(), 2.4e38f);
    EXPECT_TRUE(std::isfinite(floats.GetSmallStep()));
    std::vector<float> floatRatios{0, 0.5f, 1};
    floats.RatioToValueArray(floatRatios.data(), 3);
    EXPECT_EQ(floatRatios, (std::vector<float>{-3e38f, 0, 3e38f}));

    // These exceed the double range.
    const double limit = 1.5e308;
    // Takes the value by forwarding reference so that temporaries of both step modes can be
    // passed. The span 2 * limit is infinite as a double, so max - min cannot be formed directly
    // in any of these calculations.
    const auto check = [limit](auto&& value) {
        EXPECT_DOUBLE_EQ(value.GetRatio(), 0.5);
        EXPECT_DOUBLE_EQ(value.ValueToRatio(limit / 2), 0.75);
        EXPECT_DOUBLE_EQ(value.RatioToValue(0.25), -limit / 2);
        EXPECT_EQ(value.RatioToValue(1), limit);
        // A 4000th of 2 * limit is limit * 0.0005, and the large step is ten times that.
        EXPECT_DOUBLE_EQ(value.GetSmallStep(), limit * 0.0005);
        EXPECT_DOUBLE_EQ(value.GetLargeStep(), limit * 0.005);
        // 4000 units are one whole range, so from 0 the move passes the upper limit, and an
        // infinite sum on the way must not reach the stored number or its ratio.
        value.Increase(4000);
        EXPECT_TRUE(std::isfinite(value.GetValue()));
        EXPECT_FALSE(std::isnan(value.GetRatio()));
        std::vector<double> ratios{0, 0.25, 1};
        value.RatioToValueArray(ratios.data(), 3);
        EXPECT_EQ(ratios, (std::vector<double>{-limit, -limit / 2, limit}));
    };
    check(MValueDouble(MTypeStorage<double, double>(0.0), -limit, limit));
    check(MValueDoubleInRatio(MTypeStorage<double, double>(0.0), -limit, limit));

    // The float array form of such a value holds the floats nearest to its numbers.
    MValueDouble huge(MTypeStorage<double, double>(0.0), -limit, limit);
    std::vector<float> hugeRatios{0, 0.5f, 1};
    huge.RatioToValueArray(hugeRatios.data(), 3);
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(hugeRatios, (std::vector<float>{-infinity, 0, infinity}));
}
