#pragma once

#include "kernel/MList.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MListBoxItem.h"

#include "../core/MInteractionTestSupport.h"
#include "MControlFixture.h"

#include <string>
#include <vector>

//==============================================================================
// Shared pieces of the list and menu tests: a list of string items placed in the fixture's
// window, and a recorder of the list box's events.
//==============================================================================

using MStringListBox = MListBoxT<MList<MListBoxStringItem>>;

/** A fixture whose style gives list rows no minimum and check boxes of 12 pixels. */
struct MListFixture : MControlFixture
{
    MListFixture() : MControlFixture(MVector2DT<int>(300, 200))
    {
        Style.Metrics[MStyleMetrics::DefaultListBoxItemHeight] = 0;
        Style.Metrics[MStyleMetrics::ListBoxItemCheckBoxSize] = 12;
    }

    /** A list of the texts at rect in the window (not shown yet). */
    MStringListBox& MakeList(const std::vector<std::string>& texts, MRectT<int> rect = MRectT<int>(0, 0, 119, 59))
    {
        auto& list = PlaceControl<MStringListBox>(Window, rect, "list");
        for (const std::string& text : texts)
            list.GetList().Add(new MListBoxStringItem(MStringT<60>(text.c_str())));
        return list;
    }

    /** Delivers the script to the window and runs the queued events. */
    void Run(const std::string& script)
    {
        Gui.System->PostScript(Window, script);
        Gui.System->RunQueue();
        RunQueued();
    }
};

/** The texts of a string list in their order. */
inline std::string Order(MStringListBox& list)
{
    std::string order;
    for (int i = 0; i < list.GetCount(); ++i)
        order += static_cast<MListBoxStringItem*>(list.GetItem(i))->Text.GetSTDString();
    return order;
}

/** Writes one line per list-box event, as its handlers run. */
class MListEvents : public MEventTarget
{
public:
    explicit MListEvents(MListBox& list)
    {
        list.OnSelect.Add(this, &MListEvents::OnSelect);
        list.OnItemMoving.Add(this, &MListEvents::OnMoving);
        list.OnItemMoved.Add(this, &MListEvents::OnMoved);
        list.OnItemCheck.Add(this, &MListEvents::OnCheck);
    }

    std::vector<std::string> Take()
    {
        MEventProcessor::Global.ExecuteEvents();
        std::vector<std::string> taken;
        taken.swap(Lines);
        return taken;
    }

    std::vector<std::string> Lines;

    void OnSelect(MOnNotifyParams&) { Lines.push_back("select"); }
    void OnMoving(MOnItemParams<MVector2DT<int>>& params)
    {
        Lines.push_back("moving " + std::to_string(params.Item.X) + "," + std::to_string(params.Item.Y));
    }
    void OnMoved(MOnItemParams<MVector2DT<int>>& params)
    {
        Lines.push_back("moved " + std::to_string(params.Item.X) + "," + std::to_string(params.Item.Y));
    }
    void OnCheck(MOnItemParams<MListBoxItem*>&) { Lines.push_back("check"); }
};
