#pragma once

#include "mwindows/styles/MTexturedStyle.h"

/**
 * The textured style for tests, with the GUI module's side left out: no background painting
 * and no scroll-bar handling of its own.
 */
class TexturedTestStyle : public MTexturedStyle
{
public:
    MStringT<60> GetInfo() const override { return MStringT<60>(); }
    bool PaintBackground(MControl&, MDrawer&) override { return false; }
    void ProcessScrollBarMouseEvent(MScrollBar&, const MSystemEventParams&) override {}
    MStdCursor::Enum GetScrollBarCursor(MScrollBar&, const MVector2DT<int>&, MCursor**) override
    {
        return MStdCursor::Arrow;
    }
};
