#include "mwindows/core/MRenderer.h"

#include "graphics/MBitmap.h"
#include "raster/MDrawerToMBitmap.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControl_p.h"
#include "mwindows/core/MStyleDrawer.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <memory>
#include <span>

using namespace MControlDetail;

namespace
{
/**
 * The most pixels one control's off-screen bitmap holds (256 MB): beyond any real control, and a
 * definition, which is outside input, cannot make painting ask for gigabytes.
 */
constexpr long long MaxBitmapPixels = 64LL * 1024 * 1024;

/**
 * The per-control off-screen bitmap of the bitmap renderer, held in the control's tag set. A
 * control that paints into the window's drawer's bitmap copies into it only what lies under its
 * painting children (Partial, Current): those are the only pixels read back from it.
 */
struct MControlBitmap final : MTaggedObject
{
    MBitmap Bitmap;
    bool Partial = false;
    /** When Partial, the rectangles (the control's coordinates) whose pixels are current. */
    std::vector<MRectT<int>> Current;

    /** True when the pixels over area (the control's coordinates) are current. */
    bool Holds(const MRectT<int>& area) const noexcept;
    /** The control repainted rect, and of it only the rectangles painted reached the bitmap. */
    void Repainted(const MRectT<int>& rect, std::span<const MRectT<int>> painted);
};

/**
 * The most rectangles a bitmap keeps as current: beyond them it keeps only the last repaint's,
 * which costs at most a whole repaint when a child needs pixels left out.
 */
constexpr std::size_t MaxCurrentRects = 256;

MControlBitmap* FindHeld(const MControl& control) noexcept
{
    return static_cast<MControlBitmap*>(control.Tags.GetObject(MBitmapRendererTag));
}

MDrawer* GetWindowDrawer(MControl& control)
{
    MWindowSystem* windowSystem = GetWindowSystem();
    return windowSystem != nullptr ? windowSystem->GetDrawer(*control.Window) : nullptr;
}

/** Visible and of positive size: the control takes part in painting. */
bool IsShown(const MControl& control) noexcept
{
    const MVector2DT<int> size = control.GetCurrentSize();
    return control.Flags.Visible && size.X > 0 && size.Y > 0;
}

/**
 * Adds to holes the parts of rect that the visible painting controls below control cover,
 * looking through "empty" controls (their painting children repaint in the same pass); offset is
 * control's position in the compositing control, bounds the part of rect its empty ancestors
 * leave.
 */
void CollectHoles(const MControl& control, MVector2DT<int> offset, const MRectT<int>& bounds, std::vector<MRectT<int>>& holes,
                  std::vector<const MControl*>* owners = nullptr)
{
    for (const MControl* child : control.SubControls)
    {
        if (!IsShown(*child))
            continue;
        const MVector2DT<int> size = child->GetCurrentSize();
        const MVector2DT<int> at = offset + child->GetOffsetInParent();
        if (child->ControlType == MControlType::Empty)
        {
            const MRectT<int> inside = Intersect(bounds, MRectT<int>(at.X, at.Y, at.X + size.X - 1, at.Y + size.Y - 1));
            if (!inside.IsEmpty())
                CollectHoles(*child, at, inside, holes, owners);
            continue;
        }
        const MRectT<int> hole = Intersect(Offset(child->VisibleRect, at), bounds);
        if (!hole.IsEmpty())
        {
            holes.push_back(hole);
            if (owners != nullptr)
                owners->push_back(child);
        }
    }
}

/**
 * The parts of rect that no hole covers, as rectangles (one band of rows at a time, each band
 * bounded by the holes' top and bottom edges): a sweep over the holes sorted by their top.
 */
void Uncovered(const MRectT<int>& rect, std::vector<MRectT<int>>& holes, std::vector<int>& edges,
               std::vector<MRectT<int>>& active, std::vector<MRectT<int>>& pieces)
{
    pieces.clear();
    if (holes.empty())
    {
        pieces.push_back(rect);
        return;
    }
    std::sort(holes.begin(), holes.end(), [](const MRectT<int>& a, const MRectT<int>& b) { return a.Top < b.Top; });
    edges.clear();
    edges.push_back(rect.Top);
    edges.push_back(rect.Bottom + 1);
    for (const MRectT<int>& hole : holes)
    {
        edges.push_back(hole.Top);
        edges.push_back(hole.Bottom + 1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    active.clear();
    std::size_t next = 0;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e)
    {
        const int top = edges[e], bottom = edges[e + 1] - 1;
        if (top < rect.Top || bottom > rect.Bottom)
            continue;
        // The holes that span this band, in order of their left edge.
        while (next < holes.size() && holes[next].Top <= top)
            active.push_back(holes[next++]);
        std::erase_if(active, [top](const MRectT<int>& hole) { return hole.Bottom < top; });
        std::sort(active.begin(), active.end(), [](const MRectT<int>& a, const MRectT<int>& b) { return a.Left < b.Left; });
        int x = rect.Left;
        for (const MRectT<int>& hole : active)
        {
            if (hole.Left > x)
                pieces.emplace_back(x, top, hole.Left - 1, bottom);
            x = std::max(x, hole.Right + 1);
        }
        if (x <= rect.Right)
            pieces.emplace_back(x, top, rect.Right, bottom);
    }
}

/** Paints the control's background and, unless it is collapsed and the background asks, its content. */
void PaintThrough(MControl& control, MDrawer& drawer)
{
    if (control.PaintBackground(drawer) && !control.Collapsed.Get())
        control.Paint(drawer);
}

/**
 * True when a visible painting control of positive size lies below control, looking through
 * "empty" controls: such a control copies its background from control's bitmap.
 */
bool HasPaintingDescendant(const MControl& control) noexcept
{
    for (const MControl* child : control.SubControls)
        if (IsShown(*child) && (child->ControlType != MControlType::Empty || HasPaintingDescendant(*child)))
            return true;
    return false;
}

/**
 * The controls whose hole shares a pixel with the hole of a control that paints before them
 * (holes[i] is owners[i]'s, in the order they paint), sorted: what lies under them once the
 * others painted is no longer only the compositing control's pixels.
 */
void FindCovering(const std::vector<MRectT<int>>& holes, const std::vector<const MControl*>& owners,
                  std::vector<std::size_t>& order, std::vector<std::size_t>& active, std::vector<const MControl*>& covering)
{
    covering.clear();
    order.resize(holes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&holes](std::size_t a, std::size_t b) { return holes[a].Top < holes[b].Top; });
    active.clear();
    for (const std::size_t i : order)
    {
        const MRectT<int>& rect = holes[i];
        std::erase_if(active, [&](std::size_t j) { return holes[j].Bottom < rect.Top; });
        for (const std::size_t j : active)
            if (holes[j].Left <= rect.Right && rect.Left <= holes[j].Right)
                covering.push_back(owners[std::max(i, j)]);
        active.push_back(i);
    }
    std::sort(covering.begin(), covering.end());
    covering.erase(std::unique(covering.begin(), covering.end()), covering.end());
}

bool Contains(const MRectT<int>& outer, const MRectT<int>& inner) noexcept
{
    return outer.Left <= inner.Left && outer.Top <= inner.Top && inner.Right <= outer.Right && inner.Bottom <= outer.Bottom;
}

/** Puts into pieces the parts of rect above, below, left and right of cut (at most four); returns how many. */
std::size_t CutAway(const MRectT<int>& rect, const MRectT<int>& cut, MRectT<int>* pieces) noexcept
{
    const MRectT<int> inside = Intersect(rect, cut);
    if (inside.IsEmpty())
    {
        pieces[0] = rect;
        return 1;
    }
    std::size_t count = 0;
    if (rect.Top < inside.Top)
        pieces[count++] = MRectT<int>(rect.Left, rect.Top, rect.Right, inside.Top - 1);
    if (inside.Bottom < rect.Bottom)
        pieces[count++] = MRectT<int>(rect.Left, inside.Bottom + 1, rect.Right, rect.Bottom);
    if (rect.Left < inside.Left)
        pieces[count++] = MRectT<int>(rect.Left, inside.Top, inside.Left - 1, inside.Bottom);
    if (inside.Right < rect.Right)
        pieces[count++] = MRectT<int>(inside.Right + 1, inside.Top, rect.Right, inside.Bottom);
    return count;
}

/**
 * The bitmap behind the window's software drawer when it matches the window control pixel for
 * pixel, so that the window can paint into it as into a bitmap of its own; null otherwise.
 */
MBitmap* WindowSurface(MControl& window, MDrawer* windowDrawer)
{
    if (window.Parent != nullptr || window.ControlType != MControlType::Window)
        return nullptr;
    auto* software = dynamic_cast<MDrawerToMBitmap*>(windowDrawer);
    if (software == nullptr || software->TargetBitmap == nullptr)
        return nullptr;
    return software->TargetBitmap->Size == window.GetCurrentSize() ? software->TargetBitmap : nullptr;
}

/** The rectangle to paint for rect: all of a control that has no bitmap yet (a new one is painted whole). */
MRectT<int> PaintArea(const MControl& control, const MRectT<int>& rect)
{
    if (control.Tags.Contains(MBitmapRendererTag))
        return rect;
    // A new bitmap is painted whole: children repaint later on their own and copy their
    // background from any part of it.
    const MVector2DT<int> size = control.GetCurrentSize();
    const MRectT<int> whole = Intersect(MRectT<int>(0, 0, size.X - 1, size.Y - 1), control.VisibleRect);
    return whole.IsEmpty() ? rect : whole;
}

bool MControlBitmap::Holds(const MRectT<int>& area) const noexcept
{
    if (!Partial)
        return true;
    // What of area the current rectangles leave, cut down by each in turn; a child's area lies
    // in one rectangle unless a partial repaint of the control cut across it.
    MRectT<int> left[8];
    std::size_t count = 0;
    left[count++] = area;
    for (const MRectT<int>& current : Current)
    {
        MRectT<int> next[8];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            if (kept + 4 > std::size(next))
                return false;
            kept += CutAway(left[i], current, next + kept);
        }
        std::copy(next, next + kept, left);
        count = kept;
        if (count == 0)
            return true;
    }
    return false;
}

void MControlBitmap::Repainted(const MRectT<int>& rect, std::span<const MRectT<int>> painted)
{
    if (!Partial)
    {
        if (painted.size() == 1 && painted.front() == rect)
            return;
        Partial = true;
        Current.assign(1, MRectT<int>(0, 0, Bitmap.GetWidth() - 1, Bitmap.GetHeight() - 1));
    }
    // What lay in rect is stale where nothing was painted again.
    std::vector<MRectT<int>> kept;
    for (const MRectT<int>& current : Current)
    {
        MRectT<int> pieces[4];
        kept.insert(kept.end(), pieces, pieces + CutAway(current, rect, pieces));
    }
    if (kept.size() + painted.size() > MaxCurrentRects)
        kept.clear();
    kept.insert(kept.end(), painted.begin(), painted.end());
    Current = std::move(kept);
}

/** The control's own bitmap at its size; a new one is opaque black. */
MControlBitmap& OwnBitmap(MControl& control)
{
    const MVector2DT<int> size = control.GetCurrentSize();
    if (MControlBitmap* held = FindHeld(control))
    {
        if (held->Bitmap.Size != size)
        {
            held->Partial = false;
            held->Current.clear();
        }
        held->Bitmap.CreateSystem(size);
        return *held;
    }
    auto created = std::make_unique<MControlBitmap>();
    created->Bitmap.Create(size);
    created->Bitmap.Fill(MColor(0, 0, 0, 255));
    MControlBitmap& held = *created;
    control.Tags.SetObject(MBitmapRendererTag, std::move(created));
    return held;
}

/**
 * Paints rect of the control into bitmap over its ancestor's pixels (under, at offset; none: left
 * as they are); clear: a parentless control that is no window starts from opaque black.
 */
void PaintInto(MControl& control, MBitmap& bitmap, const MRectT<int>& rect, MBitmap* under, MVector2DT<int> offset,
               bool clear)
{
    bitmap.SetClipRect(rect);
    if (control.Parent != nullptr)
    {
        // Without a painted ancestor the copy is skipped.
        if (under != nullptr)
            bitmap.BitBltFast(rect, *under, MVector2DT<int>(rect.Left + offset.X, rect.Top + offset.Y));
    }
    else if (control.ControlType != MControlType::Window && clear)
        bitmap.FillRectangleFast(rect, MColor(0, 0, 0, 255));
    {
        MDrawerUsingStyle<MDrawerToMBitmap> drawer(&bitmap);
        MSetupStyleDrawer(drawer, control);
        bitmap.SetClipRect(rect);
        PaintThrough(control, drawer);
    }
    bitmap.ClearClipRect();
}

/**
 * A forwarding drawer for a control that paints into a bitmap holding more than the control: the
 * clip stays inside the rectangle being repainted (Limit, the control's coordinates), since the
 * pixels around it are other controls' or already final.
 */
class MLimitedDrawer : public MDrawer
{
public:
    using MDrawer::MDrawer;

    void SetClipRect(const MRectT<int>& rect) override { MDrawer::SetClipRect(Intersect(rect, Limit)); }

    MRectT<int> Limit{0, 0, -1, -1};
};

/**
 * Paints rect of the control (its coordinates) into target, where the control's top left pixel
 * lies at origin, over what target holds there; a window starts from opaque black, what a new
 * bitmap of it holds.
 */
void PaintAt(MControl& control, MBitmap& target, MVector2DT<int> origin, const MRectT<int>& rect)
{
    const MRectT<int> savedClip = target.ClipRect;
    const MRectT<int> inTarget = Offset(rect, origin);
    target.SetClipRect(inTarget);
    if (control.Parent == nullptr)
        target.FillRectangleFast(inTarget, MColor(0, 0, 0, 255));
    {
        MDrawerToMBitmap software(&target);
        const MVector2DT<int> size = control.GetCurrentSize();
        MDrawerUsingStyle<MLimitedDrawer> drawer(&software, origin, size.X, size.Y);
        MSetupStyleDrawer(drawer, control);
        drawer.Limit = rect;
        drawer.SetClipRect(rect);
        PaintThrough(control, drawer);
    }
    target.SetClipRect(savedClip);
}
} // namespace

//==============================================================================
// Shared helpers

MVector2DT<int> MGetOffsetInAncestor(const MControl& control, const MControl& ancestor) noexcept
{
    MVector2DT<int> offset(0, 0);
    for (const MControl* step = &control; step != &ancestor && step->Parent != nullptr; step = step->Parent)
        offset = offset + step->GetOffsetInParent();
    return offset;
}

MControl* MGetPaintingAncestor(const MControl& control) noexcept
{
    for (MControl* ancestor = control.Parent; ancestor != nullptr; ancestor = ancestor->Parent)
        if (ancestor->ControlType != MControlType::Empty)
            return ancestor;
    return nullptr;
}

//==============================================================================
// MRenderer

void MRenderer::Initialize(MWindowsModule& module)
{
    Module = &module;
}

void MRenderer::InitControl(MControl&) {}

void MRenderer::ReleaseControlDrawer(MControl&, MDrawer& drawer)
{
    delete &drawer;
}

void MRenderer::HideControl(MControl&) {}

void MRenderer::DestroyControl(MControl&) {}

bool MRenderer::MergeRepaintRect(MControl& control, const MRectT<int>& q) noexcept
{
    MRectT<int>& pending = control.InvalidRect;
    if (pending.Left <= q.Left && pending.Top <= q.Top && q.Right <= pending.Right && q.Bottom <= pending.Bottom)
        return false;
    if (pending.IsEmpty())
        pending = q;
    else if (!q.IsEmpty())
        pending = MRectT<int>(std::min(pending.Left, q.Left), std::min(pending.Top, q.Top),
                              std::max(pending.Right, q.Right), std::max(pending.Bottom, q.Bottom));
    control.InvalidPending = true;
    control.MarkPendingBranch();
    return true;
}

//==============================================================================
// MRenderer_MBitmap

MRenderer_MBitmap::MRenderer_MBitmap(int) noexcept : MRenderer(false, true) {}

MRenderer_MBitmap::~MRenderer_MBitmap() = default;

bool MRenderer_MBitmap::InvalidateControl(MControl& control, const MRectT<int>& rect)
{
    if (!MergeRepaintRect(control, rect))
        return false;
    if (control.ControlType != MControlType::Empty)
        return true;
    // An "empty" control paints nothing itself: its nearest painting ancestor repaints under it.
    MControl* ancestor = MGetPaintingAncestor(control);
    if (ancestor == nullptr)
        return true;
    const MRectT<int> inAncestor =
        Intersect(Offset(rect, MGetOffsetInAncestor(control, *ancestor)), ancestor->VisibleRect);
    MergeRepaintRect(*ancestor, inAncestor);
    return true;
}

void MRenderer_MBitmap::PaintControl(MControl& control, const MRectT<int>& rect)
{
    if (control.ControlType == MControlType::Empty)
        return;
    if (const auto found = SurfaceAreas.find(&control); found != SurfaceAreas.end())
        found->second.Area = MRectT<int>(0, 0, -1, -1);
    if (Rows.Window != nullptr)
        PaintWindowRows(control);
    const MVector2DT<int> size = control.GetCurrentSize();
    if (static_cast<long long>(size.X) * size.Y > MaxBitmapPixels)
    {
        // Too large to hold: left unpainted, and its children paint without its background.
        control.Tags.Remove(MBitmapRendererTag);
        return;
    }
    MDrawer* windowDrawer = GetWindowDrawer(control);
    MBitmap* surface = SharedPixels && control.Window != nullptr ? WindowSurface(*control.Window, windowDrawer) : nullptr;
    MControl* ancestor = control.Parent != nullptr ? MGetPaintingAncestor(control) : nullptr;
    const MVector2DT<int> offset = ancestor != nullptr ? MGetOffsetInAncestor(control, *ancestor) : MVector2DT<int>(0, 0);
    if (surface != nullptr &&
        (ancestor == nullptr ? &control == control.Window : InSurface(*ancestor, Offset(rect, offset), control)))
    {
        // The window, and a control whose painting ancestor's pixels lie in the window's drawer's
        // bitmap this pass, paint there, where their children find their background; a child
        // that overlaps one painting before it would find that one's pixels there, so it takes
        // its background from elsewhere (Covering).
        // A control that painting controls lie below keeps the pixels under them in a bitmap of
        // its own as well, so that one of them repaints alone later; a new bitmap is filled whole.
        const bool keeps = ancestor != nullptr && HasPaintingDescendant(control);
        if (!keeps || rect == PaintArea(control, rect))
        {
            Holes.clear();
            HoleOwners.clear();
            CollectHoles(control, MVector2DT<int>(0, 0), rect, Holes, &HoleOwners);
            MSurfaceArea& entry = SurfaceAreas[&control];
            entry.Area = rect;
            FindCovering(Holes, HoleOwners, HoleOrder, HoleActive, entry.Covering);
            if (keeps)
            {
                PaintAt(control, *surface, control.WindowPosition, rect);
                // Only what lies under its painting children is read back from that bitmap.
                MControlBitmap& held = OwnBitmap(control);
                for (const MRectT<int>& hole : Holes)
                    held.Bitmap.BitBltFast(hole, *surface, MVector2DT<int>(hole.Left, hole.Top) + control.WindowPosition);
                held.Repainted(rect, Holes);
                return;
            }
            control.Tags.Remove(MBitmapRendererTag);
            if (ancestor == nullptr && !Holes.empty())
            {
                // The window paints the rows its children lie in band by band, each just before
                // the first child that needs it (PaintWindowRows), so that a large window's
                // pixels are still in the cache when its children paint over them.
                int bottom = rect.Top - 1;
                for (const MRectT<int>& hole : Holes)
                    bottom = std::max(bottom, hole.Bottom);
                Rows = MWindowRows{&control, rect, rect.Top - 1, bottom};
                if (bottom < rect.Bottom)
                    PaintAt(control, *surface, control.WindowPosition, MRectT<int>(rect.Left, bottom + 1, rect.Right, rect.Bottom));
                return;
            }
            PaintAt(control, *surface, control.WindowPosition, rect);
            return;
        }
    }

    // A leaf's pixels are read back only by the copy into the window: it paints in the shared
    // bitmap, where its ancestor's pixels replace whatever lies under what it repaints.
    bool leaf = SharedPixels && windowDrawer != nullptr && control.Parent != nullptr && !HasPaintingDescendant(control);
    MRectT<int> area = leaf ? rect : PaintArea(control, rect);
    // Where the control's top left pixel lies in the bitmap its background comes from.
    MVector2DT<int> at;
    MBitmap* background = Background(control, area, windowDrawer, at);
    if (leaf && (background == nullptr ||
                 !Contains(MRectT<int>(0, 0, background->GetWidth() - 1, background->GetHeight() - 1), Offset(area, at))))
    {
        leaf = false;
        area = PaintArea(control, rect);
        background = Background(control, area, windowDrawer, at);
    }
    MControlBitmap* held = leaf ? nullptr : &OwnBitmap(control);
    MBitmap& bitmap = leaf ? SharedLeafBitmap(control) : held->Bitmap;
    PaintInto(control, bitmap, area, background, at, Clear);
    if (held != nullptr)
        held->Repainted(area, std::span(&area, 1));
    if (windowDrawer == nullptr)
        return;
    Holes.clear();
    CollectHoles(control, MVector2DT<int>(0, 0), rect, Holes);
    Uncovered(rect, Holes, Edges, Active, Pieces);
    for (const MRectT<int>& piece : Pieces)
        windowDrawer->BitBlt(Offset(piece, control.WindowPosition), bitmap, MVector2DT<int>(piece.Left, piece.Top), 255,
                             MColorOp::Copy);
}

void MRenderer_MBitmap::PaintWindowRows(MControl& control)
{
    MControl& window = *Rows.Window;
    if (&control == &window || !window.RepaintThisPass || control.Window != &window)
    {
        // A new pass: the window paints again first, or the last one left no rows to paint.
        Rows.Window = nullptr;
        return;
    }
    if (control.Parent == nullptr || MGetPaintingAncestor(control) != &window || Rows.Painted >= Rows.Last)
        return;
    // The rows down to the control's bottom, across the window's repainted rectangle; rows
    // above it that no child asked for yet are painted with them.
    const int bottom = std::min(Rows.Last, control.WindowPosition.Y + control.VisibleRect.Bottom);
    if (bottom <= Rows.Painted)
        return;
    MBitmap* surface = WindowSurface(window, GetWindowDrawer(window));
    if (surface == nullptr)
    {
        Rows.Window = nullptr;
        return;
    }
    if (MStyle* style = window.GetStyle())
        style->PreparePainting(window);
    // The style may change Inverted while the window paints.
    const bool inverted = window.Flags.Inverted;
    PaintAt(window, *surface, window.WindowPosition, MRectT<int>(Rows.Area.Left, Rows.Painted + 1, Rows.Area.Right, bottom));
    window.Flags.Inverted = inverted;
    Rows.Painted = bottom;
}

bool MRenderer_MBitmap::InSurface(const MControl& control, const MRectT<int>& area, const MControl& child) const
{
    // The pixels are the control's until the child that lies over them paints; an entry of an
    // earlier pass is stale unless the control painted again in this one.
    const auto found = SurfaceAreas.find(&control);
    if (found == SurfaceAreas.end() || !control.RepaintThisPass ||
        Intersect(control.RepaintRect, control.VisibleRect).IsEmpty() || !Contains(found->second.Area, area))
        return false;
    const std::vector<const MControl*>& covering = found->second.Covering;
    return !std::binary_search(covering.begin(), covering.end(), &child);
}

MBitmap& MRenderer_MBitmap::SharedLeafBitmap(MControl& control)
{
    control.Tags.Remove(MBitmapRendererTag);
    const MVector2DT<int> size = control.GetCurrentSize();
    // Rows lie Size.X pixels apart, so the buffer of the largest leaf so far serves every
    // smaller one.
    const long long pixels = static_cast<long long>(size.X) * size.Y;
    if (LeafBitmap == nullptr || pixels > LeafBitmapPixels)
    {
        LeafBitmap = std::make_unique<MBitmap>(size);
        LeafBitmapPixels = pixels;
    }
    LeafBitmap->Size = size;
    return *LeafBitmap;
}

MBitmap* MRenderer_MBitmap::AncestorPixels(MControl& ancestor, const MRectT<int>& area, const MControl& child,
                                           MDrawer* windowDrawer)
{
    // Parents paint first, so a bitmap that holds the area is current there.
    if (MControlBitmap* held = FindHeld(ancestor); held != nullptr && held->Holds(area))
        return &held->Bitmap;
    const MVector2DT<int> size = ancestor.GetCurrentSize();
    if (size.X <= 0 || size.Y <= 0 || static_cast<long long>(size.X) * size.Y > MaxBitmapPixels)
        return nullptr;
    const MRectT<int> whole = Intersect(MRectT<int>(0, 0, size.X - 1, size.Y - 1), ancestor.VisibleRect);
    if (whole.IsEmpty())
        return nullptr;
    MBitmap* surface = SharedPixels && ancestor.Window != nullptr ? WindowSurface(*ancestor.Window, windowDrawer) : nullptr;
    if (surface != nullptr && InSurface(ancestor, area, child))
        return surface;
    if (MStyle* style = ancestor.GetStyle())
        style->PreparePainting(ancestor);
    // The style may change Inverted while the control paints.
    const bool inverted = ancestor.Flags.Inverted;
    MBitmap* pixels = nullptr;
    if (surface != nullptr && &ancestor == ancestor.Window)
    {
        // The window paints again under the area, into the scratch bitmap: its drawer's bitmap
        // shows what lies over it there until the repainting control copies its pixels.
        const MRectT<int> inWindow = Intersect(area, whole);
        if (inWindow.IsEmpty())
            return nullptr;
        if (Scratch == nullptr)
            Scratch = std::make_unique<MBitmap>();
        Scratch->Create(MVector2DT<int>(inWindow.Right - inWindow.Left + 1, inWindow.Bottom - inWindow.Top + 1));
        ScratchOrigin = MVector2DT<int>(inWindow.Left, inWindow.Top);
        PaintAt(ancestor, *Scratch, MVector2DT<int>(0, 0) - ScratchOrigin, inWindow);
        pixels = Scratch.get();
    }
    else
    {
        // A control without a bitmap (it was a leaf until a child appeared, or never painted),
        // or whose bitmap holds only what lay under its children when it last painted (a child
        // appeared or moved since), paints whole into it, as the window already shows it.
        MVector2DT<int> at;
        MBitmap* under = Background(ancestor, whole, windowDrawer, at);
        MControlBitmap& held = OwnBitmap(ancestor);
        pixels = &held.Bitmap;
        PaintInto(ancestor, *pixels, whole, under, at, Clear);
        held.Repainted(whole, std::span(&whole, 1));
    }
    ancestor.Flags.Inverted = inverted;
    return pixels;
}

MBitmap* MRenderer_MBitmap::Background(MControl& control, const MRectT<int>& area, MDrawer* windowDrawer,
                                       MVector2DT<int>& at)
{
    MControl* ancestor = control.Parent != nullptr ? MGetPaintingAncestor(control) : nullptr;
    if (ancestor == nullptr)
        return nullptr;
    at = MGetOffsetInAncestor(control, *ancestor);
    MBitmap* pixels = AncestorPixels(*ancestor, Offset(area, at), control, windowDrawer);
    if (pixels == nullptr)
        return nullptr;
    // The window's drawer's bitmap and the scratch bitmap lie in the window's coordinates.
    if (pixels == Scratch.get())
        at = control.WindowPosition - ScratchOrigin;
    else if (control.Window != nullptr && pixels == WindowSurface(*control.Window, windowDrawer))
        at = control.WindowPosition;
    return pixels;
}

MDrawer* MRenderer_MBitmap::GetControlDrawer(MControl& control)
{
    auto drawer = std::make_unique<MDrawerUsingStyle<MDrawerToMBitmap>>();
    MSetupStyleDrawer(*drawer, control);
    return drawer.release();
}

void MRenderer_MBitmap::HideControl(MControl& control)
{
    control.Tags.Remove(MBitmapRendererTag);
    SurfaceAreas.erase(&control);
}

void MRenderer_MBitmap::DestroyControl(MControl& control)
{
    control.Tags.Remove(MBitmapRendererTag);
    SurfaceAreas.erase(&control);
}

//==============================================================================
// MRenderer_ToWindow

MRenderer_ToWindow::MRenderer_ToWindow() noexcept : MRenderer(true, false) {}

bool MRenderer_ToWindow::InvalidateControl(MControl& control, const MRectT<int>& rect)
{
    if (!MergeRepaintRect(control, rect))
        return false;
    MControl& window = *control.Window;
    MergeRepaintRect(window, Intersect(Offset(rect, control.WindowPosition), window.VisibleRect));
    return true;
}

void MRenderer_ToWindow::PaintControl(MControl& control, const MRectT<int>& rect)
{
    if (control.ControlType == MControlType::Empty)
        return;
    MDrawer* windowDrawer = GetWindowDrawer(control);
    if (windowDrawer == nullptr)
        return;
    const MVector2DT<int> size = control.GetCurrentSize();
    MDrawerUsingStyle<MDrawer> drawer(windowDrawer, control.WindowPosition, size.X, size.Y);
    MSetupStyleDrawer(drawer, control);
    windowDrawer->SetClipRect(Offset(rect, control.WindowPosition));
    PaintThrough(control, drawer);
}

MDrawer* MRenderer_ToWindow::GetControlDrawer(MControl& control)
{
    auto drawer = std::make_unique<MDrawerUsingStyle<MDrawer>>(nullptr, MVector2DT<int>(0, 0), 0, 0);
    MSetupStyleDrawer(*drawer, control);
    return drawer.release();
}
