/*
 * Stores edited step values and paints them, either as plain bars or as the wave an oscillator
 * renders from its steps. Edits go through SetItem straight into the owner's array, and a stamped
 * curve type is announced to the oscillator's listeners on the way. Paint has the oscillator
 * render a fresh cycle each time it draws the shape, so there is no cached wave to mark as out of
 * date.
 */
#include "instruments/MStepSequencerGraph.h"

#include "graphics/MDrawer.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MOscillator.h"
#include "raster/MGraphColors.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// The oscillator's step notifications: the last two item events of its editor notifications
// and the first of its five general change notifications.

MOscillatorStepEvents::ItemEvent& MOscillatorStepEvents::StepValueChanged(MOscillator& oscillator) noexcept
{
    return oscillator.EditorEvents.Items2[0];
}

MOscillatorStepEvents::ItemEvent& MOscillatorStepEvents::StepTypeChanged(MOscillator& oscillator) noexcept
{
    return oscillator.EditorEvents.Items2[1];
}

MEvent<MOnNotifyParams>& MOscillatorStepEvents::SettingsChanged(MOscillator& oscillator) noexcept
{
    return oscillator.EditorEvents.Notify3[0];
}

//==============================================================================
// MStepSequencerGraphBase

int MStepSequencerGraphBase::GetCount() const noexcept
{
    if (Values == nullptr || ItemCount == nullptr)
        return 0;
    // A count of 40 gives 32 and a negative one gives 0.
    return std::clamp(static_cast<int>(*ItemCount), 0, MaxSteps);
}

void MStepSequencerGraphBase::SetItem(int index, double value)
{
    // A type outside 0 to StepCurveCount - 1 stamps nothing. The index is used as it comes, so the
    // caller must keep it within 0 to MaxSteps - 1.
    if (Oscillator != nullptr && SelectedType >= 0 && SelectedType < MOscillator::StepCurveCount)
    {
        Oscillator->Normal.StepTypes[index] = SelectedType;
        MOnItemParams<int> params;
        params.Sender = this;
        params.Item = index;
        MOscillatorStepEvents::StepTypeChanged(*Oscillator).ExecuteImmediately(params);
    }
    Values[index] = static_cast<float>(value);
}

//==============================================================================
// MStepSequencerGraph

MStepSequencerGraph::MStepSequencerGraph() : Cycle(new float[CycleLength + 1]())
{
    MinValue = -1.0;
}

MStepSequencerGraph::~MStepSequencerGraph() = default;

void MStepSequencerGraph::Paint(MGraphEditor& editor, MDrawer& drawer)
{
    if (Oscillator == nullptr)
    {
        MBarGraph::Paint(editor, drawer);
        return;
    }
    const MRectT<int>& g = editor.GraphRect;
    const double start = editor.GetZoomMinY(), end = editor.GetZoomMaxY();
    // The last test also turns away a NaN zoom and keeps end - start, the divisor further down,
    // above zero.
    if (g.Right < g.Left || g.Bottom < g.Top || !(end > start))
        return;
    MClipRect clip(drawer, g, 1);
    if (clip.IsEmpty())
        return;
    const MRectT<int> visible = drawer.GetClipRect();
    const int first = std::max(g.Left, visible.Left), last = std::min(g.Right, visible.Right);
    if (last < first)
        return;

    // The oscillator renders from its own count, which the window keeps within the tables.
    Oscillator->RenderStepSequencer(Oscillator->EditedNormal, Cycle.get(), 1.0);
    const double height = g.Bottom - g.Top;
    const long long width = static_cast<long long>(g.Right) - g.Left + 1;
    Points.Clear(0, 0);
    int previousIndex = -1;
    float level = 0.0f;
    for (int x = first; x <= last; ++x)
    {
        // The 64-bit product cannot overflow on wide graphs. At a width of 1000, columns 1 and 2
        // map to samples 8 and 16, and column 2 shows the largest of samples 9 to 16, so a narrow
        // peak between two columns is not lost.
        const int index = static_cast<int>(((x - g.Left) * static_cast<long long>(CycleLength)) / width);
        if (previousIndex < 0)
            level = Cycle[index];
        else if (index > previousIndex)
            level = *std::max_element(Cycle.get() + previousIndex + 1, Cycle.get() + index + 1);
        // A column that gets no new sample (graphs wider than one cycle) repeats the one before.
        previousIndex = std::max(previousIndex, index);
        // Overshoot is held at the range's edge. With the full range in view (start 0, end 1), 1
        // lands on Top, 0 halfway and -1 on Bottom.
        const double value = std::clamp(static_cast<double>(level), -1.0, 1.0);
        Points.Add(MVector2DT<double>(x, g.Bottom + height * ((-1.0 - value) * 0.5 + start) / (end - start)));
    }

    const MColor color = GetColorValue(editor, drawer);
    MColor area = color;
    // An opaque colour gives 256 * 100 / 256 = 100, so the filled area stays fainter than the line
    // over it.
    area.A = static_cast<unsigned char>(((color.A + 1) * 100 / 256) & 0x7f);
    MGraphColorsConstant colors(area, area);
    // This is the mapping above for value 0, where (-1 - 0) * 0.5 is -0.5; the two must change
    // together or the fill would part from the curve's zero.
    const int zeroRow = static_cast<int>(std::lround(g.Bottom + height * (start - 0.5) / (end - start)));
    drawer.PaintHorizontalGraph(Points, zeroRow, colors, MColorOp::AlphaBlend, MVector2DT<int>(0, 0));
    MLineParams line;
    line.Color = color;
    line.Width = drawer.ConvertStandardX(2);
    line.Op = MColorOp::AlphaBlend;
    drawer.PaintHorizontalPolyLine(Points, line, MVector2DT<int>(0, 0));
}
