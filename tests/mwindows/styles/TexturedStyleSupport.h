#pragma once

#include "mwindows/styles/MTexturedStyle.h"

/**
 * The textured style for tests, with the GUI module's side left out: no background painting,
 * and no trackers or scroll bars of their own (those controls come later).
 */
class TexturedTestStyle : public MTexturedStyle
{
public:
    MStringT<60> GetInfo() const override { return MStringT<60>(); }
    bool PaintBackground(MControl&, MDrawer&) override { return false; }
    double GetTrackerRatio(MTracker&, int) override { return 0; }
    MRectT<int> GetTrackerButtonArea(MTracker&) override { return MRectT<int>(); }
    MRectT<int> GetVTrackerButtonArea(MVTracker&) override { return MRectT<int>(); }
    void ProcessScrollBarMouseEvent(MScrollBar&, const MSystemEventParams&) override {}
    MStdCursor::Enum GetScrollBarCursor(MScrollBar&, const MVector2DT<int>&, MCursor**) override
    {
        return MStdCursor::Arrow;
    }
};
