/*
 * Builds and runs the main oscillator editor: a column of mode buttons beside two panels, one for
 * normal and one for harmonics mode. Knobs, viewer and bar graphs write straight into the edited
 * settings, and their handlers go through CommitEdited, which either queues a render request or
 * publishes and renders at once, then repaints and fires OnChange. Changes of the mode or the
 * harmonics count render directly. The constructor creates the oscillator, and the editor owns it,
 * so controls and helper windows bound to it must be destroyed before it.
 */
#include "instruments/MOscillatorEditor.h"

#include "kernel/MGlobals.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "kernel/MXmlStore.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MOscillatorViewer.h"
#include "instruments/MParameter.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MValueButton.h"
#include "mwindows/controls/MZoomer.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace
{
/** Text contents of captions and labels: centred both ways. */
const MSet<char> TextFlags(24);

// Pass only text that lives as long as the program, as the callers here do with literals and
// constant tables.
MStringT<60> Text(const char* text)
{
    return MStringT<60>::FromStaticText(text);
}

/** The container's most recent layout, or a new one-column grid when it has none. */
MLayout& LastLayout(MControl& container)
{
    // The answer depends on which layout was created last. In the construction code below,
    // creating a layout therefore redirects all later LastLayout calls for that container, and
    // moving such a line moves controls.
    if (container.Layouts.Count > 0)
        return *container.Layouts[container.Layouts.Count - 1];
    // The new grid registers itself with the container, so the next call finds it and does not
    // create another.
    return *new MLayoutGrid(container, 1, 0);
}

// Keeps a small integer in the pointer of tag 0, without allocating. GetTag is its counterpart;
// mode buttons store a mode this way and shape buttons a shape position.
void SetTag(MControl& control, int value)
{
    control.Tags.SetPointer(0, reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
}

int GetTag(const MControl& control)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(control.Tags.GetPointer(0)));
}

/** Placeholders for the generator's documentation texts, used while the program's table has none. */
struct Placeholder
{
    // Key compared in full with the requested documentation name.
    const char* Name;
    const char* Text;
};
constexpr Placeholder Placeholders[] = {
    {"F_SignalGenerator",
     "<p>The signal generator makes one cycle of a waveform. In normal mode it blends basic shapes with a custom "
     "shape, a step sequence and smoothing; in harmonics mode it builds the cycle from the levels and phases of "
     "its harmonics.</p>"},
    {"F_SignalGenerator_Normal",
     "<p>Normal mode: choose the main shape with the Shape knob or the shape buttons, blend in the custom shape "
     "and the step sequencer, smooth the result and drag the viewer to shift the phase.</p>"},
    {"F_SignalGenerator_Harmonics",
     "<p>Harmonics mode: drag the bars to set the level and the phase of each harmonic, choose how many harmonics "
     "are used, or let the harmonics generator create them.</p>"},
};
} // namespace

//==============================================================================
// Values and the harmonics display

MOscillatorEditor::ShapeValueType::ShapeValueType(double& shape)
{
    // The binding comes first because EnsureRange works on the bound variable: a shape outside the
    // range is corrected in the oscillator itself.
    Storage = StorageType::Bind(shape);
    EnsureRange();
}

// Levels and phases get the same set-up with bars from 0 to 1. The values, the item count and the
// handlers follow later in SetUpHarmonicsEditor.
MOscillatorEditor::HarmonicsGraphsType::HarmonicsGraphsType()
{
    for (MHarmonicsBarGraph* graph : {&Magnitudes, &Phases})
    {
        graph->MinValue = 0.0;
        graph->MaxValue = 1.0;
        graph->DefaultValue = 0.0;
        graph->Levels = 1;
        graph->BarColor = MStdColor::Shape;
        graph->HighlightColor = MStdColor::Blue;
        graph->BarAlpha = 220;
        graph->BarFlags = 3;
    }
}

MOscillatorEditor::HarmonicsGraphsType::~HarmonicsGraphsType()
{
    AxisLabels.Clear();
}

//==============================================================================
// Construction

MOscillatorEditor::MOscillatorEditor(MControl& parent, const MStringT<60>& id)
    : MControl(parent, id), OwnedOscillator(std::make_unique<MOscillator>()), Oscillator(OwnedOscillator.get()),
      ShapeValue(Oscillator->EditedNormal.Shape),
      CustomDepthValue(MValuePercents::StorageType::Bind(Oscillator->EditedNormal.EnvelopeDepth), 0.0, 1.0),
      StepDepthValue(MValuePercents::StorageType::Bind(Oscillator->EditedNormal.StepDepth), 0.0, 1.0),
      SmoothValue(MValuePercents::StorageType::Bind(Oscillator->EditedNormal.Smoothness), 0.0, 1.0)
{
    // The initializer list binds values to fields of the oscillator created there. Members are
    // initialised in the order of their declaration, so the class must declare the oscillator
    // ahead of those values.
    ControlType = MControlType::Display;
    for (MValuePercents* value : {&CustomDepthValue, &StepDepthValue, &SmoothValue})
    {
        // On the range 0 to 1 these two steps divide the travel into 4000 and 400 parts, that is
        // 0.025% and 0.25% each.
        value->SetSteps(0.00025, 0.0025);
        value->SetDefaultValue(0.0);
    }
    try
    {
        // With false the depth knobs go into a container of their own inside the trackers
        // container.
        CreateGeneratorEditor(parent, false);
    }
    catch (...)
    {
        // What was built is bound to the oscillator, which the members' unwinding deletes first.
        DestroyControls(0);
        // A constructor that throws gets no destructor call, so the controls have to be destroyed
        // here and not left to the destructor. The exception then goes on to the creator.
        throw;
    }
}

MOscillatorEditor::~MOscillatorEditor()
{
    // The helper windows go first, while the oscillator they may refer to still exists. Each
    // member is nulled before its window is destroyed, so code running during the destruction does
    // not find a pointer to a dying window. Windows that were never opened are null, which
    // MDestroyWindow accepts.
    for (MControl** window : {&HarmonicsGeneratorWindow, &StepSequencerWindow, &CustomShapeWindow, &AdvancedWindow})
        MDestroyWindow(std::exchange(*window, nullptr));
    // The children go before the oscillator whose settings and zoom state they are bound to.
    DestroyControls(0);
}

// Creates one knob of normal mode and connects it: a change is committed first and then announced
// on the oscillator's event for that setting. The parameter may be null; otherwise the knob is
// registered as its editor.
MKnob* MOscillatorEditor::AddKnob(MControl& container, const char* id, const char* label, MValue& value,
                                  MEvent<MOnNotifyParams>& forward, MParameter* parameter, const char* help)
{
    // The value is a member of this editor, hence false as last argument, where controls handed a
    // newly allocated value pass true.
    auto* knob = new MKnob(container, Text(id), Text(label), &value, false);
    knob->OnChange.Add(this, &MOscillatorEditor::OnMainShapeChange);
    knob->OnChange.AddAvoidDuplicates(&forward, &MEvent<MOnNotifyParams>::OnEvent);
    knob->SetHelpMessage(Text(help));
    if (parameter != nullptr)
    {
        parameter->RegisterEditor(*knob);
        parameter->NotifyChanged(false, false, true);
    }
    return knob;
}

void MOscillatorEditor::CreateGeneratorEditor(MControl&, char depthKnobsInTrackers)
{
    using namespace MOscillatorEditorEvents;
    MOscillator& oscillator = *Oscillator;
    // Null for an oscillator without an owner. Each knob below then gets no parameter and works on
    // the settings alone.
    MOscillatorParameterBlock* block = oscillator.Owner;
    // Decides whether the buttons that open helper windows also get handlers for generating
    // documentation.
    const bool documented = MWindows::EnableDocumentation != 2;

    // 1. Own flags and the shape icons.
    Flags.TabStop = false;
    Flags.HelpRoot = true;
    // The shape buttons further down take their pictures from these masks, so loading has to come
    // first.
    SineMask.Load(OscShapeSine, OscShapeSineSize, 1);
    TriangleMask.Load(OscShapeTriangle, OscShapeTriangleSize, 1);
    RectangleMask.Load(OscShapeRect, OscShapeRectSize, 1);
    SawMask.Load(OscShapeSaw, OscShapeSawSize, 1);

    // 2. The preset manager's caption buttons.
    MPresetManager& presets = oscillator.PresetManager;
    presets.CreateCaptionButtonRandom(*this, true, true);
    presets.CreateCaptionButton(*this, 1, false, true, true);
    presets.CreateCaptionButtonsCopyPaste(*this);
    // The manager changes the settings on its own; this handler makes the controls show them
    // afterwards.
    presets.PresetLoaded.Add(this, &MOscillatorEditor::OnPresetLoad);

    // 3. The mode column.
    auto* modes = new MLayoutLeft(*this);
    NormalButton = new MButton(*this, "ModeShape", MContent("", TextFlags), nullptr);
    NormalButton->SetVerticalText(Text(MOscillatorMode::Names[0]), 1);
    NormalButton->Font = MStdFont::Bold;
    NormalButton->SetHelpMessage(
        "<name>Normal</name> button switches the generator into the normal mode. Normal mode edits the shape directly "
        "and suits low-frequency oscillators.");
    // The tag is the number OnModeChange writes into Oscillator->Mode. It has to agree with the
    // entry of Names used for the caption, here 0 and for the harmonics button 1.
    SetTag(*NormalButton, 0);
    NormalButton->OnChange.Add(this, &MOscillatorEditor::OnModeChange);
    modes->Add(*NormalButton);
    ConvertButton = new MButton(*this, "ConvertToHarmonics", MContent(MStdIcon::Down));
    ConvertButton->SetHelpMessage(
        "<name><img icon=down> Convert</name> button converts the current shape into harmonics. The number of "
        "harmonics is limited, so the result is an approximation of the shape.");
    ConvertButton->LayoutRatio.Y = 0;
    ConvertButton->OnClick.Add(this, &MOscillatorEditor::OnConvertShapeToHarmonics);
    modes->Add(*ConvertButton);
    HarmonicsButton = new MButton(*this, "ModeHarmonics", MContent("", TextFlags), nullptr);
    HarmonicsButton->SetVerticalText(Text(MOscillatorMode::Names[1]), 1);
    HarmonicsButton->Font = MStdFont::Bold;
    HarmonicsButton->SetHelpMessage(
        "<name>Harmonics</name> button switches the generator into the harmonics mode. Harmonics mode edits the levels "
        "and phases of the individual harmonics and suits sound generators.");
    SetTag(*HarmonicsButton, 1);
    HarmonicsButton->OnChange.Add(this, &MOscillatorEditor::OnModeChange);
    modes->Add(*HarmonicsButton);

    // 4. The two panels, of which the mode shows one.
    auto* panels = new MLayoutSwitch(*this);
    // Both panels are built whatever the mode, and ApplyModePresentation only switches their
    // visibility. Code may therefore use the controls of either panel at any time.
    NormalPanel = new MContainer(*this, "ModeNormal");
    HarmonicsPanel = new MContainer(*this, "ModeHarmonics");
    panels->Add(*NormalPanel);
    panels->Add(*HarmonicsPanel);

    // 5. Normal mode.
    NormalPanel->SetHelpMessage(DocumentationText("F_SignalGenerator_Normal"));
    auto* trackers = new MContainer(*NormalPanel, "Trackers");
    (new MLayoutTop(*NormalPanel))->Add(*trackers);
    auto* shape = new MContainer(*trackers, "Shape");
    (new MLayoutTop(*trackers))->Add(*shape);
    // Becomes the container's last layout, so the LastLayout call in the loop puts the four shape
    // buttons here, while the knob takes the client area. The custom, step and advanced groups use
    // the same pattern.
    new MLayoutBottom(*shape);
    ShapeKnob = AddKnob(*shape, "Shape", "Shape", ShapeValue, Changed(oscillator, Shape),
                        block != nullptr ? block->Shape : nullptr,
                        "<name>Shape</name> controls the main shape used by the signal generator. The shapes are "
                        "Exponential, Triangle, Sine power 8, Sine power 4, Sine square, Sine, Harmonics, More "
                        "harmonics, Disharmonics, Sine square root, Sine 4-root, Rectangle, Rect-saw, Saw, Noise and "
                        "Mess; any two adjacent shapes can be interpolated. The buttons next to the knob pick sine, "
                        "triangle, rectangle or saw directly.");
    shape->SetClientLayout(ShapeKnob);
    ShapeKnob->LayoutPlacement = MAlignment::CenterTop;
    struct
    {
        const char* Id;
        MAlphaMask* Mask;
        // Place on the scale of the Shape knob. The oscillator's constant is rounded to a whole
        // number because the tag holds an integer.
        int Position;
    } const shapeButtons[] = {{"sin", &SineMask, static_cast<int>(std::lround(MOscillator::Sine))},
                              {"tri", &TriangleMask, static_cast<int>(std::lround(MOscillator::Triangle))},
                              {"rect", &RectangleMask, static_cast<int>(std::lround(MOscillator::Rectangle))},
                              {"saw", &SawMask, static_cast<int>(std::lround(MOscillator::Saw))}};
    for (const auto& entry : shapeButtons)
    {
        auto* button = new MButton(*shape, Text(entry.Id), MContent(*entry.Mask, MStdColor::Shape, MSet<unsigned char>(0)));
        SetTag(*button, entry.Position);
        // A click jumps straight to the tagged position and does not go through the knob's own
        // change handlers.
        button->OnClick.Add(this, &MOscillatorEditor::OnSetShape);
        LastLayout(*shape).Add(*button);
    }

    // Parent of the custom, step, smooth and advanced groups: the trackers container itself, or a
    // nested one with its own top layout when the flag is zero.
    MControl* depth = trackers;
    if (!depthKnobsInTrackers)
    {
        depth = new MContainer(*trackers, MStringT<60>());
        depth->LayoutRatio.X = 0;
        LastLayout(*trackers).Add(*depth);
        new MLayoutTop(*depth);
    }

    auto* custom = new MContainer(*depth, "Custom");
    LastLayout(*depth).Add(*custom);
    new MLayoutBottom(*custom);
    CustomKnob = AddKnob(*custom, "CustomShapeDepth", "Custom", CustomDepthValue, Changed(oscillator, CustomDepth),
                         block != nullptr ? block->Custom : nullptr,
                         "<name>Custom</name> controls the amount of the custom shape that is blended into the main "
                         "shape.");
    // The knob fills the group, and the edit button added next goes to the bottom layout created
    // above.
    custom->SetClientLayout(CustomKnob);
    auto* editCustom = new MButton(*custom, "edit", MContent("Edit", MStdIcon::Graph, MSide::Right));
    editCustom->OnClick.Add(this, &MOscillatorEditor::OnEditEnvelope);
    if (documented)
        editCustom->OnForwardGenerateDoc.Add(this, &MOscillatorEditor::OnEditEnvelopeDocumentation);
    editCustom->SetHelpMessage("<name><img icon=graph> Edit</name> button shows the custom shape editor.");
    LastLayout(*custom).Add(*editCustom);

    auto* step = new MContainer(*depth, "Step");
    LastLayout(*depth).Add(*step);
    new MLayoutBottom(*step);
    StepKnob = AddKnob(*step, "StepDepth", "Step", StepDepthValue, Changed(oscillator, StepDepth),
                       block != nullptr ? block->Step : nullptr,
                       "<name>Step</name> controls the amount of the step sequencer shape that is blended into the "
                       "main shape.");
    step->SetClientLayout(StepKnob);
    auto* editStep = new MButton(*step, "edit", MContent("Edit", MStdIcon::StepSequencer, MSide::Right));
    editStep->OnClick.Add(this, &MOscillatorEditor::OnEditStep);
    if (documented)
        editStep->OnForwardGenerateDoc.Add(this, &MOscillatorEditor::OnEditStepDocumentation);
    editStep->SetHelpMessage("<name><img icon=stepsequencer> Edit</name> button shows the step sequencer editor.");
    LastLayout(*step).Add(*editStep);

    SmoothKnob = AddKnob(*depth, "Smooth", "Smooth", SmoothValue, Changed(oscillator, Smoothness),
                         block != nullptr ? block->Smooth : nullptr,
                         "<name>Smooth</name> controls the amount of smoothing. Rough edges, typical of step "
                         "sequencer shapes, can cause clicks when the generator modulates other parameters; "
                         "smoothing removes them.");
    SmoothKnob->LayoutPlacement = MAlignment::CenterTop;
    // Smooth has no editor of its own, so the knob is placed directly and not wrapped in a
    // container with a button.
    LastLayout(*depth).Add(*SmoothKnob);

    auto* advanced = new MContainer(*depth, "Advanced");
    LastLayout(*depth).Add(*advanced);
    new MLayoutBottom(*advanced);
    auto* advancedButton = new MButton(*advanced, "Advanced", MContent("Advanced", TextFlags));
    advancedButton->OnClick.Add(this, &MOscillatorEditor::OnAdvancedSettings);
    if (documented)
        advancedButton->OnForwardGenerateDoc.Add(this, &MOscillatorEditor::OnAdvancedSettingsDocumentation);
    advancedButton->SetHelpMessage(
        "<name>Advanced</name> button displays an additional window with advanced post-processing of the shape, such "
        "as added harmonics or custom transformations.");
    advanced->SetClientLayout(advancedButton);
    auto* presetsButton = new MButton(*advanced, "Presets", MContent(MStdIcon::Presets));
    presetsButton->OnClick.Add(this, &MOscillatorEditor::OnSelectPresetHandler);
    LastLayout(*advanced).Add(*presetsButton);
    auto* randomizeButton = new MButton(*advanced, "Randomize", MContent(MStdIcon::Randomize));
    randomizeButton->OnClick.Add(this, &MOscillatorEditor::OnRandomizePresetHandler);
    LastLayout(*advanced).Add(*randomizeButton);

    // The viewer is given the edited phase, so dragging in it changes the same value as the Phase
    // knob of the advanced settings window.
    Viewer = new MOscillatorViewer(*NormalPanel, "Viewer", &oscillator, &oscillator.EditedNormal.Phase);
    NormalPanel->SetClientLayout(Viewer);
    // Other code can request a redraw through this event without knowing the viewer. The cast
    // matches the handler, which is a member of MControl.
    RepaintViewers(oscillator).AddAvoidDuplicates(static_cast<MControl*>(Viewer), &MControl::OnPerformInvalidate);
    Viewer->OnChange.Add(this, &MOscillatorEditor::OnMainShapeChange);
    // A drag is first committed like a knob change and then announced as a change of the phase.
    Viewer->OnChange.AddAvoidDuplicates(&Changed(oscillator, Phase), &MEvent<MOnNotifyParams>::OnEvent);
    Viewer->OnRightClick.Add(this, &MOscillatorEditor::OnContextMenu);
    ShapeKnob->OnDoubleClick.Add(this, &MOscillatorEditor::OnContextMenu);

    // 6. Harmonics mode: the count, the generator and the presets.
    HarmonicsPanel->SetHelpMessage(DocumentationText("F_SignalGenerator_Harmonics"));
    // Until the vertical layout for the graphs is created, LastLayout for this panel means this
    // left column, which collects the spacer, the generator buttons and the preset row.
    new MLayoutLeft(*HarmonicsPanel);
    // Bound to the count in Harmonics, not to an edited copy. It is limited to 1 to 256, so arrays
    // indexed by harmonic need room for 256 entries.
    auto* count = new MValueNumber<int, int, 1, 0>(
        MValueNumber<int, int, 1, 0>::StorageType::Bind(oscillator.Harmonics.HarmonicsCount), 1, 256);
    count->SetSteps(1, 10);
    count->SetDefaultValue(32);
    auto* countButton = new MValueButton(*HarmonicsPanel, "Harmonics", count, true);
    HarmonicsPanel->CreateLabelForControl<MLabel>(MContent("Harmonics", TextFlags), *countButton).SetCenteredLabel();
    countButton->LayoutBorder.X = 8;
    countButton->OnChange.Add(this, &MOscillatorEditor::OnHarmonicsCountChange);
    auto* spacer = new MSpacer(*HarmonicsPanel, "spacer", 8, 8);
    spacer->LayoutRatio = MVector2DT<int>(0, 0);
    LastLayout(*HarmonicsPanel).Add(*spacer);
    auto* generator = new MButton(*HarmonicsPanel, "Generator", MContent("Generator", TextFlags));
    generator->MinimalClientSize.X = 32;
    generator->OnClick.Add(this, &MOscillatorEditor::OnHarmonicsRandomizer);
    if (documented)
        generator->OnForwardGenerateDoc.Add(this, &MOscillatorEditor::OnHarmonicsRandomizerDocumentation);
    generator->SetHelpMessage(
        "<name>Generator</name> button opens the harmonics generator. It creates timbres, and it can analyse a sample "
        "and extract its harmonics.");
    LastLayout(*HarmonicsPanel).Add(*generator);
    auto* random = new MButton(*HarmonicsPanel, "Random", MContent(MStdIcon::Randomize));
    random->OnClick.Add(this, &MOscillatorEditor::OnHarmonicsRandomizerRandom);
    random->SetHelpMessage(
        "<name><img icon=randomize> Randomize</name> button selects random parameters for the harmonics generator. "
        "Hold <control>Ctrl</control> to change the current generator settings only slightly.");
    LastLayout(*HarmonicsPanel).Add(*random);
    auto* presetRow = new MContainer(*HarmonicsPanel, MStringT<60>());
    // The preset row carries the same two handlers as the buttons of normal mode, so presets are
    // reachable whichever panel is visible.
    presetRow->LayoutRatio.Y = 0;
    LastLayout(*HarmonicsPanel).Add(*presetRow);
    auto* presetLayout = new MLayoutTop(*presetRow);
    auto* harmonicsPresets = new MButton(*presetRow, "Presets", MContent(MStdIcon::Presets));
    harmonicsPresets->OnClick.Add(this, &MOscillatorEditor::OnSelectPresetHandler);
    presetLayout->Add(*harmonicsPresets);
    auto* harmonicsRandomize = new MButton(*presetRow, "Randomize", MContent(MStdIcon::Randomize));
    harmonicsRandomize->OnClick.Add(this, &MOscillatorEditor::OnRandomizePresetHandler);
    presetLayout->Add(*harmonicsRandomize);

    // 7. The level and phase graphs, zoomed together along X.
    auto* graphs = new MLayoutVertical(*HarmonicsPanel);
    // From here on the vertical layout is the panel's last one, which is why the phase graph can
    // be added through LastLayout and ends up with the level graph.
    HarmonicsGraphs.MagnitudesEditor = new MGraphEditor(*HarmonicsPanel, "Magnitudes");
    HarmonicsGraphs.MagnitudesEditor->SetHelpMessage(
        "<name>Level</name> graph contains the levels of the individual harmonics. Drag the bars to edit them; the "
        "octaves of the fundamental are highlighted.");
    graphs->Add(*HarmonicsGraphs.MagnitudesEditor);
    // The graph edits the array of EditedHarmonics in place, and MagnitudesChanged tells listeners
    // which harmonic was touched. The phase graph is set up the same way with its own array and
    // event.
    SetUpHarmonicsEditor(*HarmonicsGraphs.MagnitudesEditor, HarmonicsGraphs.Magnitudes,
                         oscillator.EditedHarmonics.Magnitudes, MagnitudesChanged(oscillator), "Level");
    HarmonicsGraphs.PhasesEditor = new MGraphEditor(*HarmonicsPanel, "Phases");
    HarmonicsGraphs.PhasesEditor->SetHelpMessage(
        "<name>Phase</name> graph contains the phases of the individual harmonics. Drag the bars to edit them.");
    LastLayout(*HarmonicsPanel).Add(*HarmonicsGraphs.PhasesEditor);
    SetUpHarmonicsEditor(*HarmonicsGraphs.PhasesEditor, HarmonicsGraphs.Phases, oscillator.EditedHarmonics.Phases,
                         PhasesChanged(oscillator), "Phase");
    MGraphEditor& levels = *HarmonicsGraphs.MagnitudesEditor;
    MGraphEditor& phases = *HarmonicsGraphs.PhasesEditor;
    // An editor may have no zoomer for an axis, for instance where zooming was switched off in
    // SetUpHarmonicsEditor, so both pointers are tested before they are linked.
    if (levels.ZoomerX != nullptr && phases.ZoomerX != nullptr)
        levels.ZoomerX->Synchronize(*phases.ZoomerX);
    if (levels.ZoomerY != nullptr && phases.ZoomerY != nullptr)
        levels.ZoomerY->Synchronize(*phases.ZoomerY);
    // Each graph listens to the other, so zooming in either one moves both and a level bar stays
    // in line with the phase bar of the same harmonic.
    levels.OnZoom.Add(&phases, &MGraphEditor::OnZoomHandler);
    phases.OnZoom.Add(&levels, &MGraphEditor::OnZoomHandler);
    // The zoomers are linked, so the one in the phase graph is enough to control both.
    levels.SetFlag(MGraphEditor::ShowZoomerX, false);
    levels.ActualiseState();

    // 8. and 9.
    ActualiseHarmonicsAxisRenderer();
    // Subscribes to four setting groups. The advanced window listens to group 1 as well, so a
    // change announced there updates both windows.
    for (int i = 0; i < 4; ++i)
        SettingsChanged(oscillator, i).AddAvoidDuplicates(static_cast<MControl*>(this), &MControl::OnPerformActualise);
    // These curves are edited in other windows, and their own change events keep this editor up to
    // date.
    for (MEnvelope* envelope : {&oscillator.Normal.CustomShape, &oscillator.Normal.Transform,
                                &oscillator.Normal.AmplitudeTransform})
        envelope->OnChange.AddAvoidDuplicates(static_cast<MControl*>(this), &MControl::OnPerformActualise);
}

// Prepares one of the two bar graphs. The flags are applied first, then the zoom fields and locks
// are bound, and only then is the editor initialised, so that it starts with the stored zoom
// range.
void MOscillatorEditor::SetUpHarmonicsEditor(MGraphEditor& editor, MHarmonicsBarGraph& graph, float* values,
                                             MEvent<MOnItemParams<int>, MHandlerNoAdditionals>& forward,
                                             const char* name)
{
    MOscillator& oscillator = *Oscillator;
    editor.SetFlag(MGraphEditor::ZoomableX, true);
    editor.ActualiseState();
    editor.SetFlag(MGraphEditor::ZoomableY, false);
    editor.ActualiseState();
    editor.SetFlag(MGraphEditor::AxisX, false);
    editor.GridDivisionsX = 0;
    using Storage = MTypeStorage<double, double>;
    if (editor.ZoomerX != nullptr)
    {
        // Both graphs bind to the same fields of the oscillator, so they share one zoom range, and
        // it outlasts the editor controls.
        editor.ZoomMinX = Storage::Bind(oscillator.Zoom.MinX);
        editor.ZoomMaxX = Storage::Bind(oscillator.Zoom.MaxX);
        editor.ZoomerX->SetLocked(MTypeStorage<char, char>::Bind(reinterpret_cast<char&>(oscillator.Zoom.LX)), false);
    }
    if (editor.ZoomerY != nullptr)
    {
        editor.ZoomMinY = Storage::Bind(oscillator.Zoom.MinY);
        editor.ZoomMaxY = Storage::Bind(oscillator.Zoom.MaxY);
        editor.ZoomerY->SetLocked(MTypeStorage<char, char>::Bind(reinterpret_cast<char&>(oscillator.Zoom.LY)), false);
    }
    editor.InitializeControl();
    editor.ControlType = MControlType::NoBackground;

    // No copy is made: the bars read and write this array, which must hold as many values as the
    // count can reach.
    graph.Values = values;
    // A pointer and not a number, so a change of the count alters the number of bars without
    // setting up the graph again.
    graph.ItemCount = &oscillator.Harmonics.HarmonicsCount;
    // The edit is committed before the oscillator's event passes on the index of the changed
    // harmonic.
    graph.OnItemChanged.Add(this, &MOscillatorEditor::OnHarmonicsChange);
    graph.OnItemChanged.AddAvoidDuplicates(&forward, &MEvent<MOnItemParams<int>, MHandlerNoAdditionals>::OnEvent);
    editor.AddGraph(graph, true);

    auto* label = new MStatic(editor, "GraphName", MContent("", TextFlags));
    label->SetVerticalText(Text(name), 1);
    (new MLayoutLeft(editor))->Add(*label);
}

//==============================================================================
// MControl

std::uint8_t MOscillatorEditor::DetectResizability()
{
    return 3;
}

void MOscillatorEditor::InitializeControl()
{
    // Panel visibility and button states follow the mode before the base class initialises the
    // controls.
    ApplyModePresentation();
    Oscillator->PresetManager.UpdatePresetName();
    MControl::InitializeControl();
    // The qualified name calls this class's version directly, even if a derived class overrides
    // Actualise.
    MOscillatorEditor::Actualise();
}

void MOscillatorEditor::Actualise()
{
    Invalidate();
    // The knobs are bound to the settings but must be told to show values changed from outside,
    // for example by a preset or another window.
    for (MKnob* knob : {ShapeKnob, CustomKnob, StepKnob, SmoothKnob})
        knob->Actualise();
    Invalidate();
    ApplyModePresentation();
}

// Text from the program's table wins; the placeholders are only a fallback. A name found in
// neither gives an empty text and no error.
MStringT<60> MOscillatorEditor::DocumentationText(const char* name)
{
    const MStringT<60> key = Text(name);
    MStringT<60> text = MGlobalsInstance.LoadDocumentation(key);
    if (!text.IsEmpty())
        return text;
    for (const Placeholder& placeholder : Placeholders)
        if (std::string(placeholder.Name) == name)
            return Text(placeholder.Text);
    return text;
}

void MOscillatorEditor::GetHelpInfo(MXmlItem& item)
{
    // The general description is appended only when the control has help text of its own; an empty
    // text stays empty and is still written to the item.
    MStringT<60> text = HelpText;
    if (!text.IsEmpty())
        text << DocumentationText("F_SignalGenerator");
    item.SetAttribute(MStringAndHashT<24>(Text(HelpInfoInstanceAttribute)), MVariant(text));
}

bool MOscillatorEditor::HasHelpInfo()
{
    return true;
}

void MOscillatorEditor::PrepareGenerateDoc()
{
    MControl::PrepareGenerateDoc();
    // Replaces the current settings with defaults without keeping them. The amounts set below then
    // give the custom, step and smoothing stages something visible to show.
    Oscillator->SetDefault(true);
    Oscillator->EditedNormal.EnvelopeDepth = 0.25;
    Oscillator->EditedNormal.StepDepth = 0.25;
    Oscillator->EditedNormal.Smoothness = 0.5;
}

bool MOscillatorEditor::ForwardGenerateDoc(MDocumentationContext& context)
{
    // The conversion gives the harmonics panel real content before it is documented. Afterwards
    // the mode is set to Normal, whatever it was before the call.
    Oscillator->ConvertShapeToHarmonics();
    Actualise();
    ApplyModePresentation();
    HarmonicsPanel->GenerateDoc(context, "#", 1, false);
    Oscillator->Mode = MOscillatorMode::Normal;
    Actualise();
    ApplyModePresentation();
    return true;
}

bool MOscillatorEditor::SaveState(MXmlItem& item)
{
    MControl::SaveState(item);
    // A top-level window that does not save its controls stores only the base part. LoadState
    // makes the same test, so it does not read settings that were never written.
    if (IsTopLevel() && !WindowFlags.SaveSubControlState)
        return true;
    // As in the advanced window, true means writing and false reading, and the same Store call
    // handles both directions.
    MXmlStore store(*item.GetSubItem(Text("value")), true);
    Oscillator->Store(store);
    return true;
}

void MOscillatorEditor::LoadState(MXmlItem& item)
{
    MControl::LoadState(item);
    if (IsTopLevel() && !WindowFlags.SaveSubControlState)
        return;
    MXmlStore store(*item.GetSubItem(Text("value")), false);
    Oscillator->Store(store);
    // Loading fills the edited settings only. They are published first and rendered after that,
    // and the axis labels follow because the loaded count may differ.
    Oscillator->InitializeByEdited();
    Oscillator->Initialize();
    ActualiseHarmonicsAxisRenderer();
}

//==============================================================================
// Presentation and committing

void MOscillatorEditor::ActualiseHarmonicsAxisRenderer()
{
    // Takes the label list away from both graphs, rebuilds it and attaches it again, so that
    // neither graph refers to the list while it is being changed. Must be called after every
    // change of the harmonics count.
    MGraphEditor* editors[] = {HarmonicsGraphs.MagnitudesEditor, HarmonicsGraphs.PhasesEditor};
    for (MGraphEditor* editor : editors)
        if (editor != nullptr)
            editor->AxisRendererX = nullptr;
    HarmonicsGraphs.AxisLabels.Clear();
    const int n = Oscillator->Harmonics.HarmonicsCount;
    // One label more than there are harmonics, as both edges get one. A count of 4 gives the
    // labels 0 to 4 at 0, 0.25, 0.5, 0.75 and 1.
    for (int i = 0; i <= n; ++i)
    {
        MStringT<60> label;
        label = MStringT<60>::Format("{0}").arg(i);
        // A count of 0 gives the single label 0 at the left edge.
        HarmonicsGraphs.AxisLabels.Add(n > 0 ? static_cast<double>(i) / n : 0.0, MContent(label, TextFlags));
    }
    for (MGraphEditor* editor : editors)
        if (editor != nullptr)
            editor->AxisRendererX = &HarmonicsGraphs.AxisLabels;
    Invalidate();
}

// Derives everything from Oscillator->Mode, so whoever changes the mode calls this afterwards.
// Converting is offered only in normal mode, where there is a shape to convert.
void MOscillatorEditor::ApplyModePresentation()
{
    const bool normal = Oscillator->Mode == MOscillatorMode::Normal;
    const bool harmonics = Oscillator->Mode == MOscillatorMode::Harmonics;
    NormalButton->SetSwitched(normal);
    NormalPanel->SetVisible(normal);
    HarmonicsButton->SetSwitched(harmonics);
    HarmonicsPanel->SetVisible(harmonics);
    ConvertButton->SetEnabled(normal);
}

// Common end of knob, viewer and bar edits. Rendering is put off only for an assignable oscillator
// with an owner, and for harmonics only if the owner's DeferHarmonics is set. So a bar drag with
// DeferHarmonics off renders at once, while a knob turn on the same oscillator is queued.
void MOscillatorEditor::CommitEdited(bool harmonics)
{
    MOscillator& oscillator = *Oscillator;
    if (oscillator.Owner != nullptr && oscillator.Assignable && (!harmonics || oscillator.Owner->DeferHarmonics))
    {
        // The flags are set before the request is queued, so the handler already finds them when
        // it runs.
        oscillator.EditedChanged = true;
        oscillator.RegenerateHarmonics = false;
        MQueueRenderRequest(oscillator);
    }
    else
    {
        oscillator.InitializeByEdited();
        oscillator.Initialize();
    }
    Invalidate();
    // Fires at once in both cases. After a queued request, listeners may therefore still find the
    // previously rendered shape.
    ExecuteOnChangeImmediately();
}

// Asks the oscillator's listeners to render later, with at most one request waiting: ten knob
// steps before the queue is served lead to one render, which uses the latest edited values.
// Returns false only if nobody listens, and true also when a request was already pending.
bool MQueueRenderRequest(MOscillator& oscillator)
{
    // Held until the function returns, so the handler count and the pending count cannot become
    // outdated between the tests and the queuing.
    MEventSynchronizer lock;
    if (oscillator.OnEditedChange.GetHandlerCount() == 0)
        return false;
    if (oscillator.OnEditedChange.GetPendingCount() == 0)
    {
        MOnNotifyParams params;
        params.Sender = &oscillator;
        oscillator.OnEditedChange.Execute(MEventProcessor::Global, params);
    }
    return true;
}

//==============================================================================
// Handlers of this file

void MOscillatorEditor::OnPresetLoad(MOnNotifyParams&)
{
    // Makes the controls show the settings the preset brought in; no rendering is started from
    // here.
    Initialize();
    ExecuteOnChangeImmediately();
}

void MOscillatorEditor::OnModeChange(MOnNotifyParams& params)
{
    MControl* sender = params.GetControl();
    if (sender == nullptr)
        return;
    // Tags outside the two modes cannot come from the mode buttons.
    const int mode = GetTag(*sender);
    if (mode != MOscillatorMode::Normal && mode != MOscillatorMode::Harmonics)
        return;
    Oscillator->Mode = mode;
    // The new mode is published and rendered before the panels switch, so listeners to the final
    // change event already get the new sound.
    Oscillator->InitializeByEdited();
    Oscillator->Initialize();
    ApplyModePresentation();
    Initialize();
    ExecuteOnChangeImmediately();
}

void MOscillatorEditor::OnConvertShapeToHarmonics(MOnNotifyParams&)
{
    Oscillator->ConvertShapeToHarmonics();
    ApplyModePresentation();
    // The conversion changes values behind the controls, so they are all initialised again before
    // the change is reported.
    Initialize();
    ExecuteOnChangeImmediately();
}

void MOscillatorEditor::OnMainShapeChange(MOnNotifyParams&)
{
    CommitEdited(false);
}

void MOscillatorEditor::OnSetShape(MOnNotifyParams& params)
{
    MControl* sender = params.GetControl();
    if (sender == nullptr)
        return;
    // The help text names sixteen shapes, so whole positions run from 0 to 15 and fractions in
    // between blend two neighbours. The buttons pick only whole positions; the clamp keeps any tag
    // within the scale.
    Oscillator->EditedNormal.Shape = std::clamp(static_cast<double>(GetTag(*sender)), 0.0, 15.0);
    // Only an oscillator without an owner is rendered here. With an owner, the new shape is
    // announced through the Shape event below.
    if (Oscillator->Owner == nullptr)
    {
        Oscillator->InitializeByEdited();
        Oscillator->Initialize();
    }
    Invalidate();
    // The original params are passed on, so listeners see the clicked button as sender and not the
    // Shape knob.
    MOscillatorEditorEvents::Changed(*Oscillator, MOscillatorEditorEvents::Shape).ExecuteImmediately(params);
    ExecuteOnChangeImmediately();
}

void MOscillatorEditor::OnHarmonicsCountChange(MOnNotifyParams&)
{
    // Renders at once even for an oscillator with an owner, unlike the edits that go through
    // CommitEdited. The axis is rebuilt as well, since each label position is a fraction of the
    // count.
    Oscillator->InitializeByEdited();
    Oscillator->Initialize();
    ActualiseHarmonicsAxisRenderer();
    Invalidate();
    ExecuteOnChangeImmediately();
}

void MOscillatorEditor::OnHarmonicsChange(MOnItemParams<int>&)
{
    // The index of the changed bar is not needed, because the whole set of harmonics is committed
    // together.
    CommitEdited(true);
}

void MOscillatorEditor::OnSelectPresetHandler(MOnNotifyParams&)
{
    Oscillator->PresetManager.ShowPresetWindow(*this, false);
}

void MOscillatorEditor::OnRandomizePresetHandler(MOnNotifyParams& params)
{
    Oscillator->PresetManager.OnRandomizeHandler(params);
}

// Accepts null, so callers need not check whether a window was ever opened. BeforeDestruction runs
// while the object is still complete, as derived parts are already gone once the base destructor
// runs. The caller must clear its own pointer.
void MDestroyWindow(MControl* window)
{
    if (window == nullptr)
        return;
    window->BeforeDestruction();
    delete window;
}
