// The control structure dump: the whole tree below a control as one XML file, for checking what a
// window definition built.

#include "mwindows/core/MControl.h"

#include "kernel/MFile.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/layouts/MLayout.h"

#include <cstring>

namespace
{
/** The longest part of an ID that goes into a file name (names stay well below 255 bytes). */
constexpr int LongestIDInFileName = 160;

MStringT<60> Pair(MVector2DT<int> value)
{
    return MStringT<60>::Format("{0.6},{1.6}").arg(value.X).arg(value.Y);
}

} // namespace

// Slashes, backslashes and characters below 32 become "_", so "main/eq" gives
// "ControlStructure_main_eq.xml". An ID is cut after LongestIDInFileName characters, so two long
// IDs that differ only beyond that point share one file name.
MStringT<60> MControl::GetControlStructureFileName(const MStringT<60>& id)
{
    MStringT<60> name("ControlStructure_");
    const int length = id.GetLength() < LongestIDInFileName ? id.GetLength() : LongestIDInFileName;
    for (int i = 0; i < length; ++i)
    {
        const MChar c = id[i];
        name << ((c == '/' || c == '\\' || c < 32) ? MChar('_') : c);
    }
    name << ".xml";
    return name;
}

// Only the control the dump starts from names the file; the controls below it appear inside as
// nested elements. The tree is complete before SaveXML writes it, and the path is returned so the
// caller can find it.
MStringT<60> MControl::GenerateControlStructure()
{
    const MStringT<60> path = MFile::GetLogPath(GetControlStructureFileName(ID));
    MXmlItem root(MStringT<60>("ControlStructure"));
    GenerateControlStructure_(root);
    root.SaveXML(path, false);
    return path;
}

void MControl::GenerateControlStructure_(MXmlItem& element)
{
    element.SetAttribute("ID", MVariant(ID));
    element.SetAttribute("SUBCONTROLS", MVariant(static_cast<std::int32_t>(GetSubControlTotalCount())));
    // Writes an attribute only when its condition holds, so the dump shows departures from the
    // usual state: a missing "Visible" means visible, a missing "Plastic" means not plastic.
    const auto flag = [&element](const char* name, bool write, std::int8_t value) {
        if (write)
            element.SetAttribute(MStringAndHashT<24>(MStringT<60>(name, static_cast<int>(std::strlen(name)))),
                                 MVariant(value));
    };
    // Bit 1 stands for the horizontal direction and bit 2 for the vertical one. A result of 1
    // therefore writes only ResizableY="0".
    const std::uint8_t resizable = DetectResizability();
    flag("Visible", !IsVisible(), 0);
    flag("VisibleControl", !Flags.Visible, 0);
    flag("Enabled", !IsEnabled(), 0);
    flag("Plastic", Flags.Plastic, 1);
    flag("UseParentHelp", Flags.UseParentHelp, 1);
    flag("HelpRoot", Flags.HelpRoot, 1);
    flag("ShowSubControlHelp", !Flags.ShowSubControlHelp, 0);
    flag("EnabledSubControls", !WindowFlags.EnabledSubControls, 0);
    flag("Collapsed", Collapsed.Get() != 0, 1);
    flag("ResizableX", (resizable & 1) == 0, 0);
    flag("ResizableY", (resizable & 2) == 0, 0);
    element.SetAttribute("Pos", MVariant(Pair(Position)));
    element.SetAttribute("MinSize", MVariant(Pair(MinimalSize)));
    element.SetAttribute("Size", MVariant(Pair(GetCurrentSize())));
    element.SetAttribute("TotalPos", MVariant(Pair(WindowPosition)));
    element.SetAttribute("LayoutRatio", MVariant(Pair(LayoutRatio)));
    if (ClientLayoutControl != nullptr)
        element.SetAttribute("ClientLayout", MVariant(ClientLayoutControl->ID));

    for (MLayout* layout : Layouts)
    {
        // Each ID is followed by a separator, so a layout holding A and B reads "A, B, ", and one
        // without controls gets an empty text.
        MStringT<60> text;
        for (MControl* control : layout->Controls)
        {
            text << control->ID;
            text << ", ";
        }
        element.AddSubItem(MStringT<60>("layout"))->SetValue(MVariant(text));
    }
    // Each child fills a "control" element of its own, so the XML nests exactly as the controls
    // do.
    for (MControl* control : SubControls)
        control->GenerateControlStructure_(*element.AddSubItem(MStringT<60>("control")));
}
