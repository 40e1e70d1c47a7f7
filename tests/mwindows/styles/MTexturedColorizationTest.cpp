/*
 * Loads small XML painter descriptions through a packaged style and compares the resulting
 * colours, pixels and settings for exact equality with values computed here. The reference
 * functions are chained: Target turns a main colour and an amount into a colour whose alpha is the
 * strength, the pull functions build the fully pulled colour, and Mix blends it in. ColourStyle
 * supplies the fixed main colours and a one-row bitmap of the same sample colours the tests
 * iterate over. An algorithm number from 0 to 2 has to mean the same rule in ReferencePull and in
 * the Algorithms names, because the tests use one index for both.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"

#include "kernel/MMemoryStream.h"

#include "StylePackageSupport.h"
#include "TexturedStyleSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

//==============================================================================
// Colorization of painter colours and images, checked against a reference written here from
// the rules of the pull: hue from the target, saturation from the target (or scaled by the
// colour's own), value by the brightness rule, mixed in by the target's alpha. The HSV model
// itself is the colour class's own (tested with it).
//==============================================================================

namespace
{
using Settings = MTexturedPainters::ColorizationSettings;

// Needed by the two brightness rules that add an offset, since their sums can leave the byte
// range: value 200 with target value 255 gives 327, which becomes 255.
int Clamp(int value)
{
    return std::clamp(value, 0, 255);
}

/** Colour with built's R, G, B mixed in by weight a (0 keeps, 255 replaces); the alpha stays. */
MColor Mix(MColor colour, MColor built, int a)
{
    const auto mix = [a](int own, int other) {
        // The ends are special cases because the shift divides by 256 while the weights add up to
        // 255. Without them a full weight would turn 255 into 254, and weight 0 would darken a
        // channel that should stay untouched. In between the loss is real and expected: mixing 255
        // with 255 at weight 128 gives 65025 >> 8 = 254.
        return static_cast<unsigned char>(a == 0 ? own : a == 255 ? other : (own * (255 - a) + other * a) >> 8);
    };
    return MColor(mix(colour.R, built.R), mix(colour.G, built.G), mix(colour.B, built.B), colour.A);
}

/** One pull of colour towards target, whose alpha is the strength. */
MColor ReferencePull(MColor colour, MColor target, bool withSaturation, bool withBrightness, int algorithm)
{
    unsigned char hc, sc, vc, ht, st, vt;
    colour.GetHSV(hc, sc, vc);
    target.GetHSV(ht, st, vt);
    // Without the brightness flag, or with an algorithm number outside 0 to 2, the colour keeps
    // its own value.
    int v = vc;
    if (withBrightness)
    {
        // Rule 0 scales towards black for a target value below 128 and towards white from 128 up,
        // so a mid target is nearly neutral: vt 128 and vc 100 give 255 - ((255 * 156) >> 8) =
        // 100. Rule 1 shifts by the target's distance from 128. Rule 2 weights that shift by the
        // square of the colour's own saturation, so greys do not move, while at saturation 255 the
        // factor is almost 2. Its division truncates towards zero, so replacing it with a shift
        // would change negative results.
        if (algorithm == 0)
            v = vt < 128 ? ((2 * vt + 1) * (vc + 1)) >> 8 : 255 - (((511 - 2 * vt) * (256 - vc)) >> 8);
        else if (algorithm == 1)
            v = Clamp(vc + vt - 128);
        else if (algorithm == 2)
            v = Clamp(vc + ((vt - 128) * sc * sc) / 32768);
    }
    // Adding 1 lets a fully saturated colour take the target's saturation exactly (256 * st >> 8 =
    // st), while a grey with saturation 0 always stays grey.
    const int s = withSaturation ? st : ((sc + 1) * st) >> 8;
    MColor built = target;
    built.SetHSV(ht, static_cast<unsigned char>(s), static_cast<unsigned char>(v));
    // The target's alpha acts only as the weight here; the result carries the alpha of the
    // incoming colour.
    return Mix(colour, built, target.A);
}

/** A bitmap pixel pulled without the brightness flag: only the hue, or hue and saturation, change. */
MColor ReferencePixelPull(MColor pixel, MColor target, bool withSaturation, bool withBrightness, int algorithm)
{
    // With brightness, pixels follow the same arithmetic as painter colours, so the two paths
    // differ only when the flag is off.
    if (withBrightness)
        return ReferencePull(pixel, target, withSaturation, true, algorithm);
    unsigned char hp, sp, vp, ht, st, vt;
    pixel.GetHSV(hp, sp, vp);
    target.GetHSV(ht, st, vt);
    MColor built = target;
    // Without the saturation flag the pixel keeps its own saturation unscaled, unlike
    // ReferencePull, which multiplies it by the target's. Using one function for both would give
    // wrong expectations for this combination.
    built.SetHSV(ht, withSaturation ? st : sp, vp);
    return Mix(pixel, built, target.A);
}

/** The target of a pull towards main colour i with amount: the main colour at alpha ((A + 1) x amount) >> 8. */
MColor Target(MColor main, int amount)
{
    // Amounts wrap to a byte, so 300 acts as 44. An opaque main colour gives the amount itself
    // (256 * 200 >> 8 = 200), alpha 0x80 halves it (129 * 255 >> 8 = 128), and alpha 0 gives
    // strength 0 for every amount.
    main.A = static_cast<unsigned char>(((main.A + 1) * (amount & 255)) >> 8);
    return main;
}

// The set mixes greys, which have no saturation, with pure primaries, near-greys and alphas from 0
// to 255, to reach the edges of the brightness and saturation formulas. The order matters: an
// index here is also the column of that colour in the "table" bitmap.
const std::vector<MColor>& SampleColours()
{
    static const std::vector<MColor> colours = {
        {0, 0, 0, 255},       {255, 255, 255, 255}, {128, 128, 128, 255}, {1, 1, 1, 255},
        {255, 0, 0, 255},     {0, 255, 0, 200},     {0, 0, 255, 255},     {0x50, 0x5C, 0x63, 0xFF},
        {0x01, 0x69, 0x89, 0x80}, {200, 150, 40, 255}, {17, 200, 210, 0},  {250, 249, 10, 255},
        {90, 30, 160, 255},   {127, 128, 129, 255}, {254, 1, 128, 33},    {60, 70, 65, 255},
    };
    return colours;
}

// Attribute values indexed by algorithm number; the order has to match the branches in
// ReferencePull.
const char* const Algorithms[] = {"Full brightness", "Linear brightness", "Brightness only saturated"};

/** The package's main colours, with main colour 3 at half alpha so that the strength scaling shows. */
void SetMainColours(MTexturedStyle& style)
{
    // These five colours are the targets for both the loaded style and the reference. Main colour
    // 4 has alpha 0, so a pull towards it leaves a colour unchanged even at amount 255.
    style.MainColors[0] = MColor(0x50, 0x5C, 0x63, 0xFF);
    style.MainColors[1] = MColor(0x17, 0x17, 0x17, 0xFF);
    style.MainColors[2] = MColor(0xFF, 0xFF, 0xFF, 0xFF);
    style.MainColors[3] = MColor(0x01, 0x69, 0x89, 0x80);
    style.MainColors[4] = MColor(0x3F, 0x3F, 0x3F, 0x00);
}

/** Amount sets towards main colours 0 to 4. */
const std::vector<std::vector<int>> AmountSets = {
    {255, 0, 0, 0, 0}, {0, 0, 128, 0, 0}, {0, 200, 0, 60, 0}, {40, 80, 120, 160, 255}, {0, 0, 0, 255, 0},
};

/** A textured style holding a package with the bitmap "table": every sample colour in one row. */
struct ColourStyle : PackagedTexturedStyle
{
    // The base class is constructed first, so Style already exists when its main colours are set,
    // and they are in place before a test loads a painter.
    ColourStyle() : PackagedTexturedStyle({{"table", TableTGA(), true}}) { SetMainColours(Style); }

    // Static because it is called for the base class's argument, before the object itself is
    // constructed.
    static std::string TableTGA()
    {
        std::string rgba;
        // The braces build a string of exactly four characters, so zero channel bytes are kept;
        // the 16 colours give 64 bytes.
        for (const MColor& c : SampleColours())
            rgba += std::string{char(c.R), char(c.G), char(c.B), char(c.A)};
        return stylepackage::PixelsTGA(static_cast<int>(SampleColours().size()), 1, rgba);
    }
};

// Each attribute starts with a space, so the result can follow an element name directly. Zero
// amounts are left out: {0, 0, 128, 0, 0} yields a single amount attribute, with suffix 2 and
// value 128. The amounts must hold at least five entries, and algorithm must be a valid index into
// Algorithms.
std::string Attributes(const std::string& prefix, const std::vector<int>& amounts, int saturation, int brightness,
                       int algorithm)
{
    std::string text;
    for (int i = 0; i < 5; ++i)
        if (amounts[i] != 0)
            text += " " + prefix + std::to_string(i) + "='" + std::to_string(amounts[i]) + "'";
    text += " colorizewithsaturation='" + std::to_string(saturation) + "' colorizewithbrightness='" +
            std::to_string(brightness) + "' colorizationalgorithm='" + Algorithms[algorithm] + "'";
    return text;
}
} // namespace

// Runs 60 combinations of flags, rules and amounts over 16 colours, using the same start colour
// for fill and border.
TEST(MTexturedColorizationTest, PainterColoursArePulledTowardsEachMainColourInTurn)
{
    ColourStyle loaded;
    for (int algorithm = 0; algorithm < 3; ++algorithm)
        for (int saturation = 0; saturation < 2; ++saturation)
            for (int brightness = 0; brightness < 2; ++brightness)
                for (const std::vector<int>& amounts : AmountSets)
                {
                    // Reversing the amounts gives the border different pulls from the fill in all
                    // but the symmetric set, so a mix-up of the two attribute families shows. {0,
                    // 200, 0, 60, 0} becomes {0, 60, 0, 200, 0}.
                    const std::vector<int> rectAmounts(amounts.rbegin(), amounts.rend());
                    std::string common = Attributes("changecolortomain", amounts, saturation, brightness, algorithm);
                    for (int i = 0; i < 5; ++i)
                        if (rectAmounts[i] != 0)
                            common += " changerectcolortomain" + std::to_string(i) + "='" +
                                      std::to_string(rectAmounts[i]) + "'";
                    for (const MColor& colour : SampleColours())
                    {
                        const std::string xml = "<c" + common + " color='" + colour.GetString().GetSTDString() +
                                                "' rectanglecolor='" + colour.GetString().GetSTDString() + "'/>";
                        const MTexturedPainters::Painter painter = loaded.Load(xml).GetNormal();
                        // Both start from the given colour, and each pull then works on the result
                        // of the one before, so the index order of the loop is part of what is
                        // checked.
                        MColor fill = colour, border = colour;
                        for (int i = 0; i < 5; ++i)
                        {
                            if (amounts[i] != 0)
                                fill = ReferencePull(fill, Target(loaded.Style.MainColors[i], amounts[i]), saturation,
                                                     brightness, algorithm);
                            if (rectAmounts[i] != 0)
                                border = ReferencePull(border, Target(loaded.Style.MainColors[i], rectAmounts[i]),
                                                       saturation, brightness, algorithm);
                        }
                        // A fatal assertion stops at the first mismatch instead of reporting up to
                        // 960 cases; the XML identifies the combination.
                        ASSERT_EQ(painter.Color, fill) << xml;
                        ASSERT_EQ(painter.RectangleColor, border) << xml;
                    }
                }
}

// Here the attributes sit on the image element, and the pixels are compared straight after
// loading, with no control colour involved.
TEST(MTexturedColorizationTest, ImagePixelsArePulledTowardsEachMainColourOnLoad)
{
    ColourStyle loaded;
    for (int algorithm = 0; algorithm < 3; ++algorithm)
        for (int saturation = 0; saturation < 2; ++saturation)
            for (int brightness = 0; brightness < 2; ++brightness)
                for (const std::vector<int>& amounts : AmountSets)
                {
                    const std::string xml = "<c><normal><image id='table'" +
                                            Attributes("changecolortomain", amounts, saturation, brightness, algorithm) +
                                            "/></normal></c>";
                    MTexturedPainters::ControlPainter painter = loaded.Load(xml);
                    // Has to pass before the first image is accessed below.
                    ASSERT_EQ(painter.GetNormal().Images.size(), 1u);
                    const MBitmap& bitmap = painter.GetNormal().Images[0]->Bitmap;
                    for (size_t x = 0; x < SampleColours().size(); ++x)
                    {
                        // Column x of the bitmap was written from sample x, so the unpulled pixel
                        // is known without reading the source image.
                        MColor expected = SampleColours()[x];
                        for (int i = 0; i < 5; ++i)
                            if (amounts[i] != 0)
                                expected = ReferencePixelPull(expected, Target(loaded.Style.MainColors[i], amounts[i]),
                                                              saturation, brightness, algorithm);
                        ASSERT_EQ(bitmap.Pixel(static_cast<int>(x), 0), expected) << xml << " pixel " << x;
                    }
                }
}

TEST(MTexturedColorizationTest, TheControlsColourPullsWithTheSecondSaturationFlag)
{
    ColourStyle loaded;
    // An opaque colour, one with partial alpha, and a grey whose saturation is 0, which drains the
    // saturation of whatever it pulls.
    const MColor controlColours[] = {{0xFF, 0x00, 0x00, 0xFF}, {0x20, 0xC0, 0x40, 0x90}, {0x30, 0x30, 0x30, 0xFF}};
    for (int algorithm = 0; algorithm < 3; ++algorithm)
        for (int saturation2 = 0; saturation2 < 2; ++saturation2)
        {
            // colorizewithsaturation 0 and colorizewithsaturation2 1: the main colours scale the
            // target's saturation, the control's colour gives its own.
            // The second flag and the pulls by the control's colour are derived on each element,
            // not inherited: they are given on the state painter's own element.
            const std::string xml = std::string("<c><normal changecolortomain4='255' changerectcolorbycolorize='200'"
                                                " colorizewithsaturation='0' colorizewithsaturation2='") +
                                    std::to_string(saturation2) + "' colorizationalgorithm='" + Algorithms[algorithm] +
                                    "'><image id='table'/></normal></c>";
            MTexturedPainters::ControlPainter painter = loaded.Load(xml);
            MTexturedPainters::Painter& normal = painter.Painters[MTexturedPainters::StateNormal];
            ASSERT_EQ(normal.Colorization.ChangeColorByColorize, 0) << "main colour 4 does not count";
            // The derived amount is 0, so a full amount is set by hand to let the image be
            // colorized at the target's whole strength.
            normal.Colorization.ChangeColorByColorize = 255;
            const bool withSaturation = saturation2 != 0;
            for (const MColor& target : controlColours)
            {
                for (const MColor& colour : SampleColours())
                {
                    // Amount 255 needs no call to Target, because (A + 1) * 255 >> 8 is A for
                    // every alpha. Amount 200 does: alpha 0x90 becomes 145 * 200 >> 8 = 113.
                    // Brightness is expected to be on although the XML does not mention it.
                    const MColor expectedFill = ReferencePull(colour, target, withSaturation, true, algorithm);
                    EXPECT_EQ(normal.Colorization.ColorizeTowards(colour, target, 255), expectedFill) << xml;
                    const MColor expectedBorder = ReferencePull(colour, Target(target, 200), withSaturation, true, algorithm);
                    EXPECT_EQ(normal.Colorization.ColorizeTowards(colour, target, 200), expectedBorder) << xml;
                }
                // The pull towards main colour 4 has strength 0, so the loaded pixels are still
                // the plain samples. The expectation starts from those samples for each target, so
                // one control colour must not leave traces in the result for the next.
                const MBitmap& colorized = normal.Images[0]->GetColorized(target, normal.Colorization);
                for (size_t x = 0; x < SampleColours().size(); ++x)
                    ASSERT_EQ(colorized.Pixel(static_cast<int>(x), 0),
                              ReferencePixelPull(SampleColours()[x], target, withSaturation, true, algorithm))
                        << xml << " pixel " << x;
            }
        }
}

TEST(MTexturedColorizationTest, FillAndBorderFollowTheControlsColourOnlyWhenItHasAlpha)
{
    ColourStyle loaded;
    MTexturedPainters::ControlPainter painter =
        loaded.Load("<c color='405060' rectanglecolor='A0A0A0'><normal changecolortomain4='255' changecolorbycolorize='255'"
                    " changerectcolorbycolorize='100'/></c>");
    const MTexturedPainters::Painter& normal = painter.GetNormal();
    MControl control;
    // EnableColorize is shared by the whole process, so its old value is put back after the last
    // GetColors call. The checks in between are non-fatal on purpose of reaching that line: a
    // fatal one would return early and leave the flag on for later tests.
    const bool saved = MWindows::EnableColorize;
    MWindows::EnableColorize = true;
    MColor fill, border;
    control.Colorize = MColor(0xFF, 0x00, 0x00, 0x00);
    normal.GetColors(control, fill, border);
    EXPECT_EQ(fill, normal.Color) << "a colour without alpha changes nothing";
    EXPECT_EQ(border, normal.RectangleColor);
    control.Colorize = MColor(0xFF, 0x00, 0x00, 0xFF);
    normal.GetColors(control, fill, border);
    MWindows::EnableColorize = saved;
    // No flags or rule are given in the XML, so the expectation uses saturation and brightness on
    // with rule 0. The border's amount of 100 against an opaque colour gives alpha 256 * 100 >> 8
    // = 100.
    EXPECT_EQ(fill, ReferencePull(normal.Color, MColor(0xFF, 0, 0, 0xFF), true, true, 0));
    EXPECT_EQ(border, ReferencePull(normal.RectangleColor, MColor(0xFF, 0, 0, 100), true, true, 0));
}

TEST(MTexturedColorizationTest, SettingsAreReadUnderTheirPrefixAndThePullsByTheControlsColourAreDerived)
{
    ColourStyle loaded;
    // The inherited settings hold an amount of 7, saturation off and the linear rule, so a value
    // taken over from here can be told from one that was read or fell back.
    Settings defaults;
    defaults.ChangeColorToMain[1] = 7;
    defaults.ColorizeWithSaturation = 0;
    defaults.ColorizationAlgorithm = MColorizationBrightnessAlgorithm::LinearBrightness;

    struct Case
    {
        // One element and prefix, followed by the settings expected after loading; the rows below
        // rely on this field order.
        const char* Xml;
        const char* Prefix;
        int Main[5];
        int ByColorize;
        int RectByColorize;
        int Saturation;
        int Saturation2;
        MColorizationBrightnessAlgorithm::Enum Algorithm;
    };
    namespace A = MColorizationBrightnessAlgorithm;
    // An absent amount keeps the inherited 7, while an explicit 0 replaces it. The amount for the
    // control's colour, when missing or negative, is expected to match the largest of amounts 0 to
    // 3: amount 300 wraps to 44 and gives 44, but 200 towards main colour 4 gives 0. An explicit
    // 90 wins over that. An unknown rule name gives full brightness rather than the inherited
    // rule, and a second saturation flag of 5 reads as 0. With the label prefix, unprefixed and
    // units attributes are ignored.
    const Case cases[] = {
        {"<c/>", "", {0, 7, 0, 0, 0}, 7, 0, 0, 0, A::LinearBrightness},
        {"<c changecolortomain2='200'/>", "", {0, 7, 200, 0, 0}, 200, 0, 0, 0, A::LinearBrightness},
        {"<c changecolortomain4='200' changecolortomain1='0'/>", "", {0, 0, 0, 0, 200}, 0, 0, 0, 0, A::LinearBrightness},
        {"<c changecolortomain0='300' changecolorbycolorize='-5'/>", "", {44, 7, 0, 0, 0}, 44, 0, 0, 0, A::LinearBrightness},
        {"<c changecolorbycolorize='90' changerectcolortomain3='30'/>", "", {0, 7, 0, 0, 0}, 90, 30, 0, 0, A::LinearBrightness},
        {"<c colorizewithsaturation='0' colorizewithsaturation2='1' colorizationalgorithm=''/>", "", {0, 7, 0, 0, 0}, 7, 0, 0,
         1, A::FullBrightness},
        {"<c colorizewithsaturation='1' colorizewithsaturation2='5' colorizationalgorithm='Brightness only saturated'/>", "",
         {0, 7, 0, 0, 0}, 7, 0, 1, 0, A::BrightnessOnlySaturated},
        {"<c colorizationalgorithm='No such rule'/>", "", {0, 7, 0, 0, 0}, 7, 0, 0, 0, A::FullBrightness},
        {"<c changecolortomain0='100' labelchangecolortomain0='50' labelcolorizewithsaturation='1'/>", "label",
         {50, 7, 0, 0, 0}, 50, 0, 1, 1, A::LinearBrightness},
        {"<c changecolortomain0='100' unitschangecolorbycolorize='12'/>", "label", {0, 7, 0, 0, 0}, 7, 0, 0, 0,
         A::LinearBrightness},
    };
    for (const Case& c : cases)
    {
        // A fresh object for each row keeps values read in one case from reaching the next.
        Settings settings;
        settings.Load(loaded.Element(c.Xml), defaults, MStringT<60>(c.Prefix));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(settings.ChangeColorToMain[i], c.Main[i]) << c.Xml << " amount " << i;
        EXPECT_EQ(settings.ChangeColorByColorize, c.ByColorize) << c.Xml;
        EXPECT_EQ(settings.ChangeRectColorByColorize, c.RectByColorize) << c.Xml;
        EXPECT_EQ(settings.ColorizeWithSaturation, c.Saturation) << c.Xml;
        EXPECT_EQ(settings.ColorizeWithSaturation2, c.Saturation2) << c.Xml;
        EXPECT_EQ(settings.ColorizationAlgorithm, c.Algorithm) << c.Xml;
    }
}

TEST(MTexturedColorizationTest, AFullAmountTowardsAnOpaqueMainColourReplacesTheColour)
{
    ColourStyle loaded;
    Settings settings;
    // With brightness off the colour keeps its own value; otherwise white would lift it and the
    // hand-built result below would not hold.
    settings.ColorizeWithBrightness = 0;
    settings.ChangeColorToMain[2] = 255;
    const MColor colour(0x30, 0x60, 0x90, 0x77);
    MColor replaced = loaded.Style.MainColors[2];
    unsigned char h, s, v;
    colour.GetHSV(h, s, v);
    // White has no saturation, so the result is a grey of the original value. The original alpha
    // 0x77 is then put back, because a pull does not change alpha.
    replaced.SetHSV(0, 0, v);
    replaced.A = 0x77;
    EXPECT_EQ(settings.Colorize(colour, loaded.Style, false), replaced) << "strength 255: white's hue and saturation";
    // Checks the reference helper itself: 256 * 128 >> 8 = 128, whereas without the added 1 it
    // would be 255 * 128 >> 8 = 127.
    EXPECT_EQ(Target(MColor(1, 2, 3, 255), 128).A, 128);
    EXPECT_EQ(Target(MColor(1, 2, 3, 255), 255).A, 255);
}
