#include "graphics/MBitmap.h"
#include "raster/MDrawerToMBitmap.h"
#include "mwindows/core/MControl.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/support/MTestGUI.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

//==============================================================================
// Layout and painting of an installer-sized window: about 2,000 controls in 1920 x 1080 (a
// toolbar, tabs, a status line and a grid of plugin tiles, each with a picture, a name and four
// format check boxes), painted by the software drawer through the bitmap renderer into the
// headless window system's surface.
//
// Peers in the same run: the same fills and frames drawn straight into one 1920 x 1080 bitmap
// by the software drawer without any control tree (what painting costs at least), and one
// plain fill of the whole surface (the memory-bandwidth floor).
//==============================================================================

namespace
{
constexpr int TileColumns = 8;
constexpr int TileRows = 31;

MControl& Make(MControl& parent, const char* id, MVector2DT<int> minimal, MVector2DT<int> ratio)
{
    auto* control = new MControl(parent, id);
    control->MinimalClientSize = minimal;
    control->LayoutRatio = ratio;
    return *control;
}

/** The installer-like window; returns a control to invalidate alone (a check box of the middle tile). */
MControl* BuildInstaller(MTestGUI& gui, MControl& window)
{
    auto& toolbar = *new MLayoutTop(window);
    for (int i = 0; i < 24; ++i)
        toolbar.Add(Make(window, "tool", MVector2DT<int>(70, 32), MVector2DT<int>(0, 0)));
    auto& status = *new MLayoutBottom(window);
    status.Add(Make(window, "status", MVector2DT<int>(200, 24), MVector2DT<int>(100, 0)));
    status.Add(Make(window, "progress", MVector2DT<int>(300, 24), MVector2DT<int>(0, 0)));
    for (int i = 0; i < 3; ++i)
        status.Add(Make(window, "command", MVector2DT<int>(110, 24), MVector2DT<int>(0, 0)));
    auto& tabs = *new MLayoutLeft(window);
    for (int i = 0; i < 8; ++i)
        tabs.Add(Make(window, "tab", MVector2DT<int>(180, 40), MVector2DT<int>(0, 0)));

    MControl& tiles = Make(window, "tiles", MVector2DT<int>(0, 0), MVector2DT<int>(100, 100));
    window.SetClientLayout(&tiles);
    tiles.LayoutPlacement = MAlignment::Fill;
    auto& grid = *new MLayoutGrid(tiles, TileColumns);
    MControl* middle = nullptr;
    for (int i = 0; i < TileColumns * TileRows; ++i)
    {
        MControl& tile = Make(tiles, "tile", MVector2DT<int>(0, 0), MVector2DT<int>(100, 0));
        tile.ControlType = MControlType::Panel;
        grid.Add(tile);
        auto& column = *new MLayoutVertical(tile);
        column.Add(Make(tile, "picture", MVector2DT<int>(60, 8), MVector2DT<int>(100, 100)));
        column.Add(Make(tile, "name", MVector2DT<int>(60, 6), MVector2DT<int>(100, 0)));
        MControl& formats = Make(tile, "formats", MVector2DT<int>(0, 0), MVector2DT<int>(100, 0));
        formats.ControlType = MControlType::Empty;
        column.Add(formats);
        auto& row = *new MLayoutHorizontal(formats);
        for (int f = 0; f < 4; ++f)
        {
            MControl& box = Make(formats, "format", MVector2DT<int>(8, 8), MVector2DT<int>(0, 0));
            row.Add(box);
            if (i == TileColumns * TileRows / 2 && f == 2)
                middle = &box;
        }
    }
    (void)gui;
    return middle;
}

/** The process's peak resident memory in MiB (VmHWM), or 0 when it cannot be read. */
double PeakResidentMiB()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atof(line + 6);
    std::fclose(status);
    return kib / 1024;
}

/**
 * One GUI with the installer window, shown and painted once, in a scratch home: no settings of
 * the user's change what is measured.
 */
struct Installer
{
    Installer() : Window(Gui.MakeWindow("installer", MVector2DT<int>(1920, 1080)))
    {
        Gui.System->Logging = false;
        Gui.Style.Logging = false;
        Gui.Style.Border = 1;
        Middle = BuildInstaller(Gui, Window);
        Gui.Show(Window);
        Pass();
    }
    void Pass()
    {
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
    }
    MScratchFolder Scratch;
    MTestGUI Gui;
    MControl& Window;
    MControl* Middle = nullptr;
};

/** Bytes of the bitmap renderer's off-screen bitmaps: one per visible control that paints. */
double RendererBitmapMiB(const MControl& control)
{
    double bytes = 0;
    if (control.Flags.Visible && control.ControlType != MControlType::Empty)
    {
        const MVector2DT<int> size = control.GetCurrentSize();
        bytes += 4.0 * size.X * size.Y;
    }
    for (const MControl* child : control.SubControls)
        bytes += RendererBitmapMiB(*child) * 1024 * 1024;
    return bytes / (1024 * 1024);
}

void AddCounters(benchmark::State& state, Installer& installer)
{
    state.counters["controls"] = installer.Window.GetSubControlTotalCount() + 1;
    state.counters["bitmaps_MiB"] = RendererBitmapMiB(installer.Window);
    state.counters["peak_MiB"] = PeakResidentMiB();
}

void BM_InstallerLayout(benchmark::State& state)
{
    Installer installer;
    for (auto _ : state)
    {
        installer.Window.Flags.SizeDetected = false;
        installer.Window.FirstInitialize();
    }
    AddCounters(state, installer);
}
BENCHMARK(BM_InstallerLayout)->Unit(benchmark::kMillisecond);

void BM_InstallerFullRepaint(benchmark::State& state)
{
    Installer installer;
    for (auto _ : state)
    {
        installer.Window.Invalidate();
        installer.Pass();
    }
    AddCounters(state, installer);
}
BENCHMARK(BM_InstallerFullRepaint)->Unit(benchmark::kMillisecond);

void BM_InstallerOneControlInvalidation(benchmark::State& state)
{
    Installer installer;
    for (auto _ : state)
    {
        installer.Middle->Invalidate();
        installer.Pass();
    }
    AddCounters(state, installer);
}
BENCHMARK(BM_InstallerOneControlInvalidation)->Unit(benchmark::kMicrosecond);

//==============================================================================
// Peers

/** The window rectangles of every painted control of the laid-out installer, parents first. */
std::vector<std::pair<MRectT<int>, MColor>> CollectRectangles(Installer& installer)
{
    std::vector<std::pair<MRectT<int>, MColor>> rectangles;
    std::vector<MControl*> stack{&installer.Window};
    while (!stack.empty())
    {
        MControl* control = stack.back();
        stack.pop_back();
        if (control->ControlType != MControlType::Empty)
        {
            const MVector2DT<int> size = control->GetCurrentSize();
            const MVector2DT<int> at = control->WindowPosition;
            rectangles.emplace_back(MRectT<int>(at.X, at.Y, at.X + size.X - 1, at.Y + size.Y - 1),
                                    installer.Gui.Style.FillOf(*control));
        }
        for (int i = control->SubControls.Count - 1; i >= 0; --i)
            stack.push_back(control->SubControls[i]);
    }
    return rectangles;
}

void BM_PeerDirectFillsWithoutTree(benchmark::State& state)
{
    Installer installer;
    const auto rectangles = CollectRectangles(installer);
    MBitmap surface(MVector2DT<int>(1920, 1080));
    MDrawerToMBitmap drawer(&surface);
    for (auto _ : state)
    {
        for (const auto& [rect, color] : rectangles)
        {
            drawer.FillRectangle(rect, color, MColorOp::Copy);
            drawer.Rectangle(rect, MColor(color.R / 2, color.G / 2, color.B / 2, 255), MColorOp::Copy);
        }
        benchmark::DoNotOptimize(surface.GetPixels());
    }
    state.counters["rectangles"] = static_cast<double>(rectangles.size());
}
BENCHMARK(BM_PeerDirectFillsWithoutTree)->Unit(benchmark::kMillisecond);

void BM_PeerSurfaceFill(benchmark::State& state)
{
    MBitmap surface(MVector2DT<int>(1920, 1080));
    for (auto _ : state)
    {
        surface.FillRectangleFast(MRectT<int>(0, 0, 1919, 1079), MColor(0x40, 0x50, 0x60, 255));
        benchmark::DoNotOptimize(surface.GetPixels());
    }
}
BENCHMARK(BM_PeerSurfaceFill)->Unit(benchmark::kMillisecond);
} // namespace
