#pragma once

// The library's single-cycle waveform generator: edited settings become one cycle of 8192 float
// samples, the wavetable that the oscillator kernels play back.
//
// The lifecycle, the wavetable render and the names are in MOscillator.cpp, the shared shape
// tables in MOscillatorShapes.cpp, normal mode in MOscillatorNormal.cpp, harmonics mode and the
// harmonics generator in MOscillatorHarmonics.cpp, the custom sample and the sample analysis in
// MOscillatorSample.cpp, the XML form in MOscillatorXml.cpp.

#include "audio/MAudioBuffer.h"
#include "audio/MEnvelope.h"
#include "audio/MFFT.h"
#include "audio/MOscillatorInterpolator.h"
#include "audio/MSmoothingGauss.h"
#include "instruments/MZoomState.h"
#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "kernel/MLock.h"
#include "kernel/MString.h"
#include "mwindows/core/MPresetBase.h"
#include "mwindows/presets/MPresetManager.h"

#include <cstdint>
#include <memory>

struct MOscillatorParameterBlock;

/** The oscillator's two ways of making a cycle; names as the XML form writes them. */
struct MOscillatorMode
{
    enum Enum : int32_t
    {
        Normal = 0,
        Harmonics = 1,
    };
    static constexpr int Count = 2;
    static const char* const Names[Count];
    /** The value a name stands for (letter case ignored), −1 for none. */
    static int ParseString(const MStringT<60>& text) noexcept;
};

/** The scratch record of one FFT at a time. */
using MFFTTempType = MFFTScratch;

/**
 * Holds one scratch record of a process-wide pool for its lifetime, so that renders on several
 * threads can use the shared MOscillator::FFT at once. Records are made on demand and kept until
 * the process ends.
 */
class MOscillatorFFTTemp
{
public:
    MOscillatorFFTTemp();
    ~MOscillatorFFTTemp();
    MOscillatorFFTTemp(const MOscillatorFFTTemp&) = delete;
    MOscillatorFFTTemp& operator=(const MOscillatorFFTTemp&) = delete;

    MFFTTempType& Get() noexcept { return *Temp; }

private:
    MFFTTempType* Temp;
};

/**
 * One cycle of 8192 floats made from settings. Every setting exists twice: the edited copy that
 * editors and XML change, and the rendered copy from which the wavetable is made
 * (InitializeByEdited publishes, Initialize renders).
 *
 * Threads: RWLock guards the wavetable and the settings; Initialize, the harmonics generator, the
 * sample analysis and the custom sample's changes hold it for writing. Renders into the caller's
 * arrays (RenderNormal, RenderHarmonics, RenderEdited) take no oscillator lock. The shape tables
 * are built once per process, whichever thread constructs the first oscillator. Not copyable;
 * create it on the heap (it holds about 170 KB).
 */
class MOscillator : public MPresetBase
{
public:
    static constexpr int TableLength = MOscillatorInterpolator::TableLength;
    static constexpr int ShapeCount = 16;
    static constexpr int StepCount = 32;
    static constexpr int StepCurveCount = 37;
    static constexpr int StepCurveLength = 1024;
    static constexpr int HarmonicCount = 256;

    /** How each period of an analysed sample becomes 8192 samples. */
    struct MHarmonicDetectionMode
    {
        enum Enum : int32_t
        {
            Quick = 0,
            AccurateByDetection = 1,
            AccurateByPitch = 2,
        };
        static constexpr int Count = 3;
        static const char* const Names[Count];
        /** The value a name stands for (letter case ignored), −1 for none. */
        static int ParseString(const MStringT<60>& text) noexcept;
    };

    /** Normal-mode parameters: a plain record, copied as a whole. */
    struct ParameterSetNormal
    {
        /** Position among the basic shapes, 0 to 15 (fractions blend neighbours). */
        double Shape = 5.0;
        double EnvelopeDepth = 0.0;
        double StepDepth = 0.0;
        double Smoothness = 0.0;
        double CustomSampleDepth = 0.0;
        /** Cyclic shift in cycles. */
        double Phase = 0.0;
        /** −1 to 1. */
        double Skew = 0.0;
        double FullSkew = 0.0;
        /** −1 to 1. */
        double Halve = 0.0;
        /** Harmonics 2 to 8. */
        double HarmonicAmplitude[7] = {};
        double HarmonicPhase[7] = {};
        double StepValues[StepCount] = {};
        bool PostEnable = false;
        bool PostWrap = false;
        double PostScale = 1.0;
        double PostAdd = 0.0;

        /** The defaults: steps alternate +1, −1, +1, … */
        ParameterSetNormal() noexcept;
        void SetDefault() noexcept { *this = ParameterSetNormal(); }
    };

    /** Harmonics-mode parameters: harmonic k+1 is Magnitudes[k]; phases in cycles. */
    struct ParameterSetHarmonics
    {
        float Magnitudes[HarmonicCount] = {};
        float Phases[HarmonicCount] = {};
        double Harmonicity = 0.5;
        double Slope = -0.5;
        double Fullness = 0.5;
        double FundamentalMinimum = 0.75;
        double SampleRatio = 1.0;
        double Sharpen = 0.0;
        double Noise = 0.0;
        double Clean = 0.0;
        double Compress = 0.0;
        double Harmonize = 0.0;

        /** The defaults: harmonic 1 alone at magnitude 1, every phase 0. */
        ParameterSetHarmonics() noexcept { Magnitudes[0] = 1.0f; }
        void SetDefault() noexcept { *this = ParameterSetHarmonics(); }
    };

    /** Normal-mode data outside the parameter sets. */
    struct SettingsNormal
    {
        /** The drawn shape: X 0 to 1, Y −1 to 1. */
        MEnvelope CustomShape;
        bool CustomSampleLoaded = false;
        /** The custom sample resampled to one cycle. */
        float CustomSample[TableLength] = {};
        /** 1 to 32. */
        int32_t StepItemCount = 8;
        /** Step-curve type of each step, 0 to 36. */
        int32_t StepTypes[StepCount] = {};
        bool StepBaseLowest = true;
        int32_t StepQuantization = 1;
        double Fundamental = 1.0;
        bool TransformEnable = false;
        bool AmplitudeTransformEnable = false;
        /** Phase transfer curve, 0 to 1 on both axes. */
        MEnvelope Transform;
        /** Amplitude transfer curve, −1 to 1 on both axes. */
        MEnvelope AmplitudeTransform;

        /** Every field to its default. */
        void Clear();
        /** CustomShape to (0, 0), (0.25, 1), (0.75, −1), (1, 0). */
        void CreateDefaultCustomShape();
        /** True when CustomShape is the default shape (within 1e-10). */
        bool HasDefaultCustomShape() const;
        /** A deep copy of every field. */
        void CopyFrom(const SettingsNormal& source);
    };

    /** Harmonics-generator data outside the parameter sets. */
    struct SettingsHarmonics
    {
        /** Harmonics used by the render, 0 to 256. */
        int32_t HarmonicsCount = 32;
        uint64_t Seed = 0;
        double SamplePosition = 0.2;
        double SampleAveraging = 1.0;
        int32_t DetectionMode = MHarmonicDetectionMode::AccurateByPitch;
        /** The analysed file: a full path only while in memory; the XML form keeps its name. */
        MStringT<60> SampleFilePath;
        bool SampleAvailable = false;
        /** The loaded analysis sample (channel 0 is analysed). */
        MAudioBuffer Sample;
        /** The averaged period, 8192 samples. */
        MAudioBuffer SamplePeriod;
        float SampleMagnitudes[HarmonicCount] = {};
        float SamplePhases[HarmonicCount] = {};
        /** The last analysis message. */
        MStringT<60> Status;
    };

    /** A band-limited copy of the cycle kept for an owner. */
    struct MBandLimited
    {
        MLock Lock;
        bool Valid = false;
        std::unique_ptr<float[]> Samples;
    };

    //==========================================================================
    // Life cycle (MOscillator.cpp)

    /** Default settings, rendered once. */
    MOscillator();
    ~MOscillator() override;
    MOscillator(const MOscillator&) = delete;
    MOscillator& operator=(const MOscillator&) = delete;

    /** Resets the settings (not Normalize, Invert, the flags, Zoom, the path and the status); renders when asked. */
    void SetDefault(bool render);
    /** Renders the rendered settings into the wavetable under the writer lock; fires OnInitialized. */
    void Initialize();
    /** Publishes the edited settings to the rendered ones; no render. */
    void InitializeByEdited();
    /** Renders the edited settings into out (8192 floats) without touching the wavetable. */
    void RenderEdited(float* out);

    /** The wavetable: samples 0 to 8191 (guard samples at −1, 8192 and 8193). */
    const float* GetWavetable() const noexcept { return Wavetable + 1; }

    /** The name of a shape position: "Sine", or "70% Sine, 30% Harmonics" between two shapes. */
    static MStringT<60> GetText(double position);

    bool SavePreset(MXmlItem& preset, int index, MControl& control, bool silent, const MStringT<60>& name) override;
    bool LoadPreset(MXmlItem& settings, MControl* control) override;
    /** Harmonics mode: new generator settings, generated, published, not rendered. Normal mode: nothing. */
    void RandomizeUsingPresets() override;
    void OnRandomizeHandler(MOnNotifyParams& params);

    //==========================================================================
    // Shape tables (MOscillatorShapes.cpp)

    /** Fills the shared tables and sizes FFT, once per process; later calls return at once. */
    static void InitializeEssentialShapes();

    //==========================================================================
    // Normal mode (MOscillatorNormal.cpp)

    /**
     * Renders one cycle into out (8192 floats). Writes the limited shape position back into
     * set.Shape, the blend weight into ShapeBlend and CustomSampleDepth 0 when no sample is
     * loaded. `final` (the wavetable's render) enables the band-limit analysis.
     */
    void RenderNormal(float* out, ParameterSetNormal& set, bool final);
    /** The step sequence of set alone, levels multiplied by amount, into out (8192 floats). */
    void RenderStepSequencer(const ParameterSetNormal& set, float* out, double amount);

    //==========================================================================
    // Harmonics mode (MOscillatorHarmonics.cpp)

    /** One cycle from the first HarmonicsCount harmonics of set, by one inverse FFT. */
    void RenderHarmonics(float* out, ParameterSetHarmonics& set, bool final);
    /** Recomputes set's magnitudes (and phases) from the generator settings and the analysed sample. */
    void HarmonicGenerator(ParameterSetHarmonics& set);
    /** Analyses 8192 samples into 256 magnitudes and phases, then renders them in harmonics mode. */
    void ConvertBufferToHarmonics(const float* cycle, float* magnitudes, float* phases);
    /** Normal mode only: the wavetable's harmonics become the harmonics-mode settings. */
    void ConvertShapeToHarmonics();
    /** New generator settings from the process-wide generator: all anew from 1, else moved by at most amount. */
    void RandomizeHarmonicGenerator(double amount);

    //==========================================================================
    // Custom sample and sample analysis (MOscillatorSample.cpp)

    /**
     * Makes the buffer (resampled to 8192 samples on the way) the custom sample and hands the
     * change to the owner or editor, which publishes and renders. Throws MException for an empty
     * buffer, changing nothing.
     */
    void LoadCustomSample(MAudioBuffer& buffer);
    /** Removes the custom sample (its samples stay in memory). */
    void ClearCustomSample();
    /** Analyses Harmonics.Sample; results and messages in Harmonics (Status, SampleAvailable). */
    void HarmonicGeneratorAnalyzeSample();

    //==========================================================================
    // XML form (MOscillatorXml.cpp)

    /**
     * Saves or loads the settings on the store's element. Loading starts from the defaults and
     * ends with a render; when it fails (a custom sample that does not decode), the settings from
     * before the load are restored and rendered and the MException passes on.
     */
    void Store(MXmlStore& store);
    void StoreAdvancedSettings(MXmlStore& store);
    void StoreHarmonics(MXmlStore& store);
    void StoreHarmonicGenerator(MXmlStore& store);

    //==========================================================================
    // Shared tables (filled by InitializeEssentialShapes)

    /** Basic shapes 0 to 15, one cycle each, shape n at n · 8192. */
    alignas(32) static float Essentials[ShapeCount * TableLength];
    /** The plain rectangle of high-frequency mode. */
    alignas(32) static float EssentialsRectangleHFO[TableLength];
    /** Step curves 0 to 36, curve n at n · 1024. */
    alignas(32) static float StepSequencerShapes[StepCurveCount * StepCurveLength];
    /** Names of the basic shapes followed by the names of the step curves. */
    static const char* const TypeNames[ShapeCount + StepCurveCount];
    static const char* const* const StepSequencerTypeNames;
    /** 1 once the tables are complete. */
    static int32_t PrecomputationDone;
    /** Named shape positions; −1 until the tables are computed. */
    static double Triangle, Sine, Default, Rectangle, Saw;
    /** The shared transform of 8192 points; each render brings its own scratch (MOscillatorFFTTemp). */
    static MFFT<float> FFT;
    /** The viewer marks HighlightPosition; one value for the process, saved with the settings. */
    static bool ShowHighlightPosition;

    //==========================================================================
    // Members

    MOscillatorInterpolator Interpolator;
    /** Weight of the upper of the two blended basic shapes in the last normal-mode render. */
    double ShapeBlend = 0.0;
    double LengthFactor = 1.0;
    double RateFactor = 1.0;
    bool Normalize = true;
    bool Invert = false;
    /** Points at RWLock once construction has finished. */
    MSynchronizer* Lock = nullptr;
    MRWLock RWLock;
    MSmoothingGauss<float> Smoother{1};
    MLock SmootherLock;
    SettingsNormal Normal;
    ParameterSetNormal RenderedNormal;
    ParameterSetNormal EditedNormal;
    SettingsHarmonics Harmonics;
    ParameterSetHarmonics RenderedHarmonics;
    ParameterSetHarmonics EditedHarmonics;
    MZoomState Zoom;
    MPresetManager PresetManager;
    /** Notifications the oscillator editors bind to their controls; the oscillator neither fires nor reads them. */
    struct EditorEventSet
    {
        MEvent<MOnNotifyParams> Notify1[12];
        MEvent<MOnItemParams<int>, MHandlerNoAdditionals> Items1[4];
        MEvent<MOnNotifyParams> Notify2[10];
        MEvent<MOnItemParams<int>, MHandlerNoAdditionals> Items2[2];
        MEvent<MOnNotifyParams> Notify3[6];
    } EditorEvents;
    /** Edited settings changed and wait to be taken over (queued, the oscillator as sender). */
    MEvent<MOnNotifyParams> OnEditedChange;
    /** The wavetable was rendered (queued). */
    MEvent<MOnNotifyParams> OnInitialized;
    int32_t Mode = MOscillatorMode::Normal;
    bool HighFrequencyMode = false;
    bool InterpolateShapeChanges = true;
    /** An outside owner (a plugin's parameter block) that takes edited settings over itself; not owned. */
    MOscillatorParameterBlock* Owner = nullptr;
    double HighlightPosition = -1.0;
    /** Guard samples: true periodic, false clamped. */
    bool Interpolate10 = true;
    bool Assignable = true;
    bool EditedChanged = false;
    bool RegenerateHarmonics = false;
    MList<MBandLimited> BandLimited;
    int32_t HighestHarmonic = 0;
    float Spectrum[TableLength] = {};
    bool BandLimitEnabled = false;

private:
    /** The wavetable with its guard samples: w[−1] at index 0. */
    float Wavetable[TableLength + 4] = {};

    /** Queues OnEditedChange unless an execution is still pending. */
    void FireEditedChange();
    /** SetDefault without clearing the analysed audio (the load clears it once it succeeded). */
    void ResetSettings();
    /** Loading: the whole form, which may throw midway. */
    void LoadSettings(MXmlStore& store);
    /** Saving or loading of the element's keys in the order of the form. */
    void StoreKeys(MXmlStore& store);
    void StoreStep(MXmlStore& store);
    /** Band-limit analysis of a finished normal-mode cycle. */
    void AnalyseBandLimit(const float* cycle);
};
