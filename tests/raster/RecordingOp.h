#pragma once

#include "graphics/MBitmap.h"

#include <ostream>
#include <cctype>
#include <string>
#include <vector>

//==============================================================================
// A stand-in colour operation that records every visit (pixel and coverage) in order, so
// tests can compare a primitive's visit list with a worked list exactly.
//==============================================================================

struct RecordedVisit
{
    int X;
    int Y;
    unsigned Coverage;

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
        visits.push_back(RecordedVisit{int(n[i]), int(n[i + 1]), unsigned(n[i + 2])});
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
