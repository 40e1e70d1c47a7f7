#pragma once

#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"

#include "../support/MTestGUI.h"
#include "../support/MTestPrinters.h"

#include <string>

//==============================================================================
// Shared pieces of the layout tests: a window in the test GUI that owns the layouts, controls
// with given sizes, and readable rectangles.
//==============================================================================

/** The rectangle a layout gave the control (its position and size in the owner's coordinates). */
inline MRectT<int> PlacedRect(const MControl& control)
{
    return MRectT<int>(control.Position.X, control.Position.Y, control.Position.X + control.Size.X - 1,
                       control.Position.Y + control.Size.Y - 1);
}

/** A window of the test GUI to own layouts, and a way to make children with given sizes. */
class LayoutFixture
{
public:
    LayoutFixture() : Owner(Gui.MakeWindow("owner", MVector2DT<int>(400, 300))) {}

    /** A child of the owner with the size (and minimal size) and ratio given. */
    MControl& Child(const char* id, MVector2DT<int> size, MVector2DT<int> ratio = MVector2DT<int>(0, 0))
    {
        auto* control = new MControl(Owner, id);
        control->Size = size;
        control->MinimalSize = size;
        control->LayoutRatio = ratio;
        return *control;
    }

    MTestGUI Gui;
    MControl& Owner;
};

/** An element with one attribute, as a definition would carry it. */
inline void SetAttribute(MXmlItem& element, const char* name, const char* value)
{
    element.SetAttribute(MStringAndHashT<24>(MStringT<60>(name)), MVariant(MStringT<60>(value)));
}

/** Eight accumulators of a size request. */
struct Accumulators
{
    int UsedWidth = 0, UsedHeight = 0, InnerWidth = 0, InnerHeight = 0;
    int TrailLeft = 0, TrailTop = 0, TrailRight = 0, TrailBottom = 0;

    template <class Layout>
    void MinSize(Layout& layout, MControl& owner)
    {
        layout.GetMinSize(owner, UsedWidth, UsedHeight, InnerWidth, InnerHeight, TrailLeft, TrailTop, TrailRight,
                          TrailBottom);
    }
    template <class Layout>
    void CurrentSize(Layout& layout, MControl& owner)
    {
        layout.GetSize(owner, UsedWidth, UsedHeight, InnerWidth, InnerHeight, TrailLeft, TrailTop, TrailRight,
                       TrailBottom);
    }
};
