/*
 * Paints three sheets of choice controls off screen and compares each picture with a stored one,
 * once per factor. A test passes its factor as text to a sheet builder, which hands Sheet a size
 * in units and a callback that places the controls. Sheet sets up the style, opens a window, runs
 * the callback, paints and returns a bitmap, and GoldenImage::Compare turns that into a text that
 * is empty on a match. Hover, focus and selection are written directly instead of being reached
 * through mouse input.
 */
#include "mwindows/controls/MSelector.h"
#include "mwindows/controls/MSwitcher.h"
#include "mwindows/controls/MZoomer.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/values/MValueList.h"

#include "../../common/GoldenImage.h"
#include "../core/MInteractionTestSupport.h"
#include "../styles/StylePackageSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

//==============================================================================
// Zoomers, switchers and selectors in the built-in package "Charcoal", painted by the textured
// style and drawn by the software drawer into a window of the headless window system, at
// factors 1 and 2. Goldens in tests/mwindows/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
// Wraps a control whose State a sheet writes by hand, as Switchers does for hover and focus.
template <class T>
using Stated = MStatedControl<T>;

// Seven entries with static lifetime, so the array outlives each list built over it. Changing the
// order or the count changes the pictures.
const char* const Waves[] = {"Sine", "Triangle", "Saw", "Square", "Noise", "Pulse", "Random"};

// Builds a fresh list on each call, so two controls never share one selection. The index counts
// from zero: Wave(4) selects "Noise", the fifth entry.
MValueStaticStringList* Wave(int index)
{
    auto* value = new MValueStaticStringList(Waves, static_cast<int>(std::size(Waves)), 0);
    value->SetAvailableValue(index);
    return value;
}

class MChoiceControlsGoldenTest : public stylepackage::FontFixture
{
protected:
    /** Sizes in standard units converted by the style. */
    struct Units
    {
        MTexturedStyle& Style;
        // Converts the far edge, left + width, instead of the width alone, so rectangles that
        // touch in units also touch in pixels after rounding. The 1 is subtracted because right
        // and bottom are inclusive: where a unit is one pixel, (8, 8, 200, 18) becomes 8, 8, 207,
        // 25.
        MRectT<int> operator()(int left, int top, int width, int height) const
        {
            return MRectT<int>(Style.ConvertStandardX(left), Style.ConvertStandardY(top),
                               Style.ConvertStandardX(left + width) - 1, Style.ConvertStandardY(top + height) - 1);
        }
    };

    /** A window of width × height units whose controls fill builds, painted and taken as a picture. */
    MBitmap Sheet(const char* resize, int width, int height, const std::function<void(MControl&, Units)>& fill)
    {
        // Module and style are declared outside the inner block because the window keeps a pointer
        // to the style; both must outlive the GUI.
        MWindowsModule module;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, module, resize);
        MBitmap shot;
        {
            // The GUI lives only in this block. The screenshot is therefore taken before the block
            // ends, into a bitmap declared outside it.
            MTestGUI gui;
            MControl& window = gui.MakeWindow(
                "w", MVector2DT<int>(style.ConvertStandardX(width), style.ConvertStandardY(height)));
            window.ControlType = MControlType::Window;
            window.Style = &style;
            fill(window, Units{style});
            gui.Show(window);
            // The order matters from here: Invalidate asks for a repaint, the queued invalidations
            // are then carried out, the pending paint runs, and only after that does the
            // screenshot hold the controls.
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // cannot be used in a function that returns a bitmap.
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
        }
        return shot;
    }

    /**
     * Zoomers over 0 … 100: a page of 25 at 10, the same locked, the whole range (nothing to
     * scroll or zoom out), and a vertical one with a page of 40 at 50.
     */
    MBitmap Zoomers(const char* resize)
    {
        return Sheet(resize, 260, 176, [](MControl& window, Units units) {
            const MSet<char> all(MZoomer::AllButtons);
            auto& view = PlaceControl<MZoomer>(window, units(8, 8, 200, 18), "view", MOrientation::Horizontal, 0.0,
                                               100.0, all, 1.0);
            // The arguments are range start, range end, position and page, so this page covers 10
            // to 35.
            view.SetAll(0, 100, 10, 25, false);
            auto& locked = PlaceControl<MZoomer>(window, units(8, 36, 200, 18), "locked", MOrientation::Horizontal,
                                                 0.0, 100.0, all, 1.0);
            // This page covers 60 to 70; the lock is applied after the values are set.
            locked.SetAll(0, 100, 60, 10, false);
            locked.SetLocked(MTypeStorage<char, char>(1), false);
            auto& whole = PlaceControl<MZoomer>(window, units(8, 64, 200, 18), "whole", MOrientation::Horizontal, 0.0,
                                                100.0, all, 1.0);
            // Position 0 with a page of 100 fills the whole range.
            whole.SetAll(0, 100, 0, 100, false);
            auto& scrollOnly = PlaceControl<MZoomer>(window, units(8, 92, 200, 18), "bar", MOrientation::Horizontal,
                                                     0.0, 100.0, MSet<char>(0), 1.0);
            // The empty button set leaves a plain bar, and the page from 75 to 100 touches the end
            // of the range.
            scrollOnly.SetAll(0, 100, 75, 25, false);
            auto& vertical = PlaceControl<MZoomer>(window, units(224, 8, 18, 160), "vertical", MOrientation::Vertical,
                                                   0.0, 100.0, all, 1.0);
            // The page covers 50 to 90, leaving a gap of 10 at the end of the range.
            vertical.SetAll(0, 100, 50, 40, false);
        });
    }

    /** Switchers at rest, hovered, focused and disabled, one without arrows and one without a value. */
    MBitmap Switchers(const char* resize)
    {
        return Sheet(resize, 252, 104, [](MControl& window, Units units) {
            // One entry per switcher, in drawing order. The last entry has no bits set, which the
            // loop below takes as disabled.
            const unsigned char states[] = {
                MControlState::StateEnabled,
                MControlState::StateEnabled | MControlState::StateHover,
                MControlState::StateEnabled | MControlState::StateFocused,
                0,
            };
            // Fills two columns from left to right: i % 2 picks the column and i / 2 the row. For
            // i = 3 the switcher starts at 8 + 122 = 130 across and 8 + 32 = 40 down.
            for (int i = 0; i < static_cast<int>(std::size(states)); ++i)
            {
                auto& switcher = PlaceControl<Stated<MSwitcher>>(
                    window, units(8 + (i % 2) * 122, 8 + (i / 2) * 32, 114, 22), "wave", Wave(i), true);
                switcher.State = MControlState::Set(states[i]);
                // Enabled is derived from the same entry as State, so the two agree for each
                // switcher.
                switcher.SetEnabled(states[i] != 0);
            }
            // The third row continues the spacing of the loop, 8 + 2 * 32 = 72. The final false
            // removes the arrows.
            PlaceControl<MSwitcher>(window, units(8, 72, 114, 22), "plain", Wave(4), true, false);
            PlaceControl<MSwitcher>(window, units(130, 72, 114, 22), "empty");
        });
    }

    /** A grid of seven items in three columns with the fifth selected and the second hovered, over a row of three. */
    MBitmap Selectors(const char* resize)
    {
        return Sheet(resize, 236, 120, [](MControl& window, Units units) {
            // Seven items in three columns make rows of three, three and one, so the sheet also
            // shows an incomplete last row.
            auto& grid = PlaceControl<MSelector>(window, units(8, 8, 220, 72), "grid", Wave(4), true);
            grid.Settings |= MSelector::GridArrangement;
            grid.Columns = 3;
            // Counts from zero like the selection, so 1 is "Triangle", next to the first item in
            // the top row.
            grid.Hovered = 1;
            auto& row = PlaceControl<MSelector>(window, units(8, 88, 220, 24), "row");
            for (const char* text : {"Low", "Mid", "High"})
                row.AddItem(MContent(text, MSet<char>(0x18)));
            // Index 2 selects "High", the last item. It is set after the loop, when the item
            // exists.
            row.SetSelected(MTypeStorage<int, int>(2), false);
        });
    }
};
} // namespace

// The factor reaches the style as the text "1", and the suffix of the golden's name has to match
// it. On a mismatch the returned text becomes the failure message.
TEST_F(MChoiceControlsGoldenTest, ZoomersAtFactorOne)
{
    const std::string difference = GoldenImage::Compare(Zoomers("1"), "controls_zoomers_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MChoiceControlsGoldenTest, ZoomersAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Zoomers("2"), "controls_zoomers_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MChoiceControlsGoldenTest, SwitchersAtFactorOne)
{
    const std::string difference = GoldenImage::Compare(Switchers("1"), "controls_switchers_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MChoiceControlsGoldenTest, SwitchersAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Switchers("2"), "controls_switchers_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MChoiceControlsGoldenTest, SelectorGridWithASelectionAtFactorOne)
{
    const std::string difference = GoldenImage::Compare(Selectors("1"), "controls_selectors_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MChoiceControlsGoldenTest, SelectorGridWithASelectionAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Selectors("2"), "controls_selectors_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}
