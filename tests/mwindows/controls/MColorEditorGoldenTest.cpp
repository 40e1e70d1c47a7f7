#include "mwindows/controls/MColorEditor.h"

#include "mwindows/styles/MTexturedStyle.h"

#include "../../common/GoldenImage.h"
#include "../core/MInteractionTestSupport.h"
#include "../styles/StylePackageSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

//==============================================================================
// The colour editor and the colour buttons in the built-in package "Charcoal", painted by the
// textured style and drawn by the software drawer into a window of the headless window system,
// at factors 1 and 2. Goldens in tests/mwindows/data/golden, rewritten with
// KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
using GoldenStorage = MColorEditor::ColorStorage;
template <class T>
using ColorStated = MStatedControl<T>;

class MColorEditorGoldenTest : public stylepackage::FontFixture
{
protected:
    /** A window of width × height units whose controls fill builds, painted and taken as a picture. */
    MBitmap Sheet(const char* resize, int width, int height, const std::function<void(MControl&, MTexturedStyle&)>& fill)
    {
        MWindowsModule module;
        MTexturedStyle style;
        stylepackage::InitializeBuiltIn(style, module, resize);
        MBitmap shot;
        {
            MTestGUI gui;
            MControl& window = gui.MakeWindow(
                "w", MVector2DT<int>(style.ConvertStandardX(width), style.ConvertStandardY(height)));
            window.ControlType = MControlType::Window;
            window.Style = &style;
            fill(window, style);
            gui.Show(window);
            window.Invalidate();
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            EXPECT_TRUE(gui.System->GetScreenshot(window, shot));
        }
        return shot;
    }

    /** An editor with its caption, showing a saturated orange over a previous teal. */
    MBitmap Editor(const char* resize)
    {
        return Sheet(resize, 560, 480, [](MControl& window, MTexturedStyle&) {
            auto* editor = new MColorEditor(window, "ColorEditor", GoldenStorage());
            editor->SetCaption("Select a color", MCaptionType::Normal);
            window.SetClientLayout(editor);
            editor->SetColorEdited(GoldenStorage(MColor(0x20, 0x90, 0x90, 0xFF)), 1, 1);
            editor->SetColorEdited(GoldenStorage(MColor(0xF0, 0x80, 0x20, 0xC0)), 1, 0);
        });
    }

    /**
     * Colour buttons at rest, hovered, pressed and disabled, one with a transparent colour, a
     * swatch without background and a select button.
     */
    MBitmap Buttons(const char* resize)
    {
        return Sheet(resize, 200, 72, [](MControl& window, MTexturedStyle& style) {
            const auto units = [&style](int left, int top, int width, int height) {
                return MRectT<int>(style.ConvertStandardX(left), style.ConvertStandardY(top),
                                   style.ConvertStandardX(left + width) - 1, style.ConvertStandardY(top + height) - 1);
            };
            const unsigned char states[] = {
                MControlState::StateEnabled,
                MControlState::StateEnabled | MControlState::StateHover,
                MControlState::StateEnabled | MControlState::StatePressed,
                0,
            };
            for (int i = 0; i < 4; ++i)
            {
                auto& button = PlaceControl<ColorStated<MColorButton>>(window, units(8 + i * 46, 8, 40, 24), "c",
                                                                  GoldenStorage(MColor(0x30, 0x60, 0xE0, 0xFF)));
                button.State = MControlState::Set(states[i]);
                button.SetEnabled(states[i] != 0);
            }
            PlaceControl<MColorButton>(window, units(8, 40, 40, 24), "clear", GoldenStorage(MColor(0xE0, 0x40, 0x40, 0)));
            auto& swatch =
                PlaceControl<MColorButton>(window, units(54, 40, 40, 24), "swatch", GoldenStorage(MColor(0x40, 0xC0, 0x40)));
            swatch.SetShowBackground(0);
            PlaceControl<MColorSelectButton>(window, units(100, 40, 92, 24), "select",
                                             GoldenStorage(MColor(0xF0, 0xC0, 0x20, 0xFF)));
        });
    }
};
} // namespace

TEST_F(MColorEditorGoldenTest, EditorAtFactorOne)
{
    const std::string difference = GoldenImage::Compare(Editor("1"), "controls_coloreditor_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MColorEditorGoldenTest, EditorAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Editor("2"), "controls_coloreditor_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MColorEditorGoldenTest, ColourAndSelectButtonsAtFactorOne)
{
    const std::string difference = GoldenImage::Compare(Buttons("1"), "controls_colorbuttons_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST_F(MColorEditorGoldenTest, ColourAndSelectButtonsAtFactorTwo)
{
    const std::string difference = GoldenImage::Compare(Buttons("2"), "controls_colorbuttons_2x");
    EXPECT_TRUE(difference.empty()) << difference;
}
