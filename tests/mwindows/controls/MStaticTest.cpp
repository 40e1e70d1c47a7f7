/*
 * Checks the text controls and the colour box in three ways: by reading settings and minimal
 * sizes, by logging what a link starts, and by recording what a box draws. Sizes are exact because
 * the test style gives every character the same width. Links run against a substitute opener
 * placed first on PATH, so a click takes the real route of starting a program while the test reads
 * back the arguments. Colour boxes paint into a recording drawer, whose calls are compared as
 * text.
 */
#include "mwindows/controls/MStatic.h"

#include "kernel/MStringList.h"

#include "../../common/MRecordingDrawer.h"
#include "../../common/MScratchFolder.h"
#include "../core/ContentControlTestSupport.h"
#include "../values/ValueTestSupport.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

//==============================================================================
// Static texts, labels, section titles, links and colour boxes: their settings, sizes, the
// definitions that make them, what a link opens, and how a colour box paints.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

/** A window "w" in the fixed-font style (10 pixels a character, lines 10 high). */
struct FontFixture
{
    // Window is bound to a window that Gui makes, so Gui has to be declared before it. The style
    // is set on this window itself, not on the module.
    FontFixture() : Window(Gui.MakeWindow("w", MVector2DT<int>(300, 100))) { Window.Style = &Style; }

    // The style outlives the GUI, whose windows ask it while they are destroyed.
    MFontTestStyle Style;
    MTestGUI Gui;
    MControl& Window;
};

/**
 * An "xdg-open" first on PATH that appends its argument count and first argument as one line
 * to a log, then marks that it is done; PATH is restored afterwards.
 */
class OpenerStub
{
public:
    // An unset PATH is saved as an empty string, since building a std::string from a null pointer
    // is undefined.
    OpenerStub() : SavedPath(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "")
    {
        const std::string script = Scratch.Home("bin/xdg-open");
        // The script logs to $HOME, so that variable has to name the folder Scratch.Home points
        // into. Appending with >> makes a second start visible as a second line, and the mark is
        // touched last, so the log line is complete once the mark exists.
        MScratchFolder::Write(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$HOME/opened\"\n"
                                      "touch \"$HOME/opened.done\"\n");
        // Without the execute bit the search along PATH would not run the script.
        chmod(script.c_str(), 0755);
        // The stub's folder goes first so that it is found before an installed opener. The old
        // path stays behind it because the script itself needs touch. The change holds for the
        // whole process and is inherited by the programs it starts.
        setenv("PATH", (Scratch.Home("bin") + ":" + SavedPath).c_str(), 1);
    }
    OpenerStub(const OpenerStub&) = delete;
    OpenerStub& operator=(const OpenerStub&) = delete;
    // Runs before the members are destroyed, so PATH stops naming the scratch folder while that
    // folder still exists.
    ~OpenerStub() { setenv("PATH", SavedPath.c_str(), 1); }

    /** Runs open and returns what the opener logged: waits for its mark when it is expected to run. */
    std::string Opened(const std::function<void()>& open, bool expectRun)
    {
        // Both files must go before each run: an old mark would end the wait at once, and an old
        // log line would be read as this run's result.
        std::filesystem::remove(Scratch.Home("opened"));
        std::filesystem::remove(Scratch.Home("opened.done"));
        open();
        // The opener runs detached: wait for the mark it leaves (nothing is spawned for a link
        // that opens nothing, so there is nothing to wait for).
        for (int i = 0; expectRun && i < 1000 && !std::filesystem::exists(Scratch.Home("opened.done")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // When nothing was started there is no log, and the callers expect an empty string for
        // that.
        return MScratchFolder::Read(Scratch.Home("opened"));
    }

private:
    MScratchFolder Scratch;
    std::string SavedPath;
};
} // namespace

//==============================================================================
// Settings and sizes

TEST(MStaticTest, ConstructorsSetTypeOpacityRatiosAndPassiveness)
{
    FontFixture fixture;
    // The controls are created with the window as parent and are not deleted by the test. Without
    // a stretch argument the horizontal ratio is 0; the next control passes 1 and gets 100.
    MStatic& fixed = *new MStatic(fixture.Window, "fixed", MContent("a"));
    MStatic& stretched = *new MStatic(fixture.Window, "stretched", MContent("a"), 1);
    MStaticMultiLine& multi = *new MStaticMultiLine(fixture.Window, "multi");
    MStaticInverted& title = *new MStaticInverted(fixture.Window, "title", MContent("Section"));
    MLabel& label = *new MLabel(fixture.Window, "label", MContent("a"), 1);

    // The controls have different classes, so the list names their common base to let one loop
    // check the settings they share.
    for (MControlContent* text : std::initializer_list<MControlContent*>{&fixed, &stretched, &multi, &title, &label})
    {
        EXPECT_EQ(text->ContentAlpha, 180) << text->ID.GetSTDString();
        EXPECT_FALSE(text->Flags.TabStop) << text->ID.GetSTDString();
        EXPECT_FALSE(text->Flags.UpperCase) << text->ID.GetSTDString();
        EXPECT_TRUE(text->Flags.NoFocusRepaint) << text->ID.GetSTDString();
    }
    EXPECT_EQ(fixed.ControlType, MControlType::Static);
    EXPECT_EQ(fixed.LayoutRatio, MVector2DT<int>(0, 100)) << "a static text keeps its natural width";
    EXPECT_EQ(stretched.LayoutRatio, MVector2DT<int>(100, 100));
    EXPECT_EQ(multi.LayoutRatio, MVector2DT<int>(100, 100));
    EXPECT_EQ(multi.Content.Data().TextAlignment.GetBits(), 0x08);
    EXPECT_EQ(title.ControlType, MControlType::NoBackground);
    EXPECT_TRUE(title.Flags.Highlight);
    // The label was given the same 1 as the stretched static, yet its ratio stays 0 in both
    // directions.
    EXPECT_EQ(label.LayoutRatio, MVector2DT<int>(0, 0)) << "the stretch argument of a label is not used";
    EXPECT_EQ(label.LayoutPlacement, MAlignment::LeftCenter);
}

TEST(MStaticTest, ALabelIsItsContentPlusTheLabelSpace)
{
    FontFixture fixture;
    // Set before measuring, as the label's width includes this metric: four characters of 10
    // pixels plus 7 make 47. The height gains nothing and stays at one line of 10.
    fixture.Style.Metrics[MStyleMetrics::LabelSpace] = 7;
    MLabel& label = *new MLabel(fixture.Window, "label", MContent("Name"));
    int width = 0;
    int height = 0;
    label.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, 47);
    EXPECT_EQ(height, 10);
}

TEST(MStaticTest, TheXmlLoaderMakesStaticsLabelsAndMultiLineTexts)
{
    // Class is not a C++ class name but a key for the two casts below; TextFlags and RatioX are
    // the values the loader must leave on the control.
    struct Case
    {
        const char* Element;
        const char* Class;
        int TextFlags;
        int RatioX;
    };
    const Case cases[] = {
        {R"(<static text="Add-ons"/>)", "static", 0x18, 0},
        {R"(<label text="Add-ons"/>)", "label", 0x18, 0},
        {R"(<multilinestatic text="Add-ons"/>)", "multi", 0x08, 100},
    };
    for (const Case& c : cases)
    {
        // A new GUI for each row, so that the window holds exactly one child, the one just loaded.
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
        window.LoadDefinition(*ParseElement(std::string("<window>") + c.Element + "</window>"));
        ASSERT_EQ(window.SubControls.Count, 1) << c.Element;
        MControl* made = window.SubControls[0];
        const std::string kind = c.Class;
        // Both casts are checked for every row, so the plain static must be neither a label nor a
        // multi-line text.
        EXPECT_EQ(kind == "label", dynamic_cast<MLabel*>(made) != nullptr) << c.Element;
        EXPECT_EQ(kind == "multi", dynamic_cast<MStaticMultiLine*>(made) != nullptr) << c.Element;
        // A cast to a reference throws std::bad_cast on a mismatch, which ends the test before the
        // text is read.
        auto& text = dynamic_cast<MControlContent&>(*made);
        EXPECT_EQ(text.Content.GetText().GetSTDString(), "Add-ons") << c.Element;
        EXPECT_EQ(text.Content.Data().TextAlignment.GetBits(), c.TextFlags) << c.Element;
        EXPECT_EQ(text.LayoutRatio.X, c.RatioX) << c.Element;
    }
}

//==============================================================================
// Links

TEST(MStaticLinkTest, LinksOpenByTheirSchemeAsOneArgument)
{
    // Declared first, so PATH is already changed when a link is clicked and is restored only after
    // the GUI is gone.
    OpenerStub opener;
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MStaticLink& link = *new MStaticLink(window, "link", MContent("www"), MStringT<60>());
    EXPECT_NE(link.GetCursor(MVector2DT<int>(0, 0), nullptr), MStdCursor::Link) << "an empty link shows the normal cursor";

    struct Case
    {
        const char* Link;
        const char* Opened;
    };
    // The leading 1 is the argument count: a link with spaces, & or ; must arrive whole, with
    // $(touch x) still literal text. The scheme is matched without regard to case but passed on as
    // written. A bare address with an @ gets mailto: in front and an empty subject behind, while a
    // bare host name opens nothing.
    const Case cases[] = {
        {"https://kestowe.example/add-ons?a=1&b=$(touch x);c", "1|https://kestowe.example/add-ons?a=1&b=$(touch x);c\n"},
        {"HTTP://user@kestowe.example/", "1|HTTP://user@kestowe.example/\n"},
        {"mailto:support@kestowe.example?subject=Hi", "1|mailto:support@kestowe.example?subject=Hi\n"},
        {"support@kestowe.example", "1|mailto:support@kestowe.example?subject=\n"},
        {"", ""},
        {"/etc/passwd", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"ftp://kestowe.example/", ""},
        {"kestowe.example", ""},
    };
    for (const Case& c : cases)
    {
        link.Link = MStringT<60>(c.Link);
        // An empty expectation also tells Opened not to wait, since no mark will appear.
        EXPECT_EQ(opener.Opened([&] { link.Click(); }, c.Opened[0] != 0), c.Opened) << c.Link;
        // The cursor depends only on whether the link is empty, so it is the link cursor even for
        // the rows that open nothing.
        EXPECT_EQ(link.GetCursor(MVector2DT<int>(0, 0), nullptr) == MStdCursor::Link, c.Link[0] != 0) << c.Link;
    }
}

TEST(MStaticLinkTest, APressOpensTheLink)
{
    OpenerStub opener;
    MControlsFixture fixture;
    PlaceControl<MStaticLink>(fixture.Window, {10, 10, 89, 29}, "link", MContent("www"),
                              MStringT<60>("https://kestowe.example/"));
    fixture.Show();
    // The point (20, 20) lies inside the control's rectangle. Unlike the table above, which calls
    // Click directly, this takes the way through mouse input.
    EXPECT_EQ(opener.Opened([&] { fixture.Run("press 20 20\nrelease 20 20"); }, true), "1|https://kestowe.example/\n");
}

//==============================================================================
// Colour box

TEST(MColorBoxTest, AnEmptyBoxIsOnePixelAndATextSizesIt)
{
    FontFixture fixture;
    MColorBox& box = *new MColorBox(fixture.Window, "box");
    int width = 0;
    int height = 0;
    box.GetMinimalClientAreaSize(width, height);
    // With neither text nor colour the box still asks for one pixel each way; three characters
    // then make it 30 by 10.
    EXPECT_EQ(MVector2DT<int>(width, height), MVector2DT<int>(1, 1));
    box.SetContent(MContent("abc"));
    box.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(MVector2DT<int>(width, height), MVector2DT<int>(30, 10));
    EXPECT_NE(box.GetCursor(MVector2DT<int>(0, 0), nullptr), MStdCursor::Link);
    // The cursor turns into the link cursor through this flag alone, as nothing else changes
    // between the two checks.
    box.BoxFlags |= MColorBox::Clickable;
    EXPECT_EQ(box.GetCursor(MVector2DT<int>(0, 0), nullptr), MStdCursor::Link);
}

TEST(MColorBoxTest, TheFillTakesTheColourTheOpacityAndTheStateAlpha)
{
    struct Case
    {
        const char* Name;
        MColor Color;
        unsigned char Opacity;
        int Radius;
        int Inset;
        MColor Shape;
        const char* Fill;
    };
    // An alpha of 0 marks a box without a colour, so the style's #405060 is used. Otherwise the
    // style gives only its alpha, which is multiplied with the opacity: 128 * 128 / 255 is about
    // 64, or 40 in hexadecimal. The box is 40 by 20 and draws from its own corner, hence
    // (0,0,39,19); an inset of 2 moves every edge inwards to (2,2,37,17), and a radius above 0
    // selects the rounded shape.
    const Case cases[] = {
        {"no colour: the standard colour", MColor(1, 2, 3, 0), 255, 0, 0, MColor(0x40, 0x50, 0x60, 255),
         "FillRectangle (0,0,39,19) #405060FF AlphaBlend"},
        {"an explicit colour", MColor(200, 10, 10, 255), 255, 0, 0, MColor(0x40, 0x50, 0x60, 255),
         "FillRectangle (0,0,39,19) #C80A0AFF AlphaBlend"},
        {"opacity and the state's alpha", MColor(200, 10, 10, 255), 128, 0, 0, MColor(0x40, 0x50, 0x60, 128),
         "FillRectangle (0,0,39,19) #C80A0A40 AlphaBlend"},
        {"rounded and inset", MColor(200, 10, 10, 255), 255, 3, 2, MColor(0x40, 0x50, 0x60, 255),
         "FillRoundRectangle (2,2,37,17) 3 #C80A0AFF AlphaBlend"},
    };
    for (const Case& c : cases)
    {
        MControlsFixture fixture;
        MColorBox& box = PlaceControl<MColorBox>(fixture.Window, {10, 10, 49, 29}, "box");
        box.Color = c.Color;
        box.Opacity = c.Opacity;
        box.CornerRadius = c.Radius;
        box.Inset = c.Inset;
        fixture.Show();
        // Set on purpose after showing, so that the check below proves Paint clears it.
        box.Flags.Inverted = true;
        MRecordingDrawer drawer;
        // The drawer returns this as the style's colour, which lets each row choose the state's
        // alpha without a real style.
        drawer.StyleColor = c.Shape;
        box.Paint(drawer);
        EXPECT_FALSE(box.Flags.Inverted) << c.Name << ": a colour box is never painted inverted";
        ASSERT_EQ(drawer.Calls.size(), 1u) << c.Name << ": an empty content paints nothing on top\n" << drawer.Joined();
        EXPECT_EQ(drawer.Calls[0], c.Fill) << c.Name;
    }
}
