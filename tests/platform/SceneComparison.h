#pragma once

#include "../common/DrawerScene.h"
#include "../common/GoldenImage.h"
#include "graphics/MBitmap.h"
#include "graphics/MFont.h"
#include "kernel/MFileStream.h"
#include "raster/MDrawerToMBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

//==============================================================================
// Compares a scene painted through OpenGL with the software drawer's, the reference, cell by
// cell on the colour channels (a window shows no alpha). Exact cells may differ by at most
// MaxExactDifference per channel: the software drawer's blending divides by 256 where OpenGL
// rounds, which costs up to two units under one translucent layer. Translucent cells, where
// such roundings add up (layers over layers, a gradient's alpha, overlapping glyph edges), may
// differ by MaxTranslucentDifference. Smooth cells, which each drawer anti-aliases or
// resamples its own way, must keep the peak signal-to-noise ratio their cell names. On a
// failure (or always, with KESTOWE_CROSSCHECK_IMAGES set) both pictures and an amplified
// difference are written into the test's working folder.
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

struct Result
{
    bool Failed = false;
    /** One line per cell: its largest difference and PSNR, and what failed. */
    std::string Report;
};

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
    for (const DrawerScene::Cell& cell : cells)
    {
        int largest = 0;
        double psnr = 0.0;
        Measure(reference, actual, cell.Rect, largest, psnr);
        bool failed;
        if (cell.Kind == DrawerScene::CellKind::Smooth)
            failed = psnr < cell.MinPSNR;
        else
            failed = largest > (cell.Kind == DrawerScene::CellKind::Exact ? MaxExactDifference : MaxTranslucentDifference);
        report << cell.Name << ": largest difference " << largest << ", PSNR " << psnr << " dB"
               << (failed ? "  <-- beyond the tolerance" : "") << "\n";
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
