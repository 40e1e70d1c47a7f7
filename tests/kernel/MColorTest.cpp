/*
 * Checks the conversions of MColor to and from a packed word, hue, saturation and value, and text,
 * and the blends built on them. Hue, saturation and value each run from 0 to 255, with red at hue
 * 0, green at 85 and blue at 170. GetHsv and FromHsv wrap the two directions so that cases can be
 * written as plain ints. Many expected values depend on fractions being cut off, so they are exact
 * and not approximate. In the blends the alpha of the other colour is the weight, while the target
 * keeps its own.
 */
#include "kernel/MColor.h"
#include "kernel/MString.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace
{
struct Hsv
{
    int H, S, V;
};

Hsv GetHsv(MColor colour)
{
    unsigned char h, s, v;
    colour.GetHSV(h, s, v);
    return {h, s, v};
}

MColor FromHsv(int h, int s, int v, unsigned char alpha = 77)
{
    // The channels start at 9 and alpha at 77, so a channel that SetHSV leaves unset or an alpha
    // that it changes shows up in the comparison.
    MColor colour(9, 9, 9, alpha);
    colour.SetHSV(static_cast<unsigned char>(h), static_cast<unsigned char>(s), static_cast<unsigned char>(v));
    return colour;
}
}

TEST(MColorTest, WordLayoutIsRGBAInMemory)
{
    const MColor colour(0x11, 0x22, 0x33, 0x44);
    // R is the lowest byte of the word and A the highest, which on a little-endian machine gives
    // the order R, G, B, A in memory.
    EXPECT_EQ(colour.GetWord(), 0x44332211u);
    EXPECT_EQ(MColor::FromWord(0x80FFFFFFu), MColor(255, 255, 255, 128));
}

TEST(MColorTest, GetHSV)
{
    struct Case
    {
        MColor colour;
        Hsv expected;
    };
    // For {200, 100, 50} the spread is 150: saturation is 150 * 255 / 200 = 191 and hue (100 - 50)
    // * 255 / (6 * 150) = 14. The order in a tie matters for {0, 200, 200}: counted from green the
    // hue is 85 + 42 = 127, counted from blue it would be 170 - 42 = 128.
    const Case cases[] = {
        {{0, 0, 255}, {170, 255, 255}},
        {{128, 128, 128}, {0, 0, 128}},
        {{255, 0, 0}, {0, 255, 255}},
        {{0, 255, 0}, {85, 255, 255}},
        {{255, 0, 10}, {255, 255, 255}}, // a negative hue wraps modulo 256
        {{255, 0, 1}, {0, 255, 255}},   // -0.17 truncates towards zero
        {{255, 255, 0}, {42, 255, 255}}, // R wins a tie with G
        {{0, 200, 200}, {127, 255, 200}}, // G wins a tie with B
        {{200, 100, 50}, {14, 191, 200}},
    };
    for (const Case& c : cases)
    {
        const Hsv hsv = GetHsv(c.colour);
        EXPECT_EQ(hsv.H, c.expected.H) << int(c.colour.R) << ',' << int(c.colour.G) << ',' << int(c.colour.B);
        EXPECT_EQ(hsv.S, c.expected.S);
        EXPECT_EQ(hsv.V, c.expected.V);
    }
}

TEST(MColorTest, GetHSVEqualsTheDividingFormForEveryColour)
{
    // The conversion divides by multiplying with reciprocals; this is the same arithmetic with
    // the integer divisions written out, compared over all 2^24 colours.
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
            {
                const int largest = std::max({r, g, b});
                const int spread = largest - std::min({r, g, b});
                Hsv expected{0, 0, largest};
                // A grey has no spread and keeps hue and saturation 0. This also keeps both
                // divisions away from zero, as black has no spread either.
                if (spread != 0)
                {
                    expected.S = spread * 255 / largest;
                    const int h = largest == r   ? (g - b) * 255 / (6 * spread)
                                  : largest == g ? 85 + (b - r) * 255 / (6 * spread)
                                                 : 170 + (r - g) * 255 / (6 * spread);
                    // The mask wraps a negative hue: {255, 0, 10} gives -2550 / 1530 = -1, which
                    // becomes 255.
                    expected.H = h & 255;
                }
                const Hsv hsv = GetHsv(MColor(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                              static_cast<unsigned char>(b)));
                // The counter goes up only for a mismatch, and just the first five are printed, so
                // a broken conversion does not flood the log with millions of lines.
                if ((hsv.H != expected.H || hsv.S != expected.S || hsv.V != expected.V) && ++mismatches <= 5)
                    ADD_FAILURE() << r << ',' << g << ',' << b << " gives " << hsv.H << ',' << hsv.S << ','
                                  << hsv.V << " instead of " << expected.H << ',' << expected.S << ','
                                  << expected.V;
            }
    EXPECT_EQ(mismatches, 0);
}

TEST(MColorTest, SetHSVKeepsAlphaAndIsNotAnExactInverse)
{
    // The hue times 6 is split into sectors of 256. 85 * 6 = 510 is 254 into the second sector,
    // where red falls from 255, so red ends at 1. GetHSV gives 85 for pure green, so the way there
    // and back does not restore it.
    EXPECT_EQ(FromHsv(85, 255, 255), MColor(1, 255, 0, 77));
    EXPECT_EQ(FromHsv(0, 255, 255), MColor(255, 0, 0, 77));
    // With saturation 0 the hue has no effect and each channel takes the value.
    EXPECT_EQ(FromHsv(170, 0, 90), MColor(90, 90, 90, 77));
    // One colour per sector.
    EXPECT_EQ(FromHsv(20, 255, 255), MColor(255, 120, 0, 77));
    // 60 * 6 = 360 is 104 into the second sector, so red has fallen to 255 - 104 = 151.
    EXPECT_EQ(FromHsv(60, 255, 255), MColor(151, 255, 0, 77));
    // 100 * 6 = 600 is 88 into the third sector, where blue rises from 0.
    EXPECT_EQ(FromHsv(100, 255, 255), MColor(0, 255, 88, 77));
    EXPECT_EQ(FromHsv(140, 255, 255), MColor(0, 183, 255, 77));
    EXPECT_EQ(FromHsv(180, 255, 255), MColor(56, 0, 255, 77));
    EXPECT_EQ(FromHsv(230, 255, 255), MColor(255, 0, 155, 77));
}

TEST(MColorTest, CopySAndCopyVBlendByTheOtherAlpha)
{
    MColor target(200, 100, 50, 33);
    target.CopyS(MColor(10, 10, 10, 0));
    EXPECT_EQ(target, MColor(200, 100, 50, 33)) << "alpha 0 leaves the colour";
    target.CopyS(MColor(10, 10, 10, 255));
    EXPECT_EQ(target, MColor(200, 200, 200, 33)) << "saturation 0 makes a grey of the same value";
    MColor bright(200, 100, 50, 33);
    // The value of a colour is its largest channel, so (0, 0, 100) brings in 100 at full weight.
    bright.CopyV(MColor(0, 0, 100, 255));
    EXPECT_EQ(bright.GetMaxChannel(), 100);
    EXPECT_EQ(bright.A, 33);
}

TEST(MColorTest, Colorize)
{
    MColor unchanged(10, 20, 30, 40);
    unchanged.Colorize(MColor(255, 0, 0, 0), 1, 1, MColorizationBrightnessAlgorithm::FullBrightness);
    EXPECT_EQ(unchanged, MColor(10, 20, 30, 40)) << "a transparent tint changes nothing";

    MColor grey(100, 100, 100, 40);
    grey.Colorize(MColor(255, 0, 0, 255), 1, 0, MColorizationBrightnessAlgorithm::FullBrightness);
    EXPECT_EQ(grey, MColor(100, 0, 0, 40)) << "tint hue and saturation, own value";

    MColor linear(100, 100, 100, 40);
    linear.Colorize(MColor(0, 0, 0, 255), 1, 1, MColorizationBrightnessAlgorithm::LinearBrightness);
    EXPECT_EQ(linear, MColor(0, 0, 0, 40)) << "value 100 + 0 - 128 clamps to 0";

    MColor half(100, 100, 100, 40);
    // At full weight the result would be (100, 0, 0), as for grey above. With 128, green and blue
    // keep 127 / 255 of their 100, which is 49.8 and is cut to 49.
    half.Colorize(MColor(255, 0, 0, 128), 1, 0, MColorizationBrightnessAlgorithm::FullBrightness);
    EXPECT_EQ(half, MColor(99, 49, 49, 40)) << "alpha 128 mixes about half in";
}

TEST(MColorTest, TextFormIsEightHexDigitsAndParsesBack)
{
    EXPECT_EQ(MColor(255, 0, 0x0A, 128).GetString().GetSTDString(), "FF000A80");
    EXPECT_EQ(MColor(0, 0, 0, 0).GetString().GetSTDString(), "00000000");

    struct Case
    {
        const char* Text;
        MColor Expected;
    };
    // The digits read form one number that is filled from the right, so missing digits count as
    // leading zeros. "0102030G" gives 0x00102030, and its length of eight makes the lowest byte
    // alpha; "12G4" gives 0x12, which lands in blue.
    const Case cases[] = {
        {"FF000080", MColor(255, 0, 0, 128)},  // eight characters: R, G, B, A
        {"ff0000", MColor(255, 0, 0, 255)},    // any other length: R, G, B and opaque
        {"12G4", MColor(0, 0, 0x12, 255)},     // reading stops at the first other character
        {"", MColor(0, 0, 0, 255)},
        {"123456789A", MColor(0x56, 0x78, 0x9A, 255)},  // only the last digits count
        {"0102030G", MColor(0x00, 0x10, 0x20, 0x30)},    // eight characters, seven digits
    };
    for (const Case& c : cases)
    {
        // Starting from 9 in each channel shows that parsing overwrites all four, even for an
        // empty text.
        MColor colour(9, 9, 9, 9);
        colour.ParseString(MStringT<60>(c.Text, static_cast<int>(std::strlen(c.Text))));
        EXPECT_EQ(colour, c.Expected) << c.Text;
    }

    const MColor original(0x12, 0xAB, 0xCD, 0xEF);
    MColor copy;
    copy.ParseString(original.GetString());
    EXPECT_EQ(copy, original);
}

TEST(MColorTest, SetMostDifferentBrightnessKeepsHueAndAlpha)
{
    struct Case
    {
        const char* Name;
        MColor Colour;
        MColor Expected;
    };
    // The largest channel decides: 128 in red alone makes a colour bright, and bright colours turn
    // black. Dark ones are scaled until that channel is 255, so (100, 50, 0) takes green to 50 *
    // 255 / 100 = 127. Black has nothing to scale and becomes white.
    const Case cases[] = {
        {"black turns white", MColor(0, 0, 0, 7), MColor(255, 255, 255, 7)},
        {"white turns black", MColor(255, 255, 255, 200), MColor(0, 0, 0, 200)},
        {"a dark colour becomes the brightest of its hue", MColor(100, 50, 0, 255), MColor(255, 127, 0, 255)},
        {"127 is still dark", MColor(127, 127, 127, 1), MColor(255, 255, 255, 1)},
        {"128 is bright", MColor(128, 64, 0, 255), MColor(0, 0, 0, 255)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        MColor colour = c.Colour;
        colour.SetMostDifferentBrightness();
        EXPECT_EQ(colour, c.Expected);
    }
}
