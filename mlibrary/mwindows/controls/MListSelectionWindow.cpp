/*
 * Builds a dialog around a list box and sets or clears the checks of all its items in one loop.
 * The constructor makes the window first, gives the client area to the list, and then adds a
 * spacer, the button row, another spacer and the Ok button in that order. Both button handlers go
 * through CheckAll, with 0 or 1.
 */
#include "mwindows/controls/MListSelectionWindow.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

template <class ListBox>
MListBoxWindowCustomT<ListBox>::MListBoxWindowCustomT(MControl& owner, const MStringT<60>& name,
                                                      const MStringT<60>& caption)
    : MWindow(*owner.Module->GetRootControl(), name)
{
    MakeWindow(&owner, caption, true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);

    List = new ListBox(*this, "List");
    SetClientLayout(List);
    List->MinVisibleRows = 16;

    // Each call makes a bottom layout of its own for one 8 by 8 spacer, so the gap can be repeated
    // on both sides of the button row.
    const auto addSpacer = [this] {
        auto* spacer = new MSpacer(*this, "spacer", 8, 8);
        spacer->ControlType = MControlType::Empty;
        spacer->LayoutRatio = MVector2DT<int>(0, 0);
        (new MLayoutBottom(*this))->Add(*spacer);
    };
    addSpacer();

    auto* buttons = new MLayoutBottom(*this);
    SelectNoneButton = new MButton(*this, MStringT<60>(), MContent("Select none", MSet<char>(0x18)),
                                   MButton::Handler(this, &MListBoxWindowCustomT::OnSelectNone));
    SelectNoneButton->SetHelpMessage("<name>Select none</name> button deselects all items in the list.");
    buttons->Add(*SelectNoneButton);
    SelectAllButton = new MButton(*this, MStringT<60>(), MContent("Select all", MSet<char>(0x18)),
                                  MButton::Handler(this, &MListBoxWindowCustomT::OnSelectAll));
    SelectAllButton->SetHelpMessage("<name>Select all</name> button selects all items in the list.");
    buttons->Add(*SelectAllButton);

    addSpacer();
    CreateOkButton(nullptr);
}

template <class ListBox>
MListBoxWindowCustomT<ListBox>::~MListBoxWindowCustomT() = default;

template <class ListBox>
void MListBoxWindowCustomT<ListBox>::CheckAll(int check)
{
    // The count is read once, so setting a check must not add or remove items. An empty list gives
    // 0 and no call.
    const int count = List->GetCount();
    for (int index = 0; index < count; ++index)
        List->SetItemCheck(index, check, 0);
}

template <class ListBox>
void MListBoxWindowCustomT<ListBox>::OnSelectNone(MOnClickParams&)
{
    CheckAll(0);
}

template <class ListBox>
void MListBoxWindowCustomT<ListBox>::OnSelectAll(MOnClickParams&)
{
    CheckAll(1);
}

template class MListBoxWindowCustomT<MListBoxT<MList<MListBoxStringItem>>>;
