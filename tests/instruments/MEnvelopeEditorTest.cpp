/*
 * Exercises the envelope editor control and window without mouse input: the tests change envelopes
 * directly and call the graph's functions themselves. Events are counted by small targets attached
 * to OnChange or OnItemChange, which shows both that a change is passed on and that it is reported
 * just once. Presets travel through an XML item from one control to another, and the preview curve
 * is checked from the calls a recording drawer has noted.
 */
#include "instruments/MEnvelopeEditor.h"

#include "instruments/MGraphEditor.h"
#include "instruments/MInstruments.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControlXmlLoader.h"

#include "../common/MRecordingDrawer.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

//==============================================================================
// The envelope editor control and window: their envelope, change events, Cancel, the
// "menvelope" presets and their preview curve, and the "grapheditor" element.
//==============================================================================

namespace
{
// Ignores the parameters and counts the calls, so a test can tell one notification from none or
// several.
struct Counter : MEventTarget
{
    void OnNotify(MOnNotifyParams&) { ++Count; }
    int Count = 0;
};

// The list is edited directly, so the change is counted once at the end, after all points are in
// place.
void SetPoints(MEnvelope& envelope, std::initializer_list<std::pair<double, double>> points)
{
    envelope.Points.Clear();
    for (const auto& [x, y] : points)
        envelope.Points.Add(new MEnvelopeItem(x, y));
    envelope.CountChange();
}

class MEnvelopeEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window = &Gui.MakeWindow("w", MVector2DT<int>(400, 300));
        Gui.Show(*Window);
    }
    // Runs the events still waiting in the global queue while the GUI and its window exist;
    // otherwise they would be left for a later test.
    void TearDown() override { MEventProcessor::Global.ExecuteEvents(); }

    MTestGUI Gui;
    MControl* Window = nullptr;
};
} // namespace

TEST_F(MEnvelopeEditorTest, ControlEditsTheCallersEnvelopeAndRefiresItsChanges)
{
    MEnvelope envelope;
    envelope.MinX = -0.5;
    SetPoints(envelope, {{0.0, 0.0}, {1.0, 1.0}});
    // The 50 becomes the minimal client size in both directions. The final 1 attaches the percent
    // scale to the editor; the next test passes 0 and finds no axis renderer.
    auto* control = new MEnvelopeEditorControl(*Window, "Env", &envelope, "Shape", 50, 1);
    EXPECT_EQ(control->Graph.Envelope, &envelope);
    EXPECT_TRUE(control->IsEnabled());
    EXPECT_EQ(control->GraphEditor->MinimalClientSize, MVector2DT<int>(50, 50));
    EXPECT_EQ(control->GraphEditor->AxisRendererX, &control->PercentsX);
    // The first label comes from MinX: -0.5 times 100 is -50%.
    EXPECT_EQ(control->PercentsX.GetItems().front().Content.GetText().GetSTDString(), "-50%");
    EXPECT_DOUBLE_EQ(control->GraphEditor->RangeMinX, -0.5) << "the editor takes the envelope's range";

    Counter changes;
    control->OnChange.Add(&changes, &Counter::OnNotify);
    control->Graph.ExecuteOnChangeEvents(1);
    EXPECT_EQ(changes.Count, 1);
    // The envelope lives on the stack, so a control that deleted it would destroy it twice.
    delete control;
    EXPECT_EQ(envelope.GetCount(), 2) << "the caller's envelope outlives the control";
}

TEST_F(MEnvelopeEditorTest, ControlWithoutEnvelopeIsDisabledWithItsOwn)
{
    // For a null envelope the control supplies one of its own, so its graph still has something to
    // point to, and disables itself.
    auto* control = new MEnvelopeEditorControl(*Window, "Env", nullptr, MStringT<60>(), 0, 0);
    EXPECT_FALSE(control->IsEnabled());
    EXPECT_NE(control->Graph.Envelope, nullptr);
    EXPECT_EQ(control->GraphEditor->MinimalClientSize, MVector2DT<int>(0, 0)) << "minSize 0 keeps the default";
    EXPECT_EQ(control->GraphEditor->AxisRendererX, nullptr);
    // The percent labels are filled in even though no axis uses them here; the default maximum of
    // 1 gives 100%.
    EXPECT_EQ(control->PercentsY.GetItems().back().Content.GetText().GetSTDString(), "100%");
}

TEST_F(MEnvelopeEditorTest, GraphEditorElementMakesAnEnabledLineWithoutCaption)
{
    MInstruments::Initialize();
    MXmlItem definition("window");
    // Only an id is set. The missing caption must end up as empty text, and the missing envelope
    // as the default line from 0 to 1.
    definition.AddSubItem("grapheditor")->SetAttribute("id", MVariant(MStringT<60>("Curve")));
    MControlXmlLoader::CreateChildren(*Window, definition, 0);
    MEnvelopeEditorControlEnabled* control = nullptr;
    for (MControl* child : Window->SubControls)
        if (auto* found = dynamic_cast<MEnvelopeEditorControlEnabled*>(child))
            control = found;
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->IsEnabled());
    EXPECT_TRUE(control->GetCaptionText().IsEmpty()) << "no \"0\" caption";
    const MEnvelope& envelope = *control->Graph.Envelope;
    ASSERT_EQ(envelope.GetCount(), 2);
    EXPECT_EQ(envelope.GetPoint(0).y, 0.0);
    EXPECT_EQ(envelope.GetPoint(1).y, 1.0);
}

TEST_F(MEnvelopeEditorTest, CancelRestoresPointsRangesAndModeAndFiresOnce)
{
    MEnvelope envelope;
    SetPoints(envelope, {{0.0, 0.2}, {0.5, 0.7}, {1.0, 0.4}});
    // The window has to be created before the edits below, because the state at this moment is
    // what Cancel brings back.
    auto* editor = new MEnvelopeEditor(*Window, "EnvelopeEditor", "Edit", envelope);
    Counter changes;
    editor->OnChange.Add(&changes, &Counter::OnNotify);

    // The edits touch a value, the number of points, a range and the mode, so a Cancel that
    // restores only some of them fails.
    envelope.GetPoint(1).y = 0.9;
    envelope.Points.DeleteIndex(2);
    envelope.MaxY = 3;
    envelope.Mode = MEnvelopeMode::Drawing;
    editor->Graph.ExecuteOnChangeEvents(1);
    EXPECT_EQ(changes.Count, 1) << "a point change fires the window's change event";

    // Starting again from zero separates the event fired by Cancel from the one before it.
    changes.Count = 0;
    const int32_t counter = envelope.ChangeCounter;
    MOnNotifyParams click;
    editor->OnCancel(click);
    EXPECT_EQ(changes.Count, 1);
    ASSERT_EQ(envelope.GetCount(), 3);
    EXPECT_EQ(envelope.GetPoint(1).y, 0.7);
    EXPECT_EQ(envelope.MaxY, 1.0);
    EXPECT_EQ(envelope.Mode, MEnvelopeMode::Normal);
    // The counter has to move on even though the old points return; otherwise code that compares
    // counters would miss the change.
    EXPECT_NE(envelope.ChangeCounter, counter);
    delete editor;
}

TEST_F(MEnvelopeEditorTest, PresetsCarryTheRangesAndLoadBackWithOneReport)
{
    MEnvelope envelope;
    envelope.MinX = 0.25;
    envelope.MaxY = 2;
    SetPoints(envelope, {{0.25, 0.5}, {0.6, 1.5}, {1.0, 2.0}});
    auto* control = new MEnvelopeEditorControl(*Window, "Env", &envelope, MStringT<60>(), 0, 0);
    MXmlItem preset("preset");
    EXPECT_TRUE(control->Graph.SavePreset(preset, 0, *control, true, MStringT<60>()));
    // All four ranges are expected in the preset, including maxx 1 and miny 0, which still have
    // their default values.
    for (const auto& [key, value] : {std::pair{"minx", 0.25}, std::pair{"maxx", 1.0}, std::pair{"miny", 0.0},
                                     std::pair{"maxy", 2.0}})
    {
        // HasAttribute also selects the attribute it finds, and GetAttribute without arguments
        // reads that one, so the two calls belong together in this order.
        ASSERT_TRUE(preset.HasAttribute(MStringAndHashT<24>(MStringT<60>(key)))) << key;
        EXPECT_EQ(preset.GetAttribute().GetDouble(), value) << key;
    }

    MEnvelope other;
    // The second envelope gets the same ranges, so the loaded points can be compared directly with
    // the saved ones.
    other.MinX = 0.25;
    other.MaxY = 2;
    auto* reader = new MEnvelopeEditorControl(*Window, "Other", &other, MStringT<60>(), 0, 0);
    struct Items : MEventTarget
    {
        void OnItem(MOnItemParams<int>& params) { Seen.push_back(params.Item); }
        std::vector<int> Seen;
    } items;
    other.OnItemChange.Add(&items, &Items::OnItem);
    EXPECT_TRUE(reader->Graph.LoadPreset(preset, reader));
    ASSERT_EQ(other.GetCount(), 3);
    EXPECT_DOUBLE_EQ(other.GetPoint(1).x, 0.6);
    EXPECT_DOUBLE_EQ(other.GetPoint(1).y, 1.5);
    // Loading three points gives a single report with item -1, which stands for the envelope as a
    // whole and not for one of its points.
    EXPECT_EQ(items.Seen, std::vector<int>{-1});

    MContent content;
    EXPECT_TRUE(control->Graph.GetPresetContent(preset, content, *control));
    ASSERT_NE(content.Get()->OwnedBitmap, nullptr);
    EXPECT_EQ(content.Get()->OwnedBitmap->Size, MVector2DT<int>(48, 48));
    delete reader;
    delete control;
}

TEST_F(MEnvelopeEditorTest, GraphImageNeedsThreePixelsAndNeverDividesByAnEmptyRange)
{
    MEnvelope envelope;
    SetPoints(envelope, {{0.0, 0.0}, {1.0, 1.0}});
    // The curve leaves out the first and last column, so a width of 2 has no column to draw and a
    // width of 10 has 8.
    MRecordingDrawer small(2, 10);
    MEnvelopePresetBase_Imp::GetGraphImage(envelope, small, MColorOp::Overlay);
    EXPECT_TRUE(small.CallsOf("LineToF").empty());

    MRecordingDrawer drawer(10, 10);
    MEnvelopePresetBase_Imp::GetGraphImage(envelope, drawer, MColorOp::Overlay);
    const auto lines = drawer.CallsOf("LineToF");
    ASSERT_EQ(lines.size(), 8u) << "one vertex per inner column";
    // The search is limited to position 0 and so tests how the text begins. The line starts in
    // column 1 at row 8, the lowest inner row of 10, since y = 0 lies at the bottom.
    EXPECT_EQ(lines.front().rfind("LineToF (1,8)", 0), 0u) << lines.front();

    // First the y range is empty, then the x range. Dividing by such a width of 0 would put nan or
    // inf into the vertices, which are searched for as text because the drawer records its calls
    // as strings.
    for (const auto& [minX, maxX, minY, maxY] :
         {std::tuple{0.0, 1.0, 0.5, 0.5}, std::tuple{0.5, 0.5, 0.0, 1.0}})
    {
        envelope.MinX = minX;
        envelope.MaxX = maxX;
        envelope.MinY = minY;
        envelope.MaxY = maxY;
        envelope.CountChange();
        MRecordingDrawer flat(10, 10);
        MEnvelopePresetBase_Imp::GetGraphImage(envelope, flat, MColorOp::Overlay);
        const auto vertices = flat.CallsOf("LineToF");
        ASSERT_EQ(vertices.size(), 8u);
        for (const std::string& vertex : vertices)
            EXPECT_TRUE(vertex.find("nan") == std::string::npos && vertex.find("inf") == std::string::npos) << vertex;
    }
}
