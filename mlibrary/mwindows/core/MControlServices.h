#pragma once

#include "kernel/MCharFilter.h"
#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/core/MContent.h"

#include <cstdint>
#include <vector>

class MControl;
class MValue;
class MWindowsModule;
struct MValueSetMenuPlan;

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
    /** When it shows something, the item shows this content instead of text, description and icon. */
    MContent Content;
    /** A disabled item is shown but cannot be chosen. */
    bool Enabled = true;
};

/** Parameters of the events raised with an edited text (Sender: the raising window). */
struct MOnStringParams : MOnNotifyParams
{
    MStringT<60> Text;
};

/**
 * A request for the small text-entry window over a value control: the title, the text to edit,
 * the filter applied to typed characters and, for the window that edits the value itself (not a
 * range's maximum), the value that adds its own editing controls to it.
 */
struct MEditTextRequest
{
    MStringT<60> Title;
    MStringT<60> Text;
    const MCharFilter::Interface* Filter = nullptr;
    /** The value's CustomizeTextEditor runs on the new window; null for a maximum. */
    MValue* Customize = nullptr;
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
    /** A handler of a control for the Ok event of a text-entry window (the edited text). */
    using TextHandler = void (MControl::*)(MOnStringParams&);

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

    /**
     * Shows the menu of a value's selectable values for owner as its module's one context menu:
     * a grid of buttons, a simple menu or the grouped window, as the plan says. Choosing an entry
     * calls handler on owner with the entry's value index. Nothing until the menus exist.
     */
    virtual void ShowValueSetMenu(MControl& owner, const MValueSetMenuPlan& plan, MenuHandler handler);
    /**
     * Opens the text-entry window over owner; Ok calls handler on owner with the text. Returns
     * the window, which owner keeps and deletes; null when none was opened (the base opens none).
     */
    virtual MControl* ShowEditText(MControl& owner, const MEditTextRequest& request, TextHandler handler);
    /**
     * Asks modally over parent for a line of text (the title's question) and an information text
     * (under infoTitle), each starting with what it holds; true when confirmed, text and info then
     * hold the answers. The base shows nothing and answers false.
     */
    virtual bool ShowEditTextAndInfo(MControl& parent, const MStringT<60>& title, MStringT<60>& text,
                                     const MStringT<60>& infoTitle, MStringT<60>& info);

    //==========================================================================
    // Help and documentation

    /**
     * Shows content modally in the details window with the title, owned by owner's window (null:
     * none); with generate the window offers "Display in web browser". True when the user left
     * it through that button. The base shows nothing and answers false.
     */
    virtual bool ShowDetailsWithGenerate(MControl* owner, const MContent& content, const MStringT<60>& title,
                                         bool generate);
    /** Shows an error message with the default title over parent. Nothing in the base. */
    virtual void ShowError(MControl& parent, const MContent& content);
    /** Shows an information with the default title over parent. Nothing in the base. */
    virtual void ShowInfo(MControl& parent, const MContent& content);
    /**
     * The modal yes/no question over parent, given as markup (names in it escaped by the caller),
     * with the default title; No is the default button unless yesIsDefault. True for Yes; the
     * base asks nobody and answers false.
     */
    virtual bool AskYesNo(MControl& parent, const MStringT<60>& markup, bool yesIsDefault);
    /**
     * The modal one-line text entry over parent with a title (plain text) and Ok and Cancel: text
     * is the initial text and, after Ok, the text entered; true for Ok. False with text unchanged
     * after Cancel, and in the base, which asks nobody.
     */
    virtual bool AskText(MControl& parent, const MStringT<60>& title, MStringT<60>& text);
    /** AskText on several lines (line feeds allowed); the base asks nobody and answers false. */
    virtual bool AskTextMultiLine(MControl& parent, const MStringT<60>& title, MStringT<60>& text);
    /**
     * Generates the HTML documentation of control and returns the path of its page (empty:
     * nothing to open); throws MException when that fails. The base writes none.
     */
    virtual MStringT<60> GenerateDoc(MControl& control);
    /** Writes the documentation of the control as a PDF. */
    virtual void GenerateDocPDF(MControl& control) = 0;
    /** Saves a screenshot of the control's window. */
    virtual void GenerateScreenshot(MControl& control) = 0;
    /** Writes the structure of the control's window to an XML file. */
    virtual void GenerateControlStructure(MControl& control) = 0;
};
