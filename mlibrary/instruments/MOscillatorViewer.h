#pragma once

// What the oscillator editors share: the viewer of one cycle with its phase drag, the block
// reads of a wavetable through the waveform transforms, and a value shown on a square-root
// ratio scale.

#include "audio/MOscillatorInterpolator.h"
#include "kernel/MList.h"
#include "graphics/MRect.h"
#include "mwindows/core/MControl.h"
#include "mwindows/values/MValueNumber.h"

class MOscillator;

//==============================================================================
/**
 * Block reads of a wavetable, plain or through one of the 29 waveform transforms, by the
 * dispatched kernels. No state; scratch blocks come from the stack up to 1024 samples and from
 * the calling thread's temporary buffers above that, and are always given back.
 */
class MOscillatorTransformation
{
public:
    /** Transform types 1 to MaxType; 0 is the plain read. */
    static constexpr int MaxType = 29;
    /** Samples whose positions and amounts fit the stack blocks. */
    static constexpr int StackSamples = 1024;

    /**
     * Writes count samples of the phases phaseStart + i · phaseStep to out through transform
     * type, the amount of sample i being parameterStart + i · parameterStep (clamped to 0 … 1)
     * or, for a step below 1e-10, parameterStart once for the whole block. Returns the phase
     * after the last sample. A type outside 0 … 29 leaves out alone.
     */
    static double ProcessSamples(const MOscillatorInterpolator& table, int type, float* out, double phaseStart,
                                 double phaseStep, double parameterStart, double parameterStep, int count, char cubic);

    /** One kernel call over given positions and amounts (amount i at parameters[i >> parameterShift]); 0 and nothing written for a type outside 0 … 29. */
    static double ProcessSamplesByIndices(const MOscillatorInterpolator& table, int type, float* out,
                                          const float* positions, const float* parameters, int parameterShift,
                                          int count, char cubic);
};

//==============================================================================
/**
 * A number whose shown ratio is the square root of its linear position in the range, so the
 * low end gets more of the knob; Increase steps in that ratio by 0.00025 per step.
 */
template <class Base>
class MValueScaleSqrT : public Base
{
public:
    using Base::Base;
    ~MValueScaleSqrT() override = default;

    /** √max(ratio, 0). */
    double ConvertRatio(double ratio) const override;
    double ConvertRatioBack(double ratio) const override { return ratio * ratio; }
    /** Squares every element in place. */
    void ConvertRatioBackArray(float* ratios, int count) const override;
    void ConvertRatioBackArray(double* ratios, int count) const override;
    bool Increase(int amount) override;
};

extern template class MValueScaleSqrT<MValueNumber<double, double, 0, 0>>;

//==============================================================================
/**
 * Draws one cycle of an oscillator's edited settings (rendered afresh at every paint, so it
 * follows every edit), the position a player reports and the custom-sample depth; dragging
 * across the width or turning the wheel shifts the edited phase within −1 … 1 and fires the
 * change event at once. The oscillator and the phase are the owner's and must outlive the
 * viewer. GUI thread only.
 */
class MOscillatorViewer : public MControl
{
public:
    /** A display without background, bound to oscillator (may be null) and its phase (null: no mouse editing). */
    MOscillatorViewer(MControl& parent, const MStringT<60>& id, MOscillator* oscillator, double* phase);
    ~MOscillatorViewer() override;

    void GetMinimalClientAreaSize(int& width, int& height) override;
    std::uint8_t DetectResizability() override;
    void Paint(MDrawer& drawer) override;
    int Event(const MSystemEventParams& event) override;
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;

    MOscillatorInterpolator Interpolator;
    MOscillator* Oscillator = nullptr;
    MVector2DT<int> DragStart{0, 0};
    bool Dragging = false;
    /** The curve of the last paint, one point per column. */
    MPolygonT<MVector2DT<double>> Points;
    double* PhaseValue = nullptr;
    /** The transform the curve is read through (0 plain) and its amount, limited to 0 … 1 when read. */
    int TransformationType = 0;
    double TransformationParameter = 0.0;
    /** The last rendered cycle with one guard sample before and two after it. */
    float Table[1 + MOscillatorInterpolator::TableLength + 2] = {};

private:
    /** Writes a new phase limited to −1 … 1 and fires the change event at once. */
    void SetPhase(double phase);
};
