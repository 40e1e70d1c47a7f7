#pragma once

#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "graphics/MStyleEnums.h"

#include <cstdint>
#include <vector>

class MContent;
class MControl;
class MWindowsModule;

//==============================================================================
// MControlServices: what the control core asks of the parts of the toolkit built on top of it:
// push buttons, popup menus, the standard dialogs, the help window and the documentation
// tools. The core stays below those parts and reaches them through this one interface, which
// the toolkit registers at start-up (tests register a recording double).
//==============================================================================

/** Why help is asked for. */
namespace MHelpReason
{
enum Enum : int
{
    /** F1, Command+H or the "Help" item of a control's menu. */
    KeyOrMenu = 0,
    /** The help button in a caption. */
    CaptionButton = 1,
};
} // namespace MHelpReason

/** One item of a popup menu. */
struct MPopupMenuItem
{
    MStringT<60> Text;
    /** Shown as the item's explanation. */
    MStringT<60> Description;
    /** An MStdIcon value, -1 for none. */
    int Icon = -1;
    /** Reported as the notify value of the menu's item event. */
    std::int64_t ID = 0;
};

/**
 * The face of a standard button: Text beside Icon (text to the right), unless Content is given
 * and shows something (an image, a custom renderer, markup or a non-empty text), which then
 * replaces it.
 */
struct MButtonFace
{
    const MContent* Content = nullptr;
    MStringT<60> Text;
    /** An MStdIcon value, -1 for none. */
    int Icon = -1;
};

/**
 * The services. Every operation runs on the GUI thread. While no implementation is registered
 * (Get returns null) the control core leaves out what needs one: no button is made, no menu,
 * help or documentation is shown, and a close needing confirmation is not confirmed.
 */
class MControlServices
{
public:
    /** A handler of a control for a menu's item event (the notify value is the chosen item's ID). */
    using MenuHandler = void (MControl::*)(MOnNotifyParams&);

    MControlServices() noexcept = default;
    MControlServices(const MControlServices&) = delete;
    MControlServices& operator=(const MControlServices&) = delete;
    virtual ~MControlServices() = default;

    /** The registered services; null when none. */
    static MControlServices* Get() noexcept;
    /** Registers the services (null: none); the object must outlive its registration. Returns the previous one. */
    static MControlServices* Set(MControlServices* services) noexcept;

    //==========================================================================
    // Buttons

    /**
     * A new push button child of parent with an empty ID, showing face, whose click ends its
     * window's modal loop with modalValue. The caller sizes it and registers it with a layout.
     */
    virtual MControl* CreateModalButton(MControl& parent, const MButtonFace& face, MModalValue::Enum modalValue) = 0;
    /** Makes the button a default button (the button's own SetDefault, which ends in MControl::AddDefaultButton). */
    virtual void SetDefaultButton(MControl& button) = 0;
    /** The switched state of a button control (the value compared with its switched value when it is bound to one). */
    virtual bool IsButtonSwitched(MControl& button) = 0;

    //==========================================================================
    // Menus and dialogs

    /**
     * Shows a popup menu of the items for owner as its module's one context menu (replacing the
     * previous one), placed at the pointer and shown as a modeless popup; the menu's item event
     * calls handler on owner.
     */
    virtual void ShowControlMenu(MControl& owner, const MStringT<60>& menuID, const std::vector<MPopupMenuItem>& items,
                                 MenuHandler handler) = 0;
    /**
     * The modal yes/no question over parent (the question with the text flags, the dialog's
     * default switch, a help ID and its last switch); true for yes.
     */
    virtual bool ShowYesNo(MControl& parent, const MStringT<60>& question, int textFlags, bool defaultSwitch,
                           const MStringT<60>& helpID, bool lastSwitch) = 0;

    //==========================================================================
    // Help and documentation

    /** Shows the help window of the module for control; returns when it was closed. */
    virtual void DoHelp(MWindowsModule& module, MHelpReason::Enum reason, MControl& control) = 0;
    /** Writes the documentation of the control as a PDF. */
    virtual void GenerateDocPDF(MControl& control) = 0;
    /** Saves a screenshot of the control's window. */
    virtual void GenerateScreenshot(MControl& control) = 0;
    /** Writes the structure of the control's window to an XML file. */
    virtual void GenerateControlStructure(MControl& control) = 0;
};
