#pragma once

#include "graphics/MBitmap.h"
#include "graphics/MRect.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

//==============================================================================
// Measures of painted pixels for the tests of how controls look: relative luminance and
// contrast as WCAG defines them, and where the ink of a text or a mark lies in a picture.
//==============================================================================

namespace PixelLooks
{
/** The relative luminance of a colour as WCAG defines it (its alpha is not shown, so not used). */
inline double Luminance(MColor color)
{
    const auto channel = [](unsigned char value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.R) + 0.7152 * channel(color.G) + 0.0722 * channel(color.B);
}

/** The WCAG contrast ratio of two colours, from 1 (alike) to 21 (black on white). */
inline double Contrast(MColor a, MColor b)
{
    const double x = Luminance(a), y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

/** The colour that most pixels of the area have: the background of a text or a mark painted there. */
inline MColor MostCommon(const MBitmap& picture, const MRectT<int>& area)
{
    std::map<unsigned, int> counts;
    for (int y = area.Top; y <= area.Bottom; ++y)
        for (int x = area.Left; x <= area.Right; ++x)
        {
            const MColor c = picture.Pixel(x, y);
            ++counts[(unsigned(c.R) << 16) | (unsigned(c.G) << 8) | c.B];
        }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return MColor(static_cast<unsigned char>(most->first >> 16), static_cast<unsigned char>(most->first >> 8),
                  static_cast<unsigned char>(most->first), 255);
}

/** The strongest contrast of a pixel of the area against the colour: that of the text or mark painted there. */
inline double StrongestContrast(const MBitmap& picture, const MRectT<int>& area, MColor background)
{
    double strongest = 1.0;
    for (int y = area.Top; y <= area.Bottom; ++y)
        for (int x = area.Left; x <= area.Right; ++x)
            strongest = std::max(strongest, Contrast(picture.Pixel(x, y), background));
    return strongest;
}

/**
 * The runs of ink across the area, left to right: a pixel is ink when it contrasts with the
 * first pixel of its row in the area (the background there) by `least` or more, and runs part
 * where at least `gap` columns hold no ink. Each run is the bounding box of its ink.
 */
inline std::vector<MRectT<int>> InkRuns(const MBitmap& picture, const MRectT<int>& area, int gap, double least = 1.5)
{
    std::vector<MRectT<int>> runs;
    int blank = gap;
    for (int x = area.Left; x <= area.Right; ++x)
    {
        int top = -1, bottom = -1;
        for (int y = area.Top; y <= area.Bottom; ++y)
            if (Contrast(picture.Pixel(x, y), picture.Pixel(area.Left, y)) >= least)
            {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        if (top < 0)
        {
            ++blank;
            continue;
        }
        if (blank >= gap || runs.empty())
            runs.push_back(MRectT<int>(x, top, x, bottom));
        MRectT<int>& run = runs.back();
        run.Right = x;
        run.Top = std::min(run.Top, top);
        run.Bottom = std::max(run.Bottom, bottom);
        blank = 0;
    }
    return runs;
}
} // namespace PixelLooks
