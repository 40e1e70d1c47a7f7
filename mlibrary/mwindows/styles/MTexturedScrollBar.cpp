/*
 * Passes scroll bar mouse events and cursor queries on to the bar's own default handlers,
 * supplying the arrow length, which comes from the vertical descriptor's Y or the horizontal
 * descriptor's X.
 */
#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/controls/MScrollBar.h"

int MTexturedStyle::GetScrollBarArrowLength(const MScrollBar& scrollBar) const
{
    return scrollBar.IsVertical() ? VScrollBar.ArrowSize.Y : HScrollBar.ArrowSize.X;
}

void MTexturedStyle::ProcessScrollBarMouseEvent(MScrollBar& scrollBar, const MSystemEventParams& event)
{
    scrollBar.DefaultProcessScrollBarMouseEvent(GetScrollBarArrowLength(scrollBar), event);
}

MStdCursor::Enum MTexturedStyle::GetScrollBarCursor(MScrollBar& scrollBar, const MVector2DT<int>& position,
                                                    MCursor** cursor)
{
    return scrollBar.DefaultGetScrollBarCursor(GetScrollBarArrowLength(scrollBar), position, cursor);
}
