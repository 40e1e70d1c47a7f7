/*
 * Builds the markup that explains a control and shows it in a details window. DoHelp calls
 * MHelpPage::Build, which collects help records from the control up through the ancestors it
 * borrows from, adds the list that GetSubControlHelp gathers below the control where the walk
 * ends, and lets Compose join both behind the tag sets. A page without content yields a short
 * notice or nothing. IsHelpAvailable works out separately whether there is help to offer.
 */
#include "mwindows/core/MHelpPage.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/styles/MWindows.h"

// Compose looks up "info", "control" and "controlitem" as literals, so a value changed here must
// be changed there too.
const char* const MControl::HelpInfoInstanceAttribute = "info";
const char* const MControl::HelpInfoControlAttribute = "control";
const char* const MControl::HelpInfoControlName = "controlname";
const char* const MControl::HelpInfoControlItemElement = "controlitem";
const char* const MControl::HelpInfoTemplate =
    "<tagset name=\"name\"><l1><cred></tagset>"
    "<tagset name=\"shortcut\"><p><cgreen></tagset>"
    "<tagset name=\"shortcutnop\"><cgreen></tagset>"
    "<tagset name=\"control\"><cgreen></tagset>"
    "<tagset name=\"value\"><cgreen></tagset>"
    "<tagset name=\"reference\"><cred><i></tagset>"
    "<tagset name=\"symbol\"><cgreen></tagset>"
    "<tagset name=\"example\"><i></tagset>"
    "<tagset name=\"range\"><cgreen></tagset>"
    "<tagset name=\"module\"><b><cred></tagset>";

namespace
{
/** A caption button whose help text its control's page lists. */
bool ContributesHelp(const MCaptionButton& button, bool needInclude)
{
    // IsHelpAvailable passes needInclude as true and GetSubControlHelp passes false, so a visible
    // button without IncludeInParentHelp is listed on the page but does not by itself make help
    // available.
    return (button.ButtonFlags & MCaptionButtonFlags::Visible) != 0 &&
           (!needInclude || (button.ButtonFlags & MCaptionButtonFlags::IncludeInParentHelp) != 0) &&
           !button.HelpText.IsEmpty();
}
} // namespace

//==============================================================================
// The help of one control

void MControl::GetHelpInfo(MXmlItem& help)
{
    // Without a text the record stays untouched, so in Build's walk a text written earlier by a
    // descendant survives.
    if (!HelpText.IsEmpty())
        help.SetAttribute(MStringT<60>(HelpInfoInstanceAttribute), MVariant(HelpText));
}

void MControl::SetHelpMessage(const MStringT<60>& text)
{
    HelpText = text;
    // Clearing the text leaves UseParentHelp and the caption buttons as an earlier call set them.
    if (text.IsEmpty())
        return;
    Flags.UseParentHelp = false;
    CaptionButtons |= MCaptionButtonBits::Help;
}

bool MControl::IsHelpAvailable(bool deep)
{
    if (!HelpText.IsEmpty())
        return true;
    // With deep set, HasHelpInfo can settle the answer as true; otherwise the search goes on.
    // Without deep, a control that has no text and is no HelpRoot answers false before its buttons
    // and children are looked at.
    if (deep ? HasHelpInfo() : !Flags.HelpRoot)
        return deep;
    for (MCaptionButton* button : UserCaptionButtons)
        if (ContributesHelp(*button, true))
            return true;
    for (MControl* child : SubControls)
        if (child->Flags.Visible && child->Flags.IncludeInParentHelp && child->IsHelpAvailable(false))
            return true;
    return false;
}

//==============================================================================
// The help window

MStringT<60> MWindowsModule::GetSubControlHelp(MHelpReason::Enum reason, MControl& control)
{
    MStringT<60> result;
    // The flag is tested again at each nested HelpRoot, so one that lacks it adds nothing, not
    // even its buttons.
    if (!control.Flags.ShowSubControlHelp)
        return result;
    for (MCaptionButton* button : control.UserCaptionButtons)
        if (ContributesHelp(*button, false))
            result << "<p><s/><left>" << button->HelpText;
    for (MControl* child : control.SubControls)
    {
        if (!child->Flags.Visible)
            continue;
        // A HelpRoot child contributes its own list instead of its text, whatever its
        // IncludeInParentHelp says, and that list is appended without the duplicate test.
        if (child->Flags.HelpRoot)
            result << GetSubControlHelp(reason, *child);
        else if (child->Flags.IncludeInParentHelp)
        {
            MXmlItem record;
            child->GetHelpInfo(record);
            // HasAttribute also selects the attribute that GetAttribute without arguments returns
            // below, so no other lookup may come between them.
            if (!record.HasAttribute(MStringT<60>(MControl::HelpInfoInstanceAttribute)))
                continue;
            // A text already listed (or contained in one listed) is not repeated.
            const MStringT<60> text = record.GetAttribute().GetString();
            // Order matters: "Gain" after "Gain of the filter" is skipped, while the reverse order
            // lists both.
            if (result.SearchT(text, 0) < 0)
                result << "<p><s/><left>" << text;
        }
    }
    return result;
}

MHelpPage MHelpPage::Build(MWindowsModule& module, MHelpReason::Enum reason, MControl& control)
{
    MXmlItem record;
    MControl* subject = &control;
    // For a knob with UseParentHelp inside a panel without it, the record receives the knob's
    // help, then the panel's, and the panel becomes the subject. A window ends the walk even if
    // its own UseParentHelp is set.
    while (subject->Window != subject && subject->Flags.UseParentHelp && subject->Parent != nullptr)
    {
        subject->GetHelpInfo(record);
        subject = subject->Parent;
    }
    subject->GetHelpInfo(record);
    MHelpPage page = Compose(record, module.GetSubControlHelp(reason, *subject), MControl::HelpInfoTemplate);
    page.Subject = subject;
    return page;
}

void MWindowsModule::DoHelp(MHelpReason::Enum reason, MControl* control)
{
    MControlServices* services = MControlServices::Get();
    if (control == nullptr || services == nullptr)
        return;
    const MHelpPage page = MHelpPage::Build(*this, reason, *control);
    MControl& subject = *page.Subject;
    if (!page.HasContent)
    {
        if (reason == MHelpReason::CaptionButton)
            services->ShowDetailsWithGenerate(subject.Window,
                                              MContent("Sorry, no help is defined for this control.", MSet<char>(0x18)),
                                              "Help", true);
        return;
    }
    try
    {
        // Help texts come from definition files: markup the tokenizer refuses is shown as an
        // error instead of escaping into the event handler that asked for help.
        auto* document = new MSTML();
        // The content takes the document before Load runs, so that it already holds it if Load
        // throws.
        const MContent content(document);
        document->Load(page.Markup);
        if (!services->ShowDetailsWithGenerate(subject.Window, content, "Help", true))
            return;
        MFile::ExecuteWWW(services->GenerateDoc(subject));
    }
    catch (MException& exception)
    {
        services->ShowError(subject, MContent(exception.GetMessage(), MSet<char>(0x18)));
    }
}

const char* const MHelpPage::SubControlHint =
    "Move mouse cursor on a control and press F1 to get detailed info about it. If the F1 key is captured by "
    "another application, try using Ctrl+F1 or Ctrl+H.";

MHelpPage MHelpPage::Compose(const MXmlItem& record, const MStringT<60>& subControlHelp,
                             const MStringT<60>& helpTemplate)
{
    MHelpPage page;
    MStringT<60> body;
    // The record is read only; the attribute cache of HasAttribute belongs to the element.
    MXmlItem& item = const_cast<MXmlItem&>(record);
    if (item.HasAttribute("info"))
    {
        body << "<p><s/>" << item.GetAttribute().GetString();
        page.HasContent = true;
    }
    if (!subControlHelp.IsEmpty())
    {
        body << subControlHelp << "<p/><p><i><cgreen>" << SubControlHint << "</cgreen></i>";
        page.HasContent = true;
    }
    const bool hasControl = item.HasAttribute("control");
    const MStringT<60> control = hasControl ? item.GetAttribute().GetString() : MStringT<60>();
    bool hasItems = false;
    for (MXmlItem* child = record.GetFirstChild(); child != nullptr && !hasItems; child = child->GetNext())
        hasItems = child->GetName() == "controlitem";
    if (hasControl || hasItems)
    {
        // The "Control meaning" heading appears only when a usage section follows; a page with
        // just "info" or sub-control help has neither heading.
        if (!body.IsEmpty())
        {
            MStringT<60> banner("<center invert=1 singleline=1><l2>Control meaning</l2></center><left>");
            banner << body << "<p/>";
            body = banner;
        }
        body << "<center invert=1 singleline=1><l2>General control usage</l2></center><tr><td><left>";
        body << control;
        for (MXmlItem* child = record.GetFirstChild(); child != nullptr; child = child->GetNext())
            if (child->GetName() == "controlitem")
                body << "<li>" << child->GetValue().GetString() << "</li>";
        body << "</td></tr>";
        page.HasContent = true;
    }
    // The template goes in even when the body is empty, so callers must test HasContent and not
    // whether Markup is empty.
    page.Markup = helpTemplate;
    page.Markup << body;
    return page;
}
