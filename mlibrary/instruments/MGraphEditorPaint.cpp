/*
 * Paints the graph in fixed order: axes and grid, the layers, the crosshair, one text box, and the
 * zoom rectangle while it is dragged. PaintAxes lets a renderer lay out each axis and falls back
 * to evenly spaced labels and lines when there is none or it fails. Layers may leave a text
 * through PaintCursorText while they paint; it is held in CursorText and drawn after them, so no
 * layer covers it. Colours left at alpha 0 are derived from the control's shape colour.
 */
#include "instruments/MGraphEditor.h"

#include "kernel/MException.h"
#include "kernel/MLock.h"
#include "graphics/MDrawer.h"
#include "graphics/MFont.h"
#include "instruments/MAxisRenderer.h"
#include "instruments/MGraph.h"
#include "mwindows/core/MContent.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
// Text layout bits: 1 centred, 2 right, 4 bottom, 8 centred vertically, 0x10 one line.
constexpr char LeftMiddle = 0x18;
// The names combine these bits: 0x19 is 1 + 8 + 0x10, centred both ways on one line.
constexpr char CentreMiddle = 0x19;
constexpr char RightMiddle = 0x1A;
constexpr char RightTop = 0x12;
constexpr char RightBottom = 0x16;
constexpr char LeftTop = 0x10;
constexpr char LeftBottom = 0x14;

// Clamped before the cast, as a value above 255 would otherwise wrap round to a faint alpha.
MColor WithAlpha(MColor color, int alpha)
{
    color.A = static_cast<unsigned char>(std::clamp(alpha, 0, 255));
    return color;
}

MColor MostDifferent(MColor color)
{
    color.SetMostDifferentBrightness();
    return color;
}

// Rectangle edges are inclusive, so equal left and right give a column one pixel wide.
void FillColumn(MDrawer& drawer, int x, int top, int bottom, MColor color)
{
    drawer.FillRectangle(MRectT<int>(x, top, x, bottom), color, MColorOp::AlphaBlend);
}

void FillRow(MDrawer& drawer, int y, int left, int right, MColor color)
{
    drawer.FillRectangle(MRectT<int>(left, y, right, y), color, MColorOp::AlphaBlend);
}
} // namespace

//==============================================================================
// Paint

void MGraphEditor::Paint(MDrawer& drawer)
{
    // An inverted rectangle has no room to paint in; OnBeforePaint is not fired then either.
    if (GraphRect.Right < GraphRect.Left || GraphRect.Bottom < GraphRect.Top)
        return;
    MOnNotifyParams params;
    params.Sender = this;
    // Fired before colours, flags and layers are read, so what a handler changes in them already
    // shows in this frame.
    OnBeforePaint.ExecuteImmediately(params);

    MStyle& style = RequireStyle();
    const MColor shape = GetColor(MStdColor::Shape);
    // One is added so that full opacity becomes 256 and the division by 256 leaves the style's
    // value as it is: 128 stays 128 at shape alpha 255 and becomes 64 at 127.
    const int shapeAlpha = shape.A + 1;
    const MColor units = UnitsColor.A != 0
                             ? UnitsColor
                             : WithAlpha(shape, style.GetMetrics(MStyleMetrics::GraphUnitsAlpha) * shapeAlpha / 256);
    MColor grid, smallGrid;
    // Alpha 0 means no colour was set. A set colour also gives the small grid, at half its alpha:
    // 255 leads to 128.
    if (GridColor.A != 0)
    {
        grid = GridColor;
        smallGrid = WithAlpha(GridColor, (GridColor.A + 1) / 2);
    }
    else
    {
        const MColor contrast = MostDifferent(shape);
        grid = WithAlpha(contrast, style.GetMetrics(MStyleMetrics::GraphGridAlpha) * shapeAlpha / 256);
        smallGrid = WithAlpha(contrast, style.GetMetrics(MStyleMetrics::GraphGridSmallAlpha) * shapeAlpha / 256);
    }

    // A failing renderer or unit text costs the axes of this frame, never the layers.
    const bool upperCase = MControl::Flags.UpperCase;
    MControl::Flags.UpperCase = false;
    MCatchAllGuard("MGraphEditor::Paint axes", [&] { PaintAxes(drawer, units, grid, smallGrid); });
    MControl::Flags.UpperCase = upperCase;

    // Emptied before the layers run, so a text from the last frame does not linger. MousePos is
    // taken once here and serves the crosshair and the position text below.
    CursorText = MStringT<60>();
    MousePos = GetLocalCursorPos();
    bool onTop = false;
    const std::vector<MGraph*> layers(Graphs);
    // Backwards, so the first layer in Graphs is painted last and lies on top. Layers with
    // PaintOnTop wait for a second pass in the same order, and those with an OverlayPainter are
    // left out of both.
    for (auto graph = layers.rbegin(); graph != layers.rend(); ++graph)
    {
        const MGraph::Flags& flags = (*graph)->LayerFlags;
        onTop |= flags.PaintOnTop;
        if (flags.Visible && !flags.PaintOnTop && (*graph)->OverlayPainter == nullptr)
            (*graph)->Paint(*this, drawer);
    }
    if (onTop)
        for (auto graph = layers.rbegin(); graph != layers.rend(); ++graph)
            if ((*graph)->LayerFlags.Visible && (*graph)->LayerFlags.PaintOnTop && (*graph)->OverlayPainter == nullptr)
                (*graph)->Paint(*this, drawer);

    const bool pointerInside = MousePos.X >= GraphRect.Left && MousePos.X <= GraphRect.Right &&
                               MousePos.Y >= GraphRect.Top && MousePos.Y <= GraphRect.Bottom;
    if ((GraphFlags & (CrossHairX | CrossHairY)) != 0 && pointerInside)
    {
        MColor color = drawer.GetColor(MStdColor::Shape);
        // Scales to 80 of 255: an opaque shape gives 80, alpha 128 gives 40.
        color.A = static_cast<unsigned char>((color.A * 80 + 80) / 256);
        // The Y crosshair is the horizontal line, marking a Y value; the X crosshair is the
        // vertical one.
        if (HasFlag(CrossHairY))
            FillRow(drawer, MousePos.Y, GraphRect.Left, GraphRect.Right, color);
        if (HasFlag(CrossHairX))
            FillColumn(drawer, MousePos.X, GraphRect.Top, GraphRect.Bottom, color);
    }

    // A text left by a layer replaces the position text, so the two never overlap. The position
    // text passes alpha 0, which asks for the derived colour.
    if (!CursorText.IsEmpty())
        PaintCursorTextImmediately(drawer, CursorText, CursorTextColor, CursorTextPos);
    else if (HasFlag(ShowPosition) && pointerInside)
        PaintCursorTextImmediately(drawer, GetUnitTextPos(MVector2DT<double>(MousePos.X, MousePos.Y)),
                                   MColor(0, 0, 0, 0), MVector2DT<int>(AtPointer, AtPointer));

    if (HasFlag(RectZooming))
    {
        const double width = GraphRect.Right - GraphRect.Left, height = GraphRect.Bottom - GraphRect.Top;
        const double windowX = ZoomMaxX.Get() - ZoomMinX.Get(), windowY = ZoomMaxY.Get() - ZoomMinY.Get();
        // Reverses FractionX: with Left 100, a width of 200 and a window of 0.2 to 0.6, fraction
        // 0.4 lands on pixel 200. The drag is stored in fractions, so the box keeps to the data if
        // the window moves.
        const auto pixelX = [&](double fraction)
        { return int(std::lround(GraphRect.Left + (fraction - ZoomMinX.Get()) * width / windowX)); };
        const auto pixelY = [&](double fraction)
        { return int(std::lround(GraphRect.Bottom - (fraction - ZoomMinY.Get()) * height / windowY)); };
        const int x0 = pixelX(DragStartX), x1 = pixelX(DragEndX), y0 = pixelY(DragStartY), y1 = pixelY(DragEndY);
        // Start and end are put in order on button release, not while dragging, so the box has to
        // sort its corners itself.
        const MRectT<int> box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
        MColor fill = drawer.GetColor(MStdColor::Blue);
        fill.A = static_cast<unsigned char>((fill.A * 50 + 50) / 256);
        drawer.FillRectangle(box, fill, MColorOp::AlphaBlend);
        drawer.Rectangle(box, MColor::FromWord(0xFF000004), MColorOp::AlphaBlend);
    }
}

//==============================================================================
// Axes

namespace
{
enum class AxisKind
{
    X,
    Y,
    Y2,
};

/** What one axis needs while it is painted. */
struct AxisPainter
{
    // References to the editor and drawer of one PaintAxes call; the painter must not outlive it.
    MGraphEditor& Editor;
    MDrawer& Drawer;
    MColor Units, Grid, SmallGrid;
    // May be null, in which case Text draws nothing.
    MFont* Font;
    int SpacingX, SpacingY;
    MRectT<int> Client;

    /** From a renderer's result: labels, major and minor grid, and the grid positions for snapping. */
    void FromResult(AxisKind axis, MRectT<int> area, MAxisRenderer::Result& result)
    {
        const MRectT<int>& graph = Editor.GraphRect;
        // The area handed to the renderer covers the labels alone. It is stretched across the
        // graph here so that one clip admits both labels and grid lines.
        if (axis == AxisKind::X)
            area.Top = graph.Top;
        else if (axis == AxisKind::Y)
            area.Right = graph.Right;
        else
            area.Left = graph.Right;
        MClipRect clip(Drawer, area, 1);
        // Also skips collecting grid positions, so an axis with no visible area adds none.
        if (clip.IsEmpty())
            return;
        // The second Y axis shows a renderer's labels whatever its AxisY2 flag says; that flag
        // governs the default labels.
        const bool labels = axis == AxisKind::Y2 || Editor.HasFlag(axis == AxisKind::X ? MGraphEditor::AxisX : MGraphEditor::AxisY);
        if (labels)
            for (const MAxisRenderer::Item& item : result.Labels)
            {
                // Works on a copy, so colour, font and alignment are overridden without touching
                // the renderer's result. X labels keep their own alignment, while Y labels are set
                // against the graph, from the left or the right.
                MContent copy = item.Content;
                MContentData& data = copy.Change();
                data.TextColor = -1;
                data.Color = Units;
                if (axis != AxisKind::X)
                    data.TextAlignment = MSet<char>(axis == AxisKind::Y ? RightMiddle : LeftMiddle);
                data.Font = MStdFont::Small;
                copy.Paint(Drawer, item.Rect, nullptr, 255);
            }
        if (axis == AxisKind::Y2 || !Editor.HasFlag(axis == AxisKind::X ? MGraphEditor::GridX : MGraphEditor::GridY))
            return;
        // Major positions are added first and minor ones after them, so the list is not sorted: 0,
        // 0.5, 1, then 0.25, 0.75.
        std::vector<double>& positions = axis == AxisKind::X ? Editor.GridPositionsX : Editor.GridPositionsY;
        const auto line = [&](double pixel, MColor color)
        {
            if (axis == AxisKind::X)
                FillColumn(Drawer, int(pixel), graph.Top, graph.Bottom, color);
            else
                FillRow(Drawer, int(pixel), graph.Left, graph.Right, color);
        };
        // The axis lines stand on the first and last major positions.
        const size_t count = result.Labels.size();
        const bool skipEnds = Editor.HasFlag(MGraphEditor::AxisLines);
        for (size_t index = skipEnds ? 1 : 0; index + (skipEnds ? 1 : 0) < count; ++index)
        {
            line(result.Labels[index].Pixel, Grid);
            positions.push_back(result.Labels[index].RangePosition);
        }
        // Small lines supplied by the renderer take the place of the editor's own divisions.
        if (!result.GridLines.empty())
        {
            for (const auto& [pixel, position] : result.GridLines)
            {
                line(pixel, SmallGrid);
                positions.push_back(position);
            }
            return;
        }
        const int divisions = axis == AxisKind::X ? Editor.GridDivisionsX : Editor.GridDivisionsY;
        if (divisions <= 0 || count < 2)
            return;
        for (size_t index = 1; index < count; ++index)
        {
            // Four divisions between pixels 100 and 140 give lines at 110, 120 and 130, with
            // positions split in the same ratio. The majors themselves were drawn above, so step
            // starts at 1 and stops before divisions.
            const int from = int(result.Labels[index - 1].Pixel), to = int(result.Labels[index].Pixel);
            const double start = result.Labels[index - 1].RangePosition, end = result.Labels[index].RangePosition;
            for (int step = 1; step < divisions; ++step)
            {
                line(from + (step * (to - from)) / divisions, SmallGrid);
                positions.push_back(start + step * (end - start) / divisions);
            }
        }
    }

    void Text(MRectT<int> rect, const MStringT<60>& text, char flags)
    {
        if (Font != nullptr)
            MAlignedTextOut(Drawer, *Font, rect, text, MSet<char>(flags), Units, MColorOp::AlphaBlend);
    }

    /** The labels of an axis without (usable) renderer, from its unit-name callback. */
    void DefaultLabels(AxisKind axis)
    {
        const MRectT<int>& graph = Editor.GraphRect;
        if (axis == AxisKind::X)
        {
            const MRectT<int> band(graph.Left, graph.Bottom + 1, graph.Right, Client.Bottom);
            // The values at the visible edges: a range of 0 to 200 zoomed to 0.25 to 0.75 gives 50
            // and 150.
            const double low = Editor.RangeMinX + (Editor.RangeMaxX - Editor.RangeMinX) * Editor.GetZoomMinX();
            const double high = Editor.RangeMinX + (Editor.RangeMaxX - Editor.RangeMinX) * Editor.GetZoomMaxX();
            Text(band, Editor.XUnitNameCallback(&Editor, low), LeftMiddle);
            Text(band, Editor.XUnitNameCallback(&Editor, high), RightMiddle);
            const int width = graph.Right - graph.Left + 1;
            // The two end labels are already drawn, so just the inner ones remain: a width of 400
            // with spacing 90 gives 4 parts and labels at 100, 200 and 300. Under two parts there
            // are none. A spacing of zero or less also ends here instead of dividing by it.
            const int count = SpacingX > 0 ? width / SpacingX : 0;
            for (int k = 1; count >= 2 && k < count; ++k)
            {
                const int x = graph.Left + (k * width) / count;
                const MRectT<int> box(x - Editor.MinLabelSpacingX, band.Top, x + Editor.MinLabelSpacingX, band.Bottom);
                Text(box, Editor.XUnitNameCallback(&Editor, low + k * (high - low) * (1.0 / count)), CentreMiddle);
            }
            return;
        }
        const bool left = axis == AxisKind::Y;
        const bool zoomed = Editor.HasFlag(left ? MGraphEditor::ZoomedAxisY : MGraphEditor::ZoomedAxisY2);
        const double rangeMin = left ? Editor.RangeMinY : Editor.RangeMinY2;
        const double rangeMax = left ? Editor.RangeMaxY : Editor.RangeMaxY2;
        // Without the zoomed flag a Y axis names its full range, even while the graph shows a part
        // of it.
        const double low = zoomed ? rangeMin + (rangeMax - rangeMin) * Editor.GetZoomMinY() : rangeMin;
        const double high = zoomed ? rangeMin + (rangeMax - rangeMin) * Editor.GetZoomMaxY() : rangeMax;
        const auto unit = left ? Editor.YUnitNameCallback : Editor.Y2UnitNameCallback;
        const int bandLeft = left ? Client.Left : graph.Right + 4;
        const int bandRight = left ? graph.Left - 4 : Client.Right;
        const MRectT<int> band(bandLeft, graph.Top, bandRight, graph.Bottom);
        // The low value sits at the bottom and the high one at the top, and the bands leave a gap
        // of 4 pixels to the graph.
        Text(band, unit(&Editor, low), left ? RightBottom : LeftBottom);
        Text(band, unit(&Editor, high), left ? RightTop : LeftTop);
        const int height = graph.Bottom - graph.Top + 1;
        const int count = SpacingY > 0 ? height / SpacingY : 0;
        for (int k = 1; count >= 2 && k < count; ++k)
        {
            // Counts up from the bottom edge, as values grow upwards. The box reaches 10 pixels
            // either way so that the text is centred on y.
            const int y = graph.Bottom - (k * height) / count;
            Text(MRectT<int>(bandLeft, y - 10, bandRight, y + 10), unit(&Editor, low + k * (high - low) * (1.0 / count)),
                 left ? RightMiddle : LeftMiddle);
        }
    }

    /** Evenly spaced lines without renderer; every GridDivisions-th is major. Adds no snapping positions. */
    void DefaultGrid(AxisKind axis)
    {
        const MRectT<int>& graph = Editor.GraphRect;
        const bool horizontal = axis == AxisKind::X;
        const int divisions = horizontal ? Editor.GridDivisionsX : Editor.GridDivisionsY;
        const int spacing = horizontal ? SpacingX : SpacingY;
        const int other = horizontal ? SpacingY : SpacingX;
        if (divisions <= 0 || spacing <= 0 || other <= 0)
            return;
        // An axis with at least twice the other's label spacing gets proportionally more lines,
        // which brings the grid nearer to square. Smaller ratios, including 0 from the integer
        // division, count as 1.
        int ratio = spacing / other;
        if (ratio < 2)
            ratio = 1;
        const int length = horizontal ? graph.Right - graph.Left + 1 : graph.Bottom - graph.Top + 1;
        // Length 400, spacing 80, other spacing 40 and 4 divisions give 2 * 5 * 4 = 40 steps of 10
        // pixels, with a major line every 40. The zoom window plays no part, so these lines stay
        // put while zooming.
        const long long total = static_cast<long long>(ratio) * (length / spacing) * divisions;
        int counter = 1;
        for (long long step = 1; total >= 2 && step < total; ++step)
        {
            const MColor color = counter == divisions ? Grid : SmallGrid;
            // Starts at 1 and is reset after a major line, so with 4 divisions steps 4, 8 and 12
            // are major.
            counter = counter == divisions ? 1 : counter + 1;
            // Computed from the step each time, so rounding does not add up across the graph.
            const int offset = int((step * length) / total);
            if (horizontal)
                FillColumn(Drawer, graph.Left + offset, graph.Top, graph.Bottom, color);
            else
                FillRow(Drawer, graph.Bottom - offset, graph.Left, graph.Right, color);
        }
    }
};
} // namespace

// Draws the axis lines, then X, Y and Y2 in turn, then the diagonals. Grid positions are rebuilt
// on each call, and FromResult is what fills them; axes drawn by default leave them empty.
void MGraphEditor::PaintAxes(MDrawer& drawer, MColor units, MColor grid, MColor smallGrid)
{
    MStyle& style = RequireStyle();
    AxisPainter painter{*this,
                        drawer,
                        units,
                        grid,
                        smallGrid,
                        drawer.GetFont(MStdFont::Small),
                        style.ConvertStandardX(MinLabelSpacingX),
                        style.ConvertStandardY(MinLabelSpacingY),
                        ClientRect};
    const MRectT<int>& graph = GraphRect;
    if (HasFlag(AxisLines))
    {
        MLineParams line;
        line.Color = units;
        drawer.Line(MVector2DT<int>(graph.Left, graph.Bottom), MVector2DT<int>(graph.Right, graph.Bottom), line);
        drawer.Line(MVector2DT<int>(graph.Left, graph.Top), MVector2DT<int>(graph.Left, graph.Bottom), line);
    }
    // Swapping with an empty vector also releases the storage, which clear would keep.
    std::vector<double>().swap(GridPositionsX);
    std::vector<double>().swap(GridPositionsY);
    GridPositionsXReady = GridPositionsYReady = false;

    {
        // Held from picking the renderers until the last one is used, so code that exchanges them
        // under this lock cannot pull one away in between. The unit-name callbacks run while it is
        // held as well.
        MLockerT<1> locker(AxisRendererLock);
        struct AxisSetup
        {
            AxisKind Kind;
            MAxisRenderer* Renderer;
            MRectT<int> Area;
            MOrientation::Enum Orientation;
            bool ShowLabels;
            // Visible part of the axis as fractions of its range; 0 to 1 when the axis does not
            // follow the zoom.
            double Min, Max;
            MStdFont::Enum Font;
        };
        const bool zoomedY = HasFlag(ZoomedAxisY), zoomedY2 = HasFlag(ZoomedAxisY2);
        // An override goes before the normal renderer, and if both are null the axis falls to the
        // defaults.
        const AxisSetup axes[] = {
            {AxisKind::X, AxisRendererXOverride != nullptr ? AxisRendererXOverride : AxisRendererX,
             MRectT<int>(graph.Left, graph.Bottom + 1, graph.Right, ClientRect.Bottom), MOrientation::Horizontal,
             HasFlag(AxisX), GetZoomMinX(), GetZoomMaxX(), MStdFont::Small},
            {AxisKind::Y, AxisRendererYOverride != nullptr ? AxisRendererYOverride : AxisRendererY,
             MRectT<int>(ClientRect.Left, graph.Top, graph.Left - 4, graph.Bottom), MOrientation::Vertical,
             HasFlag(AxisY), zoomedY ? GetZoomMinY() : 0.0, zoomedY ? GetZoomMaxY() : 1.0, MStdFont::Small},
            {AxisKind::Y2, AxisRendererY2Override != nullptr ? AxisRendererY2Override : AxisRendererY2,
             MRectT<int>(graph.Right + 4, graph.Top, ClientRect.Right, graph.Bottom), MOrientation::Vertical, true,
             zoomedY2 ? GetZoomMinY() : 0.0, zoomedY2 ? GetZoomMaxY() : 1.0, MStdFont::Enum(-1)},
        };
        for (const AxisSetup& axis : axes)
        {
            if (axis.Renderer != nullptr)
            {
                // Fresh for each axis, so labels and grid lines of one cannot leak into the next.
                MAxisRenderer::Result result;
                MAxisRenderer::Params params;
                params.LabelGap = 4;
                params.ShowLabels = axis.ShowLabels;
                // A false result is no error: the loop goes on to the default labels and grid,
                // just as without a renderer.
                if (axis.Renderer->Process(drawer, axis.Area, axis.Orientation, result, params, axis.Min, axis.Max,
                                           axis.Font))
                {
                    painter.FromResult(axis.Kind, axis.Area, result);
                    continue;
                }
            }
            const bool labels = axis.Kind == AxisKind::X    ? HasFlag(AxisX)
                                : axis.Kind == AxisKind::Y ? HasFlag(AxisY)
                                                            : HasFlag(AxisY2);
            if (labels)
                painter.DefaultLabels(axis.Kind);
            if ((axis.Kind == AxisKind::X && HasFlag(GridX)) || (axis.Kind == AxisKind::Y && HasFlag(GridY)))
                painter.DefaultGrid(axis.Kind);
        }
    }

    if ((GraphFlags & (DiagonalUp | DiagonalDown)) == 0)
        return;
    // Zoomed in, the diagonals run on beyond the graph, so they are cut off at its edges.
    MClipRect clip(drawer, graph, 1);
    if (clip.IsEmpty())
        return;
    const double windowX = GetZoomMaxX() - GetZoomMinX(), windowY = GetZoomMaxY() - GetZoomMinY();
    const auto pixelX = [&](double bound) { return int(graph.Left + (bound - GetZoomMinX()) * (graph.Right - graph.Left) / windowX); };
    const auto pixelY = [&](double bound) { return int(graph.Bottom - (bound - GetZoomMinY()) * (graph.Bottom - graph.Top) / windowY); };
    MLineParams line;
    line.Color = grid;
    if (HasFlag(DiagonalUp))
        drawer.Line(MVector2DT<int>(pixelX(RangeMinX), pixelY(RangeMinY)), MVector2DT<int>(pixelX(RangeMaxX), pixelY(RangeMaxY)), line);
    if (HasFlag(DiagonalDown))
        drawer.Line(MVector2DT<int>(pixelX(RangeMinX), pixelY(RangeMaxY)), MVector2DT<int>(pixelX(RangeMaxX), pixelY(RangeMinY)), line);
}

//==============================================================================
// Text at the pointer

void MGraphEditor::PaintCursorText(MDrawer&, const MStringT<60>& text, MColor color)
{
    // Stores the text for Paint to draw once the layers are done. Each call replaces the one
    // before, so the layer painted last wins; a text stored outside a paint is cleared by the next
    // one.
    CursorText = text;
    CursorTextColor = color;
    CursorTextPos = MVector2DT<int>(AtPointer, AtPointer);
}

void MGraphEditor::PaintCursorTextImmediately(MDrawer& drawer, const MStringT<60>& text, MColor color,
                                              const MVector2DT<int>& position)
{
    MFont* font = GetFontObject();
    if (font == nullptr)
        return;
    const MVector2DT<int> size = font->GetTextSize(text);
    const MRectT<int>& graph = GraphRect;
    int x0, y0;
    // X alone decides whether the box follows the pointer; Y is not looked at for this.
    if (position.X == AtPointer)
    {
        const MVector2DT<int> pointer = GetLocalCursorPos();
        const int distance = RequireStyle().ConvertStandardX(20);
        y0 = std::max(pointer.Y, graph.Top) + distance;
        // The box goes below and right of the pointer and flips over when it does not fit. With
        // pointer Y 100, distance 20, text height 15 and Bottom 130, 120 + 19 is too low, so it
        // moves up to 60. The outer max keeps an oversized box at the top edge and lets it run
        // over at the bottom.
        if (y0 + size.Y + 4 > graph.Bottom)
            y0 = std::max(graph.Top, std::min(pointer.Y, graph.Bottom) - size.Y - distance - 5);
        x0 = std::max(pointer.X, graph.Left) + distance;
        if (x0 + size.X + 4 > graph.Right)
            x0 = std::max(graph.Left, std::min(pointer.X, graph.Right) - size.X - distance - 5);
    }
    else
    {
        // A fixed position is the box's own corner, without the pointer distance, but it flips at
        // the edges in the same way.
        y0 = std::max(position.Y, graph.Top);
        if (y0 + size.Y + 4 > graph.Bottom)
            y0 = std::max(graph.Top, std::min(position.Y, graph.Bottom) - size.Y - 5);
        x0 = std::max(position.X, graph.Left);
        if (x0 + size.X + 4 > graph.Right)
            x0 = std::max(graph.Left, std::min(position.X, graph.Right) - size.X - 5);
    }
    MColor textColor = color.A != 0 ? color : MostDifferent(drawer.GetColor(MStdColor::Shape));
    if (color.A == 0)
        textColor.A = drawer.GetColor(MStdColor::Shape).A;
    const MColor contrast = MostDifferent(textColor);
    // Weighted brightness of the contrasting colour, used as a grey for the box. The weights add
    // up to 65535, so white gives 254 and black 0, always within a byte.
    const auto level = static_cast<unsigned char>((19595 * contrast.R + 38469 * contrast.G + 7471 * contrast.B) / 65536);
    // Edges are inclusive, so adding 3 makes the box 4 pixels larger than the text: a border and a
    // gap on each side, matching the 4 in the fit tests above.
    PaintText(drawer, text, textColor, MColor(level, level, level, textColor.A), *font,
              MRectT<int>(x0, y0, x0 + size.X + 3, y0 + size.Y + 3));
}

// The colour is passed by reference: with alpha 0 the caller's variable receives the derived
// colour too.
void MGraphEditor::PaintText(MDrawer& drawer, const MStringT<60>& text, MColor& color, MColor background, MFont& font,
                             MRectT<int> box)
{
    if (color.A == 0)
    {
        const MColor shape = drawer.GetColor(MStdColor::Shape);
        color = MostDifferent(shape);
        color.A = shape.A;
    }
    drawer.Rectangle(box, background, MColorOp::AlphaBlend);
    // The fill stays one pixel inside the outline, so the border is not blended twice. Its alpha
    // is lower, 100 for an opaque background, so the graph shows through.
    drawer.FillRectangle(MRectT<int>(box.Left + 1, box.Top + 1, box.Right - 1, box.Bottom - 1),
                         WithAlpha(background, (background.A * 100 + 100) / 256), MColorOp::AlphaBlend);
    MAlignedTextOut(drawer, font, MRectT<int>(box.Left + 2, box.Top + 2, box.Right - 2, box.Bottom - 2), text,
                    MSet<char>(0), color, MColorOp::AlphaBlend);
}

// Goes from pixel to fraction to value: with Left 0, Right 200, a window of 0.5 to 1 and a range
// of 0 to 1000, X 50 gives 0.625 and so 625. Y uses the first Y axis, not Y2. A graph of zero
// width or height takes the window's start, and points outside are not clamped.
MStringT<60> MGraphEditor::GetUnitTextPos(const MVector2DT<double>& position)
{
    const double width = GraphRect.Right - GraphRect.Left, height = GraphRect.Bottom - GraphRect.Top;
    const double fx = GetZoomMinX() + (GetZoomMaxX() - GetZoomMinX()) * (width != 0 ? (position.X - GraphRect.Left) / width : 0.0);
    const double fy = GetZoomMinY() + (GetZoomMaxY() - GetZoomMinY()) * (height != 0 ? (GraphRect.Bottom - position.Y) / height : 0.0);
    const MVector2DT<double> values(RangeMinX + (RangeMaxX - RangeMinX) * fx, RangeMinY + (RangeMaxY - RangeMinY) * fy);
    return PositionNameCallback(this, values);
}
