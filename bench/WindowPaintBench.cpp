// Frames of a 1280 x 800 window on the software painting path: the whole window painted into
// its back buffer and presented, beside its two halves (painting alone, presenting alone) and
// the memory-bandwidth limit of one frame. Run under xvfb-run for the X11 figures; without a
// display the offscreen driver presents into memory.

#include "graphics/MBitmap.h"
#include "platform/MWindowSystemSDL.h"
#include "raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

/** The window system treats controls as opaque; the benchmark's window is this. */
class MControl
{
public:
    MTagSet<16> Tags;
    MVector2DT<int> Size{1280, 800};
    bool Paint = true;
};

namespace
{
constexpr int Width = 1280;
constexpr int Height = 800;

/** A window's content: a vertical gradient and a grid of 200 framed tiles, as a full control tree paints it. */
void PaintContent(MDrawer& drawer)
{
    drawer.FillRectangleGradient({0, 0, Width - 1, Height - 1}, MColor(30, 34, 40, 255), MColor(60, 66, 80, 255),
                                 MOrientation::Vertical, MColorOp::Copy);
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 20; ++column)
        {
            const MRectT<int> tile{column * 64 + 4, row * 80 + 4, column * 64 + 59, row * 80 + 75};
            drawer.FillRectangle(tile, MColor(200, 120, 40, 160), MColorOp::AlphaBlend);
            drawer.Rectangle(tile, MColor(240, 240, 240, 255), MColorOp::Copy);
        }
}

/** The control core reduced to what painting needs. */
class BenchClient : public MWindowSystemClient
{
public:
    MWindowSystem* System = nullptr;

    int GetFramesPerSecond() const override { return 40; }
    bool IsHDPIEnabled() const override { return true; }
    bool IsGPUEnabled() const override { return false; }
    bool IsFlushMessagesEnabled() const override { return true; }
    void SetIntegerScale(int) override {}
    void OnFrameTimer() override {}
    MTagSet<16>& GetTags(MControl& control) override { return control.Tags; }
    MVector2DT<int> GetClientSize(MControl& control) override { return control.Size; }
    double GetDPIFactor(MControl&) override { return 0; }
    void SetDPIFactor(MControl&, double) override {}
    void SetHasSystemWindow(MControl&, bool) override {}
    void StoreWindowPosition(MControl&, MVector2DT<int>) override {}
    MControl* GetWindowControl(MControl& control) override { return &control; }
    MControl* GetOwnerWindow(MControl&) override { return nullptr; }
    MStringT<60> GetCaptionText(MControl&) override { return "Kestowe paint benchmark"; }
    MModalValue::Enum GetModalResult(MControl&) override { return MModalValue::None; }
    void SetModalResult(MControl&, MModalValue::Enum) override {}
    bool IsShownModally(MControl&) override { return false; }
    bool AcceptsFiles(MControl&) override { return false; }
    bool ClosesOnOutsideClick(MControl&) override { return false; }
    bool CountsAsActive(MControl&) override { return true; }
    bool RepaintsWholeWindow(MControl&) override { return false; }
    MStyleQueries* GetWindowStyle(MControl&) override { return nullptr; }
    int DispatchEvent(MControl&, const MSystemEventParams&) override { return 1; }
    void DPIChanged(MControl&, double, double) override {}
    void UpdateWindowPositionAndSize(MControl&, bool) override {}
    void SetWindowPosition(MControl&, MVector2DT<int>) override {}
    void SetWindowPositionAndSize(MControl&, const MRectT<int>&) override {}
    void AcceptResize(MControl&, MVector2DT<int>) override {}
    void CloseRequested(MControl&) override {}
    MControl* GetTopLevelModalChild(MControl&) override { return nullptr; }
    MControl* GetModalChild(MControl&) override { return nullptr; }
    void EndModal(MControl&, MModalValue::Enum) override {}
    void Activate(MControl&) override {}
    void UpdateCursor(MControl&) override {}
    int PerformAcceptFiles(MControl&, MStringList&) override { return 0; }
    void InvalidateControl(MControl& control) override { System->Invalidate(control, {0, 0, Width - 1, Height - 1}); }
    void InvalidateControl(MControl& control, const MRectT<int>& rect) override { System->Invalidate(control, rect); }
    void Invalidate(MControl& control) override { InvalidateControl(control); }
    void Update(MControl& control) override { System->Update(control); }
    void PerformPaintDispatch(MControl& window) override
    {
        if (window.Paint)
            PaintContent(*System->GetDrawer(window));
    }
    void InitializeOpenGL(MControl&, MDrawer&) override {}
};

/** A shown 1280 x 800 window, painted once. */
struct BenchWindow
{
    explicit BenchWindow(bool paint)
    {
        Window.Paint = paint;
        Client.System = &System;
        System.Initialize(Client);
        System.CreateWindowControl(Window, "Kestowe paint benchmark", false, {0, 0}, Window.Size, false, true);
        System.Show(Window);
        System.Update(Window);
    }

    /** One frame: the whole window marked, painted (or not) and presented. */
    void Frame()
    {
        System.Invalidate(Window, {0, 0, Width - 1, Height - 1});
        System.Update(Window);
    }

    MWindowSystemSDL System;
    BenchClient Client;
    MControl Window;
};

void SetFrameCounters(benchmark::State& state)
{
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Window_PaintAndPresent(benchmark::State& state)
{
    BenchWindow window(true);
    for (auto _ : state)
        window.Frame();
    SetFrameCounters(state);
}

void BM_Window_PresentOnly(benchmark::State& state)
{
    BenchWindow window(false);
    for (auto _ : state)
        window.Frame();
    SetFrameCounters(state);
}

void BM_Window_PaintOnly(benchmark::State& state)
{
    MBitmap buffer(MVector2DT<int>(Width, Height));
    MDrawerToMBitmap drawer(&buffer);
    for (auto _ : state)
    {
        PaintContent(drawer);
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state);
}

void BM_Limit_FrameMemcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> source(std::size_t(Width) * Height * 4, 7), target(source.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state);
}
} // namespace

BENCHMARK(BM_Window_PaintAndPresent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Window_PresentOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Window_PaintOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_FrameMemcpy)->Unit(benchmark::kMillisecond);
