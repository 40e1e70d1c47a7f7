#pragma once

// The signal generator editor: one control that owns an oscillator and edits it in normal mode
// (shape knobs, shape buttons, the viewer) and in harmonics mode (level and phase bars), with
// its secondary windows and the shape menu.
//
// Building and the mode handlers are in MOscillatorEditor.cpp; the secondary windows, the
// randomiser and the shape menu in MOscillatorEditorWindows.cpp.

#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "instruments/MAxisRenderer.h"
#include "instruments/MBarGraph.h"
#include "instruments/MOscillator.h"
#include "instruments/MOscillatorEditorEvents.h"
#include "mwindows/core/MControl.h"
#include "mwindows/values/MValueUnits.h"

#include <memory>

class MButton;
class MContainer;
class MDocumentationContext;
class MGraphEditor;
class MKnob;
class MOscillatorViewer;
class MParameter;

/**
 * What an oscillator that belongs to a plugin brings along: the plugin parameters that take the
 * knobs as editors (any may be null) and whether harmonic edits wait for the owner too.
 */
struct MOscillatorParameterBlock
{
    MParameter* Shape = nullptr;
    MParameter* Custom = nullptr;
    MParameter* Step = nullptr;
    MParameter* Smooth = nullptr;
    /** Bar edits in harmonics mode are handed to the owner like the other edits. */
    bool DeferHarmonics = false;
};

/**
 * Edits one oscillator of its own (created with the editor, deleted with it). The oscillator's
 * mode decides which panel shows; every handler that can change the mode ends by applying it.
 * Edits are committed at once, or handed to the owning plugin through the oscillator's render
 * request when the oscillator has a parameter block with deferred rendering. XML element
 * "signalgeneratoreditor"; the state keeps the oscillator's settings in the child "value".
 * GUI thread only.
 */
class MOscillatorEditor : public MControl
{
public:
    /** The secondary windows. */
    enum class SecondaryWindow
    {
        Advanced,
        HarmonicsGenerator,
        StepSequencer,
        CustomShape,
    };

    /** Shape 5 ("Sine") within 0 … 15 on the oscillator's edited shape position. */
    class ShapeValueType : public MValueSignalGeneratorShape
    {
    public:
        explicit ShapeValueType(double& shape);
    };

    /** The harmonics display of harmonics mode. */
    struct HarmonicsGraphsType
    {
        HarmonicsGraphsType();
        ~HarmonicsGraphsType();
        HarmonicsGraphsType(const HarmonicsGraphsType&) = delete;
        HarmonicsGraphsType& operator=(const HarmonicsGraphsType&) = delete;

        MHarmonicsBarGraph Magnitudes;
        MHarmonicsBarGraph Phases;
        MGraphEditor* MagnitudesEditor = nullptr;
        MGraphEditor* PhasesEditor = nullptr;
        /** The harmonic numbers below the bars (Lock held while they change). */
        MAxisRendererList AxisLabels;
    };

    MOscillatorEditor(MControl& parent, const MStringT<60>& id);
    ~MOscillatorEditor() override;

    //==========================================================================
    // MControl

    std::uint8_t DetectResizability() override;
    void InitializeControl() override;
    void Actualise() override;
    /** The help message followed by the generator's documentation text, as "info" (also when empty). */
    void GetHelpInfo(MXmlItem& item) override;
    bool HasHelpInfo() override;
    void PrepareGenerateDoc() override;
    bool ForwardGenerateDoc(MDocumentationContext& context) override;
    /** The base state, then the oscillator's settings in the child "value" (not for a window that keeps no sub-control state). */
    bool SaveState(MXmlItem& item) override;
    /** The base state, then the oscillator's settings from "value", published and rendered. */
    void LoadState(MXmlItem& item) override;

    //==========================================================================
    // Building and presentation

    /** Builds the panels; with depthKnobsInTrackers the depth knobs sit in "Trackers" itself. */
    void CreateGeneratorEditor(MControl& parent, char depthKnobsInTrackers);
    /** Labels 0 … n of the harmonic count n under both bar graphs, at i / n. */
    void ActualiseHarmonicsAxisRenderer();
    /** Mode buttons, panels and the Convert button after the oscillator's mode. */
    void ApplyModePresentation();
    /** Hands the edited settings to the owner, or publishes and renders them; repaints and fires the change event. */
    void CommitEdited(bool harmonics);

    /** The documentation text, or this program's placeholder when the documentation table has none. */
    static MStringT<60> DocumentationText(const char* name);

    //==========================================================================
    // Handlers

    void OnPresetLoad(MOnNotifyParams& params);
    void OnModeChange(MOnNotifyParams& params);
    void OnConvertShapeToHarmonics(MOnNotifyParams& params);
    void OnMainShapeChange(MOnNotifyParams& params);
    void OnSetShape(MOnNotifyParams& params);
    void OnHarmonicsCountChange(MOnNotifyParams& params);
    void OnHarmonicsChange(MOnItemParams<int>& params);
    void OnSelectPresetHandler(MOnNotifyParams& params);
    void OnRandomizePresetHandler(MOnNotifyParams& params);

    void OnAdvancedSettings(MOnNotifyParams& params);
    void OnAdvancedShapeChange(MOnNotifyParams& params);
    /** A secondary window was destroyed by someone else: its member is cleared. */
    void OnSecondaryWindowDestroyed(MOnNotifyParams& params);
    void OnHarmonicsRandomizer(MOnNotifyParams& params);
    void OnHarmonicsRandomizerRandom(MOnNotifyParams& params);
    void OnEditStep(MOnNotifyParams& params);
    void OnEditEnvelope(MOnNotifyParams& params);
    void OnContextMenu(MOnNotifyParams& params);
    void OnContextMenuHandler(MOnNotifyParams& params);
    void OnAdvancedSettingsDocumentation(MOnItemParams<MDocumentationContext*>& params);
    void OnHarmonicsRandomizerDocumentation(MOnItemParams<MDocumentationContext*>& params);
    void OnEditStepDocumentation(MOnItemParams<MDocumentationContext*>& params);
    void OnEditEnvelopeDocumentation(MOnItemParams<MDocumentationContext*>& params);

    /** Preview i (0 … 15) of the shape menu, drawn on first use in the window's style colours. */
    MBitmap& GetShapePreview(int index);

    //==========================================================================
    // Data

private:
    /** The owned oscillator; first, so that it outlives everything bound to its settings. */
    std::unique_ptr<MOscillator> OwnedOscillator;

public:
    MContainer* NormalPanel = nullptr;
    MContainer* HarmonicsPanel = nullptr;
    MButton* NormalButton = nullptr;
    MButton* HarmonicsButton = nullptr;
    std::unique_ptr<MBitmap> ShapePreviews[MOscillator::ShapeCount];
    MButton* ConvertButton = nullptr;
    MOscillatorViewer* Viewer = nullptr;
    MAlphaMask SineMask, RectangleMask, TriangleMask, SawMask;
    MOscillator* Oscillator = nullptr;
    MKnob* ShapeKnob = nullptr;
    MKnob* CustomKnob = nullptr;
    MKnob* StepKnob = nullptr;
    MKnob* SmoothKnob = nullptr;
    ShapeValueType ShapeValue;
    MValuePercents CustomDepthValue;
    MValuePercents StepDepthValue;
    MValuePercents SmoothValue;
    HarmonicsGraphsType HarmonicsGraphs;
    MControl* AdvancedWindow = nullptr;
    MControl* CustomShapeWindow = nullptr;
    MControl* StepSequencerWindow = nullptr;
    MControl* HarmonicsGeneratorWindow = nullptr;

protected:
    /**
     * A new secondary window for this editor and its oscillator, not shown (the advanced settings,
     * the harmonics generator, the step sequencer or the custom shape window); tests make plain
     * windows instead.
     */
    virtual MControl* CreateSecondaryWindow(SecondaryWindow kind);

private:
    /** The click of a kept window's button: opens it once, then hides and shows the same window. */
    void ToggleKeptWindow(MControl*& window, SecondaryWindow kind);
    /** Creates, remembers and shows a window of the kind (nothing when the program has none). */
    void OpenWindow(MControl*& window, SecondaryWindow kind);
    /** The click of a rebuilt window's button: closes a shown window, else opens a new one. */
    void RebuildWindow(MControl*& window, SecondaryWindow kind);
    /** Documents a temporary window of the kind. */
    void DocumentWindow(SecondaryWindow kind, MDocumentationContext& context);
    void SetUpHarmonicsEditor(MGraphEditor& editor, MHarmonicsBarGraph& graph, float* values,
                              MEvent<MOnItemParams<int>, MHandlerNoAdditionals>& forward, const char* name);
    MKnob* AddKnob(MControl& container, const char* id, const char* label, MValue& value,
                   MEvent<MOnNotifyParams>& forward, MParameter* parameter, const char* help);
};

/**
 * Queues the oscillator's render request for its owner (once while one is waiting), the
 * oscillator as sender. False when nothing listens to it, so that the caller renders itself.
 */
bool MQueueRenderRequest(MOscillator& oscillator);

/** Destroys a window as the editor does: BeforeDestruction, then delete. */
void MDestroyWindow(MControl* window);

/** The shape buttons' icons (32 x 22 "MASK" data, zlib), drawn at build time by our style generator. */
extern const unsigned char OscShapeSine[];
extern const unsigned char OscShapeTriangle[];
extern const unsigned char OscShapeRect[];
extern const unsigned char OscShapeSaw[];
extern const int OscShapeSineSize;
extern const int OscShapeTriangleSize;
extern const int OscShapeRectSize;
extern const int OscShapeSawSize;
