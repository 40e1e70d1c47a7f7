#pragma once

// The layer a graph editor shows: its range, painting, events and state, and the ranged layer
// that maps values into the editor's pixels through the zoom window.

#include "kernel/MColor.h"
#include "kernel/MString.h"
#include "graphics/MRect.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MPresetBase.h"

#include <cstdint>
#include <utility>

class MCursor;
class MDocumentationContext;
class MDrawer;
class MGraphEditor;
class MXmlItem;
struct MSystemEventParams;

/**
 * A layer of a graph editor. Owned by the editor's owner and added with
 * `MGraphEditor::AddGraph`; layer and editor unlink themselves from each other in either
 * destruction order. Events and cursor requests reach the layers in the order they were added,
 * painting runs in the reverse order. GUI thread only.
 */
class MGraph : public MPresetBase
{
public:
    /**
     * The child control of the editor that paints a layer in an area of its own when the program
     * draws without the GPU; the layer paints in editor coordinates through a shifted drawer.
     */
    class MOverlayPainter : public MControl
    {
    public:
        MOverlayPainter(MGraphEditor& editor, MGraph& graph);
        void Paint(MDrawer& drawer) override;

        MGraph* Graph;
        MGraphEditor* Editor;
    };

    struct Flags
    {
        /** The editor forwards events and cursor requests (only while also Visible). */
        bool Interactive : 1 = true;
        /** The editor paints the layer and gathers its help. */
        bool Visible : 1 = true;
        /** Without the GPU, AddGraph gives the layer an overlay painter. */
        bool NeedsOverlayPainter : 1 = false;
        /** Painted in a second pass, after every layer without it. */
        bool PaintOnTop : 1 = false;
        bool ShowName : 1 = true;
        /** A ranged layer maps its X range through the editor's X zoom window. */
        bool FollowZoomX : 1 = true;
        bool FollowZoomY : 1 = true;
    };

    MGraph() = default;
    MGraph(const MGraph&) = delete;
    MGraph& operator=(const MGraph&) = delete;
    /** Leaves its editor (and destroys its overlay painter) when it is still added to one. */
    ~MGraph() override;

    /**
     * The colour to paint with: `Color` when its alpha is not 0 (its alpha times `Opacity`,
     * scaled by the style colour's alpha), else the style colour of `ColorIndex` with its alpha
     * times `Opacity`. Never fully transparent: an alpha of 0 becomes 1.
     */
    virtual MColor GetColorValue(MGraphEditor& editor, MDrawer& drawer);
    /** The value ranges; 0, 1, 0, 1. */
    virtual void GetRange(double& minX, double& maxX, double& minY, double& maxY);
    virtual void Paint(MGraphEditor& editor, MDrawer& drawer);
    /** The smallest graph area the layer needs; 0 x 0. */
    virtual MVector2DT<int> GetMinClientSize(MGraphEditor& editor);
    /** Non-zero when handled (the editor returns it); 0. */
    virtual int Event(MGraphEditor& editor, const MSystemEventParams& event);
    /** A standard cursor for a point in editor coordinates, or -1 for no opinion. */
    virtual int GetCursor(MGraphEditor& editor, MVector2DT<int> position, MCursor** cursor);
    /** Fills a help item as `MControl::GetHelpInfo` does; nothing. */
    virtual void GetHelpInfo(MXmlItem& item);
    virtual void PrepareGenerateDoc(MGraphEditor& editor);
    virtual void ForwardGenerateDoc(MGraphEditor& editor, MDocumentationContext& context);
    /** The editor's zoom window or geometry changed. */
    virtual void Zoomed(MGraphEditor& editor);
    /** Saves into the layer's own element; whether anything was written. Nothing. */
    virtual bool SaveState(MXmlItem& item);
    virtual void LoadState(MXmlItem& item);

    MOverlayPainter* OverlayPainter = nullptr;
    /** Set by AddGraph, cleared when either side goes. */
    MGraphEditor* Editor = nullptr;
    MStdColor::Enum ColorIndex = MStdColor::Enum(1);
    /** Alpha 0: the style colour of ColorIndex. */
    MColor Color{255, 255, 255, 0};
    float Opacity = 1.0f;
    MStringT<60> Name;
    Flags LayerFlags;
};

/** The mapping of a ranged layer, computed without the template. */
struct MGraphMapping
{
    double OffsetX, ScaleX, InvScaleX, OriginX;
    double OffsetY, ScaleY, InvScaleY, OriginY;
    double InvRangeX, InvRangeY;

    /**
     * From the ranges (minimum, maximum), the editor's graph area and, where followed, its zoom
     * window. An empty range or graph area gives 0 for the scale that would divide by zero.
     */
    static MGraphMapping Compute(const MGraphEditor& editor, std::pair<double, double> rangeX,
                                 std::pair<double, double> rangeY, bool followZoomX, bool followZoomY);
};

/** The plain base of a ranged layer: ranges it stores (minimum, maximum). */
class MGraphWithRangesBase : public MGraph
{
public:
    std::pair<double, double> RangeX{0.0, 1.0};
    std::pair<double, double> RangeY{0.0, 1.0};
};

/**
 * A layer over a base that supplies its X and Y ranges, with the mapping of values to the
 * editor's pixels recomputed at every zoom: pixel x = OriginX + (x + OffsetX) * ScaleX, pixel
 * y = OriginY + (y + OffsetY) * ScaleY (ScaleY is negative: pixels grow downwards).
 */
template <class Base>
class MGraphWithRanges : public Base
{
public:
    void Zoomed(MGraphEditor& editor) override { Actualise(editor); }
    /** Recomputes the mapping from the base's ranges, the editor's graph area and zoom window. */
    virtual void Actualise(MGraphEditor& editor);

    double ToPixelX(double x) const noexcept { return OriginX + (x + OffsetX) * ScaleX; }
    double ToPixelY(double y) const noexcept { return OriginY + (y + OffsetY) * ScaleY; }
    double FromPixelX(double pixel) const noexcept { return (pixel - OriginX) * InvScaleX - OffsetX; }
    double FromPixelY(double pixel) const noexcept { return (pixel - OriginY) * InvScaleY - OffsetY; }

    double OffsetX = 0.0;
    double ScaleX = 1.0;
    double InvScaleX = 1.0;
    double OriginX = 0.0;
    double OffsetY = 0.0;
    double ScaleY = -1.0;
    double InvScaleY = -1.0;
    double OriginY = 0.0;
    double InvRangeX = 1.0;
    double InvRangeY = 1.0;
    std::pair<double, double> ActualRangeX{0.0, 1.0};
    std::pair<double, double> ActualRangeY{0.0, 1.0};
};

template <class Base>
void MGraphWithRanges<Base>::Actualise(MGraphEditor& editor)
{
    ActualRangeX = this->RangeX;
    ActualRangeY = this->RangeY;
    const MGraphMapping mapping = MGraphMapping::Compute(editor, ActualRangeX, ActualRangeY, this->LayerFlags.FollowZoomX,
                                                         this->LayerFlags.FollowZoomY);
    OffsetX = mapping.OffsetX;
    ScaleX = mapping.ScaleX;
    InvScaleX = mapping.InvScaleX;
    OriginX = mapping.OriginX;
    OffsetY = mapping.OffsetY;
    ScaleY = mapping.ScaleY;
    InvScaleY = mapping.InvScaleY;
    OriginY = mapping.OriginY;
    InvRangeX = mapping.InvRangeX;
    InvRangeY = mapping.InvRangeY;
}
