#include "graphics/MBitmap.h"

#include "raster/MRasterSampling_p.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// The bitmap's samplers at fractional pixel-index positions (position k is pixel k itself).
// They live with the raster routines, which share the two-neighbour arithmetic inline; the
// scaled blits and bitmap resizing rely on both bit for bit.
//==============================================================================

namespace
{
/** position limited to low..high; not a number gives low. */
float Limit(float position, float low, float high) noexcept
{
    if (!(position >= low))
        return low;
    return position > high ? high : position;
}

/** One Catmull-Rom step over p0..p3 at t, single precision, limited to 0..255 and truncated. */
int CubicChannel(float p0, float p1, float p2, float p3, float t) noexcept
{
    const float value =
        p1 + 0.5f * t * (p2 - p0) + t * t * (2.0f * p2 + p0 + 0.5f * ((3.0f * (p1 - p2) - p0 + p3) * t - 5.0f * p1 - p3));
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return static_cast<int>(value);
}

unsigned char Channel(MColor colour, int channel) noexcept
{
    switch (channel)
    {
    case 0: return colour.R;
    case 1: return colour.G;
    case 2: return colour.B;
    default: return colour.A;
    }
}
}

MColor MBitmap::GetItemf(float x, float y) const noexcept
{
    if (IsEmpty() || Palettized || Size.X <= 0 || Size.Y <= 0)
        return MColor();
    // Positions outside the bitmap are served by its edge, so no read leaves it.
    return MRasterSampling::SampleBilinear(*this, Limit(x, 0.0f, static_cast<float>(Size.X - 1)),
                                           Limit(y, 0.0f, static_cast<float>(Size.Y - 1)));
}

MColor MBitmap::GetItemfCubic(float x, float y) const noexcept
{
    if (IsEmpty() || Palettized || Size.X <= 0 || Size.Y <= 0)
        return MColor();
    // Two pixels beyond an edge every neighbour is already the edge pixel, so this limit
    // changes no result; it keeps the truncation inside the int range.
    x = Limit(x, -2.0f, static_cast<float>(Size.X) + 1.0f);
    y = Limit(y, -2.0f, static_cast<float>(Size.Y) + 1.0f);
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float tx = std::clamp(x - std::trunc(x), 0.0f, 1.0f);
    const float ty = std::clamp(y - std::trunc(y), 0.0f, 1.0f);

    int columns[4], rows[4];
    for (int i = 0; i < 4; ++i)
    {
        columns[i] = std::clamp(ix - 1 + i, 0, Size.X - 1);
        rows[i] = std::clamp(iy - 1 + i, 0, Size.Y - 1);
    }
    unsigned char result[4];
    for (int channel = 0; channel < 4; ++channel)
    {
        float rowValues[4];
        for (int r = 0; r < 4; ++r)
        {
            const MColor* row = Row(rows[r]);
            rowValues[r] = static_cast<float>(CubicChannel(
                Channel(row[columns[0]], channel), Channel(row[columns[1]], channel),
                Channel(row[columns[2]], channel), Channel(row[columns[3]], channel), tx));
        }
        result[channel] =
            static_cast<unsigned char>(CubicChannel(rowValues[0], rowValues[1], rowValues[2], rowValues[3], ty));
    }
    return MColor(result[0], result[1], result[2], result[3]);
}
