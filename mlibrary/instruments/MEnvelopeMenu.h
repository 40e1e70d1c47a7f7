#pragma once

// The context window of the envelope graph: the properties of the target points and the
// commands that change the envelope as a whole.

#include "instruments/MCurvatureIcons.h"
#include "instruments/MEnvelopeCsv.h"
#include "instruments/MEnvelopeEditorPresets.h"
#include "instruments/MEnvelopeFormula.h"
#include "instruments/MEnvelopePointCommands.h"
#include "instruments/MSampleLevelAnalyser.h"
#include "mwindows/core/MControl.h"

#include <cstdint>

class MCaptionButton;
class MCheckBox;
class MEnvelopeGraph;
class MGraphEditor;
class MSelector;
class MValue;

/**
 * The envelope graph menu: a window owned by the editor's window that acts on `Targets`, the
 * caller's list of points (not owned): the selected points, the one under the pointer, or all
 * points. It shows the envelope's mode, the targets' lock, the snapping and grid divisions, the
 * point display, the curvature and smoothing of the targets, and the commands that replace or
 * move points (point commands, CSV, formula, level analysis).
 *
 * Whatever replaces the points (a CSV import, the formula, the analyser, a preset) refills
 * Targets from the graph's selection before anything writes through it again, so no handler
 * ever writes to a freed point. The commands keep the graph's MinPoints and MaxPoints. Every
 * write to points holds the envelope's lock; each change is published by ExecuteOnChange after
 * the lock is left. GUI thread only; built, run modally and destroyed by ShowEnvelopeGraphMenu.
 */
class MEnvelopeGraphMenu : public MWindow
{
public:
    using MExpressionEvaluator = MEnvelopeExpressionEvaluator;
    using MSampleLevelAnalyzer = MSampleLevelAnalyserWindow;

    /** Builds the window; throws MException when the editor belongs to no started GUI module. */
    MEnvelopeGraphMenu(MGraphEditor& editor, MEnvelopeGraph& graph, const MVector2DT<int>& position,
                       MEnvelopeTargets& targets, char insertAllowed);
    ~MEnvelopeGraphMenu() override;

    /** Publishes a change: snapping from the check boxes, the graph's change report, a repaint of the editor. */
    void ExecuteOnChange();

    //==========================================================================
    // Properties

    /** Mode, snapping, point display or a preset changed: settings written, Targets refilled, panels enabled. */
    void OnGlobalChange(MOnNotifyParams& params);
    void OnLockChange(MOnNotifyParams& params);
    /** Opens the grid-division popup for the axis of the clicked button ("SnapX" or "SnapY"). */
    void OnUnitsOverride(MOnNotifyParams& params);
    /** The popup's choice: 0 ("Disable") or 3 to 16 divisions. */
    void OnUnitsOverrideHandler(MOnNotifyParams& params);
    void OnCurvatureChange(MOnNotifyParams& params);
    void OnClearCurvature(MOnNotifyParams& params);
    void OnClearSmoothing(MOnNotifyParams& params);
    void OnIntegralCurvature(MOnItemParams<MCaptionButton*>& params);
    void OnLockSidesChange(MOnItemParams<MCaptionButton*>& params);
    void OnProportionalChange(MOnItemParams<MCaptionButton*>& params);
    void OnSmoothnessCheckChange(MOnItemParams<MCaptionButton*>& params);

    //==========================================================================
    // Commands

    void OnInsertPoints(MOnNotifyParams& params);
    void OnStepSequencer(MOnNotifyParams& params);
    void OnClearPoints(MOnNotifyParams& params);
    void OnDistribute(MOnNotifyParams& params);
    void OnRandomize(MOnNotifyParams& params);
    void OnInvertX(MOnNotifyParams& params);
    void OnInvertY(MOnNotifyParams& params);
    void OnExportCSV(MOnNotifyParams& params);
    void OnImportCSV(MOnNotifyParams& params);
    void OnExpression(MOnNotifyParams& params);
    void OnAnalyseAudio(MOnNotifyParams& params);

    /**
     * Writes the envelope's CSV file in one step (MFile::WriteInOneStep); throws MException when
     * the file cannot be written, and the file that was there stays as it was.
     */
    void ExportCsv(const MStringT<60>& path);
    /**
     * Reads a CSV file into the envelope (MEnvelopeCsv::Read within the graph's limits), then
     * refills Targets and publishes the change; throws MException when the file cannot be read,
     * before the envelope is touched.
     */
    MEnvelopeCsv::ImportResult ImportCsv(const MStringT<60>& path, char replace);
    /** After a command replaced the points: Targets refilled from the graph, then ExecuteOnChange. */
    void PointsReplaced();
    /** Sizes the window and places it at the pointer, kept on the pointer's screen. */
    void PlaceAtPointer();

    //==========================================================================
    // Data

    MGraphEditor& Editor;
    MEnvelope* Envelope = nullptr;
    MEnvelopeGraph& Graph;
    MEnvelopeTargets& Targets;
    MVector2DT<int> Position;
    /** Targets with the locked flag, counted at construction. */
    int LockedCount = 0;
    MCheckBox* SnapXCheck = nullptr;
    MCheckBox* SnapYCheck = nullptr;
    MCheckBox* LockedCheck = nullptr;
    MCheckBox* ShowPointsCheck = nullptr;
    MSelector* ModeSelector = nullptr;
    /** Null without targets (no panels). */
    MSelector* CurvatureSelector = nullptr;
    MCaptionButton* IntegralCurvatureButton = nullptr;
    MCaptionButton* ProportionalButton = nullptr;
    MCaptionButton* LockSidesButton = nullptr;
    MCaptionButton* FasterSmoothingButton = nullptr;
    /** The "Curvature" and "Smoothing" panels, disabled in Bells mode. */
    MControlList Panels;
    MCurvatureIcons Icons;
    MEnvelopeGraphPresetManager Presets;
    /** 0: the grid popup belongs to "SnapX", 1: to "SnapY". */
    char GridAxis = 0;

private:
    /** Runs write on every target under the envelope's lock, then publishes the change. */
    template <class Write>
    void ForEachTarget(Write&& write);
};

/** Builds the menu for the targets, runs it modally and destroys it (MEnvelopeGraph::ShowMenu). */
void ShowEnvelopeGraphMenu(MGraphEditor& editor, MEnvelopeGraph& graph, const MVector2DT<int>& position,
                           MPointerList<MEnvelopeItem, 0>& targets, char insertAllowed);
