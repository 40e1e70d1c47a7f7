/*
 * Holds an oscillator's settings and turns them into the single cycle that is played. Changes go
 * into the edited parameter sets; InitializeByEdited copies these to the rendered sets and
 * Initialize then renders the wavetable, so the two calls belong in that order. Initialize also
 * completes the guard samples, updates the interpolator and marks band-limited copies as outdated
 * before it queues its event. RenderEdited is a side path into a caller's array, and presets pass
 * through the same Store routine for saving and loading. A locked, process-wide pool lends out the
 * FFT scratch records.
 */
#include "instruments/MOscillator.h"

#include "kernel/MKeywordResolver.h"
#include "kernel/MRand.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlStore.h"

#include <cmath>
#include <cstring>

//==============================================================================
// Names

const char* const MOscillatorMode::Names[MOscillatorMode::Count] = {"Normal", "Harmonics"};

int MOscillatorMode::ParseString(const MStringT<60>& text) noexcept
{
    // Built on the first call and kept for later ones.
    static MKeywordResolver<Count> resolver(Names);
    return resolver.Get(text);
}

const char* const MOscillator::MHarmonicDetectionMode::Names[MOscillator::MHarmonicDetectionMode::Count] = {
    "Quick", "Accurate by detection", "Accurate by pitch"};

int MOscillator::MHarmonicDetectionMode::ParseString(const MStringT<60>& text) noexcept
{
    static MKeywordResolver<Count> resolver(Names);
    return resolver.Get(text);
}

MStringT<60> MOscillator::GetText(double position)
{
    // Written so that NaN, which fails the comparison, becomes 0 like a negative position.
    double x = position >= 0.0 ? position : 0.0;
    // Beyond this test index is at most 14, so index + 1 is still a basic shape and not the first
    // step curve at 16.
    if (x >= 15.0)
        return MStringT<60>::FromStaticText(TypeNames[15]);
    const int index = static_cast<int>(x);
    // Position 5.3 gives index 5 and 30 percent. Rounding can reach either end: 5.004 gives 0 and
    // 5.996 gives 100, and both show a single plain name.
    const long percent = std::lround((x - index) * 100.0);
    if (percent == 0)
        return MStringT<60>::FromStaticText(TypeNames[index]);
    if (percent == 100)
        return MStringT<60>::FromStaticText(TypeNames[index + 1]);
    MStringT<60> text;
    text = MStringT<60>::Format("{0}% {1}, {2}% {3}")
               .arg(100 - percent)
               .arg(MStringT<60>::FromStaticText(TypeNames[index]))
               .arg(percent)
               .arg(MStringT<60>::FromStaticText(TypeNames[index + 1]));
    return text;
}

//==============================================================================
// The FFT scratch pool

namespace
{
/** Every record ever made (owned) and those not in use; records live until the process ends. */
struct FFTTempPool
{
    // Guards both lists, when a record is taken and when it is returned.
    MLock Lock;
    MList<MFFTTempType> Temps;
    MPointerList<MFFTTempType> TempsAvailable;
};

FFTTempPool& GetFFTTempPool()
{
    // Created on first use, which C++ makes thread-safe, so the pool exists even for an oscillator
    // constructed during static initialisation.
    static FFTTempPool pool;
    return pool;
}
} // namespace

MOscillatorFFTTemp::MOscillatorFFTTemp()
{
    FFTTempPool& pool = GetFFTTempPool();
    MLockerT<1> locker(pool.Lock);
    if (pool.TempsAvailable.Count > 0)
    {
        Temp = pool.TempsAvailable[pool.TempsAvailable.Count - 1];
        pool.TempsAvailable.DeleteIndex(pool.TempsAvailable.Count - 1);
        return;
    }
    auto temp = std::make_unique<MFFTTempType>();
    // Makes room for the new record's return now, while a failure can still be reported by an
    // exception; the destructor could not do that. Until release below, the unique_ptr frees the
    // record if either list call throws.
    pool.TempsAvailable.AllocateSpecific(pool.Temps.Count + 1);
    pool.Temps.Add(temp.get());
    Temp = temp.release();
}

MOscillatorFFTTemp::~MOscillatorFFTTemp()
{
    FFTTempPool& pool = GetFFTTempPool();
    MLockerT<1> locker(pool.Lock);
    // Room for every record was made when it was created, so this cannot fail.
    pool.TempsAvailable.Add(Temp);
}

//==============================================================================
// Parameter sets and settings

MOscillator::ParameterSetNormal::ParameterSetNormal() noexcept
{
    for (int i = 0; i < StepCount; ++i)
        StepValues[i] = (i % 2) == 0 ? 1.0 : -1.0;
}

void MOscillator::SettingsNormal::Clear()
{
    CreateDefaultCustomShape();
    CustomSampleLoaded = false;
    std::memset(CustomSample, 0, sizeof CustomSample);
    StepItemCount = 8;
    StepBaseLowest = true;
    StepQuantization = 1;
    std::memset(StepTypes, 0, sizeof StepTypes);
    Fundamental = 1.0;
    TransformEnable = false;
    AmplitudeTransformEnable = false;
    Transform.Points.Clear();
    Transform.CountChange();
    Transform.AddEnvelopePoints(0.0, 1.0);
    AmplitudeTransform.Points.Clear();
    AmplitudeTransform.CountChange();
    AmplitudeTransform.MinX = -1.0;
    AmplitudeTransform.MinY = -1.0;
    AmplitudeTransform.AddEnvelopePoints(-1.0, 1.0);
}

void MOscillator::SettingsNormal::CreateDefaultCustomShape()
{
    CustomShape.Points.Clear();
    CustomShape.CountChange();
    CustomShape.AddEnvelopePoints(0.0, 0.0);
    // The end points are marked before the inserts below, because the right one is at index 1 now
    // and at index 3 afterwards.
    CustomShape.Points[0]->Flags |= MEnvelopeItem::FlagUndeletable;
    CustomShape.Points[1]->Flags |= MEnvelopeItem::FlagUndeletable;
    CustomShape.MinY = -1.0;
    // Inserted by index so that x stays in ascending order: 0, 0.25, 0.75, 1.
    CustomShape.Points.Insert(1, new MEnvelopeItem(0.25, 1.0));
    CustomShape.Points.Insert(2, new MEnvelopeItem(0.75, -1.0));
    CustomShape.RefreshFixedPoints();
    CustomShape.CountChange();
}

// Compares only the number of points and their coordinates. Expected repeats what
// CreateDefaultCustomShape builds, so change the two together.
bool MOscillator::SettingsNormal::HasDefaultCustomShape() const
{
    static constexpr double Expected[4][2] = {{0.0, 0.0}, {0.25, 1.0}, {0.75, -1.0}, {1.0, 0.0}};
    if (CustomShape.GetCount() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        const MEnvelopeItem& point = *CustomShape.Points[i];
        // The negated comparisons make a NaN coordinate count as different.
        if (!(std::fabs(point.x - Expected[i][0]) < 1e-10) || !(std::fabs(point.y - Expected[i][1]) < 1e-10))
            return false;
    }
    return true;
}

// The fields are listed by hand: one added to SettingsNormal must be added here and in Clear, or
// it would keep its old value.
void MOscillator::SettingsNormal::CopyFrom(const SettingsNormal& source)
{
    CustomShape = source.CustomShape;
    CustomSampleLoaded = source.CustomSampleLoaded;
    std::memcpy(CustomSample, source.CustomSample, sizeof CustomSample);
    StepItemCount = source.StepItemCount;
    std::memcpy(StepTypes, source.StepTypes, sizeof StepTypes);
    StepBaseLowest = source.StepBaseLowest;
    StepQuantization = source.StepQuantization;
    Fundamental = source.Fundamental;
    TransformEnable = source.TransformEnable;
    AmplitudeTransformEnable = source.AmplitudeTransformEnable;
    Transform = source.Transform;
    AmplitudeTransform = source.AmplitudeTransform;
}

//==============================================================================
// Life cycle

bool MOscillator::ShowHighlightPosition = true;

MOscillator::MOscillator()
{
    // Must come first, since SetDefault(true) renders and the render needs the shared tables.
    InitializeEssentialShapes();
    // Index 0 of the array is the guard sample before the cycle. The pointer leads into this
    // object, so a plain copy of the oscillator would read the other one's table.
    Interpolator.Table = Wavetable + 1;
    SetDefault(true);
    PresetManager.Initialize(*this, MStringT<60>::FromStaticText("Selkawin"), nullptr, MStringT<60>());
    PresetManager.Randomized.Add(this, &MOscillator::OnRandomizeHandler);
    // The first render above runs without the lock: nobody else can reach the oscillator yet.
    Lock = &RWLock;
}

MOscillator::~MOscillator() = default;

void MOscillator::ResetSettings()
{
    Mode = MOscillatorMode::Normal;
    Normal.Clear();
    EditedNormal.SetDefault();
    RenderedNormal.SetDefault();
    Harmonics.HarmonicsCount = 32;
    // Each reset draws a new seed, so the defaults are not identical from one reset to the next.
    Harmonics.Seed = MRand::Global.Draw();
    Harmonics.SamplePosition = 0.2;
    Harmonics.SampleAveraging = 1.0;
    Harmonics.DetectionMode = MHarmonicDetectionMode::AccurateByPitch;
    Harmonics.SampleAvailable = false;
    std::memset(Harmonics.SampleMagnitudes, 0, sizeof Harmonics.SampleMagnitudes);
    std::memset(Harmonics.SamplePhases, 0, sizeof Harmonics.SamplePhases);
    EditedHarmonics.SetDefault();
    RenderedHarmonics.SetDefault();
}

// Without render the wavetable and the rendered interpolator values stay as they were until the
// caller runs Initialize.
void MOscillator::SetDefault(bool render)
{
    ResetSettings();
    Harmonics.Sample.Clear();
    Harmonics.SamplePeriod.Clear();
    if (render)
    {
        InitializeByEdited();
        Initialize();
    }
}

// Only the two parameter sets are copied. Normal, Harmonics and Mode exist once, so a change there
// reaches the next render without being published.
void MOscillator::InitializeByEdited()
{
    RenderedNormal = EditedNormal;
    RenderedHarmonics = EditedHarmonics;
}

void MOscillator::Initialize()
{
    MLockerT<1> locker(Lock);
    float* table = Wavetable + 1;
    if (Mode == MOscillatorMode::Normal)
    {
        RegenerateHarmonics = false;
        RenderNormal(table, RenderedNormal, true);
    }
    else if (Mode == MOscillatorMode::Harmonics)
    {
        // The flag is a one-time request, cleared by whichever render meets it first, this one or
        // RenderEdited.
        if (RegenerateHarmonics)
        {
            RegenerateHarmonics = false;
            HarmonicGenerator(RenderedHarmonics);
        }
        RenderHarmonics(table, RenderedHarmonics, true);
    }
    // Done after the render because the guards copy finished samples. They let the interpolator
    // read neighbours without wrapping its index: in the periodic case sample 8192 equals sample 0
    // and sample -1 equals sample 8191.
    if (Interpolate10)
    {
        table[-1] = table[TableLength - 1];
        table[TableLength] = table[0];
        table[TableLength + 1] = table[1];
    }
    else
    {
        table[-1] = table[0];
        table[TableLength] = table[TableLength - 1];
        table[TableLength + 1] = table[TableLength - 1];
    }
    // Ratio and Length move in opposite directions: LengthFactor 2 with RateFactor 1 gives Ratio
    // 0.5 and Length 16384. Neither factor may be zero.
    Interpolator.Ratio = RateFactor / LengthFactor;
    Interpolator.Length = TableLength * LengthFactor / RateFactor;
    if (BandLimitEnabled)
    {
        Spectrum[1] = 0.0f;
        for (MBandLimited* copy : BandLimited)
        {
            // Each copy has its own lock and is only marked as outdated; its samples stay
            // allocated.
            MLockerT<1> copyLocker(copy->Lock);
            copy->Valid = false;
        }
    }
    // Queued instead of run here, as the oscillator's lock is held until this method returns.
    MOnNotifyParams params;
    params.Sender = this;
    OnInitialized.Execute(MEventProcessor::Global, params);
}

// If Mode is neither of the two known values, out is left untouched.
void MOscillator::RenderEdited(float* out)
{
    if (Mode == MOscillatorMode::Normal)
        RenderNormal(out, EditedNormal, false);
    else if (Mode == MOscillatorMode::Harmonics)
    {
        // Here the generated harmonics go into the edited set, so the wavetable gets them only
        // after InitializeByEdited and Initialize.
        if (RegenerateHarmonics)
        {
            RegenerateHarmonics = false;
            HarmonicGenerator(EditedHarmonics);
        }
        RenderHarmonics(out, EditedHarmonics, false);
    }
}

void MOscillator::FireEditedChange()
{
    // Held across the test and the queuing, so that they act as one step. The event carries only
    // its sender, so several quick edits lose nothing by sharing one pending notification.
    MEventSynchronizer lock;
    if (OnEditedChange.GetHandlerCount() == 0 || OnEditedChange.GetPendingCount() != 0)
        return;
    MOnNotifyParams params;
    params.Sender = this;
    OnEditedChange.Execute(MEventProcessor::Global, params);
}

//==============================================================================
// Presets

bool MOscillator::SavePreset(MXmlItem& preset, int index, MControl& control, bool silent, const MStringT<60>& name)
{
    // When the base class refuses, the oscillator's settings are not written to the preset.
    if (!MPresetBase::SavePreset(preset, index, control, silent, name))
        return false;
    // The second argument selects the direction, true for saving and false for loading; Store
    // serves both.
    MXmlStore store(preset, true);
    Store(store);
    return true;
}

// Does not report failure by its result: an exception from Store passes through to the caller.
bool MOscillator::LoadPreset(MXmlItem& settings, MControl*)
{
    MXmlStore store(settings, false);
    Store(store);
    return true;
}

void MOscillator::RandomizeUsingPresets()
{
    if (Mode != MOscillatorMode::Harmonics)
        return;
    // The order matters: new generator settings first, then the magnitudes made from them, then
    // publishing. The wavetable keeps its old sound until Initialize runs.
    RandomizeHarmonicGenerator(1.0);
    HarmonicGenerator(EditedHarmonics);
    InitializeByEdited();
}

void MOscillator::OnRandomizeHandler(MOnNotifyParams&)
{
    // Both flags are set before the event is queued, so its handler finds them in place, and the
    // next harmonics render runs the generator.
    EditedChanged = true;
    RegenerateHarmonics = true;
    FireEditedChange();
}
