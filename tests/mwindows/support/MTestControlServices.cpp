/*
 * Acts as the control services by writing calls into Calls as text lines and answering from queues
 * and fields the test fills beforehand. Nothing waits for a user: a menu or text entry only stores
 * its owner and handler, and ChooseMenuItem or ConfirmEditText later calls that handler on that
 * owner. The show call must therefore come first, and the owner must still exist when the test
 * chooses or confirms. Yes/no questions share one answer queue and text questions another, both
 * used up in call order.
 */
#include "MTestControlServices.h"

#include "kernel/MException.h"
#include "mwindows/core/MContent.h"
#include "mwindows/styles/MWindows.h"

#include "../../common/MLinesOf.h"

namespace
{
std::string NameOf(const MControl& control)
{
    // Buttons from CreateModalButton get an empty ID, so the log shows them all as "(button)".
    return control.ID.IsEmpty() ? std::string("(button)") : control.ID.GetSTDString();
}
} // namespace

std::vector<std::string> MTestControlServices::CallsOf(const std::string& operation) const
{
    return MLinesOf(Calls, operation);
}

void MTestControlServices::ChooseMenuItem(std::int64_t id)
{
    // Does nothing until a menu has been shown. Afterwards the owner and handler stay set, so one
    // menu can be chosen from repeatedly.
    if (MenuOwner == nullptr || MenuItemHandler == nullptr)
        return;
    MOnNotifyParams params;
    // The handler receives the item's ID in Value; it is not checked against MenuItems.
    params.Value = static_cast<std::intptr_t>(id);
    (MenuOwner->*MenuItemHandler)(params);
}

MControl* MTestControlServices::CreateModalButton(MControl& parent, const MButtonFace& face,
                                                  MModalValue::Enum modalValue)
{
    // A face with the text Ok, icon 2 and no content, made in control w with modal value 1, logs:
    // CreateModalButton w "Ok" icon 2 modal 1.
    Calls.push_back("CreateModalButton " + NameOf(parent) + " \"" + face.Text.GetSTDString() + "\" icon " +
                    std::to_string(face.Icon) + " modal " + std::to_string(modalValue) +
                    (face.Content != nullptr ? " content" : ""));
    return new MTestButton(parent, face, modalValue);
}

void MTestControlServices::SetDefaultButton(MControl& button)
{
    // The casts are unchecked, so the button must be an MTestButton, as CreateModalButton makes.
    Calls.push_back("SetDefaultButton " + static_cast<MTestButton&>(button).Face.Text.GetSTDString());
    static_cast<MTestButton&>(button).IsDefault = true;
    button.AddDefaultButton(button);
}

bool MTestControlServices::IsButtonSwitched(MControl& button)
{
    // Uses find rather than indexing, so a button the test never listed reads as not switched and
    // is not added to the map. The query leaves no line in Calls.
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
    // ShowValueSetMenu writes the same two fields, so ChooseMenuItem always goes to whichever kind
    // of menu was shown last.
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
    // An empty queue means yes, whatever defaultSwitch says. With the answers {false}, the first
    // question gets no and the next ones yes.
    if (YesNoAnswers.empty())
        return true;
    const bool answer = YesNoAnswers.front();
    YesNoAnswers.pop_front();
    return answer;
}

void MTestControlServices::ShowValueSetMenu(MControl& owner, const MValueSetMenuPlan& plan, MenuHandler handler)
{
    // Indexed by plan.Kind, so the order must follow the values of that enum.
    static const char* const forms[] = {"grid", "menu", "grouped"};
    Calls.push_back("ShowValueSetMenu " + NameOf(owner) + " " + forms[plan.Kind] + " entries " +
                    std::to_string(plan.Entries.size()) + " columns " +
                    std::to_string(plan.Kind == MValueSetMenuPlan::SimpleMenu ? plan.ListColumns : plan.Columns));
    MenuOwner = &owner;
    MenuItemHandler = handler;
    ValueSetMenu = plan;
}

MControl* MTestControlServices::ShowEditText(MControl& owner, const MEditTextRequest& request, TextHandler handler)
{
    Calls.push_back("ShowEditText " + NameOf(owner) + " \"" + request.Title.GetSTDString() + "\" \"" +
                    request.Text.GetSTDString() + "\"" + (request.Customize != nullptr ? " customize" : ""));
    EditText = request;
    EditTextOwner = &owner;
    EditTextHandler = handler;
    // Read during the call, because the caller may change the forced cursor once this returns.
    EditTextCursor = MWindows::Instance != nullptr ? MWindows::Instance->GetCursor() : MStdCursor::NoOpinion;
    // The window the control keeps: a plain window under the module's root.
    MControl* root = owner.Window != nullptr && owner.Window->Module != nullptr
                         ? owner.Window->Module->GetRootControl()
                         : nullptr;
    // Null when the owner has no window, module or root control to hang the new control under.
    return root != nullptr ? new MControl(*root, "ValueByText") : nullptr;
}

void MTestControlServices::ConfirmEditText(const MStringT<60>& text)
{
    if (EditTextOwner == nullptr || EditTextHandler == nullptr)
        return;
    MOnStringParams params;
    params.Text = text;
    (EditTextOwner->*EditTextHandler)(params);
}

bool MTestControlServices::ShowDetailsWithGenerate(MControl* owner, const MContent& content,
                                                   const MStringT<60>& title, bool generate)
{
    // Content flagged as STML is logged just as "stml"; other content is logged with its text.
    const bool document = (content.Data().Flags & MContentData::HasSTML) != 0;
    Calls.push_back("ShowDetails " + (owner != nullptr ? NameOf(*owner) : std::string("(none)")) + " \"" +
                    title.GetSTDString() + "\" generate " + std::to_string(generate) +
                    (document ? std::string(" stml") : " \"" + content.GetText().GetSTDString() + "\""));
    Details = content;
    return DetailsAnswer;
}

void MTestControlServices::ShowError(MControl& parent, const MContent& content)
{
    Calls.push_back("ShowError " + NameOf(parent) + " \"" + content.GetText().GetSTDString() + "\"");
}

void MTestControlServices::ShowInfo(MControl& parent, const MContent& content)
{
    Calls.push_back("ShowInfo " + NameOf(parent) + " \"" + content.GetText().GetSTDString() + "\"");
}

bool MTestControlServices::AskYesNo(MControl& parent, const MStringT<60>& markup, bool yesIsDefault)
{
    Calls.push_back("AskYesNo " + NameOf(parent) + " \"" + markup.GetSTDString() + "\" " + std::to_string(yesIsDefault));
    // Takes from the same queue as ShowYesNo, so a test mixing both must list the answers in the
    // order the questions come.
    if (YesNoAnswers.empty())
        return true;
    const bool answer = YesNoAnswers.front();
    YesNoAnswers.pop_front();
    return answer;
}

bool MTestControlServices::AskText(MControl& parent, const MStringT<60>& title, MStringT<60>& text)
{
    Calls.push_back("AskText " + NameOf(parent) + " \"" + title.GetSTDString() + "\" \"" + text.GetSTDString() + "\"");
    // Cancel comes from an empty queue or from an entry without a text; only the latter has
    // something to remove. With {"a", nothing}, the first call sets text to a and returns true,
    // and the second and later calls return false and leave text as it was.
    if (TextAnswers.empty() || !TextAnswers.front())
    {
        if (!TextAnswers.empty())
            TextAnswers.pop_front();
        return false;
    }
    text = MStringT<60>(TextAnswers.front()->c_str());
    TextAnswers.pop_front();
    return true;
}

bool MTestControlServices::AskTextMultiLine(MControl& parent, const MStringT<60>& title, MStringT<60>& text)
{
    Calls.push_back("AskTextMultiLine " + NameOf(parent) + " \"" + title.GetSTDString() + "\" \"" + text.GetSTDString() + "\"");
    // Shares TextAnswers with AskText, including its rules for Cancel.
    if (TextAnswers.empty() || !TextAnswers.front())
    {
        if (!TextAnswers.empty())
            TextAnswers.pop_front();
        return false;
    }
    text = MStringT<60>(TextAnswers.front()->c_str());
    TextAnswers.pop_front();
    return true;
}

MStringT<60> MTestControlServices::GenerateDoc(MControl& control)
{
    Calls.push_back("GenerateDoc " + NameOf(control));
    // The call is already logged here, so a test sees the attempt in Calls even when FailDoc makes
    // it throw.
    if (!FailDoc.IsEmpty())
        throw MException(MStringT<60>(), FailDoc, 0);
    return DocPath;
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
