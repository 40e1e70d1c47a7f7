/*
 * Checks what textured painters decide by reading the text of the draw calls they make, so most
 * expectations are fragments such as a bitmap's size, a source rectangle or a colour in hex. A
 * test builds a painter in memory from plain bitmaps, sets the fields under test and runs it
 * through Paint, which returns the calls of a fresh drawer. The tests of the cache, the state
 * choice, inversion, downsampling and rotation call the painter's methods directly and compare its
 * fields. Rectangles include their last column and row, so (0,0,31,31) is 32 by 32.
 */
#include "mwindows/styles/MTexturedPainter.h"

#include "mwindows/core/MControl.h"

#include "../../common/MRecordingDrawer.h"
#include "../support/MTestGUI.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

//==============================================================================
// Painting of the textured painters through the recording drawer: image choice by minimal size,
// frame strips, arcs and rotation, the rectangle shape with its gradient partner, the colorized
// bitmap cache, and the state painter a control painter chooses.
//==============================================================================

namespace
{
using Painter = MTexturedPainters::Painter;
using ControlPainter = MTexturedPainters::ControlPainter;

// The default colour is opaque and has three different channels, so colorizing it can give a
// visibly different pixel. Tests that only look at sizes can ignore the colour.
MBitmap Solid(int width, int height, MColor color = MColor(90, 120, 150, 255))
{
    MBitmap bitmap;
    bitmap.Create(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Pixel(x, y) = color;
    return bitmap;
}

// Appends, so the order of the calls is the order in which the painter tries its images. The image
// lives on the heap behind a pointer, so the returned reference stays good when later calls add
// more images.
Painter::Image& AddImage(Painter& painter, MBitmap bitmap, int minW = 0, int minH = 0)
{
    auto image = std::make_unique<Painter::Image>();
    image->Bitmap = std::move(bitmap);
    image->MinW = minW;
    image->MinH = minH;
    painter.Images.push_back(std::move(image));
    // A painter counts as present only with this flag, which the state choice of a control painter
    // also looks at.
    painter.Loaded = 1;
    return *painter.Images.back();
}

/** The recorded calls that draw something (queries left out). */
std::vector<std::string> Paint(Painter& painter, MRectT<int> rect, unsigned char alpha = 255, bool stretch = true)
{
    // The control has no parent and the drawer is new for each call, so the returned list holds
    // this one painting only. The painter is passed by reference and keeps its state between
    // calls.
    MControl control;
    MRecordingDrawer drawer;
    drawer.RecordQueries = false;
    painter.Paint(control, drawer, rect, alpha, stretch);
    return drawer.Calls;
}

// A substring search: a test can pin one part of a recorded call, such as the source rectangle,
// and leave the rest open.
bool AnyCallHas(const std::vector<std::string>& calls, const std::string& text)
{
    for (const std::string& call : calls)
        if (call.find(text) != std::string::npos)
            return true;
    return false;
}

// One call per line, for failure messages, so that a missed fragment can be compared with what was
// really drawn.
std::string Joined(const std::vector<std::string>& calls)
{
    std::string text;
    for (const std::string& call : calls)
        text += call + "\n";
    return text;
}
} // namespace

TEST(MTexturedPainterTest, TheFirstImageWhoseMinimalSizeFitsIsDrawn)
{
    Painter painter;
    // The image with the larger minimum has to come first. At 50 by 30 both images fit and the
    // first one wins; in the opposite order the 6x6 image would hide the 8x8 one.
    AddImage(painter, Solid(8, 8), 40, 20);
    AddImage(painter, Solid(6, 6), 10, 10);
    EXPECT_TRUE(AnyCallHas(Paint(painter, MRectT<int>(0, 0, 49, 29)), "bitmap 8x8"));
    // 30 by 15 is below the 40 by 20 minimum of the first image but above the 10 by 10 of the
    // second, so the search moves on.
    const auto smaller = Paint(painter, MRectT<int>(0, 0, 29, 14));
    EXPECT_TRUE(AnyCallHas(smaller, "bitmap 6x6")) << Joined(smaller);
    EXPECT_FALSE(AnyCallHas(smaller, "bitmap 8x8"));
    EXPECT_TRUE(Paint(painter, MRectT<int>(0, 0, 4, 4)).empty()) << "no image fits";

    // The minimum is 40 by 20 and the target 5 by 5, yet the image is drawn: with no alternative,
    // the minimal size does not count.
    Painter single;
    AddImage(single, Solid(8, 8), 40, 20);
    EXPECT_TRUE(AnyCallHas(Paint(single, MRectT<int>(0, 0, 4, 4)), "bitmap 8x8")) << "a single image always serves";
}

TEST(MTexturedPainterTest, AFrameStripDrawsTheFrameOfTheValueRoundedToEven)
{
    struct Case
    {
        double Value;
        int Frame;
    };
    // Frames are squares of the strip's width, so 32x320 holds ten, numbered 0 to 9. The index is
    // the value times 9: 0.5 gives 4.5, a tie that goes to the even 4, and 0.56 gives 5.04, so 5.
    // Values outside 0 to 1 end at the first or last frame.
    const Case cases[] = {{0.0, 0}, {0.5, 4}, {0.56, 5}, {1.0, 9}, {1.7, 9}, {-0.3, 0}};
    for (const Case& c : cases)
    {
        Painter painter;
        AddImage(painter, Solid(32, 320));
        // The painter holds a pointer, not a copy, so the value must outlive the call to Paint.
        painter.Value = &c.Value;
        // Twice the frame's size, so that the frame is stretched from its source region.
        const auto calls = Paint(painter, MRectT<int>(0, 0, 63, 63));
        // The source rectangle of the frame, with the last row included: frame 4 is
        // (0,128,31,159). For frame 0 the doubled target also keeps the source text different from
        // the target's (0,0,63,63).
        const std::string frame =
            "(0," + std::to_string(c.Frame * 32) + ",31," + std::to_string(c.Frame * 32 + 31) + ")";
        EXPECT_TRUE(AnyCallHas(calls, frame)) << c.Value << "\n" << Joined(calls);
    }
}

TEST(MTexturedPainterTest, AStripWiderThanTallIsDrawnWholeAsItsOnlyFrame)
{
    Painter painter;
    // A square frame of this width would be 64 high and the strip has only 32 rows, so the whole
    // image serves as the one frame whatever the value is.
    AddImage(painter, Solid(64, 32));
    const double value = 0.7;
    painter.Value = &value;
    const auto calls = Paint(painter, MRectT<int>(0, 0, 63, 31));
    EXPECT_TRUE(AnyCallHas(calls, "(0,0,63,31)")) << Joined(calls);
}

TEST(MTexturedPainterTest, ArcsDrawTheSectorBetweenOriginAndValue)
{
    Painter painter;
    AddImage(painter, Solid(32, 64));
    // Origin and value span the full range at first, so no sector needs cutting and the last frame
    // is drawn with a plain stretch.
    double origin = 0, value = 1;
    painter.Value = &value;
    painter.Origin = &origin;
    painter.Arc = 1;
    painter.BaseAngle = std::numbers::pi / 4;
    EXPECT_EQ(Paint(painter, MRectT<int>(0, 0, 31, 31)),
              std::vector<std::string>{"StretchBlt (0,0,31,31) bitmap 32x64 (0,32,31,63) 255 AlphaBlend"});
    // The painter sees the new value through its pointer. The usable turn is 2 pi less pi/4 at
    // either end, or 3 pi/2; half of it added to the start of pi/4 gives pi, the end of the arc.
    value = 0.5;
    EXPECT_EQ(Paint(painter, MRectT<int>(0, 0, 31, 31)),
              std::vector<std::string>{"StretchBltArc (0,0,31,31) bitmap 32x64 (0,0,31,31) 0.785398 3.14159 255 AlphaBlend"})
        << "frame 0 of 2 (0.5 rounds to even), from pi/4 to pi";
}

TEST(MTexturedPainterTest, RotationTurnsTheWholeImageByTheValue)
{
    Painter painter;
    // The image is not square-framed here: its full 20x20 area is the source, and the target has
    // the same size, so only the angle and the alpha vary.
    AddImage(painter, Solid(20, 20));
    const double value = 0.5;
    painter.Value = &value;
    painter.RotateImage = 1;
    painter.BaseAngle = std::numbers::pi / 4;
    painter.Alpha = 127;
    EXPECT_EQ(Paint(painter, MRectT<int>(5, 5, 24, 24), 255),
              std::vector<std::string>{"RotatedBlt (5,5,24,24) bitmap 20x20 (0,0,19,19) -2.35619 127 AlphaBlend"})
        << "(2 x pi/4 - 2 pi) x 0.5; alpha ((127 + 1) x 255) >> 8";
}

TEST(MTexturedPainterTest, TheShapeIsLeftOutWhenBothItsColoursAreTransparent)
{
    Painter painter;
    // The colour channels are not zero, so only the alpha of 0 can be what suppresses the drawing.
    // The painter has no images either, hence the empty list.
    painter.Color = MColor(200, 100, 50, 0);
    painter.RectangleColor = MColor(10, 10, 10, 0);
    EXPECT_TRUE(Paint(painter, MRectT<int>(0, 0, 9, 9)).empty());
}

TEST(MTexturedPainterTest, TheGradientPartnerMovesBrightnessAwayFromTheMiddle)
{
    struct Case
    {
        MColor Fill;
        std::string Second;
    };
    // The largest channel moves by the gradient of 16 and the others keep their ratio to it. 200
    // falls to 184, so 100 becomes 92 and 50 becomes 46; 60 rises to 76, so 30 becomes 38, hex 26.
    // Black has no ratio to keep, so its three channels all become 16, hex 10.
    const Case cases[] = {
        {MColor(200, 100, 50, 255), "#B85C2EFF"}, // darker: 184, 92, 46
        {MColor(0, 0, 0, 255), "#101010FF"},      // black turns grey
        {MColor(60, 30, 0, 255), "#4C2600FF"},    // lighter: 76 / 60 of each channel
    };
    for (const Case& c : cases)
    {
        Painter painter;
        painter.Color = c.Fill;
        painter.Gradient = 16;
        painter.GradientType = MGradientType::Vertical;
        painter.CornerType = MCornerType::Normal;
        const auto calls = Paint(painter, MRectT<int>(0, 0, 19, 19));
        EXPECT_TRUE(AnyCallHas(calls, c.Second)) << Joined(calls);
    }
}

TEST(MTexturedPainterTest, CopyWithImagesBlendsAFillThatIsNotOpaque)
{
    Painter painter;
    AddImage(painter, Solid(4, 4));
    // Copy would overwrite what lies beneath, so with images present a fill of alpha 128 is drawn
    // with AlphaBlend instead. The same painter goes back to Copy once the alpha is 255.
    painter.Op = MColorOp::Copy;
    painter.Gradient = 0;
    painter.CornerType = MCornerType::Normal;
    painter.Color = MColor(10, 20, 30, 128);
    const auto calls = Paint(painter, MRectT<int>(0, 0, 9, 9));
    EXPECT_TRUE(AnyCallHas(calls, "#0A141E80 AlphaBlend")) << Joined(calls);
    painter.Color.A = 255;
    EXPECT_TRUE(AnyCallHas(Paint(painter, MRectT<int>(0, 0, 9, 9)), "#0A141EFF Copy"));
}

TEST(MTexturedPainterTest, TheColorizedCacheKeepsThirtyThreeCopiesMostRecentlyUsedFirst)
{
    Painter painter;
    Painter::Image& image = AddImage(painter, Solid(2, 2));
    painter.Colorization.ChangeColorByColorize = 255;
    // The keys differ in the red channel only, so 34 distinct keys come from the numbers 0 to 33.
    const auto key = [](int i) { return MColor(static_cast<unsigned char>(i), 40, 200, 255); };
    for (int i = 0; i < 33; ++i)
        image.GetColorized(key(i), painter.Colorization);
    // Newest copies sit at the front, so key 0, requested first, is now at the back and next to be
    // dropped.
    ASSERT_EQ(image.Cache.size(), 33u);
    EXPECT_EQ(image.Cache.back()->Key, key(0));

    // Using the oldest brings it to the front without a new copy.
    MBitmap* reused = &image.GetColorized(key(0), painter.Colorization);
    EXPECT_EQ(image.Cache.size(), 33u);
    EXPECT_EQ(reused, &image.Cache.front()->Bitmap);
    EXPECT_EQ(image.Cache.back()->Key, key(1));

    // The cache is full, so this new key pushes out the back entry. That is key 1, because the
    // reuse above moved key 0 to the front; without that move key 0 would have gone.
    image.GetColorized(key(33), painter.Colorization);
    ASSERT_EQ(image.Cache.size(), 33u);
    EXPECT_EQ(image.Cache.front()->Key, key(33));
    for (const auto& entry : image.Cache)
        EXPECT_NE(entry->Key, key(1)) << "the least recently used copy went";
    EXPECT_NE(image.Cache.front()->Bitmap.Pixel(0, 0), image.Bitmap.Pixel(0, 0)) << "the copy is colorized";
}

TEST(MTexturedPainterTest, TheStatePainterIsTheFirstLoadedOfTheStatesSequenceAndTheAlphaFollowsTheState)
{
    ControlPainter control;
    // Seven different values, so the alpha that comes back tells which state was looked up: 60 can
    // only be index 5.
    const unsigned char alphas[7] = {10, 20, 30, 40, 50, 60, 70};
    for (int i = 0; i < 7; ++i)
        control.Alphas[i] = alphas[i];
    // Only these two painters are loaded, so the other states have to fall back along their
    // sequence.
    control.Painters[MTexturedPainters::StateNormal].Loaded = 1;
    control.Painters[MTexturedPainters::StateFocused].Loaded = 1;

    using S = MControlState::Set;
    const unsigned char enabled = MControlState::StateEnabled, focused = MControlState::StateFocused,
                        hover = MControlState::StateHover, pressed = MControlState::StatePressed;
    struct Case
    {
        unsigned char State;
        int Painter;
        unsigned char Alpha;
    };
    // Painter and alpha are chosen separately. Enabled and pressed has no painter of its own here
    // and falls back to the normal one, yet keeps the pressed alpha of 50. With focus added, the
    // focused painter is found first and the alpha is 60.
    const Case cases[] = {
        {static_cast<unsigned char>(enabled | focused | hover | pressed), MTexturedPainters::StateFocused, 60},
        {static_cast<unsigned char>(enabled | pressed), MTexturedPainters::StateNormal, 50},
        {static_cast<unsigned char>(enabled | hover), MTexturedPainters::StateNormal, 30},
        {static_cast<unsigned char>(enabled | focused | hover), MTexturedPainters::StateFocused, 40},
        {enabled, MTexturedPainters::StateNormal, 10},
        {0, MTexturedPainters::StateNormal, 70}, // no "disabled" painter: the normal one at the disabled alpha
    };
    for (const Case& c : cases)
    {
        // Zero is none of the expected alphas, so a choice that left the variable untouched would
        // fail.
        unsigned char alpha = 0;
        MTexturedPainters::Painter& chosen = control.Choose(S(c.State), alpha);
        EXPECT_EQ(&chosen, &control.Painters[c.Painter]) << int(c.State);
        EXPECT_EQ(alpha, c.Alpha) << int(c.State);
    }
    // Once the disabled painter is loaded, the state 0 that fell back to the normal painter above
    // takes the disabled one.
    control.Painters[MTexturedPainters::StateDisabled].Loaded = 1;
    unsigned char alpha = 0;
    EXPECT_EQ(&control.Choose(S(0), alpha), &control.Painters[MTexturedPainters::StateDisabled]);
}

TEST(MTexturedPainterTest, InversionFollowsTheRuleOrTheLightnessOfTheFill)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MControl parent(window, "p");
    MControl control(parent, "c");
    Painter painter;

    using Rule = MControlInversionAlgorithm::Enum;
    painter.Inversion = Rule::NotInverted;
    // The flag starts opposite to the expected result, so the check fails unless SetupInversion
    // writes it.
    control.Flags.Inverted = true;
    EXPECT_FALSE(painter.SetupInversion(control));
    EXPECT_FALSE(control.Flags.Inverted);
    painter.Inversion = Rule::Inverted;
    EXPECT_FALSE(painter.SetupInversion(control));
    EXPECT_TRUE(control.Flags.Inverted);
    // The control takes over its parent's flag. Both values are tried, since a fixed result would
    // pass one of them.
    painter.Inversion = Rule::ByTheParent;
    parent.Flags.Inverted = false;
    EXPECT_TRUE(painter.SetupInversion(control)) << "only the parent's rule says so";
    EXPECT_FALSE(control.Flags.Inverted);
    parent.Flags.Inverted = true;
    painter.SetupInversion(control);
    EXPECT_TRUE(control.Flags.Inverted);
    MControl orphan;
    orphan.Flags.Inverted = true;
    painter.SetupInversion(orphan);
    EXPECT_FALSE(orphan.Flags.Inverted) << "no parent: not inverted";

    // Automatic: the fill's lightness against the limit, perceived (weighted) or by its largest channel.
    painter.Inversion = Rule::Automatic;
    struct Case
    {
        MColor Fill;
        int Limit;
        int Physical;
        bool Inverted;
    };
    // A lightness equal to the limit already inverts: the weighted 87 is inverted at limit 87 but
    // not at 88, and black is inverted at limit 0. A physical setting of 0 picks the largest
    // channel, while 1 and 255 both pick the weighted sum.
    const Case cases[] = {
        {{200, 40, 40, 255}, 128, 255, false}, // weighted 87
        {{200, 40, 40, 255}, 128, 0, true},    // largest channel 200
        {{200, 40, 40, 255}, 87, 1, true},
        {{200, 40, 40, 255}, 88, 1, false},
        {{128, 128, 128, 255}, 128, 255, false}, // the weights sum to 65535: 127
        {{128, 128, 128, 255}, 128, 0, true},
        {{0, 0, 0, 255}, 0, 255, true},
        {{255, 255, 255, 0}, 255, 255, false}, // weighted 254
    };
    for (const Case& c : cases)
    {
        gui.Style.Metrics[MStyleMetrics::AutoColorInvertLimit] = c.Limit;
        gui.Style.Metrics[MStyleMetrics::AutoColorInvertPhysical] = c.Physical;
        painter.Color = c.Fill;
        // Starting from the wrong answer also keeps the result of the previous case from passing
        // for this one.
        control.Flags.Inverted = !c.Inverted;
        EXPECT_FALSE(painter.SetupInversion(control));
        EXPECT_EQ(control.Flags.Inverted, c.Inverted)
            << int(c.Fill.R) << "," << int(c.Fill.G) << "," << int(c.Fill.B) << " limit " << c.Limit << " physical "
            << c.Physical;
    }
}

TEST(MTexturedPainterTest, DownsamplingShrinksOnlyOversampledImagesAndTheirMeasures)
{
    Painter painter;
    // Each image carries its own factor: 2 here, 3 for the third, and the default for the plain
    // one, which must come through unchanged.
    Painter::Image& first = AddImage(painter, Solid(8, 6), 8, 6);
    first.Oversampling = 2;
    first.HCorner = 4;
    first.VCorner = 3;
    Painter::Image& plain = AddImage(painter, Solid(5, 5), 5, 5);
    plain.HCorner = 2;
    Painter::Image& third = AddImage(painter, Solid(9, 9), 9, 9);
    third.Oversampling = 3;
    painter.ImageSize = MVector2DT<int>(8, 6);

    painter.Downsample();
    EXPECT_EQ(first.Bitmap.Size, MVector2DT<int>(4, 3));
    EXPECT_EQ(first.HCorner, 2);
    // Whole-number division: 3 / 2 leaves 1.
    EXPECT_EQ(first.VCorner, 1);
    EXPECT_EQ(first.MinW, 4);
    EXPECT_EQ(first.MinH, 3);
    // The factor goes back to 1 with the shrinking, and this is what makes a repeated call
    // harmless.
    EXPECT_EQ(first.Oversampling, 1);
    EXPECT_EQ(plain.Bitmap.Size, MVector2DT<int>(5, 5));
    EXPECT_EQ(plain.HCorner, 2);
    EXPECT_EQ(plain.MinW, 5);
    EXPECT_EQ(third.Bitmap.Size, MVector2DT<int>(3, 3));
    EXPECT_EQ(third.MinW, 3);
    EXPECT_EQ(painter.ImageSize, MVector2DT<int>(4, 3)) << "by the first image only";
    painter.Downsample();
    EXPECT_EQ(first.Bitmap.Size, MVector2DT<int>(4, 3)) << "a second call changes nothing";
}

TEST(MTexturedPainterTest, RotatingAControlPainterTurnsImagesAQuarterRightAndExchangesItsMeasures)
{
    ControlPainter control;
    // Two states are set up alike to show that Rotate reaches more than the normal painter.
    for (int state : {int(MTexturedPainters::StateNormal), int(MTexturedPainters::StateClicked)})
    {
        Painter& painter = control.Painters[state];
        MBitmap bitmap = Solid(3, 2);
        // Two marked corners of a 3x2 image tell a right turn from a left turn or a mirroring. A
        // pixel (x, y) goes to (1 - y, x), so (0,0) lands on (1,0) and (2,1) on (0,2).
        bitmap.Pixel(0, 0) = MColor(255, 0, 0, 255);
        bitmap.Pixel(2, 1) = MColor(0, 0, 255, 255);
        Painter::Image& image = AddImage(painter, std::move(bitmap), 3, 2);
        image.HCorner = 1;
        image.VCorner = 0;
        // A groove tiled along its length: edges and centre repeat along x.
        image.HFill = MBitmapFill::HPattern;
        image.VFill = MBitmapFill::Stretch;
        image.Fill = MBitmapFill::HPattern;
        // Each pair gets two different numbers, because equal ones would hide a missing exchange.
        painter.MinW = 30;
        painter.MinH = 20;
        painter.HFill = MBitmapFill::Stretch;
        painter.VFill = MBitmapFill::Pattern;
        painter.Width = 7;
        painter.Height = 4;
        painter.RectangleBorderX = 2;
        painter.RectangleBorderY = 1;
        painter.RectangleOfsX = 5;
        painter.RectangleOfsY = 6;
    }
    control.BorderX = 3;
    control.BorderY = 1;
    control.ContentOffsetX = 2;
    control.ContentOffsetY = -1;
    control.DefLayoutBorderX = 9;
    control.DefLayoutBorderY = 4;

    control.Rotate();
    for (int state : {int(MTexturedPainters::StateNormal), int(MTexturedPainters::StateClicked)})
    {
        const Painter& painter = control.Painters[state];
        const Painter::Image& image = *painter.Images.front();
        ASSERT_EQ(image.Bitmap.Size, MVector2DT<int>(2, 3)) << state;
        EXPECT_EQ(image.Bitmap.Pixel(1, 0), MColor(255, 0, 0, 255)) << "the top left corner goes to the top right";
        EXPECT_EQ(image.Bitmap.Pixel(0, 2), MColor(0, 0, 255, 255)) << "the bottom right corner goes to the bottom left";
        EXPECT_EQ(image.MinW, 2);
        EXPECT_EQ(image.MinH, 3);
        EXPECT_EQ(image.HCorner, 0);
        EXPECT_EQ(image.VCorner, 1);
        // The images draw with their own fills: the turned groove repeats along y.
        EXPECT_EQ(image.HFill, MBitmapFill::Stretch);
        // Two changes meet here: the horizontal and vertical fills trade places, and a pattern
        // along x becomes one along y. The centre fill has no partner and only changes direction.
        EXPECT_EQ(image.VFill, MBitmapFill::VPattern);
        EXPECT_EQ(image.Fill, MBitmapFill::VPattern);
        EXPECT_EQ(painter.MinW, 20);
        EXPECT_EQ(painter.MinH, 30);
        EXPECT_EQ(painter.HFill, MBitmapFill::Pattern);
        EXPECT_EQ(painter.VFill, MBitmapFill::Stretch);
        EXPECT_EQ(painter.Width, 4);
        EXPECT_EQ(painter.Height, 7);
        EXPECT_EQ(painter.RectangleBorderX, 1);
        EXPECT_EQ(painter.RectangleBorderY, 2);
        EXPECT_EQ(painter.RectangleOfsX, 6);
        EXPECT_EQ(painter.RectangleOfsY, 5);
    }
    // The control painter's own measures are exchanged once, however many state painters it has.
    // The offsets keep their signs: (2, -1) becomes (-1, 2).
    EXPECT_EQ(control.BorderX, 1);
    EXPECT_EQ(control.BorderY, 3);
    EXPECT_EQ(control.ContentOffsetX, -1);
    EXPECT_EQ(control.ContentOffsetY, 2);
    EXPECT_EQ(control.DefLayoutBorderX, 4);
    EXPECT_EQ(control.DefLayoutBorderY, 9);
}
