/*
 * Runs small control trees through the renderers and checks pending rectangles, screenshot pixels,
 * the paint hooks that ran and the MBitmapRendererTag that shows a control keeps a bitmap. Tests
 * that paint through a window show it, invalidate what changed, run PerformQueuedInvalidations and
 * then PaintPending, and only then take a screenshot. The largest test builds each scene in two
 * windows, one with SharedPixels off, applies the same steps to both and compares every pixel.
 * Rectangles include their right and bottom edges, so {0, 0, 49, 49} is 50 by 50 pixels.
 */
#include "mwindows/core/MRenderer.h"

#include "graphics/MBitmap.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"
#include "../support/MTestPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

//==============================================================================
// The bitmap and direct renderers: merging repaint rectangles, painting through per-control
// bitmaps or straight into the window's drawer, and freeing the bitmaps.
//==============================================================================

namespace
{
constexpr auto Place = &MTestGUI::Place;

/** A control whose painting draws nothing and reports which hooks ran. */
class SilentControl : public MControl
{
public:
    using MControl::MControl;
    // Neither hook touches the drawer, so the pixels a test finds here are the ones the renderer
    // put down before calling them. The log keeps the call order and grows across passes, so a
    // test clears it before checking a later pass.
    bool PaintBackground(MDrawer&) override
    {
        Log.push_back("background");
        return true;
    }
    void Paint(MDrawer&) override { Log.push_back("paint"); }
    std::vector<std::string> Log;
};

MColor PixelOf(const MBitmap& bitmap, int x, int y)
{
    return bitmap.Pixel(x, y);
}
} // namespace

//==============================================================================
// Merging

TEST(MRendererTest, RepaintRectanglesMergeAndACoveredRectangleAddsNothing)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MControl& control = Place(window, "c", {0, 0, 49, 49});
    gui.Show(window);
    MRenderer& renderer = *window.Renderer;
    // Drops whatever Show left pending. With inclusive edges, -1 against 0 is an empty rectangle,
    // so the first merge must give exactly the rectangle passed in and not a union with an old
    // one.
    control.InvalidRect = MRectT<int>(0, 0, -1, -1);
    control.InvalidPending = false;

    struct Step
    {
        MRectT<int> Rect;
        bool Added;
        MRectT<int> Pending;
    };
    // Each step starts from the pending rectangle the one before it left. The third merges to the
    // bounding box: left min(10, 30) = 10, top min(10, 5) = 5, right max(19, 35) = 35, bottom
    // max(19, 12) = 19, which also takes in pixels neither rectangle asked for.
    const Step steps[] = {
        {{10, 10, 19, 19}, true, {10, 10, 19, 19}},
        {{12, 12, 15, 15}, false, {10, 10, 19, 19}}, // inside: nothing changes
        {{30, 5, 35, 12}, true, {10, 5, 35, 19}},
        {{10, 5, 35, 19}, false, {10, 5, 35, 19}},
    };
    for (const Step& step : steps)
    {
        // The result tells whether the pending rectangle grew, not whether a repaint is due: the
        // covered steps return false while InvalidPending stays true.
        EXPECT_EQ(renderer.InvalidateControl(control, step.Rect), step.Added) << step.Rect;
        EXPECT_EQ(control.InvalidRect, step.Pending) << step.Rect;
        EXPECT_TRUE(control.InvalidPending);
    }
}

TEST(MRendererTest, AnEmptyChildMarksItselfAndItsNearestPaintingAncestor)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MControl& panel = Place(window, "panel", {10, 20, 59, 69});
    // Being empty, the holder is passed over in the search for a painting ancestor, but its offset
    // still counts: inner's corner lies at 30 + 5 = 35 in the panel on both axes.
    MControl& holder = Place(panel, "holder", {5, 5, 44, 44});
    holder.ControlType = MControlType::Empty;
    MControl& inner = Place(holder, "inner", {30, 30, 39, 39});
    inner.ControlType = MControlType::Empty;
    gui.Show(window);
    panel.InvalidRect = MRectT<int>(0, 0, -1, -1);
    panel.InvalidPending = false;

    EXPECT_TRUE(window.Renderer->InvalidateControl(inner, MRectT<int>(0, 0, 9, 9)));
    EXPECT_EQ(inner.InvalidRect, MRectT<int>(0, 0, 9, 9));
    EXPECT_EQ(panel.InvalidRect, MRectT<int>(35, 35, 44, 44))
        << "converted to the panel's coordinates and cut to its visible rectangle (49 x 49)";
    EXPECT_TRUE(panel.InvalidPending);
}

TEST(MRendererTest, TheDirectRendererMarksTheWindowAtTheControlsPosition)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MControl& control = Place(window, "c", {30, 40, 79, 89});
    gui.Show(window);
    // This renderer belongs to no window and is called directly, so the window's own bitmap
    // renderer has no part in the result.
    MRenderer_ToWindow renderer;
    window.InvalidRect = MRectT<int>(0, 0, -1, -1);
    EXPECT_TRUE(renderer.InvalidateControl(control, MRectT<int>(0, 0, 9, 9)));
    EXPECT_EQ(window.InvalidRect, MRectT<int>(30, 40, 39, 49));
    // Moved by (30, 40) this becomes (90, 95, 110, 120), and the window's limit of 99 cuts it to
    // (90, 95, 99, 99). Merged with the first rectangle that gives (30, 40, 99, 99).
    EXPECT_TRUE(renderer.InvalidateControl(control, MRectT<int>(60, 55, 80, 80)));
    EXPECT_EQ(window.InvalidRect, MRectT<int>(30, 40, 99, 99)) << "cut to the window's visible rectangle";
}

//==============================================================================
// Painting

TEST(MRendererTest, TheBitmapRendererPaintsIntoABlackBitmapAndCopiesItToTheWindow)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(60, 40));
    auto* silent = new SilentControl(window, "silent");
    silent->Flags.AutoSize = false;
    silent->Position = MVector2DT<int>(10, 5);
    silent->Size = MVector2DT<int>(20, 10);
    // A painting child copies its background from the control's bitmap (a leaf would need none).
    auto* inner = new SilentControl(*silent, "inner");
    inner->Flags.AutoSize = false;
    inner->Size = MVector2DT<int>(2, 2);
    gui.Show(window);
    // Invalidate only records what to repaint. The queued invalidations have to be performed
    // first, so that PaintPending finds them as work for this pass.
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();

    MBitmap shot;
    ASSERT_TRUE(gui.System->GetScreenshot(window, shot));
    // The point lies outside the silent control and inside the window's one-pixel frame, which has
    // a darker colour than the fill.
    EXPECT_EQ(PixelOf(shot, 2, 2), gui.Style.FillOf(window)) << "the window's own fill";
    EXPECT_EQ(PixelOf(shot, 15, 10), gui.Style.FillOf(window))
        << "a control that draws nothing shows its parent's pixels copied under it";
    EXPECT_EQ(silent->Log, (std::vector<std::string>{"background", "paint"}));
    ASSERT_TRUE(silent->Tags.Contains(MBitmapRendererTag)) << "the bitmap stays for the next paint";

    // Collapsing changes which hooks run: with the value at 1 the renderer stops after the
    // background. It is set back to 0 below so that the later paints are those of an open control.
    silent->Collapsed.Set(1);
    silent->CollapsedSize = MVector2DT<int>(0, 10);
    silent->Log.clear();
    silent->Invalidate();
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();
    EXPECT_EQ(silent->Log, std::vector<std::string>{"background"}) << "a collapsed control paints its background only";
    silent->Collapsed.Set(0);

    // Called on the renderer itself, so the control stays visible and the Invalidate below can
    // paint it again.
    window.Renderer->HideControl(*silent);
    EXPECT_FALSE(silent->Tags.Contains(MBitmapRendererTag)) << "hiding frees the bitmap";
    silent->Invalidate();
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();
    EXPECT_TRUE(silent->Tags.Contains(MBitmapRendererTag)) << "the next paint makes a new one";
}

TEST(MRendererTest, TheWindowShowsEachPixelOfTheTopmostControlThroughEmptyContainersAndPartialRepaints)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(64, 48));
    // A panel, then an empty container holding a grid of cells with gaps (one overlapping the
    // next), and a control over part of the grid: the window's copy leaves out what the cells
    // cover, and every pixel must still show the topmost control.
    MControl& panel = Place(window, "panel", {2, 2, 40, 30});
    MControl& grid = Place(window, "grid", {4, 6, 59, 43});
    grid.ControlType = MControlType::Empty;
    // Holds the painting controls from bottom to top, in the order they were made. The grid is
    // left out because an empty container contributes no pixels of its own.
    std::vector<MControl*> painted{&window, &panel};
    for (int i = 0; i < 12; ++i)
    {
        // Cells are 11 by 10 pixels on a 14 by 12 pitch, which leaves gaps of 3 columns and 2
        // rows. Cell 5 is 6 columns wider: it spans columns 14 to 30 of the grid and so covers
        // columns 28 to 30 of cell 6, where cell 6 must win.
        const int x = (i % 4) * 14, y = (i / 4) * 12;
        painted.push_back(&Place(grid, ("cell" + std::to_string(i)).c_str(), {x, y, x + 10 + (i == 5 ? 6 : 0), y + 9}));
    }
    painted.push_back(&Place(window, "over", {30, 20, 49, 29}));
    gui.Show(window);
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();

    // An ASSERT inside the lambda returns from the lambda alone, so after a mismatch the test goes
    // on to its next step and check.
    const auto check = [&](const char* step) {
        MBitmap shot;
        ASSERT_TRUE(gui.System->GetScreenshot(window, shot));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
            {
                MColor expected(0, 0, 0, 255);
                // Goes from bottom to top without stopping at a hit, so the last control that
                // contains the pixel decides its colour.
                for (const MControl* control : painted)
                {
                    const MVector2DT<int> at = control->WindowPosition, size = control->GetCurrentSize();
                    if (x < at.X || y < at.Y || x >= at.X + size.X || y >= at.Y + size.Y)
                        continue;
                    // The test style's fill, framed in three fifths of it.
                    const MColor fill = gui.Style.FillOf(*control);
                    const bool edge = x == at.X || y == at.Y || x == at.X + size.X - 1 || y == at.Y + size.Y - 1;
                    // The division is done in integers after the multiplication, as in 200 * 3 / 5
                    // = 120; dividing first would round differently and miss the painted frame
                    // colour.
                    expected = edge ? MColor(static_cast<unsigned char>(fill.R * 3 / 5), static_cast<unsigned char>(fill.G * 3 / 5),
                                             static_cast<unsigned char>(fill.B * 3 / 5), 255)
                                    : fill;
                }
                ASSERT_EQ(PixelOf(shot, x, y), expected) << step << " at " << x << "," << y;
            }
    };
    check("first paint");
    window.Invalidate(MRectT<int>(10, 8, 50, 40));
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();
    check("a part of the window");
    // Index 5 is cell 3, since the window and the panel take the first two places. It lies in grid
    // columns 42 to 52, while the rectangle on the grid reaches cells 0 and 1, so one pass has to
    // repaint two separate places.
    painted[5]->Invalidate();
    grid.Invalidate(MRectT<int>(0, 0, 20, 5));
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();
    check("a cell and a part of the container");
}

TEST(MRendererTest, AControlWithoutParentThatIsNoWindowStartsFromOpaqueBlack)
{
    MTestGUI gui;
    // The window is a SilentControl so that nothing is drawn over the starting pixels. With no
    // parent to copy from, those pixels are what the screenshot shows.
    auto& window = gui.MakeWindow<SilentControl>("w", MVector2DT<int>(30, 20));
    window.ControlType = MControlType::Panel;
    gui.Show(window); // first initialisation turns the type into "window"
    // Has to come after Show, which resets the type; set only before it, the control would be
    // painted as a window.
    window.ControlType = MControlType::Panel;
    window.Invalidate();
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();
    MBitmap shot;
    ASSERT_TRUE(gui.System->GetScreenshot(window, shot));
    EXPECT_EQ(PixelOf(shot, 5, 5), MColor(0, 0, 0, 255));
}

TEST(MRendererTest, EmptyControlsAreNeverPainted)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(60, 40));
    auto* empty = new SilentControl(window, "empty");
    empty->ControlType = MControlType::Empty;
    empty->Flags.AutoSize = false;
    empty->Size = MVector2DT<int>(20, 20);
    gui.Show(window);
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();
    EXPECT_TRUE(empty->Log.empty());
    EXPECT_FALSE(empty->Tags.Contains(MBitmapRendererTag));

    // The direct renderer is handed the control without any invalidation, so PaintControl itself
    // has to turn an empty control away.
    MRenderer_ToWindow direct;
    direct.PaintControl(*empty, MRectT<int>(0, 0, 19, 19));
    EXPECT_TRUE(empty->Log.empty());
}

TEST(MRendererTest, AControlTooLargeForABitmapIsLeftUnpaintedAndItsChildrenStillPaint)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(60, 40));
    // Four terabytes as a bitmap; a definition can ask for it.
    auto* huge = new SilentControl(window, "huge");
    huge->Flags.AutoSize = false;
    // A million squared is 10^12 pixels, at four bytes each. The product no longer fits 32 bits,
    // so the size must be judged in a wider type or it would wrap to something that looks
    // affordable.
    huge->Size = MVector2DT<int>(1'000'000, 1'000'000);
    auto* inner = new SilentControl(*huge, "inner");
    inner->Flags.AutoSize = false;
    inner->Position = MVector2DT<int>(10, 5);
    inner->Size = MVector2DT<int>(20, 10);
    gui.Show(window);
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();
    EXPECT_TRUE(huge->Log.empty());
    EXPECT_FALSE(huge->Tags.Contains(MBitmapRendererTag));
    // The child lies at (10, 5) in the unpainted parent and within the window, so giving up on the
    // parent's bitmap must not end the walk down to its children.
    EXPECT_EQ(inner->Log, (std::vector<std::string>{"background", "paint"}));
}

//==============================================================================
// Leaves in the shared bitmap and the window in its drawer's bitmap against every control in its own

namespace
{
/**
 * A control whose picture shows how it was painted: a translucent fill over whatever lies under
 * it, a gradient and a line that run past its edges, all in a shade that Generation changes, and
 * optionally a clip widened far past its bounds.
 */
class ProbeControl : public MControl
{
public:
    // Takes the inclusive rectangle apart into position and size: {6, 5, 40, 30} becomes position
    // (6, 5) and size 35 by 26. AutoSize goes off so that layout does not replace that size.
    ProbeControl(MControl& parent, const char* id, MRectT<int> rect) : MControl(parent, id)
    {
        Flags.AutoSize = false;
        Position = MVector2DT<int>(rect.Left, rect.Top);
        Size = MVector2DT<int>(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1);
    }
    bool PaintBackground(MDrawer&) override { return true; }
    void Paint(MDrawer& drawer) override
    {
        const MVector2DT<int> size = GetCurrentSize();
        if (WidenClip)
            drawer.SetClipRect(MRectT<int>(-40, -40, size.X + 40, size.Y + 40));
        // Generations 1 to 5 give 45 to 225. A sixth would be 270, which the cast wraps to 14.
        const auto shade = static_cast<unsigned char>(45 * Generation);
        // Translucency is what makes mistakes visible: a pixel painted twice blends twice, and one
        // painted over stale content keeps a trace of it. The 20 pixels of overdraw on each side
        // must be cut off by the clip, or they would tint the neighbours.
        drawer.FillRectangle(MRectT<int>(-20, -20, size.X + 20, size.Y + 20), MColor(220, shade, 60, 120),
                             MColorOp::AlphaBlend);
        // The colour depends on the position across the whole control, so a partial repaint that
        // took its own rectangle as the origin would show a seam here.
        drawer.FillRectangleGradient(MRectT<int>(-3, 1, size.X + 3, size.Y / 2), MColor(0, 0, 255, 90),
                                     MColor(shade, 255, 0, 200), MOrientation::Horizontal, MColorOp::AlphaBlend);
        drawer.Line(MVector2DT<int>(-6, -2), MVector2DT<int>(size.X + 6, size.Y + 1),
                    MLineParams{MColor(255, 255, shade, 160), 1, MColorOp::AlphaBlend});
    }
    // Raised before a repaint to mark which pixels it reached. After a partial repaint the old
    // shade remains outside the repainted area, so two windows agree only if they repainted the
    // same pixels.
    int Generation = 1;
    // When set, Paint replaces the clip it was given. In a bitmap of the control's own size the
    // bitmap's edge still stops the drawing; in shared pixels the renderer has to hold the limit.
    bool WidenClip = false;
};

/** The controls of one scene in the order the case made them. */
using Scene = std::vector<MControl*>;

MControl& Empty(MControl& parent, const char* id, MRectT<int> rect)
{
    MControl& control = MTestGUI::Place(parent, id, rect);
    control.ControlType = MControlType::Empty;
    return control;
}

ProbeControl& Probe(const Scene& scene, std::size_t index)
{
    // The cast is unchecked, so the index must name a ProbeControl. Scenes also hold plain panels
    // and empty containers, for which this would be undefined behaviour.
    return static_cast<ProbeControl&>(*scene[index]);
}

/** A child that appears in a shown window: made, initialised and marked alone, then added to the scene. */
void Appear(Scene& scene, MControl& parent, const char* id, MRectT<int> rect)
{
    // Initialize comes before Invalidate because the window was shown before this child existed.
    // Adding it at the end of the scene keeps the indexes of the earlier controls valid.
    auto* child = new ProbeControl(parent, id, rect);
    child->Initialize();
    child->Invalidate();
    scene.push_back(child);
}

struct SharedCase
{
    const char* Name;
    // Build and Step are plain function pointers, so their lambdas capture nothing and keep no
    // state. That matters because each runs once per window: what they do may depend on the step
    // number and the scene alone.
    void (*Build)(MControl& window, Scene& scene);
    /** Changes the scene before each pass after the first; false when there are no more steps. */
    bool (*Step)(int step, Scene& scene);
    /** Indexes into the scene of the controls that keep a bitmap after the last pass with shared pixels. */
    std::vector<std::size_t> WithBitmap;
};

const SharedCase SharedCases[] = {
    {"a leaf repainted in part and under a part of its parent",
     [](MControl& window, Scene& scene) {
         MControl& panel = Place(window, "panel", {4, 4, 59, 43});
         scene = {&panel, new ProbeControl(panel, "leaf", {6, 5, 40, 30})};
     },
     [](int step, Scene& scene) {
         // Runs in the call that returns false as well, which does no harm because the test stops
         // before painting again.
         Probe(scene, 1).Generation = step + 1;
         if (step == 1)
             scene[1]->Invalidate(MRectT<int>(3, 2, 14, 11));
         else if (step == 2)
             scene[0]->Invalidate(MRectT<int>(20, 10, 50, 20));
         return step <= 2;
     },
     {0}},
    {"a leaf that widens its clip past its bounds",
     [](MControl& window, Scene& scene) {
         MControl& panel = Place(window, "panel", {2, 2, 61, 45});
         auto* leaf = new ProbeControl(panel, "leaf", {12, 10, 35, 27});
         leaf->WidenClip = true;
         // The sibling begins two columns after the leaf's last column, 35, well inside the 20
         // pixels of overdraw, so a leak through the widened clip would change its pixels.
         scene = {&panel, leaf, new ProbeControl(panel, "beside", {37, 10, 50, 27})};
     },
     [](int step, Scene& scene) {
         Probe(scene, 1).Generation = step + 1;
         if (step == 1)
             scene[1]->Invalidate(MRectT<int>(4, 4, 9, 8));
         else if (step == 2)
             scene[1]->Invalidate();
         else if (step == 3)
             scene[0]->Invalidate(MRectT<int>(0, 0, 20, 15));
         return step <= 3;
     },
     {0}},
    {"overlapping siblings repainted one at a time",
     [](MControl& window, Scene& scene) {
         MControl& panel = Place(window, "panel", {3, 3, 60, 44});
         // The two share columns 18 to 30 and rows 14 to 25 of the panel. Repainting the lower one
         // must bring the upper one back on top there, blended once over the new pixels.
         scene = {&panel, new ProbeControl(panel, "lower", {5, 5, 30, 25}), new ProbeControl(panel, "upper", {18, 14, 45, 36})};
     },
     [](int step, Scene& scene) {
         if (step == 1)
         {
             Probe(scene, 1).Generation = 2;
             scene[1]->Invalidate();
         }
         else if (step == 2)
         {
             Probe(scene, 2).Generation = 3;
             scene[2]->Invalidate(MRectT<int>(0, 0, 15, 12));
         }
         else if (step == 3)
             scene[0]->Invalidate(MRectT<int>(15, 12, 35, 30));
         return step <= 3;
     },
     {0}},
    {"a leaf that gains a child and loses it again",
     [](MControl& window, Scene& scene) {
         MControl& panel = Place(window, "panel", {2, 2, 61, 45});
         // While the leaf has a visible child it must supply that child's background; once the
         // child is hidden it counts as a leaf again, so the panel alone is listed as keeping a
         // bitmap.
         scene = {&panel, new ProbeControl(panel, "leaf", {4, 4, 50, 38})};
     },
     [](int step, Scene& scene) {
         if (step == 1)
         {
             // Only the new child is marked: its background must still be its parent's.
             Appear(scene, *scene[1], "child", {8, 6, 30, 24});
         }
         else if (step == 2)
         {
             Probe(scene, 1).Generation = 3;
             // Cuts across the child, which covers columns 8 to 30 and rows 6 to 24 of the leaf,
             // so part of the child must be blended again over the leaf's new shade.
             scene[1]->Invalidate(MRectT<int>(20, 0, 46, 10));
         }
         else if (step == 3)
         {
             Probe(scene, 2).Generation = 4;
             scene[2]->Invalidate();
         }
         else if (step == 4)
         {
             scene[2]->SetVisible(false);
             // No Invalidate is called here: any repaint in this pass comes from hiding the child,
             // and the new shade shows how far it reached.
             Probe(scene, 1).Generation = 2;
         }
         else if (step == 5)
         {
             Probe(scene, 1).Generation = 5;
             scene[1]->Invalidate(MRectT<int>(0, 0, 12, 12));
         }
         return step <= 5;
     },
     {0}},
    {"children of the window that overlap, repainted alone and together",
     [](MControl& window, Scene& scene) {
         // Here the parent is the window itself. No index is listed as keeping a bitmap, not even
         // the panel's, because the panel has no children.
         scene = {new ProbeControl(window, "lower", {4, 4, 40, 30}), new ProbeControl(window, "upper", {30, 20, 60, 44}),
                  &Place(window, "panel", {2, 34, 20, 46})};
     },
     [](int step, Scene& scene) {
         if (step == 1)
         {
             Probe(scene, 0).Generation = 2;
             // In window coordinates this is (24, 14, 40, 30), which contains the whole overlap
             // with the upper control, columns 30 to 40 and rows 20 to 30.
             scene[0]->Invalidate(MRectT<int>(20, 10, 36, 26));
         }
         else if (step == 2)
         {
             Probe(scene, 1).Generation = 3;
             scene[1]->Invalidate();
         }
         else if (step == 3)
             scene[2]->Invalidate(MRectT<int>(0, 0, 8, 5));
         else if (step == 4)
             scene[0]->Window->Invalidate(MRectT<int>(10, 10, 50, 40));
         return step <= 4;
     },
     {}},
    {"a child of the window repainted beyond what the window repaints",
     [](MControl& window, Scene& scene) { scene = {new ProbeControl(window, "solo", {10, 8, 50, 40})}; },
     [](int step, Scene& scene) {
         Probe(scene, 0).Generation = step + 1;
         if (step == 1)
         {
             // The next rectangle lies at (35, 28, 48, 38) in the window and does not touch this
             // one. Both fall inside the child, so one pass must repaint two distant parts of it,
             // only one of which the window repaints too.
             scene[0]->Window->Invalidate(MRectT<int>(12, 10, 20, 18));
             scene[0]->Invalidate(MRectT<int>(25, 20, 38, 30));
         }
         else if (step == 2)
             scene[0]->Invalidate();
         return step <= 2;
     },
     {}},
    {"nested containers, empty and painting",
     [](MControl& window, Scene& scene) {
         // Offsets add up through the empty containers: inner starts at (5, 5) in outer, through
         // the panel's 3 and its own 2. The probe "c" hangs on outer and covers the panel's lower
         // right corner, so it must stay above the panel's contents.
         MControl& outer = Empty(window, "outer", {1, 1, 62, 46});
         MControl& panel = Place(outer, "panel", {3, 3, 58, 42});
         MControl& inner = Empty(panel, "inner", {2, 2, 50, 36});
         scene = {&outer,
                  &panel,
                  &inner,
                  new ProbeControl(inner, "a", {1, 1, 20, 15}),
                  new ProbeControl(inner, "b", {16, 10, 40, 30}),
                  new ProbeControl(outer, "c", {45, 30, 60, 45})};
     },
     [](int step, Scene& scene) {
         // Invalidates an empty container, which has no pixels of its own: the panel beneath and
         // the children crossing the rectangle have to repaint.
         if (step == 1)
             scene[2]->Invalidate(MRectT<int>(5, 5, 30, 20));
         else if (step == 2)
         {
             Probe(scene, 4).Generation = 2;
             scene[4]->Invalidate(MRectT<int>(0, 0, 10, 10));
         }
         else if (step == 3)
         {
             Probe(scene, 5).Generation = 3;
             scene[0]->Invalidate(MRectT<int>(40, 25, 61, 45));
         }
         return step <= 3;
     },
     {1}},
    {"nested panels painting into the window's drawer's bitmap, then repainted from below",
     [](MControl& window, Scene& scene) {
         MControl& outer = Place(window, "outer", {2, 2, 61, 45});
         MControl& inner = Place(outer, "inner", {3, 3, 40, 38});
         // Both panels have children and so end with bitmaps, while the three probes keep none.
         scene = {&outer, &inner, new ProbeControl(inner, "a", {2, 2, 17, 16}), new ProbeControl(inner, "b", {19, 2, 35, 30}),
                  new ProbeControl(outer, "c", {43, 4, 57, 40})};
     },
     [](int step, Scene& scene) {
         if (step == 1)
         {
             // Only a leaf: the panels above it painted into the window's drawer's bitmap in
             // the last pass and copied their pixels into their own bitmaps.
             Probe(scene, 2).Generation = 2;
             scene[2]->Invalidate(MRectT<int>(3, 3, 12, 10));
         }
         else if (step == 2)
         {
             Probe(scene, 3).Generation = 3;
             // The leaf blends over its parent's stored pixels, so a wrong copy made in an earlier
             // pass would show up here.
             scene[3]->Invalidate();
         }
         else if (step == 3)
             scene[1]->Invalidate(MRectT<int>(10, 0, 30, 20));
         else if (step == 4)
             scene[0]->Window->Invalidate(MRectT<int>(0, 0, 30, 25));
         else if (step == 5)
         {
             Probe(scene, 4).Generation = 4;
             scene[0]->Window->Invalidate();
         }
         return step <= 5;
     },
     {0, 1}},
    {"a panel with a child of its own that overlaps an earlier child of the window through an empty container",
     [](MControl& window, Scene& scene) {
         MControl& box = Empty(window, "box", {20, 16, 61, 46});
         MControl& upper = Place(box, "upper", {2, 2, 30, 25});
         // In the window, the upper panel covers columns 22 to 50 and rows 18 to 41, so it crosses
         // the lower probe although they have different parents. The top probe lies over both, and
         // over part of the panel's own child.
         scene = {new ProbeControl(window, "lower", {4, 4, 40, 30}), &box, &upper, new ProbeControl(upper, "inner", {3, 3, 20, 15}),
                  new ProbeControl(window, "top", {34, 6, 58, 36})};
     },
     [](int step, Scene& scene) {
         if (step == 1)
             scene[0]->Window->Invalidate();
         else if (step == 2)
             scene[2]->Invalidate(MRectT<int>(0, 0, 12, 10));
         else if (step == 3)
         {
             Probe(scene, 3).Generation = 2;
             scene[3]->Invalidate();
         }
         else if (step == 4)
         {
             Probe(scene, 4).Generation = 3;
             scene[0]->Window->Invalidate(MRectT<int>(15, 12, 45, 34));
         }
         else if (step == 5)
         {
             Probe(scene, 0).Generation = 4;
             // Only the bottom control is marked, so the upper panel, its child and the top probe
             // must all be rebuilt over it where they overlap.
             scene[0]->Invalidate();
         }
         return step <= 5;
     },
     {2}},
    {"a panel that keeps only what lies under its children, whose children appear, show, hide and straddle its "
     "partial repaints",
     [](MControl& window, Scene& scene) {
         // The panel is itself translucent and has children, so its stored pixels depend on the
         // window's below them and are in turn the background its children blend over.
         auto* panel = new ProbeControl(window, "panel", {2, 2, 61, 45});
         auto* hidden = new ProbeControl(*panel, "hidden", {24, 4, 44, 16});
         // Hidden from the start, so the panel's first paint has no visible child in this area.
         hidden->SetVisible(false);
         scene = {panel, new ProbeControl(*panel, "a", {4, 4, 20, 18}), new ProbeControl(*panel, "b", {30, 20, 50, 40}), hidden};
     },
     [](int step, Scene& scene) {
         if (step == 1)
         {
             // Only the new child repaints, where the panel kept no pixels.
             Appear(scene, *scene[0], "new", {4, 30, 24, 42});
         }
         else if (step == 2)
             scene[3]->SetVisible(true);
         else if (step == 3)
         {
             // Cuts across b and the shown child: each then repaints alone.
             Probe(scene, 0).Generation = 2;
             // Reaches columns 30 to 40 and rows 20 to 30 of b, and columns 25 to 40 and rows 10
             // to 16 of the shown child, leaving the rest of both untouched.
             scene[0]->Invalidate(MRectT<int>(25, 10, 40, 30));
         }
         else if (step == 4)
         {
             Probe(scene, 2).Generation = 4;
             scene[2]->Invalidate();
         }
         else if (step == 5)
         {
             Probe(scene, 3).Generation = 5;
             scene[3]->Invalidate();
         }
         else if (step == 6)
             scene[3]->SetVisible(false);
         else if (step == 7)
         {
             // Where the hidden child was: the panel's pixels there change, painted into the
             // window's drawer's bitmap with the window's, and no child lies there to keep them.
             Probe(scene, 0).Generation = 3;
             // Less the panel's offset of 2 this is (24, 4, 44, 16), exactly the hidden child's
             // rectangle. The "late" child of the next step lies inside it and must blend over the
             // pixels painted now, not over older stored ones.
             scene[0]->Window->Invalidate(MRectT<int>(26, 6, 46, 18));
         }
         else if (step == 8)
             Appear(scene, *scene[0], "late", {25, 5, 43, 15});
         return step <= 8;
     },
     {0}},
    {"a panel whose children overlap inside a panel that paints into the window's drawer's bitmap",
     [](MControl& window, Scene& scene) {
         MControl& outer = Place(window, "outer", {1, 1, 62, 46});
         MControl& inner = Place(outer, "inner", {4, 4, 50, 40});
         // The two probes overlap in columns 15 to 25 and rows 12 to 20 of inner, so the order of
         // siblings has to hold even where their parent's own pixels went elsewhere first.
         scene = {&outer, &inner, new ProbeControl(inner, "lower", {2, 2, 25, 20}), new ProbeControl(inner, "upper", {15, 12, 40, 33}),
                  new ProbeControl(outer, "beside", {52, 3, 60, 44})};
     },
     [](int step, Scene& scene) {
         if (step == 1)
         {
             Probe(scene, 2).Generation = 2;
             // In inner's coordinates this is (12, 10, 25, 20), which takes in the whole overlap
             // with the upper probe.
             scene[2]->Invalidate(MRectT<int>(10, 8, 23, 18));
         }
         else if (step == 2)
             scene[0]->Invalidate(MRectT<int>(0, 0, 40, 30));
         else if (step == 3)
         {
             Probe(scene, 4).Generation = 3;
             scene[4]->Invalidate();
         }
         return step <= 3;
     },
     {0, 1}},
};
} // namespace

TEST(MRendererTest, SharedPixelsShowWhatEveryControlInItsOwnBitmapShowed)
{
    for (const SharedCase& testCase : SharedCases)
    {
        SCOPED_TRACE(testCase.Name);
        MTestGUI gui;
        // One ID for both: the test style derives each control's fill from its ID.
        MControl& shared = gui.MakeWindow("w", MVector2DT<int>(64, 48));
        MControl& reference = gui.MakeWindow("w", MVector2DT<int>(64, 48));
        // Set before Show, so that the reference window never paints with shared pixels. The cast
        // relies on a new window having the bitmap renderer.
        static_cast<MRenderer_MBitmap&>(*reference.Renderer).SharedPixels = false;
        Scene sharedScene, referenceScene;
        testCase.Build(shared, sharedScene);
        testCase.Build(reference, referenceScene);
        gui.Show(shared);
        gui.Show(reference);
        for (int step = 0;; ++step)
        {
            if (step > 0)
            {
                // Step 0 is the first paint and changes nothing. After that both scenes take the
                // same step before the loop may end, and the result for one is enough because both
                // run the same code.
                const bool more = testCase.Step(step, sharedScene);
                testCase.Step(step, referenceScene);
                if (!more)
                    break;
            }
            gui.Windows.PerformQueuedInvalidations();
            gui.System->PaintPending();
            MBitmap sharedShot, referenceShot;
            ASSERT_TRUE(gui.System->GetScreenshot(shared, sharedShot));
            ASSERT_TRUE(gui.System->GetScreenshot(reference, referenceShot));
            // A mismatch here ends the whole test, so the cases after it do not run; the trace
            // gives the case, the message the step and pixel.
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    ASSERT_EQ(PixelOf(sharedShot, x, y), PixelOf(referenceShot, x, y))
                        << "step " << step << " at " << x << "," << y;
        }
        for (std::size_t i = 0; i < sharedScene.size(); ++i)
        {
            const bool kept =
                std::find(testCase.WithBitmap.begin(), testCase.WithBitmap.end(), i) != testCase.WithBitmap.end();
            // Empty controls never have a bitmap and hidden ones are not held to a rule, so
            // neither is checked. The others must match the list both ways: a bitmap too many
            // fails as surely as a missing one.
            if (sharedScene[i]->ControlType != MControlType::Empty && sharedScene[i]->Flags.Visible)
            {
                EXPECT_EQ(sharedScene[i]->Tags.Contains(MBitmapRendererTag), kept) << sharedScene[i]->ID.GetSTDString();
            }
        }
    }
}

TEST(MRendererTest, WithoutAWindowDrawerALeafPaintsIntoItsOwnBitmap)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(60, 40));
    auto* leaf = new SilentControl(window, "leaf");
    leaf->Flags.AutoSize = false;
    leaf->Size = MVector2DT<int>(20, 10);
    gui.Show(window);
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();
    EXPECT_FALSE(leaf->Tags.Contains(MBitmapRendererTag)) << "a leaf keeps no bitmap of its own";
    // A window system that no longer knows the window gives no drawer.
    gui.System->DestroyWindowControl(window);
    // Removes the entries of the ordinary paint above, so the log shows that the fallback runs
    // both hooks again, in order.
    leaf->Log.clear();
    window.Renderer->PaintControl(*leaf, MRectT<int>(0, 0, 19, 9));
    EXPECT_EQ(leaf->Log, (std::vector<std::string>{"background", "paint"}));
    EXPECT_TRUE(leaf->Tags.Contains(MBitmapRendererTag));
}

TEST(MRendererTest, TheDirectRendererPaintsStraightIntoTheWindowsDrawerAtTheControlsPlace)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MControl& control = Place(window, "c", {30, 40, 79, 89});
    gui.Show(window);
    // Puts the window on the direct path. The first paint may have gone another way, so the whole
    // window is invalidated next to repaint everything through the drawer.
    window.InitializeOpenGL(*gui.System->GetDrawer(window));
    window.Invalidate();
    gui.Windows.PerformQueuedInvalidations();
    gui.System->PaintPending();

    MBitmap shot;
    ASSERT_TRUE(gui.System->GetScreenshot(window, shot));
    EXPECT_EQ(shot.Pixel(50, 60), gui.Style.FillOf(control));
    EXPECT_EQ(shot.Pixel(31, 41), gui.Style.FillOf(control)) << "the control's frame is one pixel wide";
    // Together with the pixel at (31, 41) this pins the position down: a shift of one pixel in
    // either direction would break one of the two checks.
    EXPECT_NE(shot.Pixel(30, 40), gui.Style.FillOf(control)) << "its frame sits at its own corner";
    EXPECT_EQ(shot.Pixel(20, 20), gui.Style.FillOf(window));
    EXPECT_FALSE(control.Tags.Contains(MBitmapRendererTag)) << "no off-screen bitmaps on the direct path";
    EXPECT_EQ(gui.System->Find(window)->Drawer.GetClipRect(), MRectT<int>(30, 40, 79, 89))
        << "the last control's clip stays on the window's drawer";
}

TEST(MRendererTest, MeasuringDrawersAnswerForTheControlAndAreReleased)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MControl& control = Place(window, "c", {0, 0, 9, 9});
    control.Font = MStdFont::Bold;
    gui.Style.Metrics[MStyleMetrics::LabelSpace] = 7;
    // Runs the same checks on the window's own renderer and on a free-standing direct one. The
    // casts give both list entries one type, and only the second is deleted at the end of its
    // round, since the window holds the first.
    for (MRenderer* renderer : {static_cast<MRenderer*>(window.Renderer.get()),
                                static_cast<MRenderer*>(new MRenderer_ToWindow())})
    {
        MDrawer* drawer = renderer->GetControlDrawer(control);
        ASSERT_NE(drawer, nullptr);
        // The 7 was stored in the style above, so finding it here shows that the drawer asks the
        // style and has no metrics of its own.
        EXPECT_EQ(drawer->GetMetrics(MStyleMetrics::LabelSpace), 7);
        EXPECT_EQ(drawer->GetColor(MStdColor::Red), gui.Style.GetColor(MStdColor::Red, &control, {}));
        // ControlFont exists only on this drawer type, so the font is checked just where the
        // renderer hands one out.
        if (auto* styled = dynamic_cast<MDrawerUsingStyle<MDrawer>*>(drawer))
        {
            EXPECT_EQ(styled->ControlFont, MStdFont::Bold);
        }
        // The drawer goes back to the renderer that gave it, and before that renderer may be
        // deleted.
        renderer->ReleaseControlDrawer(control, *drawer);
        if (renderer != window.Renderer.get())
            delete renderer;
    }
}
