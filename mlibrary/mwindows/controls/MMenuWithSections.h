#pragma once

#include "kernel/MString.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MWindowMenu.h"

class MButton;
class MLayout;

//==============================================================================
// MMenuWithSections: a menu window whose content is a row of sections side by side, each with a
// title and a column of flat buttons, one per item. Clicking an item closes the window and
// reports the item's ID through OnMenuItem.
//==============================================================================

class MMenuWithSections : public MWindowMenu
{
public:
    /** A menu window over owner's window; an empty caption shows none. */
    MMenuWithSections(MControl& owner, const MStringT<60>& caption);
    ~MMenuWithSections() override;

    /** Starts a new section under the title and returns its container. */
    MControl& AddSection(MContent title);
    /** Adds an item button showing content to the current section; throws MException before the first section. */
    MButton& AddItem(MContent content, int id);
    /** A one-line item of plain text beside the icon (−1: none), with a help text. */
    MButton& AddItem(const MStringT<60>& text, const MStringT<60>& help, MStdIcon::Enum icon, int id);

    MControl* CurrentSection = nullptr;
    MLayout* CurrentItemLayout = nullptr;
    MLayout* SectionLayout = nullptr;
    /** Content border of titles and items, in standard units. */
    MVector2DT<int> ItemBorder{8, 2};
};
