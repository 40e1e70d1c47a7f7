#pragma once

#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
// A stand-in colour operation that records every visit (pixel and coverage) of a shape in
// order, instead of changing pixels, so tests can compare a primitive's visit list with a
// worked list exactly; the shapes hand such a class each visit through ProcessShapePixel.
//==============================================================================

struct RecordedVisit
{
    int X;
    int Y;
    int Coverage;

    bool operator==(const RecordedVisit&) const = default;
};

inline std::ostream& operator<<(std::ostream& stream, const RecordedVisit& visit)
{
    return stream << "(" << visit.X << ", " << visit.Y << ") " << visit.Coverage;
}

using RecordedVisits = std::vector<RecordedVisit>;

/** Records visits instead of changing pixels. */
struct RecordingOp
{
    RecordedVisits* Log;

    void ProcessShapePixel(MBitmap&, int x, int y, unsigned char coverage, int) const
    {
        Log->push_back(RecordedVisit{x, y, coverage});
    }
};

namespace RecordingDetail
{
/** Reads the integers of text in order (a leading '-' belongs to the number). */
inline std::vector<long> Numbers(const std::string& text)
{
    std::vector<long> numbers;
    for (std::size_t i = 0; i < text.size();)
    {
        const bool negative = text[i] == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (negative || std::isdigit(static_cast<unsigned char>(text[i])))
        {
            std::size_t used = 0;
            numbers.push_back(std::stol(text.substr(i), &used));
            i += used;
        }
        else
            ++i;
    }
    return numbers;
}
}

/** Reads a list written as "(2, 3) 255; (3, 3) 159, (3, 4) 96; ..." (separators are free). */
inline RecordedVisits ParseVisits(const std::string& text)
{
    const std::vector<long> n = RecordingDetail::Numbers(text);
    RecordedVisits visits;
    for (std::size_t i = 0; i + 2 < n.size(); i += 3)
        visits.push_back(RecordedVisit{int(n[i]), int(n[i + 1]), int(n[i + 2])});
    return visits;
}

/** Reads a pixel list "(x, y), (x, y), ..." as visits at full coverage. */
inline RecordedVisits ParsePixels(const std::string& text)
{
    const std::vector<long> n = RecordingDetail::Numbers(text);
    RecordedVisits visits;
    for (std::size_t i = 0; i + 1 < n.size(); i += 2)
        visits.push_back(RecordedVisit{int(n[i]), int(n[i + 1]), 255});
    return visits;
}

/** Coverage by pixel; fails (returns false) when a pixel was visited twice. */
inline bool ToMap(const RecordedVisits& visits, std::map<std::pair<int, int>, int>& map)
{
    map.clear();
    for (const RecordedVisit& v : visits)
        if (!map.emplace(std::make_pair(v.X, v.Y), v.Coverage).second)
            return false;
    return true;
}

/** Applies colour operation op to bitmap once per recorded visit, with its coverage, in order. */
inline void ApplyVisits(MBitmap& bitmap, const RecordedVisits& visits, int op, MColor colour)
{
    MColorOp::Dispatch(op, colour, [&](auto operation) {
        for (const RecordedVisit& v : visits)
            operation.ShapePixel(bitmap.Pixel(v.X, v.Y), static_cast<unsigned>(v.Coverage));
    });
}

/** Whether two bitmaps have the same size and the same pixel bytes. */
inline bool SameBytes(const MBitmap& a, const MBitmap& b)
{
    return a.Size == b.Size && std::memcmp(a.GetPixels(), b.GetPixels(), sizeof(MColor) * a.Size.X * a.Size.Y) == 0;
}

/**
 * The drawing of a shape (row kernels, whole-word stores) must equal the shape rule applied
 * visit by visit in the recorded order, for every operation and for opaque, translucent and
 * clear colours (rgb with the alphas 255, 128 and 0), outline and fill. draw(drawer, fill,
 * colour, op) draws the shape through the drawer; record(bitmap, fill, recorder) hands its
 * visits to the recorder.
 */
template <class TDraw, class TRecord>
void ExpectEveryOperationAppliesItsRuleOncePerVisit(const MBitmap& background, MColor rgb, TDraw draw, TRecord record)
{
    for (int op = 1; op <= 26; ++op)
        for (unsigned char alpha : {255, 128, 0})
        {
            const MColor colour(rgb.R, rgb.G, rgb.B, alpha);
            for (bool fill : {false, true})
            {
                MBitmap drawn(background), expected(background);
                MDrawerToMBitmap drawer(&drawn);
                RecordedVisits visits;
                draw(drawer, fill, colour, static_cast<MColorOp::Enum>(op));
                record(expected, fill, RecordingOp{&visits});
                ApplyVisits(expected, visits, op, colour);
                ASSERT_TRUE(SameBytes(drawn, expected)) << "op " << op << " alpha " << int(alpha) << " fill " << fill;
            }
        }
}

/**
 * Drawing with the clip rectangle clip leaves every pixel outside it as it was in background and
 * gives the pixels inside it exactly as drawing without a clip does. draw(drawer) draws the
 * shape; where names the case in a failure.
 */
template <class TDraw>
void ExpectClippedDrawingEqualsUnclippedInsideTheClip(const MBitmap& background, const MRectT<int>& clip, TDraw draw,
                                                      const std::string& where)
{
    MBitmap whole(background), clipped(background);
    MDrawerToMBitmap wholeDrawer(&whole), clippedDrawer(&clipped);
    clippedDrawer.SetClipRect(clip);
    draw(wholeDrawer);
    draw(clippedDrawer);
    for (int y = 0; y < background.Size.Y; ++y)
        for (int x = 0; x < background.Size.X; ++x)
        {
            const bool inside = x >= clip.Left && x <= clip.Right && y >= clip.Top && y <= clip.Bottom;
            ASSERT_EQ(clipped.Pixel(x, y), inside ? whole.Pixel(x, y) : background.Pixel(x, y))
                << where << " at " << x << "," << y;
        }
}
