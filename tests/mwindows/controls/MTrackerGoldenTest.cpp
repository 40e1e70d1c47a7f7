/*
 * Paints a sheet of trackers for each scale factor and compares it with a stored image. Sheet sets
 * up the style at the wanted factor, lays out five rows of nine trackers in standard units
 * converted to pixels, assigns each row's state to its trackers and returns a screenshot of the
 * painted window. The states are written directly instead of being reached through events. The two
 * tests differ only in the factor and the golden's name.
 */
#include "mwindows/controls/MTracker.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/values/MValueNumber.h"

#include "../../common/GoldenImage.h"
#include "../core/MInteractionTestSupport.h"
#include "../styles/StylePackageSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

//==============================================================================
// Horizontal, interval and vertical trackers in the built-in package "Charcoal", painted by the
// textured style and drawn by the software drawer into a window of the headless window system,
// at factors 1 and 2: one row per state (at rest, hovered, focused, pressed, disabled), each
// with trackers at a few values. Goldens in tests/mwindows/data/golden, rewritten with
// KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
template <class T>
using Stated = MStatedControl<T>;

using Int = MValueNumber<int, int, 1, 0>;

// With a range of 0 to 100 the number is also the handle's percentage of the track. Each call
// below hands the new object straight to a tracker's constructor.
Int* Percent(int number)
{
    return new Int(Int::StorageType(number), 0, 100);
}


// The order here is the order of the rows, and the array's length sets the window's height, so a
// new state changes both goldens. Zero stands for disabled, and Sheet tests for it to disable the
// control as well.
const unsigned char States[] = {
    MControlState::StateEnabled,
    MControlState::StateEnabled | MControlState::StateHover,
    MControlState::StateEnabled | MControlState::StateFocused,
    MControlState::StateEnabled | MControlState::StatePressed | MControlState::StateHover,
    0,
};

class MTrackerGoldenTest : public stylepackage::FontFixture
{
protected:
    MBitmap Sheet(const char* resize)
    {
        MWindowsModule module;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, module, resize);
        // Right and Bottom are inclusive, so the edge one past them is converted and 1 taken off
        // again. At factor 2 a span of 8 to 159 becomes 16 to 319, exactly twice 152 wide;
        // converting 159 itself would lose a pixel.
        const auto scaled = [&style](MRectT<int> rect) {
            return MRectT<int>(style.ConvertStandardX(rect.Left), style.ConvertStandardY(rect.Top),
                               style.ConvertStandardX(rect.Right + 1) - 1, style.ConvertStandardY(rect.Bottom + 1) - 1);
        };
        constexpr int rowHeight = 96;
        const int rows = static_cast<int>(std::size(States));
        // The bitmap outlives the inner block, which destroys the GUI while the style its window
        // points at still exists.
        MBitmap shot;
        {
            MTestGUI gui;
            MControl& window = gui.MakeWindow(
                "w", MVector2DT<int>(style.ConvertStandardX(420), style.ConvertStandardY(8 + rows * rowHeight)));
            window.Style = &style;
            for (int row = 0; row < rows; ++row)
            {
                // Rows start at 8, 104, 200, 296 and 392. The tallest trackers end at y + 87, so
                // they stay clear of the next row.
                const int y = 8 + row * rowHeight;
                std::vector<MControlValue*> trackers;
                const auto place = [&](MControlValue& tracker) { trackers.push_back(&tracker); };
                // Horizontal trackers at 40 %, 100 % and 0 %, and a narrow one.
                place(PlaceControl<Stated<MTracker>>(window, scaled({8, y + 4, 159, y + 25}), "h", Percent(40), true));
                place(PlaceControl<Stated<MTracker>>(window, scaled({8, y + 34, 159, y + 55}), "h", Percent(100), true));
                place(PlaceControl<Stated<MTracker>>(window, scaled({8, y + 64, 159, y + 85}), "h", Percent(0), true));
                // Intervals of 20 to 70 % and 0 to 100 %, and a tracker without value.
                place(PlaceControl<Stated<MTracker>>(window, scaled({172, y + 4, 323, y + 25}), "i", Percent(20), true,
                                                     Percent(70), true));
                place(PlaceControl<Stated<MTracker>>(window, scaled({172, y + 34, 323, y + 55}), "i", Percent(0), true,
                                                     Percent(100), true));
                place(PlaceControl<Stated<MTracker>>(window, scaled({172, y + 64, 243, y + 85}), "n"));
                // Vertical trackers at 25 % and 80 %, and one without value.
                place(PlaceControl<Stated<MVTracker>>(window, scaled({336, y + 4, 357, y + 87}), "v", Percent(25), true));
                place(PlaceControl<Stated<MVTracker>>(window, scaled({364, y + 4, 385, y + 87}), "v", Percent(80), true));
                place(PlaceControl<Stated<MVTracker>>(window, scaled({392, y + 4, 413, y + 87}), "v"));
                for (MControlValue* tracker : trackers)
                {
                    const MControlState::Set state(States[row]);
                    // State is reached through the stated type, not through MControlValue, hence
                    // the casts. The static_cast holds only as long as the two types used above
                    // are the only ones placed.
                    if (auto* horizontal = dynamic_cast<Stated<MTracker>*>(tracker))
                        horizontal->State = state;
                    else
                        static_cast<Stated<MVTracker>*>(tracker)->State = state;
                    if (States[row] == 0)
                        tracker->SetEnabled(false);
                }
            }
            gui.Show(window);
            // The order matters: the invalidation has to be queued and carried out before there is
            // anything to paint, and the screenshot reads what was painted.
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
        }
        return shot;
    }
};
} // namespace

TEST_F(MTrackerGoldenTest, TrackersInTheirStatesAtFactorOne)
{
    // Compare returns an empty string for a match; otherwise its text becomes the failure message.
    const std::string difference = GoldenImage::Compare(Sheet("1"), "controls_trackers_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MTrackerGoldenTest, TrackersInTheirStatesAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Sheet("2"), "controls_trackers_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}
