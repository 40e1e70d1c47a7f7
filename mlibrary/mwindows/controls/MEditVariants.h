#pragma once

#include "kernel/MList.h"
#include "kernel/MStringList.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MMenu.h"

//==============================================================================
// The specialised edits: the combo edit with its menu of predefined texts, the password edit
// and the multi-line edit of definitions.
//==============================================================================

/**
 * An edit with a "Menu" button on its right that drops down a menu of predefined texts;
 * choosing one replaces the text without a change event. Up and Down open the menu too.
 */
class MComboEdit : public MEdit
{
public:
    /** An entry of the drop-down menu: one text, its index as ID. */
    class MenuItem : public MMenuItem
    {
    public:
        MenuItem(const MStringT<60>& text, long long id);
        MStringT<60> Text;
    };
    using DropDownMenu = MMenuT<MList<MenuItem>>;

    MComboEdit(MControl& parent, const MStringT<60>& name, const MStringT<60>& text);
    /** Deletes the drop-down menu (unless the module closed it first). */
    ~MComboEdit() override;

    /** The edit's attributes, then the texts of the "item" children of "items" ("text" required). */
    void LoadDefinition(MXmlItem& element) override;
    void GetHelpInfo(MXmlItem& help) override;
    bool HasHelpInfo() override { return true; }
    /** Up and Down open the menu (and never move the caret). */
    int Event(const MSystemEventParams& event) override;

    /** The menu's entries become the texts, in order. */
    void SetList(const MStringList& texts);
    void InitMenuButton();
    void OnMenuButtonClick(MOnClickParams& params);
    /** A chosen entry's text becomes the edit's text. */
    void OnShowMenuHandler(MOnNotifyParams& params);

    /** The drop-down menu, a popup window of the module; null once the module has closed it. */
    DropDownMenu* DropDown = nullptr;
    MButton* MenuButton = nullptr;

private:
    void OpenMenu();
    void OnDropDownDestroyed(MOnNotifyParams& params);
};

/**
 * A single-line edit that shows "#" for every character until its "Show" switch is on. Its text
 * is never written to a state file nor taken from one, and while masked it gives nothing to the
 * clipboard.
 */
class MEditPassword : public MEdit
{
public:
    MEditPassword(MControl& parent, const MStringT<60>& name, const MStringT<60>& text, char keyboardButton);
    ~MEditPassword() override;

    /** The control's state without the text. */
    bool SaveState(MXmlItem& item) override;
    /** The control's state; a saved text is ignored. */
    void LoadState(MXmlItem& item) override;

    void OnChangeShowPassword(MOnClickParams& params);

    char ShowSwitch = 0;
    MButton* ShowButton = nullptr;
};

/** The edit of the "multilineedit" element: many lines, at least five high, taking the spare height. */
class MEditMultiLine : public MEdit
{
public:
    MEditMultiLine(MControl& parent, const MStringT<60>& name, const MStringT<60>& text, char keyboardButton);
    ~MEditMultiLine() override;
};
