/*
 * Builds the envelope menu over a graph editor, calls its handlers directly and reads back the
 * envelope, the menu's controls and the target list. A test fills the envelope first, then
 * collects pointers to its points as targets, then constructs the menu over that list. The menu
 * keeps working on the caller's list, so a command that replaces points must also replace the
 * pointers in it. A counter on the envelope's immediate change event shows how often a command
 * published. Commands that open a modal window are driven by an action posted beforehand, which
 * finds the window, operates it and ends it so that the command can return.
 */
#include "instruments/MEnvelopeMenu.h"

#include "instruments/MEnvelopeGraph.h"
#include "instruments/MGraphEditor.h"
#include "instruments/MStepSequencerEditor.h"
#include "kernel/MEvent.h"
#include "kernel/MFileStream.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MSelector.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControlContent.h"
#include "mwindows/core/MDocumentation.h"

#include "../common/MNameEvents.h"
#include "../common/MScratchFolder.h"
#include "../mwindows/support/MTestGUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

//==============================================================================
// The envelope graph menu on the headless test window system: which entries it offers, what its
// property handlers and commands write, and that whatever replaces the points refills the targets
// and publishes the change.
//==============================================================================

namespace
{
/** The controls of a subtree, depth first. */
void Collect(MControl& control, std::vector<MControl*>& all)
{
    // The control goes in before its children, so a search through the list meets a parent before
    // anything inside it.
    all.push_back(&control);
    for (MControl* child : control.SubControls)
        Collect(*child, all);
}

/** The control whose ID or shown text is `name`; null when none. */
MControl* Find(MControl& root, const std::string& name)
{
    std::vector<MControl*> all;
    Collect(root, all);
    for (MControl* control : all)
    {
        // ID and text are both tried on one control before moving to the next, so an earlier
        // control showing the name wins over a later one that has it as its ID.
        if (control->ID.GetSTDString() == name)
            return control;
        if (auto* content = dynamic_cast<MControlContent*>(control))
            if (content->GetContentRef().GetText().GetSTDString() == name)
                return control;
    }
    return nullptr;
}

// Looks through each control's UserCaptionButtons, a list that Collect does not follow, so Find is
// no substitute here. Gives null when no button has the ID.
MCaptionButton* FindCaptionButton(MControl& root, const std::string& id)
{
    std::vector<MControl*> all;
    Collect(root, all);
    for (MControl* control : all)
        for (MCaptionButton* button : control->UserCaptionButtons)
            if (button->ID.GetSTDString() == id)
                return button;
    return nullptr;
}

class MEnvelopeMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window = &Gui.MakeWindow("w", MVector2DT<int>(400, 300));
        Editor = new MGraphEditor(*Window, "Graph");
        Window->SetClientLayout(Editor);
        Editor->AddGraph(Graph, 1);
        Gui.Show(*Window);
        // Attached after the editor and window are up. Tests still compare with a count taken just
        // before they act, not with zero, so changes made by their own preparation do not matter.
        Envelope().OnChangeImmediate.Add(&Counter, &ChangeCounter::OnChange);
    }

    MEnvelope& Envelope() { return *Graph.Envelope; }

    /** The open top-level window of type T; null when none. */
    template <class T>
    T* FindWindow()
    {
        // With several windows of the type open, the first in the window list is returned.
        for (MControl* window : Gui.Windows.Windows)
            if (auto* found = dynamic_cast<T*>(window))
                return found;
        return nullptr;
    }

    // Replaces all points with `count` points at height 0.5, spread evenly over x from 0 to 1:
    // five land at 0, 0.25, 0.5, 0.75 and 1. A single point goes to 0.5, which avoids dividing by
    // zero. The old points are gone afterwards, so targets collected before the call no longer
    // point at anything valid.
    void Fill(int count)
    {
        Envelope().Points.Clear();
        for (int i = 0; i < count; ++i)
            Envelope().Points.Add(new MEnvelopeItem(count > 1 ? i / (count - 1.0) : 0.5, 0.5));
    }

    /** The first `count` points as targets. */
    MEnvelopeTargets Targets(int count)
    {
        // The list holds the addresses of the envelope's own points, not copies. `count` must not
        // exceed the number of points, and the list has to be collected again after Fill.
        MEnvelopeTargets targets;
        for (int i = 0; i < count; ++i)
            targets.Add(&Envelope().GetPoint(i));
        return targets;
    }

    // Counts notifications and ignores their parameters, which is enough to tell one publication
    // for a whole command from one per point.
    struct ChangeCounter : MEventTarget
    {
        void OnChange(MOnNotifyParams&) { ++Changes; }
        int Changes = 0;
    };

    MScratchFolder Scratch;
    // Declared before the GUI, so that the editor (a window's child) goes first.
    MEnvelopeGraph Graph;
    // Members are destroyed in reverse order, so the windows and the editor in them go while the
    // graph that the editor refers to still exists.
    MTestGUI Gui;
    MControl* Window = nullptr;
    MGraphEditor* Editor = nullptr;
    ChangeCounter Counter;
};
} // namespace

TEST_F(MEnvelopeMenuTest, EntriesFollowTheNumberOfTargets)
{
    // One row is an envelope of `points` points whose first `targets` are handed to the menu. The
    // flags say which entries must be present; `panels` covers Curvature and Smoothing together,
    // and `locked` is the state the Locked check starts in.
    struct Case
    {
        int points, targets;
        const char* caption;
        bool clear, distribute, pointTools, panels, locked;
    };
    // The rows sit at the thresholds. Distribute appears from three targets on: 3/2 lacks it and
    // 5/3 has it. 1/1 reads "all points" although it is a single point, so covering the whole
    // envelope decides the caption before the count does. Without targets the Locked check starts
    // set, while fresh points show it clear.
    const Case cases[] = {
        {0, 0, "Properties of all points", false, false, false, false, true},
        {3, 1, "Point properties", true, false, true, true, false},
        {3, 2, "Properties of 2 points", true, false, true, true, false},
        {5, 3, "Properties of 3 points", true, true, true, true, false},
        {5, 5, "Properties of all points", true, true, true, true, false},
        {1, 1, "Properties of all points", true, false, true, true, false},
    };
    for (const Case& c : cases)
    {
        Fill(c.points);
        MEnvelopeTargets targets = Targets(c.targets);
        MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(10, 10), targets, 1);
        const std::string name = std::to_string(c.points) + "/" + std::to_string(c.targets);
        EXPECT_EQ(menu.GetCaptionText().GetSTDString(), c.caption) << name;
        EXPECT_EQ(Find(menu, "Clear points") != nullptr, c.clear) << name;
        EXPECT_EQ(Find(menu, "Distribute points") != nullptr, c.distribute) << name;
        for (const char* tool : {"Randomize", "Mirror X", "Mirror Y"})
            EXPECT_EQ(Find(menu, tool) != nullptr, c.pointTools) << name << " " << tool;
        EXPECT_EQ(Find(menu, "Curvature") != nullptr, c.panels) << name;
        EXPECT_EQ(Find(menu, "Smoothing") != nullptr, c.panels) << name;
        EXPECT_EQ(menu.LockedCheck->GetCheck() != 0, c.locked) << name;
        // These entries do not depend on the targets and must be there even for an empty envelope.
        for (const char* always : {"Insert", "StepSequencer", "Export CSV", "Import CSV", "Expression evaluator",
                                   "Analyse audio", "SnapX", "SnapY", "ShowEnvPoints", "Mode"})
            EXPECT_NE(Find(menu, always), nullptr) << name << " " << always;
    }

    Fill(3);
    MEnvelopeTargets targets = Targets(3);
    // With 0 as the last argument the Insert entry is left out; every menu in the loop above
    // passed 1 and had it.
    MEnvelopeGraphMenu withoutInsert(*Editor, Graph, MVector2DT<int>(0, 0), targets, 0);
    EXPECT_EQ(Find(withoutInsert, "Insert"), nullptr);
}

TEST_F(MEnvelopeMenuTest, BellsIsOfferedOnlyWhenAllowedAndDisablesThePanels)
{
    Fill(3);
    MEnvelopeTargets targets = Targets(3);
    {
        // The scope ends this menu before the envelope is changed, so the next one is built from
        // the new settings alone.
        MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(0, 0), targets, 1);
        EXPECT_EQ(menu.ModeSelector->Items.Count, 2);
    }
    // The menu reads BellsAllowed when it is built, so a new menu is needed to get the third mode.
    // The mode is stored as 7 and must read as Bells once the constructor has run.
    Envelope().BellsAllowed = true;
    Envelope().Mode = 7;
    MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(0, 0), targets, 1);
    EXPECT_EQ(Envelope().Mode, MEnvelopeMode::Bells);
    EXPECT_EQ(menu.ModeSelector->Items.Count, 3);
    ASSERT_EQ(menu.Panels.Count, 2);
    EXPECT_FALSE(menu.Panels[0]->IsEnabled());

    // Selecting an item reaches the envelope's mode without a handler being called here. The
    // panels are checked after OnGlobalChange, which brings their enabled state in line with the
    // mode.
    menu.ModeSelector->SetSelected(MTypeStorage<int, int>(0), false);
    EXPECT_EQ(Envelope().Mode, MEnvelopeMode::Normal);
    MOnNotifyParams params;
    menu.OnGlobalChange(params);
    EXPECT_TRUE(menu.Panels[0]->IsEnabled());
    EXPECT_TRUE(menu.Panels[1]->IsEnabled());
}

TEST_F(MEnvelopeMenuTest, TheGridPopupOffersDisableAndThreeToSixteen)
{
    Fill(3);
    MEnvelopeTargets targets = Targets(3);
    MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(0, 0), targets, 1);
    // A marker on the other axis: the choices below are made for X, and this value must still be 5
    // at the end.
    Envelope().OverrideUnitsY = 5;

    // The handler tells the axis from the sender: SnapY gives 1 and SnapX gives 0. It keeps the
    // axis in GridAxis, because the choice arrives later in a separate call that does not name it.
    MOnNotifyParams click;
    click.Sender = Find(menu, "SnapY");
    menu.OnUnitsOverride(click);
    auto* popup = dynamic_cast<MMenu*>(Gui.Module.GetPopupMenu());
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->GetItems().Count, 15);
    // "Disable", then "3" to "16".
    EXPECT_EQ(popup->GetItems()[0]->ID, 0);
    // An item's ID is the number of parts itself, so no table is needed to translate a choice:
    // item 1 has ID 3 and item 14 has ID 16.
    for (int i = 1; i < 15; ++i)
        EXPECT_EQ(popup->GetItems()[i]->ID, i + 2);
    EXPECT_EQ(menu.GridAxis, 1);

    // Opening it again replaces the first popup (AddressSanitizer sees a second owner).
    click.Sender = Find(menu, "SnapX");
    menu.OnUnitsOverride(click);
    EXPECT_NE(Gui.Module.GetPopupMenu(), nullptr);
    EXPECT_EQ(menu.GridAxis, 0);

    struct Case
    {
        intptr_t id;
        int stored;
    };
    // 3 and 16 are the ends of the accepted range. The 0 of "Disable" follows 16, so it has to be
    // written to be seen. 1, 2, 17 and -1 lie outside the range and must leave the grid without an
    // override, not with an unusable division.
    for (const Case c : {Case{3, 3}, Case{16, 16}, Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{17, 0}, Case{-1, 0}})
    {
        MOnNotifyParams choice;
        choice.Value = c.id;
        menu.OnUnitsOverrideHandler(choice);
        EXPECT_EQ(Envelope().OverrideUnitsX, c.stored) << c.id;
    }
    EXPECT_EQ(Envelope().OverrideUnitsY, 5);
}

TEST_F(MEnvelopeMenuTest, PropertyHandlersWriteEveryTargetAndPublishOnce)
{
    // Four points but three targets: point 3 is the bystander that shows a handler writing too
    // far.
    Fill(4);
    MEnvelopeTargets targets = Targets(3);
    MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(0, 0), targets, 1);
    const int before = Counter.Changes;

    // The handler takes the new state from the control, so the control is set before the handler
    // is called.
    menu.LockedCheck->SetCheck(MTypeStorage<char, char>(1));
    MOnNotifyParams params;
    menu.OnLockChange(params);
    // Three points were written, yet listeners hear of it once.
    EXPECT_EQ(Counter.Changes, before + 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((Envelope().GetPoint(i).Flags & MEnvelopeItem::FlagLocked) != 0, i < 3) << i;

    // Points start with their sides locked, as the untouched point 3 still shows below, so
    // clearing the flag is a visible change.
    menu.LockSidesButton->Value.Set(0);
    MOnItemParams<MCaptionButton*> click;
    menu.OnLockSidesChange(click);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Envelope().GetPoint(i).Flags & MEnvelopeItem::FlagLockSides, 0) << i;
    EXPECT_NE(Envelope().GetPoint(3).Flags & MEnvelopeItem::FlagLockSides, 0);

    menu.CurvatureSelector->SetSelected(MTypeStorage<int, int>(MEnvelopeItemType::Sines), false);
    menu.OnCurvatureChange(params);
    EXPECT_EQ(Envelope().GetPoint(2).Type, MEnvelopeItemType::Sines);
    EXPECT_EQ(Envelope().GetPoint(3).Type, MEnvelopeItemType::Mode2);
    // One publication each for the lock, the sides and the curvature.
    EXPECT_EQ(Counter.Changes, before + 3);
    EXPECT_NE(FindCaptionButton(menu, "FasterSmoothness"), nullptr);
}

TEST_F(MEnvelopeMenuTest, APresetLoadRefillsTheTargetsFromTheSelection)
{
    Fill(3);
    MEnvelopeTargets targets = Targets(1);
    MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(0, 0), targets, 1);
    // As a preset load does: new points, the old ones gone.
    Fill(5);
    // Neither selected point is the first one, so a refill that merely took the leading points
    // would fail.
    Envelope().GetPoint(1).Flags |= MEnvelopeItem::FlagSelected;
    Envelope().GetPoint(4).Flags |= MEnvelopeItem::FlagSelected;
    MOnNotifyParams params;
    // The menu listens to this event and refills the caller's list in place. Until it fires,
    // `targets` still holds the address of a deleted point, so nothing may go through the list
    // between the replacement and the event.
    menu.Presets.GetLoadedEvent().ExecuteImmediately(params);
    ASSERT_EQ(targets.Count, 2);
    EXPECT_EQ(targets.Items[0], &Envelope().GetPoint(1));
    EXPECT_EQ(targets.Items[1], &Envelope().GetPoint(4));

    // With nothing selected the refill falls back to all points.
    Envelope().ClearSelection();
    menu.Presets.GetLoadedEvent().ExecuteImmediately(params);
    EXPECT_EQ(targets.Count, 5);
}

TEST_F(MEnvelopeMenuTest, AnImportRefillsTheTargetsBeforeAnythingWritesThroughThem)
{
    Fill(3);
    const std::string path = std::string(std::getenv("TMPDIR")) + "/in.csv";
    // Four rows against three existing points, so the counts below tell a refilled list from a
    // stale one. The temporary stream closes at the end of the statement, which puts the whole
    // file on disk before the import opens it.
    std::ofstream(path) << "0.1;0.2\r\n0.5;0.5\r\n0.9;0.7\r\n0.95;0.1\r\n";
    MEnvelopeTargets targets = Targets(3);
    MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(0, 0), targets, 1);
    const int before = Counter.Changes;
    const auto result = menu.ImportCsv(path.c_str(), 1);
    EXPECT_EQ(result.Imported, 4);
    // The import replaces all points but publishes once.
    EXPECT_EQ(Counter.Changes, before + 1);
    ASSERT_EQ(targets.Count, 4);

    // Writing through the targets reaches the new points (AddressSanitizer would catch the old ones).
    menu.LockedCheck->SetCheck(MTypeStorage<char, char>(1));
    MOnNotifyParams params;
    menu.OnLockChange(params);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(Envelope().GetPoint(i).Flags & MEnvelopeItem::FlagLocked, 0) << i;

    // What was exported imports to the same points.
    const std::string out = std::string(std::getenv("TMPDIR")) + "/out.csv";
    // The format is fixed: six decimals, a semicolon between x and y, and a carriage return with
    // line feed after every row, the last included. The file is read back in binary so that the
    // line ends are compared as written.
    menu.ExportCsv(out.c_str());
    std::ifstream written(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0.100000;0.200000\r\n0.500000;0.500000\r\n0.900000;0.700000\r\n0.950000;0.100000\r\n");

    // An export over an older file, and over a link, takes the name in one rename: a link is
    // replaced, never written through.
    const std::string folder = std::getenv("TMPDIR");
    // Stands behind the link made below. If an export followed the link, this text would be
    // overwritten.
    std::ofstream(folder + "/outside") << "canary";
    std::ofstream(out) << "older";
    std::filesystem::create_symlink(folder + "/outside", folder + "/linked.csv");
    // Both names already exist when the export runs. The export is passed as a function so that
    // ChangesAtName can run it and report what happened to the name in the folder.
    for (const char* name : {"out.csv", "linked.csv"})
        EXPECT_EQ(ChangesAtName(folder, name, [&] { menu.ExportCsv((folder + "/" + name).c_str()); }), WrittenInOneStep()) << name;
    // is_symlink looks at the name itself and not at what it leads to, so a link that survived
    // would be noticed.
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "/linked.csv"));
    std::ifstream outside(folder + "/outside", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(outside)), std::istreambuf_iterator<char>()), "canary");
}

TEST_F(MEnvelopeMenuTest, TheFormulaAndTheAnalyserPublishEachRebuildAndRefillTheTargets)
{
    Fill(3);
    MEnvelopeTargets targets = Targets(3);
    MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(0, 0), targets, 1);
    MOnNotifyParams params;

    int before = Counter.Changes;
    // OnExpression returns once its window has ended, so the work on that window is posted before
    // the call and runs inside its modal loop.
    Gui.System->PostAction([&] {
        auto* evaluator = FindWindow<MEnvelopeExpressionEvaluator>();
        ASSERT_NE(evaluator, nullptr);
        // "x^2" and "1-x" each rebuild and publish; "x^" is incomplete and changes nothing, which
        // makes two publications in all. Cancelling the window afterwards does not bring the
        // earlier points back.
        evaluator->Rebuild("x^2");
        evaluator->Rebuild("x^");
        evaluator->Count.SetValue(5);
        evaluator->Rebuild("1-x");
        evaluator->EndModal(MModalValue::Cancel);
    });
    menu.OnExpression(params);
    EXPECT_EQ(Counter.Changes, before + 2);
    ASSERT_EQ(Envelope().GetCount(), 5);
    ASSERT_EQ(targets.Count, 5);
    // Comparing addresses shows that the list holds the new points and not just the right number
    // of entries. The last point lies at x = 1, where 1-x gives 0.
    EXPECT_EQ(targets.Items[4], &Envelope().GetPoint(4));
    EXPECT_EQ(Envelope().GetPoint(4).y, 0.0);

    before = Counter.Changes;
    Gui.System->PostAction([&] {
        auto* analyser = FindWindow<MSampleLevelAnalyserWindow>();
        ASSERT_NE(analyser, nullptr);
        auto sample = std::make_unique<MAudioBuffer>();
        sample->Create(1, 48000.0, 9600, 1);
        // A sine whose amplitude grows steadily, so the loudest stretch of any leading portion is
        // its last one.
        for (int i = 0; i < sample->Length; ++i)
            sample->Samples.Items[0][i] = static_cast<float>(std::sin(i * 0.1) * i / 9600.0);
        analyser->SetSample(std::move(sample));
        // The sample lasts 9600 / 48000 = 0.2 seconds, and this keeps the first 0.1. At one point
        // per 0.01 seconds that makes the ten points expected below. Setting the sample and
        // applying the new end publish once each.
        analyser->End = 0.1;
        MOnNotifyParams change;
        analyser->OnChangeSampleSettings(change);
        analyser->EndModal(MModalValue::Cancel);
    });
    menu.OnAnalyseAudio(params);
    EXPECT_EQ(Counter.Changes, before + 2);
    ASSERT_EQ(Envelope().GetCount(), 10);
    EXPECT_EQ(targets.Count, 10);
    // The amplitude is only about 0.5 at the end of the portion, so a level of 1 means that the
    // levels are scaled to the loudest one.
    EXPECT_EQ(Envelope().GetPoint(9).y, 1.0);
}

TEST_F(MEnvelopeMenuTest, ACancelledFileDialogKeepsTheAnalysersSample)
{
    Fill(3);
    MSampleLevelAnalyserWindow analyser(*Window, Graph);
    auto sample = std::make_unique<MAudioBuffer>();
    sample->Create(1, 48000.0, 4800, 1);
    // Kept as a plain pointer because ownership moves to the analyser on the next line; it serves
    // to recognise the same buffer later.
    const MAudioBuffer* loaded = sample.get();
    analyser.SetSample(std::move(sample));
    ASSERT_EQ(Envelope().GetCount(), 10);
    EXPECT_TRUE(analyser.SampleEditor->Flags.Visible);

    // Nothing scripted: the file dialog ends as cancelled.
    const int32_t counter = Envelope().ChangeCounter;
    MOnNotifyParams params;
    analyser.OnLoadSample(params);
    EXPECT_EQ(analyser.Sample.get(), loaded);
    EXPECT_EQ(analyser.Sample->Length, 4800);
    // The image refers to the buffer that the analyser owns, so the two must stay in step:
    // dropping the sample would leave the image with a dead pointer.
    EXPECT_EQ(analyser.SampleImage.Buffer, loaded);
    EXPECT_EQ(Envelope().ChangeCounter, counter);
    // The kept sample can still be analysed: 0.001 seconds are 48 samples at 48000 per second, and
    // 4800 / 48 gives 100 points.
    analyser.Detail.SetValue(0.001);
    analyser.OnChangeSampleSettings(params);
    EXPECT_EQ(Envelope().GetCount(), 100);
}

TEST_F(MEnvelopeMenuTest, ClearPointsKeepsTheMinimumAndForgetsTheDeletedTargets)
{
    Fill(5);
    // Five points and a minimum of three: clearing may delete two, and their addresses have to
    // leave the target list as well.
    Graph.MinPoints = 3;
    MEnvelopeTargets targets = Targets(5);
    MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(0, 0), targets, 1);
    MOnNotifyParams params;
    menu.OnClearPoints(params);
    EXPECT_EQ(Envelope().GetCount(), 3);
    EXPECT_EQ(targets.Count, 3);
}

TEST_F(MEnvelopeMenuTest, ConfirmedStepsReplaceThePointsWithStairs)
{
    // Lowers the range below zero so that the negative steps used later are valid levels.
    Envelope().MinY = -1.0;
    Fill(3);
    // The flag sits on a point that is about to be replaced; the new first point must carry it on.
    Envelope().GetPoint(0).Flags |= MEnvelopeItem::FlagFixed;
    MEnvelopeTargets targets = Targets(3);
    MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(0, 0), targets, 1);
    const int before = Counter.Changes;
    Gui.System->PostAction([&] {
        auto* sequencer = FindWindow<MStepSequencerEditor>();
        ASSERT_NE(sequencer, nullptr);
        // A graph never used before starts with 8 steps at the envelope's level without points.
        EXPECT_EQ(Graph.StepCount, 8);
        EXPECT_EQ(Graph.StepValues[7], 0.0);
        sequencer->Count.SetValue(4);
        const double values[] = {-0.5, 0.25, 1.0, -1.0};
        // Fills just the first four step values, matching the count set above; the sequencer edits
        // the array held by the graph.
        std::copy(std::begin(values), std::end(values), Graph.StepValues);
        sequencer->EndModal(MModalValue::Ok);
    });
    MOnNotifyParams params;
    menu.OnStepSequencer(params);

    // Four steps become five points: one at the start of each step and a closing one at x = 1 that
    // repeats the last level, -1. Quarters are exact in binary, so x can be compared without a
    // tolerance.
    ASSERT_EQ(Envelope().GetCount(), 5);
    const double levels[] = {-0.5, 0.25, 1.0, -1.0, -1.0};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(Envelope().GetPoint(i).x, i / 4.0) << i;
        EXPECT_EQ(Envelope().GetPoint(i).y, levels[i]) << i;
        EXPECT_EQ(Envelope().GetPoint(i).Type, MEnvelopeItemType::Stairs) << i;
    }
    EXPECT_NE(Envelope().GetPoint(0).Flags & MEnvelopeItem::FlagFixed, 0);
    EXPECT_EQ(targets.Count, 5);
    // Replacing every point still counts as one change.
    EXPECT_EQ(Counter.Changes, before + 1);

    // A cancelled sequencer changes nothing.
    Gui.System->PostAction([&] { FindWindow<MStepSequencerEditor>()->EndModal(MModalValue::Cancel); });
    menu.OnStepSequencer(params);
    EXPECT_EQ(Envelope().GetCount(), 5);
    EXPECT_EQ(Counter.Changes, before + 1);
}

TEST_F(MEnvelopeMenuTest, TheMenuOpensAtThePointer)
{
    Fill(3);
    MEnvelopeTargets targets = Targets(3);
    MEnvelopeGraphMenu menu(*Editor, Graph, MVector2DT<int>(0, 0), targets, 1);
    // Differs from the position given to the constructor, so the window can get these coordinates
    // from the pointer alone.
    Gui.System->Pointer = MVector2DT<int>(333, 222);
    menu.PlaceAtPointer();
    // DoModal blocks until the menu ends, so the check is posted first and closes the menu itself.
    Gui.System->PostAction([&] {
        const MTestWindowSystem::Window* record = Gui.System->Find(menu);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->Visible);
        EXPECT_EQ(record->Rect.Left, 333);
        EXPECT_EQ(record->Rect.Top, 222);
        menu.EndModal(MModalValue::Cancel);
    });
    menu.DoModal();
}

TEST_F(MEnvelopeMenuTest, TheFormulaAndTheAnalyserSayWhenTheGraphsLimitsStoppedThem)
{
    Fill(3);
    Graph.MaxPoints = 10;
    Graph.MinPoints = 3;
    MEnvelopeExpressionEvaluator evaluator(*Window, Graph);
    auto note = [](MControlContent& label) { return label.GetContentRef().GetText().GetSTDString(); };
    EXPECT_FALSE(evaluator.Note->Flags.Visible);
    // The default number of points exceeds the limit of ten, so the curve is built with ten and
    // the note says so.
    evaluator.Rebuild("x");
    EXPECT_EQ(Envelope().GetCount(), 10);
    EXPECT_TRUE(evaluator.Note->Flags.Visible);
    EXPECT_EQ(note(*evaluator.Note), "Only 10 points fit the graph.");
    // For x from 0 to 1 the argument runs from 5 to 6, where asin has no real value. No usable
    // point is left, and the minimum is three.
    evaluator.Rebuild("asin(x + 5)");
    EXPECT_EQ(note(*evaluator.Note), "The formula gives fewer than 3 usable points, so the graph was left as it was.");
    // Four lies between the limits of 3 and 10, so the rebuild goes through and the note must
    // disappear again.
    evaluator.Count.SetValue(4);
    evaluator.Rebuild("1 - x");
    EXPECT_FALSE(evaluator.Note->Flags.Visible);
    EXPECT_EQ(Envelope().GetCount(), 4);

    MSampleLevelAnalyserWindow analyser(*Window, Graph);
    auto sample = std::make_unique<MAudioBuffer>();
    // One second of audio would give 100 points at the default detail. Capped at ten, each point
    // covers 48000 / 10 = 4800 samples.
    sample->Create(1, 48000.0, 48000, 1);
    analyser.SetSample(std::move(sample));
    EXPECT_EQ(Envelope().GetCount(), 10);
    EXPECT_EQ(note(*analyser.Note), "Only 10 points fit the graph, so each point stands for 4800 samples.");
    // A start behind the end leaves an empty portion, which yields fewer points than the minimum,
    // so the ten existing points stay.
    analyser.Start = 0.9;
    analyser.End = 0.5;
    analyser.Generate();
    EXPECT_EQ(note(*analyser.Note), "The portion gives fewer than 3 points, so the graph was left as it was.");
    EXPECT_EQ(Envelope().GetCount(), 10);
}

TEST_F(MEnvelopeMenuTest, TheDocumentationDescribesTheMenuForTheSelection)
{
    Fill(4);
    // No target list is passed to the documentation call, so the selection has to supply the
    // target.
    Envelope().GetPoint(2).Flags |= MEnvelopeItem::FlagSelected;
    MDocumentationContext context;
    context.ImagesFolder = (std::string(std::getenv("HOME")) + "/images").c_str();
    std::filesystem::create_directories(std::string(std::getenv("HOME")) + "/images");
    DocumentEnvelopeGraphMenu(*Editor, Graph, context);
    EXPECT_NE(context.Page.find("<h1>Envelope graph menu</h1>"), std::string::npos) << context.Page;
    EXPECT_NE(context.Page.find("<span class=\"name\">Locked</span> switch"), std::string::npos);
    // The selected point is the target: its panels are documented too.
    EXPECT_NE(context.Page.find("<span class=\"name\">Integral curvature</span>"), std::string::npos);
    // Describing the menu must not touch the envelope it is built on.
    EXPECT_EQ(Envelope().GetCount(), 4);
}

TEST_F(MEnvelopeMenuTest, InsertPointsPutsAPointAtTheRightClickAndLeavesNoContactHolding)
{
    Fill(2);
    MEnvelopeTargets targets = Targets(2);
    // The middle of the graph area, halfway between the two points at x = 0 and x = 1, so the new
    // point becomes index 1. Whole pixels do not hit 0.5 exactly, hence the tolerance below.
    const MVector2DT<int> click((Editor->GraphRect.Left + Editor->GraphRect.Right) / 2,
                                (Editor->GraphRect.Top + Editor->GraphRect.Bottom) / 2);
    MEnvelopeGraphMenu menu(*Editor, Graph, click, targets, 1);
    const int before = Counter.Changes;
    MOnNotifyParams params;
    menu.OnInsertPoints(params);
    ASSERT_EQ(Envelope().GetCount(), 3);
    EXPECT_NEAR(Envelope().GetPoint(1).x, 0.5, 0.02);
    // An index of -1 means that the contact holds no point; a leftover index would tie later
    // pointer movement to the inserted point.
    EXPECT_EQ(Graph.Contacts[0].Index, -1);
    EXPECT_EQ(Graph.Contacts[0].Kind, MEnvelopeGraph::MovePoint);
    EXPECT_GE(Counter.Changes, before + 1);

    // The envelope now has exactly three points, so it is full. A menu built in that state still
    // shows Insert, but disabled.
    Graph.MaxPoints = 3;
    MEnvelopeGraphMenu full(*Editor, Graph, click, targets, 1);
    EXPECT_FALSE(Find(full, "Insert")->Flags.Enabled);
}
