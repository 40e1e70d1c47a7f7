// The style configuration window end to end on a real X server (Xvfb, no window manager): real
// SDL windows painted in software, xdotool's pointer as the user's hand. The window is opened
// through the style's ShowConfiguration; "140%" is chosen and the windows grow; a click on the
// "Background" colour button opens the colour editor, whose Red tracker is dragged by a relative
// move before Ok sets the style's first main colour; Cancel then restores the snapshot. The hand
// inside the editor's modal loop acts from a timer of the GUI thread; every step waits for the
// window or the change it needs, with a deadline, and none sleeps for a fixed time.

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MColorEditor.h"
#include "mwindows/controls/MSelector.h"
#include "mwindows/controls/MTracker.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MTexturedStyleConfiguration.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "platform/MTimer.h"

#include "../styles/StylePackageSupport.h"
#include "../support/MSDLTestFixture.h"
#include "MBuiltInResources.h"

#include <chrono>
#include <memory>
#include <string>

namespace
{
/** The control with the ID in the subtree (depth first); null when none. */
MControl* Find(MControl& root, const std::string& id)
{
    if (root.ID.GetSTDString() == id)
        return &root;
    for (MControl* child : root.SubControls)
        if (MControl* found = Find(*child, id))
            return found;
    return nullptr;
}

/** The button of the subtree that ends its window with the value; null when none. */
MButton* FindModal(MControl& root, MModalValue::Enum value)
{
    if (auto* button = dynamic_cast<MButton*>(&root); button != nullptr && button->ModalValue == value)
        return button;
    for (MControl* child : root.SubControls)
        if (MButton* found = FindModal(*child, value))
            return found;
    return nullptr;
}

/** The window point in the middle of a control. */
MVector2DT<int> Middle(MControl& control)
{
    const MVector2DT<int> size = control.GetCurrentSize();
    return control.WindowPosition + MVector2DT<int>(size.X / 2, size.Y / 2);
}

/**
 * The hand inside the colour editor's modal loop: once the editor is shown and mapped, it drags
 * the Red tracker 40 pixels to the left by a relative move; once Red changed, it clicks Ok. When
 * a step does not come within ten seconds, it ends the editor with "cancel" and records that.
 */
class EditorHand final : public MTimer
{
public:
    EditorHand() { Start(20); }

    void OnTimer() override
    {
        MColorEditor* editor = FindEditor();
        if (Step == 0)
        {
            if (editor == nullptr)
                return;
            const std::string found =
                RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Select a color$'");
            if (found.empty())
                return Fail(editor);
            Before = editor->Red.GetValue();
            const MVector2DT<int> at = editor->Position + Middle(*Find(*editor, "Red"));
            XdotoolWithPointerAt(at.X, at.Y, "mousedown 1 mousemove_relative --sync -- -40 0 mouseup 1");
            Step = 1;
            Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            return;
        }
        if (editor == nullptr)
        {
            Stop();
            return;
        }
        if (Step == 1 && editor->Red.GetValue() != Before)
        {
            Chosen = editor->GetTrackerColor();
            const MVector2DT<int> at = editor->Position + Middle(*FindModal(*editor, MModalValue::Ok));
            XdotoolWithPointerAt(at.X, at.Y, "click 1");
            Step = 2;
            return;
        }
        if (std::chrono::steady_clock::now() > Deadline)
            Fail(editor);
    }

    int Step = 0;
    int Before = -1;
    bool TimedOut = false;
    MColor Chosen;

private:
    static MColorEditor* FindEditor()
    {
        for (int i = MWindows::Instance->Windows.Count; i-- > 0;)
            if (auto* editor = dynamic_cast<MColorEditor*>(MWindows::Instance->Windows[i]);
                editor != nullptr && editor->IsWindowVisible())
                return editor;
        return nullptr;
    }

    void Fail(MColorEditor* editor)
    {
        TimedOut = true;
        Stop();
        if (editor != nullptr)
            editor->EndModal(MModalValue::Cancel);
    }

    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
};

class MStyleConfigurationXvfbTest : public MSDLTestFixture
{
protected:
    void SetUp() override
    {
        MSDLTestFixture::SetUp();
        if (IsSkipped())
            return;
        SavedGPU = MWindows::EnableGPU;
        MWindows::EnableGPU = 0;
        stylepackage::InitializeBuiltIn(Charcoal, Module, "1");
        // The package stays available, so that the style can load its changed configuration.
        MMemoryStream image;
        image.Attach(MBuiltInResources::GetData(), MBuiltInResources::GetSize());
        MGlobalsInstance.ResourceLibrary.Load(image);
        Main = new MWindow(*Module.GetRootControl(), "Main");
        Main->Flags.AutoSize = false;
        Main->WindowFlags.AutoSaveState = false;
        Main->Size = MVector2DT<int>(200, 100);
        Main->MakeWindow(nullptr, "Kestowe style", false, MVector2DT<int>(0, 0), Main->Size, false, false);
        Main->Style = &Charcoal;
        Main->Show();
        ASSERT_FALSE(RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe style$'").empty());
    }

    void TearDown() override
    {
        MSDLTestFixture::TearDown();
        MGlobalsInstance.ResourceLibrary.Clear();
        MWindows::EnableGPU = SavedGPU;
    }

    MTexturedStyle Charcoal;
    MControl* Main = nullptr;
    int SavedGPU = 0;
};
} // namespace

TEST_F(MStyleConfigurationXvfbTest, ScaleAColourThroughTheEditorAndCancelBackToTheSnapshot)
{
    const MColor background = Charcoal.ConfiguredMainColors[0];
    auto* window = dynamic_cast<MTexturedStyleConfiguration*>(Charcoal.ShowConfiguration(*Main));
    ASSERT_NE(window, nullptr);
    window->Show();
    ASSERT_FALSE(RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Style configuration$'").empty());
    const MVector2DT<int> before = window->Size;

    // "140%": the style grows and the windows are laid out again, larger.
    auto& resize = *dynamic_cast<MSelector*>(Find(*window, "Resize"));
    ASSERT_EQ(resize.Items[6]->Content.GetText().GetSTDString(), "140%");
    const MRectT<int> item = resize.Items[6]->Rect;
    PointerAt(*window, resize.WindowPosition + MVector2DT<int>((item.Left + item.Right) / 2, (item.Top + item.Bottom) / 2),
              "click 1");
    ASSERT_TRUE(PumpUntil([&] { return Charcoal.Resize > 1.39 && window->Size.X > before.X; }))
        << "the scale and the window grow";
    EXPECT_GT(window->Size.Y, before.Y);

    // The "Background" button opens the editor; a relative drag of Red and Ok set MainColor0.
    EditorHand hand;
    PointerAt(*window, Middle(*Find(*window, "maincoloreditor0")), "click 1");
    ASSERT_TRUE(PumpUntil([&] { return hand.Step == 2 && Charcoal.ConfiguredMainColors[0] == hand.Chosen; }))
        << "step " << hand.Step;
    EXPECT_FALSE(hand.TimedOut);
    EXPECT_NE(hand.Chosen, background);
    MXmlItem configuration("c");
    Charcoal.SaveConfiguration(configuration);
    EXPECT_EQ(configuration.GetAttribute("MainColor0", MStringT<60>()), hand.Chosen.GetString());
    EXPECT_EQ(window->EditedColors[0], hand.Chosen);

    // Cancel: every change goes back.
    PointerAt(*window, Middle(*Find(*window, "cancel")), "click 1");
    ASSERT_TRUE(PumpUntil([&] { return Charcoal.Resize < 1.01 && Charcoal.ConfiguredMainColors[0] == background; }))
        << "the snapshot is restored";
    EXPECT_EQ(window->ModalResult, MModalValue::Cancel);
    window->BeforeDestruction();
    delete window;
}
