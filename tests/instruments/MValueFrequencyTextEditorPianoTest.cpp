/*
 * Checks the piano editor for frequencies in two layers. The math tests call its static
 * conversions directly, comparing them with a table printed by python3 and with a list of texts.
 * The fixture tests put the editor in a real text dialog, change the field or the keys, and read
 * back the other one. They share the fixture's single dialog, which has to go before the next one
 * opens and before the base fixture is torn down.
 */
#include "instruments/MValueFrequencyTextEditorPiano.h"

#include "kernel/MCharFilter.h"
#include "instruments/MPiano.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/values/MValueHooks.h"
#include "mwindows/values/MValueUnits.h"

#include "../mwindows/controls/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

//==============================================================================
// The frequency editor: notes and frequencies against python3's math, the field's text, and the
// editor in a text-entry dialog of the built-in style.
//==============================================================================

namespace
{
using Editor = MValueFrequencyTextEditorPiano;

// Runs the command through the shell and collects its standard output in pieces of up to 511
// characters. A pipe that cannot be opened gives an empty text, which the caller notices by its
// count of lines.
std::string Output(const std::string& command)
{
    std::string result;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            result += buffer;
        pclose(pipe);
    }
    return result;
}

TEST(MValueFrequencyTextEditorPianoMathTest, NotesAndFrequenciesAgreeWithPython)
{
    // The shell's exit status tells whether python3 can be found; without it the table would be
    // empty and the count below would fail.
    if (std::system("command -v python3 >/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed";
    // Rounding halves to even on both sides; notes are held to 0 ... 127 as the editor holds them.
    const std::string table = Output(
        "python3 -c \"import math\n"
        "for t in range(400, 481, 5):\n"
        "  for f in (1, 8.2, 27.5, 261.63, 440, 1500, 4186.01, 12543.85, 19999):\n"
        "    print('n', t, f, min(127, max(0, round(math.log(f / t) * 12 / math.log(2) + 69))))\n"
        "  for n in (0, 21, 60, 69, 100, 127):\n"
        "    print('f', t, n, repr(2 ** ((n - 69) / 12) * t))\n\"");
    std::istringstream lines(table);
    int checked = 0;
    for (std::string kind; lines >> kind;)
    {
        double tuning = 0, first = 0, second = 0;
        lines >> tuning >> first >> second;
        if (kind == "n")
            EXPECT_EQ(Editor::FrequencyToNote(first, tuning), static_cast<int>(second)) << first << " Hz at " << tuning;
        else
            EXPECT_NEAR(Editor::NoteToFrequency(static_cast<int>(first), tuning), second, 1e-9 * second)
                << "note " << first << " at " << tuning;
        ++checked;
    }
    // 17 tunings (400 to 480 in steps of 5) times 9 frequencies and 6 notes. This also fails when
    // python3 printed nothing, where the loop alone would pass without a single comparison.
    EXPECT_EQ(checked, 17 * 15);
    EXPECT_EQ(Editor::FrequencyToNote(440, 440), 69);
    EXPECT_EQ(Editor::FrequencyToNote(0.5, 440), 0) << "below 1 Hz the lowest key";
}

TEST(MValueFrequencyTextEditorPianoMathTest, TheFieldsTextGivesTheFrequency)
{
    // The unit is read in either case and a comma serves as the decimal point. Results are held to
    // 0.00001 ... 20000, so 25 kHz and the overflowing 1e999 give the top, while empty, negative
    // and unreadable texts give the bottom.
    const struct
    {
        const char* Text;
        double Hertz;
    } cases[] = {
        {"1.5 kHz", 1500}, {"1,5 KHZ", 1500}, {"25 kHz", 20000}, {"", 0.00001}, {"abc", 0.00001},
        {"440", 440},      {"-3", 0.00001},  {"1e999", 20000}, {"nan", 0.00001},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Editor::ParseFrequency(MStringT<60>(c.Text)), c.Hertz) << c.Text;
}

class MValueFrequencyTextEditorPianoTest : public MDialogTest
{
protected:
    /** The value's dialog with the editor, over the owner window, shown. */
    Editor& Open(const char* text)
    {
        Dialog = std::make_unique<MEditTextDialog>(*Window, "ValueByText", "Frequency", text, 1, MCharFilter::All, 0,
                                                   MEditTextDialog::OneLine, 0);
        auto* editor = new Editor(*Dialog, 20, 20000);
        Dialog->ShowModal();
        // The repaint is requested and carried out here, so that a test starts with a painted
        // window and no paint left waiting.
        Dialog->Invalidate();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        return *editor;
    }

    void TearDown() override
    {
        // The dialog was built over the base fixture's window, so it is destroyed while that
        // window still exists.
        Dialog.reset();
        MDialogTest::TearDown();
    }

    std::string FieldText() const { return Dialog->Editor->GetText().GetSTDString(); }

    std::unique_ptr<MEditTextDialog> Dialog;
};

TEST_F(MValueFrequencyTextEditorPianoTest, TheFieldsFrequencyMarksItsKey)
{
    // 12 * log2(1500 / 440) + 69 is about 90.2, which rounds to key 90.
    EXPECT_EQ(Open("1.5 kHz").Piano->Selected.Get(), 90);
    // Open builds the new dialog before its assignment would destroy the old one; the reset keeps
    // two from existing at once.
    Dialog.reset();
    // An empty field reads as 0.00001 Hz, which is below 1 Hz and so marks the lowest key.
    EXPECT_EQ(Open("").Piano->Selected.Get(), 0);
}

TEST_F(MValueFrequencyTextEditorPianoTest, AClickedKeyWritesItsFrequency)
{
    Editor& editor = Open("440");
    MPiano& piano = *editor.Piano;
    const MRectT<int> key = piano.UpperKeyRects[72];
    ASSERT_GE(key.Right, key.Left) << "the key is in view";
    piano.ProcessClick(MVector2DT<int>((key.Left + key.Right) / 2, key.Top + 2));
    // The queued events are run before the field is read. Key 72 lies three semitones above 69, so
    // the text is 440 * 2^(3/12) = 523.2511.
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(FieldText(), "523.2511");
}

TEST_F(MValueFrequencyTextEditorPianoTest, OctaveButtonsDoubleAndHalveUnlimited)
{
    Editor& editor = Open("15000");
    MOnNotifyParams params;
    // The handler is called directly and tells the direction from the sender alone.
    params.Sender = editor.OctaveUp;
    editor.OnOctaveChange(params);
    EXPECT_EQ(FieldText(), "30000.0000") << "the doubled value is written as it is";
    params.Sender = editor.OctaveDown;
    editor.OnOctaveChange(params);
    EXPECT_EQ(FieldText(), "10000.0000") << "the field reads as at most 20000 Hz";
    // 15000 Hz works out at about note 130 and is held to 127. Had the keys followed the field to
    // 10000 Hz, 123 would be marked.
    EXPECT_EQ(editor.Piano->Selected.Get(), Editor::FrequencyToNote(15000, 440)) << "the keys stay";
}

TEST_F(MValueFrequencyTextEditorPianoTest, InstallMakesFrequencyValuesShowThePiano)
{
    // The hook is shared by the whole program, so its earlier value is kept and put back for the
    // tests that follow.
    const auto previous = MValueHooks::AddFrequencyPiano;
    Editor::Install();
    Dialog = std::make_unique<MEditTextDialog>(*Window, "ValueByText", "Frequency", "100", 1, MCharFilter::All, 0,
                                               MEditTextDialog::OneLine, 0);
    MValueFrequencyLinear value;
    // No editor is created by hand here: the value has to reach the installed hook by itself for
    // the piano to appear in the dialog.
    value.CustomizeTextEditor(*Dialog);
    MValueHooks::AddFrequencyPiano = previous;
    EXPECT_NE(Find(*Dialog, "Piano"), nullptr);
}
} // namespace
