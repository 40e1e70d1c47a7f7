// The oscillator's settings in XML: only the active mode is stored, most values only when they
// differ from their defaults, harmonics as compressed byte values and the custom sample as an
// embedded FLAC stream. Loading also reads the older forms and ends with a render.
//
// Settings come from imported and exchanged presets, so every number that steers a size, an
// index or a division is limited on its way in, numbers that are not finite keep their
// defaults, and the embedded audio may not decode to more than one cycle.

#include "instruments/MOscillator.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
constexpr int N = MOscillator::TableLength;

// Each call builds the hashed key afresh from the text, so a key used more than once in a method
// is kept in a local, as presetKey and pathKey are.
MStringAndHashT<24> Key(const char* text)
{
    return MStringAndHashT<24>(MStringT<60>::FromStaticText(text));
}

/** The name followed by the decimal index ("Item0", "Harmonic2"). */
MStringT<60> IndexedName(const char* name, int index)
{
    MStringT<60> text = MStringT<60>::FromStaticText(name);
    text << MStringT<60>(index);
    return text;
}

MStringAndHashT<24> IndexedKey(const char* name, int index)
{
    return MStringAndHashT<24>(IndexedName(name, index));
}

/** The store of a child element, created when missing, with the parent's two direction bits. */
MXmlStore ChildStore(MXmlStore& store, const char* name)
{
    // The element is created on loading too. Callers that must tell a present element from an
    // absent one therefore ask HasSubItem first, and StoreStep and the operations block remove
    // theirs again when nothing is in it.
    MXmlStore child(*store.Item->GetSubItem(MStringT<60>::FromStaticText(name)), store.IsWriting());
    child.Flags = store.Flags & 3;
    return child;
}

// Only attributes and children are counted, not a value of the element itself, so this suits plain
// containers. Both callers make it their last use of the element.
void RemoveWhenEmpty(MXmlItem& element)
{
    if (element.GetAttributeCount() == 0 && element.GetChildCount() == 0)
        element.Delete();
}

/** A double "written when ≠ d"; loading keeps d for a missing or non-finite value. */
void StoreDouble(MXmlStore& store, const MStringAndHashT<24>& key, double& value, double d)
{
    MXmlItem& element = *store.Item;
    if (store.IsWriting())
    {
        // The negated comparison makes a NaN count as different, so it is written and then
        // replaced by d on loading. A value within rounding distance, such as 5.00000000001
        // against 5.0, is left out.
        if (!(std::fabs(value - d) < 1e-10))
            element.SetAttribute(key, MVariant(value));
        return;
    }
    value = d;
    // HasAttribute also selects the attribute it finds, and GetAttribute without arguments returns
    // that one. No other lookup on the same element may come between the two calls; the whole file
    // relies on this pairing.
    if (element.HasAttribute(key))
    {
        const double read = element.GetAttribute().GetDouble();
        if (std::isfinite(read))
            value = read;
    }
}

/** A double "always written"; loading leaves the value when the attribute is missing or not finite. */
void StoreDoubleAlways(MXmlStore& store, const MStringAndHashT<24>& key, double& value)
{
    MXmlItem& element = *store.Item;
    if (store.IsWriting())
        element.SetAttribute(key, MVariant(value));
    else if (element.HasAttribute(key))
    {
        // Without a usable number the value stays as ResetSettings left it, because these keys
        // have no default of their own here.
        const double read = element.GetAttribute().GetDouble();
        if (std::isfinite(read))
            value = read;
    }
}

// A written flag is the opposite of its default: Normalize, with default true, can appear only as
// 0. Any integer other than 0 reads as true.
void StoreFlag(MXmlStore& store, const MStringAndHashT<24>& key, bool& value, bool d)
{
    MXmlItem& element = *store.Item;
    if (store.IsWriting())
    {
        if (value != d)
            element.SetAttribute(key, MVariant(static_cast<int8_t>(value ? 1 : 0)));
        return;
    }
    value = element.HasAttribute(key) ? element.GetAttribute().GetInt64() != 0 : d;
}

void StoreInt(MXmlStore& store, const MStringAndHashT<24>& key, int32_t& value, int32_t d)
{
    MXmlItem& element = *store.Item;
    if (store.IsWriting())
    {
        if (value != d)
            element.SetAttribute(key, MVariant(value));
        return;
    }
    // The 64-bit number is limited before it is narrowed. A plain cast would turn 4294967304 into
    // a plausible 8, while the clamp gives 2147483647, which a caller's own range check can still
    // catch. That narrower check is left to the caller.
    value = element.HasAttribute(key) ? static_cast<int32_t>(std::clamp<int64_t>(element.GetAttribute().GetInt64(), INT32_MIN, INT32_MAX)) : d;
}

/** An entry of an indexed array: a child element's "value", else the attribute; null when neither. */
const MVariant* FindEntry(MXmlItem& element, const MStringT<60>& name)
{
    // A child of that name settles the matter: if it has no "value", the result is null and the
    // attribute is not tried. The pointer refers to the element's own data, so callers read it
    // before the next lookup.
    if (MXmlItem* child = element.GetExistingSubItem(name))
        return child->HasAttribute(Key("value")) ? &child->GetAttribute() : nullptr;
    const MStringAndHashT<24> key(name);
    return element.HasAttribute(key) ? &element.GetAttribute() : nullptr;
}

/** The first `count` entries of a double array under name0, name1, … (default d). */
void StoreDoubleArray(MXmlStore& store, double* values, int count, const char* name, double d)
{
    for (int i = 0; i < count; ++i)
    {
        const MStringT<60> entryName = IndexedName(name, i);
        if (store.IsWriting())
        {
            // Entries are sparse. With d = 1 the values 1, 0.5, 1 write only entry 1, and loading
            // fills 0 and 2 from d. Reader and writer must therefore pass the same d and count.
            // Entries from count upwards are not touched.
            if (!(std::fabs(values[i] - d) < 1e-10))
                store.Item->SetAttribute(MStringAndHashT<24>(entryName), MVariant(values[i]));
            continue;
        }
        const MVariant* entry = FindEntry(*store.Item, entryName);
        const double read = entry ? entry->GetDouble() : d;
        values[i] = std::isfinite(read) ? read : d;
    }
}

/** The first `count` entries of an int array (default d), limited to low … high when read. */
void StoreIntArray(MXmlStore& store, int32_t* values, int count, const char* name, int32_t d, int32_t low,
                   int32_t high)
{
    for (int i = 0; i < count; ++i)
    {
        const MStringT<60> entryName = IndexedName(name, i);
        if (store.IsWriting())
        {
            if (values[i] != d)
                store.Item->SetAttribute(MStringAndHashT<24>(entryName), MVariant(values[i]));
            continue;
        }
        const MVariant* entry = FindEntry(*store.Item, entryName);
        // The range is applied to the 64-bit number, so a stored -3 with the range 0 … 5 becomes 0
        // and a huge one becomes 5 rather than wrapping. The default d is taken as it is and must
        // lie within the range itself.
        values[i] = entry ? static_cast<int32_t>(std::clamp<int64_t>(entry->GetInt64(), low, high)) : d;
    }
}

/** The older form of harmonics: one float per key, a missing one 0. */
void LoadFloatArray(MXmlItem& element, float* values, int count, const char* name)
{
    // Load only: StoreHarmonics comes here when the element has no "Magnitudes" child, and nothing
    // is written in this form any more.
    for (int i = 0; i < count; ++i)
    {
        const MVariant* entry = FindEntry(element, IndexedName(name, i));
        const float read = entry ? entry->GetFloat() : 0.0f;
        values[i] = std::isfinite(read) ? read : 0.0f;
    }
}

/** `count` floats as the compressed byte value of a child: little-endian IEEE single precision. */
void StoreFloatBytes(MXmlStore& store, const char* name, float* values, int count)
{
    MXmlItem& child = *store.Item->GetSubItem(MStringT<60>::FromStaticText(name));
    // The block has room for HarmonicCount words and count is not checked here, so it must lie in
    // 0 … HarmonicCount. Both callers clamp it first.
    uint32_t bytes[MOscillator::HarmonicCount];
    if (store.IsWriting())
    {
        for (int i = 0; i < count; ++i)
        {
            const uint32_t word = std::bit_cast<uint32_t>(values[i]);
            // The byte order is fixed so that settings move between machines: 1.0f is the word
            // 0x3F800000 and is stored as the bytes 00 00 80 3F everywhere.
            bytes[i] = std::endian::native == std::endian::little ? word : __builtin_bswap32(word);
        }
        child.SetValue(bytes, static_cast<int64_t>(count) * 4, true);
        return;
    }
    child.GetValue(bytes, count * 4, true, 2);
    for (int i = 0; i < count; ++i)
    {
        const uint32_t word = std::endian::native == std::endian::little ? bytes[i] : __builtin_bswap32(bytes[i]);
        const float value = std::bit_cast<float>(word);
        // Any bit pattern can arrive here, for example 0x7F800000, which is infinity. One such
        // harmonic would spread through every sample of a rendered cycle, so it becomes 0.
        values[i] = std::isfinite(value) ? value : 0.0f;
    }
}

/** The file-name part of a path: a preset carries no folder of the computer it was made on. */
MStringT<60> FileNameOf(const MStringT<60>& path)
{
    // With -1 a path without separators is returned whole. Separators of all platforms count,
    // since the path may come from another system: in C:\Sounds\saw.wav the last one is at index
    // 9, and the text from index 10 is saw.wav.
    int last = -1;
    for (int i = 0; i < path.GetLength(); ++i)
    {
        const auto code = path[i].GetCode();
        if (code == u'/' || code == u'\\' || code == u':')
            last = i;
    }
    return last < 0 ? path : path.GetSubString(last + 1, INT32_MAX);
}
} // namespace

//==============================================================================
// The whole form

void MOscillator::Store(MXmlStore& store)
{
    if (store.IsWriting())
    {
        // Saving needs no snapshot; the copies below exist only because a load overwrites the
        // settings in place.
        StoreKeys(store);
        return;
    }
    // A load that fails midway (a custom sample that does not decode) must not leave half the
    // settings: the settings from before are restored and rendered, and the error passes on.
    SettingsNormal normal;
    // The copies from here to the try block and the assignments in the catch block form a pair. A
    // setting added to StoreKeys has to be added to both, or a failed load leaves the new value
    // among the old ones.
    normal.CopyFrom(Normal);
    const ParameterSetNormal editedNormal = EditedNormal;
    const ParameterSetHarmonics editedHarmonics = EditedHarmonics;
    SettingsHarmonics& h = Harmonics;
    const int32_t mode = Mode, count = h.HarmonicsCount, detection = h.DetectionMode;
    const uint64_t seed = h.Seed;
    const double position = h.SamplePosition, averaging = h.SampleAveraging;
    const MStringT<60> path = h.SampleFilePath;
    const bool available = h.SampleAvailable;
    float sampleMagnitudes[HarmonicCount];
    float samplePhases[HarmonicCount];
    std::memcpy(sampleMagnitudes, h.SampleMagnitudes, sizeof sampleMagnitudes);
    std::memcpy(samplePhases, h.SamplePhases, sizeof samplePhases);
    // The order matters: the catch block takes these back by index, 0 for Normalize to 5 for
    // Assignable.
    const bool flags[] = {Normalize, Invert, InterpolateShapeChanges, ShowHighlightPosition, Interpolate10, Assignable};
    const MZoomState zoom = Zoom;
    const MPresetManagerState preset = *PresetManager.CurrentPresetRef;
    try
    {
        LoadSettings(store);
    }
    catch (...)
    {
        Normal.CopyFrom(normal);
        EditedNormal = editedNormal;
        EditedHarmonics = editedHarmonics;
        Mode = mode;
        h.HarmonicsCount = count;
        h.DetectionMode = detection;
        h.Seed = seed;
        h.SamplePosition = position;
        h.SampleAveraging = averaging;
        h.SampleFilePath = path;
        h.SampleAvailable = available;
        std::memcpy(h.SampleMagnitudes, sampleMagnitudes, sizeof sampleMagnitudes);
        std::memcpy(h.SamplePhases, samplePhases, sizeof samplePhases);
        Normalize = flags[0];
        Invert = flags[1];
        InterpolateShapeChanges = flags[2];
        ShowHighlightPosition = flags[3];
        Interpolate10 = flags[4];
        Assignable = flags[5];
        Zoom = zoom;
        *PresetManager.CurrentPresetRef = preset;
        // Restoring the settings does not rebuild what is derived from them, so the rendering
        // calls that end a successful load run here as well. The bare throw then passes on the
        // original exception.
        InitializeByEdited();
        Initialize();
        throw;
    }
}

void MOscillator::LoadSettings(MXmlStore& store)
{
    // Must come first. Values equal to their default are not stored, some keys leave the member
    // alone when missing, and the section of an inactive mode is not read at all. In the last two
    // cases the member keeps what this call gave it.
    ResetSettings();
    StoreKeys(store);
    // The settings carry the sample's file name and its spectrum but not its audio. Audio still
    // held from before would belong to other settings.
    Harmonics.Sample.Clear();
    Harmonics.SamplePeriod.Clear();
    // Both flags are dropped before the render, so nothing flagged up to this point carries over
    // into the calls below.
    EditedChanged = false;
    RegenerateHarmonics = false;
    InitializeByEdited();
    InitializeByEdited();
    Initialize();
}

// Serves both directions: the Store helpers ask the store whether it is writing, so key and
// default stand in one place for saving and loading. The mode comes first because it selects the
// section further down. For a mode other than Harmonics and Normal only the common keys are
// stored.
void MOscillator::StoreKeys(MXmlStore& store)
{
    MXmlItem& element = *store.Item;
    const bool writing = store.IsWriting();
    if (writing)
    {
        // Normal is expressed by leaving the attribute out. The range check keeps the index within
        // Names; a mode outside it is not written either and so loads as Normal.
        if (Mode != MOscillatorMode::Normal && Mode >= 0 && Mode < MOscillatorMode::Count)
            element.SetAttribute(Key("Mode"), MVariant(MStringT<60>::FromStaticText(MOscillatorMode::Names[Mode])));
    }
    else
    {
        const MStringT<60> text = element.GetAttribute(Key("Mode"), MStringT<60>());
        const int value = text.IsEmpty() ? 0 : MOscillatorMode::ParseString(text);
        // A missing attribute gives 0 above, and any parse result below 1 is treated the same way,
        // so Mode cannot become negative here.
        Mode = value < 1 ? MOscillatorMode::Normal : value;
    }
    StoreFlag(store, Key("Normalize"), Normalize, true);
    StoreFlag(store, Key("Invert"), Invert, false);
    // This default depends on the oscillator: without HighFrequencyMode true is left out, with it
    // false is. A missing key takes the default of the oscillator that reads it.
    StoreFlag(store, Key("InterpolateShapeChanges"), InterpolateShapeChanges, !HighFrequencyMode);
    StoreFlag(store, Key("ShowHighlightPosition"), ShowHighlightPosition, true);
    StoreFlag(store, Key("Interpolate10"), Interpolate10, true);
    StoreFlag(store, Key("Assignable"), Assignable, true);
    {
        // The zoom state drops its element when it holds only defaults; the oscillator's form
        // always carries the inner "Zoom" inside the outer one.
        MXmlStore zoom = ChildStore(store, "Zoom");
        const MStringT<60> name = MStringT<60>::FromStaticText("Zoom");
        Zoom.Store(zoom, name);
        zoom.Item->GetSubItem(name);
    }

    if (Mode == MOscillatorMode::Harmonics)
    {
        MXmlStore harmonics = ChildStore(store, "Harmonics");
        // The order matters: this call settles HarmonicsCount, which the generator uses next as
        // the length of the sample spectrum. Both write into the same "Harmonics" element.
        StoreHarmonics(harmonics);
        StoreHarmonicGenerator(harmonics);
    }
    else if (Mode == MOscillatorMode::Normal)
    {
        StoreDouble(store, Key("value"), EditedNormal.Shape, 5.0);
        StoreDouble(store, Key("Smoothness"), EditedNormal.Smoothness, 0.0);
        // StoreDouble rejects only numbers that are not finite, so a stored 7.5 gets through it
        // and is brought down to 1 here.
        if (!writing)
            EditedNormal.Smoothness = std::clamp(EditedNormal.Smoothness, 0.0, 1.0);
        StoreDouble(store, Key("EnvelopeDepth"), EditedNormal.EnvelopeDepth, 0.0);
        const MStringT<60> envelope = MStringT<60>::FromStaticText("Envelope");
        // The condition differs by direction: saving asks whether the shape was changed, loading
        // whether the element exists. A missing element therefore means the default shape, and the
        // load creates it explicitly so that no earlier shape remains.
        if (writing ? !Normal.HasDefaultCustomShape() : element.HasSubItem(envelope))
        {
            MXmlStore shape = ChildStore(store, "Envelope");
            Normal.CustomShape.Store(shape, true);
        }
        else if (!writing)
            Normal.CreateDefaultCustomShape();
        StoreStep(store);
        StoreAdvancedSettings(store);
    }
    PresetManager.CurrentPresetRef->Store(store);
}

void MOscillator::StoreStep(MXmlStore& store)
{
    MXmlStore step = ChildStore(store, "Step");
    SettingsNormal& normal = Normal;
    StoreInt(step, Key("StepItemCount"), normal.StepItemCount, 8);
    // The count bounds the loops over StepValues and StepTypes below, so it has to be limited
    // before they run: a stored 0 becomes 1, and anything above StepCount becomes StepCount.
    if (!step.IsWriting())
        normal.StepItemCount = std::clamp(normal.StepItemCount, 1, static_cast<int>(StepCount));
    StoreDouble(step, Key("StepDepth"), EditedNormal.StepDepth, 0.0);
    StoreFlag(step, Key("StepBaseLowest"), normal.StepBaseLowest, true);
    StoreInt(step, Key("StepQuantization"), normal.StepQuantization, 1);

    const MStringAndHashT<24> presetKey = Key("STEPPRESET");
    // The reference pattern is whatever a freshly constructed set holds. That makes its initial
    // step values part of the stored form: changing them changes how settings with the STEPPRESET
    // mark load.
    const ParameterSetNormal defaults;
    bool pattern = false;
    if (step.IsWriting())
    {
        pattern = true;
        // All StepCount values are compared, not only the StepItemCount in use, because loading
        // the mark copies the whole array back. A difference in an unused step would otherwise be
        // lost.
        for (int i = 0; i < StepCount; ++i)
            pattern = pattern && std::fabs(EditedNormal.StepValues[i] - defaults.StepValues[i]) < 1e-10;
        if (pattern)
            step.Item->SetAttribute(presetKey, MVariant(int32_t(0)));
    }
    else if (step.Item->HasAttribute(presetKey))
    {
        // Only the presence of the attribute counts; its value is not read.
        pattern = true;
        std::memcpy(EditedNormal.StepValues, defaults.StepValues, sizeof defaults.StepValues);
    }
    // Without the mark only the steps in use are stored, and a missing one reads as 1.0, not as
    // its value in the default pattern.
    if (!pattern)
        StoreDoubleArray(step, EditedNormal.StepValues, normal.StepItemCount, "Item", 1.0);
    StoreIntArray(step, normal.StepTypes, normal.StepItemCount, "Types", 0, 0, StepCurveCount - 1);
    // On loading this takes away the element that ChildStore may have had to create. On saving it
    // removes one with nothing in it, which reads back as eight steps of 1.0 with type 0, because
    // the mark is missing as well.
    RemoveWhenEmpty(*step.Item);
}

void MOscillator::StoreAdvancedSettings(MXmlStore& store)
{
    ParameterSetNormal& set = EditedNormal;
    SettingsNormal& normal = Normal;
    {
        MXmlStore operations = ChildStore(store, "Operations");
        const bool writing = operations.IsWriting();
        StoreDouble(operations, Key("Phase"), set.Phase, 0.0);
        StoreDouble(operations, Key("Skew"), set.Skew, 0.0);
        StoreDouble(operations, Key("FullSkew"), set.FullSkew, 0.0);
        StoreDouble(operations, Key("Halve"), set.Halve, 0.0);
        if (!writing)
        {
            // Halve moves the middle of the cycle by up to 4094 samples and Skew bends the time
            // axis by 3^Skew: outside −1 … 1 both would reach past the cycle.
            set.Skew = std::clamp(set.Skew, -1.0, 1.0);
            set.Halve = std::clamp(set.Halve, -1.0, 1.0);
        }
        StoreFlag(operations, Key("PostEnable"), set.PostEnable, false);
        StoreFlag(operations, Key("PostWrap"), set.PostWrap, false);
        StoreDouble(operations, Key("PostScale"), set.PostScale, 1.0);
        StoreDouble(operations, Key("PostAdd"), set.PostAdd, 0.0);
        StoreFlag(operations, Key("TransformEnable"), normal.TransformEnable, false);
        StoreFlag(operations, Key("AmplitudeTransformEnable"), normal.AmplitudeTransformEnable, false);
        for (int n = 2; n <= 8; ++n)
        {
            // Keys carry the harmonic's number and the arrays start at the second harmonic:
            // Harmonic2 is entry 0 and Harmonic8 is entry 6. The first harmonic has its own key,
            // Fundamental, with default 1 instead of 0.
            StoreDouble(operations, IndexedKey("Harmonic", n), set.HarmonicAmplitude[n - 2], 0.0);
            StoreDouble(operations, IndexedKey("HarmonicPhase", n), set.HarmonicPhase[n - 2], 0.0);
        }
        StoreDouble(operations, Key("Fundamental"), normal.Fundamental, 1.0);
        // On loading the two enable flags must already have been read, as they are above. The
        // shape of a disabled transform is not saved, so after a load it is the one left by
        // ResetSettings.
        if (normal.TransformEnable)
        {
            MXmlStore transform = ChildStore(operations, "Transform");
            normal.Transform.Store(transform, true);
        }
        if (normal.AmplitudeTransformEnable)
        {
            MXmlStore transform = ChildStore(operations, "AmplitudeTransform");
            normal.AmplitudeTransform.Store(transform, true);
        }
        // Has to follow the transforms, whose child elements also count as content.
        RemoveWhenEmpty(*operations.Item);
    }

    MXmlItem& element = *store.Item;
    const MStringT<60> sampleName = MStringT<60>::FromStaticText("CustomSample");
    if (store.IsWriting())
    {
        if (normal.CustomSampleLoaded)
        {
            MXmlItem& sample = *element.GetSubItem(sampleName);
            sample.SetAttribute(Key("Depth"), MVariant(set.CustomSampleDepth));
            // Attach takes an array of channel pointers, so the single channel needs a pointer
            // variable of its own. It has to live until SaveFLAC has read the samples.
            float* channel = normal.CustomSample;
            MAudioBuffer view;
            view.Attach(&channel, 1, N, 0);
            MMemoryStream stream;
            view.SaveFLAC(stream);
            // The last argument is false, unlike in StoreFloatBytes, because FLAC data is already
            // compressed. The load below passes the same false.
            sample.SetValue(stream.GetData(), stream.GetSize(), false);
            sample.SetAttribute(Key("flac"), MVariant(int8_t(1)));
        }
    }
    else if (element.HasSubItem(sampleName))
    {
        MXmlItem& sample = *element.GetSubItem(sampleName);
        // The element's presence alone marks the sample as loaded, whatever its content turns out
        // to be.
        normal.CustomSampleLoaded = true;
        if (sample.HasAttribute(Key("Depth")))
        {
            const double depth = sample.GetAttribute().GetDouble();
            if (std::isfinite(depth))
                set.CustomSampleDepth = depth;
        }
        // The attribute tells two forms apart by its presence. With it the value is a FLAC stream;
        // without it a value that is not empty is read directly as the floats of the cycle.
        if (sample.HasAttribute(Key("flac")))
        {
            MMemoryStream stream;
            sample.GetValue(stream, false);
            MAudioBuffer decoded;
            // One cycle is all that is kept: a stream of more samples is refused as soon as it
            // reaches one more, so a small preset cannot decode to gigabytes.
            decoded.LoadFLAC(stream, N + 1);
            // The length must match exactly. A shorter stream is not padded: the whole cycle
            // becomes silence, as it also does when there is no channel. Further channels are
            // ignored.
            if (decoded.Length == N && decoded.ChannelCount >= 1)
                std::memcpy(normal.CustomSample, decoded.Samples[0], sizeof normal.CustomSample);
            else
                std::memset(normal.CustomSample, 0, sizeof normal.CustomSample);
        }
        else if (!sample.GetValue().IsEmpty())
            sample.GetValue(normal.CustomSample, static_cast<int32_t>(sizeof normal.CustomSample), true, 0);
    }
    else
    {
        // The depth is stored inside the element, so without the element it is reset together with
        // the flag.
        normal.CustomSampleLoaded = false;
        set.CustomSampleDepth = 0.0;
    }
    // Copies the whole set, including the step values that StoreStep has read before this method
    // runs, so it must stay behind every read into EditedNormal.
    RenderedNormal = EditedNormal;
}

void MOscillator::StoreHarmonics(MXmlStore& store)
{
    MXmlItem& element = *store.Item;
    SettingsHarmonics& h = Harmonics;
    ParameterSetHarmonics& set = EditedHarmonics;
    if (store.IsWriting())
        element.SetAttribute(Key("Count"), MVariant(h.HarmonicsCount));
    else if (element.HasAttribute(Key("Count")))
        h.HarmonicsCount = static_cast<int32_t>(std::clamp<int64_t>(element.GetAttribute().GetInt64(), 0, HarmonicCount));
    // Limited again because on saving the member has not passed through the clamp above. This
    // count sizes the blocks in StoreFloatBytes.
    const int count = std::clamp(h.HarmonicsCount, 0, static_cast<int>(HarmonicCount));
    // The "Magnitudes" child identifies the byte form, and the phases are then expected in it too.
    // Otherwise the older keys X0, X1, … hold the magnitudes and Y0, Y1, … the phases.
    if (store.IsWriting() || element.HasSubItem(MStringT<60>::FromStaticText("Magnitudes")))
    {
        StoreFloatBytes(store, "Magnitudes", set.Magnitudes, count);
        StoreFloatBytes(store, "Phases", set.Phases, count);
    }
    else
    {
        LoadFloatArray(element, set.Magnitudes, count, "X");
        LoadFloatArray(element, set.Phases, count, "Y");
    }
    RenderedHarmonics = EditedHarmonics;
}

void MOscillator::StoreHarmonicGenerator(MXmlStore& store)
{
    MXmlItem& element = *store.Item;
    SettingsHarmonics& h = Harmonics;
    ParameterSetHarmonics& set = EditedHarmonics;
    const bool writing = store.IsWriting();
    StoreDoubleAlways(store, Key("Harmonicity"), set.Harmonicity);
    StoreDoubleAlways(store, Key("Slope"), set.Slope);
    StoreDoubleAlways(store, Key("Fullness"), set.Fullness);
    StoreDoubleAlways(store, Key("FundamentalMinimum"), set.FundamentalMinimum);
    StoreDoubleAlways(store, Key("SampleRatio"), set.SampleRatio);
    // The unsigned seed travels as a signed number with the same 64 bits: 2^64 − 1 is stored as -1
    // and the cast on loading gives 2^64 − 1 again.
    if (writing)
        element.SetAttribute(Key("Seed"), MVariant(static_cast<int64_t>(h.Seed)));
    else if (element.HasAttribute(Key("Seed")))
        h.Seed = static_cast<uint64_t>(element.GetAttribute().GetInt64());
    StoreDoubleAlways(store, Key("SamplePosition"), h.SamplePosition);
    StoreDouble(store, Key("SampleAveraging"), h.SampleAveraging, 1.0);

    const MStringAndHashT<24> detectionKey = Key("DetectionMode");
    if (writing)
    {
        if (h.DetectionMode != MHarmonicDetectionMode::AccurateByPitch && h.DetectionMode >= 0 &&
            h.DetectionMode < MHarmonicDetectionMode::Count)
            element.SetAttribute(detectionKey,
                                 MVariant(MStringT<60>::FromStaticText(MHarmonicDetectionMode::Names[h.DetectionMode])));
    }
    else
    {
        const MStringT<60> text = element.GetAttribute(detectionKey, MStringT<60>());
        // A missing text gives -1 and not 0, because here every result from 0 up is kept as a mode
        // and only negative ones fall back to AccurateByPitch.
        const int value = text.IsEmpty() ? -1 : MHarmonicDetectionMode::ParseString(text);
        h.DetectionMode = value < 0 ? MHarmonicDetectionMode::AccurateByPitch : value;
    }

    // Only the file's name travels with the settings; its folder stays on this computer.
    const MStringAndHashT<24> pathKey = Key("SampleFilePath");
    // The folder is cut off in both directions, since stored settings may still hold a full path.
    // After a load the member is a bare file name.
    if (writing)
        element.SetAttribute(pathKey, MVariant(FileNameOf(h.SampleFilePath)));
    else if (element.HasAttribute(pathKey))
        h.SampleFilePath = FileNameOf(element.GetAttribute().GetString());

    StoreFlag(store, Key("SampleAvailable"), h.SampleAvailable, false);
    // The flag has just been read or written and decides whether the spectrum follows. Its length
    // is the HarmonicsCount that StoreHarmonics has already settled, so the two calls cannot be
    // swapped.
    if (h.SampleAvailable)
    {
        const int count = std::clamp(h.HarmonicsCount, 0, static_cast<int>(HarmonicCount));
        StoreFloatBytes(store, "SampleMagnitudes", h.SampleMagnitudes, count);
        StoreFloatBytes(store, "SamplePhases", h.SamplePhases, count);
    }
    // The dot is part of the attribute's name; these are plain attributes of the "Harmonics"
    // element, not children of another one.
    StoreDouble(store, Key("PostProcess.Sharpen"), set.Sharpen, 0.0);
    StoreDouble(store, Key("PostProcess.Noise"), set.Noise, 0.0);
    StoreDouble(store, Key("PostProcess.Clean"), set.Clean, 0.0);
    StoreDouble(store, Key("PostProcess.Compress"), set.Compress, 0.0);
    StoreDouble(store, Key("PostProcess.Harmonize"), set.Harmonize, 0.0);
    // StoreHarmonics has made this copy once, but the generator and post-processing values were
    // read into the edited set after that, so it is repeated.
    RenderedHarmonics = EditedHarmonics;
}
