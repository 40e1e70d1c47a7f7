/*
 * Default preset operations for controls that do not override them: the element's "name" becomes
 * its caption, and a save asks for a name and information and stores only these.
 */
#include "mwindows/core/MPresetBase.h"

#include "kernel/MXmlItem.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlServices.h"

bool MPresetBase::IsPresetContentNeedData()
{
    return false;
}

bool MPresetBase::GetPresetContent(MXmlItem& preset, MContent& content, MControl&)
{
    if (!preset.HasAttribute("name"))
        return false;
    const MStringT<60> name = preset.GetAttribute().GetString();
    // Centred vertically on one line, as list rows show their texts.
    content = MContent(name.IsEmpty() ? MStringT<60>("Unnamed preset") : name, MSet<char>(24));
    return true;
}

bool MPresetBase::SavePreset(MXmlItem& preset, int index, MControl& control, bool silent, const MStringT<60>& name)
{
    // Nothing is written here, so the name passed in is ignored in a silent save.
    if (silent)
        return true;
    MControlServices* services = MControlServices::Get();
    if (!services)
        return false;
    MStringT<60> text = name;
    if (text.IsEmpty())
    {
        text = MStringT<60>("Preset ");
        // The index counts from zero and the suggested number from one: index 0 gives "Preset 1".
        text << MStringT<60>(static_cast<long long>(index) + 1);
    }
    MStringT<60> info = preset.GetAttribute("info", MStringT<60>());
    // A preset needs a name: the question comes back until one is given or it is cancelled.
    do
    {
        // Cancelling returns before either attribute is written, so the preset keeps its old name
        // and information.
        if (!services->ShowEditTextAndInfo(control, "Enter the name of the new preset", text, "Information", info))
            return false;
    } while (text.IsEmpty());
    preset.SetAttribute("name", MVariant(text));
    preset.SetAttribute("info", MVariant(info));
    return true;
}

bool MPresetBase::LoadPreset(MXmlItem&, MControl*)
{
    return false;
}

void MPresetBase::RandomizeUsingPresets() {}
