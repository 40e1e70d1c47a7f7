/*
 * Edits a step sequence in a window: bars for the step values, a step count and, given an
 * oscillator, shapes, quantization and the base of the range. Edits go straight into the caller's
 * count and array and the oscillator's settings, so these must outlive the window; Cancel works
 * from copies taken at construction. Handlers that change several steps write the data first, then
 * call FullUpdate, which re-initialises the oscillator and announces the steps.
 * ActualiseAxisRenderer carries count, levels and base to the graph, reading the live values.
 * Presets pass through a Data record that limits loaded numbers before they reach the live arrays.
 */
#include "instruments/MStepSequencerEditor.h"

#include "kernel/MException.h"
#include "kernel/MRand.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MOscillator.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MStyleDrawer.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"
#include "raster/MDrawerToMBitmap.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// The numbering starts at 0 and has no padding: "Item" and 3 give "Item3". Save and Load both
// build their keys here, so a change of the form would make stored presets unreadable.
MStringT<60> IndexedKey(const char* name, int index)
{
    return MStringT<60>((name + std::to_string(index)).c_str());
}

/** An indexed entry: a child element's "value" when there is such a child, else the attribute; null for none. */
const MVariant* FindEntry(MXmlItem& preset, const MStringT<60>& name)
{
    // A child element without a "value" yields null and the attribute of the same name is not
    // tried. GetAttribute takes no name, so it has to follow the HasAttribute that found the
    // entry.
    if (MXmlItem* child = preset.GetExistingSubItem(name))
        return child->HasAttribute(MStringAndHashT<24>("value")) ? &child->GetAttribute() : nullptr;
    return preset.HasAttribute(MStringAndHashT<24>(name)) ? &preset.GetAttribute() : nullptr;
}

// Limits the number while it is still 64 bits wide, since narrowing first could turn a huge entry
// into a plausible one: 4294967297 would become 1, whereas here it becomes `high`.
int ClampedInt(const MVariant& value, int low, int high)
{
    return static_cast<int>(std::clamp<long long>(value.GetInt64(), low, high));
}

/** The hidden root of parent's module, under which the window is made. */
MControl& HiddenRoot(MControl& parent)
{
    if (parent.Module == nullptr || parent.Module->GetRootControl() == nullptr)
        throw MException::General("A window needs a control of a started GUI module.");
    return *parent.Module->GetRootControl();
}

/** The next draw of the global generator as a number in [0, 1): the largest draw counts as 0. */
double NextUnit()
{
    // Dividing by 2^32 − 1 would make the largest draw exactly 1, outside the half-open range,
    // hence its mapping to 0. The next lower draw still gives a double just below 1.
    const unsigned int draw = MRand::Global.Draw();
    return draw == 4294967295u ? 0.0 : draw / 4294967295.0;
}
} // namespace

//==============================================================================
// MValueIntWithSpecialValue0

MValueIntWithSpecialValue0::MValueIntWithSpecialValue0(const MTypeStorage<int, int>& storage, int specialValue,
                                                       const MStringT<60>& specialText, int min, int max)
    : MValueNumber(storage, min, max), SpecialValue(specialValue), SpecialText(specialText)
{
}

// The special value changes the text alone; GetValue still returns the number, so callers compare
// with that and not with the text.
MStringT<60> MValueIntWithSpecialValue0::GetText_() const
{
    return GetValue() == SpecialValue ? SpecialText : MValueNumber::GetText_();
}

MStringT<60> MValueIntWithSpecialValue0::GetAvailableValueText(int index) const
{
    // The index counts from the lower limit, not from 0. With a lower limit of 1 and a special
    // value of 1, as for the quantization, index 0 is the one that shows the special text.
    if (GetLower() + index == SpecialValue)
        return SpecialText;
    return MValueNumber::GetAvailableValueText(index);
}

//==============================================================================
// MStepSequencePreset

void MStepSequencePreset::Save(MXmlItem& preset, const Data& data, bool withTypes)
{
    // The count is written even at its default, because Load keeps the caller's count when the
    // attribute is missing. Quantization is left out at 1, which Load assumes for a missing entry.
    preset.SetAttribute(MStringAndHashT<24>("Count"), MVariant(data.Count));
    if (data.Quantization != 1)
        preset.SetAttribute(MStringAndHashT<24>("Quantization"), MVariant(data.Quantization));
    // Values past the current count are stored too, so raising the count after a load brings back
    // the bars that were hidden when saving.
    for (int i = 0; i < MaxCount; ++i)
        preset.SetAttribute(MStringAndHashT<24>(IndexedKey("Item", i)), MVariant(data.Values[i]));
    if (!withTypes)
        return;
    // Types are stored just for the steps in use, and type 0 is omitted since Load reads a missing
    // entry as 0. The count is limited first because it bounds the index into Types.
    const int count = std::clamp(static_cast<int>(data.Count), 0, MaxCount);
    for (int i = 0; i < count; ++i)
        if (data.Types[i] != 0)
            preset.SetAttribute(MStringAndHashT<24>(IndexedKey("Types", i)), MVariant(data.Types[i]));
}

// Fills the record from a preset without touching the editor. Missing values, types and
// quantization get defaults, but a missing count leaves data.Count alone, so the caller must set
// it beforehand, as LoadPreset does.
void MStepSequencePreset::Load(MXmlItem& preset, Data& data, bool withTypes, double minValue, double maxValue)
{
    if (preset.HasAttribute(MStringAndHashT<24>("Count")))
        data.Count = ClampedInt(preset.GetAttribute(), MinCount, MaxCount);
    data.Quantization = preset.HasAttribute(MStringAndHashT<24>("Quantization"))
                            ? ClampedInt(preset.GetAttribute(), 1, MaxQuantization)
                            : 1;
    // std::clamp needs its lower bound first, so the limits are sorted in case the caller passes
    // them the other way round.
    const double low = std::min(minValue, maxValue), high = std::max(minValue, maxValue);
    for (int i = 0; i < MaxCount; ++i)
    {
        const MVariant* entry = FindEntry(preset, IndexedKey("Item", i));
        // With limits −1 and 1, an entry of 3.5 loads as 1, and NaN or infinity as 0. NaN needs
        // the separate test because clamping would let it through.
        const double value = entry != nullptr ? entry->GetDouble() : 0.0;
        // A value the bars cannot show would overflow their pixel arithmetic.
        data.Values[i] = std::isfinite(value) ? std::clamp(value, low, high) : 0.0;
    }
    if (!withTypes)
        return;
    // Types from the count onwards are not filled in, so a caller may copy no more than data.Count
    // of them.
    const int count = std::clamp(static_cast<int>(data.Count), 0, MaxCount);
    for (int i = 0; i < count; ++i)
    {
        const MVariant* entry = FindEntry(preset, IndexedKey("Types", i));
        data.Types[i] = entry != nullptr ? ClampedInt(*entry, 0, MaxType) : 0;
    }
}

//==============================================================================
// MStepSequencerEditor: construction

MStepSequencerEditor::MStepSequencerEditor(MControl& parent, const MStringT<60>& name, const MStringT<60>& caption,
                                           int& count, double* steps, MOscillator* oscillator,
                                           MOscillatorEditor* oscillatorEditor)
    : MControl(HiddenRoot(parent), name),
      Count(MTypeStorage<int, int>::Bind(count), MStepSequencePreset::MinCount, MStepSequencePreset::MaxCount),
      CountVariable(count), Steps(steps), Oscillator(oscillator)
{
    // The pointer is kept and indexed up to MaxCount without further checks, so the array must
    // hold that many values whatever the count is.
    if (steps == nullptr)
        throw MException::InvalidArgument("The step sequencer needs the 32 step values.");
    MakeWindow(&parent, caption, true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    ControlType = MControlType::Window;

    // The caller's count is brought into range before it becomes the default, the graph's item
    // count and the backup, so a later Cancel restores the limited number.
    count = std::clamp(count, MStepSequencePreset::MinCount, MStepSequencePreset::MaxCount);
    Count.SetDefaultValue(count);

    StepNumbers.Initialize(0, 10, 1);
    Percents.Initialize(0, 100, 20);
    // Without an oscillator this value keeps its own storage, starting at 1, "Off". It exists in
    // either case because the axes, presets and random values read it without a null check.
    Quantization = std::make_unique<MValueIntWithSpecialValue0>(MTypeStorage<int, int>(1), 1, MStringT<60>("Off"), 1,
                                                                MStepSequencePreset::MaxQuantization);

    SetCaptionType(MCaptionType::Normal);
    CaptionButtons = MCaptionButtonBits::Help;
    WindowFlags.SaveSubControlState = false;

    if (oscillator != nullptr)
    {
        // The caption button binds to a char while the oscillator holds a flag, so StepBaseSwitch
        // mirrors it. The handlers copy it one way or the other; neither side follows by itself.
        StepBaseSwitch = oscillator->Normal.StepBaseLowest ? 1 : 0;
        MOscillatorStepEvents::SettingsChanged(*oscillator)
            .AddAvoidDuplicates(this, &MStepSequencerEditor::OnOscillatorChanged);
    }
    // The graph works on the caller's array and count directly. A dragged bar is therefore already
    // stored in Steps when OnGraphItemChanged runs.
    Graph.Values = steps;
    Graph.ItemCount = &count;
    Graph.Oscillator = oscillator;
    Graph.OscillatorEditor = oscillatorEditor;
    // Copies for OnCancel, taken before the user can edit. The whole array is kept, since raising
    // the count exposes values past the initial one.
    std::copy(steps, steps + MStepSequencePreset::MaxCount, BackupValues);
    BackupCount = count;
    if (oscillator != nullptr)
        std::copy(oscillator->Normal.StepTypes, oscillator->Normal.StepTypes + MOscillator::StepCount, BackupTypes);
    Graph.MinValue = -1.0;
    Graph.MaxValue = 1.0;
    Graph.DefaultValue = 0.0;
    Graph.OnItemChanged.AddAvoidDuplicates(this, &MStepSequencerEditor::OnGraphItemChanged);

    if (oscillator != nullptr)
    {
        StepBaseButton = new MCaptionButton("StepBaseLowest", MContent("Base on 0%", MSet<char>(0x18)), true,
                                            MTypeStorage<char, char>::Bind(StepBaseSwitch));
        StepBaseButton->OnClick.Add(this, &MStepSequencerEditor::OnStepBaseLowest);
        AddUserCaptionButton(StepBaseButton);
    }

    GraphEditor = new MGraphEditor(*this, "graph");
    SetClientLayout(GraphEditor);
    GraphEditor->AddGraph(Graph, 1);
    GraphEditor->MinimalClientSize = MVector2DT<int>(300, 200);
    GraphEditor->SetFlag(MGraphEditor::ZoomableX, false);
    GraphEditor->ActualiseState();
    GraphEditor->SetFlag(MGraphEditor::ZoomableY, false);
    GraphEditor->ActualiseState();
    GraphEditor->GridDivisionsX = 0;

    // Cancel needs a handler because edits are live; OK has nothing left to apply.
    if (MButton* cancel = dynamic_cast<MButton*>(CreateOkCancelButtons(0)))
        cancel->OnClick.Add(this, &MStepSequencerEditor::OnCancel);

    Presets.Initialize(*this, "MStepSequence", nullptr, MStringT<60>());
    Presets.CreateCaptionButtonRandom(*this, true, true);
    Presets.CreateCaptionButton(*this, 1, false, true, true);
    Presets.CreateCaptionButtonsCopyPaste(*this);

    if (oscillator != nullptr)
    {
        auto* types = new MPanel(*this, "Types");
        (new MLayoutLeft(*this))->Add(*types);
        auto* top = new MLayoutTop(*types);
        auto* grid = new MLayoutGrid(*types, 4);
        for (int type = 0; type < TypeCount; ++type)
        {
            // An icon is drawn just when its slot is empty, and this must come before the button,
            // whose content is made from the bitmap.
            if (!TypeIcons[type])
            {
                TypeIcons[type] = std::make_unique<MBitmap>();
                DrawTypeIcon(*TypeIcons[type], type, *this);
            }
            auto* button = new MButton(*types, IndexedKey("Type", type), MContent(*TypeIcons[type]));
            button->ButtonFlags |= MButton::Switchable;
            // The buttons share one storage, which makes them exclusive: switching one on writes
            // its type into SelectedType, and switching it off writes −1, so no type is selected.
            button->SetValueStorage(&Graph.SelectedType);
            button->SetSwitchedValue(type);
            button->SetUnswitchedValue(-1);
            button->OnClick.Add(this, &MStepSequencerEditor::OnTypeClick);
            (type == 0 ? static_cast<MLayout*>(top) : grid)->Add(*button);
        }
    }

    new MLayoutGrid(*this, oscillator != nullptr ? 4 : 2);
    CountKnob = CreateLabelKnob(MContent("Number of steps"), "Count", &Count, false);
    CountKnob->OnChange.Add(this, &MStepSequencerEditor::OnCountChange);
    if (oscillator != nullptr)
    {
        // Replaces the value with one bound to the oscillator's own setting. This has to happen
        // before the knob is made, since the knob is handed the raw pointer.
        Quantization = std::make_unique<MValueIntWithSpecialValue0>(
            MTypeStorage<int, int>::Bind(oscillator->Normal.StepQuantization), 1, MStringT<60>("Off"), 1,
            MStepSequencePreset::MaxQuantization);
        QuantizationKnob = CreateLabelKnob(MContent("Quantization"), "Quantization", Quantization.get(), false);
        QuantizationKnob->OnChange.Add(this, &MStepSequencerEditor::OnQuantizationChange);

        new MLayoutOccupyBorder(*this, 0, 8, 0, 0);
        auto* row = new MLayoutTop(*this);
        auto* randomValues =
            new MButton(*this, "RandomValues", MContent("Random values", MStdIcon::Randomize, MSide::Right));
        randomValues->SetHelpMessage("<name><img icon=randomize> Random values</name> button generates a random "
                                     "sequence of values, but keeps the shape of each step.");
        randomValues->OnClick.Add(this, &MStepSequencerEditor::OnRandomValues);
        auto* randomShapes =
            new MButton(*this, "RandomShapes", MContent("Random shapes", MStdIcon::Randomize, MSide::Right));
        randomShapes->SetHelpMessage("<name><img icon=randomize> Random shapes</name> button generates a random "
                                     "sequence of shapes, but keeps the value of each step.");
        randomShapes->OnClick.Add(this, &MStepSequencerEditor::OnRandomTypes);
        row->Add(*randomValues);
        row->Add(*randomShapes);
    }
    ActualiseAxisRenderer();
}

MStepSequencerEditor::~MStepSequencerEditor()
{
    // The editor (a child, deleted after these members) must not keep the renderers.
    if (GraphEditor != nullptr)
    {
        GraphEditor->AxisRendererX = nullptr;
        GraphEditor->AxisRendererY = nullptr;
    }
}

//==============================================================================
// Presets

bool MStepSequencerEditor::SavePreset(MXmlItem& preset, int index, MControl& control, bool silent,
                                      const MStringT<60>& name)
{
    // The base class goes first, and if it refuses, nothing of the sequence is added to the
    // preset.
    if (!MPresetBase::SavePreset(preset, index, control, silent, name))
        return false;
    MStepSequencePreset::Data data;
    data.Count = CountVariable;
    data.Quantization = Quantization->GetValue();
    std::copy(Steps, Steps + MStepSequencePreset::MaxCount, data.Values);
    if (Oscillator != nullptr)
        std::copy(Oscillator->Normal.StepTypes, Oscillator->Normal.StepTypes + MOscillator::StepCount, data.Types);
    MStepSequencePreset::Save(preset, data, Oscillator != nullptr);
    return true;
}

bool MStepSequencerEditor::LoadPreset(MXmlItem& settings, MControl*)
{
    MStepSequencePreset::Data data;
    // Load keeps this count if the preset has none, so such a preset changes the steps but not
    // their number.
    data.Count = CountVariable;
    MStepSequencePreset::Load(settings, data, Oscillator != nullptr, Graph.MinValue, Graph.MaxValue);
    Count.SetValue(data.Count);
    std::copy(data.Values, data.Values + MStepSequencePreset::MaxCount, Steps);
    Quantization->SetValue(data.Quantization);
    // Shapes past the loaded count stay as they were in the oscillator, because Load left those
    // entries of the record unfilled. Values and shapes must be in place before FullUpdate, which
    // works from the live data.
    if (Oscillator != nullptr)
        std::copy(data.Types, data.Types + data.Count, Oscillator->Normal.StepTypes);
    FullUpdate();
    ActualiseAxisRenderer();
    if (CountKnob != nullptr)
        CountKnob->Actualise();
    // The quantization knob exists only with an oscillator, hence the null test.
    if (QuantizationKnob != nullptr)
        QuantizationKnob->Actualise();
    return true;
}

//==============================================================================
// Updates

bool MStepSequencerEditor::StepBaseLowest() const noexcept
{
    return Oscillator != nullptr && Oscillator->Normal.StepBaseLowest;
}

void MStepSequencerEditor::ActualiseAxisRenderer()
{
    const int count = std::clamp(CountVariable, MStepSequencePreset::MinCount, MStepSequencePreset::MaxCount);
    // The axis runs one past the count so that the last step also has a right edge: 8 steps span 1
    // to 9, eight intervals of one.
    StepNumbers.Initialize(1, count + 1, 1);
    GraphEditor->AxisRendererX = &StepNumbers;
    GraphEditor->AxisRendererY = nullptr;
    Graph.DefaultValue = 0.0;
    const bool base = StepBaseLowest();
    GraphEditor->RangeMinY = base ? 0.0 : -1.0;
    const int levels = Quantization->GetValue();
    Graph.Levels = levels;
    // A value of 1 means no quantization and gets the percent axis, which also keeps levels − 1
    // from being zero below. Five levels are labelled 0 to 4 at positions 0, 0.25, 0.5, 0.75 and
    // 1.
    if (levels > 1)
    {
        QuantizationLevels.Clear();
        for (int i = 0; i < levels; ++i)
            QuantizationLevels.Add(static_cast<double>(i) / (levels - 1),
                                   MContent(MStringT<60>(std::to_string(i).c_str()), MSet<char>(0x18)));
        GraphEditor->AxisRendererY = &QuantizationLevels;
    }
    else
    {
        Percents.Initialize(base ? 0 : -100, 100, 20);
        GraphEditor->AxisRendererY = &Percents;
    }
    GraphEditor->Invalidate();
}

// Makes a change of several steps take effect. The oscillator is initialised before the events are
// sent, so listeners find it up to date; each step in use is announced for both value and type,
// even if unchanged. Without an oscillator it just reports the change and redraws.
void MStepSequencerEditor::FullUpdate()
{
    if (Oscillator != nullptr)
    {
        Oscillator->InitializeByEdited();
        Oscillator->Initialize();
        for (int i = 0; i < CountVariable; ++i)
        {
            MOnItemParams<int> params;
            params.Sender = this;
            params.Item = i;
            MOscillatorStepEvents::StepValueChanged(*Oscillator).ExecuteImmediately(params);
            MOscillatorStepEvents::StepTypeChanged(*Oscillator).ExecuteImmediately(params);
        }
    }
    ExecuteOnChangeImmediately();
    GraphEditor->Invalidate();
}

//==============================================================================
// Handlers

void MStepSequencerEditor::OnStepBaseLowest(MOnItemParams<MCaptionButton*>&)
{
    // The flag must reach the oscillator first, because ActualiseAxisRenderer reads it from there
    // and not from the button's switch.
    if (Oscillator != nullptr)
        Oscillator->Normal.StepBaseLowest = StepBaseSwitch != 0;
    ActualiseAxisRenderer();
    FullUpdate();
}

void MStepSequencerEditor::OnCountChange(MOnNotifyParams&)
{
    ActualiseAxisRenderer();
    FullUpdate();
}

void MStepSequencerEditor::OnQuantizationChange(MOnNotifyParams&)
{
    // Passes the new level number to the graph and swaps the Y axis; the step values themselves
    // stay as they are.
    ActualiseAxisRenderer();
    GraphEditor->Invalidate();
}

void MStepSequencerEditor::OnTypeClick(MOnClickParams&)
{
    // A click alters the SelectedType shared by the type buttons, so the whole window is redrawn
    // and the previously switched button loses its mark.
    Invalidate();
}

void MStepSequencerEditor::OnRandomValues(MOnClickParams&)
{
    const int levels = Quantization->GetValue();
    for (int i = 0; i < CountVariable; ++i)
    {
        const double r = NextUnit();
        if (levels > 1)
        {
            // Picks one of the levels, evenly spaced from −1 to 1. With 5 levels the span is 4: r
            // = 0.7 gives 2.8, rounded to k = 3, so the step becomes −1 + 6 / 4 = 0.5. Rounding
            // gives the two end levels half the share of an inner one.
            const float span = static_cast<float>(levels - 1);
            const float k = std::nearbyint(static_cast<float>(r) * span);
            Steps[i] = -1.0f + 2.0f * k / span;
        }
        else
            Steps[i] = static_cast<float>(2.0 * r - 1.0);
    }
    FullUpdate();
}

void MStepSequencerEditor::OnRandomTypes(MOnClickParams&)
{
    if (Oscillator == nullptr)
        return;
    // The remainder keeps the type within 0 to TypeCount − 1, the range DrawTypeIcon has icons
    // for. Step values are untouched.
    for (int i = 0; i < CountVariable; ++i)
        Oscillator->Normal.StepTypes[i] = static_cast<std::int32_t>(MRand::Global.Draw() % TypeCount);
    FullUpdate();
}

void MStepSequencerEditor::OnCancel(MOnClickParams&)
{
    // Values, count and shapes are all restored before FullUpdate, which loops over the restored
    // count and rebuilds the oscillator from the restored data.
    std::copy(BackupValues, BackupValues + MStepSequencePreset::MaxCount, Steps);
    CountVariable = BackupCount;
    if (Oscillator != nullptr)
        std::copy(BackupTypes, BackupTypes + MOscillator::StepCount, Oscillator->Normal.StepTypes);
    FullUpdate();
}

// The short path for one edited bar: the event goes out for that item alone, without FullUpdate's
// pass over the steps. Listeners get a copy, so changes they make to its fields do not reach the
// graph's own parameters.
void MStepSequencerEditor::OnGraphItemChanged(MOnItemParams<int>& params)
{
    if (Oscillator != nullptr)
    {
        MOnItemParams<int> forwarded = params;
        MOscillatorStepEvents::StepValueChanged(*Oscillator).ExecuteImmediately(forwarded);
    }
    ExecuteOnChangeImmediately();
}

void MStepSequencerEditor::OnOscillatorChanged(MOnNotifyParams& params)
{
    // Refreshes the mirrored switch before the controls are updated, otherwise the caption button
    // would show the old state.
    if (Oscillator != nullptr)
        StepBaseSwitch = Oscillator->Normal.StepBaseLowest ? 1 : 0;
    OnPerformActualise(params);
}

//==============================================================================
// Step type icons

void MStepSequencerEditor::DrawTypeIcon(MBitmap& icon, int type, MControl& control)
{
    // Fills the shape table read below, so it must come first. The type is then limited because it
    // selects the offset into that table.
    MOscillator::InitializeEssentialShapes();
    type = std::clamp(type, 0, TypeCount - 1);
    icon.Create(MVector2DT<int>(TypeIconSize, TypeIconSize));
    MDrawerUsingStyle<MDrawerToMBitmap> drawer(&icon);
    MSetupStyleDrawer(drawer, control);
    const MColor shape = drawer.GetColor(MStdColor::Enum(1));
    icon.Fill(MColor(shape.R, shape.G, shape.B, 0));
    // Chooses a fill that stands out from the outline. Black gets white, a dark colour is
    // brightened until its strongest channel is 255, and one with a channel of 128 or more gets
    // black. For example (60, 30, 0) becomes (255, 127, 0).
    const int largest = std::max({shape.R, shape.G, shape.B});
    MColor contrast(0, 0, 0, shape.A);
    if (largest == 0)
        contrast = MColor(255, 255, 255, shape.A);
    else if (largest < 128)
        contrast = MColor(static_cast<unsigned char>(shape.R * 255 / largest),
                          static_cast<unsigned char>(shape.G * 255 / largest),
                          static_cast<unsigned char>(shape.B * 255 / largest), shape.A);
    const float* curve = MOscillator::StepSequencerShapes + type * MOscillator::StepCurveLength;
    const int last = TypeIconSize - 1;
    MPolygonT<MVector2DT<double>> line;
    // The outline starts and ends on the bottom row, so the curve is joined to the baseline at
    // both sides.
    line.Add(MVector2DT<double>(0, last));
    for (int x = 0; x < TypeIconSize; ++x)
    {
        // Takes one curve point per pixel column, TypeIconSize entries apart, so TypeIconSize ×
        // (TypeIconSize − 1) must stay below StepCurveLength. Rows count downwards: for a size of
        // 32, a curve value of 0.5 gives v = 15.5, a fill from row 16 and a line point at 15.5.
        // The limit keeps the fill inside the icon.
        const double v = last * static_cast<double>(curve[TypeIconSize * x]);
        const int top = std::clamp(last - static_cast<int>(v), 0, last);
        drawer.FillRectangle(MRectT<int>(x, top, x, last), contrast, MColorOp::Overlay);
        line.Add(MVector2DT<double>(x, last - v));
    }
    line.Add(MVector2DT<double>(last, last));
    MLineParams params;
    params.Color = MColor(shape.R, shape.G, shape.B, 255);
    params.Width = 1;
    params.Op = MColorOp::Overlay;
    // The qualified name calls the bitmap drawer's own PolyLineF, bypassing any override in the
    // style wrapper.
    drawer.MDrawerToMBitmap::PolyLineF(line, params, MVector2DT<int>(0, 0));
}
