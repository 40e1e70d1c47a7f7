// How the software repaint grows with the window: a window of plugin tiles in the package built
// into the program ("Charcoal": its textured style and its own font) at three sizes, each four
// times the area and the controls of the one before (960 x 540, 1920 x 1080, 3840 x 2160; 36,
// 144 and 576 tiles of a picture, a name, two format check boxes and a button), painted by the
// bitmap renderer into the headless window system's surface.
//
// - Full repaint: the whole window invalidated, the pass applied and painted.
// - One-control invalidation: one check box of the middle tile invalidated and repainted; its
//   cost should follow the controls it repaints, not the size of the tree.
// - Full repaint with every control in its own bitmap: the renderer's reference path (no leaf
//   shares a bitmap, the window does not paint into the surface), for comparison in one run.
//
// Peers in the same run, at each size: one memcpy of a frame of the window's size (the
// memory-bandwidth floor) and a plain fill of the same rectangles (every painting control's
// rectangle in the window, parents first) into a bitmap of that size. Each repaint is checked to
// leave the same pixels as the first paint.

#include "graphics/MBitmap.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MRenderer.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/support/MTestGUI.h"
#include "BuiltInStyleBench.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
/** The window's side in tiles at the smallest size; each step doubles both sides. */
constexpr int BaseColumns = 6;
constexpr int BaseRows = 6;
constexpr int BaseWidth = 960;
constexpr int BaseHeight = 540;

/** A window of the size on a screen of that size (the headless screen is 1920 x 1080 otherwise). */
MWindow& MakeWindow(MTestGUI& gui, int width, int height)
{
    gui.System->Screens = {MRectT<int>(0, 0, width - 1, height - 1)};
    return gui.MakeWindow("tiles", MVector2DT<int>(width, height));
}

/** The window of tiles at step (0, 1, 2) in the package's style, shown and painted once. */
struct TileWindow
{
    explicit TileWindow(int step)
        : Width(BaseWidth << step), Height(BaseHeight << step),
          Window(MakeWindow(Gui, Width, Height))
    {
        Gui.System->Logging = false;
        Gui.Style.Logging = false;
        Gui.Root().Style = &Charcoal.Style;
        Window.Style = &Charcoal.Style;
        Picture.Create(MVector2DT<int>(120, 40));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                Picture.Pixel(x, y) = MColor(static_cast<unsigned char>(x * 2), 90, static_cast<unsigned char>(y * 6), 255);

        const int columns = BaseColumns << step, rows = BaseRows << step;
        auto* tiles = new MContainer(Window, "tiles");
        Window.SetClientLayout(tiles);
        tiles->LayoutPlacement = MAlignment::Fill;
        auto& grid = *new MLayoutGrid(*tiles, columns);
        for (int i = 0; i < columns * rows; ++i)
        {
            auto* tile = new MPanel(*tiles, "tile");
            tile->LayoutRatio = MVector2DT<int>(100, 100);
            grid.Add(*tile);
            auto& column = *new MLayoutVertical(*tile);
            auto* picture = new MStatic(*tile, "picture", MContent(Picture), 1);
            picture->LayoutRatio = MVector2DT<int>(100, 100);
            column.Add(*picture);
            const std::string name = "Plugin " + std::to_string(i + 1);
            column.Add(*new MStatic(*tile, "name", MContent(name.c_str()), 1));
            auto* formats = new MContainer(*tile, "formats");
            column.Add(*formats);
            auto& row = *new MLayoutHorizontal(*formats);
            auto* vst = new MCheckBox(*formats, "vst3", MContent("VST3"), MTypeStorage<char, char>(char(1)));
            row.Add(*vst);
            row.Add(*new MCheckBox(*formats, "au", MContent("AU")));
            row.Add(*new MButton(*formats, "install", MContent("Install")));
            if (i == (rows / 2) * columns + columns / 2)
                Middle = vst;
        }
        Gui.Show(Window);
        Pass();
        const MBitmap& surface = Surface();
        if (surface.GetWidth() != Width || surface.GetHeight() != Height)
            throw std::runtime_error("the window's surface is not of the window's size");
        First.assign(surface.GetPixels(), surface.GetPixels() + std::size_t(Width) * Height);
    }

    void Pass()
    {
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
    }

    MBitmap& Surface() { return Gui.System->Find(Window)->Surface; }

    /** False when the window no longer shows what its first paint showed. */
    bool Unchanged()
    {
        return std::memcmp(Surface().GetPixels(), First.data(), First.size() * sizeof(MColor)) == 0;
    }

    /** The window rectangles of every painting control, parents first. */
    std::vector<MRectT<int>> Rectangles()
    {
        std::vector<MRectT<int>> rectangles;
        std::vector<MControl*> stack{&Window};
        while (!stack.empty())
        {
            MControl* control = stack.back();
            stack.pop_back();
            if (!control->Flags.Visible)
                continue;
            const MVector2DT<int> size = control->GetCurrentSize();
            if (control->ControlType != MControlType::Empty && size.X > 0 && size.Y > 0)
            {
                const MVector2DT<int> at = control->WindowPosition;
                rectangles.emplace_back(at.X, at.Y, at.X + size.X - 1, at.Y + size.Y - 1);
            }
            for (int i = control->SubControls.Count - 1; i >= 0; --i)
                stack.push_back(control->SubControls[i]);
        }
        return rectangles;
    }

    MScratchFolder Scratch;
    PackageFontsOnly Fonts;
    BuiltInStyle Charcoal;
    // Its windows go before the style they paint with.
    MTestGUI Gui;
    const int Width;
    const int Height;
    MWindow& Window;
    MBitmap Picture;
    MControl* Middle = nullptr;
    std::vector<MColor> First;
};

void SetCounters(benchmark::State& state, TileWindow& window)
{
    state.counters["controls"] = window.Window.GetSubControlTotalCount() + 1;
    state.counters["pixels"] = double(window.Width) * window.Height;
}

/** Full repaints with shared pixels (the renderer's way) or every control in its own bitmap. */
void FullRepaints(benchmark::State& state, bool sharedPixels)
{
    TileWindow window(static_cast<int>(state.range(0)));
    if (!sharedPixels)
    {
        static_cast<MRenderer_MBitmap&>(*window.Window.Renderer).SharedPixels = false;
        window.Window.Invalidate();
        window.Pass();
    }
    for (auto _ : state)
    {
        window.Window.Invalidate();
        window.Pass();
    }
    if (!window.Unchanged())
        state.SkipWithError("the repaint changed the window's pixels");
    SetCounters(state, window);
}

void BM_FullRepaint(benchmark::State& state)
{
    FullRepaints(state, true);
}
BENCHMARK(BM_FullRepaint)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_FullRepaintEveryControlInItsOwnBitmap(benchmark::State& state)
{
    FullRepaints(state, false);
}
BENCHMARK(BM_FullRepaintEveryControlInItsOwnBitmap)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_OneControlInvalidation(benchmark::State& state)
{
    TileWindow window(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        window.Middle->Invalidate();
        window.Pass();
    }
    if (!window.Unchanged())
        state.SkipWithError("the repaint changed the window's pixels");
    SetCounters(state, window);
}
BENCHMARK(BM_OneControlInvalidation)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_PeerFrameMemcpy(benchmark::State& state)
{
    const int step = static_cast<int>(state.range(0));
    const std::size_t bytes = std::size_t(BaseWidth << step) * (BaseHeight << step) * 4;
    std::vector<std::uint8_t> source(bytes, 7), target(bytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PeerFrameMemcpy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_PeerPlainFillOfTheRectangles(benchmark::State& state)
{
    TileWindow window(static_cast<int>(state.range(0)));
    const std::vector<MRectT<int>> rectangles = window.Rectangles();
    MBitmap surface(MVector2DT<int>(window.Width, window.Height));
    for (auto _ : state)
    {
        for (const MRectT<int>& rect : rectangles)
            surface.FillRectangleFast(rect, MColor(0x40, 0x50, 0x60, 255));
        benchmark::DoNotOptimize(surface.GetPixels());
    }
    state.counters["rectangles"] = static_cast<double>(rectangles.size());
    SetCounters(state, window);
}
BENCHMARK(BM_PeerPlainFillOfTheRectangles)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_PeerPlainFillOfTheOneControl(benchmark::State& state)
{
    TileWindow window(static_cast<int>(state.range(0)));
    const MVector2DT<int> at = window.Middle->WindowPosition, size = window.Middle->GetCurrentSize();
    const MRectT<int> rect(at.X, at.Y, at.X + size.X - 1, at.Y + size.Y - 1);
    MBitmap& surface = window.Surface();
    for (auto _ : state)
    {
        surface.FillRectangleFast(rect, MColor(0x40, 0x50, 0x60, 255));
        benchmark::DoNotOptimize(surface.GetPixels());
    }
    SetCounters(state, window);
}
BENCHMARK(BM_PeerPlainFillOfTheOneControl)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
} // namespace
