/*
 * Measures controls from the inside out and then places them from the outside in. The measuring
 * pass asks children first, adds up layouts, client control and own content, and stores the
 * outcome in MinimalSize, which may in turn change Size. The layout pass lets each layout cut its
 * share from LayoutRect and hands the remainder to the client control. Both passes share Size,
 * Position, MinimalSize and CollapsedSize, so measuring has to come before placing. Rectangles
 * include their right and bottom edges, hence the recurring + 1 in widths and heights.
 */
#include "mwindows/core/MControl.h"

#include "kernel/MException.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/layouts/MLayout.h"
#include "mwindows/layouts/MLayoutLimits.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

//==============================================================================
// Control sizing: minimal sizes, setting sizes, the layout pass of one control, plastic
// proportions and DPI changes.
//==============================================================================

using namespace MControlDetail;

namespace
{
// A MaximalSize coordinate with this value is left out of the limiting step, so it is never passed
// through the style's unit conversion.
constexpr int NoLimit = 2147483647;

MVector2DT<int> Max(MVector2DT<int> a, MVector2DT<int> b) noexcept
{
    return MVector2DT<int>(std::max(a.X, b.X), std::max(a.Y, b.Y));
}

/** The usable screen rectangle of the control's window (the main screen without a native window). */
MRectT<int> GetScreenOf(MControl& control, MWindowSystem& windowSystem)
{
    return control.Window->Flags.HasSystemWindow ? windowSystem.GetControlScreenRect(*control.Window)
                                                 : windowSystem.GetScreenRect(nullptr);
}
} // namespace

//==============================================================================
// Origin

MVector2DT<int> MControl::GetOffsetInParent() const noexcept
{
    // Overlays ignore the parent's layout area and scrolling; their Position is already the
    // offset.
    if (Flags.OverlayControl || Parent == nullptr)
        return Position;
    // A free child's Position counts from the corner of the parent's LayoutRect, so it moves when
    // layouts take space at the left or top. A child in a layout has a Position computed from an
    // area that already contains that corner, and adding it again would shift the child twice.
    if (!Flags.InLayout)
        return MVector2DT<int>(Position.X + ScrollOffset.X + Parent->LayoutRect.Left,
                               Position.Y + ScrollOffset.Y + Parent->LayoutRect.Top);
    if (Flags.NoScrollOffset)
        return Position;
    return Position + ScrollOffset;
}

void MControl::ComputeWindowPosition()
{
    // Builds on the parent's stored WindowPosition, so the parent must be computed first.
    // ExecuteLayout keeps this order by computing its own position before it places the client
    // control.
    WindowPosition = Parent == nullptr ? MVector2DT<int>(0, 0) : Parent->WindowPosition + GetOffsetInParent();
}

//==============================================================================
// Virtual hooks

void MControl::PostProcessMinimalSize(MVector2DT<int>&) {}

void MControl::GetMinimalClientAreaSize(int& width, int& height)
{
    // Zero in both directions means the control has no content of its own to make room for.
    width = 0;
    height = 0;
}

std::uint8_t MControl::DetectResizability()
{
    // The result is a bit set: 1 for a resizable width, 2 for a resizable height. The
    // contributions are combined with OR, so one resizable part is enough for a direction, and 3
    // ends the search early because nothing can be added to it.
    InitializeState();
    std::uint8_t result = 0;
    if (ClientLayoutControl != nullptr && ClientLayoutControl->Flags.Visible)
    {
        result = ClientLayoutControl->DetectResizability();
        if (result == 3)
            return 3;
    }
    for (MLayout* layout : Layouts)
        result |= layout->DetectResizability();
    return result;
}

int MControl::GetPlasticClientSize(std::uint8_t, int)
{
    // With 0 as first argument an override takes a client width and returns the height it needs;
    // with 1 it takes a height and returns the width. A control that uses Plastic or
    // PlasticAdaptSize must override this, or measuring it ends in this exception.
    throw MException::NotImplemented("compute plastic control size");
}

void MControl::ModifyClientRectangles(MRectT<int>&, MRectT<int>&) {}

//==============================================================================
// Minimal size

void MControl::DetectMinimalSize()
{
    // State and style come first because the measuring below converts units and adds borders
    // through the style. The children follow, since their MinimalSize and CollapsedSize are read
    // further down.
    InitializeState();
    MStyle& style = RequireStyle();
    style.InitControl(*this);

    for (MControl* child : SubControls)
        child->DetectMinimalSize();

    // The used sizes are what the layouts occupy, the inner sizes what must still fit in the space
    // they leave. They are kept apart until the end because the inner part grows by maximum, while
    // the two parts are added together.
    int usedWidth = 0, usedHeight = 0, innerWidth = 0, innerHeight = 0;
    int trailLeft = 0, trailTop = 0, trailRight = 0, trailBottom = 0;
    if (Flags.SizeFromLayouts)
        for (MLayout* layout : Layouts)
            layout->GetMinSize(*this, usedWidth, usedHeight, innerWidth, innerHeight, trailLeft, trailTop, trailRight,
                               trailBottom);

    // Sizes below come from definitions and from what many children add up to: the sums are taken
    // in 64 bits and kept within the layouts' bound.
    using Limits = MLayoutLimits;
    // MinimalClientSize covers the layouts too, so only the part they do not fill is required
    // inside. With a converted width of 200 and 60 used, the inner width becomes at least 140;
    // with 250 used, the requirement is 0 and changes nothing.
    if (MinimalClientSize.X != 0)
    {
        const int width = style.ConvertStandardX(MinimalClientSize.X);
        innerWidth = std::max(innerWidth, std::max(0, Limits::Sum(width, -std::int64_t(usedWidth))));
    }
    if (MinimalClientSize.Y != 0)
    {
        const int height = style.ConvertStandardY(MinimalClientSize.Y);
        innerHeight = std::max(innerHeight, std::max(0, Limits::Sum(height, -std::int64_t(usedHeight))));
    }

    bool nothingInside = true;
    MControl* const client = ClientLayoutControl;
    if (Flags.SizeFromLayouts && client != nullptr && client->Flags.Visible)
    {
        if (!client->Flags.Plastic)
        {
            // A collapsed client needs only its collapsed size. That value is current here,
            // because the child's own DetectMinimalSize has just stored it.
            const MVector2DT<int> size = client->Collapsed.Get() ? client->CollapsedSize : client->MinimalSize;
            innerWidth = std::max(innerWidth, size.X);
            innerHeight = std::max(innerHeight, size.Y);
        }
        else
        {
            // A plastic client trades width for height, so two sizes are tried: one starts from
            // its minimal height, the other from its minimal width. The one that adds less to the
            // inner size wins, and a tie goes to the width-led one. With 100 x 50 inside,
            // candidates of 150 x 80 and 120 x 100 cost 50 + 30 = 80 and 20 + 50 = 70, so the
            // second is taken.
            MStyle& clientStyle = client->RequireStyle();
            // Height-led candidate.
            const int heightLedH = std::max(innerHeight, client->MinimalSize.Y);
            const int heightLedClientW =
                client->GetPlasticClientSize(1, clientStyle.GetClientSizeFromSize(*client, true, heightLedH));
            const int heightLedW = std::max(innerWidth, clientStyle.GetSizeFromClientSize(*client, false, heightLedClientW));
            // Width-led candidate.
            const int widthLedW = std::max(innerWidth, client->MinimalSize.X);
            const int widthLedClientH =
                client->GetPlasticClientSize(0, clientStyle.GetClientSizeFromSize(*client, false, widthLedW));
            const int widthLedH = std::max(innerHeight, clientStyle.GetSizeFromClientSize(*client, true, widthLedClientH));
            const auto cost = [&](int w, int h) {
                return std::max<std::int64_t>(0, std::int64_t(w) - innerWidth) +
                       std::max<std::int64_t>(0, std::int64_t(h) - innerHeight);
            };
            if (cost(heightLedW, heightLedH) < cost(widthLedW, widthLedH))
            {
                innerWidth = heightLedW;
                innerHeight = heightLedH;
            }
            else
            {
                innerWidth = widthLedW;
                innerHeight = widthLedH;
            }
        }
        innerWidth = Limits::Sum(innerWidth, 2 * std::int64_t(client->LayoutBorderActual.X));
        innerHeight = Limits::Sum(innerHeight, 2 * std::int64_t(client->LayoutBorderActual.Y));
        nothingInside = false;
    }

    // When several visible children have FillRemainder, the last one counts. Its size is compared
    // with the finished outer size further down, not with the client area, so no border is added
    // to it.
    MVector2DT<int> fillSize(0, 0);
    for (MControl* child : SubControls)
        if (child->Flags.Visible && child->Flags.FillRemainder)
            fillSize = child->MinimalSize;

    if (Flags.SizeFromFreeChildren)
        for (MControl* child : SubControls)
            if (child->Flags.Visible && !child->Flags.InLayout && !child->Flags.OverlayControl)
            {
                // A free child needs room up to its far edge, not just its size: at X 30 with a
                // width of 50 it asks for 80. Overlays and invisible children ask for nothing.
                const MVector2DT<int> size = child->GetCurrentSize();
                innerWidth = std::max(innerWidth, Limits::Sum(child->Position.X, size.X));
                innerHeight = std::max(innerHeight, Limits::Sum(child->Position.Y, size.Y));
                nothingInside = false;
            }

    bool dropTrails;
    if (Flags.PlasticAdaptSize)
    {
        // Works on copies, so the result can enlarge the inner size but not reduce it.
        int width = innerWidth, height = innerHeight;
        PlasticAdaptSize(width, height);
        innerWidth = std::max(innerWidth, width);
        innerHeight = std::max(innerHeight, height);
        dropTrails = nothingInside;
    }
    else
    {
        int width = 0, height = 0;
        GetMinimalClientAreaSize(width, height);
        innerWidth = std::max(innerWidth, width);
        innerHeight = std::max(innerHeight, height);
        // Own content counts as something inside only when both directions are nonzero; a hook
        // that reports 80 x 0 still lets the trailing amounts be dropped.
        dropTrails = nothingInside && !(width != 0 && height != 0);
    }
    if (dropTrails)
    {
        // The trailing amounts are contained in the used sizes, so they are subtracted again when
        // nothing lies inside the layouts.
        usedWidth = Limits::Sum(usedWidth, -std::int64_t(trailLeft), -std::int64_t(trailRight));
        usedHeight = Limits::Sum(usedHeight, -std::int64_t(trailTop), -std::int64_t(trailBottom));
    }

    // The style's minimum applies to the client area as a whole, so it is compared with the sum of
    // both parts, before the style converts that sum to an outer size.
    const MVector2DT<int> clientSize =
        Max(MVector2DT<int>(Limits::Sum(usedWidth, innerWidth), Limits::Sum(usedHeight, innerHeight)),
            style.GetMinimalClientSize(*this));
    MVector2DT<int> result = style.ClientAreaSizeToSize(*this, clientSize, 0);

    if (Collapsed.Get())
    {
        // Stored as well as used: the parent reads CollapsedSize instead of MinimalSize when this
        // control is its client.
        CollapsedSize = style.GetCollapsedControlSize(*this);
        result = Max(result, CollapsedSize);
    }
    else if (CaptionType != MCaptionType::None)
    {
        // Expanded, a captioned control is never narrower than its caption alone (its collapsed
        // width): the caption text in full beside every caption button. Otherwise the band's
        // layout squeezes the text's place and the buttons run into each other.
        result.X = std::max(result.X, style.GetCollapsedControlSize(*this).X);
    }
    result = Max(result, fillSize);
    // The hook sees the size before the upper limits are applied, so MaximalSize also bounds
    // whatever the hook adds.
    PostProcessMinimalSize(result);

    if (MaximalSize.X != NoLimit)
        result.X = std::min(result.X, style.ConvertStandardX(MaximalSize.X));
    if (MaximalSize.Y != NoLimit)
        result.Y = std::min(result.Y, style.ConvertStandardY(MaximalSize.Y));
    result = MVector2DT<int>(Limits::Saturate(result.X), Limits::Saturate(result.Y));

    // Width and height are decided separately. Where detection is off or the minimal size is
    // fixed, the existing MinimalSize stays, and neither the content nor MaximalSize changes it.
    if (Flags.AutoDetectMinimalWidth && !Flags.FixedMinimalSize)
        MinimalSize.X = result.X;
    else
        result.X = MinimalSize.X;
    if (Flags.AutoDetectMinimalHeight && !Flags.FixedMinimalSize)
        MinimalSize.Y = result.Y;
    else
        result.Y = MinimalSize.Y;
    // A nonzero LayoutRatio makes LayoutItself stretch the control in that direction instead of
    // aligning it.
    if (Flags.RatioFromMinimalSize)
        LayoutRatio = MinimalSize;

    if (Flags.AutoSize)
    {
        // An automatic size normally only grows: a Size of 300 x 200 with a minimum of 250 x 220
        // becomes 300 x 220. The exact flags also let it shrink to the minimum.
        MVector2DT<int> size(Flags.ExactMinimalWidth ? MinimalSize.X : std::max(MinimalSize.X, Size.X),
                             Flags.ExactMinimalHeight ? MinimalSize.Y : std::max(MinimalSize.Y, Size.Y));
        if (IsTopLevel() && !Flags.IgnoreResizability && WindowFlags.AutoDetectResizability)
        {
            // A top-level window that cannot be resized in a direction is held at its minimum
            // there, since extra space could not be used.
            const std::uint8_t resizable = DetectResizability();
            if ((resizable & 1) == 0)
                size.X = MinimalSize.X;
            if ((resizable & 2) == 0)
                size.Y = MinimalSize.Y;
        }
        SetSize(size);
    }
}

void MControl::RedetectMinimalSizeAndSetSizeToMinimum(bool setSize)
{
    // Clearing Size lets DetectMinimalSize arrive at the true minimum, because it otherwise keeps
    // the larger of the old size and the minimum. The old size is remembered so that setSize can
    // restore it where it was larger.
    const MVector2DT<int> remembered = Size;
    if (Flags.AutoSize)
        Size = MVector2DT<int>(0, 0);
    Flags.SizeDetected = false;

    // While Initialized is off, SetSize on a child only records the value and does not start a
    // layout of the half-measured window. The destructor puts the flag back on every way out,
    // including an exception.
    struct InitializedRestorer
    {
        MControl& Window;
        const bool Saved;
        ~InitializedRestorer() { Window.Flags.Initialized = Saved; }
    } restorer{*Window, Window->Flags.Initialized};
    Window->Flags.Initialized = false;

    DetectMinimalSize();
    if (setSize)
        SetSize(Max(remembered, Size));
}

//==============================================================================
// Setting the size

void MControl::SetSize(MVector2DT<int> size)
{
    // Stopping on an equal size avoids needless layout and repainting, and ends the chain when a
    // layout pass sets the same size again.
    if (Size == size)
        return;
    Size = size;
    if (!IsTopLevel())
    {
        if (!Window->Flags.Initialized)
            return;
        // A new size of a child in a layout can move its siblings, so the parent is initialized
        // again and repainted. A free child affects no layout and only repaints itself.
        if (Flags.InLayout && Parent != nullptr)
        {
            Parent->InitializeAllControls();
            Parent->Invalidate();
        }
        else
            Invalidate();
        return;
    }
    if (Flags.Initialized)
        FirstInitialize();
    if (Flags.HasSystemWindow)
    {
        if (!MWindows::AllowWindowsBiggerThanScreen)
            if (MWindowSystem* windowSystem = GetWindowSystem())
            {
                // The limit applies to Size itself, before the native window is updated, so both
                // agree. A screen from 0 to 1919 allows a width of 1920.
                const MRectT<int> screen = windowSystem->GetControlScreenRect(*this);
                Size.X = std::min(Size.X, screen.Right - screen.Left + 1);
                Size.Y = std::min(Size.Y, screen.Bottom - screen.Top + 1);
            }
        if (Flags.Initialized)
            UpdateSystemWindowPositionAndSize();
    }
}

//==============================================================================
// The layout pass of one control

void MControl::ExecuteLayout()
{
    // An invisible control keeps the rectangles of its last pass.
    if (!Flags.Visible)
        return;
    MStyle& style = RequireStyle();
    style.SetupControlClientArea(*this, ClientRect, LayoutRect);
    ModifyClientRectangles(ClientRect, LayoutRect);
    // Keeps the area as it was before any layout took its share; LayoutRect shrinks below.
    FullLayoutRect = LayoutRect;
    ComputeWindowPosition();

    // Refreshed before anything is placed, so that no child is laid out with a collapsed size from
    // an earlier pass.
    for (MControl* child : SubControls)
        if (child->Collapsed.Get())
            child->CollapsedSize = child->RequireStyle().GetCollapsedControlSize(*child);

    // Each layout receives what the previous one left, so the order of Layouts decides who gets
    // the outer space. If the first takes 20 rows at the top of 0 to 99, the second works on 20 to
    // 99.
    for (MLayout* layout : Layouts)
        LayoutRect = layout->ExecuteLayout(*this, LayoutRect);

    // The client area is cut down to the part the layouts left free, without growing beyond what
    // the style gave it.
    ClientRect = MRectT<int>(std::max(ClientRect.Left, LayoutRect.Left), std::max(ClientRect.Top, LayoutRect.Top),
                             std::min(ClientRect.Right, LayoutRect.Right),
                             std::min(ClientRect.Bottom, LayoutRect.Bottom));
    if (ClientLayoutControl != nullptr)
        ClientLayoutControl->LayoutItself(LayoutRect);
}

void MControl::LayoutItself(const MRectT<int>& area)
{
    const MVector2DT<int> border = LayoutBorderActual;
    const int areaWidth = area.Right - area.Left + 1;
    const int areaHeight = area.Bottom - area.Top + 1;
    const bool saveX = Flags.LayoutSaveRatioX;
    const bool saveY = Flags.LayoutSaveRatioY;

    if (saveX && saveY && MinimalSize.X > 0 && MinimalSize.Y > 0)
    {
        // Compares cross products to find the limiting direction without fractions, in 64 bits
        // because they can exceed an int. A minimum of 40 x 20 in a borderless 100 x 100 area
        // gives min(2000, 4000) = 2000, so the size is 2000 / 20 = 100 by 2000 / 40 = 50.
        const std::int64_t availableWidth = areaWidth - 2 * border.X;
        const std::int64_t availableHeight = areaHeight - 2 * border.Y;
        const std::int64_t length = std::min(availableWidth * MinimalSize.Y, availableHeight * MinimalSize.X);
        Size = MVector2DT<int>(static_cast<int>(length / MinimalSize.Y), static_cast<int>(length / MinimalSize.X));
        // Rounding can put the centered start one pixel too far out: for a width of 100 in 0 to 99
        // it is 49 - 50 = -1. The maximum brings it back to the border.
        Position.X = std::max((area.Left + area.Right) / 2 - (Size.X + 1) / 2, area.Left + border.X);
        Position.Y = std::max((area.Top + area.Bottom) / 2 - (Size.Y + 1) / 2, area.Top + border.Y);
    }
    else if (saveX || saveY || LayoutPlacement == MAlignment::Fill)
    {
        Position = MVector2DT<int>(area.Left + border.X, area.Top + border.Y);
        Size = MVector2DT<int>(areaWidth - 2 * border.X, areaHeight - 2 * border.Y);
    }
    else
    {
        const MVector2DT<int> current = GetCurrentSize();
        // Stretching takes precedence over alignment, and the left bit over the right one.
        // Alignment sets only Position and leaves Size alone. On the right, a width of 30 with
        // border 5 in 0 to 99 starts at 99 - 30 - 5 + 1 = 65 and ends at 94. Centering ignores the
        // border.
        if (Flags.Plastic || LayoutRatio.X != 0)
        {
            Position.X = area.Left + border.X;
            Size.X = areaWidth - 2 * border.X;
        }
        else if ((LayoutPlacement & MAlignment::LeftBit) != 0)
            Position.X = area.Left + border.X;
        else if ((LayoutPlacement & MAlignment::RightBit) != 0)
            Position.X = area.Right - current.X - border.X + 1;
        else
            Position.X = area.Left + (areaWidth - current.X) / 2;

        // A collapsed control is not stretched in height, as that would open an empty area below
        // its collapsed face; its width may still be stretched.
        if ((Flags.Plastic || LayoutRatio.Y != 0) && !Collapsed.Get())
        {
            Position.Y = area.Top + border.Y;
            Size.Y = areaHeight - 2 * border.Y;
        }
        else if ((LayoutPlacement & MAlignment::TopBit) != 0)
            Position.Y = area.Top + border.Y;
        else if ((LayoutPlacement & MAlignment::BottomBit) != 0)
            Position.Y = area.Bottom - current.Y - border.Y + 1;
        else
            Position.Y = area.Top + (areaHeight - current.Y) / 2;
    }
    ComputeWindowPosition();
}

//==============================================================================
// Plastic proportions

void MControl::PlasticAdaptSize(int& width, int& height)
{
    // Clears Plastic on every exit, also when a size computation throws, so the flag is set only
    // during this search.
    struct PlasticClearer
    {
        MControl& Control;
        ~PlasticClearer() { Control.Flags.Plastic = false; }
    } clearer{*this};
    Flags.Plastic = true;

    struct Pair
    {
        int W;
        int H;
    };
    // The first end of the search is the minimal width with the height it needs. Without a window
    // system there is no screen to derive a target from, and this pair is the result.
    int lowerWidth = width, unusedHeight = height;
    GetMinimalClientAreaSize(lowerWidth, unusedHeight);
    Pair lower{lowerWidth, GetPlasticClientSize(0, lowerWidth)};

    MWindowSystem* windowSystem = GetWindowSystem();
    Pair result = lower;
    if (windowSystem != nullptr)
    {
        const MRectT<int> screen = GetScreenOf(*this, *windowSystem);
        const double factor = windowSystem->GetDPIFactor(*Window);
        const double screenWidth = std::nearbyint((screen.Right - screen.Left + 1) / factor);
        const double screenHeight = std::nearbyint((screen.Bottom - screen.Top + 1) / factor);
        const double shorter = std::min(screenWidth, screenHeight);
        // The target ratio is scaled down on upright screens: at 1920 x 1080 it equals
        // PlasticRatio, at 1080 x 1920 it is 0.5625 times that.
        const double ratio = PlasticRatio * shorter / std::max(screenHeight, 1.0);

        // The other end is as wide as the shorter screen side. Its width is then recomputed from
        // the height, which removes width that does not make the content any lower.
        const int upperClientWidth = RequireStyle().GetClientSizeFromSize(*this, false, static_cast<int>(shorter));
        const int upperHeight = GetPlasticClientSize(0, upperClientWidth);
        Pair upper{GetPlasticClientSize(1, upperHeight), upperHeight};

        // Measures how far a pair is from width = height * ratio, where 1 is a perfect match. Too
        // wide and too narrow count alike: with ratio 1.5 and height 100, widths of 300 and 75
        // both give 2.
        const auto distance = [ratio](const Pair& pair) {
            const double d = pair.H * ratio / std::max(pair.W, 1);
            return d < 1 ? 1 / d : d;
        };
        const auto candidate = [&]() {
            // Aims at the width that fits the mean height of both ends: heights 200 and 100 with
            // ratio 1.5 give 450 / 2 = 225. If the resulting width equals one of the ends, the
            // search would stand still, so the middle of the two widths is tried instead.
            int c = static_cast<int>(std::lround((lower.H + upper.H) * ratio)) / 2;
            int h = GetPlasticClientSize(0, c);
            int w = GetPlasticClientSize(1, h);
            if (w == lower.W || w == upper.W)
            {
                c = (lower.W + upper.W) / 2;
                h = GetPlasticClientSize(0, c);
                w = GetPlasticClientSize(1, h);
            }
            return Pair{w, h};
        };
        for (int step = 0; step < 3; ++step)
        {
            const Pair next = candidate();
            // Replaces the end that is further from the target. The lambda captures both ends by
            // reference, so the next candidate starts from the narrowed pair.
            if (distance(lower) > distance(upper))
                lower = next;
            else
                upper = next;
        }
        const Pair fourth = candidate();
        result = distance(lower) > distance(upper) ? upper : fourth;
    }
    width = std::max(width, result.W);
    height = std::max(height, result.H);
}

//==============================================================================
// DPI

void MControl::DPIChanged(double previousFactor, double newFactor)
{
    PrepareStructuralChange();
    DeInitializeStyle();
    const double scale = newFactor / previousFactor;
    // Must be read before Size is overwritten: it is the base for scaling and the old size
    // reported at the end.
    const MVector2DT<int> remembered = GetCurrentSize();
    if (Flags.HasSystemWindow)
        if (MWindowSystem* windowSystem = GetWindowSystem())
        {
            const MRectT<int> rect = windowSystem->GetPositionAndSize(*this);
            Position = MVector2DT<int>(rect.Left, rect.Top);
        }
    // Fractions are cut off: going from factor 1.0 to 1.5 turns 201 x 100 into 301 x 150. Clearing
    // SizeDetected then marks the minimal size, measured at the old factor, as outdated before
    // Initialize runs.
    Size = MVector2DT<int>(static_cast<int>(remembered.X * scale), static_cast<int>(remembered.Y * scale));
    Flags.SizeDetected = false;
    Initialize();
    // The new size is read again after Initialize, which may have changed the scaled value.
    AfterChangeSize(remembered, GetCurrentSize());
}

MVector2DT<int> MControl::GetScreenSizeDPI()
{
    MWindowSystem* windowSystem = GetWindowSystem();
    // Callers get 0 x 0 without a window system and must not divide by it. Otherwise pixels are
    // divided by the DPI factor: 2880 pixels at 1.5 give 1920.
    if (windowSystem == nullptr)
        return MVector2DT<int>(0, 0);
    const MRectT<int> screen = GetScreenOf(*this, *windowSystem);
    const double factor = windowSystem->GetDPIFactor(*Window);
    return MVector2DT<int>(static_cast<int>(std::lround((screen.Right - screen.Left + 1) / factor)),
                           static_cast<int>(std::lround((screen.Bottom - screen.Top + 1) / factor)));
}
