#pragma once

#include "kernel/MString.h"
#include "mwindows/core/MControlValueVerticalDragging.h"

/**
 * The horizontal slider: a value control whose handle is dragged along the track. With a
 * maximum value it is an interval tracker: the left button sets the bottom limit (Value), the
 * right button the top limit (MaxValue), and Option turns the keys, the fine adjustment and the
 * taps to the top limit.
 *
 * Besides dragging it offers fine adjustment (Command with the left button, or the middle
 * button: vertical movement steps the value while the pointer is kept in place), the wheel,
 * the arrow, Home and End keys, text entry (Shift, or a click on the value button the style
 * shows at the end of the track) and tap tempo (Option with a press and release). Escape or
 * Backspace during a drag or fine adjustment puts the value back where the gesture started.
 * The track's geometry is the style's (GetTrackerRatio, GetTrackerButtonArea). GUI thread only.
 */
class MTracker : public MControlValue
{
public:
    /** A child of parent bound to value and, for an interval, maxValue (either may be null; owned with the owns switches). */
    MTracker(MControl& parent, const MStringT<60>& id, MValue* value = nullptr, bool ownsValue = false,
             MValue* maxValue = nullptr, bool ownsMaxValue = false);
    ~MTracker() override;

    //==========================================================================
    // MControl

    /** Resizable horizontally only, whatever the children and layouts say. */
    std::uint8_t DetectResizability() override;
    /** The control's help, then what the slider is and how it is used (its interval form when it has a maximum). */
    void GetHelpInfo(MXmlItem& info) override;
    /** True: the usage help is always there. */
    bool HasHelpInfo() override;
    int Event(const MSystemEventParams& event) override;
    /** "link" where a click edits the value as text, "hollow" in fine adjustment, "arrow" while dragging. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;

    //==========================================================================
    // Data

    /** Vertical movement steps the value while the pointer is returned to Anchor. */
    bool FineAdjusting = false;
    /** The handle follows the pointer. */
    bool Dragging = false;
    /** Where fine adjustment started (local coordinates); the pointer is returned there after every move. */
    MVector2DT<int> Anchor{0, 0};
    /** The values' ratios when the last gesture began; Escape and Backspace restore them. */
    double SavedRatio = 0;
    double SavedMaxRatio = 0;

private:
    /** The pointer of the event in local coordinates. */
    MVector2DT<int> LocalPosition(const MSystemEventParams& event) const noexcept;
    /** Whether a local position lies on the value button the style shows (edges included). */
    bool IsOnHandle(MVector2DT<int> position);
    /** The ratio of a local position along the track (not clamped); 0 without a style. */
    double RatioAt(MVector2DT<int> position);
    /** Remembers both values' ratios for Escape. */
    void SaveRatios() noexcept;
    void StartFineAdjustment(MVector2DT<int> position) noexcept;
    void StartDragging(MVector2DT<int> position, bool max);
    int OnLeftPress(const MSystemEventParams& event, MVector2DT<int> position, bool textEntry);
    int OnRightPress(const MSystemEventParams& event, MVector2DT<int> position, bool textEntry);
    int OnMouseMove(const MSystemEventParams& event, MVector2DT<int> position);
    /** Steps the target by the vertical distance from the anchor and returns the pointer to it. */
    void FineAdjust(const MSystemEventParams& event, MVector2DT<int> position);
    int OnKeyDown(const MSystemEventParams& event);
};

/**
 * The vertical slider: a value control dragged up and down like a knob, painted as a vertical
 * track by the style. A click on the value button the style shows at the bottom edits the value
 * as text. GUI thread only.
 */
class MVTracker : public MControlValueVerticalDragging
{
public:
    /** A child of parent bound to value (may be null; owned with ownsValue); definitions bind theirs later. */
    MVTracker(MControl& parent, const MStringT<60>& id, MValue* value = nullptr, bool ownsValue = false);
    ~MVTracker() override;

    /** 1 (as the horizontal tracker), whatever the children and layouts say. */
    std::uint8_t DetectResizability() override;
    /** The usage help of dragged value controls, then what the vertical slider is. */
    void GetHelpInfo(MXmlItem& info) override;
    /** True on the style's value button (edges included). */
    bool IsTextArea(const MVector2DT<int>& position) override;
};
