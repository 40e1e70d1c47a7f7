#pragma once

#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "mwindows/core/MControl.h"

#include <cstdint>

//==============================================================================
// MWindowMenu: a popup window that behaves like a menu: shown at the pointer, closed by a click
// on one of its items or by losing the activation, and reporting the item clicked.
//==============================================================================

/**
 * A menu window. Its items are child controls that keep their item ID in their Tags under
 * ItemIDTag (a number stored as a plain pointer) and have OnItemClick among their click
 * handlers. GUI thread only.
 */
class MWindowMenu : public MControl
{
public:
    /** The tag under which an item control keeps its item ID. */
    static constexpr std::uint32_t ItemIDTag = 0;

    /** A menu window under the module's root control, owned by control's window (none for the root). */
    MWindowMenu(MControl& control, const MStringT<60>& id);
    ~MWindowMenu() override;

    /** Sizes the menu, places it at the pointer on the pointer's screen and shows it as a popup. */
    void ShowMenu();
    /** An item was chosen: the menu closes with the ID as its modal result, then OnMenuItem is queued with it. */
    virtual void MenuItemClick(std::int64_t id);
    /** The click handler of the items. */
    void OnItemClick(MOnClickParams& params);

    /** Queued with the chosen item's ID as the notify value (Sender: the menu). */
    MEvent<MOnNotifyParams> OnMenuItem;
};
