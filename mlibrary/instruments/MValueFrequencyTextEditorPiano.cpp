/*
 * Links a dialog's text field with a piano and two octave buttons. The field's text is the one
 * place the frequency is kept: a key press or an octave button writes new text, and whatever needs
 * the frequency parses that text again. Marking a key runs the other way, from the text through
 * the tuning to a note. Install puts the builder into the hook through which frequency values
 * reach this editor.
 */
#include "instruments/MValueFrequencyTextEditorPiano.h"

#include "instruments/MPiano.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MValueButton.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/values/MValueHooks.h"
#include "mwindows/values/MValueUnits.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double LowestHertz = 0.00001;
constexpr double HighestHertz = 20000;
/** 12 ÷ ln 2: semitones per natural-log unit. */
constexpr double SemitonesPerLog = 17.31234049066756;

void AddEditor(MEditTextDialog& dialog, double lowestHertz, double highestHertz)
{
    new MValueFrequencyTextEditorPiano(dialog, lowestHertz, highestHertz);
}

MStringT<60> FourDecimals(double number)
{
    MStringT<60> text;
    text.InitializeFloat(number, 4);
    return text;
}
} // namespace

MValueFrequencyTextEditorPiano::MValueFrequencyTextEditorPiano(MEditTextDialog& dialog, double minimum, double maximum)
    : MContainer(*dialog.Extension, "NoteToFrequency"), Minimum(minimum), Maximum(maximum), Dialog(&dialog)
{
    (new MLayoutTop(*dialog.Extension))->Add(*this);
    Piano = new MPiano(*this, "Piano", MPianoScrollMode::Zoomer);
    (new MLayoutTop(*this))->Add(*Piano);
    Piano->OnKeyPress.Add(this, &MValueFrequencyTextEditorPiano::OnNoteChange);
    Piano->KeepSelectedKeyVisible = true;
    // The marked key always comes from the field, never from a saved state.
    Piano->WindowFlags.EnableSaveState = false;
    // Tuning is still null here, so SelectFieldKey falls back to 440 Hz, the same value Tuning
    // starts with below.
    SelectFieldKey();

    Tuning = new MValueScaleLogT<MValueFrequencyLinear>(MValueScaleLogT<MValueFrequencyLinear>::StorageType(440.0),
                                                         400, 480);
    auto* tuning = new MValueButton(*this, "Tuning", Tuning, true);
    new MLayoutGrid(*this, 2);
    CreateLabelForControl<MStatic>(MContent(MStringT<60>("Tuning")), *tuning);
    auto* octaves = new MLayoutGrid(*this, 2);
    const auto octaveButton = [&](const char* text) {
        auto* button = new MButton(*this, text, MContent(MStringT<60>(text)));
        button->OnClick.Add(this, &MValueFrequencyTextEditorPiano::OnOctaveChange);
        octaves->Add(*button);
        return button;
    };
    OctaveDown = octaveButton("Octave down");
    OctaveUp = octaveButton("Octave up");
    if (dialog.WindowFlags.Shown)
        dialog.Initialize();
}

void MValueFrequencyTextEditorPiano::Install()
{
    MValueHooks::AddFrequencyPiano = &AddEditor;
}

int MValueFrequencyTextEditorPiano::FrequencyToNote(double hertz, double tuning)
{
    // The negated comparisons are also true for NaN, which must not reach the conversion to int.
    if (!(hertz >= 1) || !(tuning > 0) || !std::isfinite(hertz))
        return 0;
    // At a tuning of 440, 261.63 Hz lies 9 semitones below note 69 and gives 60. 20000 Hz works
    // out near 135 and is held to 127.
    const double note = std::nearbyint(std::log(hertz / tuning) * SemitonesPerLog + 69);
    return static_cast<int>(std::clamp(note, 0.0, 127.0));
}

double MValueFrequencyTextEditorPiano::NoteToFrequency(int note, double tuning)
{
    // The factor is 1/12, one semitone of an octave: note 60 at 440 gives 2^-0.75 * 440, about
    // 261.6256.
    return std::pow(2.0, (note - 69) * 0.08333333333333333) * tuning;
}

double MValueFrequencyTextEditorPiano::ParseFrequency(const MStringT<60>& text)
{
    double hertz = text.GetDouble();
    // Scaling comes before the limits, so "1.5 kHz" gives 1500 and "30 kHz" ends at 20000.
    if (text.SearchT(MStringT<60>("kHz"), 0) >= 0)
        hertz *= 1000;
    // std::clamp would pass a NaN through, because comparisons with it are false.
    if (std::isnan(hertz))
        hertz = LowestHertz;
    return std::clamp(hertz, LowestHertz, HighestHertz);
}

double MValueFrequencyTextEditorPiano::GetFrequency() const
{
    return ParseFrequency(Dialog->Editor->GetText());
}

void MValueFrequencyTextEditorPiano::SelectFieldKey()
{
    const double tuning = Tuning != nullptr ? Tuning->GetValue() : 440.0;
    Piano->SetSelected(MTypeStorage<int, int>(FrequencyToNote(GetFrequency(), tuning)), 1);
}

void MValueFrequencyTextEditorPiano::LoadState(MXmlItem& item)
{
    // The base goes first, so that the key is worked out from the field and tuning as they stand
    // after the restore.
    MContainer::LoadState(item);
    SelectFieldKey();
}

void MValueFrequencyTextEditorPiano::OnNoteChange(MOnNotifyParams&)
{
    Dialog->Editor->SetText(FourDecimals(NoteToFrequency(Piano->Selected.Get(), Tuning->GetValue())));
}

void MValueFrequencyTextEditorPiano::OnOctaveChange(MOnNotifyParams& params)
{
    // The doubled frequency is written as it is, beyond 20000 Hz too; the field's parser limits it.
    const double hertz = GetFrequency();
    // A sender other than OctaveUp halves. From 440 the field gets 880 or 220; from 15000 it gets
    // 30000, which the next read limits to 20000.
    const bool up = params.Sender == OctaveUp;
    Dialog->Editor->SetText(FourDecimals(up ? 2 * hertz : 0.5 * hertz));
}
