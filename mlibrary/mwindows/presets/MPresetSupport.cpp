/*
 * Small helpers for the preset code: text and element name comparison, folder lookup, stepping
 * through the element tree, data root paths and integer attributes with a default. They keep no
 * state of their own; the folder lookup builds on the comparison helpers.
 */
#include "mwindows/presets/MPresetSupport_p.h"

#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MSystemPath.h"
#include "kernel/MVariant.h"

#include <climits>

// Compares code by code, so "Bass" and "bass" differ.
bool MPresetSupport::ExactlyEqual(const MStringT<60>& a, const MStringT<60>& b) noexcept
{
    const int length = a.GetLength();
    if (length != b.GetLength())
        return false;
    for (int i = 0; i < length; ++i)
        if (a[i].GetCode() != b[i].GetCode())
            return false;
    return true;
}

bool MPresetSupport::SameText(const MStringT<60>& a, const char* b) noexcept
{
    return CompareStrings(a, 0, MStringT<60>(b), 0, INT_MAX) == 0;
}

bool MPresetSupport::IsNamed(const MXmlItem& element, const char* name) noexcept
{
    return CompareStrings(element.GetName(), 0, MStringT<60>::FromStaticText(name), 0, INT_MAX) == 0;
}

MStringT<60> MPresetSupport::GetFolderName(const MXmlItem& folder)
{
    return folder.GetAttribute("Name", MStringT<60>());
}

MXmlItem* MPresetSupport::FindFolder(MXmlItem& parent, const MStringT<60>& name)
{
    // Looks at direct children only; the first match wins.
    for (MXmlItem* child = parent.GetFirstChild(); child; child = child->GetNext())
        if (IsNamed(*child, "Directory") && ExactlyEqual(GetFolderName(*child), name))
            return child;
    return nullptr;
}

MXmlItem* MPresetSupport::NextAfterSubtree(MXmlItem* element, const MXmlItem* root) noexcept
{
    // Climbs until an element has a next sibling. Testing for root first keeps the walk from
    // moving on to root's own siblings; null means the subtree is finished.
    while (element && element != root)
    {
        if (element->GetNext())
            return element->GetNext();
        element = element->GetParent();
    }
    return nullptr;
}

MStringT<60> MPresetSupport::GetUserDataRoot()
{
    return MFile::SystemPath::Get(MFile::SystemPath::UserData);
}

MStringT<60> MPresetSupport::GetGlobalDataRoot()
{
    // The system folder table would create the folder; the computer-wide root is only ever read here.
    MStringT<60> path("/Library/Application Support/");
    path << MCompany;
    return MFileSystemRoot::MapPath(MPathFormat<0>::GetCorrectPath(path));
}

std::int32_t MPresetSupport::GetInt(MXmlItem& element, const char* key, std::int32_t fallback)
{
    const MStringAndHashT<24> name{MStringT<60>(key)};
    // The fallback covers only a missing attribute; GetAttribute() reads the one HasAttribute()
    // has just found.
    return element.HasAttribute(name) ? element.GetAttribute().GetInt32() : fallback;
}
