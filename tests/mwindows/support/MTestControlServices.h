#pragma once

#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/core/MValueSetMenu.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

//==============================================================================
// MTestControlServices: a recording stand-in for the buttons, menus, dialogs, help window and
// documentation tools the control core reaches through MControlServices. Every call is logged
// as one line with its arguments; buttons are plain test buttons, menus are only remembered
// (a test chooses an item with ChooseMenuItem), yes/no questions take scripted answers.
//==============================================================================

/** The button the services make: a control that remembers its face, modal value and default mark. */
class MTestButton : public MControl
{
public:
    MTestButton(MControl& parent, const MButtonFace& face, MModalValue::Enum modalValue)
        : MControl(parent, MStringT<60>()), Face(face), ModalValue(modalValue)
    {
    }

    MButtonFace Face;
    MModalValue::Enum ModalValue;
    bool IsDefault = false;
    /** Events the window passed to this default button. */
    std::vector<int> PostEvents;
    /** PostEvent's answer. */
    int PostEventResult = 0;

    int PostEvent(const MSystemEventParams& event) override
    {
        PostEvents.push_back(event.Type);
        return PostEventResult;
    }
};

class MTestControlServices : public MControlServices
{
public:
    /** Registers itself while it lives. */
    MTestControlServices() : Previous(MControlServices::Set(this)) {}
    ~MTestControlServices() override { MControlServices::Set(Previous); }

    /** One line per call, e.g. "ShowDetails w \"Help\" generate 1 stml". */
    std::vector<std::string> Calls;
    std::vector<std::string> CallsOf(const std::string& operation) const;

    /** Answers of ShowYesNo and AskYesNo, oldest first (yes when empty). */
    std::deque<bool> YesNoAnswers;
    /** Answers of AskText, oldest first: a text for Ok, nothing for Cancel (Cancel when empty). */
    std::deque<std::optional<std::string>> TextAnswers;
    /** Switched states IsButtonSwitched reports. */
    std::map<const MControl*, bool> Switched;

    /** The last menu shown. */
    MControl* MenuOwner = nullptr;
    MenuHandler MenuItemHandler = nullptr;
    std::vector<MPopupMenuItem> MenuItems;
    /** Chooses an item of the last menu shown, as the menu's item event would. */
    void ChooseMenuItem(std::int64_t id);

    /** The last value-set menu shown (its plan) and the last text-entry request. */
    MValueSetMenuPlan ValueSetMenu;
    MEditTextRequest EditText;
    MControl* EditTextOwner = nullptr;
    TextHandler EditTextHandler = nullptr;
    /** The cursor the GUI forced while the last text entry showed. */
    MStdCursor::Enum EditTextCursor = MStdCursor::NoOpinion;
    /** Confirms the last text entry with the text, as its Ok event would. */
    void ConfirmEditText(const MStringT<60>& text);

    /** The details window's answer ("Display in web browser" chosen). */
    bool DetailsAnswer = false;
    /** The last content shown in the details window. */
    MContent Details;
    /** GenerateDoc's path, or its failure when FailDoc is not empty. */
    MStringT<60> DocPath;
    MStringT<60> FailDoc;

    MControl* CreateModalButton(MControl& parent, const MButtonFace& face, MModalValue::Enum modalValue) override;
    void SetDefaultButton(MControl& button) override;
    bool IsButtonSwitched(MControl& button) override;
    void ShowControlMenu(MControl& owner, const MStringT<60>& menuID, const std::vector<MPopupMenuItem>& items,
                         MenuHandler handler) override;
    bool ShowYesNo(MControl& parent, const MStringT<60>& question, int textFlags, bool defaultSwitch,
                   const MStringT<60>& helpID, bool lastSwitch) override;
    void ShowValueSetMenu(MControl& owner, const MValueSetMenuPlan& plan, MenuHandler handler) override;
    MControl* ShowEditText(MControl& owner, const MEditTextRequest& request, TextHandler handler) override;
    bool ShowDetailsWithGenerate(MControl* owner, const MContent& content, const MStringT<60>& title,
                                 bool generate) override;
    void ShowError(MControl& parent, const MContent& content) override;
    void ShowInfo(MControl& parent, const MContent& content) override;
    bool AskYesNo(MControl& parent, const MStringT<60>& markup, bool yesIsDefault) override;
    bool AskText(MControl& parent, const MStringT<60>& title, MStringT<60>& text) override;
    /** Answers from TextAnswers as AskText does. */
    bool AskTextMultiLine(MControl& parent, const MStringT<60>& title, MStringT<60>& text) override;
    MStringT<60> GenerateDoc(MControl& control) override;
    void GenerateDocPDF(MControl& control) override;
    void GenerateScreenshot(MControl& control) override;
    void GenerateControlStructure(MControl& control) override;

private:
    MControlServices* Previous;
};
