#pragma once

// The control that frames graph layers: an X/Y range with linked zoomers, axis label zones,
// grid snapping, Option gestures and pointer text.

#include "kernel/MColor.h"
#include "kernel/MEvent.h"
#include "kernel/MString.h"
#include "graphics/MRect.h"
#include "mwindows/controls/MControlWithForwardGenerateDocCallback.h"
#include "mwindows/values/MTypeStorage.h"

#include <cstdint>
#include <vector>

class MAxisRenderer;
class MGraph;
class MSynchronizer;
class MZoomer;

/**
 * Shows graph layers (`MGraph`, not owned) in `GraphRect`, with label zones for X below and one
 * or two Y axes at the sides, and two zoomers that select the visible window of the range. The
 * zoom window is kept as fractions 0..1 of the range in four linkable doubles, so an owner can
 * bind them to a zoom state it keeps elsewhere. GUI thread only.
 */
class MGraphEditor : public MControlWithForwardGenerateDocCallback<MControl>
{
public:
    using UnitNameFunction = MStringT<60> (*)(MGraphEditor* editor, double value);
    using PositionNameFunction = MStringT<60> (*)(MGraphEditor* editor, const MVector2DT<double>& position);

    /** Bits of `GraphFlags`: the first two are gesture state, the others options. */
    enum FlagBits : std::uint32_t
    {
        RectZooming = 0x1,
        DragScrolling = 0x2,
        ZoomableX = 0x4,
        ZoomableY = 0x8,
        ShowZoomerX = 0x10,
        ShowZoomerY = 0x20,
        AxisX = 0x40,
        AxisY = 0x80,
        AxisY2 = 0x100,
        UnitsY = 0x200,
        UnitsY2 = 0x400,
        ZoomedAxisY = 0x800,
        ZoomedAxisY2 = 0x1000,
        GridX = 0x2000,
        GridY = 0x4000,
        /** Axis lines along the bottom and left edges; also keeps the margins without label zones. */
        AxisLines = 0x8000,
        DiagonalUp = 0x10000,
        DiagonalDown = 0x20000,
        ShowPosition = 0x40000,
        CrossHairX = 0x80000,
        CrossHairY = 0x100000,
    };

    /** Spaces between the client area and `GraphRect`. */
    struct Spaces
    {
        int Left = 0, Top = 0, Right = 0, Bottom = 0;
    };

    /** A display control with both zoomers in a corner layout. */
    MGraphEditor(MControl& parent, const MStringT<60>& name);
    /** Unlinks the layers still added (they stay valid for their owner). */
    ~MGraphEditor() override;

    //==========================================================================
    // Layers and geometry

    /** Appends a layer; with takeRange, the only layer's range becomes the editor's. */
    void AddGraph(MGraph& graph, char takeRange);
    /** Forgets a layer (its destructor calls this). */
    void RemoveGraph(MGraph& graph) noexcept;
    Spaces CalculateSpaces();
    /** Recomputes geometry, zoomers and layers from the current state. */
    void ActualiseState();

    //==========================================================================
    // MControl

    void Actualise() override;
    void InitializeControl() override;
    void GetMinimalClientAreaSize(int& width, int& height) override;
    std::uint8_t DetectResizability() override;
    bool HasHelpInfo() override;
    void GetHelpInfo(MXmlItem& item) override;
    void PrepareGenerateDoc() override;
    bool ForwardGenerateDoc(MDocumentationContext& context) override;
    /** The control's state (the zoomers among it), then each layer's under "graph0", "graph1", … */
    bool SaveState(MXmlItem& item) override;
    /** The control's state, each layer's, then `OnZoom` takes the restored zoomers into the zoom state. */
    void LoadState(MXmlItem& item) override;
    int Event(const MSystemEventParams& event) override;
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    void Paint(MDrawer& drawer) override;

    //==========================================================================
    // Zoom

    /** One zoom step around a point (client coordinates); axes: 1 X, 2 Y, 3 both. */
    void ZoomIn(MVector2DT<int> point, int axes);
    void ZoomOut(MVector2DT<int> point, int axes);
    /** Takes the zoomers' positions into the zoom state and refreshes the layers. */
    void OnZoomHandler(MOnNotifyParams& params);
    /** The fractions of the range at a client point. */
    double FractionX(MVector2DT<int> point) const;
    double FractionY(MVector2DT<int> point) const;

    double GetZoomMinX() const noexcept { return ZoomMinX.Get(); }
    double GetZoomMaxX() const noexcept { return ZoomMaxX.Get(); }
    double GetZoomMinY() const noexcept { return ZoomMinY.Get(); }
    double GetZoomMaxY() const noexcept { return ZoomMaxY.Get(); }
    bool HasFlag(std::uint32_t bits) const noexcept { return (GraphFlags & bits) == bits; }
    void SetFlag(std::uint32_t bits, bool on) noexcept { GraphFlags = on ? GraphFlags | bits : GraphFlags & ~bits; }

    //==========================================================================
    // Texts and snapping

    /** The nearest position of the last painted X grid (ties to the larger); v itself before any paint. */
    double SnapToGridX(double value);
    double SnapToGridY(double value);
    /** The left-axis text, the right-axis text in brackets after it, or the right one alone. */
    MStringT<60> GetYUnitText(double value);

    static MStringT<60> PercentsUnitNameCallback(MGraphEditor* editor, double value);
    static MStringT<60> TimeMSUnitNameCallback(MGraphEditor* editor, double value);
    static MStringT<60> NumberUnitNameCallback(MGraphEditor* editor, double value);
    /** The X text, a line feed, and the Y text. */
    static MStringT<60> DefaultPositionNameCallback(MGraphEditor* editor, const MVector2DT<double>& position);

    //==========================================================================
    // Text at the pointer (for layers while they paint)

    /** Shows the text at the pointer once every layer has painted (the last such text wins). */
    void PaintCursorText(MDrawer& drawer, const MStringT<60>& text, MColor color);
    /**
     * Draws the text in a box now, at the pointer when position.X is 0x7FFFFFFF, else at the
     * position, kept inside GraphRect where it fits; colour alpha 0: automatic.
     */
    void PaintCursorTextImmediately(MDrawer& drawer, const MStringT<60>& text, MColor color,
                                    const MVector2DT<int>& position);
    /** One text box: outline, translucent fill and the text; a colour of alpha 0 becomes automatic (in `color` too). */
    void PaintText(MDrawer& drawer, const MStringT<60>& text, MColor& color, MColor background, MFont& font,
                   MRectT<int> box);
    /** The position text for the values under a client pixel position. */
    MStringT<60> GetUnitTextPos(const MVector2DT<double>& position);

    /** Pointer positions at 0x7FFFFFFF mean "at the pointer". */
    static constexpr int AtPointer = 0x7FFFFFFF;

    //==========================================================================
    // Data

    std::vector<MGraph*> Graphs;
    MRectT<int> GraphRect{0, 0, -1, -1};
    /** GraphRect grown by 2 pixels on every side. */
    MRectT<int> FrameRect{0, 0, -1, -1};
    /** The area of the overlay painters: from FrameRect's left to the client's right, the client's top to FrameRect's bottom. */
    MRectT<int> OverlayRect{0, 0, -1, -1};
    MTypeStorage<double, double> ZoomMinX{0.0};
    MTypeStorage<double, double> ZoomMaxX{1.0};
    MTypeStorage<double, double> ZoomMinY{0.0};
    MTypeStorage<double, double> ZoomMaxY{1.0};
    UnitNameFunction XUnitNameCallback = PercentsUnitNameCallback;
    UnitNameFunction YUnitNameCallback = PercentsUnitNameCallback;
    UnitNameFunction Y2UnitNameCallback = PercentsUnitNameCallback;
    PositionNameFunction PositionNameCallback = DefaultPositionNameCallback;
    MZoomer* ZoomerX = nullptr;
    MZoomer* ZoomerY = nullptr;
    /** Grid positions of the last paint (fractions of the range), for snapping. */
    std::vector<double> GridPositionsX;
    std::vector<double> GridPositionsY;
    bool GridPositionsXReady = false;
    bool GridPositionsYReady = false;
    /** The Option gestures' corners, as fractions of the range. */
    double DragStartX = 0.0, DragStartY = 0.0, DragEndX = 0.0, DragEndY = 0.0;
    /** Pixels around the graph area (not scaled). */
    int Margin = 5;
    /** Standard units. */
    int XAxisHeight = 12;
    int YAxisWidth = 36;
    MEvent<MOnNotifyParams> OnBeforePaint;
    /** Fired after every zoom or scroll change; OnZoomHandler is its first handler. */
    MEvent<MOnNotifyParams> OnZoom;
    /** FlagBits. */
    std::uint32_t GraphFlags = 0xFAFC;
    double RangeMinX = 0.0, RangeMaxX = 1.0;
    double RangeMinY = 0.0, RangeMaxY = 1.0;
    double RangeMinY2 = 0.0, RangeMaxY2 = 1.0;
    MVector2DT<int> MousePos{0, 0};
    /** Label renderers set by the owner; not owned. */
    MAxisRenderer* AxisRendererX = nullptr;
    MAxisRenderer* AxisRendererY = nullptr;
    MAxisRenderer* AxisRendererY2 = nullptr;
    /** Set by a layer; used instead of the owner's. */
    MAxisRenderer* AxisRendererXOverride = nullptr;
    MAxisRenderer* AxisRendererYOverride = nullptr;
    MAxisRenderer* AxisRendererY2Override = nullptr;
    /** Held while the axes are painted; not owned. */
    MSynchronizer* AxisRendererLock = nullptr;
    /** Spacing of the default labels; MinLabelSpacingX is also the smallest graph width. */
    int MinLabelSpacingX = 60;
    int MinLabelSpacingY = 30;
    /** Minor grid steps per major step. */
    int GridDivisionsX = 4;
    int GridDivisionsY = 4;
    /** Colour overrides of painting (alpha 0: the style's). */
    MColor UnitsColor{0, 0, 0, 0};
    MColor GridColor{0, 0, 0, 0};
    /** A text a layer asks to show at the pointer. */
    MStringT<60> CursorText;
    MColor CursorTextColor{255, 255, 255, 255};
    MVector2DT<int> CursorTextPos{0, 0};
    /** The modifiers of the last event (the cursor follows the held keys). */
    std::uint8_t LastModifiers = 0;

private:
    /** The axes section of painting: axis lines, labels, grids and diagonals. */
    void PaintAxes(MDrawer& drawer, MColor units, MColor grid, MColor smallGrid);
    void ZoomStep(MVector2DT<int> point, int axes, bool zoomIn);
    double Snap(std::vector<double>& positions, bool& ready, double value);
};
