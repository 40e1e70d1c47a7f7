// The installer's main window with a catalogue of 2,000 plugins, every picture cached, in the
// package built into the program (its textured style, its font and the plugins' pictures), laid
// out at 1920 x 1080 in the GUI's headless window system and repainted whole by the software
// renderer, each repaint checked to leave the pixels of the first paint.
//
// Peers in the same run: one memcpy of a 1920 x 1080 frame (the memory-bandwidth floor) and a
// plain fill of the same rectangles (every visible painting control's rectangle in the window,
// parents first) into a bitmap of that size.

#include "app/MStowbayGlobals.h"
#include "app/MStowbayPluginItem.h"
#include "app/Stowbay.h"
#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "StowbayBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int Width = 1920;
constexpr int Height = 1080;

/** The main window on 2,000 plugins at 1920 x 1080, painted once. */
struct PaintedMainWindow
{
    PaintedMainWindow() : Folder(PrepareCatalogue(2000, true)), Controller(Gui.Open(MVector2DT<int>(Width, Height)))
    {
        Pass();
        const MBitmap& surface = Surface();
        if (surface.GetWidth() != Width || surface.GetHeight() != Height)
            throw std::runtime_error("the window's surface is not 1920 x 1080");
        First.assign(surface.GetPixels(), surface.GetPixels() + std::size_t(Width) * Height);
    }
    ~PaintedMainWindow() { Controller.reset(); }

    void Pass()
    {
        Gui.Gui->Windows.PerformQueuedInvalidations();
        Gui.Gui->System->PaintPending();
    }
    MBitmap& Surface() { return Gui.Gui->System->Find(*Controller)->Surface; }
    bool Unchanged() const
    {
        const MBitmap& surface = Gui.Gui->System->Find(*Controller)->Surface;
        return std::memcmp(surface.GetPixels(), First.data(), First.size() * sizeof(MColor)) == 0;
    }

    /** The window rectangles of every visible painting control, parents first. */
    std::vector<MRectT<int>> Rectangles()
    {
        std::vector<MRectT<int>> rectangles;
        std::vector<MControl*> stack{Controller.get()};
        while (!stack.empty())
        {
            MControl* control = stack.back();
            stack.pop_back();
            if (!control->Flags.Visible)
                continue;
            const MVector2DT<int> size = control->GetCurrentSize();
            const MRectT<int>& own = control->VisibleRect;
            const MVector2DT<int> at = control->WindowPosition;
            const MRectT<int> visible(std::max(own.Left + at.X, 0), std::max(own.Top + at.Y, 0),
                                      std::min(own.Right + at.X, Width - 1), std::min(own.Bottom + at.Y, Height - 1));
            if (control->ControlType != MControlType::Empty && size.X > 0 && size.Y > 0 && !visible.IsEmpty())
                rectangles.push_back(visible);
            for (int i = control->SubControls.Count - 1; i >= 0; --i)
                stack.push_back(control->SubControls[i]);
        }
        return rectangles;
    }

    std::string Folder;
    BuiltInGui Gui;
    std::unique_ptr<Stowbay> Controller;
    std::vector<MColor> First;
};

void BM_MainWindowFullRepaint2000(benchmark::State& state)
{
    PaintedMainWindow window;
    for (auto _ : state)
    {
        window.Controller->Invalidate();
        window.Pass();
    }
    if (!window.Unchanged())
        state.SkipWithError("the repaint changed the window's pixels");
    state.counters["tiles"] = window.Controller->PluginItems.Count;
    state.counters["controls"] = window.Controller->GetSubControlTotalCount() + 1;
    state.counters["painted"] = static_cast<double>(window.Rectangles().size());
}
BENCHMARK(BM_MainWindowFullRepaint2000)->Unit(benchmark::kMillisecond);

void BM_PeerFrameMemcpy1080p(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(Width) * Height * 4;
    std::vector<std::uint8_t> source(bytes, 7), target(bytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PeerFrameMemcpy1080p)->Unit(benchmark::kMillisecond);

void BM_PeerPlainFillOfTheMainWindowRectangles(benchmark::State& state)
{
    PaintedMainWindow window;
    const std::vector<MRectT<int>> rectangles = window.Rectangles();
    MBitmap surface(MVector2DT<int>(Width, Height));
    for (auto _ : state)
    {
        for (const MRectT<int>& rect : rectangles)
            surface.FillRectangleFast(rect, MColor(0x40, 0x50, 0x60, 255));
        benchmark::DoNotOptimize(surface.GetPixels());
    }
    state.counters["rectangles"] = static_cast<double>(rectangles.size());
}
BENCHMARK(BM_PeerPlainFillOfTheMainWindowRectangles)->Unit(benchmark::kMillisecond);
} // namespace
