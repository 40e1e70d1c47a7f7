/*
 * Makes a label whose ID is the control's own plus "Label" and puts it into a layout just before
 * that control.
 */
#pragma once

// The label that a container puts beside one of its controls.

#include "mwindows/core/MControl.h"
#include "mwindows/layouts/MLayoutGrid.h"

template <class T>
T& MControl::CreateLabelForControl(const MContent& content, MControl& control)
{
    // The last layout is reused; a container without one gets a new grid.
    MLayout* layout = Layouts.Count > 0 ? Layouts[Layouts.Count - 1] : new MLayoutGrid(*this, 2, 0);
    MStringT<60> id = control.ID;
    id << "Label";
    auto* label = new T(*this, id, content, 0);
    label->LayoutRatio = MVector2DT<int>(0, 0);
    layout->Add(*label);
    control.LayoutRatio.X = 100;
    control.LabelControl = label;
    layout->Add(control);
    return *label;
}
