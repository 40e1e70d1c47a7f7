#include "MTestControlServices.h"

#include "../../common/MLinesOf.h"

namespace
{
std::string NameOf(const MControl& control)
{
    return control.ID.IsEmpty() ? std::string("(button)") : control.ID.GetSTDString();
}
} // namespace

std::vector<std::string> MTestControlServices::CallsOf(const std::string& operation) const
{
    return MLinesOf(Calls, operation);
}

void MTestControlServices::ChooseMenuItem(std::int64_t id)
{
    if (MenuOwner == nullptr || MenuItemHandler == nullptr)
        return;
    MOnNotifyParams params;
    params.Value = static_cast<std::intptr_t>(id);
    (MenuOwner->*MenuItemHandler)(params);
}

MControl* MTestControlServices::CreateModalButton(MControl& parent, const MButtonFace& face,
                                                  MModalValue::Enum modalValue)
{
    Calls.push_back("CreateModalButton " + NameOf(parent) + " \"" + face.Text.GetSTDString() + "\" icon " +
                    std::to_string(face.Icon) + " modal " + std::to_string(modalValue) +
                    (face.Content != nullptr ? " content" : ""));
    return new MTestButton(parent, face, modalValue);
}

void MTestControlServices::SetDefaultButton(MControl& button)
{
    Calls.push_back("SetDefaultButton " + static_cast<MTestButton&>(button).Face.Text.GetSTDString());
    static_cast<MTestButton&>(button).IsDefault = true;
    button.AddDefaultButton(button);
}

bool MTestControlServices::IsButtonSwitched(MControl& button)
{
    const auto found = Switched.find(&button);
    return found != Switched.end() && found->second;
}

void MTestControlServices::ShowControlMenu(MControl& owner, const MStringT<60>& menuID,
                                           const std::vector<MPopupMenuItem>& items, MenuHandler handler)
{
    std::string line = "ShowControlMenu " + NameOf(owner) + " " + menuID.GetSTDString();
    for (const MPopupMenuItem& item : items)
        line += " [" + item.Text.GetSTDString() + "|" + item.Description.GetSTDString() + "|" +
                std::to_string(item.Icon) + "|" + std::to_string(item.ID) + "]";
    Calls.push_back(line);
    MenuOwner = &owner;
    MenuItemHandler = handler;
    MenuItems = items;
}

bool MTestControlServices::ShowYesNo(MControl& parent, const MStringT<60>& question, int textFlags, bool defaultSwitch,
                                     const MStringT<60>& helpID, bool lastSwitch)
{
    Calls.push_back("ShowYesNo " + NameOf(parent) + " \"" + question.GetSTDString() + "\" " +
                    std::to_string(textFlags) + " " + std::to_string(defaultSwitch) + " \"" + helpID.GetSTDString() +
                    "\" " + std::to_string(lastSwitch));
    if (YesNoAnswers.empty())
        return true;
    const bool answer = YesNoAnswers.front();
    YesNoAnswers.pop_front();
    return answer;
}

void MTestControlServices::DoHelp(MWindowsModule&, MHelpReason::Enum reason, MControl& control)
{
    Calls.push_back("DoHelp " + NameOf(control) + " reason " + std::to_string(reason));
}

void MTestControlServices::GenerateDocPDF(MControl& control)
{
    Calls.push_back("GenerateDocPDF " + NameOf(control));
}

void MTestControlServices::GenerateScreenshot(MControl& control)
{
    Calls.push_back("GenerateScreenshot " + NameOf(control));
}

void MTestControlServices::GenerateControlStructure(MControl& control)
{
    Calls.push_back("GenerateControlStructure " + NameOf(control));
}
