/*
 * Turns the level of an audio file over time into the points of an envelope, and runs the window
 * that controls this. Loading a file, turning the detail knob or moving a marker leads to the
 * window's Generate, which hands the sample, the Start and End times and the graph's point limits
 * to the static Generate. That one measures the peak of each window of frames and replaces the
 * envelope's points under its lock. SampleImage holds a raw pointer to the sample, which must be
 * renewed whenever the sample is replaced.
 */
#include "instruments/MSampleLevelAnalyser.h"

#include "audio/MAudioBuffer.h"
#include "instruments/MEnvelopeGraph.h"
#include "instruments/MGraphEditor.h"
#include "kernel/MException.h"
#include "kernel/MLock.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"
#include "vector/MArrayReduce.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** round(value), halves to even, limited to low..high; not a number gives low. */
int64_t RoundInto(double value, int64_t low, int64_t high) noexcept
{
    // The comparison is negated so that NaN, which compares false, ends here. Both limits are
    // tested before the cast, because converting an out-of-range double to an integer is
    // undefined.
    if (!(value > static_cast<double>(low)))
        return low;
    if (value >= static_cast<double>(high))
        return high;
    return static_cast<int64_t>(std::nearbyint(value));
}

/** A first channel with frames at a usable rate. */
bool HasData(const MAudioBuffer& sample) noexcept
{
    return sample.ChannelCount > 0 && sample.Samples.Count > 0 && sample.Length > 0 && sample.SampleRate > 0.0;
}
} // namespace

int64_t MSampleLevelAnalyser::GetWindowFrames(double detail, double sampleRate, int64_t length) noexcept
{
    // Detail is in seconds: 0.01 at 44100 Hz gives 441 frames. The result is at least 1 even for
    // an empty sample, so it can serve as a divisor.
    return RoundInto(detail * sampleRate, 1, std::max<int64_t>(length, 1));
}

MSampleLevelAnalyser::Result MSampleLevelAnalyser::Generate(MEnvelope& envelope, const MAudioBuffer& sample,
                                                            double start, double end, double detail, int minPoints,
                                                            int maxPoints)
{
    Result result;
    if (!HasData(sample))
        return result;
    const int64_t length = sample.Length;
    const int64_t last = length - 1;
    const double rate = sample.SampleRate;
    const int64_t s = RoundInto(start * rate, 0, last);
    const int64_t e = RoundInto(end * rate, -1, last);
    int64_t n = GetWindowFrames(detail, rate, length);
    // Rounded up so that a short rest still gets a window: s = 0, e = 44100 and n = 441 give 100
    // windows, one frame more gives 101. An empty or reversed portion gives 0.
    int64_t windows = e > s ? (e - s + n - 1) / n : 0;
    if (windows > maxPoints)
    {
        result.Cut = true;
        windows = std::max(maxPoints, 0);
        // The windows are widened until the portion fits the limit, then counted again, since
        // wider ones can need fewer: 10 frames with a limit of 6 give n = 2 and 5 windows.
        n = windows > 0 ? (e - s + windows - 1) / windows : n;
        windows = windows > 0 ? (e - s + n - 1) / n : 0;
    }
    result.WindowFrames = n;
    // Returns before the envelope is touched; Cut and WindowFrames are already set for the caller.
    if (windows < minPoints)
        return result;

    const float* samples = sample.Samples.Items[0];
    // The first channel's peaks are collected before the lock is taken, so the envelope is locked
    // only while its points are replaced.
    std::vector<float> levels(static_cast<size_t>(windows));
    float loudest = 0.0f;
    for (int64_t k = 0; k < windows; ++k)
    {
        // u stays below e, so at least one frame is left. The last window may read beyond e but is
        // cut at the end of the sample.
        const int64_t u = s + k * n;
        levels[static_cast<size_t>(k)] =
            MArray_GetMaxAbs_FloatPtr(samples + u, static_cast<int>(std::min(length - u, n)));
        loudest = std::max(loudest, levels[static_cast<size_t>(k)]);
    }

    MLockerT<1> writing(envelope.Lock);
    envelope.Points.Clear(0, 0);
    envelope.CountChange();
    envelope.Points.AllocateSpecific(static_cast<int>(windows));
    // The loudest window reaches MaxY and silence lies at MinY: with a range of 0 to 1 and a peak
    // of 0.5, a level of 0.25 becomes 0.5. The lower limit avoids a division by zero for a silent
    // portion.
    const double scale = (envelope.MaxY - envelope.MinY) / std::max(static_cast<double>(loudest), 1e-10);
    for (int64_t k = 0; k < windows; ++k)
    {
        // A point stands at the start of its window, so the first is at MinX and the last stays
        // short of MaxX: with 100 equal windows it lies at 0.99 of the range.
        const double x = static_cast<double>(k * n) * (envelope.MaxX - envelope.MinX) / static_cast<double>(e - s) +
                         envelope.MinX;
        envelope.Points.Add(new MEnvelopeItem(x, levels[static_cast<size_t>(k)] * scale + envelope.MinY, 0.0));
    }
    // The points were made in ascending x into an empty list: no sort is needed, and at the
    // smallest Detail a long sample gives millions of them.
    envelope.RepairFull();
    result.Applied = true;
    return result;
}

//==============================================================================
// MSampleLevelAnalyserWindow

namespace
{
MControl& ModuleRoot(MControl& parent)
{
    // Called from the constructor's initialiser list, so a missing module throws before the base
    // window is built.
    if (parent.Module == nullptr || parent.Module->GetRootControl() == nullptr)
        throw MException::General("A window needs a control of a started GUI module.");
    return *parent.Module->GetRootControl();
}
} // namespace

MSampleLevelAnalyserWindow::MSampleLevelAnalyserWindow(MControl& parent, MEnvelopeGraph& graph)
    : MWindow(ModuleRoot(parent), "SampleLevelAnalyzer"), Graph(&graph), Sample(std::make_unique<MAudioBuffer>()),
      Detail(MTypeStorage<double, double>(0.01), 0.0001, 1.0)
{
    MakeWindow(&parent, "Convert audio level into graph", true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false,
               false);
    // The time axis gets its range in ActualiseSample, once a sample's duration is known.
    TimeAxis.Clear();
    LevelAxis.Initialize(0, 100, 20);
    Detail.SetDefaultValue(0.01);
    Detail.SetSteps((1.0 - 0.0001) * 0.00025, (1.0 - 0.0001) * 0.0025);
    CreateCloseButton();

    auto* file = new MButton(*this, "File", MContent("Load file"),
                             MButton::Handler(this, &MSampleLevelAnalyserWindow::OnLoadSample));
    file->SetHelpMessage("<name>Load file</name> button lets you select an audio file to analyse.");
    (new MLayoutTop(*this))->Add(*file);

    MKnob* knob = CreateLabelKnob(MContent("Detail"), MStringT<60>(), &Detail, false);
    knob->OnChange.Add(this, &MSampleLevelAnalyserWindow::OnChangeSampleSettings);
    knob->SetHelpMessage("<name>Detail</name> controls the time interval represented by one point. Lower values "
                         "give more points and a more accurate, but also more erratic curve, and take more CPU "
                         "time; higher values give a smoother graph.");

    Note = new MLabel(*this, "Note");
    (new MLayoutTop(*this))->Add(*Note);
    Note->SetVisible(false);

    SampleEditor = new MGraphEditor(*this, "Sample");
    SetClientLayout(SampleEditor);
    SampleEditor->SetCaption("Sample", MCaptionType::Small);
    SampleEditor->SetVisible(false);

    for (MLineGraphVertical* marker : {&StartMarker, &EndMarker})
    {
        marker->ColorIndex = MStdColor::Enum(2);
        marker->Color = MColor(255, 255, 255, 0);
        marker->Opacity = 0.9f;
        marker->OnValueChange.Add(this, &MSampleLevelAnalyserWindow::OnChangeSampleSettings);
    }
    // The markers are bound to Start and End, the times in seconds that Generate reads when a
    // marker reports a change.
    StartMarker.BoundValue = &Start;
    StartMarker.Name = "Start";
    StartMarker.NameSide = 1;
    StartMarker.NamePosition = 0.0;
    EndMarker.BoundValue = &End;
    EndMarker.Name = "End";
    EndMarker.NameSide = 255;
    EndMarker.NamePosition = 1.0;
    SampleEditor->AddGraph(StartMarker, 1);
    SampleEditor->AddGraph(EndMarker, 1);
    SampleEditor->AddGraph(SampleImage, 1);

    SampleEditor->MinimalClientSize = MVector2DT<int>(250, 150);
    SampleEditor->XUnitNameCallback = MGraphEditor::TimeMSUnitNameCallback;
    SampleEditor->AxisRendererX = &TimeAxis;
    SampleEditor->AxisRendererY = &LevelAxis;
    SampleEditor->RangeMinY = -1.0;
    SampleEditor->RangeMaxY = 1.0;
    SampleEditor->SetHelpMessage("<name>Sample graph</name> shows the analyzed sample and contains the "
                                 "<value>Start</value> and <value>End</value> markers, which you can drag to select "
                                 "the portion of the audio to be analyzed.");
}

MSampleLevelAnalyserWindow::~MSampleLevelAnalyserWindow()
{
    // The editor, a child, goes only with the control tree, after these members: it must not
    // keep the layers.
    for (MGraph* layer : {static_cast<MGraph*>(&StartMarker), static_cast<MGraph*>(&EndMarker),
                          static_cast<MGraph*>(&SampleImage)})
        SampleEditor->RemoveGraph(*layer);
}

void MSampleLevelAnalyserWindow::OnLoadSample(MOnNotifyParams&)
{
    try
    {
        // Loaded aside, so that a cancelled dialog or a file that does not load keeps the
        // sample the user loaded before.
        auto loaded = std::make_unique<MAudioBuffer>();
        if (!MFileDialog::BrowseForAudioFile(*this, *loaded, "Convert audio level into graph", "SampleLevelAnalyzerLoad",
                                             nullptr, "/"))
            return;
        SetSample(std::move(loaded));
    }
    catch (MException& exception)
    {
        MShowError(*this, MContent(exception.GetMessage()));
        // SetSample may already have put the new sample in place when something throws, so the
        // editor is brought in line with whichever sample is now held.
        ActualiseSample();
    }
}

void MSampleLevelAnalyserWindow::SetSample(std::unique_ptr<MAudioBuffer> sample)
{
    // Frees the old buffer, to which SampleImage may still point, so the pointer is renewed at
    // once. The new sample must not be null, as Generate dereferences it.
    Sample = std::move(sample);
    SampleImage.Buffer = Sample.get();
    SampleImage.Bitmap.Clear();
    SampleImage.ImageFlags |= MAudioImageGraph::Dirty;
    SampleEditor->Invalidate();
    Generate();
    ActualiseSample();
}

void MSampleLevelAnalyserWindow::OnChangeSampleSettings(MOnNotifyParams&)
{
    Generate();
}

MSampleLevelAnalyser::Result MSampleLevelAnalyserWindow::Generate()
{
    const MSampleLevelAnalyser::Result result = MSampleLevelAnalyser::Generate(
        *Graph->Envelope, *Sample, Start, End, Detail.GetValue(), Graph->MinPoints, Graph->MaxPoints);
    const bool hasData = HasData(*Sample);
    const MStringT<60> note = GetNote(result, hasData, Graph->MinPoints, Graph->MaxPoints);
    Note->SetContent(MContent(note, MSet<char>(0x18)));
    // ReInitialize runs only when the label appears or disappears, not for each move of a marker
    // or the knob.
    if (Note->Flags.Visible != !note.IsEmpty())
    {
        Note->SetVisible(!note.IsEmpty());
        ReInitialize();
    }
    // Runs after the envelope's lock is released, and only when its points were replaced.
    if (result.Applied && AfterRebuild)
        AfterRebuild();
    return result;
}

MStringT<60> MSampleLevelAnalyserWindow::GetNote(const MSampleLevelAnalyser::Result& result, bool hasData,
                                                 int minPoints, int maxPoints)
{
    // Tested first, since a result can be both cut and not applied when maxPoints is below
    // minPoints; the graph is then unchanged and the other text would not fit.
    if (hasData && !result.Applied)
        return MStringT<60>::Format("The portion gives fewer than {0} points, so the graph was left as it was.")
            .arg(minPoints);
    if (result.Cut)
        return MStringT<60>::Format("Only {0} points fit the graph, so each point stands for {1} samples.")
            .arg(maxPoints)
            .arg(static_cast<long long>(result.WindowFrames));
    return MStringT<60>();
}

void MSampleLevelAnalyserWindow::ActualiseSample()
{
    const bool hasData = HasData(*Sample);
    SampleEditor->SetVisible(hasData);
    if (hasData)
    {
        SampleImage.Buffer = Sample.get();
        SampleImage.Bitmap.Clear();
        SampleImage.ImageFlags |= MAudioImageGraph::Dirty;
        // HasData has made sure that the rate is above 0. 88200 frames at 44100 Hz give 2 seconds,
        // which becomes the right end of the view and the upper limit of both markers.
        const double duration = Sample->Length / Sample->SampleRate;
        SampleEditor->RangeMinX = 0.0;
        SampleEditor->RangeMaxX = duration;
        StartMarker.RangeX.second = duration;
        EndMarker.RangeX.second = duration;
        TimeAxis.Initialize(0.0, duration, 0.1, 1.7e308);
    }
    else
        SampleImage.Buffer = nullptr;
    // Needed with and without data, because the editor may have been shown or hidden.
    ReInitialize();
}
