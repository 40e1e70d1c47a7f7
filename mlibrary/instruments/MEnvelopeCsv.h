#pragma once

// The envelope CSV file: one point per line, "x;y" in the envelope's own units. Other programs
// and users make and read these files, so the form is fixed: six decimals, "." as the decimal
// point, ";" between the numbers, CR LF after every line.

#include "audio/MEnvelope.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"

/** Writing and reading the envelope CSV file. */
class MEnvelopeCsv
{
public:
    /** What an import did. */
    struct ImportResult
    {
        /** Points added to the envelope. */
        int Imported = 0;
        /** Usable lines that were not imported because the graph's point limits did not allow them. */
        int LeftOut = 0;
        /** True when the import left the envelope as it was because it would have kept fewer than the minimum of points. */
        bool Refused = false;
    };

    /** The line of one point without its line end: "{0.6};{1.6}" (magnitudes below 1e-6 give 0.000000). */
    static MStringT<60> FormatLine(double x, double y);

    /** Writes every point of the envelope in list order, each line ended by CR LF. The caller holds the envelope's lock (reader). */
    static void Write(MStream& stream, const MEnvelope& envelope);

    /**
     * Reads one line: the first ";" separates x from y, else the first ",", else the first tab;
     * each side is read as a decimal number where a comma counts as a decimal point (no number
     * reads as 0). False for a line without a separator and for a number that is not finite, so
     * such lines are skipped. The values are not clamped.
     */
    static bool ParseLine(const MStringT<60>& line, double& x, double& y);

    /**
     * Reads every line of the stream and adds one point MEnvelopeItem(x, y) per usable line, x
     * and y clamped into the envelope's ranges. With `replace` the old points go first. At most
     * maxPoints points result (the rest is counted in LeftOut); when the envelope would end with
     * fewer than minPoints points it is left unchanged (Refused). The points are sorted in and
     * repaired once, counting changes, under the envelope's lock (writer), which is taken only
     * after the whole stream was read. GUI thread (the only one that changes the ranges). Throws
     * MException on a read error, before the envelope is touched.
     */
    static ImportResult Read(MStream& stream, MEnvelope& envelope, char replace, int minPoints, int maxPoints);

    /** "{0} points have been imported.", followed by a sentence on the points the limits kept out. */
    static MStringT<60> GetResultMessage(const ImportResult& result, int minPoints, int maxPoints);
};
