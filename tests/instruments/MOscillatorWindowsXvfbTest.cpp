// The oscillator's secondary windows end to end on a real X server (Xvfb, no window manager):
// each opens as a real SDL window that the server shows under its title, and a click of xdotool's
// pointer on its closing button hides it again. Each step waits for the window or the state it
// needs, with a deadline; none sleeps for a fixed time.

#include "instruments/MHarmonicsGenerator.h"
#include "instruments/MOscillatorAdvancedSettings.h"
#include "instruments/MOscillatorStepWindows.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/core/MControlServices.h"

#include "../mwindows/support/MSDLTestFixture.h"

#include <functional>
#include <memory>
#include <string>

namespace
{
class MOscillatorWindowsXvfbTest : public MSDLTestFixture
{
protected:
    void SetUp() override
    {
        MSDLTestFixture::SetUp();
        if (IsSkipped())
            return;
        Previous = MControlServices::Set(Windows->GetToolkitServices());
        Owner = new MWindow(*Module.GetRootControl(), "Main");
        Owner->Flags.AutoSize = false;
        Owner->WindowFlags.AutoSaveState = false;
        Owner->Size = MVector2DT<int>(200, 100);
        Owner->MakeWindow(nullptr, "Kestowe oscillator", false, MVector2DT<int>(0, 0), Owner->Size, false, false);
        Owner->Show();
    }

    void TearDown() override
    {
        if (!IsSkipped())
            MControlServices::Set(Previous);
        MSDLTestFixture::TearDown();
    }

    /** The button that ends the window with the modal value, depth first; null when none. */
    static MButton* FindButton(MControl& root, MModalValue::Enum value)
    {
        auto* button = dynamic_cast<MButton*>(&root);
        if (button != nullptr && button->ModalValue == value)
            return button;
        for (MControl* child : root.SubControls)
            if (MButton* found = FindButton(*child, value))
                return found;
        return nullptr;
    }

    /** Shows the window, finds it on the server by its title, clicks the button and waits until it is hidden. */
    void OpenAndClose(MControl& window, const std::string& title, MModalValue::Enum closeWith)
    {
        window.WindowFlags.AutoSaveState = false;
        window.Show();
        System().FlushMessages(window);
        std::string id = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^" + title + "$'");
        ASSERT_FALSE(id.empty()) << title << " appears";
        ASSERT_TRUE(PumpUntil([&] { return window.IsWindowVisible() && !window.WindowInvalidPending; })) << title;
        MButton* button = FindButton(window, closeWith);
        ASSERT_NE(button, nullptr) << title;
        const MVector2DT<int> size = button->GetCurrentSize();
        PointerAt(window, button->WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2), "click 1");
        EXPECT_TRUE(PumpUntil([&] { return !window.IsWindowVisible(); })) << title << " closes";
    }

    MControlServices* Previous = nullptr;
    MWindow* Owner = nullptr;
    std::unique_ptr<MOscillator> Oscillator = std::make_unique<MOscillator>();
};
} // namespace

TEST_F(MOscillatorWindowsXvfbTest, TheFourWindowsOpenAndClose)
{
    {
        MOscillatorEditorAdvanced window(*Oscillator, *Owner);
        OpenAndClose(window, "Advanced settings", MModalValue::Ok);
    }
    {
        MOscillatorEditorHarmonicsGenerator window(*Oscillator, *Owner);
        OpenAndClose(window, "Harmonics generator", MModalValue::Ok);
    }
    {
        MOscillatorStepSequencerEditor window(*Owner, *Oscillator);
        OpenAndClose(window, "Step sequencer", MModalValue::Cancel);
    }
    {
        MOscillatorEnvelopeEditor window(*Owner, *Oscillator);
        OpenAndClose(window, "Edit the signal shape", MModalValue::Ok);
    }
}
