#pragma once

// Which of the oscillator's editor notifications (MOscillator::EditorEvents) stands for what.
// The oscillator keeps them in the order its settings are listed: the per-setting change events
// of normal mode, those of the harmonics generator, the four harmonic item events, the two step
// item events, then the five general change notifications and the viewers' repaint notification.

#include "instruments/MOscillator.h"

namespace MOscillatorEditorEvents
{
using ItemEvent = MEvent<MOnItemParams<int>, MHandlerNoAdditionals>;

/** Per-setting change events of normal mode and of the advanced settings. */
enum NormalSetting
{
    Shape = 0,
    CustomDepth = 1,
    StepDepth = 2,
    Smoothness = 3,
    Phase = 4,
    Skew = 5,
    FullSkew = 6,
    Halve = 7,
    Invert = 8,
    Depth = 9,
    PostScale = 10,
    PostAdd = 11,
};

/** Per-setting change events of the harmonics generator. */
enum GeneratorSetting
{
    Harmonicity = 0,
    Slope = 1,
    Fullness = 2,
    FundamentalMinimum = 3,
    SampleRatio = 4,
    Sharpen = 5,
    Noise = 6,
    Clean = 7,
    Compress = 8,
    Harmonize = 9,
};

inline MEvent<MOnNotifyParams>& Changed(MOscillator& oscillator, NormalSetting setting) noexcept
{
    return oscillator.EditorEvents.Notify1[setting];
}

inline MEvent<MOnNotifyParams>& Changed(MOscillator& oscillator, GeneratorSetting setting) noexcept
{
    return oscillator.EditorEvents.Notify2[setting];
}

/** Item: the harmonic whose level (magnitude) the harmonics editor changed. */
inline ItemEvent& MagnitudesChanged(MOscillator& oscillator) noexcept
{
    return oscillator.EditorEvents.Items1[0];
}

/** Item: the harmonic whose phase the harmonics editor changed. */
inline ItemEvent& PhasesChanged(MOscillator& oscillator) noexcept
{
    return oscillator.EditorEvents.Items1[1];
}

/** Item: the added harmonic, 0 to 6. */
inline ItemEvent& HarmonicLevelChanged(MOscillator& oscillator) noexcept
{
    return oscillator.EditorEvents.Items1[2];
}

inline ItemEvent& HarmonicPhaseChanged(MOscillator& oscillator) noexcept
{
    return oscillator.EditorEvents.Items1[3];
}

/** General change notification n (0 to 4), fired by the owner when it changed the settings. */
inline MEvent<MOnNotifyParams>& SettingsChanged(MOscillator& oscillator, int n) noexcept
{
    return oscillator.EditorEvents.Notify3[n];
}

/** The owner's notification that viewers repaint. */
inline MEvent<MOnNotifyParams>& RepaintViewers(MOscillator& oscillator) noexcept
{
    return oscillator.EditorEvents.Notify3[5];
}
} // namespace MOscillatorEditorEvents
