#pragma once

#include "kernel/MList.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MListBoxItem.h"

//==============================================================================
// MListBoxContent: the list box of a window definition ("listbox"), whose content items come
// from its "item" child elements.
//==============================================================================

class MListBoxContent : public MListBoxWithListT<MListBoxItemProvider_FromList<MList<MListBoxContentItem>>>
{
public:
    using MListBoxWithListT::MListBoxWithListT;

    /**
     * The list box's attributes; each "item" child becomes a content item (content attributes,
     * "check", "hascheckbox", "enabled", "selected"); then "selected" (an index of the loaded
     * items; others are ignored) becomes the current item without notification, and the lowest
     * bit of "checkboxes" shows the item check boxes.
     */
    void LoadDefinition(MXmlItem& element) override;
};
