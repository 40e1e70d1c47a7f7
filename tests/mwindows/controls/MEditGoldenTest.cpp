/*
 * Each test builds a window, shows it and hands it to ExpectGolden, which lets pending work
 * finish, takes a screenshot and compares it with the stored picture. The test parameter is the
 * resize factor: it initialises the style and also ends the golden's name, so every test yields
 * one picture per factor. Sizes are written in standard units and converted by the style, which
 * lets one description of a window serve both factors. Tests that need real buttons install the
 * toolkit's services for as long as their body runs.
 */
#include "mwindows/controls/MCollapsableContainer.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditVariants.h"
#include "mwindows/controls/MKeyboardControl.h"
#include "mwindows/controls/MSplitter.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../../common/GoldenImage.h"
#include "../styles/StylePackageSupport.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

//==============================================================================
// Text entry and containers in the built-in package "Charcoal", painted by the textured style
// and drawn by the software drawer, at factors 1 and 2: the edits (selection and caret, hint,
// multi-line, combo, password), the on-screen keyboard with its symbols open, a splitter pair
// and collapsible containers collapsed and open. Goldens in tests/mwindows/data/golden,
// rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
/** The toolkit's own control services while it lives: real buttons. */
class ToolkitServices
{
public:
    // Set installs the new services and returns the ones it replaces, which the destructor hands
    // back. The object must go before the GUI it was made from; as a local of the test body it
    // does, since the GUI belongs to the fixture.
    explicit ToolkitServices(MTestGUI& gui) : Previous(MControlServices::Set(gui.Windows.GetToolkitServices())) {}
    ToolkitServices(const ToolkitServices&) = delete;
    ToolkitServices& operator=(const ToolkitServices&) = delete;
    ~ToolkitServices() { MControlServices::Set(Previous); }

private:
    MControlServices* Previous;
};

// The parameter is the factor as text, because it is passed to the style and also becomes part of
// a file name.
class MEditGoldenTest : public stylepackage::FontFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        stylepackage::FontFixture::SetUp();
        stylepackage::InitializeBuiltIn(Style, Gui.Module, GetParam());
        Gui.Module.CurrentStyle = &Style;
    }

    /** A window of the design size (standard units), in the Charcoal style. */
    MControl& MakeWindow(int width, int height, bool autoSize = false)
    {
        // The client size is given in pixels, so both measures are converted first. With autoSize
        // the size passed here is only a starting value.
        MControl& window = Gui.MakeWindow("w", MVector2DT<int>(X(width), Y(height)), autoSize);
        window.Style = &Style;
        return window;
    }

    int X(int value) { return Style.ConvertStandardX(value); }
    int Y(int value) { return Style.ConvertStandardY(value); }
    MRectT<int> Rect(int left, int top, int width, int height)
    {
        // Right and bottom are inclusive, hence the minus one. The far edge is converted as a
        // whole, not as left plus a converted width, so neighbouring rectangles meet without a
        // rounding gap. Where a unit is one pixel, Rect(8, 8, 224, 22) covers 8 to 231 across and
        // 8 to 29 down.
        return MRectT<int>(X(left), Y(top), X(left + width) - 1, Y(top + height) - 1);
    }

    /** The window as the window system shows it, compared with the golden of the factor. */
    void ExpectGolden(MControl& window, const std::string& name)
    {
        // Work left over from building the window runs first; then the whole window is invalidated
        // and painted, so the screenshot does not show a half-updated state.
        Gui.Windows.PerformQueuedInvalidations();
        window.Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        MBitmap shot;
        ASSERT_TRUE(Gui.System->GetScreenshot(window, shot)) << name;
        // An empty result means a match. The name "edits" at factor 2 becomes "edits_2x".
        const std::string difference = GoldenImage::Compare(shot, name + "_" + GetParam() + "x");
        EXPECT_TRUE(difference.empty()) << difference;
    }

    // Declared before Gui and therefore destroyed after it, because the module and the windows
    // keep pointers to this style.
    MTexturedStyle Style;
    MTestGUI Gui;
};
} // namespace

TEST_P(MEditGoldenTest, Edits)
{
    const ToolkitServices services(Gui);
    MControl& window = MakeWindow(240, 212);
    auto& selected = PlaceControl<MEdit>(window, Rect(8, 8, 224, 22), "Selected", MStringT<60>("Kestowe Drums"), 0);
    // It has no text and never gets the focus, so the hint is what appears in the picture.
    auto& hint = PlaceControl<MEdit>(window, Rect(8, 38, 224, 22), "Hint", MStringT<60>(), 1);
    hint.HintText = MStringT<60>("Search plug-ins");
    auto& multi = PlaceControl<MEditMultiLine>(window, Rect(8, 68, 224, 64), "Multi",
                                               MStringT<60>("First line of notes\nThe second line wraps when it is "
                                                            "longer than the field\nLast"),
                                               0);
    auto& combo = PlaceControl<MComboEdit>(window, Rect(8, 140, 224, 22), "Combo", MStringT<60>("48000 Hz"));
    auto& password = PlaceControl<MEditPassword>(window, Rect(8, 172, 224, 22), "Password", MStringT<60>("secret"), 0);
    (void)combo;
    (void)password;
    Gui.Show(window);
    selected.SetFocus();
    selected.SetTextCursorPos(7);
    // Selects the seven letters of "Kestowe", with the caret at their end.
    selected.SetSelection(0, 7);
    // Phase 1 is the one a click leaves the caret in. Stopping the edit afterwards keeps it there,
    // so the picture does not depend on when it is taken.
    selected.CaretPhase = 1;
    selected.Stop();
    multi.SetTextCursorPos(5);
    ExpectGolden(window, "edits");
}

TEST_P(MEditGoldenTest, KeyboardWithItsSymbolsOpen)
{
    const ToolkitServices services(Gui);
    // The window takes its size from the keyboard, which becomes its client layout below.
    MControl& window = MakeWindow(10, 10, true);
    auto& edit = PlaceControl<MEdit>(window, Rect(0, 0, 10, 10), "e", MStringT<60>("Kes"), 0);
    // The edit is needed only to create the keyboard and is kept out of the picture.
    edit.Flags.Visible = false;
    MKeyboardControl* keyboard = edit.CreateVirtualKeyboard(window);
    window.SetClientLayout(keyboard);
    Gui.Show(window);
    // Relies on the symbols being the keyboard's last child. If that order changes, the cast gives
    // null and the test stops before using it.
    auto* symbols = dynamic_cast<MCollapsableContainer*>(keyboard->SubControls[keyboard->SubControls.Count - 1]);
    ASSERT_NE(symbols, nullptr);
    MOnClickParams click;
    symbols->OnButtonClick(click);
    ExpectGolden(window, "keyboard");
}

TEST_P(MEditGoldenTest, SplitterPair)
{
    MControl& window = MakeWindow(260, 90);
    auto& splitter = PlaceControl<MSplitter>(window, Rect(8, 8, 244, 74), "Splitter", 0);
    // Two columns and one row; the loop fills cell (0, 0) with "Folders" and cell (1, 0) with
    // "Files".
    splitter.SetCount(MVector2DT<int>(2, 1));
    const char* texts[] = {"Folders", "Files"};
    for (int i = 0; i < 2; ++i)
    {
        auto* panel = new MPanel(splitter, texts[i]);
        auto* label = new MStatic(*panel, "Label", MContent(texts[i], MSet<char>(0x18)));
        (new MLayoutTop(*panel))->Add(*label);
        splitter.SetCell(MVector2DT<int>(i, 0), panel);
    }
    // Unequal widths, one to two, make it visible in the picture that each column took its own
    // size.
    splitter.Columns[0].Size.Set(80);
    splitter.Columns[1].Size.Set(160);
    Gui.Show(window);
    ExpectGolden(window, "splitter");
}

TEST_P(MEditGoldenTest, CollapsibleContainersCollapsedAndOpen)
{
    const ToolkitServices services(Gui);
    MControl& window = MakeWindow(200, 110);
    auto* stack = new MLayoutVertical(window);
    MCollapsableContainer* containers[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        auto* container = new MCollapsableContainer(window, i == 0 ? "Closed" : "Open", "Options", MSide::Top,
                                                    MSide::Top, nullptr, nullptr, 1);
        // The content belongs to the inner container and gets its own layout there; the container
        // itself is what the vertical stack arranges.
        auto* content = new MStatic(*container->InnerContainer, "Content", MContent("Content", MSet<char>(0x18)));
        (new MLayoutTop(*container->InnerContainer))->Add(*content);
        stack->Add(*container);
        containers[i] = container;
    }
    // Only the first is collapsed, and before the window is shown. The second keeps the state it
    // was constructed in, which this picture records as open.
    containers[0]->SetCollapsedValue(true);
    Gui.Show(window);
    ExpectGolden(window, "collapsible");
}

// The function turns the parameters into the test name endings x1 and x2. A further factor here
// also needs a golden for each test.
INSTANTIATE_TEST_SUITE_P(Factors, MEditGoldenTest, ::testing::Values("1", "2"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string("x") + info.param; });
