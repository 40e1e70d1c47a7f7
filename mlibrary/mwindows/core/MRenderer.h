#pragma once

#include "graphics/MGraphicsForward.h"
#include "graphics/MRect.h"
#include "mwindows/MWindowsForward.h"

#include <memory>
#include <unordered_map>
#include <vector>

//==============================================================================
// Renderers: the per-window strategy by which the control core invalidates and paints the
// controls of one native window. The bitmap renderer gives every painting control an
// off-screen bitmap and composites it into the window's drawer; the direct renderer (OpenGL
// windows) lets controls paint straight into the window's drawer.
//==============================================================================

/**
 * The renderer interface. A window owns its renderer. InvalidateControl runs under the painting
 * lock (MControl::MPaintingInfo::Lock) and touches only repaint rectangles and flags; everything
 * else runs on the GUI thread. Renderers hold no locks of their own.
 */
class MRenderer
{
public:
    MRenderer(const MRenderer&) = delete;
    MRenderer& operator=(const MRenderer&) = delete;
    virtual ~MRenderer() = default;

    /** Stores the module (kept for derived renderers; no operation reads it). */
    virtual void Initialize(MWindowsModule& module);
    /** A control initialises; nothing in both renderers. */
    virtual void InitControl(MControl& control);
    /** Records a rectangle of the control (own coordinates) for repaint; true when something was added. */
    virtual bool InvalidateControl(MControl& control, const MRectT<int>& rect) = 0;
    /** Repaints a rectangle of the control (own coordinates) through its PaintBackground and Paint. */
    virtual void PaintControl(MControl& control, const MRectT<int>& rect) = 0;
    /**
     * A new drawer that answers style queries for the control, without target or bitmap: for
     * measuring only. Give it back with ReleaseControlDrawer.
     */
    virtual MDrawer* GetControlDrawer(MControl& control) = 0;
    /** Deletes a drawer of GetControlDrawer. */
    virtual void ReleaseControlDrawer(MControl& control, MDrawer& drawer);
    /** The control is being hidden. */
    virtual void HideControl(MControl& control);
    /** The control's style is being taken down. */
    virtual void DestroyControl(MControl& control);

    MWindowsModule* Module = nullptr;
    /** Controls paint straight into the window's drawer (the direct renderer). */
    const bool Direct;
    /** A parentless control that is not a window is cleared to opaque black before painting (bitmap renderer). */
    const bool Clear;

protected:
    MRenderer(bool direct, bool clear) noexcept : Direct(direct), Clear(clear) {}

    /**
     * Merges q into the control's pending repaint rectangle and marks it pending; false when q
     * was already covered (nothing changes then).
     */
    static bool MergeRepaintRect(MControl& control, const MRectT<int>& q) noexcept;
};

/**
 * The software path: every control whose type is not "empty" and that visible painting controls
 * lie below keeps an off-screen bitmap of its size in its tag set (MBitmapRendererTag, owned).
 * Painting copies the nearest painting ancestor's pixels under the control into its bitmap, lets
 * the control paint over them and copies the repainted rectangle into the window's drawer. The
 * parts of that rectangle that visible painting descendants cover (children, and the children of
 * "empty" children) are left out of the copy: those controls repaint them in the same pass (a
 * parent's repaint area reaches every child it meets) and copy them on top. Two kinds of control
 * keep no bitmap, so that fewer pixels are in flight: a control with no such descendant (a leaf)
 * needs its pixels only for that copy and paints in one bitmap that the renderer reuses for every
 * leaf; the window paints straight into its drawer's bitmap when that matches it, and so does
 * every control whose painting ancestor painted there in the same pass under all it repaints: it
 * paints over its ancestor's pixels in place, and nothing is copied in. A child that overlaps a
 * sibling painting before it takes its background from its ancestor's own pixels instead (the
 * window's are painted again under it), since its sibling's lie there. A control with painting
 * descendants that paints in place copies into its own bitmap only what lies under them, so that
 * one of them repaints alone later; the bitmap remembers which rectangles are current. The window
 * paints the rows over its children band by band, each just before the first child that lies in
 * it, so that a large window's pixels are still in the cache when the children paint over them. A
 * child repainted where the window was not repaints the window under it first, in a scratch
 * bitmap. An ancestor found without a bitmap (it was a leaf until a child appeared), or whose
 * bitmap does not hold what lies under the child (the child appeared or showed since it last
 * painted), is painted whole into it first.
 */
class MRenderer_MBitmap : public MRenderer
{
public:
    /** parameter: kept for compatibility; it changes nothing. */
    explicit MRenderer_MBitmap(int parameter = 256) noexcept;
    ~MRenderer_MBitmap() override;

    bool InvalidateControl(MControl& control, const MRectT<int>& rect) override;
    void PaintControl(MControl& control, const MRectT<int>& rect) override;
    MDrawer* GetControlDrawer(MControl& control) override;
    /** Frees the control's bitmap; the next paint makes a new one. */
    void HideControl(MControl& control) override;
    /** Frees the control's bitmap. */
    void DestroyControl(MControl& control) override;

    /**
     * Leaves (controls that no visible painting control lies below) paint in one bitmap that
     * serves every leaf in turn, and the window and the controls under it paint into its
     * drawer's bitmap: neither leaves nor the window keep a bitmap of their own. False gives
     * every painting control its own bitmap.
     */
    bool SharedPixels = true;

private:
    /** LeafBitmap at the control's size; frees the control's own bitmap. */
    MBitmap& SharedLeafBitmap(MControl& control);
    /**
     * The pixels of a painting ancestor under its child, current over area (its coordinates):
     * its bitmap, or the window's drawer's bitmap where the window paints; painted again when
     * neither holds them. Null when the ancestor cannot hold a bitmap.
     */
    MBitmap* AncestorPixels(MControl& ancestor, const MRectT<int>& area, const MControl& child, MDrawer* windowDrawer);
    /** Paints the window's rows that the control lies in and that the window has yet to paint this pass. */
    void PaintWindowRows(MControl& control);
    /**
     * True when the window's drawer's bitmap holds the control's pixels over area (its
     * coordinates) this pass, under the child (a control it is the painting ancestor of).
     */
    bool InSurface(const MControl& control, const MRectT<int>& area, const MControl& child) const;
    /**
     * The pixels under area of the control (its coordinates) from its nearest painting
     * ancestor (AncestorPixels), and in at where the control's top left pixel lies in them; null
     * when there are none.
     */
    MBitmap* Background(MControl& control, const MRectT<int>& area, MDrawer* windowDrawer, MVector2DT<int>& at);

    // The compositing's working lists (kept to reuse their storage): the rectangle's pieces that
    // no painting child covers, the children's rectangles, the band edges, the holes of a band,
    // and the controls the rectangles belong to with the lists that find overlaps among them.
    std::vector<MRectT<int>> Pieces;
    std::vector<MRectT<int>> Holes;
    std::vector<int> Edges;
    std::vector<MRectT<int>> Active;
    std::vector<const MControl*> HoleOwners;
    std::vector<std::size_t> HoleOrder;
    std::vector<std::size_t> HoleActive;
    /** The bitmap leaves paint in, over a buffer of LeafBitmapPixels pixels; made by the first leaf. */
    std::unique_ptr<MBitmap> LeafBitmap;
    long long LeafBitmapPixels = 0;
    /**
     * Where a control last painted into the window's drawer's bitmap (its coordinates; empty
     * once it paints elsewhere), and the painting controls below it that overlap one painting
     * before them there (sorted): those find another's pixels under them in that bitmap.
     */
    struct MSurfaceArea
    {
        MRectT<int> Area{0, 0, -1, -1};
        std::vector<const MControl*> Covering;
    };
    std::unordered_map<const MControl*, MSurfaceArea> SurfaceAreas;
    /**
     * The window's pixels painted again under a control that repaints where the window did not,
     * and where its top left pixel lies in the window.
     */
    std::unique_ptr<MBitmap> Scratch;
    MVector2DT<int> ScratchOrigin{0, 0};
    /**
     * The rows of the window's repainted rectangle (Area, window coordinates) that lie over its
     * children: painted down to Painted so far, to be painted down to Last.
     */
    struct MWindowRows
    {
        MControl* Window = nullptr;
        MRectT<int> Area{0, 0, -1, -1};
        int Painted = 0;
        int Last = 0;
    } Rows;
};

/** The direct path used with OpenGL: controls paint into the window's drawer through a forwarding drawer. */
class MRenderer_ToWindow : public MRenderer
{
public:
    MRenderer_ToWindow() noexcept;

    bool InvalidateControl(MControl& control, const MRectT<int>& rect) override;
    void PaintControl(MControl& control, const MRectT<int>& rect) override;
    MDrawer* GetControlDrawer(MControl& control) override;
};

//==============================================================================
// Helpers shared by renderers and the control core

/** The control's offset within ancestor (the sum of the offsets in each parent along the chain). */
MVector2DT<int> MGetOffsetInAncestor(const MControl& control, const MControl& ancestor) noexcept;

/** The nearest ancestor whose type is not "empty"; null when there is none. */
MControl* MGetPaintingAncestor(const MControl& control) noexcept;
