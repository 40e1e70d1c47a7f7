#include "platform/MDrawerOpenGL.h"

#include "../common/DrawerScene.h"
#include "../raster/GoldenImage.h"
#include "GLTestCanvas.h"
#include "kernel/MFileStream.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

//==============================================================================
// The OpenGL drawer against the software drawer, the reference: one scene of every family
// of primitives painted by both, compared cell by cell on the colour channels (a window
// shows no alpha). Exact cells may differ by at most MaxExactDifference per channel: the
// software drawer's blending divides by 256 where OpenGL rounds, which costs up to two units
// under one translucent layer. Translucent cells, where such roundings add up (layers over
// layers, a gradient's alpha, glyph edges in a translucent colour), may differ by
// MaxTranslucentDifference. Smooth cells, which each drawer anti-aliases or resamples its own
// way, must keep the peak signal-to-noise ratio their cell names. On a failure both pictures
// and an amplified difference are written into the test's working folder
// (KESTOWE_CROSSCHECK_IMAGES=1 writes them always).
//==============================================================================

namespace
{
constexpr int MaxExactDifference = 2;
constexpr int MaxTranslucentDifference = 4;

struct Comparison
{
    int MaxDifference = 0;
    double PSNR = 0.0;
};

Comparison Compare(const MBitmap& a, const MBitmap& b, const MRectT<int>& rect)
{
    Comparison result;
    double squares = 0.0;
    int samples = 0;
    for (int y = rect.Top; y <= rect.Bottom; ++y)
        for (int x = rect.Left; x <= rect.Right; ++x)
        {
            const MColor p = a.Pixel(x, y), q = b.Pixel(x, y);
            for (const int delta : {p.R - q.R, p.G - q.G, p.B - q.B})
            {
                result.MaxDifference = std::max(result.MaxDifference, std::abs(delta));
                squares += double(delta) * delta;
                ++samples;
            }
        }
    const double meanSquare = squares / samples;
    result.PSNR = meanSquare == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / meanSquare);
    return result;
}

MBitmap Difference(const MBitmap& a, const MBitmap& b)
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
}

TEST(MDrawerOpenGLCrossCheckTest, SceneMatchesTheSoftwareDrawer)
{
    MFont::Init();
    {
        MFont font;
        MFileStream file(KESTOWE_SOURCE_DIR "/tests/graphics/data/fonts/DejaVuSans.ttf", MFileStream::FlagRead);
        font.LoadFile(file, 0, 0, 13, 0);
        DrawerScene::Resources resources(&font);
        const std::vector<DrawerScene::Cell> cells = DrawerScene::Cells(resources);

        MBitmap software(MVector2DT<int>(DrawerScene::Width, DrawerScene::Height));
        software.Fill(MColor(0, 0, 0, 255));
        MDrawerToMBitmap softwareDrawer(&software);
        DrawerScene::Paint(softwareDrawer, cells);

        GLTest::Canvas canvas(DrawerScene::Width, DrawerScene::Height);
        DrawerScene::Paint(canvas.Drawer, cells);
        const MBitmap openGL = canvas.Read();

        bool failed = false;
        std::ostringstream report;
        for (const DrawerScene::Cell& cell : cells)
        {
            const Comparison c = Compare(software, openGL, cell.Rect);
            report << cell.Name << ": largest difference " << c.MaxDifference << ", PSNR " << c.PSNR << " dB\n";
            if (cell.Kind == DrawerScene::CellKind::Smooth)
            {
                EXPECT_GE(c.PSNR, cell.MinPSNR) << cell.Name;
                failed |= c.PSNR < cell.MinPSNR;
                continue;
            }
            const int bound = cell.Kind == DrawerScene::CellKind::Exact ? MaxExactDifference : MaxTranslucentDifference;
            EXPECT_LE(c.MaxDifference, bound) << cell.Name;
            failed |= c.MaxDifference > bound;
        }
        if (failed || std::getenv("KESTOWE_CROSSCHECK_IMAGES") != nullptr)
        {
            GoldenImage::SavePng(software, "crosscheck.software.png");
            GoldenImage::SavePng(openGL, "crosscheck.opengl.png");
            GoldenImage::SavePng(Difference(software, openGL), "crosscheck.diff.png");
            report << "pictures written to " << std::filesystem::absolute("crosscheck.diff.png").string()
                   << " and beside it\n";
        }
        std::cout << report.str();
        EXPECT_FALSE(failed) << report.str();
    }
    MFont::Close();
}
