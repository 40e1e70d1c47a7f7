#include "graphics/MBitmap.h"
#include "mwindows/core/MControl.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MWindowSystemSDL.h"
#include "raster/MDrawerToMBitmap.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/support/MTestStyle.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

//==============================================================================
// Frames of a 1280 x 800 window on the SDL window system's software path: the control core
// repaints a window of 800 controls (a grid of 200 tiles with a picture, a name and two check
// boxes each) into the back buffer and the window system presents it. Run under xvfb-run for
// the X11 figures; without a display the offscreen driver presents into memory.
//
// The same window made while the GPU switch is on repaints whole through the OpenGL drawer (on
// Mesa's llvmpipe here) and swaps. Peers in the same run: presenting alone (the window marked
// but nothing repainted), the same tree painted into the back buffer without presenting, and
// one memcpy of a frame (the memory-bandwidth floor).
//==============================================================================

namespace
{
constexpr int Width = 1280;
constexpr int Height = 800;

MControl& Make(MControl& parent, const char* id, MVector2DT<int> minimal, MVector2DT<int> ratio)
{
    auto* control = new MControl(parent, id);
    control->MinimalClientSize = minimal;
    control->LayoutRatio = ratio;
    return *control;
}

/**
 * The GUI singleton on the SDL window system with one shown window full of tiles, in a scratch
 * home: no "GPU.xml" of the user's changes what is measured.
 */
struct PaintedWindow
{
    /** With `openGL` the window is made while the GPU switch is on and paints through OpenGL. */
    explicit PaintedWindow(bool openGL = false)
    {
        MWindows::EnableGPU = openGL ? 1 : 0;
        auto windowSystem = std::make_unique<MWindowSystemSDL>();
        System = windowSystem.get();
        Windows.Initialize(std::move(windowSystem));
        Module.CurrentStyle = &Style;
        Module.InitMWindows();
        Style.Logging = false;
        Style.Border = 1;

        Window = new MWindow(*Module.GetRootControl(), "paint");
        Window->Flags.AutoSize = false;
        Window->WindowFlags.MoveToScreenCenter = false;
        Window->WindowFlags.AutoSaveState = false;
        Window->Size = MVector2DT<int>(Width, Height);
        Window->CreateSystemWindow("Kestowe paint benchmark", false, MVector2DT<int>(0, 0), Window->Size, nullptr, false, false);
        MControl& tiles = Make(*Window, "tiles", MVector2DT<int>(0, 0), MVector2DT<int>(100, 100));
        Window->SetClientLayout(&tiles);
        tiles.LayoutPlacement = MAlignment::Fill;
        auto& grid = *new MLayoutGrid(tiles, 20);
        for (int i = 0; i < 200; ++i)
        {
            MControl& tile = Make(tiles, "tile", MVector2DT<int>(0, 0), MVector2DT<int>(100, 0));
            tile.ControlType = MControlType::Panel;
            grid.Add(tile);
            auto& column = *new MLayoutVertical(tile);
            column.Add(Make(tile, "picture", MVector2DT<int>(40, 30), MVector2DT<int>(100, 100)));
            column.Add(Make(tile, "name", MVector2DT<int>(40, 8), MVector2DT<int>(100, 0)));
            MControl& boxes = Make(tile, "boxes", MVector2DT<int>(0, 0), MVector2DT<int>(100, 0));
            boxes.ControlType = MControlType::Empty;
            column.Add(boxes);
            auto& row = *new MLayoutHorizontal(boxes);
            for (int b = 0; b < 2; ++b)
                row.Add(Make(boxes, "box", MVector2DT<int>(8, 8), MVector2DT<int>(0, 0)));
        }
        Window->Flags.Visible = true;
        Window->WindowFlags.Shown = true;
        System->Show(*Window);
        Window->FirstInitialize();
        Frame();
        MWindows::EnableGPU = 0;
    }

    ~PaintedWindow()
    {
        while (Windows.Windows.Count > 0)
            delete Windows.Windows[Windows.Windows.Count - 1];
    }

    /** One frame: the whole window invalidated, the queued invalidations applied, painted and presented. */
    void Frame()
    {
        Window->Invalidate();
        Windows.PerformQueuedInvalidations();
        System->Update(*Window);
    }

    MScratchFolder Scratch;
    MWindows Windows;
    MWindowSystemSDL* System = nullptr;
    MWindowsModule Module;
    MTestStyle Style;
    MWindow* Window = nullptr;
};

void SetFrameCounters(benchmark::State& state)
{
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Window_RepaintAndPresent(benchmark::State& state)
{
    PaintedWindow window;
    for (auto _ : state)
        window.Frame();
    SetFrameCounters(state);
    state.counters["controls"] = window.Window->GetSubControlTotalCount() + 1;
}
BENCHMARK(BM_Window_RepaintAndPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Window_RepaintAndPresentOpenGL(benchmark::State& state)
{
    PaintedWindow window(true);
    if (!window.System->FindDescriptor(*window.Window)->OpenGL)
    {
        state.SkipWithError("no OpenGL");
        return;
    }
    for (auto _ : state)
        window.Frame();
    SetFrameCounters(state);
}
BENCHMARK(BM_Window_RepaintAndPresentOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Window_PresentOnly(benchmark::State& state)
{
    PaintedWindow window;
    for (auto _ : state)
    {
        window.System->Invalidate(*window.Window, MRectT<int>(0, 0, Width - 1, Height - 1));
        window.System->Update(*window.Window);
    }
    SetFrameCounters(state);
}
BENCHMARK(BM_Window_PresentOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Peer_RepaintWithoutPresent(benchmark::State& state)
{
    PaintedWindow window;
    for (auto _ : state)
    {
        window.Window->Invalidate();
        window.Windows.PerformQueuedInvalidations();
        window.Window->PerformPaintDispatch();
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state);
}
BENCHMARK(BM_Peer_RepaintWithoutPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Peer_FrameMemcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> source(std::size_t(Width) * Height * 4, 7), target(source.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state);
}
BENCHMARK(BM_Peer_FrameMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
