#pragma once

// The graph layer that shows and edits one breakpoint envelope inside a graph editor: geometry,
// hit tests, painting, cursor, help, state (MEnvelopeGraph.cpp) and editing with pointer, touch
// contacts and keys (MEnvelopeGraphEditing.cpp).

#include "audio/MEnvelope.h"
#include "audio/MEnvelopeComputer.h"
#include "instruments/MAxisRenderer.h"
#include "instruments/MEnvelopeEditorPresets.h"
#include "instruments/MGraph.h"
#include "kernel/MList.h"
#include "kernel/MLock.h"

#include <cstdint>
#include <memory>
#include <vector>

class MEnvelopeGraph;

/**
 * The plain base of the envelope layer: the envelope it edits (never null) and, when the layer
 * made it, its ownership. The ranges of the ranged base are taken from the envelope at every
 * Actualise.
 */
class MEnvelopeGraphBase : public MGraphWithRangesBase
{
public:
    MEnvelopeGraphBase();
    ~MEnvelopeGraphBase() override;

    /** The edited envelope; the layer's own one, or the caller's (which must outlive the layer). */
    MEnvelope* Envelope = nullptr;
    /** Set when the layer made Envelope. */
    std::unique_ptr<MEnvelope> OwnedEnvelope;
};

/**
 * The menu a right click opens over an envelope layer (built beside the layer): it runs modally
 * and edits `targets` (the points it acts on, not owned). `insertAllowed` says whether it offers
 * to insert points. Installed into `MEnvelopeGraph::ShowMenu` at start-up.
 */
void ShowEnvelopeGraphMenu(MGraphEditor& editor, MEnvelopeGraph& graph, const MVector2DT<int>& position,
                           MPointerList<MEnvelopeItem, 0>& targets, char insertAllowed);
/** Documents that menu (built for the layer's selected items at (0, 0), insertion allowed). */
void DocumentEnvelopeGraphMenu(MGraphEditor& editor, MEnvelopeGraph& graph, MDocumentationContext& context);

/**
 * Shows and edits one MEnvelope: filled curve, curve line, smoothing rods, points, curvature
 * circles, a selection rectangle and texts at the pointer; points are moved, inserted, deleted
 * and drawn with the mouse and up to 15 touch contacts. Sizes are standard units of the editor's
 * window style; touch contacts get doubled hit tolerances. The envelope may be shared with other
 * threads through its lock: hit tests and painting take it for reading, edits for writing, and
 * every change report runs after it is left. A lock that cannot be taken throws MException
 * "Could not acquire lock.". GUI thread only.
 */
class MEnvelopeGraph : public MEnvelopePresetBaseT<MGraphWithRanges<MEnvelopeGraphBase>>
{
public:
    /** The drag kinds of a contact. */
    enum DragKind : int
    {
        SelectRect = 0,
        MovePoint = 1,
        MoveSelection = 2,
        DragCurvature = 3,
        DragLine = 4,
        DragSmoothLeft = 5,
        DragSmoothRight = 6,
    };

    /** The drag state of one pointer (index = contact number, 0 = the mouse). */
    struct Contact
    {
        /** The grabbed point or segment; -1 when no drag is active. */
        int Index = -1;
        /** A DragKind while Index >= 0. */
        int Kind = MovePoint;
        /** Pointer position at the previous event, editor coordinates. */
        MVector2DT<int> LastPos{0, 0};
        /** A fine drag holds the pointer in place. */
        std::uint8_t Fine = 0;
    };

    /** The point flags as the editors name them (bits of MEnvelopeItem::Flags). */
    static constexpr std::uint8_t FixedX = MEnvelopeItem::FlagFixed;
    static constexpr std::uint8_t FixedY = MEnvelopeItem::FlagUndeletable;
    static constexpr std::uint8_t LockSides = MEnvelopeItem::FlagLockSides;
    static constexpr std::uint8_t Proportional = MEnvelopeItem::FlagProportional;
    static constexpr std::uint8_t Selected = MEnvelopeItem::FlagSelected;
    static constexpr std::uint8_t Locked = MEnvelopeItem::FlagLocked;
    static constexpr int ContactCount = 16;

    using MenuFunction = void (*)(MGraphEditor& editor, MEnvelopeGraph& graph, const MVector2DT<int>& position,
                                  MPointerList<MEnvelopeItem, 0>& targets, char insertAllowed);
    using DocumentMenuFunction = void (*)(MGraphEditor& editor, MEnvelopeGraph& graph, MDocumentationContext& context);
    /** The context menu, installed by MInstruments::Initialize; null: no menu opens. */
    static MenuFunction ShowMenu;
    static DocumentMenuFunction DocumentMenu;

    /** Layer flags Interactive, Visible, ShowName, FollowZoomX, FollowZoomY; an envelope of its own. */
    MEnvelopeGraph();
    ~MEnvelopeGraph() override;

    //==========================================================================
    // Envelope and geometry (MEnvelopeGraph.cpp)

    /** Replaces the envelope by a new default one that the layer owns. */
    void CreateEnvelope();
    /** Points the layer at envelope; with own, the layer deletes it when it is replaced or dies. */
    void SetEnvelope(MEnvelope& envelope, char own);

    /** The envelope's MinX, MaxX, MinY, MaxY. */
    void GetRange(double& minX, double& maxX, double& minY, double& maxY) override;
    /** Invalidates the editor, then maps the envelope's ranges into it. */
    void Actualise(MGraphEditor& editor) override;
    /** Actualise, then UpdateUnits. */
    void Zoomed(MGraphEditor& editor) override;
    /**
     * Installs integer axes 1..n for the envelope's grid divisions n (3 to 100) as the editor's
     * axis overrides, or removes them for other n; under the editor's axis lock (UnitsLock when
     * the editor has none).
     */
    void UpdateUnits(MGraphEditor& editor);

    /** The value of pixel px; with snap, snapped to the editor's X grid within the range. */
    double PosToX(MGraphEditor& editor, double px, char snap) const;
    double PosToY(MGraphEditor& editor, double py, char snap) const;
    /** The visible part of the range (x1, y1, x2, y2), through the zoom window where followed. */
    void GetZoomRect(MGraphEditor& editor, double& x1, double& y1, double& x2, double& y2) const;
    /** The pixel of a value, truncated toward zero. */
    int PixelX(double x) const;
    int PixelY(double y) const;

    //==========================================================================
    // Hit tests (editor coordinates; touch doubles the tolerance; -1: nothing)

    /** The first point within 6 units (a square). */
    int PointAtPos(MGraphEditor& editor, char touch, int x, int y);
    /** The first segment whose curvature handle lies within 4 units. */
    int PointCurvatureAtPos(MGraphEditor& editor, char touch, int x, int y);
    /** The segment whose curve passes within 2 units of the pointer's row at its column. */
    int LineAtPos(MGraphEditor& editor, char touch, int x, int y);
    /** The first point whose smoothing rod is under the pointer; leftSide: left of the point. */
    int PointWidthAtPos(MGraphEditor& editor, char touch, int x, int y, char& leftSide);

    /** The curvature handle of a segment in envelope units, evaluated with computer. */
    static void GetCurvaturePos(MEnvelope& envelope, MEnvelopeComputer& computer, int segment, double& x, double& y);
    /** The same for Envelope and Computer under the envelope's lock. */
    void GetCurvaturePos(int segment, double& x, double& y);
    /** The curve's value at x from Computer's last build (going back where needed). */
    double GetCurveValue(double x);

    //==========================================================================
    // MGraph (MEnvelopeGraph.cpp)

    void Paint(MGraphEditor& editor, MDrawer& drawer) override;
    int GetCursor(MGraphEditor& editor, MVector2DT<int> position, MCursor** cursor) override;
    void GetHelpInfo(MXmlItem& item) override;
    void ForwardGenerateDoc(MGraphEditor& editor, MDocumentationContext& context) override;
    /** The envelope into the layer's element (repaired); true. */
    bool SaveState(MXmlItem& item) override;
    /** The envelope from the layer's element (repaired; unusable points are dropped or mended). */
    void LoadState(MXmlItem& item) override;

    //==========================================================================
    // Presets

    MEnvelope* GetPresetEnvelope() override;
    MSynchronizer* GetPresetEnvelopeLock() override;
    void PresetEnvelopeLoaded() override;

    //==========================================================================
    // Editing (MEnvelopeGraphEditing.cpp)

    /** The layer's pointer, touch and key handling; 1 when handled. Contact numbers above 15 are ignored. */
    int Event(MGraphEditor& editor, const MSystemEventParams& event) override;
    /** Inserts a point at pixel (x, y), on the curve with onLine; direction thins neighbours while drawing. */
    void PutPoint(MGraphEditor& editor, int contact, int x, int y, int direction, char onLine);
    /** Deletes the unprotected point at (x, y) while more than MinPoints remain; 1 when one went. */
    int DeletePoint(MGraphEditor& editor, int contact, int x, int y);
    /** Deletes the unprotected points crossed by a horizontal move from lastX to x. */
    void DeletePoints(MGraphEditor& editor, int contact, int x, int y, int lastX);
    /** One drawing step from lastX to (x, y). */
    void ReplacePoints(MGraphEditor& editor, int contact, int x, int y, int lastX);
    /**
     * Deletes the selected points that are neither locked nor fixed, never going below
     * MinPoints (the last selected ones stay); whether any went. The caller holds the lock.
     */
    bool DeleteSelection();
    /** Empties list, then appends every selected point in order, or every point when none is selected. */
    void GetSelectedItems(MPointerList<MEnvelopeItem, 0>& list);
    /** Runs the context menu on targets (ShowMenu); nothing while none is installed. */
    void ExecuteMenu(MGraphEditor& editor, const MVector2DT<int>& position, MPointerList<MEnvelopeItem, 0>& targets,
                     char insertAllowed);
    /**
     * The change report: the counter goes up, OnItemChange runs at once with the layer and
     * index (-1: the whole envelope), OnChange is queued and OnChangeImmediate runs at once.
     */
    void ExecuteOnChangeEvents();
    void ExecuteOnChangeEvents(int index);
    /** The report of an edit through rec: once per selected point when 2 or more are selected. */
    void SetChanged(Contact& rec, char unused);

    //==========================================================================
    // Data

    Contact Contacts[ContactCount];
    /** Rubber band corners in envelope units, as dragged (not ordered). */
    double SelectionRect[4] = {0.0, 0.0, 0.0, 0.0};
    /** A single point is deleted only while the envelope has more points than this. */
    int MinPoints = 0;
    /** No point is inserted while the envelope has this many. */
    int MaxPoints = 2147483647;
    /** Evaluates the envelope for painting and hit tests (rebuilt at every paint and line drag). */
    MEnvelopeComputer Computer;
    /** The step sequencer command's count, -1 before its first use, and its values. */
    int StepCount = -1;
    double StepValues[32] = {};
    MLock UnitsLock;
    MAxisRendererIntegers UnitsRendererX;
    MAxisRendererIntegers UnitsRendererY;
    /** The outline of the filled area, reused between paints. */
    MPolygonT<MVector2DT<double>> CurvePolygon;

private:
    /** A pointer move of an active drag. */
    int Drag(MGraphEditor& editor, Contact& rec, MVector2DT<int> pos, std::uint8_t flags);

    /** The envelope as it was at the last paint; painting works on it outside the lock. */
    MEnvelope PaintCopy;
    /** One value per painted column, reused between paints. */
    std::vector<double> ColumnValues;
};
