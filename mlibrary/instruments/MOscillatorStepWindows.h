#pragma once

// The oscillator's step sequencer window and its custom shape window: the general step
// sequencer and envelope editor windows, bound to one oscillator's data.

#include "instruments/MAxisRenderer.h"
#include "instruments/MEnvelopeEditor.h"
#include "instruments/MStepSequencerEditor.h"

class MOscillator;
class MOscillatorEditor;

/**
 * The step sequencer window ("SignalGenerator_StepSequencer") on an oscillator's step count and
 * edited step values, with the oscillator's step curve types, quantization and random buttons.
 * The oscillator editor that opens it passes itself as editor (the parent and, when given, the
 * owner the graph reports to); the oscillator must outlive the window.
 */
class MOscillatorStepSequencerEditor : public MStepSequencerEditor
{
public:
    static constexpr char WindowID[] = "SignalGenerator_StepSequencer";

    MOscillatorStepSequencerEditor(MControl& editor, MOscillator& oscillator,
                                   MOscillatorEditor* oscillatorEditor = nullptr);
    ~MOscillatorStepSequencerEditor() override;
};

/**
 * The custom shape window ("SignalGenerator_EnvelopeEditor"): the envelope editor window on the
 * oscillator's custom shape, with its own preset store "MOscillatorCustomShape" and an X axis
 * that reads as four bars of four beats, positions 1 to 5 shown with two decimals.
 */
class MOscillatorEnvelopeEditor : public MEnvelopeEditor
{
public:
    static constexpr char WindowID[] = "SignalGenerator_EnvelopeEditor";
    static constexpr char PresetName[] = "MOscillatorCustomShape";

    MOscillatorEnvelopeEditor(MControl& parent, MOscillator& oscillator);
    ~MOscillatorEnvelopeEditor() override;

    /** Not owned. */
    MOscillator* Oscillator;
    MAxisRendererMusical Musical;
};
