#include "mwindows/core/MControlContent.h"

#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"
#include "ContentControlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

//==============================================================================
// A worker replaces the shown text while the GUI thread measures, reads and paints the content:
// the control's own lock keeps every handle whole, and the two locks are never taken crosswise. Meant to run under ThreadSanitizer.
//==============================================================================

TEST(MControlContentConcurrencyTest, AnotherThreadReplacesTheTextWhileTheGUIThreadMeasuresAndPaints)
{
    MFontTestStyle style;
    MTestGUI gui;
    MControl& window = gui.MakeWindow("window", MVector2DT<int>(200, 100));
    window.Style = &style;
    auto* control = new MControlContent(window, "label", MContent("0"));
    control->Flags.AutoSize = false;
    control->Size = MVector2DT<int>(80, 20);
    gui.Show(window);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 1; i <= 2000; ++i)
        {
            const std::string text(static_cast<std::size_t>(i % 7 + 1), 'x');
            control->SetContent(MContent(MStringT<60>(text.data(), static_cast<int>(text.size()))));
        }
        done = true;
    });
    int measured = 0;
    while (!done || measured == 0)
    {
        int width = 0;
        int height = 0;
        control->GetMinimalClientAreaSize(width, height);
        EXPECT_EQ(width % 10, 0);
        EXPECT_TRUE(width >= 10 && width <= 70) << width;
        const std::string text = control->GetContent(nullptr, MVector2DT<int>(0, 0)).GetText().GetSTDString();
        EXPECT_TRUE(text == "0" || text.find_first_not_of('x') == std::string::npos) << text;
        // Painting takes the painting lock and then the control's; replacing the content must
        // never hold them the other way round.
        gui.Windows.PerformQueuedInvalidations();
        gui.System->PaintPending();
        ++measured;
    }
    worker.join();
    gui.Windows.PerformQueuedInvalidations();
    EXPECT_EQ(control->GetContent(nullptr, MVector2DT<int>(0, 0)).GetText().GetSTDString(), std::string(2000 % 7 + 1, 'x'));
}
