#pragma once

// The bars of a step sequence inside a graph editor; tied to an oscillator it shows the
// oscillator's rendered step shape in their place.

#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "instruments/MBarGraph.h"

#include <cstdint>
#include <memory>

class MOscillator;
class MOscillatorEditor;

/** The oscillator's notifications that the step editors fire and follow. */
namespace MOscillatorStepEvents
{
using ItemEvent = MEvent<MOnItemParams<int>, MHandlerNoAdditionals>;

/** Fired with the step index after a step's value changed. */
ItemEvent& StepValueChanged(MOscillator& oscillator) noexcept;
/** Fired with the step index after a step's curve type changed. */
ItemEvent& StepTypeChanged(MOscillator& oscillator) noexcept;
/** Fired by the oscillator's owner when the settings changed elsewhere: open editors re-read them. */
MEvent<MOnNotifyParams>& SettingsChanged(MOscillator& oscillator) noexcept;
} // namespace MOscillatorStepEvents

/**
 * The data of step bars: the owner's 32 step values and count (neither owned), and optionally the
 * oscillator whose step curve types a drawn step also takes (SelectedType, -1 for none).
 */
class MStepSequencerGraphBase : public MGraphWithRanges<MGraphWithRangesBase>
{
public:
    static constexpr int MaxSteps = 32;

    /** MaxSteps doubles, not owned. */
    double* Values = nullptr;
    std::int32_t* ItemCount = nullptr;
    MOscillator* Oscillator = nullptr;
    MOscillatorEditor* OscillatorEditor = nullptr;
    /** The step curve type (0-36) stamped into every step set by the pointer; -1 stamps none. */
    std::int32_t SelectedType = -1;

    /** The count limited to 0..MaxSteps, 0 without values or count: the bars never read past the array. */
    int GetCount() const noexcept;
    double GetItem(int index) const noexcept { return Values[index]; }
    /**
     * With an oscillator and a selected type, first stamps the type into the oscillator's step and
     * fires its step-type event; then stores the value rounded to single precision.
     */
    void SetItem(int index, double value);

    static constexpr bool HasOctaveLabels = false;
    bool IsHighlighted(int) const noexcept { return false; }
    MStringT<60> GetLabel(int) const { return MStringT<60>(); }
};

extern template class MBarGraph<MStepSequencerGraphBase>;

/**
 * The step layer of the step sequencer editor. Without an oscillator it paints bars; with one it
 * paints the oscillator's rendered step shape (one cycle of 8192 samples, the largest sample of
 * each pixel column, filled towards the zero line). Editing is the bar graph's either way.
 */
class MStepSequencerGraph : public MBarGraph<MStepSequencerGraphBase>
{
public:
    static constexpr int CycleLength = 8192;

    MStepSequencerGraph();
    ~MStepSequencerGraph() override;

    void Paint(MGraphEditor& editor, MDrawer& drawer) override;

    /** One rendered cycle and a guard sample, owned. */
    std::unique_ptr<float[]> Cycle;
    /** The curve of the last paint, one point per column. */
    MPolygonT<MVector2DT<double>> Points;
};
