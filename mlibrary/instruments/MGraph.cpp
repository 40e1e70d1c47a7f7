/*
 * Supplies the neutral defaults of a graph layer, the child control that can paint a layer in its
 * own area, and the arithmetic from values to editor pixels. A layer overrides what it needs; the
 * defaults report nothing handled, saved or required. When geometry or zoom changes the editor
 * calls Zoomed, and a ranged layer answers through MGraphMapping::Compute, so its mapping is only
 * as recent as that call.
 */
#include "instruments/MGraph.h"

#include "graphics/MDrawer.h"
#include "instruments/MGraphEditor.h"

#include <algorithm>

namespace
{
unsigned char ScaledAlpha(double alpha) noexcept
{
    // Not-a-number compares false both ways and ends as 0.
    if (!(alpha > 0.0))
        return 0;
    return alpha >= 255.0 ? 255 : static_cast<unsigned char>(alpha);
}
} // namespace

//==============================================================================
// MGraph

MGraph::~MGraph()
{
    // An editor destroyed first has set Editor to null, so no call reaches it. RemoveGraph calls
    // no virtual method of the layer, whose derived part is already gone here.
    if (Editor != nullptr)
        Editor->RemoveGraph(*this);
}

MColor MGraph::GetColorValue(MGraphEditor&, MDrawer& drawer)
{
    const MColor style = drawer.GetColor(ColorIndex);
    MColor result = style;
    if (Color.A != 0)
    {
        const int alpha = ScaledAlpha(Color.A * double(Opacity));
        // The + 1 lets a shift replace the division by 255, so alpha 255 keeps the style's alpha
        // exactly. Color.A 255 at Opacity 0.5 gives alpha 127; with a style alpha of 200 the
        // result is 128 * 200 >> 8 = 100.
        result = MColor(Color.R, Color.G, Color.B, static_cast<unsigned char>(((alpha + 1) * style.A) >> 8));
    }
    else
        result.A = ScaledAlpha(style.A * double(Opacity));
    // Fully transparent would make the layer vanish without a trace; it stays faintly there.
    if (result.A == 0)
        result.A = 1;
    return result;
}

void MGraph::GetRange(double& minX, double& maxX, double& minY, double& maxY)
{
    minX = 0.0;
    maxX = 1.0;
    minY = 0.0;
    maxY = 1.0;
}

void MGraph::Paint(MGraphEditor&, MDrawer&) {}

MVector2DT<int> MGraph::GetMinClientSize(MGraphEditor&)
{
    return MVector2DT<int>(0, 0);
}

int MGraph::Event(MGraphEditor&, const MSystemEventParams&)
{
    return 0;
}

int MGraph::GetCursor(MGraphEditor&, MVector2DT<int>, MCursor**)
{
    return -1;
}

void MGraph::GetHelpInfo(MXmlItem&) {}
void MGraph::PrepareGenerateDoc(MGraphEditor&) {}
void MGraph::ForwardGenerateDoc(MGraphEditor&, MDocumentationContext&) {}
void MGraph::Zoomed(MGraphEditor&) {}

bool MGraph::SaveState(MXmlItem&)
{
    return false;
}

void MGraph::LoadState(MXmlItem&) {}

//==============================================================================
// MGraph::MOverlayPainter

MGraph::MOverlayPainter::MOverlayPainter(MGraphEditor& editor, MGraph& graph)
    : MControl(editor, MStringT<60>()), Graph(&graph), Editor(&editor)
{
    ControlType = MControlType::NoBackground;
    Flags.OverlayControl = true;
    Flags.AutoSize = false;
}

void MGraph::MOverlayPainter::Paint(MDrawer& drawer)
{
    // The layer paints in editor coordinates.
    const MRectT<int>& area = Editor->OverlayRect;
    // Must match the Position that MGraphEditor::ActualiseState gives the painter: editor point
    // (area.Left, area.Top) becomes the painter's (0, 0).
    MDrawer shifted(&drawer, MVector2DT<int>(-area.Left, -area.Top));
    Graph->Paint(*Editor, shifted);
}

//==============================================================================
// Mapping

MGraphMapping MGraphMapping::Compute(const MGraphEditor& editor, std::pair<double, double> rangeX,
                                     std::pair<double, double> rangeY, bool followZoomX, bool followZoomY)
{
    const auto divide = [](double numerator, double denominator)
    { return denominator != 0.0 ? numerator / denominator : 0.0; };
    const MRectT<int>& rect = editor.GraphRect;
    MGraphMapping mapping{};
    const double dx = rangeX.second - rangeX.first;
    const double dy = rangeY.second - rangeY.first;
    double startX = rangeX.first, widthX = dx;
    if (followZoomX)
    {
        startX += editor.GetZoomMinX() * dx;
        widthX = (editor.GetZoomMaxX() - editor.GetZoomMinX()) * dx;
    }
    // Range 0..10 with zoom 0.25..0.75 and pixels 100..300 gives OffsetX -2.5 and ScaleX 200 / 5 =
    // 40, so x = 5 lands on 100 + 2.5 * 40 = 200.
    mapping.OffsetX = -startX;
    mapping.OriginX = rect.Left;
    mapping.ScaleX = divide(rect.Right - rect.Left, widthX);
    mapping.InvScaleX = divide(widthX, rect.Right - rect.Left);
    double startY = rangeY.first, widthY = dy;
    if (followZoomY)
    {
        startY += editor.GetZoomMinY() * dy;
        widthY = (editor.GetZoomMaxY() - editor.GetZoomMinY()) * dy;
    }
    mapping.OffsetY = -startY;
    mapping.OriginY = rect.Bottom;
    // The origin is the bottom edge, so both Y scales are negative. Range 0..1 between Top 20 and
    // Bottom 120 gives -100 and -0.01; y = 0.25 lands on pixel 95.
    mapping.ScaleY = divide(rect.Top - rect.Bottom, widthY);
    mapping.InvScaleY = divide(-widthY, rect.Bottom - rect.Top);
    // Taken from the full range, not from the zoomed width.
    mapping.InvRangeX = divide(1.0, dx);
    mapping.InvRangeY = divide(1.0, dy);
    return mapping;
}
