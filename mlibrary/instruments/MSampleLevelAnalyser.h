#pragma once

// The level envelope of a sample: one point per time window of a portion of the sample, at the
// window's peak level, scaled so that the loudest window reaches the top of the Y range.

#include "audio/MAudioBuffer.h"
#include "audio/MEnvelope.h"
#include "instruments/MAudioImageGraph.h"
#include "instruments/MAxisRenderer.h"
#include "instruments/MLineGraph.h"
#include "mwindows/core/MControl.h"
#include "mwindows/values/MValueUnits.h"

#include <cstdint>
#include <functional>
#include <memory>

class MControlContent;
class MEnvelopeGraph;
class MGraphEditor;

/** The sample level analyser's rebuild of an envelope. */
class MSampleLevelAnalyser
{
public:
    /** What a rebuild did. */
    struct Result
    {
        /** The envelope was replaced. */
        bool Applied = false;
        /** Frames per window used. */
        int64_t WindowFrames = 0;
        /** The graph's maximum of points made the windows longer than `detail` asks. */
        bool Cut = false;
    };

    /**
     * Frames per window for `detail` seconds at the rate: round(detail × rate), halves to even,
     * at least 1 (a window under one frame would never move on) and at most `length`.
     */
    static int64_t GetWindowFrames(double detail, double sampleRate, int64_t length) noexcept;

    /**
     * Replaces the points by the levels of the first channel between `start` and `end` seconds.
     * The portion runs from frame s = round(start × rate) (limited to the sample) while the
     * window starts before e = round(end × rate) (at most the last frame); each window covers
     * GetWindowFrames frames, the last one up to the end of the sample at most. Point k lies at
     * x = k n (MaxX − MinX) / (e − s) + MinX. When more than maxPoints windows would result,
     * the windows are lengthened so that maxPoints cover the portion (Cut). A sample without
     * data leaves the envelope as it is, and so does a result of fewer than minPoints points.
     * Repairs, counting changes, under the envelope's lock (writer), taken once the levels are
     * measured. GUI thread.
     */
    static Result Generate(MEnvelope& envelope, const MAudioBuffer& sample, double start, double end, double detail,
                           int minPoints, int maxPoints);
};

/**
 * The window "Convert audio level into graph": "Load file", the knob "Detail" (seconds per
 * point) and the sample graph with the markers "Start" and "End". Every change of the detail or
 * a marker rebuilds the graph's envelope (MSampleLevelAnalyser::Generate under the envelope's
 * lock, within the graph's point limits) and runs AfterRebuild. A file dialog that is cancelled,
 * or a file that does not load, keeps the sample loaded before. GUI thread only.
 */
class MSampleLevelAnalyserWindow : public MWindow
{
public:
    /** A window owned by parent's window, under parent's module root (throws MException without one). */
    MSampleLevelAnalyserWindow(MControl& parent, MEnvelopeGraph& graph);
    ~MSampleLevelAnalyserWindow() override;

    void OnLoadSample(MOnNotifyParams& params);
    void OnChangeSampleSettings(MOnNotifyParams& params);
    /** Rebuilds the envelope from the sample (nothing without one). */
    MSampleLevelAnalyser::Result Generate();
    /** Shows the sample graph exactly while the sample holds data, with its ranges. */
    void ActualiseSample();
    /** Takes a loaded sample as "Load file" does after a successful load. */
    void SetSample(std::unique_ptr<MAudioBuffer> sample);
    /** The note for a rebuild's result; empty when there is nothing to say. */
    static MStringT<60> GetNote(const MSampleLevelAnalyser::Result& result, bool hasData, int minPoints, int maxPoints);

    MEnvelopeGraph* Graph = nullptr;
    MAudioImageGraph SampleImage;
    MGraphEditor* SampleEditor = nullptr;
    /** The loaded audio; replaced only by a successful load. */
    std::unique_ptr<MAudioBuffer> Sample;
    MLineGraphVertical StartMarker;
    MLineGraphVertical EndMarker;
    MAxisRendererTimeMS TimeAxis;
    MAxisRendererPercents LevelAxis;
    /** The portion in seconds. */
    double Start = 0.0;
    double End = 1.0;
    /** Seconds per point: 0.0001 to 1, default 0.01. */
    MValueScalePowerT<MValueTimeMS, 4> Detail;
    /** Below the knob; shown only while it has something to say. */
    MControlContent* Note = nullptr;
    /** Run after every rebuild that replaced the points (the menu publishes the change). */
    std::function<void()> AfterRebuild;
};
