#pragma once

// The oscillator's "Harmonics generator" window: generator, post-processor and sample analyser
// settings that build the 256 harmonics of harmonics mode.

#include "instruments/MAudioImageGraph.h"
#include "instruments/MAxisRenderer.h"
#include "instruments/MLineGraph.h"
#include "instruments/MOscillator.h"
#include "mwindows/core/MControl.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/values/MKeywordTables.h"

#include <cstdint>

class MEdit;
class MGraphEditor;
class MKnob;
class MSwitcher;

/** Detection mode texts: an empty or unknown text means "Accurate by pitch". */
namespace MHarmonicDetectionModeKeywords
{
MOscillator::MHarmonicDetectionMode::Enum ParseString(const MStringT<60>& text) noexcept;
}

template <>
struct MKeywordTraits<MOscillator::MHarmonicDetectionMode::Enum>
    : MKeywordTraitsOf<MOscillator::MHarmonicDetectionMode::Enum, MOscillator::MHarmonicDetectionMode::Names,
                       &MHarmonicDetectionModeKeywords::ParseString>
{
};

/**
 * A tool window ("SignalGenerator_Harmonics_Generator") on the harmonics generator settings of
 * one oscillator (not owned), opened by an oscillator editor (passed as editor: the window's
 * owner, told of every change through its own change event). It shows the analysed sample with
 * a draggable position mark and the extracted period, and generates the harmonics after every
 * change. Preset store "MOscillator_HarmonicGenerator". GUI thread only.
 *
 * Sample files are outside input only when they come from settings: the window reads a sample
 * file only when the user chose it in this run of the program (its full path, in memory), and
 * then only a regular file of at most MaxSampleFileBytes. A path from a preset or a saved state
 * (which carries just the file's name) is never opened: the analysed harmonics travel in the
 * settings, and the sample graphs stay empty until the user chooses a file.
 */
class MOscillatorEditorHarmonicsGenerator : public MControl
{
public:
    static constexpr char WindowID[] = "SignalGenerator_Harmonics_Generator";
    static constexpr char PresetName[] = "MOscillator_HarmonicGenerator";
    static constexpr char FileDialogKey[] = "AudioFileAnalysis";
    static constexpr std::int64_t MaxSampleFileBytes = std::int64_t(256) << 20;

    /** Builds the window under the module's hidden root (throws MException without one); not shown. */
    MOscillatorEditorHarmonicsGenerator(MOscillator& oscillator, MControl& editor);
    ~MOscillatorEditorHarmonicsGenerator() override;

    /**
     * Recomputes the edited harmonics and asks the owner to render (the render-request event,
     * queued once, when it has a listener). With copyToRendered the edited set is published, and
     * rendered at once when nothing listens. Then the log and the period graph follow and the
     * editor's change event fires at once.
     */
    void Generate(bool copyToRendered);
    /** Shows the sample controls when a sample is loaded; refreshes both images and the layout. */
    void ActualiseSample();

    void OnChangeSettings(MOnNotifyParams& params);
    /** "Random seed": one draw of the process-wide generator (0xFFFFFFFF stores 0), then Generate. */
    void OnGenerate(MOnNotifyParams& params);
    /** Position, averaging or detection mode: the sample is analysed again, then Generate. */
    void OnChangeSampleSettings(MOnNotifyParams& params);
    /** "Load file": the chosen file becomes the sample and is analysed at once. */
    void OnLoadSample(MOnNotifyParams& params);

    bool SavePreset(MXmlItem& item, int index, MControl& control, bool silent, const MStringT<60>& name) override;
    /** Reads the settings; a sample file is read again only under the rule above; Generate; true. */
    bool LoadPreset(MXmlItem& item, MControl* control) override;
    /** New generator settings drawn entirely; the sample is dropped; Generate. */
    void RandomizeUsingPresets() override;

    /** Notes that the user chose the file at path (a full path) in this run. */
    static void RememberChosenFile(const MStringT<60>& path);
    /**
     * Reads path into buffer when the user chose it in this run and it is a regular file of at
     * most MaxSampleFileBytes; true when it holds audio then. Nothing is opened otherwise; a
     * failed read may leave buffer partly filled, so callers read into a buffer of their own.
     */
    static bool ReadChosenFile(const MStringT<60>& path, MAudioBuffer& buffer);

    MOscillator* Oscillator;
    MControl* Editor;
    MAudioImageGraph SampleImage;
    MAudioImageGraph PeriodImage;
    MGraphEditor* SampleGraphEditor = nullptr;
    MGraphEditor* PeriodGraphEditor = nullptr;
    MEdit* LogEdit = nullptr;
    MKnob* SampleRatioKnob = nullptr;
    MKnob* AveragingKnob = nullptr;
    MSwitcher* DetectionModeSwitcher = nullptr;
    MAudioBuffer* SampleBuffer;
    MAudioBuffer* PeriodBuffer;
    MLineGraphVertical PositionLine;
    MAxisRendererPercents PercentAxis;
    MPresetManager PresetManager;

private:
    static void ResetImage(MAudioImageGraph& image, MAudioBuffer& buffer);
    /** The sample named by the settings, when the rule allows reading it; else none. */
    void ReloadSampleFromSettings();
};
