/*
 * Lays out rows and columns of controls in two passes. CalculateLayoutTotalSize adds up ratios and
 * fixed lengths and stores the length of plastic controls in their Size; then AccomplishLayout
 * walks the strip and hands the visible controls their cells, or, when only sizes are asked for,
 * DistributeRatio turns the same totals into a needed length. The side layout cuts a strip as
 * thick as its largest control from one edge and passes on the rest, while the client layout uses
 * the whole rectangle. Rectangles are inclusive at both ends, so a length is last − first + 1.
 */
#include "mwindows/layouts/MLayoutSide.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/layouts/MLayoutLimits.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <cstdint>

namespace
{
// The largest int, used as a size limit, means no cap. It is compared before the style converts
// the cap, so the marker itself is not scaled.
constexpr int NoLimit = 2147483647;

/** The ratio's share of the length: ratio × length / total, in 64 bits; no share from a total below 1. */
int Share(int ratio, std::int64_t length, int total) noexcept
{
    // Once the last ratio has been served the ratio left can be 0, so this test also guards the
    // division below.
    if (total < 1)
        return 0;
    // The 64-bit length makes the product 64-bit too. The division truncates: ratio 1 of 3 over
    // 100 gives 33.
    return MLayoutLimits::Saturate(ratio * length / total);
}

int RatioOn(const MControl& control, int axis) noexcept
{
    return axis == 0 ? control.LayoutRatio.X : control.LayoutRatio.Y;
}
} // namespace

//==============================================================================
// MLayoutSideBase: the engine

void MLayoutSideBase::LoadControlDefinition(MControl& control, MXmlItem& element)
{
    // Without the attribute LayoutParams keeps its value. Negative numbers pass the clamp and pull
    // the next control closer, since the space is added to the running position.
    if (element.HasAttribute("space"))
        control.LayoutParams = MLayoutLimits::ClampDefinition(element.GetAttribute().GetInt32());
}

int MLayoutSideBase::CountVisible() const noexcept
{
    int count = 0;
    for (const MControl* control : Controls)
        if (control->Flags.Visible)
            ++count;
    return count;
}

int MLayoutSideBase::GetLargestExtent(int axis, SizeComputer& computer) const
{
    // Starting at -1 lets callers tell a strip without visible controls from one whose visible
    // controls have no extent, which gives 0.
    int largest = -1;
    for (MControl* control : Controls)
        if (control->Flags.Visible)
            largest = std::max(largest, axis == 0 ? computer.GetW(*control) : computer.GetH(*control));
    return largest;
}

// Sorts each visible control's length into fixed, plastic with ratio or plastic without, in one
// walk. It has to run before AccomplishLayout for the same strip, because placement reads the Size
// that this pass gives to plastic controls.
template <int Axis>
int MLayoutSideBase::CalculateLayoutTotalSize(int& ratioTotal, int& fixedTotal, int& plasticRatioTotal,
                                              int& plasticFixedTotal, int crossExtent, SizeComputer& computer)
{
    ratioTotal = fixedTotal = plasticRatioTotal = plasticFixedTotal = 0;
    if (Controls.Count == 0)
        return 0;
    const int spacing = GetSpacing();
    // Many controls may add up beyond int: sum in 64 bits.
    std::int64_t ratios = 0, fixed = 0, plasticRatios = 0, plasticFixed = 0;
    int visible = 0;
    for (MControl* control : Controls)
    {
        if (!control->Flags.Visible)
            continue;
        ++visible;
        const int ratio = RatioOn(*control, Axis);
        if (control->Flags.Plastic)
        {
            int length;
            if constexpr (Axis == 1)
            {
                // The cross extent includes the control's border on both sides, so both come off:
                // 200 with a border of 5 asks for the height at 190.
                length = MLayoutPlasticExtent(
                    *control, 0, MLayoutLimits::Sum(crossExtent, -2 * std::int64_t(control->LayoutBorderActual.X)));
                control->Size.Y = length;
            }
            else
            {
                length = MLayoutPlasticExtent(
                    *control, 1, MLayoutLimits::Sum(crossExtent, -2 * std::int64_t(control->LayoutBorderActual.Y)));
                control->Size.X = length;
            }
            (ratio != 0 ? plasticRatios : plasticFixed) += length;
            // A plastic control with a ratio is counted both ways: its length in plasticRatios and
            // its ratio here. Callers decide whether the length matters or only the share.
            ratios += ratio;
        }
        else if (ratio != 0 && (Axis == 0 || !control->Collapsed.Get()))
            ratios += ratio;
        else
            fixed += Axis == 0 ? computer.GetW(*control) : computer.GetH(*control);
        // Ratio controls are charged spacing too, and the last control gets one although no gap
        // follows it. Fixed controls of 20 and 30 with spacing 4 total 58; the users of the total
        // take one spacing off again and reach 54.
        fixed += spacing + std::int64_t(control->LayoutParams);
    }
    // With each total kept within MaxTotal, callers can add two or three of them in plain int.
    ratioTotal = MLayoutLimits::Saturate(ratios);
    fixedTotal = MLayoutLimits::Saturate(fixed);
    plasticRatioTotal = MLayoutLimits::Saturate(plasticRatios);
    plasticFixedTotal = MLayoutLimits::Saturate(plasticFixed);
    return visible;
}

// Keeps three running values while it walks: the next position, the length still to share and the
// ratio not yet served. The totals must come from CalculateLayoutTotalSize for the same axis, with
// the plastic lengths that are not shared already added to fixedTotal.
template <int Axis>
void MLayoutSideBase::AccomplishLayout(MRectT<int> strip, int fixedTotal, int ratioTotal)
{
    if (Controls.Count == 0)
        return;
    const int visible = CountVisible();
    if (visible == 0)
        return;
    // A lone visible control gets the whole strip; its ratio, size caps and extra space play no
    // part.
    if (visible == 1)
    {
        for (MControl* control : Controls)
            if (control->Flags.Visible)
                control->LayoutItself(strip);
        return;
    }

    const int spacing = GetSpacing();
    // One visible control with either flag switches the budget of the whole strip, on both axes.
    bool keepRatio = false;
    for (const MControl* control : Controls)
        if (control->Flags.Visible && (control->Flags.LayoutSaveRatioX || control->Flags.LayoutSaveRatioY))
            keepRatio = true;

    const int nearEnd = Axis == 0 ? strip.Left : strip.Top;
    const int farEnd = Axis == 0 ? strip.Right : strip.Bottom;
    // Normally all fixed lengths come off, less the surplus spacing: a strip of 300 with
    // fixedTotal 58 and spacing 4 leaves 246 to share. With keepRatio only one spacing comes off,
    // because aspect-keeping cells are fitted against the minimal widths of later controls
    // instead.
    const std::int64_t taken = keepRatio ? spacing : std::int64_t(fixedTotal) - spacing;
    // Fixed controls longer than the strip leave 0 to share, not a negative length. They still get
    // their full lengths and run past the far end.
    int available = std::max(0, MLayoutLimits::Sum(MLayoutLimits::Length(nearEnd, farEnd), -taken));
    int ratioLeft = ratioTotal;
    // Positions run along every control of the strip: kept in 64 bits, cells brought back within bounds.
    std::int64_t position = Reverse ? farEnd : nearEnd;

    for (int step = 0; step < Controls.Count; ++step)
    {
        // Reverse changes the walking order but index stays the place in the list, so index 0
        // means the same control in both directions.
        const int index = Reverse ? Controls.Count - 1 - step : step;
        MControl& control = *Controls[index];
        if (!control.Flags.Visible)
            continue;
        const MVector2DT<int> border = control.LayoutBorderActual;
        const bool collapsed = control.Collapsed.Get() != 0;
        int length;
        bool flexible;
        if constexpr (Axis == 1)
        {
            // A collapsed control gives up its share here, just as the measuring pass counted a
            // collapsed non-plastic control among the fixed lengths.
            if (control.LayoutRatio.Y != 0 && !collapsed)
            {
                length = Share(control.LayoutRatio.Y, available, ratioLeft);
                // A control that cannot be resized on this axis is capped by its minimal size, so
                // a large share does not stretch it.
                const int cap = control.WindowFlags.ResizableY ? control.MaximalSize.Y : control.MinimalSize.Y;
                if (cap != NoLimit)
                    length = std::min(length, control.RequireStyle().ConvertStandardY(cap));
                // A capped control still counts as flexible, so what it declines goes to the later
                // ones. With 300 to share among ratios 1, 1, 1 and the first capped at 40, 260
                // remain for ratio 2 and the others get 130 each.
                flexible = true;
            }
            else
            {
                const int height = collapsed ? control.CollapsedSize.Y : control.Size.Y;
                length = MLayoutLimits::Sum(2 * std::int64_t(border.Y), height);
                flexible = false;
            }
        }
        else
        {
            const MVector2DT<int> minimal = control.MinimalSize;
            // Both minimal sizes must be positive: they form the aspect, and the height is the
            // divisor below.
            if ((control.Flags.LayoutSaveRatioX || control.Flags.LayoutSaveRatioY) && minimal.X > 0 && minimal.Y > 0)
            {
                // Keep the minimal aspect within the strip's height, leaving the later controls their minimal widths.
                std::int64_t later = 0;
                for (int next = index + 1; next < Controls.Count; ++next)
                    later += Controls[next]->MinimalSize.X;
                const std::int64_t rest = MLayoutLimits::Sum(available, -later);
                const std::int64_t cellHeight = std::int64_t(strip.Bottom) - strip.Top + 1 - 2 * std::int64_t(border.Y);
                // This is the smaller of rest and the width that fits the cell height, with a
                // single division at the end. For a minimal size of 40 by 30, a rest of 200 and a
                // cell height of 60 it is min(6000, 2400) / 30 = 80.
                length = MLayoutLimits::Saturate(std::min(rest * minimal.Y, cellHeight * minimal.X) / minimal.Y);
                flexible = true;
            }
            else if (index == 0 && control.Flags.FillRemainder)
            {
                // In a reversed strip control 0 is placed last and position is the last free
                // coordinate, so it takes everything back to the left edge: from position 59 down
                // to 10 is 50.
                length = MLayoutLimits::Saturate(position - strip.Left + 1);
                // Only a control whose ratio went into ratioTotal may draw on the shared budget.
                flexible = control.LayoutRatio.X != 0;
            }
            else if (control.LayoutRatio.X != 0)
            {
                length = Share(control.LayoutRatio.X, available, ratioLeft);
                const int cap = control.WindowFlags.ResizableX ? control.MaximalSize.X : control.MinimalSize.X;
                if (cap != NoLimit)
                    length = std::min(length, control.RequireStyle().ConvertStandardX(cap));
                flexible = true;
            }
            else
            {
                // Unlike in a column, a collapsed control in a row keeps its normal width when
                // that is the larger one.
                const int width = collapsed ? std::max(control.Size.X, control.CollapsedSize.X) : control.Size.X;
                length = MLayoutLimits::Sum(2 * std::int64_t(border.X), width);
                flexible = false;
            }
        }

        // Reversed, position is the cell's last coordinate: position 99 and length 20 give 80 to
        // 99, and with spacing 4 the next cell ends at 75. A length of 0 puts last one before
        // first, which is the empty cell.
        const std::int64_t first = Reverse ? position - length + 1 : position;
        const std::int64_t last = Reverse ? position : position + length - 1;
        const int cellFirst = MLayoutLimits::Saturate(first), cellLast = MLayoutLimits::Saturate(last);
        const MRectT<int> cell = Axis == 0 ? MRectT<int>(cellFirst, strip.Top, cellLast, strip.Bottom)
                                           : MRectT<int>(strip.Left, cellFirst, strip.Right, cellLast);
        // Only flexible cells reduce the budget, as fixed ones were deducted up front. Sharing
        // again from what is left absorbs rounding: 100 among ratios 1, 1, 1 becomes 33, then 33
        // of 67, then the whole 34.
        if (flexible)
        {
            available = MLayoutLimits::Sum(available, -std::int64_t(length));
            ratioLeft = MLayoutLimits::Sum(ratioLeft, -std::int64_t(RatioOn(control, Axis)));
        }
        control.LayoutItself(cell);
        position = Reverse ? first - 1 - spacing - control.LayoutParams : last + 1 + spacing + control.LayoutParams;
    }
}

// For each ratio control this finds the strip length at which its share equals its own extent, and
// keeps the largest. Ratios 1 and 3 with extents 50 and 90 need 4 × 50 / 1 = 200 and 4 × 90 / 3 =
// 120, so 200 wins.
template <int Axis>
int MLayoutSideBase::DistributeRatio(int fixedTotal, int ratioTotal, SizeComputer& computer)
{
    std::int64_t needed = 0;
    if (ratioTotal >= 1)
        for (MControl* control : Controls)
        {
            const int ratio = RatioOn(*control, Axis);
            // Plastic controls are measured in the plastic totals and collapsed ones in a column
            // in the fixed total, so neither may raise the shared part.
            if (!control->Flags.Visible || control->Flags.Plastic || ratio <= 0 ||
                (Axis == 1 && control->Collapsed.Get()))
                continue;
            const int extent = Axis == 0 ? computer.GetW(*control) : computer.GetH(*control);
            needed = std::max(needed, static_cast<std::int64_t>(ratioTotal) * extent / ratio);
        }
    // Takes off the surplus spacing; with nothing to measure the result stays at 0.
    return MLayoutLimits::Saturate(std::max<std::int64_t>(0, std::int64_t(fixedTotal) - GetSpacing() + needed));
}

// The template bodies live in this source file, so other translation units can link only against
// the two axes instantiated here.
template int MLayoutSideBase::CalculateLayoutTotalSize<0>(int&, int&, int&, int&, int, SizeComputer&);
template int MLayoutSideBase::CalculateLayoutTotalSize<1>(int&, int&, int&, int&, int, SizeComputer&);
template void MLayoutSideBase::AccomplishLayout<0>(MRectT<int>, int, int);
template void MLayoutSideBase::AccomplishLayout<1>(MRectT<int>, int, int);
template int MLayoutSideBase::DistributeRatio<0>(int, int, SizeComputer&);
template int MLayoutSideBase::DistributeRatio<1>(int, int, SizeComputer&);

//==============================================================================
// MLayoutSide

MLayoutSide::MLayoutSide(MControl& owner, MSide::Enum side) : MLayoutSideBase(owner), Side(side) {}

void MLayoutSide::CheckSide() const
{
    // Side is a public field and can change after construction, so it is checked at each use and
    // not in the constructor.
    if (Side < MSide::Left || Side > MSide::Bottom)
        throw MException::General("Invalid side-layout direction.");
}

MRectT<int> MLayoutSide::ExecuteLayout(MControl&, MRectT<int> rect)
{
    if (Controls.Count == 0)
        return rect;
    // The minimal size across follows from the length the strip really has, and must be set before
    // the thickness is measured.
    if (Controls.Count == 1 && Controls[0]->Flags.Visible && Controls[0]->Flags.Plastic)
    {
        MControl& only = *Controls[0];
        if (IsVerticalStrip())
            only.MinimalSize.X = MLayoutPlasticExtent(only, 1, MLayoutLimits::Length(rect.Top, rect.Bottom));
        else
            only.MinimalSize.Y = MLayoutPlasticExtent(only, 0, MLayoutLimits::Length(rect.Left, rect.Right));
    }
    CheckSide();

    CurrentSizeComputer computer;
    const int thickness = GetLargestExtent(IsVerticalStrip() ? 0 : 1, computer);
    // Without a visible control not even the spacing is taken from the rectangle.
    if (thickness < 0)
        return rect;
    int ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal;
    // This runs before the test for zero thickness, so plastic controls get their Size even when
    // nothing is placed.
    if (IsVerticalStrip())
        CalculateLayoutTotalSize<1>(ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal, thickness, computer);
    else
        CalculateLayoutTotalSize<0>(ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal, thickness, computer);
    if (thickness <= 0)
        return rect;

    const int spacing = GetSpacing();
    // Plastic controls with a ratio are served from the shared length, so their plastic lengths
    // are not deducted here.
    const int fixedLength = MLayoutLimits::Sum(fixedTotal, plasticFixedTotal);
    // Each side layout moves the rest on; a long chain of them must not carry it past int.
    const auto along = [](int edge, int by) { return MLayoutLimits::Sum(edge, by); };
    MRectT<int> result = rect;
    switch (Side)
    {
        // With Left 0, thickness 30 and spacing 4 the strip covers 0 to 29 and the rest starts at
        // 34.
        case MSide::Left:
            AccomplishLayout<1>(MRectT<int>(rect.Left, rect.Top, along(rect.Left, thickness - 1), rect.Bottom),
                                fixedLength, ratioTotal);
            result.Left = along(rect.Left, thickness + spacing);
            break;
        // Mirrored: with Right 199, thickness 30 and spacing 4 the strip covers 170 to 199 and the
        // rest ends at 165.
        case MSide::Right:
            AccomplishLayout<1>(MRectT<int>(along(rect.Right, 1 - thickness), rect.Top, rect.Right, rect.Bottom),
                                fixedLength, ratioTotal);
            result.Right = along(rect.Right, -(thickness + spacing));
            break;
        case MSide::Top:
            AccomplishLayout<0>(MRectT<int>(rect.Left, rect.Top, rect.Right, along(rect.Top, thickness - 1)),
                                fixedLength, ratioTotal);
            result.Top = along(rect.Top, thickness + spacing);
            break;
        case MSide::Bottom:
            AccomplishLayout<0>(MRectT<int>(rect.Left, along(rect.Bottom, 1 - thickness), rect.Right, rect.Bottom),
                                fixedLength, ratioTotal);
            result.Bottom = along(rect.Bottom, -(thickness + spacing));
            break;
    }
    return result;
}

void MLayoutSide::GetSizeOrMinSize(MControl&, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                                   int& trailLeft, int& trailTop, int& trailRight, int& trailBottom,
                                   SizeComputer& computer)
{
    if (Controls.Count == 0)
        return;
    CheckSide();
    const int spacing = GetSpacing();
    int ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal;
    if (IsVerticalStrip())
    {
        // An early return here or below leaves the caller's figures as they were, so a strip
        // without thickness costs no spacing.
        const int thickness = GetLargestExtent(0, computer);
        if (thickness < 0)
            return;
        CalculateLayoutTotalSize<1>(ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal, thickness, computer);
        if (thickness <= 0)
            return;
        const int length = DistributeRatio<1>(fixedTotal + plasticFixedTotal, ratioTotal, computer);
        usedWidth = MLayoutLimits::Sum(usedWidth, thickness, spacing);
        // The result may go negative, and the trail is read from it before it is raised to 0: it
        // is the part of this strip's spacing that the inner width could not hold. An inner width
        // of 10 less thickness 8 and spacing 4 is -2, so the trail is 2; an inner width of 50
        // gives a trail of 0.
        innerWidth = MLayoutLimits::Sum(innerWidth, -thickness, -spacing);
        (Side == MSide::Left ? trailLeft : trailRight) = std::max(0, std::min(spacing, -innerWidth));
        trailTop = trailBottom = 0;
        innerWidth = std::max(0, innerWidth);
        // Along the strip lengths do not add up with what lies inside; the larger one decides.
        innerHeight = std::max(innerHeight, length);
    }
    else
    {
        const int thickness = GetLargestExtent(1, computer);
        if (thickness < 0)
            return;
        CalculateLayoutTotalSize<0>(ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal, thickness, computer);
        if (thickness <= 0)
            return;
        const int length = DistributeRatio<0>(fixedTotal + plasticFixedTotal, ratioTotal, computer);
        usedHeight = MLayoutLimits::Sum(usedHeight, thickness, spacing);
        innerHeight = MLayoutLimits::Sum(innerHeight, -thickness, -spacing);
        (Side == MSide::Top ? trailTop : trailBottom) = std::max(0, std::min(spacing, -innerHeight));
        trailLeft = trailRight = 0;
        innerHeight = std::max(0, innerHeight);
        innerWidth = std::max(innerWidth, length);
    }
}

void MLayoutSide::GetMinSize(MControl& owner, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                             int& trailLeft, int& trailTop, int& trailRight, int& trailBottom)
{
    // Does for the minimal size what ExecuteLayout does for a real rectangle, and likewise before
    // the inherited method measures.
    if (Controls.Count == 1 && Controls[0]->Flags.Visible && Controls[0]->Flags.Plastic)
    {
        MControl& only = *Controls[0];
        MStyle& ownerStyle = owner.RequireStyle();
        if (IsVerticalStrip())
            only.MinimalSize.X = MLayoutPlasticExtent(only, 1, ownerStyle.ConvertStandardY(owner.MinimalClientSize.Y));
        else if (Side == MSide::Top || Side == MSide::Bottom)
            only.MinimalSize.Y = MLayoutPlasticExtent(only, 0, ownerStyle.ConvertStandardX(owner.MinimalClientSize.X));
    }
    MLayoutSideBase::GetMinSize(owner, usedWidth, usedHeight, innerWidth, innerHeight, trailLeft, trailTop,
                                trailRight, trailBottom);
}

unsigned char MLayoutSide::DetectResizability()
{
    // Bit 1 stands for x and bit 2 for y, so one visible control that can resize along the strip
    // settles the answer.
    const unsigned char axis = IsVerticalStrip() ? 2 : (Side == MSide::Top || Side == MSide::Bottom) ? 1 : 0;
    for (MControl* control : Controls)
        if (control->Flags.Visible && MLayoutRatioResizability(*control, axis) != 0)
            return axis;
    return 0;
}

//==============================================================================
// MLayoutClient

MLayoutClient::MLayoutClient(MControl& owner, int orientation) : MLayoutSideBase(owner), Orientation(orientation) {}

MLayoutClient::MLayoutClient(int orientation) : Orientation(orientation) {}

MRectT<int> MLayoutClient::ExecuteLayout(MControl&, MRectT<int> rect)
{
    if (Controls.Count > 0)
    {
        CurrentSizeComputer computer;
        int ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal;
        int visible;
        // Plastic controls are measured against the full cross extent of the rectangle, not
        // against the largest control as in a side layout.
        if (Orientation == Vertical)
            visible = CalculateLayoutTotalSize<1>(ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal,
                                                  MLayoutLimits::Length(rect.Left, rect.Right), computer);
        else
            visible = CalculateLayoutTotalSize<0>(ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal,
                                                  MLayoutLimits::Length(rect.Top, rect.Bottom), computer);
        if (visible > 0)
        {
            if (Orientation == Vertical)
                AccomplishLayout<1>(rect, fixedTotal + plasticFixedTotal, ratioTotal);
            else
                AccomplishLayout<0>(rect, fixedTotal + plasticFixedTotal, ratioTotal);
        }
    }
    // Right and Bottom lie one before Left and Top, which is the empty rectangle in inclusive
    // coordinates. It is returned even when there are no controls.
    return MRectT<int>(0, 0, -1, -1);
}

void MLayoutClient::GetSizeOrMinSize(MControl&, int& usedWidth, int& usedHeight, int& innerWidth, int& innerHeight,
                                     int& trailLeft, int& trailTop, int& trailRight, int& trailBottom,
                                     SizeComputer& computer)
{
    if (Controls.Count == 0)
        return;
    const int spacing = GetSpacing();
    int ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal;
    if (Orientation == Vertical)
    {
        const int thickness = GetLargestExtent(0, computer);
        // A thickness of 0 still counts here, so the strip's length and spacing enter the result,
        // unlike in a side layout.
        if (thickness >= 0)
        {
            CalculateLayoutTotalSize<1>(ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal, thickness,
                                        computer);
            // DistributeRatio skips plastic controls, so the lengths of those with a ratio are
            // added to the fixed part.
            const int height =
                DistributeRatio<1>(fixedTotal + plasticRatioTotal + plasticFixedTotal, ratioTotal, computer);
            usedWidth = MLayoutLimits::Sum(usedWidth, thickness, spacing);
            innerWidth = std::max(0, MLayoutLimits::Sum(innerWidth, -thickness, -spacing));
            innerHeight = std::max(innerHeight, height);
        }
    }
    else
    {
        const int thickness = GetLargestExtent(1, computer);
        if (thickness >= 0)
        {
            CalculateLayoutTotalSize<0>(ratioTotal, fixedTotal, plasticRatioTotal, plasticFixedTotal, thickness,
                                        computer);
            const int width =
                DistributeRatio<0>(fixedTotal + plasticRatioTotal + plasticFixedTotal, ratioTotal, computer);
            innerWidth = std::max(innerWidth, width);
            usedHeight = MLayoutLimits::Sum(usedHeight, thickness, spacing);
            innerHeight = std::max(0, MLayoutLimits::Sum(innerHeight, -thickness, -spacing));
        }
    }
    // A client layout ends the chain of spacings, so trails left by others are cleared even when
    // none of its controls is visible.
    trailLeft = trailTop = trailRight = trailBottom = 0;
}

unsigned char MLayoutClient::DetectResizability()
{
    unsigned char result = 0;
    // Asks about both axes at once (3 is x and y together) and merges the answers, so one control
    // may supply x and another y.
    for (MControl* control : Controls)
        if (control->Flags.Visible)
            result |= MLayoutRatioResizability(*control, 3);
    return result;
}
