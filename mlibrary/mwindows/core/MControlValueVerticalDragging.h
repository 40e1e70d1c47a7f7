#pragma once

#include "kernel/MString.h"
#include "mwindows/core/MControlValue.h"
#include "mwindows/core/MVerticalDrag.h"

//==============================================================================
// MControlValueVerticalDragging: the base of the value controls edited by dragging the mouse up
// and down (knobs, value buttons, rotators).
//==============================================================================

/**
 * A value control that changes its value by vertical drags (left or middle button), the wheel
 * and the arrow keys; Home and End go to the ends, Escape and Backspace restore the value the
 * drag started from. A right release resets the value or opens its menu, Shift+click or a click
 * on the value's text opens the text entry (or the menu of a small set of values), and Option
 * with a press and release taps a tempo. While dragging, the pointer is kept in place unless
 * tablet mode is on. GUI thread only.
 */
class MControlValueVerticalDragging : public MControlValue
{
public:
    /** A child of parent bound to value (may be null; owned with ownsValue), without maximum. */
    MControlValueVerticalDragging(MControl& parent, const MStringT<60>& id, MValue* value, bool ownsValue);
    ~MControlValueVerticalDragging() override;

    //==========================================================================
    // MControl and MControlValue

    /** The help text, then the usage hints of dragged value controls. */
    void GetHelpInfo(MXmlItem& info) override;
    /** True: the usage hints are always there. */
    bool HasHelpInfo() override;
    int Event(const MSystemEventParams& event) override;
    /** "link" over the text (or with Shift), else "arrowud", "hollow" while dragging. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** One step per pixels / 4 logical pixels (four times that with Command); pixels below 1 count as 1. */
    void SetCustomDragPixels(int pixels) override;

    //==========================================================================
    // Own operations

    /** Whether a local position lies on the value's text; none here. */
    virtual bool IsTextArea(const MVector2DT<int>& position);
    /** Ends a drag. */
    virtual void FinishDragging();

    //==========================================================================
    // Data

    /** Local pointer position at the last processed move, or where the drag (re)started. */
    MVector2DT<int> LastDragPos{0, 0};
    /** Local position of the left press that started the drag. */
    MVector2DT<int> DragOrigin{0, 0};
    /** Units per step, the carried remainder and the custom distance. */
    MVerticalDrag Drag;
    /** The value's ratio when the drag started. */
    double DragStartRatio = 0;
    bool Dragging = false;

private:
    /** Steps the value, then OnChange. */
    void ApplySteps(int steps);
    void StartDrag(MVector2DT<int> position, bool setOrigin);
    /** The value menu for a small set of discrete values, else the text entry. */
    void EditValue();
    int OnMouseMove(const MSystemEventParams& event, MVector2DT<int> position);
    int OnKeyDown(const MSystemEventParams& event);
};
