#pragma once

#include "kernel/MString.h"
#include "mwindows/core/MControlContent.h"

#include <cstdint>

//==============================================================================
// MControlValue: the base of every control that edits an MValue (switchers, trackers,
// selectors, knobs, value buttons).
//==============================================================================

/** Bits of MControlValue::ValueFlags. */
namespace MValueFlags
{
/** The value bar runs left to right; clear: bottom to top. */
inline constexpr std::uint16_t HorizontalBar = 0x001;
/** Value is deleted with the control and when replaced. */
inline constexpr std::uint16_t OwnsValue = 0x002;
inline constexpr std::uint16_t OwnsMaxValue = 0x004;
/** ShowValueSetMenu works. */
inline constexpr std::uint16_t ValueMenu = 0x008;
/** Derived controls offer text entry (and its dragging help and cursor). */
inline constexpr std::uint16_t EditAsText = 0x010;
/** The style may give the control its value-control client area. */
inline constexpr std::uint16_t StyleClientArea = 0x020;
/** A value above the maximum stays as it is (no swap). */
inline constexpr std::uint16_t KeepRangeOrder = 0x040;
/** The value-set menu may take the grouped window form. */
inline constexpr std::uint16_t GroupedValueMenu = 0x080;
/** Default with an event may show the default menu. */
inline constexpr std::uint16_t DefaultValueMenu = 0x100;
/** ActualiseContent applies the style's opacity and colour to the content. */
inline constexpr std::uint16_t StyleValueContent = 0x200;
/** The bits a new value control starts with (ownership aside). */
inline constexpr std::uint16_t Default = 0x3B9;
} // namespace MValueFlags

/**
 * A control bound to one value, and optionally to a second value that is the upper end of a
 * range (MaxValue). It shows the value's text (rebuilt by every Actualise, measurement and
 * paint), paints a value bar behind it, announces every change made through it at once with
 * OnChange, offers the standard gestures (reset and its menu, the menu of selectable values,
 * text entry, steps, ratios, cycling, tap tempo) and keeps its value in the saved state.
 *
 * The popup menus and the text-entry window are reached through MControlServices. GUI thread
 * only. Not copyable.
 */
class MControlValue : public MControlContent
{
public:
    /**
     * A child of parent bound to value (may be null) and, for a range, maxValue; the owns
     * switches hand the values to the control.
     */
    MControlValue(MControl& parent, const MStringT<60>& id, MValue* value, bool ownsValue, MValue* maxValue,
                  bool ownsMaxValue);
    /** Deletes the owned values, then the open text-entry window. */
    ~MControlValue() override;

    //==========================================================================
    // MControl

    /** The common and content attributes; the sub-elements "value" and "maxvalue" become owned values. */
    void LoadDefinition(MXmlItem& item) override;
    void GetMinimalClientAreaSize(int& width, int& height) override;
    void InitializeControl() override;
    /** The value bar, then the content. */
    void Paint(MDrawer& drawer) override;
    void Actualise() override;
    /** The value under "Value", the maximum under "MaxValue"; true when one was stored. */
    bool SaveState(MXmlItem& item) override;
    /** "selected" picks an available value; otherwise the values are read back as SaveState wrote them. */
    void LoadState(MXmlItem& item) override;
    /** The saving children's defaults, then the values' defaults; OnStateLoaded runs. */
    void SetDefaultState() override;

    //==========================================================================
    // Value

    /** Binds another value (the old one is deleted when owned) and shows it. */
    virtual void SetValue(MValue* value, bool owns);
    /** The content used for naming the value when there is no label: an empty single-line text. */
    virtual MContent GetLabelContent();
    /** The label's text (LabelControl, a content control) when it has one, else GetLabelContent's. */
    virtual MStringT<60> GetValueName(bool max);
    /** A drag distance per step of its own; nothing here (the vertical-drag controls use it). */
    virtual void SetCustomDragPixels(int pixels);

    /** Rebuilds Content from the value (swapping a reversed range first, unless KeepRangeOrder). */
    void ActualiseContent();
    /** Steps Value (or MaxValue with max); OnChange runs for any non-zero steps on a bound value. */
    void Increase(int steps, bool max);
    /** Sets the ratio, clamped to 0..1, of Value (or MaxValue); OnChange runs. */
    void SetRatio(double ratio, bool max);
    /**
     * The reset gesture: with an event, Command alone and the RightClickDefault switch choose
     * between the reset and the default menu (true without a reset); without one, a reset.
     * Returns whether a value changed (or the menu was chosen).
     */
    bool Default(const MSystemEventParams* event);
    /** The context menu "Default value" / "Help". */
    void DefaultMenu();
    /** Tap tempo: start remembers the time; a second tap sets the measured interval on the target. */
    void ProcessTempoTap(bool start, bool max);
    /** The menu of the value's selectable values (ValueMenu only). */
    void ShowValueSetMenu();
    /** Steps through the selectable values of a discrete value, wrapping at both ends. */
    void CycleValue(int direction);
    /** Opens the text entry for the value (or the maximum with max). */
    void ShowEditText(bool max);
    /**
     * The release of a key, as the dragging value controls take it: Home, End and the arrows are
     * consumed, Backspace and Escape only while a gesture they cancel is under way; the rest goes
     * to the value control's own handling.
     */
    int OnValueKeyUp(const MSystemEventParams& event, bool gestureUnderWay);

    //==========================================================================
    // Handlers

    void OnDefaultMenuHandler(MOnNotifyParams& params);
    void ShowValueSetMenuHandler(MOnNotifyParams& params);
    void OnEditText(MOnStringParams& params);
    void OnEditTextMax(MOnStringParams& params);

    //==========================================================================
    // Data

    /** The time in milliseconds of the pending first tap of a tap-tempo pair, 0 when none; shared by all value controls. */
    static std::int64_t TempoTapLast;

    MValue* Value = nullptr;
    MValue* MaxValue = nullptr;
    /** MValueFlags bits. */
    std::uint16_t ValueFlags = MValueFlags::Default;
    /** Opacity of the value bar: 0 none, negative the style's "ValueButtonAlpha". */
    std::int16_t ButtonAlpha = 0;
    /** Colourising strength of the bar: negative the style's "ValueButtonColorize". */
    std::int16_t ButtonColorize = -1;
    /** Opacity given to the content when AlphaMetric is -1. */
    std::uint8_t ValueAlpha = 255;
    /** The style metric giving the content opacity; -1: ValueAlpha. */
    std::int32_t AlphaMetric = -1;
    /** The style metric giving the colourising strength of the content colour; -1: none. */
    std::int32_t ColorizeMetric = -1;
    /** The text-entry window opened last; owned (null once someone else, such as the closing module, deleted it). */
    MControl* EditDialog = nullptr;

    bool HasValueFlag(std::uint16_t bit) const noexcept { return (ValueFlags & bit) != 0; }
    void SetValueFlag(std::uint16_t bit, bool on) noexcept
    {
        ValueFlags = static_cast<std::uint16_t>(on ? ValueFlags | bit : ValueFlags & ~bit);
    }

private:
    /** Value, or MaxValue with max. */
    MValue* Target(bool max) const noexcept { return max ? MaxValue : Value; }
    /** Both values to their defaults, OnChange, then Actualise when one changed; whether one did. */
    bool ResetValues();
    /** A text typed for target (Value or MaxValue): read, corrected into the range, announced, shown. */
    void ApplyText(MValue* target, const MStringT<60>& text);
    void ReplaceEditDialog(MControl* dialog);
    /** The text-entry window is being destroyed by someone else: it is no longer this control's to delete. */
    void OnEditDialogDestroyed(MOnNotifyParams& params);
    void DeleteOwnedValues();
};
