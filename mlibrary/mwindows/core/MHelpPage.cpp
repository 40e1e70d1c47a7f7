#include "mwindows/core/MHelpPage.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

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
    page.Markup = helpTemplate;
    page.Markup << body;
    return page;
}
