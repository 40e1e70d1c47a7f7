#include "instruments/MValueFrequencyTextEditorPiano.h"

#include "kernel/MCharFilter.h"
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/values/MValueTimeMSTextEditor.h"

#include "../common/GoldenImage.h"
#include "../mwindows/controls/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

//==============================================================================
// The text-entry dialog of a value with each editor in the built-in package "Charcoal", drawn by
// the software drawer at factors 1 and 2: the piano of a frequency and the lengths and tap button
// of a time. Goldens in tests/instruments/data/golden, rewritten with KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MValueEditorsGoldenTest : public MDialogTest
{
protected:
    /** The dialog with text, extended by add, shown and compared with the golden. */
    template <class Add>
    void ExpectDialog(const char* text, Add add, const std::string& name)
    {
        auto dialog = std::make_unique<MEditTextDialog>(*Window, "ValueByText", "Value", text, 1, MCharFilter::All, 0,
                                                        MEditTextDialog::OneLine, 0);
        add(*dialog);
        dialog->ShowModal();
        Gui.Windows.PerformQueuedInvalidations();
        dialog->Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        MBitmap shot;
        ASSERT_TRUE(Gui.System->GetScreenshot(*dialog, shot)) << name;
        EXPECT_EQ(GoldenImage::Compare(shot, name), "");
    }

    void ExpectBoth(const std::string& suffix)
    {
        ExpectDialog("1.5 kHz", [](MEditTextDialog& dialog) { new MValueFrequencyTextEditorPiano(dialog, 20, 20000); },
                     "editor_frequency" + suffix);
        ExpectDialog("500", [](MEditTextDialog& dialog) { new MValueTimeMSTextEditor(dialog); }, "editor_time" + suffix);
    }
};

class MValueEditorsGoldenTest2x : public MValueEditorsGoldenTest
{
protected:
    MValueEditorsGoldenTest2x() { Factor = "2"; }
};

TEST_F(MValueEditorsGoldenTest, FrequencyAndTimeEditorsAtFactorOne)
{
    ExpectBoth("_1x");
}

TEST_F(MValueEditorsGoldenTest2x, FrequencyAndTimeEditorsAtFactorTwo)
{
    ExpectBoth("_2x");
}
} // namespace
