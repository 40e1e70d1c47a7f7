/*
 * Tests the time editor in two layers. The math tests call the static conversion from note length
 * to milliseconds and feed tap times straight to the tap counter, so no window is needed. The
 * fixture tests build a real text-entry dialog, let a time value add its editor to it, then drive
 * the selector or the tap handler and read the result back from the dialog's text field. Open must
 * run first in each fixture test, because it creates the dialog that FieldText reads.
 */
#include "mwindows/values/MValueTimeMSTextEditor.h"

#include "kernel/MCharFilter.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/controls/MSelector.h"
#include "mwindows/values/MValueUnits.h"

#include "../controls/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

//==============================================================================
// The time editor: note lengths at the tempo, tap tempo on the virtual clock, and the editor as
// every time value adds it to its text-entry dialog.
//==============================================================================

namespace
{
using Editor = MValueTimeMSTextEditor;

TEST(MValueTimeMSTextEditorMathTest, NoteLengthsAtTheTempo)
{
    // Names has one entry ahead of the note lengths, so length index i is named by Names[i + 1];
    // index 16 is the quarter.
    EXPECT_STREQ(MTempoSyncFromShortest::Names[1], "1/128 T");
    EXPECT_STREQ(MTempoSyncFromShortest::Names[39], "32 D");
    EXPECT_STREQ(MTempoSyncFromShortest::Names[1 + 16], "1/4");
    // A quarter at 120 lasts 60000 / 120 = 500 ms, a triplet takes 2/3 of the plain length and a
    // dotted one 3/2. Indices -1 and 39 lie outside the lengths and give 0, as does a tempo of 0.
    const struct
    {
        int Index;
        double Tempo;
        double Milliseconds;
    } cases[] = {
        {16, 120, 500}, {15, 120, 333.33333333333331}, {17, 120, 750.00000000000011}, {0, 120, 10.416666666666666},
        {38, 120, 96000.000000000015}, {16, 60, 1000}, {39, 120, 0}, {-1, 120, 0}, {16, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Editor::SyncMilliseconds(c.Index, c.Tempo), c.Milliseconds, 1e-9) << c.Index;
}

TEST(MValueTimeMSTextEditorMathTest, TapsGiveTheMeanInterval)
{
    MTapTempo taps;
    std::int64_t now = 1000000;
    EXPECT_EQ(taps.Tap(now).GetSTDString(), "") << "the first tap starts a series";
    EXPECT_EQ(taps.Tap(now += 500).GetSTDString(), "500 ms");
    EXPECT_EQ(taps.Tap(now += 510).GetSTDString(), "505 ms");
    // The 5 ms still count as elapsed time, but not as an interval: 1015 ms over two intervals is
    // 507.5, shown as 507.
    EXPECT_EQ(taps.Tap(now += 5).GetSTDString(), "507 ms") << "a tap 5 ms later adds no interval";
    EXPECT_EQ(taps.Tap(now += 2001).GetSTDString(), "") << "a long gap starts anew";
    EXPECT_EQ(taps.Tap(now += 400).GetSTDString(), "400 ms");
}

class MValueTimeMSTextEditorTest : public MDialogTest
{
protected:
    void TearDown() override
    {
        // The dialog was built on *Window, so it is destroyed before the base fixture is torn
        // down.
        Dialog.reset();
        MDialogTest::TearDown();
    }

    /** A time value's dialog, customised as the value does it, shown. */
    Editor& Open()
    {
        Dialog = std::make_unique<MEditTextDialog>(*Window, "ValueByText", "Time", "100", 1, MCharFilter::All, 0,
                                                   MEditTextDialog::OneLine, 0);
        MValueTimeMS value;
        value.CustomizeTextEditor(*Dialog);
        Dialog->ShowModal();
        auto* editor = dynamic_cast<Editor*>(Find(*Dialog, "NoteToFrequency"));
        EXPECT_NE(editor, nullptr) << "time values add the editor";
        return *editor;
    }

    std::string FieldText() const { return Dialog->Editor->GetText().GetSTDString(); }

    std::unique_ptr<MEditTextDialog> Dialog;
};

TEST_F(MValueTimeMSTextEditorTest, ThirtyNineLengthsFromAQuarter)
{
    Editor& editor = Open();
    EXPECT_EQ(editor.Sync->Items.Count, 39);
    EXPECT_EQ(editor.Sync->GetSelected(), 16);
    editor.Sync->SetSelected(MTypeStorage<int, int>(15), true);
    // The field is read only after the pending events have run.
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(FieldText(), "333.3333");
    editor.Sync->SetSelected(MTypeStorage<int, int>(17), true);
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(FieldText(), "750.0000");
}

TEST_F(MValueTimeMSTextEditorTest, TapsReadTheGUIClock)
{
    Editor& editor = Open();
    MOnNotifyParams params;
    editor.OnTap(params);
    // A first tap has no interval to show, so the field keeps the text the dialog opened with.
    EXPECT_EQ(FieldText(), "100");
    Clock.Advance(500);
    editor.OnTap(params);
    EXPECT_EQ(FieldText(), "500 ms");
    Clock.Advance(510);
    editor.OnTap(params);
    EXPECT_EQ(FieldText(), "505 ms");
}
} // namespace
