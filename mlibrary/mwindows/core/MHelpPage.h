#pragma once

// The markup of a control's help page, composed from the control's help record and the help of
// its sub-controls; the help window shows it.

#include "kernel/MString.h"
#include "mwindows/core/MControlServices.h"

class MControl;
class MWindowsModule;
class MXmlItem;

/** The composed page and whether it has anything to show beyond the template. */
struct MHelpPage
{
    /** The F1 hint closing the list of sub-control help. */
    static const char* const SubControlHint;

    /**
     * The page for a help record ("info" attribute, "control" attribute and "controlitem"
     * children) and the markup of the sub-controls' help: the template, then the control's
     * meaning, the sub-control list with the F1 hint, and the general usage section.
     */
    static MHelpPage Compose(const MXmlItem& record, const MStringT<60>& subControlHelp,
                             const MStringT<60>& helpTemplate);

    /**
     * The help page of control: the record of the control and of the ancestors it borrows help
     * from (UseParentHelp, up to its window), the sub-control help of the control where that walk
     * stops (the page's Subject) and the help tag sets in front.
     */
    static MHelpPage Build(MWindowsModule& module, MHelpReason::Enum reason, MControl& control);

    MStringT<60> Markup;
    bool HasContent = false;
    /** The control the page is about (Build only). */
    MControl* Subject = nullptr;
};
