// MControl::LoadDefinition: the attributes every control reads from its definition element, then
// the layouts and controls of the element's children.

#include "mwindows/core/MControl.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/layouts/MLayoutLimits.h"
#include "mwindows/values/MKeywordTables.h"
#include "mwindows/values/MTypeStorage.h"

namespace
{
/** The Help button of CaptionButtons. */
constexpr std::uint8_t HelpCaptionButton = 1 << 3;

/**
 * A position, size, ratio or border: definitions are outside input, so the number is clamped to
 * what layouts can add up without overflowing.
 */
int Clamped(MVariant& value)
{
    return MLayoutLimits::ClampDefinition(value.GetInt32());
}

/** A flag attribute takes the lowest bit of its number. */
bool LowestBit(MVariant& value)
{
    // 1 and 3 give true, 0 and 2 give false. "visible" and "enabled" don't go through here: for
    // them any number other than 0 counts as true.
    return (value.GetInt8() & 1) != 0;
}

/** The parent's client-layout place goes to control; the control that held it leaves the layout. */
void BecomeClientLayout(MControl& control)
{
    MControl* parent = control.Parent;
    // A window has no parent whose place it could take.
    if (parent == nullptr || parent->ClientLayoutControl == &control)
        return;
    // The former holder must lose InLayout before the place is handed over, as afterwards the
    // parent no longer points to it and two children would carry the flag.
    if (parent->ClientLayoutControl != nullptr)
        parent->ClientLayoutControl->Flags.InLayout = false;
    parent->ClientLayoutControl = &control;
    control.Flags.InLayout = true;
}
} // namespace

// Each HasAttribute call also selects the attribute that the following GetAttribute without a name
// reads, so a test and its read must stay together with no other lookup between them. A missing
// attribute leaves its member as it was, so values set by a constructor act as defaults;
// "showhelp" is the exception.
void MControl::LoadDefinition(MXmlItem& element)
{
    ID = element.GetAttribute("id", ID);
    if (element.HasAttribute("visible"))
        SetVisible(element.GetAttribute().GetInt8() != 0);
    // Replaces the type a constructor chose, such as Display or Editor in the plain containers.
    if (element.HasAttribute("controltype"))
        ControlType = MControlType::ParseString(element.GetAttribute().GetString());
    if (element.HasAttribute("enabled"))
        SetEnabled(element.GetAttribute().GetInt8() != 0);
    if (element.HasAttribute("tabstop"))
        Flags.TabStop = LowestBit(element.GetAttribute());
    if (element.HasAttribute("font"))
        Font = MStdFont::ParseString(element.GetAttribute().GetString());
    if (element.HasAttribute("colorize"))
        Colorize.ParseString(element.GetAttribute().GetString());
    // From here to the layout borders, numbers go straight into the members; unlike SetVisible or
    // SetEnabled above, no setter is involved.
    if (element.HasAttribute("posx"))
        Position.X = Clamped(element.GetAttribute());
    if (element.HasAttribute("posy"))
        Position.Y = Clamped(element.GetAttribute());
    if (element.HasAttribute("sizex"))
        Size.X = Clamped(element.GetAttribute());
    if (element.HasAttribute("sizey"))
        Size.Y = Clamped(element.GetAttribute());
    if (element.HasAttribute("minclientsizex"))
        MinimalClientSize.X = Clamped(element.GetAttribute());
    if (element.HasAttribute("minclientsizey"))
        MinimalClientSize.Y = Clamped(element.GetAttribute());
    // One attribute drives both axes; a definition cannot choose width and height separately here.
    if (element.HasAttribute("autodetectminimalsize"))
        Flags.AutoDetectMinimalWidth = Flags.AutoDetectMinimalHeight = LowestBit(element.GetAttribute());
    if (element.HasAttribute("overlaycontrol"))
        Flags.OverlayControl = LowestBit(element.GetAttribute());
    if (element.HasAttribute("plastic"))
        Flags.Plastic = LowestBit(element.GetAttribute());
    if (element.HasAttribute("plasticadaptsize"))
        Flags.PlasticAdaptSize = LowestBit(element.GetAttribute());
    if (element.HasAttribute("collapsable"))
        Flags.Collapsable = LowestBit(element.GetAttribute());
    if (element.HasAttribute("collapsed"))
        SetCollapsed(MTypeStorage<char, char>(static_cast<char>(element.GetAttribute().GetInt8())));
    if (element.HasAttribute("layoutratiox"))
        LayoutRatio.X = Clamped(element.GetAttribute());
    if (element.HasAttribute("layoutratioy"))
        LayoutRatio.Y = Clamped(element.GetAttribute());
    if (element.HasAttribute("layoutborderx"))
        LayoutBorder.X = Clamped(element.GetAttribute());
    if (element.HasAttribute("layoutbordery"))
        LayoutBorder.Y = Clamped(element.GetAttribute());
    // Zero does not give up a place the control already holds; it merely claims none.
    if (element.HasAttribute("clientlayout") && element.GetAttribute().GetInt32() != 0)
        BecomeClientLayout(*this);
    if (element.HasAttribute("layoutplacement"))
        LayoutPlacement = static_cast<std::uint8_t>(MAlignment::ParseString(element.GetAttribute().GetString()));
    if (element.HasAttribute("layoutsaveratiox"))
        Flags.LayoutSaveRatioX = LowestBit(element.GetAttribute());
    if (element.HasAttribute("layoutsaveratioy"))
        Flags.LayoutSaveRatioY = LowestBit(element.GetAttribute());
    if (element.HasAttribute("caption"))
        SetCaption(element.GetAttribute().GetString(), MCaptionType::Normal);
    // Read after "caption", so the type named here replaces whatever SetCaption did with the
    // Normal passed to it.
    if (element.HasAttribute("captiontype"))
    {
        CaptionType = MCaptionType::ParseString(element.GetAttribute().GetString());
        // During an ordinary load the window is not initialized yet and storing the type is
        // enough. Once it is, the change has to be applied at once: a window initializes itself
        // again, a visible child repaints and initializes its controls, and a hidden child does
        // neither.
        if (Window != nullptr && Window->Flags.Initialized)
        {
            if (Window == this)
                FirstInitialize();
            else if (Flags.Visible)
            {
                Invalidate();
                InitializeAllControls();
            }
        }
    }
    // A missing attribute counts as yes. Zero only refrains from setting the bit: it does not
    // clear one that is already set, and a help text below can still add it.
    if (!element.HasAttribute("showhelp") || element.GetAttribute().GetInt32() != 0)
        CaptionButtons |= HelpCaptionButton;
    if (element.HasAttribute("help"))
    {
        HelpText = element.GetAttribute().GetString();
        // An empty help text is stored too but changes neither flag. A filled one brings the Help
        // button even with showhelp 0, and stops the control from using its parent's help.
        if (!HelpText.IsEmpty())
        {
            Flags.UseParentHelp = false;
            CaptionButtons |= HelpCaptionButton;
        }
    }
    // Comes after "help" so that an explicit value wins: a control with its own text and
    // useparenthelp 1 ends with UseParentHelp set.
    if (element.HasAttribute("useparenthelp"))
        Flags.UseParentHelp = LowestBit(element.GetAttribute());
    if (element.HasAttribute("closeonescape"))
        Flags.CloseOnEscape = LowestBit(element.GetAttribute());
    if (element.HasAttribute("movetoscreencenter"))
        WindowFlags.MoveToScreenCenter = LowestBit(element.GetAttribute());
    if (element.HasAttribute("autosavestate"))
        WindowFlags.AutoSaveState = LowestBit(element.GetAttribute());
    if (element.HasAttribute("savewindowpos"))
        WindowFlags.SaveWindowPos = LowestBit(element.GetAttribute());
    if (element.HasAttribute("savewindowsize"))
        WindowFlags.SaveWindowSize = LowestBit(element.GetAttribute());
    if (element.HasAttribute("enablesavestate"))
        WindowFlags.EnableSaveState = LowestBit(element.GetAttribute());
    if (element.HasAttribute("savesubcontrolstate"))
        WindowFlags.SaveSubControlState = LowestBit(element.GetAttribute());

    // Last, so children are created under a parent whose own attributes are complete. A child's
    // "clientlayout" then changes this control's ClientLayoutControl through BecomeClientLayout,
    // and when several children ask for the place, the last one loaded holds it.
    MControlXmlLoader::CreateChildren(*this, element, 0);
}
