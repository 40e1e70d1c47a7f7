#pragma once

// Envelope points from a formula in the variable "x", sampled evenly over the envelope's X range.

#include "audio/MEnvelope.h"
#include "kernel/MString.h"
#include "mwindows/controls/MEditTextDialog.h"
#include "mwindows/values/MValueNumber.h"

#include <functional>

class MControlContent;
class MEnvelopeGraph;

/** The expression evaluator's rebuild of an envelope. */
class MEnvelopeFormula
{
public:
    /** The range and default of the number of points. */
    static constexpr int MinCount = 2;
    static constexpr int MaxCount = 256;
    static constexpr int DefaultCount = 16;

    /** What a rebuild did. */
    struct Result
    {
        /** The text parsed; when false nothing else happened. */
        bool Parsed = false;
        /** The envelope was replaced. */
        bool Applied = false;
        /** Points whose value was not a finite number and were left out. */
        int Skipped = 0;
        /** The graph's maximum of points made fewer points than asked for. */
        bool Cut = false;
    };

    /**
     * Parses the text (a syntax error is no error here: a formula being typed is unfinished
     * most of the time) and, when it parses, replaces the points of the envelope by `count`
     * points (limited to MinCount..MaxCount, then to maxPoints) at x = i (MaxX − MinX) / (n − 1)
     * + MinX with y = the formula's value clamped into MinY..MaxY. Points whose value is not
     * finite are left out; when fewer than max(minPoints, 1) points remain, the envelope stays
     * as it was. Sorts and repairs, counting changes, under the envelope's lock (writer). GUI thread.
     */
    static Result Generate(MEnvelope& envelope, const MStringT<60>& text, int count, int minPoints, int maxPoints);
};

/**
 * The expression evaluator window "GraphExpression": a one-line text dialog for the formula with
 * the knob "Number of points". Every change of the text or the count, and closing with "Ok",
 * rebuilds the graph's envelope (MEnvelopeFormula::Generate under the envelope's lock, within the
 * graph's point limits), then runs AfterRebuild. A text that does not parse changes nothing and
 * shows nothing. GUI thread only.
 */
class MEnvelopeExpressionEvaluator : public MEditTextDialog
{
public:
    MEnvelopeExpressionEvaluator(MControl& parent, MEnvelopeGraph& graph);
    ~MEnvelopeExpressionEvaluator() override;

    /** The text or the count changed. */
    void OnExpressionChange(MOnNotifyParams& params);
    /** The dialog closed with "Ok". */
    void OnExpressionText(MOnStringParams& params);
    /** Rebuilds the envelope from text and Count; the note says when the graph's limits stopped it. */
    MEnvelopeFormula::Result Rebuild(const MStringT<60>& text);
    /** The note for a rebuild's result; empty when there is nothing to say. */
    static MStringT<60> GetNote(const MEnvelopeFormula::Result& result, int minPoints, int maxPoints);

    /** The number of points: 2 to 256, default 16. */
    MValueNumber<int, int, 1, 0> Count;
    MEnvelopeGraph* Graph = nullptr;
    /** Below the knob; shown only while it has something to say. */
    MControlContent* Note = nullptr;
    /** Run after every rebuild that replaced the points (the menu publishes the change). */
    std::function<void()> AfterRebuild;
};
