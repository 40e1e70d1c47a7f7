#pragma once

#include "mwindows/core/MControl.h"

// The plain containers that definitions make for "control", "display" and "editor": controls that
// hold other controls and differ only in the ControlType the style paints them by.

/** A container of type "control". */
class MControlContainer : public MControl
{
public:
    using MControl::MControl;
};

/** A container of type "display". */
class MDisplayContainer : public MControl
{
public:
    MDisplayContainer(MControl& parent, const MStringT<60>& id) : MControl(parent, id)
    {
        ControlType = MControlType::Display;
    }
};

/** A container of type "editor". */
class MEditorContainer : public MControl
{
public:
    MEditorContainer(MControl& parent, const MStringT<60>& id) : MControl(parent, id)
    {
        ControlType = MControlType::Editor;
    }
};
