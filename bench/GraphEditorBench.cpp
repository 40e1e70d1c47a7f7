#include "graphics/MBitmap.h"
#include "graphics/MFont.h"
#include "kernel/MGlobals.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MXmlItem.h"
#include "raster/MDrawerToMBitmap.h"
#include "kernel/MThreadPool.h"
#include "instruments/MAudioImageGraph.h"
#include "instruments/MAxisRenderer.h"
#include "instruments/MGraphEditor.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MWindowSystemSDL.h"

#include "../tests/common/MRecordingDrawer.h"
#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/support/MTestGUI.h"
#include "BuiltInStyleBench.h"
#include "MBuiltInResources.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
// A 3840 x 400 graph editor in the package built into the program ("Charcoal": its textured
// style and its own font), with 101-label integer axes on X and Y and their grid, painted per
// frame by the software drawer into the headless window system's surface. Its peer in the same
// run draws the same fills and lines (taken from one recorded paint of the editor) straight into
// a bitmap of the window's size, without control tree, style or text. The same window on the SDL
// window system made while the GPU switch is on paints each frame whole through the OpenGL drawer
// (Mesa's llvmpipe here) and swaps; it needs a screen at least 3880 pixels wide, as
// `xvfb-run -a -s "-screen 0 4096x2160x24"` gives (the offscreen driver's screen is narrower).
//
// Placing the labels: Process of three renderers with 1,000 labels each (X along 3840 pixels,
// two Y axes along 1,000), measured in the package's small font.
//
// The audio image: the waveform of a 10-minute stereo 48 kHz buffer rendered by the layer into a
// 1000 x 300 graph, beside the buffer's waveform bitmap of the same size alone; and a chirp's
// spectrogram on 1 and 2 threads of the shared pool.
//==============================================================================

namespace
{
/** A window of the headless window system on a screen wide enough for it. */
MControl& WideWindow(MTestGUI& gui)
{
    gui.System->Screens = {MRectT<int>(0, 0, 4095, 2159)};
    return gui.MakeWindow("w", MVector2DT<int>(3880, 400));
}

struct EditorSetup
{
    EditorSetup() : Window(WideWindow(Gui))
    {
        Gui.System->Logging = false;
        Gui.Style.Logging = false;
        Window.Style = &Charcoal.Style;
        Editor = new MGraphEditor(Window, "graph");
        Window.SetClientLayout(Editor);
        Labels.Initialize(0, 100, 50);
        Editor->AxisRendererX = &Labels;
        Editor->AxisRendererY = &Labels;
        Gui.Show(Window);
        Editor->ActualiseState();
        Pass();
    }

    void Pass()
    {
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
    }

    MScratchFolder Scratch;
    PackageFontsOnly Fonts;
    BuiltInStyle Charcoal;
    MAxisRendererIntegers Labels;
    // Its windows go before the style they paint with.
    MTestGUI Gui;
    MControl& Window;
    MGraphEditor* Editor = nullptr;
};

void BM_GraphEditorFrame(benchmark::State& state)
{
    EditorSetup setup;
    for (auto _ : state)
    {
        setup.Editor->Invalidate();
        setup.Pass();
    }
    state.counters["width"] = setup.Editor->GraphRect.Right - setup.Editor->GraphRect.Left + 1;
}
BENCHMARK(BM_GraphEditorFrame)->Unit(benchmark::kMillisecond);

/** The peer: the editor's fills and lines of one recorded paint, straight into a bitmap. */
void BM_GraphEditorFramePeerRaster(benchmark::State& state)
{
    EditorSetup setup;
    MRecordingDrawer recording(3880, 400);
    recording.StyleColor = MColor(220, 220, 220, 255);
    setup.Editor->Paint(recording);
    struct Fill
    {
        MRectT<int> Rect;
        MColor Color;
    };
    std::vector<Fill> fills;
    for (const std::string& call : recording.CallsOf("FillRectangle"))
    {
        int l, t, r, b;
        unsigned colour;
        if (std::sscanf(call.c_str(), "FillRectangle (%d,%d,%d,%d) #%8x", &l, &t, &r, &b, &colour) == 5)
            fills.push_back({MRectT<int>(l, t, r, b), MColor(colour >> 24, colour >> 16, colour >> 8, colour)});
    }
    MBitmap target;
    target.Create(MVector2DT<int>(3880, 400));
    MDrawerToMBitmap drawer(&target);
    MLineParams line;
    line.Color = MColor(220, 220, 220, 100);
    const MRectT<int>& graph = setup.Editor->GraphRect;
    for (auto _ : state)
    {
        drawer.FillRectangle(MRectT<int>(0, 0, 3879, 399), MColor(30, 30, 30, 255), MColorOp::Copy);
        for (const Fill& fill : fills)
            drawer.FillRectangle(fill.Rect, fill.Color, MColorOp::AlphaBlend);
        drawer.Line(MVector2DT<int>(graph.Left, graph.Bottom), MVector2DT<int>(graph.Right, graph.Bottom), line);
        drawer.Line(MVector2DT<int>(graph.Left, graph.Top), MVector2DT<int>(graph.Left, graph.Bottom), line);
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.counters["fills"] = double(fills.size());
}
BENCHMARK(BM_GraphEditorFramePeerRaster)->Unit(benchmark::kMillisecond);

/**
 * The editor's window on the SDL window system, made while the GPU switch is on, so that it
 * paints through the OpenGL drawer when a context can be made.
 */
struct EditorOnOpenGL
{
    EditorOnOpenGL()
    {
        MWindows::EnableGPU = 1;
        auto windowSystem = std::make_unique<MWindowSystemSDL>();
        System = windowSystem.get();
        Windows.Initialize(std::move(windowSystem));
        Module.CurrentStyle = &TestStyle;
        Module.InitMWindows();
        TestStyle.Logging = false;

        Window = new MWindow(*Module.GetRootControl(), "w");
        Window->Flags.AutoSize = false;
        Window->WindowFlags.MoveToScreenCenter = false;
        Window->WindowFlags.AutoSaveState = false;
        Window->Size = MVector2DT<int>(3880, 400);
        Window->Style = &Charcoal.Style;
        Window->CreateSystemWindow("Kestowe graph editor benchmark", false, MVector2DT<int>(0, 0), Window->Size, nullptr, false, false);
        Editor = new MGraphEditor(*Window, "graph");
        Window->SetClientLayout(Editor);
        Labels.Initialize(0, 100, 50);
        Editor->AxisRendererX = &Labels;
        Editor->AxisRendererY = &Labels;
        Window->Flags.Visible = true;
        Window->WindowFlags.Shown = true;
        System->Show(*Window);
        Window->FirstInitialize();
        Editor->ActualiseState();
        Frame();
        MWindows::EnableGPU = 0;
    }
    EditorOnOpenGL(const EditorOnOpenGL&) = delete;
    EditorOnOpenGL& operator=(const EditorOnOpenGL&) = delete;
    ~EditorOnOpenGL()
    {
        // Windows go before the module's root, the styles and the window system.
        while (Windows.Windows.Count > 0)
            delete Windows.Windows[Windows.Windows.Count - 1];
    }

    bool PaintsThroughOpenGL() { return System->FindDescriptor(*Window)->OpenGL; }

    /** One frame: the editor invalidated, the queued invalidations applied, painted and swapped. */
    void Frame()
    {
        Editor->Invalidate();
        Windows.PerformQueuedInvalidations();
        System->Update(*Window);
    }

    MScratchFolder Scratch;
    PackageFontsOnly Fonts;
    BuiltInStyle Charcoal;
    MAxisRendererIntegers Labels;
    MWindows Windows;
    MWindowSystemSDL* System = nullptr;
    MWindowsModule Module;
    MTestStyle TestStyle;
    MWindow* Window = nullptr;
    MGraphEditor* Editor = nullptr;
};

/** The same frame through the OpenGL drawer, swapped: its present is part of every frame. */
void BM_GraphEditorFrameOpenGL(benchmark::State& state)
{
    EditorOnOpenGL setup;
    if (!setup.PaintsThroughOpenGL())
    {
        state.SkipWithError("no OpenGL context could be made (no Mesa or display): the OpenGL drawer is not measured");
        return;
    }
    if (setup.Window->Size.X != 3880)
    {
        state.SkipWithError("the screen is narrower than the 3880-pixel window: run under xvfb-run -s \"-screen 0 4096x2160x24\"");
        return;
    }
    for (auto _ : state)
        setup.Frame();
    state.counters["width"] = setup.Editor->GraphRect.Right - setup.Editor->GraphRect.Left + 1;
}
BENCHMARK(BM_GraphEditorFrameOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AxisProcess1000LabelsThreeAxes(benchmark::State& state)
{
    PackageFontsOnly fonts;
    BuiltInStyle charcoal;
    MAxisRendererIntegers renderers[3];
    for (MAxisRendererIntegers& renderer : renderers)
        renderer.Initialize(0, 999, 10);
    MBitmap target;
    target.Create(MVector2DT<int>(3880, 1040));
    MDrawerUsingStyle<MDrawerToMBitmap> drawer(&target);
    drawer.Style = &charcoal.Style;
    size_t placed = 0;
    for (auto _ : state)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            MAxisRenderer::Result result;
            MAxisRenderer::Params params;
            const bool horizontal = axis == 0;
            const MRectT<int> zone = horizontal ? MRectT<int>(40, 1010, 3879, 1030)
                                                : MRectT<int>(axis == 1 ? 0 : 3850, 0, axis == 1 ? 36 : 3879, 1000);
            renderers[axis].Process(drawer, zone, horizontal ? MOrientation::Horizontal : MOrientation::Vertical, result,
                                    params, 0.0, 1.0, MStdFont::Small);
            placed += result.Labels.size();
        }
    }
    state.counters["labels_placed"] = benchmark::Counter(double(placed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AxisProcess1000LabelsThreeAxes)->Unit(benchmark::kMicrosecond);
/** A shown window whose client area is a graph editor, and an audio image on it. */
struct ImageSetup
{
    ImageSetup(int seconds, int channels) : Window(Gui.MakeWindow("w", MVector2DT<int>(1040, 340)))
    {
        Gui.System->Logging = false;
        Gui.Style.Logging = false;
        Editor = new MGraphEditor(Window, "graph");
        Window.SetClientLayout(Editor);
        Gui.Show(Window);
        Editor->ActualiseState();
        Buffer.Create(channels, 48000, 48000 * seconds, 1);
        for (int channel = 0; channel < channels; ++channel)
            for (int index = 0; index < Buffer.Length; ++index)
            {
                const double t = index / 48000.0;
                Buffer.Samples[channel][index] = float(0.5 * std::sin(2 * M_PI * (100 + 40 * channel + 200 * t) * t));
            }
        Image.Buffer = &Buffer;
        Editor->AddGraph(Image, 0);
    }

    void Render()
    {
        Image.ImageFlags |= MAudioImageGraph::Dirty;
        Image.ActualiseBitmap(*Editor, Drawer);
    }

    MScratchFolder Scratch;
    MAudioBuffer Buffer;
    MAudioImageGraph Image;
    MBitmap Surface;
    MDrawerUsingStyle<MDrawerToMBitmap> Drawer{&Surface};
    MTestGUI Gui;
    MControl& Window;
    MGraphEditor* Editor = nullptr;
};

void BM_AudioImageTenMinutesStereo(benchmark::State& state)
{
    ImageSetup setup(600, 2);
    for (auto _ : state)
        setup.Render();
    state.counters["pixels"] = double(setup.Image.Bitmap.Size.X) * setup.Image.Bitmap.Size.Y;
}
BENCHMARK(BM_AudioImageTenMinutesStereo)->Unit(benchmark::kMillisecond);

/** The peer: the buffer's waveform bitmap of the graph's size alone. */
void BM_AudioImageTenMinutesStereoPeerWaveformBitmap(benchmark::State& state)
{
    ImageSetup setup(600, 2);
    setup.Render();
    MBitmap bitmap;
    bitmap.Create(setup.Image.Bitmap.Size);
    for (auto _ : state)
        setup.Buffer.CreateBitmap(bitmap, 0, 0, setup.Buffer.Length - 1, -1.0, 1.0, MColor(255, 0, 0),
                                  MColor(0, 255, 0), MAudioBuffer::BitmapTransformation::None, 0);
}
BENCHMARK(BM_AudioImageTenMinutesStereoPeerWaveformBitmap)->Unit(benchmark::kMillisecond);

void BM_AudioImageSpectrogramTenSeconds(benchmark::State& state)
{
    MThreadPool::GetFirstPool().Start(0, int(state.range(0)));
    ImageSetup setup(10, 1);
    setup.Image.ImageFlags |= MAudioImageGraph::Spectrogram;
    for (auto _ : state)
        setup.Render();
    state.counters["threads"] = double(state.range(0));
}
BENCHMARK(BM_AudioImageSpectrogramTenSeconds)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
