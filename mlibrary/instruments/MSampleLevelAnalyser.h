#pragma once

// The level envelope of a sample: one point per time window of a portion of the sample, at the
// window's peak level, scaled so that the loudest window reaches the top of the Y range.

#include "audio/MEnvelope.h"

#include <cstdint>

class MAudioBuffer;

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
     * Sorts and repairs, counting changes. The caller holds the envelope's lock (writer).
     */
    static Result Generate(MEnvelope& envelope, const MAudioBuffer& sample, double start, double end, double detail,
                           int minPoints, int maxPoints);
};
