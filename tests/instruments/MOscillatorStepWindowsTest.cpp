/*
 * Opens the step sequencer and custom shape windows on the fixture's oscillator and checks that
 * they edit its data directly instead of a private copy. The first test follows a full update from
 * the window out to the step events and the change notification. The second covers the X axis
 * labels and value texts, then saves a preset and inspects the file on disk. Windows are built on
 * the fixture's parent window and passed to Open before anything is read from them.
 */
#include "instruments/MOscillatorStepWindows.h"

#include "kernel/MXmlItem.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MOscillatorEditorEvents.h"

#include "OscillatorWindowSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
// The oscillator's step sequencer and custom shape windows: their IDs and what they edit, the
// step events they fire, the custom shape's own preset store and its musical X axis.
//==============================================================================

using namespace OscillatorWindowTest;

namespace
{
using MOscillatorStepWindowsTest = OscillatorWindowFixture;
} // namespace

TEST_F(MOscillatorStepWindowsTest, StepSequencerEditsTheOscillatorsSteps)
{
    // Set above the limit of 32 before the window exists, so the clamping has to come from
    // building or opening it.
    Oscillator->Normal.StepItemCount = 40;
    MOscillatorStepSequencerEditor window(*Window, *Oscillator);
    Open(window);
    EXPECT_EQ(window.ID.GetSTDString(), "SignalGenerator_StepSequencer");
    EXPECT_EQ(window.GetCaptionText().GetSTDString(), "Step sequencer");
    EXPECT_EQ(Oscillator->Normal.StepItemCount, 32) << "the count is clamped in the oscillator";
    // The count is set on Normal, but the graph is compared with the step values of EditedNormal.
    EXPECT_EQ(window.Graph.Values, Oscillator->EditedNormal.StepValues);
    for (const char* id : {"Types", "Quantization", "RandomValues", "RandomShapes"})
        EXPECT_NE(Find(window, id), nullptr) << id;
    EXPECT_EQ(window.UserCaptionButtons[0]->ID.GetSTDString(), "StepBaseLowest");
    EXPECT_NE(window.HelpText.GetSTDString().find("<name>Step sequencer</name> window"), std::string::npos);

    // Every step reports its value and its type through the oscillator's step item events.
    Counter values, types, changes;
    // The counters are added after Open, so only the update requested below is counted.
    MOscillatorStepEvents::StepValueChanged(*Oscillator).Add(&values, &Counter::OnItem);
    MOscillatorStepEvents::StepTypeChanged(*Oscillator).Add(&types, &Counter::OnItem);
    window.OnChange.Add(&changes, &Counter::OnNotify);
    // With three steps a full update must name items 0, 1 and 2 once each and in order, for values
    // and types alike, while OnChange fires once for the whole update.
    Oscillator->Normal.StepItemCount = 3;
    window.FullUpdate();
    EXPECT_EQ(values.Items, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(types.Items, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(changes.Notifications, 1);
    // Addresses are compared because both names must lead to the same event object. A listener
    // added through one accessor is then reached when the other fires.
    EXPECT_EQ(&MOscillatorStepEvents::StepValueChanged(*Oscillator), &Oscillator->EditorEvents.Items2[0]);
    EXPECT_EQ(&MOscillatorStepEvents::SettingsChanged(*Oscillator), &MOscillatorEditorEvents::SettingsChanged(*Oscillator, 0));
}

TEST_F(MOscillatorStepWindowsTest, CustomShapeHasItsOwnPresetsAndAMusicalAxis)
{
    // Held by pointer so that the test can destroy the window at a chosen point.
    auto window = std::make_unique<MOscillatorEnvelopeEditor>(*Window, *Oscillator);
    Open(*window);
    EXPECT_EQ(window->ID.GetSTDString(), "SignalGenerator_EnvelopeEditor");
    EXPECT_EQ(window->GetCaptionText().GetSTDString(), "Edit the signal shape");
    EXPECT_EQ(window->Graph.Envelope, &Oscillator->Normal.CustomShape);
    EXPECT_EQ(window->Presets.ProductName.GetSTDString(), "MOscillatorCustomShape");

    MGraphEditor& graph = *window->GraphEditor;
    // The renderer is a member of the window, so the graph's pointer to it is good only while the
    // window lives.
    EXPECT_EQ(graph.AxisRendererX, &window->Musical);
    const auto& labels = window->Musical.GetItems();
    // The axis runs from 1 to 5 with four labels per unit, so 4 * 4 + 1 = 17 including the end.
    // Label 1 reads "1.2", the second quarter of the first unit, and the end label is blank.
    ASSERT_EQ(labels.size(), 17u);
    EXPECT_EQ(labels[1].Content.GetText().GetSTDString(), "1.2");
    EXPECT_EQ(labels[16].Content.GetText().GetSTDString(), "");
    // Unlike the axis labels, the value text is a plain decimal with two places, so 2.345 reads
    // "2.35".
    const std::pair<double, const char*> texts[] = {{1.0, "1.00"}, {2.345, "2.35"}, {5.0, "5.00"}};
    for (auto [value, text] : texts)
        EXPECT_EQ(graph.XUnitNameCallback(&graph, value).GetSTDString(), text);
    const MRectT<int>& area = graph.GraphRect;
    // Searching backwards from position 0 tests for a prefix, as more text may follow the X value.
    // The left edge of the graph stands for 1 and the right edge for 5.
    EXPECT_EQ(graph.GetUnitTextPos(MVector2DT<double>(area.Left, area.Bottom)).GetSTDString().rfind("1.00", 0), 0u);
    EXPECT_EQ(graph.GetUnitTextPos(MVector2DT<double>(area.Right, area.Bottom)).GetSTDString().rfind("5.00", 0), 0u);

    // A saved custom shape lands in the store of its own kind, not among envelope presets.
    window->Presets.AddNamedPreset(*window, MStringT<60>("Bump"), false, true);
    const std::string file = window->Presets.GetPresetFilePath(false).GetSTDString();
    EXPECT_NE(file.find("MOscillatorCustomShape.presets"), std::string::npos) << file;
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    std::ifstream stream(file, std::ios::binary);
    // Read as raw bytes, so the check relies on the preset name being stored as readable text.
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("Bump"), std::string::npos);
    // Same folder, different file name. The check needs a folder in which no earlier test has
    // saved an envelope preset.
    const std::string envelopes = std::filesystem::path(file).replace_filename("menvelope.presets").string();
    EXPECT_FALSE(std::filesystem::exists(envelopes));
    // The graph and area references were reached through the window and must not be used after
    // this.
    window.reset();
}
