#pragma once

// The step sequencer window: 2 to 32 step values drawn as bars, with OK and Cancel, presets
// "MStepSequence", and with an oscillator also step curve types, quantization, the rendered
// shape and random values or shapes.

#include "kernel/MString.h"
#include "graphics/MBitmap.h"
#include "instruments/MAxisRenderer.h"
#include "instruments/MStepSequencerGraph.h"
#include "mwindows/core/MControl.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/values/MValueNumber.h"

#include <array>
#include <cstdint>
#include <memory>

class MCaptionButton;
class MGraphEditor;
class MKnob;
class MOscillator;
class MOscillatorEditor;
class MXmlItem;
struct MOnClickParams;

/**
 * An integer value whose one special value shows a text in place of its number ("Off" for a
 * quantization of 1). The stored value is clamped into min..max on construction; steps are
 * max(1, trunc((max - min) / 4000)) and ten of them.
 */
class MValueIntWithSpecialValue0 : public MValueNumber<int, int, 1, 0>
{
public:
    MValueIntWithSpecialValue0(const MTypeStorage<int, int>& storage, int specialValue, const MStringT<60>& specialText,
                               int min, int max);

    /** The special text for the special value, else the number's text. */
    MStringT<60> GetText_() const override;
    /** The special text for the list entry of the special value, else the entry's text as for any value. */
    MStringT<60> GetAvailableValueText(int index) const override;

    int SpecialValue;
    MStringT<60> SpecialText;
};

/** The "MStepSequence" preset keys, apart from any window so that outside presets can be checked alone. */
namespace MStepSequencePreset
{
constexpr int MinCount = 2;
constexpr int MaxCount = 32;
constexpr int MaxQuantization = 100;
constexpr int MaxType = 36;

/** What a preset holds; Types only matter with an oscillator. */
struct Data
{
    std::int32_t Count = 8;
    std::int32_t Quantization = 1;
    double Values[MaxCount] = {};
    std::int32_t Types[MaxCount] = {};
};

/**
 * Writes "Count", "Quantization" (only when not 1), "Item0" to "Item31" (all 32 values) and, with
 * types, "Types<i>" for each of the first Count types that is not 0.
 */
void Save(MXmlItem& preset, const Data& data, bool withTypes);

/**
 * Reads a preset into data. Outside presets are bounded before use: "Count" is clamped to 2-32
 * (kept when absent), "Quantization" to 1-100 (1 when absent), each "Item" to minValue..maxValue
 * (0 when absent or not finite) and, with types, each of the first Count "Types" to 0-36 (0 when
 * absent). Each indexed entry is read from a child element of its name (attribute "value") when
 * there is one, else from the attribute.
 */
void Load(MXmlItem& preset, Data& data, bool withTypes, double minValue, double maxValue);
} // namespace MStepSequencePreset

/**
 * The step sequencer window. It edits the caller's count and 32 step values in place from the
 * moment it is built (both must outlive it); with an oscillator (not owned) every edit reaches
 * the oscillator at once, the graph shows its rendered step shape, and the window offers the 37
 * step curve types, quantization and random values or shapes. Cancel restores what the window
 * found when it was built. The owner shows the window and deletes it. GUI thread only.
 */
class MStepSequencerEditor : public MControl
{
public:
    static constexpr int TypeCount = 37;
    static constexpr int TypeIconSize = 32;

    /**
     * Builds the window under the module's hidden root (throws MException when parent belongs to
     * no started GUI module), owned by parent's window and titled caption. count is clamped to 2-32
     * in the caller's variable; steps holds 32 values.
     */
    MStepSequencerEditor(MControl& parent, const MStringT<60>& name, const MStringT<60>& caption, int& count,
                         double* steps, MOscillator* oscillator, MOscillatorEditor* oscillatorEditor);
    ~MStepSequencerEditor() override;

    //==========================================================================
    // Presets

    /** The base's answer first (false when declined), then the keys of MStepSequencePreset::Save. */
    bool SavePreset(MXmlItem& preset, int index, MControl& control, bool silent, const MStringT<60>& name) override;
    /** Reads the keys (MStepSequencePreset::Load, bounded), then FullUpdate and the axes; true. */
    bool LoadPreset(MXmlItem& settings, MControl* control) override;

    //==========================================================================
    // Updates and handlers

    /** Step numbers on X; percent labels, or with a quantization q > 1 the labels 0 to q-1, on Y. */
    void ActualiseAxisRenderer();
    /** The oscillator takes the edits over and renders; the owners hear of it; the graph repaints. */
    void FullUpdate();
    void OnStepBaseLowest(MOnItemParams<MCaptionButton*>& params);
    void OnCountChange(MOnNotifyParams& params);
    void OnQuantizationChange(MOnNotifyParams& params);
    void OnTypeClick(MOnClickParams& params);
    void OnRandomValues(MOnClickParams& params);
    void OnRandomTypes(MOnClickParams& params);
    void OnCancel(MOnClickParams& params);
    /** A bar was edited: the oscillator's step event (with an oscillator), then the window's change event. */
    void OnGraphItemChanged(MOnItemParams<int>& params);
    /** Re-reads the oscillator's settings (its owner changed them). */
    void OnOscillatorChanged(MOnNotifyParams& params);

    /**
     * Draws the icon of step curve type into a 32 x 32 bitmap in the style colour "shape" of
     * control: the area under the curve in a contrast colour, the curve over it.
     */
    static void DrawTypeIcon(MBitmap& icon, int type, MControl& control);

    //==========================================================================
    // Data

    MPresetManager Presets;
    /** The step count, bound to the caller's count, 2 to 32. */
    MValueNumber<int, int, 1, 0> Count;
    MAxisRendererIntegersLastOneEmpty StepNumbers;
    MAxisRendererPercents Percents;
    MAxisRendererList QuantizationLevels;
    /** The step curve icons (only with an oscillator). */
    std::array<std::unique_ptr<MBitmap>, TypeCount> TypeIcons;
    /** 1 ("Off") to 100; bound to the oscillator's quantization when there is one. */
    std::unique_ptr<MValueIntWithSpecialValue0> Quantization;
    MGraphEditor* GraphEditor = nullptr;
    MKnob* CountKnob = nullptr;
    MKnob* QuantizationKnob = nullptr;
    MCaptionButton* StepBaseButton = nullptr;
    double BackupValues[MStepSequencePreset::MaxCount] = {};
    int BackupCount = 0;
    std::int32_t BackupTypes[MStepSequencePreset::MaxCount] = {};
    MStepSequencerGraph Graph;

private:
    /** The step base flag of the oscillator (false without one). */
    bool StepBaseLowest() const noexcept;
    /** Mirrors the oscillator's step base flag for the caption switch. */
    char StepBaseSwitch = 0;
    int& CountVariable;
    double* Steps;
    MOscillator* Oscillator;
};
