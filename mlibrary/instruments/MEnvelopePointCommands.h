#pragma once

// The envelope menu's commands that move, add or delete points, as plain operations on an
// envelope and its target points, so that they work (and are tested) without a window.

#include "audio/MEnvelope.h"
#include "kernel/MList.h"
#include "kernel/MRand.h"

/** Points of one envelope that a command acts on, in the envelope's order; not owned. */
using MEnvelopeTargets = MPointerList<MEnvelopeItem, 0>;

/**
 * The point commands. Each works on the envelope and targets the caller hands over; the caller
 * holds the envelope's lock (as writer) and publishes the change afterwards.
 *
 * "Locked" points (FlagLocked) are never moved, changed or deleted by these commands, as the
 * menu's help text promises. FlagFixed keeps a point's x, FlagUndeletable its y.
 */
class MEnvelopePointCommands
{
public:
    /** What a command that deletes or adds points did. */
    struct Result
    {
        /** Points deleted or added. */
        int Count = 0;
        /** The graph's point limits stopped the command before it did all it was asked. */
        bool Cut = false;
    };

    /**
     * Deletes every target that is neither fixed (x or y) nor locked, last to first, while the
     * envelope keeps more than minPoints points. Deleted points are removed from targets, so the
     * list never names a freed point.
     */
    static Result ClearPoints(MEnvelope& envelope, MEnvelopeTargets& targets, int minPoints);

    /**
     * Spaces the targets evenly between the first and the last target's x; locked targets keep
     * their place. Needs at least 3 targets (fewer: nothing happens). Sorts the envelope.
     */
    static void Distribute(MEnvelope& envelope, const MEnvelopeTargets& targets);

    /**
     * Moves the y of every point of the envelope that is neither y-fixed nor locked by r times
     * a tenth of the Y range, r = 2v / (2^32 − 1) − 1 from one draw v of the generator (in list
     * order, one draw per moved point), then sorts and repairs (which clamps into the range) and
     * counts a change.
     */
    static void Randomize(MEnvelope& envelope, MRand& generator = MRand::Global);

    /**
     * Mirrors the targets horizontally. Pairs from both ends swap their whole points, so that the
     * point objects keep their order; an x-fixed or locked member of a pair stays, and the other
     * takes its x before the mirroring. Every target that is neither x-fixed nor locked then gets
     * x = MaxX − x + MinX. When the first and the last target are both x-fixed (and not locked)
     * they swap their levels. Sorts and repairs, counting a change.
     */
    static void MirrorX(MEnvelope& envelope, const MEnvelopeTargets& targets);

    /** Every target that is neither y-fixed nor locked gets y = MaxY − y + MinY. */
    static void MirrorY(MEnvelope& envelope, const MEnvelopeTargets& targets);

    /**
     * Replaces all points by stepCount + 1 "Stairs" points evenly from MinX to MaxX, point i at
     * the level values[min(i, stepCount − 1)], so the last point repeats the last step. The
     * first and the last point keep the x-fixed flag the old first and last point had. Counts a
     * change. stepCount is limited to 1..32 (values holds at least that many).
     */
    static void ReplaceBySteps(MEnvelope& envelope, int stepCount, const double* values);
};
