#include "instruments/MOscillatorStepWindows.h"

#include "instruments/MGraphEditor.h"
#include "instruments/MOscillator.h"

//==============================================================================
// MOscillatorStepSequencerEditor

MOscillatorStepSequencerEditor::MOscillatorStepSequencerEditor(MControl& editor, MOscillator& oscillator,
                                                               MOscillatorEditor* oscillatorEditor)
    : MStepSequencerEditor(editor, WindowID, "Step sequencer", oscillator.Normal.StepItemCount,
                           oscillator.EditedNormal.StepValues, &oscillator, oscillatorEditor)
{
    SetHelpMessage("<name>Step sequencer</name> window lets you edit the step sequencer shape. You can choose the "
                   "number of steps, and each step can have its own value and shape. Classic rectangular steps make "
                   "the output rough, so you may want to smooth it with the <reference>Smooth</reference> knob. "
                   "Smoothing costs some extra CPU, which is negligible unless signal generator parameters are "
                   "modulated.");
    // Wide enough for the caption beside the preset buttons.
    MinimalClientSize.X = 590;
}

MOscillatorStepSequencerEditor::~MOscillatorStepSequencerEditor() = default;

//==============================================================================
// MOscillatorEnvelopeEditor

MOscillatorEnvelopeEditor::MOscillatorEnvelopeEditor(MControl& parent, MOscillator& oscillator)
    : MEnvelopeEditor(parent, WindowID, "Edit the signal shape", oscillator.Normal.CustomShape),
      Oscillator(&oscillator)
{
    SetHelpMessage("<name>Edit the signal shape</name> window lets you edit the custom shape. You can draw virtually "
                   "any shape that you can imagine and then blend it with the standard shapes, the step sequencer "
                   "etc. using the <reference>Custom</reference> knob.");
    // Wide enough for the caption beside the preset buttons.
    MinimalClientSize.X = 480;
    // Custom shapes are kept apart from ordinary envelope presets.
    Presets.Initialize(Graph, PresetName, this, MStringT<60>());
    // The shape spans one cycle, read as four bars of four beats.
    GraphEditor->AxisRendererX = &Musical;
    GraphEditor->XUnitNameCallback = MGraphEditor::NumberUnitNameCallback;
    GraphEditor->RangeMinX = 1.0;
    GraphEditor->RangeMaxX = 5.0;
}

MOscillatorEnvelopeEditor::~MOscillatorEnvelopeEditor()
{
    // The graph editor (a child, deleted after this member) must not keep the renderer.
    if (GraphEditor != nullptr && GraphEditor->AxisRendererX == &Musical)
        GraphEditor->AxisRendererX = nullptr;
}
