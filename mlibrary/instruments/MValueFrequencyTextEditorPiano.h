#pragma once

#include "kernel/MString.h"
#include "mwindows/controls/MPanel.h"

class MEditTextDialog;
class MPiano;
class MValueFrequencyLinear;
template <class Base>
class MValueScaleLogT;

//==============================================================================
// The frequency editor of the text-entry dialog: a piano whose clicked key writes its frequency,
// a tuning reference for A4 and octave buttons.
//==============================================================================

/**
 * The container "NoteToFrequency" in a dialog's extension: the piano "Piano" (zoomer mode) with
 * the key nearest the field's frequency marked, the value button of the tuning (400 … 480 Hz,
 * 440 by default) and the buttons "Octave down" and "Octave up". Lives as the dialog's child.
 */
class MValueFrequencyTextEditorPiano : public MContainer
{
public:
    MValueFrequencyTextEditorPiano(MEditTextDialog& dialog, double minimum, double maximum);

    /** Installs the editor as the builder the frequency values use (MValueHooks::AddFrequencyPiano). */
    static void Install();
    /** The note (0 … 127) nearest the frequency at the tuning of A4 (note 69); below 1 Hz, 0. */
    static int FrequencyToNote(double hertz, double tuning);
    /** The frequency of the note at the tuning of A4. */
    static double NoteToFrequency(int note, double tuning);
    /** The frequency a text spells: a number, times 1000 with "kHz", held to 0.00001 … 20000. */
    static double ParseFrequency(const MStringT<60>& text);

    /** The frequency now written in the dialog's field. */
    double GetFrequency() const;
    /** Restores the saved states, then marks the key of the field's frequency again. */
    void LoadState(MXmlItem& item) override;

    void OnNoteChange(MOnNotifyParams& params);
    void OnOctaveChange(MOnNotifyParams& params);

    double Minimum = 0;
    double Maximum = 0;
    MEditTextDialog* Dialog = nullptr;
    MPiano* Piano = nullptr;
    /** Owned by its value button. */
    MValueScaleLogT<MValueFrequencyLinear>* Tuning = nullptr;
    MControl* OctaveDown = nullptr;
    MControl* OctaveUp = nullptr;

private:
    /** Marks the key of the field's frequency and keeps it in view. */
    void SelectFieldKey();
};
