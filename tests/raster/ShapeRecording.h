#pragma once

#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"

#include <map>
#include <tuple>
#include <utility>
#include <vector>

//==============================================================================
// A test-only operation class that records every visit of a shape walk, in order, instead
// of changing pixels: the walks hand such a class each visit through ProcessShapePixel.
//==============================================================================

namespace ShapeRecording
{
struct MVisit
{
    int X;
    int Y;
    int Coverage;

    bool operator==(const MVisit& other) const = default;
    bool operator<(const MVisit& other) const
    {
        return std::tie(Y, X, Coverage) < std::tie(other.Y, other.X, other.Coverage);
    }
};

/** Appends each visit to *Visits. */
struct MRecordingOp
{
    std::vector<MVisit>* Visits;

    void ProcessShapePixel(MBitmap&, int x, int y, unsigned char coverage, int) const
    {
        Visits->push_back({x, y, coverage});
    }
};

/** Coverage by pixel; fails (returns false) when a pixel was visited twice. */
inline bool ToMap(const std::vector<MVisit>& visits, std::map<std::pair<int, int>, int>& map)
{
    map.clear();
    for (const MVisit& v : visits)
        if (!map.emplace(std::make_pair(v.X, v.Y), v.Coverage).second)
            return false;
    return true;
}

/** Applies colour operation op to bitmap once per recorded visit, with its coverage, in order. */
inline void ApplyVisits(MBitmap& bitmap, const std::vector<MVisit>& visits, int op, MColor colour)
{
    MColorOp::Dispatch(op, colour, [&](auto operation) {
        for (const MVisit& v : visits)
            operation.ShapePixel(bitmap.Pixel(v.X, v.Y), static_cast<unsigned>(v.Coverage));
    });
}

/** A bitmap of the size whose clip is clip (the whole bitmap when clip is empty). */
inline MBitmap Canvas(int width, int height)
{
    return MBitmap(MVector2DT<int>(width, height));
}
}
