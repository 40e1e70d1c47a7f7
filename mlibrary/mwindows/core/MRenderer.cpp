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

using namespace MControlDetail;

namespace
{
/**
 * The most pixels one control's off-screen bitmap holds (256 MB): beyond any real control, and a
 * definition, which is outside input, cannot make painting ask for gigabytes.
 */
constexpr long long MaxBitmapPixels = 64LL * 1024 * 1024;

/** The per-control off-screen bitmap of the bitmap renderer, held in the control's tag set. */
struct MControlBitmap final : MTaggedObject
{
    MBitmap Bitmap;
};

MBitmap* FindControlBitmap(const MControl& control) noexcept
{
    auto* held = static_cast<MControlBitmap*>(control.Tags.GetObject(MBitmapRendererTag));
    return held != nullptr ? &held->Bitmap : nullptr;
}

MDrawer* GetWindowDrawer(MControl& control)
{
    MWindowSystem* windowSystem = GetWindowSystem();
    return windowSystem != nullptr ? windowSystem->GetDrawer(*control.Window) : nullptr;
}

/**
 * Removes hole from every piece, splitting a piece it meets into up to four: the bands above and
 * below the hole and the parts left and right of it.
 */
void Subtract(std::vector<MRectT<int>>& pieces, const MRectT<int>& hole)
{
    const std::size_t count = pieces.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        const MRectT<int> piece = pieces[i];
        const MRectT<int> meet = Intersect(piece, hole);
        if (meet.IsEmpty())
            continue;
        pieces[i] = MRectT<int>(0, 0, -1, -1);
        if (piece.Top < meet.Top)
            pieces.emplace_back(piece.Left, piece.Top, piece.Right, meet.Top - 1);
        if (meet.Bottom < piece.Bottom)
            pieces.emplace_back(piece.Left, meet.Bottom + 1, piece.Right, piece.Bottom);
        if (piece.Left < meet.Left)
            pieces.emplace_back(piece.Left, meet.Top, meet.Left - 1, meet.Bottom);
        if (meet.Right < piece.Right)
            pieces.emplace_back(meet.Right + 1, meet.Top, piece.Right, meet.Bottom);
    }
    std::erase_if(pieces, [](const MRectT<int>& piece) { return piece.IsEmpty(); });
}

/** The most pieces a composite is split into; beyond it the rest is copied even where covered. */
constexpr std::size_t MaxPieces = 64;

/** Paints the control's background and, unless it is collapsed and the background asks, its content. */
void PaintThrough(MControl& control, MDrawer& drawer)
{
    if (control.PaintBackground(drawer) && !control.Collapsed.Get())
        control.Paint(drawer);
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
    const MVector2DT<int> size = control.GetCurrentSize();
    if (static_cast<long long>(size.X) * size.Y > MaxBitmapPixels)
    {
        // Too large to hold: left unpainted, and its children paint without its background.
        control.Tags.Remove(MBitmapRendererTag);
        return;
    }
    MBitmap* bitmap = FindControlBitmap(control);
    if (bitmap != nullptr)
        bitmap->CreateSystem(size);
    else
    {
        auto created = std::make_unique<MControlBitmap>();
        created->Bitmap.Create(size);
        created->Bitmap.Fill(MColor(0, 0, 0, 255));
        bitmap = &created->Bitmap;
        control.Tags.SetObject(MBitmapRendererTag, std::move(created));
    }
    bitmap->SetClipRect(rect);

    if (control.Parent != nullptr)
    {
        // Parents paint first, so the ancestor's bitmap is current under this control. Without
        // a painted ancestor the copy is skipped.
        if (MControl* ancestor = MGetPaintingAncestor(control))
            if (MBitmap* under = FindControlBitmap(*ancestor))
            {
                const MVector2DT<int> offset = MGetOffsetInAncestor(control, *ancestor);
                bitmap->BitBltFast(rect, *under, MVector2DT<int>(rect.Left + offset.X, rect.Top + offset.Y));
            }
    }
    else if (control.ControlType != MControlType::Window && Clear)
        bitmap->FillRectangleFast(rect, MColor(0, 0, 0, 255));

    {
        MDrawerUsingStyle<MDrawerToMBitmap> drawer(bitmap);
        MSetupStyleDrawer(drawer, control);
        bitmap->SetClipRect(rect);
        PaintThrough(control, drawer);
    }
    bitmap->ClearClipRect();

    MDrawer* windowDrawer = GetWindowDrawer(control);
    if (windowDrawer == nullptr)
        return;
    Pieces.clear();
    Pieces.push_back(rect);
    for (const MControl* child : control.SubControls)
    {
        if (!child->Flags.Visible || child->ControlType == MControlType::Empty || Pieces.size() > MaxPieces)
            continue;
        const MVector2DT<int> size = child->GetCurrentSize();
        if (size.X <= 0 || size.Y <= 0)
            continue;
        Subtract(Pieces, Offset(child->VisibleRect, child->GetOffsetInParent()));
    }
    for (const MRectT<int>& piece : Pieces)
        windowDrawer->BitBlt(Offset(piece, control.WindowPosition), *bitmap, MVector2DT<int>(piece.Left, piece.Top), 255,
                             MColorOp::Copy);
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
}

void MRenderer_MBitmap::DestroyControl(MControl& control)
{
    control.Tags.Remove(MBitmapRendererTag);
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
