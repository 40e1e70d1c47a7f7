/*
 * Drives a content control inside a test window and checks how its content decides the minimal
 * size, when replacing it causes a repaint, and what ends up on the drawer. Repaint tests go
 * through the GUI: queued invalidations are delivered first, then pending windows are painted, and
 * the style's log shows who painted. Drawing tests skip the GUI and call the control directly with
 * a recording drawer.
 */
#include "mwindows/core/MControlContent.h"

#include "mwindows/styles/MWindows.h"

#include "../markup/MarkupTestSupport.h"
#include "../support/MTestGUI.h"
#include "../values/ValueTestSupport.h"
#include "ContentControlTestSupport.h"

#include <gtest/gtest.h>

//==============================================================================
// The content control: sizing from its content, replacing the content, backgrounds.
//==============================================================================

namespace
{
class MControlContentTest : public ::testing::Test
{
protected:
    MControlContentTest() : Window(Gui.MakeWindow("window", MVector2DT<int>(200, 100)))
    {
        Window.Style = &Style;
    }

    MControlContent& Make(const char* id, const MContent& content)
    {
        return *new MControlContent(Window, MStringT<60>(id, static_cast<int>(std::strlen(id))), content);
    }

    // The start values 7 and 9 match no measured size here, so an axis that keeps its start value
    // is one the control did not touch.
    static MVector2DT<int> MinimalClient(MControlContent& control, MVector2DT<int> start = MVector2DT<int>(7, 9))
    {
        control.GetMinimalClientAreaSize(start.X, start.Y);
        return start;
    }

    // The style outlives the GUI, whose windows ask it while they are destroyed.
    MFontTestStyle Style;
    // Declared before Window, which is bound to a window that this GUI makes.
    MTestGUI Gui;
    MControl& Window;
};

TEST_F(MControlContentTest, ContentGivesTheMinimalClientSize)
{
    MControlContent& control = Make("label", MContent("aa bbbb"));
    EXPECT_EQ(MinimalClient(control), MVector2DT<int>(70, 10));

    control.Flags.Plastic = true;
    // Plastic sizing may wrap at blanks, so the minimum is "bbbb", 4 * 10 = 40, instead of all 7
    // characters, 70.
    EXPECT_EQ(MinimalClient(control), MVector2DT<int>(40, 10)) << "a plastic control needs only its longest word";
    // The first argument names the axis whose extent is given, and the result is the extent needed
    // on the other one. At 40 pixels wide "aa" and "bbbb" need two lines of 10.
    EXPECT_EQ(control.GetPlasticClientSize(0, 40), 20) << "two lines in 40 pixels";
    EXPECT_EQ(control.GetPlasticClientSize(1, 10), 70) << "one line in 10 pixels";

    control.SizeFlags = MControlContent::SizeFromContentY;
    EXPECT_EQ(MinimalClient(control), MVector2DT<int>(7, 10));
    control.SizeFlags = 0;
    EXPECT_EQ(MinimalClient(control), MVector2DT<int>(7, 9)) << "without size flags the content sizes nothing";
}

TEST_F(MControlContentTest, SetContentRepaintsAndSetContentUnsafeDoesNot)
{
    MControlContent& control = Make("label", MContent("one"));
    control.Flags.AutoSize = false;
    control.Size = MVector2DT<int>(50, 20);
    Gui.Show(Window);
    // The first paint after showing has to be done before the log is cleared, or it would be taken
    // for a repaint caused by SetContentUnsafe.
    Gui.Windows.PerformQueuedInvalidations();
    Gui.System->PaintPending();

    Style.PaintLog.clear();
    control.SetContentUnsafe(MContent("two"));
    Gui.Windows.PerformQueuedInvalidations();
    Gui.System->PaintPending();
    EXPECT_TRUE(Style.PaintLog.empty());
    EXPECT_EQ(control.GetContent(nullptr, MVector2DT<int>(0, 0)).GetText().GetSTDString(), "two");

    control.SetContent(MContent("three"));
    Gui.Windows.PerformQueuedInvalidations();
    Gui.System->PaintPending();
    ASSERT_FALSE(Style.PaintLog.empty());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // entry begins with the control's ID.
    EXPECT_EQ(Style.PaintLog.back().rfind("label", 0), 0u) << Style.PaintLog.back();
}

TEST_F(MControlContentTest, PlainBackgroundFromTheShapeColour)
{
    MControlContent& control = Make("box", MContent("x"));
    control.Size = MVector2DT<int>(30, 10);
    control.ControlType = MControlType::Empty;
    MarkupTest::Style drawerStyle;
    MarkupTest::RecordingDrawer drawer(drawerStyle);

    // The result is true even though nothing is drawn, so it cannot be used to tell whether the
    // background was painted.
    EXPECT_TRUE(control.PaintBackground(drawer));
    EXPECT_EQ(drawer.Take(), "") << "an empty control without plain background paints nothing";

    control.Flags.PlainBackground = true;
    // The alpha passes through unchanged, 200 being C8. In the last case the fill fits a scaling
    // of the largest channel to 255: 0x40 becomes FF, and 0x20 becomes 32 * 255 / 64 = 127, or 7F.
    const struct
    {
        MColor Shape;
        const char* Fill;
    } cases[] = {{MColor(0, 0, 0, 200), "#FFFFFFC8"},
                 {MColor(0x80, 0x80, 0x80, 255), "#000000FF"},
                 {MColor(0x40, 0x20, 0x00, 255), "#FF7F00FF"}};
    for (const auto& c : cases)
    {
        drawerStyle.Shape = c.Shape;
        EXPECT_TRUE(control.PaintBackground(drawer));
        const std::string calls = drawer.Take();
        EXPECT_NE(calls.find("FillRectangle (0,0,29,9) " + std::string(c.Fill)), std::string::npos) << calls;
    }
}

TEST_F(MControlContentTest, PaintsTheContentIntoTheClientRectangle)
{
    MControlContent& control = Make("label", MContent("ab"));
    control.ClientRect = MRectT<int>(2, 3, 41, 16);
    control.ContentAlpha = 180;
    MarkupTest::Style drawerStyle;
    MarkupTest::RecordingDrawer drawer(drawerStyle);
    control.Paint(drawer);
    const auto texts = drawer.CallsOf("AlignedTextOutCore");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("(2,3,41,16) \"ab\""), std::string::npos) << texts[0];
    // The last two digits are the alpha: 180 is B4 in hexadecimal.
    EXPECT_NE(texts[0].find("FFFFFFB4"), std::string::npos) << "the content alpha scales the text: " << texts[0];
}

TEST_F(MControlContentTest, CenteredLabelMakesItsRecordPrivate)
{
    MContent shared("title");
    MControlContent& control = Make("label", shared);
    // The control and "shared" use one record up to this call. The change of alignment must go to
    // a private copy, so that other users of the content keep their 8.
    control.SetCenteredLabel();
    EXPECT_EQ(control.GetContentRef().Data().TextAlignment.GetBits(), 0x19);
    EXPECT_EQ(shared.Data().TextAlignment.GetBits(), 8);
    EXPECT_EQ(control.LayoutPlacement, MAlignment::CenterCenter);
    EXPECT_EQ(control.LayoutRatio.X, 100);
}

TEST_F(MControlContentTest, DefinitionReadsCommonAndContentAttributes)
{
    // Starts with an empty ID and text, so that the values checked below can come only from the
    // element.
    MControlContent& control = Make("", MContent(""));
    auto element = ValueTestSupport::ParseElement(R"(<static id="caption" text="Hello" font="bold" layoutratiox="0"/>)");
    control.LoadDefinition(*element);
    EXPECT_EQ(control.ID, "caption");
    EXPECT_EQ(control.LayoutRatio.X, 0);
    EXPECT_EQ(control.GetContentRef().GetText().GetSTDString(), "Hello");
    EXPECT_EQ(control.GetContentRef().Data().Font, MStdFont::Bold);
}
} // namespace
