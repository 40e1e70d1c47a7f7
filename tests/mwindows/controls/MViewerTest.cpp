/*
 * Checks the size a viewer chooses for its text and the answers of the modal dialogs built around
 * it. Short and long contents are measured again with the viewer's own text control and compared
 * with its minimal size. For the dialogs, steps such as a click or a key are queued first, and the
 * call that shows the dialog then plays them and returns the answer. The screen size has to be set
 * before a window is built, because the viewer's limits follow from it.
 */
#include "mwindows/controls/MViewer.h"

#include "mwindows/controls/MScrollBar.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/layouts/MLayout.h"

#include "DialogTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

//==============================================================================
// The viewer and the details dialogs on a 1920 x 1080 screen (half: 960 x 540): how big the
// viewer makes itself for short and long texts, and what the details dialogs answer.
//==============================================================================

namespace
{
std::string LongText(size_t length)
{
    // Whole sentences are added, so the result can be longer than asked for but is never cut
    // short.
    std::string text;
    while (text.size() < length)
        text += "Each plugin of the package is copied into the folder of its format, and the old one is kept. ";
    return text;
}

/** The standard buttons carry no ID: the test names them by their text. */
void NameButtonsByText(MControl& dialog)
{
    // Buttons that already have an ID keep it. ThenClick can then find the others by their text.
    for (MControl* child : dialog.SubControls)
        if (auto* button = dynamic_cast<MButton*>(child); button != nullptr && button->ID.IsEmpty())
            button->ID = button->Content.GetText();
}

/** The natural size of the content, and its height at a width, as the viewer's text measures them. */
struct Measure
{
    explicit Measure(MStaticMultiLine& text) : Text(text), Measuring(text) {}
    MVector2DT<int> Natural()
    {
        MVector2DT<int> size;
        // Measures with a drawer made for this text control. Text is held by reference, so the
        // window must outlive the Measure.
        Text.Content.GetSize(Measuring.Get(), size.X, size.Y);
        return size;
    }
    int HeightAt(int width) { return Text.Content.GetHeight(Measuring.Get(), width); }

    MStaticMultiLine& Text;
    MControlMeasuringDrawer Measuring;
};
class MViewerTest : public MDialogTest
{
};
} // namespace

TEST_F(MViewerTest, AShortTextGetsABlockOfTheHalfScreensProportions)
{
    Gui.System->Screens = {MRectT<int>(0, 0, 1919, 1079)};
    MViewerWindow window(*Window, "viewer", MContent("The update has been installed. Restart the program to use it.",
                                                     MSet<char>(24)),
                         MStringT<60>(), 0);
    MStaticMultiLine& text = *window.Viewer->Text;
    EXPECT_EQ(text.Content.Data().TextAlignment.GetBits(), 8) << "the text wraps";
    Measure measure(text);
    const MVector2DT<int> natural = measure.Natural();
    ASSERT_LT(natural.X, 960);
    // Keeps the text's area but gives it the proportions of 960 to 540. A natural size of 400 x 15
    // has an area of 6000; 6000 × 960 / 540 is about 10667, and its root gives a width of 103. The
    // text then needs a height of about 58. Starting with 960.0 keeps the division out of
    // integers.
    const int width = std::min(960, static_cast<int>(std::sqrt(960.0 * natural.Y * natural.X / 540)));
    EXPECT_EQ(text.MinimalClientSize, MVector2DT<int>(width, measure.HeightAt(width)));
    EXPECT_EQ(window.Viewer->MinimalClientSize, text.MinimalClientSize);
    EXPECT_LT(width, natural.X) << "not one wide line";
    EXPECT_EQ(window.CaptionText.GetSTDString(), "Information") << "the caption of an empty one";
}

TEST_F(MViewerTest, ALongTextIsHalfTheScreenHighAndScrolls)
{
    Gui.System->Screens = {MRectT<int>(0, 0, 1919, 1079)};
    const std::string long_ = LongText(12000);
    bool scrolls = false;
    int viewerHeight = 0;
    // The step runs while the dialog is open. What it finds is copied into locals because the
    // dialog is gone when MShowDetails returns.
    Then([&](MControl& dialog) {
        auto& viewer = *static_cast<MViewer*>(Find(dialog, "viewer"));
        scrolls = viewer.VScrollBar->IsVisible();
        viewerHeight = viewer.GetCurrentSize().Y;
    });
    ThenKey(27);
    MShowDetails(*Window, MContent(long_.c_str()), "Report");

    // A second viewer is built directly, since the one in the dialog can no longer be measured.
    MViewerWindow window(*Window, "viewer", MContent(long_.c_str()), "Report", 0);
    MStaticMultiLine& text = *window.Viewer->Text;
    Measure measure(text);
    int used = 0;
    // Reports the width the wrapped lines really take, which may be less than the 960 offered. The
    // viewer asks for that width.
    text.Content.GetHeight(measure.Measuring.Get(), 960, &used);
    EXPECT_EQ(text.MinimalClientSize, MVector2DT<int>(used, 540));
    EXPECT_TRUE(scrolls);
    EXPECT_GE(viewerHeight, 540);
}

TEST_F(MViewerTest, TheDetailsDialogsAnswerOnlyForTheirAcceptingButton)
{
    const MContent content("The details of the installation.");
    struct Case
    {
        const char* What;
        // Only queues the input when called; it must run before the dialog is shown.
        std::function<void()> Step;
        char WithOkCancel;
        char Result;
    };
    const Case details[] = {
        {"Close", [this] { ThenClick("Close"); }, 0, 1},
        {"Escape", [this] { ThenKey(27); }, 0, 0},
        {"close request", [this] { ThenCloseRequest(); }, 0, 0},
        {"Ok", [this] { ThenClick("Ok"); }, 1, 1},
        {"Cancel", [this] { ThenClick("Cancel"); }, 1, 0},
        {"Escape with Ok and Cancel", [this] { ThenKey(27); }, 1, 0},
    };
    for (const Case& c : details)
    {
        // Queued ahead of the case's own step, because a click by name needs the IDs to be set
        // already.
        Then([](MControl& dialog) { NameButtonsByText(dialog); });
        c.Step();
        EXPECT_EQ(MShowDetails(*Window, content, "Details", c.WithOkCancel), c.Result) << c.What;
        // Input left over from one case must not reach the dialog of the next.
        Gui.System->Queue.clear();
    }

    // Close answers 0 here, while in the first table it is the accepting button and answers 1.
    // WithOkCancel is filled in but not read by this loop.
    const Case generate[] = {
        {"Display in web browser", [this] { ThenClick("Generate"); }, 0, 1},
        {"Close", [this] { ThenClick("Close"); }, 0, 0},
        {"Escape", [this] { ThenKey(27); }, 0, 0},
        {"close request", [this] { ThenCloseRequest(); }, 0, 0},
    };
    for (const Case& c : generate)
    {
        std::vector<std::string> row;
        Then([&row](MControl& dialog) {
            // The cast is unchecked, so the dialog's first layout may hold nothing but buttons.
            for (MControl* child : dialog.Layouts[0]->Controls)
                row.push_back(static_cast<MButton*>(child)->Content.GetText().GetSTDString());
            NameButtonsByText(dialog);
            EXPECT_EQ(dialog.ID.GetSTDString(), "help");
            EXPECT_FALSE(dialog.WindowFlags.AutoSaveState);
            EXPECT_EQ(dialog.CaptionButtons, MCaptionButtonBits::Close | MCaptionButtonBits::Maximize |
                                                 MCaptionButtonBits::Minimize | MCaptionButtonBits::Collapse);
        });
        c.Step();
        EXPECT_EQ(MShowDetailsWithGenerate(*Window, content, "Help", 1), c.Result) << c.What;
        Gui.System->Queue.clear();
        EXPECT_EQ(row, (std::vector<std::string>{"Display in web browser", "Close"})) << c.What;
    }
}
