#pragma once

// The oscillator's "Advanced settings" window: global switches, the custom sample, the shape
// operations, seven added harmonics, post-processing and the two transformation curves.

#include "mwindows/core/MControl.h"
#include "mwindows/presets/MPresetManager.h"

class MEnvelopeEditorControl;
class MOscillator;

/**
 * A tool window ("SignalGenerator_AdvancedSettings") whose controls are bound to the edited
 * settings of one oscillator (not owned; it outlives the window). The window keeps no copy of the
 * settings: the flag mirrors below only carry the oscillator's true/false settings to the check
 * boxes and caption buttons. Its change event fires on every edit and is queued after a custom
 * sample change or a preset load; the editor control (passed as editor: the window's owner)
 * listens to it and renders. Preset store "MOscillator_AdvancedSettings". GUI thread only.
 */
class MOscillatorEditorAdvanced : public MControl
{
public:
    static constexpr char WindowID[] = "SignalGenerator_AdvancedSettings";
    static constexpr char PresetName[] = "MOscillator_AdvancedSettings";
    static constexpr char FileDialogKey[] = "AudioFileAnalysis";
    /** The tag under which each added-harmonic button keeps 2k (level) or 2k + 1 (phase). */
    static constexpr std::uint32_t HarmonicTag = MTagSet<16>::MakeTag("OAHN");

    /** Builds the window under the module's hidden root (throws MException without one); not shown. */
    MOscillatorEditorAdvanced(MOscillator& oscillator, MControl& editor);
    ~MOscillatorEditorAdvanced() override;

    /** The edited settings become the rendered ones and the wavetable is rendered at once. */
    void OnActualiseImmediate(MOnNotifyParams& params);
    void OnLoadCustomSample(MOnNotifyParams& params);
    void OnClearCustomSample(MOnNotifyParams& params);
    /** Fires the oscillator's harmonic level or phase event for the sender's added harmonic. */
    void OnShapeHarmonicChangeHandler(MOnNotifyParams& params);

    /** The base's answer first (false stays false), then the advanced settings. */
    bool SavePreset(MXmlItem& item, int index, MControl& control, bool silent, const MStringT<60>& name) override;
    /** Reads the advanced settings, renders, refreshes every control, queues one change; true. */
    bool LoadPreset(MXmlItem& item, MControl* control) override;

    /** Publishes, renders, enables the sample controls, re-reads every control and queues a change. */
    void Refresh();

    MOscillator* Oscillator;
    MEnvelopeEditorControl* TransformEditor = nullptr;
    MEnvelopeEditorControl* AmplitudeTransformEditor = nullptr;
    /** The Depth knob and "Clear sample": enabled only while a custom sample is loaded. */
    MControlList CustomSampleControls;
    MPresetManager PresetManager;

private:
    /** The oscillator's true/false settings as the bytes the switches edit. */
    struct FlagMirrors
    {
        char Normalize = 0, Invert = 0, InterpolateShapeChanges = 0, ShowHighlightPosition = 0, Interpolate10 = 0;
        char PostEnable = 0, PostWrap = 0, TransformEnable = 0, AmplitudeTransformEnable = 0;
    } Mirrors;

    void ReadFlags() noexcept;
    void WriteFlags() noexcept;
    /** A switch changed: its byte reaches the oscillator before anything else hears of it. */
    void OnFlagChanged(MOnNotifyParams& params);
    void OnInvertChanged(MOnNotifyParams& params);
    void OnSettingsChangedElsewhere(MOnNotifyParams& params);
    void OnCaptionButtonChange(MOnItemParams<MCaptionButton*>& params);
    void OnCaptionButtonActualise(MOnItemParams<MCaptionButton*>& params);
};
