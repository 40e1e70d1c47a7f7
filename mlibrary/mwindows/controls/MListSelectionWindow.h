#pragma once

#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MListBoxItem.h"
#include "mwindows/core/MControl.h"

class MButton;

//==============================================================================
// MListBoxWindowCustomT: a small dialog showing a list of items (normally with check boxes)
// with "Select none", "Select all" and Ok. The opener fills the list, shows the window modally
// and reads the checks afterwards.
//==============================================================================

template <class ListBox>
class MListBoxWindowCustomT : public MWindow
{
public:
    /** A hidden window owned by owner's window, with the list (16 rows at least) and the buttons. */
    MListBoxWindowCustomT(MControl& owner, const MStringT<60>& name, const MStringT<60>& caption);
    ~MListBoxWindowCustomT() override;

    /** Unchecks every item, without item-check events. */
    void OnSelectNone(MOnClickParams& params);
    /** Checks every item (also those scrolled out of view), without item-check events. */
    void OnSelectAll(MOnClickParams& params);

    /** The list ("List"), a child of the window. */
    ListBox* List = nullptr;
    MButton* SelectNoneButton = nullptr;
    MButton* SelectAllButton = nullptr;

private:
    void CheckAll(int check);
};

/** The list selection window of string items. */
using MListSelectionWindow = MListBoxWindowCustomT<MListBoxT<MList<MListBoxStringItem>>>;

extern template class MListBoxWindowCustomT<MListBoxT<MList<MListBoxStringItem>>>;
