/*
 * Supplies what a vertically dragged value control needs to appear as a knob: its type, a label
 * and the split between knob square and text. Drawing and measuring are left to the style, so
 * Paint is empty and a new label only asks for a repaint. The label is copied out and replaced
 * under Lock, whereas GetLabelContentRef hands out the field itself without it. MRotator differs
 * in control type and font alone.
 */
#include "mwindows/controls/MKnob.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "graphics/MRenderingDrawer.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/styles/MStyle.h"

//==============================================================================
// The labelled knob of a container

MKnob* MControl::CreateLabelKnob(const MContent& label, const MStringT<60>& id, MValue* value, bool owns)
{
    // Uses the last layout in the container's list, whatever its kind, and creates a grid only
    // when that list is empty.
    MLayout* layout = Layouts.Count > 0 ? Layouts[Layouts.Count - 1] : new MLayoutGrid(*this, 2);
    auto* knob = new MKnob(*this, id, label.GetText(), value, owns);
    layout->Add(*knob);
    layout->SetHSpan(*knob, 2, true);
    return knob;
}

//==============================================================================
// MKnob

MKnob::MKnob(MControl& parent, const MStringT<60>& id, const MStringT<60>& label, MValue* value, bool ownsValue)
    : MControlValueVerticalDragging(parent, id, value, ownsValue)
{
    ControlType = MControlType::Knob;
    LayoutRatio = MVector2DT<int>(100, 0);
    Flags.TrackHover = true;
    SetLabelContent(MContent(label));
}

MKnob::~MKnob() = default;

void MKnob::LoadDefinition(MXmlItem& item)
{
    MControlValue::LoadDefinition(item);
    if (item.HasAttribute("label"))
        SetLabelContent(MContent(item.GetAttribute().GetString()));
}

void MKnob::GetMinimalClientAreaSize(int& width, int& height)
{
    // Without a style, width and height keep the values the caller passed in.
    if (MStyle* style = GetStyle())
        style->GetKnobMinimalClientAreaSize(*this, width, height);
}

std::uint8_t MKnob::DetectResizability()
{
    return 1;
}

void MKnob::Paint(MDrawer&) {}

void MKnob::GetHelpInfo(MXmlItem& info)
{
    MControlValueVerticalDragging::GetHelpInfo(info);
    info.SetAttribute("control", MStringT<60>("Knob simulates physical knobs used to edit various values."));
    info.SetAttribute("controlname", MStringT<60>("Knob"));
}

MContent MKnob::GetLabelContent()
{
    // The returned handle is made before locker is destroyed, so a concurrent SetLabelContent
    // cannot replace Label in the middle of the copy.
    MLockerT<1> locker(Lock);
    return Label;
}

MContent& MKnob::GetLabelContentRef()
{
    return Label;
}

void MKnob::SetLabelContent(const MContent& content)
{
    {
        MLockerT<1> locker(Lock);
        Label = content;
        InitContent(Label);
        // The knob's own record: the alignment below must not change the caller's content.
        Label.Change().TextAlignment =
            MSet<char>(MRenderingFlags::HCenter | MRenderingFlags::VCenter | MRenderingFlags::SingleLine);
    }
    // Outside Lock, as for the shown content: painting takes the painting lock before Lock.
    Invalidate();
}

// In a control 120 wide and 40 high, x = 40 still belongs to the knob and x = 41 is text, provided
// the client rectangle contains it.
bool MKnob::IsTextArea(const MVector2DT<int>& position)
{
    // The knob is a square as high as the control at its left; the rest is its text.
    return position.X > GetCurrentSize().Y && position.X >= ClientRect.Left && position.X <= ClientRect.Right &&
           position.Y >= ClientRect.Top && position.Y <= ClientRect.Bottom;
}

//==============================================================================
// MRotator

MRotator::MRotator(MControl& parent, const MStringT<60>& id, const MStringT<60>& label, MValue* value, bool ownsValue)
    : MKnob(parent, id, label, value, ownsValue)
{
    ControlType = MControlType::Rotator;
    Font = MStdFont::Large1;
}

MRotator::~MRotator() = default;
