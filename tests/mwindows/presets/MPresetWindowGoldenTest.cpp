/*
 * Builds preset windows and preset caption buttons off screen and checks them by picture or by
 * measured size. Each helper writes a presets file to a scratch home, initialises a style for the
 * given factor, binds a manager to a fake object and then drives layout by hand. The picture
 * helpers also paint, and return a bitmap that the tests hand to GoldenImage::Compare, where an
 * empty answer means a match. The size helper reads the button's laid-out control instead, so its
 * bounds are tested without a picture.
 */
#include "mwindows/presets/MPresetWindow.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MToolkitControlServices.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include "../../common/GoldenImage.h"
#include "../core/MInteractionTestSupport.h"
#include "../styles/StylePackageSupport.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

//==============================================================================
// The preset window with its fewest and its most controls, and a caption row of preset buttons,
// in the built-in package "Charcoal", painted by the textured style and drawn by the software
// drawer in the headless window system, at factors 1 and 2. Goldens in
// tests/mwindows/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
// Has what fills the window: information with a line break and an author, a favourite, nested
// folders and a folder name outside ASCII.
const char* const Named = R"(<Demopresets>
  <preset name="Warm Pad" info="Soft strings&#10;Author: Ann"/><preset name="Bass Lead" Favourite="1"/><preset name="Bright Keys"/>
  <Directory Name="Drums"><preset name="Kick"/><Directory Name="Snares"><preset name="Tight"/></Directory></Directory>
  <Directory Name="Ärger"><preset name="Noise"/></Directory>
</Demopresets>)";

// The single preset has no name, which makes the window leave out the controls that need names,
// such as the search.
const char* const Unnamed = R"(<Demopresets><preset><state value="1"/></preset><Directory Name="Drums"/></Demopresets>)";

class MPresetWindowGoldenTest : public stylepackage::FontFixture
{
protected:
    /** The preset window opened for a window of the module, painted and taken as a picture. */
    MBitmap Window(const char* resize, bool full)
    {
        PresetTest::Folders folders;
        MScratchFolder::Write(folders.User("Demo.presets"), full ? Named : Unnamed);
        // The switch is global to the program, so its value is kept here and put back after the
        // window is gone.
        const bool secret = MWindows::EnableSecretFeatures;
        MWindows::EnableSecretFeatures = full;
        MWindowsModule module;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, module, resize);
        // Declared outside the inner block so that the picture outlives the GUI. The windows point
        // to the style, so the block ends them before the style and the module are destroyed.
        MBitmap shot;
        {
            MTestGUI gui;
            // The window's close button as the program makes it.
            MToolkitControlServices toolkit;
            MControlServices* previous = MControlServices::Set(&toolkit);
            PresetTest::FakePresetObject object;
            MPresetManager manager;
            manager.Initialize(object, "Demo", nullptr, MStringT<60>());
            // The full picture also shows a current preset; with the empty ID none is marked.
            manager.CurrentPreset.PresetID = MStringT<60>(full ? "Bass Lead" : "");
            MControl& owner = gui.MakeWindow("owner", MVector2DT<int>(100, 100));
            owner.Style = &style;
            gui.Show(owner);
            // This call toggles: here it opens the window, and the same call below closes it
            // again.
            manager.ShowPresetWindow(owner, false);
            MControl& window = *manager.PresetWindow;
            // The style is set once the window is already open, so it has to be invalidated. The
            // queued layout must run before the painting, and the painting before the screenshot,
            // or the picture would show an earlier state.
            window.Style = &style;
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
            // The folder column is never narrower than its caption: the title and switches stay whole.
            MControl& tree = *manager.PresetWindow->Tree;
            EXPECT_GE(tree.Size.X, style.GetCollapsedControlSize(tree).X) << "factor " << resize;
            // Closed while the toolkit services are still installed; they live in this block, so
            // the previous ones go back before it ends.
            manager.ShowPresetWindow(owner, false);
            MControlServices::Set(previous);
        }
        MWindows::EnableSecretFeatures = secret;
        return shot;
    }

    /** A window whose caption holds the preset buttons, the clipboard buttons and the randomizer's button. */
    MBitmap Caption(const char* resize)
    {
        PresetTest::Folders folders;
        MScratchFolder::Write(folders.User("Demo.presets"), Named);
        MWindowsModule module;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, module, resize);
        MBitmap shot;
        {
            MTestGUI gui;
            PresetTest::FakePresetObject object;
            MPresetManager manager;
            manager.Initialize(object, "Demo", nullptr, MStringT<60>());
            manager.CurrentPreset.PresetName = MStringT<60>("Warm Pad");
            // Sizes are given in standard units and converted by the style, so both factors
            // picture the same layout at different scales.
            MControl& window = gui.MakeWindow("w", MVector2DT<int>(style.ConvertStandardX(420), style.ConvertStandardY(60)));
            window.ControlType = MControlType::Window;
            window.Style = &style;
            auto* panel = new MControl(window, "editor");
            panel->SetCaption("Editor", MCaptionType::Normal);
            window.SetClientLayout(panel);
            // The three calls fill one caption from left to right or right to left as the style
            // decides; their order is part of the picture.
            manager.CreateCaptionButton(*panel, 1, false, true, true);
            manager.CreateCaptionButtonsCopyPaste(*panel);
            manager.CreateCaptionButtonRandom(*panel, false, true);
            gui.Show(window);
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
        }
        return shot;
    }

    // What the width test needs to know of the button. The defaults matter when no button is
    // found: both widths would then be 0 and compare equal, but Adaptive false and UpperCase true
    // still make the test fail.
    struct PresetsFace
    {
        int Width = 0;
        int MaximalWidth = 0;
        int MinimalWidth = 0;
        bool Adaptive = false;
        bool UpperCase = true;
    };

    /** The laid-out "Presets" button control of a caption showing name, with the style's conversions of 100 and 320. */
    PresetsFace PresetsButtonFace(const char* resize, const char* name)
    {
        PresetTest::Folders folders;
        MScratchFolder::Write(folders.User("Demo.presets"), Named);
        MWindowsModule module;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, module, resize);
        PresetsFace face;
        MTestGUI gui;
        PresetTest::FakePresetObject object;
        MPresetManager manager;
        manager.Initialize(object, "Demo", nullptr, MStringT<60>());
        manager.CurrentPreset.PresetName = MStringT<60>(name);
        // At 1200 units the caption has room to spare, so a button of 320 is held back by its own
        // bound and not by the window.
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(style.ConvertStandardX(1200), style.ConvertStandardY(60)));
        window.ControlType = MControlType::Window;
        window.Style = &style;
        auto* panel = new MControl(window, "editor");
        panel->SetCaption("Editor", MCaptionType::Normal);
        window.SetClientLayout(panel);
        MCaptionButton* presets = manager.CreateCaptionButton(*panel, 1, false, false, false);
        gui.Show(window);
        gui.Windows.PerformQueuedInvalidations();
        // The cast gives null when the style has no control for this caption button or one of
        // another type; the defaults are returned then.
        auto* button = dynamic_cast<MButton*>(style.GetCaptionButtonControl(*panel, *presets));
        if (button == nullptr)
            return face;
        face.Width = button->Size.X;
        // The bounds pass through the same style as the layout, so rounding at a factor affects
        // both sides of the comparison alike.
        face.MaximalWidth = style.ConvertStandardX(320);
        face.MinimalWidth = style.ConvertStandardX(100);
        face.Adaptive = (button->ButtonFlags & MButton::AdaptiveContentEnabled) != 0;
        face.UpperCase = button->Flags.UpperCase;
        return face;
    }
};
} // namespace

// A long preset name is cut at 320 standard units; a short one keeps the button 100 wide, so the
// caption does not jump as presets change. The name adapts and is never shown in capitals.
TEST_F(MPresetWindowGoldenTest, PresetsButtonWidthIsBoundedAtBothFactors)
{
    // 200 wide letters need far more than 320 units, so the upper bound must take effect.
    const std::string longName(200, 'W');
    for (const char* resize : {"1", "2"})
    {
        // Adds the factor to each failure message, as both rounds run the same assertions.
        SCOPED_TRACE(resize);
        const PresetsFace shortFace = PresetsButtonFace(resize, "Pad");
        EXPECT_EQ(shortFace.Width, shortFace.MinimalWidth);
        EXPECT_TRUE(shortFace.Adaptive);
        EXPECT_FALSE(shortFace.UpperCase);
        const PresetsFace longFace = PresetsButtonFace(resize, longName.c_str());
        EXPECT_EQ(longFace.Width, longFace.MaximalWidth);
        EXPECT_TRUE(longFace.Adaptive);
    }
}

TEST_F(MPresetWindowGoldenTest, FewestControlsAtFactorOne)
{
    // The factor is passed as text, and false chooses the unnamed preset with the secret features
    // off. The golden's name carries both choices, so no two tests share a picture.
    const std::string difference = GoldenImage::Compare(Window("1", false), "presets_window_plain_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MPresetWindowGoldenTest, FewestControlsAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Window("2", false), "presets_window_plain_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MPresetWindowGoldenTest, MostControlsAtFactorOne)
{
    // True chooses the named library and turns the secret features on, which brings the controls
    // that the plain window lacks.
    const std::string difference = GoldenImage::Compare(Window("1", true), "presets_window_full_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MPresetWindowGoldenTest, MostControlsAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Window("2", true), "presets_window_full_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MPresetWindowGoldenTest, CaptionButtonsAtFactorOne)
{
    // The caption picture does not touch the secret switch; it depends on the factor alone.
    const std::string difference = GoldenImage::Compare(Caption("1"), "presets_caption_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MPresetWindowGoldenTest, CaptionButtonsAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Caption("2"), "presets_caption_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}
