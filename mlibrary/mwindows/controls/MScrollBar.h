#pragma once

#include "mwindows/core/MControl.h"

#include <cstdint>

//==============================================================================
// MScrollBar: an integer range, the page of it that is visible and the position of that page,
// moved with the mouse (through the window's style), the wheel and the keys.
//==============================================================================

/**
 * The toolkit's scroll bar, on its own or inside scroll containers, edits, lists and trees. The
 * range holds Maximum − Minimum + 1 units, both ends inclusive; the page starts at ScrollPosition.
 * SetAll and LoadState keep 1 ≤ PageSize ≤ range and Minimum ≤ ScrollPosition ≤ Maximum − PageSize + 1
 * and enable the bar exactly when there is something to scroll; the constructor, SetPosition
 * and LoadDefinition trust their arguments. The change event runs at once (ExecuteImmediately).
 * GUI thread only.
 */
class MScrollBar : public MControl
{
public:
    /** Orientation 1 (horizontal) makes a horizontal bar, any other value a vertical one; the position is clamped. */
    MScrollBar(MControl& parent, const MStringT<60>& id, MOrientation::Enum orientation, int minimum, int maximum,
               int position, int pageSize);
    /** The XML form: a vertical bar over 0 … 100, position 0, page 10. */
    MScrollBar(MControl& parent, const MStringT<60>& id);
    ~MScrollBar() override;

    //==========================================================================
    // MControl

    /** "vertical", "mmin", "mmax", "pagesize", "position", stored as read. */
    void LoadDefinition(MXmlItem& element) override;
    /** Readying for documentation screenshots leaves a scroll bar as it is. */
    void PrepareGenerateDoc() override {}
    int Event(const MSystemEventParams& event) override;
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** "mmin", "mmax", "pos", "pagesize". */
    bool SaveState(MXmlItem& item) override;
    /** The saved numbers (the current ones where missing) under the rules of SetAll, without the change event. */
    void LoadState(MXmlItem& item) override;

    //==========================================================================
    // Numbers

    /** Range, position and page under the invariant; enables or disables; repaints; notifies when asked (changed or not). */
    void SetAll(int minimum, int maximum, int position, int pageSize, char notify);
    /** Clamps and stores; false when the position stayed; otherwise repaints and notifies when asked. */
    bool SetPosition(int position, char notify);
    /** Scrolls so that first … end − 1 are visible. */
    void EnsureVisible(int first, int end, char notify);
    /** Position − page size, clamped (moves are computed in 64 bits: the numbers may lie anywhere in int). */
    void PageUp(char notify);
    /** Position + page size, clamped. */
    void PageDown(char notify);
    void ScrollHome(char notify) { SetPosition(Minimum, notify); }
    /** Maximum − page size + 1, clamped. */
    void ScrollEnd(char notify);
    /** 0 … 100, position 0, page 100, disabled; repaints, notifies when asked. */
    void SetFullSize(char notify);
    /** A candidate position under the clamp rule. */
    int Clamp(int position) const noexcept;
    /** One step of the arrows and keys: max(1, page / 16). */
    int GetStep() const noexcept;
    bool IsVertical() const noexcept { return ControlType != MControlType::HScrollBar; }

    //==========================================================================
    // Mouse (the style's handlers call these with its arrow length)

    /** Locator start and end from the numbers, for arrows of arrowLength and a locator of at least minimalLength pixels. */
    void CalculateLocatorPosition(int arrowLength, int minimalLength);
    void DefaultProcessScrollBarMouseEvent(int arrowLength, const MSystemEventParams& event);
    MStdCursor::Enum DefaultGetScrollBarCursor(int arrowLength, const MVector2DT<int>& position, MCursor** cursor);

    //==========================================================================
    // Data

    std::int32_t Minimum = 0;
    std::int32_t Maximum = 100;
    std::int32_t PageSize = 10;
    std::int32_t ScrollPosition = 0;
    /** Pixel offsets of the locator along the bar, written by CalculateLocatorPosition. */
    std::int32_t LocatorStart = 0;
    std::int32_t LocatorEnd = 0;
    /** Pixels from the locator start to the grab point; −1 without a drag. */
    std::int32_t DragOffset = -1;
    bool Dragging = false;

private:
    void SetOrientation(bool vertical);
    /** The bar's length along its orientation. */
    int GetLength() const noexcept;
    /** Moves to a candidate position (clamped); repaints and notifies at once when it changed. */
    void MoveTo(int position);
    /** MoveTo the position moved by delta units, taken in 64 bits. */
    void MoveBy(std::int64_t delta);
    void Notify();
};
