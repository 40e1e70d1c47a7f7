#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../../common/GoldenImage.h"
#include "../styles/StylePackageSupport.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

//==============================================================================
// The basic controls in the built-in package "Charcoal", painted by the textured style and
// drawn by the software drawer into a window of the headless window system: push buttons at
// rest, hovered, pressed, switched on and disabled, buttons without background and their
// overlays, check boxes off, on, grayed, as radio buttons and disabled, texts, a link, a colour
// box, a section title and tiles. Goldens
// in tests/mwindows/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MControlsGoldenTest : public stylepackage::FontFixture
{
protected:
    void SetUp() override
    {
        stylepackage::FontFixture::SetUp();
        stylepackage::InitializeBuiltIn(Style, Module, "1");
    }

    MWindowsModule Module;
    MTexturedStyle Style;
};
} // namespace

TEST_F(MControlsGoldenTest, BasicControlsInTheirStates)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(420, 236));
    window.Style = &Style;

    // Push buttons: rest, hovered, pressed, switched on, disabled.
    MButton* buttons[5];
    const char* faces[] = {"Install", "Repair", "Remove", "Switch", "Disabled"};
    for (int i = 0; i < 5; ++i)
        buttons[i] = &PlaceControl<MButton>(window, {8 + 82 * i, 8, 83 + 82 * i, 33}, "b", MContent(faces[i]), nullptr);
    buttons[3]->SetSwitched(1);
    buttons[4]->SetEnabled(false);

    // Buttons without background: rest, hovered, pressed, emphasised.
    MButton* overlays[4];
    for (int i = 0; i < 4; ++i)
    {
        overlays[i] = &PlaceControl<MButton>(window, {8 + 36 * i, 42, 37 + 36 * i, 67}, "o",
                                             MContent(MStdIcon::Help));
        overlays[i]->SetShowBackground(0);
    }
    overlays[3]->ButtonFlags |= MButton::Emphasized;
    PlaceControl<MButton>(window, {156, 42, 281, 67}, "preset", MButton::Preset::Ok);

    // Check boxes: off, on, grayed; a radio group; disabled.
    MCheckBox* boxes[6];
    const char* labels[] = {"VST3", "AU", "AAX", "Mono", "Stereo", "Locked"};
    for (int i = 0; i < 6; ++i)
        boxes[i] = &PlaceControl<MCheckBox>(window, {8 + 68 * i, 76, 73 + 68 * i, 95}, "c", MContent(labels[i]));
    boxes[0]->SetCheck(MTypeStorage<char, char>(0));
    boxes[1]->SetCheck(MTypeStorage<char, char>(1));
    boxes[2]->SetCheck(MTypeStorage<char, char>(2));
    MCheckBoxGroup group;
    group.Add(*boxes[3]);
    group.Add(*boxes[4]);
    boxes[4]->SetCheck(MTypeStorage<char, char>(1));
    boxes[5]->SetCheck(MTypeStorage<char, char>(1));
    boxes[5]->SetEnabled(false);

    // Texts, a link, a colour box and a section title.
    PlaceControl<MStatic>(window, {8, 104, 107, 123}, "s", MContent("Add-ons", MSet<char>(0x18)));
    PlaceControl<MLabel>(window, {112, 104, 171, 123}, "l", MContent("Folder", MSet<char>(0x18)));
    PlaceControl<MStaticLink>(window, {176, 104, 285, 123}, "k", MContent("kestowe.example", MSet<char>(0x18)),
                              MStringT<60>("https://kestowe.example/"));
    MColorBox& colour = PlaceControl<MColorBox>(window, {290, 104, 329, 123}, "x");
    colour.Color = MColor(0x01, 0x69, 0x89, 255);
    colour.CornerRadius = 4;
    PlaceControl<MStaticInverted>(window, {334, 104, 411, 123}, "t", MContent("Section", MSet<char>(0x18)));

    // Tiles as the installer shows them (a faint tint, green when selected), one with a help
    // button; a panel.
    MContainerColored& plain = PlaceControl<MContainerColored>(window, {8, 132, 107, 179}, "tile");
    plain.CornerSize = 6;
    plain.BackgroundAlpha = 16;
    PlaceControl<MStatic>(plain, {8, 14, 91, 33}, "n", MContent("Bass", MSet<char>(0x18)));
    MContainerColored& selected = PlaceControl<MContainerColored>(window, {116, 132, 215, 179}, "tile");
    selected.CornerSize = 6;
    selected.Flags.ShowPressed = true;
    selected.Click(1);
    PlaceControl<MStatic>(selected, {8, 14, 91, 33}, "n", MContent("Drums", MSet<char>(0x18)));
    MContainerColored& helped = PlaceControl<MContainerColored>(window, {224, 132, 323, 179}, "tile", char(1));
    helped.CornerSize = 6;
    helped.BackgroundAlpha = 16;
    MPanel& panel = PlaceControl<MPanel>(window, {332, 132, 411, 227}, "p");
    PlaceControl<MButton>(panel, {8, 8, 71, 33}, "in", MContent("Inside"));

    gui.Show(window);
    // States that a re-initialisation would clear are set once the window stands.
    buttons[1]->WindowFlags.MouseInside = true;
    buttons[2]->ButtonFlags |= MButton::PushedByMouse;
    overlays[1]->WindowFlags.MouseInside = true;
    overlays[2]->ButtonFlags |= MButton::PushedByMouse;
    window.Invalidate();
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();

    MBitmap shot;
    ASSERT_TRUE(gui.System->GetScreenshot(window, shot));
    const std::string difference = GoldenImage::Compare(shot, "controls_basic_1x");
    EXPECT_TRUE(difference.empty()) << difference;
}
