/*
 * Provides the bookkeeping and size rules that concrete layouts build on. Registration ties a
 * control to its layout through both the Controls list and the control's OwnerLayout and InLayout,
 * so the two sides have to change together. Size queries go through GetMinSize or GetSize, which
 * pick a size computer and pass it to the virtual GetSizeOrMinSize. The base places nothing and
 * adds nothing to the accumulators, so a derived layout overrides only what it needs.
 */
#include "mwindows/layouts/MLayout.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/layouts/MLayoutLimits.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <cstdint>

//==============================================================================
// Size computers

int MLayout::CurrentSizeComputer::GetW(MControl& control)
{
    // Plastic is tested first, so a collapsed plastic control still reserves its minimal width.
    // For other controls collapsing does not narrow the result: minimal 40, current 60 and
    // collapsed 80 reserve 80, and a border of 5 makes that 90.
    int width;
    if (control.Flags.Plastic)
        width = control.MinimalSize.X;
    else if (control.Collapsed.Get())
        width = std::max(control.MinimalSize.X, std::max(control.Size.X, control.CollapsedSize.X));
    else
        width = std::max(control.MinimalSize.X, control.Size.X);
    return MLayoutLimits::Sum(width, 2 * std::int64_t(control.LayoutBorderActual.X));
}

int MLayout::CurrentSizeComputer::GetH(MControl& control)
{
    // Unlike the width, the height follows the collapsed state: a collapsed plastic control needs
    // only its borders, and any other collapsed control takes its collapsed height, a negative one
    // counting as 0.
    int height;
    const bool collapsed = control.Collapsed.Get() != 0;
    if (collapsed && control.Flags.Plastic)
        height = 0;
    else if (collapsed)
        height = std::max(control.CollapsedSize.Y, 0);
    else if (control.Flags.Plastic)
        height = control.MinimalSize.Y;
    else
        height = std::max(control.MinimalSize.Y, control.Size.Y);
    return MLayoutLimits::Sum(height, 2 * std::int64_t(control.LayoutBorderActual.Y));
}

int MLayout::MinimalSizeComputer::GetW(MControl& control)
{
    // The collapsed size wins even when it is below the minimal one. Otherwise a ratio lets the
    // axis shrink to its minimum: minimal 40 and current 60 give 40 with a ratio and 60 without
    // one.
    int width;
    if (control.Collapsed.Get())
        width = control.CollapsedSize.X;
    else if (control.LayoutRatio.X != 0 || control.Flags.Plastic)
        width = control.MinimalSize.X;
    else
        width = std::max(control.MinimalSize.X, control.Size.X);
    return MLayoutLimits::Sum(width, 2 * std::int64_t(control.LayoutBorderActual.X));
}

int MLayout::MinimalSizeComputer::GetH(MControl& control)
{
    int height;
    if (control.Collapsed.Get())
        height = control.CollapsedSize.Y;
    else if (control.LayoutRatio.Y != 0 || control.Flags.Plastic)
        height = control.MinimalSize.Y;
    else
        height = std::max(control.MinimalSize.Y, control.Size.Y);
    return MLayoutLimits::Sum(height, 2 * std::int64_t(control.LayoutBorderActual.Y));
}

//==============================================================================
// Helpers

int MLayoutPlasticExtent(MControl& control, int axis, int extent)
{
    MStyle& style = control.RequireStyle();
    const bool vertical = axis != 0;
    // GetPlasticClientSize works on client sizes, so the style's share is taken off along the
    // given axis first and put back on the other axis afterwards.
    const int client = style.GetClientSizeFromSize(control, vertical, extent);
    const int other = control.GetPlasticClientSize(static_cast<std::uint8_t>(axis), client);
    return style.GetSizeFromClientSize(control, !vertical, other);
}

unsigned char MLayoutRatioResizability(MControl& control, unsigned char axes)
{
    unsigned char wanted = 0;
    if ((axes & 1) != 0 && control.LayoutRatio.X > 0)
        wanted |= 1;
    if ((axes & 2) != 0 && control.LayoutRatio.Y > 0)
        wanted |= 2;
    return wanted == 0 ? 0 : static_cast<unsigned char>(control.DetectResizability() & wanted);
}

//==============================================================================
// MLayout

MLayout::MLayout(MControl& owner)
{
    owner.Layouts.Add(this);
}

MLayout::MLayout() = default;

MLayout::~MLayout()
{
    // Each pass removes the entry at index 0, so the loop ends even when a control is listed
    // twice.
    while (Controls.Count > 0)
        MLayout::UnregisterControl(*Controls[0]);
}

void MLayout::LoadDefinition(MXmlItem& element)
{
    // GetAttribute takes no name and reads the attribute HasAttribute has just found, so each pair
    // of calls must stay together.
    if (element.HasAttribute("layoutspace"))
        Space = MLayoutLimits::ClampDefinition(element.GetAttribute().GetInt32());
    if (element.HasAttribute("deflayoutborderx"))
        DefaultBorder.X = MLayoutLimits::ClampDefinition(element.GetAttribute().GetInt32());
    if (element.HasAttribute("deflayoutbordery"))
        DefaultBorder.Y = MLayoutLimits::ClampDefinition(element.GetAttribute().GetInt32());
}

void MLayout::LoadControlDefinition(MControl&, MXmlItem&) {}

void MLayout::RegisterControl(MControl& control)
{
    control.Flags.InLayout = true;
    // The border is copied at registration, so a later change of DefaultBorder does not reach
    // controls already listed.
    if (DefaultBorder.X >= 0)
        control.LayoutBorder.X = DefaultBorder.X;
    if (DefaultBorder.Y >= 0)
        control.LayoutBorder.Y = DefaultBorder.Y;
    control.OwnerLayout = this;
    Controls.Add(&control);
}

void MLayout::UnregisterControl(MControl& control)
{
    for (int i = 0; i < Controls.Count; ++i)
        if (Controls[i] == &control)
        {
            Controls.DeleteIndex(i);
            break;
        }
    control.Flags.InLayout = false;
    control.OwnerLayout = nullptr;
}

void MLayout::Add(MControl& control)
{
    RegisterControl(control);
    control.LayoutParams = 0;
}

void MLayout::Delete(MControl& control)
{
    UnregisterControl(control);
}

void MLayout::SetHSpan(MControl&, int, bool) {}

MRectT<int> MLayout::ExecuteLayout(MControl&, MRectT<int> rect)
{
    return rect;
}

void MLayout::GetSizeOrMinSize(MControl&, int&, int&, int&, int&, int&, int&, int&, int&, SizeComputer&) {}

void MLayout::GetMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                         int& trailLeft, int& trailTop, int& trailRight, int& trailBottom)
{
    // Both queries differ only in the computer they pass, so one override of GetSizeOrMinSize
    // serves them both.
    MinimalSizeComputer computer;
    GetSizeOrMinSize(owner, usedWidth, usedHeight, innerWidth, innerHeight, trailLeft, trailTop, trailRight,
                     trailBottom, computer);
}

void MLayout::GetSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                      int& trailLeft, int& trailTop, int& trailRight, int& trailBottom)
{
    CurrentSizeComputer computer;
    GetSizeOrMinSize(owner, usedWidth, usedHeight, innerWidth, innerHeight, trailLeft, trailTop, trailRight,
                     trailBottom, computer);
}

unsigned char MLayout::DetectResizability()
{
    return 0;
}

void MLayout::Insert(int index, MControl& control)
{
    Add(control);
    const int last = Controls.Count - 1;
    if (index >= last)
        return;
    index = std::max(index, 0);
    // The appended control is rotated into place and the others keep their order: D inserted at 1
    // into A, B, C gives A, D, B, C.
    MControl* moved = Controls[last];
    for (int i = last; i > index; --i)
        Controls[i] = Controls[i - 1];
    Controls[index] = moved;
}

int MLayout::GetSpacing() const
{
    // The style is reached through the first control, so an empty layout has none to ask.
    if (Controls.Count == 0)
        return 0;
    const int metric = Controls[0]->RequireStyle().GetMetrics(MStyleMetrics::DefLayoutSpace);
    // A negative Space tightens the style's spacing, but not below 0: a metric of 4 with a Space
    // of -6 gives 0.
    return std::max(MLayoutLimits::Sum(metric, Space), 0);
}
