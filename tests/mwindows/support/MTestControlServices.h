#pragma once

#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControlServices.h"

#include <deque>
#include <map>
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

    /** One line per call, e.g. "DoHelp child reason 0". */
    std::vector<std::string> Calls;
    std::vector<std::string> CallsOf(const std::string& operation) const;

    /** Answers of ShowYesNo, oldest first (yes when empty). */
    std::deque<bool> YesNoAnswers;
    /** Switched states IsButtonSwitched reports. */
    std::map<const MControl*, bool> Switched;

    /** The last menu shown. */
    MControl* MenuOwner = nullptr;
    MenuHandler MenuItemHandler = nullptr;
    std::vector<MPopupMenuItem> MenuItems;
    /** Chooses an item of the last menu shown, as the menu's item event would. */
    void ChooseMenuItem(std::int64_t id);

    MControl* CreateModalButton(MControl& parent, const MButtonFace& face, MModalValue::Enum modalValue) override;
    void SetDefaultButton(MControl& button) override;
    bool IsButtonSwitched(MControl& button) override;
    void ShowControlMenu(MControl& owner, const MStringT<60>& menuID, const std::vector<MPopupMenuItem>& items,
                         MenuHandler handler) override;
    bool ShowYesNo(MControl& parent, const MStringT<60>& question, int textFlags, bool defaultSwitch,
                   const MStringT<60>& helpID, bool lastSwitch) override;
    void DoHelp(MWindowsModule& module, MHelpReason::Enum reason, MControl& control) override;
    void GenerateDocPDF(MControl& control) override;
    void GenerateScreenshot(MControl& control) override;
    void GenerateControlStructure(MControl& control) override;

private:
    MControlServices* Previous;
};
