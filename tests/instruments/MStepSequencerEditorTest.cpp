/*
 * Runs the step sequencer window on memory the tests own, and reads the results back from that
 * memory. The fixture builds the editor either on its own count and steps or on those of an
 * oscillator; tests then call handlers directly, send mouse events to the graph, or post a script
 * to the window system. Where a handler is called directly, the control's value is set first. The
 * random handlers draw from the shared MRand::Global, so tests seed it before using them. Preset
 * loading, the special-value text and the painted shape are also tested without the window.
 */
#include "instruments/MStepSequencerEditor.h"

#include "kernel/MRand.h"
#include "kernel/MXmlItem.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MOscillator.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/core/MCaptionButton.h"

#include "../common/MRecordingDrawer.h"
#include "../mwindows/controls/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

//==============================================================================
// The step sequencer window in the built-in style, with and without an oscillator: the count
// clamped in the caller's variable, quantization labels and snapping, Cancel, random values and
// shapes on a seeded generator, the "MStepSequence" presets both ways and bounded when read,
// and the shape layer's columns.
//==============================================================================

namespace
{
// Holds one editor at a time together with the storage it edits when there is no oscillator.
class MStepSequencerEditorTest : public MDialogTest
{
protected:
    void TearDown() override
    {
        // The editor was built on *Window, so it goes before the base class tears down; as a
        // member it would otherwise live until the fixture itself is destroyed.
        Editor.reset();
        MDialogTest::TearDown();
    }

    // Builds and shows the editor on the oscillator's count and edited steps, or on the fixture's
    // Count and Steps when oscillator is null. The raw count is stored before the constructor
    // runs, so the tests see what the editor makes of a value out of range. The returned reference
    // is valid until Editor is reset or Make is called again.
    MStepSequencerEditor& Make(int count, MOscillator* oscillator = nullptr)
    {
        Count = count;
        int& variable = oscillator != nullptr ? oscillator->Normal.StepItemCount : Count;
        variable = count;
        double* steps = oscillator != nullptr ? oscillator->EditedNormal.StepValues : Steps;
        Editor = std::make_unique<MStepSequencerEditor>(*Window, "EnvelopeStepSequencerEditor", "Step sequencer",
                                                        variable, steps, oscillator, nullptr);
        Editor->Style = &Style;
        Editor->FirstInitialize();
        Editor->Show();
        Editor->GraphEditor->ActualiseState();
        return *Editor;
    }

    /** A left press on bar index at the value fraction (0 bottom, 1 top) of the graph area. */
    void DrawAt(int index, double fraction, int count)
    {
        MGraphEditor& graph = *Editor->GraphEditor;
        const MRectT<int>& g = graph.GraphRect;
        MSystemEventParams event;
        event.Control = &graph;
        event.Type = MSystemEventType::LeftButtonDown;
        // Aims at the middle of the bar: for index 3 of 8 in an area 400 wide, 3.5 * 400 / 8 is
        // 175 from the left.
        const int x = g.Left + int((index + 0.5) * (g.Right - g.Left) / count);
        const int y = g.Bottom - int(std::lround(fraction * (g.Bottom - g.Top)));
        // GraphRect is relative to the control, while the event position is in window coordinates.
        event.Position = graph.WindowPosition + MVector2DT<int>(x, y);
        Editor->Graph.Event(graph, event);
        event.Type = MSystemEventType::LeftButtonUp;
        Editor->Graph.Event(graph, event);
    }

    // Searches depth first and goes by the modal value, so it depends on neither the caption nor
    // the id of the button. Returns null when the tree has none.
    static MButton* FindCancel(MControl& root)
    {
        auto* button = dynamic_cast<MButton*>(&root);
        if (button != nullptr && button->ModalValue == MModalValue::Cancel)
            return button;
        for (MControl* child : root.SubControls)
            if (MButton* found = FindCancel(*child))
                return found;
        return nullptr;
    }

    static bool HasCaptionButton(MControl& control, const char* id)
    {
        for (int i = 0; i < control.UserCaptionButtons.Count; ++i)
            if (control.UserCaptionButtons[i]->ID.GetSTDString() == id)
                return true;
        return false;
    }

    // The editor edits these two only when Make gets no oscillator; with one, Steps stays
    // untouched.
    int Count = 8;
    double Steps[32] = {};
    std::unique_ptr<MStepSequencerEditor> Editor;
};

// Keeps the order of the list, so front() is the label of the axis's lowest value.
std::vector<std::string> Labels(MAxisRendererList& list)
{
    std::vector<std::string> texts;
    for (const auto& item : list.GetItems())
        texts.push_back(item.Content.GetText().GetSTDString());
    return texts;
}
} // namespace

TEST_F(MStepSequencerEditorTest, CountIsClampedInTheCallersVariable)
{
    // The allowed range is 2 to 32; the pairs include both limits and their nearest outside
    // neighbours, 1 and 33.
    const std::pair<int, int> cases[] = {{40, 32}, {0, 2}, {-5, 2}, {1, 2}, {2, 2}, {32, 32}, {33, 32}, {8, 8}};
    for (auto [given, expected] : cases)
    {
        Make(given);
        EXPECT_EQ(Count, expected) << given;
        EXPECT_EQ(Editor->Count.GetValue(), expected) << given;
        // Make constructs the new editor before the assignment destroys the old one; resetting
        // here keeps two from existing at once.
        Editor.reset();
    }
}

TEST_F(MStepSequencerEditorTest, WithoutOscillatorOnlyBarsAndTheCount)
{
    MStepSequencerEditor& editor = Make(8);
    EXPECT_EQ(Find(editor, "Types"), nullptr);
    EXPECT_EQ(Find(editor, "Quantization"), nullptr);
    EXPECT_EQ(Find(editor, "RandomValues"), nullptr);
    EXPECT_EQ(Find(editor, "RandomShapes"), nullptr);
    EXPECT_NE(Find(editor, "Count"), nullptr);
    EXPECT_FALSE(HasCaptionButton(editor, "StepBaseLowest"));
    // Without quantization the vertical axis shows percentages, and as the values run from -1 to 1
    // the lowest label is -100%.
    EXPECT_EQ(editor.GraphEditor->AxisRendererY, &editor.Percents);
    EXPECT_EQ(Labels(editor.Percents).front(), "-100%");
    EXPECT_EQ(Labels(editor.StepNumbers).size(), 9u) << "1 to 8 and the empty last label";

    // Drawing without quantization gives any value, rounded to single precision.
    DrawAt(3, 0.8, 8);
    // A height of 0.8 stands for about 0.8 * 2 - 1 = 0.6; the lower bound leaves room for rounding
    // to whole pixels.
    EXPECT_GT(Steps[3], 0.4);
    EXPECT_EQ(Steps[3], static_cast<float>(Steps[3]));
}

TEST_F(MStepSequencerEditorTest, WithOscillatorTypesQuantizationRandomAndBase)
{
    auto oscillator = std::make_unique<MOscillator>();
    MStepSequencerEditor& editor = Make(8, oscillator.get());
    // Type0 and Type36 are the two ends of the 37 step types.
    for (const char* id : {"Types", "Type0", "Type36", "Quantization", "RandomValues", "RandomShapes"})
        EXPECT_NE(Find(editor, id), nullptr) << id;
    EXPECT_TRUE(HasCaptionButton(editor, "StepBaseLowest"));
    EXPECT_EQ(editor.Quantization->GetText(), MStringT<60>("Off"));
    // The expected bottom is derived from the flag, so this holds whatever base a new oscillator
    // starts with.
    EXPECT_EQ(editor.GraphEditor->RangeMinY, oscillator->Normal.StepBaseLowest ? 0.0 : -1.0);
}

TEST_F(MStepSequencerEditorTest, OutsideCountsAndQuantizationsAreBounded)
{
    // The oscillator reads its quantization from its own form unbounded; the bars read the count at
    // every paint and event. Neither may reach past the 32 steps or the 1-100 levels.
    for (auto [given, expected] : {std::pair{0, 1}, std::pair{-3, 1}, std::pair{500, 100}, std::pair{9, 9}})
    {
        auto oscillator = std::make_unique<MOscillator>();
        oscillator->Normal.StepQuantization = given;
        Make(8, oscillator.get());
        // The bound is written back into the oscillator, not just applied to what the editor
        // shows.
        EXPECT_EQ(oscillator->Normal.StepQuantization, expected) << given;
        EXPECT_EQ(Editor->Graph.Levels, expected) << given;
        Editor.reset();
    }
    // A graph used alone reads the count through its pointer at each call, so the later change to
    // -4 is seen without telling it. Its lower bound is 0, unlike the editor's 2.
    MStepSequencerGraph graph;
    double values[32] = {};
    std::int32_t count = 40;
    graph.Values = values;
    graph.ItemCount = &count;
    EXPECT_EQ(graph.GetCount(), 32);
    count = -4;
    EXPECT_EQ(graph.GetCount(), 0);
}

TEST_F(MStepSequencerEditorTest, StepBaseSwitchAndOutsideChanges)
{
    auto oscillator = std::make_unique<MOscillator>();
    oscillator->Normal.StepBaseLowest = false;
    MStepSequencerEditor& editor = Make(8, oscillator.get());
    ASSERT_NE(editor.StepBaseButton, nullptr);
    EXPECT_EQ(editor.StepBaseButton->Value.Get(), 0);
    EXPECT_EQ(editor.GraphEditor->RangeMinY, -1.0);

    // The handler is called directly, so the button first gets the value that a click would have
    // left in it.
    editor.StepBaseButton->Value.Write(1);
    MOnItemParams<MCaptionButton*> click;
    editor.OnStepBaseLowest(click);
    EXPECT_TRUE(oscillator->Normal.StepBaseLowest);
    EXPECT_EQ(editor.GraphEditor->RangeMinY, 0.0);
    EXPECT_EQ(Labels(editor.Percents).front(), "0%");

    // The owner changed the flag elsewhere and tells the open editors.
    oscillator->Normal.StepBaseLowest = false;
    MOnNotifyParams changed;
    // The event belongs to this oscillator, and immediate execution lets the button be checked
    // without running the event queue.
    MOscillatorStepEvents::SettingsChanged(*oscillator).ExecuteImmediately(changed);
    EXPECT_EQ(editor.StepBaseButton->Value.Get(), 0);
}

TEST_F(MStepSequencerEditorTest, QuantizationFiveLabelsAndSnapsDrawingAndRandomValues)
{
    auto oscillator = std::make_unique<MOscillator>();
    oscillator->Normal.StepBaseLowest = false;
    MStepSequencerEditor& editor = Make(8, oscillator.get());
    // Five levels divide the range from -1 to 1 into four steps of 0.5, and the axis labels number
    // them from 0 to 4.
    editor.Quantization->SetValue(5);
    MOnNotifyParams params;
    editor.OnQuantizationChange(params);
    EXPECT_EQ(editor.Graph.Levels, 5);
    EXPECT_EQ(editor.GraphEditor->AxisRendererY, &editor.QuantizationLevels);
    EXPECT_EQ(Labels(editor.QuantizationLevels), (std::vector<std::string>{"0", "1", "2", "3", "4"}));

    const std::set<double> levels{-1.0, -0.5, 0.0, 0.5, 1.0};
    const double* steps = oscillator->EditedNormal.StepValues;
    int index = 0;
    // Most of these heights lie between levels: 0.97 stands for 0.94 and has to snap to 1.0. Each
    // goes to its own bar, so no press hides the result of an earlier one.
    for (double fraction : {0.0, 0.1, 0.2, 0.33, 0.5, 0.62, 0.8, 0.97})
    {
        DrawAt(index, fraction, 8);
        EXPECT_TRUE(levels.count(steps[index]) == 1) << fraction << " gave " << steps[index];
        ++index;
    }
    EXPECT_EQ(steps[0], -1.0);
    EXPECT_EQ(steps[4], 0.0);
    EXPECT_EQ(steps[7], 1.0);

    MRand::Global.SetState(12345);
    MOnClickParams click;
    std::set<double> seen;
    // 20 rounds of 8 steps make 160 draws, enough to expect all five levels; the fixed seed makes
    // the outcome the same on each run.
    for (int round = 0; round < 20; ++round)
    {
        editor.OnRandomValues(click);
        for (int i = 0; i < 8; ++i)
        {
            ASSERT_TRUE(levels.count(steps[i]) == 1) << steps[i];
            seen.insert(steps[i]);
        }
    }
    EXPECT_EQ(seen, levels);
}

TEST_F(MStepSequencerEditorTest, RandomValuesFollowTheGeneratorAndLeaveLaterSteps)
{
    MStepSequencerEditor& editor = Make(4);
    std::fill(std::begin(Steps), std::end(Steps), 0.25);
    MRand::Global.SetState(777);
    // A second generator with the same seed predicts the draws, one for each step in order.
    MRand expected;
    expected.SetState(777);
    MOnClickParams click;
    editor.OnRandomValues(click);
    for (int i = 0; i < 4; ++i)
    {
        const unsigned int draw = expected.Draw();
        // The largest draw would give exactly 1, so it is turned into 0 and r stays below 1. A
        // draw near the middle, r = 0.5, becomes a step of 0, and r = 0 becomes -1.
        const double r = draw == 4294967295u ? 0.0 : draw / 4294967295.0;
        EXPECT_EQ(Steps[i], static_cast<float>(2.0 * r - 1.0)) << i;
    }
    EXPECT_EQ(Steps[4], 0.25);
    EXPECT_EQ(Steps[31], 0.25);
    editor.OnRandomTypes(click);
    // Equal next draws show that the global generator advanced by exactly four, so the random
    // values took one draw per step and the random types none.
    EXPECT_EQ(MRand::Global.Draw(), expected.Draw()) << "without an oscillator random shapes draw nothing";
}

TEST_F(MStepSequencerEditorTest, CancelRestoresValuesCountAndTypes)
{
    auto oscillator = std::make_unique<MOscillator>();
    for (int i = 0; i < 32; ++i)
    {
        oscillator->EditedNormal.StepValues[i] = (i % 5) * 0.25 - 0.5;
        oscillator->Normal.StepTypes[i] = i % 7;
    }
    // Copied before the editor exists, so these are the caller's own values and not something the
    // editor has already adjusted.
    std::vector<double> values(oscillator->EditedNormal.StepValues, oscillator->EditedNormal.StepValues + 32);
    std::vector<int> types(oscillator->Normal.StepTypes, oscillator->Normal.StepTypes + 32);
    MStepSequencerEditor& editor = Make(12, oscillator.get());
    MRand::Global.SetState(99);
    MOnClickParams click;
    editor.OnRandomValues(click);
    editor.OnRandomTypes(click);
    editor.Count.SetValue(20);
    MOnNotifyParams notify;
    editor.OnCountChange(notify);
    const double* steps = oscillator->EditedNormal.StepValues;
    // Makes sure the edits really changed something; otherwise the comparisons after Cancel would
    // pass without any restoring.
    ASSERT_NE(std::vector<double>(steps, steps + 32), values);
    ASSERT_NE(std::vector<int>(oscillator->Normal.StepTypes, oscillator->Normal.StepTypes + 32), types);
    ASSERT_EQ(oscillator->Normal.StepItemCount, 20);

    int changes = 0;
    // Counts the notifications of OnChange. It is attached after the edits, so only what Cancel
    // triggers is counted.
    struct Counter : MEventTarget
    {
        int* Changes;
        void On(MOnNotifyParams&) { ++*Changes; }
    } counter;
    counter.Changes = &changes;
    editor.OnChange.Add(&counter, &Counter::On);
    MButton* cancel = FindCancel(editor);
    ASSERT_NE(cancel, nullptr);
    cancel->Click(cancel->WindowPosition);
    // Runs the events the click has queued before anything is compared.
    MEventProcessor::Global.ExecuteEvents();
    // All 32 steps are compared although the count is 12, so entries beyond the count must survive
    // Cancel as well.
    EXPECT_EQ(std::vector<double>(steps, steps + 32), values);
    EXPECT_EQ(std::vector<int>(oscillator->Normal.StepTypes, oscillator->Normal.StepTypes + 32), types);
    EXPECT_EQ(oscillator->Normal.StepItemCount, 12);
    EXPECT_GE(changes, 1);
    // The rendered steps are a separate array from the edited ones, so restoring the edited array
    // alone would not be enough.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(oscillator->RenderedNormal.StepValues[i], values[i]) << "the oscillator took the restored steps over";
}

TEST_F(MStepSequencerEditorTest, DrawingWithASelectedTypeStampsIt)
{
    auto oscillator = std::make_unique<MOscillator>();
    MStepSequencerEditor& editor = Make(8, oscillator.get());
    std::vector<int> typeEvents, valueEvents;
    // Collects the step index that each event carries, with type and value changes kept apart.
    struct Listener : MEventTarget
    {
        std::vector<int>* Types;
        std::vector<int>* Values;
        void OnType(MOnItemParams<int>& p) { Types->push_back(p.Item); }
        void OnValue(MOnItemParams<int>& p) { Values->push_back(p.Item); }
    } listener;
    listener.Types = &typeEvents;
    listener.Values = &valueEvents;
    MOscillatorStepEvents::StepTypeChanged(*oscillator).Add(&listener, &Listener::OnType);
    MOscillatorStepEvents::StepValueChanged(*oscillator).Add(&listener, &Listener::OnValue);
    DrawAt(2, 0.9, 8);
    // With no type selected, drawing changes the value only: the step keeps type 0 and no type
    // event is sent.
    EXPECT_EQ(oscillator->Normal.StepTypes[2], 0);
    EXPECT_TRUE(typeEvents.empty());
    EXPECT_EQ(valueEvents, std::vector<int>{2});

    auto* button = dynamic_cast<MButton*>(Find(editor, "Type17"));
    ASSERT_NE(button, nullptr);
    const MVector2DT<int> size = button->GetCurrentSize();
    // The click on the type button goes through the window system as a script, aimed at the
    // button's centre in window coordinates, so the button's own wiring is tested too.
    const std::string at = std::to_string(button->WindowPosition.X + size.X / 2) + " " +
                           std::to_string(button->WindowPosition.Y + size.Y / 2);
    Gui.System->PostScript(editor, "move " + at + "\npress " + at + "\nrelease " + at);
    Gui.System->RunQueue();
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(editor.Graph.SelectedType, 17);
    DrawAt(5, 0.2, 8);
    EXPECT_EQ(oscillator->Normal.StepTypes[5], 17);
    // Only the second drawing stamped a type, while both drawings reported a value.
    EXPECT_EQ(typeEvents, std::vector<int>{5});
    EXPECT_EQ(valueEvents, (std::vector<int>{2, 5}));
}

//==============================================================================
// Presets

TEST_F(MStepSequencerEditorTest, PresetsRoundTripWithAndWithoutTypes)
{
    for (bool withOscillator : {false, true})
    {
        auto oscillator = withOscillator ? std::make_unique<MOscillator>() : nullptr;
        MStepSequencerEditor& editor = Make(6, oscillator.get());
        double* steps = withOscillator ? oscillator->EditedNormal.StepValues : Steps;
        for (int i = 0; i < 32; ++i)
            steps[i] = static_cast<float>(std::sin(i * 0.7));
        if (oscillator)
        {
            // Gives 0, 5, 10, 15, 20, 25 for the six steps in use: step 0 covers the type that is
            // not written and step 1 one that is.
            for (int i = 0; i < 32; ++i)
                oscillator->Normal.StepTypes[i] = (i * 5) % 37;
            editor.Quantization->SetValue(7);
        }
        MXmlItem preset;
        ASSERT_TRUE(editor.SavePreset(preset, 0, editor, true, MStringT<60>()));
        EXPECT_TRUE(preset.HasAttribute(MStringAndHashT<24>("Item31"))) << "all 32 values, also beyond the count";
        EXPECT_EQ(preset.HasAttribute(MStringAndHashT<24>("Quantization")), withOscillator);
        EXPECT_FALSE(preset.HasAttribute(MStringAndHashT<24>("Types0"))) << "type 0 is not written";
        EXPECT_EQ(preset.HasAttribute(MStringAndHashT<24>("Types1")), withOscillator);
        EXPECT_FALSE(preset.HasAttribute(MStringAndHashT<24>("Types6"))) << "only the first count types";

        const std::vector<double> saved(steps, steps + 32);
        std::vector<int> savedTypes;
        if (oscillator)
            savedTypes.assign(oscillator->Normal.StepTypes, oscillator->Normal.StepTypes + 6);
        // Everything saved is overwritten first, so a value that LoadPreset failed to set would
        // show up as 0.5.
        std::fill(steps, steps + 32, 0.5);
        editor.Count.SetValue(20);
        if (oscillator)
        {
            // Type 3 is not among the saved ones. Step 0 has no entry in the preset, so loading
            // has to set it back to 0 instead of keeping the 3.
            std::fill(oscillator->Normal.StepTypes, oscillator->Normal.StepTypes + 32, 3);
            editor.Quantization->SetValue(1);
        }
        ASSERT_TRUE(editor.LoadPreset(preset, nullptr));
        EXPECT_EQ(std::vector<double>(steps, steps + 32), saved);
        if (oscillator)
        {
            EXPECT_EQ(oscillator->Normal.StepItemCount, 6);
            EXPECT_EQ(std::vector<int>(oscillator->Normal.StepTypes, oscillator->Normal.StepTypes + 6), savedTypes);
            EXPECT_EQ(editor.Quantization->GetValue(), 7);
            EXPECT_EQ(editor.Graph.Levels, 7);
        }
        else
            EXPECT_EQ(Count, 6);
        Editor.reset();
    }
}

TEST_F(MStepSequencerEditorTest, LoadedPresetsAreBounded)
{
    // Key and Value are the single attribute put into an otherwise empty preset; the remaining
    // fields are the expected results.
    struct Case
    {
        const char* Name;
        const char* Key;
        MVariant Value;
        int Count, Quantization;
        double Item3;
        int Type2;
    };
    const double nan = std::nan(""), inf = INFINITY;
    // Numbers out of range go to the nearest limit, so an item of 5 becomes 1 and type 99 becomes
    // 36, but NaN and infinity become 0. The huge count is 2 to the power 40, whose low 32 bits
    // are all zero: cut to 32 bits before clamping it would end as 2, not 32.
    const Case cases[] = {
        {"count 40", "Count", MVariant(int32_t(40)), 32, 1, 0.0, 0},
        // Only the first count types are read: the third keeps what it had.
        {"count 0", "Count", MVariant(int32_t(0)), 2, 1, 0.0, 5},
        {"count huge", "Count", MVariant(int64_t(1) << 40), 32, 1, 0.0, 0},
        {"quantization 0", "Quantization", MVariant(int32_t(0)), 8, 1, 0.0, 0},
        {"quantization 1000", "Quantization", MVariant(int32_t(1000)), 8, 100, 0.0, 0},
        {"item NaN", "Item3", MVariant(nan), 8, 1, 0.0, 0},
        {"item infinite", "Item3", MVariant(-inf), 8, 1, 0.0, 0},
        {"item 5", "Item3", MVariant(5.0), 8, 1, 1.0, 0},
        {"item -0.25", "Item3", MVariant(-0.25), 8, 1, -0.25, 0},
        {"type 99", "Types2", MVariant(int32_t(99)), 8, 1, 0.0, 36},
        {"type -3", "Types2", MVariant(int32_t(-3)), 8, 1, 0.0, 0},
    };
    for (const Case& c : cases)
    {
        MXmlItem preset;
        preset.SetAttribute(MStringAndHashT<24>(c.Key), c.Value);
        MStepSequencePreset::Data data;
        // Start values that differ from the defaults show what a missing entry does: the count
        // keeps its 8, while values and the types within the count become 0.
        data.Count = 8;
        std::fill(std::begin(data.Values), std::end(data.Values), 0.75);
        std::fill(std::begin(data.Types), std::end(data.Types), 5);
        MStepSequencePreset::Load(preset, data, true, -1.0, 1.0);
        EXPECT_EQ(data.Count, c.Count) << c.Name;
        EXPECT_EQ(data.Quantization, c.Quantization) << c.Name;
        EXPECT_EQ(data.Values[3], c.Item3) << c.Name;
        EXPECT_EQ(data.Values[0], 0.0) << c.Name << ": a missing value is 0";
        EXPECT_EQ(data.Types[2], c.Type2) << c.Name;
    }

    // Entries may be child elements carrying "value"; they win over attributes.
    MXmlItem preset;
    preset.SetAttribute(MStringAndHashT<24>("Item4"), MVariant(0.5));
    // The same entry exists in both forms with opposite signs, so the result tells which one was
    // read.
    preset.GetSubItem("Item4")->SetAttribute(MStringAndHashT<24>("value"), MVariant(-0.5));
    preset.GetSubItem("Types1")->SetAttribute(MStringAndHashT<24>("value"), MVariant(int32_t(12)));
    MStepSequencePreset::Data data;
    MStepSequencePreset::Load(preset, data, true, -1.0, 1.0);
    EXPECT_EQ(data.Values[4], -0.5);
    EXPECT_EQ(data.Types[1], 12);
    MStepSequencePreset::Load(preset, data, false, -1.0, 1.0);
    EXPECT_EQ(data.Types[1], 12) << "types are read only with an oscillator";
}

TEST_F(MStepSequencerEditorTest, SpecialValueShowsItsText)
{
    // 0 lies outside the range of 1 to 100, so binding alone must already correct the variable.
    int stored = 0;
    MValueIntWithSpecialValue0 value(MTypeStorage<int, int>::Bind(stored), 1, "Off", 1, 100);
    EXPECT_EQ(stored, 1) << "clamped into the range";
    EXPECT_EQ(value.GetText(), MStringT<60>("Off"));
    // The argument is a position in the range, not a value: position 0 is the value 1, shown as
    // Off, and position 4 is the value 5.
    EXPECT_EQ(value.GetAvailableValueText(0), MStringT<60>("Off"));
    EXPECT_EQ(value.GetAvailableValueText(4), MStringT<60>("5"));
    value.SetValue(1000);
    EXPECT_EQ(stored, 100);
    EXPECT_EQ(value.GetText(), MStringT<60>("100"));
    EXPECT_EQ(value.GetSmallStep(), 1);
    EXPECT_EQ(value.GetLargeStep(), 10);
}

//==============================================================================
// The shape layer

TEST_F(MStepSequencerEditorTest, ShapeColumnsCoverWideGraphsWithoutGaps)
{
    auto oscillator = std::make_unique<MOscillator>();
    oscillator->Normal.StepItemCount = 4;
    MStepSequencerGraph graph;
    graph.Values = oscillator->EditedNormal.StepValues;
    graph.ItemCount = &oscillator->Normal.StepItemCount;
    graph.Oscillator = oscillator.get();
    for (int width : {300, 8192, 9000})
    {
        MGraphEditor& editor = *new MGraphEditor(*Window, "graph");
        // The right edge is inclusive, hence the - 1: the area is exactly width columns wide, and
        // its rows run from 5 to 104.
        editor.GraphRect = MRectT<int>(10, 5, 10 + width - 1, 104);
        MRecordingDrawer drawer;
        // Wider than the widest graph, so clipping cannot be what limits the number of columns.
        drawer.SetClipRect(MRectT<int>(0, 0, 20000, 200));
        graph.Paint(editor, drawer);
        // The shape has one point for each pixel column, at every width.
        ASSERT_EQ(graph.Points.Count, width);
        for (int i = 0; i < graph.Points.Count; ++i)
        {
            const double y = graph.Points[i].Y;
            ASSERT_GE(y, 5.0 - 1e-9);
            ASSERT_LE(y, 104.0 + 1e-9);
        }
        // Steps alternate +1 and -1: the first quarter sits on the top, the second on the bottom.
        EXPECT_NEAR(graph.Points[0].Y, 5.0, 1e-9) << width;
        // Four steps take a quarter of the width each; two columns past the border is clearly
        // inside the second step, for width 300 at column 77.
        EXPECT_NEAR(graph.Points[width / 4 + 2].Y, 104.0, 1e-9) << width;
        delete &editor;
    }
}
