/*
 * Builds a list box from a window definition: the base reads its attributes, each "item" child is
 * appended to the owned list, and only then is the selected index applied.
 */
#include "mwindows/controls/MListBoxContent.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

#include <memory>

void MListBoxContent::LoadDefinition(MXmlItem& element)
{
    MListBox::LoadDefinition(element);
    SetSwitch(OwnsProvider, true);
    for (MXmlItem* child = element.GetFirstChild(); child != nullptr; child = child->GetNext())
    {
        if (child->GetName() != "item")
            continue;
        auto item = std::make_unique<MListBoxContentItem>();
        item->LoadDefinition(*child);
        // The list takes the pointer over; the provider deletes the item later.
        GetList().Add(item.release());
    }
    // An index can only be valid once the items exist, so this has to follow the loop.
    if (element.HasAttribute("selected"))
    {
        const int index = element.GetAttribute().GetInt32();
        if (IsValidIndex(index))
            SetSelected(MTypeStorage<int, int>(index), 0);
    }
    if (element.HasAttribute("checkboxes"))
        ItemChecks = (element.GetAttribute().GetInt32() & 1) != 0;
}
