#include "audio/MOscillatorReads.h"
#include "instruments/MOscillator.h"
#include "instruments/MOscillatorEditor.h"
#include "instruments/MOscillatorViewer.h"
#include "mwindows/controls/MKnob.h"
#include "raster/MDrawerToMBitmap.h"

#include "../tests/common/MScratchFolder.h"
#include "../tests/mwindows/support/MTestGUI.h"
#include "BuiltInStyleBench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

//==============================================================================
// The signal generator editor in the package built into the program ("Charcoal"), through the
// headless window system and the software drawer.
//
// The viewer's curve: 1024 columns read through the phase transform with one amount for the
// block, beside the plain read of the same 1024 samples by MOsc_GetFrom01 alone; and the whole
// viewer paint at that width (render of the edited cycle, fill, curve).
//
// Frames: a full repaint of a 1040 x 400 editor in normal mode and in harmonics mode with 256
// bars, against the 25 ms frame of 40 frames a second (counter "frame_budget_ms").
//
// One Shape knob step end to end: the value moves by one small step, the knob's change commits
// the edits (the normal-mode render of the wavetable) and the window repaints.
//==============================================================================

namespace
{
struct EditorSetup
{
    explicit EditorSetup(int mode, int harmonics = 32) : Window(Gui.MakeWindow("w", MVector2DT<int>(1040, 400)))
    {
        Gui.System->Logging = false;
        Gui.Style.Logging = false;
        Window.Style = &Charcoal.Style;
        Editor = new MOscillatorEditor(Window, "generator");
        Window.SetClientLayout(Editor);
        MOscillator& oscillator = *Editor->Oscillator;
        oscillator.Mode = mode;
        oscillator.Harmonics.HarmonicsCount = harmonics;
        for (int k = 0; k < MOscillator::HarmonicCount; ++k)
            oscillator.EditedHarmonics.Magnitudes[k] = 1.0f / (k + 1);
        oscillator.InitializeByEdited();
        oscillator.Initialize();
        Editor->ActualiseHarmonicsAxisRenderer();
        Gui.Show(Window);
        Pass();
    }

    void Pass()
    {
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
        MEventProcessor::Global.ExecuteEvents();
    }

    MScratchFolder Scratch;
    PackageFontsOnly Fonts;
    BuiltInStyle Charcoal;
    // Its windows go before the style they paint with.
    MTestGUI Gui;
    MControl& Window;
    MOscillatorEditor* Editor = nullptr;
};

/** A sine wavetable with periodic guard samples. */
struct SineTable
{
    SineTable()
    {
        constexpr int n = MOscillatorInterpolator::TableLength;
        for (int i = 0; i < n; ++i)
            Samples[i + 1] = static_cast<float>(std::sin(6.283185307179586 * i / n));
        Samples[0] = Samples[n];
        Samples[n + 1] = Samples[1];
        Samples[n + 2] = Samples[2];
        Interpolator.Table = Samples + 1;
    }
    float Samples[MOscillatorInterpolator::TableLength + 3];
    MOscillatorInterpolator Interpolator;
};

void BM_ViewerColumnsTransformed(benchmark::State& state)
{
    SineTable table;
    std::vector<float> out(1024);
    for (auto _ : state)
    {
        MOscillatorTransformation::ProcessSamples(table.Interpolator, 12, out.data(), 0.0, 1.0 / 1024, 0.3, 0.0, 1024, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ViewerColumnsTransformed);

void BM_ViewerColumnsPeerPlainRead(benchmark::State& state)
{
    SineTable table;
    std::vector<float> out(1024);
    for (auto _ : state)
    {
        MOsc_GetFrom01Ptr(table.Interpolator, out.data(), 0.0, 1.0 / 1024, 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ViewerColumnsPeerPlainRead);

void BM_ViewerPaint1024Columns(benchmark::State& state)
{
    EditorSetup setup(MOscillatorMode::Normal);
    MOscillatorViewer& viewer = *setup.Editor->Viewer;
    viewer.TransformationType = 12;
    viewer.TransformationParameter = 0.3;
    viewer.ClientRect = MRectT<int>(0, 0, 1024 + 9, 199);
    MBitmap bitmap;
    bitmap.Create(MVector2DT<int>(1040, 200));
    MDrawerUsingStyle<MDrawerToMBitmap> drawer(&bitmap);
    drawer.Style = &setup.Charcoal.Style;
    for (auto _ : state)
        viewer.Paint(drawer);
    state.counters["columns"] = viewer.Points.Count;
}
BENCHMARK(BM_ViewerPaint1024Columns)->Unit(benchmark::kMicrosecond);

void Repaint(benchmark::State& state, EditorSetup& setup)
{
    for (auto _ : state)
    {
        setup.Window.Invalidate();
        setup.Pass();
    }
    state.counters["frame_budget_ms"] = 25;
}

void BM_EditorRepaintNormal(benchmark::State& state)
{
    EditorSetup setup(MOscillatorMode::Normal);
    Repaint(state, setup);
}
BENCHMARK(BM_EditorRepaintNormal)->Unit(benchmark::kMillisecond);

void BM_EditorRepaint256Bars(benchmark::State& state)
{
    EditorSetup setup(MOscillatorMode::Harmonics, 256);
    Repaint(state, setup);
}
BENCHMARK(BM_EditorRepaint256Bars)->Unit(benchmark::kMillisecond);

void BM_EditorShapeKnobStep(benchmark::State& state)
{
    EditorSetup setup(MOscillatorMode::Normal);
    MKnob& knob = *setup.Editor->ShapeKnob;
    int direction = 1;
    for (auto _ : state)
    {
        if (!setup.Editor->ShapeValue.Increase(direction))
            direction = -direction;
        knob.ExecuteOnChangeImmediately();
        setup.Pass();
    }
    state.counters["frame_budget_ms"] = 25;
}
BENCHMARK(BM_EditorShapeKnobStep)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
