#pragma once

#include "mwindows/core/MControl.h"

#include <cstdint>

class MContainer;
class MLayoutCorner;
class MScrollBar;

//==============================================================================
// MScroller: a content panel that may be larger than the scroller, scrolled by a horizontal
// and a vertical scroll bar.
//==============================================================================

/**
 * Callers put their controls into Container ("ScrollerContainer"). Each initialisation sizes the
 * container to its content's minimal size (at least the client area), sets the bars' ranges and
 * pages from that size and the client size, and shifts the container by the bars' positions.
 * In a scrolled direction the content does not widen the scroller. GUI thread only.
 */
class MScroller : public MControl
{
public:
    /** Bits of Settings. */
    enum SettingBits : std::uint8_t
    {
        /** The bars of the orientation set are used (on after construction). */
        Scrolling = 1,
        /** After a width change the content is laid out and measured again (content whose height follows its width). */
        RelayoutAfterWidthChange = 2,
        /** The wheel scrolls without a modifier key. */
        WheelWithoutModifier = 4,
    };

    MScroller(MControl& parent, const MStringT<60>& id, MOrientation::Set orientation,
              MControlType::Enum type = MControlType::Empty);
    ~MScroller() override;

    //==========================================================================
    // MControl

    /** The common attributes, then "hscrollbar" and "vscrollbar" show or hide a bar at once. */
    void LoadDefinition(MXmlItem& element) override;
    /** The container's minimal size in the directions that do not scroll. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    std::uint8_t DetectResizability() override { return 3; }
    void InitializeControl() override;
    /** Measures the container again and re-initialises. */
    void Actualise() override;
    /** The wheel (with a modifier unless allowed without) goes to the vertical bar, then the horizontal one. */
    int Event(const MSystemEventParams& event) override;
    /** Moves the bars so that as much of rect as fits shows; a rect larger than the view shows its start. */
    MVector2DT<int> ScrollToShow(const MRectT<int>& rect) override;
    /** Moves the shown bars by delta, clamped, as the user would (the content follows at once). */
    MVector2DT<int> ScrollViewBy(MVector2DT<int> delta) override;

    /** Handler of both bars' change events: re-initialise, repaint, update the window now. */
    void OnScrollBarMove(MOnNotifyParams& params);

    /** Switches scrolling on or off (takes effect at the next initialisation). */
    void SetScrolling(bool scrolling) noexcept;

    //==========================================================================
    // Data

    /** Which bars may be used: bit 0 horizontal, bit 1 vertical. */
    MOrientation::Set Orientation;
    MScrollBar* VScrollBar = nullptr;
    MScrollBar* HScrollBar = nullptr;
    /** The panel holding the content (no background); a child of the scroller. */
    MContainer* Container = nullptr;
    std::uint8_t Settings = Scrolling;

private:
    bool Uses(MOrientation::Enum orientation) const noexcept { return (Orientation.GetBits() & orientation) != 0; }
    /** Steps 6 and 8 of the initialisation for one direction: bar numbers, container offset and size. */
    void ScrollDirection(MScrollBar& bar, bool vertical);

    MLayoutCorner* Corner = nullptr;
};
