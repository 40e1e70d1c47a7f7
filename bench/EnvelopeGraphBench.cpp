#include "audio/MEnvelopeComputer.h"
#include "instruments/MAxisRenderer.h"
#include "instruments/MEnvelopeGraph.h"
#include "instruments/MGraphEditor.h"
#include "kernel/MRand.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"
#include "platform/MWindowSystemSDL.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/support/MTestGUI.h"
#include "BuiltInStyleBench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

//==============================================================================
// An envelope of 1,000 points (mixed curve types, some smoothed) in a 3840 x 400 graph editor in
// the package built into the program ("Charcoal"), with 101-label axes, painted per frame by the
// software drawer into the headless window system's surface: the editor with the envelope layer
// (copy of the envelope, rebuild of the evaluator, one block evaluation of 3,840 columns, filled
// area, curve, rods, points and curvature circles) beside the same editor without the layer, and
// beside the block evaluation alone on an evaluator built once from the same envelope. A variant
// in Drawing mode with the points hidden paints the filled area and the curve only. The same
// window on the SDL window system made while the GPU switch is on paints each frame through the
// OpenGL drawer (Mesa's llvmpipe here) and swaps; it needs a screen at least 3880 pixels wide, as
// `xvfb-run -a -s "-screen 0 4096x2160x24"` gives.
//==============================================================================

namespace
{
void FillEnvelope(MEnvelope& envelope)
{
    static const int types[] = {MEnvelopeItemType::Mode1, MEnvelopeItemType::Mode2, MEnvelopeItemType::Mode3,
                                MEnvelopeItemType::Free1, MEnvelopeItemType::Smooth1, MEnvelopeItemType::Sines};
    MRand random(0x1234);
    for (int i = 0; i < 1000; ++i)
    {
        auto* point = new MEnvelopeItem(i / 999.0, random.Draw() / 4294967295.0, 0.3);
        point->Type = types[i % 6];
        point->SmoothX1 = (i % 4 == 0) ? 0.3 : 0.0;
        envelope.Points.Add(point);
    }
    envelope.CountChange();
}

struct EnvelopeEditorSetup
{
    explicit EnvelopeEditorSetup(bool withLayer) : Window(MakeWindow(Gui))
    {
        Gui.System->Logging = false;
        Gui.Style.Logging = false;
        Window.Style = &Charcoal.Style;
        Editor = new MGraphEditor(Window, "graph");
        Window.SetClientLayout(Editor);
        Labels.Initialize(0, 100, 50);
        Editor->AxisRendererX = &Labels;
        Editor->AxisRendererY = &Labels;
        FillEnvelope(Envelope);
        Graph.SetEnvelope(Envelope, 0);
        if (withLayer)
            Editor->AddGraph(Graph, 1);
        Gui.Show(Window);
        Editor->ActualiseState();
        Pass();
    }

    static MControl& MakeWindow(MTestGUI& gui)
    {
        gui.System->Screens = {MRectT<int>(0, 0, 4095, 2159)};
        return gui.MakeWindow("w", MVector2DT<int>(3880, 400));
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
    MEnvelope Envelope;
    MEnvelopeGraph Graph;
    // Its windows go before the style they paint with and the layer they show.
    MTestGUI Gui;
    MControl& Window;
    MGraphEditor* Editor = nullptr;
};

void BM_EnvelopeEditorFrame(benchmark::State& state)
{
    EnvelopeEditorSetup setup(true);
    for (auto _ : state)
    {
        setup.Editor->Invalidate();
        setup.Pass();
    }
    state.counters["columns"] = setup.Editor->GraphRect.Right - setup.Editor->GraphRect.Left + 1;
    state.counters["points"] = setup.Envelope.GetCount();
}
BENCHMARK(BM_EnvelopeEditorFrame)->Unit(benchmark::kMillisecond);

/** The same frame with the points hidden in Drawing mode: filled area and curve only. */
void BM_EnvelopeEditorFrameCurveOnly(benchmark::State& state)
{
    EnvelopeEditorSetup setup(true);
    setup.Envelope.Mode = MEnvelopeMode::Drawing;
    setup.Envelope.ShowEnvPoints = false;
    for (auto _ : state)
    {
        setup.Editor->Invalidate();
        setup.Pass();
    }
}
BENCHMARK(BM_EnvelopeEditorFrameCurveOnly)->Unit(benchmark::kMillisecond);

/** The peer: the same editor and frame without the envelope layer. */
void BM_EnvelopeEditorFrameWithoutLayer(benchmark::State& state)
{
    EnvelopeEditorSetup setup(false);
    for (auto _ : state)
    {
        setup.Editor->Invalidate();
        setup.Pass();
    }
}
BENCHMARK(BM_EnvelopeEditorFrameWithoutLayer)->Unit(benchmark::kMillisecond);

/**
 * The same editor and envelope in a window of the SDL window system made while the GPU switch is
 * on, so that each frame is painted whole through the OpenGL drawer and swapped.
 */
struct EnvelopeEditorOnOpenGL
{
    EnvelopeEditorOnOpenGL()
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
        Window->CreateSystemWindow("Kestowe envelope benchmark", false, MVector2DT<int>(0, 0), Window->Size, nullptr,
                                   false, false);
        Editor = new MGraphEditor(*Window, "graph");
        Window->SetClientLayout(Editor);
        Labels.Initialize(0, 100, 50);
        Editor->AxisRendererX = &Labels;
        Editor->AxisRendererY = &Labels;
        FillEnvelope(Envelope);
        Graph.SetEnvelope(Envelope, 0);
        Editor->AddGraph(Graph, 1);
        Window->Flags.Visible = true;
        Window->WindowFlags.Shown = true;
        System->Show(*Window);
        Window->FirstInitialize();
        Editor->ActualiseState();
        Frame();
        MWindows::EnableGPU = 0;
    }
    EnvelopeEditorOnOpenGL(const EnvelopeEditorOnOpenGL&) = delete;
    EnvelopeEditorOnOpenGL& operator=(const EnvelopeEditorOnOpenGL&) = delete;
    ~EnvelopeEditorOnOpenGL()
    {
        // Windows go before the module's root, the styles, the layer and the window system.
        while (Windows.Windows.Count > 0)
            delete Windows.Windows[Windows.Windows.Count - 1];
    }

    bool PaintsThroughOpenGL() { return System->FindDescriptor(*Window)->OpenGL; }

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
    MEnvelope Envelope;
    MEnvelopeGraph Graph;
    MWindows Windows;
    MWindowSystemSDL* System = nullptr;
    MWindowsModule Module;
    MTestStyle TestStyle;
    MWindow* Window = nullptr;
    MGraphEditor* Editor = nullptr;
};

/** The peer: the same frame through the OpenGL drawer, swapped (its present is part of every frame). */
void BM_EnvelopeEditorFrameOpenGL(benchmark::State& state)
{
    EnvelopeEditorOnOpenGL setup;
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
}
BENCHMARK(BM_EnvelopeEditorFrameOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();

/** The peer: the paint's one block evaluation alone, 3,840 columns over the whole range. */
void BM_EnvelopeGetIncreasingAlone(benchmark::State& state)
{
    MEnvelope envelope;
    FillEnvelope(envelope);
    MEnvelopeComputer computer(envelope);
    computer.Initialize(envelope, 1, 0);
    std::vector<double> values(3840);
    for (auto _ : state)
    {
        computer.GetIncreasing(values.data(), 0.0, 1.0 / 3839, 3840);
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_EnvelopeGetIncreasingAlone)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
