#include "audio/MEnvelopeComputer.h"
#include "instruments/MAxisRenderer.h"
#include "instruments/MEnvelopeGraph.h"
#include "instruments/MGraphEditor.h"
#include "kernel/MRand.h"
#include "mwindows/styles/MTexturedStyle.h"
#include "mwindows/styles/MWindows.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/support/MTestGUI.h"
#include "BuiltInStyleBench.h"

#include <benchmark/benchmark.h>

#include <vector>

//==============================================================================
// An envelope of 1,000 points (mixed curve types, some smoothed) in a 3840 x 400 graph editor in
// the package built into the program ("Charcoal"), with 101-label axes, painted per frame by the
// software drawer into the headless window system's surface: the editor with the envelope layer
// (copy of the envelope, rebuild of the evaluator, one block evaluation of 3,840 columns, filled
// area, curve, rods, points and curvature circles) beside the same editor without the layer, and
// beside the block evaluation alone on an evaluator built once from the same envelope. A variant
// in Drawing mode with the points hidden paints the filled area and the curve only.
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
