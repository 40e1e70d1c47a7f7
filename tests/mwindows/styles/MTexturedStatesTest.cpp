/*
 * Paints real controls with the textured style in a headless window and checks that focus, hover
 * and disabled looks differ enough from the look at rest. A table of samples says how to make each
 * control; the fixture lays the table out as a sheet with two cells per row, takes a screenshot
 * and remembers the cells' rectangles. The measurements then compare the two cells of a row pixel
 * by pixel, so a sheet must be painted before it is compared, and the rectangles belong to the
 * sheet painted last. Two further tests work without the sheet: one moves the pointer over live
 * controls, the other checks the minimal size of check boxes.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/controls/MTracker.h"
#include "mwindows/controls/MValueButton.h"
#include "mwindows/values/MValueNumber.h"
#include "mwindows/values/MValueUnits.h"

#include "../../common/GoldenImage.h"
#include "../core/MInteractionTestSupport.h"
#include "StylePackageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

//==============================================================================
// The looks that tell a control's state in the built-in package "Charcoal", on real controls
// painted by the textured style into a window of the headless window system at factors 1 and 2:
// every control that takes the focus shows a mark when focused that stands out from what lies
// beneath it by a contrast of at least 3:1 (the WCAG ratio of relative luminances); tiles and
// links change when hovered; scroll bars and selectors that cannot be used look so. The sheet
// of each control at rest and in the other state is a golden in tests/mwindows/data/golden,
// rewritten with KESTOWE_UPDATE_GOLDEN=1; the measurements compare two pictures of one run and
// hold whatever the glyphs look like.
//==============================================================================

namespace
{
template <class T>
using Stated = MStatedControl<T>;

// The state shown in the right-hand cell of a row. It selects the state flags in Changed and the
// word in the row's label, and it decides whether the contrast rule applies, which holds for Focus
// alone.
enum class Change
{
    Focus,
    Hover,
    Disable,
};

/** One row of the sheet: a control made twice, at rest and in the state that Change names. */
struct Sample
{
    // Shown in the sheet's label and in failure traces. Names may repeat: the two "scroll bar"
    // rows are told apart in the sheet by the word "focused" or "disabled" after the name.
    const char* Name;
    Change What;
    /** Size in standard pixels. */
    int Width;
    int Height;
    /** Makes the control in parent at rect with the state; returns it. */
    std::function<MControl&(MControl& parent, MRectT<int> rect, MControlState::Set state)> Make;
};

// Places a T wrapped in MStatedControl, passing the remaining arguments on to PlaceControl, and
// then overwrites its State, so the state is in place before the sheet is painted. The result is a
// plain MControl&, which is why callers that need members of T cast it back.
template <class T, class... Args>
MControl& Make(MControl& parent, MRectT<int> rect, MControlState::Set state, Args&&... args)
{
    auto& control = PlaceControl<Stated<T>>(parent, rect, std::forward<Args>(args)...);
    control.State = state;
    return control;
}

// Returns a new value object on each call, so the two cells of a row do not share one and cannot
// influence each other's picture.
MValue* Half()
{
    return new MValuePercents(MValuePercents::StorageType(0.5), 0, 1);
}

/** 50 of 0 to 100, short enough for a vertical tracker's field. */
MValue* Fifty()
{
    using Int = MValueNumber<int, int, 1, 0>;
    return new Int(Int::StorageType(50), 0, 100);
}

// Builds the table anew on each call. The order of the rows matters: Sheet and the measuring test
// each call this function, and row i of one must be row i of the other, because Compare finds the
// cells by index alone.
std::vector<Sample> Samples()
{
    using Set = MControlState::Set;
    return {
        {"button", Change::Focus, 84, 26,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& { return Make<MButton>(p, r, s, "b", MContent("Install")); }},
        {"overlay button", Change::Focus, 28, 26,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& {
             auto& button = static_cast<MButton&>(Make<MButton>(p, r, s, "o", MContent(MStdIcon::Help)));
             button.SetShowBackground(0);
             return button;
         }},
        {"check box", Change::Focus, 84, 20,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& {
             return Make<MCheckBox>(p, r, s, "c", MContent("VST3"), MTypeStorage<char, char>(1));
         }},
        {"radio button", Change::Focus, 84, 20,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& {
             auto& box = Make<MCheckBox>(p, r, s, "r", MContent("Mono"), MTypeStorage<char, char>(0));
             // The radio look is chosen by a flag on the same class, so it has to be set after
             // construction and before the sheet is painted.
             static_cast<MCheckBox&>(box).BoxFlags |= MCheckBox::Radio;
             return box;
         }},
        {"value button", Change::Focus, 64, 20,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& { return Make<MValueButton>(p, r, s, "v", Half(), true); }},
        {"knob", Change::Focus, 104, 44,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& { return Make<MKnob>(p, r, s, "k", "Gain", Half(), true); }},
        {"rotator", Change::Focus, 104, 44,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& { return Make<MRotator>(p, r, s, "o", "Mix", Half(), true); }},
        {"tracker", Change::Focus, 140, 20,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& { return Make<MTracker>(p, r, s, "t", Half(), true); }},
        {"vertical tracker", Change::Focus, 22, 84,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& { return Make<MVTracker>(p, r, s, "u", Fifty(), true); }},
        {"tab set", Change::Focus, 180, 26,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& {
             auto& tabs = static_cast<MTabSet&>(Make<MTabSet>(p, r, s, "tabs", 1));
             for (const char* name : {"Plug-ins", "Add-ons"})
                 tabs.AddButton(MContent(name, MSet<char>(0x18)), nullptr);
             return tabs;
         }},
        {"scroll bar", Change::Focus, 140, 12,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& {
             // Scroll bars are no Tab stops of their own, but a definition may make one.
             auto& bar = Make<MScrollBar>(p, r, s, "h", MOrientation::Horizontal, 0, 99, 40, 20);
             bar.Flags.TabStop = true;
             return bar;
         }},
        {"tile", Change::Hover, 96, 40,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& {
             auto& tile = static_cast<MContainerColored&>(Make<MContainerColored>(p, r, s, "tile"));
             // The corner size and alpha equal those of the tile in the pointer test further down,
             // so both tests look at the same kind of tile.
             tile.CornerSize = 6;
             tile.BackgroundAlpha = 16;
             return tile;
         }},
        {"link", Change::Hover, 110, 20,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& {
             return Make<MStaticLink>(p, r, s, "l", MContent("kestowe.example", MSet<char>(0x18)),
                                      MStringT<60>("https://kestowe.example/"));
         }},
        {"scroll bar", Change::Disable, 140, 12,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& {
             return Make<MScrollBar>(p, r, s, "h", MOrientation::Horizontal, 0, 99, 40, 20);
         }},
        {"vertical scroll bar", Change::Disable, 12, 64,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& {
             return Make<MScrollBar>(p, r, s, "v", MOrientation::Vertical, 0, 99, 40, 20);
         }},
        {"selector", Change::Disable, 84, 20,
         [](MControl& p, MRectT<int> r, Set s) -> MControl& {
             // A plain MControl is enough here: setting ControlType makes it a selector for this
             // row, without constructing a selector class and its contents.
             auto& selector = Make<MControl>(p, r, s, "s");
             selector.ControlType = MControlType::Selector;
             return selector;
         }},
    };
}

// Focus and hover keep StateEnabled, so the right cell differs from the left one by a single flag.
// Disable leaves the switch and returns an empty set, which differs from rest by the missing
// StateEnabled.
MControlState::Set Changed(Change what)
{
    switch (what)
    {
        case Change::Focus: return MControlState::Set(MControlState::StateEnabled | MControlState::StateFocused);
        case Change::Hover: return MControlState::Set(MControlState::StateEnabled | MControlState::StateHover);
        case Change::Disable: break;
    }
    return MControlState::Set(0);
}

/** The relative luminance of a colour as WCAG defines it. */
double Luminance(MColor color)
{
    // Turns an 8-bit channel into linear light. Dark values use the straight segment and the
    // others the power curve: 10 gives about 0.039 and is divided by 12.92, while 11 gives about
    // 0.043 and takes the curve. Alpha plays no part.
    const auto channel = [](unsigned char value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.R) + 0.7152 * channel(color.G) + 0.0722 * channel(color.B);
}

// The order of the arguments does not matter, since the lighter colour is always divided by the
// darker. The result runs from 1 for equal luminances to 21 for black on white, 1.05 / 0.05; the
// added 0.05 also keeps the divisor above zero.
double Contrast(MColor a, MColor b)
{
    const double x = Luminance(a), y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

/** What a state changes in one sample: the pixels that differ, and those of them whose colours contrast by 3:1 or more. */
struct Difference
{
    int Pixels = 0;
    // A subset of Pixels: a pair of colours is tested for contrast only once it has counted as
    // different.
    int Contrasting = 0;
};

/** The sheet: one row per sample, the control at rest on the left and changed on the right. */
class MTexturedStatesTest : public stylepackage::FontFixture
{
protected:
    // In standard pixels, like the sizes in Sample; Sheet scales them when it makes rectangles.
    static constexpr int Gap = 8, LabelWidth = 164;

    // Paints the whole table in a window system of its own and returns the screenshot. It also
    // refills Cells, so Compare is valid only for the sheet made by the latest call.
    MBitmap Sheet(const char* resize)
    {
        MTestGUI gui;
        // A screen that holds the sheet at factor 2.
        gui.System->Screens = {MRectT<int>(0, 0, 2047, 2047)};
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        gui.Module.CurrentStyle = &style;
        // The layout is summed in standard pixels and converted only when a size or rectangle is
        // made, so rounding cannot pile up from row to row.
        const auto x = [&style](int value) { return style.ConvertStandardX(value); };
        const auto y = [&style](int value) { return style.ConvertStandardY(value); };

        const std::vector<Sample> samples = Samples();
        int cellWidth = 0, height = Gap;
        for (const Sample& sample : samples)
        {
            // The widest sample sets the width of both columns, so the right-hand cells line up.
            // That is the tab set with 180.
            cellWidth = std::max(cellWidth, sample.Width);
            height += sample.Height + Gap;
        }
        // With the present table this is 164 + 2 * (180 + 8) + 8 = 548, and the height is 634. At
        // factor 2 the window is 1096 by 1268, which fits the screen set above; larger samples
        // must keep within it.
        const int width = LabelWidth + 2 * (cellWidth + Gap) + Gap;
        MControl& window = gui.MakeWindow("states", MVector2DT<int>(x(width), y(height)));
        window.ControlType = MControlType::Window;
        // One test calls Sheet twice on the same fixture. Without this, the rows of the second
        // sheet would be appended, and Compare would read the rectangles of factor 1 from the
        // picture of factor 2.
        Cells.clear();
        int top = Gap;
        for (const Sample& sample : samples)
        {
            const char* kind =
                sample.What == Change::Focus ? "focused" : sample.What == Change::Hover ? "hovered" : "disabled";
            const MRectT<int> label(x(Gap), y(top), x(LabelWidth) - 1, y(top + sample.Height) - 1);
            PlaceControl<MStatic>(window, label, "n",
                                  MContent((std::string(sample.Name) + " " + kind).c_str(), MSet<char>(0x18)));
            std::vector<MRectT<int>> pair;
            for (int column = 0; column < 2; ++column)
            {
                const int left = LabelWidth + column * (cellWidth + Gap);
                // Rectangles include their last pixel, so the edge beyond it is converted first
                // and 1 is subtracted afterwards. For the button at rest at factor 2, 248 becomes
                // 496 and the last column is 495; converting 247 instead would give 494 and lose a
                // column.
                const MRectT<int> rect(x(left), y(top), x(left + sample.Width) - 1, y(top + sample.Height) - 1);
                const MControlState::Set state =
                    column == 0 ? MControlState::Set(MControlState::StateEnabled) : Changed(sample.What);
                sample.Make(window, rect, state);
                pair.push_back(rect);
            }
            Cells.push_back(pair);
            top += sample.Height + Gap;
        }
        // Showing, invalidating, carrying out the queued invalidations and painting must come in
        // this order before the screenshot, or the picture would lack what is still waiting to be
        // painted.
        gui.Show(window);
        window.Invalidate();
        gui.Windows.PerformQueuedInvalidations();
        gui.System->PaintPending();
        MBitmap shot;
        // EXPECT is used because the fatal ASSERT macros of GoogleTest can only stand in functions
        // that return void.
        EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
        EXPECT_EQ(shot.Size, window.Size) << "the whole sheet";
        // The window goes while the style it was painted with still exists; the style and the GUI
        // are locals and end with the function.
        delete &window;
        return shot;
    }

    /** The pixels of the sample's two cells that differ, and those of them that contrast by 3:1 or more. */
    Difference Compare(const MBitmap& sheet, int sample) const
    {
        const MRectT<int>& rest = Cells[static_cast<size_t>(sample)][0];
        const MRectT<int>& changed = Cells[static_cast<size_t>(sample)][1];
        Difference difference;
        // Both cells of a row have the same size, so the offsets of the rest cell serve for the
        // changed one too.
        for (int y = 0; y <= rest.Bottom - rest.Top; ++y)
            for (int x = 0; x <= rest.Right - rest.Left; ++x)
            {
                const MColor a = sheet.Pixel(rest.Left + x, rest.Top + y);
                const MColor b = sheet.Pixel(changed.Left + x, changed.Top + y);
                // Small deviations do not count as a change. Three channels that differ by 2 each
                // add up to 6 and are skipped; one more step in any channel makes the pixel count.
                if (std::abs(a.R - b.R) + std::abs(a.G - b.G) + std::abs(a.B - b.B) <= 6)
                    continue;
                ++difference.Pixels;
                difference.Contrasting += Contrast(a, b) >= 3.0 ? 1 : 0;
            }
        return difference;
    }

    /** Per sample, the rest and the changed cell in the sheet's pixels. */
    std::vector<std::vector<MRectT<int>>> Cells;
};
} // namespace

TEST_F(MTexturedStatesTest, FocusHoverAndDisabledLooksStandOutAtBothFactors)
{
    const std::vector<Sample> samples = Samples();
    for (const char* resize : {"1", "2"})
    {
        // The factors are single digits, so the first character gives the number that scales the
        // thresholds.
        const int factor = resize[0] - '0';
        const MBitmap sheet = Sheet(resize);
        for (int i = 0; i < static_cast<int>(samples.size()); ++i)
        {
            const Sample& sample = samples[static_cast<size_t>(i)];
            const Difference difference = Compare(sheet, i);
            SCOPED_TRACE(std::string(sample.Name) + " at factor " + resize);
            // At least a line of 24 pixels (48 at factor 2) changes, and for the focus, by 3:1 or more.
            EXPECT_GE(difference.Pixels, 24 * factor);
            // Hovered and disabled rows need only enough changed pixels; a subtle change of tone
            // is acceptable for them.
            if (sample.What == Change::Focus)
            {
                EXPECT_GE(difference.Contrasting, 24 * factor) << difference.Pixels << " pixels change";
            }
        }
    }
}

TEST_F(MTexturedStatesTest, SheetAtFactorOne)
{
    // An empty string means that the picture matches the golden; otherwise the text returned
    // describes the difference and appears in the failure.
    EXPECT_EQ(GoldenImage::Compare(Sheet("1"), "textured_states_1x"), "");
}

TEST_F(MTexturedStatesTest, SheetAtFactorTwo)
{
    EXPECT_EQ(GoldenImage::Compare(Sheet("2"), "textured_states_2x"), "");
}

// The controls here are not wrapped in MStatedControl, so their hover state must come from real
// pointer messages rather than from a State set by the test.
TEST_F(MTexturedStatesTest, ATileAndALinkRepaintAsThePointerEntersAndLeavesThem)
{
    MTestGUI gui;
    MTexturedStyle style;
    stylepackage::InitializeBuiltIn(style, gui.Module, "1");
    gui.Module.CurrentStyle = &style;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 100));
    window.ControlType = MControlType::Window;
    auto& tile = PlaceControl<MContainerColored>(window, {10, 10, 109, 59}, "tile");
    tile.CornerSize = 6;
    tile.BackgroundAlpha = 16;
    PlaceControl<MStaticLink>(window, {150, 20, 279, 39}, "link", MContent("kestowe.example", MSet<char>(0x18)),
                              MStringT<60>("https://kestowe.example/"));
    gui.Show(window);
    // Runs the script, if there is one, and returns the window as it looks then. Unlike Sheet it
    // never invalidates the window itself, so a hover look appears only if the control asks for
    // its own repaint.
    const auto shot = [&](const std::string& script) {
        if (!script.empty())
        {
            gui.System->PostScript(window, script);
            gui.System->RunQueue();
        }
        gui.Windows.PerformQueuedInvalidations();
        gui.System->PaintPending();
        MBitmap bitmap;
        EXPECT_TRUE(gui.System->GetScreenshot(window, bitmap));
        return bitmap;
    };
    // Counts pixels that are not exactly equal, without the tolerance of Compare, so that "back at
    // rest" means an identical picture.
    const auto differing = [](const MBitmap& a, const MBitmap& b, MRectT<int> rect) {
        int count = 0;
        for (int y = rect.Top; y <= rect.Bottom; ++y)
            for (int x = rect.Left; x <= rect.Right; ++x)
                count += a.Pixel(x, y) == b.Pixel(x, y) ? 0 : 1;
        return count;
    };
    // These repeat the rectangles given to the controls above and must change along with them.
    // Factor 1 lets the same numbers serve as pixels of the screenshot.
    const MRectT<int> tileRect(10, 10, 109, 59), linkRect(150, 20, 279, 39);
    const MBitmap rest = shot("");
    const MBitmap overTile = shot("move 60 35");
    // The tile covers 100 by 50 pixels, so more than a fifth of it must change; a mere outline
    // would not reach that.
    EXPECT_GT(differing(rest, overTile, tileRect), 1000) << "the tile shows the pointer";
    EXPECT_EQ(differing(rest, overTile, linkRect), 0);
    const MBitmap overLink = shot("move 200 30");
    EXPECT_EQ(differing(rest, overLink, tileRect), 0) << "the tile is back at rest";
    EXPECT_GT(differing(rest, overLink, linkRect), 50) << "the link shows the pointer";
    // The point lies inside the window but outside both controls, so the link has to notice that
    // the pointer left it for bare window.
    const MBitmap away = shot("move 290 90");
    EXPECT_EQ(differing(rest, away, linkRect), 0) << "the link is back at rest";
    delete &window;
}

// The minimal height of the control is compared with the height of its mark in the "on" state, for
// a check box and a radio button at both factors. A control lower than its mark would leave no
// room for a whole ring.
TEST_F(MTexturedStatesTest, ACheckBoxIsNeverLowerThanItsMarkSoThatTheFocusRingIsWhole)
{
    for (const char* resize : {"1", "2"})
    {
        MTestGUI gui;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, gui.Module, resize);
        gui.Module.CurrentStyle = &style;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 100));
        auto& box = *new MCheckBox(window, "c", MContent("VST3"), MTypeStorage<char, char>(1));
        auto& radio = *new MCheckBox(window, "r", MContent("Mono"));
        radio.BoxFlags |= MCheckBox::Radio;
        gui.Show(window);
        for (MCheckBox* control : {&box, &radio})
        {
            control->DetectMinimalSize();
            // Check boxes and radio buttons have separate descriptors in the style, so each is
            // measured against its own mark.
            MTexturedStyle::CheckBoxDescriptor& descriptor = control == &radio ? style.RadioButton : style.CheckBox;
            EXPECT_GE(control->MinimalSize.Y, descriptor.On.GetNormal().Height)
                << resize << " " << control->ID.GetSTDString();
        }
        delete &window;
    }
}
