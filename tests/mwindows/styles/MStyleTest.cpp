/*
 * Each test builds its own style and sets its public fields directly, so no package or
 * configuration is loaded. The first tests ask for MStyle's answers by qualified name, the next
 * ones change a scale, colour or rendering entry and read the value the base style derives from
 * it. The drawer tests attach a style to an MDrawerUsingStyle, either by assigning Style or by
 * letting MSetupStyleDrawer copy style, control, state and text shadow from a control. They then
 * check what the drawer passes to the style and what it passes to its target.
 */
#include "mwindows/styles/MBaseStyle.h"

#include "kernel/MException.h"
#include "graphics/MDrawer.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MStyleDrawer.h"

#include "../../common/MRecordingDrawer.h"
#include "../../common/MScratchFolder.h"
#include "../support/MTestStyle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

//==============================================================================
// The style interface's defaults, the base style's scale, inactive shade and text shadow, and
// drawers that answer their style queries from a style.
//==============================================================================

namespace
{
/** Records the font requests a drawer passes on. */
class FontRecordingStyle : public MTestStyle
{
public:
    // Only the request matters here; null is returned, so callers must not use the font.
    MFont* GetFont(MStdFont::Enum font, MControl* control, MControlState::Set state) override
    {
        LastFont = font;
        LastControl = control;
        LastState = state;
        return nullptr;
    }
    // Packs the question into the answer: red is the requested colour's number and green the state
    // bits, so a test can read both from the returned colour.
    MColor GetColor(MStdColor::Enum color, MControl*, MControlState::Set state) override
    {
        return MColor(static_cast<unsigned char>(color), state.GetBits(), 0, 255);
    }
    MStdFont::Enum LastFont = MStdFont::Default;
    // A pointer that is never dereferenced. It differs from null, so finding null here later
    // proves that a request with no control was really recorded.
    MControl* LastControl = reinterpret_cast<MControl*>(1);
    MControlState::Set LastState;
};
} // namespace

TEST(MStyleTest, TheInterfacesDefaults)
{
    MTestStyle style;
    MStyle& base = style; // the defaults MTestStyle does not override
    MXmlItem item("configuration");
    // Naming MStyle:: fixes which version runs, so an override in a derived class cannot answer in
    // its place.
    EXPECT_FALSE(base.MStyle::IsSameConfiguration(item));
    MControl parent;
    EXPECT_EQ(base.MStyle::ShowConfiguration(parent), nullptr);
    EXPECT_EQ(base.MStyle::GetTextShadowAlpha(parent), 255);
    EXPECT_EQ(base.MStyle::GetResizeFactor(), 1.0);
    EXPECT_EQ(base.MStyle::ConvertStandardX(17), 17);
    EXPECT_EQ(base.MStyle::ConvertStandardY(17), 17);
    EXPECT_EQ(base.MStyle::GetInactiveColor(nullptr), MColor(0, 0, 0, 0));
    EXPECT_EQ(base.MStyle::AdjustColor(MColor(1, 2, 3, 4), nullptr, {}), MColor(1, 2, 3, 4));
    EXPECT_EQ(base.GetDefaultLayoutBorder(parent), MVector2DT<int>(0, 0));
    // Caught by hand because the message, code and title are checked as well as the type. FAIL
    // covers the case where Duplicate returns normally.
    try
    {
        base.Duplicate();
        FAIL() << "no exception";
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetMessage().GetSTDString(), "Service \"Clone style\" is not implemented.");
        EXPECT_EQ(e.GetCode(), 1);
        EXPECT_TRUE(e.GetTitle().IsEmpty());
    }
}

TEST(MStyleTest, TheResourcePathIsTheSetOneOrTheGlobalStylesFolder)
{
    MScratchFolder scratch;
    MTestStyle style;
    MStyle& base = style;
    // Has to be read while ResourcePath is still unset, since a set path is returned in place of
    // the global folder.
    const std::string global = base.MStyle::GetResourcePath().GetSTDString();
    EXPECT_NE(global.find("MStyles"), std::string::npos) << global;
    EXPECT_TRUE(std::filesystem::is_directory(global)) << "the folder is created when missing";
    style.ResourcePath = "/some/where";
    EXPECT_EQ(base.MStyle::GetResourcePath().GetSTDString(), "/some/where");
    EXPECT_EQ(style.GetResourcePath().GetSTDString(), "/some/where");
}

TEST(MBaseStyleTest, StandardLengthsScaleWithTheResizeFactorRoundingHalvesToEven)
{
    struct Case
    {
        double Factor;
        int Value;
        int Expected;
    };
    // Products of 1.5 and a small integer are exact in binary, so these are true halves. Rounding
    // halves up would give 11 for 10.5 and 5 for 4.5, but 20 for 19.5 either way, so the first two
    // rows tell the rules apart.
    const Case cases[] = {
        {1.004, 7, 7},   // within 0.01 of 1: unchanged
        {1.005, 13, 13}, // likewise
        {1.5, 7, 10},    // 10.5 rounds to even
        {1.5, 3, 4},     // 4.5 rounds to even
        {1.5, 13, 20},   // 19.5 rounds to even
        {1.25, 13, 16},  // 16.25
        {2.0, -6, -12},
    };
    MTestStyle style;
    for (const Case& c : cases)
    {
        style.ResizeFactor = c.Factor;
        EXPECT_EQ(style.ConvertStandardX(c.Value), c.Expected) << c.Factor << " x " << c.Value;
        EXPECT_EQ(style.ConvertStandardY(c.Value), c.Expected) << c.Factor << " x " << c.Value;
        // The factor is reported as set: 1.004 stays 1.004 even though lengths are left unscaled
        // by it.
        EXPECT_EQ(style.GetResizeFactor(), c.Factor);
    }
}

TEST(MBaseStyleTest, TheInactiveShadeHalvesTheOverlayMainColoursAlpha)
{
    MTestStyle style;
    // Halves go up here, unlike the lengths above: 255 gives 127.5 and so 128, and 1 gives 0.5 and
    // so 1, where rounding to even would give 0.
    for (auto [alpha, expected] : {std::pair{255, 128}, std::pair{0, 0}, std::pair{1, 1}, std::pair{128, 64}})
    {
        style.MainColors[4] = MColor(10, 20, 30, static_cast<unsigned char>(alpha));
        EXPECT_EQ(style.GetInactiveColor(nullptr), MColor(10, 20, 30, static_cast<unsigned char>(expected))) << alpha;
    }
}

TEST(MBaseStyleTest, TextShadowAlphaComesFromTheControlsKind)
{
    MTestStyle style;
    style.ContentRendering[MControlType::Button].TextShadowAlpha = 90;
    MControl control;
    control.ControlType = MControlType::Button;
    EXPECT_EQ(style.GetTextShadowAlpha(control), 90);
    control.ControlType = MControlType::Static;
    // No entry was set for Static, so this is the initial value, and Button's 90 does not leak
    // into other kinds.
    EXPECT_EQ(style.GetTextShadowAlpha(control), 0);
    EXPECT_EQ(style.ShowConfiguration(control), nullptr);
}

//==============================================================================
// Drawers answering from a style

TEST(MStyleDrawerTest, TheDefaultFontIsTheControlsOwnOrNormalWithoutAControl)
{
    FontRecordingStyle style;
    MDrawerUsingStyle<MDrawer> drawer(nullptr, MVector2DT<int>(0, 0));
    drawer.Style = &style;
    // The drawer replaces Default before it asks the style; with no control to consult it falls
    // back to Normal.
    drawer.GetFont(MStdFont::Default);
    EXPECT_EQ(style.LastFont, MStdFont::Normal);
    EXPECT_EQ(style.LastControl, nullptr);

    MControl control;
    control.Style = &style; // a control without parent is its own window
    control.Font = MStdFont::Large2;
    // From here on the drawer knows the control, so Default becomes the control's Large2, while an
    // explicit font such as Small passes through unchanged.
    MSetupStyleDrawer(drawer, control);
    drawer.GetFont(MStdFont::Default);
    EXPECT_EQ(style.LastFont, MStdFont::Large2);
    EXPECT_EQ(style.LastControl, &control);
    drawer.GetFont(MStdFont::Small);
    EXPECT_EQ(style.LastFont, MStdFont::Small);
}

TEST(MStyleDrawerTest, AChangedControlStateChangesLaterAnswers)
{
    FontRecordingStyle style;
    MDrawerUsingStyle<MDrawer> drawer(nullptr, MVector2DT<int>(0, 0));
    drawer.Style = &style;
    EXPECT_EQ(drawer.GetColor(MStdColor::Blue), MColor(4, 0, 0, 255));
    // The drawer sends its current state with each query: the same Blue request changes from green
    // 0 to green 8, the pressed bit, and red stays 4.
    drawer.SetControlState(MControlState::Set(MControlState::StatePressed));
    EXPECT_EQ(drawer.GetColor(MStdColor::Blue), MColor(4, 8, 0, 255));
    EXPECT_EQ(drawer.GetControlState(), MControlState::Set(MControlState::StatePressed));
}

TEST(MStyleDrawerTest, TheStandardConstructionTakesStateAndTextShadowFromTheControl)
{
    MTestStyle style;
    style.ContentRendering[MControlType::Control].TextShadowAlpha = 77;
    MControl control;
    control.Style = &style; // a control without parent is its own window
    control.Flags.LeftButtonDown = true;
    MDrawerUsingStyle<MDrawer> drawer(nullptr, MVector2DT<int>(0, 0));
    MSetupStyleDrawer(drawer, control);
    EXPECT_EQ(drawer.Style, &style);
    EXPECT_EQ(drawer.Control, &control);
    EXPECT_EQ(drawer.ControlState, MControlState::Set(MControlState::StateEnabled | MControlState::StatePressed));
    EXPECT_EQ(drawer.TextShadowAlpha, 77);
    control.Flags.TextShadow = false;
    // The drawer holds a copy of the alpha, so the setup must run again to pick up the cleared
    // flag. The result is 0 although the style's entry is still 77.
    MSetupStyleDrawer(drawer, control);
    EXPECT_EQ(drawer.TextShadowAlpha, 0);
}

TEST(MStyleDrawerTest, AForwardingStyleDrawerShiftsDrawingButNotStyleAnswers)
{
    MTestStyle style;
    MRecordingDrawer target(200, 100);
    // Makes the target log queries too; that is why GetClipRect appears in the expected calls.
    target.RecordQueries = true;
    MDrawerUsingStyle<MDrawer> drawer(&target, MVector2DT<int>(100, 20), 50, 30);
    drawer.Style = &style;
    drawer.FillRectangle(MRectT<int>(0, 0, 9, 9), MColor(255, 0, 0, 255), MColorOp::AlphaBlend);
    drawer.SetClipRect(MRectT<int>(0, 0, 9, 9));
    // The target holds the clip as (100,20,109,29); the drawer takes its offset (100,20) off
    // again, so the caller gets back the rectangle it set.
    EXPECT_EQ(drawer.GetClipRect(), MRectT<int>(0, 0, 9, 9));
    EXPECT_EQ(drawer.GetMetrics(MStyleMetrics::DefGridLayoutSpace), 8);
    EXPECT_EQ(drawer.GetWidth(), 50);
    // An exact list, so it also proves absence: neither the metrics query nor GetWidth, which
    // answers 50 from the drawer's own size and not the target's 200, reaches the target.
    EXPECT_EQ(target.Calls, (std::vector<std::string>{"FillRectangle (100,20,109,29) #FF0000FF AlphaBlend",
                                                     "SetClipRect (100,20,109,29)", "GetClipRect"}))
        << "the style answers metrics itself; the target sees only the shifted drawing and clip";
}
