/*
 * Holds three layouts that divide up the owner's client rectangle. The corner layout keeps up to
 * four corner controls in its own list and passes edge controls to four embedded strip layouts;
 * GetBorderSizes measures both, and placement and size queries start from its result. The border
 * layout only takes margins off the rectangle. The switch layout gives the whole rectangle to its
 * first visible control. Each one returns from ExecuteLayout what later layouts may use, so their
 * order in the owner's list decides who gets which space.
 */
#include "mwindows/layouts/MLayoutCorner.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/layouts/MLayoutLimits.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <cstdint>

namespace
{
/** The corner-layout targets in order: corners 0 to 3, then the edge strips. */
const char* const TargetNames[8] = {"corner0", "corner1", "corner2", "corner3", "left", "top", "right", "bottom"};

/** Runs GetMinSize of an embedded layout on fresh accumulators. */
struct MinSizes
{
    // These have to start at zero because layouts add to the accumulators they receive; with
    // shared ones, the needs of one strip would leak into the next.
    int UsedWidth = 0, UsedHeight = 0, InnerWidth = 0, InnerHeight = 0;
    int TrailLeft = 0, TrailTop = 0, TrailRight = 0, TrailBottom = 0;

    MinSizes(MLayout& layout, MControl& owner)
    {
        layout.GetMinSize(owner, UsedWidth, UsedHeight, InnerWidth, InnerHeight, TrailLeft, TrailTop, TrailRight,
                          TrailBottom);
    }
};

} // namespace

//==============================================================================
// MLayoutCorner

MLayoutCorner::MLayoutCorner(MControl& owner) : MLayout(owner) {}

MLayoutCorner::~MLayoutCorner() = default;

bool MLayoutCorner::IsCornerVisible(int corner) const noexcept
{
    // The corner must be 0 to 3; a slot without a control counts as not visible.
    return Corners[corner] != nullptr && Corners[corner]->Flags.Visible;
}

// A control needs a target here, so the plain Add ignores it; controls come in through SetCorner
// or LoadControlDefinition.
void MLayoutCorner::Add(MControl&) {}

void MLayoutCorner::SetCorner(int corner, MControl& control)
{
    // A corner holds one control, so the previous one is released first; otherwise it would stay
    // in Controls and still name this layout as its owner.
    if (Corners[corner] != nullptr)
        UnregisterControl(*Corners[corner]);
    RegisterControl(control);
    control.LayoutPlacement = MAlignment::CenterCenter;
    Corners[corner] = &control;
}

void MLayoutCorner::LoadControlDefinition(MControl& control, MXmlItem& element)
{
    const MStringT<60> target = element.GetExistingAttribute("target").GetString();
    int index = -1;
    for (int i = 0; i < 8; ++i)
        if (target == TargetNames[i])
        {
            index = i;
            break;
        }
    // This is thrown before anything is registered, so a wrong target leaves the control and the
    // layout as they were.
    if (index < 0)
        throw MException::General("Invalid target for corner layout.");
    if (index < 4)
    {
        SetCorner(index, control);
        return;
    }
    // The order must match the last four target names, because index - 4 selects the strip:
    // "right" is index 6 and picks entry 2.
    MLayoutClient* strips[4] = {&LeftLayout, &TopLayout, &RightLayout, &BottomLayout};
    MLayoutClient& strip = *strips[index - 4];
    // The control is registered with the strip and not with this layout, so its OwnerLayout is the
    // strip and it does not count in this layout's Controls.
    strip.RegisterControl(control);
    control.LayoutParams = 0;
    strip.LoadControlDefinition(control, element);
}

void MLayoutCorner::GetBorderSizes(MControl& owner, int& left, int& top, int& right, int& bottom, int& innerWidth,
                                   int& innerHeight)
{
    // Strips are measured at their minimal sizes, and each gives two answers: the thickness it
    // takes from its edge, and the length it needs along that edge.
    const MinSizes leftSizes(LeftLayout, owner), rightSizes(RightLayout, owner);
    const MinSizes topSizes(TopLayout, owner), bottomSizes(BottomLayout, owner);
    left = leftSizes.UsedWidth;
    right = rightSizes.UsedWidth;
    top = topSizes.UsedHeight;
    bottom = bottomSizes.UsedHeight;
    // The left and right strips stand side by side over the same height, so the larger need is
    // enough for both; the same holds for the width of the top and bottom strips.
    innerHeight = std::max(leftSizes.InnerHeight, rightSizes.InnerHeight);
    innerWidth = std::max(topSizes.InnerWidth, bottomSizes.InnerWidth);

    // Indexed by corner, these name the two borders a corner touches: 0 is top left, 1 top right,
    // 2 bottom left and 3 bottom right. A visible corner widens both: a left strip 30 wide with a
    // corner 0 of 50 by 20 makes left 50 and top at least 20.
    int* const horizontal[4] = {&left, &right, &left, &right};
    int* const vertical[4] = {&top, &top, &bottom, &bottom};
    for (int corner = 0; corner < 4; ++corner)
        if (IsCornerVisible(corner))
        {
            *horizontal[corner] = std::max(*horizontal[corner], Corners[corner]->MinimalSize.X);
            *vertical[corner] = std::max(*vertical[corner], Corners[corner]->MinimalSize.Y);
        }
}

MRectT<int> MLayoutCorner::ExecuteLayout(MControl& owner, MRectT<int> rect)
{
    // Controls holds only the corner controls. When there are none, GetSpacing would return 0, so
    // the layout's own Space is used instead.
    const int spacing = Controls.Count > 0 ? GetSpacing() : std::max(Space, 0);
    int left, top, right, bottom, innerWidth, innerHeight;
    GetBorderSizes(owner, left, top, right, bottom, innerWidth, innerHeight);
    const int x1 = rect.Left, y1 = rect.Top, x2 = rect.Right, y2 = rect.Bottom;
    // Edges and borders are each within bounds; their sums are taken in 64 bits.
    const auto at = [](auto... terms) { return MLayoutLimits::Sum(terms...); };

    // Rectangles are inclusive, hence the -1 and +1. For x from 0 to 199 with left 50 and right
    // 40, the left cells span 0 to 49 and the right cells 160 to 199.
    const MRectT<int> cells[4] = {
        MRectT<int>(x1, y1, at(x1, left, -1), at(y1, top, -1)),
        MRectT<int>(at(x2, -right, 1), y1, x2, at(y1, top, -1)),
        MRectT<int>(x1, at(y2, -bottom, 1), at(x1, left, -1), y2),
        MRectT<int>(at(x2, -right, 1), at(y2, -bottom, 1), x2, y2),
    };
    int keep[4];
    for (int corner = 0; corner < 4; ++corner)
    {
        // A strip keeps its distance only from a visible corner; next to an empty or hidden one it
        // starts right where the border ends.
        keep[corner] = IsCornerVisible(corner) ? spacing : 0;
        if (IsCornerVisible(corner))
            Corners[corner]->LayoutItself(cells[corner]);
    }

    // Each strip runs between the two corners at its ends. Continuing the numbers above with a
    // spacing of 5 and all corners visible, the top strip spans x from 55 to 154. What the strips
    // return is not used.
    LeftLayout.ExecuteLayout(owner,
                             MRectT<int>(x1, at(y1, top, keep[0]), at(x1, left, -1), at(y2, -bottom, -keep[2])));
    TopLayout.ExecuteLayout(owner, MRectT<int>(at(x1, left, keep[0]), y1, at(x2, -right, -keep[1]), at(y1, top, -1)));
    RightLayout.ExecuteLayout(owner,
                              MRectT<int>(at(x2, -right, 1), at(y1, top, keep[1]), x2, at(y2, -bottom, -keep[3])));
    BottomLayout.ExecuteLayout(owner,
                               MRectT<int>(at(x1, left, keep[2]), at(y2, -bottom, 1), at(x2, -right, -keep[3]), y2));

    // A border of zero size adds no spacing, so an unused side leaves the rectangle's edge where
    // it was.
    return MRectT<int>(at(x1, left, left > 0 ? spacing : 0), at(y1, top, top > 0 ? spacing : 0),
                       at(x2, -right, right > 0 ? -spacing : 0), at(y2, -bottom, bottom > 0 ? -spacing : 0));
}

void MLayoutCorner::GetSizeOrMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth,
                                     int& innerHeight, int& trailLeft, int& trailTop, int& trailRight,
                                     int& trailBottom, SizeComputer&)
{
    // The size computer is ignored: GetBorderSizes measures minimal sizes, so GetSize and
    // GetMinSize get the same answer from this layout.
    int left, top, right, bottom, needWidth, needHeight;
    GetBorderSizes(owner, left, top, right, bottom, needWidth, needHeight);
    const int spacing = Controls.Count > 0 ? GetSpacing() : 0;
    auto visible = [this](int a, int b) { return (IsCornerVisible(a) ? 1 : 0) + (IsCornerVisible(b) ? 1 : 0); };
    const std::int64_t spacingX = std::int64_t(spacing) * std::max(visible(0, 2), visible(1, 3));
    const std::int64_t spacingY = std::int64_t(spacing) * std::max(visible(0, 1), visible(2, 3));
    const int horizontal = MLayoutLimits::Sum(left, right, spacingX);
    const int vertical = MLayoutLimits::Sum(top, bottom, spacingY);
    usedWidth = MLayoutLimits::Sum(usedWidth, horizontal);
    usedHeight = MLayoutLimits::Sum(usedHeight, vertical);
    // Space taken by the borders also covers part of what was needed inside before, so it is
    // subtracted, while the strips' own length remains a lower limit: 100 needed inside, borders
    // of 90 and a strip needing 20 leave 20.
    innerWidth = std::max(std::max(0, MLayoutLimits::Sum(innerWidth, -horizontal)), needWidth);
    innerHeight = std::max(std::max(0, MLayoutLimits::Sum(innerHeight, -vertical)), needHeight);
    trailLeft = trailTop = trailRight = trailBottom = 0;
}

// The corner controls have no say here, since their cells come from minimal sizes; only the strips
// can use extra room.
unsigned char MLayoutCorner::DetectResizability()
{
    // A client layout answers exactly this for its own controls.
    return LeftLayout.DetectResizability() | RightLayout.DetectResizability() | TopLayout.DetectResizability() |
           BottomLayout.DetectResizability();
}

//==============================================================================
// MLayoutOccupyBorder

MLayoutOccupyBorder::MLayoutOccupyBorder(MControl& owner, int left, int top, int right, int bottom)
    : MLayout(owner), MarginLeft(left), MarginTop(top), MarginRight(right), MarginBottom(bottom)
{
}

void MLayoutOccupyBorder::LoadDefinition(MXmlItem& element)
{
    // The base call comes first so that the common spacing and border attributes are still read.
    MLayout::LoadDefinition(element);
    if (element.HasAttribute("x1"))
        MarginLeft = MLayoutLimits::ClampDefinition(element.GetAttribute().GetInt32());
    if (element.HasAttribute("y1"))
        MarginTop = MLayoutLimits::ClampDefinition(element.GetAttribute().GetInt32());
    if (element.HasAttribute("x2"))
        MarginRight = MLayoutLimits::ClampDefinition(element.GetAttribute().GetInt32());
    if (element.HasAttribute("y2"))
        MarginBottom = MLayoutLimits::ClampDefinition(element.GetAttribute().GetInt32());
}

// This layout only reserves margins and places no controls, so adding one does nothing.
void MLayoutOccupyBorder::Add(MControl&) {}

MRectT<int> MLayoutOccupyBorder::ExecuteLayout(MControl& owner, MRectT<int> rect)
{
    MStyle& style = owner.RequireStyle();
    // Margins are stored in the style's standard units and converted at each layout pass; the
    // right and bottom ones are subtracted because they move inwards.
    MRectT<int> result(MLayoutLimits::Sum(rect.Left, style.ConvertStandardX(MarginLeft)),
                       MLayoutLimits::Sum(rect.Top, style.ConvertStandardY(MarginTop)),
                       MLayoutLimits::Sum(rect.Right, -std::int64_t(style.ConvertStandardX(MarginRight))),
                       MLayoutLimits::Sum(rect.Bottom, -std::int64_t(style.ConvertStandardY(MarginBottom))));
    // Margins larger than the rectangle would turn it inside out. With x from 0 to 9 and 8 taken
    // on both sides, left is 8 and right would be 1, so right is raised to 8 and one pixel
    // remains.
    result.Right = std::max(result.Right, result.Left);
    result.Bottom = std::max(result.Bottom, result.Top);
    return result;
}

void MLayoutOccupyBorder::GetSizeOrMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth,
                                           int& innerHeight, int& trailLeft, int& trailTop, int& trailRight,
                                           int& trailBottom, SizeComputer&)
{
    MStyle& style = owner.RequireStyle();
    const int spacing = Controls.Count > 0 ? GetSpacing() : 0;
    // The sum is bounded before the conversion and the result once more after it, because scaling
    // can enlarge it.
    const int x = MLayoutLimits::Saturate(style.ConvertStandardX(MLayoutLimits::Sum(MarginLeft, MarginRight)));
    const int y = MLayoutLimits::Saturate(style.ConvertStandardY(MLayoutLimits::Sum(MarginTop, MarginBottom)));
    usedHeight = MLayoutLimits::Sum(usedHeight, y, spacing);
    innerHeight = std::max(0, MLayoutLimits::Sum(innerHeight, -y, -spacing));
    innerWidth = std::max(innerWidth, x);
    usedWidth = MLayoutLimits::Sum(usedWidth, x, spacing);
    innerWidth = std::max(0, MLayoutLimits::Sum(innerWidth, -x, -spacing));
    innerHeight = std::max(innerHeight, y);
    trailLeft = trailTop = trailRight = trailBottom = 0;
}

//==============================================================================
// MLayoutSwitch

MLayoutSwitch::MLayoutSwitch(MControl& owner) : MLayout(owner) {}

MRectT<int> MLayoutSwitch::ExecuteLayout(MControl&, MRectT<int> rect)
{
    // List order is the priority: when several controls are visible, only the first one is placed
    // and the others keep the bounds they had.
    for (MControl* control : Controls)
        if (control->Flags.Visible)
        {
            control->LayoutItself(rect);
            // With inclusive edges, 0 to -1 is zero pixels wide and high, so later layouts get
            // nothing. When no control is visible, the rectangle passes through untouched.
            return MRectT<int>(0, 0, -1, -1);
        }
    return rect;
}

void MLayoutSwitch::GetSizeOrMinSize(MControl&, int&, int&, int& innerWidth, int& innerHeight, int& trailLeft,
                                     int& trailTop, int& trailRight, int& trailBottom, SizeComputer& computer)
{
    // Hidden controls are measured too, so the room reserved does not depend on which control is
    // showing.
    int height = 0;
    for (MControl* control : Controls)
        height = std::max(height, computer.GetH(*control));
    // Heights come first because a plastic control derives its width from the common height, which
    // is known only after all controls have been measured.
    int width = 0;
    for (MControl* control : Controls)
        width = std::max(width, control->Flags.Plastic ? MLayoutPlasticExtent(*control, 1, height)
                                                       : computer.GetW(*control));
    // The controls share one area, so the largest need counts and not the sum. Nothing is added to
    // the used sizes, as no edge is taken off the client area.
    innerWidth = std::max(innerWidth, width);
    innerHeight = std::max(innerHeight, height);
    trailLeft = trailTop = trailRight = trailBottom = 0;
}

unsigned char MLayoutSwitch::DetectResizability()
{
    unsigned char result = 0;
    // Hidden controls answer as well, and ratios are not consulted, because whichever control is
    // shown gets the whole rectangle.
    for (MControl* control : Controls)
        result |= control->DetectResizability();
    return result;
}
