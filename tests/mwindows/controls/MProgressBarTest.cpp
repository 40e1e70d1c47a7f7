/*
 * Drives a progress bar on a test clock and counts the event passes it requests, which stand for
 * its repaints. Storing a value and showing it are separate steps: a report is kept even when the
 * throttle, or a pass already running, stops it from being shown. The tests therefore check the
 * stored value and the pass count side by side. Further tests cover painting through a recording
 * drawer, the measured size, the help text and bars built from XML definitions.
 */
#include "mwindows/controls/MProgressBar.h"

#include "kernel/MStringAndHash.h"
#include "mwindows/core/MControlXmlLoader.h"

#include "../../common/MRecordingDrawer.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

namespace
{
class MProgressBarTest : public ::testing::Test
{
protected:
    // The bar is created on the fixture's window, and no test deletes it.
    MProgressBarTest() : Bar(*new MProgressBar(Fixture.Window, "Progress", 0, 100)) {}

    /** Past the throttle that starts at construction. */
    void SkipStartThrottle() { Fixture.Clock.Advance(100); }
    int Passes() const { return Fixture.Services.Passes.load(); }

    // Must stay declared before Bar, whose initializer already uses Fixture.Window.
    MControlFixture Fixture;
    MProgressBar& Bar;
};

TEST_F(MProgressBarTest, UnforcedUpdatesRepaintAtMostEveryHundredMilliseconds)
{
    // The clock has not moved since construction, so less than 100 ms have passed and the value is
    // stored without a pass.
    Bar.SetValue(10, 0);
    EXPECT_EQ(Passes(), 0) << "the throttle starts at construction";
    EXPECT_EQ(Bar.GetValue(), 10) << "the value is stored all the same";

    SkipStartThrottle();
    Bar.SetValue(20, 0);
    Fixture.Clock.Advance(50);
    Bar.SetValue(30, 0);
    EXPECT_EQ(Passes(), 1) << "two unforced updates 50 ms apart";
    EXPECT_EQ(Bar.GetValue(), 30);

    // Shown at 100 ms, held back at 150 ms, shown again at 200 ms. The suppressed update does not
    // restart the throttle, otherwise only 50 ms would have passed here.
    Fixture.Clock.Advance(50);
    Bar.SetValue(40, 0);
    EXPECT_EQ(Passes(), 2) << "100 ms after the last shown update";

    // Two forced updates 50 ms apart each add a pass, taking the count from 2 to 4.
    Bar.SetValue(50, 1);
    Fixture.Clock.Advance(50);
    Bar.SetValue(60, 1);
    EXPECT_EQ(Passes(), 4) << "forced updates always repaint";
}

TEST_F(MProgressBarTest, ClockGoingBackwardsAllowsAnUpdate)
{
    SkipStartThrottle();
    Bar.SetValue(10, 0);
    // The last pass was at 100 ms and the clock now reads -50, a distance of 150 ms, so the update
    // is shown. The next step back to -100 is only 50 ms away and is held back.
    Fixture.Clock.Advance(-150);
    Bar.SetValue(20, 0);
    EXPECT_EQ(Passes(), 2) << "the difference counts in either direction";
    Fixture.Clock.Advance(-50);
    Bar.SetValue(30, 0);
    EXPECT_EQ(Passes(), 2);
}

TEST_F(MProgressBarTest, TinyChangesCostNothing)
{
    SkipStartThrottle();
    // The change is dropped before it is stored, so the value stays exactly 0 instead of picking
    // up 1e-11.
    Bar.SetValue(1e-11, 1);
    EXPECT_EQ(Passes(), 0) << "below 1e-10 nothing happens, even forced";
    EXPECT_EQ(Bar.GetValue(), 0);
    EXPECT_EQ(Bar.Increase(0.0, 1), 0.0);
    EXPECT_EQ(Passes(), 0);
    EXPECT_EQ(Bar.Increase(2.5, 1), 2.5);
    EXPECT_EQ(Bar.GetValue(), 2.5);
    EXPECT_EQ(Passes(), 1);
}

TEST_F(MProgressBarTest, SetAllShowsARangeChangeAndRepaintsTwiceWhenForced)
{
    SkipStartThrottle();
    // The value goes from 0 to 50 and the maximum from 100 to 200, and each change forces its own
    // pass. In the next call the value stays 50, so one pass is added, and 50 of 400 is 12.5
    // percent.
    Bar.SetAll(0, 200, 50, 1);
    EXPECT_EQ(Passes(), 2) << "the value and then the range";
    Bar.SetAll(0, 400, 50, 1);
    EXPECT_EQ(Passes(), 3) << "the range alone";
    EXPECT_EQ(Bar.GetPercentage(), 13) << "12.5 rounds to nearest";
    EXPECT_DOUBLE_EQ(Bar.GetRatio(100), 0.25);
}

TEST_F(MProgressBarTest, ARangeChangeStoresBothEndsAndShowsUnforced)
{
    SkipStartThrottle();
    // Both ends differ from the initial 0 to 100, yet they are shown with a single pass.
    Bar.SetRange(10, 30);
    EXPECT_EQ(Bar.GetMinimum(), 10);
    EXPECT_EQ(Bar.GetMaximum(), 30) << "both ends, also when the first one changed";
    EXPECT_EQ(Passes(), 1);
    // Opens the throttle again, so the unchanged count below comes from the unchanged range and
    // not from the 100 ms limit.
    Fixture.Clock.Advance(100);
    Bar.SetRange(10, 30);
    EXPECT_EQ(Passes(), 1) << "an unchanged range shows nothing";
}

TEST_F(MProgressBarTest, ZeroRangeShowsOneHundredPercent)
{
    // Minimum equals maximum, so a ratio would divide by zero; the bar counts as complete instead.
    Bar.SetAll(5, 5, 5, 0);
    EXPECT_EQ(Bar.GetRatio(5), 1.0);
    EXPECT_EQ(Bar.GetPercentage(), 100);

    Fixture.Show();
    // With a metric of 0 the percentage text is transparent and no text call would be recorded.
    Fixture.Style.Metrics[MStyleMetrics::UnitAlphaProgressBar] = 255;
    MRecordingDrawer drawer;
    Bar.Paint(drawer);
    const std::vector<std::string> texts = drawer.CallsOf("AlignedTextOutCore");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"100%\" 25"), std::string::npos) << texts[0];
}

TEST_F(MProgressBarTest, PercentageTextTakesTheStylesProgressAlpha)
{
    Bar.SetAll(0, 200, 100, 0);
    Fixture.Show();
    MRecordingDrawer drawer;
    // The style colour is opaque, so the alpha in the recorded text colour comes from the metric:
    // 128 is hexadecimal 80, which gives #40404080.
    drawer.StyleColor = MColor(0x40, 0x40, 0x40, 255);
    Bar.Paint(drawer);
    EXPECT_TRUE(drawer.CallsOf("AlignedTextOutCore").empty()) << "a metric of 0 makes the text transparent";
    Fixture.Style.Metrics[MStyleMetrics::UnitAlphaProgressBar] = 128;
    drawer.Reset();
    Bar.Paint(drawer);
    ASSERT_EQ(drawer.CallsOf("AlignedTextOutCore").size(), 1u);
    EXPECT_NE(drawer.CallsOf("AlignedTextOutCore")[0].find("\"50%\""), std::string::npos);
    EXPECT_NE(drawer.CallsOf("AlignedTextOutCore")[0].find("#40404080"), std::string::npos)
        << drawer.CallsOf("AlignedTextOutCore")[0];
}

TEST_F(MProgressBarTest, AnUpdateStartedByItsOwnEventPassIsSkipped)
{
    SkipStartThrottle();
    int nested = 0;
    Fixture.Services.DuringPass = [&] {
        // Only the first pass sets a value. Without the counter the pass for 78 further down would
        // put 77 back.
        if (nested++ == 0)
            Bar.SetValue(77, 1);
    };
    Bar.SetValue(10, 1);
    EXPECT_EQ(Passes(), 1) << "no second pass inside the first";
    EXPECT_EQ(Bar.GetValue(), 77) << "the handler's value is kept";
    Bar.SetValue(78, 1);
    EXPECT_EQ(Passes(), 2) << "the busy flag was released";
}

TEST_F(MProgressBarTest, TheBusyFlagIsReleasedWhenThePassThrows)
{
    SkipStartThrottle();
    // The pass is counted before it throws, so the total is 2 after the second update. If the busy
    // flag survived the exception, that update would be skipped and the count would stay at 1.
    Fixture.Services.DuringPass = [] { throw std::runtime_error("pass"); };
    EXPECT_THROW(Bar.SetValue(10, 1), std::runtime_error);
    Fixture.Services.DuringPass = nullptr;
    Bar.SetValue(20, 1);
    EXPECT_EQ(Passes(), 2);
}

TEST_F(MProgressBarTest, SizeIsThatOfOneHundredPercent)
{
    int width = 0, height = 0;
    // The bar stands at 0 here, so the size comes from the widest text and not from the current
    // one.
    Bar.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, 40) << "four characters of 10 pixels";
    EXPECT_EQ(height, 10);
    EXPECT_EQ(Bar.LayoutRatio.Y, 0) << "the bar does not grow in height";
    EXPECT_FALSE(Bar.Flags.TabStop);
    EXPECT_EQ(Bar.ControlType, MControlType::ProgressBar);
}

TEST_F(MProgressBarTest, HelpNamesTheControl)
{
    MXmlItem help;
    Bar.GetHelpInfo(help);
    EXPECT_EQ(help.GetAttribute("controlname", MStringT<60>()).GetSTDString(), "Progress-bar");
    EXPECT_NE(help.GetAttribute("control", MStringT<60>()).GetSTDString().find("reaches 100%"), std::string::npos);
}

TEST(MProgressBarDefinitionTest, ElementRunsFromZeroToHundredUnlessTold)
{
    MControlFixture fixture;
    auto element = ValueTestSupport::ParseElement(
        "<window><progressbar id=\"a\"/><progressbar id=\"b\" min=\"10\" max=\"20\" value=\"15\"/></window>");
    fixture.Window.LoadDefinition(*element);
    ASSERT_EQ(fixture.Window.SubControls.Count, 2);
    // The cast checks that the element name produced a progress bar; the assertions stop the test
    // before a null pointer is used.
    auto* plain = dynamic_cast<MProgressBar*>(fixture.Window.SubControls[0]);
    auto* set = dynamic_cast<MProgressBar*>(fixture.Window.SubControls[1]);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(plain->GetMinimum(), 0);
    EXPECT_EQ(plain->GetMaximum(), 100);
    EXPECT_EQ(plain->GetValue(), 0);
    EXPECT_EQ(set->GetMinimum(), 10);
    EXPECT_EQ(set->GetMaximum(), 20);
    // 15 lies halfway between 10 and 20.
    EXPECT_EQ(set->GetPercentage(), 50);
    EXPECT_EQ(fixture.Services.Passes.load(), 0) << "definitions store without repainting";
}
} // namespace
