/*
 * Builds the advanced settings window of one oscillator and carries edits between its controls and
 * that oscillator. Numeric controls are bound straight to the oscillator's doubles, while the
 * true/false settings pass through char mirrors that ReadFlags fills and WriteFlags copies back.
 * Knobs, harmonics, curves and caption switches report through the window's OnChange, and controls
 * that need it also publish and render through OnActualiseImmediate. Custom sample changes and
 * preset loads end in Refresh, which renders, re-reads the mirrors and re-initialises the
 * controls. The bindings and the destructor use the oscillator, so it must outlive the window.
 */
#include "instruments/MOscillatorAdvancedSettings.h"

#include "audio/MAudioBuffer.h"
#include "kernel/MException.h"
#include "kernel/MXmlItem.h"
#include "instruments/MEnvelopeEditor.h"
#include "instruments/MOscillator.h"
#include "instruments/MOscillatorEditorEvents.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MFileDialog.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MValueButton.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlLabel.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MValueUnits.h"

#include <cstdint>
#include <string>

namespace
{
using Events = MOscillatorEditorEvents::NormalSetting;
using DoubleStorage = MTypeStorage<double, double>;

// The result feeds the base class in the constructor's initializer list, so the check runs before
// any part of the window exists and a throw leaves nothing to undo.
MControl& HiddenRoot(MControl& parent)
{
    if (parent.Module == nullptr || parent.Module->GetRootControl() == nullptr)
        throw MException::General("A window needs a control of a started GUI module.");
    return *parent.Module->GetRootControl();
}

/** A bound value with its default; the value clamps the setting into its range as it is built. */
template <class V>
V* Bound(double& setting, double lower, double upper, double defaultValue)
{
    // Bind ties the value to the caller's variable, so the double passed in must live as long as
    // the control that uses the value.
    auto* value = new V(DoubleStorage::Bind(setting), lower, upper);
    value->SetDefaultValue(defaultValue);
    return value;
}

// Each call gives the parent one more top layout, so the order of the calls in the constructor
// decides the order of the panels in a column.
MPanel* MakePanel(MControl& parent, const char* id, const char* caption, const char* help)
{
    auto* panel = new MPanel(parent, id, 1);
    panel->SetCaption(caption, MCaptionType::Normal);
    panel->SetHelpMessage(help);
    (new MLayoutTop(parent))->Add(*panel);
    return panel;
}

// The button edits the flag as a byte in place. Callers therefore pass a member of Mirrors, and
// the oscillator learns of a click only when a handler runs WriteFlags.
MCaptionButtonEnable* MakeEnableButton(char& flag, MControl& target)
{
    auto* button = new MCaptionButtonEnable(MTypeStorage<char, char>::Bind(flag), &target, true);
    button->ID = "Enable";
    button->Content = MContent("Enable", MStdIcon::Enable, MSide::Left);
    return button;
}
} // namespace

//==============================================================================
// Construction

MOscillatorEditorAdvanced::MOscillatorEditorAdvanced(MOscillator& oscillator, MControl& editor)
    : MControl(HiddenRoot(editor), WindowID), Oscillator(&oscillator)
{
    // An editor that is itself a root control is not passed as owner; the window then gets a null
    // one.
    MakeWindow(editor.Flags.IsRoot ? nullptr : &editor, "Advanced settings", true, MVector2DT<int>(0, 0),
               MVector2DT<int>(1, 1), false, false);
    ControlType = MControlType::Window;
    MinimalClientSize.X = 300;
    WindowFlags.SaveSubControlState = false;
    // Must run before the controls are built, since they bind to these bytes. With the mirrors
    // still zero, every switch would show off, and the first click would make WriteFlags copy
    // those zeros over all the settings.
    ReadFlags();

    CreateCloseButton();
    // The manager is initialised with this window and its store name before it is asked for
    // caption buttons.
    PresetManager.Initialize(*this, PresetName, nullptr, MStringT<60>());
    PresetManager.CreateCaptionButtonRandom(*this, true, true);
    PresetManager.CreateCaptionButton(*this, 1, false, true, true);
    PresetManager.CreateCaptionButtonsCopyPaste(*this);

    // Left holds the settings, the custom sample and the shape; Right holds the harmonics and
    // post-processing. Both go into the same layout, while the transformations panel is set as the
    // window's client layout further down.
    auto* left = new MContainer(*this, "Left");
    auto* columns = new MLayoutTop(*this);
    columns->Add(*left);
    auto* right = new MContainer(*this, "Right");
    columns->Add(*right);

    // Two records are in play. Values bound to set are edited settings that reach the sound only
    // after InitializeByEdited; the fundamental, the two curves and their enable flags belong to
    // normal and are changed there directly.
    MOscillator::ParameterSetNormal& set = oscillator.EditedNormal;
    MOscillator::SettingsNormal& normal = oscillator.Normal;
    // Relays a control's change to the window's own OnChange and then, when one is given, to the
    // oscillator's event for that setting.
    const auto forward = [this](MControl& control, MEvent<MOnNotifyParams>* setting) {
        control.OnChange.Add(&OnChange, &MEvent<MOnNotifyParams>::OnEvent);
        if (setting != nullptr)
            control.OnChange.Add(setting, &MEvent<MOnNotifyParams>::OnEvent);
    };
    // Both lambdas are used only while the constructor runs. What the controls keep are pointers
    // to events, so nothing refers to the captured locals afterwards.
    const auto knob = [&forward](MControl& panel, const char* id, const char* caption, MValue* value,
                                       MEvent<MOnNotifyParams>& setting) {
        MKnob* made = panel.CreateLabelKnob(MContent(caption), id, value, true);
        forward(*made, &setting);
        return made;
    };

    // Settings
    MPanel* settings = MakePanel(*left, "Settings", "Settings",
                                 "<name>Settings</name> panel contains global settings of the oscillator.");
    settings->Flags.Collapsable = true;
    auto* settingsGrid = new MLayoutGrid(*settings, 2);
    struct Switch
    {
        const char* ID;
        const char* Caption;
        // Points into Mirrors. The address also identifies the switch in the loop below, so the
        // special cases do not depend on the ID strings.
        char* Flag;
        // True for switches that change the rendered shape. Show position only affects what the
        // editor draws, so its entry is false and it causes no rendering.
        bool Actualise;
        const char* Help;
    };
    const Switch switches[] = {
        {"Normalize", "Normalize", &Mirrors.Normalize, true,
         "<name>Normalize</name> switch scales the resulting shape to the full -1..+1 range. This is usually "
         "wanted, so that the level does not depend on the shape; disable it to keep the natural levels of "
         "mixed shapes."},
        {"Invert", "Invert", &Mirrors.Invert, true,
         "<name>Invert</name> switch simply inverts the output shape vertically."},
        {"Crossfading", "Enable crossfading", &Mirrors.InterpolateShapeChanges, true,
         "<name>Enable crossfading</name> switch smoothly crossfades from the old shape to the new one whenever "
         "the shape changes. Crossfading costs some extra CPU."},
        {"Position", "Show position", &Mirrors.ShowHighlightPosition, false,
         "<name>Show position</name> switch makes the editor display an indicator of the current playback "
         "position within the shape."},
        {"Interpolate10", "Interpolate between 1 and 0", &Mirrors.Interpolate10, true,
         "<name>Interpolate between 1 and 0</name> switch smooths the jump where the shape wraps from its end "
         "to its start. A high-frequency oscillator may want the jump to stay sharp."},
    };
    for (const Switch& item : switches)
    {
        // Without a playback position there is nothing to show.
        if (item.Flag == &Mirrors.ShowHighlightPosition && oscillator.HighlightPosition < 0.0)
            continue;
        auto* box = new MCheckBox(*settings, item.ID, MContent(item.Caption), MTypeStorage<char, char>::Bind(*item.Flag));
        box->SetHelpMessage(item.Help);
        settingsGrid->Add(*box);
        // Added before OnActualiseImmediate, which renders from the oscillator's own flags. In the
        // opposite order the wavetable would be rendered with the value from before the click.
        box->OnChange.Add(this, &MOscillatorEditorAdvanced::OnFlagChanged);
        if (item.Actualise)
            box->OnChange.Add(this, &MOscillatorEditorAdvanced::OnActualiseImmediate);
        // Of these switches, Invert alone also has its change forwarded to an oscillator event, so
        // listeners to that event hear of it as they do of a knob.
        if (item.Flag == &Mirrors.Invert)
            box->OnChange.Add(&MOscillatorEditorEvents::Changed(oscillator, Events::Invert),
                              &MEvent<MOnNotifyParams>::OnEvent);
    }

    // Custom sample
    MPanel* sample = MakePanel(*left, "CustomSample", "Custom sample",
                               "<name>Custom sample</name> panel lets you load an audio sample and mix it with the "
                               "other sources. The whole sample becomes one period of the shape, and it is stored "
                               "with limited precision in the settings.");
    // The layout attaches itself to the control it is given, which is why the pointer is not kept
    // here or in the panels below.
    new MLayoutGrid(*sample, 2);
    // The range 0 to 1 is shown as percent, so a stored 0.25 reads 25%. The default 0 leaves the
    // shape without the sample.
    MKnob* depth = knob(*sample, "Depth", "Depth", Bound<MValuePercents>(set.CustomSampleDepth, 0.0, 1.0, 0.0),
                        MOscillatorEditorEvents::Changed(oscillator, Events::Depth));
    depth->SetHelpMessage("<name>Depth</name> controls how much of the custom sample is mixed in. At 0% the sample "
                          "is not heard; at 100% it replaces the shape.");
    // Depth and Clear join this list because they mean nothing without a sample. Load stays out of
    // it, as it has to work while none is loaded.
    CustomSampleControls.Add(depth);
    auto* buttons = new MLayoutBottom(*sample);
    auto* load = new MButton(*sample, "Load", MContent("Load sample"));
    load->SetHelpMessage("<name>Load sample</name> button lets you choose an audio file to use as the custom sample.");
    load->OnClick.Add(this, &MOscillatorEditorAdvanced::OnLoadCustomSample);
    buttons->Add(*load);
    auto* clear = new MButton(*sample, "Clear", MContent("Clear sample"));
    clear->SetHelpMessage("<name>Clear sample</name> button removes the custom sample if it has been loaded.");
    clear->OnClick.Add(this, &MOscillatorEditorAdvanced::OnClearCustomSample);
    buttons->Add(*clear);
    CustomSampleControls.Add(clear);

    // Shape
    MPanel* shape = MakePanel(*left, "Shape", "Shape",
                              "<name>Shape</name> panel contains parameters that perform various transformations "
                              "of the signal shape. Most of them cost much CPU.");
    new MLayoutGrid(*shape, 4);
    auto* phase = Bound<MValueDegrees01>(set.Phase, -1.0, 1.0, 0.0);
    // Puts the origin of the display at the middle of the range, where the value 0 lies: (0 - -1)
    // / (1 - -1) = 0.5.
    phase->SetOriginRatio(0.5);
    knob(*shape, "Phase", "Phase", phase, MOscillatorEditorEvents::Changed(oscillator, Events::Phase));
    knob(*shape, "Skew", "Skew", Bound<MValuePercentsCO>(set.Skew, -1.0, 1.0, 0.0),
         MOscillatorEditorEvents::Changed(oscillator, Events::Skew));
    knob(*shape, "FullSkew", "Full skew", Bound<MValuePercentsCO>(set.FullSkew, -1.0, 1.0, 0.0),
         MOscillatorEditorEvents::Changed(oscillator, Events::FullSkew));
    knob(*shape, "Halve", "Halve", Bound<MValuePercentsCO>(set.Halve, -1.0, 1.0, 0.0),
         MOscillatorEditorEvents::Changed(oscillator, Events::Halve));

    // Harmonics
    MPanel* harmonics = MakePanel(*right, "Harmonics", "Harmonics",
                                  "<name>Harmonics</name> panel lets you add separate harmonics of the original "
                                  "signal, each with its own level and phase. The first one, <reference>F</reference>, "
                                  "is the fundamental: the unchanged shape, whose phase the Phase knob of the Shape "
                                  "panel shifts.");
    // The three columns are label, level and phase. CreateLabelForControl takes care of the label
    // and the level button, so only the phase buttons are added by hand.
    auto* grid = new MLayoutGrid(*harmonics, 3);
    // Defaults to 1, the full unchanged shape, whereas the added harmonics below default to 0 and
    // so contribute nothing until they are raised.
    auto* fundamental = new MValueButton(*harmonics, "F", Bound<MValuePercentsCO>(normal.Fundamental, -1.0, 1.0, 1.0),
                                         true);
    harmonics->CreateLabelForControl<MStatic>(MContent("F"), *fundamental);
    fundamental->OnChange.Add(&OnChange, &MEvent<MOnNotifyParams>::OnEvent);
    fundamental->OnChange.Add(this, &MOscillatorEditorAdvanced::OnActualiseImmediate);
    // The fundamental has no phase button. Skipping its third cell keeps the rows of the added
    // harmonics aligned with the columns.
    grid->OmitOneField();
    for (int k = 0; k < 7; ++k)
    {
        // Captions count from 1 while the arrays count from 0: the button labelled 3 edits
        // HarmonicAmplitude[2] and HarmonicPhase[2].
        const std::string number = std::to_string(k + 1);
        auto* level = new MValueButton(*harmonics, number.c_str(),
                                       Bound<MValuePercentsCO>(set.HarmonicAmplitude[k], -1.0, 1.0, 0.0), true);
        harmonics->CreateLabelForControl<MStatic>(MContent(number.c_str()), *level);
        auto* phaseValue = Bound<MValueDegrees01>(set.HarmonicPhase[k], 0.0, 1.0, 0.0);
        auto* phaseButton = new MValueButton(*harmonics, (number + "phase").c_str(), phaseValue, true);
        grid->Add(*phaseButton);
        // The number is kept in the pointer itself, so nothing is allocated or freed. For k = 3
        // the level button holds 6 and the phase button 7.
        level->Tags.SetPointer(HarmonicTag, reinterpret_cast<void*>(static_cast<std::intptr_t>(2 * k)));
        phaseButton->Tags.SetPointer(HarmonicTag, reinterpret_cast<void*>(static_cast<std::intptr_t>(2 * k + 1)));
        for (MValueButton* button : {level, phaseButton})
        {
            button->OnChange.Add(&OnChange, &MEvent<MOnNotifyParams>::OnEvent);
            // Unlike the fundamental, these buttons do not render here. The handler only tells the
            // oscillator's listeners which harmonic changed.
            button->OnChange.Add(this, &MOscillatorEditorAdvanced::OnShapeHarmonicChangeHandler);
        }
    }

    // Post-processing
    MPanel* post = MakePanel(*right, "PostProcessing", "Post-processing",
                             "<name>Post-processing</name> panel lets you offset and scale the final shape after all "
                             "the other processing. <reference>Wrap</reference> wraps the values that exceed the "
                             "range instead of clipping them.");
    new MLayoutGrid(*post, 4);
    auto* wrap = new MCaptionButton("Wrap", MContent("Wrap"), true, MTypeStorage<char, char>::Bind(Mirrors.PostWrap));
    post->AddUserCaptionButton(wrap);
    post->AddUserCaptionButton(MakeEnableButton(Mirrors.PostEnable, *post));
    knob(*post, "Offset", "Offset", Bound<MValuePercentsCO>(set.PostAdd, -1.0, 1.0, 0.0),
         MOscillatorEditorEvents::Changed(oscillator, Events::PostAdd));
    // The default 1 leaves the level as it is; 0 silences the shape and 10 is the largest gain.
    knob(*post, "Scale", "Scale", Bound<MValuePercents>(set.PostScale, 0.0, 10.0, 1.0),
         MOscillatorEditorEvents::Changed(oscillator, Events::PostScale));

    // Transformations: the window's height follows the panel as it collapses and expands.
    auto* transformations = new MPanel(*this, "Transformations", 1);
    transformations->SetCaption("Transformations", MCaptionType::Normal);
    transformations->Flags.Collapsable = true;
    SetClientLayout(transformations);
    Flags.ExactMinimalHeight = true;
    auto* sideBySide = new MLayoutHorizontal(*transformations);
    struct Curve
    {
        // Address of the window member that receives the new editor. The caption button loop at
        // the end reads those members, so both must be filled by then.
        MEnvelopeEditorControl** Member;
        const char* ID;
        const char* Caption;
        MEnvelope* Envelope;
        char* Flag;
        const char* Help;
    };
    const Curve curves[] = {
        {&TransformEditor, "Transform", "Shape", &normal.Transform, &Mirrors.TransformEnable,
         "<name>Shape</name> transformation graph lets you modify the signal shape arbitrarily in time. X is the "
         "position in the result, Y the position in the source shape."},
        {&AmplitudeTransformEditor, "AmplitudeTransform", "Amplitude", &normal.AmplitudeTransform,
         &Mirrors.AmplitudeTransformEnable,
         "<name>Amplitude</name> transformation graph lets you modify the level of the signal shape arbitrarily, "
         "i.e. its vertical axis. X is the input level, Y the resulting level."},
    };
    for (const Curve& curve : curves)
    {
        // The editor gets the envelope of the Normal record itself, so dragging a point changes
        // the curve directly; the handlers added below only report it and render.
        auto* control = new MEnvelopeEditorControl(*transformations, curve.ID, curve.Envelope, curve.Caption, 220, 0);
        *curve.Member = control;
        // The caption carries the Enable switch: a panel has a caption bar in every style package,
        // which a display control need not have.
        control->ControlType = MControlType::Panel;
        control->SetHelpMessage(curve.Help);
        sideBySide->Add(*control);
        control->OnChange.Add(&OnChange, &MEvent<MOnNotifyParams>::OnEvent);
        control->OnChange.Add(this, &MOscillatorEditorAdvanced::OnActualiseImmediate);
        control->AddUserCaptionButton(MakeEnableButton(*curve.Flag, *control));
    }
    // Starts collapsed only when both curves are off. One enabled curve is enough to keep the
    // panel open, so a transformation in effect is not hidden.
    if (!normal.TransformEnable && !normal.AmplitudeTransformEnable)
        transformations->SetCollapsed(MTypeStorage<char, char>(1));

    // Every switch in a caption: the byte reaches the oscillator, the window reports, then renders.
    for (MControl* panel : {static_cast<MControl*>(post), static_cast<MControl*>(TransformEditor),
                            static_cast<MControl*>(AmplitudeTransformEditor)})
        for (int i = 0; i < panel->UserCaptionButtons.Count; ++i)
        {
            // The loop finds the buttons through the panels, so it has to come after all
            // AddUserCaptionButton calls; a button added later would get no handlers.
            MCaptionButton& button = *panel->UserCaptionButtons[i];
            button.OnClick.Add(this, &MOscillatorEditorAdvanced::OnCaptionButtonChange);
            button.OnClick.Add(this, &MOscillatorEditorAdvanced::OnCaptionButtonActualise);
        }

    // Lets the window follow changes made elsewhere, such as in the main editor. The destructor
    // takes the handler out again.
    MOscillatorEditorEvents::SettingsChanged(oscillator, 1)
        .AddAvoidDuplicates(this, &MOscillatorEditorAdvanced::OnSettingsChangedElsewhere);
    CustomSampleControls.SetEnabled(normal.CustomSampleLoaded);
}

MOscillatorEditorAdvanced::~MOscillatorEditorAdvanced()
{
    // The oscillator lives on after the window. Without this its event would keep calling a
    // deleted object.
    MOscillatorEditorEvents::SettingsChanged(*Oscillator, 1).RemoveHandlers(this);
}

//==============================================================================
// Flags

void MOscillatorEditorAdvanced::ReadFlags() noexcept
{
    // The flags come from three places: the oscillator itself, EditedNormal for post-processing
    // and Normal for the two curves. WriteFlags must send each one back to where it was read.
    const MOscillator& o = *Oscillator;
    Mirrors.Normalize = o.Normalize;
    Mirrors.Invert = o.Invert;
    Mirrors.InterpolateShapeChanges = o.InterpolateShapeChanges;
    // A static member, so this switch is shared by all oscillators and not stored for each one.
    Mirrors.ShowHighlightPosition = MOscillator::ShowHighlightPosition;
    Mirrors.Interpolate10 = o.Interpolate10;
    Mirrors.PostEnable = o.EditedNormal.PostEnable;
    Mirrors.PostWrap = o.EditedNormal.PostWrap;
    Mirrors.TransformEnable = o.Normal.TransformEnable;
    Mirrors.AmplitudeTransformEnable = o.Normal.AmplitudeTransformEnable;
}

// Writes the whole set, whichever switch was clicked. The mirrors must therefore be up to date, or
// a click on one switch would restore old values of the others; ReadFlags runs after outside
// changes for that reason.
void MOscillatorEditorAdvanced::WriteFlags() noexcept
{
    MOscillator& o = *Oscillator;
    o.Normalize = Mirrors.Normalize != 0;
    o.Invert = Mirrors.Invert != 0;
    o.InterpolateShapeChanges = Mirrors.InterpolateShapeChanges != 0;
    // The box exists only while the owner shows a playback position.
    if (o.HighlightPosition >= 0.0)
        MOscillator::ShowHighlightPosition = Mirrors.ShowHighlightPosition != 0;
    o.Interpolate10 = Mirrors.Interpolate10 != 0;
    o.EditedNormal.PostEnable = Mirrors.PostEnable != 0;
    o.EditedNormal.PostWrap = Mirrors.PostWrap != 0;
    o.Normal.TransformEnable = Mirrors.TransformEnable != 0;
    o.Normal.AmplitudeTransformEnable = Mirrors.AmplitudeTransformEnable != 0;
}

void MOscillatorEditorAdvanced::OnFlagChanged(MOnNotifyParams&)
{
    WriteFlags();
}

// Copies the bytes first, so that OnChange listeners already find the new flag in the oscillator.
// Rendering is left to OnCaptionButtonActualise, which is added as the next handler.
void MOscillatorEditorAdvanced::OnCaptionButtonChange(MOnItemParams<MCaptionButton*>&)
{
    WriteFlags();
    ExecuteOnChangeImmediately();
}

// Adapter for the different parameter type of caption buttons. The empty params are enough because
// OnActualiseImmediate ignores them.
void MOscillatorEditorAdvanced::OnCaptionButtonActualise(MOnItemParams<MCaptionButton*>&)
{
    MOnNotifyParams params;
    OnActualiseImmediate(params);
}

void MOscillatorEditorAdvanced::OnSettingsChangedElsewhere(MOnNotifyParams& params)
{
    // The controls are bound to the mirrors, so the bytes have to be fresh before the window is
    // brought up to date.
    ReadFlags();
    OnPerformActualise(params);
}

//==============================================================================
// Handlers

void MOscillatorEditorAdvanced::OnActualiseImmediate(MOnNotifyParams&)
{
    // The order matters: the edited settings are published first, and Initialize then renders from
    // the published ones. Swapped, the wavetable would lag one edit behind.
    Oscillator->InitializeByEdited();
    Oscillator->Initialize();
}

void MOscillatorEditorAdvanced::Refresh()
{
    Oscillator->InitializeByEdited();
    Oscillator->Initialize();
    // Loading, clearing or reading a preset may have changed whether a sample is present, so the
    // Depth knob and Clear button are set again.
    CustomSampleControls.SetEnabled(Oscillator->Normal.CustomSampleLoaded);
    // Comes before Initialize, which makes the switches show the mirrors again.
    ReadFlags();
    Initialize();
    MOnNotifyParams params;
    params.Sender = this;
    // Goes through the global event queue, so listeners run later and not inside this call.
    OnChange.Execute(MEventProcessor::Global, params);
}

void MOscillatorEditorAdvanced::OnLoadCustomSample(MOnNotifyParams&)
{
    try
    {
        // The buffer ends with the try block, so the oscillator has to take what it needs from it
        // before LoadCustomSample returns.
        MAudioBuffer buffer;
        // A cancelled dialog leaves at once: nothing is rendered and no change is reported.
        if (!MFileDialog::BrowseForAudioFile(*this, buffer, "Load a custom sample", FileDialogKey, nullptr, "/"))
            return;
        Oscillator->LoadCustomSample(buffer);
    }
    catch (const MException& error)
    {
        // After a failure the message is all that happens; Refresh and its change event are
        // skipped, here and when clearing.
        MShowError(*this, MContent(error.GetMessage()));
        return;
    }
    Refresh();
}

void MOscillatorEditorAdvanced::OnClearCustomSample(MOnNotifyParams&)
{
    try
    {
        Oscillator->ClearCustomSample();
    }
    catch (const MException& error)
    {
        MShowError(*this, MContent(error.GetMessage()));
        return;
    }
    Refresh();
}

void MOscillatorEditorAdvanced::OnShapeHarmonicChangeHandler(MOnNotifyParams& params)
{
    MControl* sender = params.GetControl();
    // Presence is tested separately because 0 is a valid tag value, the level of the first added
    // harmonic, and so cannot stand for a missing tag.
    if (sender == nullptr || !sender->Tags.Contains(HarmonicTag))
        return;
    const auto v = static_cast<int>(reinterpret_cast<std::intptr_t>(sender->Tags.GetPointer(HarmonicTag)));
    MOnItemParams<int> item;
    item.Sender = this;
    // Undoes the packing done in the constructor: 5 gives harmonic index 2 and an odd remainder,
    // thus its phase, while 4 gives the same index and its level.
    item.Item = v / 2;
    if (v % 2 != 0)
        MOscillatorEditorEvents::HarmonicPhaseChanged(*Oscillator).ExecuteImmediately(item);
    else
        MOscillatorEditorEvents::HarmonicLevelChanged(*Oscillator).ExecuteImmediately(item);
}

//==============================================================================
// Presets

bool MOscillatorEditorAdvanced::SavePreset(MXmlItem& item, int index, MControl& control, bool silent,
                                           const MStringT<60>& name)
{
    if (!MPresetBase::SavePreset(item, index, control, silent, name))
        return false;
    // The second argument selects the direction, true for writing and false for reading. One
    // StoreAdvancedSettings serves both, which keeps the saved and loaded fields alike.
    MXmlStore store(item, true);
    Oscillator->StoreAdvancedSettings(store);
    return true;
}

bool MOscillatorEditorAdvanced::LoadPreset(MXmlItem& item, MControl*)
{
    // Reading only changes the settings; the Refresh that follows renders them and brings the
    // controls and listeners up to date.
    MXmlStore store(item, false);
    Oscillator->StoreAdvancedSettings(store);
    Refresh();
    return true;
}
