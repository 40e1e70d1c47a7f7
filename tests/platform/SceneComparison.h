#pragma once

#include "../common/DrawerScene.h"
#include "../common/GoldenImage.h"
#include "graphics/MBitmap.h"
#include "graphics/MFont.h"
#include "kernel/MFileStream.h"
#include "raster/MDrawerToMBitmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

//==============================================================================
// Compares a scene painted through OpenGL with the software drawer's, the reference, cell by
// cell on the colour channels (a window shows no alpha), by what each kind of cell lets the
// two drawers do:
// - exact cells differ by at most MaxExactDifference per channel: the software drawer's
//   blending divides by 256 where OpenGL rounds, which costs up to two units under one
//   translucent layer;
// - translucent cells, where such roundings add up (layers over layers, a gradient's alpha,
//   overlapping glyph edges), by at most MaxTranslucentDifference;
// - anti-aliased cells may differ only within a pixel of an edge, where each drawer covers
//   pixels its own way: wherever one picture is uniform around a pixel (its 3 x 3 pixels agree
//   to MaxExactDifference), the other must match it there as in an exact cell. Both put down
//   the same shapes in the same colours, so the paint each lays over the background (per
//   channel, summed over the cell) agrees to a factor of MaxPaintRatio;
// - resampled cells may sample the picture up to a pixel apart: each pixel stays within
//   MaxResampledDifference of the range the other picture takes around it;
// - unlike cells are painted differently by design and not compared.
// PSNR is reported for each cell to show how close the drawers come. On a failure (or always,
// with KESTOWE_CROSSCHECK_IMAGES set) both pictures and an amplified difference are written
// into the test's working folder.
//==============================================================================

namespace SceneComparison
{
/** The scene with the DejaVu fixture font, and the software drawer's picture of it. */
class ReferenceScene
{
public:
    ReferenceScene()
    {
        MFileStream file(KESTOWE_SOURCE_DIR "/tests/graphics/data/fonts/DejaVuSans.ttf", MFileStream::FlagRead);
        Font.LoadFile(file, 0, 0, 13, 0);
        Resources = std::make_unique<DrawerScene::Resources>(&Font);
        Cells = DrawerScene::Cells(*Resources);
        Software.Create(MVector2DT<int>(DrawerScene::Width, DrawerScene::Height));
        Software.Fill(MColor(0, 0, 0, 255));
        MDrawerToMBitmap drawer(&Software);
        DrawerScene::Paint(drawer, Cells);
    }

private:
    /** FreeType for the scene's lifetime; declared first, so that it outlives the font. */
    struct FontLibrary
    {
        FontLibrary() { MFont::Init(); }
        ~FontLibrary() { MFont::Close(); }
    } Library;

public:
    MFont Font;
    std::unique_ptr<DrawerScene::Resources> Resources;
    std::vector<DrawerScene::Cell> Cells;
    /** The reference picture, over opaque black like a new OpenGL frame. */
    MBitmap Software;
};

constexpr int MaxExactDifference = 2;
constexpr int MaxTranslucentDifference = 4;
/**
 * The software drawer's bilinear weights and its blend each scale a colour by 254/256 (two
 * opaque alphas mix to 254), about 4 units at full scale, and each drawer truncates once more.
 */
constexpr int MaxResampledDifference = 6;

/**
 * The software drawer draws a line of integer end points with one full pixel per step along
 * its longer axis, OpenGL a smoothed line of width one: at 45 degrees the one puts down 1 / sqrt(2)
 * of the other's paint.
 */
constexpr double MaxPaintRatio = 1.4143;

/** Each colour channel of the picture over the cell, less the background's, summed. */
inline std::array<double, 3> Paint(const MBitmap& picture, const MRectT<int>& rect, MColor background)
{
    std::array<double, 3> paint{};
    for (int y = rect.Top; y <= rect.Bottom; ++y)
        for (int x = rect.Left; x <= rect.Right; ++x)
        {
            const MColor p = picture.Pixel(x, y);
            paint[0] += p.R - background.R;
            paint[1] += p.G - background.G;
            paint[2] += p.B - background.B;
        }
    return paint;
}

/**
 * The largest factor by which the two pictures' paint differs in a channel (1 when alike; a
 * channel that one picture leaves nearly untouched, by under one full pixel, counts only when
 * the other does not).
 */
inline double PaintRatio(const MBitmap& a, const MBitmap& b, const MRectT<int>& rect, MColor background)
{
    const std::array<double, 3> first = Paint(a, rect, background), second = Paint(b, rect, background);
    double largest = 1.0;
    for (int c = 0; c < 3; ++c)
    {
        const double p = std::abs(first[c]), q = std::abs(second[c]);
        if (std::max(p, q) < 255.0)
            continue;
        if ((first[c] < 0) != (second[c] < 0) || std::min(p, q) == 0.0)
            return std::numeric_limits<double>::infinity();
        largest = std::max(largest, std::max(p, q) / std::min(p, q));
    }
    return largest;
}

struct Result
{
    bool Failed = false;
    /** One line per cell: its measure against its limit, its PSNR, and what failed. */
    std::string Report;
};

/** The least and the largest value of each colour channel over the 3 x 3 pixels around (x, y), cut to rect. */
inline void Range(const MBitmap& picture, const MRectT<int>& rect, int x, int y, int low[3], int high[3])
{
    for (int c = 0; c < 3; ++c)
    {
        low[c] = 255;
        high[c] = 0;
    }
    for (int v = std::max(rect.Top, y - 1); v <= std::min(rect.Bottom, y + 1); ++v)
        for (int u = std::max(rect.Left, x - 1); u <= std::min(rect.Right, x + 1); ++u)
        {
            const MColor p = picture.Pixel(u, v);
            const int channels[3] = {p.R, p.G, p.B};
            for (int c = 0; c < 3; ++c)
            {
                low[c] = std::min(low[c], channels[c]);
                high[c] = std::max(high[c], channels[c]);
            }
        }
}

/** What NeighbourhoodDifference measures. */
enum class Neighbourhood
{
    /** The difference from the other picture where that picture is uniform around the pixel (anti-aliased cells). */
    OffEdges,
    /** How far a channel lies outside the range the other picture takes around the pixel (resampled cells). */
    OutsideRange,
};

/** The largest measure over the cell's pixels and colour channels, looked at both ways. */
inline int NeighbourhoodDifference(const MBitmap& a, const MBitmap& b, const MRectT<int>& rect, Neighbourhood measure)
{
    int largest = 0;
    for (const auto& [p, q] : {std::pair(&a, &b), std::pair(&b, &a)})
        for (int y = rect.Top; y <= rect.Bottom; ++y)
            for (int x = rect.Left; x <= rect.Right; ++x)
            {
                int low[3], high[3];
                Range(*q, rect, x, y, low, high);
                const MColor value = p->Pixel(x, y), other = q->Pixel(x, y);
                const int channels[3] = {value.R, value.G, value.B}, others[3] = {other.R, other.G, other.B};
                for (int c = 0; c < 3; ++c)
                {
                    if (measure == Neighbourhood::OutsideRange)
                        largest = std::max(largest, std::max(low[c] - channels[c], channels[c] - high[c]));
                    else if (high[c] - low[c] <= MaxExactDifference)
                        largest = std::max(largest, std::abs(channels[c] - others[c]));
                }
            }
    return largest;
}

inline void Measure(const MBitmap& a, const MBitmap& b, const MRectT<int>& rect, int& largest, double& psnr)
{
    largest = 0;
    double squares = 0.0;
    long long samples = 0;
    for (int y = rect.Top; y <= rect.Bottom; ++y)
        for (int x = rect.Left; x <= rect.Right; ++x)
        {
            const MColor p = a.Pixel(x, y), q = b.Pixel(x, y);
            for (const int delta : {p.R - q.R, p.G - q.G, p.B - q.B})
            {
                largest = std::max(largest, std::abs(delta));
                squares += double(delta) * delta;
                ++samples;
            }
        }
    const double meanSquare = squares / static_cast<double>(samples);
    psnr = meanSquare == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

inline MBitmap Difference(const MBitmap& a, const MBitmap& b)
{
    MBitmap difference(a.Size);
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
        {
            const MColor p = a.Pixel(x, y), q = b.Pixel(x, y);
            const auto amplify = [](int delta) { return static_cast<unsigned char>(std::min(255, std::abs(delta) * 16)); };
            difference.Pixel(x, y) = MColor(amplify(p.R - q.R), amplify(p.G - q.G), amplify(p.B - q.B), 255);
        }
    return difference;
}

/** Compares actual with reference over the cells; prefix names the pictures written. */
inline Result Compare(const MBitmap& reference, const MBitmap& actual, const std::vector<DrawerScene::Cell>& cells,
                      const std::string& prefix)
{
    Result result;
    std::ostringstream report;
    for (std::size_t index = 0; index < cells.size(); ++index)
    {
        const DrawerScene::Cell& cell = cells[index];
        int largest = 0;
        double psnr = 0.0;
        Measure(reference, actual, cell.Rect, largest, psnr);
        report << cell.Name << ": ";
        int measure = largest, limit = MaxExactDifference;
        switch (cell.Kind)
        {
            case DrawerScene::CellKind::Exact: report << "largest difference "; break;
            case DrawerScene::CellKind::Translucent:
                report << "largest difference ";
                limit = MaxTranslucentDifference;
                break;
            case DrawerScene::CellKind::AntiAliased:
            {
                const double ratio = PaintRatio(reference, actual, cell.Rect, DrawerScene::Background(static_cast<int>(index)));
                report << "paint ratio " << ratio << " (at most " << MaxPaintRatio << "), largest difference off the edges ";
                measure = NeighbourhoodDifference(reference, actual, cell.Rect, Neighbourhood::OffEdges);
                result.Failed |= ratio > MaxPaintRatio;
                break;
            }
            case DrawerScene::CellKind::Resampled:
                report << "largest distance from the other's neighbourhood ";
                measure = NeighbourhoodDifference(reference, actual, cell.Rect, Neighbourhood::OutsideRange);
                limit = MaxResampledDifference;
                break;
            case DrawerScene::CellKind::Unlike: break;
        }
        const bool failed = cell.Kind != DrawerScene::CellKind::Unlike && measure > limit;
        if (cell.Kind == DrawerScene::CellKind::Unlike)
            report << "not compared";
        else
            report << measure << " (at most " << limit << ")";
        report << ", PSNR " << psnr << " dB" << (failed ? "  <-- beyond the tolerance" : "") << "\n";
        result.Failed |= failed;
    }
    if (result.Failed || std::getenv("KESTOWE_CROSSCHECK_IMAGES") != nullptr)
    {
        GoldenImage::SavePng(reference, prefix + ".software.png");
        GoldenImage::SavePng(actual, prefix + ".opengl.png");
        GoldenImage::SavePng(Difference(reference, actual), prefix + ".diff.png");
        report << "pictures written to " << std::filesystem::absolute(prefix + ".diff.png").string()
               << " and beside it\n";
    }
    result.Report = report.str();
    return result;
}
}
