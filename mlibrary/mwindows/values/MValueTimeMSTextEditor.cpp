/*
 * Offers two ways to fill a text-entry dialog's field with a time in milliseconds: choosing a note
 * length or tapping an interval. AddToDialog builds the container in the dialog's extension, and
 * from then on its two handlers do the work. OnSyncChange passes the selected index and the global
 * tempo to SyncMilliseconds, while OnTap passes the GUI clock to MTapTempo, which keeps the series
 * of taps between clicks. Both handlers end by setting the editor's text and never touch the value
 * itself.
 */
#include "mwindows/values/MValueTimeMSTextEditor.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/controls/MSelector.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MClock.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/values/MValueList.h"

#include <cstdlib>

const char* const MTempoSyncFromShortest::Names[NameCount] = {
    "Off",     "1/128 T", "1/128",  "1/128 D", "1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D",
    "1/16 T",  "1/16",    "1/16 D", "1/8 T",   "1/8",    "1/8 D", "1/4 T", "1/4",    "1/4 D", "1/2 T",
    "1/2",     "1/2 D",   "1 T",    "1",       "1 D",    "2 T",  "2",     "2 D",    "4 T",  "4",
    "4 D",     "8 T",     "8",      "8 D",     "16 T",   "16",   "16 D",  "32 T",   "32",   "32 D",
};

// Each divisor serves three consecutive names, so the order must match Names: entry 5, the 4,
// belongs to "1/4 T", "1/4" and "1/4 D".
const double MTempoSyncFromShortest::Values[13] = {128, 64, 32, 16, 8, 4, 2, 1, 0.5, 0.25, 0.125, 0.0625, 0.03125};

double MMIDIState::GlobalTempo = 120;

namespace
{
constexpr int SyncCount = MTempoSyncFromShortest::NameCount - 1;
// Counts without "Off": 16 / 3 = 5 picks the divisor 4 and 16 % 3 = 1 the plain length, so this is
// "1/4".
constexpr int DefaultSync = 16;

/** Initialises controls added to a dialog that is already on the screen. */
void InitializeIfShown(MEditTextDialog& dialog)
{
    if (dialog.WindowFlags.Shown)
        dialog.Initialize();
}
} // namespace

MStringT<60> MTapTempo::Tap(std::int64_t now)
{
    // The absolute value makes a clock that jumps back by more than 2 s start a new series too.
    const std::int64_t gap = std::llabs(now - LastTap);
    if (gap > 2000)
    {
        FirstTap = now;
        TapCount = 0;
        LastTap = now;
        return MStringT<60>();
    }
    // Taps closer than 10 ms are one tap bouncing.
    if (gap >= 10)
        ++TapCount;
    LastTap = now;
    if (TapCount <= 0)
        return MStringT<60>();
    // The mean over the whole series, in whole milliseconds: taps at 5000, 5500 and 6010 give
    // (6010 - 5000) / 2 = 505.
    MStringT<60> text((now - FirstTap) / TapCount);
    text << " ms";
    return text;
}

MValueTimeMSTextEditor::MValueTimeMSTextEditor(MEditTextDialog& dialog)
    : MContainer(*dialog.Extension, "NoteToFrequency"), Dialog(&dialog)
{
    (new MLayoutTop(*dialog.Extension))->Add(*this);
    // Skipping "Off" makes selector index 0 "1/128 T", the numbering SyncMilliseconds expects.
    auto* value = new MValueStaticStringList(MTempoSyncFromShortest::Names + 1, SyncCount, DefaultSync);
    Sync = new MSelector(*this, "Sync", value, true);
    Sync->Settings |= MSelector::GridArrangement;
    Sync->Columns = 3;
    Sync->OnChange.Add(this, &MValueTimeMSTextEditor::OnSyncChange);
    new MLayoutGrid(*this, 2);
    CreateLabelForControl<MStatic>(MContent(MStringT<60>("Sync")), *Sync);
    auto* tap = new MButton(*this, "Tap", MContent(MStringT<60>("Tap")));
    tap->Font = MStdFont::Large1;
    tap->MinimalClientSize.X = 150;
    tap->LayoutRatio.X = 0;
    tap->OnClick.Add(this, &MValueTimeMSTextEditor::OnTap);
    (new MLayoutGrid(*this, 1))->Add(*tap);
    // Comes last, so that every control above exists when a dialog already shown is initialised.
    InitializeIfShown(dialog);
}

double MValueTimeMSTextEditor::SyncMilliseconds(int index, double tempo)
{
    // The negated comparison refuses a tempo that is not a number as well as 0 and below, which
    // keeps the division valid.
    if (index < 0 || index >= SyncCount || !(tempo > 0))
        return 0;
    double divisor = MTempoSyncFromShortest::Values[index / 3];
    if (index % 3 == 0)
        divisor *= 1.5;
    else if (index % 3 == 2)
        divisor *= 0.6666666666666666;
    // A whole note is four beats of 60000 ms / tempo. At 120, index 16 gives 240000 / (4 * 120) =
    // 500 ms, its triplet 333.33 ms and its dotted form 750 ms.
    return 240000 / (divisor * tempo);
}

void MValueTimeMSTextEditor::AddToDialog(MEditTextDialog& dialog, MValue&)
{
    new MValueTimeMSTextEditor(dialog);
}

void MValueTimeMSTextEditor::OnSyncChange(MOnNotifyParams&)
{
    const int index = Sync->GetSelected();
    if (index < 0 || index >= SyncCount)
        return;
    MStringT<60> text;
    text.InitializeFloat(SyncMilliseconds(index, MMIDIState::GlobalTempo), 4);
    Dialog->Editor->SetText(text);
}

void MValueTimeMSTextEditor::OnTap(MOnNotifyParams&)
{
    // The GUI clock, so that tests tap on a virtual time.
    const MStringT<60> text = Taps.Tap(MGUIClock::Milliseconds());
    // The first tap of a series yields no interval and leaves the field as it was.
    if (!text.IsEmpty())
        Dialog->Editor->SetText(text);
}
