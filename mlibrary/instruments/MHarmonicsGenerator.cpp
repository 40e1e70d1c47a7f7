/*
 * Builds a tool window whose controls are bound directly to one oscillator's settings, so a moved
 * knob has already written its value when its handler runs. Generator and post-processor changes
 * go straight to Generate; changes to the sample, its position or its analysis settings run the
 * oscillator's analysis first, because Generate mixes in the result. Generate then hands the new
 * harmonics to the oscillator and notifies the editor. Sample audio lives in the oscillator and is
 * replaced under its lock, after which ActualiseSample must run to show or hide the sample
 * controls. A process-wide set of chosen files decides which paths may be read again.
 */
#include "instruments/MHarmonicsGenerator.h"

#include "kernel/MException.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLock.h"
#include "kernel/MRand.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MOscillatorEditorEvents.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MEditVariants.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MSwitcher.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MValueEnum.h"
#include "mwindows/values/MValueUnits.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace
{
using Setting = MOscillatorEditorEvents::GeneratorSetting;
using DoubleStorage = MTypeStorage<double, double>;

// Runs in the constructor's base initialiser, so a missing module or root throws before any part
// of the window exists.
MControl& HiddenRoot(MControl& parent)
{
    if (parent.Module == nullptr || parent.Module->GetRootControl() == nullptr)
        throw MException::General("A window needs a control of a started GUI module.");
    return *parent.Module->GetRootControl();
}

/** A number whose knob position is the square root of its linear position (fine steps at the low end). */
class MValueSqrtScale : public MValueNumberDouble
{
public:
    using MValueNumberDouble::MValueNumberDouble;
    // Turns a linear position into a knob position: 0.25 becomes 0.5. The lower bound of 0 keeps a
    // slightly negative ratio, such as a rounding error, from giving NaN.
    double ConvertRatio(double ratio) const override { return std::sqrt(std::max(ratio, 0.0)); }
    // Inverse of ConvertRatio: knob position 0.5 gives linear position 0.25. A change to one curve
    // must be made in the other and in both array versions.
    double ConvertRatioBack(double ratio) const override { return ratio * ratio; }
    // Works in place and must apply the same square as ConvertRatioBack, or single values and
    // arrays would disagree.
    void ConvertRatioBackArray(float* ratios, int count) const override
    {
        for (int i = 0; i < count; ++i)
            ratios[i] *= ratios[i];
    }
    void ConvertRatioBackArray(double* ratios, int count) const override
    {
        for (int i = 0; i < count; ++i)
            ratios[i] *= ratios[i];
    }
};

// A buffer counts as audio only with a length, a channel count and allocated sample arrays; the
// window uses this one test to decide whether a sample is loaded.
bool HoldsAudio(const MAudioBuffer& buffer) noexcept
{
    return buffer.Length > 0 && buffer.ChannelCount > 0 && buffer.Samples.Count > 0;
}

/** Copies the audio of source into target (channels, rate, length, samples and name). */
void CopyAudio(const MAudioBuffer& source, MAudioBuffer& target)
{
    // The count of sample arrays, not ChannelCount, drives both the allocation and the loop, so
    // each index used exists in the source.
    const int channels = source.Samples.Count;
    // Must come before the copying, which writes source.Length floats into each target channel.
    target.Create(channels, source.SampleRate, source.Length, 0);
    // Length counts samples per channel while memcpy takes bytes: 1000 samples of 4-byte floats
    // copy 4000 bytes per channel.
    for (int c = 0; c < channels; ++c)
        std::memcpy(target.Samples[c], source.Samples[c], sizeof(float) * static_cast<size_t>(source.Length));
    target.Name = source.Name;
}

// The native bytes of the files chosen: what the chooser's paths name and the reads open.
std::mutex ChosenFilesLock;
// The set is built on the first call and lives until the program ends. The reference gives direct
// access, so callers hold ChosenFilesLock for as long as they use it.
std::set<std::string>& ChosenFiles()
{
    static std::set<std::string> files;
    return files;
}

/** The native bytes of the file a path names; empty for a text that names none. */
std::string NativeFileOf(const MStringT<60>& path)
{
    // A path that can't be converted becomes an empty string instead of an exception.
    // RememberChosenFile never stores an empty string, so ReadChosenFile finds no match for such a
    // path and refuses it.
    try
    {
        return MFileSystemRoot::GetNativePath(path);
    }
    catch (MException&)
    {
        return std::string();
    }
}
} // namespace

MOscillator::MHarmonicDetectionMode::Enum MHarmonicDetectionModeKeywords::ParseString(const MStringT<60>& text) noexcept
{
    using Mode = MOscillator::MHarmonicDetectionMode;
    // Empty text skips the parser and takes the same -1 route as a negative parser result, so one
    // fallback serves both.
    const int value = text.IsEmpty() ? -1 : Mode::ParseString(text);
    return value < 0 ? Mode::AccurateByPitch : static_cast<Mode::Enum>(value);
}

//==============================================================================
// Files the user chose

void MOscillatorEditorHarmonicsGenerator::RememberChosenFile(const MStringT<60>& path)
{
    // The native form is stored, not the text given, because ReadChosenFile looks up the native
    // form too. Both sides must convert in the same way or a chosen file would not be found.
    const std::string file = path.IsEmpty() ? std::string() : NativeFileOf(path);
    if (file.empty())
        return;
    // Taken after the path conversion, so the lock covers only the insertion. Choosing the same
    // file twice leaves one entry, as the container is a set.
    std::lock_guard<std::mutex> lock(ChosenFilesLock);
    ChosenFiles().insert(file);
}

bool MOscillatorEditorHarmonicsGenerator::ReadChosenFile(const MStringT<60>& path, MAudioBuffer& buffer)
{
    const std::string file = NativeFileOf(path);
    {
        // The inner block releases the lock before the file is examined and loaded, so slow disk
        // access does not hold up other users of the set.
        std::lock_guard<std::mutex> lock(ChosenFilesLock);
        if (ChosenFiles().count(file) == 0)
            return false;
    }
    // A FIFO or a device would block the GUI thread or never end; a huge file would exhaust memory.
    struct stat info = {};
    // stat follows symbolic links, so type and size are those of the file a link leads to. The
    // limit is inclusive: 256 << 20 is 268,435,456 bytes, and a file of exactly that size passes.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MaxSampleFileBytes)
        return false;
    try
    {
        // A library exception becomes a plain false here, so ReloadSampleFromSettings needs no
        // handler of its own for an unreadable file.
        buffer.Load(path);
    }
    catch (const MException&)
    {
        return false;
    }
    // A load that ends without an exception but yields no samples still counts as a failure.
    return HoldsAudio(buffer);
}

//==============================================================================
// Construction

MOscillatorEditorHarmonicsGenerator::MOscillatorEditorHarmonicsGenerator(MOscillator& oscillator, MControl& editor)
    : MControl(HiddenRoot(editor), WindowID), Oscillator(&oscillator), Editor(&editor),
      SampleBuffer(&oscillator.Harmonics.Sample), PeriodBuffer(&oscillator.Harmonics.SamplePeriod)
{
    // The editor is passed as the window's owner, except when it is itself a root control; then
    // none is passed.
    MakeWindow(editor.Flags.IsRoot ? nullptr : &editor, MStringT<60>(), true, MVector2DT<int>(0, 0),
               MVector2DT<int>(1, 1), false, false);
    ControlType = MControlType::Window;
    PercentAxis.Initialize(-100, 100, 50);

    SetCaption("Harmonics generator", MCaptionType::Normal);
    SetHelpMessage("<name>Harmonics generator</name> creates harmonics-based timbres. It generates them from a few "
                   "parameters, from the analysis of an audio sample, or from a mix of both.");
    WindowFlags.SaveSubControlState = false;
    // Wide enough for the caption beside the preset buttons.
    MinimalClientSize.X = 560;
    CreateCloseButton();
    Flags.ExactMinimalHeight = false;

    PresetManager.Initialize(*this, PresetName, nullptr, MStringT<60>());
    PresetManager.CreateCaptionButtonRandom(*this, true, true);
    PresetManager.CreateCaptionButton(*this, 1, false, true, true);
    PresetManager.CreateCaptionButtonsCopyPaste(*this);

    // Panels, layouts and controls made with new receive their parent here and are not deleted by
    // this class; the pointers kept as members only refer to them.
    auto* generator = new MPanel(*this, "Generator", 1);
    auto* top = new MLayoutTop(*this);
    top->Add(*generator);
    auto* postProcessor = new MPanel(*this, "PostProcessor", 1);
    top->Add(*postProcessor);
    auto* analyzer = new MPanel(*this, "SampleAnalyzer", 1);
    // The analyser panel takes the client area left below the two panels stacked at the top.
    SetClientLayout(analyzer);
    generator->SetCaption("Generator", MCaptionType::Normal);
    postProcessor->SetCaption("Post-processor", MCaptionType::Normal);
    analyzer->SetCaption("Sample analyzer", MCaptionType::Normal);

    // Two settings objects are in play: the knobs made by the helper below edit the set in
    // EditedHarmonics, while averaging, detection mode, position and sample belong to Harmonics.
    MOscillator::ParameterSetHarmonics& set = oscillator.EditedHarmonics;
    MOscillator::SettingsHarmonics& h = oscillator.Harmonics;
    // Makes one percent knob bound to a double inside the oscillator, so bound must refer to
    // storage that outlives the window. The reference captures are fine because the helper is
    // called only within this constructor.
    const auto knob = [&](MControl& panel, const char* id, const char* caption, double& bound, double lower,
                          double upper, double defaultValue, Setting setting, const char* help) {
        // The value is a fraction shown as percent: limits of -1.0 and 1.0 appear as -100% and
        // 100%.
        auto* value = new MValuePercents(DoubleStorage::Bind(bound), lower, upper);
        value->SetDefaultValue(defaultValue);
        MKnob* made = panel.CreateLabelKnob(MContent(caption), id, value, true);
        made->SetHelpMessage(help);
        made->OnChange.Add(this, &MOscillatorEditorHarmonicsGenerator::OnChangeSettings);
        // The same notification is passed on to the event for this particular setting, so
        // listeners elsewhere can follow a single knob.
        made->OnChange.Add(&MOscillatorEditorEvents::Changed(oscillator, setting), &MEvent<MOnNotifyParams>::OnEvent);
        return made;
    };

    // Generator
    generator->SetHelpMessage("<name>Generator</name> panel contains parameters of the harmonics generator. They "
                              "shape the series gradually; only <reference>Random seed</reference> changes its "
                              "structure completely.");
    new MLayoutGrid(*generator, 4);
    knob(*generator, "Harmonicity", "Harmonicity", set.Harmonicity, -1.0, 1.0, 0.5, Setting::Harmonicity,
         "<name>Harmonicity</name> controls the ratio between natural harmonics and those which sound disharmonic. "
         "The 2nd and 4th harmonics are octaves, the 3rd an octave and a fifth.");
    knob(*generator, "Slope", "Slope", set.Slope, -1.0, 1.0, -0.5, Setting::Slope,
         "<name>Slope</name> defines the level of higher harmonics compared to lower ones. Below 0% the sound "
         "gets darker, above 0% brighter.");
    knob(*generator, "Fullness", "Fullness", set.Fullness, 0.0, 1.0, 0.5, Setting::Fullness,
         "<name>Fullness</name> controls the number of generated harmonics.");
    knob(*generator, "FundamentalMinimum", "Fundamental", set.FundamentalMinimum, 0.0, 1.0, 0.75,
         Setting::FundamentalMinimum,
         "<name>Fundamental</name> controls the minimum level of the fundamental (the 1st harmonic).");
    auto* seed = new MButton(*generator, "NewSeed", MContent("Random seed"));
    seed->SetHelpMessage("<name>Random seed</name> button generates a new series of harmonics.");
    // The button has no bound value; its handler draws the seed and stores it.
    seed->OnClick.Add(this, &MOscillatorEditorHarmonicsGenerator::OnGenerate);
    (new MLayoutBottom(*generator))->Add(*seed);

    // Post-processor
    postProcessor->SetHelpMessage("<name>Post-processor</name> panel contains parameters of the harmonics "
                                  "post-processor. The harmonics of the generator and of the analyser are mixed by "
                                  "<reference>Sample ratio</reference> before they are post-processed.");
    new MLayoutGrid(*postProcessor, 4);
    knob(*postProcessor, "Sharpen", "Sharpen", set.Sharpen, -1.0, 1.0, 0.0, Setting::Sharpen,
         "<name>Sharpen</name> works as a soft expander or compressor of the harmonic levels.");
    knob(*postProcessor, "Noise", "Noise", set.Noise, 0.0, 1.0, 0.0, Setting::Noise,
         "<name>Noise</name> defines the amount of noise added to the timbre.");
    knob(*postProcessor, "Clean", "Clean", set.Clean, 0.0, 1.0, 0.0, Setting::Clean,
         "<name>Clean</name> controls the threshold of a gate, which attenuates or removes harmonics below this "
         "level, making the output cleaner.");
    knob(*postProcessor, "Compress", "Compress", set.Compress, 0.0, 1.0, 0.0, Setting::Compress,
         "<name>Compress</name> reduces the dynamic range of the harmonics by increasing the levels of the quiet "
         "ones, while keeping the levels of the loud ones.");
    knob(*postProcessor, "Harmonize", "Harmonize", set.Harmonize, 0.0, 1.0, 0.0, Setting::Harmonize,
         "<name>Harmonize</name> creates additional higher harmonics from existing ones.");

    // Sample analyzer
    analyzer->SetHelpMessage("<name>Sample analyzer</name> panel contains parameters of the sample analyzer. "
                             "Without a sample the analyser is off; with one it analyses one period at the chosen "
                             "position, and <reference>Sample ratio</reference> mixes it in.");
    new MLayoutGrid(*analyzer, 6);
    // Kept as a member because ActualiseSample hides this knob when there is neither a sample nor
    // analysed harmonics to mix in.
    SampleRatioKnob = knob(*analyzer, "SampleRatio", "Sample ratio", set.SampleRatio, 0.0, 1.0, 1.0,
                           Setting::SampleRatio,
                           "<name>Sample ratio</name> controls the ratio between the harmonics generator and the "
                           "sample analyzer. 0% disables the analyser, 100% the generator.");
    // With the range 1 to 256 the square-root scale makes the middle of the knob 1 + 0.25 * 255 =
    // 64.75 iterations instead of 128.5, which leaves more travel for small counts.
    auto* averaging = new MValueSqrtScale(DoubleStorage::Bind(h.SampleAveraging), 1.0, 256.0);
    averaging->SetDefaultValue(1.0);
    averaging->SetFormat("{0.1}x");
    AveragingKnob = analyzer->CreateLabelKnob(MContent("Averaging"), "SampleAveraging", averaging, true);
    AveragingKnob->SetHelpMessage("<name>Averaging</name> controls the number of iterations performed when "
                                  "extracting the sample harmonics. More iterations give fewer errors but cost more "
                                  "CPU.");
    // Averaging affects the analysis itself, so this control uses the handler that analyses the
    // sample again, not OnChangeSettings.
    AveragingKnob->OnChange.Add(this, &MOscillatorEditorHarmonicsGenerator::OnChangeSampleSettings);

    using ModeValue = MValueEnumT<MOscillator::MHarmonicDetectionMode::Enum>;
    // Brings a stored mode into the valid range before the switcher binds to it: a negative number
    // becomes 0 and one at or beyond Count becomes Count - 1. The corrected number is written back
    // to the settings.
    h.DetectionMode = std::clamp<std::int32_t>(h.DetectionMode, 0, MOscillator::MHarmonicDetectionMode::Count - 1);
    auto* mode = new ModeValue(MTypeStorage<int, int>::Bind(h.DetectionMode), MOscillator::MHarmonicDetectionMode::AccurateByPitch);
    DetectionModeSwitcher = new MSwitcher(*analyzer, "DetectionMode", mode, true, true);
    analyzer->CreateLabelForControl<MStatic>(MContent("Detection mode"), *DetectionModeSwitcher);
    DetectionModeSwitcher->SetHelpMessage(
        "<name>Detection mode</name> controls the algorithm used to detect the signal properties. "
        "<reference>Quick</reference> is fast but may be inaccurate; <reference>Accurate by detection</reference> "
        "finds the periods one by one; <reference>Accurate by pitch</reference> detects the pitch first and is the "
        "most reliable.");
    DetectionModeSwitcher->OnChange.Add(this, &MOscillatorEditorHarmonicsGenerator::OnChangeSampleSettings);

    auto* load = new MButton(*analyzer, "File", MContent("Load file"));
    load->SetHelpMessage("<name>Load file</name> button lets you select a sample file to analyse.");
    load->OnClick.Add(this, &MOscillatorEditorHarmonicsGenerator::OnLoadSample);
    (new MLayoutTop(*analyzer))->Add(*load);

    auto* log = new MEditMultiLine(*analyzer, "Log", MStringT<60>(), 0);
    LogEdit = log;
    log->ControlType = MControlType::Panel;
    log->SetReadOnly(1);
    log->MinimalLines = 2;
    log->LayoutRatio.Y = 0;
    // Shows the status left by an earlier analysis; Generate replaces the text later.
    log->SetText(h.Status);
    (new MLayoutBottom(*analyzer))->Add(*log);

    const auto graphEditor = [](MControl& panel, const char* id, const char* caption, const char* help) {
        auto* editor = new MGraphEditor(panel, id);
        editor->SetCaption(caption, MCaptionType::Small);
        editor->SetHelpMessage(help);
        editor->MinimalClientSize = MVector2DT<int>(250, 150);
        return editor;
    };
    SampleGraphEditor = graphEditor(*analyzer, "Sample", "Sample",
                                    "<name>Sample</name> graph shows the analyzed sample with a position mark. Drag "
                                    "the vertical line to change the position of the analysed period.");
    auto* graphs = new MLayoutHorizontal(*analyzer);
    graphs->Add(*SampleGraphEditor);
    PositionLine.ColorIndex = MStdColor::Red;
    PositionLine.Color = MColor(255, 255, 255, 0);
    // Dragging the line writes the position straight into the settings, so the analysis started by
    // OnValueChange already sees the new place.
    PositionLine.BoundValue = &h.SamplePosition;
    PositionLine.OnValueChange.Add(this, &MOscillatorEditorHarmonicsGenerator::OnChangeSampleSettings);
    SampleGraphEditor->AddGraph(PositionLine, 1);
    SampleGraphEditor->AddGraph(SampleImage, 1);

    // Audio still held by the oscillator is kept, so reopening the window doesn't read the file
    // again. This has to precede the final ActualiseSample, which decides visibility from the
    // buffer.
    if (!HoldsAudio(h.Sample))
        ReloadSampleFromSettings();

    PeriodGraphEditor = graphEditor(*analyzer, "SamplePeriod", "Period",
                                    "<name>Period</name> graph shows one period of the analyzed signal.");
    graphs->Add(*PeriodGraphEditor);
    PeriodGraphEditor->AddGraph(PeriodImage, 1);
    for (MGraphEditor* editor : {SampleGraphEditor, PeriodGraphEditor})
    {
        // Both editors point to the one axis member of this window, which is why the destructor
        // has to detach it. The vertical range of -1.0 to 1.0 matches full-scale samples.
        editor->AxisRendererY = &PercentAxis;
        editor->RangeMinY = -1.0;
        editor->RangeMaxY = 1.0;
        editor->SetFlag(MGraphEditor::AxisX, false);
    }

    // Lets the window refresh when the oscillator's settings change elsewhere. The destructor must
    // ask for the event with the same second argument, or the handler would stay registered.
    MOscillatorEditorEvents::SettingsChanged(oscillator, 3)
        .AddAvoidDuplicates(static_cast<MControl*>(this), &MControl::OnPerformActualise);
    // Comes last because it uses the knob, switcher, log and graph pointers without null checks,
    // so all of them must be set by now.
    ActualiseSample();
}

MOscillatorEditorHarmonicsGenerator::~MOscillatorEditorHarmonicsGenerator()
{
    // The event can outlive the window, and a handler left in it would be called on a destroyed
    // object.
    MOscillatorEditorEvents::SettingsChanged(*Oscillator, 3).RemoveHandlers(this);
    // The graph editors (children, deleted after these members) must not keep the axis.
    for (MGraphEditor* editor : {SampleGraphEditor, PeriodGraphEditor})
        if (editor != nullptr)
            editor->AxisRendererY = nullptr;
}

//==============================================================================
// Sample

void MOscillatorEditorHarmonicsGenerator::ReloadSampleFromSettings()
{
    MOscillator::SettingsHarmonics& h = Oscillator->Harmonics;
    // The file is read outside the oscillator's lock, which renders wait for.
    MAudioBuffer loaded;
    // An empty path stops here without a lookup. If read is false the old sample is cleared below,
    // so audio of a previous preset can't stay beside newly loaded settings.
    const bool read = !h.SampleFilePath.IsEmpty() && ReadChosenFile(h.SampleFilePath, loaded);
    // Covers both outcomes, copying and clearing, since either changes the buffer that renders may
    // be using.
    MLockerT<1> locker(Oscillator->Lock);
    if (read)
        CopyAudio(loaded, h.Sample);
    else
        h.Sample.Clear();
}

void MOscillatorEditorHarmonicsGenerator::ResetImage(MAudioImageGraph& image, MAudioBuffer& buffer)
{
    // The image keeps a pointer, not a copy, so the buffer must outlive it; the buffers passed in
    // this class belong to the oscillator.
    image.Buffer = &buffer;
    image.CurrentBitmap = &image.Bitmap;
    // Discards the drawn picture. Together with the Dirty flag this forces a redraw even though
    // the buffer's address is usually unchanged and only its contents differ.
    image.Bitmap.Clear();
    image.ImageFlags |= MAudioImageGraph::Dirty;
}

void MOscillatorEditorHarmonicsGenerator::ActualiseSample()
{
    const bool loaded = HoldsAudio(*SampleBuffer);
    // This knob also stays visible without audio when SampleAvailable is set: a preset can bring
    // analysed harmonics without its sample file, and their share must remain adjustable.
    SampleRatioKnob->SetVisible(loaded || Oscillator->Harmonics.SampleAvailable);
    SampleGraphEditor->Flags.Visible = loaded;
    PeriodGraphEditor->Flags.Visible = loaded;
    LogEdit->Flags.Visible = loaded;
    AveragingKnob->SetVisible(loaded);
    DetectionModeSwitcher->SetVisible(loaded);
    if (loaded)
        ResetImage(SampleImage, *SampleBuffer);
    // Tested separately from the sample, because the period buffer is filled by the analysis and
    // may still be empty when a sample is present.
    if (HoldsAudio(*PeriodBuffer))
        ResetImage(PeriodImage, *PeriodBuffer);
    // The minimal size is worked out after the visibility changes, so that it reflects the
    // controls now shown, and before Initialize.
    DetectMinimalSize();
    Initialize();
}

//==============================================================================
// Generating

void MOscillatorEditorHarmonicsGenerator::Generate(bool copyToRendered)
{
    MOscillator& oscillator = *Oscillator;
    // Computes into the edited set only; the published set is untouched until InitializeByEdited
    // below.
    oscillator.HarmonicGenerator(oscillator.EditedHarmonics);
    // Both flags are set before the request is queued, so a listener that reacts at once already
    // finds them.
    oscillator.EditedChanged = true;
    oscillator.RegenerateHarmonics = true;
    bool listened;
    {
        // Held while handlers and pending requests are counted and the new one is queued, so the
        // answer can't change in between. The block ends before the heavier work below.
        MEventSynchronizer lock;
        listened = oscillator.OnEditedChange.GetHandlerCount() > 0;
        // A fast knob drag calls this many times; while one request is pending no further one is
        // queued, and that one will find the latest edited set.
        if (listened && oscillator.OnEditedChange.GetPendingCount() == 0)
        {
            MOnNotifyParams params;
            params.Sender = &oscillator;
            oscillator.OnEditedChange.Execute(MEventProcessor::Global, params);
        }
    }
    if (copyToRendered)
    {
        oscillator.InitializeByEdited();
        // Nobody would take the request up: the wavetable must not keep the old harmonics.
        if (!listened)
            oscillator.Initialize();
    }
    // Read after the computation so that the log shows the current status, not that of the
    // previous run.
    LogEdit->SetText(oscillator.Harmonics.Status);
    ResetImage(PeriodImage, *PeriodBuffer);
    PeriodGraphEditor->Invalidate();
    Editor->Invalidate();
    // Comes last, so listeners of the editor's change event see the finished state.
    Editor->ExecuteOnChangeImmediately();
}

void MOscillatorEditorHarmonicsGenerator::OnChangeSettings(MOnNotifyParams&)
{
    // A plugin that renders later takes the edited set over itself.
    const bool deferred = Oscillator->Owner != nullptr && Oscillator->Assignable;
    Generate(!deferred);
}

void MOscillatorEditorHarmonicsGenerator::OnGenerate(MOnNotifyParams&)
{
    // Drops the low 16 bits of the draw and keeps the next 32: 0x1234ABCD0000 gives 0x1234ABCD.
    const auto bits = static_cast<std::uint32_t>(MRand::Global.Step() >> 16);
    Oscillator->Harmonics.Seed = bits == 0xFFFFFFFFu ? 0u : bits;
    Generate(true);
}

void MOscillatorEditorHarmonicsGenerator::OnChangeSampleSettings(MOnNotifyParams&)
{
    // Must precede Generate, which would otherwise mix in harmonics from the old position,
    // averaging or mode.
    Oscillator->HarmonicGeneratorAnalyzeSample();
    Generate(true);
}

void MOscillatorEditorHarmonicsGenerator::OnLoadSample(MOnNotifyParams&)
{
    try
    {
        // The file goes into a buffer of its own: a failed read keeps the present sample.
        MAudioBuffer loaded;
        MStringT<60> path;
        // A cancelled dialog leaves here before the sample, its path or the set of chosen files
        // has changed.
        if (!MFileDialog::BrowseForAudioFile(*this, loaded, "Analyse audio file", FileDialogKey, &path, "/"))
            return;
        {
            // Samples and path change under one lock, so nobody holding it can see the new audio
            // with the old path.
            MLockerT<1> locker(Oscillator->Lock);
            CopyAudio(loaded, *SampleBuffer);
            Oscillator->Harmonics.SampleFilePath = path;
        }
        // From now on ReloadSampleFromSettings may read this path again, for example when the
        // window is reopened and the oscillator holds no audio.
        RememberChosenFile(path);
        ResetImage(SampleImage, *SampleBuffer);
        SampleGraphEditor->Invalidate();
        // The new sample's harmonics, not those of the previous analysis.
        Oscillator->HarmonicGeneratorAnalyzeSample();
        Generate(true);
        // Follows the analysis, so the period buffer is already filled when the graphs become
        // visible.
        ActualiseSample();
    }
    catch (const MException& error)
    {
        // An exception can also arise after the sample was replaced, so the controls are matched
        // to whatever the buffer holds now, not assumed unchanged.
        MShowError(*this, MContent(error.GetMessage()));
        ActualiseSample();
    }
}

//==============================================================================
// Presets

bool MOscillatorEditorHarmonicsGenerator::SavePreset(MXmlItem& item, int index, MControl& control, bool silent,
                                                     const MStringT<60>& name)
{
    // The base class writes its part first; if that fails, no harmonics settings are added to the
    // item.
    if (!MPresetBase::SavePreset(item, index, control, silent, name))
        return false;
    // The flag selects the direction: true writes here and false reads in LoadPreset. One
    // function, StoreHarmonicGenerator, serves both, so a setting added there is saved and loaded
    // alike.
    MXmlStore store(item, true);
    Oscillator->StoreHarmonicGenerator(store);
    return true;
}

bool MOscillatorEditorHarmonicsGenerator::LoadPreset(MXmlItem& item, MControl*)
{
    MXmlStore store(item, false);
    Oscillator->StoreHarmonicGenerator(store);
    // Needs the file path just read from the preset. No analysis follows, because the analysed
    // harmonics come with the settings and the audio may be absent.
    ReloadSampleFromSettings();
    Generate(true);
    ActualiseSample();
    Initialize();
    return true;
}

void MOscillatorEditorHarmonicsGenerator::RandomizeUsingPresets()
{
    // Draws the new settings directly into the oscillator, so the harmonics have to be computed
    // afterwards.
    Oscillator->RandomizeHarmonicGenerator(1.0);
    Oscillator->HarmonicGenerator(Oscillator->EditedHarmonics);
    {
        // Limited to the clearing, so that renders waiting for the lock are not held up by the
        // generation that follows.
        MLockerT<1> locker(Oscillator->Lock);
        SampleBuffer->Clear();
    }
    // With the buffer empty this hides the graphs, the log and the analysis controls.
    ActualiseSample();
    Generate(true);
    Initialize();
}
