/*
 * Checks how the textured style loads, lays out, paints and operates captions. Early tests load
 * small XML descriptors and compare scaled numbers, or paint through a recording drawer and search
 * the text of its calls for rectangles and colours. Later ones use the built-in style package in a
 * scripted GUI: showing or initialising a control gives it a caption instance, kept under a tag,
 * whose caption panel holds the text placeholder `Dummy` and the buttons. Helpers read that
 * instance to find where to click and which controls are shown, so a control must be initialised
 * before they are used. Events are posted as text scripts, and the clicks they queue take effect
 * once the event processor has run.
 */
#include "mwindows/styles/MTexturedCaptionInstance.h"

#include "kernel/MException.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MDocumentation.h"

#include "../../common/MRecordingDrawer.h"
#include "../../common/MScratchFolder.h"
#include "../support/MTestGUI.h"
#include "StylePackageSupport.h"
#include "TexturedStyleSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

//==============================================================================
// Captions of the textured style: descriptor scaling, body and band painting, the caption text's
// state being restored whatever happens while it is drawn, and the caption buttons.
//==============================================================================

namespace
{
using CaptionDescriptor = MTexturedDescriptors::CaptionDescriptor;

// A packaged style with a single 8 x 8 solid image named "band", enough for tests that need a
// loaded style but no real artwork.
struct CaptionStyle : PackagedTexturedStyle
{
    CaptionStyle() : PackagedTexturedStyle({{"band", stylepackage::SolidTGA(8, 8, 90, 90, 90, 255), false}}) {}

    // The descriptor is returned by value, so each case starts from a new one. The resize factor,
    // however, stays set on the shared style until the next call replaces it.
    CaptionDescriptor LoadCaption(const std::string& xml, double factor, int oversampling = 1)
    {
        // Must be set before Load, which is given the style but no factor of its own.
        Style.ResizeFactor = factor;
        CaptionDescriptor descriptor;
        descriptor.Load(Element(xml), Style, oversampling);
        return descriptor;
    }
};

// Puts each call on its own line, which serves both as a readable failure message and as the text
// that Has searches.
std::string Joined(const std::vector<std::string>& calls)
{
    std::string text;
    for (const std::string& call : calls)
        text += call + "\n";
    return text;
}

// Matches the text anywhere in the recording. A bare rectangle therefore matches whichever call
// carries it, a clip as well as a drawing; include the call's name, as in "SetClipRect
// (0,0,99,11)", to tell them apart.
bool Has(const std::vector<std::string>& calls, const std::string& text)
{
    return Joined(calls).find(text) != std::string::npos;
}
} // namespace

// Loads one descriptor per row and compares the scaled numbers. The XML is appended to each
// expectation because the loop gives no other hint of which row failed.
TEST(MTexturedCaptionTest, CaptionHeightsAndBordersScaleWithTheResizeFactor)
{
    CaptionStyle loaded;
    struct Case
    {
        const char* Xml;
        double Factor;
        int Oversampling;
        // Expected pixels after scaling, in the order in which the rows list them. Rows are filled
        // by position, so a field added or moved here has to be added or moved in each row.
        int CaptionHeight, TopBorder, ImageHeight, ContentTop, ContentBottom, ContentLeft, ContentRight, TextOffset;
    };
    // In the third row oversampling 2 turns 20 into 10 and the right border 5 into 2, as integer
    // halves, while the text offset stays 5. In the fourth the left frame is 2 + 3 = 5, so a
    // border of 9 becomes 5 + 4 * 2 = 13; the right frame is 3 - 2 = 1, giving 1 + 8 * 2 = 17. In
    // the fifth the left border 4 lies within the frame of 5 and stays 4, and the right one stays
    // 9 because its resizing is switched off.
    const Case cases[] = {
        // Without a captionimageheight the band is the caption height.
        {"<c captionheight='20'/>", 1.5, 1, 30, 0, 30, 0, 0, 0, 0, 0},
        // The part of the caption below the band grows on its own.
        {"<c captionheight='24' captionimageheight='20'/>", 2.0, 1, 48, 0, 40, 0, 0, 0, 0, 0},
        // Oversampled bodies halve everything but the text offset.
        {"<c captionheight='20' topborder='4' captionimageheight='18' contenttopborder='6' contentbottomborder='2'"
         " contentleftborder='8' contentrightborder='5' captiontextoffset='5'/>",
         1.0, 2, 10, 2, 9, 3, 1, 4, 2, 5},
        // The frame of the band's shape keeps its size; what lies beyond it grows.
        {"<c captionheight='25' topborder='5' contenttopborder='6' contentbottomborder='3' contentleftborder='9'"
         " contentrightborder='9' resizetopborder='1' resizebottomborder='1' rectangleofsx='2' rectangleborderx='3'"
         " rectangleofsy='1' rectanglebordery='1' captiontextoffset='3'/>",
         2.0, 1, 41, 10, 41, 10, 6, 13, 17, 3},
        // Borders inside the frame, and those not asked to resize, stay as they are.
        {"<c captionheight='10' contenttopborder='6' contentleftborder='4' contentrightborder='9'"
         " resizerightborder='0' rectangleofsx='2' rectangleborderx='3'/>",
         2.0, 1, 14, 0, 14, 6, 0, 4, 9, 0},
    };
    for (const Case& c : cases)
    {
        const CaptionDescriptor d = loaded.LoadCaption(c.Xml, c.Factor, c.Oversampling);
        EXPECT_EQ(d.CaptionHeight, c.CaptionHeight) << c.Xml;
        EXPECT_EQ(d.TopBorder, c.TopBorder) << c.Xml;
        EXPECT_EQ(d.CaptionImageHeight, c.ImageHeight) << c.Xml;
        EXPECT_EQ(d.ContentTopBorder, c.ContentTop) << c.Xml;
        EXPECT_EQ(d.ContentBottomBorder, c.ContentBottom) << c.Xml;
        EXPECT_EQ(d.ContentLeftBorder, c.ContentLeft) << c.Xml;
        EXPECT_EQ(d.ContentRightBorder, c.ContentRight) << c.Xml;
        EXPECT_EQ(d.CaptionTextOffset, c.TextOffset) << c.Xml;
    }
    // An unknown font name must fall back to the normal font instead of failing the load. The
    // attributes left out of this element show the other defaults.
    const CaptionDescriptor defaults = loaded.LoadCaption("<c captionfont='NoSuchFont'/>", 1.0);
    EXPECT_EQ(defaults.CaptionTextColorBW, 1);
    EXPECT_EQ(defaults.CaptionFont, MStdFont::Normal);
    EXPECT_EQ(defaults.BackgroundUnderCaption, 0);
    EXPECT_EQ(defaults.PaintHighCaption, 1);
    EXPECT_EQ(defaults.CenterText, 1);
}

// Tells body and band apart by colour and rectangle: the body is 102030 and each band A0B0C0. The
// three caption sizes differ in one attribute each, so one painter covers a high band, a plain
// band and a band with the body below it.
TEST(MTexturedCaptionTest, BodyAndBandArePaintedByTheCaptionsLayout)
{
    CaptionStyle loaded;
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    MControl control(window, "c");
    control.Size = MVector2DT<int>(100, 60);
    MTexturedDescriptors::ControlWithCaptionPainter painter;
    painter.Load(loaded.Element("<panel><image color='102030' gradient='0'/>"
                                "<smallcaption color='A0B0C0' gradient='0' captionheight='12'/>"
                                "<normalcaption color='A0B0C0' gradient='0' captionheight='12' painthighcaption='0'/>"
                                "<largecaption color='A0B0C0' gradient='0' captionheight='12' backgroundundercaption='1'/></panel>"),
                 loaded.Style);
    // Rectangles include their right and bottom edges, so a control of 100 x 60 is (0,0,99,59) and
    // a band 12 rows high ends at row 11.
    const MRectT<int> rect(0, 0, 99, 59);
    // Paints the control with the given caption type through a new drawer and returns what was
    // recorded. The control itself is shared, so a state such as Collapsed carries over from one
    // call to the next.
    const auto paint = [&](MCaptionType::Enum type) {
        control.CaptionType = type;
        MRecordingDrawer drawer;
        drawer.RecordQueries = false;
        drawer.SetClipRect(MRectT<int>(0, 0, 199, 99));
        // Drops what the set-up recorded, so that the initial clip rectangle cannot satisfy a
        // search meant for the painter's own calls.
        drawer.Calls.clear();
        painter.Paint(control, drawer, loaded.Style, rect, MControlState::Set(MControlState::StateEnabled));
        return drawer.Calls;
    };

    const std::vector<std::string> none = paint(MCaptionType::None);
    EXPECT_TRUE(Has(none, "(0,0,99,59)")) << Joined(none);
    // The band's colour is searched for instead of its rectangle, because no band of any size may
    // be drawn.
    EXPECT_FALSE(Has(none, "A0B0C0")) << "no caption, no band\n" << Joined(none);

    // The body under the whole control, the band clipped to its 12 rows; a high band is drawn 257 rows tall.
    const std::vector<std::string> small = paint(MCaptionType::Small);
    // The band's drawing is taller than the band: rows 0 to 256 are painted, and the clip cuts
    // them to rows 0 to 11.
    EXPECT_TRUE(Has(small, "SetClipRect (0,0,99,11)")) << Joined(small);
    EXPECT_TRUE(Has(small, "(0,0,99,256)")) << Joined(small);
    const std::vector<std::string> normal = paint(MCaptionType::Normal);
    EXPECT_TRUE(Has(normal, "(0,0,99,11)")) << Joined(normal);
    // With painthighcaption='0' the band is drawn at its real height, so the tall rectangle must
    // be absent.
    EXPECT_FALSE(Has(normal, "(0,0,99,256)")) << Joined(normal);

    // Background under the caption: the band, then the body below it; collapsed, the band alone.
    const std::vector<std::string> large = paint(MCaptionType::Large);
    // The body starts at row 12, directly under the band's last row 11, and runs to the control's
    // bottom row 59.
    EXPECT_TRUE(Has(large, "(0,12,99,59)")) << Joined(large);
    // Stays set for the last painting, where the body rectangle must disappear although the
    // control's rectangle passed to the painter is unchanged.
    control.Collapsed.Set(true);
    const std::vector<std::string> collapsed = paint(MCaptionType::Large);
    EXPECT_FALSE(Has(collapsed, "(0,12,99,59)")) << Joined(collapsed);
    EXPECT_TRUE(Has(collapsed, "(0,0,99,11)")) << Joined(collapsed);
}

namespace
{
/** A drawer whose text output fails, as a drawer that cannot render a glyph does. */
class FailingTextDrawer : public MRecordingDrawer
{
public:
    // Throws before anything is recorded, which interrupts caption painting at the moment when the
    // caption's font and capitals are in force.
    void AlignedTextOutCore(MFont&, MRectT<int>, const MStringT<60>&, MSet<char>, MColor, MColorOp::Enum) override
    {
        throw MException("", "No glyphs.", 0);
    }
};
} // namespace

// Painting a caption temporarily gives the control the caption's font and capitals. This checks
// that both are put back when the text output throws half-way.
TEST(MTexturedCaptionTest, AFailedCaptionTextLeavesTheControlsFontAndUpperCaseAsTheyWere)
{
    CaptionStyle loaded;
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    MControl control(window, "c");
    control.ControlType = MControlType::Panel;
    control.CaptionType = MCaptionType::Small;
    control.Size = MVector2DT<int>(100, 60);
    // The control's font and capitals are chosen to differ from the caption's, which are large and
    // upper case. With equal values a missing restore would go unnoticed.
    control.Font = MStdFont::Small;
    control.Flags.UpperCase = false;
    control.Flags.UpperCaseCaption = true;
    // The painter is a reference into the style's own table, so loading it replaces what the style
    // uses for panels. This is done before InitControl, which builds the caption instance.
    MTexturedDescriptors::ControlWithCaptionPainter& painter = loaded.Style.CaptionPainters[MTexturedStyle::CaptionPanel];
    painter.Load(loaded.Element("<panel><image color='102030' gradient='0'/><smallcaption color='A0B0C0' gradient='0' captionheight='12'"
                                " captionfont='large'/></panel>"),
                 loaded.Style);
    loaded.Style.InitControl(control);
    auto* instance = dynamic_cast<MTexturedStyle::ControlCaptionInstance*>(
        control.Tags.GetObject(MTexturedStyle::CaptionInstanceTag));
    ASSERT_NE(instance, nullptr);
    // The control is never shown or laid out here, so the placeholder gets its size by hand to
    // have a rectangle for the text.
    instance->CaptionPanel->Dummy->Size = MVector2DT<int>(80, 12);

    FailingTextDrawer drawer;
    drawer.RecordQueries = false;
    drawer.SetClipRect(MRectT<int>(0, 0, 199, 99));
    // The exception has to be handled inside this call. If it escaped, the test would fail here
    // and the two checks below would not run.
    loaded.Style.PaintCaptionContent(control, drawer);
    EXPECT_EQ(control.Font, MStdFont::Small);
    EXPECT_FALSE(control.Flags.UpperCase);
    // Undoes InitControl while both the control and the style still exist.
    loaded.Style.DestroyControl(control);
}

namespace
{
class MTexturedCaptionTextTest : public stylepackage::FontFixture
{
};

/** The rectangle and colour of the recorded caption text ("" when none was drawn). */
std::string TextCall(const std::vector<std::string>& calls)
{
    // A result of 0 from rfind with start position 0 means that the call begins with the name. The
    // first such call is returned whole, with its rectangle and colour still inside.
    for (const std::string& call : calls)
        if (call.rfind("AlignedTextOutCore", 0) == 0)
            return call;
    return std::string();
}

// Writes a rectangle in the form the recording drawer uses, so the result can be searched for in
// its calls. Right and bottom are the last column and row inside.
std::string RectText(int left, int top, int right, int bottom)
{
    return "(" + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
           std::to_string(bottom) + ")";
}
} // namespace

// Paints the same caption twice, centred and then left aligned, by changing the style's own
// descriptor between the two. The expected rectangles are worked out from the placeholder's
// position and the measured text width.
TEST_F(MTexturedCaptionTextTest, ShortCaptionTextsAreCentredUnlessTheCaptionSaysOtherwise)
{
    MTestGUI gui;
    TexturedTestStyle style;
    stylepackage::InitializeBuiltIn(style, gui.Module, "1");
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 100));
    MControl control(window, "c");
    control.ControlType = MControlType::Panel;
    control.Size = MVector2DT<int>(200, 60);
    control.SetCaption(MStringT<60>("Ab"), MCaptionType::Small);
    // Points to the descriptor the style itself uses, so changes made through it affect the next
    // painting without another InitControl.
    CaptionDescriptor* descriptor = style.GetCaptionDescriptor(MControlType::Panel, MCaptionType::Small);
    ASSERT_NE(descriptor, nullptr);
    descriptor->CaptionTextColorBW = 1;
    descriptor->CaptionTextOffset = 2;
    style.InitControl(control);
    auto* instance = dynamic_cast<MTexturedStyle::ControlCaptionInstance*>(
        control.Tags.GetObject(MTexturedStyle::CaptionInstanceTag));
    ASSERT_NE(instance, nullptr);
    MControl& panel = *instance->CaptionPanel;
    MControl& dummy = *instance->CaptionPanel->Dummy;
    // Fixed numbers replace whatever InitControl left, so the expected rectangle does not depend
    // on a layout.
    dummy.Position = MVector2DT<int>(3, 1);
    dummy.Size = MVector2DT<int>(120, 14);
    // The placeholder's position is relative to the caption panel, so the panel's own position is
    // added. The extra 2 is the caption text offset set above, which moves the text down.
    const int left = panel.Position.X + 3, top = panel.Position.Y + 1 + 2;

    const MControlState::Set state = control.GetControlState();
    // Measured in the caption's font, not the control's, since that is the font in which the text
    // is drawn.
    const int width = style.GetFont(descriptor->CaptionFont, nullptr, state)->GetTextWidth(MStringT<60>("Ab"));
    ASSERT_GT(width, 0);
    // A text as wide as the placeholder would leave no room to centre, and both paintings would
    // give the same rectangle.
    ASSERT_LT(width, 120);
    const auto paint = [&] {
        MRecordingDrawer drawer;
        drawer.RecordQueries = false;
        drawer.SetClipRect(MRectT<int>(0, 0, 299, 99));
        style.PaintCaptionContent(control, drawer);
        return TextCall(drawer.Calls);
    };

    descriptor->CenterText = 1;
    // With a text 20 wide, half is 50 and the text spans left + 50 to left + 69, exactly 20
    // columns. An odd remainder leaves one column over: a width of 21 gives 49 and a span of 22
    // columns.
    const int half = (120 - width) / 2;
    const std::string centred = paint();
    EXPECT_NE(centred.find(RectText(left + half, top, left + 119 - half, top + 13)), std::string::npos) << centred;
    const std::string colour = style.IsInverted(panel, state) ? "#000000FF" : "#FFFFFFFF";
    EXPECT_NE(centred.find(colour), std::string::npos) << "white, or black on an inverted caption: " << centred;

    descriptor->CenterText = 0;
    const std::string leftAligned = paint();
    // Left aligned text is given the placeholder's full width of 120 columns, not just the width
    // of the text.
    EXPECT_NE(leftAligned.find(RectText(left, top, left + 119, top + 13)), std::string::npos) << leftAligned;
    style.DestroyControl(control);
}

namespace
{
/** A window point inside the caption band of a control (in its caption panel, past its left border). */
std::string CaptionPoint(MControl& control)
{
    auto* instance = dynamic_cast<MTexturedStyle::ControlCaptionInstance*>(
        control.Tags.GetObject(MTexturedStyle::CaptionInstanceTag));
    // Without an initialised caption the point is "0 0", so the script still parses and the test
    // fails at its expectations instead of on a null pointer.
    if (instance == nullptr || instance->CaptionPanel == nullptr)
        return "0 0";
    const MControl& panel = *instance->CaptionPanel;
    // Window coordinates, since that is what the scripts use. Half the panel's height keeps the
    // point inside the band whatever its height is.
    const MVector2DT<int> point = panel.WindowPosition + MVector2DT<int>(4, panel.Size.Y / 2);
    return std::to_string(point.X) + " " + std::to_string(point.Y);
}

/** A GUI painted by the built-in package's textured style. */
struct TexturedGUI
{
    // The style is loaded before it becomes the current one, so windows made afterwards find it
    // ready.
    TexturedGUI()
    {
        stylepackage::InitializeBuiltIn(Style, Gui.Module, "1");
        Gui.Module.CurrentStyle = &Style;
    }
    // Deletes the windows while the style and the GUI both still exist. Members are destroyed
    // after this body has run, with the style first, so windows left over would outlive the style
    // that built their captions.
    ~TexturedGUI()
    {
        // Relies on a window leaving the list when it is deleted, which is what lowers the count
        // and ends the loop.
        while (Gui.Windows.Windows.Count > 0)
            delete Gui.Windows.Windows[Gui.Windows.Windows.Count - 1];
    }

    /** Delivers the script's events, then runs the clicks they queued. */
    void Run(MControl& window, const std::string& script)
    {
        Gui.System->PostScript(window, script);
        Gui.System->RunQueue();
        // RunQueue on its own leaves the clicks waiting in the global event processor. Without
        // this step the expectations after Run would see the state from before the click.
        MEventProcessor::Global.ExecuteEvents();
    }

    // Declared before the style, whose set-up in the constructor needs this GUI's module; the
    // style is therefore destroyed first.
    MTestGUI Gui;
    TexturedTestStyle Style;
};
} // namespace

// Sends a single click first to show that it leaves the panel open, then two double clicks that
// collapse it and open it again.
TEST_F(MTexturedCaptionTextTest, ADoubleClickOnTheCaptionCollapsesACollapsablePanelAndExpandsItAgain)
{
    TexturedGUI gui;
    MControl& window = gui.Gui.MakeWindow("w", MVector2DT<int>(300, 200));
    MControl& panel = MTestGUI::Place(window, "p", {10, 10, 209, 119});
    panel.ControlType = MControlType::Panel;
    panel.Flags.Collapsable = true;
    panel.SetCaption(MStringT<60>("Settings"), MCaptionType::Normal);
    MTestGUI::Show(window);
    // Taken after Show, because the caption panel and its position are needed. The same point
    // serves once the panel is collapsed, as its caption stays where it was.
    const std::string at = CaptionPoint(panel);
    gui.Run(window, "press " + at + "\nrelease " + at);
    EXPECT_FALSE(panel.Collapsed.Get()) << "a single click changes nothing";
    gui.Run(window, "double " + at + "\nrelease " + at);
    EXPECT_TRUE(panel.Collapsed.Get());
    gui.Run(window, "double " + at + "\nrelease " + at);
    EXPECT_FALSE(panel.Collapsed.Get());
}

// A double click has two outcomes: maximizing and restoring, or shrinking to the minimal size.
// Shrinking is expected with Command held and also when the window has no maximize button.
TEST_F(MTexturedCaptionTextTest, ADoubleClickOnAWindowsCaptionMaximizesAndRestoresItOrWithCommandShrinksIt)
{
    TexturedGUI gui;
    MControl& window = gui.Gui.MakeWindow("w", MVector2DT<int>(300, 200), true);
    window.CaptionType = MCaptionType::Normal;
    window.MinimalClientSize = MVector2DT<int>(200, 100);
    // Resizability is fixed by hand in both directions, since a window that cannot be resized is
    // shown without a maximize button.
    window.WindowFlags.AutoDetectResizability = false;
    window.WindowFlags.ResizableX = true;
    window.WindowFlags.ResizableY = true;
    MTestGUI::Show(window);
    const MVector2DT<int> minimal = window.MinimalSize;
    ASSERT_GE(minimal.X, 200);
    const std::string at = CaptionPoint(window);
    // Makes the window 80 x 60 larger than its minimum, so that shrinking has a visible effect.
    // The ASSERT leaves just this lambda; the test goes on after a failure.
    const auto enlarge = [&] {
        window.SetSize(minimal + MVector2DT<int>(80, 60));
        ASSERT_EQ(window.Size, minimal + MVector2DT<int>(80, 60));
    };

    gui.Run(window, "double " + at + "\nrelease " + at);
    EXPECT_TRUE(window.IsMaximized());
    gui.Run(window, "double " + at + "\nrelease " + at);
    EXPECT_FALSE(window.IsMaximized());

    enlarge();
    // Modifier keys are a state of the test system, not part of the script. They stay held for
    // later scripts until Buttons is changed again.
    gui.Gui.System->Buttons = MSystemEventFlags::Command;
    gui.Run(window, "double " + at + "\nrelease " + at);
    EXPECT_FALSE(window.IsMaximized()) << "with Command held the window is not maximized";
    EXPECT_EQ(window.Size, minimal) << "but shrunk to its minimal size";

    // Without the maximize button a double click shrinks the window as well.
    gui.Gui.System->Buttons = 0;
    // The cast is needed because the bit operators promote the eight-bit flags to int.
    window.CaptionButtons = static_cast<std::uint8_t>(window.CaptionButtons & ~MCaptionButtonBits::Maximize);
    enlarge();
    gui.Run(window, "double " + at + "\nrelease " + at);
    EXPECT_FALSE(window.IsMaximized());
    EXPECT_EQ(window.Size, minimal);
}

// Right clicks on the caption act as hidden commands chosen by the modifier keys. The test
// services log each call, so one comparison at the end covers which ones ran and in what order.
TEST_F(MTexturedCaptionTextTest, ARightClickOnTheCaptionTextWithCommandAndShiftRecordsTheWindow)
{
    TexturedGUI gui;
    MControl& window = gui.Gui.MakeWindow("w", MVector2DT<int>(300, 200));
    MControl& panel = MTestGUI::Place(window, "p", {10, 10, 209, 119});
    panel.ControlType = MControlType::Panel;
    panel.SetCaption(MStringT<60>("Settings"), MCaptionType::Normal);
    MTestGUI::Show(window);
    const std::string at = CaptionPoint(panel);
    const std::string click = "press " + at + " right\nrelease " + at + " right";

    gui.Run(window, click);
    EXPECT_TRUE(gui.Gui.Services.Calls.empty()) << "a plain right click does nothing";
    gui.Gui.System->Buttons = MSystemEventFlags::Command | MSystemEventFlags::Shift;
    gui.Run(window, click);
    // Adds Option to the Command and Shift already held, which selects the control structure
    // instead of the screenshot.
    gui.Gui.System->Buttons |= MSystemEventFlags::Option;
    gui.Run(window, click);
    EXPECT_EQ(gui.Gui.Services.Calls, (std::vector<std::string>{"GenerateScreenshot p", "GenerateControlStructure p"}));
}

// With the tab stop of the window and the panel switched off, "a" and "b" are the two controls Tab
// may reach. Anything else in the result means that a part of a caption took the focus.
TEST_F(MTexturedCaptionTextTest, TabAfterAClickIntoACaptionedWindowWalksItsControlsOnly)
{
    // The caption panel and its placeholder are panels: the focus never rests on them.
    TexturedGUI gui;
    MControl& window = gui.Gui.MakeWindow("w", MVector2DT<int>(300, 200));
    window.Flags.TabStop = false;
    window.SetCaption(MStringT<60>("Installer"), MCaptionType::Normal);
    MControl& panel = MTestGUI::Place(window, "p", {10, 40, 209, 159});
    panel.ControlType = MControlType::Panel;
    panel.Flags.TabStop = false;
    panel.SetCaption(MStringT<60>("Settings"), MCaptionType::Normal);
    MTestGUI::Place(panel, "a", {10, 40, 59, 59});
    MTestGUI::Place(window, "b", {220, 40, 279, 59});
    MTestGUI::Show(window);
    // Any later initialisation (a resize, a change of style) puts the caption panels into the
    // window's Tab order too.
    window.Initialize();

    // The point lies below "b" and to the right of the panel, so the click lands on the window
    // itself and not on a control that could take the focus.
    gui.Run(window, "press 250 180\nrelease 250 180");
    std::vector<std::string> focused;
    // Four presses go round the two controls twice, which also covers the step from the last one
    // back to the first.
    for (int i = 0; i < 4; ++i)
    {
        gui.Run(window, "key 9");
        focused.push_back(window.FocusedControl != nullptr ? window.FocusedControl->ID.GetSTDString() : "none");
    }
    EXPECT_EQ(focused, (std::vector<std::string>{"b", "a", "b", "a"}));
}

// Uses a window 120 wide with a much longer title, then compares what the placeholder asks for
// with what it gets. The minimal size may exceed the band, the actual size may not.
TEST_F(MTexturedCaptionTextTest, ACaptionTextWiderThanItsWindowKeepsTheWidthTheCaptionBandGivesIt)
{
    // The placeholder asks for the whole text's width but must not take it: the band's layout,
    // which is narrower, would give the old width back and lay the band out again, without end.
    TexturedGUI gui;
    MControl& window = gui.Gui.MakeWindow("w", MVector2DT<int>(120, 80));
    window.SetCaption(MStringT<60>("Plugins for offline installation of every product"), MCaptionType::Normal);
    MTestGUI::Show(window);
    window.Initialize();

    auto* instance = dynamic_cast<MTexturedStyle::ControlCaptionInstance*>(
        window.Tags.GetObject(MTexturedStyle::CaptionInstanceTag));
    ASSERT_NE(instance, nullptr);
    const MControl& panel = *instance->CaptionPanel;
    const MControl& dummy = *instance->CaptionPanel->Dummy;
    EXPECT_GT(dummy.MinimalSize.X, panel.Size.X) << "the text is wider than the band";
    EXPECT_LE(dummy.Position.X + dummy.Size.X, panel.Size.X);
}

// The lookup returns what the button has recorded: null before a control is assigned and that same
// control afterwards. No caption has to be built for this.
TEST(MTexturedCaptionTest, TheButtonControlOfACaptionButtonIsTheOneTheButtonRecords)
{
    CaptionStyle loaded;
    MControl owner;
    MCaptionButton button(MStringT<60>("Pin"), false, MTypeStorage<char, char>(0));
    EXPECT_EQ(loaded.Style.GetCaptionButtonControl(owner, button), nullptr) << "none made yet";
    MControl made;
    button.ButtonControl = &made;
    EXPECT_EQ(loaded.Style.GetCaptionButtonControl(owner, button), &made);
}

//==============================================================================
// Caption buttons

namespace
{
using CaptionInstance = MTexturedStyle::ControlCaptionInstance;

// Throws instead of asserting, because the ASSERT macros can be used only in functions that return
// void. The exception still fails the calling test.
CaptionInstance& InstanceOf(MControl& control)
{
    auto* instance = dynamic_cast<CaptionInstance*>(control.Tags.GetObject(MTexturedStyle::CaptionInstanceTag));
    if (instance == nullptr || instance->CaptionPanel == nullptr)
        throw std::runtime_error("no caption instance");
    return *instance;
}

/** The caption row as shown, left to right: visible controls by ID, a gap as "gap WxH". */
std::string CaptionRow(MControl& control)
{
    std::vector<MControl*> shown;
    for (MControl* child : InstanceOf(control).CaptionPanel->SubControls)
        if (child->Flags.Visible)
            shown.push_back(child);
    // The order of the children need not be the order on screen, so they are sorted by position. A
    // stable sort keeps children at the same X in their list order, which makes the result
    // repeatable.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const MControl* a, const MControl* b) { return a->Position.X < b->Position.X; });
    std::string row;
    for (const MControl* child : shown)
    {
        if (!row.empty())
            row += " ";
        // Gaps are recognised by their empty ID. A real button without an ID would be listed as a
        // gap too.
        row += child->ID.IsEmpty() ? "gap " + std::to_string(child->Size.X) + "x" + std::to_string(child->Size.Y)
                                   : child->ID.GetSTDString();
    }
    return row;
}

// Creates an icon button and hands it to the control, which owns it from then on. The returned
// pointer is for further set-up and stays valid as long as the control keeps the button.
MCaptionButton* AddButton(MControl& control, const char* id, std::int8_t order, std::uint16_t setFlags = 0)
{
    auto* button = new MCaptionButton(id, MContent(MStdIcon::Help), false, MTypeStorage<char, char>());
    button->Order = order;
    // Flags are added to the button's defaults; a default flag has to be cleared by the caller
    // afterwards.
    button->ButtonFlags |= setFlags;
    control.AddUserCaptionButton(button);
    return button;
}

/** A window point in the middle of a control. */
std::string Middle(const MControl& control)
{
    // For a control of 16 x 14 at (100,5) this gives "108 12". Hidden controls have a position as
    // well, so the caller must pick one that is shown.
    const MVector2DT<int> point = control.WindowPosition + MVector2DT<int>(control.Size.X / 2, control.Size.Y / 2);
    return std::to_string(point.X) + " " + std::to_string(point.Y);
}

/** A resizable top-level window with a normal caption and every standard caption button. */
MControl& CaptionedWindow(TexturedGUI& gui)
{
    MControl& window = gui.Gui.MakeWindow("w", MVector2DT<int>(400, 200), true);
    window.CaptionType = MCaptionType::Normal;
    window.WindowFlags.AutoDetectResizability = false;
    window.WindowFlags.ResizableX = true;
    window.WindowFlags.ResizableY = true;
    return window;
}

/** A collapsable panel "p" with help and a normal caption in the window. */
MControl& SettingsPanel(MControl& window)
{
    // Placed below the window's own caption, so that clicks on one caption cannot hit the other.
    MControl& panel = MTestGUI::Place(window, "p", {10, 40, 209, 149});
    panel.ControlType = MControlType::Panel;
    panel.Flags.Collapsable = true;
    panel.SetHelpMessage("A group of settings.");
    panel.SetCaption(MStringT<60>("Settings"), MCaptionType::Normal);
    return panel;
}
} // namespace

// The buttons are added out of order on purpose. Orders -100, 0, 0 and 10 give Presets, PinA, PinB
// and Late, and the standard buttons follow whatever the orders are.
TEST_F(MTexturedCaptionTextTest, TheCaptionRowShowsTheOwnButtonsByOrderThenTheStandardOnes)
{
    TexturedGUI gui;
    MControl& window = CaptionedWindow(gui);
    window.SetHelpMessage("How the window works.");
    // Equal orders keep the order in which the buttons were added.
    AddButton(window, "Late", 10);
    AddButton(window, "PinA", 0, MCaptionButtonFlags::Separator);
    AddButton(window, "Presets", -100, MCaptionButtonFlags::Separator);
    AddButton(window, "PinB", 0, MCaptionButtonFlags::Separator);
    MTestGUI::Show(window);
    const std::string row = CaptionRow(window);
    // No gap before the first button shown, even when it asks for one.
    EXPECT_EQ(row, "Dummy Presets gap 8x1 PinA gap 8x1 PinB Late Help Minimize Maximize Close");
    // Four own and four standard buttons; the placeholder and the two gaps are not counted.
    EXPECT_EQ(InstanceOf(window).ShownButtonCount, 8);

    const CaptionInstance& instance = InstanceOf(window);
    ASSERT_NE(instance.CloseButton, nullptr);
    EXPECT_EQ(instance.CollapseButton, nullptr) << "not collapsable: never made";
    EXPECT_EQ(instance.CloseButton->ControlType, MControlType::CaptionButton);
    EXPECT_FALSE(instance.CloseButton->Flags.TabStop);
    EXPECT_FALSE(instance.CloseButton->Flags.ShowSubControlHelp);
    // The caption text's place takes the room the buttons leave; the close button ends at the panel's right.
    const CaptionInstance::MCaptionPanel& panel = *instance.CaptionPanel;
    // The right margin equals the left one: the placeholder starts as far from the panel's left
    // edge as the close button ends from its right.
    EXPECT_EQ(instance.CloseButton->Position.X + instance.CloseButton->Size.X, panel.Size.X - panel.Dummy->Position.X);
    EXPECT_GT(panel.Dummy->Size.X, 100);
}

// Checks the row once as first shown and again after flags were changed and the window
// initialised. The second half shows that a button taken away is hidden and kept, not deleted.
TEST_F(MTexturedCaptionTextTest, StandardButtonsFollowTheCaptionFlagsAndTheKindOfControl)
{
    TexturedGUI gui;
    MControl& window = CaptionedWindow(gui);
    MControl& panel = SettingsPanel(window);
    MTestGUI::Show(window);
    // The window has no help message of its own. Its help button is expected here because the
    // panel inside it has one.
    EXPECT_EQ(CaptionRow(window), "Dummy Help Minimize Maximize Close");
    // Inside a window only help and collapse make sense.
    EXPECT_EQ(CaptionRow(panel), "Dummy Help Collapse");

    // Being resizable in one direction is not enough for the maximize button, so it goes away
    // although its caption flag is still set.
    window.WindowFlags.ResizableY = false;
    window.CaptionButtons =
        static_cast<std::uint8_t>(window.CaptionButtons & ~(MCaptionButtonBits::Close | MCaptionButtonBits::Help));
    // A panel that uses its parent's help has none of its own to show, and loses its help button.
    panel.Flags.UseParentHelp = true;
    // Changed flags do not alter the row by themselves; the caption is put together again when the
    // window initialises.
    window.Initialize();
    EXPECT_EQ(CaptionRow(window), "Dummy Minimize");
    EXPECT_EQ(CaptionRow(panel), "Dummy Collapse");

    // Buttons made once are reused: hidden ones stay in the panel, outside the layout.
    const CaptionInstance& instance = InstanceOf(window);
    // Counted while the close button is hidden. The same count after it returns proves that no
    // second control was made for it.
    const int children = instance.CaptionPanel->SubControls.Count;
    MControl* close = instance.CloseButton;
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->Flags.Visible);
    EXPECT_EQ(close->OwnerLayout, nullptr);
    window.CaptionButtons = static_cast<std::uint8_t>(window.CaptionButtons | MCaptionButtonBits::Close);
    window.Initialize();
    EXPECT_EQ(CaptionRow(window), "Dummy Minimize Close");
    EXPECT_EQ(instance.CloseButton, close);
    EXPECT_EQ(instance.CaptionPanel->SubControls.Count, children);
}

// Follows three buttons from their flags to the controls made for them. "Pin" overrides the
// defaults, "Follows" keeps the enable rule and "Passive" ignores the mouse; afterwards events and
// clicks are traced back from the controls to the buttons.
TEST_F(MTexturedCaptionTextTest, CaptionButtonControlsTakeTheButtonsLookStateAndClicks)
{
    TexturedGUI gui;
    MControl& window = CaptionedWindow(gui);
    window.WindowFlags.EnabledSubControls = false;
    char pinned = 1;
    // Bound to the local variable instead of holding a value, so the switch state is read from and
    // written to `pinned` itself.
    auto* pin = new MCaptionButton("Pin", MContent(MStdIcon::Help), true, MTypeStorage<char, char>::Bind(pinned));
    pin->HelpText = "Keeps the window in front.";
    pin->ButtonFlags |= MCaptionButtonFlags::FullOpacity | MCaptionButtonFlags::UpperCase;
    // Without this flag the button stays enabled although the window's sub controls are disabled.
    // The cast undoes the promotion to int caused by the complement.
    pin->ButtonFlags &= static_cast<std::uint16_t>(~MCaptionButtonFlags::FollowOwnerEnable);
    window.AddUserCaptionButton(pin);
    MCaptionButton* follows =
        AddButton(window, "Follows", 1, MCaptionButtonFlags::NoBackground | MCaptionButtonFlags::Adaptive);
    follows->AdaptiveContent = MContent("Follows the window");
    follows->ButtonFlags &= static_cast<std::uint16_t>(~MCaptionButtonFlags::DetectMinimalSize);
    MCaptionButton* passive = AddButton(window, "Passive", 2, MCaptionButtonFlags::MouseTransparent);
    MTestGUI::Show(window);

    auto* pinControl = dynamic_cast<MButton*>(gui.Style.GetCaptionButtonControl(window, *pin));
    ASSERT_NE(pinControl, nullptr);
    // The link goes both ways: the button records its control, and the control carries a tag that
    // points back to the button.
    EXPECT_EQ(pinControl->Tags.GetPointer(MCaptionButton::CaptionButtonTag), pin);
    EXPECT_EQ(pinControl->ControlType, MControlType::CaptionButton);
    EXPECT_EQ(pinControl->ContentAlpha, 255);
    EXPECT_TRUE(pinControl->Flags.UpperCase);
    EXPECT_EQ(pinControl->HelpText.GetSTDString(), "Keeps the window in front.");
    EXPECT_TRUE(pinControl->IsSwitched()) << "the switch state is the application's variable";
    // Changed behind the control's back. The next check passes only if the control reads the
    // variable each time instead of keeping a copy.
    pinned = 0;
    EXPECT_FALSE(pinControl->IsSwitched());
    EXPECT_TRUE(pinControl->Flags.Enabled) << "does not follow the window's EnabledSubControls";

    MControl* followsControl = follows->ButtonControl;
    ASSERT_NE(followsControl, nullptr);
    EXPECT_EQ(followsControl->ControlType, MControlType::NoBackground);
    // The usual opacity of a caption button is 180; "Pin" has 255 because it asks for full
    // opacity.
    EXPECT_EQ(static_cast<MButton*>(followsControl)->ContentAlpha, 180);
    EXPECT_FALSE(followsControl->Flags.Enabled) << "follows the window's EnabledSubControls";
    EXPECT_EQ(static_cast<MButton*>(followsControl)->AdaptiveContent.GetText().GetSTDString(), "Follows the window");
    EXPECT_NE(static_cast<MButton*>(followsControl)->ButtonFlags & MButton::AdaptiveContentEnabled, 0);
    EXPECT_FALSE(followsControl->Flags.AutoDetectMinimalWidth);
    EXPECT_TRUE(pinControl->Flags.AutoDetectMinimalWidth);
    EXPECT_TRUE(passive->ButtonControl->Flags.MouseTransparent);
    EXPECT_FALSE(followsControl->Flags.MouseTransparent);

    // The button control's system events reach the caption button, once however often the caption is rebuilt.
    struct EventCounter : MEventTarget
    {
        int Count = 0;
        void OnEvent(MOnSystemEventParams&) { ++Count; }
    } events;
    pin->OnSystemEvent.Add(&events, &EventCounter::OnEvent);
    // Builds the caption a second time. If that connected the control's events to the button
    // again, the single event below would be counted twice.
    window.Initialize();
    pinControl->OnSystemEvent.ExecuteImmediately(MOnSystemEventParams());
    EXPECT_EQ(events.Count, 1);

    // A click runs the caption button's own click event with the switch state the control reports.
    std::vector<MCaptionButton*> clicked;
    struct Recorder : MEventTarget
    {
        std::vector<MCaptionButton*>* Into = nullptr;
        void OnClick(MOnItemParams<MCaptionButton*>& params) { Into->push_back(params.Item); }
    } recorder;
    recorder.Into = &clicked;
    pin->OnClick.Add(&recorder, &Recorder::OnClick);
    // Makes the test services report the control as switched on. The click then has to write 1 to
    // `pinned`, which was set to 0 above.
    gui.Gui.Services.Switched[pinControl] = true;
    gui.Run(window, "press " + Middle(*pinControl) + "\nrelease " + Middle(*pinControl));
    EXPECT_EQ(clicked, std::vector<MCaptionButton*>{pin});
    EXPECT_EQ(pinned, 1);

    // A passive button lets the click through to the caption.
    pin->OnClick.Delete(&recorder);
    passive->OnClick.Add(&recorder, &Recorder::OnClick);
    gui.Run(window, "press " + Middle(*passive->ButtonControl) + "\nrelease " + Middle(*passive->ButtonControl));
    EXPECT_EQ(clicked.size(), 1u);
}

// Clicks the real button controls instead of calling their handlers, so hit testing and the event
// queue are covered as well.
TEST_F(MTexturedCaptionTextTest, StandardButtonsActOnTheirControl)
{
    TexturedGUI gui;
    MControl& window = CaptionedWindow(gui);
    MControl& panel = SettingsPanel(window);
    MTestGUI::Show(window);

    const CaptionInstance& instance = InstanceOf(panel);
    ASSERT_NE(instance.CollapseButton, nullptr);
    // The position is read before the click, while the panel is still expanded; the script text is
    // complete by the time Run starts.
    gui.Run(window, "press " + Middle(*instance.CollapseButton) + "\nrelease " + Middle(*instance.CollapseButton));
    EXPECT_TRUE(panel.Collapsed.Get());

    // A right click on the help button with Command and Shift records the control.
    ASSERT_NE(instance.HelpButton, nullptr);
    gui.Gui.System->Buttons = MSystemEventFlags::Command | MSystemEventFlags::Shift;
    gui.Run(window, "press " + Middle(*instance.HelpButton) + " right\nrelease " + Middle(*instance.HelpButton) + " right");
    EXPECT_EQ(gui.Gui.Services.CallsOf("GenerateScreenshot"), std::vector<std::string>{"GenerateScreenshot p"});
    // Releases the modifier keys, which would otherwise still be held during the click on the
    // maximize button.
    gui.Gui.System->Buttons = 0;

    // The maximize button shows whether the window is maximized.
    const CaptionInstance& windowCaption = InstanceOf(window);
    ASSERT_NE(windowCaption.MaximizeButton, nullptr);
    EXPECT_FALSE(windowCaption.MaximizeButton->IsSwitched());
    // Both points are taken before the window is maximized, so press and release hit the button at
    // the same place.
    gui.Run(window, "press " + Middle(*windowCaption.MaximizeButton) + "\nrelease " + Middle(*windowCaption.MaximizeButton));
    EXPECT_TRUE(window.IsMaximized());
    EXPECT_TRUE(windowCaption.MaximizeButton->IsSwitched());
}

// Generates the page for a window with a button of its own and a panel with another. Each button's
// text must appear, and must not appear a second time through the control that was made for the
// button.
TEST_F(MTexturedCaptionTextTest, TheDocumentationDescribesEachCaptionButtonOnceWithItsControlsCaption)
{
    MScratchFolder scratch;
    TexturedGUI gui;
    MControl& window = CaptionedWindow(gui);
    window.SetHelpMessage("<name>Installer</name> installs.");
    MCaptionButton* down = AddButton(window, "ScaleDown", 0);
    down->HelpText = "<name>Scale down</name> button makes the whole window smaller.";
    MControl& panel = SettingsPanel(window);
    MCaptionButton* presets = AddButton(panel, "Presets", 0);
    presets->HelpText = "<name>Presets</name> button opens the presets.";
    MTestGUI::Show(window);
    ASSERT_NE(down->ButtonControl, nullptr);
    ASSERT_NE(presets->ButtonControl, nullptr);

    MDocumentationContext context;
    context.ImagesFolder = MScratchFolder::Library(scratch.Home("images"));
    // The folder is created in the scratch area before the page is generated, since the context
    // merely names it.
    std::filesystem::create_directories(scratch.Home("images"));
    window.GenerateDoc(context, MStringT<60>(), 0, 0);
    for (const char* name : {"Scale down", "Presets"})
    {
        // The <name> tags of the help text arrive on the page as a span, so the search uses the
        // converted form.
        const std::string text = std::string("<span class=\"name\">") + name + "</span> button";
        const std::size_t at = context.Page.find(text);
        EXPECT_NE(at, std::string::npos) << name << "\n" << context.Page;
        // Starts one character after the first hit, so that hit is not found again. If the first
        // search failed, npos + 1 wraps to 0 and this search covers the whole page, again without
        // a hit.
        EXPECT_EQ(context.Page.find(text, at + 1), std::string::npos) << name << " is described once\n" << context.Page;
    }
}

namespace
{
/**
 * A top-level window as wide as it needs (no resizing) with a normal caption and content at least
 * clientWidth wide; with buttons, its caption has the text buttons "Presets" and "Random", three icon
 * buttons and help.
 */
MControl& SizedWindow(TexturedGUI& gui, const char* id, const char* title, int clientWidth, bool buttons)
{
    // The starting size is far too small on purpose: the final width has to come from the minimal
    // client size or from the caption.
    MControl& window = gui.Gui.MakeWindow(id, MVector2DT<int>(40, 40), true);
    window.WindowFlags.AutoDetectResizability = false;
    window.WindowFlags.ResizableX = false;
    window.WindowFlags.ResizableY = false;
    window.MinimalClientSize = MVector2DT<int>(clientWidth, 40);
    window.SetCaption(MStringT<60>(title), MCaptionType::Normal);
    if (buttons)
    {
        window.SetHelpMessage("How the window works.");
        // Made directly and not through AddButton, which gives its buttons an icon; a text makes
        // the button's width depend on its label.
        auto* presets = new MCaptionButton("Presets", MContent("Presets"), false, MTypeStorage<char, char>());
        presets->Order = -100;
        window.AddUserCaptionButton(presets);
        AddButton(window, "Previous", 0, MCaptionButtonFlags::Separator);
        AddButton(window, "Next", 0);
        AddButton(window, "Dice", 0);
        auto* random = new MCaptionButton("Random", MContent("Random"), false, MTypeStorage<char, char>());
        random->ButtonFlags |= MCaptionButtonFlags::Separator;
        window.AddUserCaptionButton(random);
    }
    // Shown here, so callers receive a window that has been laid out and whose sizes can be read.
    MTestGUI::Show(window);
    return window;
}
} // namespace

// The caption may widen a window but must not change one that is wide enough. A content of 20
// forces the first case; two windows with a content of 900, one with a full caption and one with a
// short title, cover the second.
TEST_F(MTexturedCaptionTextTest, ANarrowWindowIsWidenedToItsWholeCaptionAndAWideOneKeepsItsWidth)
{
    TexturedGUI gui;
    const char* title = "Step sequencer of the second oscillator";
    MControl& narrow = SizedWindow(gui, "narrow", title, 20, true);
    const CaptionInstance& instance = InstanceOf(narrow);
    const CaptionInstance::MCaptionPanel& panel = *instance.CaptionPanel;
    const CaptionDescriptor* descriptor = gui.Style.GetCaptionDescriptor(narrow.ControlType, MCaptionType::Normal);
    ASSERT_NE(descriptor, nullptr);
    // Measured in the caption's font, independently of the layout, to check that the placeholder
    // truly holds the title and not just its own idea of the minimum.
    const int textWidth = gui.Style.GetFont(descriptor->CaptionFont, nullptr, narrow.GetControlState())
                              ->GetTextWidth(narrow.GetCaptionText());
    ASSERT_GT(textWidth, 100);

    EXPECT_GE(narrow.Size.X, panel.MinimalSize.X);
    // The band spans the window between the two content borders, with nothing else taken from its
    // width.
    EXPECT_EQ(panel.Size.X, narrow.Size.X - descriptor->ContentLeftBorder - descriptor->ContentRightBorder);
    EXPECT_GE(panel.Dummy->Size.X, textWidth) << "the title's place holds the whole title";
    EXPECT_GE(panel.Dummy->Size.X, panel.Dummy->MinimalSize.X);
    // Left to right, every shown control of the band starts where the one before it ends, inside the band.
    std::vector<const MControl*> shown;
    for (const MControl* child : panel.SubControls)
        if (child->Flags.Visible)
            shown.push_back(child);
    std::stable_sort(shown.begin(), shown.end(),
                     [](const MControl* a, const MControl* b) { return a->Position.X < b->Position.X; });
    // There is no maximize button because the window cannot be resized. An exact row also guards
    // the loop below, which would pass trivially on an empty band.
    ASSERT_EQ(CaptionRow(narrow), "Dummy Presets gap 8x1 Previous Next Dice gap 8x1 Random Help Minimize Close");
    // Holds the right end of the controls seen so far. Gaps between neighbours are allowed,
    // overlaps are not, and the final value must still lie inside the band.
    int end = 0;
    for (const MControl* child : shown)
    {
        EXPECT_GE(child->Position.X, end) << child->ID.GetSTDString() << " overlaps the control before it";
        EXPECT_GE(child->Size.X, child->MinimalSize.X) << child->ID.GetSTDString();
        end = child->Position.X + child->Size.X;
    }
    EXPECT_LE(end, panel.Size.X);

    // Windows whose contents are wider than the caption keep their width to the pixel.
    MControl& wide = SizedWindow(gui, "wide", title, 900, true);
    MControl& plain = SizedWindow(gui, "plain", "A", 900, false);
    EXPECT_GT(wide.Size.X, narrow.Size.X);
    // A caption full of buttons may not add a single pixel compared with the short title.
    EXPECT_EQ(wide.Size.X, plain.Size.X);
}

// The style makes the button controls, while the button itself belongs to the window. Destroying
// the style's part must clear the button's record, or it would point to a deleted control;
// initialising again fills it with a new one.
TEST_F(MTexturedCaptionTextTest, LeavingTheStyleTakesTheButtonControlsAlongAndAReturnMakesNewOnes)
{
    TexturedGUI gui;
    MControl& window = CaptionedWindow(gui);
    MCaptionButton* pin = AddButton(window, "Pin", 0);
    MTestGUI::Show(window);
    ASSERT_NE(pin->ButtonControl, nullptr);

    gui.Style.DestroyControl(window);
    EXPECT_EQ(pin->ButtonControl, nullptr);
    EXPECT_EQ(gui.Style.GetCaptionButtonControl(window, *pin), nullptr);
    // The record lives in a tag on the button, and the tag itself has to go, not merely hold null.
    EXPECT_FALSE(pin->Tags.Contains(MCaptionButton::ButtonControlTag));

    window.Initialize();
    ASSERT_NE(pin->ButtonControl, nullptr);
    EXPECT_EQ(CaptionRow(window), "Dummy Pin Minimize Maximize Close");
    // Deleting the window deletes the caption buttons and their controls once (checked by the sanitizers).
}

//==============================================================================
// Caption content

namespace
{
/**
 * A content of a fixed size that records how it is measured and painted: the font and colour of
 * the record it is asked through, the rectangle and alpha it is painted with, and the upper-case
 * flag of the watched control at that moment.
 */
class RecordingCaptionRenderer : public MContentRenderer
{
public:
    // Keeps a pointer to the log, so the vector must outlive the renderer and its duplicates.
    RecordingCaptionRenderer(MVector2DT<int> size, std::vector<std::string>& log) : Size(size), Log(&log) {}

    std::unique_ptr<MContentRenderer> Duplicate() const override
    {
        // The copy shares the log and the watched control, so calls made through a duplicate are
        // recorded in the same place.
        return std::make_unique<RecordingCaptionRenderer>(*this);
    }
    void Paint(const MContent& content, MDrawer&, const MRectT<int>& rect, unsigned char alpha) override
    {
        // Reads the record of the content it was handed, not that of the content the test set.
        // That is how a font or colour changed just for painting becomes visible.
        const MContentData& data = content.Data();
        Log->push_back("Paint " + RectText(rect.Left, rect.Top, rect.Right, rect.Bottom) + " font " +
                       std::to_string(data.Font) + " textcolor " + std::to_string(data.TextColor) + " color " +
                       std::to_string(data.Color.R) + "," + std::to_string(data.Color.A) + " alpha " +
                       std::to_string(alpha) + Watching());
    }
    MVector2DT<int> GetSize(const MContent& content, MDrawer&) override
    {
        Log->push_back("GetSize font " + std::to_string(content.Data().Font) + Watching());
        // The size is a public field, so a test can change it between two paintings without
        // setting the content again.
        return Size;
    }
    int GetWidth(const MContent&, MDrawer&, int) override { return Size.X; }
    // The width limit is ignored: the content does not wrap, so its height is fixed and the width
    // it reports as used is its own.
    int GetHeight(const MContent&, MDrawer&, int, int* usedWidth) override
    {
        if (usedWidth != nullptr)
            *usedWidth = Size.X;
        return Size.Y;
    }
    int GetMinimalWidth(const MContent&, MDrawer&) override { return Size.X; }
    int GetMinimalHeight(const MContent&, MDrawer&) override { return Size.Y; }

    MVector2DT<int> Size;
    /** The control whose upper-case flag and font are recorded; none when null. */
    const MControl* Watched = nullptr;

private:
    // Read at the moment of the call, which shows the temporary capitals and font that are gone
    // again once painting has finished.
    std::string Watching() const
    {
        if (Watched == nullptr)
            return std::string();
        return std::string(" upper ") + (Watched->Flags.UpperCase ? "1" : "0") + " controlfont " +
               std::to_string(Watched->Font);
    }

    std::vector<std::string>* Log;
};

/** A content measured and painted by the renderer alone (no borders of the style's). */
MContent RendererContent(RecordingCaptionRenderer& renderer)
{
    // The content refers to the caller's renderer and does not copy it, so the renderer must stay
    // alive while the content is in use. Later changes to its Size show up in the next measuring
    // or painting.
    MContent content;
    MContentData& data = content.Change();
    data.SetBorderSize(MVector2DT<int>(0, 0));
    data.Flags |= MContentData::HasCustom;
    data.CustomRenderer = &renderer;
    return content;
}

/** A panel with a small caption whose caption placeholder is (3,1) 120 x 14 in the caption panel. */
struct CaptionContentScene
{
    // Sets the descriptor's offset, font and colour first and then initialises the control. The
    // placeholder's rectangle is overwritten last, because InitControl creates the placeholder.
    explicit CaptionContentScene(TexturedGUI& gui)
        : Window(gui.Gui.MakeWindow("w", MVector2DT<int>(300, 100))), Control(Window, "c")
    {
        Control.ControlType = MControlType::Panel;
        Control.Size = MVector2DT<int>(200, 60);
        Control.Font = MStdFont::Small;
        Control.SetCaption(MStringT<60>("Ab"), MCaptionType::Small);
        Descriptor = gui.Style.GetCaptionDescriptor(MControlType::Panel, MCaptionType::Small);
        // A constructor cannot use the ASSERT macros, so a missing descriptor is reported by an
        // exception.
        if (Descriptor == nullptr)
            throw std::runtime_error("no small caption for panels");
        Descriptor->CaptionTextOffset = 2;
        Descriptor->CaptionFont = MStdFont::Large1;
        Descriptor->CaptionTextColorBW = 1;
        gui.Style.InitControl(Control);
        Instance = &InstanceOf(Control);
        Dummy = Instance->CaptionPanel->Dummy;
        Dummy->Position = MVector2DT<int>(3, 1);
        Dummy->Size = MVector2DT<int>(120, 14);
        Left = Instance->CaptionPanel->Position.X + 3;
        // The caption panel's top, plus the placeholder's 1, plus the caption text offset of 2.
        Top = Instance->CaptionPanel->Position.Y + 1 + 2;
    }

    /** The calls of one caption painting through a recording drawer. */
    std::vector<std::string> Paint(MTexturedStyle& style)
    {
        MRecordingDrawer drawer;
        drawer.RecordQueries = false;
        drawer.SetClipRect(MRectT<int>(0, 0, 299, 99));
        // Removes the initial clip rectangle from the recording, so that a SetClipRect found later
        // comes from the painting.
        drawer.Calls.clear();
        style.PaintCaptionContent(Control, drawer);
        return drawer.Calls;
    }

    MControl& Window;
    MControl Control;
    CaptionDescriptor* Descriptor = nullptr;
    CaptionInstance* Instance = nullptr;
    MControl* Dummy = nullptr;
    int Left = 0;
    int Top = 0;
};
} // namespace

// Paints a content of six different sizes and alignments, and compares the rectangle, font, colour
// and capitals the renderer saw. Afterwards it checks that the control and the content are
// unchanged, and that the plain text returns.
TEST_F(MTexturedCaptionTextTest, CaptionContentIsPaintedInTheCaptionsFontAndColourLeftAlignedAndCentredVertically)
{
    TexturedGUI gui;
    CaptionContentScene scene(gui);
    std::vector<std::string> log;
    RecordingCaptionRenderer renderer(MVector2DT<int>(40, 10), log);
    renderer.Watched = &scene.Control;
    const MContent content = RendererContent(renderer);
    scene.Control.SetCaptionContent(content);
    scene.Control.Flags.UpperCase = false;
    scene.Control.Flags.UpperCaseCaption = true;
    const int left = scene.Left, top = scene.Top;
    // The renderer logs the red part and alpha, which is enough to tell black from white: "0,255"
    // on an inverted caption, "255,255" otherwise.
    const std::string colour = gui.Style.IsInverted(*scene.Instance->CaptionPanel, scene.Control.GetControlState())
                                   ? "color 0,255"
                                   : "color 255,255";

    struct Case
    {
        const char* What;
        MVector2DT<int> Size;
        unsigned char CenterText;
        // Centring 40 x 10 in 120 x 14 leaves (120 - 40) / 2 = 40 columns on each side and (14 -
        // 10) / 2 = 2 rows above, hence left + 40 to left + 79 and top + 2 to top + 11. With 41 x
        // 11 the halves round down to 39 and 1, so the rectangle is 42 columns wide and holds the
        // 11 rows exactly. A height of 20 exceeds the placeholder by 6, which left aligned content
        // spreads as 3 rows above and 3 below.
        MRectT<int> Painted;
    };
    // The placeholder is 14 rows high and 120 wide; the content is placed left and centred
    // vertically in the rectangle the caption gives it.
    const Case cases[] = {
        {"centred on the placeholder", {40, 10}, 1, {left + 40, top + 2, left + 79, top + 11}},
        {"from the left", {40, 10}, 0, {left, top + 2, left + 119, top + 11}},
        {"taller than the placeholder, from the left: grown around its middle", {40, 20}, 0,
         {left, top - 3, left + 119, top + 16}},
        {"taller and centred: the placeholder's rows", {40, 20}, 1, {left + 40, top, left + 79, top + 13}},
        {"odd spare rows and columns", {41, 11}, 1, {left + 39, top + 1, left + 80, top + 11}},
        {"wider than the placeholder: not centred", {130, 10}, 1, {left, top + 2, left + 119, top + 11}},
    };
    for (const Case& c : cases)
    {
        renderer.Size = c.Size;
        scene.Descriptor->CenterText = c.CenterText;
        log.clear();
        const std::vector<std::string> calls = scene.Paint(gui.Style);
        // The clip is the placeholder in each case, so content that is taller or wider is cut
        // there even though it is painted with a larger rectangle.
        EXPECT_TRUE(Has(calls, "SetClipRect " + RectText(left, top, left + 119, top + 13)))
            << c.What << "\n" << Joined(calls);
        // One measuring followed by one painting. ASSERT is used because the checks below index
        // both entries.
        ASSERT_EQ(log.size(), 2u) << c.What << "\n" << Joined(log);
        // The caption's font and capitals must already be in force while measuring, or the content
        // would be placed by a size other than the one painted.
        EXPECT_EQ(log[0], "GetSize font 4 upper 1 controlfont 4") << c.What;
        // The caption's colour in the content's own colour field, at full alpha; the caption's capitals and font.
        EXPECT_EQ(log[1], "Paint " + RectText(c.Painted.Left, c.Painted.Top, c.Painted.Right, c.Painted.Bottom) +
                              " font 4 textcolor -1 " + colour + " alpha 255 upper 1 controlfont 4")
            << c.What;
        EXPECT_FALSE(Has(calls, "AlignedTextOutCore")) << "the content replaces the text: " << c.What;
    }

    // The control and the content it keeps are as they were.
    EXPECT_FALSE(scene.Control.Flags.UpperCase);
    EXPECT_EQ(scene.Control.Font, MStdFont::Small);
    // Painting worked on a changed record, as the log shows, so the content held here must still
    // have its default font and text colour.
    EXPECT_EQ(content.Data().Font, MStdFont::Default);
    EXPECT_EQ(content.Data().TextColor, MStdColor::Text);

    // Dropping the content brings the caption text back.
    scene.Control.SetCaption(MStringT<60>("Ab"), MCaptionType::Small);
    log.clear();
    EXPECT_TRUE(Has(scene.Paint(gui.Style), "\"Ab\""));
    EXPECT_TRUE(log.empty());
    gui.Style.DestroyControl(scene.Control);
}

// Asks the placeholder for its minimal size under different fonts and capitals. What the renderer
// logs during measuring is compared with the expected state, and the placeholder must have its own
// settings back afterwards.
TEST_F(MTexturedCaptionTextTest, ThePlaceholderIsAsWideAsTheCaptionContentInTheCaptionsFontAndCapitals)
{
    TexturedGUI gui;
    CaptionContentScene scene(gui);
    std::vector<std::string> log;
    RecordingCaptionRenderer renderer(MVector2DT<int>(57, 30), log);
    // The placeholder is watched here and not the captioned control, because it changes its own
    // font and capitals to measure.
    renderer.Watched = scene.Dummy;
    scene.Control.SetCaptionContent(RendererContent(renderer));

    struct Case
    {
        bool DummyUpperCase;
        bool UpperCaseCaption;
        int CaptionFont;
        const char* Measured;
    };
    // The placeholder takes the captioned control's caption capitals while it measures; fonts
    // beyond the standard ones measure in the last of them.
    const Case cases[] = {
        {false, true, MStdFont::Large1, "GetSize font 4 upper 1 controlfont 4"},
        {true, false, MStdFont::Bold, "GetSize font 1 upper 0 controlfont 1"},
        {false, false, 12, "GetSize font 7 upper 0 controlfont 7"},
    };
    for (const Case& c : cases)
    {
        // The placeholder's flag is set to the opposite of the caption's in the first two cases,
        // so both the change and the restore can be seen.
        scene.Dummy->Flags.UpperCase = c.DummyUpperCase;
        scene.Dummy->Font = MStdFont::Normal;
        scene.Control.Flags.UpperCaseCaption = c.UpperCaseCaption;
        // The cast lets the table hold 12, a number beyond the standard fonts, which must be
        // measured in font 7.
        scene.Descriptor->CaptionFont = static_cast<MStdFont::Enum>(c.CaptionFont);
        log.clear();
        int width = 0;
        // Starts at a value that nothing in the scene would produce, so that an untouched height
        // can be told from one that was written.
        int height = 5;
        scene.Dummy->GetMinimalClientAreaSize(width, height);
        // The content's own width plus 8 pixels that the placeholder adds.
        EXPECT_EQ(width, 57 + 8) << c.Measured;
        EXPECT_EQ(height, 5) << "the height is left alone";
        EXPECT_EQ(log, std::vector<std::string>{c.Measured});
        EXPECT_EQ(scene.Dummy->Flags.UpperCase, c.DummyUpperCase) << "restored after measuring";
        EXPECT_EQ(scene.Dummy->Font, MStdFont::Normal);
    }

    // Without content the caption text is measured in the caption font.
    scene.Descriptor->CaptionFont = MStdFont::Normal;
    scene.Control.SetCaption(MStringT<60>("Settings"), MCaptionType::Small);
    log.clear();
    int width = 0;
    int height = 0;
    scene.Dummy->GetMinimalClientAreaSize(width, height);
    const int textWidth = gui.Style.GetFont(MStdFont::Normal, nullptr, MControlState::Set())
                              ->GetTextSize(MStringT<60>("Settings"))
                              .X;
    // The same 8 pixels are added for a text, so content and text of equal width ask for equal
    // room.
    EXPECT_EQ(width, textWidth + 8);
    EXPECT_TRUE(log.empty());
    gui.Style.DestroyControl(scene.Control);
}

// Setting a content stores it without any layout; the placeholder learns its new width at the next
// Initialize. Code that changes a content on a visible control therefore has to initialise it
// before the width fits.
TEST_F(MTexturedCaptionTextTest, ACaptionContentSetLaterGetsItsWidthWhenTheControlInitialisesAgain)
{
    TexturedGUI gui;
    MControl& window = CaptionedWindow(gui);
    MControl& panel = SettingsPanel(window);
    MTestGUI::Show(window);
    MControl& dummy = *InstanceOf(panel).CaptionPanel->Dummy;
    const int textWidth = dummy.MinimalSize.X;
    // More than the 8 pixels the placeholder adds on its own, so a text was really measured.
    ASSERT_GT(textWidth, 8);

    std::vector<std::string> log;
    // Chosen 50 pixels wider than the present minimum, so that the old and the new width cannot be
    // confused.
    RecordingCaptionRenderer renderer(MVector2DT<int>(textWidth + 50, 10), log);
    panel.SetCaptionContent(RendererContent(renderer));
    EXPECT_EQ(dummy.MinimalSize.X, textWidth) << "setting the content lays nothing out";
    panel.Initialize();
    // The content's width of textWidth + 50 replaces that of the text, and the placeholder's own 8
    // pixels are added to it.
    EXPECT_EQ(dummy.MinimalSize.X, textWidth + 50 + 8);
}
